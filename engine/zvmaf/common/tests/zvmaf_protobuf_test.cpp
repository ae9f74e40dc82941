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

#include "common/zvmaf_common.pb.h"
#include "common/zvmaf_file.pb.h"
#include "common/zvmaf_uri.pb.h"
#include "zvmaf/common/zvmaf_base64.h"
#include "zvmaf/common/zvmaf_protobuf_repeated.h"
#include "zvmaf/common/zvmaf_quotient.h"
#include "zvmaf/common/zvmaf_timestamp.h"
#include "zvmaf_schema_messages.h"

namespace {

namespace pb = google::protobuf;
namespace proto = zvmaf::proto;

std::string Json(const pb::Message& message) { return zvmaf_test::SchemaJson(message); }

TEST(ProtobufJson, PrintsOnlyPresentFieldsWithSchemaNames) {
  proto::Quotient q;
  EXPECT_EQ(Json(q), "{}");
  q.set_num(1);
  q.set_den(90000);
  EXPECT_EQ(Json(q), R"({"num":1,"den":90000})");

  proto::TimeStamp ts;
  ts.set_ticks(90000);
  EXPECT_EQ(Json(ts), R"({"ticks":"90000"})");
  ts.set_ticks(-9223372036854775807LL);  // explicitly set to the default: printed
  EXPECT_EQ(Json(ts), R"({"ticks":"-9223372036854775807"})");

  proto::ParameterDescription description;
  description.set_type(static_cast<proto::ParameterType>(8));
  EXPECT_EQ(Json(description), R"({"type":"PARAMETER_TYPE_INT"})");

  proto::MovingAverage average;
  average.set_sample_count(12345);
  average.set_window_size(30);
  average.set_average(-2);
  EXPECT_EQ(Json(average), R"({"sample_count":"12345","window_size":30,"average":"-2"})");

  proto::KeyValuePair pair;
  pair.set_key("k");
  pair.set_value(std::string("\x00\xff", 2));
  EXPECT_EQ(Json(pair), R"({"key":"aw==","value":"AP8="})");
}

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
  EXPECT_EQ(proto::TriState_Name(static_cast<proto::TriState>(3)), "");
}

TEST(ProtobufJson, PrinterFailureIsReportedWithEmptyOutput) {
  // An Any whose type cannot be resolved is one message the printer refuses.
  google::protobuf::Any any;
  any.set_type_url("type.googleapis.com/zvmaf.NoSuchMessage");
  any.set_value("\x08\x01");
  std::string out = "stale";
  EXPECT_FALSE(zvmaf::Protobuf::SerializeToJSONString(out, any));
  EXPECT_EQ(out, "");
}

TEST(ProtobufJson, ParsesSchemaAndCamelNamesAndLeavesMessageOnFailure) {
  proto::Quotient q;
  EXPECT_TRUE(zvmaf::Protobuf::ParseFromJSONString(q, R"({"num":1,"den":2})"));
  EXPECT_EQ(q.num(), 1);
  EXPECT_EQ(q.den(), 2);
  EXPECT_FALSE(zvmaf::Protobuf::ParseFromJSONString(q, R"({"numerator":1})"));
  EXPECT_EQ(q.num(), 1);
  EXPECT_FALSE(zvmaf::Protobuf::ParseFromJSONString(q, std::string("{\"num\":")));
  EXPECT_EQ(q.den(), 2);

  proto::MovingAverage average;
  EXPECT_TRUE(zvmaf::Protobuf::ParseFromJSONString(average, R"({"sampleCount":"7","window_size":3})"));
  EXPECT_EQ(average.sample_count(), 7u);
  EXPECT_EQ(average.window_size(), 3);

  proto::ParameterDescription description;
  EXPECT_FALSE(zvmaf::Protobuf::ParseFromJSONString(description, R"({"type":"PARAMETER_TYPE_NOPE"})"));
  EXPECT_TRUE(zvmaf::Protobuf::ParseFromJSONString(description, R"({"type":9})"));
  EXPECT_EQ(description.type(), proto::PARAMETER_TYPE_UINT);
}

