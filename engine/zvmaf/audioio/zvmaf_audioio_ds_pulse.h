// ZVMAF_AUDIOIO_DS: the ring-buffer output that the 'DSND' render device drives, over a
// PulseAudio playback stream. It owns a looping ring of whole chunks and an "AudioRender"
// thread that refills each chunk right after the play cursor has passed it; a feeder on the
// PulseAudio main-loop thread writes ring bytes, stale or fresh, whenever the stream has
// room, so the ring keeps sounding like a looping hardware buffer. The play cursor is the
// bytes fed less the bytes still queued in the stream, modulo the ring size; it stays at the
// ring's start until the server has begun to play. A chunk refilled now is heard once the
// feeder has reached it and the server has played what it holds by then.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_thread.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace zvmaf {
namespace audioio {

class ZVMAF_AUDIOIO_DS : private NonCopyable {
 public:
  // Fills `bytes` bytes at `chunk`; `latencyMS` is how long from now until the chunk's first
  // byte is heard. The result is not looked at.
  using FillFunction = bool (*)(void* chunk, int32_t bytes, int64_t latencyMS, void* data);

  ZVMAF_AUDIOIO_DS();
  ~ZVMAF_AUDIOIO_DS();

  // Connects to the PulseAudio server (never starting one) and opens a stream at
  // `samplerate` for chunks of `samplesPerChunk` 16-bit samples; false, in bounded time,
  // when there is no server, it does not answer, or it refuses the stream.
  bool Open(void* windowHandle, uint32_t samplerate, int32_t samplesPerChunk);
  bool CreateBuffers();
  bool Start(FillFunction fillFunction, void* fillData);
  // Waits for the thread by checking once a second.
  void Stop();
  void Close();
  int64_t GetPlaybackLatencyMS();
  // 0..255 to hundredths of a decibel of attenuation, applied to the stream.
  void SetVolume(int32_t volume);

  int32_t GetChunkCount() const { return chunkCount_; }
  int32_t GetRingSize() const { return ringSize_; }
  int32_t GetVolume() const { return volume_; }

 private:
  static void ContextStateCB(pa_context* context, void* data);
  static void StreamStateCB(pa_stream* stream, void* data);
  static void StreamWriteCB(pa_stream* stream, size_t bytes, void* data);
  static void StreamStartedCB(pa_stream* stream, void* data);

  bool WaitUntilReady(bool forStream);
  // On the main-loop thread: feeds ring bytes while the stream takes them.
  void Feed(size_t bytes);
  // Under the main-loop lock: the bytes written that the server has not yet played, from its
  // timing figures.
  bool Queued(uint64_t* queued);
  bool GetCurrentPosition(int32_t* playCursor);
  // Milliseconds from now until the byte at ring offset `offset` is heard: the way of the
  // feeder to it, and then what the server holds ahead of it.
  int64_t DelayUntilHeardMS(int32_t offset);
  void AudioThreadObject();
  void PlayRing(bool play);

  pa_threaded_mainloop* mainloop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  std::atomic<bool> started_{false};
  std::atomic<bool> threadRunning_{false};
  SharedPointer<Thread> thread_;
  uint32_t samplerate_ = 0;
  int32_t volume_ = 0;
  int32_t chunkCount_ = 0;
  int32_t samplesPerChunk_ = 0;
  int32_t ringSize_ = 0;
  int32_t writePosition_ = 0;
  // Guarded by the main-loop lock: the ring, how much of it has been fed, and whether the
  // server has begun to play what was fed since Start.
  std::vector<uint8_t> ring_;
  uint64_t bytesFed_ = 0;
  bool soundStarted_ = false;
  uint32_t streamBufferBytes_ = 0;
  FillFunction fillFunction_ = nullptr;
  void* fillData_ = nullptr;
};

}  // namespace audioio
}  // namespace zvmaf
