// What a newcomer meets first, through the real program in its window on a profile that starts
// empty (no downloads folder either; the export's test seeds the saved streams it writes): the
// window's first frames, the start face's buttons and the stream dialog's check, the bands
// beside a picture of another shape, the stream lists brought in and written out through the
// file dialogs, after which the window still answers, a UDP address and an SRT listener bound
// as typed or chosen, addresses the dialog cannot read refused with nothing in their place, a
// stream refused for its passphrase mended in the dialog, an SRT stream with a passphrase
// played from the dialog with its graphs, and a snapshot found where the window says.
#include <gtest/gtest.h>
#include <sys/file.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>
#include <cstdio>
#include <string>
#include <sys/socket.h>

#include "program_window.h"
#include "zvmaf_free_port.h"

namespace {

using program_window::Near;
using program_window::ShareOf;

const QColor kWindowColour(0x33, 0x33, 0x3C);  // the window's clear colour, the dialogs' panels
const QColor kScaffold(0x1E, 0x1F, 0x21);      // the page's background
const QColor kDanger(0xEA, 0x46, 0x45);        // a field's or the drop area's refusal
const QColor kLink(0x3D, 0x84, 0xF3);          // a link's blue
const QColor kDrawerEntry(0x95, 0x95, 0xA1);   // an entry of the drawer's main page
const QColor kMenuPanel(0x3C, 0x3D, 0x48);     // a popup menu's panel
const QColor kWarning(0xF5, 0xBE, 0x32);       // a warning's amber (a notice over the video)

bool Dimmed(QColor c) { return c.value() < 0x33 * 0.6; }

// Where the window shows, in the middle of the screen.
const QRect kWindowArea((1920 - 1073) / 2, (1080 - 720) / 2, 1073, 720);

// A picture plays: most of a line across the middle of `area` is strongly coloured.
bool PictureIn(const QImage& screen, const QRect& area) {
  int colourful = 0, samples = 0;
  for (int x = area.left(); x < area.right(); x += 8, ++samples) {
    if (screen.pixelColor(x, area.center().y()).hsvSaturation() > 80) ++colourful;
  }
  return samples > 0 && colourful * 3 > samples;
}

// The local addresses of the UDP sockets that process `pid` holds on `port`, as ss lists them
// ("127.0.0.1:5707", "0.0.0.0:5707").
QStringList BoundUdp(const QString& port, qint64 pid) {
  QProcess ss;
  ss.start("ss", {"-H", "-n", "-u", "-a", "-p", "sport", "=", ":" + port});
  ss.waitForFinished(5000);
  QStringList bound;
  for (const QString& line : QString::fromUtf8(ss.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
    const QStringList columns = line.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
    if (columns.size() >= 4 && line.contains(QString("pid=%1,").arg(pid))) bound << columns[3];
  }
  return bound;
}

class NewcomerTest : public program_window::ProgramWindowTest {
 protected:
  // Starts the program and takes it past the licence and what's new to the start face.
  void StartAsNewcomer(const QStringList& arguments = {}) {
    app.Start(arguments);
    ASSERT_EQ(app.ShownWindow().width(), 1073) << "no window";
    ASSERT_TRUE(app.PassFirstStart()) << "no licence or what's new to pass";
  }
  // The stream dialog (644 × 650 in the middle) over the dimmed page.
  bool StreamDialogShown(const QImage& s) {
    return Near(s.pixelColor(app.At(300, 450)), kWindowColour, 6) && Dimmed(s.pixelColor(app.At(100, 400)));
  }
  // PLAY STREAM on the start face, or Ctrl+O later, then the address typed and Enter; false
  // when the dialog never showed.
  bool PlayTyped(const QString& address, bool fromStartFace) {
    if (fromStartFace) {
      app.Click(279, 577);
    } else {
      app.Key("ctrl+o");
    }
    // Over a picture the page behind is dimmed from colours of its own: the panel alone tells.
    bool shown = false;
    app.AwaitScreen(
        5000,
        [&](const QImage& s) {
          return Near(s.pixelColor(app.At(300, 450)), kWindowColour, 6) &&
                 Near(s.pixelColor(app.At(760, 300)), kWindowColour, 6);
        },
        &shown);
    if (!shown) return false;
    app.Type(address);
    app.Key("Return");
    return true;
  }
  // The first screen on which a picture plays across `area`, kept as `name`; `playing` tells
  // whether one did within ms.
  QImage AwaitPicture(const QRect& area, int ms, const char* name, bool& playing) {
    QImage screen = app.AwaitScreen(
        ms, [&](const QImage& s) { return PictureIn(s, area); }, &playing);
    app.Keep(screen, name);
    return screen;
  }
  // The span of a stream's name in `area` (its grey, the only text of that colour there); -1
  // while it shows none.
  static int NameWidth(const QImage& s, const QRect& area) {
    int left = area.right(), right = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) {
        if (!Near(s.pixelColor(x, y), QColor(0xB9, 0xBA, 0xCB), 30)) continue;
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
    return right < 0 ? -1 : right - left + 1;
  }
  // The span of the stream's name in the top bar, in the bar's middle.
  int TopBarNameWidth(const QImage& s) { return NameWidth(s, QRect(app.At(1073 / 2 - 150, 8), QSize(300, 32))); }
  // The bottom of a popup menu open under (x, top): where its panel's colour (or its chosen
  // row's) ends, a glyph or two passed over; -1 for no menu.
  int MenuBottom(const QImage& s, int x, int top) {
    int bottom = -1;
    for (int y = top; y < 720 && y - std::max(bottom, top) < 10; ++y) {
      const QColor pixel = s.pixelColor(app.At(x, y));
      if (Near(pixel, kMenuPanel, 6) || Near(pixel, QColor(0x38, 0x39, 0x43), 6)) bottom = y;
    }
    return bottom;
  }
  // The stream dialog's Advanced form for an SRT listener bound to the loopback (the last
  // interface offered) on `port`, played; false when a step never showed.
  bool PlayAdvancedLoopbackListener(const QString& port) {
    app.Key("ctrl+o");
    if (!app.Await(5000, [&] { return Near(app.Grab().pixelColor(app.At(760, 300)), kWindowColour, 6); })) return false;
    app.Click(380, 115);  // Advanced: SRT and Listener are a new form's
    app.Settled(QRect(app.At(215, 100), QSize(644, 200)));
    app.Click(378, 271);  // the Network Interface menu
    int bottom = -1;
    QImage menu;
    app.Await(5000, [&] {
      menu = app.Settled(QRect(app.At(263, 290), QSize(232, 300)));
      return (bottom = MenuBottom(menu, 489, 300)) > 330;  // right of the check mark
    });
    app.Keep(menu, "interface_menu");
    if (bottom < 330) return false;
    app.Click(320, bottom - 20);
    app.Pause(500);
    app.Click(671, 270);  // the Port field
    app.Key("ctrl+a");
    app.Type(port);
    app.Click(766, 635);  // PLAY
    return true;
  }
  // The address typed into the Stream URL field is refused there: its reason under the field
  // (in `message`), and Enter leaves the dialog open with no listener bound on `port`.
  void ExpectRefusedInTheField(const QRect& message, const QString& port, const char* shot) {
    bool refused = false;
    app.Keep(app.AwaitScreen(5000, [&](const QImage& s) { return ShareOf(s, message, kDanger, 24) > 0.01; }, &refused),
             shot);
    EXPECT_TRUE(refused) << "no reason under the field";
    app.Key("Return");
    app.Pause(1000);
    EXPECT_TRUE(StreamDialogShown(app.Grab())) << "Enter closed the dialog over the address refused";
    EXPECT_EQ(BoundUdp(port, app.ProcessId()), QStringList()) << "a listener was opened without the passphrase";
  }
  // PLAY STREAM, and the stream dialog over the window; false when it did not come.
  bool OpenStreamDialog() {
    app.Click(279, 577);  // PLAY STREAM
    return app.Await(5000, [&] { return StreamDialogShown(app.Grab()); });
  }
  // Where the stream field's message shows, under the field.
  QRect FieldMessage() { return QRect(app.At(258, 215), QSize(300, 20)); }
  // Our router (tests/stream_relay) with the default clip, looped, at `address`; what it says
  // is kept where `heard` is set, dropped otherwise.
  static bool StartRouter(QProcess& router, const QString& address, bool heard = false) {
    if (heard) {
      router.setProcessChannelMode(QProcess::MergedChannels);
    } else {
      router.setStandardOutputFile(QProcess::nullDevice());
      router.setStandardErrorFile(QProcess::nullDevice());
    }
    router.start(ZVMAF_STREAM_RELAY, {LUMENAR_DEFAULT_CLIP, address});
    return router.waitForStarted(5000);
  }
  // `text` on the window's clipboard, held by a program of its own as an editor would hold
  // it, until `holder` ends; false when it did not come to hold it.
  bool HoldOnClipboard(QProcess& holder, const QString& text) {
    holder.setProcessEnvironment(app.Display());
    holder.start(LUMENAR_CLIPBOARD_HOLDER, {QString::fromLatin1(text.toUtf8().toBase64())});
    return holder.waitForStarted(5000) && holder.waitForReadyRead(10000) && holder.readAll().startsWith("ready");
  }
  // The light panel of a system file dialog, over the middle of the window.
  bool FileDialogShown(const QImage& s) { return FileDialogShownIn(app, s); }
  static bool FileDialogShownIn(program_window::ProgramWindow& w, const QImage& s) {
    return s.pixelColor(w.At(536, 480)).value() > 200;
  }
  bool Write(const QString& name, const QByteArray& text) {
    QFile file(QDir(app.Home()).filePath(name));
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
  }
  QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  // The drawer's saved streams and their menu ("Saved" stands where it does while the drawer
  // lists no recent streams above it), each step awaited on the screen and at rest before the
  // next click; false when one never showed. The steps take the window they drive: this test's,
  // or a second one.
  bool OpenSavedMenu() { return OpenSavedMenuIn(app); }
  static bool OpenSavedMenuIn(program_window::ProgramWindow& w) {
    const QRect drawer(w.At(0, 0), QSize(320, 720));
    const QRect savedEntry(w.At(70, 262), QSize(60, 18));
    w.Click(33, 23);
    bool shown = false;
    w.AwaitScreen(
        5000,
        [&](const QImage& s) { return ShareOf(s, savedEntry, kDrawerEntry) > 0.02 && !DrawerPageShownIn(w, s); },
        &shown);
    if (!shown) return false;
    w.Settled(drawer);
    w.Click(89, 270);
    w.AwaitScreen(
        5000, [&](const QImage& s) { return DrawerPageShownIn(w, s); }, &shown);
    if (!shown) return false;
    w.Settled(drawer);
    return OpenSavedPanelMenuIn(w);
  }
  // The menu of the drawer's saved streams page, its panel at rest.
  bool OpenSavedPanelMenu() { return OpenSavedPanelMenuIn(app); }
  static bool OpenSavedPanelMenuIn(program_window::ProgramWindow& w) {
    const QRect menu(w.At(262, 90), QSize(160, 150));
    w.Click(280, 72);
    bool shown = false;
    w.AwaitScreen(
        5000, [&](const QImage& s) { return ShareOf(s, menu, kMenuPanel, 1) > 0.5; }, &shown);
    if (shown) w.Settled(menu);
    return shown;
  }
  // A page of the drawer's own: its BACK link (blue) at the top, the title in white.
  bool DrawerPageShown(const QImage& s) { return DrawerPageShownIn(app, s); }
  static bool DrawerPageShownIn(program_window::ProgramWindow& w, const QImage& s) {
    return ShareOf(s, QRect(w.At(255, 20), QSize(50, 20)), kLink, 40) > 0.02 &&
           ShareOf(s, QRect(w.At(40, 62), QSize(70, 22)), Qt::white, 40) > 0.02;
  }
  // Import in the menu of the drawer's saved streams, its dialog awaited (its panel over the
  // middle of the window); false when a step never showed.
  bool OpenImportDialog() { return OpenImportDialogIn(app); }
  static bool OpenImportDialogIn(program_window::ProgramWindow& w) {
    if (!OpenSavedMenuIn(w)) return false;
    w.Click(320, 143);  // Import
    return w.Await(5000, [&] { return Near(w.Grab().pixelColor(w.At(300, 400)), kWindowColour, 6); });
  }
  // In the import dialog: Browse, the file dialog's row `row` (it lists the home folder's files
  // and folders 40 apart, from the first), Open; false when a step never showed.
  bool ChooseImportFile(int row) { return ChooseImportFileIn(app, row); }
  static bool ChooseImportFileIn(program_window::ProgramWindow& w, int row) {
    w.Click(624, 283);
    if (!w.Await(8000, [&] { return FileDialogShownIn(w, w.Grab()); })) return false;
    w.Click(335, 274 + 40 * row);
    // Open takes the chosen file once its text has turned from grey to black.
    if (!w.Await(5000, [&] {
          const QImage s = w.Grab();
          return FileDialogShownIn(w, s) && ShareOf(s, QRect(w.At(662, 529), QSize(40, 14)), Qt::black, 90) > 0.03;
        })) {
      return false;
    }
    w.Click(682, 536);  // Open
    return w.Await(5000, [&] { return !FileDialogShownIn(w, w.Grab()); });
  }
  // IMPORT, once it is in the blue of a button that acts (the dialog has checked the file);
  // false when it stays greyed.
  bool PressImport() { return PressImportIn(app); }
  static bool PressImportIn(program_window::ProgramWindow& w) {
    if (!w.Await(5000, [&] {
          return ShareOf(w.Grab(), QRect(w.At(700, 550), QSize(52, 15)), QColor(0x1E, 0x6F, 0xF1), 40) > 0.3;
        })) {
      return false;
    }
    w.Click(726, 557);
    return true;
  }
  // The saved streams' Import, the file of row `row` chosen, and IMPORT once the dialog has
  // checked it; false when a step never showed.
  static bool ImportIn(program_window::ProgramWindow& w, int row) {
    return OpenImportDialogIn(w) && ChooseImportFileIn(w, row) && PressImportIn(w);
  }
  // Closes a drawer and dialog left open, then asks for the stream dialog by its shortcut:
  // whether the page still takes the pointer and the keys.
  bool PageAnswers() {
    app.Click(900, 300);
    app.Await(5000, [&] { return !DrawerPageShown(app.Grab()); });
    app.Settled(QRect(app.At(0, 0), QSize(320, 720)));
    app.Key("ctrl+o");
    bool shown = false;
    app.Keep(app.AwaitScreen(
                 5000, [&](const QImage& s) { return StreamDialogShown(s); }, &shown),
             "page_answers");
    return shown;
  }
};

// The controls and dialogs do not depend on the scene graph: they run on the software one.
class NewcomerDialogTest : public NewcomerTest {};

// The window clears with its own dark colour from its first frame, and the bands beside a 4:3
// picture have the page's background, in the window and in full screen.
TEST_P(NewcomerTest, TheFirstFrameIsDarkAndSoAreTheBandsBesideThePicture) {
  const QString clip = QDir(app.Home()).filePath("four_three.ts");
  QProcess make;
  make.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc2=s=320x240:r=25:d=4", "-c:v", "libx264", "-preset", "ultrafast", "-g", "25",
                        "-pix_fmt", "yuv420p", "-f", "mpegts", clip});
  ASSERT_TRUE(make.waitForFinished(30000) && make.exitCode() == 0) << "no clip";

