// The elementary-stream tracker: four trackers on one statistics object, chosen by kind.
#include "zvmaf/iostats/zvmaf_iostats_estracker.h"

#include <atomic>

#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/iostats/zvmaf_iostats_entry_points.h"

namespace zvmaf {

// The state behind a tracker, which clones share rather than copy. Its destructor therefore runs
// when the last ESTracker holding it goes away, not when the first one does.
class IOStats::ESTracker::PIMPL {
 public:
  ~PIMPL() {
    if (magic_ != MAGIC) {
      ZVMAF_ERROR_PRINTF_IN("~PIMPL", ZVMAF_INTEGRITY_TEXT);
      ZVMAF_ASSERT_FAILED_IN("~PIMPL", "magic_ == MAGIC");
    }
    magic_ = 0;
    // The final state has to be written while ioStats is still held, so this precedes all the
    // releases below. The separate flag decides whether anything is written, which lets 0 be a
    // real destroy state when it is given through SetDestroyState.
    if (destroyStateSet.load() && ioStats.HasObject()) ioStats->SetState(destroyState.load());
    otherTracker.reset();
    dataTracker.reset();
    audioTracker.reset();
    videoTracker.reset();
    ioStats.reset();
  }

  // The same statistics object is passed to all four trackers when they are created, so their
  // updates meet in one place.
  SharedPointer<IOStats> ioStats;
  TrackerHandle videoTracker;
  TrackerHandle audioTracker;
  TrackerHandle dataTracker;
  TrackerHandle otherTracker;
  std::atomic<bool> destroyStateSet{false};
  std::atomic<int32_t> destroyState{0};
  uint32_t magic_ = MAGIC;
};

// A kind outside the three listed becomes SAMPLE_TYPE_UNSET, which GetTracker then resolves to
// otherTracker.
IOStats::ESTracker::SampleType IOStats::ESTracker::KindToSampleType(Kind kind) {
  switch (kind) {
    case KIND_VIDEO:
      return media::proto::SAMPLE_TYPE_VIDEO;
    case KIND_AUDIO:
      return media::proto::SAMPLE_TYPE_AUDIO;
    case KIND_DATA:
      return media::proto::SAMPLE_TYPE_DATA;
    default:
      return media::proto::SAMPLE_TYPE_UNSET;
  }
}

// ---- Creation.

bool IOStats::ESTracker::Create(Handle& out, const CreateParams& params) {
  // Whatever out held before is replaced, so a caller must not count on keeping its earlier
  // tracker.
  out = Create(params);
  return out.HasObject();
}
bool IOStats::ESTracker::Create(Handle& out, const SharedPointer<IOStats>& ioStats,
                                int32_t constructState, int32_t destroyState) {
  return Create(out, CreateParams(ioStats, PATH_IN, PATH_OUT, constructState, destroyState));
}
bool IOStats::ESTracker::Create(Handle& out, const SharedPointer<IOStats>& ioStats,
                                Path inputPath, Path outputPath, int32_t constructState,
                                int32_t destroyState) {
  return Create(out, CreateParams(ioStats, inputPath, outputPath, constructState, destroyState));
}
bool IOStats::ESTracker::Create(Handle& out, const SharedPointer<IOStats>& ioStats,
                                const CreateParams::PathDesc& paths,
                                const CreateParams::ConstructDestroyDesc& states) {
  return Create(out, CreateParams(ioStats, paths, states));
}
// The other Create overloads all end here. A new ESTracker has no state until ConstructorInit has
// run, so the handle is returned only after that step.
IOStats::ESTracker::Handle IOStats::ESTracker::Create(const CreateParams& params) {
  Handle made(new ESTracker());
  made->ConstructorInit(params);
  return made;
}
IOStats::ESTracker::Handle IOStats::ESTracker::Create(const SharedPointer<IOStats>& ioStats,
                                                      int32_t constructState,
                                                      int32_t destroyState) {
  return Create(CreateParams(ioStats, PATH_IN, PATH_OUT, constructState, destroyState));
}
IOStats::ESTracker::Handle IOStats::ESTracker::Create(const SharedPointer<IOStats>& ioStats,
                                                      Path inputPath, Path outputPath,
                                                      int32_t constructState,
                                                      int32_t destroyState) {
  return Create(CreateParams(ioStats, inputPath, outputPath, constructState, destroyState));
}
IOStats::ESTracker::Handle IOStats::ESTracker::Create(
    const SharedPointer<IOStats>& ioStats, const CreateParams::PathDesc& paths,
    const CreateParams::ConstructDestroyDesc& states) {
  return Create(CreateParams(ioStats, paths, states));
}

// A null source, or one that was never initialised, gives an empty handle here instead of reaching
// the assertions in ConstructorInit. Otherwise the result is a second ESTracker on the same state,
// so a destroy state or latency setting changed through one is seen by both.
IOStats::ESTracker::Handle IOStats::ESTracker::Clone(const ESTracker* source) {
  if (source == nullptr || !source->pimpl_.HasObject()) return Handle();
  Handle made(new ESTracker());
  made->ConstructorInit(source);
  return made;
}
IOStats::ESTracker::Handle IOStats::ESTracker::Clone(const Handle& source) {
  return Clone(source.Get());
}
bool IOStats::ESTracker::Clone(Handle& out, const ESTracker* source) {
  // The clone takes its own hold on the state before out releases its old object, so source may be
  // the very tracker that out holds.
  out = Clone(source);
  return out.HasObject();
}
bool IOStats::ESTracker::Clone(Handle& out, const Handle& source) {
  return Clone(out, source.Get());
}

// The four trackers are made from a copy without states, so that only this object writes
// the construct and destroy states, once each, into the shared statistics.
void IOStats::ESTracker::ConstructorInit(const CreateParams& params) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // An object can be initialised only once; a second call would otherwise swap the state under
  // references already handed out by GetTracker or GetIOStats.
  ZVMAF_ASSERT(!pimpl_.HasObject());
  CreateParams createParams_(params);
  createParams_.constructState = 0;
  createParams_.destroyState = 0;
  // A missing statistics object is created in the copy before any tracker is made. All four then
  // receive the same object, and it is also the one that GetIOStats returns.
  if (!createParams_.ioStats.HasObject()) IOStats::Create(createParams_.ioStats, true);
  ZVMAF_ASSERT(createParams_.ioStats.HasObject());
  SharedPointer<PIMPL> made(new PIMPL());
  made->ioStats = createParams_.ioStats;
  made->videoTracker = Tracker::Create(createParams_);
  made->audioTracker = Tracker::Create(createParams_);
  made->dataTracker = Tracker::Create(createParams_);
  made->otherTracker = Tracker::Create(createParams_);
  // The state is attached only when it is complete. It must be in place before the lines below,
  // because SetDestroyState reaches it through State(), which asserts that it exists.
  pimpl_ = made;
  ZVMAF_ASSERT(pimpl_.HasObject());
  // In the parameters 0 means no state. With constructState 3 and destroyState 0, SetState(3) runs
  // now, destroyStateSet stays false, and the last release writes nothing.
  if (params.constructState != 0) pimpl_->ioStats->SetState(params.constructState);
  if (params.destroyState != 0) SetDestroyState(params.destroyState);
}

