// The OpenSSL provider of KoviCrypt: AES in ECB, CTR and GCM modes through the EVP cipher
// interface, RAND_bytes, PBKDF2-HMAC-SHA1.
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <cstdio>

#include "srtcore/kovicrypt.h"
#include "srtcore/kovicrypt_provider.h"

namespace srt {

namespace {

// The provider table hands cipher contexts around as void pointers, which keeps OpenSSL types out
// of its header; the cast holds because KcOpen is what creates them.
EVP_CIPHER_CTX* KcCipher(void* cipher) { return static_cast<EVP_CIPHER_CTX*>(cipher); }

// RAND_bytes takes an int, so a larger length is refused rather than narrowed. Its 1 for success
// becomes the table's 0.
int KcRandomBytes(uint8_t* out, size_t length) {
  if (length > static_cast<size_t>(INT_MAX)) return -1;
  return RAND_bytes(out, static_cast<int>(length)) == 1 ? 0 : -1;
}

// Any length other than 16 or 24 selects the 256-bit cipher, so KcAesSetKey checks the length
// before it calls here.
const EVP_CIPHER* KcCipherFor(int mode, size_t length) {
  switch (mode) {
    case KOVICRYPT_MODE_ECB:
      return length == 16 ? EVP_aes_128_ecb() : length == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    case KOVICRYPT_MODE_CTR:
      return length == 16 ? EVP_aes_128_ctr() : length == 24 ? EVP_aes_192_ctr() : EVP_aes_256_ctr();
    case KOVICRYPT_MODE_GCM:
      return length == 16 ? EVP_aes_128_gcm() : length == 24 ? EVP_aes_192_gcm() : EVP_aes_256_gcm();
    default:
      return nullptr;
  }
}

// Binds cipher, key and direction to the context, with no IV yet: the CTR and GCM calls supply one
// per message. Mode 0 succeeds without touching the context, even when key and cipher are null.
int KcAesSetKey(int mode, bool encrypt, const uint8_t* key, size_t length, void* cipher) {
  if (mode == 0) return 0;
  if (mode != KOVICRYPT_MODE_ECB && mode != KOVICRYPT_MODE_CTR && mode != KOVICRYPT_MODE_GCM) return -1;
  if (length != 16 && length != 24 && length != 32) return -1;
  if (cipher == nullptr || key == nullptr) return -1;
  const EVP_CIPHER* type = KcCipherFor(mode, length);
  const int done = encrypt ? EVP_EncryptInit_ex(KcCipher(cipher), type, nullptr, key, nullptr)
                           : EVP_DecryptInit_ex(KcCipher(cipher), type, nullptr, key, nullptr);
  return done == 1 ? 0 : -1;
}

int KcAesEcb(void* cipher, const uint8_t* in, size_t length, uint8_t* out, size_t* outLength) {
  // Rounds up to whole blocks: 20 bytes give 35 / 16 * 16 = 32, 16 bytes stay 16.
  const size_t rounded = (length + 15) / 16 * 16;
  if (outLength == nullptr || *outLength % 16 != 0 || *outLength < rounded || length > INT_MAX) return -1;
  EVP_CIPHER_CTX* ctx = KcCipher(cipher);
  int written = 0;
  int last = 0;
  // Null cipher and key with direction -1 keep what KcAesSetKey stored and only start a new
  // message, so a key is expanded once and used many times.
  if (EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, nullptr, -1) != 1) return -1;
  // With padding on, encrypting 16 bytes would write 32 and overrun the room checked above. With
  // it off, a length that is not a multiple of 16 fails at the final step.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  if (EVP_CipherUpdate(ctx, out, &written, in, static_cast<int>(length)) != 1) return -1;
  if (EVP_CipherFinal_ex(ctx, out + written, &last) != 1) return -1;
  *outLength = rounded;
  return 0;
}

// CTR combines the data with a key stream, so output is as long as input and the same operation
// encrypts and decrypts. The IV is the whole first counter block.
int KcAesCtr(void* cipher, const uint8_t iv[16], const uint8_t* in, size_t length, uint8_t* out) {
  if (length > INT_MAX) return -1;
  EVP_CIPHER_CTX* ctx = KcCipher(cipher);
  int written = 0;
  int last = 0;
  if (EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, iv, -1) != 1) return -1;
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  if (EVP_CipherUpdate(ctx, out, &written, in, static_cast<int>(length)) != 1) return -1;
  if (EVP_CipherFinal_ex(ctx, out + written, &last) != 1) return -1;
  return 0;
}

