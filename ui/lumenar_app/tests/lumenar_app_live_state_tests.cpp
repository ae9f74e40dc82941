// What the window tells of a live stream whose sender goes, on a fresh profile: for every kind
// of live input, a stream served over the web and a named pipe, the picture dims under the
// waiting cover within 2 s of the sender's end (a TCP sender that closed its connection, the web
// server's refusal, a pipe's writer that closed it and an SRT listener's wait for a caller are
// also named there) and plays again when the sender is back; and the words of a
// library (FFmpeg's complaints about a stream joined between key frames) never show as the
// reason, while a real failure still does: among them a qvtp or RIST sender whose key the
// program was not given, and a sender or caller kept away by the secret the program has. While
// an input gives nothing to show, the face says why in the engine's words and nothing false:
// a pipe whose writers go without writing, a UDP sender of tables alone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "program_window.h"
#include "zvmaf_free_port.h"
#include "zvmaf_keyed_junk.h"
#include "zvmaf_ts_captures.h"
#include "zvmaf_udp_peer.h"

namespace {

using program_window::BarsCovered;
using program_window::BarsShown;
using program_window::ReasonShown;
using program_window::TimeCodeChange;

// What sends one row's stream: started and stopped again as a sender comes and goes.
class Sender {
 public:
  virtual ~Sender() = default;
  virtual bool Start() = 0;
  virtual void Stop() = 0;
};

// A sender that is a program (our router, ffmpeg): killed at its end, so that it stops at once.
class ProgramSender : public Sender {
 public:
  ProgramSender(QString program, QStringList arguments) : program_(std::move(program)), arguments_(std::move(arguments)) {}
  ~ProgramSender() override { Stop(); }
  bool Start() override {
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setStandardErrorFile(QProcess::nullDevice());
    process_.start(program_, arguments_);
    return process_.waitForStarted(5000);
  }
  void Stop() override {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(3000);
  }
  qint64 ProcessId() const { return process_.processId(); }

 private:
  QString program_;
  QStringList arguments_;
  QProcess process_;
};

// ffmpeg writing the clip at its own pace, looped, into a named pipe it makes for the row, as an
// encoder writes into one; killed, it closes the pipe.
class PipeSender : public ProgramSender {
 public:
  explicit PipeSender(const QString& pipe)
      : ProgramSender("ffmpeg", {"-nostdin", "-loglevel", "error", "-re", "-stream_loop", "-1", "-i",
                                 LUMENAR_DEFAULT_CLIP, "-c", "copy", "-f", "mpegts", "-y", pipe}),
        pipe_(pipe) {
    made_ = ::mkfifo(pipe_.toUtf8().constData(), 0600) == 0;
  }
  ~PipeSender() override {
    Stop();
    QFile::remove(pipe_);
  }
  bool Start() override { return made_ && ProgramSender::Start(); }

 private:
  QString pipe_;
  bool made_ = false;
};

// The same writer stalled at its end (stopped, the pipe still open) and going on when it is back.
class StalledPipeSender : public PipeSender {
 public:
  using PipeSender::PipeSender;
  ~StalledPipeSender() override {
    if (stopped_) ::kill(static_cast<pid_t>(ProcessId()), SIGCONT);
  }
  bool Start() override {
    if (!stopped_) return PipeSender::Start();
    stopped_ = false;
    return ::kill(static_cast<pid_t>(ProcessId()), SIGCONT) == 0;
  }
  void Stop() override { stopped_ = ::kill(static_cast<pid_t>(ProcessId()), SIGSTOP) == 0; }

 private:
  bool stopped_ = false;
};

// The named pipe of the row on `port`.
QString PipeOn(uint16_t port) { return QDir::temp().filePath(QString("lumenar_live_state_pipe_%1.ts").arg(port)); }

// ffmpeg sending the clip at its own pace, looped, with `output` as its output's options and
// address.
std::unique_ptr<Sender> PacedClipSender(const QStringList& output) {
  return std::make_unique<ProgramSender>(
      "ffmpeg", QStringList{"-nostdin", "-loglevel", "error", "-re", "-stream_loop", "-1", "-i", LUMENAR_DEFAULT_CLIP,
                            "-c", "copy"} + output);
}

// The default clip with a key frame every 4 s, cut 2 s into a picture group: a sender that
// (re)starts with it is sent pictures that need an earlier key frame for 2 s, as an encoder
// restarted into a multiplexer that runs on, or a backup one joined, is. Made once a program.
QString ClipBetweenKeyFrames() {
  static QTemporaryDir folder;
  static const QString cut = [] {
    const QString whole = folder.filePath("long_gop.ts");
    const QString cut = folder.filePath("between_key_frames.ts");
    QProcess encode;
    encode.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-i", LUMENAR_DEFAULT_CLIP, "-c:v", "libx264",
                            "-preset", "ultrafast", "-g", "120", "-keyint_min", "120", "-sc_threshold", "0", "-c:a",
                            "copy", "-f", "mpegts", whole});
    encode.waitForFinished(60000);
    QProcess trim;
    trim.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-i", whole, "-ss", "2", "-c", "copy", "-copyinkf",
                          "-f", "mpegts", cut});
    trim.waitForFinished(60000);
    return cut;
  }();
  return cut;
}

