// The program as an SRT listener on a fresh profile, its port reached by a stranger who completes
// handshakes (twice, and 200 times, a second) and then says nothing: the proper caller (our
// router) plays in the window all the same, and so it does again after it stopped and came back
// a second later, as an encoder that restarts does. And strangers 800 times a second from a new
// port of one host, or from a new address, each time: the router, restarted again and again and
// its packets held back as a loaded machine holds them, takes the input within 3 s of each call.
// And the router killed with no goodbye: the cover says that the program waits for a caller,
// and the router back half a second later takes the input within 3 s of its call, alone or
// beside strangers from its own host, also through our relay 50 ms each way, and nothing of its
// stream is shown decoded on the pictures of the router before it. The router's packets cut off
// 1.5 s beside such strangers (a Wi-Fi hand-over): it keeps the input, and the picture moves
// again. And the program calling our router, which is killed and back: it has the stream within
// 3 s of the router's return, and the picture moves again.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <csignal>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "handshake_flood.h"
#include "program_window.h"
#include "zvmaf_free_port.h"
#include "zvmaf_udp_peer.h"

namespace {

using program_window::BarsCovered;

// A grab's time code as like one of the clip's as this, or more, is that picture (measured:
// 24 dB for a picture of the clip as the window scales it).
constexpr double kLikeAClipsTimeCodeDB = 20.0;

// The program and our router as its caller, for a stranger given by `Param`.
template <typename Param>
class StrangerWindowTest : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override { ASSERT_TRUE(app.Ready()) << "no X server"; }

  void TearDown() override {
    if (router.state() != QProcess::NotRunning) {
      router.kill();
      router.waitForFinished(5000);
    }
    if (callerRelay.state() != QProcess::NotRunning) {
      callerRelay.terminate();
      callerRelay.waitForFinished(5000);
    }
    if (this->HasFailure()) std::printf("the program's output:\n%s\n", app.Output().right(8000).constData());
  }

  // The router calling `port`, or, once StartRelay ran, the relay before it, from the one port
  // the relay knows as its client.
  void StartRouter(uint16_t port) {
    const QString url = relayPort == 0 ? QString("srt://127.0.0.1:%1?latency=200").arg(port)
                                       : QString("srt://127.0.0.1:%1?latency=200&localport=%2")
                                             .arg(relayPort)
                                             .arg(routerLocalPort);
    StartRouterWith({clip, url});
  }
  void StartRouterWith(const QStringList& arguments) {
    router.setStandardOutputFile(QProcess::nullDevice());
    router.setStandardErrorFile(QProcess::nullDevice());
    router.start(ZVMAF_STREAM_RELAY, arguments);
    ASSERT_TRUE(router.waitForStarted(5000));
  }
  // Our relay before `port`, `delayMS` each way, in a process of its own: this one starts
  // programs, and no thread of its own may start now under the thread checker.
  void StartRelay(uint16_t port, int delayMS) {
    callerRelay.start(ZVMAF_UDP_RELAY_PROGRAM,
                      {QString::number(port), QString::number(delayMS * 1000), QString::number(delayMS * 1000)});
    ASSERT_TRUE(callerRelay.waitForReadyRead(10000)) << "the relay did not start";
    relayPort = static_cast<uint16_t>(callerRelay.readLine().trimmed().toUInt());
    ASSERT_NE(relayPort, 0);
    routerLocalPort = zvmaf_test::FreePort(SOCK_DGRAM);
    ASSERT_NE(routerLocalPort, 0);
  }
  // The relay carries nothing either way while `silent`.
  void SetRelaySilent(bool silent) {
    ::kill(static_cast<pid_t>(callerRelay.processId()), silent ? SIGUSR1 : SIGUSR2);
  }
  void StopRouter() {
    router.terminate();
    if (!router.waitForFinished(5000)) router.kill();
    router.waitForFinished(2000);
  }

  // The program listening on `port`, past its licence and what's new.
  void StartListening(uint16_t port, QRect& window) {
    app.Start({"-i", QString("srt://:%1?mode=listener&latency=200").arg(port)});
    window = app.ShownWindow();
    ASSERT_EQ(window.width(), 1073) << "no window";
    ASSERT_TRUE(app.PassFirstStart()) << "no licence or what's new to pass";
    ASSERT_TRUE(app.Await(15000, [&] { return app.Output().contains("Listening on SRT socket"); }))
        << "the program did not listen";
  }

