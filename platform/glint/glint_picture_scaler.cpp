#include "glint/glint_picture_scaler.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace glint {

namespace {

// Shares are out of 128, so a difference of two 8-bit values times a share stays within a
// signed 16-bit lane.
constexpr int kUnit = 128;

#if defined(__SSE2__)
// a + (b - a) x share / 128 for sixteen bytes, in 16-bit lanes: the first eight bytes' results
// in `low` (with their shares in `shareLow`), the last eight's in `high`.
inline void Interpolate16(__m128i a, __m128i b, __m128i shareLow, __m128i shareHigh, __m128i& low, __m128i& high) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i aLow = _mm_unpacklo_epi8(a, zero);
  const __m128i aHigh = _mm_unpackhi_epi8(a, zero);
  low = _mm_add_epi16(aLow, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(b, zero), aLow), shareLow), 7));
  high = _mm_add_epi16(aHigh,
                       _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(b, zero), aHigh), shareHigh), 7));
}
#endif

// Between two rows: a + (b - a) x share / 128, channel by channel.
void InterpolateRows(const uint8_t* a, const uint8_t* b, int share, uint8_t* out, size_t bytes) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i weight = _mm_set1_epi16(static_cast<int16_t>(share));
  for (; i + 16 <= bytes; i += 16) {
    __m128i low, high;
    Interpolate16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)), weight, weight, low, high);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(low, high));
  }
#endif
  for (; i < bytes; ++i) out[i] = static_cast<uint8_t>(a[i] + (((b[i] - a[i]) * share) >> 7));
}

}  // namespace

void PictureScaler::Prepare(Axis& axis, size_t from, size_t to) {
  if (axis.from == from && axis.to == to) return;
  const double scale = static_cast<double>(from) / static_cast<double>(to);
  axis.first.assign(to, 0);
  axis.share.assign(to, 0);
  for (size_t i = 0; i < to; ++i) {
    // The target pixel's centre in source coordinates, kept inside the first and last centres.
    const double centre = std::fmin(std::fmax((i + 0.5) * scale - 0.5, 0.0), static_cast<double>(from - 1));
    size_t first = static_cast<size_t>(centre);
    if (first + 1 >= from && from > 1) first = from - 2;
    axis.first[i] = static_cast<uint32_t>(first);
    axis.share[i] = static_cast<int16_t>(std::lround((centre - static_cast<double>(first)) * kUnit));
  }
  axis.lanes.resize(to * 4);
  for (size_t i = 0; i < to * 4; ++i) axis.lanes[i] = axis.share[i / 4];
  axis.from = from;
  axis.to = to;
}

bool PictureScaler::Scale(const uint8_t* from, size_t width, size_t height, size_t fromStride, uint8_t* to,
                          size_t targetWidth, size_t targetHeight, size_t toStride, Channels channels) {
  if (from == nullptr || fromStride < width * 4) return false;
  return Scale([from, fromStride](size_t row) { return from + row * fromStride; }, width, height, to, targetWidth,
               targetHeight, toStride, channels);
}

bool PictureScaler::Scale(const RowFunction& row, size_t width, size_t height, uint8_t* to, size_t targetWidth,
                          size_t targetHeight, size_t toStride, Channels channels) {
  if (!row || to == nullptr || targetWidth == 0 || targetHeight == 0 || targetWidth > width || targetHeight > height ||
      toStride < targetWidth * 4) {
    return false;
  }
  Prepare(columns_, width, targetWidth);
  Prepare(rows_, height, targetHeight);
  // The last column's second pixel lies one past a one-pixel-wide row.
  row_.resize(width + 1);
  row_[width] = 0;

  for (size_t y = 0; y < targetHeight; ++y) {
    const int rowShare = rows_.share[y];
    const uint8_t* top = row(rows_.first[y]);
    const uint8_t* bottom = rowShare == 0 || height == 1 ? nullptr : row(rows_.first[y] + 1);
    const uint32_t* source = row_.data();
    if (rowShare == 0 || height == 1) {
      // A source row as it is; its second pixels stay inside it once it is two pixels wide.
      if (width > 1) {
        source = reinterpret_cast<const uint32_t*>(top);
      } else {
        std::memcpy(row_.data(), top, width * 4);
      }
    } else {
      InterpolateRows(top, bottom, rowShare, reinterpret_cast<uint8_t*>(row_.data()), width * 4);
    }

    // Between two pixels of that row.
    uint32_t* out = reinterpret_cast<uint32_t*>(to + y * toStride);
    size_t x = 0;
#if defined(__SSE2__)
    // Four target pixels at a time, their channels in 16-bit lanes, each pixel's share in its
    // own four lanes.
    const bool exchange = channels == Channels::kRgbaToArgb32;
    const uint32_t* first = columns_.first.data();
    const int16_t* shares = columns_.lanes.data();
    for (; x + 4 <= targetWidth; x += 4) {
      const __m128i left = _mm_set_epi32(static_cast<int32_t>(source[first[x + 3]]), static_cast<int32_t>(source[first[x + 2]]),
                                         static_cast<int32_t>(source[first[x + 1]]), static_cast<int32_t>(source[first[x]]));
      const __m128i right =
          _mm_set_epi32(static_cast<int32_t>(source[first[x + 3] + 1]), static_cast<int32_t>(source[first[x + 2] + 1]),
                        static_cast<int32_t>(source[first[x + 1] + 1]), static_cast<int32_t>(source[first[x] + 1]));
      const __m128i shareLow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shares + x * 4));
      const __m128i shareHigh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shares + x * 4 + 8));
      __m128i low, high;
      Interpolate16(left, right, shareLow, shareHigh, low, high);
      __m128i packed;
      if (exchange) {
        // Channels 0 and 2 of each pixel change places in the 16-bit lanes.
        constexpr int kExchange = _MM_SHUFFLE(3, 0, 1, 2);
        packed = _mm_packus_epi16(_mm_shufflehi_epi16(_mm_shufflelo_epi16(low, kExchange), kExchange),
                                  _mm_shufflehi_epi16(_mm_shufflelo_epi16(high, kExchange), kExchange));
      } else {
        packed = _mm_packus_epi16(low, high);
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), packed);
    }
#endif
    for (; x < targetWidth; ++x) {
      const uint8_t* a = reinterpret_cast<const uint8_t*>(source + columns_.first[x]);
      const uint8_t* b = a + 4;
      uint8_t* pixel = reinterpret_cast<uint8_t*>(out + x);
      uint8_t value[4];
      for (int c = 0; c < 4; ++c) value[c] = static_cast<uint8_t>(a[c] + (((b[c] - a[c]) * columns_.share[x]) >> 7));
      if (channels == Channels::kRgbaToArgb32) {
        pixel[0] = value[2];
        pixel[1] = value[1];
        pixel[2] = value[0];
        pixel[3] = value[3];
      } else {
        std::memcpy(pixel, value, sizeof value);
      }
    }
  }
  return true;
}

}  // namespace glint
