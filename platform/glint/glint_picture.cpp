/*
 * Checks a producer's frame, then scales and converts it into a QImage. Make tries up to two
 * routes for a 4:2:0 frame that changes size: ReduceYuv, which works through small row buffers,
 * and, when that declines or smoothing is off, a full libyuv scale into scratch planes followed by
 * the conversion. RGBA frames are scaled first and have their channels swapped last. The scratch
 * buffer and the prepared reducers live on between calls and are changed without a lock, so one
 * PictureMaker must not run Make on two threads at once.
 */
#include "glint/glint_picture.h"

#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace glint {
namespace detail {

namespace {

// The planes of a 4:2:0 frame: where the frame says, else one after another from its buffer
// without row padding (luma, then the two chroma planes of half the width and height, rounded
// up).
YuvPlanes I420Planes(const PixelBuffer& pixels) {
  const int width = static_cast<int>(pixels.width);
  const int chromaWidth = (width + 1) / 2;
  // A first stride of 0 marks the packed layout. A packed 5 x 3 frame has 15 luma bytes and chroma
  // planes of 3 x 2, so U starts at byte 15 and V at byte 21.
  if (pixels.strides[0] > 0) {
    return {pixels.planes[0], pixels.planes[1], pixels.planes[2], static_cast<int>(pixels.strides[0]),
            static_cast<int>(pixels.strides[1])};
  }
  const uint8_t* data = pixels.buffer;
  const size_t luma = static_cast<size_t>(width) * pixels.height;
  const size_t chroma = static_cast<size_t>(chromaWidth) * ((pixels.height + 1) / 2);
  return {data, data + luma, data + luma + chroma, width, chromaWidth};
}

// The upper limit also keeps the int arithmetic in Make in range: the widest RGBA row is 16384 * 4
// = 65536 bytes.
bool Fits(size_t width, size_t height) {
  return width > 0 && height > 0 && width <= static_cast<size_t>(kMaxPictureSide) &&
         height <= static_cast<size_t>(kMaxPictureSide);
}

}  // namespace

bool Showable(const PixelBuffer& pixels) {
  if (pixels.buffer == nullptr || !Fits(pixels.width, pixels.height)) return false;
  if (pixels.strides[0] == 0) return true;
  // Planes given: each one there, its rows no narrower than the picture's.
  const size_t rgbaRow = pixels.width * 4;
  // Rounded up as in I420Planes: a row of 5 pixels needs 3 chroma bytes. The INT32_MAX limits
  // below are there because strides are later cast to int for libyuv.
  const size_t chromaRow = (pixels.width + 1) / 2;
  if (pixels.format == PixelFormat::kRgba) {
    return pixels.planes[0] != nullptr && pixels.strides[0] >= rgbaRow && pixels.strides[0] <= INT32_MAX;
  }
  for (int i = 0; i < 3; ++i) {
    const size_t row = i == 0 ? pixels.width : chromaRow;
    if (pixels.planes[i] == nullptr || pixels.strides[i] < row || pixels.strides[i] > INT32_MAX) return false;
  }
  return true;
}

// Must agree with the converters picked in Make and ReduceYuv, which write the bytes in the order
// this format promises. Nothing here multiplies colour by alpha, so RGBA frames are taken as
// premultiplied already.
QImage::Format PictureFormat(PixelFormat pixels, PictureForm form) {
  if (pixels == PixelFormat::kI420) {
    return form == PictureForm::kRaster ? QImage::Format_RGB32 : QImage::Format_RGBX8888;
  }
  return form == PictureForm::kRaster ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGBA8888_Premultiplied;
}

QImage PictureMaker::Make(const PixelBuffer& pixels, const QSize& size, bool smooth, PictureForm form, QImage reuse) {
  if (!Showable(pixels) || size.isEmpty() ||
      !Fits(static_cast<size_t>(size.width()), static_cast<size_t>(size.height()))) {
    return QImage();
  }
  const QImage::Format format = PictureFormat(pixels.format, form);
  QImage target;
  // The caller has to move its image in: a copy it keeps makes isDetached false, and a new image
  // is allocated. Writing to a shared image would make bits() copy the old pixels first.
  if (reuse.size() == size && reuse.format() == format && reuse.isDetached()) {
    target = std::move(reuse);
  } else {
    target = QImage(size, format);
  }
  if (target.isNull()) return QImage();
  const int width = static_cast<int>(pixels.width);
  const int height = static_cast<int>(pixels.height);
  const int toWidth = size.width();
  const int toHeight = size.height();
  const bool scaled = toWidth != width || toHeight != height;
  const libyuv::FilterMode filter = smooth ? libyuv::kFilterBilinear : libyuv::kFilterNone;
  uint8_t* to = target.bits();
  const int toStride = static_cast<int>(target.bytesPerLine());

  if (pixels.format == PixelFormat::kI420) {
    YuvPlanes from = I420Planes(pixels);
    // On false the target may be partly written; the route below then writes it all again.
    if (scaled && smooth && ReduceYuv(from, width, height, target, form)) return target;
    if (scaled) {
      // Packed planes at the target size. For 101 x 51, luma takes 5151 bytes and each chroma
      // plane 51 * 26 = 1326, so U starts at 5151, V at 6477, and the buffer holds 7803.
      const int chromaWidth = (toWidth + 1) / 2;
      const size_t luma = static_cast<size_t>(toWidth) * static_cast<size_t>(toHeight);
      const size_t chroma = static_cast<size_t>(chromaWidth) * static_cast<size_t>((toHeight + 1) / 2);
      scratch_.resize(luma + 2 * chroma);
      uint8_t* y = scratch_.data();
      uint8_t* u = y + luma;
      uint8_t* v = u + chroma;
      if (libyuv::I420Scale(from.y, from.stride, from.u, from.chromaStride, from.v, from.chromaStride, width, height, y,
                            toWidth, u, chromaWidth, v, chromaWidth, toWidth, toHeight, filter) != 0) {
        return QImage();
      }
      from = {y, u, v, toWidth, chromaWidth};
    }
    const auto convert = form == PictureForm::kRaster ? &libyuv::I420ToARGB : &libyuv::I420ToABGR;
    if (convert(from.y, from.stride, from.u, from.chromaStride, from.v, from.chromaStride, to, toStride, toWidth,
                toHeight) != 0) {
      return QImage();
    }
    return target;
  }

  // RGBA: libyuv's "ABGR" is R, G, B, A in memory, its "ARGB" the raster engine's B, G, R, A.
  const uint8_t* from = pixels.strides[0] > 0 ? pixels.planes[0] : pixels.buffer;
  int fromStride = pixels.strides[0] > 0 ? static_cast<int>(pixels.strides[0]) : width * 4;
  if (scaled) {
    uint8_t* scaledTo = to;
    int scaledStride = toStride;
    // The swap below writes to the target, so the scaled pixels need a place of their own first.
    // Scaling treats the four channels alike, so it can run before the swap.
    if (form == PictureForm::kRaster) {
      scratch_.resize(static_cast<size_t>(toWidth) * static_cast<size_t>(toHeight) * 4);
      scaledTo = scratch_.data();
      scaledStride = toWidth * 4;
    }
    if (libyuv::ARGBScale(from, fromStride, width, height, scaledTo, scaledStride, toWidth, toHeight, filter) != 0) {
      return QImage();
    }
    // Already scaled straight into the target; going on would copy the image onto itself.
    if (form == PictureForm::kRgba) return target;
    from = scaledTo;
    fromStride = scaledStride;
  }
  const int status = form == PictureForm::kRaster
                         ? libyuv::ABGRToARGB(from, fromStride, to, toStride, toWidth, toHeight)
                         : libyuv::ARGBCopy(from, fromStride, to, toStride, toWidth, toHeight);
  return status == 0 ? target : QImage();
}

bool PictureMaker::ReduceYuv(const YuvPlanes& planes, int width, int height, QImage& target, PictureForm form) {
  const QSize from(width, height);
  const QSize to = target.size();
  const int chromaWidth = (width + 1) / 2;
  if (from != reducedFrom_ || to != reducedTo_) {
    // Cleared before preparing, since a failure can leave luma_ set for the new sizes and chroma_
    // not. With the old sizes still noted, a later frame of those sizes would skip Prepare and use
    // the wrong tables.
    reducedFrom_ = reducedTo_ = QSize();
    if (!luma_.Prepare(width, height, to.width(), to.height()) ||
        !chroma_.Prepare(chromaWidth, (height + 1) / 2, (to.width() + 1) / 2, (to.height() + 1) / 2)) {
      return false;
    }
    reducedFrom_ = from;
    reducedTo_ = to;
  }
  const size_t lumaRow = static_cast<size_t>(luma_.RowBytes());
  const size_t chromaRow = static_cast<size_t>(chroma_.RowBytes());
  // Two luma rows, one U and one V, in padded lengths because Row writes past the visible width. A
  // picture 100 wide has luma rows of 112 bytes and chroma rows of 64, 352 in all.
  scratch_.resize(2 * lumaRow + 2 * chromaRow);
  uint8_t* rows = scratch_.data();
  uint8_t* rowU = rows + 2 * lumaRow;
  uint8_t* rowV = rowU + chromaRow;
  const auto convert = form == PictureForm::kRaster ? &libyuv::I420ToARGB : &libyuv::I420ToABGR;
  uint8_t* out = target.bits();
  const int outStride = static_cast<int>(target.bytesPerLine());
  for (int row = 0; row < to.height(); row += 2) {
    // An odd height ends with a single row: at 51 the last pass has row 50, pair 1 and chroma row
    // 25.
    const int pair = std::min(2, to.height() - row);
    luma_.Row(planes.y, planes.stride, row, rows);
    if (pair == 2) luma_.Row(planes.y, planes.stride, row + 1, rows + lumaRow);
    chroma_.Row(planes.u, planes.chromaStride, row / 2, rowU);
    chroma_.Row(planes.v, planes.chromaStride, row / 2, rowV);
    // Both rows of the pair use the same chroma row, so its stride can be 0.
    if (convert(rows, static_cast<int>(lumaRow), rowU, 0, rowV, 0, out + static_cast<ptrdiff_t>(row) * outStride,
                outStride, to.width(), pair) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace detail
}  // namespace glint