  // The window's place, 25 times a second from before the start until the window has been up
  // for two seconds ("q" on its input ends the recording).
  const QString frames = QDir(app.Home()).filePath("frames");
  QDir().mkpath(frames);
  QProcess record;
  record.setProcessEnvironment(app.Display());
  const QString area =
      QString("%1+%2,%3").arg(app.Display().value("DISPLAY")).arg(kWindowArea.x()).arg(kWindowArea.y());
  record.start("ffmpeg", {"-loglevel", "error", "-f", "x11grab", "-framerate", "25", "-video_size",
                          QString("%1x%2").arg(kWindowArea.width()).arg(kWindowArea.height()), "-i", area,
                          "-t", "40", frames + "/%04d.png"});
  ASSERT_TRUE(record.waitForStarted(10000));
  app.Start({"-i", "file://" + clip});
  ASSERT_EQ(app.ShownWindow().width(), 1073) << "no window";
  app.Pause(2000);
  record.write("q");
  record.closeWriteChannel();
  ASSERT_TRUE(record.waitForFinished(30000));
  int shown = 0, white = 0;
  for (const QString& name : QDir(frames).entryList({"*.png"}, QDir::Files, QDir::Name)) {
    const QImage frame = QImage(frames + "/" + name).convertToFormat(QImage::Format_RGB32);
    if (frame.pixelColor(kWindowArea.width() / 2, kWindowArea.height() - 100) != Qt::black) ++shown;
    if (ShareOf(frame, frame.rect(), Qt::white, 8) > 0.5) {
      ++white;
      app.Keep(frame, "first_frames_white");
    }
  }
  ASSERT_GT(shown, 0) << "the recording never saw the window";
  EXPECT_EQ(white, 0) << "white frames before the first dark one";

