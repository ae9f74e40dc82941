// Pixel-format, sample-format, rational, channel-layout and field-type conversions: the pixel
// table as a bijection whose FFmpeg names ffmpeg itself lists, the lists and the best-format
// choice, and the rational order against FFmpeg's own av_cmp_q.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/zvmaf_common.pb.h"
#include "media/zvmaf_media.pb.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_convert.h"
#include "zvmaf_command.h"

namespace {

using namespace zvmaf::FFMPEG::Private;  // NOLINT: the conversions are the subject here.
namespace mp = zvmaf::media::proto;
namespace cp = zvmaf::proto;

// Runs the ffmpeg tool and collects the names from its table. A legend comes first and a line of
// dashes ends it, so nothing is taken before that line; after it, the first word of a row is its
// flags and the second its name.
std::set<std::string> ListedPixelFormats() {
  const zvmaf_test::CommandResult result = zvmaf_test::RunCommand("ffmpeg -hide_banner -pix_fmts");
  EXPECT_EQ(result.exitCode, 0);
  std::set<std::string> names;
  std::istringstream in(result.out);
  bool body = false;
  for (std::string line; std::getline(in, line);) {
    // rfind with position 0 can match only at the start of the line, which makes it a prefix test.
    if (line.rfind("-----", 0) == 0) {
      body = true;
      continue;
    }
    std::istringstream words(line);
    std::string flags;
    std::string name;
    // A line with fewer than two words fails the extraction and is passed over.
    if (body && (words >> flags >> name)) names.insert(name);
  }
  return names;
}

TEST(FFmpegPixelFormatTable, BijectionOfFormatsFFmpegLists) {
  size_t count = 0;
  const PixelFormatRow* table = GetPixelFormatTable(count);
  // 223 common names and the NONE row in libavutil 59; 5.1 lacks 23 of the names.
  EXPECT_EQ(count, LIBAVUTIL_VERSION_MAJOR >= 59 ? 224u : 201u);
  // Row 0 pairs the two "no format" values, so they convert into each other like any other row. It
  // has no FFmpeg name, which is why the loop skips the name check for it.
  EXPECT_EQ(table[0].ffmpeg, AV_PIX_FMT_NONE);
  EXPECT_EQ(table[0].engine, mp::PIXEL_FORMAT_UNSET);

  const std::set<std::string> listed = ListedPixelFormats();
  // Stops here if the tool gave no names, since otherwise every row would fail below for the same
  // reason.
  ASSERT_FALSE(listed.empty());
  std::set<int32_t> ffmpegValues;
  std::set<int32_t> engineValues;
  for (size_t i = 0; i < count; ++i) {
    // insert reports false for a value already present. No repeats in either column, together with
    // the conversions both ways, make the table a bijection.
    EXPECT_TRUE(ffmpegValues.insert(table[i].ffmpeg).second) << i;
    EXPECT_TRUE(engineValues.insert(table[i].engine).second) << i;
    EXPECT_EQ(ConvertFFMPEGPixelFormatActual(table[i].ffmpeg), table[i].engine);
    EXPECT_EQ(ConvertPixelFormatActual(table[i].engine), table[i].ffmpeg);
    if (i == 0) continue;
    const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(table[i].ffmpeg));
    ASSERT_NE(name, nullptr) << i;
    // The name comes from the linked libavutil and the list from the ffmpeg tool, so the two have
    // to know the same formats for this to pass.
    EXPECT_EQ(listed.count(name), 1u) << name;
  }
}

TEST(FFmpegPixelFormatTable, FormatsWithoutARowArePrintedAndNeutral) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(ConvertFFMPEGPixelFormatActual(AV_PIX_FMT_YVYU422), mp::PIXEL_FORMAT_UNSET);
  EXPECT_EQ(ConvertPixelFormatActual(mp::PIXEL_FORMAT_YVYU422), AV_PIX_FMT_NONE);
  EXPECT_EQ(ConvertPixelFormatActual(mp::PIXEL_FORMAT_V210), AV_PIX_FMT_NONE);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ConvertFFMPEGPixelFormatActual(): FIXME"), std::string::npos) << err;
  EXPECT_NE(err.find("ConvertPixelFormatActual(): FIXME"), std::string::npos);
}

