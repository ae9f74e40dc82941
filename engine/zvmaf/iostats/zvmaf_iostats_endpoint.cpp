// End points: one peer or URL of a path, with its counters, its masked URL and the
// statistics sources of the connection behind it.
#include <cerrno>
#include <cstring>
#include <map>

#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/common/zvmaf_global_common.h"
#include "zvmaf/common/zvmaf_uri.h"
#include "zvmaf/common/zvmaf_uuid.h"
#include "zvmaf/iostats/zvmaf_iostats_pimpl.h"
#include "zvmaf/iostats/zvmaf_iostats_source.h"

namespace zvmaf {

using iostats::internals::SharedLock;
using iostats::internals::UniqueLock;

// What an end point holds besides its identity; copied whole (sharing every handle) by the
// export.
class IOStats::EndPoint::StateHelper {
 public:
  // Create is the route to this constructor for a live end point. The export makes its copies
  // through the copy constructor instead, which keeps the start time and creates no trackers.
  explicit StateHelper(Path path);
  StateHelper(const StateHelper&) = default;
  StateHelper& operator=(const StateHelper&) = default;
  ~StateHelper();

  // Set once, at construction, and the base of the exported runtime. Clearing the statistics
  // leaves it alone, so the runtime goes on counting from creation.
  int64_t startSeconds_;
  Path path_;
  // Holds the masked text, or nothing when there is no URL. A change swaps in another handle and
  // never edits the string, so a reader can copy the handle under the lock and read the text after
  // releasing it.
  String::StringHandle url_;
  // Both trackers are made in the constructor and their handles are not replaced afterwards; the
  // export relies on this and uses them without checking.
  SharedPointer<BitRateTracker> addBitRateTracker_;
  SharedPointer<BitRateTracker> dropBitRateTracker_;
  // By the field of the message each fills, so they are asked in the message's order.
  std::map<int, SharedPointer<iostats::Source>> sources_;
  uint32_t magic_ = MAGIC;
};

class IOStats::EndPoint::PIMPL : public IOStats::EndPoint::StateHelper {
 public:
  explicit PIMPL(Path path);
  ~PIMPL();

  // Separate from the base class's field of the same name. The destructor zeroes this one, and the
  // base destructor, which runs next, still finds its own intact.
  uint32_t magic_ = MAGIC;
};

IOStats::EndPoint::StateHelper::StateHelper(Path path)
    : startSeconds_(iostats::internals::NowSeconds()), path_(path) {
  // Create turns away any other code before it builds the private state, so this repeats that
  // check for the constructor itself.
  ZVMAF_ASSERT(path_ == ::zvmaf::IOStats::PATH_IN || path_ == ::zvmaf::IOStats::PATH_OUT ||
               path_ == ::zvmaf::IOStats::PATH_INT);
  if (!BitRateTracker::Create(addBitRateTracker_, ZVMAF_IOSTATS_LOCATION())) {
    ZVMAF_ASSERT_FAILED("::zvmaf::BitRateTracker::Create( addBitRateTracker_, ZVMAF_DEBUG_STRING0())");
  }
  if (!BitRateTracker::Create(dropBitRateTracker_, ZVMAF_IOSTATS_LOCATION())) {
    ZVMAF_ASSERT_FAILED("::zvmaf::BitRateTracker::Create( dropBitRateTracker_, ZVMAF_DEBUG_STRING0())");
  }
}

IOStats::EndPoint::StateHelper::~StateHelper() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

IOStats::EndPoint::PIMPL::PIMPL(Path path) : StateHelper(path) {
  AssertStaticConstructorsFinishedOrDie();
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // Counted here and not in StateHelper, so the temporary copies made by the export do not change
  // the number of end points.
  iostats::internals::CountUp(iostats::internals::endPointCounter_, "PIMPL",
                              "++::zvmaf::iostats::internals::endPointCounter_ > 0");
}

IOStats::EndPoint::PIMPL::~PIMPL() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  iostats::internals::CountDown(iostats::internals::endPointCounter_, "~PIMPL",
                                "--::zvmaf::iostats::internals::endPointCounter_ >= 0");
}