  ASSERT_TRUE(app.PassFirstStart());
  // In the window the video area is 1073 × 604 under the top bar: the picture 805 wide, a band
  // of 134 on each side.
  const QRect videoArea(app.At(0, 48), QSize(1073, 604));
  bool playing = false;
  // The first grab with a picture is judged: it is drawn at its own shape from the first.
  QImage screen = AwaitPicture(videoArea.adjusted(140, 0, -140, 0), 10000, "bands_window", playing);
  ASSERT_TRUE(playing) << "no picture";
  EXPECT_FALSE(PictureIn(screen, QRect(app.At(20, 48 + 240), QSize(60, 120))) ||
               PictureIn(screen, QRect(app.At(1073 - 80, 48 + 240), QSize(60, 120))))
      << "the first picture reaches into the bands";
  EXPECT_TRUE(PictureIn(screen, QRect(app.At(150, 48 + 240), QSize(60, 120))) &&
              PictureIn(screen, QRect(app.At(1073 - 210, 48 + 240), QSize(60, 120))))
      << "the first picture does not fill its place";
  for (const QPoint& band : {app.At(40, 48 + 300), app.At(1073 - 40, 48 + 300)}) {
    EXPECT_TRUE(Near(screen.pixelColor(band), kScaffold, 4)) << screen.pixelColor(band).name().toStdString();
  }

  // In full screen the picture has the whole window (no window manager to make it larger):
  // 960 wide, a band of 56 on each side.
  app.Key("f");
  bool full = false;
  screen = app.AwaitScreen(
      5000,
      [&](const QImage& s) {
        return PictureIn(s, QRect(app.At(60, 300), QSize(60, 120))) &&
               !PictureIn(s, QRect(app.At(0, 300), QSize(50, 120)));
      },
      &full);
  app.Keep(screen, "bands_full_screen");
  ASSERT_TRUE(full) << "no full screen";
  for (const QPoint& band : {app.At(20, 360), app.At(1073 - 20, 360)}) {
    EXPECT_TRUE(Near(screen.pixelColor(band), kScaffold, 4)) << screen.pixelColor(band).name().toStdString();
  }
}

// PLAY STREAM opens the stream dialog, whose check refuses an address the engine cannot open,
// or whose scheme no input reads; RECENT STREAMS opens the drawer on the recent streams.
TEST_P(NewcomerDialogTest, TheStartFaceButtonsOpenTheStreamDialogAndTheRecentStreams) {
  StartAsNewcomer();
  app.Click(279, 577);  // PLAY STREAM
  bool shown = false;
  QImage screen = app.AwaitScreen(
      5000, [&](const QImage& s) { return StreamDialogShown(s); }, &shown);
  app.Keep(screen, "start_play_stream");
  ASSERT_TRUE(shown) << "PLAY STREAM opened nothing";

  // The URL field has the focus; its message lies under it, in red when the rule refuses.
  const QRect message(app.At(258, 215), QSize(90, 20));
  const struct {
    const char* url;
    bool refused;
  } urls[] = {{"udp://999.1.1.1:5000", true}, {"udp://239.1.1.1:5000", false}, {"foo://x", true}};
  for (const auto& u : urls) {
    SCOPED_TRACE(u.url);
    app.Key("ctrl+a");
    app.Type(u.url);
    bool settled = false;
    screen = app.AwaitScreen(
        5000, [&](const QImage& s) { return (ShareOf(s, message, kDanger, 24) > 0.01) == u.refused; },
        &settled);
    EXPECT_TRUE(settled) << "the field's message does not follow the rule";
  }
  app.Key("ctrl+a");
  app.Type(urls[0].url);
  app.Key("Return");  // a refused URL is not opened
  app.Pause(1000);
  EXPECT_TRUE(StreamDialogShown(screen = app.Grab())) << "Enter closed the dialog over a refused URL";
  app.Keep(screen, "start_refused_url");
  app.Key("Escape");
  ASSERT_TRUE(app.Await(5000, [&] { return !StreamDialogShown(app.Grab()); })) << "Escape left the dialog";

  app.Click(794, 580);  // RECENT STREAMS
  // The drawer shows a page of its own.
  screen = app.AwaitScreen(
      5000, [&](const QImage& s) { return DrawerPageShown(s); }, &shown);
  app.Keep(screen, "start_recent_streams");
  EXPECT_TRUE(shown) << "RECENT STREAMS opened no recent streams";
  // The top bar's maximise button, made by a Repeater as these are (there is no window manager
  // to show its effect): neither reaches for a state it cannot find.
  app.Key("Escape");  // the drawer closes
  EXPECT_TRUE(app.Await(5000, [&] { return !DrawerPageShown(app.Grab()); })) << "Escape left the drawer";
  app.Settled(QRect(app.At(0, 0), QSize(320, 720)));
  app.Click(1073 - 20 - 7 - 34, 24);
  app.Pause(500);
  EXPECT_FALSE(app.Output().contains("TypeError")) << app.Output().toStdString();
}

// Import → Browse → a file, however the file dialog closes: a file with an item that has no
// address is refused in the dialog, a good one comes in, and the window answers afterwards.
TEST_P(NewcomerDialogTest, ImportBrowsesForAFileHoweverTheFileDialogCloses) {
  ASSERT_TRUE(Write("good.lumenar",
                    R"({"version":"1","stream_list":[{"name":"Camera A","url":"udp://:5004"},)"
                    R"({"name":"Camera B","url":"srt://127.0.0.1:9000?mode=caller"}]})"));
  ASSERT_TRUE(Write("bad.lumenar", R"({"version":"1","stream_list":[{"name":"No address","url":""}]})"));
  ASSERT_FALSE(QDir(QDir(app.Home()).filePath("Downloads")).exists());
  StartAsNewcomer();
  ASSERT_TRUE(OpenImportDialog()) << "no import dialog";
  bool shown = false;
  const QPoint importPanel = app.At(300, 400);

  // Browse, then Escape or Cancel: the file dialog goes, the import dialog stays.
  QImage screen;
  for (const bool escape : {true, false}) {
    SCOPED_TRACE(escape ? "Escape" : "Cancel");
    app.Click(624, 283);
    screen = app.AwaitScreen(
        8000, [&](const QImage& s) { return FileDialogShown(s); }, &shown);
    app.Keep(screen, "import_browse");
    ASSERT_TRUE(shown) << "Browse showed no file dialog";
    if (escape) {
      app.Key("Escape");
    } else {
      app.Click(774, 536);
    }
    ASSERT_TRUE(app.Await(5000, [&] { return !FileDialogShown(app.Grab()); })) << "the file dialog stays";
    EXPECT_TRUE(Near(app.Grab().pixelColor(importPanel), kWindowColour, 6));
  }

  // The dialog opens in home and lists bad.lumenar, config, data, good.lumenar, 40 apart.
  ASSERT_TRUE(ChooseImportFile(0)) << "no file chosen";
  const QRect dropArea(app.At(430, 233), QSize(210, 20));
  screen = app.AwaitScreen(
      5000, [&](const QImage& s) { return ShareOf(s, dropArea, kDanger, 24) > 0.02; }, &shown);
  app.Keep(screen, "import_refused");
  EXPECT_TRUE(shown) << "an item without an address was not refused";
  ASSERT_TRUE(ChooseImportFile(3)) << "no file chosen";
  ASSERT_TRUE(PressImport()) << "IMPORT stays greyed";
  EXPECT_TRUE(app.Await(5000, [&] {
    const QByteArray saved = app.StoredFile("SavedListData.json");
    return saved.contains("Camera A") && saved.contains("Camera B") && !saved.contains("No address");
  })) << app.StoredFile("SavedListData.json").toStdString();
  EXPECT_TRUE(PageAnswers()) << "the page takes no input after the import";
}

// The engine's own words for a caller are a caller's wherever they come in. Imported, a caller
// written mode=client keeps its mode and its passphrase, stored encrypted, through the saved
// list, and plays from there with our router's listener; a file whose stream has a mode word
// neither the program nor the engine reads is refused in the dialog, and no listener is stored
// in its place. Typed in the Quick field, srt://…?mode=Client plays as well.
TEST_P(NewcomerDialogTest, TheEnginesModeWordsKeepACallerACaller) {
  const QString port = QString::number(zvmaf_test::FreePort(SOCK_DGRAM));
  const QString passphrase = QString::number(QRandomGenerator::global()->generate64() | (1ull << 63), 16);
  // The passphrase as a stored list holds it: the program's default key and counter start, in
  // openssl's AES-256-CTR over the padded text.
  QByteArray padded = passphrase.toUtf8();
  padded.append(16 - padded.size() % 16, static_cast<char>(16 - padded.size() % 16));
  QProcess openssl;
  openssl.start("openssl", {"enc", "-aes-256-ctr", "-nosalt", "-K",
                            "430eed55bda71f1f692e6e11ccaf324ddddf1a3eac3dad6e35ce5e5afd215e8e", "-iv",
                            "4eadd6999f1c2ebe6f621d64067eb10f"});
  ASSERT_TRUE(openssl.waitForStarted(10000));
  openssl.write(padded);
  openssl.closeWriteChannel();
  ASSERT_TRUE(openssl.waitForFinished(10000));
  const QByteArray stored = QUrl::toPercentEncoding("E1:" + openssl.readAllStandardOutput().toBase64());
  const QByteArray address = "srt://127.0.0.1:" + port.toUtf8();
  ASSERT_TRUE(Write("caler.lumenar", R"({"version":"1","stream_list":[{"name":"Camera C","url":")" + address +
                                         "?mode=caler&passphrase=" + stored + R"("}]})"));
  ASSERT_TRUE(Write("cameras.lumenar", R"({"version":"1","stream_list":[{"name":"Camera B","url":")" + address +
                                           "?latency=20&mode=client&passphrase=" + stored + R"("}]})"));
  QProcess router;
  ASSERT_TRUE(StartRouter(router, "srt://:" + port + "?mode=listener&passphrase=" + passphrase));
  StartAsNewcomer();

  ASSERT_TRUE(OpenImportDialog()) << "no import dialog";
  bool shown = false;
  // The dialog opens in home and lists caler.lumenar, cameras.lumenar, config, data, 40 apart.
  ASSERT_TRUE(ChooseImportFile(0)) << "no file chosen";
  const QRect dropArea(app.At(380, 225), QSize(310, 40));
  app.Keep(app.AwaitScreen(5000, [&](const QImage& s) { return ShareOf(s, dropArea, kDanger, 24) > 0.01; }, &shown),
           "import_mode_word_refused");
  EXPECT_TRUE(shown) << "a stream with a mode word no one reads was not refused";
  ASSERT_TRUE(ChooseImportFile(1)) << "no file chosen";
  ASSERT_TRUE(PressImport()) << "IMPORT stays greyed";
  QByteArray saved;
  EXPECT_TRUE(app.Await(5000, [&] { return (saved = app.StoredFile("SavedListData.json")).contains("Camera B"); }))
      << saved.toStdString();
  EXPECT_TRUE(saved.contains(address + "?latency=20&mode=caller&passphrase=E1%3A")) << saved.toStdString();
  for (const QByteArray& wrong : {QByteArray("Camera C"), QByteArray("mode=listener"), QByteArray("caler"),
                                  passphrase.toUtf8()}) {
    EXPECT_FALSE(saved.contains(wrong)) << wrong.toStdString() << " in " << saved.toStdString();
  }
  // The drawer lists it on its saved streams page: a tap plays it.
  const QRect drawer(app.At(0, 0), QSize(320, 720));
  app.Keep(app.Settled(drawer), "imported_caller_listed");
  app.Click(120, 125);
  const QRect video(app.At(100, 48), QSize(873, 604));
  bool playing = false;
  AwaitPicture(video, 20000, "imported_caller_plays", playing);
  EXPECT_TRUE(playing) << "the imported caller does not play";

  // Typed in the engine's words, in capitals, from the Quick field.
  ASSERT_TRUE(PlayTyped(QString::fromUtf8(address) + "?mode=Client&passphrase=" + passphrase, false)) << "no stream dialog";
  EXPECT_TRUE(app.Await(5000, [&] { return !StreamDialogShown(app.Grab()); })) << "Enter left the dialog over the address";
  QByteArray recent;
  EXPECT_TRUE(app.Await(5000, [&] {
    return (recent = app.StoredFile("RecentListData.json")).count(address + "?latency=20&mode=caller&passphrase=E1%3A") >= 1 &&
           !recent.contains("Client");
  })) << recent.toStdString();
  AwaitPicture(video, 20000, "typed_caller_plays", playing);
  EXPECT_TRUE(playing) << "the caller typed does not play";
  router.kill();
  router.waitForFinished(3000);
}

