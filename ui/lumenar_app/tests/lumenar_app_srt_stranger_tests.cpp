// The program as an SRT listener on a fresh profile, its port reached by a stranger who completes
// handshakes (twice, and 200 times, a second) and then says nothing: the proper caller (our
// router) plays in the window all the same, and so it does again after it stopped and came back
// a second later, as an encoder that restarts does.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <cstdio>
#include <cstdlib>

#include "handshake_flood.h"
#include "program_window.h"
#include "zvmaf_free_port.h"

namespace {

// The stranger's handshakes a second.
class SrtStrangerTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { ASSERT_TRUE(app.Ready()) << "no X server"; }
  void TearDown() override {
    if (router.state() != QProcess::NotRunning) {
      router.kill();
      router.waitForFinished(5000);
    }
    if (HasFailure()) std::printf("the program's output:\n%s\n", app.Output().right(8000).constData());
  }

  void StartRouter(uint16_t port) {
    router.setStandardOutputFile(QProcess::nullDevice());
    router.setStandardErrorFile(QProcess::nullDevice());
    router.start(ZVMAF_STREAM_RELAY,
                 {LUMENAR_DEFAULT_CLIP, QString("srt://127.0.0.1:%1?latency=200").arg(port)});
    ASSERT_TRUE(router.waitForStarted(5000));
  }
  void StopRouter() {
    router.terminate();
    if (!router.waitForFinished(5000)) router.kill();
    router.waitForFinished(2000);
  }

  qsizetype TakenInputs() { return app.Output().count("Accept SRT Input Connection socket"); }

  program_window::ProgramWindow app{"software"};
  QProcess router;
};

TEST_P(SrtStrangerTest, TheProperCallerPlaysAndComesBackWhileAStrangerHoldsHandshakes) {
  const uint16_t port = zvmaf_test::FreePort(SOCK_DGRAM);
  ASSERT_NE(port, 0);
  app.Start({"-i", QString("srt://:%1?mode=listener&latency=200").arg(port)});
  const QRect window = app.ShownWindow();
  ASSERT_EQ(window.width(), 1073) << "no window";
  ASSERT_TRUE(app.PassFirstStart()) << "no licence or what's new to pass";
  ASSERT_TRUE(app.Await(15000, [&] { return app.Output().contains("Listening on SRT socket"); }))
      << "the program did not listen";

  // From the proper caller's own host, for two minutes at most.
  srt_test::SilentStranger stranger(zvmaf_test::LoopbackAddress(port), GetParam(), 120);
  ASSERT_TRUE(app.Await(15000, [&] { return stranger.Accepted() >= 2; }))
      << "the listener let no stranger in; " << stranger.Concluded() << " handshakes concluded";
  EXPECT_FALSE(program_window::BarsShown(app.Grab(), window)) << "a picture before the router called";

  QElapsedTimer timer;
  timer.start();
  StartRouter(port);
  const bool first = app.AwaitPlaying(15000, window);
  std::printf("the router's first stream played %lld ms after it started, %zu strangers let in so far\n",
              static_cast<long long>(timer.elapsed()), stranger.Accepted());
  ASSERT_TRUE(first) << "the proper caller's stream did not play";
  ASSERT_EQ(TakenInputs(), 1);

  // The router goes and comes back a second later. The window may play on for a moment from
  // what the player holds; 4 s after the router came back, that is long spent.
  StopRouter();
  const size_t strangersBefore = stranger.Accepted();
  app.Pause(1000);
  timer.restart();
  StartRouter(port);
  const bool back = app.Await(15000, [&] { return TakenInputs() >= 2; }) && app.AwaitPlaying(15000, window);
  std::printf(
      "the router's stream played again %lld ms after it started again, %zu strangers let in meanwhile\n",
      static_cast<long long>(timer.elapsed()), stranger.Accepted() - strangersBefore);
  ASSERT_TRUE(back) << "the proper caller's stream did not come back";
  app.Await(10000, [&] { return timer.elapsed() >= 4000; });
  EXPECT_TRUE(app.AwaitPlaying(5000, window)) << "the stream stood still again";
  EXPECT_GT(stranger.Accepted(), strangersBefore) << "no stranger held a handshake while the router was away";
  // The strangers never took the input: it went to the router twice.
  EXPECT_EQ(TakenInputs(), 2);
}

// Twice a second, and 200 a second: faster than the latency after which the proper caller's
// first message is readable.
INSTANTIATE_TEST_SUITE_P(HandshakesASecond, SrtStrangerTest, testing::Values(2, 200));

}  // namespace
