// What the services' tests share: a registry of the UI's services on a manual scheduler,
// with the host API answered by a fake of the plugin on a hub of the test's own, a
// temporary documents folder, and program tables as the engine prints them.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>
#include <vector>

#include "glint/glint_messenger.h"
#include "lumenar_app_common/services/app_data.h"
#include "lumenar_app_common/services/app_prefs.h"
#include "lumenar_app_common/services/encryption_passphrase.h"
#include "lumenar_app_common/services/logger_state.h"
#include "lumenar_app_common/services/notice_presenter.h"
#include "lumenar_app_common/services/ondrel_player_state.h"
#include "lumenar_app_common/services/right_panel_state.h"
#include "lumenar_app_common/services/small_states.h"
#include "lumenar_app_common/services/stream_lists.h"
#include "ondrel_glint/ondrel_messenger.h"
#include "ondrel_glint/testing/ondrel_fake_host.h"
#include "testing/manual_scheduler.h"
#include "testing/ui_test_support.h"

namespace services_testing {

// The notices the services show, kept while the test installs it.
struct RecordingNotice : lumenar::NoticePresenter {
  // Closing is counted and doesn't clear the recorded messages, so a test can still read them
  // afterwards.
  void closeNotice() override { ++closed; }
  void showProgramNotFound(const QString& message) override { shown << message; }
  // Warnings go to a list of their own, so a test can tell them from the program-not-found
  // messages.
  void showWarning(const QString& message) override { failures << message; }
  int closed = 0;
  QStringList shown;
  QStringList failures;
};

// Services are registered as lazy singletons: a factory runs when its service is first asked for,
// and a test pays only for the services it touches. The factories capture this, so they depend on
// the fixture's members being alive.
class ServicesTest : public ::testing::Test {
 protected:
  ServicesTest() {
    // The default messenger is set before any service exists, so one built later finds the fake
    // host through it.
    ondrel_glint::SetDefaultMessenger(hub.UiEnd());
    // The fake host reads the manual clock, so its times move only when the scheduler is advanced.
    host.now = [this] { return scheduler.nowMs(); };
    using namespace lumenar;
    registry.registerLazySingleton<AppData>();
    registry.registerLazySingleton<AppPrefs>([this] { return std::make_unique<AppPrefs>(registry); });
    registry.registerLazySingleton<VolumeState>([this] { return std::make_unique<VolumeState>(registry); });
    registry.registerLazySingleton<LatencyState>();
    registry.registerLazySingleton<RightPanelState>();
    // The settings file lies in the temporary folder too, which keeps a test away from the user's
    // own settings.
    registry.registerLazySingleton<EncryptionPassphrase>(
        [this] { return std::make_unique<EncryptionPassphrase>(AppSettings(folder.filePath("settings.ini"))); });
    registry.registerLazySingleton<RecentList>([this] { return std::make_unique<RecentList>(registry); });
    registry.registerLazySingleton<SavedList>([this] { return std::make_unique<SavedList>(registry); });
    registry.registerLazySingleton<VideoPlayerEngine>([this] {
      return std::make_unique<VideoPlayerEngine>(registry, scheduler, ondrelPlatform(), hub.UiEnd());
    });
    registry.registerLazySingleton<LoggerState>([this] { return std::make_unique<LoggerState>(registry); });
    registry.registerLazySingleton<StatsOverlayState>([this] { return std::make_unique<StatsOverlayState>(registry); });
    // AppData is built here, and its path is set before a test can ask for the services that may
    // read files. dataFile() joins names to the same data subfolder.
    registry.get<AppData>().setPath(folder.filePath("data"));
  }
  ~ServicesTest() override {
    // Services are destroyed first, while the hub, host, scheduler and folder they may use still
    // exist and the default messenger is still set. Clearing the messenger afterwards leaves no
    // global pointer to a hub that is about to go.
    registry.reset();
    ondrel_glint::SetDefaultMessenger(nullptr);
  }

  lumenar::VideoPlayerEngine& engine() { return registry.get<lumenar::VideoPlayerEngine>(); }
  QString dataFile(const QString& name) { return folder.filePath("data/" + name); }

  // Runs the clock in small steps until the future settles (at most limitMs).
  template <typename T>
  ondrel_glint::Future<T> Run(ondrel_glint::Future<T> future, int limitMs = 2000) {
    // One millisecond at a time stops the clock close to the moment of settling. A future that is
    // already settled doesn't move the clock, so later time checks are not shifted. On a timeout
    // the test fails but goes on, and the caller gets the unsettled future.
    for (int waited = 0; !future.IsSettled() && waited <= limitMs; ++waited) scheduler.advance(1);
    EXPECT_TRUE(future.IsSettled());
    return future;
  }

