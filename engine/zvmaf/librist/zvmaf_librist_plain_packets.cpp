#include "zvmaf/librist/zvmaf_librist_plain_packets.h"

#include <linux/filter.h>
#include <linux/sock_diag.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace zvmaf {
namespace librist {
namespace internals {

namespace {

// The GRE header's bits, in its first byte: checksum, key, sequence.
constexpr uint32_t kGreChecksumBit = 0x80;
constexpr uint32_t kGreKeyAndSequenceBits = 0x30;

// A UDP socket's filter sees the datagram from its UDP header on: the GRE header follows it,
// its key field (the nonce) at its byte 4, or 8 after a checksum. A datagram too short to hold
// what is looked at is dropped as well.
constexpr uint32_t kGre = 8;
const sock_filter kKeepEncrypted[] = {
    /* 0 */ {BPF_LD | BPF_B | BPF_ABS, 0, 0, kGre},
    /* 1 */ {BPF_ALU | BPF_AND | BPF_K, 0, 0, kGreKeyAndSequenceBits},
    /* 2 */ {BPF_JMP | BPF_JEQ | BPF_K, 0, 7, kGreKeyAndSequenceBits},
    /* 3 */ {BPF_LD | BPF_B | BPF_ABS, 0, 0, kGre},
    /* 4 */ {BPF_JMP | BPF_JSET | BPF_K, 2, 0, kGreChecksumBit},
    /* 5 */ {BPF_LD | BPF_W | BPF_ABS, 0, 0, kGre + 4},
    /* 6 */ {BPF_JMP | BPF_JA, 0, 0, 1},
    /* 7 */ {BPF_LD | BPF_W | BPF_ABS, 0, 0, kGre + 8},
    /* 8 */ {BPF_JMP | BPF_JEQ | BPF_K, 1, 0, 0},
    /* 9 */ {BPF_RET | BPF_K, 0, 0, 0xFFFFFFFF},
    /* 10 */ {BPF_RET | BPF_K, 0, 0, 0},
};
constexpr size_t kKeepEncryptedLength = sizeof(kKeepEncrypted) / sizeof(kKeepEncrypted[0]);

constexpr uint32_t kGreSequenceBit = 0x10;

// The bytes of the fields after the GRE header's first 4, as librist reads them: the checksum's
// and the sequence number's, and the key's only beside the sequence number (with the key bit
// alone, the reduced header follows the first 4).
size_t GreFieldBytes(uint8_t bits) {
  size_t bytes = 0;
  for (const uint32_t field : {kGreChecksumBit, kGreSequenceBit, kGreKeyAndSequenceBits}) {
    if ((bits & field) == field) bytes += 4;
  }
  return bytes;
}

constexpr uint32_t kUdp = 8;
constexpr uint32_t kKeep = 0xFFFFFFFF;
constexpr uint32_t kReducedProtocol = 0x88B6;
constexpr uint32_t kStreamPayloadType = 0x21;

// The records' walk in the kernel, the same as RecordsHoldTheReader: the filter has no loop, so
// each record that may come has its steps of its own, and a record after the last of them keeps
// the datagram out. X holds where the next record starts, never past the datagram's end.
std::vector<sock_filter> WalkProgram(RecordFraming framing) {
  std::vector<sock_filter> p;
  const auto op = [&p](uint16_t code, uint32_t k, uint8_t jt = 0, uint8_t jf = 0) {
    p.push_back({code, jt, jf, k});
  };
  if (framing == RecordFraming::kGreBesideEncrypted) {
    // The encrypted pass as they do the filter that keeps only those; what that one drops is
    // walked (its last instruction, the drop, is where the walk starts).
    p.assign(kKeepEncrypted, kKeepEncrypted + kKeepEncryptedLength - 1);
  }
  if (framing != RecordFraming::kRtp) {
    op(BPF_LD | BPF_W | BPF_LEN, 0);
    op(BPF_JMP | BPF_JGE | BPF_K, kUdp + 4, 1, 0);
    op(BPF_RET | BPF_K, kKeep);
    op(BPF_LD | BPF_H | BPF_ABS, kUdp + 2);
    op(BPF_JMP | BPF_JEQ | BPF_K, kReducedProtocol, 1, 0);
    op(BPF_RET | BPF_K, kKeep);
    // M[0] the header's bits, M[1] where the header ends: the fields its bits announce
    // (GreFieldBytes), then the reduced header's ports.
    op(BPF_LD | BPF_B | BPF_ABS, kUdp);
    op(BPF_ST, 0);
    op(BPF_LD | BPF_IMM, kUdp + 4 + 4);
    op(BPF_ST, 1);
    for (const uint32_t bits : {kGreChecksumBit, kGreSequenceBit, kGreKeyAndSequenceBits}) {
      op(BPF_LD | BPF_MEM, 0);
      op(BPF_ALU | BPF_AND | BPF_K, bits);
      op(BPF_JMP | BPF_JEQ | BPF_K, bits, 0, 3);
      op(BPF_LD | BPF_MEM, 1);
      op(BPF_ALU | BPF_ADD | BPF_K, 4);
      op(BPF_ST, 1);
    }
    op(BPF_LDX | BPF_MEM, 1);
  } else {
    op(BPF_LDX | BPF_IMM, kUdp);
  }
  // A header longer than the datagram: librist reads no record of it.
  op(BPF_LD | BPF_W | BPF_LEN, 0);
  op(BPF_JMP | BPF_JGE | BPF_X, 0, 1, 0);
  op(BPF_RET | BPF_K, kKeep);
  // A packet of the stream (the payload type of MPEG transport, with or without the marker).
  op(BPF_ALU | BPF_SUB | BPF_X, 0);
  op(BPF_JMP | BPF_JGE | BPF_K, 2, 0, 4);
  op(BPF_LD | BPF_B | BPF_IND, 1);
  op(BPF_ALU | BPF_AND | BPF_K, 0x7F);
  op(BPF_JMP | BPF_JEQ | BPF_K, kStreamPayloadType, 0, 1);
  op(BPF_RET | BPF_K, kKeep);
  for (int record = 0; record < kMostFeedbackRecords; ++record) {
    op(BPF_LD | BPF_W | BPF_LEN, 0);
    op(BPF_ALU | BPF_SUB | BPF_X, 0);
    op(BPF_JMP | BPF_JEQ | BPF_K, 0, 12, 0);  // the end of the datagram: kept
    op(BPF_JMP | BPF_JGE | BPF_K, 4, 1, 0);
    op(BPF_RET | BPF_K, 0);  // a header cut short
    op(BPF_LD | BPF_H | BPF_IND, 2);
    op(BPF_ALU | BPF_ADD | BPF_K, 1);
    op(BPF_ALU | BPF_LSH | BPF_K, 2);
    op(BPF_ALU | BPF_AND | BPF_K, 0xFFFF);
    op(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 1);
    op(BPF_RET | BPF_K, 0);  // a size of 0
    op(BPF_ALU | BPF_ADD | BPF_X, 0);
    op(BPF_MISC | BPF_TAX, 0);
    op(BPF_LD | BPF_W | BPF_LEN, 0);
    op(BPF_JMP | BPF_JGE | BPF_X, 0, 1, 0);
    op(BPF_RET | BPF_K, kKeep);  // a record past the end, which librist refuses
  }
  // Kept when the last record that may come ended the datagram.
  op(BPF_LD | BPF_W | BPF_LEN, 0);
  op(BPF_ALU | BPF_SUB | BPF_X, 0);
  op(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 1);
  op(BPF_RET | BPF_K, kKeep);
  op(BPF_RET | BPF_K, 0);
  return p;
}

constexpr RecordFraming kFramings[] = {RecordFraming::kGre, RecordFraming::kRtp,
                                       RecordFraming::kGreBesideEncrypted};

const std::vector<sock_filter>& Walk(RecordFraming framing) {
  static const std::vector<sock_filter> programs[] = {WalkProgram(kFramings[0]), WalkProgram(kFramings[1]),
                                                      WalkProgram(kFramings[2])};
  return programs[static_cast<size_t>(std::find(std::begin(kFramings), std::end(kFramings), framing) -
                                      std::begin(kFramings))];
}

bool Attach(int fd, const sock_filter* program, size_t length) {
  if (fd < 0) return false;
  int type = 0;
  socklen_t typeLength = sizeof(type);
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_DGRAM) return false;
  sock_fprog attached{};
  attached.len = static_cast<unsigned short>(length);
  attached.filter = const_cast<sock_filter*>(program);
  return setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &attached, sizeof(attached)) == 0;
}

// The number that follows `prefix` at the start of `text` and ends at a ')', or -1.
int NumberAfter(const char* text, const char* prefix) {
  const size_t length = std::strlen(prefix);
  if (std::strncmp(text, prefix, length) != 0) return -1;
  int64_t number = 0;
  const char* digit = text + length;
  if (*digit < '0' || *digit > '9') return -1;
  for (; *digit >= '0' && *digit <= '9'; ++digit) {
    number = number * 10 + (*digit - '0');
    if (number > 0x7FFFFFFF) return -1;
  }
  return *digit == ')' ? static_cast<int>(number) : -1;
}

bool Holds(const std::vector<sock_filter>& held, const sock_filter* program, size_t length) {
  return held.size() == length && std::memcmp(held.data(), program, length * sizeof(sock_filter)) == 0;
}

// Whether `fd` holds one of the filters here.
bool HoldsTheFilter(int fd) {
  socklen_t length = 0;
  if (getsockopt(fd, SOL_SOCKET, SO_GET_FILTER, nullptr, &length) != 0 || length == 0) return false;
  std::vector<sock_filter> held(length);
  if (getsockopt(fd, SOL_SOCKET, SO_GET_FILTER, held.data(), &length) != 0) return false;
  held.resize(length);
  if (Holds(held, kKeepEncrypted, kKeepEncryptedLength)) return true;
  for (const RecordFraming framing : kFramings) {
    if (Holds(held, Walk(framing).data(), Walk(framing).size())) return true;
  }
  return false;
}

}  // namespace

