/*
 * Turns parsed JSON into protobuf messages whose types are known only at run time, and reads their
 * fields back by number as Qt values. One process-wide Types object builds the embedded schemas on
 * first use; the name lookups, prototypes and nested messages all come from it. JSON goes through
 * MergeObject, which finds the field for a key, and SetValue, which converts the value and calls
 * MergeObject again for nested objects. Bad JSON throws FormatError with the path of the value at
 * fault, while a type name or field number that the schemas lack ends the process. Views share
 * ownership of the message they read, or point at a prototype that is never freed.
 */
#include "ondrel_glint/messages/ondrel_message.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <unordered_map>

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>

namespace ondrel_glint {

namespace pb = google::protobuf;

namespace {

// The schemas and what is derived from them. The pool must be declared before the factory, which
// is constructed with its address. Descriptors, tables and prototypes are used by pointer or
// reference across this code, so the object has to outlive all messages made from it.
struct Types {
  pb::DescriptorPool pool;
  pb::DynamicMessageFactory factory{&pool};
  std::mutex mutex;  // guards factory and tables
  struct Table {
    std::unordered_map<std::string, const pb::FieldDescriptor*> byJsonName;
    std::unordered_map<std::string, const pb::FieldDescriptor*> bySchemaName;
  };
  std::unordered_map<const pb::Descriptor*, Table> tables;

  // Either every schema is built or the process ends, so later code can rely on a complete pool.
  Types() {
    pb::FileDescriptorSet set;
    if (!set.ParseFromArray(messages_detail::kDescriptorSet, static_cast<int>(messages_detail::kDescriptorSetSize))) {
      std::fprintf(stderr, "UI message classes: the descriptor set does not parse\n");
      std::abort();
    }
    // BuildFile needs the imports of a file to be in the pool already, so the set has to list each
    // file after those it imports.
    for (const auto& file : set.file()) {
      if (pool.BuildFile(file) == nullptr) {
        std::fprintf(stderr, "UI message classes: schema '%s' does not build\n", file.name().c_str());
        std::abort();
      }
    }
  }

