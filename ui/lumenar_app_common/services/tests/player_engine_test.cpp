// The player front against a recording fake of the plugin: opening and the fixed close
// sequence, events, program information and readiness, selections, statistics and the
// connection check, sleep and wake.
#include <QLocale>
#include <QtMessageHandler>

#include "lumenar_app_common/services/notice_presenter.h"
#include "ondrel_glint/src/messages.g.h"
#include "services_fixture.h"
#include "testing/qt_log_capture.h"

using namespace lumenar;
using services_testing::AudioStream;
using services_testing::Pat;
using services_testing::Pmt;
using services_testing::ProgramChanged;
using services_testing::RecordingNotice;
using services_testing::ServicesTest;
using services_testing::VideoStream;
using Engine = VideoPlayerEngine;

namespace {

using ui_testing::QtLogCapture;

glint::Value Args(std::initializer_list<glint::Value> values) { return glint::ValueList(values); }

}  // namespace

class PlayerEngineTest : public ServicesTest {
 protected:
  PlayerEngineTest() {
    QLocale::setDefault(QLocale("en_US"));
    registry.get<AppData>();
  }
  ~PlayerEngineTest() override { QLocale::setDefault(QLocale::system()); }

  int64_t Open(const QString& url = "udp://:5000") {
    EXPECT_TRUE(Run(engine().openVideoPlayer(url)).Get());
    scheduler.advance(0);
    return engine().playerID();
  }

  int64_t Play(ItemData item) {
    EXPECT_TRUE(Run(engine().playVideo(std::move(item))).Get());
    scheduler.advance(0);
    return engine().playerID();
  }

  // One program with video 256 and audio 257 (German) and 258 (English).
  void MakeReady(int program = 1) {
    Event(ProgramChanged(Pat({program}), {Pmt(program, {VideoStream(256), AudioStream(257, "deu"), AudioStream(258, "eng")})},
                         {256}, {257}, program));
  }

  size_t Count(const std::string& method) const { return host.CallsOf(method).size(); }
  // The calls of `method` for one pipeline node.
  size_t Count(const std::string& method, int64_t node) const {
    size_t count = 0;
    for (const auto& call : host.CallsOf(method)) {
      count += std::get<glint::ValueList>(call.request).at(1) == glint::Value(node) ? 1 : 0;
    }
    return count;
  }
};

TEST_F(PlayerEngineTest, OpenConfiguresThePlayerAndListens) {
  registry.get<AppPrefs>().prefs().latency = 60;
  registry.get<AppPrefs>().prefs().noAudioMode = true;
  const int64_t id = Open("srt://h:1");
  EXPECT_EQ(id, 1);
  EXPECT_EQ(host.Methods(), (std::vector<std::string>{"open", "setVolume", "setLatency", "setNoAudio", "<listen>"}));
  EXPECT_EQ(host.CallsOf("open")[0].request, Args({"srt://h:1", "", int64_t{-1}}));
  EXPECT_EQ(host.CallsOf("setVolume")[0].request, Args({id, int64_t{253}}));  // full volume through the curve
  EXPECT_EQ(host.CallsOf("setLatency")[0].request, Args({id, int64_t{60}}));
  EXPECT_EQ(host.CallsOf("setNoAudio")[0].request, Args({id, true}));
  EXPECT_TRUE(host.IsListening(id));
  EXPECT_FALSE(engine().playerReady());
}

TEST_F(PlayerEngineTest, CloseRunsItsFixedSequence) {
  EXPECT_FALSE(Run(engine().closeVideoPlayer()).Get());
  EXPECT_TRUE(host.calls().empty());  // nothing sent without a player

  const int64_t id = Open();
  host.ClearCalls();
  const int64_t start = scheduler.nowMs();
  auto closing = engine().closeVideoPlayer();
  scheduler.advance(4);
  EXPECT_EQ(engine().playerID(), id);
  scheduler.advance(1);
  EXPECT_EQ(engine().playerID(), -1);
  scheduler.advance(249);
  EXPECT_TRUE(host.calls().empty());
  scheduler.advance(1);
  ASSERT_TRUE(closing.IsSettled());
  EXPECT_TRUE(closing.Get());
  EXPECT_EQ(host.Methods(), (std::vector<std::string>{"stop", "<cancel>", "close"}));
  EXPECT_EQ(host.calls()[0].timeMs, start + 255);
  EXPECT_FALSE(host.IsOpen(id));
  EXPECT_EQ(engine().aspectRatio(), 1.7777);
  EXPECT_EQ(engine().engineState(), Engine::ENGINE_STATE_UNSET);
}

TEST_F(PlayerEngineTest, FailedStopOrCloseStillClosesAndResets) {
  for (const char* failing : {"stop", "close"}) {
    SCOPED_TRACE(failing);
    QtLogCapture log;
    host.forcedErrors.clear();
    host.forcedErrors[failing] = {std::string(failing) + "_error", "failed"};
    const int64_t id = Play(ItemData("", "udp://:5000"));
    MakeReady();
    ASSERT_TRUE(engine().playerReady());
    host.ClearCalls();
    EXPECT_TRUE(Run(engine().closeVideo()).Get());
    EXPECT_EQ(host.Methods(), (std::vector<std::string>{"stop", "<cancel>", "close"}));
    EXPECT_FALSE(engine().playerReady());
    EXPECT_FALSE(engine().currentItem().has_value());
    EXPECT_FALSE(engine().hasStatsTimer());
    EXPECT_TRUE(log.HasLineStartingWith(QString("closeVideoPlayer ") + failing + " catch: "));
    host.forcedErrors.clear();
    if (std::string(failing) == "close") {
      EXPECT_TRUE(host.IsOpen(id));  // the fake refused it
    }
  }
}

