// A group's record without a peer: membership and what leaving does, the status and member
// records callers see, the services a joining member uses, the group's options and
// statistics, the refusals of its send and receive calls, and the group connect's checks of
// its targets and its member tokens.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "group_probe.h"
#include "log_capture.h"
#include "srtcore/api.h"
#include "srtcore/group.h"
#include "srtcore/srt.h"

namespace {

using srt::CUDTGroup;
using srt::GroupMemberState;
using srt_test::GroupProbe;

// The library started, and a group made through the C interface and held for the test.
class SrtGroupRecord : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GE(srt_library_start(), 0); }
  // The guard goes before the library stops. Left to the fixture's destructor it would release the
  // group only after the stop, since TearDown runs first.
  void TearDown() override {
    held_.reset();
    srt_library_stop();
  }

  // The returned reference is good only while held_ keeps the group. A second call in one test
  // would replace the guard and let the first group go.
  CUDTGroup& Make(int type) {
    id_ = srt_group_create(type);
    EXPECT_NE(SRT_INVALID_SOCK, id_);
    held_ = std::make_unique<srt::GroupBusyGuard>(srt::CUDTUnited::Instance().AcquireGroup(id_, true));
    return *held_->get();
  }

  void SetStates(CUDTGroup& group, srt::GroupMember* member, GroupMemberState send, GroupMemberState recv) {
    // Both directions change under one hold of the group's lock, so a reader that takes the lock
    // never sees one new state beside one old.
    srt::MutexGuard guard(group.lock());
    member->sendState = send;
    member->recvState = recv;
  }

  // The events the container has for the group now; 0 for none.
  int32_t EventsOf(int epollId) {
    SRT_EPOLL_EVENT events[4];
    // A time-out of 0 polls without waiting. A failed wait returns a negative count, which skips
    // the loop and so also reads as no events.
    const int ready = srt_epoll_wait_events(epollId, events, 4, 0);
    for (int i = 0; i < ready && i < 4; ++i) {
      if (events[i].socketId == id_) return events[i].events;
    }
    return 0;
  }

  // The group's id for calls through the C interface, while held_ serves the tests that reach into
  // the group object itself.
  SRTSOCKET id_ = SRT_INVALID_SOCK;
  std::unique_ptr<srt::GroupBusyGuard> held_;
};

TEST_F(SrtGroupRecord, TheLastMemberLeavingStartsAFreshSequenceSpace) {
  CUDTGroup& group = Make(SRT_GTYPE_BROADCAST);
  // Watched before it has members, so that only what leaving raises is there to see.
  const int epollId = srt_epoll_create();
  // REFRESH is watched along with the usual three, because it is what tells a change of membership
  // from the loss of the whole group.
  const int watched = srt::SRT_EPOLL_READ | srt::SRT_EPOLL_WRITE | srt::SRT_EPOLL_ERROR | srt::SRT_EPOLL_REFRESH;
  ASSERT_EQ(0, srt_epoll_add_usock(epollId, id_, &watched));
  EXPECT_EQ(0, EventsOf(epollId));
  const SRTSOCKET first = srt_socket();
  const SRTSOCKET second = srt_socket();
  ASSERT_NE(nullptr, GroupProbe::join(group, first));
  ASSERT_NE(nullptr, GroupProbe::join(group, second));
  // Sets the group up as if it had been connected and had received data, so that there is state
  // for the last departure to reset.
  GroupProbe::opened(group) = true;
  GroupProbe::connected(group) = true;
  GroupProbe::receiveBase(group) = 1000;
  // A copy of the value, to be compared after the group has emptied.
  const int32_t sequence = GroupProbe::scheduledSequence(group);

  // Removing an id that is not a member returns false and must not run the reset, hence the checks
  // of the count and the receive base.
  EXPECT_FALSE(group.remove(0x3FFFFFF0)) << "not a member";
  EXPECT_EQ(2, group.memberCount());
  EXPECT_EQ(1000, GroupProbe::receiveBase(group).load());

  // Closing a member takes it out of the group; the group's watchers see the change.
  ASSERT_EQ(0, srt_close_socket(first));
  EXPECT_EQ(1, group.memberCount());
  // Another member remains, so the watchers get REFRESH alone and the group stays open.
  EXPECT_EQ(srt::SRT_EPOLL_REFRESH, EventsOf(epollId));
  EXPECT_TRUE(GroupProbe::opened(group));

  ASSERT_EQ(0, srt_close_socket(second));
  EXPECT_EQ(0, group.memberCount());
  // With the last member gone the group is readable, writable and in error at once, which lets a
  // waiter of whatever kind wake up and find out.
  EXPECT_EQ(srt::SRT_EPOLL_READ | srt::SRT_EPOLL_WRITE | srt::SRT_EPOLL_ERROR, EventsOf(epollId));
  EXPECT_FALSE(GroupProbe::opened(group));
  EXPECT_FALSE(GroupProbe::connected(group));
  // -1 marks a receive base that is not set, so the next member to join starts the receive side
  // over instead of continuing from 1000.
  EXPECT_EQ(-1, GroupProbe::receiveBase(group).load());
  EXPECT_NE(sequence, GroupProbe::scheduledSequence(group).load()) << "drawn anew";
  // The socket is closed by now, so asking for its group is an error with a code.
  EXPECT_EQ(-1, srt_group_of_socket(second));
  EXPECT_EQ(SRT_EINVPARAM, srt_last_error_code(nullptr));
  srt_epoll_close(epollId);
}

