// The tiny index's seek points, fed as the recording muxer feeds them: a sample description
// and the file offset of its packet, in the order the packets were written.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/zvmf/zvmaf_zvmf_file_index_tiny.h"
#include "zvmaf_manual_clock.h"
#include "zvmaf_zvmf_index_fixture.h"

namespace {

using zvmaf::zvmf::SeekIndex;
using zvmaf::zvmf::TinyIndex;

struct Written {
  char kind;  // 'K' video key frame, 'V' other video, 'A' audio
  int64_t ms;
  int64_t offset;
};

// type, position, file offset, time stamp in ms
using TinyPoint = std::tuple<int32_t, int64_t, int64_t, int64_t>;

std::vector<TinyPoint> TinyPoints(const SeekIndex& index) {
  std::vector<TinyPoint> points;
  for (int64_t i = 0; i < static_cast<int64_t>(index.GetNumPoints(SeekIndex::TYPE_ANY)); ++i) {
    const auto p = index.GetPoint(i);
    points.emplace_back(p.type, p.position, p.fileOffset, p.timeStamp.GetMilliSeconds());
  }
  return points;
}

void FeedTiny(TinyIndex& index, const std::vector<Written>& packets) {
  for (const Written& w : packets) {
    const auto desc = w.kind == 'A' ? zvmf_index_test::AudioAt(257, w.ms)
                                    : zvmf_index_test::VideoAt(256, w.ms, w.kind == 'K');
    EXPECT_TRUE(index.AddSample(desc, w.offset));
  }
}

// Video at 25 frames a second from `fromMS` up to `toMS`, a key frame every second, each
// packet 1000 bytes after the last.
void AppendVideo(std::vector<Written>& packets, int64_t fromMS, int64_t toMS, int64_t& offset) {
  for (int64_t ms = fromMS; ms <= toMS; ms += 40) {
    packets.push_back({ms % 1000 == 0 ? 'K' : 'V', ms, offset});
    offset += 1000;
  }
}

std::vector<TinyPoint> RunTiny(const std::vector<Written>& packets) {
  TinyIndex index;
  TinyIndex::Params params;
  EXPECT_EQ(index.Initialize(params), zvmaf::STATUS_SUCCESS);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  FeedTiny(index, packets);
  index.Finish();
  testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(index.Close(), zvmaf::STATUS_SUCCESS);
  return TinyPoints(index.GetSeekIndex());
}

TEST(RecordingTinyIndex, EveryKeyFrameOfASteadyStreamIsASeekPointAtItsOwnPacket) {
  std::vector<Written> packets;
  int64_t offset = 1024;
  AppendVideo(packets, 0, 3960, offset);
  EXPECT_EQ(RunTiny(packets), (std::vector<TinyPoint>{{0, 0, 1024, 0},
                                                       {0, 1000, 1024 + 25 * 1000, 1000},
                                                       {0, 2000, 1024 + 50 * 1000, 2000},
                                                       {0, 3000, 1024 + 75 * 1000, 3000}}));
}

TEST(RecordingTinyIndex, AKeyFramePointMovesBackToAnEarlierPacketShowingItsMoment) {
  struct Case {
    const char* name;
    int64_t audioLeadMS;  // the audio written just before each video packet is this much later
    bool moved;
  };
  const Case cases[] = {{"audio 10 ms ahead", 10, true}, {"audio 10 ms behind", -10, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Written> packets;
    int64_t offset = 1024;
    for (int64_t ms = 0; ms <= 2960; ms += 40) {
      if (ms + c.audioLeadMS >= 0) packets.push_back({'A', ms + c.audioLeadMS, offset});
      offset += 500;
      packets.push_back({ms % 1000 == 0 ? 'K' : 'V', ms, offset});
      offset += 1000;
    }
    std::vector<int64_t> expected;
    for (int64_t key = 0; key < 3; ++key) {
      const int64_t videoOffset = 1024 + key * 25 * 1500 + 500;
      expected.push_back(c.moved ? videoOffset - 500 : videoOffset);
    }
    std::vector<int64_t> offsets;
    for (const TinyPoint& p : RunTiny(packets)) {
      EXPECT_EQ(std::get<0>(p), 0);
      offsets.push_back(std::get<2>(p));
    }
    EXPECT_EQ(offsets, expected);
  }
}

TEST(RecordingTinyIndex, AJumpOfHalfASecondOrMoreBecomesADiscontinuityPoint) {
  struct Case {
    const char* name;
    int64_t jumpMS;
    std::vector<TinyPoint> points;
  };
  // Video to 2000 ms (packets at 1024 + 1000 per frame), then a jump, then steady again.
  const int64_t jumpOffset = 1024 + 51 * 1000;
  const Case cases[] = {
      {"499 ms", 499, {{0, 0, 1024, 0}, {0, 1000, 26024, 1000}, {0, 2000, 51024, 2000}}},
      {"500 ms", 500,
       {{0, 0, 1024, 0}, {0, 1000, 26024, 1000}, {0, 2000, 51024, 2000},
        {1, 2000, jumpOffset, 2500}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Written> packets;
    int64_t offset = 1024;
    AppendVideo(packets, 0, 2000, offset);
    for (int64_t ms = 2000 + c.jumpMS; ms < 2000 + c.jumpMS + 400; ms += 40) {
      packets.push_back({'V', ms, offset});
      offset += 1000;
    }
    EXPECT_EQ(RunTiny(packets), c.points);
  }
}

TEST(RecordingTinyIndex, TheDiscontinuityPointTakesTheEarliestTimeAndSmallestOffsetOfTheGap) {
  std::vector<Written> packets;
  int64_t offset = 1024;
  for (int64_t ms = 0; ms <= 2000; ms += 40) {
    packets.push_back({ms % 1000 == 0 ? 'K' : 'V', ms, offset});
    packets.push_back({'A', ms + 20, offset + 500});
    offset += 1000;
  }
  // Both streams jump a second ahead; the audio packet of the later time was written first.
  packets.push_back({'A', 3030, offset});
  packets.push_back({'V', 3000, offset + 100});
  for (int64_t ms = 3040; ms <= 3400; ms += 40) {
    packets.push_back({'V', ms, offset + 1000 + ms});
    packets.push_back({'A', ms + 30, offset + 1500 + ms});
  }
  const std::vector<TinyPoint> points = RunTiny(packets);
  ASSERT_EQ(points.size(), 4u);
  EXPECT_EQ(std::get<0>(points[3]), 1);
  EXPECT_EQ(std::get<2>(points[3]), offset);
  EXPECT_EQ(std::get<3>(points[3]), 3000);
}

TEST(RecordingTinyIndex, ADiscontinuityPointEndsTheKeyFramesFixUp) {
  std::vector<Written> packets;
  int64_t offset = 5000;
  packets.push_back({'K', 0, offset});
  offset += 1000;
  for (int64_t ms = 40; ms <= 2000; ms += 40) {
    packets.push_back({'V', ms, offset});
    offset += 1000;
  }
  packets.push_back({'V', 3000, 200000});
  packets.push_back({'V', 3040, 201000});
  // Written far earlier and showing a later moment: without the discontinuity point it
  // would pull the key frame's point to offset 100.
  packets.push_back({'A', 3050, 100});
  EXPECT_EQ(RunTiny(packets), (std::vector<TinyPoint>{{0, 0, 5000, 0}, {1, 2000, 200000, 3000}}));
}

TEST(RecordingTinyIndex, MovingTheDiscontinuityPointKeepsTheKeyFrameAfterItInView) {
  std::vector<Written> packets;
  int64_t offset = 1024;
  AppendVideo(packets, 0, 2000, offset);
  packets.push_back({'V', 3000, 100000});
  packets.push_back({'V', 3040, 101000});
  packets.push_back({'K', 3080, 102000});
  for (int64_t ms = 3120; ms <= 5200; ms += 40) packets.push_back({'V', ms, 100000 + ms});
  // Audio delivered late: the first packet, a little before the jump's time, moves the
  // discontinuity point back in time (it is taken out and put in again); the second, at or
  // after the key frame at 3080 ms, then still moves that key frame's point to its offset.
  packets.push_back({'A', 2990, 1});
  packets.push_back({'A', 3100, 2});
  EXPECT_EQ(RunTiny(packets),
            (std::vector<TinyPoint>{{0, 0, 1024, 0},
                                    {0, 1000, 26024, 1000},
                                    {0, 2000, 51024, 2000},
                                    {1, 2000, 100000, 2990},
                                    {0, 2080, 2, 3080}}));
}

TEST(RecordingTinyIndex, RewritesItsSeekIndexOnItsClockAndReportsTheDuration) {
  zvmf_index_test::ScratchDir dir;
  auto clock = zvmaf_test::ManualClock::Create();
  TinyIndex index(clock);
  TinyIndex::Params params;
  params.seekIndexPath = dir.File("tiny.zvsi");
  params.writeIntervalMS = 1000;
  ASSERT_EQ(index.Initialize(params), zvmaf::STATUS_SUCCESS);
  std::vector<Written> packets;
  int64_t offset = 1024;
  AppendVideo(packets, 0, 4000, offset);
  testing::internal::CaptureStdout();
  FeedTiny(index, std::vector<Written>(packets.begin(), packets.begin() + 60));
  EXPECT_FALSE(zvmf_index_test::FileExists(params.seekIndexPath));
  clock->AdvanceMS(1001);
  FeedTiny(index, std::vector<Written>(packets.begin() + 60, packets.end()));
  // The rewrite came with the first point after the interval, the key frame at 1000 ms
  // once it left the interleaver; the one at 2000 ms came too soon after it.
  const std::vector<uint8_t> bytes = zvmf_index_test::ReadBytes(params.seekIndexPath);
  ASSERT_EQ(bytes.size(), 32u + 1024u);
  EXPECT_EQ(zvmf_index_test::LE(bytes, 32 + 16 + 1 * 28 + 4, 8), 1000u);
  EXPECT_EQ(static_cast<int64_t>(zvmf_index_test::LE(bytes, 32 + 16 + 2 * 28 + 12, 8)), -1);
  index.Finish();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(index.GetEndPositionMS(), 4000);
  EXPECT_EQ(index.GetSeekIndex().GetNumPoints(SeekIndex::TYPE_KEY_FRAME), 5u);
}

}  // namespace