// Two windows of one profile, two starts of the program over one data folder as a user opens
// a second window: each imports streams through its saved streams' menu, and the saved
// streams' file keeps those of both; what one deletes stays deleted after the other imports.
// Each window wrote its own list whole, so an import in one took the other's streams out of
// the file for good, and brought back what the other had deleted.
TEST_P(NewcomerDialogTest, TwoWindowsOfOneProfileKeepEachOthersSavedStreams) {
  program_window::ProgramWindow second(GetParam());
  ASSERT_TRUE(second.Ready()) << "no X server";
  const auto write = [](const QString& path, const char* names) {
    QByteArrayList entries;
    for (const QString& name : QString(names).split(' ')) {
      entries.append(R"({"name":")" + name.toUtf8() + R"(","url":"udp://:)" +
                     QByteArray::number(5000 + entries.size()) + R"("})");
    }
    const QByteArray list = R"({"version":"1","stream_list":[)" + entries.join(',');
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(list + "]}") > 0;
  };
  ASSERT_TRUE(write(QDir(app.Home()).filePath("a.lumenar"), "CameraA1 CameraA2"));
  ASSERT_TRUE(write(QDir(second.Home()).filePath("b.lumenar"), "CameraB1"));
  ASSERT_TRUE(write(QDir(second.Home()).filePath("c.lumenar"), "CameraB2"));
  ASSERT_TRUE(app.Seed(QJsonObject{{"eulaDisplayed", true}, {"whatsNewVersionShown", "1.2"}}));
  second.SetEnvironment("XDG_DATA_HOME", QDir(app.Home()).filePath("data"));
  second.SetEnvironment("XDG_CONFIG_HOME", QDir(app.Home()).filePath("config"));
  app.Start({});
  second.Start({});
  // Each window takes the pointer once its page is drawn over the window's clear colour.
  for (program_window::ProgramWindow* w : {&app, &second}) {
    ASSERT_EQ(w->ShownWindow().width(), 1073) << "no window";
    ASSERT_TRUE(w->Await(10000, [&] { return !Near(w->Grab().pixelColor(w->At(100, 200)), kWindowColour, 4); }))
        << "no page in the window";
  }
  const auto saved = [&] { return app.StoredFile("SavedListData.json"); };
  const auto holds = [&](std::initializer_list<const char*> names) {
    const QByteArray file = saved();
    return std::all_of(names.begin(), names.end(), [&](const char* name) { return file.contains(name); });
  };

  ASSERT_TRUE(ImportIn(app, 0)) << "no import in the first window";
  EXPECT_TRUE(app.Await(5000, [&] { return holds({"CameraA1", "CameraA2"}); })) << saved().toStdString();
  ASSERT_TRUE(ImportIn(second, 0)) << "no import in the second window";
  EXPECT_TRUE(second.Await(5000, [&] { return holds({"CameraB1"}); })) << saved().toStdString();
  EXPECT_TRUE(holds({"CameraA1", "CameraA2", "CameraB1"})) << "the second import dropped the first's streams: "
                                                           << saved().toStdString();

  // The first window deletes all it lists, its own two; the second then imports again.
  ASSERT_TRUE(OpenSavedMenuIn(app)) << "no menu of the saved streams";
  app.Click(329, 223);  // Delete All
  const QRect confirm(app.At(580, 431), QSize(66, 30));  // the alert's red DELETE ALL
  ASSERT_TRUE(app.Await(5000, [&] { return ShareOf(app.Grab(), confirm, QColor(0xEA, 0x46, 0x45), 30) > 0.3; }))
      << "no alert to confirm";
  app.Keep(app.Grab(), "two_windows_delete_all");
  app.Click(613, 446);
  EXPECT_TRUE(app.Await(5000, [&] { return !saved().contains("CameraA1") && !saved().contains("CameraA2"); }))
      << saved().toStdString();
  EXPECT_TRUE(holds({"CameraB1"})) << "the deletion took the other window's stream: " << saved().toStdString();
  ASSERT_TRUE(ImportIn(second, 1)) << "no second import in the second window";
  EXPECT_TRUE(second.Await(5000, [&] { return holds({"CameraB2"}); })) << saved().toStdString();
  EXPECT_TRUE(holds({"CameraB1"})) << saved().toStdString();
  EXPECT_FALSE(saved().contains("CameraA1") || saved().contains("CameraA2"))
      << "the streams deleted in the first window came back: " << saved().toStdString();
}

