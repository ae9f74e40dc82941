// The group block of a handshake as an engine reads it: which blocks a socket refuses and
// with which reason, the mirror group a listener makes for a caller's group and the members
// that join it, and the caller recording the listener's group as its group's peer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_probe.h"
#include "group_probe.h"
#include "log_capture.h"
#include "srtcore/api.h"
#include "srtcore/group.h"
#include "srtcore/handshake.h"
#include "srtcore/srt.h"

namespace {

using srt::CUDT;
using srt_test::EngineProbe;

// Runs each test between one start and one stop of the library. The tests hand a two-word group
// block straight to the engine of an unconnected socket, with the handshake side set by hand, so
// no peer or network traffic is involved. What the block did is then read back through the C
// interface, the reject reason and the error log.
class SrtGroupHandshake : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GE(srt_library_start(), 0); }
  void TearDown() override { srt_library_stop(); }

  // The lookup's result is dereferenced unchecked, so the id has to belong to a socket that still
  // exists.
  static CUDT& Engine(SRTSOCKET socket) { return srt::CUDTUnited::Instance().FindSocket(socket, true)->core(); }

  // A new socket that may join groups, at `side` of its handshake.
  static SRTSOCKET Socket(int side, int acceptGroups = 1) {
    const SRTSOCKET socket = srt_socket();
    EXPECT_EQ(0, srt_set_option(socket, srt::SRTO_ACCEPTGROUPS, &acceptGroups, sizeof(acceptGroups)));
    // The side decides how a block is read: a responder takes it as a caller's request, an
    // initiator as the answer to its own.
    EngineProbe::setHandshakeSide(Engine(socket), side);
    return socket;
  }

  static bool Interpret(SRTSOCKET socket, uint32_t groupId, uint32_t typeWord) {
    // The group id comes first. The second word holds the type in its top byte, flags in the next
    // and the weight in the low 16 bits: 0x02000007 is type 2, no flags, weight 7.
    const uint32_t words[2] = {groupId, typeWord};
    return Engine(socket).interpretGroup(words);
  }

  static int32_t PeerOf(SRTSOCKET group) {
    // The guard keeps the group acquired until the id has been read. The result is -1 while no
    // peer is recorded.
    srt::GroupBusyGuard held(srt::CUDTUnited::Instance().AcquireGroup(group, true));
    return held->peerGroupId();
  }

  static bool PeerGroupKnown(int32_t peerGroup) {
    srt::CUDTUnited& table = srt::CUDTUnited::Instance();
    // The table's lock is held across the search, and only a yes or no leaves it, so no group
    // pointer is used after the unlock.
    srt::MutexGuard guard(table.socketTableLock());
    return table.findGroupByPeer(peerGroup) != nullptr;
  }
};

TEST_F(SrtGroupHandshake, ABlockIsRefusedForItsListenerOrItsContents) {
  struct Case {
    const char* name;
    int side;
    int acceptGroups;
    uint32_t groupId;
    uint32_t typeWord;
    int reason;
    const char* logged;
  };
  // Every row uses a socket of its own. 0x40000100 carries the bit that marks group ids and 5 does
  // not, which is why the third row is refused as a rogue. 0x01010000 is type 1 with a flag set.
  const Case cases[] = {
      {"a listener not accepting groups", srt::HSD_RESPONDER, 0, 0x40000100, 0x01000000, srt::REJ_GROUP,
       "HS/GROUP: this socket is not allowed for group connect."},
      {"group type 3", srt::HSD_RESPONDER, 1, 0x40000100, 0x03000000, srt::REJ_GROUP,
       "HS/GROUP: incorrect group type value 3 (max is 3)"},
      {"a socket id for a group id", srt::HSD_RESPONDER, 1, 5, 0x01000000, srt::REJ_ROGUE,
       "HS/GROUP: socket ID passed as a group ID is not a group ID"},
      {"an undecided side", srt::HSD_DRAW, 1, 0x40000100, 0x01000000, srt::REJ_IPE,
       "it's still DRAW. Grouping rejected."},
      {"message-number synchronisation asked for", srt::HSD_RESPONDER, 1, 0x40000200, 0x01010000, srt::REJ_GROUP,
       "GROUP: requested sync on msgno - not supported."},
      {"an answer to a socket in no group", srt::HSD_INITIATOR, 1, 0x40000100, 0x01000000, srt::REJ_IPE,
       "IPE: HS/RSP: group membership responded, while not requested."},
  };
  for (const Case& c : cases) {
    // A new capture for each row keeps an earlier row's message from satisfying this one.
    srt_test::SrtLogCapture log(srt::LOG_ERROR);
    const SRTSOCKET socket = Socket(c.side, c.acceptGroups);
    EXPECT_FALSE(Interpret(socket, c.groupId, c.typeWord)) << c.name;
    EXPECT_EQ(c.reason, Engine(socket).rejectReason()) << c.name;
    EXPECT_TRUE(log.Has(c.logged)) << c.name;
    EXPECT_EQ(-1, srt_group_of_socket(socket)) << c.name;
  }
  // Only the synchronisation row names this peer group, so finding it here would mean that its
  // refusal left a mirror group behind for later connections to join.
  EXPECT_FALSE(PeerGroupKnown(0x40000200)) << "the group made for refused flags went again";
}

