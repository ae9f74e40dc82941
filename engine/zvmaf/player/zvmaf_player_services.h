// The worker services of one player, each with its own thread and condition variable:
// DecoderService (video or audio: decodes, converts pictures, fills the decoded media queue),
// DataDecoderService (KLV packets of the selected program to JSON text), VideoService (paces
// pictures against the clock and hands them to the PictureRenderService, whose thread calls
// the sample callback) and AudioService (a track on the mixer with the latency manager).
//
// Common life cycle: thread state 0 none, 1 starting, 2 running, 3 stopped; a worker works
// only while the engine state is PLAYING; stopping sets the stop flag, broadcasts and waits
// for state 0 or 3. Locks: the engine's condition variable before a service's own, and a
// service's own before the clock's or the decoded media queue's mutex.
#pragma once

#include <rapidjson/document.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "zvmaf/audioio/zvmaf_audioio_mixer.h"
#include "zvmaf/common/zvmaf_conditional_variable.h"
#include "zvmaf/common/zvmaf_moving_average.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_thread.h"
#include "zvmaf/common/zvmaf_timer.h"
#include "zvmaf/media/zvmaf_media_sample.h"
#include "zvmaf/player/zvmaf_player_clock.h"
#include "zvmaf/player/zvmaf_player_engine.h"
#include "zvmaf/player/zvmaf_player_iostats.h"
#include "zvmaf/player/zvmaf_player_media_io.h"
#include "zvmaf/player/zvmaf_player_state.h"

namespace zvmaf {
namespace player {

// Queue a decoded sample by its kind into the decoded media queue, trying in steps of
// 100 ms up to `timeOutMS` unless `stopNow` is set: 0 or the failing status.
int QueueDecodedSample(DecodedMediaQueue& queue, const media::Sample& sample, int64_t timeOutMS,
                       const std::atomic<bool>* stopNow);

class DecoderService : private NonCopyable {
 public:
  DecoderService(const NodeStats& inputQueue, const NodeStats& decoder, const NodeStats& outputQueue,
                 const SharedPointer<Logger>& logger);
  ~DecoderService();

  int Open(const Engine::OpenParams& params, const SharedPointer<DecodedMediaQueue>& mediaQueue,
           const SharedPointer<State>& state);
  int Start();
  int Stop();
  int StopActual();
  void CloseActual();
  int SetSampleDesc(const media::Sample::Desc& desc);
  // The engine thread's way in: appends without waiting while the thread runs.
  int Spool(const media::Sample& sample);
  int64_t GetQueueSize();
  // `listener` (the engine thread's condition, outliving the service's thread) is broadcast
  // whenever the service takes the sample that leaves `count` in its queue, and when a stop
  // empties it: the thread that keeps the queue filled waits for that instead of looking
  // again every few milliseconds. Set before the service starts.
  void SetRoomListener(ConditionalVariable* listener, int64_t count);
  // The engine's stream mode: while it is not live, a picture waits for the decoded-picture
  // list to hold fewer than DecodedMediaQueue::ON_DEMAND_PICTURES. Set before the service
  // starts; without it pictures fill the whole list.
  void SetStreamMode(const std::atomic<int32_t>* streamMode);
  int32_t GetThreadState() const { return threadState_.load(); }
  ConditionalVariable& GetCond() { return cond_; }

 private:
  int ThreadFunction();
  void TellRoom(bool emptied);
  void HandleOutput(media::Sample output, bool inputIsVideo, Timer& decodeTimer, Timer& queueTimer,
                    Timer& convertTimer);
  void QueueOutput(const media::Sample& output, Timer& queueTimer);
  // Queues what the converter still holds back and lets it go; the next picture makes another.
  void DrainConverter(Timer& queueTimer);
  void WaitForPictureRoom(Timer& queueTimer);
  void ReportQueueLevels();