  // Builds the name table of a type on first request. The reference stays good after the lock is
  // released: an unordered_map does not move its elements when it grows, and a table is not
  // changed once it has been returned.
  const Table& TableOf(const pb::Descriptor* type) {
    std::lock_guard lock(mutex);
    auto found = tables.find(type);
    if (found != tables.end()) return found->second;
    Table& table = tables[type];
    // Field-number order, so that the first field of a name wins.
    std::map<int, const pb::FieldDescriptor*> ordered;
    for (int i = 0; i < type->field_count(); ++i) ordered[type->field(i)->number()] = type->field(i);
    for (const auto& [number, field] : ordered) {
      // emplace leaves an existing entry alone, which is what lets the lower field number keep a
      // shared name; operator[] with assignment would let the last one win.
      table.byJsonName.emplace(JsonName(field->name()), field);
      table.bySchemaName.emplace(field->name(), field);
    }
    return table;
  }
};

// Created on first call, which the language makes thread-safe, and never deleted, so messages and
// views still alive during static destruction keep valid descriptors and prototypes.
Types& TheTypes() {
  static Types* const types = new Types();
  return *types;
}

// Throws in every case. Callers use it as the end of a branch and go on without a return, as in
// "items[2].rate: not an integer".
[[noreturn]] void Fail(const std::string& path, const std::string& why) {
  throw FormatError((path.empty() ? std::string("(top)") : path) + ": " + why);
}

const char* KindOf(const rapidjson::Value& v) {
  switch (v.GetType()) {
    case rapidjson::kNullType: return "null";
    case rapidjson::kFalseType:
    case rapidjson::kTrueType: return "a boolean";
    case rapidjson::kObjectType: return "an object";
    case rapidjson::kArrayType: return "a list";
    case rapidjson::kStringType: return "a string";
    case rapidjson::kNumberType: return "a number";
  }
  return "?";
}

// Keeps the stored length, so a string with an embedded zero character is not cut short. The view
// is valid only as long as the JSON value is.
std::string_view StringOf(const rapidjson::Value& v) { return {v.GetString(), v.GetStringLength()}; }

// A decimal integer with an optional sign and nothing else.
bool ParseDecimal(std::string_view text, int64_t& out, bool& negative, uint64_t& magnitude) {
  if (text.empty()) return false;
  negative = text[0] == '-';
  // Takes off one sign at most. The unsigned from_chars below accepts no sign itself, so "--5" and
  // "+-5" are refused.
  if (text[0] == '-' || text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  // Stopping early is a failure too: "12x" leaves end at the x. A magnitude of 2^64 or more comes
  // back as an error.
  if (error != std::errc() || end != text.data() + text.size()) return false;
  if (negative) {
    // The negative range reaches one further than the positive. "-9223372036854775808" has
    // magnitude 2^63, which is int64 max + 1 and is mapped to min directly, since negating it as
    // an int64_t is impossible; a magnitude one larger is refused.
    if (magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1) return false;
    out = magnitude == static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1
              ? std::numeric_limits<int64_t>::min()
              : -static_cast<int64_t>(magnitude);
  } else {
    // A positive value above int64 max still succeeds, with out set to 0 and the real value in
    // magnitude. UnsignedOf needs that for the upper half of uint64, and SignedOf has to check
    // magnitude before it trusts out.
    out = magnitude <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? static_cast<int64_t>(magnitude) : 0;
  }
  return true;
}

// An integer of a field: a JSON integer or a string holding one, within [low, high] (signed)
// or [0, highUnsigned] for the unsigned kinds.
int64_t SignedOf(const rapidjson::Value& v, int64_t low, int64_t high, const std::string& path) {
  int64_t value = 0;
  if (v.IsInt64()) {
    value = v.GetInt64();
  } else if (v.IsNumber()) {
    // An integer that fits only uint64 is too big; what remains is stored as a double. 5.0 and 1e3
    // are therefore "not an integer", although their values are whole.
    Fail(path, v.IsUint64() ? "number out of range" : "not an integer");
  } else if (v.IsString()) {
    bool negative = false;
    uint64_t magnitude = 0;
    if (!ParseDecimal(StringOf(v), value, negative, magnitude)) Fail(path, "string does not hold an integer");
    // Without this check "9223372036854775808" would be taken as the 0 that ParseDecimal leaves in
    // value.
    if (!negative && magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      Fail(path, "number out of range");
    }
  } else {
    Fail(path, std::string("an integer is needed, not ") + KindOf(v));
  }
  // Narrows to the field's own kind: 3000000000 passes the int64 test but is refused for an int32
  // field, so the cast in SetValue loses nothing.
  if (value < low || value > high) Fail(path, "number out of range");
  return value;
}

uint64_t UnsignedOf(const rapidjson::Value& v, uint64_t high, const std::string& path) {
  uint64_t value = 0;
  if (v.IsUint64()) {
    value = v.GetUint64();
  } else if (v.IsNumber()) {
    // An integer that is an int64 but not a uint64 is negative, so -1 is reported as out of range
    // and 1.5 as not an integer.
    Fail(path, v.IsInt64() ? "number out of range" : "not an integer");
  } else if (v.IsString()) {
    int64_t ignored = 0;
    bool negative = false;
    if (!ParseDecimal(StringOf(v), ignored, negative, value)) Fail(path, "string does not hold an integer");
    // "-0" is accepted as 0; any other negative string is refused. The magnitude alone would turn
    // "-5" into 5.
    if (negative && value != 0) Fail(path, "number out of range");
  } else {
    Fail(path, std::string("an integer is needed, not ") + KindOf(v));
  }
  if (value > high) Fail(path, "number out of range");
  return value;
}

// Integers are accepted and widened to double. Strings may hold a number or one of the three
// special names, which JSON numbers cannot express.
double DoubleOf(const rapidjson::Value& v, const std::string& path) {
  if (v.IsNumber()) return v.GetDouble();
  if (!v.IsString()) Fail(path, std::string("a number is needed, not ") + KindOf(v));
  std::string_view text = StringOf(v);
  if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (text == "Infinity") return std::numeric_limits<double>::infinity();
  if (text == "-Infinity") return -std::numeric_limits<double>::infinity();
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars also understands spellings such as "inf" and "nan"; the isfinite test refuses them,
  // leaving just the exact names above. It takes no leading "+" or space, and the end test refuses
  // trailing text.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    Fail(path, "string does not hold a number");
  }
  return value;
}

std::string BytesOf(const rapidjson::Value& v, const std::string& path) {
  if (!v.IsString()) Fail(path, std::string("Base64 text is needed, not ") + KindOf(v));
  std::string_view text = StringOf(v);
  auto decoded = QByteArray::fromBase64Encoding(QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                                                QByteArray::AbortOnBase64DecodingErrors);
  // The length test makes padding compulsory: "QQ==" decodes to the single byte "A", while "QQ" is
  // refused. An empty string gives empty bytes.
  if (!decoded || text.size() % 4 != 0) Fail(path, "bad Base64");
  return decoded.decoded.toStdString();
}

// Accepts declared values only, so an undeclared number is an error here and not kept as an
// unknown value. A string is always looked up as a name, so "3" does not mean number 3.
const pb::EnumValueDescriptor* EnumOf(const rapidjson::Value& v, const pb::EnumDescriptor& type,
                                      const std::string& path) {
  const pb::EnumValueDescriptor* value = nullptr;
  if (v.IsString()) {
    value = type.FindValueByName(std::string(StringOf(v)));
  } else if (v.IsInt()) {
    value = type.FindValueByNumber(v.GetInt());
  } else {
    Fail(path, std::string("an enumeration name or number is needed, not ") + KindOf(v));
  }
  if (value == nullptr) Fail(path, "not a value of " + type.full_name());
  return value;
}

// Declared ahead because SetValue and MergeObject call each other, one round for each nested
// message. The depth follows the JSON, which ParseJson limits to kMaxJsonNesting.
void MergeObject(const rapidjson::Value& json, pb::Message& message, const std::string& path);

// Sets (or, repeated, adds) one converted value.
void SetValue(const rapidjson::Value& v, pb::Message& message, const pb::FieldDescriptor* field,
              const std::string& path) {
  const pb::Reflection& r = *message.GetReflection();
  const bool repeated = field->is_repeated();
  using Cpp = pb::FieldDescriptor::CppType;
  // Reflection accessors must match the field's C++ type exactly; protobuf treats a mismatch as a
  // fatal error. Each case converts first and stores afterwards, so a refused scalar leaves its
  // field untouched.
  switch (field->cpp_type()) {
    case Cpp::CPPTYPE_BOOL: {
      if (!v.IsBool()) Fail(path, std::string("a boolean is needed, not ") + KindOf(v));
      repeated ? r.AddBool(&message, field, v.GetBool()) : r.SetBool(&message, field, v.GetBool());
      break;
    }
    case Cpp::CPPTYPE_STRING: {
      std::string value;
      // Text and bytes fields share one C++ type, and only the declared type tells whether the
      // JSON string is Base64.
      if (field->type() == pb::FieldDescriptor::TYPE_BYTES) {
        value = BytesOf(v, path);
      } else {
        if (!v.IsString()) Fail(path, std::string("a string is needed, not ") + KindOf(v));
        value = std::string(StringOf(v));
      }
      repeated ? r.AddString(&message, field, std::move(value)) : r.SetString(&message, field, std::move(value));
      break;
    }
    case Cpp::CPPTYPE_DOUBLE: {
      double value = DoubleOf(v, path);
      repeated ? r.AddDouble(&message, field, value) : r.SetDouble(&message, field, value);
      break;
    }
    case Cpp::CPPTYPE_FLOAT: {
      float value = static_cast<float>(DoubleOf(v, path));
      repeated ? r.AddFloat(&message, field, value) : r.SetFloat(&message, field, value);
      break;
    }
    case Cpp::CPPTYPE_INT32: {
      auto value = static_cast<int32_t>(SignedOf(v, std::numeric_limits<int32_t>::min(),
                                                 std::numeric_limits<int32_t>::max(), path));
      repeated ? r.AddInt32(&message, field, value) : r.SetInt32(&message, field, value);
      break;
    }
    case Cpp::CPPTYPE_UINT32: {
      auto value = static_cast<uint32_t>(UnsignedOf(v, std::numeric_limits<uint32_t>::max(), path));
      repeated ? r.AddUInt32(&message, field, value) : r.SetUInt32(&message, field, value);
      break;
    }
    case Cpp::CPPTYPE_INT64: {
      int64_t value = SignedOf(v, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), path);
      repeated ? r.AddInt64(&message, field, value) : r.SetInt64(&message, field, value);
      break;
    }
    case Cpp::CPPTYPE_UINT64: {
      uint64_t value = UnsignedOf(v, std::numeric_limits<uint64_t>::max(), path);
      repeated ? r.AddUInt64(&message, field, value) : r.SetUInt64(&message, field, value);
      break;
    }
    case Cpp::CPPTYPE_ENUM: {
      const pb::EnumValueDescriptor* value = EnumOf(v, *field->enum_type(), path);
      repeated ? r.AddEnum(&message, field, value) : r.SetEnum(&message, field, value);
      break;
    }
    case Cpp::CPPTYPE_MESSAGE: {
      if (!v.IsObject()) Fail(path, std::string("an object is needed, not ") + KindOf(v));
      // A singular message field is merged into what it already holds, not replaced, and an empty
      // object still marks it as set. For a repeated field a new element is added before its
      // contents are read.
      pb::Message* nested =
          repeated ? r.AddMessage(&message, field, &TheTypes().factory) : r.MutableMessage(&message, field, &TheTypes().factory);
      MergeObject(v, *nested, path);
      break;
    }
  }
}

// Merges member by member, so an exception leaves the members before the bad one already applied.
// If a key occurs twice, a later scalar replaces the earlier one, messages merge and lists grow.
void MergeObject(const rapidjson::Value& json, pb::Message& message, const std::string& path) {
  if (!json.IsObject()) Fail(path, std::string("an object is needed, not ") + KindOf(json));
  const auto& table = TheTypes().TableOf(message.GetDescriptor());
  for (auto member = json.MemberBegin(); member != json.MemberEnd(); ++member) {
    const std::string key(member->name.GetString(), member->name.GetStringLength());
    const std::string at = path.empty() ? key : path + "." + key;
    const rapidjson::Value& value = member->value;
    // Null means "not given": the field keeps its present value. The test comes before the name
    // lookup, so a null under an unknown name is passed over as well.
    if (value.IsNull()) continue;
    const pb::FieldDescriptor* field = nullptr;
    // Both spellings reach the field, bitrateBps through the first table and bitrate_bps through
    // the second. The JSON name has precedence if a key is in both.
    if (auto found = table.byJsonName.find(key); found != table.byJsonName.end()) {
      field = found->second;
    } else if (auto bySchema = table.bySchemaName.find(key); bySchema != table.bySchemaName.end()) {
      field = bySchema->second;
    } else {
      Fail(at, "names no field of " + message.GetDescriptor()->full_name());
    }
    if (!field->is_repeated()) {
      SetValue(value, message, field, at);
      continue;
    }
    // Elements are appended to those the message already has. Protobuf counts a map field as
    // repeated, so it too would need a list of key and value objects here, not one JSON object.
    if (!value.IsArray()) Fail(at, std::string("a list is needed, not ") + KindOf(value));
    for (rapidjson::SizeType i = 0; i < value.Size(); ++i) {
      const std::string elementPath = at + "[" + std::to_string(i) + "]";
      // Null cannot mean "not given" inside a list, since skipping it would shift the indexes of
      // the elements after it.
      if (value[i].IsNull()) Fail(elementPath, "null in a list");
      SetValue(value[i], message, field, elementPath);
    }
  }
}

}  // namespace

