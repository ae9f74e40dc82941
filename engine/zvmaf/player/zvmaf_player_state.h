// What the threads of one player share: the engine State (play state and no-audio flag, with
// the condition variables to wake on every change) and the DecodedMediaQueue between the
// decoder services and the audio, video and data consumers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <vector>

#include "zvmaf/common/zvmaf_conditional_variable.h"
#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/media/zvmaf_media_framerate_tracker.h"
#include "zvmaf/media/zvmaf_media_sample.h"
#include "zvmaf/player/zvmaf_player_pacing.h"

namespace zvmaf {
namespace player {

class State : private NonCopyable {
 public:
  static constexpr int32_t UNSET = 0;
  static constexpr int32_t STOPPED = 1;
  static constexpr int32_t PLAYING = 2;
  static constexpr int32_t PAUSED = 3;

  State();

  int32_t Get() const { return state_.load(); }
  // Stores the value, then wakes every registered condition variable (broadcasting directly
  // one the caller holds, locking the others for the broadcast).
  void Set(int32_t value);
  bool GetNoAudio() const { return noAudio_.load(); }
  void SetNoAudio(bool noAudio) { noAudio_.store(noAudio); }

  // Never called while holding `cond`'s lock: a concurrent Set would wait for it.
  void AddListener(ConditionalVariable* cond);
  void RemoveListener(ConditionalVariable* cond);
  // A thread that sleeps on a standard condition variable under `mutex`: each change takes
  // and gives up `mutex`, then notifies `cond`, so the thread it wakes does not go on to wait
  // for the lock. Set is never called while holding `mutex`.
  void AddListener(std::mutex* mutex, std::condition_variable* cond);
  void RemoveListener(std::condition_variable* cond);

 private:
  std::atomic<int32_t> state_{UNSET};
  std::atomic<bool> noAudio_{false};
  // Not held across a broadcast: the broadcast takes each listener's lock, and a thread
  // that holds one of those may itself change the state. A listener is removed only once
  // no broadcast that may still reach it is under way.
  std::mutex mutex_;
  std::condition_variable broadcastDone_;
  int32_t broadcasting_ = 0;
  std::vector<ConditionalVariable*> listeners_;
  struct PlainListener {
    std::mutex* mutex;
    std::condition_variable* cond;
  };
  std::vector<PlainListener> plainListeners_;
};

class DecodedMediaQueue : private NonCopyable {
 public:
  static constexpr int64_t AUDIO_CAPACITY = 100;
  static constexpr int64_t VIDEO_CAPACITY = 10;
  // The pictures an on-demand input's decoder queues ahead. Such an input is read as fast as
  // the decoders take it, so its list would always be full, and each picture is the decoder's
  // own block (3 MB at 1080p, 12 MB at 2160p). Beside it the video service holds the next
  // picture until its time and the decoder one more waiting for room, so at 60 pictures a
  // second three are ready, some 50 ms, where decoding one takes a few. A live input keeps the
  // whole list: its latency target holds the backlog there, and the live clock shift reads
  // the list's depth.
  static constexpr int64_t ON_DEMAND_PICTURES = 1;
  static constexpr int64_t DATA_CAPACITY = 100;

  // 0, or the status of the list that could not be made (its line already written).
  static int Create(SharedPointer<DecodedMediaQueue>& out, const SharedPointer<Logger>& logger);

  // Empties the three lists, zeroes the totals and resets the frame-rate tracker.
  void Flush();

  // Take the front entry without waiting, and take its duration off the queued total.
  int DequeueVideo(media::Sample& out);
  int DequeueAudio(media::Sample& out);

  int64_t GetQueuedAudioMS();
  int64_t GetQueuedVideoMS();
  // A picture after its successful insert. Sound counts before its insert (and is taken
  // off again when the insert fails): the audio service wakes at the insert and reads the
  // total to know whether the prebuffer is full.
  void AddQueuedPicture(const media::Sample& picture);
  void AddQueuedAudio(const media::Sample& audio);
  void RemoveQueuedAudio(const media::Sample& audio);
  // The time (90 kHz) of the newest picture and of the newest sound queued since the last
  // flush; TimeStamp::kInValidValue while there was none. The latency trace measures the
  // clock against them.
  void GetNewestTicks(int64_t* pictureTicks, int64_t* soundTicks);
  // Whether the program played has sound, set by the engine from its tables: a picture that
  // finds the clock without an anchor waits a moment for the sound to set it.
  void SetSoundExpected(bool expected) { soundExpected_.store(expected); }
  bool IsSoundExpected() const { return soundExpected_.load(); }
  // A stamp step the video decoder decoded on across, for the video service to pace the
  // pictures on either side of it as one stream (ContinuedStep); each note has its own
  // number, from 1 on. False when none was noted since the last flush.
  void NoteContinuedStep(const ContinuedStep& step);
  bool GetContinuedStep(ContinuedStep& step, uint64_t& number);
  // When the video decoder service was last handed a compressed picture, on the open
  // parameters' clock (-1: none yet): the video service tells from it whether a live input's
  // pictures are coming.
  void NoteCompressedPicture(int64_t atNS) { compressedPictureNS_.store(atNS); }
  int64_t GetCompressedPictureNS() const { return compressedPictureNS_.load(); }

  SharedPointer<media::SampleList> audio;
  SharedPointer<media::SampleList> video;
  SharedPointer<media::SampleList> data;

 private:
  DecodedMediaQueue() { mutex_.ConstructorInit(); }

  Mutex mutex_;
  int64_t queuedAudioMS_ = 0;
  int64_t queuedVideoMS_ = 0;
  int64_t newestPictureTicks_ = TimeStamp::kInValidValue;
  int64_t newestSoundTicks_ = TimeStamp::kInValidValue;
  ContinuedStep continuedStep_;
  uint64_t continuedSteps_ = 0;
  bool continuedStepNoted_ = false;
  std::atomic<bool> soundExpected_{false};
  std::atomic<int64_t> compressedPictureNS_{-1};
  SharedPointer<media::FrameRateTracker> frameRateTracker_;
  SharedPointer<Logger> logger_;
};

// A media sample's duration in whole milliseconds, or the time-stamp invalid value.
int64_t SampleDurationMS(const media::Sample& sample);
// Its presentation time (PTS, else DTS, else its time stamp) in 90 kHz; false without any.
bool SampleTime90KHz(const media::Sample& sample, TimeStamp& out);

}  // namespace player
}  // namespace zvmaf
