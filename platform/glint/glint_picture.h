// The picture an item shows, made from a producer's frame: converted to the form the scene
// graph draws and stretched or shrunk to the item's own pixel size in one go, with libyuv. At
// the frame's own size only the conversion runs, so the pixels are exactly the frame's.
#pragma once

#include <QImage>
#include <QSize>

#include <cstdint>
#include <vector>

#include "glint/glint_picture_reduce.h"
#include "glint/glint_texture_registrar.h"

namespace glint {
namespace detail {

// The form the picture is made in: the raster paint engine's own 32-bit pixels (B, G, R, A in
// memory here), or RGBA for the GPU backends.
enum class PictureForm { kRaster, kRgba };

// The longest side of a frame taken, or of a picture made.
constexpr int kMaxPictureSide = 16384;

// Whether a frame has pixels and a size within kMaxPictureSide.
bool Showable(const PixelBuffer& pixels);

// The image format a picture of `pixels` gets: opaque for YUV frames, premultiplied for RGBA.
QImage::Format PictureFormat(PixelFormat pixels, PictureForm form);

// The planes of a 4:2:0 frame and the bytes from one row to the next in each.
struct YuvPlanes {
  const uint8_t* y;
  const uint8_t* u;
  const uint8_t* v;
  int stride;
  int chromaStride;
};

class PictureMaker {
 public:
  // `size` pixels of the frame in `pixels`, filtered bilinearly when `smooth`, else sampled at
  // the nearest pixel. `reuse` is written into when it has that size and format and nothing
  // else holds it, so a stream of frames needs no fresh memory. A null image when the frame
  // has no pixels, or either size is empty or above kMaxPictureSide.
  QImage Make(const PixelBuffer& pixels, const QSize& size, bool smooth, PictureForm form, QImage reuse = QImage());

 private:
  // A 4:2:0 frame reduced bilinearly and converted a pair of rows at a time, while the rows are
  // in the cache; false when the reducers do not take these sizes.
  bool ReduceYuv(const YuvPlanes& planes, int width, int height, QImage& target, PictureForm form);

  std::vector<uint8_t> scratch_;  // the planes at the target size, or its RGBA before the swap
  PlaneReducer luma_;
  PlaneReducer chroma_;
  QSize reducedFrom_;  // the sizes the reducers are prepared for; empty when they are not
  QSize reducedTo_;
};

}  // namespace detail
}  // namespace glint
