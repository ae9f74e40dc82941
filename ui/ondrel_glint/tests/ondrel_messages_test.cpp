// The UI's message classes: the pool against the engine's own schemas (compiled here by
// protoc), the strict merge of JSON text, and the typed accessors with their defaults.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include <google/protobuf/descriptor.pb.h>

#include "ondrel_glint/messages/iostats/zvmaf_iostats_messages.h"
#include "ondrel_glint/messages/media/zvmaf_media_messages.h"

using namespace ondrel_glint;
namespace pb = google::protobuf;

namespace {

// The engine's schemas as protoc gives them, without the UI's differences.
class EngineSchemas {
 public:
  // Runs protoc on the two root schemas and loads the resulting descriptor set. The checks are
  // EXPECTs because gtest's fatal assertions cannot be used in a constructor, so after a failed
  // protoc run the later steps still run and report too.
  EngineSchemas() {
    const std::string out = ::testing::TempDir() + "/engine_schemas.desc";
    const std::string root = ONDREL_SCHEMA_ROOT;
    const std::string command = std::string(PROTOC_PROGRAM) + " --proto_path=" + root + " --include_imports --descriptor_set_out=" +
                                out + " " + root + "/iostats/zvmaf_iostats.proto " + root + "/media/zvmaf_media.proto";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    pb::FileDescriptorSet set;
    std::ifstream in(out, std::ios::binary);
    EXPECT_TRUE(set.ParseFromIstream(&in));
    // BuildFile needs a file's imports to be in the pool already. With --include_imports protoc
    // writes them into the set ahead of the files that use them, so one pass in order is enough.
    for (const auto& file : set.file()) EXPECT_NE(pool.BuildFile(file), nullptr);
  }
  // Owns the descriptors that the tests look up, so these are good only while the EngineSchemas
  // object lives.
  pb::DescriptorPool pool;
};

void Reach(const pb::Descriptor* m, std::set<std::string>& messages, std::set<std::string>& enums) {
  // The insert doubles as the visited check. It ends the walk on types that contain themselves and
  // keeps shared types from being walked twice.
  if (!messages.insert(m->full_name()).second) return;
  for (int i = 0; i < m->field_count(); ++i) {
    if (m->field(i)->message_type()) Reach(m->field(i)->message_type(), messages, enums);
    if (m->field(i)->enum_type()) enums.insert(m->field(i)->enum_type()->full_name());
  }
}

// Types are compared by full name because the two sides live in different pools, where the same
// type has different descriptor objects.
std::string Type(const pb::FieldDescriptor* f) {
  if (f->message_type()) return f->message_type()->full_name();
  if (f->enum_type()) return f->enum_type()->full_name();
  return f->type_name();
}

// Gives the default as text so that fields of any type can be compared with one EXPECT_EQ. A field
// without a declared default yields the zero value of its type, or the first value of its
// enumeration. A message field has no default and gives an empty text.
std::string Default(const pb::FieldDescriptor* f) {
  switch (f->cpp_type()) {
    case pb::FieldDescriptor::CPPTYPE_INT32: return std::to_string(f->default_value_int32());
    case pb::FieldDescriptor::CPPTYPE_INT64: return std::to_string(f->default_value_int64());
    case pb::FieldDescriptor::CPPTYPE_UINT32: return std::to_string(f->default_value_uint32());
    case pb::FieldDescriptor::CPPTYPE_UINT64: return std::to_string(f->default_value_uint64());
    case pb::FieldDescriptor::CPPTYPE_DOUBLE: return std::to_string(f->default_value_double());
    case pb::FieldDescriptor::CPPTYPE_BOOL: return f->default_value_bool() ? "true" : "false";
    case pb::FieldDescriptor::CPPTYPE_ENUM: return f->default_value_enum()->name();
    case pb::FieldDescriptor::CPPTYPE_STRING: return f->default_value_string();
    default: return "";
  }
}

// Only a FormatError counts as a refusal. Any other exception leaves this function and fails the
// test that called it.
bool Fails(const char* json) {
  try {
    iostats::IOStats::fromJsonText(json);
    return false;
  } catch (const FormatError&) {
    return true;
  }
}

}  // namespace

