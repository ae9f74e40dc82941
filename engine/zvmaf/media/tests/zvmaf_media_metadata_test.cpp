// The metadata list: editing, transport bytes and the report; SEI user data read from and
// written to H.264/H.265 units, checked against ffmpeg's own bitstream tracer; the
// precision time stamp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/zvmaf_common.pb.h"
#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/media/zvmaf_media_input_break.h"
#include "zvmaf/media/zvmaf_media_metadata.h"
#include "zvmaf/media/zvmaf_media_sample.h"
#include "zvmaf_media_test_streams.h"

namespace {

using zvmaf::media::MetaData;
namespace proto = zvmaf::media::proto;

using zvmaf_media_test::Bytes;

// Turns bytes into upper-case hex without separators, so a mismatch in a binary string prints
// readably and expected values can be written as one literal.
std::string MetadataHex(const std::string& bytes) {
  return zvmaf::String::PrintBinaryData(bytes, zvmaf::String::PrintBinaryParams(zvmaf::String::PrintBinaryParams::CONFIG_NGHU));
}

// The user-data subtypes of a list, in order.
std::vector<int> SubTypes(const MetaData& list) {
  // The subtypes are stored as plain ints, so expected lists can be written as bare numbers such
  // as {1000, 1001}.
  std::vector<int> subTypes;
  for (const MetaData::Entry& entry : list.GetList()) subTypes.push_back(entry.metadata_subtype());
  return subTypes;
}

// Builds an entry without a list, so a test can pair any subtype with any bytes, including pairs
// that the writer or the time stamp reader must refuse.
MetaData::Entry UserData(proto::MetaDataSubType subType, const std::string& bytes) {
  MetaData::Entry entry;
  entry.set_metadata_type(proto::METADATA_TYPE_MPEG_USER_DATA);
  entry.set_metadata_subtype(subType);
  entry.set_metadata(bytes);
  return entry;
}

TEST(MetaDataList, EditingKeepsOrderAndReplacesTheRightEntry) {
  MetaData list;
  EXPECT_EQ(list.GetEntry(-1), nullptr);
  list.AppendFromBuffer("A", proto::METADATA_TYPE_MPEG_USER_DATA, proto::METADATA_SUBTYPE_MPEG2_USER_DATA);
  list.AppendFromBuffer("B", proto::METADATA_TYPE_MPEG_USER_DATA, proto::METADATA_SUBTYPE_MPEG2_USER_DATA);
  EXPECT_EQ(list.GetEntry(2), nullptr);
  // Two entries match this type and subtype. ReplaceOrAppend takes the last match and
  // ReplaceOrPrepend the first: "b" lands on "B", "a" on "A", and the count stays 2.
  list.ReplaceOrAppendFromBuffer("b", proto::METADATA_TYPE_MPEG_USER_DATA, proto::METADATA_SUBTYPE_MPEG2_USER_DATA);
  list.ReplaceOrPrependFromBuffer("a", proto::METADATA_TYPE_MPEG_USER_DATA, proto::METADATA_SUBTYPE_MPEG2_USER_DATA);
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.GetEntry(0)->metadata(), "a");
  EXPECT_EQ(list.GetEntry(1)->metadata(), "b");

  MetaData front;
  front.AppendFromBuffer("C", proto::METADATA_TYPE_PROGRAM, proto::METADATA_SUBTYPE_UNSET);
  front.AppendFromBuffer("D", proto::METADATA_TYPE_PROGRAM, proto::METADATA_SUBTYPE_UNSET);
  // The prepended list keeps its own order: C and D go in front as a block, not one by one, which
  // would give "DCab".
  list.Prepend(front);
  std::string order;
  for (const MetaData::Entry& entry : list.GetList()) order += entry.metadata();
  EXPECT_EQ(order, "CDab");
  list.Prepend(list);  // a list prepended to itself doubles
  EXPECT_EQ(list.GetCount(), 8);

