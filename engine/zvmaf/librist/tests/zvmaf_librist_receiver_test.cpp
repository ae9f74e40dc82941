#include "zvmaf/librist/zvmaf_librist_receiver.h"
#include "zvmaf/librist/zvmaf_librist_quiet_caller.h"
#include "zvmaf/librist/zvmaf_librist_sender.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "zvmaf_await.h"
#include "zvmaf_free_port.h"
#include "zvmaf_librist_test_support.h"
#include "zvmaf_manual_clock.h"

namespace {

using zvmaf::SharedPointer;
using zvmaf::librist::DataBlock;
using zvmaf::librist::Peer;
using zvmaf::librist::PeerList;
using zvmaf::librist::Receiver;
using zvmaf_librist_test::BackgroundProgram;
using zvmaf_librist_test::PortText;
using zvmaf_librist_test::AllText;
using zvmaf_librist_test::CapturingLogger;
using zvmaf_librist_test::CountAt;
using zvmaf_librist_test::CheckStream;
using zvmaf_librist_test::Collected;
using zvmaf_librist_test::PatternSender;
namespace rist = zvmaf::librist;

// A receiver on `url` whose in-band blocks go to `collected`.
SharedPointer<Receiver> CollectingReceiver(const std::string& url, Collected& collected,
                                           const SharedPointer<CapturingLogger>& logger) {
  Receiver::OpenParams params;
  params.LogTarget = logger;
  EXPECT_TRUE(params.SetURI(url)) << url;
  params.iibDataBlockReceiveCB = [&collected](const DataBlock& block) {
    EXPECT_EQ(block.Kind, DataBlock::KIND_IIB);
    collected.Append(block.Payload, block.PayloadLength);
    return true;
  };
  return Receiver::Create(params);
}

size_t ConnectedPeers(Receiver& receiver) {
  PeerList peers;
  if (receiver.GetPeers(peers) != zvmaf::STATUS_SUCCESS) return 0;
  size_t connected = 0;
  for (const auto& peer : peers) connected += peer->GetPeerState() == Peer::PEER_STATE_CONNECTED ? 1 : 0;
  return connected;
}

// Our receiver in role `c` with its blocks collected, and ristsender facing it: Start opens the
// receiver, then ristsender, and returns once the link is up.
struct FedByRistsender {
  explicit FedByRistsender(const zvmaf_librist_test::RoleAndKey& c)
      : role(c), facing(zvmaf_librist_test::MakeToolFacing("ristsender", c)), logger(CapturingLogger::Create()) {}

  void Start() {
    receiver = CollectingReceiver(facing.url, collected, logger);
    ASSERT_TRUE(receiver);
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return receiver->GetState() == rist::CONTEXT_STATE_RUNNING; }));
    sender = std::make_unique<BackgroundProgram>(facing.args);
    ASSERT_TRUE(sender->Started());
    // ristsender sends its input only once it counts the link as connected.
    ASSERT_TRUE(zvmaf_librist_test::AwaitToolConnected(*sender)) << sender->Output();
    // librist tells a receiver of the peers that connect to it, not of the one it calls.
    if (role.listener) {
      ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return ConnectedPeers(*receiver) == 1; }, std::chrono::seconds(5)))
          << sender->Output();
    }
  }

  const zvmaf_librist_test::RoleAndKey role;
  const zvmaf_librist_test::ToolFacing facing;
  const SharedPointer<CapturingLogger> logger;
  Collected collected;
  SharedPointer<Receiver> receiver;
  std::unique_ptr<BackgroundProgram> sender;
};

class RistReceiverWithRistsender : public testing::TestWithParam<zvmaf_librist_test::RoleAndKey> {};

