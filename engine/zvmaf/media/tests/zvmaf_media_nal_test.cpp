// NAL units: the one-pass finder (against ffmpeg's bitstream tracer for x264 and x265
// streams), the unit-type names and the streaming parser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/media/zvmaf_media_nal_finder.h"
#include "zvmaf/media/zvmaf_media_nal_parser.h"
#include "zvmaf_media_test_streams.h"

namespace {

using zvmaf::media::NALFinder;
using zvmaf::media::NALParser;
namespace proto = zvmaf::media::proto;

using zvmaf_media_test::Bytes;

// (type, size) of each unit found.
std::vector<std::pair<int, uint64_t>> Units(const std::string& data, int32_t videoType) {
  NALFinder::List list;
  // A failed search is reported but does not stop the caller, which then compares whatever units
  // were listed.
  EXPECT_EQ(NALFinder::Find(list, data.data(), data.size(), videoType), zvmaf::STATUS_SUCCESS);
  std::vector<std::pair<int, uint64_t>> units;
  for (const zvmaf::media::NALDesc& unit : list) units.emplace_back(unit.type, unit.size);
  return units;
}

using Units_ = std::vector<std::pair<int, uint64_t>>;

// A unit's size counts its start code, and the type is read from the header in the way the given
// video type lays it out.
TEST(NALFinder, SplitsAtThreeAndFourByteStartCodes) {
  // The first unit is 00 00 01 09 F0, 5 bytes. The third zero before the next 01 belongs to the
  // second unit, which makes that one 6 bytes.
  EXPECT_EQ(Units(Bytes({0, 0, 1, 9, 0xF0, 0, 0, 0, 1, 0x67, 0x42}), proto::VIDEO_TYPE_H264),
            Units_({{9, 5}, {7, 6}}));
  // H.264 keeps the type in the low five bits, so 0x65 gives 5.
  EXPECT_EQ(Units(Bytes({0, 0, 1, 0x65}), proto::VIDEO_TYPE_H264), Units_({{5, 4}}));
  // A start code with no header byte after it is not a unit.
  EXPECT_EQ(Units(Bytes({0, 0, 1}), proto::VIDEO_TYPE_H264), Units_());
  // A four-byte start code in the buffer's last four bytes opens no unit.
  EXPECT_EQ(Units(Bytes({0, 0, 1, 0x65, 0xAA, 0, 0, 0, 1}), proto::VIDEO_TYPE_H264), Units_({{5, 9}}));
  // H.265 keeps the type in the six bits above the lowest one: 0x4E shifted right by 1 is 39.
  EXPECT_EQ(Units(Bytes({0, 0, 1, 0x4E, 1}), proto::VIDEO_TYPE_HEVC), Units_({{39, 5}}));
  // H.266 keeps the type in the top five bits of the second header byte: 0x79 shifted right by 3
  // is 15.
  EXPECT_EQ(Units(Bytes({0, 0, 1, 0x00, 0x79, 0xAA}), proto::VIDEO_TYPE_VVC), Units_({{15, 6}}));
  // MPEG-2 has no such bit field; the whole byte after the start code is the type.
  EXPECT_EQ(Units(Bytes({0, 0, 1, 0xB3, 0x12}), proto::VIDEO_TYPE_MPEG2), Units_({{0xB3, 5}}));
  // An H.266 header cut off by the buffer's end reads no byte past it.
  EXPECT_EQ(Units(Bytes({0xAA, 0, 0, 1, 0x00}), proto::VIDEO_TYPE_VVC),
            Units_({{zvmaf::media::NALDesc::kTruncatedHeaderType, 4}}));

  // The list starts with one entry to show that an unsupported video type empties it as well as
  // failing.
  NALFinder::List list(1);
  EXPECT_EQ(NALFinder::Find(list, "\0\0\1\x65", 4, proto::VIDEO_TYPE_VP9), zvmaf::STATUS_UNSUPPORTED_MEDIA_TYPE);
  EXPECT_TRUE(list.empty());
}

TEST(NALFinder, UnitTypeNames) {
  EXPECT_STREQ(zvmaf::media::NALUnitTypeToString(5, proto::VIDEO_TYPE_H264), "IDR");
  // An H.264 type has five bits, so 32 is out of range. H.265 has six, which is why 63 below still
  // has a name.
  EXPECT_STREQ(zvmaf::media::NALUnitTypeToString(32, proto::VIDEO_TYPE_H264), "INVALID");
  EXPECT_STREQ(zvmaf::media::NALUnitTypeToString(39, proto::VIDEO_TYPE_HEVC), "SEIP");
  EXPECT_STREQ(zvmaf::media::NALUnitTypeToString(63, proto::VIDEO_TYPE_HEVC), "U63");
  EXPECT_STREQ(zvmaf::media::NALUnitTypeToString(18, proto::VIDEO_TYPE_VVC), "SUFIX_APS");
  EXPECT_STREQ(zvmaf::media::NALUnitTypeToString(0xB3, proto::VIDEO_TYPE_MPEG2), "IMPLEMENT ME!!!");
  EXPECT_STREQ(zvmaf::media::NALUnitTypeToString(1, proto::VIDEO_TYPE_VP9), "UNRECOGNIZED");
}

// Compares the types in stream order with the tracer's, so a missed, extra or misread unit shows
// up. The sizes are not compared here.
TEST(NALFinder, FindsTheUnitsFFmpegTracesInX264AndX265Streams) {
  struct Case {
    const char* format;
    int32_t videoType;
  };
  for (const Case& c : {Case{"h264", proto::VIDEO_TYPE_H264}, Case{"hevc", proto::VIDEO_TYPE_HEVC}}) {
    const std::string path = zvmaf_media_test::TestStream(c.format);
    ASSERT_FALSE(path.empty()) << "ffmpeg could not make a " << c.format << " stream";
    const std::string stream = zvmaf_media_test::ReadFile(path);
    std::vector<int> found;
    for (const auto& unit : Units(stream, c.videoType)) found.push_back(unit.first);
    const std::vector<int> traced = zvmaf_media_test::TraceValues(path, "nal_unit_type", true);
    // Sets a floor under the comparison: two empty lists would be equal and prove nothing.
    ASSERT_GT(traced.size(), 10u);
    EXPECT_EQ(found, traced) << c.format;
  }
}

// A unit is complete once the next start code has been seen. Passing true asks for the last one
// without waiting for it.
TEST(NALParser, HandsOutCompleteUnitsOnly) {
  NALParser parser;
  const std::string one = Bytes({0, 0, 1, 0x41, 0xAA});
  parser.Feed(one.data(), one.size());
  // No start code follows the unit yet, so more of its bytes could still arrive.
  EXPECT_EQ(parser.GetNextNALUnit(false), nullptr);
  const NALParser::NALUnit* flushed = parser.GetNextNALUnit(true);
  ASSERT_NE(flushed, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(flushed->GetNalUnit()), flushed->GetNALUnitSize()), one);
  // The flushed unit has been consumed and is not handed out twice.
  EXPECT_EQ(parser.GetNextNALUnit(true), nullptr);

