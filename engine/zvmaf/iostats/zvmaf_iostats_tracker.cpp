// The processing tracker: its private state of atomic words, the latency, duration and
// time-stamp rules, and the updates built on them.
#include "zvmaf/iostats/zvmaf_iostats_tracker.h"

#include <atomic>
#include <limits>
#include <new>

#include <boost/thread/locks.hpp>

#include "zvmaf/iostats/zvmaf_iostats_entry_points.h"
#include "zvmaf/iostats/zvmaf_iostats_pimpl.h"

namespace zvmaf {

using iostats::internals::SharedLock;
using iostats::internals::UniqueLock;

namespace {

// The marker for a missing time in the words and helpers below. Many tests further down ask only
// for a value above 0 and count on the marker failing that test, so it has to stay at or below
// zero.
constexpr int64_t kInvalid = TimeStamp::kInValidValue;

bool Valid(int64_t ms) { return TimeStamp::IsValidValue(ms); }

// a - b, held within the valid range: a difference that leaves it is as large as it gets.
int64_t Difference(int64_t a, int64_t b) {
  // Subtracting in 128 bits first avoids signed overflow, which is undefined in C++. For example,
  // the largest int64_t minus -1 would be one too large for the type; here it is worked out
  // exactly and then returned as the largest int64_t.
  const __int128 d = static_cast<__int128>(a) - b;
  if (d > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  // The lower limit is one above the invalid value, so a very negative but real difference cannot
  // be mistaken for a missing one.
  if (d < TimeStamp::kInValidValue + 1) return TimeStamp::kInValidValue + 1;
  return static_cast<int64_t>(d);
}

// Zero and negative settings both become the invalid marker, so setting an offset or window of 0
// has the same effect as clearing it.
int64_t PositiveOrInvalid(int64_t ms) { return ms > 0 ? ms : kInvalid; }

int64_t StampMS(const media::Sample::Desc& desc) { return desc.GetTimeStampMS(); }
int64_t DurationMS(const media::Sample::Desc& desc) { return desc.GetDurationMS(); }
int64_t StampMS(const media::Sample& sample) {
  // A sample hands out its stamp by pointer. A null pointer becomes the invalid marker, so the
  // later steps treat a sample without a stamp like any other invalid time and need no null test
  // of their own.
  const TimeStamp* stamp = sample.GetTimeStamp();
  return stamp != nullptr ? stamp->GetMS() : kInvalid;
}
int64_t DurationMS(const media::Sample& sample) {
  const TimeStamp* duration = sample.GetDuration();
  return duration != nullptr ? duration->GetMS() : kInvalid;
}
int64_t SampleBytes(const media::Sample& sample) {
  // The size is unsigned and the byte counts are signed. Capping it before the cast keeps a huge
  // size from turning into a negative count.
  const uint64_t size = sample.GetSampleBufferSize();
  return size <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
             ? static_cast<int64_t>(size)
             : std::numeric_limits<int64_t>::max();
}

// The span from start to end when both are valid and start is earlier.
int64_t Span(int64_t start, int64_t end) {
  // The comparison is strict: 1000 to 1040 gives 40, while 1000 to 1000 gives the marker and not
  // 0. Callers therefore treat an empty span as no span and go on to their next source for a
  // duration.
  return Valid(start) && Valid(end) && start < end ? Difference(end, start) : kInvalid;
}

}  // namespace

// ---- Creation parameters.

IOStats::Tracker::CreateParams::CreateParams(const SharedPointer<IOStats>& stats, Path inputPathIn,
                                             Path outputPathIn, int32_t constructStateIn,
                                             int32_t destroyStateIn)
    : ioStats(stats),
      inputPath(inputPathIn),
      outputPath(outputPathIn),
      constructState(constructStateIn),
      destroyState(destroyStateIn) {
  ConstructorInit();
}

// Unpacks the two small structs and delegates, so the fields are filled and the integrity check
// runs in one place.
IOStats::Tracker::CreateParams::CreateParams(const SharedPointer<IOStats>& stats,
                                             const PathDesc& paths,
                                             const ConstructDestroyDesc& states)
    : CreateParams(stats, paths.inputPath, paths.outputPath, states.constructState,
                   states.destroyState) {}

IOStats::Tracker::CreateParams::~CreateParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // Clearing the mark lets a later integrity check notice that it is looking at a destroyed
  // object.
  magic_ = 0;
}

void IOStats::Tracker::CreateParams::ConstructorInit() const {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
}

// ---- The private state.

class IOStats::Tracker::PIMPL {
 public:
  // stats_ is a plain pointer to the object held by params_.ioStats and may be null. The
  // initialisation follows the order of the fields: clock_ must come before processStartNS_, which
  // reads it. The process timer thus runs from creation until the first restart.
  explicit PIMPL(const CreateParams& params)
      : params_(params),
        stats_(params.ioStats.Get()),
        clock_(Clock::OrSteady(params.clock)),
        processStartNS_(clock_->NowNS()) {}

  // Trackers made by Clone share one private state, so this runs when the last of them lets go.
  // The destroy state is therefore written once for the whole group and not once per tracker.
  ~PIMPL() {
    // The lock is a local of the body, so it is released before the members, mutex_ among them,
    // are destroyed.
    UniqueLock lock(mutex_);
    if (magic_ != MAGIC) {
      ZVMAF_ERROR_PRINTF_IN("~PIMPL", ZVMAF_INTEGRITY_TEXT);
      ZVMAF_ASSERT_FAILED_IN("~PIMPL", "magic_ == MAGIC");
    }
    magic_ = 0;
    // Nothing is written unless a destroy state was set and not cleared since. params_ is still
    // alive at this point and with it the reference to the object behind stats_; moving this step
    // past the life of params_ would leave the pointer without that hold.
    if (destroyStateSet_.load() && stats_ != nullptr) stats_->SetState(destroyState_.load());
    external_.reset();
  }

  // Nanoseconds since the last restart, cut down to whole milliseconds: 2,999,999 ns gives 2, and
  // anything under one millisecond gives 0.
  int64_t ProcessTimeMS() const { return (clock_->NowNS() - processStartNS_.load()) / 1000000; }

  int64_t ReferenceTime() const {
    switch (referenceMode_.load()) {
      case REFERENCE_LAST_INPUT:
        // This mode uses the highest stamp, not lastInput_. With a window set, a slightly
        // reordered input therefore does not pull the reference back.
        return highestInput_.load();
      case REFERENCE_MANUAL:
        return manualReference_.load();
      case REFERENCE_EXTERNAL: {
        // SetExternalReference can replace the handle at any moment, so the test and the read both
        // happen under the shared lock. A caller must not already hold mutex_ exclusively, or this
        // would block on itself.
        SharedLock lock(mutex_);
        return external_.HasObject() ? external_->GetMS() : kInvalid;
      }
      default:
        return kInvalid;
    }
  }

