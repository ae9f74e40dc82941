// The shared FFmpeg helpers: padding that is always zero, packet buffers that keep or release
// their old reference, extradata and parameter copies that replace only on success, codec
// opening, scaling, the time-stamp choice, and the PGM writer checked by ffprobe.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_helpers.h"
#include "zvmaf_command.h"

namespace {

using namespace zvmaf::FFMPEG::Private;  // NOLINT: the helpers are the subject here.

bool AllZero(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != 0) return false;
  }
  return true;
}

TEST(FFmpegPaddedBuffers, PaddingIsAlwaysZero) {
  const uint8_t payload[5] = {1, 2, 3, 4, 5};
  // Fill the heap with non-zero bytes first so that fresh blocks are not zero by chance.
  for (int i = 0; i < 8; ++i) {
    uint8_t* dirty = static_cast<uint8_t*>(av_malloc(69));
    std::memset(dirty, 0xAB, 69);
    av_free(dirty);
  }
  uint8_t* copy = AVMallocCopyPadded(payload, sizeof(payload), 64);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::memcmp(copy, payload, sizeof(payload)), 0);
  EXPECT_TRUE(AllZero(copy + sizeof(payload), 64));
  av_free(copy);
  // Without a source, or with nothing to copy, the whole block is zero.
  for (const auto& [source, length] : {std::pair<const void*, size_t>{nullptr, 5}, {payload, 0}}) {
    uint8_t* block = AVMallocCopyPadded(source, length, 64);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(AllZero(block, length + 64));
    av_free(block);
  }
}