void IOStats::ESTracker::ConstructorInit(const SharedPointer<IOStats>& ioStats,
                                         int32_t constructState, int32_t destroyState) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ConstructorInit(CreateParams(ioStats, PATH_IN, PATH_OUT, constructState, destroyState));
}

void IOStats::ESTracker::ConstructorInit(const SharedPointer<IOStats>& ioStats, Path inputPath,
                                         Path outputPath, int32_t constructState,
                                         int32_t destroyState) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ConstructorInit(CreateParams(ioStats, inputPath, outputPath, constructState, destroyState));
}

// Only the pointer is taken over: no trackers are created and no construct state is written again.
// The source must already be initialised, and this object must not be.
void IOStats::ESTracker::ConstructorInit(const ESTracker* cESTracker) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ZVMAF_ASSERT(!pimpl_.HasObject());
  ZVMAF_ASSERT_TEXT(cESTracker != nullptr, "cESTracker != NULL");
  ZVMAF_ASSERT(cESTracker->pimpl_.HasObject());
  if (cESTracker == this) return;
  pimpl_ = cESTracker->pimpl_;
}

void IOStats::ESTracker::ConstructorInit(const Handle& cESTracker) {
  ZVMAF_ASSERT(cESTracker.HasObject());
  ConstructorInit(cESTracker.Get());
}

