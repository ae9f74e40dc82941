// The KLV dictionary built into the engine: the MISB ST 0601 UAS Datalink local set up to tag
// 72, with the MISB ST 0102 security local set nested under tag 48, in the dictionary format
// that DecodePackets reads. The player parses it once per opened player.
#pragma once

#include <cstddef>

namespace zvmaf {
namespace klv {

// The dictionary as one JSON text (UTF-8, ends with a zero byte).
const char* GetUASDictionaryText();
size_t GetUASDictionaryTextSize();

}  // namespace klv
}  // namespace zvmaf
