// Handshakes that reach a connected socket from its peer's address, on a real pair through the
// UDP relay and the manual clock: a stray INDUCTION, a rejection, a CONCLUSION played again
// (to the socket, and to the listener that made it). For a listener's socket, a caller and
// both ends of a rendezvous, encrypted and not: the connection keeps its keys, its reject
// reason and its data, which goes on in both directions.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "srt_relay_fixture.h"
#include "srtcore/crypto_control.h"
#include "srtcore/handshake.h"
#include "srtcore/handshake_ext.h"
#include "srtcore/srt.h"

namespace {

enum class StrayRole { kListener, kCaller, kRendezvous };

const char* StrayRoleName(StrayRole role) {
  switch (role) {
    case StrayRole::kListener: return "Listener";
    case StrayRole::kCaller: return "Caller";
    case StrayRole::kRendezvous: return "Rendezvous";
  }
  return "?";
}

using StrayParam = std::tuple<StrayRole, bool>;  // the socket that hears it; encrypted

uint32_t StrayWord(const std::vector<uint8_t>& bytes, size_t index) {
  uint32_t word;
  std::memcpy(&word, bytes.data() + index * 4, 4);
  return ntohl(word);
}

void SetStrayWord(std::vector<uint8_t>& bytes, size_t index, uint32_t value) {
  const uint32_t word = htonl(value);
  std::memcpy(bytes.data() + index * 4, &word, 4);
}

bool IsHandshakeDatagram(const UdpRelay::Datagram& d) {
  return d.size >= 64 && d.data[0] == 0x80 && d.data[1] == 0 && d.data[2] == 0 && d.data[3] == 0;
}

// A 64-byte version-5 handshake of `reqtype` for the socket `destination`, as if from `source`.
std::vector<uint8_t> StrayHandshake(int32_t reqtype, SRTSOCKET destination, SRTSOCKET source) {
  std::vector<uint8_t> bytes(64, 0);
  SetStrayWord(bytes, 0, 0x80000000u);
  SetStrayWord(bytes, 2, 123456);
  SetStrayWord(bytes, 3, static_cast<uint32_t>(destination));
  SetStrayWord(bytes, 4, 5);         // version
  SetStrayWord(bytes, 6, 0x1234);    // ISN
  SetStrayWord(bytes, 7, 1500);      // MSS
  SetStrayWord(bytes, 8, 8192);      // FLW
  SetStrayWord(bytes, 9, static_cast<uint32_t>(reqtype));
  SetStrayWord(bytes, 10, static_cast<uint32_t>(source));
  return bytes;
}

class SrtStrayHandshake : public SrtOnManualClock, public ::testing::WithParamInterface<StrayParam> {
 protected:
  // One end of the pair: its socket and the relay direction towards it.
  struct End {
    SRTSOCKET socket = SRT_INVALID_SOCK;
    UdpRelay::Direction towards = UdpRelay::Direction::kToServer;
    std::vector<uint8_t> peerConclusion;  // the first CONCLUSION its peer sent it
  };

  void TearDown() override {
    relay_.Stop();
    SrtOnManualClock::TearDown();
  }

  StrayRole role() const { return std::get<0>(GetParam()); }
  bool encrypted() const { return std::get<1>(GetParam()); }

  void Configure(SRTSOCKET socket) {
    const bool off = false;
    ASSERT_EQ(0, srt_set_option(socket, srt::SRTO_RCVSYN, &off, sizeof(off)));
    const int timeout = 10000;
    ASSERT_EQ(0, srt_set_option(socket, srt::SRTO_CONNTIMEO, &timeout, sizeof(timeout)));
    if (encrypted()) {
      ASSERT_EQ(0, srt_set_option(socket, srt::SRTO_PASSPHRASE, "passphrase12", 12));
    }
  }

  // Keeps the first CONCLUSION of each direction, dropping nothing.
  void RecordConclusions() {
    for (End* end : {&server_, &client_}) {
      relay_.DropMatching(end->towards, [end](const UdpRelay::Datagram& d) {
        if (end->peerConclusion.empty() && IsHandshakeDatagram(d) &&
            StrayWord(std::vector<uint8_t>(d.data, d.data + 64), 9) == static_cast<uint32_t>(srt::HS_CONCLUSION)) {
          end->peerConclusion.assign(d.data, d.data + d.size);
        }
        return false;
      });
    }
  }

