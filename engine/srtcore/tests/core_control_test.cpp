// The engine's control side on the manual clock: the ACKs it builds and when, the ACKACK round
// trip, what received ACKs and loss reports do (and the bounds that keep short or hostile
// bodies harmless), the periodic loss report, expiry and the frequent-log gate.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "control_fixture.h"
#include "manual_time_source.h"
#include "srtcore/core.h"
#include "srtcore/packet.h"

namespace {

using srt::ControlTestAccess;
using srt::CUDT;
using srt_control_test::ControlPacket;
using srt_control_test::Words;

constexpr int32_t kPeer = ControlTestAccess::kPeerIsn;
constexpr int32_t kOwn = ControlTestAccess::kOwnIsn;

class ControlTest : public ::testing::Test {
 protected:
  ControlTest() {
    ControlTestAccess::Connect(engine);
    // The message API without timestamp-based delivery acknowledges from the loss list.
    ControlTestAccess::SetTsbpd(engine, false);
  }

  srt::TimePoint now() { return time->Now(); }

  srt_test::ScopedManualTime time;
  CUDT engine{nullptr};
};

TEST_F(ControlTest, FullAckCarriesRatesOncePerIntervalSizedByPeerVersion) {
  struct Case {
    uint32_t version;
    uint32_t withRates;
  };
  for (const Case c : {Case{0x010001, 24}, Case{0x010002, 32}, Case{0x010003, 28}, Case{0x010500, 28}}) {
    CUDT e(nullptr);
    ControlTestAccess::Connect(e);
    ControlTestAccess::SetTsbpd(e, false);
    ControlTestAccess::SetPeerVersion(e, c.version);
    ControlTestAccess::ReceivedThrough(e, kPeer + 9);

    srt::Packet first;
    e.sendCtrlAck(first, 0);
    ASSERT_EQ(c.withRates, first.GetLength()) << std::hex << c.version;
    EXPECT_EQ(1u, first.GetControlInfo());
    EXPECT_EQ(srt::UMSG_ACK, first.GetControlType());
    const std::vector<int32_t> w = Words(first);
    EXPECT_EQ(kPeer + 10, w[0]);
    EXPECT_EQ(100000, w[1]);
    EXPECT_EQ(50000, w[2]);
    EXPECT_EQ(8192 - 1 - 10, w[3]);  // the 10 packets before the ACK still take room
    if (c.withRates == 32) {
      EXPECT_EQ(w[5] * e.maxPayloadSize(), w[7]);
    }

    // More data within the interval: the next ACK has no rates.
    time->AdvanceMS(5);
    ControlTestAccess::ReceivedThrough(e, kPeer + 19);
    srt::Packet second;
    e.sendCtrlAck(second, 0);
    EXPECT_EQ(16u, second.GetLength());
    EXPECT_EQ(2u, second.GetControlInfo());
    EXPECT_EQ(kPeer + 20, Words(second)[0]);

    time->AdvanceMS(11);
    ControlTestAccess::ReceivedThrough(e, kPeer + 29);
    srt::Packet third;
    e.sendCtrlAck(third, 0);
    EXPECT_EQ(c.withRates, third.GetLength());
  }
}

TEST_F(ControlTest, AckDecision) {
  ControlTestAccess::ReceivedThrough(engine, kPeer + 4);
  srt::Packet packet;
  engine.sendCtrlAck(packet, 0);
  ASSERT_EQ(1, ControlTestAccess::AckNumber(engine));

  // Nothing new and not yet a round trip later: no ACK.
  time->AdvanceMS(100);
  srt::Packet none;
  engine.sendCtrlAck(none, 0);
  EXPECT_EQ(1, ControlTestAccess::AckNumber(engine));

  // Unconfirmed after RTT + 4 x variance (300 ms): the same sequence again.
  time->AdvanceMS(201);
  srt::Packet again;
  engine.sendCtrlAck(again, 0);
  EXPECT_EQ(2, ControlTestAccess::AckNumber(engine));
  EXPECT_EQ(kPeer + 5, Words(again)[0]);

  // Confirmed by the peer's ACKACK: never again for this sequence.
  time->AdvanceMS(20);
  ControlPacket ackack(srt::UMSG_ACKACK, 2, {});
  engine.processCtrlAckAck(ackack.packet, now());
  EXPECT_EQ(kPeer + 5, ControlTestAccess::LastAckConfirmed(engine));
  time->AdvanceMS(1000);
  srt::Packet confirmed;
  engine.sendCtrlAck(confirmed, 0);
  EXPECT_EQ(2, ControlTestAccess::AckNumber(engine));

  // A buffer reported full forces a full ACK once room is back, confirmed or not.
  ControlTestAccess::SetBufferWasFull(engine);
  srt::Packet drained;
  engine.sendCtrlAck(drained, 4);
  EXPECT_EQ(3, ControlTestAccess::AckNumber(engine));
  EXPECT_GE(drained.GetLength(), 16u);
}

TEST_F(ControlTest, LightAckCarriesOnlyTheSequenceAndChangesNothing) {
  ControlTestAccess::ReceivedThrough(engine, kPeer + 63);
  srt::Packet light;
  engine.sendCtrlAck(light, 4);
  ASSERT_EQ(4u, light.GetLength());
  EXPECT_EQ(0u, light.GetControlInfo());
  EXPECT_EQ(kPeer + 64, Words(light)[0]);
  EXPECT_EQ(0, ControlTestAccess::AckNumber(engine));
  EXPECT_EQ(kPeer, ControlTestAccess::LastAckSent(engine));
}

TEST_F(ControlTest, LightAcksAt64PacketStepsUntilTheFullAck) {
  // The first full ACK is due one interval after open.
  struct Step {
    int packets;
    int64_t advanceUs;
    int result;
  };
  const std::vector<Step> steps = {
      {10, 0, 0},   {63, 0, 0},   {64, 0, 2},   {100, 0, 0}, {128, 0, 2},
      {191, 0, 0},  {200, 0, 2},  {200, 0, 0},  {200, 10001, 1}, {64, 0, 2},
  };
  int index = 0;
  for (const Step& s : steps) {
    time->AdvanceUS(s.advanceUs);
    ControlTestAccess::SetPacketsSinceAck(engine, s.packets);
    EXPECT_EQ(s.result, engine.maybeSendAck(now())) << "step " << index;
    ++index;
  }
}

TEST_F(ControlTest, AckAckGivesTheRoundTripInIntegerOrder) {
  struct Sample {
    int64_t delayUs;
    int rtt;
    int var;
  };
  // First sample taken whole, variance half of it; then variance first, from the old RTT.
  const std::vector<Sample> samples = {{40000, 40000, 20000}, {48000, 41000, 17000}, {41000, 41000, 12750}};
  int32_t received = kPeer;
  for (const Sample& s : samples) {
    received += 5;
    ControlTestAccess::ReceivedThrough(engine, received);
    time->AdvanceMS(400);
    srt::Packet ack;
    engine.sendCtrlAck(ack, 0);
    const int32_t number = static_cast<int32_t>(ack.GetControlInfo());
    time->AdvanceUS(s.delayUs);
    ControlPacket ackack(srt::UMSG_ACKACK, number, {});
    engine.processCtrlAckAck(ackack.packet, now());
    EXPECT_EQ(s.rtt, engine.rttUs()) << s.delayUs;
    EXPECT_EQ(s.var, engine.rttVarUs()) << s.delayUs;
  }

  // An unknown number changes nothing.
  ControlPacket unknown(srt::UMSG_ACKACK, 777, {});
  engine.processCtrlAckAck(unknown.packet, now());
  EXPECT_EQ(41000, engine.rttUs());
}

TEST_F(ControlTest, ReceivedAcksByLengthAndRange) {
  const int32_t lastSent = kOwn + 99;
  struct Case {
    const char* name;
    std::vector<int32_t> words;
    size_t bytes;
    int32_t expectLastAck;
    int expectFlow;
    bool expectBroken;
    bool expectAckAck;
  };
  const std::vector<Case> cases = {
      {"light", {kOwn + 10}, 4, kOwn + 10, 8192 - 10, false, false},
      {"light beyond what was sent", {kOwn + 101}, 4, kOwn, 8192, false, false},
      {"too short to hold a sequence", {kOwn + 10}, 3, kOwn, 8192, false, false},
      {"negative sequence", {-5, 1, 1, 1}, 16, kOwn, 8192, false, false},
      {"full", {kOwn + 20, 30000, 7000, 4000}, 16, kOwn + 20, 4000, false, true},
      {"full, last sent + 1", {lastSent + 1, 30000, 7000, 4000}, 16, lastSent + 1, 4000, false, true},
      {"full, beyond last sent + 1", {lastSent + 2, 30000, 7000, 4000}, 16, kOwn, 8192, true, true},
      {"two words: no window word to read", {kOwn + 20, 30000}, 8, kOwn + 20, 8192, false, true},
      {"uneven length cut to words", {kOwn + 20, 30000, 7000, 4000, 9}, 18, kOwn + 20, 4000, false, true},
  };
  for (const Case& c : cases) {
    CUDT e(nullptr);
    ControlTestAccess::Connect(e);
    ControlTestAccess::SentThrough(e, lastSent);
    ControlPacket ack(srt::UMSG_ACK, 7, c.words, c.bytes);
    e.processCtrlAck(ack.packet, now());
    EXPECT_EQ(c.expectLastAck, e.lastAckReceived()) << c.name;
    EXPECT_EQ(c.expectFlow, e.flowWindowSize()) << c.name;
    EXPECT_EQ(c.expectBroken, e.isBroken()) << c.name;
    EXPECT_EQ(c.expectAckAck ? 7 : kOwn, ControlTestAccess::LastAckAckNumber(e)) << c.name;
  }
}

TEST_F(ControlTest, PeerReportedRoundTrip) {
  ControlTestAccess::SentThrough(engine, kOwn + 99);
  auto ackWith = [&](int32_t sequence, int rtt, int var) {
    ControlPacket ack(srt::UMSG_ACK, sequence, {sequence, rtt, var, 4000});
    engine.processCtrlAck(ack.packet, now());
  };
  // The initial pair is nobody's measurement.
  ackWith(kOwn + 1, 100000, 50000);
  EXPECT_FALSE(ControlTestAccess::FirstRttTaken(engine));
  ackWith(kOwn + 2, 100000, 20000);
  EXPECT_FALSE(ControlTestAccess::FirstRttTaken(engine));
  ackWith(kOwn + 3, 80000, 20000);
  EXPECT_TRUE(ControlTestAccess::FirstRttTaken(engine));
  EXPECT_EQ(80000, engine.rttUs());
  // Without data received, every later report is taken whole.
  ackWith(kOwn + 4, 60000, 10000);
  EXPECT_EQ(60000, engine.rttUs());
  EXPECT_EQ(10000, engine.rttVarUs());
  // A duplicate full ACK changes no round trip.
  ackWith(kOwn + 4, 20000, 1000);
  EXPECT_EQ(60000, engine.rttUs());

  // Once data has come, reports are smoothed; only the initial pair together is skipped.
  ControlTestAccess::Stats(engine).received.add(1, 1316);
  ackWith(kOwn + 5, 20000, 1000);
  EXPECT_EQ((7 * 60000 + 20000) / 8, engine.rttUs());
  EXPECT_EQ((3 * 10000 + 40000) / 4, engine.rttVarUs());
  ackWith(kOwn + 6, 100000, 50000);
  EXPECT_EQ((7 * 60000 + 20000) / 8, engine.rttUs());
}

TEST_F(ControlTest, LossReportWordsBoundedAndChecked) {
  constexpr int32_t L = kOwn + 50;  // last ACK received
  constexpr int32_t S = kOwn + 99;  // last sent
  constexpr int32_t R = static_cast<int32_t>(0x80000000u);
  struct Case {
    const char* name;
    std::vector<int32_t> words;
    size_t bytes;
    int lost;
    bool broken;
    int reports;
  };
  const std::vector<Case> cases = {
      {"one and a range", {L + 1, (L + 3) | R, L + 5}, 12, 4, false, 1},
      {"range across the last ACK", {(L - 3) | R, L + 2}, 8, 3, false, 1},
      {"all older than the last ACK", {(L - 9) | R, L - 2, L - 1}, 12, 0, false, 1},
      {"last sent", {S}, 4, 1, false, 1},
      {"beyond last sent after an accepted one", {L + 1, S + 1}, 8, 1, true, 0},
      {"range ending beyond last sent", {(L + 1) | R, S + 1}, 8, 0, true, 0},
      {"inverted range", {(L + 5) | R, L + 1}, 8, 0, true, 0},
      {"range start as the last word", {L + 1, (L + 3) | R}, 8, 1, false, 1},
      {"range start cut by the length", {L + 1, (L + 3) | R, L + 5}, 10, 1, false, 1},
      {"no whole word", {L + 1}, 3, 0, false, 1},
  };
  for (const Case& c : cases) {
    CUDT e(nullptr);
    ControlTestAccess::Connect(e);
    ControlTestAccess::SentThrough(e, S);
    ControlTestAccess::SetLastAckReceived(e, L);
    ControlPacket report(srt::UMSG_LOSSREPORT, 0, c.words, c.bytes);
    e.processCtrlLossReport(report.packet);
    EXPECT_EQ(c.lost, e.sndLossLength()) << c.name;
    EXPECT_EQ(c.broken, e.isBroken()) << c.name;
    const srt::EngineStatistics& stats = ControlTestAccess::Stats(e);
    EXPECT_EQ(static_cast<uint32_t>(c.lost), stats.sendLost.total) << c.name;
    EXPECT_EQ(static_cast<uint32_t>(c.reports), stats.lossReportReceived.total) << c.name;
  }
}

TEST_F(ControlTest, PeriodicLossReportOnlyWhenDueAndEnabled) {
  srt::ReceiverLossList& losses = ControlTestAccess::ReceiverLoss(engine);
  // Nothing lost: no report, the next time still moves on.
  EXPECT_EQ(0, engine.maybeSendPeriodicLossReport(now()));
  EXPECT_EQ(now() + ControlTestAccess::LossReportInterval(engine), ControlTestAccess::NextLossReportTime(engine));

  losses.insert(kPeer + 3, kPeer + 5);
  EXPECT_EQ(0, engine.maybeSendPeriodicLossReport(now()));  // not yet due
  time->AdvanceUS(srt::Clock::ToMicroseconds(ControlTestAccess::LossReportInterval(engine)) + 1);
  EXPECT_EQ(4, engine.maybeSendPeriodicLossReport(now()));
  EXPECT_EQ(1u, ControlTestAccess::Stats(engine).lossReportSent.total);
  // The interval never goes below its minimum (300 ms without a controller).
  EXPECT_GE(ControlTestAccess::LossReportInterval(engine), srt::Clock::FromMilliseconds(300));

  // Loss reports off: never, and the time stays.
  ControlTestAccess::SetNakReport(engine, false);
  const srt::TimePoint next = ControlTestAccess::NextLossReportTime(engine);
  time->AdvanceMS(5000);
  EXPECT_EQ(0, engine.maybeSendPeriodicLossReport(now()));
  EXPECT_EQ(next, ControlTestAccess::NextLossReportTime(engine));
}

TEST_F(ControlTest, SilentPeerExpiresAtTheFirstCheckAfter5110ms) {
  const srt::TimePoint start(ControlTestAccess::LastResponseTicks(engine));
  std::vector<int64_t> raised;
  int64_t brokenAt = -1;
  int previous = ControlTestAccess::ExpiryCount(engine);
  for (int64_t ms = 1; ms <= 6000 && brokenAt < 0; ++ms) {
    time->AdvanceMS(1);
    if (engine.checkExpiry(now(), 0)) brokenAt = srt::Clock::ToMilliseconds(now() - start);
    if (ControlTestAccess::ExpiryCount(engine) != previous) {
      raised.push_back(ms);
      previous = ControlTestAccess::ExpiryCount(engine);
    }
  }
  ASSERT_GE(raised.size(), 3u);
  // Deadlines at count x 300 ms + 10 ms, each met by the first check after it.
  EXPECT_EQ(311, raised[0]);
  EXPECT_EQ(611, raised[1]);
  EXPECT_EQ(911, raised[2]);
  EXPECT_EQ(4811, raised.back());
  EXPECT_EQ(17, ControlTestAccess::ExpiryCount(engine));
  EXPECT_EQ(5111, brokenAt);
  EXPECT_TRUE(engine.isBroken());
  EXPECT_TRUE(engine.isClosing());
}

TEST_F(ControlTest, KeepalivesEverySecondHoldTheConnection) {
  int highest = 0;
  for (int second = 0; second < 20; ++second) {
    for (int step = 0; step < 100; ++step) {
      time->AdvanceMS(10);
      ASSERT_FALSE(engine.checkExpiry(now(), 0)) << second;
      highest = std::max(highest, ControlTestAccess::ExpiryCount(engine));
    }
    ControlPacket keepalive(srt::UMSG_KEEPALIVE, 0, {});
    engine.dispatchControlPacket(keepalive.packet);
    EXPECT_EQ(1, ControlTestAccess::ExpiryCount(engine));
  }
  EXPECT_LE(highest, 4);
}

TEST_F(ControlTest, BreakAsUnstableBreaksAtTheNextCheck) {
  ControlPacket keepalive(srt::UMSG_KEEPALIVE, 0, {});
  engine.dispatchControlPacket(keepalive.packet);
  engine.setBreakAsUnstable(true);
  EXPECT_TRUE(engine.checkExpiry(now(), 0));
  EXPECT_TRUE(engine.isBroken());
}

TEST_F(ControlTest, FrequentLogGate) {
  struct Step {
    int kind;
    int64_t advanceMs;
    bool allowed;
    const char* reasonStart;
  };
  const std::vector<Step> steps = {
      {2, 0, true, ""},
      {2, 100, false, "Too early - last one was 100.000000ms"},
      {2, 100, false, "Too early"},
      {0, 0, true, ""},  // another kind clears kind 2's bit
      {2, 100, true, "Too early"},
      {2, 1000, true, "++SUPPRESSED: 3"},
      {2, 1000, true, ""},
  };
  int index = 0;
  for (const Step& s : steps) {
    time->AdvanceMS(s.advanceMs);
    std::string reason;
    EXPECT_EQ(s.allowed, engine.allowFrequentLog(s.kind, now(), reason)) << "step " << index;
    EXPECT_EQ(0u, reason.rfind(s.reasonStart, 0)) << "step " << index << ": " << reason;
    if (*s.reasonStart == '\0') {
      EXPECT_EQ("", reason) << "step " << index;
    }
    ++index;
  }
}

}  // namespace

