// A listener of this library answering a caller played with plain UDP: the wire form of its
// answers and a CONCLUSION repeated because its answer was lost.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "srtcore/srt.h"

namespace {

sockaddr_in AcceptLoopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A handshake datagram: the 16-byte control header for destination 0, the 48-byte body
// and the extension words, all big-endian.
std::vector<uint8_t> HandshakeDatagram(const std::vector<uint32_t>& bodyAndExtension) {
  std::vector<uint32_t> words = {0x80000000u, 0, 0, 0};
  words.insert(words.end(), bodyAndExtension.begin(), bodyAndExtension.end());
  std::vector<uint8_t> bytes(words.size() * 4);
  for (size_t i = 0; i < words.size(); ++i) {
    const uint32_t wire = htonl(words[i]);
    std::memcpy(&bytes[i * 4], &wire, 4);
  }
  return bytes;
}

uint32_t WordAt(const std::vector<uint8_t>& datagram, size_t index) {
  uint32_t wire;
  std::memcpy(&wire, &datagram[index * 4], 4);
  return ntohl(wire);
}

class SrtPlayedCaller : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(srt_library_start(), 0);
    listener_ = srt_socket();
    sockaddr_in address = AcceptLoopback(0);
    ASSERT_EQ(0, srt_bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
    int length = sizeof(listenerAddress_);
    ASSERT_EQ(0, srt_local_address(listener_, reinterpret_cast<sockaddr*>(&listenerAddress_), &length));
    ASSERT_EQ(0, srt_listen(listener_, 4));
    udp_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(udp_, 0);
    sockaddr_in own = AcceptLoopback(0);
    ASSERT_EQ(0, ::bind(udp_, reinterpret_cast<sockaddr*>(&own), sizeof(own)));
  }
  void TearDown() override {
    ::close(udp_);
    srt_close_socket(listener_);
    srt_library_stop();
  }

  // Sends the datagram and returns the listener's answer (empty when none came within 2 s).
  std::vector<uint8_t> Exchange(const std::vector<uint8_t>& datagram) {
    ::sendto(udp_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&listenerAddress_),
             sizeof(listenerAddress_));
    pollfd ready{udp_, POLLIN, 0};
    if (::poll(&ready, 1, 2000) != 1) return {};
    std::vector<uint8_t> answer(2048);
    const ssize_t n = ::recv(udp_, answer.data(), answer.size(), 0);
    answer.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return answer;
  }

  static std::vector<uint32_t> Body(uint32_t version, uint32_t type, int32_t reqtype, uint32_t cookie) {
    in_addr loopback{};
    loopback.s_addr = htonl(INADDR_LOOPBACK);
    uint32_t peerIp;
    std::memcpy(&peerIp, &loopback, 4);  // the address bytes as they lie in memory
    return {version, type, kIsn, 1500, 8192, static_cast<uint32_t>(reqtype), kCallerId, cookie, peerIp, 0, 0, 0};
  }

  static constexpr uint32_t kIsn = 0x1234567;
  static constexpr uint32_t kCallerId = 0x2000001;
  SRTSOCKET listener_ = SRT_INVALID_SOCK;
  sockaddr_in listenerAddress_{};
  int udp_ = -1;
};

TEST_F(SrtPlayedCaller, RepeatedConclusionIsAnsweredByTheSameSocket) {
  const std::vector<uint8_t> induction = Exchange(HandshakeDatagram(Body(4, 2, 1, 0)));
  ASSERT_EQ(64u, induction.size());
  EXPECT_EQ(5u, WordAt(induction, 4));
  EXPECT_EQ(0x4A17u, WordAt(induction, 5));
  EXPECT_EQ(kCallerId, WordAt(induction, 3));  // addressed to the caller
  EXPECT_EQ(kCallerId, WordAt(induction, 10));  // its own id echoed
  const uint32_t cookie = WordAt(induction, 11);

  std::vector<uint32_t> conclusion = Body(5, 1, -1, cookie);
  conclusion.insert(conclusion.end(), {0x00010003u, 0x00010504u, 0xBFu, 0x00780000u});
  const std::vector<uint8_t> first = Exchange(HandshakeDatagram(conclusion));
  ASSERT_EQ(80u, first.size());
  EXPECT_EQ(0xFFFFFFFFu, WordAt(first, 9));  // CONCLUSION
  EXPECT_EQ(kIsn, WordAt(first, 6));
  EXPECT_EQ(0x00020003u, WordAt(first, 16));
  EXPECT_EQ(0x00780078u, WordAt(first, 19));

  // The first answer is taken as lost: the same request is answered by the same socket.
  const std::vector<uint8_t> again = Exchange(HandshakeDatagram(conclusion));
  ASSERT_EQ(80u, again.size());
  EXPECT_EQ(WordAt(first, 10), WordAt(again, 10));
  EXPECT_EQ(kIsn, WordAt(again, 6));

  const SRTSOCKET accepted = srt_accept(listener_, nullptr, nullptr);
  ASSERT_NE(SRT_INVALID_SOCK, accepted);
  EXPECT_EQ(static_cast<SRTSOCKET>(WordAt(first, 10)), accepted);
  const bool blocking = false;
  ASSERT_EQ(0, srt_set_option(listener_, srt::SRTO_RCVSYN, &blocking, 1));
  EXPECT_EQ(SRT_INVALID_SOCK, srt_accept(listener_, nullptr, nullptr));  // one accept only
  srt_close_socket(accepted);
}

TEST_F(SrtPlayedCaller, AnswersNothingToAStaleCookieAndRefusesOtherVersions) {
  const std::vector<uint8_t> induction = Exchange(HandshakeDatagram(Body(4, 2, 1, 0)));
  ASSERT_EQ(64u, induction.size());
  const uint32_t cookie = WordAt(induction, 11);

  // The stale request goes first; one worker answers in order, so the first answer that
  // comes is the one to the refused version.
  std::vector<uint32_t> stale = Body(5, 1, -1, cookie + 1);
  stale.insert(stale.end(), {0x00010003u, 0x00010504u, 0xBFu, 0x00780000u});
  const std::vector<uint8_t> staleDatagram = HandshakeDatagram(stale);
  ::sendto(udp_, staleDatagram.data(), staleDatagram.size(), 0, reinterpret_cast<const sockaddr*>(&listenerAddress_),
           sizeof(listenerAddress_));
  const std::vector<uint8_t> version4 = Exchange(HandshakeDatagram(Body(4, 1, -1, cookie)));
  ASSERT_EQ(64u, version4.size());
  EXPECT_EQ(1004u, WordAt(version4, 9));
  EXPECT_EQ(kCallerId, WordAt(version4, 3));
}

}  // namespace