// ---- Descriptions.

IOStats::EndPoint::Desc::~Desc() {
  ZVMAF_ASSERT(magic_ == MAGIC);
  magic_ = 0;
}

void IOStats::EndPoint::Desc::ConstructorInit() const { ZVMAF_ASSERT(magic_ == MAGIC); }

SharedPointer<IOStats::EndPoint::Desc> IOStats::EndPoint::Desc::MakeNew(
    bool generateIDIfUnSet, const char* idText, const char* nameText, const char* descriptionText,
    const char* urlText, int32_t stateValue, const char* stateMsgText) {
  SharedPointer<Desc> desc(new (std::nothrow) Desc());
  if (!desc.HasObject()) {
    ZVMAF_ERROR_PRINTF("Allocating ::zvmaf::IOStats::EndPoint::Desc().\n");
    std::fprintf(stderr, "%s\n", std::strerror(errno));
    return desc;
  }
  // Only the wish is recorded here; no id is generated at this point, unlike in Set.
  desc->generateIDIfUnSet = generateIDIfUnSet;
  if (String::IsNotEmpty(idText)) desc->id = idText;
  if (nameText != nullptr) desc->name = nameText;
  if (descriptionText != nullptr) desc->description = descriptionText;
  if (urlText != nullptr) desc->url = urlText;
  desc->state = stateValue;
  if (stateMsgText != nullptr) desc->stateMsg = stateMsgText;
  return desc;
}

