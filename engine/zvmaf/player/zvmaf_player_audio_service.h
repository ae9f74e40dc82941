// AudioService: a track on the mixer fed from the decoded sound, with the latency manager that
// keeps the sound's delay at its target.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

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
#include "zvmaf/player/zvmaf_player_pacing.h"
#include "zvmaf/player/zvmaf_player_service_thread.h"
#include "zvmaf/player/zvmaf_player_state.h"

namespace zvmaf {
namespace player {

class AudioService : public ServiceThread {
 public:
  AudioService(const SharedPointer<Logger>& logger, MyIOStats& ioStats,
               const std::atomic<int32_t>& streamMode);
  ~AudioService();

  int Open(const Engine::OpenParams& params, const SharedPointer<DecodedMediaQueue>& mediaQueue,
           const SharedPointer<Clock>& clock, const SharedPointer<State>& state);
  // Adds the track and starts the thread, after a stop of what played before.
  using ServiceThread::Start;
  using ServiceThread::StopActual;
  using ServiceThread::CloseActual;
  // Latency L > 0: target L, prebuffer L / 2; L = 0: both 1.
  void SetLatency(uint32_t latencyMS);
  uint32_t GetLatencyTarget() const { return latencyTarget_.load(); }
  uint32_t GetPrebuffer() const { return prebuffer_.load(); }
  const SharedPointer<audioio::Mixer>& GetMixer() const { return openParams_.audioMixer; }
  // How often the thread has woken from a wait since it was made: in steady play, once for each
  // sample the mixer takes of a live stream, once for every few of a stream played on demand.
  uint64_t GetWakeUps() const { return wakeUps_.load(); }

  static int AudioTrackFillCallback(audioio::Mixer::TrackFillCBResponse* response, int64_t playbackDelayMS,
                                    void* cbDataVPtr);
  static void AudioFreeBufferCallback(void* cbData);

 private:
  int ThreadFunction() override;
  int PrepareStart() override;
  // The thread may sleep on either of its wake conditions rather than on cond_.
  void WakeToStop() override { WakeThread(); }
  void ResetAfterStop() override;
  // With cond_ held: sleeps on decodedCond_, with cond_ given up meanwhile, unless a stop is
  // asked for or `ready()` holds.
  template <typename Ready>
  void AwaitDecoded(Ready ready);
  // The same while the ready list needs no topping up and the player plays: until the mixer
  // takes it down to where it does, the state changes or a stop comes.
  void AwaitTaken();
  // From the fill callback: the sample is off the ready list and its total.
  void WakeOnTaken();
  // Wakes the thread wherever it sleeps.
  void WakeThread();
  // Not while holding either wake condition's lock.
  void RemoveListeners();
  // The ready list holds the next buffers already: a live stream's the next kReadyAheadMS
  // (its backlog waits decoded, where the latency manager steers it), one played on demand
  // as many samples as the list takes.
  bool ReadyFull() const;
  // The mixer has taken the ready list down to where the thread tops it up again: at once for a
  // live stream, at kReadyAheadMS for one played on demand, so that the thread wakes once for
  // several samples taken.
  bool ReadyLow() const;
  // On the service thread: the ready list is to be topped up now.
  bool WantsTopUp() const { return !ReadyFull() && (toppingUp_ || ReadyLow()); }
  bool Live() const { return streamMode_.load() == Engine::STREAM_MODE_LIVE; }
  // From the fill callback: the sound's stamps went to a new timeline at `time` (the time heard
  // now); the clock starts it, or stays with the pictures where they did not go with it.
  void TakeSoundBreak(const TimeStamp& time);
  // From the fill callback: how far the newest decoded picture lies ahead of the clock.
  void NotePictureLead();
  // durationMS: the buffer being handed over.
  void RunLatencyManager(audioio::Mixer::TrackFillCBResponse* response, int32_t samplerate, int64_t durationMS);
  // Every 5 s while the track plays, on the service thread: where the sound waits on its way
  // to the speaker, and how far the newest decoded sound and picture are ahead of the clock.
  void ReportLatencyBreakdown();

  // What the thread sleeps on, apart from cond_. The mixer takes from the ready list on the
  // audio device's thread in the middle of a render pass, which threads that hold cond_ wait
  // for (removing the track) or wait behind (volume and mute, on the mixer's lock), so the
  // fill callback cannot take cond_ to wake the thread. These are held by no one while
  // waiting for anything else, and taken after cond_, before the lists' locks and the decoded
  // media queue's mutex.
  // - `decodedCond_`: broadcast by the decoded-audio list when sound is queued, by a change of
  //   the engine state and by a stop.
  // - `taken_` under `takenMutex_`: while the ready list needs no topping up, woken by the
  //   fill callback once it has taken the list down to its low mark, by a change of the engine state and by a stop. A pause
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
  // Since the mixer last took a buffer; a gap anchors the clock again. It and the two report
  // timers run on the open parameters' clock, made by Open.
  SharedPointer<Timer> fillTimer_;
  // The time of the last buffer the mixer took (its device thread's alone once the track
  // runs), against which a step back to a new timeline is told.
  int64_t lastFillTicks_ = Clock::kInvalidTicks;
  // How far the newest decoded picture lay ahead of the clock at the last fill that moved it
  // (the device thread's alone once the track runs), against which a break of the sound's
  // stamps is told from one of both streams.
  int64_t pictureLeadTicks_ = Clock::kInvalidTicks;
  SharedPointer<Timer> latencyReportTimer_;
  SharedPointer<Timer> breakdownTimer_;
  // The sound on the ready list, in whole milliseconds.
  std::atomic<int64_t> readyMS_{0};
  SharedPointer<State> state_;
  std::atomic<uint64_t> wakeUps_{0};
  bool trackStarted_ = false;
  // The thread is topping the ready list up, from its low mark until it is full.
  bool toppingUp_ = false;
  // The latency manager's reading of the track (its device thread's alone once it runs).
  LatencyHold latencyHold_;
  // A latency set to another value while a track plays: the manager steers to it.
  std::atomic<bool> latencyChanged_{false};
  std::atomic<uint32_t> prebuffer_{80};
  std::atomic<uint32_t> latencyTarget_{160};
};

}  // namespace player
}  // namespace zvmaf
