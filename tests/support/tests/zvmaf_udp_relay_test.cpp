#include "zvmaf_udp_relay.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "zvmaf_hex.h"
#include "zvmaf_manual_clock.h"
#include "zvmaf_tshark.h"
#include "zvmaf_udp_peer.h"

namespace {

using zvmaf_test::UdpRelay;
constexpr UdpRelay::Direction kUp = UdpRelay::Direction::kToServer;
constexpr UdpRelay::Direction kDown = UdpRelay::Direction::kToClient;

// A plain UDP socket on 127.0.0.1 at either end of the relay.
class RelayTestPeer : public zvmaf_test::UdpPeer {
 public:
  RelayTestPeer() : UdpPeer(Options{.receiveBuffer = 1 << 20}) {
    if (!bound()) ADD_FAILURE() << "no loopback socket";
  }
  void SendTo(uint16_t port, const std::string& text) { ASSERT_TRUE(UdpPeer::SendTo(port, text)); }
  // The next datagram (empty after 10 s of nothing), and the port it came from.
  std::string Receive(uint16_t* fromPort = nullptr) { return UdpPeer::Receive(10000, fromPort); }
};

void ExpectRelayCounts(const UdpRelay::Counts& counts, uint64_t received, uint64_t forwarded,
                       uint64_t dropped, uint64_t foreign) {
  EXPECT_EQ(counts.received, received);
  EXPECT_EQ(counts.forwarded, forwarded);
  EXPECT_EQ(counts.dropped, dropped);
  EXPECT_EQ(counts.foreign, foreign);
  EXPECT_EQ(counts.injected, 0u);
  EXPECT_EQ(counts.sendErrors, 0u);
}

TEST(UdpRelay, ForwardsBothWaysDropsTheChosenDatagramsAndCapturesWhatItForwarded) {
  RelayTestPeer server, client, stranger;
  UdpRelay relay;
  // Named per process: another run of the program may write its own at the same time.
  const std::string pcapPath = ::testing::TempDir() + "zvmaf_udp_relay_" + std::to_string(getpid()) + ".pcap";
  ASSERT_TRUE(relay.Start(server.address(), 0, pcapPath));
  relay.DropPacket(kUp, 3);
  relay.DropMatching(kDown, [](const UdpRelay::Datagram& d) {
    return std::string(reinterpret_cast<const char*>(d.data), d.size) == "down-2";
  });

  for (int i = 1; i <= 5; ++i) client.SendTo(relay.port(), "up-" + std::to_string(i));
  // Not the client: the relay's client end keeps the first source it heard.
  stranger.SendTo(relay.port(), "stranger");
  for (const char* expected : {"up-1", "up-2", "up-4", "up-5"}) {
    uint16_t from = 0;
    EXPECT_EQ(server.Receive(&from), expected);
    EXPECT_EQ(from, relay.serverSidePort());
  }
  for (int i = 1; i <= 3; ++i) server.SendTo(relay.serverSidePort(), "down-" + std::to_string(i));
  for (const char* expected : {"down-1", "down-3"}) {
    uint16_t from = 0;
    EXPECT_EQ(client.Receive(&from), expected);
    EXPECT_EQ(from, relay.port());
  }
  ASSERT_TRUE(relay.AwaitCounts(kUp, [](const UdpRelay::Counts& c) { return c.foreign == 1; }));
  relay.Stop();
  ExpectRelayCounts(relay.counts(kUp), 5, 4, 1, 1);
  ExpectRelayCounts(relay.counts(kDown), 3, 2, 1, 0);

  // The capture shows the forwarded datagrams as they went from end to end.
  const std::string up = std::to_string(client.port()) + "\t" + std::to_string(server.port());
  const std::string down = std::to_string(server.port()) + "\t" + std::to_string(client.port());
  const std::vector<std::string> expected = {
      "127.0.0.1\t" + up + "\tup-1",     "127.0.0.1\t" + up + "\tup-2",
      "127.0.0.1\t" + up + "\tup-4",     "127.0.0.1\t" + up + "\tup-5",
      "127.0.0.1\t" + down + "\tdown-1", "127.0.0.1\t" + down + "\tdown-3"};
  std::vector<std::string> lines = zvmaf_test::Lines(
      zvmaf_test::ReadCapture(pcapPath, "-T fields -e ip.src -e udp.srcport -e udp.dstport -e udp.payload").out);
  std::remove(pcapPath.c_str());
  for (std::string& line : lines) {
    // The payload comes as hexadecimal; turn it back into its text.
    const size_t tab = line.rfind('\t');
    const std::vector<uint8_t> text = zvmaf_test::HexBytes(line.substr(tab + 1));
    line = line.substr(0, tab + 1) + std::string(text.begin(), text.end());
  }
  EXPECT_EQ(lines, expected);
}

TEST(UdpRelay, InjectsDatagramsAsIfTheOtherEndHadSentThem) {
  RelayTestPeer server, client;
  UdpRelay relay;
  ASSERT_TRUE(relay.Start(server.address()));
  // Before the client has spoken there is nobody to inject to.
  EXPECT_FALSE(relay.Inject(kDown, "early", 5));
  relay.SetSilent(kUp, true);
  relay.SetSilent(kDown, true);
  client.SendTo(relay.port(), "hello");
  ASSERT_TRUE(relay.AwaitCounts(kUp, [](const UdpRelay::Counts& c) { return c.dropped == 1; }));
  // Silence and the other rules hold back forwarded datagrams, not injected ones.
  ASSERT_TRUE(relay.Inject(kUp, "to-server", 9));
  ASSERT_TRUE(relay.Inject(kDown, "to-client", 9));
  uint16_t from = 0;
  EXPECT_EQ(server.Receive(&from), "to-server");
  EXPECT_EQ(from, relay.serverSidePort());
  EXPECT_EQ(client.Receive(&from), "to-client");
  EXPECT_EQ(from, relay.port());
  EXPECT_EQ(relay.counts(kUp).injected, 1u);
  EXPECT_EQ(relay.counts(kDown).injected, 1u);
  EXPECT_EQ(relay.counts(kUp).forwarded + relay.counts(kDown).forwarded, 0u);
  relay.Stop();
  EXPECT_FALSE(relay.Inject(kUp, "late", 4));
}

// Which of `count` numbered datagrams pass a relay losing `rate` of them with `seed`.
std::vector<int> RelayTestSurvivors(double rate, uint64_t seed, int count) {
  RelayTestPeer server, client;
  UdpRelay relay;
  EXPECT_TRUE(relay.Start(server.address()));
  relay.SetLossRate(kUp, rate, seed);
  std::vector<int> survivors;
  for (int i = 1; i <= count; ++i) {
    const uint64_t forwardedBefore = relay.counts(kUp).forwarded;
    client.SendTo(relay.port(), std::to_string(i));
    // One at a time, so that no socket buffer ever overflows and loses one on its own.
    EXPECT_TRUE(relay.AwaitCounts(kUp, [i](const UdpRelay::Counts& c) {
      return c.forwarded + c.dropped == static_cast<uint64_t>(i);
    }));
    if (relay.counts(kUp).forwarded > forwardedBefore) {
      const std::string got = server.Receive();
      EXPECT_EQ(got, std::to_string(i));
      survivors.push_back(i);
    }
  }
  const UdpRelay::Counts counts = relay.counts(kUp);
  EXPECT_EQ(counts.forwarded, survivors.size());
  EXPECT_EQ(counts.dropped, count - survivors.size());
  return survivors;
}

TEST(UdpRelay, LosesAtItsRateTheSameDatagramsForTheSameSeed) {
  const std::vector<int> first = RelayTestSurvivors(0.25, 7, 200);
  EXPECT_EQ(RelayTestSurvivors(0.25, 7, 200), first);
  EXPECT_NE(RelayTestSurvivors(0.25, 8, 200), first);
  // A quarter lost, give or take what 200 draws allow.
  EXPECT_GT(first.size(), 120u);
  EXPECT_LT(first.size(), 180u);
  EXPECT_EQ(RelayTestSurvivors(0, 7, 20).size(), 20u);
}

TEST(UdpRelay, ReordersAHeldDatagramBehindTheNextOnes) {
  struct Case {
    uint64_t index;
    int after;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {2, 2, {"1", "3", "4", "2", "5"}},
      {1, 1, {"2", "1", "3", "4", "5"}},
      {4, 1, {"1", "2", "3", "5", "4"}},
      // Nothing follows it, so it stays held.
      {5, 1, {"1", "2", "3", "4"}},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE("index " + std::to_string(each.index));
    RelayTestPeer server, client;
    UdpRelay relay;
    ASSERT_TRUE(relay.Start(server.address()));
    relay.Reorder(kUp, each.index, each.after);
    for (int i = 1; i <= 5; ++i) client.SendTo(relay.port(), std::to_string(i));
    ASSERT_TRUE(relay.AwaitForwarded(kUp, each.order.size()));
    std::vector<std::string> order;
    for (size_t i = 0; i < each.order.size(); ++i) order.push_back(server.Receive());
    EXPECT_EQ(order, each.order);
    ASSERT_TRUE(relay.AwaitCounts(kUp, [](const UdpRelay::Counts& c) { return c.received == 5; }));
    EXPECT_EQ(relay.counts(kUp).forwarded, each.order.size());
  }
}

// The order in which `count` numbered datagrams pass a relay that moves `rate` of them up to
// `maxPlaces` places later with `seed`, and the order its observer saw them come.
std::vector<int> RelayTestReordered(double rate, int maxPlaces, uint64_t seed, int count, std::vector<int>* observed) {
  RelayTestPeer server, client;
  UdpRelay relay;
  EXPECT_TRUE(relay.Start(server.address()));
  std::vector<int> seen;
  relay.Observe(kUp, [&seen](const UdpRelay::Datagram& d) {
    seen.push_back(std::stoi(std::string(reinterpret_cast<const char*>(d.data), d.size)));
  });
  relay.SetReorderRate(kUp, rate, maxPlaces, seed);
  for (int i = 1; i <= count; ++i) {
    client.SendTo(relay.port(), std::to_string(i));
    // One at a time, so that the order is the relay's alone.
    EXPECT_TRUE(relay.AwaitCounts(kUp, [i](const UdpRelay::Counts& c) { return c.received == static_cast<uint64_t>(i); }));
  }
  relay.FlushHeld(kUp);
  EXPECT_TRUE(relay.AwaitForwarded(kUp, static_cast<uint64_t>(count)));
  std::vector<int> order;
  for (int i = 0; i < count; ++i) order.push_back(std::stoi(server.Receive()));
  relay.Stop();
  if (observed != nullptr) *observed = seen;
  return order;
}

// Each datagram held back comes after the next one to three of its direction, the same ones
// for the same seed, and none is lost; what is held at the end goes when the test says so.
TEST(UdpRelay, MovesDatagramsLaterAtItsRateAndLosesNone) {
  std::vector<int> observed;
  const std::vector<int> order = RelayTestReordered(0.1, 3, 11, 300, &observed);
  std::vector<int> sent;
  for (int i = 1; i <= 300; ++i) sent.push_back(i);
  EXPECT_EQ(observed, sent);
  std::vector<int> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, sent);
  int moved = 0;
  for (size_t at = 0; at < order.size(); ++at) {
    const int late = static_cast<int>(at) + 1 - order[at];
    // Later by up to three places, and by as many more as others held at the same time.
    EXPECT_LE(late, 6) << "datagram " << order[at];
    if (late > 0) moved++;
  }
  EXPECT_GT(moved, 10);
  EXPECT_LT(moved, 60);
  EXPECT_EQ(RelayTestReordered(0.1, 3, 11, 300, nullptr), order);
  EXPECT_NE(RelayTestReordered(0.1, 3, 12, 300, nullptr), order);
  EXPECT_EQ(RelayTestReordered(0, 3, 11, 50, nullptr), std::vector<int>(sent.begin(), sent.begin() + 50));
}

