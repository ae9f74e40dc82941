// Key-material messages from the fuzzer reach our SRT library as a peer's would: the
// encryption library's receiver takes them as KM messages and as data packets, and the crypto
// control as a KMREQ (a responder's answer) or a KMRSP (an initiator's). The first byte of an
// input picks the receiver; the rest is the message. The receiver keeps its keys between
// inputs, so a message that was accepted meets the ones after it.
#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "srtcore/crypto_control.h"
#include "srtcore/handshake_ext.h"
#include "srtcore/kovicrypt.h"
#include "srtcore/logging.h"

namespace {

constexpr char kKmFuzzPassphrase[] = "passphrase12";

srt::KoviCryptConfig KmFuzzConfig(bool sender) {
  srt::KoviCryptConfig config;
  config.flags = (sender ? srt::KOVICRYPT_CFG_FLAG_SENDER : 0) | srt::KOVICRYPT_CFG_FLAG_CRYPTO;
  config.secret.type = srt::KOVICRYPT_SECTYPE_PASSPHRASE;
  config.secret.length = sizeof(kKmFuzzPassphrase) - 1;
  std::memcpy(config.secret.bytes, kKmFuzzPassphrase, config.secret.length);
  config.provider = srt::KoviCrypt_OpenSslProvider();
  config.keyLength = 16;
  config.maxDataLength = 1500;
  return config;
}

struct KmFuzzState {
  srt::KoviCryptHandle receiver = nullptr;
  srt::CCryptoControl initiator{0};

  KmFuzzState() {
    srt::LogSettings::Global().SetMaxLevel(srt::LOG_FATAL);
    srt::KoviCrypt_NewContext(KmFuzzConfig(false), &receiver);
    initiator.setSecret(reinterpret_cast<const uint8_t*>(kKmFuzzPassphrase), sizeof(kKmFuzzPassphrase) - 1);
    initiator.setKeyLengths(16, 16);
    initiator.init(1, srt::CryptoSettings(), true, false);
  }
};

// The message as the packet layer hands it over: its bytes as host-order words.
std::vector<uint32_t> KmFuzzWords(const uint8_t* data, size_t size) {
  std::vector<uint32_t> words((size + 3) / 4, 0);
  if (size > 0) std::memcpy(words.data(), data, size);
  for (uint32_t& w : words) w = ntohl(w);
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static KmFuzzState state;
  if (size < 1) return 0;
  const uint8_t which = data[0] % 4;
  const uint8_t* message = data + 1;
  const size_t length = size - 1;
  switch (which) {
    case 0:
      srt::KoviCrypt_Rx_KeyMaterial(state.receiver, message, length);
      break;
    case 1: {
      // A data packet: the first 16 bytes are its header.
      if (length < 16) break;
      uint32_t header[4];
      std::memcpy(header, message, 16);
      for (uint32_t& w : header) w = ntohl(w);
      std::vector<uint8_t> payload(message + 16, message + length);
      if (payload.size() <= 1500) srt::KoviCrypt_Rx_Data(state.receiver, header, payload.data(), payload.size());
      break;
    }
    case 2: {
      srt::CCryptoControl responder(0);
      responder.setSecret(reinterpret_cast<const uint8_t*>(kKmFuzzPassphrase), sizeof(kKmFuzzPassphrase) - 1);
      responder.init(2, srt::CryptoSettings(), true, false);
      const std::vector<uint32_t> words = KmFuzzWords(message, length);
      uint32_t response[srt::CCryptoControl::KM_SLOT_WORDS] = {};
      size_t responseWords = 0;
      responder.processSrtMsg_KMREQ(words.data(), length, 5, 0x010503, response, responseWords);
      break;
    }
    default: {
      const std::vector<uint32_t> words = KmFuzzWords(message, length);
      state.initiator.processSrtMsg_KMRSP(words.data(), length, 0x010503);
      break;
    }
  }
  return 0;
}