  // The program listening on a port of its own, and our router's stream playing in it; through
  // our relay `delayMS` each way when it is not 0.
  void PlayingTheRouter(uint16_t& port, QRect& window, int delayMS = 0) {
    port = zvmaf_test::FreePort(SOCK_DGRAM);
    ASSERT_NE(port, 0);
    ASSERT_NO_FATAL_FAILURE(StartListening(port, window));
    if (delayMS != 0) {
      ASSERT_NO_FATAL_FAILURE(StartRelay(port, delayMS));
    }
    StartRouter(port);
    ASSERT_TRUE(app.AwaitPlaying(15000, window)) << "the router's stream did not play";
  }

  qsizetype TakenInputs() { return app.Output().count("Accept SRT Input Connection socket"); }
  // Calling: the connections that took the place of a silent one.
  qsizetype TakenBack() { return app.Output().count("takes the place of the silent socket"); }
  qsizetype Listened() { return app.Output().count("Listening on SRT socket"); }

  program_window::ProgramWindow app{"software"};
  QProcess router;
  // What the router loops.
  QString clip = LUMENAR_DEFAULT_CLIP;
  QProcess callerRelay;
  uint16_t relayPort = 0;
  uint16_t routerLocalPort = 0;
};

// The stranger's handshakes a second.
using SrtStrangerTest = StrangerWindowTest<int>;

TEST_P(SrtStrangerTest, TheProperCallerPlaysAndComesBackWhileAStrangerHoldsHandshakes) {
  const uint16_t port = zvmaf_test::FreePort(SOCK_DGRAM);
  ASSERT_NE(port, 0);
  QRect window;
  ASSERT_NO_FATAL_FAILURE(StartListening(port, window));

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

// Where the strangers' handshakes come from.
struct Strangers {
  const char* name;
  srt_test::StrangerSource source;
};
void PrintTo(const Strangers& strangers, std::ostream* out) { *out << strangers.name; }
using SrtStrangersFromManySourcesTest = StrangerWindowTest<Strangers>;

// The strangers start while the router's stream plays, so that they come at their rate from the
// moment the program listens again. Each time the router comes back it calls through a relay
// that holds its packets back 60 ms, widening the time between its acceptance and its first
// packet; it takes the input within 3 s of its call, and its pictures play.
TEST_P(SrtStrangersFromManySourcesTest, TheRestartedRouterTakesTheInputWithin3SecondsOfEachCall) {
  uint16_t port = 0;
  QRect window;
  ASSERT_NO_FATAL_FAILURE(PlayingTheRouter(port, window));

  srt_test::SilentStranger stranger(zvmaf_test::LoopbackAddress(port), GetParam().source, 800, 120);
  QElapsedTimer timer;
  const qsizetype listened = Listened();
  StopRouter();
  ASSERT_TRUE(app.Await(15000, [&] { return Listened() > listened; })) << "the program did not listen again";
  for (int call = 1; call <= 3; ++call) {
    SCOPED_TRACE("call " + std::to_string(call));
    const qsizetype taken = TakenInputs();
    const size_t strangersBefore = stranger.Accepted();
    ASSERT_TRUE(app.Await(5000, [&] { return stranger.Accepted() >= strangersBefore + 50; }))
        << "the strangers did not come: " << stranger.Concluded() << " handshakes concluded";
    // The relay in a process of its own: this one has started programs, and no thread of
    // its own may start now under the thread checker.
    QProcess relay;
    relay.start(ZVMAF_UDP_RELAY_PROGRAM, {QString::number(port), "60000"});
    ASSERT_TRUE(relay.waitForReadyRead(10000)) << "the relay did not start";
    const uint16_t relayPort = static_cast<uint16_t>(relay.readLine().trimmed().toUInt());
    ASSERT_NE(relayPort, 0);
    timer.restart();
    StartRouter(relayPort);
    const bool back = app.Await(15000, [&] { return TakenInputs() > taken; });
    const qint64 takenMS = timer.elapsed();
    const bool playing = back && app.AwaitPlaying(15000, window);
    std::printf("%s, call %d: the router took the input %lld ms and played %lld ms after its call, %zu strangers "
                "let in meanwhile\n",
                GetParam().name, call, static_cast<long long>(takenMS), static_cast<long long>(timer.elapsed()),
                stranger.Accepted() - strangersBefore);
    ASSERT_TRUE(back) << "the router did not take the input";
    EXPECT_LT(takenMS, 3000);
    ASSERT_TRUE(playing) << "the router's stream did not play";
    // The router's end reaches the program through the relay, which then listens again.
    const qsizetype listened = Listened();
    StopRouter();
    ASSERT_TRUE(app.Await(15000, [&] { return Listened() > listened; })) << "the program did not listen again";
  }
  EXPECT_EQ(TakenInputs(), 4) << "a stranger took the input";
}

// Beside the router that comes back: no stranger, or one from the router's own host completing
// silent handshakes 800 times a second from a new port each time; through our relay, a delay
// each way, when it is not 0; the default clip (a GOP a second) or one like it with two seconds a
// GOP.
struct KilledRow {
  const char* name;
  bool strangers;
  int delayMS = 0;
  int gop = 30;
};
void PrintTo(const KilledRow& row, std::ostream* out) { *out << row.name; }
using SrtCallerKilledTest = StrangerWindowTest<KilledRow>;

// The default clip's look (bars, a running time code at 30 pictures a second, a tone) for ten
// seconds, with `gop` pictures a GOP, into `path`; false when ffmpeg failed.
bool MakeBarsClip(const QString& path, int gop) {
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg",
               {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                "smptehdbars=s=1280x720:r=30:d=10,drawtext=fontfile=/usr/share/fonts/truetype/dejavu/"
                "DejaVuSansMono.ttf:timecode='00\\:00\\:00\\:00':rate=30:fontsize=64:fontcolor=white:box=1:"
                "boxcolor=black@1:boxborderw=12:x=(w-tw)/2:y=h*0.08",
                "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=10", "-c:v", "libx264",
                "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g", QString::number(gop), "-b:v", "4M", "-c:a", "mp2",
                "-b:a", "192k", "-shortest", "-f", "mpegts", path});
  return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0;
}

