// The engine's key-material blocks of the handshake: KMREQ and KMRSP blocks, the KMRSP of a
// repeated CONCLUSION answer, the key length a peer announces, and the key-material messages
// of version-4 connections.
#include <arpa/inet.h>

#include <cstring>

#include "srtcore/core.h"
#include "srtcore/crypto_control.h"
#include "srtcore/handshake_ext.h"
#include "srtcore/logging.h"

namespace srt {

namespace {

const char* KmBoolText(bool value) { return value ? "true" : "false"; }

// Words in memory order (the KM bytes as the crypto control holds them) into words that the
// packet layer puts on the wire in that same byte order, and back.
void KmWordsToWire(const uint32_t* memoryWords, size_t count, uint32_t* out) {
  // On a little-endian host the bytes 01 02 03 04 load as 0x04030201 and become 0x01020304, so a
  // later conversion to network order puts 01 02 03 04 on the wire again. On a big-endian host
  // this is a plain copy. The swap is its own inverse, which is why one function serves both
  // directions.
  for (size_t i = 0; i < count; ++i) out[i] = ntohl(memoryWords[i]);
}

}  // namespace

// Returns the content words without the header word, so a block takes up one word more than the
// result. 0 means that nothing was written, either because this key index has no message or
// because the room is too small.
size_t CUDT::fillHsExtKMREQ(uint32_t* block, size_t room, int keyIndex) {
  const size_t length = crypto_->kmMessageLength(keyIndex);
  // Rounds bytes up to whole words: 30 bytes give 33 / 4 = 8 words, and the block then needs room
  // for 9.
  const size_t words = (length + 3) / 4;
  if (length == 0 || room < 1 + words) return 0;
  // Zeroed first, so that the padding bytes of a partly filled last word go out as zeros.
  uint32_t memory[CCryptoControl::KM_SLOT_WORDS] = {};
  std::memcpy(memory, crypto_->kmMessage(keyIndex), length);
  block[0] = BlockHeader(SRT_CMD_KMREQ, words);
  KmWordsToWire(memory, words, block + 1);
  return words;
}

// Zero kmWords is a regular case, answered with a one-word block, so it has to be tested before
// the null check on kmData. Of the paths that return 0, only the null pointer sets a reject
// reason.
size_t CUDT::fillHsExtKMRSP(uint32_t* block, size_t room, const uint32_t* kmData, size_t kmWords) {
  if (kmWords == 0) {
    SRT_LOG(logs::cn.warn) << "createSrtHandshake: Agent has PW, but Peer sent no KMREQ. Sending error KMRSP response";
    // Checked before the states change, so a block that doesn't fit leaves both of them as they
    // were.
    if (room < 2) return 0;
    crypto_->setSendKmState(SRT_KM_S_NOSECRET);
    crypto_->setReceiveKmState(SRT_KM_S_UNSECURED);
    block[0] = BlockHeader(SRT_CMD_KMRSP, 1);
    block[1] = 0;
    return 1;
  }
  if (kmData == nullptr) {
    rejectReason_ = REJ_IPE;
    SRT_LOG(logs::cn.fatal) << "createSrtHandshake: IPE: srtkm_cmd=SRT_CMD_KMRSP and no kmdata!";
    return 0;
  }
  if (room < 1 + kmWords) return 0;
  block[0] = BlockHeader(SRT_CMD_KMRSP, kmWords);
  KmWordsToWire(kmData, kmWords, block + 1);
  return kmWords;
}

// Gives back either the stored key message or, failing that, a single word with the receiving
// state. A return of 0 with size 0 means no key material was asked for; -1 means rejectReason_ is
// set. There is no room argument, so the caller must supply a buffer that holds the whole message.
int CUDT::craftKmResponse(uint32_t* out, size_t& size) {
  size = 0;
  if ((responseHandshake_.type & HS_EXT_KMREQ) == 0) return 0;
  if (crypto_ == nullptr) {
    rejectReason_ = REJ_IPE;
    SRT_LOG(logs::cn.error) << "IPE: craftKmResponse needs to send KM, but CryptoControl does not exist."
                            << " Socket state: connected=" << KmBoolText(connected_)
                            << ", connecting=" << KmBoolText(connecting_) << ", broken=" << KmBoolText(broken_)
                            << ", opened " << KmBoolText(opened_) << ", closing=" << KmBoolText(closing_) << ".";
    return -1;
  }
  {
    // The key schedule may write the slot meanwhile (on the sending side's threads).
    MutexGuard slots(crypto_->lock());
    const size_t length = crypto_->kmMessageLength(0);
    if (length > 0) {
      // The unit changes from bytes to words here; 30 bytes give 7, and the remainder raises it to
      // 8.
      size = length / 4;
      if (length % 4 != 0) {
        SRT_LOG(logs::cn.error) << "IPE: KMX data not aligned to 4 bytes! size=" << length;
        ++size;
      }
      std::memset(out, 0, size * 4);
      std::memcpy(out, crypto_->kmMessage(0), length);
      return 0;
    }
  }
  // Without a stored message, only these two failure states are a valid answer. Any other state
  // here is treated as an internal error.
  const int state = crypto_->receiveKmState();
  if (state == SRT_KM_S_NOSECRET || state == SRT_KM_S_BADSECRET) {
    out[0] = static_cast<uint32_t>(state);
    size = 1;
    return 0;
  }
  rejectReason_ = REJ_IPE;
  SRT_LOG(logs::cn.error) << "craftKmResponse: IPE: PERIODIC HS: NO KMREQ RECORDED KMSTATE: RCV="
                          << KmStateName(state) << " SND=" << KmStateName(crypto_->sendKmState());
  return -1;
}

// The upper 16 bits of the type field carry the key length in units of 8 bytes: 0x00030000 gives
// 3, hence 24 bytes. Zero announces nothing and leaves the setting alone. On a conflict the
// sender's own length wins, so a non-sender adopts the peer's.
void CUDT::checkUpdateCryptoKeyLen(const char* prefix, int32_t typeField) {
  const int announced = static_cast<int>((static_cast<uint32_t>(typeField) >> 16) & 0xFFFF);
  if (announced == 0) return;
  if (announced < 2 || announced > 4) {
    SRT_LOG(logs::cn.error) << prefix << ": IPE: enc_flags outside allowed 2, 3, 4: " << announced;
    return;
  }
  const int length = 8 * announced;
  if (config_.keyLength == 0) {
    config_.keyLength = length;
  } else if (config_.keyLength != length) {
    if (config_.sender) {
      SRT_LOG(logs::cn.warn) << prefix << ": PBKEYLEN conflict - keep " << config_.keyLength
                             << "; peer-advertised PBKEYLEN " << length << " rejected because Agent is SRTO_SENDER";
    } else {
      SRT_LOG(logs::cn.warn) << prefix << ": PBKEYLEN conflict - OVERRIDDEN " << config_.keyLength << " by "
                             << length << " from PEER (as AGENT is not SRTO_SENDER)";
      config_.keyLength = length;
    }
  }
}

// False means the connection must be rejected, with rejectReason_ already set. Types other than
// KMREQ are handled as a KMRSP.
bool CUDT::interpretKmBlock(int type, const uint32_t* content, size_t words, uint32_t* kmResponse,
                            size_t* kmResponseWords) {
  if (type == SRT_CMD_KMREQ) {
    if (kmResponse == nullptr || kmResponseWords == nullptr) {
      // Only an answer is read without room for a KMRSP: a peer that answers with a request
      // sent a malformed handshake.
      rejectReason_ = REJ_ROGUE;
      SRT_LOG(logs::cn.error) << "interpretSrtHandshake: KMREQ in an answer, where only KMRSP belongs - rejecting";
      return false;
    }
    // The crypto control takes the length in bytes, while this block is counted in words.
    const int result =
        crypto_->processSrtMsg_KMREQ(content, words * 4, 5, peerSrtVersion_, kmResponse, *kmResponseWords);
    if (result != SRT_CMD_KMRSP) {
      rejectReason_ = REJ_IPE;
      return false;
    }
    // A one-word response holds a state instead of key material, so the request failed. Without
    // strict encryption the connection goes on and that word is left for the answer.
    if (*kmResponseWords == 1 && config_.strictEncryption) {
      rejectReason_ = crypto_->receiveKmState() == SRT_KM_S_BADSECRET ? REJ_BADSECRET : REJ_UNSECURE;
      SRT_LOG(logs::cn.error) << "interpretSrtHandshake: KMREQ result abnornal - rejecting per enforced encryption";
      return false;
    }
    return true;
  }
  const int result = crypto_->processSrtMsg_KMRSP(content, words * 4, peerSrtVersion_);
  // A failed response is fatal only under strict encryption; otherwise the handshake continues.
  if (result == -1 && config_.strictEncryption) {
    rejectReason_ = crypto_->sendKmState() == SRT_KM_S_BADSECRET ? REJ_BADSECRET : REJ_UNSECURE;
    SRT_LOG(logs::cn.error) << "KMRSP failed - rejecting connection as per enforced encryption.";
    return false;
  }
  return true;
}

// Here length is already in bytes and is passed on unscaled, unlike the word count in
// interpretKmBlock.
void CUDT::processSrtMsgKm(int command, const uint32_t* words, size_t length) {
  // The crypto control goes with a closing connection, under this lock.
  MutexGuard connection(connectionLock_);
  if (crypto_ == nullptr) {
    SRT_LOG(logs::cn.warn) << "KM message without a crypto control - ignoring";
    return;
  }
  if (command == SRT_CMD_KMREQ) {
    uint32_t response[CCryptoControl::KM_SLOT_WORDS] = {};
    size_t responseWords = 0;
    const int result = crypto_->processSrtMsg_KMREQ(words, length, 4, peerSrtVersion_, response, responseWords);
    if (result != SRT_CMD_KMRSP) {
      SRT_LOG(logs::cn.warn) << "KMREQ failed to process the request - ignoring";
      return;
    }
    // Under strict encryption a failed request gets no answer at all; otherwise the one-word state
    // is sent back to the peer.
    if (responseWords == 1 && config_.strictEncryption) {
      SRT_LOG(logs::cn.warn) << "KMREQ FAILURE: " << KmStateName(static_cast<int>(response[0]))
                             << " - rejecting per enforced encryption";
      return;
    }
    sendSrtMsg(SRT_CMD_KMRSP, response, responseWords);
    return;
  }
  crypto_->processSrtMsg_KMRSP(words, length, peerSrtVersion_);
}

size_t CUDT::packKmMessage(int command, const uint32_t* words, size_t count, uint32_t* message, size_t room) {
  // Runs before the checks below, so the crypto control is told of the command even when nothing
  // gets packed and 0 is returned.
  if (crypto_ != nullptr) crypto_->updateKmState(command, count * 4);
  if (count == 0 || words == nullptr || count > room) return 0;
  KmWordsToWire(words, count, message);
  return count;
}

}  // namespace srt