TEST_F(SrtGroupHandshake, ConnectionsNamingOnePeerGroupJoinOneMirrorGroup) {
  constexpr uint32_t kPeer = 0x40000300;
  const SRTSOCKET first = Socket(srt::HSD_RESPONDER);
  ASSERT_TRUE(Interpret(first, kPeer, 0x02000007));
  const SRTSOCKET group = srt_group_of_socket(first);
  ASSERT_NE(-1, group);
  EXPECT_NE(0, group & SRTGROUP_MASK);
  EXPECT_NE(static_cast<SRTSOCKET>(kPeer), group) << "a group of its own, keyed by the peer's";
  EXPECT_EQ(static_cast<int32_t>(kPeer), PeerOf(group));
  int value = 0;
  int length = sizeof(value);
  ASSERT_EQ(0, srt_get_option(first, srt::SRTO_GROUPKIND, &value, &length));
  EXPECT_EQ(SRT_GTYPE_BACKUP, value);
  bool blocking = true;
  // The length is both input and output, so it is set again for an option of another width.
  length = sizeof(blocking);
  ASSERT_EQ(0, srt_get_option(first, srt::SRTO_RCVSYN, &blocking, &length));
  EXPECT_FALSE(blocking) << "members never block";

  const SRTSOCKET second = Socket(srt::HSD_RESPONDER);
  ASSERT_TRUE(Interpret(second, kPeer, 0x02000003));
  EXPECT_EQ(group, srt_group_of_socket(second)) << "no second group for the same peer group";
  SRT_SOCKGROUPDATA members[2];
  // Goes in as the array's capacity and comes back as the number of members, which are listed here
  // in the order they joined.
  size_t count = 2;
  ASSERT_EQ(2, srt_group_members(group, members, &count));
  EXPECT_EQ(first, members[0].id);
  EXPECT_EQ(7, members[0].weight) << "the weight of the caller's block";
  EXPECT_EQ(3, members[1].weight);

  srt_test::SrtLogCapture log(srt::LOG_ERROR);
  const SRTSOCKET other = Socket(srt::HSD_RESPONDER);
  // The same peer group now claims type 1, while its mirror was made as type 2. The newcomer is
  // refused and the mirror stays as it was.
  EXPECT_FALSE(Interpret(other, kPeer, 0x01000000));
  EXPECT_EQ(srt::REJ_GROUP, Engine(other).rejectReason());
  // Ids are logged in decimal after the dollar sign: 0x40000300 appears as 1073742592.
  EXPECT_TRUE(log.Has("HS: GROUP TYPE COLLISION: peer group=$" + std::to_string(kPeer) + " type 1 agent group=$" +
                      std::to_string(group) + " type2"));

  // A socket that is a member already stays one.
  EXPECT_TRUE(Interpret(first, kPeer, 0x02000007));
  EXPECT_TRUE(log.Has("IPE (non-fatal): the socket is in the group, but has no clue about it!"));
  // With no array the call only counts. Neither the refused socket nor the repeated join may have
  // added a member.
  count = 0;
  srt_group_members(group, nullptr, &count);
  EXPECT_EQ(2u, count);
}

TEST_F(SrtGroupHandshake, ACallerRecordsTheListenersGroupOnce) {
  const SRTSOCKET group = srt_group_create(SRT_GTYPE_BROADCAST);
  const SRTSOCKET link = Socket(srt::HSD_INITIATOR);
  const SRTSOCKET later = Socket(srt::HSD_INITIATOR);
  {
    // Both sockets are put into the group directly, without a connect, because an initiator's
    // block is only accepted for a socket already in a group.
    srt::GroupBusyGuard held(srt::CUDTUnited::Instance().AcquireGroup(group, true));
    ASSERT_NE(nullptr, srt_test::GroupProbe::join(*held.get(), link));
    ASSERT_NE(nullptr, srt_test::GroupProbe::join(*held.get(), later));
  }
  EXPECT_EQ(-1, PeerOf(group));
  ASSERT_TRUE(Interpret(link, 0x40000400, 0x01000000));
  EXPECT_EQ(0x40000400, PeerOf(group));
  EXPECT_TRUE(Interpret(later, 0x40000400, 0x01000000)) << "the peer already recorded";

  srt_test::SrtLogCapture log(srt::LOG_ERROR);
  // The group has one peer for all its links, so a link answering with another id is refused and
  // the id recorded first stays.
  EXPECT_FALSE(Interpret(later, 0x40000500, 0x01000000));
  EXPECT_EQ(srt::REJ_GROUP, Engine(later).rejectReason());
  EXPECT_TRUE(log.Has("IPE: HS/RSP: group membership responded for peer $" + std::to_string(0x40000500) +
                      " but the current socket's group $" + std::to_string(group) + " has already a peer $" +
                      std::to_string(0x40000400)));
  EXPECT_EQ(0x40000400, PeerOf(group));
}

}  // namespace