  // A range of no entries succeeds and removes nothing, but its start must still lie inside the
  // list: with 8 entries, 1 is accepted and 8 is refused.
  EXPECT_TRUE(list.DeleteRange(1, 0));
  EXPECT_FALSE(list.DeleteRange(8, 0));
  // The indexes may come in any order and mean positions before the call. From C D a b C D a b,
  // removing 0, 3 and 7 leaves D a C D a. Deleting one after another in the given order would
  // shift the later positions and leave D a b D a, which the count after DeleteAll below would
  // expose.
  EXPECT_TRUE(list.DeleteIndexes({7, 0, 3}));
  EXPECT_EQ(list.GetCount(), 5);
  // Of D a C D a, the three PROGRAM entries go and the two "a" entries stay.
  EXPECT_TRUE(list.DeleteAll(proto::METADATA_TYPE_PROGRAM));
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_TRUE(list.DeleteLast());
  EXPECT_FALSE(MetaData().DeleteLast());

  // Entries without bytes: type and subtype only, skipped by ForEachEntry.
  MetaData bare;
  // A null pointer with a size and a valid pointer with size 0 both still add an entry; only its
  // metadata field stays unset.
  bare.AppendFromBuffer(nullptr, 10, proto::METADATA_TYPE_PROGRAM, proto::METADATA_SUBTYPE_UNSET);
  bare.AppendFromBuffer("x", 0, proto::METADATA_TYPE_PROGRAM, proto::METADATA_SUBTYPE_UNSET);
  bare.AppendFromBuffer("y", proto::METADATA_TYPE_PROGRAM, proto::METADATA_SUBTYPE_UNSET);
  EXPECT_FALSE(bare.GetEntry(0)->has_metadata());
  EXPECT_FALSE(bare.GetEntry(1)->has_metadata());
  int visited = 0;
  // The callback runs for "y" alone and returns true, yet the result is 0, so the return value
  // must not be read as the number of entries visited.
  EXPECT_EQ(bare.ForEachEntry(proto::METADATA_TYPE_PROGRAM, [&](const MetaData::Entry&) { return ++visited > 0; }), 0);
  EXPECT_EQ(visited, 1);
}

TEST(MetaDataList, CopiesAreListsOfTheirOwn) {
  MetaData list;
  list.AppendFromBuffer("A", proto::METADATA_TYPE_MPEG_USER_DATA, proto::METADATA_SUBTYPE_MPEG2_USER_DATA);
  MetaData copy(list);
  MetaData fromPointer(&list);
  MetaData assigned;
  assigned.AppendFromBuffer("Z", proto::METADATA_TYPE_PROGRAM, proto::METADATA_SUBTYPE_UNSET);
  assigned = list;
  // The source is changed in both ways after the copies were made: it grows, and its first entry
  // is edited in place through GetEntry. Shared storage would show up below as a count of 2 or as
  // "a".
  list.AppendFromBuffer("B", proto::METADATA_TYPE_MPEG_USER_DATA, proto::METADATA_SUBTYPE_MPEG2_USER_DATA);
  list.GetEntry(0)->set_metadata("a");
  for (const MetaData* other : {&copy, &fromPointer, &assigned}) {
    ASSERT_EQ(other->GetCount(), 1);
    EXPECT_EQ(other->GetEntry(0)->metadata(), "A");
  }
  // Self-assignment must not clear the list before reading from it.
  assigned = assigned;
  EXPECT_EQ(assigned.GetCount(), 1);
  const MetaData fromList(list.GetList());
  EXPECT_EQ(fromList.GetCount(), 2);
  // A list that never held an entry must still answer GetCount and GetList.
  EXPECT_EQ(MetaData().GetCount(), 0);
  EXPECT_TRUE(MetaData().GetList().empty());
}

