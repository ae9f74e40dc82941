// Transport-stream captures as the field makes them, cut from a stream ffmpeg wrote: a PID
// filter's output (some PIDs' packets only), a capture begun after the tables, or tables and
// nothing else. Bytes in, bytes out; whole 188-byte packets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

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

// `tables` (packets) repeated until the result holds at least `size` bytes.
inline std::string Repeated(const std::string& tables, size_t size) {
  std::string out;
  if (tables.empty()) return out;
  out.reserve(size + tables.size());
  while (out.size() < size) out += tables;
  return out;
}

}  // namespace zvmaf_test