TEST_F(PlayerEngineTest, RefusedOpenIsAPlatformExceptionAndNoPlayer) {
  QtLogCapture log;
  host.openFails = true;
  auto opened = Run(engine().openVideoPlayer("udp://:1"));
  try {
    opened.Get();
    FAIL();
  } catch (const ondrel_glint::PlatformException& error) {
    EXPECT_EQ(error.code(), "open_error");
  }
  EXPECT_EQ(engine().playerID(), -1);
  EXPECT_TRUE(log.HasLineStartingWith("openVideoPlayer PlatformException: "));
  EXPECT_TRUE(Run(engine().playVideo(ItemData("", "udp://:1"))).HasError());
  EXPECT_FALSE(engine().currentItem().has_value());
}

// An address the engine refuses before any player is made is named where the user looks (no
// player will name it), secrets masked, and is not kept among the recent streams; the other
// recent streams stay.
TEST_F(PlayerEngineTest, AnOpenTheEngineRefusesIsNamedAndNotKeptInRecent) {
  RecentList& recent = registry.get<RecentList>();
  const ItemData earlier = recent.addUrlToList("udp://:1");
  const ItemData refused = recent.addUrlToList("srt://h:1?passphrase=SecretPass1");
  host.openFails = true;
  EXPECT_TRUE(Run(engine().playVideo(refused)).HasError());
  EXPECT_TRUE(engine().failureReason().startsWith("Unable to Open 'srt://h:1?passphrase=")) << engine().failureReason().toStdString();
  EXPECT_FALSE(engine().failureReason().contains("SecretPass1"));
  ASSERT_EQ(recent.recentList().size(), 1);
  EXPECT_EQ(recent.recentList()[0].uuid, earlier.uuid);
  // A saved stream played is listed under a new entry of its own: that goes too.
  const ItemData saved = registry.get<SavedList>().addToList("Camera", "srt://h:2?passphrase=SecretPass2");
  recent.addItemToList(saved);
  ASSERT_EQ(recent.recentList().size(), 2);
  EXPECT_TRUE(Run(engine().playVideo(saved)).HasError());
  ASSERT_EQ(recent.recentList().size(), 1);
  EXPECT_EQ(recent.recentList()[0].uuid, earlier.uuid);
  // The next open starts without it.
  host.openFails = false;
  Play(earlier);
  EXPECT_EQ(engine().failureReason(), "");
}