namespace {

// The engine with its controller made as a connection makes it.
void ConnectWithController(CUDT& e, const char* type) {
  ControlTestAccess::Connect(e);
  e.config().congestionType.set(type);
  ASSERT_EQ(0, e.setupCC());
}

TEST_F(ControlTest, LiveLossReportIntervalIsHalfTheRoundTripSpanAtLeast20ms) {
  struct Case {
    int rtt;
    int var;
    int64_t intervalUs;
  };
  for (const Case c : {Case{30000, 5000, 25000}, Case{10000, 2000, 20000}, Case{100000, 50000, 150000}}) {
    CUDT e(nullptr);
    ConnectWithController(e, "live");
    ControlTestAccess::SetRtt(e, c.rtt, c.var, true);
    e.reportLossRanges({{kPeer + 2, kPeer + 2}});
    EXPECT_EQ(srt::Clock::FromMicroseconds(c.intervalUs), ControlTestAccess::LossReportInterval(e)) << c.rtt;
  }
}

// Before any round trip is measured, a loss is asked for again after the controller's
// minimum: 20 ms live, where the engine's opening 300 ms would let a lost retransmission early
// in a connection wait past the latency; the file controller keeps the 300 ms.
TEST_F(ControlTest, FirstPeriodicLossReportAfterTheControllersMinimum) {
  struct Case {
    const char* type;
    int64_t firstMs;
  };
  for (const Case c : {Case{"live", 20}, Case{"file", 300}}) {
    CUDT e(nullptr);
    ConnectWithController(e, c.type);
    ControlTestAccess::ReceiverLoss(e).insert(kPeer + 3, kPeer + 3);
    time->AdvanceMS(c.firstMs);
    EXPECT_EQ(0, e.maybeSendPeriodicLossReport(now())) << c.type;
    time->AdvanceUS(1);
    EXPECT_EQ(4, e.maybeSendPeriodicLossReport(now())) << c.type;
  }
}

TEST_F(ControlTest, RetransmissionTimeoutByStyleAndPeerReports) {
  struct Case {
    const char* type;
    bool peerReports;
    bool lossListFilled;
    int lostAfter;
  };
  const std::vector<Case> cases = {
      {"live", false, false, 10},  // everything unacknowledged goes again
      {"live", true, false, 0},    // the peer's reports drive retransmission
      {"file", false, false, 10},
      {"file", false, true, 1},    // a non-empty list is left as it is
  };
  for (const Case& c : cases) {
    CUDT e(nullptr);
    ConnectWithController(e, c.type);
    ControlTestAccess::SetPeerNakReport(e, c.peerReports);
    ControlTestAccess::SentThrough(e, kOwn + 9);
    char data[1316] = {};
    srt::MessageControl control;
    e.sendBuffer()->addMessage(data, sizeof(data), control);
    ControlPacket earlier(srt::UMSG_LOSSREPORT, 0, {kOwn + 3});
    if (c.lossListFilled) e.processCtrlLossReport(earlier.packet);

    // (RTT + 4 x variance + 20 ms) x count + 10 ms after the last ACK: 330 ms at first.
    const srt::TimePoint base = ControlTestAccess::LastAckResponseTime(e);
    e.maybeRetransmitOnTimeout(base + srt::Clock::FromMilliseconds(330));
    EXPECT_EQ(c.lossListFilled ? 1 : 0, e.sndLossLength()) << c.type << c.peerReports;
    e.maybeRetransmitOnTimeout(base + srt::Clock::FromMicroseconds(330001));
    EXPECT_EQ(c.lostAfter, e.sndLossLength()) << c.type << c.peerReports << c.lossListFilled;
    EXPECT_EQ(c.peerReports && std::string(c.type) == "live" ? 1 : 2, ControlTestAccess::RetransmitCount(e));
  }
}

// What a hostile or broken peer reports as its round trip leaves ours as it was, and the
// retransmission time-out with it; the largest figure taken is smoothed (data has come)
// without overflow.
TEST_F(ControlTest, PeerRoundTripOutOfRangeIsRefused) {
  constexpr int kMax = 10 * 1000 * 1000;
  struct Case {
    int rtt;
    int var;
    int expectRtt;
    int expectVar;
  };
  const std::vector<Case> cases = {
      {-1, 1000, 80000, 20000},
      {0, 0, 80000, 20000},
      {INT32_MIN, 5, 80000, 20000},
      {kMax + 1, 0, 80000, 20000},
      {INT32_MAX, INT32_MAX, 80000, 20000},
      {50000, -1, 80000, 20000},
      {50000, kMax + 1, 80000, 20000},
      {kMax, kMax, (7 * 80000 + kMax) / 8, (3 * 20000 + (kMax - 80000)) / 4},
  };
  for (const Case& c : cases) {
    CUDT e(nullptr);
    ConnectWithController(e, "live");
    ControlTestAccess::SetPeerNakReport(e, false);
    ControlTestAccess::SentThrough(e, kOwn + 9);
    char data[1316] = {};
    srt::MessageControl control;
    e.sendBuffer()->addMessage(data, sizeof(data), control);
    ControlTestAccess::SetRtt(e, 80000, 20000, true);
    ControlTestAccess::Stats(e).received.add(1, 1316);
    ControlPacket ack(srt::UMSG_ACK, 1, {kOwn + 1, c.rtt, c.var, 8192});
    e.processCtrlAck(ack.packet, now());
    EXPECT_EQ(c.expectRtt, e.rttUs()) << c.rtt << " " << c.var;
    EXPECT_EQ(c.expectVar, e.rttVarUs()) << c.rtt << " " << c.var;
    // A millisecond after the ACK nothing is due for retransmission.
    e.maybeRetransmitOnTimeout(ControlTestAccess::LastAckResponseTime(e) + srt::Clock::FromMilliseconds(1));
    EXPECT_EQ(0, e.sndLossLength()) << c.rtt << " " << c.var;
  }
}

}  // namespace