// Printing also empties OpenSSL's error queue for this thread, so no old entry is left for a later
// call to find.
int KcGcmFailure() {
  ERR_print_errors_fp(stderr);
  return -1;
}

// The order is fixed by GCM: IV, additional data, payload, final step. When decrypting, the output
// is already written before the tag is checked, so after -1 its contents must not be used.
int KcAesGcm(bool encrypt, void* cipher, const uint8_t iv[12], const uint8_t* aad, size_t aadLength,
             const uint8_t* in, size_t length, uint8_t* out, uint8_t tag[16]) {
  if (length > INT_MAX || aadLength > INT_MAX) return -1;
  EVP_CIPHER_CTX* ctx = KcCipher(cipher);
  int written = 0;
  int last = 0;
  if (EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, iv, -1) != 1) return KcGcmFailure();
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  // A null output pointer marks these bytes as authenticated only, not encrypted.
  if (EVP_CipherUpdate(ctx, nullptr, &written, aad, static_cast<int>(aadLength)) != 1) return KcGcmFailure();
  if (EVP_CipherUpdate(ctx, out, &written, in, static_cast<int>(length)) != 1) return KcGcmFailure();
  if (encrypt) {
    if (EVP_CipherFinal_ex(ctx, out + written, &last) != 1) return KcGcmFailure();
    // The tag exists only after the final step when encrypting; when decrypting it must be set
    // before that step, which does the comparison.
    if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag) != 1) return KcGcmFailure();
    return 0;
  }
  if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag) != 1) return KcGcmFailure();
  // A tag mismatch is the peer's (or the path's) fault, not the library's: no error queue.
  if (EVP_CipherFinal_ex(ctx, out + written, &last) != 1) {
    ERR_clear_error();
    return -1;
  }
  return 0;
}

// Freeing a null context does nothing, so this also serves a half-opened record, and the nulled
// pointers make a second call harmless.
void KcClose(ProviderData* data) {
  EVP_CIPHER_CTX_free(KcCipher(data->kek));
  EVP_CIPHER_CTX_free(KcCipher(data->sek[0]));
  EVP_CIPHER_CTX_free(KcCipher(data->sek[1]));
  data->kek = data->sek[0] = data->sek[1] = nullptr;
}

// Overwrites the three pointers without freeing them, so the record must be new or closed. One
// failed allocation releases the others.
int KcOpen(ProviderData* data) {
  data->kek = EVP_CIPHER_CTX_new();
  data->sek[0] = EVP_CIPHER_CTX_new();
  data->sek[1] = EVP_CIPHER_CTX_new();
  if (data->kek == nullptr || data->sek[0] == nullptr || data->sek[1] == nullptr) {
    KcClose(data);
    return -1;
  }
  return 0;
}

int KcPbkdf2(const uint8_t* password, size_t passwordLength, const uint8_t* salt, size_t saltLength,
             int iterations, uint8_t* out, size_t outLength) {
  if (passwordLength > INT_MAX || saltLength > INT_MAX || outLength > INT_MAX) return -1;
  return PKCS5_PBKDF2_HMAC_SHA1(reinterpret_cast<const char*>(password), static_cast<int>(passwordLength), salt,
                                static_cast<int>(saltLength), iterations, static_cast<int>(outLength), out) == 1
             ? 0
             : -1;
}

void KcCleanse(void* bytes, size_t length) { OPENSSL_cleanse(bytes, length); }

// The entries are matched by position, so their order must follow the fields of CryptoProvider.
const CryptoProvider kKoviCryptOpenSsl = {
    "OpenSSL-EVP", KcRandomBytes, KcAesSetKey, KcAesEcb, KcAesCtr, KcAesGcm, KcOpen, KcClose, KcPbkdf2, KcCleanse,
};

}  // namespace

const CryptoProvider* KoviCrypt_OpenSslProvider() { return &kKoviCryptOpenSsl; }

}  // namespace srt
