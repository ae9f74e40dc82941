// The real program in a window of its own X server, driven as a user drives it, with the
// pointer and the keys (xdotool): the first start on a fresh profile, the frameless window's
// edges, the tray's room on the screen, the connecting face's loader, the quit key, the file
// dialog's chosen row, and a pipe without its writer as the input, ended by SIGTERM.
// Each start runs on the software scene graph and, where the machine has OpenGL (Mesa's
// software rasteriser counts), on the default one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <string>

#include "program_window.h"
#include "testing/picture_checks.h"
#include "zvmaf_free_port.h"

namespace {

using program_window::Near;
using program_window::ShareOf;

// Software, and the default (OpenGL) scene graph.
const char* const kWindowTestBackends[] = {"software", ""};

bool BarsShown(const QImage& screen, const QRect& window);

class WindowTest : public program_window::ProgramWindowTest {
 protected:
  // Waits for the views in the window: the video area no longer has the window's own colour.
  bool ViewsShown(const QRect& window) {
    return app.Await(10000, [&] {
      return !Near(app.Grab().pixelColor(window.topLeft() + QPoint(100, 200)), QColor(0x33, 0x33, 0x3C), 4);
    });
  }

  // Why a step of the program never showed: where its window is now, whether the clip plays,
  // what it stored, and where each of its threads stands (a program held up says so there,
  // not only by a picture that never came).
  std::string Why(const QImage& screen, const QRect& shown) {
    const QRect now = app.Window();
    std::string why = "window shown at " + Text(shown) + ", now at " + Text(now);
    why += BarsShown(screen, now.isEmpty() ? shown : now) ? "; the clip plays" : "; no clip";
    why += "; stored " + QJsonDocument(app.StoredPrefs()).toJson(QJsonDocument::Compact).toStdString();
    QProcess gdb;
    gdb.start("gdb", {"-p", QString::number(app.ProcessId()), "-batch", "-nx", "-ex",
                      "set print frame-arguments none", "-ex", "thread apply all bt 16"});
    if (!gdb.waitForStarted(5000)) return why + "; no gdb to show the program's threads";
    gdb.waitForFinished(60000);
    return why + "; the program's threads:\n" + gdb.readAllStandardOutput().toStdString();
  }
  static std::string Text(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
  }

  // Starts the program past the start-up dialogs, with `arguments`, and waits for its views;
  // the window, empty when it never showed them.
  QRect StartPastTheDialogs(const QStringList& arguments = {}) {
    if (!app.Seed(QJsonObject{{"eulaDisplayed", true}, {"whatsNewVersionShown", "1.2"}})) return {};
    app.Start(arguments);
    const QRect window = app.ShownWindow();
    return window.width() == 1073 && ViewsShown(window) ? window : QRect();
  }

  // A drag with the pointer from `from` by `by`, in four steps, the program given a moment
  // after each: the pointer is not waited for (xdotool's wait for it hangs once the window
  // moves under it).
  void Drag(QPoint from, QPoint by) {
    auto pause = [&] { app.Pause(100); };
    app.Tool({"mousemove", QString::number(from.x()), QString::number(from.y())});
    pause();
    app.Tool({"mousedown", "1"});
    pause();
    for (int step = 1; step <= 4; ++step) {
      const QPoint at = from + by * step / 4;
      app.Tool({"mousemove", QString::number(at.x()), QString::number(at.y())});
      pause();
    }
    app.Tool({"mouseup", "1"});
    pause();
  }
  // Waits for the window at `wanted`; whether it came, and the window last seen in `window`.
  bool Settled(QSize wanted, QRect& window) {
    return app.Await(3000, [&] { return (window = app.Window()).size() == wanted; });
  }
};

// The bounding box of a menu's panel (0xFF3C3D48) within `area`: of the rows with at least
// 40 of its pixels, so that a thin line of the same colour (the bar's dividers) is left out.
QRect PanelOf(const QImage& image, const QRect& area) {
  QRect box;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    QRect row;
    int count = 0;
    for (int x = area.left(); x <= area.right(); ++x) {
      if (!picture_checks::Near(image.pixelColor(x, y), QColor(0x3C, 0x3D, 0x48), 1)) continue;
      row |= QRect(x, y, 1, 1);
      ++count;
    }
    if (count >= 40) box |= row;
  }
  return box;
}

