// Handshakes from a peer played with plain UDP that a caller, a listener or a rendezvous
// socket of this library must refuse: an MSS too small for the connection's own handshakes,
// blocks longer or shorter than their limits, a key-material request where only an answer
// belongs. Each is refused as the peer's fault ("rogue peer"), with the reason the peer reads
// in the answer or the application reads on its socket, never as an internal or allocation
// failure; at the limits themselves the connection goes ahead. A real pair at the smallest MSS
// connects with the largest blocks it may send.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "srtcore/handshake.h"
#include "srtcore/handshake_ext.h"
#include "srtcore/srt.h"
#include "zvmaf_await.h"
#include "zvmaf_udp_peer.h"

namespace {

using zvmaf_test::UdpPeer;

constexpr uint32_t kLimitHsreqFlags =
    0xBF;  // TSBPD both ways, crypt, too-late drop, NAK reports, rexmit, filter
constexpr uint32_t kLimitLatencies = 0x00780078;

uint32_t LimitBlock(int type, size_t words) {
  return (static_cast<uint32_t>(type) << 16) | static_cast<uint32_t>(words);
}

// `words` words of text, four characters a word with the first in the lowest byte, zero-padded.
std::vector<uint32_t> LimitTextBlock(int type, const std::string& text, size_t words) {
  std::vector<uint32_t> block = {LimitBlock(type, words)};
  for (size_t w = 0; w < words; ++w) {
    uint32_t word = 0;
    for (size_t b = 0; b < 4; ++b) {
      const size_t i = w * 4 + b;
      if (i < text.size()) word |= static_cast<uint32_t>(static_cast<unsigned char>(text[i])) << (8 * b);
    }
    block.push_back(word);
  }
  return block;
}

std::vector<uint32_t> LimitHsreq(int command) {
  return {LimitBlock(command, 3), 0x00010504, kLimitHsreqFlags, kLimitLatencies};
}

// A handshake datagram: control header for `destination`, the body, the blocks; host-order
// words sent big-endian.
struct LimitHandshake {
  int32_t version = 5;
  uint32_t type = 0;
  uint32_t isn = 0x1234;
  int32_t mss = 1500;
  int32_t reqtype = srt::HS_CONCLUSION;
  uint32_t sourceId = 0;
  uint32_t cookie = 0;
  std::vector<uint32_t> blocks;

  std::vector<uint8_t> Bytes(uint32_t destination) const {
    std::vector<uint32_t> words = {0x80000000u,
                                   0,
                                   0,
                                   destination,
                                   static_cast<uint32_t>(version),
                                   type,
                                   isn,
                                   static_cast<uint32_t>(mss),
                                   8192,
                                   static_cast<uint32_t>(reqtype),
                                   sourceId,
                                   cookie,
                                   0x0100007F,
                                   0,
                                   0,
                                   0};
    words.insert(words.end(), blocks.begin(), blocks.end());
    std::vector<uint8_t> bytes(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i) {
      const uint32_t wire = htonl(words[i]);
      std::memcpy(&bytes[i * 4], &wire, 4);
    }
    return bytes;
  }
};

uint32_t LimitWord(const std::string& datagram, size_t index) {
  if (datagram.size() < (index + 1) * 4) return 0;
  uint32_t wire;
  std::memcpy(&wire, datagram.data() + index * 4, 4);
  return ntohl(wire);
}

bool LimitIsHandshake(const std::string& datagram) {
  return datagram.size() >= 64 && LimitWord(datagram, 0) == 0x80000000u;
}
int32_t LimitReqtype(const std::string& handshake) { return static_cast<int32_t>(LimitWord(handshake, 9)); }

// The next handshake `peer` receives that `accept` takes, within 3 s; empty when none came.
template <typename Accept>
std::string LimitNextHandshake(UdpPeer& peer, Accept accept, uint16_t* fromPort = nullptr) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  std::string datagram;
  while (std::chrono::steady_clock::now() < end) {
    if (!peer.Receive(datagram, 100, fromPort)) continue;
    if (LimitIsHandshake(datagram) && accept(datagram)) return datagram;
  }
  return std::string();
}

// The block of `type` among the blocks of a handshake, header first, as host-order words.
std::vector<uint32_t> LimitFindBlock(const std::string& handshake, int type) {
  for (size_t word = 16; word < handshake.size() / 4;) {
    const uint32_t header = LimitWord(handshake, word);
    const size_t length = header & 0xFFFF;
    if (static_cast<int>(header >> 16) == type) {
      std::vector<uint32_t> block;
      for (size_t i = 0; i <= length; ++i) block.push_back(LimitWord(handshake, word + i));
      return block;
    }
    word += 1 + length;
  }
  return {};
}