// Lock files that windows of an earlier run left beside the documents (one of another host
// beside the recent streams, one of bytes that name no holder beside the preferences) hold no
// save up: the licence and what's new are stored, and the command line's clip plays and is among
// the recent streams at once, where each save of the recent streams waited 5 s for the lock and
// failed in silence (the clip 11 s late, never kept). A save that a window in the middle of its
// own keeps out is named over the video and kept: the next one writes it, and nothing is left
// beside the documents.
TEST_P(NewcomerDialogTest, ALockLeftBehindHoldsNoSaveUpAndASaveKeptOutIsNamedAndKept) {
  QDir().mkpath(app.DataFolder());
  const QString recentLock = app.DataFolder() + "/RecentListData.json.lock";
  const auto put = [](const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
  };
  ASSERT_TRUE(put(recentLock, "4242\nlumenar_app\nanother-host.example\n"));
  ASSERT_TRUE(put(app.DataFolder() + "/AppPreferenceData.json.lock", QByteArray("\xff\xfe\x00 no holder", 13)));
  const QString clip = QString("file://") + LUMENAR_DEFAULT_CLIP;
  StartAsNewcomer({"-i", clip});
  const QRect videoArea(app.At(0, 48), QSize(1073, 604));
  bool playing = false;
  AwaitPicture(videoArea.adjusted(140, 0, -140, 0), 20000, "lock_left_behind_plays", playing);
  EXPECT_TRUE(playing) << "the command line's clip did not play";
  std::printf("the clip played %lld ms after the program's start\n", static_cast<long long>(app.SinceStart()));
  const auto recent = [&] { return app.StoredFile("RecentListData.json"); };
  EXPECT_TRUE(app.Await(3000, [&] { return recent().contains(clip.toUtf8()); })) << recent().toStdString();
  EXPECT_TRUE(app.StoredPrefs().value("eulaDisplayed").toBool()) << "the licence's answer was not stored";

  // A window of an earlier version in the middle of its save of the recent streams, stuck.
  QFile held(recentLock);
  ASSERT_TRUE(held.open(QIODevice::ReadWrite));
  ASSERT_EQ(::flock(held.handle(), LOCK_EX), 0);
  const QString port = QString::number(zvmaf_test::FreePort(SOCK_DGRAM));
  const QString kept = "udp://127.0.0.1:" + port;
  ASSERT_TRUE(PlayTyped(kept, false)) << "no stream dialog";
  const QRect toast(app.At(0, 520), QSize(1073, 130));
  bool named = false;
  app.Keep(app.AwaitScreen(
               8000, [&](const QImage& s) { return ShareOf(s, toast, kWarning, 30) > 0.001; }, &named),
           "save_kept_out_named");
  EXPECT_TRUE(named) << "the save kept out was not named";
  EXPECT_FALSE(recent().contains(kept.toUtf8()));
  held.close();
  QFile::remove(recentLock);

  ASSERT_TRUE(PlayTyped(clip, false)) << "no stream dialog";
  EXPECT_TRUE(app.Await(5000, [&] { return recent().indexOf(clip.toUtf8()) >= 0 && recent().contains(kept.toUtf8()); }))
      << "the save kept out was lost: " << recent().toStdString();
  EXPECT_LT(recent().indexOf(clip.toUtf8()), recent().indexOf(kept.toUtf8()));
  QStringList beside = QDir(app.DataFolder()).entryList(QDir::Files | QDir::Hidden);
  beside.removeAll("AppPreferenceData.json");
  beside.removeAll("RecentListData.json");
  EXPECT_EQ(beside, QStringList()) << "left beside the documents";
}

// Export All writes into the folder it proposes (home: the profile has no downloads folder)
// and to a whole path typed in the name field, and the window answers.
TEST_P(NewcomerDialogTest, ExportAllWritesWhereTheUserSays) {
  QDir().mkpath(app.DataFolder());
  {
    QFile list(app.DataFolder() + "/SavedListData.json");
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write(
        R"({"savedList":[{"version":3,"name":"Camera A","uuid":"6f1c3a52-3d4e-4c1b-9a55-0d2b8d0e6a11",)"
        R"("url":"udp://:5004","creationDate":"2026-12-01T10:00:00","modifiedDate":"2026-12-01T10:00:00",)"
        R"("selectedProgramNumber":-1,"selectedVideoStreamID":-1,"selectedAudioStreamID":-1}]})");
  }
  StartAsNewcomer();
  ASSERT_TRUE(OpenSavedMenu()) << "no menu of the saved streams";
  const QString proposed = QDir(app.Home()).filePath("lumenar-streams.lumenar");
  const QString typed = QDir(app.Home()).filePath("out/list.txt");
  QDir().mkpath(QDir(app.Home()).filePath("out"));
  bool first = true;
  for (const QString& name : {QString(), typed}) {
    SCOPED_TRACE(name.toStdString());
    if (!first) {
      ASSERT_TRUE(OpenSavedPanelMenu()) << "no menu of the saved streams";
    }
    first = false;
    app.Click(329, 183);  // Export All
    bool shown = false;
    QImage screen = app.AwaitScreen(
        8000, [&](const QImage& s) { return FileDialogShown(s); }, &shown);
    app.Keep(screen, "export_dialog");
    ASSERT_TRUE(shown) << "no save dialog";
    if (!name.isEmpty()) {
      app.Click(479, 503);
      app.Key("ctrl+a");
      app.Type(name);
    }
    app.Click(682, 536);  // Save
    const QString written = name.isEmpty() ? proposed : QDir(app.Home()).filePath("out/list.lumenar");
    EXPECT_TRUE(app.Await(5000, [&] { return Read(written).contains("Camera A"); })) << written.toStdString();
  }
  EXPECT_FALSE(QDir(QDir(app.Home()).filePath("Downloads")).exists());
  EXPECT_TRUE(PageAnswers()) << "the page takes no input after the exports";
}

// The UDP address typed in the stream dialog is the one the program binds, saved and named so:
// a unicast host binds that host alone (the loopback is not opened to the network), an
// address without one every interface. The connecting face's Copy gives the address bound:
// pasted into the dialog as the host of another address, it is bound too.
TEST_P(NewcomerDialogTest, TheUdpAddressTypedIsTheAddressBound) {
  StartAsNewcomer();
  // Two ports of as many digits, so that the names differ by their hosts alone.
  const QString loopbackPort = QString::number(zvmaf_test::FreePort(SOCK_DGRAM));
  QString anyPort = QString::number(zvmaf_test::FreePort(SOCK_DGRAM));
  for (int i = 0; i < 50 && (anyPort.size() != loopbackPort.size() || anyPort == loopbackPort); ++i) {
    anyPort = QString::number(zvmaf_test::FreePort(SOCK_DGRAM));
  }
  ASSERT_EQ(anyPort.size(), loopbackPort.size());
  const struct {
    QString typed;
    QString port;
    QString bound;
  } rows[] = {{"udp://127.0.0.1:" + loopbackPort, loopbackPort, "127.0.0.1:" + loopbackPort},
              {"udp://:" + anyPort, anyPort, "0.0.0.0:" + anyPort}};
  int nameWidths[2] = {-1, -1};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(rows[i].typed.toStdString());
    ASSERT_TRUE(PlayTyped(rows[i].typed, i == 0)) << "no stream dialog";
    QStringList bound;
    app.Await(10000, [&] { return !(bound = BoundUdp(rows[i].port, app.ProcessId())).isEmpty(); });
    EXPECT_EQ(bound.join(' ').toStdString(), rows[i].bound.toStdString());
    if (i == 0) app.Click(671, 430);  // the connecting face's COPY, right of the local address
    // Once the stream plays, the top bar names it.
    QProcess sender;
    sender.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-re", "-stream_loop", "-1", "-i", LUMENAR_DEFAULT_CLIP,
                            "-c", "copy", "-f", "mpegts", "udp://127.0.0.1:" + rows[i].port});
    ASSERT_TRUE(sender.waitForStarted(5000));
    QImage screen = app.AwaitScreen(20000, [&](const QImage& s) { return (nameWidths[i] = TopBarNameWidth(s)) > 0; });
    app.Keep(screen, i == 0 ? "udp_loopback_typed" : "udp_any_typed");
    sender.kill();
    sender.waitForFinished(3000);
  }
  // The loopback's name, "127.0.0.1:port", is about 24 px wider than "ANY:port".
  std::printf("the top bar's name: %d px for %s, %d px for %s\n", nameWidths[0], qPrintable(rows[0].typed),
              nameWidths[1], qPrintable(rows[1].typed));
  EXPECT_GE(nameWidths[0] - nameWidths[1], 15) << "the top bar does not name the loopback";
  EXPECT_TRUE(app.StoredFile("RecentListData.json").contains(rows[0].typed.toUtf8()))
      << app.StoredFile("RecentListData.json").toStdString();

  QString pastedPort = QString::number(zvmaf_test::FreePort(SOCK_DGRAM));
  for (int i = 0; i < 50 && (pastedPort == loopbackPort || pastedPort == anyPort); ++i) {
    pastedPort = QString::number(zvmaf_test::FreePort(SOCK_DGRAM));
  }
  app.Key("ctrl+o");
  ASSERT_TRUE(app.Await(5000, [&] { return Near(app.Grab().pixelColor(app.At(760, 300)), kWindowColour, 6); }))
      << "no stream dialog";
  app.Type("udp://");
  app.Key("ctrl+v");
  app.Type(":" + pastedPort);
  app.Key("Return");
  QStringList bound;
  app.Await(10000, [&] { return !(bound = BoundUdp(pastedPort, app.ProcessId())).isEmpty(); });
  EXPECT_EQ(bound.join(' ').toStdString(), ("127.0.0.1:" + pastedPort).toStdString()) << "the address copied";
}

