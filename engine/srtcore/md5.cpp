/*
 * Computes an MD5 digest over input that may come in pieces. Append collects bytes in a 64-byte
 * buffer and runs Transform on each full block, which folds it into the four state words; Finish
 * pads through the same path and writes the state out. The bit count doubles as the fill level of
 * the buffer.
 */
#include "srtcore/md5.h"

#include <cstring>

namespace srt {

namespace {

constexpr uint32_t md5Sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
    0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
    0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
    0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
    0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
    0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
    0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
    0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
    0xeb86d391};

constexpr int md5Shifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                               5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                               4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                               6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// n must be 1 to 31, as a shift by 32 is undefined; the shift table stays within 4 to 23.
uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

// Needed again before an object is reused, because Finish leaves the padded state and count
// behind.
void Md5::Init() {
  count_[0] = count_[1] = 0;
  state_[0] = 0x67452301;
  state_[1] = 0xefcdab89;
  state_[2] = 0x98badcfe;
  state_[3] = 0x10325476;
  std::memset(buffer_, 0, sizeof(buffer_));
}

void Md5::Transform(const uint8_t block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) {
    // Words are built byte by byte, lowest first, so the host's byte order and the block's
    // alignment do not matter.
    x[i] = static_cast<uint32_t>(block[i * 4]) | static_cast<uint32_t>(block[i * 4 + 1]) << 8 |
           static_cast<uint32_t>(block[i * 4 + 2]) << 16 |
           static_cast<uint32_t>(block[i * 4 + 3]) << 24;
  }
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (b & d) | (c & ~d);
      // Each round reads all 16 words in its own order: here steps 16, 17 and 18 take words 1, 6
      // and 11.
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    const uint32_t rotated = RotateLeft(a + f + md5Sines[i] + x[g], md5Shifts[i]);
    a = d;
    d = c;
    c = b;
    b += rotated;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void Md5::Append(const uint8_t* bytes, int length) {
  if (length < 1) return;
  // Bytes waiting in the buffer: after 70 bytes the count is 560 bits, and 70 & 63 = 6.
  size_t offset = (count_[0] >> 3) & 63;
  const uint32_t bits = static_cast<uint32_t>(length) << 3;
  count_[0] += bits;
  // A sum smaller than what was added has wrapped, so it carries into the high word.
  if (count_[0] < bits) ++count_[1];
  count_[1] += static_cast<uint32_t>(length) >> 29;
  size_t left = static_cast<size_t>(length);
  while (left > 0) {
    const size_t take = left < 64 - offset ? left : 64 - offset;
    std::memcpy(buffer_ + offset, bytes, take);
    bytes += take;
    left -= take;
    offset += take;
    if (offset == 64) {
      Transform(buffer_);
      offset = 0;
    }
  }
}

void Md5::Finish(uint8_t digest[16]) {
  // The length is saved first, since appending the padding raises the count.
  uint8_t length[8];
  for (int i = 0; i < 4; ++i) {
    length[i] = static_cast<uint8_t>(count_[0] >> (8 * i));
    length[4 + i] = static_cast<uint8_t>(count_[1] >> (8 * i));
  }
  const size_t offset = (count_[0] >> 3) & 63;
  static const uint8_t padding[64] = {0x80};
  // Pads to 56 bytes modulo 64, always by at least one: offset 6 takes 50 bytes, offset 60 takes
  // 60. The 8 length bytes then complete the last block.
  Append(padding, static_cast<int>(offset < 56 ? 56 - offset : 120 - offset));
  Append(length, 8);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) digest[i * 4 + j] = static_cast<uint8_t>(state_[i] >> (8 * j));
  }
}

}  // namespace srt
