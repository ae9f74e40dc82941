// One open player of the plugin: an engine player bound to a pixel-buffer texture (whose id is
// the player id), an event channel to the UI and a worker thread that tells the runtime when a
// new picture is there.
//
// Threads: the main thread opens, closes, listens and cancels; the engine's threads come in
// through the three callbacks and touch only this object; the worker marks frames; the
// runtime's picture thread takes the picture handed over and later releases it. Pictures are
// never copied here: the texture reads the engine's own buffer. At most two are held: the one
// handed over and not yet taken, and the one the runtime shows until the next replaces it.
//
// Events that engine threads build are posted to the top-level window and delivered on the
// main thread. A posted event names its player and the sink it was made for, so it reaches
// only that sink, and an event whose player or sink has gone is dropped. Engine threads test
// an atomic "listening" flag and never look at the sink itself.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "glint/glint_channels.h"
#include "glint/glint_engine.h"
#include "glint/glint_texture_registrar.h"
#include "glint/glint_value.h"
#include "ondrel_engine_api.h"
#include "ondrel_render_interval_window.h"

namespace ondrel_glint {

// The window message that carries a posted event (the record in wparam, lparam 0).
constexpr uint32_t kPlayerEventMessage = 0x8100;

// What an engine thread posts for the main thread to deliver.
struct PostedPlayerEvent {
  const void* owner;        // the plugin whose player made it
  int64_t playerId;
  uint64_t sinkGeneration;  // the sink it was made for
  glint::ValueMap event;
};

// Takes back a record that a window message carries: null when the number is not a record
// of that plugin still on its way (another sender's message, or one already taken), so a
// message of the same id from anyone else is never read as a record.
std::unique_ptr<PostedPlayerEvent> ClaimPostedEvent(uint64_t wparam, const void* owner);
// Frees the records of that plugin still on their way (it is going away, and so is the
// delegate that would have taken them).
void DropPostedEvents(const void* owner);

class PlayerEngineObject {
 public:
  static constexpr int32_t kRenderIntervalCapacity = 100;

  PlayerEngineObject(glint::PluginRegistrar* registrar, glint::Messenger* messenger,
                     glint::TextureRegistrar* textureRegistrar, const EngineApi& engineApi, const void* owner);
  virtual ~PlayerEngineObject();
  PlayerEngineObject(const PlayerEngineObject&) = delete;
  PlayerEngineObject& operator=(const PlayerEngineObject&) = delete;

  // The engine callbacks; userData is the player object.
  static void OnSample(ZVMAFSample* sample, void* userData);
  static void OnProgramInfo(ZVMAFProgramInfo* info, void* userData);
  static int32_t OnLogLine(const ZVMAFLogInfo* line, void* userData);
  // The texture's copy function: the picture handed over, which goes to the runtime with it;
  // the placeholder before the first hand-off; null when nothing new came. The record stays
  // valid until the next call.
  const glint::PixelBuffer* TakeFrame();
  // The release function of a taken picture (any thread): frees it.
  static void ReleaseFrame(void* releaseContext);

  // Main thread. Registers the texture and returns its id (-1 when refused).
  int64_t RegisterTexture();
  void OpenEventChannel();
  // Starts the worker; false when no thread could be made.
  bool StartWorker();
  // Ends the worker and waits for it.
  void StopWorker();
  // Unties the player from the runtime: the channel stops answering, the sink goes, and the
  // texture is unregistered. The object deletes itself once the runtime has confirmed that
  // it will neither copy nor release again, so the descriptor and the picture it points at
  // stay valid until then. Consumes the object.
  static void Dispose(PlayerEngineObject* player);

  // Main thread: {"event": name} to the sink now, when the UI listens and there is a view.
  void SendEvent(const char* name);
  // Main thread: hands a posted event to the sink it was made for; false when that sink is
  // gone (the event is then dropped).
  bool Deliver(const PostedPlayerEvent& posted);
  // No further engine events are built (the view is going away).
  void StopPosting() { listening_.store(false, std::memory_order_release); }

  // The next picture is told as a first one ("firstFrame"): after a stop, and when the UI asks
  // (a sender that went is back).
  void RearmFirstFrame() { firstFramePending_.store(true); }
  int64_t AverageRenderInterval();
  bool IsListening() const { return listening_.load(std::memory_order_acquire); }

  ZVMAFPlayer* engine = nullptr;
  int64_t TextureId() const { return textureId_.load(std::memory_order_acquire); }

 private:
  void SetSink(std::unique_ptr<glint::EventSink> sink);
  // Engine threads: posts the event when the UI listens and there is a view.
  bool CanPost() const;
  void Post(glint::ValueMap event);
  void PostPictureEvents(const ZVMAFSample& sample);
  void PostProgramInfo(const ZVMAFProgramInfo& info);
  void HandOver(ZVMAFSample* sample);
  void WorkerLoop();

  glint::PluginRegistrar* registrar_;
  glint::Messenger* messenger_;
  glint::TextureRegistrar* textureRegistrar_;
  const EngineApi& engineApi_;
  const void* owner_;

  std::unique_ptr<glint::EventChannel> eventChannel_;
  std::unique_ptr<glint::EventSink> eventSink_;  // main thread only
  std::atomic<bool> listening_{false};
  std::atomic<uint64_t> sinkGeneration_{0};

  std::unique_ptr<glint::PixelBufferTexture> texture_;
  std::atomic<int64_t> textureId_{-1};

  std::mutex frameMutex_;     // pendingFrame_, pixelDescriptor_, handedOver_
  std::mutex callbackMutex_;  // held through OnSample; only try-locked
  std::thread worker_;
  std::mutex workerMutex_;  // frameReady_, stopWorker_, renderIntervals_, lastMarkTime_
  std::condition_variable workerWake_;
  bool frameReady_ = false;
  bool stopWorker_ = false;
  RenderIntervalWindow renderIntervals_;
  std::chrono::steady_clock::time_point lastMarkTime_;

  ZVMAFSample* pendingFrame_ = nullptr;  // handed over, not yet taken
  bool handedOver_ = false;              // a picture was ever handed over
  glint::PixelBuffer pixelDescriptor_;

  // Touched by the picture render thread under callbackMutex_ only, bar firstFramePending_.
  bool readyToPlayPending_ = true;
  std::atomic<bool> firstFramePending_{true};
  int64_t lastWidth_ = 0, lastHeight_ = 0;
  int64_t lastAspectWidth_ = 0, lastAspectHeight_ = 0;
};

// The planes of a picture in a format the texture shows, as the texture reads them: where the
// record puts them, or one after another from its pixels for a record that gives no planes.
// False for another format, or when a plane does not lie whole within the record's bytes.
bool ShownPlanes(const ZVMAFSample& sample, glint::PixelBuffer& out);

// "com.varnholt.lumenar/videoEvents<id>"
std::string PlayerEventChannelName(int64_t playerId);

// The 32 x 32 RGBA picture of zero bytes shown before the first picture.
const uint8_t* PlaceholderPixels();

}  // namespace ondrel_glint
