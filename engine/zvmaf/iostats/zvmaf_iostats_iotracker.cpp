// The reader-facing tracker and its latency meter.
#include "zvmaf/iostats/zvmaf_iostats_iotracker.h"

#include <mutex>
#include <shared_mutex>

#include "zvmaf/common/zvmaf_moving_average.h"
#include "zvmaf/iostats/zvmaf_iostats_entry_points.h"
#include "zvmaf/iostats/zvmaf_iostats_source.h"

namespace zvmaf {

namespace {

using Shared = std::shared_lock<boost::shared_mutex>;
using Exclusive = std::unique_lock<boost::shared_mutex>;

// Ties a reader to a statistics object and one of its end points, and holds a separate latency
// meter. Init builds a PIMPL with a copy of the parameters, the end point and two sets of bit-rate
// trackers; state and byte calls go through it for as long as it exists. DestroyPIMPL writes the
// final states and frees it, and runs from UnInit, the destructor and the next Init. Replacing
// pimpl_ or changing final states takes mutex_ exclusively, while forwarding bytes takes it
// shared. LatencyMS has its own mutex and PIMPL, and needs a valid SetNow before Update counts
// anything.
constexpr int64_t kInvalidMS = TimeStamp::kInValidValue;

// A shared handle counts as alive when it holds an object.
template <typename T>
T* Alive(const SharedPointer<T>& handle) {
  return handle.use_count() > 0 ? handle.get() : nullptr;
}

// These overloads bring each kind of time to one millisecond value, with kInvalidMS for a null
// pointer or an invalid stamp. SetNow and Update can then reject bad input in a single place,
// their int64_t form.
int64_t ToMSOrInvalid(const TimeStamp& stamp) {
  return stamp.IsValid() ? stamp.ToMS() : kInvalidMS;
}

int64_t ToMSOrInvalid(const TimeStamp* stamp) {
  return stamp != nullptr ? ToMSOrInvalid(*stamp) : kInvalidMS;
}

// GetTimeStamp returns a pointer, so this picks the pointer overload, which covers a description
// without a stamp.
int64_t ToMSOrInvalid(const media::Sample::Desc& desc) { return ToMSOrInvalid(desc.GetTimeStamp()); }

int64_t ToMSOrInvalid(const media::Sample& sample) {
  const media::Sample::Desc* desc = sample.GetSampleDesc();
  return desc != nullptr ? ToMSOrInvalid(*desc) : kInvalidMS;
}

}  // namespace

// ---- IOTracker.

IOStats::IOTracker::InitParams::~InitParams() {
  // Clearing magic_ after the check makes a second destruction, or a use after it, likely to fail
  // a later check.
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}
void IOStats::IOTracker::InitParams::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

// Exists from Init to teardown. A null pimpl_ is how the methods know that the tracker is not
// attached.
struct IOStats::IOTracker::PIMPL {
  ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
  }

  InitParams initParams;
  // Stays empty when the parameters have no statistics object or the path is PATH_UNSET; end point
  // calls then do nothing.
  EndPointHandle endPoint;
  BitRateTrackers inputBitrateTrackers;
  BitRateTrackers outputBitrateTrackers;
  uint32_t magic_ = MAGIC;
};

IOStats::IOTracker::IOTracker() { ConstructorInit(); }

// Leaves the tracker unattached: pimpl_ must still be null here, so this cannot be called again
// after Init.
void IOStats::IOTracker::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Exclusive lock(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ZVMAF_ASSERT(pimpl_ == nullptr);
}

IOStats::IOTracker::~IOTracker() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // Waits for calls that already hold the lock. The lock object ends with this body, before the
  // mutex member itself is destroyed.
  Exclusive lock(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  DestroyPIMPL();
  ZVMAF_ASSERT(pimpl_ == nullptr);
  magic_ = 0;
}

// The caller must hold mutex_ exclusively. Does nothing when not attached, so UnInit may be called
// repeatedly and the final states are written once per Init.
void IOStats::IOTracker::DestroyPIMPL() {
  if (pimpl_ == nullptr) return;
  // A reference into pimpl_, so both states have to be written before the reset below.
  const InitParams& params = pimpl_->initParams;
  if (params.ioStatsFinalState != 0) {
    if (IOStats* stats = Alive(params.ioStats)) stats->SetState(params.ioStatsFinalState);
  }
  if (params.endPointFinalState != 0) {
    if (EndPoint* endPoint = Alive(pimpl_->endPoint)) endPoint->SetState(params.endPointFinalState);
  }
  pimpl_.reset();
}

