// Smooth reduction of a picture to a smaller size: each target pixel is interpolated linearly
// between the two source pixels nearest its centre in each direction, the way the raster paint
// engine's smooth transform samples. Pixels are four 8-bit channels, each interpolated on its
// own whatever it means. The sampling positions are kept between calls, so a stream of
// pictures of one size pays for them once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace glint {

class PictureScaler {
 public:
  // What the target's channels are: the source's own, or RGBA turned into the raster engine's
  // ARGB32 (B, G, R, A in memory here: the first and third exchanged).
  enum class Channels { kAsTheyAre, kRgbaToArgb32 };

  // Reduces a width x height picture (rows `fromStride` bytes apart) to targetWidth x
  // targetHeight (rows `toStride` bytes apart). The target may not be larger than the source
  // in either direction, nor empty; false, with nothing written, otherwise.
  bool Scale(const uint8_t* from, size_t width, size_t height, size_t fromStride, uint8_t* to, size_t targetWidth,
             size_t targetHeight, size_t toStride, Channels channels = Channels::kAsTheyAre);

  // The same with the source's rows fetched one by one: `row` returns row r's pixels, and is
  // asked for rows in rising order (a row may be asked for twice in a row). A producer can so
  // make each row as the reduction reaches it, and have it read while it is still in cache.
  using RowFunction = std::function<const uint8_t*(size_t row)>;
  bool Scale(const RowFunction& row, size_t width, size_t height, uint8_t* to, size_t targetWidth, size_t targetHeight,
             size_t toStride, Channels channels = Channels::kAsTheyAre);

 private:
  // For one direction: per target pixel the first of its two source pixels and the second
  // one's share, out of 128 (and each share four times over, one per channel).
  struct Axis {
    size_t from = 0;
    size_t to = 0;
    std::vector<uint32_t> first;
    std::vector<int16_t> share;
    std::vector<int16_t> lanes;
  };
  static void Prepare(Axis& axis, size_t from, size_t to);

  Axis columns_;
  Axis rows_;
  std::vector<uint32_t> row_;  // one source-wide row interpolated between two, and one pixel more
};

}  // namespace glint