SharedPointer<IOStats::EndPoint::Desc> IOStats::EndPoint::Desc::MakeNew(bool generateIDIfUnSet) {
  return MakeNew(generateIDIfUnSet, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
}

// Overwrites each field it handles, even with an empty text, where MakeNew skips null texts. The
// attached sources and the generate flag stay as they were.
void IOStats::EndPoint::Desc::Set(const iostats::proto::EndPoint& message) {
  id = message.id();
  // The flag has to be set before this call to have an effect. With it, a message without an id
  // gets a generated one, while a message with id "a" keeps "a".
  if (generateIDIfUnSet && id.empty()) (void)UUID::Generate(id, nullptr);
  name = message.name();
  description = message.description();
  // Copied as received; masking happens when Create hands the text to SetURL.
  url = message.url();
  state = message.state();
  stateMsg = message.state_msg();
  iid = message.iid();
  hidden = message.hidden();
}

IOStats::EndPoint::CreateParams::~CreateParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

// ---- Creation and destruction.

IOStats::EndPoint::EndPoint(const Desc& desc) : IDState(desc) { ConstructorInit(); }
IOStats::EndPoint::EndPoint(bool generateID) : IDState(generateID) { ConstructorInit(); }

void IOStats::EndPoint::ConstructorInit() {
  UniqueLock lock(endPointMutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // The private state does not exist yet: Create adds it after construction, and the members that
  // assert on it cannot be used before then.
  ZVMAF_ASSERT(!pimpl_.HasObject());
}

// Builds in two steps, the object and then its private state, and fills `out` last. A caller
// therefore sees either a complete end point or an empty handle, and a half-built one is released
// with the local handle.
bool IOStats::EndPoint::Create(EndPointHandle& out, const CreateParams& params) {
  out.reset();
  if (params.path != PATH_IN && params.path != PATH_INT && params.path != PATH_OUT) {
    ZVMAF_ERROR_PRINTF("Invalid/Unsupported Path '%s'.\n", GetPathName(params.path));
    return false;
  }
  // A description takes precedence: when there is one, `params.generateID` is not looked at.
  EndPointHandle tnewEndPoint(params.desc != nullptr ? new (std::nothrow) EndPoint(*params.desc)
                                                     : new (std::nothrow) EndPoint(params.generateID));
  if (!tnewEndPoint.HasObject()) {
    ZVMAF_ERROR_PRINTF("Error Allocating EndPoint.\n");
    return false;
  }
  ZVMAF_ASSERT(!tnewEndPoint->pimpl_.HasObject());
  {
    // The inner scope matters. SetURL and SetStatsSource below take the same mutex exclusively and
    // it is not recursive, so holding it past this block would deadlock. On the failure return it
    // is also released before the end point's destructor locks it.
    UniqueLock lock(tnewEndPoint->endPointMutex_);
    tnewEndPoint->pimpl_.reset(new (std::nothrow) PIMPL(params.path));
    if (!tnewEndPoint->pimpl_.HasObject()) {
      ZVMAF_ERROR_PRINTF("Error Allocating EndPoint PIMPL.\n");
      return false;
    }
  }
  ZVMAF_ASSERT(tnewEndPoint->pimpl_.HasObject());
  if (params.desc != nullptr) {
    const Desc& desc = *params.desc;
    tnewEndPoint->SetURL(desc.url);
    for (const SharedPointer<iostats::Source>& source : desc.statsSources) {
      // The status is ignored: a source with an unsuitable field is reported and left out, and the
      // end point is still created. If two sources name the same field, the later one stays.
      if (source.HasObject()) tnewEndPoint->SetStatsSource(source);
    }
  }
  out = tnewEndPoint;
  return true;
}

IOStats::EndPoint::~EndPoint() {
  {
    // Scoped so that the mutex is unlocked before it is destroyed along with the other members.
    UniqueLock lock(endPointMutex_);
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
  }
  pimpl_.reset();
}

// ---- Operations.

IOStats::Path IOStats::EndPoint::GetPath() const {
  SharedLock lock(endPointMutex_);
  ZVMAF_ASSERT(pimpl_.HasObject());
  return pimpl_->path_;
}

void IOStats::EndPoint::SetURL(const char* url) {
  // Trimming and masking are done before the lock is taken, so readers wait only for the swap.
  String::StringHandle stored = String::NewTrimmedHandleIfNotEmpty(url);
  if (stored.HasObject()) {
    // Secrets never leave the component in the clear, whatever the scheme.
    const std::string masked = URI::MaskSecrets(*stored, kSecretMarker);
    if (masked != *stored) stored = String::NewHandle(masked);
  }
  UniqueLock lock(endPointMutex_);
  ZVMAF_ASSERT(pimpl_.HasObject());
  // After the swap `stored` holds the previous URL. It was declared before the lock, so it is
  // destroyed after the unlock. With a blank text it was empty, and the swap removes the URL.
  pimpl_->url_.Swap(stored);
}

// Passing a C string means that the text ends at the first embedded null character.
void IOStats::EndPoint::SetURL(const std::string& url) { SetURL(url.c_str()); }

void IOStats::EndPoint::GetURL(std::string& out) const {
  String::StringHandle url;
  {
    SharedLock lock(endPointMutex_);
    ZVMAF_ASSERT(pimpl_.HasObject());
    url = pimpl_->url_;
  }
  String::Copy(out, url);
}

std::string IOStats::EndPoint::GetURL() const {
  std::string out;
  GetURL(out);
  return out;
}

namespace {

// The field a source fills, when it is one of the message's singular message fields other than
// the counters: the parts that hold a transport's figures. Null otherwise.
const google::protobuf::FieldDescriptor* SourceField(int number) {
  const google::protobuf::FieldDescriptor* field =
      iostats::proto::EndPoint::descriptor()->FindFieldByNumber(number);
  // The two counters are excluded because the export fills them from the trackers; a source
  // registered for one could overwrite it, or have it cleared when it has no figures. A text field
  // such as the URL fails the message type test.
  if (field == nullptr || field->is_repeated() ||
      field->cpp_type() != google::protobuf::FieldDescriptor::CPPTYPE_MESSAGE ||
      number == iostats::proto::EndPoint::kAddCounterFieldNumber ||
      number == iostats::proto::EndPoint::kDropCounterFieldNumber) {
    return nullptr;
  }
  return field;
}

}  // namespace

int IOStats::EndPoint::SetStatsSource(const SharedPointer<iostats::Source>& source) {
  if (!source.HasObject()) return STATUS_INVALID_REFERENCE;
  const int field = source->EndPointField();
  // This check keeps the rule that each key in the map is a field SourceField accepts, which the
  // export needs when it clears a field by number.
  if (SourceField(field) == nullptr) {
    ZVMAF_ERROR_PRINTF("A statistics source names field %d, which holds no transport figures.\n", field);
    return STATUS_INVALID_PARAMETERS;
  }
  UniqueLock lock(endPointMutex_);
  ZVMAF_ASSERT(pimpl_.HasObject());
  pimpl_->sources_[field] = source;
  return STATUS_SUCCESS;
}

int IOStats::EndPoint::RemoveStatsSource(int endPointField) {
  UniqueLock lock(endPointMutex_);
  ZVMAF_ASSERT(pimpl_.HasObject());
  // Erasing a number that is not in the map does nothing, so an unknown field also gives success.
  pimpl_->sources_.erase(endPointField);
  return STATUS_SUCCESS;
}

int IOStats::EndPoint::ClearSourceFigures() {
  SharedLock lock(endPointMutex_);
  ZVMAF_ASSERT(pimpl_.HasObject());
  // The sources are called with the shared lock held. A ClearFigures that attached or removed a
  // source on this same end point would wait for that lock forever.
  for (const auto& [field, source] : pimpl_->sources_) source->ClearFigures();
  return STATUS_SUCCESS;
}

SharedPointer<BitRateTracker> IOStats::EndPoint::GetAddBitrateTracker() const {
  SharedLock lock(endPointMutex_);
  ZVMAF_ASSERT(pimpl_.HasObject());
  return pimpl_->addBitRateTracker_;
}

SharedPointer<BitRateTracker> IOStats::EndPoint::GetDropBitrateTracker() const {
  SharedLock lock(endPointMutex_);
  ZVMAF_ASSERT(pimpl_.HasObject());
  return pimpl_->dropBitRateTracker_;
}

void IOStats::EndPoint::GetBitrateTrackers(BitRateTrackers& out) const {
  SharedLock lock(endPointMutex_);
  ZVMAF_ASSERT(pimpl_.HasObject());
  out.addBitRateTracker_ = pimpl_->addBitRateTracker_;
  out.dropBitRateTracker_ = pimpl_->dropBitRateTracker_;
}

namespace {

int TrackerStatus(const SharedPointer<BitRateTracker>& tracker, bool ok) {
  // Tested first because the callers pass `ok` as false both for a missing tracker and for a
  // refusal; this tells -1008 from -1003.
  if (!tracker.HasObject()) return STATUS_INVALID_REFERENCE;
  return ok ? STATUS_SUCCESS : STATUS_INVALID_STATE;
}

}  // namespace

int IOStats::EndPoint::AddBytes(int64_t bytes, int32_t count) {
  // Shared mode is enough because the lock protects the handle, not the counts; several threads
  // may be inside the tracker at once.
  SharedLock lock(endPointMutex_);
  ZVMAF_ASSERT(pimpl_.HasObject());
  const SharedPointer<BitRateTracker>& tracker = pimpl_->addBitRateTracker_;
  return TrackerStatus(tracker, tracker.HasObject() && tracker->AddBytes(bytes, count));
}

int IOStats::EndPoint::DropBytes(int64_t bytes, int32_t count) {
  SharedLock lock(endPointMutex_);
  ZVMAF_ASSERT(pimpl_.HasObject());
  const SharedPointer<BitRateTracker>& tracker = pimpl_->dropBitRateTracker_;
  // Dropped bytes are added too, but to the drop tracker, so they never enter the passed total.
  return TrackerStatus(tracker, tracker.HasObject() && tracker->AddBytes(bytes, count));
}

int IOStats::EndPoint::AddAndDropBytes(int64_t addBytes, int32_t addCount, int64_t dropBytes,
                                       int32_t dropCount) {
  SharedLock lock(endPointMutex_);
  ZVMAF_ASSERT(pimpl_.HasObject());
  const SharedPointer<BitRateTracker>& add = pimpl_->addBitRateTracker_;
  const SharedPointer<BitRateTracker>& drop = pimpl_->dropBitRateTracker_;
  int status = TrackerStatus(add, add.HasObject() && add->AddBytes(addBytes, addCount));
  // The drop side is tried even when the add side failed, and its refusal replaces the earlier
  // status: -1008 from the add side becomes -1003.
  if (drop.HasObject() && !drop->AddBytes(dropBytes, dropCount)) status = STATUS_INVALID_STATE;
  return status;
}

int IOStats::EndPoint::ClearBytes() {
  SharedLock lock(endPointMutex_);
  ZVMAF_ASSERT(pimpl_.HasObject());
  const SharedPointer<BitRateTracker>& add = pimpl_->addBitRateTracker_;
  const SharedPointer<BitRateTracker>& drop = pimpl_->dropBitRateTracker_;
  // Both trackers are reset whatever the first one answers, with the statuses combined as in
  // AddAndDropBytes.
  int status = TrackerStatus(add, add.HasObject() && add->Reset());
  if (drop.HasObject() && !drop->Reset()) status = STATUS_INVALID_STATE;
  return status;
}

int IOStats::EndPoint::ClearStats() {
  // Both steps run in every case, and a failure of the byte counters is the one reported. Each
  // takes the lock for itself, so bytes reported between the two are still zeroed.
  const int sourcesStatus = ClearSourceFigures();
  const int bytesStatus = ClearBytes();
  return bytesStatus != STATUS_SUCCESS ? bytesStatus : sourcesStatus;
}

// ---- Export.

bool IOStats::EndPoint::ToProtobufMessage(iostats::proto::EndPoint& m, bool overRide) const {
  if (!IDStateToProtobufMessage(m, overRide)) return false;
  // The lock is held just for this copy. Trackers and sources are then asked without it, so a slow
  // source does not block changes to the end point, but one removed meanwhile may still be asked
  // once. The handles are shared, so the counts are those at reading time, not at copying time.
  const StateHelper snapshot = [this] {
    SharedLock lock(endPointMutex_);
    ZVMAF_ASSERT(pimpl_.HasObject());
    return StateHelper(*pimpl_);
  }();
  const int64_t runtime = iostats::internals::ElapsedSecondsSince(snapshot.startSeconds_);
  if (runtime >= 0) m.set_runtime_seconds(runtime);
  if (String::IsNotEmpty(snapshot.url_)) m.set_url(*snapshot.url_);
  // Stands for "nothing seen yet". The smaller age wins: a last add 12 seconds ago and a last drop
  // 3 seconds ago give 3. A tracker without samples takes no part and its counter is left out; if
  // neither has any, the field stays unset.
  int64_t lastSeen = -1;
  if (snapshot.addBitRateTracker_->GetCount() != 0) {
    iostats::FillSampleCounter(m.mutable_add_counter(), snapshot.addBitRateTracker_);
    KeepMinimumValid(lastSeen, snapshot.addBitRateTracker_->GetSecondsSinceLastAdd());
  }
  if (snapshot.dropBitRateTracker_->GetCount() != 0) {
    iostats::FillSampleCounter(m.mutable_drop_counter(), snapshot.dropBitRateTracker_);
    KeepMinimumValid(lastSeen, snapshot.dropBitRateTracker_->GetSecondsSinceLastAdd());
  }
  if (lastSeen >= 0) m.set_last_seen_seconds(lastSeen);
  for (const auto& [number, source] : snapshot.sources_) {
    if (source->FillEndPoint(m)) continue;
    // A source without figures leaves its part out, whatever it wrote there.
    m.GetReflection()->ClearField(&m, SourceField(number));
  }
  return true;
}

bool IOStats::EndPoint::ToProtobufMessage(iostats::proto::EndPoint* out, bool overRide) const {
  return out != nullptr && ToProtobufMessage(*out, overRide);
}

std::string IOStats::EndPoint::ToString(bool overRide) const {
  std::string out;
  ToString(out, overRide);
  return out;
}

void IOStats::EndPoint::ToString(std::string& out, bool overRide) const {
  iostats::proto::EndPoint message;
  // A refused export prints as an empty text, with no identity fields left over.
  if (!ToProtobufMessage(message, overRide)) message.Clear();
  out = message.DebugString();
}

}  // namespace zvmaf