  // The latency of a sample at `t` against the reference, kept when positive.
  int64_t Latency(int64_t t, bool input) {
    // The flag picks both the switch tested here and the word written at the end, so the two
    // directions share one rule but keep separate results.
    const std::atomic<bool>& on = input ? inputLatencyOn_ : outputLatencyOn_;
    // An invalid stamp ends here even when an offset is set: the offset alone is reported for a
    // sample with a valid stamp, not for one without.
    if (!on.load() || !Valid(t)) return kInvalid;
    const int64_t reference = ReferenceTime();
    const int64_t offset = latencyOffset_.load();
    int64_t latency = kInvalid;
    // With reference 5000, stamp 4900 and offset 50, the lag is 100 and the result 150. With stamp
    // 5100 the sample is ahead of the reference, so the result is the offset, 50, or the marker
    // when no offset is set.
    if (Valid(reference) && t <= reference) {
      latency = Difference(reference, t);
      // Subtracting the negated offset is an addition that keeps the range limits of Difference.
      // The offset is above 0 here, so negating it cannot overflow.
      if (offset > 0) latency = Difference(latency, -offset);
    } else if (offset > 0) {
      latency = offset;
    }
    // A lag of 0 is returned but not stored, so the getters go on showing the last positive
    // latency.
    if (latency > 0) (input ? inputLatency_ : outputLatency_).store(latency);
    return latency;
  }

  // A small step back within the window leaves the highest stamp where it is; a larger one
  // is a restart of the stream's clock.
  void RecordInput(int64_t t) {
    if (!Valid(t)) return;
    // The last stamp follows each valid input, backward steps included, because the gap to the
    // next stamp is measured from it. The highest stamp below serves as the reference and moves by
    // its own rule.
    lastInput_.store(t);
    const int64_t highest = highestInput_.load();
    const int64_t window = window_.load();
    // With a window of 1000 and a highest stamp of 10000, a stamp of 9500 is 500 back and leaves
    // 10000 in place. A stamp of 9000 is exactly 1000 back, not less than the window, so it
    // becomes the new highest. Without a window each valid stamp replaces the highest.
    const bool keep = Valid(highest) && t < highest && window > 0 &&
                      Difference(highest, t) < window;
    if (!keep) highestInput_.store(t);
  }

  // Picks a duration in falling order of trust: the caller's, the unit's own, the gap from the
  // previous stamp, then the last one kept. With nothing given, no own duration, stamp 1040 and
  // previous stamp 1000, the answer is 40. lastBefore must be read before RecordInput stores the
  // current stamp, otherwise the gap would be 0 and the kept duration would be used instead.
  int64_t Resolve(int64_t given, int64_t own, int64_t t, int64_t lastBefore) const {
    if (given > 0) return given;
    if (own > 0) return own;
    if (Valid(t) && Valid(lastBefore) && t > lastBefore) return Difference(t, lastBefore);
    return lastDuration_.load();
  }

  void KeepDuration(int64_t d) {
    // Zero and the marker are ignored, so an update without a usable duration does not wipe out
    // the one that later updates fall back on.
    if (d > 0) lastDuration_.store(d);
  }

  CreateParams params_;
  // Borrowed from params_.ioStats and null when the tracker was made without a statistics object.
  // The updates then skip the reporting but most still maintain the stamps and durations.
  IOStats* stats_;
  SharedPointer<Clock> clock_;
  std::atomic<int64_t> processStartNS_;
  // A separate flag, because SetDestroyState accepts 0 as a state like any other; the value alone
  // could not tell that from nothing set.
  std::atomic<bool> destroyStateSet_{false};
  std::atomic<int32_t> destroyState_{0};
  // The last positive duration seen, used as the time budget when an update brings none.
  std::atomic<int64_t> lastDuration_{kInvalid};
  std::atomic<int64_t> lastInput_{kInvalid};
  std::atomic<int64_t> inputLatency_{kInvalid};
  std::atomic<int64_t> outputLatency_{kInvalid};
  std::atomic<int64_t> latencyOffset_{kInvalid};
  // Selects which of highestInput_, manualReference_ and external_ is read as the reference. The
  // sources are stored separately, so changing the mode does not erase the others.
  std::atomic<uint32_t> referenceMode_{REFERENCE_LAST_INPUT};
  std::atomic<int64_t> window_{kInvalid};
  std::atomic<int64_t> highestInput_{kInvalid};
  std::atomic<int64_t> manualReference_{kInvalid};
  // Guards external_ and keeps a change of the two latency switches together. The atomic words are
  // read without it.
  mutable boost::shared_mutex mutex_;
  WalletHandle external_;
  // The selector exactly as passed in, kept for GetLatencyTracking; the decisions are made from
  // the two switches that follow.
  std::atomic<uint32_t> selector_{0};
  // Both switches start off, so no latency is measured until SetLatencyTracking turns a direction
  // on.
  std::atomic<bool> inputLatencyOn_{false};
  std::atomic<bool> outputLatencyOn_{false};
  uint32_t magic_ = MAGIC;
};

// ---- Creation and destruction.

bool IOStats::Tracker::Create(Handle& out, const CreateParams& params) {
  // Whatever the caller's handle held before is replaced, also when creation yields nothing.
  out = Create(params);
  return out.HasObject();
}
bool IOStats::Tracker::Create(Handle& out, const SharedPointer<IOStats>& stats,
                              int32_t constructState, int32_t destroyState) {
  return Create(out, CreateParams(stats, PATH_IN, PATH_OUT, constructState, destroyState));
}
bool IOStats::Tracker::Create(Handle& out, const SharedPointer<IOStats>& stats, Path inputPath,
                              Path outputPath, int32_t constructState, int32_t destroyState) {
  return Create(out, CreateParams(stats, inputPath, outputPath, constructState, destroyState));
}
bool IOStats::Tracker::Create(Handle& out, const SharedPointer<IOStats>& stats,
                              const CreateParams::PathDesc& paths,
                              const CreateParams::ConstructDestroyDesc& states) {
  return Create(out, CreateParams(stats, paths, states));
}

// Creation takes two steps: the plain constructor leaves a tracker without private state, and
// ConstructorInit attaches it. Between the two, any member that goes through State() would fail
// its check.
IOStats::Tracker::Handle IOStats::Tracker::Create(const CreateParams& params) {
  Handle made(new Tracker());
  made->ConstructorInit(params);
  return made;
}
IOStats::Tracker::Handle IOStats::Tracker::Create(const SharedPointer<IOStats>& stats,
                                                  int32_t constructState, int32_t destroyState) {
  return Create(CreateParams(stats, PATH_IN, PATH_OUT, constructState, destroyState));
}
IOStats::Tracker::Handle IOStats::Tracker::Create(const SharedPointer<IOStats>& stats,
                                                  Path inputPath, Path outputPath,
                                                  int32_t constructState, int32_t destroyState) {
  return Create(CreateParams(stats, inputPath, outputPath, constructState, destroyState));
}
IOStats::Tracker::Handle IOStats::Tracker::Create(const SharedPointer<IOStats>& stats,
                                                  const CreateParams::PathDesc& paths,
                                                  const CreateParams::ConstructDestroyDesc& states) {
  return Create(CreateParams(stats, paths, states));
}

IOStats::Tracker::Handle IOStats::Tracker::Clone(const Tracker* tracker) {
  // Tests up front what ConstructorInit for a source tracker asserts, so cloning nothing, or a
  // tracker without private state, gives an empty handle in place of a failed check.
  if (tracker == nullptr || !tracker->pimpl_.HasObject()) return Handle();
  Handle made(new Tracker());
  // The new tracker shares the private state and does not copy it: process timer, reference,
  // switches and kept durations are common, so a change made through one tracker is seen through
  // the other.
  made->ConstructorInit(tracker);
  return made;
}
IOStats::Tracker::Handle IOStats::Tracker::Clone(const Handle& tracker) {
  return Clone(tracker.Get());
}
bool IOStats::Tracker::Clone(Handle& out, const Tracker* tracker) {
  out = Clone(tracker);
  return out.HasObject();
}
bool IOStats::Tracker::Clone(Handle& out, const Handle& tracker) {
  return Clone(out, tracker.Get());
}

// Attaches a fresh private state, then applies the two optional states. It may run once per
// tracker; a second call fails the check that there is no private state yet.
void IOStats::Tracker::ConstructorInit(const CreateParams& params) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // Checks the integrity mark of the parameters before they are copied into the private state.
  params.ConstructorInit();
  ZVMAF_ASSERT(!pimpl_.HasObject());
  pimpl_.reset(new PIMPL(params));
  {
    UniqueLock lock(pimpl_->mutex_);
    // The failure is reported under the name PIMPL, for the construction step the check stands
    // for, and not for the function that makes it.
    if (pimpl_->magic_ != MAGIC) {
      ZVMAF_ERROR_PRINTF_IN("PIMPL", ZVMAF_INTEGRITY_TEXT);
      ZVMAF_ASSERT_FAILED_IN("PIMPL", "magic_ == MAGIC");
    }
  }
  ZVMAF_ASSERT(pimpl_.HasObject());
  // Here 0 means that no state was asked for, so the object keeps the state it has.
  if (params.constructState != 0 && pimpl_->stats_ != nullptr) {
    pimpl_->stats_->SetState(params.constructState);
  }
  // Goes through the setter so that value and flag are stored in the order the destructor relies
  // on. With 0 the flag stays down and destruction changes no state.
  if (params.destroyState != 0) SetDestroyState(params.destroyState);
}