// Every message of the foundation's schemas: a message with every field set prints exactly
// its declared field names, and the text reads back to the same message.
TEST(ProtobufSchemas, EveryMessageRoundTripsThroughBinaryAndJsonWithSchemaKeys) {
  // Make sure every generated file is linked in before looking it up in the pool.
  std::vector<const pb::Descriptor*> linked;
  linked.push_back(proto::ParsedURI::descriptor());
  linked.push_back(proto::FileInfo::descriptor());
  int messages = 0;
  zvmaf_test::ExpectEveryMessageRoundTrips(
      {"common/zvmaf_common.proto", "common/zvmaf_uri.proto", "common/zvmaf_file.proto"}, &messages);
}

// The figures that leave the engine: their names, numbers and defaults are what the UI and
// stored texts rely on.
TEST(ProtobufSchemas, FieldsTheUiReadsKeepTheirNumbersAndDefaults) {
  zvmaf_test::ExpectFieldPromises({
      {proto::TimeStamp::descriptor(), "ticks", 1, "-9223372036854775807"},
      {proto::TimeStamp::descriptor(), "timebase", 2, ""},
      {proto::MovingAverage::descriptor(), "sample_count", 1, "0"},
      {proto::MovingAverage::descriptor(), "average", 3, "0"},
      {proto::DataBuffer::descriptor(), "type", 1, "-1"},
      {proto::DebugInfo::descriptor(), "timestamp_us", 12, "-1"},
      {proto::ParsedURI::descriptor(), "port_number", 14, "-1"},
      {proto::ParsedURI::descriptor(), "parser_status", 3, "PARSER_STATUS_UNSET"},
  });
  EXPECT_TRUE(proto::ByteOrder_IsValid(243));
  EXPECT_FALSE(proto::ByteOrder_IsValid(244));
  EXPECT_FALSE(proto::ByteOrder_IsValid(36));
}

TEST(ProtobufSchemas, UndefinedEnumNumbersOnTheWireStayUnknown) {
  // Field 3 (parser_status) with the varint 42.
  const std::string wire("\x18\x2a", 2);
  proto::ParsedURI uri;
  ASSERT_TRUE(zvmaf::Protobuf::ParseFromString(uri, wire));
  EXPECT_FALSE(uri.has_parser_status());
  std::string again;
  ASSERT_TRUE(zvmaf::Protobuf::SerializeToString(again, uri));
  EXPECT_EQ(again, wire);
}

TEST(ProtobufWrappers, ParseAndSerializeFollowTheirOutputRules) {
  proto::Quotient q;
  q.set_num(3);
  EXPECT_TRUE(zvmaf::Protobuf::ParseFromString(q, std::string()));
  EXPECT_FALSE(q.has_num());
  EXPECT_TRUE(zvmaf::Protobuf::ParseFromString(q, nullptr, 0));

  std::string out = "old content";
  q.set_den(5);
  EXPECT_TRUE(zvmaf::Protobuf::SerializeToString(out, q));
  EXPECT_EQ(out, std::string("\x10\x05", 2));

  EXPECT_FALSE(zvmaf::Protobuf::ParseFromString(q, std::string("\xff\xff", 2)));
  const pb::Message* none = nullptr;
  out = "kept";
  EXPECT_FALSE(zvmaf::Protobuf::SerializeToString(out, none));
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
  v.set_patch(9);
  EXPECT_TRUE(zvmaf::Protobuf::CopyMessage(v, q));
  EXPECT_EQ(v.major(), 1);
  EXPECT_EQ(v.minor(), 2);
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
  ASSERT_EQ(zvmaf::Base64::EncodeOneShot(direct, bytes, zvmaf::Base64::ALPHABET_STD, '='), 0);
  EXPECT_EQ(text, direct);

  proto::Quotient back;
  ASSERT_TRUE(zvmaf::Protobuf::ParseFromBase64String(back, text, zvmaf::Base64::ALPHABET_STD, '='));
  EXPECT_EQ(back.den(), 90000);
  back.set_num(4);
  EXPECT_FALSE(zvmaf::Protobuf::ParseFromBase64String(back, static_cast<const char*>(nullptr),
                                                      zvmaf::Base64::ALPHABET_STD, '='));
  EXPECT_FALSE(back.has_num());

  zvmaf::Protobuf::SerializerBase64 serializer;
  proto::Quotient empty;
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
  EXPECT_EQ(serializer.GetData(), nullptr);
  EXPECT_EQ(serializer.GetSize(), 0u);
  proto::Version v;
  v.set_major(2);
  EXPECT_EQ(serializer.SerializeMessage(v), 0);
  ASSERT_EQ(serializer.GetSize(), 2u);
  EXPECT_EQ(std::string(static_cast<const char*>(serializer.GetData()), 2), std::string("\x08\x02", 2));
  EXPECT_EQ(serializer.SerializeMessage(static_cast<const pb::Message*>(nullptr)),
            zvmaf::STATUS_NULL_POINTER_DEREFERENCE);
}

