// The shell's logic against a fake of the player plugin on a manual clock: the command line,
// the quit path, the page's switches and shortcuts, and what the main screen, the bottom bar
// and the top bar decide from the player's state.
#include <QDateTime>
#include <QDir>
#include <QFile>

#include "lumenar_app/presentation/bottom_bar.h"
#include "lumenar_app/presentation/main_page.h"
#include "lumenar_app/presentation/main_screen.h"
#include "lumenar_app/presentation/middle_area.h"
#include "lumenar_app/presentation/top_bar.h"
#include "lumenar_app/services/commandline_options.h"
#include "lumenar_app/services/services.h"
#include "lumenar_app/utils/util.h"
#include "lumenar_app_common/services/klv_state.h"
#include "lumenar_app_common/services/player_control_state.h"
#include "lumenar_app_common/services/right_panel_state.h"
#include "shell_fixture.h"

using namespace lumenar;
using services_testing::AudioStream;
using services_testing::Pat;
using services_testing::Pmt;
using services_testing::ProgramChanged;
using services_testing::VideoStream;
using shell_testing::FakeWindows;
using shell_testing::ShellTest;

// A volume out of range or no number is refused, the volume left as it was loaded, and named
// on standard output and, once the start-up dialogs are closed, over the video; the stream
// given plays.
TEST_F(ShellTest, VolumeOptionIsCheckedBeforeItIsApplied) {
  // A null line marks an accepted value; the other cases expect that text and the volume of 40 set
  // before the parse.
  const struct {
    const char* value;
    const char* line;
    double volume;
  } cases[] = {{"100", nullptr, 100}, {"0", nullptr, 0}, {"101", "ERROR: --volume must be between 0-100", 40},
               {"150", "ERROR: --volume must be between 0-100", 40}, {"-1", "ERROR: --volume must be between 0-100", 40},
               {"abc", "ERROR: --volume must be an integer", 40}};
  services_testing::RecordingNotice notice;
  setNoticePresenter(&notice);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // 40 is neither a default nor one of the values given, so finding it afterwards shows that the
    // refused option changed nothing.
    registry().get<VolumeState>().setVolume(40);
    lines.clear();
    notice.failures.clear();
    ASSERT_TRUE(options().parseCommandLine({QString("--volume=") + c.value, "-i", "udp://127.0.0.1:5000"}));
    // Applying prints the refusal at once and puts a notice aside; the start-up processing below
    // shows it. The next parse clears the notices, so one case cannot leak into another.
    Run(options().applyCommandLineOptions());
    EXPECT_EQ(lines, c.line ? QStringList{c.line} : QStringList{});
    EXPECT_EQ(registry().get<VolumeState>().volume(), c.volume);
    host.ClearCalls();
    options().handleStartupCommandlineProcessing();
    // The notice and the play share the 700 ms delay, so one step of the clock brings both.
    scheduler.advance(700);
    // mid(7) cuts "ERROR: " off the printed line. For "101" the notice reads "Command line:
    // --volume must be between 0-100 (101 given)."
    EXPECT_EQ(notice.failures,
              c.line ? QStringList{QString("Command line: ") + QString(c.line).mid(7) + " (" + c.value + " given)."} : QStringList{});
    EXPECT_EQ(host.CallsOf("open").size(), 1u);
    Run(engine().closeVideo());
  }
  // The recorder is a local of this test, so the presenter must not keep its address after the
  // test returns.
  setNoticePresenter(nullptr);
}

// Qt's own options, which every Qt program takes, are left to Qt: the line is not refused, and
// the stream given plays.
TEST_F(ShellTest, QtsOwnOptionsAreNotRefused) {
  // Options with a value must take that value with them, or "xcb" would be left over as a loose
  // argument. "-reverse" has none, so the "-i" right behind it must survive. The last line mixes
  // in an option of the program itself.
  const QStringList lines[] = {{"-platform", "xcb"}, {"--platform", "offscreen"}, {"-qwindowtitle", "Camera 2"},
                               {"-reverse"}, {"-style", "fusion", "-v", "50"}};
  for (const QStringList& qt : lines) {
    SCOPED_TRACE(qt.join(' ').toStdString());
    ASSERT_TRUE(options().parseCommandLine(qt + QStringList{"-i", "udp://127.0.0.1:5000"}));
    host.ClearCalls();
    options().handleStartupCommandlineProcessing();
    scheduler.advance(700);
    // An empty reason shows that neither the line nor the address was refused.
    EXPECT_EQ(engine().failureReason(), "");
    EXPECT_EQ(host.CallsOf("open").size(), 1u);
    Run(engine().closeVideo());
  }
  // Applied once, for the line parsed last: with "-style fusion" taken out, "-v 50" is still read.
  Run(options().applyCommandLineOptions());
  EXPECT_EQ(registry().get<VolumeState>().volume(), 50);
}

