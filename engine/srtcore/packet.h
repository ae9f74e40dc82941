// One SRT packet as it goes over UDP: a 16-byte header of four 32-bit words and a payload.
// A data packet (bit 31 of word 0 clear) carries a piece of a user message; a control
// packet's body is a sequence of 32-bit words. The words are kept in host order and turned
// around by the channel for the wire; data payloads are never touched.
//
// Beside the packet: the 31-bit sequence and 26-bit message number arithmetic that every part
// of the library compares and advances numbers with, and the control type codes.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "srtcore/common.h"

namespace srt {

enum ControlType : int {
  UMSG_HANDSHAKE = 0,
  UMSG_KEEPALIVE = 1,
  UMSG_ACK = 2,
  UMSG_LOSSREPORT = 3,
  UMSG_CGWARNING = 4,
  UMSG_SHUTDOWN = 5,
  UMSG_ACKACK = 6,
  UMSG_DROPREQ = 7,
  UMSG_PEERERROR = 8,
  UMSG_EXT = 0x7FFF,
};

// Subtypes of UMSG_EXT; the same numbers name the handshake's extension blocks.
enum ExtensionType : int {
  EXT_NONE = 0,
  EXT_HSREQ = 1,
  EXT_HSRSP = 2,
  EXT_KMREQ = 3,
  EXT_KMRSP = 4,
  EXT_SID = 5,
  EXT_CONGCTL = 6,
  EXT_FILTER = 7,
  EXT_GROUP = 8,
};

// Position of a data packet in its message (bits 31-30 of word 1).
enum PacketBoundary : int { PB_SUBSEQUENT = 0, PB_LAST = 1, PB_FIRST = 2, PB_SOLO = 3 };
// Key flags of a data packet (bits 28-27 of word 1).
enum EncryptionKeyFlags : int { EK_NOENC = 0, EK_EVEN = 1, EK_ODD = 2 };

// Bits of word 1 of a data packet.
constexpr uint32_t MSGNO_PACKET_BOUNDARY = 0xC0000000;
constexpr uint32_t MSGNO_PB_FIRST = 0x80000000;
constexpr uint32_t MSGNO_PB_LAST = 0x40000000;
constexpr uint32_t MSGNO_PACKET_INORDER = 0x20000000;
constexpr uint32_t MSGNO_ENCKEYSPEC = 0x18000000;
constexpr uint32_t MSGNO_REXMIT = 0x04000000;
constexpr uint32_t MSGNO_SEQ = 0x03FFFFFF;
constexpr uint32_t MSGNO_SEQ_OLD = 0x07FFFFFF;

constexpr size_t SRT_HEADER_SIZE = 16;

// 31-bit sequence numbers: 0 .. MAX, after MAX comes 0; -1 means none. Raw differences below
// THRESHOLD are taken at face value, larger ones as having wrapped.
struct SeqNo {
  static constexpr int32_t MAX = 0x7FFFFFFF;
  static constexpr int32_t THRESHOLD = 0x3FFFFFFF;

  // Only the sign means something: positive when a is after b.
  static int32_t compare(int32_t a, int32_t b);
  // The count of numbers from a to b, both included.
  static int32_t span(int32_t a, int32_t b);
  // The signed distance from a to b.
  static int32_t offset(int32_t a, int32_t b);
  static int32_t next(int32_t a) { return a == MAX ? 0 : a + 1; }
  static int32_t previous(int32_t a) { return a == 0 ? MAX : a - 1; }
  // a advanced by n >= 0.
  static int32_t add(int32_t a, int32_t n);
};

// 26-bit message numbers: 1 .. MAX (0 is never used); -1 means none.
struct MsgNo {
  static constexpr int32_t MAX = 0x3FFFFFF;
  static constexpr int32_t THRESHOLD = 0x1FFFFFF;

  static int32_t next(int32_t a) { return a + 1 > MAX ? 1 : a + 1; }
  static int32_t offset(int32_t a, int32_t b);
};

class Packet {
 public:
  Packet();
  ~Packet();
  Packet(const Packet&) = delete;
  Packet& operator=(const Packet&) = delete;

