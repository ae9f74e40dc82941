// Frames to samples and back: decoded pictures packed tightly (checked against ffmpeg's own
// frame checksums), audio copies and their durations, side data as metadata, frames that
// reference a sample's payload and release it exactly once on any thread, and frame time
// stamps between time bases.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/md5.h>
}

#include "common/zvmaf_common.pb.h"
#include "media/zvmaf_media.pb.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_frame.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"
#include "zvmaf_command.h"

namespace {

using zvmaf::FFMPEG::ffmpeg;
using zvmaf::FFMPEG::Frame::AVFrameParams;
using zvmaf::FFMPEG::Frame::CreateMediaSample;
using zvmaf::FFMPEG::Frame::CreateReferencedFrame;
namespace media = zvmaf::media;
namespace proto = zvmaf::media::proto;

// Each snprintf call writes two lowercase hex digits and a terminating zero that the next call
// overwrites; the last zero lands in text[32], hence 33 characters. Lowercase without separators
// is the form ffmpeg's framemd5 output uses, so the strings can be compared directly.
std::string MD5Hex(const void* data, size_t size) {
  uint8_t digest[16];
  av_md5_sum(digest, static_cast<const uint8_t*>(data), size);
  char text[33];
  for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
  return text;
}

// A frame of the given picture format with every byte of its planes set from a counter.
AVFrame* MakePicture(AVPixelFormat format, int width, int height, int align = 64) {
  AVFrame* frame = zvmaf::FFMPEG::Frame::AVFrameAlloc();
  frame->format = format;
  frame->width = width;
  frame->height = height;
  EXPECT_EQ(ffmpeg.av_frame_get_buffer(frame, align), 0);
  // The counter wraps after 255 and runs on through row padding and any gap between planes.
  // Padding therefore holds picture-like bytes, and a conversion that copied it along would change
  // the checksum.
  uint8_t value = 1;
  // The loop goes over buffers, not planes: a planar picture that FFmpeg puts in a single buffer
  // is filled completely through buf[0], and the first null entry ends the loop.
  for (int plane = 0; plane < 4 && frame->buf[plane] != nullptr; ++plane) {
    for (size_t i = 0; i < frame->buf[plane]->size; ++i) frame->buf[plane]->data[i] = value++;
  }
  return frame;
}

// Builds an audio frame with counted bytes. Format, sample count and channel layout have to be set
// before av_frame_get_buffer, which works out the number and size of the buffers from them;
// alignment 0 leaves the choice to FFmpeg. Interleaved formats get one buffer, planar ones a
// buffer per channel, and the fill loop covers those held in buf.
AVFrame* MakeAudio(AVSampleFormat format, int channels, int samples, int rate) {
  AVFrame* frame = zvmaf::FFMPEG::Frame::AVFrameAlloc();
  frame->format = format;
  frame->nb_samples = samples;
  frame->sample_rate = rate;
  ffmpeg.av_channel_layout_default(&frame->ch_layout, channels);
  EXPECT_EQ(ffmpeg.av_frame_get_buffer(frame, 0), 0);
  uint8_t value = 7;
  for (int plane = 0; plane < AV_NUM_DATA_POINTERS && frame->buf[plane] != nullptr; ++plane) {
    for (size_t i = 0; i < frame->buf[plane]->size; ++i) frame->buf[plane]->data[i] = value++;
  }
  return frame;
}

// Decodes the video of a file through the entry-point table, handing every frame on.
bool DecodeVideo(const std::string& path, const std::function<void(AVFrame*)>& onFrame) {
  AVFormatContext* format = nullptr;
  if (ffmpeg.avformat_open_input(&format, path.c_str(), nullptr, nullptr) != 0) return false;
  // From here on failures are carried in `ok` instead of returning early, so that every path
  // reaches the frees at the end. Those accept null pointers, which is what `codec` still is when
  // the file has no video stream.
  bool ok = ffmpeg.avformat_find_stream_info(format, nullptr) >= 0;
  int index = -1;
  for (unsigned i = 0; ok && i < format->nb_streams; ++i) {
    // No break here: with several video streams the last one is decoded.
    if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) index = static_cast<int>(i);
  }
  AVCodecContext* codec = nullptr;
  if (ok && index >= 0) {
    const AVCodec* decoder = ffmpeg.avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
    codec = ffmpeg.avcodec_alloc_context3(decoder);
    ok = decoder != nullptr && codec != nullptr &&
         ffmpeg.avcodec_parameters_to_context(codec, format->streams[index]->codecpar) >= 0 &&
         ffmpeg.avcodec_open2(codec, decoder, nullptr) == 0;
  } else {
    ok = false;
  }
  AVPacket* packet = ffmpeg.av_packet_alloc();
  AVFrame* frame = ffmpeg.av_frame_alloc();
  // Hands on whatever the decoder has ready. The frame is unreferenced straight after the
  // callback, so a callback that wants to keep the picture must copy it or take its own reference.
  auto drain = [&]() {
    while (ffmpeg.avcodec_receive_frame(codec, frame) == 0) {
      onFrame(frame);
      ffmpeg.av_frame_unref(frame);
    }
  };
  while (ok && ffmpeg.av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == index) {
      ok = ffmpeg.avcodec_send_packet(codec, packet) == 0;
      // Draining after each packet empties the decoder's output, so the next send is not turned
      // away because frames are still waiting. It also runs after a failed send, and the loop
      // condition then ends the reading.
      drain();
    }
    ffmpeg.av_packet_unref(packet);
  }
  if (ok) {
    // A null packet tells the decoder that the stream has ended. Frames held back for reordering
    // come out only now; without this step a clip with B-frames would lose its last pictures.
    ffmpeg.avcodec_send_packet(codec, nullptr);
    drain();
  }
  ffmpeg.av_frame_free(&frame);
  ffmpeg.av_packet_free(&packet);
  ffmpeg.avcodec_free_context(&codec);
  ffmpeg.avformat_close_input(&format);
  return ok;
}

// One clip to encode and decode. `encoder` is pasted into the command line, so it may carry
// options after the codec name, as the hevc entry does. `pixelFormat` is the name given to the
// ffmpeg tool and `expectedFormat` the value the decoded frames must report.
struct ClipCase {
  const char* name;
  const char* encoder;
  const char* pixelFormat;
  AVPixelFormat expectedFormat;
};

