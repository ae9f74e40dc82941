// The relay's capture as tshark's SRT dissector reads it: one record per datagram with every
// field's shown texts and raw values, the raw UDP payload and the packet's whole PDML text, for
// tests that check what went on the wire.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "zvmaf_command.h"
#include "zvmaf_hex.h"
#include "zvmaf_tshark.h"

namespace srt_test {

struct WirePacket {
  std::string xml;
  std::map<std::string, std::vector<std::string>> shows;
  // The fields' "value" attributes (the raw bytes in hex), where they have one.
  std::map<std::string, std::vector<std::string>> values;
  std::vector<uint8_t> payload;
  uint16_t destinationPort = 0;
  bool up = false;  // towards the port ReadWireCapture was given as `upPort`

  std::string Show(const std::string& field, size_t index = 0) const { return Nth(shows, field, index); }
  std::string Value(const std::string& field, size_t index = 0) const { return Nth(values, field, index); }
  bool Has(const std::string& field) const { return shows.count(field) != 0; }
  bool IsControl() const { return !payload.empty() && (payload[0] & 0x80) != 0; }
  int ControlType() const { return IsControl() ? ((payload[0] & 0x7F) << 8) | payload[1] : -1; }
  bool IsHandshake() const { return payload.size() >= 16 && payload[0] == 0x80 && payload[1] == 0; }
  // The 32-bit word at `index` of the datagram, as it travels (big-endian).
  uint32_t Word(size_t index) const {
    if (payload.size() < index * 4 + 4) return 0;
    return (uint32_t{payload[index * 4]} << 24) | (uint32_t{payload[index * 4 + 1]} << 16) |
           (uint32_t{payload[index * 4 + 2]} << 8) | payload[index * 4 + 3];
  }
  // A handshake's request type (word 5 of its body).
  int32_t RequestType() const { return static_cast<int32_t>(Word(4 + 5)); }
  // Where the content of a handshake's first extension block of `type` starts (0: none), and
  // its length in words (-1: none).
  size_t ExtensionBlock(int type, int& words) const {
    words = -1;
    for (size_t at = 64; at + 4 <= payload.size();) {
      const int blockType = payload[at] << 8 | payload[at + 1];
      const size_t length = static_cast<size_t>(payload[at + 2] << 8 | payload[at + 3]);
      if (at + 4 + length * 4 > payload.size()) break;
      if (blockType == type) {
        words = static_cast<int>(length);
        return at + 4;
      }
      at += 4 + length * 4;
    }
    return 0;
  }
  std::string Hex(size_t from, size_t to) const {
    to = std::min(to, payload.size());
    return from < to ? zvmaf_test::Hex(payload.data() + from, to - from,
                                       {.upperCase = true, .separator = " ", .empty = ""})
                     : "";
  }

 private:
  static std::string Nth(const std::map<std::string, std::vector<std::string>>& texts,
                         const std::string& field, size_t index) {
    const auto found = texts.find(field);
    return found == texts.end() || found->second.size() <= index ? "" : found->second[index];
  }
};

inline std::string WireAttribute(const std::string& xml, size_t at, const char* name) {
  const size_t end = xml.find('>', at);
  const std::string key = std::string(" ") + name + "=\"";
  const size_t found = xml.find(key, at);
  if (found == std::string::npos || found > end) return "";
  const size_t from = found + key.size();
  return xml.substr(from, xml.find('"', from) - from);
}

inline std::vector<uint8_t> WireBytes(const std::string& hex) { return zvmaf_test::HexBytes(hex); }

// Every datagram of the capture at `path`, decoded as SRT on `ports`, `up` set on those sent
// to `upPort`; empty when tshark fails.
inline std::vector<WirePacket> ReadWireCapture(const std::string& path, const std::vector<uint16_t>& ports,
                                               uint16_t upPort = 0) {
  const zvmaf_test::CommandResult tshark =
      zvmaf_test::ReadCapture(path, zvmaf_test::DecodeAs(ports, "srt") + " -T pdml");
  std::vector<WirePacket> packets;
  if (tshark.exitCode != 0) return packets;
  const std::string& pdml = tshark.out;
  for (size_t at = pdml.find("<packet>"); at != std::string::npos;) {
    const size_t end = pdml.find("</packet>", at);
    if (end == std::string::npos) break;
    WirePacket packet;
    packet.xml = pdml.substr(at, end - at);
    const std::string& xml = packet.xml;
    for (size_t field = xml.find("<field "); field != std::string::npos;
         field = xml.find("<field ", field + 1)) {
      const std::string name = WireAttribute(xml, field, "name");
      packet.shows[name].push_back(WireAttribute(xml, field, "show"));
      const std::string value = WireAttribute(xml, field, "value");
      if (!value.empty()) packet.values[name].push_back(value);
      if (name == "udp.payload") packet.payload = WireBytes(value);
    }
    packet.destinationPort = static_cast<uint16_t>(std::stoi("0" + packet.Show("udp.dstport")));
    packet.up = upPort != 0 && packet.destinationPort == upPort;
    packets.push_back(std::move(packet));
    at = pdml.find("<packet>", end);
  }
  return packets;
}

}  // namespace srt_test
