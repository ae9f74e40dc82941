// A hostile peer of our own on loopback against a listener: a bounded flood of malformed
// handshakes (truncated, every version and request type, broken extension blocks, with and
// without the cookie the listener hands out) and of control and data packets of every kind.
// The listener makes no socket for any of it and keeps its heap, and a proper caller
// connects and streams afterwards. The cookie round both ways: a listener takes a CONCLUSION
// only with the cookie it issued to that address, and a caller takes no CONCLUSION that
// answers its INDUCTION.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "srt_end_to_end.h"
#include "zvmaf_await.h"
#include "srtcore/api.h"
#include "srtcore/handshake.h"
#include "srtcore/handshake_ext.h"
#include "srtcore/srt.h"

namespace {

constexpr int kFloodRounds = 85;

// Datagrams in host-order words, sent in network order.
struct HostileWords {
  std::vector<uint32_t> words;

  HostileWords& add(uint32_t word) {
    words.push_back(word);
    return *this;
  }
  std::vector<uint8_t> Bytes(size_t cut = SIZE_MAX) const {
    std::vector<uint8_t> bytes(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i) {
      const uint32_t word = htonl(words[i]);
      std::memcpy(bytes.data() + i * 4, &word, 4);
    }
    if (cut < bytes.size()) bytes.resize(cut);
    return bytes;
  }
};

// A handshake packet for `destination`: header, the 48-byte body, then `blocks`.
HostileWords HostileHandshake(uint32_t destination, int32_t version, int32_t type, int32_t reqtype, int32_t cookie,
                              uint32_t sourceId, const std::vector<uint32_t>& blocks = {}) {
  HostileWords packet;
  packet.add(0x80000000u).add(0).add(1000).add(destination);
  packet.add(static_cast<uint32_t>(version)).add(static_cast<uint32_t>(type)).add(0x1234).add(1500).add(8192);
  packet.add(static_cast<uint32_t>(reqtype)).add(sourceId).add(static_cast<uint32_t>(cookie));
  packet.add(0x0100007F).add(0).add(0).add(0);
  for (uint32_t word : blocks) packet.add(word);
  return packet;
}

uint32_t Block(int type, uint32_t length) { return (static_cast<uint32_t>(type) << 16) | (length & 0xFFFF); }

class SrtHostilePeer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(srt_library_start(), 0);
    started_ = true;
    listener_ = srt_socket();
    ASSERT_TRUE(srt_test::ListenOnLoopback(listener_, address_));
    peer_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(peer_, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, ::bind(peer_, reinterpret_cast<sockaddr*>(&any), sizeof(any)));
  }

  void TearDown() override {
    if (peer_ >= 0) ::close(peer_);
    if (started_) srt_library_stop();
  }

  void Send(const std::vector<uint8_t>& bytes) {
    ::sendto(peer_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&address_), sizeof(address_));
    ++sent_;
    // Now and then the listener's worker catches up, so the port's buffer drops nothing.
    if (sent_ % 32 == 0) Drain(std::chrono::milliseconds(1));
  }

  // Reads what the listener answered for `limit`; the cookie of the last INDUCTION answer.
  void Drain(std::chrono::milliseconds limit) {
    pollfd ready{peer_, POLLIN, 0};
    while (::poll(&ready, 1, static_cast<int>(limit.count())) == 1) {
      uint8_t bytes[2048];
      const ssize_t got = ::recv(peer_, bytes, sizeof(bytes), 0);
      if (got >= 64 && bytes[0] == 0x80 && bytes[1] == 0) {
        uint32_t reqtype;
        uint32_t cookie;
        std::memcpy(&reqtype, bytes + 16 + 20, 4);
        std::memcpy(&cookie, bytes + 16 + 28, 4);
        if (static_cast<int32_t>(ntohl(reqtype)) == srt::HS_INDUCTION) cookie_ = static_cast<int32_t>(ntohl(cookie));
      }
      ++answers_;
      limit = std::chrono::milliseconds(0);
    }
  }

  // One round of everything, with the bytes that may be anything drawn from `random`.
  void Flood(std::mt19937& random) {
    const uint32_t listenerId = static_cast<uint32_t>(listener_);
    auto any = [&] { return static_cast<uint32_t>(random()); };
    const uint32_t destinations[] = {0, listenerId, any()};

    // A proper INDUCTION first: its answer carries the cookie the CONCLUSIONs below use.
    Send(HostileHandshake(0, 4, 2, srt::HS_INDUCTION, 0, any() & 0x3FFFFFFF).Bytes());
    Drain(std::chrono::milliseconds(cookie_ == 0 ? 1000 : 2));

    // Bytes of every length up to a handshake, and random words.
    for (size_t length = 0; length < 80; ++length) {
      HostileWords noise;
      for (size_t i = 0; i < 20; ++i) noise.add(any());
      Send(noise.Bytes(length));
    }
    // Handshakes cut short, and of every version and request type.
    const HostileWords whole = HostileHandshake(0, 5, srt::SRT_MAGIC_CODE, srt::HS_CONCLUSION, cookie_, any());
    for (size_t cut = 0; cut < 64; cut += 3) Send(whole.Bytes(cut));
    for (int32_t version : {0, 1, 3, 4, 5, 6, 0x7FFFFFFF, -1}) {
      for (int32_t reqtype : {1, 0, -1, -2, 1000, 1004, 1017, 2500, 5000, INT32_MIN}) {
        for (int32_t cookie : {0, cookie_}) {
          Send(HostileHandshake(0, version, static_cast<int32_t>(any()), reqtype, cookie, any()).Bytes());
        }
      }
    }
    // CONCLUSIONs with the cookie and without, whose extension blocks are broken: announced
    // and missing, past the end, too short, or with contents the listener refuses (key
    // material it has no passphrase for, a stream id of no bytes, a congestion type too long,
    // a filter it does not know, a group record cut short).
    const uint32_t all = srt::HS_EXT_HSREQ | srt::HS_EXT_KMREQ | srt::HS_EXT_CONFIG;
    const uint32_t config = srt::HS_EXT_HSREQ | srt::HS_EXT_CONFIG;
    const std::vector<uint32_t> hsreq = {Block(srt::SRT_CMD_HSREQ, 3), 0x010500, 0xBF, 0x00780078};
    auto after = [&](std::vector<uint32_t> blocks) {
      blocks.insert(blocks.begin(), hsreq.begin(), hsreq.end());
      return blocks;
    };
    const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> broken = {
        {all, {}},
        {all, {Block(srt::SRT_CMD_HSREQ, 0xFFFF), 1, 2, 3}},
        {all, {Block(srt::SRT_CMD_HSREQ, 1), 0x010500}},
        {all, {Block(srt::SRT_CMD_HSREQ, 3), 0x010500, 0xFFFFFFFF, 0xFFFFFFFF, Block(srt::SRT_CMD_KMREQ, 2), any(), any()}},
        {all, after({Block(srt::SRT_CMD_KMREQ, 0xFFF0)})},
        {all, after({Block(srt::SRT_CMD_KMREQ, 8), any(), any(), any(), any(), any(), any(), any(), any()})},
        {all, {Block(srt::SRT_CMD_HSRSP, 3), any(), any(), any(), Block(srt::SRT_CMD_KMRSP, 1), any()}},
        {all, {any(), any(), any(), any(), any(), any()}},
        {config, after({Block(srt::SRT_CMD_SID, 0)})},
        {config, after({Block(srt::SRT_CMD_CONGCTL, 8), any(), any(), any(), any(), any(), any(), any(), any()})},
        {config, after({Block(srt::SRT_CMD_FILTER, 1), 0x007A7A7A})},
        {config, after({Block(srt::SRT_CMD_GROUP, 1), any()})},
    };
    for (const auto& [extensionFlags, blocks] : broken) {
      for (int32_t cookie : {0, cookie_}) {
        Send(HostileHandshake(0, 5, static_cast<int32_t>(extensionFlags | (2u << 16)), srt::HS_CONCLUSION, cookie,
                              any() & 0x3FFFFFFF, blocks)
                 .Bytes());
      }
    }
    // Control packets of every type (and types that do not exist), and data packets.
    for (uint32_t destination : destinations) {
      for (uint32_t type : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 0x100u, 0x7FFEu, 0x7FFFu}) {
        for (size_t words : {0u, 1u, 4u, 7u, 12u}) {
          HostileWords control;
          control.add(0x80000000u | (type << 16) | (any() & 0xFFFF)).add(any()).add(any()).add(destination);
          for (size_t i = 0; i < words; ++i) control.add(any());
          Send(control.Bytes());
        }
      }
      HostileWords data;
      data.add(any() & 0x7FFFFFFF).add(any()).add(any()).add(destination);
      for (int i = 0; i < 329; ++i) data.add(any());
      Send(data.Bytes());
    }
  }

  // The bytes of the heap in use (0 where the allocator does not say).
  static size_t HeapInUse() { return mallinfo2().uordblks; }

  bool started_ = false;
  SRTSOCKET listener_ = SRT_INVALID_SOCK;
  sockaddr_in address_{};
  int peer_ = -1;
  int32_t cookie_ = 0;
  uint64_t sent_ = 0;
  uint64_t answers_ = 0;
};

