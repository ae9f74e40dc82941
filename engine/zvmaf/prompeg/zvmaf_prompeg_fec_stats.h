// zvmaf::prompeg::FecStats: the holder of a Pro-MPEG FEC reader's latest FEC statistics.
// The reader publishes into it; a statistics end point copies them out (its fec_stats part)
// each time it is exported. FecStatsActual is the reader's holder (also named Reader::FecStatsActual), and
// FillFecStats turns the receive library's figures into the message.
#pragma once

#include <cstdint>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/iostats/zvmaf_iostats_source.h"

namespace pmfecrxlib {
struct FecRxStats;
}  // namespace pmfecrxlib

namespace zvmaf {
namespace prompeg {
namespace proto {
class FecStats;
}  // namespace proto

class FecStats : public iostats::Source {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('FECS');

  FecStats() { ConstructorInit(); }
  ~FecStats() override {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
  }

  // Copies the latest statistics into `out`; false (with `out` cleared) before the first
  // publication.
  virtual bool CopyFecStats(proto::FecStats* out) = 0;

  // The end point's fec_stats.
  int EndPointField() const final;
  bool FillEndPoint(iostats::proto::EndPoint& out) final;

 private:
  void ConstructorInit() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

  uint32_t magic_ = MAGIC;
};

// The latest message, replaced whole by each publication: a copy in progress keeps the one it
// started with, and a published message is never changed.
class FecStatsActual : public FecStats {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('PMPG');

  FecStatsActual();
  ~FecStatsActual() override;

  bool CopyFecStats(proto::FecStats* out) override;
  void Publish(const SharedPointer<proto::FecStats>& message);

 private:
  Mutex statsMutex_;
  SharedPointer<proto::FecStats> latestStats_;
  uint32_t magic_ = MAGIC;
};

// Sets the fields whose figure is above 0 (or not 0 for the two flags); `mode` is "prompeg"
// once columns or rows are known.
void FillFecStats(const pmfecrxlib::FecRxStats& stats, proto::FecStats* out);

}  // namespace prompeg
}  // namespace zvmaf
