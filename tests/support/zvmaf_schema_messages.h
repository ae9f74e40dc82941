// Checks over whole schema files, for the tests that hold the engine's schemas to their wire
// and JSON forms: every message of a file with every field set prints exactly its declared
// field names and reads back to the same message, and a field's declared default as text.
// The foundation's tests run them over its own files, the engine's over everyone's.
#pragma once

#include <gtest/gtest.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/message.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "zvmaf/common/zvmaf_protobuf.h"

namespace zvmaf_test {

inline std::string SchemaJson(const google::protobuf::Message& message) {
  std::string out = "unchanged";
  EXPECT_TRUE(zvmaf::Protobuf::SerializeToJSONString(out, message));
  return out;
}

// Sets every field of `message` (one element of each repeated field, the last value of each
// enum), nested messages to a depth of four.
inline void SetEveryField(google::protobuf::Message& message, int depth) {
  namespace pb = google::protobuf;
  const pb::Descriptor* descriptor = message.GetDescriptor();
  const pb::Reflection* reflection = message.GetReflection();
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const pb::FieldDescriptor* field = descriptor->field(i);
    const bool repeated = field->is_repeated();
    switch (field->cpp_type()) {
      case pb::FieldDescriptor::CPPTYPE_INT32:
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
        const pb::EnumValueDescriptor* value = field->enum_type()->value(field->enum_type()->value_count() - 1);
        repeated ? reflection->AddEnum(&message, field, value) : reflection->SetEnum(&message, field, value);
        break;
      }
      case pb::FieldDescriptor::CPPTYPE_MESSAGE:
        if (depth < 4) {
          SetEveryField(repeated ? *reflection->AddMessage(&message, field)
                                 : *reflection->MutableMessage(&message, field),
                        depth + 1);
        }
        break;
    }
  }
}

// Keys at depth 1 of a compact object: a quoted text followed by ':' at that depth.
inline std::set<std::string> TopLevelKeys(const std::string& json) {
  std::set<std::string> keys;
  int depth = 0;
  bool inString = false;
  std::string current;
  for (size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (inString) {
      if (c == '\\') {
        current += json[++i];
      } else if (c == '"') {
        inString = false;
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

// Every message of every file named (paths below engine/zvmaf, as the schemas import each
// other): a message with every field set prints exactly its declared field names without
// spaces, and the text and the bytes read back to the same message; an empty message prints
// "{}" when it may be printed at all. The files' generated code must be linked in (take a
// descriptor of each first). `messages` counts the messages checked.
inline void ExpectEveryMessageRoundTrips(const std::vector<std::string>& files, int* messages) {
  namespace pb = google::protobuf;
  pb::MessageFactory* factory = pb::MessageFactory::generated_factory();
  for (const std::string& name : files) {
    const pb::FileDescriptor* file = pb::DescriptorPool::generated_pool()->FindFileByName(name);
    ASSERT_NE(file, nullptr) << name;
    EXPECT_EQ(file->options().optimize_for(), pb::FileOptions::SPEED) << name;
    for (int m = 0; m < file->message_type_count(); ++m, ++*messages) {
      const pb::Descriptor* descriptor = file->message_type(m);
      std::unique_ptr<pb::Message> full(factory->GetPrototype(descriptor)->New());
      SetEveryField(*full, 0);

      std::set<std::string> declared;
      for (int i = 0; i < descriptor->field_count(); ++i) declared.insert(descriptor->field(i)->name());
      std::string json;
      ASSERT_TRUE(zvmaf::Protobuf::SerializeToJSONString(json, *full)) << descriptor->full_name();
      EXPECT_EQ(TopLevelKeys(json), declared) << descriptor->full_name() << " " << json;
      EXPECT_EQ(json.find_first_of(" \n"), std::string::npos) << json;

      std::unique_ptr<pb::Message> fromJson(full->New());
      ASSERT_TRUE(zvmaf::Protobuf::ParseFromJSONString(*fromJson, json)) << json;
      std::string a, b;
      ASSERT_TRUE(zvmaf::Protobuf::SerializeToString(a, *full));
      ASSERT_TRUE(zvmaf::Protobuf::SerializeToString(b, *fromJson));
      EXPECT_EQ(a, b) << descriptor->full_name();

      std::unique_ptr<pb::Message> fromBinary(full->New());
      ASSERT_TRUE(zvmaf::Protobuf::ParseFromString(*fromBinary, a));
      EXPECT_EQ(fromBinary->DebugString(), full->DebugString());

      // Only a complete message may be printed: an empty one with a required field is not.
      std::unique_ptr<pb::Message> empty(full->New());
      if (empty->IsInitialized()) {
        EXPECT_EQ(SchemaJson(*empty), "{}") << descriptor->full_name();
      }
    }
  }
}

// The default a field declares, as text ("-1", "true", "ON", an enum value's name).
inline std::string DefaultText(const google::protobuf::FieldDescriptor* field) {
  namespace pb = google::protobuf;
  switch (field->cpp_type()) {
    case pb::FieldDescriptor::CPPTYPE_INT32: return std::to_string(field->default_value_int32());
    case pb::FieldDescriptor::CPPTYPE_INT64: return std::to_string(field->default_value_int64());
    case pb::FieldDescriptor::CPPTYPE_UINT32: return std::to_string(field->default_value_uint32());
    case pb::FieldDescriptor::CPPTYPE_UINT64: return std::to_string(field->default_value_uint64());
    case pb::FieldDescriptor::CPPTYPE_DOUBLE: return std::to_string(static_cast<int>(field->default_value_double()));
    case pb::FieldDescriptor::CPPTYPE_BOOL: return field->default_value_bool() ? "true" : "false";
    case pb::FieldDescriptor::CPPTYPE_ENUM: return field->default_value_enum()->name();
    case pb::FieldDescriptor::CPPTYPE_STRING: return field->default_value_string();
    default: return "";
  }
}

// One field a reader relies on: its number and, for a single plain field, its default.
struct FieldPromise {
  const google::protobuf::Descriptor* message;
  const char* field;
  int number;
  const char* defaultText;
};

inline void ExpectFieldPromises(const std::vector<FieldPromise>& promises) {
  namespace pb = google::protobuf;
  for (const FieldPromise& c : promises) {
    const pb::FieldDescriptor* field = c.message->FindFieldByName(c.field);
    ASSERT_NE(field, nullptr) << c.message->full_name() << "." << c.field;
    EXPECT_EQ(field->number(), c.number) << field->full_name();
    if (field->cpp_type() == pb::FieldDescriptor::CPPTYPE_MESSAGE || field->is_repeated()) continue;
    EXPECT_EQ(DefaultText(field), c.defaultText) << field->full_name();
  }
}

}  // namespace zvmaf_test
