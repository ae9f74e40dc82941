// glint::Value: one value of the standard message codec, the unit that every channel carries
// between the UI end and the native end. It is a std::variant, so std::get and
// std::holds_alternative work on it; a list or a map nests further values.
//
// Map keys are texts and are kept (and written) in ascending byte order.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "glint/glint_export.h"

namespace glint {

class Value;

using ValueList = std::vector<Value>;
using ValueMap = std::map<std::string, Value>;

using ValueVariant = std::variant<std::monostate,        // null
                                  bool,                  // true, false
                                  int32_t,               // 32-bit integer
                                  int64_t,               // 64-bit integer
                                  double,                // IEEE 754 binary64
                                  std::string,           // text: UTF-8, bytes carried unchanged
                                  std::vector<uint8_t>,  // byte list
                                  std::vector<int32_t>,  // typed list of 32-bit integers
                                  std::vector<int64_t>,  // typed list of 64-bit integers
                                  std::vector<double>,   // typed list of doubles
                                  ValueList,             // list of values
                                  ValueMap>;             // map of text keys to values

class GLINT_EXPORT Value : public ValueVariant {
 public:
  using ValueVariant::ValueVariant;
  using ValueVariant::operator=;

  Value() = default;
  // Without this a string literal would become a bool.
  Value(const char* text) : ValueVariant(std::string(text)) {}

  bool IsNull() const { return std::holds_alternative<std::monostate>(*this); }

  // An integer of either width, widened to 64 bits; any other kind throws
  // std::bad_variant_access, like std::get does.
  int64_t AsInt64() const {
    if (const auto* small = std::get_if<int32_t>(this)) return *small;
    return std::get<int64_t>(*this);
  }
};

}  // namespace glint