TEST(UdpRelay, DelayedDatagramsLeaveInOrderOnceTheClockReachesTheirTime) {
  zvmaf_test::ManualClock clock;
  RelayTestPeer server, client;
  UdpRelay relay(&clock);
  ASSERT_TRUE(relay.Start(server.address()));
  relay.SetDelay(kUp, 100000);
  client.SendTo(relay.port(), "a");
  // Its time counts from when the relay took it.
  ASSERT_TRUE(relay.AwaitCounts(kUp, [](const UdpRelay::Counts& c) { return c.received == 1; }));
  clock.AdvanceMS(50);
  client.SendTo(relay.port(), "b");
  ASSERT_TRUE(relay.AwaitCounts(kUp, [](const UdpRelay::Counts& c) { return c.received == 2; }));
  clock.AdvanceMS(49);
  // The other direction is not delayed; once its datagram is through, the relay has looked
  // at the clock since the advance and kept both of this direction back.
  server.SendTo(relay.serverSidePort(), "ping");
  EXPECT_EQ(client.Receive(), "ping");
  EXPECT_EQ(relay.counts(kUp).forwarded, 0u);
  clock.AdvanceMS(1);
  EXPECT_EQ(server.Receive(), "a");
  server.SendTo(relay.serverSidePort(), "ping");
  EXPECT_EQ(client.Receive(), "ping");
  EXPECT_EQ(relay.counts(kUp).forwarded, 1u);
  clock.AdvanceMS(50);
  EXPECT_EQ(server.Receive(), "b");
}