const pb::DescriptorPool& MessageTypes::Pool() { return TheTypes().pool; }

// Ends the process on an unknown name, so the returned reference needs no check by the caller.
// Enum does the same.
const pb::Descriptor& MessageTypes::Message(const char* fullName) {
  const pb::Descriptor* type = TheTypes().pool.FindMessageTypeByName(fullName);
  if (type == nullptr) {
    std::fprintf(stderr, "UI message classes: no message '%s'\n", fullName);
    std::abort();
  }
  return *type;
}

const pb::EnumDescriptor& MessageTypes::Enum(const char* fullName) {
  const pb::EnumDescriptor* type = TheTypes().pool.FindEnumTypeByName(fullName);
  if (type == nullptr) {
    std::fprintf(stderr, "UI message classes: no enumeration '%s'\n", fullName);
    std::abort();
  }
  return *type;
}

// Gives the type's shared empty instance, which the factory owns. It must not be modified or
// deleted; New() on it makes a message that can be filled.
const pb::Message& MessageTypes::Prototype(const pb::Descriptor& type) {
  Types& types = TheTypes();
  std::lock_guard lock(types.mutex);
  return *types.factory.GetPrototype(&type);
}

// Starts with an empty path, which Fail shows as "(top)". The caller's message may be partly
// changed when this throws.
void MergeFromJson(const rapidjson::Value& json, pb::Message& message) { MergeObject(json, message, ""); }