void IOStats::Tracker::ConstructorInit(const SharedPointer<IOStats>& stats,
                                       int32_t constructState, int32_t destroyState) {
  ConstructorInit(CreateParams(stats, PATH_IN, PATH_OUT, constructState, destroyState));
}

void IOStats::Tracker::ConstructorInit(const SharedPointer<IOStats>& stats, Path inputPath,
                                       Path outputPath, int32_t constructState,
                                       int32_t destroyState) {
  ConstructorInit(CreateParams(stats, inputPath, outputPath, constructState, destroyState));
}

void IOStats::Tracker::ConstructorInit(const Tracker* cTracker) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ZVMAF_ASSERT(!pimpl_.HasObject());
  ZVMAF_ASSERT_TEXT(cTracker != nullptr, "cTracker != NULL");
  ZVMAF_ASSERT(cTracker->pimpl_.HasObject());
  if (cTracker == this) return;
  // Taking the handle makes both trackers owners of one private state, which lives until the last
  // of them is gone.
  pimpl_ = cTracker->pimpl_;
}

void IOStats::Tracker::ConstructorInit(const Handle& cTracker) {
  ZVMAF_ASSERT(cTracker.HasObject());
  ConstructorInit(cTracker.Get());
}

IOStats::Tracker::~Tracker() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  // Gives up this tracker's share. If it was the last one, the private state is destroyed here and
  // writes its destroy state on the way out.
  pimpl_.reset();
}

IOStats::Tracker::PIMPL& IOStats::Tracker::State() const {
  // The single gateway to the private state. A tracker that was never initialised stops at this
  // check and not at a null dereference.
  ZVMAF_ASSERT(pimpl_.HasObject());
  return *pimpl_;
}

// May be null even for a properly made tracker, so callers test the result before using it.
IOStats* IOStats::Tracker::Stats() const { return State().stats_; }

// ---- Identity and state.

const SharedPointer<IOStats>& IOStats::Tracker::GetIOStats() const { return State().params_.ioStats; }

void IOStats::Tracker::SetState(int32_t state) {
  if (IOStats* stats = Stats()) stats->SetState(state);
}
void IOStats::Tracker::SetState(const iostats::IDState::StateDesc& desc) {
  if (IOStats* stats = Stats()) stats->SetState(desc);
}
void IOStats::Tracker::SetState(bool ok, int32_t okState, int32_t errorState) {
  SetState(ok ? okState : errorState);
}
void IOStats::Tracker::SetState(bool ok) {
  SetState(ok, iostats::proto::STATE_RUNNING, iostats::proto::STATE_INIT_ERROR);
}

bool IOStats::Tracker::SetDestroyState(int32_t state) {
  PIMPL& p = State();
  // The value is stored before the flag, so whoever sees the flag raised also finds the value that
  // belongs to it. The return value tells whether a destroy state was already set.
  p.destroyState_.exchange(state);
  return p.destroyStateSet_.exchange(true);
}

// Lowers the flag and leaves the old value, which is not read while the flag is down. Returns
// whether a destroy state was set.
bool IOStats::Tracker::ClearDestroyState() { return State().destroyStateSet_.exchange(false); }

void IOStats::Tracker::SetHidden(bool hidden) {
  if (IOStats* stats = Stats()) stats->SetHidden(hidden);
}
void IOStats::Tracker::ClearHidden() {
  if (IOStats* stats = Stats()) stats->ClearHidden();
}
bool IOStats::Tracker::IsHidden() const {
  const IOStats* stats = Stats();
  // A tracker without a statistics object reports that it is not hidden.
  return stats != nullptr && stats->IsHidden();
}

// ---- Configuration.

void IOStats::Tracker::SetLatencyTracking(uint32_t which) {
  PIMPL& p = State();
  // The lock keeps two configuring threads from mixing their choices, such as input from one and
  // output from the other. Latency reads the switches without this lock, so it may see one of them
  // changed before the other.
  UniqueLock lock(p.mutex_);
  p.selector_.store(which);
  switch (which) {
    case 0:
      p.inputLatencyOn_.store(false);
      p.outputLatencyOn_.store(false);
      break;
    case LATENCY_BOTH:
      p.inputLatencyOn_.store(true);
      p.outputLatencyOn_.store(true);
      break;
    case PATH_IN:
      p.inputLatencyOn_.store(true);
      p.outputLatencyOn_.store(false);
      break;
    case PATH_OUT:
      p.inputLatencyOn_.store(false);
      p.outputLatencyOn_.store(true);
      break;
    // An unknown selector leaves both switches as they were, although selector_ already holds the
    // new value.
    default:
      break;
  }
}

