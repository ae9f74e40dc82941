// The path blocks of a statistics object and the records of their elementary streams.
#include "zvmaf/common/zvmaf_global_common.h"
#include "zvmaf/common/zvmaf_wrap_counter.h"
#include "zvmaf/iostats/zvmaf_iostats_pimpl.h"

namespace zvmaf {

using iostats::internals::CountDown;
using iostats::internals::CountUp;

// ---- Elementary streams.

IOStats::PIMPL::ESStats::ESStats(const std::string& key, const media::Sample::Desc& desc)
    : startTimeS(iostats::internals::NowSeconds()), esKey(key), esSampleDesc(desc) {
  // Both bit-rate trackers are initialised before CountUp runs, so eSStatsCounter_ rises only once
  // the record is ready for use.
  esAddBitRateTracker.ConstructorInit(ZVMAF_IOSTATS_LOCATION().c_str());
  esDropBitRateTracker.ConstructorInit(ZVMAF_IOSTATS_LOCATION().c_str());
  AssertStaticConstructorsFinishedOrDie();
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  CountUp(iostats::internals::eSStatsCounter_, "ESStats",
          "++::zvmaf::iostats::internals::eSStatsCounter_ > 0");
}

IOStats::PIMPL::ESStats::~ESStats() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // Clearing the mark means a later MAGIC check on this object no longer matches.
  magic_ = 0;
  CountDown(iostats::internals::eSStatsCounter_, "~ESStats",
            "--::zvmaf::iostats::internals::eSStatsCounter_ >= 0");
}

// The switch only picks a counter, and the single increment at the end applies to whichever was
// picked: IOOP_PROCESS_PROBE selects procProbeCount and raises it by one. IOOP_UNSET returns early
// because such updates, for example pure PAT or PMT increments, carry no operation. A code without
// its own case is logged under the caller's name and still counted, in unsupportedOpCount.
void IOStats::PIMPL::ESStats::CountOperation(Operation ioOp, const char* function) {
  uint64_t* counter = nullptr;
  switch (ioOp) {
    case IOOP_UNSET:
      return;
    case IOOP_PROCESS:
      counter = &procCount;
      break;
    case IOOP_PROCESS_ERROR:
      counter = &procErrorCount;
      break;
    case IOOP_PROCESS_OVERRUN:
      counter = &procOverrunCount;
      break;
    case IOOP_PROCESS_PROBE:
      counter = &procProbeCount;
      break;
    case IOOP_PROCESS_RESET:
      counter = &procResetCount;
      break;
    case IOOP_PROCESS_RESET2:
      counter = &procReset2Count;
      break;
    case IOOP_FILTER_DROP:
      counter = &filterDropCount;
      break;
    case IOOP_FILTER_DUPLICATE:
      counter = &filterDuplicateCount;
      break;
    case IOOP_FILTER_GENERATE:
      counter = &filterGenerateCount;
      break;
    case IOOP_FILTER_PASSTHRU:
      counter = &filterPassThruCount;
      break;
    default:
      ZVMAF_ERROR_PRINTF_IN(function, "FIXME: UnSupported Media Operation '%s'.\n", GetOperationName(ioOp));
      counter = &unsupportedOpCount;
      break;
  }
  IncrementWrap(*counter, 0);
}

namespace {

void CountSaturating(uint64_t& counter) { IncrementWrap(counter, UINT64_MAX); }

// Zero is a valid measurement, so an operation that took 0 ms enters the average, while -5 is left
// out even if it counts as a valid timestamp value.
bool Measured(int64_t ms) { return TimeStamp::IsValidValue(ms) && ms >= 0; }

}  // namespace

// Each average moves together with its own count, so a record with a process time but no latency
// changes only the process pair. The slow counter follows its flag alone and needs no time.
void IOStats::PIMPL::ESStats::AddPerformance(const IOOperationPerformanceDesc& performance) {
  if (performance.incrementSlowCounter) IncrementWrap(slowCount, 0);
  if (Measured(performance.processTimeMS)) {
    CountSaturating(processTimeCount);
    processTimeAverage.AddSample(performance.processTimeMS);
  }
  if (Measured(performance.currentLatencyMS)) {
    CountSaturating(latencyCount);
    latencyAverage.AddSample(performance.currentLatencyMS);
  }
}

// ---- Path blocks.

IOStats::PIMPL::SStats::SStats(Path pathCode)
    : path(pathCode), startTimeS(iostats::internals::NowSeconds()) {
  ConstuctorInit();
}

void IOStats::PIMPL::SStats::ConstuctorInit() {
  AssertStaticConstructorsFinishedOrDie();
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  if (!BitRateTracker::Create(addBitRateTracker_, ZVMAF_IOSTATS_LOCATION())) {
    ZVMAF_ASSERT_FAILED("::zvmaf::BitRateTracker::Create( addBitRateTracker_, ZVMAF_DEBUG_STRING0())");
  }
  if (!BitRateTracker::Create(dropBitRateTracker_, ZVMAF_IOSTATS_LOCATION())) {
    ZVMAF_ASSERT_FAILED("::zvmaf::BitRateTracker::Create( dropBitRateTracker_, ZVMAF_DEBUG_STRING0())");
  }
  // This record has an empty key and a default description and is held outside esStatsMap. It
  // counts in eSStatsCounter_ as well, so every path block adds at least one to that total.
  esStatsRepurposed_.reset(new ESStats(std::string(), media::Sample::Desc()));
  ZVMAF_ASSERT(esStatsRepurposed_.HasObject());
  CountUp(iostats::internals::sStatsCounter_, "ConstuctorInit",
          "++::zvmaf::iostats::internals::sStatsCounter_ > 0");
}

IOStats::PIMPL::SStats::~SStats() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  endPointList.clear();
  CountDown(iostats::internals::sStatsCounter_, "~SStats",
            "--::zvmaf::iostats::internals::sStatsCounter_ >= 0");
}

// End points stay in the list and lose only their figures, and the two bit-rate trackers are reset
// in place. The block's path and its own startTimeS are left as they were.
void IOStats::PIMPL::SStats::ClearStats() {
  for (const EndPointHandle& endPoint : endPointList) {
    if (!endPoint.HasObject()) continue;
    endPoint->ClearSourceFigures();
    endPoint->ClearBytes();
  }
  addBitRateTracker_->Reset();
  dropBitRateTracker_->Reset();
  // The new record is built before the old one is let go, so esStatsRepurposed_ is refilled
  // without an empty step between. The replacement also takes a fresh start time.
  esStatsRepurposed_.reset(new ESStats(std::string(), media::Sample::Desc()));
  ZVMAF_ASSERT(esStatsRepurposed_.HasObject());
  state = 0;
  stateMsg.reset();
  patCount = 0;
  pmtCount = 0;
  updateOverrunCounter = 0;
  esStatsMap.clear();
}

}  // namespace zvmaf