  // The pair for the role, connected through the relay: the server end is the listener's
  // socket (or the first rendezvous socket), the client end the caller (or the second).
  void ConnectPair() {
    server_.towards = UdpRelay::Direction::kToServer;
    client_.towards = UdpRelay::Direction::kToClient;
    sockaddr_in serverAddress{};
    if (role() == StrayRole::kRendezvous) {
      server_.socket = srt_socket();
      Configure(server_.socket);
      const bool yes = true;
      ASSERT_EQ(0, srt_set_option(server_.socket, srt::SRTO_RENDEZVOUS, &yes, sizeof(yes)));
      sockaddr_in any{};
      any.sin_family = AF_INET;
      any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ASSERT_EQ(0, srt_bind(server_.socket, reinterpret_cast<sockaddr*>(&any), sizeof(any)));
      int length = sizeof(serverAddress);
      ASSERT_EQ(0, srt_local_address(server_.socket, reinterpret_cast<sockaddr*>(&serverAddress), &length));
    } else {
      listener_ = srt_socket();
      Configure(listener_);
      ASSERT_TRUE(srt_test::ListenOnLoopback(listener_, serverAddress));
    }
    ASSERT_TRUE(relay_.Start(serverAddress));
    RecordConclusions();

    client_.socket = srt_socket();
    Configure(client_.socket);
    const sockaddr_in relay = relay_.clientSideAddress();
    if (role() == StrayRole::kRendezvous) {
      sockaddr_in any{};
      any.sin_family = AF_INET;
      any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ASSERT_EQ(0, srt_rendezvous_connect(client_.socket, reinterpret_cast<sockaddr*>(&any), sizeof(any),
                                          reinterpret_cast<const sockaddr*>(&relay), sizeof(relay)));
      sockaddr_in relayServerSide{};
      relayServerSide.sin_family = AF_INET;
      relayServerSide.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      relayServerSide.sin_port = htons(relay_.serverSidePort());
      ASSERT_EQ(0, srt_connect(server_.socket, reinterpret_cast<const sockaddr*>(&relayServerSide),
                               sizeof(relayServerSide)));
    } else {
      ASSERT_EQ(0, srt_connect(client_.socket, reinterpret_cast<const sockaddr*>(&relay), sizeof(relay)));
    }
    auto connected = [&] {
      if (role() != StrayRole::kRendezvous && server_.socket == SRT_INVALID_SOCK) {
        server_.socket = srt_accept(listener_, nullptr, nullptr);
        const bool off = false;
        if (server_.socket != SRT_INVALID_SOCK) srt_set_option(server_.socket, srt::SRTO_RCVSYN, &off, sizeof(off));
      }
      return server_.socket != SRT_INVALID_SOCK && srt_socket_status(server_.socket) == SRTS_CONNECTED &&
             srt_socket_status(client_.socket) == SRTS_CONNECTED;
    };
    ASSERT_TRUE(AdvanceUntil(connected, 8000, 10)) << "reason " << srt_get_reject_reason(client_.socket);
    relay_.counts(server_.towards);  // the relay's lock: what its thread recorded is seen here
    ASSERT_FALSE(server_.peerConclusion.empty());
    ASSERT_FALSE(client_.peerConclusion.empty());
  }

  // `count` messages each way, all delivered intact and in order while the clock runs.
  void ExpectDataBothWays(int count, const char* after) {
    SCOPED_TRACE(after);
    std::vector<std::string> sent[2];
    const SRTSOCKET ends[2] = {client_.socket, server_.socket};
    for (int i = 0; i < count; ++i) {
      for (int e = 0; e < 2; ++e) {
        std::string message(1316, static_cast<char>('a' + (messages_ % 26)));
        std::memcpy(message.data(), &messages_, sizeof(messages_));
        ++messages_;
        ASSERT_EQ(1316, srt_sendmsg(ends[e], message.data(), 1316, -1, 1, 0)) << srt_last_error_message();
        sent[e].push_back(message);
      }
    }
    std::vector<std::string> received[2];
    auto read = [&] {
      char buffer[1500];
      for (int e = 0; e < 2; ++e) {
        int got;
        while ((got = srt_recvmsg(ends[1 - e], buffer, sizeof(buffer))) > 0) received[e].emplace_back(buffer, got);
      }
      return received[0].size() >= sent[0].size() && received[1].size() >= sent[1].size();
    };
    EXPECT_TRUE(AdvanceUntil(read, 3000, 5));
    for (int e = 0; e < 2; ++e) {
      EXPECT_EQ(sent[e], received[e]) << (e == 0 ? "towards the server end" : "towards the client end");
      SRT_TRACEBSTATS stats{};
      ASSERT_EQ(0, srt_bstats(ends[1 - e], &stats, 0));
      EXPECT_EQ(0, stats.undecryptedPacketsTotal);
    }
    for (SRTSOCKET end : ends) {
      EXPECT_EQ(SRTS_CONNECTED, srt_socket_status(end));
      EXPECT_EQ(0, srt_get_reject_reason(end));
      for (int option : {srt::SRTO_SNDKEYSTATE, srt::SRTO_RCVKEYSTATE}) {
        int state = -1;
        int length = sizeof(state);
        ASSERT_EQ(0, srt_get_option(end, option, &state, &length));
        EXPECT_EQ(encrypted() ? srt::SRT_KM_S_SECURED : srt::SRT_KM_S_UNSECURED, state) << "key state " << option;
      }
    }
  }