TEST(FFmpegFrameToSample, DecodedClipsMatchFFmpegFrameChecksums) {
  ASSERT_EQ(zvmaf::FFMPEG::LibraryInit(), zvmaf::STATUS_SUCCESS);
  // 80 pixels wide: the decoders' rows are padded, the samples' must not be.
  const ClipCase cases[] = {
      {"h264", "libx264", "yuv420p", AV_PIX_FMT_YUV420P},
      {"hevc", "libx265 -x265-params log-level=error", "yuv420p10le", AV_PIX_FMT_YUV420P10LE},
      {"mpeg2", "mpeg2video", "yuv422p", AV_PIX_FMT_YUV422P},
  };
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The process id keeps test runs that go on at the same time from writing to each other's
    // clip.
    const std::string path = "/tmp/zvmaf_frame_" + std::string(c.name) + "_" + std::to_string(::getpid()) + ".mkv";
    // Ten frames, a key frame at least every four and up to two B-frames in a row: packets can be
    // stored in another order than they are shown, so the comparison also covers reordering and
    // the final drain of the decoder.
    const zvmaf_test::CommandResult made = zvmaf_test::RunCommand(
        "ffmpeg -v error -y -f lavfi -i testsrc=size=80x48:rate=25 -frames:v 10 -g 4 -bf 2 -c:v " +
        std::string(c.encoder) + " -pix_fmt " + c.pixelFormat + " " + path);
    ASSERT_EQ(made.exitCode, 0);
    // Passthrough keeps ffmpeg from repeating or dropping frames to hold a constant rate, so the
    // list has one line per decoded frame, in output order.
    const zvmaf_test::CommandResult sums =
        zvmaf_test::RunCommand("ffmpeg -v error -i " + path + " -map 0:v -fps_mode passthrough -f framemd5 -");
    ASSERT_EQ(sums.exitCode, 0);
    std::vector<std::string> expected;
    std::istringstream lines(sums.out);
    for (std::string line; std::getline(lines, line);) {
      // Header lines of the framemd5 format start with '#'.
      if (line.empty() || line[0] == '#') continue;
      // stream, dts, pts, duration, size, hash
      std::string size = line.substr(0, line.rfind(','));
      // Cutting from the right avoids counting fields. A line ending in "5760, ab12..." gives the
      // size 5760 and the hash without its leading blank, joined as "5760 ab12..."; stoi drops the
      // blanks before the size. That is the same text the callback below builds, 5760 being 80 x
      // 48 x 3 / 2 for the 8-bit 4:2:0 clip.
      size = size.substr(size.rfind(',') + 1);
      std::string hash = line.substr(line.rfind(',') + 1);
      expected.push_back(std::to_string(std::stoi(size)) + " " + hash.substr(hash.find_first_not_of(' ')));
    }

    std::vector<std::string> ours;
    AVFrameParams params;
    params.sampleType = proto::SAMPLE_TYPE_PICTURE;
    // Matroska stamps are in milliseconds by default, hence 1/1000 for the frames. The output base
    // differs on purpose, so that the stamp has to be converted and the new base shows in the
    // description.
    params.frameTimeBase = zvmaf::TimeBase(1, 1000);
    params.outputTimeBase = zvmaf::TimeBase(1, 90000);
    const bool decoded = DecodeVideo(path, [&](AVFrame* frame) {
      // A fatal assertion inside the callback returns from the callback alone. Decoding goes on
      // with the next frame, and the missing entry then shows up in the count and the list
      // comparison below.
      ASSERT_EQ(frame->format, c.expectedFormat);
      params.frame = frame;
      media::MutableSample sample;
      ASSERT_EQ(CreateMediaSample(sample, params), zvmaf::STATUS_SUCCESS);
      ASSERT_TRUE(sample);
      const media::PictureSampleDesc* desc = media::Sample(sample).GetPictureSampleDesc();
      EXPECT_EQ(desc->GetResolution().GetWidth(), 80);
      EXPECT_EQ(desc->GetPresentationTimeStamp()->GetTimeBase().GetDenominator(), 90000);
      // The planes lie back to back from the payload start.
      EXPECT_EQ(desc->GetPlaneOffset(0), 0);
      // The stride is in bytes, so the rule holds for both sample widths: the 8-bit clips have
      // their second plane at 80 x 48 = 3840, the 10-bit one, with two bytes per sample, at 160 x
      // 48 = 7680.
      EXPECT_EQ(desc->GetPlaneOffset(1), desc->GetPlaneStride(0) * 48);
      ours.push_back(std::to_string(sample.GetSampleBufferSize()) + " " +
                     MD5Hex(sample.GetSampleBuffer(), sample.GetSampleBufferSize()));
    });
    EXPECT_TRUE(decoded);
    // The count is checked on its own because two empty lists would also compare equal.
    EXPECT_EQ(ours.size(), 10u);
    EXPECT_EQ(ours, expected);
    std::remove(path.c_str());
  }
}

TEST(FFmpegFrameToSample, PicturePackedTightlyWithPlaneOffsets) {
  // Alignment 256 is what forces padding here: 1920 and 960 are multiples of 64 but not of 256, so
  // the rows grow to the next multiple. With the default alignment the rows would already be tight
  // and the test would prove nothing about removing padding.
  AVFrame* frame = MakePicture(AV_PIX_FMT_YUV420P, 1920, 1080, 256);
  ASSERT_GT(frame->linesize[1], 960);  // the frame's own rows are padded
  frame->pts = 9000;
  zvmaf::FFMPEG::SetFrameDuration(frame, 3600);
  frame->sample_aspect_ratio = AVRational{16, 11};
  AVFrameParams params;
  params.frame = frame;
  params.sampleType = proto::SAMPLE_TYPE_PICTURE;
  params.programID.Set(3, 256, 4096);
  media::MutableSample sample;
  ASSERT_EQ(CreateMediaSample(sample, params), zvmaf::STATUS_SUCCESS);
  // 1920 x 1080 = 2073600 luma bytes plus two chroma planes of 960 x 540 = 518400 each make
  // 3110400. The third plane therefore starts at 2073600 + 518400 = 2592000.
  ASSERT_EQ(sample.GetSampleBufferSize(), 3110400u);
  const media::PictureSampleDesc* desc = media::Sample(sample).GetPictureSampleDesc();
  const int32_t offsets[] = {0, 2073600, 2592000};
  const int32_t strides[] = {1920, 960, 960};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(desc->GetPlaneOffset(i), offsets[i]);
    EXPECT_EQ(desc->GetPlaneStride(i), strides[i]);
  }
  EXPECT_EQ(desc->GetPixelFormat(), proto::PIXEL_FORMAT_YUV420P);
  EXPECT_EQ(desc->GetFieldType(), proto::FIELD_TYPE_PROGRESSIVE);
  EXPECT_EQ(desc->GetPixelAspectRatio().GetWidth(), 16);
  // No time bases were set in the parameters, and the stamp and duration come through with their
  // values unchanged.
  EXPECT_EQ(desc->GetPresentationTimeStamp()->GetValue(), 9000);
  EXPECT_EQ(desc->GetDuration()->GetValue(), 3600);
  EXPECT_EQ(sample.GetProgramNumber(), 3);
  EXPECT_EQ(sample.GetPID(), 256);
  // Row 1 of the chroma plane starts right after row 0, not after the frame's padding.
  const uint8_t* payload = static_cast<const uint8_t*>(sample.GetSampleBuffer());
  EXPECT_EQ(std::memcmp(payload + 2073600 + 960, frame->data[1] + frame->linesize[1], 960), 0);
  EXPECT_EQ(sample.GetMetaDataCount(), 0);
  zvmaf::FFMPEG::Frame::AVFrameFreeP(&frame);
  EXPECT_EQ(frame, nullptr);
}

// A packed copy of the frame's planes, made by FFmpeg itself, to compare samples with.
std::string PackedMD5(const AVFrame* frame) {
  // Alignment 1 in both FFmpeg calls means rows without padding and planes without gaps. For an
  // RGBA picture of 1918 x 1080 that is 7672 x 1080 = 8285760 bytes, whatever stride the frame
  // itself uses.
  const auto format = static_cast<AVPixelFormat>(frame->format);
  const int size = ffmpeg.av_image_get_buffer_size(format, frame->width, frame->height, 1);
  std::vector<uint8_t> packed(static_cast<size_t>(size));
  EXPECT_EQ(ffmpeg.av_image_copy_to_buffer(packed.data(), size, frame->data, frame->linesize, format, frame->width,
                                           frame->height, 1),
            size);
  return MD5Hex(packed.data(), packed.size());
}

