#include "glint/glint_picture_reduce.h"

#include <libyuv/planar_functions.h>

#include <algorithm>
#include <cstddef>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define GLINT_REDUCE_X86 1
#endif

namespace glint {
namespace detail {

namespace {

constexpr int kGroup = 8;       // output pixels per shuffle
constexpr int kWindow = 16;     // source bytes one shuffle picks from
constexpr int kWeightBits = 6;  // the pair's weights add up to 64: a pixel times one fits 16 bits
constexpr int kRowsAhead = 2;   // output rows between a row's prefetch and its reduction
constexpr int kCacheLine = 64;

// The source position of the first output pixel's centre and the step between them, in 16.16
// fixed point, as libyuv's bilinear filter places them.
int64_t Step(int from, int to) { return (static_cast<int64_t>(from) << 16) / to; }
int64_t Start(int64_t step) { return step / 2 - 32768; }

#ifdef GLINT_REDUCE_X86
__attribute__((target("ssse3"))) void Columns(const uint8_t* row, const int32_t* start, const uint8_t* shuffle,
                                              const uint8_t* weights, int groups, uint8_t* to) {
  const __m128i half = _mm_set1_epi16(1 << (kWeightBits - 1));
  for (int g = 0; g < groups; g += 2) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + start[g]));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + start[g + 1]));
    a = _mm_shuffle_epi8(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffle + g * kWindow)));
    b = _mm_shuffle_epi8(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffle + (g + 1) * kWindow)));
    a = _mm_maddubs_epi16(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + g * kWindow)));
    b = _mm_maddubs_epi16(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + (g + 1) * kWindow)));
    a = _mm_srli_epi16(_mm_add_epi16(a, half), kWeightBits);
    b = _mm_srli_epi16(_mm_add_epi16(b, half), kWeightBits);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + g * kGroup), _mm_packus_epi16(a, b));
  }
}
#endif

}  // namespace

bool PlaneReducer::Available() {
#ifdef GLINT_REDUCE_X86
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  return ssse3;
#else
  return false;
#endif
}

bool PlaneReducer::Prepare(int fromWidth, int fromHeight, int toWidth, int toHeight) {
  fromWidth_ = fromHeight_ = toHeight_ = paddedWidth_ = 0;
  if (!Available() || toWidth < kGroup || toHeight < 1 || fromWidth < toWidth || fromWidth > 2 * toWidth ||
      fromHeight < toHeight || fromHeight > 2 * toHeight) {
    return false;
  }
  // Groups go in pairs; the pixels past toWidth repeat the last one.
  const int groups = (toWidth + 2 * kGroup - 1) / (2 * kGroup) * 2;
  groupStart_.assign(static_cast<size_t>(groups), 0);
  shuffle_.assign(static_cast<size_t>(groups * kWindow), 0);
  weights_.assign(static_cast<size_t>(groups * kWindow), 0);
  const int64_t step = Step(fromWidth, toWidth);
  const int64_t start = Start(step);
  for (int g = 0; g < groups; ++g) {
    for (int k = 0; k < kGroup; ++k) {
      const int x = std::min(g * kGroup + k, toWidth - 1);
      const int64_t at = start + x * step;
      int left = static_cast<int>(at >> 16);
      int weight = static_cast<int>(((at & 0xFFFF) + (1 << (15 - kWeightBits))) >> (16 - kWeightBits));
      if (weight == 1 << kWeightBits) {
        ++left;
        weight = 0;
      }
      if (left >= fromWidth - 1) {
        left = fromWidth - 1;
        weight = 0;
      }
      if (k == 0) groupStart_[static_cast<size_t>(g)] = left;
      const int offset = left - groupStart_[static_cast<size_t>(g)];
      if (offset + 1 >= kWindow) return false;  // not within one window: a reduction past half
      const size_t at2 = static_cast<size_t>(g * kWindow + 2 * k);
      shuffle_[at2] = static_cast<uint8_t>(offset);
      shuffle_[at2 + 1] = static_cast<uint8_t>(offset + 1);
      weights_[at2] = static_cast<uint8_t>((1 << kWeightBits) - weight);
      weights_[at2 + 1] = static_cast<uint8_t>(weight);
    }
  }
  // A window read from the last group's start stays inside the blended row and its padding.
  blended_.assign(static_cast<size_t>(fromWidth + kWindow), 0);
  fromWidth_ = fromWidth;
  fromHeight_ = fromHeight;
  toHeight_ = toHeight;
  paddedWidth_ = groups * kGroup;
  rowStep_ = Step(fromHeight, toHeight);
  return true;
}

int64_t PlaneReducer::SourceRow(int row) const {
  const int64_t maxAt = static_cast<int64_t>(fromHeight_ - 1) << 16;
  return std::min(Start(rowStep_) + row * rowStep_, maxAt);
}

void PlaneReducer::Row(const uint8_t* from, int fromStride, int row, uint8_t* to) {
#ifdef GLINT_REDUCE_X86
  const int64_t at = SourceRow(row);
  const int top = static_cast<int>(at >> 16);
  // The frame is cold when it is shown (the decoder wrote it several frames ago), and the
  // reduction reads two rows of each plane at a time: the processor's own prefetch does not
  // keep that many streams ahead. Asking for the rows of the output row after next now lets
  // their reads overlap this row's work: close to a third less time on a frame from memory.
  if (row + kRowsAhead < toHeight_) {
    const int ahead = static_cast<int>(SourceRow(row + kRowsAhead) >> 16);
    for (int r = ahead; r <= std::min(ahead + 1, fromHeight_ - 1); ++r) {
      const uint8_t* line = from + static_cast<ptrdiff_t>(r) * fromStride;
      for (int x = 0; x < fromWidth_; x += kCacheLine) __builtin_prefetch(line + x, 0, 3);
    }
  }
  const int fraction = static_cast<int>((at >> 8) & 0xFF);
  const uint8_t* first = from + static_cast<ptrdiff_t>(top) * fromStride;
  const uint8_t* second = top + 1 < fromHeight_ ? first + fromStride : first;
  libyuv::InterpolatePlane(first, fromStride, second, fromStride, blended_.data(), fromWidth_, fromWidth_, 1,
                           fraction);
  // The pixel past the row is read with weight 0; it repeats the last one all the same.
  blended_[static_cast<size_t>(fromWidth_)] = blended_[static_cast<size_t>(fromWidth_ - 1)];
  Columns(blended_.data(), groupStart_.data(), shuffle_.data(), weights_.data(), static_cast<int>(groupStart_.size()),
          to);
#else
  (void)from;
  (void)fromStride;
  (void)row;
  (void)to;
#endif
}

}  // namespace detail
}  // namespace glint
