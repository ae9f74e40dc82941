// What the plugin tests share: an engine stand-in behind the plugin's engine table, which
// counts every call and every record it hands out and gets back; a plugin on a real runtime
// engine and view; and the UI end of its channels.
#pragma once

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "glint/glint_channels.h"
#include "glint/glint_engine.h"
#include "glint/glint_value.h"
#include "ondrel_engine_api.h"
#include "ondrel_glint_plugin.h"

namespace ondrel_test {

// Spins the event loop until done() or the time-out; true when done.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000);
// Spins the event loop for a while (for things that must not happen).
void Spin(int ms);

struct FakePlayer {
  ZVMAFOpenPlayerParams params{};
  std::string url;
  std::string decoderName;
  bool closed = false;

  void Sample(ZVMAFSample* sample) const { params.sampleCallback(sample, params.userData); }
  void ProgramInfo(ZVMAFProgramInfo* info) const { params.programInfoCallback(info, params.userData); }
  void Log(const ZVMAFLogInfo& line) const { params.logCallback(&line, params.userData); }
};

// The engine stand-in. One per process; Reset() between tests.
class FakeEngine {
 public:
  static FakeEngine& Get();
  static const ondrel_glint::EngineApi& Api();
  void Reset();

  int Calls(const std::string& function) const;
  void Count(const std::string& function);

  // Behaviour.
  bool openFails = false;
  int32_t status = 0;
  bool mute = false;
  std::optional<std::string> statsText = std::string("{}");  // nullopt: the getters return NULL
  // Called inside OpenPlayer with the new player, as an engine that logs while opening would.
  std::function<void(FakePlayer&)> duringOpen;

  // The arguments of the latest call, after the player.
  std::vector<int64_t> lastArguments;

  std::vector<std::unique_ptr<FakePlayer>> players;

  // Records, as the engine would hand them out.
  // A picture in 4:2:0 YUV (as the plugin asks for) or RGBA, its bytes all 0x7f, its planes
  // packed, or with `padding` bytes after each row and a row between planes.
  ZVMAFSample* NewPicture(int32_t width, int32_t height, int32_t aspectWidth, int32_t aspectHeight,
                          int32_t pixelFormat = ondrel_glint::kPixelFormatYuv420, int32_t padding = 0);
  ZVMAFSample* NewKlv(const std::string& text, int32_t pid);
  ZVMAFProgramInfo* NewProgramInfo(const char* pat, const std::vector<const char*>& pmts,
                                   const std::vector<int32_t>& videoIds, const std::vector<int32_t>& audioIds,
                                   int32_t selectedProgramNumber);
  int LiveSamples() const { return liveSamples.load(); }
  int LiveProgramInfos() const { return liveProgramInfos.load(); }
  int LiveStatsTexts() const { return liveStatsTexts.load(); }

  std::atomic<int> liveSamples{0};
  std::atomic<int> liveProgramInfos{0};
  std::atomic<int> liveStatsTexts{0};

 private:
  mutable std::mutex mutex_;
  std::map<std::string, int> calls_;
};

// A plugin over an engine table, registered on a runtime engine with a view, as the runner
// does; the registrar owns it.
class PluginHarness {
 public:
  using Factory = std::function<std::unique_ptr<ondrel_glint::OndrelGlintPlugin>(glint::PluginRegistrar*)>;

  explicit PluginHarness(const ondrel_glint::EngineApi& api = FakeEngine::Api(), Factory factory = nullptr);
  ~PluginHarness();

  bool Ready() const { return plugin_ != nullptr; }
  ondrel_glint::OndrelGlintPlugin& Plugin() { return *plugin_; }
  glint::ViewController& Controller() { return *controller_; }
  glint::Messenger* UiEnd() { return controller_->GetEngine()->GetUiMessenger(); }
  glint::PluginRegistrar* Registrar() { return registrar_; }

  // Sends a request from the UI end with the given codec (the standard one when null) and
  // waits for the reply; null when none came.
  glint::Value Call(const std::string& method, const glint::Value& request = glint::Value(),
                    const glint::StandardMessageCodec* codec = nullptr);

 private:
  std::unique_ptr<glint::ViewController> controller_;
  ondrel_glint::OndrelGlintPlugin* plugin_ = nullptr;
  glint::PluginRegistrar* registrar_ = nullptr;
};

// The UI end of one player's event channel: every event map it receives, in order.
class EventRecorder {
 public:
  EventRecorder(glint::Messenger* uiEnd, int64_t playerId);
  // Listens and waits for the plugin's answer.
  bool Listen();
  bool Cancel();
  // Cancels and listens again without waiting: both requests are queued behind whatever is
  // already on its way to the main thread.
  void Relisten();

  std::vector<glint::ValueMap> events;
  std::vector<std::string> Names() const;

 private:
  glint::EventSubscription::Listener Recording();
  glint::EventSubscription subscription_;
};

// A value's text when it is one.
std::string Text(const glint::Value& value);

}  // namespace ondrel_test
