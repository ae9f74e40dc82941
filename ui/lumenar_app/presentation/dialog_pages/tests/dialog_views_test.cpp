// The dialogs in an offscreen window over a page, driven by keys and clicks as a user drives
// them: what each returns, what it leaves in the lists and the preferences, and what it shows.
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "dialog_view_fixture.h"
#include "glint/glint_method_codec.h"
#include "lumenar_app/presentation/dialog_pages/dialog_pages.h"
#include "lumenar_app/presentation/dialog_pages/file_handler.h"
#include "lumenar_app/services/services.h"
#include "lumenar_app/presentation/top_bar.h"
#include "lumenar_app/utils/import_export/stream_list_file.h"
#include "lumenar_app_common/services/app_data.h"
#include "lumenar_app/qml_types.h"
#include "services_fixture.h"
#include "toast_overlay.h"

using namespace lumenar;
using ondrel_glint::Future;
using dialogs_testing::DialogViewsTest;

// Three showings in one window share the recent list, so its size runs on through the test: one
// entry after the first stream, two after the second, and still two once the third showing is
// cancelled.
TEST_F(DialogViewsTest, StreamDialogPlaysWhatIsTypedAndEndsOnce) {
  Future<std::optional<ItemData>> done = StreamInputDialog::ShowStreamInputDialog(nullptr, std::nullopt);
  ASSERT_TRUE(Until([&] { return Shown("play_stream_url"); }));
  EXPECT_EQ(Find("dialogTitle")->property("text").toString(), "Play Stream");
  EXPECT_FALSE(Find("primaryButton")->isEnabled());
  EXPECT_EQ(Note("play_stream_url"), "srt://stream.example.com:5000");  // the focused field's help line

  // Type sends key clicks to the window, and they land in whatever has the focus. No focus call
  // comes first here, so this also shows that the dialog opens with the keyboard in its URL field.
  Type("srt://host");
  EXPECT_TRUE(Until([&] { return Note("play_stream_url") == "Invalid URL: port 1-65535"; }));
  Key(Qt::Key_Return);  // not played: the URL has no port
  EXPECT_FALSE(done.IsSettled());
  Input("play_stream_url")->forceActiveFocus();  // Enter took the focus
  for (int i = 0; i < 4; ++i) Key(Qt::Key_Backspace);
  Type("10.0.0.2:9000");
  ASSERT_TRUE(Until([&] { return Find("primaryButton")->isEnabled(); }));
  Click("primaryButton");
  ASSERT_TRUE(Settles(done));
  ASSERT_TRUE(done.Get().has_value());
  // What comes back is the completed address, not the bare text: latency=20 and mode=caller were
  // not typed. The recent list must hold this same completed form.
  EXPECT_EQ(done.Get()->url, "srt://10.0.0.2:9000?latency=20&mode=caller");
  ASSERT_FALSE(recent().recentList().isEmpty());
  EXPECT_EQ(recent().recentList()[0].url, done.Get()->url);
  // Items are looked up by object name through the whole window. The old dialog has to be gone
  // before the next one opens, or the wait for "play_stream_url" could be met by the field that is
  // on its way out.
  EXPECT_TRUE(Until([&] { return !DialogOpen(); }));

  // Enter in the URL field ends the dialog with one entry, once.
  Future<std::optional<ItemData>> again = StreamInputDialog::ShowStreamInputDialog(nullptr, std::nullopt);
  ASSERT_TRUE(Until([&] { return Shown("play_stream_url"); }));
  Type("udp://:7000");
  Key(Qt::Key_Return);
  Key(Qt::Key_Return);
  ASSERT_TRUE(Settles(again));
  ASSERT_TRUE(again.Get().has_value());
  // A UDP address comes back as typed, without the latency and mode that the SRT one gained.
  EXPECT_EQ(again.Get()->url, "udp://:7000");
  EXPECT_EQ(recent().recentList().size(), 2);

  // Escape: no result, no change.
  Future<std::optional<ItemData>> cancelled = StreamInputDialog::ShowStreamInputDialog(nullptr, std::nullopt);
  ASSERT_TRUE(Until([&] { return Shown("play_stream_url"); }));
  Key(Qt::Key_Escape);
  ASSERT_TRUE(Settles(cancelled));
  EXPECT_FALSE(cancelled.Get().has_value());
  EXPECT_EQ(recent().recentList().size(), 2);
}

// An address pasted with the line break a mail wrapped it at shows as the one line that is
// read: the break is taken out of the field, and the passphrase after it is the one played.
TEST_F(DialogViewsTest, AnAddressPastedAcrossALineBreakIsTheOneLineShownAndRead) {
  Future<std::optional<ItemData>> done = StreamInputDialog::ShowStreamInputDialog(nullptr, std::nullopt);
  ASSERT_TRUE(Until([&] { return Shown("play_stream_url"); }));
  // The text has breaks in three places: CR LF between two parameters, a tab inside the passphrase
  // and a line feed at the end. All of them must go without leaving a space, so
  // "Secret\tPass123\n" becomes "SecretPass123".
  QGuiApplication::clipboard()->setText("srt://127.0.0.1:9000?mode=listener&\r\npassphrase=Secret\tPass123\n");
  // The paste goes through the field's own Ctrl+V handling, as a user's would. Key sends no
  // modifier, hence the direct call.
  QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
  const QString clean = "srt://127.0.0.1:9000?mode=listener&passphrase=SecretPass123";
  ASSERT_TRUE(Until([&] { return Input("play_stream_url")->property("text").toString() == clean; }))
      << Input("play_stream_url")->property("text").toString().toStdString();
  Key(Qt::Key_Return);
  ASSERT_TRUE(Settles(done));
  ASSERT_TRUE(done.Get().has_value());
  // The mode given in the pasted address stands: latency=20 is added, but listener is not turned
  // into the caller that an address without a mode gets.
  EXPECT_EQ(done.Get()->url, "srt://127.0.0.1:9000?latency=20&mode=listener&passphrase=SecretPass123");
}