  // Leading garbage goes; a four-byte start code's leading zero opens the unit after it.
  parser.Reset();
  const std::string two = Bytes({0x12, 0x34, 0, 0, 1, 0x41, 0xAA, 0, 0, 0, 1, 0x41, 0xBB});
  // The first feed ends right after 0xAA, so the end of the first unit is known only from bytes of
  // the second feed.
  parser.Feed(two.data(), 7);
  parser.Feed(two.data() + 7, two.size() - 7);
  const NALParser::NALUnit* first = parser.GetNextNALUnit(false);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(first->GetNalUnit()), first->GetNALUnitSize()),
            Bytes({0, 0, 1, 0x41, 0xAA}));
  // The second unit is the last in the store and comes out only with the flush below.
  EXPECT_EQ(parser.GetNextNALUnit(false), nullptr);
  const NALParser::NALUnit* second = parser.GetNextNALUnit(true);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(second->GetNalUnit()), second->GetNALUnitSize()),
            Bytes({0, 0, 0, 1, 0x41, 0xBB}));

  // A large feed grows the store; every unit comes out whole.
  parser.Reset();
  std::string many;
  // Each unit is 4 bytes of start code and header plus 20 of filler, 24 in all. The filler holds
  // no zero byte and so cannot form a start code.
  for (int i = 0; i < 1000; ++i) many += Bytes({0, 0, 1, 0x41}) + std::string(20, 'x');
  parser.Feed(many.data(), many.size());
  int count = 0;
  // Even with the flush flag set from the first call, units come out one by one, and null ends the
  // loop.
  while (const NALParser::NALUnit* unit = parser.GetNextNALUnit(true)) {
    EXPECT_EQ(unit->GetNALUnitSize(), 24u);
    ++count;
  }
  EXPECT_EQ(count, 1000);
}

}  // namespace
