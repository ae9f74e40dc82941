#include "zvmaf/librist/zvmaf_librist_receiver.h"
#include "zvmaf/librist/zvmaf_librist_sender.h"

#include <gtest/gtest.h>

#include <string>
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

class RistReceiverWithRistsender : public testing::TestWithParam<zvmaf_librist_test::RoleAndKey> {};

// ristsender's UDP input, then its RIST output, in both roles and with both key sizes: every
// datagram arrives once, in order, as one stream. librist delivers a second late (its
// buffer), so the check waits for the last datagram.
TEST_P(RistReceiverWithRistsender, TakesTheStreamInOrder) {
  const zvmaf_librist_test::RoleAndKey c = GetParam();
  {
    const auto facing = zvmaf_librist_test::MakeToolFacing("ristsender", c);
    const std::string& secret = facing.secret;
    auto logger = CapturingLogger::Create();
    Collected collected;
    SharedPointer<Receiver> receiver = CollectingReceiver(facing.url, collected, logger);
    ASSERT_TRUE(receiver);
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return receiver->GetState() == rist::CONTEXT_STATE_RUNNING; }));
    BackgroundProgram sender(facing.args);
    ASSERT_TRUE(sender.Started());
    // ristsender sends its input only once it counts the link as connected.
    ASSERT_TRUE(zvmaf_librist_test::AwaitToolConnected(sender)) << sender.Output();
    // librist tells a receiver of the peers that connect to it, not of the one it calls.
    if (c.listener) {
      ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return ConnectedPeers(*receiver) == 1; }, std::chrono::seconds(5)))
          << sender.Output();
    }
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
