// The value readers of the KLV item parser: they turn the raw bytes of one KLV item into a
// JSON value and a display text, as the item's dictionary entry says ("enum", "translation",
// "error"). Dictionary faults throw InvalidDictionary; raw values that do not suit their item
// become a null value (malformed) or "Out of Range" (the item's declared error value).
//
// Output values are rapidjson values built with the document's allocator. Display texts are
// written in the classic locale, so a user's locale never changes the decoded metadata.
#pragma once

#include <rapidjson/document.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <ios>
#include <locale>
#include <sstream>
#include <string>
#include <type_traits>

#include "klv/zvmaf_klv_exceptions.h"

namespace zvmaf {
namespace klv {

class ItemParser {
 public:
  using Allocator = rapidjson::Document::AllocatorType;

  // The raw value's length does not suit the item's type.
  class Malformed {};
  // The raw bytes equal the item's declared error value.
  class ErrorValue {};

  // The item of bit `bitNumber` (1 to 8) of a "bits" enumeration: null when "bits" names no
  // such bit, else {"type": "item", "value": <the text for `bitValue`> or null, "name": ...}.
  static void ParseBit(int bitNumber, int bitValue, const rapidjson::Value& bits,
                       rapidjson::Value& out, Allocator& allocator) {
    static const char* const kNames[] = {"", "1", "2", "3", "4", "5", "6", "7", "8"};
    static const char* const kValuesMessages[] = {
        "",
        "bits.1.values must be an object",
        "bits.2.values must be an object",
        "bits.3.values must be an object",
        "bits.4.values must be an object",
        "bits.5.values must be an object",
        "bits.6.values must be an object",
        "bits.7.values must be an object",
        "bits.8.values must be an object"};
    out.SetNull();
    if (bitNumber < 1 || bitNumber > 8 || !bits.IsObject()) {
      return;
    }
    const auto bit = bits.FindMember(kNames[bitNumber]);
    if (bit == bits.MemberEnd() || !bit->value.IsObject()) {
      return;
    }
    const auto values = bit->value.FindMember("values");
    if (values == bit->value.MemberEnd() || !values->value.IsObject()) {
      throw InvalidDictionary(kValuesMessages[bitNumber]);
    }
    out.SetObject();
    out.AddMember("type", "item", allocator);
    rapidjson::Value value;
    const auto text = values->value.FindMember(bitValue != 0 ? "1" : "0");
    if (text != values->value.MemberEnd()) {
      if (!text->value.IsString()) {
        throw InvalidDictionary("enum's value must be a string");
      }
      value.CopyFrom(text->value, allocator);
    }
    out.AddMember("value", value, allocator);
    const auto name = bit->value.FindMember("name");
    if (name != bit->value.MemberEnd() && name->value.IsString()) {
      rapidjson::Value copy;
      copy.CopyFrom(name->value, allocator);
      out.AddMember("name", copy, allocator);
    }
  }

  // One-byte enumerations: "values" maps the byte's decimal text to a text; "bits" decodes
  // the least significant bit as item "1".
  template <typename T>
  static void ParseEnum(const rapidjson::Value& enumObject, const uint8_t* raw, size_t length,
                        rapidjson::Value& out, Allocator& allocator) {
    static_assert(sizeof(T) == 1, "enumerations are one byte wide");
    if (raw == nullptr || length != 1) {
      throw Malformed();
    }
    out.SetObject();
    if (!enumObject.IsObject()) {
      throw InvalidDictionary("enum must be an object");
    }
    const auto values = enumObject.FindMember("values");
    if (values == enumObject.MemberEnd()) {
      const auto bits = enumObject.FindMember("bits");
      if (bits == enumObject.MemberEnd()) {
        throw InvalidDictionary("enum's type must be values or bits");
      }
      if (!bits->value.IsObject()) {
        throw InvalidDictionary("bits must be an object");
      }
      rapidjson::Value bit;
      ParseBit(1, raw[0] & 1, bits->value, bit, allocator);
      out.AddMember("1", bit, allocator);
      return;
    }
    if (!values->value.IsObject()) {
      throw InvalidDictionary("values must be an object");
    }
    // Sign-extended first: an int8 of -1 is looked up as 18446744073709551615.
    const T byte = static_cast<T>(raw[0]);
    const uint64_t number = static_cast<uint64_t>(static_cast<int64_t>(byte));
    char key[32];
    std::snprintf(key, sizeof(key), "%llu", static_cast<unsigned long long>(number));
    const auto text = values->value.FindMember(key);
    if (text == values->value.MemberEnd()) {
      out.SetNull();
      return;
    }
    if (!text->value.IsString()) {
      throw InvalidDictionary("enum's value must be a string");
    }
    out.CopyFrom(text->value, allocator);
  }