void IOStats::IOTracker::Init(const InitParams& params, const char* name, const char* url) {
  // Checks the caller's magic_ before the copy below takes it over along with the other fields; a
  // bad value would otherwise surface only when the copy is destroyed.
  params.ConstructorInit();
  Exclusive lock(mutex_);
  // A second Init first ends the earlier attachment, final states included, before the new initial
  // states are written.
  DestroyPIMPL();
  ZVMAF_ASSERT(pimpl_ == nullptr);
  pimpl_ = std::make_unique<PIMPL>();
  InitParams& own = pimpl_->initParams;
  own = params;
  IOStats* stats = Alive(own.ioStats);
  if (own.ioStatsInitState != 0 && stats != nullptr) stats->SetState(own.ioStatsInitState);
  const bool haveURL = url != nullptr && url[0] != '\0';
  // The stored URL is filled from the argument only when the parameters had none, but the end
  // point gets the argument whenever it is not empty. With "a" in the parameters and "b" as
  // argument, own.url stays "a" and effectiveURL is "b".
  if (own.url.empty() && haveURL) own.url = url;
  const std::string effectiveURL = haveURL ? std::string(url) : own.url;
  // Without a statistics object the PIMPL stays in place with empty trackers and no end point, so
  // the later calls still have something to work on.
  if (stats == nullptr) return;

  // Starts with the path's trackers; the end point's may take over one side further down.
  stats->GetInputOutputBitrateTrackers(pimpl_->inputBitrateTrackers,
                                       pimpl_->outputBitrateTrackers);
  stats->SetHidden(false);
  if (name != nullptr && name[0] != '\0') {
    // A pipeline that named its stage keeps that name; the reader's goes to the description.
    if (stats->GetName().empty()) {
      stats->SetName(name);
    } else {
      stats->SetDescription(name);
    }
  }
  if (own.path != PATH_UNSET) pimpl_->endPoint = stats->GetEndPoint(own.path, 0);
  EndPoint* endPoint = Alive(pimpl_->endPoint);
  if (endPoint == nullptr) return;
  // The end point masks what it stores.
  if (endPoint->GetURL().empty() && !effectiveURL.empty()) endPoint->SetURL(effectiveURL);
  if (own.useEndPointBitrateTrackers) {
    // Just the side that matches the end point's path is switched; the other keeps the tracker set
    // fetched from the statistics object.
    if (endPoint->GetPath() == PATH_IN) {
      endPoint->GetBitrateTrackers(pimpl_->inputBitrateTrackers);
    } else {
      endPoint->GetBitrateTrackers(pimpl_->outputBitrateTrackers);
    }
  }
  if (own.endPointInitState != 0) endPoint->SetState(own.endPointInitState);
}

namespace {

// What Init from open parameters hands on: the input path of the parameters' statistics
// object, with the initialising / init-error states when the caller manages them.
IOStats::IOTracker::InitParams InputInitParams(const SharedPointer<IOStats>& ioStats,
                                               const std::string& url,
                                               bool useEndPointBitrateTrackers,
                                               bool manageStates) {
  IOStats::IOTracker::InitParams initParams;
  initParams.ioStats = ioStats;
  initParams.url = url;
  initParams.path = IOStats::PATH_IN;
  initParams.useEndPointBitrateTrackers = useEndPointBitrateTrackers;
  // InitParams starts with "initialising" and "init error" states. All four are zeroed here
  // because 0 means write nothing, which leaves the states to the caller.
  if (!manageStates) {
    initParams.ioStatsInitState = 0;
    initParams.ioStatsFinalState = 0;
    initParams.endPointInitState = 0;
    initParams.endPointFinalState = 0;
  }
  return initParams;
}

}  // namespace