// One live input: the address the program opens, and its sender on `port`; whether the sender's
// end is named on the cover.
struct LiveRow {
  const char* name;
  QString (*address)(uint16_t port);
  std::unique_ptr<Sender> (*sender)(uint16_t port);
  bool named;
};

const QString kKey = "00112233445566778899aabbccddeeff";

const LiveRow kLiveRows[] = {
    // Our router calls the program's RIST listener; a receive buffer of 300 ms in place of
    // librist's second.
    {"Rist",
     [](uint16_t port) { return QString("rist://@127.0.0.1:%1?recovery-msmin=300&recovery-msmax=300").arg(port); },
     [](uint16_t port) -> std::unique_ptr<Sender> {
       return std::make_unique<ProgramSender>(ZVMAF_STREAM_RELAY,
                                              QStringList{LUMENAR_DEFAULT_CLIP, QString("rist://127.0.0.1:%1").arg(port)});
     },
     false},
    {"Qvtp", [](uint16_t port) { return QString("qvtp://127.0.0.1:%1?key=%2").arg(port).arg(kKey); },
     [](uint16_t port) -> std::unique_ptr<Sender> {
       return std::make_unique<ProgramSender>(
           ZVMAF_STREAM_RELAY, QStringList{LUMENAR_DEFAULT_CLIP, QString("qvtp://127.0.0.1:%1?key=%2").arg(port).arg(kKey)});
     },
     false},
    // SRT both ways with our router: its connection outlives the router's end by the
    // peer-idle time, seconds in which nothing arrives. The listener, which listens again a
    // second after its caller's end, says on the cover that it waits for a caller.
    {"SrtListener", [](uint16_t port) { return QString("srt://127.0.0.1:%1?mode=listener").arg(port); },
     [](uint16_t port) -> std::unique_ptr<Sender> {
       return std::make_unique<ProgramSender>(ZVMAF_STREAM_RELAY,
                                              QStringList{LUMENAR_DEFAULT_CLIP, QString("srt://127.0.0.1:%1").arg(port)});
     },
     true},
    {"SrtCaller", [](uint16_t port) { return QString("srt://127.0.0.1:%1").arg(port); },
     [](uint16_t port) -> std::unique_ptr<Sender> {
       return std::make_unique<ProgramSender>(
           ZVMAF_STREAM_RELAY, QStringList{LUMENAR_DEFAULT_CLIP, QString("srt://:%1?mode=listener").arg(port)});
     },
     false},
    // The program calls ffmpeg listening on TCP; its end closes the connection.
    {"Tcp", [](uint16_t port) { return QString("tcp://127.0.0.1:%1").arg(port); },
     [](uint16_t port) -> std::unique_ptr<Sender> {
       return PacedClipSender({"-f", "mpegts", QString("tcp://127.0.0.1:%1?listen=1").arg(port)});
     },
     true},
    // ffmpeg as a web server, whose clip the demuxer reads itself; while the server is away
    // the engine's attempts are refused, and it says so on the cover.
    {"Http", [](uint16_t port) { return QString("http://127.0.0.1:%1/clip.ts").arg(port); },
     [](uint16_t port) -> std::unique_ptr<Sender> {
       return PacedClipSender({"-f", "mpegts", "-listen", "1", QString("http://127.0.0.1:%1/clip.ts").arg(port)});
     },
     true},
    // A named pipe given as the file to play: its writer's end is named on the cover, a writer
    // that stalls only covers the picture.
    {"Pipe", PipeOn, [](uint16_t port) -> std::unique_ptr<Sender> { return std::make_unique<PipeSender>(PipeOn(port)); },
     true},
    {"PipeStalled", PipeOn,
     [](uint16_t port) -> std::unique_ptr<Sender> { return std::make_unique<StalledPipeSender>(PipeOn(port)); }, false},
    // UDP from ffmpeg, the input whose cover already came before the others'.
    {"Udp", [](uint16_t port) { return QString("udp://127.0.0.1:%1").arg(port); },
     [](uint16_t port) -> std::unique_ptr<Sender> {
       return PacedClipSender({"-f", "mpegts", QString("udp://127.0.0.1:%1").arg(port)});
     },
     false},
    // UDP from ffmpeg whose stream begins between two key frames, at each start: the bytes come
    // 2 s before the first picture does.
    {"UdpBetweenKeyFrames", [](uint16_t port) { return QString("udp://127.0.0.1:%1").arg(port); },
     [](uint16_t port) -> std::unique_ptr<Sender> {
       return std::make_unique<ProgramSender>(
           "ffmpeg", QStringList{"-nostdin", "-loglevel", "error", "-re", "-stream_loop", "-1", "-i",
                                 ClipBetweenKeyFrames(), "-c", "copy", "-copyinkf", "-f", "mpegts",
                                 QString("udp://127.0.0.1:%1").arg(port)});
     },
     false},
    // ffmpeg's RTP with Pro-MPEG FEC, media on the base port and FEC on the next two even ones.
    {"RtpProMpegFec", [](uint16_t port) { return QString("rtp://127.0.0.1:%1?fec=prompeg").arg(port); },
     [](uint16_t port) -> std::unique_ptr<Sender> {
       return PacedClipSender(
           {"-f", "rtp_mpegts", "-fec", "prompeg=l=5:d=20", QString("rtp://127.0.0.1:%1").arg(port)});
     },
     false},
};

