// Any run of datagrams fed to the secure FEC transport's decoder, with each delivered packet
// deciphered as the keyed reader does, never crashes and never hands out more than was
// given. The input is a list of datagrams, each a two-byte big-endian length and its bytes;
// a first byte picks the key size (none, 16, 24 or 32 bytes).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zvmaf/common/zvmaf_buffer.h"
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_crypto.h"
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_fec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zvmaf::koviqvtp;
  if (size == 0) return 0;
  static const size_t kKeySizes[] = {0, 16, 24, 32};
  const size_t keySize = kKeySizes[data[0] % 4];
  ++data;
  --size;
  zvmaf::SharedPointer<Crypto> crypto;
  zvmaf::SharedPointer<zvmaf::Buffer::Realloc> plain;
  if (keySize != 0) {
    Crypto::OpenParams params;
    params.key = std::string(keySize, '\x5a');
    params.cipherMode = Crypto::CIPHER_MODE_DECRYPT;
    if (!Crypto::Create(crypto, params) || !zvmaf::Buffer::Realloc::Create(plain, 1504)) std::abort();
  }
  FecGroupDecoder decoder;
  size_t pushed = 0;
  size_t delivered = 0;
  auto deliver = [&](FecPacket* packet) {
    ++delivered;
    if (packet->length < FecPacket::kHeaderSize + packet->pad || packet->length > FecPacket::kWireCapacity)
      std::abort();
    if (crypto.HasObject() &&
        crypto->Decrypt(plain, packet->Payload(), packet->length - FecPacket::kHeaderSize) ==
            zvmaf::STATUS_SUCCESS &&
        packet->pad != 0) {
      plain->Shrink(packet->pad, false);
    }
    decoder.RecycleIfUnlisted(packet);
  };
  while (size >= 2) {
    const size_t length = std::min<size_t>((static_cast<size_t>(data[0]) << 8 | data[1]), size - 2);
    data += 2;
    size -= 2;
    if (length <= FecPacket::kWireCapacity) {
      FecPacket* record = decoder.GetFreePacket();
      std::memcpy(record->wire, data, length);
      decoder.Push(record, static_cast<uint32_t>(length));
      ++pushed;
      if (FecPacket* packet = decoder.PopReady()) deliver(packet);
    } else {
      // A length past a datagram's stands for a silence: the groups held back are released.
      decoder.ReleaseHeld();
      while (FecPacket* packet = decoder.PopReady()) deliver(packet);
    }
    data += length;
    size -= length;
  }
  decoder.ReleaseHeld();
  while (FecPacket* packet = decoder.PopReady()) deliver(packet);
  // Every packet out is a datagram in or a repair, at most one per column of a group.
  if (delivered > 2 * pushed + 100) std::abort();
  return 0;
}