IOStats::ESTracker::~ESTracker() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  // This drops one hold on the state. While a clone remains, the trackers live on and the destroy
  // state is not yet written.
  pimpl_.reset();
}

// Const methods get a mutable PIMPL from here, so const on an ESTracker does not protect the
// shared state. References into it stay valid only while some ESTracker still holds it.
IOStats::ESTracker::PIMPL& IOStats::ESTracker::State() const {
  ZVMAF_ASSERT(pimpl_.HasObject());
  return *pimpl_;
}

// ---- Access.

const SharedPointer<IOStats>& IOStats::ESTracker::GetIOStats() const { return State().ioStats; }

const IOStats::ESTracker::TrackerHandle& IOStats::ESTracker::GetTracker(Kind kind) const {
  return GetTracker(KindToSampleType(kind));
}

// Still pictures share the video tracker and subtitles share the data tracker. Every type not
// listed, including unset, goes to otherTracker, so a caller always gets one of the four.
const IOStats::ESTracker::TrackerHandle& IOStats::ESTracker::GetTracker(
    SampleType sampleType) const {
  PIMPL& p = State();
  switch (sampleType) {
    case media::proto::SAMPLE_TYPE_AUDIO:
      return p.audioTracker;
    case media::proto::SAMPLE_TYPE_VIDEO:
    case media::proto::SAMPLE_TYPE_IMAGE:
    case media::proto::SAMPLE_TYPE_PICTURE:
      return p.videoTracker;
    case media::proto::SAMPLE_TYPE_SUBTITLE:
    case media::proto::SAMPLE_TYPE_DATA:
      return p.dataTracker;
    default:
      return p.otherTracker;
  }
}

const IOStats::ESTracker::TrackerHandle& IOStats::ESTracker::GetTracker(
    const media::Sample::Desc& desc) const {
  return GetTracker(desc.GetSampleType());
}

const IOStats::ESTracker::TrackerHandle& IOStats::ESTracker::GetTracker(
    const media::Sample& sample) const {
  return GetTracker(sample.GetSampleType());
}

// ---- Identity and state.

void IOStats::ESTracker::SetState(int32_t state) { GetIOStats()->SetState(state); }
void IOStats::ESTracker::SetState(const iostats::IDState::StateDesc& desc) {
  GetIOStats()->SetState(desc);
}
void IOStats::ESTracker::SetState(bool ok, int32_t okState, int32_t errorState) {
  SetState(ok ? okState : errorState);
}
// The argument's type picks the overload: SetState(true) comes here and writes STATE_RUNNING,
// whereas SetState(1) passes the number 1 on unchanged.
void IOStats::ESTracker::SetState(bool ok) {
  SetState(ok, iostats::proto::STATE_RUNNING, iostats::proto::STATE_INIT_ERROR);
}
void IOStats::ESTracker::SetHidden(bool hidden) { GetIOStats()->SetHidden(hidden); }
void IOStats::ESTracker::ClearHidden() { GetIOStats()->ClearHidden(); }

// The value is stored before the flag is raised, so a thread that sees the flag set also finds a
// state to go with it. The result tells whether a destroy state was already pending: false on the
// first call, true on a second one without a clear between.
bool IOStats::ESTracker::SetDestroyState(int32_t state) {
  PIMPL& p = State();
  p.destroyState.exchange(state);
  return p.destroyStateSet.exchange(true);
}

