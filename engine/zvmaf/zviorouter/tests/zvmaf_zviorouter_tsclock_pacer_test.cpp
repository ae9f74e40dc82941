// The pass-through pacer of a TS file: when its program clock says each byte is due (between
// PCRs, past the last one, over a clock that jumps back, for a producer that fell behind, for
// a stream without a clock), and what the pacer writes by each moment of a manual clock.
#include "zvmaf/zviorouter/zvmaf_zviorouter_tsclock_pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <future>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "zvmaf_manual_clock.h"
#include "zvmaf_zviorouter_test_support.h"

namespace zvmaf {
namespace zviorouter {
namespace {

constexpr size_t kPacket = TSSchedule::kPacketSize;
constexpr int64_t kMS = 1000000;
constexpr int64_t kT0 = 5000 * kMS;

// `packets` TS packets of PID 0x100; every `pcrEvery`-th carries a PCR, `stepMS` after the
// one before, the first `firstPCRMS` into the clock. `heavy` packets more follow the PCR at
// `heavyAt` (a burst its muxer put in).
std::vector<uint8_t> Stream(int packets, int pcrEvery, int64_t stepMS, int64_t firstPCRMS = 700, int heavyAt = -1,
                            int heavy = 0) {
  std::vector<uint8_t> bytes;
  int64_t pcrMS = firstPCRMS;
  for (int k = 0; k < packets; ++k) {
    std::vector<uint8_t> p(kPacket, 0xff);
    p[0] = 0x47;
    p[1] = 0x01;
    p[2] = 0x00;
    p[3] = 0x10;
    if (k % pcrEvery == 0) {
      const int64_t base = pcrMS * 90;
      p[3] = 0x30;
      p[4] = 7;
      p[5] = 0x10;
      p[6] = static_cast<uint8_t>(base >> 25);
      p[7] = static_cast<uint8_t>(base >> 17);
      p[8] = static_cast<uint8_t>(base >> 9);
      p[9] = static_cast<uint8_t>(base >> 1);
      p[10] = static_cast<uint8_t>(((base & 1) << 7) | 0x7e);
      p[11] = 0;
      pcrMS += stepMS;
    }
    bytes.insert(bytes.end(), p.begin(), p.end());
    if (k == heavyAt) {
      for (int extra = 0; extra < heavy; ++extra) {
        p[3] = 0x10;
        bytes.insert(bytes.end(), p.begin(), p.end());
      }
    }
  }
  return bytes;
}

// `stream` with every tenth packet from the fifth on a PES start of PID 0x101 whose
// presentation stamps step `stepMS` from `firstMS`: a picture each.
std::vector<uint8_t> WithPictures(std::vector<uint8_t> stream, int64_t firstMS, int64_t stepMS) {
  int64_t ptsMS = firstMS;
  for (size_t at = 5 * kPacket; at + kPacket <= stream.size(); at += 10 * kPacket) {
    uint8_t* p = stream.data() + at;
    std::fill(p, p + kPacket, 0xff);
    const int64_t pts = ptsMS * 90;
    const uint8_t header[] = {0x47, 0x41, 0x01, 0x10, 0x00, 0x00, 0x01, 0xe0, 0x00, 0x00, 0x80, 0x80, 0x05,
                              static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0e)), static_cast<uint8_t>(pts >> 22),
                              static_cast<uint8_t>(((pts >> 14) & 0xfe) | 1), static_cast<uint8_t>(pts >> 7),
                              static_cast<uint8_t>(((pts << 1) & 0xfe) | 1)};
    std::copy(header, header + sizeof(header), p);
    ptsMS += stepMS;
  }
  return stream;
}

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(TSSchedule, SpreadsTheBytesBetweenPCRsAndGoesOnAtTheirRate) {
  // 10 packets every 10 ms: 188 kB a second.
  const std::vector<uint8_t> stream = Stream(100, 10, 10);
  struct Case {
    const char* name;
    size_t piece;  // the stream is shown in pieces of this size
  };
  for (const Case c : {Case{"whole", stream.size()}, Case{"cut inside packets", 100}, Case{"one byte", 1}}) {
    SCOPED_TRACE(c.name);
    TSSchedule schedule;
    for (size_t at = 0; at < stream.size(); at += c.piece) {
      schedule.Add(stream.data() + at, std::min(c.piece, stream.size() - at), kT0);
    }
    EXPECT_EQ(schedule.DueNS(0), kT0);
    EXPECT_EQ(schedule.DueNS(5 * kPacket), kT0 + 5 * kMS) << "half way to the next PCR";
    EXPECT_EQ(schedule.DueNS(50 * kPacket), kT0 + 50 * kMS);
    EXPECT_EQ(schedule.DueNS(95 * kPacket), kT0 + 95 * kMS);
    EXPECT_EQ(schedule.DueNS(120 * kPacket), kT0 + 120 * kMS) << "past the last PCR at the rate before it";
    EXPECT_NEAR(schedule.MeanNsPerByte(), 10.0 * kMS / (10 * kPacket), 1e-6);
  }
}

TEST(TSSchedule, AClockThatJumpsOrAProducerThatFellBehindTakesTheStreamOnFromWhereItWas) {
  const std::vector<uint8_t> pass = Stream(50, 10, 10);
  {
    SCOPED_TRACE("a looped file starts over: its clock goes back");
    TSSchedule schedule;
    const std::vector<uint8_t> twice = Join(pass, pass);
    schedule.Add(twice.data(), twice.size(), kT0);
    EXPECT_EQ(schedule.DueNS(50 * kPacket), kT0 + 50 * kMS) << "neither a pause nor a burst at the jump";
    EXPECT_EQ(schedule.DueNS(75 * kPacket), kT0 + 75 * kMS);
  }
  // A looped file whose pictures span 60 ms (five of 12 ms) where its bytes take 50: a muxer
  // ends a file's bytes before its last picture's time is over, and each pass went out short.
  // Stamps that span far more than the bytes took are no pass's length.
  struct PassCase {
    const char* name;
    int64_t pictureStepMS;
    int passes;
    std::vector<std::pair<int, int64_t>> dueMS;  // packet, when it is due
  };
  const PassCase passCases[] = {
      {"the next pass is due when the pictures of the pass before end", 12, 3, {{50, 60}, {60, 70}, {100, 120}}},
      {"stamps far past what the bytes took", 2000, 2, {{50, 50}}},
  };
  for (const PassCase& c : passCases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> pictures = WithPictures(pass, 1400, c.pictureStepMS);
    std::vector<uint8_t> looped;
    for (int i = 0; i < c.passes; ++i) looped = Join(looped, pictures);
    TSSchedule schedule;
    schedule.Add(looped.data(), looped.size(), kT0);
    for (const auto& [packet, dueMS] : c.dueMS) EXPECT_EQ(schedule.DueNS(packet * kPacket), kT0 + dueMS * kMS) << packet;
  }
  {
    SCOPED_TRACE("a jump forward by far more than a clock step");
    TSSchedule schedule;
    const std::vector<uint8_t> spliced = Join(pass, Stream(50, 10, 10, 900000));
    schedule.Add(spliced.data(), spliced.size(), kT0);
    EXPECT_EQ(schedule.DueNS(50 * kPacket), kT0 + 50 * kMS);
    EXPECT_EQ(schedule.DueNS(90 * kPacket), kT0 + 90 * kMS);
  }
  {
    SCOPED_TRACE("the next bytes come 5 s late");
    TSSchedule schedule;
    schedule.Add(pass.data(), pass.size(), kT0);
    const std::vector<uint8_t> next = Stream(50, 10, 10, 1200);
    schedule.Add(next.data(), next.size(), kT0 + 5000 * kMS);
    EXPECT_EQ(schedule.DueNS(50 * kPacket), kT0 + 5000 * kMS) << "from when they came, not all at once";
    EXPECT_EQ(schedule.DueNS(80 * kPacket), kT0 + 5030 * kMS);
  }
  {
    SCOPED_TRACE("bytes out of step with the packets");
    TSSchedule schedule;
    std::vector<uint8_t> stray = pass;
    stray.insert(stray.begin() + 20 * kPacket, 100, 0x00);
    schedule.Add(stray.data(), stray.size(), kT0);
    EXPECT_EQ(schedule.DueNS(30 * kPacket + 100), kT0 + 30 * kMS) << "the clock is found again after them";
  }
  {
    SCOPED_TRACE("no clock at all");
    TSSchedule schedule;
    std::vector<uint8_t> bare(20 * kPacket, 0xff);
    for (size_t at = 0; at < bare.size(); at += kPacket) {
      bare[at] = 0x47;
      bare[at + 3] = 0x10;  // payload only
    }
    schedule.Add(bare.data(), bare.size(), kT0);
    EXPECT_EQ(schedule.DueNS(10 * kPacket), std::numeric_limits<int64_t>::min()) << "due at once";
  }
}

// What the pacer wrote, slice by slice, with the manual clock's reading at each.
class Written {
 public:
  void Add(const uint8_t*, size_t size, int64_t nowNS) {
    std::lock_guard<std::mutex> lock(mutex_);
    slices_.push_back({nowNS, size});
  }
  std::vector<std::pair<int64_t, size_t>> Slices() {
    std::lock_guard<std::mutex> lock(mutex_);
    return slices_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<int64_t, size_t>> slices_;
};

// Bytes of whole packets at their time: by each moment the pacer has written what is due,
// within a slice, and nothing ahead of it; a burst of the muxer's goes out at no more than a
// quarter above the stream's mean rate and is caught up with after.
TEST(TSClockPacer, WritesWholePacketsWhenTheyAreDueAndSpreadsABurst) {
  const auto clock = zvmaf_test::ManualClock::Create(kT0);
  Written written;
  // One second at 188 kB/s; at 0.5 s a PCR step carries 50 packets more (a large picture).
  const std::vector<uint8_t> stream = Stream(1000, 10, 10, 700, 500, 50);
  TSClockPacer pacer([&](const uint8_t* data, size_t size) { written.Add(data, size, clock->NowNS()); }, 1 << 20,
                     nullptr, clock);
  // Spooled before the worker runs: its first sleep is for the first slice.
  ASSERT_TRUE(pacer.Spool(stream.data(), stream.size()));
  ASSERT_EQ(pacer.Start(), STATUS_SUCCESS);
  ASSERT_TRUE(clock->RunFor(1500));
  pacer.Stop();

  const auto slices = written.Slices();
  ASSERT_FALSE(slices.empty());
  TSSchedule schedule;
  schedule.Add(stream.data(), stream.size(), kT0);
  const double limitNsPerByte = schedule.MeanNsPerByte() / TSClockPacer::kMaxRateOverMean;
  uint64_t sent = 0;
  for (const auto& [atNS, size] : slices) {
    EXPECT_EQ(size % kPacket, 0u) << "at " << (atNS - kT0) / kMS << " ms";
    sent += size;
    EXPECT_GE(atNS, schedule.DueNS(sent - 1)) << "a slice went out before its last byte was due";
  }
  EXPECT_EQ(sent, stream.size());
  // Over any 50 ms, no more than the limit lets through and a slice or two of a late wake.
  constexpr int64_t kWindowNS = 50 * kMS;
  size_t busiest = 0;
  for (size_t i = 0; i < slices.size(); ++i) {
    size_t bytes = 0;
    for (size_t j = i; j < slices.size() && slices[j].first < slices[i].first + kWindowNS; ++j) bytes += slices[j].second;
    busiest = std::max(busiest, bytes);
  }
  EXPECT_LE(static_cast<double>(busiest), kWindowNS / limitNsPerByte + 2 * TSClockPacer::kSliceSize)
      << "faster than a quarter above the mean rate";
  EXPECT_GT(static_cast<double>(busiest), kWindowNS / limitNsPerByte - 2 * TSClockPacer::kSliceSize)
      << "the burst went out at the limit";
  // Everything went out by the stream's end and the time the burst cost, no later.
  const int64_t burstNS = static_cast<int64_t>(50.0 * kPacket * limitNsPerByte);
  EXPECT_LE(slices.back().first, schedule.DueNS(stream.size() - 1) + burstNS);
}

// A stream whose rate rises for good (four times after its first second) is followed: no byte
// goes out more than a second after its time, where a limit held to the mean rate so far
// fell further behind for as long as the stream ran.
TEST(TSClockPacer, FollowsAStreamWhoseRateRisesForGood) {
  const auto clock = zvmaf_test::ManualClock::Create(kT0);
  Written written;
  std::vector<uint8_t> stream = Stream(100, 1, 10);
  const std::vector<uint8_t> faster = Stream(800, 4, 10, 1700);
  stream.insert(stream.end(), faster.begin(), faster.end());
  TSClockPacer pacer([&](const uint8_t* data, size_t size) { written.Add(data, size, clock->NowNS()); }, 1 << 20,
                     nullptr, clock);
  ASSERT_TRUE(pacer.Spool(stream.data(), stream.size()));
  ASSERT_EQ(pacer.Start(), STATUS_SUCCESS);
  ASSERT_TRUE(clock->RunFor(4000));
  pacer.Stop();

  TSSchedule schedule;
  schedule.Add(stream.data(), stream.size(), kT0);
  uint64_t sent = 0;
  int64_t latestNS = 0;
  for (const auto& [atNS, size] : written.Slices()) {
    sent += size;
    latestNS = std::max(latestNS, atNS - schedule.DueNS(sent - 1));
  }
  EXPECT_EQ(sent, stream.size());
  std::printf("at most %.1f ms after its time\n", static_cast<double>(latestNS) / kMS);
  EXPECT_LE(latestNS, TSClockPacer::kMaxLateNS + 10 * kMS);
}

// A pacer with nothing to send sleeps without a deadline: the Spool wakes it for whole
// packets, and the Drain for the piece of a packet left behind. The clock never moves, so
// only those wakes can have sent anything; a stream without a clock is due at once.
TEST(TSClockPacer, AnEmptyPacerSleepsUntilBytesAreSpooledOrDrained) {
  const auto clock = zvmaf_test::ManualClock::Create(kT0);
  Written written;
  std::vector<uint8_t> bare(3 * kPacket + 50, 0xff);
  for (size_t at = 0; at + kPacket <= bare.size(); at += kPacket) {
    bare[at] = 0x47;
    bare[at + 3] = 0x10;  // payload only
  }
  TSClockPacer pacer([&](const uint8_t* data, size_t size) { written.Add(data, size, clock->NowNS()); }, 1 << 20,
                     nullptr, clock);
  ASSERT_EQ(pacer.Start(), STATUS_SUCCESS);
  ASSERT_TRUE(clock->AwaitWaitCount(1));
  ASSERT_TRUE(clock->AwaitSleeping());
  EXPECT_EQ(clock->WaitsMS(), (std::vector<int64_t>{-1}));

  ASSERT_TRUE(pacer.Spool(bare.data(), bare.size()));
  ASSERT_TRUE(clock->AwaitWaitCount(2));
  ASSERT_TRUE(clock->AwaitSleeping());
  ASSERT_EQ(written.Slices().size(), 1u);
  EXPECT_EQ(written.Slices()[0].second, 3 * kPacket) << "whole packets only before the drain";
  EXPECT_EQ(pacer.HeldBytes(), 50u);

  std::future<bool> drain = std::async(std::launch::async, [&] { return pacer.Drain(-1); });
  ASSERT_TRUE(zviorouter_test::EndsWithoutTheClock(drain, *clock, 5000)) << "the drain did not wake the worker";
  EXPECT_TRUE(drain.get());
  const auto slices = written.Slices();
  ASSERT_EQ(slices.size(), 2u);
  EXPECT_EQ(slices[1].second, 50u);
  for (const auto& slice : slices) EXPECT_EQ(slice.first, kT0);
  pacer.Stop();
  for (const int64_t waitMS : clock->WaitsMS()) EXPECT_EQ(waitMS, -1) << "a wait with a deadline";
}

// A drain with no bound waits for the pacer's last slice, woken by its writing, or for an
// Interrupt (the session is being stopped): neither by a step of its own. On the manual clock
// the end of the stream is due only when the test moves the clock there.
TEST(TSClockPacer, AnUnboundDrainEndsWithTheLastSliceOrAnInterrupt) {
  for (const bool interrupted : {false, true}) {
    SCOPED_TRACE(interrupted ? "interrupted" : "emptied");
    const auto clock = zvmaf_test::ManualClock::Create(kT0);
    Written written;
    // A second of stream, PCRs 100 ms apart.
    const std::vector<uint8_t> stream = Stream(100, 10, 100);
    TSClockPacer pacer([&](const uint8_t* data, size_t size) { written.Add(data, size, clock->NowNS()); }, 1 << 20,
                       nullptr, clock);
    ASSERT_TRUE(pacer.Spool(stream.data(), stream.size()));
    ASSERT_EQ(pacer.Start(), STATUS_SUCCESS);
    std::future<bool> drain = std::async(std::launch::async, [&] { return pacer.Drain(-1); });
    // The worker waits for its first slice's time, the drain for the pacer.
    ASSERT_TRUE(clock->AwaitWaitCount(2));
    EXPECT_EQ(drain.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout) << "ended with bytes held";
    if (interrupted) {
      pacer.Interrupt();
      ASSERT_TRUE(zviorouter_test::EndsWithoutTheClock(drain, *clock, 5000)) << "the interrupt did not end it";
      EXPECT_FALSE(drain.get());
    } else {
      // The clock goes past the stream's end at once (so far that nothing is held back for the
      // rate); the drain's own wait has no deadline on it.
      clock->AdvanceMS(2500);
      ASSERT_TRUE(zviorouter_test::EndsWithoutTheClock(drain, *clock, 5000)) << "the last slice did not end it";
      EXPECT_TRUE(drain.get());
      uint64_t sent = 0;
      for (const auto& slice : written.Slices()) sent += slice.second;
      EXPECT_EQ(sent, stream.size());
    }
    pacer.Stop();
  }
}

}  // namespace
}  // namespace zviorouter
}  // namespace zvmaf
