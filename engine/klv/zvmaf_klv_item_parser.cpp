/*
 * Decodes one KLV item from raw bytes into rapidjson members, steered by the item's dictionary
 * entry. DecodeItem reads "format" and picks a decoder: text goes through the UTF-8 repair,
 * numbers go through an error-pattern check, a length check and a big-endian load, in that order.
 * A number then either passes through Translate, which scales it and builds a display text, or is
 * written as it stands. Helpers signal bad bytes by throwing Malformed or ErrorValue, which
 * DecodeItem and DecodeUInt64 turn into output values, while InvalidDictionary passes through to
 * the caller. Nothing is kept between calls; strings are built with the allocator passed in.
 */
#include "klv/zvmaf_klv_item_parser.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ios>
#include <locale>
#include <sstream>

namespace zvmaf {
namespace klv {

namespace {

using Allocator = ItemParser::Allocator;

// Reads exactly sizeof(T) bytes without a length check, so callers run RequireSize first. The
// bytes FF 38 loaded as int16_t build 0xFF38 and come back as -200.
template <typename T>
T LoadBigEndian(const uint8_t* data) {
  // Collected in the unsigned type, because shifting bits into the sign position of a signed value
  // is not portable; the sign appears only in the final cast.
  std::make_unsigned_t<T> value = 0;
  for (size_t i = 0; i < sizeof(T); ++i) {
    // For a 16-bit T the shift is done in int after promotion, so the cast brings the result back
    // to the width of T.
    value = static_cast<std::make_unsigned_t<T>>((value << 8) | data[i]);
  }
  return static_cast<T>(value);
}

// Widens to 64 bits and keeps the signedness of T, so an int8 of -10 is stored as the number -10
// and a uint32 above 2147483647 stays positive.
template <typename T>
void SetNumber(rapidjson::Value& out, T raw) {
  if constexpr (std::is_signed_v<T>) {
    out.SetInt64(raw);
  } else {
    out.SetUint64(raw);
  }
}

// A missing translation and one that is not an object both give null, and the callers then write
// the raw number instead of reporting a fault. `item` must already be known to be an object, as
// FindMember requires. The pointer refers into the dictionary and is valid only while that stays
// unchanged.
const rapidjson::Value* TranslationOf(const rapidjson::Value& item) {
  const auto member = item.FindMember("translation");
  if (member == item.MemberEnd() || !member->value.IsObject()) return nullptr;
  return &member->value;
}

// Accepts null so that it can be chained directly onto TranslationOf. The member is returned
// whatever its type; ErrorNumber checks that where the number is needed.
const rapidjson::Value* ErrorOf(const rapidjson::Value* translation) {
  if (translation == nullptr) return nullptr;
  const auto member = translation->FindMember("error");
  return member != translation->MemberEnd() ? &member->value : nullptr;
}

// An item of `size` bytes or fewer that matches the error pattern from its first byte is the
// "out of range" value; an empty item always matches.
void CheckErrorPattern(const rapidjson::Value* error, const uint8_t* pattern, size_t patternSize,
                       const uint8_t* data, size_t size) {
  if (error == nullptr) return;
  // The empty case is tested before memcmp, so `data` is not read when there are no bytes. With
  // the pattern 80 00, the inputs 80 and 80 00 both match, while 80 00 01 is longer than the
  // pattern and goes on to the length check.
  if (size <= patternSize && (size == 0 || std::memcmp(data, pattern, size) == 0)) {
    throw ItemParser::ErrorValue();
  }
}

// Takes whole numbers from 0 to 4294967295. A negative number, a fraction, a larger number or a
// string is a dictionary fault, not a data fault.
uint32_t ErrorNumber(const rapidjson::Value& error) {
  if (!error.IsUint()) throw InvalidDictionary("error is not an integer");
  return error.GetUint();
}

// "int8" and "uint8".
template <typename T>
void DecodeByte(const rapidjson::Value& item, const uint8_t* data, size_t size, rapidjson::Value& value,
                rapidjson::Value& displayValue, Allocator& allocator, double addend) {
  // An "enum" takes precedence over a "translation" in the same entry. Only `value` is filled on
  // this path; `displayValue` stays null, so DecodeItem writes no "displayValue" member for
  // enumerations.
  const auto enumObject = item.FindMember("enum");
  if (enumObject != item.MemberEnd()) {
    ItemParser::DecodeEnum<T>(enumObject->value, data, size, value, allocator);
    return;
  }
  const rapidjson::Value* translation = TranslationOf(item);
  // Any "error" member on a one-byte item without an "enum" is refused, whatever its value. This
  // is tested before the length, so the dictionary fault is reported even when the item is empty.
  if (ErrorOf(translation) != nullptr) {
    throw InvalidDictionary("error number is bigger than 64-bit");
  }
  ItemParser::RequireSize(size, 1);
  // The cast gives the byte its sign for int8_t: F6 becomes -10, while uint8_t keeps it as 246.
  const T raw = static_cast<T>(data[0]);
  if (translation != nullptr) {
    ItemParser::Translate<T>(*translation, raw, value, displayValue, allocator, addend);
  } else {
    // Without a translation both members carry the same plain number, so the display value is a
    // JSON number here and not a text.
    SetNumber(value, raw);
    SetNumber(displayValue, raw);
  }
}

// "int16", "uint16", "int32" and "uint32".
template <typename T>
void DecodeSized(const rapidjson::Value& item, const uint8_t* data, size_t size, rapidjson::Value& value,
                 rapidjson::Value& displayValue, Allocator& allocator, double addend) {
  const rapidjson::Value* translation = TranslationOf(item);
  const rapidjson::Value* error = ErrorOf(translation);
  if (error != nullptr) {
    // The error number's low bytes: 2147483648 on a two-byte format is the pattern 00 00.
    const uint32_t number = ErrorNumber(*error);
    uint8_t pattern[sizeof(T)];
    // Writes the number most significant byte first, the order of the raw data. For 32768 on a
    // two-byte format the shifts are 8 and 0, giving 80 00, which is the int16 value -32768.
    for (size_t i = 0; i < sizeof(T); ++i) {
      pattern[i] = static_cast<uint8_t>(number >> (8 * (sizeof(T) - 1 - i)));
    }
    CheckErrorPattern(error, pattern, sizeof(T), data, size);
  }
  // Has to follow the pattern check. An empty item with a declared error has already left as
  // ErrorValue and shows "Out of Range"; without a declared error it ends here as Malformed and
  // shows null.
  ItemParser::RequireSize(size, sizeof(T));
  const T raw = LoadBigEndian<T>(data);
  if (translation != nullptr) {
    ItemParser::Translate<T>(*translation, raw, value, displayValue, allocator, addend);
  } else {
    SetNumber(value, raw);
    SetNumber(displayValue, raw);
  }
}

// Appends the UTF-8 sequence at `in` to `out` when it is well formed, else U+FFFD for its
// longest well-formed prefix (one replacement per maximal subpart); returns the bytes used.
size_t AppendUtf8Sequence(const uint8_t* in, size_t size, std::string& out) {
  // Needs at least one byte, since the lead is read before `size` is looked at; the loop in
  // DecodeText guarantees this.
  const uint8_t lead = in[0];
  if (lead < 0x80) {
    out.push_back(static_cast<char>(lead));
    return 1;
  }
  // Stays 0 for the leads 80..C1 and F5..FF. These are continuation bytes without a lead, the two
  // leads that could only start overlong forms, and leads beyond the Unicode range.
  size_t length = 0;
  uint8_t low = 0x80;
  uint8_t high = 0xBF;  // Range of the second byte; later bytes are always 80..BF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // E0 followed by 80..9F would be an overlong form of a code point below U+0800. The F0 limit
    // further down does the same for code points below U+10000.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // No surrogates.
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // Nothing above U+10FFFF.
  }
  static const char kReplacement[] = "\xEF\xBF\xBD";
  // Only the unusable lead is consumed, so the byte after it gets its own chance to start a
  // sequence.
  if (length == 0) {
    out.append(kReplacement, 3);
    return 1;
  }
  // Counts the lead and each continuation byte that fits, stopping in front of the first that does
  // not. For E2 82 41 it stops at 2: one replacement is written and the next call starts at 41, so
  // the letter A survives.
  size_t used = 1;
  for (; used < length; ++used) {
    // The input ended inside a sequence; what is left of it becomes a single replacement.
    if (used >= size) break;
    const uint8_t b = in[used];
    const uint8_t min = used == 1 ? low : 0x80;
    const uint8_t max = used == 1 ? high : 0xBF;
    if (b < min || b > max) break;
  }
  if (used == length) {
    out.append(reinterpret_cast<const char*>(in), length);
  } else {
    out.append(kReplacement, 3);
  }
  // At least 1 on every path, which is what makes the loop in DecodeText finish.
  return used;
}

}  // namespace

// Members are added in the order type, error, value, displayValue, name, key, and the JSON writer
// keeps that order. When InvalidDictionary is thrown from a decoder, `out` already holds "type"
// but no value, so a caller that catches it must not treat `out` as a finished item.
void ItemParser::DecodeItem(const rapidjson::Value& item, const uint8_t* data, size_t size,
                            rapidjson::Value& out, Allocator& allocator, double addend) {
  // Tested first because FindMember may only be called on an object.
  if (!item.IsObject()) throw InvalidDictionary("item is not an object");
  const auto format = item.FindMember("format");
  if (format == item.MemberEnd() || !format->value.IsString()) {
    throw InvalidDictionary("format is not a string");
  }
  // An existing object keeps its members. AddMember does not look for duplicates, so decoding two
  // items into the same `out` would repeat "type" and "value".
  if (!out.IsObject()) out.SetObject();
  out.AddMember("type", "item", allocator);

  const std::string name(format->value.GetString(), format->value.GetStringLength());
  rapidjson::Value value;
  rapidjson::Value displayValue;
  // Malformed and ErrorValue do not derive from KLVException, so both must be caught here: a
  // caller that catches KLVException would not stop them. InvalidDictionary is deliberately absent
  // from the handlers below and travels on.
  try {
    if (name == "iso7") {
      DecodeText(data, size, value, displayValue, allocator);
    } else if (name == "int8") {
      DecodeByte<int8_t>(item, data, size, value, displayValue, allocator, addend);
    } else if (name == "uint8") {
      DecodeByte<uint8_t>(item, data, size, value, displayValue, allocator, addend);
    } else if (name == "int16") {
      DecodeSized<int16_t>(item, data, size, value, displayValue, allocator, addend);
    } else if (name == "uint16") {
      DecodeSized<uint16_t>(item, data, size, value, displayValue, allocator, addend);
    } else if (name == "int32") {
      DecodeSized<int32_t>(item, data, size, value, displayValue, allocator, addend);
    } else if (name == "uint32") {
      DecodeSized<uint32_t>(item, data, size, value, displayValue, allocator, addend);
    } else if (name == "uint64") {
      // Converts Malformed and ErrorValue itself, so only dictionary faults come out of this call,
      // unlike the other numeric decoders.
      DecodeUInt64(item, data, size, value, displayValue, allocator, addend);
    } else {
      // An unknown format is reported inside the item instead of being thrown. A format "float"
      // gives the error text "float is not a valid format", a null "value" and no "displayValue",
      // and the surrounding items are unaffected.
      SetText(value, name + " is not a valid format", allocator);
      // AddMember moves `value` into the object; it is then reused, as null, for the "value"
      // member.
      out.AddMember("error", value, allocator);
      value.SetNull();
    }
  } catch (const Malformed&) {
    value.SetNull();
    displayValue.SetNull();
  } catch (const ErrorValue&) {
    value.SetString("Out of Range", allocator);
    displayValue.SetString("Out of Range", allocator);
  }
  // Written even when null, so a consumer always finds "value" in a finished item, whereas
  // "displayValue" is left out when there is nothing to show.
  out.AddMember("value", value, allocator);
  if (!displayValue.IsNull()) out.AddMember("displayValue", displayValue, allocator);

  // Referenced, not copied: the dictionary outlives the result until it has been written.
  for (const char* member : {"name", "key"}) {
    const auto text = item.FindMember(member);
    // A missing or non-string "name" or "key" is skipped without a fault; an entry without a name
    // simply yields an item without one.
    if (text != item.MemberEnd() && text->value.IsString()) {
      out.AddMember(
          rapidjson::StringRef(member),
          rapidjson::Value(rapidjson::StringRef(text->value.GetString(), text->value.GetStringLength())),
          allocator);
    }
  }
}

// Works in two passes, first dropping zero bytes and then repairing the UTF-8. The order matters:
// C3 00 A9 becomes C3 A9 and is read as one valid character, where a repair first would have
// produced two replacements. Empty input gives two empty strings, not null, so "displayValue" is
// still written.
void ItemParser::DecodeText(const uint8_t* data, size_t size, rapidjson::Value& value,
                            rapidjson::Value& displayValue, Allocator& allocator) {
  std::string kept;
  kept.reserve(size);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != 0) kept.push_back(static_cast<char>(data[i]));
  }
  std::string text;
  // A starting size only. One invalid byte grows to the three bytes of U+FFFD, so the text can end
  // up longer than its input.
  text.reserve(kept.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(kept.data());
  for (size_t i = 0; i < kept.size();) {
    // Passing the remaining length keeps the reader inside `kept` when the text ends in the middle
    // of a sequence.
    i += AppendUtf8Sequence(bytes + i, kept.size() - i, text);
  }
  SetText(value, text, allocator);
  SetText(displayValue, text, allocator);
}