TEST_F(DialogViewsTest, AdvancedFieldsShowTheirMessagesAndMaskThePassphrase) {
  // An ItemData passed in turns the same dialog into the editor of a saved stream, with another
  // title and a name field. With std::nullopt it is the "Play Stream" dialog, where the tests wait
  // for "play_stream_url" instead.
  Future<std::optional<ItemData>> done =
      StreamInputDialog::ShowStreamInputDialog(nullptr, ItemData("cam", "srt://10.0.0.1:9000?passphrase=0123456789ab"));
  ASSERT_TRUE(Until([&] { return Shown("stream_name_field"); }));
  EXPECT_EQ(Find("dialogTitle")->property("text").toString(), "Edit Saved Stream");
  QQuickItem* toggle = Find("viewToggle");
  ASSERT_NE(toggle, nullptr);
  // Emits the toggle's own signal with index 1, the Advanced view, rather than clicking at a
  // position. invokeMethod needs the name and the argument type to match; if they did not, nothing
  // would happen and the wait for the port field below would fail the test.
  QMetaObject::invokeMethod(toggle, "pressed", Q_ARG(int, 1));
  ASSERT_TRUE(Until([&] { return Shown("settings_loc_port"); }));
  EXPECT_TRUE(Until([&] { return Find("primaryButton")->isEnabled(); }));
  // The URL on screen carries no passphrase; the copy button copies it all.
  const QString shown = Find("urlCopyText")->property("text").toString();
  // The check stops at "passphrase=" because what stands there in place of the secret is left
  // open; the next line asks just that the secret itself is not in it.
  EXPECT_TRUE(shown.startsWith("srt://10.0.0.1:9000?latency=20&mode=caller&passphrase=")) << shown.toStdString();
  EXPECT_FALSE(shown.contains("0123456789ab"));
  QMetaObject::invokeMethod(Find("urlCopyButton"), "clicked");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "srt://10.0.0.1:9000?latency=20&mode=caller&passphrase=0123456789ab");

  // One bad entry: the object name of the field, the keys typed into it after it is cleared, and
  // the exact message expected on its note line.
  struct Case {
    const char* field;
    const char* text;
    const char* message;
  };
  // 70000 is over the port limit of 65535, "short" has 5 characters where 10 are needed, and the
  // empty text leaves a field that must be filled cleared. Bad values are not put right between
  // rows: the port still holds 70000 while the passphrase is tried.
  const Case cases[] = {
      {"settings_loc_port", "70000", "Valid values (1 - 65535)"},
      {"settings_passphrase", "short", "Valid values (10 - 79 characters)"},
      {"settings_passphrase", "", "Required field"},
  };
  for (const Case& c : cases) {
    QQuickItem* field = Find(c.field)->findChild<QQuickItem*>("input");
    ASSERT_NE(field, nullptr) << c.field;
    field->forceActiveFocus();
    // Clearing through the property spares a backspace for each character; the new value then
    // comes in by keys, as a user's edit. In the last row Type sends nothing, so the clearing
    // alone has to bring up "Required field".
    field->setProperty("text", QString());
    Type(c.text);
    EXPECT_TRUE(Until([&] { return Note(c.field) == c.message; })) << c.field << ": " << Note(c.field).toStdString();
    EXPECT_TRUE(Until([&] { return !Find("primaryButton")->isEnabled(); })) << c.field;
  }
  Key(Qt::Key_Escape);
  ASSERT_TRUE(Settles(done));
  EXPECT_FALSE(done.Get().has_value());
}

TEST_F(DialogViewsTest, UdpAndNameMessages) {
  Future<std::optional<ItemData>> done =
      StreamInputDialog::ShowStreamInputDialog(nullptr, ItemData("mc", "udp://239.1.2.3:5000"));
  ASSERT_TRUE(Until([&] { return Shown("stream_name_field"); }));
  QMetaObject::invokeMethod(Find("viewToggle"), "pressed", Q_ARG(int, 1));
  ASSERT_TRUE(Until([&] { return Shown("settings_port_udp"); }));
  Input("settings_port_udp")->forceActiveFocus();
  // The address field comes before the port: find it through the port's row.
  QQuickItem* address = nullptr;
  for (QQuickItem* sibling : Find("settings_port_udp")->parentItem()->childItems()) {
    if (sibling->property("label").toString() == "Address") address = sibling;
  }
  ASSERT_NE(address, nullptr);
  QQuickItem* input = address->findChild<QQuickItem*>("input");
  input->forceActiveFocus();
  input->setProperty("text", QString());
  Type("10.0.0.1");
  EXPECT_TRUE(Until([&] { return address->findChild<QQuickItem*>("noteLine")->property("text") == "Invalid multicast address"; }));

  QQuickItem* name = Input("stream_name_field");
  name->forceActiveFocus();
  name->setProperty("text", QString());
  input->forceActiveFocus();  // leaving the empty name arms its message
  EXPECT_TRUE(Until([&] { return Note("stream_name_field") == "Must enter a name"; }));
  Key(Qt::Key_Escape);
  ASSERT_TRUE(Settles(done));
}

// What the view shows but the user did not type is not bound: the UDP Address field, which in
// Unicast holds a local address for show, and hidden fields as the view makes them, leave the
// host of the stream alone. A listener edited and saved untouched keeps what it binds, and a
// new one in the Advanced view listens on every interface until an interface is chosen.
TEST_F(DialogViewsTest, WhatTheFormShowsButWasNotTypedIsNotBound) {
  // Both addresses leave the host empty, and the SRT one already carries latency=20 and a mode, so
  // there is nothing for the dialog to complete. The result can then be compared with the input
  // character by character, and a local address slipped in as the host would show.
  for (const char* url : {"udp://:5004", "srt://:5004?latency=20&mode=listener"}) {
    SCOPED_TRACE(url);
    Future<std::optional<ItemData>> done = StreamInputDialog::ShowStreamInputDialog(nullptr, ItemData("Camera", url));
    ASSERT_TRUE(Until([&] { return Shown("stream_name_field"); }));
    ASSERT_TRUE(Until([&] { return Find("primaryButton")->isEnabled(); }));
    Click("primaryButton");
    ASSERT_TRUE(Settles(done));
    ASSERT_TRUE(done.Get().has_value());
    EXPECT_EQ(done.Get()->url, url);
    // The next round opens a dialog with the same object names, so this one has to be off the
    // screen first.
    ASSERT_TRUE(Until([&] { return !DialogOpen(); }));
  }
  Future<std::optional<ItemData>> fresh = StreamInputDialog::ShowStreamInputDialog(nullptr, std::nullopt);
  ASSERT_TRUE(Until([&] { return Shown("play_stream_url"); }));
  QMetaObject::invokeMethod(Find("viewToggle"), "pressed", Q_ARG(int, 1));
  ASSERT_TRUE(Until([&] { return Shown("settings_loc_port"); }));
  // The empty host between "//" and ":5000" is what listening on every interface looks like in the
  // address. An address filled in from the form would stand there instead.
  EXPECT_EQ(Find("urlCopyText")->property("text").toString(), "srt://:5000?latency=20&mode=listener");
  Key(Qt::Key_Escape);
  ASSERT_TRUE(Settles(fresh));
}