TEST(ProtobufWrappers, DeleteRangeRefusesRangesOutsideTheField) {
  proto::KeyValuePairs pairs;
  auto& list = *pairs.mutable_kvpair();
  EXPECT_FALSE(zvmaf::Protobuf::DeleteRange(list, 0, 0));
  for (const char* key : {"a", "b", "c"}) zvmaf::Append(list, key, "v");
  EXPECT_FALSE(zvmaf::Protobuf::DeleteRange(list, 3, 0));
  EXPECT_FALSE(zvmaf::Protobuf::DeleteRange(list, 2, 2));
  EXPECT_FALSE(zvmaf::Protobuf::DeleteRange(list, -1, 1));
  EXPECT_TRUE(zvmaf::Protobuf::DeleteRange(list, 1, 0));
  EXPECT_EQ(list.size(), 3);
  EXPECT_TRUE(zvmaf::Protobuf::DeleteRange(list, 1, 2));
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list.Get(0).key(), "a");
}

TEST(MessageValueHelpers, EnumNames) {
  EXPECT_STREQ(zvmaf::GetShortName(proto::TRISTATE_TRUE), "TRUE");
  EXPECT_STREQ(zvmaf::GetShortName(static_cast<proto::TriState>(7)), "UNKNOWN");
  EXPECT_STREQ(zvmaf::GetName(proto::BUFFER_OPERATION_UNSET), "BUFFER_OPERATION_UNSET");
  EXPECT_STREQ(zvmaf::GetName(proto::EPOCH_PROCESS), "EPOCH_PROCESS");
  EXPECT_STREQ(zvmaf::GetShortName(proto::REPETITION_CONTINUOUS), "CONTINUOUS");
  EXPECT_STREQ(zvmaf::GetShortName(proto::ENDIAN_BYTE_ORDER_PDP), "PDP");
  EXPECT_STREQ(zvmaf::GetName(proto::BYTE_ORDER_SLE16), "BYTE_ORDER_S16LE");
  EXPECT_STREQ(zvmaf::GetShortName(proto::PARAMETER_TYPE_INT), "INT");
  EXPECT_STREQ(zvmaf::SelectBySignedness(static_cast<proto::Signedness>(5), "S", "U", "-"), "UNKONWN");
  EXPECT_STREQ(zvmaf::SelectBySignedness(proto::SIGNEDNESS_UNSIGNED, "S", "U", "-"), "U");
}

TEST(MessageValueHelpers, TriStateTests) {
  EXPECT_TRUE(zvmaf::IsTrue(proto::TRISTATE_UNSET, true));
  EXPECT_FALSE(zvmaf::IsTrue(proto::TRISTATE_FALSE, true));
  EXPECT_FALSE(zvmaf::IsTrue(static_cast<proto::TriState>(3), true));
  EXPECT_FALSE(zvmaf::IsFalse(proto::TRISTATE_UNSET, false));
  EXPECT_TRUE(zvmaf::IsFalse(proto::TRISTATE_OFF, false));
  EXPECT_EQ(zvmaf::ToTriState(false), 2);
  EXPECT_TRUE(zvmaf::IsPrependOrAppend(proto::BUFFER_OPERATION_APPEND));
  EXPECT_TRUE(zvmaf::IsNotPrependOrAppend(proto::BUFFER_OPERATION_REPLACE));
}