TEST_F(SrtGroupRecord, StatusAndMemberRecordsFollowTheLinkStates) {
  CUDTGroup& group = Make(SRT_GTYPE_BACKUP);
  EXPECT_EQ(SRTS_BROKEN, srt_socket_status(id_)) << "no members";
  const SRTSOCKET socket = srt_socket();
  srt::GroupMember* member = GroupProbe::join(group, socket, GroupMemberState::PENDING, GroupMemberState::PENDING);
  ASSERT_NE(nullptr, member);
  EXPECT_EQ(SRTS_INIT, srt_socket_status(id_)) << "a pending member answers with its socket's status";

  struct Case {
    GroupMemberState send;
    GroupMemberState recv;
    int state;
    int result;
    int status;
  };
  // In the member record a running direction wins over a broken one, and a broken one over idle or
  // pending: RUNNING/BROKEN reports running with result 0, PENDING/BROKEN reports broken with
  // result -1. The group's status goes with the send state in these rows: pending gives the
  // socket's own status, broken gives SRTS_BROKEN, idle and running give SRTS_CONNECTED. That is
  // why PENDING/BROKEN has a broken member record and still a status of SRTS_INIT.
  const Case cases[] = {
      {GroupMemberState::IDLE, GroupMemberState::RUNNING, SRT_GST_RUNNING, 0, SRTS_CONNECTED},
      {GroupMemberState::RUNNING, GroupMemberState::BROKEN, SRT_GST_RUNNING, 0, SRTS_CONNECTED},
      {GroupMemberState::PENDING, GroupMemberState::BROKEN, SRT_GST_BROKEN, -1, SRTS_INIT},
      {GroupMemberState::BROKEN, GroupMemberState::IDLE, SRT_GST_BROKEN, -1, SRTS_BROKEN},
      {GroupMemberState::IDLE, GroupMemberState::IDLE, SRT_GST_IDLE, 0, SRTS_CONNECTED},
      {GroupMemberState::PENDING, GroupMemberState::PENDING, SRT_GST_PENDING, 0, SRTS_INIT},
  };
  for (const Case& c : cases) {
    SetStates(group, member, c.send, c.recv);
    // Cleared for every row, so that no field can pass with the value of the row before.
    SRT_SOCKGROUPDATA info{};
    size_t count = 1;
    ASSERT_EQ(1, srt_group_members(id_, &info, &count));
    EXPECT_EQ(c.state, info.memberState) << static_cast<int>(c.send) << "/" << static_cast<int>(c.recv);
    EXPECT_EQ(c.result, info.result);
    EXPECT_EQ(c.status, srt_socket_status(id_));
  }

  // A peer address is copied in the length of its family, the rest of the record zero.
  sockaddr_in6 six{};
  six.sin6_family = AF_INET6;
  six.sin6_port = htons(9000);
  six.sin6_scope_id = 3;
  inet_pton(AF_INET6, "fe80::1", &six.sin6_addr);
  {
    // The member is changed under the group's lock, as in SetStates, because srt_group_members
    // reads the same fields.
    srt::MutexGuard guard(group.lock());
    member->peerAddress = srt::SocketAddress(reinterpret_cast<const sockaddr*>(&six), sizeof(six));
    member->weight = 12;
    member->token = 44;
  }
  SRT_SOCKGROUPDATA info;
  // Filled with a non-zero pattern first, so that a byte the call leaves unwritten shows up in the
  // comparison with zeros below.
  std::memset(&info, 0xA5, sizeof(info));
  size_t count = 1;
  ASSERT_EQ(1, srt_group_members(id_, &info, &count));
  EXPECT_EQ(0, std::memcmp(&info.peerAddress, &six, sizeof(six)));
  // What follows the IPv6 address in the record, which has room for more than this family needs.
  // Stale bytes here would reach the caller.
  const auto* rest = reinterpret_cast<const unsigned char*>(&info.peerAddress) + sizeof(six);
  EXPECT_EQ(std::vector<unsigned char>(sizeof(info.peerAddress) - sizeof(six), 0),
            std::vector<unsigned char>(rest, rest + sizeof(info.peerAddress) - sizeof(six)));
  EXPECT_EQ(socket, info.id);
  EXPECT_EQ(12, info.weight);
  EXPECT_EQ(44, info.token);

  // Too short an array is refused with the count it needs; none only counts.
  ASSERT_NE(nullptr, GroupProbe::join(group, srt_socket()));
  // Room for one while the group has two: the call fails with 5012 and sets count to 2, so a
  // caller can size its array from the failure and try again.
  count = 1;
  EXPECT_EQ(-1, srt_group_members(id_, &info, &count));
  EXPECT_EQ(5012, srt_last_error_code(nullptr));
  EXPECT_EQ(2u, count);
  count = 0;
  EXPECT_EQ(0, srt_group_members(id_, nullptr, &count));
  EXPECT_EQ(2u, count);
  EXPECT_EQ(-1, srt_group_members(socket, nullptr, &count)) << "a socket id names no group";
  // The count is required even when no array is given, as there would be nowhere to put the
  // answer.
  EXPECT_EQ(-1, srt_group_members(id_, nullptr, nullptr));
  EXPECT_EQ(SRT_EINVPARAM, srt_last_error_code(nullptr));
}