sockaddr_in LimitLoopback(uint16_t port) { return zvmaf_test::LoopbackAddress(port); }

class SrtHandshakeLimits : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GE(srt_library_start(), 0); }
  void TearDown() override { srt_library_stop(); }

  // A listener on loopback that does not block in accept; with an accept hook that lets every
  // caller in when `hooked`. `configure` sets its options before it binds.
  SRTSOCKET Listener(bool hooked, uint16_t& port, const std::function<void(SRTSOCKET)>& configure = {}) {
    const SRTSOCKET listener = srt_socket();
    const bool off = false;
    EXPECT_EQ(0, srt_set_option(listener, srt::SRTO_RCVSYN, &off, sizeof(off)));
    if (configure) configure(listener);
    sockaddr_in address = LimitLoopback(0);
    EXPECT_EQ(0, srt_bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
    int length = sizeof(address);
    EXPECT_EQ(0, srt_local_address(listener, reinterpret_cast<sockaddr*>(&address), &length));
    port = ntohs(address.sin_port);
    if (hooked) {
      auto letIn = [](void*, SRTSOCKET, int, const sockaddr*, const char*) { return 0; };
      EXPECT_EQ(0, srt_set_accept_hook(listener, letIn, nullptr));
    }
    EXPECT_EQ(0, srt_listen(listener, 4));
    return listener;
  }

  // The socket the listener made for the caller it answered, once it is queued.
  static SRTSOCKET Accepted(SRTSOCKET listener) {
    SRTSOCKET accepted = SRT_INVALID_SOCK;
    zvmaf_test::AwaitTrue(
        [&] { return (accepted = srt_accept(listener, nullptr, nullptr)) != SRT_INVALID_SOCK; },
        std::chrono::seconds(5));
    return accepted;
  }
};

// A caller's CONCLUSION the listener's socket could not answer within the caller's MSS, or
// whose text blocks are out of their bounds: refused with "rogue peer" (1004) in the answer
// the caller reads, with the accept hook and without. Within the bounds it is let in.
TEST_F(SrtHandshakeLimits, AListenerRefusesACallerOutOfBoundsAsRogue) {
  struct Case {
    const char* what;
    int32_t mss;
    std::vector<uint32_t> blocks;  // after the HSREQ
    bool accepted;
  };
  const std::string sid512(512, 's');
  const Case cases[] = {
      {"MSS 76", 76, {}, false},
      {"MSS one below the smallest", srt::SRT_MIN_MSS - 1, {}, false},
      {"MSS at the smallest", srt::SRT_MIN_MSS, {}, true},
      {"stream id of 516 bytes", 1500, LimitTextBlock(srt::SRT_CMD_SID, sid512 + "more", 129), false},
      {"stream id of no bytes", 1500, LimitTextBlock(srt::SRT_CMD_SID, "", 0), false},
      {"stream id of 512 bytes", 1500, LimitTextBlock(srt::SRT_CMD_SID, sid512, 128), true},
      {"congestion type of 20 bytes", 1500, LimitTextBlock(srt::SRT_CMD_CONGCTL, "live", 5), false},
      {"congestion type of 16 bytes", 1500, LimitTextBlock(srt::SRT_CMD_CONGCTL, "live", 4), true},
      {"filter of 68 bytes", 1500, LimitTextBlock(srt::SRT_CMD_FILTER, "fec,cols:10,rows:5", 17), false},
      {"filter of 64 bytes", 1500, LimitTextBlock(srt::SRT_CMD_FILTER, "fec,cols:10,rows:5", 16), true},
  };
  uint32_t callerId = 0x2000100;
  for (const bool hooked : {false, true}) {
    uint16_t port = 0;
    const SRTSOCKET listener = Listener(hooked, port);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (hooked ? ", accept hook" : ""));
      UdpPeer caller;
      ASSERT_TRUE(caller.bound());
      ++callerId;
      auto toCaller = [callerId](const std::string& d) { return LimitWord(d, 3) == callerId; };
      LimitHandshake request;
      request.version = 4;
      request.type = 2;
      request.isn = callerId;
      request.reqtype = srt::HS_INDUCTION;
      request.sourceId = callerId;
      ASSERT_TRUE(caller.SendTo(port, request.Bytes(0)));
      const std::string induction = LimitNextHandshake(caller, toCaller);
      ASSERT_EQ(srt::HS_INDUCTION, LimitReqtype(induction));

      request.version = 5;
      request.type = srt::HS_EXT_HSREQ | (c.blocks.empty() ? 0 : srt::HS_EXT_CONFIG);
      request.mss = c.mss;
      request.reqtype = srt::HS_CONCLUSION;
      request.cookie = LimitWord(induction, 11);
      request.blocks = LimitHsreq(srt::SRT_CMD_HSREQ);
      request.blocks.insert(request.blocks.end(), c.blocks.begin(), c.blocks.end());
      ASSERT_TRUE(caller.SendTo(port, request.Bytes(0)));
      const std::string answer = LimitNextHandshake(caller, toCaller);
      ASSERT_FALSE(answer.empty()) << "no answer";
      if (!c.accepted) {
        EXPECT_EQ(srt::HS_FAILURE_BASE + static_cast<int>(srt::REJ_ROGUE), LimitReqtype(answer))
            << srt::requestTypeName(LimitReqtype(answer));
        continue;
      }
      EXPECT_EQ(srt::HS_CONCLUSION, LimitReqtype(answer)) << srt::requestTypeName(LimitReqtype(answer));
      EXPECT_EQ(static_cast<uint32_t>(c.mss), LimitWord(answer, 7));
      const SRTSOCKET accepted = Accepted(listener);
      ASSERT_NE(SRT_INVALID_SOCK, accepted) << srt_last_error_message();
      int mss = 0;
      int length = sizeof(mss);
      EXPECT_EQ(0, srt_get_option(accepted, srt::SRTO_MSS, &mss, &length));
      EXPECT_EQ(c.mss, mss);
      srt_close_socket(accepted);
    }
    srt_close_socket(listener);
  }
}

