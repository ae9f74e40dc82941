/*
 * Turns a RapidJSON value into text. writeJson starts the recursive Write at depth 0, and Write
 * appends everything to one string, going a level deeper for each array or object and leaving
 * strings, line breaks and doubles to the helpers. A double that is not finite throws out of the
 * whole recursion, so the caller gets no partial text.
 */
#include "lumenar_app_common/utils/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <QString>

namespace lumenar {

rapidjson::Value jsonString(const QString& text, rapidjson::Document::AllocatorType& allocator) {
  const QByteArray utf8 = text.toUtf8();
  // The explicit length keeps embedded NUL characters, and passing the allocator makes RapidJSON
  // copy the bytes, which is needed because utf8 dies on return.
  return rapidjson::Value(utf8.constData(), static_cast<rapidjson::SizeType>(utf8.size()), allocator);
}

std::string formatJsonDouble(double value) {
  if (!std::isfinite(value)) throw std::invalid_argument("JSON has no text for a number that is not finite");
  char buffer[64];
  // Without a precision, to_chars gives the shortest digits that read back exactly, at most 17, so
  // 64 bytes are ample. The sign is left out here and put back below.
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
  (void)error;
  const std::string_view text(buffer, static_cast<size_t>(end - buffer));
  // "d.ddde±xx": the digits and where the decimal point goes.
  const size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits += c;
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  const int k = static_cast<int>(digits.size());
  // For 1234.5 the text is "1.2345e+03": digits "12345", k = 5, exponent 3, n = 4.
  const int n = exponent + 1;  // digits before the decimal point
  // signbit, unlike a comparison with 0, also sees negative zero, which comes out as "-0.0".
  std::string out = std::signbit(value) ? "-" : "";
  if (digits == "0") return out + "0.0";
  // Whole number: 100 has digits "1" and n = 3, so two zeros are added, then ".0".
  if (k <= n && n <= 21) {
    out += digits + std::string(static_cast<size_t>(n - k), '0') + ".0";
  } else if (0 < n && n <= 21) {
    // The point falls inside the digits: n = 4 splits "12345" into "1234.5".
    out += digits.substr(0, static_cast<size_t>(n)) + "." + digits.substr(static_cast<size_t>(n));
  } else if (-6 < n && n <= 0) {
    // Small fraction: 0.00015 has digits "15" and n = -3, giving "0." + "000" + "15".
    out += "0." + std::string(static_cast<size_t>(-n), '0') + digits;
  } else {
    // Exponent form for the rest: 1.5e-7 has n = -6, just outside the range above, and n - 1
    // restores the exponent -7.
    out += digits.substr(0, 1);
    if (k > 1) out += "." + digits.substr(1);
    out += n - 1 >= 0 ? "e+" : "e-";
    out += std::to_string(std::abs(n - 1));
  }
  return out;
}

namespace {

void WriteString(std::string& out, const char* text, size_t length) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < length; ++i) {
    // Unsigned, because UTF-8 bytes from 0x80 up could be negative as char and would then pass the
    // c < 0x20 test as control characters.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void NewLine(std::string& out, int indent, int depth) {
  if (indent <= 0) return;
  out += '\n';
  out.append(static_cast<size_t>(indent * depth), ' ');
}

// Depth is bounded by the readers (ondrel_glint::kMaxJsonNesting), so recursion is safe.
void Write(std::string& out, const rapidjson::Value& value, int indent, int depth) {
  switch (value.GetType()) {
    case rapidjson::kNullType: out += "null"; return;
    case rapidjson::kFalseType: out += "false"; return;
    case rapidjson::kTrueType: out += "true"; return;
    case rapidjson::kStringType: WriteString(out, value.GetString(), value.GetStringLength()); return;
    case rapidjson::kNumberType:
      // Signed is tried first; the unsigned branch is left with values above the int64_t maximum.
      // A number stored as a double is neither, even when whole, so it keeps its ".0".
      if (value.IsInt64()) {
        out += std::to_string(value.GetInt64());
      } else if (value.IsUint64()) {
        out += std::to_string(value.GetUint64());
      } else {
        out += formatJsonDouble(value.GetDouble());
      }
      return;
    case rapidjson::kArrayType: {
      if (value.Empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& element : value.GetArray()) {
        if (!first) out += ',';
        first = false;
        NewLine(out, indent, depth + 1);
        Write(out, element, indent, depth + 1);
      }
      NewLine(out, indent, depth);
      out += ']';
      return;
    }
    case rapidjson::kObjectType: {
      if (value.MemberCount() == 0) {
        out += "{}";
        return;
      }
      // The last value of a key, written where the key first appeared.
      std::unordered_map<std::string_view, const rapidjson::Value*> last;
      // The map's keys are views into the member names, so nothing is copied, and later duplicates
      // overwrite earlier ones.
      for (const auto& member : value.GetObject()) {
        last[std::string_view(member.name.GetString(), member.name.GetStringLength())] = &member.value;
      }
      out += '{';
      bool first = true;
      for (const auto& member : value.GetObject()) {
        const std::string_view key(member.name.GetString(), member.name.GetStringLength());
        auto found = last.find(key);
        if (found == last.end()) continue;
        const rapidjson::Value* written = found->second;
        // Erasing marks the key as written, so its repeats are skipped: {"a":1,"b":2,"a":3}
        // becomes {"a":3,"b":2}.
        last.erase(found);
        if (!first) out += ',';
        first = false;
        NewLine(out, indent, depth + 1);
        WriteString(out, key.data(), key.size());
        out += indent > 0 ? ": " : ":";
        Write(out, *written, indent, depth + 1);
      }
      NewLine(out, indent, depth);
      out += '}';
      return;
    }
  }
}

}  // namespace

std::string writeJson(const rapidjson::Value& value, int indent) {
  std::string out;
  Write(out, value, indent, 0);
  return out;
}

}  // namespace lumenar
