// The SRT extension blocks of a handshake and the HSREQ/HSRSP settings exchange.
#include "srtcore/handshake_ext.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "srtcore/api.h"
#include "srtcore/core.h"
#include "srtcore/crypto_control.h"
#include "srtcore/logging.h"

namespace srt {

// Builds and reads the SRT extension area of a handshake and settles latency, flags, encryption,
// congestion type, filter and group with the peer. createSrtHandshake assembles the record and its
// blocks in a word buffer and copies them to the packet once all succeed; interpretSrtHandshake
// scans a received area from its front for each group of blocks. A responder must process an HSREQ
// before it fills an HSRSP, because the answer repeats the delays settled there and needs
// peerStartTime_. Version-4 peers carry the same HSREQ and HSRSP words in control messages,
// through processSrtMsg and sendSrtMsg. Handshake failures usually leave their cause in
// rejectReason_.
BlockScan NextExtensionBlock(const uint32_t*& block, size_t& remaining, ExtensionBlock& out) {
  if (remaining == 0) return BlockScan::END;
  const uint32_t header = block[0];
  const size_t length = BlockLength(header);
  // The header word counts too: a header announcing 3 content words needs 4 words remaining. The
  // test comes before any output is written, so a malformed block leaves out, block and remaining
  // as they were.
  if (remaining < 1 + length) return BlockScan::MALFORMED;
  out.type = BlockType(header);
  out.content = block + 1;
  out.length = length;
  // Even an empty block consumes its header word, so a scan loop makes progress on each step and
  // ends.
  block += 1 + length;
  remaining -= 1 + length;
  // FOUND_LAST still delivers a block in out; the caller must handle it before its loop condition
  // stops the scan.
  return remaining == 0 ? BlockScan::FOUND_LAST : BlockScan::FOUND_MORE;
}

void PackTextWords(const char* text, size_t length, uint32_t* words) {
  const size_t count = TextWords(length);
  for (size_t w = 0; w < count; ++w) {
    uint32_t word = 0;
    for (size_t b = 0; b < 4; ++b) {
      const size_t i = w * 4 + b;
      // The cast through unsigned char keeps a byte of 0x80 or more from sign-extending over the
      // other bytes of the word. Positions past the end stay zero: "abcde" becomes 0x64636261 and
      // 0x00000065.
      if (i < length) word |= static_cast<uint32_t>(static_cast<unsigned char>(text[i])) << (8 * b);
    }
    words[w] = word;
  }
}

std::string UnpackTextWords(const uint32_t* words, size_t count, bool stripTrailingZeros) {
  std::string text;
  text.reserve(count * 4);
  for (size_t w = 0; w < count; ++w) {
    for (size_t b = 0; b < 4; ++b) text.push_back(static_cast<char>((words[w] >> (8 * b)) & 0xFF));
  }
  if (stripTrailingZeros) {
    while (!text.empty() && text.back() == '\0') text.pop_back();
  } else {
    // Everything from the first zero byte on is dropped, even if text follows it: the bytes 'a',
    // 'b', 0, 'c' give "ab" here, but all four bytes in the stripping branch, where only zeros at
    // the end go.
    const size_t end = text.find('\0');
    if (end != std::string::npos) text.resize(end);
  }
  return text;
}

std::string SrtVersionText(uint32_t version) {
  char text[32];
  // The first number is not reduced modulo 256, so it can reach 65535; the longest result,
  // "65535.255.255", fits the buffer easily.
  std::snprintf(text, sizeof(text), "%u.%u.%u", version / 65536, (version / 256) % 256, version % 256);
  return text;
}

namespace {

// The dividing line between handshake versions: processSrtMsg_HSREQ refuses a peer at or above it
// under version 4 and a peer below it under version 5.
constexpr uint32_t kSrtVersion130 = 0x10300;
// 48 / 4 = 12 words, so the first block header sits at word index 12.
constexpr size_t kHandshakeWords = HandshakeRecord::SIZE / 4;

// The payload words of a received handshake after the 48-byte body, copied out so that a
// payload of any alignment is read safely.
std::vector<uint32_t> ExtensionWords(const Packet& packet) {
  const size_t length = packet.GetLength();
  if (length <= HandshakeRecord::SIZE) return {};
  // Division rounds down, so one to three stray bytes at the end are ignored: a 70-byte payload
  // has 22 bytes after the body and yields 5 words, and a 50-byte payload yields none.
  std::vector<uint32_t> words((length - HandshakeRecord::SIZE) / 4);
  if (!words.empty()) {
    std::memcpy(words.data(), packet.GetPayload() + HandshakeRecord::SIZE, words.size() * 4);
  }
  return words;
}

const char* BoolText(bool value) { return value ? "true" : "false"; }

}  // namespace

// ---- Writing the extension blocks.

bool CUDT::createSrtHandshake(int hsCommand, int kmCommand, const uint32_t* kmData, size_t kmWords,
                              Packet& packet, HandshakeRecord& handshake) {
  // The payload length on entry is the room the packet has; it is never exceeded.
  size_t capacity = packet.GetLength();
  // The smaller of the two sizes bounds all writing below; a reported capacity of 0 leaves the
  // entry length as the only bound.
  if (packet.GetCapacity() > 0) capacity = std::min(capacity, packet.GetCapacity());
  char* payload = packet.GetPayload();

  // Ends the paths that send no extensions: it writes the record straight into the payload and
  // cuts the packet to the 48-byte body, bypassing the word buffer used further down.
  auto storeRecordOnly = [&]() {
    size_t size = capacity;
    if (handshake.store(payload, size) < 0) {
      SRT_LOG(logs::cn.fatal) << "createSrtHandshake: IPE: no room for the handshake record";
      rejectReason_ = REJ_IPE;
      return false;
    }
    packet.SetLength(HandshakeRecord::SIZE);
    return true;
  };

  // A peer known to speak version 4 gets the bare record whatever the caller asked for, since its
  // settings travel in separate messages sent by sendSrtMsg.
  if (responseHandshake_.version == 4) {
    handshake.version = 4;
    handshake.type = 2;
    if (handshake.hasExtension) {
      SRT_LOG(logs::cn.error) << "createSrtHandshake: IPE: EXTENSION SET WHEN peer reports version 4 - fixing...";
      handshake.hasExtension = false;
    }
    return storeRecordOnly();
  }

  // Multiples of 8 up to 56 fit the mask, and the shift by 13 moves bits 3-5 to bits 16-18. A
  // 16-byte key gives 16 << 13 = 0x20000, which reads as 2 in that field, or 16 / 8.
  const int32_t keyLengthField = (config_.keyLength & 0x38) << HS_EXT_KEYLEN_SHIFT;
  handshake.type = 0;
  if (handshake.version < 5) {
    handshake.type = 2;
  } else {
    // peerStartTime_ is set when an HSREQ is processed, and fillSrtHandshake_HSRSP refuses to work
    // without it. This case is caught early so that a conclusion without extensions still goes out
    // and the call succeeds.
    if (handshake.reqtype == HS_CONCLUSION && hsCommand == SRT_CMD_HSRSP && peerStartTime_.IsZero()) {
      SRT_LOG(logs::cn.error) << "createSrtHandshake: IPE (non-fatal): Attempting to craft HSRSP without "
                                 "received HSREQ. BLOCKING extensions.";
      handshake.hasExtension = false;
      handshake.type = keyLengthField;
      return storeRecordOnly();
    }
    handshake.type = keyLengthField;
  }
  if (!handshake.hasExtension) return storeRecordOnly();

  if (hsCommand == SRT_CMD_HSREQ && handshakeSide_ == HSD_RESPONDER) {
    SRT_LOG(logs::cn.fatal) << "createSrtHandshake: IPE: SRT_CMD_HSREQ was requested by the RESPONDER";
    rejectReason_ = REJ_IPE;
    return false;
  }

  // The flags for all later blocks have to be decided before the first one is written, because the
  // record that holds them is stored into the buffer ahead of the blocks.
  handshake.type |= HS_EXT_HSREQ;
  const bool withStreamId = hsCommand == SRT_CMD_HSREQ && !config_.streamId.empty();
  // An answer carries the filter only if the peer's flags, saved by processSrtMsg_HSREQ, announced
  // support for it; a request offers it unconditionally when one is configured.
  const bool withFilter = !config_.packetFilterConfig.empty() &&
                          (hsCommand == SRT_CMD_HSREQ ||
                           (hsCommand == SRT_CMD_HSRSP && (peerSrtFlags_ & SRT_OPT_FILTERCAP) != 0));
  // "live" is what a reader assumes when the block is absent, so it is left undeclared; see the
  // last congestion check in interpretSrtHandshake.
  const bool withCongestion = !config_.congestionType.empty() && config_.congestionType.str() != "live";
  // Key material to answer with is enough on its own, so a KMRSP can go out even when no
  // passphrase is set here.
  const bool withKeyMaterial = kmWords != 0 || config_.passphrase.length() > 0;
  const bool withGroup = owner_ != nullptr && owner_->group != nullptr;
  if (withStreamId || withFilter || withCongestion || withGroup) handshake.type |= HS_EXT_CONFIG;
  if (withKeyMaterial) handshake.type |= HS_EXT_KMREQ;

  const size_t capacityWords = capacity / 4;
  std::vector<uint32_t> words(capacityWords, 0);
  // The least useful size is 12 record words, 1 header word and 3 content words: 16 words, or 64
  // bytes. Passing this test also guarantees room for the store call below.
  if (capacityWords < kHandshakeWords + 1 + SRT_HS_E_SIZE) {
    SRT_LOG(logs::cn.fatal) << "createSrtHandshake: IPE: handshake buffer of " << capacity
                            << " bytes has no room for the HSREQ/HSRSP block";
    rejectReason_ = REJ_IPE;
    return false;
  }
  size_t size = capacity;
  handshake.store(reinterpret_cast<char*>(words.data()), size);

  // Index of the next free word. A block puts its header here and its content from position + 1,
  // then moves position past both.
  size_t position = kHandshakeWords;
  const size_t written = fillSrtHandshake(&words[position + 1], capacityWords - position - 1, hsCommand, 5);
  if (written == 0) {
    rejectReason_ = REJ_IPE;
    return false;
  }
  // The header is written after the content because its length field is the count the fill call
  // returned, which excludes the header itself.
  words[position] = BlockHeader(hsCommand, written);
  position += 1 + written;
  size_t lastLength = written;

  // Appends one text block, checking room for header and content before it touches the buffer. A
  // 5-byte text needs 3 words: the header and two of content, the last padded with zeros.
  auto appendText = [&](int command, const std::string& text) {
    const size_t count = TextWords(text.size());
    if (position + 1 + count > capacityWords) {
      SRT_LOG(logs::cn.fatal) << "createSrtHandshake: IPE: no room for the block of type " << command;
      rejectReason_ = REJ_IPE;
      return false;
    }
    words[position] = BlockHeader(command, count);
    PackTextWords(text.data(), text.size(), &words[position + 1]);
    position += 1 + count;
    lastLength = count;
    return true;
  };

  if (withStreamId) {
    // Clamping to 0 first stops a negative payload size from turning into a huge unsigned limit.
    // With a payload size of 1456 the limit is 728 and the longest accepted id has 727 bytes; with
    // a limit of 0 any id is refused.
    const size_t limit = static_cast<size_t>(std::max(maxPayloadSize_, 0)) / 2;
    if (config_.streamId.size() >= limit) {
      SRT_LOG(logs::cn.warn) << "createSrtHandshake: stream id too long, limited to "
                             << static_cast<int>(limit) - 1 << " bytes";
      rejectReason_ = REJ_ROGUE;
      return false;
    }
    if (!appendText(SRT_CMD_SID, config_.streamId.str())) return false;
  }
  if (withCongestion && !appendText(SRT_CMD_CONGCTL, config_.congestionType.str())) return false;
  if (withFilter && !appendText(SRT_CMD_FILTER, config_.packetFilterConfig.str())) return false;
  if (withGroup) {
    if (position + 3 > capacityWords) {
      SRT_LOG(logs::cn.fatal) << "createSrtHandshake: IPE: no room for the block of type " << SRT_CMD_GROUP;
      rejectReason_ = REJ_IPE;
      return false;
    }
    // The content is filled first, so no group header is written for a record that could not be
    // built.
    if (!fillGroupBlock(&words[position + 1])) return false;
    words[position] = BlockHeader(SRT_CMD_GROUP, 2);
    position += 3;
    lastLength = 2;
  }
  if (withKeyMaterial) {
    if (kmCommand != SRT_CMD_KMREQ && kmCommand != SRT_CMD_KMRSP) {
      SRT_LOG(logs::cn.fatal) << "createSrtHandshake: IPE: wrong value of srtkm_cmd: " << kmCommand;
      rejectReason_ = REJ_IPE;
      return false;
    }
    if (crypto_ == nullptr) {
      SRT_LOG(logs::cn.error) << "createSrtHandshake: IPE: need to send KM, but CryptoControl does not exist."
                              << " Socket state: connected=" << BoolText(connected_)
                              << ", connecting=" << BoolText(connecting_) << ", broken=" << BoolText(broken_)
                              << ", closing=" << BoolText(closing_) << ".";
      rejectReason_ = REJ_IPE;
      return false;
    }
    if (kmCommand == SRT_CMD_KMREQ) {
      bool anyKey = false;
      // Both key slots are tried and each one holding a message gets its own KMREQ block.
      // fillHsExtKMREQ receives the header position, not the content position, yet position still
      // advances by one more than its result.
      for (int key = 0; key < 2; ++key) {
        if (crypto_->kmMessageLength(key) == 0) continue;
        const size_t written = fillHsExtKMREQ(&words[position], capacityWords - position, key);
        if (written == 0) {
          SRT_LOG(logs::cn.fatal) << "createSrtHandshake: IPE: no room for the KMREQ block";
          rejectReason_ = REJ_IPE;
          return false;
        }
        crypto_->setLastKmSendTime(Clock::Now());
        position += 1 + written;
        lastLength = written;
        anyKey = true;
      }
      // With both slots empty the handshake is abandoned, as its type field already announces a
      // KMREQ block that would not be there.
      if (!anyKey) {
        SRT_LOG(logs::cn.error) << "createSrtHandshake: IPE: all keys have expired, no KM to send.";
        rejectReason_ = REJ_IPE;
        return false;
      }
    } else {
      const size_t written = fillHsExtKMRSP(&words[position], capacityWords - position, kmData, kmWords);
      if (written == 0) {
        // A more specific reason that is already recorded is kept; the internal error is only the
        // fallback.
        if (rejectReason_ == REJ_UNKNOWN) rejectReason_ = REJ_IPE;
        return false;
      }
      position += 1 + written;
      lastLength = written;
    }
  }

  if (lastLength == 0) return false;
  // The first write to the payload on this path: a failure in any block above returns with the
  // packet's payload and length unchanged. position is bounded by capacityWords, so the copy stays
  // inside the room computed on entry.
  std::memcpy(payload, words.data(), position * 4);
  packet.SetLength(position * 4);
  return true;
}

// ---- Reading the extension blocks.

bool CUDT::interpretSrtHandshake(const HandshakeRecord& handshake, const Packet& packet, uint32_t* kmResponse,
                                 size_t* kmResponseWords, HandshakeReading mode) {
  // Outside APPLY the blocks are checked but the negotiated settings are left alone, although
  // rejectReason_ is still set on failure and a key material response may be crafted near the end.
  const bool apply = mode == HandshakeReading::APPLY;
  // Cleared before the first return, so a caller does not pick up a stale count after a rejection.
  if (kmResponseWords != nullptr) *kmResponseWords = 0;

  // This must come before the version-4 branch, which would otherwise take a version of 0 for an
  // old peer and could accept it.
  if (responseHandshake_.version >= 5 && handshake.version == 0) {
    SRT_LOG(logs::cn.error) << "HS VERSION = 0, meaning the handshake has been rejected.";
    rejectReason_ = REJ_PEER;
    return false;
  }
  // A version-4 handshake is accepted without looking at extensions. A required minimum of 1.3.0
  // cannot be met by such a peer, because processSrtMsg_HSREQ refuses that combination, so the
  // connection is turned down here already.
  if (handshake.version <= 4) {
    if (config_.minPeerVersion >= kSrtVersion130) {
      SRT_LOG(logs::cn.error) << "interpretSrtHandshake: minimum peer version 1.3.0 (HSv5 only), rejecting HSv4 client";
      rejectReason_ = REJ_VERSION;
      return false;
    }
    return true;
  }
  if (packet.GetLength() <= HandshakeRecord::SIZE) {
    SRT_LOG(logs::cn.error) << "HS VERSION=" << handshake.version << " but no handshake extension found!";
    rejectReason_ = REJ_ROGUE;
    return false;
  }
  // Only the low 16 bits hold extension flags. A type of 0x20000 announces a key length but no
  // block, and is rejected.
  if ((handshake.type & 0xFFFF) == 0) {
    SRT_LOG(logs::cn.error) << "HS VERSION=" << handshake.version << " but no handshake extension flags are set!";
    rejectReason_ = REJ_ROGUE;
    return false;
  }

  const std::vector<uint32_t> area = ExtensionWords(packet);
  const uint32_t timestamp = packet.GetTimestamp();

  if ((handshake.type & HS_EXT_HSREQ) != 0) {
    const uint32_t* block = area.data();
    size_t remaining = area.size();
    ExtensionBlock found;
    // An area without a whole word starts out as MALFORMED, because the scanner would report END
    // for it and END is not rejected after the loop.
    BlockScan scan = area.empty() ? BlockScan::MALFORMED : BlockScan::FOUND_MORE;
    while (scan == BlockScan::FOUND_MORE) {
      scan = NextExtensionBlock(block, remaining, found);
      if (scan == BlockScan::MALFORMED || scan == BlockScan::END) break;
      if (found.type != SRT_CMD_HSREQ && found.type != SRT_CMD_HSRSP) continue;
      if (found.length < SRT_HS_E_SIZE) {
        SRT_LOG(logs::cn.error) << (found.type == SRT_CMD_HSREQ ? "HS-ext HSREQ found but invalid size: "
                                                                 : "HS-ext HSRSP found but invalid size: ")
                                << found.length * 4 << " (expected: " << SRT_HS_E_SIZE << ")";
        rejectReason_ = REJ_ROGUE;
        return false;
      }
      // Without APPLY, a block of sufficient size is all that is asked for; its version and flags
      // are not examined.
      if (!apply) break;
      if (found.type == SRT_CMD_HSREQ) {
        const int result = processSrtMsg_HSREQ(found.content, found.length * 4, timestamp, 5);
        // Answering with an HSRSP is the sole success result of an HSREQ; both SRT_CMD_NONE and
        // SRT_CMD_REJECT mean failure, and the handler has already set the reason.
        if (result != SRT_CMD_HSRSP) {
          SRT_LOG(logs::cn.error) << "interpretSrtHandshake: process HSREQ returned unexpected value " << result;
          return false;
        }
      } else {
        const int result = processSrtMsg_HSRSP(found.content, found.length * 4, timestamp, 5);
        // SRT_CMD_NONE is the success result here. The handler also returns it for blocks under 8
        // bytes, but the size check above has ruled those out.
        if (result != SRT_CMD_NONE) {
          if (rejectReason_ == REJ_UNKNOWN) rejectReason_ = REJ_ROGUE;
          SRT_LOG(logs::cn.error) << "interpretSrtHandshake: process HSRSP returned unexpected value " << result;
          return false;
        }
      }
      hsReqRetryCount_ = 0;
      break;
    }
    if (scan == BlockScan::MALFORMED) {
      SRT_LOG(logs::cn.warn) << "interpretSrtHandshake: no HSREQ/HSRSP block found in the handshake msg!";
      rejectReason_ = REJ_ROGUE;
      return false;
    }
  }

  bool keyMaterialSeen = false;
  if ((handshake.type & HS_EXT_KMREQ) != 0) {
    if (config_.passphrase.length() == 0) {
      // Without a passphrase of our own, a peer that encrypts is refused only under strict
      // encryption; otherwise the block is still handed to interpretKmBlock.
      if (config_.strictEncryption) {
        SRT_LOG(logs::cn.error) << "HS KMREQ: Peer declares encryption, but agent does not - rejecting per "
                                   "enforced encryption";
        rejectReason_ = REJ_UNSECURE;
        return false;
      }
      SRT_LOG(logs::cn.warn) << "HS KMREQ: Peer declares encryption, but agent does not - still allowing connection.";
    }
    const uint32_t* block = area.data();
    size_t remaining = area.size();
    ExtensionBlock found;
    BlockScan scan = BlockScan::FOUND_MORE;
    while (scan == BlockScan::FOUND_MORE) {
      scan = NextExtensionBlock(block, remaining, found);
      if (scan == BlockScan::MALFORMED || scan == BlockScan::END) break;
      if (found.type == SRT_CMD_KMREQ || found.type == SRT_CMD_KMRSP) {
        if (apply && !interpretKmBlock(found.type, found.content, found.length, kmResponse, kmResponseWords)) {
          return false;
        }
        keyMaterialSeen = true;
        break;
      }
    }
    if (scan == BlockScan::MALFORMED) {
      SRT_LOG(logs::cn.error) << "HS KMREQ expected - none found!";
      rejectReason_ = REJ_ROGUE;
      return false;
    }
  }

  // Filling in the default before the comparisons lets an agent with no configured type match a
  // peer that declares "live" and one that declares nothing.
  if (apply && config_.congestionType.empty()) config_.congestionType.set("live");

  bool congestionSeen = false;
  bool filterSeen = false;
  bool groupSeen = false;
  if ((handshake.type & HS_EXT_CONFIG) != 0) {
    const uint32_t* block = area.data();
    size_t remaining = area.size();
    ExtensionBlock found;
    // The text of a block of 1 to `limit` bytes: without its trailing zeros, or up to its first
    // zero byte. Any other length is the peer's malformed handshake.
    auto readBlockText = [this, &found](const char* what, size_t limit, bool stripTrailingZeros,
                                        std::string& text) {
      // The limit applies to the padded size. A congestion type of 16 characters fills 4 words and
      // passes, while 17 characters take 5 words, or 20 bytes, and are refused.
      const size_t bytes = found.length * 4;
      if (bytes == 0 || bytes > limit) {
        SRT_LOG(logs::cn.error) << "interpretSrtHandshake: " << what << " length " << bytes << " is 0 or > "
                                << limit << " - PROTOCOL ERROR, REJECTING";
        rejectReason_ = REJ_ROGUE;
        return false;
      }
      text = UnpackTextWords(found.content, found.length, stripTrailingZeros);
      return true;
    };
    BlockScan scan = BlockScan::FOUND_MORE;
    while (scan == BlockScan::FOUND_MORE) {
      scan = NextExtensionBlock(block, remaining, found);
      if (scan == BlockScan::MALFORMED || scan == BlockScan::END) break;
      switch (found.type) {
        case SRT_CMD_SID: {
          // The padding goes; a later block replaces an earlier one.
          std::string streamId;
          if (!readBlockText("STREAMID", MAX_SID_LENGTH, true, streamId)) return false;
          if (apply) config_.streamId.set(streamId);
          break;
        }
        case SRT_CMD_CONGCTL: {
          if (congestionSeen) {
            SRT_LOG(logs::cn.error) << "CONGCTL BLOCK REPEATED!";
            rejectReason_ = REJ_ROGUE;
            return false;
          }
          std::string peerType;
          if (!readBlockText("CONGESTION-control type", MAX_CONGCTL_LENGTH, false, peerType)) return false;
          // The type is not negotiable: both sides must name the same one, and this is compared in
          // both reading modes.
          if (peerType != config_.congestionType.str()) {
            SRT_LOG(logs::cn.error) << "PEER'S CONGCTL '" << peerType << "' does not match AGENT'S CONGCTL '"
                                    << config_.congestionType.str() << "'";
            rejectReason_ = REJ_CONGESTION;
            return false;
          }
          congestionSeen = true;
          break;
        }
        case SRT_CMD_FILTER: {
          if (filterSeen) {
            SRT_LOG(logs::cn.error) << "FILTER BLOCK REPEATED!";
            rejectReason_ = REJ_FILTER;
            return false;
          }
          std::string peerFilter;
          if (!readBlockText("packet-filter type", MAX_FILTER_LENGTH, false, peerFilter)) return false;
          // The peer's filter is checked against and merged into the local settings only under
          // APPLY; otherwise just its length and uniqueness are verified.
          if (apply && !checkApplyFilterConfig(peerFilter)) {
            SRT_LOG(logs::cn.error) << "PEER'S FILTER CONFIG [" << peerFilter << "] has been rejected";
            rejectReason_ = REJ_FILTER;
            return false;
          }
          filterSeen = true;
          break;
        }
        case SRT_CMD_GROUP:
          if (found.length < 2) {
            SRT_LOG(logs::cn.error) << "PEER'S GROUP wrong size: " << found.length;
            rejectReason_ = REJ_ROGUE;
            return false;
          }
          // Words beyond the two of the record are ignored.
          if (apply && !interpretGroup(found.content)) return false;
          groupSeen = true;
          break;
        // The scan restarts at the front of the area, so the HSREQ and key material blocks handled
        // earlier pass through here too, along with types this code does not know.
        default:
          break;
      }
    }
  }

  // The final checks: encryption, congestion type, group. A peer without key material is
  // let in unencrypted only without enforced encryption, and then still has to pass the
  // other two.
  if (!keyMaterialSeen && config_.passphrase.length() > 0) {
    if (config_.strictEncryption) {
      SRT_LOG(logs::cn.error) << "HS EXT: Agent declares encryption, but Peer does not - rejecting connection per "
                                 "enforced encryption.";
      rejectReason_ = REJ_UNSECURE;
      return false;
    }
    SRT_LOG(logs::cn.warn) << "HS EXT: Agent declares encryption, but Peer does not (Agent can still receive "
                              "unencrypted packets from Peer).";
    // The states are recorded only when the handshake is really applied: the sending side has no
    // shared secret, and the receiving side expects unencrypted packets.
    if (crypto_ != nullptr && apply) {
      crypto_->ensureSendContext();
      crypto_->setSendKmState(SRT_KM_S_NOSECRET);
      crypto_->setReceiveKmState(SRT_KM_S_UNSECURED);
    }
  }
  // A checking pass produces the key material response itself, since interpretKmBlock is not
  // called then. It is skipped if neither side brought up encryption, and a nonzero result is a
  // failure.
  if (!apply && kmResponse != nullptr && kmResponseWords != nullptr && crypto_ != nullptr &&
      (keyMaterialSeen || config_.passphrase.length() > 0) && craftKmResponse(kmResponse, *kmResponseWords) != 0) {
    return false;
  }
  // The counterpart of leaving "live" undeclared when writing: a silent peer counts as "live", so
  // any other local type is a mismatch.
  if (config_.congestionType.str() != "live" && !congestionSeen) {
    SRT_LOG(logs::cn.error) << "HS EXT: Agent uses '" << config_.congestionType.str()
                            << "' congctl, but peer DID NOT DECLARE congctl (assuming 'live').";
    rejectReason_ = REJ_CONGESTION;
    return false;
  }
  // Only the initiator insists on a group block, because it announced its own group and needs the
  // listener's in return; a responder accepts its absence.
  if (handshakeSide_ == HSD_INITIATOR && !groupSeen && isGroupMember()) {
    SRT_LOG(logs::cn.error) << "HS EXT: agent is a group member, but the listener did not respond with group ID. "
                               "Rejecting.";
    rejectReason_ = REJ_GROUP;
    return false;
  }
  return true;
}

// ---- HSREQ and HSRSP.

size_t CUDT::fillSrtHandshake(uint32_t* words, size_t capacity, int command, int hsVersion) {
  // Three words are written below, so two or fewer are refused. The result is a word count without
  // any block header, and 0 tells callers that nothing usable was produced.
  if (capacity <= 2) {
    SRT_LOG(logs::cn.fatal) << "IPE: fillSrtHandshake: buffer too small: " << capacity << " (expected: "
                            << SRT_HS_E_SIZE << ")";
    return 0;
  }
  words[SRT_HS_VERSION] = config_.libVersion;
  words[SRT_HS_FLAGS] = SRT_OPT_CRYPT | SRT_OPT_FILTERCAP;
  // The latency word must start at 0: fillSrtHandshake_HSRSP combines bits into it with OR, and it
  // stays 0 when timestamp-based delivery is off.
  words[SRT_HS_LATENCY] = 0;
  switch (command) {
    case SRT_CMD_HSREQ:
      return fillSrtHandshake_HSREQ(words, hsVersion);
    case SRT_CMD_HSRSP:
      return fillSrtHandshake_HSRSP(words, hsVersion);
    default:
      SRT_LOG(logs::cn.fatal) << "IPE: fillSrtHandshake/sendSrtMsg called with value " << command;
      return 0;
  }
}

// Used for control messages, with the version taken from the stored response handshake;
// createSrtHandshake passes 5 explicitly instead.
size_t CUDT::fillSrtHandshake(int command, uint32_t* words, size_t capacity) {
  return fillSrtHandshake(words, capacity, command, responseHandshake_.version);
}

size_t CUDT::fillSrtHandshake_HSREQ(uint32_t* words, int hsVersion) {
  if (config_.tsbpdMode) {
    tsbpdDelayMs_ = config_.recvLatencyMs;
    peerTsbpdDelayMs_ = config_.peerLatencyMs;
    words[SRT_HS_FLAGS] |= SRT_OPT_TSBPDSND;
    // Version 5 carries both delays: our receiving delay in the high half and the one proposed for
    // the peer in the low half. Delays of 120 and 200 ms give 0x007800C8. Version 4 has room for
    // the peer's delay only.
    if (hsVersion > 4) {
      words[SRT_HS_LATENCY] = (static_cast<uint32_t>(tsbpdDelayMs_) << 16) |
                              (static_cast<uint32_t>(peerTsbpdDelayMs_) & 0xFFFF);
      words[SRT_HS_FLAGS] |= SRT_OPT_TSBPDRCV;
      if (tooLateDrop_) words[SRT_HS_FLAGS] |= SRT_OPT_TLPKTDROP;
    } else {
      words[SRT_HS_LATENCY] = static_cast<uint32_t>(peerTsbpdDelayMs_) & 0xFFFF;
    }
  }
  if (config_.nakReport) words[SRT_HS_FLAGS] |= SRT_OPT_NAKREPORT;
  words[SRT_HS_FLAGS] |= SRT_OPT_REXMITFLG;
  // The flag marks the stream API, the reverse of messageApi, and the receiver refuses a peer
  // whose choice differs.
  if (!config_.messageApi) words[SRT_HS_FLAGS] |= SRT_OPT_STREAM;
  return SRT_HS_E_SIZE;
}

size_t CUDT::fillSrtHandshake_HSRSP(uint32_t* words, int hsVersion) {
  // A zero start time means no HSREQ has been processed, so the delays below would not be settled
  // values.
  if (peerStartTime_.IsZero()) {
    SRT_LOG(logs::cn.fatal) << "IPE: fillSrtHandshake_HSRSP: m_tsRcvPeerStartTime NOT SET!";
    return 0;
  }
  uint32_t& flags = words[SRT_HS_FLAGS];
  uint32_t& latency = words[SRT_HS_LATENCY];
  if (config_.tsbpdMode) {
    flags |= SRT_OPT_TSBPDRCV;
    if (hsVersion > 4) {
      // These delays were already raised to the larger proposal by processSrtMsg_HSREQ, so the
      // answer states final values. Local settings of 300 and 80 ms against a request of 120 high
      // and 200 low give 300 and 120, sent as 0x012C0078.
      latency = static_cast<uint32_t>(tsbpdDelayMs_) << 16;
      if (peerTsbpd_) {
        flags |= SRT_OPT_TSBPDSND;
        latency |= static_cast<uint32_t>(peerTsbpdDelayMs_) & 0xFFFF;
      }
    } else {
      latency = static_cast<uint32_t>(tsbpdDelayMs_) & 0xFFFF;
    }
  } else if (peerTsbpd_ && hsVersion > 4) {
    flags |= SRT_OPT_TSBPDSND;
    latency |= static_cast<uint32_t>(peerTsbpdDelayMs_) & 0xFFFF;
  }
  if (tooLateDrop_) flags |= SRT_OPT_TLPKTDROP;
  if (config_.nakReport) {
    flags |= SRT_OPT_NAKREPORT;
    // Peers up to 1.0.7 took the combination of NAK reports and too-late drop badly.
    if (peerSrtVersion_ <= 0x10007) flags &= ~static_cast<uint32_t>(SRT_OPT_TLPKTDROP);
  }
  // Needs a library of 1.2.0 or later and a peer that announced the flag itself; a request sets
  // the flag without such conditions.
  if (config_.libVersion > 0x101FF && peerRexmitFlag_) flags |= SRT_OPT_REXMITFLG;
  return SRT_HS_E_SIZE;
}

int CUDT::processSrtMsg_HSREQ(const uint32_t* words, size_t lengthBytes, uint32_t timestampUs, int hsVersion) {
  // Starting again from the configured delays keeps a repeated HSREQ from building on the result
  // of an earlier one.
  tsbpdDelayMs_ = config_.recvLatencyMs;
  peerTsbpdDelayMs_ = config_.peerLatencyMs;
  // Estimates when the peer's clock stood at zero, in local time: a timestamp of 2,000,000 places
  // it 2 seconds before now. It is set before any check, so that an answer or a reject message can
  // be filled afterwards.
  peerStartTime_ = Clock::Now() - Clock::FromMicroseconds(timestampUs);

  // SRT_CMD_NONE makes processSrtMsg send nothing back, whereas the SRT_CMD_REJECT results below
  // are reported to the peer.
  if (lengthBytes < 8) {
    SRT_LOG(logs::cn.error) << "HSREQ/rcv: cmd=" << SRT_CMD_HSREQ << "(HSREQ) len=" << lengthBytes << " invalid";
    rejectReason_ = REJ_ROGUE;
    return SRT_CMD_NONE;
  }
  SRT_LOG(logs::cn.debug) << "HSREQ/rcv: cmd=" << SRT_CMD_HSREQ << "(HSREQ) len=" << lengthBytes << " vers=0x"
                          << Hex{words[SRT_HS_VERSION]} << " opts=0x" << Hex{words[SRT_HS_FLAGS]} << " delay="
                          << (lengthBytes >= 12 ? words[SRT_HS_LATENCY] >> 16 : 0);

  // Saved ahead of the checks because answers depend on both: fillSrtHandshake_HSRSP looks at the
  // version, and createSrtHandshake consults the flags before it adds a filter.
  peerSrtVersion_ = words[SRT_HS_VERSION];
  peerSrtFlags_ = words[SRT_HS_FLAGS];
  const uint32_t flags = peerSrtFlags_;

  if (hsVersion == 4 && peerSrtVersion_ >= kSrtVersion130) {
    SRT_LOG(logs::cn.error) << "HSREQ/rcv: With HSv4 version >= " << "1.3.0" << " is not acceptable.";
    rejectReason_ = REJ_ROGUE;
    return SRT_CMD_REJECT;
  }
  if (hsVersion > 4 && peerSrtVersion_ < kSrtVersion130) {
    SRT_LOG(logs::cn.error) << "HSREQ/rcv: With HSv5 version must be >= " << "1.3.0" << " .";
    rejectReason_ = REJ_ROGUE;
    return SRT_CMD_REJECT;
  }
  if (peerSrtVersion_ < config_.minPeerVersion) {
    SRT_LOG(logs::cn.error) << "HSREQ/rcv: Peer version: " << SrtVersionText(peerSrtVersion_)
                            << " is too old for requested: " << SrtVersionText(config_.minPeerVersion)
                            << " - REJECTING";
    rejectReason_ = REJ_VERSION;
    return SRT_CMD_REJECT;
  }

  peerRexmitFlag_ = (flags & SRT_OPT_REXMITFLG) != 0;

  const bool peerStream = (flags & SRT_OPT_STREAM) != 0;
  // Equality is the conflict, since the two values have opposite senses: messageApi true with the
  // peer's stream flag set, or both false, means that the sides use different APIs.
  if (config_.messageApi == peerStream) {
    SRT_LOG(logs::cn.error) << "HSREQ/rcv: Agent uses " << (config_.messageApi ? "MESSAGE" : "STREAM")
                            << " API, but the Peer declares " << (config_.messageApi ? "STREAM" : "MESSAGE")
                            << " API. Not compatible transmission type, rejecting.";
    rejectReason_ = REJ_MESSAGEAPI;
    return SRT_CMD_REJECT;
  }

  // Between 8 and 11 bytes there is no complete latency word. Flags that promise a latency then
  // contradict the message; without them the peer is accepted with timestamp-based delivery off
  // both ways.
  if (lengthBytes <= 11) {
    if ((flags & (SRT_OPT_TSBPDSND | SRT_OPT_TSBPDRCV)) != 0) {
      SRT_LOG(logs::cn.error) << "HSREQ/rcv: Peer sent only VERSION + FLAGS HSREQ, but TSBPD flags are set. Rejecting.";
      rejectReason_ = REJ_ROGUE;
      return SRT_CMD_REJECT;
    }
    SRT_LOG(logs::cn.warn) << "HSREQ/rcv: Peer sent only VERSION + FLAGS HSREQ, not getting any TSBPD settings.";
    rcvTsbpd_ = false;
    peerTsbpd_ = false;
    return SRT_CMD_HSRSP;
  }

  const uint32_t latency = words[SRT_HS_LATENCY];
  if ((flags & SRT_OPT_TSBPDSND) != 0) {
    if (config_.tsbpdMode) {
      rcvTsbpd_ = true;
      // What the peer sends is what we receive, so its low half is compared with our receiving
      // delay, and the larger of the two wins.
      tsbpdDelayMs_ = std::max(tsbpdDelayMs_, static_cast<int>(latency & 0xFFFF));
    } else {
      SRT_LOG(logs::cn.warn) << "HSREQ/rcv: Agent did not set rcv-TSBPD - ignoring proposed latency from peer";
    }
  }
  // Version 4 stops here: its latency word has one meaningful half, and the flags below are read
  // only from version-5 peers.
  if (hsVersion <= 4) return SRT_CMD_HSRSP;

  if ((flags & SRT_OPT_TSBPDRCV) != 0) {
    peerTsbpd_ = true;
    peerTsbpdDelayMs_ = std::max(peerTsbpdDelayMs_, static_cast<int>(latency >> 16));
  }
  if ((flags & SRT_OPT_TLPKTDROP) != 0) peerTooLateDrop_ = true;
  if ((flags & SRT_OPT_NAKREPORT) != 0) peerNakReport_ = true;
  return SRT_CMD_HSRSP;
}

int CUDT::processSrtMsg_HSRSP(const uint32_t* words, size_t lengthBytes, uint32_t timestampUs, int hsVersion) {
  // The message is dropped before any state changes, so earlier settings survive an answer that
  // such a peer should not send.
  if (hsVersion <= 4 && lengthBytes >= 4 && words[SRT_HS_VERSION] > 0x102FF) {
    SRT_LOG(logs::cn.error) << "HSRSP/rcv: With HSv4 a peer of version " << SrtVersionText(words[SRT_HS_VERSION])
                            << " must not answer with HSRSP - ignoring.";
    return SRT_CMD_NONE;
  }
  if (lengthBytes < 8) {
    SRT_LOG(logs::cn.error) << "HSRSP/rcv: cmd=" << SRT_CMD_HSRSP << "(HSRSP) len=" << lengthBytes << " invalid";
    return SRT_CMD_NONE;
  }
  // An estimate made earlier is kept, unlike in processSrtMsg_HSREQ, so a later answer does not
  // shift the time base.
  if (peerStartTime_.IsZero()) peerStartTime_ = Clock::Now() - Clock::FromMicroseconds(timestampUs);

  peerSrtVersion_ = words[SRT_HS_VERSION];
  peerSrtFlags_ = words[SRT_HS_FLAGS];
  const uint32_t flags = peerSrtFlags_;

  if (peerSrtVersion_ < config_.minPeerVersion) {
    SRT_LOG(logs::cn.error) << "HSRSP/rcv: Peer version: " << SrtVersionText(peerSrtVersion_)
                            << " is too old for requested: " << SrtVersionText(config_.minPeerVersion)
                            << " - REJECTING";
    rejectReason_ = REJ_VERSION;
    return SRT_CMD_REJECT;
  }

  // The latency word is read only when the block has one.
  if (lengthBytes >= 12) {
    const uint32_t latency = words[SRT_HS_LATENCY];
    if (hsVersion > 4) {
      if ((flags & SRT_OPT_TSBPDRCV) != 0) {
        peerTsbpd_ = true;
        // The delay is taken as it stands, without a maximum, because the responder has already
        // settled it. The halves swap roles: its receiving delay, in the high half, is the delay
        // for what we send.
        peerTsbpdDelayMs_ = static_cast<int>(latency >> 16);
      }
      if ((flags & SRT_OPT_TSBPDSND) != 0) {
        if (config_.tsbpdMode) {
          rcvTsbpd_ = true;
          tsbpdDelayMs_ = static_cast<int>(latency & 0xFFFF);
        } else {
          SRT_LOG(logs::cn.warn) << "HSRSP/rcv: BUG? Peer (responder) declares sending latency, but Agent "
                                    "turned off TSBPD.";
        }
      }
    } else if ((flags & SRT_OPT_TSBPDRCV) != 0) {
      peerTsbpd_ = true;
      // In version 4 the low half holds the responder's receiving delay, which is how
      // fillSrtHandshake_HSRSP writes it.
      peerTsbpdDelayMs_ = static_cast<int>(latency & 0xFFFF);
    }
  }

  // Each feature counts only from a certain local library version: above 1.0.4, 1.0.255 and
  // 1.1.255 in turn. The flags are only switched on here, so an absent one leaves the former
  // value.
  if (config_.libVersion > 0x10004 && (flags & SRT_OPT_TLPKTDROP) != 0) peerTooLateDrop_ = true;
  if (config_.libVersion > 0x100FF && (flags & SRT_OPT_NAKREPORT) != 0) peerNakReport_ = true;
  if (config_.libVersion > 0x101FF && (flags & SRT_OPT_REXMITFLG) != 0) peerRexmitFlag_ = true;
  hsReqRetryCount_ = 0;
  return SRT_CMD_NONE;
}

// ---- Version-4 SRT messages after the connection.

void CUDT::sendSrtMsg(int command, const uint32_t* words, size_t count) {
  constexpr size_t kMessageWords = 26;
  uint32_t message[kMessageWords] = {};
  size_t length = 0;
  int subtype = command;
  switch (command) {
    case SRT_CMD_HSREQ:
    case SRT_CMD_HSRSP:
      length = fillSrtHandshake(command, message, kMessageWords);
      break;
    case SRT_CMD_REJECT:
      // A rejection has the content of an HSRSP and differs only in its subtype. The start time
      // this needs is set by both handlers before they can return SRT_CMD_REJECT.
      length = fillSrtHandshake(SRT_CMD_HSRSP, message, kMessageWords);
      subtype = SRT_CMD_REJECT;
      break;
    case SRT_CMD_KMREQ:
    case SRT_CMD_KMRSP:
      length = packKmMessage(command, words, count, message, kMessageWords);
      break;
    default:
      SRT_LOG(logs::cn.error) << "sndSrtMsg: IPE: cmd=" << command << " unsupported";
      return;
  }
  // A fill call that failed has logged or recorded what it had to; nothing is sent.
  if (length == 0) return;
  Packet packet;
  const int32_t info = subtype;
  packet.PackControl(UMSG_EXT, &info, message, length * 4);
  sendToPeer(packet);
}

bool CUDT::processSrtMsg(const Packet& packet) {
  const size_t length = packet.GetLength();
  // Rounds up and pads with zeros, unlike ExtensionWords: 10 bytes become 3 words. The handlers
  // still get the byte length, so a partly filled word is not mistaken for a complete one.
  std::vector<uint32_t> words((length + 3) / 4, 0);
  if (length > 0) std::memcpy(words.data(), packet.GetPayload(), length);
  int result = SRT_CMD_NONE;
  switch (packet.GetSubtype()) {
    case SRT_CMD_HSREQ:
      result = processSrtMsg_HSREQ(words.data(), length, packet.GetTimestamp(), 4);
      break;
    case SRT_CMD_HSRSP:
      result = processSrtMsg_HSRSP(words.data(), length, packet.GetTimestamp(), 4);
      break;
    case SRT_CMD_KMREQ:
    case SRT_CMD_KMRSP:
      processSrtMsgKm(packet.GetSubtype(), words.data(), length);
      return true;
    default:
      return false;
  }
  // The test is against SRT_CMD_NONE, which is -1, because SRT_CMD_REJECT is 0 and must be sent
  // too. An HSRSP accepted here gives SRT_CMD_NONE, which ends the exchange.
  if (result != SRT_CMD_NONE) sendSrtMsg(result, nullptr, 0);
  // True means that the subtype was an SRT message, not that its content was accepted.
  return true;
}

void CUDT::handleSrtControlMessage(const Packet& packet) {
  if (!processSrtMsg(packet)) {
    // Subtypes that are no SRT message belong to the congestion controller.
    emitCongestionEvent(7, packet);
    return;
  }
  const int subtype = packet.GetSubtype();
  // Only a side that is not the initiator pushes the new settings into its receive buffer here,
  // after processSrtMsg has updated them.
  if ((subtype == SRT_CMD_HSREQ || subtype == SRT_CMD_HSRSP) && handshakeSide_ != HSD_INITIATOR) {
    // The lock is taken before the null test, so that the buffer is tested and changed under the
    // same hold.
    MutexGuard guard(rcvBufferLock_);
    if (receiveBuffer_ != nullptr) {
      receiveBuffer_->setPeerRexmitFlag(peerRexmitFlag_);
      // Without a receiving delay the buffer's delivery mode stays as it is; with one it gets the
      // peer's start time and the settled delay in milliseconds.
      if (rcvTsbpd_) {
        receiveBuffer_->setMode(peerStartTime_, false, Clock::FromMilliseconds(tsbpdDelayMs_));
      }
    }
  }
}

}  // namespace srt