TEST(UiMessagePool, DiffersFromTheEngineSchemasExactlyByTheUiTable) {
  EngineSchemas engine;
  const pb::DescriptorPool& ui = MessageTypes::Pool();
  std::set<std::string> messages, enums;
  // Everything the UI reads hangs off these three roots. Types that cannot be reached from them
  // are not compared.
  for (const char* root : {"zvmaf.iostats.proto.IOStats", "zvmaf.media.proto.PAT", "zvmaf.media.proto.PMT"}) {
    Reach(ui.FindMessageTypeByName(root), messages, enums);
  }
  // Exact counts, so that a type that drops out of the walk, or a new one that joins it, is
  // noticed instead of silently changing what is compared.
  EXPECT_EQ(messages.size(), 38u);
  EXPECT_EQ(enums.size(), 35u);

  for (const auto& name : messages) {
    SCOPED_TRACE(name);
    const pb::Descriptor* mine = ui.FindMessageTypeByName(name);
    const pb::Descriptor* theirs = engine.pool.FindMessageTypeByName(name);
    ASSERT_NE(theirs, nullptr);
    // With equal counts, finding each engine field by name below also proves that the UI has no
    // field of its own.
    ASSERT_EQ(mine->field_count(), theirs->field_count());
    for (int i = 0; i < theirs->field_count(); ++i) {
      const pb::FieldDescriptor* t = theirs->field(i);
      const pb::FieldDescriptor* m = mine->FindFieldByName(t->name());
      ASSERT_NE(m, nullptr) << t->name();
      // The one field whose number differs: 202 in the UI's pool and 309 in the engine's. It is
      // found by name, and its type, label and default still have to match.
      const bool renumbered = name == "zvmaf.kovisrt.proto.ConnectionStats" && t->name() == "pkt_retrans_recv";
      EXPECT_EQ(m->number(), renumbered ? 202 : t->number()) << t->name();
      EXPECT_EQ(Type(m), Type(t)) << t->name();
      EXPECT_EQ(m->label(), t->label()) << t->name();
      EXPECT_EQ(Default(m), Default(t)) << t->name();
    }
  }
  // Pins the engine's side of the difference, so the exception above cannot outlive a change of
  // the engine's number.
  EXPECT_EQ(engine.pool.FindFieldByName("zvmaf.kovisrt.proto.ConnectionStats.pkt_retrans_recv")->number(), 309);

  size_t missing = 0;
  for (const auto& name : enums) {
    SCOPED_TRACE(name);
    const pb::EnumDescriptor* mine = ui.FindEnumTypeByName(name);
    const pb::EnumDescriptor* theirs = engine.pool.FindEnumTypeByName(name);
    // Each number once, under the first name the schema gives it.
    std::set<int> numbers;
    for (int i = 0; i < mine->value_count(); ++i) {
      // An insert that finds the number already there means the UI's enumeration has an alias,
      // which it must not.
      EXPECT_TRUE(numbers.insert(mine->value(i)->number()).second);
      // For a number with several names FindValueByNumber gives the one defined first, and that is
      // the name the UI must carry.
      EXPECT_EQ(theirs->FindValueByNumber(mine->value(i)->number())->name(), mine->value(i)->name());
    }
    std::set<int> theirNumbers;
    // A set, because the engine's enumerations may give one number several names. Counting values
    // instead would count those aliases as missing.
    for (int i = 0; i < theirs->value_count(); ++i) theirNumbers.insert(theirs->value(i)->number());
    // The UI's numbers were just looked up in the engine's enumeration, so they are a subset of
    // its numbers and the unsigned difference cannot wrap.
    missing += theirNumbers.size() - numbers.size();
  }
  // The sum over all the enumerations, not the count for one of them.
  EXPECT_EQ(missing, 47u);
  EXPECT_EQ(media::VideoType::values().size(), 48);
  EXPECT_EQ(media::PixelFormat::values().size(), 218);
  EXPECT_FALSE(media::VideoType::valueOf(50).has_value());  // VVC
  EXPECT_EQ(media::VideoType::valueOf(10)->name(), "VIDEO_TYPE_H264");
}

TEST(UiMessageMerge, EmptyObjectReadsTheSchemaDefaults) {
  // Nothing is set, so what follows are schema defaults. They differ by field: -1 for the run
  // time, but 0 and an empty text for the counters.
  iostats::IOStats stats = iostats::IOStats::fromJsonText("{}");
  EXPECT_EQ(stats.runtimeSeconds(), -1);
  EXPECT_TRUE(stats.inputStats().endpoints().isEmpty());
  // Reading through sub-messages that were never set is allowed and gives their defaults, so
  // callers need no presence check on the way down.
  EXPECT_EQ(stats.inputStats().addCounter().bitrateBps(), 0u);
  EXPECT_EQ(stats.inputStats().addCounter().bitrateStr(), "");
  kovisrt::ConnectionInfo info = kovisrt::ConnectionInfo::create();
  EXPECT_EQ(info.mode().number(), kovisrt::ConnectionMode::CONNECTION_MODE_UNSET);
  EXPECT_EQ(info.state().name(), "CONNECTION_STATE_CLOSED");
  EXPECT_TRUE(info.stats().isEmpty());
  // A directly constructed message reads the same kind of defaults as one made by create() or
  // parsed from "{}".
  EXPECT_EQ(kovisrt::ConnectionStats().rtt(), -1);
  EXPECT_EQ(media::ProgramID().programId(), -1);
  EXPECT_EQ(media::SampleDesc().sampleType().name(), "SAMPLE_TYPE_UNSET");
}

