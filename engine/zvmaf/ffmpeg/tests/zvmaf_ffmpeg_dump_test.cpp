// Structure dumps and printouts: the frame of each dump (null structures, counts, nesting
// depth), a format context of a clip ffmpeg made with its URL masked and its side record
// shown, the extradata listing bounds, and the result texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "zvmaf/ffmpeg/zvmaf_ffmpeg_format_fields.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_dump.h"
#include "zvmaf_command.h"
#include "zvmaf_text.h"

namespace {

using namespace zvmaf::FFMPEG::Private;  // NOLINT: the dumps are the subject here.

// False drops the structure addresses. "<" opens a dump, ">" closes it, and the two blanks precede
// the header, so a null packet comes out as "<  AVPacket:\n>". The marks make the exact start and
// end of a dump visible in a comparison.
const DebugParams kFramed(false, "<", ">", "  ", "\n");

using zvmaf_test::Lines;

// Counts the blanks before the first other character. An empty or all-blank line gives npos, which
// matches no expected depth.
size_t LeadingBlanks(const std::string& line) { return line.find_first_not_of(' '); }

// What a printout writes, through a memory stream.
template <typename Print>
std::string Printed(Print print) {
  // open_memstream guarantees buffer and size only after a flush or close, so the stream is closed
  // before the text is copied. The buffer is malloc memory that belongs to the caller, hence the
  // free once the string has its own copy.
  char* buffer = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&buffer, &size);
  print(stream);
  std::fclose(stream);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

// The same string is passed to each call without being cleared. Exact equality therefore also
// shows that a dump replaces the old contents instead of appending.
TEST(FFmpegDumps, NullStructuresAndEmptySideData) {
  std::string text;
  AVPacketToString(text, nullptr, kFramed);
  EXPECT_EQ(text, "<  AVPacket:\n>");
  AVStreamToString(text, nullptr, kFramed);
  EXPECT_EQ(text, "<  AVStream:\n>");
  AVProgramToString(text, nullptr, kFramed);
  EXPECT_EQ(text, "<  AVProgram: NULL\n>");
  AVCodecParametersToString(text, nullptr, kFramed);
  EXPECT_EQ(text, "<  AVCodecParams: NULL\n>");
  AVFormatContextToString(text, nullptr, kFramed);
  EXPECT_EQ(text, "<  AVFmtCtx: NULL\n>");
  AVPacketSideDataToString(text, nullptr, 0, kFramed);
  EXPECT_EQ(text, "<  AVPacketSidedata: NB:0\n>");

  // With addresses on, a null pointer is still written at full width, as sixteen hex digits.
  const DebugParams addressed(true, "", "", "", "\n");
  AVPacketToString(text, nullptr, addressed);
  EXPECT_EQ(text, "AVPacket[0x0000000000000000]:\n");
}

TEST(FFmpegDumps, PacketWithSideDataAndTimes) {
  AVPacket* packet = av_packet_alloc();
  ASSERT_EQ(av_new_packet(packet, 4), 0);
  packet->flags = AV_PKT_FLAG_KEY;
  // At 90000 ticks a second, a pts of 90000 prints as 1.00S. The unset dts has no time to convert
  // and prints as Undef.
  packet->time_base = AVRational{1, 90000};
  packet->pts = 90000;
  packet->dts = AV_NOPTS_VALUE;
  // The side data belongs to the packet, so av_packet_free releases it along with the payload.
  uint8_t* side = av_packet_new_side_data(packet, AV_PKT_DATA_MPEGTS_STREAM_ID, 1);
  side[0] = 0xBD;
  std::string text;
  AVPacketToString(text, packet, kFramed);
  const std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), 10u) << text;
  EXPECT_EQ(lines[0], "<  AVPacket:");
  // Only the start of the line is compared: the structure size comes from the build's own headers,
  // and the CRC value is left open.
  EXPECT_EQ(lines[1].rfind("    Size=" + std::to_string(sizeof(AVPacket)) + " CRC:", 0), 0u);
  EXPECT_EQ(lines[2], "    StreamIndex:0 Flags:00000001:KEY");
  EXPECT_EQ(lines[3], "    TimeBase:1:90000 DTS:Undef PTS:90000(1.00S)");
  EXPECT_EQ(lines[4], "    Duration:0(0.00S) Position:-1");
  EXPECT_EQ(lines[7], "    AVPacketSidedata: NB:1");
  EXPECT_NE(lines[8].find("    [00] size:1 data:[0x"), std::string::npos) << lines[8];
  EXPECT_NE(lines[8].find(" Type:MPEGTS_STREAM_ID"), std::string::npos);
  EXPECT_EQ(lines[9], ">");
  av_packet_free(&packet);
}