// A listener's answer that a caller cannot take: an MSS below the smallest, a key-material
// request where the answer belongs, text blocks out of bounds. The caller gives up at once
// with reject reason "rogue peer" instead of waiting out its time-out; at the smallest MSS it
// connects.
TEST_F(SrtHandshakeLimits, ACallerRefusesAListenersAnswerOutOfBoundsAsRogue) {
  struct Case {
    const char* what;
    int32_t mss;
    bool encrypted;
    std::vector<uint32_t> blocks;  // after the HSRSP; the caller's own KMREQ for an empty one
    bool accepted;
  };
  const Case cases[] = {
      {"MSS 76", 76, false, {}, false},
      {"MSS one below the smallest", srt::SRT_MIN_MSS - 1, false, {}, false},
      {"MSS at the smallest", srt::SRT_MIN_MSS, false, {}, true},
      {"a key-material request in the answer", 1500, true, {}, false},
      {"stream id of 516 bytes", 1500, false, LimitTextBlock(srt::SRT_CMD_SID, std::string(516, 's'), 129),
       false},
      {"congestion type of 20 bytes", 1500, false, LimitTextBlock(srt::SRT_CMD_CONGCTL, "live", 5), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UdpPeer listener;
    ASSERT_TRUE(listener.bound());
    const SRTSOCKET caller = srt_socket();
    if (c.encrypted) {
      ASSERT_EQ(0, srt_set_option(caller, srt::SRTO_PASSPHRASE, "passphrase12", 12));
    }
    int result = 0;
    int code = 0;
    const auto started = std::chrono::steady_clock::now();
    std::thread connecting([&] {
      const sockaddr_in to = LimitLoopback(listener.port());
      result = srt_connect(caller, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
      if (result != 0) code = srt_last_error_code(nullptr);
    });

    uint16_t callerPort = 0;
    const std::string induction = LimitNextHandshake(
        listener, [](const std::string& d) { return LimitReqtype(d) == srt::HS_INDUCTION; }, &callerPort);
    ASSERT_FALSE(induction.empty());
    const uint32_t callerId = LimitWord(induction, 10);
    LimitHandshake answer;
    answer.type = srt::SRT_MAGIC_CODE;
    answer.isn = LimitWord(induction, 6);
    answer.reqtype = srt::HS_INDUCTION;
    answer.sourceId = 0x3000001;
    answer.cookie = 0x5EED;
    ASSERT_TRUE(listener.SendTo(callerPort, answer.Bytes(callerId)));
    const std::string conclusion = LimitNextHandshake(
        listener, [](const std::string& d) { return LimitReqtype(d) == srt::HS_CONCLUSION; });
    ASSERT_FALSE(conclusion.empty());

    answer.reqtype = srt::HS_CONCLUSION;
    answer.mss = c.mss;
    answer.blocks = LimitHsreq(srt::SRT_CMD_HSRSP);
    answer.type = srt::HS_EXT_HSREQ;
    if (c.encrypted) {
      const std::vector<uint32_t> kmreq = LimitFindBlock(conclusion, srt::SRT_CMD_KMREQ);
      ASSERT_FALSE(kmreq.empty());
      answer.blocks.insert(answer.blocks.end(), kmreq.begin(), kmreq.end());
      answer.type |= srt::HS_EXT_KMREQ;
    }
    if (!c.blocks.empty()) {
      answer.blocks.insert(answer.blocks.end(), c.blocks.begin(), c.blocks.end());
      answer.type |= srt::HS_EXT_CONFIG;
    }
    ASSERT_TRUE(listener.SendTo(callerPort, answer.Bytes(callerId)));
    connecting.join();
    const auto elapsed = std::chrono::steady_clock::now() - started;
    std::printf(
        "[ %s ] connect returned after %lld ms (its time-out: 3000 ms)\n", c.what,
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
    if (c.accepted) {
      EXPECT_EQ(0, result) << srt_reject_reason_text(srt_get_reject_reason(caller));
      int mss = 0;
      int length = sizeof(mss);
      EXPECT_EQ(0, srt_get_option(caller, srt::SRTO_MSS, &mss, &length));
      EXPECT_EQ(c.mss, mss);
    } else {
      EXPECT_EQ(-1, result);
      EXPECT_EQ(SRT_ECONNREJ, code);
      EXPECT_EQ(static_cast<int>(srt::REJ_ROGUE), srt_get_reject_reason(caller))
          << srt_reject_reason_text(srt_get_reject_reason(caller));
    }
    srt_close_socket(caller);
  }
}

// A rendezvous peer whose MSS is below the smallest is refused in the answer to its first
// handshake, with "rogue peer" (1004), which the socket keeps as its reject reason; at the
// smallest MSS the rendezvous goes on with the next step, a CONCLUSION.
TEST_F(SrtHandshakeLimits, ARendezvousSocketRefusesAPeerBelowTheSmallestMssAsRogue) {
  for (const int32_t mss : {76, srt::SRT_MIN_MSS - 1, srt::SRT_MIN_MSS}) {
    SCOPED_TRACE("MSS " + std::to_string(mss));
    const bool accepted = mss >= srt::SRT_MIN_MSS;
    UdpPeer peer;
    ASSERT_TRUE(peer.bound());
    const SRTSOCKET socket = srt_socket();
    // Not waiting in the call: a closing socket cannot end a waiting rendezvous before its
    // time-out.
    const bool off = false;
    ASSERT_EQ(0, srt_set_option(socket, srt::SRTO_RCVSYN, &off, sizeof(off)));
    const sockaddr_in local = LimitLoopback(0);
    const sockaddr_in remote = LimitLoopback(peer.port());
    ASSERT_EQ(0, srt_rendezvous_connect(socket, reinterpret_cast<const sockaddr*>(&local), sizeof(local),
                                        reinterpret_cast<const sockaddr*>(&remote), sizeof(remote)));

    uint16_t socketPort = 0;
    const std::string wave = LimitNextHandshake(
        peer, [](const std::string& d) { return LimitReqtype(d) == srt::HS_WAVEAHAND; }, &socketPort);
    ASSERT_FALSE(wave.empty());
    const uint32_t socketId = LimitWord(wave, 10);
    LimitHandshake answer;
    answer.reqtype = srt::HS_WAVEAHAND;
    answer.mss = mss;
    answer.sourceId = 0x3000002;
    // A cookie just below the socket's: it wins the contest and goes on as the initiator.
    answer.cookie = LimitWord(wave, 11) - 1;
    if (answer.cookie == 0) answer.cookie -= 1;
    ASSERT_TRUE(peer.SendTo(socketPort, answer.Bytes(socketId)));
    const std::string next =
        LimitNextHandshake(peer, [](const std::string& d) { return LimitReqtype(d) != srt::HS_WAVEAHAND; });
    ASSERT_FALSE(next.empty()) << "no answer";
    if (accepted) {
      EXPECT_EQ(srt::HS_CONCLUSION, LimitReqtype(next)) << srt::requestTypeName(LimitReqtype(next));
    } else {
      EXPECT_EQ(srt::HS_FAILURE_BASE + static_cast<int>(srt::REJ_ROGUE), LimitReqtype(next))
          << srt::requestTypeName(LimitReqtype(next));
      EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return srt_socket_status(socket) != SRTS_CONNECTING; },
                                        std::chrono::seconds(5)));
      EXPECT_EQ(static_cast<int>(srt::REJ_ROGUE), srt_get_reject_reason(socket))
          << srt_reject_reason_text(srt_get_reject_reason(socket));
    }
    srt_close_socket(socket);
  }
}