TEST_F(DialogViewsTest, ANetworkChangeClosesTheOpenInterfaceMenu) {
  Future<std::optional<ItemData>> done =
      StreamInputDialog::ShowStreamInputDialog(nullptr, ItemData("cam", "srt://10.0.0.1:9000"));
  ASSERT_TRUE(Until([&] { return Shown("stream_name_field"); }));
  QMetaObject::invokeMethod(Find("viewToggle"), "pressed", Q_ARG(int, 1));
  QQuickItem* button = nullptr;
  ASSERT_TRUE(Until([&] {
    // Several items can carry this name, one for each place the form offers an interface, so the
    // visible one is taken. The search is repeated on each pass because the Advanced view may not
    // have been laid out yet.
    for (QQuickItem* item : view.contentItem()->findChildren<QQuickItem*>("interfaceButton")) {
      if (item->isVisible()) button = item;
    }
    return button != nullptr;
  }));
  QMetaObject::invokeMethod(button, "showButtonMenu");
  // The button's "menu" property holds the open menu and is null when there is none, so the test
  // follows opening and closing through it without having to find the menu itself.
  ASSERT_TRUE(Until([&] { return button->property("menu").value<QObject*>() != nullptr; }));
  // The new interface goes into the list before updateLocalIPList is called, so that the update
  // has a change to find. With the list unchanged there would be no reason for the menu to close.
  interfaces.v4.append({"eth9", {QHostAddress("10.9.0.1")}});
  registry().get<NetworkInterfaceState>().updateLocalIPList();
  EXPECT_TRUE(Until([&] { return button->property("menu").value<QObject*>() == nullptr; }));
  // With the menu already gone, a single Escape is enough to end the dialog.
  Key(Qt::Key_Escape);
  ASSERT_TRUE(Settles(done));
}

TEST_F(DialogViewsTest, SaveStreamNeedsANameAndSavesTheOneTyped) {
  // The item is shared with the dialog, which writes the typed name back into it. The test
  // therefore checks the caller's own object as well as the saved list.
  auto item = std::make_shared<ItemData>("old name", "udp://:5000");
  SaveStreamDialog dialog;
  Future<bool> done = dialog.ShowSaveStreamDialog(nullptr, item);
  ASSERT_TRUE(Until([&] { return Shown("nameField"); }));
  QQuickItem* input = Input("nameField");
  // Keys go to the focused item, so Return must not be sent before the field has the focus; sent
  // earlier, it would not test what Enter does in the name field.
  ASSERT_TRUE(Until([&] { return input->hasActiveFocus(); }));
  input->setProperty("text", QString());
  // Enter or SAVE without a name: the message, and the keyboard back in the field for it.
  Key(Qt::Key_Return);
  EXPECT_TRUE(Until([&] { return Note("nameField") == "Must enter a name."; }));
  EXPECT_TRUE(Until([&] { return input->hasActiveFocus(); })) << "Enter left the name field without the focus";
  Click("saveButton");
  EXPECT_TRUE(Until([&] { return input->hasActiveFocus(); })) << "SAVE left the name field without the focus";
  EXPECT_EQ(Note("nameField"), "Must enter a name.");
  // Neither Enter nor SAVE may end the dialog while the name is empty: the future stays open and
  // the same showing goes on to take a name.
  EXPECT_FALSE(done.IsSettled());
  input->forceActiveFocus();
  Type("studio feed");
  Click("saveButton");
  ASSERT_TRUE(Settles(done));
  EXPECT_TRUE(done.Get());
  EXPECT_EQ(item->name, "studio feed");
  ASSERT_EQ(saved().savedList().size(), 1);
  EXPECT_EQ(saved().savedList()[0].name, "studio feed");
  // The saved entry keeps the uuid of the item passed in, which is what ties the two together
  // after the name has changed.
  EXPECT_EQ(saved().savedList()[0].uuid, item->uuid);

  SaveStreamDialog other;
  Future<bool> cancelled = other.ShowSaveStreamDialog(nullptr, item);
  ASSERT_TRUE(Until([&] { return Shown("nameField"); }));
  Key(Qt::Key_Escape);
  ASSERT_TRUE(Settles(cancelled));
  EXPECT_FALSE(cancelled.Get());
  // Cancelling adds nothing: the list still holds the one entry from the first showing.
  EXPECT_EQ(saved().savedList().size(), 1);
}