TEST(MetaDataList, TransportBytesAndTheirFailures) {
  MetaData list;
  // Without a type and subtype the entry is stored as FFMPEG_HINTS with FFMPEG_EXTRADATA, as the
  // report test below prints it.
  list.AppendFromBuffer(Bytes({1, 2, 3}).data(), 3);
  std::string bytes;
  ASSERT_TRUE(list.ToBuffer(bytes));
  // Protobuf wire bytes: 0A 0B opens one entry of 11 bytes, the varint 94 0A (20 + 10 * 128 =
  // 1300) stands once for the type and once for the subtype, and 03 is the length of the three
  // data bytes. A change here breaks the exchange with peers that use the present layout.
  EXPECT_EQ(MetadataHex(bytes), "0A0B08940A10940A5203010203");
  MetaData back;
  ASSERT_TRUE(back.FromBuffer(bytes));
  EXPECT_TRUE(zvmaf::media::IsEqual(back, list));
  // A failed parse does not keep the former content: `back` held one entry and is empty
  // afterwards. No bytes at all, in contrast, count as a valid empty list.
  EXPECT_FALSE(back.FromBuffer(std::string("\xFF\xFF\xFF", 3)));
  EXPECT_EQ(back.GetCount(), 0);
  EXPECT_TRUE(back.FromBuffer(nullptr, 0));

  zvmaf::proto::SequenceInfo info;
  info.set_sequence_number(42);
  list.AppendFromBuffer(info);
  zvmaf::proto::SequenceInfo read;
  EXPECT_TRUE(MetaData::GetSequenceInfo(read, list.GetEntry(1)));
  EXPECT_EQ(read.sequence_number(), 42u);
  // Entry 0 holds raw extradata, so asking it for a sequence record fails instead of parsing
  // foreign bytes.
  EXPECT_FALSE(MetaData::GetSequenceInfo(read, list.GetEntry(0)));
}

// The marks of an input's breaks: one entry however often they are added, their kinds joined
// and the longest silence kept, beside the entries the sample had; a copy of the sample (the
// engine's and the router's way on) carries them, and the report names them.
TEST(InputBreakMarks, JoinInOneEntryAndTravelWithTheSample) {
  using zvmaf::media::InputBreaks;
  zvmaf::media::MutableSample sample;
  ASSERT_TRUE(sample.NewMediaSample(proto::SAMPLE_TYPE_VIDEO_CES));
  sample.AppendFromBuffer(Bytes({1, 2, 3}).data(), 3);
  EXPECT_FALSE(zvmaf::media::InputBreaksOf(zvmaf::media::Sample(sample)).Any());
  // An empty set of marks is refused and adds no entry, which the count of 2 below depends on: the
  // extradata entry plus one joined entry.
  EXPECT_FALSE(zvmaf::media::AddInputBreaks(sample, InputBreaks()));
  EXPECT_TRUE(zvmaf::media::AddInputBreaks(sample, {InputBreaks::kSilence, 700}));
  EXPECT_TRUE(zvmaf::media::AddInputBreaks(sample, {InputBreaks::kNewSource, 0}));
  // The shorter silence comes last on purpose: the joined value must stay 700, neither the latest
  // (300) nor the sum (1000).
  EXPECT_TRUE(zvmaf::media::AddInputBreaks(sample, {InputBreaks::kSilence, 300}));
  EXPECT_EQ(sample.GetMetaDataCount(), 2);
  const InputBreaks joined{InputBreaks::kSilence | InputBreaks::kNewSource, 700};
  EXPECT_EQ(zvmaf::media::InputBreaksOf(zvmaf::media::Sample(sample)), joined);
  const zvmaf::media::MutableSample copy = zvmaf::media::MutableSample::MakeNewFrom(sample);
  EXPECT_EQ(zvmaf::media::InputBreaksOf(zvmaf::media::Sample(copy)), joined);
  const std::string report = sample.GetMetaData()->Report();
  // The report names the kinds in an order of its own: New Source precedes Silence although the
  // silence was added first.
  EXPECT_NE(report.find("Input Break: New Source Silence (700 ms)"), std::string::npos) << report;

  MetaData junk;
  junk.AppendFromBuffer("\xFF\xFF", proto::METADATA_TYPE_APPLICATION_DEFINED,
                        proto::METADATA_SUBTYPE_APPLICATION_DEFINED_INPUT_BREAK);
  // An entry with the right subtype but unreadable bytes yields no marks, so a reader needs no
  // separate error path.
  EXPECT_FALSE(zvmaf::media::InputBreaksOf(junk).Any());
}

