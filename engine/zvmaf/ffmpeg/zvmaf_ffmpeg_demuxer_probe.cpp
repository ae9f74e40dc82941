#include "zvmaf/ffmpeg/zvmaf_ffmpeg_demuxer_probe.h"

#include <algorithm>

namespace zvmaf {
namespace FFMPEG {

namespace {

// FFmpeg's custom I/O reads this much at a time: a smaller bound would end the first read.
constexpr int64_t kLeastBound = 4096;

}  // namespace

ProbeBound::ProbeBound(int64_t probeSize) : bound_(std::max(probeSize, kLeastBound)) {}

bool ProbeBound::ReadsOn(const ProbeReadings& readings) const {
  if (readings.probedBytes < bound_) return true;
  if (!readings.transportStream) return readings.streamFound;
  if (readings.mediaStarts > 0) {
    return readings.streamFound || readings.bytesSinceMediaStart < static_cast<uint64_t>(bound_);
  }
  const bool inSync = readings.bytesSinceSync < kSyncLossBytes;
  return inSync && readings.tablesNameStreams && readings.probedBytes < kMediaWaitFactor * bound_;
}

}  // namespace FFMPEG
}  // namespace zvmaf
