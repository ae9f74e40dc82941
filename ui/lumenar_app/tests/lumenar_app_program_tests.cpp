// The real program under a private X server (and, for sound, a private PulseAudio server with
// a null sink): its command line, its window, the quit path on a close request, the first
// playable milestone (the default clip's picture and tone over every input), and what a user
// sees when an input fails, in the log and in the statistics graphs. What needs the player
// engine is skipped while the player plugin cannot play.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "glint_xvfb.h"
#include "program_window.h"
#include "zvmaf_files.h"
#include "zvmaf_free_port.h"
#include "zvmaf_sanitizer.h"
#include "zvmaf_ts_captures.h"

namespace {

constexpr const char* kNoEngine = "the player engine did not start";

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    ASSERT_FALSE(xvfb.Display().empty()) << "no X server";
    Seed(QJsonObject{{"eulaDisplayed", true}, {"whatsNewVersionShown", "1.2"}});
  }
  void TearDown() override {
    if (program.state() != QProcess::NotRunning) {
      program.kill();
      program.waitForFinished(5000);
    }
  }

  QString DataFolder() const { return home.filePath("data/com.varnholt/lumenar_app"); }
  void Seed(const QJsonObject& prefs) { ASSERT_TRUE(program_window::WritePreferences(DataFolder(), prefs)); }
  QJsonObject StoredPrefs() const { return program_window::ReadPreferences(DataFolder()); }

  void Start(const QStringList& arguments) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("HOME", home.path());
    env.insert("DISPLAY", QString::fromStdString(xvfb.Display()));
    env.insert("QT_QUICK_BACKEND", "software");
    env.remove("QT_QPA_PLATFORM");
    for (const auto& [name, value] : extraEnvironment) env.insert(name, value);
    program.setProcessEnvironment(env);
    program.start(LUMENAR_APP, arguments);
    ASSERT_TRUE(program.waitForStarted(10000));
    started.start();
  }

  // Waits for the program to end by itself; its exit status, -1 when it did not end.
  int Finish(int timeoutMs = 15000) {
    if (!program.waitForFinished(timeoutMs)) return -1;
    out += program.readAllStandardOutput();
    err += program.readAllStandardError();
    return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : 128 + program.exitCode();
  }

  // Reads the program's output while it runs, up to ms or until done() holds.
  void RunFor(int ms, const std::function<bool()>& done = nullptr) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms && program.state() == QProcess::Running && !(done && done())) {
      program.waitForReadyRead(50);
      out += program.readAllStandardOutput();
      err += program.readAllStandardError();
    }
  }

  // The geometry xwininfo reports for the program's window once the UI has placed it: 1073
  // by 720 in the middle of the screen. The runner shows the window at its own size and place
  // first, and the UI then sizes it and moves it in two steps, so a window that is already as
  // wide as the UI makes it may still stand where the runner put it. Past the timeout, the
  // geometry last seen.
  QMap<QString, int> Window(int timeoutMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    QMap<QString, int> geometry;
    while (timer.elapsed() < timeoutMs) {
      QProcess info;
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert("DISPLAY", QString::fromStdString(xvfb.Display()));
      info.setProcessEnvironment(env);
      info.start("xwininfo", {"-name", "Lumenar Viewer"});
      info.waitForFinished(5000);
      const QString text = QString::fromUtf8(info.readAllStandardOutput());
      if (text.contains("IsViewable")) {
        for (const char* key : {"Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"}) {
          const QRegularExpression line(QString("%1:\\s+(-?\\d+)").arg(key));
          geometry[key] = line.match(text).captured(1).toInt();
        }
        if (geometry["Width"] == 1073 && geometry["Height"] == 720 &&
            geometry["Absolute upper-left X"] == (1920 - 1073) / 2 &&
            geometry["Absolute upper-left Y"] == (1080 - 720) / 2) {
          return geometry;
        }
      }
      RunFor(100);
    }
    return geometry;
  }

  bool EngineMissing() const { return err.contains(kNoEngine); }

  QImage Grab() {
    const QString path = home.filePath(QString("grab%1.png").arg(grabs++));
    QProcess ffmpeg;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromStdString(xvfb.Display()));
    ffmpeg.setProcessEnvironment(env);
    ffmpeg.start("ffmpeg", QStringList{"-nostdin", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "1920x1080",
                                       "-i", QString::fromStdString(xvfb.Display()), "-frames:v", "1", path});
    ffmpeg.waitForFinished(10000);
    return QImage(path).convertToFormat(QImage::Format_RGB32);
  }

  // Whether a colourful picture fills the video area within timeoutMs: the UI's own faces are
  // grey, test pictures are not. Without one the engine cannot play yet.
  bool PictureShown(const QMap<QString, int>& window, int timeoutMs = 8000) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs && program.state() == QProcess::Running) {
      const QImage screen = Grab();
      const int y = window["Absolute upper-left Y"] + 48 + (window["Height"] - 116) * 3 / 10;
      int colourful = 0, samples = 0;
      for (int x = window["Absolute upper-left X"]; x < window["Absolute upper-left X"] + window["Width"]; x += 8) {
        ++samples;
        if (screen.pixelColor(x, y).hsvSaturation() > 80) ++colourful;
      }
      if (samples > 0 && colourful * 4 > samples) return true;
      RunFor(500);
    }
    return false;
  }

  QTemporaryDir home;
  glint_testing::Xvfb xvfb{"1920x1080x24"};
  QProcess program;
  QElapsedTimer started;
  QByteArray out, err;
  std::vector<std::pair<QString, QString>> extraEnvironment;
  int grabs = 0;
};

TEST_F(ProgramTest, HelpThenVersionAndOneQuit) {
  Start({"--help", "--version"});
  EXPECT_EQ(Finish(), 0) << err.toStdString();
  const qint64 took = started.elapsed();
  const QString text = QString::fromUtf8(out);
  const qsizetype help = text.indexOf("--input-url");
  const qsizetype version = text.indexOf("Lumenar Viewer 1.2.0.76");
  ASSERT_GE(help, 0) << text.toStdString();
  EXPECT_GT(version, help);
  EXPECT_EQ(text.count("Lumenar Viewer 1.2.0.76"), 1);
  EXPECT_GE(took, 300);
}