// ristsender's UDP input, then its RIST output, in both roles and with both key sizes: every
// datagram arrives once, in order, as one stream. librist delivers a second late (its
// buffer), so the check waits for the last datagram.
TEST_P(RistReceiverWithRistsender, TakesTheStreamInOrder) {
  const zvmaf_librist_test::RoleAndKey c = GetParam();
  {
    FedByRistsender fed(c);
    ASSERT_NO_FATAL_FAILURE(fed.Start());
    const auto& facing = fed.facing;
    const std::string& secret = facing.secret;
    const auto& logger = fed.logger;
    Collected& collected = fed.collected;
    SharedPointer<Receiver>& receiver = fed.receiver;
    BackgroundProgram& sender = *fed.sender;
    constexpr uint32_t kCount = 500;
    PatternSender udp(facing.udpPort, kCount);
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return CheckStream(collected.Bytes()).last + 1 == kCount; },
                                      std::chrono::seconds(6)))
        << sender.Output();
    const auto check = CheckStream(collected.Bytes());
    EXPECT_TRUE(check.intact);
    EXPECT_EQ(check.first, 0u);
    PeerList peers;
    ASSERT_EQ(receiver->GetPeers(peers), zvmaf::STATUS_SUCCESS);
    if (c.listener) {
      ASSERT_EQ(peers.size(), 1u);
      EXPECT_EQ(peers.front()->GetRemoteAddress(), "127.0.0.1");
    }
    receiver.reset();
    if (c.keyBits != 0) {
      EXPECT_EQ(logger->Count("Using " + std::to_string(c.keyBits) + " bits secret key"), 1u);
      EXPECT_EQ(AllText(*logger).find(secret), std::string::npos);
    } else {
      EXPECT_EQ(logger->Count("Encryption is disabled"), 1u);
    }
  }
}

// A receiver whose passphrase differs from the sender's, or that has none where the sender
// has one, takes nothing of the stream, and says in its own words, once, that packets arrive
// that its key cannot read (librist's lines are marked as the library's and name no cause).
TEST(RistReceiver, WrongPassphraseDeliversNothingAndIsNamed) {
  struct Case {
    const char* what;
    std::string query;
  };
  const Case cases[] = {
      {"another passphrase", "?passphrase=" + zvmaf_librist_test::RandomSecret()},
      {"no passphrase", ""},
  };
  const std::string report = "ZVMAF:LIBRIST:RECEIVER: Packets arrive but cannot be read: check the key.\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto facing = zvmaf_librist_test::MakeToolFacing("ristsender", {true, 128});
    auto logger = CapturingLogger::Create();
    Collected collected;
    SharedPointer<Receiver> receiver =
        CollectingReceiver("rist://@127.0.0.1:" + PortText(facing.ristPort) + c.query, collected, logger);
    ASSERT_TRUE(receiver);
    BackgroundProgram sender(facing.args);
    ASSERT_TRUE(
        zvmaf_test::AwaitTrue([&] { return sender.Output().find("Input socket is open") != std::string::npos; }));
    {
      PatternSender udp(facing.udpPort, 750);
      ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return udp.Done(); }));
    }
    // What a matching key delivers a second after the last datagram.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(collected.Blocks(), 0u);
    // librist may have listed the sender, whose address then comes with the report.
    size_t reports = 0;
    for (const auto& line : logger->Lines()) {
      if (line.message.find("but cannot be read: check the key.") == std::string::npos) continue;
      ++reports;
      EXPECT_EQ(line.level, zvmaf::Logger::LEVEL_ERROR);
      EXPECT_TRUE(line.message == report ||
                  line.message.find("Packets arrive from 127.0.0.1 but cannot be read") != std::string::npos)
          << line.message;
      EXPECT_EQ(line.errorText, "") << "the engine's own line, not librist's";
    }
    EXPECT_EQ(reports, 1u) << logger->All();
  }
}

