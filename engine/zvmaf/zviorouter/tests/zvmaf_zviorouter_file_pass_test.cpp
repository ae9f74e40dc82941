// A TS file passed through goes out as the file holds it, once a pass and in order, however
// the demuxer reads it: the sequence of its reads alone, then the router with real files,
// read whole by the probe or larger than the probe's reads, paced and unpaced.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "zvmaf/zviorouter/zvmaf_zviorouter.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_filepass.h"
#include "zvmaf_await.h"
#include "zvmaf_manual_clock.h"
#include "zvmaf_zviorouter_test_support.h"

namespace {

using zvmaf::zviorouter::FilePassSequence;
using zvmaf::zviorouter::ZVIORouter;

struct Read {
  int64_t offset;
  int64_t size;
  bool sampleBefore;
};

struct SequenceCase {
  const char* name;
  std::vector<Read> reads;
  // The file offsets sent, as [from, to) ranges joined where they meet.
  std::vector<std::pair<int64_t, int64_t>> sent;
};

constexpr int64_t kFile = 1000;

const SequenceCase kSequences[] = {
    // The probe reads part of the file, then its end for the duration, then the start again
    // as it plays: the end read must not go out between the probe's bytes and the rest.
    {"LargerThanTheProbe",
     {{0, 300, false}, {300, 100, false}, {900, 100, false}, {0, 300, false}, {300, 300, true}, {600, 400, true}},
     {{0, 1000}}},
    // The probe read the whole file; playing it from the start is no second pass.
    {"ReadWholeByTheProbe", {{0, 600, false}, {600, 400, false}, {0, 500, false}, {500, 500, true}}, {{0, 1000}}},
    // At the loop's joint the demuxer reads the start to find the first key frame, then reads
    // on from that frame: the next pass starts at the file's first byte, each byte once.
    {"LoopJoint",
     {{0, 1000, false}, {0, 1000, false}, {0, 200, true}, {40, 200, true}, {240, 760, true}},
     {{0, 1000}, {0, 1000}}},
    // The end read for a loop's seek comes after the pass began: not a byte of it goes out.
    {"LoopThatReadsTheEndFirst",
     {{0, 1000, true}, {900, 100, true}, {0, 300, true}, {950, 50, true}, {300, 700, true}},
     {{0, 1000}, {0, 1000}}},
    // A read whose place is not known goes out as it is.
    {"UnknownOffset", {{0, 100, false}, {-1, 50, false}}, {{0, 100}, {-1, -1}}},
};

class FilePassSequences : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(FilePassSequences, SendEachByteOnceAPassInOrder) {
  const SequenceCase& c = GetParam();
  FilePassSequence sequence;
  std::vector<std::pair<int64_t, int64_t>> sent;
  for (const Read& read : c.reads) {
    if (read.sampleBefore) sequence.SampleHandedOut();
    const FilePassSequence::Range range = sequence.Take(read.offset, read.size, kFile);
    ASSERT_GE(range.skip, 0);
    ASSERT_LE(range.skip + range.count, read.size);
    if (range.count == 0) continue;
    const int64_t from = read.offset < 0 ? -1 : read.offset + range.skip;
    const int64_t to = read.offset < 0 ? -1 : from + range.count;
    if (!sent.empty() && from >= 0 && sent.back().second == from) {
      sent.back().second = to;
    } else {
      sent.emplace_back(from, to);
    }
  }
  EXPECT_EQ(sent, c.sent);
}

INSTANTIATE_TEST_SUITE_P(Reads, FilePassSequences, ::testing::ValuesIn(kSequences),
                         [](const ::testing::TestParamInfo<SequenceCase>& info) { return info.param.name; });

// The router's TS callback for a file input, and whether the bytes it got are the clip's,
// pass after pass.
struct Session {
  std::mutex mutex;
  std::string bytes;
  size_t Size() {
    std::lock_guard<std::mutex> lock(mutex);
    return bytes.size();
  }
};

struct RouterCase {
  const char* name;
  bool larger;
  int32_t pacing;
  int64_t loops;
  // The passes wanted: the whole output for a session that ends by itself, else a part.
  double passes;
};

const RouterCase kRouterCases[] = {
    {"PacedLargerThanTheProbe", true, zvmaf::proto::PACING_METHOD_UNSET, -1, 1.3},
    {"UnpacedLargerThanTheProbeTwice", true, zvmaf::proto::PACING_METHOD_NONE, 1, 2},
    {"PacedReadWholeByTheProbeOnce", false, zvmaf::proto::PACING_METHOD_UNSET, 0, 1},
};

void PrintTo(const RouterCase& c, std::ostream* out) { *out << c.name; }
void PrintTo(const SequenceCase& c, std::ostream* out) { *out << c.name; }

class RouterFilePass : public ::testing::TestWithParam<RouterCase> {};

TEST_P(RouterFilePass, SendsTheFileOnceAPassInOrder) {
  const RouterCase& c = GetParam();
  // About 190 kB a second; the larger clip's probe is held to its first 64 kB.
  const std::string clip = zviorouter_test::Clip(
      c.larger ? "filepass3.ts" : "filepass1.ts",
      std::string("-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=1000:sample_rate=48000 -t ") +
          (c.larger ? "3" : "1") +
          " -c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac -b:a 64k -f mpegts -muxrate 1500000");
  ASSERT_FALSE(clip.empty());
  const std::string clipBytes = zviorouter_test::ReadFile(clip);
  ASSERT_GT(clipBytes.size(), 100000u);

  Session session;
  ZVIORouter::OpenParams params;
  params.config.mutable_input()->mutable_url()->set_url(clip);
  params.config.set_input_loop(c.loops);
  if (c.pacing != zvmaf::proto::PACING_METHOD_UNSET) params.config.set_input_pacing_method(static_cast<zvmaf::proto::PacingMethod>(c.pacing));
  if (c.larger) {
    params.config.mutable_demuxer_input_config()->set_probe_size_bytes(65536);
    params.config.mutable_demuxer_input_config()->set_max_analyze_duration(1);
  }
  params.tsOutputCallback = [&session](const uint8_t* data, uint64_t size) {
    std::lock_guard<std::mutex> lock(session.mutex);
    session.bytes.append(reinterpret_cast<const char*>(data), size);
    return static_cast<int64_t>(size);
  };
  zvmaf::SharedPointer<ZVIORouter> router;
  ASSERT_EQ(ZVIORouter::Create(router, params), zvmaf::STATUS_SUCCESS);
  const size_t wanted = static_cast<size_t>(c.passes * static_cast<double>(clipBytes.size()));
  if (c.loops >= 0) {
    EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return router->GetState() == ZVIORouter::STATE_FINISHED; },
                                      std::chrono::seconds(20)));
  } else {
    EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return session.Size() >= wanted; }, std::chrono::seconds(20)));
  }
  router.reset();

  const std::string sent = session.bytes;
  if (c.loops >= 0) {
    EXPECT_EQ(sent.size(), wanted);
  } else {
    ASSERT_GE(sent.size(), wanted);
  }
  size_t firstUnlike = std::string::npos;
  for (size_t i = 0; i < sent.size() && firstUnlike == std::string::npos; ++i) {
    if (sent[i] != clipBytes[i % clipBytes.size()]) firstUnlike = i;
  }
  EXPECT_EQ(firstUnlike, std::string::npos) << "of " << sent.size() << " bytes, the clip's " << clipBytes.size();
}

