/*
 * Turns codec values into short log text and builds the exception's full text from it.
 * DescribeValue calls itself for the items of lists and maps, so nested values end up in one
 * string. The constructor runs it once on the details, and what() later only hands out the stored
 * text.
 */
#include "ondrel_glint/ondrel_platform_exception.h"

#include <cinttypes>
#include <cstdio>

namespace ondrel_glint {

namespace {

template <typename List>
std::string DescribeNumbers(const List& list) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ", ";
    // A byte is promoted to int here, so it prints as a number: 7 and 255 give [7, 255].
    out += std::to_string(list[i]);
  }
  return out + "]";
}

}  // namespace

std::string DescribeValue(const glint::Value& value) {
  struct Visitor {
    std::string operator()(std::monostate) const { return "null"; }
    std::string operator()(bool v) const { return v ? "true" : "false"; }
    std::string operator()(int32_t v) const { return std::to_string(v); }
    std::string operator()(int64_t v) const { return std::to_string(v); }
    std::string operator()(double v) const {
      char text[64];
      // Six significant digits are kept, so 0.12345678 shows as 0.123457.
      std::snprintf(text, sizeof text, "%g", v);
      return text;
    }
    // Text goes out without quotes or escapes, so the string "null" looks the same as a null
    // value.
    std::string operator()(const std::string& v) const { return v; }
    std::string operator()(const std::vector<uint8_t>& v) const { return DescribeNumbers(v); }
    std::string operator()(const std::vector<int32_t>& v) const { return DescribeNumbers(v); }
    std::string operator()(const std::vector<int64_t>& v) const { return DescribeNumbers(v); }
    std::string operator()(const std::vector<double>& v) const { return DescribeNumbers(v); }
    std::string operator()(const glint::ValueList& v) const {
      std::string out = "[";
      for (size_t i = 0; i < v.size(); ++i) {
        if (i > 0) out += ", ";
        out += DescribeValue(v[i]);
      }
      return out + "]";
    }
    std::string operator()(const glint::ValueMap& v) const {
      std::string out = "{";
      bool first = true;
      for (const auto& [key, item] : v) {
        if (!first) out += ", ";
        first = false;
        out += key + ": " + DescribeValue(item);
      }
      return out + "}";
    }
  };
  return std::visit(Visitor{}, static_cast<const glint::ValueVariant&>(value));
}

PlatformException::PlatformException(std::string code, std::optional<std::string> message,
                                     glint::Value details)
    : code_(std::move(code)), message_(std::move(message)), details_(std::move(details)) {
  // Built here so that what(), which is noexcept, has nothing to allocate. A missing message shows
  // as null, an empty one as nothing between its commas.
  text_ = "PlatformException(" + code_ + ", " + (message_ ? *message_ : std::string("null")) + ", " +
          DescribeValue(details_) + ")";
}

}  // namespace ondrel_glint