// A hostile peer floods a keyed listener that ristsender feeds with 20,000 keyed junk packets a
// second from an address of its own, and sends a few that librist decrypts and cannot read. The
// stream plays on, every datagram once and in order; of the lines librist writes for the junk,
// one a packet, only a few a minute reach the log, and the engine's own line names the junk's
// address, not the proper sender's.
TEST(RistReceiver, AFloodOfKeyedJunkWritesAFewLinesAndNamesWhereItComesFrom) {
  FedByRistsender fed({true, 128});
  ASSERT_NO_FATAL_FAILURE(fed.Start());
  const auto& facing = fed.facing;
  const auto& logger = fed.logger;
  Collected& collected = fed.collected;
  constexpr uint32_t kCount = 1500;
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  const auto began = std::chrono::steady_clock::now();
  uint64_t junk = 0;
  int64_t floodNS = 0;
  {
    PatternSender udp(facing.udpPort, kCount);
    zvmaf_librist_test::KeyedJunkFlood flood(facing.ristPort, 20000);
    ASSERT_TRUE(flood.Bound());
    // Once the stream is read (librist hands its blocks on a second late).
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return collected.Blocks() >= 50; }, std::chrono::seconds(5)));
    flood.SendUndecryptable(16);
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return udp.Done(); }, std::chrono::seconds(10)));
    floodNS = flood.Stop();
    junk = flood.Sent();
  }
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const auto ns = [](const rusage& r) {
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000000000LL + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) * 1000LL;
  };
  std::printf("%llu junk packets in %.1f s: the receiver spent %.2f of a core, the flood's thread %.2f\n",
              static_cast<unsigned long long>(junk), seconds,
              static_cast<double>(ns(after) - ns(before) - floodNS) / 1e9 / seconds,
              static_cast<double>(floodNS) / 1e9 / seconds);
  EXPECT_GT(junk, 40000u);
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return CheckStream(collected.Bytes()).last + 1 == kCount; },
                                    std::chrono::seconds(6)))
      << "the stream did not play on";
  const auto check = CheckStream(collected.Bytes());
  EXPECT_TRUE(check.intact);
  EXPECT_EQ(check.first, 0u);
  size_t libraryLines = 0;
  size_t named = 0;
  for (const auto& line : logger->Lines()) {
    if (line.errorText == zvmaf::Logger::LIBRARY_LINE_LIBRIST) ++libraryLines;
    if (line.message.find("Packets arrive") == std::string::npos) continue;
    EXPECT_EQ(line.message, "ZVMAF:LIBRIST:RECEIVER: Packets arrive from 127.0.0.2 but cannot be read: check the key.\n");
    ++named;
  }
  std::printf("%zu of librist's lines reached the log, %zu of the engine's named the junk\n", libraryLines, named);
  EXPECT_LE(libraryLines, 60u) << "a line a junk packet";
  EXPECT_EQ(named, 1u) << logger->All().substr(0, 4000);
}

// Closes `receiver` on a thread of its own and waits at most `boundS` for it: the time it took,
// or a negative one when it did not return (the thread is left with its own reference).
double CloseWithin(const SharedPointer<Receiver>& receiver, int boundS) {
  struct Closing {
    std::mutex mutex;
    std::condition_variable cond;
    bool done = false;
  };
  const auto closing = std::make_shared<Closing>();
  const auto began = std::chrono::steady_clock::now();
  std::thread closer([receiver, closing] {
    receiver->Close();
    std::lock_guard<std::mutex> lock(closing->mutex);
    closing->done = true;
    closing->cond.notify_all();
  });
  std::unique_lock<std::mutex> lock(closing->mutex);
  if (!closing->cond.wait_for(lock, std::chrono::seconds(boundS), [&closing] { return closing->done; })) {
    closer.detach();
    return -1;
  }
  lock.unlock();
  closer.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

// A stranger from 127.0.0.2 sends a keyed listener that ristsender feeds the feedback record
// that takes librist's reading thread into a loop it never leaves. Sent in the clear (the key
// bit alone, then a nonce of 0), as anyone may without the key, it is kept out: the stream
// plays on, whole, and the stranger is no peer; so too when the listener has no secret and
// the record comes in a plain GRE header. Encrypted with the receiver's secret, as a
// stranger's junk decrypts into it now and then, it holds librist's thread: the receiver says so
// once, and its close returns, naming the context it leaves behind. (The thread left spins
// until the test program ends.)
TEST(RistReceiver, AStrangersLoopRecordNeitherStopsTheStreamNorHoldsTheClose) {
  using Loop = zvmaf_test::KeyedJunk::Loop;
  struct Case {
    const char* what;
    int keyBits;
    std::vector<Loop> sent;
    bool plays;
  };
  const Case cases[] = {
      {"in the clear", 128, {Loop::kKeyBitAlone, Loop::kNonceZero}, true},
      {"encrypted with the receiver's secret", 128, {Loop::kEncrypted}, false},
      {"to a listener without a secret", 0, {Loop::kUnkeyed}, true},
  };
  constexpr uint32_t kCount = 750;
  const std::string stalled = "librist has read nothing of its socket for 3 s while packets wait there";
  const std::string leftBehind = "librist did not give its context back within ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FedByRistsender fed({true, c.keyBits});
    ASSERT_NO_FATAL_FAILURE(fed.Start());
    const auto& logger = fed.logger;
    PatternSender udp(fed.facing.udpPort, kCount);
    zvmaf_test::KeyedJunk stranger(fed.facing.ristPort, 0);
    ASSERT_TRUE(stranger.Bound());
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return fed.collected.Blocks() >= 50; }, std::chrono::seconds(5)));
    const auto sentAt = std::chrono::steady_clock::now();
    for (const Loop how : c.sent) ASSERT_TRUE(stranger.SendLoopRecord(how, fed.facing.secret, 128));
    if (c.plays) {
      EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return CheckStream(fed.collected.Bytes()).last + 1 == kCount; },
                                        std::chrono::seconds(6)))
          << "the stream stopped at " << CheckStream(fed.collected.Bytes()).last;
      EXPECT_TRUE(CheckStream(fed.collected.Bytes()).intact);
      PeerList peers;
      ASSERT_EQ(fed.receiver->GetPeers(peers), zvmaf::STATUS_SUCCESS);
      for (const auto& peer : peers) EXPECT_NE(peer->GetRemoteAddress(), "127.0.0.2") << "the stranger is a peer";
    } else {
      ASSERT_TRUE(logger->AwaitCount(stalled, 1, std::chrono::seconds(10))) << logger->All().substr(0, 4000);
      std::printf("named %.1f s after the record\n",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - sentAt).count());
      const size_t blocks = fed.collected.Blocks();
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_EQ(fed.collected.Blocks(), blocks) << "librist's thread was not held: the case shows nothing";
    }
    const double closedS = CloseWithin(fed.receiver, 15);
    std::printf("%s: closed in %.2f s\n", c.what, closedS);
    ASSERT_GE(closedS, 0) << "the close did not return";
    EXPECT_LT(closedS, 10);
    EXPECT_EQ(logger->Count(stalled), c.plays ? 0u : 1u);
    EXPECT_EQ(logger->Count(leftBehind), c.plays ? 0u : 1u) << logger->All().substr(0, 4000);
  }
}

