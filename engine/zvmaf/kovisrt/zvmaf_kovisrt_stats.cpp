// The SRT statistics as the source of a statistics end point's srt_stats.
#include "zvmaf/kovisrt/zvmaf_kovisrt_stats.h"

#include "iostats/zvmaf_iostats.pb.h"

namespace zvmaf {
namespace kovisrt {

int Stats::EndPointField() const { return iostats::proto::EndPoint::kSrtStatsFieldNumber; }

bool Stats::FillEndPoint(iostats::proto::EndPoint& out) {
  return GetConnectionInfo(out.mutable_srt_stats()) == 0;
}

void Stats::ClearFigures() { (void)ClearStats(); }

}  // namespace kovisrt
}  // namespace zvmaf
