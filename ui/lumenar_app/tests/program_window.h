// The program in a window of its own X server, on a profile of its own that starts empty, as a
// newcomer meets it: started, looked at (screen grabs) and driven with the pointer and the
// keys (xdotool). Positions are given within the program's window.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "glint_xvfb.h"

namespace program_window {

inline bool Near(QColor a, QColor b, int tolerance = 12) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// The share of the pixels of `area` (every second one each way) close to `colour`.
inline double ShareOf(const QImage& image, const QRect& area, QColor colour, int tolerance = 12) {
  int near = 0, all = 0;
  for (int y = area.top(); y <= area.bottom(); y += 2) {
    for (int x = area.left(); x <= area.right(); x += 2) {
      ++all;
      if (Near(image.pixelColor(x, y), colour, tolerance)) ++near;
    }
  }
  return all == 0 ? 0 : double(near) / all;
}

// Pixels of `area` near any of `colours`.
inline int CountNear(const QImage& image, const QRect& area, const std::vector<QColor>& colours, int tolerance) {
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      for (const QColor& colour : colours) {
        if (Near(pixel, colour, tolerance)) {
          ++count;
          break;
        }
      }
    }
  }
  return count;
}

// The line colours of the statistics graphs: Delay's and Bandwidth's.
inline const std::vector<QColor> kDelayLines = {QColor(0x95, 0x70, 0xE3), QColor(0x5A, 0x9B, 0xFF),
                                                QColor(0xFC, 0x6F, 0x6F)};
inline const std::vector<QColor> kBandwidthLines = {QColor(0xFB, 0x5A, 0xC0), QColor(0x30, 0xCB, 0xD1),
                                                    QColor(0xFF, 0xED, 0x55)};
// The tray's Delay and Bandwidth graphs, right of a window `width` wide whose tray is open.
inline QRect TrayDelayGraph(const QPoint& window, int width) { return QRect(window + QPoint(width + 33, 88), QSize(317, 118)); }
inline QRect TrayBandwidthGraph(const QPoint& window, int width) {
  return QRect(window + QPoint(width + 33, 292), QSize(317, 118));
}

// The default clip's six coloured bars (yellow, cyan, green, magenta, red, blue, as the window
// draws them), each across a tenth of a line through the video area's upper part; the UI's own
// faces are grey.
inline bool BarsShown(const QImage& screen, const QRect& window) {
  const QColor bars[] = {{190, 203, 9}, {16, 211, 188}, {15, 223, 6},
                         {176, 0, 185}, {175, 0, 3},    {1, 0, 182}};
  const QRect line(window.x(), window.y() + 48 + (window.height() - 116) * 3 / 10 - 2, window.width(), 5);
  for (const QColor& bar : bars) {
    if (ShareOf(screen, line, bar, 30) < 0.06) return false;
  }
  return true;
}

// The same line under the waiting cover: the bars still there, dimmed to a fifth of their
// colour over the cover's near black, so nothing on it is bright.
inline bool BarsCovered(const QImage& screen, const QRect& window) {
  const QRect line(window.x() + 40, window.y() + 48 + (window.height() - 116) * 3 / 10 - 2, window.width() - 80, 5);
  int bright = 0, all = 0, tinted = 0;
  for (int y = line.top(); y <= line.bottom(); y += 2) {
    for (int x = line.left(); x <= line.right(); x += 2, ++all) {
      const QColor pixel = screen.pixelColor(x, y);
      if (pixel.value() > 100) ++bright;
      if (pixel.value() > 40) ++tinted;
    }
  }
  return all > 0 && bright == 0 && tinted * 2 > all;
}

// The clip's running time code, white on black above the bars, in the middle of the picture's
// top.
inline QRect TimeCode(const QRect& window) { return QRect(window.topLeft() + QPoint(360, 90), QSize(360, 90)); }

// Pixels of the time code that changed from one grab to the next: a picture still in the
// window changes none of them.
inline int TimeCodeChange(const QImage& before, const QImage& after, const QRect& window) {
  const QRect area = TimeCode(window);
  int changed = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (std::abs(before.pixelColor(x, y).lightness() - after.pixelColor(x, y).lightness()) > 80) ++changed;
    }
  }
  return changed;
}

