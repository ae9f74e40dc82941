// zvmaf::audioio::WaveOut: the buffer-queue output that the 'WMME' render device drives,
// over a non-blocking ALSA PCM. Buffers are prepared, written in order behind each other
// and reported done only once played out: the frames written less the PCM's delay have
// passed the buffer's end. The PCM holds the whole queue, so a write never waits.
#pragma once

#include <cstdint>
#include <string>

#include "zvmaf/common/zvmaf_noncopyable.h"

struct _snd_pcm;

namespace zvmaf {
namespace audioio {

class WaveOut : private NonCopyable {
 public:
  static constexpr uint32_t WHDR_DONE = 1;
  static constexpr uint32_t WHDR_PREPARED = 2;
  static constexpr int MMSYSERR_NOERROR = 0;
  static constexpr int MMSYSERR_ERROR = 1;
  static constexpr int WAVERR_STILLPLAYING = 33;

  struct Header {
    void* data = nullptr;
    uint32_t bufferLength = 0;
    uint32_t flags = 0;
    // The stream position (in frames) just past this buffer once written.
    uint64_t endFrame = 0;
    uint64_t writtenFrames = 0;
    bool queued = false;
  };

  WaveOut() = default;
  ~WaveOut();

  // `device` is the ALSA PCM name ("default" when empty); `queueFrames` the frames the
  // queue holds in all.
  int Open(const std::string& device, uint32_t samplerate, uint64_t queueFrames);
  int PrepareHeader(Header* header);
  int Write(Header* header);
  // WAVERR_STILLPLAYING while the buffer has not been played out.
  int UnprepareHeader(Header* header);
  // Writes what a full PCM left over and marks the buffers that have been played out.
  void Poll(Header* const* headers, int count);
  int Pause();
  // Drops what is queued; WAVERR_STILLPLAYING when the PCM is busy and asks to be called
  // again.
  int Reset();
  int Close();
  bool IsOpen() const { return pcm_ != nullptr; }
  // Frames written and not yet heard.
  uint64_t GetQueuedFrames();

 private:
  int64_t PlayedFrames();
  void WriteFrom(Header* header);

  _snd_pcm* pcm_ = nullptr;
  uint64_t framesWritten_ = 0;
  uint64_t framesQueued_ = 0;  // frames handed to Write so far
};

}  // namespace audioio
}  // namespace zvmaf