TEST(UdpRelay, SilenceDropsOneDirectionUntilLifted) {
  for (const UdpRelay::Direction silenced : {kUp, kDown}) {
    SCOPED_TRACE(silenced == kUp ? "towards the server" : "towards the client");
    RelayTestPeer server, client;
    UdpRelay relay;
    ASSERT_TRUE(relay.Start(server.address()));
    RelayTestPeer& sender = silenced == kUp ? client : server;
    RelayTestPeer& receiver = silenced == kUp ? server : client;
    RelayTestPeer& answerer = receiver;
    const uint16_t sendPort = silenced == kUp ? relay.port() : relay.serverSidePort();
    const uint16_t answerPort = silenced == kUp ? relay.serverSidePort() : relay.port();
    client.SendTo(relay.port(), "hello");
    EXPECT_EQ(server.Receive(), "hello");

    relay.SetSilent(silenced, true);
    sender.SendTo(sendPort, "lost");
    ASSERT_TRUE(relay.AwaitCounts(silenced, [](const UdpRelay::Counts& c) { return c.dropped == 1; }));
    answerer.SendTo(answerPort, "answer");
    EXPECT_EQ(sender.Receive(), "answer");
    relay.SetSilent(silenced, false);
    sender.SendTo(sendPort, "back");
    EXPECT_EQ(receiver.Receive(), "back");
    const uint64_t hello = silenced == kUp ? 1 : 0;
    ASSERT_TRUE(relay.AwaitForwarded(silenced, 1 + hello));
    ExpectRelayCounts(relay.counts(silenced), 2 + hello, 1 + hello, 1, 0);
  }
}

}  // namespace
