/*
 * Does the arithmetic of wrapping sequence and message numbers, and builds, converts, copies and
 * prints packets. A packet is a pair of I/O vectors, one fixed on its own header and one on a
 * payload that it either owns or only borrows; ownsPayload_ decides whether the payload is
 * deleted. PackControl fills in a control packet in host order, and the order conversions then
 * turn the header and, for control packets only, the body words.
 */
#include "srtcore/packet.h"

#include <arpa/inet.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "srtcore/handshake.h"
#include "srtcore/logging.h"

namespace srt {

namespace {

int64_t WrapDistanceAbs(int64_t d) { return d < 0 ? -d : d; }

}  // namespace

// Only the sign counts. A distance of THRESHOLD or more is taken as a wrap and flips it, so 0
// comes after 0x7FFFFFFF.
int32_t SeqNo::compare(int32_t a, int32_t b) {
  const int64_t d = static_cast<int64_t>(a) - b;
  return static_cast<int32_t>(WrapDistanceAbs(d) < THRESHOLD ? d : -d);
}

// Counts both ends and always runs upwards from a, through the wrap if b is smaller: from
// 0x7FFFFFFE to 1 there are 4 numbers.
int32_t SeqNo::span(int32_t a, int32_t b) {
  const int64_t d = static_cast<int64_t>(b) - a;
  return static_cast<int32_t>(a <= b ? d + 1 : d + 0x80000001LL);
}

// The signed number of steps from a to b by the shorter way: from 0x7FFFFFFE to 1 it is 3, and
// back again -3.
int32_t SeqNo::offset(int32_t a, int32_t b) {
  const int64_t d = static_cast<int64_t>(b) - a;
  if (WrapDistanceAbs(d) < THRESHOLD) return static_cast<int32_t>(d);
  return static_cast<int32_t>(a < b ? d - 0x80000000LL : d + 0x80000000LL);
}

// Wraps only at the upper end, so n must not take the sum below 0.
int32_t SeqNo::add(int32_t a, int32_t n) {
  const int64_t sum = static_cast<int64_t>(a) + n;
  return static_cast<int32_t>(MAX - a >= n ? sum : sum - 0x80000000LL);
}

// Wraps by MAX, where sequence numbers wrap by 2^31: the step from MAX to 1 counts as 1, so 0 has
// no place in the cycle.
int32_t MsgNo::offset(int32_t a, int32_t b) {
  int32_t d = b - a;
  if (b < a && a - b >= THRESHOLD) d += MAX;
  if (b >= a && b - a >= THRESHOLD) d -= MAX;
  return d;
}

Packet::Packet() {
  // The vector points into this very object, so a memberwise copy would refer to the header of
  // another packet; Clone builds a fresh one instead.
  vector_[0].iov_base = header_;
  vector_[0].iov_len = SRT_HEADER_SIZE;
  vector_[1].iov_base = nullptr;
  vector_[1].iov_len = 0;
}

Packet::~Packet() { FreePayload(); }

void Packet::AllocatePayload(size_t n) {
  // An owned buffer of the same length is kept along with its old contents.
  if (ownsPayload_ && vector_[1].iov_len == n) return;
  FreePayload();
  // At least one byte is allocated, so the payload pointer is not null even for length 0.
  char* buffer = new char[n > 0 ? n : 1];
  vector_[1].iov_base = buffer;
  vector_[1].iov_len = n;
  capacity_ = n;
  ownsPayload_ = true;
}

void Packet::FreePayload() {
  if (ownsPayload_) delete[] static_cast<char*>(vector_[1].iov_base);
  vector_[1].iov_base = nullptr;
  vector_[1].iov_len = 0;
  capacity_ = 0;
  ownsPayload_ = false;
}

// Hands an owned buffer to the caller, who must delete[] it. A borrowed payload gives nullptr, and
// the packet ends up empty in both cases.
char* Packet::ReleasePayload() {
  char* payload = ownsPayload_ ? static_cast<char*>(vector_[1].iov_base) : nullptr;
  ownsPayload_ = false;
  FreePayload();
  return payload;
}

// The old payload is freed first, so payload must not be the buffer this packet already owns. With
// owned set, it must come from new char[].
void Packet::SetPayload(char* payload, size_t length, bool owned) {
  FreePayload();
  vector_[1].iov_base = payload;
  vector_[1].iov_len = length;
  capacity_ = length;
  ownsPayload_ = owned;
}

void Packet::SetLengthAndCapacity(size_t length, size_t capacity) {
  vector_[1].iov_len = length;
  capacity_ = capacity;
}

void Packet::SetEncryptionKeyFlags(int flags) {
  header_[1] = (header_[1] & ~MSGNO_ENCKEYSPEC) | ((static_cast<uint32_t>(flags) & 3) << 27);
}

void Packet::SetRetransmitted(bool retransmitted) {
  header_[1] = retransmitted ? header_[1] | MSGNO_REXMIT : header_[1] & ~MSGNO_REXMIT;
}

int32_t Packet::GetMessageNumber(bool peerUsesRexmitFlag) const {
  return static_cast<int32_t>(header_[1] & (peerUsesRexmitFlag ? MSGNO_SEQ : MSGNO_SEQ_OLD));
}

// The body is borrowed, not copied, and must outlive the packet's use of it. Types that do not
// write header_[1] leave its earlier value in place.
void Packet::PackControl(int type, const int32_t* info, void* body, size_t size) {
  header_[0] = 0x80000000u | ((static_cast<uint32_t>(type) << 16) & 0x7FFF0000u);
  const uint32_t infoWord = info != nullptr ? static_cast<uint32_t>(*info) : 0;
  auto usePad = [this] {
    vector_[1].iov_base = &padWord_;
    vector_[1].iov_len = 4;
    capacity_ = 4;
  };
  auto useBody = [this, body, size] {
    vector_[1].iov_base = body;
    vector_[1].iov_len = size;
    capacity_ = size;
  };
  // Must come before the payload is pointed elsewhere, or an owned buffer would leak.
  FreePayload();
  switch (type) {
    case UMSG_HANDSHAKE:
    case UMSG_LOSSREPORT:
      useBody();
      break;
    case UMSG_KEEPALIVE:
      if (info != nullptr) header_[1] = infoWord;
      usePad();
      break;
    case UMSG_ACK:
      if (info != nullptr) header_[1] = infoWord;
      useBody();
      break;
    case UMSG_CGWARNING:
    case UMSG_SHUTDOWN:
      usePad();
      break;
    case UMSG_ACKACK:
    case UMSG_PEERERROR:
      header_[1] = infoWord;
      usePad();
      break;
    case UMSG_DROPREQ:
      header_[1] = infoWord;
      useBody();
      break;
    case UMSG_EXT:
      // Here info is not an argument word but the subtype, kept in the low 16 bits of the first
      // word.
      header_[0] |= infoWord & 0xFFFF;
      if (body != nullptr) {
        useBody();
      } else {
        usePad();
      }
      break;
    default:
      break;
  }
}

size_t Packet::BodyBytes() const {
  if (vector_[1].iov_base == nullptr || GetLength() == UINT32_MAX) return 0;
  // Bounded by the capacity, so a length larger than the buffer does not lead to reads past its
  // end.
  return std::min<size_t>(GetLength(), capacity_);
}

void Packet::ConvertBodyWords(bool toNetwork) {
  uint32_t* words = static_cast<uint32_t*>(vector_[1].iov_base);
  // Whole words only: of a 10-byte body, 8 bytes are converted and the last 2 stay as they are.
  const size_t count = BodyBytes() / 4;
  for (size_t i = 0; i < count; ++i) {
    uint32_t word;
    std::memcpy(&word, &words[i], 4);
    word = toNetwork ? htonl(word) : ntohl(word);
    std::memcpy(&words[i], &word, 4);
  }
}

void Packet::ToNetworkOrder() {
  // The body goes first, while the header can still be read in host order to tell control from
  // data. ToHostOrder reverses the steps for the same reason.
  if (IsControl()) ConvertBodyWords(true);
  for (uint32_t& word : header_) word = htonl(word);
}

void Packet::ToHostOrder() {
  for (uint32_t& word : header_) word = ntohl(word);
  if (IsControl()) ConvertBodyWords(false);
}

// The copy owns its payload even when this packet only borrows one, and its capacity is just the
// length.
std::unique_ptr<Packet> Packet::Clone() const {
  auto copy = std::make_unique<Packet>();
  std::memcpy(copy->header_, header_, sizeof(header_));
  copy->AllocatePayload(GetLength());
  if (GetLength() > 0) std::memcpy(copy->GetPayload(), GetPayload(), GetLength());
  copy->peerAddress_ = peerAddress_;
  return copy;
}

// The masks keep each index inside its table. 0xE4000000 reads as PB_SOLO ORD_REQUIRED EK_NOENC
// SN_REXMIT.
std::string Packet::MessageFlagsText(uint32_t word) {
  static const char* const boundaries[] = {"PB_SUBSEQUENT", "PB_LAST", "PB_FIRST", "PB_SOLO"};
  static const char* const orders[] = {"ORD_RELAXED", "ORD_REQUIRED"};
  static const char* const keys[] = {"EK_NOENC", "EK_EVEN", "EK_ODD", "EK*ERROR"};
  static const char* const rexmits[] = {"SN_ORIGINAL", "SN_REXMIT"};
  std::string text = boundaries[word >> 30];
  text += ' ';
  text += orders[(word >> 29) & 1];
  text += ' ';
  text += keys[(word >> 27) & 3];
  text += ' ';
  text += rexmits[(word >> 26) & 1];
  return text;
}

// Expects the packet in host order, as the header fields and body words are printed as they stand.
std::string Packet::PacketText() const {
  std::string text = "TARGET=@" + std::to_string(header_[3]) + " ";
  if (IsControl()) {
    const int type = GetControlType();
    text += "CONTROL: size=" + std::to_string(GetLength()) +
            " type=" + controlTypeName(type, GetSubtype());
    if (type == UMSG_HANDSHAKE) {
      HandshakeRecord record;
      text += " HS: ";
      text += record.load(GetPayload(), BodyBytes()) == 0 ? handshakeText(record)
                                                          : std::string("(short body)");
    } else {
      char hex[16];
      std::snprintf(hex, sizeof(hex), "%x", header_[1]);
      text += " ARG: 0x" + std::string(hex) + " " + std::to_string(header_[1]) + " [ ";
      const char* body = GetPayload();
      const size_t count = BodyBytes() / 4;
      for (size_t i = 0; i < count; ++i) {
        uint32_t word;
        std::memcpy(&word, body + i * 4, 4);
        // A word with bit 31 set is shown in angle brackets without that bit, so a loss range
        // 100-105 prints as <100> 105.
        if ((word & 0x80000000u) != 0) {
          text += '<';
          text += std::to_string(word & 0x7FFFFFFFu);
          text += '>';
        } else {
          text += std::to_string(word);
        }
        text += ' ';
      }
      text += "]";
    }
  } else {
    text += "DATA: size=" + std::to_string(GetLength()) + " " +
            FormatBufferStamp(GetPayload(), BodyBytes()) + " #" +
            std::to_string(GetMessageNumber(true)) + " %" + std::to_string(GetSequenceNumber()) +
            " " + MessageFlagsText(header_[1]);
  }
  return text;
}

}  // namespace srt
