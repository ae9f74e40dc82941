#include "zvmaf/ffmpeg/zvmaf_ffmpeg_decoder_pictures.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>

#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"

namespace zvmaf {
namespace FFMPEG {

namespace {

// Every plane starts on a cache line, which is more than any SIMD load of the codecs or the
// converters needs, and is followed by slack that their over-reads may touch.
constexpr size_t kAlign = 64;
constexpr size_t kSlack = 16 + kAlign;

size_t AlignUp(size_t value) { return (value + kAlign - 1) & ~(kAlign - 1); }

// The size of the pages the kernel can back a large block with in one go.
constexpr size_t kLargePage = size_t{2} << 20;

size_t RoundUp(size_t value, size_t unit) { return (value + unit - 1) / unit * unit; }

void ReleaseBlock(void* length, uint8_t* data) { ::munmap(data, reinterpret_cast<size_t>(length)); }

// A block straight from the system rather than from the heap. Fresh anonymous memory is zero,
// as FFmpeg's own picture pools make theirs, without a pass over every byte; and the kernel
// fills it at once, in 2 MB pages where it can, instead of taking a page fault for every 4 kB
// the codec first writes. A stream's first pictures spent most of their decoding in those two.
// Large pages also spare the codec's reads of its reference pictures most of their address
// translations. The block ends at the page after its last byte, not at a large page: the
// kernel backs the whole large pages within it with large pages and the rest with ordinary
// ones, where rounding up to a large page would keep up to 2 MB more of every picture
// resident (a 1080p picture of 3.2 MB took 4 MB).
AVBufferRef* AllocateBlock(size_t size) {
  if (size == 0 || size > SIZE_MAX - 2 * kLargePage) return nullptr;
  const bool large = size >= kLargePage;
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const size_t length = RoundUp(size, page);
  // Large blocks start on a large page: mapped with one to spare, the parts around it go back.
  const size_t mapped = large ? length + kLargePage : length;
  void* at = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) return nullptr;
  auto* start = static_cast<uint8_t*>(at);
  if (large) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(start);
    const size_t before = RoundUp(address, kLargePage) - address;
    if (before > 0) ::munmap(start, before);
    start += before;
    const size_t after = mapped - before - length;
    if (after > 0) ::munmap(start + length, after);
    // Refused where large pages are off: the block then has ordinary pages.
    ::madvise(start, length, MADV_HUGEPAGE);
  }
#ifdef MADV_POPULATE_WRITE
  // Refused by kernels before 5.14: the pages then come as the codec writes them.
  ::madvise(start, length, MADV_POPULATE_WRITE);
#endif
  AVBufferRef* block = ffmpeg.av_buffer_create(start, size, &ReleaseBlock, reinterpret_cast<void*>(length), 0);
  if (block == nullptr) ::munmap(start, length);
  return block;
}

bool DecodesIntoGivenMemory(const AVCodecContext* context, const AVFrame* frame) {
  const AVPixFmtDescriptor* descriptor = ffmpeg.av_pix_fmt_desc_get(static_cast<enum AVPixelFormat>(frame->format));
  constexpr uint64_t kOtherLayouts = AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM;
  return descriptor != nullptr && (descriptor->flags & kOtherLayouts) == 0 && context->codec != nullptr &&
         (context->codec->capabilities & AV_CODEC_CAP_DR1) != 0 && context->hw_frames_ctx == nullptr &&
         frame->width > 0 && frame->height > 0;
}

}  // namespace

PictureBlocks::~PictureBlocks() {
  // Blocks still held elsewhere keep the pool until they come back.
  if (pool_ != nullptr) ffmpeg.av_buffer_pool_uninit(&pool_);
}

bool PictureBlocks::LayOut(AVCodecContext* context, enum AVPixelFormat format, int width, int height, Layout& out) {
  out = Layout();
  // The codec's own padding of the size (macroblock rows, edges) and of the strides, as its
  // default allocation makes them.
  int w = width;
  int h = height;
  int strideAlign[AV_NUM_DATA_POINTERS] = {};
  ffmpeg.avcodec_align_dimensions2(context, &w, &h, strideAlign);
  int linesizes[4] = {};
  for (int attempt = 0;; ++attempt) {
    if (ffmpeg.av_image_fill_linesizes(linesizes, format, w) < 0) return false;
    bool aligned = true;
    for (int i = 0; i < 4; ++i) {
      const int align = strideAlign[i] > 0 ? strideAlign[i] : 1;
      if (linesizes[i] % align != 0 || linesizes[i] % static_cast<int>(kAlign) != 0) aligned = false;
    }
    if (aligned) break;
    // A wider row until every stride is aligned: the lowest set bit of w doubles each time.
    if (attempt == 16 || w > INT_MAX / 2) return false;
    w += w & ~(w - 1);
  }
  ptrdiff_t strides[4] = {};
  for (int i = 0; i < 4; ++i) strides[i] = linesizes[i];
  size_t sizes[4] = {};
  if (ffmpeg.av_image_fill_plane_sizes(sizes, format, h, strides) < 0) return false;
  size_t at = 0;
  for (int i = 0; i < 4 && sizes[i] > 0; ++i) {
    if (sizes[i] > static_cast<size_t>(INT_MAX)) return false;
    out.linesizes[i] = linesizes[i];
    out.offsets[i] = at;
    at += AlignUp(sizes[i] + kSlack);
  }
  if (at == 0 || at > static_cast<size_t>(INT_MAX) - kAlign) return false;
  out.size = at + kAlign;
  return true;
}

AVBufferRef* PictureBlocks::Take(size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (pool_ == nullptr || poolBlockSize_ != size) {
    // A new size: the blocks of the old one go as they come back.
    if (pool_ != nullptr) ffmpeg.av_buffer_pool_uninit(&pool_);
    pool_ = ffmpeg.av_buffer_pool_init(size, &AllocateBlock);
    poolBlockSize_ = pool_ != nullptr ? size : 0;
    if (pool_ == nullptr) return nullptr;
  }
  return ffmpeg.av_buffer_pool_get(pool_);
}

int PictureBlocks::Get(AVCodecContext* context, AVFrame* frame, int flags) {
  Layout layout;
  if (!DecodesIntoGivenMemory(context, frame) ||
      !LayOut(context, static_cast<enum AVPixelFormat>(frame->format), frame->width, frame->height, layout)) {
    return ffmpeg.avcodec_default_get_buffer2(context, frame, flags);
  }
  AVBufferRef* block = Take(layout.size);
  if (block == nullptr) return AVERROR(ENOMEM);
  const uintptr_t start = reinterpret_cast<uintptr_t>(block->data);
  uint8_t* first = block->data + (AlignUp(start) - start);
  for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
    frame->data[i] = nullptr;
    frame->linesize[i] = 0;
  }
  for (int i = 0; i < 4 && layout.linesizes[i] > 0; ++i) {
    frame->data[i] = first + layout.offsets[i];
    frame->linesize[i] = layout.linesizes[i];
  }
  frame->buf[0] = block;
  frame->extended_data = frame->data;
  return 0;
}

}  // namespace FFMPEG
}  // namespace zvmaf
