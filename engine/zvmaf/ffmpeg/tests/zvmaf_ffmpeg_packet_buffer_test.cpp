// The demuxer's packet holders: a packet's bytes shared without a copy, a growing block that
// keeps FFmpeg's padding zero, and the start-code test of the Annex B repair.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_packet_buffer.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_helpers.h"

namespace {

using zvmaf::FFMPEG::AVPacketBuffer;
using zvmaf::FFMPEG::AVReAllocHelper;
using zvmaf::FFMPEG::ffmpeg;

TEST(AVPacketBuffer, SharesThePacketBytesAndKeepsThemPastTheSource) {
  AVPacket* source = ffmpeg.av_packet_alloc();
  ASSERT_EQ(zvmaf::FFMPEG::Private::AVPacketCopyData(source, "abcdef", 6, true), zvmaf::STATUS_SUCCESS);
  source->pts = 42;
  zvmaf::SharedPointer<AVPacketBuffer> buffer;
  ASSERT_TRUE(AVPacketBuffer::ReferenceFrom(buffer, source));
  EXPECT_EQ(buffer->GetBufferPtr(), source->data);
  ffmpeg.av_packet_free(&source);
  ASSERT_EQ(buffer->GetBufferSize(), 6u);
  EXPECT_EQ(std::memcmp(buffer->GetBufferPtr(), "abcdef", 6), 0);

  // Properties alone: no data, the time stamps and flags of the source.
  zvmaf::SharedPointer<AVPacketBuffer> props;
  ASSERT_TRUE(AVPacketBuffer::CreateFromData(props, buffer, nullptr, 0));
  EXPECT_EQ(props->GetBufferSize(), 0u);
  EXPECT_EQ(props->GetAVPacket()->pts, 42);
  EXPECT_FALSE(AVPacketBuffer::CreateFromData(props, zvmaf::SharedPointer<AVPacketBuffer>(), nullptr, 0));
  EXPECT_FALSE(props.HasObject());
  EXPECT_FALSE(AVPacketBuffer::ReferenceFrom(props, static_cast<const AVPacket*>(nullptr)));
}

TEST(AVReAllocHelper, AppendsInOrderWithZeroPaddingBehind) {
  AVReAllocHelper helper;
  EXPECT_FALSE(helper.Append(reinterpret_cast<const uint8_t*>("x"), 0));
  EXPECT_EQ(helper.size_, 0u);
  // Grown and shrunk around a dirty block, the padding must still read as zeros.
  for (int round = 0; round < 8; ++round) {
    AVReAllocHelper dirty;
    std::string junk(4096, '\xAA');
    ASSERT_TRUE(dirty.Append(reinterpret_cast<const uint8_t*>(junk.data()), junk.size()));
  }
  ASSERT_TRUE(helper.Append(reinterpret_cast<const uint8_t*>("abc"), 3));
  ASSERT_TRUE(helper.Append(reinterpret_cast<const uint8_t*>("defgh"), 5));
  ASSERT_EQ(helper.size_, 8u);
  EXPECT_EQ(std::memcmp(helper.data_, "abcdefgh", 8), 0);
  for (int i = 0; i < zvmaf::FFMPEG::Private::kInputPadding; ++i) EXPECT_EQ(helper.data_[8 + i], 0) << i;
}

TEST(HasAnnexBStartCode, ThreeAndFourByteCodes) {
  const struct {
    std::string bytes;
    bool expected;
  } cases[] = {
      {std::string("\0\0\1\x65", 4), true}, {std::string("\0\0\0\1\x67", 5), true}, {std::string("\0\0\1", 3), true},
      {std::string("\0\0\0", 3), false},    {std::string("\1\x42\0\x1E", 4), false}, {std::string("\0\0", 2), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zvmaf::FFMPEG::HasAnnexBStartCode(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()),
              c.expected);
  }
  EXPECT_FALSE(zvmaf::FFMPEG::HasAnnexBStartCode(nullptr, 4));
}

}  // namespace