// An address the engine takes in and then refuses (a reader that cannot be made of it, an SRT
// socket refusing its passphrase: the line carries INVALID-PARAMETERS) leaves the recent
// streams too, a stored one and the entry a saved stream played made of it alike; one the
// engine fails to open this time (a file not there, a caller refused) stays.
TEST_F(PlayerEngineTest, AnAddressTheEngineRefusesOnceAPlayerIsMadeLeavesTheRecentStreams) {
  constexpr int32_t kError = ('E' << 24) | ('R' << 16) | ('O' << 8) | 'R';
  RecentList& recent = registry.get<RecentList>();
  const ItemData earlier = recent.addUrlToList("udp://:1");
  const auto line = [&](const char* msg, int32_t errorNumber, const char* errorText) {
    Event({{"event", "playerLogger"}, {"level", kError}, {"msg", msg}, {"pErrorNO", errorNumber}, {"pErrorMsg", errorText}});
  };
  const struct {
    const char* url;
    const char* msg;
    int32_t errorNumber;
    const char* errorText;
    bool kept;
  } rows[] = {
      {"rist://127.0.0.1", "Error 'INVALID-PARAMETERS' Opening Reader: Error Opening URL 'rist://127.0.0.1'.\n", -1004,
       "INVALID-PARAMETERS", false},
      {"srt://:9000?mode=listener&passphrase=short",
       "ZVMAF:KOVISRTIO: KoviSRT socket passphrase must be between 10 and 79 bytes inclusive.\n", -1004,
       "INVALID-PARAMETERS", false},
      {"/media/gone.ts", "Error 'IO-ERROR' Opening Reader: Error Opening URL '/media/gone.ts'. (No such file or directory)\n",
       -8, "IO-ERROR", true},
      {"srt://127.0.0.1:9000?passphrase=SecretPass1",
       "ZVMAF:KOVISRTIO:Input: SRT connection rejected by the listener 127.0.0.1:9000: 1010 Incorrect passphrase.\n", 1010,
       "1010 Incorrect passphrase", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    const ItemData stored = recent.addUrlToList(row.url);
    Play(stored);
    line(row.msg, row.errorNumber, row.errorText);
    EXPECT_FALSE(engine().failureReason().isEmpty());
    EXPECT_EQ(recent.indexOfMatch(stored) >= 0, row.kept);
  }
  // A saved stream the engine refuses stays saved; the recent entry its play made goes.
  const ItemData saved = registry.get<SavedList>().addToList("Camera", "rist://127.0.0.1");
  recent.addItemToList(saved);
  Play(saved);
  line(rows[0].msg, rows[0].errorNumber, rows[0].errorText);
  EXPECT_EQ(registry.get<SavedList>().savedList().size(), 1);
  for (const ItemData& entry : recent.recentList()) EXPECT_NE(entry.url, "rist://127.0.0.1");
  EXPECT_GE(recent.indexOfMatch(earlier), 0);
}

TEST_F(PlayerEngineTest, VolumeReachesTheHostThroughTheCurve) {
  const int64_t id = Open();
  host.ClearCalls();
  for (double slider : {100.0, 50.0, 10.0, 1.0, 0.0, 150.0, -5.0}) registry.get<VolumeState>().setVolume(slider);
  scheduler.advance(0);
  std::vector<glint::Value> sent;
  for (const auto& call : host.CallsOf("setVolume")) sent.push_back(call.request);
  const std::vector<glint::Value> expected = {Args({id, int64_t{253}}), Args({id, int64_t{63}}), Args({id, int64_t{2}}),
                                              Args({id, int64_t{0}}),   Args({id, int64_t{0}}),  Args({id, int64_t{253}}),
                                              Args({id, int64_t{0}})};
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(registry.get<VolumeState>().volume(), 0);
  EXPECT_EQ(Engine::logarithmicVolume(255), 255);
}

TEST_F(PlayerEngineTest, PictureAndDataEventsSetTheirFields) {
  Open();
  Event({{"event", "videoRectChanged"}, {"width", int64_t{640}}, {"height", int64_t{360}},
         {"aspectWidth", int32_t{16}}, {"aspectHeight", int32_t{9}}});
  EXPECT_DOUBLE_EQ(engine().aspectRatio(), (16.0 / 9.0) * (640.0 / 360.0));
  EXPECT_EQ(engine().videoWidth(), 640);
  Event({{"event", "aspectRatioChanged"}, {"width", int64_t{4}}, {"height", int64_t{3}}});
  EXPECT_DOUBLE_EQ(engine().aspectRatio(), (4.0 / 3.0) * (640.0 / 360.0));
  for (auto [aw, ah, w, h] : {std::tuple{16, 0, 640, 360}, std::tuple{16, 9, 640, 0}}) {
    Event({{"event", "videoRectChanged"}, {"width", int64_t{w}}, {"height", int64_t{h}}, {"aspectWidth", int32_t{aw}},
           {"aspectHeight", int32_t{ah}}});
    EXPECT_EQ(engine().aspectRatio(), 1.7777);
  }

  const bool klvPulse = engine().klvUpdated();
  Event({{"event", "KLVJSONMetadata"}, {"data", "{\"k\":1}"}, {"pid", int32_t{481}}, {"type", int32_t{3}},
         {"subType", int32_t{100}}});
  EXPECT_NE(engine().klvUpdated(), klvPulse);
  EXPECT_EQ(engine().klvData(), "{\"k\":1}");
  EXPECT_EQ(engine().klvPid(), "481");
  EXPECT_EQ(engine().klvDataType(), 3);
  EXPECT_EQ(engine().klvDataSubType(), 100);
  Event({{"event", "KLVJSONMetadata"}, {"data", ""}, {"pid", int32_t{7}}, {"type", int32_t{9}}, {"subType", int32_t{5}}});
  EXPECT_EQ(engine().klvDataType(), 3);  // numbers without a value leave them
  EXPECT_EQ(engine().klvDataSubType(), 100);

  LoggerState& logger = registry.get<LoggerState>();
  Event({{"event", "playerLogger"}, {"level", int32_t{1}}, {"msg", "line 1\n"}, {"pErrorNO", int32_t{-5}},
         {"pErrorMsg", "bad"}});
  EXPECT_EQ(engine().logMessage(), "line 1\n");
  EXPECT_EQ(engine().logErrorNumber(), -5);
  EXPECT_EQ(logger.lineList(), QStringList{"line 1\n"});

  Event({{"event", "firstFrame"}});
  EXPECT_TRUE(engine().firstFrameShown());
  host.engineState = 3;
  Event({{"event", "readyToPlay"}, {"duration", int32_t{0}}});
  EXPECT_EQ(engine().engineState(), Engine::ENGINE_STATE_PAUSED);
  // A name it does not know, and a known one of the wrong shape, change nothing.
  Event({{"event", "frameAvailable"}});
  Event({{"event", "videoRectChanged"}, {"width", "wide"}});
  EXPECT_EQ(engine().videoWidth(), 640);
}

// While no picture plays, an engine line that tells of a failure (an error, or a line that
// carries an error number or text) is the reason the faces show, in the engine's words; a
// stopped engine is read back at once, and the first picture or a new player clears it.
TEST_F(PlayerEngineTest, TheLastFailureWhileNoPicturePlaysIsTheReasonShown) {
  constexpr int32_t kNotice = ('N' << 24) | ('O' << 16) | ('T' << 8) | 'C';
  constexpr int32_t kError = ('E' << 24) | ('R' << 16) | ('O' << 8) | 'R';
  struct Case {
    int32_t level;
    const char* msg;
    int32_t errorNumber;
    const char* errorText;
    const char* reason;  // nullptr: the reason before stays
  };
  const Case cases[] = {
      {kNotice,
       "ZVMAF:KOVISRTIO:Input: SRT connection rejected by the listener 127.0.0.1:9000: 1010 Incorrect "
       "passphrase.\n",
       1010, "1010 Incorrect passphrase",
       "SRT connection rejected by the listener 127.0.0.1:9000: 1010 Incorrect passphrase."},
      {kNotice, "ZVMAF:KOVISRTIO:Input: Connecting.\n", 0, "", nullptr},
      {kError, "ZVMAF:FFMPEG:DEMUXER: Error 'Protocol not found' Opening URL 'foo://x'.\n", 0, "",
       "Error 'Protocol not found' Opening URL 'foo://x'."},
      // The libraries' own lines, errors as they may be, are no failure of the stream.
      {kError, "[h264 @ 0x7f82a4a1ddc0] non-existing PPS 0 referenced\n", 0, "library:FFmpeg", nullptr},
      {kError, "ZVMAF:LIBRIST:RECEIVER: Malformed packet, rtp flag value is d8 instead of 0x80.\n", 0,
       "library:librist", nullptr},
  };
  const auto logLine = [&](int32_t level, const char* msg, int32_t errorNumber = 0,
                           const char* errorText = "") {
    Event({{"event", "playerLogger"},
           {"level", level},
           {"msg", msg},
           {"pErrorNO", errorNumber},
           {"pErrorMsg", errorText}});
  };
  Play(ItemData("", "srt://127.0.0.1:9000"));
  QString shown;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.msg);
    logLine(c.level, c.msg, c.errorNumber, c.errorText);
    if (c.reason != nullptr) shown = c.reason;
    EXPECT_EQ(engine().failureReason(), shown);
  }
  // A secret the line may quote stays off the screen.
  logLine(kError, "Unable to Open 'srt://127.0.0.1:9000?passphrase=TopSecret4321'\n");
  EXPECT_TRUE(engine().failureReason().startsWith("Unable to Open 'srt://127.0.0.1:9000"))
      << engine().failureReason().toStdString();
  EXPECT_FALSE(engine().failureReason().contains("TopSecret4321"));
  // An engine that gave its input up is stopped: the state is read with the line.
  host.engineState = 1;
  logLine(kError, "No Stream in 'foo://x' after 3 Attempts.\n");
  EXPECT_EQ(engine().engineState(), Engine::ENGINE_STATE_STOPPED);
  EXPECT_EQ(engine().failureReason(), "No Stream in 'foo://x' after 3 Attempts.");

  MakeReady();
  Event({{"event", "firstFrame"}});
  EXPECT_EQ(engine().failureReason(), "");
  // The connection drops and comes back: the reason shows meanwhile, and goes with it.
  const auto srtRead = [&](const char* mode, const char* state, const char* lastSeen) {
    host.ioStatsJson[ondrel_glint::kNodeInputReader] =
        std::string(R"({"input_stats":{"endpoints":[{"add_counter":{"bitrate_bps":"9"},"last_seen_seconds":")") +
        lastSeen + R"(","srt_stats":{"mode":")" + mode + R"(","state":")" + state + R"("}}]}})";
    scheduler.advance(Engine::kStatsIntervalMs);
  };
  const auto read = [&](const char* state) { srtRead("CONNECTION_MODE_CALLER", state, "0"); };
  read("CONNECTION_STATE_CONNECTING");
  ASSERT_FALSE(engine().connected());
  logLine(kNotice, "ZVMAF:KOVISRTIO:Input: SRT connection failed.\n", 1001, "no answer");
  EXPECT_EQ(engine().failureReason(), "SRT connection failed.");
  read("CONNECTION_STATE_CONNECTED");
  ASSERT_TRUE(engine().connected());
  EXPECT_EQ(engine().failureReason(), "");
  // A listener whose caller went listens again: the cover names where, as the face does, and a
  // failure the engine tells meanwhile is kept.
  const std::pair<const char*, const char*> listeners[] = {
      {"srt://127.0.0.1:9000?mode=listener", "Waiting for a caller on 127.0.0.1:9000"},
      {"srt://:9000?mode=listener", "Waiting for a caller on ANY:9000"}};
  for (const auto& [url, waiting] : listeners) {
    SCOPED_TRACE(url);
    Play(ItemData("", url));
    MakeReady();
    Event({{"event", "firstFrame"}});
    const auto listening = [&](const char* state) { srtRead("CONNECTION_MODE_LISTENER", state, "2"); };
    listening("CONNECTION_STATE_CONNECTING");
    EXPECT_FALSE(engine().connected());
    EXPECT_EQ(engine().failureReason(), waiting);
    logLine(kError, "ZVMAF:KOVISRTIO: Error Binding Local SRT socket 127.0.0.1:9000\n");
    listening("CONNECTION_STATE_CONNECTING");
    EXPECT_EQ(engine().failureReason(), "Error Binding Local SRT socket 127.0.0.1:9000");
  }
  // A TCP sender that closed, and refused the call again: why the connection ended last is the
  // reason until it connects again.
  Play(ItemData("", "tcp://127.0.0.1:9000"));
  MakeReady();
  Event({{"event", "firstFrame"}});
  const auto tcp = [&](const char* state) {
    host.ioStatsJson[ondrel_glint::kNodeInputReader] =
        std::string(R"({"input_stats":{"endpoints":[{"add_counter":{"bitrate_bps":"9"},"last_seen_seconds":"0",)"
                    R"("socketio_stats":{"conn_stats":[{"state":")") +
        state +
        R"(","messages":["20261231:05.21.31(GMT):Socket EOF. Closing Connection.",)"
        R"("20261231:05.21.35(GMT):TCPCallerSocket:Failure(UVError[-111]:ECONNREFUSED:connection refused). )"
        R"(Closing Connection.","20261231:05.21.35(GMT):Closing Socket.","20261231:05.21.35(GMT):Socket Closed."]}]}}]}})";
    scheduler.advance(Engine::kStatsIntervalMs);
  };
  tcp("CONNECTION_STATE_DISCONNECTING");
  EXPECT_FALSE(engine().connected());
  EXPECT_EQ(engine().failureReason(),
            "Failure(UVError[-111]:ECONNREFUSED:connection refused). Closing Connection.");
  tcp("CONNECTION_STATE_CONNECTED");
  EXPECT_TRUE(engine().connected());
  EXPECT_EQ(engine().failureReason(), "");
  // A pipe whose writer closed it: the reason is what its end point says, until it writes again.
  Play(ItemData("", "/tmp/encoder.ts"));
  MakeReady();
  Event({{"event", "firstFrame"}});
  const auto pipe = [&](const char* lastSeen, const char* state, const char* words) {
    host.ioStatsJson[ondrel_glint::kNodeInputReader] =
        std::string(R"({"input_stats":{"endpoints":[{"description":"Stream","add_counter":{"bitrate_bps":"9"},)"
                    R"("last_seen_seconds":")") +
        lastSeen + R"(","state":")" + state + R"(","state_msg":")" + words + R"("}]}})";
    scheduler.advance(Engine::kStatsIntervalMs);
  };
  pipe("0", "STATE_RUNNING", "");
  EXPECT_TRUE(engine().connected());
  pipe("1", "STATE_FINISHED", "The Writer Closed '/tmp/encoder.ts': Waiting for Its Next Writer.");
  EXPECT_FALSE(engine().connected());
  EXPECT_EQ(engine().failureReason(), "The Writer Closed '/tmp/encoder.ts': Waiting for Its Next Writer.");
  pipe("0", "STATE_RUNNING", "");
  EXPECT_TRUE(engine().connected());
  EXPECT_EQ(engine().failureReason(), "");
  Play(ItemData("", "file:///tmp/empty.ts"));
  logLine(kError, "Error Obtaining Stream Information.\n");
  EXPECT_EQ(engine().failureReason(), "Error Obtaining Stream Information.");
  Play(ItemData("", "file:///tmp/clip.ts"));
  EXPECT_EQ(engine().failureReason(), "") << "a new player starts without one";
}

