// What the player's service files share: the queues' and waits' constants and the little
// helpers of their lines (a service thread's start and stop are ServiceThread's). For those
// files only; they are compiled as one unit (CMakeLists.txt), which reads this header once.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <string>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_log.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/common/zvmaf_thread.h"
#include "zvmaf/common/zvmaf_timer.h"
#include "zvmaf/media/zvmaf_media_proto.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"
#include "zvmaf/player/zvmaf_player_iostats.h"
#include "zvmaf/player/zvmaf_player_messages.h"
#include "zvmaf/player/zvmaf_player_pacing.h"

namespace zvmaf {
namespace player {

namespace {

constexpr IOStats::Operation kProcess = IOStats::IOOP_PROCESS;
constexpr IOStats::Operation kProcessError = IOStats::IOOP_PROCESS_ERROR;
constexpr IOStats::Operation kDrop = IOStats::IOOP_FILTER_DROP;
constexpr int64_t kWorkQueueCapacity = 10000;
// How long a decoded sample may wait for room in its list before it is dropped.
constexpr int64_t kQueueTimeOutMS = 10000;
// The ready list only hands the mixer its next buffers on the device thread. A live stream's
// is topped up while it holds less than kReadyAheadMS, and the backlog the latency manager
// keeps waits in the decoded list: kept full to its 10 samples it would hold a quarter of a
// second of mp2. A stream played on demand has no latency to keep, and its list is filled to
// its samples once the mixer has taken it down to kReadyAheadMS, which wakes the service once
// for every eight or so buffers the mixer takes instead of for each.
constexpr int64_t kReadyCapacity = 10;
constexpr int64_t kReadyAheadMS = 40;

inline long long ThreadID() { return static_cast<long long>(Thread::GetThreadID()); }

// How long the decoder service waits with no compressed picture coming before it drains the
// converter's deinterlacer of the picture it holds: the input has fallen silent (a live sender
// stopped, or the end of a file), and that picture would otherwise never be shown. Five frame
// times at 25 fps, well past the gaps of a healthy stream.
constexpr int64_t kConverterIdleNS = 200 * 1000 * 1000;

// How long a picture is shown, in 90 kHz ticks: its own duration, else one frame at its
// rate; 0 when it has neither.
inline int64_t PictureDurationTicks(const media::Sample& picture, const media::PictureSampleDesc& desc) {
  const TimeStamp* duration = picture.GetSampleDesc()->GetDuration();
  if (duration != nullptr && duration->IsValid() && duration->Get90KHz() > 0) {
    return duration->Get90KHz();
  }
  const int64_t num = desc.GetFrameRate().GetNumerator();
  const int64_t den = desc.GetFrameRate().GetDenominator();
  return num > 0 && den > 0 ? 90000 * den / num : 0;
}

inline std::string SampleText(const media::Sample& sample) {
  return sample.HasObject() ? sample.MediaSampleObjectToString() : std::string("(null)");
}

}  // namespace

}  // namespace player
}  // namespace zvmaf
