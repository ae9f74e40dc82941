// The item decoder of the KLV dictionary decoder: it turns the raw bytes of one KLV item into
// the members of its JSON item object ("type", "error", "value", "displayValue", "name",
// "key") as the item's dictionary entry says ("format", "enum", "translation").
// Dictionary faults throw InvalidDictionary; raw bytes that do not suit their item never
// throw out of DecodeItem: they become a null value (malformed) or "Out of Range" (the item's
// declared error pattern).
//
// Output values are rapidjson values built with the result document's allocator. Display
// texts are written in the classic locale, so a user's locale never changes the metadata.
#pragma once

#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <limits>
#include <string>
#include <type_traits>

#include "klv/zvmaf_klv_exceptions.h"

namespace zvmaf {
namespace klv {

class ItemParser {
 public:
  using Allocator = rapidjson::Document::AllocatorType;

  // The raw value's length does not suit the item's format.
  class Malformed {};
  // The raw bytes equal the item's declared error pattern.
  class ErrorValue {};

  // Adds the members of one decoded item to `out` (an object). `addend` is what the set
  // decoder resolved for a translation whose "addend" names another element, else 0.
  static void DecodeItem(const rapidjson::Value& item, const uint8_t* data, size_t size,
                         rapidjson::Value& out, Allocator& allocator, double addend);

  // "iso7": the bytes as text without their zero bytes. Valid UTF-8 passes unchanged; every
  // invalid sequence becomes U+FFFD, so the JSON text handed to the UI is always valid UTF-8.
  static void DecodeText(const uint8_t* data, size_t size, rapidjson::Value& value,
                         rapidjson::Value& displayValue, Allocator& allocator);

  // The item of bit `bitNumber` of a "bits" enumeration: null when "bits" names no such bit
  // as an object, else {"type": "item", "value": <the text for `bitValue`> or null, "name"}.
  static void DecodeBit(int bitNumber, int bitValue, const rapidjson::Value& bits, rapidjson::Value& out,
                        Allocator& allocator);

  // One-byte enumerations: "values" maps the byte's decimal text (signed for int8) to a
  // text; "bits" decodes the least significant bit as the member "1".
  template <typename T>
  static void DecodeEnum(const rapidjson::Value& enumObject, const uint8_t* data, size_t size,
                         rapidjson::Value& out, Allocator& allocator);

  // "uint64": the error pattern is four zero bytes and the error number's four bytes.
  static void DecodeUInt64(const rapidjson::Value& item, const uint8_t* data, size_t size,
                           rapidjson::Value& value, rapidjson::Value& displayValue, Allocator& allocator,
                           double addend);

  // Scales `raw` by "multiplier" and "addend" (else `addend`) into `value` and writes its
  // display text by the mode ("unit", else "format"): "time" (raw microseconds since 1970,
  // shown in UTC), "latitude", "longitude", or a number with "precision" and "suffix".
  template <typename T>
  static void Translate(const rapidjson::Value& translation, T raw, rapidjson::Value& value,
                        rapidjson::Value& displayValue, Allocator& allocator, double addend);

  static void RequireSize(size_t actual, size_t expected) {
    if (actual != expected) throw Malformed();
  }

 private:
  static std::string Mode(const rapidjson::Value& translation);
  static std::string TimeText(int64_t seconds);
  static std::string NumberText(const rapidjson::Value& translation, double x);
  static std::string DegreesMinutesSeconds(double x, bool latitude);
  static void SetText(rapidjson::Value& out, const std::string& text, Allocator& allocator);
};

template <typename T>
void ItemParser::DecodeEnum(const rapidjson::Value& enumObject, const uint8_t* data, size_t size,
                            rapidjson::Value& out, Allocator& allocator) {
  static_assert(sizeof(T) == 1, "enumerations are one byte wide");
  if (data == nullptr) throw Malformed();
  RequireSize(size, 1);
  if (!enumObject.IsObject()) throw InvalidDictionary("enum must be an object");
  const auto values = enumObject.FindMember("values");
  if (values == enumObject.MemberEnd()) {
    const auto bits = enumObject.FindMember("bits");
    if (bits == enumObject.MemberEnd()) {
      throw InvalidDictionary("enum's type must be values or bits");
    }
    if (!bits->value.IsObject()) throw InvalidDictionary("bits must be an object");
    rapidjson::Value bit;
    DecodeBit(1, data[0] & 1, bits->value, bit, allocator);
    out.SetObject();
    out.AddMember("1", bit, allocator);
    return;
  }
  if (!values->value.IsObject()) throw InvalidDictionary("values must be an object");
  const std::string key =
      std::is_signed_v<T> ? std::to_string(static_cast<int8_t>(data[0])) : std::to_string(data[0]);
  const auto text = values->value.FindMember(key.c_str());
  if (text == values->value.MemberEnd() || text->value.IsNull()) {
    out.SetNull();
    return;
  }
  if (!text->value.IsString()) throw InvalidDictionary("enum's value must be a string");
  out.CopyFrom(text->value, allocator);
}

template <typename T>
void ItemParser::Translate(const rapidjson::Value& translation, T raw, rapidjson::Value& value,
                           rapidjson::Value& displayValue, Allocator& allocator, double addend) {
  static_assert(std::is_integral_v<T>, "raw values are integers");
  if (!translation.IsObject()) throw InvalidDictionary("translation must be an object");
  const std::string mode = Mode(translation);

  if (mode == "time") {
    // Truncated toward zero, also for a negative count.
    const int64_t seconds = std::is_signed_v<T> ? static_cast<int64_t>(raw) / 1000000
                                                : static_cast<int64_t>(static_cast<uint64_t>(raw) / 1000000);
    SetText(displayValue, TimeText(seconds), allocator);
    // Widened, so a one-byte raw value is written as its number, never as a character.
    SetText(value,
            std::is_signed_v<T> ? std::to_string(static_cast<int64_t>(raw))
                                : std::to_string(static_cast<uint64_t>(raw)),
            allocator);
    return;
  }

  double x = static_cast<double>(raw);
  const auto multiplier = translation.FindMember("multiplier");
  if (multiplier != translation.MemberEnd() && multiplier->value.IsNumber()) {
    x *= multiplier->value.GetDouble();
  }
  const auto own = translation.FindMember("addend");
  if (own != translation.MemberEnd() && own->value.IsInt()) {
    x += own->value.GetInt();
  } else if (own != translation.MemberEnd() && own->value.IsDouble()) {
    x += own->value.GetDouble();
  } else {
    x += addend;
  }
  value.SetDouble(x);

  if (mode == "latitude" || mode == "longitude") {
    SetText(displayValue, DegreesMinutesSeconds(x, mode == "latitude"), allocator);
  } else {
    SetText(displayValue, NumberText(translation, x), allocator);
  }
}

}  // namespace klv
}  // namespace zvmaf