TEST_F(SrtGroupRecord, TheFirstMemberGivesTheGroupItsSequenceAndTimes) {
  CUDTGroup& group = Make(SRT_GTYPE_BROADCAST);
  srt_test::SrtLogCapture log(srt::LOG_ERROR);
  // Flag 1 asks for synchronisation by message number, the same request a handshake block is
  // refused for.
  EXPECT_FALSE(group.applyFlags(1));
  EXPECT_TRUE(log.Has("GROUP: requested sync on msgno - not supported."));
  EXPECT_TRUE(group.applyFlags(0));

  // Taken once here and held for the rest of the test, so the sequence and time calls below run
  // with the group's lock held.
  srt::MutexGuard guard(group.lock());
  int32_t send = 12345;
  int32_t recv = -1;
  // The send sequence goes in by reference as the joining socket's own, 12345. As the group has no
  // connected member yet, the value is left alone and becomes the group's next sequence to
  // schedule.
  EXPECT_TRUE(group.assignJoiningSequences(7, send, recv)) << "the first member of an unconnected group";
  EXPECT_EQ(12345, send);
  EXPECT_EQ(12345, GroupProbe::scheduledSequence(group).load());

  const srt::TimePoint start(1000);
  const srt::TimePoint peerStart(2000);
  srt::TimePoint mine = start;
  srt::TimePoint peer = peerStart;
  // The first call stores both times in the group and returns true.
  EXPECT_TRUE(group.applyGroupTime(mine, peer));
  srt::TimePoint later(5000);
  srt::TimePoint laterPeer(6000);
  // False means that the group already had its times. The arguments are overwritten with them:
  // 5000 and 6000 become 1000 and 2000, so all links measure from one start.
  EXPECT_FALSE(group.applyGroupTime(later, laterPeer));
  EXPECT_EQ(start.Ticks(), later.Ticks()) << "a later member takes the group's times";
  EXPECT_EQ(peerStart.Ticks(), laterPeer.Ticks());
}

// ---- Options and statistics.

