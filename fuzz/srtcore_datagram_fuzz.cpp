// Datagrams from the fuzzer reach our SRT library as a peer's would: a listening socket gets
// them from a newcomer's address, and the two engines of an established connection get them
// from their peer's, through the UDP relay between them (each end's only peer is one of the
// relay's sockets), and a caller of ours gets them as a listener's answer to its CONCLUSION,
// from a socket of the harness that plays that listener (with or without a passphrase on the
// caller). The first byte of an input picks the receiver; the rest is the datagram.
// A zero destination id stands for the receiving socket's own and a zero cookie in a
// handshake for the listener's current one, so that inputs get past those checks without
// guessing. A connection the input broke is made again before the next one, through a relay
// of its own: a relay keeps the first client it met, and the new caller has a new port. The
// listener handles its datagram before the input ends (it answers a request sent behind it),
// and so does a caller (a sound answer sent behind it gets it connected), so that what the
// datagram reached counts for that input.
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
#include <memory>
#include <vector>

#include "srtcore/logging.h"
#include "srtcore/socket_options.h"
#include "srtcore/srt.h"
#include "srtcore_fuzz_wire.h"
#include "zvmaf_await.h"
#include "zvmaf_udp_relay.h"

namespace {

constexpr size_t kSrtFuzzHeaderSize = 16;
constexpr size_t kSrtFuzzDestinationAt = 12;
constexpr size_t kSrtFuzzCookieAt = kSrtFuzzHeaderSize + 28;
constexpr size_t kSrtFuzzHandshakeEnd = kSrtFuzzHeaderSize + 48;
// The listener's socket id in its answers to the harness's own INDUCTION requests.
constexpr uint32_t kSrtFuzzProbeId = 0x5A5A;
// How long the listener may take to answer one.
constexpr int kSrtFuzzAnswerMs = 2000;
// Connection attempts before the harness gives up: one fails only when the machine does.
constexpr int kSrtFuzzConnectAttempts = 5;
// The handshake's extension flags, in the low half of its second word, and its blocks' kinds.
constexpr size_t kSrtFuzzExtensionAt = kSrtFuzzHeaderSize + 4;
constexpr uint32_t kSrtFuzzConfigFlag = 4;
constexpr uint32_t kSrtFuzzHsReq = 1;
constexpr uint32_t kSrtFuzzKmReq = 3;

class SrtFuzzPeers {
 public:
  SrtFuzzPeers() {
    srt::LogSettings::Global().SetMaxLevel(srt::LOG_FATAL);
    if (srt_library_start() < 0) SrtFuzzSetupFailed("srt_library_start");
    listener_ = srt_socket();
    sockaddr_in address = SrtFuzzLoopback(0);
    int length = sizeof(address);
    // Accepting without waiting: connections that inputs made with the listener are taken
    // and closed, so that they never fill its backlog.
    const bool blocking = false;
    if (listener_ == SRT_INVALID_SOCK ||
        srt_set_option(listener_, srt::SRTO_RCVSYN, &blocking, sizeof(blocking)) != 0 ||
        srt_bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        srt_local_address(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        srt_listen(listener_, 4) != 0) {
      SrtFuzzSetupFailed("the listener");
    }
    listenerAddress_ = address;
    stranger_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local = SrtFuzzLoopback(0);
    if (stranger_ < 0 || ::bind(stranger_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
      SrtFuzzSetupFailed("the newcomer's socket");
    }
    host_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    hostAddress_ = SrtFuzzLoopback(0);
    socklen_t hostLength = sizeof(hostAddress_);
    if (host_ < 0 || ::bind(host_, reinterpret_cast<sockaddr*>(&hostAddress_), sizeof(hostAddress_)) != 0 ||
        ::getsockname(host_, reinterpret_cast<sockaddr*>(&hostAddress_), &hostLength) != 0) {
      SrtFuzzSetupFailed("the played listener's socket");
    }
    // The callers bind to the address this socket holds, so that they share its UDP socket
    // and threads instead of starting their own for every input.
    anchor_ = srt_socket();
    callerAddress_ = SrtFuzzLoopback(0);
    int callerLength = sizeof(callerAddress_);
    if (anchor_ == SRT_INVALID_SOCK ||
        srt_bind(anchor_, reinterpret_cast<sockaddr*>(&callerAddress_), sizeof(callerAddress_)) != 0 ||
        srt_local_address(anchor_, reinterpret_cast<sockaddr*>(&callerAddress_), &callerLength) != 0) {
      SrtFuzzSetupFailed("the callers' address");
    }
    Connect();
  }

  void Feed(const uint8_t* data, size_t size) {
    if (size < 1) return;
    if (srt_socket_status(caller_) != SRTS_CONNECTED ||
        srt_socket_status(accepted_) != SRTS_CONNECTED) {
      Connect();
    }
    std::vector<uint8_t> datagram(data + 1, data + size);
    switch (data[0] % 4) {
      case 0: ToListener(datagram); break;
      case 1: ToEngine(datagram, accepted_, zvmaf_test::UdpRelay::Direction::kToServer); break;
      case 2: ToEngine(datagram, caller_, zvmaf_test::UdpRelay::Direction::kToClient); break;
      default: ToCaller(datagram, (data[0] & 4) != 0); break;
    }
  }

 private:
  // A caller through a fresh relay and the socket the listener accepted for it; the previous
  // pair and relay closed.
  void Connect() {
    for (int attempt = 0; attempt < kSrtFuzzConnectAttempts; ++attempt) {
      ClosePair();
      AcceptFromRelay();
      relay_ = std::make_unique<zvmaf_test::UdpRelay>();
      if (!relay_->Start(listenerAddress_)) SrtFuzzSetupFailed("the relay");
      caller_ = srt_socket();
      const sockaddr_in relay = relay_->clientSideAddress();
      if (caller_ == SRT_INVALID_SOCK) SrtFuzzSetupFailed("srt_socket");
      if (srt_connect(caller_, reinterpret_cast<const sockaddr*>(&relay), sizeof(relay)) != 0) continue;
      // The listener answers the caller before it offers the new socket for accepting: on a
      // busy machine the caller can be connected a moment before the listener has it ready.
      if (zvmaf_test::AwaitTrue([&] { return (accepted_ = AcceptFromRelay()) != SRT_INVALID_SOCK; },
                                std::chrono::milliseconds(kSrtFuzzAnswerMs))) {
        return;
      }
    }
    SrtFuzzSetupFailed("connecting through a fresh relay");
  }

  void ClosePair() {
    if (caller_ != SRT_INVALID_SOCK) srt_close_socket(caller_);
    if (accepted_ != SRT_INVALID_SOCK) srt_close_socket(accepted_);
    caller_ = accepted_ = SRT_INVALID_SOCK;
    relay_.reset();
  }

  // Takes every connection the listener holds: the one whose peer is the relay is returned,
  // the others (made by inputs from the newcomer's socket) are closed.
  SRTSOCKET AcceptFromRelay() {
    SRTSOCKET found = SRT_INVALID_SOCK;
    for (;;) {
      sockaddr_in peer{};
      int length = sizeof(peer);
      const SRTSOCKET socket = srt_accept(listener_, reinterpret_cast<sockaddr*>(&peer), &length);
      if (socket == SRT_INVALID_SOCK) return found;
      if (found == SRT_INVALID_SOCK && relay_ && peer.sin_port == htons(relay_->serverSidePort())) {
        found = socket;
      } else {
        srt_close_socket(socket);
      }
    }
  }

  void ToEngine(std::vector<uint8_t>& datagram, SRTSOCKET socket,
                zvmaf_test::UdpRelay::Direction direction) {
    if (datagram.size() >= kSrtFuzzHeaderSize && SrtFuzzWord(datagram, kSrtFuzzDestinationAt) == 0) {
      SrtFuzzPutWord(datagram, kSrtFuzzDestinationAt, static_cast<uint32_t>(socket));
    }
    relay_->Inject(direction, datagram.data(), datagram.size());
  }

  void ToListener(std::vector<uint8_t>& datagram) {
    if (datagram.size() >= kSrtFuzzHandshakeEnd && SrtFuzzWord(datagram, kSrtFuzzCookieAt) == 0) {
      if (!haveCookie_) AskListener();
      SrtFuzzPutWord(datagram, kSrtFuzzCookieAt, cookie_);
    }
    ::sendto(stranger_, datagram.data(), datagram.size(), 0,
             reinterpret_cast<const sockaddr*>(&listenerAddress_), sizeof(listenerAddress_));
    // The listener reads its datagrams in order: its answer to a request sent behind the input
    // means that it has handled the input. The answer also keeps the cookie current.
    AskListener();
  }

  // A fresh caller connects to the played listener, which answers its INDUCTION with a cookie
  // and its CONCLUSION with the datagram (a zero destination id stands for the caller's), then
  // with a sound answer; the caller is closed once one of them ended its connecting.
  void ToCaller(std::vector<uint8_t>& datagram, bool encrypted) {
    const SRTSOCKET caller = srt_socket();
    const bool blocking = false;
    static const char kPassphrase[] = "passphrase12";
    if (caller == SRT_INVALID_SOCK || srt_set_option(caller, srt::SRTO_RCVSYN, &blocking, sizeof(blocking)) != 0 ||
        (encrypted && srt_set_option(caller, srt::SRTO_PASSPHRASE, kPassphrase, sizeof(kPassphrase) - 1) != 0)) {
      SrtFuzzSetupFailed("the caller");
    }
    sockaddr_in from{};
    std::vector<uint8_t> request;
    if (srt_bind(caller, reinterpret_cast<const sockaddr*>(&callerAddress_), sizeof(callerAddress_)) != 0) {
      SrtFuzzSetupFailed("binding a caller");
    }
    if (srt_connect(caller, reinterpret_cast<const sockaddr*>(&hostAddress_), sizeof(hostAddress_)) == 0 &&
        HostReceive(caller, 1, request, from)) {
      // The INDUCTION answered as a listener would: version 5, the magic, a cookie.
      const uint32_t callerId = SrtFuzzWord(request, kSrtFuzzHeaderSize + 24);
      SrtFuzzPutWord(request, kSrtFuzzDestinationAt, callerId);
      SrtFuzzPutWord(request, kSrtFuzzHeaderSize + 0, 5);
      SrtFuzzPutWord(request, kSrtFuzzHeaderSize + 4, 0x4A17);
      SrtFuzzPutWord(request, kSrtFuzzHeaderSize + 24, kSrtFuzzProbeId);
      SrtFuzzPutWord(request, kSrtFuzzCookieAt, 0x5EED);
      ::sendto(host_, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&from), sizeof(from));
      if (HostReceive(caller, -1, request, from)) {
        if (datagram.size() >= kSrtFuzzHeaderSize && SrtFuzzWord(datagram, kSrtFuzzDestinationAt) == 0) {
          SrtFuzzPutWord(datagram, kSrtFuzzDestinationAt, callerId);
        }
        ::sendto(host_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&from),
                 sizeof(from));
        // The caller reads its datagrams in order: when the input let it go on waiting, the
        // sound answer behind it connects it, and either way it is done with the input.
        const std::vector<uint8_t> answer = SoundAnswer(request, callerId);
        ::sendto(host_, answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr*>(&from), sizeof(from));
        zvmaf_test::AwaitTrue([&] { return srt_socket_status(caller) != SRTS_CONNECTING; },
                              std::chrono::milliseconds(kSrtFuzzAnswerMs));
      }
    }
    srt_close_socket(caller);
  }

