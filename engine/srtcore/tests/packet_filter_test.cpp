// The filter registry (resolving, comparing and merging configurations) and the per-connection
// holder between the engine and its filter: control packets made into outgoing packets, and
// received units handed back with the rebuilt ones, in order, counted.
#include "srtcore/packet_filter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine_probe.h"
#include "log_capture.h"
#include "srtcore/core.h"
#include "srtcore/fec_filter.h"
#include "srtcore/unit_queue.h"

namespace {

using srt::FilterConfig;
using srt::PacketFilter;
using srt::SeqNo;

class PacketFilterRegistry : public testing::Test {
 protected:
  // The registration has to come first, since the tests below find "fec" by its name.
  void SetUp() override { PacketFilter::RegisterBuiltinFilters(); }
};

TEST_F(PacketFilterRegistry, ResolvesRegisteredTypesAndChecksTheTypeParameter) {
  FilterConfig config;
  // The empty value of "rows:" is accepted and the key is left out of the parameters. The 4 bytes
  // of extra header come from the filter type, not from the text.
  ASSERT_TRUE(PacketFilter::ResolveConfig("fec,cols:10,rows:", config));
  EXPECT_EQ("fec", config.typeName);
  EXPECT_EQ((std::map<std::string, std::string>{{"cols", "10"}}), config.parameters);
  EXPECT_EQ(4u, config.extraHeaderSize);
  EXPECT_TRUE(PacketFilter::IsBuiltinType("fec"));
  EXPECT_FALSE(PacketFilter::IsBuiltinType("xfec"));
  for (const char* unknown : {",cols:10", "xfec,cols:10", "fec,cols:10,", ""}) {
    FilterConfig other;
    EXPECT_FALSE(PacketFilter::ResolveConfig(unknown, other)) << unknown;
  }
  const std::map<std::string, bool> types = {{"", true}, {"adaptive", true}, {"fec", true}, {"xfec", false}};
  for (const auto& type : types) {
    FilterConfig typed;
    typed.typeName = "fec";
    if (!type.first.empty()) typed.parameters["type"] = type.first;
    EXPECT_EQ(type.second, PacketFilter::IsTypeParameterValid(typed)) << type.first;
  }
}

TEST_F(PacketFilterRegistry, CompatibleConfigurationsMergeWithTheDefaultsAndCollisionsAreNamed) {
  struct Case {
    const char* agent;
    const char* peer;
    bool compatible;
    const char* merged;  // both sides afterwards
  };
  // A key that one side leaves out is taken from the other, and one that both leave out gets its
  // default. In the first case the agent takes rows:2 from the peer; in the second rows becomes 1
  // and the agent's layout:even stands. A collision needs different values on both sides, as rows
  // 2 and 3 in the last case.
  const Case cases[] = {
      {"fec,cols:10", "fec,cols:10,rows:2", true, "fec,arq:onreq,cols:10,layout:staircase,rows:2"},
      {"fec,cols:10,layout:even", "fec,cols:10", true, "fec,arq:onreq,cols:10,layout:even,rows:1"},
      {"fec,cols:10,rows:2", "fec,cols:10,rows:3", false, ""},
  };
  for (const Case& c : cases) {
    srt_test::SrtLogCapture log;
    FilterConfig agent, peer;
    ASSERT_TRUE(PacketFilter::ResolveConfig(c.agent, agent));
    ASSERT_TRUE(PacketFilter::ResolveConfig(c.peer, peer));
    EXPECT_EQ(c.compatible, PacketFilter::CheckFilterCompat(agent, peer)) << c.agent << " / " << c.peer;
    if (c.compatible) {
      EXPECT_EQ(c.merged, PacketFilter::ConfigText(agent));
      EXPECT_EQ(c.merged, PacketFilter::ConfigText(peer));
    } else {
      EXPECT_TRUE(log.Has("Packet Filter (fec): collision on 'rows' parameter (agent:2 peer:3)"));
    }
  }
}

// A connection's holder fed by a sender filter of the same configuration.
class PacketFilterHolder : public testing::Test {
 protected:
  // Plays the sending side once: three data packets go through a sender filter and are kept in
  // sent_, and the control packet made from them is kept in row_. The tests deliver these to a
  // holder in an order of their own.
  void SetUp() override {
    PacketFilter::RegisterBuiltinFilters();
    // The receiving position lies one before the first packet, the same start the sender filter
    // gets through sendSeqBefore. If the two differed, the holder's rows would cover other packets
    // than the sender's.
    srt_test::EngineProbe::rcvCurrSeq(engine_) = SeqNo::MAX - 2;  // the first row: MAX - 1, MAX, 0
    srt::FilterInitParams init;
    init.sendSeqBefore = SeqNo::MAX - 2;
    init.protectedPayloadSize = 1316;
    init.receiveBufferPackets = 8192;
    sender_ = std::make_unique<srt::FECFilterBuiltin>(init, senderRebuilt_, "fec,cols:3");
    // Packet i has sequence MAX - 1 + i, so the third wraps to 0. Lengths (100, 101, 102) and
    // timestamps (1000, 2000, 3000) differ so that a rebuilt packet shows whether those were
    // recovered too, not just the bytes.
    for (int i = 0; i < 3; ++i) {
      Sent data;
      data.header[0] = static_cast<uint32_t>(SeqNo::add(SeqNo::MAX - 1, i));
      data.header[1] = 0xC0000000u | static_cast<uint32_t>(i + 1);
      data.header[2] = 1000u * static_cast<uint32_t>(i + 1);
      data.payload.assign(100 + static_cast<size_t>(i), static_cast<char>('a' + i));
      srt::Packet packet;
      data.Load(packet);
      sender_->feedSource(packet);
      sent_.push_back(data);
    }
    srt::FilterControlPacket control;
    ASSERT_TRUE(sender_->produceControlPacket(control, 0));
    // The message word is not taken from the control packet but written here as the holder writes
    // it: a solo packet with message number 0, in this case without key flags.
    row_.header[0] = control.header[0];
    row_.header[1] = 0xC0000000u;
    row_.header[2] = control.header[2];
    row_.payload.assign(control.payload.begin(), control.payload.begin() + static_cast<std::ptrdiff_t>(control.length));
  }

