// Plane layouts of decoded pictures, computed from a format and a size and checked against
// buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"

namespace {

using zvmaf::media::PictureSampleDesc;
namespace proto = zvmaf::media::proto;

// Expected place of one plane: where it starts, in bytes from the start of the picture, and how
// many bytes lie between the starts of two lines.
struct PlaneLayout {
  int32_t offset;
  int32_t stride;
};

// Takes the list by value so it can be filled up to four entries. Planes a caller does not list
// must therefore read offset 0 and stride 0, which also catches planes left over from an earlier
// layout.
void ExpectPlanes(const PictureSampleDesc& picture, std::vector<PlaneLayout> planes) {
  planes.resize(4, PlaneLayout{0, 0});
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(picture.GetPlaneOffset(i), planes[i].offset) << "plane " << i;
    EXPECT_EQ(picture.GetPlaneStride(i), planes[i].stride) << "plane " << i;
  }
}

// Each plane starts where the one before it ends. For unpadded 1920x1080 4:2:0 the luma takes 1920
// * 1080 = 2073600 bytes and a chroma plane 960 * 540 = 518400, so the third plane starts at
// 2592000.
TEST(PicturePlanes, LayoutsFollowEachOtherFromOffsetZero) {
  struct Case {
    // Alignments round up to a multiple and 0 means none: 1080 lines aligned to 16 become 1088,
    // while a width of 1920 is already a multiple of 64.
    int32_t format, width, height, hAlign, vAlign;
    std::vector<PlaneLayout> planes;
  } cases[] = {
      {proto::PIXEL_FORMAT_YUV420P, 1920, 1080, 0, 0, {{0, 1920}, {2073600, 960}, {2592000, 960}}},
      {proto::PIXEL_FORMAT_YUV420P, 1920, 1080, 64, 16,
       {{0, 1920}, {1920 * 1088, 960}, {1920 * 1088 + 960 * 544, 960}}},
      // The chroma plane of NV12 takes the whole row padding: 540 + 8 rows.
      {proto::PIXEL_FORMAT_NV12, 1920, 1080, 0, 16, {{0, 1920}, {1920 * 1088, 1920}}},
      // 4:2:2: half-width chroma lines, as many as the luma has.
      {proto::PIXEL_FORMAT_YUV422P, 1920, 1080, 0, 0, {{0, 1920}, {2073600, 960}, {3110400, 960}}},
      {proto::PIXEL_FORMAT_UYVY422, 720, 576, 0, 0, {{0, 1440}}},
      {proto::PIXEL_FORMAT_V210, 1920, 1080, 0, 0, {{0, 5120}}},
      {proto::PIXEL_FORMAT_RGBA, 1280, 720, 0, 0, {{0, 5120}}},
  };
  for (const Case& c : cases) {
    PictureSampleDesc picture;
    EXPECT_TRUE(picture.SetPlanes(c.format, c.width, c.height, c.hAlign, c.vAlign)) << c.format;
    EXPECT_EQ(picture.GetPixelFormat(), c.format);
    EXPECT_TRUE(picture.GetResolution().IsEqual(c.width, c.height));
    ExpectPlanes(picture, c.planes);
  }
  zvmaf::media::Dimensions nv12Chroma;
  // The result carries the line size in bytes as its width and the number of lines as its height.
  ASSERT_TRUE(PictureSampleDesc::PlaneStride(nv12Chroma, proto::PIXEL_FORMAT_NV12, 1, 1920, 1080, 0, 16));
  EXPECT_TRUE(nv12Chroma.IsEqual(1920, 548));
}