INSTANTIATE_TEST_SUITE_P(Files, RouterFilePass, ::testing::ValuesIn(kRouterCases),
                         [](const ::testing::TestParamInfo<RouterCase>& info) { return info.param.name; });

// The pacer of a file passed through plays it on the router's clock: held while that clock
// stands, whatever time passes, and sent as the clock moves on. It paced on the steady clock,
// whatever clock the router was given.
TEST(RouterFilePassClock, APacedFileGoesOutOnTheRoutersClock) {
  const std::string clip = zviorouter_test::Clip(
      "filepass1.ts", "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=1000:sample_rate=48000 -t 1 "
                      "-c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac -b:a 64k -f mpegts -muxrate 1500000");
  ASSERT_FALSE(clip.empty());
  const size_t clipSize = zviorouter_test::ReadFile(clip).size();
  Session session;
  ZVIORouter::OpenParams params;
  params.config.mutable_input()->mutable_url()->set_url(clip);
  params.config.set_input_loop(-1);
  params.tsOutputCallback = [&session](const uint8_t* data, uint64_t size) {
    std::lock_guard<std::mutex> lock(session.mutex);
    session.bytes.append(reinterpret_cast<const char*>(data), size);
    return static_cast<int64_t>(size);
  };
  const auto clock = zvmaf_test::ManualClock::Create();
  zvmaf::SharedPointer<ZVIORouter> router;
  ASSERT_EQ(ZVIORouter::Create(router, params, clock), zvmaf::STATUS_SUCCESS);
  // Two seconds of real time: the steady clock would have sent the 1 s clip twice.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const size_t held = session.Size();
  EXPECT_LT(held, clipSize / 2) << "of " << clipSize;
  for (int i = 0; i < 300 && session.Size() < clipSize; ++i) {
    clock->AdvanceMS(20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GE(session.Size(), clipSize);
  std::printf("held %zu bytes of %zu while the clock stood\n", held, clipSize);
  router.reset();
}

// A looped file's pass takes the time its pictures span, on the router's clock: the next pass
// begins that long after the one before. It went out in the time its bytes take at the mux
// rate, which the muxer ends before the last picture's time is over: this clip of x264's
// defaults passed in 1.976 s where its 50 pictures last 2 s.
TEST(RouterFilePassClock, ALoopedFilesPassTakesTheSpanOfItsPictures) {
  const std::string clip = zviorouter_test::Clip(
      "filepass2_bframes.ts",
      "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=1000:sample_rate=48000 -t 2 "
      "-c:v libx264 -g 50 -pix_fmt yuv420p -c:a aac -b:a 64k -f mpegts -muxrate 1500000");
  ASSERT_FALSE(clip.empty());
  const size_t clipSize = zviorouter_test::ReadFile(clip).size();
  // From the earliest picture's stamp to the latest one's end, as ffprobe reads them.
  const zvmaf_test::CommandResult probe = zvmaf_test::RunCommand(
      "ffprobe -v error -select_streams v -show_entries packet=pts,duration -of csv=p=0 " + clip);
  int64_t first = -1;
  int64_t end = -1;
  for (size_t at = 0; at < probe.out.size();) {
    const size_t next = std::min(probe.out.find('\n', at), probe.out.size());
    long long pts = 0;
    long long duration = 0;
    if (std::sscanf(probe.out.c_str() + at, "%lld,%lld", &pts, &duration) == 2) {
      if (first < 0 || pts < first) first = pts;
      end = std::max<int64_t>(end, pts + duration);
    }
    at = next + 1;
  }
  ASSERT_GT(end, first);
  const double spanS = static_cast<double>(end - first) / 90000;

  const auto clock = zvmaf_test::ManualClock::Create();
  struct Reached {
    std::mutex mutex;
    size_t bytes = 0;
    // The clock's reading when the output first held this many bytes: a point of the first
    // pass and the same point of the next.
    size_t marks[2] = {};
    int64_t atNS[2] = {-1, -1};
  } reached;
  reached.marks[0] = clipSize / 3;
  reached.marks[1] = clipSize + clipSize / 3;
  ZVIORouter::OpenParams params;
  params.config.mutable_input()->mutable_url()->set_url(clip);
  params.config.set_input_loop(-1);
  params.tsOutputCallback = [&reached, &clock](const uint8_t*, uint64_t size) {
    std::lock_guard<std::mutex> lock(reached.mutex);
    reached.bytes += size;
    for (int i = 0; i < 2; ++i) {
      if (reached.atNS[i] < 0 && reached.bytes >= reached.marks[i]) reached.atNS[i] = clock->NowNS();
    }
    return static_cast<int64_t>(size);
  };
  zvmaf::SharedPointer<ZVIORouter> router;
  ASSERT_EQ(ZVIORouter::Create(router, params, clock), zvmaf::STATUS_SUCCESS);
  const auto written = [&reached] {
    std::lock_guard<std::mutex> lock(reached.mutex);
    return reached.bytes;
  };
  const auto done = [&reached] {
    std::lock_guard<std::mutex> lock(reached.mutex);
    return reached.atNS[1] >= 0;
  };
  // The clock moves on once the output has taken what was due: a pacer slow to run on a
  // loaded machine writes at the reading it was due at, not at a later one.
  for (int step = 0; step < 3000 && !done(); ++step) {
    clock->AdvanceMS(2);
    for (size_t before = written();; before = written()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (written() == before) break;
    }
  }
  router.reset();
  ASSERT_TRUE(done()) << "the second pass did not come";
  const double passS = static_cast<double>(reached.atNS[1] - reached.atNS[0]) / 1e9;
  std::printf("a pass took %.3f s of the router's clock; its pictures span %.3f s\n", passS, spanS);
  // The clock moves in steps of 2 ms, and the writes come in slices of 7 ms of the stream.
  EXPECT_NEAR(passS, spanS, 0.01);
}

}  // namespace
