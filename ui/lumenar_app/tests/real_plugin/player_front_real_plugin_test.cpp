// The player front against the real plugin and engine on the runtime's messenger, playing a
// two-program stream that ffmpeg writes; ffprobe is the reference for the program tables.
#include <gtest/gtest.h>

#include <QLocale>
#include <QTemporaryDir>

#include <rapidjson/document.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <tuple>

#include "glint/glint_engine.h"
#include "lumenar_app_common/services/app_data.h"
#include "lumenar_app_common/services/app_prefs.h"
#include "lumenar_app_common/services/encryption_passphrase.h"
#include "lumenar_app_common/services/logger_state.h"
#include "lumenar_app_common/services/ondrel_player_state.h"
#include "lumenar_app_common/services/right_panel_state.h"
#include "lumenar_app_common/services/small_states.h"
#include "lumenar_app_common/services/stream_lists.h"
#include "lumenar_app/presentation/dialog_pages/program_dialogs.h"
#include "ondrel_glint/ondrel_messenger.h"
#include "ondrel_glint_plugin.h"
#include "testing/ui_test_support.h"
#include "zvmaf_command.h"

namespace {

using namespace lumenar;
using Program = std::tuple<int, int, std::set<int>>;

using zvmaf_test::RunCommandOutput;

// Waits until `future` has settled or `timeoutMs` has passed, and returns false on a timeout.
// Settled covers an error as well as a value, so a caller that cares which it was checks
// HasError() before Get().
template <typename T>
bool Settle(const ondrel_glint::Future<T>& future, int timeoutMs = 15000) {
  return ui_testing::WaitUntil([&] { return future.IsSettled(); }, timeoutMs);
}

// Runs the player services on an engine of the test's own. The members' order matters: they are
// destroyed in reverse, so the services in `registry` go before the controller that owns their
// engine, and `folder`, which holds their data, goes last.
class PlayerFrontRealPlugin : public ::testing::Test {
 protected:
  // The controller is built before this body runs, so the engine exists by the time the plugin is
  // registered with it. The final 0 of setenv keeps an audio output type that the environment
  // already names, and NULL applies only when there is none.
  PlayerFrontRealPlugin() : controller(64, 64, glint::Project(ONDREL_TEST_PROJECT_DIR)) {
    ::setenv("ZVMAF_AUDIOIO_OUTPUT_TYPE", "NULL", 0);
    // A constructor cannot end a test with ASSERT, so it stops here with the registry still empty.
    // That is why each test checks the engine first: player() has nothing to fetch otherwise.
    if (controller.GetEngine() == nullptr) return;
    glint::Engine* engine = controller.GetEngine();
    ondrel_glint::OndrelGlintPlugin::RegisterWithRegistrar(glint::PluginRegistrarManager::GetInstance()->GetRegistrar(
        engine->GetRegistrarForPlugin("OndrelGlintPluginCApi")));
    // A process-wide setting that points into this fixture's engine; the destructor clears it
    // again before the engine goes.
    ondrel_glint::SetDefaultMessenger(engine->GetUiMessenger());
    // The factories below capture `this` and hand out references to `registry`, so the services
    // must not outlive the fixture.
    registry.registerLazySingleton<AppData>();
    registry.registerLazySingleton<AppPrefs>([this] { return std::make_unique<AppPrefs>(registry); });
    registry.registerLazySingleton<VolumeState>([this] { return std::make_unique<VolumeState>(registry); });
    registry.registerLazySingleton<LatencyState>();
    registry.registerLazySingleton<RightPanelState>();
    // The passphrase's settings live in the temporary folder, apart from those of the user who
    // runs the test.
    registry.registerLazySingleton<EncryptionPassphrase>(
        [this] { return std::make_unique<EncryptionPassphrase>(AppSettings(folder.filePath("settings.ini"))); });
    registry.registerLazySingleton<RecentList>([this] { return std::make_unique<RecentList>(registry); });
    registry.registerLazySingleton<SavedList>([this] { return std::make_unique<SavedList>(registry); });
    // `engine` is captured by value because the local pointer is gone by the time a test first
    // asks for the player. The engine itself stays alive with the controller.
    registry.registerLazySingleton<VideoPlayerEngine>([this, engine] {
      return std::make_unique<VideoPlayerEngine>(registry, UiScheduler::qt(), ondrelPlatform(), engine->GetUiMessenger());
    });
    registry.registerLazySingleton<LoggerState>([this] { return std::make_unique<LoggerState>(registry); });
    registry.registerLazySingleton<StatsOverlayState>([this] { return std::make_unique<StatsOverlayState>(registry); });
    // Set before a test can ask for the preferences or the lists, so that their data path is
    // already the temporary one.
    registry.get<AppData>().setPath(folder.filePath("data"));
  }
  // The services go first, while the messenger and the engine are still there for their clean-up.
  // The condition that never holds makes the last wait run its full 50 ms, with the controller
  // still alive, since members are destroyed only after this body.
  ~PlayerFrontRealPlugin() override {
    registry.reset();
    ondrel_glint::SetDefaultMessenger(nullptr);
    ui_testing::WaitUntil([] { return false; }, 50);
  }