  // Sends an event to the open player and lets it be handled.
  void Event(const glint::ValueMap& event) {
    // A player must have been opened, since the event is addressed by its ID. A failed assertion
    // leaves this helper only, not the calling test.
    ASSERT_TRUE(host.SendEvent(engine().playerID(), event)) << "nobody listens";
    scheduler.advance(0);
  }

  // The order of these members matters: the host is initialised from the hub, so the hub comes
  // first, and the registry comes last so that it is destroyed first.
  glint::MessageHub hub;
  ui_testing::ManualScheduler scheduler;
  ondrel_glint::fakes::FakeOndrelHost host{hub.NativeEnd()};
  QTemporaryDir folder;
  lumenar::ServiceRegistry registry;
};

// An audio stream with an ISO 639 descriptor of the language code (none when empty).
inline std::string AudioStream(int pid, const std::string& language) {
  std::string descriptor;
  if (!language.empty()) {
    // The length byte is fixed at 4, for three letters and a closing zero, so the language must
    // have exactly three letters. For "eng" this makes six bytes, sent as base64 text in the JSON.
    const QByteArray bytes = QByteArray("\x0a\x04", 2) + QByteArray::fromStdString(language) + QByteArray(1, '\0');
    // The trailing comma belongs to the descriptor, so leaving the descriptor out still gives
    // valid JSON.
    descriptor = R"("ts_stream_descriptor":{"stream_type":15,"stream_descriptor":")" + bytes.toBase64().toStdString() + "\"},";
  }
  return "{" + descriptor + R"("stream_desc":{"program_id":{"program_id":)" + std::to_string(pid) +
         R"(},"sample_type":"SAMPLE_TYPE_AUDIO_CES","audio_desc":{"audio_type":"AUDIO_TYPE_AC3"}}})";
}

// The type is pasted in unescaped and has to be the full enum name, such as VIDEO_TYPE_HEVC.
inline std::string VideoStream(int pid, const std::string& type = "VIDEO_TYPE_H264") {
  return R"({"ts_stream_descriptor":{"stream_type":27},"stream_desc":{"program_id":{"program_id":)" + std::to_string(pid) +
         R"(},"sample_type":"SAMPLE_TYPE_VIDEO_CES","video_desc":{"video_type":")" + type + "\"}}}";
}

// Streams are pasted in as raw JSON objects, in the order given; that order is the PMT order tests
// rely on. An empty vector gives an empty array.
inline std::string Pmt(int program, const std::vector<std::string>& streams) {
  std::string out = R"({"psi_version":0,"program_number":)" + std::to_string(program) +
                    R"(,"pmt_program_id":4096,"pmt_sequence_counter":"1","pmt_stream":[)";
  for (size_t i = 0; i < streams.size(); ++i) out += (i ? "," : "") + streams[i];
  return out + "]}";
}

inline std::string Pat(const std::vector<int>& programs) {
  std::string out = R"({"psi_version":0,"pat_sequence_counter":"1","program_map":[)";
  for (size_t i = 0; i < programs.size(); ++i) {
    // The std::string wrapper is required, because two C string pointers can't be added. PMT IDs
    // count up from 4096, so Pat({1, 2}) gives program 1 the ID 4096 and program 2 the ID 4097.
    out += (i ? "," : "") + std::string(R"({"program_number":)") + std::to_string(programs[i]) + R"(,"pmt_program_id":)" +
           std::to_string(4096 + i) + "}";
  }
  return out + "]}";
}

// Tables travel as JSON text inside the map, not as nested maps. The ID arrays run beside pmts,
// one entry per program, with -1 where no stream is selected.
inline glint::ValueMap ProgramChanged(const std::string& pat, const std::vector<std::string>& pmts,
                                      std::vector<int32_t> video, std::vector<int32_t> audio, int32_t selected) {
  glint::ValueList pmtList;
  for (const auto& pmt : pmts) pmtList.emplace_back(pmt);
  return glint::ValueMap{{"event", "programChanged"},
                         {"pat", pat},
                         {"pmtArray", pmtList},
                         {"selectedProgramNumber", selected},
                         {"selectedVideoStreamIDArray", video},
                         {"selectedAudioStreamIDArray", audio}};
}

}  // namespace services_testing