TEST(UiMessageMerge, ReadsTheEngineStatisticsText) {
  // As the engine prints it: schema names, 64-bit integers as strings, enumerations by name.
  const char* text = R"({"id":"READ","runtime_seconds":"42","input_stats":{"add_counter":{"bytes":"1316",
    "bitrate_bps":"8000000","bitrate_str":"8.00 Mbps"},"endpoints":[{"srt_stats":{"mode":"CONNECTION_MODE_CALLER",
    "state":"CONNECTION_STATE_CONNECTED","stats":[{"pkt_recv":"123","rtt":12,"mbps_recv_rate":7.5,
    "pkt_retrans_recv":3,"history_was_cleared":"TRISTATE_TRUE"}]}}],"esstats":[{"format":"h264",
    "audio":{"samplerate":48000,"channels":2}}]}})";
  // Strings such as "42" and "8000000" have to land in 64-bit fields as numbers, while plain JSON
  // numbers fill fields such as rtt and samplerate.
  iostats::IOStats stats = iostats::IOStats::fromJsonText(text);
  EXPECT_EQ(stats.runtimeSeconds(), 42);
  EXPECT_EQ(stats.inputStats().addCounter().bitrateBps(), 8000000u);
  EXPECT_EQ(stats.inputStats().addCounter().bitrateStr(), "8.00 Mbps");
  // Fatal, because the next line indexes the list.
  ASSERT_EQ(stats.inputStats().endpoints().size(), 1);
  const kovisrt::ConnectionInfo srt = stats.inputStats().endpoints()[0].srtStats();
  EXPECT_EQ(srt.mode().number(), kovisrt::ConnectionMode::CONNECTION_MODE_CALLER);
  EXPECT_EQ(srt.state().number(), kovisrt::ConnectionState::CONNECTION_STATE_CONNECTED);
  EXPECT_EQ(srt.stats()[0].pktRecv(), 123);
  EXPECT_EQ(srt.stats()[0].rtt(), 12);
  EXPECT_EQ(srt.stats()[0].mbpsRecvRate(), 7.5);
  EXPECT_EQ(srt.stats()[0].pktRetransRecv(), 3);
  // Not in the text, so it reads its default of -1 even though other fields of the same message
  // are set.
  EXPECT_EQ(srt.stats()[0].msecRecvBuf(), -1);
  EXPECT_EQ(stats.inputStats().esstats()[0].audio().samplerate(), 48000);
  // An end point without SRT statistics reads an empty ConnectionInfo.
  EXPECT_TRUE(iostats::EndPoint::fromJsonText("{}").srtStats().stats().isEmpty());
}

TEST(UiMessageMerge, StrictRulesTable) {
  // Each case stands alone and is parsed as a whole IOStats, so a field deep in the tree needs its
  // full path of keys around it.
  struct Case {
    const char* json;
    bool fails;
  };
  // Some pairs differ in one detail. For rtt, 2147483647 is the largest int32 and passes, while
  // one more fails, also when written as a string. A null leaves a field unset, but as a list
  // element it is refused. Numbers may come as strings; booleans may not. An enumeration takes a
  // name or a number, and the number has to be known: 102 passes and 99 does not. The largest
  // uint64, 18446744073709551615, passes as a string.
  const Case cases[] = {
      {R"({"runtime_seconds":"12"})", false},
      {R"({"runtime_seconds":12})", false},
      {R"({"runtime_seconds":"12x"})", true},
      {R"({"runtime_seconds":1.5})", true},
      {R"({"bogus":1})", true},                                                         // unknown key
      {R"({"input_stats":{"endpoints":[{"srt_stats":{"nope":1}}]}})", true},          // unknown at depth
      {R"({"input_stats":{"endpoints":[{"srt_stats":{"stats":[{"rtt":2147483647}]}}]}})", false},
      {R"({"input_stats":{"endpoints":[{"srt_stats":{"stats":[{"rtt":"2147483648"}]}}]}})", true},  // int32 range
      {R"({"input_stats":{"endpoints":[{"srt_stats":{"stats":[{"rtt":-2147483649}]}}]}})", true},
      {R"({"input_stats":{"endpoints":[{"srt_stats":{"stats":[{"rtt":null}]}}]}})", false},
      {R"({"input_stats":{"endpoints":[null]}})", true},                              // null element
      {R"({"input_stats":{"endpoints":{}}})", true},                                  // not a list
      {R"({"input_stats":[]})", true},                                                // not an object
      {R"({"state":"STATE_RUNNING"})", false},
      {R"({"state":102})", false},
      {R"({"state":"state_running"})", true},                                         // case matters
      {R"({"state":99})", true},
      {R"({"state":true})", true},
      {R"({"hidden":"true"})", true},
      {R"({"id":5})", true},
      {R"({"input_stats":{"add_counter":{"bytes":"-1"}}})", true},                    // uint64 range
      {R"({"input_stats":{"add_counter":{"bytes":"18446744073709551615"}}})", false},
      {R"({"input_stats":{"esstats":[{"add_framerate":{"fps":"29.97"}}]}})", false},
      {R"({"input_stats":{"esstats":[{"add_framerate":{"fps":"fast"}}]}})", true},
      {R"([])", true},                                                                // top level list
      {R"({"id":"x",)", true},                                                         // not JSON
  };
  // The JSON text is printed with a failure, as the cases have no names.
  for (const Case& c : cases) EXPECT_EQ(Fails(c.json), c.fails) << c.json;
}