TEST(MetaDataReport, CountLineEntriesDumpsAndDecodedRecords) {
  // The report of an empty list ends in a newline, while the one with an entry below ends right
  // after its dump.
  EXPECT_EQ(MetaData().Report(), "    MetaData: Count=0\n");
  MetaData list;
  list.AppendFromBuffer(Bytes({1, 2, 3}).data(), 3);
  MetaData::ReportParams noCRC;
  // The checksum is switched off so that the whole report can be compared as exact text.
  noCRC.printCRC = false;
  EXPECT_EQ(list.Report(noCRC),
            "    MetaData: Count=1\n        [0]: Type:FFMPEG_HINTS:FFMPEG_EXTRADATA Size:3\n            010203");

  MetaData long100;
  long100.AppendFromBuffer(std::string(100, '\x11'), proto::METADATA_TYPE_PROGRAM, proto::METADATA_SUBTYPE_UNSET);
  noCRC.indent = 0;
  // An entry indent of 2000 leaves "[0]" at the start of its line, as the expected text shows,
  // instead of adding 2000 spaces. The unset subtype is left out of the line too.
  noCRC.entryIndent = 2000;
  noCRC.detailIndent = 1;
  const std::string report = long100.Report(noCRC);
  EXPECT_EQ(report.rfind("MetaData: Count=1\n[0]: Type:PROGRAM Size:100\n ", 0), 0u) << report;
  EXPECT_EQ(report.substr(report.size() - 7), " ......");
  // Two of the four newlines end the count line and the entry line; the other two split the dump
  // into three lines, the last of which ends in the dots.
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 4);

  MetaData records;
  zvmaf::proto::SequenceInfo sequence;
  sequence.set_module_name("demux");
  sequence.set_sequence_number(7);
  sequence.set_alt_sequence_number(8);
  sequence.set_timestamp_us(1500000);
  records.AppendFromBuffer(sequence);
  // These bytes do not parse as the record their subtype promises. The report must say so and
  // still print the valid record before them.
  records.AppendFromBuffer("junk", proto::METADATA_TYPE_APPLICATION_DEFINED,
                           proto::METADATA_SUBTYPE_APPLICATION_DEFINED_DEBUG_INFO);
  const std::string decoded = records.Report();
  EXPECT_NE(decoded.find("\n               Name: demux\n               Sequence: 7 : 8"), std::string::npos) << decoded;
  EXPECT_NE(decoded.find("   TimeStamp: 1500000(uS) 1.5000(S)"), std::string::npos) << decoded;
  EXPECT_NE(decoded.find("   Unable to Parse MetaDataDebugInfo."), std::string::npos) << decoded;
}

TEST(SEIUserData, ReadsUserDataMessagesOfEachCodec) {
  struct Case {
    const char* name;
    std::string stream;
    int32_t videoType;
    std::vector<int> subTypes;
  };
  const std::string uuid(16, 'U');
  // In H.264 the byte 6 is an SEI header with nal_ref_idc 0; 0x26 has the same unit type with
  // nal_ref_idc 1 and is skipped. In H.265, 0x4E and 0x50 are the prefix and suffix SEI types 39
  // and 40. Next come payload type (4 registered, 5 unregistered), size, payload and the 0x80
  // trailing bits. A size of 4 over B5 00 31 80 takes in that last byte, so the message is
  // dropped.
  const std::vector<Case> cases = {
      {"H.264 T.35", Bytes({0, 0, 1, 6, 4, 3, 0xB5, 0, 0x31, 0x80}), proto::VIDEO_TYPE_H264, {1000}},
      {"H.264 nal_ref_idc 1", Bytes({0, 0, 1, 0x26, 4, 3, 0xB5, 0, 0x31, 0x80}), proto::VIDEO_TYPE_H264, {}},
      {"H.265 unregistered", Bytes({0, 0, 1, 0x4E, 1, 5, 16}) + uuid + Bytes({0x80}), proto::VIDEO_TYPE_HEVC, {1003}},
      {"H.265 T.35 stays 1000", Bytes({0, 0, 1, 0x50, 1, 4, 3, 0xB5, 0, 0x31, 0x80}), proto::VIDEO_TYPE_HEVC, {1000}},
      {"payload reaches the last byte", Bytes({0, 0, 1, 6, 4, 4, 0xB5, 0, 0x31, 0x80}), proto::VIDEO_TYPE_H264, {}},
      {"other payload type", Bytes({0, 0, 1, 6, 6, 3, 1, 2, 3, 0x80}), proto::VIDEO_TYPE_H264, {}},
      {"two units", Bytes({0, 0, 0, 1, 6, 4, 3, 0xB5, 0, 0x31, 0x80, 0, 0, 1, 6, 5, 16}) + uuid + Bytes({0x80}),
       proto::VIDEO_TYPE_H264, {1000, 1001}},
  };
  for (const Case& c : cases) {
    MetaData list;
    // True means the codec is handled, not that something was found: the cases that expect no
    // entries return true as well.
    EXPECT_TRUE(MetaData::UserDataFromSEINALUnit(&list, c.stream.data(), c.stream.size(), c.videoType)) << c.name;
    EXPECT_EQ(SubTypes(list), c.subTypes) << c.name;
  }
  MetaData list;
  const std::string first = cases[0].stream;
  MetaData::UserDataFromSEINALUnit(&list, first.data(), first.size(), proto::VIDEO_TYPE_H264);
  // The stored bytes start after the type and size bytes but keep the B5 00 31 prefix, so a reader
  // of the caption data has to skip three bytes first.
  EXPECT_EQ(list.GetEntry(0)->metadata(), Bytes({0xB5, 0, 0x31}));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(MetaData::UserDataFromSEINALUnit(&list, first.data(), first.size(), proto::VIDEO_TYPE_MPEG2));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("FromSEINALUnit: UnSupported srcVideoType.\n"), std::string::npos);
}