TEST_F(PlayerEngineTest, CompleteProgramInformationMakesThePlayerReadyOnce) {
  const int64_t id = Play(ItemData("", "udp://:5000"));
  host.ClearCalls();
  // Two programs in the PAT, one PMT: nothing is published.
  Event(ProgramChanged(Pat({1, 2}), {Pmt(1, {VideoStream(256)})}, {256}, {-1}, 1));
  EXPECT_FALSE(engine().playerReady());
  EXPECT_TRUE(engine().programInfo()->programMapInfos.isEmpty());
  // A PMT with a video type the UI's table lacks drops the event.
  Event(ProgramChanged(Pat({1}), {Pmt(1, {VideoStream(256, "VIDEO_TYPE_VVC")})}, {256}, {-1}, 1));
  EXPECT_FALSE(engine().playerReady());

  MakeReady();
  EXPECT_TRUE(engine().playerReady());
  EXPECT_TRUE(engine().hasStatsTimer());
  EXPECT_EQ(engine().programInfo()->audioStreamCount, 2);
  EXPECT_EQ(engine().programInfo()->programMapInfos[0].pmtJson.left(6), "{\n    ");
  // One statistics poll at once (the connection check between polls reads the input's figures
  // alone).
  EXPECT_EQ(Count("getCPUUsage"), 1u);
  EXPECT_EQ(Count("getIOStats", ondrel_glint::kNodeVideoDecoder), 1u);
  scheduler.advance(100);
  // The engine chose 257; the user's language is English.
  ASSERT_EQ(Count("setAudioStreamID"), 1u);
  EXPECT_EQ(host.CallsOf("setAudioStreamID")[0].request, Args({id, int64_t{1}, int64_t{258}}));
  scheduler.advance(1000);
  EXPECT_EQ(Count("getCPUUsage"), 2u);

  // A second complete one is published but changes nothing else.
  Event(ProgramChanged(Pat({1}), {Pmt(1, {VideoStream(300)})}, {300}, {-1}, 1));
  scheduler.advance(1000);
  EXPECT_EQ(engine().programInfo()->selectedVideoStreamID, 300);
  EXPECT_EQ(Count("setAudioStreamID"), 1u);
  EXPECT_EQ(Count("getCPUUsage"), 3u);
  EXPECT_EQ(Count("getIOStats", ondrel_glint::kNodeVideoDecoder), 3u);
}

