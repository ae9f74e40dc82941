// CCryptoControl: the encryption state of one connection. It holds the secret copied from the
// socket's options, the key lengths and cipher mode, the send and receive contexts of
// KoviCrypt, the key-material (KM) state of each direction and the KM messages this side has
// to deliver to its peer; it answers the peer's KMREQ and KMRSP, refreshes and announces keys
// on the sending side, repeats unanswered KM messages and encrypts and decrypts data packets.
//
// Threads: encrypt runs on the send worker, decrypt on the receive worker, each with its own
// context; the KM slots and the key upkeep are guarded by the control's mutex. The secret is
// never written to a log (lengths only) and is wiped when the control goes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "srtcore/clock.h"
#include "srtcore/kovicrypt.h"
#include "srtcore/sync.h"

namespace srt {

class Packet;
struct SocketOptions;

enum KmState : int {
  SRT_KM_S_UNSECURED = 0,
  SRT_KM_S_SECURING = 1,
  SRT_KM_S_SECURED = 2,
  SRT_KM_S_NOSECRET = 3,
  SRT_KM_S_BADSECRET = 4,
};

enum CryptoMode : int { CRYPTO_MODE_AUTO = 0, CRYPTO_MODE_AES_CTR = 1, CRYPTO_MODE_AES_GCM = 2 };

std::string KmStateName(int state);

// Where the KM messages of the sending side go (the engine sends them as SRT messages).
class KmSink {
 public:
  virtual ~KmSink() = default;
  virtual void sendKm(int command, const uint32_t* words, size_t count) = 0;
};

// The settings the crypto control is made from (taken from the socket's options).
struct CryptoSettings {
  int cryptoMode = CRYPTO_MODE_AUTO;
  bool tsbpdMode = true;
  uint32_t kmRefreshRate = 0;
  uint32_t kmPreAnnounce = 0;
};

class CCryptoControl {
 public:
  static constexpr int KM_REPEATS = 10;
  static constexpr size_t KM_SLOT_WORDS = KOVICRYPT_KM_MAX_LENGTH / 4;

  explicit CCryptoControl(int32_t socketId);
  ~CCryptoControl();
  CCryptoControl(const CCryptoControl&) = delete;
  CCryptoControl& operator=(const CCryptoControl&) = delete;

  // The secret (a passphrase of at most 80 bytes) and the key lengths, before init.
  void setSecret(const uint8_t* bytes, size_t length);
  void setKeyLengths(size_t send, size_t receive) {
    sendKeyLength_ = send;
    receiveKeyLength_ = receive;
  }
  bool hasSecret() const { return secretLength_ > 0; }

  bool init(int side, const CryptoSettings& settings, bool bidirectional, bool peerBefore154);
  bool createCryptoCtx(bool sendSlot, size_t keyLength, bool sender, bool gcm);
  bool ensureSendContext();
  // The KM messages the key schedule made due: to the peer through `sink`, or, without one
  // and bidirectional, into the receive context.
  void regenCryptoKm(KmSink* sink, bool bidirectional);
  // Sends again what the peer has not answered, at least 1.5 RTT after the last sending.
  void resendKeyMaterial(KmSink* sink, int rttUs);

  // `words` as the packet holds them (host order); the response words out are the KM bytes
  // in memory order. Always returns SRT_CMD_KMRSP.
  int processSrtMsg_KMREQ(const uint32_t* words, size_t lengthBytes, int hsVersion, uint32_t peerVersion,
                          uint32_t* response, size_t& responseWords);
  // 1 accepted, 0 the peer has no encryption, -1 failure.
  int processSrtMsg_KMRSP(const uint32_t* words, size_t lengthBytes, uint32_t peerVersion);
  void updateKmState(int command, size_t length);

  int encrypt(Packet& packet);
  int decrypt(Packet& packet);

  void wipeSecret();
  std::string formatKmExchange(const char* prefix, int command, size_t length) const;
  static bool gcmAvailable();
  static const CryptoProvider* cryptoProvider();

  int sendKmState() const { return sendState_; }
  int receiveKmState() const { return receiveState_; }
  void setSendKmState(int state) { sendState_ = state; }
  void setReceiveKmState(int state) { receiveState_ = state; }
  size_t sendKeyLength() const { return sendKeyLength_; }
  size_t receiveKeyLength() const { return receiveKeyLength_; }
  int cryptoMode() const { return cryptoMode_; }
  bool hasSendContext() const { return sendContext_ != nullptr; }
  int sendKeyFlags() const { return KoviCrypt_Tx_KeyFlags(sendContext_); }
  bool hasReceiveContext() const { return receiveContext_ != nullptr; }
  // KM slot `index` (0 even, 1 odd): its bytes, length and repetitions left.
  const uint8_t* kmMessage(int index) const { return slots_[index].bytes; }
  size_t kmMessageLength(int index) const { return slots_[index].length; }
  int kmRepeatsLeft(int index) const { return slots_[index].repeats; }
  // Key material is still to be repeated to a peer that has not answered it.
  bool keyMaterialRepeatsPending();
  void setLastKmSendTime(TimePoint time) { lastKmSendTime_ = time; }
  TimePoint lastKmSendTime() const { return lastKmSendTime_; }
  Mutex& lock() { return lock_; }

 private:
  struct KmSlot {
    uint8_t bytes[KOVICRYPT_KM_MAX_LENGTH] = {};
    size_t length = 0;
    int repeats = 0;
  };

  void sendKmSlot(KmSink* sink, const KmSlot& slot);
  void applyLegacyPeer();
  std::string logPrefix() const;

  int32_t socketId_;
  size_t sendKeyLength_ = 0;
  size_t receiveKeyLength_ = 0;
  // Read by the option getter on the application's thread.
  std::atomic<int> sendState_{SRT_KM_S_UNSECURED};
  std::atomic<int> receiveState_{SRT_KM_S_UNSECURED};
  uint32_t kmRefreshRate_ = 0;
  uint32_t kmPreAnnounce_ = 0;
  int cryptoMode_ = CRYPTO_MODE_AUTO;
  bool gcm_ = false;
  bool peerBefore154_ = false;
  int32_t secretType_ = 0;
  size_t secretLength_ = 0;
  uint8_t secret_[KOVICRYPT_SECRET_MAX] = {};
  TimePoint lastKmSendTime_;
  Mutex lock_;
  KmSlot slots_[2];
  KoviCryptHandle sendContext_ = nullptr;
  KoviCryptHandle receiveContext_ = nullptr;
  bool decryptFailureReported_ = false;
};

}  // namespace srt