// A frame whose planes lie back to back in one buffer, rows without padding.
AVFrame* MakePackedPicture(AVPixelFormat format, int width, int height) {
  AVFrame* frame = zvmaf::FFMPEG::Frame::AVFrameAlloc();
  frame->format = format;
  frame->width = width;
  frame->height = height;
  const int size = ffmpeg.av_image_get_buffer_size(format, width, height, 1);
  // The buffer is 64 bytes longer than the picture, so a sample that shares it must take its size
  // from the picture and not from the buffer.
  frame->buf[0] = av_buffer_alloc(static_cast<size_t>(size) + 64);
  // Sets the plane pointers and strides into the one buffer. Alignment 1 puts each plane directly
  // behind the one before, which is the layout the sharing test needs and av_frame_get_buffer does
  // not give for this format.
  EXPECT_GE(ffmpeg.av_image_fill_arrays(frame->data, frame->linesize, frame->buf[0]->data, format, width, height, 1), 0);
  for (int i = 0; i < size; ++i) frame->buf[0]->data[i] = static_cast<uint8_t>(i * 7);
  return frame;
}

TEST(FFmpegFrameToSample, SharedPictureKeepsThePackedFrameBufferElseCopies) {
  ASSERT_EQ(zvmaf::FFMPEG::LibraryInit(), zvmaf::STATUS_SUCCESS);
  // `share` is what the caller asks for, `shared` what must come of it. Sharing without
  // keepFrameLayout needs the frame to be packed already. RGBA rows of 1920 x 4 = 7680 bytes are a
  // multiple of 64 and stay tight, while 1918 x 4 = 7672 is padded to 7680. The 4:2:0 rows of 1920
  // and 960 bytes are tight too, but space between the planes still forces a copy.
  struct Case {
    const char* name;
    AVPixelFormat format;
    int width, height;
    bool packedByHand;
    bool share;
    bool shared;
  } cases[] = {
      {"rgba rows already packed", AV_PIX_FMT_RGBA, 1920, 1080, false, true, true},
      {"rgba rows padded", AV_PIX_FMT_RGBA, 1918, 1080, false, true, false},
      {"yuv planes apart", AV_PIX_FMT_YUV420P, 1920, 1080, false, true, false},
      {"yuv planes back to back", AV_PIX_FMT_YUV420P, 1280, 720, true, true, true},
      {"sharing not asked for", AV_PIX_FMT_RGBA, 1920, 1080, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AVFrame* frame = c.packedByHand ? MakePackedPicture(c.format, c.width, c.height)
                                    : MakePicture(c.format, c.width, c.height);
    // The checksum has to be taken now, because the frame is freed before the sample's payload is
    // compared with it.
    const std::string expected = PackedMD5(frame);
    const uint8_t* framePixels = frame->data[0];
    // An extra reference that makes the buffer's count readable after the frame has gone. It
    // counts as one itself: 2 later means that the sample holds the buffer too, 1 that the sample
    // has a copy of its own.
    AVBufferRef* watch = ffmpeg.av_buffer_ref(frame->buf[0]);
    AVFrameParams params;
    params.frame = frame;
    params.sampleType = proto::SAMPLE_TYPE_PICTURE;
    params.shareFrameBuffer = c.share;
    media::MutableSample sample;
    ASSERT_EQ(CreateMediaSample(sample, params), zvmaf::STATUS_SUCCESS);
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample.GetSampleBuffer() == framePixels, c.shared);
    EXPECT_EQ(sample.GetSampleBufferSize(),
              static_cast<uint64_t>(ffmpeg.av_image_get_buffer_size(c.format, c.width, c.height, 1)));
    // The frame goes; a shared buffer stays with the sample, and is let go with it.
    zvmaf::FFMPEG::Frame::AVFrameFreeP(&frame);
    EXPECT_EQ(ffmpeg.av_buffer_get_ref_count(watch), c.shared ? 2 : 1);
    // Reading the payload after the frame was freed shows that the sample keeps its memory alive
    // by itself, shared or copied.
    EXPECT_EQ(MD5Hex(sample.GetSampleBuffer(), sample.GetSampleBufferSize()), expected);
    const media::PictureSampleDesc* desc = media::Sample(sample).GetPictureSampleDesc();
    EXPECT_EQ(desc->GetPlaneOffset(0), 0);
    EXPECT_EQ(desc->GetPlaneStride(0), c.format == AV_PIX_FMT_RGBA ? c.width * 4 : c.width);
    sample.reset();
    EXPECT_EQ(ffmpeg.av_buffer_get_ref_count(watch), 1);
    ffmpeg.av_buffer_unref(&watch);
  }
}

// A 4:2:0 frame whose planes each have a buffer of their own, rows padded.
AVFrame* MakePlanesApart(int width, int height) {
  AVFrame* frame = zvmaf::FFMPEG::Frame::AVFrameAlloc();
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = width;
  frame->height = height;
  for (int i = 0; i < 3; ++i) {
    const int rows = i == 0 ? height : (height + 1) / 2;
    // 32 bytes of padding per row, and chroma sizes rounded up: for 64 x 48 the strides are 96, 64
    // and 64 with 48, 24 and 24 rows.
    frame->linesize[i] = (i == 0 ? width : (width + 1) / 2) + 32;
    frame->buf[i] = av_buffer_alloc(static_cast<size_t>(frame->linesize[i]) * rows);
    frame->data[i] = frame->buf[i]->data;
    // The plane index is added so that the planes differ in content and a mix-up of them would
    // change the checksum.
    for (size_t b = 0; b < frame->buf[i]->size; ++b) frame->buf[i]->data[b] = static_cast<uint8_t>(b * 3 + i);
  }
  return frame;
}