TEST_F(SrtHostilePeer, AFloodLeavesTheListenerAsItWasAndAProperCallerStreams) {
  const bool yes = true;
  ASSERT_EQ(0, srt_set_option(listener_, srt::SRTO_RCVSYN, &yes, sizeof(yes)));
  // Once the listener's worker has taken in what was sent, only the listener is left: a
  // request it refuses is rolled back whole.
  const std::vector<int32_t> onlyTheListener = {listener_};
  auto settled = [&] {
    Drain(std::chrono::milliseconds(10));
    return srt::CUDTUnited::Instance().ListSocketIds() == onlyTheListener;
  };
  std::mt19937 random(20240601);
  Flood(random);  // the first round lets every path make what it keeps
  ASSERT_TRUE(zvmaf_test::AwaitTrue(settled, std::chrono::seconds(10)));
  const size_t heapBefore = HeapInUse();
  for (int round = 1; round < kFloodRounds; ++round) Flood(random);
  EXPECT_TRUE(zvmaf_test::AwaitTrue(settled, std::chrono::seconds(10))) << "a socket was made for the flood";
  EXPECT_GT(sent_, 40000u);
  EXPECT_GT(answers_, 0u) << "the listener answered the INDUCTIONs";
  EXPECT_NE(0, cookie_);
  EXPECT_EQ(SRTS_LISTENING, srt_socket_status(listener_));
  // A flat heap once the collector has taken the sockets it refused: what a round kept would
  // have grown it by the rounds since.
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return HeapInUse() < heapBefore + 2 * 1024 * 1024; },
                                    std::chrono::seconds(10)))
      << "before " << heapBefore << ", now " << HeapInUse();

  // A proper caller, and a stream of messages.
  const SRTSOCKET caller = srt_socket();
  ASSERT_EQ(0, srt_connect(caller, reinterpret_cast<const sockaddr*>(&address_), sizeof(address_)))
      << srt_last_error_message();
  const SRTSOCKET accepted = srt_accept(listener_, nullptr, nullptr);
  ASSERT_NE(SRT_INVALID_SOCK, accepted) << srt_last_error_message();
  const int timeoutMs = 3000;
  ASSERT_EQ(0, srt_set_option(accepted, srt::SRTO_RECVTIMEO, &timeoutMs, sizeof(timeoutMs)));
  constexpr int kMessages = 200;
  for (int i = 0; i < kMessages; ++i) {
    std::string message(1316, static_cast<char>('a' + i % 26));
    std::memcpy(message.data(), &i, sizeof(i));
    ASSERT_EQ(1316, srt_sendmsg(caller, message.data(), 1316, -1, 1, 0)) << srt_last_error_message();
  }
  for (int i = 0; i < kMessages; ++i) {
    char buffer[1500];
    ASSERT_EQ(1316, srt_recvmsg(accepted, buffer, sizeof(buffer))) << "message " << i << ": " << srt_last_error_message();
    int index = -1;
    std::memcpy(&index, buffer, sizeof(index));
    EXPECT_EQ(i, index);
  }
  srt_close_socket(caller);
  srt_close_socket(accepted);
}