void PrintTo(const LiveRow& row, std::ostream* out) { *out << row.name; }

// The program on a fresh profile past the licence and what's new, playing `input`.
void StartWith(program_window::ProgramWindow& app, const QString& input) {
  ASSERT_TRUE(app.Seed(QJsonObject{{"eulaDisplayed", true}, {"whatsNewVersionShown", "1.2"}}));
  app.Start({"-i", input});
}

class LiveStateTest : public program_window::ProgramWindowRowTest<LiveRow> {};

TEST_P(LiveStateTest, TheCoverComesWithTheSendersEndAndGoesWhenItIsBack) {
  const LiveRow& row = GetParam();
  // RTP takes the base port and the next five (FEC and the RTCP beside each).
  const uint16_t port = zvmaf_test::FreeUdpPortRange(6);
  ASSERT_NE(port, 0);
  const std::unique_ptr<Sender> sender = row.sender(port);
  const QString input = row.address(port);
  SCOPED_TRACE(input.toStdString());
  // The sender first: a TCP caller refused at its first attempt tries again only 10 s later.
  ASSERT_TRUE(sender->Start());
  StartWith(app, input);
  const QRect window = app.ShownWindow();
  ASSERT_EQ(window.width(), 1073) << "no window";
  ASSERT_TRUE(app.AwaitPlaying(30000, window)) << "the stream never played";
  // Well into the stream, the picture is live: uncovered, with no reason.
  app.Pause(2000);
  QImage screen = app.Grab();
  EXPECT_FALSE(BarsCovered(screen, window));
  EXPECT_FALSE(ReasonShown(screen, window));

  QElapsedTimer ended;
  sender->Stop();
  ended.start();
  bool covered = false;
  // The cover was there by the time the grab that saw it began, give or take that grab's
  // own time. The last grab before it shows the sender's last picture, still by then.
  qint64 grabStarted = 0;
  QImage last;
  app.Await(15000, [&] {
    grabStarted = ended.elapsed();
    screen = app.Grab();
    covered = BarsCovered(screen, window);
    if (BarsShown(screen, window)) last = screen;
    return covered;
  });
  const qint64 coveredAfter = ended.elapsed();
  app.Keep(screen, QString("live_state_%1_covered").arg(row.name));
  ASSERT_TRUE(covered) << "the picture stayed live after its sender went";
  std::printf("%s: covered %lld ms after the sender's end, by a grab that began at %lld ms\n", row.name,
              static_cast<long long>(coveredAfter), static_cast<long long>(grabStarted));
  EXPECT_LE(grabStarted, 2000) << "no cover within 2 s of the sender's end";
  if (row.named) {
    bool named = false;
    screen = app.AwaitScreen(5000, [&](const QImage& s) { return ReasonShown(s, window); }, &named);
    app.Keep(screen, QString("live_state_%1_named").arg(row.name));
    EXPECT_TRUE(named) << "the closed connection is not named on the cover";
  } else {
    // Still waiting, and in no library's words: none of the libraries' lines is a reason.
    app.Pause(2000);
    screen = app.Grab();
    EXPECT_TRUE(BarsCovered(screen, window)) << "the cover went while nothing came";
    EXPECT_FALSE(ReasonShown(screen, window));
  }

  // Away for 4 s at least: the web server's engine waits longer and longer between attempts.
  if (ended.elapsed() < 4000) app.Pause(static_cast<int>(4000 - ended.elapsed()));
  QElapsedTimer back;
  ASSERT_TRUE(sender->Start());
  back.start();
  // A TCP caller tries again 10 s after the last attempt. Until the sender's first picture
  // comes, the last one of the sender that went stays under the cover: the cover lifting with
  // the bytes left it shown as live, 0.3-1.9 s.
  int grabs = 0;
  int lastShown = 0;
  QImage before;
  EXPECT_TRUE(app.Await(40000, [&] {
    const QImage now = app.Grab();
    ++grabs;
    if (BarsShown(now, window) && !last.isNull() && TimeCodeChange(last, now, window) <= 10) ++lastShown;
    const bool moving = !before.isNull() && BarsShown(now, window) && BarsShown(before, window) &&
                        TimeCodeChange(before, now, window) > 200;
    before = now;
    return moving;
  })) << "the picture did not come back with its sender";
  std::printf("%s: playing again %lld ms after the sender came back; %d of %d grabs showed the last picture "
              "uncovered\n",
              row.name, static_cast<long long>(back.elapsed()), lastShown, grabs);
  EXPECT_EQ(lastShown, 0) << "the sender's last picture shown as live before the next sender's first";
  screen = app.Grab();
  EXPECT_FALSE(BarsCovered(screen, window));
  EXPECT_FALSE(ReasonShown(screen, window)) << "the reason stayed with the picture back";
}