void ItemParser::DecodeBit(int bitNumber, int bitValue, const rapidjson::Value& bits, rapidjson::Value& out,
                           Allocator& allocator) {
  // Set first so that the early returns leave null. The object is built only after the checks that
  // can throw, so `out` is also null when this function reports a dictionary fault.
  out.SetNull();
  if (!bits.IsObject()) return;
  // JSON member names are strings, so bit 1 is looked up as "1".
  const std::string number = std::to_string(bitNumber);
  const auto bit = bits.FindMember(number.c_str());
  if (bit == bits.MemberEnd() || !bit->value.IsObject()) return;
  const auto values = bit->value.FindMember("values");
  if (values == bit->value.MemberEnd() || !values->value.IsObject()) {
    // The dictionary's own text for every bit: "<n>" is not replaced.
    throw InvalidDictionary("bits.<n>.values must be an object");
  }
  rapidjson::Value value;
  // Any nonzero `bitValue` selects the text "1", so a caller may pass a masked bit without
  // shifting it down.
  const auto text = values->value.FindMember(bitValue != 0 ? "1" : "0");
  // A missing or null text is not a fault: the item is still produced, with a null "value". Only
  // text of another type throws.
  if (text != values->value.MemberEnd() && !text->value.IsNull()) {
    if (!text->value.IsString()) throw InvalidDictionary("enum's value must be a string");
    // Copied into the result's memory, unlike the name and key in DecodeItem, which still point
    // into the dictionary.
    value.CopyFrom(text->value, allocator);
  }
  out.SetObject();
  out.AddMember("type", "item", allocator);
  out.AddMember("value", value, allocator);
  const auto name = bit->value.FindMember("name");
  if (name != bit->value.MemberEnd() && name->value.IsString()) {
    rapidjson::Value copy;
    copy.CopyFrom(name->value, allocator);
    out.AddMember("name", copy, allocator);
  }
}

