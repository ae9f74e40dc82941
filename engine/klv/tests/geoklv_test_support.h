// Byte fixtures for the geoklv tests: packets built from tag, length and value, as the MISB
// tag tables lay them out.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "klv/geoklv_parser.h"
#include "klv/geoklv_types.h"

namespace geoklv_test {

using Bytes = std::vector<uint8_t>;

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

inline Bytes BerLength(size_t length) {
  if (length < 0x80) return {static_cast<uint8_t>(length)};
  Bytes digits;
  for (; length > 0; length >>= 8) digits.insert(digits.begin(), static_cast<uint8_t>(length));
  digits.insert(digits.begin(), static_cast<uint8_t>(0x80 | digits.size()));
  return digits;
}

// One local-set item: tag, BER length, value.
inline Bytes Item(uint8_t tag, const Bytes& value) { return Concat({{tag}, BerLength(value.size()), value}); }

// A value behind its own BER length (a series element).
inline Bytes Element(const Bytes& value) { return Concat({BerLength(value.size()), value}); }

inline Bytes Packet(const geoklv::UniversalKey& key, const Bytes& items) {
  return Concat({Bytes(key.begin(), key.end()), BerLength(items.size()), items});
}

inline Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Parses every packet of `data` into `parser`; the results of Parse, in order.
inline std::vector<int32_t> ParseAll(geoklv::Parser& parser, const Bytes& data) {
  parser.input = zvu::BufferView(data.data(), data.size());
  std::vector<int32_t> results;
  for (int i = 0; i < 64; ++i) {
    geoklv::Parser::ParseError error;
    geoklv::KlvSetType type = geoklv::KlvSetType::Unknown;
    const int32_t result = parser.Parse(error, type, geoklv::KlvSetType::Unknown, {});
    results.push_back(result);
    if (result != 0) break;
  }
  return results;
}

// Parses one UAS packet of `items` and returns the errors' texts.
inline std::vector<std::string> ParseUAS(geoklv::Parser& parser, const Bytes& items, Bytes& storage) {
  storage = Packet(geoklv::kUASKey, items);
  EXPECT_EQ(ParseAll(parser, storage).front(), 0);
  std::vector<std::string> messages;
  for (const auto& error : parser.errors) messages.push_back(error.message);
  return messages;
}

}  // namespace geoklv_test