INSTANTIATE_TEST_SUITE_P(Inputs, LiveStateTest, ::testing::ValuesIn(kLiveRows),
                         [](const ::testing::TestParamInfo<LiveRow>& info) { return std::string(info.param.name); });

// What the face says while an input gives nothing to show, and that it says nothing false: a
// pipe whose writers come and go without writing still waits for its writer, in the reader's
// words (it was given up as "No Stream Found in the Input." at each), and a UDP sender of tables
// alone is named as that ("Program Tables but No Media Packets: ..."; it showed the plain
// connecting face for as long as it ran). Then a real sender plays, and the words go.
struct WaitingRow {
  const char* name;
  QString (*address)(uint16_t port);
  // The engine's words that must show.
  QString (*words)(uint16_t port);
  // What sends nothing to show: called again and again while the face is watched; true once
  // it has done what it does at least once.
  std::function<bool()> (*idle)(uint16_t port);
  std::unique_ptr<Sender> (*sender)(uint16_t port);
};

// A writer of the pipe that opens it and closes it again without writing, three times a
// third of a second apart, once the program holds it open.
std::function<bool()> MuteWriters(uint16_t port) {
  const QByteArray pipe = PipeOn(port).toUtf8();
  auto state = std::make_shared<std::pair<int, QElapsedTimer>>(0, QElapsedTimer());
  return [pipe, state] {
    if (state->first >= 3) return true;
    if (state->second.isValid() && state->second.elapsed() < 333) return false;
    const int fd = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) return false;
    ::close(fd);
    ++state->first;
    state->second.start();
    return state->first >= 3;
  };
}