  // Scales the raw value by "multiplier" and "addend" (else `defaultAddend`) into `value` and
  // writes its display text by the kind ("format", overridden by "unit"): "time" (raw
  // microseconds since 1970, shown in UTC), "latitude", "longitude", or a number with an
  // optional "precision" and "suffix".
  template <typename T>
  static void ParseTranslation(const rapidjson::Value& translation, T raw, rapidjson::Value& value,
                               rapidjson::Value& displayValue, Allocator& allocator,
                               double defaultAddend) {
    static_assert(std::is_integral_v<T>, "raw values are integers");
    if (!translation.IsObject()) {
      throw InvalidDictionary("translation must be an object");
    }
    std::string kind;
    const auto format = translation.FindMember("format");
    if (format != translation.MemberEnd()) {
      if (!format->value.IsString()) throw InvalidDictionary("format must be a string");
      kind.assign(format->value.GetString(), format->value.GetStringLength());
    }
    const auto unit = translation.FindMember("unit");
    if (unit != translation.MemberEnd()) {
      if (!unit->value.IsString()) throw InvalidDictionary("unit must be a string");
      kind.assign(unit->value.GetString(), unit->value.GetStringLength());
    }

    if (kind == "time") {
      const time_t seconds = static_cast<time_t>(raw / 1000000);
      struct tm utc = {};
      char buffer[200];
      size_t length = 0;
      if (gmtime_r(&seconds, &utc) != nullptr) {
        length = std::strftime(buffer, sizeof(buffer), "%Y-%m-%dT%H:%M:%S", &utc);
      }
      displayValue.SetString(buffer, static_cast<rapidjson::SizeType>(length), allocator);
      // Widened, so a one-byte raw value is written as its number, never as a character.
      const std::string text = Decimal(raw);
      value.SetString(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), allocator);
      return;
    }

    double d = static_cast<double>(raw);
    const auto multiplier = translation.FindMember("multiplier");
    if (multiplier != translation.MemberEnd() && multiplier->value.IsNumber()) {
      d *= multiplier->value.GetDouble();
    }
    const auto addend = translation.FindMember("addend");
    if (addend != translation.MemberEnd() && addend->value.IsInt64()) {
      d += static_cast<double>(addend->value.GetInt64());
    } else if (addend != translation.MemberEnd() && addend->value.IsUint64()) {
      d += static_cast<double>(addend->value.GetUint64());
    } else if (addend != translation.MemberEnd() && addend->value.IsDouble()) {
      d += addend->value.GetDouble();
    } else {
      d += defaultAddend;
    }
    value.SetDouble(d);

    std::string display;
    if (kind == "latitude" || kind == "longitude") {
      display = DegreesMinutesSeconds(d, kind == "latitude");
    } else {
      std::ostringstream os;
      os.imbue(std::locale::classic());
      const auto precision = translation.FindMember("precision");
      if (precision != translation.MemberEnd()) {
        if (!precision->value.IsUint()) {
          throw InvalidDictionary("precision must be an unsigned integer");
        }
        os << std::fixed;
        os.precision(precision->value.GetUint());
      }
      os << d;
      const auto suffix = translation.FindMember("suffix");
      if (suffix != translation.MemberEnd() && suffix->value.IsString()) {
        os << suffix->value.GetString();
      }
      display = os.str();
    }
    displayValue.SetString(display.c_str(), static_cast<rapidjson::SizeType>(display.size()),
                           allocator);
  }

