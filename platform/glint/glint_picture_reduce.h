// The bilinear reduction of one 8-bit plane, row by row, for pictures shown at up to half the
// frame's size: each output pixel blends the two source pixels nearest to its centre in each
// direction (the sampling of libyuv's bilinear filter). It serves the common case of a frame
// shown smaller than itself, where libyuv's general column filter costs several times the
// conversion that follows it: here a row of output is one shuffle and one multiply-add per
// eight pixels. Reductions it does not take (more than half, an enlargement, tiny planes, a
// processor without SSSE3) are left to libyuv.
#pragma once

#include <cstdint>
#include <vector>

namespace glint {
namespace detail {

class PlaneReducer {
 public:
  // Prepares a reduction from `fromWidth` x `fromHeight` to `toWidth` x `toHeight`; false when
  // this reducer does not take it.
  bool Prepare(int fromWidth, int fromHeight, int toWidth, int toHeight);

  // Output row `row` (0 .. toHeight - 1) of the plane at `from` (rows `fromStride` apart) into
  // `to`, which has room for RowBytes() bytes (the pixels past toWidth are scratch).
  void Row(const uint8_t* from, int fromStride, int row, uint8_t* to);

  // The bytes an output row buffer needs.
  int RowBytes() const { return paddedWidth_; }

  // Whether the processor runs this reducer at all.
  static bool Available();

 private:
  // Where output row `row` samples the source, in 16.16 rows: the upper of the two rows it
  // blends and the lower one's weight.
  int64_t SourceRow(int row) const;

  int fromWidth_ = 0;
  int fromHeight_ = 0;
  int toHeight_ = 0;
  int paddedWidth_ = 0;
  int64_t rowStep_ = 0;  // 16.16
  std::vector<int32_t> groupStart_;  // per eight output pixels: the first source pixel read
  std::vector<uint8_t> shuffle_;     // per eight: which of the 16 bytes from there pair up
  std::vector<uint8_t> weights_;     // per eight: the two weights of each pair, in 64ths
  std::vector<uint8_t> blended_;     // the two source rows blended, with room to read past
};

}  // namespace detail
}  // namespace glint
