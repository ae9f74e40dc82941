// The program tables as demultiplexers build them, the UI reads them (JSON) and recordings
// store them (bytes, checked with protoc), and the comparison presets that decide whether a
// table changed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/zvmaf_common.pb.h"
#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_protobuf.h"
#include "zvmaf/media/zvmaf_media_proto.h"
#include "zvmaf/media/zvmaf_media_psi.h"
#include "zvmaf_command.h"

namespace {

using namespace zvmaf::media;  // NOLINT: the tables are the subject here.

// Shows a table as the JSON its readers get, so that the expected texts below fix field names,
// order and presence together.
std::string PSIJson(const google::protobuf::Message& message) {
  std::string out;
  EXPECT_TRUE(zvmaf::Protobuf::SerializeToJSONString(out, message));
  return out;
}

// Builds the description most tests here start from; only the PID varies, so any other difference
// is one the test made itself.
Sample::Desc H264Stream(int32_t pid) {
  Sample::Desc desc;
  desc.SetPID(pid);
  // The call returns the video part inside the description, so the setters below write straight
  // into it.
  VideoSampleDesc* video = desc.SetSampleTypeToVideoCES();
  video->SetVideoType(proto::VIDEO_TYPE_H264);
  video->SetResolution(1920, 1080);
  return desc;
}

// Program 1 on PMT PID 4096 with its clock on PID 256 and one H.264 stream there.
void BuildProgram(PMT& pmt) {
  pmt.SetPSIVersion(0);
  pmt.SetPATSequenceCounter(1);
  pmt.SetPMTSequenceCounter(1);
  // The program number and the PMT PID have to be set before the stream is added, because a stream
  // takes them over at that moment and does not follow later changes.
  pmt.SetProgramNumber(1);
  pmt.SetPMTProgramID(4096);
  pmt.SetPCRProgramID(256);
  // The assertion needs a function that returns void, which is why the table is filled through a
  // reference. On failure it leaves only this helper, not the calling test.
  ASSERT_TRUE(pmt.AddStream(H264Stream(256)));
  // One descriptor: tag 5, length 1 and the payload "A". It goes to the stream added last, so the
  // call has to come after AddStream.
  const uint8_t descriptor[] = {0x05, 0x01, 0x41};
  ASSERT_TRUE(pmt.SetTSStreamInfoLast(27, descriptor, sizeof(descriptor)));
}

TEST(PAT, NewTableReportAndPrograms) {
  PAT pat;
  EXPECT_EQ(pat.ToString(), "PAT: PSIVersion:-1 PATSeqNo:-1\n    NumPrograms:0");
  // A new table reads -1 throughout but holds no fields, so it serializes to nothing.
  EXPECT_EQ(pat.GetProtobufMessage().ByteSizeLong(), 0u);

  EXPECT_TRUE(pat.AddProgram(1, 4096));
  // A program number occurs once: adding it again changes its PID from 4096 to 256 and keeps its
  // place in the list.
  EXPECT_TRUE(pat.AddProgram(1, 256));  // replaces in place
  // A PID of -1 is accepted and the entry counts. The report prints it as UNSET, while the JSON
  // below still carries the -1.
  EXPECT_TRUE(pat.AddProgram(5, -1));
  EXPECT_EQ(pat.GetNumPrograms(), 2);
  EXPECT_EQ(pat.GetPMTProgramID(0), 256);
  // The index is one past the last program and reads as unset instead of failing.
  EXPECT_EQ(pat.GetProgramNumber(2), -1);
  EXPECT_EQ(pat.ToString(),
            "PAT: PSIVersion:-1 PATSeqNo:-1\n    NumPrograms:2"
            "\n        000: ProgNo:1[0x001] PMTPID:256[0x100]"
            "\n        001: ProgNo:5[0x005] PMTPID:UNSET");
  EXPECT_EQ(PSIJson(pat.GetProtobufMessage()),
            R"({"program_map":[{"program_number":1,"pmt_program_id":256},{"program_number":5,"pmt_program_id":-1}]})");

  // The string form keeps all three bytes with the zero in the middle, whereas the C string form
  // further down ends at that zero and stores "a".
  pat.SetDescription(std::string("a\0b", 3));
  EXPECT_EQ(pat.GetDescription().size(), 3u);
  pat.SetDescription("a\0b");
  EXPECT_EQ(pat.GetDescription(), "a");
  // -2 is a value and prints as the 32-bit number it is.
  pat.AddProgram(-2, 16);
  EXPECT_NE(pat.ToString().find("ProgNo:-2[0xFFFFFFFE]"), std::string::npos);
}

// Three comparisons of growing strictness: the program map alone, the usual one that lets
// bookkeeping differ, and one that takes everything into account.
TEST(PAT, CopiesAndPresets) {
  zvmaf::SharedPointer<PAT> built;
  ASSERT_TRUE(PAT::Create(built));
  built->SetPATSequenceCounter(3);
  built->SetDescription("input");
  built->AddProgram(1, 100);
  built->AddProgram(2, 200);

  PAT copy;
  // A copy takes the description and the counter along with the programs, which is why the
  // strictest comparison below accepts it.
  ASSERT_TRUE(copy.Set(*built));
  EXPECT_EQ(copy.GetDescription(), "input");
  EXPECT_EQ(copy.GetPATSequenceCounter(), 3);

  PAT reordered;
  reordered.AddProgram(2, 200);
  reordered.AddProgram(1, 100);
  EXPECT_TRUE(built->IsEqualProgramMap(reordered));
  // Order, sequence counter and description all differ here, and the usual comparison ignores
  // them.
  EXPECT_TRUE(built->IsEqual(reordered));
  EXPECT_FALSE(built->IsEqualAll(reordered));
  // This replaces the PID of program 2, so the map now differs in content and not just in order.
  reordered.AddProgram(2, 201);
  EXPECT_FALSE(built->IsEqualProgramMap(reordered));
  EXPECT_TRUE(PAT::IsEqualAll(*built, copy));
  EXPECT_TRUE(copy.IsEqualAll(built->GetProtobufMessage()));
  // A null source is a programming error and ends the process; there is no failure result to test
  // for.
  EXPECT_DEATH(copy.Set(static_cast<const PAT*>(nullptr)), "pat != NULL");
}

TEST(PMT, NewTableReport) {
  EXPECT_EQ(PMT().ToString(), "PMT: PNo:UNSET PMTPID:UNSET PCRPID:UNSET PSIVersion:-1 PATSeq:-1 PMTSeq:-1");
}

// Follows one table through its report, its JSON and its bytes, has protoc decode those bytes with
// the schema, and reads them back for comparison.
TEST(PMT, ProgramReportsJsonAndBytesOfOneH264Stream) {
  PMT pmt;
  BuildProgram(pmt);
  EXPECT_EQ(pmt.ToString(),
            "PMT: PNo:1[0x001] PMTPID:4096[0x1000] PCRPID:256[0x100] PSIVersion:0 PATSeq:1 PMTSeq:1"
            "\n    Program Streams: NumStreams:1"
            "\n        000: TSType:27[0x1B] VIDEO_CES: PNo:1[0x001] PMTPID:4096[0x1000] PID:256[0x100]"
            "\n            H264 Resolution(1920x1080) PAR(-1x-1) Bitrate:UNSET Framerate:inf(0/0)"
            "\n            Stream Descriptor: Size:3 PEParseSuccess=Yes"
            "\n                05 01 41"
            "\n                 .  .  A"
            "\n                PED[000]: Tag:0x05 Size:1"
            "\n                    41"
            "\n                     A");

  const std::string json = PSIJson(pmt.GetProtobufMessage());
  // The 64-bit counters appear as quoted strings and the descriptor bytes as base64, as the
  // protobuf JSON mapping has it: 05 01 41 becomes BQFB.
  EXPECT_EQ(json,
            R"({"psi_version":0,"program_number":1,"pmt_program_id":4096,"pcr_program_id":256,)"
            R"("pmt_sequence_counter":"1","pat_sequence_counter":"1","pmt_stream":[{"ts_stream_descriptor":)"
            R"({"stream_type":27,"stream_descriptor":"BQFB"},"stream_desc":{"program_id":{"program_number":1,)"
            R"("program_id":256,"pmt_program_id":4096},"sample_type":"SAMPLE_TYPE_VIDEO_CES","video_desc":)"
            R"({"video_type":"VIDEO_TYPE_H264","resolution":{"width":1920,"height":1080}}}}]})");

  std::string bytes;
  ASSERT_TRUE(zvmaf::Protobuf::SerializeToString(bytes, pmt.GetProtobufMessage()));
  // The test must be run with this variable naming the source root, since protoc needs the schema
  // file from there.
  const char* source = std::getenv("ZVMAF_TEST_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const zvmaf_test::CommandResult decoded = zvmaf_test::RunCommand(
      std::string("protoc --proto_path=") + source +
          "/engine/zvmaf --decode=zvmaf.media.proto.PMT media/zvmaf_media.proto",
      bytes);
  ASSERT_EQ(decoded.exitCode, 0);
  EXPECT_NE(decoded.out.find("program_number: 1\n"), std::string::npos) << decoded.out;
  // protoc prints unprintable bytes in octal and the rest as text, so 05 01 41 reads \005\001A.
  EXPECT_NE(decoded.out.find("stream_descriptor: \"\\005\\001A\"\n"), std::string::npos) << decoded.out;
  EXPECT_NE(decoded.out.find("video_type: VIDEO_TYPE_H264\n"), std::string::npos) << decoded.out;

  proto::PMT parsed;
  ASSERT_TRUE(zvmaf::Protobuf::ParseFromString(parsed, bytes));
  const PMT reread(parsed);
  // A table that went through its bytes must satisfy every preset, from the strictest to the
  // loosest.
  EXPECT_TRUE(pmt.IsEqualAll(reread));
  EXPECT_TRUE(pmt.IsEqual(reread));
  EXPECT_TRUE(pmt.IsEqualPNoPMTPIDTSDescStreamTableMediaDesc(reread));
  EXPECT_TRUE(pmt.IsEqualPNoPMTPIDTSDescStreamTableMediaType(reread));
  EXPECT_TRUE(pmt.IsEqualTSDescStreamTableMediaDesc(reread));
  EXPECT_TRUE(pmt.IsEqualTSDescStreamTableMediaType(reread));
  EXPECT_TRUE(pmt.IsEqualStreamTableMediaDesc(reread));
  EXPECT_TRUE(pmt.IsEqualStreamTableMediaType(reread));
}

// A stream whose kind is not known still has to be stored in a form that parses, so its required
// sample type is written as UNSET.
TEST(PMT, SavedTablesWithKindlessStreamsParseBack) {
  PMT pmt;
  pmt.SetProgramNumber(1);
  Sample::Desc kindless;
  // Only the PID is given. The program number in the JSON below was taken over from the table, and
  // no PMT PID appears because the table has none.
  kindless.SetPID(300);
  ASSERT_TRUE(pmt.AddStream(kindless));
  std::string bytes;
  ASSERT_TRUE(zvmaf::Protobuf::SerializeToString(bytes, pmt.GetProtobufMessage()));
  proto::PMT parsed;
  EXPECT_TRUE(zvmaf::Protobuf::ParseFromString(parsed, bytes));
  EXPECT_EQ(PSIJson(parsed),
            R"({"program_number":1,"pmt_stream":[{"stream_desc":{"program_id":{"program_number":1,)"
            R"("program_id":300},"sample_type":"SAMPLE_TYPE_UNSET"}}]})");
}

// The field type is the only video field set here, so the stream loses it if adding drops what the
// message comparison does not look at.
TEST(PMT, AddStreamKeepsAVideoFieldType) {
  PMT pmt;
  Sample::Desc interlaced;
  interlaced.SetSampleTypeToVideoCES()->SetFieldType(proto::FIELD_TYPE_TOP_FIELD_FIRST);
  ASSERT_TRUE(pmt.AddStream(interlaced));
  Sample::Desc back;
  // Reads the stream back into a separate description, so the whole way in and out of the table is
  // covered.
  ASSERT_TRUE(pmt.GetMediaDesc(back, 0, PMT::KEY_MODE_INDEX));
  EXPECT_EQ(back.GetVideoSampleDesc()->GetFieldType(), proto::FIELD_TYPE_TOP_FIELD_FIRST);
}

TEST(PMT, StreamsByIndexAndPIDAndTheirTransportView) {
  PMT pmt;
  // There is no last stream yet to which the information could go.
  EXPECT_FALSE(pmt.SetTSStreamInfoLast(27, "", 0));
  pmt.SetProgramNumber(1);
  pmt.SetPMTProgramID(4096);
  ASSERT_TRUE(pmt.AddStream(H264Stream(256)));
  Sample::Desc audio;
  audio.SetPID(257);
  audio.SetSampleTypeToAudioCES()->SetAudioType(proto::AUDIO_TYPE_AC3);
  ASSERT_TRUE(pmt.AddStream(audio));
  // A second stream with the same PID is accepted, so a PID does not identify a stream uniquely.
  ASSERT_TRUE(pmt.AddStream(H264Stream(256)));
  pmt.SetProgramNumber(2);  // the streams keep the number they were added with
  EXPECT_EQ(pmt.GetStream(2, PMT::KEY_MODE_INDEX)->stream_desc().program_id().program_number(), 1);

  // Both calls return the same address: the lookup by PID stops at the first of the two streams on
  // 256.
  EXPECT_EQ(pmt.GetStream(256, PMT::KEY_MODE_PID), pmt.GetStream(0, PMT::KEY_MODE_INDEX));
  // The key mode is neither index nor PID, so nothing is found although a stream 0 exists.
  EXPECT_EQ(pmt.GetStream(0, 'NONE'), nullptr);
  EXPECT_EQ(pmt.GetStreamIndex(257), 1);
  EXPECT_EQ(pmt.GetStreamPID(3), -1);
  EXPECT_EQ(pmt.GetVideoType(0, PMT::KEY_MODE_INDEX), proto::VIDEO_TYPE_H264);
  // Asking an audio stream for its video type gives 0, not an error.
  EXPECT_EQ(pmt.GetVideoType(1, PMT::KEY_MODE_INDEX), 0);
  EXPECT_EQ(pmt.GetAudioType(257, PMT::KEY_MODE_PID), proto::AUDIO_TYPE_AC3);
  EXPECT_EQ(pmt.GetMediaType(9, PMT::KEY_MODE_INDEX), proto::SAMPLE_TYPE_UNSET);

  // The literal is split because the hex escape would otherwise take in the "de" that follows it.
  // The length is passed because the text ends in a zero byte.
  ASSERT_TRUE(pmt.SetTSStreamInfo(1, 0x81, std::string("\x0A\x04" "deu\x00", 6)));
  EXPECT_EQ(pmt.GetTSStreamType(257, PMT::KEY_MODE_PID), 0x81);
  // Setting -1 removes the field instead of storing the number, and the getter reads -1 again.
  EXPECT_TRUE(pmt.SetTSStreamType(1, -1));
  EXPECT_FALSE(pmt.GetStream(1, PMT::KEY_MODE_INDEX)->ts_stream_descriptor().has_stream_type());
  EXPECT_EQ(pmt.GetTSStreamType(1, PMT::KEY_MODE_INDEX), -1);
  // Null bytes store an empty descriptor whatever the length says. The character form further down
  // does not allow null and ends the process.
  EXPECT_TRUE(pmt.SetTSStreamDescriptor(1, static_cast<const uint8_t*>(nullptr), 6));
  EXPECT_EQ(pmt.GetTSStreamDescriptor(1, PMT::KEY_MODE_INDEX), "");
  EXPECT_EQ(pmt.GetTSStreamDescriptor(9, PMT::KEY_MODE_INDEX), "");
  EXPECT_FALSE(pmt.SetTSStreamType(3, 27));
  EXPECT_FALSE(pmt.SetTSStreamType(-1, 27));
  // Index 9 does not exist either, so the pointer is checked before the stream is looked up.
  EXPECT_DEATH(pmt.SetTSStreamDescriptor(9, static_cast<const char*>(nullptr), 1),
               "tsStreamDesc != NULL");

  PMT::StreamPEInfo info;
  // Without a stream the type reads -1 and the parse result stays unset, which differs from a
  // descriptor that was tried and failed.
  EXPECT_EQ(pmt.GetStreamPEInfo(info, 9, PMT::KEY_MODE_INDEX), zvmaf::STATUS_NOT_FOUND);
  EXPECT_EQ(info.tsStreamType_, -1);
  EXPECT_EQ(info.peParseSuccess_, zvmaf::proto::TRISTATE_UNSET);
  // One whole descriptor is followed by a lone tag. The parse fails, but the stream type and the
  // descriptor read before the failure are still handed out.
  ASSERT_TRUE(pmt.SetTSStreamInfo(0, 27, std::string("\x05\x01\x41\x0A", 4)));
  EXPECT_EQ(pmt.GetStreamPEInfo(info, 0, PMT::KEY_MODE_INDEX), zvmaf::STATUS_ERROR);
  EXPECT_EQ(info.tsStreamType_, 27);
  EXPECT_EQ(info.peDescs_.size(), 1u);
  EXPECT_EQ(info.peParseSuccess_, zvmaf::proto::TRISTATE_FALSE);
}

// Every variant differs from the base in a known way, so each pair of checks shows which preset
// sees the change and which lets it pass.
TEST(PMT, PresetsChooseWhatCounts) {
  PMT base;
  BuildProgram(base);
  // Copies the base and applies the change to the copy, leaving the base the same for all
  // variants.
  auto variant = [&base](auto change) {
    auto other = std::make_unique<PMT>();
    other->Set(base);
    change(*other);
    return other;
  };
  const auto counters = variant([](PMT& p) {
    p.SetPMTSequenceCounter(9);
    p.SetPSIVersion(3);
    p.SetPCRProgramID(300);
    p.SetDescription("x");
  });
  // New counters, PSI version, clock PID or description do not make it a changed program; only the
  // strictest comparison sees them.
  EXPECT_TRUE(base.IsEqual(*counters));
  EXPECT_FALSE(base.IsEqualAll(*counters));

  const auto renumbered = variant([](PMT& p) {
    // Changed in the message itself, because setting the table's program number leaves the streams
    // already added as they are.
    p.GetProtobufMessage().mutable_pmt_stream(0)->mutable_stream_desc()->mutable_program_id()->set_program_number(2);
  });
  EXPECT_FALSE(base.IsEqual(*renumbered));
  // The program number inside a stream counts even for a preset that looks only at the stream
  // table.
  EXPECT_FALSE(base.IsEqualStreamTableMediaDesc(*renumbered));

  // Same tag and length but another payload byte, so the descriptor bytes themselves are what is
  // compared.
  const auto newDescriptor = variant([](PMT& p) { p.SetTSStreamDescriptor(0, std::string("\x05\x01\x42", 3)); });
  EXPECT_FALSE(base.IsEqual(*newDescriptor));
  EXPECT_TRUE(base.IsEqualStreamTableMediaDesc(*newDescriptor));

  const auto retyped = variant([](PMT& p) {
    p.GetProtobufMessage().mutable_pmt_stream(0)->mutable_stream_desc()->mutable_video_desc()->set_video_type(
        proto::VIDEO_TYPE_HEVC);
  });
  const auto resized = variant([](PMT& p) {
    p.GetProtobufMessage().mutable_pmt_stream(0)->mutable_stream_desc()->mutable_video_desc()->mutable_resolution()->set_width(1280);
  });
  // The media type presets see a change of codec but not one of picture size; the media
  // description presets see the size too.
  EXPECT_FALSE(base.IsEqualStreamTableMediaType(*retyped));
  EXPECT_TRUE(base.IsEqualStreamTableMediaType(*resized));
  EXPECT_FALSE(base.IsEqualStreamTableMediaDesc(*resized));

  // The same streams in another order are another table.
  PMT two;
  two.AddStream(H264Stream(256));
  two.AddStream(H264Stream(257));
  PMT swapped;
  swapped.AddStream(H264Stream(257));
  swapped.AddStream(H264Stream(256));
  EXPECT_FALSE(two.IsEqualStreamTableMediaType(swapped));
  // A table with streams does not match one without, even under the loosest preset.
  EXPECT_FALSE(two.IsEqualStreamTableMediaType(PMT()));

  proto::PMT withUnsetVersion;
  // The field is present but holds its default, which has to count the same as not being there.
  withUnsetVersion.set_psi_version(-1);
  EXPECT_TRUE(PMT().IsEqualAll(withUnsetVersion));
  // For this preset a null message compares equal to a new table.
  EXPECT_TRUE(PMT().IsEqualPNoPMTPIDTSDescStreamTableMediaDesc(static_cast<const proto::PMT*>(nullptr)));
}

TEST(PMT, AudioBitRateToleranceAndSampleRateExactness) {
  // Makes a table with one AC-3 stream in which only the two numbers under test can differ.
  auto table = [](int32_t bitrate, int32_t sampleRate) {
    auto pmt = std::make_unique<PMT>();
    Sample::Desc audio;
    AudioSampleDesc* kind = audio.SetSampleTypeToAudioCES();
    kind->SetAudioType(proto::AUDIO_TYPE_AC3);
    kind->SetBitrate(bitrate);
    kind->SetSampleRate(sampleRate);
    pmt->AddStream(audio);
    return pmt;
  };
  const auto base = table(100000, 48000);
  // The bit rate may differ a little, here by 4 percent, without the table counting as changed.
  // For the sample rate a single hertz is already too much.
  EXPECT_TRUE(base->IsEqual(*table(104000, 48000)));
  EXPECT_FALSE(base->IsEqual(*table(100000, 48001)));
  // The media type preset does not look at the sample rate at all.
  EXPECT_TRUE(base->IsEqualStreamTableMediaType(*table(100000, 48001)));
}

}  // namespace
