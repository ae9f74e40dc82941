// The engine's thin layer over the protobuf runtime, used with every message schema:
//  - library control (version check, shutdown at exit, the runtime's own log output);
//  - wrappers that turn a message into bytes, JSON text or Base64 text and back, each with a
//    fixed rule for its output on failure;
//  - the one JSON text form in which statistics and program tables leave the engine
//    (compact, schema field names, only present fields);
//  - helpers on the common messages: enum names, tri-state tests, conversion and comparison
//    with the framework's Quotient and TimeStamp, ClearDefaults, key/value and debug-info
//    builders.
//
// Names used elsewhere for the same helpers: an enum's value name is GetName/GetShortName
// (e.g. GetShortName(proto::Signedness) for a signedness text, GetName(proto::TriState) for
// a tri-state name), SelectBySignedness picks a letter by signedness, and
// ClearDefaults(proto::Version*) compacts a version so only non-zero parts stay present.
//
// Only the names of the runtime and of the common schema are declared here; a unit that
// passes a message includes its generated header, and "zvmaf_protobuf_repeated.h" for the
// repeated-field helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "zvmaf/common/zvmaf_common_proto_fwd.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_protobuf_fwd.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"

namespace zvmaf {

class Base64;
class Quotient;
class TimeStamp;

namespace Protobuf {

using Message = google::protobuf::Message;

// Library control. Each requires the library's load-time construction to have finished and
// runs under the library's global mutex.
bool RegisterAtExitShutdownLibrary();
void ShutdownLibrary();
bool DisableProtobufLog();

// Full serialization needs every required field set; the partial forms accept incomplete
// messages. On failure the output is emptied. Null message pointers give false.
bool SerializeToString(std::string& out, const Message& message);
bool SerializeToString(std::string& out, const Message* message);
bool SerializePartialToString(std::string& out, const Message& message);
bool SerializePartialToString(std::string& out, const Message* message);

// The message is cleared first; empty input leaves it empty and succeeds.
bool ParseFromString(Message& message, const std::string& bytes);
bool ParseFromString(Message& message, const void* data, size_t size);
bool ParseFromString(Message* message, const std::string& bytes);
bool ParseFromString(Message* message, const void* data, size_t size);
bool ParsePartialFromString(Message& message, const std::string& bytes);
bool ParsePartialFromString(Message& message, const void* data, size_t size);
bool ParsePartialFromString(Message* message, const std::string& bytes);
bool ParsePartialFromString(Message* message, const void* data, size_t size);

// The message's JSON text: one compact object, keys as the schema spells the fields, only
// present fields, enums by their first-declared name, 64-bit integers as quoted decimals,
// bytes as padded standard Base64. False, with the output empty, when printing fails.
bool SerializeToJSONString(std::string& out, const Message& message);
// Accepts schema or lowerCamelCase keys; unknown keys or enum names fail. On failure the
// message is left as it was.
bool ParseFromJSONString(Message& message, const std::string& json);
bool ParseFromJSONString(Message& message, const char* json);

// Through the engine's Base64 codec with the given alphabet code and pad character (0: none).
bool SerializeToBase64String(std::string& out, const Message& message, uint32_t alphabet, char pad);
bool SerializeToBase64String(std::string& out, const Message* message, uint32_t alphabet, char pad);
bool SerializePartialToBase64String(std::string& out, const Message& message, uint32_t alphabet,
                                    char pad);
bool SerializePartialToBase64String(std::string& out, const Message* message, uint32_t alphabet,
                                    char pad);
bool ParseFromBase64String(Message& message, const char* text, uint32_t alphabet, char pad);
bool ParseFromBase64String(Message& message, const std::string& text, uint32_t alphabet, char pad);
bool ParseFromBase64String(Message* message, const char* text, uint32_t alphabet, char pad);
bool ParseFromBase64String(Message* message, const std::string& text, uint32_t alphabet, char pad);
bool ParsePartialFromBase64String(Message& message, const char* text, uint32_t alphabet, char pad);
bool ParsePartialFromBase64String(Message& message, const std::string& text, uint32_t alphabet,
                                  char pad);
bool ParsePartialFromBase64String(Message* message, const char* text, uint32_t alphabet, char pad);
bool ParsePartialFromBase64String(Message* message, const std::string& text, uint32_t alphabet,
                                  char pad);

// Copies through the wire format, so the two may be of different message types.
bool CopyMessage(Message& destination, const Message& source);
bool CopyMessage(Message* destination, const Message& source);

// The bytes of the last message serialized into it.
class Serializer {
 public:
  static constexpr uint32_t MAGIC = 0x50425546;  // 'PBUF'