// ---- The cookie round, each side against a raw peer of our own.

constexpr size_t kBodyAt = 16;

// One handshake as the raw peer reads it: the header's destination and the body's words.
struct RawHandshake {
  uint32_t destination = 0;
  int32_t isn = 0;
  int32_t reqtype = 0;
  uint32_t sourceId = 0;
  int32_t cookie = 0;
};

// The next handshake that reaches `fd` and satisfies `wanted`, within `limit`; false without.
bool ReadHandshake(int fd, const std::function<bool(const RawHandshake&)>& wanted, RawHandshake& out,
                   sockaddr_in* from = nullptr, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) != 1) continue;
    uint8_t bytes[2048];
    sockaddr_in source{};
    socklen_t length = sizeof(source);
    const ssize_t got = ::recvfrom(fd, bytes, sizeof(bytes), 0, reinterpret_cast<sockaddr*>(&source), &length);
    if (got < static_cast<ssize_t>(kBodyAt + 48) || bytes[0] != 0x80 || bytes[1] != 0) continue;
    auto word = [&](size_t at) {
      uint32_t value;
      std::memcpy(&value, bytes + at, 4);
      return ntohl(value);
    };
    RawHandshake handshake;
    handshake.destination = word(12);
    handshake.isn = static_cast<int32_t>(word(kBodyAt + 8));
    handshake.reqtype = static_cast<int32_t>(word(kBodyAt + 20));
    handshake.sourceId = word(kBodyAt + 24);
    handshake.cookie = static_cast<int32_t>(word(kBodyAt + 28));
    if (!wanted(handshake)) continue;
    out = handshake;
    if (from != nullptr) *from = source;
    return true;
  }
}

