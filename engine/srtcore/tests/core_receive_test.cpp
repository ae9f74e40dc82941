// The engine's receiving side on the manual clock: loss detection and the reorder tolerance,
// drops up to a sequence, belated and undecryptable packets, delivery times and too-late drops
// by the delivery thread, and the receive calls with their time-outs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <sstream>
#include <future>
#include <thread>
#include <vector>

#include "engine_probe.h"
#include "manual_time_source.h"
#include "srtcore/api.h"
#include "srtcore/core.h"
#include "srtcore/message_control.h"
#include "srtcore/unit_queue.h"

namespace {

using srt_test::EngineProbe;

constexpr int32_t kReceiveIsn = 1000;
constexpr int kReceivePayload = 100;

int ReceiveErrorCode(const std::function<void()>& call) {
  try {
    call();
  } catch (const srt::CUDTException& e) {
    return e.GetErrorCode();
  }
  return 0;
}

// A connected engine whose receive buffer takes units from a pool of the test's own, with
// timestamp-based delivery at 120 ms when asked for.
class ReceivingEngine {
 public:
  explicit ReceivingEngine(bool tsbpd = false, int32_t isn = kReceiveIsn, int capacity = 64) : isn_(isn) {
    engine.config().recvSync = false;
    engine.config().tsbpdMode = tsbpd;
    engine.open();
    EngineProbe::flowWindowSize(engine) = 8192;
    EXPECT_TRUE(engine.allocateBuffers(nullptr));
    delete EngineProbe::receiveBuffer(engine);
    EngineProbe::receiveBuffer(engine) = new srt::CRcvBuffer(isn, static_cast<size_t>(capacity), &units, true);
    engine.setInitialRcvSeq(isn);
    if (tsbpd) {
      engine.receiveBuffer()->setMode(time->Now(), false, srt::Clock::FromMilliseconds(120));
      EngineProbe::rcvTsbpd(engine) = true;
    }
    EngineProbe::connected(engine) = true;
  }
  ~ReceivingEngine() { EngineProbe::dropStandIn(engine); }

  // One single-packet message of kReceivePayload bytes, each byte the sequence's low byte.
  int arrive(int32_t offsetFromIsn, uint32_t timestampUs = 0, uint32_t extraBits = 0) {
    srt::Unit* unit = units.getNextAvailUnit();
    srt::Packet& packet = unit->packet;
    const int32_t sequence = srt::SeqNo::add(isn_, offsetFromIsn);
    packet.SetSequenceNumber(sequence);
    packet.SetMessageWord(srt::MSGNO_PB_FIRST | srt::MSGNO_PB_LAST | 1u | extraBits);
    packet.SetTimestamp(timestampUs);
    packet.SetDestinationId(1);
    packet.SetLength(kReceivePayload);
    std::memset(packet.GetPayload(), sequence & 0xFF, kReceivePayload);
    return engine.onDataPacket(unit);
  }

  int32_t seq(int32_t offsetFromIsn) const { return srt::SeqNo::add(isn_, offsetFromIsn); }

  // The sequence read, -1 when nothing was (the thread's last error then says why).
  int32_t readOne() {
    char data[1500];
    srt::MessageControl control;
    const int n = engine.receiveOneMessage(data, sizeof data, control, false);
    return n > 0 ? control.packetSequence : -1;
  }

  srt::EngineStatistics stats() {
    srt::MutexGuard guard(EngineProbe::statsLock(engine));
    return EngineProbe::stats(engine);
  }