  ConditionalVariable cond_;
  NodeStats inputQueueStats_;
  NodeStats decoderStats_;
  NodeStats outputQueueStats_;
  SharedPointer<Logger> logger_;
  Engine::OpenParams openParams_;
  SharedPointer<DecoderDriver> driver_;
  SharedPointer<media::SampleList> workQueue_;
  std::atomic<ConditionalVariable*> roomListener_{nullptr};
  std::atomic<int64_t> roomCount_{-1};
  std::atomic<const std::atomic<int32_t>*> streamMode_{nullptr};
  SharedPointer<DecodedMediaQueue> mediaQ_;
  MovingAverage dbgDecodeAvg_;
  MovingAverage dbgVPPAvg_;
  SharedPointer<PictureConverter> converter_;
  PictureConverter::Params converterParams_;
  // Pictures the converter took and has not given out yet (its deinterlacer looks one ahead),
  // and when it last took one, on the steady clock: a live input that falls silent has its
  // last picture drained out of it instead of held until the next one comes.
  int64_t converterHeld_ = 0;
  int64_t converterFedNS_ = 0;
  media::Sample::Desc sampleDesc_;
  SharedPointer<State> state_;
  Timer reportTimer_;
  std::atomic<bool> stopNow_{false};
  bool isOpen_ = false;
  std::atomic<int32_t> threadState_{0};
  SharedPointer<Thread> thread_;
  uint32_t magic_ = kEngineMagic;
};

class DataDecoderService : private NonCopyable {
 public:
  DataDecoderService(const NodeStats& inputQueue, const NodeStats& decoder, const NodeStats& outputQueue,
                     const SharedPointer<Logger>& logger);
  ~DataDecoderService();

  int Open(const Engine::OpenParams& params, const SharedPointer<DecodedMediaQueue>& mediaQueue,
           const SharedPointer<State>& state);
  int Start();
  int Stop();
  int StopActual();
  void CloseActual();
  int Spool(const media::Sample& sample);
  int32_t GetThreadState() const { return threadState_.load(); }
  void SetSelectedProgramNumber(int32_t programNumber) { selectedProgramNumber_.store(programNumber); }
  int32_t GetSelectedProgramNumber() const { return selectedProgramNumber_.load(); }
  ConditionalVariable& GetCond() { return cond_; }

  // Decodes one KLV sample and queues its JSON text; for the thread and for tests.
  void DecodeSample(const media::Sample& sample);

 private:
  int ThreadFunction();

  ConditionalVariable cond_;
  NodeStats inputQueueStats_;
  NodeStats decoderStats_;
  NodeStats outputQueueStats_;
  SharedPointer<Logger> logger_;
  Engine::OpenParams openParams_;
  SharedPointer<media::SampleList> workQueue_;
  SharedPointer<DecodedMediaQueue> mediaQ_;
  MovingAverage dbgDecodeAvg_;
  SharedPointer<State> state_;
  std::atomic<bool> stopNow_{false};
  std::atomic<bool> isOpen_{false};
  rapidjson::Document dictionary_;
  // No program until the engine selects one, so nothing is decoded before.
  std::atomic<int32_t> selectedProgramNumber_{-1};
  std::atomic<int32_t> threadState_{0};
  SharedPointer<Thread> thread_;
  uint32_t magic_ = kEngineMagic;
};

class PictureRenderService : private NonCopyable {
 public:
  PictureRenderService(const NodeStats& render, const SharedPointer<::zvmaf::Clock>& timeSource);
  ~PictureRenderService();

  int Open(const Engine::OpenParams& params);
  void CloseActual();
  // Hands over a picture with the data samples moved along with it, in one step under cond_,
  // so the render thread never finds the data without the picture they came with.
  void RenderPicture(const media::Sample& picture, const std::vector<media::Sample>& data,
                     const NodeStats& dataOutputQueue);
  bool HasPendingPicture();
  void DropPendingPicture();
  int32_t GetThreadState() const { return threadState_.load(); }
  uint64_t GetOverrunCount() const { return overrunCounter_.load(); }
  ConditionalVariable& GetCond() { return cond_; }