TEST(FFmpegPaddedBuffers, PacketBuffersKeepOrReleaseTheOldReference) {
  AVPacket* packet = av_packet_alloc();
  const uint8_t first[] = {10, 11, 12, 13, 14, 15};
  ASSERT_EQ(AVPacketCopyData(packet, first, sizeof(first), false), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(packet->size, 6);
  EXPECT_TRUE(AllZero(packet->data + 6, kInputPadding));

  // Copy from inside the packet's own buffer, releasing it: the bytes survive.
  AVBufferRef* watcher = av_buffer_ref(packet->buf);
  ASSERT_EQ(av_buffer_get_ref_count(watcher), 2);
  ASSERT_EQ(AVPacketCopyData(packet, packet->data + 2, 3, true), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(av_buffer_get_ref_count(watcher), 1);
  ASSERT_EQ(packet->size, 3);
  EXPECT_EQ(packet->data[0], 12);
  EXPECT_EQ(packet->data[2], 14);
  EXPECT_TRUE(AllZero(packet->data + 3, kInputPadding));

  // Without releasing, the caller keeps the old buffer to itself.
  AVBufferRef* old = packet->buf;
  AVBufferRef* oldWatcher = av_buffer_ref(old);
  ASSERT_EQ(AVPacketAllocBuffer(packet, 0, false), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(av_buffer_get_ref_count(oldWatcher), 2);
  av_buffer_unref(&old);
  av_buffer_unref(&oldWatcher);
  av_buffer_unref(&watcher);

  testing::internal::CaptureStderr();
  EXPECT_EQ(AVPacketAllocBuffer(packet, -1, true), zvmaf::STATUS_INVALID_PARAMETERS);
  EXPECT_EQ(AVPacketCopyData(packet, nullptr, 4, true), zvmaf::STATUS_NULL_POINTER_DEREFERENCE);
  testing::internal::GetCapturedStderr();
  av_packet_free(&packet);
}

TEST(FFmpegCodecParameters, ExtraDataAndCopiesReplaceOnlyOnSuccess) {
  AVCodecParameters* a = avcodec_parameters_alloc();
  AVCodecParameters* b = avcodec_parameters_alloc();
  const uint8_t config[] = {0x12, 0x10};
  ASSERT_TRUE(AVCodecParametersReplaceExtraData(a, config, 2));
  ASSERT_EQ(a->extradata_size, 2);
  EXPECT_TRUE(AllZero(a->extradata + 2, kInputPadding));
  EXPECT_FALSE(AVCodecParametersExtraDataIsEqual(a, b));
  ASSERT_TRUE(AVCodecParametersReplaceExtraData(b, config, 2));
  EXPECT_TRUE(AVCodecParametersExtraDataIsEqual(a, b));
  EXPECT_FALSE(AVCodecParametersExtraDataIsEqual(a, nullptr));

  // Size 0 with data frees the old extradata.
  ASSERT_TRUE(AVCodecParametersReplaceExtraData(a, config, 0));
  EXPECT_EQ(a->extradata, nullptr);
  EXPECT_EQ(a->extradata_size, 0);
  // Two empty extradata compare equal whatever their pointers.
  AVCodecParameters* c = avcodec_parameters_alloc();
  c->extradata = static_cast<uint8_t*>(av_mallocz(kInputPadding));
  EXPECT_TRUE(AVCodecParametersExtraDataIsEqual(a, c));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(AVCodecParametersReplaceExtraData(nullptr, config, 2));
  testing::internal::GetCapturedStderr();

  b->codec_type = AVMEDIA_TYPE_VIDEO;
  b->codec_id = AV_CODEC_ID_H264;
  b->width = 640;
  b->height = 360;
  AVCodecParameters* target = c;
  ASSERT_TRUE(AVCodecParametersAllocateAndCopy(&target, b));
  EXPECT_NE(target, c);  // the old parameters were freed and replaced
  EXPECT_EQ(target->width, 640);
  EXPECT_TRUE(AVCodecParametersExtraDataIsEqual(target, b));

  AVCodecContext* context = nullptr;
  ASSERT_TRUE(AVCodecContextAllocAndCopyFromAVCodecParameters(&context, target));
  EXPECT_EQ(context->height, 360);
  EXPECT_EQ(context->codec_id, AV_CODEC_ID_H264);
  EXPECT_EQ(OpenCodec(context, avcodec_find_decoder(AV_CODEC_ID_H264), nullptr), zvmaf::STATUS_SUCCESS);
  AVCodecContext* mismatched = avcodec_alloc_context3(nullptr);
  mismatched->codec_type = AVMEDIA_TYPE_VIDEO;
  mismatched->codec_id = AV_CODEC_ID_MPEG2VIDEO;
  testing::internal::CaptureStderr();
  EXPECT_EQ(OpenCodec(mismatched, avcodec_find_decoder(AV_CODEC_ID_H264), nullptr), zvmaf::STATUS_ERROR);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ZVMAF::FFMPEG::PRIVATE:: Error ffmpeg.avcodec_open2(): '"),
            std::string::npos);

  avcodec_free_context(&mismatched);
  avcodec_free_context(&context);
  avcodec_parameters_free(&target);
  avcodec_parameters_free(&a);
  avcodec_parameters_free(&b);
}

TEST(FFmpegFrames, ScaleAndBestTimeStamp) {
  AVFrame* source = av_frame_alloc();
  source->format = AV_PIX_FMT_GRAY8;
  source->width = 4;
  source->height = 2;
  ASSERT_GE(av_frame_get_buffer(source, 1), 0);
  std::memset(source->data[0], 200, static_cast<size_t>(source->linesize[0]) * 2);
  AVFrame* destination = av_frame_alloc();
  destination->format = AV_PIX_FMT_GRAY8;
  destination->width = 2;
  destination->height = 1;
  ASSERT_EQ(AVFrameScale(destination, source, 1), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(destination->data[0][0], 200);
  EXPECT_EQ(destination->data[0][1], 200);
  testing::internal::CaptureStderr();
  EXPECT_EQ(AVFrameScale(destination, nullptr, 1), zvmaf::STATUS_NULL_POINTER_DEREFERENCE);
  testing::internal::GetCapturedStderr();

  struct Case {
    int64_t pts, dts, bestEffort;
    uint32_t selector;
    int64_t expected;
  };
  const int64_t none = AV_NOPTS_VALUE;
  const Case cases[] = {
      {1, 2, 3, BEST_PTS_DTS, 2},          {1, 2, 3, BEST_PTS_PTS, 1},
      {1, 2, 3, BEST_PTS_BEST_EFFORT, 3},  {1, 2, 3, 0, 3},
      {none, 2, 3, BEST_PTS_PTS, 3},       {none, 2, none, BEST_PTS_PTS, 2},
      {5, none, none, BEST_PTS_DTS, 5},    {none, none, none, BEST_PTS_PTS, none},
      {1, 2, 3, 'ABCD', 3},
  };
  testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    source->pts = c.pts;
    source->pkt_dts = c.dts;
    source->best_effort_timestamp = c.bestEffort;
    EXPECT_EQ(FindBestPTS(source, c.selector), c.expected) << c.selector;
  }
  EXPECT_NE(testing::internal::GetCapturedStderr().find("FindBestPTS(): FIX ME!\n"), std::string::npos);
  av_frame_free(&source);
  av_frame_free(&destination);
}

TEST(FFmpegHelpers, ContextLookupsFormatsSubtitlesAndErrorTexts) {
  AVFormatContext* context = avformat_alloc_context();
  AVStream* stream = avformat_new_stream(context, nullptr);
  EXPECT_EQ(GetStream(context, 0), stream);
  EXPECT_EQ(GetStream(context, 1), nullptr);
  EXPECT_EQ(GetStream(context, static_cast<unsigned>(-1)), nullptr);
  EXPECT_EQ(GetStream(static_cast<const AVFormatContext*>(nullptr), 0), nullptr);
  EXPECT_EQ(GetProgram(context, 0), nullptr);
  AVProgram* program = av_new_program(context, 7);
  EXPECT_EQ(GetProgram(static_cast<const AVFormatContext*>(context), 0), program);
  avformat_free_context(context);

  const AVOutputFormat* format = GuessFormat("mpegts", nullptr, nullptr);
  ASSERT_NE(format, nullptr);
  EXPECT_STREQ(format->name, "mpegts");
  EXPECT_STREQ(GuessFormat(nullptr, "clip.mkv", nullptr)->name, "matroska");
  EXPECT_STREQ(CodecName(AV_CODEC_ID_HEVC), "hevc");

  AVSubtitle* subtitle = AllocSubtitle();
  ASSERT_NE(subtitle, nullptr);
  EXPECT_EQ(subtitle->num_rects, 0u);
  FreeSubtitle(&subtitle);
  EXPECT_EQ(subtitle, nullptr);
  FreeSubtitle(&subtitle);
  FreeSubtitle(nullptr);

  EXPECT_EQ(AVErrorToString(AVERROR(EINVAL)), "Invalid argument");
  EXPECT_EQ(AVErrorToString(AVERROR_EOF), "End of file");
  std::string text = "stale";
  AVErrorToString(text, -123456789);
  EXPECT_NE(text, "stale");
  EXPECT_FALSE(text.empty());
}

TEST(FFmpegPGM, FourByTwoPlaneWithStrideIsAFileFFprobeReads) {
  uint8_t plane[16];
  for (int i = 0; i < 16; ++i) plane[i] = static_cast<uint8_t>(i);
  char path[] = "/tmp/zvmaf_pgm_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_EQ(PGMSave(plane, 8, 4, 2, path), zvmaf::STATUS_SUCCESS);

  FILE* file = std::fopen(path, "rb");
  ASSERT_NE(file, nullptr);
  std::vector<uint8_t> bytes(64);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
  std::fclose(file);
  const std::string header = "P5\n4 2\n255\n";
  ASSERT_EQ(bytes.size(), 19u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 11), header);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 11, bytes.end()), (std::vector<uint8_t>{0, 1, 2, 3, 8, 9, 10, 11}));

  const zvmaf_test::CommandResult probe = zvmaf_test::RunCommand(
      std::string("ffprobe -v error -show_entries stream=width,height,pix_fmt -of csv=p=0 ") + path);
  EXPECT_EQ(probe.exitCode, 0);
  EXPECT_EQ(probe.out, "4,2,gray\n");
  unlink(path);

  testing::internal::CaptureStderr();
  EXPECT_EQ(PGMSave(plane, 8, 4, 2, "/nonexistent/dir/file.pgm"), zvmaf::STATUS_IO_ERROR);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "ERROR 'IO-ERROR' Opening PGM File '/nonexistent/dir/file.pgm'.\n"),
            std::string::npos);
  EXPECT_DEATH(PGMSave(nullptr, 8, 4, 2, path), "buffer != NULL");
}

}  // namespace