// Every time code of a clip as the window shows it: the clip's frames scaled to the picture's
// size in the window, the time code's box of each. A grab whose box is like none of them shows
// a picture made of two (the old caller's with the new one's changes).
class TimeCodes {
 public:
  bool Load(const QString& clip, const QRect& window) {
    // The video area below the 48-high top bar and above the 68-high bottom bar, the 16:9
    // picture fitted into it.
    const QRect area(window.x(), window.y() + 48, window.width(), window.height() - 48 - 68);
    QSize shown(area.width(), qRound(area.width() * 9.0 / 16));
    if (shown.height() > area.height()) shown = QSize(qRound(area.height() * 16.0 / 9), area.height());
    const QRect picture(area.x() + (area.width() - shown.width()) / 2, area.y() + (area.height() - shown.height()) / 2,
                        shown.width(), shown.height());
    box_ = program_window::TimeCode(window);
    const QRect inPicture = box_.translated(-picture.topLeft());
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-i", clip, "-an", "-vf",
                            QString("scale=%1:%2,crop=%3:%4:%5:%6,format=gray")
                                .arg(shown.width())
                                .arg(shown.height())
                                .arg(inPicture.width())
                                .arg(inPicture.height())
                                .arg(inPicture.x())
                                .arg(inPicture.y()),
                            "-f", "rawvideo", "-"});
    if (!ffmpeg.waitForFinished(60000)) return false;
    const QByteArray frames = ffmpeg.readAllStandardOutput();
    const int size = box_.width() * box_.height();
    for (int at = 0; size > 0 && at + size <= frames.size(); at += size) codes_.push_back(frames.mid(at, size));
    return !codes_.empty();
  }

  // The best PSNR of the grab's box against the clip's time codes.
  double Likeness(const QImage& screen) const {
    double best = 0;
    for (const QByteArray& code : codes_) {
      double error = 0;
      int count = 0;
      for (int y = 0; y < box_.height(); y += 2) {
        for (int x = 0; x < box_.width(); x += 2) {
          const int d = qGray(screen.pixel(box_.x() + x, box_.y() + y)) -
                        static_cast<uint8_t>(code[y * box_.width() + x]);
          error += d * d;
          ++count;
        }
      }
      const double mse = error / count;
      best = std::max(best, mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse));
    }
    return best;
  }

 private:
  QRect box_;
  std::vector<QByteArray> codes_;
};

