// Closed captions: the user-data forms to raw cc_data, the CEA-608 and CEA-708 channel
// split, and a round trip through real tools: caption SEI of ours read by ffprobe's subcc
// output, and x264's A/53 captions read back by our SEI reader and decoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/media/zvmaf_media_cc_channel_decoder.h"
#include "zvmaf/media/zvmaf_media_metadata.h"
#include "zvmaf/media/zvmaf_media_nal_finder.h"
#include "zvmaf_hex.h"
#include "zvmaf_media_test_streams.h"

namespace {

using zvmaf::media::CCChannelDecoder;
using zvmaf::media::MetaData;
namespace proto = zvmaf::media::proto;

using zvmaf_media_test::Bytes;

using zvmaf_test::Hex;

const std::string kTriplets = Bytes({0xFC, 0x94, 0x2C, 0xFC, 0xC1, 0xC2});
// ATSC A/53 caption user data carrying kTriplets.
const std::string kA53 = "GA94" + Bytes({0x03, 0xC2, 0xFF}) + kTriplets + Bytes({0xFF});

// Every channel the decoder hands out, as "type:channel:hex".
std::vector<std::string> DrainChannels(CCChannelDecoder& decoder) {
  std::vector<std::string> channels;
  proto::CCChannelData data;
  while (decoder.GetChannelData(data) == zvmaf::STATUS_SUCCESS) {
    channels.push_back(std::to_string(data.cc_type()) + ":" + std::to_string(data.cc_channel()) + ":" +
                       Hex(data.cc_channel_data()));
  }
  return channels;
}

TEST(CCRawConversion, UserDataFormsBecomeTriplets) {
  struct Case {
    const char* name;
    std::string block;
    zvmaf::Status status;
    uint64_t consumed;
    std::string triplets;
    int32_t fieldType = 0;
  };
  // SCTE 20 with one entry of field 1: count 1, priority 0, field 1, line 0, the two data
  // bytes bit-reversed (0x94 -> 0x29, 0x2C -> 0x34), marker 1.
  const std::string scte20 = Bytes({0x03, 0x81, 0x08, 0x80, 0xA4, 0xD2, 0x00});
  const std::vector<Case> cases = {
      {"A/53", kA53, zvmaf::STATUS_SUCCESS, 14, kTriplets},
      {"A/53 without its marker", kA53.substr(0, 13) + Bytes({0}), zvmaf::STATUS_DATA_INTEGRITY_FAILURE, 0, ""},
      {"A/53 with the process flag clear", "GA94" + Bytes({0x03, 0x82, 0xFF, 0xAA}), zvmaf::STATUS_SUCCESS, 7, ""},
      {"A/53 of another type code", "GA94" + Bytes({0x04, 0xC1, 0xFF, 0xFC, 0, 0, 0xFF}), zvmaf::STATUS_RANGE_ERROR, 0, ""},
      {"short cc_data", Bytes({0x03, 0x21, 0x41, 0xFF, 0xFC, 0x94, 0x2C, 0xFF}), zvmaf::STATUS_SUCCESS, 8,
       Bytes({0xFC, 0x94, 0x2C})},
      {"SCTE 20 bottom field first", scte20, zvmaf::STATUS_SUCCESS, 6, Bytes({0xFD, 0x94, 0x2C})},
      {"SCTE 20 top field first", scte20, zvmaf::STATUS_SUCCESS, 6, Bytes({0xFC, 0x94, 0x2C}),
       proto::FIELD_TYPE_TOP_FIELD_FIRST},
      // Odd field first clear: first halves are marked field 2 (0xFD), second halves field 1.
      {"DVD", Bytes({0x43, 0x43, 0x01, 0xF8, 0x02, 0xFF, 0x94, 0x2C, 0xFE, 0xC1, 0xC2}), zvmaf::STATUS_SUCCESS, 11,
       Bytes({0xFD, 0x94, 0x2C, 0xFC, 0xC1, 0xC2})},
      {"DVD shorter than its count", Bytes({0x43, 0x43, 0x01, 0xF8, 0x04, 0xFF, 0x94, 0x2C}),
       zvmaf::STATUS_DATA_INTEGRITY_FAILURE, 0, ""},
      {"too short", Bytes({0x03, 0x21, 0x41}), zvmaf::STATUS_RANGE_ERROR, 0, ""},
      {"unknown", std::string(10, 'x'), zvmaf::STATUS_RANGE_ERROR, 0, ""},
  };
  for (const Case& c : cases) {
    std::string raw;
    uint64_t consumed = 0;
    EXPECT_EQ(CCChannelDecoder::RawFromUserData(raw, c.block.data(), c.block.size(), &consumed, c.fieldType), c.status)
        << c.name;
    if (c.status == zvmaf::STATUS_SUCCESS) {
      EXPECT_EQ(consumed, c.consumed) << c.name;
    }
    EXPECT_EQ(Hex(raw), Hex(c.triplets)) << c.name;
  }
}

TEST(CCChannelDecoder, FilterSettingsAndTheOffState) {
  CCChannelDecoder decoder;
  EXPECT_EQ(decoder.SetChannel(proto::SUBTITLE_TYPE_EIA_608, 32), zvmaf::STATUS_RANGE_ERROR);
  EXPECT_EQ(decoder.SetChannel(proto::SUBTITLE_TYPE_EIA_708, 0x3F), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(decoder.SetChannel(5, 1), zvmaf::STATUS_RANGE_ERROR);
  EXPECT_EQ(decoder.SetChannel(0, 0), zvmaf::STATUS_SUCCESS);
  uint64_t consumed = 0;
  EXPECT_EQ(decoder.DeCodeToRaw(kA53.data(), kA53.size(), &consumed, 0), zvmaf::STATUS_NOTHING_TO_DO);
  EXPECT_EQ(consumed, kA53.size());
  MetaData list;
  list.AppendFromBuffer(kA53, proto::METADATA_TYPE_MPEG_USER_DATA, proto::METADATA_SUBTYPE_MPEG2_USER_DATA);
  EXPECT_EQ(decoder.DeCode(list, 0), zvmaf::STATUS_NOTHING_TO_DO);
  std::string raw;
  EXPECT_EQ(decoder.GetRaw(raw), zvmaf::STATUS_NO_OUTPUT);
}

TEST(CCChannelDecoder, CEA608PairsByChannelWithRepeatedControlCodesOnce) {
  CCChannelDecoder decoder;
  ASSERT_EQ(decoder.SetChannel(0, -1), zvmaf::STATUS_SUCCESS);
  // Field 1: a control code twice (one kept), characters, then channel 2's control code.
  // Field 2: characters before any control code are dropped; a field-2 control code opens CC3.
  const std::string triplets = Bytes({0xFC, 0x94, 0x2C, 0xFC, 0x94, 0x2C, 0xFC, 0xC1, 0xC2, 0xFC, 0x1C, 0x2C,
                                      0xFD, 0xC1, 0xC2, 0xFD, 0x94, 0x20, 0xFD, 0x80, 0x80, 0xFC, 0x80, 0x80,
                                      0xF8, 0x94, 0x2C});
  ASSERT_TRUE(decoder.DecodeRawTriplets(triplets));
  EXPECT_FALSE(decoder.DecodeRawTriplets(""));
  EXPECT_EQ(decoder.Report(), "CC 608:\n1:     142C4142\n2:     142C\n3:     1420");
  EXPECT_EQ(DrainChannels(decoder),
            std::vector<std::string>({"6:1:142c4142", "6:2:142c", "6:3:1420"}));
  EXPECT_EQ(decoder.Report(), "");
}

TEST(CCChannelDecoder, CEA708PacketsBySelectedService) {
  CCChannelDecoder decoder;
  ASSERT_EQ(decoder.SetChannel(proto::SUBTITLE_TYPE_EIA_708, 0x1), zvmaf::STATUS_SUCCESS);
  // One packet (size code 3: 5 data bytes): a block of service 2 (unselected), then one of
  // service 1; the pair after the packet's end waits for the next packet start.
  const std::string packet = Bytes({0xFF, 0x03, 0x41, 0xFE, 0x01, 0x21, 0xFE, 0x55, 0x00, 0xFE, 0x99, 0x99});
  ASSERT_TRUE(decoder.DecodeRawTriplets(packet));
  EXPECT_EQ(DrainChannels(decoder), std::vector<std::string>({"7:1:55"}));

  // Size code 0: 127 bytes after the header. Blocks of 31 bytes of service 1 fill them with
  // four block headers and 123 data bytes; the pair after the end waits for a new start.
  std::string bytes = Bytes({0x00});
  for (int block = 0; block < 5; ++block) bytes += Bytes({0x3F}) + std::string(31, 'A');
  std::string big = Bytes({0xFF}) + bytes.substr(0, 2);
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) big += Bytes({0xFE}) + bytes.substr(i, 2);
  CCChannelDecoder all;
  ASSERT_EQ(all.SetChannel(proto::SUBTITLE_TYPE_EIA_708, -1), zvmaf::STATUS_SUCCESS);
  ASSERT_TRUE(all.DecodeRawTriplets(big));
  proto::CCChannelData data;
  ASSERT_EQ(all.GetChannelData(data), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(data.cc_channel(), 1);
  EXPECT_EQ(data.cc_channel_data(), std::string(123, 'A'));
}

TEST(CCChannelDecoder, ServicesComeBefore608ChannelsThenNoOutput) {
  CCChannelDecoder decoder;
  ASSERT_EQ(decoder.SetChannel(0, -1), zvmaf::STATUS_SUCCESS);
  // A 608 pair, then a 708 packet of size code 2 with one byte of service 1.
  ASSERT_TRUE(decoder.DecodeRawTriplets(Bytes({0xFC, 0x94, 0x2C, 0xFF, 0x02, 0x21, 0xFE, 0x55, 0x00})));
  EXPECT_EQ(DrainChannels(decoder), std::vector<std::string>({"7:1:55", "6:1:142c"}));
  proto::CCChannelData data;
  EXPECT_EQ(decoder.GetChannelData(data), zvmaf::STATUS_NO_OUTPUT);
}

// The list's A/53 entries decode into the held raw data; other user data does not count.
TEST(CCChannelDecoder, DecodesTheCaptionUserDataOfAList) {
  CCChannelDecoder decoder;
  ASSERT_EQ(decoder.SetChannel(proto::SUBTITLE_TYPE_EIA_608, 1), zvmaf::STATUS_SUCCESS);
  MetaData list;
  list.AppendFromBuffer("junk", proto::METADATA_TYPE_MPEG_USER_DATA, proto::METADATA_SUBTYPE_H264_UNREG_USER_DATA);
  list.AppendFromBuffer(kA53, proto::METADATA_TYPE_MPEG_USER_DATA, proto::METADATA_SUBTYPE_MPEG2_USER_DATA);
  ASSERT_EQ(decoder.DeCode(list, 0), zvmaf::STATUS_SUCCESS);
  std::string raw;
  ASSERT_EQ(decoder.GetRaw(raw), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(Hex(raw), Hex(kTriplets));
  EXPECT_EQ(decoder.GetRaw(raw), zvmaf::STATUS_NO_OUTPUT);
}

// Our caption SEI spliced in front of every picture of an x264 stream; ffprobe's subcc output
// reads the same triplets; x264 re-encoding that stream with -a53cc writes them in its own
// SEI, and our reader and decoder get them back.
TEST(CaptionsRoundTrip, ThroughFFprobeAndX264) {
  const std::string path = zvmaf_media_test::TestStream("h264");
  ASSERT_FALSE(path.empty()) << "ffmpeg with libx264 is needed";
  const std::string stream = zvmaf_media_test::ReadFile(path);
  MetaData captions;
  captions.AppendFromBuffer(kA53, proto::METADATA_TYPE_MPEG_USER_DATA, proto::METADATA_SUBTYPE_MPEG2_USER_DATA);
  std::string sei;
  ASSERT_TRUE(captions.ToSEINALUnit(sei, proto::VIDEO_TYPE_H264, 0));

  zvmaf::media::NALFinder::List units;
  ASSERT_EQ(zvmaf::media::NALFinder::Find(units, stream.data(), stream.size(), proto::VIDEO_TYPE_H264),
            zvmaf::STATUS_SUCCESS);
  std::string spliced;
  int pictures = 0;
  for (const zvmaf::media::NALDesc& unit : units) {
    if (unit.type == 1 || unit.type == 5) {
      spliced += sei;
      ++pictures;
    }
    spliced.append(reinterpret_cast<const char*>(unit.start), unit.size);
  }
  const std::string folder = zvmaf_media_test::ScratchFolder();
  ASSERT_TRUE(zvmaf_media_test::WriteFile(folder + "/cc.h264", spliced));
  const zvmaf_test::CommandResult probed = zvmaf_test::RunCommand(
      "ffprobe -hide_banner -loglevel error -f lavfi -i 'movie=" + folder +
      "/cc.h264[out0+subcc]' -select_streams s -show_packets -show_data 2>&1");
  ASSERT_EQ(probed.exitCode, 0) << probed.out;
  size_t found = 0;
  for (size_t at = probed.out.find("fc94 2cfc c1c2"); at != std::string::npos; at = probed.out.find("fc94 2cfc c1c2", at + 1)) {
    ++found;
  }
  EXPECT_EQ(found, static_cast<size_t>(pictures)) << probed.out;

  const zvmaf_test::CommandResult encoded = zvmaf_test::RunCommand(
      "ffmpeg -hide_banner -loglevel error -nostats -y -i " + folder + "/cc.h264 -c:v libx264 -a53cc 1 -f h264 " +
      folder + "/a53.h264 2>&1");
  ASSERT_EQ(encoded.exitCode, 0) << encoded.out;
  const std::string a53 = zvmaf_media_test::ReadFile(folder + "/a53.h264");
  MetaData read;
  ASSERT_TRUE(MetaData::UserDataFromSEINALUnit(&read, a53.data(), a53.size(), proto::VIDEO_TYPE_H264));
  int registered = 0;
  for (const MetaData::Entry& entry : read.GetList()) {
    if (entry.metadata_subtype() != proto::METADATA_SUBTYPE_H264_T35_USER_DATA) continue;
    ++registered;
    std::string raw;
    uint64_t consumed = 0;
    ASSERT_GT(entry.metadata().size(), 3u);
    EXPECT_EQ(CCChannelDecoder::RawFromUserData(raw, entry.metadata().data() + 3, entry.metadata().size() - 3, &consumed, 0),
              zvmaf::STATUS_SUCCESS);
    EXPECT_EQ(Hex(raw), Hex(kTriplets));
  }
  EXPECT_EQ(registered, pictures);
  CCChannelDecoder decoder;
  ASSERT_EQ(decoder.SetChannel(proto::SUBTITLE_TYPE_EIA_608, 1), zvmaf::STATUS_SUCCESS);
  ASSERT_EQ(decoder.DeCode(read, 0), zvmaf::STATUS_SUCCESS);
  std::string expected = "142c";
  for (int i = 0; i < pictures; ++i) expected += "4142";
  EXPECT_EQ(DrainChannels(decoder), std::vector<std::string>({"6:1:" + expected}));
}

}  // namespace
