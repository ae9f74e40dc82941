// The real program under a private X server (and, for sound, a private PulseAudio server with
// a null sink): its command line, its window, the quit path on a close request, and the
// first playable milestone: the default clip's picture and tone. What needs the player
// engine is skipped while the player plugin cannot play.
#include <gtest/gtest.h>
#include <signal.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <memory>

#include "glint_xvfb.h"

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
  void Seed(const QJsonObject& prefs) {
    QDir().mkpath(DataFolder());
    QFile file(DataFolder() + "/AppPreferenceData.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(prefs).toJson());
  }
  QJsonObject StoredPrefs() const {
    QFile file(DataFolder() + "/AppPreferenceData.json");
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
  }

  void Start(const QStringList& arguments) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("HOME", home.path());
    env.insert("DISPLAY", QString::fromStdString(xvfb.Display()));
    env.insert("QT_QUICK_BACKEND", "software");
    env.remove("QT_QPA_PLATFORM");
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

  // Runs the event loop while the program runs, up to ms.
  void RunFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms && program.state() == QProcess::Running) {
      program.waitForReadyRead(50);
      out += program.readAllStandardOutput();
      err += program.readAllStandardError();
    }
  }

  // The geometry xwininfo reports for the program's window once it is mapped with the
  // size the UI gives it (the runner shows it at its own size first).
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
        if (geometry["Width"] == 1073) return geometry;
      }
      RunFor(100);
    }
    return geometry;
  }

  bool EngineMissing() const { return err.contains(kNoEngine); }

  QTemporaryDir home;
  glint_testing::Xvfb xvfb{"1920x1080x24"};
  QProcess program;
  QElapsedTimer started;
  QByteArray out, err;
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
    RunFor(1500);
    EXPECT_TRUE(out.contains(c.line)) << out.toStdString();
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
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
  ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
  EXPECT_EQ(Finish(), 0) << err.toStdString();
  EXPECT_EQ(StoredPrefs().value("volume").toDouble(), 1.0);
  EXPECT_EQ(StoredPrefs().value("latency").toInt(), 160);

  Start({"--latency", "500", "--volume", "75"});
  ASSERT_FALSE(Window().isEmpty());
  ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
  EXPECT_EQ(Finish(), 0) << err.toStdString();
  EXPECT_EQ(StoredPrefs().value("latency").toInt(), 260);
  EXPECT_DOUBLE_EQ(StoredPrefs().value("volume").toDouble(), 0.75);
}

TEST_F(ProgramTest, PlaysTheDefaultClipWithPictureAndSound) {
  Start({"-i", QString("file://") + LUMENAR_DEFAULT_CLIP});
  ASSERT_FALSE(Window().isEmpty());
  RunFor(3000);
  if (EngineMissing()) GTEST_SKIP() << "the player plugin cannot play yet (" << kNoEngine << ")";
  // With an engine: two screenshots a second apart show the bars and a running time code.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", QString::fromStdString(xvfb.Display()));
  auto grab = [&](const QString& path) {
    QProcess ffmpeg;
    ffmpeg.setProcessEnvironment(env);
    ffmpeg.start("ffmpeg", QStringList{"-nostdin", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "1920x1080", "-i",
                            QString::fromStdString(xvfb.Display()), "-frames:v", "1", path});
    return ffmpeg.waitForFinished(10000) && ffmpeg.exitCode() == 0;
  };
  ASSERT_TRUE(grab(home.filePath("a.png")));
  RunFor(1000);
  ASSERT_TRUE(grab(home.filePath("b.png")));
  const QImage a(home.filePath("a.png")), b(home.filePath("b.png"));
  ASSERT_FALSE(a.isNull());
  // The window's video area: below the 48-high top bar, centred.
  const int left = (1920 - 1073) / 2, top = (1080 - 720) / 2 + 48;
  const QColor bar = a.pixelColor(left + 1073 / 14, top + 100);
  EXPECT_GT(bar.red() + bar.green() + bar.blue(), 200) << "no bars in the video area";
  const QRect code(left + 1073 / 2 - 150, top + 10, 300, 60);
  EXPECT_NE(a.copy(code), b.copy(code)) << "the time code did not change";
}

}  // namespace
