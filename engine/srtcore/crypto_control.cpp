// The crypto control of a connection: key-material exchange, key upkeep, KM repeats, and the
// data path's encryption and decryption.
#include "srtcore/crypto_control.h"

#include <arpa/inet.h>
#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>

#include "srtcore/handshake.h"
#include "srtcore/handshake_ext.h"
#include "srtcore/logging.h"
#include "srtcore/packet.h"

namespace srt {

namespace {

// A peer version below this value marks the peer as legacy: 0x10503 does, 0x10504 does not.
constexpr uint32_t kCcPeerVersion154 = 0x10504;
constexpr size_t kCcMaxDataLength = 1500;
// With this side value init() creates the keys. With other values it builds no context, and the
// contexts come later from the peer's KMREQ.
constexpr int kCcInitiatorSide = 1;

const char* CcCommandName(int command) {
  switch (command) {
    case SRT_CMD_KMREQ: return "KMREQ";
    case SRT_CMD_KMRSP: return "KMRSP";
    default: return "?";
  }
}

}  // namespace

std::string KmStateName(int state) {
  switch (state) {
    case SRT_KM_S_UNSECURED: return "UNSECURED";
    case SRT_KM_S_SECURING: return "SECURING";
    case SRT_KM_S_SECURED: return "SECURED";
    case SRT_KM_S_NOSECRET: return "NOSECRET";
    case SRT_KM_S_BADSECRET: return "BADSECRET";
    default: {
      char text[256];
      std::snprintf(text, sizeof(text), "??? (%d)", state);
      return text;
    }
  }
}

CCryptoControl::CCryptoControl(int32_t socketId) : socketId_(socketId) {}

// wipeSecret() takes lock_ and gives it back before this function takes it for the slots and
// contexts.
CCryptoControl::~CCryptoControl() {
  wipeSecret();
  MutexGuard guard(lock_);
  for (KmSlot& slot : slots_) OPENSSL_cleanse(slot.bytes, sizeof(slot.bytes));
  if (sendContext_ != nullptr) KoviCrypt_FreeContext(sendContext_);
  if (receiveContext_ != nullptr) KoviCrypt_FreeContext(receiveContext_);
  sendContext_ = nullptr;
  receiveContext_ = nullptr;
}

// A secret longer than the buffer is cut to the buffer's size. With length 0 `bytes` is not read,
// and hasSecret() turns false. The old secret is wiped first, so a shorter one leaves no tail of
// it behind.
void CCryptoControl::setSecret(const uint8_t* bytes, size_t length) {
  OPENSSL_cleanse(secret_, sizeof(secret_));
  secretLength_ = length < sizeof(secret_) ? length : sizeof(secret_);
  secretType_ = secretLength_ > 0 ? KOVICRYPT_SECTYPE_PASSPHRASE : 0;
  if (secretLength_ > 0) std::memcpy(secret_, bytes, secretLength_);
}

// Contexts already created are not touched. Without the secret, createCryptoCtx can no longer make
// a missing one.
void CCryptoControl::wipeSecret() {
  MutexGuard guard(lock_);
  OPENSSL_cleanse(secret_, sizeof(secret_));
  secretLength_ = 0;
  secretType_ = 0;
}

std::string CCryptoControl::logPrefix() const {
  return socketId_ == 0 ? std::string() : ConnectionPrefix(socketId_);
}

bool CCryptoControl::gcmAvailable() { return KoviCrypt_GcmAvailable() == 1; }

// The function-local static is set on the first call, once even with several threads, and the same
// provider goes into each context configuration.
const CryptoProvider* CCryptoControl::cryptoProvider() {
  static const CryptoProvider* const provider = KoviCrypt_OpenSslProvider();
  return provider;
}

std::string CCryptoControl::formatKmExchange(const char* prefix, int command, size_t length) const {
  std::string text = prefix;
  text += ": cmd=" + std::to_string(command) + "(" + CcCommandName(command) + ") len=" + std::to_string(length) +
          " KmState: SND=" + KmStateName(sendState_) + " RCV=" + KmStateName(receiveState_);
  return text;
}

bool CCryptoControl::init(int side, const CryptoSettings& settings, bool bidirectional, bool peerBefore154) {
  cryptoMode_ = settings.cryptoMode;
  receiveState_ = SRT_KM_S_UNSECURED;
  peerBefore154_ = peerBefore154;

  bool gcm = false;
  // AUTO without tsbpdMode settles on AES-CTR at once. With it, a responder stays on AUTO until
  // the cipher byte of the peer's KMREQ decides, while an initiator with a secret settles on
  // AES-CTR at the end of this method.
  if (cryptoMode_ == CRYPTO_MODE_AUTO && !settings.tsbpdMode) {
    cryptoMode_ = CRYPTO_MODE_AES_CTR;
  } else if (cryptoMode_ == CRYPTO_MODE_AES_GCM) {
    if (!gcmAvailable()) {
      SRT_LOG(logs::km.error) << logPrefix()
                              << "CCryptoControl: AES GCM is not supported by the crypto service provider.";
      return false;
    }
    gcm = true;
  }
  gcm_ = gcm;

  // SECURING means that a secret is set but no key is agreed yet. processSrtMsg_KMREQ completes
  // the sending direction only from this state.
  sendState_ = hasSecret() ? SRT_KM_S_SECURING : SRT_KM_S_UNSECURED;
  kmRefreshRate_ = settings.kmRefreshRate;
  kmPreAnnounce_ = settings.kmPreAnnounce;
  if (side != kCcInitiatorSide || !hasSecret()) return true;

  // 16 bytes is the key length when the options set none.
  if (sendKeyLength_ == 0) sendKeyLength_ = 16;
  if (!createCryptoCtx(true, sendKeyLength_, true, gcm)) {
    sendState_ = SRT_KM_S_NOSECRET;
    if (bidirectional) receiveState_ = SRT_KM_S_NOSECRET;
    return false;
  }
  if (bidirectional) {
    receiveKeyLength_ = sendKeyLength_;
    // The receive context is copied from the send context, so both directions work with one secret
    // and one key length. The second argument is 0 for a receiving copy and 1 for a sending one,
    // as in processSrtMsg_KMREQ.
    if (KoviCrypt_CopyContext(sendContext_, 0, &receiveContext_) != 0) {
      SRT_LOG(logs::km.error) << logPrefix() << "cryptoCtx: could not create rx crypto ctx";
      sendState_ = SRT_KM_S_NOSECRET;
      receiveState_ = SRT_KM_S_NOSECRET;
      return false;
    }
  }
  // There is no sink yet, so the new KM message is only kept in its slot with its full count of
  // repeats. With `bidirectional` it also goes straight into the receive context.
  regenCryptoKm(nullptr, bidirectional);
  cryptoMode_ = gcm ? CRYPTO_MODE_AES_GCM : CRYPTO_MODE_AES_CTR;
  return true;
}

// An existing context is kept and true returned, whatever key length or cipher is asked for, so
// repeated calls are harmless. A new one needs both a secret and a key length above 0.
bool CCryptoControl::createCryptoCtx(bool sendSlot, size_t keyLength, bool sender, bool gcm) {
  KoviCryptHandle& slot = sendSlot ? sendContext_ : receiveContext_;
  if (slot != nullptr) return true;
  if (!hasSecret() || keyLength == 0) {
    SRT_LOG(logs::km.error) << logPrefix() << "cryptoCtx: IPE missing secret (" << secretLength_
                            << ") or key length (" << keyLength << ")";
    return false;
  }
  KoviCryptConfig config;
  config.flags = (sender ? KOVICRYPT_CFG_FLAG_SENDER : 0) | KOVICRYPT_CFG_FLAG_CRYPTO |
                 (gcm ? KOVICRYPT_CFG_FLAG_GCM : 0);
  config.secret.type = secretType_;
  config.secret.length = secretLength_;
  std::memcpy(config.secret.bytes, secret_, secretLength_);
  config.provider = cryptoProvider();
  config.keyLength = keyLength;
  config.maxDataLength = kCcMaxDataLength;
  config.transport = KOVICRYPT_TRANSPORT_SRT;
  config.kmSendPeriodMs = 0;
  // Zero for either rate means that the library's default is used.
  config.kmRefreshRate = kmRefreshRate_ != 0 ? kmRefreshRate_ : KOVICRYPT_DEF_REFRESH_RATE;
  config.kmPreAnnounce = kmPreAnnounce_ != 0 ? kmPreAnnounce_ : KOVICRYPT_DEF_PREANNOUNCE;
  const int result = KoviCrypt_NewContext(config, &slot);
  // The configuration holds a copy of the secret on the stack. It is wiped before the result is
  // looked at, so the failure path leaves no copy either.
  KoviCrypt_WipeConfig(config);
  if (result != 0) {
    // The other methods take a non-null handle as a working context, so a failed creation must
    // leave null.
    slot = nullptr;
    SRT_LOG(logs::km.error) << logPrefix() << "cryptoCtx: could not create " << (sender ? "tx" : "rx")
                            << " crypto ctx";
    return false;
  }
  return true;
}

// Does nothing when a send context exists. Otherwise it needs the secret, and takes 16 bytes if no
// key length is known.
bool CCryptoControl::ensureSendContext() {
  return createCryptoCtx(true, sendKeyLength_ != 0 ? sendKeyLength_ : 16, true, false);
}

void CCryptoControl::sendKmSlot(KmSink* sink, const KmSlot& slot) {
  // The words hold the bytes in memory order; the engine turns them into wire words.
  uint32_t words[KM_SLOT_WORDS] = {};
  std::memcpy(words, slot.bytes, slot.length);
  // The byte length is rounded up to whole words, and the zeroed array pads the rest: 70 bytes
  // become (70 + 3) / 4 = 18 words, the last one ending in two zero bytes.
  sink->sendKm(SRT_CMD_KMREQ, words, (slot.length + 3) / 4);
  OPENSSL_cleanse(words, sizeof(words));
}

// Asks KoviCrypt for the KM messages now due and files each one under its key parity. A message
// that differs from the slot's content is stored, armed for KM_REPEATS repeats and delivered. The
// sink is called with lock_ held.
void CCryptoControl::regenCryptoKm(KmSink* sink, bool bidirectional) {
  MutexGuard guard(lock_);
  if (sendContext_ == nullptr) return;
  const uint8_t* messages[2] = {nullptr, nullptr};
  size_t lengths[2] = {0, 0};
  const int count = KoviCrypt_Tx_KeyUpkeep(sendContext_, messages, lengths, 2);
  bool sent = false;
  for (int i = 0; i < count && i < 2; ++i) {
    // At least 4 bytes are needed because byte 3 is read next, and more than the maximum would run
    // past the slot.
    if (messages[i] == nullptr || lengths[i] < 4 || lengths[i] > KOVICRYPT_KM_MAX_LENGTH) continue;
    // Bit 1 of byte 3 selects the odd slot: the low bits 01 go to slot 0, 10 and 11 to slot 1.
    const int index = (messages[i][3] & 2) != 0 ? 1 : 0;
    KmSlot& slot = slots_[index];
    // An unchanged message is skipped. Otherwise each upkeep call would send it again and set its
    // repeats back to the full count, even after the peer has answered.
    if (slot.length == lengths[i] && std::memcmp(slot.bytes, messages[i], lengths[i]) == 0) continue;
    OPENSSL_cleanse(slot.bytes, sizeof(slot.bytes));
    std::memcpy(slot.bytes, messages[i], lengths[i]);
    slot.length = lengths[i];
    slot.repeats = KM_REPEATS;
    if (sink != nullptr) {
      sendKmSlot(sink, slot);
      sent = true;
    } else if (bidirectional && receiveContext_ != nullptr) {
      const int result = KoviCrypt_Rx_KeyMaterial(receiveContext_, slot.bytes, slot.length);
      if (result < 0) {
        SRT_LOG(logs::km.error) << logPrefix()
                                << "regenCryptoKm: IPE: applying key generated in snd crypto into rcv crypto: "
                                   "failed code="
                                << result;
      }
    }
  }
  // Starts the waiting time that resendKeyMaterial measures. Keys that went only into the receive
  // context do not count as a sending.
  if (sent) lastKmSendTime_ = Clock::Now();
}

// Repeats left in a slot do not count while there is no send context or the sending direction is
// UNSECURED, the same conditions under which resendKeyMaterial sends nothing.
bool CCryptoControl::keyMaterialRepeatsPending() {
  MutexGuard guard(lock_);
  if (sendContext_ == nullptr || sendState_ == SRT_KM_S_UNSECURED) return false;
  return slots_[0].repeats > 0 || slots_[1].repeats > 0;
}

void CCryptoControl::resendKeyMaterial(KmSink* sink, int rttUs) {
  MutexGuard guard(lock_);
  if (sendContext_ == nullptr || sendState_ == SRT_KM_S_UNSECURED || sink == nullptr) return;
  if (slots_[0].repeats <= 0 && slots_[1].repeats <= 0) return;
  const TimePoint now = Clock::Now();
  // With an RTT of 100000 us the next repeat is due 150000 us after the last sending. The product
  // is formed in 64 bits, since three times a large RTT would not fit an int.
  if (now < lastKmSendTime_ + Clock::FromMicroseconds(static_cast<int64_t>(rttUs) * 3 / 2)) return;
  // Both slots may go out in one round, and each uses up one of its own repeats. A slot that gets
  // no answer falls silent after KM_REPEATS rounds.
  for (KmSlot& slot : slots_) {
    if (slot.repeats <= 0 || slot.length == 0) continue;
    lastKmSendTime_ = now;
    --slot.repeats;
    sendKmSlot(sink, slot);
  }
}

// Must run after peerBefore154_ is set and the contexts exist, because a context made later does
// not get the mark from here.
void CCryptoControl::applyLegacyPeer() {
  if (sendContext_ != nullptr) KoviCrypt_SetLegacyPeer(sendContext_, peerBefore154_);
  if (receiveContext_ != nullptr) KoviCrypt_SetLegacyPeer(receiveContext_, peerBefore154_);
}

// Takes the peer's key into the receive context and fills the answer. `response` doubles as the
// work buffer: it first receives the whole KM message, which on success goes back as the echo the
// peer compares with its slots. On failure its first word is replaced by the receive state. The
// buffer must hold a KM message of the maximum length.
int CCryptoControl::processSrtMsg_KMREQ(const uint32_t* words, size_t lengthBytes, int hsVersion,
                                        uint32_t peerVersion, uint32_t* response, size_t& responseWords) {
  responseWords = lengthBytes / 4;
  peerBefore154_ = peerVersion < kCcPeerVersion154;
  bool failed = true;
  bool gcm = false;

  // The loop runs once; `break` leads each failure to the common tail, which reports
  // receiveState_. That state must therefore be set before each break.
  do {
    // A message is copied only when it has the size a KM message can have.
    if (lengthBytes <= KOVICRYPT_KM_HEADER_LENGTH) {
      SRT_LOG(logs::km.warn) << logPrefix() << "processSrtMsg_KMREQ: size of the KM (" << lengthBytes
                             << ") is too small, must be >" << KOVICRYPT_KM_HEADER_LENGTH;
      receiveState_ = SRT_KM_S_BADSECRET;
      break;
    }
    if (lengthBytes > KOVICRYPT_KM_MAX_LENGTH) {
      SRT_LOG(logs::km.warn) << logPrefix() << "processSrtMsg_KMREQ: size of the KM (" << lengthBytes
                             << ") is too large, must be <=" << KOVICRYPT_KM_MAX_LENGTH;
      receiveState_ = SRT_KM_S_BADSECRET;
      break;
    }
    const size_t count = (lengthBytes + 3) / 4;
    // Turning the host-order words back gives the bytes in the order they were sent, so the byte
    // positions read below are those of the message itself.
    for (size_t i = 0; i < count; ++i) response[i] = htonl(words[i]);
    const uint8_t* message = reinterpret_cast<const uint8_t*>(response);

    // A configured AES-GCM is kept whatever the message says, and AES-CTR leaves `gcm` false. Only
    // AUTO follows the cipher byte of the peer.
    if (cryptoMode_ == CRYPTO_MODE_AES_GCM) {
      gcm = true;
    } else if (cryptoMode_ == CRYPTO_MODE_AUTO) {
      gcm = message[8] == KOVICRYPT_CIPHER_AES_GCM;
    }

    // The message gives the key length in units of 4 bytes: 4 means 16 bytes, 8 means 32.
    const size_t keyLength = static_cast<size_t>(message[15]) * 4;
    if (keyLength == 0) {
      SRT_LOG(logs::km.warn) << logPrefix() << "processSrtMsg_KMREQ: Received SEK is empty - REJECTING!";
      receiveState_ = SRT_KM_S_BADSECRET;
      break;
    }
    // The peer's key length replaces the configured ones for both directions, and this happens
    // even if a later step fails.
    sendKeyLength_ = receiveKeyLength_ = keyLength;

    if (!hasSecret()) {
      SRT_LOG(logs::km.warn) << logPrefix()
                             << "processSrtMsg_KMREQ: Agent does not declare encryption - won't decrypt incoming "
                                "packets!";
      receiveState_ = SRT_KM_S_NOSECRET;
      break;
    }
    if (!createCryptoCtx(false, receiveKeyLength_, false, gcm)) {
      SRT_LOG(logs::km.error) << logPrefix() << "processSrtMsg_KMREQ: Can't create RCV CRYPTO CTX - must reject...";
      receiveState_ = SRT_KM_S_NOSECRET;
      break;
    }

    // AUTO is settled only once the receive context exists, so an earlier failure leaves the
    // choice open for the next KMREQ.
    cryptoMode_ = gcm ? CRYPTO_MODE_AES_GCM : CRYPTO_MODE_AES_CTR;
    receiveState_ = SRT_KM_S_SECURING;
    const int result = KoviCrypt_Rx_KeyMaterial(receiveContext_, message, lengthBytes);
    // A wrong secret fails both directions, since one secret serves sending and receiving.
    if (result == KOVICRYPT_ERR_BADSECRET) {
      sendState_ = SRT_KM_S_BADSECRET;
      receiveState_ = SRT_KM_S_BADSECRET;
      SRT_LOG(logs::km.warn) << logPrefix() << "KMREQ/rcv: (snd) Rx process failure - BADSECRET";
      break;
    }
    if (result == KOVICRYPT_ERR_CIPHER) {
      sendState_ = SRT_KM_S_BADSECRET;
      receiveState_ = SRT_KM_S_BADSECRET;
      SRT_LOG(logs::km.warn) << logPrefix() << "KMREQ/rcv: (snd) Rx process failure - BADCRYPTOMODE";
      break;
    }
    if (result < 0) {
      sendState_ = SRT_KM_S_NOSECRET;
      receiveState_ = SRT_KM_S_NOSECRET;
      SRT_LOG(logs::km.error) << logPrefix() << "KMREQ/rcv: (snd) Rx process failure (IPE) - NOSECRET";
      break;
    }
    receiveState_ = SRT_KM_S_SECURED;
    SRT_LOG(logs::km.debug) << logPrefix() << formatKmExchange("processSrtMsg_KMREQ", SRT_CMD_KMREQ, lengthBytes);
    // New key material starts a new round of reporting: decrypt() may log its failure once more.
    decryptFailureReported_ = false;
    failed = false;

    // From handshake version 5 on, one KM exchange secures both directions. A sending side that is
    // not SECURING, for example because no secret is set, is left as it is.
    if (hsVersion >= 5 && sendState_ == SRT_KM_S_SECURING) {
      if (sendContext_ == nullptr) {
        sendKeyLength_ = receiveKeyLength_;
        // The sending side takes over the key just received, so no KMREQ of its own is needed for
        // the first key.
        if (KoviCrypt_CopyContext(receiveContext_, 1, &sendContext_) == 0) {
          sendState_ = SRT_KM_S_SECURED;
          SRT_LOG(logs::km.debug) << logPrefix() << "processSrtMsg_KMREQ: SndKeyLen=" << sendKeyLength_
                                  << " TX CRYPTO CTX CLONED FROM RX";
        } else {
          sendContext_ = nullptr;
          SRT_LOG(logs::km.error) << logPrefix()
                                  << "processSrtMsg_KMREQ: Can't create SND CRYPTO CTX - WILL NOT SEND-ENCRYPT "
                                     "correctly!";
          sendState_ = hasSecret() ? SRT_KM_S_BADSECRET : SRT_KM_S_NOSECRET;
        }
      }
      // The key came from the peer, so it is stored with no repeats and is not announced back. Its
      // length was checked against the slot size above.
      MutexGuard guard(lock_);
      KmSlot& slot = slots_[0];
      OPENSSL_cleanse(slot.bytes, sizeof(slot.bytes));
      std::memcpy(slot.bytes, message, lengthBytes);
      slot.length = lengthBytes;
      slot.repeats = 0;
    }
    applyLegacyPeer();
  } while (false);

  if (failed) {
    // While a secret is set and the send context is missing, encrypt() returns -1 for each packet.
    // The result is not checked, because the answer to the peer is a failure report either way.
    if (hsVersion > 4 && hasSecret() && sendContext_ == nullptr) {
      createCryptoCtx(true, sendKeyLength_ != 0 ? sendKeyLength_ : 16, true, false);
    }
    // The single word is what tells the peer that this is a report and not an echo:
    // processSrtMsg_KMRSP decides by the length of 4 bytes.
    response[0] = static_cast<uint32_t>(receiveState_);
    responseWords = 1;
  }
  return SRT_CMD_KMRSP;
}

// The length alone tells the two kinds of answer apart: 4 bytes carry the peer's state, any other
// length must be the echo of a KM message held in a slot.
int CCryptoControl::processSrtMsg_KMRSP(const uint32_t* words, size_t lengthBytes, uint32_t peerVersion) {
  decryptFailureReported_ = false;
  int result = -1;
  if (lengthBytes == 4) {
    {
      // A report is an answer too, so neither key is repeated any more.
      MutexGuard guard(lock_);
      slots_[0].repeats = 0;
      slots_[1].repeats = 0;
    }
    // The state travels as the word the peer held in memory, like the KM bytes.
    const int reported = static_cast<int>(htonl(words[0]));
    // The peer's word is stored as it came, before it is checked. An unknown value therefore stays
    // readable through sendKmState().
    sendState_ = reported;
    switch (reported) {
      case SRT_KM_S_NOSECRET:
        receiveState_ = SRT_KM_S_UNSECURED;
        result = -1;
        break;
      case SRT_KM_S_BADSECRET:
        receiveState_ = SRT_KM_S_BADSECRET;
        result = -1;
        break;
      case SRT_KM_S_UNSECURED:
        receiveState_ = SRT_KM_S_NOSECRET;
        result = 0;
        break;
      default:
        SRT_LOG(logs::km.error) << logPrefix() << "processSrtMsg_KMRSP: IPE: unknown peer error state: "
                                << KmStateName(reported) << " (" << reported << ")";
        receiveState_ = SRT_KM_S_NOSECRET;
        result = -1;
        break;
    }
    SRT_LOG(logs::km.warn) << logPrefix() << "processSrtMsg_KMRSP: received failure report. STATE: "
                           << KmStateName(receiveState_);
  } else {
    // Compared only when it has the size a KM message can have.
    uint8_t message[KOVICRYPT_KM_MAX_LENGTH] = {};
    bool matched = false;
    if (lengthBytes > KOVICRYPT_KM_HEADER_LENGTH && lengthBytes <= KOVICRYPT_KM_MAX_LENGTH) {
      const size_t count = (lengthBytes + 3) / 4;
      for (size_t i = 0; i < count; ++i) {
        const uint32_t word = htonl(words[i]);
        std::memcpy(message + 4 * i, &word, 4);
      }
      MutexGuard guard(lock_);
      // Only the echoed key stops repeating. If the other slot still waits for its answer, it goes
      // on.
      for (KmSlot& slot : slots_) {
        if (slot.length == lengthBytes && std::memcmp(slot.bytes, message, lengthBytes) == 0) {
          slot.repeats = 0;
          matched = true;
          break;
        }
      }
    }
    OPENSSL_cleanse(message, sizeof(message));
    if (matched) {
      sendState_ = SRT_KM_S_SECURED;
      receiveState_ = SRT_KM_S_SECURED;
      result = 1;
    } else {
      // An echo of unusable length ends here too, since nothing was compared. The slots keep their
      // repeats, so the KM messages can still be sent again.
      SRT_LOG(logs::km.error) << logPrefix() << "processSrtMsg_KMRSP: IPE??? KM response key matches no key";
      sendState_ = SRT_KM_S_BADSECRET;
      receiveState_ = SRT_KM_S_BADSECRET;
      result = -1;
    }
    peerBefore154_ = peerVersion < kCcPeerVersion154;
    applyLegacyPeer();
  }
  SRT_LOG(logs::km.debug) << logPrefix() << formatKmExchange("processSrtMsg_KMRSP", SRT_CMD_KMRSP, lengthBytes);
  return result;
}

// Only UNSECURED moves on. Announcing a refreshed key while SECURED must not set the state back.
void CCryptoControl::updateKmState(int command, size_t length) {
  if (command == SRT_CMD_KMREQ && sendState_ == SRT_KM_S_UNSECURED) sendState_ = SRT_KM_S_SECURING;
  SRT_LOG(logs::km.debug) << logPrefix() << formatKmExchange("sendSrtMsg", command, length);
}

// Returns 0 when the packet may go out, encrypted or plain, and -1 when it must not. The payload
// is encrypted in place.
int CCryptoControl::encrypt(Packet& packet) {
  int flags;
  if (sendContext_ != nullptr) {
    flags = KoviCrypt_Tx_KeyFlags(sendContext_);
  } else {
    // Without a context, a set secret still gives a non-zero flag. The packet then fails below and
    // does not leave in plain text.
    flags = hasSecret() ? 1 : 0;
  }
  if (flags == 0) return 0;
  if (sendContext_ == nullptr) return -1;
  const int result = KoviCrypt_Tx_Encrypt(sendContext_, packet.header(), reinterpret_cast<uint8_t*>(packet.GetPayload()),
                                          packet.GetLength());
  if (result < 0) return -1;
  // A positive result is the new payload length; 0 leaves the length as it was.
  if (result > 0) packet.SetLength(result);
  return 0;
}

// A packet without key flags passes unchanged, whatever the receive state. An encrypted one
// succeeds only when SECURED; in the other states it is refused with -1.
int CCryptoControl::decrypt(Packet& packet) {
  if (packet.GetEncryptionKeyFlags() == EK_NOENC) return 0;
  if (receiveState_ == SRT_KM_S_UNSECURED) {
    if (!hasSecret()) {
      receiveState_ = SRT_KM_S_NOSECRET;
      SRT_LOG(logs::km.error) << logPrefix()
                              << "SECURITY FAILURE: Agent has no PW, but Peer sender has declared one, can't decrypt";
    } else {
      receiveState_ = SRT_KM_S_SECURING;
      SRT_LOG(logs::km.note) << logPrefix()
                             << "SECURITY UPDATE: Peer has surprised Agent with encryption, but KMX is pending - "
                                "current packet size="
                             << packet.GetLength() << " dropped";
      return -1;
    }
  }
  if (receiveState_ == SRT_KM_S_SECURED) {
    const int result = KoviCrypt_Rx_Data(receiveContext_, packet.header(),
                                         reinterpret_cast<uint8_t*>(packet.GetPayload()), packet.GetLength());
    if (result > 0) {
      packet.SetLength(result);
      // Clearing the key flags marks the payload as plain, so another call would return at the
      // first check and not decrypt it twice.
      packet.SetEncryptionKeyFlags(EK_NOENC);
      return 0;
    }
    SRT_LOG(logs::km.error) << logPrefix() << "decrypt ERROR: KoviCrypt_Rx_Data failure=" << result
                            << " - returning failed decryption";
    return -1;
  }
  // Logged once, until the next KM message resets the flag; otherwise a stream of encrypted
  // packets would write a line for each.
  if (!decryptFailureReported_) {
    decryptFailureReported_ = true;
    SRT_LOG(logs::km.error) << logPrefix() << "SECURITY STATUS: " << KmStateName(receiveState_)
                            << " - can't decrypt w_packet.";
  }
  return -1;
}

}  // namespace srt