void IOStats::Tracker::DisableLatencyTracking() { SetLatencyTracking(0); }
uint32_t IOStats::Tracker::GetLatencyTracking() const { return State().selector_.load(); }

void IOStats::Tracker::SetLatencyOffset(TimeMS offset) {
  // An offset of 0 or below is stored as the marker, which turns the offset off.
  State().latencyOffset_.exchange(PositiveOrInvalid(offset.ms()));
}
void IOStats::Tracker::ClearLatencyOffset() { State().latencyOffset_.exchange(kInvalid); }
int64_t IOStats::Tracker::GetLatencyOffset() const { return State().latencyOffset_.load(); }

void IOStats::Tracker::SetInputTimeStampWindowMS(int64_t windowMS) {
  State().window_.exchange(PositiveOrInvalid(windowMS));
}
void IOStats::Tracker::ClearInputTimeStampWindow() { State().window_.exchange(kInvalid); }
int64_t IOStats::Tracker::GetInputTimeStampWindowMS() const { return State().window_.load(); }

void IOStats::Tracker::SetReferenceToLastInput() {
  // Changes the mode alone: the highest input stamp has been maintained all along, so the
  // reference is available at once if any valid stamp was recorded.
  State().referenceMode_.exchange(REFERENCE_LAST_INPUT);
}

// An invalid value, or a small step back within the window, keeps the current reference.
void IOStats::Tracker::SetManualReference(TimeMS reference) {
  PIMPL& p = State();
  const int64_t value = reference.ms();
  // The comparison is with the reference in force under the present mode, whichever that is, and
  // not with the previous manual value. It is read before the lines below change value and mode.
  const int64_t current = p.ReferenceTime();
  const int64_t window = p.window_.load();
  // With a window of 500 and a current reference of 10000, a new value of 9800 is 200 back and is
  // refused, while 9400 is 600 back and is taken.
  const bool stepBack = Valid(current) && value < current && window > 0 &&
                        Difference(current, value) < window;
  // A refused value still writes the current reference here, because the mode changes next and an
  // older manual value would otherwise come into force. The value goes in before the mode, so a
  // reader that sees the manual mode finds it ready.
  p.manualReference_.exchange(Valid(value) && !stepBack ? value : current);
  p.referenceMode_.exchange(REFERENCE_MANUAL);
}
void IOStats::Tracker::SetManualReference(const media::Sample::Desc& desc) {
  SetManualReference(StampMS(desc));
}
void IOStats::Tracker::SetManualReference(const media::Sample& sample) {
  // A sample without a stamp arrives as the marker: the mode still becomes manual, with the
  // reference held at its present value.
  SetManualReference(StampMS(sample));
}
void IOStats::Tracker::SetManualReference(int64_t ticks, const TimeBase& timeBase) {
  SetManualReference(TimeStamp(ticks, timeBase));
}
void IOStats::Tracker::SetManualReference(int64_t ticks, int32_t numerator, int32_t denominator) {
  SetManualReference(TimeStamp(ticks, numerator, denominator));
}

void IOStats::Tracker::SetExternalReference(const WalletHandle& source) {
  PIMPL& p = State();
  {
    // Readers use the handle under the shared lock, so replacing it needs the exclusive one. The
    // inner scope releases the lock before the mode is switched, and the source is in place by the
    // time a reader sees the external mode.
    UniqueLock lock(p.mutex_);
    if (&source != &p.external_) p.external_ = source;
  }
  p.referenceMode_.exchange(REFERENCE_EXTERNAL);
}

uint32_t IOStats::Tracker::GetReferenceMode() const { return State().referenceMode_.load(); }
int64_t IOStats::Tracker::GetReferenceTime() const { return State().ReferenceTime(); }
// The last positive latency measured, or the marker when there has been none. It does not fall
// back to the marker when a later sample has no lag.
int64_t IOStats::Tracker::GetInputLatency() const { return State().inputLatency_.load(); }
int64_t IOStats::Tracker::GetOutputLatency() const { return State().outputLatency_.load(); }

void IOStats::Tracker::RestartProcessTimer() {
  PIMPL& p = State();
  // The later process times count from this moment. Clones share the timer, so a restart through
  // one of them moves the start for the others too.
  p.processStartNS_.store(p.clock_->NowNS());
}

namespace {

SharedPointer<BitRateTracker> PathTracker(const IOStats* stats, IOStats::Path path, bool add) {
  // A missing statistics object and a path outside the three known ones both give an empty
  // pointer, which callers have to test for.
  if (stats == nullptr) return SharedPointer<BitRateTracker>();
  switch (path) {
    case IOStats::PATH_IN:
      return add ? stats->GetInputAddBitrateTracker() : stats->GetInputDropBitrateTracker();
    case IOStats::PATH_INT:
      return add ? stats->GetInternalAddBitrateTracker() : stats->GetInternalDropBitrateTracker();
    case IOStats::PATH_OUT:
      return add ? stats->GetOutputAddBitrateTracker() : stats->GetOutputDropBitrateTracker();
    default:
      return SharedPointer<BitRateTracker>();
  }
}

}  // namespace

SharedPointer<BitRateTracker> IOStats::Tracker::GetInputAddBitrateTracker() const {
  // Input means the path this tracker was made with, not necessarily PATH_IN: a tracker whose
  // input path is PATH_INT gets the internal path's bit rate tracker here. The three getters that
  // follow choose their path in the same way.
  return PathTracker(Stats(), State().params_.inputPath, true);
}
SharedPointer<BitRateTracker> IOStats::Tracker::GetInputDropBitrateTracker() const {
  return PathTracker(Stats(), State().params_.inputPath, false);
}
SharedPointer<BitRateTracker> IOStats::Tracker::GetOutputAddBitrateTracker() const {
  return PathTracker(Stats(), State().params_.outputPath, true);
}
SharedPointer<BitRateTracker> IOStats::Tracker::GetOutputDropBitrateTracker() const {
  return PathTracker(Stats(), State().params_.outputPath, false);
}

// ---- Input and output updates.

namespace {

IOStats::IOOperationPerformanceDesc LatencyOnly(int64_t latency) {
  IOStats::IOOperationPerformanceDesc performance;
  // The base class has to be named, because Set is inherited from both ProcessTime and Latency and
  // an unqualified call would be ambiguous. The process time keeps its unset value of -1, so the
  // record carries a latency and no timing.
  performance.Latency::Set(latency);
  return performance;
}

}  // namespace