// A sender facing our receiver on `ristPort`, sending the test stream until it goes: librist's
// ristsender or our own (the router's RIST output), listening or calling, with `secret` (none
// when empty).
class FacingSender {
 public:
  FacingSender(bool ours, bool listens, uint16_t ristPort, const std::string& secret) {
    const std::string rist = (listens ? "rist://@127.0.0.1:" : "rist://127.0.0.1:") + PortText(ristPort);
    if (ours) {
      rist::Sender::OpenParams params;
      params.LogTarget = CapturingLogger::Create();
      EXPECT_TRUE(params.SetURI(rist + (secret.empty() ? "" : "?passphrase=" + secret)));
      sender_ = rist::Sender::Create(params);
      EXPECT_TRUE(sender_);
      writer_ = std::thread([this] {
        auto next = std::chrono::steady_clock::now();
        for (uint32_t i = 0; !stop_; ++i) {
          const std::string datagram = zvmaf_librist_test::PatternDatagram(i);
          sender_->Write(datagram.data(), datagram.size());
          next += std::chrono::milliseconds(2);
          std::this_thread::sleep_until(next);
        }
      });
      return;
    }
    const uint16_t udpPort = zvmaf_test::FreePort(SOCK_DGRAM);
    std::vector<std::string> args = {"ristsender", "-p", "1", "-S", "0"};
    if (!secret.empty()) args.insert(args.end(), {"-s", secret, "-e", "128"});
    args.insert(args.end(), {"-i", "udp://@127.0.0.1:" + PortText(udpPort), "-o", rist});
    tool_ = std::make_unique<BackgroundProgram>(args);
    EXPECT_TRUE(zvmaf_test::AwaitTrue(
        [&] { return tool_->Output().find("Input socket is open") != std::string::npos; }));
    udp_ = std::make_unique<PatternSender>(udpPort, 1000000);
  }
  ~FacingSender() {
    stop_ = true;
    if (writer_.joinable()) writer_.join();
  }
  FacingSender(const FacingSender&) = delete;
  FacingSender& operator=(const FacingSender&) = delete;

 private:
  SharedPointer<rist::Sender> sender_;
  std::atomic<bool> stop_{false};
  std::thread writer_;
  std::unique_ptr<BackgroundProgram> tool_;
  std::unique_ptr<PatternSender> udp_;
};

// Our receiver with a secret, facing a sender with another secret, none, or the same.
struct Facing {
  const char* name;
  bool oursSends;
  bool weListen;
  enum { kOther, kNone, kSame } senderSecret;
  // The report's words after "Packets arrive", without its end; empty where the stream plays.
  const char* named;
};