// The value numbered 0, or the first declared one for an enumeration without a zero; protobuf
// requires at least one value, so value(0) exists.
const pb::EnumValueDescriptor* EnumValue::DefaultOf(const char* fullName) {
  const pb::EnumDescriptor& type = MessageTypes::Enum(fullName);
  const pb::EnumValueDescriptor* zero = type.FindValueByNumber(0);
  return zero != nullptr ? zero : type.value(0);
}

// Returns null for a number the enumeration does not declare.
const pb::EnumValueDescriptor* EnumValue::ValueOf(const char* fullName, int32_t number) {
  return MessageTypes::Enum(fullName).FindValueByNumber(number);
}

// Uses the aliasing constructor with an empty owner: the view points at the prototype without
// owning it, so nothing is allocated and nothing is deleted with the last copy.
MessageView::MessageView(const char* fullName)
    : message_(std::shared_ptr<const pb::Message>(), &MessageTypes::Prototype(MessageTypes::Message(fullName))) {}

std::shared_ptr<const pb::Message> MessageView::NewMessage(const char* fullName) {
  return std::shared_ptr<const pb::Message>(MessageTypes::Prototype(MessageTypes::Message(fullName)).New());
}

// The unique_ptr frees the half-filled message if the merge throws; it becomes shared and const
// only once it is complete.
std::shared_ptr<const pb::Message> MessageView::ParseMessage(const char* fullName, const rapidjson::Value& json) {
  std::unique_ptr<pb::Message> message(MessageTypes::Prototype(MessageTypes::Message(fullName)).New());
  MergeFromJson(json, *message);
  return std::shared_ptr<const pb::Message>(std::move(message));
}

