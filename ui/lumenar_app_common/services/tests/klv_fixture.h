// KLV packets of two PIDs turned into JSON text by the engine's own KLV decoder with its
// built-in dictionary, exactly as the player hands them to the UI: PID 481 carries a full
// ST 0601 set with the frame centre and an ST 0102 security set nested in tag 48, PID 1000 a
// smaller set with the target location and no security set.
#pragma once

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "klv/zvmaf_klv_decoder.h"
#include "klv/zvmaf_klv_json_writer.h"
#include "klv/zvmaf_klv_uas_dictionary.h"

namespace klv_fixture {

using Bytes = std::vector<uint8_t>;

inline Bytes Item(uint8_t tag, const Bytes& value) {
  Bytes out{tag, static_cast<uint8_t>(value.size())};  // every value here is shorter than 128
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

inline Bytes Text(const char* text) { return Bytes(text, text + std::char_traits<char>::length(text)); }

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A UAS Datalink packet of the items, closed by its checksum.
inline Bytes UASPacket(const Bytes& items) {
  const Bytes key = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x0B, 0x01, 0x01, 0x0E, 0x01, 0x03, 0x01, 0x01, 0x00, 0x00, 0x00};
  Bytes packet = key;
  const size_t length = items.size() + 4;
  if (length < 0x80) {
    packet.push_back(static_cast<uint8_t>(length));
  } else {
    packet.push_back(0x82);
    packet.push_back(static_cast<uint8_t>(length >> 8));
    packet.push_back(static_cast<uint8_t>(length));
  }
  packet.insert(packet.end(), items.begin(), items.end());
  packet.push_back(0x01);
  packet.push_back(0x02);
  const uint16_t sum = zvmaf::klv::ComputeChecksum(packet.data(), packet.size());
  packet.push_back(static_cast<uint8_t>(sum >> 8));
  packet.push_back(static_cast<uint8_t>(sum));
  return packet;
}

// The text the player sends in its "KLVJSONMetadata" event for the packet.
inline QString Decode(const Bytes& packet) {
  static const rapidjson::Document* dictionary = [] {
    auto* d = new rapidjson::Document;
    d->Parse(zvmaf::klv::GetUASDictionaryText());
    return d;
  }();
  rapidjson::Document result;
  zvmaf::klv::DecodePackets(*dictionary, packet.data(), packet.size(), result);
  std::string text;
  if (!zvmaf::klv::WriteKLVText(result, text)) throw std::runtime_error("KLV text");
  return QString::fromStdString(text);
}

// 2023-11-14T22:13:20.123456Z.
inline Bytes TimeStamp() { return Item(2, {0x00, 0x06, 0x0A, 0x24, 0x18, 0x20, 0x22, 0x40}); }

// SECRET, ISO-3166 two letters, "USA", SI, caveats, release instructions, object country
// coding GENC AdminSub, version 12.
inline Bytes SecuritySet(uint8_t classification = 4, uint8_t codingMethod = 1) {
  return Concat({Item(1, {classification}), Item(2, {codingMethod}), Item(3, Text("USA")), Item(4, Text("SI")),
                 Item(5, Text("REL TO USA")), Item(6, Text("FVEY")), Item(12, {64}), Item(13, Text("USA")),
                 Item(22, {0x00, 0x0C})});
}

// PID 481: heading 350, relative azimuth 20, relative elevation -10.5, the platform at
// 48.1234 N 11.5678 E at 1200 m, the frame centre, laser on with PRF code 1111.
inline Bytes Pid481Packet(const Bytes& security = SecuritySet()) {
  Bytes items = Concat({TimeStamp(), Item(5, {0xF8, 0xE3}), Item(10, Text("ALPHA-7")), Item(11, Text("EO Nose")),
                        Item(13, {0x44, 0x71, 0x31, 0xFA}), Item(14, {0x08, 0x39, 0xDA, 0x8E}), Item(15, {0x1B, 0x04}),
                        Item(16, {0x2A, 0xAA}), Item(17, {0x18, 0x2D}), Item(18, {0x0E, 0x38, 0xE3, 0x8E}),
                        Item(19, {0xF8, 0x88, 0x88, 0x89}), Item(21, {0x00, 0x20, 0xC4, 0x9C}), Item(22, {0x03, 0xD7}),
                        Item(23, {0x44, 0x73, 0xA2, 0x77}), Item(24, {0x08, 0x3C, 0x1C, 0x6F}), Item(25, {0x12, 0x44}),
                        Item(47, {0x01}), Item(62, {0x04, 0x57})});
  if (!security.empty()) items = Concat({items, Item(48, security)});
  return UASPacket(items);
}

// PID 1000: heading 10 and the target location (-33.9, 151.2, 45 m), no frame centre.
inline Bytes Pid1000Packet() {
  return UASPacket(Concat({TimeStamp(), Item(5, {0x07, 0x1C}), Item(10, Text("BRAVO-2")),
                           Item(40, {0xCF, 0xC9, 0x62, 0xFD}), Item(41, {0x6B, 0x85, 0x1E, 0xB7}),
                           Item(42, {0x0C, 0x28})}));
}

inline QString Pid481Json() { return Decode(Pid481Packet()); }
inline QString Pid1000Json() { return Decode(Pid1000Packet()); }

}  // namespace klv_fixture