// Kept as it lies: the sample is the frame's first buffer from its first plane on, with the
// frame's strides, as long as every plane lies in that buffer; else the packed copy.
TEST(FFmpegFrameToSample, KeptLayoutSharesTheFrameWithItsStridesWhenOneBufferHoldsItAll) {
  ASSERT_EQ(zvmaf::FFMPEG::LibraryInit(), zvmaf::STATUS_SUCCESS);
  struct Case {
    const char* name;
    // A function rather than a frame, so that each picture is made in its own turn of the loop and
    // freed there.
    std::function<AVFrame*()> make;
    bool share;
    bool shared;
  } cases[] = {
      {"yuv rows padded, planes in one buffer", [] { return MakePicture(AV_PIX_FMT_YUV420P, 1918, 1080); }, true, true},
      {"odd size", [] { return MakePicture(AV_PIX_FMT_YUV420P, 33, 17); }, true, true},
      {"rgba rows padded", [] { return MakePicture(AV_PIX_FMT_RGBA, 1918, 1080); }, true, true},
      {"planes in buffers of their own", [] { return MakePlanesApart(64, 48); }, true, false},
      {"sharing not asked for", [] { return MakePicture(AV_PIX_FMT_YUV420P, 1918, 1080); }, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AVFrame* frame = c.make();
    const std::string expected = PackedMD5(frame);
    AVBufferRef* watch = ffmpeg.av_buffer_ref(frame->buf[0]);
    AVFrameParams params;
    params.frame = frame;
    params.sampleType = proto::SAMPLE_TYPE_PICTURE;
    params.shareFrameBuffer = c.share;
    // This widens what can be shared compared with the test above: padded rows and gaps between
    // planes no longer force a copy, because the description carries the frame's strides and
    // offsets. Separate buffers still do, since a sample has a single payload.
    params.keepFrameLayout = true;
    media::MutableSample sample;
    ASSERT_EQ(CreateMediaSample(sample, params), zvmaf::STATUS_SUCCESS);
    zvmaf::FFMPEG::Frame::PicturePlanes planes;
    ASSERT_TRUE(zvmaf::FFMPEG::Frame::GetPicturePlanes(media::Sample(sample), planes));
    // Each shared case here has padding or gaps, so `packed` must be false for it; the copies made
    // instead are tight.
    EXPECT_EQ(planes.packed, !c.shared);
    for (int i = 0; i < 4 && frame->data[i] != nullptr; ++i) {
      // Compares address and stride together. A copy lies at other addresses, so the combined test
      // is false for every plane of it, even where a stride happens to agree.
      EXPECT_EQ(planes.data[i] == frame->data[i] && planes.strides[i] == frame->linesize[i], c.shared) << i;
    }
    EXPECT_EQ(sample.GetSampleBuffer() == frame->data[0], c.shared);
    zvmaf::FFMPEG::Frame::AVFrameFreeP(&frame);
    EXPECT_EQ(ffmpeg.av_buffer_get_ref_count(watch), c.shared ? 2 : 1);
    // The packed form of either is the frame's picture.
    media::MutableSample packed;
    ASSERT_EQ(zvmaf::FFMPEG::Frame::CreatePackedPicture(packed, media::Sample(sample)), zvmaf::STATUS_SUCCESS);
    // The odd-sized case checks the rounding: 33 x 17 luma bytes plus two chroma planes of 17 x 9
    // make 561 + 306 = 867 bytes.
    EXPECT_EQ(MD5Hex(packed.GetSampleBuffer(), packed.GetSampleBufferSize()), expected);
    EXPECT_EQ(packed.GetSampleBuffer() == sample.GetSampleBuffer(), !c.shared);  // a packed one is not copied
    ASSERT_TRUE(zvmaf::FFMPEG::Frame::GetPicturePlanes(media::Sample(packed), planes));
    EXPECT_TRUE(planes.packed);
    // Both samples go before the count is read, as either could be holding a reference to the
    // frame's buffer. Back at 1, only `watch` is left.
    sample.reset();
    packed.reset();
    EXPECT_EQ(ffmpeg.av_buffer_get_ref_count(watch), 1);
    ffmpeg.av_buffer_unref(&watch);
  }
}

TEST(FFmpegFrameToSample, PooledPayloadsAreUsedAgainOnlyOnceTheirSampleHasGone) {
  ASSERT_EQ(zvmaf::FFMPEG::LibraryInit(), zvmaf::STATUS_SUCCESS);
  AVFrame* first = MakePicture(AV_PIX_FMT_YUV420P, 64, 48);
  AVFrame* second = MakePicture(AV_PIX_FMT_YUV420P, 64, 48);
  AVFrame* larger = MakePicture(AV_PIX_FMT_YUV420P, 80, 48);
  // Held by a unique_ptr so that the test can destroy the pool while samples made from it are
  // still alive.
  auto pool = std::make_unique<zvmaf::FFMPEG::Frame::PictureBufferPool>(1);
  // Makes a sample through the pool and checks its content at once. A block that is used again
  // with the old picture still in it would fail here, as the checksum is taken from the frame just
  // given.
  auto make = [&](AVFrame* frame) {
    AVFrameParams params;
    params.frame = frame;
    params.sampleType = proto::SAMPLE_TYPE_PICTURE;
    params.bufferPool = pool.get();
    media::MutableSample sample;
    EXPECT_EQ(CreateMediaSample(sample, params), zvmaf::STATUS_SUCCESS);
    EXPECT_TRUE(sample);
    if (sample) {
      EXPECT_EQ(MD5Hex(sample.GetSampleBuffer(), sample.GetSampleBufferSize()), PackedMD5(frame));
    }
    return sample;
  };

  media::MutableSample a = make(first);
  // Kept only as an address to compare; after `a` is reset nothing may be read through it.
  const void* payload = a.GetSampleBuffer();
  media::MutableSample b = make(second);  // `a` still holds its block
  EXPECT_NE(b.GetSampleBuffer(), payload);
  a.reset();
  media::MutableSample c = make(second);  // the block `a` gave back, with the new picture in it
  EXPECT_EQ(c.GetSampleBuffer(), payload);
  c.reset();
  // A block of another size is not handed out (its address may still come back from the
  // allocator, so the size tells).
  media::MutableSample d = make(larger);
  // 80 x 48 x 3 / 2 = 5760 bytes, against 4608 for the 64 x 48 pictures whose block is back in the
  // pool.
  EXPECT_EQ(d.GetSampleBufferSize(), 80u * 48 * 3 / 2);
  // A payload may outlive its pool.
  pool.reset();
  // `b` gives its block back after the pool object has gone, so the release must not depend on the
  // pool still being there. `d` stays readable for the same reason.
  b.reset();
  EXPECT_EQ(MD5Hex(d.GetSampleBuffer(), d.GetSampleBufferSize()), PackedMD5(larger));
  d.reset();
  for (AVFrame* frame : {first, second, larger}) zvmaf::FFMPEG::Frame::AVFrameFreeP(&frame);
}

TEST(FFmpegFrameToSample, EmptyOrUnsupportedGiveNoSample) {
  AVFrame* frame = MakePicture(AV_PIX_FMT_YUV420P, 16, 16);
  AVFrameParams params;
  params.frame = frame;
  // The output starts out holding a sample, and gets a fresh one before every case, so that
  // finding it empty proves the call cleared it and did not merely leave it alone.
  media::MutableSample out = media::MutableSample::MakeMediaSample(proto::SAMPLE_TYPE_PICTURE);
  ASSERT_TRUE(out);

  // An unsupported sample type is an error, whereas a picture of width 0 counts as success without
  // a sample. Callers therefore have to test the sample as well as the status.
  struct Case {
    int32_t sampleType;
    int width;
    zvmaf::Status status;
  } cases[] = {
      {proto::SAMPLE_TYPE_SUBTITLE, 16, zvmaf::STATUS_UNSUPPORTED_MODE},
      {proto::SAMPLE_TYPE_VIDEO, 16, zvmaf::STATUS_UNSUPPORTED_MODE},
      {proto::SAMPLE_TYPE_UNSET, 16, zvmaf::STATUS_UNSUPPORTED_MODE},
      {proto::SAMPLE_TYPE_PICTURE, 0, zvmaf::STATUS_SUCCESS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sampleType);
    params.sampleType = c.sampleType;
    frame->width = c.width;
    out = media::MutableSample::MakeMediaSample(proto::SAMPLE_TYPE_PICTURE);
    EXPECT_EQ(CreateMediaSample(out, params), c.status);
    EXPECT_FALSE(out);
  }
  params.frame = nullptr;
  params.sampleType = proto::SAMPLE_TYPE_PICTURE;
  EXPECT_EQ(CreateMediaSample(out, params), zvmaf::STATUS_NULL_POINTER_DEREFERENCE);
  frame->width = 16;
  zvmaf::FFMPEG::Frame::AVFrameFreeP(&frame);
  // The first call set `frame` to null, so this one passes the address of a null pointer and the
  // next passes no address at all. Both have to return normally.
  zvmaf::FFMPEG::Frame::AVFrameFreeP(&frame);  // a second free only reports
  zvmaf::FFMPEG::Frame::AVFrameFreeP(nullptr);
}

TEST(FFmpegFrameToSample, UserDataAndTimeCodeBecomeMetaData) {
  AVFrame* frame = MakePicture(AV_PIX_FMT_YUV420P, 16, 16);
  AVFrameParams params;
  params.frame = frame;
  params.sampleType = proto::SAMPLE_TYPE_PICTURE;

  // A time code alone: one entry with its bytes as they are.
  AVFrameSideData* timeCode = ffmpeg.av_frame_new_side_data(frame, AV_FRAME_DATA_S12M_TIMECODE, 8);
  ASSERT_NE(timeCode, nullptr);
  // The data contains zero bytes, so its length is given explicitly here and in the comparison
  // below; a string built from the literal alone would end at the first zero.
  std::memcpy(timeCode->data, "\x02\0\0\0\x11\x22\x33\x44", 8);
  media::MutableSample sample;
  ASSERT_EQ(CreateMediaSample(sample, params), zvmaf::STATUS_SUCCESS);
  ASSERT_EQ(sample.GetMetaDataCount(), 1);
  EXPECT_EQ(sample.GetMetaDataEntry(0)->metadata_type(), proto::METADATA_TYPE_FFMPEG_HINTS);
  EXPECT_EQ(sample.GetMetaDataEntry(0)->metadata_subtype(), proto::METADATA_SUBTYPE_FFMPEG_TIMECODE_ARRAY);
  EXPECT_EQ(sample.GetMetaDataEntry(0)->metadata(), std::string("\x02\0\0\0\x11\x22\x33\x44", 8));
  // Side data stays on a frame until it is removed; left in place, the time code would add an
  // entry to the next conversion.
  av_frame_remove_side_data(frame, AV_FRAME_DATA_S12M_TIMECODE);

  // Unregistered user data, an empty user-data entry and a side-data type of no interest.
  const std::string userData = "0123456789abcdefuser payload";
  AVFrameSideData* unreg = ffmpeg.av_frame_new_side_data(
      frame, static_cast<AVFrameSideDataType>(zvmaf::FFMPEG::AV_FRAME_DATA_H264_UNREG_USERDATA), userData.size());
  ASSERT_NE(unreg, nullptr);
  std::memcpy(unreg->data, userData.data(), userData.size());
  // The empty entry yields no metadata of its own: of the two entries counted below, the first is
  // the unregistered data and the second the field sense.
  ASSERT_NE(ffmpeg.av_frame_new_side_data(
                frame, static_cast<AVFrameSideDataType>(zvmaf::FFMPEG::AV_FRAME_DATA_MPEG2_USERDATA), 0),
            nullptr);
  ASSERT_NE(ffmpeg.av_frame_new_side_data(frame, AV_FRAME_DATA_A53_CC, 3), nullptr);
  ::testing::internal::CaptureStderr();
  // The call writes to the sample left from the time-code check. A count of 2 shows that the old
  // entry was replaced and not added to.
  ASSERT_EQ(CreateMediaSample(sample, params), zvmaf::STATUS_SUCCESS);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Unexpected SideData.\n"), std::string::npos);
  ASSERT_EQ(sample.GetMetaDataCount(), 2);
  EXPECT_EQ(sample.GetMetaDataEntry(0)->metadata_type(), proto::METADATA_TYPE_MPEG_USER_DATA);
  EXPECT_EQ(sample.GetMetaDataEntry(0)->metadata_subtype(), proto::METADATA_SUBTYPE_H264_UNREG_USER_DATA);
  EXPECT_EQ(sample.GetMetaDataEntry(0)->metadata(), userData);
  // The field sense is given as the name of the enum value, in text. It appears with user data and
  // was absent when the frame carried just a time code.
  EXPECT_EQ(sample.GetMetaDataEntry(1)->metadata_subtype(), proto::METADATA_SUBTYPE_USER_DATA_FIELD_SENSE);
  EXPECT_EQ(sample.GetMetaDataEntry(1)->metadata(), "FIELD_TYPE_PROGRESSIVE");
  zvmaf::FFMPEG::Frame::AVFrameFreeP(&frame);
}

TEST(FFmpegFrameToSample, AudioKeepsLayoutAndPerChannelDuration) {
  struct Case {
    AVSampleFormat format;
    int channels;
    int32_t layout;
  } cases[] = {
      {AV_SAMPLE_FMT_S16, 2, proto::BUFFER_LAYOUT_INTERLEAVED},
      {AV_SAMPLE_FMT_FLTP, 2, proto::BUFFER_LAYOUT_PLANAR},
      {AV_SAMPLE_FMT_S32P, 6, proto::BUFFER_LAYOUT_PLANAR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    AVFrame* frame = MakeAudio(c.format, c.channels, 1024, 48000);
    // Only the best-effort stamp is set, so the sample's time must come from it: 96000 / 48000 is
    // 2 seconds, which makes 180000 in the output base of 1/90000. The duration is not converted
    // and stays in units of the sample rate.
    frame->best_effort_timestamp = 96000;
    AVFrameParams params;
    params.frame = frame;
    params.sampleType = proto::SAMPLE_TYPE_AUDIO;
    params.frameTimeBase = zvmaf::TimeBase(1, 48000);
    params.outputTimeBase = zvmaf::TimeBase(1, 90000);
    media::MutableSample sample;
    ASSERT_EQ(CreateMediaSample(sample, params), zvmaf::STATUS_SUCCESS);
    const media::AudioSampleDesc* desc = media::Sample(sample).GetAudioSampleDesc();
    EXPECT_EQ(desc->GetAudioType(), proto::AUDIO_TYPE_LPCM);
    EXPECT_EQ(desc->GetBufferLayout(), c.layout);
    EXPECT_EQ(desc->GetChannels(), c.channels);
    EXPECT_EQ(desc->GetSampleRate(), 48000);
    const int bytes = ffmpeg.av_get_bytes_per_sample(c.format);
    // Bits per second over all channels: 2 x 2 bytes x 8 x 48000 = 1536000 for the 16-bit stereo
    // case, and 6 x 4 x 8 x 48000 = 9216000 for the 32-bit one with six channels.
    EXPECT_EQ(desc->GetBitrate(), c.channels * bytes * 8 * 48000);
    // nb_samples is per channel already: 1024 frames last 1024 ticks of 1/48000, whatever
    // the channel count.
    EXPECT_EQ(desc->GetDuration()->GetValue(), 1024);
    EXPECT_EQ(desc->GetDuration()->GetTimeBase().GetDenominator(), 48000);
    EXPECT_EQ(desc->GetPresentationTimeStamp()->GetValue(), 180000);
    // Planes one after the other without padding.
    const size_t planeBytes = static_cast<size_t>(1024) * bytes * (c.layout == proto::BUFFER_LAYOUT_PLANAR ? 1 : c.channels);
    ASSERT_EQ(sample.GetSampleBufferSize(), planeBytes * (c.layout == proto::BUFFER_LAYOUT_PLANAR ? c.channels : 1));
    const uint8_t* payload = static_cast<const uint8_t*>(sample.GetSampleBuffer());
    for (int plane = 0; plane < (c.layout == proto::BUFFER_LAYOUT_PLANAR ? c.channels : 1); ++plane) {
      EXPECT_EQ(std::memcmp(payload + plane * planeBytes, frame->extended_data[plane], planeBytes), 0);
    }
    zvmaf::FFMPEG::Frame::AVFrameFreeP(&frame);
  }

  // Seventeen channels fail after the buffer was made; nothing is handed out.
  AVFrame* wide = MakeAudio(AV_SAMPLE_FMT_S16, 17, 64, 48000);
  AVFrameParams params;
  params.frame = wide;
  params.sampleType = proto::SAMPLE_TYPE_AUDIO;
  media::MutableSample sample;
  EXPECT_EQ(CreateMediaSample(sample, params), zvmaf::STATUS_UNSUPPORTED_MEDIA_FORMAT);
  EXPECT_FALSE(sample);
  // No samples: success without a sample.
  wide->nb_samples = 0;
  EXPECT_EQ(CreateMediaSample(sample, params), zvmaf::STATUS_SUCCESS);
  EXPECT_FALSE(sample);
  zvmaf::FFMPEG::Frame::AVFrameFreeP(&wide);
}

// Makes a 16-bit PCM sample at 48 kHz that starts at 0.1 seconds. The duration is fixed at 1000
// samples per channel and does not follow the number of values; it matches the 2000 values the
// test passes for two channels.
media::MutableSample MakePCM(int32_t layout, int channels, const std::vector<int16_t>& values) {
  media::MutableSample sample = media::MutableSample::MakeMediaSample(
      proto::SAMPLE_TYPE_AUDIO, values.data(), values.size() * sizeof(int16_t), 32, 32);
  media::AudioSampleDesc* desc = sample.GetAudioSampleDesc();
  desc->SetAudioType(proto::AUDIO_TYPE_LPCM);
  desc->SetSampleFormat(media::AudioSampleDesc::ToHostByteOrder(zvmaf::proto::BYTE_ORDER_S16LE));
  desc->SetBufferLayout(layout);
  desc->SetChannels(channels);
  desc->SetSampleRate(48000);
  desc->GetPresentationTimeStamp()->Set(4800, 1, 48000);
  desc->GetDuration()->Set(1000, 1, 48000);
  return sample;
}

TEST(FFmpegSampleToFrame, AudioFrameDescribesTheSample) {
  // 1000 samples of 16-bit stereo; planar: all left values, then all right values.
  std::vector<int16_t> planar(2000);
  // Right is the negative of left, so the order after interleaving can be read off the values:
  // position 2k holds k and 2k + 1 holds -k, as in 3 and -3 at positions 6 and 7.
  for (int i = 0; i < 1000; ++i) {
    planar[i] = static_cast<int16_t>(i);
    planar[1000 + i] = static_cast<int16_t>(-i);
  }
  AVFrame* frame = zvmaf::FFMPEG::Frame::AVFrameAlloc();

  // Interleave on request: the frame holds left, right, left, right ...
  media::MutableSample source = MakePCM(proto::BUFFER_LAYOUT_PLANAR, 2, planar);
  ASSERT_EQ(CreateReferencedFrame(frame, media::Sample(source), zvmaf::Quotient(1, 1000), true), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(frame->format, AV_SAMPLE_FMT_S16);
  EXPECT_EQ(frame->nb_samples, 1000);
  EXPECT_EQ(frame->linesize[0], 0);
  EXPECT_EQ(frame->ch_layout.nb_channels, 2);
  EXPECT_EQ(frame->sample_rate, 48000);
  // 4800 / 48000 is 100 ms. The duration of 1000 / 48000 is 20.83 ms and is cut to 20, not
  // rounded.
  EXPECT_EQ(frame->pts, 100);
  EXPECT_EQ(frame->best_effort_timestamp, 100);
  EXPECT_EQ(zvmaf::FFMPEG::FrameDuration(frame), 20);
  EXPECT_EQ(frame->time_base.den, 1000);
  EXPECT_NE(frame->data[0], source.GetSampleBuffer());  // the interleaved copy
  const int16_t* samples = reinterpret_cast<const int16_t*>(frame->data[0]);
  EXPECT_EQ(samples[0], 0);
  EXPECT_EQ(samples[6], 3);
  EXPECT_EQ(samples[7], -3);
  // The frame owns the interleaved copy and has no hold on the source, so the source's count stays
  // at one while the frame lives.
  EXPECT_EQ(source.use_count(), 1);

  // Without interleaving the planar sample is referenced as it is.
  ASSERT_EQ(CreateReferencedFrame(frame, media::Sample(source), zvmaf::Quotient(1, 48000), false),
            zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(frame->format, AV_SAMPLE_FMT_S16P);
  EXPECT_EQ(frame->data[0], source.GetSampleBuffer());
  // The second channel has no pointer of its own, even though the format is planar. One channel
  // takes 1000 x 2 = 2000 bytes, the value in linesize[0], so the right channel starts at data[0]
  // + 2000.
  EXPECT_EQ(frame->data[1], nullptr);
  EXPECT_EQ(frame->linesize[0], 2000);
  EXPECT_EQ(frame->nb_samples, 1000);

  // What cannot be described fails with the frame empty and the sample released.
  struct Case {
    const char* name;
    std::function<void(media::AudioSampleDesc*)> change;
    zvmaf::Status status;
  } cases[] = {
      {"compressed", [](media::AudioSampleDesc* d) { d->SetAudioType(proto::AUDIO_TYPE_AC3); },
       zvmaf::STATUS_UNSUPPORTED_MEDIA_TYPE},
      {"no rate", [](media::AudioSampleDesc* d) { d->SetSampleRate(0); }, zvmaf::STATUS_UNSUPPORTED_MEDIA_FORMAT},
      {"no channels", [](media::AudioSampleDesc* d) { d->SetChannels(0); }, zvmaf::STATUS_UNSUPPORTED_MEDIA_FORMAT},
      {"no format", [](media::AudioSampleDesc* d) { d->SetSampleFormat(0); }, zvmaf::STATUS_UNSUPPORTED_MEDIA_FORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    media::MutableSample bad = MakePCM(proto::BUFFER_LAYOUT_INTERLEAVED, 2, planar);
    c.change(bad.GetAudioSampleDesc());
    EXPECT_EQ(CreateReferencedFrame(frame, media::Sample(bad), zvmaf::Quotient(1, 1000), false), c.status);
    // On the first pass the frame still referred to the planar source from above, so these checks
    // also show that a failing call lets go of the previous content.
    EXPECT_EQ(frame->buf[0], nullptr);
    EXPECT_EQ(frame->data[0], nullptr);
    EXPECT_EQ(bad.use_count(), 1);
  }
  media::MutableSample data = media::MutableSample::MakeMediaSample(proto::SAMPLE_TYPE_DATA, "klv", 3, 16, 0);
  EXPECT_EQ(CreateReferencedFrame(frame, media::Sample(data), zvmaf::Quotient(1, 1000), false),
            zvmaf::STATUS_UNSUPPORTED_MEDIA_TYPE);
  EXPECT_EQ(data.use_count(), 1);
  // The data sample would be refused for its type as well, yet the null frame decides the status:
  // the frame pointer is checked first.
  EXPECT_EQ(CreateReferencedFrame(nullptr, media::Sample(data), zvmaf::Quotient(1, 1000), false),
            zvmaf::STATUS_NULL_POINTER_DEREFERENCE);
  zvmaf::FFMPEG::Frame::AVFrameFreeP(&frame);
}

TEST(FFmpegSampleToFrame, PictureReferencesThePayloadUntilTheLastBufferReferenceGoes) {
  AVFrame* decoded = MakePicture(AV_PIX_FMT_YUV420P, 64, 36);
  decoded->pts = 3003;
  AVFrameParams params;
  params.frame = decoded;
  params.sampleType = proto::SAMPLE_TYPE_PICTURE;
  media::MutableSample picture;
  ASSERT_EQ(CreateMediaSample(picture, params), zvmaf::STATUS_SUCCESS);
  // Set on the mutable sample before the read-only one is made from it. The frame must turn it
  // into both flags checked below, interlaced and top field first.
  picture.GetPictureSampleDesc()->SetFieldType(proto::FIELD_TYPE_TOP_FIELD_FIRST);
  const media::Sample sample(picture);
  picture.reset();
  // Starting from exactly one reference lets the counts below be read directly: 2 means that a
  // frame holds the sample, 1 that none does.
  ASSERT_EQ(sample.use_count(), 1);

  AVFrame* frame = zvmaf::FFMPEG::Frame::AVFrameAlloc();
  ASSERT_EQ(CreateReferencedFrame(frame, sample, zvmaf::Quotient(1, 90000), false), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(frame->data[0], sample.GetSampleBuffer());
  EXPECT_EQ(frame->format, AV_PIX_FMT_YUV420P);
  EXPECT_EQ(frame->width, 64);
  EXPECT_EQ(frame->pts, 3003);
  EXPECT_EQ(zvmaf::FFMPEG::FrameInterlacedValue(frame), 1);
  EXPECT_EQ(zvmaf::FFMPEG::FrameTopFieldFirstValue(frame), 1);
  // The sample was passed as read-only, so its payload must not be changed in place. A filter that
  // wants to write sees this and makes a copy first.
  EXPECT_EQ(ffmpeg.av_buffer_is_writable(frame->buf[0]), 0);
  EXPECT_EQ(sample.use_count(), 2);
  // The frame shows the same picture as the frame the sample was made from.
  for (int plane = 0; plane < 3; ++plane) {
    const int rows = plane == 0 ? 36 : 18;
    const int width = plane == 0 ? 64 : 32;
    for (int row = 0; row < rows; ++row) {
      // Compared row by row and over the visible width, since the strides differ: the decoded
      // frame's 32-byte chroma rows are padded by its 64-byte alignment, the sample's are not.
      ASSERT_EQ(std::memcmp(frame->data[plane] + row * frame->linesize[plane],
                            decoded->data[plane] + row * decoded->linesize[plane], width),
                0);
    }
  }

  // A filter keeps its own reference; dropping ours leaves the sample alive, dropping the
  // filter's on its own thread releases it once.
  AVFrame* kept = ffmpeg.av_frame_alloc();
  ASSERT_EQ(ffmpeg.av_frame_ref(kept, frame), 0);
  ffmpeg.av_frame_unref(frame);
  // Both frames share one FFmpeg buffer, and that buffer holds a single reference to the sample.
  // The count is thus 2 with one frame or two, and drops when the last buffer reference goes.
  EXPECT_EQ(sample.use_count(), 2);
  std::thread filter([&]() { ffmpeg.av_frame_free(&kept); });
  // Joining before the count is read makes sure the release on the other thread has finished.
  filter.join();
  EXPECT_EQ(sample.use_count(), 1);

  // A mutable sample gives a writable buffer.
  media::MutableSample writable = media::MutableSample::MakeCopyFrom(sample);
  ASSERT_EQ(CreateReferencedFrame(frame, writable, zvmaf::Quotient(1, 90000), false), zvmaf::STATUS_SUCCESS);
  EXPECT_NE(ffmpeg.av_buffer_is_writable(frame->buf[0]), 0);
  ffmpeg.av_frame_unref(frame);
  EXPECT_EQ(writable.use_count(), 1);

  // No plane layout: FFmpeg lays the packed picture out, which must fit the payload.
  media::MutableSample packed = media::MutableSample::MakeCopyFrom(sample);
  packed.GetPictureSampleDesc()->ClearPlanes();
  ASSERT_EQ(CreateReferencedFrame(frame, media::Sample(packed), zvmaf::Quotient(1, 90000), false),
            zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(frame->linesize[1], 32);
  // The second plane starts after 64 x 36 = 2304 luma bytes, worked out from the format and size
  // alone.
  EXPECT_EQ(frame->data[1], static_cast<const uint8_t*>(packed.GetSampleBuffer()) + 64 * 36);
  // Twice the height needs 64 x 72 x 3 / 2 = 6912 bytes while the payload has 3456, so the frame
  // must be refused instead of pointing past its end.
  packed.GetPictureSampleDesc()->SetResolution(64, 72);
  EXPECT_EQ(CreateReferencedFrame(frame, media::Sample(packed), zvmaf::Quotient(1, 90000), false),
            zvmaf::STATUS_UNSUPPORTED_MEDIA_FORMAT);
  // Planes that reach past the payload are refused as well.
  media::MutableSample tall = media::MutableSample::MakeCopyFrom(sample);
  // With rows 4096 bytes apart, the second row of the third plane already lies beyond the 3456
  // bytes of payload.
  tall.GetPictureSampleDesc()->SetPlaneStride(2, 4096);
  EXPECT_EQ(CreateReferencedFrame(frame, media::Sample(tall), zvmaf::Quotient(1, 90000), false),
            zvmaf::STATUS_UNSUPPORTED_MEDIA_FORMAT);
  EXPECT_EQ(frame->buf[0], nullptr);
  EXPECT_EQ(tall.use_count(), 1);
  // The frame held this sample after the successful call above; the count of one shows that the
  // failed calls released that reference too.
  EXPECT_EQ(packed.use_count(), 1);

  zvmaf::FFMPEG::Frame::AVFrameFreeP(&frame);
  zvmaf::FFMPEG::Frame::AVFrameFreeP(&decoded);
}

TEST(FFmpegFrameTimeBase, StampsConvertTruncatingAndNoTimeStaysNoTime) {
  AVFrame* frame = zvmaf::FFMPEG::Frame::AVFrameAlloc();
  // Stamps and duration before and after a change of base. Division cuts toward zero: 89999 / 90
  // gives 999, 3003 / 90 gives 33, and -90001 / 90 gives -1000 where rounding down would give
  // -1001. A result too large for 64 bits becomes "no time" for a stamp and 0 for a duration,
  // while the other fields of the same frame are still converted.
  struct Case {
    zvmaf::Quotient from, to;
    int64_t pts, dts, bestEffort, duration;
    int64_t wantPts, wantDts, wantBestEffort, wantDuration;
  } cases[] = {
      {{1, 90000}, {1, 1000}, 90000, 89999, 45000, 3003, 1000, 999, 500, 33},
      // A stamp before zero (a stream just before its wrap) is a time like any other; a
      // duration below zero is none.
      {{1, 90000}, {1, 1000}, AV_NOPTS_VALUE, -90001, 0, -5, AV_NOPTS_VALUE, -1000, 0, 0},
      // Beyond 64 bits in the finer base: no time, and no duration.
      {{1, 1}, {1, 90000}, INT64_MAX / 2, 7, 0, INT64_MAX / 4, AV_NOPTS_VALUE, 630000, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pts);
    frame->pts = c.pts;
    frame->pkt_dts = c.dts;
    frame->best_effort_timestamp = c.bestEffort;
    zvmaf::FFMPEG::SetFrameDuration(frame, c.duration);
    ASSERT_TRUE(zvmaf::FFMPEG::Frame::AVFrameConvertTimeBase(frame, c.from, c.to));
    EXPECT_EQ(frame->pts, c.wantPts);
    EXPECT_EQ(frame->pkt_dts, c.wantDts);
    EXPECT_EQ(frame->best_effort_timestamp, c.wantBestEffort);
    EXPECT_EQ(zvmaf::FFMPEG::FrameDuration(frame), c.wantDuration);
    EXPECT_EQ(frame->time_base.num, 1);
    EXPECT_EQ(frame->time_base.den, c.to.GetDenominator());
  }
  // Equal bases change nothing, not even the frame's own time base; invalid ones fail.
  frame->pts = 1234;
  frame->time_base = AVRational{1, 25};
  // Either base may be given as a quotient or as numerator and denominator; the calls here mix the
  // two forms. 1/25 stays in the frame although both bases passed are 1/90000.
  EXPECT_TRUE(zvmaf::FFMPEG::Frame::AVFrameConvertTimeBase(frame, zvmaf::Quotient(1, 90000), 1, 90000));
  EXPECT_FALSE(zvmaf::FFMPEG::Frame::AVFrameConvertTimeBase(frame, zvmaf::Quotient(0, 90000), zvmaf::Quotient(1, 1)));
  EXPECT_FALSE(zvmaf::FFMPEG::Frame::AVFrameConvertTimeBase(frame, 1, 90000, zvmaf::Quotient(1, -1)));
  EXPECT_FALSE(zvmaf::FFMPEG::Frame::AVFrameConvertTimeBase(nullptr, 1, 90000, 1, 1000));
  // The refused calls must leave the frame untouched, stamp and time base alike.
  EXPECT_EQ(frame->pts, 1234);
  EXPECT_EQ(frame->time_base.den, 25);
  zvmaf::FFMPEG::Frame::AVFrameFreeP(&frame);

  zvmaf::SharedPointer<AVFrame> shared;
  ASSERT_TRUE(zvmaf::FFMPEG::Frame::AVFrameAllocShared(shared));
  ASSERT_NE(shared.Get(), nullptr);
  shared.Get()->pts = 5;
}

}  // namespace

namespace {

// Makes a picture sample with a payload of exactly `bytes`, whether or not the description fits
// into it. No planes are described, so the picture counts as packed. The content is never set and
// must not be relied on.
media::Sample PictureOfBytes(proto::PixelFormat format, int32_t width, int32_t height, size_t bytes) {
  media::Sample::Desc desc;
  desc.SetSampleTypeToPicture();
  desc.GetPictureSampleDesc()->SetPixelFormat(format);
  desc.GetPictureSampleDesc()->SetResolution(width, height);
  media::MutableSample sample;
  EXPECT_TRUE(sample.NewMediaSample(desc, bytes, 16, 0));
  return media::Sample(sample);
}

// What crosses the engine's C interface must hold the picture its description claims, or a
// host reading width x height x 4 bytes reads past it.
TEST(FFmpegFrameToSample, KnowsWhetherASampleHoldsItsWholePicture) {
  // `bytes` is the size of the payload and `whole` the expected answer. RGBA of 4 x 2 needs 32
  // bytes: 31 is one short, and 64 is fine because spare room does no harm. A width of 0 is no
  // picture, however large the payload.
  struct Case {
    proto::PixelFormat format;
    int32_t width;
    int32_t height;
    size_t bytes;
    bool whole;
  };
  const Case cases[] = {
      {proto::PIXEL_FORMAT_RGBA, 4, 2, 32, true},
      {proto::PIXEL_FORMAT_RGBA, 4, 2, 31, false},
      {proto::PIXEL_FORMAT_RGBA, 4, 2, 64, true},
      // Odd sizes round the chroma planes up: 9 + 2 x 4 bytes.
      {proto::PIXEL_FORMAT_YUV420P, 3, 3, 17, true},
      {proto::PIXEL_FORMAT_YUV420P, 3, 3, 16, false},
      {proto::PIXEL_FORMAT_RGBA, 0, 2, 32, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zvmaf::FFMPEG::Frame::HoldsWholePicture(PictureOfBytes(c.format, c.width, c.height, c.bytes)), c.whole)
        << c.format << " " << c.width << "x" << c.height << " in " << c.bytes;
  }
  // Planes where the description puts them: each must lie whole in the buffer, rows no
  // narrower than the picture's. A 4:2:0 picture of 6 x 4 in 128 bytes, luma rows 16 apart.
  struct Layout {
    const char* name;
    int32_t offsets[3];
    int32_t strides[3];
    bool whole;
  };
  const Layout layouts[] = {
      {"padded rows, planes apart", {0, 64, 96}, {16, 8, 8}, true},
      {"last chroma row ends at the buffer's end", {0, 64, 122}, {16, 8, 3}, true},
      {"last chroma row past the end", {0, 64, 123}, {16, 8, 3}, false},
      {"chroma rows narrower than the picture's", {0, 64, 96}, {16, 2, 8}, false},
      {"a chroma plane at the buffer's start", {0, 0, 96}, {16, 8, 8}, false},
      {"a negative offset", {0, 64, -8}, {16, 8, 8}, false},
  };
  for (const Layout& l : layouts) {
    media::Sample::Desc desc;
    desc.SetSampleTypeToPicture();
    desc.GetPictureSampleDesc()->SetPixelFormat(proto::PIXEL_FORMAT_YUV420P);
    desc.GetPictureSampleDesc()->SetResolution(6, 4);
    for (int i = 0; i < 3; ++i) desc.GetPictureSampleDesc()->SetPlane(i, l.offsets[i], l.strides[i]);
    media::MutableSample picture;
    ASSERT_TRUE(picture.NewMediaSample(desc, 128, 16, 0));
    zvmaf::FFMPEG::Frame::PicturePlanes planes;
    EXPECT_EQ(zvmaf::FFMPEG::Frame::GetPicturePlanes(media::Sample(picture), planes), l.whole) << l.name;
    // A refused layout leaves no pointers behind, not even for planes that would have fitted by
    // themselves.
    EXPECT_EQ(planes.data[0] != nullptr, l.whole) << l.name;
    if (l.whole) {
      EXPECT_FALSE(planes.packed) << l.name;
      EXPECT_EQ(planes.data[2] - planes.data[0], l.offsets[2]) << l.name;
      EXPECT_EQ(planes.strides[1], l.strides[1]) << l.name;
    }
  }
  EXPECT_EQ(zvmaf::FFMPEG::Frame::PackedPictureBytes(proto::PIXEL_FORMAT_RGBA, 640, 360), 640 * 360 * 4);
  EXPECT_FALSE(zvmaf::FFMPEG::Frame::HoldsWholePicture(media::Sample()));
  media::Sample::Desc data;
  data.SetSampleTypeToDataCES();
  media::MutableSample notAPicture;
  // 64 bytes of payload are there, but the description is not that of a picture, so the answer
  // must be no whatever the size.
  ASSERT_TRUE(notAPicture.NewMediaSample(data, 64, 16, 0));
  EXPECT_FALSE(zvmaf::FFMPEG::Frame::HoldsWholePicture(media::Sample(notAPicture)));
}

}  // namespace