  // A buffer of n bytes that the packet owns (the present one when it is already owned and
  // n long).
  void AllocatePayload(size_t n);
  void FreePayload();
  // Hands an owned payload to the caller (null when the payload is borrowed) and empties it.
  char* ReleasePayload();

  char* GetPayload() const { return static_cast<char*>(vector_[1].iov_base); }
  uint32_t GetLength() const { return static_cast<uint32_t>(vector_[1].iov_len); }
  // -1 marks that nothing usable was received.
  void SetLength(int64_t n) { vector_[1].iov_len = static_cast<uint32_t>(n); }
  // Lends the packet a payload buffer (a send-buffer block, a receive unit, a caller's body).
  void SetPayload(char* payload, size_t length, bool owned = false);
  void SetLengthAndCapacity(size_t length, size_t capacity);
  size_t GetCapacity() const { return capacity_; }
  // Header and payload, for one vectored send or receive.
  iovec* GetVector() { return vector_; }

  uint32_t* header() { return header_; }
  const uint32_t* header() const { return header_; }
  bool IsControl() const { return (header_[0] & 0x80000000) != 0; }

  int32_t GetSequenceNumber() const { return static_cast<int32_t>(header_[0] & 0x7FFFFFFF); }
  void SetSequenceNumber(int32_t seq) { header_[0] = static_cast<uint32_t>(seq) & 0x7FFFFFFF; }
  int GetControlType() const { return static_cast<int>((header_[0] >> 16) & 0x7FFF); }
  int GetSubtype() const { return static_cast<int>(header_[0] & 0xFFFF); }
  uint32_t GetControlInfo() const { return header_[1]; }
  uint32_t GetMessageWord() const { return header_[1]; }
  void SetMessageWord(uint32_t word) { header_[1] = word; }
  int GetPosition() const { return static_cast<int>(header_[1] >> 30); }
  bool GetInOrder() const { return (header_[1] & MSGNO_PACKET_INORDER) != 0; }
  int GetEncryptionKeyFlags() const { return static_cast<int>((header_[1] >> 27) & 3); }
  void SetEncryptionKeyFlags(int flags);
  bool GetRetransmitted() const { return (header_[1] & MSGNO_REXMIT) != 0; }
  void SetRetransmitted(bool retransmitted);
  // 26 bits when the peer uses the retransmission flag, 27 when it does not.
  int32_t GetMessageNumber(bool peerUsesRexmitFlag = true) const;
  uint32_t GetTimestamp() const { return header_[2]; }
  void SetTimestamp(uint32_t timestamp) { header_[2] = timestamp; }
  uint32_t GetDestinationId() const { return header_[3]; }
  void SetDestinationId(uint32_t id) { header_[3] = id; }

  // Makes a control packet of `type`: word 0 and, as the type needs, word 1 from `info`
  // (the subtype for UMSG_EXT), and the body (borrowed) or the 4-byte pad word.
  void PackControl(int type, const int32_t* info, void* body, size_t size);

  void ToNetworkOrder();
  void ToHostOrder();

  // A copy with a payload of its own (its capacity is that payload's length); the pad word is
  // not copied.
  std::unique_ptr<Packet> Clone() const;

  SocketAddress& peerAddress() { return peerAddress_; }
  const SocketAddress& peerAddress() const { return peerAddress_; }

  // "PB_SOLO ORD_REQUIRED EK_NOENC SN_ORIGINAL" for a word 1.
  static std::string MessageFlagsText(uint32_t word);
  // One line for log lines.
  std::string PacketText() const;

 private:
  // The payload bytes that lie within the buffer: none for a packet marked "nothing
  // received" (length -1), never more than the buffer holds.
  size_t BodyBytes() const;
  void ConvertBodyWords(bool toNetwork);

  uint32_t header_[4] = {};
  iovec vector_[2];
  uint32_t padWord_ = 0;
  bool ownsPayload_ = false;
  SocketAddress peerAddress_;
  size_t capacity_ = 0;
};

}  // namespace srt
