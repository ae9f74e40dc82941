// The texts of the media enums, read from the schema's enum descriptors on every call.
#include <google/protobuf/descriptor.h>

#include <cstring>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/media/zvmaf_media_ascii.h"
#include "zvmaf/media/zvmaf_media_proto.h"

namespace zvmaf {
namespace media {

namespace {

namespace pb = google::protobuf;

// The descriptor answers the first-declared value of a number, the canonical name.
const char* FullName(const pb::EnumDescriptor* descriptor, int value) {
  const pb::EnumValueDescriptor* found = descriptor->FindValueByNumber(value);
  if (found == nullptr || found->name().empty()) return "UNKNOWN";
  // The pointer refers to the string held by the descriptor, not to a copy, which is why callers
  // may keep it without freeing it.
  return found->name().c_str();
}

// The lookup by name is case-sensitive, so upper-casing comes after the prefix is joined. With
// prefix "FIELD_TYPE_", both "abc" and "field_type_abc" are looked up as "FIELD_TYPE_ABC". A
// result of 0 does not tell unknown text from text that names value 0.
int ParseName(const pb::EnumDescriptor* descriptor, const char* prefix, const std::string& text) {
  if (text.empty()) return 0;
  std::string candidate = ascii::CaseStartsWith(text, prefix) ? text : std::string(prefix) + text;
  ascii::ToUpper(candidate);
  const pb::EnumValueDescriptor* found = descriptor->FindValueByName(candidate);
  return found != nullptr ? found->number() : 0;
}

// Lists names in declaration order, aliases included, in a form ParseName accepts back. Earlier
// contents of the list are dropped.
void ListNames(const pb::EnumDescriptor* descriptor, const char* prefix,
               std::list<std::string>& names) {
  names.clear();
  const size_t prefixLength = std::strlen(prefix);
  for (int i = 0; i < descriptor->value_count(); ++i) {
    std::string name = descriptor->value(i)->name();
    // The prefix comparison is case-sensitive, so it has to run before the name is lower-cased.
    if (name.compare(0, prefixLength, prefix) == 0) name.erase(0, prefixLength);
    ascii::ToLower(name);
    if (!name.empty()) names.push_back(std::move(name));
  }
}

constexpr bool IsOneOf(int value, std::initializer_list<int> values) {
  for (int v : values) {
    if (v == value) return true;
  }
  return false;
}

}  // namespace

// The result points into `name` and shares its lifetime. "UNKNOWN" begins with none of the enum
// prefixes and so passes through whole; a null `name` comes back as null.
const char* StripPrefix(const char* prefix, const char* name) {
  if (prefix == nullptr || name == nullptr) return name;
  const size_t length = std::strlen(prefix);
  return std::strncmp(name, prefix, length) == 0 ? name + length : name;
}

#define ZVMAF_MEDIA_ENUM_TEXT_DEF_(E, prefix)                                          \
  const char* ToFullString(proto::E value) { return FullName(proto::E##_descriptor(), value); } \
  const char* ToString(proto::E value) { return StripPrefix(prefix, ToFullString(value)); }
ZVMAF_MEDIA_NAMED_ENUMS_(ZVMAF_MEDIA_ENUM_TEXT_DEF_)
#undef ZVMAF_MEDIA_ENUM_TEXT_DEF_

#define ZVMAF_MEDIA_ENUM_PARSER_DEF_(E, prefix)                                          \
  proto::E To##E(const std::string& text) {                                              \
    return static_cast<proto::E>(ParseName(proto::E##_descriptor(), prefix, text));      \
  }                                                                                      \
  proto::E To##E(const char* text) { return To##E(std::string(text != nullptr ? text : "")); } \
  void Get##E##Names(std::list<std::string>& names) {                                    \
    ListNames(proto::E##_descriptor(), prefix, names);                                   \
  }
ZVMAF_MEDIA_ENUM_PARSER_DEF_(InterlaceMode, "INTERLACE_MODE_")
ZVMAF_MEDIA_ENUM_PARSER_DEF_(FieldOrder, "FIELD_ORDER_")
ZVMAF_MEDIA_ENUM_PARSER_DEF_(FieldType, "FIELD_TYPE_")
ZVMAF_MEDIA_ENUM_PARSER_DEF_(PixelFormat, "PIXEL_FORMAT_")
ZVMAF_MEDIA_ENUM_PARSER_DEF_(AudioType, "AUDIO_TYPE_")
ZVMAF_MEDIA_ENUM_PARSER_DEF_(VideoType, "VIDEO_TYPE_")
#undef ZVMAF_MEDIA_ENUM_PARSER_DEF_

bool IsInterlaced(proto::InterlaceMode interlaceMode) {
  // These are schema numbers written as literals, so renumbering the enum means updating this set.
  // It has a gap: 6 to 9 give false.
  return IsOneOf(interlaceMode, {2, 3, 4, 5, 10});
}
// Any value other than 1 or 2 is neither bottom nor top field first, so one test is not the
// negation of the other.
bool IsBottomFieldFirst(proto::FieldOrder fieldOrder) { return fieldOrder == 1; }
bool IsBFF(proto::FieldOrder fieldOrder) { return IsBottomFieldFirst(fieldOrder); }
bool IsTopFieldFirst(proto::FieldOrder fieldOrder) { return fieldOrder == 2; }
bool IsTFF(proto::FieldOrder fieldOrder) { return IsTopFieldFirst(fieldOrder); }
// The range takes in 4 and 5, the two ordered values tested below; 2, 3 and 6 are interlaced
// without either order.
bool IsInterlaced(proto::FieldType fieldType) { return fieldType >= 2 && fieldType <= 6; }
bool IsBottomFieldFirst(proto::FieldType fieldType) { return fieldType == 5; }
bool IsBFF(proto::FieldType fieldType) { return IsBottomFieldFirst(fieldType); }
bool IsTopFieldFirst(proto::FieldType fieldType) { return fieldType == 4; }
bool IsTFF(proto::FieldType fieldType) { return IsTopFieldFirst(fieldType); }

// For the list {3, 5}, wanted 5 gives 5, wanted 0 gives 3 and wanted 7 gives 0.
int32_t SelectFromList(const int32_t* values, int32_t count, int32_t wanted) {
  if (values == nullptr || count <= 0) return 0;
  if (wanted == 0) return values[0];
  for (int32_t i = 0; i < count; ++i) {
    if (values[i] == wanted) return wanted;
  }
  return 0;
}

}  // namespace media
}  // namespace zvmaf
