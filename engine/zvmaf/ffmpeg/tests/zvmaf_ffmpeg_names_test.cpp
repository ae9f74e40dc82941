// Names of FFmpeg values as the debug texts print them: a few golden strings per family,
// the edges of each (unnamed values and bits, 64-bit values that must arrive sign-extended),
// and the time-stamp, rational, layout and dictionary texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_names.h"

namespace {

using namespace zvmaf::FFMPEG::Private;  // NOLINT: the names are the subject here.

// Each row calls its function while the table is built, so every conversion has run before the
// first comparison. Rows sit on both sides of a gap where a family has one: 37 is named, 38 is
// not, 39 is again.
TEST(FFmpegEnumerationNames, GoldenValuesAndInvalid) {
  // Plain pointers, neither copied nor freed here, so the names must outlive the calls that return
  // them.
  struct Case {
    const char* expected;
    const char* actual;
  };
  // 0xFFFFFFFE is an unsigned constant: widened to 64 bits it stays 4294967294 and misses the -2
  // of EXPERIMENTAL. ChannelLayoutMaskToString matches a whole mask, not its bits: 0x3 is STEREO,
  // while 0x1 alone has no name.
  const Case cases[] = {
      {"NONE", AVDiscardToString(-16)},
      {"ALL", AVDiscardToString(48)},
      {"INVALID", AVDiscardToString(1)},
      {"16_9_SP_14_9", AVActiveFormatDescriptionToString(14)},
      {"INVALID", AVActiveFormatDescriptionToString(12)},
      {"KARAOKE", AVAudioServiceTypeToString(8)},
      {"BT", AVFieldOrderToString(5)},
      {"SEI_UNREGISTERED", AVFrameSideDataTypeToString(20)},
      {"MPEG2_USERDATA", AVFrameSideDataTypeToString(261)},
      {"INVALID", AVFrameSideDataTypeToString(28)},
      {"PICTURE_TYPE", AVPacketSideDataTypeToString(37)},
      {"INVALID", AVPacketSideDataTypeToString(38)},
      {"NB", AVPacketSideDataTypeToString(39)},
      {"FULL_RAW", AVStreamParseTypeToString(5)},
      {"AUTO", AVTimebaseSourceToString(-1)},
      {"WORKGROUP", AVIODirEntryTypeToString(10)},
      {"FLUSH_POINT", AVIODataMarkerTypeToString(5)},
      {"FRAME", AVPictureStructureToString(3)},
      {"BITRATE", AVDurationEstimationMethodToString(2)},
      // The 64-bit families compare sign-extended values.
      {"AUTO", AvoidNegativeTSToString(-1)},
      {"SUB_OFFSET", PTSWrapBehaviorToString(-1)},
      {"EXPERIMENTAL", StrictStdComplianceToString(-2)},
      {"INVALID", StrictStdComplianceToString(0xFFFFFFFE)},
      {"CHROMA", CompareFunctionToString(256)},
      {"MEDIAN_SAD", CompareFunctionToString(15)},
      {"LOW_FREQUENCY_2", AVChannelToString(35)},
      {"AMBISONIC_END", AVChannelToString(2047)},
      {"INVALID", AVChannelToString(18)},
      {"AMBISONIC", AVChannelOrderToString(3)},
      {"STEREO", ChannelLayoutMaskToString(0x3)},
      {"22POINT2", ChannelLayoutMaskToString(0x1F80003FFFFull)},
      {"INVALID", ChannelLayoutMaskToString(0)},
      {"INVALID", ChannelLayoutMaskToString(0x1)},
  };
  // Compares characters, not addresses.
  for (const Case& c : cases) EXPECT_STREQ(c.actual, c.expected);
}

TEST(FFmpegEnumerationNames, OnlyAnUnknownMediaTypeIsReported) {
  testing::internal::CaptureStderr();
  EXPECT_STREQ(AVMediaTypeToString(1000), "KLV");
  EXPECT_STREQ(AVMediaTypeToString(-1), "UNKNOWN");
  // An unnamed value of another family gives the same INVALID but must write nothing.
  EXPECT_STREQ(AVDiscardToString(7), "INVALID");
  // Reading the text also ends the capture; gtest allows one stderr capture at a time, so this has
  // to come before the next one starts.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  EXPECT_STREQ(AVMediaTypeToString(5), "INVALID");
  const std::string err = testing::internal::GetCapturedStderr();
  // rfind looks for the last match, so position 0 means the text starts with ERROR: and holds it
  // just once: one report for one call.
  EXPECT_EQ(err.rfind("ERROR:"), 0u);
  EXPECT_NE(err.find(":AVMediaTypeToString(): FIXME\n"), std::string::npos) << err;
}

// Unlike a single enumeration value, a mask is taken apart bit by bit. Bits without a name are
// dropped silently, so a mask made only of those gives an empty text.
TEST(FFmpegFlagNames, SetBitsInAscendingOrderJoinedByBar) {
  // The joined texts are built per call, so the rows own them as strings.
  struct Case {
    std::string expected;
    std::string actual;
  };
  // 0xC is bits 2 and 3 and gives both names, while 0x3 sets only the unnamed bits 0 and 1.
  // AVIO_FLAG_READ_WRITE has no name of its own here and comes out as its two bits.
  const Case cases[] = {
      {"KEY|DISCARD", PacketFlagsToString(AV_PKT_FLAG_KEY | AV_PKT_FLAG_DISCARD)},
      {"ASYNC", PacketFlagsToString(0x4000)},
      {"FRONT_LEFT|FRONT_RIGHT", ChannelMaskToString(uint64_t{0x3})},
      {"", ChannelMaskToString(uint64_t{1} << 20)},
      {"BOTTOM_FRONT_RIGHT", ChannelMaskToString(uint64_t{1} << 40)},
      {"CLOSED_GOP", CodecFlagsToString(0x80000000u)},
      {"", ParamChangeFlagsToString(0x3)},
      {"SAMPLE_RATE|DIMENSIONS", ParamChangeFlagsToString(0xC)},
      {"DEFAULT|ATTACHED_PIC|MULTILAYER", DispositionFlagsToString(1u | (1u << 10) | (1u << 21))},
      {"GENPTS|CUSTOM_IO|AUTO_BSF", FormatContextFlagsToString(AVFMT_FLAG_GENPTS | AVFMT_FLAG_CUSTOM_IO | (1u << 21))},
      {"NOFILE|GLOBALHEADER|SEEK_TO_PTS", FormatFlagsToString(AVFMT_NOFILE | AVFMT_GLOBALHEADER | (1u << 26))},
      {"READ|WRITE", IOFlagsToString(AVIO_FLAG_READ_WRITE)},
      {"HW_DEVICE_CTX|AD_HOC", HWConfigMethodsToString(0x9)},
      {"", WorkaroundBugsFlagsToString(0x2)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);

  // The old content shows that the text is replaced, not appended to; the zero mask below must
  // likewise clear the names just written.
  std::string text = "stale";
  SeekFlagsToString(text, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_FRAME);
  EXPECT_EQ(text, "BACKWARD|FRAME");
  SeekFlagsToString(text, 0);
  EXPECT_EQ(text, "");
}

TEST(FFmpegTimeTexts, StampsInTheirBases) {
  // The "no time" value is named instead of printed as a number; other negative stamps, such as
  // -1, are ordinary times.
  EXPECT_EQ(TimeStampValueToString(AV_NOPTS_VALUE), "NOPTS");
  EXPECT_EQ(TimeStampValueToString(-1), "-1");

  const AVRational tick90k{1, 90000};
  // 90000 ticks of 1/90000 s make 1.00 s.
  EXPECT_EQ(TimeStampWithBaseToString(90000, &tick90k, TIMESTAMP_FORMAT_TICKS_BASE_SECONDS, nullptr),
            "90000:1/90000:(1.00S)");
  EXPECT_EQ(TimeStampWithBaseToString(90000, &tick90k, TIMESTAMP_FORMAT_TICKS_SECONDS, nullptr), "90000(1.00S)");
  // -45000 / 90000 = -0.50: the sign is kept, and this format drops the ticks, the brackets and
  // the S.
  EXPECT_EQ(TimeStampWithBaseToString(-45000, &tick90k, TIMESTAMP_FORMAT_SECONDS, nullptr), "-0.50");
  // No time, or no base: the default text, else nothing.
  EXPECT_EQ(TimeStampWithBaseToString(AV_NOPTS_VALUE, &tick90k, TIMESTAMP_FORMAT_TICKS_SECONDS, "-"), "-");
  EXPECT_EQ(TimeStampWithBaseToString(1, nullptr, TIMESTAMP_FORMAT_TICKS_SECONDS, "Undef"), "Undef");
  // A 0/0 base counts as no base, like the null pointer above, and a null default text then gives
  // an empty string.
  const AVRational none{0, 0};
  EXPECT_EQ(TimeStampWithBaseToString(1, &none, TIMESTAMP_FORMAT_TICKS_SECONDS, nullptr), "");

  // FFmpeg's own seconds text.
  EXPECT_EQ(TimeStampSecondsToString(135000, tick90k), "1.5");
  // This function takes no default text: a missing time reads NOPTS, a missing base gives nothing.
  EXPECT_EQ(TimeStampSecondsToString(AV_NOPTS_VALUE, tick90k), "NOPTS");
  EXPECT_EQ(TimeStampSecondsToString(1, nullptr), "");
}

TEST(FFmpegValueTexts, RationalsLayoutsAndDictionaries) {
  const AVRational rate{1, 25};
  EXPECT_EQ(AVRationalToString(rate, "/"), "1/25");
  // Without a separator the two numbers run together: 1 and 25 read "125".
  EXPECT_EQ(AVRationalToString(rate, nullptr), "125");
  EXPECT_EQ(AVRationalToString(nullptr, "/"), "");

  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  EXPECT_EQ(AVChannelLayoutDescription(stereo), "stereo");
  std::string text = "stale";
  // A null layout is refused, and the caller's text is still emptied.
  EXPECT_FALSE(AVChannelLayoutDescription(text, nullptr));
  EXPECT_EQ(text, "");

  // Must start as null: the first av_dict_set allocates the dictionary. With flags 0 it copies key
  // and value.
  AVDictionary* dictionary = nullptr;
  av_dict_set(&dictionary, "a", "1", 0);
  av_dict_set(&dictionary, "b", "2", 0);
  // The last two texts go before and after each entry's line; the two before them enclose the
  // whole output.
  const DebugParams params(false, "", "", "  ", "\n");
  AVDictionaryToString(text, dictionary, params);
  EXPECT_EQ(text, "  [00]: Key:a Val:1\n  [01]: Key:b Val:2\n");
  // Frees the entries too and sets the pointer to null.
  av_dict_free(&dictionary);
  const DebugParams framed(false, "<", ">", "", "\n");
  // A null dictionary still gets its frame, with no lines inside, and the earlier text is gone.
  AVDictionaryToString(text, nullptr, framed);
  EXPECT_EQ(text, "<>");
}

}  // namespace