int GetInt(SRTSOCKET id, int option, int& length) {
  // Wide enough for options of 4 and of 8 bytes, and zero at the start so that a 4-byte answer
  // leaves no stray upper half. The caller's length receives the width actually written.
  int64_t value = 0;
  length = sizeof(value);
  // A failure is folded into the result, far below any value expected here: error 5012 becomes
  // -1005012. The value is cut to int, so options that may exceed it have to be read directly.
  return srt_get_option(id, option, &value, &length) == 0 ? static_cast<int>(value) : -1000000 - srt_last_error_code(nullptr);
}

TEST_F(SrtGroupRecord, OptionsAreKeptUntilOpenedAndOnlyRuntimeOnesChangeAfter) {
  CUDTGroup& group = Make(SRT_GTYPE_BACKUP);
  srt_test::SrtLogCapture log(srt::LOG_ERROR);
  int length = 0;
  // Defaults of a group without members, in their widths.
  EXPECT_EQ(25600, GetInt(id_, srt::SRTO_FC, length));
  EXPECT_EQ(4, length);
  EXPECT_EQ(0xB80000, GetInt(id_, srt::SRTO_SNDBUF, length));
  EXPECT_EQ(8, length);
  EXPECT_EQ(120, GetInt(id_, srt::SRTO_LATENCY, length));
  EXPECT_EQ(-1000000 - SRT_EINVPARAM, GetInt(id_, srt::SRTO_PACKETFILTER, length)) << "no default";
  int32_t small = 0;
  // Two bytes are too few for a 4-byte option, which is refused instead of being cut short.
  length = 2;
  EXPECT_EQ(-1, srt_get_option(id_, srt::SRTO_FC, &small, &length));
  EXPECT_EQ(5012, srt_last_error_code(nullptr));

  const int zero = 0;
  // Set as a 4-byte int and read back as a one-byte bool, so the two widths of a flag have to
  // agree on its meaning.
  ASSERT_EQ(0, srt_set_option(id_, srt::SRTO_SNDSYN, &zero, sizeof(zero)));
  bool blocking = true;
  length = sizeof(blocking);
  ASSERT_EQ(0, srt_get_option(id_, srt::SRTO_SNDSYN, &blocking, &length));
  EXPECT_FALSE(blocking) << "a 4-byte zero turns blocking sends off";
  EXPECT_TRUE(GroupProbe::storedOptions(group).empty()) << "kept in the group itself";

  const char secret[] = "0123456789abcdef";
  // The length is given as 16, which leaves out the terminating zero of the array.
  ASSERT_EQ(0, srt_set_option(id_, srt::SRTO_PASSPHRASE, secret, 16));
  char read[80];
  length = sizeof(read);
  EXPECT_EQ(-1, srt_get_option(id_, srt::SRTO_PASSPHRASE, read, &length)) << "never read back";
  EXPECT_EQ(SRT_EINVPARAM, srt_last_error_code(nullptr));

  // One value on each side of the allowed range: 59 is just under the minimum of 60, and 6000 is
  // over the idle time-out of 5000 that applies while none has been set.
  for (int value : {59, 6000}) {
    EXPECT_EQ(-1, srt_set_option(id_, srt::SRTO_GROUPMINSTABLETIMEO, &value, sizeof(value))) << value;
    EXPECT_EQ(SRT_EINVPARAM, srt_last_error_code(nullptr));
  }
  EXPECT_TRUE(log.Has("group option: SRTO_GROUPMINSTABLETIMEO min allowed value is 60 ms."));
  EXPECT_TRUE(log.Has("group option: SRTO_GROUPMINSTABLETIMEO=6000 exceeds SRTO_PEERIDLETIMEO=5000"));
  const int stable = 200;
  ASSERT_EQ(0, srt_set_option(id_, srt::SRTO_GROUPMINSTABLETIMEO, &stable, sizeof(stable)));
  EXPECT_EQ(200, GetInt(id_, srt::SRTO_GROUPMINSTABLETIMEO, length));
  const int latency = 300;
  ASSERT_EQ(0, srt_set_option(id_, srt::SRTO_LATENCY, &latency, sizeof(latency)));
  EXPECT_EQ(300, GetInt(id_, srt::SRTO_LATENCY, length)) << "a stored value answers";
  // Set again, an option answers with its newest value, as the members will have it, and the
  // newest idle time-out is the one that bounds the stability time-out.
  const int laterLatency = 400;
  ASSERT_EQ(0, srt_set_option(id_, srt::SRTO_LATENCY, &laterLatency, sizeof(laterLatency)));
  EXPECT_EQ(400, GetInt(id_, srt::SRTO_LATENCY, length));
  // The idle time-out is stored twice on purpose. Checked against the older 3000, the stability
  // time-out of 6000 set below would be refused; against the newest, 8000, it fits.
  for (int idle : {3000, 8000}) ASSERT_EQ(0, srt_set_option(id_, srt::SRTO_PEERIDLETIMEO, &idle, sizeof(idle)));
  const int longStable = 6000;
  EXPECT_EQ(0, srt_set_option(id_, srt::SRTO_GROUPMINSTABLETIMEO, &longStable, sizeof(longStable)))
      << srt_last_error_message();
  EXPECT_EQ(6000, GetInt(id_, srt::SRTO_GROUPMINSTABLETIMEO, length));

  // Opened: only the runtime options, on every member and stored.
  const SRTSOCKET members[] = {srt_socket(), srt_socket()};
  for (SRTSOCKET member : members) ASSERT_NE(nullptr, GroupProbe::join(group, member));
  group.setOpened();
  // The same call succeeded above. Only the opened state has changed, and the error is now 5002.
  EXPECT_EQ(-1, srt_set_option(id_, srt::SRTO_LATENCY, &latency, sizeof(latency)));
  EXPECT_EQ(5002, srt_last_error_code(nullptr));
  EXPECT_TRUE(log.Has("setsockopt(group): Group is connected, this option can't be altered"));
  // The maximum bandwidth may change while the group is open. It has to reach both current members
  // and also be stored in the group.
  const int64_t bandwidth = 2500000;
  ASSERT_EQ(0, srt_set_option(id_, srt::SRTO_MAXBW, &bandwidth, sizeof(bandwidth)));
  for (SRTSOCKET member : members) {
    int64_t value = 0;
    length = sizeof(value);
    ASSERT_EQ(0, srt_get_option(member, srt::SRTO_MAXBW, &value, &length));
    EXPECT_EQ(bandwidth, value);
  }
  // Stored options are appended, so the one set last is at the back.
  EXPECT_EQ(srt::SRTO_MAXBW, GroupProbe::storedOptions(group).back().id);
  const int64_t laterBandwidth = 5000000;
  ASSERT_EQ(0, srt_set_option(id_, srt::SRTO_MAXBW, &laterBandwidth, sizeof(laterBandwidth)));
  // Read as 64 bits directly instead of through GetInt, in the option's own width.
  int64_t answered = 0;
  length = sizeof(answered);
  ASSERT_EQ(0, srt_get_option(id_, srt::SRTO_MAXBW, &answered, &length));
  EXPECT_EQ(laterBandwidth, answered) << "the group answers what its members now have";
}