// Separates sizes and formats that rightly have no planes, which succeed with an empty layout,
// from those that cannot be laid out, which return false.
TEST(PicturePlanes, UnhandledFormatsPaddingAndEmptySizes) {
  PictureSampleDesc picture;
  // A plane set beforehand shows that the following call clears the old layout.
  picture.SetPlane(0, 5, 5);
  EXPECT_TRUE(picture.SetPlanes(0, 1920, 1080, 0, 0));
  ExpectPlanes(picture, {});
  EXPECT_TRUE(picture.SetPlanes(proto::PIXEL_FORMAT_YUV420P, 0, 1080, 0, 0));
  ExpectPlanes(picture, {});

  testing::internal::CaptureStderr();
  // This format has a name but no layout rule, so the call fails and reports it.
  EXPECT_FALSE(picture.SetPlanes(proto::PIXEL_FORMAT_GRAY8, 64, 64, 0, 0));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("FIX ME: UnHandled Pixel Format 'GRAY8'."),
            std::string::npos);

  // Packed RGB ignores padding, once for each plane asked about.
  testing::internal::CaptureStderr();
  EXPECT_TRUE(picture.SetPlanes(proto::PIXEL_FORMAT_RGBA, 1280, 720, 32, 0));
  const std::string report = testing::internal::GetCapturedStderr();
  size_t count = 0;
  // Searching again from one past the last hit counts every occurrence of the message.
  for (size_t at = report.find("FIX ME: UnHandled Padding."); at != std::string::npos;
       at = report.find("FIX ME: UnHandled Padding.", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 2u);
  ExpectPlanes(picture, {{0, 5120}});

  // A picture whose planes do not fit 32-bit offsets gets no layout at all.
  EXPECT_FALSE(picture.SetPlanes(proto::PIXEL_FORMAT_YUV444P, 40000, 40000, 0, 0));
  // The RGBA layout set before is gone too: a failed call leaves no planes behind.
  ExpectPlanes(picture, {});
}

// The check is arithmetic on offsets, strides, line counts and the given length.
TEST(PicturePlanes, CheckPlanesMeasuresTheLayoutAgainstTheBuffer) {
  // Only the address of these 16 bytes is used. The lengths passed below are far larger, so a
  // check that read the picture data would run off the end.
  const std::vector<uint8_t> buffer(16);
  struct Case {
    int32_t format, width, height;
    int64_t length;
  } cases[] = {
      {proto::PIXEL_FORMAT_YUV420P, 1920, 1080, 1920 * 1080 * 3 / 2},
      {proto::PIXEL_FORMAT_NV12, 1920, 1080, 1920 * 1080 * 3 / 2},
      {proto::PIXEL_FORMAT_YUV422P, 1920, 1080, 1920 * 1080 * 2},
      {proto::PIXEL_FORMAT_YUV444P, 640, 480, 640 * 480 * 3},
      {proto::PIXEL_FORMAT_UYVY422, 720, 576, 720 * 576 * 2},
      {proto::PIXEL_FORMAT_V210, 1920, 1080, 5120 * 1080},
  };
  for (const Case& c : cases) {
    PictureSampleDesc picture;
    ASSERT_TRUE(picture.SetPlanes(c.format, c.width, c.height, 0, 0));
    // Without a buffer only the layout itself is judged against the format and the resolution.
    EXPECT_TRUE(picture.CheckPlanes()) << c.format;
    EXPECT_TRUE(picture.CheckPlanes(buffer.data(), c.length)) << c.format;
    // One byte less must fail, which pins the requirement to the exact size; for 1920x1080 4:2:0
    // that is 3110400 bytes.
    EXPECT_FALSE(picture.CheckPlanes(buffer.data(), c.length - 1)) << c.format;
    EXPECT_FALSE(picture.CheckPlanes(nullptr, c.length)) << c.format;
  }

  // 4:2:0-sized chroma lines are too short for 4:2:2.
  PictureSampleDesc narrow;
  ASSERT_TRUE(narrow.SetPlanes(proto::PIXEL_FORMAT_YUV422P, 1920, 1080, 0, 0));
  // A 1920-pixel line needs 960 bytes per chroma plane, so 959 is one too few.
  narrow.SetPlaneStride(1, 959);
  EXPECT_FALSE(narrow.CheckPlanes());

  // Strides and rows whose product passes 2^31 must not wrap into a small requirement.
  PictureSampleDesc huge;
  huge.SetPixelFormat(proto::PIXEL_FORMAT_UYVY422);
  huge.SetResolution(40000, 40000);
  // The stride is 40000 pixels at 2 bytes each.
  huge.SetPlane(0, 0, 80000);
  EXPECT_TRUE(huge.CheckPlanes());
  // The picture needs 80000 * 40000 = 3200000000 bytes. Wrapped to a signed 32-bit number that
  // would be negative, and this length would seem enough.
  EXPECT_FALSE(huge.CheckPlanes(buffer.data(), 1 << 30));
  EXPECT_TRUE(huge.CheckPlanes(buffer.data(), int64_t{80000} * 40000));

  PictureSampleDesc rgba;
  ASSERT_TRUE(rgba.SetPlanes(proto::PIXEL_FORMAT_RGBA, 16, 16, 0, 0));
  testing::internal::CaptureStderr();
  // The length is exactly 16 * 16 * 4, so it is the format that makes the check fail, not the
  // size.
  EXPECT_FALSE(rgba.CheckPlanes(buffer.data(), 1024));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("FIX ME: UnHandled Pixel Format 'RGBA'."),
            std::string::npos);
}