// Colour bars: most of a line across the video area is strongly coloured; the UI's own faces
// are grey.
bool BarsShown(const QImage& screen, const QRect& window) {
  const int y = window.y() + 48 + (window.height() - 116) * 3 / 10;
  int colourful = 0, samples = 0;
  for (int x = window.x(); x < window.right(); x += 8, ++samples) {
    if (screen.pixelColor(x, y).hsvSaturation() > 80) ++colourful;
  }
  return samples > 0 && colourful * 4 > samples;
}

// The first start of a new user: the licence over the first frame, then what's new, then the
// command line's clip; OKAY is remembered, closing what's new by its cross is not.
TEST_P(WindowTest, FirstStartShowsTheLicenceThenWhatsNewThenPlays) {
  app.Start({"-i", QString("file://") + LUMENAR_DEFAULT_CLIP});
  const QRect window = app.ShownWindow();
  ASSERT_EQ(window.width(), 1073) << "no window";
  const qint64 shownAt = app.SinceStart();
  // The licence dialog, 600 × 650 in the middle of the window, its blue OKAY button at the
  // bottom, over the page dimmed by its barrier.
  const QPoint okay = window.topLeft() + QPoint(1073 / 2, (720 - 650) / 2 + 650 - 24 - 22);
  const QColor okayBlue(0x1E, 0x6F, 0xF1);
  QImage screen;
  const bool licence = app.Await(20000, [&] {
    screen = app.Grab();
    return Near(screen.pixelColor(okay + QPoint(-60, 0)), okayBlue, 40);
  });
  app.Keep(screen, "first_start_licence");
  ASSERT_TRUE(licence) << "no licence dialog " << app.SinceStart() << " ms after the start (OKAY's place shows "
                       << screen.pixelColor(okay + QPoint(-60, 0)).name().toStdString() << "); " << Why(screen, window);
  // How soon is for the benchmark to say (here a loaded machine would make it flaky); about
  // 1.5 s after the window shows on an idle one.
  std::printf("window shown %lld ms after the start, licence dialog %lld ms after the window showed\n",
              static_cast<long long>(shownAt), static_cast<long long>(app.SinceStart() - shownAt));
  EXPECT_FALSE(BarsShown(screen, window)) << "the clip plays before the licence is acknowledged";
  EXPECT_LT(screen.pixelColor(window.topLeft() + QPoint(40, 100)).value(), 0x33 * 0.6) << "no barrier";
  EXPECT_FALSE(app.StoredPrefs().value("eulaDisplayed").toBool());

  app.ClickOnScreen(okay);
  // What's new, 658 × 438, with its cross at the right of the left column's header.
  const QPoint dialog = window.topLeft() + QPoint((1073 - 658) / 2, (720 - 438) / 2);
  const QRect header(dialog + QPoint(0, 0), QSize(448, 65));
  const QRect sidePanel(dialog + QPoint(448 + 10, 80), QSize(190, 300));
  bool whatsNew = app.Await(10000, [&] {
    screen = app.Grab();
    return !Near(screen.pixelColor(okay + QPoint(-60, 0)), okayBlue, 40) &&
           ShareOf(screen, sidePanel, screen.pixelColor(sidePanel.center())) > 0.5 &&
           ShareOf(screen, header, screen.pixelColor(header.topLeft() + QPoint(2, 2))) < 0.98;
  });
  app.Keep(screen, "first_start_whats_new");
  ASSERT_TRUE(whatsNew) << "no what's new after OKAY; " << Why(screen, window);
  EXPECT_TRUE(app.StoredPrefs().value("eulaDisplayed").toBool());
  EXPECT_FALSE(BarsShown(screen, window)) << "the clip plays under what's new";

  app.ClickOnScreen(dialog + QPoint(448 - 16 - 14, 65 / 2));
  QElapsedTimer closed;
  closed.start();
  const bool playing = app.Await(10000, [&] { return BarsShown(screen = app.Grab(), window); });
  app.Keep(screen, "first_start_playing");
  EXPECT_TRUE(playing) << "no clip after closing what's new";
  // About a second on an idle machine: the command line's stream opens 700 ms after the close.
  std::printf("clip shown %lld ms after what's new closed\n", static_cast<long long>(closed.elapsed()));
  const QJsonObject prefs = app.StoredPrefs();
  EXPECT_TRUE(prefs.value("eulaDisplayed").toBool());
  EXPECT_EQ(prefs.value("whatsNewVersionShown").toString(), "");
  if (!playing) return;

  // The program menu under the stream's title: its texts readable on its panel, the selected
  // program's green check mark, the pictures of the actions.
  app.ClickOnScreen(window.topLeft() + QPoint(1073 / 2, 24));
  QRect panel;
  app.Await(5000, [&] {
    screen = app.Grab();
    panel = PanelOf(screen, QRect(window.topLeft() + QPoint(300, 30), QSize(473, 300)));
    return panel.height() >= 248;
  });
  if (!panel.isEmpty()) screen = app.Settled(panel);
  app.Keep(screen, "first_start_program_menu");
  ASSERT_EQ(panel.size(), QSize(266, 248)) << "no program menu";
  // header 28, program 48, header 28, Save (greyed: not saved), Save As, Copy URL.
  const struct {
    const char* what;
    int top, height;
    bool readable, icon, check;
  } rows[] = {{"PROGRAM", 0, 28, true, false, false}, {"Program 1", 28, 48, true, false, true},
              {"ACTIONS", 76, 28, true, false, false}, {"Save", 104, 48, false, true, false},
              {"Save As", 152, 48, true, true, false},  {"Copy URL", 200, 48, true, true, false}};
  const QColor panelColour = picture_checks::Dominant(screen, panel);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const QRect band(panel.left() + 30, panel.top() + row.top + 2, 150, row.height - 4);
    if (row.readable) {
      EXPECT_GE(picture_checks::TextContrast(screen, band, panelColour), 4.5);
    }
    const QRect icon(panel.left() + 12, panel.top() + row.top + 16, 16, 16);
    if (row.icon) {
      EXPECT_NE(picture_checks::Strongest(screen, icon, panelColour), panelColour) << "no icon";
    }
    const bool green = picture_checks::ShareNear(screen, QRect(panel.left(), panel.top() + row.top, 200, row.height),
                                                 QColor(0x69, 0xE3, 0x88), 24) > 0.002;
    EXPECT_EQ(green, row.check);
  }

  // The bottom bar's overlay menu above its button (the second from the right): its pictures
  // and texts, the metadata entry greyed while the stream carries none.
  // A click outside closes the program menu; while it is still open it would take the next
  // click as well, so the overlay button is pressed only once the menu has gone.
  app.ClickOnScreen(window.topLeft() + QPoint(100, 300));
  ASSERT_TRUE(app.Await(5000, [&] {
    return PanelOf(app.Grab(), QRect(window.topLeft() + QPoint(300, 30), QSize(473, 300))).isEmpty();
  })) << "the program menu stays open";
  app.ClickOnScreen(QPoint(window.right() - 76, window.bottom() - 34));
  app.Await(5000, [&] {
    screen = app.Grab();
    panel = PanelOf(screen, QRect(window.bottomRight() - QPoint(420, 330), QSize(420, 300)));
    return panel.height() >= 144;
  });
  if (!panel.isEmpty()) screen = app.Settled(panel);
  app.Keep(screen, "first_start_overlay_menu");
  ASSERT_EQ(panel.height(), 144) << "no overlay menu";
  const QColor overlayPanel = picture_checks::Dominant(screen, panel);
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    const QRect band(panel.left() + 34, panel.top() + 48 * row + 2, panel.width() - 40, 44);
    const QRect icon(panel.left() + 12, panel.top() + 48 * row + 16, 16, 16);
    EXPECT_NE(picture_checks::Strongest(screen, icon, overlayPanel), overlayPanel) << "no icon";
    if (row == 0) {
      EXPECT_LT(picture_checks::TextContrast(screen, band, overlayPanel), 2.0) << "Metadata is not greyed";
    } else {
      EXPECT_GE(picture_checks::TextContrast(screen, band, overlayPanel), 4.5);
    }
  }
}

