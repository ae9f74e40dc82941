// ZVMAF_AUDIOIO_DS: the ring output that the 'DSND' render device drives, over a PulseAudio
// playback stream. It owns a ring of whole chunks and an "AudioRender" thread that fills the
// ring's next chunk and writes it to the stream whenever the stream holds no more than its
// lead (kOutputStallMS beyond one chunk): the server's own buffer plays the part of the
// looping hardware buffer, and the chunks of the ring are where each fill is made. Between
// chunks the thread sleeps until the server will have played enough for the next one, by the
// server's figures and the sample rate, so it wakes once for each chunk it writes. A ring
// refilled behind a play cursor would have every chunk wait nearly the whole ring (140 ms
// with 10 ms chunks) before it is heard; written just in time, a chunk is heard once the
// sound queued before it has played, a few tens of milliseconds later.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "zvmaf/common/zvmaf_conditional_variable.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_thread.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_operation;

namespace zvmaf {
namespace audioio {

class ZVMAF_AUDIOIO_DS : private NonCopyable {
 public:
  // Fills `bytes` bytes at `chunk`; `latencyMS` is how long from now until the chunk's first
  // byte is heard. False when nothing plays (the chunk is silence and no sound is on its way):
  // the thread then writes no more until Resume, and the stream plays out what it holds.
  using FillFunction = bool (*)(void* chunk, int32_t bytes, int64_t latencyMS, void* data);

  ZVMAF_AUDIOIO_DS();
  ~ZVMAF_AUDIOIO_DS();

  // Connects to the PulseAudio server (never starting one) and opens a stream at
  // `samplerate` for chunks of `samplesPerChunk` 16-bit samples, asking the server to keep
  // its own latency within the lead; false, in bounded time, when there is no server, it does
  // not answer, or it refuses the stream.
  bool Open(void* windowHandle, uint32_t samplerate, int32_t samplesPerChunk);
  bool CreateBuffers();
  bool Start(FillFunction fillFunction, void* fillData);
  // Wakes the thread and waits for it to end (woken by its end, checking once a second).
  void Stop();
  // Sound may come again: a thread that rests since a fill said nothing plays writes again.
  void Resume();
  void Close();
  int64_t GetPlaybackLatencyMS();
  // 0..255 to hundredths of a decibel of attenuation, applied to the stream.
  void SetVolume(int32_t volume);

  int32_t GetChunkCount() const { return chunkCount_; }
  int32_t GetRingSize() const { return ringSize_; }
  int32_t GetVolume() const { return volume_; }
  // How often the thread has woken from a wait since it was made.
  uint64_t GetWakeUps() const { return wakeUps_.load(); }

 private:
  static void ContextStateCB(pa_context* context, void* data);
  static void StreamStateCB(pa_stream* stream, void* data);

  bool WaitUntilReady(bool forStream);
  // Under the main-loop lock: the bytes written that have not been heard yet, from the
  // server's timing figures, and how many of them the sink itself holds.
  bool Queued(uint64_t* queued, uint64_t* inSink);
  // Under the main-loop lock: asks the server for new timing figures, unless it is still
  // answering the last request.
  void RefreshTiming();
  // Whether the stream holds room for one more chunk within the lead.
  struct Room {
    // The stream can tell.
    bool known = false;
    // The server plays the stream and its figures say how far.
    bool playing = false;
    // The bytes written and not yet heard.
    uint64_t queued = 0;
    // The bytes the server must play before the chunk fits; 0 when it fits now.
    uint64_t shortBy = 0;
  };
  // Under the main-loop lock.
  Room ReadRoom();
  Room RoomForChunk();
  // Writes the chunk and tells the room for the next one.
  Room WriteChunk(const uint8_t* chunk, int32_t bytes);
  // Up to `milliSeconds`, or until Stop.
  void Sleep(int64_t milliSeconds);
  // After a fill that said nothing plays: until Resume or Stop, unless a Resume came since
  // the fill began.
  void Rest();
  void AudioThreadObject();
  void PlayRing(bool play);

  pa_threaded_mainloop* mainloop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  std::atomic<bool> started_{false};
  std::atomic<bool> threadRunning_{false};
  // What the thread sleeps on between chunks and Stop on the thread's end; a clearing of
  // started_ or threadRunning_ is broadcast under it.
  ConditionalVariable wake_;
  std::atomic<uint64_t> wakeUps_{0};
  // Under wake_: a Resume since the thread's last fill began.
  bool resumed_ = false;
  SharedPointer<Thread> thread_;
  uint32_t samplerate_ = 0;
  int32_t volume_ = 0;
  int32_t chunkCount_ = 0;
  int32_t samplesPerChunk_ = 0;
  int32_t ringSize_ = 0;
  int32_t writePosition_ = 0;
  // The most the stream holds once a chunk is written: one chunk and kOutputStallMS.
  uint64_t leadBytes_ = 0;
  // Filled and read by the render thread only.
  std::vector<uint8_t> ring_;
  // Under the main-loop lock: what has been written since Start.
  uint64_t bytesWritten_ = 0;
  pa_operation* timingUpdate_ = nullptr;
  uint32_t streamBufferBytes_ = 0;
  FillFunction fillFunction_ = nullptr;
  void* fillData_ = nullptr;
};

}  // namespace audioio
}  // namespace zvmaf
