/*
 * Tests the engine's protobuf helpers together with the schemas they carry. Most checks build a
 * message, send it through JSON, the binary format or base64, and compare the exact text or bytes,
 * because these leave the process. The schema tests walk the descriptors of the linked files, so a
 * new field or message is covered without an edit here, while tables pin the numbers, names and
 * defaults that must not move. The remaining tests cover the small builders and comparisons, above
 * all when a field counts as present and what happens to the target on failure.
 */
#include "zvmaf/common/zvmaf_protobuf.h"

#include <gtest/gtest.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/any.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/reflection.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/zvmaf_file.pb.h"
#include "common/zvmaf_uri.pb.h"
#include "ffmpeg/zvmaf_ffmpeg.pb.h"
#include "iostats/zvmaf_iostats.pb.h"
#include "iostats/zvmaf_kovisrt.pb.h"
#include "iostats/zvmaf_prompeg.pb.h"
#include "iostats/zvmaf_socketio.pb.h"
#include "media/zvmaf_media.pb.h"
#include "zviorouter/zvmaf_zviorouter.pb.h"
#include "zviorouter/zvmaf_zviorouter_tsoutput.pb.h"
#include "zviostatsd/zvmaf_zviostatsd.pb.h"
#include "zvlogd/zvmaf_zvlogd.pb.h"
#include "zvmaf/common/zvmaf_base64.h"
#include "zvmaf/common/zvmaf_protobuf_repeated.h"
#include "zvmaf/common/zvmaf_quotient.h"
#include "zvmaf/common/zvmaf_timestamp.h"
#include "zvmaf_command.h"

