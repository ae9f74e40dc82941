// KoviCrypt: the encryption library of the SRT stack, plain functions over opaque contexts.
// A sender context makes stream-encrypting keys (SEK), wraps them with the key-encrypting key
// (KEK) derived from the passphrase into key-material (KM) messages, rotates them on a packet
// count and encrypts data packets; a receiver context takes KM messages, unwraps their keys
// and decrypts data packets. Two keys exist at a time, even and odd after the key flags of
// the data header, so that the next key is announced before it is used.
//
// The primitives come from a provider table; the one provider is built on OpenSSL (its
// headers stay inside the library's sources). A context is not locked: one thread uses it.
// No function writes a secret, a key or a salt to any log.
#pragma once

#include <cstddef>
#include <cstdint>

namespace srt {

// Configuration flags.
constexpr uint32_t KOVICRYPT_CFG_FLAG_SENDER = 1;
constexpr uint32_t KOVICRYPT_CFG_FLAG_CRYPTO = 2;  // must be set
constexpr uint32_t KOVICRYPT_CFG_FLAG_GCM = 8;     // absent: AES-CTR

// Secret types.
constexpr int32_t KOVICRYPT_SECTYPE_PRESHARED = 1;  // a KEK given directly
constexpr int32_t KOVICRYPT_SECTYPE_PASSPHRASE = 2;

constexpr int32_t KOVICRYPT_TRANSPORT_SRT = 1;

// Cipher codes of a key and of the KM message.
constexpr int KOVICRYPT_CIPHER_NONE = 0;
constexpr int KOVICRYPT_CIPHER_AES_CTR = 2;
constexpr int KOVICRYPT_CIPHER_AES_GCM = 4;

// Sizes.
constexpr size_t KOVICRYPT_SECRET_MAX = 80;
constexpr size_t KOVICRYPT_SALT_LENGTH = 16;
constexpr size_t KOVICRYPT_SEK_MAX = 32;
constexpr size_t KOVICRYPT_KM_HEADER_LENGTH = 16;
constexpr size_t KOVICRYPT_WRAP_OVERHEAD = 8;
constexpr size_t KOVICRYPT_KM_MAX_LENGTH = 104;  // two 32-byte keys, 16-byte salt
constexpr size_t KOVICRYPT_GCM_TAG_LENGTH = 16;

// Defaults of the key schedule, in packets.
constexpr uint32_t KOVICRYPT_DEF_REFRESH_RATE = 1u << 24;
constexpr uint32_t KOVICRYPT_DEF_PREANNOUNCE = 1u << 16;

// Results of KoviCrypt_Rx_KeyMaterial besides 0 and -1.
constexpr int KOVICRYPT_ERR_BADSECRET = -2;
constexpr int KOVICRYPT_ERR_CIPHER = -3;

struct KoviCryptSecret {
  int32_t type = 0;
  size_t length = 0;
  uint8_t bytes[KOVICRYPT_SECRET_MAX] = {};
};

struct CryptoProvider;

struct KoviCryptConfig {
  uint32_t flags = 0;
  KoviCryptSecret secret;
  const CryptoProvider* provider = nullptr;
  size_t keyLength = 0;      // 16, 24 or 32
  size_t maxDataLength = 0;  // the SRT layer passes 1500
  int32_t transport = KOVICRYPT_TRANSPORT_SRT;
  uint32_t kmSendPeriodMs = 0;  // 0: no periodic repetition
  uint32_t kmRefreshRate = KOVICRYPT_DEF_REFRESH_RATE;
  uint32_t kmPreAnnounce = KOVICRYPT_DEF_PREANNOUNCE;
};

// Wipes the secret of a configuration (callers clear their copies with it).
void KoviCrypt_WipeConfig(KoviCryptConfig& config);

struct KoviCryptContext;
using KoviCryptHandle = KoviCryptContext*;

// All return 0 on success and a negative value on failure unless said otherwise.
int KoviCrypt_NewContext(const KoviCryptConfig& config, KoviCryptHandle* out);
// sender 0: a receiver holding the source sender's secret, keyed once it is given the
// sender's KM message; sender 1: a sender built from a receiver, using the receiver's
// current salt and SEK, active at once with its KM message due.
int KoviCrypt_CopyContext(KoviCryptHandle source, int sender, KoviCryptHandle* out);
// Wipes every secret and key of the context and frees it; -1 for a null handle.
int KoviCrypt_FreeContext(KoviCryptHandle context);

// Runs the key schedule and hands out the KM messages that are due (at most `room`, 2
// suffice): the number handed out, -1 on bad arguments. The pointers stay valid until the
// next call on the context.
int KoviCrypt_Tx_KeyUpkeep(KoviCryptHandle context, const uint8_t* messages[], size_t lengths[], int room);
// The key schedule's three steps on their own, with the effects they have in the upkeep:
// a new alternate key announced with a KM message of both keys; the switch to that key (-1
// unless it is freshly keyed), the current one deprecated; the deprecated key retired (-1
// when there is none) and the current key's message rebuilt with that key alone.
int KoviCrypt_Tx_PreAnnounce(KoviCryptHandle context);
int KoviCrypt_Tx_SwitchKey(KoviCryptHandle context);
int KoviCrypt_Tx_RetireKey(KoviCryptHandle context);
// Sets the SEK of key 0 (even) or 1 (odd) directly, with no KM message; the key is keyed.
int KoviCrypt_SetSek(KoviCryptHandle context, int keyIndex, const uint8_t* sek, size_t length);
// The context's scratch area for output out of place (one packet's largest data and the
// tag), and its length.
uint8_t* KoviCrypt_ScratchArea(KoviCryptHandle context, size_t* length);
// Key upkeep, then the encryption of one packet: Tx_Encrypt's result, and in `messageCount`
// how many KM messages are due (as Tx_KeyUpkeep hands them out).
int KoviCrypt_Tx_PrepareAndEncrypt(KoviCryptHandle context, const uint32_t header[4], uint8_t* payload,
                                   size_t length, const uint8_t* messages[], size_t lengths[], int room,
                                   int* messageCount);
// Key flags of the current key (1 even, 2 odd), -1 without a handle.
int KoviCrypt_Tx_KeyFlags(KoviCryptHandle context);
// Encrypts `payload` in place with the current key. `header` is the packet's four header
// words in host order. AES-CTR: 0, the length unchanged; AES-GCM: the new length (the 16-byte
// tag follows the ciphertext, so the buffer needs that room); negative on failure.
int KoviCrypt_Tx_Encrypt(KoviCryptHandle context, const uint32_t header[4], uint8_t* payload, size_t length);
// Decrypts in place with the key the header's key flags name: the plaintext length; 0 when
// that key is not keyed; negative on failure (bad arguments, AES-GCM tag mismatch).
int KoviCrypt_Rx_Data(KoviCryptHandle context, const uint32_t header[4], uint8_t* payload, size_t length);
// 0 accepted (also when it repeats the stored message), -1 malformed or unsupported,
// KOVICRYPT_ERR_BADSECRET the keys do not unwrap, KOVICRYPT_ERR_CIPHER another cipher.
int KoviCrypt_Rx_KeyMaterial(KoviCryptHandle context, const uint8_t* message, size_t length);
// The peer predates the current AES-GCM nonce and authenticated-data form.
void KoviCrypt_SetLegacyPeer(KoviCryptHandle context, bool legacy);
int KoviCrypt_GcmAvailable();

// The OpenSSL provider (fetched once, filled on first use).
const CryptoProvider* KoviCrypt_OpenSslProvider();
// The generic table: random bytes and key set-up do nothing, every cipher and the key
// derivation are unavailable (-1), per-context data is only the scratch area. A provider
// takes it as its base and replaces the primitives.
const CryptoProvider* KoviCrypt_GenericProvider();

// ---- Pieces the library is built from, open for tests.

// RFC 3394 key wrap with an AES-ECB key (set for encryption); `out` gets length + 8 bytes.
// -1 when the length is not a multiple of 8 of at least 8 or the key is unusable.
int KoviCrypt_WrapKey(const CryptoProvider* provider, const uint8_t* kek, size_t kekLength,
                      const uint8_t* keys, size_t length, uint8_t* out);
// The inverse: `out` gets length - 8 bytes; -1 (and `out` zeroed) when the integrity check
// fails.
int KoviCrypt_UnwrapKey(const CryptoProvider* provider, const uint8_t* kek, size_t kekLength,
                        const uint8_t* wrapped, size_t length, uint8_t* out);

}  // namespace srt