// Can be called on its own: an item that is not an object is treated as having no translation, and
// bad bytes become null or "Out of Range" here without help from DecodeItem.
void ItemParser::DecodeUInt64(const rapidjson::Value& item, const uint8_t* data, size_t size,
                              rapidjson::Value& value, rapidjson::Value& displayValue, Allocator& allocator,
                              double addend) {
  try {
    const rapidjson::Value* translation = item.IsObject() ? TranslationOf(item) : nullptr;
    const rapidjson::Value* error = ErrorOf(translation);
    if (error != nullptr) {
      const uint32_t number = ErrorNumber(*error);
      // The error number has 32 bits, so the upper half of the pattern is fixed at zero. For
      // 2147483648 the pattern is 00 00 00 00 80 00 00 00.
      const uint8_t pattern[8] = {0,
                                  0,
                                  0,
                                  0,
                                  static_cast<uint8_t>(number >> 24),
                                  static_cast<uint8_t>(number >> 16),
                                  static_cast<uint8_t>(number >> 8),
                                  static_cast<uint8_t>(number)};
      CheckErrorPattern(error, pattern, sizeof(pattern), data, size);
    }
    // After the pattern check for the same reason as in DecodeSized: a short or empty item may
    // already have matched the error value.
    RequireSize(size, 8);
    const uint64_t raw = LoadBigEndian<uint64_t>(data);
    if (translation != nullptr) {
      Translate<uint64_t>(*translation, raw, value, displayValue, allocator, addend);
    } else {
      // Written as decimal text, not as a JSON number like the smaller formats. A reader that
      // holds numbers as doubles would lose digits above 9007199254740992, while text keeps all of
      // them; the "time" mode of Translate also writes its value as text.
      const std::string text = std::to_string(raw);
      SetText(value, text, allocator);
      SetText(displayValue, text, allocator);
    }
  } catch (const Malformed&) {
    value.SetNull();
    displayValue.SetNull();
  } catch (const ErrorValue&) {
    value.SetString("Out of Range", allocator);
    displayValue.SetString("Out of Range", allocator);
  }
}

