// zvmaf::koviqvtp::Crypto: the payload cipher of the secure FEC transport, AES in ECB mode
// with the raw key of the URL (16, 24 or 32 bytes: AES-128, -192, -256), set up once for one
// direction. The writer encrypts each chunk before it is framed; the reader decrypts each
// delivered packet and strips as many pad bytes as the packet header says. Each packet is
// processed on its own: nothing carries from one packet to the next.
//
// The wire format has no IV and no integrity check (ECB shows equal blocks as equal, and a
// changed block decrypts to noise unnoticed); peers speak it this way, so it stays.
//
// No lock: the one reader or writer that owns a Crypto calls it under its own mutex.
#pragma once

#include <cstdint>
#include <string>

#include "zvmaf/common/zvmaf_buffer.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"

namespace zvmaf {

class Logger;

namespace koviqvtp {

class Crypto {
 public:
  static constexpr uint32_t MAGIC = 0x65110220;

  enum CipherMode : int32_t {
    CIPHER_MODE_UNSET = 0,
    CIPHER_MODE_DECRYPT = 1,
    CIPHER_MODE_ENCRYPT = 2,
  };

  class OpenParams {
   public:
    OpenParams() = default;
    OpenParams(const OpenParams&) = default;
    OpenParams& operator=(const OpenParams&) = default;
    virtual ~OpenParams();
    void ConstructorInit() const;

    // The raw key bytes.
    std::string key;
    int32_t cipherMode = CIPHER_MODE_UNSET;
    SharedPointer<Logger> logger;
    uint32_t magic_ = MAGIC;
  };

  class PIMPL;

  static bool Create(SharedPointer<Crypto>& out);
  // Create, then Open; on failure the pointer is left empty.
  static bool Create(SharedPointer<Crypto>& out, const OpenParams& params);
  // What the reader and the writer open with a key: the cipher of `key` for `cipherMode`
  // and, empty, the buffer a packet's payload is ciphered into. False, both left empty, when
  // the cipher refuses the key.
  static bool CreateWithOutput(SharedPointer<Crypto>& out, SharedPointer<Buffer::Realloc>& output,
                               const std::string& key, int32_t cipherMode);

  Crypto();
  ~Crypto();
  Crypto(const Crypto&) = delete;
  Crypto& operator=(const Crypto&) = delete;
  void ConstructorInit();

  // Once per object: opening an open Crypto is a fatal error.
  Status Open(const OpenParams& params);

  // `size` bytes from `data` into `outputBuffer`, padded to whole 16-byte blocks; `padding`
  // (may be null) receives the pad count, 0..15. A whole-block input keeps its size.
  Status Encrypt(const SharedPointer<Buffer::Realloc>& outputBuffer, const uint8_t* data, uint64_t size,
                 uint64_t* padding = nullptr);
  // Whole blocks only; the pad bytes stay at the end for the caller to remove.
  Status Decrypt(const SharedPointer<Buffer::Realloc>& outputBuffer, const uint8_t* data, uint64_t size);

 private:
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

}  // namespace koviqvtp
}  // namespace zvmaf