TEST_F(ProgramTest, VolumeErrorsAreReportedAndTheWindowStillOpens) {
  const struct {
    const char* value;
    const char* line;
  } cases[] = {{"101", "ERROR: --volume must be between 0-100"}, {"abc", "ERROR: --volume must be an integer"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    out.clear();
    Start({"--volume", c.value});
    RunFor(15000, [&] { return out.contains(c.line); });
    EXPECT_TRUE(out.contains(c.line)) << out.toStdString();
    program.terminate();
    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(StoredPrefs().value("volume").toDouble(), 1.0);
  }
}

TEST_F(ProgramTest, ShowsItsWindowCentredAndStoresTheCommandLineOnClose) {
  Start({"--latency", "500", "--volume", "75", "--no-disable-audio"});
  const QMap<QString, int> window = Window();
  ASSERT_FALSE(window.isEmpty()) << "no window; " << err.toStdString();
  EXPECT_EQ(window["Width"], 1073);
  EXPECT_EQ(window["Height"], 720);
  EXPECT_EQ(window["Absolute upper-left X"], (1920 - 1073) / 2);
  EXPECT_EQ(window["Absolute upper-left Y"], (1080 - 720) / 2);
  // The rejected flag applies nothing: the close stores the volume as loaded.
  program.terminate();
  EXPECT_EQ(Finish(), 0) << err.toStdString();
  EXPECT_EQ(StoredPrefs().value("volume").toDouble(), 1.0);
  EXPECT_EQ(StoredPrefs().value("latency").toInt(), 160);

  Start({"--latency", "500", "--volume", "75"});
  ASSERT_FALSE(Window().isEmpty());
  program.terminate();
  EXPECT_EQ(Finish(), 0) << err.toStdString();
  EXPECT_EQ(StoredPrefs().value("latency").toInt(), 260);
  EXPECT_DOUBLE_EQ(StoredPrefs().value("volume").toDouble(), 0.75);
}

// A newcomer's profile that holds nothing but a preferences file with a number the double's
// range cannot hold (6.01333333333333333333e-332 would read as zero, which it is not), and an
// export file with such a number given on the command line: both are refused with their
// reason and without a secret of the file, the preferences fall back to the defaults, and the
// program runs on, its window up, and ends as usual.
TEST_F(ProgramTest, NumbersBeyondTheDoublesRangeAreRefusedAndTheProgramRunsOn) {
  const QByteArray number = "6.01333333333333333333e-332";
  const QByteArray prefs = R"({"version":2,"volume":)" + number + "}";
  QFile stored(DataFolder() + "/AppPreferenceData.json");
  ASSERT_TRUE(stored.open(QIODevice::WriteOnly | QIODevice::Truncate));
  stored.write(prefs);
  stored.close();
  const QString list = home.filePath("list.lumenar");
  const QByteArray listText = R"({"version":"1","stream_list":[{"name":"Roof",)"
                              R"("url":"srt://viewer:Sy#5/wd8@127.0.0.1:47041?passphrase=Kp#1/a",)"
                              R"("selectedProgramNumber":)" +
                              number + "}]}";
  QFile file(list);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(listText);
  file.close();

  Start({"-i", list});
  const QByteArray report = "validateImportFile error: Number too small to be stored in double. at offset " +
                            QByteArray::number(listText.indexOf(number)) + "\n";
  RunFor(30000, [&] { return out.contains(report); });
  EXPECT_TRUE(out.contains(report)) << out.toStdString() << err.toStdString();
  EXPECT_TRUE(
      err.contains("AppPreferenceData.json is not readable, the defaults are used: Number too small to be "
                   "stored in double. at offset " +
                   QByteArray::number(prefs.indexOf(number))))
      << err.toStdString();
  for (const char* secret : {"Sy#5", "wd8", "Kp#1"}) {
    EXPECT_FALSE(out.contains(secret) || err.contains(secret)) << secret;
  }
  const QMap<QString, int> window = Window();
  EXPECT_EQ(window.value("Width"), 1073) << "no window; " << err.toStdString();
  RunFor(1000);
  ASSERT_EQ(program.state(), QProcess::Running);
  program.terminate();
  EXPECT_EQ(Finish(), 0) << err.toStdString();
  // The unreadable file is kept aside, the defaults stored in its place.
  QFile kept(DataFolder() + "/AppPreferenceData.json.bad");
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), prefs);
  EXPECT_EQ(StoredPrefs().value("volume").toDouble(), 1.0);
  EXPECT_FALSE(StoredPrefs().value("eulaDisplayed").toBool());
}

// A private PulseAudio server with a null sink, reached through PULSE_SERVER.
class PulseServer {
 public:
  explicit PulseServer(const QString& folder) : folder_(folder) {
    QDir().mkpath(folder_);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", folder_);
    env.insert("HOME", folder_);
    server_.setProcessEnvironment(env);
    server_.start("pulseaudio", {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                                 "--load=module-null-sink sink_name=lumenar_null",
                                 "--load=module-native-protocol-unix auth-anonymous=1 socket=" + Socket()});
    server_.waitForStarted(5000);
    for (int i = 0; i < 100 && !QFile::exists(Socket()); ++i) QThread::msleep(50);
  }
  ~PulseServer() {
    server_.terminate();
    if (!server_.waitForFinished(3000)) server_.kill();
  }
  bool Running() const { return QFile::exists(Socket()); }
  QString Address() const { return "unix:" + Socket(); }

  // One second of the sink's monitor, 48 kHz mono, 16-bit.
  QByteArray Record() const {
    QProcess parec;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PULSE_SERVER", Address());
    parec.setProcessEnvironment(env);
    parec.start("parec", {"-d", "lumenar_null.monitor", "--raw", "--format=s16le", "--rate=48000", "--channels=1"});
    parec.waitForStarted(3000);
    QByteArray pcm;
    QElapsedTimer timer;
    timer.start();
    while (pcm.size() < 2 * 48000 * 2 && timer.elapsed() < 5000) {
      parec.waitForReadyRead(100);
      pcm += parec.readAllStandardOutput();
    }
    parec.kill();
    parec.waitForFinished(2000);
    return pcm.right(2 * 48000);  // the last second: past the start of the stream
  }

 private:
  QString Socket() const { return folder_ + "/native"; }
  QString folder_;
  QProcess server_;
};

// PSNR of two pictures of the same size over the rows from `top` down.
double Psnr(const QImage& a, const QImage& b, int top) {
  double error = 0;
  qint64 count = 0;
  for (int y = top; y < std::min(a.height(), b.height()); ++y) {
    for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) error += d * d;
      count += 3;
    }
  }
  if (count == 0) return 0;
  const double mse = error / static_cast<double>(count);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The tone in one second of 48 kHz mono: its frequency and how much of the second it fills,
// from the periods between rising zero crossings (placed between the samples) that a tone
// near 1 kHz can have. A gap of silence, where the sound ran dry, and the near-silence at
// the start of the clip, where a looped clip starts again, are not periods of the tone.
struct ToneFigures {
  double frequencyHz = 0;
  double filled = 0;  // the share of the second
};

ToneFigures ToneOf(const int16_t* samples, int count) {
  double periods = 0, last = -1;
  int whole = 0;
  for (int i = 1; i < count; ++i) {
    if (samples[i - 1] >= 0 || samples[i] < 0) continue;
    const double at = i - 1 + double(-samples[i - 1]) / (samples[i] - samples[i - 1]);
    if (last >= 0 && at - last >= 30 && at - last <= 70) {
      periods += at - last;
      ++whole;
    }
    last = at;
  }
  if (whole == 0) return {};
  return {48000.0 * whole / periods, periods / count};
}