  Serializer() : valid_(false), magic_(MAGIC) { ConstructorInit(); }
  virtual ~Serializer();
  Serializer(const Serializer&) = delete;
  Serializer& operator=(const Serializer&) = delete;

  int32_t SerializeMessage(const Message& message);
  int32_t SerializeMessage(const Message* message);
  int32_t SerializePartialMessage(const Message& message);
  int32_t SerializePartialMessage(const Message* message);

  // Null and 0 unless the last serialization succeeded.
  const void* GetData() const;
  size_t GetSize() const;

 private:
  friend class SerializerBase64;
  void ConstructorInit();
  int32_t Serialize(const Message& message, bool partial);

  std::string buffer_;
  bool valid_;
  uint32_t magic_;
};

// A message's Base64 text; keeps its encoder while the alphabet and pad stay the same.
class SerializerBase64 {
 public:
  static constexpr uint32_t MAGIC = 0x50425546;  // 'PBUF'

  SerializerBase64();
  ~SerializerBase64();
  SerializerBase64(const SerializerBase64&) = delete;
  SerializerBase64& operator=(const SerializerBase64&) = delete;

  int32_t SerializeMessage(const Message& message, uint32_t alphabet, char pad);
  int32_t SerializeMessage(const Message* message, uint32_t alphabet, char pad);
  int32_t SerializePartialMessage(const Message& message, uint32_t alphabet, char pad);
  int32_t SerializePartialMessage(const Message* message, uint32_t alphabet, char pad);

  const std::string& GetString() const { return text_; }
  void GetString(std::string& out) const;
  const char* GetData() const { return text_.c_str(); }
  size_t GetSize() const { return text_.size(); }

 private:
  void ConstructorInit();
  int32_t SerializeActual(const Message& message, uint32_t alphabet, char pad, bool partial);

