// Transport-stream captures as the field makes them, cut from a stream ffmpeg wrote: a PID
// filter's output (some PIDs' packets only), a capture begun after the tables, one begun before
// the encoder's first picture, tables and nothing else, or a stream whose clock steps (an
// encoder whose clock was set anew) with every packet kept. Bytes in, bytes out; whole 188-byte
// packets.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace zvmaf_test {

inline int PacketPID(const std::string& ts, size_t at) {
  return ((static_cast<uint8_t>(ts[at + 1]) & 0x1F) << 8) | static_cast<uint8_t>(ts[at + 2]);
}

// The packets of `ts` whose PID `keep` takes, in their order.
inline std::string PacketsOf(const std::string& ts, const std::function<bool(int pid)>& keep) {
  std::string out;
  for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
    if (keep(PacketPID(ts, at))) out.append(ts, at, 188);
  }
  return out;
}

// The PIDs of ffmpeg's tables: PAT, SDT and the first program's PMT.
inline bool IsTablePID(int pid) { return pid == 0 || pid == 0x11 || pid == 0x1000; }

// A capture of a constant-rate multiplex begun `seconds` before its encoder's first picture:
// until then the muxer sends its tables (every 100 ms, ffmpeg's period) and null packets at
// `bitRate`, and then `ts`. Made of the first tables and a null packet of `ts` (a multiplex
// ffmpeg wrote with -muxrate), their continuity counters leading into those of `ts`.
inline std::string StartedBeforeItsPictures(const std::string& ts, int64_t bitRate, double seconds) {
  std::string tables, null;
  std::vector<int> tablePIDs;
  for (size_t at = 0; at + 188 <= ts.size() && (tablePIDs.size() < 3 || null.empty()); at += 188) {
    const int pid = PacketPID(ts, at);
    if (pid == 0x1FFF && null.empty()) null = ts.substr(at, 188);
    if (IsTablePID(pid) && std::find(tablePIDs.begin(), tablePIDs.end(), pid) == tablePIDs.end()) {
      tablePIDs.push_back(pid);
      tables += ts.substr(at, 188);
    }
  }
  if (tables.empty() || null.empty()) return ts;
  const size_t perPeriod = static_cast<size_t>(bitRate / 8 / 10 / 188);
  const int periods = static_cast<int>(seconds * 10 + 0.5);
  std::string out;
  for (int period = 0; period < periods; ++period) {
    std::string repeat = tables;
    for (size_t at = 0; at < repeat.size(); at += 188) {
      const int cc = (repeat[at + 3] & 0x0F) - (periods - period);
      repeat[at + 3] = static_cast<char>((repeat[at + 3] & 0xF0) | (cc & 0x0F));
    }
    out += repeat;
    for (size_t packet = repeat.size() / 188; packet < perPeriod; ++packet) out += null;
  }
  return out + ts;
}

// `tables` (packets) repeated until the result holds at least `size` bytes.
inline std::string Repeated(const std::string& tables, size_t size) {
  std::string out;
  if (tables.empty()) return out;
  out.reserve(size + tables.size());
  while (out.size() < size) out += tables;
  return out;
}

namespace internal {

// A 33-bit PES stamp (PTS or DTS) at `field`.
inline int64_t ReadStamp(const uint8_t* field) {
  return (int64_t{field[0] & 0x0E} << 29) | (int64_t{field[1]} << 22) | (int64_t{field[2] & 0xFE} << 14) |
         (int64_t{field[3]} << 7) | (field[4] >> 1);
}

// The same moved by `step` ticks of 90 kHz round the wrap; its prefix and marker bits stay.
inline void MoveStamp(uint8_t* field, int64_t step) {
  constexpr int64_t kWrap = int64_t{1} << 33;
  const int64_t stamp = ((ReadStamp(field) + step) % kWrap + kWrap) % kWrap;
  field[0] = static_cast<uint8_t>((field[0] & 0xF1) | ((stamp >> 29) & 0x0E));
  field[1] = static_cast<uint8_t>(stamp >> 22);
  field[2] = static_cast<uint8_t>((field[2] & 0x01) | ((stamp >> 14) & 0xFE));
  field[3] = static_cast<uint8_t>(stamp >> 7);
  field[4] = static_cast<uint8_t>((field[4] & 0x01) | ((stamp << 1) & 0xFE));
}

// Where a packet's payload begins (188 when it has none), and its PCR field (null when none).
inline size_t PayloadAt(const uint8_t* packet) {
  if ((packet[3] & 0x10) == 0) return 188;
  return (packet[3] & 0x20) != 0 ? 5 + size_t{packet[4]} : 4;
}
inline uint8_t* PCRField(uint8_t* packet) {
  return (packet[3] & 0x20) != 0 && packet[4] >= 7 && (packet[5] & 0x10) != 0 ? packet + 6 : nullptr;
}

// The stamps of the PES header a packet starts: its PTS field, and its DTS field when it has
// one; null when the packet starts none or the header names no stamp.
inline uint8_t* PESStamps(uint8_t* packet, uint8_t** dts) {
  *dts = nullptr;
  const size_t payload = PayloadAt(packet);
  if ((packet[1] & 0x40) == 0 || payload + 19 > 188) return nullptr;
  uint8_t* pes = packet + payload;
  const bool stamped = pes[3] == 0xBD || pes[3] >= 0xC0;
  if (pes[0] != 0 || pes[1] != 0 || pes[2] != 1 || !stamped) return nullptr;
  const uint8_t flags = pes[7] >> 6;
  if (flags != 2 && flags != 3) return nullptr;
  if (flags == 3) *dts = pes + 14;
  return pes + 9;
}

}  // namespace internal