 private:
  int ThreadFunction();
  // The caller holds cond_.
  void AddDataSample(const media::Sample& sample, const NodeStats& dataOutputQueue);

  Engine::OpenParams openParams_;
  media::Sample pending_;
  Timer handOverTimer_;
  Timer overrunTimer_;
  std::atomic<uint64_t> overrunCounter_{0};
  SharedPointer<media::SampleList> dataQueue_;
  bool stopNow_ = false;
  bool isOpen_ = false;
  ConditionalVariable cond_;
  std::atomic<int32_t> threadState_{0};
  SharedPointer<Thread> thread_;
  NodeStats renderStats_;
  SharedPointer<Logger> logger_;
  uint32_t magic_ = kEngineMagic;
};

class VideoService : private NonCopyable {
 public:
  VideoService(const SharedPointer<Logger>& logger, MyIOStats& ioStats,
               const std::atomic<int32_t>& streamMode);
  ~VideoService();

  int Open(const Engine::OpenParams& params, const SharedPointer<DecodedMediaQueue>& mediaQueue,
           const SharedPointer<Clock>& clock, const SharedPointer<State>& state);
  void CloseActual();
  void Flush();
  void SetLatencyTarget(uint32_t latencyMS) { latencyTarget_.store(latencyMS); }
  uint32_t GetLatencyTarget() const { return latencyTarget_.load(); }
  ConditionalVariable& GetCond() { return cond_; }
  SharedPointer<PictureRenderService> GetRenderer() { return pictureRenderer_; }

 private:
  int ThreadFunction();
  // Sleeps `sleepUS` on the open parameters' clock, ended early only by a close.
  void Pace(int64_t sleepUS);
  // The same on `time`.
  void PaceOn(const SharedPointer<::zvmaf::Clock>& time, int64_t sleepUS);

  SharedPointer<Logger> logger_;
  ConditionalVariable cond_;
  // What pacing sleeps on: the pictures' queue, which wakes cond_ at every insertion, does
  // not cut short a sleep towards a picture's time; a close does (paceStop_, under it).
  ConditionalVariable paceCond_;
  bool paceStop_ = false;
  MyIOStats& ioStats_;
  const std::atomic<int32_t>& streamMode_;
  Engine::OpenParams openParams_;
  SharedPointer<DecodedMediaQueue> mediaQ_;
  SharedPointer<Clock> clock_;
  media::Sample nextSample_;
  // The time of the last picture that left pacing (shown or discarded) since the last flush,
  // against which a picture's step back to another timeline is told; under cond_.
  int64_t previousTicks_ = Clock::kInvalidTicks;
  SharedPointer<PictureRenderService> pictureRenderer_;
  SharedPointer<State> state_;
  bool stopNow_ = false;
  bool isOpen_ = false;
  std::atomic<uint32_t> latencyTarget_{160};
  std::atomic<int32_t> threadState_{0};
  SharedPointer<Thread> thread_;
  uint32_t magic_ = kEngineMagic;
};

class AudioService : private NonCopyable {
 public:
  AudioService(const SharedPointer<Logger>& logger, MyIOStats& ioStats,
               const std::atomic<int32_t>& streamMode);
  ~AudioService();

  int Open(const Engine::OpenParams& params, const SharedPointer<DecodedMediaQueue>& mediaQueue,
           const SharedPointer<Clock>& clock, const SharedPointer<State>& state);
  int Start();
  int StopActual();
  void CloseActual();
  // Latency L > 0: target L, prebuffer L / 2; L = 0: both 1.
  void SetLatency(uint32_t latencyMS);
  uint32_t GetLatencyTarget() const { return latencyTarget_.load(); }
  uint32_t GetPrebuffer() const { return prebuffer_.load(); }
  ConditionalVariable& GetCond() { return cond_; }
  const SharedPointer<audioio::Mixer>& GetMixer() const { return openParams_.audioMixer; }
  // How often the thread has woken from a wait since it was made: once for each sample the
  // mixer takes in steady play.
  uint64_t GetWakeUps() const { return wakeUps_.load(); }