// The document can go at the end of the call, because the merge copies strings and bytes into the
// message.
std::shared_ptr<const pb::Message> MessageView::ParseMessageText(const char* fullName, std::string_view text) {
  rapidjson::Document document;
  ParseJson(text, document);
  return ParseMessage(fullName, document);
}

// Finds the field in the type of the message held. An unknown number ends the process, so the
// getters below use the result unchecked.
const pb::FieldDescriptor* MessageView::Field(int number) const {
  const pb::FieldDescriptor* field = message_->GetDescriptor()->FindFieldByNumber(number);
  if (field == nullptr) {
    std::fprintf(stderr, "UI message classes: %s has no field %d\n", message_->GetDescriptor()->full_name().c_str(),
                 number);
    std::abort();
  }
  return field;
}

// For singular fields only; protobuf treats HasField on a repeated field as a fatal error.
bool MessageView::hasField(int number) const { return message_->GetReflection()->HasField(*message_, Field(number)); }

// This getter and those after it return the field's default when it is unset. Their type must be
// the field's own, since reflection does not convert between, say, int32 and int64.
bool MessageView::GetBool(int number) const { return message_->GetReflection()->GetBool(*message_, Field(number)); }
int32_t MessageView::GetInt32(int number) const {
  return message_->GetReflection()->GetInt32(*message_, Field(number));
}
uint32_t MessageView::GetUInt32(int number) const {
  return message_->GetReflection()->GetUInt32(*message_, Field(number));
}
int64_t MessageView::GetInt64(int number) const {
  return message_->GetReflection()->GetInt64(*message_, Field(number));
}
uint64_t MessageView::GetUInt64(int number) const {
  return message_->GetReflection()->GetUInt64(*message_, Field(number));
}
// Serves float fields too, through their own accessor. The widening is exact, so a float set from
// 0.1 reads as about 0.100000001.
double MessageView::GetDouble(int number) const {
  const auto* field = Field(number);
  if (field->cpp_type() == pb::FieldDescriptor::CPPTYPE_FLOAT) return message_->GetReflection()->GetFloat(*message_, field);
  return message_->GetReflection()->GetDouble(*message_, field);
}
// Decodes the stored text as UTF-8. Bytes fields belong in GetBytes, which copies them unchanged.
QString MessageView::GetString(int number) const {
  return QString::fromStdString(message_->GetReflection()->GetString(*message_, Field(number)));
}
QByteArray MessageView::GetBytes(int number) const {
  return QByteArray::fromStdString(message_->GetReflection()->GetString(*message_, Field(number)));
}
const pb::EnumValueDescriptor* MessageView::GetEnum(int number) const {
  return message_->GetReflection()->GetEnum(*message_, Field(number));
}
// The result points at the nested message but shares ownership of the outer one, so it keeps the
// whole tree alive after the outer view has gone.
std::shared_ptr<const pb::Message> MessageView::GetMessage(int number) const {
  const auto* field = Field(number);
  // Unset: the type's shared empty instance.
  return std::shared_ptr<const pb::Message>(message_, &message_->GetReflection()->GetMessage(*message_, field, &TheTypes().factory));
}

