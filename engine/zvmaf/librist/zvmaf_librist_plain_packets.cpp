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

bool HoldsTheFilter(int fd) {
  sock_filter held[kKeepEncryptedLength];
  socklen_t length = kKeepEncryptedLength;
  return getsockopt(fd, SOL_SOCKET, SO_GET_FILTER, held, &length) == 0 && length == kKeepEncryptedLength &&
         std::memcmp(held, kKeepEncrypted, sizeof(kKeepEncrypted)) == 0;
}

}  // namespace

int SocketOfLine(const char* text) {
  if (text == nullptr) return -1;
  const int listening = NumberAfter(text, "Starting in URL listening mode (socket# ");
  return listening >= 0 ? listening : NumberAfter(text, "Starting in URL connect mode (");
}

bool KeepOutPlainPackets(int fd) {
  if (fd < 0) return false;
  int type = 0;
  socklen_t typeLength = sizeof(type);
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_DGRAM) return false;
  sock_fprog program{};
  program.len = kKeepEncryptedLength;
  program.filter = const_cast<sock_filter*>(kKeepEncrypted);
  return setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof(program)) == 0;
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
