// zvmaf::kovisrt::Stats: the statistics source of one SRT input or output. The transport
// hands it out through a SharedPointer and a statistics end point asks it for the current
// connection figures (its srt_stats part) each time it is exported, and for a fresh start of
// them when its statistics are cleared; a source that outlives its transport answers with an
// error status.
#pragma once

#include <cstdint>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/iostats/zvmaf_iostats_source.h"

namespace zvmaf {
namespace kovisrt {
namespace proto {
class ConnectionInfo;
}  // namespace proto

class Stats : public iostats::Source {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('SRTS');

  Stats() { ConstructorInit(); }
  ~Stats() override {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
  }

  // Fills `out`; 0 on success, a negative status when there is nothing to report (the
  // message may have been cleared then).
  virtual int32_t GetConnectionInfo(proto::ConnectionInfo* out) = 0;
  // Asks for the connection's figures to start over at their next reading.
  virtual int32_t ClearStats() = 0;

  // The end point's srt_stats, left out when GetConnectionInfo fails; ClearFigures is ClearStats.
  int EndPointField() const final;
  bool FillEndPoint(iostats::proto::EndPoint& out) final;
  void ClearFigures() final;

 private:
  void ConstructorInit() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

  uint32_t magic_ = MAGIC;
};

}  // namespace kovisrt
}  // namespace zvmaf
