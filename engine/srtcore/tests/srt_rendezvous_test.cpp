// Two of our rendezvous sockets meeting over loopback through the C interface, on the manual
// clock: directly, through the UDP relay with their first handshakes and the first AGREEMENT
// lost (what went on the wire read back by tshark), a played peer whose answer ends the
// attempt, and an attempt that nobody answers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "srt_relay_fixture.h"
#include "srtcore/epoll.h"
#include "srtcore/handshake.h"
#include "srtcore/srt.h"

namespace {

sockaddr_in RdvLoopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

const sockaddr* RdvSockaddr(const sockaddr_in& address) { return reinterpret_cast<const sockaddr*>(&address); }

bool RdvIsHandshake(const UdpRelay::Datagram& d) { return d.size >= 64 && d.data[0] == 0x80 && d.data[1] == 0; }

int32_t RdvRequestType(const UdpRelay::Datagram& d) {
  const uint8_t* word = d.data + 16 + 20;
  return static_cast<int32_t>((uint32_t{word[0]} << 24) | (uint32_t{word[1]} << 16) | (uint32_t{word[2]} << 8) |
                              word[3]);
}

class SrtRendezvous : public SrtOnManualClock {
 protected:
  void TearDown() override {
    relay_.Stop();
    if (connecting_.joinable()) connecting_.join();
    SrtOnManualClock::TearDown();
  }

  // Joins the connecting thread once `done`, the clock running on meanwhile: a connect that
  // ends only at a deadline of the clock would otherwise wait for it for ever.
  void JoinConnecting(const std::atomic<bool>& done) {
    for (int i = 0; i < 1200 && !done; ++i) Advance(100, 100);
    connecting_.join();
  }

  // A rendezvous socket bound to 127.0.0.1 and a free port; its address in `address`.
  SRTSOCKET BoundRendezvous(sockaddr_in& address) {
    const SRTSOCKET socket = srt_socket();
    const bool yes = true;
    EXPECT_EQ(0, srt_set_option(socket, srt::SRTO_RENDEZVOUS, &yes, sizeof(yes)));
    address = RdvLoopback(0);
    EXPECT_EQ(0, srt_bind(socket, RdvSockaddr(address), sizeof(address)));
    int length = sizeof(address);
    EXPECT_EQ(0, srt_local_address(socket, reinterpret_cast<sockaddr*>(&address), &length));
    return socket;
  }

  // `first`, bound, connects to `firstTarget` blocking on its own thread; `second` goes
  // through srt_rendezvous_connect without blocking towards `secondTarget`. Both end
  // connected, with receiving made non-blocking.
  void Meet(SRTSOCKET first, const sockaddr_in& firstTarget, const sockaddr_in& secondTarget) {
    second_ = srt_socket();
    const bool off = false;
    ASSERT_EQ(0, srt_set_option(second_, srt::SRTO_RCVSYN, &off, sizeof(off)));
    const sockaddr_in any = RdvLoopback(0);
    ASSERT_EQ(0, srt_rendezvous_connect(second_, RdvSockaddr(any), sizeof(any), RdvSockaddr(secondTarget),
                                        sizeof(secondTarget)))
        << srt_last_error_message();
    std::atomic<bool> done{false};
    connecting_ = std::thread([&, first] {
      firstResult_ = srt_connect(first, RdvSockaddr(firstTarget), sizeof(firstTarget));
      done = true;
    });
    for (int i = 0; i < 400 && !(done && srt_socket_status(second_) == SRTS_CONNECTED); ++i) Advance(20, 5);
    connecting_.join();
    ASSERT_EQ(0, firstResult_) << srt_last_error_message() << " reason " << srt_get_reject_reason(first);
    ASSERT_EQ(SRTS_CONNECTED, srt_socket_status(first));
    ASSERT_EQ(SRTS_CONNECTED, srt_socket_status(second_)) << srt_get_reject_reason(second_);
    ASSERT_EQ(0, srt_set_option(first, srt::SRTO_RCVSYN, &off, sizeof(off)));
  }