// Emulation-prevention bytes belong to the stream, not to the payload: they are dropped on
// reading and put back on writing, over the size bytes as well.
TEST(SEIUserData, EmulationPreventionIsTheStreamsNotThePayloads) {
  const std::string payload = std::string(16, 'U') + Bytes({0, 0, 1});
  // The size byte is 19 (16 + 3) although 20 bytes follow before the 0x80: the inserted 03 is not
  // counted.
  const std::string unit = Bytes({0, 0, 1, 6, 5, 19}) + std::string(16, 'U') + Bytes({0, 0, 3, 1, 0x80});
  MetaData list;
  ASSERT_TRUE(MetaData::UserDataFromSEINALUnit(&list, unit.data(), unit.size(), proto::VIDEO_TYPE_H264));
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetEntry(0)->metadata(), payload);

  std::string written;
  ASSERT_TRUE(MetaData::AppendSEIUserDataNALUnit(written, *list.GetEntry(0), proto::VIDEO_TYPE_H264, 0));
  // The writer uses the four-byte start code, while the hand-made unit has three bytes, hence the
  // extra zero in front.
  EXPECT_EQ(written, Bytes({0}) + unit);

  struct Case {
    std::string payload;
    std::string expectedStart;  // after the 00 00 00 01 06 prefix
  };
  // An 03 goes in after two zeros when the next byte is 3 or less, and the zero count then starts
  // again: 0 0 0 0 1 becomes 0 0 3 0 0 3 1. Sizes are written as 0xFF bytes plus a rest below 255:
  // 256 gives FF 01.
  for (const Case& c : {Case{Bytes({0, 0, 0, 0, 1}), Bytes({5, 5, 0, 0, 3, 0, 0, 3, 1, 0x80})},
                        Case{std::string(20, 'x'), Bytes({5, 20}) + std::string(20, 'x') + Bytes({0x80})},
                        Case{std::string(256, 'x'), Bytes({5, 0xFF, 1, 'x'})},
                        // A size of 255 ends in a zero byte that, with the payload's first
                        // zero, needs an escape before 01.
                        Case{Bytes({0, 1}) + std::string(253, 'x'), Bytes({5, 0xFF, 0, 0, 3, 1, 'x'})}}) {
    std::string nal;
    ASSERT_TRUE(MetaData::AppendSEIUserDataNALUnit(nal, UserData(proto::METADATA_SUBTYPE_H264_UNREG_USER_DATA, c.payload),
                                                   proto::VIDEO_TYPE_H264, 0));
    EXPECT_EQ(nal.substr(0, 5), Bytes({0, 0, 0, 1, 6}));
    // Only the start is compared, as long payloads list just their head; reading the unit back
    // below checks the rest.
    EXPECT_EQ(MetadataHex(nal.substr(5, c.expectedStart.size())), MetadataHex(c.expectedStart));
    MetaData back;
    ASSERT_TRUE(MetaData::UserDataFromSEINALUnit(&back, nal.data(), nal.size(), proto::VIDEO_TYPE_H264));
    ASSERT_EQ(back.GetCount(), 1);
    EXPECT_EQ(back.GetEntry(0)->metadata(), c.payload);
  }
}

