// The engine's sending side on the manual clock: message sizes and numbers, the sender's
// too-late drop, and the packets the send worker gets (probe pairs, time debt, the order of
// new packets and retransmissions, timestamps).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "engine_probe.h"
#include "manual_time_source.h"
#include "sending_engine.h"
#include "srtcore/core.h"
#include "srtcore/message_control.h"
#include "srtcore/packet.h"

namespace {

using srt_test::EngineProbe;

// Zero means that no CUDTException came out of the call. An exception of another type is not
// caught here and fails the test.
int SendErrorCode(const std::function<void()>& call) {
  try {
    call();
  } catch (const srt::CUDTException& e) {
    return e.GetErrorCode();
  }
  return 0;
}

using srt_test::SendingEngine;

TEST(SrtSendCalls, MessageSizesAndForcedNumbers) {
  // The file controller takes any size: these are the engine's own limits.
  SendingEngine s(1000, "file");
  const int payload = s.payload();
  EXPECT_EQ(0, s.send(0));  // nothing to send, nothing raised
  EXPECT_EQ(5012, SendErrorCode([&] { s.send(payload + 1); }));  // timestamp delivery: one packet a message
  // Exactly one payload still fits. The oversized send before it raised its error without using up
  // a number, so this first accepted message gets message 1 and sequence 1000.
  EXPECT_EQ(payload, s.send(payload));
  EXPECT_EQ(1, s.lastControl.messageNumber);
  EXPECT_EQ(1000, s.lastControl.packetSequence);
  EXPECT_EQ(10, s.send(10));
  EXPECT_EQ(2, s.lastControl.messageNumber);
  EXPECT_EQ(1001, s.lastControl.packetSequence);
  // The refused numbers lie just outside the range: 67108863 is accepted below, 67108864 is not.
  // The missing -1 is no mistake, since other tests pass it to leave the numbering to the engine.
  for (int32_t bad : {0, 67108864, -2}) {
    EXPECT_EQ(5003, SendErrorCode([&] { s.send(10, bad); })) << bad;
  }
  // A forced number also moves the engine's own counter, so the next unnumbered send continues
  // from it and wraps to 1, skipping 0.
  EXPECT_EQ(10, s.send(10, 67108863));
  EXPECT_EQ(10, s.send(10));
  EXPECT_EQ(1, s.lastControl.messageNumber);  // 1 follows 67108863
}

TEST(SrtSendCalls, FileModeSizesAndStreamCuts) {
  {
    SendingEngine s(1000, "file");
    s.engine.config().tsbpdMode = false;
    s.engine.config().sendBufferPackets = 4;
    // This takes three of the four blocks and leaves one free, which the two refusals below depend
    // on.
    EXPECT_EQ(3 * s.payload(), s.send(3 * s.payload()));  // several packets per message
    // The message would need five blocks. That can never fit into a buffer of four, so the error
    // is the size error 5012 and not the "no room now" error 6001.
    EXPECT_EQ(5012, SendErrorCode([&] { s.send(4 * s.payload() + 1); }));  // beyond the whole buffer
    // Without this the next send would wait for room on a clock that nobody advances.
    s.engine.config().sendSync = false;
    EXPECT_EQ(6001, SendErrorCode([&] { s.send(2 * s.payload()); }));  // one block free
  }
  {
    SendingEngine s(1000, "file");
    s.engine.config().tsbpdMode = false;
    s.engine.config().messageApi = false;
    EngineProbe::tooLateDrop(s.engine) = false;
    s.engine.config().sendBufferPackets = 4;
    // One block of four is now in use. The next call asks for ten payloads, gets the three free
    // blocks filled and returns that smaller byte count instead of raising an error.
    EXPECT_EQ(s.payload(), s.send(s.payload()));
    EXPECT_EQ(3 * s.payload(), s.send(10 * s.payload()));  // a stream send takes what fits
  }
}

TEST(SrtSendCalls, AFullBufferWaitsForItsTimeOutOrFailsOnceOnAPeerError) {
  SendingEngine s;
  s.engine.config().sendBufferPackets = 1;
  s.engine.config().sendTimeoutMs = 100;
  EXPECT_EQ(10, s.send(10));
  // The flag is used up by the error it causes: the next send meets the same full buffer but waits
  // for its time-out instead of raising 7000 again.
  EngineProbe::peerHealth(s.engine) = false;
  EXPECT_EQ(7000, SendErrorCode([&] { s.send(10); }));
  // The send needs a thread of its own, because it blocks until this thread moves the manual
  // clock.
  std::future<int> blocked = std::async(std::launch::async, [&] { return SendErrorCode([&] { s.send(10); }); });
  // The clock may move only once the sender is waiting. If it moved earlier, the 100 ms time-out
  // would be counted from the later time and a single advance would never reach it.
  ASSERT_TRUE(s.time->clock().AwaitWaitCount(1));
  s.time->AdvanceMS(100);
  // These five seconds are real time, unlike the 100 ms above. They only limit how long a failing
  // run waits here.
  ASSERT_EQ(std::future_status::ready, blocked.wait_for(std::chrono::seconds(5)));
  EXPECT_EQ(6003, blocked.get());
}

TEST(SrtSendCalls, SourceTimesBeforeTheStartAreRefused) {
  SendingEngine s;
  // Moves the clock past the start, so that the accepted source time, 5 ms after the start,
  // already lies in the past.
  s.time->AdvanceMS(10);
  const int64_t startUs = srt::Clock::ToMicroseconds(srt::Duration(s.engine.startTime().Ticks()));
  // One microsecond before the start is enough to be refused.
  EXPECT_EQ(5009, SendErrorCode([&] { s.send(10, -1, startUs - 1); }));
  EXPECT_EQ(10, s.send(10, -1, startUs + 5000));
  EXPECT_EQ(startUs + 5000, s.lastControl.sourceTimeUs);
}

TEST(SrtSendDrop, OldMessagesGoOnlyPastTheLatencyBasedThreshold) {
  struct Case {
    int extraMs;
    int latencyMs;
    int thresholdMs;  // -1: never
  };
  // The thresholds fit max(latency + extra, 1000) + 20 ms. With 120 + 0 the minimum applies: 1000
  // + 20 = 1020. With 120 + 2000 it is 2120 + 20 = 2140, and with 600 + 500 it is 1100 + 20 =
  // 1120. An extra of -1 turns the drop off.
  const std::vector<Case> cases = {{0, 120, 1020}, {2000, 120, 2140}, {-1, 120, -1}, {500, 600, 1120}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extraMs);
    SendingEngine s;
    s.engine.config().sendDropExtraMs = c.extraMs;
    EngineProbe::peerLatencyMs(s.engine) = c.latencyMs;
    EXPECT_EQ(10, s.send(10));
    if (c.thresholdMs < 0) {
      // Ten seconds is far beyond each threshold in the table, so a drop that was still active
      // would show.
      s.time->AdvanceMS(10000);
      EXPECT_EQ(10, s.send(10));
      EXPECT_EQ(0u, s.senderDropped());
      continue;
    }
    // A message exactly as old as the threshold is kept, and one millisecond more drops it. The
    // drop happens inside send(), so each check needs another send after the clock has moved.
    s.time->AdvanceMS(c.thresholdMs);
    EXPECT_EQ(10, s.send(10));
    EXPECT_EQ(0u, s.senderDropped());
    s.time->AdvanceMS(1);
    EXPECT_EQ(10, s.send(10));
    EXPECT_EQ(1u, s.senderDropped());  // only the first is that old
    // Three messages were sent and one was dropped. The second is only 1 ms old and the third is
    // new.
    EXPECT_EQ(2, s.engine.sendBuffer()->GetCurrentBlockCount());
    // The drop moves the acknowledged position past sequence 1000 although no peer acknowledged it
    // and no packet was ever produced for it.
    EXPECT_EQ(1001, s.engine.lastAckReceived());
    EXPECT_EQ(1000, s.engine.currentSendSequence());  // the dropped sequence counts as used
  }
}

