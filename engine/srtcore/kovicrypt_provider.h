// The crypto service provider table of KoviCrypt: the primitives the library calls. The
// generic table answers every primitive with "not available"; the OpenSSL provider
// (kovicrypt_openssl.cpp) fills them in. Cipher contexts are opaque here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace srt {

// Modes of aesSetKey.
constexpr int KOVICRYPT_MODE_ECB = 1;
constexpr int KOVICRYPT_MODE_CTR = 2;
constexpr int KOVICRYPT_MODE_GCM = 4;

// The per-context cipher contexts: the KEK (AES-ECB) and the even and odd SEK.
struct ProviderData {
  void* kek = nullptr;
  void* sek[2] = {nullptr, nullptr};
};

struct CryptoProvider {
  const char* name;
  int (*randomBytes)(uint8_t* out, size_t length);
  int (*aesSetKey)(int mode, bool encrypt, const uint8_t* key, size_t length, void* cipher);
  // ECB over `length` bytes (a multiple of 16); `outLength` in: room, out: bytes written.
  int (*aesEcb)(void* cipher, const uint8_t* in, size_t length, uint8_t* out, size_t* outLength);
  int (*aesCtr)(void* cipher, const uint8_t iv[16], const uint8_t* in, size_t length, uint8_t* out);
  int (*aesGcm)(bool encrypt, void* cipher, const uint8_t iv[12], const uint8_t* aad, size_t aadLength,
                const uint8_t* in, size_t length, uint8_t* out, uint8_t tag[16]);
  int (*open)(ProviderData* data);
  void (*close)(ProviderData* data);
  int (*pbkdf2)(const uint8_t* password, size_t passwordLength, const uint8_t* salt, size_t saltLength,
                int iterations, uint8_t* out, size_t outLength);
  // Wipes secret bytes so that the compiler cannot leave the stores out.
  void (*cleanse)(void* bytes, size_t length);
};

}  // namespace srt