// Follows the settings of a socket into a group that has none of its own, then checks how a stored
// passphrase is erased.
TEST_F(SrtGroupRecord, AListenerSideGroupTakesItsFirstSocketsSettingsAndWipesItsSecret) {
  CUDTGroup& group = Make(SRT_GTYPE_BROADCAST);
  const SRTSOCKET socket = srt_socket();
  const char secret[] = "a passphrase of the first socket";
  // One less than the array's size, so the terminating zero does not become part of the
  // passphrase.
  ASSERT_EQ(0, srt_set_option(socket, srt::SRTO_PASSPHRASE, secret, sizeof(secret) - 1));
  const int latency = 250;
  ASSERT_EQ(0, srt_set_option(socket, srt::SRTO_RECVLATENCY, &latency, sizeof(latency)));
  // Works from the socket's engine. The socket does not have to be a member for its settings to be
  // copied.
  group.inheritFirstMemberOptions(srt::CUDTUnited::Instance().FindSocket(socket, true)->core());
  int length = 0;
  EXPECT_EQ(250, GetInt(id_, srt::SRTO_RECVLATENCY, length));
  // Not being stored does not make an option unreadable: the group answers with the default, as it
  // does before it has members.
  EXPECT_EQ(1500, GetInt(id_, srt::SRTO_MSS, length)) << "a setting at its default is not stored";
  std::vector<int> ids;
  // Collected in the order of storage, and the comparison below is exact. A change in what is
  // copied, or in its order, has to be made in that list as well.
  for (const srt::StoredOption& option : GroupProbe::storedOptions(group)) ids.push_back(option.id);
  // In their order; what has no default is always kept, the passphrase as its text.
  EXPECT_EQ((std::vector<int>{srt::SRTO_LINGER, srt::SRTO_UDP_RCVBUF, srt::SRTO_CONNTIMEO, srt::SRTO_INPUTBW,
                              srt::SRTO_MININPUTRATE, srt::SRTO_OHEADBW, srt::SRTO_IPTOS, srt::SRTO_IPTTL,
                              srt::SRTO_TSBPDMODE, srt::SRTO_RECVLATENCY, srt::SRTO_PEERSIDELATENCY,
                              srt::SRTO_SENDDROPEXTRA, srt::SRTO_PAYLOADSIZE, srt::SRTO_MINPEERVERSION,
                              srt::SRTO_STRICTENCRYPTION, srt::SRTO_IPV6ONLY, srt::SRTO_PEERIDLETIMEO,
                              srt::SRTO_PACKETFILTER, srt::SRTO_PBKEYLEN, srt::SRTO_PASSPHRASE, srt::SRTO_KMREFRESHRATE,
                              srt::SRTO_KMPREANNOUNCE, srt::SRTO_CCTYPE}),
            ids);
  char read[80];
  length = sizeof(read);
  EXPECT_EQ(-1, srt_get_option(id_, srt::SRTO_PASSPHRASE, read, &length));

  // The stored copy of a secret is wiped where it goes; other options are left as they are.
  srt::StoredOption copy;
  for (const srt::StoredOption& option : GroupProbe::storedOptions(group)) {
    if (option.id == srt::SRTO_PASSPHRASE) copy = option;
  }
  // Makes sure the loop found the passphrase. Without this an empty record would pass the wipe
  // check with nothing to erase.
  ASSERT_EQ(srt::SRTO_PASSPHRASE, copy.id);
  ASSERT_EQ(std::string(secret), std::string(copy.value.begin(), copy.value.end()));
  copy.wipe();
  EXPECT_EQ(std::vector<unsigned char>(copy.value.size(), 0), copy.value);
  // Wiping depends on the option's id: the latency of 250 has to come through the same call
  // unchanged.
  srt::StoredOption other(srt::SRTO_LATENCY, &latency, sizeof(latency));
  other.wipe();
  int32_t kept = 0;
  std::memcpy(&kept, other.value.data(), sizeof(kept));
  EXPECT_EQ(latency, kept);
}

