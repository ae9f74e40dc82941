// The UI's message classes: read-only views of the engine's statistics and program-table
// messages, parsed from the JSON text the engine prints. The classes themselves are
// generated at build time from the engine's schema files (one header of message classes and
// one of enumerations per schema file, under ondrel_glint/messages/<folder>/); this header is
// what they stand on.
//
// The UI keeps its own descriptor pool, built from a descriptor set of the schemas with the
// UI's table differences applied (no enumeration aliases, the enumeration values the UI does
// not know left out, pkt_retrans_recv numbered 202). It is never the process's generated pool,
// which the engine's own classes fill: two registrations of one name there abort at load.
//
// Merging JSON is strict: a key that names no field (by JSON name or schema name), a value of
// the wrong JSON type, a number out of range, bad Base64 or an enumeration name or number the
// table lacks fails the whole merge with a FormatError naming the path of keys. A null value
// leaves its field unset; a null element of a list fails. Required fields are not checked.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QByteArray>
#include <QList>
#include <QString>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <rapidjson/document.h>

#include "ondrel_glint/messages/ondrel_json.h"
#include "ondrel_glint/messages/ondrel_json_name.h"

namespace ondrel_glint {

namespace messages_detail {
// The patched descriptor set, serialized (generated at build time).
extern const unsigned char kDescriptorSet[];
extern const size_t kDescriptorSetSize;
}  // namespace messages_detail

// The UI's own pool and the prototypes (shared empty instances) of its messages.
class MessageTypes {
 public:
  static const google::protobuf::DescriptorPool& Pool();
  // Aborts for a name the pool lacks: the generated classes only name what is there.
  static const google::protobuf::Descriptor& Message(const char* fullName);
  static const google::protobuf::EnumDescriptor& Enum(const char* fullName);
  static const google::protobuf::Message& Prototype(const google::protobuf::Descriptor& type);
};

// Merges an object into message by the rules above; throws FormatError.
void MergeFromJson(const rapidjson::Value& json, google::protobuf::Message& message);

// One value of an enumeration: its number and its name.
class EnumValue {
 public:
  int32_t number() const { return value_->number(); }
  QString name() const { return QString::fromStdString(value_->name()); }
  const google::protobuf::EnumValueDescriptor* descriptor() const { return value_; }

  bool operator==(const EnumValue& other) const { return value_ == other.value_; }
  bool operator!=(const EnumValue& other) const { return value_ != other.value_; }

 protected:
  explicit EnumValue(const google::protobuf::EnumValueDescriptor* value) : value_(value) {}
  // The value numbered 0, else the first one.
  static const google::protobuf::EnumValueDescriptor* DefaultOf(const char* fullName);
  static const google::protobuf::EnumValueDescriptor* ValueOf(const char* fullName, int32_t number);

 private:
  const google::protobuf::EnumValueDescriptor* value_;
};

// A read-only view of one message (or of a message nested in one, sharing its ownership).
class MessageView {
 public:
  const google::protobuf::Message& rawMessage() const { return *message_; }
  const google::protobuf::Descriptor* messageDescriptor() const { return message_->GetDescriptor(); }
  // Whether a field (a non-repeated one) is set.
  bool hasField(int number) const;

 protected:
  // The shared empty instance of a type.
  explicit MessageView(const char* fullName);
  explicit MessageView(std::shared_ptr<const google::protobuf::Message> message) : message_(std::move(message)) {}

  static std::shared_ptr<const google::protobuf::Message> NewMessage(const char* fullName);
  static std::shared_ptr<const google::protobuf::Message> ParseMessage(const char* fullName,
                                                                      const rapidjson::Value& json);
  static std::shared_ptr<const google::protobuf::Message> ParseMessageText(const char* fullName,
                                                                          std::string_view text);

  bool GetBool(int number) const;
  int32_t GetInt32(int number) const;
  uint32_t GetUInt32(int number) const;
  int64_t GetInt64(int number) const;
  uint64_t GetUInt64(int number) const;
  double GetDouble(int number) const;
  QString GetString(int number) const;
  QByteArray GetBytes(int number) const;
  const google::protobuf::EnumValueDescriptor* GetEnum(int number) const;
  std::shared_ptr<const google::protobuf::Message> GetMessage(int number) const;

  QList<bool> GetRepeatedBool(int number) const;
  QList<int32_t> GetRepeatedInt32(int number) const;
  QList<uint32_t> GetRepeatedUInt32(int number) const;
  QList<int64_t> GetRepeatedInt64(int number) const;
  QList<uint64_t> GetRepeatedUInt64(int number) const;
  QList<double> GetRepeatedDouble(int number) const;
  QList<QString> GetRepeatedString(int number) const;
  QList<QByteArray> GetRepeatedBytes(int number) const;
  template <typename E>
  QList<E> GetRepeatedEnum(int number) const {
    QList<E> out;
    const auto& reflection = *message_->GetReflection();
    const auto* field = Field(number);
    const int size = reflection.FieldSize(*message_, field);
    for (int i = 0; i < size; ++i) out.append(E(reflection.GetRepeatedEnum(*message_, field, i)));
    return out;
  }
  template <typename M>
  QList<M> GetRepeatedMessage(int number) const {
    QList<M> out;
    const auto& reflection = *message_->GetReflection();
    const auto* field = Field(number);
    const int size = reflection.FieldSize(*message_, field);
    for (int i = 0; i < size; ++i) {
      out.append(M(std::shared_ptr<const google::protobuf::Message>(
          message_, &reflection.GetRepeatedMessage(*message_, field, i))));
    }
    return out;
  }

 private:
  const google::protobuf::FieldDescriptor* Field(int number) const;

  std::shared_ptr<const google::protobuf::Message> message_;
};

}  // namespace ondrel_glint