// A number is clamped to 0-260 and the preset is picked from the clamped value: 500 is stored as
// 260, -20 as 0. Text that is no number leaves both the stored latency and the preset alone.
TEST_F(ShellTest, LatencyIsStoredWithinItsRangeAndPicksThePreset) {
  const struct {
    const char* value;
    int64_t stored;
    LatencyStates::Value preset;
  } cases[] = {{"500", 260, LatencyStates::HighQualityLatency},
               {"-20", 0, LatencyStates::UltraLowLatency},
               {"120", 120, LatencyStates::LowLatency},
               {"x", 160, LatencyStates::BalancedLatency}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The stored number and the preset are two states, so both go back to 160 before the next
    // value; the "x" case then expects to find them untouched.
    prefs().prefs().latency = 160;
    registry().get<LatencyState>().setLatencyFromValue(160);
    // "-20" is an argument of its own here and is still taken as the value of "-l", not as an
    // option.
    ASSERT_TRUE(options().parseCommandLine({"-l", c.value}));
    Run(options().applyCommandLineOptions());
    EXPECT_EQ(prefs().prefs().latency, c.stored);
    EXPECT_EQ(registry().get<LatencyState>().latencyState(), c.preset);
  }
}

// A rejected line applies nothing, and says why on the start face (and standard error); the
// stream it gave is neither opened nor listed, but kept for the stream dialog.
TEST_F(ShellTest, ARejectedCommandLineAppliesNothing) {
  // An accepted line first shows that the switch does reach the preferences; otherwise the false
  // expected after the rejected lines would prove nothing.
  ASSERT_TRUE(options().parseCommandLine({"--disable-audio"}));
  Run(options().applyCommandLineOptions());
  EXPECT_TRUE(prefs().prefs().noAudioMode);
  prefs().prefs().noAudioMode = false;
  // kept is the stream the line gave, empty where it gave none. The last two cases put the unknown
  // option before and after "-i": the address is kept either way.
  const struct {
    QStringList line;
    const char* reason;
    const char* kept;
  } cases[] = {
      {{"--no-disable-audio", "--volume", "5"}, "Command line refused: Unknown option 'no-disable-audio'.", ""},
      {{"--volume"}, "Command line refused: Missing value after '--volume'.", ""},
      {{"--bogus", "-v", "5"}, "Command line refused: Unknown option 'bogus'.", ""},
      {{"--volme", "5", "-i", "udp://127.0.0.1:5003"}, "Command line refused: Unknown option 'volme'.",
       "udp://127.0.0.1:5003"},
      {{"-i", "udp://127.0.0.1:5004", "--decodr", "vaapi"}, "Command line refused: Unknown option 'decodr'.",
       "udp://127.0.0.1:5004"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.join(' ').toStdString());
    // The parser's error goes straight to stderr and not through writeLine, so it has to be
    // captured there.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(options().parseCommandLine(c.line));
    const std::string err = testing::internal::GetCapturedStderr();
    // mid(22) cuts "Command line refused: " off, because standard error carries the parser's text
    // behind another prefix.
    EXPECT_NE(err.find(QString(c.reason).mid(22).toStdString()), std::string::npos) << err;
    // Called all the same, as the start-up does: without a parsed line it returns before it
    // touches a service.
    Run(options().applyCommandLineOptions());
    EXPECT_FALSE(prefs().prefs().noAudioMode);
    // Three of the lines ask for a volume or end in a bare "--volume"; 100 means that no part of
    // them was applied.
    EXPECT_EQ(registry().get<VolumeState>().volume(), 100);
    host.ClearCalls();
    options().handleStartupCommandlineProcessing();
    // Well past the 700 ms play delay, so a play scheduled by mistake would show up as an "open".
    scheduler.advance(1000);
    EXPECT_EQ(engine().failureReason(), c.reason);
    EXPECT_EQ(engine().refusedAddress(), c.kept);
    EXPECT_TRUE(host.CallsOf("open").empty());
    EXPECT_TRUE(registry().get<RecentList>().recentList().isEmpty());
  }
}

TEST_F(ShellTest, HelpAndVersionPrintInOrderAndQuitOnce) {
  int quits = 0;
  // Replaced before the parse, because parseCommandLine copies quit into the delayed call; a later
  // replacement would not be used.
  options().quit = [&quits] { ++quits; };
  ASSERT_TRUE(options().parseCommandLine({"--help", "--version"}));
  // Guards the indexes up to 10 below. The usage is one entry with line breaks inside it, then
  // come a separator, seven shortcut lines, a separator, the version and a last separator.
  ASSERT_GE(lines.size(), 11);
  EXPECT_TRUE(lines[0].contains("--input-url")) << lines[0].toStdString();
  EXPECT_TRUE(lines[0].contains("Set Volume (0-100)"));
  EXPECT_EQ(lines[1], "\n");
  EXPECT_EQ(lines[2], "^+Q - Quit");
  // The shortcut lines start at index 2, so the fifth of them is entry 6 and the seventh is entry
  // 8.
  EXPECT_EQ(lines[6], QString::fromUtf8("\u241B - Exit full screen"));
  EXPECT_EQ(lines[8], QString::fromUtf8("^+\u2193 - Volume Down"));
  EXPECT_EQ(lines[9], "\n");
  EXPECT_EQ(lines[10], "Lumenar Viewer " + packageInfo().fullVersion());
  EXPECT_EQ(lines.last(), "\n");
  // One millisecond short of the 300 ms delay, then exactly on it.
  scheduler.advance(299);
  EXPECT_EQ(quits, 0);
  scheduler.advance(1);
  EXPECT_EQ(quits, 1);
  // Both options share one delayed call, so asking for help and version together must not quit a
  // second time.
  scheduler.advance(1000);
  EXPECT_EQ(quits, 1);
}

