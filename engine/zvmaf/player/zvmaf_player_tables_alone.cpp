/*
 * Turns the running counts of packet starts into at most one warning and one withdrawal. Each read
 * goes through Pass, which feeds the counters, asks Look at the steady clock's time and returns
 * the byte count unchanged. Looking ends for good once media begins or too many bytes pass without
 * a table.
 */
#include "zvmaf/player/zvmaf_player_tables_alone.h"

#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_log.h"
#include "zvmaf/iostats/zvmaf_iostats.h"

namespace zvmaf {
namespace player {

TablesAlone::Turn TablesAlone::Look(uint64_t tableStarts, uint64_t mediaStarts, int64_t nowMS) {
  if (done_) return Turn::kNone;
  if (mediaStarts != 0) {
    done_ = true;
    return told_ ? Turn::kWithdraw : Turn::kNone;
  }
  if (tableStarts == 0) return Turn::kNone;
  if (!tablesSeen_) {
    tablesSeen_ = true;
    firstTableMS_ = nowMS;
  }
  // Tables first seen at 5000 give kTell at the first look from 8000 on; no timer runs, so a read
  // must arrive to trigger it.
  if (told_ || nowMS - firstTableMS_ < kWaitMS) return Turn::kNone;
  told_ = true;
  return Turn::kTell;
}

TablesAloneWatch::TablesAloneWatch(const SharedPointer<Logger>& logger, const SharedPointer<IOStats>& input)
    : logger_(logger), input_(input) {}

int64_t TablesAloneWatch::Pass(const uint8_t* buffer, int64_t read) {
  if (read <= 0 || !looking_) return read;
  counts_.Feed(buffer, static_cast<size_t>(read));
  bytes_ += static_cast<uint64_t>(read);
  if (counts_.TableStarts() == 0 && bytes_ > kBytesWithoutTablesMost) looking_ = false;
  const TablesAlone::Turn turn =
      rule_.Look(counts_.TableStarts(), counts_.MediaStarts(), ::zvmaf::Clock::Steady()->NowMS());
  // This stops later calls only: a kWithdraw from this same look is still carried out below.
  if (rule_.Done()) looking_ = false;
  if (turn == TablesAlone::Turn::kNone) return read;
  const IOStats::EndPointHandle endPoint =
      input_.HasObject() ? input_->GetInputEndPoint(0) : IOStats::EndPointHandle();
  if (turn == TablesAlone::Turn::kTell) {
    ZVMAF_LOG_ERROR(logger_, "%s\n", TablesAlone::kWords);
    if (endPoint.HasObject()) endPoint->SetState(iostats::proto::STATE_WAITING, TablesAlone::kWords);
  } else if (endPoint.HasObject()) {
    endPoint->SetState(iostats::proto::STATE_RUNNING, std::string());
  }
  return read;
}

}  // namespace player
}  // namespace zvmaf