// The parameters' URL and the url argument both go on, so the main Init decides between them.
void IOStats::IOTracker::Init(OpenParams params, const char* name, const char* url,
                              bool useEndPointBitrateTrackers, bool manageStates) {
  Init(InputInitParams(params.ioStats, params.url, useEndPointBitrateTrackers, manageStates), name,
       url);
}

void IOStats::IOTracker::InitWithStatsSource(OpenParams params,
                                             const SharedPointer<iostats::Source>& source,
                                             const char* name, const char* url,
                                             bool useEndPointBitrateTrackers, bool manageStates) {
  // Init has to come first, since it finds the end point that receives the source. It also has to
  // release the lock before the next call takes it, as mutex_ is not recursive.
  Init(std::move(params), name, url, useEndPointBitrateTrackers, manageStates);
  SetEndPointStatsSource(source);
}

void IOStats::IOTracker::UnInit() {
  Exclusive lock(mutex_);
  DestroyPIMPL();
}

void IOStats::IOTracker::SetState(int32_t state) {
  // Held exclusively, so the single-state setters, which take the lock shared, cannot slip in
  // between the two writes.
  Exclusive lock(mutex_);
  if (pimpl_ == nullptr) return;
  if (IOStats* stats = Alive(pimpl_->initParams.ioStats)) stats->SetState(state);
  if (EndPoint* endPoint = Alive(pimpl_->endPoint)) endPoint->SetState(state);
}

void IOStats::IOTracker::SetIOStatsState(int32_t state) {
  // Shared is enough here: pimpl_ is only read, and the lock keeps Init and UnInit from replacing
  // it during the call.
  Shared lock(mutex_);
  if (pimpl_ == nullptr) return;
  if (IOStats* stats = Alive(pimpl_->initParams.ioStats)) stats->SetState(state);
}

void IOStats::IOTracker::SetEndPointState(int32_t state) {
  Shared lock(mutex_);
  if (pimpl_ == nullptr) return;
  if (EndPoint* endPoint = Alive(pimpl_->endPoint)) endPoint->SetState(state);
}

void IOStats::IOTracker::SetEndPointState(int32_t state, const std::string& stateMsg) {
  Shared lock(mutex_);
  if (pimpl_ == nullptr) return;
  if (EndPoint* endPoint = Alive(pimpl_->endPoint)) endPoint->SetState(state, stateMsg);
}

void IOStats::IOTracker::SetEndPointDescription(const std::string& description) {
  Shared lock(mutex_);
  if (pimpl_ == nullptr) return;
  if (EndPoint* endPoint = Alive(pimpl_->endPoint)) endPoint->SetDescription(description);
}

// Nothing is shown at once; the value waits in the parameters until DestroyPIMPL writes it. A
// reader with managed states that opened well has to change or clear it, or teardown reports "init
// error". Before Init the call has no effect.
void IOStats::IOTracker::SetFinalState(int32_t state) {
  Exclusive lock(mutex_);
  if (pimpl_ == nullptr) return;
  pimpl_->initParams.ioStatsFinalState = state;
  pimpl_->initParams.endPointFinalState = state;
}

void IOStats::IOTracker::SetIOStatsFinalState(int32_t state) {
  Exclusive lock(mutex_);
  if (pimpl_ != nullptr) pimpl_->initParams.ioStatsFinalState = state;
}

void IOStats::IOTracker::SetEndPointFinalState(int32_t state) {
  Exclusive lock(mutex_);
  if (pimpl_ != nullptr) pimpl_->initParams.endPointFinalState = state;
}

// A final state of 0 makes DestroyPIMPL leave the last state standing.
void IOStats::IOTracker::ClearFinalState() { SetFinalState(0); }
void IOStats::IOTracker::ClearIOStatsFinalState() { SetIOStatsFinalState(0); }
void IOStats::IOTracker::ClearEndPointFinalState() { SetEndPointFinalState(0); }

// The shared lock lets several threads count at the same time. It protects pimpl_ against teardown
// but does not put the tracker calls in order.
void IOStats::IOTracker::AddInputBytes(uint64_t bytes) {
  Shared lock(mutex_);
  if (pimpl_ != nullptr) pimpl_->inputBitrateTrackers.AddBytesToAdd(bytes);
}