// The frameless window's edges: a drag on the right edge widens it, a drag past the minimum
// stops there, and the open tray raises the minimum by its width.
TEST_P(WindowTest, EdgesResizeTheWindowDownToItsMinimum) {
  if (std::string(GetParam()).empty()) GTEST_SKIP() << "the frame does not depend on the scene graph";
  QRect window = StartPastTheDialogs();
  ASSERT_FALSE(window.isEmpty()) << "no window";
  auto drag = [&](QPoint from, QPoint by) { Drag(from, by); };
  auto settled = [&](QSize wanted) { return Settled(wanted, window); };

  const QPoint rightEdge(window.right() - 1, window.center().y());
  drag(rightEdge, QPoint(200, 0));
  EXPECT_TRUE(settled(QSize(1273, 720))) << window.width() << " × " << window.height();
  EXPECT_EQ(window.topLeft(), QPoint((1920 - 1073) / 2, (1080 - 720) / 2));  // the left edge stays

  drag(QPoint(window.right() - 1, window.center().y()), QPoint(-1000, 0));
  drag(QPoint(window.center().x(), window.bottom() - 1), QPoint(0, -500));
  EXPECT_TRUE(settled(QSize(803, 568))) << window.width() << " × " << window.height();
  drag(QPoint(window.left() + 1, window.top() + 1), QPoint(300, 300));  // the top-left corner
  EXPECT_TRUE(settled(QSize(803, 568))) << window.width() << " × " << window.height();
  EXPECT_EQ(window.bottomRight(), QPoint((1920 - 1073) / 2 + 802, (1080 - 720) / 2 + 567)) << "the far corner moved";

  // The tray's toggle, the last button of the bottom bar: the window grows by the tray.
  app.ClickOnScreen(QPoint(window.right() - 24 - 12, window.bottom() - 34));
  EXPECT_TRUE(settled(QSize(803 + 390, 568))) << window.width() << " × " << window.height();
  drag(QPoint(window.right() - 1, window.center().y()), QPoint(-600, 0));
  EXPECT_TRUE(settled(QSize(803 + 390, 568))) << window.width() << " × " << window.height();
}