TEST(SEIUserData, MPEGDestinationsTakeRegisteredDataOnly) {
  std::string out;
  EXPECT_FALSE(MetaData::AppendSEIUserDataNALUnit(out, UserData(proto::METADATA_SUBTYPE_H264_UNREG_USER_DATA, "x"),
                                                  proto::VIDEO_TYPE_MPEG2, 0));
  const std::string t35 = Bytes({0xB5, 0, 0x31}) + "GA94" + Bytes({3, 0x40, 0xFF});
  ASSERT_TRUE(MetaData::AppendSEIUserDataNALUnit(out, UserData(proto::METADATA_SUBTYPE_H264_T35_USER_DATA, t35),
                                                 proto::VIDEO_TYPE_MPEG2, 0));
  // For MPEG-2 the payload follows the user data start code 00 00 01 B2 without its B5 00 31
  // prefix, so it begins at "GA94". As `out` is reused, the exact match also shows that the
  // refused call above left nothing in it.
  EXPECT_EQ(out, Bytes({0, 0, 1, 0xB2}) + "GA94" + Bytes({3, 0x40, 0xFF, 0x80}));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(MetaData::AppendSEIUserDataNALUnit(out, UserData(proto::METADATA_SUBTYPE_H264_T35_USER_DATA, t35),
                                                  proto::VIDEO_TYPE_VP9, 0));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("FIXME: UnSupported Destination Video Type.\n"), std::string::npos);
}

// The layout is 16 identifier bytes, one byte 0x40 and 11 time bytes, 28 in all.
std::string PrecisionTimeStamp(const std::string& uuid, const std::string& time) {
  return uuid + Bytes({0x40}) + time;
}

TEST(PrecisionTimeStamp, ReadsOnlyExactTwentyEightBytePayloadsOfKnownKinds) {
  // The eight time bytes go in pairs with an FF between them. Leaving out the three FF bytes and
  // reading the rest big-endian gives 0x00058A1B2C3D4E5F.
  const std::string time = Bytes({0x00, 0x05, 0xFF, 0x8A, 0x1B, 0xFF, 0x2C, 0x3D, 0xFF, 0x4E, 0x5F});
  const std::string h264 = PrecisionTimeStamp("MISPmicrosectime", time);
  ASSERT_EQ(h264.size(), 28u);
  EXPECT_EQ(MetaData::GetPrecisionTimeStampUS(UserData(proto::METADATA_SUBTYPE_H264_UNREG_USER_DATA, h264)),
            0x00058A1B2C3D4E5FULL);
  // Zero is the answer for "no time stamp". One byte too many, a payload cut after the 0x40, and
  // the H.264 identifier under the HEVC subtype all give it.
  EXPECT_EQ(MetaData::GetPrecisionTimeStampUS(UserData(proto::METADATA_SUBTYPE_H264_UNREG_USER_DATA, h264 + "x")), 0u);
  EXPECT_EQ(MetaData::GetPrecisionTimeStampUS(UserData(proto::METADATA_SUBTYPE_H264_UNREG_USER_DATA, h264.substr(0, 17))), 0u);
  EXPECT_EQ(MetaData::GetPrecisionTimeStampUS(UserData(proto::METADATA_SUBTYPE_HEVC_UNREG_USER_DATA, h264)), 0u);
  const std::string micro = Bytes({0xa8, 0x68, 0x7d, 0xd4, 0xd7, 0x59, 0x37, 0x58, 0xa5, 0xce, 0xf0, 0x33, 0x8b, 0x65, 0x45, 0xf1});
  const std::string nano = Bytes({0xcf, 0x84, 0x82, 0x78, 0xee, 0x23, 0x30, 0x6c, 0x92, 0x65, 0xe8, 0xfe, 0xf2, 0x2f, 0xb8, 0xb8});
  const std::string seconds = Bytes({0, 0, 0xFF, 0, 0, 0xFF, 0, 0x0F, 0xFF, 0x42, 0x40});  // 1000000
  EXPECT_EQ(MetaData::GetPrecisionTimeStampUS(UserData(proto::METADATA_SUBTYPE_HEVC_UNREG_USER_DATA,
                                                       PrecisionTimeStamp(micro, seconds))), 1000000u);
  // The same count under the other identifier is taken as nanoseconds and divided down: 1000000 ns
  // are 1000 us.
  EXPECT_EQ(MetaData::GetPrecisionTimeStampUS(UserData(proto::METADATA_SUBTYPE_HEVC_UNREG_USER_DATA,
                                                       PrecisionTimeStamp(nano, seconds))), 1000u);
}