class MilestoneChecks : public ProgramTest {
 protected:
  // A frame of the clip scaled to the size the video area shows it at.
  QImage Reference(const QSize& shown) {
    const QString path = home.filePath("reference.png");
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", QStringList{"-nostdin", "-loglevel", "error", "-y", "-ss", "2", "-i", LUMENAR_DEFAULT_CLIP,
                                       "-frames:v", "1", "-vf",
                                       QString("scale=%1:%2").arg(shown.width()).arg(shown.height()), path});
    ffmpeg.waitForFinished(10000);
    return QImage(path).convertToFormat(QImage::Format_RGB32);
  }

  // `live`: the stream comes over the network, so the sound's pace follows the latency target.
  void CheckPictureAndTone(PulseServer& pulse, const QMap<QString, int>& window, bool live) {
    // The video area: below the 48-high top bar, above the 68-high bottom bar, the 16:9
    // picture fitted into it.
    const QRect area(window["Absolute upper-left X"], window["Absolute upper-left Y"] + 48, window["Width"],
                     window["Height"] - 48 - 68);
    QSize shown(area.width(), qRound(area.width() * 9.0 / 16));
    if (shown.height() > area.height()) shown = QSize(qRound(area.height() * 16.0 / 9), area.height());
    const QRect picture(area.x() + (area.width() - shown.width()) / 2, area.y() + (area.height() - shown.height()) / 2,
                        shown.width(), shown.height());
    const QImage reference = Reference(shown);
    // Outside the time-code box (the top fifth of the picture) the bars match the clip, from the
    // first grab that showed a picture: it is drawn once its shape and the lifted cover are
    // taken in, never before. The second grab's figure tells a picture wrong for a moment from
    // one that stays wrong.
    const int below = shown.height() / 5;
    const QImage first = Grab().copy(picture);
    RunFor(1000);
    const QImage second = Grab().copy(picture);
    std::printf("the first grab %.1f dB from the clip, one a second later %.1f dB\n", Psnr(first, reference, below),
                Psnr(second, reference, below));
    EXPECT_GE(Psnr(first, reference, below), 25.0)
        << "the picture " << shown.width() << "x" << shown.height() << " at " << picture.x() << "," << picture.y();
    const QRect code(shown.width() / 4, 0, shown.width() / 2, below);
    EXPECT_NE(first.copy(code), second.copy(code)) << "the time code did not change";

    const QByteArray pcm = pulse.Record();
    ASSERT_EQ(pcm.size(), 2 * 48000);
    const auto* samples = reinterpret_cast<const int16_t*>(pcm.constData());
    double sum = 0;
    for (int i = 0; i < 48000; ++i) sum += double(samples[i]) * samples[i];
    const double rms = 20 * std::log10(std::sqrt(sum / 48000) / 32768.0);
    EXPECT_GT(rms, -30.0);
    // The clip's 1 kHz tone fills the second but for a short gap. A file plays at its own
    // pace; a live stream is played up to about 2 % slower while its backlog is below the
    // latency target, and up to a third faster while it catches up on a backlog above it
    // (after a stall of the machine, say).
    const ToneFigures tone = ToneOf(samples, 48000);
    EXPECT_GE(tone.filled, 0.9) << tone.frequencyHz << " Hz";
    if (live) {
      EXPECT_GE(tone.frequencyHz, 975.0);
      EXPECT_LE(tone.frequencyHz, 1340.0);
    } else {
      EXPECT_NEAR(tone.frequencyHz, 1000.0, 10.0);
    }
  }

  // The input figures of the statistics panel (bytes and bit rate of the input reader's
  // node) as a snapshot of the window saves them beside its picture; -1 without a snapshot.
  // The snapshot button sits in the bottom bar's right row, 270 px left of the window's edge.
  std::pair<qint64, qint64> SnapshotInputFigures(const QMap<QString, int>& window) {
    QDir shots(home.filePath("shots"));
    const qsizetype before = shots.entryList({"*.stats.json"}).size();
    QProcess click;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromStdString(xvfb.Display()));
    click.setProcessEnvironment(env);
    click.start("xdotool", {"mousemove", QString::number(window["Absolute upper-left X"] + window["Width"] - 270),
                            QString::number(window["Absolute upper-left Y"] + window["Height"] - 34), "click", "1"});
    click.waitForFinished(5000);
    RunFor(10000, [&] { return shots.entryList({"*.stats.json"}).size() > before; });
    const QStringList saved = shots.entryList({"*.stats.json"}, QDir::Files, QDir::Time);
    if (saved.size() <= before) return {-1, -1};
    QFile file(shots.filePath(saved.first()));
    if (!file.open(QIODevice::ReadOnly)) return {-1, -1};
    const QString text = QString::fromUtf8(file.readAll());
    const auto first = [&](const char* key) {
      return QRegularExpression(QString("\"%1\":\\s*\"?(\\d+)").arg(key)).match(text).captured(1).toLongLong();
    };
    return {first("bytes"), first("bitrate_bps")};
  }
};

// What feeds one input of the milestone while the program plays it: the programs it started
// (a sender, a relay), stopped when the row ends.
class MilestoneFeed {
 public:
  ~MilestoneFeed() {
    for (auto& process : processes_) {
      process->kill();
      process->waitForFinished(3000);
    }
    for (int fd : held_) ::close(fd);
  }
  // Sockets the feed keeps bound while the row runs, closed after it.
  std::vector<int>& HeldSockets() { return held_; }
  // A folder of the row's own, removed after it.
  QString Folder() const { return folder_.path(); }
  // Starts `program`, its output thrown away (nothing reads it while the row runs); false
  // when it did not start.
  bool Start(const QString& program, const QStringList& arguments) {
    processes_.push_back(std::make_unique<QProcess>());
    processes_.back()->setStandardOutputFile(QProcess::nullDevice());
    processes_.back()->setStandardErrorFile(QProcess::nullDevice());
    processes_.back()->start(program, arguments);
    return processes_.back()->waitForStarted(5000);
  }

 private:
  std::vector<std::unique_ptr<QProcess>> processes_;
  std::vector<int> held_;
  QTemporaryDir folder_;
};

// One row of the milestone: an input kind, the address the program is given, and whatever
// feeds it. `open` starts the feed and answers the address, empty when the feed could not be
// started.
struct MilestoneRow {
  const char* name;
  QString (*open)(MilestoneFeed& feed);
  // A recording is read by its own demuxer, not through an input reader whose bytes the
  // statistics count.
  bool countsInputBytes;
};

// The default clip sent as a live MPEG-TS stream, looped, to `target`.
bool SendClip(MilestoneFeed& feed, const QString& target) {
  return feed.Start("ffmpeg", QStringList{"-nostdin", "-loglevel", "error", "-re", "-stream_loop", "-1", "-i",
                                          LUMENAR_DEFAULT_CLIP, "-c", "copy", "-f", "mpegts", target});
}

// `bytes` of OpenSSL's random bytes in hexadecimal.
QString RandomHex(int bytes) {
  QProcess rand;
  rand.start("openssl", {"rand", "-hex", QString::number(bytes)});
  rand.waitForFinished(5000);
  return QString::fromLatin1(rand.readAll()).trimmed();
}

// The secrets of a stream address: the values of its key, secret and passphrase items.
QStringList SecretsOf(const QString& input) {
  QStringList secrets;
  for (const auto& [key, value] : QUrlQuery(QUrl(input)).queryItems(QUrl::FullyDecoded)) {
    if (key == "key" || key == "secret" || key == "passphrase") secrets << value;
  }
  return secrets;
}

// The files below folder (at any depth) whose bytes hold text.
QStringList FilesHolding(const QString& folder, const QString& text) {
  QStringList found;
  for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
    QFile file(it.next());
    if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8())) found << file.fileName();
  }
  return found;
}

// A port nothing holds, so runs side by side never share a stream; empty when none was free.
QString FreeUdpPort() {
  const uint16_t port = zvmaf_test::FreePort(SOCK_DGRAM);
  return port != 0 ? QString::number(port) : QString();
}

// A base port P for RTP with Pro-MPEG FEC: P, P + 2 and P + 4 (media, column and row FEC)
// free for the player, and P + 1, P + 3, P + 5 held here, where the sender's RTCP goes, so
// no refusal comes back to it. 0 when none was found.
uint16_t HoldRtpPorts(std::vector<int>& held) {
  const uint16_t base = zvmaf_test::FreeUdpPortRange(6);
  if (base == 0) return 0;
  for (int rtcp : {1, 3, 5}) {
    const int fd = zvmaf_test::BindLoopbackUdp(static_cast<uint16_t>(base + rtcp));
    if (fd < 0) return 0;
    held.push_back(fd);
  }
  return base;
}