TEST_F(SrtGroupRecord, StatisticsClearTheIntervalAndKeepTheTotals) {
  CUDTGroup& group = Make(SRT_GTYPE_BROADCAST);
  SRT_TRACEBSTATS stats{};
  EXPECT_EQ(-1, srt_bstats(id_, &stats, 0)) << "not connected";
  EXPECT_EQ(2002, srt_last_error_code(nullptr));
  // Statistics are refused with 2002 until the group is marked connected. No member is needed for
  // that here.
  group.markConnected();
  {
    srt::MutexGuard guard(group.lock());
    // Each add takes a number of packets and their payload bytes. The counters are filled by hand,
    // under the group's lock, in place of real traffic.
    GroupProbe::stats(group).sent.add(3, 3000);
    GroupProbe::stats(group).received.add(2, 2000);
    GroupProbe::stats(group).receiveDropped.add(1, 1316);
  }
  // The last argument asks for the interval counters to be cleared once they are read, so this
  // call still reports the 3 packets.
  ASSERT_EQ(0, srt_bstats(id_, &stats, 1));
  EXPECT_EQ(3, stats.sentPackets);
  // Byte counts include 44 bytes for each packet on top of the payload: 3000 + 3 * 44 = 3132. The
  // single dropped packet likewise gives 1316 + 44 = 1360.
  EXPECT_EQ(3000u + 3 * 44, stats.sentBytes);
  EXPECT_EQ(2, stats.receivedPacketsTotal);
  EXPECT_EQ(1, stats.receiveDropPackets);
  EXPECT_EQ(1316u + 44, stats.receiveDropBytesTotal);
  // Nothing was added since the clearing read, so the interval fields are zero while the totals
  // still hold everything: 3 packets sent and 2000 + 88 = 2088 bytes received.
  ASSERT_EQ(0, srt_bstats(id_, &stats, 0));
  EXPECT_EQ(0, stats.sentPackets);
  EXPECT_EQ(0, stats.receivedPackets);
  EXPECT_EQ(0u, stats.receiveDropBytes);
  EXPECT_EQ(3, stats.sentPacketsTotal);
  EXPECT_EQ(2000u + 2 * 44, stats.receivedBytesTotal);
}