// An SRT listener is bound where the user says, as a UDP address is: the host typed in the
// command line or in the dialog, or the interface chosen in the dialog's Advanced form, is
// the one address ss lists for it (not 0.0.0.0), the connecting face and, once our router
// calls, the top bar name it, and the recent streams keep it. A host that is not the
// machine's fails to bind, and the face says so.
TEST_P(NewcomerDialogTest, TheSrtListenerAddressTypedOrChosenIsTheAddressBound) {
  // Three ports one apart (their last digits alone differ, so that the names differ by their
  // hosts alone, give or take a digit's width), and one for the address of no interface.
  uint16_t first = 0;
  for (int i = 0; i < 20 && (first == 0 || first % 10 > 7); ++i) first = zvmaf_test::FreeUdpPortRange(3);
  ASSERT_TRUE(first != 0 && first % 10 <= 7);
  const QStringList ports = {QString::number(first), QString::number(first + 1), QString::number(first + 2),
                             QString::number(zvmaf_test::FreePort(SOCK_DGRAM))};
  const QString commandLine = "srt://127.0.0.1:" + ports[0] + "?mode=listener";
  const QString typed = "srt://127.0.0.1:" + ports[1] + "?mode=listener";
  StartAsNewcomer({"-i", commandLine});
  const QRect window(app.At(0, 0), QSize(1073, 720));
  const QRect face(app.At(0, 300), QSize(1073, 60));  // the connecting face's name
  const char* const ways[] = {"the command line", "the Quick field", "the Advanced form"};
  int faceWidths[3] = {-1, -1, -1}, barWidths[3] = {-1, -1, -1};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(ways[i]);
    if (i == 1) {
      ASSERT_TRUE(PlayTyped(typed, false)) << "no stream dialog";
    }
    if (i == 2) {
      ASSERT_TRUE(PlayAdvancedLoopbackListener(ports[2])) << "no Advanced form to fill";
    }
    QStringList bound;
    app.Await(10000, [&] { return !(bound = BoundUdp(ports[i], app.ProcessId())).isEmpty(); });
    EXPECT_EQ(bound.join(' ').toStdString(), ("127.0.0.1:" + ports[i]).toStdString());
    app.AwaitScreen(5000, [&](const QImage& s) { return (faceWidths[i] = NameWidth(s, face)) > 0; });
    QProcess router;
    ASSERT_TRUE(StartRouter(router, "srt://127.0.0.1:" + ports[i] + "?mode=caller"));
    QImage screen = app.AwaitScreen(20000, [&](const QImage& s) { return (barWidths[i] = TopBarNameWidth(s)) > 0; });
    app.Keep(screen, QString("srt_listener_%1").arg(i));
    router.kill();
    router.waitForFinished(3000);
  }
  // Each names "127.0.0.1:port": on the face about 40 px wider than "ANY:port", in the top
  // bar about 25 px.
  std::printf("the face's name: %d, %d, %d px; the top bar's: %d, %d, %d px\n", faceWidths[0], faceWidths[1],
              faceWidths[2], barWidths[0], barWidths[1], barWidths[2]);
  for (int i = 1; i < 3; ++i) {
    EXPECT_NEAR(faceWidths[i], faceWidths[0], 8) << ways[i] << " names another address on the face";
    EXPECT_NEAR(barWidths[i], barWidths[0], 8) << ways[i] << " names another address in the top bar";
  }
  EXPECT_TRUE(app.StoredFile("RecentListData.json").contains("srt://127.0.0.1:" + ports[1].toUtf8()))
      << app.StoredFile("RecentListData.json").toStdString();

  // An address of no interface of the machine (a documentation range) is not opened on all.
  ASSERT_TRUE(PlayTyped("srt://203.0.113.7:" + ports[3] + "?mode=listener", false)) << "no stream dialog";
  bool named = false;
  QImage screen = app.AwaitScreen(10000, [&](const QImage& s) { return program_window::ReasonShown(s, window); }, &named);
  app.Keep(screen, "srt_listener_not_local");
  EXPECT_TRUE(named) << "the failed bind is not named";
  EXPECT_EQ(BoundUdp(ports[3], app.ProcessId()), QStringList());
}

// An address whose settings the stream dialog's model cannot read is refused in the dialog
// with the reason, as is one whose port the engine would refuse: nothing else is played in
// its place, bound or kept. An address the engine itself refuses is named on the start face
// and not kept either.
TEST_P(NewcomerDialogTest, TheDialogPlaysNothingInPlaceOfAnAddressItCannotRead) {
  StartAsNewcomer();
  ASSERT_TRUE(OpenStreamDialog()) << "no stream dialog";
  const QRect message = FieldMessage();
  const QString port = QString::number(zvmaf_test::FreePort(SOCK_DGRAM));
  const QString typo = "srt://127.0.0.1:" + port + "?passphrase=simplepass123&latency=abc";
  for (const QString& url : {typo, QString("udp://127.0.0.1:99999")}) {
    SCOPED_TRACE(url.toStdString());
    app.Key("ctrl+a");
    app.Type(url);
    bool refused = false;
    QImage screen =
        app.AwaitScreen(5000, [&](const QImage& s) { return ShareOf(s, message, kDanger, 24) > 0.01; }, &refused);
    EXPECT_TRUE(refused) << "no reason under the field";
    app.Key("Return");
    app.Pause(1000);
    EXPECT_TRUE(StreamDialogShown(screen = app.Grab())) << "Enter closed the dialog over a refused URL";
    app.Keep(screen, "unreadable_refused");
    if (url == typo) {
      // The Advanced view would show the model's defaults: it does not open on the address.
      app.Click(380, 115);
      app.Pause(500);
      EXPECT_GT(ShareOf(app.Grab(), message, kDanger, 24), 0.01) << "the Advanced view opened on it";
      app.Click(525, 190);  // back in the field
    }
  }
  app.Key("Escape");
  ASSERT_TRUE(app.Await(5000, [&] { return !StreamDialogShown(app.Grab()); })) << "Escape left the dialog";
  EXPECT_EQ(BoundUdp("5000", app.ProcessId()), QStringList()) << "a listener was opened in its place";
  EXPECT_EQ(BoundUdp(port, app.ProcessId()), QStringList());

  // A file address whose escape the engine cannot read.
  const QString unparsable = "file://" + QDir(app.Home()).filePath("clip%zz.ts");
  app.Click(279, 577);
  ASSERT_TRUE(app.Await(5000, [&] { return StreamDialogShown(app.Grab()); })) << "no stream dialog";
  app.Type(unparsable);
  app.Key("Return");
  bool named = false;
  QImage screen = app.AwaitScreen(
      10000,
      [&](const QImage& s) { return !StreamDialogShown(s) && program_window::ReasonShown(s, QRect(app.At(0, 0), QSize(1073, 720))); },
      &named);
  app.Keep(screen, "engine_refused");
  EXPECT_TRUE(named) << "the engine's refusal is not named on the start face";
  const QByteArray recent = app.StoredFile("RecentListData.json");
  for (const QByteArray& kept : {QByteArray("latency=abc"), QByteArray(":99999"), QByteArray("srt://:5000"),
                                 QByteArray("clip%zz")}) {
    EXPECT_FALSE(recent.contains(kept)) << recent.toStdString();
  }
}