// Only the flag is dropped; the stored value stays but is not used until SetDestroyState raises
// the flag again. Returns whether a state was pending.
bool IOStats::ESTracker::ClearDestroyState() { return State().destroyStateSet.exchange(false); }

// ---- Configuration of all four.

#define ZVMAF_ESTRACKER_ALL_(CALL)      \
  PIMPL& p = State();                   \
  p.videoTracker->CALL;                 \
  p.audioTracker->CALL;                 \
  p.dataTracker->CALL;                  \
  p.otherTracker->CALL;

// Each of these setters applies one call to all four trackers, and through the shared state to
// every clone. To configure a single kind, call the tracker returned by GetTracker instead; a
// later call here reaches that tracker too.
void IOStats::ESTracker::DisableLatencyTracking() { ZVMAF_ESTRACKER_ALL_(DisableLatencyTracking()) }
void IOStats::ESTracker::SetLatencyTracking(uint32_t which) {
  ZVMAF_ESTRACKER_ALL_(SetLatencyTracking(which))
}
void IOStats::ESTracker::SetReferenceToLastInput() {
  ZVMAF_ESTRACKER_ALL_(SetReferenceToLastInput())
}
void IOStats::ESTracker::SetExternalReference(const SharedPointer<TimeStamp::Wallet>& source) {
  // All four trackers are given the same wallet, so they share one external reference.
  ZVMAF_ESTRACKER_ALL_(SetExternalReference(source))
}
void IOStats::ESTracker::ClearLatencyOffset() { ZVMAF_ESTRACKER_ALL_(ClearLatencyOffset()) }
void IOStats::ESTracker::SetLatencyOffset(TimeMS offset) {
  ZVMAF_ESTRACKER_ALL_(SetLatencyOffset(offset))
}
#undef ZVMAF_ESTRACKER_ALL_

// ---- Hand-overs.

void IOStats::ESTracker::UpdateIOOperation(Path path, Operation op) {
  // Plain I/O operations have no sample type to choose a tracker by, so this call and the three
  // below go straight to the shared statistics.
  GetIOStats()->UpdateIOOperation(path, op);
}
void IOStats::ESTracker::UpdateInputIOOperation(Operation op) {
  GetIOStats()->UpdateInputIOOperation(op);
}
void IOStats::ESTracker::UpdateInternalIOOperation(Operation op) {
  GetIOStats()->UpdateInternalIOOperation(op);
}
void IOStats::ESTracker::UpdateOutputIOOperation(Operation op) {
  GetIOStats()->UpdateOutputIOOperation(op);
}

#define ZVMAF_ESTRACKER_MEDIA_(NAME, PARAMS, ARGS, TAIL_PARAMS, TAIL_ARGS, SELECT)            \
  void IOStats::ESTracker::NAME(ZVMAF_TRACKER_UNPACK_ PARAMS Operation op                     \
                                    ZVMAF_TRACKER_UNPACK_ TAIL_PARAMS) {                       \
    GetIOStats()->NAME(ZVMAF_TRACKER_UNPACK_ ARGS op ZVMAF_TRACKER_UNPACK_ TAIL_ARGS);         \
  }
ZVMAF_TRACKER_MEDIA_ROWS_(ZVMAF_ESTRACKER_MEDIA_)
ZVMAF_TRACKER_MEDIA_TYPE_ROWS_(ZVMAF_ESTRACKER_MEDIA_, SampleType, sampleType)
ZVMAF_TRACKER_MEDIA_TYPE_ROWS_(ZVMAF_ESTRACKER_MEDIA_, Kind, KindToSampleType(sampleType))
#undef ZVMAF_ESTRACKER_MEDIA_

// ---- The scope object.

IOStats::ESTracker::ProcessingRAII::~ProcessingRAII() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

// Initialisation consists of the integrity check alone; it acquires nothing that the destructor
// would have to release.
void IOStats::ESTracker::ProcessingRAII::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
}

}  // namespace zvmaf