  // The listener's answer to a caller's CONCLUSION request: the request's own handshake
  // request and key material as the answers to them (a peer of the same settings and
  // passphrase would give the same), addressed to the caller, without the other blocks.
  static std::vector<uint8_t> SoundAnswer(const std::vector<uint8_t>& request, uint32_t callerId) {
    std::vector<uint8_t> answer(request.begin(), request.begin() + kSrtFuzzHandshakeEnd);
    SrtFuzzPutWord(answer, kSrtFuzzDestinationAt, callerId);
    SrtFuzzPutWord(answer, kSrtFuzzHeaderSize + 24, kSrtFuzzProbeId);
    SrtFuzzPutWord(answer, kSrtFuzzExtensionAt, SrtFuzzWord(answer, kSrtFuzzExtensionAt) & ~kSrtFuzzConfigFlag);
    for (size_t at = kSrtFuzzHandshakeEnd; at + 4 <= request.size();) {
      const uint32_t header = SrtFuzzWord(request, at);
      const size_t end = at + 4 + 4 * static_cast<size_t>(header & 0xFFFF);
      if (end > request.size()) break;
      const uint32_t kind = header >> 16;
      if (kind == kSrtFuzzHsReq || kind == kSrtFuzzKmReq) {
        answer.insert(answer.end(), request.begin() + at, request.begin() + end);
        SrtFuzzPutWord(answer, answer.size() - (end - at), (kind + 1) << 16 | (header & 0xFFFF));
      }
      at = end;
    }
    return answer;
  }

