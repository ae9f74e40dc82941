// The connector queue's choice of attempts to repeat and to end, and the peer cache.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "manual_time_source.h"
#include "srtcore/connector_queue.h"
#include "srtcore/core.h"
#include "srtcore/peer_cache.h"

namespace {

// Runs the connector queue and the peer cache directly, with engines built in place and no
// sockets. On the manual clock, a table of attempts goes through one selection pass each, which
// sorts them into those to repeat and those to end. Lookups by address and id follow, then the
// cache's equality, replacement and eviction rules. The two small builders here supply loopback
// addresses and peer records.
srt::SocketAddress ConnectorPeer(uint16_t port) { return srt::SocketAddress::FromIPv4(0x7F000001, port); }

TEST(SrtConnectorQueue, RepeatsNonBlockingAttemptsAndEndsThemAtTheirDeadline) {
  srt_test::ScopedManualTime time;
  struct Case {
    const char* name;
    bool blocking;
    // Set on the engine before the pass; a non-zero value must survive it and turns the expected
    // error from 1001 into 1002.
    int presetReason;
    bool zeroDeadline;
    int64_t advanceMs;
    bool processed;
    int errorCode;  // -1: still waiting
    int reason;
  };
  const std::vector<Case> cases = {
      {"non-blocking, waiting", false, 0, false, 0, true, -1, 0},
      {"blocking repeats its own requests", true, 0, false, 0, false, -1, 0},
      {"deadline passed", false, 0, false, 3001, false, 1001, srt::REJ_TIMEOUT},
      {"rejected before the deadline passed", false, srt::REJ_BACKLOG, false, 3001, false, 1002, srt::REJ_BACKLOG},
      {"expired at once", false, 0, true, 0, false, 1002, srt::REJ_PEER},
  };
  for (const Case& c : cases) {
    // Declared before the queue, which is given its address, so the engine is destroyed after the
    // queue.
    srt::CUDT engine(nullptr);
    engine.config().recvSync = c.blocking;
    engine.setRejectReason(c.presetReason);
    srt::ConnectorQueue queue;
    // Taken before the clock moves, so an advance of 3001 ms lands 1 ms past it. A zero time point
    // is a case of its own: it ends the attempt without any advance, with REJ_PEER instead of
    // REJ_TIMEOUT.
    const srt::TimePoint deadline = c.zeroDeadline ? srt::TimePoint() : time->Now() + srt::Clock::FromSeconds(3);
    queue.insert(7, &engine, ConnectorPeer(9000), deadline);
    time->AdvanceMS(c.advanceMs);

    std::vector<srt::ConnectorQueue::Work> toRemove;
    std::vector<srt::ConnectorQueue::Work> toProcess;
    queue.selectDue(srt::RST_AGAIN, srt::AGAIN, 0, toRemove, toProcess);
    EXPECT_EQ(c.processed ? 1u : 0u, toProcess.size()) << c.name;
    if (c.errorCode == -1) {
      EXPECT_TRUE(toRemove.empty()) << c.name;
      EXPECT_EQ(1, queue.size()) << c.name;
    } else {
      ASSERT_EQ(1u, toRemove.size()) << c.name;
      EXPECT_EQ(c.errorCode, toRemove[0].errorCode) << c.name;
      // An ended attempt is handed over in toRemove and has also left the queue.
      EXPECT_EQ(0, queue.size()) << c.name;
    }
    EXPECT_EQ(c.reason, engine.rejectReason()) << c.name;
  }
}

TEST(SrtConnectorQueue, FindsConnectorsByPeerAddress) {
  srt::CUDT caller(nullptr);
  srt::CUDT rendezvous(nullptr);
  rendezvous.config().rendezvous = true;
  srt::ConnectorQueue queue;
  queue.insert(11, &caller, ConnectorPeer(9001), srt::TimePoint(1));
  queue.insert(12, &rendezvous, ConnectorPeer(9002), srt::TimePoint(1));

  // The id goes in and out: a non-zero id must match together with the address, while 0 asks for a
  // rendezvous engine at that address and receives its id.
  int32_t id = 11;
  EXPECT_EQ(&caller, queue.retrieve(ConnectorPeer(9001), id));
  id = 11;
  EXPECT_EQ(nullptr, queue.retrieve(ConnectorPeer(9002), id));
  id = 0;
  EXPECT_EQ(nullptr, queue.retrieve(ConnectorPeer(9001), id));  // a caller is not found by id 0
  EXPECT_EQ(0, id);
  EXPECT_EQ(&rendezvous, queue.retrieve(ConnectorPeer(9002), id));
  EXPECT_EQ(12, id);
  queue.remove(11);
  id = 11;
  EXPECT_EQ(nullptr, queue.retrieve(ConnectorPeer(9001), id));
}

// Copies 16 bytes whatever the family, so the caller must pass a full 16-byte array even for IPv4.
srt::PeerInfoRecord PeerRecord(int family, const char* bytes16, int rtt) {
  srt::PeerInfoRecord record;
  record.family = family;
  std::memcpy(record.ip, bytes16, 16);
  if (family == AF_INET) record.ip[1] = record.ip[2] = record.ip[3] = 0;
  record.rttUs = rtt;
  return record;
}

TEST(SrtPeerCache, TellsPeersApartAndForgetsTheLeastRecentlyUsed) {
  const char a[16] = {10, 0, 0, 1};
  const char v6a[16] = {10, 0, 0, 1, 0, 0, 0, 2};
  const char v6b[16] = {10, 0, 0, 2, 0, 0, 0, 1};  // the same word sum as v6a
  // The bytes are identical, so only the family can tell these two apart.
  EXPECT_FALSE(PeerRecord(AF_INET, a, 0) == PeerRecord(AF_INET6, a, 0));
  // Equal keys put both peers in the same place, so the cache has to compare whole addresses to
  // keep their values apart.
  EXPECT_EQ(PeerRecord(AF_INET6, v6a, 0).key(), PeerRecord(AF_INET6, v6b, 0).key());
  EXPECT_FALSE(PeerRecord(AF_INET6, v6a, 0) == PeerRecord(AF_INET6, v6b, 0));

  srt::ConnectionCache cache(3);
  cache.update(PeerRecord(AF_INET6, v6a, 100));
  cache.update(PeerRecord(AF_INET6, v6b, 200));
  // The record carries the address in and the stored round-trip time out; it starts at 0, so 100
  // can only come from the cache.
  srt::PeerInfoRecord found = PeerRecord(AF_INET6, v6a, 0);
  ASSERT_TRUE(cache.lookup(found));
  EXPECT_EQ(100, found.rttUs);
  cache.update(PeerRecord(AF_INET6, v6a, 150));  // replaces, and makes it the most recent
  EXPECT_EQ(2, cache.size());
  cache.update(PeerRecord(AF_INET, a, 300));  // the third entry reaches the limit: the oldest goes
  EXPECT_EQ(2, cache.size());
  // The updates ran v6a, v6b, v6a, a, which leaves v6b as the oldest.
  found = PeerRecord(AF_INET6, v6b, 0);
  EXPECT_FALSE(cache.lookup(found));
  found = PeerRecord(AF_INET6, v6a, 0);
  ASSERT_TRUE(cache.lookup(found));
  EXPECT_EQ(150, found.rttUs);

  // A socket address fills the words the same way.
  srt::PeerInfoRecord fromAddress;
  fromAddress.fillFrom(srt::SocketAddress::FromIPv4(0x0A000001, 1234));
  EXPECT_TRUE(fromAddress == PeerRecord(AF_INET, a, 0));
}

}  // namespace