// A few seconds of the default clip as our router records it, in `folder`; its path, empty
// when the router wrote too little.
QString RecordWithRouter(const QString& folder) {
  const QString recording = folder + "/session.zvmf";
  QProcess relay;
  relay.setStandardOutputFile(QProcess::nullDevice());
  relay.setStandardErrorFile(QProcess::nullDevice());
  relay.start(ZVMAF_STREAM_RELAY, {LUMENAR_DEFAULT_CLIP, "file://" + recording});
  if (!relay.waitForStarted(5000)) return QString();
  // The router writes at the clip's own pace.
  constexpr qint64 kEnough = 250000;
  QElapsedTimer timer;
  timer.start();
  while (QFileInfo(recording).size() < kEnough && timer.elapsed() < 20000 &&
         relay.state() == QProcess::Running) {
    relay.waitForFinished(100);
  }
  relay.terminate();
  if (!relay.waitForFinished(5000)) relay.kill();
  return QFileInfo(recording).size() >= kEnough ? recording : QString();
}

const MilestoneRow kMilestoneRows[] = {
    {"DefaultClip", [](MilestoneFeed&) { return QString("file://") + LUMENAR_DEFAULT_CLIP; }, true},
    {"DefaultRecording", [](MilestoneFeed&) { return QString("file://") + LUMENAR_DEFAULT_RECORDING; }, false},
    // A recording our router makes of the default clip: a session's recording holds the
    // program's PMTs and no PAT, which the program must play all the same.
    {"SessionRecording",
     [](MilestoneFeed& feed) {
       const QString recording = RecordWithRouter(feed.Folder());
       return recording.isEmpty() ? QString() : "file://" + recording;
     },
     false},
    {"Udp",
     [](MilestoneFeed& feed) {
       const QString port = FreeUdpPort();
       const QString input = "udp://127.0.0.1:" + port;
       return !port.isEmpty() && SendClip(feed, input) ? input : QString();
     },
     true},
    // ffmpeg's stream goes through the qvtp writer of a feed program to the player, with a
    // key from OpenSSL's random bytes. The reader lets a group out only once about 125 more
    // datagrams have come: one TS packet per datagram keeps that wait short at the clip's rate.
    {"Qvtp",
     [](MilestoneFeed& feed) {
       const QString port = FreeUdpPort();
       const QString feedPort = FreeUdpPort();
       if (port.isEmpty() || feedPort.isEmpty()) return QString();
       const QString input = "qvtp://127.0.0.1:" + port + "?key=" + RandomHex(16);
       if (!feed.Start(ZVMAF_KOVIQVTP_FEED, {feedPort, input})) return QString();
       return SendClip(feed, "udp://127.0.0.1:" + feedPort + "?pkt_size=188") ? input : QString();
     },
     true},
    // ffmpeg's looped clip as UDP into ristsender, which calls the player's RIST listener with
    // AES-128 under a shared secret. A receive buffer of 300 ms in place of librist's second
    // keeps the row within its time.
    {"Rist",
     [](MilestoneFeed& feed) {
       const QString ristPort = FreeUdpPort();
       const QString udpPort = FreeUdpPort();
       if (ristPort.isEmpty() || udpPort.isEmpty()) return QString();
       const QString secret = RandomHex(12);
       if (!feed.Start("ristsender", {"-p", "1", "-S", "0", "-v", "3", "-s", secret, "-e", "128", "-i",
                                      "udp://@127.0.0.1:" + udpPort, "-o", "rist://127.0.0.1:" + ristPort})) {
         return QString();
       }
       if (!SendClip(feed, "udp://127.0.0.1:" + udpPort + "?pkt_size=1316")) return QString();
       return "rist://0.0.0.0:" + ristPort + "?secret=" + secret + "&recovery-msmin=300&recovery-msmax=300";
     },
     true},
    // RTP with Pro-MPEG FEC from ffmpeg: media on the base port, column and row FEC on the
    // next two even ones, its RTCP ports held here.
    {"RtpProMpegFec",
     [](MilestoneFeed& feed) {
       const uint16_t base = HoldRtpPorts(feed.HeldSockets());
       if (base == 0) return QString();
       const QString address = "rtp://127.0.0.1:" + QString::number(base);
       if (!feed.Start("ffmpeg", QStringList{"-nostdin", "-loglevel", "error", "-re", "-stream_loop", "-1", "-i",
                                             LUMENAR_DEFAULT_CLIP, "-c", "copy", "-f", "rtp_mpegts", "-fec",
                                             "prompeg=l=5:d=5", address})) {
         return QString();
       }
       return address + "?fec=prompeg";
     },
     true},
    // The program calls the SRT listener of a router session that sends the default clip,
    // looped, at its own pace.
    {"Srt",
     [](MilestoneFeed& feed) {
       const QString srt = FreeUdpPort();
       if (srt.isEmpty()) return QString();
       if (!feed.Start(ZVMAF_STREAM_RELAY, {LUMENAR_DEFAULT_CLIP, "srt://:" + srt + "?mode=listener"})) {
         return QString();
       }
       return "srt://127.0.0.1:" + srt;
     },
     true},
};

void PrintTo(const MilestoneRow& row, std::ostream* out) { *out << row.name; }

// Each row is a program run of its own.
class MilestoneTest : public MilestoneChecks, public ::testing::WithParamInterface<MilestoneRow> {};