TEST_F(DialogViewsTest, ProgramDialogsNumberAudioTracksAndCopyTheWholeTable) {
  using namespace services_testing;
  ASSERT_TRUE(Run(registry().get<VideoPlayerEngine>().playVideo(ItemData(QString(), "udp://127.0.0.1:6000"))).Get());
  scheduler.advance(0);
  // Program 1 has its video on PID 256 and three audio tracks: 257 in English, 258 in German and
  // 259 with no language. The event sent below makes 258 the chosen one, so that the selected
  // track is neither the first nor the last.
  const std::string pmt = Pmt(1, {VideoStream(256), AudioStream(257, "eng"), AudioStream(258, "deu"), AudioStream(259, "")});
  ASSERT_TRUE(host.SendEvent(registry().get<VideoPlayerEngine>().playerID(),
                             ProgramChanged(Pat({1}), {pmt}, {256}, {258}, 1)));
  scheduler.advance(0);
  const auto info = registry().get<VideoPlayerEngine>().programInfo();
  ASSERT_TRUE(info);
  ASSERT_EQ(info->selectedAudioStreamID, 258);

  // The dialog object is built here without being shown, so its rows can be checked apart from the
  // view. Numbers run from 1 over the audio tracks: 257 is track 1, 258 track 2 and 259 track 3.
  AudioSelectDialog state(info);
  const QVariantList rows = rowMaps(*state.rows());
  ASSERT_EQ(rows.size(), 3);  // the video stream is left out and not counted
  EXPECT_EQ(rows[0].toMap()["number"].toInt(), 1);
  EXPECT_EQ(rows[0].toMap()["description"].toString(), "English");
  EXPECT_EQ(rows[1].toMap()["pid"].toLongLong(), 258);
  EXPECT_TRUE(rows[1].toMap()["selected"].toBool());
  EXPECT_EQ(rows[2].toMap()["description"].toString(), "Untitled");
  EXPECT_EQ(state.initialOffset(), 40);

  Future<std::optional<int64_t>> kept = AudioSelectDialog::ShowAudioSelectDialog(nullptr, info);
  // Waiting for the last row makes sure the whole list is there before a key is sent.
  ASSERT_TRUE(Until([&] { return Shown("trackRow3"); }));
  Key(Qt::Key_Return);  // nothing touched: the PID chosen before
  ASSERT_TRUE(Settles(kept));
  EXPECT_EQ(kept.Get(), std::optional<int64_t>(258));

  Future<std::optional<int64_t>> picked = AudioSelectDialog::ShowAudioSelectDialog(nullptr, info);
  ASSERT_TRUE(Until([&] { return Shown("trackRow3"); }));
  // Row names count from 1 like the track numbers, so "trackRow3" is PID 259. Clicking a row only
  // selects it; the result is given when Apply is clicked.
  Click("trackRow3");
  Click("applyButton");
  ASSERT_TRUE(Settles(picked));
  EXPECT_EQ(picked.Get(), std::optional<int64_t>(259));

  Future<std::optional<int64_t>> none = AudioSelectDialog::ShowAudioSelectDialog(nullptr, info);
  ASSERT_TRUE(Until([&] { return Shown("trackRow1"); }));
  // Cancel gives no value at all, unlike Return with nothing touched, which gives the current PID.
  // A caller can so tell "leave it" from "use 258".
  Click("cancelButton");
  ASSERT_TRUE(Settles(none));
  EXPECT_FALSE(none.Get().has_value());

  const VideoPlayerProgramMapInfo* map = info->getProgramMapInfoFromProgramNumber(1);
  ASSERT_NE(map, nullptr);
  Future<void> shown = ProgramInfoDialog::ShowProgramInfoDialog(nullptr, *map);
  ASSERT_TRUE(Until([&] { return Shown("programHeadline"); }));
  // The headline's 4096 is none of the stream PIDs, which run from 256 to 259.
  EXPECT_EQ(Find("programHeadline")->property("text").toString(), "Program 1, PID 4096");
  Click("copyButton");
  // The clipboard must equal the map's complete JSON, so a copy of just the part on screen would
  // fail.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), map->pmtJson);
  Key(Qt::Key_Escape);
  EXPECT_TRUE(Settles(shown));
}

TEST_F(DialogViewsTest, WhatsNewPagesAndRecordsTheVersionOnlyWhenLeftThroughItsButtons) {
  AppPrefs& prefs = registry().get<AppPrefs>();
  // Starts from an earlier version, so that both outcomes can be seen: "1.1" stays after Escape
  // and becomes "1.2" after DONE.
  prefs.prefs().whatsNewVersionShown = "1.1";
  Future<void> done = WhatsNewDialog::ShowWhatsNewDialog(nullptr);
  EXPECT_FALSE(done.IsSettled());
  QCoreApplication::processEvents();
  EXPECT_TRUE(done.IsSettled());  // the caller goes on behind the dialog
  ASSERT_TRUE(Until([&] { return Shown("pageCounter"); }));
  EXPECT_EQ(Find("pageCounter")->property("text").toString(), "1 OF 5");
  EXPECT_FALSE(Find("backButton")->isEnabled());
  Key(Qt::Key_Escape);
  ASSERT_TRUE(Until([&] { return !Shown("pageCounter"); }));
  EXPECT_EQ(prefs.prefs().whatsNewVersionShown, "1.1");

  // The returned future is dropped: it settles behind the open dialog, as shown above, and says
  // nothing about when the dialog closes. The page counter is watched instead.
  WhatsNewDialog::ShowWhatsNewDialog(nullptr);
  ASSERT_TRUE(Until([&] { return Shown("pageCounter"); }));
  // Four clicks lead from page 1 to page 5. Each waits for its counter, so the next click meets a
  // page that has already changed.
  for (int page = 2; page <= 5; ++page) {
    Click("nextButton");
    EXPECT_TRUE(Until([&] { return Find("pageCounter")->property("text") == QString("%1 OF 5").arg(page); }));
  }
  // On the last page the same button reads DONE, and a fifth click on it closes the dialog and
  // records the version.
  EXPECT_EQ(Find("nextButton")->property("text").toString(), "DONE");
  Click("nextButton");
  ASSERT_TRUE(Until([&] { return !Shown("pageCounter"); }));
  EXPECT_EQ(prefs.prefs().whatsNewVersionShown, "1.2");
  // Read back from the stored file, since the value in memory alone would be lost at the next
  // start.
  const QJsonObject stored = QJsonDocument::fromJson(ReadData(AppPrefs::kFileName)).object();
  EXPECT_EQ(stored["whatsNewVersionShown"].toString(), "1.2");
}

TEST_F(DialogViewsTest, LicenceOkayRecordsThatItWasShown) {
  AppPrefs& prefs = registry().get<AppPrefs>();
  // Set to false first, so that the true found below must come from the button.
  prefs.prefs().eulaDisplayed = false;
  Future<void> done = showLumenarEulaDialog(nullptr);
  ASSERT_TRUE(Until([&] { return Shown("okayButton"); }));
  // Here the caller is kept waiting until the licence is answered, whereas the What's New dialog
  // lets its caller go on at once.
  EXPECT_FALSE(done.IsSettled());
  Click("okayButton");
  ASSERT_TRUE(Settles(done));
  EXPECT_TRUE(prefs.prefs().eulaDisplayed);
  // The file is read as soon as the future settles, so the record has to be on disk by the time
  // the caller goes on.
  EXPECT_TRUE(QJsonDocument::fromJson(ReadData(AppPrefs::kFileName)).object()["eulaDisplayed"].toBool());
}