int SocketOfLine(const char* text) {
  if (text == nullptr) return -1;
  const int listening = NumberAfter(text, "Starting in URL listening mode (socket# ");
  return listening >= 0 ? listening : NumberAfter(text, "Starting in URL connect mode (");
}

bool KeepOutPlainPackets(int fd) { return Attach(fd, kKeepEncrypted, kKeepEncryptedLength); }

bool KeepOutLoopRecords(int fd, RecordFraming framing) {
  const std::vector<sock_filter>& program = Walk(framing);
  return Attach(fd, program.data(), program.size());
}

bool RecordsHoldTheReader(const uint8_t* datagram, size_t size, RecordFraming framing) {
  if (datagram == nullptr) size = 0;
  size_t at = 0;
  if (framing == RecordFraming::kGreBesideEncrypted) {
    // The encrypted pass; a header too short to tell is dropped.
    if (size == 0) return true;
    if ((datagram[0] & kGreKeyAndSequenceBits) == kGreKeyAndSequenceBits) {
      const size_t nonce = (datagram[0] & kGreChecksumBit) != 0 ? 8 : 4;
      if (size < nonce + 4) return true;
      if ((datagram[nonce] | datagram[nonce + 1] | datagram[nonce + 2] | datagram[nonce + 3]) != 0) {
        return false;
      }
    }
  }
  if (framing != RecordFraming::kRtp) {
    if (size < 4 || ((datagram[2] << 8) | datagram[3]) != kReducedProtocol) return false;
    at = 4 + GreFieldBytes(datagram[0]) + 4;
    if (at > size) return false;
  }
  if (size - at >= 2 && (datagram[at + 1] & 0x7F) == kStreamPayloadType) return false;
  for (int record = 0; record < kMostFeedbackRecords; ++record) {
    const size_t left = size - at;
    if (left == 0) return false;
    if (left < 4) return true;
    const uint16_t bytes = static_cast<uint16_t>(4 * (((datagram[at + 2] << 8) | datagram[at + 3]) + 1));
    if (bytes == 0) return true;
    if (bytes > left) return false;
    at += bytes;
  }
  return at != size;
}