void PrintTo(const Facing& c, std::ostream* out) { *out << c.name; }

class RistReceiverWithASecret : public testing::TestWithParam<Facing> {};

// A receiver with a secret takes nothing of a sender that has another or none, and says so in
// its own words, once, within a few seconds: a listener of packets that come without
// encryption (it keeps them out, whose sender it cannot know), a caller of the sender it calls,
// which answers a caller it cannot read with nothing at all. With the same secret the stream
// plays and nothing is said.
TEST_P(RistReceiverWithASecret, TakesNothingOfASenderWithoutItAndNamesIt) {
  const Facing& c = GetParam();
  const uint16_t ristPort = zvmaf_test::FreePort(SOCK_DGRAM);
  const std::string secret = zvmaf_librist_test::RandomSecret();
  const std::string senderSecret = c.senderSecret == Facing::kSame   ? secret
                                   : c.senderSecret == Facing::kNone ? std::string()
                                                                     : zvmaf_librist_test::RandomSecret();
  auto logger = CapturingLogger::Create();
  Collected collected;
  // The listening end first.
  std::unique_ptr<FacingSender> sender;
  if (!c.weListen) sender = std::make_unique<FacingSender>(c.oursSends, true, ristPort, senderSecret);
  SharedPointer<Receiver> receiver = CollectingReceiver(
      (c.weListen ? "rist://@127.0.0.1:" : "rist://127.0.0.1:") + PortText(ristPort) + "?passphrase=" + secret,
      collected, logger);
  ASSERT_TRUE(receiver);
  const auto opened = std::chrono::steady_clock::now();
  if (c.weListen) sender = std::make_unique<FacingSender>(c.oursSends, false, ristPort, senderSecret);
  if (*c.named == '\0') {
    EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return CheckStream(collected.Bytes()).count >= 100; },
                                      std::chrono::seconds(10)));
    EXPECT_TRUE(CheckStream(collected.Bytes()).intact);
    EXPECT_EQ(logger->Count("Packets arrive"), 0u) << logger->All();
    return;
  }
  const std::string source = c.weListen ? "" : " from 127.0.0.1:" + PortText(ristPort);
  const std::string report = "ZVMAF:LIBRIST:RECEIVER: Packets arrive" + source + c.named + "\n";
  ASSERT_TRUE(logger->AwaitCount(report, 1, std::chrono::seconds(15))) << logger->All();
  const auto namedAfter = std::chrono::steady_clock::now() - opened;
  std::printf("named after %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(namedAfter).count()));
  EXPECT_LT(namedAfter, std::chrono::seconds(10)) << "named, but not within a few seconds";
  // Once, as the stream goes on: past a silence and a probe after what the caller heard.
  std::this_thread::sleep_for(std::chrono::milliseconds(rist::internals::QuietCaller::kQuietMS +
                                                        rist::internals::QuietCaller::kProbeMS));
  EXPECT_EQ(collected.Blocks(), 0u);
  size_t reports = 0;
  for (const auto& line : logger->Lines()) {
    if (line.message.find("Packets arrive") == std::string::npos) continue;
    ++reports;
    EXPECT_EQ(line.message, report);
    EXPECT_EQ(line.level, zvmaf::Logger::LEVEL_ERROR);
    EXPECT_EQ(line.errorText, "") << "the engine's own line, not librist's";
  }
  EXPECT_EQ(reports, 1u) << logger->All();
}

constexpr const char* kWithoutEncryption = " without encryption: check the sender's secret.";
constexpr const char* kCannotBeRead = " but cannot be read: check the key.";

INSTANTIATE_TEST_SUITE_P(
    Senders, RistReceiverWithASecret,
    testing::Values(Facing{"ListenerRistsenderWithNone", false, true, Facing::kNone, kWithoutEncryption},
                    Facing{"ListenerOurSenderWithNone", true, true, Facing::kNone, kWithoutEncryption},
                    Facing{"ListenerOurSenderWithTheSame", true, true, Facing::kSame, ""},
                    Facing{"CallerRistsenderWithAnother", false, false, Facing::kOther, kCannotBeRead},
                    Facing{"CallerRistsenderWithNone", false, false, Facing::kNone, kWithoutEncryption},
                    Facing{"CallerOurSenderWithAnother", true, false, Facing::kOther, kCannotBeRead},
                    Facing{"CallerOurSenderWithNone", true, false, Facing::kNone, kWithoutEncryption},
                    Facing{"CallerRistsenderWithTheSame", false, false, Facing::kSame, ""}),
    [](const testing::TestParamInfo<Facing>& info) { return std::string(info.param.name); });

