// zvmaf::prompeg::FecStats: the holder of a Pro-MPEG FEC reader's latest FEC statistics.
// The reader publishes into it; a statistics end point copies them out each time it is
// exported.
#pragma once

#include <cstdint>

#include "zvmaf/common/zvmaf_debug.h"

namespace zvmaf {
namespace prompeg {
namespace proto {
class FecStats;
}  // namespace proto

class FecStats {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('FECS');

  FecStats() { ConstructorInit(); }
  FecStats(const FecStats&) = delete;
  FecStats& operator=(const FecStats&) = delete;
  virtual ~FecStats() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
  }

  // Copies the latest statistics into `out`; false (with `out` cleared) before the first
  // publication.
  virtual bool CopyFecStats(proto::FecStats* out) = 0;

 private:
  void ConstructorInit() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

  uint32_t magic_ = MAGIC;
};

}  // namespace prompeg
}  // namespace zvmaf
