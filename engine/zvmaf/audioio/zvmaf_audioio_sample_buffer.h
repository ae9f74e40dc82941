// zvmaf::audioio::SampleBuffer and SampleBufferPool: interleaved signed 16-bit stereo audio
// for the audio output. A SampleBuffer is a growable array of frames (one 32-bit word per
// frame, left sample first) with a read position and a guard word at each end of its block;
// the mixer keeps one per queued fill response. A SampleBufferPool is a fixed ring of equally
// sized sample buffers; the waveOut render device keeps one per output buffer and fills it
// through the device fill callback.
//
// SamplesToMilliSeconds turns a frame count at a rate into whole milliseconds for the mixer
// and the render devices.
#pragma once

#include <cstdint>

#include "zvmaf/common/zvmaf_noncopyable.h"

namespace zvmaf {
namespace audioio {

// The render devices' fill callback: fill `frameCount` frames at `frames` for a device
// running at `samplerate`, whose first frame is heard in about `playbackDelayMS`. Its
// result is not looked at.
using FillCBFunction = int (*)(int32_t* frames, uint64_t frameCount, uint32_t samplerate,
                               int64_t playbackDelayMS, void* fillCBData);

// The one audio format of the output stage.
inline constexpr int32_t kChannels = 2;
inline constexpr int32_t kBytesPerSample = 2;
inline constexpr int32_t kBytesPerFrame = 4;

// Guard words at both ends of every buffer block.
inline constexpr uint32_t kGuardPING = 0x50494E47;
inline constexpr uint32_t kGuardPONG = 0x504F4E47;

// 0 for no frames; `defaultValue` for a rate below 1 or a duration that is no valid time
// stamp; else the duration of `frames` at `samplerate` in whole milliseconds, truncated.
int64_t SamplesToMilliSeconds(uint64_t frames, int32_t samplerate, int64_t defaultValue);

class SampleBuffer : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = 'SBUF';

  SampleBuffer();
  ~SampleBuffer();

  void ConstructorInit();

  // Frees the block; every field back to 0.
  int UnInit();

  // A fresh block for `frames` frames (content not kept), read position 0. 0, or -2000 with
  // the buffer left empty.
  int SetSize(uint64_t frames);
  // Resizes keeping the content: the block grows (keeping its frames) when there is none or
  // `frames` exceeds the current size; the read position is clamped to the new size or, with
  // `resetReadPosition`, set to 0. 0, or -2000 with the buffer unchanged.
  int SetSize(uint64_t frames, bool resetReadPosition);
  // Room for `frames` frames, read position 0, for a buffer that is about to be written
  // afresh: the block is kept when it holds that many (its content is not cleared) and only
  // grows when it does not, so a buffer refilled again and again allocates only until it has
  // held its largest fill. 0, or -2000 with the buffer unchanged.
  int Fit(uint64_t frames);

  // A block exists and both guard words are intact.
  bool CheckBuffer() const;

  // The first unread frame; null without a block.
  int32_t* GetData() const;
  uint64_t GetFrameCount() const;
  uint64_t GetByteCount() const;
  // The whole valid size, read frames included.
  uint64_t GetSize() const { return size_; }
  uint64_t GetReadPosition() const { return readPosition_; }
  // The frames the block holds, whatever the size; 0 without a block.
  uint64_t GetCapacity() const { return allocatedWords_ > 2 ? allocatedWords_ - 2 : 0; }

  int Consume(uint64_t frames);
  int Rewind();

  // Zeroes the unread frames; false without a block.
  bool FillBufferSilence();
  // Has `fillCBFunction` write the unread frames; false without a block.
  bool FillBuffer(FillCBFunction fillCBFunction, uint32_t samplerate, int64_t playbackDelayMS,
                  void* fillCBData);

  static int32_t GetChannels() { return kChannels; }
  static int32_t GetBytesPerSample() { return kBytesPerSample; }
  static int32_t GetBytesPerFrame() { return kBytesPerFrame; }

 private:
  void Free();
  bool Reallocate(uint64_t frames, bool keepContent);

  int32_t* allocation_ = nullptr;
  uint64_t allocatedWords_ = 0;
  int32_t* data_ = nullptr;
  uint64_t size_ = 0;
  uint64_t readPosition_ = 0;
  uint32_t magic_ = MAGIC;
};

class SampleBufferPool : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = 'SBUF';

  SampleBufferPool();
  ~SampleBufferPool();

  void ConstructorInit();

  // `bufferCount` buffers of `framesPerBuffer` frames; 0, -1004 for a count or size of 0,
  // -2000 when a buffer cannot be made (the pool is then uninitialised).
  int Init(uint64_t framesPerBuffer, uint64_t bufferCount);
  int UnInit();

  // The operations of the current buffer; -1000, false, 0 or null while uninitialised.
  int SetSize(uint64_t frames, bool resetReadPosition);
  bool CheckBuffer() const;
  bool CheckBuffers() const;
  int32_t* GetData() const;
  // The first unread frame of buffer `index`; null for an index beyond the pool.
  int32_t* GetBufferData(uint64_t index) const;
  int Consume(uint64_t frames);
  int Rewind();
  uint64_t GetFrameCount() const;
  uint64_t GetByteCount() const;
  // Moves on to the next buffer, back to the first after the last.
  bool NextBuffer();
  bool FillBufferSilence();
  bool FillBuffer(FillCBFunction fillCBFunction, uint32_t samplerate, int64_t playbackDelayMS,
                  void* fillCBData);
  // Every buffer in index order; false at the first buffer without a block.
  bool FillAllBuffersSilence();
  bool FillBuffers(FillCBFunction fillCBFunction, uint32_t samplerate, int64_t playbackDelayMS,
                   void* fillCBData);

  uint64_t GetCount() const { return count_; }
  uint64_t GetCurrentIndex() const { return current_; }
  // The format constants, 0 while the pool holds no buffers.
  int32_t GetChannels() const { return count_ > 0 ? kChannels : 0; }
  int32_t GetBytesPerSample() const { return count_ > 0 ? kBytesPerSample : 0; }
  int32_t GetBytesPerFrame() const { return count_ > 0 ? kBytesPerFrame : 0; }

 private:
  SampleBuffer* Current() const;

  SampleBuffer** sampleBuffers_ = nullptr;
  uint64_t count_ = 0;
  uint64_t current_ = 0;
  uint32_t magic_ = MAGIC;
};

}  // namespace audioio
}  // namespace zvmaf