  struct Sent {
    uint32_t header[4] = {};
    std::vector<char> payload;
    // The packet borrows the payload, so this record must outlive it; the header words are copied.
    void Load(srt::Packet& packet) const {
      packet.SetPayload(const_cast<char*>(payload.data()), payload.size());
      std::memcpy(packet.header(), header, sizeof(header));
    }
  };

  // A unit of the pool holding `p`, as the receive worker reads it.
  srt::Unit* Arrive(const Sent& p) {
    srt::Unit* unit = units_.getNextAvailUnit();
    std::memcpy(unit->packet.header(), p.header, sizeof(p.header));
    std::memcpy(unit->packet.GetPayload(), p.payload.data(), p.payload.size());
    unit->packet.SetLength(static_cast<int64_t>(p.payload.size()));
    return unit;
  }
  // What receive hands back; the units kept are marked taken, as the receive buffer does.
  std::vector<srt::Unit*> Receive(PacketFilter& holder, const Sent& p) {
    std::vector<srt::Unit*> store;
    srt::FilterLossRanges losses;
    holder.receive(Arrive(p), store, losses);
    for (srt::Unit* unit : store) {
      // Units must come back unmarked, since marking is the caller's part. Without the mark the
      // pool could give the unit to the next arrival, which would overwrite a packet that a test
      // still reads.
      EXPECT_FALSE(unit->taken.load());
      units_.markTaken(unit);
    }
    return store;
  }
  srt::EngineStatistics Stats() {
    srt::MutexGuard guard(srt_test::EngineProbe::statsLock(engine_));
    return srt_test::EngineProbe::stats(engine_);
  }