// A passphrase that would not reach the transport opens no listener without it. Typed under a
// misspelt key in the Quick field, the address is refused with the key named, and nothing is
// bound; pasted from the clipboard as a mail wrapped it, a line break before the passphrase,
// it shows as the one line that is read and opens the listener with that passphrase: our
// router calling without one is turned away and never played, and with it, it plays. Recent
// keeps the address, its passphrase in the stored form only.
TEST_P(NewcomerDialogTest, APassphraseTypedOrPastedIsReadOrTheAddressRefused) {
  const QString port = QString::number(zvmaf_test::FreePort(SOCK_DGRAM));
  const QString passphrase = QString::number(QRandomGenerator::global()->generate64() | (1ull << 63), 16);
  const QString caller = "srt://127.0.0.1:" + port + "?mode=caller";
  StartAsNewcomer();
  const QRect video(app.At(100, 48), QSize(873, 604));
  ASSERT_TRUE(OpenStreamDialog()) << "no stream dialog";
  const QRect message = FieldMessage();
  app.Type("srt://127.0.0.1:" + port + "?mode=listener&pasphrase=" + passphrase);
  ExpectRefusedInTheField(message, port, "misspelt_key_refused");

  QProcess holder;
  ASSERT_TRUE(HoldOnClipboard(holder, "srt://127.0.0.1:" + port + "?mode=listener&\r\npassphrase=" + passphrase + "\n"))
      << "nothing on the clipboard";
  app.Click(525, 190);  // back in the field, which Enter left
  app.Key("ctrl+a");
  app.Key("ctrl+v");
  bool clean = false;
  app.Keep(app.AwaitScreen(5000, [&](const QImage& s) { return ShareOf(s, message, kDanger, 24) < 0.001; }, &clean),
           "wrapped_address_pasted");
  EXPECT_TRUE(clean) << "the pasted address is refused";
  app.Key("Return");
  QStringList bound;
  app.Await(10000, [&] { return !(bound = BoundUdp(port, app.ProcessId())).isEmpty(); });
  EXPECT_EQ(bound.join(' ').toStdString(), ("127.0.0.1:" + port).toStdString());
  // A caller without the passphrase, calling once the listener is there, is turned away.
  QProcess plain;
  ASSERT_TRUE(StartRouter(plain, caller, true));
  QByteArray said;
  const bool turnedAway = app.Await(15000, [&] {
    plain.waitForReadyRead(50);
    said += plain.readAll();
    return said.contains("rejected by the listener");
  });
  EXPECT_TRUE(turnedAway) << said.right(2000).toStdString();
  app.Pause(2000);
  const QImage unplayed = app.Grab();
  app.Keep(unplayed, "plain_caller_not_played");
  EXPECT_FALSE(PictureIn(unplayed, video)) << "a caller without the passphrase plays";
  plain.kill();
  plain.waitForFinished(3000);
  QProcess keyed;
  ASSERT_TRUE(StartRouter(keyed, caller + "&passphrase=" + passphrase));
  bool playing = false;
  AwaitPicture(video, 25000, "pasted_address_plays", playing);
  EXPECT_TRUE(playing) << "the caller with the passphrase does not play";
  keyed.kill();
  keyed.waitForFinished(3000);
  holder.kill();
  holder.waitForFinished(3000);
  const QByteArray recent = app.StoredFile("RecentListData.json");
  EXPECT_TRUE(recent.contains("srt://127.0.0.1:" + port.toUtf8() + "?latency=20&mode=listener&passphrase=E1%3A"))
      << recent.toStdString();
  for (const QByteArray& kept : {passphrase.toUtf8(), QByteArray("pasphrase"), QByteArray("%0A"), QByteArray("\\n")}) {
    EXPECT_FALSE(recent.contains(kept)) << kept.toStdString() << " in " << recent.toStdString();
  }
}

// A passphrase one slip off (a colon after its key, "?" or ";" for "&", the secret pasted
// without its key, an empty passphrase) or a mode word no one reads, typed in the
// Quick field, is refused there with its reason: Enter opens nothing, a caller without the
// passphrase finds no listener, and neither the recent list nor the program's output holds the
// secret. Keys of other tools set nothing here: that address opens, and the caller plays.
TEST_P(NewcomerDialogTest, ASecretOneSlipOffIsRefusedAndAnotherToolsKeysPlay) {
  const QString port = QString::number(zvmaf_test::FreePort(SOCK_DGRAM));
  const QString secret = QString::number(QRandomGenerator::global()->generate64() | (1ull << 63), 16);
  const QString address = "srt://127.0.0.1:" + port + "?";
  const QString caller = "srt://127.0.0.1:" + port + "?mode=caller";
  StartAsNewcomer();
  const QRect video(app.At(100, 48), QSize(873, 604));
  ASSERT_TRUE(OpenStreamDialog()) << "no stream dialog";
  const QRect message = FieldMessage();
  const QString forms[] = {"mode=listener&passphrase:" + secret,
                           "latency=200?passphrase=" + secret + "&mode=listener",
                           "mode=listener;passphrase=" + secret,
                           "mode=listener&" + secret,
                           "mode=listener&passphrase=",
                           "mode=lisener&passphrase=" + secret};
  for (const QString& form : forms) {
    SCOPED_TRACE(form.toStdString());
    app.Click(525, 190);  // the Stream URL field
    app.Key("ctrl+a");
    app.Type(address + form);
    ExpectRefusedInTheField(message, port, "broken_secret_refused");
  }
  QProcess plain;
  ASSERT_TRUE(StartRouter(plain, caller));
  app.Pause(2000);
  const QImage unplayed = app.Grab();
  app.Keep(unplayed, "plain_caller_finds_nothing");
  EXPECT_FALSE(PictureIn(unplayed, video)) << "a caller without the passphrase plays";

  // Another tool's keys: the listener opens on the address typed and the caller plays.
  app.Click(525, 190);
  app.Key("ctrl+a");
  app.Type(address + "mode=listener&transtype=live&pkt_size=1316");
  app.Key("Return");
  QStringList bound;
  app.Await(10000, [&] { return !(bound = BoundUdp(port, app.ProcessId())).isEmpty(); });
  EXPECT_EQ(bound.join(' ').toStdString(), ("127.0.0.1:" + port).toStdString());
  bool playing = false;
  AwaitPicture(video, 25000, "another_tools_keys_play", playing);
  EXPECT_TRUE(playing) << "an address with another tool's keys does not play";
  plain.kill();
  plain.waitForFinished(3000);
  const QByteArray recent = app.StoredFile("RecentListData.json");
  EXPECT_TRUE(recent.contains("mode=listener&transtype=live&pkt_size=1316")) << recent.toStdString();
  EXPECT_FALSE(recent.contains(secret.toUtf8())) << recent.toStdString();
  EXPECT_FALSE(app.StoredFile("SavedListData.json").contains(secret.toUtf8()));
  EXPECT_FALSE(app.Output().contains(secret.toUtf8())) << "the secret in the program's output";
  EXPECT_TRUE(app.Output().contains("Unrecognized SRT URI parameter: 'transtype'")) << "another tool's key unnamed";
}

// An import file with a stream the program reads (another tool's keys in it) and one whose
// passphrase is one slip off: the one it reads comes in and plays from the saved streams, the
// other is named in the dialog and kept out, its secret nowhere.
TEST_P(NewcomerDialogTest, AnImportTakesTheStreamsItReadsAndNamesTheOneItRefuses) {
  const QString port = QString::number(zvmaf_test::FreePort(SOCK_DGRAM));
  const QByteArray secret = QByteArray::number(QRandomGenerator::global()->generate64() | (1ull << 63), 16);
  const QByteArray address = "srt://127.0.0.1:" + port.toUtf8();
  ASSERT_TRUE(Write("a-mixed.lumenar", R"({"version":"1","stream_list":[{"name":"Camera T","url":")" + address +
                                         R"(?mode=caller&transtype=live&pkt_size=1316"},{"name":"Camera S","url":")" +
                                         address + "?mode=caller&passphrase:" + secret + R"("}]})"));
  QProcess router;
  ASSERT_TRUE(StartRouter(router, "srt://:" + port + "?mode=listener"));
  StartAsNewcomer();
  ASSERT_TRUE(OpenImportDialog()) << "no import dialog";
  // The dialog opens in home and lists a-mixed.lumenar first, then config and data.
  ASSERT_TRUE(ChooseImportFile(0)) << "no file chosen";
  // The stream left out is named under the drop area, in the refusal's colour.
  const QRect skipped(app.At(300, 300), QSize(470, 16));
  bool named = false;
  app.Keep(app.AwaitScreen(5000, [&](const QImage& s) { return ShareOf(s, skipped, kDanger, 24) > 0.005; }, &named),
           "import_names_the_stream_left_out");
  EXPECT_TRUE(named) << "the stream left out is not named";
  ASSERT_TRUE(PressImport()) << "IMPORT stays greyed";
  QByteArray saved;
  EXPECT_TRUE(app.Await(5000, [&] { return (saved = app.StoredFile("SavedListData.json")).contains("Camera T"); }))
      << saved.toStdString();
  EXPECT_TRUE(saved.contains(address + "?mode=caller&transtype=live&pkt_size=1316")) << saved.toStdString();
  EXPECT_FALSE(saved.contains("Camera S")) << saved.toStdString();
  EXPECT_FALSE(saved.contains(secret)) << saved.toStdString();
  const QRect drawer(app.At(0, 0), QSize(320, 720));
  app.Keep(app.Settled(drawer), "imported_stream_listed");
  app.Click(120, 125);
  bool playing = false;
  AwaitPicture(QRect(app.At(100, 48), QSize(873, 604)), 20000, "imported_foreign_keys_play", playing);
  EXPECT_TRUE(playing) << "the imported stream with another tool's keys does not play";
  router.kill();
  router.waitForFinished(3000);
  EXPECT_FALSE(app.StoredFile("RecentListData.json").contains(secret));
  EXPECT_FALSE(app.Output().contains(secret)) << "the secret in the program's output";
}