void IOStats::Tracker::UpdateInputSample(const media::Sample& sample, Operation op, int32_t count) {
  PIMPL& p = State();
  const int64_t t = StampMS(sample);
  // The latency has to be taken before RecordInput. With the last input as reference and no
  // window, a highest stamp of 5000 and a sample at 4960 give 40; recording first would make the
  // reference 4960 and the lag 0.
  const int64_t latency = p.Latency(t, true);
  if (p.stats_ != nullptr) {
    p.stats_->UpdateMediaOperationAndPerformance(sample, LatencyOnly(latency), p.params_.inputPath,
                                                 op, count);
  }
  // Duration and stamp are kept even without a statistics object, so later updates and the getters
  // still have them to work with.
  p.KeepDuration(DurationMS(sample));
  p.RecordInput(t);
}

void IOStats::Tracker::UpdateInputSample(int64_t bytes, const media::Sample::Desc& desc,
                                         Operation op, int32_t count) {
  PIMPL& p = State();
  const int64_t t = StampMS(desc);
  const int64_t latency = p.Latency(t, true);
  if (p.stats_ != nullptr) {
    p.stats_->UpdateMediaOperationAndPerformance(bytes, desc, LatencyOnly(latency),
                                                 p.params_.inputPath, op, count);
  }
  p.KeepDuration(DurationMS(desc));
  p.RecordInput(t);
}

void IOStats::Tracker::UpdateInputSample(int64_t bytes, TimeMS time, SampleType sampleType,
                                         Operation op, int32_t count) {
  PIMPL& p = State();
  const int64_t t = time.ms();
  const int64_t latency = p.Latency(t, true);
  if (p.stats_ != nullptr) {
    p.stats_->UpdateMediaOperationAndPerformance(bytes, sampleType, LatencyOnly(latency),
                                                 p.params_.inputPath, op, count);
  }
  // There is no description to give a duration, so the gap from the previous stamp stands in for
  // it. It must be read before RecordInput overwrites that stamp; a gap of 0 is dropped by
  // KeepDuration.
  const int64_t last = p.lastInput_.load();
  if (Valid(t) && Valid(last) && last <= t) p.KeepDuration(Difference(t, last));
  p.RecordInput(t);
}

void IOStats::Tracker::UpdateOutputSample(const media::Sample& sample, Operation op,
                                          int32_t count) {
  PIMPL& p = State();
  // Output is measured against the same reference as input, but the stamp and duration are not
  // recorded: only inputs move the highest stamp and the kept duration.
  const int64_t latency = p.Latency(StampMS(sample), false);
  if (p.stats_ != nullptr) {
    p.stats_->UpdateMediaOperationAndPerformance(sample, LatencyOnly(latency),
                                                 p.params_.outputPath, op, count);
  }
}

void IOStats::Tracker::UpdateOutputSample(int64_t bytes, const media::Sample::Desc& desc,
                                          Operation op, int32_t count) {
  PIMPL& p = State();
  const int64_t latency = p.Latency(StampMS(desc), false);
  if (p.stats_ != nullptr) {
    p.stats_->UpdateMediaOperationAndPerformance(bytes, desc, LatencyOnly(latency),
                                                 p.params_.outputPath, op, count);
  }
}

void IOStats::Tracker::UpdateOutputSample(int64_t bytes, TimeMS time, SampleType sampleType,
                                          Operation op, int32_t count) {
  PIMPL& p = State();
  const int64_t latency = p.Latency(time.ms(), false);
  if (p.stats_ != nullptr) {
    p.stats_->UpdateMediaOperationAndPerformance(bytes, sampleType, LatencyOnly(latency),
                                                 p.params_.outputPath, op, count);
  }
}

// ---- Processing updates. Each is one of three cores: no stream (the duration only), a
// sample type, or a description; the sample forms hand over to the description core.

void IOStats::Tracker::UpdateProcessedSample(TimeMS duration, Operation op, int64_t bytes,
                                             int32_t count) {
  PIMPL& p = State();
  // A duration of 0 or below means not given, and the last kept one becomes the budget. With a
  // budget of 40, a process time of 55 ms counts as slow and one of 40 ms does not.
  const int64_t d = duration.ms() > 0 ? duration.ms() : p.lastDuration_.load();
  if (p.stats_ != nullptr) {
    IOOperationPerformanceDesc performance;
    // When no duration was ever kept, d is the marker and the process time is passed on without a
    // budget to judge it by.
    performance.ProcessTime::Set(d, p.ProcessTimeMS());
    p.stats_->UpdatePerformance(performance, p.params_.inputPath, op, bytes, count);
  }
  p.KeepDuration(d);
}

void IOStats::Tracker::UpdateProcessedSample(TimeMS duration, TimeMS time, SampleType sampleType,
                                             Operation op, int64_t bytes, int32_t count) {
  PIMPL& p = State();
  const int64_t t = time.ms();
  const int64_t latency = p.Latency(t, true);
  // The previous stamp is read while it still belongs to the previous input; RecordInput comes
  // last for this reason. A sample type has no duration of its own, hence the marker in second
  // place.
  const int64_t d = p.Resolve(duration.ms(), kInvalid, t, p.lastInput_.load());
  if (p.stats_ != nullptr) {
    IOOperationPerformanceDesc performance;
    performance.ProcessTime::Set(d, p.ProcessTimeMS());
    p.stats_->UpdateMediaOperationAndPerformance(bytes, sampleType, performance,
                                                 p.params_.inputPath, op, count);
    // The latency follows in a second update with no bytes, a count of 0 and an unset operation,
    // so the operation, its bytes and its count are handed over once, with the process time.
    if (latency > 0) {
      p.stats_->UpdateMediaOperationAndPerformance(0, sampleType, LatencyOnly(latency),
                                                   p.params_.inputPath, IOOP_UNSET, 0);
    }
  }
  p.KeepDuration(d);
  p.RecordInput(t);
}

void IOStats::Tracker::UpdateProcessedSample(TimeMS duration, SampleType sampleType, Operation op,
                                             int64_t bytes, int32_t count) {
  // Without a time there is no latency, no gap and no stamp to record, so the budget is the given
  // duration or the last kept one.
  UpdateProcessedSample(duration, kInvalid, sampleType, op, bytes, count);
}

void IOStats::Tracker::UpdateProcessedSampleSpan(TimeMS start, TimeMS time, SampleType sampleType,
                                                 Operation op, int64_t bytes, int32_t count) {
  // If start is not earlier than time, the span is the marker, and the core tries the gap from the
  // previous input and then the last kept duration.
  UpdateProcessedSample(Span(start.ms(), time.ms()), time, sampleType, op, bytes, count);
}

void IOStats::Tracker::UpdateProcessedSampleAt(TimeMS time, SampleType sampleType, Operation op,
                                               int64_t bytes, int32_t count) {
  UpdateProcessedSample(kInvalid, kInvalid, sampleType, op, bytes, count);
  State().RecordInput(time.ms());
}

