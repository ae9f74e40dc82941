// Transport-stream captures as the field makes them, cut from a stream ffmpeg wrote: a PID
// filter's output (some PIDs' packets only), a capture begun after the tables, one begun before
// the encoder's first picture, or tables and nothing else. Bytes in, bytes out; whole 188-byte
// packets.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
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

}  // namespace zvmaf_test