TEST_F(PlayerEngineTest, RememberedSelectionsAreApplied) {
  RecordingNotice notice;
  setNoticePresenter(&notice);
  ItemData missing("", "udp://:5000");
  missing.selectedProgramNumber = 5;
  const int64_t id = Play(missing);
  host.ClearCalls();
  MakeReady();
  scheduler.advance(19);
  EXPECT_TRUE(notice.shown.isEmpty());
  scheduler.advance(1);
  EXPECT_EQ(notice.closed, 1);
  EXPECT_EQ(notice.shown, QStringList{"Program 5 not found.  Playing default program."});
  scheduler.advance(80);
  EXPECT_EQ(host.CallsOf("setAudioStreamID").at(0).request, Args({id, int64_t{1}, int64_t{258}}));
  EXPECT_EQ(Count("setProgramNumber"), 0u);

  ItemData remembered("", "udp://:5000");
  remembered.selectedProgramNumber = 2;
  remembered.selectedAudioStreamID = 601;
  const int64_t second = Play(remembered);
  host.ClearCalls();
  Event(ProgramChanged(Pat({1, 2}),
                       {Pmt(1, {VideoStream(256), AudioStream(257, "eng")}),
                        Pmt(2, {VideoStream(600), AudioStream(601, "deu"), AudioStream(602, "eng")})},
                       {256, 600}, {257, 602}, 1));
  EXPECT_EQ(engine().programInfo()->selectedProgramNumber, 2);
  EXPECT_EQ(engine().programInfo()->selectedAudioStreamID, 602);
  scheduler.advance(100);
  EXPECT_EQ(host.CallsOf("setProgramNumber").at(0).request, Args({second, int64_t{2}}));
  EXPECT_EQ(host.CallsOf("setProgramNumber")[0].timeMs + 80, host.CallsOf("setAudioStreamID").at(0).timeMs);
  EXPECT_EQ(host.CallsOf("setAudioStreamID")[0].request, Args({second, int64_t{2}, int64_t{601}}));
  EXPECT_EQ(notice.shown.size(), 1);
  setNoticePresenter(nullptr);
}

