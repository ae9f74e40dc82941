// The time-stamp fixer's state and its core rule. Jumps and the moved origin are formed in
// 128-bit arithmetic: a difference of two 64-bit tick values needs 65 bits.
#include "zvmaf/media/zvmaf_media_tsfixer.h"

#include <limits>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"

namespace zvmaf {
namespace media {

namespace {
using Wide = __int128;

// Clamps where a plain cast would wrap: an origin of INT64_MAX moved on by 5 stays at INT64_MAX
// instead of turning into a huge negative value.
int64_t Saturate(Wide value) {
  if (value > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (value < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

// Compares the mark with the constant of the record's own class. The three destructors run it
// before they zero the mark, so an ended record no longer matches.
template <typename Record>
void CheckRecordMagic(const Record& record) {
  ZVMAF_INTEGRITY_CHECK(record.magic_ == Record::MAGIC);
}
}  // namespace

TSFixer::StartParams::~StartParams() {
  CheckRecordMagic(*this);
  magic_ = 0;
}
void TSFixer::StartParams::ConstructorInit() { CheckRecordMagic(*this); }
TSFixer::Request::~Request() {
  CheckRecordMagic(*this);
  magic_ = 0;
}
void TSFixer::Request::ConstructorInit() { CheckRecordMagic(*this); }
TSFixer::Response::~Response() {
  CheckRecordMagic(*this);
  magic_ = 0;
}
void TSFixer::Response::ConstructorInit() { CheckRecordMagic(*this); }

// The state of one time line: Start replaces it whole, Stop drops it. startParams_ is a private
// copy that FixTSActual completes with time bases and a threshold, so the caller's parameters stay
// unchanged.
class TSFixer::PIMPL {
 public:
  static constexpr uint32_t MAGIC = TSFixer::MAGIC;

  explicit PIMPL(const StartParams& params) : startParams_(params) {}
  ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
  }

  StartParams startParams_;
  uint64_t timeLineCount = 0;
  // The origin, in ticks of compTimeBase. While it is invalid, the next valid stamp becomes the
  // origin.
  int64_t timeLineOffset = TimeStamp::kInValidValue;
  // The last accepted stamp as its distance from the origin, not as source time. Invalid switches
  // the jump test off for one stamp, which the retry in FixTSActual relies on.
  int64_t lastTimeStamp = TimeStamp::kInValidValue;
  // Stays at -1 until compTimeBase is known, because the seconds can't be turned into ticks before
  // that. Being wide, it can be negated and compared with a 65-bit difference.
  Wide thresholdTicks = -1;
  // 1 while FixTSActual runs its retry, otherwise 0. It limits the recursion to one level.
  int32_t tryAgainCounter_ = 0;
  uint32_t magic_ = MAGIC;
};

TSFixer::TSFixer() { mutex_.ConstructorInit(); }

// The guard is released at the end of this body, before the members are destroyed, so mutex_ still
// exists when it is unlocked.
TSFixer::~TSFixer() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard lock(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  pimpl_.reset();
  magic_ = 0;
}

void TSFixer::ConstructorInit() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

bool TSFixer::Create(SharedPointer<TSFixer>& out, const StartParams& params) {
  SharedPointer<TSFixer> tnewTSFixer(new TSFixer());
  tnewTSFixer->ConstructorInit();
  ZVMAF_ASSERT(tnewTSFixer.HasObject());
  if (tnewTSFixer->Start(params) != STATUS_SUCCESS) {
    out.reset();
    return false;
  }
  out = tnewTSFixer;
  return true;
}

Status TSFixer::Start(const StartParams& params) {
  Mutex::LockGuard lock(mutex_);
  pimpl_ = std::make_unique<PIMPL>(params);
  return STATUS_SUCCESS;
}

// Keeps an existing state and makes a default one otherwise. The output time base is left unset,
// so the first valid stamp supplies it.
Status TSFixer::StartActual() {
  ZVMAF_ASSERT(mutex_.IHoldLock());
  if (pimpl_ != nullptr) return STATUS_SUCCESS;
  ZVMAF_ASSERT(pimpl_ == NULL);
  StartParams defaults;
  defaults.compTimeBase = TimeBase(kTimeBaseMicroSeconds);
  defaults.outputTimeBase = TimeBase();
  defaults.thresholdSeconds = kDefaultThresholdSeconds;
  pimpl_ = std::make_unique<PIMPL>(defaults);
  ZVMAF_ASSERT(pimpl_ != NULL);
  return STATUS_SUCCESS;
}

// A later FixTS or SetTimeLine starts again with the defaults, not with the parameters once given
// to Start.
Status TSFixer::Stop() {
  Mutex::LockGuard lock(mutex_);
  pimpl_.reset();
  return STATUS_SUCCESS;
}

// Restores a time line, for instance one read with GetTimeLine. `last` is a distance from
// `offset`. If `offset` is invalid, the next valid stamp sets the origin and overwrites `last`
// with 0. timeLineCount is not raised here.
Status TSFixer::SetTimeLine(const TimeStamp& offset, const TimeStamp& last) {
  Mutex::LockGuard lock(mutex_);
  const Status status = StartActual();
  if (status != STATUS_SUCCESS) return status;
  StartParams& params = pimpl_->startParams_;
  // The two values are converted now, so an unset base can't wait for the first stamp and becomes
  // microseconds.
  if (!params.compTimeBase.IsValid()) params.compTimeBase = TimeBase(kTimeBaseMicroSeconds);
  ZVMAF_ASSERT(pimpl_->startParams_.compTimeBase.IsValid());
  pimpl_->timeLineOffset = offset.IsValid() ? offset.GetValueIn(params.compTimeBase) : TimeStamp::kInValidValue;
  pimpl_->lastTimeStamp = last.IsValid() ? last.GetValueIn(params.compTimeBase) : TimeStamp::kInValidValue;
  return STATUS_SUCCESS;
}

Status TSFixer::GetTimeLine(TimeStamp& offset, TimeStamp& last) {
  Mutex::LockGuard lock(mutex_);
  if (pimpl_ == nullptr) return STATUS_CLOSED;
  offset.Set(pimpl_->timeLineOffset, pimpl_->startParams_.compTimeBase);
  last.Set(pimpl_->lastTimeStamp, pimpl_->startParams_.compTimeBase);
  return STATUS_SUCCESS;
}

Status TSFixer::FixTS(TimeStamp& outDts, TimeStamp& outPts, uint64_t& count, const TimeStamp& inDts,
                      const TimeStamp& inPts, int32_t mode) {
  Mutex::LockGuard lock(mutex_);
  const Status status = StartActual();
  if (status != STATUS_SUCCESS) return status;
  // The outputs may be the inputs.
  const TimeStamp dts(inDts);
  const TimeStamp pts(inPts);
  return FixTSActual(outDts, outPts, count, dts, pts, mode);
}

// Brings both stamps to compTimeBase, settles origin and threshold if still open, subtracts the
// origin, tests for a jump and converts the result to outputTimeBase. The caller has made the
// state and holds the mutex; the inputs must not alias the outputs, since the retry reads them
// again.
Status TSFixer::FixTSActual(TimeStamp& outDts, TimeStamp& outPts, uint64_t& count, const TimeStamp& inDts,
                            const TimeStamp& inPts, int32_t mode) {
  PIMPL& state = *pimpl_;
  StartParams& params = state.startParams_;
  Status result = STATUS_SUCCESS;
  outDts = inDts;
  outPts = inPts;
  // The adopted base is stored, so later stamps are converted to it even when they arrive in
  // another one. The decode stamp takes precedence.
  if (!params.compTimeBase.IsValid()) {
    if (outDts.IsValid()) {
      params.compTimeBase = outDts.GetTimeBase();
    } else if (outPts.IsValid()) {
      params.compTimeBase = outPts.GetTimeBase();
    }
  }
  if (!params.outputTimeBase.IsValid()) {
    if (outDts.IsValid()) {
      params.outputTimeBase = outDts.GetTimeBase();
    } else if (outPts.IsValid()) {
      params.outputTimeBase = outPts.GetTimeBase();
    }
  }
  outDts.ChangeTimeBase(params.compTimeBase);
  outPts.ChangeTimeBase(params.compTimeBase);

  bool finished = false;
  // The first valid stamp becomes the origin in any mode. Decode 1000 with presentation 1040 gives
  // origin 1000 and outputs 0 and 40; lastTimeStamp is 0 because the origin's distance from itself
  // is 0, so the jump test below passes.
  if (!TimeStamp::IsValidValue(state.timeLineOffset)) {
    const TimeStamp* origin = outDts.IsValid() ? &outDts : (outPts.IsValid() ? &outPts : nullptr);
    if (origin != nullptr) {
      state.timeLineOffset = origin->GetValue();
      ++state.timeLineCount;
      state.lastTimeStamp = 0;
    }
  }
  if (state.thresholdTicks <= 0 && params.compTimeBase.IsValid()) {
    if (params.thresholdSeconds <= 0) params.thresholdSeconds = kDefaultThresholdSeconds;
    const int64_t ticks = TimeStamp::ConvertValue(params.thresholdSeconds, TimeBase(kTimeBaseSeconds),
                                                  params.compTimeBase);
    if (TimeStamp::IsValidValue(ticks)) state.thresholdTicks = ticks;
  }
  // Without a valid stamp there is nothing to fix, which counts as success. With one, the
  // threshold could not be expressed in ticks, and the outputs leave with no origin subtracted.
  if (!TimeStamp::IsValidValue(state.timeLineOffset) || state.thresholdTicks <= 0) {
    result = outDts.IsValid() || outPts.IsValid() ? STATUS_RANGE_ERROR : STATUS_SUCCESS;
    finished = true;
  }
  if (!finished) {
    if (outDts.IsValid()) outDts.SubtractValue(state.timeLineOffset);
    if (outPts.IsValid()) outPts.SubtractValue(state.timeLineOffset);
    // The decode stamp decides when there is one, since presentation stamps may step back between
    // reordered frames.
    const int64_t cur = outDts.IsValid() ? outDts.GetValue() : outPts.GetValue();
    if (!outDts.IsValid() && !outPts.IsValid()) {
      // Dropping the origin lets the next valid stamp begin a new time line at zero.
      state.timeLineOffset = TimeStamp::kInValidValue;
      ZVMAF_ERROR_PRINTF_IN("FixTS", "UnExpected State.\n");
      result = STATUS_RANGE_ERROR;
    } else {
      bool accepted = true;
      Wide diff = 0;
      if (TimeStamp::IsValidValue(state.lastTimeStamp)) {
        diff = static_cast<Wide>(cur) - static_cast<Wide>(state.lastTimeStamp);
        // The limit is inclusive and works both ways: with 10,000,000 ticks, a step of exactly
        // that size passes, and so does a smaller step back.
        accepted = -state.thresholdTicks <= diff && diff <= state.thresholdTicks;
      }
      if (accepted) {
        // Other modes leave lastTimeStamp alone, so a checked stamp does not affect later
        // comparisons.
        if (mode == MODE_REBASE) state.lastTimeStamp = cur;
      } else if (mode != MODE_REBASE) {
        // The status remains STATUS_SUCCESS here; the invalid outputs are the sign of a refused
        // stamp.
        outDts.InValidate();
        outPts.InValidate();
      } else {
        // Moves the origin by the jump, so that this stamp lands on the previous output. With
        // origin 1,000,000, last 5,000,000 and input 90,000,000, cur is 89,000,000 and diff
        // 84,000,000; the origin becomes 85,000,000, and the retry yields 5,000,000 again.
        state.timeLineOffset = Saturate(static_cast<Wide>(state.timeLineOffset) + diff);
        ++state.timeLineCount;
        state.lastTimeStamp = TimeStamp::kInValidValue;
        if (state.tryAgainCounter_ != 0) {
          ZVMAF_ERROR_PRINTF_IN("FixTS", "UnAble to Roll Over TimeLine.\n");
          result = STATUS_RANGE_ERROR;
        } else {
          state.tryAgainCounter_ = 1;
          // Starts over from the inputs because the outputs already have the old origin
          // subtracted. The nested call also converts to the output base and sets count, so its
          // result is returned directly.
          const Status nested = FixTSActual(outDts, outPts, count, inDts, inPts, MODE_REBASE);
          ZVMAF_ASSERT(state.tryAgainCounter_ == 0);
          return nested;
        }
      }
    }
  }
  outDts.ChangeTimeBase(params.outputTimeBase);
  outPts.ChangeTimeBase(params.outputTimeBase);
  count = state.timeLineCount;
  // Reached with a nonzero counter in the retry alone; clearing it allows the next jump its own
  // retry.
  if (state.tryAgainCounter_ != 0) {
    ZVMAF_ASSERT(state.tryAgainCounter_ == 1);
    state.tryAgainCounter_ = 0;
  }
  return result;
}

Status TSFixer::FixTS(TimeStamp& outDts, TimeStamp& outPts, const TimeStamp& inDts, const TimeStamp& inPts,
                      int32_t mode) {
  uint64_t count = 0;
  return FixTS(outDts, outPts, count, inDts, inPts, mode);
}

Status TSFixer::FixTS(Response& response, const Request& request) {
  return FixTS(response.dts, response.pts, response.timeLineCount, request.dts, request.pts, request.mode);
}

Status TSFixer::FixTS(TimeStamp& out, const TimeStamp& in, int32_t mode) {
  uint64_t count = 0;
  return FixTS(out, count, in, mode);
}

// A lone stamp travels in the decode position, so it can set the origin and is the one tested for
// jumps, even if it is a presentation stamp.
Status TSFixer::FixTS(TimeStamp& out, uint64_t& count, const TimeStamp& in, int32_t mode) {
  TimeStamp unusedPts;
  return FixTS(out, unusedPts, count, in, TimeStamp(), mode);
}

// Writes through the sample's own stamp pointers. Without a presentation stamp the sample is left
// as it is, even if it has a decode stamp.
Status TSFixer::FixTS(const MutableSample& sample, int32_t mode) {
  TimeStamp* dts = sample.GetDecodeTimeStamp();
  TimeStamp* pts = sample.GetPresentationTimeStamp();
  if (dts != nullptr && pts != nullptr) return FixTS(*dts, *pts, TimeStamp(*dts), TimeStamp(*pts), mode);
  if (pts != nullptr) return FixTS(*pts, TimeStamp(*pts), mode);
  return STATUS_SUCCESS;
}

// `out` is assigned after the fix whatever its status, so on a range error it still holds the new
// sample.
Status TSFixer::FixTS(Sample& out, const Sample& in, int32_t mode) {
  MutableSample made;
  if (!made.NewFrom(in)) {
    out.reset();
    return STATUS_INSUFFICIENT_MEMORY;
  }
  const Status status = FixTS(made, mode);
  out = made;
  return status;
}

}  // namespace media
}  // namespace zvmaf
