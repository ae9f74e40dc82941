// The demuxer's packet holders: AVPacketBuffer is an engine buffer whose bytes are those of
// one reference-counted FFmpeg packet, so a media sample can carry a packet without a copy
// (its holders come from a pool: one is needed per packet, and one let go of, its packet
// unreferenced, serves the next);
// AVReAllocHelper is a growing block in FFmpeg memory, always padded for FFmpeg's readers,
// that can become the data of such a packet; HasAnnexBStartCode tells whether bytes begin
// with an H.264/H.265 start code.
#pragma once

#include <cstdint>

#include "zvmaf/common/zvmaf_buffer.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_libav.h"

namespace zvmaf {
namespace FFMPEG {

class AVPacketBuffer : public Buffer {
 public:
  static constexpr uint32_t MAGIC = 'FDXR';

  // Each answers whether `handle` now holds the new buffer; on false it is empty.
  static bool Create(SharedPointer<AVPacketBuffer>& handle);
  // References the packet's data and copies its properties.
  static bool ReferenceFrom(SharedPointer<AVPacketBuffer>& handle, const AVPacket& packet);
  static bool ReferenceFrom(SharedPointer<AVPacketBuffer>& handle, const AVPacket* packet);
  // The packet takes over `data`, which must come from av_malloc with the input padding
  // behind it; null data or a size below 1 gives a packet of the properties alone.
  static bool CreateFromData(SharedPointer<AVPacketBuffer>& handle, const AVPacket& props, uint8_t* data,
                             int size);
  static bool CreateFromData(SharedPointer<AVPacketBuffer>& handle, const SharedPointer<AVPacketBuffer>& props,
                             uint8_t* data, int size);

  AVPacketBuffer();
  ~AVPacketBuffer() override;

  AVPacket* GetAVPacket() const { return avPacket_; }

 protected:
  uint64_t DoGetBufferSize() const override;
  const uint8_t* DoGetBufferPtr() const override;
  uint8_t* DoGetMutableBufferPtr() override;

 private:
  AVPacket* avPacketObjPtr_ = nullptr;
  AVPacket* avPacket_ = nullptr;
  uint32_t magic_ = MAGIC;
};

class AVReAllocHelper {
 public:
  static constexpr uint32_t MAGIC = 'FDXR';

  AVReAllocHelper() = default;
  AVReAllocHelper(const AVReAllocHelper&) = delete;
  AVReAllocHelper& operator=(const AVReAllocHelper&) = delete;
  ~AVReAllocHelper();

  // False for null data or a length of 0, and when the block cannot grow (it is then gone).
  bool Append(const uint8_t* data, uint64_t length);

  // Handed over to CreateFromData, the caller clears `data_` so it is not freed twice.
  uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
  uint32_t magic_ = MAGIC;
};

bool HasAnnexBStartCode(const uint8_t* data, uint64_t size);

}  // namespace FFMPEG
}  // namespace zvmaf
