// A clip the router loops goes out at the clip's own pace on every pass: each pass starts
// over in time, and the stream is paced afresh from there rather than sent out at once.
// Measured at real peers on loopback: a UDP socket, an SRT caller of ours at the session's
// SRT listener, our qvtp reader, and ristreceiver handing the RIST stream on to UDP.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "zvmaf/zviorouter/zvmaf_zviorouter.h"
#include "zvmaf_await.h"
#include "zvmaf_free_port.h"
#include "zvmaf_sanitizer.h"
#include "zvmaf_zviorouter_test_support.h"

namespace {

using zvmaf::zviorouter::ZVIORouter;
using zviorouter_test::Arrival;
using zviorouter_test::ReaderSink;
using zviorouter_test::UdpSink;

constexpr double kClipSeconds = 2;
constexpr int kPasses = 3;

// The thread checker's build cannot keep a clip's real-time pace on a busy machine: there the
// session runs for its races alone, and its seconds are not held against the clip.
#if defined(ZVMAF_TEST_THREAD_SANITIZER)
constexpr bool kHoldThePace = false;
#else
constexpr bool kHoldThePace = true;
#endif

// The whole seconds after the first (which carries what is read ahead to fill the pacer),
// taken together, at the clip's rate within a quarter either way: a pass sent at once, or a
// pacer that went on from the end of the last pass instead of starting over, is far off it.
// Each second is printed: on a loaded machine one second may hold a stall and the next the
// catching up, so a single second is no measure.
void ExpectTheClipsPace(const char* destination, const std::vector<Arrival>& arrivals, double bytesPerSecond) {
  SCOPED_TRACE(destination);
  ASSERT_FALSE(arrivals.empty());
  if (!kHoldThePace) return;
  const std::vector<size_t> seconds = zviorouter_test::BytesPerSecond(arrivals);
  ASSERT_GE(seconds.size(), static_cast<size_t>(kPasses * kClipSeconds - 1));
  std::string shown;
  double after = 0;
  for (size_t second = 0; second < seconds.size(); ++second) {
    shown += " " + std::to_string(seconds[second]);
    if (second > 0) after += static_cast<double>(seconds[second]);
  }
  const double rate = after / static_cast<double>(seconds.size() - 1);
  std::printf("%s: %.0f bytes a second against the clip's %.0f; each second:%s\n", destination, rate, bytesPerSecond,
              shown.c_str());
  EXPECT_LE(rate, 1.25 * bytesPerSecond) << shown;
  EXPECT_GE(rate, bytesPerSecond / 1.25) << shown;
}

TEST(RouterLoopedInput, EveryDestinationGetsTheClipAtItsPaceOnEveryPass) {
  // A steady rate (about 150 kB/s), key frames five times a second: the bytes of any second
  // can be held against it.
  const std::string clip = zviorouter_test::Clip(
      "looped.ts",
      "-f lavfi -i testsrc=size=640x360:rate=25 -f lavfi -i sine=frequency=1000:sample_rate=48000 -t 2 "
      "-c:v libx264 -preset ultrafast -b:v 900k -maxrate 900k -bufsize 300k -x264-params nal-hrd=cbr -g 5 "
      "-pix_fmt yuv420p -c:a aac -b:a 96k -f mpegts -muxrate 1200000");
  ASSERT_FALSE(clip.empty());
  const double bytesPerSecond = static_cast<double>(zviorouter_test::ReadFile(clip).size()) / kClipSeconds;

  UdpSink udp;
  const std::string key = zviorouter_test::RandomHex(16);
  const std::string qvtpURL = "qvtp://127.0.0.1:" + std::to_string(zvmaf_test::FreePort(SOCK_DGRAM)) + "?key=" + key;
  ReaderSink qvtp(qvtpURL);
  ASSERT_TRUE(udp.port() != 0 && qvtp.opened());
  zviorouter_test::RistReceiverSink rist;
  ASSERT_TRUE(rist.Started());
  const uint16_t srtPort = zvmaf_test::FreePort(SOCK_DGRAM);

  // As the test relay runs a clip: looped until the session ends.
  ZVIORouter::OpenParams params;
  params.config.mutable_input()->mutable_url()->set_url(clip);
  params.config.set_input_loop(-1);
  params.config.add_output()->mutable_url()->set_url("udp://127.0.0.1:" + std::to_string(udp.port()));
  params.config.add_output()->mutable_url()->set_url("srt://:" + std::to_string(srtPort) + "?mode=listener");
  params.config.add_output()->mutable_url()->set_url(qvtpURL);
  params.config.add_output()->mutable_url()->set_url("rist://127.0.0.1:" + std::to_string(rist.port()));
  zvmaf::SharedPointer<ZVIORouter> router;
  ASSERT_EQ(ZVIORouter::Create(router, params), zvmaf::STATUS_SUCCESS);
  ReaderSink srt("srt://127.0.0.1:" + std::to_string(srtPort));
  ASSERT_TRUE(srt.opened());

  // Three passes' time and a little.
  const auto spanMS = [&udp] {
    const std::vector<Arrival> arrivals = udp.Arrivals();
    return arrivals.empty() ? 0 : arrivals.back().ms - arrivals.front().ms;
  };
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return spanMS() >= (kPasses * kClipSeconds + 1.5) * 1000; },
                                    std::chrono::seconds(30)));
  router.reset();

  ExpectTheClipsPace("udp", udp.Arrivals(), bytesPerSecond);
  ExpectTheClipsPace("srt", srt.Arrivals(), bytesPerSecond);
  ExpectTheClipsPace("qvtp", qvtp.Arrivals(), bytesPerSecond);
  ExpectTheClipsPace("rist", rist.udp().Arrivals(), bytesPerSecond);
}

