/*
 * Finds KLV packets in a byte buffer by the keys of a JSON dictionary and builds a JSON document
 * from them. DecodePackets searches for a key, reads the length behind it and passes the value to
 * DecodeLocalSet or straight to ItemParser; DecodeLocalSet walks tag, length and value in turn and
 * calls itself for nested sets. The BER readers check lengths against the bytes that remain, and
 * the walks rely on that to stay inside the buffer. Faulty packets and faulty dictionaries throw
 * different exception types.
 */
#include "klv/zvmaf_klv_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "zvmaf/common/zvmaf_ascii.h"

namespace zvmaf {
namespace klv {

namespace {

using Allocator = rapidjson::Document::AllocatorType;

// A missing member or one that is not a string counts as no match, not as a fault.
bool IsString(const rapidjson::Value& object, const char* member, const char* text) {
  const auto found = object.FindMember(member);
  return found != object.MemberEnd() && found->value.IsString() &&
         std::strcmp(found->value.GetString(), text) == 0;
}

const rapidjson::Value& RequireObject(const rapidjson::Value& entry) {
  // Must come before any FindMember, which rapidjson allows on objects only.
  if (!entry.IsObject()) throw InvalidDictionary("entry is not an object");
  return entry;
}

const rapidjson::Value& KeyOf(const rapidjson::Value& entry) {
  const auto key = RequireObject(entry).FindMember("key");
  if (key == entry.MemberEnd() || !key->value.IsString()) {
    throw InvalidDictionary("key is not a string");
  }
  return key->value;
}

// The decoded value of a non-negative integer item, or false.
bool NonNegativeInteger(const rapidjson::Value& value, uint64_t& number) {
  // On false `number` stays untouched. A value that was decoded to null, a string or a real number
  // ends up here as "no checksum".
  if (value.IsUint64()) {
    number = value.GetUint64();
    return true;
  }
  return false;
}

// The real value of an element already decoded into `items` whose "key" is `key`.
double ReferencedAddend(const rapidjson::Value& items, const rapidjson::Value& key) {
  // Only items decoded earlier in the same set are in `items`, so the referenced tag has to come
  // first in the packet. Integers do not count, because the value must be stored as a double;
  // without a match the addend is 0.
  for (const auto& decoded : items.GetArray()) {
    const auto k = decoded.FindMember("key");
    const auto v = decoded.FindMember("value");
    if (k != decoded.MemberEnd() && k->value.IsString() && k->value == key && v != decoded.MemberEnd() &&
        v->value.IsDouble()) {
      return v->value.GetDouble();
    }
  }
  return 0;
}

// Handles just the form {"addend": {"key": "23"}}. A plain number yields 0 here, since ItemParser
// reads that one from the translation itself.
double AddendFor(const rapidjson::Value& element, const rapidjson::Value& items) {
  const auto translation = element.FindMember("translation");
  if (translation == element.MemberEnd() || !translation->value.IsObject()) return 0;
  const auto addend = translation->value.FindMember("addend");
  if (addend == translation->value.MemberEnd() || !addend->value.IsObject()) return 0;
  const auto key = addend->value.FindMember("key");
  if (key == addend->value.MemberEnd() || !key->value.IsString()) return 0;
  return ReferencedAddend(items, key->value);
}

// Tags are compared as decimal text, so tag 23 matches "23" but not "023". KeyOf throws for a
// malformed element that stands before the match; elements behind it are not looked at.
const rapidjson::Value* FindElement(const rapidjson::Value& elements, const std::string& tag) {
  for (const auto& element : elements.GetArray()) {
    const rapidjson::Value& key = KeyOf(element);
    if (key.GetStringLength() == tag.size() && std::memcmp(key.GetString(), tag.data(), tag.size()) == 0) {
      return &element;
    }
  }
  return nullptr;
}

}  // namespace

uint64_t DecodeBERLength(const uint8_t* data, size_t available, size_t& fieldSize) {
  if (available == 0) throw InvalidKLVPacket("Out of range");
  const uint8_t first = data[0];
  if (first < 0x80) {
    // The field itself takes one of the available bytes, so a length equal to `available` is
    // already one too many.
    if (first >= available) throw InvalidKLVPacket("Out of range");
    fieldSize = 1;
    return first;
  }
  // Long form: the low seven bits count the length bytes that follow. 82 01 00 has two of them and
  // gives length 256 with a field size of 3; 80 has none and gives length 0.
  const size_t n = first & 0x7F;
  // More than eight length bytes cannot be held; they are refused, never wrapped.
  if (n > 8 || n + 1 > available) throw InvalidKLVPacket("Out of range");
  uint64_t length = 0;
  for (size_t i = 1; i <= n; ++i) length = (length << 8) | data[i];
  // The subtraction cannot wrap, because n + 1 was checked against `available` above.
  if (length > available - (n + 1)) throw InvalidKLVPacket("Out of range");
  fieldSize = n + 1;
  return length;
}

uint64_t DecodeBEROID(const uint8_t* data, size_t available, size_t& fieldSize) {
  uint64_t value = 0;
  for (size_t i = 0; i < available; ++i) {
    // Tested before the shift: if any of the top seven bits is in use, shifting by seven would
    // lose it.
    if (value > (std::numeric_limits<uint64_t>::max() >> 7)) {
      throw InvalidKLVPacket("Out of range");
    }
    // Seven bits per byte, high part first, and a set top bit means that more follow: 81 01 gives
    // 1 * 128 + 1 = 129 with a field size of 2.
    value = (value << 7) | (data[i] & 0x7F);
    if ((data[i] & 0x80) == 0) {
      fieldSize = i + 1;
      return value;
    }
  }
  // Reached when there are no bytes or when the last one still announces another.
  throw InvalidKLVPacket("Out of range");
}

uint16_t ComputeChecksum(const uint8_t* data, size_t count) {
  uint16_t sum = 0;
  for (size_t i = 0; i < count; ++i) {
    // The sum wraps at 16 bits. The bytes 01 02 03 give 0x0102 + 0x0300 = 0x0402; an odd last byte
    // counts as a high half.
    sum = static_cast<uint16_t>(sum + (data[i] << ((i & 1) == 0 ? 8 : 0)));
  }
  return sum;
}

void ParseHexBytes(const char* text, std::vector<uint8_t>& bytes) {
  const char* p = text;
  while (*p != '\0') {
    while (*p != '\0' && Ascii::IsSpace(static_cast<unsigned char>(*p))) ++p;
    const char* start = p;
    while (*p != '\0' && !Ascii::IsSpace(static_cast<unsigned char>(*p))) ++p;
    // Trailing white space leaves an empty token, which must not become a zero byte.
    if (p == start) break;
    const std::string token(start, p);
    // Only the low eight bits of a longer token are kept: "1FF" gives FF.
    bytes.push_back(static_cast<uint8_t>(std::strtoull(token.c_str(), nullptr, 16) & 0xFF));
  }
}

void CopyBytes(const uint8_t* source, size_t available, size_t count, std::vector<uint8_t>& bytes) {
  if (count > available) throw InvalidKLVPacket("Out of range");
  // `source` must not point into `bytes`, since the insertion may move the vector's storage.
  bytes.insert(bytes.end(), source, source + count);
}

bool BytesEqual(const uint8_t* a, const uint8_t* b, size_t count) {
  // With a count of zero the pointers may be null, which memcmp does not permit.
  return count == 0 || std::memcmp(a, b, count) == 0;
}

void DecodeLocalSet(const rapidjson::Value& entry, const uint8_t* data, size_t size, rapidjson::Value& out,
                    Allocator& allocator) {
  if (!out.IsObject()) out.SetObject();
  out.AddMember("type", "lds", allocator);
  const bool uas = IsString(entry, "name", "uas");
  rapidjson::Value items(rapidjson::kArrayType);

  size_t position = 0;
  while (position < size) {
    size_t tagSize = 0;
    const uint64_t tag = DecodeBEROID(data + position, size - position, tagSize);
    size_t lengthSize = 0;
    // Throws unless the value fits in the rest, so `position` can reach `size` but never pass it.
    const uint64_t length = DecodeBERLength(data + position + tagSize, size - position - tagSize, lengthSize);
    const uint8_t* value = data + position + tagSize + lengthSize;
    // Every item moves the walk past its tag, its length field and its value.
    position += tagSize + lengthSize + static_cast<size_t>(length);

    // Looked up inside the loop, so an empty set decodes without the entry having "items".
    const auto elements = entry.FindMember("items");
    if (elements == entry.MemberEnd() || !elements->value.IsArray()) {
      throw InvalidDictionary("No top-level LDS items");
    }
    const rapidjson::Value* element = FindElement(elements->value, std::to_string(tag));
    // Tags unknown to the dictionary are skipped; `position` is already past them.
    if (element == nullptr) continue;

    const auto type = element->FindMember("type");
    const char* kind = type != element->MemberEnd() && type->value.IsString() ? type->value.GetString() : "";
    rapidjson::Value decoded(rapidjson::kObjectType);
    if (std::strcmp(kind, "item") == 0) {
      const double addend = AddendFor(*element, items);
      ItemParser::DecodeItem(*element, value, static_cast<size_t>(length), decoded, allocator, addend);
      uint64_t checksum = 0;
      // Tag 1 of a "uas" set is lifted out of the items so that DecodePackets can verify it.
      // Indexing with "value" relies on DecodeItem having added that member.
      if (uas && IsString(*element, "key", "1") && NonNegativeInteger(decoded["value"], checksum)) {
        out.AddMember("checksum", rapidjson::Value(checksum), allocator);
      }
    } else if (std::strcmp(kind, "lds") == 0) {
      // The nested set collects its own `items`, so addend references do not cross levels. The
      // recursion goes no deeper than the dictionary nests its entries.
      DecodeLocalSet(*element, value, static_cast<size_t>(length), decoded, allocator);
    } else {
      throw InvalidDictionary("invalid type");
    }
    // PushBack moves `decoded` into the array and leaves it null, so it must not be read
    // afterwards.
    items.PushBack(decoded, allocator);
  }
  out.AddMember("items", items, allocator);
}

void DecodePackets(const rapidjson::Value& dictionary, const uint8_t* data, size_t size,
                   rapidjson::Document& result) {
  result.SetObject();
  Allocator& allocator = result.GetAllocator();
  if (!dictionary.IsObject()) throw InvalidDictionary("No top-level items");
  const auto entries = dictionary.FindMember("items");
  if (entries == dictionary.MemberEnd() || !entries->value.IsArray()) {
    throw InvalidDictionary("No top-level items");
  }

  size_t position = 0;
  while (position < size) {
    const uint8_t* rest = data + position;
    const uint8_t* restEnd = data + size;
    const rapidjson::Value* entry = nullptr;
    const rapidjson::Value* keyText = nullptr;
    const uint8_t* keyStart = nullptr;
    std::vector<uint8_t> key;
    // The first entry whose key occurs anywhere in the rest wins, even when another entry's
    // key occurs earlier.
    for (const auto& candidate : entries->value.GetArray()) {
      const rapidjson::Value& text = KeyOf(candidate);
      // ParseHexBytes appends, so the bytes of the previous candidate have to go first.
      key.clear();
      ParseHexBytes(text.GetString(), key);
      const uint8_t* found = std::search(rest, restEnd, key.begin(), key.end());
      if (found != restEnd || key.empty()) {
        entry = &candidate;
        keyText = &text;
        keyStart = found;
        break;
      }
    }
    // Bytes without a known key end the decoding quietly, and the packets found so far stay in
    // `result`.
    if (entry == nullptr) return;

    // Bytes between the old position and the key are skipped.
    const uint8_t* afterKey = keyStart + key.size();
    size_t lengthSize = 0;
    const uint64_t length = DecodeBERLength(afterKey, static_cast<size_t>(restEnd - afterKey), lengthSize);
    const uint8_t* value = afterKey + lengthSize;

    const auto type = entry->FindMember("type");
    if (type == entry->MemberEnd() || !type->value.IsString()) {
      throw InvalidDictionary("type must be a string");
    }
    rapidjson::Value decoded(rapidjson::kObjectType);
    if (std::strcmp(type->value.GetString(), "lds") == 0) {
      DecodeLocalSet(*entry, value, static_cast<size_t>(length), decoded, allocator);
      const auto name = entry->FindMember("name");
      if (name == entry->MemberEnd() || !name->value.IsString()) {
        throw InvalidDictionary("name must be a string");
      }
      if (std::strcmp(name->value.GetString(), "uas") == 0) {
        const rapidjson::Value& set = decoded;
        const auto checksum = set.FindMember("checksum");
        if (checksum == set.MemberEnd() || !checksum->value.IsUint64()) {
          throw InvalidKLVPacket("checksum is not found or not an integer");
        }
        // Everything from the first key byte up to the checksum's own two bytes, whatever
        // the packet's length.
        const size_t covered = static_cast<size_t>(value + length - keyStart);
        // With a 16-byte key, one length byte and a 10-byte value, `covered` is 27 and the sum
        // runs over 25 bytes, which presumes that the checksum is the last item. The guard keeps
        // the subtraction from wrapping.
        const uint16_t sum = ComputeChecksum(keyStart, covered >= 2 ? covered - 2 : 0);
        if (static_cast<uint16_t>(checksum->value.GetUint64()) != sum) {
          throw InvalidKLVPacket("checksum mismatch");
        }
      }
    } else if (std::strcmp(type->value.GetString(), "item") == 0) {
      ItemParser::DecodeItem(*entry, value, static_cast<size_t>(length), decoded, allocator, 0);
    } else {
      throw InvalidDictionary("invalid type");
    }

    rapidjson::Value name;
    // Passing the allocator copies the key text, so this member name does not depend on the
    // dictionary's lifetime.
    name.SetString(keyText->GetString(), keyText->GetStringLength(), allocator);
    result.AddMember(name, decoded, allocator);
    // Moves on by at least the length field, so the loop ends even for empty packets.
    position = static_cast<size_t>(value + length - data);
  }
}

}  // namespace klv
}  // namespace zvmaf