// The default clip's program tables alone (its PAT, SDT and PMT, as ffmpeg wrote them), sent
// to the port every tenth of a second at most, their continuity counters running on.
std::function<bool()> TablesAloneSender(uint16_t port) {
  std::ifstream file(LUMENAR_DEFAULT_CLIP, std::ios::binary);
  const std::string clip((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::string tables;
  std::vector<int> seen;
  const std::string all = zvmaf_test::PacketsOf(clip, zvmaf_test::IsTablePID);
  for (size_t at = 0; at + 188 <= all.size() && seen.size() < 3; at += 188) {
    const int pid = zvmaf_test::PacketPID(all, at);
    if (std::find(seen.begin(), seen.end(), pid) != seen.end()) continue;
    seen.push_back(pid);
    tables += all.substr(at, 188);
  }
  auto peer = std::make_shared<zvmaf_test::UdpPeer>();
  auto sent = std::make_shared<std::pair<int, QElapsedTimer>>(0, QElapsedTimer());
  return [peer, sent, tables, port]() mutable {
    if (tables.empty()) return false;
    if (!sent->second.isValid() || sent->second.elapsed() >= 100) {
      for (size_t at = 0; at < tables.size(); at += 188) {
        tables[at + 3] = static_cast<char>((tables[at + 3] & 0xF0) | ((tables[at + 3] + 1) & 0x0F));
      }
      peer->SendTo(port, tables);
      ++sent->first;
      sent->second.start();
    }
    return sent->first > 0;
  };
}

const WaitingRow kWaitingRows[] = {
    {"PipeWhoseWritersGoWithoutWriting", PipeOn,
     [](uint16_t port) { return QString("Nothing Written to '%1' Yet: Waiting for Its Writer.").arg(PipeOn(port)); },
     MuteWriters, [](uint16_t port) -> std::unique_ptr<Sender> { return std::make_unique<PipeSender>(PipeOn(port)); }},
    {"UdpTablesAlone", [](uint16_t port) { return QString("udp://127.0.0.1:%1").arg(port); },
     [](uint16_t) { return QString("Program Tables but No Media Packets: Waiting for the Streams They Name."); },
     TablesAloneSender,
     [](uint16_t port) -> std::unique_ptr<Sender> {
       return PacedClipSender({"-f", "mpegts", QString("udp://127.0.0.1:%1").arg(port)});
     }},
};

void PrintTo(const WaitingRow& row, std::ostream* out) { *out << row.name; }

class WaitingWordTest : public program_window::ProgramWindowRowTest<WaitingRow> {};

TEST_P(WaitingWordTest, TheFaceSaysWhyNothingComesAndNothingFalseAndThenItPlays) {
  const WaitingRow& row = GetParam();
  const uint16_t port = zvmaf_test::FreePort(SOCK_DGRAM);
  ASSERT_NE(port, 0);
  // Made first: the pipe is made with its writer.
  const std::unique_ptr<Sender> sender = row.sender(port);
  StartWith(app, row.address(port));
  const QRect window = app.ShownWindow();
  ASSERT_EQ(window.width(), 1073) << "no window";
  QElapsedTimer shown;
  shown.start();
  const std::function<bool()> idle = row.idle(port);
  const QByteArray words = row.words(port).toUtf8();
  bool named = false;
  bool idled = false;
  QImage screen = app.AwaitScreen(
      20000,
      [&](const QImage& s) {
        idled = idle() || idled;
        return idled && app.Output().contains(words) && ReasonShown(s, window);
      },
      &named);
  app.Keep(screen, QString("live_state_waiting_%1").arg(row.name));
  ASSERT_TRUE(named) << "not named on the face within " << shown.elapsed() << " ms";
  std::printf("%s: named %lld ms after the window\n", row.name, static_cast<long long>(shown.elapsed()));
  // Still waiting, in those words, with no failure of the input among them.
  app.Await(2000, [&] {
    idle();
    return false;
  });
  EXPECT_TRUE(ReasonShown(app.Grab(), window)) << "the words went";
  for (const char* falseWord : {"No Stream Found", "Operation not permitted", "Error Obtaining Stream Information"}) {
    EXPECT_FALSE(app.Output().contains(falseWord)) << falseWord;
  }

  ASSERT_TRUE(sender->Start());
  QElapsedTimer back;
  back.start();
  EXPECT_TRUE(app.AwaitPlaying(30000, window)) << "the sender's stream never played";
  std::printf("%s: playing %lld ms after its sender began\n", row.name, static_cast<long long>(back.elapsed()));
  EXPECT_FALSE(ReasonShown(app.Grab(), window)) << "the words stayed with the picture";
}

INSTANTIATE_TEST_SUITE_P(Inputs, WaitingWordTest, ::testing::ValuesIn(kWaitingRows),
                         [](const ::testing::TestParamInfo<WaitingRow>& info) { return std::string(info.param.name); });

// A qvtp or RIST sender whose key the program was not given: its packets arrive and are
// thrown away, and the connecting face says so, in the engine's words, where it used to say
// nothing for as long as it waited; with the sender's key the same stream plays.
class KeyTest : public ::testing::Test {};

TEST_F(KeyTest, PacketsTheKeyCannotReadAreNamedOnTheConnectingFace) {
  const QString keyA = "00112233445566778899aabbccddeeff";
  const QString keyB = "ffeeddccbbaa99887766554433221100";
  struct Case {
    const char* what;
    QString (*address)(uint16_t port, const QString& key);
    QString (*output)(uint16_t port, const QString& key);
    bool sendersKey;
  };
  const auto qvtp = [](uint16_t port, const QString& key) {
    return QString("qvtp://127.0.0.1:%1?key=%2").arg(port).arg(key);
  };
  const auto ristIn = [](uint16_t port, const QString& key) {
    return QString("rist://@127.0.0.1:%1?recovery-msmin=300&recovery-msmax=300&passphrase=%2").arg(port).arg(key);
  };
  const auto ristOut = [](uint16_t port, const QString& key) {
    return QString("rist://127.0.0.1:%1?passphrase=%2").arg(port).arg(key);
  };
  const Case cases[] = {
      {"qvtp, another key", qvtp, qvtp, false},
      {"qvtp, the sender's key", qvtp, qvtp, true},
      {"RIST, another passphrase", ristIn, ristOut, false},
      {"RIST, the sender's passphrase", ristIn, ristOut, true},
  };
  const QByteArray sentence = "but cannot be read: check the key.";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint16_t port = zvmaf_test::FreePort(SOCK_DGRAM);
    ASSERT_NE(port, 0);
    ProgramSender router(ZVMAF_STREAM_RELAY, {LUMENAR_DEFAULT_CLIP, c.output(port, keyA)});
    ASSERT_TRUE(router.Start());
    program_window::ProgramWindow run("software");
    ASSERT_TRUE(run.Seed(QJsonObject{{"eulaDisplayed", true}, {"whatsNewVersionShown", "1.2"}}));
    run.Start({"-i", c.address(port, c.sendersKey ? keyA : keyB)});
    const QRect window = run.ShownWindow();
    ASSERT_EQ(window.width(), 1073) << "no window";
    QElapsedTimer shown;
    shown.start();
    if (c.sendersKey) {
      EXPECT_TRUE(run.AwaitPlaying(30000, window)) << "the stream never played";
      std::printf("%s: playing %lld ms after the window\n", c.what, static_cast<long long>(shown.elapsed()));
      EXPECT_FALSE(run.Output().contains(sentence));
    } else {
      bool named = false;
      const QImage screen = run.AwaitScreen(
          20000, [&](const QImage& s) { return run.Output().contains(sentence) && ReasonShown(s, window); }, &named);
      run.Keep(screen, QString("live_state_key_%1").arg(c.address(0, "").section(':', 0, 0)));
      std::printf("%s: named %lld ms after the window\n", c.what, static_cast<long long>(shown.elapsed()));
      EXPECT_TRUE(named) << "the wrong key is not named on the connecting face";
      // 1.4-2.6 s here, 2.5-4.5 s on two busy cores.
      EXPECT_LE(shown.elapsed(), 12000) << "named, but not within a few seconds";
      EXPECT_FALSE(BarsShown(screen, window));
      // A flood of such packets writes few lines.
      EXPECT_LE(run.Output().count(sentence), 3) << "the report is a flood";
    }
    if (HasFailure()) std::printf("the program's output:\n%s\n", run.Output().right(8000).constData());
  }
}

// A secret held to, and named where it keeps the stream away: a RIST input with one shows
// nothing of our router sending without it, listening or called, or with another; an SRT
// listener with one refuses our router calling with another or none. Each is named on the
// connecting face, in the engine's words, once, within a few seconds; with the sender's
// secret the stream plays and nothing is named, also among a hostile peer's keyed junk (it wrote
// 2 MB a second of librist's lines to the program's output, and named the proper sender).
struct SecretRow {
  const char* name;
  QString (*input)(uint16_t port);
  QString (*output)(uint16_t port);
  // The words the face shows; null where the stream plays.
  const char* sentence;
  // A hostile peer floods the input with keyed junk while the stream plays.
  bool junk = false;
};

const QString kOtherKey = "ffeeddccbbaa99887766554433221100";
constexpr const char* kWithoutEncryption = "without encryption: check the sender's secret.";

const SecretRow kSecretRows[] = {
    {"RistListenerSenderWithNone",
     [](uint16_t port) {
       return QString("rist://@127.0.0.1:%1?recovery-msmin=300&recovery-msmax=300&passphrase=%2").arg(port).arg(kKey);
     },
     [](uint16_t port) { return QString("rist://127.0.0.1:%1").arg(port); }, kWithoutEncryption},
    {"RistCallerSenderWithAnother",
     [](uint16_t port) { return QString("rist://127.0.0.1:%1?passphrase=%2").arg(port).arg(kOtherKey); },
     [](uint16_t port) { return QString("rist://@127.0.0.1:%1?passphrase=%2").arg(port).arg(kKey); },
     "but cannot be read: check the key."},
    {"RistCallerSenderWithNone",
     [](uint16_t port) { return QString("rist://127.0.0.1:%1?passphrase=%2").arg(port).arg(kOtherKey); },
     [](uint16_t port) { return QString("rist://@127.0.0.1:%1").arg(port); }, kWithoutEncryption},
    {"RistCallerTheSendersSecret",
     [](uint16_t port) { return QString("rist://127.0.0.1:%1?passphrase=%2").arg(port).arg(kKey); },
     [](uint16_t port) { return QString("rist://@127.0.0.1:%1?passphrase=%2").arg(port).arg(kKey); }, nullptr},
    // The sender's secret, and a hostile peer's 20,000 keyed junk packets a second beside it.
    {"RistListenerTheSendersSecretAmongJunk",
     [](uint16_t port) {
       return QString("rist://@127.0.0.1:%1?recovery-msmin=300&recovery-msmax=300&passphrase=%2").arg(port).arg(kKey);
     },
     [](uint16_t port) { return QString("rist://127.0.0.1:%1?passphrase=%2").arg(port).arg(kKey); }, nullptr, true},
    {"SrtListenerCallerWithAnother",
     [](uint16_t port) { return QString("srt://127.0.0.1:%1?mode=listener&passphrase=%2").arg(port).arg(kKey); },
     [](uint16_t port) { return QString("srt://127.0.0.1:%1?passphrase=%2").arg(port).arg(kOtherKey); },
     "was refused: its passphrase does not match."},
    {"SrtListenerCallerWithNone",
     [](uint16_t port) { return QString("srt://127.0.0.1:%1?mode=listener&passphrase=%2").arg(port).arg(kKey); },
     [](uint16_t port) { return QString("srt://127.0.0.1:%1").arg(port); }, "was refused: it has no passphrase."},
};

void PrintTo(const SecretRow& row, std::ostream* out) { *out << row.name; }

class SecretTest : public ::testing::TestWithParam<SecretRow> {};

// The program's processor time so far, in clock ticks.
long long ProcessTicks(qint64 pid) {
  QFile stat(QString("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = stat.readAll().split(')').last().trimmed().split(' ');
  // utime and stime, the 14th and 15th fields, counted after the name.
  return fields.size() > 13 ? fields[11].toLongLong() + fields[12].toLongLong() : 0;
}

// 5 s of a hostile peer's keyed junk from an address of its own, sent from the test's own loop,
// and 16 packets among it that librist decrypts: the picture goes on moving, librist's lines of
// the junk are a few, and the one line of the engine's names the junk's host.
void PlaysAmongJunk(program_window::ProgramWindow& run, const QRect& window, uint16_t port) {
  zvmaf_test::KeyedJunk junk(port, 20000);
  ASSERT_TRUE(junk.Bound());
  const qsizetype outputBefore = run.Output().size();
  const long long ticksBefore = ProcessTicks(run.ProcessId());
  QElapsedTimer flood;
  flood.start();
  QImage last;
  int grabs = 0, moved = 0;
  bool undecryptable = false;
  run.Await(5000, [&] {
    junk.Pump();
    if (!undecryptable && flood.elapsed() > 1000) {
      junk.SendUndecryptable(16);
      undecryptable = true;
    }
    // A grab every half second, the junk pumped between.
    if (flood.elapsed() < 500 * (grabs + 1)) return false;
    const QImage screen = run.Grab();
    junk.Pump();
    ++grabs;
    if (!last.isNull() && BarsShown(screen, window) && TimeCodeChange(last, screen, window) > 200) ++moved;
    last = screen;
    return false;
  });
  const double seconds = flood.elapsed() / 1000.0;
  const long long ticks = ProcessTicks(run.ProcessId()) - ticksBefore;
  const QByteArray said = run.Output().mid(outputBefore);
  std::printf("%llu junk packets in %.1f s: the program spent %.2f of a core and wrote %lld bytes; the picture moved "
              "in %d of %d grabs\n",
              static_cast<unsigned long long>(junk.Sent()), seconds,
              static_cast<double>(ticks) / ::sysconf(_SC_CLK_TCK) / seconds, static_cast<long long>(said.size()), moved,
              grabs - 1);
  EXPECT_GT(junk.Sent(), 50000u);
  EXPECT_GE(moved, grabs - 3) << "the picture stood among the junk";
  EXPECT_LE(said.count("Packet too small"), 6) << "a line a junk packet";
  EXPECT_TRUE(said.contains("Packets arrive from 127.0.0.2 but cannot be read")) << said.right(4000).constData();
  EXPECT_FALSE(said.contains("Packets arrive from 127.0.0.1")) << "the proper sender named";
}

TEST_P(SecretTest, WhatKeepsTheStreamAwayIsNamedAndNothingOfItShown) {
  const SecretRow& row = GetParam();
  const uint16_t port = zvmaf_test::FreePort(SOCK_DGRAM);
  ASSERT_NE(port, 0);
  ProgramSender router(ZVMAF_STREAM_RELAY, {LUMENAR_DEFAULT_CLIP, row.output(port)});
  ASSERT_TRUE(router.Start());
  program_window::ProgramWindow run("software");
  ASSERT_TRUE(run.Ready()) << "no X server";
  ASSERT_TRUE(run.Seed(QJsonObject{{"eulaDisplayed", true}, {"whatsNewVersionShown", "1.2"}}));
  run.Start({"-i", row.input(port)});
  const QRect window = run.ShownWindow();
  ASSERT_EQ(window.width(), 1073) << "no window";
  QElapsedTimer shown;
  shown.start();
  if (row.sentence == nullptr) {
    EXPECT_TRUE(run.AwaitPlaying(30000, window)) << "the stream never played";
    std::printf("%s: playing %lld ms after the window\n", row.name, static_cast<long long>(shown.elapsed()));
    if (row.junk) {
      PlaysAmongJunk(run, window, port);
    } else {
      EXPECT_FALSE(run.Output().contains("Packets arrive"));
    }
  } else {
    const QByteArray sentence = row.sentence;
    bool named = false;
    QImage screen = run.AwaitScreen(
        20000, [&](const QImage& s) { return run.Output().contains(sentence) && ReasonShown(s, window); }, &named);
    const qint64 namedAfter = shown.elapsed();
    ASSERT_TRUE(named) << "not named on the connecting face within " << namedAfter << " ms";
    std::printf("%s: named %lld ms after the window\n", row.name, static_cast<long long>(namedAfter));
    // 1.1-4.3 s here, 2.3-7.0 s on two busy cores.
    EXPECT_LE(namedAfter, 12000) << "named, but not within a few seconds";
    // Nothing of the sender is shown while the router goes on sending.
    run.Pause(3000);
    screen = run.Grab();
    run.Keep(screen, QString("live_state_secret_%1").arg(row.name));
    EXPECT_FALSE(BarsShown(screen, window)) << "the sender's picture is shown";
    EXPECT_TRUE(ReasonShown(screen, window)) << "the reason went";
    EXPECT_EQ(run.Output().count(sentence), 1) << "named again and again";
  }
  if (HasFailure()) std::printf("the program's output:\n%s\n", run.Output().right(8000).constData());
}

INSTANTIATE_TEST_SUITE_P(Inputs, SecretTest, ::testing::ValuesIn(kSecretRows),
                         [](const ::testing::TestParamInfo<SecretRow>& info) { return std::string(info.param.name); });

// An SRT open that joins our router's stream between two key frames: the decoder's library
// complains until the next one, seconds later, yet the window shows no reason on the way to the
// picture. A wrong passphrase, the engine's own failure, is named.
class ReasonTest : public ::testing::Test {};

TEST_F(ReasonTest, ALibrarysWordsAreNoReasonAndAFailureIsNamed) {
  const uint16_t port = zvmaf_test::FreePort(SOCK_DGRAM);
  ASSERT_NE(port, 0);
  // The default clip with a key frame every 5 s only: an open a second or two into the
  // stream joins between two of them.
  QTemporaryDir folder;
  const QString clip = folder.filePath("long_gop.ts");
  QProcess encode;
  encode.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-i", LUMENAR_DEFAULT_CLIP, "-c:v", "libx264",
                          "-preset", "ultrafast", "-g", "150", "-keyint_min", "150", "-sc_threshold", "0", "-c:a",
                          "copy", "-f", "mpegts", clip});
  ASSERT_TRUE(encode.waitForFinished(30000) && encode.exitCode() == 0) << "no clip";
  const QString passphrase = "aa00bb11cc22dd33";
  ProgramSender router(ZVMAF_STREAM_RELAY,
                       {clip, QString("srt://:%1?mode=listener&passphrase=%2").arg(port).arg(passphrase)});
  ASSERT_TRUE(router.Start());
  struct Case {
    const char* what;
    QString input;
    bool fails;
  };
  const Case cases[] = {
      {"joined between key frames", QString("srt://127.0.0.1:%1?passphrase=%2").arg(port).arg(passphrase), false},
      {"a wrong passphrase", QString("srt://127.0.0.1:%1?passphrase=ffffffffffffffff").arg(port), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    program_window::ProgramWindow run("software");
    ASSERT_TRUE(run.Seed(QJsonObject{{"eulaDisplayed", true}, {"whatsNewVersionShown", "1.2"}}));
    run.Start({"-i", c.input});
    const QRect window = run.ShownWindow();
    ASSERT_EQ(window.width(), 1073) << "no window";
    // Every grab from the window on, until the picture plays or the reason shows.
    int grabs = 0, named = 0;
    QImage last;
    run.Await(30000, [&] {
      const QImage screen = run.Grab();
      ++grabs;
      if (ReasonShown(screen, window)) {
        ++named;
        last = screen;
      }
      return c.fails ? named > 0 : BarsShown(screen, window);
    });
    if (!last.isNull()) run.Keep(last, QString("live_state_reason_%1").arg(c.fails ? "failure" : "join"));
    std::printf("%s: %d grabs, %d with a reason\n", c.what, grabs, named);
    if (c.fails) {
      EXPECT_GT(named, 0) << "the failure was not named";
      EXPECT_FALSE(BarsShown(run.Grab(), window));
    } else {
      EXPECT_EQ(named, 0) << "a reason showed on a stream that plays";
      EXPECT_TRUE(BarsShown(run.Grab(), window)) << "the stream never played";
      EXPECT_TRUE(run.Output().contains("non-existing PPS")) << "the open did not join between key frames";
    }
    if (HasFailure()) std::printf("the program's output:\n%s\n", run.Output().right(8000).constData());
  }
}

}  // namespace
