/*
 * Checks the timing arithmetic of the receive side: round trips from acknowledgement records,
 * speed and capacity from packet intervals, and delivery times from 32-bit timestamps. The window
 * tests run on a manually advanced clock, so the expected microseconds are exact. The time base
 * tests need no clock, since they pass their time points in. Their order of calls matters, because
 * wrap state and drift build up from one call to the next.
 */
#include "srtcore/windows.h"

#include <gtest/gtest.h>

#include <cmath>

#include "log_capture.h"
#include "manual_time_source.h"
#include "srtcore/tsbpd_time.h"

namespace {

TEST(SrtAckWindow, MatchGivesTheRoundTripAndDropsOlderAcks) {
  srt_test::ScopedManualTime time;
  srt::AckWindow<1024> window;
  int32_t sequence = 0;
  EXPECT_EQ(-1, window.match(1, sequence, time->Now()));
  window.record(1, 100);
  time->AdvanceUS(500);
  window.record(2, 200);
  window.record(3, 300);
  time->AdvanceUS(1500);
  // Recorded before both advances: 500 + 1500 = 2000 µs.
  EXPECT_EQ(2000, window.match(1, sequence, time->Now()));
  EXPECT_EQ(100, sequence);
  EXPECT_EQ(-1, window.match(1, sequence, time->Now()));  // gone once matched
  // The newest of a window that has not wrapped empties it.
  EXPECT_EQ(1500, window.match(3, sequence, time->Now()));
  EXPECT_EQ(300, sequence);
  EXPECT_EQ(-1, window.match(2, sequence, time->Now()));
  EXPECT_EQ(-1, window.match(3, sequence, time->Now()));
}

TEST(SrtAckWindow, HoldsOneRecordLessThanItsSize) {
  srt_test::ScopedManualTime time;
  srt::AckWindow<1024> window;
  for (int32_t ack = 1; ack <= 1024; ++ack) window.record(ack, ack * 10);
  int32_t sequence = 0;
  EXPECT_EQ(-1, window.match(1, sequence, time->Now()));
  // The clock has not moved, so a found record gives 0, which differs from the -1 of a missing
  // one.
  EXPECT_EQ(0, window.match(2, sequence, time->Now()));
  EXPECT_EQ(20, sequence);
  EXPECT_EQ(0, window.match(1024, sequence, time->Now()));
  // Across the wrap of the ring.
  srt::AckWindow<4> small;
  // Six records in a ring of four leave 4, 5 and 6. Matching 5 then drops 4 as older but keeps 6.
  for (int32_t ack = 1; ack <= 6; ++ack) small.record(ack, ack);
  EXPECT_EQ(-1, small.match(3, sequence, time->Now()));
  EXPECT_EQ(0, small.match(5, sequence, time->Now()));
  EXPECT_EQ(0, small.match(6, sequence, time->Now()));
  EXPECT_EQ(-1, small.match(4, sequence, time->Now()));
}

TEST(SrtArrivalWindow, MedianFilteredSpeedAndCapacity) {
  srt_test::ScopedManualTime time;
  srt::ArrivalWindow<16, 64> window;
  window.initialize(1456);
  window.setHeaderSize(12);
  int bytes = 0;
  // Before any arrival the window reports one packet per second of full payload plus header.
  EXPECT_EQ(1, window.receiveSpeed(bytes));
  EXPECT_EQ(1456 + 12, bytes);
  EXPECT_EQ(1000, window.linkCapacity());

  // Sixteen packets 1 ms apart: 1000 packets per second.
  for (int i = 0; i < 16; ++i) {
    time->AdvanceUS(1000);
    window.recordArrival(1000);
  }
  EXPECT_EQ(1000, window.receiveSpeed(bytes));
  // The header counts for each packet: 1000 * (1000 + 12) bytes per second.
  EXPECT_EQ(1012000, bytes);

  // A probe pair 100 µs apart with a half-size second packet counts as 200 µs.
  window.recordProbe1(32, true);
  time->AdvanceUS(100);
  window.recordProbe2(33, 728);
  // Its retransmitted or out-of-order second packet records nothing; an out-of-order copy
  // of the first cancels the pair.
  window.recordProbe1(48, true);
  window.recordProbe1(48, false);
  time->AdvanceUS(5);
  window.recordProbe2(49, 1456);
  // The median of 63 x 1000 and one 200 is 1000; all lie in bounds: (1000 + 63000 + 200) / 65.
  EXPECT_EQ(static_cast<int>(std::ceil(1000000.0 / ((1000.0 + 63 * 1000 + 200) / 65))),
            window.linkCapacity());
}

TEST(SrtArrivalWindow, SpeedNeedsMoreThanHalfTheIntervalsInBounds) {
  int32_t intervals[16];
  int32_t sizes[16];
  for (int i = 0; i < 16; ++i) sizes[i] = 1000;
  // Eight of sixteen is exactly half and not enough; nine also pulls the median down to 1000.
  for (int inBounds : {8, 9}) {
    for (int i = 0; i < 16; ++i) intervals[i] = i < inBounds ? 1000 : 100000;
    int bytes = -1;
    const int speed = srt::arrival_filters::ReceiveSpeed(intervals, sizes, 16, 12, bytes);
    if (inBounds == 8) {
      EXPECT_EQ(0, speed);  // the median is 100000 and only its eight lie within its bounds
      EXPECT_EQ(0, bytes);
    } else {
      EXPECT_EQ(1000, speed);
      EXPECT_EQ(1012000, bytes);
    }
  }
  // Bounds are strict: exactly m / 8 and m * 8 are out.
  for (int i = 0; i < 16; ++i) intervals[i] = i < 9 ? 800 : (i < 12 ? 100 : 6400);
  int bytes = 0;
  EXPECT_EQ(1250, srt::arrival_filters::ReceiveSpeed(intervals, sizes, 16, 0, bytes));
  // Packets within the same microsecond do not overflow the rate.
  for (int32_t& interval : intervals) interval = 0;
  // The median is still 0, so both bounds are 0 and no interval lies strictly between them.
  intervals[0] = 1;
  EXPECT_EQ(0, srt::arrival_filters::ReceiveSpeed(intervals, sizes, 16, 0, bytes));
  int32_t probes[4] = {0, 0, 0, 0};
  EXPECT_GT(srt::arrival_filters::LinkCapacity(probes, 4), 0);
}

TEST(SrtTsbpdTimeBase, DeliveryAcrossTheTimestampWrap) {
  // The wrap messages are logged at debug level, so the capture has to be opened that far.
  srt_test::SrtLogCapture log(srt::LOG_DEBUG);
  const srt::TimePoint base(srt::Clock::FromSeconds(1000).Ticks());
  const srt::Duration delay = srt::Clock::FromMilliseconds(120);
  const srt::Duration wrap = srt::Clock::FromMicroseconds(int64_t{1} << 32);
  srt::TsbpdTimeBase tsbpd;
  tsbpd.enable(base, false, delay);
  EXPECT_EQ(base + srt::Clock::FromMicroseconds(5000) + delay, tsbpd.deliveryTime(5000));

  tsbpd.updateBaseTime(4264967295u);  // not yet within the last 30 s
  EXPECT_FALSE(tsbpd.wrapCheck());
  // 2^32 - 30000000 = 4264967296 is the first timestamp that starts the wrap period.
  tsbpd.updateBaseTime(4264967296u);
  EXPECT_TRUE(tsbpd.wrapCheck());
  EXPECT_TRUE(log.Has("tsbpd wrap period begins with ts=4264967296 TIME BASE: "));
  // Ten seconds is a small timestamp inside the wrap period, so it is read as lying after the wrap
  // and gets 2^32 µs added.
  EXPECT_EQ(base + wrap + srt::Clock::FromSeconds(10) + delay, tsbpd.deliveryTime(10000000));
  // A large timestamp in the same period still belongs before the wrap and gets no carry.
  EXPECT_EQ(base + srt::Clock::FromMicroseconds(4270000000LL) + delay,
            tsbpd.deliveryTime(4270000000u));
  tsbpd.updateBaseTime(29999999);  // still the wrap period
  EXPECT_TRUE(tsbpd.wrapCheck());
  tsbpd.updateBaseTime(30000000);
  EXPECT_FALSE(tsbpd.wrapCheck());
  EXPECT_TRUE(log.Has("tsbpd wrap period ends with ts=30000000 - NEW TIME BASE: "));
  EXPECT_EQ(base + wrap, tsbpd.timeBase());
  // Same result as during the wrap period: the carry is gone, but the base has moved by the same
  // amount.
  EXPECT_EQ(base + wrap + srt::Clock::FromSeconds(10) + delay, tsbpd.deliveryTime(10000000));

  srt::TimePoint snapBase;
  // Starts as true so that the false expected below shows that snapshot() wrote it.
  bool snapWrap = true;
  srt::Duration snapDrift;
  tsbpd.snapshot(snapBase, snapWrap, snapDrift);
  EXPECT_EQ(base + wrap, snapBase);
  EXPECT_FALSE(snapWrap);
}

TEST(SrtTsbpdTimeBase, DriftMovesTheBaseByAtMostFiveMillisecondsPerSpan) {
  const srt::TimePoint base(srt::Clock::FromSeconds(1000).Ticks());
  struct Case {
    int64_t averageUs;
    int64_t drift;
    int64_t baseMoveUs;
  };
  // An average of 7000 is over the 5000 limit, so 5000 goes into the base and 2000 stays as drift.
  // -5000 lies on the limit and stays drift entirely.
  const Case cases[] = {{7000, 2000, 5000}, {-5000, -5000, 0}, {-7000, -2000, -5000}, {300, 300, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.averageUs);
    srt::TsbpdTimeBase tsbpd;
    // Had this sample been counted, the span would complete on the last pass of the loop below and
    // its assertion would fail.
    EXPECT_FALSE(tsbpd.recordDriftSample(0, base, 100));  // off: no sample taken
    tsbpd.enable(base, false, srt::Clock::FromMilliseconds(120));
    for (int i = 1; i < 1000; ++i) {
      const uint32_t ts = static_cast<uint32_t>(i) * 1000;
      // The round trip stays at 100, so there is no delay correction and each sample equals
      // averageUs.
      ASSERT_FALSE(tsbpd.recordDriftSample(
          ts, base + srt::Clock::FromMicroseconds(ts + c.averageUs), 100));
    }
    EXPECT_EQ(0, tsbpd.driftUs());
    EXPECT_EQ(base, tsbpd.timeBase());
    EXPECT_TRUE(tsbpd.recordDriftSample(
        1000000, base + srt::Clock::FromMicroseconds(1000000 + c.averageUs), 100));
    EXPECT_EQ(c.drift, tsbpd.driftUs());
    EXPECT_EQ(base + srt::Clock::FromMicroseconds(c.baseMoveUs), tsbpd.timeBase());
    // The split loses nothing: base move and drift add up to the measured average, 5000 + 2000 =
    // 7000 in the first case.
    EXPECT_EQ(base + srt::Clock::FromMicroseconds(c.baseMoveUs + 120000 + c.drift),
              tsbpd.deliveryTime(0));
  }
  // A longer round trip than the first counts half as one-way delay, not drift.
  srt::TsbpdTimeBase tsbpd;
  tsbpd.enable(base, false, srt::Duration());
  // The later samples arrive 1000 µs late, but (2100 - 100) / 2 = 1000 is subtracted as extra
  // one-way delay, so they come out as 0.
  for (int i = 0; i < 1000; ++i) {
    tsbpd.recordDriftSample(0, base + srt::Clock::FromMicroseconds(i == 0 ? 0 : 1000),
                            i == 0 ? 100 : 2100);
  }
  EXPECT_EQ(0, tsbpd.driftUs());
}

TEST(SrtTsbpdTimeBase, GroupsHandTheirTimingOver) {
  const srt::TimePoint base(srt::Clock::FromSeconds(50).Ticks());
  srt::TsbpdTimeBase tsbpd;
  tsbpd.adoptGroupTime(base, true, 200000, srt::Clock::FromMicroseconds(-300));
  EXPECT_TRUE(tsbpd.isEnabled());
  EXPECT_EQ(srt::Clock::FromMilliseconds(200), tsbpd.delay());
  EXPECT_EQ(-300, tsbpd.driftUs());
  // The adopted wrap flag is on and 1000 is a small timestamp, so the carry applies at once.
  EXPECT_EQ(base + srt::Clock::FromMicroseconds(int64_t{1} << 32), tsbpd.baseFor(1000));
  // Clearing the wrap flag removes the carry; the delay of 200000 µs from the earlier call stays
  // in force.
  tsbpd.adoptGroupDrift(base, false, srt::Clock::FromMicroseconds(40));
  EXPECT_EQ(base, tsbpd.baseFor(1000));
  EXPECT_EQ(base + srt::Clock::FromMicroseconds(1000 + 200000 + 40), tsbpd.deliveryTime(1000));
}

}  // namespace