// A sender of ours whose out-of-band blocks (a listener's answers) go to `answers`.
SharedPointer<rist::Sender> AnsweredSender(uint16_t port, Collected& answers) {
  rist::Sender::OpenParams params;
  EXPECT_TRUE(params.SetURI("rist://127.0.0.1:" + PortText(port)));
  params.oobDataBlockReceiveCB = [&answers](const DataBlock& block) {
    EXPECT_EQ(block.Kind, DataBlock::KIND_OOB);
    answers.Append(block.Payload, block.PayloadLength);
    return true;
  };
  return rist::Sender::Create(params);
}

bool AwaitAnswer(Collected& answers, const std::string& text) {
  return zvmaf_test::AwaitTrue([&] { return answers.Bytes().find(text) != std::string::npos; },
                               std::chrono::seconds(5));
}

// With maxclients=1 the first peer is admitted and told so; the second is refused with the
// reason on the out-of-band channel, without being put to the admission callback, and only
// the first is listed.
TEST(RistReceiver, AdmitsNoMorePeersThanMaxClients) {
  const uint16_t port = zvmaf_test::FreePort(SOCK_DGRAM);
  Receiver::OpenParams params;
  ASSERT_TRUE(params.SetURI("rist://@127.0.0.1:" + PortText(port) + "?maxclients=1"));
  std::atomic<int> asked{0};
  params.peerConnectionCB = [&asked](const SharedPointer<Peer>&) {
    ++asked;
    return true;
  };
  SharedPointer<Receiver> receiver = Receiver::Create(params);
  ASSERT_TRUE(receiver);
  Collected first;
  Collected second;
  SharedPointer<rist::Sender> admitted = AnsweredSender(port, first);
  ASSERT_TRUE(AwaitAnswer(first, "CONN:AUTHORIZED: 127.0.0.1:")) << first.Bytes();
  EXPECT_EQ(first.Bytes().find("CONN:AUTHORIZED: 127.0.0.1:"), 0u);
  EXPECT_EQ(first.Bytes().back(), '\n');
  SharedPointer<rist::Sender> refused = AnsweredSender(port, second);
  ASSERT_TRUE(AwaitAnswer(second, "CONN:REJECTED:Maximum Allowed Peers.\n")) << second.Bytes();
  EXPECT_EQ(asked.load(), 1);
  EXPECT_EQ(ConnectedPeers(*receiver), 1u);
  PeerList peers;
  ASSERT_EQ(receiver->GetPeers(peers), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(peers.size(), 1u);
}

// An admission callback that answers false refuses the peer with "CONN:REJECTED"; an admitted
// peer is reported once more, disconnected, when the receiver closes.
TEST(RistReceiver, AdmissionCallbackDecidesAndHearsOfTheClose) {
  const uint16_t port = zvmaf_test::FreePort(SOCK_DGRAM);
  std::atomic<bool> admit{false};
  std::mutex mutex;
  std::vector<int32_t> states;
  Receiver::OpenParams params;
  ASSERT_TRUE(params.SetURI("rist://@127.0.0.1:" + PortText(port)));
  params.peerConnectionCB = [&](const SharedPointer<Peer>& peer) {
    std::lock_guard<std::mutex> guard(mutex);
    states.push_back(peer->GetPeerState());
    return admit.load();
  };
  SharedPointer<Receiver> receiver = Receiver::Create(params);
  ASSERT_TRUE(receiver);
  {
    Collected answers;
    SharedPointer<rist::Sender> sender = AnsweredSender(port, answers);
    ASSERT_TRUE(AwaitAnswer(answers, "CONN:REJECTED\n")) << answers.Bytes();
    EXPECT_EQ(ConnectedPeers(*receiver), 0u);
  }
  receiver->Close();
  {
    std::lock_guard<std::mutex> guard(mutex);
    ASSERT_FALSE(states.empty());
    for (int32_t state : states) EXPECT_EQ(state, Peer::PEER_STATE_CONNECTING);
    states.clear();
  }
  receiver = Receiver::Create(params);
  ASSERT_TRUE(receiver);
  admit = true;
  Collected answers;
  SharedPointer<rist::Sender> sender = AnsweredSender(port, answers);
  ASSERT_TRUE(AwaitAnswer(answers, "CONN:AUTHORIZED"));
  receiver->Close();
  std::lock_guard<std::mutex> guard(mutex);
  // Asked once, told of its end: librist reports the disconnect while the context goes, before
  // the receiver's own teardown would.
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0], Peer::PEER_STATE_CONNECTING);
  EXPECT_TRUE(states[1] == Peer::PEER_STATE_DISCONNECTING || states[1] == Peer::PEER_STATE_DISCONNECTED) << states[1];
}