// Reads the members of the translation, whose "format" is separate from the item's own "format".
// "unit" comes second and overwrites "format", yet both are type-checked when present. With
// neither the mode is empty, and Translate treats an empty or unknown mode as a plain number.
std::string ItemParser::Mode(const rapidjson::Value& translation) {
  std::string mode;
  for (const char* member : {"format", "unit"}) {
    const auto text = translation.FindMember(member);
    if (text == translation.MemberEnd()) continue;
    if (!text->value.IsString()) {
      // The first letter tells the two loop names apart and so picks the message; a further member
      // name in the loop would need its own case.
      throw InvalidDictionary(member[0] == 'f' ? "format must be a string" : "unit must be a string");
    }
    mode.assign(text->value.GetString(), text->value.GetStringLength());
  }
  return mode;
}

std::string ItemParser::TimeText(int64_t seconds) {
  // Beyond what the calendar conversion can hold the text is empty; it never fails.
  const time_t t = static_cast<time_t>(seconds);
  struct tm utc = {};
  char buffer[200];
  size_t length = 0;
  // gmtime_r fills the caller's struct, so no static buffer is shared between threads. It returns
  // null when the year does not fit, and `length` then stays 0.
  if (gmtime_r(&t, &utc) != nullptr) {
    // 0 seconds gives "1970-01-01T00:00:00". The text carries neither a fraction nor a time zone
    // mark.
    length = std::strftime(buffer, sizeof(buffer), "%Y-%m-%dT%H:%M:%S", &utc);
  }
  // Built from the length, so the uninitialised buffer is not read when the conversion produced
  // nothing.
  return std::string(buffer, length);
}

