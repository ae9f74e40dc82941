// Enum texts from the schema and the conversion family between media values and messages:
// which fields leave the engine and which comparisons tell messages apart.
#include <gtest/gtest.h>

#include <clocale>
#include <list>
#include <string>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_protobuf.h"
#include "zvmaf/media/zvmaf_media_proto.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"

namespace {

namespace proto = zvmaf::media::proto;
using zvmaf::media::ClearDefaults;
using zvmaf::media::IsEqual;

// Gives the tests below a text in which the presence of a field can be seen: one that is present
// with its default value is printed, while a cleared one is missing. A failed conversion is
// reported without stopping the test.
std::string Json(const google::protobuf::Message& message) {
  std::string out;
  EXPECT_TRUE(zvmaf::Protobuf::SerializeToJSONString(out, message));
  return out;
}

// The short form drops the enum's common prefix and the full form keeps it. Numbers are cast
// directly so that values without a name can be tried as well.
TEST(MediaEnumTexts, CanonicalNamesWithAndWithoutPrefix) {
  using zvmaf::media::ToFullString;
  using zvmaf::media::ToString;
  EXPECT_STREQ(ToString(proto::PixelFormat(0)), "UNSET");
  EXPECT_STREQ(ToFullString(proto::PixelFormat(0)), "PIXEL_FORMAT_UNSET");
  // A number outside the enum has one text in both forms, with no prefix to strip.
  EXPECT_STREQ(ToString(proto::PixelFormat(-5)), "UNKNOWN");
  EXPECT_STREQ(ToFullString(proto::PixelFormat(-5)), "UNKNOWN");
  // The first-declared name of a number is the one shown.
  EXPECT_STREQ(ToString(proto::SampleType(1)), "MUXED_STREAM");
  EXPECT_STREQ(ToString(proto::SampleType(4)), "VIDEO_CES");
  EXPECT_STREQ(ToString(proto::SampleType(2)), "__DEPRECATED_SAMPLE_TYPE_METADATA");
  EXPECT_STREQ(ToString(proto::VideoType(11)), "HEVC");
  EXPECT_STREQ(ToString(proto::FieldOrder(2)), "TOP_FIELD_FIRST");
  EXPECT_STREQ(ToString(proto::FieldType(6)), "INTERLACED");
  EXPECT_STREQ(ToString(proto::AudioChannelMode(0)), "UNSET");
  EXPECT_STREQ(zvmaf::media::StripPrefix("AB_", "AB_C"), "C");
  // The prefix is matched by case, and a text that does not start with it comes back unchanged.
  EXPECT_STREQ(zvmaf::media::StripPrefix("ab_", "AB_C"), "AB_C");
}

// Names are accepted with or without the enum prefix, and whatever cannot be matched gives 0, the
// unset value.
TEST(MediaEnumTexts, ParsersAcceptEveryAliasInAnyCaseWhateverTheLocale) {
  using zvmaf::media::ToFieldOrder;
  using zvmaf::media::ToFieldType;
  using zvmaf::media::ToInterlaceMode;
  using zvmaf::media::ToVideoType;
  for (const char* text : {"progressive", "PROGRESSIVE", "interlace_mode_progressive",
                           "Interlace_Mode_Progressive"}) {
    EXPECT_EQ(ToInterlaceMode(text), proto::INTERLACE_MODE_PROGRESSIVE) << text;
  }
  // Short aliases lead to the same numbers as the full names: "tff" is top field first, and "h265"
  // is the number whose text is HEVC.
  EXPECT_EQ(ToFieldOrder("tff"), 2);
  EXPECT_EQ(ToVideoType(std::string("h265")), 11);
  EXPECT_EQ(ToFieldType(""), 0);
  // The cast makes this a null C string, which is read like an empty one.
  EXPECT_EQ(ToFieldType(static_cast<const char*>(nullptr)), 0);
  EXPECT_EQ(ToFieldType("both"), 6);
  // A prefix with nothing after it names no value.
  EXPECT_EQ(ToFieldType("FIELD_TYPE_"), 0);
  EXPECT_EQ(ToFieldType("no such name"), 0);
  // A Turkish locale upper-cases "i" into a letter no name has; the parser does not care.
  if (std::setlocale(LC_ALL, "tr_TR.ISO-8859-9") != nullptr ||
      std::setlocale(LC_ALL, "tr_TR.UTF-8") != nullptr) {
    EXPECT_EQ(ToFieldType("interlaced"), 6);
    // The locale belongs to the whole process, so it is set back to keep later tests from running
    // under the Turkish one.
    std::setlocale(LC_ALL, "C");
  }
}

TEST(MediaEnumTexts, NameListsAndPredicates) {
  // The old entry shows that the list is replaced, not extended.
  std::list<std::string> names = {"stale"};
  zvmaf::media::GetFieldOrderNames(names);
  // Names come in lower case without their prefix, and an alias follows the name it stands for, as
  // "bff" does "bottom_field_first".
  EXPECT_EQ(names, (std::list<std::string>{"unset", "bottom_field_first", "bff", "top_field_first",
                                           "tff", "mixed"}));
  zvmaf::media::GetInterlaceModeNames(names);
  EXPECT_EQ(names, (std::list<std::string>{"unset", "progressive", "interleaved", "fields",
                                           "field_bottom", "field_top", "mixed"}));
  for (int mode = -1; mode <= 11; ++mode) {
    const bool interlaced = mode == 2 || mode == 3 || mode == 4 || mode == 5 || mode == 10;
    EXPECT_EQ(zvmaf::media::IsInterlaced(proto::InterlaceMode(mode)), interlaced) << mode;
  }
  // Every field type from 2 to 6 counts as interlaced, including the single fields and both field
  // orders.
  for (int type = 0; type <= 7; ++type) {
    EXPECT_EQ(zvmaf::media::IsInterlaced(proto::FieldType(type)), type >= 2 && type <= 6) << type;
  }
  EXPECT_TRUE(zvmaf::media::IsTFF(proto::FieldType(4)));
  EXPECT_TRUE(zvmaf::media::IsBottomFieldFirst(proto::FieldType(5)));
  EXPECT_TRUE(zvmaf::media::IsBFF(proto::FieldOrder(1)));
  EXPECT_TRUE(zvmaf::media::IsTopFieldFirst(proto::FieldOrder(2)));
  const int32_t list[] = {5, 7};
  // With a count of 0 nothing is selected, even though the array holds the value asked for.
  EXPECT_EQ(zvmaf::media::SelectFromList(list, 0, 5), 0);
  // Asking for 0 means no preference and yields the first entry. A value in the list yields
  // itself, and one that is not there yields 0.
  EXPECT_EQ(zvmaf::media::SelectFromList(list, 2, 0), 5);
  EXPECT_EQ(zvmaf::media::SelectFromList(list, 2, 7), 7);
  EXPECT_EQ(zvmaf::media::SelectFromList(list, 2, 9), 0);
}

// Fields set to their default are still present in the message and take up bytes. ClearDefaults
// removes them, and a sub-message left with nothing goes too.
TEST(ClearDefaults, KindsKeepOnlyNonDefaultFieldsAndSizesWhole) {
  proto::VideoSampleDesc video;
  video.set_video_type(proto::VIDEO_TYPE_UNSET);
  video.set_bitrate(-1);
  video.mutable_resolution()->set_width(-1);
  video.mutable_decode_timestamp()->set_ticks(zvmaf::TimeStamp::kInValidValue);
  video.set_interlace_mode(proto::INTERLACE_MODE_PROGRESSIVE);  // never carried
  EXPECT_TRUE(ClearDefaults(video));
  // The byte size counts present fields only, so 0 proves that none is left.
  EXPECT_EQ(video.ByteSizeLong(), 0u);

  // Only the width is given, yet the text below shows a height of -1: a size that is kept at all
  // is kept with both its numbers.
  video.mutable_resolution()->set_width(1920);
  video.mutable_framerate()->set_num(25);
  video.mutable_framerate()->set_den(1);
  EXPECT_TRUE(ClearDefaults(video));
  EXPECT_EQ(Json(video), R"({"resolution":{"width":1920,"height":-1},"framerate":{"num":25,"den":1}})");

  proto::StreamSampleDesc stream;
  // The field is set by name through reflection. It is true and thus not a default, but it is
  // dropped all the same.
  stream.GetReflection()->SetBool(&stream, stream.GetDescriptor()->FindFieldByName("__deprecated_realtime"),
                                  true);
  EXPECT_TRUE(ClearDefaults(stream));
  EXPECT_EQ(stream.ByteSizeLong(), 0u);

  proto::Dimensions size;
  EXPECT_TRUE(zvmaf::media::Set(size, -1, -1));
  // Set marks both fields as present even when the values are defaults; dropping them is left to
  // ClearDefaults.
  EXPECT_TRUE(size.has_width() && size.has_height());
}

// Set and ClearDefaults work in two steps: the first writes all four planes, used or not, and the
// second takes out the unused ones.
TEST(ClearDefaults, PicturePlanesKeepTheUsedOnesWithoutTheirZeroFields) {
  zvmaf::media::PictureSampleDesc picture;
  picture.SetPlane(0, 0, 1920);
  picture.SetPlane(1, 2073600, 960);
  proto::Planes planes;
  ASSERT_TRUE(zvmaf::media::Set(planes, picture));
  EXPECT_TRUE(planes.has_plane0() && planes.has_plane1() && planes.has_plane2() && planes.has_plane3());
  proto::PictureSampleDesc message;
  *message.mutable_planes() = planes;
  EXPECT_TRUE(ClearDefaults(message));
  // Planes 2 and 3 are gone, and so is the zero offset of plane 0, while its stride keeps the
  // plane itself alive.
  EXPECT_EQ(Json(message), R"({"planes":{"plane0":{"stride":1920},"plane1":{"offset":2073600,"stride":960}}})");
}

// A sample description may carry parts for several kinds, but only the part that its sample type
// names survives.
TEST(ClearDefaults, SampleDescriptionKeepsItsKindAndItsRequiredType) {
  // Only the kind of the sample type stays.
  proto::SampleDesc desc;
  desc.set_sample_type(proto::SAMPLE_TYPE_VIDEO_CES);
  // The audio part does not belong to a video sample and has to disappear.
  desc.mutable_audio_desc()->set_channels(2);
  desc.mutable_video_desc()->set_video_type(proto::VIDEO_TYPE_H264);
  EXPECT_TRUE(ClearDefaults(desc));
  EXPECT_EQ(Json(desc), R"({"sample_type":"SAMPLE_TYPE_VIDEO_CES","video_desc":{"video_type":"VIDEO_TYPE_H264"}})");

  // UNSET stays present, so the message stays complete and its bytes parse back.
  desc.Clear();
  // The sample type is a required field. Were it cleared as a default, the message would be
  // incomplete and could not be parsed back.
  desc.set_sample_type(proto::SAMPLE_TYPE_UNSET);
  desc.mutable_program_id()->set_program_id(256);
  desc.mutable_audio_desc()->set_channels(2);
  EXPECT_TRUE(ClearDefaults(desc));
  EXPECT_TRUE(desc.has_sample_type());
  // With an unset type no kind is named, so the audio part goes, while the program id is no kind
  // and does not depend on it.
  EXPECT_FALSE(desc.has_audio_desc());
  std::string bytes;
  ASSERT_TRUE(zvmaf::Protobuf::SerializeToString(bytes, desc));
  proto::SampleDesc parsed;
  EXPECT_TRUE(zvmaf::Protobuf::ParseFromString(parsed, bytes));

  // A kind whose only field is one the message comparison passes over still stays.
  for (int kind : {proto::SAMPLE_TYPE_VIDEO_CES, proto::SAMPLE_TYPE_PICTURE}) {
    desc.Clear();
    desc.set_sample_type(proto::SampleType(kind));
    if (kind == proto::SAMPLE_TYPE_VIDEO_CES) {
      desc.mutable_video_desc()->set_field_type(proto::FIELD_TYPE_TOP_FIELD_FIRST);
    } else {
      desc.mutable_picture_desc()->mutable_framerate()->set_num(25);
      desc.mutable_picture_desc()->mutable_framerate()->set_den(1);
    }
    const proto::SampleDesc before = desc;
    EXPECT_TRUE(ClearDefaults(desc));
    // Compares serialized bytes because IsEqual passes over exactly these fields and would not
    // notice their loss.
    EXPECT_EQ(desc.SerializeAsString(), before.SerializeAsString()) << kind;
  }

  desc.Clear();
  // This number has a name but is not a kind of sample that can be handled.
  desc.set_sample_type(proto::SampleType(2));
  desc.mutable_audio_desc()->set_channels(2);
  const proto::SampleDesc before = desc;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ClearDefaults(desc));
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("FIXME: InValid/UnSupported Stream Type '__DEPRECATED_SAMPLE_TYPE_METADATA'"),
            std::string::npos);
  // On failure the message stays as it was, including the audio part that matches no kind.
  EXPECT_EQ(desc.SerializeAsString(), before.SerializeAsString());
}