TEST(MessageValueHelpers, ClearDefaultsLeavesOnlyValuesThatDiffer) {
  proto::DataBuffer buffer;
  buffer.set_type(-1);
  buffer.set_subtype(3);
  buffer.set_buffer("");
  EXPECT_TRUE(zvmaf::ClearDefaults(buffer));
  EXPECT_EQ(Json(buffer), R"({"subtype":3})");

  proto::TimeStamp ts;
  ts.set_ticks(0);
  zvmaf::Set(ts.mutable_timebase(), 1, 90000);
  EXPECT_TRUE(zvmaf::ClearDefaults(ts));
  EXPECT_EQ(Json(ts), R"({"ticks":"0","timebase":{"num":1,"den":90000}})");
  ts.Clear();
  ts.set_ticks(-9223372036854775807LL);
  ts.mutable_timebase();
  EXPECT_TRUE(zvmaf::ClearDefaults(ts));
  EXPECT_EQ(Json(ts), "{}");

  proto::Quotient q;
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
  b.set_key("");
  EXPECT_TRUE(zvmaf::IsEqual(a, b));
  proto::TimeStamp x, y;
  y.mutable_timebase();
  EXPECT_TRUE(zvmaf::IsEqual(x, y));
  y.mutable_timebase()->set_den(1);
  EXPECT_FALSE(zvmaf::IsEqual(x, y));
}

TEST(MessageValueHelpers, FrameworkValuesConvertBothWays) {
  zvmaf::Quotient value(1, 90000);
  proto::Quotient message;
  EXPECT_TRUE(zvmaf::Set(message, value));
  EXPECT_TRUE(zvmaf::IsEqual(message, value));
  zvmaf::Quotient back;
  EXPECT_TRUE(zvmaf::Set(back, message));
  EXPECT_EQ(back.GetDenominator(), 90000);

  zvmaf::TimeStamp stamp(0, zvmaf::Quotient(1, 90000));
  proto::TimeStamp tsMessage;
  EXPECT_TRUE(zvmaf::Set(tsMessage, stamp));
  EXPECT_EQ(Json(tsMessage), R"({"ticks":"0","timebase":{"num":1,"den":90000}})");
  EXPECT_TRUE(zvmaf::IsEqual(tsMessage, stamp));
  EXPECT_FALSE(zvmaf::Set(static_cast<proto::TimeStamp*>(nullptr), stamp));
}

TEST(KeyValueBuilders, PresenceRulesAndOrder) {
  proto::KeyValuePairs pairs;
  auto& list = *pairs.mutable_kvpair();
  proto::KeyValuePair* item = zvmaf::Append(list, "strict", "-2");
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->has_key() && item->has_value());
  item = zvmaf::Append(list, static_cast<const char*>(nullptr), static_cast<const char*>(nullptr));
  EXPECT_TRUE(item->has_key() && item->has_value());
  EXPECT_EQ(item->key(), "");
  item = zvmaf::Append(list, "k", 1, "", 0);
  EXPECT_TRUE(item->has_key());
  EXPECT_FALSE(item->has_value());
  item = zvmaf::Append(list, static_cast<const void*>("k"), 0, "v", 1);
  EXPECT_FALSE(item->has_key());

  proto::KeyValuePair pair;
  zvmaf::SetKey(pair, std::string());
  EXPECT_FALSE(pair.has_key());
  zvmaf::Set(pair, std::string(), std::string());
  EXPECT_TRUE(pair.has_key() && pair.has_value());

  zvmaf::KeyValueList ordered;
  for (const char* key : {"A", "B", "C"}) zvmaf::Prepend(ordered, key, "");
  ASSERT_EQ(ordered.size(), 3);
  EXPECT_EQ(ordered.Get(0).key() + ordered.Get(1).key() + ordered.Get(2).key(), "CBA");
  zvmaf::KeyValueList xy;
  zvmaf::Append(xy, "X", "");
  zvmaf::Append(xy, "Y", "");
  zvmaf::Prepend(xy, "N", "");
  EXPECT_EQ(xy.Get(0).key() + xy.Get(1).key() + xy.Get(2).key(), "NXY");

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
  EXPECT_GT(info.timestamp_us(), 1600000000LL * 1000000);
}

}  // namespace

// A message whose required field is missing has no complete text: printing it would hand
// the reader a document that does not parse back.
TEST(ProtobufJson, RefusesAMessageWithAMissingRequiredField) {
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
  pb::DynamicMessageFactory factory(&pool);
  std::unique_ptr<pb::Message> message(factory.GetPrototype(built->message_type(0))->New());

  std::string out = "stale";
  EXPECT_FALSE(zvmaf::Protobuf::SerializeToJSONString(out, *message));
  EXPECT_EQ(out, "");
  message->GetReflection()->SetInt32(message.get(), built->message_type(0)->field(0), 7);
  EXPECT_TRUE(zvmaf::Protobuf::SerializeToJSONString(out, *message));
  EXPECT_EQ(out, R"({"kind":7})");
}