  // One message each way, received while the clock runs on.
  void ExchangeMessages(SRTSOCKET first) {
    const std::string there(1316, 'r');
    const std::string back(700, 'v');
    ASSERT_EQ(1316, srt_sendmsg(first, there.data(), 1316, -1, 1, 0)) << srt_last_error_message();
    ASSERT_EQ(700, srt_sendmsg(second_, back.data(), 700, -1, 1, 0)) << srt_last_error_message();
    std::string atSecond;
    std::string atFirst;
    char buffer[1500];
    for (int i = 0; i < 400 && (atSecond.empty() || atFirst.empty()); ++i) {
      Advance(5);
      int got = srt_recvmsg(second_, buffer, sizeof(buffer));
      if (got > 0) atSecond.assign(buffer, got);
      got = srt_recvmsg(first, buffer, sizeof(buffer));
      if (got > 0) atFirst.assign(buffer, got);
    }
    EXPECT_EQ(there, atSecond);
    EXPECT_EQ(back, atFirst);
  }

  UdpRelay relay_{&time_->clock()};
  SRTSOCKET second_ = SRT_INVALID_SOCK;
  std::thread connecting_;
  int firstResult_ = -2;
};

TEST_F(SrtRendezvous, TwoSocketsMeetOnLoopbackAndExchangeData) {
  sockaddr_in firstAddress;
  const SRTSOCKET first = BoundRendezvous(firstAddress);
  // The second socket's port is known once it is bound: the first waits for it.
  const SRTSOCKET second = srt_socket();
  const bool off = false;
  ASSERT_EQ(0, srt_set_option(second, srt::SRTO_RCVSYN, &off, sizeof(off)));
  const sockaddr_in any = RdvLoopback(0);
  ASSERT_EQ(0, srt_rendezvous_connect(second, RdvSockaddr(any), sizeof(any), RdvSockaddr(firstAddress),
                                      sizeof(firstAddress)))
      << srt_last_error_message();
  EXPECT_EQ(SRTS_CONNECTING, srt_socket_status(second));
  sockaddr_in secondAddress{};
  int length = sizeof(secondAddress);
  ASSERT_EQ(0, srt_local_address(second, reinterpret_cast<sockaddr*>(&secondAddress), &length));

  // A rendezvous socket neither listens nor accepts.
  EXPECT_EQ(-1, srt_listen(first, 1));
  EXPECT_EQ(5007, srt_last_error_code(nullptr));

  std::atomic<bool> done{false};
  connecting_ = std::thread([&] {
    firstResult_ = srt_connect(first, RdvSockaddr(secondAddress), sizeof(secondAddress));
    done = true;
  });
  for (int i = 0; i < 400 && !(done && srt_socket_status(second) == SRTS_CONNECTED); ++i) Advance(20, 5);
  connecting_.join();
  ASSERT_EQ(0, firstResult_) << srt_get_reject_reason(first);
  ASSERT_EQ(SRTS_CONNECTED, srt_socket_status(second)) << srt_get_reject_reason(second);
  second_ = second;
  ASSERT_EQ(0, srt_set_option(first, srt::SRTO_RCVSYN, &off, sizeof(off)));

  // Each knows the other's address.
  sockaddr_in peer{};
  length = sizeof(peer);
  ASSERT_EQ(0, srt_peer_address(first, reinterpret_cast<sockaddr*>(&peer), &length));
  EXPECT_EQ(secondAddress.sin_port, peer.sin_port);
  length = sizeof(peer);
  ASSERT_EQ(0, srt_peer_address(second, reinterpret_cast<sockaddr*>(&peer), &length));
  EXPECT_EQ(firstAddress.sin_port, peer.sin_port);
  ExchangeMessages(first);
}

TEST_F(SrtRendezvous, TwoNonBlockingEndsBecomeWritableWhenTheyMeet) {
  sockaddr_in address[2];
  SRTSOCKET ends[2];
  const bool off = false;
  const int epoll = srt_epoll_create();
  const int events = srt::SRT_EPOLL_WRITE | srt::SRT_EPOLL_ERROR;
  for (int i = 0; i < 2; ++i) {
    ends[i] = BoundRendezvous(address[i]);
    ASSERT_EQ(0, srt_set_option(ends[i], srt::SRTO_RCVSYN, &off, sizeof(off)));
    ASSERT_EQ(0, srt_epoll_add_usock(epoll, ends[i], &events));
  }
  // The first end waves until the second one connects too; then the two may meet before the
  // second's connect has returned.
  ASSERT_EQ(0, srt_connect(ends[0], RdvSockaddr(address[1]), sizeof(address[1])));
  EXPECT_EQ(SRTS_CONNECTING, srt_socket_status(ends[0]));
  ASSERT_EQ(0, srt_connect(ends[1], RdvSockaddr(address[0]), sizeof(address[0])));
  std::vector<SRTSOCKET> writable;
  for (int i = 0; i < 400 && writable.size() < 2; ++i) {
    Advance(20, 5);
    SRTSOCKET readable[2] = {}, ready[2] = {};
    int readableCount = 2, readyCount = 2;
    if (srt_epoll_wait(epoll, readable, &readableCount, ready, &readyCount, 0, nullptr, nullptr, nullptr, nullptr) > 0) {
      writable.assign(ready, ready + readyCount);
    }
  }
  ASSERT_EQ(2u, writable.size());
  for (SRTSOCKET end : ends) {
    EXPECT_EQ(SRTS_CONNECTED, srt_socket_status(end)) << srt_get_reject_reason(end);
  }
  srt_epoll_close(epoll);
  second_ = ends[1];
  ExchangeMessages(ends[0]);
}

TEST_F(SrtRendezvous, LostHandshakesAreRepeatedUntilBothEndsAgree) {
  // The first socket is the relay's server end, the second its client end.
  sockaddr_in firstAddress;
  const SRTSOCKET first = BoundRendezvous(firstAddress);
  const std::string pcap = CapturePath("srt_rendezvous");
  ASSERT_TRUE(relay_.Start(firstAddress, 0, pcap));
  constexpr auto kToFirst = UdpRelay::Direction::kToServer;
  constexpr auto kToSecond = UdpRelay::Direction::kToClient;
  // Both ends' first two handshakes go missing, and the first AGREEMENT (only the initiator
  // sends one, whichever end the cookies make it).
  for (auto direction : {kToFirst, kToSecond}) {
    relay_.DropMatching(direction, RdvIsHandshake, 2);
    relay_.DropMatching(direction, [](const UdpRelay::Datagram& d) {
      return RdvIsHandshake(d) && RdvRequestType(d) == srt::HS_AGREEMENT;
    });
  }
  Meet(first, RdvLoopback(relay_.serverSidePort()), relay_.clientSideAddress());
  if (HasFatalFailure()) return;
  ExchangeMessages(first);
  const UdpRelay::Counts toFirst = relay_.counts(kToFirst);
  const UdpRelay::Counts toSecond = relay_.counts(kToSecond);
  relay_.Stop();
  EXPECT_GE(toFirst.dropped, 2u);
  EXPECT_GE(toSecond.dropped, 2u);
  // Two and two handshakes and one AGREEMENT; towards the second also what came before it
  // had sent anything.
  EXPECT_GE(toFirst.dropped + toSecond.dropped, 5u);

  const std::vector<srt_test::WirePacket> packets =
      srt_test::ReadWireCapture(pcap, {ntohs(firstAddress.sin_port), relay_.port()});
  ASSERT_FALSE(packets.empty());
  const uint16_t firstPort = ntohs(firstAddress.sin_port);
  // The handshakes each end sent, in their order, and what the dissector makes of them.
  std::vector<const srt_test::WirePacket*> fromFirst;
  std::vector<const srt_test::WirePacket*> fromSecond;
  for (const srt_test::WirePacket& p : packets) {
    EXPECT_FALSE(p.Has("_ws.malformed"));
    if (!p.IsHandshake()) continue;
    (p.destinationPort == firstPort ? fromSecond : fromFirst).push_back(&p);
  }
  ASSERT_FALSE(fromFirst.empty());
  ASSERT_FALSE(fromSecond.empty());
  int waves = 0;
  int agreements = 0;
  const std::vector<const srt_test::WirePacket*>* initiator = nullptr;
  for (const auto* end : {&fromFirst, &fromSecond}) {
    bool concluded = false;
    for (const srt_test::WirePacket* p : *end) {
      // A wave: version 5, the end's cookie, no key length, no blocks. An end whose waves
      // were all lost concludes at once.
      if (p->RequestType() == srt::HS_WAVEAHAND) {
        ++waves;
        EXPECT_FALSE(concluded) << "no wave after a conclusion";
        EXPECT_EQ("0", p->Show("srt.hs.reqtype"));
        EXPECT_EQ("5", p->Show("srt.hs.version"));
        EXPECT_EQ(64u, p->payload.size());
        EXPECT_NE("0x00000000", p->Show("srt.hs.cookie"));
        EXPECT_EQ(0u, p->Word(4 + 1)) << "type field";
      }
      if (p->RequestType() == srt::HS_CONCLUSION) {
        concluded = true;
        EXPECT_EQ("-1", p->Show("srt.hs.reqtype"));
      }
      if (p->RequestType() != srt::HS_AGREEMENT) continue;
      EXPECT_EQ("-2", p->Show("srt.hs.reqtype"));
      ++agreements;
      initiator = end;
      EXPECT_EQ(64u, p->payload.size()) << "an AGREEMENT carries no blocks";
    }
    EXPECT_TRUE(concluded);
  }
  ASSERT_NE(nullptr, initiator);
  EXPECT_GE(waves, 1);
  EXPECT_GE(agreements, 1);
  const auto& responder = initiator == &fromFirst ? fromSecond : fromFirst;
  // The initiator's CONCLUSION asks with HSREQ, the responder's answers with HSRSP.
  bool hsreq = false;
  for (const srt_test::WirePacket* p : *initiator) {
    if (p->RequestType() == srt::HS_CONCLUSION && p->payload.size() > 64) {
      hsreq = hsreq || p->Hex(64, 68) == "00 01 00 03";
    }
  }
  EXPECT_TRUE(hsreq);
  int hsrsp = 0;
  for (const srt_test::WirePacket* p : responder) {
    if (p->RequestType() == srt::HS_CONCLUSION && p->payload.size() > 64 && p->Hex(64, 68) == "00 02 00 03") ++hsrsp;
    EXPECT_NE(srt::HS_AGREEMENT, p->RequestType()) << "the responder never agrees";
  }
  // The lost AGREEMENT: the responder said its HSRSP again, and the connected initiator
  // answered that with an AGREEMENT.
  EXPECT_GE(hsrsp, 2);
  ::unlink(pcap.c_str());
}

// The next datagram on `fd` within a second of real time, as 32-bit words in host order.
std::vector<uint32_t> RdvPlayedReceive(int fd) {
  pollfd ready{fd, POLLIN, 0};
  if (::poll(&ready, 1, 1000) != 1) return {};
  uint8_t bytes[2048];
  const ssize_t got = ::recv(fd, bytes, sizeof(bytes), 0);
  std::vector<uint32_t> words(got > 0 ? static_cast<size_t>(got) / 4 : 0);
  for (size_t i = 0; i < words.size(); ++i) {
    uint32_t word;
    std::memcpy(&word, bytes + i * 4, 4);
    words[i] = ntohl(word);
  }
  return words;
}

TEST_F(SrtRendezvous, APlayedPeersAnswerEndsTheAttemptWithItsReason) {
  struct Case {
    const char* name;
    int32_t requestType;
    bool sameCookie;
    int reason;
    bool told;  // the rendezvous steps answer their refusals; a refused handshake is not
  };
  const Case cases[] = {
      {"the same cookie", srt::HS_WAVEAHAND, true, srt::REJ_RDVCOOKIE, true},
      {"an agreement while waving", srt::HS_AGREEMENT, false, srt::REJ_ROGUE, true},
      {"an induction", srt::HS_INDUCTION, false, srt::REJ_ROGUE, false},
  };
  for (const Case& c : cases) {
    const int played = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(played, 0);
    sockaddr_in playedAddress = RdvLoopback(0);
    ASSERT_EQ(0, ::bind(played, RdvSockaddr(playedAddress), sizeof(playedAddress)));
    socklen_t length = sizeof(playedAddress);
    ASSERT_EQ(0, ::getsockname(played, reinterpret_cast<sockaddr*>(&playedAddress), &length));
    sockaddr_in ownAddress;
    const SRTSOCKET own = BoundRendezvous(ownAddress);
    std::atomic<bool> done{false};
    int error = 0;
    connecting_ = std::thread([&] {
      firstResult_ = srt_connect(own, RdvSockaddr(playedAddress), sizeof(playedAddress));
      error = srt_last_error_code(nullptr);
      done = true;
    });
    // Our wave, answered from the played peer's id with the case's request type.
    const std::vector<uint32_t> wave = RdvPlayedReceive(played);
    ASSERT_GE(wave.size(), 16u) << c.name;
    EXPECT_EQ(static_cast<uint32_t>(srt::HS_WAVEAHAND), wave[4 + 5]) << c.name;
    std::vector<uint32_t> answer = wave;
    answer[3] = wave[4 + 6];  // to our socket
    answer[4 + 5] = static_cast<uint32_t>(c.requestType);
    answer[4 + 6] = 0x1234567;
    if (!c.sameCookie) answer[4 + 7] = wave[4 + 7] ^ 0x0F0F0F0F;
    for (uint32_t& word : answer) word = htonl(word);
    ASSERT_EQ(static_cast<ssize_t>(answer.size() * 4),
              ::sendto(played, answer.data(), answer.size() * 4, 0, RdvSockaddr(ownAddress), sizeof(ownAddress)));
    for (int i = 0; i < 200 && !done; ++i) Advance(10, 5);
    JoinConnecting(done);
    EXPECT_EQ(-1, firstResult_) << c.name;
    EXPECT_EQ(1002, error) << c.name;
    EXPECT_EQ(c.reason, srt_get_reject_reason(own)) << c.name;
    // The attempt tells the peer why, addressed to the id it heard. (No shutdown follows: the
    // peer's id was never taken over from its handshake.)
    if (!c.told) {
      EXPECT_EQ(0, srt_close_socket(own));
      ::close(played);
      continue;
    }
    std::vector<uint32_t> told = RdvPlayedReceive(played);
    while (told.size() >= 10 && told[0] == 0x80000000 && told[4 + 5] == static_cast<uint32_t>(srt::HS_WAVEAHAND)) {
      told = RdvPlayedReceive(played);  // a repeated wave sent before the answer came
    }
    ASSERT_GE(told.size(), 10u) << c.name;
    EXPECT_EQ(0x80000000u, told[0]) << c.name;
    EXPECT_EQ(0x1234567u, told[3]) << c.name;
    EXPECT_EQ(static_cast<uint32_t>(srt::HS_FAILURE_BASE + c.reason), told[4 + 5]) << c.name;
    EXPECT_EQ(0, srt_close_socket(own));
    ::close(played);
  }
}

TEST_F(SrtRendezvous, AnUnansweredAttemptEndsAfterTenConnectionTimeouts) {
  // Two UDP sockets that never answer.
  int silent[2];
  sockaddr_in silentAddress[2];
  for (int i = 0; i < 2; ++i) {
    silent[i] = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(silent[i], 0);
    silentAddress[i] = RdvLoopback(0);
    ASSERT_EQ(0, ::bind(silent[i], RdvSockaddr(silentAddress[i]), sizeof(silentAddress[i])));
    socklen_t length = sizeof(silentAddress[i]);
    ASSERT_EQ(0, ::getsockname(silent[i], reinterpret_cast<sockaddr*>(&silentAddress[i]), &length));
  }
  sockaddr_in blockingAddress;
  const SRTSOCKET blocking = BoundRendezvous(blockingAddress);
  std::atomic<bool> done{false};
  int error = 0;
  connecting_ = std::thread([&] {
    firstResult_ = srt_connect(blocking, RdvSockaddr(silentAddress[0]), sizeof(silentAddress[0]));
    error = srt_last_error_code(nullptr);
    done = true;
  });
  const SRTSOCKET nonBlocking = srt_socket();
  const bool off = false;
  ASSERT_EQ(0, srt_set_option(nonBlocking, srt::SRTO_RCVSYN, &off, sizeof(off)));
  const sockaddr_in any = RdvLoopback(0);
  ASSERT_EQ(0, srt_rendezvous_connect(nonBlocking, RdvSockaddr(any), sizeof(any), RdvSockaddr(silentAddress[1]),
                                      sizeof(silentAddress[1])));
  // The blocking call takes its deadline from the clock before its first wave: the clock
  // moves on only once that wave came, or a thread started late on a busy machine would
  // count its deadline from a later time.
  pollfd waved{silent[0], POLLIN, 0};
  ASSERT_EQ(1, ::poll(&waved, 1, 10000)) << "no wave of the blocking call";

  // Well past the 3 s of a caller, both still wave.
  Advance(29500, 100);
  EXPECT_FALSE(done);
  EXPECT_EQ(SRTS_CONNECTING, srt_socket_status(nonBlocking));
  char datagram[2048];
  EXPECT_GT(::recv(silent[1], datagram, sizeof(datagram), MSG_DONTWAIT), 0) << "it kept waving";
  // The blocking call sees its deadline at the end of a round: within a second after it.
  // Each step waits for the library's threads, which a busy machine may hold back.
  EXPECT_TRUE(AdvanceUntil([&] { return done && srt_socket_status(nonBlocking) == SRTS_BROKEN; }, 2000, 10,
                           std::chrono::milliseconds(50)));
  JoinConnecting(done);
  EXPECT_EQ(-1, firstResult_);
  EXPECT_EQ(1001, error);
  EXPECT_EQ(srt::REJ_TIMEOUT, srt_get_reject_reason(blocking));
  EXPECT_EQ(SRTS_BROKEN, srt_socket_status(nonBlocking));
  EXPECT_EQ(srt::REJ_TIMEOUT, srt_get_reject_reason(nonBlocking));
  for (int fd : silent) ::close(fd);
}

}  // namespace