TEST_P(MilestoneTest, PlaysWithPictureAndSound) {
  PulseServer pulse(home.filePath("pulse"));
  ASSERT_TRUE(pulse.Running()) << "no PulseAudio server";
  const MilestoneRow& row = GetParam();
  MilestoneFeed feed;
  const QString input = row.open(feed);
  ASSERT_FALSE(input.isEmpty()) << "the feed of " << row.name << " did not start";
  SCOPED_TRACE(input.toStdString());
  Seed(QJsonObject{{"eulaDisplayed", true}, {"whatsNewVersionShown", "1.2"}, {"snapshotDirectory", home.filePath("shots")},
                   {"snapshotSaveStats", true}});
  QDir().mkpath(home.filePath("shots"));
  extraEnvironment = {{"PULSE_SERVER", pulse.Address()}};
  Start({"-i", input});
  const QMap<QString, int> window = Window();
  ASSERT_FALSE(window.isEmpty()) << "no window; " << err.toStdString();
  ASSERT_FALSE(EngineMissing()) << kNoEngine;
  ASSERT_TRUE(PictureShown(window)) << "no picture of " << input.toStdString() << " reached the window";
  CheckPictureAndTone(pulse, window, !input.startsWith("file://"));
  if (row.countsInputBytes) {
    const auto [bytes, bitRate] = SnapshotInputFigures(window);
    EXPECT_GT(bytes, 0) << "the input read no bytes, or no snapshot came";
    EXPECT_GT(bitRate, 0);
  }
  program.terminate();
  EXPECT_EQ(Finish(), 0);
  EXPECT_FALSE(StoredPrefs().isEmpty());
  // The address's secrets are in no file of the profile (the lists, the preferences, the
  // snapshot and its side files) and in nothing the program printed; the recent list holds
  // them in their stored form.
  const QStringList secrets = SecretsOf(input);
  for (const QString& secret : secrets) {
    EXPECT_EQ(FilesHolding(home.path(), secret), QStringList()) << secret.toStdString();
    EXPECT_FALSE(out.contains(secret.toUtf8()) || err.contains(secret.toUtf8())) << secret.toStdString();
  }
  if (!secrets.isEmpty()) {
    QFile recent(DataFolder() + "/RecentListData.json");
    ASSERT_TRUE(recent.open(QIODevice::ReadOnly));
    EXPECT_EQ(recent.readAll().count("E1%3A"), secrets.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, MilestoneTest, ::testing::ValuesIn(kMilestoneRows),
                         [](const ::testing::TestParamInfo<MilestoneRow>& info) { return std::string(info.param.name); });

// The program driven with the pointer and keys while it plays, or fails to: where a user
// looks, what he sees.
class ScreenTest : public ProgramTest {
 protected:
  // A point of the window, from its top-left corner.
  QPoint At(const QMap<QString, int>& window, int x, int y) const {
    return {window["Absolute upper-left X"] + x, window["Absolute upper-left Y"] + y};
  }
  void Xdotool(const QStringList& arguments) {
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromStdString(xvfb.Display()));
    tool.setProcessEnvironment(env);
    tool.start("xdotool", arguments);
    tool.waitForFinished(5000);
  }
  void Click(const QPoint& point) {
    Xdotool({"mousemove", QString::number(point.x()), QString::number(point.y()), "click", "1"});
  }
  static int CountNear(const QImage& image, const QRect& area, const std::vector<QColor>& colours,
                       int tolerance) {
    return program_window::CountNear(image, area, colours, tolerance);
  }
  // The video area: below the top bar, above the bottom bar.
  QRect VideoArea(const QMap<QString, int>& window) const {
    return QRect(At(window, 0, 48), QSize(window["Width"], window["Height"] - 48 - 68));
  }
  // The failure text's red, in the video area, as many pixels as a few words draw.
  bool FailureShown(const QMap<QString, int>& window) {
    return CountNear(Grab(), VideoArea(window), {QColor(0xFC, 0x6F, 0x6F)}, 40) > 150;
  }
  // Starts the program on `input`, awaits its reason in red on the screen (the time printed)
  // and `line` in its output; the window, empty when none showed or the engine is missing.
  QMap<QString, int> StartAndAwaitTheReason(const QString& input, const QByteArray& line) {
    return StartAndAwaitTheReason(QStringList{}, input, line);
  }
  // The same with `before` ahead of the input on the command line.
  QMap<QString, int> StartAndAwaitTheReason(const QStringList& before, const QString& input, const QByteArray& line) {
    out.clear();
    err.clear();
    Start(before + QStringList{"-i", input});
    const QMap<QString, int> window = Window();
    if (window.isEmpty() || EngineMissing()) {
      ADD_FAILURE() << (window.isEmpty() ? "no window; " + err.toStdString() : std::string(kNoEngine));
      return {};
    }
    QElapsedTimer shown;
    shown.start();
    bool named = false;
    RunFor(15000, [&] { return named = FailureShown(window); });
    std::printf("%s: named on the screen %lld ms after the window\n", input.toStdString().c_str(),
                static_cast<long long>(shown.elapsed()));
    EXPECT_TRUE(named) << "no reason on the screen";
    RunFor(3000, [&] { return out.contains(line) || err.contains(line); });
    EXPECT_TRUE(out.contains(line) || err.contains(line)) << out.toStdString() << err.toStdString();
    return window;
  }
  // The width the address's name takes on the connecting face: the span of the pixels in its
  // grey, the face's only text of that colour; -1 while it shows none.
  int NameWidth(const QMap<QString, int>& window) {
    const QImage screen = Grab();
    const QRect area = VideoArea(window);
    const QColor grey(0xB9, 0xBA, 0xCB);
    int left = area.right(), right = -1, count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) {
        const QColor pixel = screen.pixelColor(x, y);
        if (std::abs(pixel.red() - grey.red()) > 40 || std::abs(pixel.green() - grey.green()) > 40 ||
            std::abs(pixel.blue() - grey.blue()) > 40) {
          continue;
        }
        ++count;
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
    return count < 20 ? -1 : right - left + 1;
  }
  // The page is drawn: the video area no longer has the window's clear colour.
  bool PageShown(const QMap<QString, int>& window) {
    const QColor at = Grab().pixelColor(At(window, 100, 200));
    return std::abs(at.red() - 0x33) > 4 || std::abs(at.green() - 0x33) > 4 || std::abs(at.blue() - 0x3C) > 4;
  }
  // The file dialog over the window with the folder listed: its light panel, and its first
  // row in the light blue of the row it has current (right of the file's name and date).
  bool FileDialogListed(const QMap<QString, int>& window) {
    const QImage screen = Grab();
    const QColor row = screen.pixelColor(At(window, 700, 240));
    return screen.pixelColor(At(window, 536, 480)).value() > 200 && row.blue() - row.red() > 12;
  }
};

// A wrong SRT passphrase, an address only the media library reads and cannot open, a file
// that holds no stream, a file of program tables and no media packet: the reason is named on
// the connecting face in the engine's words, soon; the three that can give no stream end their
// attempts, and stay ended.
TEST_F(ScreenTest, AFailureIsNamedOnTheConnectingFace) {
  const QString empty = home.filePath("empty.ts");
  QFile(empty).open(QIODevice::WriteOnly);
  const QString tables = home.filePath("tables.ts");
  const std::string clip = zvmaf_test::ReadFile(LUMENAR_DEFAULT_CLIP);
  ASSERT_TRUE(zvmaf_test::WriteFile(
      tables.toStdString(),
      zvmaf_test::Repeated(zvmaf_test::PacketsOf(clip.substr(0, 8 * 188), zvmaf_test::IsTablePID), 12 << 20)));
  const QString port = FreeUdpPort();
  ASSERT_FALSE(port.isEmpty());
  MilestoneFeed feed;
  ASSERT_TRUE(
      feed.Start(ZVMAF_STREAM_RELAY,
                 {LUMENAR_DEFAULT_CLIP, "srt://:" + port + "?mode=listener&passphrase=" + RandomHex(12)}));
  struct Case {
    QString input;
    QByteArray line;  // what the engine says, in its output
    bool givenUp;
  };
  const Case cases[] = {
      {"srt://127.0.0.1:" + port + "?passphrase=" + RandomHex(12), "1010 Incorrect passphrase", false},
      {"unix://x", "Error 'No such file or directory' Opening URL 'unix://x'", true},
      {"file://" + empty, "No Stream in 'file://" + empty.toUtf8() + "' after 3 Attempts", true},
      {tables,
       "No Stream in '" + tables.toUtf8() +
           "' after 3 Attempts: No Stream Found in the Input: Program Tables but No Media Packet in the First 7.5 MB.",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.toStdString());
    const QMap<QString, int> window = StartAndAwaitTheReason(c.input, c.line);
    ASSERT_FALSE(window.isEmpty());
    if (c.givenUp) {
      // The demuxer's open, once per attempt: three, and no more after the last.
      RunFor(1500);
      const qsizetype opens = err.count("Opening URL") + err.count("Error Obtaining Stream Information") +
                              err.count("DEMUXER: No Stream Found in the Input: Program Tables");
      EXPECT_GE(opens, 3);
      EXPECT_LE(opens, 4);
      EXPECT_TRUE(FailureShown(window)) << "the reason went away";
    }
    program.terminate();
    EXPECT_EQ(Finish(), 0);
  }
}

// A failure from the command line reaches the screen as one from the stream dialog does: an
// address the dialog's rules refuse (a scheme no input reads among them, a key the SRT
// transport does not read) is named in their words on the start face, and never opened; one
// the engine refuses is named there too; and a socket input that cannot open (a TCP caller
// refused, a host that cannot be resolved) names its reason on the connecting face while it
// goes on trying. A line with an option the program does not know is refused and named, the
// stream it gave kept: PLAY STREAM offers it, and Enter opens it. What is refused is not kept
// among the recent streams, also where the engine took the address in and refused it then (a
// passphrase too short for the SRT socket, a RIST address without its port). One row a start
// of the program.
class CommandLineFailureTest : public ScreenTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CommandLineFailureTest, IsNamedOnTheScreen) {
  const QString tcpPort = QString::number(zvmaf_test::FreePort(SOCK_STREAM));
  const QString udpPort = FreeUdpPort();
  ASSERT_FALSE(udpPort.isEmpty());
  // The name is taken for one whose label is too long for the resolver, which refuses it
  // without a query leaving the machine.
  const QString aliases = home.filePath("hostaliases");
  {
    QFile file(aliases);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("nosuchcamera " + QByteArray(70, 'a') + ".example\n");
  }
  const QString unparsable = "file://" + home.filePath("clip%zz.ts");
  struct Case {
    const char* name;
    QString input;
    QByteArray line;  // what the program says of it, in its output
    bool retried;     // the input goes on trying, each attempt told
    bool refused;     // the address is refused before any input opens it
    QStringList before = {};  // the command line ahead of the input
    bool engineRefused = false;  // the engine takes the address in, then refuses it
  };
  const QString srtPort = FreeUdpPort();
  const Case cases[] = {
      {"InvalidHost", "udp://999.1.1.1:5000", "input-url e: Invalid URL: udp://999.1.1.1:5000", false, true},
      {"PortNotANumber", "srt://:abc", "input-url e: Invalid URL: srt://:abc", false, true},
      {"UnknownScheme", "foo://x", "input-url e: Invalid URL: foo://x (unknown scheme foo)", false, true},
      {"EngineRefusal", unparsable, "openVideoPlayer PlatformException", false, true},
      {"TcpRefused", "tcp://127.0.0.1:" + tcpPort,
       "Unable to Connect to Host='127.0.0.1' Port='" + tcpPort.toUtf8() + "'", true, false},
      {"Unresolvable", "udp://nosuchcamera:" + udpPort,
       "Unable to Resolve Host='nosuchcamera' Port='" + udpPort.toUtf8() + "'", false, false},
      {"MisspeltKey", "srt://:" + srtPort + "?mode=listener&pasphrase=SecretPass123",
       "input-url e: Invalid URL: srt://:" + srtPort.toUtf8() +
           "?mode=listener&pasphrase=***** (unknown setting pasphrase)",
       false, true},
      {"MisspeltOption", "udp://127.0.0.1:" + udpPort, "Unknown option 'volme'", false, true, {"--volme", "50"}},
      // A passphrase one slip off never opens a listener without it, and no line shows it.
      {"PassphraseColon", "srt://:" + srtPort + "?mode=listener&passphrase:SecretPass123",
       "input-url e: Invalid URL: srt://:" + srtPort.toUtf8() + "?mode=listener&***** (unknown setting *****)", false, true},
      {"PassphraseEncodedEquals", "srt://:" + srtPort + "?mode=listener&passphrase%3DSecretPass123",
       "input-url e: Invalid URL: srt://:" + srtPort.toUtf8() + "?mode=listener&***** (unknown setting *****)", false, true},
      {"QuestionMarkForAmpersand", "srt://:" + srtPort + "?latency=200?passphrase=SecretPass123&mode=listener",
       "input-url e: Invalid URL: srt://:" + srtPort.toUtf8() +
           "?latency=*****&mode=listener (latency must be a number of milliseconds)",
       false, true},
      {"SemicolonForAmpersand", "srt://:" + srtPort + "?mode=listener;passphrase=SecretPass123",
       "input-url e: Invalid URL: srt://:" + srtPort.toUtf8() + "?mode=***** (mode must be caller, listener or rendezvous)",
       false, true},
      {"SecretWithoutItsKey", "srt://:" + srtPort + "?mode=listener&SecretPass123",
       "input-url e: Invalid URL: srt://:" + srtPort.toUtf8() + "?mode=listener&***** (unknown setting *****)", false, true},
      {"RistPassphraseColon", "rist://@127.0.0.1:" + srtPort + "?passphrase:SecretPass123",
       "input-url e: Invalid URL: rist://@127.0.0.1:" + srtPort.toUtf8() + "?***** (unknown setting *****)", false, true},
      {"QvtpKeyColon", "qvtp://127.0.0.1:" + srtPort + "?key:SecretPass123",
       "input-url e: Invalid URL: qvtp://127.0.0.1:" + srtPort.toUtf8() + "?***** (unknown setting *****)", false, true},
      // The latencies the dialog's forms take.
      {"LatencyBelowTheForms", "srt://:" + srtPort + "?mode=listener&latency=5",
       "input-url e: Invalid URL: srt://:" + srtPort.toUtf8() + "?mode=listener&latency=5 (latency 20-8000)", false, true},
      {"ShortPassphrase", "srt://127.0.0.1:" + srtPort + "?mode=listener&passphrase=short",
       "KoviSRT socket passphrase must be between 10 and 79 bytes inclusive.", false, false, {}, true},
      {"RistWithoutPort", "rist://127.0.0.1", "Error 'INVALID-PARAMETERS' Opening Reader: Error Opening URL 'rist://127.0.0.1'",
       false, false, {}, true},
  };
  const Case* found = nullptr;
  for (const Case& c : cases) {
    if (std::string(c.name) == GetParam()) found = &c;
  }
  ASSERT_NE(found, nullptr) << GetParam();
  const Case& c = *found;
  extraEnvironment = {{"HOSTALIASES", aliases}};
  SCOPED_TRACE(c.input.toStdString());
  const QMap<QString, int> window = StartAndAwaitTheReason(c.before, c.input, c.line);
  ASSERT_FALSE(window.isEmpty());
  if (c.retried) {
    // The next attempt comes 10 s after the first; the reason stays.
    RunFor(25000, [&] { return (out + err).count(c.line) >= 2; });
    EXPECT_GE((out + err).count(c.line), 2) << "no second attempt";
    EXPECT_TRUE(FailureShown(window)) << "the reason went away";
  }
  if (c.refused) {
    RunFor(1500);
    EXPECT_FALSE((out + err).contains("Opening URL")) << "the address was opened";
    EXPECT_TRUE(FailureShown(window)) << "the reason went away";
    EXPECT_FALSE((out + err).contains("SecretPass123")) << "a secret in the clear";
  }
  if (!c.before.isEmpty()) {
    Click(At(window, 279, 577));  // PLAY STREAM: the dialog on the stream given
    RunFor(1500);
    Xdotool({"key", "Return"});
    const QByteArray opening = "ZVMAFPlayerEngine Opening '" + c.input.toUtf8() + "'";
    RunFor(10000, [&] { return (out + err).contains(opening); });
    EXPECT_TRUE((out + err).contains(opening)) << "the stream given was not offered";
    // The quit comes once the player's input has started, as in the rows whose input opens.
    RunFor(10000, [&] { return (out + err).contains("DeMuxer Thread"); });
  }
  program.terminate();
  EXPECT_EQ(Finish(), 0) << err.right(6000).toStdString();
  if ((c.refused && c.before.isEmpty()) || c.engineRefused) {
    QFile recent(DataFolder() + "/RecentListData.json");
    const QByteArray kept = recent.open(QIODevice::ReadOnly) ? recent.readAll() : QByteArray();
    // Stored in the URL model's form, whose query may be written otherwise: the address before it.
    EXPECT_FALSE(kept.contains(c.input.section('?', 0, 0).toUtf8())) << kept.toStdString();
    EXPECT_FALSE(kept.contains("SecretPass123")) << kept.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, CommandLineFailureTest,
                         ::testing::Values("InvalidHost", "PortNotANumber", "UnknownScheme", "EngineRefusal",
                                           "TcpRefused", "Unresolvable", "MisspeltKey", "MisspeltOption",
                                           "PassphraseColon", "PassphraseEncodedEquals", "QuestionMarkForAmpersand",
                                           "SemicolonForAmpersand", "SecretWithoutItsKey", "RistPassphraseColon",
                                           "QvtpKeyColon", "LatencyBelowTheForms",
                                           "ShortPassphrase", "RistWithoutPort"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The application log names the engine's component first and what happened last: a click
// on a line opens it whole. The last line of an address given up is longer than the panel.
TEST_F(ScreenTest, ALogLineOpensWholeOnAClick) {
  Start({"-i", "unix://x"});
  QMap<QString, int> window = Window();
  ASSERT_FALSE(window.isEmpty()) << "no window; " << err.toStdString();
  ASSERT_FALSE(EngineMissing()) << kNoEngine;
  RunFor(15000, [&] { return err.contains("No Stream in 'unix://x'"); });
  ASSERT_TRUE(err.contains("No Stream in 'unix://x'"));
  Click(At(window, 500, 200));
  Xdotool({"key", "ctrl+l"});
  // The log opens in the tray at the window's right, which grows by the tray's 390.
  QImage screen;
  QRect box;
  RunFor(5000, [&] {
    screen = Grab();
    box = QRect(At(window, window["Width"] + 20, 60), QSize(330, 590));
    return CountNear(screen, box, {QColor(Qt::white)}, 60) > 200;
  });
  // The lowest row of text: its right end, cut (an ellipsis at the box's edge) or whole.
  const auto lastLineEnd = [&](const QImage& image) {
    for (int y = box.bottom(); y >= box.top(); --y) {
      int right = -1;
      for (int x = box.left(); x <= box.right(); ++x) {
        if (image.pixelColor(x, y).lightness() > 160) right = x;
      }
      if (right >= 0) return right - box.left();
    }
    return -1;
  };
  const int cut = lastLineEnd(screen);
  ASSERT_GT(cut, 250) << "the last line is not cut";
  // The last line of the list, just above the box's bottom.
  int lowest = box.bottom();
  while (lowest > box.top() &&
         CountNear(screen, QRect(box.left(), lowest, box.width(), 1), {QColor(Qt::white)}, 90) == 0) {
    --lowest;
  }
  Click(QPoint(box.left() + 100, lowest - 4));
  int whole = cut;
  RunFor(3000, [&] { return (whole = lastLineEnd(Grab())) < cut - 60; });
  std::printf("last line's end: %d px cut, %d px open\n", cut, whole);
  EXPECT_LT(whole, cut - 60) << "the line did not open whole";
  program.terminate();
  EXPECT_EQ(Finish(), 0);
}

// The connecting face names the address as it is written: a host without a port is shown
// without one ("x", where "x:0" was shown), and a port that is written is shown.
TEST_F(ScreenTest, TheConnectingFaceShowsNoPortTheAddressLacks) {
  const char* const inputs[] = {"unix://x", "unix://x:7"};
  int widths[2] = {-1, -1};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(inputs[i]);
    Start({"-i", inputs[i]});
    const QMap<QString, int> window = Window();
    ASSERT_FALSE(window.isEmpty()) << "no window; " << err.toStdString();
    ASSERT_FALSE(EngineMissing()) << kNoEngine;
    Xdotool({"mousemove", "0", "0"});  // the pointer off the face
    // Once the failure is named the face stays as it is.
    bool named = false;
    RunFor(15000, [&] { return named = FailureShown(window); });
    ASSERT_TRUE(named) << "no connecting face with its reason";
    widths[i] = NameWidth(window);
    program.terminate();
    EXPECT_EQ(Finish(), 0);
  }
  std::printf("name widths: %s %d px, %s %d px\n", inputs[0], widths[0], inputs[1], widths[1]);
  ASSERT_GT(widths[0], 0) << "no name on the face";
  // ":7" is as wide as two characters of the 24-pixel font.
  EXPECT_GE(widths[1] - widths[0], 10) << "the name of an address without a port has one";
}

// An SRT stream from our router: the statistics overlay's and the tray's Delay and Bandwidth
// graphs draw the live figures (their lines in their colours) a few seconds after they open.
TEST_F(ScreenTest, TheStatisticsGraphsDrawTheLiveFigures) {
  const QString port = FreeUdpPort();
  ASSERT_FALSE(port.isEmpty());
  MilestoneFeed feed;
  ASSERT_TRUE(feed.Start(ZVMAF_STREAM_RELAY, {LUMENAR_DEFAULT_CLIP, "srt://:" + port + "?mode=listener"}));
  Start({"-i", "srt://127.0.0.1:" + port});
  const QMap<QString, int> window = Window();
  ASSERT_FALSE(window.isEmpty()) << "no window; " << err.toStdString();
  ASSERT_FALSE(EngineMissing()) << kNoEngine;
  ASSERT_TRUE(PictureShown(window)) << "no picture of the stream";
  const std::vector<QColor>& delay = program_window::kDelayLines;
  const std::vector<QColor>& bandwidth = program_window::kBandwidthLines;
  // Each graph's line pixels, awaited until both graphs of a place have more than a few.
  const auto awaitLines = [&](const QRect& delayArea, const QRect& bandwidthArea, int& delayPixels,
                              int& bandwidthPixels) {
    QElapsedTimer drawn;
    drawn.start();
    RunFor(20000, [&] {
      const QImage screen = Grab();
      delayPixels = CountNear(screen, delayArea, delay, 40);
      bandwidthPixels = CountNear(screen, bandwidthArea, bandwidth, 40);
      return delayPixels > 20 && bandwidthPixels > 20;
    });
    return drawn.elapsed();
  };
  // The overlay menu in the bottom bar, once its panel has grown in, then its "Statistics".
  Click(At(window, window["Width"] - 77, window["Height"] - 35));
  // Most of its panel's 138 × 144 pixels, in the panel's colour.
  const QRect menu(At(window, window["Width"] - 420, window["Height"] - 330), QSize(420, 300));
  RunFor(5000, [&] { return CountNear(Grab(), menu, {QColor(0x3C, 0x3D, 0x48)}, 1) > 12000; });
  Click(At(window, window["Width"] - 114, window["Height"] - 125));
  int overlayDelay = 0, overlayBandwidth = 0;
  const qint64 overlayAfter = awaitLines(QRect(At(window, 144, 528), QSize(226, 42)),
                                         QRect(At(window, 440, 528), QSize(226, 42)), overlayDelay, overlayBandwidth);
  // The tray, at the window's right.
  Click(At(window, window["Width"] - 37, window["Height"] - 35));
  int trayDelay = 0, trayBandwidth = 0;
  const qint64 trayAfter =
      awaitLines(program_window::TrayDelayGraph(At(window, 0, 0), window["Width"]),
                 program_window::TrayBandwidthGraph(At(window, 0, 0), window["Width"]), trayDelay, trayBandwidth);
  std::printf("lines drawn %lld ms after the overlay opened, %lld ms after the tray did\n",
              static_cast<long long>(overlayAfter), static_cast<long long>(trayAfter));
  std::printf("line pixels: overlay %d and %d, tray %d and %d\n", overlayDelay, overlayBandwidth, trayDelay,
              trayBandwidth);
  EXPECT_GT(overlayDelay, 20);
  EXPECT_GT(overlayBandwidth, 20);
  EXPECT_GT(trayDelay, 20);
  EXPECT_GT(trayBandwidth, 20);
  program.terminate();
  EXPECT_EQ(Finish(), 0);
}

// A recording and a transport stream file opened as a user opens a file: Ctrl+Shift+O, and
// a double click on the file in the dialog, which opens in the folder of the last file.
TEST_F(ScreenTest, AFileOpenedFromTheFileDialogPlays) {
  for (const char* kind : {"recording", "clip"}) {
    SCOPED_TRACE(kind);
    const QString folder = home.filePath(kind);
    QDir().mkpath(folder);
    if (std::string(kind) == "recording") {
      ASSERT_FALSE(RecordWithRouter(folder).isEmpty()) << "the router recorded nothing";
    } else {
      ASSERT_TRUE(QFile::copy(LUMENAR_DEFAULT_CLIP, folder + "/clip.ts"));
    }
    Seed(QJsonObject{{"eulaDisplayed", true}, {"whatsNewVersionShown", "1.2"}, {"lastFilePath", folder}});
    Start({});
    const QMap<QString, int> window = Window();
    ASSERT_FALSE(window.isEmpty()) << "no window; " << err.toStdString();
    ASSERT_FALSE(EngineMissing()) << kNoEngine;
    // The page's shortcuts take a key only once the page is made: a window that shows its
    // clear colour alone would lose it (an instrumented build takes seconds to get there).
    bool made = false;
    RunFor(30000, [&] { return made = PageShown(window); });
    ASSERT_TRUE(made) << "no page in the window";
    Click(At(window, 300, 100));
    Xdotool({"key", "ctrl+shift+o"});
    bool listed = false;
    RunFor(30000, [&] { return listed = FileDialogListed(window); });
    ASSERT_TRUE(listed) << "no file dialog with the folder's file";
    // The folder's one file, the dialog's first row.
    const QPoint file = At(window, 332, 240);
    Xdotool({"mousemove", QString::number(file.x()), QString::number(file.y()), "click", "--repeat", "2",
             "--delay", "80", "1"});
    EXPECT_TRUE(PictureShown(window)) << "no picture of the " << kind << " opened from the dialog";
    program.terminate();
    EXPECT_EQ(Finish(), 0);
  }
}

// A picture smaller than the video area (640 x 360, shown enlarged) and one larger (3840 x
// 2160, shown reduced) both play at their 30 frames a second in the real window: a 60 Hz
// capture of the picture's middle sees that many distinct pictures (each is another colour).
class PictureSizeTest : public ProgramTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // Distinct pictures a 60 Hz capture of the screen's middle (the picture's) sees in `seconds`.
  int DistinctPictures(int seconds) {
    QProcess ffmpeg;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromStdString(xvfb.Display()));
    ffmpeg.setProcessEnvironment(env);
    ffmpeg.start("ffmpeg", QStringList{"-nostdin", "-loglevel", "info", "-f", "x11grab", "-framerate", "60", "-t",
                                       QString::number(seconds), "-video_size", "320x180", "-i",
                                       QString::fromStdString(xvfb.Display()) + "+800,450", "-vf",
                                       "mpdecimate=max=0:hi=64:lo=32:frac=0", "-f", "null", "-"});
    ffmpeg.waitForFinished(10000 + seconds * 1000);
    const QString text = QString::fromUtf8(ffmpeg.readAllStandardError());
    // The last progress line counts every picture that came through.
    int frames = -1;
    for (auto it = QRegularExpression("frame=\\s*(\\d+)").globalMatch(text); it.hasNext();) frames = it.next().captured(1).toInt();
    return frames;
  }
};

