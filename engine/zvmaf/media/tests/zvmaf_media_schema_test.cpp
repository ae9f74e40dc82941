// The media schema as recordings and the UI meet it: its wire form (checked against protoc),
// its required sample types, and the JSON text of descriptions and program tables.
#include <gtest/gtest.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_protobuf.h"
#include "zvmaf_command.h"

namespace {

namespace pb = google::protobuf;
namespace media = zvmaf::media::proto;

// For messages whose required fields are set; the table with an incomplete stream below goes
// through SerializePartialToString instead. A failure names the message type and the test goes on
// with whatever was written.
std::string SerializedBytes(const pb::Message& message) {
  std::string out;
  EXPECT_TRUE(zvmaf::Protobuf::SerializeToString(out, message)) << message.GetTypeName();
  return out;
}

std::string SchemaJson(const pb::Message& message) {
  std::string out;
  EXPECT_TRUE(zvmaf::Protobuf::SerializeToJSONString(out, message)) << message.GetTypeName();
  return out;
}

// Runs the protoc found on the path, feeds it the input and returns what it prints. The proto path
// ends in engine/zvmaf, so schema files are named relative to that folder, as in
// media/zvmaf_media.proto.
std::string Protoc(const std::string& arguments, const std::string& input) {
  const char* source = std::getenv("ZVMAF_TEST_SOURCE_DIR");
  EXPECT_NE(source, nullptr);
  // A missing variable has already failed the test, but EXPECT does not stop it; the fallback
  // keeps a null pointer out of the string concatenation, which would be undefined.
  const std::string command = std::string("protoc --proto_path=") + (source ? source : ".") +
                              "/engine/zvmaf " + arguments;
  const zvmaf_test::CommandResult result = zvmaf_test::RunCommand(command, input);
  EXPECT_EQ(result.exitCode, 0) << command;
  return result.out;
}

TEST(MediaSchemaWire, ProtocReadsOurBytesWithTheSchemasNames) {
  media::VideoSampleDesc desc;
  // Set by number, so that protoc's answer ties 10 to the name VIDEO_TYPE_H264 independently of
  // the generated constants.
  desc.set_video_type(static_cast<media::VideoType>(10));
  // A key is the field number times 8 plus the wire type: field 1 as a varint gives 0x08, followed
  // by the value 10.
  EXPECT_EQ(SerializedBytes(desc), std::string("\x08\x0a", 2));
  EXPECT_EQ(Protoc("--decode=zvmaf.media.proto.VideoSampleDesc media/zvmaf_media.proto", SerializedBytes(desc)),
            "video_type: VIDEO_TYPE_H264\n");

  // Declared before bitrate, numbered 20: a two-byte key, written last.
  desc.set_interlace_mode(media::INTERLACE_MODE_PROGRESSIVE);
  // 20 * 8 = 160 does not fit in 7 bits: the low seven with the continuation bit give 0xa0, the
  // rest 0x01. The last byte is the value.
  EXPECT_EQ(SerializedBytes(desc), std::string("\x08\x0a\xa0\x01\x01", 5));
  // Raw decoding uses no schema, so it shows the bare field numbers and would expose a renumbered
  // field.
  const std::string raw = Protoc("--decode_raw", SerializedBytes(desc));
  EXPECT_NE(raw.find("1: 10\n"), std::string::npos) << raw;
  EXPECT_NE(raw.find("20: 1\n"), std::string::npos) << raw;
}

TEST(MediaSchemaWire, FieldsGoOutInNumberOrderWhateverTheirDeclaration) {
  media::SubtitleSampleDesc subtitle;
  subtitle.set_field_type(media::FIELD_TYPE_PROGRESSIVE);  // 9, declared fifth
  subtitle.mutable_duration()->set_ticks(0);               // 8
  subtitle.set_position(media::POSITION_TYPE_CENTER);      // 5
  // Keys 0x28, 0x42 and 0x48 are fields 5, 8 and 9. The duration is a nested message of two bytes,
  // 08 00: its ticks were set to zero explicitly and are therefore written.
  EXPECT_EQ(SerializedBytes(subtitle), std::string("\x28\x01\x42\x02\x08\x00\x48\x01", 8));

  media::VideoEnCoderParams params;
  params.set_auto_config_mode("");  // 50
  params.set_shaping_enabled(true);  // 40, declared before 26
  params.set_device_id(0);           // 38
  // Two-byte keys for fields 38, 40 and 50, for example 38 * 8 = 304 as b0 02. The explicit length
  // of 9 is needed because the literal contains zero bytes, at which a plain C string would end.
  EXPECT_EQ(SerializedBytes(params), std::string("\xb0\x02\x00\xc0\x02\x01\x92\x03\x00", 9));

  params.Clear();
  params.set_bitrate(-1);
  // A negative number is sign-extended to 64 bits before encoding, so -1 takes ten bytes after the
  // key 0x40: nine of 0xff and a final 0x01.
  EXPECT_EQ(SerializedBytes(params), std::string("\x40\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 11));
}

TEST(MediaSchemaDefaults, UnsetFieldsReadTheirDefaultsAndStayOffTheWire) {
  media::VideoEnCoderParams params;
  EXPECT_EQ(params.ByteSizeLong(), 0u);
  EXPECT_FALSE(params.has_auto_config_mode());
  EXPECT_EQ(params.auto_config_mode(), "ON");
  EXPECT_EQ(params.verbose(), 0);
  EXPECT_EQ(params.gop_size(), -1);
  // An empty string that was set is not the same as an unset field: it hides the default "ON" and
  // goes out as key 50 with length 0. Only Clear brings the default back.
  params.set_auto_config_mode("");
  EXPECT_EQ(params.auto_config_mode(), "");
  EXPECT_EQ(SerializedBytes(params), std::string("\x92\x03\x00", 3));
  params.Clear();
  EXPECT_EQ(params.auto_config_mode(), "ON");

  media::PictureSampleDesc picture;
  // No bytes at all is a valid message here, since this description has no required field.
  ASSERT_TRUE(zvmaf::Protobuf::ParseFromString(picture, std::string()));
  // Reading through sub-messages that are not there yields their defaults, which differ by field:
  // -1 for the width, 0 for the stride.
  EXPECT_EQ(picture.resolution().width(), -1);
  EXPECT_EQ(picture.planes().plane0().stride(), 0);
  EXPECT_EQ(picture.field_order(), media::FIELD_ORDER_UNSET);
  EXPECT_EQ(media::CCChannelData().cc_channel(), 0);
  EXPECT_EQ(media::CDPCCServiceInfo().service_number(), -1);
}

// A number the enum does not list leaves the field unset and goes out again unchanged.
TEST(MediaSchemaWire, UnlistedEnumNumbersStayUnknownAndGoOutAgain) {
  // Each case sets field 1 to a number its enum lacks: 11, 52, 77 and 24. Should the schema ever
  // list one of them, that case needs another unlisted number.
  const struct {
    const pb::Message* prototype;
    const char* field;
    std::string bytes;
  } cases[] = {
      {&media::MetaData::default_instance(), "metadata_type", std::string("\x08\x0b", 2)},
      {&media::VideoSampleDesc::default_instance(), "video_type", std::string("\x08\x34", 2)},
      {&media::AudioSampleDesc::default_instance(), "audio_type", std::string("\x08\x4d", 2)},
      {&media::CCChannelData::default_instance(), "cc_type", std::string("\x08\x18", 2)},
  };
  for (const auto& c : cases) {
    std::unique_ptr<pb::Message> message(c.prototype->New());
    ASSERT_TRUE(zvmaf::Protobuf::ParseFromString(*message, c.bytes)) << c.field;
    // The four message types share no typed getter, so the field is looked up by name and read
    // through reflection.
    const pb::FieldDescriptor* field = message->GetDescriptor()->FindFieldByName(c.field);
    EXPECT_FALSE(message->GetReflection()->HasField(*message, field)) << c.field;
    EXPECT_EQ(message->GetReflection()->GetEnumValue(*message, field), 0) << c.field;
    // The number survives among the unknown fields, so a recording that uses a newer value is not
    // damaged by being read and written here.
    EXPECT_EQ(SerializedBytes(*message), c.bytes) << c.field;
  }
}

TEST(MediaSchemaRequired, SampleTypesMustBePresentAndListed) {
  media::SampleDesc desc;
  // Zero that was set counts as present, so the required field is written: field 20, value 0.
  desc.set_sample_type(static_cast<media::SampleType>(0));
  EXPECT_EQ(SerializedBytes(desc), std::string("\xa0\x01\x00", 3));

  ASSERT_TRUE(zvmaf::Protobuf::ParseFromString(desc, std::string("\xa0\x01\x04", 3)));
  EXPECT_EQ(SchemaJson(desc), R"({"sample_type":"SAMPLE_TYPE_VIDEO_CES"})");
  EXPECT_EQ(desc.video_desc().video_type(), media::VIDEO_TYPE_UNSET);
  EXPECT_TRUE(zvmaf::Protobuf::ParseFromString(desc, std::string("\xa0\x01\x08", 3)));
  // 8 is the highest number accepted here. An unlisted 9 goes to the unknown fields, which leaves
  // the required sample type missing and fails the whole parse.
  EXPECT_FALSE(zvmaf::Protobuf::ParseFromString(desc, std::string("\xa0\x01\x09", 3)));
  EXPECT_FALSE(zvmaf::Protobuf::ParseFromString(desc, std::string("\xc2\x01\x00", 3)));  // video_desc only

  media::SampleTransport transport;
  EXPECT_FALSE(zvmaf::Protobuf::ParseFromString(transport, std::string("\xa2\x01\x00", 3)));  // pat only
  // The type is present as 12, which is not listed, so it counts as missing just as in the line
  // above. The next line differs only in the number, 20, and parses.
  EXPECT_FALSE(zvmaf::Protobuf::ParseFromString(transport, std::string("\x08\x0c\xa2\x01\x00", 5)));
  ASSERT_TRUE(zvmaf::Protobuf::ParseFromString(transport, std::string("\x08\x14\xa2\x01\x00", 5)));
  EXPECT_EQ(transport.sample_type(), media::SampleTransport::SAMPLE_TYPE_PAT);
  EXPECT_TRUE(transport.has_pat());

  // A stream whose description lacks its sample type spoils the whole table.
  media::PMT pmt;
  pmt.set_program_number(1);
  pmt.add_pmt_stream()->mutable_stream_desc()->set_sample_type(media::SAMPLE_TYPE_AUDIO_CES);
  // Setting only the video description creates the stream's description without its required
  // sample type.
  pmt.add_pmt_stream()->mutable_stream_desc()->mutable_video_desc()->set_bitrate(1);
  std::string partial;
  // The partial form skips the check for required fields, which is the way to get such bytes for
  // the parser to refuse.
  ASSERT_TRUE(zvmaf::Protobuf::SerializePartialToString(partial, pmt));
  media::PMT back;
  EXPECT_FALSE(zvmaf::Protobuf::ParseFromString(back, partial));
  // Removes the incomplete stream alone; that the rest then parses shows it was the sole cause of
  // the failure.
  pmt.mutable_pmt_stream()->RemoveLast();
  ASSERT_TRUE(zvmaf::Protobuf::ParseFromString(back, SerializedBytes(pmt)));
  EXPECT_EQ(back.pmt_stream_size(), 1);
}

TEST(MediaSchemaJson, AliasesParseAndTheFirstDeclaredNamePrints) {
  // Names that share a number are the same value once parsed, so the printed name depends on the
  // order of declaration in the schema. Swapping two aliases there would change the text and break
  // these cases. The case with a bare 2 shows that numbers are accepted as input too.
  const struct {
    const pb::Message* prototype;
    const char* in;
    const char* out;
  } cases[] = {
      {&media::VideoSampleDesc::default_instance(), R"({"video_type":"VIDEO_TYPE_AVC"})",
       R"({"video_type":"VIDEO_TYPE_H264"})"},
      {&media::VideoSampleDesc::default_instance(), R"({"video_type":"VIDEO_TYPE_H266"})",
       R"({"video_type":"VIDEO_TYPE_VVC"})"},
      {&media::VideoSampleDesc::default_instance(), R"({"field_order":"FIELD_ORDER_TFF"})",
       R"({"field_order":"FIELD_ORDER_TOP_FIELD_FIRST"})"},
      {&media::PictureSampleDesc::default_instance(), R"({"field_type":"FIELD_TYPE_BOTH"})",
       R"({"field_type":"FIELD_TYPE_INTERLACED"})"},
      {&media::SampleDesc::default_instance(), R"({"sample_type":"SAMPLE_TYPE_VIDEO"})",
       R"({"sample_type":"SAMPLE_TYPE_VIDEO_CES"})"},
      {&media::SampleDesc::default_instance(), R"({"sample_type":2})",
       R"({"sample_type":"__DEPRECATED_SAMPLE_TYPE_METADATA"})"},
      {&media::MetaData::default_instance(),
       R"({"metadata_subtype":"METADATA_SUBTYPE_APPLICATION_DEFINED_10"})",
       R"({"metadata_subtype":"METADATA_SUBTYPE_APPLICATION_DEFINED_UNREG_START"})"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<pb::Message> message(c.prototype->New());
    ASSERT_TRUE(zvmaf::Protobuf::ParseFromJSONString(*message, c.in)) << c.in;
    EXPECT_EQ(SchemaJson(*message), c.out);
  }
}

TEST(MediaSchemaJson, ProgramTablesPrintTheFormTheUiReads) {
  media::PAT pat;
  EXPECT_EQ(SchemaJson(pat), "{}");
  media::PATProgramMapEntry* entry = pat.add_program_map();
  entry->set_pmt_program_id(4096);
  entry->set_program_number(1);
  pat.set_pat_sequence_counter(7);
  pat.set_psi_version(3);
  // The counter is quoted because protobuf's JSON prints 64-bit integers as strings; the other
  // numbers stay bare. Fields set out of order still print in a fixed order.
  EXPECT_EQ(SchemaJson(pat),
            R"({"psi_version":3,"pat_sequence_counter":"7","program_map":[{"program_number":1,"pmt_program_id":4096}]})");

  // Filled out of order; the video description also declares interlace_mode before bitrate.
  media::PMT pmt;
  media::PMTStream* stream = pmt.add_pmt_stream();
  media::SampleDesc* desc = stream->mutable_stream_desc();
  media::VideoSampleDesc* video = desc->mutable_video_desc();
  video->set_interlace_mode(media::INTERLACE_MODE_PROGRESSIVE);
  video->set_bitrate(5000000);
  video->mutable_resolution()->set_height(1080);
  video->mutable_resolution()->set_width(1920);
  video->set_video_type(media::VIDEO_TYPE_AVC);
  desc->set_sample_type(media::SAMPLE_TYPE_VIDEO);
  desc->mutable_program_id()->set_pmt_program_id(4096);
  desc->mutable_program_id()->set_program_id(256);
  // 65536 is one more than 16 bits can hold and would come back as 0 if a field were narrowed to
  // that width.
  desc->mutable_program_id()->set_program_number(65536);
  // The literal is split because a hex escape takes every hex digit that follows: without the
  // break the "e" of "eng" would join \x03. The same goes for the "C" of "CUEI" below.
  stream->mutable_ts_stream_descriptor()->set_stream_descriptor(std::string("\x0a\x03" "eng", 5));
  stream->mutable_ts_stream_descriptor()->set_stream_type(27);
  pmt.set_ts_program_descriptor(std::string("\x05\x04" "CUEI", 6));
  pmt.set_pat_sequence_counter(7);
  pmt.set_pmt_sequence_counter(7);
  pmt.set_pcr_program_id(65536);
  pmt.set_pmt_program_id(65536);
  pmt.set_program_number(65536);
  pmt.set_psi_version(-1);
  const std::string text = SchemaJson(pmt);
  // Byte fields print as base64: the 5 bytes 0a 03 "eng" become CgNlbmc= and the 6 of the program
  // descriptor BQRDVUVJ, without padding. Fields come in number order, so interlace_mode follows
  // bitrate. The two values set through aliases print under their first declared names.
  EXPECT_EQ(text,
            R"({"psi_version":-1,"program_number":65536,"pmt_program_id":65536,"pcr_program_id":65536,)"
            R"("pmt_sequence_counter":"7","pat_sequence_counter":"7","ts_program_descriptor":"BQRDVUVJ",)"
            R"("pmt_stream":[{"ts_stream_descriptor":{"stream_type":27,"stream_descriptor":"CgNlbmc="},)"
            R"("stream_desc":{"program_id":{"program_number":65536,"program_id":256,"pmt_program_id":4096},)"
            R"("sample_type":"SAMPLE_TYPE_VIDEO_CES","video_desc":{"video_type":"VIDEO_TYPE_H264",)"
            R"("resolution":{"width":1920,"height":1080},"bitrate":5000000,)"
            R"("interlace_mode":"INTERLACE_MODE_PROGRESSIVE"}}}]})");

  media::PMT back;
  ASSERT_TRUE(zvmaf::Protobuf::ParseFromJSONString(back, text));
  // Comparing the wire bytes checks every field at once, including those the text carries in
  // another form: base64, quoted counters and enum names.
  EXPECT_EQ(SerializedBytes(back), SerializedBytes(pmt));
}

}  // namespace