// The failure text's red in the video area, as many pixels as a few words draw.
inline bool ReasonShown(const QImage& screen, const QRect& window) {
  const QRect area(window.x(), window.y() + 48, window.width(), window.height() - 48 - 68);
  int red = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (Near(screen.pixelColor(x, y), QColor(0xFC, 0x6F, 0x6F), 40)) ++red;
    }
  }
  return red > 150;
}

// Pixels of `image` in `area` that the test `ink` takes: their count, and where they lie.
inline int Inked(const QImage& image, const QRect& area, const std::function<bool(QColor)>& ink, QRect& box) {
  int count = 0;
  box = QRect();
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (!ink(image.pixelColor(x, y))) continue;
      ++count;
      box = box.united(QRect(x, y, 1, 1));
    }
  }
  return count;
}

// How well the failure text in the video area reads as `text`, from 0 to 1: its red pixels
// against `text` drawn here as the cover draws it (Inter, 16 px, the kit's spacing), laid on
// each other by their bounds (give or take a pixel), the share of what either inks that both
// ink; 0 when they do not span the same size. Other words, or an address written otherwise
// among the same ones, read far less.
inline double ReasonReading(const QImage& screen, const QRect& window, const QString& text) {
  // Fonts need the application object; this one draws offscreen.
  if (QGuiApplication::instance() == nullptr) {
    static int argc = 3;
    static char name[] = "test", platformOption[] = "-platform", platform[] = "offscreen";
    static char* argv[] = {name, platformOption, platform, nullptr};
    new QGuiApplication(argc, argv);
  }
  // Inked where the text covers half a pixel or more, on the cover and here alike: the red's
  // excess over green and blue is half its own there, whatever grey lies beneath.
  const auto red = [](QColor c) { return c.red() > 120 && c.red() - std::max(c.green(), c.blue()) > 70; };
  const QRect area(window.x(), window.y() + 48, window.width(), window.height() - 48 - 68);
  QRect shown;
  Inked(screen, area, red, shown);
  QFont font(QStringLiteral("Inter"));
  font.setPixelSize(16);
  font.setLetterSpacing(QFont::AbsoluteSpacing, -0.4);
  QImage drawn(area.width(), 48, QImage::Format_RGB32);
  drawn.fill(Qt::black);
  {
    QPainter painter(&drawn);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, drawn.width(), drawn.height()), Qt::AlignCenter, text);
  }
  const auto white = [](QColor c) { return c.lightness() > 127; };
  QRect expected;
  Inked(drawn, drawn.rect(), white, expected);
  if (shown.isEmpty() || expected.isEmpty() || std::abs(shown.width() - expected.width()) > 3 ||
      std::abs(shown.height() - expected.height()) > 3) {
    return 0;
  }
  double best = 0;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      int both = 0, either = 0;
      for (int y = -1; y <= std::max(shown.height(), expected.height()); ++y) {
        for (int x = -1; x <= std::max(shown.width(), expected.width()); ++x) {
          const QPoint onScreen = shown.topLeft() + QPoint(x + dx, y + dy);
          const QPoint here = expected.topLeft() + QPoint(x, y);
          const bool a = shown.contains(onScreen) && red(screen.pixelColor(onScreen));
          const bool b = expected.contains(here) && white(drawn.pixelColor(here));
          both += a && b;
          either += a || b;
        }
      }
      if (either > 0) best = std::max(best, double(both) / either);
    }
  }
  return best;
}