void IOStats::Tracker::UpdateProcessedSample(TimeMS duration, const media::Sample::Desc& desc,
                                             Operation op, int64_t bytes, int32_t count) {
  PIMPL& p = State();
  const int64_t t = StampMS(desc);
  const int64_t latency = p.Latency(t, true);
  // The description's own duration comes before the gap between stamps. For a given 0, an own
  // duration of 20 and a gap of 40, the budget is 20.
  const int64_t d = p.Resolve(duration.ms(), DurationMS(desc), t, p.lastInput_.load());
  if (p.stats_ != nullptr) {
    IOOperationPerformanceDesc performance;
    performance.ProcessTime::Set(desc, d, p.ProcessTimeMS());
    p.stats_->UpdateMediaOperationAndPerformance(bytes, desc, performance, p.params_.inputPath,
                                                 op, count);
    if (latency > 0) {
      p.stats_->UpdateMediaOperationAndPerformance(0, desc, LatencyOnly(latency),
                                                   p.params_.inputPath, IOOP_UNSET, 0);
    }
  }
  p.KeepDuration(d);
  p.RecordInput(t);
}

void IOStats::Tracker::UpdateProcessedSample(const media::Sample::Desc& desc, TimeMS duration,
                                             Operation op, int64_t bytes, int32_t count) {
  UpdateProcessedSample(duration, desc, op, bytes, count);
}

void IOStats::Tracker::UpdateProcessedSample(const media::Sample::Desc& desc, Operation op,
                                             int64_t bytes, int32_t count) {
  UpdateProcessedSample(DurationMS(desc), desc, op, bytes, count);
}

void IOStats::Tracker::UpdateProcessedSampleSpan(TimeMS start, const media::Sample::Desc& desc,
                                                 Operation op, int64_t bytes, int32_t count) {
  // A span that cannot be formed reaches the core as the marker, which then turns to the
  // description's own duration first.
  UpdateProcessedSample(Span(start.ms(), StampMS(desc)), desc, op, bytes, count);
}

void IOStats::Tracker::UpdateProcessedSampleSpan(const media::Sample::Desc& startDesc,
                                                 const media::Sample::Desc& desc, Operation op,
                                                 int64_t bytes, int32_t count) {
  UpdateProcessedSampleSpan(StampMS(startDesc), desc, op, bytes, count);
}

void IOStats::Tracker::UpdateProcessedSampleAt(const media::Sample::Desc& desc, Operation op,
                                               int64_t bytes, int32_t count) {
  const int64_t t = StampMS(desc);
  const int64_t last = State().lastInput_.load();
  // The gap between stamps wins over the description's duration here, the reverse of the order in
  // Resolve. With a previous stamp of 1000, a stamp of 1040 and an own duration of 20, the budget
  // is 40. If neither is positive, the core still falls back on the last kept duration.
  const int64_t d = Valid(t) && Valid(last) && t > last ? Difference(t, last) : DurationMS(desc);
  UpdateProcessedSample(d, desc, op, bytes, count);
}

void IOStats::Tracker::UpdateProcessedSample(TimeMS duration, const media::Sample& sample,
                                             Operation op, int32_t count) {
  const int64_t bytes = SampleBytes(sample);
  if (const media::Sample::Desc* desc = sample.GetSampleDesc(); desc != nullptr) {
    UpdateProcessedSample(duration, *desc, op, bytes, count);
  } else {
    // Without a description the update takes the plain core: bytes and process time are reported,
    // but no latency is measured and no stamp recorded.
    UpdateProcessedSample(duration, op, bytes, count);
  }
}

void IOStats::Tracker::UpdateProcessedSample(const media::Sample& sample, TimeMS duration,
                                             Operation op, int32_t count) {
  UpdateProcessedSample(duration, sample, op, count);
}

void IOStats::Tracker::UpdateProcessedSample(const media::Sample& sample, Operation op,
                                             int32_t count) {
  UpdateProcessedSample(DurationMS(sample), sample, op, count);
}

void IOStats::Tracker::UpdateProcessedSampleSpan(TimeMS start, const media::Sample& sample,
                                                 Operation op, int32_t count) {
  UpdateProcessedSample(Span(start.ms(), StampMS(sample)), sample, op, count);
}

void IOStats::Tracker::UpdateProcessedSampleSpan(const media::Sample& startSample,
                                                 const media::Sample& sample, Operation op,
                                                 int32_t count) {
  UpdateProcessedSampleSpan(StampMS(startSample), sample, op, count);
}

void IOStats::Tracker::UpdateProcessedSampleAt(const media::Sample& sample, Operation op,
                                               int32_t count) {
  const int64_t bytes = SampleBytes(sample);
  if (const media::Sample::Desc* desc = sample.GetSampleDesc(); desc != nullptr) {
    UpdateProcessedSampleAt(*desc, op, bytes, count);
  } else {
    // The marker passed as time leads to the budget of the last kept duration and leaves the
    // recorded stamps untouched.
    UpdateProcessedSampleAt(kInvalid, op, bytes, count);
  }
}

void IOStats::Tracker::UpdateProcessedSample(const media::Sample& input,
                                             const media::Sample& output, Operation op,
                                             int32_t count) {
  // The input goes first, so that in last-input mode the output's latency is measured against a
  // reference that already takes this input's stamp into account, when the input has a description
  // with a valid one.
  UpdateProcessedSample(input, op, count);
  // An empty output handle means that nothing was produced: the input and its process time are
  // counted, the output path is not.
  if (output.HasObject()) UpdateOutputSample(output, op, count);
}

void IOStats::Tracker::UpdateProcessedSampleAt(TimeMS time, Operation op, int64_t bytes,
                                               int32_t count) {
  PIMPL& p = State();
  const int64_t t = time.ms();
  const int64_t latency = p.Latency(t, true);
  const int64_t last = p.lastInput_.load();
  // The plain core knows nothing of stamps, so the latency, the gap and the recording of the stamp
  // are handled around it. Latency and previous stamp are both read above, before RecordInput at
  // the end changes them.
  UpdateProcessedSample(Valid(t) && Valid(last) && t > last ? Difference(t, last) : kInvalid, op,
                        bytes, count);
  if (latency > 0 && p.stats_ != nullptr) {
    p.stats_->UpdatePerformance(LatencyOnly(latency), p.params_.inputPath, IOOP_UNSET, 0, 0);
  }
  p.RecordInput(t);
}

