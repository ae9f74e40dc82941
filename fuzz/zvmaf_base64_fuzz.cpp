// Base64 decoding of any text: no crash, no write past the caller's buffer, and whatever
// decodes cleanly encodes and decodes back to the same bytes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "zvmaf/common/zvmaf_base64.h"
#include "zvmaf/common/zvmaf_status.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const uint32_t kAlphabets[] = {
      zvmaf::Base64::ALPHABET_STD,  zvmaf::Base64::ALPHABET_URL,  zvmaf::Base64::ALPHABET_URL2,
      zvmaf::Base64::ALPHABET_URL3, zvmaf::Base64::ALPHABET_XML,  zvmaf::Base64::ALPHABET_XML2,
      zvmaf::Base64::ALPHABET_IMAP, zvmaf::Base64::ALPHABET_HQX,  zvmaf::Base64::ALPHABET_6PAK};
  // The first byte picks the alphabet, the padding and the buffer capacity.
  const uint32_t alphabet = kAlphabets[data[0] % 9];
  const char pad = (data[0] & 0x10) != 0 ? '=' : 0;
  const size_t capacity = data[0] >> 5;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  zvmaf::Base64 codec;
  if (codec.Open(alphabet, pad) != zvmaf::STATUS_SUCCESS) __builtin_trap();
  std::string bytes;
  const int32_t status = codec.Decode(bytes, text);

  std::vector<uint8_t> buffer(capacity);
  size_t length = capacity;
  codec.Decode(buffer.data(), &length, text);
  if (length > capacity) __builtin_trap();

  if (status == zvmaf::STATUS_SUCCESS) {
    std::string encoded;
    std::string again;
    if (codec.Encode(encoded, bytes) != zvmaf::STATUS_SUCCESS) __builtin_trap();
    if (encoded.size() != codec.GetEncodedLength(bytes.size())) __builtin_trap();
    if (codec.Decode(again, encoded) != zvmaf::STATUS_SUCCESS || again != bytes) __builtin_trap();
  }
  return 0;
}
