// The two pacers of the session router.
//
// zvmaf::media::StreamPacer evens out a bursty byte stream (a multiplexed transport stream
// headed for a network output): producers spool bytes at any time from any thread; a worker
// thread ("StreamPacer") takes everything spooled at the start of each interval and hands it
// to the write callback in equal slices, one per millisecond, while the next interval's bytes
// gather in the other buffer. The stream is delayed by one interval.
//
// zvmaf::media::StreamPacer2 releases media samples in real time by their time stamps: a
// worker thread ("StreamPacer2") takes samples from a bounded queue and hands each to the
// output callback when the time since a latched start has caught up with the sample's
// distance from the latched sample, re-latching when the two drift apart. A stream whose
// time goes back (a looped file starting over) goes on one step after its last sample, as
// the muxers' stamp fixer stamps it, when it comes in time for that, and is latched afresh
// otherwise. Audio sets the pace when present; pause, flush, program selection and an
// end-of-stream notice are offered.
//
// Both take their clock when made (the steady clock by default) and read time and wait only
// through it. Callbacks run on the worker thread with no lock held; they must not uninitialise
// their own pacer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/media/zvmaf_media_sample.h"

namespace zvmaf {
namespace media {

class StreamPacer : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = 'PACR';

  using WriteCallback = std::function<int64_t(const uint8_t* data, size_t size)>;

  class InitParams {
   public:
    static constexpr uint32_t MAGIC = 'PACR';
    InitParams() { ConstructorInit(); }
    InitParams(const InitParams& other) = default;
    InitParams& operator=(const InitParams& other) = default;
    virtual ~InitParams();
    void ConstructorInit() const;

    // The capacity of each of the two buffers; must not be 0.
    size_t pacingBufferSize = 10485760;
    // 0 or less switches pacing off: each interval's bytes go out in one call.
    int32_t pacingIntervalMS = 100;
    // Answers how many bytes it took; required.
    WriteCallback writeCallback;
    uint32_t magic_ = MAGIC;
  };

  class PIMPL;

  // A null parameter pointer stands for the defaults (whose missing callback fails).
  static Status Create(SharedPointer<StreamPacer>& out, const InitParams& params,
                       const SharedPointer<Clock>& clock = SharedPointer<Clock>());
  static Status Create(SharedPointer<StreamPacer>& out, const InitParams* params,
                       const SharedPointer<Clock>& clock = SharedPointer<Clock>());

  ~StreamPacer();

  Status Init(const InitParams* params);
  Status UnInit();
  // The bytes taken (the free space when less), 0 for no bytes, -1 while not running.
  int64_t SpoolBitStream(const void* data, size_t size);
  Status SetPacingInterval(int32_t ms);
  // -1 while not initialised.
  int64_t GetSpoolOverrunCount();
  int64_t GetWriteFailureCount();

 private:
  explicit StreamPacer(SharedPointer<Clock> clock);
  Status UnInitActual();

  Mutex mutex_;
  SharedPointer<Clock> clock_;
  std::unique_ptr<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

class StreamPacer2 : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = 'PACR';

  // 0 when the sample was taken; STATUS_BUFFER_QUEUE_FULL or STATUS_TIMEDOUT to be offered
  // the same sample again; anything else drops it. The end-of-stream call (an empty sample
  // with STATUS_EOS) ignores the answer.
  using OutputCallback = std::function<int32_t(const Sample& sample, int32_t status)>;

  class InitParams {
   public:
    static constexpr uint32_t MAGIC = 'PACR';
    InitParams() { ConstructorInit(); }
    InitParams(const InitParams& other) = default;
    InitParams& operator=(const InitParams& other) = default;
    virtual ~InitParams();
    void ConstructorInit() const;

    // 0 is taken as 1.
    size_t inputQueueSize = 250;
    // Raised to 3 x latchPrefillMS at start.
    int32_t pacingThresholdMS = 5000;
    // Negative is taken as 0.
    int32_t latchPrefillMS = 10;
    bool paceNonAudio = true;
    int32_t audioProximityMS = 2000;
    bool startPaused = false;
    OutputCallback outputCallback;
    uint32_t magic_ = MAGIC;
  };

  class PIMPL;

  static Status Create(SharedPointer<StreamPacer2>& out, const InitParams& params,
                       const SharedPointer<Clock>& clock = SharedPointer<Clock>());
  static Status Create(SharedPointer<StreamPacer2>& out, const InitParams* params,
                       const SharedPointer<Clock>& clock = SharedPointer<Clock>());

  ~StreamPacer2();

  Status Init(const InitParams* params);
  Status UnInit();
  // STATUS_UNINITIALIZED while not running, STATUS_PAUSED while paused, the queue's
  // STATUS_BUFFER_QUEUE_FULL when full (the producer keeps the sample).
  Status PushSample(const Sample& sample);
  int64_t GetQueueCount();
  // The queue's count and the number of samples the worker has taken off it so far (less any
  // a flush dropped), read together. The worker holds a sample it took until its time, so a
  // consumer that counts the samples handed to it knows from these whether any is still to
  // come: none is once the queue is empty and it has been handed as many as were taken.
  struct Backlog {
    int64_t queued = 0;
    uint64_t taken = 0;
  };
  Backlog GetBacklog();
  // -1 paces every program.
  Status SetPacingProgram(int32_t programNumber);
  Status SetEOS();
  Status Pause();
  Status UnPause();
  bool IsPaused();
  Status SetPacingThreshold(int32_t ms);
  // Empties the queue and drops the sample the worker holds.
  Status Flush();

 private:
  explicit StreamPacer2(SharedPointer<Clock> clock);
  Status UnInitActual();

  Mutex mutex_;
  SharedPointer<Clock> clock_;
  std::unique_ptr<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

}  // namespace media
}  // namespace zvmaf