void IOStats::Tracker::UpdateProcessedSampleSpan(TimeMS start, TimeMS end, Operation op,
                                                 int64_t bytes, int32_t count) {
  const int64_t d = Span(start.ms(), end.ms());
  // Start and end form no span, for example when both are 1000, so the end is treated as a single
  // point in time and the budget comes from the previous input. That form also records the stamp,
  // hence the early return.
  if (d <= 0) {
    UpdateProcessedSampleAt(end, op, bytes, count);
    return;
  }
  PIMPL& p = State();
  const int64_t latency = p.Latency(end.ms(), true);
  UpdateProcessedSample(d, op, bytes, count);
  if (latency > 0 && p.stats_ != nullptr) {
    p.stats_->UpdatePerformance(LatencyOnly(latency), p.params_.inputPath, IOOP_UNSET, 0, 0);
  }
  // The plain core called above does not record a stamp, so it is done here, after the latency was
  // measured against the older reference.
  p.RecordInput(end.ms());
}

void IOStats::Tracker::UpdateProcessTime(Operation op, int64_t bytes, int32_t count) {
  PIMPL& p = State();
  // These forms carry neither stamp nor duration, so without a statistics object there is nothing
  // to keep up and the call can end here.
  if (p.stats_ == nullptr) return;
  IOOperationPerformanceDesc performance;
  // No budget is given, so the process time is recorded but not judged slow, however long it is.
  performance.SetWithBudget(kInvalid, p.ProcessTimeMS());
  p.stats_->UpdatePerformance(performance, p.params_.inputPath, op, bytes, count);
}

void IOStats::Tracker::UpdateProcessTime(SampleType sampleType, Operation op, int64_t bytes,
                                         int32_t count) {
  PIMPL& p = State();
  if (p.stats_ == nullptr) return;
  IOOperationPerformanceDesc performance;
  performance.SetWithBudget(kInvalid, p.ProcessTimeMS());
  p.stats_->UpdateMediaOperationAndPerformance(bytes, sampleType, performance,
                                               p.params_.inputPath, op, count);
}

void IOStats::Tracker::UpdateProcessTime(const media::Sample::Desc& desc, Operation op,
                                         int64_t bytes, int32_t count) {
  PIMPL& p = State();
  const int64_t t = StampMS(desc);
  const int64_t latency = p.Latency(t, true);
  if (p.stats_ != nullptr) {
    IOOperationPerformanceDesc performance;
    // The budget is the description's own duration alone: neither the gap between stamps nor the
    // last kept duration is tried, and lastDuration_ is left as it was.
    performance.ProcessTime::Set(desc, p.ProcessTimeMS());
    p.stats_->UpdateMediaOperationAndPerformance(bytes, desc, performance, p.params_.inputPath,
                                                 op, count);
    if (latency > 0) {
      p.stats_->UpdateMediaOperationAndPerformance(0, desc, LatencyOnly(latency),
                                                   p.params_.inputPath, IOOP_UNSET, 0);
    }
  }
  p.RecordInput(t);
}

void IOStats::Tracker::UpdateProcessTime(const media::Sample& sample, Operation op,
                                         int32_t count) {
  PIMPL& p = State();
  const int64_t t = StampMS(sample);
  const int64_t latency = p.Latency(t, true);
  if (p.stats_ != nullptr) {
    IOOperationPerformanceDesc performance;
    performance.ProcessTime::Set(sample, p.ProcessTimeMS());
    p.stats_->UpdateMediaOperationAndPerformance(sample, performance, p.params_.inputPath, op,
                                                 count);
    if (latency > 0) {
      p.stats_->UpdateMediaOperationAndPerformance(sample, LatencyOnly(latency),
                                                   p.params_.inputPath, IOOP_UNSET, 0);
    }
  }
  p.RecordInput(t);
}

// ---- Hand-overs to the statistics object.

#define ZVMAF_TRACKER_PASS_BODY_(NAME, PARAMS, ARGS, TAIL_PARAMS, TAIL_ARGS, SELECT)          \
  void IOStats::Tracker::NAME(ZVMAF_TRACKER_UNPACK_ PARAMS Operation op                      \
                                  ZVMAF_TRACKER_UNPACK_ TAIL_PARAMS) {                       \
    if (IOStats* stats = Stats()) {                                                          \
      stats->NAME(ZVMAF_TRACKER_UNPACK_ ARGS op ZVMAF_TRACKER_UNPACK_ TAIL_ARGS);            \
    }                                                                                        \
  }
// Expands the row list into one method per row, each passing its arguments unchanged to the method
// of the same name on the statistics object. A row therefore needs a matching member there.
// Without a statistics object the call does nothing.
ZVMAF_TRACKER_PASS_ROWS_(ZVMAF_TRACKER_PASS_BODY_)
#undef ZVMAF_TRACKER_PASS_BODY_

// A sample that carries no media (an empty handle or buffer, a kind without a type) counts
// as a plain operation without bytes.
void IOStats::Tracker::UpdateMediaOperation(const media::Sample& sample, Path path, Operation op,
                                            int32_t count) {
  IOStats* stats = Stats();
  if (stats == nullptr) return;
  // The kind is asked only of a handle that holds something; an empty one counts as kind 0 and
  // ends up as a plain operation.
  const uint32_t kind = sample.HasObject() ? sample.GetKind() : 0;
  const bool emptyBuffer =
      kind == media::Sample::KIND_SAMPLE_BUFFER && sample.GetSampleBufferSize() == 0;
  // PAT and PMT samples pass even without a sample type, so that they reach the media update and
  // are not reduced to a plain operation.
  const bool usable = kind != 0 && !emptyBuffer &&
                      (sample.GetSampleType() != 0 || sample.IsPATorPMT());
  if (usable) {
    stats->UpdateMediaOperation(sample, path, op, count);
  } else {
    stats->UpdateIOOperation(0, path, op, count);
  }
}

void IOStats::Tracker::UpdateMediaOperation(int64_t bytes, const media::Sample::Desc& desc,
                                            Path path, Operation op, int32_t count) {
  IOStats* stats = Stats();
  if (stats == nullptr) return;
  // A description without a type cannot be assigned to a stream, so the update becomes a plain
  // operation. The bytes and the count are kept, unlike in the sample form, which passes 0 bytes.
  if (desc.GetSampleType() != 0) {
    stats->UpdateMediaOperation(bytes, desc, path, op, count);
  } else {
    stats->UpdateIOOperation(bytes, path, op, count);
  }
}

void IOStats::Tracker::UpdateMediaOperation(int64_t bytes, SampleType sampleType, Path path,
                                            Operation op, int32_t count) {
  IOStats* stats = Stats();
  if (stats == nullptr) return;
  // The same rule for a bare type: 0 means no stream, and the bytes are counted on the path alone.
  if (sampleType != 0) {
    stats->UpdateMediaOperation(bytes, sampleType, path, op, count);
  } else {
    stats->UpdateIOOperation(bytes, path, op, count);
  }
}