// The decoder, the device and the list entry are set at once, while only the play waits. The entry
// is therefore checked before the clock moves, and the "open" is checked to the millisecond.
TEST_F(ShellTest, InputUrlHeadsTheRecentListWithItsProgramAndPlays700msLater) {
  for (const char* form : {"-i", "--input-url", "--input", "--iurl"}) {
    SCOPED_TRACE(form);
    // The UDP address keeps its "programnumber" in the stored text, and the number is also copied
    // into the entry. "x" is no device number and turns into -1.
    ASSERT_TRUE(options().parseCommandLine({form, "udp://127.0.0.1:5000?programnumber=3", "-d", "vaapi", "--deviceid", "x"}));
    host.ClearCalls();
    const int64_t start = scheduler.nowMs();
    options().handleStartupCommandlineProcessing();
    EXPECT_EQ(engine().decoderName(), "vaapi");
    EXPECT_EQ(engine().deviceID(), -1);
    const ItemData head = registry().get<RecentList>().recentList().first();
    EXPECT_EQ(head.url, "udp://127.0.0.1:5000?programnumber=3");
    EXPECT_EQ(head.selectedProgramNumber, 3);
    scheduler.advance(699);
    EXPECT_TRUE(host.CallsOf("open").empty());
    scheduler.advance(1);
    ASSERT_EQ(host.CallsOf("open").size(), 1u);
    // The host's own time stamp is compared, so an "open" that came early and was merely seen late
    // would fail.
    EXPECT_EQ(host.CallsOf("open")[0].timeMs, start + 700);
    Run(engine().closeVideo());
  }
  // Without the key the entry carries -1, which stands for no chosen program.
  ASSERT_TRUE(options().parseCommandLine({"-i", "udp://127.0.0.1:5001"}));
  options().handleStartupCommandlineProcessing();
  EXPECT_EQ(registry().get<RecentList>().recentList().first().selectedProgramNumber, -1);
  // Lets this stream start too; the next loop begins by closing whatever is playing.
  scheduler.advance(700);
  // The SRT transport reads no "programnumber": the command line takes its key out.
  for (const auto& [given, played] :
       {std::pair{"srt://127.0.0.1:5000?programnumber=3&latency=200", "srt://127.0.0.1:5000?latency=200"},
        std::pair{"srt://127.0.0.1:5000?mode=client&programnumber=3", "srt://127.0.0.1:5000?mode=client"},
        std::pair{"srt://127.0.0.1:5000?programnumber=3", "srt://127.0.0.1:5000"}}) {
    SCOPED_TRACE(given);
    Run(engine().closeVideo());
    ASSERT_TRUE(options().parseCommandLine({"-i", given}));
    host.ClearCalls();
    options().handleStartupCommandlineProcessing();
    EXPECT_EQ(engine().failureReason(), "");
    const ItemData head = registry().get<RecentList>().recentList().first();
    // The key goes together with the separator it no longer needs: "?programnumber=3&latency=200"
    // becomes "?latency=200", and a query holding nothing else loses its "?" as well.
    EXPECT_EQ(head.url, played);
    // The number is read from the text as it was given, not from the shortened one, so it is still
    // 3.
    EXPECT_EQ(head.selectedProgramNumber, 3);
    scheduler.advance(700);
    EXPECT_EQ(host.CallsOf("open").size(), 1u);
    ASSERT_TRUE(engine().currentItem().has_value());
    EXPECT_EQ(engine().currentItem()->url, played);
  }
  Run(engine().closeVideo());
}