  VideoPlayerEngine& player() { return registry.get<VideoPlayerEngine>(); }

  QTemporaryDir folder;
  glint::ViewController controller;
  ServiceRegistry registry;
};

TEST_F(PlayerFrontRealPlugin, PlaysATwoProgramStreamWithItsProgramTablesAndStatistics) {
  ASSERT_NE(controller.GetEngine(), nullptr);
  const std::string mpts = folder.filePath("mpts.ts").toStdString();
  int code = -1;
  // The -map order numbers the output streams 0 to 3 as video, audio, video, audio, and the st=
  // values refer to those numbers: program 1 gets testsrc with the 500 Hz tone, program 2 testsrc2
  // with the 800 Hz one. With -g 12 at 25 frames a second a key frame comes at least about every
  // half second.
  RunCommandOutput("ffmpeg -nostdin -loglevel error -y "
          "-f lavfi -i testsrc=size=320x240:rate=25,setsar=1 -f lavfi -i testsrc2=size=320x240:rate=25,setsar=1 "
          "-f lavfi -i sine=frequency=500:sample_rate=48000 -f lavfi -i sine=frequency=800:sample_rate=48000 "
          "-map 0:v -map 2:a -map 1:v -map 3:a -t 4 -c:v mpeg2video -g 12 -c:a mp2 "
          "-program program_num=1:title=one:st=0:st=1 -program program_num=2:title=two:st=2:st=3 -f mpegts " +
              mpts + " 2>&1",
          &code);
  ASSERT_EQ(code, 0) << "ffmpeg could not write the stream";
  // Each entry is program number, PMT PID and stream PIDs. Sets make the comparison independent of
  // the order in which either side lists them.
  std::set<Program> expected;
  rapidjson::Document probe;
  probe.Parse(RunCommandOutput("ffprobe -v error -show_programs -of json " + mpts).c_str());
  ASSERT_TRUE(probe.IsObject() && probe.HasMember("programs"));
  for (const auto& program : probe["programs"].GetArray()) {
    std::set<int> pids;
    for (const auto& stream : program["streams"].GetArray()) {
      // ffprobe gives the id as hexadecimal text; base 16 accepts the 0x prefix, so "0x100"
      // becomes 256.
      pids.insert(static_cast<int>(std::strtol(stream["id"].GetString(), nullptr, 16)));
    }
    expected.emplace(program["program_num"].GetInt(), program["pmt_pid"].GetInt(), pids);
  }
  // Keeps the later comparison from passing on two empty sets.
  ASSERT_EQ(expected.size(), 2u);

  const auto initialized = ondrelPlatform().initialize();
  ASSERT_TRUE(Settle(initialized));
  const auto played = player().playVideo(ItemData("", QString::fromStdString(mpts)));
  ASSERT_TRUE(Settle(played));
  ASSERT_FALSE(played.HasError());
  ASSERT_TRUE(played.Get());
  // The play call's result and the player's readiness are separate events, so readiness is awaited
  // on its own before the program information is read.
  ASSERT_TRUE(ui_testing::WaitUntil([&] { return player().playerReady(); }, 15000));

  // The program information the front made ready with, against ffprobe.
  const auto& info = player().programInfo();
  ASSERT_TRUE(info);
  std::map<int, int> patPrograms;
  for (const auto& entry : info->pat.programMap()) patPrograms[entry.programNumber()] = entry.pmtProgramId();
  std::set<Program> seen;
  for (const VideoPlayerProgramMapInfo& map : info->programMapInfos) {
    std::set<int> pids;
    for (const auto& stream : map.pmt.pmtStream()) pids.insert(stream.streamDesc().programId().programId());
    // A program missing from the PAT reads as 0 through operator[], which does not match its PMT
    // PID and so fails here.
    EXPECT_EQ(patPrograms[map.pmt.programNumber()], map.pmt.pmtProgramId());
    seen.emplace(map.pmt.programNumber(), map.pmt.pmtProgramId(), pids);
  }
  EXPECT_EQ(seen, expected);

  // A statistics poll reads the three nodes, and the front's strict reader takes each.
  const bool before = player().statsUpdated();
  // Waits for the flag to differ from its earlier value, not to become true, as either value can
  // be the starting one.
  ASSERT_TRUE(ui_testing::WaitUntil([&] { return player().statsUpdated() != before; }, 5000));
  for (const QString& json :
       {player().inputStatsJson(), player().videoDecoderStatsJson(), player().audioDecoderStatsJson()}) {
    EXPECT_FALSE(json.isEmpty());
    EXPECT_NO_THROW(ondrel_glint::iostats::IOStats::fromJsonText(json.toStdString())) << json.toStdString();
  }
  const auto closed = player().closeVideo();
  ASSERT_TRUE(Settle(closed, 5000));
  EXPECT_EQ(player().playerID(), -1);
}

// Two audio tracks tagged eng and ita beside KLV, in a stream ffmpeg writes: the program
// information the front reads has ffprobe's stream types and both languages, the audio-track
// dialog lists the tracks by their language, and in an Italian locale the front chooses the
// Italian track, which the engine then reports as selected.
TEST_F(PlayerFrontRealPlugin, AudioTracksAreNamedByTheirLanguageAndTheLocaleChoosesOne) {
  ASSERT_NE(controller.GetEngine(), nullptr);
  const std::string video = folder.filePath("video.ts").toStdString();
  const std::string klv = folder.filePath("klv.ts").toStdString();
  const std::string clip = folder.filePath("languages.ts").toStdString();
  int code = -1;
  // Three commands joined by &&, so a failure of any one shows in `code`. The last maps video, the
  // eng tone, the ita tone and the data stream in that order, which gives the PIDs 256 to 259 that
  // the checks below count on.
  RunCommandOutput("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=s=320x240:d=3,setsar=1 -c:v libx264 -f mpegts " +
              video + " && " LUMENAR_KLV_TS_WRITER " " + video + " " + klv + " > /dev/null 2>&1 && " +
              "ffmpeg -nostdin -loglevel error -y -i " + klv +
              " -f lavfi -i sine=f=440:d=3 -f lavfi -i sine=f=660:d=3 -map 0:v -map 1:a -map 2:a -map 0:d:0 "
              "-c:v copy -c:d copy -c:a mp2 -metadata:s:a:0 language=eng -metadata:s:a:1 language=ita -f mpegts " +
              clip + " 2>&1",
          &code);
  ASSERT_EQ(code, 0) << "the stream could not be written";
  // ffprobe's codec tag of a transport stream's stream is its PMT stream type, or the format
  // identifier of its registration descriptor where it has one.
  std::map<int, uint32_t> probedTags;
  rapidjson::Document probe;
  probe.Parse(RunCommandOutput("ffprobe -v error -show_streams -of json " + clip).c_str());
  ASSERT_TRUE(probe.IsObject() && probe.HasMember("streams"));
  for (const auto& stream : probe["streams"].GetArray()) {
    probedTags[static_cast<int>(std::strtol(stream["id"].GetString(), nullptr, 16))] =
        static_cast<uint32_t>(std::strtoul(stream["codec_tag"].GetString(), nullptr, 16));
  }
  ASSERT_EQ(probedTags.size(), 4u);

  // A default-constructed QLocale takes the current default, kept here to be put back. The Italian
  // one is set before playback starts, so it is in force when the front chooses a track.
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
  const auto initialized = ondrelPlatform().initialize();
  ASSERT_TRUE(Settle(initialized));
  const auto played = player().playVideo(ItemData("", QString::fromStdString(clip)));
  ASSERT_TRUE(Settle(played));
  ASSERT_FALSE(played.HasError());
  ASSERT_TRUE(ui_testing::WaitUntil([&] { return player().playerReady(); }, 15000));

  const std::shared_ptr<VideoPlayerProgramInfoState> info = player().programInfo();
  ASSERT_TRUE(info);
  ASSERT_EQ(info->programMapInfos.size(), 1);
  std::map<int, uint32_t> types;
  for (const auto& stream : info->currentPMT.pmtStream()) {
    const int pid = static_cast<int>(stream.streamDesc().programId().programId());
    // A PID that ffprobe did not list reads as tag 0 and fails the stream type check for any type
    // but 0.
    const uint32_t tag = probedTags[pid];
    const auto descriptor = stream.tsStreamDescriptor();
    // A PMT stream type is one byte, so a tag of 0x100 or more must be a four-character format
    // identifier.
    if (tag < 0x100) {
      EXPECT_EQ(static_cast<uint32_t>(descriptor.streamType()), tag) << "PID " << pid;
    } else {
      // On a little-endian machine the tag's bytes in memory spell the identifier in reading
      // order: 0x41564C4B gives "KLVA". A registration descriptor is tag 5, then length 4, then
      // those bytes.
      const QByteArray format(reinterpret_cast<const char*>(&tag), 4);
      EXPECT_TRUE(descriptor.streamDescriptor().startsWith(QByteArray("\x05\x04", 2) + format)) << "PID " << pid;
    }
    types[pid] = static_cast<uint32_t>(descriptor.streamType());
  }
  // Catches a stream that ffprobe lists and the PMT lacks, which the loop alone would not notice.
  EXPECT_EQ(types.size(), probedTags.size());
  // One entry for each stream in PMT order; the KLV stream's is empty.
  EXPECT_EQ(info->streamDescriptions, (QList<QString>{"H264", "English", "Italian", ""}));

  // Builds a new dialog from the player's current information at each call, so the rows show the
  // selection as it is then.
  const auto rows = [this] {
    QList<std::tuple<qint64, QString, bool>> out;
    for (const QVariant& row : rowMaps(*AudioSelectDialog(player().programInfo()).rows())) {
      const QVariantMap map = row.toMap();
      out.append({map["pid"].toLongLong(), map["description"].toString(), map["selected"].toBool()});
    }
    return out;
  };
  // The engine starts with the first track; the locale's choice follows and comes back.
  ASSERT_TRUE(ui_testing::WaitUntil([&] { return player().programInfo()->selectedAudioStreamID == 258; }, 5000))
      << "selected " << player().programInfo()->selectedAudioStreamID;
  EXPECT_EQ(rows(), (QList<std::tuple<qint64, QString, bool>>{{257, "English", false}, {258, "Italian", true}}));
  QLocale::setDefault(before);
  const auto closed = player().closeVideo();
  ASSERT_TRUE(Settle(closed, 5000));
}

}  // namespace
