#include "zvmaf/librist/zvmaf_librist_receiver.h"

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
using zvmaf_librist_test::CapturingLogger;
using zvmaf_librist_test::CheckStream;
using zvmaf_librist_test::Collected;
using zvmaf_librist_test::PatternSender;
namespace rist = zvmaf::librist;

std::string Port(uint16_t port) { return std::to_string(port); }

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

struct PeerCase {
  bool listener;
  int keyBits;
};

std::string PeerCaseName(const testing::TestParamInfo<PeerCase>& info) {
  return std::string(info.param.listener ? "Listener" : "Caller") + "AES" + std::to_string(info.param.keyBits);
}

class RistReceiverWithRistsender : public testing::TestWithParam<PeerCase> {};

// ristsender's UDP input, then its RIST output, in both roles and with both key sizes: every
// datagram arrives once, in order, as one stream. librist delivers a second late (its
// buffer), so the check waits for the last datagram.
TEST_P(RistReceiverWithRistsender, TakesTheStreamInOrder) {
  const PeerCase c = GetParam();
  {
    const uint16_t ristPort = zvmaf_test::FreePort(SOCK_DGRAM);
    const uint16_t udpPort = zvmaf_test::FreePort(SOCK_DGRAM);
    const std::string secret = zvmaf_librist_test::RandomSecret();
    std::string query;
    std::vector<std::string> args = {"ristsender", "-p", "1", "-S", "0", "-i", "udp://@127.0.0.1:" + Port(udpPort)};
    if (c.keyBits != 0) {
      query = "?passphrase=" + secret + (c.keyBits == 256 ? "&keylength=256" : "");
      args.insert(args.end(), {"-s", secret, "-e", std::to_string(c.keyBits)});
    }
    // librist's listener form on both sides: "@" before the address.
    args.insert(args.end(), {"-o", (c.listener ? "rist://127.0.0.1:" : "rist://@127.0.0.1:") + Port(ristPort)});
    const std::string url = (c.listener ? "rist://@127.0.0.1:" : "rist://127.0.0.1:") + Port(ristPort) + query;

    auto logger = CapturingLogger::Create();
    Collected collected;
    SharedPointer<Receiver> receiver = CollectingReceiver(url, collected, logger);
    ASSERT_TRUE(receiver);
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return receiver->GetState() == rist::CONTEXT_STATE_RUNNING; }));
    BackgroundProgram sender(args);
    ASSERT_TRUE(sender.Started());
    // ristsender sends its input only once it counts the link as connected.
    ASSERT_TRUE(zvmaf_test::AwaitTrue(
        [&] { return sender.Output().find("peer connected count is 1") != std::string::npos; },
        std::chrono::seconds(5)))
        << sender.Output();
    // librist tells a receiver of the peers that connect to it, not of the one it calls.
    if (c.listener) {
      ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return ConnectedPeers(*receiver) == 1; }, std::chrono::seconds(5)))
          << sender.Output();
    }
    constexpr uint32_t kCount = 500;
    PatternSender udp(udpPort, kCount);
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
      EXPECT_EQ(logger->All().find(secret), std::string::npos);
    } else {
      EXPECT_EQ(logger->Count("Encryption is disabled"), 1u);
    }
  }
}

// A receiver whose passphrase differs from the sender's takes nothing of the stream.
TEST(RistReceiver, WrongPassphraseDeliversNothing) {
  const uint16_t ristPort = zvmaf_test::FreePort(SOCK_DGRAM);
  const uint16_t udpPort = zvmaf_test::FreePort(SOCK_DGRAM);
  auto logger = CapturingLogger::Create();
  Collected collected;
  SharedPointer<Receiver> receiver = CollectingReceiver(
      "rist://@127.0.0.1:" + Port(ristPort) + "?passphrase=" + zvmaf_librist_test::RandomSecret(), collected, logger);
  ASSERT_TRUE(receiver);
  BackgroundProgram sender({"ristsender", "-p", "1", "-S", "0", "-s", zvmaf_librist_test::RandomSecret(), "-e", "128",
                            "-i", "udp://@127.0.0.1:" + Port(udpPort), "-o", "rist://127.0.0.1:" + Port(ristPort)});
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return sender.Output().find("Input socket is open") != std::string::npos; }));
  {
    PatternSender udp(udpPort, 750);
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return udp.Done(); }));
  }
  // What a matching key delivers a second after the last datagram.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_EQ(collected.Blocks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(RolesAndKeys, RistReceiverWithRistsender,
                         testing::Values(PeerCase{true, 0}, PeerCase{false, 0}, PeerCase{true, 128},
                                         PeerCase{false, 256}),
                         PeerCaseName);

}  // namespace