namespace {

namespace pb = google::protobuf;
namespace proto = zvmaf::proto;

// The starting text shows up in the comparison if the printer appends to the output or leaves it
// untouched.
std::string Json(const pb::Message& message) {
  std::string out = "unchanged";
  EXPECT_TRUE(zvmaf::Protobuf::SerializeToJSONString(out, message));
  return out;
}

TEST(ProtobufJson, PrintsOnlyPresentFieldsWithSchemaNames) {
  proto::Quotient q;
  EXPECT_EQ(Json(q), "{}");
  q.set_num(1);
  q.set_den(90000);
  EXPECT_EQ(Json(q), R"({"num":1,"den":90000})");

  proto::TimeStamp ts;
  ts.set_ticks(90000);
  // The JSON mapping writes 64-bit integers as quoted strings, since many readers hold numbers as
  // doubles and would lose digits. 32-bit values such as num and den stay bare.
  EXPECT_EQ(Json(ts), R"({"ticks":"90000"})");
  ts.set_ticks(-9223372036854775807LL);  // explicitly set to the default: printed
  EXPECT_EQ(Json(ts), R"({"ticks":"-9223372036854775807"})");

  proto::ParameterDescription description;
  // Set by number and printed by name, which ties 8 to PARAMETER_TYPE_INT.
  description.set_type(static_cast<proto::ParameterType>(8));
  EXPECT_EQ(Json(description), R"({"type":"PARAMETER_TYPE_INT"})");

  proto::MovingAverage average;
  average.set_sample_count(12345);
  average.set_window_size(30);
  average.set_average(-2);
  EXPECT_EQ(Json(average), R"({"sample_count":"12345","window_size":30,"average":"-2"})");

  zvmaf::socketio::proto::SocketConfig config;
  // The getter returns the declared default although the field is absent. Setting that same value
  // makes the field present, and from then on it is printed.
  EXPECT_EQ(config.local_port(), -1);
  EXPECT_EQ(Json(config), "{}");
  config.set_local_port(-1);
  EXPECT_EQ(Json(config), R"({"local_port":-1})");

  proto::KeyValuePair pair;
  pair.set_key("k");
  // The length is given because the first byte is zero and would end a C string. Bytes fields
  // print as base64: "k" becomes "aw==" and the bytes 00 FF become "AP8=".
  pair.set_value(std::string("\x00\xff", 2));
  EXPECT_EQ(Json(pair), R"({"key":"aw==","value":"AP8="})");
}

// When several names share a number, the one declared first is what descriptors and JSON give
// back. Reordering such names in a schema would therefore change the printed text even though the
// numbers stay.
TEST(ProtobufJson, EnumAliasesPrintTheirFirstName) {
  const struct {
    int number;
    const pb::EnumDescriptor* descriptor;
    const char* name;
  } cases[] = {
      {1, proto::TriState_descriptor(), "TRISTATE_TRUE"},
      {0, proto::TriState_descriptor(), "TRISTATE_UNSET"},
      {2, proto::TriState_descriptor(), "TRISTATE_FALSE"},
      {12, proto::ByteOrder_descriptor(), "BYTE_ORDER_S16LE"},
      {60, proto::ByteOrder_descriptor(), "BYTE_ORDER_F32LE"},
      {1, proto::PacingMethod_descriptor(), "PACING_METHOD_SOURCE"},
      {2, proto::PacingMethod_descriptor(), "PACING_METHOD_DESTINATION"},
      {0, proto::BufferOperation_descriptor(), "BUFFER_OPERATION_NONE"},
      {0, proto::Repitition_descriptor(), "REPETITION_NONE"},
      {0, proto::FlowControl_descriptor(), "FLOW_CONTROL_NONE"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.descriptor->FindValueByNumber(c.number)->name(), c.name);
  }
  zvmaf::kovisrt::proto::ConnectionStats stats;
  // Set through other names for 1 and 2, yet printed as TRUE and FALSE.
  stats.set_history_was_cleared(proto::TRISTATE_YES);
  stats.set_history_was_consistent(proto::TRISTATE_FAILURE);
  EXPECT_EQ(Json(stats), R"({"history_was_cleared":"TRISTATE_TRUE","history_was_consistent":"TRISTATE_FALSE"})");
  // A number without any name gives an empty string, not a failure.
  EXPECT_EQ(proto::TriState_Name(static_cast<proto::TriState>(3)), "");
}

TEST(ProtobufJson, NonFiniteDoublesAndNegativeEnums) {
  zvmaf::kovisrt::proto::ConnectionStats stats;
  // JSON has no number for these values, so they are printed as quoted words.
  stats.set_send_period(std::numeric_limits<double>::quiet_NaN());
  stats.set_max_bw(std::numeric_limits<double>::infinity());
  stats.set_mbps_send_rate(-std::numeric_limits<double>::infinity());
  EXPECT_EQ(Json(stats), R"({"send_period":"NaN","max_bw":"Infinity","mbps_send_rate":"-Infinity"})");

  zvmaf::socketio::proto::SessionStats session;
  session.set_state(zvmaf::socketio::proto::SESSION_STATE_FAILED);
  EXPECT_EQ(Json(session), R"({"state":"SESSION_STATE_FAILED"})");
  std::string bytes;
  // Takes the same value through the binary format too, so the enum is checked on both ways out of
  // the process.
  ASSERT_TRUE(zvmaf::Protobuf::SerializeToString(bytes, session));
  zvmaf::socketio::proto::SessionStats back;
  ASSERT_TRUE(zvmaf::Protobuf::ParseFromString(back, bytes));
  EXPECT_EQ(back.state(), zvmaf::socketio::proto::SESSION_STATE_FAILED);
}

TEST(ProtobufJson, PrinterFailureIsReportedWithEmptyOutput) {
  // An Any whose type cannot be resolved is one message the printer refuses.
  google::protobuf::Any any;
  any.set_type_url("type.googleapis.com/zvmaf.NoSuchMessage");
  any.set_value("\x08\x01");
  // A failed print has to empty the output, so a caller who ignores the result cannot mistake the
  // older text for this message.
  std::string out = "stale";
  EXPECT_FALSE(zvmaf::Protobuf::SerializeToJSONString(out, any));
  EXPECT_EQ(out, "");
}

TEST(ProtobufJson, ParsesSchemaAndCamelNamesAndLeavesMessageOnFailure) {
  proto::Quotient q;
  EXPECT_TRUE(zvmaf::Protobuf::ParseFromJSONString(q, R"({"num":1,"den":2})"));
  EXPECT_EQ(q.num(), 1);
  EXPECT_EQ(q.den(), 2);
  // An unknown key fails the whole parse. The message keeps what it had from the earlier success,
  // which the checks on num and den rely on.
  EXPECT_FALSE(zvmaf::Protobuf::ParseFromJSONString(q, R"({"numerator":1})"));
  EXPECT_EQ(q.num(), 1);
  // Text that breaks off in the middle is refused in the same way, again without touching the
  // message.
  EXPECT_FALSE(zvmaf::Protobuf::ParseFromJSONString(q, std::string("{\"num\":")));
  EXPECT_EQ(q.den(), 2);

  proto::MovingAverage average;
  // Mixes both accepted spellings, camel case and the schema's own name, and gives the 64-bit
  // count as a string, which is how the printer writes it.
  EXPECT_TRUE(zvmaf::Protobuf::ParseFromJSONString(average, R"({"sampleCount":"7","window_size":3})"));
  EXPECT_EQ(average.sample_count(), 7u);
  EXPECT_EQ(average.window_size(), 3);

  proto::ParameterDescription description;
  // An enum may be given by name or by number, but a name the schema does not know is an error.
  EXPECT_FALSE(zvmaf::Protobuf::ParseFromJSONString(description, R"({"type":"PARAMETER_TYPE_NOPE"})"));
  EXPECT_TRUE(zvmaf::Protobuf::ParseFromJSONString(description, R"({"type":9})"));
  EXPECT_EQ(description.type(), proto::PARAMETER_TYPE_UINT);
}

// Every message of every schema: a message with every field set prints exactly its declared
// field names, and the text reads back to the same message.
void SetEveryField(pb::Message& message, int depth) {
  const pb::Descriptor* descriptor = message.GetDescriptor();
  const pb::Reflection* reflection = message.GetReflection();
  // Each kind of field gets its own value, 7 for int32, 8 for int64 and so on, so a mix-up between
  // types would show. A repeated field gets one element.
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const pb::FieldDescriptor* field = descriptor->field(i);
    const bool repeated = field->is_repeated();
    switch (field->cpp_type()) {
      case pb::FieldDescriptor::CPPTYPE_INT32:
        // Reflection treats Set on a repeated field, or Add on a singular one, as a fatal misuse,
        // so the choice has to be made for each field.
        repeated ? reflection->AddInt32(&message, field, 7) : reflection->SetInt32(&message, field, 7);
        break;
      case pb::FieldDescriptor::CPPTYPE_INT64:
        repeated ? reflection->AddInt64(&message, field, 8) : reflection->SetInt64(&message, field, 8);
        break;
      case pb::FieldDescriptor::CPPTYPE_UINT32:
        repeated ? reflection->AddUInt32(&message, field, 9) : reflection->SetUInt32(&message, field, 9);
        break;
      case pb::FieldDescriptor::CPPTYPE_UINT64:
        repeated ? reflection->AddUInt64(&message, field, 10) : reflection->SetUInt64(&message, field, 10);
        break;
      case pb::FieldDescriptor::CPPTYPE_DOUBLE:
        // 1.5 here and 2.5 for floats have exact binary forms, so they come back from JSON text
        // unchanged.
        repeated ? reflection->AddDouble(&message, field, 1.5) : reflection->SetDouble(&message, field, 1.5);
        break;
      case pb::FieldDescriptor::CPPTYPE_FLOAT:
        repeated ? reflection->AddFloat(&message, field, 2.5f) : reflection->SetFloat(&message, field, 2.5f);
        break;
      case pb::FieldDescriptor::CPPTYPE_BOOL:
        repeated ? reflection->AddBool(&message, field, true) : reflection->SetBool(&message, field, true);
        break;
      case pb::FieldDescriptor::CPPTYPE_STRING:
        repeated ? reflection->AddString(&message, field, "x") : reflection->SetString(&message, field, "x");
        break;
      case pb::FieldDescriptor::CPPTYPE_ENUM: {
        // Takes the last declared value by position, so no enum's numbers need to be known here.
        const pb::EnumValueDescriptor* value = field->enum_type()->value(field->enum_type()->value_count() - 1);
        repeated ? reflection->AddEnum(&message, field, value) : reflection->SetEnum(&message, field, value);
        break;
      }
      case pb::FieldDescriptor::CPPTYPE_MESSAGE:
        // Ends the recursion for messages that contain themselves. The caller starts at 0, so
        // message fields are filled down to depth 3; a message at depth 4 gets its plain fields
        // but no further messages.
        if (depth < 4) {
          SetEveryField(repeated ? *reflection->AddMessage(&message, field)
                                 : *reflection->MutableMessage(&message, field),
                        depth + 1);
        }
        break;
    }
  }
}

