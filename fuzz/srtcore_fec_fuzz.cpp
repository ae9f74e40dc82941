// Packets from the fuzzer reach our SRT library's FEC receiver as a peer's would: any peer may
// switch the filter on, so whatever arrives must leave its groups and cells bounded and every
// rebuilt packet within its buffer. An input chooses a configuration and a protected payload
// size, then carries packets: a kind byte (bit 0: the filter's own packet, bit 1: an absolute
// sequence follows), a sequence step or the sequence, a length and the payload.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "srtcore/core.h"
#include "srtcore/fec_filter.h"
#include "srtcore/logging.h"
#include "srtcore/packet_filter.h"
#include "srtcore/unit_queue.h"

namespace {

struct FecFuzzConfig {
  const char* text;
  size_t cols, rows;
  int32_t receiveBuffer;
};

constexpr FecFuzzConfig kFecFuzzConfigs[] = {
    {"fec,cols:4", 4, 1, 8192},
    {"fec,cols:10,rows:5", 10, 5, 8192},
    {"fec,cols:5,rows:4,layout:even", 5, 4, 8192},
    {"fec,cols:3,rows:-3,arq:never", 3, 3, 8192},
    {"fec,cols:2,rows:2,layout:even,arq:always", 2, 2, 8},
    {"fec,cols:7,rows:3", 7, 3, 64},
    {"fec,cols:255,rows:32", 255, 32, 8192},
    {"fec,cols:2,rows:20", 2, 20, 48},
};
constexpr uint64_t kFecFuzzPayloads[] = {0, 16, 1316, 1440, 1456};

struct FecFuzzState {
  srt::CUDT engine{nullptr};
  srt::CUnitQueue units{64, srt::SRT_MAX_PAYLOAD_PER_MTU};

  FecFuzzState() {
    srt::LogSettings::Global().SetMaxLevel(srt::LOG_FATAL);
    srt::PacketFilter::RegisterBuiltinFilters();
  }
};

uint32_t FecFuzzRead(const uint8_t*& at, const uint8_t* end, size_t bytes) {
  uint32_t value = 0;
  for (size_t i = 0; i < bytes && at < end; ++i) value = value << 8 | *at++;
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FecFuzzState state;
  if (size < 2) return 0;
  const FecFuzzConfig& config = kFecFuzzConfigs[data[0] % (sizeof(kFecFuzzConfigs) / sizeof(kFecFuzzConfigs[0]))];
  state.engine.config().payloadSize = kFecFuzzPayloads[data[1] % (sizeof(kFecFuzzPayloads) / sizeof(kFecFuzzPayloads[0]))];
  state.engine.config().recvBufferPackets = config.receiveBuffer;
  srt::PacketFilter filter;
  if (!filter.Setup(state.engine, &state.units, config.text)) __builtin_trap();

  const size_t matrix = config.cols * config.rows;
  const uint8_t* at = data + 2;
  const uint8_t* const end = data + size;
  int32_t sequence = 1;
  std::vector<char> payload;
  while (at < end) {
    const uint8_t kind = *at++;
    if ((kind & 2) != 0) {
      sequence = static_cast<int32_t>(FecFuzzRead(at, end, 4) & 0x7FFFFFFF);
    } else {
      const int16_t step = static_cast<int16_t>(FecFuzzRead(at, end, 2));
      sequence = srt::SeqNo::add(sequence, static_cast<int32_t>(step >= 0 ? step : int64_t{srt::SeqNo::MAX} + 1 + step));
    }
    const size_t length = std::min<size_t>(FecFuzzRead(at, end, 2) % 1501, static_cast<size_t>(end - at));
    payload.assign(at, at + length);
    at += length;

    srt::Unit* unit = state.units.getNextAvailUnit();
    if (unit == nullptr) return 0;
    srt::Packet& packet = unit->packet;
    const size_t stored = std::min(length, packet.GetCapacity());
    packet.header()[0] = static_cast<uint32_t>(sequence);
    packet.header()[1] = (kind & 1) != 0 ? 0xC0000000u : 0xC0000000u | (static_cast<uint32_t>(kind) << 24 & 0x38000000u) | 1u;
    packet.header()[2] = static_cast<uint32_t>(sequence) * 2654435761u;
    packet.header()[3] = 0x1234;
    if (stored > 0) std::memcpy(packet.GetPayload(), payload.data(), stored);
    packet.SetLength(static_cast<int64_t>(stored));

    std::vector<srt::Unit*> units;
    srt::FilterLossRanges losses;
    filter.receive(unit, units, losses);
    for (const srt::Unit* u : units) {
      if (u->taken.load() || u->packet.GetLength() > u->packet.GetCapacity()) __builtin_trap();
    }
    for (const auto& range : losses) {
      if (srt::SeqNo::compare(range.second, range.first) < 0) __builtin_trap();
    }
    if (!filter.rebuiltPackets().empty()) __builtin_trap();
    // The resets and shrinks keep the receiver's state within a few matrices of its front.
    const auto* fec = static_cast<const srt::FECFilterBuiltin*>(filter.filter());
    if (fec->cells().size() > 16 * matrix + 16 * config.cols || fec->rcvRows().empty() ||
        fec->rcvRows().size() > 16 * config.rows + 8 || (config.rows > 1 && fec->rcvColumns().size() < config.cols) ||
        fec->rcvColumns().size() > 16 * config.cols) {
      __builtin_trap();
    }
  }
  return 0;
}