// `ts` with the PTS and DTS of the PES packets `moved` picks (by the index of the packet that
// starts each and its PTS), and every PCR from the first of them on unless `keepPCR`, moved by
// `step90KHz` round the 33-bit wrap. The packets, their continuity counts and the frames' data
// stay.
inline std::string StampsStepped(std::string ts, int64_t step90KHz,
                                 const std::function<bool(size_t packet, int64_t pts)>& moved, bool keepPCR = false) {
  constexpr int64_t kWrap = int64_t{1} << 33;
  bool stepped = false;
  for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
    auto* packet = reinterpret_cast<uint8_t*>(&ts[at]);
    uint8_t* dts = nullptr;
    uint8_t* pts = internal::PESStamps(packet, &dts);
    if (pts != nullptr && moved(at / 188, internal::ReadStamp(pts))) {
      stepped = true;
      internal::MoveStamp(pts, step90KHz);
      if (dts != nullptr) internal::MoveStamp(dts, step90KHz);
    }
    uint8_t* pcr = stepped && !keepPCR ? internal::PCRField(packet) : nullptr;
    if (pcr == nullptr) continue;
    int64_t base = (int64_t{pcr[0]} << 25) | (int64_t{pcr[1]} << 17) | (int64_t{pcr[2]} << 9) |
                   (int64_t{pcr[3]} << 1) | (pcr[4] >> 7);
    base = ((base + step90KHz) % kWrap + kWrap) % kWrap;
    pcr[0] = static_cast<uint8_t>(base >> 25);
    pcr[1] = static_cast<uint8_t>(base >> 17);
    pcr[2] = static_cast<uint8_t>(base >> 9);
    pcr[3] = static_cast<uint8_t>(base >> 1);
    pcr[4] = static_cast<uint8_t>((pcr[4] & 0x7F) | ((base & 1) << 7));
  }
  return ts;
}

// As an encoder whose clock was set back or ahead at the time `from90KHz` makes it: every frame
// presented from then on, pictures and sound alike, moved.
inline std::string StampsSteppedFrom(const std::string& ts, int64_t from90KHz, int64_t step90KHz) {
  return StampsStepped(ts, step90KHz, [from90KHz](size_t, int64_t pts) { return pts >= from90KHz; });
}

// As a multiplexer whose clock was set anew at packet `from`: every PES from there on moved, the
// sound's (muxed ahead of or behind the pictures of its time) with the pictures'.
inline std::string StampsSteppedAtPacket(const std::string& ts, size_t from, int64_t step90KHz) {
  return StampsStepped(ts, step90KHz, [from](size_t packet, int64_t) { return packet >= from; });
}

// As one encoder of a multiplex restarted on a clock of its own at `from90KHz`: the frames of
// the PID `pid` presented from then on moved, the other streams and the PCR going on.
inline std::string StampsOfOnePIDSteppedFrom(const std::string& ts, int pid, int64_t from90KHz, int64_t step90KHz) {
  return StampsStepped(
      ts, step90KHz,
      [&ts, pid, from90KHz](size_t packet, int64_t pts) { return PacketPID(ts, packet * 188) == pid && pts >= from90KHz; },
      true);
}

// The PTS of the PES that packet `index` of `ts` starts; -1 when it starts none.
inline int64_t PESStampAt(const std::string& ts, size_t index) {
  uint8_t packet[188];
  std::memcpy(packet, ts.data() + index * 188, sizeof(packet));
  uint8_t* dts = nullptr;
  const uint8_t* pts = internal::PESStamps(packet, &dts);
  return pts != nullptr ? internal::ReadStamp(pts) : -1;
}

}  // namespace zvmaf_test
