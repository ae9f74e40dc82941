// zvmaf::kovisrt::Stats: the statistics source of one SRT input or output. The transport
// hands it out through a SharedPointer and a statistics end point asks it for the current
// connection figures each time it is exported; a source that outlives its transport
// answers with an error status.
#pragma once

#include <cstdint>

#include "zvmaf/common/zvmaf_debug.h"

namespace zvmaf {
namespace kovisrt {
namespace proto {
class ConnectionInfo;
}  // namespace proto

class Stats {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('SRTS');

  Stats() { ConstructorInit(); }
  Stats(const Stats&) = delete;
  Stats& operator=(const Stats&) = delete;
  virtual ~Stats() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
  }

  // Fills `out`; 0 on success, a negative status when there is nothing to report (the
  // message may have been cleared then).
  virtual int32_t GetConnectionInfo(proto::ConnectionInfo* out) = 0;
  // Asks for the connection's figures to start over at their next reading.
  virtual int32_t ClearStats() = 0;

 private:
  void ConstructorInit() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

  uint32_t magic_ = MAGIC;
};

}  // namespace kovisrt
}  // namespace zvmaf