  static int AudioTrackFillCallback(audioio::Mixer::TrackFillCBResponse* response, int64_t playbackDelayMS,
                                    void* cbDataVPtr);
  static void AudioFreeBufferCallback(void* cbData);

 private:
  int ThreadFunction();
  // With cond_ held: sleeps on decodedCond_, with cond_ given up meanwhile, unless a stop is
  // asked for or `ready()` holds.
  template <typename Ready>
  void AwaitDecoded(Ready ready);
  // The same while the ready list is full and the player plays: until the mixer takes a
  // sample, the state changes or a stop comes.
  void AwaitTaken();
  // From the fill callback: the sample is off the ready list and its total.
  void WakeOnTaken();
  // Wakes the thread wherever it sleeps.
  void WakeThread();
  // Not while holding either wake condition's lock.
  void RemoveListeners();
  // The ready list holds the next buffers already.
  bool ReadyFull() const;
  void RunLatencyManager(audioio::Mixer::TrackFillCBResponse* response, int32_t samplerate);
  // Every 5 s while the track plays, on the service thread: where the sound waits on its way
  // to the speaker, and how far the newest decoded sound and picture are ahead of the clock.
  void ReportLatencyBreakdown();

  SharedPointer<Logger> logger_;
  ConditionalVariable cond_;
  // What the thread sleeps on, apart from cond_. The mixer takes from the ready list on the
  // audio device's thread in the middle of a render pass, which threads that hold cond_ wait
  // for (removing the track) or wait behind (volume and mute, on the mixer's lock), so the
  // fill callback cannot take cond_ to wake the thread. These are held by no one while
  // waiting for anything else, and taken after cond_, before the lists' locks and the decoded
  // media queue's mutex.
  // - `decodedCond_`: broadcast by the decoded-audio list when sound is queued, by a change of
  //   the engine state and by a stop.
  // - `taken_` under `takenMutex_`: while the ready list is full, woken by the fill callback
  //   once it has taken a sample, by a change of the engine state and by a stop. A pause
  //   reaches the thread from the state, not from the mixer, which may pull nothing meanwhile
  //   (stopped, or on a device that has stalled). Its wakers notify it after giving the lock
  //   up: woken under it, the thread would only wait again, for that lock, and the fill
  //   callback's waking it would cost two switches of the thread instead of one.
  ConditionalVariable decodedCond_;
  std::mutex takenMutex_;
  std::condition_variable taken_;
  MyIOStats& ioStats_;
  NodeStats outputQueueStats_;
  NodeStats renderStats_;
  const std::atomic<int32_t>& streamMode_;
  Engine::OpenParams openParams_;
  SharedPointer<DecodedMediaQueue> mediaQ_;
  SharedPointer<Clock> clock_;
  SharedPointer<media::SampleList> readyQ_;
  SharedPointer<media::SampleList> busyQ_;
  audioio::Mixer::TrackHandle* track_ = nullptr;
  Timer fillTimer_;
  // The time of the last buffer the mixer took (its device thread's alone once the track
  // runs), against which a step back to a new timeline is told.
  int64_t lastFillTicks_ = Clock::kInvalidTicks;
  Timer latencyReportTimer_;
  Timer breakdownTimer_;
  // The sound on the ready list, in whole milliseconds.
  std::atomic<int64_t> readyMS_{0};
  SharedPointer<State> state_;
  std::atomic<int32_t> threadState_{0};
  SharedPointer<Thread> thread_;
  std::atomic<bool> stopNow_{false};
  std::atomic<uint64_t> wakeUps_{0};
  bool isOpen_ = false;
  bool trackStarted_ = false;
  float averageLatency_ = 0.0f;
  std::atomic<uint32_t> prebuffer_{80};
  std::atomic<uint32_t> latencyTarget_{160};
  uint32_t magic_ = kEngineMagic;
};

}  // namespace player
}  // namespace zvmaf