// The loader of the connecting face turns while the program waits for a UDP sender that never
// comes: two grabs of the square differ.
TEST_P(WindowTest, TheConnectingFacesLoaderTurns) {
  ASSERT_TRUE(app.Seed(QJsonObject{{"eulaDisplayed", true}, {"whatsNewVersionShown", "1.2"}}));
  const uint16_t port = zvmaf_test::FreePort(SOCK_DGRAM);
  ASSERT_NE(port, 0);
  app.Start({"-i", QString("udp://127.0.0.1:%1").arg(port)});
  const QRect window = app.ShownWindow();
  ASSERT_EQ(window.width(), 1073) << "no window";
  // The loader is the topmost thing in the blue of a UDP input between the bars (the blue
  // buttons of the face lie below it).
  const QColor loaderBlue(0x3D, 0x85, 0xF2);
  const QRect screenArea(window.left(), window.top() + 48, window.width(), window.height() - 48 - 68);
  auto loaderIn = [&](const QImage& s) {
    QRect box;
    for (int y = screenArea.top(); y <= screenArea.bottom(); ++y) {
      if (!box.isEmpty() && y > box.top() + 170) break;
      for (int x = screenArea.left(); x <= screenArea.right(); ++x) {
        if (Near(s.pixelColor(x, y), loaderBlue, 30)) box |= QRect(x, y, 1, 1);
      }
    }
    return box;
  };
  // The square (70 pixels and its stroke, turned or not), not the start face's row of buttons.
  auto square = [](const QRect& box) {
    return box.width() >= 60 && box.width() <= 130 && box.height() >= 60 && box.height() <= 130;
  };
  QRect box;
  QImage first = app.AwaitScreen(20000, [&](const QImage& s) { return square(box = loaderIn(s)); });
  app.Keep(first, "connecting_face_loader");
  ASSERT_TRUE(square(box)) << "no loader on the connecting face: " << Text(box);
  // The square turns about its middle within the loader's 160 pixels.
  const QRect loader(box.center() - QPoint(80, 80), QSize(160, 160));
  QElapsedTimer since;
  since.start();
  QImage later;
  const bool turned = app.Await(3000, [&] { return (later = app.Grab()).copy(loader) != first.copy(loader); });
  app.Keep(later, "connecting_face_loader_later");
  ASSERT_TRUE(turned) << "the loader stood still for " << since.elapsed() << " ms";
  std::printf("the loader moved within %lld ms\n", static_cast<long long>(since.elapsed()));
}

