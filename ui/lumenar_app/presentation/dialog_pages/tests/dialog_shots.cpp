// Pictures of every dialog in a real window on a private X server, for a look: run by hand,
// writes dialog_*.png into LUMENAR_SHOTS_DIR (else the working folder).
#include <QFile>
#include <QGuiApplication>
#include <QImage>

#include "dialog_view_fixture.h"
#include "glint_xvfb.h"
#include "lumenar_app/presentation/dialog_pages/dialog_pages.h"
#include "services_fixture.h"

using namespace lumenar;
using dialogs_testing::DialogViewsTest;

namespace {

// Shot and Close are used in pairs: a dialog is opened, waited for, pictured and closed with
// Escape before the next one opens in the same window.
class DialogShots : public DialogViewsTest {
 protected:
  void Shot(const char* name) {
    QTest::qWait(450);  // openings, fades and the menu's animation have run
    const QString folder = qEnvironmentVariable("LUMENAR_SHOTS_DIR", QStringLiteral("."));
    const QImage image = view.grabWindow();
    // An ASSERT_ in a helper returns from the helper only, so a picture that can't be taken fails
    // the test, yet the caller carries on with the next one.
    ASSERT_FALSE(image.isNull());
    // The .png ending selects the format. QImage::save doesn't create folders, so the target
    // folder must already exist.
    ASSERT_TRUE(image.save(folder + "/dialog_" + name + ".png")) << name;
  }
  void Close() {
    Key(Qt::Key_Escape);
    // The two names are those waited for when the What's New and licence dialogs open, so the wait
    // covers them as well as DialogOpen().
    Until([&] { return !DialogOpen() && !Shown("pageCounter") && !Shown("okayButton"); });
  }
};

}  // namespace

TEST_F(DialogShots, EveryDialog) {
  StreamInputDialog::ShowStreamInputDialog(nullptr, std::nullopt);
  ASSERT_TRUE(Until([&] { return Shown("play_stream_url"); }));
  Type("srt://host");
  Shot("stream_quick");
  Close();

  StreamInputDialog::ShowStreamInputDialog(nullptr, ItemData("Studio A", "srt://10.0.0.5:7000?latency=120&passphrase=0123456789ab"));
  ASSERT_TRUE(Until([&] { return Shown("stream_name_field"); }));
  // Index 1 is Advanced, as in selectView; the fields waited for next belong to that view.
  QMetaObject::invokeMethod(Find("viewToggle"), "pressed", Q_ARG(int, 1));
  ASSERT_TRUE(Until([&] { return Shown("settings_passphrase"); }));
  Shot("stream_advanced_srt");
  QQuickItem* form = Find("streamForm");
  ASSERT_NE(form, nullptr);
  // Scrolls to the end: content 900 high in a form 600 high gives a contentY of 300, which brings
  // the last fields into the picture.
  form->setProperty("contentY", form->property("contentHeight").toReal() - form->height());
  Shot("stream_advanced_srt_end");
  QQuickItem* button = nullptr;
  // More than one item can carry this object name, so the loop keeps the last visible one.
  for (QQuickItem* item : view.contentItem()->findChildren<QQuickItem*>("interfaceButton")) {
    if (item->isVisible()) button = item;
  }
  ASSERT_NE(button, nullptr);
  QMetaObject::invokeMethod(button, "showButtonMenu");
  Shot("stream_interface_menu");
  QMetaObject::invokeMethod(button->property("menu").value<QObject*>(), "close");
  // The menu property turns null once the menu is gone; waiting for that keeps Close()'s Escape
  // from arriving while the menu is still up.
  Until([&] { return button->property("menu").value<QObject*>() == nullptr; });
  Close();

  StreamInputDialog::ShowStreamInputDialog(nullptr, ItemData("Multicast", "udp://239.1.2.3:5000"));
  ASSERT_TRUE(Until([&] { return Shown("stream_name_field"); }));
  QMetaObject::invokeMethod(Find("viewToggle"), "pressed", Q_ARG(int, 1));
  ASSERT_TRUE(Until([&] { return Shown("settings_port_udp"); }));
  Shot("stream_advanced_udp");
  Close();

  SaveStreamDialog save;
  save.ShowSaveStreamDialog(nullptr, std::make_shared<ItemData>("Studio A", "udp://:5000"));
  ASSERT_TRUE(Until([&] { return Shown("nameField"); }));
  Shot("save_stream");
  Close();

  using namespace services_testing;
  ASSERT_TRUE(Run(registry().get<VideoPlayerEngine>().playVideo(ItemData(QString(), "udp://127.0.0.1:6000"))).Get());
  scheduler.advance(0);
  // One video stream (256) and six audio streams (257 to 262), the last with an empty language,
  // give the track list varied rows.
  const std::string pmt = Pmt(1, {VideoStream(256), AudioStream(257, "eng"), AudioStream(258, "deu"), AudioStream(259, "fra"),
                                  AudioStream(260, "spa"), AudioStream(261, "ita"), AudioStream(262, "")});
  // The event is addressed by playerID(), so playback has to be started first. 256 and 261 are the
  // video and "ita" streams from the table above.
  ASSERT_TRUE(host.SendEvent(registry().get<VideoPlayerEngine>().playerID(), ProgramChanged(Pat({1}), {pmt}, {256}, {261}, 1)));
  scheduler.advance(0);
  const auto info = registry().get<VideoPlayerEngine>().programInfo();
  AudioSelectDialog::ShowAudioSelectDialog(nullptr, info);
  ASSERT_TRUE(Until([&] { return Shown("trackRow1"); }));
  Shot("audio_tracks");
  Close();
  ProgramInfoDialog::ShowProgramInfoDialog(nullptr, *info->getProgramMapInfoFromProgramNumber(1));
  ASSERT_TRUE(Until([&] { return Shown("programHeadline"); }));
  Shot("program_info");
  Close();

  QFile file(folder.filePath("streams.lumenar"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(R"({"stream_list":[{"name":"one","url":"udp://:1"}]})");
  // Closing flushes the buffered text to disk before the dialog is given the path.
  file.close();
  auto import = std::make_shared<ImportDialog>();
  import->ShowImportDialog(nullptr, true);
  ASSERT_TRUE(Until([&] { return import->isBuilt(); }));
  Shot("import_empty");
  import->setFile(file.fileName());
  Shot("import_chosen");
  QMetaObject::invokeMethod(Find("importOptions"), "showButtonMenu");
  Shot("import_options");
  QMetaObject::invokeMethod(Find("importOptions")->property("menu").value<QObject*>(), "close");
  Until([&] { return Find("importOptions")->property("menu").value<QObject*>() == nullptr; });
  Click("importButton");
  Until([&] { return Lookup("importToastLink") != nullptr; });
  Shot("import_toast");

  WhatsNewDialog::ShowWhatsNewDialog(nullptr);
  ASSERT_TRUE(Until([&] { return Shown("pageCounter"); }));
  Shot("whats_new");
  Close();

  showLumenarEulaDialog(nullptr);
  ASSERT_TRUE(Until([&] { return Shown("okayButton"); }));
  Shot("licence");
}

int main(int argc, char** argv) {
  // Declared before the application, so the X server starts first and is stopped last. The
  // platform variable must likewise be set before QGuiApplication is constructed, which is when Qt
  // picks its platform plugin.
  glint_testing::Xvfb xvfb("1400x1000x24");
  if (!xvfb.Running()) return 1;
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