std::string ItemParser::NumberText(const rapidjson::Value& translation, double x) {
  // The stream's default notation is printf's %g with six significant digits.
  std::ostringstream os;
  // Fixes the decimal point and leaves out digit grouping even if the program has set another
  // global locale.
  os.imbue(std::locale::classic());
  const auto precision = translation.FindMember("precision");
  // The mere presence of "precision" switches to fixed notation. With x = 180.002747, a precision
  // of 2 gives "180.00", whereas without the member the text is "180.003". A precision of 0
  // therefore differs from none at all.
  if (precision != translation.MemberEnd()) {
    if (!precision->value.IsUint()) {
      throw InvalidDictionary("precision must be an unsigned integer");
    }
    os << std::fixed;
    os.precision(precision->value.GetUint());
  }
  os << x;
  const auto suffix = translation.FindMember("suffix");
  // A suffix that is not a string is ignored, in contrast to "precision", where a wrong type
  // throws. The suffix is appended as is, so any space before the unit has to be part of it.
  if (suffix != translation.MemberEnd() && suffix->value.IsString()) {
    os.write(suffix->value.GetString(), suffix->value.GetStringLength());
  }
  return std::move(os).str();
}

// |x| as DDD°MM'SS" and the hemisphere. The total is rounded to whole seconds once and then
// split, so 59.6 seconds carry into the minutes instead of reading 60.
std::string ItemParser::DegreesMinutesSeconds(double x, bool latitude) {
  // The sign is dropped here and shown only by the hemisphere letter, so the division and
  // remainder below work on non-negative numbers.
  const double magnitude = std::fabs(x);
  // The limit keeps the product within long long, since 1e12 degrees are 3.6e15 seconds. NaN,
  // infinities and larger values show as zero degrees. As an example, 1.99999 gives 7199.964
  // seconds, rounds to 7200 and splits into 2 degrees, 0 minutes and 0 seconds.
  const long long total = std::isfinite(magnitude) && magnitude < 1e12 ? std::llround(magnitude * 3600.0) : 0;
  const long long degrees = total / 3600;
  const long long minutes = (total % 3600) / 60;
  const long long seconds = total % 60;
  // Chosen from x, not from the rounded total: zero reads as N or E, while a tiny negative value
  // that rounds to zero still reads as S or W.
  const char* hemisphere = latitude ? (x < 0 ? "S" : "N") : (x < 0 ? "W" : "E");
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%03lld\xC2\xB0%02lld'%02lld\" %s", degrees, minutes, seconds,
                hemisphere);
  return buffer;
}

// Copies the text into the allocator's memory, so local strings may be passed. The explicit length
// means the text is not cut at a zero byte.
void ItemParser::SetText(rapidjson::Value& out, const std::string& text, Allocator& allocator) {
  out.SetString(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator);
}

}  // namespace klv
}  // namespace zvmaf