TEST_P(PictureSizeTest, PlaysAtItsRateEnlargedOrReduced) {
  if (std::string(GetParam()) == "3840x2160") {
    ZVMAF_SKIP_UNDER_THREAD_SANITIZER("the instrumented program reduces a 3840x2160 picture slower than 30 a second");
  }
  const QString clip = QString(PROGRAM_TEST_CLIPS) + "/picture_" + GetParam() + ".ts";
  ASSERT_TRUE(QFile::exists(clip)) << clip.toStdString();
  Start({"-i", "file://" + clip});
  const QMap<QString, int> window = Window();
  ASSERT_FALSE(window.isEmpty()) << "no window; " << err.toStdString();
  ASSERT_FALSE(EngineMissing()) << kNoEngine;
  ASSERT_TRUE(PictureShown(window)) << "no picture reached the window";
  const int distinct = DistinctPictures(2);
  std::printf("%s: %d distinct pictures in 2 s\n", GetParam(), distinct);
  // At least 85 of every 100 pictures: a loaded machine may hold a few back.
  EXPECT_GE(distinct, 51) << "fewer pictures than 30 a second";
  program.terminate();
  EXPECT_EQ(Finish(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PictureSizeTest, ::testing::Values("640x360", "3840x2160"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string("Picture") + QString(info.param).replace('x', '_').toStdString();
                         });

// The UI thread keeps turning through opening a multi-program stream, its first picture, the
// statistics polls, a program switch and the close: a 10 ms timer on it is never held up for
// seconds, as a blocking wait on that thread would hold it. How short its gaps stay (the goal
// of under 250 ms) depends on what else the machine runs, so that figure is measured by
// bench/lumenar_app_responsiveness_bench.sh; on two cores shared with another test the gap
// reaches about a second.
TEST_F(ProgramTest, StaysResponsiveThroughOpenPollsSwitchAndClose) {
  const QString clip = home.filePath("mpts.ts");
  QProcess make;
  make.start("ffmpeg", QStringList{"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                   "testsrc2=s=640x360:r=30:d=6", "-f", "lavfi", "-i", "smptebars=s=640x360:r=30:d=6",
                                   "-map", "0:v", "-map", "1:v", "-c:v", "libx264", "-preset", "veryfast", "-program",
                                   "title=one:st=0", "-program", "title=two:st=1", "-f", "mpegts", clip});
  ASSERT_TRUE(make.waitForFinished(60000) && make.exitCode() == 0);
  const QString probe = home.filePath("probe.txt");
  extraEnvironment = {{"LUMENAR_MAIN_THREAD_PROBE", probe}};
  QElapsedTimer steps;
  steps.start();
  Start({"-i", "file://" + clip});
  const QMap<QString, int> window = Window();
  ASSERT_FALSE(window.isEmpty());
  ASSERT_FALSE(EngineMissing()) << kNoEngine;
  ASSERT_TRUE(PictureShown(window)) << "no picture of the stream reached the window";
  const qint64 pictureAt = steps.elapsed();
  RunFor(2000);  // statistics polls
  QProcess key;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", QString::fromStdString(xvfb.Display()));
  key.setProcessEnvironment(env);
  key.start("xdotool", {"search", "--name", "Lumenar Viewer", "windowactivate", "--sync", "key", "p"});
  key.waitForFinished(5000);
  const qint64 switchAt = steps.elapsed();
  RunFor(2000);
  const qint64 closeAt = steps.elapsed();
  program.terminate();
  EXPECT_EQ(Finish(), 0);
  std::printf("since start: picture %lld ms, switch %lld ms, close %lld ms, ended %lld ms\n",
              static_cast<long long>(pictureAt), static_cast<long long>(switchAt), static_cast<long long>(closeAt),
              static_cast<long long>(steps.elapsed()));
  QFile file(probe);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QList<QByteArray> probed = file.readAll().trimmed().split(' ');
  const int largest = probed.value(0).toInt();
  std::printf("largest main-thread gap: %d ms, ending %s ms after the first frame\n", largest, probed.value(1).constData());
  EXPECT_LT(largest, 3000);
}

}  // namespace