  Serializer serializer_;
  SharedPointer<Base64> base64_;
  uint32_t alphabet_;
  char pad_;
  std::string text_;
  uint32_t magic_;
};

}  // namespace Protobuf

// Enum value names: the schema's first-declared name of the number, "UNKNOWN" without one.
// The short form drops the enum's prefix ("TRISTATE_TRUE" -> "TRUE").
#define ZVMAF_PROTOBUF_ENUM_NAMES_(E)  \
  const char* GetName(proto::E value); \
  const char* GetShortName(proto::E value);
ZVMAF_PROTOBUF_ENUM_NAMES_(Epoch)
ZVMAF_PROTOBUF_ENUM_NAMES_(TriState)
ZVMAF_PROTOBUF_ENUM_NAMES_(BufferOperation)
ZVMAF_PROTOBUF_ENUM_NAMES_(Repitition)
ZVMAF_PROTOBUF_ENUM_NAMES_(FlowControl)
ZVMAF_PROTOBUF_ENUM_NAMES_(PacingMethod)
ZVMAF_PROTOBUF_ENUM_NAMES_(Signedness)
ZVMAF_PROTOBUF_ENUM_NAMES_(EndianByteOrder)
ZVMAF_PROTOBUF_ENUM_NAMES_(NumericalFormat)
ZVMAF_PROTOBUF_ENUM_NAMES_(ByteOrder)
ZVMAF_PROTOBUF_ENUM_NAMES_(ParameterType)
#undef ZVMAF_PROTOBUF_ENUM_NAMES_

// signedText for SIGNED, unsignedText for UNSIGNED, unsetText for UNSET, "UNKONWN" otherwise.
const char* SelectBySignedness(proto::Signedness value, const char* signedText,
                               const char* unsignedText, const char* unsetText);

// Unset gives the default; otherwise whether the value is TRUE (IsTrue) or FALSE (IsFalse).
bool IsTrue(proto::TriState value, bool defaultValue);
bool IsFalse(proto::TriState value, bool defaultValue);
bool IsUnset(proto::TriState value);
proto::TriState ToTriState(bool value);
bool IsPrependOrAppend(proto::BufferOperation operation);
bool IsNotPrependOrAppend(proto::BufferOperation operation);

// Framework values to and from their messages.
bool Set(proto::Quotient& message, const Quotient& value);
bool Set(proto::Quotient* message, const Quotient& value);
bool Set(Quotient& value, const proto::Quotient& message);
bool Set(Quotient* value, const proto::Quotient& message);
bool Set(proto::Quotient& message, int32_t num, int32_t den);
bool Set(proto::Quotient* message, int32_t num, int32_t den);
bool Set(proto::TimeStamp& message, const TimeStamp& value);
bool Set(proto::TimeStamp* message, const TimeStamp& value);
bool Set(TimeStamp& value, const proto::TimeStamp& message);
bool Set(TimeStamp* value, const proto::TimeStamp& message);

// Value comparisons; presence is not compared (an absent field counts with its default).
bool IsEqual(const proto::Quotient& lhs, const proto::Quotient& rhs);
bool IsEqual(const proto::Quotient& message, const Quotient& value);
bool IsEqual(const proto::TimeStamp& lhs, const proto::TimeStamp& rhs);
bool IsEqual(const proto::TimeStamp& message, const TimeStamp& value);
bool IsEqual(const proto::DataBuffer& lhs, const proto::DataBuffer& rhs);
bool IsEqual(const proto::Version& lhs, const proto::Version& rhs);
bool IsEqual(const proto::KeyValuePair& lhs, const proto::KeyValuePair& rhs);

// Makes absent every field that holds its schema default, so that the wire form and the JSON
// text leave it out. Repeated fields are not touched. True (false for a null pointer).
bool ClearDefaults(proto::Quotient& message);
bool ClearDefaults(proto::Quotient* message);
bool ClearDefaults(proto::TimeStamp& message);
bool ClearDefaults(proto::TimeStamp* message);
bool ClearDefaults(proto::DataBuffer& message);
bool ClearDefaults(proto::DataBuffer* message);
bool ClearDefaults(proto::Version& message);
bool ClearDefaults(proto::Version* message);
bool ClearDefaults(proto::KeyValuePair& message);
bool ClearDefaults(proto::KeyValuePair* message);
bool ClearDefaults(proto::DebugInfo& message);
bool ClearDefaults(proto::DebugInfo* message);
bool ClearDefaults(proto::SequenceInfo& message);
bool ClearDefaults(proto::SequenceInfo* message);

// Key/value pairs. Setting both fields from two std::string or two C strings makes both
// present, even when empty (a null C string counts as empty); every other setter sets a field
// only from a non-empty input and clears it otherwise.
using KeyValueList = google::protobuf::RepeatedPtrField<proto::KeyValuePair>;

bool SetKey(proto::KeyValuePair& pair, const std::string& key);
bool SetKey(proto::KeyValuePair& pair, const char* key);
bool SetKey(proto::KeyValuePair& pair, const void* key, size_t length);
bool SetKey(proto::KeyValuePair* pair, const std::string& key);
bool SetKey(proto::KeyValuePair* pair, const char* key);
bool SetKey(proto::KeyValuePair* pair, const void* key, size_t length);
bool SetValue(proto::KeyValuePair& pair, const std::string& value);
bool SetValue(proto::KeyValuePair& pair, const char* value);
bool SetValue(proto::KeyValuePair& pair, const void* value, size_t length);
bool SetValue(proto::KeyValuePair* pair, const std::string& value);
bool SetValue(proto::KeyValuePair* pair, const char* value);
bool SetValue(proto::KeyValuePair* pair, const void* value, size_t length);
bool Set(proto::KeyValuePair& pair, const std::string& key, const std::string& value);
bool Set(proto::KeyValuePair& pair, const char* key, const char* value);
bool Set(proto::KeyValuePair& pair, const void* key, size_t keyLength, const void* value,
         size_t valueLength);
bool Set(proto::KeyValuePair& pair, const char* key, const void* value, size_t valueLength);
bool Set(proto::KeyValuePair* pair, const std::string& key, const std::string& value);
bool Set(proto::KeyValuePair* pair, const char* key, const char* value);
bool Set(proto::KeyValuePair* pair, const void* key, size_t keyLength, const void* value,
         size_t valueLength);
bool Set(proto::KeyValuePair* pair, const char* key, const void* value, size_t valueLength);

// Add a pair at the end (Append) or the front (Prepend); the new item, or null for a null
// list or pair.
proto::KeyValuePair* Append(KeyValueList& list, const proto::KeyValuePair& pair);
proto::KeyValuePair* Append(KeyValueList& list, const proto::KeyValuePair* pair);
proto::KeyValuePair* Append(KeyValueList& list, const std::string& key, const std::string& value);
proto::KeyValuePair* Append(KeyValueList& list, const char* key, const char* value);
proto::KeyValuePair* Append(KeyValueList& list, const char* key, const void* value, size_t valueLength);
proto::KeyValuePair* Append(KeyValueList& list, const void* key, size_t keyLength, const void* value,
                            size_t valueLength);
proto::KeyValuePair* Append(KeyValueList* list, const proto::KeyValuePair& pair);
proto::KeyValuePair* Append(KeyValueList* list, const proto::KeyValuePair* pair);
proto::KeyValuePair* Append(KeyValueList* list, const std::string& key, const std::string& value);
proto::KeyValuePair* Append(KeyValueList* list, const char* key, const char* value);
proto::KeyValuePair* Append(KeyValueList* list, const char* key, const void* value, size_t valueLength);
proto::KeyValuePair* Append(KeyValueList* list, const void* key, size_t keyLength, const void* value,
                            size_t valueLength);
proto::KeyValuePair* Append(proto::KeyValuePairs& pairs, const proto::KeyValuePair& pair);
proto::KeyValuePair* Append(proto::KeyValuePairs& pairs, const proto::KeyValuePair* pair);
proto::KeyValuePair* Append(proto::KeyValuePairs& pairs, const std::string& key,
                            const std::string& value);
proto::KeyValuePair* Append(proto::KeyValuePairs& pairs, const char* key, const char* value);
proto::KeyValuePair* Append(proto::KeyValuePairs* pairs, const proto::KeyValuePair& pair);
proto::KeyValuePair* Append(proto::KeyValuePairs* pairs, const proto::KeyValuePair* pair);
proto::KeyValuePair* Append(proto::KeyValuePairs* pairs, const std::string& key,
                            const std::string& value);
proto::KeyValuePair* Append(proto::KeyValuePairs* pairs, const char* key, const char* value);

proto::KeyValuePair* Prepend(KeyValueList& list, const proto::KeyValuePair& pair);
proto::KeyValuePair* Prepend(KeyValueList& list, const proto::KeyValuePair* pair);
proto::KeyValuePair* Prepend(KeyValueList& list, const std::string& key, const std::string& value);
proto::KeyValuePair* Prepend(KeyValueList& list, const char* key, const char* value);
proto::KeyValuePair* Prepend(KeyValueList& list, const char* key, const void* value,
                             size_t valueLength);
proto::KeyValuePair* Prepend(KeyValueList& list, const void* key, size_t keyLength,
                             const void* value, size_t valueLength);
proto::KeyValuePair* Prepend(KeyValueList* list, const proto::KeyValuePair& pair);
proto::KeyValuePair* Prepend(KeyValueList* list, const proto::KeyValuePair* pair);
proto::KeyValuePair* Prepend(KeyValueList* list, const std::string& key, const std::string& value);
proto::KeyValuePair* Prepend(KeyValueList* list, const char* key, const char* value);
proto::KeyValuePair* Prepend(KeyValueList* list, const char* key, const void* value,
                             size_t valueLength);
proto::KeyValuePair* Prepend(KeyValueList* list, const void* key, size_t keyLength,
                             const void* value, size_t valueLength);

// Where a record was made: file, line and function (empty ones absent), and with processInfo
// the parent process, process and thread ids (ids of 0 or below stay absent).
bool Set(proto::DebugInfo& info, const char* filename, uint64_t lineno, const char* function,
         bool processInfo);
// A producer's record: the ids, the sequence number and module name (absent when 0 or empty)
// and, unless the epoch is unset, the time in microseconds since that epoch.
bool Set(proto::DebugInfo& info, uint64_t sequenceNumber, const char* moduleName, proto::Epoch epoch);
bool Set(proto::DebugInfo& info, uint64_t sequenceNumber, const std::string& moduleName,
         proto::Epoch epoch);

}  // namespace zvmaf
