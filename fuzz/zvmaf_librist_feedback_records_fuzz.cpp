// The walk of a RIST packet's feedback records, in code and as the socket filter of an endpoint
// without a secret runs it in the kernel: the two give the same verdict on every datagram, and
// the code reads nothing outside it. A datagram the rule keeps out never reaches the socket's
// reader; one it lets through arrives whole.
//
// Input: a first byte, whose bits 0 and 1 choose where the records start (0 inside GRE, as in
// the main profile; 1 at the datagram's start, as in the simple profile; 2 or 3 inside GRE
// beside the encrypted packets, which pass whole, as a sender with a secret takes them); the
// rest is the datagram.
// Each framing has its loopback socket with the filter, and a peer that sends the datagram and
// then a marker: the first datagram the socket gives is the input's when the filter let it
// through, the marker when it did not.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "zvmaf/librist/zvmaf_librist_plain_packets.h"

namespace {

namespace internals = zvmaf::librist::internals;

// At most what one UDP datagram over IPv4 holds.
constexpr size_t kMaxDatagram = 65507;

class Pair {
 public:
  explicit Pair(internals::RecordFraming framing)
      : receiver_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)),
        peer_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    const int buffer = 1 << 20;
    const timeval patience{5, 0};
    if (::bind(receiver_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(receiver_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::connect(peer_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::setsockopt(receiver_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer)) != 0 ||
        ::setsockopt(peer_, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof(buffer)) != 0 ||
        ::setsockopt(receiver_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof(patience)) != 0 ||
        !internals::KeepOutLoopRecords(receiver_, framing)) {
      __builtin_trap();
    }
  }

  // Whether the filter let `datagram` through, checked to arrive whole.
  bool Through(const std::vector<uint8_t>& datagram) {
    if (::send(peer_, datagram.data(), datagram.size(), 0) != static_cast<ssize_t>(datagram.size()) ||
        ::send(peer_, kMarker, sizeof(kMarker), 0) != static_cast<ssize_t>(sizeof(kMarker))) {
      __builtin_trap();
    }
    const ssize_t first = ::recv(receiver_, received_.data(), received_.size(), 0);
    if (first < 0) __builtin_trap();  // neither came
    if (IsMarker(first)) return false;
    if (static_cast<size_t>(first) != datagram.size() ||
        (first > 0 && std::memcmp(received_.data(), datagram.data(), datagram.size()) != 0)) {
      __builtin_trap();  // another datagram, or one cut
    }
    if (!IsMarker(::recv(receiver_, received_.data(), received_.size(), 0))) __builtin_trap();
    return true;
  }

  // A packet of another protocol in GRE, which each filter lets through.
  static constexpr uint8_t kMarker[] = {0x00, 0x08, 0x88, 0xB5};

 private:
  bool IsMarker(ssize_t got) const {
    return got == static_cast<ssize_t>(sizeof(kMarker)) &&
           std::memcmp(received_.data(), kMarker, sizeof(kMarker)) == 0;
  }

  int receiver_;
  int peer_;
  std::vector<uint8_t> received_ = std::vector<uint8_t>(kMaxDatagram + 1);
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size - 1 > kMaxDatagram) return 0;
  using internals::RecordFraming;
  static const RecordFraming framings[] = {RecordFraming::kGre, RecordFraming::kRtp,
                                           RecordFraming::kGreBesideEncrypted};
  static Pair pairs[] = {Pair(framings[0]), Pair(framings[1]), Pair(framings[2])};
  const int chosen = (data[0] & 3) == 3 ? 2 : data[0] & 3;
  const RecordFraming framing = framings[chosen];
  // A copy of its own, so that a read past the datagram is one past its allocation.
  const std::vector<uint8_t> datagram(data + 1, data + size);
  const bool holds = internals::RecordsHoldTheReader(datagram.data(), datagram.size(), framing);
  // The marker itself passes, and tells nothing of itself.
  if (datagram.size() == sizeof(Pair::kMarker) &&
      std::memcmp(datagram.data(), Pair::kMarker, sizeof(Pair::kMarker)) == 0) {
    if (holds) __builtin_trap();
    return 0;
  }
  const bool through = pairs[chosen].Through(datagram);
  if (holds == through) __builtin_trap();
  return 0;
}
