// The SRT extension blocks that follow the 48-byte handshake body: their commands, the SRT flags
// of HSREQ/HSRSP, and the byte-level reading and writing of the block area (block headers,
// bounded scanning, texts packed four characters a word). The engine decides what goes into
// the blocks and what a received block means.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "srtcore/handshake.h"
#include "srtcore/kovicrypt.h"

namespace srt {

enum SrtCommand : int {
  SRT_CMD_NONE = -1,
  SRT_CMD_REJECT = 0,
  SRT_CMD_HSREQ = 1,
  SRT_CMD_HSRSP = 2,
  SRT_CMD_KMREQ = 3,
  SRT_CMD_KMRSP = 4,
  SRT_CMD_SID = 5,
  SRT_CMD_CONGCTL = 6,
  SRT_CMD_FILTER = 7,
  SRT_CMD_GROUP = 8,
};

enum SrtOptionFlag : uint32_t {
  SRT_OPT_TSBPDSND = 0x01,
  SRT_OPT_TSBPDRCV = 0x02,
  SRT_OPT_CRYPT = 0x04,  // "kovicrypt": encryption supported
  SRT_OPT_TLPKTDROP = 0x08,
  SRT_OPT_NAKREPORT = 0x10,
  SRT_OPT_REXMITFLG = 0x20,
  SRT_OPT_STREAM = 0x40,
  SRT_OPT_FILTERCAP = 0x80,
};

// Words of an HSREQ/HSRSP block.
constexpr size_t SRT_HS_VERSION = 0;
constexpr size_t SRT_HS_FLAGS = 1;
constexpr size_t SRT_HS_LATENCY = 2;
constexpr size_t SRT_HS_E_SIZE = 3;

// Bits 16-18 of a handshake's type field: the key length / 8.
constexpr int32_t HS_EXT_KEYLEN_MASK = 0x70000;
constexpr int HS_EXT_KEYLEN_SHIFT = 13;

// Longest texts a block may carry, in bytes.
constexpr size_t MAX_SID_LENGTH = 512;
constexpr size_t MAX_CONGCTL_LENGTH = 16;
constexpr size_t MAX_FILTER_LENGTH = 64;

// The largest handshake this library builds, in bytes. The request of an initiator is the
// larger side: the 48-byte body; its HSREQ block (a header word and three words); a stream
// id, a congestion type and a filter configuration each at its longest; the group block
// (two words); and a KMREQ block for each of the two key slots, either of which may hold a
// message announcing both keys at their largest (two 32-byte keys wrapped, the salt, the
// header: KOVICRYPT_KM_MAX_LENGTH). An answer carries no stream id and a single KMRSP of at
// most one such message, so it always fits where the request does.
constexpr size_t HS_BLOCK_HEADER_SIZE = 4;
constexpr size_t MAX_HANDSHAKE_SIZE =
    HandshakeRecord::SIZE + (HS_BLOCK_HEADER_SIZE + 3 * 4) + (HS_BLOCK_HEADER_SIZE + MAX_SID_LENGTH) +
    (HS_BLOCK_HEADER_SIZE + MAX_CONGCTL_LENGTH) + (HS_BLOCK_HEADER_SIZE + MAX_FILTER_LENGTH) +
    (HS_BLOCK_HEADER_SIZE + 2 * 4) + 2 * (HS_BLOCK_HEADER_SIZE + KOVICRYPT_KM_MAX_LENGTH);

// The smallest MSS a socket may have, set locally or learnt from a peer's handshake: the
// payload left of it once the IP and UDP headers (28 bytes) and the SRT header (16) are taken
// holds the largest handshake. Below it the handshake that answers or completes a connection
// would not fit its own packet. 896 + 44 = 940 bytes.
constexpr int SRT_MIN_MSS = static_cast<int>(MAX_HANDSHAKE_SIZE) + 28 + 16;

// A block's header word: type in bits 31-16, content length in words in bits 15-0.
constexpr uint32_t BlockHeader(int type, size_t words) {
  return (static_cast<uint32_t>(type) << 16) | static_cast<uint32_t>(words & 0xFFFF);
}
constexpr int BlockType(uint32_t header) { return static_cast<int>(header >> 16); }
constexpr size_t BlockLength(uint32_t header) { return header & 0xFFFF; }

// One step of the scan over an extension area of `remaining` words starting at `block`.
enum class BlockScan { FOUND_LAST, FOUND_MORE, MALFORMED, END };
struct ExtensionBlock {
  int type = 0;
  const uint32_t* content = nullptr;
  size_t length = 0;  // words
};
// Reads the block at `block`; on FOUND_MORE, `block` and `remaining` move to the next one. A
// block whose length runs past the area is MALFORMED and nothing of it is used; no words left
// is END.
BlockScan NextExtensionBlock(const uint32_t*& block, size_t& remaining, ExtensionBlock& out);

// The number of words a text of `length` bytes takes, zero-padded to whole words.
constexpr size_t TextWords(size_t length) { return (length + 3) / 4; }
// Packs a text four characters a word, the first of each four in the least significant byte.
void PackTextWords(const char* text, size_t length, uint32_t* words);
// The text of `words` words packed as above: up to the first zero byte, or with the trailing
// zero bytes stripped when `stripTrailingZeros` (a stream id may hold zero bytes inside).
std::string UnpackTextWords(const uint32_t* words, size_t count, bool stripTrailingZeros);

// "1.5.4" for 0x10504.
std::string SrtVersionText(uint32_t version);

}  // namespace srt