TEST_F(SrtGroupRecord, SendAndReceiveRefusals) {
  srt_test::SrtLogCapture log(srt::LOG_ERROR);
  const SRTSOCKET backup = srt_group_create(SRT_GTYPE_BACKUP);
  const SRTSOCKET broadcast = srt_group_create(SRT_GTYPE_BROADCAST);
  // Creating a group of type 3 is accepted. It is the send call that refuses it.
  const SRTSOCKET unknownType = srt_group_create(3);
  // Longer than the 1457 bytes the first row asks for, so the refused length still lies within the
  // buffer.
  const std::vector<char> data(1500, 'x');
  char buffer[1500];
  struct Case {
    const char* name;
    std::function<int()> call;
    int code;
  };
  // None of these groups has links, so the first two rows also show that the message size is
  // checked before the links: both get SRT_EINVPARAM and not SRT_ECONNLOST.
  const Case cases[] = {
      {"a backup message over 1456 bytes", [&] { return srt_sendmsg(backup, data.data(), 1457, -1, 1, 0); },
       SRT_EINVPARAM},
      {"an empty broadcast message", [&] { return srt_sendmsg(broadcast, data.data(), 0, -1, 1, 0); }, SRT_EINVPARAM},
      {"a broadcast group without links", [&] { return srt_sendmsg(broadcast, data.data(), 100, -1, 1, 0); },
       SRT_ECONNLOST},
      {"a group of an unknown type", [&] { return srt_sendmsg(unknownType, data.data(), 100, -1, 1, 0); }, 1003},
      {"receiving on a group never connected", [&] { return srt_recvmsg(broadcast, buffer, sizeof(buffer)); },
       SRT_ENOCONN},
  };
  for (const Case& c : cases) {
    // Cleared before each call, so the code checked below cannot be left over from the previous
    // row.
    srt_clear_last_error();
    EXPECT_EQ(-1, c.call()) << c.name;
    EXPECT_EQ(c.code, srt_last_error_code(nullptr)) << c.name;
  }
  EXPECT_TRUE(log.Has("grp/send(backup): buffer size=1457 exceeds maximum allowed in live mode"));
  EXPECT_TRUE(log.Has("CUDTGroup::send: not implemented for type #3"));
  EXPECT_TRUE(log.Has("ABANDONING: opened=0 connected=0"));
  // These groups were made without Make, so the fixture does not hold them and the test closes
  // them itself.
  for (SRTSOCKET id : {backup, broadcast, unknownType}) EXPECT_EQ(0, srt_close_socket(id));
}

// ---- Group connect.

