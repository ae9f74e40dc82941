// The plane layout of decoded pictures: single planes, whole layouts computed from a pixel
// format and a size, and the check of a layout against a buffer.
#include <cstring>
#include <limits>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/media/zvmaf_media_proto.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"

namespace zvmaf {
namespace media {

namespace {

// A multi-character literal has an implementation-defined value, so it suits comparisons in memory
// only. PlaneInfo tests its magic_ against it.
constexpr uint32_t ZVMAF_SAMPLE_DESC_MAGIC = 'DESC';

// What rounds a positive `a` up to a multiple of `b`; the remainder itself when it is not
// positive.
int64_t Pad(int64_t a, int64_t b) {
  // For 1918 and 16 the remainder is 14, so 2 is returned and the sum is 1920; an exact multiple
  // gives 0. `b` must not be zero, which PlaneStride ensures by calling this only for alignments
  // above 1.
  const int64_t r = a % b;
  return r <= 0 ? r : b - r;
}

// The caller passes the name to log, so CheckPlanesActual can report itself under its public name,
// CheckPlanes.
void PrintUnhandledFormat(const char* function, int32_t pixelFormat) {
  ZVMAF_ERROR_PRINTF_IN(function, "FIX ME: UnHandled Pixel Format '%s'.\n",
                        ToString(static_cast<proto::PixelFormat>(pixelFormat)));
}

}  // namespace

// The assertion is the only range check before planes_ is indexed; the other accessors that take
// an index work the same way.
void PictureSampleDesc::SetPlane(int32_t index, int32_t offset, int32_t stride) {
  ZVMAF_ASSERT(PlaneIndexIsValid(index));
  planes_[index].Set(offset, stride);
}

void PictureSampleDesc::SetPlaneOffset(int32_t index, int32_t offset) {
  ZVMAF_ASSERT(PlaneIndexIsValid(index));
  planes_[index].SetOffset(offset);
}

void PictureSampleDesc::SetPlaneStride(int32_t index, int32_t stride) {
  ZVMAF_ASSERT(PlaneIndexIsValid(index));
  planes_[index].SetStride(stride);
}

int32_t PictureSampleDesc::GetPlaneOffset(int32_t index) const {
  ZVMAF_ASSERT(PlaneIndexIsValid(index));
  return planes_[index].GetOffset();
}

int32_t PictureSampleDesc::GetPlaneStride(int32_t index) const {
  ZVMAF_ASSERT(PlaneIndexIsValid(index));
  return planes_[index].GetStride();
}

const Plane& PictureSampleDesc::GetPlane(int32_t index) const {
  ZVMAF_ASSERT(PlaneIndexIsValid(index));
  return planes_[index];
}

void PictureSampleDesc::ClearPlane(int32_t index) {
  ZVMAF_ASSERT(PlaneIndexIsValid(index));
  planes_[index].Clear();
}

void PictureSampleDesc::ClearPlanes() {
  for (Plane& plane : planes_) plane.Clear();
}

// Takes over the planes alone. The pixel format and resolution of this object stay, so a later
// CheckPlanes judges the copied planes against its own format and size.
void PictureSampleDesc::SetPlanes(const PictureSampleDesc& other) {
  for (int32_t i = 0; i < MaxNumPlanes(); ++i) planes_[i] = other.planes_[i];
}

void PictureSampleDesc::SetPlanes(const PictureSampleDesc* sampleDesc) {
  ZVMAF_ASSERT(sampleDesc != NULL);
  // The magic is compared before any plane is read, to catch a pointer that doesn't lead to a live
  // descriptor.
  ZVMAF_INTEGRITY_CHECK(sampleDesc->magic_ == MAGIC);
  SetPlanes(*sampleDesc);
}

// Computes one plane as bytes per line (the width of `out`) and number of lines (the height).
// Returns false for an unknown format or a size beyond 32 bits, and then `out` stays invalidated.
// An index the format has no plane for isn't a failure: it gives true with -1 by -1.
bool PictureSampleDesc::PlaneStride(Dimensions& out, int32_t pixelFormat, int32_t planeIndex,
                                    int32_t width, int32_t height, int32_t hAlign, int32_t vAlign) {
  out.InValidate();
  if (width < 0 && height < 0) return false;
  const int64_t w = width;
  const int64_t h = height;
  // An alignment of 1 or less means no padding. The sums are 64-bit, so rounding up a width near
  // the 32-bit limit can't overflow.
  const int64_t paddedW = hAlign > 1 ? w + Pad(w, hAlign) : w;
  const int64_t paddedH = vAlign > 1 ? h + Pad(h, vAlign) : h;
  int64_t stride = -1;
  int64_t rows = -1;
  switch (pixelFormat) {
    case proto::PIXEL_FORMAT_YUV420P:
    case proto::PIXEL_FORMAT_YV12:
    case proto::PIXEL_FORMAT_YUVJ420P:
      if (planeIndex == 0) {
        stride = paddedW;
        rows = paddedH;
      } else if (planeIndex == 1 || planeIndex == 2) {
        // At 1920x1080 with a vertical alignment of 16, luma is 1920 by 1088 and each chroma plane
        // 960 by 544. Halving comes after padding and drops an odd remainder.
        stride = paddedW / 2;
        rows = paddedH / 2;
      }
      break;
    case proto::PIXEL_FORMAT_YUV422P:
      // 4:2:2 halves the chroma lines, not their number.
      if (planeIndex == 0) {
        stride = paddedW;
        rows = paddedH;
      } else if (planeIndex == 1 || planeIndex == 2) {
        stride = paddedW / 2;
        rows = paddedH;
      }
      break;
    case proto::PIXEL_FORMAT_NV12:
    case proto::PIXEL_FORMAT_NV21:
      if (planeIndex == 0) {
        stride = paddedW;
        rows = paddedH;
      } else if (planeIndex == 1) {
        // Both chroma components share one plane, so its lines are as long as the luma lines.
        stride = paddedW;
        // Half of the unpadded rows plus the whole luma padding: 1080 rows aligned to 16 give 540
        // + 8 = 548, not 1088 / 2 = 544.
        rows = h / 2 + (vAlign > 1 ? Pad(h, vAlign) : 0);
      }
      break;
    case proto::PIXEL_FORMAT_YUV444P:
      if (planeIndex >= 0 && planeIndex <= 2) {
        stride = paddedW;
        rows = paddedH;
      }
      break;
    case proto::PIXEL_FORMAT_NV16:
    case proto::PIXEL_FORMAT_NV61:
    case proto::PIXEL_FORMAT_V210X:
    case proto::PIXEL_FORMAT_YUYV422:
    case proto::PIXEL_FORMAT_HDYC:
    case proto::PIXEL_FORMAT_YVYU422:
    case proto::PIXEL_FORMAT_UYVY422:
    case proto::PIXEL_FORMAT_VYUY422:
    case proto::PIXEL_FORMAT_V422:
      if (planeIndex == 0) {
        // A single plane with two bytes per padded pixel: 1920 pixels take 3840 bytes.
        stride = 2 * paddedW;
        rows = paddedH;
      }
      break;
    case proto::PIXEL_FORMAT_V210:
      if (planeIndex == 0) {
        // Each started group of 48 pixels takes 128 bytes, so 1920 pixels need 40 groups, or 5120
        // bytes. The padding is rounded to groups on its own: 1918 aligned to 16 gives 5120 for
        // the picture plus 128 for the 2 extra pixels.
        stride = ((w + 47) / 48) * 128 + (hAlign > 1 ? ((Pad(w, hAlign) + 47) / 48) * 128 : 0);
        rows = paddedH;
      }
      break;
    case proto::PIXEL_FORMAT_BGR24:
    case proto::PIXEL_FORMAT_RGB24:
    case proto::PIXEL_FORMAT_0RGB:
    case proto::PIXEL_FORMAT_RGB0:
    case proto::PIXEL_FORMAT_0BGR:
    case proto::PIXEL_FORMAT_BGR0:
    case proto::PIXEL_FORMAT_ARGB:
    case proto::PIXEL_FORMAT_RGBA:
    case proto::PIXEL_FORMAT_ABGR:
    case proto::PIXEL_FORMAT_BGRA: {
      // Alignment is only reported for the RGB formats; stride and rows below come from the
      // unpadded size.
      if (hAlign > 1 || vAlign > 1) ZVMAF_ERROR_PRINTF("FIX ME: UnHandled Padding.\n");
      const int64_t bytesPerPixel =
          pixelFormat == proto::PIXEL_FORMAT_BGR24 || pixelFormat == proto::PIXEL_FORMAT_RGB24 ? 3 : 4;
      if (planeIndex == 0) {
        stride = bytesPerPixel * w;
        rows = h;
      }
      break;
    }
    default:
      PrintUnhandledFormat("PlaneStride", pixelFormat);
      return false;
  }
  // Sizes that do not fit the 32-bit plane record are no layout.
  if (stride > std::numeric_limits<int32_t>::max() || rows > std::numeric_limits<int32_t>::max()) {
    return false;
  }
  // Values still at -1 pass the limit test above and are stored here, which is how SetPlanes
  // learns that the format has no further planes.
  out.Set(static_cast<int32_t>(stride), static_cast<int32_t>(rows));
  return true;
}

// Lays the planes out back to back from offset 0. The old planes are cleared first so that none
// survives from a format with more planes. Format and resolution are stored before anything can
// fail, so they keep the requested values even when false is returned.
bool PictureSampleDesc::SetPlanes(int32_t pixelFormat, int32_t width, int32_t height,
                                  int32_t hAlign, int32_t vAlign) {
  ClearPlanes();
  pixelFormat_ = pixelFormat;
  resolution_.Set(width, height);
  // No format or an empty size counts as success and leaves a layout without planes.
  if (pixelFormat == 0 || width <= 0 || height <= 0) return true;
  int64_t offset = 0;
  for (int32_t index = 0; index < MaxNumPlanes(); ++index) {
    Dimensions plane;
    // A failure on the first plane fails the whole layout; on a later one the planes set so far
    // are kept.
    if (!PlaneStride(plane, pixelFormat, index, width, height, hAlign, vAlign)) return index > 0;
    if (plane.GetWidth() <= 0 && plane.GetHeight() <= 0) return true;
    // Only the start of a plane has to fit 32 bits, not its end. YUV444P at 32768x32768 needs 2^30
    // bytes per plane, so the third would start at 2^31, one past the limit, and the partial
    // layout is cleared.
    if (offset > std::numeric_limits<int32_t>::max()) {
      ZVMAF_ERROR_PRINTF("Picture of %dx%d Does not Fit a Plane Offset.\n", width, height);
      ClearPlanes();
      return false;
    }
    SetPlane(index, static_cast<int32_t>(offset), plane.GetWidth());
    // YUV420P at 1920x1080 without padding gets the offsets 0, 2073600 and 2592000, with 3110400
    // bytes in all.
    offset += static_cast<int64_t>(plane.GetWidth()) * plane.GetHeight();
  }
  return true;
}

const void* PictureSampleDesc::GetPlanePointer(const void* buffer, int32_t index) const {
  if (buffer == nullptr) return nullptr;
  const int32_t offset = GetPlaneOffset(index);
  const int32_t stride = GetPlaneStride(index);
  // Only plane 0 may start at the beginning of the buffer, so offset 0 on another index means the
  // plane isn't set. The buffer's length isn't known here; CheckPlanes covers that.
  if (offset < 0 || stride <= 0 || (offset == 0 && index != 0)) return nullptr;
  return static_cast<const uint8_t*>(buffer) + offset;
}

void* PictureSampleDesc::GetPlanePointer(void* buffer, int32_t index) const {
  // The cast to const void* selects the const overload; without it this function would call itself
  // endlessly. Casting const away is sound because the caller's buffer wasn't const.
  return const_cast<void*>(GetPlanePointer(static_cast<const void*>(buffer), index));
}

const uint8_t* PictureSampleDesc::GetPlanePointer(const uint8_t* buffer, int32_t index) const {
  return static_cast<const uint8_t*>(GetPlanePointer(static_cast<const void*>(buffer), index));
}

uint8_t* PictureSampleDesc::GetPlanePointer(uint8_t* buffer, int32_t index) const {
  return static_cast<uint8_t*>(GetPlanePointer(static_cast<void*>(buffer), index));
}

// All in 64 bits: strides and rows of a large picture multiply beyond 32 bits, and a
// wrapped product would let a short buffer pass.
bool PictureSampleDesc::CheckPlanesActual(const void* buffer, int64_t length,
                                          bool checkLength) const {
  // The address is only compared with null; the buffer's contents are never read.
  if (checkLength && buffer == nullptr) return false;
  const int64_t W = resolution_.GetWidth();
  const int64_t H = resolution_.GetHeight();
  const int64_t o0 = planes_[0].GetOffset(), o1 = planes_[1].GetOffset();
  const int64_t o2 = planes_[2].GetOffset();
  const int64_t s0 = planes_[0].GetStride(), s1 = planes_[1].GetStride();
  const int64_t s2 = planes_[2].GetStride(), s3 = planes_[3].GetStride();
  int64_t required = 0;
  switch (pixelFormat_) {
    case proto::PIXEL_FORMAT_YUV420P:
    case proto::PIXEL_FORMAT_YUVJ420P:
      // Strides are compared with the unpadded width, so padded lines pass. Planes the format
      // doesn't use must have a stride of exactly 0.
      if (s0 < W || s1 < W / 2 || s2 < W / 2 || s3 != 0) return false;
      if (o1 < s0 * H + o0 || o2 < s0 * H + (s1 * H) / 2) return false;
      // The end of the last plane: at 1920x1080 without padding, 2592000 + 960 * 1080 / 2 =
      // 3110400 bytes.
      required = o2 + (s2 * H) / 2;
      break;
    case proto::PIXEL_FORMAT_NV12:
    case proto::PIXEL_FORMAT_NV21:
      if (s0 < W || s1 < W || s2 != 0 || s3 != 0) return false;
      if (o1 < s0 * H + o0) return false;
      required = o1 + (s1 * H) / 2;
      break;
    case proto::PIXEL_FORMAT_YUV422P:
      if (s0 < W || s1 < W / 2 || s2 < W / 2 || s3 != 0) return false;
      if (o1 < s0 * H + o0 || o2 < (s0 + s1) * H) return false;
      required = o2 + s2 * H;
      break;
    case proto::PIXEL_FORMAT_YUV444P:
      if (s0 < W || s1 < W || s2 < W || s3 != 0) return false;
      if (o1 < s0 * H + o0 || o2 < (s0 + s1) * H) return false;
      required = o2 + s2 * H;
      break;
    case proto::PIXEL_FORMAT_V210:
      // The same 48-pixel groups as in PlaneStride, so a width of 1920 needs a stride of at least
      // 5120.
      if (s0 < ((W + 47) / 48) * 128 || s1 != 0 || s2 != 0 || s3 != 0) return false;
      required = s0 * H + o0;
      break;
    case proto::PIXEL_FORMAT_UYVY422:
      if (s0 < 2 * W || s1 != 0 || s2 != 0 || s3 != 0) return false;
      required = s0 * H + o0;
      break;
    // Formats that SetPlanes can lay out but that have no case here, such as BGRA, are logged and
    // refused.
    default:
      PrintUnhandledFormat("CheckPlanes", pixelFormat_);
      return false;
  }
  return !checkLength || length >= required;
}

bool PictureSampleDesc::CheckPlanes(const void* buffer, int64_t length) const {
  return CheckPlanesActual(buffer, length, true);
}

// Checks strides and offsets against the format and resolution alone, for use before a buffer
// exists.
bool PictureSampleDesc::CheckPlanes() const { return CheckPlanesActual(nullptr, 0, false); }

void PictureSampleDesc::GetPlaneInfos(PlaneInfoList& planeInfos) const {
  // Despite its name, ConstructorInit changes nothing: it verifies the magic of each old entry
  // before the list is cleared.
  for (const PlaneInfo& info : planeInfos) info.ConstructorInit();
  planeInfos.clear();
  for (int32_t i = 0; i < MaxNumPlanes(); ++i) {
    // Invalid planes are skipped, so an entry's plane number is its own index, not its position in
    // the list.
    if (planes_[i].IsValid()) planeInfos.emplace_back(*this, i);
  }
}

// Copies line by line between differing strides; null pointers and non-positive sizes copy
// nothing. The two buffers must not overlap, as memcpy requires.
void PictureSampleDesc::CopyPlaneLines(uint8_t* dst, int32_t dstStride, const uint8_t* src,
                                       int32_t srcStride, int32_t rows, uint8_t fill) {
  if (dst == nullptr || src == nullptr || rows <= 0 || dstStride <= 0 || srcStride <= 0) return;
  // With equal strides one copy does it all, including any padding at the line ends, and `fill`
  // isn't used.
  if (dstStride == srcStride) {
    std::memcpy(dst, src, static_cast<size_t>(dstStride) * static_cast<size_t>(rows));
    return;
  }
  const size_t copied = static_cast<size_t>(dstStride < srcStride ? dstStride : srcStride);
  for (int32_t row = 0; row < rows; ++row) {
    uint8_t* line = dst + static_cast<size_t>(row) * static_cast<size_t>(dstStride);
    std::memcpy(line, src + static_cast<size_t>(row) * static_cast<size_t>(srcStride), copied);
    // Going from a stride of 1920 to 2048 fills the last 128 bytes of each line; the other way
    // round, the last 128 source bytes of each line are left out.
    if (dstStride > srcStride) std::memset(line + copied, fill, static_cast<size_t>(dstStride) - copied);
  }
}

// ---- PlaneInfo

PictureSampleDesc::PlaneInfo::PlaneInfo(const PictureSampleDesc& sampleDesc, int32_t index)
    : index_(index) {
  // This only compares magic_, so the member must already hold its value before the constructor
  // body runs.
  ConstructorInit();
  offset_ = sampleDesc.GetPlaneOffset(index);
  stride_ = sampleDesc.GetPlaneStride(index);
}

PictureSampleDesc::PlaneInfo::~PlaneInfo() {
  ZVMAF_INTEGRITY_CHECK(magic_ == ZVMAF_SAMPLE_DESC_MAGIC);
  // Wiping the magic lets a later check notice an entry that has already been destroyed.
  magic_ = 0;
}

void PictureSampleDesc::PlaneInfo::ConstructorInit() const {
  ZVMAF_INTEGRITY_CHECK(magic_ == ZVMAF_SAMPLE_DESC_MAGIC);
}

bool PictureSampleDesc::PlaneInfo::IsValid() const {
  // The unsigned cast turns a negative index into a huge number, so one comparison covers both
  // ends of the range 0 to 3.
  return static_cast<uint32_t>(index_) <= 3u && offset_ >= 0 && stride_ > 0;
}

bool PictureSampleDesc::PlaneInfo::operator==(const PlaneInfo& other) const {
  return index_ == other.index_ && offset_ == other.offset_ && stride_ == other.stride_;
}

bool PictureSampleDesc::PlaneInfo::IsEqual(const PlaneInfo& other) const {
  // Looser than operator==: two invalid entries are equal whatever their values.
  return *this == other || (!IsValid() && !other.IsValid());
}

bool operator==(const PictureSampleDesc::PlaneInfoList& lhs,
                const PictureSampleDesc::PlaneInfoList& rhs) {
  // Equal sizes keep `r` within `rhs` during the loop. Entries are compared in order with the
  // strict operator==, not IsEqual.
  if (lhs.size() != rhs.size()) return false;
  auto r = rhs.begin();
  for (const PictureSampleDesc::PlaneInfo& l : lhs) {
    if (!(l == *r++)) return false;
  }
  return true;
}

}  // namespace media
}  // namespace zvmaf
