// One MPEG-2 transport-stream packet read from its 188 bytes: its header fields, where its
// adaptation field and its payload lie. The one reading of a packet that the probe's scan
// (zvmaf_ffmpeg_ts_scan), the program-table parser and the PMT rewriter (zvmaf_ffmpeg_psi)
// share; how each finds the packets in the bytes is its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zvmaf {
namespace FFMPEG {

constexpr size_t kTSPacketSize = 188;
constexpr uint8_t kTSSyncByte = 0x47;
constexpr int32_t kTSNullPID = 0x1FFF;

struct TSPacket {
  int32_t pid = -1;
  bool transportError = false;
  bool unitStart = false;
  int continuity = 0;
  // The adaptation field after its length byte, when the packet has one.
  bool hasAdaptation = false;
  const uint8_t* adaptation = nullptr;
  size_t adaptationSize = 0;
  // The header says a payload follows; it may be empty, the adaptation field filling the
  // packet.
  bool payloadFlag = false;
  const uint8_t* payload = nullptr;
  size_t payloadSize = 0;

  bool HasPayload() const { return payloadFlag && payloadSize > 0; }
};

// `bytes` holds at least kTSPacketSize bytes. False when they are no packet: no sync byte, or
// an adaptation field longer than the packet.
inline bool ReadTSPacket(const uint8_t* bytes, TSPacket& packet) {
  if (bytes[0] != kTSSyncByte) return false;
  packet = TSPacket();
  packet.transportError = (bytes[1] & 0x80) != 0;
  packet.unitStart = (bytes[1] & 0x40) != 0;
  packet.pid = ((bytes[1] & 0x1F) << 8) | bytes[2];
  const int control = (bytes[3] >> 4) & 0x3;
  packet.continuity = bytes[3] & 0x0F;
  size_t offset = 4;
  if ((control & 0x2) != 0) {
    packet.hasAdaptation = true;
    packet.adaptationSize = bytes[4];
    packet.adaptation = bytes + 5;
    offset = 5 + packet.adaptationSize;
    if (offset > kTSPacketSize) return false;
  }
  packet.payloadFlag = (control & 0x1) != 0;
  packet.payload = bytes + offset;
  packet.payloadSize = kTSPacketSize - offset;
  return true;
}

}  // namespace FFMPEG
}  // namespace zvmaf