// The preferences of the profile whose data folder is `folder`: written before a start, so
// that the program starts past what it would otherwise ask first, and read back after it.
inline bool WritePreferences(const QString& folder, const QJsonObject& prefs) {
  QDir().mkpath(folder);
  QFile file(folder + "/AppPreferenceData.json");
  return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(prefs).toJson()) > 0;
}
inline QJsonObject ReadPreferences(const QString& folder) {
  QFile file(folder + "/AppPreferenceData.json");
  return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

class ProgramWindow {
 public:
  // backend: the scene graph ("software"), or empty for the default (OpenGL, drawn by Mesa).
  explicit ProgramWindow(std::string backend) : backend_(std::move(backend)) {}
  ~ProgramWindow() {
    if (program_.state() != QProcess::NotRunning) {
      program_.terminate();
      if (!program_.waitForFinished(5000)) program_.kill();
      program_.waitForFinished(2000);
    }
  }

  bool Ready() const { return home_.isValid() && !xvfb_.Display().empty(); }
  QString Home() const { return home_.path(); }
  QString DataFolder() const { return home_.filePath("data/com.varnholt/lumenar_app"); }
  QByteArray StoredFile(const QString& name) const {
    QFile file(DataFolder() + "/" + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  bool Seed(const QJsonObject& prefs) const { return WritePreferences(DataFolder(), prefs); }
  QJsonObject StoredPrefs() const { return ReadPreferences(DataFolder()); }
  // Everything the program wrote to its standard output and error so far.
  const QByteArray& Output() {
    Drain();
    return output_;
  }

  // Its own server's display and cookie: a second window of the test has a server of its own.
  QProcessEnvironment Display() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromStdString(xvfb_.Display()));
    env.insert("XAUTHORITY", QString::fromStdString(xvfb_.Authority()));
    return env;
  }

  // For the next Start: a variable of the program's environment, and the folder it starts in
  // (the test's own when not given).
  void SetEnvironment(const QString& name, const QString& value) { environment_.insert(name, value); }
  void SetWorkingDirectory(const QString& folder) { program_.setWorkingDirectory(folder); }

  void Start(const QStringList& arguments) {
    QProcessEnvironment env = Display();
    env.insert("XDG_DATA_HOME", home_.filePath("data"));
    env.insert("XDG_CONFIG_HOME", home_.filePath("config"));
    env.insert("HOME", home_.path());
    env.insert(environment_);
    env.remove("QT_QPA_PLATFORM");
    if (backend_.empty()) {
      env.remove("QT_QUICK_BACKEND");
      env.insert("LIBGL_ALWAYS_SOFTWARE", "1");
    } else {
      env.insert("QT_QUICK_BACKEND", QString::fromStdString(backend_));
    }
    program_.setProcessEnvironment(env);
    program_.setProcessChannelMode(QProcess::MergedChannels);
    program_.start(LUMENAR_APP, arguments);
    ASSERT_TRUE(program_.waitForStarted(10000));
    started_.start();
  }
  bool Running() const { return program_.state() == QProcess::Running; }
  qint64 ProcessId() const { return program_.processId(); }
  // Milliseconds since the last Start.
  qint64 SinceStart() const { return started_.elapsed(); }

  // Lets the program run for ms, or until done() holds; whether done() held.
  bool Await(int ms, const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (Running()) {
      if (done()) return true;
      if (timer.elapsed() >= ms) return false;
      program_.waitForReadyRead(50);
      Drain();
    }
    return false;
  }
  void Pause(int ms) {
    Await(ms, [] { return false; });
  }

  // The window as xwininfo sees it; empty until it is mapped.
  QRect Window() {
    QProcess info;
    info.setProcessEnvironment(Display());
    info.start("xwininfo", {"-name", "Lumenar Viewer"});
    info.waitForFinished(5000);
    const QString text = QString::fromUtf8(info.readAllStandardOutput());
    if (!text.contains("IsViewable")) return {};
    auto read = [&](const char* key) {
      return QRegularExpression(QString("%1:\\s+(-?\\d+)").arg(key)).match(text).captured(1).toInt();
    };
    return QRect(read("Absolute upper-left X"), read("Absolute upper-left Y"), read("Width"), read("Height"));
  }
  // Waits for the window at the size and place the UI gives it, and keeps it as the origin of
  // positions. The program sizes the window and then centres it, two steps a busy machine can
  // show apart: the place counts once two reads in a row agree.
  QRect ShownWindow() {
    QRect last;
    Await(20000, [&] {
      window_ = Window();
      const bool settled = window_.width() == 1073 && window_ == last;
      last = window_;
      return settled;
    });
    return window_;
  }
  QPoint At(int x, int y) const { return window_.topLeft() + QPoint(x, y); }

  QImage Grab() {
    const QString path = home_.filePath("grab.png");
    QFile::remove(path);
    QProcess ffmpeg;
    ffmpeg.setProcessEnvironment(Display());
    ffmpeg.start("ffmpeg", QStringList{"-nostdin", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size",
                                       "1920x1080", "-i", QString::fromStdString(xvfb_.Display()),
                                       "-frames:v", "1", path});
    ffmpeg.waitForFinished(10000);
    return QImage(path).convertToFormat(QImage::Format_RGB32);
  }
  // Grabs until shown(grab) holds or ms pass; the last grab.
  QImage AwaitScreen(int ms, const std::function<bool(const QImage&)>& shown, bool* held = nullptr) {
    QImage screen;
    const bool done = Await(ms, [&] { return shown(screen = Grab()); });
    if (held != nullptr) *held = done;
    return screen;
  }
  // The screen once `region` has stopped changing between two grabs: a popup fades and grows
  // in, and a grab on a busy machine can land in the middle of that.
  QImage Settled(const QRect& region) {
    QImage last = Grab();
    Await(3000, [&] {
      QImage next = Grab();
      const bool still = next.copy(region) == last.copy(region);
      last = std::move(next);
      return still;
    });
    return last;
  }
  // Whether the window plays the clip within ms: bars, and a time code that runs from one grab
  // to the next.
  bool AwaitPlaying(int ms, const QRect& window) {
    QImage last;
    return Await(ms, [&] {
      const QImage screen = Grab();
      const bool moving = !last.isNull() && BarsShown(screen, window) && BarsShown(last, window) &&
                          TimeCodeChange(last, screen, window) > 200;
      last = screen;
      return moving;
    });
  }
  void Keep(const QImage& image, const QString& name) const {
    const QString dir = qEnvironmentVariable("LUMENAR_SHOTS_DIR");
    if (!dir.isEmpty())
      image.save(dir + "/" + name + "_" + (backend_.empty() ? "default" : backend_.c_str()) + ".png");
  }

  void Tool(const QStringList& arguments) {
    QProcess tool;
    tool.setProcessEnvironment(Display());
    tool.start("xdotool", arguments);
    ASSERT_TRUE(tool.waitForFinished(20000)) << "xdotool " << arguments.join(' ').toStdString();
  }
  // One xdotool command: the X server takes the move before the press. (Its wait for the
  // move, --sync, would never end when the pointer is there already.)
  void Click(int x, int y) { ClickOnScreen(At(x, y)); }
  // The same at a point of the screen, for a window that has moved or grown since it showed.
  void ClickOnScreen(QPoint at) {
    Tool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
  }
  void Key(const QString& keys) { Tool({"key", keys}); }
  void Type(const QString& text) {
    BindLetters(text);
    Tool({"type", "--delay", "15", text});
  }
  // Gives each letter of `text` past ASCII a key of its own on the window's X server, for as
  // long as the server runs. xdotool types a letter no key gives by binding a spare key to it
  // for the moment of its press: a program that reads its keys late (a busy machine) reads such
  // a key after it was given back, as another letter or as none.
  void BindLetters(const QString& text) {
    using Handle = void*;
    void* x11 = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(x11, nullptr) << "no libX11";
    const auto open = reinterpret_cast<Handle (*)(const char*)>(::dlsym(x11, "XOpenDisplay"));
    const auto close = reinterpret_cast<int (*)(Handle)>(::dlsym(x11, "XCloseDisplay"));
    const auto keycodes = reinterpret_cast<int (*)(Handle, int*, int*)>(::dlsym(x11, "XDisplayKeycodes"));
    const auto mapping =
        reinterpret_cast<unsigned long* (*)(Handle, unsigned char, int, int*)>(::dlsym(x11, "XGetKeyboardMapping"));
    const auto change =
        reinterpret_cast<int (*)(Handle, int, int, unsigned long*, int)>(::dlsym(x11, "XChangeKeyboardMapping"));
    const auto release = reinterpret_cast<int (*)(void*)>(::dlsym(x11, "XFree"));
    const auto sync = reinterpret_cast<int (*)(Handle, int)>(::dlsym(x11, "XSync"));
    ASSERT_TRUE(open && close && keycodes && mapping && change && release && sync) << "libX11 lacks a call";
    // The server lets in only clients with its cookie, which the process's XAUTHORITY names for
    // the last server a test made.
    const QByteArray authority = qgetenv("XAUTHORITY");
    qputenv("XAUTHORITY", QByteArray::fromStdString(xvfb_.Authority()));
    Handle display = open(xvfb_.Display().c_str());
    qputenv("XAUTHORITY", authority);
    ASSERT_NE(display, nullptr) << "no connection to the window's X server";
    int first = 0, last = 0, perKey = 0;
    keycodes(display, &first, &last);
    unsigned long* symbols = mapping(display, static_cast<unsigned char>(first), last - first + 1, &perKey);
    for (const char32_t letter : text.toUcs4()) {
      if (letter < 0x80 || bound_.contains(letter)) continue;
      // Latin-1 letters have their code as their key symbol, the others it in the Unicode range.
      unsigned long symbol = letter < 0x100 ? letter : 0x1000000 | letter;
      for (int code = first; code <= last && symbols != nullptr; ++code) {
        unsigned long* keys = symbols + (code - first) * perKey;
        if (std::any_of(keys, keys + perKey, [](unsigned long key) { return key != 0; })) continue;
        std::vector<unsigned long> row(static_cast<size_t>(perKey), 0);
        row[0] = keys[0] = symbol;
        change(display, code, perKey, row.data(), 1);
        bound_.insert(letter);
        break;
      }
      EXPECT_TRUE(bound_.contains(letter)) << "no spare key for U+" << std::hex << static_cast<uint32_t>(letter);
    }
    if (symbols != nullptr) release(symbols);
    sync(display, 0);
    close(display);
  }

  // The licence (OKAY) and what's new (its cross) of a first start, each awaited on the
  // screen; false when one never showed.
  bool PassFirstStart() {
    const QColor okayBlue(0x1E, 0x6F, 0xF1);
    const QPoint okay = At(1073 / 2 - 60, (720 - 650) / 2 + 650 - 46);
    bool shown = false;
    AwaitScreen(
        20000, [&](const QImage& s) { return Near(s.pixelColor(okay), okayBlue, 40); }, &shown);
    if (!shown) return false;
    Click(1073 / 2, (720 - 650) / 2 + 650 - 46);
    // What's new, 658 × 438 in the middle, its cross at the right of its left column's header.
    const QRect side(At((1073 - 658) / 2 + 448 + 10, (720 - 438) / 2 + 80), QSize(190, 300));
    AwaitScreen(
        10000,
        [&](const QImage& s) {
          return !Near(s.pixelColor(okay), okayBlue, 40) &&
                 ShareOf(s, side, s.pixelColor(side.center())) > 0.5;
        },
        &shown);
    if (!shown) return false;
    Click((1073 - 658) / 2 + 448 - 30, (720 - 438) / 2 + 32);
    // The page again, no longer dimmed: the top bar in its own colour.
    AwaitScreen(
        10000, [&](const QImage& s) { return Near(s.pixelColor(At(200, 24)), QColor(0x33, 0x33, 0x3C), 6); },
        &shown);
    return shown;
  }

 private:
  void Drain() { output_ += program_.readAll(); }

  std::string backend_;
  QTemporaryDir home_;
  glint_testing::Xvfb xvfb_{"1920x1080x24"};
  QProcess program_;
  QProcessEnvironment environment_;
  QElapsedTimer started_;
  QByteArray output_;
  QRect window_;
  // The letters BindLetters gave a key of their own.
  QSet<char32_t> bound_;
};

// A test of the program in its window on the scene graph its parameter names: the default
// (OpenGL) one is skipped on a machine without it, and a failed test prints what the program
// said, for a step that never showed.
class ProgramWindowTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(app.Ready()) << "no X server";
    if (std::string(GetParam()).empty() && !QFile::exists("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so")) {
      GTEST_SKIP() << "no OpenGL on this machine";
    }
  }
  void TearDown() override {
    if (HasFailure()) std::printf("the program's output:\n%s\n", app.Output().right(8000).constData());
  }

  ProgramWindow app{GetParam()};
};

// A test of the program in its window on the software scene graph, one start a row of a table
// of `Row`s; a failed test prints what the program said.
template <typename Row>
class ProgramWindowRowTest : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override { ASSERT_TRUE(app.Ready()) << "no X server"; }
  void TearDown() override {
    if (::testing::Test::HasFailure()) std::printf("the program's output:\n%s\n", app.Output().right(8000).constData());
  }

  ProgramWindow app{"software"};
};

}  // namespace program_window
