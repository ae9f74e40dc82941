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

// The default clip's six coloured bars (yellow, cyan, green, magenta, red, blue, as the window
// draws them), each across a tenth of a line through the video area's upper part; the UI's own
// faces are grey.
bool BarsShown(const QImage& screen, const QRect& window) {
  const QColor bars[] = {{190, 203, 9}, {16, 211, 188}, {15, 223, 6},
                         {176, 0, 185}, {175, 0, 3},    {1, 0, 182}};
  const QRect line(window.x(), window.y() + 48 + (window.height() - 116) * 3 / 10 - 2, window.width(), 5);
  for (const QColor& bar : bars) {
    if (program_window::ShareOf(screen, line, bar, 30) < 0.06) return false;
  }
  return true;
}

// The clip's running time code, white on black above the bars, in the middle of the picture's
// top.
QRect TimeCode(const QRect& window) { return QRect(window.topLeft() + QPoint(360, 90), QSize(360, 90)); }

// Pixels of the time code that changed from one grab to the next: a picture still in the
// window changes none of them.
int TimeCodeChange(const QImage& before, const QImage& after, const QRect& window) {
  const QRect area = TimeCode(window);
  int changed = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (std::abs(before.pixelColor(x, y).lightness() - after.pixelColor(x, y).lightness()) > 80) ++changed;
    }
  }
  return changed;
}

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

  // Whether the window plays the clip within ms: bars, and a time code that runs from one grab
  // to the next.
  bool AwaitPlaying(int ms, const QRect& window) {
    QImage last;
    return app.Await(ms, [&] {
      const QImage screen = app.Grab();
      const bool moving = !last.isNull() && BarsShown(screen, window) && BarsShown(last, window) &&
                          TimeCodeChange(last, screen, window) > 200;
      last = screen;
      return moving;
    });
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
  EXPECT_FALSE(BarsShown(app.Grab(), window)) << "a picture before the router called";

  QElapsedTimer timer;
  timer.start();
  StartRouter(port);
  const bool first = AwaitPlaying(15000, window);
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
  const bool back = app.Await(15000, [&] { return TakenInputs() >= 2; }) && AwaitPlaying(15000, window);
  std::printf(
      "the router's stream played again %lld ms after it started again, %zu strangers let in meanwhile\n",
      static_cast<long long>(timer.elapsed()), stranger.Accepted() - strangersBefore);
  ASSERT_TRUE(back) << "the proper caller's stream did not come back";
  app.Await(10000, [&] { return timer.elapsed() >= 4000; });
  EXPECT_TRUE(AwaitPlaying(5000, window)) << "the stream stood still again";
  EXPECT_GT(stranger.Accepted(), strangersBefore) << "no stranger held a handshake while the router was away";
  // The strangers never took the input: it went to the router twice.
  EXPECT_EQ(TakenInputs(), 2);
}

// Twice a second, and 200 a second: faster than the latency after which the proper caller's
// first message is readable.
INSTANTIATE_TEST_SUITE_P(HandshakesASecond, SrtStrangerTest, testing::Values(2, 200));

}  // namespace