// An address the stream dialog refuses is refused from the command line too, by the same
// rules and in their words, on the start face: nothing is opened or listed. A path without a
// scheme is a file's.
TEST_F(ShellTest, InputUrlTheDialogRefusesIsNamedAndNotOpened) {
  // An empty reason marks an address that must play; any other is the whole message expected, with
  // "*****" where a value is blanked.
  const struct {
    const char* url;
    const char* reason;
  } cases[] = {{"udp://999.1.1.1:5000", "Invalid URL: udp://999.1.1.1:5000 (host must be an IP address or a host name)"},
               {"srt://:abc", "Invalid URL: srt://:abc"},
               // A scheme no input reads, a port the engine refuses, a setting the dialog's
               // model cannot read: the dialog's rules refuse them here too.
               {"foo://x", "Invalid URL: foo://x (unknown scheme foo)"},
               {"udp://127.0.0.1:99999", "Invalid URL: udp://127.0.0.1:99999 (port 1-65535)"},
               {"srt://127.0.0.1:9102?latency=abc", "Invalid URL: srt://127.0.0.1:9102?latency=***** (latency must be a number of milliseconds)"},
               // A key the transport does not read, its value blanked: a secret may stand there.
               {"srt://:9102?mode=listener&pasphrase=SecretPass123",
                "Invalid URL: srt://:9102?mode=listener&pasphrase=***** (unknown setting pasphrase)"},
               {"srt://127.0.0.1:9102?mode=caler", "Invalid URL: srt://127.0.0.1:9102?mode=caler (mode must be caller, listener or rendezvous)"},
               // A passphrase one slip off is refused, and nothing of it shown: after the "?",
               // only a key the transport reads with a value it reads stands.
               {"srt://:9102?mode=listener&passphrase:SecretPass123",
                "Invalid URL: srt://:9102?mode=listener&***** (unknown setting *****)"},
               {"srt://:9102?mode=listener&passphrase%3DSecretPass123",
                "Invalid URL: srt://:9102?mode=listener&***** (unknown setting *****)"},
               {"srt://:9102?latency=200?passphrase=SecretPass123&mode=listener",
                "Invalid URL: srt://:9102?latency=*****&mode=listener (latency must be a number of milliseconds)"},
               {"srt://:9102?mode=listener?passphrase=SecretPass123",
                "Invalid URL: srt://:9102?mode=***** (mode must be caller, listener or rendezvous)"},
               {"srt://:9102?mode=listener;passphrase=SecretPass123",
                "Invalid URL: srt://:9102?mode=***** (mode must be caller, listener or rendezvous)"},
               {"srt://:9102?mode=listener&SecretPass123", "Invalid URL: srt://:9102?mode=listener&***** (unknown setting *****)"},
               {"srt://:9102?mode=listener&passphrase=", "Invalid URL: srt://:9102?mode=listener&passphrase= (passphrase is empty)"},
               {"srt://:9102?mode=lisener", "Invalid URL: srt://:9102?mode=lisener (mode must be caller, listener or rendezvous)"},
               {"rist://@127.0.0.1:9104?passphrase:SecretPass123",
                "Invalid URL: rist://@127.0.0.1:9104?***** (unknown setting *****)"},
               {"qvtp://127.0.0.1:9106?key:SecretPass123", "Invalid URL: qvtp://127.0.0.1:9106?***** (unknown setting *****)"},
               // The latencies the dialog's forms take.
               {"srt://127.0.0.1:9102?latency=5", "Invalid URL: srt://127.0.0.1:9102?latency=5 (latency 20-8000)"},
               // Another tool's keys set nothing here: the stream opens.
               {"srt://127.0.0.1:9102?mode=caller&transtype=live&pkt_size=1316", ""},
               // The engine's own mode words.
               {"srt://127.0.0.1:9102?mode=client", ""},
               {"srt://127.0.0.1:9102?mode=Server", ""},
               {"udp://127.0.0.1:5002", ""},
               {"/media/clip.ts", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    ASSERT_TRUE(options().parseCommandLine({"-i", c.url}));
    host.ClearCalls();
    lines.clear();
    options().handleStartupCommandlineProcessing();
    scheduler.advance(700);
    EXPECT_EQ(engine().failureReason(), c.reason);
    // The flag turns the reason into the other expectations: refused means no "open", a printed
    // line and a kept address; accepted means the opposite of the three.
    const bool refused = *c.reason != 0;
    EXPECT_EQ(host.CallsOf("open").size(), refused ? 0u : 1u);
    // contains looks for a whole entry of the list, so the printed line must match the reason to
    // the last character.
    EXPECT_EQ(lines.contains(QStringLiteral("input-url e: ") + c.reason), refused) << lines.join('|').toStdString();
    // What was refused is kept for the stream dialog to mend.
    EXPECT_EQ(engine().refusedAddress(), refused ? c.url : "");
    // What sets nothing here is named while the stream plays.
    EXPECT_EQ(engine().unusedSettings(),
              QString(c.url).contains("transtype") ? "Not used here: transtype, pkt_size" : "");
    Run(engine().closeVideo());
    // Closing must clear the note too, or the next stream would seem to have settings that are not
    // used.
    EXPECT_EQ(engine().unusedSettings(), "");
  }
  // The reason and the line keep a secret out.
  ASSERT_TRUE(options().parseCommandLine({"-i", "srt://:abc?passphrase=SecretPass1"}));
  // This case is processed on its own because only the beginning of the message is fixed; what
  // follows "passphrase=" may be anything but the secret.
  lines.clear();
  options().handleStartupCommandlineProcessing();
  EXPECT_TRUE(engine().failureReason().startsWith("Invalid URL: srt://:abc?passphrase=")) << engine().failureReason().toStdString();
  EXPECT_FALSE(engine().failureReason().contains("SecretPass1"));
  EXPECT_FALSE(lines.join('|').contains("SecretPass1"));
  // The list has grown over the whole test, so it must hold only addresses from the accepted
  // cases, and no text of a passphrase.
  for (const ItemData& item : registry().get<RecentList>().recentList()) {
    EXPECT_TRUE(item.url == "udp://127.0.0.1:5002" || item.url == "/media/clip.ts" || item.url.contains("mode=client") ||
                item.url.contains("mode=Server") || item.url.contains("transtype=live"))
        << item.url.toStdString();
    EXPECT_FALSE(item.url.contains("SecretPass"));
  }
}

TEST_F(ShellTest, QuitStoresTheVolumeClosesThePlayerAndExitsWithZero) {
  // Kept on a 0-100 scale in the service but stored as a fraction, hence 0.75 in the file below.
  registry().get<VolumeState>().setVolume(75);
  shutDownApplication(registry(), scheduler);
  // Without a stream there is nothing to stop, so the quit is through without the clock moving on.
  scheduler.advance(0);
  EXPECT_EQ(exits, (std::vector<int>{0}));
  EXPECT_NEAR(StoredPrefs().value("volume").toDouble(), 0.75, 1e-9);
  EXPECT_EQ(host.Methods(), (std::vector<std::string>{"shutdownApp"}));

  exits.clear();
  host.ClearCalls();
  Play("udp://127.0.0.1:5002");
  // Drops the calls made by starting the stream, so that the list below holds the quit's calls
  // alone.
  host.ClearCalls();
  const int64_t start = scheduler.nowMs();
  shutDownApplication(registry(), scheduler);
  // With a stream the quit first winds the player down, which takes 555 ms on this clock: nothing
  // may exit at 554.
  scheduler.advance(554);
  EXPECT_TRUE(exits.empty());
  scheduler.advance(1);
  EXPECT_EQ(exits, (std::vector<int>{0}));
  // The order matters: the stream is stopped and its events are cancelled before the player is
  // closed, and the application's own shutdown comes last.
  EXPECT_EQ(host.Methods(), (std::vector<std::string>{"stop", "<cancel>", "close", "shutdownApp"}));
  EXPECT_EQ(host.CallsOf("shutdownApp")[0].timeMs, start + 555);
}

TEST_F(ShellTest, ProgramAndAudioSwitchesCycleAndAreDebounced) {
  LumenarPageState page(registry(), scheduler);
  QStringList toasts;
  QObject::connect(&page, &LumenarPageState::showToast, [&toasts](const QString& m) { toasts << m; });
  scheduler.advance(1);
  page.moveToNextProgramNumber();  // no stream: announces only
  EXPECT_EQ(toasts, QStringList{"Program 0"});

  Play("udp://127.0.0.1:5003");
  // The streams selected are listed by the program's place: program 1 has video 256 and audio 257,
  // and -1 stands for no audio. The final 3 is the program now selected.
  Event(ProgramChanged(Pat({1, 2, 3}),
                       {Pmt(1, {VideoStream(256), AudioStream(257, "eng"), AudioStream(258, "deu"), AudioStream(259, "")}),
                        Pmt(2, {VideoStream(512)}), Pmt(3, {VideoStream(768)})},
                       {256, 512, 768}, {257, -1, -1}, 3));
  toasts.clear();
  host.ClearCalls();
  // Moves past the 250 ms in which the earlier press would still block this one.
  scheduler.advance(300);
  page.moveToNextProgramNumber();  // the last program: the first is next
  scheduler.advance(100);
  page.moveToNextProgramNumber();  // within 250 ms: dropped
  // One request and one toast for two presses: a dropped press must not announce a program either.
  ASSERT_EQ(host.CallsOf("setProgramNumber").size(), 1u);
  EXPECT_EQ(toasts, QStringList{"Program 1"});

  // Audio waits on its own time, not the program's; the engine's answer is a new selection.
  toasts.clear();
  // Each pair is the audio stream now selected and the one expected next; 259 wraps round to 257.
  // The event at the top of the loop plays the engine's answer to the step before.
  for (const auto& [selected, next] : std::vector<std::pair<int32_t, int64_t>>{{257, 258}, {258, 259}, {259, 257}}) {
    Event(ProgramChanged(Pat({1, 2, 3}),
                         {Pmt(1, {VideoStream(256), AudioStream(257, "eng"), AudioStream(258, "deu"), AudioStream(259, "")}),
                          Pmt(2, {VideoStream(512)}), Pmt(3, {VideoStream(768)})},
                         {256, 512, 768}, {selected, -1, -1}, 1));
    host.ClearCalls();
    page.moveToNextAudioStream();
    // In the first round no time has passed since the program switch, yet the first of these two
    // calls goes through, so the two switches do not share a wait.
    page.moveToNextAudioStream();  // dropped
    scheduler.advance(0);
    ASSERT_EQ(host.CallsOf("setAudioStreamID").size(), 1u);
    // The request names the player, the program and the stream, in that order.
    EXPECT_EQ(host.CallsOf("setAudioStreamID")[0].request,
              glint::Value(glint::ValueList{engine().playerID(), int64_t{1}, next}));
    // Just over the 250 ms, so the next round's first call is not dropped.
    scheduler.advance(251);
  }
  EXPECT_EQ(toasts, (QStringList{"Audio Stream 258", "Audio Stream 259", "Audio Stream 257"}));
}

TEST_F(ShellTest, VolumeStepsStayWithinTheirRange) {
  LumenarPageState page(registry(), scheduler);
  // Starting one short of each end makes the second press push against the limit, which must hold
  // rather than pass 100 or drop below 0.
  registry().get<VolumeState>().setVolume(99);
  page.volumeUp();
  page.volumeUp();
  EXPECT_EQ(registry().get<VolumeState>().volume(), 100);
  registry().get<VolumeState>().setVolume(1);
  page.volumeDown();
  page.volumeDown();
  EXPECT_EQ(registry().get<VolumeState>().volume(), 0);
}

TEST_F(ShellTest, EscapeLeavesFullScreenWithoutAPlayerToo) {
  LumenarPageState page(registry(), scheduler);
  PlayerControlState& controls = registry().get<PlayerControlState>();
  controls.setFullScreen(true);
  // Makes sure that no player exists at this point; the exit must not depend on one.
  ASSERT_EQ(engine().playerID(), -1);
  page.exitFullScreen();
  EXPECT_FALSE(controls.fullScreen());
  // Leaving full screen also brings the controls back, so the user is not left with a bare window.
  EXPECT_TRUE(controls.controlsVisible());
}

// The face follows from which streams are selected, and the cover from whether a picture can be
// expected but is not there: video without a first frame or without a link is covered, audio alone
// is not.
TEST_F(ShellTest, FacesAndWaitingCoverFollowThePlayer) {
  MainScreenState screen(registry());
  EXPECT_EQ(screen.face(), MainScreenState::StartFace);
  EXPECT_FALSE(screen.waiting());
  Play("udp://:7000");
  EXPECT_EQ(screen.face(), MainScreenState::ConnectingFace);
  // The address has no host, so the player waits for a sender instead of calling one.
  EXPECT_TRUE(screen.listening());

  const struct {
    std::vector<std::string> streams;
    std::vector<int32_t> video, audio;
    bool firstFrame;
    bool connected;
    MainScreenState::Face face;
    bool waiting;
  } cases[] = {
      // video with a first frame and a live link: the picture alone
      {{VideoStream(256), AudioStream(257, "eng")}, {256}, {257}, true, true, MainScreenState::VideoFace, false},
      // no picture yet: the cover
      {{VideoStream(256)}, {256}, {-1}, false, true, MainScreenState::VideoFace, true},
      // the link dropped after the first picture: the cover again
      {{VideoStream(256)}, {256}, {-1}, true, false, MainScreenState::VideoFace, true},
      // audio only needs no picture
      {{AudioStream(257, "eng")}, {-1}, {257}, false, true, MainScreenState::AudioOnlyFace, false},
  };
  // Raised before use, so the first case sends program 2 while its trace says 1: the trace gives
  // the case's place in the table.
  int program = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(program);
    ++program;
    SetConnected(c.connected);
    Event(ProgramChanged(Pat({program}), {Pmt(program, c.streams)}, c.video, c.audio, program));
    // Sent after the program change, since a first frame only means something for a stream that is
    // already selected.
    if (c.firstFrame) Event({{"event", "firstFrame"}});
    EXPECT_EQ(screen.face(), c.face);
    EXPECT_EQ(screen.waiting(), c.waiting);
    // A new player for the next case, so that a first frame seen in this one does not count there.
    Run(engine().closeVideoPlayer());
    Play("udp://:7000");
  }
}

