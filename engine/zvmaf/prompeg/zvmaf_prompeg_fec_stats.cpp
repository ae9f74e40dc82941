// The Pro-MPEG reader's statistics holder and the message it publishes.
#include "zvmaf/prompeg/zvmaf_prompeg_fec_stats.h"

#include "iostats/zvmaf_iostats.pb.h"
#include "iostats/zvmaf_prompeg.pb.h"
#include "zvmaf/prompeg/pmfecrxlib.h"

namespace zvmaf {
namespace prompeg {

int FecStats::EndPointField() const { return iostats::proto::EndPoint::kFecStatsFieldNumber; }

// Asking for the mutable part creates it, so before the first publication `out` carries an empty
// fec_stats and the result is false.
bool FecStats::FillEndPoint(iostats::proto::EndPoint& out) { return CopyFecStats(out.mutable_fec_stats()); }

FecStatsActual::FecStatsActual() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  statsMutex_.ConstructorInit();
}

FecStatsActual::~FecStatsActual() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // This magic_ belongs to FecStatsActual alone. FecStats has its own, which its destructor checks
  // next.
  magic_ = 0;
  latestStats_.reset();
}

bool FecStatsActual::CopyFecStats(proto::FecStats* out) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  SharedPointer<proto::FecStats> latest;
  {
    Mutex::LockGuard guard(statsMutex_);
    // Only the pointer is copied under the lock. The reference keeps the message alive while
    // CopyFrom runs below, even if Publish replaces it meanwhile.
    latest = latestStats_;
  }
  if (out == nullptr) return false;
  if (!latest) {
    out->Clear();
    return false;
  }
  out->CopyFrom(*latest);
  return true;
}

void FecStatsActual::Publish(const SharedPointer<proto::FecStats>& message) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // Declared before the guard on purpose: locals are destroyed in reverse order, so the mutex is
  // unlocked before `previous` drops what may be the last reference.
  SharedPointer<proto::FecStats> previous;
  Mutex::LockGuard guard(statsMutex_);
  // The old message is let go outside the lock, by `previous`.
  previous = latestStats_;
  latestStats_ = message;
}

// Nothing is cleared first, so a field whose figure is 0 or less keeps what `out` already held.
// With numColumns 5 and numRows 0, num_columns becomes 5, mode becomes "prompeg" and num_rows is
// not touched.
void FillFecStats(const pmfecrxlib::FecRxStats& stats, proto::FecStats* out) {
  if (stats.numColumns > 0) {
    out->set_num_columns(static_cast<uint32_t>(stats.numColumns));
    out->set_mode("prompeg");
  }
  if (stats.numRows > 0) {
    out->set_num_rows(static_cast<uint32_t>(stats.numRows));
    out->set_mode("prompeg");
  }
  if (stats.rowFec != 0) out->set_row_fec(true);
  if (stats.blockAligned != 0) out->set_block_aligned(true);
  const auto counter = [](int32_t value, void (proto::FecStats::*set)(uint64_t), proto::FecStats* message) {
    // The test keeps a negative figure from turning into a huge unsigned count.
    if (value > 0) (message->*set)(static_cast<uint64_t>(static_cast<int64_t>(value)));
  };
  counter(stats.mediaPkts, &proto::FecStats::set_media_pkts, out);
  counter(stats.colFecPkts, &proto::FecStats::set_feccol_pkts, out);
  counter(stats.rowFecPkts, &proto::FecStats::set_fecrow_pkts, out);
  counter(stats.droppedPkts, &proto::FecStats::set_dropped_pkts, out);
  counter(stats.recoveredPkts, &proto::FecStats::set_recovered_pkts, out);
  counter(stats.lostPkts, &proto::FecStats::set_unrecovered_pkts, out);
  counter(stats.droppedRowFecPkts, &proto::FecStats::set_dropped_fecrow_pkts, out);
  counter(stats.droppedColFecPkts, &proto::FecStats::set_dropped_feccol_pkts, out);
}

}  // namespace prompeg
}  // namespace zvmaf