TEST(FFmpegPixelFormatLists, ConvertContainAndChooseTheBest) {
  // The NONE in the middle ends the list: YUV420P behind it must be neither converted nor found.
  const AVPixelFormat list[] = {AV_PIX_FMT_NV12, AV_PIX_FMT_BGR4_BYTE, AV_PIX_FMT_NONE, AV_PIX_FMT_YUV420P};
  // Filled beforehand to show that the conversion replaces old contents and does not append to
  // them.
  std::vector<int32_t> converted = {99};
  std::vector<int32_t> unconverted = {99};
  ConvertFFMPEGPixelFormatList(converted, unconverted, list);
  EXPECT_EQ(converted, std::vector<int32_t>{mp::PIXEL_FORMAT_NV12});
  // BGR4_BYTE has no row, so it is returned under its FFmpeg value in the second list and is not
  // lost.
  EXPECT_EQ(unconverted, std::vector<int32_t>{AV_PIX_FMT_BGR4_BYTE});
  ConvertFFMPEGPixelFormatList(converted, unconverted, nullptr);
  EXPECT_TRUE(converted.empty() && unconverted.empty());

  EXPECT_TRUE(PixelFormatListContains(AV_PIX_FMT_BGR4_BYTE, list));
  EXPECT_FALSE(PixelFormatListContains(AV_PIX_FMT_YUV420P, list));  // after the end marker
  // -1 is AV_PIX_FMT_NONE, the end marker itself, and must not count as a member.
  EXPECT_FALSE(PixelFormatListContains(-1, list));
  EXPECT_FALSE(PixelFormatListContains(AV_PIX_FMT_NV12, nullptr));

  const AVPixelFormat choices[] = {AV_PIX_FMT_RGB24, AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P, AV_PIX_FMT_GRAY8,
                                   AV_PIX_FMT_NONE};
  // The source is taken at once wherever it stands in the list.
  EXPECT_EQ(FindBestPixelFormat(AV_PIX_FMT_YUV420P, choices), AV_PIX_FMT_YUV420P);
  // Otherwise FFmpeg's pairwise choice, folded over the list.
  int loss = 0;
  AVPixelFormat folded = choices[0];
  // Rebuilds the expected choice: start with the first entry and let each later one compete with
  // the winner so far. The loop ends at index 3, before the NONE marker; the 0 says that the
  // source has no alpha in use.
  for (int i = 1; i < 4; ++i) folded = av_find_best_pix_fmt_of_2(folded, choices[i], AV_PIX_FMT_YUV422P, 0, &loss);
  EXPECT_EQ(FindBestPixelFormat(AV_PIX_FMT_YUV422P, choices), folded);
  // The winner differs from the first entry, so returning the head of the list would not pass.
  EXPECT_NE(folded, AV_PIX_FMT_RGB24);
  const AVPixelFormat one[] = {AV_PIX_FMT_GRAY8, AV_PIX_FMT_NONE};
  // A lone candidate is taken even though grey loses the colour of the source.
  EXPECT_EQ(FindBestPixelFormat(AV_PIX_FMT_YUV420P, one), AV_PIX_FMT_GRAY8);
  const AVPixelFormat empty[] = {AV_PIX_FMT_NONE};
  // An empty list, an unset source and a null list each give NONE.
  EXPECT_EQ(FindBestPixelFormat(AV_PIX_FMT_YUV420P, empty), AV_PIX_FMT_NONE);
  EXPECT_EQ(FindBestPixelFormat(AV_PIX_FMT_NONE, choices), AV_PIX_FMT_NONE);
  EXPECT_EQ(FindBestPixelFormat(AV_PIX_FMT_YUV420P, nullptr), AV_PIX_FMT_NONE);
}