// Inserts a fixed path before the operation and calls the tracker's own UpdateMediaOperation, not
// the statistics object's, so the null test and the fall-back to a plain operation apply to these
// methods too.
#define ZVMAF_TRACKER_FIXED_BODY_(NAME, PARAMS, ARGS, TAIL_PARAMS, TAIL_ARGS, PATH)           \
  void IOStats::Tracker::NAME(ZVMAF_TRACKER_UNPACK_ PARAMS Operation op                      \
                                  ZVMAF_TRACKER_UNPACK_ TAIL_PARAMS) {                       \
    UpdateMediaOperation(ZVMAF_TRACKER_UNPACK_ ARGS PATH, op ZVMAF_TRACKER_UNPACK_ TAIL_ARGS); \
  }
// The paths here are constants: a method of the Input group reports on PATH_IN whatever input path
// the tracker was made with.
ZVMAF_TRACKER_FIXED_MEDIA_ROWS_(ZVMAF_TRACKER_FIXED_BODY_, Input, PATH_IN)
ZVMAF_TRACKER_FIXED_MEDIA_ROWS_(ZVMAF_TRACKER_FIXED_BODY_, Internal, PATH_INT)
ZVMAF_TRACKER_FIXED_MEDIA_ROWS_(ZVMAF_TRACKER_FIXED_BODY_, Output, PATH_OUT)
#define ZVMAF_TRACKER_FIXED_TYPE_BODY_(NAME, PARAMS, ARGS, TAIL_PARAMS, TAIL_ARGS, PATH)      \
  ZVMAF_TRACKER_FIXED_TYPE_BODY2_(NAME, PARAMS, ARGS, TAIL_PARAMS, TAIL_ARGS, PATH)
#define ZVMAF_TRACKER_FIXED_TYPE_BODY2_(NAME, PARAMS, ARGS, TAIL_PARAMS, TAIL_ARGS, PATH)     \
  ZVMAF_TRACKER_FIXED_TYPE_##PATH(NAME, PARAMS, ARGS, TAIL_PARAMS, TAIL_ARGS, PATH)
#define ZVMAF_TRACKER_FIXED_TYPE__(NAME, PARAMS, ARGS, TAIL_PARAMS, TAIL_ARGS, PATH)
#define ZVMAF_TRACKER_FIXED_TYPE_PATH_IN ZVMAF_TRACKER_FIXED_BODY_
#define ZVMAF_TRACKER_FIXED_TYPE_PATH_INT ZVMAF_TRACKER_FIXED_BODY_
#define ZVMAF_TRACKER_FIXED_TYPE_PATH_OUT ZVMAF_TRACKER_FIXED_BODY_
ZVMAF_TRACKER_MEDIA_TYPE_ROWS_(ZVMAF_TRACKER_FIXED_TYPE_BODY_, SampleType, sampleType)
#undef ZVMAF_TRACKER_FIXED_BODY_

// ---- Scope objects.

IOStats::Tracker::ProcessingRAII::ProcessingRAII(const Handle& tracker) : tracker_(tracker) {
  ConstructorInit();
}

void IOStats::Tracker::ProcessingRAII::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // Entering the scope restarts the tracker's one process timer, so opening a second scope on the
  // same tracker, or on a clone of it, also moves the start for the first.
  if (tracker_.HasObject()) tracker_->RestartProcessTimer();
}

// Leaving the scope reports nothing. A process time reaches the statistics only through the update
// calls made while the scope is open, and those do nothing with an empty handle.
IOStats::Tracker::ProcessingRAII::~ProcessingRAII() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  tracker_.reset();
}

void IOStats::Tracker::ProcessingRAII::UpdateProcessTime(Operation op, int64_t bytes,
                                                         int32_t count) {
  if (tracker_.HasObject()) tracker_->UpdateProcessTime(op, bytes, count);
}
void IOStats::Tracker::ProcessingRAII::UpdateProcessTime(const media::Sample& sample, Operation op,
                                                         int32_t count) {
  if (tracker_.HasObject()) tracker_->UpdateProcessTime(sample, op, count);
}
void IOStats::Tracker::ProcessingRAII::UpdateProcessedSample(const media::Sample& sample,
                                                             Operation op, int32_t count) {
  if (tracker_.HasObject()) tracker_->UpdateProcessedSample(sample, op, count);
}
void IOStats::Tracker::ProcessingRAII::UpdateOutputSample(const media::Sample& sample,
                                                          Operation op, int32_t count) {
  if (tracker_.HasObject()) tracker_->UpdateOutputSample(sample, op, count);
}

// Counts one sample on its way in and, by the destructor, on its way out. The handle and the
// sample are held as members so that both are still there when the scope ends, also when it is
// left by an early return or an exception.
IOStats::Tracker::FilterSampleRAII::FilterSampleRAII(const Handle& tracker,
                                                     const media::Sample& sample,
                                                     Operation inputOperation,
                                                     Operation outputOperation)
    : tracker_(tracker), sample_(sample), operation_(outputOperation) {
  ConstructorInit(inputOperation);
}

void IOStats::Tracker::FilterSampleRAII::ConstructorInit(Operation inputOperation) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // An input operation of 0 leaves out the report on entry; the same value for the output
  // operation leaves out the one on exit.
  if (tracker_.HasObject() && inputOperation != 0) {
    tracker_->UpdateInputSample(sample_, inputOperation, 1);
  }
}

IOStats::Tracker::FilterSampleRAII::~FilterSampleRAII() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // The report has to come before the two resets below, since it needs both the sample and the
  // tracker. The output update also measures the latency at this moment, against the reference as
  // it stands on exit.
  if (tracker_.HasObject() && operation_ != 0) tracker_->UpdateOutputSample(sample_, operation_, 1);
  magic_ = 0;
  sample_.reset();
  tracker_.reset();
}

// The same entry and exit pattern, but built on UpdateMediaOperation: it measures no latency,
// records no stamp and keeps no duration, and it reports on PATH_IN and PATH_OUT rather than on
// the tracker's configured paths.
IOStats::Tracker::NTTFilterSampleRAII::NTTFilterSampleRAII(const Handle& tracker,
                                                           const media::Sample& sample,
                                                           Operation inputOperation,
                                                           Operation outputOperation)
    : tracker_(tracker), sample_(sample), operation_(outputOperation) {
  ConstructorInit(inputOperation);
}

void IOStats::Tracker::NTTFilterSampleRAII::ConstructorInit(Operation inputOperation) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  if (tracker_.HasObject() && inputOperation != 0) {
    // A sample without media is still counted here, as a plain operation with 0 bytes, by the rule
    // in UpdateMediaOperation.
    tracker_->UpdateMediaOperation(sample_, PATH_IN, inputOperation, 1);
  }
}

IOStats::Tracker::NTTFilterSampleRAII::~NTTFilterSampleRAII() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  if (tracker_.HasObject() && operation_ != 0) {
    // Uses sample_ and tracker_, so it must stay ahead of the resets.
    tracker_->UpdateMediaOperation(sample_, PATH_OUT, operation_, 1);
  }
  magic_ = 0;
  sample_.reset();
  tracker_.reset();
}

}  // namespace zvmaf
