// Handshakes from the fuzzer reach our SRT library's connecting sockets as their peer's would:
// a caller gets the datagram as the listener's answer to its INDUCTION request, and a
// rendezvous socket as its peer's handshake while it waves. A socket of the harness plays the
// peer. The first byte of an input picks: bit 0 the receiver (a caller, a rendezvous socket),
// bit 1 a passphrase on it, bit 2 (rendezvous) whether a zero destination id becomes the
// socket's own, as it always does for a caller; the rest is the datagram. Each input meets a
// fresh socket; behind the datagram a sound answer follows, and the input ends once the socket
// has answered that too or stopped connecting, so that what the datagram reached counts for
// that input.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "srtcore/logging.h"
#include "srtcore/socket_options.h"
#include "srtcore/srt.h"
#include "srtcore_fuzz_wire.h"

namespace {

constexpr size_t kHeaderSize = 16;
constexpr size_t kDestinationAt = 12;
constexpr size_t kBodyAt = kHeaderSize;
constexpr size_t kExtensionAt = kBodyAt + 4;
constexpr size_t kRequestTypeAt = kBodyAt + 20;
constexpr size_t kSourceIdAt = kBodyAt + 24;
constexpr size_t kCookieAt = kBodyAt + 28;
constexpr size_t kHandshakeEnd = kBodyAt + 48;
constexpr int32_t kWaveAHand = 0;
constexpr int32_t kInduction = 1;
constexpr int32_t kConclusion = -1;
// The played peer's socket id and cookie.
constexpr uint32_t kPeerId = 0x5A5A;
constexpr uint32_t kPeerCookie = 0x5EED;
// How long a socket may take to send its next handshake.
constexpr int kAnswerMs = 2000;

class HandshakePeer {
 public:
  HandshakePeer() {
    srt::LogSettings::Global().SetMaxLevel(srt::LOG_FATAL);
    if (srt_library_start() < 0) SrtFuzzSetupFailed("srt_library_start");
    peer_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    peerAddress_ = SrtFuzzLoopback(0);
    socklen_t length = sizeof(peerAddress_);
    if (peer_ < 0 || ::bind(peer_, reinterpret_cast<sockaddr*>(&peerAddress_), sizeof(peerAddress_)) != 0 ||
        ::getsockname(peer_, reinterpret_cast<sockaddr*>(&peerAddress_), &length) != 0) {
      SrtFuzzSetupFailed("the played peer's socket");
    }
    // The sockets of the inputs bind to the addresses these hold, so that they share their UDP
    // sockets and threads instead of starting their own for every input.
    callerAnchor_ = Anchor(false, callerAddress_);
    rendezvousAnchor_ = Anchor(true, rendezvousAddress_);
  }

  void Feed(const uint8_t* data, size_t size) {
    if (size < 1) return;
    const bool rendezvous = (data[0] & 1) != 0;
    const bool encrypted = (data[0] & 2) != 0;
    const bool ownId = !rendezvous || (data[0] & 4) != 0;
    std::vector<uint8_t> datagram(data + 1, data + size);

    const SRTSOCKET socket = Socket(rendezvous, encrypted);
    const sockaddr_in& local = rendezvous ? rendezvousAddress_ : callerAddress_;
    if (srt_bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
      SrtFuzzSetupFailed("binding a socket");
    }
    sockaddr_in from{};
    std::vector<uint8_t> request;
    if (srt_connect(socket, reinterpret_cast<const sockaddr*>(&peerAddress_), sizeof(peerAddress_)) == 0 &&
        Receive(socket, rendezvous ? kWaveAHand : kInduction, request, from)) {
      if (ownId && datagram.size() >= kHeaderSize && SrtFuzzWord(datagram, kDestinationAt) == 0) {
        SrtFuzzPutWord(datagram, kDestinationAt, static_cast<uint32_t>(socket));
      }
      SendTo(datagram, from);
      // The socket reads its datagrams in order: the sound answer behind the input draws its
      // next handshake, unless the input ended the attempt.
      SendTo(SoundAnswer(request, socket, rendezvous), from);
      Receive(socket, kConclusion, request, from);
    }
    srt_close_socket(socket);
  }

