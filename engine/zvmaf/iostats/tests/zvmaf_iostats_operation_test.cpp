/*
 * Checks the small value types that describe one operation, without making a statistics object.
 * ProcessTime compares a measured time with a budget taken from a number, from two stamps or from
 * media descriptions, and Latency turns a pair of times into milliseconds or -1. The first test
 * fixes code names and the choice of operation codes, the last one the exact text of the
 * descriptors.
 */
#include <gtest/gtest.h>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/iostats/zvmaf_iostats.h"
#include "zvmaf/iostats/zvmaf_iostats_records.h"

namespace zvmaf {
namespace {

using media::Sample;

TEST(IOStatsCodes, NamesAndSelections) {
  EXPECT_STREQ(IOStats::GetPathName(IOStats::PATH_IN), "INPUT");
  EXPECT_STREQ(IOStats::GetPathName(0), "UNSET");
  EXPECT_STREQ(IOStats::GetPathName('ABCD'), "UNKNOWN:FIXME!!!");
  EXPECT_STREQ(IOStats::GetOperationName('PRR2'), "PROCESS_RESET2");
  EXPECT_STREQ(IOStats::GetOperationName(0), "UNSET");
  EXPECT_STREQ(IOStats::GetOperationName('PROX'), "UNKNOWN:FIXME!!!");
  EXPECT_EQ(IOStats::PATH_IN, 0x494F4449u);
  EXPECT_EQ(IOStats::SelectProcessOperation(false), IOStats::IOOP_PROCESS_ERROR);
  // With neither flag set the result is the process error. The second flag alone gives the
  // duplicate code, and when both are set the first flag wins.
  EXPECT_EQ(IOStats::SelectOperationOrDefault(false, false, 'FDRP', 'FDUP', 'PROC', 'PROE'),
            IOStats::IOOP_PROCESS_ERROR);
  EXPECT_EQ(IOStats::SelectOperationOrDefault(false, true, 'FDRP', 'FDUP', 'PROC', 'PROE'),
            IOStats::IOOP_FILTER_DUPLICATE);
  EXPECT_EQ(IOStats::SelectOperationOrDefault(true, true, 'FDRP', 'FDUP', 'PROC', 'PROE'),
            IOStats::IOOP_FILTER_DROP);
}

void ExpectProcessTime(const IOStats::ProcessTime& p, int64_t processTimeMS, bool slow) {
  EXPECT_EQ(p.processTimeMS, processTimeMS);
  EXPECT_EQ(p.incrementSlowCounter, slow);
}

// A step is slow only against a known budget that it overran; equal is not slow.
TEST(IOStatsProcessTime, SlowAgainstAKnownBudgetOnly) {
  struct Case {
    int64_t budgetMS;
    int64_t processTimeMS;
    int64_t recorded;
    bool slow;
  };
  // Equal to a budget of 10 is not slow, 11 is. A budget of 0 counts as known, so 1 ms overruns
  // it, while a negative or invalid budget is unknown and never slow. A process time of -1 is
  // recorded unchanged and is not slow either.
  const Case cases[] = {
      {10, 10, 10, false}, {10, 11, 11, true},   {0, 1, 1, true},
      {-1, 500, 500, false}, {10, -1, -1, false}, {TimeStamp::kInValidValue, 9, 9, false},
  };
  for (const Case& c : cases) {
    IOStats::ProcessTime p;
    p.Set(c.budgetMS, c.processTimeMS);
    SCOPED_TRACE(c.budgetMS);
    ExpectProcessTime(p, c.recorded, c.slow);
  }
  IOStats::ProcessTime p;
  p.Set(1000, 900, 5);  // end before start: no budget
  ExpectProcessTime(p, 5, false);
  // The start is one second, or 1000 ms, and the end is 1010 ms, which leaves a budget of 10 that
  // 11 overruns.
  p.Set(TimeStamp(1, Quotient(1, 1)), TimeStamp(1010, kTimeBaseMilliSeconds), 11);
  ExpectProcessTime(p, 11, true);
  p.Set(TimeStamp(2, Quotient(1, 1000)), 9);  // a 2 ms duration stamp
  ExpectProcessTime(p, 9, true);
}

// An invalid argument leaves the field unset in the description, which is how the tests below
// reach each fallback.
Sample::Desc Video(int64_t dtsMS, int64_t durationMS) {
  Sample::Desc desc(media::proto::SAMPLE_TYPE_VIDEO_CES);
  if (dtsMS != TimeStamp::kInValidValue) {
    *desc.GetMutableTimeStamp() = TimeStamp(dtsMS, kTimeBaseMilliSeconds);
  }
  if (durationMS != TimeStamp::kInValidValue) {
    *desc.GetMutableDuration() = TimeStamp(durationMS, kTimeBaseMilliSeconds);
  }
  return desc;
}

TEST(IOStatsProcessTime, TwoUnitsFallBackFromStampsToDurations) {
  constexpr int64_t kNone = TimeStamp::kInValidValue;
  IOStats::ProcessTime p;
  p.Set(Video(1000, 40), Video(1020, 30), 25);  // stamps: 20
  ExpectProcessTime(p, 25, true);
  // Equal stamps give no usable budget, so the second unit's 30 ms applies and 25 fits within it.
  p.Set(Video(1000, 40), Video(1000, 30), 25);  // equal stamps: the second's duration
  ExpectProcessTime(p, 25, false);
  p.Set(Video(1000, 20), Video(1000, kNone), 25);  // then the first's duration
  ExpectProcessTime(p, 25, true);
  // Neither stamps nor durations give a budget, so nothing can be slow.
  p.Set(Video(1000, kNone), Video(1000, kNone), 25);
  ExpectProcessTime(p, 25, false);
  // The given 10 overrides the unit's own 40, so 25 is slow. In the next call the given 0 does not
  // count, 40 applies, and 25 fits.
  p.Set(Video(kNone, 40), 10, 25);  // a given duration above 0 wins
  ExpectProcessTime(p, 25, true);
  p.Set(Video(kNone, 40), 0, 25);
  ExpectProcessTime(p, 25, false);
  // A plain number can stand for the first stamp: 1000 - 990 = 10, overrun by 11.
  p.Set(int64_t{990}, Video(1000, kNone), 11);
  ExpectProcessTime(p, 11, true);
}

TEST(IOStatsLatency, NegativeOrInvalidLatenciesAreNotMeasured) {
  IOStats::Latency l;
  l.Set(int64_t{-5});
  EXPECT_EQ(l.currentLatencyMS, -1);
  // The first argument is now and the second the earlier time: 1040 - 1000 = 40. Swapped, the
  // difference is -40 and is stored as -1.
  l.Set(int64_t{1040}, int64_t{1000});
  EXPECT_EQ(l.currentLatencyMS, 40);
  l.Set(int64_t{1000}, int64_t{1040});
  EXPECT_EQ(l.currentLatencyMS, -1);
  struct Case {
    TimeStamp stamp;
    int64_t latency;
  };
  // Stamps are converted to milliseconds, so 2 in units of one second gives 2000. A latency of 0
  // is a real measurement, while negative and invalid stamps both become -1.
  const Case cases[] = {
      {TimeStamp(25, Quotient(1, 1000)), 25},
      {TimeStamp(2, Quotient(1, 1)), 2000},
      {TimeStamp(0, Quotient(1, 1)), 0},
      {TimeStamp(-3, Quotient(1, 1000)), -1},
      {TimeStamp(), -1},
  };
  for (const Case& c : cases) {
    l.Set(c.stamp);
    EXPECT_EQ(l.currentLatencyMS, c.latency);
  }
  l.Set(Video(1100, 0), Video(1000, 0));
  EXPECT_EQ(l.currentLatencyMS, 100);
  l.Set(int64_t{1100}, Sample());  // a sample without a description has no time
  EXPECT_EQ(l.currentLatencyMS, -1);
}

TEST(IOStatsDescriptors, TextsListEveryFieldInOrder) {
  IOStats::IOOperationDesc io;
  io.path = IOStats::PATH_IN;
  io.ioOp = IOStats::IOOP_PROCESS;
  // The remaining fields keep their defaults, so the text also fixes those: -1 for unset bytes,
  // and 1 for both counter increments.
  io.addBytes = 188;
  EXPECT_EQ(io.ToString(),
            "IOStats::IOOperationDesc:\n"
            "  path=INPUT\n  ioOp=PROCESS\n  addBytes=188\n  addIncCounter=1\n"
            "  dropBytes=-1\n  dropIncCounter=1\n  updateEndPoints=No\n"
            "IOStats::IOOperationPerformanceDesc:\n"
            "  incrementSlowCounter=No\n  processTimeMS=-1\n  currentLatencyMS=-1\n");
  const IOStats::MediaOperationDesc media;
  // Searching backwards from position 0 can match only at the very start, so this tests a prefix;
  // the lines after it are checked by the separate find below.
  EXPECT_EQ(media.ToString().rfind("IOStats::MediaOperationDesc:\n  addFrame=No\n  dropFrame=No\n"
                                   "  incPAT=0\n  incPMT=0\nIOStats::IOOperationDesc:\n",
                                   0),
            0u);
  EXPECT_NE(media.ToString().find("  path=UNSET\n  ioOp=UNSET\n"), std::string::npos);
}

}  // namespace
}  // namespace zvmaf