// Type unset, number -1 and an empty payload are all defaults, so together they leave an empty
// message. One byte of payload is enough to stay.
TEST(ClearDefaults, MetaDataWorksInPlace) {
  proto::MetaData meta;
  meta.set_metadata_type(proto::METADATA_TYPE_UNSET);
  meta.set_oob_type(-1);
  meta.set_metadata("");
  EXPECT_TRUE(ClearDefaults(meta));
  EXPECT_EQ(meta.ByteSizeLong(), 0u);
  meta.set_metadata("x");
  EXPECT_TRUE(ClearDefaults(meta));
  EXPECT_TRUE(meta.has_metadata());
}

// Builds a table from pairs of program number and PMT PID, in the order given and without merging
// duplicates. The pair -1, -1 makes an entry that holds only defaults.
proto::PAT ProgramMap(std::initializer_list<std::pair<int, int>> entries) {
  proto::PAT pat;
  for (const auto& e : entries) {
    proto::PATProgramMapEntry* entry = pat.add_program_map();
    entry->set_program_number(e.first);
    entry->set_pmt_program_id(e.second);
  }
  return pat;
}

TEST(ProgramTableMessages, ProgramMapsCompareInAnyOrderIgnoringDefaultEntries) {
  // Default entries need no partner, but the number of entries must still agree: 1/100 plus a
  // default entry differs from 1/100 alone. Duplicates do not hide a missing program either, as
  // two times 1/100 against 1/100 and 2/200 shows.
  struct Case {
    proto::PAT lhs;
    proto::PAT rhs;
    bool equal;
  } cases[] = {
      {ProgramMap({{1, 100}, {2, 200}}), ProgramMap({{2, 200}, {1, 100}}), true},
      {ProgramMap({{1, 100}, {-1, -1}}), ProgramMap({{-1, -1}, {1, 100}}), true},
      {ProgramMap({{1, 100}, {2, 200}}), ProgramMap({{-1, -1}, {2, 200}}), false},
      {ProgramMap({{1, 100}, {-1, -1}}), ProgramMap({{1, 100}}), false},
      {ProgramMap({{1, 100}, {1, 100}}), ProgramMap({{1, 100}, {2, 200}}), false},
      {ProgramMap({}), ProgramMap({}), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zvmaf::media::IsEqualProgramMap(c.lhs, c.rhs), c.equal) << c.lhs.ShortDebugString();
  }
  proto::PAT a = ProgramMap({{1, 100}});
  proto::PAT b = a;
  // The full comparison looks beyond the program map, so a different sequence counter is enough to
  // make the tables unequal.
  b.set_pat_sequence_counter(7);
  EXPECT_FALSE(IsEqual(a, b));
}