// Covers what callers do with a finished layout: turn it into pointers, list the planes in use and
// copy lines between different strides.
TEST(PicturePlanes, PointersInfosAndLineCopies) {
  PictureSampleDesc picture;
  uint8_t buffer[64] = {};
  picture.SetPlane(0, 0, 8);
  picture.SetPlane(1, 0, 8);
  picture.SetPlane(2, 32, 4);
  EXPECT_EQ(picture.GetPlanePointer(buffer, 0), buffer);
  EXPECT_EQ(picture.GetPlanePointer(buffer, 1), nullptr);  // offset 0 belongs to plane 0 only
  EXPECT_EQ(picture.GetPlanePointer(buffer, 2), buffer + 32);
  EXPECT_EQ(picture.GetPlanePointer(static_cast<const void*>(nullptr), 0), nullptr);

  PictureSampleDesc::PlaneInfoList infos;
  // Clearing plane 1 takes it out of the list, while the others keep their own index: the entries
  // are 0 and 2, not 0 and 1.
  picture.ClearPlane(1);
  picture.GetPlaneInfos(infos);
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(infos.front().index_, 0);
  EXPECT_EQ(infos.back().index_, 2);
  // Both planes are unused, one cleared and one never set. IsEqual takes them as the same although
  // index and offset differ, and operator== does not.
  PictureSampleDesc::PlaneInfo a(picture, 1);
  PictureSampleDesc::PlaneInfo b(picture, 3);
  b.offset_ = -4;
  EXPECT_TRUE(a.IsEqual(b));
  EXPECT_FALSE(a == b);

  const uint8_t source[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  uint8_t wider[24];
  // Copies two lines of 10 bytes into lines of 12 and fills the two spare bytes of each with 0x10.
  PictureSampleDesc::CopyPlaneLines(wider, 12, source, 10, 2, 0x10);
  const uint8_t expected[24] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 0x10, 0x10,
                                11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 0x10, 0x10};
  // The target was never initialised, so comparing all 24 bytes also shows that the padding was
  // written.
  EXPECT_EQ(std::memcmp(wider, expected, sizeof(expected)), 0);

  // Plane indexes run from 0 to 3, and one outside that range ends the process instead of
  // returning an error. The parentheses are escaped because the expected text is a regular
  // expression.
  EXPECT_DEATH(picture.GetPlaneOffset(4), "PlaneIndexIsValid\\(index\\)");
  EXPECT_DEATH(picture.SetPlane(-1, 0, 0), "PlaneIndexIsValid\\(index\\)");
}

}  // namespace
