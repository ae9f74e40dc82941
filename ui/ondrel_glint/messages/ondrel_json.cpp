#include "ondrel_glint/messages/ondrel_json.h"

#include <rapidjson/encodedstream.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

namespace ondrel_glint {

namespace {

// The deepest nesting of arrays and objects, counted outside strings.
int MaxNesting(std::string_view text) {
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

// strtod in the C locale, whatever the program's locale says a decimal point is.
double StrtodClassic(const char* text, bool& outOfRange) {
  static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  errno = 0;
  const double value = strtod_l(text, nullptr, classic);
  outOfRange = errno == ERANGE;
  return value;
}

using InputStream = rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream>;

// Hands the reader's events on to the document, turning each number text into its value here:
// integers exactly, every other number as the nearest double (glibc's strtod reads any number
// of digits correctly). rapidjson's own full-precision conversion reads past its tables for
// long numbers with exponents near the end of the double range, and its quick one is off in
// the last digits; neither is used. A number out of the double's range refuses the document.
class NumberReader {
 public:
  NumberReader(rapidjson::Document& document, const InputStream& stream)
      : document_(document), stream_(stream) {}

  bool Null() { return document_.Null(); }
  bool Bool(bool b) { return document_.Bool(b); }
  bool Int(int i) { return document_.Int(i); }
  bool Uint(unsigned i) { return document_.Uint(i); }
  bool Int64(int64_t i) { return document_.Int64(i); }
  bool Uint64(uint64_t i) { return document_.Uint64(i); }
  bool Double(double d) { return document_.Double(d); }
  bool String(const char* text, rapidjson::SizeType length, bool copy) {
    return document_.String(text, length, copy);
  }
  bool StartObject() { return document_.StartObject(); }
  bool Key(const char* text, rapidjson::SizeType length, bool copy) {
    return document_.Key(text, length, copy);
  }
  bool EndObject(rapidjson::SizeType members) { return document_.EndObject(members); }
  bool StartArray() { return document_.StartArray(); }
  bool EndArray(rapidjson::SizeType elements) { return document_.EndArray(elements); }

  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    const std::string number(text, length);
    const char* begin = number.data();
    const char* end = begin + number.size();
    if (number.find_first_of(".eE") == std::string::npos) {
      if (number[0] == '-') {
        int64_t value = 0;
        if (std::from_chars(begin, end, value).ec == std::errc()) {
          return value >= std::numeric_limits<int32_t>::min() ? document_.Int(static_cast<int32_t>(value))
                                                              : document_.Int64(value);
        }
      } else {
        uint64_t value = 0;
        if (std::from_chars(begin, end, value).ec == std::errc()) {
          return value <= std::numeric_limits<uint32_t>::max() ? document_.Uint(static_cast<uint32_t>(value))
                                                               : document_.Uint64(value);
        }
      }
    }
    bool outOfRange = false;
    const double value = StrtodClassic(number.c_str(), outOfRange);
    if (std::isinf(value)) return Refuse("Number too big to be stored in double.", length);
    // strtod also reports a tiny but representable value; only one lost to zero is refused.
    if (outOfRange && value == 0 && HasNonZeroDigit(number)) {
      return Refuse("Number too small to be stored in double.", length);
    }
    return document_.Double(value);
  }

  const std::string& error() const { return error_; }

 private:
  static bool HasNonZeroDigit(const std::string& number) {
    const size_t exponent = number.find_first_of("eE");
    const auto digits = number.begin() + static_cast<std::ptrdiff_t>(std::min(exponent, number.size()));
    return std::any_of(number.begin(), digits, [](char c) { return c >= '1' && c <= '9'; });
  }

  bool Refuse(const char* why, rapidjson::SizeType length) {
    // The reader has just passed the number's last character.
    error_ = std::string(why) + " at offset " + std::to_string(stream_.Tell() - length);
    return false;
  }

  rapidjson::Document& document_;
  const InputStream& stream_;
  std::string error_;
};

}  // namespace

void ParseJson(std::string_view text, rapidjson::Document& document) {
  if (MaxNesting(text) > kMaxJsonNesting) {
    throw FormatError("JSON nested more than " + std::to_string(kMaxJsonNesting) + " levels deep");
  }
  constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag |
                              rapidjson::kParseNumbersAsStringsFlag;
  rapidjson::MemoryStream memory(text.data(), text.size());
  InputStream stream(memory);
  rapidjson::ParseResult result;
  std::string numberError;
  auto parse = [&](rapidjson::Document& handler) {
    NumberReader numbers(handler, stream);
    rapidjson::Reader reader;
    result = reader.Parse<kFlags>(stream, numbers);
    numberError = numbers.error();
    return !result.IsError();
  };
  document.Populate(parse);
  if (!numberError.empty()) throw FormatError(numberError);
  if (result.IsError()) {
    throw FormatError(std::string(rapidjson::GetParseError_En(result.Code())) + " at offset " +
                      std::to_string(result.Offset()));
  }
}

}  // namespace ondrel_glint