TEST_F(DialogViewsTest, ImportDialogChecksTheFileAndTheToastOffersPlayOrView) {
  const QString one = folder.filePath("one.lumenar");
  const QString three = folder.filePath("three.lumenar");
  const QString bad = folder.filePath("bad.lumenar");
  // The QFile closes at the end of each call, so the text is on disk before a dialog reads it. An
  // ASSERT inside a lambda returns from the lambda alone: a file that cannot be opened marks the
  // test failed, and the test runs on.
  auto write = [](const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  };
  write(one, R"({"stream_list":[{"name":"one","url":"udp://:1"}]})");
  write(three, R"({"stream_list":[{"name":"a","url":"udp://:1"},{"name":"b","url":"udp://:2"},{"name":"c","url":"udp://:3"}]})");
  write(bad, "[]");
  const QString misread = folder.filePath("misread.lumenar");
  write(misread, R"({"stream_list":[{"name":"Camera B","url":"srt://127.0.0.1:9000?mode=caler"}]})");

  auto dialog = std::make_shared<ImportDialog>(ImportOptions::MergeStreams);
  dialog->setFile(one);  // not built yet: ignored
  EXPECT_TRUE(dialog->file().isEmpty());
  Future<void> done = dialog->ShowImportDialog(nullptr, true);
  ASSERT_TRUE(Until([&] { return Shown("dropArea"); }));
  EXPECT_TRUE(Shown("uploadIcon"));
  EXPECT_FALSE(Find("importButton")->isEnabled());
  // The refusal is also printed, and capturing keeps it out of the test's output; the text is
  // dropped. Googletest allows one capture of standard output at a time, so each must be ended
  // before the next begins.
  testing::internal::CaptureStdout();
  dialog->setFile(bad);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(Until([&] { return Shown("dropError"); }));
  // The reader's reason under the dialog's words, in the window as on standard output.
  EXPECT_EQ(Find("dropError")->property("text").toString(), "Not a valid import file.\nThe top level is not an object");
  // A stream that would not be read as written is named, with why.
  testing::internal::CaptureStdout();
  dialog->setFile(misread);
  testing::internal::GetCapturedStdout();
  // The error line is already on screen from the file before, so waiting for it to be shown would
  // end at once. The wait is for the new text.
  EXPECT_TRUE(Until([&] {
    return Find("dropError")->property("text").toString() ==
           "\"Camera B\" cannot be imported: Invalid URL: mode must be caller, listener or rendezvous";
  })) << Find("dropError")->property("text").toString().toStdString();
  // Beside a stream it reads, the file is taken and the one it leaves out named under it.
  const QString mixed = folder.filePath("mixed.lumenar");
  write(mixed, R"({"stream_list":[{"name":"one","url":"udp://:1"},{"name":"Camera B","url":"srt://127.0.0.1:9000?mode=caler"}]})");
  dialog->setFile(mixed);
  EXPECT_TRUE(Until([&] { return Shown("fileTag") && Shown("dropSkipped"); }));
  EXPECT_EQ(Find("dropSkipped")->property("text").toString(),
            "\"Camera B\" cannot be imported: Invalid URL: mode must be caller, listener or rendezvous");
  // One stream that cannot be read does not hold back the rest: the button is enabled although
  // "Camera B" is left out.
  EXPECT_TRUE(Until([&] { return Find("importButton")->isEnabled(); }));
  // Of several files dropped together the first is taken, here three.lumenar. The notice from the
  // earlier refusal must be gone with it.
  dialog->dropUrls({QUrl::fromLocalFile(three), QUrl::fromLocalFile(one)});
  EXPECT_TRUE(Until([&] { return Shown("fileTag"); }));
  EXPECT_EQ(Find("fileTag")->property("label").toString(), "three.lumenar");
  EXPECT_FALSE(Shown("dropError"));
  EXPECT_TRUE(Until([&] { return Find("importButton")->isEnabled(); }));
  Key(Qt::Key_Return);  // no binding for Enter
  EXPECT_FALSE(done.IsSettled());
  Click("importButton");
  ASSERT_TRUE(Settles(done));
  // Three entries are those of the last file taken; the files offered before it were checked but
  // added nothing.
  EXPECT_EQ(saved().savedList().size(), 3);
  // Lookup and not Find, because the toast is rightly absent at first and Find would fail the test
  // on the first pass.
  ASSERT_TRUE(Until([&] { return Lookup("importToastLink") != nullptr; }));
  EXPECT_EQ(Find("importToastLink")->property("text").toString(), "View");
  // It stands 88 above the window's bottom, 118 in full screen.
  QQuickItem* toast = Find("importToast");
  // The gap below the toast, from its top edge and height: in a parent 600 high, a toast 40 high
  // with y at 472 leaves 600 - 472 - 40 = 88.
  auto above = [&] { return toast->parentItem()->height() - toast->y() - toast->height(); };
  EXPECT_EQ(above(), 88);
  registry().get<PlayerControlState>().setFullScreen(true);
  EXPECT_TRUE(Until([&] { return above() == 118; })) << above();
  // Put back, so that the second import runs in the ordinary window.
  registry().get<PlayerControlState>().setFullScreen(false);

  auto second = std::make_shared<ImportDialog>(ImportOptions::MergeStreams);
  Future<void> again = second->ShowImportDialog(nullptr, true);
  ASSERT_TRUE(Until([&] { return second->isBuilt(); }));
  second->setFile(one);
  ASSERT_TRUE(Until([&] { return Find("importButton")->isEnabled(); }));
  Click("importButton");
  ASSERT_TRUE(Settles(again));
  QQuickItem* play = nullptr;
  // The first toast's link has the same name and may still be up, so the wait is for the text
  // "Play", which an import of a single stream offers in place of "View". The pointer is fetched
  // anew on each pass, because one from the old toast could be gone.
  ASSERT_TRUE(Until([&] {
    play = Lookup("importToastLink");
    return play != nullptr && play->property("text") == "Play";
  }));
  QMetaObject::invokeMethod(play, "clicked");
  ASSERT_TRUE(Until([&] { return !recent().recentList().isEmpty(); }));
  EXPECT_EQ(recent().recentList()[0].name, "one");
  EXPECT_EQ(saved().savedList().size(), 4);
}

// A file that no longer reads when IMPORT is pressed (changed since it was offered) keeps the
// dialog open with the refusal, rather than closing as if the streams had come in.
TEST_F(DialogViewsTest, AnImportThatFailsKeepsTheDialogAndSaysSo) {
  const QString path = folder.filePath("changing.lumenar");
  auto write = [&](const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
  };
  write(R"({"stream_list":[{"name":"one","url":"udp://:1"}]})");
  auto dialog = std::make_shared<ImportDialog>(ImportOptions::MergeStreams);
  Future<void> done = dialog->ShowImportDialog(nullptr, false);
  ASSERT_TRUE(Until([&] { return dialog->isBuilt(); }));
  dialog->setFile(path);
  ASSERT_TRUE(Until([&] { return Find("importButton")->isEnabled(); }));
  // The file is rewritten under the same path after the dialog has accepted it. The empty URL
  // makes its one item unreadable, so the import has to read the file again to notice.
  write(R"({"stream_list":[{"name":"one","url":""}]})");
  // The capture spans the click and the wait, because the report may be printed at some point
  // after the click is handled.
  testing::internal::CaptureStdout();
  Click("importButton");
  EXPECT_TRUE(Until([&] { return Shown("dropError"); }));
  const std::string report = testing::internal::GetCapturedStdout();
  // rfind with position 0 can match only at the very start, so this is a "starts with" check, and
  // whatever follows the message is left open.
  EXPECT_EQ(report.rfind("importFile error: Bad Stream item missing Name or URL", 0), 0u) << report;
  EXPECT_EQ(Find("dropError")->property("text").toString(),
            "Not a valid import file.\nBad Stream item missing Name or URL");
  // The refused file cannot be sent again from here: the button is disabled, while Cancel still
  // ends the dialog.
  EXPECT_FALSE(Find("importButton")->isEnabled());
  EXPECT_FALSE(done.IsSettled());
  EXPECT_TRUE(saved().savedList().isEmpty());
  Click("cancelButton");
  EXPECT_TRUE(Settles(done));
}

// A merge that would take the saved list past its 10,000 streams is refused in the dialog with
// its reason; the list stays as it was.
TEST_F(DialogViewsTest, AMergePastTheSavedListsBoundIsRefusedWithItsReason) {
  QList<ItemData> full;
  // Names s0 to s9999 and ports 1000 to 10999, all different, so the list stands exactly at its
  // bound.
  for (int i = 0; i < 10000; ++i) full.append(ItemData(QString("s%1").arg(i), QString("udp://:%1").arg(1000 + i)));
  saved().setItems(full);
  saved().saveList();
  Future<void> done;
  // OpenImport returns once the Import button is enabled, so the file itself has passed its check.
  // The refusal can then come only from the merge, which would make 10000 + 2 = 10002.
  auto dialog = OpenImport(folder.filePath("two.lumenar"),
                           R"({"stream_list":[{"name":"one","url":"udp://:1"},{"name":"two","url":"udp://:2"}]})", &done);
  ASSERT_TRUE(dialog);
  testing::internal::CaptureStdout();
  Click("importButton");
  EXPECT_TRUE(Until([&] { return Shown("dropError"); }));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(Find("dropError")->property("text").toString(),
            "The saved list holds at most 10000 streams: this merge would make 10002.");
  // "truncated" is true when a QML text does not fit and is cut, so the full sentence has to be
  // readable in the dialog and not just be held in the property.
  EXPECT_FALSE(Find("dropError")->property("truncated").toBool()) << "the reason is cut";
  EXPECT_FALSE(done.IsSettled());
  EXPECT_EQ(saved().savedList().size(), 10000);
  Click("cancelButton");
  EXPECT_TRUE(Settles(done));
}

// A merge of 10,000 items into a full saved list leaves the window answering: a 16 ms timer
// on the UI thread keeps firing while it runs. A second import asked for meanwhile is not
// made, and Cancel waits for the streams to be in; the list and its file then hold the merge.
TEST_F(DialogViewsTest, AMergeOfTenThousandItemsLeavesTheWindowAnswering) {
  QList<ItemData> full;
  for (int i = 0; i < 10000; ++i) full.append(ItemData(QString("s%1").arg(i), QString("udp://:%1").arg(1000 + i)));
  saved().setItems(full);
  saved().saveList();
  QList<ItemData> renamed = full;
  // The same items under new names. The merge has to match them to the saved entries and rename
  // those: added as new ones they would make 20000, past the bound. Changing this list leaves
  // "full" as it was, since QList detaches on the first write.
  for (ItemData& item : renamed) item.name = "renamed " + item.name;
  Future<void> done;
  auto dialog = OpenImport(folder.filePath("all.lumenar"), lumenar::buildExportText(renamed).toUtf8(), &done);
  ASSERT_TRUE(dialog);

  QElapsedTimer clock;
  qint64 last = 0;
  qint64 longest = 0;
  QTimer frame;
  frame.setInterval(16);
  // Keeps the longest time between two ticks. The timer is declared after the values its handler
  // refers to, so it is destroyed before them.
  QObject::connect(&frame, &QTimer::timeout, [&] {
    longest = std::max(longest, clock.elapsed() - last);
    last = clock.elapsed();
  });
  clock.start();
  frame.start();
  // The click starts the merge, and the two calls after it come while it runs: the second doImport
  // must not start another, and handleCancel must not close the dialog yet.
  Click("importButton");
  dialog->doImport();
  dialog->handleCancel();
  EXPECT_FALSE(done.IsSettled()) << "the dialog closed before the streams were in";
  // Waits up to 6000 x 5 ms, about 30 s, where Until gives up after 3 s. Waiting in the event loop
  // is also what lets the 16 ms timer fire.
  for (int i = 0; i < 6000 && !done.IsSettled(); ++i) QTest::qWait(5);
  frame.stop();
  const qint64 took = clock.elapsed();
  // Adds the stretch after the last tick, which the handler could not measure. With the last tick
  // at 480 ms and the end at 700 ms, a hold of 220 ms would otherwise go unseen.
  longest = std::max(longest, took - last);
  std::printf("merge of 10000 items: %lld ms, longest gap between 16 ms ticks %lld ms\n",
              static_cast<long long>(took), static_cast<long long>(longest));
  ASSERT_TRUE(done.IsSettled());
  EXPECT_LT(longest, 100) << "the UI thread was held through the merge";

  ASSERT_EQ(saved().savedList().size(), 10000);
  EXPECT_EQ(saved().savedList().front().name, "renamed s0");
  EXPECT_EQ(saved().savedList().back().name, "renamed s9999");
  const QString document = registry().get<lumenar::AppData>().read(lumenar::SavedList::kFileName);
  // The opening quote in the pattern ties it to the start of a name, so each entry counts once.
  // 10000 means that the file is complete and that no second merge was written into it.
  EXPECT_EQ(document.count("\"renamed s"), 10000) << "the file holds the merge once";
}

// A dialog let go while its merge runs (the program quitting): the worker ends first and its
// result is dropped, so the saved list and its file stay as they were.
TEST_F(DialogViewsTest, ADialogLetGoDuringItsMergeLeavesTheSavedList) {
  QList<ItemData> full;
  for (int i = 0; i < 10000; ++i) full.append(ItemData(QString("s%1").arg(i), QString("udp://:%1").arg(1000 + i)));
  saved().setItems(full);
  saved().saveList();
  // The stored text is kept whole, so the comparison at the end covers the complete file and not
  // only the number of entries.
  const QString before = registry().get<lumenar::AppData>().read(lumenar::SavedList::kFileName);
  QList<ItemData> renamed = full;
  for (ItemData& item : renamed) item.name = "renamed " + item.name;
  Future<void> done;
  auto dialog = OpenImport(folder.filePath("all.lumenar"), lumenar::buildExportText(renamed).toUtf8(), &done);
  ASSERT_TRUE(dialog);
  dialog->doImport();
  // Without this the test could pass for the wrong reason: if the merge were already over, or had
  // not begun, letting the dialog go would interrupt nothing.
  ASSERT_TRUE(dialog->importing());
  dialog.reset();
  // Runs the event loop for a while, so that a result still on its way to the UI thread would
  // arrive and show in the checks below.
  QTest::qWait(50);
  EXPECT_EQ(saved().savedList().size(), 10000);
  EXPECT_EQ(saved().savedList().back().name, "s9999");
  EXPECT_EQ(registry().get<lumenar::AppData>().read(lumenar::SavedList::kFileName), before);
}

TEST_F(DialogViewsTest, ExportAsksBeforeReplacingAFile) {
  const QString path = folder.filePath("list.lumenar");
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("old");
  }
  // The path asked for ends in .txt, but the export goes to list.lumenar, and that is the file
  // whose existence is checked and whose name the question shows.
  Future<bool> declined = exportStreamListItem(folder.filePath("list.txt"), ItemData("a", "udp://:1"));
  ASSERT_TRUE(Until([&] { return Shown("alertTitle"); }));
  EXPECT_EQ(Find("alertTitle")->property("text").toString(), "Replace file?");
  EXPECT_EQ(Find("alertMessage")->property("text").toString(), "\"list.lumenar\" already exists.\nDo you want to replace it?");
  Click("cancelButton");
  ASSERT_TRUE(Settles(declined));
  // Declining is an answer and not a failure: the future carries false and no error.
  EXPECT_FALSE(declined.HasError());
  EXPECT_FALSE(declined.Get());

  ASSERT_TRUE(Until([&] { return !Shown("alertTitle"); }));
  Future<bool> replaced = exportStreamListItem(folder.filePath("list.txt"), ItemData("a", "udp://:1"));
  ASSERT_TRUE(Until([&] { return Shown("actionButton"); }));
  Click("actionButton");
  ASSERT_TRUE(Settles(replaced));
  EXPECT_TRUE(replaced.Get());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The file now starts with the export's own text, so "old" was replaced and not added to.
  EXPECT_TRUE(file.readAll().startsWith("{\n  \"version\": \"1\""));
}

// "Edit" on the toast of an updated saved stream: the toast closes and asks for its entry to
// be edited; the stream dialog opens with that saved entry, what it returns replaces the entry,
// and the saved list is written.
TEST_F(DialogViewsTest, EditOnTheSavedStreamToastEditsTheSavedEntry) {
  saved().addToList("Camera 1", "udp://127.0.0.1:7100");
  saved().addToList("Rooftop", "udp://127.0.0.1:7200");
  // The place is found by name, so the test does not depend on which end of the list addToList
  // uses.
  const qsizetype rooftop = saved().savedList()[0].name == "Rooftop" ? 0 : 1;
  const QString uuid = saved().savedList()[rooftop].uuid;

  QQmlComponent component(view.engine(), QUrl("qrc:/Lumenar/App/EditToastWidget.qml"));
  ToastOverlay::instance()->Show(nullptr, &component, {{"uuid", uuid}}, nullptr);
  ASSERT_TRUE(Until([&] { return Shown("editLink"); }));
  // The spy counts emissions from the moment it is made, so it has to stand before the click. The
  // signal is declared in QML and has no C++ member to point to, hence the SIGNAL form.
  QSignalSpy edit(Find("editToast"), SIGNAL(edit()));
  Click("editLink");
  ASSERT_EQ(edit.size(), 1);
  // The signal has no argument, so whoever handles it learns which entry is meant from the toast's
  // uuid property.
  EXPECT_EQ(Find("editToast")->property("uuid").toString(), uuid);

  // Nothing here connects the toast to the editor; the test makes the call itself with the uuid
  // the toast holds.
  Future<bool> written = TopBarState::editSavedStream(registry(), uuid);
  ASSERT_TRUE(Until([&] { return Shown("stream_name_field"); }));
  EXPECT_EQ(Input("stream_name_field")->property("text").toString(), "Rooftop");
  Input("stream_name_field")->forceActiveFocus();
  Type(" east");
  ASSERT_TRUE(Until([&] { return Find("primaryButton")->isEnabled(); }));
  Click("primaryButton");
  ASSERT_TRUE(Settles(written));
  EXPECT_TRUE(written.Get());
  ASSERT_EQ(saved().savedList().size(), 2);
  // Found at the same index and with the same uuid in a list that still has two entries: the
  // edited stream took the old one's place.
  EXPECT_EQ(saved().savedList()[rooftop].name, "Rooftop east");
  EXPECT_EQ(saved().savedList()[rooftop].uuid, uuid);
  const QJsonDocument file = QJsonDocument::fromJson(ReadData(SavedList::kFileName));
  EXPECT_TRUE(QString::fromUtf8(file.toJson()).contains("Rooftop east")) << file.toJson().toStdString();

  // An entry that is gone opens nothing.
  Future<bool> gone = TopBarState::editSavedStream(registry(), "no-such-uuid");
  // Checked without a wait, because for an unknown uuid the future is already settled when it is
  // returned.
  ASSERT_TRUE(gone.IsSettled());
  EXPECT_FALSE(gone.Get());
}

// The start-up argument and the file-handler channel both offer the import dialog: the first
// argument ending in ".lumenar" after the first frame, "openFile" at once (closing the drawer);
// a file handed over while a dialog is showing goes to that dialog, a bad one included.
TEST_F(DialogViewsTest, TheFileHandlerAndTheStartUpArgumentOfferTheImport) {
  const QString one = folder.filePath("one.lumenar");
  const QString two = folder.filePath("two.lumenar");
  // The three files have the same content, so what tells them apart in the dialog is the file name
  // on its tag.
  for (const QString& path : {one, two, folder.filePath("upper.LUMENAR")}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"stream_list":[{"name":"one","url":"udp://:1"}]})");
  }
  int drawerClosed = 0;
  FileHandler::Hooks hooks;
  hooks.afterFirstFrame = afterFrame();
  hooks.nextFrame = afterFrame();
  hooks.closeDrawer = [&] { ++drawerClosed; };
  FileHandler handler(hub.UiEnd(), hooks);
  const glint::StandardMethodCodec& codec = glint::StandardMethodCodec::GetInstance();
  // What the channel answers a call with: "" for the empty reply, else "ok" or the error code.
  auto call = [&](const std::string& method, const glint::Value& argument) {
    // A marker that is not a possible reply, needed because the empty string already stands for
    // the empty reply. If no answer comes within the wait, the marker is returned and matches none
    // of the expected values.
    std::string answer = "<none>";
    hub.NativeEnd()->Send(FileHandler::kChannel, codec.EncodeMethodCall({method, argument}),
                          [&](const std::vector<uint8_t>& reply) {
                            glint::Envelope envelope;
                            if (reply.empty()) {
                              answer.clear();
                            } else if (codec.DecodeEnvelope(reply.data(), reply.size(), envelope)) {
                              answer = envelope.success ? "ok" : envelope.code;
                            }
                          });
    Until([&] { return answer != "<none>"; });
    return answer;
  };
  // Find is called only once the tag is known to be shown, so polling before a file has arrived
  // gives an empty string and not a test failure.
  auto tag = [&] { return Shown("fileTag") ? Find("fileTag")->property("label").toString() : QString(); };

  // "-i" has no such ending, and upper.LUMENAR is passed over because the ending is compared with
  // its case. The first match is one.lumenar, and two.lumenar after it is not looked at.
  handler.offerStartUpImport({"-i", folder.filePath("upper.LUMENAR"), one, two});
  ASSERT_TRUE(pendingImportDialog());
  // Expected to fail, so this wait runs its full length of about 3 s. The dialog is pending all
  // the while, but nothing may be on screen yet.
  EXPECT_FALSE(Until([&] { return Shown("dropArea"); }));  // not before the first frame
  Frame();
  ASSERT_TRUE(Until([&] { return Shown("dropArea"); }));
  Frame();  // the frame after: the file
  EXPECT_TRUE(Until([&] { return tag() == "one.lumenar"; })) << tag().toStdString();

  // The dialog is still open, so the file goes to it: its tag changes, no second dialog opens, and
  // the drawer is left alone.
  EXPECT_EQ(call("openFile", std::string(two.toStdString())), "ok");
  EXPECT_TRUE(Until([&] { return tag() == "two.lumenar"; })) << tag().toStdString();
  EXPECT_EQ(drawerClosed, 0);
  // A method the handler does not know gets the empty reply, which is how the channel says that it
  // is not implemented. A known method with an argument of the wrong type gets an error code
  // instead.
  EXPECT_EQ(call("openFolder", std::string(two.toStdString())), "");
  EXPECT_EQ(call("openFile", int64_t{7}), "bad-argument");
  // A list whose number the double's range cannot hold is refused with the reader's reason.
  const QString tiny = folder.filePath("tiny.lumenar");
  {
    QFile file(tiny);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // About 6e-332 is below the smallest positive double, roughly 4.9e-324. The offset reported
    // below, 71, is the position of the number's first digit, counted from 0 at the opening brace.
    file.write(
        R"({"stream_list":[{"name":"one","url":"udp://:1","selectedProgramNumber":6.01333333333333333333e-332}]})");
  }
  testing::internal::CaptureStdout();
  // "ok" says that the call was accepted, not that the file is good; the refusal appears in the
  // dialog.
  EXPECT_EQ(call("openFile", std::string(tiny.toStdString())), "ok");
  EXPECT_TRUE(Until([&] { return Shown("dropError"); }));
  const std::string report = testing::internal::GetCapturedStdout();
  EXPECT_EQ(
      report.rfind("validateImportFile error: Number too small to be stored in double. at offset 71\n", 0),
      0u)
      << report;
  EXPECT_EQ(Find("dropError")->property("text").toString(),
            "Not a valid import file.\nNumber too small to be stored in double. at offset 71");

  Click("cancelButton");
  // Both must hold before going on. While a dialog is still pending, the next "openFile" would
  // count as handed to it, and the drawer would not be closed.
  ASSERT_TRUE(Until([&] { return !Shown("dropArea") && !pendingImportDialog(); }));
  EXPECT_EQ(call("openFile", std::string(one.toStdString())), "ok");
  // With no dialog showing, "openFile" starts a new one and closes the drawer first, so this is
  // the first time the count goes up.
  EXPECT_EQ(drawerClosed, 1);
  ASSERT_TRUE(Until([&] { return Shown("dropArea"); }));
  Frame();
  EXPECT_TRUE(Until([&] { return tag() == "one.lumenar"; })) << tag().toStdString();
  Click("cancelButton");
  EXPECT_TRUE(Until([&] { return !pendingImportDialog(); }));
}