TEST_F(SrtGroupRecord, GroupConnectChecksEveryTargetFirstAndGoesOnPastAFailedOne) {
  srt_test::SrtLogCapture log(srt::LOG_ERROR);
  const SRTSOCKET group = srt_group_create(SRT_GTYPE_BROADCAST);
  // With blocking receive off, the connect returns while the links are still pending instead of
  // waiting for a peer that never answers.
  const bool off = false;
  ASSERT_EQ(0, srt_set_option(group, srt::SRTO_RCVSYN, &off, sizeof(off)));
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  target.sin_port = htons(9);  // nobody answers: the members stay pending
  // Only the family is set, which is enough to differ from the IPv4 target.
  sockaddr_in6 source6{};
  source6.sin6_family = AF_INET6;
  auto prepared = [&](const sockaddr* source) {
    return srt_prepare_group_endpoint(source, reinterpret_cast<const sockaddr*>(&target), sizeof(target));
  };
  // Counted after the group is made, so a rise can only come from member sockets.
  const size_t before = srt::CUDTUnited::Instance().ListSocketIds().size();

  // The first target is in order and the second is not. Nothing may be made for the first either,
  // so all targets have to be checked before a socket is created.
  SRT_SOCKGROUPCONFIG mixed[] = {prepared(nullptr), prepared(reinterpret_cast<const sockaddr*>(&source6))};
  EXPECT_EQ(-1, srt_connect_group(group, mixed, 2));
  EXPECT_EQ(SRT_EINVPARAM, srt_last_error_code(nullptr));
  EXPECT_TRUE(log.Has("srt_connect/group: family differs on source and target address"));
  SRT_SOCKGROUPCONFIG heavy[] = {prepared(nullptr)};
  // 0x8000 is 32768, one more than the largest weight allowed.
  heavy[0].weight = 0x8000;
  EXPECT_EQ(-1, srt_connect_group(group, heavy, 1));
  EXPECT_TRUE(log.Has("srt_connect/group: weight value must be between 0 and 32767"));
  EXPECT_EQ(before, srt::CUDTUnited::Instance().ListSocketIds().size()) << "nothing made";

  // The second target's options cannot be applied: it fails alone.
  SRT_SOCKOPT_CONFIG* options = srt_config_create();
  const int noBuffer = 0;
  // The zero buffer size is accepted into the option list and only fails when it is applied to the
  // member socket.
  ASSERT_EQ(0, srt_config_add_option(options, srt::SRTO_SNDBUF, &noBuffer, sizeof(noBuffer)));
  SRT_SOCKGROUPCONFIG three[] = {prepared(nullptr), prepared(nullptr), prepared(nullptr)};
  three[1].options = options;
  const SRTSOCKET last = srt_connect_group(group, three, 3);
  // The call returns the id of the last member it started, here the third, even though the second
  // failed. A caller has to look at each target's id and error code to notice that.
  EXPECT_EQ(three[2].id, last);
  EXPECT_GT(three[0].id, 0);
  EXPECT_EQ(-1, three[1].id);
  EXPECT_EQ(SRT_EINVPARAM, three[1].errorCode);
  EXPECT_TRUE(log.Has("srt_connect_group: failed to set user option"));
  EXPECT_EQ(0, three[0].errorCode);
  // Two members for three targets: the failed socket must not stay in the group. If the listing
  // itself fails, the lambda returns an empty vector and the comparison fails.
  EXPECT_EQ((std::vector<int>{SRT_GST_PENDING, SRT_GST_PENDING}), [&] {
    std::vector<SRT_SOCKGROUPDATA> members(4);
    size_t count = members.size();
    std::vector<int> states;
    if (srt_group_members(group, members.data(), &count) < 0) return states;
    for (size_t i = 0; i < count; ++i) states.push_back(members[i].memberState);
    return states;
  }());
  // The list is released only after the connect that reads it through the target's pointer.
  srt_config_delete(options);
  EXPECT_EQ(0, srt_close_socket(group));
}

// Two groups connect 12 targets each at the same time. Both connects have to take their tokens
// from one place without handing out the same value twice.
TEST_F(SrtGroupRecord, MemberTokensAreDistinctAcrossConcurrentConnects) {
  constexpr int kTargets = 12;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  target.sin_port = htons(9);
  SRTSOCKET groups[2];
  std::vector<SRT_SOCKGROUPCONFIG> targets[2];
  for (int g = 0; g < 2; ++g) {
    groups[g] = srt_group_create(SRT_GTYPE_BROADCAST);
    // Off for the same reason as in the test before: neither thread should wait for links that
    // nobody answers.
    const bool off = false;
    ASSERT_EQ(0, srt_set_option(groups[g], srt::SRTO_RCVSYN, &off, sizeof(off)));
    for (int i = 0; i < kTargets; ++i) {
      targets[g].push_back(
          srt_prepare_group_endpoint(nullptr, reinterpret_cast<const sockaddr*>(&target), sizeof(target)));
    }
  }
  // The thread touches only the second group and its targets, and this one only the first, so the
  // test itself shares nothing between them.
  std::thread other([&] { srt_connect_group(groups[1], targets[1].data(), kTargets); });
  srt_connect_group(groups[0], targets[0].data(), kTargets);
  // The join comes before the tokens are read, since the other connect writes them into the
  // targets array.
  other.join();
  std::set<int> tokens;
  for (const auto& list : targets) {
    for (const SRT_SOCKGROUPCONFIG& t : list) {
      // The connect leaves each token in the caller's own entry, and a negative one would mean
      // that none was given.
      EXPECT_GE(t.token, 0);
      tokens.insert(t.token);
    }
  }
  // A set keeps equal values once, so a single repeated token would leave 23 entries instead of
  // 24.
  EXPECT_EQ(2u * kTargets, tokens.size()) << "one counter for the process, never a token twice";
  for (SRTSOCKET group : groups) EXPECT_EQ(0, srt_close_socket(group));
}

}  // namespace
