// The pacer after the FEC receive library: ffmpeg's stream through both on a clock moved by
// hand, and the order it keeps where it cannot keep the delay.
#include "zvmaf/prompeg/zvmaf_prompeg_pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "zvmaf/prompeg/pmfecrxlib.h"
#include "zvmaf_prompeg_fec_stream.h"
#include "zvmaf_prompeg_udp.h"

namespace {

using zvmaf::prompeg::Pacer;
using zvmaf_prompeg_test::Datagram;
using zvmaf_prompeg_test::FecStream;
using zvmaf_prompeg_test::SnOf;

uint16_t SnAt(const uint8_t* data) { return static_cast<uint16_t>((data[2] << 8) | data[3]); }

struct HandOut {
  uint16_t sn;
  int64_t atMS;
};

int64_t LargestGapMS(const std::vector<HandOut>& out, size_t from) {
  int64_t largest = 0;
  for (size_t i = from + 1; i < out.size(); ++i) largest = std::max(largest, out[i].atMS - out[i - 1].atMS);
  return largest;
}

// How long, all together, the hand-outs from `from` on stood still beyond `stepMS` between
// two packets: the time a player fed by them would have waited beyond the stream's pace.
int64_t StallMS(const std::vector<HandOut>& out, size_t from, int64_t stepMS) {
  int64_t stall = 0;
  for (size_t i = from + 1; i < out.size(); ++i) stall += std::max<int64_t>(0, out[i].atMS - out[i - 1].atMS - stepMS);
  return stall;
}

// Datagrams through the library and the pacer, the clock moving `stepMS` at each media
// datagram.
struct Replay {
  // Each run the library held: where it starts in its hand-out, its last packet, and when.
  struct Run {
    size_t first;
    HandOut last;
  };
  std::map<uint16_t, int64_t> arrived;
  std::vector<HandOut> library, paced;
  std::vector<Run> runs;
  // The pacer's delay once each run was handed to it.
  std::vector<int64_t> delays;
  bool aligned = false;
  size_t firstAligned = 0;
  int64_t finalDelayMS = 0;
};

Replay ReplayThrough(const std::vector<Datagram>& datagrams, int64_t stepMS) {
  Replay r;
  pmfecrxlib::FecLibInit();
  pmfecrxlib::FecHandle* handle = nullptr;
  const pmfecrxlib::FecConfig config{12, 1500, 1};
  EXPECT_EQ(1, pmfecrxlib::CreateFecHandle(&config, &handle));
  int64_t nowMS = 0;
  Pacer pacer([&](const uint8_t* data, size_t) { r.paced.push_back({SnAt(data), nowMS}); });
  for (const Datagram& d : datagrams) {
    if (d.port == zvmaf_prompeg_test::kPortMedia) {
      nowMS += stepMS;
      r.arrived[SnOf(d.bytes)] = nowMS;
      pacer.Arrived(SnOf(d.bytes), nowMS);
    }
    pmfecrxlib::FecDataExchange x{};
    x.size = pmfecrxlib::kDataExchangeSize;
    x.count = 1;
    x.vectors[0] = {d.bytes.data(), static_cast<int64_t>(d.bytes.size())};
    x.portKind = d.port;
    const int32_t forward = pmfecrxlib::ProcessData(handle, &x);
    if (x.aligned && !r.aligned) {
      r.aligned = true;
      r.firstAligned = r.library.size();
    }
    if (forward == 1) {
      const size_t before = r.library.size();
      for (int32_t i = 0; i < x.count; ++i) {
        if (x.vectors[i].data == nullptr || x.vectors[i].length <= 0) continue;
        r.library.push_back({SnAt(x.vectors[i].data), nowMS});
      }
      pacer.Handed(x, d.bytes.data(), handle->matrixSize, nowMS);
      if (r.library.size() > before && x.vectors[0].data != d.bytes.data()) {
        r.runs.push_back({before, r.library.back()});
        r.delays.push_back(pacer.DelayMS());
      }
    }
    pacer.HandOutDue(nowMS);
  }
  pmfecrxlib::DestroyFecHandle(&handle);
  pmfecrxlib::FecLibShutdown();
  while (pacer.Waiting() > 0) {
    nowMS += stepMS;
    pacer.HandOutDue(nowMS);
  }
  r.finalDelayMS = pacer.DelayMS();
  return r;
}

// ffmpeg's sender, recorded once, replayed with the clock moving 20 ms at each media datagram:
// the library alone lets the media go a matrix at a time, standing still for most of the
// stream; after the pacer they leave at the pace they came, but where the delay grew, and
// none later than the library held the longest of its matrices, from the arrival of its first
// packet (which it may have let pass before it began to hold).
TEST(PromPegPacer, HandsOutFfmpegsStreamAsEvenlyAsItCame) {
  const std::string clip = ::testing::TempDir() + "prompeg_pacer_clip.ts";
  ASSERT_TRUE(zvmaf_prompeg_test::MakeClip(clip, 1.2));
  const std::vector<Datagram> recorded = zvmaf_prompeg_test::RecordFfmpegFecSender(clip, 5, 5);
  std::remove(clip.c_str());
  constexpr int64_t kStepMS = 20;
  constexpr int kMatrix = 25;
  const Replay r = ReplayThrough(recorded, kStepMS);
  ASSERT_TRUE(r.aligned);
  ASSERT_GE(r.library.size(), r.firstAligned + 10 * 25) << "ffmpeg sent too little to replay";

  ASSERT_EQ(r.library.size(), r.paced.size());
  int64_t longestHoldMS = 0;
  size_t longestHeld = 0;
  for (size_t i = 0; i < r.library.size(); ++i) {
    ASSERT_EQ(r.library[i].sn, r.paced[i].sn) << "at " << i;
    if (i > 0) {
      ASSERT_EQ(static_cast<uint16_t>(r.paced[i - 1].sn + 1), r.paced[i].sn) << "at " << i;
    }
    const int64_t holdMS = r.library[i].atMS - r.arrived.at(r.library[i].sn);
    if (holdMS > longestHoldMS) {
      longestHoldMS = holdMS;
      longestHeld = i;
    }
  }
  for (const Replay::Run& run : r.runs) {
    const auto first = r.arrived.find(static_cast<uint16_t>(run.last.sn - (kMatrix - 1)));
    if (first != r.arrived.end() && run.last.atMS - first->second > longestHoldMS) {
      longestHoldMS = run.last.atMS - first->second;
      longestHeld = run.first;
    }
  }
  EXPECT_EQ(longestHoldMS, r.finalDelayMS);
  for (const HandOut& out : r.paced) ASSERT_LE(out.atMS - r.arrived.at(out.sn), longestHoldMS) << "SN " << out.sn;
  // Once the library holds packets back: it stands still for more than half of the stream,
  // the pacer no longer than the delay it ends with (each growth of the delay is a pause).
  EXPECT_GE(StallMS(r.library, r.firstAligned, kStepMS), (r.library.back().atMS - r.library[r.firstAligned].atMS) / 2);
  EXPECT_LE(StallMS(r.paced, r.firstAligned, kStepMS), longestHoldMS);
  // From the matrix the library held longest on, the delay stays: the stream's own pace.
  EXPECT_LE(LargestGapMS(r.paced, longestHeld), kStepMS);
}

// A sender that spreads each matrix's column FEC over the next matrix, as ffmpeg's does, joined
// anywhere in a matrix, the clock moving 20 ms at each media datagram. The library holds from
// the first column FEC packet on; the first matrix it holds goes once its own column FEC has
// come, as every later one, and its hold counts from its first packet, which went past
// unheld. So the delay the pacer has once that matrix is out is the one it keeps, and the
// hand-out never stands still after it. That matrix went out on the FEC of the one before,
// and counted from its first packet held, the delay grew by up to four fifths later: so long
// the hand-out stood still, the stream playing.
TEST(PromPegPacer, KeepsTheDelayOfTheFirstMatrixHeldWhereverTheStreamIsJoined) {
  constexpr int64_t kStepMS = 20;
  zvmaf_prompeg_test::FecStream::Options ffmpegs;
  ffmpegs.columnFecInNextMatrix = true;
  const zvmaf_prompeg_test::FecStream stream(5, 5, true, 1000, 8, ffmpegs);
  for (int joined = 0; joined < 25; joined += 3) {
    SCOPED_TRACE("joined at packet " + std::to_string(joined) + " of a matrix");
    // From the second matrix's packet `joined` on, with the FEC packets sent after it.
    std::vector<Datagram> order;
    bool from = false;
    for (const Datagram& d : stream.Order()) {
      from = from || (d.port == zvmaf_prompeg_test::kPortMedia && SnOf(d.bytes) == 1000 + 25 + joined);
      if (from) order.push_back(d);
    }
    const Replay r = ReplayThrough(order, kStepMS);
    ASSERT_GE(r.runs.size(), 3u);
    EXPECT_EQ(r.delays.front(), r.finalDelayMS);
    EXPECT_EQ(StallMS(r.paced, r.runs.front().first, kStepMS), 0);
    // Every media packet, in order: none lost, none twice.
    ASSERT_EQ(r.paced.size(), stream.Media().size() - 25 - joined);
    for (size_t i = 1; i < r.paced.size(); ++i) ASSERT_EQ(static_cast<uint16_t>(r.paced[i - 1].sn + 1), r.paced[i].sn);
  }
}

// Where the delay cannot be kept the order is: a packet the library rebuilt goes with the one
// before it, a full pacer lets its oldest packet go, a packet too large to wait takes the
// waiting ones out first.
TEST(PromPegPacer, KeepsTheOrderWhereItCannotKeepTheDelay) {
  const FecStream stream(5, 5, false, 100, 60);
  const auto& media = stream.Media();
  int64_t nowMS = 0;
  std::vector<HandOut> out;
  Pacer pacer([&](const uint8_t* data, size_t) { out.push_back({SnAt(data), nowMS}); });
  // 100 to 104 arrive 10 ms apart, 102 is lost and rebuilt; all are released at 100 ms.
  for (int i : {0, 1, 3, 4}) pacer.Arrived(SnOf(media[i]), 10 * i);
  nowMS = 100;
  for (int i = 0; i < 5; ++i) pacer.Released(media[i].data(), media[i].size(), nowMS);
  EXPECT_EQ(100, pacer.DelayMS());
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ(10, pacer.MSUntilNextDue(nowMS));
  nowMS = 120;
  pacer.HandOutDue(nowMS);
  // 101 and the rebuilt 102, which arrived with it.
  ASSERT_EQ(3u, out.size());
  EXPECT_EQ(102, out[2].sn);

  // A packet larger than the library makes waits for no one and overtakes no one.
  std::vector<uint8_t> large = FecStream::MakeMedia(105, 1400);
  pacer.Arrived(105, nowMS);
  pacer.Released(large.data(), large.size(), nowMS);
  ASSERT_EQ(6u, out.size());
  EXPECT_EQ(-1, pacer.MSUntilNextDue(nowMS));

  // More packets than it holds, released at once long after they came: the first ones leave
  // early, in order.
  const size_t many = Pacer::kCapacity + 10;
  for (size_t i = 0; i < many; ++i) pacer.Arrived(static_cast<uint16_t>(106 + i), 1000 + static_cast<int64_t>(i));
  nowMS = 1000 + 100;
  for (size_t i = 0; i < many; ++i) {
    std::vector<uint8_t> packet = FecStream::MakeMedia(static_cast<uint16_t>(106 + i), 1316);
    pacer.Released(packet.data(), packet.size(), nowMS);
  }
  EXPECT_EQ(Pacer::kCapacity, pacer.Waiting());
  nowMS = 1000 + static_cast<int64_t>(many) + 100;
  pacer.HandOutDue(nowMS);
  ASSERT_EQ(6u + many, out.size());
  for (size_t i = 1; i < out.size(); ++i) ASSERT_EQ(static_cast<uint16_t>(out[i - 1].sn + 1), out[i].sn) << "at " << i;
}

// One long hold sets the delay for a while; ten to twenty seconds later the delay follows the
// holds seen since, and the packets still leave in order.
TEST(PromPegPacer, ForgetsALongHoldAfterTwoWindows) {
  int64_t nowMS = 0;
  std::vector<HandOut> out;
  Pacer pacer([&](const uint8_t* data, size_t) { out.push_back({SnAt(data), nowMS}); });
  uint16_t sn = 1;
  const auto packetAfter = [&](int64_t arrivedMS, int64_t heldMS) {
    pacer.Arrived(sn, arrivedMS);
    nowMS = arrivedMS + heldMS;
    pacer.HandOutDue(nowMS);
    const std::vector<uint8_t> packet = FecStream::MakeMedia(sn++, 1316);
    pacer.Released(packet.data(), packet.size(), nowMS);
    pacer.HandOutDue(nowMS);
  };
  packetAfter(0, 800);
  for (int64_t t = 100; t < 2 * Pacer::kHoldWindowMS + 1000; t += 100) packetAfter(t, 50);
  EXPECT_EQ(50, pacer.DelayMS());
  nowMS += 1000;
  pacer.HandOutDue(nowMS);
  ASSERT_EQ(static_cast<size_t>(sn - 1), out.size());
  for (size_t i = 1; i < out.size(); ++i) ASSERT_EQ(static_cast<uint16_t>(out[i - 1].sn + 1), out[i].sn) << "at " << i;
}

}  // namespace