TEST(FFmpegSampleFormats, BothDirectionsWithTheHostByteOrder) {
  struct Row {
    AVSampleFormat packed;
    AVSampleFormat planar;
    cp::ByteOrder host;
  };
  // The host column is little-endian, so these rows hold on a little-endian machine.
  const Row rows[] = {
      {AV_SAMPLE_FMT_U8, AV_SAMPLE_FMT_U8P, cp::BYTE_ORDER_U8},
      {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S16P, cp::BYTE_ORDER_S16LE},
      {AV_SAMPLE_FMT_S32, AV_SAMPLE_FMT_S32P, cp::BYTE_ORDER_S32LE},
      {AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_FLTP, cp::BYTE_ORDER_F32LE},
      {AV_SAMPLE_FMT_DBL, AV_SAMPLE_FMT_DBLP, cp::BYTE_ORDER_F64LE},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ConvertFFMPEGAudioSampleFormat(row.packed), row.host);
    EXPECT_EQ(ConvertFFMPEGAudioSampleFormat(row.planar), row.host);
    EXPECT_EQ(AVSampleFormatToBufferLayout(row.packed), mp::BUFFER_LAYOUT_INTERLEAVED);
    EXPECT_EQ(AVSampleFormatToBufferLayout(row.planar), mp::BUFFER_LAYOUT_PLANAR);
    EXPECT_EQ(ConvertAudioSampleFormat(row.host, mp::BUFFER_LAYOUT_PLANAR), row.planar);
    EXPECT_EQ(ConvertAudioSampleFormat(row.host, mp::BUFFER_LAYOUT_INTERLEAVED), row.packed);
    // An unset layout counts as interleaved and gives the packed format.
    EXPECT_EQ(ConvertAudioSampleFormat(row.host, mp::BUFFER_LAYOUT_UNSET), row.packed);
    EXPECT_TRUE(IsHostByteOrder(row.host));
  }
  // The byte order is dropped: FFmpeg's formats are in host order.
  EXPECT_EQ(ConvertAudioSampleFormat(cp::BYTE_ORDER_S16BE, mp::BUFFER_LAYOUT_PLANAR), AV_SAMPLE_FMT_S16P);
  // S16BE and S16LE give the same FFmpeg format, so this test is how a caller can tell that the
  // bytes need swapping.
  EXPECT_FALSE(IsHostByteOrder(cp::BYTE_ORDER_S16BE));

  testing::internal::CaptureStderr();
  EXPECT_EQ(ConvertAudioSampleFormat(cp::BYTE_ORDER_S8, mp::BUFFER_LAYOUT_INTERLEAVED), AV_SAMPLE_FMT_NONE);
  EXPECT_EQ(ConvertAudioSampleFormat(cp::BYTE_ORDER_S24LE, mp::BUFFER_LAYOUT_INTERLEAVED), AV_SAMPLE_FMT_NONE);
  EXPECT_EQ(ConvertFFMPEGAudioSampleFormat(AV_SAMPLE_FMT_S64), cp::BYTE_ORDER_UNSET);
  EXPECT_EQ(ConvertFFMPEGAudioSampleFormat(AV_SAMPLE_FMT_NONE), cp::BYTE_ORDER_UNSET);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ConvertAudioSampleFormat(): FIXME"), std::string::npos);
  EXPECT_NE(err.find("ConvertFFMPEGAudioSampleFormat(): FIXME"), std::string::npos);
  EXPECT_EQ(AVSampleFormatToBufferLayout(AV_SAMPLE_FMT_S64P), mp::BUFFER_LAYOUT_UNSET);
}