std::set<std::string> TopLevelKeys(const std::string& json) {
  // Keys at depth 1 of a compact object: a quoted text followed by ':' at that depth.
  std::set<std::string> keys;
  // A single pass over the text. For {"a":{"b":1},"c":"x"} the result is a and c: "b" closes at
  // depth 2, and "x" is followed by a brace rather than a colon.
  int depth = 0;
  bool inString = false;
  std::string current;
  for (size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (inString) {
      if (c == '\\') {
        // Takes the character after the backslash as it is, so an escaped quote does not end the
        // string. Escapes are not decoded further, which is enough for finding where a key ends.
        current += json[++i];
      } else if (c == '"') {
        inString = false;
        // The colon has to follow the quote directly, which holds for the compact form the printer
        // writes.
        if (depth == 1 && i + 1 < json.size() && json[i + 1] == ':') keys.insert(current);
      } else {
        current += c;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
      current.clear();
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return keys;
}

// Fills each top-level message, then sends it through JSON and through the binary format. Nested
// message types have no turn of their own; they are covered where a field of a top-level message
// uses them.
TEST(ProtobufSchemas, EveryMessageRoundTripsThroughBinaryAndJsonWithSchemaKeys) {
  const char* files[] = {
      "common/zvmaf_common.proto",   "common/zvmaf_uri.proto",
      "common/zvmaf_file.proto",     "iostats/zvmaf_socketio.proto",
      "ffmpeg/zvmaf_ffmpeg.proto",   "iostats/zvmaf_kovisrt.proto",
      "iostats/zvmaf_prompeg.proto", "zviorouter/zvmaf_zviorouter_tsoutput.proto",
      "zviostatsd/zvmaf_zviostatsd.proto", "zvlogd/zvmaf_zvlogd.proto",
      "media/zvmaf_media.proto",     "iostats/zvmaf_iostats.proto",
      "zviorouter/zvmaf_zviorouter.proto",
  };
  // Make sure every generated file is linked in before looking it up in the pool.
  std::vector<const pb::Descriptor*> linked;
  // Naming a class from a file makes the linker keep that file's generated code. Without such a
  // use, a static library could drop it and the lookup by file name below would return null.
  linked.push_back(proto::ParsedURI::descriptor());
  linked.push_back(proto::FileInfo::descriptor());
  linked.push_back(zvmaf::socketio::proto::SessionStats::descriptor());
  linked.push_back(zvmaf::ffmpeg::proto::FormatList::descriptor());
  linked.push_back(zvmaf::kovisrt::proto::ConnectionInfo::descriptor());
  linked.push_back(zvmaf::prompeg::proto::FecStats::descriptor());
  linked.push_back(zvmaf::zviorouter::tsoutput::proto::SessionConfig::descriptor());
  linked.push_back(zvmaf::zviostatsd::proto::RPCRequest::descriptor());
  linked.push_back(zvmaf::zvlogd::proto::RPCRequest::descriptor());
  linked.push_back(zvmaf::media::proto::SampleTransport::descriptor());
  linked.push_back(zvmaf::iostats::proto::PipeLine::descriptor());

  pb::MessageFactory* factory = pb::MessageFactory::generated_factory();
  int messages = 0;
  for (const char* name : files) {
    const pb::FileDescriptor* file = pb::DescriptorPool::generated_pool()->FindFileByName(name);
    // Stops the test here, as the next line reads through the pointer.
    ASSERT_NE(file, nullptr) << name;
    EXPECT_EQ(file->options().optimize_for(), pb::FileOptions::SPEED) << name;
    for (int m = 0; m < file->message_type_count(); ++m, ++messages) {
      const pb::Descriptor* descriptor = file->message_type(m);
      // New() hands over ownership, so the result goes straight into a unique_ptr. The factory
      // keeps the prototype itself.
      std::unique_ptr<pb::Message> full(factory->GetPrototype(descriptor)->New());
      SetEveryField(*full, 0);

      std::set<std::string> declared;
      for (int i = 0; i < descriptor->field_count(); ++i) declared.insert(descriptor->field(i)->name());
      std::string json;
      ASSERT_TRUE(zvmaf::Protobuf::SerializeToJSONString(json, *full)) << descriptor->full_name();
      // Compares whole sets, so a field that was not printed fails as surely as a key under
      // another name.
      EXPECT_EQ(TopLevelKeys(json), declared) << descriptor->full_name() << " " << json;
      // The strings filled in are just "x", so any blank or line break would come from the
      // printer's own layout.
      EXPECT_EQ(json.find_first_of(" \n"), std::string::npos) << json;

      std::unique_ptr<pb::Message> fromJson(full->New());
      ASSERT_TRUE(zvmaf::Protobuf::ParseFromJSONString(*fromJson, json)) << json;
      std::string a, b;
      ASSERT_TRUE(zvmaf::Protobuf::SerializeToString(a, *full));
      ASSERT_TRUE(zvmaf::Protobuf::SerializeToString(b, *fromJson));
      // Compares the serialized bytes of both messages, which takes in nested messages and field
      // presence in one step.
      EXPECT_EQ(a, b) << descriptor->full_name();

      std::unique_ptr<pb::Message> fromBinary(full->New());
      // Parses the bytes of the full message, not those of the JSON copy, so the two round trips
      // are checked apart from each other.
      ASSERT_TRUE(zvmaf::Protobuf::ParseFromString(*fromBinary, a));
      EXPECT_EQ(fromBinary->DebugString(), full->DebugString());

      // Only a complete message may be printed: an empty one with a required field is not.
      std::unique_ptr<pb::Message> empty(full->New());
      if (empty->IsInitialized()) {
        EXPECT_EQ(Json(*empty), "{}") << descriptor->full_name();
      }
    }
  }
  // A floor on the number of messages visited, so the test cannot pass because the loops found
  // next to nothing.
  EXPECT_GT(messages, 90);
}

// The default a field declares, as text ("-1", "true", "ON", an enum value's name).
std::string DefaultText(const pb::FieldDescriptor* field) {
  // Turns each default into text so that one table can hold defaults of different types. Enum
  // defaults are given by name, and message and float fields fall through to an empty text.
  switch (field->cpp_type()) {
    case pb::FieldDescriptor::CPPTYPE_INT32: return std::to_string(field->default_value_int32());
    case pb::FieldDescriptor::CPPTYPE_INT64: return std::to_string(field->default_value_int64());
    case pb::FieldDescriptor::CPPTYPE_UINT32: return std::to_string(field->default_value_uint32());
    case pb::FieldDescriptor::CPPTYPE_UINT64: return std::to_string(field->default_value_uint64());
    // Cut to a whole number, so a default of -1.0 reads "-1". A fraction would not show, and the
    // tables therefore hold whole values for doubles.
    case pb::FieldDescriptor::CPPTYPE_DOUBLE: return std::to_string(static_cast<int>(field->default_value_double()));
    case pb::FieldDescriptor::CPPTYPE_BOOL: return field->default_value_bool() ? "true" : "false";
    case pb::FieldDescriptor::CPPTYPE_ENUM: return field->default_value_enum()->name();
    case pb::FieldDescriptor::CPPTYPE_STRING: return field->default_value_string();
    default: return "";
  }
}

// The figures that leave the engine: their names, numbers and defaults are what the UI and
// stored texts rely on.
TEST(ProtobufSchemas, FieldsTheUiReadsKeepTheirNumbersAndDefaults) {
  // Numbers are part of the binary format and names part of the JSON text, so changing either
  // would make stored data unreadable or read as another field. An empty last column marks rows
  // where only the number is checked.
  const struct {
    const pb::Descriptor* message;
    const char* field;
    int number;
    const char* defaultText;
  } cases[] = {
      {proto::TimeStamp::descriptor(), "ticks", 1, "-9223372036854775807"},
      {proto::TimeStamp::descriptor(), "timebase", 2, ""},
      {proto::MovingAverage::descriptor(), "sample_count", 1, "0"},
      {proto::MovingAverage::descriptor(), "average", 3, "0"},
      {proto::DataBuffer::descriptor(), "type", 1, "-1"},
      {proto::DebugInfo::descriptor(), "timestamp_us", 12, "-1"},
      {proto::ParsedURI::descriptor(), "port_number", 14, "-1"},
      {proto::ParsedURI::descriptor(), "parser_status", 3, "PARSER_STATUS_UNSET"},
      {zvmaf::socketio::proto::SocketConfig::descriptor(), "local_port", 31, "-1"},
      {zvmaf::socketio::proto::SessionStats::descriptor(), "conn_stats", 100, ""},
      {zvmaf::kovisrt::proto::ConnectionInfo::descriptor(), "state", 12, "CONNECTION_STATE_CLOSED"},
      {zvmaf::kovisrt::proto::ConnectionInfo::descriptor(), "stats", 20, ""},
      {zvmaf::kovisrt::proto::ConnectionStats::descriptor(), "pkt_recv", 13, "-1"},
      {zvmaf::kovisrt::proto::ConnectionStats::descriptor(), "pkt_drop_recv", 23, "-1"},
      {zvmaf::kovisrt::proto::ConnectionStats::descriptor(), "pkt_lost_recv", 15, "-1"},
      {zvmaf::kovisrt::proto::ConnectionStats::descriptor(), "rtt", 36, "-1"},
      {zvmaf::kovisrt::proto::ConnectionStats::descriptor(), "msec_recv_buf", 48, "-1"},
      {zvmaf::kovisrt::proto::ConnectionStats::descriptor(), "msec_recv_delay", 49, "-1"},
      {zvmaf::kovisrt::proto::ConnectionStats::descriptor(), "mbps_recv_rate", 103, "0"},
      {zvmaf::kovisrt::proto::ConnectionStats::descriptor(), "pkt_retrans_recv", 309, "-1"},
      {zvmaf::kovisrt::proto::ConnectionStats::descriptor(), "byte_retrans", 28, "0"},
      {zvmaf::kovisrt::proto::ConnectionStats::descriptor(), "key_length", 101, "KEY_LENGTH_UNSET"},
      {zvmaf::prompeg::proto::FecStats::descriptor(), "dropped_fecrow_pkts", 22, "0"},
      {zvmaf::iostats::proto::EndPoint::descriptor(), "socketio_stats", 49, ""},
      {zvmaf::iostats::proto::EndPoint::descriptor(), "srt_stats", 50, ""},
      {zvmaf::iostats::proto::EndPoint::descriptor(), "fec_stats", 51, ""},
      {zvmaf::zviorouter::tsoutput::proto::SessionConfig::descriptor(), "output_pacing_enabled", 45, "true"},
      {zvmaf::zviorouter::tsoutput::proto::SessionConfig::descriptor(), "output_pacing_interval", 46, "-1"},
      {zvmaf::zvlogd::proto::LogMessage::descriptor(), "log_level", 20, "ZVLOG_LEVEL_UNSET"},
      {zvmaf::zviostatsd::proto::SessionStats::descriptor(), "state", 10, "STATE_UNSET"},
  };
  for (const auto& c : cases) {
    const pb::FieldDescriptor* field = c.message->FindFieldByName(c.field);
    // A renamed field ends the test with its full name instead of a null access on the next line.
    ASSERT_NE(field, nullptr) << c.message->full_name() << "." << c.field;
    EXPECT_EQ(field->number(), c.number) << field->full_name();
    // Message fields and repeated fields have no default of their own to compare.
    if (field->cpp_type() == pb::FieldDescriptor::CPPTYPE_MESSAGE || field->is_repeated()) continue;
    EXPECT_EQ(DefaultText(field), c.defaultText) << field->full_name();
  }
  // value(11) counts positions in the declaration, not enum numbers, so inserting a value earlier
  // in the enum shifts it.
  EXPECT_EQ(zvmaf::iostats::proto::State_descriptor()->value(11)->name(), "STATE_STARTING");
  EXPECT_TRUE(proto::ByteOrder_IsValid(243));
  EXPECT_FALSE(proto::ByteOrder_IsValid(244));
  // 36 lies within the range in use but has no name: the byte order numbers have gaps.
  EXPECT_FALSE(proto::ByteOrder_IsValid(36));
}

// What the media, statistics and router schemas promise beyond their -1 and UNSET defaults:
// the size of the big enums, the canonical name of every number that has several, and the
// defaults that differ from the convention.
TEST(ProtobufSchemas, MediaStatisticsAndRouterEnumsAndDefaults) {
  namespace media = zvmaf::media::proto;
  namespace router = zvmaf::zviorouter::proto;
  const struct {
    const pb::EnumDescriptor* descriptor;
    // The first count is of names, the second of distinct numbers, and the difference is the count
    // of extra names. VideoType has 56 - 53 = 3 and SampleType 15 - 9 = 6, which agrees with the
    // three and six rows these enums have in the next table.
    int names;
    int numbers;
  } sizes[] = {
      {media::PixelFormat_descriptor(), 260, 260}, {media::VideoType_descriptor(), 56, 53},
      {media::AudioType_descriptor(), 77, 77},     {zvmaf::iostats::proto::State_descriptor(), 33, 33},
      {media::SampleType_descriptor(), 15, 9},
  };
  for (const auto& c : sizes) {
    // A set drops repeats, so its size is the count of distinct numbers.
    std::set<int> numbers;
    for (int i = 0; i < c.descriptor->value_count(); ++i) numbers.insert(c.descriptor->value(i)->number());
    EXPECT_EQ(c.descriptor->value_count(), c.names) << c.descriptor->name();
    EXPECT_EQ(static_cast<int>(numbers.size()), c.numbers) << c.descriptor->name();
  }
  // Nine numbers, 0 to 8, without a gap, as the SampleType row above demands.
  for (int n = 0; n <= 8; ++n) EXPECT_TRUE(media::SampleType_IsValid(n)) << n;
  EXPECT_FALSE(media::SampleType_IsValid(9));

  // The lookup by number returns the name declared first, so these rows fix the order of names
  // that share a number, and with it what is printed.
  const struct {
    const pb::EnumDescriptor* descriptor;
    int number;
    const char* name;
  } canonical[] = {
      {media::FieldOrder_descriptor(), 1, "FIELD_ORDER_BOTTOM_FIELD_FIRST"},
      {media::FieldOrder_descriptor(), 2, "FIELD_ORDER_TOP_FIELD_FIRST"},
      {media::FieldType_descriptor(), 4, "FIELD_TYPE_TOP_FIELD_FIRST"},
      {media::FieldType_descriptor(), 5, "FIELD_TYPE_BOTTOM_FIELD_FIRST"},
      {media::FieldType_descriptor(), 6, "FIELD_TYPE_INTERLACED"},
      {media::VideoType_descriptor(), 10, "VIDEO_TYPE_H264"},
      {media::VideoType_descriptor(), 11, "VIDEO_TYPE_HEVC"},
      {media::VideoType_descriptor(), 50, "VIDEO_TYPE_VVC"},
      {media::MetaDataSubType_descriptor(), 10, "METADATA_SUBTYPE_APPLICATION_DEFINED_UNREG_START"},
      {media::SampleType_descriptor(), 1, "SAMPLE_TYPE_MUXED_STREAM"},
      {media::SampleType_descriptor(), 3, "SAMPLE_TYPE_AUDIO_CES"},
      {media::SampleType_descriptor(), 4, "SAMPLE_TYPE_VIDEO_CES"},
      {media::SampleType_descriptor(), 5, "SAMPLE_TYPE_IMAGE_CES"},
      {media::SampleType_descriptor(), 6, "SAMPLE_TYPE_SUBTITLE_CES"},
      {media::SampleType_descriptor(), 7, "SAMPLE_TYPE_DATA_CES"},
  };
  // Keyed by the enum's full name as well as the number, since a number such as 1 occurs in more
  // than one enum.
  std::set<std::pair<std::string, int>> listed;
  for (const auto& c : canonical) {
    EXPECT_EQ(c.descriptor->FindValueByNumber(c.number)->name(), c.name);
    listed.insert({c.descriptor->full_name(), c.number});
  }
  // No other number in these files has a second name.
  for (const char* name : {"media/zvmaf_media.proto", "iostats/zvmaf_iostats.proto",
                           "zviorouter/zvmaf_zviorouter.proto"}) {
    const pb::FileDescriptor* file = pb::DescriptorPool::generated_pool()->FindFileByName(name);
    ASSERT_NE(file, nullptr) << name;
    std::vector<const pb::EnumDescriptor*> enums;
    for (int i = 0; i < file->enum_type_count(); ++i) enums.push_back(file->enum_type(i));
    // Enums declared inside top-level messages are collected too; the file's own list does not
    // contain them.
    for (int m = 0; m < file->message_type_count(); ++m) {
      for (int i = 0; i < file->message_type(m)->enum_type_count(); ++i) enums.push_back(file->message_type(m)->enum_type(i));
    }
    for (const pb::EnumDescriptor* e : enums) {
      // Counts the names for each number. A number with two or more has to be in the table above,
      // so a new second name cannot be added without also settling which name is printed.
      std::map<int, int> names;
      for (int i = 0; i < e->value_count(); ++i) ++names[e->value(i)->number()];
      for (const auto& [number, count] : names) {
        if (count > 1) {
          EXPECT_TRUE(listed.count({e->full_name(), number})) << e->full_name() << " " << number;
        }
      }
    }
  }

  // Only defaults are compared here, not field numbers. A flag that defaults to true or ON is
  // active when a stored configuration leaves it out, so a changed default would alter existing
  // setups without any message.
  const struct {
    const pb::Descriptor* message;
    const char* field;
    const char* defaultText;
  } defaults[] = {
      {media::Plane::descriptor(), "offset", "0"},
      {media::Plane::descriptor(), "stride", "0"},
      {media::VideoEnCoderParams::descriptor(), "auto_config_mode", "ON"},
      {media::VideoEnCoderParams::descriptor(), "verbose", "0"},
      {media::CCChannelData::descriptor(), "cc_channel", "0"},
      {router::DeMuxerInputConfig::descriptor(), "probe_size_bytes", "2500000"},
      {router::DeMuxerInputConfig::descriptor(), "max_analyze_duration", "20"},
      {router::DeMuxerInputConfig::descriptor(), "scan_all_pmts", "1"},
      {router::TSOutputConfig::descriptor(), "output_pacing_enabled", "true"},
      {router::IOEndPointSRT::descriptor(), "tsbpdmode", "true"},
      {router::IOEndPointSRT::descriptor(), "nakreport", "true"},
      {router::HLSOutputConfig::descriptor(), "segment_use_single_file", "true"},
      {router::HLSOutputConfig::descriptor(), "segment_strategy", "SEGMENT_STRATEGY_TARGET_TIME"},
      {router::HLSOutputConfig::descriptor(), "segment_delete_threshold", "1"},
      {router::DASHOutputConfig::descriptor(), "segment_enable_index_correction", "true"},
  };
  for (const auto& c : defaults) {
    const pb::FieldDescriptor* field = c.message->FindFieldByName(c.field);
    ASSERT_NE(field, nullptr) << c.message->full_name() << "." << c.field;
    EXPECT_EQ(DefaultText(field), c.defaultText) << field->full_name();
  }
}

TEST(ProtobufSchemas, UndefinedEnumNumbersOnTheWireStayUnknown) {
  // Field 3 (parser_status) with the varint 42.
  const std::string wire("\x18\x2a", 2);
  proto::ParsedURI uri;
  ASSERT_TRUE(zvmaf::Protobuf::ParseFromString(uri, wire));
  // A proto2 enum is closed: 42 has no name, so the parser puts it among the unknown fields and
  // the field reads as absent. Nothing is lost, because unknown fields are written out again, and
  // the bytes come back the same.
  EXPECT_FALSE(uri.has_parser_status());
  std::string again;
  ASSERT_TRUE(zvmaf::Protobuf::SerializeToString(again, uri));
  EXPECT_EQ(again, wire);

  // log_level = WARNING takes a two-byte key; a negative perrno is a ten-byte varint.
  zvmaf::zvlogd::proto::LogMessage log;
  log.set_log_level(zvmaf::zvlogd::proto::ZVLOG_LEVEL_WARNING);
  std::string bytes;
  ASSERT_TRUE(zvmaf::Protobuf::SerializeToString(bytes, log));
  // The key is the field number shifted left by three, 20 * 8 = 160. That is above 127, so it
  // takes two bytes, A0 01. The value 40 follows as 28.
  EXPECT_EQ(bytes, std::string("\xa0\x01\x28", 3));
  log.Clear();
  log.set_perrno(-1);
  ASSERT_TRUE(zvmaf::Protobuf::SerializeToString(bytes, log));
  // Two bytes for the key, then ten for the value: -1 is widened to 64 bits, and at seven bits per
  // byte that needs ten.
  EXPECT_EQ(bytes.size(), 2u + 10u);
}

TEST(ProtobufSchemas, DecodeRawShowsTheSchemaNumbers) {
  zvmaf::kovisrt::proto::ConnectionInfo info;
  info.set_url("srt://127.0.0.1:4200");
  info.set_reconnect_counter(1);
  // Nested on purpose, to see a three-digit field number inside a submessage.
  info.add_stats()->set_pkt_retrans_recv(5);
  std::string bytes;
  ASSERT_TRUE(zvmaf::Protobuf::SerializeToString(bytes, info));

  // protoc reads the message from its standard input and knows no schema here, so what it prints
  // are the bare numbers on the wire. The test needs protoc to be installed where it runs.
  const zvmaf_test::CommandResult raw = zvmaf_test::RunCommand("protoc --decode_raw", bytes);
  EXPECT_EQ(raw.exitCode, 0);
  const std::string& out = raw.out;
  EXPECT_NE(out.find("10: \"srt://127.0.0.1:4200\""), std::string::npos) << out;
  EXPECT_NE(out.find("30: 1"), std::string::npos) << out;
  // 20 is the stats field and 309 is pkt_retrans_recv within it, the same numbers as in the table
  // of fields above.
  EXPECT_NE(out.find("20 {\n  309: 5\n}"), std::string::npos) << out;
}

TEST(ProtobufWrappers, ParseAndSerializeFollowTheirOutputRules) {
  proto::Quotient q;
  q.set_num(3);
  // Empty input is a valid message without any fields. Parsing clears the target first, so the num
  // set before is gone.
  EXPECT_TRUE(zvmaf::Protobuf::ParseFromString(q, std::string()));
  EXPECT_FALSE(q.has_num());
  // A null pointer is accepted together with length 0, as it stands for the same empty input.
  EXPECT_TRUE(zvmaf::Protobuf::ParseFromString(q, nullptr, 0));

  std::string out = "old content";
  q.set_den(5);
  EXPECT_TRUE(zvmaf::Protobuf::SerializeToString(out, q));
  // 0x10 is the key of field 2 with a varint value, and 0x05 is the value of den. The old content
  // has been replaced, not extended.
  EXPECT_EQ(out, std::string("\x10\x05", 2));

  // Both bytes announce a further byte, so the first key never ends.
  EXPECT_FALSE(zvmaf::Protobuf::ParseFromString(q, std::string("\xff\xff", 2)));
  const pb::Message* none = nullptr;
  out = "kept";
  EXPECT_FALSE(zvmaf::Protobuf::SerializeToString(out, none));
  // A null message leaves the output as it was, unlike a failed JSON print, which empties it.
  EXPECT_EQ(out, "kept");
  pb::Message* noTarget = nullptr;
  EXPECT_FALSE(zvmaf::Protobuf::ParseFromString(noTarget, std::string("x")));
}

TEST(ProtobufWrappers, CopyMessageGoesThroughTheWireFormat) {
  // Quotient {num=1, den=2} and Version {major=1, minor=2} share numbers and wire types.
  proto::Quotient q;
  q.set_num(1);
  q.set_den(2);
  proto::Version v;
  // Not part of the source, so it shows whether the copy replaces the target or merges into it.
  v.set_patch(9);
  EXPECT_TRUE(zvmaf::Protobuf::CopyMessage(v, q));
  EXPECT_EQ(v.major(), 1);
  EXPECT_EQ(v.minor(), 2);
  // The target was cleared first, so patch did not survive the copy.
  EXPECT_FALSE(v.has_patch());
  EXPECT_FALSE(zvmaf::Protobuf::CopyMessage(static_cast<pb::Message*>(nullptr), q));
}

TEST(ProtobufWrappers, Base64FormsUseTheEngineCodec) {
  proto::Quotient q;
  q.set_num(1);
  q.set_den(90000);
  std::string text;
  ASSERT_TRUE(zvmaf::Protobuf::SerializeToBase64String(text, q, zvmaf::Base64::ALPHABET_STD, '='));
  std::string bytes;
  ASSERT_TRUE(zvmaf::Protobuf::SerializeToString(bytes, q));
  std::string direct;
  // Encodes the same bytes without the wrapper. Comparing the two shows that the wrapper adds
  // nothing of its own; 0 means success.
  ASSERT_EQ(zvmaf::Base64::EncodeOneShot(direct, bytes, zvmaf::Base64::ALPHABET_STD, '='), 0);
  EXPECT_EQ(text, direct);

  proto::Quotient back;
  ASSERT_TRUE(zvmaf::Protobuf::ParseFromBase64String(back, text, zvmaf::Base64::ALPHABET_STD, '='));
  EXPECT_EQ(back.den(), 90000);
  // Set so that the failed parse below has something to clear. Null text is refused, but the
  // message is emptied all the same, whereas a failed JSON parse leaves it alone.
  back.set_num(4);
  EXPECT_FALSE(zvmaf::Protobuf::ParseFromBase64String(back, static_cast<const char*>(nullptr),
                                                      zvmaf::Base64::ALPHABET_STD, '='));
  EXPECT_FALSE(back.has_num());

  zvmaf::Protobuf::SerializerBase64 serializer;
  proto::Quotient empty;
  // An empty message is a success with an empty text. The serializer is then used again, and the
  // second text replaces the first.
  EXPECT_EQ(serializer.SerializeMessage(empty, zvmaf::Base64::ALPHABET_STD, '='), 0);
  EXPECT_EQ(serializer.GetString(), "");
  EXPECT_EQ(serializer.SerializeMessage(q, zvmaf::Base64::ALPHABET_STD, '='), 0);
  EXPECT_EQ(serializer.GetString(), text);
  EXPECT_EQ(serializer.SerializeMessage(static_cast<const pb::Message*>(nullptr),
                                        zvmaf::Base64::ALPHABET_STD, '='),
            zvmaf::STATUS_NULL_POINTER_DEREFERENCE);
}

TEST(ProtobufWrappers, SerializerOffersBytesOnlyAfterSuccess) {
  zvmaf::Protobuf::Serializer serializer;
  // Before any call there is no buffer: null and size 0, not a pointer to empty data.
  EXPECT_EQ(serializer.GetData(), nullptr);
  EXPECT_EQ(serializer.GetSize(), 0u);
  proto::Version v;
  v.set_major(2);
  EXPECT_EQ(serializer.SerializeMessage(v), 0);
  // Has to stop on another size, because the next line reads two bytes from the raw pointer. They
  // are 0x08, the key of field 1 as a varint, and the value 2.
  ASSERT_EQ(serializer.GetSize(), 2u);
  EXPECT_EQ(std::string(static_cast<const char*>(serializer.GetData()), 2), std::string("\x08\x02", 2));
  EXPECT_EQ(serializer.SerializeMessage(static_cast<const pb::Message*>(nullptr)),
            zvmaf::STATUS_NULL_POINTER_DEREFERENCE);
}

TEST(ProtobufWrappers, DeleteRangeRefusesRangesOutsideTheField) {
  proto::KeyValuePairs pairs;
  auto& list = *pairs.mutable_kvpair();
  // Refused because the list is empty, although nothing would be deleted.
  EXPECT_FALSE(zvmaf::Protobuf::DeleteRange(list, 0, 0));
  for (const char* key : {"a", "b", "c"}) zvmaf::Append(list, key, "v");
  EXPECT_FALSE(zvmaf::Protobuf::DeleteRange(list, 3, 0));
  // Start 2 is valid, but 2 + 2 = 4 goes past the three elements. Nothing is deleted rather than
  // just the last one.
  EXPECT_FALSE(zvmaf::Protobuf::DeleteRange(list, 2, 2));
  EXPECT_FALSE(zvmaf::Protobuf::DeleteRange(list, -1, 1));
  // The start lies inside the list, so count 0 succeeds and leaves all three in place.
  EXPECT_TRUE(zvmaf::Protobuf::DeleteRange(list, 1, 0));
  EXPECT_EQ(list.size(), 3);
  EXPECT_TRUE(zvmaf::Protobuf::DeleteRange(list, 1, 2));
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list.Get(0).key(), "a");
}

TEST(MessageValueHelpers, EnumNames) {
  // The short name drops the prefix that the values of an enum share. A number without a name
  // gives "UNKNOWN", so the result can be printed without a null check.
  EXPECT_STREQ(zvmaf::GetShortName(proto::TRISTATE_TRUE), "TRUE");
  EXPECT_STREQ(zvmaf::GetShortName(static_cast<proto::TriState>(7)), "UNKNOWN");
  EXPECT_STREQ(zvmaf::GetName(proto::BUFFER_OPERATION_UNSET), "BUFFER_OPERATION_UNSET");
  EXPECT_STREQ(zvmaf::GetName(proto::EPOCH_PROCESS), "EPOCH_PROCESS");
  EXPECT_STREQ(zvmaf::GetShortName(proto::REPETITION_CONTINUOUS), "CONTINUOUS");
  EXPECT_STREQ(zvmaf::GetShortName(proto::ENDIAN_BYTE_ORDER_PDP), "PDP");
  // SLE16 is a second name for the same number, so the answer is the name declared first.
  EXPECT_STREQ(zvmaf::GetName(proto::BYTE_ORDER_SLE16), "BYTE_ORDER_S16LE");
  EXPECT_STREQ(zvmaf::GetShortName(proto::PARAMETER_TYPE_INT), "INT");
  EXPECT_STREQ(zvmaf::SelectBySignedness(static_cast<proto::Signedness>(5), "S", "U", "-"), "UNKONWN");
  EXPECT_STREQ(zvmaf::SelectBySignedness(proto::SIGNEDNESS_UNSIGNED, "S", "U", "-"), "U");
}

TEST(MessageValueHelpers, TriStateTests) {
  // The second argument is the answer for an unset value and has no say otherwise: an explicit
  // false stays false, and so does the undefined number 3.
  EXPECT_TRUE(zvmaf::IsTrue(proto::TRISTATE_UNSET, true));
  EXPECT_FALSE(zvmaf::IsTrue(proto::TRISTATE_FALSE, true));
  EXPECT_FALSE(zvmaf::IsTrue(static_cast<proto::TriState>(3), true));
  // The argument is the answer itself, not an assumed state. With false, an unset value is not
  // reported as false.
  EXPECT_FALSE(zvmaf::IsFalse(proto::TRISTATE_UNSET, false));
  EXPECT_TRUE(zvmaf::IsFalse(proto::TRISTATE_OFF, false));
  // False maps to 2 and not to 0, since 0 means unset.
  EXPECT_EQ(zvmaf::ToTriState(false), 2);
  EXPECT_TRUE(zvmaf::IsPrependOrAppend(proto::BUFFER_OPERATION_APPEND));
  EXPECT_TRUE(zvmaf::IsNotPrependOrAppend(proto::BUFFER_OPERATION_REPLACE));
}

TEST(MessageValueHelpers, ClearDefaultsLeavesOnlyValuesThatDiffer) {
  proto::DataBuffer buffer;
  // -1 is the declared default of type, so it is removed although it was set on purpose, and so is
  // the empty buffer. Only subtype differs from its default and stays.
  buffer.set_type(-1);
  buffer.set_subtype(3);
  buffer.set_buffer("");
  EXPECT_TRUE(zvmaf::ClearDefaults(buffer));
  EXPECT_EQ(Json(buffer), R"({"subtype":3})");

  proto::TimeStamp ts;
  // Zero is a real time here. The default of ticks is the large negative number, so 0 has to stay
  // in the message.
  ts.set_ticks(0);
  zvmaf::Set(ts.mutable_timebase(), 1, 90000);
  EXPECT_TRUE(zvmaf::ClearDefaults(ts));
  EXPECT_EQ(Json(ts), R"({"ticks":"0","timebase":{"num":1,"den":90000}})");
  ts.Clear();
  ts.set_ticks(-9223372036854775807LL);
  // Makes the submessage present without any content. It says nothing, so it is removed together
  // with the default ticks.
  ts.mutable_timebase();
  EXPECT_TRUE(zvmaf::ClearDefaults(ts));
  EXPECT_EQ(Json(ts), "{}");

  proto::Quotient q;
  // num goes because 0 is its default, while a den of 1 differs from its default and stays.
  q.set_num(0);
  q.set_den(1);
  EXPECT_TRUE(zvmaf::ClearDefaults(q));
  EXPECT_EQ(Json(q), R"({"den":1})");

  proto::DebugInfo info;
  info.set_processid(-1);
  info.set_lineno(0);
  info.set_module_name("m");
  EXPECT_TRUE(zvmaf::ClearDefaults(info));
  EXPECT_EQ(Json(info), R"({"module_name":"m"})");

  EXPECT_FALSE(zvmaf::ClearDefaults(static_cast<proto::Version*>(nullptr)));
}

TEST(MessageValueHelpers, ComparisonsIgnorePresence) {
  proto::KeyValuePair a, b;
  // Present but empty on one side and absent on the other counts as equal, because the comparison
  // looks at the values a getter would return.
  b.set_key("");
  EXPECT_TRUE(zvmaf::IsEqual(a, b));
  proto::TimeStamp x, y;
  // The same holds one level down: an empty timebase equals none at all, until a value inside it
  // differs.
  y.mutable_timebase();
  EXPECT_TRUE(zvmaf::IsEqual(x, y));
  y.mutable_timebase()->set_den(1);
  EXPECT_FALSE(zvmaf::IsEqual(x, y));
}

TEST(MessageValueHelpers, FrameworkValuesConvertBothWays) {
  zvmaf::Quotient value(1, 90000);
  proto::Quotient message;
  // Each direction has its own overload of Set, so the value is taken there and back.
  EXPECT_TRUE(zvmaf::Set(message, value));
  EXPECT_TRUE(zvmaf::IsEqual(message, value));
  zvmaf::Quotient back;
  EXPECT_TRUE(zvmaf::Set(back, message));
  EXPECT_EQ(back.GetDenominator(), 90000);

  zvmaf::TimeStamp stamp(0, zvmaf::Quotient(1, 90000));
  proto::TimeStamp tsMessage;
  EXPECT_TRUE(zvmaf::Set(tsMessage, stamp));
  // Zero ticks are written out as a present field, so a stamp at time 0 is not confused with one
  // that was never set.
  EXPECT_EQ(Json(tsMessage), R"({"ticks":"0","timebase":{"num":1,"den":90000}})");
  EXPECT_TRUE(zvmaf::IsEqual(tsMessage, stamp));
  EXPECT_FALSE(zvmaf::Set(static_cast<proto::TimeStamp*>(nullptr), stamp));
}

TEST(KeyValueBuilders, PresenceRulesAndOrder) {
  proto::KeyValuePairs pairs;
  auto& list = *pairs.mutable_kvpair();
  // Given as C strings, both parts become present in any case. Even null pointers count as empty
  // strings, as the next item shows.
  proto::KeyValuePair* item = zvmaf::Append(list, "strict", "-2");
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->has_key() && item->has_value());
  item = zvmaf::Append(list, static_cast<const char*>(nullptr), static_cast<const char*>(nullptr));
  EXPECT_TRUE(item->has_key() && item->has_value());
  EXPECT_EQ(item->key(), "");
  // The form with explicit lengths follows another rule: a length of 0 leaves that field unset.
  item = zvmaf::Append(list, "k", 1, "", 0);
  EXPECT_TRUE(item->has_key());
  EXPECT_FALSE(item->has_value());
  item = zvmaf::Append(list, static_cast<const void*>("k"), 0, "v", 1);
  EXPECT_FALSE(item->has_key());

  proto::KeyValuePair pair;
  // An empty std::string leaves the key absent here, while setting key and value together makes
  // both present even when they are empty.
  zvmaf::SetKey(pair, std::string());
  EXPECT_FALSE(pair.has_key());
  zvmaf::Set(pair, std::string(), std::string());
  EXPECT_TRUE(pair.has_key() && pair.has_value());

  zvmaf::KeyValueList ordered;
  // Each call puts its item in front, so the list grows A, BA, CBA. Building a list this way
  // reverses the order of the calls.
  for (const char* key : {"A", "B", "C"}) zvmaf::Prepend(ordered, key, "");
  ASSERT_EQ(ordered.size(), 3);
  EXPECT_EQ(ordered.Get(0).key() + ordered.Get(1).key() + ordered.Get(2).key(), "CBA");
  zvmaf::KeyValueList xy;
  zvmaf::Append(xy, "X", "");
  zvmaf::Append(xy, "Y", "");
  zvmaf::Prepend(xy, "N", "");
  EXPECT_EQ(xy.Get(0).key() + xy.Get(1).key() + xy.Get(2).key(), "NXY");

  // A missing list or item is answered with null or false, so callers have to test the result
  // before using it.
  EXPECT_EQ(zvmaf::Append(static_cast<zvmaf::KeyValueList*>(nullptr), "a", "b"), nullptr);
  EXPECT_EQ(zvmaf::Prepend(list, static_cast<const proto::KeyValuePair*>(nullptr)), nullptr);
  EXPECT_FALSE(zvmaf::SetKey(static_cast<proto::KeyValuePair*>(nullptr), "k"));
}

TEST(DebugInfoBuilders, FillsIdsAndOnlyMeaningfulFields) {
  proto::DebugInfo info;
  EXPECT_TRUE(zvmaf::Set(info, "file.cpp", 0, "Function", true));
  EXPECT_EQ(info.filename(), "file.cpp");
  EXPECT_FALSE(info.has_lineno());
  EXPECT_EQ(info.processid(), static_cast<int64_t>(getpid()));
  EXPECT_GT(info.threadid(), 0);

  // Set starts over: the file and function names from the first call are gone. Sequence number 0
  // and an unset epoch are left out too, and the getter for the time then returns its default of
  // -1.
  EXPECT_TRUE(zvmaf::Set(info, 0, "module", proto::EPOCH_UNSET));
  EXPECT_FALSE(info.has_filename());
  EXPECT_FALSE(info.has_function());
  EXPECT_FALSE(info.has_sequence_number());
  EXPECT_FALSE(info.has_timestamp_us());
  EXPECT_EQ(info.timestamp_us(), -1);
  EXPECT_EQ(info.module_name(), "module");

  EXPECT_TRUE(zvmaf::Set(info, 7, std::string(), proto::EPOCH_SYSTEM));
  EXPECT_EQ(info.sequence_number(), 7u);
  EXPECT_FALSE(info.has_module_name());
  EXPECT_TRUE(info.has_timestamp_us());
  // A floor of 1600000000 seconds, given in microseconds, checks the unit as well as the epoch:
  // the present time in milliseconds would be about a thousand times too small.
  EXPECT_GT(info.timestamp_us(), 1600000000LL * 1000000);
}

}  // namespace