// Our router killed with no goodbye (SIGKILL), as a crashed encoder or a power cut ends it: the
// picture dims under the cover, which says that the program waits for a caller where it
// listens, in the words the face names it by. Started again, once after the cover was read and
// twice half a second after its end, it takes the input within 3 s of its call and plays; its
// stream begins in the middle of a GOP, stamped where the router before was a moment ago, and
// no picture shown is the router's before with its changes on it (every time code shown is
// one of the clip's).
TEST_P(SrtCallerKilledTest, TheCoverSaysItWaitsAndTheRouterBackTakesTheInputWithin3SecondsOfItsCall) {
  if (GetParam().gop != 30) {
    clip = app.Home() + "/clip.ts";
    ASSERT_TRUE(MakeBarsClip(clip, GetParam().gop));
  }
  uint16_t port = 0;
  QRect window;
  ASSERT_NO_FATAL_FAILURE(PlayingTheRouter(port, window, GetParam().delayMS));
  TimeCodes codes;
  ASSERT_TRUE(codes.Load(clip, window));
  std::unique_ptr<srt_test::SilentStranger> stranger;
  if (GetParam().strangers) {
    stranger = std::make_unique<srt_test::SilentStranger>(zvmaf_test::LoopbackAddress(port),
                                                          srt_test::StrangerSource{"127.0.0.1", true}, 800, 120);
  }

  router.kill();
  router.waitForFinished(5000);
  const QString waiting = QString("Waiting for a caller on ANY:%1").arg(port);
  double reading = 0;
  QElapsedTimer timer;
  timer.start();
  const QImage cover = app.AwaitScreen(15000, [&](const QImage& s) {
    return BarsCovered(s, window) && (reading = program_window::ReasonReading(s, window, waiting)) >= 0.6;
  });
  app.Keep(cover, QString("srt_caller_killed_%1").arg(GetParam().name));
  const double otherwise =
      program_window::ReasonReading(cover, window, QString("Waiting for a caller on 127.0.0.1:%1").arg(port));
  std::printf("%s: %lld ms after the router's end the cover reads \"%s\" by %.2f, and by %.2f with the other "
              "address\n",
              GetParam().name, static_cast<long long>(timer.elapsed()), waiting.toUtf8().constData(), reading,
              otherwise);
  EXPECT_GE(reading, 0.6) << "the cover does not say that the program waits for a caller";
  EXPECT_LT(otherwise, 0.6) << "the reading tells no address from another";

  for (int call = 1; call <= 3; ++call) {
    SCOPED_TRACE("call " + std::to_string(call));
    const qsizetype taken = TakenInputs();
    timer.restart();
    StartRouter(port);
    const bool back = app.Await(15000, [&] { return TakenInputs() > taken; });
    const qint64 takenMS = timer.elapsed();
    // Plays: bars and a time code that runs, as AwaitPlaying sees it, each time code shown
    // one of the clip's.
    QImage last;
    int shown = 0, made = 0;
    double worst = 99;
    const bool playing = back && app.Await(15000, [&] {
      const QImage screen = app.Grab();
      if (program_window::BarsShown(screen, window)) {
        const double likeness = codes.Likeness(screen);
        worst = std::min(worst, likeness);
        ++shown;
        if (likeness < kLikeAClipsTimeCodeDB) ++made;
      }
      const bool moving = !last.isNull() && program_window::BarsShown(screen, window) &&
                          program_window::BarsShown(last, window) &&
                          program_window::TimeCodeChange(last, screen, window) > 200;
      last = screen;
      return moving;
    });
    std::printf("%s, call %d: the router took the input %lld ms and played %lld ms after its call; %d of %d grabs "
                "showed a time code like none of the clip's (the least like %.1f dB)\n",
                GetParam().name, call, static_cast<long long>(takenMS), static_cast<long long>(timer.elapsed()), made,
                shown, worst);
    ASSERT_TRUE(back) << "the router did not take the input";
    EXPECT_LT(takenMS, 3000);
    ASSERT_TRUE(playing) << "the router's stream did not play";
    EXPECT_EQ(made, 0) << "the router's stream shown decoded on the pictures of the one before";
    // Its next key frame, a GOP at most after the call is taken: where the restart was taken
    // for a stream that goes on, the picture stood still for seven seconds.
    EXPECT_LE(timer.elapsed(), GetParam().gop * 1000 / 30 + 3000);
    router.kill();
    router.waitForFinished(5000);
    app.Pause(500);
  }
  EXPECT_EQ(TakenInputs(), 4) << "a stranger took the input";
}

INSTANTIATE_TEST_SUITE_P(CallerKilled, SrtCallerKilledTest,
                         testing::Values(KilledRow{"Alone", false}, KilledRow{"StrangersFromItsHost", true},
                                         KilledRow{"AloneTwoSecondGop", false, 0, 60},
                                         KilledRow{"StrangersFromItsHostBehind50ms", true, 50}),
                         [](const testing::TestParamInfo<KilledRow>& info) { return std::string(info.param.name); });

using SrtCallerCutOffTest = StrangerWindowTest<KilledRow>;