// A caller at the smallest MSS sends its largest handshake (a long stream id, key material of
// 32-byte keys, a filter, a congestion type other than "live") to a listener of the usual MSS,
// which takes the smaller one: they connect, and messages go both ways.
TEST_F(SrtHandshakeLimits, AtTheSmallestMssTheLargestHandshakeConnects) {
  const std::string passphrase = "a passphrase of both";
  const std::string congestion = "file";
  auto configure = [&](SRTSOCKET socket) {
    ASSERT_EQ(0, srt_set_option(socket, srt::SRTO_PASSPHRASE, passphrase.data(),
                                static_cast<int>(passphrase.size())));
    ASSERT_EQ(
        0, srt_set_option(socket, srt::SRTO_CCTYPE, congestion.data(), static_cast<int>(congestion.size())));
  };
  uint16_t port = 0;
  const SRTSOCKET listener = Listener(false, port, configure);
  const int keyLength = 32;
  const SRTSOCKET caller = srt_socket();
  configure(caller);
  const int mss = srt::SRT_MIN_MSS;
  ASSERT_EQ(0, srt_set_option(caller, srt::SRTO_MSS, &mss, sizeof(mss)));
  ASSERT_EQ(0, srt_set_option(caller, srt::SRTO_PBKEYLEN, &keyLength, sizeof(keyLength)));
  // The longest stream id a payload of this MSS may carry: below half of it.
  const std::string streamId(static_cast<size_t>((mss - 44) / 2 - 1), 'i');
  ASSERT_EQ(0,
            srt_set_option(caller, srt::SRTO_STREAMID, streamId.data(), static_cast<int>(streamId.size())));
  const std::string filter = "fec,cols:10,rows:5,layout:staircase,arq:onreq";
  ASSERT_EQ(0,
            srt_set_option(caller, srt::SRTO_PACKETFILTER, filter.data(), static_cast<int>(filter.size())));
  const sockaddr_in to = LimitLoopback(port);
  ASSERT_EQ(0, srt_connect(caller, reinterpret_cast<const sockaddr*>(&to), sizeof(to)))
      << srt_last_error_message() << ", reason " << srt_reject_reason_text(srt_get_reject_reason(caller));
  const SRTSOCKET accepted = Accepted(listener);
  ASSERT_NE(SRT_INVALID_SOCK, accepted) << srt_last_error_message();

  char text[600] = {};
  int length = sizeof(text);
  ASSERT_EQ(0, srt_get_option(accepted, srt::SRTO_STREAMID, text, &length));
  EXPECT_EQ(streamId, std::string(text, static_cast<size_t>(length)));
  int acceptedMss = 0;
  length = sizeof(acceptedMss);
  ASSERT_EQ(0, srt_get_option(accepted, srt::SRTO_MSS, &acceptedMss, &length));
  EXPECT_EQ(mss, acceptedMss);
  int state = -1;
  length = sizeof(state);
  ASSERT_EQ(0, srt_get_option(accepted, srt::SRTO_RCVKEYSTATE, &state, &length));
  EXPECT_EQ(srt::SRT_KM_S_SECURED, state);

  const int timeoutMs = 3000;
  const bool on = true;
  for (const SRTSOCKET socket : {caller, accepted}) {
    ASSERT_EQ(0, srt_set_option(socket, srt::SRTO_RCVSYN, &on, sizeof(on)));
    ASSERT_EQ(0, srt_set_option(socket, srt::SRTO_RECVTIMEO, &timeoutMs, sizeof(timeoutMs)));
  }
  const std::string message(500, 'm');
  const SRTSOCKET ends[2][2] = {{caller, accepted}, {accepted, caller}};
  for (const auto& pair : ends) {
    ASSERT_EQ(static_cast<int>(message.size()),
              srt_sendmsg(pair[0], message.data(), static_cast<int>(message.size()), -1, 1, 0))
        << srt_last_error_message();
    char buffer[1500];
    ASSERT_EQ(static_cast<int>(message.size()), srt_recvmsg(pair[1], buffer, sizeof(buffer)))
        << srt_last_error_message();
    EXPECT_EQ(message, std::string(buffer, message.size()));
  }
  srt_close_socket(caller);
  srt_close_socket(accepted);
  srt_close_socket(listener);
}

}  // namespace