TEST(SrtPacketProduction, ProbePairsGoBackToBackAndTheGapIsRepaid) {
  // Starting at 30 puts two ordinary packets before the pair 32 and 33, so both kinds of spacing
  // show up in four packets.
  SendingEngine s(30);
  const int64_t period = srt::Clock::FromMilliseconds(1).Ticks();
  EngineProbe::sendPeriod(s.engine) = period;
  for (int i = 0; i < 4; ++i) s.send(10);
  struct Step {
    int32_t sequence;
    int64_t nextAfterTicks;
    // Negative when the sender has gone ahead of its schedule, positive when it has fallen behind.
    int64_t debtTicks;
  };
  // 32 starts a pair: 33 follows at once, and the period it skipped is owed by the next.
  const std::vector<Step> steps = {{30, period, 0}, {31, period, 0}, {32, 0, -period}, {33, 2 * period, 0}};
  for (const Step& step : steps) {
    srt::Packet packet;
    srt::TimePoint next;
    srt::SocketAddress source;
    // The clock stands still for the whole loop, so each packet is taken at the same moment and no
    // lateness mixes into the debt.
    const srt::TimePoint now = s.time->Now();
    ASSERT_TRUE(s.engine.packData(packet, next, source));
    EXPECT_EQ(step.sequence, packet.GetSequenceNumber());
    // Packet 32 asks for the next at once and leaves a debt of -1 ms. Packet 33 then asks for 1 +
    // 1 = 2 ms and clears it, so the pair takes two periods in all, the same as two evenly spaced
    // packets.
    EXPECT_EQ(step.nextAfterTicks, (next - now).Ticks()) << step.sequence;
    EXPECT_EQ(step.debtTicks, EngineProbe::sendTimeDebt(s.engine).load()) << step.sequence;
  }
  srt::Packet packet;
  srt::TimePoint next;
  srt::SocketAddress source;
  EXPECT_FALSE(s.engine.packData(packet, next, source));  // nothing left
}

