/*
 * Decides when a probe begins and ends from remembered times and flags alone: Heard records the
 * sender's signs of life, and Next must be polled, since nothing here runs by itself.
 */
#include "zvmaf/librist/zvmaf_librist_quiet_caller.h"

namespace zvmaf {
namespace librist {
namespace internals {

void QuietCaller::Heard(int64_t nowMS) {
  heardMS_ = nowMS;
  heardWhileProbing_ = true;
}

QuietCaller::Step QuietCaller::Next(int64_t nowMS, bool probing, bool answered) {
  if (probing) {
    answerStands_ = !heardWhileProbing_ && answered;
    if (heardWhileProbing_ || answered || nowMS - probeBeganMS_ >= kProbeMS) return Step::kEnd;
    return Step::kNone;
  }
  if (nowMS - heardMS_ < kQuietMS) return Step::kNone;
  // Counted from the last begin, not from its end: begun at 2000 and ended at 5000, the next may
  // begin at 12000.
  if (probed_ && nowMS - probeBeganMS_ < kEveryMS) return Step::kNone;
  probed_ = true;
  probeBeganMS_ = nowMS;
  heardWhileProbing_ = false;
  answerStands_ = false;
  return Step::kBegin;
}

}  // namespace internals
}  // namespace librist
}  // namespace zvmaf