  srt::CUDT engine_{nullptr};
  srt::CUnitQueue units_{8, srt::SRT_MAX_PAYLOAD_PER_MTU};
  // Declared before sender_, which is built on it, so that it is destroyed after the filter.
  srt::RebuiltPacketList senderRebuilt_;
  std::unique_ptr<srt::FECFilterBuiltin> sender_;
  std::vector<Sent> sent_;
  Sent row_;
};

// MAX is the packet that does not arrive. With MAX - 1, the row packet and 0 delivered, one of the
// row's three is missing, which one row packet can restore.
TEST_F(PacketFilterHolder, HandsBackReceivedAndRebuiltUnitsInSequenceOrderAcrossTheWrap) {
  PacketFilter holder;
  ASSERT_TRUE(holder.Setup(engine_, &units_, "fec,cols:3"));
  EXPECT_EQ(srt::ARQ_ONREQ, holder.retransmissionLevel());
  std::vector<srt::Unit*> stored = Receive(holder, sent_[0]);
  ASSERT_EQ(1u, stored.size());
  EXPECT_TRUE(Receive(holder, row_).empty());  // the filter's own: kept
  // The row packet came before the row's last member; with it the middle one is rebuilt.
  stored = Receive(holder, sent_[2]);
  ASSERT_EQ(2u, stored.size());
  EXPECT_EQ(SeqNo::MAX, stored[0]->packet.GetSequenceNumber());
  EXPECT_EQ(0, stored[1]->packet.GetSequenceNumber());
  // Length, bytes and timestamp are those of the lost packet. The message number is not recovered:
  // the lost packet had 2, the rebuilt one gets 1.
  const srt::Packet& rebuilt = stored[0]->packet;
  EXPECT_EQ(sent_[1].payload.size(), rebuilt.GetLength());
  EXPECT_EQ(0, std::memcmp(sent_[1].payload.data(), rebuilt.GetPayload(), sent_[1].payload.size()));
  EXPECT_EQ(2000u, rebuilt.GetTimestamp());
  EXPECT_TRUE(rebuilt.GetRetransmitted());
  EXPECT_EQ(1, rebuilt.GetMessageNumber(true));
  EXPECT_TRUE(holder.rebuiltPackets().empty());
  const srt::EngineStatistics stats = Stats();
  EXPECT_EQ(1u, stats.filterExtraReceived.total);
  EXPECT_EQ(1u, stats.filterRebuilt.total);
  EXPECT_EQ(0u, stats.filterLost.total);
}

TEST_F(PacketFilterHolder, WithoutAFreeUnitTheRebuiltPacketsAreDropped) {
  srt_test::SrtLogCapture log;
  PacketFilter holder;
  // Without a unit queue the holder has nowhere to put a rebuilt packet. The arrivals still come
  // from the fixture's own pool, and the received packet must be handed back all the same.
  ASSERT_TRUE(holder.Setup(engine_, nullptr, "fec,cols:3"));
  Receive(holder, sent_[0]);
  Receive(holder, row_);
  const std::vector<srt::Unit*> stored = Receive(holder, sent_[2]);
  ASSERT_EQ(1u, stored.size());
  EXPECT_EQ(0, stored[0]->packet.GetSequenceNumber());
  EXPECT_TRUE(log.Has("FILTER: LOCAL STORAGE DEPLETED. Can't return rebuilt packets."));
  EXPECT_TRUE(holder.rebuiltPackets().empty());
  EXPECT_EQ(1u, Stats().filterRebuilt.total);  // counted as rebuilt all the same
}

TEST_F(PacketFilterHolder, AControlPacketGoesOutWithMessageNumberZeroAndTheKeyFlags) {
  srt_test::EngineProbe::sndCurrSeq(engine_) = SeqNo::MAX - 2;
  PacketFilter holder;
  ASSERT_TRUE(holder.Setup(engine_, &units_, "fec,cols:3"));
  srt::Packet packet;
  EXPECT_FALSE(holder.PackControl(packet, SeqNo::MAX - 2, 0));
  for (const Sent& data : sent_) {
    srt::Packet out;
    data.Load(out);
    holder.feedSource(out);
  }
  // The third packet completed the row. The payload is the 1316 protected bytes plus the 4 of the
  // extra header, 1320, although the packets fed had just 100 to 102 bytes.
  ASSERT_TRUE(holder.PackControl(packet, 0, 2));
  EXPECT_EQ(0, packet.GetSequenceNumber());
  EXPECT_EQ(0xC0000000u | (2u << 27), packet.GetMessageWord());
  EXPECT_EQ(row_.header[2], packet.GetTimestamp());
  ASSERT_EQ(row_.payload.size(), packet.GetLength());
  EXPECT_EQ(1320u, packet.GetLength());
  EXPECT_EQ(0, std::memcmp(row_.payload.data(), packet.GetPayload(), row_.payload.size()));
  EXPECT_FALSE(holder.PackControl(packet, 0, 2));

  // A configuration the filter refuses makes nothing.
  PacketFilter refused;
  // The two refusals differ: "fec" without cols throws, while an unknown type makes Setup return
  // false. Neither leaves a filter installed.
  EXPECT_THROW(refused.Setup(engine_, &units_, "fec,rows:2"), srt::CUDTException);
  EXPECT_FALSE(refused.Setup(engine_, &units_, "xfec,cols:2"));
  EXPECT_FALSE(refused.installed());
}

}  // namespace