TEST(SrtPacketProduction, LatenessBecomesDebtThatLaterPacketsSpend) {
  SendingEngine s;
  const int64_t period = srt::Clock::FromMilliseconds(1).Ticks();
  EngineProbe::sendPeriod(s.engine) = period;
  for (int i = 0; i < 3; ++i) s.send(10);
  srt::Packet packet;
  srt::TimePoint next;
  srt::SocketAddress source;
  ASSERT_TRUE(s.engine.packData(packet, next, source));
  s.time->AdvanceMS(4);  // 3 ms later than asked for
  ASSERT_TRUE(s.engine.packData(packet, next, source));
  // The first packet asked for the next after 1 ms, but it is taken after 4 ms, which gives 3 ms
  // of credit. One period of that pays for the following packet, which may go at once, and 2 ms
  // remain.
  EXPECT_EQ(s.time->Now(), next);
  EXPECT_EQ(2 * period, EngineProbe::sendTimeDebt(s.engine).load());
}

TEST(SrtPacketProduction, LiveSendsNewPacketsBeforeRepairsFileModeTheOtherWay) {
  for (const bool live : {true, false}) {
    SCOPED_TRACE(live ? "live" : "file");
    SendingEngine s;
    // Both runs build the same engine. The too-late drop flag alone decides which order is used.
    EngineProbe::tooLateDrop(s.engine) = live;
    EngineProbe::peerRexmitFlag(s.engine) = true;
    s.send(10);
    srt::Packet packet;
    srt::TimePoint next;
    srt::SocketAddress source;
    ASSERT_TRUE(s.engine.packData(packet, next, source));
    EXPECT_EQ(1000, packet.GetSequenceNumber());
    s.send(10);
    // Sequence 1000 has been sent once and 1001 is still waiting, so the next call can choose
    // between one repair and one new packet.
    EngineProbe::senderLoss(s.engine).insert(1000, 1000);
    std::vector<std::pair<int32_t, bool>> order;
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(s.engine.packData(packet, next, source));
      order.emplace_back(packet.GetSequenceNumber(), packet.GetRetransmitted());
    }
    const std::vector<std::pair<int32_t, bool>> expected =
        live ? std::vector<std::pair<int32_t, bool>>{{1001, false}, {1000, true}}
             : std::vector<std::pair<int32_t, bool>>{{1000, true}, {1001, false}};
    EXPECT_EQ(expected, order);
  }
}

