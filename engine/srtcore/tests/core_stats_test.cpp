// The statistics record an engine fills: which states may ask, the header bytes added to the
// traffic figures, what a clearing call resets and keeps, and the buffer fields while a
// connection step holds the engine.
#include <gtest/gtest.h>

#include <cstring>

#include "control_fixture.h"
#include "manual_time_source.h"
#include "srtcore/core.h"
#include "srtcore/srt.h"

namespace {

using srt::ControlTestAccess;
using srt::CUDT;

TEST(SrtTrafficStatistics, OnlyAConnectedEngineAnswers) {
  srt_test::ScopedManualTime time;
  CBytePerfMon record{};
  CUDT fresh(nullptr);
  fresh.open();
  try {
    fresh.fillTrafficStats(&record, false, true);
    ADD_FAILURE() << "an unconnected engine gave statistics";
  } catch (const srt::CUDTException& e) {
    EXPECT_EQ(2002, e.GetErrorCode());
  }

  CUDT broken(nullptr);
  ControlTestAccess::Connect(broken);
  broken.setBreakAsUnstable(true);
  ASSERT_TRUE(broken.checkExpiry(time->Now(), 0));
  try {
    broken.fillTrafficStats(&record, false, true);
    ADD_FAILURE() << "a broken engine gave statistics";
  } catch (const srt::CUDTException& e) {
    EXPECT_EQ(2001, e.GetErrorCode());
  }
}

TEST(SrtTrafficStatistics, CountsWithHeadersAndClearing) {
  srt_test::ScopedManualTime time;
  CUDT engine(nullptr);
  ControlTestAccess::Connect(engine);
  engine.config().maxBandwidth = 1000000;
  srt::EngineStatistics& s = ControlTestAccess::Stats(engine);
  s.sent.add(10, 10 * 1316);
  s.sentUnique.add(8, 8 * 1316);
  s.received.add(4, 4 * 1000);
  s.undecrypted.add(2, 200);
  s.ackSent.add(3);
  s.lossReportReceived.add(2);
  s.maxReorderDistance = 5;
  s.belatedDelayAverageMs = 2.5;
  ControlTestAccess::SetReorderTolerance(engine, 3);

  time->AdvanceMS(1000);
  CBytePerfMon first{};
  engine.fillTrafficStats(&first, true, true);
  EXPECT_EQ(1000, first.elapsedMs);
  EXPECT_EQ(10, first.sentPacketsTotal);
  EXPECT_EQ(13600u, first.sentBytesTotal);
  EXPECT_EQ(13600u, first.sentBytes);
  EXPECT_EQ(8u * 1360, first.uniqueSentBytesTotal);
  EXPECT_EQ(4u * 1044, first.receivedBytesTotal);
  EXPECT_EQ(200u, first.undecryptedBytesTotal);  // payload only
  EXPECT_EQ(3, first.sentAckPacketsTotal);
  EXPECT_EQ(2, first.receivedNakPackets);
  EXPECT_DOUBLE_EQ(13600.0 * 8 / 1000000, first.sendRateMbps);
  EXPECT_DOUBLE_EQ(8.0, first.maxBandwidthMbps);
  EXPECT_EQ(1500, first.mssBytes);
  EXPECT_DOUBLE_EQ(100.0, first.rttMs);
  EXPECT_EQ(3, first.reorderTolerancePackets);
  EXPECT_EQ(8192, first.flowWindowPackets);

  // The second clearing call covers only the time since the first.
  time->AdvanceMS(500);
  s.sent.add(1, 100);
  CBytePerfMon second{};
  engine.fillTrafficStats(&second, true, true);
  EXPECT_EQ(11, second.sentPacketsTotal);
  EXPECT_EQ(1, second.sentPackets);
  EXPECT_EQ(144u, second.sentBytes);
  EXPECT_EQ(0, second.receivedNakPackets);
  EXPECT_EQ(2, second.receivedNakPacketsTotal);
  EXPECT_DOUBLE_EQ(144.0 * 8 / 500000, second.sendRateMbps);
  EXPECT_EQ(5, second.reorderDistancePackets);
  EXPECT_DOUBLE_EQ(2.5, second.belatedAverageMs);
}

// How long the peer has said nothing: from the connection's set-up, then from each packet that
// came, a keep-alive as much as data.
TEST(SrtTrafficStatistics, TellsHowLongThePeerHasSaidNothing) {
  srt_test::ScopedManualTime time;
  CUDT engine(nullptr);
  ControlTestAccess::Connect(engine);
  CBytePerfMon record{};
  time->AdvanceMS(1700);
  engine.fillTrafficStats(&record, false, true);
  EXPECT_EQ(1700, record.sinceLastReceivedMs);
  srt_control_test::ControlPacket keepalive(srt::UMSG_KEEPALIVE, 0, {});
  engine.dispatchControlPacket(keepalive.packet);
  time->AdvanceMS(300);
  engine.fillTrafficStats(&record, false, true);
  EXPECT_EQ(300, record.sinceLastReceivedMs);
}

TEST(SrtTrafficStatistics, BufferFieldsAreZeroWhileTheEngineIsBusy) {
  srt_test::ScopedManualTime time;
  CUDT engine(nullptr);
  ControlTestAccess::Connect(engine);

  CBytePerfMon free{};
  engine.fillTrafficStats(&free, false, true);
  EXPECT_EQ((8192 - 1) * 1500, free.availableReceiveBufferBytes);
  EXPECT_EQ(8192 * 1500, free.availableSendBufferBytes);

  // A caller's record with stale values: every buffer field is written, none kept.
  CBytePerfMon busy;
  std::memset(&busy, 0x5A, sizeof(busy));
  {
    srt::MutexGuard hold(engine.connectionLock());
    engine.fillTrafficStats(&busy, false, true);
  }
  EXPECT_EQ(0, busy.availableSendBufferBytes);
  EXPECT_EQ(0, busy.availableReceiveBufferBytes);
  EXPECT_EQ(0, busy.sendBufferPackets);
  EXPECT_EQ(0, busy.sendBufferBytes);
  EXPECT_EQ(0, busy.sendBufferMs);
  EXPECT_EQ(0, busy.receiveBufferPackets);
  EXPECT_EQ(0, busy.receiveBufferBytes);
  EXPECT_EQ(0, busy.receiveBufferMs);
}

}  // namespace