// The router's packets cut off either way for 1.5 s, twice, while strangers from its own host
// complete silent handshakes: the router keeps the input it had, and the picture moves again
// once its packets are back (the player's own way back from the pause bounds how soon).
TEST_P(SrtCallerCutOffTest, TheRouterKeepsTheInputAndThePictureMovesAgain) {
  uint16_t port = 0;
  QRect window;
  ASSERT_NO_FATAL_FAILURE(PlayingTheRouter(port, window, GetParam().delayMS));
  srt_test::SilentStranger stranger(zvmaf_test::LoopbackAddress(port), srt_test::StrangerSource{"127.0.0.1", true},
                                    800, 120);
  for (int cut = 1; cut <= 2; ++cut) {
    SCOPED_TRACE("cut " + std::to_string(cut));
    const size_t strangersBefore = stranger.Accepted();
    SetRelaySilent(true);
    app.Pause(1500);
    SetRelaySilent(false);
    QElapsedTimer timer;
    timer.start();
    const bool playing = app.AwaitPlaying(15000, window);
    std::printf("%s, cut %d: the picture moved again %lld ms after the router's return, %zu strangers let in\n",
                GetParam().name, cut, static_cast<long long>(timer.elapsed()), stranger.Accepted() - strangersBefore);
    ASSERT_TRUE(playing) << "the router's stream did not play again";
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_EQ(TakenInputs(), 1) << "the router called again, or a stranger took the input";
  }
}

INSTANTIATE_TEST_SUITE_P(CallerCutOff, SrtCallerCutOffTest,
                         testing::Values(KilledRow{"StrangersFromItsHostBehind50ms", true, 50}),
                         [](const testing::TestParamInfo<KilledRow>& info) { return std::string(info.param.name); });

using SrtListenerKilledTest = StrangerWindowTest<KilledRow>;

// The program calling our router, which listens: killed with no goodbye, the picture stops
// under the cover; started again, twice, the program has its stream within 3 s of its return,
// on the call it made beside its silent connection, and the picture moves again.
TEST_P(SrtListenerKilledTest, TheProgramCallingHasTheRouterBackWithin3SecondsOfItsReturnAndPlays) {
  const uint16_t port = zvmaf_test::FreePort(SOCK_DGRAM);
  ASSERT_NE(port, 0);
  const QStringList listening{LUMENAR_DEFAULT_CLIP, QString("srt://:%1?mode=listener&latency=200").arg(port)};
  ASSERT_NO_FATAL_FAILURE(StartRouterWith(listening));
  app.Start({"-i", QString("srt://127.0.0.1:%1?latency=200").arg(port)});
  const QRect window = app.ShownWindow();
  ASSERT_EQ(window.width(), 1073) << "no window";
  ASSERT_TRUE(app.PassFirstStart()) << "no licence or what's new to pass";
  ASSERT_TRUE(app.AwaitPlaying(15000, window)) << "the router's stream did not play";
  for (int restart = 1; restart <= 2; ++restart) {
    SCOPED_TRACE("restart " + std::to_string(restart));
    router.kill();
    router.waitForFinished(5000);
    ASSERT_TRUE(app.Await(15000, [&] { return BarsCovered(app.Grab(), window); })) << "no cover after the end";
    const qsizetype taken = TakenBack();
    QElapsedTimer timer;
    timer.start();
    ASSERT_NO_FATAL_FAILURE(StartRouterWith(listening));
    const bool back = app.Await(15000, [&] { return TakenBack() > taken; });
    const qint64 backMS = timer.elapsed();
    const bool playing = back && app.AwaitPlaying(15000, window);
    std::printf("%s, restart %d: the stream was back %lld ms and the picture moved again %lld ms after the "
                "router's return\n",
                GetParam().name, restart, static_cast<long long>(backMS), static_cast<long long>(timer.elapsed()));
    ASSERT_TRUE(back) << "the program did not take the router back";
    EXPECT_LT(backMS, 3000);
    ASSERT_TRUE(playing) << "the router's stream did not play again";
  }
}

INSTANTIATE_TEST_SUITE_P(ListenerKilled, SrtListenerKilledTest, testing::Values(KilledRow{"Alone", false}),
                         [](const testing::TestParamInfo<KilledRow>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    HandshakesFrom, SrtStrangersFromManySourcesTest,
    testing::Values(Strangers{"a new port of one host each", {"127.0.0.2", true}},
                    Strangers{"a new address each", {""}}),
    [](const testing::TestParamInfo<Strangers>& info) { return info.index == 0 ? "ManyPorts" : "ManyAddresses"; });

}  // namespace