namespace {

// Copies the elements in order into a list independent of the message. The getter is handed the
// reflection and an index, and makes any conversion itself; an empty field gives an empty list.
template <typename T, typename Getter>
QList<T> Repeated(const pb::Message& message, const pb::FieldDescriptor* field, Getter get) {
  QList<T> out;
  const int size = message.GetReflection()->FieldSize(message, field);
  for (int i = 0; i < size; ++i) out.append(get(*message.GetReflection(), i));
  return out;
}

}  // namespace

QList<bool> MessageView::GetRepeatedBool(int number) const {
  const auto* f = Field(number);
  return Repeated<bool>(*message_, f, [&](const pb::Reflection& r, int i) { return r.GetRepeatedBool(*message_, f, i); });
}
QList<int32_t> MessageView::GetRepeatedInt32(int number) const {
  const auto* f = Field(number);
  return Repeated<int32_t>(*message_, f, [&](const pb::Reflection& r, int i) { return r.GetRepeatedInt32(*message_, f, i); });
}
QList<uint32_t> MessageView::GetRepeatedUInt32(int number) const {
  const auto* f = Field(number);
  return Repeated<uint32_t>(*message_, f,
                            [&](const pb::Reflection& r, int i) { return r.GetRepeatedUInt32(*message_, f, i); });
}
QList<int64_t> MessageView::GetRepeatedInt64(int number) const {
  const auto* f = Field(number);
  return Repeated<int64_t>(*message_, f, [&](const pb::Reflection& r, int i) { return r.GetRepeatedInt64(*message_, f, i); });
}
QList<uint64_t> MessageView::GetRepeatedUInt64(int number) const {
  const auto* f = Field(number);
  return Repeated<uint64_t>(*message_, f,
                            [&](const pb::Reflection& r, int i) { return r.GetRepeatedUInt64(*message_, f, i); });
}
// The accessor is chosen by the field's type as in GetDouble, and both branches yield a double.
QList<double> MessageView::GetRepeatedDouble(int number) const {
  const auto* f = Field(number);
  return Repeated<double>(*message_, f, [&](const pb::Reflection& r, int i) {
    return f->cpp_type() == pb::FieldDescriptor::CPPTYPE_FLOAT ? r.GetRepeatedFloat(*message_, f, i)
                                                                 : r.GetRepeatedDouble(*message_, f, i);
  });
}
QList<QString> MessageView::GetRepeatedString(int number) const {
  const auto* f = Field(number);
  return Repeated<QString>(*message_, f, [&](const pb::Reflection& r, int i) {
    return QString::fromStdString(r.GetRepeatedString(*message_, f, i));
  });
}
QList<QByteArray> MessageView::GetRepeatedBytes(int number) const {
  const auto* f = Field(number);
  return Repeated<QByteArray>(*message_, f, [&](const pb::Reflection& r, int i) {
    return QByteArray::fromStdString(r.GetRepeatedString(*message_, f, i));
  });
}

}  // namespace ondrel_glint