// A clip of one H.264 stream in MPEG-TS, as ffmpeg writes it.
std::string MakeClip() {
  const std::string path = ::testing::TempDir() + "zvmaf_dump_clip.ts";
  const zvmaf_test::CommandResult made = zvmaf_test::RunCommand(
      "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 5 -c:v libx264 -pix_fmt yuv420p "
      "-f mpegts " + path);
  // A fatal ASSERT cannot be used in a function that returns a value. If ffmpeg fails, the path is
  // still returned, and the caller stops when it cannot open the clip.
  EXPECT_EQ(made.exitCode, 0);
  return path;
}

TEST(FFmpegDumps, FormatContextNestsProgramsStreamsAndMasksTheURL) {
  AVFormatContext* context = nullptr;
  ASSERT_EQ(avformat_open_input(&context, MakeClip().c_str(), nullptr, nullptr), 0);
  ASSERT_GE(avformat_find_stream_info(context, nullptr), 0);
  // The context owns its url and frees it on close, so the old string is released and the new one
  // must come from FFmpeg's allocator.
  av_free(context->url);
  context->url = av_strdup("srt://127.0.0.1:9000?mode=caller&passphrase=topsecret123");
  zvmaf::FFMPEG::FormatFields* fields = zvmaf::FFMPEG::AttachFormatFields(context);
  fields->qv_pat_psi_version = 7;
  fields->Stream(0).qv_pmt_stream_type = 0x1B;
  // Two leading bytes, the second giving the length of the four letters after it: 2 + 4 = 6, the
  // DescLen expected below.
  fields->Stream(0).qv_pmt_stream_descriptor = std::string("\x05\x04HDMV", 6);

  std::string text;
  // The indent is empty here, so blanks at the start of a line come from nesting alone.
  AVFormatContextToString(text, context, DebugParams(false, "", "", "", "\n"));
  EXPECT_EQ(text.find("topsecret123"), std::string::npos) << text;
  const std::vector<std::string> lines = Lines(text);
  ASSERT_GT(lines.size(), 20u);
  EXPECT_EQ(lines[0], "AVFmtCtx:");
  EXPECT_EQ(lines[2].rfind("  URL:srt://127.0.0.1:9000?", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3], "  NBPrograms=1 NBStreams=1");
  EXPECT_NE(text.find("  QVPSI: PATPSIVersion=7 PATAssertSeq=0 PATAcceptSeq=0\n"), std::string::npos);
  EXPECT_NE(text.find("QVPMTStreamType:27 DescLen=6 CRC:"), std::string::npos);
  EXPECT_NE(text.find("ProgNo:1[00000001] PMTPID:4096[00001000] PCRPID:256[00000100]"), std::string::npos) << text;
  EXPECT_NE(text.find("Codec: Type:VIDEO ID:[0000001B] Name:h264 Tag:[0000001B]"), std::string::npos);
  // 64x48 with square pixels reduces by 16 to 4x3.
  EXPECT_NE(text.find(" Resolution:64x48 SAR:1x1 DAR:4x3 "), std::string::npos);

  size_t streamHeader = 0;
  size_t parametersHeader = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find("AVStream:") != std::string::npos) streamHeader = i;
    if (lines[i].find("AVCodecParams:") != std::string::npos) parametersHeader = i;
  }
  ASSERT_GT(streamHeader, 0u);
  ASSERT_GT(parametersHeader, streamHeader);
  // Each level adds two blanks: the context's fields sit at 2, the stream header at 4 and its
  // codec parameters at 6.
  EXPECT_EQ(LeadingBlanks(lines[streamHeader]), 4u);
  EXPECT_EQ(LeadingBlanks(lines[parametersHeader]), 6u);
  // Detaching takes the context, so it has to come before the close, which frees the context and
  // nulls the pointer.
  zvmaf::FFMPEG::DetachFormatFields(context);
  avformat_close_input(&context);
}