void IOStats::IOTracker::AddOutputBytes(uint64_t bytes) {
  Shared lock(mutex_);
  if (pimpl_ != nullptr) pimpl_->outputBitrateTrackers.AddBytesToAdd(bytes);
}

// For data that passes straight through: the same number of bytes is counted on both sides under
// one lock.
void IOStats::IOTracker::AddInputAndOutputBytes(uint64_t bytes) {
  Shared lock(mutex_);
  if (pimpl_ == nullptr) return;
  pimpl_->inputBitrateTrackers.AddBytesToAdd(bytes);
  pimpl_->outputBitrateTrackers.AddBytesToAdd(bytes);
}

void IOStats::IOTracker::AddInputDropBytes(uint64_t bytes) {
  Shared lock(mutex_);
  if (pimpl_ != nullptr) pimpl_->inputBitrateTrackers.AddBytesToDrop(bytes);
}

void IOStats::IOTracker::AddOutputDropBytes(uint64_t bytes) {
  Shared lock(mutex_);
  if (pimpl_ != nullptr) pimpl_->outputBitrateTrackers.AddBytesToDrop(bytes);
}

void IOStats::IOTracker::AddInputAndOutputDropBytes(uint64_t bytes) {
  Shared lock(mutex_);
  if (pimpl_ == nullptr) return;
  pimpl_->inputBitrateTrackers.AddBytesToDrop(bytes);
  pimpl_->outputBitrateTrackers.AddBytesToDrop(bytes);
}

// Counts on the output side whichever path the end point belongs to, and needs no end point.
void IOStats::IOTracker::UpdateProcessOperation(const media::Sample& sample) {
  Shared lock(mutex_);
  if (pimpl_ == nullptr) return;
  if (IOStats* stats = Alive(pimpl_->initParams.ioStats)) {
    stats->UpdateOutputMediaOperation(sample, IOOP_PROCESS, 1);
  }
}

void IOStats::IOTracker::SetEndPointStatsSource(const SharedPointer<iostats::Source>& source) {
  Shared lock(mutex_);
  // An empty source is ignored, so passing one does not detach the present source.
  if (pimpl_ == nullptr || !source.HasObject()) return;
  if (EndPoint* endPoint = Alive(pimpl_->endPoint)) endPoint->SetStatsSource(source);
}

// The caller receives a shared handle that can outlive UnInit. After another Init it may refer to
// a tracker this object no longer uses, so it should be fetched again.
SharedPointer<BitRateTracker> IOStats::IOTracker::GetInputAddBitrateTracker() const {
  Shared lock(mutex_);
  return pimpl_ != nullptr ? pimpl_->inputBitrateTrackers.addBitRateTracker_ : nullptr;
}
SharedPointer<BitRateTracker> IOStats::IOTracker::GetInputDropBitrateTracker() const {
  Shared lock(mutex_);
  return pimpl_ != nullptr ? pimpl_->inputBitrateTrackers.dropBitRateTracker_ : nullptr;
}
SharedPointer<BitRateTracker> IOStats::IOTracker::GetOutputAddBitrateTracker() const {
  Shared lock(mutex_);
  return pimpl_ != nullptr ? pimpl_->outputBitrateTrackers.addBitRateTracker_ : nullptr;
}
SharedPointer<BitRateTracker> IOStats::IOTracker::GetOutputDropBitrateTracker() const {
  Shared lock(mutex_);
  return pimpl_ != nullptr ? pimpl_->outputBitrateTrackers.dropBitRateTracker_ : nullptr;
}

// ---- LatencyMS.

struct IOStats::IOTracker::LatencyMS::PIMPL {
  // Raises the window to at least 1: both 0 and -5 give a window of 1.
  explicit PIMPL(int32_t windowSize) : average(windowSize < 1 ? 1 : windowSize) {}
  ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
  }

  int64_t nowMS = kInvalidMS;
  // Kept apart from the average, because an average of 0 is a real result when now equals the
  // given time.
  bool hasLatency = false;
  MovingAverage average;
  uint32_t magic_ = MAGIC;
};

IOStats::IOTracker::LatencyMS::LatencyMS(int32_t windowSize) { ConstructorInit(windowSize); }