int BoundLoopbackSocket() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof(any)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void SendRaw(int fd, const std::vector<uint8_t>& bytes, const sockaddr_in& to) {
  ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
}

// A caller's version-5 CONCLUSION with its settings block, as a proper caller sends it.
std::vector<uint8_t> CallerConclusion(int32_t cookie, uint32_t sourceId) {
  return HostileHandshake(0, 5, srt::HS_EXT_HSREQ, srt::HS_CONCLUSION, cookie, sourceId,
                          {Block(srt::SRT_CMD_HSREQ, 3), 0x010504, 0xBF, 0x00780078})
      .Bytes();
}

TEST_F(SrtHostilePeer, AConclusionIsTakenOnlyWithTheCookieIssuedToItsAddress) {
  const bool off = false;
  ASSERT_EQ(0, srt_set_option(listener_, srt::SRTO_RCVSYN, &off, sizeof(off)));
  const int otherPort = BoundLoopbackSocket();
  ASSERT_GE(otherPort, 0);
  auto inducted = [&](int fd, uint32_t sourceId) {
    SendRaw(fd, HostileHandshake(0, 4, 2, srt::HS_INDUCTION, 0, sourceId).Bytes(), address_);
    RawHandshake answer;
    EXPECT_TRUE(ReadHandshake(fd, [&](const RawHandshake& h) {
      return h.reqtype == srt::HS_INDUCTION && h.destination == sourceId;
    }, answer));
    return answer.cookie;
  };
  const int32_t issued = inducted(peer_, 0x1001);
  const int32_t issuedElsewhere = inducted(otherPort, 0x1002);
  ::close(otherPort);
  ASSERT_NE(issued, issuedElsewhere) << "two ports of a host were issued one cookie";

  // Sent in this order from one address: the listener reads them in order, so once the sound
  // one is answered, an answer to any before it would have come already.
  struct Refused {
    const char* name;
    int32_t cookie;
    uint32_t sourceId;
  };
  const Refused refused[] = {
      {"no cookie", 0, 0x2001},
      {"a cookie never issued", issued ^ 0x5A5A5A5A, 0x2002},
      {"the cookie issued to another port", issuedElsewhere, 0x2003},
  };
  for (const Refused& r : refused) SendRaw(peer_, CallerConclusion(r.cookie, r.sourceId), address_);
  SendRaw(peer_, CallerConclusion(issued, 0x2004), address_);

  std::vector<RawHandshake> answers;
  RawHandshake answer;
  while (ReadHandshake(peer_, [](const RawHandshake&) { return true; }, answer)) {
    answers.push_back(answer);
    if (answer.destination == 0x2004) break;
  }
  ASSERT_FALSE(answers.empty());
  EXPECT_EQ(srt::HS_CONCLUSION, answers.back().reqtype) << "the caller with the issued cookie was not taken";
  EXPECT_EQ(0x2004u, answers.back().destination);
  for (const Refused& r : refused) {
    for (const RawHandshake& a : answers) {
      EXPECT_FALSE(a.destination == r.sourceId && a.reqtype == srt::HS_CONCLUSION) << r.name << " was taken";
    }
  }
  // One connection made, the sound one's.
  SRTSOCKET accepted = SRT_INVALID_SOCK;
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] {
    return (accepted = srt_accept(listener_, nullptr, nullptr)) != SRT_INVALID_SOCK;
  }, std::chrono::seconds(5)));
  EXPECT_EQ(SRT_INVALID_SOCK, srt_accept(listener_, nullptr, nullptr));
  EXPECT_EQ(2u, srt::CUDTUnited::Instance().ListSocketIds().size());
  srt_close_socket(accepted);
}

