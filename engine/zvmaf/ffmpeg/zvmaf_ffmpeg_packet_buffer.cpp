#include "zvmaf/ffmpeg/zvmaf_ffmpeg_packet_buffer.h"

#include <cstdio>
#include <cstring>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_helpers.h"

namespace zvmaf {
namespace FFMPEG {

namespace {
constexpr const char* kPacketBufferTag = "ZVMAF:FFMPEG:DEMUXER";
}  // namespace

AVPacketBuffer::AVPacketBuffer() {
  ConstructorInit();
  avPacketObjPtr_ = ffmpeg.av_packet_alloc();
  avPacket_ = avPacketObjPtr_;
  if (avPacketObjPtr_ == nullptr) {
    ZVMAF_ERROR_PRINTF(ZVMAF_INTEGRITY_TEXT);
    ZVMAF_ASSERT_FAILED("avPacketObjPtr_ != NULL");
  }
}

AVPacketBuffer::~AVPacketBuffer() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  if (avPacketObjPtr_ != nullptr) ffmpeg.av_packet_free(&avPacketObjPtr_);
  avPacket_ = nullptr;
}

bool AVPacketBuffer::Create(SharedPointer<AVPacketBuffer>& handle) {
  auto* buffer = new AVPacketBuffer();
  ffmpeg.av_packet_unref(buffer->avPacket_);
  handle.reset(buffer);
  if (!handle.HasObject()) {
    ZVMAF_ERROR_PRINTF("%s: Allocating Sample Buffer.\n", kPacketBufferTag);
    return false;
  }
  return true;
}

bool AVPacketBuffer::ReferenceFrom(SharedPointer<AVPacketBuffer>& handle, const AVPacket& packet) {
  if (!Create(handle)) return false;
  if (ffmpeg.av_packet_ref(handle->avPacket_, &packet) != 0) {
    ZVMAF_ERROR_PRINTF("%s: Error Referencing AVPacket.\n", kPacketBufferTag);
    handle.reset();
    return false;
  }
  return true;
}

bool AVPacketBuffer::ReferenceFrom(SharedPointer<AVPacketBuffer>& handle, const AVPacket* packet) {
  if (packet == nullptr) {
    ZVMAF_ERROR_PRINTF("%s: NULL Pointer Deref.\n", kPacketBufferTag);
    handle.reset();
    return false;
  }
  return ReferenceFrom(handle, *packet);
}

bool AVPacketBuffer::CreateFromData(SharedPointer<AVPacketBuffer>& handle, const AVPacket& props, uint8_t* data,
                                    int size) {
  if (!Create(handle)) return false;
  const int copied = ffmpeg.av_packet_copy_props(handle->avPacket_, &props);
  ZVMAF_ASSERT_TEXT(copied == 0, "ffmpeg.av_packet_copy_props(&handle->avPacket_, &props) == 0");
  if (data != nullptr && size > 0) {
    const int taken = ffmpeg.av_packet_from_data(handle->avPacket_, data, size);
    ZVMAF_ASSERT_TEXT(taken == 0, "ffmpeg.av_packet_from_data(&handle->avPacket_, data, size) == 0");
    ZVMAF_ASSERT_TEXT(handle->GetBufferPtr() == data, "handle->GetBufferPtr() == data");
  }
  return true;
}

bool AVPacketBuffer::CreateFromData(SharedPointer<AVPacketBuffer>& handle,
                                    const SharedPointer<AVPacketBuffer>& props, uint8_t* data, int size) {
  if (!props.HasObject()) {
    ZVMAF_ERROR_PRINTF("%s: Props is not Initialized.\n", kPacketBufferTag);
    std::perror("");
    handle.reset();
    return false;
  }
  return CreateFromData(handle, *props->avPacket_, data, size);
}

uint64_t AVPacketBuffer::DoGetBufferSize() const {
  ZVMAF_ASSERT(avPacket_->size >= 0);
  return static_cast<uint64_t>(avPacket_->size);
}

const uint8_t* AVPacketBuffer::DoGetBufferPtr() const { return avPacket_->data; }

uint8_t* AVPacketBuffer::DoGetMutableBufferPtr() { return avPacket_->data; }

AVReAllocHelper::~AVReAllocHelper() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  if (data_ != nullptr) ffmpeg.av_freep(&data_);
}

bool AVReAllocHelper::Append(const uint8_t* data, uint64_t length) {
  if (data == nullptr || length == 0) return false;
  const int result = ffmpeg.av_reallocp(&data_, size_ + length + Private::kInputPadding);
  if (result != 0) {
    ZVMAF_ERROR_PRINTF("%s: Error '%s' reallocating memory.\n", kPacketBufferTag, Private::AVErrorToString(result).c_str());
    size_ = 0;
    return false;
  }
  std::memcpy(data_ + size_, data, length);
  size_ += length;
  // FFmpeg's bitstream readers may look past the end: the padding must read as zeros, and
  // the reallocation leaves it as whatever the heap held.
  std::memset(data_ + size_, 0, Private::kInputPadding);
  return true;
}

bool HasAnnexBStartCode(const uint8_t* data, uint64_t size) {
  if (data == nullptr) {
    ZVMAF_ERROR_PRINTF("%s: NULL Pointer Deref.\n", kPacketBufferTag);
    return false;
  }
  if (size < 3) return false;
  if (data[0] == 0 && data[1] == 0 && data[2] == 1) return true;
  if (size == 3) return false;
  return data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1;
}

}  // namespace FFMPEG
}  // namespace zvmaf