// Creates the PIMPL once, at construction. The other methods of this class therefore use pimpl_
// without a null test, unlike those of IOTracker.
void IOStats::IOTracker::LatencyMS::ConstructorInit(int32_t windowSize) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Exclusive lock(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ZVMAF_ASSERT(pimpl_ == nullptr);
  pimpl_ = std::make_unique<PIMPL>(windowSize);
}

IOStats::IOTracker::LatencyMS::~LatencyMS() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Exclusive lock(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  pimpl_.reset();
}

void IOStats::IOTracker::LatencyMS::Reset() {
  Exclusive lock(mutex_);
  // Now is forgotten as well, so Update adds nothing after a reset until SetNow gets a valid time.
  pimpl_->nowMS = kInvalidMS;
  pimpl_->average.Reset();
  pimpl_->hasLatency = false;
}

void IOStats::IOTracker::LatencyMS::SetNow(int64_t nowMS) {
  // An invalid time leaves the previous now in force, and later updates are still measured against
  // it.
  if (!TimeStamp::IsValidValue(nowMS)) return;
  Exclusive lock(mutex_);
  pimpl_->nowMS = nowMS;
}
void IOStats::IOTracker::LatencyMS::SetNow(const TimeStamp& now) { SetNow(ToMSOrInvalid(now)); }
void IOStats::IOTracker::LatencyMS::SetNow(const TimeStamp* now) { SetNow(ToMSOrInvalid(now)); }
void IOStats::IOTracker::LatencyMS::SetNow(int64_t ticks, const RationalPair& timeBase) {
  SetNow(TimeStamp(ticks, timeBase));
}
void IOStats::IOTracker::LatencyMS::SetNow(int64_t ticks, int32_t numerator, int32_t denominator) {
  SetNow(TimeStamp(ticks, numerator, denominator));
}
void IOStats::IOTracker::LatencyMS::SetNow(const media::Sample& sample) {
  SetNow(ToMSOrInvalid(sample));
}
void IOStats::IOTracker::LatencyMS::SetNow(const media::Sample::Desc& desc) {
  SetNow(ToMSOrInvalid(desc));
}

// With now at 5000, a time of 4700 adds a sample of 300 and a time of 5000 adds 0, while 5200 lies
// after now and is dropped. Now does not advance by itself, so it has to be set again as time
// passes.
void IOStats::IOTracker::LatencyMS::Update(int64_t timeMS) {
  if (!TimeStamp::IsValidValue(timeMS)) return;
  Exclusive lock(mutex_);
  // Nothing while now is unknown: the invalid value is below every valid time.
  if (!TimeStamp::IsValidValue(pimpl_->nowMS) || pimpl_->nowMS < timeMS) return;
  pimpl_->average.AddSample(pimpl_->nowMS - timeMS);
  pimpl_->hasLatency = true;
}
void IOStats::IOTracker::LatencyMS::Update(const TimeStamp& time) { Update(ToMSOrInvalid(time)); }
void IOStats::IOTracker::LatencyMS::Update(const TimeStamp* time) { Update(ToMSOrInvalid(time)); }
void IOStats::IOTracker::LatencyMS::Update(int64_t ticks, const RationalPair& timeBase) {
  Update(TimeStamp(ticks, timeBase));
}
void IOStats::IOTracker::LatencyMS::Update(int64_t ticks, int32_t numerator, int32_t denominator) {
  Update(TimeStamp(ticks, numerator, denominator));
}
void IOStats::IOTracker::LatencyMS::Update(const media::Sample& sample) {
  Update(ToMSOrInvalid(sample));
}
void IOStats::IOTracker::LatencyMS::Update(const media::Sample::Desc& desc) {
  Update(ToMSOrInvalid(desc));
}

int64_t IOStats::IOTracker::LatencyMS::GetLatencyMS() const {
  Shared lock(mutex_);
  return pimpl_->hasLatency ? pimpl_->average.GetAverageRounded() : kInvalidMS;
}

// Calls the locking getter and takes no lock of its own. The result does not tell an empty meter
// from an average of 0.
int64_t IOStats::IOTracker::LatencyMS::GetLatencyMSOrZero() const {
  const int64_t latency = GetLatencyMS();
  return latency == kInvalidMS ? 0 : latency;
}

}  // namespace zvmaf