// A message whose required field is missing has no complete text: printing it would hand
// the reader a document that does not parse back.
TEST(ProtobufJson, RefusesAMessageWithAMissingRequiredField) {
  // Describes the schema at run time, so the test needs no generated class with a required field.
  // The syntax is proto2 because proto3 has no required fields.
  pb::FileDescriptorProto file;
  file.set_name("json_required_test.proto");
  file.set_package("jsontest");
  file.set_syntax("proto2");
  pb::DescriptorProto* type = file.add_message_type();
  type->set_name("WithRequired");
  pb::FieldDescriptorProto* field = type->add_field();
  field->set_name("kind");
  field->set_number(1);
  field->set_label(pb::FieldDescriptorProto::LABEL_REQUIRED);
  field->set_type(pb::FieldDescriptorProto::TYPE_INT32);
  pb::DescriptorPool pool(pb::DescriptorPool::generated_pool());
  const pb::FileDescriptor* built = pool.BuildFile(file);
  ASSERT_NE(built, nullptr);
  // The message uses the factory's prototype and the factory uses the pool. Declared in this order
  // they are destroyed in reverse, message first, so none outlives what it depends on.
  pb::DynamicMessageFactory factory(&pool);
  std::unique_ptr<pb::Message> message(factory.GetPrototype(built->message_type(0))->New());

  std::string out = "stale";
  // Refused before any text is handed out: the output ends up empty, not "{}", which would look
  // like a complete message.
  EXPECT_FALSE(zvmaf::Protobuf::SerializeToJSONString(out, *message));
  EXPECT_EQ(out, "");
  // Once the required field has a value, the same object prints normally, so the refusal came from
  // that field alone.
  message->GetReflection()->SetInt32(message.get(), built->message_type(0)->field(0), 7);
  EXPECT_TRUE(zvmaf::Protobuf::SerializeToJSONString(out, *message));
  EXPECT_EQ(out, R"({"kind":7})");
}
