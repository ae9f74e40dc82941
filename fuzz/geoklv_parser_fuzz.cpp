// Any bytes handed to the geoklv parser's loop end with every packet framed, refused or
// skipped, never a crash or a hang; the records it filled write back as packets that parse
// again.
#include <cstdint>
#include <vector>

#include "klv/geoklv_parser.h"

namespace {

// Parses until no key prefix is left, stepping over a packet that fails to frame by a byte;
// returns the first result.
int32_t ParseAll(geoklv::Parser& parser, const std::vector<uint8_t>& bytes) {
  parser.input = zvu::BufferView(bytes.data(), bytes.size());
  int32_t first = -1;
  for (size_t guard = 0; guard <= bytes.size() + 1; ++guard) {
    geoklv::Parser::ParseError error;
    geoklv::KlvSetType type = geoklv::KlvSetType::Unknown;
    const int32_t result = parser.Parse(error, type, geoklv::KlvSetType::Unknown, {});
    if (first < 0) first = result;
    if (result == 1) return first;
    if (result != 0) parser.input = parser.input.Sub(1);
  }
  __builtin_trap();  // Neither consumed nor ended.
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t options = data[0];
  std::vector<uint8_t> bytes;
  // Most inputs start with one of the three keys, so the walks are what the run explores.
  const geoklv::UniversalKey* keys[] = {nullptr, &geoklv::kUASKey, &geoklv::kVMTIKey, &geoklv::kVTrackKey};
  if (const geoklv::UniversalKey* key = keys[options & 3]) bytes.assign(key->begin(), key->end());
  bytes.insert(bytes.end(), data + 1, data + size);
  geoklv::traceEnabled = (options & 0x80) != 0;

  geoklv::Parser parser;
  ParseAll(parser, bytes);

  std::vector<uint8_t> uas;
  std::vector<uint8_t> vmti;
  // What the writer makes always frames as a packet.
  if (parser.WriteUASPacket(uas)) {
    geoklv::Parser again;
    if (ParseAll(again, uas) != 0 || !again.parsed) __builtin_trap();
  }
  if (parser.WriteVMTIPacket(vmti)) {
    geoklv::Parser again;
    if (ParseAll(again, vmti) != 0 || !again.parsed) __builtin_trap();
  }
  geoklv::traceEnabled = false;
  return 0;
}