// A raw peer plays the listener: it answers a caller's INDUCTION with a CONCLUSION at once,
// as if the caller had brought a cookie back, or first with an INDUCTION that hands out one.
// Only the caller that went through the cookie round connects.
TEST(SrtHostileListener, ACallerTakesNoConclusionThatSkipsTheCookieRound) {
  ASSERT_GE(srt_library_start(), 0);
  const int fake = BoundLoopbackSocket();
  ASSERT_GE(fake, 0);
  sockaddr_in fakeAddress{};
  socklen_t length = sizeof(fakeAddress);
  ASSERT_EQ(0, ::getsockname(fake, reinterpret_cast<sockaddr*>(&fakeAddress), &length));
  constexpr uint32_t kFakeId = 0x5A5A;
  constexpr int32_t kCookie = 0x5EED;

  for (const bool skipped : {true, false}) {
    SCOPED_TRACE(skipped ? "CONCLUSION in answer to the INDUCTION" : "INDUCTION answered, then the CONCLUSION");
    const SRTSOCKET caller = srt_socket();
    const bool off = false;
    ASSERT_EQ(0, srt_set_option(caller, srt::SRTO_RCVSYN, &off, sizeof(off)));
    ASSERT_EQ(0, srt_connect(caller, reinterpret_cast<const sockaddr*>(&fakeAddress), sizeof(fakeAddress)));
    const uint32_t callerId = static_cast<uint32_t>(caller);
    RawHandshake request;
    sockaddr_in from{};
    ASSERT_TRUE(ReadHandshake(fake, [&](const RawHandshake& h) {
      return h.reqtype == srt::HS_INDUCTION && h.sourceId == callerId;
    }, request, &from));
    const int32_t isn = request.isn;
    if (!skipped) {
      SendRaw(fake, HostileHandshake(callerId, 5, srt::SRT_MAGIC_CODE, srt::HS_INDUCTION, kCookie, kFakeId).Bytes(),
              from);
      ASSERT_TRUE(ReadHandshake(fake, [&](const RawHandshake& h) {
        return h.reqtype == srt::HS_CONCLUSION && h.sourceId == callerId;
      }, request, &from));
      EXPECT_EQ(kCookie, request.cookie) << "the CONCLUSION does not carry the cookie back";
    }
    HostileWords answer = HostileHandshake(callerId, 5, srt::HS_EXT_HSREQ, srt::HS_CONCLUSION, kCookie, kFakeId,
                                           {Block(srt::SRT_CMD_HSRSP, 3), 0x010504, 0xBF, 0x00780078});
    answer.words[4 + 2] = static_cast<uint32_t>(isn);
    SendRaw(fake, answer.Bytes(), from);
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return srt_socket_status(caller) != SRTS_CONNECTING; },
                                      std::chrono::seconds(5)));
    if (skipped) {
      EXPECT_NE(SRTS_CONNECTED, srt_socket_status(caller));
      EXPECT_EQ(SRT_REJ_ROGUE, srt_get_reject_reason(caller));
    } else {
      EXPECT_EQ(SRTS_CONNECTED, srt_socket_status(caller)) << srt_get_reject_reason(caller);
    }
    srt_close_socket(caller);
  }
  ::close(fake);
  srt_library_stop();
}

}  // namespace