  // Sends `bytes` to `end` from its peer's address and lets it answer.
  void Inject(const End& end, const std::vector<uint8_t>& bytes) {
    const uint64_t before = relay_.counts(end.towards).injected;
    ASSERT_TRUE(relay_.Inject(end.towards, bytes.data(), bytes.size()));
    ASSERT_EQ(before + 1, relay_.counts(end.towards).injected);
    Advance(20);
  }

  UdpRelay relay_{&time_->clock()};
  SRTSOCKET listener_ = SRT_INVALID_SOCK;
  End server_;
  End client_;
  int messages_ = 0;
};

TEST_P(SrtStrayHandshake, TheConnectionKeepsItsKeysAndItsData) {
  ConnectPair();
  if (HasFatalFailure()) return;
  ExpectDataBothWays(3, "before");
  // The ends that hear the handshakes: the role's own, both for rendezvous.
  std::vector<std::pair<End*, End*>> targets;  // (hearing, its peer)
  if (role() != StrayRole::kCaller) targets.emplace_back(&server_, &client_);
  if (role() != StrayRole::kListener) targets.emplace_back(&client_, &server_);
  for (const auto& [end, peer] : targets) {
    Inject(*end, StrayHandshake(srt::HS_INDUCTION, end->socket, peer->socket));
    ExpectDataBothWays(3, "after an INDUCTION");
    Inject(*end, StrayHandshake(srt::HS_FAILURE_BASE + static_cast<int>(srt::REJ_PEER), end->socket, peer->socket));
    ExpectDataBothWays(3, "after a rejection");
    std::vector<uint8_t> again = end->peerConclusion;
    SetStrayWord(again, 3, static_cast<uint32_t>(end->socket));
    Inject(*end, again);
    ExpectDataBothWays(3, "after its peer's CONCLUSION again");
    if (role() == StrayRole::kListener) {
      // As it first came: for the listener, which knows the caller and answers from its socket.
      Inject(*end, end->peerConclusion);
      ExpectDataBothWays(3, "after the caller's CONCLUSION again to the listener");
    }
  }
}

// The extension flags that the blocks after a handshake's body call for.
uint32_t StrayFlagsOfBlocks(const std::vector<uint8_t>& datagram) {
  uint32_t flags = 0;
  for (size_t word = 16; word < datagram.size() / 4;) {
    const uint32_t header = StrayWord(datagram, word);
    const int type = static_cast<int>(header >> 16);
    if (type == srt::SRT_CMD_HSREQ || type == srt::SRT_CMD_HSRSP) flags |= srt::HS_EXT_HSREQ;
    if (type == srt::SRT_CMD_KMREQ || type == srt::SRT_CMD_KMRSP) flags |= srt::HS_EXT_KMREQ;
    if (type >= srt::SRT_CMD_SID && type <= srt::SRT_CMD_GROUP) flags |= srt::HS_EXT_CONFIG;
    word += 1 + (header & 0xFFFF);
  }
  return flags;
}

// Every answer of a connected socket says in its type word what follows its body: a version-5
// answer the flags of the blocks it carries (none when it carries none) below the socket's key
// length; one of version 4, or a refusal (version 0), the socket type 2 and nothing after it.
// The handshakes that answer those answers are held to the same.
TEST_P(SrtStrayHandshake, EachAnswerAnnouncesWhatItCarries) {
  ConnectPair();
  if (HasFatalFailure()) return;
  std::mutex lock;
  std::vector<std::vector<uint8_t>> heard[2];  // by relay direction
  for (const UdpRelay::Direction direction : {UdpRelay::Direction::kToServer, UdpRelay::Direction::kToClient}) {
    relay_.DropMatching(direction, [&lock, &heard, direction](const UdpRelay::Datagram& d) {
      if (IsHandshakeDatagram(d)) {
        std::lock_guard<std::mutex> guard(lock);
        heard[static_cast<int>(direction)].emplace_back(d.data, d.data + d.size);
      }
      return false;
    });
  }
  auto heardTowards = [&](const End& end) {
    std::lock_guard<std::mutex> guard(lock);
    return heard[static_cast<int>(end.towards)];
  };

  std::vector<std::pair<End*, End*>> targets;  // (hearing, its peer)
  if (role() != StrayRole::kCaller) targets.emplace_back(&server_, &client_);
  if (role() != StrayRole::kListener) targets.emplace_back(&client_, &server_);
  for (const auto& [end, peer] : targets) {
    std::vector<uint8_t> versionFour = StrayHandshake(srt::HS_INDUCTION, end->socket, peer->socket);
    SetStrayWord(versionFour, 4, 4);
    SetStrayWord(versionFour, 5, 2);
    std::vector<uint8_t> again = end->peerConclusion;
    SetStrayWord(again, 3, static_cast<uint32_t>(end->socket));
    struct Stray {
      const char* what;
      std::vector<uint8_t> bytes;
      bool answered;  // a CONCLUSION is answered only by a rendezvous socket
    };
    const Stray strays[] = {
        {"an INDUCTION", StrayHandshake(srt::HS_INDUCTION, end->socket, peer->socket), true},
        {"a version-4 INDUCTION", versionFour, true},
        {"a rejection",
         StrayHandshake(srt::HS_FAILURE_BASE + static_cast<int>(srt::REJ_PEER), end->socket, peer->socket), true},
        {"its peer's CONCLUSION again", again, role() == StrayRole::kRendezvous},
    };
    for (const Stray& stray : strays) {
      SCOPED_TRACE(stray.what);
      const size_t before = heardTowards(*peer).size();
      ASSERT_TRUE(relay_.Inject(end->towards, stray.bytes.data(), stray.bytes.size()));
      if (stray.answered) {
        ASSERT_TRUE(AdvanceUntil([&] { return heardTowards(*peer).size() > before; }, 1000, 5)) << "no answer";
      }
      Advance(20);  // and the answers to it
    }
  }
  for (const UdpRelay::Direction direction : {UdpRelay::Direction::kToServer, UdpRelay::Direction::kToClient}) {
    const End& hearing = direction == server_.towards ? server_ : client_;
    const End& speaking = direction == server_.towards ? client_ : server_;
    // The key length the speaking end announced in its own CONCLUSION.
    const uint32_t keyBits =
        StrayWord(hearing.peerConclusion, 5) & static_cast<uint32_t>(srt::HS_EXT_KEYLEN_MASK);
    for (const std::vector<uint8_t>& answer : heardTowards(hearing)) {
      const uint32_t version = StrayWord(answer, 4);
      const uint32_t type = StrayWord(answer, 5);
      const int32_t reqtype = static_cast<int32_t>(StrayWord(answer, 9));
      SCOPED_TRACE(std::string("from @") + std::to_string(speaking.socket) + ", version " + std::to_string(version) +
                   ", " + srt::requestTypeName(reqtype));
      if (version == 5) {
        EXPECT_EQ(keyBits | StrayFlagsOfBlocks(answer), type);
      } else {
        EXPECT_EQ(2u, type);
        EXPECT_EQ(64u, answer.size()) << "blocks behind a body that announces none";
      }
    }
  }
  ExpectDataBothWays(3, "after the answers");
}

INSTANTIATE_TEST_SUITE_P(, SrtStrayHandshake,
                         ::testing::Combine(::testing::Values(StrayRole::kListener, StrayRole::kCaller,
                                                              StrayRole::kRendezvous),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<StrayParam>& info) {
                           return std::string(StrayRoleName(std::get<0>(info.param))) +
                                  (std::get<1>(info.param) ? "Encrypted" : "Plain");
                         });

}  // namespace