 private:
  static SRTSOCKET Socket(bool rendezvous, bool encrypted) {
    static const char kPassphrase[] = "passphrase12";
    const SRTSOCKET socket = srt_socket();
    const bool blocking = false;
    if (socket == SRT_INVALID_SOCK || srt_set_option(socket, srt::SRTO_RCVSYN, &blocking, sizeof(blocking)) != 0 ||
        srt_set_option(socket, srt::SRTO_RENDEZVOUS, &rendezvous, sizeof(rendezvous)) != 0 ||
        (encrypted && srt_set_option(socket, srt::SRTO_PASSPHRASE, kPassphrase, sizeof(kPassphrase) - 1) != 0)) {
      SrtFuzzSetupFailed("a connecting socket");
    }
    return socket;
  }

  static SRTSOCKET Anchor(bool rendezvous, sockaddr_in& address) {
    const SRTSOCKET socket = Socket(rendezvous, false);
    address = SrtFuzzLoopback(0);
    int length = sizeof(address);
    if (srt_bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        srt_local_address(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      SrtFuzzSetupFailed("an anchor socket");
    }
    return socket;
  }

  void SendTo(const std::vector<uint8_t>& datagram, const sockaddr_in& to) {
    ::sendto(peer_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
  }

  // The peer's answer to the socket's first handshake. A caller's INDUCTION is answered as a
  // listener would: version 5, the extension magic, a cookie. A rendezvous socket's wave is
  // answered by a wave of the peer's own, whose cookie decides which side leads.
  static std::vector<uint8_t> SoundAnswer(const std::vector<uint8_t>& request, SRTSOCKET socket, bool rendezvous) {
    std::vector<uint8_t> answer(request.begin(), request.begin() + kHandshakeEnd);
    SrtFuzzPutWord(answer, kSourceIdAt, kPeerId);
    SrtFuzzPutWord(answer, kCookieAt, kPeerCookie);
    if (rendezvous) {
      SrtFuzzPutWord(answer, kDestinationAt, 0);
      return answer;
    }
    SrtFuzzPutWord(answer, kDestinationAt, static_cast<uint32_t>(socket));
    SrtFuzzPutWord(answer, kBodyAt, 5);
    SrtFuzzPutWord(answer, kExtensionAt, 0x4A17);
    return answer;
  }

  // The next handshake of request type `reqtype` from `socket` that reaches the played peer,
  // and where it came from; false when none came in time, or the socket stopped connecting.
  bool Receive(SRTSOCKET socket, int32_t reqtype, std::vector<uint8_t>& out, sockaddr_in& from) {
    std::vector<uint8_t> bytes(2048);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerMs);
    for (;;) {
      if (srt_socket_status(socket) != SRTS_CONNECTING) return false;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      // Short waits: a socket that an input broke sends nothing more.
      pollfd readable{peer_, POLLIN, 0};
      if (::poll(&readable, 1, static_cast<int>(std::min<int64_t>(left.count(), 5))) != 1) continue;
      socklen_t length = sizeof(from);
      const ssize_t got =
          ::recvfrom(peer_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (got < static_cast<ssize_t>(kHandshakeEnd)) continue;
      bytes.resize(static_cast<size_t>(got));
      const bool wanted = SrtFuzzWord(bytes, 0) == 0x80000000u && static_cast<int32_t>(SrtFuzzWord(bytes, kRequestTypeAt)) == reqtype &&
                          SrtFuzzWord(bytes, kSourceIdAt) == static_cast<uint32_t>(socket);
      if (wanted) {
        out = bytes;
        return true;
      }
      bytes.resize(2048);
    }
  }

  int peer_ = -1;
  sockaddr_in peerAddress_{};
  SRTSOCKET callerAnchor_ = SRT_INVALID_SOCK;
  sockaddr_in callerAddress_{};
  SRTSOCKET rendezvousAnchor_ = SRT_INVALID_SOCK;
  sockaddr_in rendezvousAddress_{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static HandshakePeer* peer = new HandshakePeer();
  peer->Feed(data, size);
  return 0;
}