// Against ffmpeg: x264's own unregistered SEI, and a time stamp SEI of ours spliced in front
// of the stream as the tracer reads it.
TEST(PrecisionTimeStamp, AgainstFFmpegsBitstreamTracer) {
  const std::string path = zvmaf_media_test::TestStream("h264");
  ASSERT_FALSE(path.empty()) << "ffmpeg with libx264 is needed";
  const std::string stream = zvmaf_media_test::ReadFile(path);
  MetaData list;
  ASSERT_TRUE(MetaData::UserDataFromSEINALUnit(&list, stream.data(), stream.size(), proto::VIDEO_TYPE_H264));
  ASSERT_EQ(SubTypes(list), std::vector<int>({1001}));
  // x264's own message has the right subtype but is no time stamp, so it must read as 0.
  EXPECT_EQ(MetaData::GetPrecisionTimeStampUS(*list.GetEntry(0)), 0u);
  // The tracer writes the size as its 0xFF bytes and the last byte.
  int traced = 0;
  for (const int value : zvmaf_media_test::TraceValues(path, "ff_byte", true)) traced += value;
  const std::vector<int> last = zvmaf_media_test::TraceValues(path, "last_payload_size_byte", true);
  ASSERT_EQ(last.size(), 1u);
  // The traced 0xFF bytes and the last size byte add up to the payload size, so a payload of 600
  // would be traced as 255 + 255 + 90. This checks our stored length against an independent
  // parser.
  EXPECT_EQ(traced + last[0], static_cast<int>(list.GetEntry(0)->metadata().size()));

  const std::string entry =
      PrecisionTimeStamp("MISPmicrosectime", Bytes({0x00, 0x05, 0xFF, 0x8A, 0x1B, 0xFF, 0x2C, 0x3D, 0xFF, 0x4E, 0x5F}));
  std::string nal;
  ASSERT_TRUE(MetaData::AppendSEIUserDataNALUnit(nal, UserData(proto::METADATA_SUBTYPE_H264_UNREG_USER_DATA, entry),
                                                 proto::VIDEO_TYPE_H264, 0));
  // After the start code and the SEI header come payload type 5 and size 0x1C, which is 28.
  EXPECT_EQ(nal.substr(0, 7), Bytes({0, 0, 0, 1, 6, 5, 0x1C}));
  EXPECT_EQ(nal.back(), '\x80');
  const std::string spliced = zvmaf_media_test::ScratchFolder() + "/ptime.h264";
  // Our unit goes first, so it is the first message the tracer reports and index 0 below is its
  // size.
  ASSERT_TRUE(zvmaf_media_test::WriteFile(spliced, nal + stream));
  // Both messages are of the unregistered type 5: ours, then the one x264 wrote.
  EXPECT_EQ(zvmaf_media_test::TraceValues(spliced, "last_payload_type_byte", false), std::vector<int>({5, 5}));
  EXPECT_EQ(zvmaf_media_test::TraceValues(spliced, "last_payload_size_byte", false).at(0), 28);
}

}  // namespace
