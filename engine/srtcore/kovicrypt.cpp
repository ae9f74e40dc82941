// KoviCrypt contexts, key-material messages, the key schedule and packet encryption.
#include "srtcore/kovicrypt.h"

#include <arpa/inet.h>

#include <cstring>
#include <new>

#include "srtcore/clock.h"
#include "srtcore/kovicrypt_provider.h"

namespace srt {

namespace {

// Key flags and marks of a key.
constexpr uint32_t kKcKeyFlagMask = 3;
// The marks sit above the two low bits, so masking with kKcKeyFlagMask gives just the parity that
// goes into a KM message: 1 even, 2 odd.
constexpr uint32_t kKcSender = 0x100;
// An announced key has its KM message sent again each time the hand-out period runs out.
constexpr uint32_t kKcAnnounce = 0x200;
// Asks for one hand-out at the next key upkeep, which clears the mark once the message has been
// passed to the caller.
constexpr uint32_t kKcSendNow = 0x400;

// Key status.
enum KcStatus : int { kKcInitial = 1, kKcSecretSet = 2, kKcKeyed = 3, kKcActive = 4, kKcDeprecated = 5 };

// Both ends have to use the same count: another value gives another KEK, and the peer's unwrap
// then fails its integrity check.
constexpr int kKcPbkdf2Iterations = 2048;
// At most this many bytes, taken from the end of the salt, go into the KEK derivation. The whole
// salt is still used for IVs and nonces.
constexpr size_t kKcKekSaltMax = 8;
constexpr uint8_t kKcSignature[3] = {0x12, 0x20, 0x29};
constexpr int kKcStreamEncapsulationSrt = 2;
// The initial value that RFC 3394 wrapping starts from. Unwrapping with the right KEK brings it
// back, which is how a wrong secret is noticed.
constexpr uint64_t kKcWrapIv = 0xA6A6A6A6A6A6A6A6ull;

// One of the two key slots of a context. A sender's slot goes from secret-set to keyed
// (pre-announce), active (switch), deprecated (next switch) and back to secret-set (retire). A
// receiver's slot is just secret-set or keyed. Code compares with `>= kKcKeyed`, so the numeric
// order of the status values matters.
struct KcKey {
  uint32_t flags = 0;
  int status = kKcInitial;
  int cipher = KOVICRYPT_CIPHER_AES_CTR;
  // Picks the nonce layout and header byte order for AES-GCM; AES-CTR does not look at it.
  bool legacyPeer = false;
  size_t configuredKeyLength = 0;
  size_t saltLength = 0;
  uint8_t salt[KOVICRYPT_SALT_LENGTH] = {};
  size_t sekLength = 0;
  uint8_t sek[KOVICRYPT_SEK_MAX] = {};
  // Packets encrypted with this key, which drives pre-announce, switch and retire. The first key
  // of a sender starts at 1, an alternate at 0.
  uint64_t packets = 0;
  size_t kmLength = 0;
  // On a sender, the message handed out by pointer during key upkeep. On a receiver, a copy of the
  // last accepted message, kept to recognise a repeat.
  uint8_t km[KOVICRYPT_KM_MAX_LENGTH] = {};
  int index = 0;  // 0 even, 1 odd
};

}  // namespace

// State of one direction of a connection: two key slots with `current` naming the one in use, and
// a single KEK context shared by both. Since there is one KEK, the fields below record which salt
// and length it belongs to. KcDestroy releases all of it, including a context that was only partly
// set up.
struct KoviCryptContext {
  KcKey keys[2];
  int current = 0;
  KoviCryptConfig config;  // holds the secret
  const CryptoProvider* provider = nullptr;
  ProviderData data;
  // Cipher output lands here and is copied over the payload only on success, so a failed operation
  // leaves the caller's payload as it was.
  uint8_t* scratch = nullptr;
  size_t scratchLength = 0;
  int streamEncapsulation = kKcStreamEncapsulationSrt;
  size_t maxDataLength = 0;
  bool sender = false;
  // The KEK in the KEK context was derived for this salt and length.
  bool kekSet = false;
  size_t kekLength = 0;
  uint8_t kekSalt[KOVICRYPT_SALT_LENGTH] = {};
  size_t kekSaltLength = 0;
  // KM hand-out period.
  uint32_t periodSeconds = 0;
  uint32_t periodMicroseconds = 0;
  // Zero until the first KM message is handed out; the period check is skipped until then.
  TimePoint lastHandOut;
  uint32_t refreshRate = KOVICRYPT_DEF_REFRESH_RATE;
  uint32_t preAnnounce = KOVICRYPT_DEF_PREANNOUNCE;
};

namespace {

bool KcValidKeyLength(size_t length) { return length == 16 || length == 24 || length == 32; }

// Uses the provider's own cleanse when it has one. The fallback writes through a volatile pointer,
// because plain stores to memory that is about to be released could be optimised away.
void KcWipe(const CryptoProvider* provider, void* bytes, size_t length) {
  if (provider != nullptr && provider->cleanse != nullptr) {
    provider->cleanse(bytes, length);
  } else {
    volatile uint8_t* p = static_cast<volatile uint8_t*>(bytes);
    for (size_t i = 0; i < length; ++i) p[i] = 0;
  }
}

// Clears the secrets and their lengths but leaves status, flags and index alone, so a wiped slot
// that stays in use would need its status reset too.
void KcWipeKey(const CryptoProvider* provider, KcKey& key) {
  KcWipe(provider, key.sek, sizeof(key.sek));
  KcWipe(provider, key.salt, sizeof(key.salt));
  KcWipe(provider, key.km, sizeof(key.km));
  key.sekLength = 0;
  key.saltLength = 0;
  key.kmLength = 0;
}

// Big-endian, as RFC 3394 needs: bytes 00 00 00 00 00 00 01 02 load as 0x0102 on any host.
uint64_t KcLoad64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

void KcStore64(uint64_t v, uint8_t* p) {
  for (int i = 7; i >= 0; --i) {
    p[i] = static_cast<uint8_t>(v & 0xFF);
    v >>= 8;
  }
}

// RFC 3394 over a cipher context already keyed in the right direction.
int KcWrapWith(const CryptoProvider* provider, void* cipher, const uint8_t* keys, size_t length, uint8_t* out) {
  // Input has to be whole 8-byte blocks. `out` needs length + 8 bytes, since the integrity block
  // goes in front.
  if (length < 8 || length % 8 != 0 || provider == nullptr || provider->aesEcb == nullptr) return -1;
  const size_t n = length / 8;
  uint64_t a = kKcWrapIv;
  // memmove, so `keys` may overlap `out`.
  std::memmove(out + 8, keys, length);
  uint8_t block[16];
  uint8_t result[16];
  // Six passes over the n blocks. The step number n * j + i runs on without a gap: for a 16-byte
  // key n is 2 and it goes from 1 to 12.
  for (uint64_t j = 0; j <= 5; ++j) {
    for (size_t i = 1; i <= n; ++i) {
      KcStore64(a, block);
      std::memcpy(block + 8, out + 8 * i, 8);
      // Set again for each block because the provider receives it by pointer and may change it.
      size_t written = sizeof(result);
      if (provider->aesEcb(cipher, block, 16, result, &written) != 0) {
        KcWipe(provider, block, sizeof(block));
        KcWipe(provider, result, sizeof(result));
        return -1;
      }
      a = KcLoad64(result) ^ (n * j + i);
      std::memcpy(out + 8 * i, result + 8, 8);
    }
  }
  // The final integrity value becomes the first 8 bytes, so a 16-byte key ends up as 24 bytes.
  KcStore64(a, out);
  KcWipe(provider, block, sizeof(block));
  KcWipe(provider, result, sizeof(result));
  return 0;
}

int KcUnwrapWith(const CryptoProvider* provider, void* cipher, const uint8_t* wrapped, size_t length,
                 uint8_t* out) {
  // The shortest input is the 8-byte integrity block plus one 8-byte block. `out` receives length
  // - 8 bytes.
  if (length < 16 || length % 8 != 0 || provider == nullptr || provider->aesEcb == nullptr) return -1;
  const size_t n = length / 8 - 1;
  uint64_t a = KcLoad64(wrapped);
  std::memmove(out, wrapped + 8, length - 8);
  uint8_t block[16];
  uint8_t result[16];
  bool failed = false;
  // Undoes the wrap in exact reverse order. `j` is signed so that the loop can end below zero,
  // while the unsigned `i` stops at 1 and never wraps.
  for (int64_t j = 5; j >= 0 && !failed; --j) {
    for (size_t i = n; i >= 1; --i) {
      KcStore64(a ^ (n * static_cast<uint64_t>(j) + i), block);
      std::memcpy(block + 8, out + 8 * (i - 1), 8);
      size_t written = sizeof(result);
      if (provider->aesEcb(cipher, block, 16, result, &written) != 0) {
        failed = true;
        break;
      }
      a = KcLoad64(result);
      std::memcpy(out + 8 * (i - 1), result + 8, 8);
    }
  }
  KcWipe(provider, block, sizeof(block));
  KcWipe(provider, result, sizeof(result));
  // A wrong KEK or altered input shows up as a different integrity value. The output is then
  // garbage and is wiped, so a caller that ignores the result holds no half-decrypted key.
  if (failed || a != kKcWrapIv) {
    KcWipe(provider, out, length - 8);
    return -1;
  }
  return 0;
}

// Derives the KEK for `key`'s salt and length into the KEK context (a pre-shared KEK is set
// once at creation).
int KcDeriveKek(KoviCryptContext& ctx, const KcKey& key, size_t length) {
  if (ctx.config.secret.type != KOVICRYPT_SECTYPE_PASSPHRASE) return ctx.kekSet ? 0 : -1;
  if (!KcValidKeyLength(length) || ctx.provider->pbkdf2 == nullptr) return -1;
  // The tail of the salt, up to 8 bytes: a 16-byte salt gives bytes 8 to 15, a 4-byte salt gives
  // all four.
  const size_t saltPart = key.saltLength < kKcKekSaltMax ? key.saltLength : kKcKekSaltMax;
  uint8_t kek[KOVICRYPT_SEK_MAX];
  int result = ctx.provider->pbkdf2(ctx.config.secret.bytes, ctx.config.secret.length,
                                    key.salt + key.saltLength - saltPart, saltPart, kKcPbkdf2Iterations, kek,
                                    length);
  // A sender wraps and so needs ECB encryption; a receiver unwraps and needs decryption. This is
  // why a context cannot change direction after creation.
  if (result == 0) result = ctx.provider->aesSetKey(KOVICRYPT_MODE_ECB, ctx.sender, kek, length, ctx.data.kek);
  KcWipe(ctx.provider, kek, sizeof(kek));
  // On failure the KEK counts as unset, so KcKekMatches refuses it and the next use derives again
  // instead of working with a half-keyed context.
  ctx.kekSet = result == 0;
  if (ctx.kekSet) {
    ctx.kekLength = length;
    ctx.kekSaltLength = key.saltLength;
    std::memcpy(ctx.kekSalt, key.salt, key.saltLength);
  }
  return result;
}

// Tells whether the KEK context can be reused as it is. This spares the 2048 PBKDF2 rounds when a
// key refresh keeps the salt. The full salt is compared, not just the part that enters the
// derivation.
bool KcKekMatches(const KoviCryptContext& ctx, const KcKey& key, size_t length) {
  if (ctx.config.secret.type != KOVICRYPT_SECTYPE_PASSPHRASE) return ctx.kekSet;
  return ctx.kekSet && ctx.kekLength == length && ctx.kekSaltLength == key.saltLength &&
         std::memcmp(ctx.kekSalt, key.salt, key.saltLength) == 0;
}

// Sets a key's SEK into its cipher context.
int KcSetSek(KoviCryptContext& ctx, KcKey& key) {
  const int mode = key.cipher == KOVICRYPT_CIPHER_AES_GCM ? KOVICRYPT_MODE_GCM : KOVICRYPT_MODE_CTR;
  // CTR decryption is the same operation as encryption.
  const bool encrypt = mode == KOVICRYPT_MODE_CTR ? true : ctx.sender;
  return ctx.provider->aesSetKey(mode, encrypt, key.sek, key.sekLength, ctx.data.sek[key.index]);
}

// The KM message of `key` alone, or of both keys (even first) when `both`.
int KcBuildKm(KoviCryptContext& ctx, KcKey& key, bool both) {
  const KcKey& even = ctx.keys[0];
  const KcKey& odd = ctx.keys[1];
  const size_t count = both ? 2 : 1;
  // The 24 is the 16-byte header plus the integrity block. With a 16-byte salt and 16-byte keys,
  // one key makes 56 bytes and two make 72.
  const size_t length = 24 + key.saltLength + count * key.sekLength;
  if (length > KOVICRYPT_KM_MAX_LENGTH) return -1;
  // The header has a single key length field, so both keys have to be equally long.
  if (both && (even.sekLength != key.sekLength || odd.sekLength != key.sekLength)) return -1;
  uint8_t* m = key.km;
  std::memset(m, 0, sizeof(key.km));
  std::memcpy(m, kKcSignature, 3);
  m[3] = static_cast<uint8_t>(both ? 3 : (key.flags & kKcKeyFlagMask));
  m[8] = static_cast<uint8_t>(key.cipher);
  m[9] = key.cipher == KOVICRYPT_CIPHER_AES_GCM ? 1 : 0;
  m[10] = static_cast<uint8_t>(ctx.streamEncapsulation);
  // Salt and key lengths travel in units of 4 bytes: a 32-byte key is written as 8.
  m[14] = static_cast<uint8_t>(key.saltLength / 4);
  m[15] = static_cast<uint8_t>(key.sekLength / 4);
  std::memcpy(m + 16, key.salt, key.saltLength);
  uint8_t keys[2 * KOVICRYPT_SEK_MAX];
  // Even first whichever slot owns the message, because the receiver finds a key by its parity
  // times the key length.
  if (both) {
    std::memcpy(keys, even.sek, even.sekLength);
    std::memcpy(keys + even.sekLength, odd.sek, odd.sekLength);
  } else {
    std::memcpy(keys, key.sek, key.sekLength);
  }
  const int result =
      KcWrapWith(ctx.provider, ctx.data.kek, keys, count * key.sekLength, m + 16 + key.saltLength);
  KcWipe(ctx.provider, keys, sizeof(keys));
  if (result != 0) {
    // A partly written message is cleared, and the zero length marks the slot as having none.
    KcWipe(ctx.provider, key.km, sizeof(key.km));
    key.kmLength = 0;
    return -1;
  }
  key.kmLength = length;
  return 0;
}

// The length test keeps a cleared or never built message from being read as one with both keys.
bool KcKmHasBoth(const KcKey& key) { return key.kmLength > 3 && (key.km[3] & 3) == 3; }

// A new salt and SEK for a sender's key, its KEK and KM message.
int KcGenerateKey(KoviCryptContext& ctx, KcKey& key) {
  key.saltLength = KOVICRYPT_SALT_LENGTH;
  key.sekLength = key.configuredKeyLength;
  if (ctx.provider->randomBytes(key.salt, key.saltLength) != 0) return -1;
  if (ctx.provider->randomBytes(key.sek, key.sekLength) != 0) return -1;
  if (KcSetSek(ctx, key) != 0) return -1;
  if (KcDeriveKek(ctx, key, key.sekLength) != 0) return -1;
  if (KcBuildKm(ctx, key, false) != 0) return -1;
  KcKey& other = ctx.keys[1 - key.index];
  if (other.status >= kKcKeyed && KcKmHasBoth(other) && KcBuildKm(ctx, other, false) != 0) return -1;
  key.status = kKcKeyed;
  // Counting from 1 keeps the first key upkeep out of the branch that handles a count of 0 or one
  // past the refresh rate.
  key.packets = 1;
  return 0;
}

// The alternate key of a sender: same salt, a new SEK, a message with both keys.
int KcRegenerateAlternate(KoviCryptContext& ctx, KcKey& current, KcKey& alternate) {
  alternate.configuredKeyLength = current.configuredKeyLength;
  alternate.saltLength = current.saltLength;
  std::memcpy(alternate.salt, current.salt, current.saltLength);
  alternate.sekLength = current.sekLength;
  if (ctx.provider->randomBytes(alternate.sek, alternate.sekLength) != 0) return -1;
  if (KcSetSek(ctx, alternate) != 0) return -1;
  if (!KcKekMatches(ctx, alternate, alternate.sekLength) && KcDeriveKek(ctx, alternate, alternate.sekLength) != 0) {
    return -1;
  }
  if (KcBuildKm(ctx, alternate, true) != 0) return -1;
  alternate.status = kKcKeyed;
  alternate.packets = 0;
  return 0;
}

// Resets the slot entirely, including `legacyPeer`. The context's `sender` and `config` have to be
// set first, as the flags, cipher and key length come from them.
void KcInitKey(KoviCryptContext& ctx, KcKey& key, int index) {
  key = KcKey();
  key.index = index;
  // index + 1 gives the parity bits: slot 0 gets 1 (even), slot 1 gets 2 (odd).
  key.flags = static_cast<uint32_t>(index + 1) | (ctx.sender ? kKcSender : 0);
  key.cipher = (ctx.config.flags & KOVICRYPT_CFG_FLAG_GCM) != 0 ? KOVICRYPT_CIPHER_AES_GCM : KOVICRYPT_CIPHER_AES_CTR;
  // A receiver keeps 0 here and learns the length from the KM message.
  if (ctx.sender) key.configuredKeyLength = ctx.config.keyLength;
  key.status = kKcSecretSet;
}

// Also the clean-up path for a context whose set-up failed midway. `close` therefore runs even if
// `open` failed or was not reached, and a provider has to accept that. Wiping comes first, while
// the provider is still open.
void KcDestroy(KoviCryptContext* ctx) {
  if (ctx == nullptr) return;
  const CryptoProvider* provider = ctx->provider;
  for (KcKey& key : ctx->keys) KcWipeKey(provider, key);
  KoviCrypt_WipeConfig(ctx->config);
  KcWipe(provider, ctx->kekSalt, sizeof(ctx->kekSalt));
  if (ctx->scratch != nullptr) {
    KcWipe(provider, ctx->scratch, ctx->scratchLength);
    delete[] ctx->scratch;
  }
  if (provider != nullptr && provider->close != nullptr) provider->close(&ctx->data);
  delete ctx;
}

// Allocates the context's scratch area and opens the provider's data.
int KcOpenResources(KoviCryptContext& ctx) {
  // Rounded up to whole 16-byte AES blocks, with room for a GCM tag behind: 1316 bytes become 1328
  // plus the tag.
  ctx.scratchLength = (ctx.maxDataLength + 15) / 16 * 16 + KOVICRYPT_GCM_TAG_LENGTH;
  // On a failure here or below nothing is released; the callers pass the context to KcDestroy.
  ctx.scratch = new (std::nothrow) uint8_t[ctx.scratchLength];
  if (ctx.scratch == nullptr) return -1;
  if (ctx.provider->open == nullptr || ctx.provider->open(&ctx.data) != 0) return -1;
  return 0;
}

void KcSetTransport(KoviCryptContext& ctx) {
  ctx.streamEncapsulation = kKcStreamEncapsulationSrt;
  // Splits milliseconds into seconds and microseconds: 1500 ms becomes 1 s and 500000 µs. A period
  // of 0 turns the timed repeats off.
  ctx.periodSeconds = ctx.config.kmSendPeriodMs / 1000;
  ctx.periodMicroseconds = (ctx.config.kmSendPeriodMs % 1000) * 1000;
  ctx.refreshRate = ctx.config.kmRefreshRate;
  ctx.preAnnounce = ctx.config.kmPreAnnounce;
}

// IV (16 bytes) of AES-CTR, also the legacy AES-GCM nonce: the packet index at bytes 10-13,
// bytes 0-13 mixed with the salt.
void KcCtrIv(const KcKey& key, uint32_t packetIndex, uint8_t iv[16]) {
  std::memset(iv, 0, 16);
  const uint32_t index = htonl(packetIndex);
  std::memcpy(iv + 10, &index, 4);
  for (size_t i = 0; i < 14 && i < key.saltLength; ++i) iv[i] ^= key.salt[i];
}

// Same idea in 12 bytes, the usual GCM nonce size, with the packet index in bytes 8 to 11. The
// index makes the nonce differ from packet to packet under one key.
void KcGcmNonce(const KcKey& key, uint32_t packetIndex, uint8_t nonce[12]) {
  std::memset(nonce, 0, 12);
  const uint32_t index = htonl(packetIndex);
  std::memcpy(nonce + 8, &index, 4);
  for (size_t i = 0; i < 12 && i < key.saltLength; ++i) nonce[i] ^= key.salt[i];
}

// Nonce and authenticated data of an AES-GCM packet.
void KcGcmInputs(const KcKey& key, const uint32_t header[4], uint8_t nonce[16], uint8_t aad[16]) {
  if (key.legacyPeer) {
    KcCtrIv(key, header[0], nonce);
    std::memcpy(aad, header, 16);
  } else {
    KcGcmNonce(key, header[0], nonce);
    for (int i = 0; i < 4; ++i) {
      const uint32_t word = htonl(header[i]);
      std::memcpy(aad + 4 * i, &word, 4);
    }
  }
}

}  // namespace

// Takes the provider from the config itself, so it has to run while that pointer is valid; a null
// provider falls back to the volatile loop.
void KoviCrypt_WipeConfig(KoviCryptConfig& config) {
  KcWipe(config.provider, config.secret.bytes, sizeof(config.secret.bytes));
  config.secret.length = 0;
}

// Builds a sender that is ready to encrypt, or a receiver that has no keys until a KM message
// arrives. `*out` stays null on any failure after the first check.
int KoviCrypt_NewContext(const KoviCryptConfig& config, KoviCryptHandle* out) {
  if (out == nullptr) return -1;
  *out = nullptr;
  if ((config.flags & KOVICRYPT_CFG_FLAG_CRYPTO) == 0 || !KcValidKeyLength(config.keyLength)) return -1;
  if (config.provider == nullptr || config.maxDataLength == 0) return -1;
  if (config.secret.type == KOVICRYPT_SECTYPE_PASSPHRASE) {
    if (config.secret.length < 1 || config.secret.length > KOVICRYPT_SECRET_MAX) return -1;
  } else if (config.secret.type == KOVICRYPT_SECTYPE_PRESHARED) {
    // The first keyLength bytes of a pre-shared secret are the KEK itself, so a shorter one cannot
    // be used.
    if (config.secret.length < config.keyLength || config.secret.length > KOVICRYPT_SECRET_MAX) return -1;
  } else {
    return -1;
  }
  KoviCryptContext* ctx = new (std::nothrow) KoviCryptContext();
  if (ctx == nullptr) return -1;
  ctx->config = config;
  ctx->provider = config.provider;
  ctx->sender = (config.flags & KOVICRYPT_CFG_FLAG_SENDER) != 0;
  ctx->maxDataLength = config.maxDataLength;
  if (config.transport == KOVICRYPT_TRANSPORT_SRT) KcSetTransport(*ctx);
  if (KcOpenResources(*ctx) != 0) {
    KcDestroy(ctx);
    return -1;
  }
  KcInitKey(*ctx, ctx->keys[0], 0);
  KcInitKey(*ctx, ctx->keys[1], 1);
  // Has to come before the sender's key generation, which wraps the new SEK with this KEK.
  if (config.secret.type == KOVICRYPT_SECTYPE_PRESHARED) {
    if (ctx->provider->aesSetKey(KOVICRYPT_MODE_ECB, ctx->sender, config.secret.bytes, config.keyLength,
                                 ctx->data.kek) != 0) {
      KcDestroy(ctx);
      return -1;
    }
    ctx->kekSet = true;
    ctx->kekLength = config.keyLength;
  }
  if (ctx->sender) {
    KcKey& even = ctx->keys[0];
    if (KcGenerateKey(*ctx, even) != 0) {
      KcDestroy(ctx);
      return -1;
    }
    // Send-now gets the message out at the first key upkeep; announce keeps it repeating
    // afterwards.
    even.flags |= kKcAnnounce | kKcSendNow;
    even.status = kKcActive;
    ctx->current = 0;
  }
  *out = ctx;
  return 0;
}

// Makes a context for either direction from an existing one. The source is only read, and the copy
// opens its own provider data and scratch area, so each is freed on its own.
int KoviCrypt_CopyContext(KoviCryptHandle source, int sender, KoviCryptHandle* out) {
  if (source == nullptr || out == nullptr) return -1;
  *out = nullptr;
  if (sender == 0) {
    // A receiver for what the source sender sends: the same secret and keys, keyed again from
    // the sender's KM message.
    KoviCryptContext* ctx = new (std::nothrow) KoviCryptContext();
    if (ctx == nullptr) return -1;
    ctx->config = source->config;
    ctx->config.flags &= ~KOVICRYPT_CFG_FLAG_SENDER;
    ctx->provider = source->provider;
    ctx->sender = false;
    ctx->maxDataLength = source->maxDataLength;
    ctx->streamEncapsulation = source->streamEncapsulation;
    ctx->periodSeconds = source->periodSeconds;
    ctx->periodMicroseconds = source->periodMicroseconds;
    ctx->refreshRate = source->refreshRate;
    ctx->preAnnounce = source->preAnnounce;
    if (KcOpenResources(*ctx) != 0) {
      KcDestroy(ctx);
      return -1;
    }
    for (int i = 0; i < 2; ++i) {
      ctx->keys[i] = source->keys[i];
      ctx->keys[i].flags &= ~(kKcSender | kKcAnnounce | kKcSendNow);
      // Although the key bytes are copied, they are not set into a cipher context here. The lower
      // status makes KoviCrypt_Rx_Data wait for a KM message, and the zero message length keeps
      // that first message from being taken for a repeat.
      ctx->keys[i].status = kKcSecretSet;
      ctx->keys[i].kmLength = 0;
    }
    ctx->keys[0].saltLength = 0;
    ctx->current = 0;
    if (ctx->config.secret.type == KOVICRYPT_SECTYPE_PRESHARED) {
      // Decryption direction, as a receiver only unwraps.
      if (ctx->provider->aesSetKey(KOVICRYPT_MODE_ECB, false, ctx->config.secret.bytes, ctx->config.keyLength,
                                   ctx->data.kek) != 0) {
        KcDestroy(ctx);
        return -1;
      }
      ctx->kekSet = true;
      ctx->kekLength = ctx->config.keyLength;
    }
    *out = ctx;
    return 0;
  }

  // A sender from a receiver: its current salt and SEK, announced at once.
  const KcKey& from = source->keys[source->current];
  // This local copy holds the secret, so every way out below wipes it.
  KoviCryptConfig config = source->config;
  config.flags = KOVICRYPT_CFG_FLAG_SENDER | KOVICRYPT_CFG_FLAG_CRYPTO |
                 (from.cipher == KOVICRYPT_CIPHER_AES_GCM ? KOVICRYPT_CFG_FLAG_GCM : 0);
  config.transport = KOVICRYPT_TRANSPORT_SRT;
  // No timed repeats for this sender: its message goes out through the send-now mark.
  config.kmSendPeriodMs = 0;
  config.kmRefreshRate = source->refreshRate;
  config.kmPreAnnounce = source->preAnnounce;
  // A receiver's key has no configured length, so the length of the SEK it was given is used.
  config.keyLength = KcValidKeyLength(from.configuredKeyLength) ? from.configuredKeyLength : from.sekLength;
  // A source that has not received its keys yet has nothing to copy, and the call fails.
  if (!KcValidKeyLength(config.keyLength) || from.status < kKcKeyed) {
    KoviCrypt_WipeConfig(config);
    return -1;
  }
  KoviCryptContext* ctx = new (std::nothrow) KoviCryptContext();
  if (ctx == nullptr) {
    KoviCrypt_WipeConfig(config);
    return -1;
  }
  ctx->config = config;
  KoviCrypt_WipeConfig(config);
  ctx->provider = source->provider;
  ctx->sender = true;
  ctx->maxDataLength = source->maxDataLength;
  KcSetTransport(*ctx);
  if (KcOpenResources(*ctx) != 0) {
    KcDestroy(ctx);
    return -1;
  }
  KcInitKey(*ctx, ctx->keys[0], 0);
  KcInitKey(*ctx, ctx->keys[1], 1);
  KcKey& even = ctx->keys[0];
  even.legacyPeer = from.legacyPeer;
  ctx->keys[1].legacyPeer = from.legacyPeer;
  even.saltLength = from.saltLength;
  std::memcpy(even.salt, from.salt, from.saltLength);
  even.sekLength = from.sekLength;
  std::memcpy(even.sek, from.sek, from.sekLength);
  // Before the key steps below: with a pre-shared secret KcDeriveKek succeeds only if the KEK is
  // already set.
  if (ctx->config.secret.type == KOVICRYPT_SECTYPE_PRESHARED) {
    if (ctx->provider->aesSetKey(KOVICRYPT_MODE_ECB, true, ctx->config.secret.bytes, ctx->config.keyLength,
                                 ctx->data.kek) != 0) {
      KcDestroy(ctx);
      return -1;
    }
    ctx->kekSet = true;
    ctx->kekLength = ctx->config.keyLength;
  }
  if (KcSetSek(*ctx, even) != 0 || KcDeriveKek(*ctx, even, even.sekLength) != 0 ||
      KcBuildKm(*ctx, even, false) != 0) {
    KcDestroy(ctx);
    return -1;
  }
  even.packets = 1;
  even.flags |= kKcAnnounce | kKcSendNow;
  even.status = kKcActive;
  ctx->current = 0;
  *out = ctx;
  return 0;
}

int KoviCrypt_FreeContext(KoviCryptHandle context) {
  if (context == nullptr) return -1;
  KcDestroy(context);
  return 0;
}

// Replaces the alternate key while the current one goes on encrypting. The new key is not used
// until KoviCrypt_Tx_SwitchKey.
int KoviCrypt_Tx_PreAnnounce(KoviCryptHandle ctx) {
  if (ctx == nullptr || !ctx->sender) return -1;
  KcKey& current = ctx->keys[ctx->current];
  KcKey& alternate = ctx->keys[1 - ctx->current];
  if (KcRegenerateAlternate(*ctx, current, alternate) != 0) return -1;
  alternate.flags |= kKcAnnounce | kKcSendNow;
  // The alternate's message carries both keys, so repeating the current key's own message as well
  // would be redundant.
  if (KcKmHasBoth(alternate)) current.flags &= ~kKcAnnounce;
  return 0;
}

// Accepts only a freshly made alternate. A deprecated or retired slot is refused, so the sender
// cannot fall back to an old key.
int KoviCrypt_Tx_SwitchKey(KoviCryptHandle ctx) {
  if (ctx == nullptr || !ctx->sender) return -1;
  KcKey& current = ctx->keys[ctx->current];
  KcKey& alternate = ctx->keys[1 - ctx->current];
  if (alternate.status != kKcKeyed) return -1;
  current.status = kKcDeprecated;
  alternate.flags |= kKcAnnounce;
  alternate.status = kKcActive;
  ctx->current = alternate.index;
  return 0;
}

// Ends the overlap after a switch. The old slot becomes free for the next pre-announce, and the
// current key's message is rebuilt without the old SEK.
int KoviCrypt_Tx_RetireKey(KoviCryptHandle ctx) {
  if (ctx == nullptr || !ctx->sender) return -1;
  KcKey& current = ctx->keys[ctx->current];
  KcKey& alternate = ctx->keys[1 - ctx->current];
  if (alternate.status != kKcDeprecated) return -1;
  alternate.flags &= ~kKcAnnounce;
  alternate.status = kKcSecretSet;
  if (KcKmHasBoth(current)) return KcBuildKm(*ctx, current, false);
  return 0;
}

// Replaces just the SEK of a slot. Salt, KEK and KM message stay as they were, so a peer does not
// learn of the new key through this call.
int KoviCrypt_SetSek(KoviCryptHandle ctx, int keyIndex, const uint8_t* sek, size_t length) {
  if (ctx == nullptr || (keyIndex != 0 && keyIndex != 1) || sek == nullptr || !KcValidKeyLength(length)) return -1;
  KcKey& key = ctx->keys[keyIndex];
  std::memcpy(key.sek, sek, length);
  key.sekLength = length;
  if (KcSetSek(*ctx, key) != 0) {
    KcWipe(ctx->provider, key.sek, sizeof(key.sek));
    key.sekLength = 0;
    return -1;
  }
  key.status = kKcKeyed;
  return 0;
}

// The context owns the buffer, and the next encryption or decryption overwrites it. The pointer is
// valid until the context is freed.
uint8_t* KoviCrypt_ScratchArea(KoviCryptHandle ctx, size_t* length) {
  if (ctx == nullptr) return nullptr;
  if (length != nullptr) *length = ctx->scratchLength;
  return ctx->scratch;
}

// Runs the key schedule, then hands out due KM messages. With a refresh rate of 1000 and a
// pre-announce of 100, the new key is made at count 901, used from count 1001, and the old one is
// retired when the new key's count reaches 101. The returned pointers lead into the context and
// are good until a message is rebuilt or the context freed.
int KoviCrypt_Tx_KeyUpkeep(KoviCryptHandle ctx, const uint8_t* messages[], size_t lengths[], int room) {
  if (ctx == nullptr || !ctx->sender || messages == nullptr || lengths == nullptr || room < 0) return -1;
  KcKey& current = ctx->keys[ctx->current];
  KcKey& alternate = ctx->keys[1 - ctx->current];
  const uint64_t n = current.packets;
  // Widened to 64 bits so that the sum and comparison below cannot wrap.
  const uint64_t refresh = ctx->refreshRate;
  const uint64_t announce = ctx->preAnnounce;
  if (n > 0 && n <= refresh) {
    // n > refresh - announce, kept in unsigned arithmetic.
    if (n + announce > refresh && (alternate.flags & kKcAnnounce) == 0) {
      // Once this succeeds the alternate carries the announce mark, which stops a new key from
      // being made for each packet. If it fails the mark stays unset and the next call tries
      // again.
      KoviCrypt_Tx_PreAnnounce(ctx);
    } else if (alternate.status == kKcDeprecated && n > announce) {
      KoviCrypt_Tx_RetireKey(ctx);
    }
  } else {
    // Only to a key freshly made by the pre-announce: not back to a deprecated or unkeyed one.
    if (alternate.status == kKcKeyed) KoviCrypt_Tx_SwitchKey(ctx);
  }

  if ((ctx->periodSeconds != 0 || ctx->periodMicroseconds != 0) && !ctx->lastHandOut.IsZero()) {
    const Duration period =
        Clock::FromMicroseconds(static_cast<int64_t>(ctx->periodSeconds) * 1000000 + ctx->periodMicroseconds);
    if (Clock::Now() - ctx->lastHandOut > period) {
      for (KcKey& key : ctx->keys) {
        // Only announced keys are repeated, so a retired key is not sent again by the timer.
        if ((key.flags & kKcAnnounce) != 0) key.flags |= kKcSendNow;
      }
    }
  }

  int count = 0;
  for (KcKey& key : ctx->keys) {
    // A key that finds no room keeps its send-now mark and goes out with a later call.
    if ((key.flags & kKcSendNow) == 0 || count >= room) continue;
    messages[count] = key.km;
    lengths[count] = key.kmLength;
    key.flags &= ~kKcSendNow;
    ++count;
  }
  // Any hand-out restarts the period, not just a timed one.
  if (count > 0) ctx->lastHandOut = Clock::Now();
  return count;
}

// Parity of the key in use, 1 or 2. Key upkeep can switch keys, so the value holds only until the
// next upkeep.
int KoviCrypt_Tx_KeyFlags(KoviCryptHandle ctx) {
  if (ctx == nullptr) return -1;
  return static_cast<int>(ctx->keys[ctx->current].flags & kKcKeyFlagMask);
}

// Encrypts in place. AES-CTR keeps the length and returns 0; AES-GCM returns the new length, and
// `payload` needs room for the tag beyond `length`.
int KoviCrypt_Tx_Encrypt(KoviCryptHandle ctx, const uint32_t header[4], uint8_t* payload, size_t length) {
  if (ctx == nullptr || header == nullptr || (payload == nullptr && length > 0)) return -1;
  KcKey& key = ctx->keys[ctx->current];
  if (key.status < kKcKeyed) return -1;
  const bool gcm = key.cipher == KOVICRYPT_CIPHER_AES_GCM;
  if (length + (gcm ? KOVICRYPT_GCM_TAG_LENGTH : 0) > ctx->scratchLength) return -1;
  int result = 0;
  if (key.cipher == KOVICRYPT_CIPHER_AES_CTR) {
    uint8_t iv[16];
    KcCtrIv(key, header[0], iv);
    if (ctx->provider->aesCtr(ctx->data.sek[key.index], iv, payload, length, ctx->scratch) != 0) return -1;
    std::memcpy(payload, ctx->scratch, length);
  } else if (gcm) {
    uint8_t nonce[16];
    uint8_t aad[16];
    KcGcmInputs(key, header, nonce, aad);
    // The tag is written straight after the ciphertext, so one copy below moves both.
    uint8_t* tag = ctx->scratch + length;
    if (ctx->provider->aesGcm(true, ctx->data.sek[key.index], nonce, aad, sizeof(aad), payload, length,
                              ctx->scratch, tag) != 0) {
      return -1;
    }
    std::memcpy(payload, ctx->scratch, length + KOVICRYPT_GCM_TAG_LENGTH);
    result = static_cast<int>(length + KOVICRYPT_GCM_TAG_LENGTH);
  }
  // Counts successful packets only, and so is what moves the key schedule forward.
  ++key.packets;
  return result;
}

// Upkeep runs first, so a key switch that is due already applies to this packet.
int KoviCrypt_Tx_PrepareAndEncrypt(KoviCryptHandle ctx, const uint32_t header[4], uint8_t* payload, size_t length,
                                   const uint8_t* messages[], size_t lengths[], int room, int* messageCount) {
  const int due = KoviCrypt_Tx_KeyUpkeep(ctx, messages, lengths, room);
  if (due < 0) return -1;
  // Set before encrypting, since the messages have lost their send-now mark and are due even if
  // the encryption then fails.
  if (messageCount != nullptr) *messageCount = due;
  return KoviCrypt_Tx_Encrypt(ctx, header, payload, length);
}

// Decrypts in place and returns the plaintext length. A return of 0 with an untouched payload can
// mean that the key has not arrived yet; -1 is an error.
int KoviCrypt_Rx_Data(KoviCryptHandle ctx, const uint32_t header[4], uint8_t* payload, size_t length) {
  if (ctx == nullptr || header == nullptr || payload == nullptr) return -1;
  // Bits 27 and 28 of the host-order word name the key: 0x08000000 gives 1 (even), 0x10000000
  // gives 2 (odd). The values 0 and 3 name no single key and are refused.
  const int flags = static_cast<int>((header[1] >> 27) & 3);
  if (flags != 1 && flags != 2) return -1;
  KcKey& key = ctx->keys[flags - 1];
  // The receiver follows the sender's switch here. The value also picks the key that
  // KoviCrypt_CopyContext turns into a sender.
  ctx->current = key.index;
  if (key.status < kKcKeyed) return 0;
  if (length > ctx->scratchLength) return -1;
  if (key.cipher == KOVICRYPT_CIPHER_AES_CTR) {
    uint8_t iv[16];
    KcCtrIv(key, header[0], iv);
    if (ctx->provider->aesCtr(ctx->data.sek[key.index], iv, payload, length, ctx->scratch) != 0) return -1;
    std::memcpy(payload, ctx->scratch, length);
    return static_cast<int>(length);
  }
  if (key.cipher == KOVICRYPT_CIPHER_AES_GCM) {
    // Without this check the subtraction below would wrap to a huge length.
    if (length < KOVICRYPT_GCM_TAG_LENGTH) return -1;
    const size_t plain = length - KOVICRYPT_GCM_TAG_LENGTH;
    uint8_t nonce[16];
    uint8_t aad[16];
    uint8_t tag[KOVICRYPT_GCM_TAG_LENGTH];
    std::memcpy(tag, payload + plain, sizeof(tag));
    KcGcmInputs(key, header, nonce, aad);
    // A failure returns before the copy, so unverified plaintext does not reach `payload`.
    if (ctx->provider->aesGcm(false, ctx->data.sek[key.index], nonce, aad, sizeof(aad), payload, plain,
                              ctx->scratch, tag) != 0) {
      return -1;
    }
    std::memcpy(payload, ctx->scratch, plain);
    return static_cast<int>(plain);
  }
  return static_cast<int>(length);
}

// Checks everything that can be checked from the message before touching a key, then derives the
// KEK if needed, unwraps and installs. KOVICRYPT_ERR_CIPHER and KOVICRYPT_ERR_BADSECRET are told
// apart from the general -1.
int KoviCrypt_Rx_KeyMaterial(KoviCryptHandle ctx, const uint8_t* m, size_t length) {
  if (ctx == nullptr || m == nullptr || length < 16 || length > KOVICRYPT_KM_MAX_LENGTH) return -1;
  if (std::memcmp(m, kKcSignature, 3) != 0 || m[10] != kKcStreamEncapsulationSrt || (m[3] & 3) == 0) return -1;
  KcKey& even = ctx->keys[0];
  // Senders repeat their message; a byte-for-byte match with the one in the even slot is accepted
  // without deriving or unwrapping anything.
  if (even.status >= kKcKeyed && even.kmLength == length && std::memcmp(even.km, m, length) == 0) return 0;

  // 1. The message's own checks.
  const size_t saltLength = static_cast<size_t>(m[14]) * 4;
  const size_t keyLength = static_cast<size_t>(m[15]) * 4;
  const size_t count = (m[3] & 3) == 3 ? 2 : 1;
  const int cipher = m[8];
  if (length <= 16 || m[14] > 4 || !KcValidKeyLength(keyLength)) return -1;
  // An exact match, so the salt copy and the unwrap below stay inside the message. A 16-byte salt
  // with two 32-byte keys needs 24 + 16 + 64 = 104 bytes.
  if (length != 24 + saltLength + count * keyLength) return -1;
  if (!((cipher == KOVICRYPT_CIPHER_AES_CTR && m[9] == 0) || (cipher == KOVICRYPT_CIPHER_AES_GCM && m[9] == 1))) {
    return -1;
  }
  if (m[10] != ctx->streamEncapsulation) return -1;

  // 2. The keys it names: both → the one other than the current first.
  KcKey* targets[2] = {nullptr, nullptr};
  if (count == 1) {
    targets[0] = &ctx->keys[(m[3] & 3) - 1];
  } else {
    targets[0] = &ctx->keys[1 - ctx->current];
    targets[1] = &ctx->keys[ctx->current];
  }

  // 3. Salt, key length, cipher, KEK.
  for (KcKey* target : targets) {
    if (target != nullptr && target->cipher != cipher) return KOVICRYPT_ERR_CIPHER;
  }
  // A copy stands in for the target so that the new salt can be tried against the KEK without
  // changing the real slot. It also carries the slot's SEK, hence the wipe afterwards.
  KcKey probe = *targets[0];
  probe.saltLength = saltLength;
  std::memcpy(probe.salt, m + 16, saltLength);
  int result = 0;
  if (!KcKekMatches(*ctx, probe, keyLength)) result = KcDeriveKek(*ctx, probe, keyLength);
  KcWipeKey(ctx->provider, probe);
  if (result != 0) return -1;

  // 4. Unwrap; a failure leaves every key as it was.
  uint8_t keys[2 * KOVICRYPT_SEK_MAX];
  // The extra 8 bytes are the integrity block. Any failure is reported as a bad secret, a provider
  // error included.
  if (KcUnwrapWith(ctx->provider, ctx->data.kek, m + 16 + saltLength, count * keyLength + 8, keys) != 0) {
    KcWipe(ctx->provider, keys, sizeof(keys));
    return KOVICRYPT_ERR_BADSECRET;
  }

  // 5. Each key takes the unwrapped key of its parity.
  for (KcKey* target : targets) {
    if (target == nullptr) continue;
    // Goes by parity, not by loop position, as the targets may come odd first. With 16-byte keys
    // the odd one starts at byte 16; a message with one key starts at 0 for either parity.
    const size_t offset = count == 2 ? static_cast<size_t>(target->index) * keyLength : 0;
    target->saltLength = saltLength;
    std::memcpy(target->salt, m + 16, saltLength);
    target->sekLength = keyLength;
    std::memcpy(target->sek, keys + offset, keyLength);
    if (KcSetSek(*ctx, *target) != 0) {
      KcWipe(ctx->provider, keys, sizeof(keys));
      return -1;
    }
    target->status = kKcKeyed;
    target->kmLength = length;
    std::memcpy(target->km, m, length);
  }
  KcWipe(ctx->provider, keys, sizeof(keys));
  return 0;
}

// Sets both slots, so the choice survives a key switch. Neither a new KM message nor a
// pre-announce changes it.
void KoviCrypt_SetLegacyPeer(KoviCryptHandle ctx, bool legacy) {
  if (ctx == nullptr) return;
  ctx->keys[0].legacyPeer = legacy;
  ctx->keys[1].legacyPeer = legacy;
}

int KoviCrypt_GcmAvailable() { return 1; }

namespace {

int KcGenericRandomBytes(uint8_t*, size_t) { return 0; }
int KcGenericAesSetKey(int, bool, const uint8_t*, size_t, void*) { return 0; }
int KcGenericAesEcb(void*, const uint8_t*, size_t, uint8_t*, size_t*) { return -1; }
int KcGenericAesCtr(void*, const uint8_t*, const uint8_t*, size_t, uint8_t*) { return -1; }
int KcGenericAesGcm(bool, void*, const uint8_t*, const uint8_t*, size_t, const uint8_t*, size_t, uint8_t*, uint8_t*) {
  return -1;
}
int KcGenericOpen(ProviderData*) { return 0; }
void KcGenericClose(ProviderData*) {}
int KcGenericPbkdf2(const uint8_t*, size_t, const uint8_t*, size_t, int, uint8_t*, size_t) { return -1; }

// Entries are matched by position, so their order has to follow the CryptoProvider declaration.
// The ECB, CTR, GCM and PBKDF2 entries return -1, which callers treat as failure; creating a
// sender needs key wrapping and so fails with this table.
const CryptoProvider kKoviCryptGeneric = {
    "generic", KcGenericRandomBytes, KcGenericAesSetKey, KcGenericAesEcb, KcGenericAesCtr, KcGenericAesGcm,
    KcGenericOpen, KcGenericClose, KcGenericPbkdf2,
    nullptr,  // secrets are wiped by the library's own volatile stores
};

}  // namespace

// Points to a static table: it lives as long as the program and is not to be freed.
const CryptoProvider* KoviCrypt_GenericProvider() { return &kKoviCryptGeneric; }

// Wraps without a context, using provider data that lives only for this call. `out` needs length +
// 8 bytes, and the data is closed whether or not the wrap succeeded.
int KoviCrypt_WrapKey(const CryptoProvider* provider, const uint8_t* kek, size_t kekLength, const uint8_t* keys,
                      size_t length, uint8_t* out) {
  if (provider == nullptr || kek == nullptr || keys == nullptr || out == nullptr) return -1;
  ProviderData data;
  if (provider->open(&data) != 0) return -1;
  int result = provider->aesSetKey(KOVICRYPT_MODE_ECB, true, kek, kekLength, data.kek);
  if (result == 0) result = KcWrapWith(provider, data.kek, keys, length, out);
  provider->close(&data);
  return result;
}

// The reverse, with the KEK set for decryption. `out` receives length - 8 bytes; if the integrity
// check fails the result is -1 and those bytes are wiped.
int KoviCrypt_UnwrapKey(const CryptoProvider* provider, const uint8_t* kek, size_t kekLength,
                        const uint8_t* wrapped, size_t length, uint8_t* out) {
  if (provider == nullptr || kek == nullptr || wrapped == nullptr || out == nullptr) return -1;
  ProviderData data;
  if (provider->open(&data) != 0) return -1;
  int result = provider->aesSetKey(KOVICRYPT_MODE_ECB, false, kek, kekLength, data.kek);
  if (result == 0) result = KcUnwrapWith(provider, data.kek, wrapped, length, out);
  provider->close(&data);
  return result;
}

}  // namespace srt