// A relay of a clip sends the clip's bytes, pass after pass, at the clip's rate from its first
// second on: the seconds the demuxer reads ahead while it opens the file, the bursts of its
// reads after, and what it reads twice (the file's end for its duration, each pass's start)
// reach the outputs neither as bursts, nor as pauses between them, nor as bytes out of place.
// The clip's own first picture is a burst of several times its rate. The figures
// are printed; the bounds lie far past what the pacing gives (a quarter above the clip's rate,
// gaps of a few milliseconds) and far short of a read-ahead sent at once (several times the
// rate in the first second) or of a wait for the next read (a fifth of a second or more).
TEST(RouterLoopedInput, AClipGoesOutAtItsRateWithoutBurstsOrPausesFromItsFirstSecond) {
  const std::string clip = zviorouter_test::Clip(
      "shaped.ts",
      "-f lavfi -i testsrc2=size=640x360:rate=25,noise=alls=12:allf=t -f lavfi -i sine=frequency=1000:sample_rate=48000 "
      "-t 3 -c:v mpeg2video -b:v 1150k -maxrate 1250k -bufsize 1000k -c:a mp2 -b:a 96k -f mpegts");
  ASSERT_FALSE(clip.empty());
  const double bytesPerSecond = static_cast<double>(zviorouter_test::ReadFile(clip).size()) / 3.0;
  UdpSink udp;
  ASSERT_NE(udp.port(), 0);
  ZVIORouter::OpenParams params;
  params.config.mutable_input()->mutable_url()->set_url(clip);
  params.config.set_input_loop(-1);
  params.config.add_output()->mutable_url()->set_url("udp://127.0.0.1:" + std::to_string(udp.port()));
  zvmaf::SharedPointer<ZVIORouter> router;
  ASSERT_EQ(ZVIORouter::Create(router, params), zvmaf::STATUS_SUCCESS);
  const auto spanMS = [&udp] {
    const std::vector<Arrival> arrivals = udp.Arrivals();
    return arrivals.empty() ? 0 : arrivals.back().ms - arrivals.front().ms;
  };
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return spanMS() >= 7500; }, std::chrono::seconds(30)));
  router.reset();

  // The clip's bytes in order, pass after pass: none of what the demuxer reads twice.
  const std::string clipBytes = zviorouter_test::ReadFile(clip);
  const std::string sent = udp.Bytes();
  size_t unlike = 0;
  for (size_t i = 0; i < sent.size(); ++i) unlike += sent[i] != clipBytes[i % clipBytes.size()] ? 1 : 0;
  EXPECT_EQ(unlike, 0u) << "of " << sent.size() << " bytes";

  const std::vector<Arrival> arrivals = udp.Arrivals();
  ASSERT_FALSE(arrivals.empty());
  const std::vector<size_t> seconds = zviorouter_test::BytesPerSecond(arrivals);
  int64_t longestGapMS = 0;
  for (size_t i = 1; i < arrivals.size(); ++i) longestGapMS = std::max(longestGapMS, arrivals[i].ms - arrivals[i - 1].ms);
  std::string shown;
  double highest = 0;
  for (const size_t second : seconds) {
    shown += " " + std::to_string(second);
    highest = std::max(highest, static_cast<double>(second));
  }
  std::printf("clip %.0f bytes a second; the busiest second %.2f times that, the longest gap %lld ms; each second:%s\n",
              bytesPerSecond, highest / bytesPerSecond, static_cast<long long>(longestGapMS), shown.c_str());
  if (!kHoldThePace) return;
  ASSERT_GE(seconds.size(), 6u);
  EXPECT_LE(highest, 1.6 * bytesPerSecond) << shown;
  EXPECT_LE(longestGapMS, 200);
}

}  // namespace