TEST(FFmpegRationals, OrderAsAVCmpQAndCopies) {
  // Chosen for the edges: equal fractions in different terms, both infinities, 0/0, a negative
  // denominator, and extremes whose cross products do not fit in 32 bits.
  const AVRational values[] = {{1, 2}, {2, 4}, {-1, 2}, {1, 0}, {2, 0}, {-1, 0}, {0, 0}, {0, 1},
                               {INT_MAX, 1}, {INT_MIN, 1}, {3, -4}, {-3, 4}, {1, INT_MAX}};
  for (const AVRational& a : values) {
    for (const AVRational& b : values) {
      EXPECT_EQ(CompareAVRational(a, b, false), av_cmp_q(a, b)) << a.num << "/" << a.den << " " << b.num << "/" << b.den;
    }
  }
  // The last argument decides what 0/0 against 0/0 means: true makes them equal, false keeps
  // av_cmp_q's INT_MIN for values that cannot be ordered.
  EXPECT_EQ(CompareAVRational({0, 0}, {0, 0}, true), 0);
  EXPECT_EQ(CompareAVRational({0, 0}, {0, 0}, false), INT_MIN);
  EXPECT_EQ(CompareAVRational({-1, 0}, {1, 0}, false), -1);

  AVRational rational{};
  QuotientToAVRational(rational, zvmaf::Quotient(30000, 1001));
  EXPECT_EQ(rational.num, 30000);
  // The inverse swaps the terms: a frame rate of 30000/1001 becomes a frame duration of 1001/30000
  // s. Below, a time base of 1/90000 becomes 90000 ticks a second in the same way.
  QuotientToAVRationalInverse(rational, zvmaf::Quotient(30000, 1001));
  EXPECT_EQ(rational.num, 1001);
  zvmaf::Quotient quotient;
  AVRationalToQuotientInverse(quotient, AVRational{1, 90000});
  EXPECT_TRUE(quotient.IsEqual(90000, 1));
  EXPECT_DOUBLE_EQ(AVRationalToDouble(AVRational{1, 4}), 0.25);
}

TEST(FFmpegChannelLayouts, TestsAndCopies) {
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  AVChannelLayout copy{};
  EXPECT_TRUE(ChannelLayoutHasChannels(stereo));
  EXPECT_EQ(ChannelLayoutChannels(stereo), 2);
  // There is no layout to ask, so the default of -1 comes back, which cannot be mistaken for a
  // channel count.
  EXPECT_EQ(ChannelLayoutChannelsOrDefault(nullptr), -1);
  EXPECT_TRUE(CopyChannelLayoutAndCompare(copy, stereo));
  EXPECT_TRUE(ChannelLayoutsEqual(copy, stereo));
  EXPECT_FALSE(ChannelLayoutsEqual(mono, stereo));
  // Rate, sample format and layout are compared together; the next two lines change the rate and
  // then the layout, and either is enough to make the formats differ.
  EXPECT_TRUE(AudioFormatsEqual(48000, 1, stereo, 48000, 1, copy));
  EXPECT_FALSE(AudioFormatsEqual(48000, 1, stereo, 44100, 1, copy));
  EXPECT_FALSE(AudioFormatsEqual(48000, 1, stereo, 48000, 1, mono));
  UninitChannelLayout(copy);
  // Null is accepted here and by ClearChannelLayout below, so callers need not test for a missing
  // layout.
  UninitChannelLayout(nullptr);
  EXPECT_FALSE(ChannelLayoutHasChannels(copy));
  ClearChannelLayout(stereo);
  EXPECT_EQ(stereo.nb_channels, 0);
  ClearChannelLayout(nullptr);
}

TEST(FFmpegFrameFields, FieldTypeFromTheInterlaceFlags) {
  AVFrame* frame = av_frame_alloc();
  // No frame gives UNSET, while a new frame without interlace flags counts as progressive.
  EXPECT_EQ(GetFrameFieldType(nullptr), mp::FIELD_TYPE_UNSET);
  EXPECT_EQ(GetFrameFieldType(frame), mp::FIELD_TYPE_PROGRESSIVE);
  // The second argument is the field order: false marks the frame interlaced with the bottom field
  // first.
  zvmaf::FFMPEG::SetFrameInterlaced(frame, false);
  EXPECT_EQ(GetFrameFieldType(frame), mp::FIELD_TYPE_BOTTOM_FIELD_FIRST);
  EXPECT_TRUE(FrameIsInterlaced(frame));
  EXPECT_FALSE(FrameIsTopFieldFirst(frame));
  // Set again on the same frame, so the new order has to replace the earlier one.
  zvmaf::FFMPEG::SetFrameInterlaced(frame, true);
  EXPECT_EQ(GetFrameFieldType(frame), mp::FIELD_TYPE_TOP_FIELD_FIRST);
  EXPECT_TRUE(FrameIsTopFieldFirst(frame));
  EXPECT_FALSE(FrameIsInterlaced(nullptr));
  av_frame_free(&frame);
}

}  // namespace