TEST(UiMessageMerge, EnumerationsAndNamesAsTheUiTableHasThem) {
  // The value is pasted in as raw JSON, so a caller passes the quotes itself: "10" is a number
  // here, while a name needs escaped quotes around it.
  auto videoType = [](const char* value) {
    return media::VideoSampleDesc::fromJsonText(std::string("{\"video_type\":") + value + "}").videoType();
  };
  EXPECT_EQ(videoType("\"VIDEO_TYPE_H264\"").number(), 10);
  EXPECT_EQ(videoType("10"), videoType("\"VIDEO_TYPE_H264\""));
  // Wrong case, a name the UI's table does not hold, and the name and number of a value the UI
  // left out. All four have to throw and not fall back to a default.
  for (const char* bad : {"\"video_type_h264\"", "\"VIDEO_TYPE_AVC\"", "\"VIDEO_TYPE_VVC\"", "50"}) {
    EXPECT_THROW(videoType(bad), FormatError) << bad;
  }
  // The JSON name and the schema name set the one field.
  EXPECT_EQ(iostats::SampleCounter::fromJsonText(R"({"bitrateStr":"a"})").bitrateStr(), "a");
  // With both spellings in one object the field ends up with the value under bitrateStr, which
  // here is also the later one.
  EXPECT_EQ(iostats::SampleCounter::fromJsonText(R"({"bitrate_str":"a","bitrateStr":"b"})").bitrateStr(), "b");
  // The field's JSON name is made by dropping the underscores and raising the letter after them,
  // which turns __deprecated_realtime into DeprecatedRealtime.
  EXPECT_EQ(media::StreamSampleDesc::fromJsonText(R"({"DeprecatedRealtime":true})").DeprecatedRealtime(), true);
  EXPECT_EQ(media::StreamSampleDesc::fromJsonText(R"({"__deprecated_realtime":true})").DeprecatedRealtime(), true);
  // pkt_retrans_recv is found by name whatever its number.
  EXPECT_EQ(kovisrt::ConnectionStats::fromJsonText(R"({"pkt_retrans_recv":4})").pktRetransRecv(), 4);
  // A required field left out is accepted.
  EXPECT_EQ(media::SampleDesc::fromJsonText("{}").sampleType().number(), 0);
}

TEST(UiMessageMerge, BytesAreStandardBase64) {
  media::TSStreamDescriptor d = media::TSStreamDescriptor::fromJsonText(R"({"stream_descriptor":"CgRlbmcA"})");
  // The length is given because the data ends in a zero byte, which would otherwise be lost. The
  // literal is split after \x04 because a hex escape takes in every hex digit that follows, and
  // the e of "eng" is one.
  EXPECT_EQ(d.streamDescriptor(), QByteArray("\x0a\x04""eng\x00", 6));
  // A character outside the alphabet, a text of three characters where base64 works in groups of
  // four, and a number in place of a string.
  for (const char* bad : {R"({"stream_descriptor":"CgRl*mcA"})", R"({"stream_descriptor":"CgR"})",
                          R"({"stream_descriptor":7})"}) {
    EXPECT_THROW(media::TSStreamDescriptor::fromJsonText(bad), FormatError) << bad;
  }
}

TEST(UiMessageMerge, ErrorNamesThePathOfKeys) {
  try {
    // The first end point is empty and valid, so the fault sits in the second one and the path has
    // to say endpoints[1]: indexes count from 0.
    iostats::IOStats::fromJsonText(R"({"input_stats":{"endpoints":[{},{"srt_stats":{"stats":[{"rtt":"x"}]}}]}})");
    FAIL();
  } catch (const FormatError& error) {
    // The whole text is compared: the keys as they stand in the JSON joined by dots, list
    // positions in brackets, then a colon and the reason.
    EXPECT_EQ(std::string(error.what()), "input_stats.endpoints[1].srt_stats.stats[0].rtt: string does not hold an integer");
  }
}