// Ctrl+Q, which the help lists as the quit key, ends the program the way the close button
// does: the preferences are written (with the volume) and the process is gone.
TEST_P(WindowTest, CtrlQQuits) {
  if (std::string(GetParam()).empty()) GTEST_SKIP() << "the keys do not depend on the scene graph";
  const QRect window = StartPastTheDialogs();
  ASSERT_FALSE(window.isEmpty()) << "no window";
  app.Click(900, 300);  // the keys go where the pointer is: no window manager gives the focus
  QElapsedTimer since;
  since.start();
  app.Key("ctrl+q");
  app.Pause(10000);  // over as soon as the program ends
  EXPECT_FALSE(app.Running()) << "Ctrl+Q left the program running";
  EXPECT_TRUE(app.StoredPrefs().contains("volume")) << "the quit path did not store the preferences";
  std::printf("the program ended %lld ms after Ctrl+Q\n", static_cast<long long>(since.elapsed()));
}

// A pipe nobody writes into yet, named as the file to play on a fresh profile's first start
// (an encoder that writes into a pipe, started after the player): the connecting face says why
// nothing plays, and SIGTERM ends the program soon. The engine's thread used to wait in the
// pipe's open for ever, with no reason on the face; the player's stop waited for it, and the
// quit path, on the window's thread, for the stop, so no signal ended the program.
TEST_P(WindowTest, APipeWithoutItsWriterIsNamedAndSIGTERMEndsTheProgram) {
  if (std::string(GetParam()).empty()) GTEST_SKIP() << "the input does not depend on the scene graph";
  const QString pipe = app.Home() + "/encoder.ts";
  ASSERT_EQ(::mkfifo(pipe.toUtf8().constData(), 0600), 0);
  // A writer that comes and goes at once ends an open that waits for one.
  const auto release = [&] {
    const int fd = ::open(pipe.toUtf8().constData(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  };
  app.Start({"-i", "file://" + pipe});
  const QRect window = app.ShownWindow();
  ASSERT_EQ(window.width(), 1073) << "no window";
  ASSERT_TRUE(app.PassFirstStart()) << "no licence or what's new";
  bool named = false;
  const QImage screen = app.AwaitScreen(
      15000, [&](const QImage& s) { return program_window::ReasonShown(s, window); }, &named);
  app.Keep(screen, "pipe_without_its_writer");
  const QByteArray reason = "Nothing Written to '" + pipe.toUtf8() + "' Yet: Waiting for Its Writer.";
  EXPECT_TRUE(named) << "no reason on the connecting face";
  EXPECT_TRUE(app.Await(5000, [&] { return app.Output().contains(reason); }))
      << app.Output().right(4000).toStdString();
  QElapsedTimer since;
  since.start();
  ASSERT_EQ(::kill(static_cast<pid_t>(app.ProcessId()), SIGTERM), 0);
  app.Pause(10000);  // over as soon as the program ends
  const qint64 took = since.elapsed();
  const bool ended = !app.Running();
  if (!ended) release();
  std::printf("the program ended %lld ms after SIGTERM\n", static_cast<long long>(took));
  EXPECT_TRUE(ended) << "SIGTERM left the program running";
}

// A file named in letters past ASCII, given as the user gives it: on the command line as a
// plain path or its file:// form, and typed in the stream dialog's Quick field in its file://
// form (the field takes no plain path), composed (NFC) or not (NFD, u and U+0308), and a plain
// path whose name holds a percent sign, '#' and '?'. Each plays, as the file dialog's
// percent-encoded form does; the parser refused them all ("Unable to Open"). A name with
// square brackets, as browsers and recorders write them, typed or chosen in the file dialog
// (which handed over "clip%20[1].ts", refused, and stopped what played); a plain path with the
// command line's "?programnumber=" (played program 3 of the file it names, where the query was
// taken for part of the name); a name that ends in a blank. Each row is one start: the
// command line's file shows red, the one typed or chosen next green.
struct TypedFileRow {
  const char* name;
  QString (*given)(const QString& path);
  const char* redFile;
  const char* greenFile;
  // The green file chosen in the file dialog, where it is typed in the Quick field otherwise.
  bool greenFromTheDialog = false;
  // The red file's red is its program 3, after a program 1 of blue.
  bool redIsProgramThree = false;
};

QString AsPlainPath(const QString& path) { return path; }
QString AsFileURL(const QString& path) { return "file://" + path; }
QString AsPlainPathOfProgramThree(const QString& path) { return path + "?programnumber=3"; }

const TypedFileRow kTypedFileRows[] = {
    {"PlainPath", AsPlainPath, "clip \u00FCn\u00EFc\u00F8d\u00E9 \u03A9.ts", "clip u\u0308 \u03A9.ts"},
    {"PlainPathWithSigns", AsPlainPath, "100% #2? clip u\u0308.ts", "clip \u00FC \u03A9.ts"},
    {"FileUrl", AsFileURL, "cl\u00EFp u\u0308.ts", "clip \u00FCn\u00EFc\u00F8d\u00E9 \u03A9.ts"},
    {"Brackets", AsPlainPath, "clip [1].ts", "match [1080p].ts"},
    {"BracketsFromTheFileDialog", AsFileURL, "clip.ts", "clip [1].ts", true},
    {"PlainPathWithProgramNumber", AsPlainPathOfProgramThree, "two programs.ts", "clip.ts", false, true},
    {"NameEndsInABlank", AsPlainPath, "last take.ts ", "clip.ts"},
};

void PrintTo(const TypedFileRow& row, std::ostream* out) { *out << row.name; }

class TypedFileTest : public program_window::ProgramWindowRowTest<TypedFileRow> {
 protected:
  // A clip of one colour, named `name` in `folder` (the profile's home when none); with
  // `programThree`, that colour is its program 3, after a program 1 of blue.
  QString Clip(const QString& name, const char* colour, bool programThree = false, QString folder = QString()) {
    if (folder.isEmpty()) folder = app.Home();
    QDir().mkpath(folder);
    const QString path = folder + "/" + name;
    const QString picture = QString("color=c=%1:s=320x180:r=25:d=4");
    QStringList arguments = {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", picture.arg(colour)};
    if (programThree) {
      arguments << "-f" << "lavfi" << "-i" << picture.arg("blue") << "-map" << "1" << "-map" << "0"
                << "-program" << "program_num=1:st=0" << "-program" << "program_num=3:st=1";
    }
    arguments << "-c:v" << "libx264" << "-preset" << "ultrafast" << "-g" << "25" << "-f" << "mpegts" << path;
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", arguments);
    return ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0 ? path : QString();
  }
  // The hue the video area shows left of its middle (where no pointer is), or -1 while it
  // shows no colour.
  int HueShown(const QRect& window) {
    const QColor middle = app.Grab().pixelColor(window.center() - QPoint(200, 0));
    return middle.hsvSaturation() > 150 && middle.value() > 100 ? middle.hsvHue() : -1;
  }
  bool AwaitHue(const QRect& window, int hue) {
    return app.Await(20000, [&] {
      const int shown = HueShown(window);
      return shown >= 0 && std::min(std::abs(shown - hue), 360 - std::abs(shown - hue)) < 30;
    });
  }
};

TEST_P(TypedFileTest, PlaysTheFileWhateverLettersItsNameHas) {
  const TypedFileRow& row = GetParam();
  // The file dialog opens on the folder of the last file opened, here one that holds the green
  // file alone, its first row.
  const QString takes = app.Home() + "/takes";
  const QString red = Clip(QString::fromUtf8(row.redFile), "red", row.redIsProgramThree);
  const QString green = Clip(QString::fromUtf8(row.greenFile), "green", false, row.greenFromTheDialog ? takes : QString());
  ASSERT_FALSE(red.isEmpty() || green.isEmpty()) << "no clips";
  QJsonObject prefs{{"eulaDisplayed", true}, {"whatsNewVersionShown", "1.2"}};
  if (row.greenFromTheDialog) prefs.insert("lastFilePath", takes);
  ASSERT_TRUE(app.Seed(prefs));
  app.Start({"-i", row.given(red)});
  const QRect window = app.ShownWindow();
  ASSERT_EQ(window.width(), 1073) << "no window";
  EXPECT_TRUE(AwaitHue(window, 0)) << "the command line's file did not play: " << row.given(red).toStdString();
  app.Keep(app.Grab(), QString("typed_file_%1_given").arg(row.name));
  app.Click(900, 300);
  QByteArray kept = AsFileURL(green).toUtf8();
  if (row.greenFromTheDialog) {
    app.Key("ctrl+shift+o");
    bool shown = false;
    app.AwaitScreen(
        8000, [&](const QImage& s) { return s.pixelColor(app.At(536, 480)).value() > 200; }, &shown);
    ASSERT_TRUE(shown) << "no file dialog";
    app.Settled(QRect(app.At(300, 232), QSize(280, 28)));
    const QPoint firstRow = app.At(400, 246);
    app.Tool({"mousemove", QString::number(firstRow.x()), QString::number(firstRow.y()), "click", "--repeat", "2",
              "--delay", "80", "1"});
    kept = "file://" + QUrl::toPercentEncoding(green, "/");
  } else {
    app.Key("ctrl+o");
    ASSERT_TRUE(app.Await(5000, [&] { return Near(app.Grab().pixelColor(app.At(760, 300)), QColor(0x33, 0x33, 0x3C), 6); }))
        << "no stream dialog";
    app.Type(AsFileURL(green));
    app.Key("Return");
  }
  EXPECT_TRUE(AwaitHue(window, 120)) << "the file typed or chosen did not play: " << AsFileURL(green).toStdString();
  // The letters kept are the ones typed, neither composed nor decomposed on the way.
  EXPECT_TRUE(app.StoredFile("RecentListData.json").contains(kept)) << app.StoredFile("RecentListData.json").toStdString();
  EXPECT_FALSE(app.Output().contains("Unable to Parse URI"));
}

INSTANTIATE_TEST_SUITE_P(Names, TypedFileTest, ::testing::ValuesIn(kTypedFileRows),
                         [](const ::testing::TestParamInfo<TypedFileRow>& info) { return std::string(info.param.name); });

// A command line the program takes whole: Qt's own option, which every Qt program takes (it
// was refused as "Unknown option 'p'" and the stream not played), and a volume out of range,
// refused as the option's rule says and named over the video as well as on standard output,
// the stored volume kept. The stream given plays in each row.
struct OptionRow {
  const char* name;
  QStringList before;      // the command line ahead of the stream
  bool named;              // a warning over the video names what was refused
};

const OptionRow kOptionRows[] = {
    {"QtPlatform", {"-platform", "xcb"}, false},
    {"VolumeOutOfRange", {"-v", "150"}, true},
};

void PrintTo(const OptionRow& row, std::ostream* out) { *out << row.name; }

class AcceptedOptionTest : public program_window::ProgramWindowRowTest<OptionRow> {};

TEST_P(AcceptedOptionTest, PlaysTheStreamAndNamesWhatItRefused) {
  const OptionRow& row = GetParam();
  ASSERT_TRUE(app.Seed(QJsonObject{{"eulaDisplayed", true}, {"whatsNewVersionShown", "1.2"}, {"volume", 0.5}}));
  app.Start(row.before + QStringList{"-i", QString("file://") + LUMENAR_DEFAULT_CLIP});
  const QRect window = app.ShownWindow();
  ASSERT_EQ(window.width(), 1073) << "no window";
  EXPECT_TRUE(app.AwaitPlaying(20000, window)) << "the stream given did not play";
  const QRect toast(app.At(0, 520), QSize(1073, 130));
  bool named = false;
  const QImage screen = app.AwaitScreen(
      row.named ? 8000 : 1000,
      [&](const QImage& s) { return ShareOf(s, toast, QColor(0xF5, 0xBE, 0x32), 30) > 0.001; }, &named);
  app.Keep(screen, QString("accepted_option_%1").arg(row.name));
  EXPECT_EQ(named, row.named);
  EXPECT_FALSE(app.Output().contains("Unknown option"));
  app.Key("ctrl+q");
  app.Pause(5000);  // over as soon as the program ends
  EXPECT_EQ(app.StoredPrefs().value("volume").toDouble(), 0.5);
}

INSTANTIATE_TEST_SUITE_P(Options, AcceptedOptionTest, ::testing::ValuesIn(kOptionRows),
                         [](const ::testing::TestParamInfo<OptionRow>& info) { return std::string(info.param.name); });

// The tray opened by Ctrl+L on a wide window widens it by the panel within the screen: the
// window moves left as far as its right edge would pass the screen's; closing keeps it there.
TEST_P(WindowTest, TheLogTrayKeepsAWideWindowOnTheScreen) {
  if (std::string(GetParam()).empty()) GTEST_SKIP() << "the frame does not depend on the scene graph";
  QRect window = StartPastTheDialogs();
  ASSERT_FALSE(window.isEmpty()) << "no window";
  Drag(QPoint(window.right() - 1, window.center().y()), QPoint(400, 0));
  ASSERT_TRUE(Settled(QSize(1473, 720), window)) << Text(window);
  ASSERT_GT(window.right() + 390, 1919) << "the window is not wide enough to show the fault";

  app.Key("ctrl+l");
  EXPECT_TRUE(Settled(QSize(1473 + 390, 720), window)) << Text(window);
  EXPECT_LE(window.right(), 1919) << "the window passed the screen's right edge: " << Text(window);
  EXPECT_GE(window.left(), 0) << Text(window);
  const QRect onScreen = window;
  app.Keep(app.Grab(), "log_tray_on_a_wide_window");

  app.Key("ctrl+l");
  EXPECT_TRUE(Settled(QSize(1473, 720), window)) << Text(window);
  EXPECT_EQ(window.topLeft(), onScreen.topLeft()) << Text(window);
}

// The chosen row of the file dialog (Ctrl+Shift+O opens it on the home folder, its first row
// chosen) reads: its text stands out from the row's tint.
TEST_P(WindowTest, TheFileDialogsChosenRowIsReadable) {
  if (std::string(GetParam()).empty()) GTEST_SKIP() << "the dialog does not depend on the scene graph";
  const QRect window = StartPastTheDialogs();
  ASSERT_FALSE(window.isEmpty()) << "no window";
  app.Click(900, 300);
  app.Key("ctrl+shift+o");
  // The dialog's light panel over the middle of the window, its first row at the top of the
  // list (the names, sizes and dates right of the file icons).
  const QRect firstRow(app.At(300, 232), QSize(280, 28));
  bool shown = false;
  app.AwaitScreen(
      8000, [&](const QImage& s) { return s.pixelColor(app.At(536, 480)).value() > 200; }, &shown);
  ASSERT_TRUE(shown) << "no file dialog";
  const QImage screen = app.Settled(firstRow);
  app.Keep(screen, "file_dialog_chosen_row");
  const QColor tint = picture_checks::Dominant(screen, firstRow);
  const QColor plain = picture_checks::Dominant(screen, firstRow.translated(0, 40));
  EXPECT_NE(tint, plain) << "the first row is not the chosen one";
  EXPECT_GE(picture_checks::TextContrast(screen, firstRow, tint), 4.5)
      << "the chosen row's text on " << tint.name().toStdString();
}

INSTANTIATE_TEST_SUITE_P(SceneGraphs, WindowTest, ::testing::ValuesIn(kWindowTestBackends),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param[0] ? info.param : "default");
                         });

}  // namespace