TEST(ProgramTableMessages, TablesOfDifferentLengthsAreUnequalNotFatal) {
  proto::PMT one;
  one.set_program_number(1);
  one.add_pmt_stream();
  proto::PMT two = one;
  two.add_pmt_stream();
  // Both directions are tried because walking the longer table by index would run past the end of
  // the shorter one.
  EXPECT_FALSE(IsEqual(one, two));
  EXPECT_FALSE(IsEqual(two, one));
  two.set_program_number(2);
  EXPECT_FALSE(IsEqual(one, two));
  // An exact copy is equal, so the results above do not come from a comparison that always fails.
  EXPECT_TRUE(IsEqual(one, proto::PMT(one)));
}

// The first and third streams share PID 256, and a lookup by PID returns the first match, index 0.
TEST(ProgramTableMessages, StreamLookupsByPIDAndIndex) {
  proto::PMT pmt;
  pmt.add_pmt_stream()->mutable_stream_desc()->mutable_program_id()->set_program_id(256);
  pmt.add_pmt_stream();  // no description: its PID reads -1
  pmt.add_pmt_stream()->mutable_stream_desc()->mutable_program_id()->set_program_id(256);
  EXPECT_EQ(zvmaf::media::FindPMTStreamIndex(pmt, 256), 0);
  EXPECT_EQ(zvmaf::media::FindPMTStreamIndex(pmt, -1), 1);
  EXPECT_EQ(zvmaf::media::FindPMTStreamIndex(pmt, 300), -1);
  // Indexes on both sides of the valid range 0 to 2 give null.
  EXPECT_EQ(zvmaf::media::GetPMTStream(pmt, -1), nullptr);
  EXPECT_EQ(zvmaf::media::GetPMTStream(pmt, 3), nullptr);
  // The addresses are compared: the result points into the table itself and is not a copy.
  EXPECT_EQ(zvmaf::media::GetPMTStreamByPID(pmt, 256), &pmt.pmt_stream(0));
  // In an empty table even PID -1 is not found. Above it matched only because a stream without a
  // description reads that way.
  EXPECT_EQ(zvmaf::media::FindPMTStreamIndex(proto::PMT(), -1), -1);
}

// Inside a stream entry a description with nothing but an unset type is dropped whole, unlike a
// description on its own, which keeps its required type.
TEST(ProgramTableMessages, StreamEntriesLoseTheirDefaults) {
  proto::PMTStream stream;
  stream.mutable_ts_stream_descriptor()->set_stream_type(-1);
  stream.mutable_stream_desc()->set_sample_type(proto::SAMPLE_TYPE_UNSET);
  EXPECT_TRUE(ClearDefaults(stream));
  EXPECT_EQ(stream.ByteSizeLong(), 0u);
  stream.mutable_ts_stream_descriptor()->set_stream_type(27);
  stream.mutable_stream_desc()->set_sample_type(proto::SAMPLE_TYPE_VIDEO_CES);
  // The video part holds only a default and disappears, but the sample type still says that the
  // stream is video.
  stream.mutable_stream_desc()->mutable_video_desc()->set_bitrate(-1);
  EXPECT_TRUE(ClearDefaults(stream));
  EXPECT_EQ(Json(stream),
            R"({"ts_stream_descriptor":{"stream_type":27},"stream_desc":{"sample_type":"SAMPLE_TYPE_VIDEO_CES"}})");
}

}  // namespace
