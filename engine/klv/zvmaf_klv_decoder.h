// The KLV packet decoder of the player: it finds the packets of one KLV data sample by the
// universal keys of a JSON dictionary, walks their local sets tag by tag, decodes the items the
// dictionary knows, verifies the MISB ST 0601 checksum of a set named "uas", and describes
// everything it decoded in one JSON document, which the player writes as compact text for the
// UI. It reads no file and keeps no state between calls.
//
// The result's "name" and "key" strings point into the dictionary, so the dictionary must
// outlive the result until its text has been written.
#pragma once

#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "klv/zvmaf_klv_exceptions.h"
#include "klv/zvmaf_klv_item_parser.h"

namespace zvmaf {
namespace klv {

// Sets `result` to an object with one member per packet found, in packet order (a key that
// occurs twice gives two members of that name). Throws InvalidDictionary or InvalidKLVPacket;
// after a throw the partly filled result is to be discarded.
void DecodePackets(const rapidjson::Value& dictionary, const uint8_t* data, size_t size,
                   rapidjson::Document& result);

// Decodes the value of one local set into `out`: "type", "checksum" (a "uas" set only) and
// "items".
void DecodeLocalSet(const rapidjson::Value& entry, const uint8_t* data, size_t size, rapidjson::Value& out,
                    rapidjson::Document::AllocatorType& allocator);

// The value of the BER length field at `data`; `fieldSize` receives the field's own size.
// The length must fit in the bytes available behind the field, else "Out of range".
uint64_t DecodeBERLength(const uint8_t* data, size_t available, size_t& fieldSize);

// A tag number coded as a BER object identifier; a number past 64 bits is "Out of range".
uint64_t DecodeBEROID(const uint8_t* data, size_t available, size_t& fieldSize);

// The MISB ST 0601 running sum: bytes at even offsets are the high half of a 16-bit word.
uint16_t ComputeChecksum(const uint8_t* data, size_t count);

// "06 0E 2B 34" gives the bytes 06 0E 2B 34; a token that is not hexadecimal gives 0.
void ParseHexBytes(const char* text, std::vector<uint8_t>& bytes);

// Appends `count` bytes to `bytes`, or throws "Out of range" when fewer are available.
void CopyBytes(const uint8_t* source, size_t available, size_t count, std::vector<uint8_t>& bytes);

bool BytesEqual(const uint8_t* a, const uint8_t* b, size_t count);

}  // namespace klv
}  // namespace zvmaf