bool StampArrivals(int fd) {
  const int on = 1;
  return fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof(on)) == 0;
}

bool HeadDatagramStamp(int fd, int64_t& stampNS) {
  if (fd < 0) return false;
  int on = 0;
  socklen_t length = sizeof(on);
  if (getsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, &length) != 0 || on == 0) return false;
  char byte = 0;
  iovec part{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof(control);
  if (::recvmsg(fd, &message, MSG_PEEK | MSG_DONTWAIT) < 0) return false;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
    timespec stamp{};
    std::memcpy(&stamp, CMSG_DATA(c), sizeof(stamp));
    stampNS = static_cast<int64_t>(stamp.tv_sec) * 1000000000LL + stamp.tv_nsec;
    return true;
  }
  return false;
}

int64_t DroppedPackets(int fd) {
  if (fd < 0 || !HoldsTheFilter(fd)) return -1;
  uint32_t memory[SK_MEMINFO_VARS] = {};
  socklen_t length = sizeof(memory);
  if (getsockopt(fd, SOL_SOCKET, SO_MEMINFO, memory, &length) != 0 || length <= SK_MEMINFO_DROPS * sizeof(uint32_t)) {
    return -1;
  }
  return memory[SK_MEMINFO_DROPS];
}

std::string NextDatagramHost(int fd, int waitMS) {
  if (fd < 0) return std::string();
  pollfd readable{fd, POLLIN, 0};
  if (::poll(&readable, 1, waitMS) != 1 || (readable.revents & POLLIN) == 0) return std::string();
  sockaddr_storage from{};
  socklen_t length = sizeof(from);
  char byte = 0;
  if (::recvfrom(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length) < 0) {
    return std::string();
  }
  char host[NI_MAXHOST] = {};
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&from), length, host, sizeof(host), nullptr, 0,
                    NI_NUMERICHOST) != 0) {
    return std::string();
  }
  // An IPv4 sender of a socket that takes both families, as it is known.
  const std::string text = host;
  const std::string mapped = "::ffff:";
  if (text.compare(0, mapped.size(), mapped) == 0 && text.find('.') != std::string::npos) return text.substr(mapped.size());
  return text;
}

bool PlainPackets::Look(int64_t nowMS, int64_t dropped, uint64_t read) {
  const int64_t fresh = std::max<int64_t>(0, dropped - dropped_);
  dropped_ = dropped;
  if (read != read_) {
    read_ = read;
    rule_.Read();
    return false;
  }
  bool due = false;
  for (int64_t i = 0; i < std::min<int64_t>(fresh, kDroppedBeforeReport); ++i) due = rule_.Failed(nowMS) || due;
  return due;
}

bool StalledReading::Look(int64_t nowMS, bool waiting, int64_t stampNS) {
  if (told_) return false;
  if (!waiting || !seen_ || stampNS != stampNS_) {
    seen_ = waiting;
    stampNS_ = stampNS;
    sinceMS_ = nowMS;
    return false;
  }
  if (nowMS - sinceMS_ < kStalledMS) return false;
  told_ = true;
  return true;
}

}  // namespace internals
}  // namespace librist
}  // namespace zvmaf