  // An unsigned 64-bit item, with the dictionary's error value ("translation"."error")
  // recognised before any translation.
  static void ParseUInt64Item(const rapidjson::Value& item, const uint8_t* raw, size_t length,
                              rapidjson::Value& value, rapidjson::Value& displayValue,
                              Allocator& allocator, double defaultAddend) {
    try {
      const rapidjson::Value* translation = nullptr;
      if (item.IsObject()) {
        const auto member = item.FindMember("translation");
        if (member != item.MemberEnd() && member->value.IsObject()) {
          translation = &member->value;
        }
      }
      const rapidjson::Value* error = nullptr;
      if (translation != nullptr) {
        const auto member = translation->FindMember("error");
        if (member != translation->MemberEnd()) error = &member->value;
      }
      if (raw == nullptr && length > 0) {
        throw Malformed();
      }
      if (error != nullptr) {
        if (!error->IsUint()) {
          throw InvalidDictionary("error is not an integer");
        }
        uint8_t pattern[8];
        StoreBigEndian(static_cast<uint64_t>(error->GetUint()), pattern);
        bool differs = false;
        for (size_t i = 0; i < length && i < sizeof(pattern); ++i) {
          if (raw[i] != pattern[i]) {
            differs = true;
            break;
          }
        }
        if (!differs) throw ErrorValue();
        if (length != 8) throw Malformed();
      } else if (length != 8) {
        throw Malformed();
      }

      const uint64_t r = LoadBigEndian(raw);
      if (translation != nullptr) {
        ParseTranslation<uint64_t>(*translation, r, value, displayValue, allocator, defaultAddend);
      } else {
        const std::string text = Decimal(r);
        value.SetString(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), allocator);
        displayValue.SetString(text.c_str(), static_cast<rapidjson::SizeType>(text.size()),
                               allocator);
      }
    } catch (const Malformed&) {
      value.SetNull();
      displayValue.SetNull();
    } catch (const ErrorValue&) {
      value.SetString("Out of Range", allocator);
      displayValue.SetString("Out of Range", allocator);
    }
  }

 private:
  template <typename T>
  static std::string Decimal(T raw) {
    std::ostringstream os;
    os.imbue(std::locale::classic());
    if constexpr (std::is_signed_v<T>) {
      os << static_cast<int64_t>(raw);
    } else {
      os << static_cast<uint64_t>(raw);
    }
    return os.str();
  }

  // |d| as DDD°MM'SS" and the hemisphere. The total is rounded to whole seconds once and
  // then split, so 59.6 seconds carry into the minutes instead of reading 60.
  static std::string DegreesMinutesSeconds(double d, bool latitude) {
    const double magnitude = std::fabs(d);
    const long long total = std::isfinite(magnitude) ? std::llround(magnitude * 3600.0) : 0;
    const long long degrees = total / 3600;
    const long long minutes = (total % 3600) / 60;
    const long long seconds = total % 60;
    const char* hemisphere = latitude ? (d < 0 ? "S" : "N") : (d < 0 ? "W" : "E");
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%03lld\xC2\xB0%02lld'%02lld\" %s", degrees, minutes,
                  seconds, hemisphere);
    return buffer;
  }

  static void StoreBigEndian(uint64_t value, uint8_t out[8]) {
    for (int i = 7; i >= 0; --i) {
      out[i] = static_cast<uint8_t>(value & 0xFF);
      value >>= 8;
    }
  }

  static uint64_t LoadBigEndian(const uint8_t in[8]) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | in[i];
    return value;
  }
};

}  // namespace klv
}  // namespace zvmaf