// The connecting face offers the address a listener binds: every local one for a listener on
// every interface, else that one alone.
TEST_F(ShellTest, TheConnectingFaceOffersOnlyWhatTheListenerBinds) {
  interfaces.v4.append({"lo", {QHostAddress("127.0.0.1")}, true});
  // The service works from a list it has read before, so it must read again to see the added
  // interface.
  Run(registry().get<NetworkInterfaceState>().updateLocalIPList());
  MainScreenState screen(registry());
  const struct {
    const char* url;
    QStringList addresses;
  } cases[] = {{"udp://:7000", {"192.168.1.10", "10.1.0.7"}},
               {"udp://0.0.0.0:7000", {"192.168.1.10", "10.1.0.7"}},
               {"udp://127.0.0.1:7000", {"127.0.0.1"}},
               {"udp://:7000?interface=lo", {"127.0.0.1"}},
               {"srt://127.0.0.1:7000?mode=listener", {"127.0.0.1"}},
               {"srt://:7000?mode=listener&localaddress=10.1.0.7", {"10.1.0.7"}},
               {"srt://:7000?mode=listener&interface=lo", {"127.0.0.1"}},
               // A rendezvous host is the peer's.
               {"srt://10.9.9.9:7000?mode=rendezvous", {"192.168.1.10", "10.1.0.7"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Play(c.url);
    scheduler.advance(1);
    // The choices are for a waiting player only; the rendezvous case has a host and must still
    // count as listening.
    ASSERT_TRUE(screen.listening());
    QStringList offered;
    // selectedAddress follows the index, so stepping through the indexes reads the choices back in
    // the order the user sees.
    for (int i = 0; i < screen.addressChoices().size(); ++i) {
      screen.setSelectedAddressIndex(i);
      offered << screen.selectedAddress();
    }
    EXPECT_EQ(offered, c.addresses) << offered.join(' ').toStdString();
    Run(engine().closeVideo());
  }
}

TEST_F(ShellTest, AStoppedEngineNeverShowsTheCover) {
  MainScreenState screen(registry());
  Play("udp://127.0.0.1:5004");
  Event(ProgramChanged(Pat({1}), {Pmt(1, {VideoStream(256)})}, {256}, {-1}, 1));
  // A selected video without a first frame is covered. This has to hold first, or the false after
  // the stop would prove nothing.
  EXPECT_TRUE(screen.waiting());
  engine().playPauseVideo();  // playing: stop
  scheduler.advance(10);
  ASSERT_EQ(engine().engineState(), VideoPlayerEngine::ENGINE_STATE_STOPPED);
  EXPECT_FALSE(screen.waiting());
}

TEST_F(ShellTest, BottomBarConditions) {
  BottomBarState bar(registry());
  EXPECT_FALSE(bar.active());
  EXPECT_EQ(bar.elapsedText(), "00:00:00");
  // The bar turns wide at 826. An open side panel takes its width away, so with 390 the limit
  // moves to 826 + 390 = 1216.
  EXPECT_FALSE(bar.isWide(825));
  EXPECT_TRUE(bar.isWide(826));
  RightPanelState& tray = registry().get<RightPanelState>();
  tray.panelWidth = 390;
  tray.opened();
  EXPECT_FALSE(bar.isWide(1215));
  EXPECT_TRUE(bar.isWide(1216));

  Play("udp://127.0.0.1:5005");
  Event(ProgramChanged(Pat({1}), {Pmt(1, {VideoStream(256), AudioStream(257, "eng")})}, {256}, {257}, 1));
  EXPECT_TRUE(bar.active());
  EXPECT_FALSE(bar.audioSelectable());  // one audio stream
  // A second audio stream makes the choice worth offering; with one there is nothing to switch to.
  Event(ProgramChanged(Pat({2}), {Pmt(2, {VideoStream(256), AudioStream(257, "eng"), AudioStream(258, "deu")})}, {256},
                       {257}, 2));
  EXPECT_TRUE(bar.audioSelectable());
  // Switching audio off wins over the number of streams. The two tracks stay listed all the same,
  // as the last check shows.
  prefs().prefs().noAudioMode = true;
  EXPECT_FALSE(bar.audioSelectable());
  EXPECT_EQ(bar.volumeTooltip(), "Audio Playback Disabled");
  EXPECT_EQ(bar.audioTrackEntries().size(), 2);
}

TEST_F(ShellTest, ElapsedTimeAndClockTexts) {
  // 3723 seconds are 1 h 2 min 3 s; the 999 ms left over are cut off, not rounded up to a fourth
  // second.
  EXPECT_EQ(BottomBarState::formatElapsed((3600 + 120 + 3) * 1000 + 999), "01:02:03");
  // Hours run on past 24 and may take three digits instead of starting a new day.
  EXPECT_EQ(BottomBarState::formatElapsed(123LL * 3600 * 1000), "123:00:00");
  EXPECT_EQ(BottomBarState::formatElapsed(59 * 1000), "00:00:59");
  // The 47 ms are padded to three digits, "047"; without that they would read as 470.
  EXPECT_EQ(MainScreenState::clockText(QDateTime(QDate(2025, 3, 7), QTime(9, 5, 2, 47))), "2025-03-07 09:05:02.047");
  EXPECT_EQ(MainScreenState::clockText(QDateTime(QDate(2025, 1, 1), QTime(0, 0))), "2025-01-01 00:00:00.000");
}

TEST_F(ShellTest, OverlayMenuListsPidsAndOpensAboveThem) {
  BottomBarState bar(registry());
  // The two offsets checked fit 30 plus 40 for each entry: three entries give 150, and the five
  // entries further down give 230.
  EXPECT_EQ(bar.overlayMenuOffset(), 150);
  ASSERT_EQ(bar.overlayMenuEntries().size(), 3);
  // Before any data arrives the first entry is only a disabled placeholder; the PIDs take its
  // place later, which is why three of them make five entries and not six.
  EXPECT_FALSE(bar.overlayMenuEntries()[0].toMap().value("enabled").toBool());
  VideoPlayerKLVDataState& klv = registry().get<VideoPlayerKLVDataState>();
  for (const char* pid : {"481", "1000", "700"}) klv.processNewKLVData(pid, 2, R"({"a":{"items":[]}})");
  EXPECT_EQ(bar.overlayMenuOffset(), 230);
  const QVariantList entries = bar.overlayMenuEntries();
  ASSERT_EQ(entries.size(), 5);
  // 1000 came in second but is listed first, so the menu does not keep the order of arrival.
  EXPECT_EQ(entries[0].toMap().value("text"), "ST 0601, ASYNC - 1000");
  EXPECT_EQ(entries[3].toMap().value("value"), "Statistics");
  // The data overlay and the statistics exclude each other: choosing one hides the other, checked
  // here in both directions.
  bar.chooseOverlay("700");
  EXPECT_TRUE(klv.showKLVOverlay());
  EXPECT_EQ(klv.selectedPID(), "700");
  bar.chooseOverlay("Statistics");
  EXPECT_FALSE(klv.showKLVOverlay());
  EXPECT_TRUE(registry().get<StatsOverlayState>().showing());
  bar.chooseOverlay("481");
  EXPECT_FALSE(registry().get<StatsOverlayState>().showing());
}

TEST_F(ShellTest, SaveUpdatesTheMatchingSavedEntryAndBothLists) {
  SavedList& saved = registry().get<SavedList>();
  const ItemData entry = saved.addToList("Studio", "udp://127.0.0.1:5006");
  ItemData playing = entry;
  Play(playing);
  // The stream reports program 2 with audio 513, a selection the saved entry does not have yet, so
  // the save has something to change.
  Event(ProgramChanged(Pat({1, 2}), {Pmt(1, {VideoStream(256)}), Pmt(2, {VideoStream(512), AudioStream(513, "eng")})},
                       {256, 512}, {-1, 513}, 2));
  TopBarState bar(registry());
  // Saving updates an entry only when the playing stream is matched to one, so the match is
  // checked first.
  ASSERT_TRUE(bar.onSavedList());
  int edits = 0;
  QObject::connect(&bar, &TopBarState::showEditToast, [&edits] { ++edits; });
  bar.chooseMenuValue(TopBarState::kSave);
  EXPECT_EQ(edits, 1);
  // Still one entry: it was changed in place, not added a second time.
  ASSERT_EQ(saved.savedList().size(), 1);
  EXPECT_EQ(saved.savedList()[0].selectedProgramNumber, 2);
  EXPECT_EQ(saved.savedList()[0].selectedAudioStreamID, 513);
  // The playing item takes the selection too, so it stays in line with the saved entry.
  EXPECT_EQ(engine().currentItem()->selectedProgramNumber, 2);
  // Both lists were written, the saved one with the selection.
  EXPECT_FALSE(ReadFile(RecentList::kFileName).isEmpty());
  // 513 occurs in neither the name nor the address, so it can only come from the new selection.
  EXPECT_TRUE(ReadFile(SavedList::kFileName).contains("513"));
}

TEST_F(ShellTest, AWindowBackFromTheTaskBarIsMaximisedAgain) {
  FakeWindows windows;
  MiddleAreaWindowEvents events(&windows, scheduler);
  // Maximised, minimised and reported maximised again is a return from the task bar. The window is
  // then unmaximised and maximised, 200 ms after the last report.
  events.OnWindowMaximize();
  events.OnWindowMinimize();
  events.OnWindowMaximize();
  scheduler.advance(199);
  EXPECT_TRUE(windows.calls.empty());
  scheduler.advance(1);
  EXPECT_EQ(windows.calls, (QStringList{"unmaximize", "maximize"}));
  windows.calls.clear();
  // A restore between the two reports makes it an ordinary change by the user, and the window is
  // left alone.
  events.OnWindowMinimize();
  events.OnWindowRestore();
  events.OnWindowMaximize();
  scheduler.advance(500);
  EXPECT_TRUE(windows.calls.empty());

  DoubleClickWindow clicks;
  // The times are passed in as arguments, so the test needs no waiting.
  const qint64 t = QDateTime::currentMSecsSinceEpoch();
  EXPECT_FALSE(clicks.press(t));
  EXPECT_TRUE(clicks.press(t + 200));
  EXPECT_TRUE(clicks.press(t + 400));  // the second press does not move the window
  // The answers fit a span counted from the first press: 200 and 400 ms fall inside it, while 600
  // does not, although it is only 200 ms after the press before.
  EXPECT_FALSE(clicks.press(t + 600));
}

TEST_F(ShellTest, SetUpReadsThePreferencesBeforeTheCommandLine) {
  QDir().mkpath(folder.filePath("setup"));
  QFile stored(folder.filePath("setup/AppPreferenceData.json"));
  ASSERT_TRUE(stored.open(QIODevice::WriteOnly));
  // The volume is stored as a fraction, so 0.5 loads as 50.
  stored.write(R"({"volume":0.5,"latency":60,"eulaDisplayed":true})");
  stored.close();
  // No options leave the stored values, good ones replace them, and a refused volume of 300 falls
  // back to the stored 50. Were the command line applied before the file was read, the second case
  // would end with 50 and 60.
  const struct {
    QStringList arguments;
    double volume;
    int64_t latency;
  } cases[] = {{{}, 50, 60}, {{"--volume", "30", "-l", "200"}, 30, 200}, {{"--volume", "300"}, 50, 60}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    // A registry of its own for each case, so that no service carries a value over from the case
    // before.
    ServiceRegistry own;
    auto done = SetupServices(c.arguments, own, scheduler, folder.filePath("setup"), hub.UiEnd());
    own.get<CommandLineOptions>().writeLine = [](const QString&) {};
    Run(done);
    scheduler.advance(0);
    EXPECT_EQ(own.get<VolumeState>().volume(), c.volume);
    EXPECT_EQ(own.get<AppPrefs>().prefs().latency, c.latency);
    EXPECT_TRUE(own.get<AppPrefs>().prefs().eulaDisplayed);
    // Asking twice must give the same object: the factory runs for the first request only.
    EXPECT_EQ(&own.get<VideoPlayerEngine>(), &own.get<VideoPlayerEngine>());
    own.reset();
  }
}
