#include "zvmaf/librist/zvmaf_librist_plain_packets.h"

#include <linux/filter.h>
#include <linux/sock_diag.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace zvmaf {
namespace librist {
namespace internals {

namespace {

// The GRE header's key bit, in its first byte.
constexpr uint32_t kGreKeyBit = 0x20;

// A UDP socket's filter sees the datagram from its UDP header on: the GRE header follows it.
// A datagram too short to hold the byte is dropped as well.
const sock_filter kKeepEncrypted[] = {
    {BPF_LD | BPF_B | BPF_ABS, 0, 0, 8},
    {BPF_JMP | BPF_JSET | BPF_K, 1, 0, kGreKeyBit},
    {BPF_RET | BPF_K, 0, 0, 0},
    {BPF_RET | BPF_K, 0, 0, 0xFFFFFFFF},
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

}  // namespace internals
}  // namespace librist
}  // namespace zvmaf