INSTANTIATE_TEST_SUITE_P(RolesAndKeys, RistReceiverWithRistsender,
                         testing::Values(zvmaf_librist_test::RoleAndKey{true, 0}, zvmaf_librist_test::RoleAndKey{false, 0},
                                         zvmaf_librist_test::RoleAndKey{true, 128},
                                         zvmaf_librist_test::RoleAndKey{false, 256}),
                         zvmaf_librist_test::RoleAndKeyTestName);

}  // namespace

namespace {

using zvmaf_test::ManualClock;

// A context that cannot come up (a listener on an address of no interface here) leaves the
// receiver open and FAILED; the next attempt follows a minute of the clock after the last one
// ended, and operations that need a context answer IO-ERROR meanwhile.
TEST(RistReceiver, RetriesAFailedContextAMinuteLater) {
  auto clock = ManualClock::Create();
  auto logger = CapturingLogger::Create();
  Receiver::OpenParams params;
  params.LogTarget = logger;
  ASSERT_TRUE(params.SetURI("rist://@192.0.2.1:5000"));
  SharedPointer<Receiver> receiver = Receiver::Create(params, clock);
  ASSERT_TRUE(receiver);
  const std::string failed = "ZVMAF:LIBRIST:RECEIVER:Error Creating RIST Receiver.\n";
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return logger->Count(failed) == 1; }));
  EXPECT_EQ(receiver->GetState(), rist::CONTEXT_STATE_FAILED);
  PeerList peers;
  EXPECT_EQ(receiver->GetPeers(peers), zvmaf::STATUS_IO_ERROR);
  const SharedPointer<Peer> none;
  EXPECT_EQ(receiver->WriteOOB("x", 1, peers), zvmaf::STATUS_INVALID_PARAMETERS);
  EXPECT_EQ(receiver->WriteOOB("x", 1, none), zvmaf::STATUS_INVALID_PARAMETERS);
  ASSERT_TRUE(clock->AwaitSleeping());
  ASSERT_TRUE(clock->RunFor(59000));
  EXPECT_EQ(logger->Count(failed), 1u);
  ASSERT_TRUE(clock->RunFor(1000));
  EXPECT_EQ(logger->Count(failed), 2u);
  EXPECT_EQ(logger->Count("ZVMAF:LIBRIST:RECEIVER:Error Configuring RIST Receiver Peer.\n"), 2u);
  receiver->Close();
  EXPECT_EQ(receiver->GetState(), rist::CONTEXT_STATE_UNSET);
  EXPECT_EQ(receiver->GetPeers(peers), zvmaf::STATUS_UNOPENED);
  EXPECT_EQ(receiver->WriteOOB("x", 1, peers), zvmaf::STATUS_UNOPENED);
}

// Parameters the peer configuration refuses fail the open with every reason listed.
TEST(RistReceiver, RefusedParametersFailTheOpen) {
  auto logger = CapturingLogger::Create();
  Receiver::OpenParams params;
  params.LogTarget = logger;
  ASSERT_TRUE(params.SetURI("rist://:5000?mode=caller&rport=def"));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Receiver::Create(params));
  const std::string console = testing::internal::GetCapturedStderr();
  const std::string reasons =
      "ZVMAF:LIBRIST:RECEIVER:Error Initializing RIST Peer Connector.\n"
      "    RemoteHost is unspecified.\n"
      "    Invalid IP Port '0'.\n";
  EXPECT_EQ(CountAt(*logger, reasons, zvmaf::Logger::LEVEL_ERROR), 1u) << AllText(*logger);
  EXPECT_EQ(logger->Count("ZVMAF:LIBRIST:RECEIVER: Error Opening Receiver.\n"), 1u);
  EXPECT_NE(console.find(reasons), std::string::npos);
  EXPECT_EQ(console.find("Thread"), std::string::npos);
}

}  // namespace