TEST(FFmpegPrintouts, CodecTagExtraDataAndAspectRatios) {
  AVCodecParameters* parameters = avcodec_parameters_alloc();
  parameters->codec_type = AVMEDIA_TYPE_VIDEO;
  parameters->codec_id = AV_CODEC_ID_H264;
  // MKTAG puts the first character in the lowest byte, giving 0x01637661. The quoted form follows
  // character order and shows the unprintable 0x01 as a dot.
  parameters->codec_tag = MKTAG('a', 'v', 'c', 0x01);
  parameters->width = 1920;
  parameters->height = 1080;
  const std::string plain = Printed([&](FILE* out) { PrintAVCodecParameters(out, parameters, "[", "\n  ", "]"); });
  EXPECT_EQ(plain.rfind("[AVCodecParameters [0x", 0), 0u);
  EXPECT_NE(plain.find("\n  Codec Tag:           0x01637661 'avc.' (23295585)"), std::string::npos) << plain;
  EXPECT_NE(plain.find("\n  Codec ID:            0x0000001B 'h264' (27)"), std::string::npos);
  // Freshly allocated parameters have a sample aspect ratio of 0:1, so no display ratio can be
  // derived, even though width and height are set.
  EXPECT_NE(plain.find("\n  DAR W x H:           UNSPECIFIED"), std::string::npos);
  EXPECT_NE(plain.find("\n  Coded Side Data:     "), std::string::npos);
  EXPECT_EQ(plain.back(), ']');

  parameters->sample_aspect_ratio = AVRational{1, 1};
  // The listing stops at 256 bytes. 16 bytes give one row and no dots; 256 give sixteen rows with
  // the dots already present; 300 also give sixteen rows and the dots.
  for (const int size : {16, 256, 300}) {
    std::vector<uint8_t> extra(static_cast<size_t>(size), 0xAB);
    // Borrowed from the vector, which lives for one pass of the loop only.
    parameters->extradata = extra.data();
    parameters->extradata_size = size;
    const std::string text = Printed([&](FILE* out) { PrintAVCodecParameters(out, parameters, nullptr, "\n", nullptr); });
    const std::vector<std::string> lines = Lines(text);
    size_t rows = 0;
    bool ellipsis = false;
    for (const std::string& line : lines) {
      // A row is sixteen bytes, each "AB".
      if (line.size() == 32 && line.find_first_not_of("AB") == std::string::npos) ++rows;
      if (line == "\t....") ellipsis = true;
    }
    EXPECT_EQ(rows, static_cast<size_t>(std::min(size, 256) / 16)) << size;
    EXPECT_EQ(ellipsis, size >= 256) << size;
    EXPECT_NE(text.find("DAR W x H:           16 X 9 (1.7778)"), std::string::npos);
  }
  // avcodec_parameters_free would release extradata too. It still points to the last vector's
  // memory, which is already gone and never came from FFmpeg's allocator.
  parameters->extradata = nullptr;
  parameters->extradata_size = 0;
  avcodec_parameters_free(&parameters);
}

TEST(FFmpegPrintouts, CodecsAndContextsOfRealCodecs) {
  const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_H264);
  const std::string codec = Printed([&](FILE* out) { PrintAVCodec(out, decoder, nullptr, "\n", nullptr); });
  EXPECT_NE(codec.find("\nName:                h264"), std::string::npos) << codec;
  EXPECT_NE(codec.find("\nCodec Capabilities:  0x"), std::string::npos);
  EXPECT_NE(codec.find("\nProfiles:            0x"), std::string::npos);

  // The context is allocated but never opened, so the printout shows defaults: no dimensions,
  // hence no aspect ratio, and a compliance level of 0.
  AVCodecContext* context = avcodec_alloc_context3(decoder);
  const std::string text = Printed([&](FILE* out) { PrintAVCodecContext(out, context, nullptr, "\n", "\n"); });
  EXPECT_NE(text.find("\nLog Class Name:      AVCodecContext"), std::string::npos) << text;
  EXPECT_NE(text.find("\nName:                h264"), std::string::npos);
  EXPECT_NE(text.find("\nDAR W x H:           UNSPECIFIED"), std::string::npos);
  // Labels fill a column of 21 characters including the colon, so this field name loses its last
  // letter.
  EXPECT_NE(text.find("\nstrict_std_complianc:00000000 'NORMAL'"), std::string::npos);
  EXPECT_NE(text.find("\nDecoded Side Data:   "), std::string::npos);
  avcodec_free_context(&context);

  const std::string descriptor = Printed(
      [&](FILE* out) { PrintAVCodecDescriptor(out, avcodec_descriptor_get(AV_CODEC_ID_PNG), nullptr, "\n", nullptr); });
  EXPECT_NE(descriptor.find("\nProperties:          0x00000004 LOSSLESS"), std::string::npos) << descriptor;
  EXPECT_NE(descriptor.find("\n    image/png"), std::string::npos);
  // A null descriptor and null separators are all accepted. "(nil)" is how glibc prints a null
  // pointer, so this text is tied to that library.
  EXPECT_EQ(Printed([](FILE* out) { PrintAVCodecDescriptor(out, nullptr, nullptr, nullptr, nullptr); }),
            "AVCodecDesc [(nil)]");
}

TEST(FFmpegResultText, NamedAndGenericCodes) {
  EXPECT_EQ(AVResultToString(0), "Result=0 SUCCESS");
  EXPECT_EQ(AVResultToString(-11), "Result=-11 EAGAIN");
  // AVERROR_EOF is the negated tag 'E','O','F',' ', that is -0x20464F45, and not a system errno.
  EXPECT_EQ(AVResultToString(-541478725), "Result=-541478725 EOF");
  EXPECT_EQ(AVResultToString(-22), "Result=-22 EINVAL");
  // ENOMEM gets no short name here: the result falls back to "ERROR:" and the system's message.
  // The numbers 11, 12 and 22 are Linux errno values.
  EXPECT_EQ(AVResultToString(AVERROR(ENOMEM)), "Result=-12 ERROR: Cannot allocate memory");
}

}  // namespace