TEST(SrtPacketProduction, ALossBehindTheAcknowledgedDataIsNeverResent) {
  SendingEngine s;
  // Without the drop, repairs come before new packets, so the stale loss entry is met first and
  // has to be passed over.
  EngineProbe::tooLateDrop(s.engine) = false;
  s.send(10);
  s.send(10);
  srt::Packet packet;
  srt::TimePoint next;
  srt::SocketAddress source;
  ASSERT_TRUE(s.engine.packData(packet, next, source));
  // The block of 1000 is released and both acknowledgement marks are moved to 1001 by hand, to
  // keep buffer and sequences in step. The loss is entered only afterwards, so it points at data
  // the buffer no longer holds.
  s.engine.sendBuffer()->acknowledge(1);
  EngineProbe::sndLastDataAck(s.engine) = 1001;
  EngineProbe::sndLastAck(s.engine) = 1001;
  EngineProbe::senderLoss(s.engine).insert(1000, 1000);
  ASSERT_TRUE(s.engine.packData(packet, next, source));
  EXPECT_EQ(1001, packet.GetSequenceNumber());
  EXPECT_FALSE(packet.GetRetransmitted());
  // The stale entry is removed as well as skipped, so it cannot come up again in a later call.
  EXPECT_EQ(0, s.engine.sndLossLength());
}

TEST(SrtPacketProduction, TimestampsFollowOriginTimesOnlyForATimestampDeliveringPeer) {
  for (const bool peerTsbpd : {true, false}) {
    SCOPED_TRACE(peerTsbpd ? "peer delivers by timestamps" : "peer does not");
    SendingEngine s;
    EngineProbe::peerTsbpd(s.engine) = peerTsbpd;
    const int64_t startUs = srt::Clock::ToMicroseconds(srt::Duration(s.engine.startTime().Ticks()));
    s.time->AdvanceMS(50);
    EXPECT_EQ(10, s.send(10, -1, startUs + 20000));  // the message is 30 ms old
    s.time->AdvanceMS(5);
    srt::Packet packet;
    srt::TimePoint next;
    srt::SocketAddress source;
    ASSERT_TRUE(s.engine.packData(packet, next, source));
    // Both values count from the engine's start. The origin time gives 20 ms, while the time of
    // packing gives 50 + 5 = 55 ms.
    EXPECT_EQ(peerTsbpd ? 20000u : 55000u, packet.GetTimestamp());
  }
}

TEST(SrtPacketProduction, AClosedWindowHoldsNewPacketsBack) {
  SendingEngine s;
  EngineProbe::congestionWindow(s.engine) = 2;
  for (int i = 0; i < 3; ++i) s.send(10);
  srt::Packet packet;
  srt::TimePoint next;
  srt::SocketAddress source;
  EXPECT_TRUE(s.engine.packData(packet, next, source));
  EXPECT_TRUE(s.engine.packData(packet, next, source));
  EXPECT_FALSE(s.engine.packData(packet, next, source));  // two in flight fill the window
  // With 1000 acknowledged only 1001 is in flight, so one place in the window of two is free. The
  // refused call used up no sequence, and 1002 is the next to go.
  EngineProbe::sndLastAck(s.engine) = 1001;
  EXPECT_TRUE(s.engine.packData(packet, next, source));
  EXPECT_EQ(1002, packet.GetSequenceNumber());
}

}  // namespace