// A stream refused for its passphrase is mended, not typed again: CANCEL on the connecting
// face, then PLAY STREAM, opens the dialog on the address refused.
TEST_P(NewcomerDialogTest, AnAddressRefusedForItsPassphraseIsMendedNotTypedAgain) {
  const QString port = QString::number(zvmaf_test::FreePort(SOCK_DGRAM));
  const QString passphrase = QString::number(QRandomGenerator::global()->generate64() | (1ull << 63), 16);
  const QString wrong = QString(passphrase).replace(0, 1, passphrase[0] == 'a' ? "b" : "a");
  QProcess relay;
  ASSERT_TRUE(StartRouter(relay, "srt://:" + port + "?mode=listener&passphrase=" + passphrase));
  StartAsNewcomer();
  const QRect window(app.At(0, 0), QSize(1073, 720));
  ASSERT_TRUE(PlayTyped("srt://127.0.0.1:" + port + "?passphrase=" + wrong, true)) << "no stream dialog";
  bool named = false;
  app.Keep(app.AwaitScreen(10000, [&](const QImage& s) { return program_window::ReasonShown(s, window); }, &named),
           "wrong_passphrase");
  ASSERT_TRUE(named) << "the wrong passphrase is not named";
  app.Click(536, 494);  // CANCEL, under the caller's reason
  ASSERT_TRUE(app.Await(5000, [&] { return !program_window::ReasonShown(app.Grab(), window); })) << "CANCEL left the face";
  app.Click(279, 577);  // PLAY STREAM
  ASSERT_TRUE(app.Await(5000, [&] { return StreamDialogShown(app.Grab()); })) << "no stream dialog";
  // The passphrase ends the address the dialog holds: it alone is typed again.
  app.Key("End");
  for (int i = 0; i < wrong.size(); ++i) app.Key("BackSpace");
  app.Type(passphrase);
  app.Key("Return");
  bool playing = false;
  AwaitPicture(QRect(app.At(100, 48), QSize(873, 604)), 20000, "passphrase_mended", playing);
  EXPECT_TRUE(playing) << "the address mended did not play";
  relay.kill();
  relay.waitForFinished(3000);
}

// The newcomer's SRT path: PLAY STREAM, an srt:// address with a passphrase typed in the dialog,
// our router's listener with the same passphrase as the peer: the picture, then the tray's
// Delay and Bandwidth graphs drawn with their lines. The passphrase is stored in its stored
// form only.
TEST_P(NewcomerDialogTest, AnSrtStreamWithAPassphrasePlaysFromTheDialogWithItsGraphs) {
  const QString port = QString::number(zvmaf_test::FreePort(SOCK_DGRAM));
  ASSERT_NE(port, "0");
  const QString passphrase = QString::number(QRandomGenerator::global()->generate64() | (1ull << 63), 16);
  QProcess relay;
  ASSERT_TRUE(StartRouter(relay, "srt://:" + port + "?mode=listener&passphrase=" + passphrase));
  StartAsNewcomer();
  ASSERT_TRUE(PlayTyped("srt://127.0.0.1:" + port + "?passphrase=" + passphrase, true)) << "no stream dialog";
  const QRect videoArea(app.At(0, 48), QSize(1073, 604));
  bool playing = false;
  QImage screen = AwaitPicture(videoArea.adjusted(100, 0, -100, 0), 20000, "srt_dialog_picture", playing);
  ASSERT_TRUE(playing) << "no picture of the stream";

  app.Click(1073 - 37, 720 - 35);  // the tray, at the window's right
  const QRect delayGraph = program_window::TrayDelayGraph(app.At(0, 0), 1073);
  const QRect bandwidthGraph = program_window::TrayBandwidthGraph(app.At(0, 0), 1073);
  // The bandwidth's points leave its zero line (the graph's lowest 16 rows) once the rate of
  // the stream is counted.
  const QRect aboveZero = bandwidthGraph.adjusted(0, 0, 0, -16);
  int delayPixels = 0, bandwidthPixels = 0, risen = 0;
  bool drawn = false;
  screen = app.AwaitScreen(
      20000,
      [&](const QImage& s) {
        delayPixels = program_window::CountNear(s, delayGraph, program_window::kDelayLines, 40);
        bandwidthPixels = program_window::CountNear(s, bandwidthGraph, program_window::kBandwidthLines, 40);
        risen = program_window::CountNear(s, aboveZero, program_window::kBandwidthLines, 40);
        return delayPixels > 20 && bandwidthPixels > 20 && risen > 5;
      },
      &drawn);
  app.Keep(screen, "srt_dialog_graphs");
  std::printf("line pixels: delay %d, bandwidth %d, %d of them above its zero\n", delayPixels, bandwidthPixels,
              risen);
  EXPECT_TRUE(drawn) << "the graphs drew no lines of the stream";
  for (const char* list : {"RecentListData.json", "AppPreferenceData.json"}) {
    EXPECT_FALSE(app.StoredFile(list).contains(passphrase.toUtf8())) << list;
  }
  EXPECT_FALSE(app.Output().contains(passphrase.toUtf8()));
  relay.kill();
  relay.waitForFinished(3000);
}

// A first start's snapshot is where the window says: the camera button saves the picture, its
// toast's View opens that very file, and Settings names the folder it is in (home: the profile
// has no downloads folder) and opens it, not the folder the program was started in. The
// desktop's opener is a stand-in on the program's PATH that notes what it is asked to open.
TEST_P(NewcomerDialogTest, ASnapshotIsWhereTheWindowSays) {
  const QDir home(app.Home());
  ASSERT_TRUE(home.mkpath("bin") && home.mkpath("started_in"));
  const QString opener = home.filePath("bin/xdg-open");
  ASSERT_TRUE(Write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$HOME/opened.txt\"\n"));
  ASSERT_TRUE(QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  app.SetEnvironment("PATH", home.filePath("bin") + ":" + qEnvironmentVariable("PATH"));
  app.SetWorkingDirectory(home.filePath("started_in"));
  const auto opened = [&] {
    return QString::fromUtf8(Read(home.filePath("opened.txt"))).split('\n', Qt::SkipEmptyParts);
  };
  StartAsNewcomer({"-i", QString("file://") + LUMENAR_DEFAULT_CLIP});
  bool playing = false;
  AwaitPicture(QRect(app.At(140, 48), QSize(1073 - 280, 604)), 20000, "snapshot_playing", playing);
  ASSERT_TRUE(playing) << "no picture";

  // The camera button; its toast (280 × 50, centred under the picture) for 5 s, with View.
  app.Click(1073 - 270, 720 - 34);
  const QRect toast(app.At(1073 / 2 - 140 + 10, 720 - 88 - 50 + 10), QSize(260, 30));
  const QRect viewLink(app.At(577, 600), QSize(30, 14));
  bool shown = false;
  QImage screen = app.AwaitScreen(
      5000,
      [&](const QImage& s) {
        return ShareOf(s, toast, kWindowColour, 4) > 0.5 && ShareOf(s, viewLink, QColor(0x5A, 0x9B, 0xFF), 40) > 0.05;
      },
      &shown);
  app.Keep(screen, "snapshot_toast");
  ASSERT_TRUE(shown) << "no toast of the snapshot";
  app.Click(592, 607);  // View
  ASSERT_TRUE(app.Await(5000, [&] { return opened().size() == 1; })) << "View opened nothing";
  const QUrl picture(opened()[0]);
  ASSERT_TRUE(picture.isLocalFile()) << opened()[0].toStdString();
  const QFileInfo file(picture.toLocalFile());
  EXPECT_TRUE(file.isFile() && file.fileName().endsWith(".png")) << file.filePath().toStdString();
  EXPECT_FALSE(QImage(file.filePath()).isNull());
  EXPECT_EQ(file.absolutePath().toStdString(), home.absolutePath().toStdString());
  EXPECT_TRUE(QDir(home.filePath("started_in")).isEmpty()) << "the snapshot went to the folder started in";

  // Settings, the drawer's last entry: the folder it names under "Save Location", and its
  // button beside it.
  app.Click(33, 23);
  app.Settled(QRect(app.At(0, 0), QSize(320, 720)));
  app.Click(95, 683);
  screen = app.AwaitScreen(
      5000, [&](const QImage& s) { return DrawerPageShown(s); }, &shown);
  ASSERT_TRUE(shown) << "no settings";
  screen = app.Settled(QRect(app.At(0, 0), QSize(320, 720)));
  app.Keep(screen, "snapshot_settings");
  const QRect location(app.At(36, 618), QSize(200, 18));
  const int written = program_window::CountNear(screen, location, {Qt::white}, 60);
  std::printf("the picture: %s; Save Location drawn with %d white pixels\n", qPrintable(file.filePath()), written);
  EXPECT_GT(written, 30) << "Save Location names no folder";
  app.Click(273, 627);  // the folder's button
  EXPECT_TRUE(app.Await(5000, [&] { return opened().size() == 2; })) << "the folder's button opened nothing";
  if (opened().size() == 2) {
    EXPECT_EQ(QUrl(opened()[1]).toLocalFile().toStdString(), file.absolutePath().toStdString());
  }
}

std::string SceneGraphName(const ::testing::TestParamInfo<const char*>& info) {
  return info.param[0] ? info.param : "default";
}
INSTANTIATE_TEST_SUITE_P(SceneGraphs, NewcomerTest, ::testing::Values("software", ""), SceneGraphName);
INSTANTIATE_TEST_SUITE_P(SceneGraphs, NewcomerDialogTest, ::testing::Values("software"), SceneGraphName);

}  // namespace