TEST_F(PlayerEngineTest, StatisticsPollParsesStrictlyAndChecksTheConnection) {
  struct Case {
    const char* url;
    const char* read;
    bool connected;
    // The demuxer's figures, for an address it opens itself.
    const char* demuxer = "{}";
  };
  const Case cases[] = {
      {"srt://h:1", R"({"input_stats":{"endpoints":[{"srt_stats":{"mode":"CONNECTION_MODE_CALLER","state":"CONNECTION_STATE_CONNECTING"}}]}})", false},
      // SRT is connected while its connection stands and it receives: a sender that stopped
      // leaves the connection up for seconds with nothing arriving.
      {"srt://h:1", R"({"input_stats":{"endpoints":[{"add_counter":{"bitrate_bps":"9"},"last_seen_seconds":"0","srt_stats":{"mode":"CONNECTION_MODE_CALLER","state":"CONNECTION_STATE_CONNECTED"}}]}})", true},
      {"srt://:1?mode=listener", R"({"input_stats":{"endpoints":[{"add_counter":{"bitrate_bps":"9"},"last_seen_seconds":"1","srt_stats":{"mode":"CONNECTION_MODE_LISTENER","state":"CONNECTION_STATE_CONNECTED"}}]}})", false},
      {"srt://h:1", R"({"input_stats":{"endpoints":[{"srt_stats":{"mode":"CONNECTION_MODE_CALLER","state":"CONNECTION_STATE_CONNECTED"}}]}})", false},
      {"srt://h:1", R"({"input_stats":{"endpoints":[{"add_counter":{"bitrate_bps":"9"},"last_seen_seconds":"0","srt_stats":{"mode":"CONNECTION_MODE_CALLER","state":"CONNECTION_STATE_CONNECTING"}}]}})", false},
      {"udp://:1", R"({"input_stats":{"endpoints":[{"add_counter":{"bitrate_bps":"0"}}]}})", false},
      {"udp://:1", R"({"input_stats":{"endpoints":[{"add_counter":{"bitrate_bps":"1"}}]}})", true},
      {"udp://:1", R"({"input_stats":{}})", true},
      {"/media/clip.ts", R"({"input_stats":{"endpoints":[{"add_counter":{"bitrate_bps":"0"}}]}})", true},
      {"file:///media/clip.ts", R"({"input_stats":{"endpoints":[{"add_counter":{"bitrate_bps":"0"}}]}})", true},
      // A file the engine reads as it is written, a pipe, is as connected as what it receives.
      {"/media/pipe.ts", R"({"input_stats":{"endpoints":[{"description":"Stream","add_counter":{"bitrate_bps":"9"},"last_seen_seconds":"0"}]}})", true},
      {"file:///media/pipe.ts", R"({"input_stats":{"endpoints":[{"description":"Stream","add_counter":{"bitrate_bps":"9"},"last_seen_seconds":"1"}]}})", false},
      // Every live input is as connected as what it receives: bytes, and within the last second.
      {"rist://@:1", R"({"input_stats":{"endpoints":[{"add_counter":{"bitrate_bps":"0"}}]}})", false},
      {"rist://@:1", R"({"input_stats":{"endpoints":[{"add_counter":{"bitrate_bps":"9"},"last_seen_seconds":"0"}]}})", true},
      {"qvtp://h:1?key=00", R"({"input_stats":{"endpoints":[{"add_counter":{"bitrate_bps":"0"}}]}})", false},
      {"rtp://h:1?fec=prompeg", R"({"input_stats":{"endpoints":[{"add_counter":{"bitrate_bps":"9"},"last_seen_seconds":"1"}]}})", false},
      {"udp://:1", R"({"input_stats":{"endpoints":[{"add_counter":{"bitrate_bps":"9"},"last_seen_seconds":"2"}]}})", false},
      {"tcp://h:1", R"({"input_stats":{"endpoints":[{"add_counter":{"bitrate_bps":"9"},"last_seen_seconds":"0","socketio_stats":{"conn_stats":[{"state":"CONNECTION_STATE_CONNECTED"}]}}]}})", true},
      // The peer closed: the bytes of its last second are no connection.
      {"tcp://h:1", R"({"input_stats":{"endpoints":[{"add_counter":{"bitrate_bps":"9"},"last_seen_seconds":"0","socketio_stats":{"conn_stats":[{"state":"CONNECTION_STATE_DISCONNECTING"}]}}]}})", false},
      // A web input's bytes are counted where the demuxer reads them.
      {"http://h:1/clip.ts", R"({"input_stats":{}})", false,
       R"({"input_stats":{"endpoints":[{"add_counter":{"bitrate_bps":"9"},"last_seen_seconds":"2"}]}})"},
      {"http://h:1/clip.ts", R"({"input_stats":{}})", true,
       R"({"input_stats":{"endpoints":[{"add_counter":{"bitrate_bps":"9"},"last_seen_seconds":"0"}]}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " " + c.read);
    host.ioStatsJson[ondrel_glint::kNodeInputReader] = c.read;
    host.ioStatsJson[ondrel_glint::kNodeDemuxer] = c.demuxer;
    Play(ItemData("", c.url));
    EXPECT_FALSE(engine().areWeStillConnected());  // not ready yet
    MakeReady();
    // The demuxer's figures come with the check between the polls.
    scheduler.advance(VideoPlayerEngine::kConnectionCheckMs);
    EXPECT_EQ(engine().connected(), c.connected);
    EXPECT_EQ(engine().inputStatsJson(), c.read);
  }

  QtLogCapture log;
  host.ioStatsJson[ondrel_glint::kNodeVideoDecoder] = R"({"runtime_seconds":"7"})";
  scheduler.advance(1000);
  EXPECT_EQ(engine().videoDecoderStats().runtimeSeconds(), 7);
  host.ioStatsJson[ondrel_glint::kNodeVideoDecoder] = R"({"runtime_seconds":"8","nope":1})";
  const bool pulse = engine().statsUpdated();
  scheduler.advance(1000);
  EXPECT_EQ(engine().videoDecoderStats().runtimeSeconds(), 7);  // the previous message is kept
  EXPECT_TRUE(log.HasLineStartingWith("getIOStats PLNODEID_DECODER_VIDEO catch: "));
  EXPECT_NE(engine().statsUpdated(), pulse);
  EXPECT_EQ(engine().cpuUsage(), host.cpuUsage);
  EXPECT_EQ(engine().avgRenderTime(), host.avgRenderTime);
}

// A sender gone is seen by the check between two statistics polls, which reads the input's
// figures alone, and by no poll of its own.
TEST_F(PlayerEngineTest, TheConnectionIsCheckedBetweenThePolls) {
  host.ioStatsJson[ondrel_glint::kNodeInputReader] =
      R"({"input_stats":{"endpoints":[{"add_counter":{"bitrate_bps":"9"},"last_seen_seconds":"0"}]}})";
  Play(ItemData("", "rist://@:1"));
  MakeReady();
  EXPECT_TRUE(engine().connected());
  host.ClearCalls();
  host.ioStatsJson[ondrel_glint::kNodeInputReader] =
      R"({"input_stats":{"endpoints":[{"add_counter":{"bitrate_bps":"9"},"last_seen_seconds":"1"}]}})";
  scheduler.advance(VideoPlayerEngine::kConnectionCheckMs);
  EXPECT_FALSE(engine().connected());
  EXPECT_EQ(Count("getIOStats"), 1u);
  EXPECT_EQ(Count("getCPUUsage"), 0u);
}

// The picture is the sender's of now from a first frame on, until the connection is judged lost:
// the one on the screen is then the last of a sender that went, and it stays so when the bytes
// come back, until the plugin, asked then, tells the next picture as a first frame.
TEST_F(PlayerEngineTest, ThePictureIsTheSendersOfNowFromAFirstFrameUntilTheConnectionIsLost) {
  const auto seen = [&](const char* lastSeen) {
    host.ioStatsJson[ondrel_glint::kNodeInputReader] =
        std::string(R"({"input_stats":{"endpoints":[{"add_counter":{"bitrate_bps":"9"},"last_seen_seconds":")") +
        lastSeen + R"("}]}})";
    scheduler.advance(VideoPlayerEngine::kConnectionCheckMs);
  };
  host.ioStatsJson[ondrel_glint::kNodeInputReader] =
      R"({"input_stats":{"endpoints":[{"add_counter":{"bitrate_bps":"9"},"last_seen_seconds":"0"}]}})";
  Play(ItemData("", "udp://:5000"));
  MakeReady();
  EXPECT_FALSE(engine().pictureCurrent());
  Event({{"event", "firstFrame"}});
  EXPECT_TRUE(engine().pictureCurrent());
  seen("0");
  EXPECT_TRUE(engine().pictureCurrent());
  seen("1");
  ASSERT_FALSE(engine().connected());
  EXPECT_FALSE(engine().pictureCurrent());
  EXPECT_EQ(Count("rearmFirstFrame"), 0u);
  seen("0");
  ASSERT_TRUE(engine().connected());
  EXPECT_FALSE(engine().pictureCurrent()) << "bytes alone";
  EXPECT_TRUE(engine().firstFrameShown());
  ASSERT_EQ(Count("rearmFirstFrame"), 1u);
  EXPECT_EQ(host.CallsOf("rearmFirstFrame")[0].request, Args({engine().playerID()}));
  seen("0");
  EXPECT_EQ(Count("rearmFirstFrame"), 1u) << "asked once, at the connection's return";
  Event({{"event", "firstFrame"}});
  EXPECT_TRUE(engine().pictureCurrent());
  Run(engine().closeVideo());
  scheduler.advance(1000);
  EXPECT_FALSE(engine().pictureCurrent());
}