  // Waits (at most 5 s of real time) for the delivery thread to have done something.
  bool awaitStat(const std::function<bool(const srt::EngineStatistics&)>& done) {
    for (int i = 0; i < 5000; ++i) {
      if (done(stats())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  srt_test::ScopedManualTime time;
  srt::CUnitQueue units{64, 1500};
  srt::CUDT engine{nullptr};

 private:
  int32_t isn_;
};

std::vector<int32_t> LossesOf(srt::CUDT& engine) {
  std::vector<int32_t> words(64);
  int count = 0;
  EngineProbe::receiverLoss(engine).exportRanges(words.data(), count, 64);
  words.resize(static_cast<size_t>(count));
  return words;
}

constexpr int32_t kRangeBit = static_cast<int32_t>(0x80000000u);

TEST(SrtReceiveLoss, GapsAreRecordedAndLateArrivalsCloseThem) {
  struct Case {
    const char* name;
    int32_t isn;
    std::vector<int32_t> arrivals;  // offsets from the ISN
    std::vector<int32_t> lossWords;  // offsets; a range start carries kRangeBit
    int32_t largest;                 // offset
  };
  const int32_t max = srt::SeqNo::MAX;
  const std::vector<Case> cases = {
      {"a gap of two", kReceiveIsn, {0, 3}, {1 | kRangeBit, 2}, 3},
      {"one of them arrives", kReceiveIsn, {0, 3, 1}, {2}, 3},
      {"a gap at the start", kReceiveIsn, {2}, {0 | kRangeBit, 1}, 2},
      {"in order", kReceiveIsn, {0, 1, 2}, {}, 2},
      {"across the wrap", max - 1, {0, 1, 3}, {2}, 3},  // MAX-1, MAX, then 1: 0 is missing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReceivingEngine r(false, c.isn);
    for (int32_t offset : c.arrivals) EXPECT_EQ(0, r.arrive(offset));
    std::vector<int32_t> expected;
    for (int32_t word : c.lossWords) {
      const int32_t sequence = r.seq(word & ~kRangeBit);
      expected.push_back((word & kRangeBit) != 0 ? (sequence | kRangeBit) : sequence);
    }
    EXPECT_EQ(expected, LossesOf(r.engine));
    EXPECT_EQ(r.seq(c.largest), EngineProbe::rcvCurrSeq(r.engine).load());
  }
}

TEST(SrtReceiveLoss, DuplicatesAndPacketsBehindTheAckAreNotStoredAgain) {
  ReceivingEngine r;
  EXPECT_EQ(0, r.arrive(0));
  EXPECT_EQ(-1, r.arrive(0));  // a duplicate stores nothing new
  EngineProbe::rcvLastAck(r.engine) = r.seq(5);
  EXPECT_EQ(-1, r.arrive(3));  // behind the last ACK sent: belated
  const srt::EngineStatistics s = r.stats();
  EXPECT_EQ(3u, s.received.packetsTotal);
  EXPECT_EQ(1u, s.receivedUnique.packetsTotal);
  EXPECT_EQ(1u, s.belated.packetsTotal);
  EXPECT_EQ(static_cast<uint64_t>(kReceivePayload), s.belated.bytesTotal);
}

TEST(SrtReceiveLoss, ThePacketAtTheLastUsablePositionIsStoredTheNextIsRefused) {
  ReceivingEngine r(false, kReceiveIsn, 16);
  EXPECT_EQ(0, r.arrive(14));  // capacity - 2
  EXPECT_EQ(-1, r.arrive(15));  // capacity - 1: no room
  EXPECT_EQ(1u, r.stats().receivedUnique.packetsTotal);
  EXPECT_EQ(r.seq(14), EngineProbe::rcvCurrSeq(r.engine).load());
}

TEST(SrtReceiveLoss, AnEncryptedPacketWithoutCipherIsDroppedAndLeavesNoLoss) {
  ReceivingEngine r;
  EXPECT_EQ(0, r.arrive(0));
  EXPECT_EQ(0, r.arrive(3, 0, static_cast<uint32_t>(srt::EK_EVEN) << 27));
  const srt::EngineStatistics s = r.stats();
  EXPECT_EQ(1u, s.undecrypted.packetsTotal);
  EXPECT_EQ(1u, s.receiveDropped.packetsTotal);
  EXPECT_EQ(1u, s.receivedUnique.packetsTotal);
  EXPECT_TRUE(LossesOf(r.engine).empty());
  EXPECT_EQ(r.seq(3), EngineProbe::rcvCurrSeq(r.engine).load());
  EXPECT_EQ(r.seq(0), r.readOne());
  EXPECT_EQ(-1, r.readOne());
}

TEST(SrtReceiveLoss, LateOriginalsRaiseTheReorderToleranceUpToItsSetting) {
  struct Case {
    const char* name;
    bool peerUsesRexmitFlag;
    int maximum;
    int expected;
  };
  const std::vector<Case> cases = {
      {"raised to the distance", true, 10, 7},
      {"held at the setting", true, 5, 5},
      {"peer without the flag", false, 10, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReceivingEngine r;
    r.engine.config().maxReorderTolerance = c.maximum;
    EngineProbe::peerRexmitFlag(r.engine) = c.peerUsesRexmitFlag;
    EngineProbe::reorderTolerance(r.engine) = 3;
    EXPECT_EQ(0, r.arrive(0));
    EXPECT_EQ(0, r.arrive(8));
    // With a tolerance the gap waits in the delayed queue before it is reported.
    EXPECT_EQ(1u, EngineProbe::delayedLosses(r.engine).size());
    EXPECT_EQ(0, r.arrive(1));  // an original, 7 behind the largest
    EXPECT_EQ(c.expected, EngineProbe::reorderTolerance(r.engine));
    EXPECT_EQ(c.peerUsesRexmitFlag ? 7 : 0, r.stats().maxReorderDistance);
    EXPECT_EQ((std::vector<int32_t>{r.seq(2) | kRangeBit, r.seq(7)}), LossesOf(r.engine));
  }
}

TEST(SrtReceiveLoss, TenEarlyLateOriginalsLowerTheToleranceByOne) {
  ReceivingEngine r;
  r.engine.config().maxReorderTolerance = 20;
  EngineProbe::peerRexmitFlag(r.engine) = true;
  EngineProbe::reorderTolerance(r.engine) = 20;
  EXPECT_EQ(0, r.arrive(0));
  EXPECT_EQ(0, r.arrive(11));  // 1..10 wait with a countdown of 20
  for (int32_t offset = 1; offset <= 9; ++offset) EXPECT_EQ(0, r.arrive(offset));
  EXPECT_EQ(20, EngineProbe::reorderTolerance(r.engine));
  EXPECT_EQ(0, r.arrive(10));
  EXPECT_EQ(19, EngineProbe::reorderTolerance(r.engine));
  EXPECT_TRUE(EngineProbe::delayedLosses(r.engine).empty());
  EXPECT_TRUE(LossesOf(r.engine).empty());
}

TEST(SrtReceiveLoss, DropUpToCountsByKindAndStopsAfterTheLargestReceived) {
  struct Case {
    const char* name;
    int kind;
    int32_t upTo;  // offset
    uint32_t counted;
  };
  // Stored 1, 3 and 7; missing 0, 2, 4, 5, 6.
  const std::vector<Case> cases = {
      {"missing only", 1, 8, 5},
      {"missing and stored", 0, 8, 8},
      {"far ahead is cut to largest + 1", 0, 1000, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReceivingEngine r;
    for (int32_t offset : {1, 3, 7}) EXPECT_EQ(0, r.arrive(offset));
    EXPECT_EQ(8, r.engine.dropUpToSequence(r.seq(c.upTo), c.kind));
    EXPECT_EQ(c.counted, r.stats().receiveDropped.packetsTotal);
    EXPECT_EQ(r.seq(8), r.engine.receiveBuffer()->startSequence());
    EXPECT_TRUE(LossesOf(r.engine).empty());
    EXPECT_EQ(0, r.arrive(8));  // the next packet follows on without a gap
    EXPECT_TRUE(LossesOf(r.engine).empty());
  }
}

// A drop request from the peer: the range, and the message number in word 1.
void ReceiveDropRequest(srt::CUDT& engine, int32_t first, int32_t last, int32_t messageNumber) {
  int32_t body[2] = {first, last};
  srt::Packet packet;
  packet.PackControl(srt::UMSG_DROPREQ, &messageNumber, body, sizeof body);
  engine.processCtrlDropReq(packet);
}

TEST(SrtReceiveLoss, ADropRequestGivesUpItsRangeAndMovesTheLargestReceived) {
  struct Case {
    const char* name;
    bool tsbpdWithDrop;
    uint32_t droppedInBuffer;
  };
  // The request drops 1..6 but the stored 4, which it keeps. With timestamp delivery and
  // too-late drop the delivery thread drops what is due; the request only clears the losses.
  const std::vector<Case> cases = {{"by the request", false, 5}, {"left to the delivery thread", true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReceivingEngine r(c.tsbpdWithDrop);
    EXPECT_EQ(0, r.arrive(0));
    EXPECT_EQ(0, r.arrive(4));  // 1..3 lost
    ReceiveDropRequest(r.engine, r.seq(1), r.seq(6), 0);
    EXPECT_TRUE(LossesOf(r.engine).empty());
    EXPECT_EQ(r.seq(6), EngineProbe::rcvCurrSeq(r.engine).load());
    EXPECT_EQ(c.droppedInBuffer, r.stats().receiveDropped.packetsTotal);
    EXPECT_EQ(0, r.arrive(7));  // follows on without a new gap
    EXPECT_TRUE(LossesOf(r.engine).empty());
  }
}

TEST(SrtReceiveLoss, DropRequestsOverAHugeRangeOrBackwards) {
  ReceivingEngine r;
  EXPECT_EQ(0, r.arrive(0));
  EXPECT_EQ(0, r.arrive(3));
  ReceiveDropRequest(r.engine, r.seq(1), r.seq(1000000000), 0);
  EXPECT_TRUE(LossesOf(r.engine).empty());
  ReceiveDropRequest(r.engine, r.seq(10), r.seq(5), 0);  // backwards: names nothing
  EXPECT_EQ(r.seq(1000000000), EngineProbe::rcvCurrSeq(r.engine).load());
}

TEST(SrtReceiveDelivery, APacketIsReadableAtItsTimestampPlusTheLatency) {
  ReceivingEngine r(true);
  EXPECT_EQ(0, r.arrive(0, 5000));
  EXPECT_EQ(-1, r.readOne());
  EXPECT_EQ(6002, srt::SocketApi::lastError().GetErrorCode());
  r.time->AdvanceUS(125000 - 1);
  EXPECT_EQ(-1, r.readOne());
  r.time->AdvanceUS(1);
  EXPECT_EQ(r.seq(0), r.readOne());
}

TEST(SrtReceiveDelivery, TheDeliveryThreadDropsWhatATooLatePacketWaitsBehind) {
  ReceivingEngine r(true);
  EXPECT_EQ(0, r.arrive(2, 1000));  // 0 and 1 missing
  EXPECT_EQ(2u, LossesOf(r.engine).size());
  r.time->AdvanceMS(120);
  EXPECT_EQ(-1, r.readOne());  // due at 121 ms
  r.time->AdvanceMS(1);
  ASSERT_TRUE(r.awaitStat([](const srt::EngineStatistics& s) { return s.receiveDropped.packetsTotal == 2; }));
  EXPECT_EQ(r.seq(2), r.readOne());
  EXPECT_TRUE(LossesOf(r.engine).empty());
}

TEST(SrtReceiveDelivery, WithoutTooLateDropAGapHoldsDeliveryUntilItFills) {
  ReceivingEngine r(true);
  EngineProbe::tooLateDrop(r.engine) = false;
  EXPECT_EQ(0, r.arrive(1, 1000));
  r.time->AdvanceMS(500);
  EXPECT_EQ(-1, r.readOne());
  EXPECT_EQ(0, r.arrive(0, 0));  // the late packet fills the gap
  EXPECT_EQ(r.seq(0), r.readOne());
  EXPECT_EQ(r.seq(1), r.readOne());
  EXPECT_EQ(0u, r.stats().receiveDropped.packetsTotal);
}

TEST(SrtReceiveDelivery, ABlockingReadIsWokenByTheDeliveryThread) {
  ReceivingEngine r(true);
  r.engine.config().recvSync = true;
  r.engine.config().recvTimeoutMs = -1;
  EXPECT_EQ(0, r.arrive(0, 0));
  std::future<int32_t> read = std::async(std::launch::async, [&] { return r.readOne(); });
  // Its 1 s step has not passed: only the thread's wake-up at 120 ms can end the wait.
  r.time->AdvanceMS(120);
  ASSERT_EQ(std::future_status::ready, read.wait_for(std::chrono::seconds(5)));
  EXPECT_EQ(r.seq(0), read.get());
}

TEST(SrtReceiveCalls, BlockingReadTimesOutOnlyWithATimeout) {
  {
    ReceivingEngine r;
    r.engine.config().recvSync = true;
    r.engine.config().recvTimeoutMs = 100;
    std::future<int> read = std::async(std::launch::async, [&] {
      char data[1500];
      srt::MessageControl control;
      return ReceiveErrorCode([&] { r.engine.receiveOneMessage(data, sizeof data, control, true); });
    });
    ASSERT_TRUE(r.time->clock().AwaitWaitCount(1));
    r.time->AdvanceMS(99);
    r.time->AdvanceMS(1);
    ASSERT_EQ(std::future_status::ready, read.wait_for(std::chrono::seconds(5)));
    EXPECT_EQ(6003, read.get());
  }
  {
    ReceivingEngine r;
    r.engine.config().recvSync = true;
    r.engine.config().recvTimeoutMs = -1;
    std::future<int32_t> read = std::async(std::launch::async, [&] { return r.readOne(); });
    // Without a time-out the read waits for its event alone: hours pass, no timed wait is
    // made, and it goes on waiting.
    r.time->AdvanceMS(3600 * 1000);
    EXPECT_EQ(std::future_status::timeout, read.wait_for(std::chrono::milliseconds(50)));
    EXPECT_EQ(0u, r.time->clock().WaitCount());
    // The acknowledgement that makes the arrival readable wakes it, the clock unmoved.
    EXPECT_EQ(0, r.arrive(0));
    srt::Packet ack;
    r.engine.sendCtrlAck(ack, 0);
    ASSERT_EQ(std::future_status::ready, read.wait_for(std::chrono::seconds(5)));
    EXPECT_EQ(r.seq(0), read.get());
    EXPECT_EQ(0u, r.time->clock().WaitCount());
  }
}

TEST(SrtReceiveCalls, RefusalsAndTheirCodes) {
  ReceivingEngine r;
  char data[1500];
  srt::MessageControl control;
  EXPECT_EQ(2002, ReceiveErrorCode([&] { r.engine.recvmsg2(data, sizeof data, control); }));  // no controller
  EngineProbe::useController(r.engine, "file");
  EXPECT_EQ(5003, ReceiveErrorCode([&] { r.engine.recvmsg2(data, 0, control); }));
  EXPECT_EQ(6002, ReceiveErrorCode([&] { r.engine.recvmsg2(data, sizeof data, control); }));
  EXPECT_EQ(0, r.engine.receiveOneMessage(data, sizeof data, control, false));
  EXPECT_EQ(6002, srt::SocketApi::lastError().GetErrorCode());

  r.engine.config().tsbpdMode = true;
  EXPECT_EQ(5010, ReceiveErrorCode([&] { r.engine.receiveBuffer(data, sizeof data); }));
  r.engine.config().tsbpdMode = false;
  r.engine.config().messageApi = false;
  EXPECT_EQ(6002, ReceiveErrorCode([&] { r.engine.recvmsg2(data, sizeof data, control); }));
  std::ostringstream out;
  int64_t offset = 0;
  EXPECT_EQ(0, r.engine.recvfile(out, offset, 0, 1456));
  EXPECT_TRUE(out.str().empty());
}

TEST(SrtReceiveCalls, DataThatArrivesAsTheConnectionBreaksStillReachesTheWaitingReader) {
  ReceivingEngine r;
  r.engine.config().recvSync = true;
  r.engine.config().recvTimeoutMs = -1;
  std::future<int32_t> read = std::async(std::launch::async, [&] { return r.readOne(); });
  EXPECT_EQ(0, r.arrive(0));
  // The break wakes the untimed wait; the clock does not move.
  r.engine.updateBrokenConnection();
  ASSERT_EQ(std::future_status::ready, read.wait_for(std::chrono::seconds(5)));
  EXPECT_EQ(r.seq(0), read.get());
  EXPECT_EQ(-1, r.readOne());
  EXPECT_EQ(2001, srt::SocketApi::lastError().GetErrorCode());
}

}  // namespace
