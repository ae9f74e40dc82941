#include "zvmaf/ffmpeg/zvmaf_ffmpeg_packet_buffer.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_helpers.h"

namespace zvmaf {
namespace FFMPEG {

namespace {
constexpr const char* kPacketBufferTag = "ZVMAF:FFMPEG:DEMUXER";

// The holders of packets let go of, each with its FFmpeg packet (unreferenced) and the block
// of its shared count: every packet read needs a holder, and one that comes back serves the
// next instead of three allocations. At most kKeptHolders are kept (the decoders' queues can
// hold thousands of packets for a moment; what comes back beyond that is freed). The lock is
// held only to move a holder or a block. Made once, never destroyed: holders come back from
// any thread until the process ends.
class HolderPool {
 public:
  static constexpr size_t kKeptHolders = 1024;

  static HolderPool& Get() {
    static auto* pool = new HolderPool();
    return *pool;
  }

  AVPacketBuffer* Take() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!holders_.empty()) {
        AVPacketBuffer* holder = holders_.back();
        holders_.pop_back();
        return holder;
      }
    }
    return new AVPacketBuffer();
  }

  // The holder's packet is unreferenced already.
  void Give(AVPacketBuffer* holder) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (holders_.size() < kKeptHolders) {
        if (holders_.capacity() == 0) holders_.reserve(kKeptHolders);
        holders_.push_back(holder);
        return;
      }
    }
    delete holder;
  }

  void* TakeBlock(size_t size) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (blockSize_ == 0) blockSize_ = size;
      if (size == blockSize_ && !blocks_.empty()) {
        void* block = blocks_.back();
        blocks_.pop_back();
        return block;
      }
    }
    return ::operator new(size);
  }

  void GiveBlock(void* block, size_t size) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (size == blockSize_ && blocks_.size() < kKeptHolders) {
        if (blocks_.capacity() == 0) blocks_.reserve(kKeptHolders);
        blocks_.push_back(block);
        return;
      }
    }
    ::operator delete(block);
  }

 private:
  std::mutex mutex_;
  std::vector<AVPacketBuffer*> holders_;
  std::vector<void*> blocks_;
  size_t blockSize_ = 0;
};

// Makes the shared counts of pooled holders in the pool's blocks.
template <typename T>
struct HolderBlockAllocator {
  using value_type = T;
  HolderBlockAllocator() = default;
  template <typename U>
  HolderBlockAllocator(const HolderBlockAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(HolderPool::Get().TakeBlock(n * sizeof(T))); }
  void deallocate(T* block, size_t n) { HolderPool::Get().GiveBlock(block, n * sizeof(T)); }
  template <typename U>
  bool operator==(const HolderBlockAllocator<U>&) const {
    return true;
  }
};

// The last owner's release: the packet lets go of its data, the holder goes back.
void ReturnHolder(AVPacketBuffer* holder) {
  ffmpeg.av_packet_unref(holder->GetAVPacket());
  HolderPool::Get().Give(holder);
}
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
  AVPacketBuffer* buffer = HolderPool::Get().Take();
  ffmpeg.av_packet_unref(buffer->avPacket_);
  handle = SharedPointer<AVPacketBuffer>(std::shared_ptr<AVPacketBuffer>(buffer, &ReturnHolder,
                                                                        HolderBlockAllocator<AVPacketBuffer>()));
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