  // The next handshake of request type `reqtype` from `caller` that reaches the played
  // listener, and where it came from; false when none came in time.
  bool HostReceive(SRTSOCKET caller, int32_t reqtype, std::vector<uint8_t>& out, sockaddr_in& from) {
    std::vector<uint8_t> bytes(2048);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSrtFuzzAnswerMs);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd readable{host_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) != 1) return false;
      socklen_t length = sizeof(from);
      const ssize_t got = ::recvfrom(host_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (got < static_cast<ssize_t>(kSrtFuzzHandshakeEnd) || SrtFuzzWord(bytes, 0) != 0x80000000u ||
          static_cast<int32_t>(SrtFuzzWord(bytes, kSrtFuzzHeaderSize + 20)) != reqtype ||
          SrtFuzzWord(bytes, kSrtFuzzHeaderSize + 24) != static_cast<uint32_t>(caller)) {
        continue;
      }
      out.assign(bytes.begin(), bytes.begin() + got);
      return true;
    }
  }

  // Asks the listener for the newcomer's cookie with a plain INDUCTION request and waits for
  // the answer, passing over whatever earlier inputs drew from the listener.
  void AskListener() {
    std::vector<uint8_t> request(kSrtFuzzHandshakeEnd, 0);
    SrtFuzzPutWord(request, 0, 0x80000000u);  // control packet, type 0: handshake
    SrtFuzzPutWord(request, kSrtFuzzHeaderSize + 0, 4);       // version
    SrtFuzzPutWord(request, kSrtFuzzHeaderSize + 4, 2);       // stream socket
    SrtFuzzPutWord(request, kSrtFuzzHeaderSize + 8, 12345);   // initial sequence
    SrtFuzzPutWord(request, kSrtFuzzHeaderSize + 12, 1500);   // MSS
    SrtFuzzPutWord(request, kSrtFuzzHeaderSize + 16, 8192);   // flow window
    SrtFuzzPutWord(request, kSrtFuzzHeaderSize + 20, 1);      // INDUCTION
    SrtFuzzPutWord(request, kSrtFuzzHeaderSize + 24, kSrtFuzzProbeId);
    ::sendto(stranger_, request.data(), request.size(), 0,
             reinterpret_cast<const sockaddr*>(&listenerAddress_), sizeof(listenerAddress_));
    std::vector<uint8_t> answer(2048);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSrtFuzzAnswerMs);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd readable{stranger_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) != 1) return;
      const ssize_t got = ::recv(stranger_, answer.data(), answer.size(), 0);
      if (got >= static_cast<ssize_t>(kSrtFuzzHandshakeEnd)) {
        std::vector<uint8_t> received(answer.begin(), answer.begin() + got);
        if (SrtFuzzWord(received, kSrtFuzzDestinationAt) == kSrtFuzzProbeId &&
            SrtFuzzWord(received, kSrtFuzzHeaderSize + 20) == 1) {
          cookie_ = SrtFuzzWord(received, kSrtFuzzCookieAt);
          haveCookie_ = true;
          return;
        }
      }
    }
  }

  std::unique_ptr<zvmaf_test::UdpRelay> relay_;
  SRTSOCKET listener_ = SRT_INVALID_SOCK;
  SRTSOCKET caller_ = SRT_INVALID_SOCK;
  SRTSOCKET accepted_ = SRT_INVALID_SOCK;
  sockaddr_in listenerAddress_{};
  int stranger_ = -1;
  int host_ = -1;
  sockaddr_in hostAddress_{};
  SRTSOCKET anchor_ = SRT_INVALID_SOCK;
  sockaddr_in callerAddress_{};
  uint32_t cookie_ = 0;
  bool haveCookie_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SrtFuzzPeers* peers = new SrtFuzzPeers();
  peers->Feed(data, size);
  return 0;
}
