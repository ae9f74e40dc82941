// The construction records of a statistics object: parameters, generator description,
// tracker pair and the counter snapshot.
#include "zvmaf/common/zvmaf_bitrate_tracker.h"
#include "zvmaf/iostats/zvmaf_iostats.h"
#include "zvmaf/iostats/zvmaf_iostats_records.h"

namespace zvmaf {
namespace {

// Fills and checks the records a statistics object is built from. The ConstructorParams::Set
// overloads forward to one another until the nine-argument text form stores the fields, so a
// field's rule belongs there. The three GeneratorDesc adders share one helper that creates an end
// point description and files it in the list for its direction. The records carry a mark, magic_,
// that their ConstructorInit or destructor compares with MAGIC to catch a damaged or already
// destroyed record. A null text empties its field instead of leaving the earlier value.
void SetText(std::string& field, const char* text) {
  if (text != nullptr) {
    field = text;
  } else {
    field.clear();
  }
}

}  // namespace

// Zeroing the mark after the check lets a second destruction, or a late use that checks it, fail
// the comparison.
IOStats::ConstructorParams::~ConstructorParams() {
  ZVMAF_ASSERT(magic_ == MAGIC);
  magic_ = 0;
}

// Checks this record's own mark before the base record does its part.
void IOStats::ConstructorParams::ConstructorInit() const {
  ZVMAF_ASSERT(magic_ == MAGIC);
  IDState::ConstructorParams::ConstructorInit();
}

// One time-out serves all streams: 5000 here ends up in the input, internal and output time-outs
// alike.
void IOStats::ConstructorParams::Set(const char* nameText, int64_t timeOut, bool async,
                                     uint64_t poolSize) {
  Set(nameText, timeOut, timeOut, async, poolSize);
}

void IOStats::ConstructorParams::Set(const char* nameText, int64_t timeOut, int64_t outputTimeOut,
                                     bool async, uint64_t poolSize) {
  // The nulls clear the description and both stream types, so values set earlier do not survive
  // this short form.
  Set(nameText, nullptr, nullptr, timeOut, nullptr, outputTimeOut, async, poolSize);
}

void IOStats::ConstructorParams::Set(int64_t iidValue, const char* nameText, int64_t timeOut,
                                     int64_t outputTimeOut, bool async, uint64_t poolSize) {
  Set(iidValue, nameText, nullptr, nullptr, timeOut, nullptr, outputTimeOut, async, poolSize);
}

void IOStats::ConstructorParams::Set(int64_t iidValue, const char* nameText, int64_t timeOut,
                                     bool async, uint64_t poolSize) {
  Set(iidValue, nameText, timeOut, timeOut, async, poolSize);
}

// The other overloads end here. Internal streams have no time-out argument and follow the input
// one: timeOut 3000 with outputTimeOut 8000 gives input 3000, internal 3000, output 8000. iid is
// not touched, so a record that is set again keeps its earlier number.
void IOStats::ConstructorParams::Set(const char* idText, const char* nameText,
                                     const char* descriptionText, const char* inputType,
                                     int64_t timeOut, const char* outputType,
                                     int64_t outputTimeOut, bool async, uint64_t poolSize) {
  SetText(id, idText);
  SetText(name, nameText);
  SetText(description, descriptionText);
  SetText(inputStreamType, inputType);
  SetText(outputStreamType, outputType);
  inputESTimeOut = timeOut;
  internalESTimeOut = timeOut;
  outputESTimeOut = outputTimeOut;
  asyncUpdates = async;
  updatePoolSize = poolSize;
}

void IOStats::ConstructorParams::Set(const char* nameText, const char* descriptionText,
                                     const char* inputType, int64_t timeOut,
                                     const char* outputType, int64_t outputTimeOut, bool async,
                                     uint64_t poolSize) {
  Set(nullptr, nameText, descriptionText, inputType, timeOut, outputType, outputTimeOut, async,
      poolSize);
}

// Identifies the object by number: the forwarded call passes a null id text, which empties id, and
// iid is stored afterwards.
void IOStats::ConstructorParams::Set(int64_t iidValue, const char* nameText,
                                     const char* descriptionText, const char* inputType,
                                     int64_t timeOut, const char* outputType,
                                     int64_t outputTimeOut, bool async, uint64_t poolSize) {
  Set(nameText, descriptionText, inputType, timeOut, outputType, outputTimeOut, async, poolSize);
  iid = iidValue;
}

// Changes the three time-outs only; names, stream types and pool size stay as they were.
void IOStats::ConstructorParams::SetESTimeOut(int64_t timeOut) {
  inputESTimeOut = timeOut;
  internalESTimeOut = timeOut;
  outputESTimeOut = timeOut;
}

IOStats::GeneratorDesc::~GeneratorDesc() {
  ZVMAF_ASSERT(magic_ == MAGIC);
  magic_ = 0;
}

void IOStats::GeneratorDesc::ConstructorInit() const { ZVMAF_ASSERT(magic_ == MAGIC); }

namespace {

// MakeNew is told through its first argument whether the id is empty. The handle returned and the
// one in the list refer to the same description, so a change made through the result shows in the
// list. Ids are not compared, so adding one twice gives two entries.
SharedPointer<IOStats::EndPoint::Desc> AppendDesc(IOStats::GeneratorDesc::DescList& list,
                                                  const char* id, const char* name,
                                                  const char* url) {
  SharedPointer<IOStats::EndPoint::Desc> desc = IOStats::EndPoint::Desc::MakeNew(
      String::IsEmpty(id), id, name, nullptr, url, 0, nullptr);
  // A failed creation leaves the list unchanged, and the caller gets the empty handle.
  if (desc.HasObject()) list.push_back(desc);
  return desc;
}

}  // namespace

SharedPointer<IOStats::EndPoint::Desc> IOStats::GeneratorDesc::AddInputEndPointDesc(
    const char* idText, const char* nameText, const char* url) {
  return AppendDesc(inputEndPoints, idText, nameText, url);
}
SharedPointer<IOStats::EndPoint::Desc> IOStats::GeneratorDesc::AddInternalEndPointDesc(
    const char* idText, const char* nameText, const char* url) {
  return AppendDesc(internalEndPoints, idText, nameText, url);
}
SharedPointer<IOStats::EndPoint::Desc> IOStats::GeneratorDesc::AddOutputEndPointDesc(
    const char* idText, const char* nameText, const char* url) {
  return AppendDesc(outputEndPoints, idText, nameText, url);
}

IOStats::BitRateTrackers::~BitRateTrackers() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

void IOStats::BitRateTrackers::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

// Gives false when no tracker is held, otherwise the tracker's own answer. The tracker takes a
// signed count, so bytes must not exceed the int64_t maximum.
bool IOStats::BitRateTrackers::AddBytesToAdd(uint64_t bytes) const {
  return addBitRateTracker_.HasObject() &&
         addBitRateTracker_->AddBytes(static_cast<int64_t>(bytes));
}

bool IOStats::BitRateTrackers::AddBytesToDrop(uint64_t bytes) const {
  return dropBitRateTracker_.HasObject() &&
         dropBitRateTracker_->AddBytes(static_cast<int64_t>(bytes));
}

IOStats::GlobalCounters::~GlobalCounters() { ZVMAF_ASSERT(magic_ == MAGIC); }
void IOStats::GlobalCounters::ConstructorInit() const { ZVMAF_ASSERT(magic_ == MAGIC); }

IOStats::UpdateHelper1::~UpdateHelper1() { ZVMAF_ASSERT(magic_ == MAGIC); }

}  // namespace zvmaf