// A file is judged by nothing it receives: while it stands paused, the statistics poll is all
// that wakes the UI thread, where a live input also has its check between the polls.
TEST_F(PlayerEngineTest, APausedFileWakesTheUiThreadOnlyForTheStatisticsPoll) {
  struct Case {
    const char* url;
    uint64_t checksPerPoll;
  };
  const Case cases[] = {{"/media/clip.ts", 0}, {"file:///media/clip.ts", 0}, {"rist://@:1", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Play(ItemData("", c.url));
    MakeReady();
    Run(engine().stop());
    // Past the selections' delayed calls.
    scheduler.advance(500);
    host.ClearCalls();
    const uint64_t before = scheduler.wakeUps();
    scheduler.advance(10 * Engine::kStatsIntervalMs);
    const uint64_t polls = Count("getCPUUsage");
    EXPECT_EQ(polls, 10u);
    EXPECT_EQ(scheduler.wakeUps() - before, polls * (1 + c.checksPerPoll));
  }
}

TEST_F(PlayerEngineTest, ClosingEmptiesTheLogAndSwitchesTheOverlayOff) {
  Play(ItemData("", "udp://:5000"));
  MakeReady();
  LoggerState& logger = registry.get<LoggerState>();
  StatsOverlayState& overlay = registry.get<StatsOverlayState>();
  logger.log("a");
  logger.setLoggerShowing(true);
  overlay.setShowing(true);
  int overlaySignals = 0;
  QObject::connect(&overlay, &StatsOverlayState::showingChanged, [&] { ++overlaySignals; });
  Run(engine().closeVideo());
  EXPECT_EQ(logger.lines().size(), 0);
  EXPECT_FALSE(logger.loggerShowing());
  EXPECT_FALSE(overlay.showing());
  EXPECT_EQ(overlaySignals, 1);
  Open();  // false to false: nothing
  EXPECT_EQ(overlaySignals, 1);
}

TEST_F(PlayerEngineTest, ProgramEventDuringACloseDoesNotStartAStrayPoll) {
  Play(ItemData("", "udp://:5000"));
  auto closing = engine().closeVideo();
  scheduler.advance(6);  // the id is gone, the subscription not yet
  host.SendEvent(1, ProgramChanged(Pat({1}), {Pmt(1, {VideoStream(256)})}, {256}, {-1}, 1));
  scheduler.advance(0);
  EXPECT_FALSE(engine().hasStatsTimer());
  Run(closing);
  Play(ItemData("", "udp://:5000"));
  MakeReady();
  EXPECT_TRUE(engine().playerReady());
}

TEST_F(PlayerEngineTest, SleepStopsAndWakeRestartsOrReopensMulticast) {
  const int64_t id = Play(ItemData("", "udp://:5000"));
  EXPECT_EQ(engine().engineState(), Engine::ENGINE_STATE_PLAYING);
  host.ClearCalls();
  Event({{"event", "willSleep"}});
  EXPECT_EQ(host.Methods(), (std::vector<std::string>{"stop", "getState"}));
  EXPECT_EQ(engine().stateBeforeSleep(), Engine::ENGINE_STATE_PLAYING);
  Event({{"event", "didWake"}});
  EXPECT_EQ(host.CallsOf("start").at(0).request, Args({id}));
  EXPECT_EQ(engine().engineState(), Engine::ENGINE_STATE_PLAYING);

  // A multicast stream is closed and opened again 500 ms after the close, stopped or not.
  const int64_t first = Play(ItemData("cam", "udp://239.1.1.1:5000"));
  Run(engine().stop());
  Event({{"event", "willSleep"}});
  host.ClearCalls();
  ASSERT_TRUE(host.SendEvent(first, {{"event", "didWake"}}));
  scheduler.advance(255);
  const auto closes = host.CallsOf("close");
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(host.CallsOf("open").size(), 0u);
  scheduler.advance(499);
  EXPECT_EQ(host.CallsOf("open").size(), 0u);
  scheduler.advance(1);
  ASSERT_EQ(host.CallsOf("open").size(), 1u);
  EXPECT_EQ(host.CallsOf("open")[0].timeMs, closes[0].timeMs + 500);
  scheduler.advance(0);
  EXPECT_NE(engine().playerID(), first);
  EXPECT_EQ(engine().currentItem()->name, "cam");
  EXPECT_EQ(host.CallsOf("start").size(), 1u);
}

TEST_F(PlayerEngineTest, ClearStatsAndSettingsUpdate) {
  const int64_t id = Play(ItemData("", "udp://:5000"));
  host.ClearCalls();
  engine().clearStats();
  scheduler.advance(0);
  EXPECT_EQ(host.Methods(), (std::vector<std::string>{"resetIOStats", "resetIOStats", "resetIOStats",
                                                      "resetPipeLineIOStats", "resetSRTStats"}));
  EXPECT_EQ(host.calls()[1].request, Args({id, ondrel_glint::kNodeVideoDecoder}));
  host.ClearCalls();
  registry.get<AppPrefs>().prefs().latency = 260;
  Run(engine().updatePlayerSettings());
  EXPECT_EQ(host.Methods(),
            (std::vector<std::string>{"stop", "getState", "setLatency", "setNoAudio", "start", "getState"}));
  EXPECT_EQ(host.CallsOf("setLatency")[0].request, Args({id, int64_t{260}}));
  // Without a player nothing needs one.
  Run(engine().closeVideo());
  host.ClearCalls();
  EXPECT_FALSE(Run(engine().play()).Get());
  EXPECT_FALSE(Run(engine().setProgramNumber(1)).Get());
  EXPECT_EQ(Run(engine().getState()).Get(), Engine::ENGINE_STATE_UNSET);
  Run(engine().updatePlayerSettings());
  EXPECT_TRUE(host.calls().empty());
}
