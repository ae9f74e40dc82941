// Socket groups end to end through the C interface, on the manual clock: a caller's group of
// two links, each through a UDP relay of its own, to a listener that accepts groups. A
// broadcast group keeps delivering every message once and in order while one link is silent; a
// backup group moves to its stand-by link when the main one goes silent, with no gap at the
// receiver; the member records show each link's state; the group block of both handshakes is
// read back from the relays' captures by tshark.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "srt_relay_fixture.h"
#include "srtcore/api.h"
#include "srtcore/core.h"
#include "srtcore/epoll.h"
#include "srtcore/handshake.h"
#include "srtcore/handshake_ext.h"
#include "srtcore/srt.h"

namespace {

constexpr int kGroupLinks = 2;
constexpr int kGroupMessageSize = 1316;

std::vector<SRT_SOCKGROUPDATA> Members(SRTSOCKET group) {
  size_t count = 0;
  if (srt_group_members(group, nullptr, &count) != 0) return {};
  std::vector<SRT_SOCKGROUPDATA> members(count);
  if (count > 0 && srt_group_members(group, members.data(), &count) != static_cast<int>(count)) return {};
  return members;
}

// The member states, in joining order.
std::vector<int> MemberStates(SRTSOCKET group) {
  std::vector<int> states;
  for (const SRT_SOCKGROUPDATA& member : Members(group)) states.push_back(member.memberState);
  return states;
}

std::string GroupMessage(int index) {
  std::string message(kGroupMessageSize, static_cast<char>('a' + index % 26));
  std::memcpy(message.data(), &index, sizeof(index));
  return message;
}

class SrtGroupLinks : public SrtOnManualClock {
 protected:
  void SetUp() override {
    SrtOnManualClock::SetUp();
    if (HasFatalFailure()) return;
    listener_ = srt_socket();
    const int accept = 1;
    ASSERT_EQ(0, srt_set_option(listener_, srt::SRTO_ACCEPTGROUPS, &accept, sizeof(accept)));
    const bool off = false;
    ASSERT_EQ(0, srt_set_option(listener_, srt::SRTO_RCVSYN, &off, sizeof(off)));
    ASSERT_TRUE(srt_test::ListenOnLoopback(listener_, listenerAddress_));
    for (int i = 0; i < kGroupLinks; ++i) {
      pcap_[i] = CapturePath("srt_group", std::to_string(i));
      ASSERT_TRUE(relays_[i].Start(listenerAddress_, 0, pcap_[i]));
    }
  }

  void TearDown() override {
    for (UdpRelay& relay : relays_) relay.Stop();
    if (!HasFailure()) {
      for (const std::string& path : pcap_) std::remove(path.c_str());
    }
    SrtOnManualClock::TearDown();
  }

  // A caller's group of `type` with one link through each relay, connected, and the group the
  // listener made for it, accepted.
  void ConnectGroup(int type, const std::vector<uint16_t>& weights) {
    group_ = srt_group_create(type);
    ASSERT_NE(SRT_INVALID_SOCK, group_) << srt_last_error_message();
    ASSERT_NE(0, group_ & SRTGROUP_MASK);
    // Not blocking: the connect returns at once and the links come up as the clock runs.
    const bool off = false;
    ASSERT_EQ(0, srt_set_option(group_, srt::SRTO_RCVSYN, &off, sizeof(off)));
    std::vector<SRT_SOCKGROUPCONFIG> targets;
    for (int i = 0; i < kGroupLinks; ++i) {
      const sockaddr_in relay = relays_[i].clientSideAddress();
      targets.push_back(srt_prepare_group_endpoint(nullptr, reinterpret_cast<const sockaddr*>(&relay), sizeof(relay)));
      targets.back().weight = weights[static_cast<size_t>(i)];
    }
    ASSERT_GT(srt_connect_group(group_, targets.data(), kGroupLinks), 0) << srt_last_error_message();
    for (int i = 0; i < kGroupLinks; ++i) {
      members_[i] = targets[static_cast<size_t>(i)].id;
      ASSERT_GT(members_[i], 0);
      EXPECT_EQ(0, targets[static_cast<size_t>(i)].errorCode);
      tokens_[i] = targets[static_cast<size_t>(i)].token;
    }
    auto connected = [this] {
      if (peerGroup_ == SRT_INVALID_SOCK) peerGroup_ = srt_accept(listener_, nullptr, nullptr);
      return peerGroup_ != SRT_INVALID_SOCK && MemberStates(group_) == std::vector<int>(kGroupLinks, SRT_GST_IDLE) &&
             Members(peerGroup_).size() == static_cast<size_t>(kGroupLinks);
    };
    ASSERT_TRUE(AdvanceUntil(connected, 3000, 10)) << "members " << MemberStates(group_).size();
    ASSERT_NE(0, peerGroup_ & SRTGROUP_MASK) << "the listener accepts the group, not a socket";
    ASSERT_EQ(0, srt_set_option(peerGroup_, srt::SRTO_RCVSYN, &off, sizeof(off)));
  }

  void Send(int index) {
    const std::string message = GroupMessage(index);
    ASSERT_EQ(kGroupMessageSize, srt_sendmsg(group_, message.data(), kGroupMessageSize, -1, 1, 0))
        << srt_last_error_message();
  }

  // Whatever the listener's group delivers now, as message indexes.
  void ReadReady() {
    char buffer[1500];
    int got;
    while ((got = srt_recvmsg(peerGroup_, buffer, sizeof(buffer))) > 0) {
      int index = -1;
      if (got == kGroupMessageSize) std::memcpy(&index, buffer, sizeof(index));
      received_.push_back(index);
    }
  }

  // Sends messages `from` .. `to` - 1, one every `intervalMs` of the clock, reading as it goes.
  void SendPaced(int from, int to, int64_t intervalMs) {
    for (int index = from; index < to; ++index) {
      Send(index);
      for (int64_t ms = 0; ms < intervalMs; ++ms) {
        time_->AdvanceMS(1);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        ReadReady();
      }
    }
  }

  // Reads until `count` messages have come in all, the clock running on.
  bool ReceiveUntil(size_t count, int64_t ms = 2000) {
    return AdvanceUntil([&] {
      ReadReady();
      return received_.size() >= count;
    }, ms, 5);
  }

  uint64_t DataForwarded(int link) const { return relays_[link].counts(kConnUp).forwarded; }

  std::vector<int> Expected(int count) const {
    std::vector<int> all;
    for (int i = 0; i < count; ++i) all.push_back(i);
    return all;
  }

  UdpRelay relays_[kGroupLinks] = {UdpRelay(&time_->clock()), UdpRelay(&time_->clock())};
  std::string pcap_[kGroupLinks];
  SRTSOCKET listener_ = SRT_INVALID_SOCK;
  sockaddr_in listenerAddress_{};
  SRTSOCKET group_ = SRT_INVALID_SOCK;
  SRTSOCKET peerGroup_ = SRT_INVALID_SOCK;
  SRTSOCKET members_[kGroupLinks] = {};
  int tokens_[kGroupLinks] = {};
  std::vector<int> received_;
};

// The group block of a handshake: its type and length as tshark shows them, and its two words.
struct GroupBlock {
  bool found = false;
  std::string shownType;
  std::string shownLength;
  uint32_t groupId = 0;
  uint32_t typeWord = 0;
};

GroupBlock FindGroupBlock(const srt_test::WirePacket& packet) {
  GroupBlock block;
  const auto& types = packet.shows.find("srt.hs.blocktype");
  if (types == packet.shows.end()) return block;
  const auto& lengths = packet.shows.find("srt.hs.blocklen");
  for (size_t i = 0; i < types->second.size(); ++i) {
    if (types->second[i] != "0x0008") continue;
    block.shownType = types->second[i];
    if (lengths != packet.shows.end() && i < lengths->second.size()) block.shownLength = lengths->second[i];
  }
  // The block's own bytes: header 00 08 00 02, then the group id and the type word.
  int words = 0;
  const size_t at = packet.ExtensionBlock(srt::SRT_CMD_GROUP, words);
  if (at == 0 || words != 2) return block;
  block.found = true;
  block.groupId = packet.Word(at / 4);
  block.typeWord = packet.Word(at / 4 + 1);
  return block;
}

// A blocking group receive keeps its time-out even while a link says it has something to
// read that is not ready: the call returns once the time-out has passed, instead of asking
// the links again without end.
TEST_F(SrtGroupLinks, ABlockingGroupReceiveKeepsItsTimeOut) {
  ConnectGroup(SRT_GTYPE_BROADCAST, {0, 0});
  if (HasFatalFailure()) return;
  const bool on = true;
  const int timeoutMs = 200;
  ASSERT_EQ(0, srt_set_option(peerGroup_, srt::SRTO_RCVSYN, &on, sizeof(on)));
  ASSERT_EQ(0, srt_set_option(peerGroup_, srt::SRTO_RECVTIMEO, &timeoutMs, sizeof(timeoutMs)));
  const std::vector<SRT_SOCKGROUPDATA> links = Members(peerGroup_);
  ASSERT_EQ(2u, links.size());
  std::atomic<int> result{1};
  std::atomic<int> code{0};
  std::thread reading([&] {
    char buffer[1500];
    result = srt_recvmsg(peerGroup_, buffer, sizeof(buffer));
    code = srt_last_error_code(nullptr);
  });
  // One link reports itself readable with nothing in its buffer, again whenever asked.
  srt::CUDT& link = srt::CUDTUnited::Instance().FindSocket(links[0].id, true)->core();
  const bool returned = AdvanceUntil([&] {
    srt::CUDTUnited::Instance().epoll().update_events(links[0].id, link.epollSubscriptions(), srt::SRT_EPOLL_READ, true);
    return result != 1;
  }, 2000, 10);
  if (!returned) {
    // The receive does not return by itself: a message ends it, so the test can go on.
    Send(0);
    AdvanceUntil([&] { return result != 1; }, 2000, 10);
  }
  reading.join();
  EXPECT_TRUE(returned) << "the receive outlived its time-out";
  EXPECT_EQ(-1, result.load());
  EXPECT_EQ(SRT_EASYNCRCV, code.load());
}

TEST_F(SrtGroupLinks, BroadcastDeliversEveryMessageOnceInOrderWhileOneLinkIsSilent) {
  ConnectGroup(SRT_GTYPE_BROADCAST, {0, 0});
  if (HasFatalFailure()) return;

  const std::vector<SRT_SOCKGROUPDATA> connected = Members(group_);
  ASSERT_EQ(2u, connected.size());
  for (int i = 0; i < kGroupLinks; ++i) {
    const SRT_SOCKGROUPDATA& member = connected[static_cast<size_t>(i)];
    EXPECT_EQ(members_[i], member.id);
    EXPECT_EQ(SRTS_CONNECTED, member.socketStatus);
    EXPECT_EQ(0, member.result);
    EXPECT_EQ(tokens_[i], member.token);
    EXPECT_GE(member.token, 0);
    const auto& peer = reinterpret_cast<const sockaddr_in&>(member.peerAddress);
    EXPECT_EQ(AF_INET, peer.sin_family);
    EXPECT_EQ(relays_[i].port(), ntohs(peer.sin_port));
    EXPECT_EQ(group_, srt_group_of_socket(member.id));
  }
  EXPECT_NE(tokens_[0], tokens_[1]);
  int kind = 0;
  int length = sizeof(kind);
  ASSERT_EQ(0, srt_get_option(members_[0], srt::SRTO_GROUPKIND, &kind, &length));
  EXPECT_EQ(SRT_GTYPE_BROADCAST, kind);
  char buffer[1500];
  EXPECT_EQ(-1, srt_recvmsg(members_[0], buffer, sizeof(buffer))) << "a member is read through its group";
  EXPECT_EQ(5009, srt_last_error_code(nullptr));

  // The listener's group tells a watcher when a message is ready on any link.
  const int epollId = srt_epoll_create();
  const int readable = srt::SRT_EPOLL_READ;
  ASSERT_EQ(0, srt_epoll_add_usock(epollId, peerGroup_, &readable));
  SRT_EPOLL_EVENT event{};
  EXPECT_EQ(0, srt_epoll_wait_events(epollId, &event, 1, 0));

  // Both links carry every message, under one sequence number.
  const uint64_t before[2] = {DataForwarded(0), DataForwarded(1)};
  Send(0);
  ASSERT_TRUE(AdvanceUntil([&] { return srt_epoll_wait_events(epollId, &event, 1, 0) == 1; }, 1000, 5));
  EXPECT_EQ(peerGroup_, event.socketId);
  EXPECT_EQ(srt::SRT_EPOLL_READ, event.events);
  srt_epoll_close(epollId);
  SendPaced(1, 10, 5);
  ASSERT_TRUE(ReceiveUntil(10));
  EXPECT_EQ(Expected(10), received_);
  EXPECT_EQ(std::vector<int>(2, SRT_GST_RUNNING), MemberStates(group_));
  EXPECT_EQ(std::vector<int>(2, SRT_GST_RUNNING), MemberStates(peerGroup_));
  EXPECT_GE(DataForwarded(0) - before[0], 10u);
  EXPECT_GE(DataForwarded(1) - before[1], 10u);

  relays_[0].SetSilent(kConnUp, true);
  relays_[0].SetSilent(kConnDown, true);
  const uint64_t silentBefore = relays_[1].counts(kConnUp).forwarded;
  SendPaced(10, 40, 5);
  ASSERT_TRUE(ReceiveUntil(40));
  EXPECT_EQ(Expected(40), received_) << "each message once, in order, through the other link";
  EXPECT_GE(relays_[1].counts(kConnUp).forwarded - silentBefore, 30u);
  EXPECT_GE(relays_[0].counts(kConnUp).dropped, 30u);

  SRT_TRACEBSTATS stats{};
  ASSERT_EQ(0, srt_bstats(peerGroup_, &stats, 0));
  EXPECT_EQ(40, stats.receivedPacketsTotal);
  EXPECT_EQ(0, stats.receiveDropPacketsTotal);
  EXPECT_EQ(40u * (kGroupMessageSize + 44), stats.receivedBytesTotal);
  ASSERT_EQ(0, srt_bstats(group_, &stats, 0));
  EXPECT_EQ(40, stats.sentPacketsTotal);

  // The caller names its group in its conclusion, the listener its own in the answer: type 1,
  // weight 0, the id with bit 30 set.
  for (int i = 0; i < kGroupLinks; ++i) relays_[i].Stop();
  for (int i = 0; i < kGroupLinks; ++i) {
    const std::vector<srt_test::WirePacket> packets =
        srt_test::ReadWireCapture(pcap_[i], {ntohs(listenerAddress_.sin_port), relays_[i].port()},
                                  ntohs(listenerAddress_.sin_port));
    ASSERT_FALSE(packets.empty()) << pcap_[i];
    bool request = false;
    bool answer = false;
    for (const srt_test::WirePacket& p : packets) {
      if (!p.IsHandshake() || p.RequestType() != -1) continue;
      const GroupBlock block = FindGroupBlock(p);
      ASSERT_TRUE(block.found) << "link " << i << (p.up ? " request" : " answer");
      EXPECT_EQ("0x0008", block.shownType);
      EXPECT_EQ("2", block.shownLength);
      EXPECT_EQ(0x01000000u, block.typeWord);
      EXPECT_NE(0u, block.groupId & 0x40000000u);
      EXPECT_EQ(static_cast<uint32_t>(p.up ? group_ : peerGroup_), block.groupId);
      (p.up ? request : answer) = true;
    }
    EXPECT_TRUE(request) << "link " << i;
    EXPECT_TRUE(answer) << "link " << i;
  }
}

TEST_F(SrtGroupLinks, AMessageLostOnEveryLinkIsCountedAsDroppedByTheGroup) {
  ConnectGroup(SRT_GTYPE_BROADCAST, {0, 0});
  if (HasFatalFailure()) return;
  SendPaced(0, 5, 5);
  ASSERT_TRUE(ReceiveUntil(5));
  // Message 5 and every retransmission of it are lost on both links.
  auto fifth = [](const UdpRelay::Datagram& d) {
    int index = -1;
    if (d.size == 16 + kGroupMessageSize && (d.data[0] & 0x80) == 0) std::memcpy(&index, d.data + 16, sizeof(index));
    return index == 5;
  };
  for (UdpRelay& relay : relays_) relay.DropMatching(kConnUp, fifth, 1000);
  srt_test::SrtLogCapture log;
  SendPaced(5, 15, 5);
  ASSERT_TRUE(ReceiveUntil(14));
  std::vector<int> expected = Expected(15);
  expected.erase(expected.begin() + 5);
  EXPECT_EQ(expected, received_);
  SRT_TRACEBSTATS stats{};
  ASSERT_EQ(0, srt_bstats(peerGroup_, &stats, 0));
  EXPECT_EQ(1, stats.receiveDropPacketsTotal);
  EXPECT_EQ(14, stats.receivedPacketsTotal);
  EXPECT_TRUE(log.Has(" GROUP RCV-DROPPED 1 packet(s): seqno %"));
}

TEST_F(SrtGroupLinks, BackupSwitchesToTheStandByLinkWithoutAGap) {
  ConnectGroup(SRT_GTYPE_BACKUP, {10, 5});
  if (HasFatalFailure()) return;
  const std::vector<SRT_SOCKGROUPDATA> connected = Members(group_);
  ASSERT_EQ(2u, connected.size());
  EXPECT_EQ(10, connected[0].weight);
  EXPECT_EQ(5, connected[1].weight);
  const std::vector<SRT_SOCKGROUPDATA> peers = Members(peerGroup_);
  ASSERT_EQ(2u, peers.size());
  EXPECT_EQ(10 + 5, peers[0].weight + peers[1].weight) << "the weights travel in the group block";

  // The heavier link carries the stream; the other stands by.
  const uint64_t standbyBefore = DataForwarded(1);
  SendPaced(0, 20, 10);
  ASSERT_TRUE(ReceiveUntil(20));
  EXPECT_EQ(Expected(20), received_);
  EXPECT_EQ((std::vector<int>{SRT_GST_RUNNING, SRT_GST_IDLE}), MemberStates(group_));
  EXPECT_LT(DataForwarded(1) - standbyBefore, 5u) << "the stand-by link carries no data";

  // The main link goes silent: the stand-by link takes over and sends what the receiver lacks.
  relays_[0].SetSilent(kConnUp, true);
  relays_[0].SetSilent(kConnDown, true);
  SendPaced(20, 70, 10);
  ASSERT_TRUE(ReceiveUntil(70));
  EXPECT_EQ(Expected(70), received_) << "every message once and in order";
  EXPECT_EQ(SRT_GST_RUNNING, MemberStates(group_).at(1));
  EXPECT_GE(DataForwarded(1) - standbyBefore, 40u);

  SRT_TRACEBSTATS stats{};
  ASSERT_EQ(0, srt_bstats(peerGroup_, &stats, 0));
  EXPECT_EQ(70, stats.receivedPacketsTotal);
  EXPECT_EQ(0, stats.receiveDropPacketsTotal) << "no gap";
}

TEST_F(SrtGroupLinks, ABlockingConnectReturnsTheFirstLinkThatConnects) {
  relays_[0].SetSilent(kConnUp, true);
  group_ = srt_group_create(SRT_GTYPE_BROADCAST);
  std::vector<SRT_SOCKGROUPCONFIG> targets;
  for (int i = 0; i < kGroupLinks; ++i) {
    const sockaddr_in relay = relays_[i].clientSideAddress();
    targets.push_back(srt_prepare_group_endpoint(nullptr, reinterpret_cast<const sockaddr*>(&relay), sizeof(relay)));
  }
  // The handshake of the open link goes in real time; the silent one's stays pending.
  EXPECT_EQ(targets[1].id, srt_connect_group(group_, targets.data(), kGroupLinks)) << srt_last_error_message();
  EXPECT_EQ(SRTS_CONNECTED, srt_socket_status(targets[1].id));
  EXPECT_EQ((std::vector<int>{SRT_GST_PENDING, SRT_GST_IDLE}), MemberStates(group_));
  EXPECT_EQ(SRTS_CONNECTED, srt_socket_status(group_));
}

TEST_F(SrtGroupLinks, AMemberIsPendingUntilItsLinkConnects) {
  relays_[0].SetSilent(kConnUp, true);
  group_ = srt_group_create(SRT_GTYPE_BROADCAST);
  ASSERT_NE(SRT_INVALID_SOCK, group_);
  const bool off = false;
  ASSERT_EQ(0, srt_set_option(group_, srt::SRTO_RCVSYN, &off, sizeof(off)));
  const sockaddr_in relay = relays_[0].clientSideAddress();
  ASSERT_GT(srt_connect(group_, reinterpret_cast<const sockaddr*>(&relay), sizeof(relay)), -1)
      << srt_last_error_message();
  const std::vector<SRT_SOCKGROUPDATA> pending = Members(group_);
  ASSERT_EQ(1u, pending.size());
  EXPECT_EQ(SRT_GST_PENDING, pending[0].memberState);
  EXPECT_EQ(SRTS_CONNECTING, pending[0].socketStatus);
  EXPECT_EQ(SRTS_CONNECTING, srt_socket_status(group_));

  relays_[0].SetSilent(kConnUp, false);
  ASSERT_TRUE(AdvanceUntil([&] { return MemberStates(group_) == std::vector<int>{SRT_GST_IDLE}; }, 2000, 10));
  EXPECT_EQ(SRTS_CONNECTED, srt_socket_status(group_));
  EXPECT_EQ(0, srt_close_socket(group_));
  size_t count = 0;
  EXPECT_EQ(-1, srt_group_members(group_, nullptr, &count)) << "a closed group is gone";
  EXPECT_EQ(SRTS_NONEXIST, srt_socket_status(group_));
}

TEST_F(SrtGroupLinks, AListenerThatAcceptsNoGroupsRefusesTheLinkWithGroup) {
  const SRTSOCKET plain = srt_socket();
  sockaddr_in address{};
  ASSERT_TRUE(srt_test::ListenOnLoopback(plain, address));
  UdpRelay relay(&time_->clock());
  const std::string pcap = pcap_[0] + ".plain.pcap";
  ASSERT_TRUE(relay.Start(address, 0, pcap));

  struct HookRecord {
    std::atomic<int> calls{0};
    std::atomic<int> errorCode{0};
    std::atomic<int> token{-2};
  } hook;
  auto onConnect = [](void* opaque, SRTSOCKET, int errorCode, const sockaddr*, int token) {
    auto* record = static_cast<HookRecord*>(opaque);
    record->errorCode = errorCode;
    record->token = token;
    ++record->calls;
  };
  group_ = srt_group_create(SRT_GTYPE_BACKUP);
  ASSERT_EQ(0, srt_set_connect_hook(group_, onConnect, &hook));
  const bool off = false;
  ASSERT_EQ(0, srt_set_option(group_, srt::SRTO_RCVSYN, &off, sizeof(off)));
  const sockaddr_in relayAddress = relay.clientSideAddress();
  SRT_SOCKGROUPCONFIG target =
      srt_prepare_group_endpoint(nullptr, reinterpret_cast<const sockaddr*>(&relayAddress), sizeof(relayAddress));
  target.token = 77;
  ASSERT_GT(srt_connect_group(group_, &target, 1), 0) << srt_last_error_message();
  ASSERT_TRUE(AdvanceUntil([&] { return hook.calls > 0; }, 2000, 10));
  EXPECT_EQ(SRT_ECONNREJ, hook.errorCode.load());
  EXPECT_EQ(77, hook.token.load()) << "the connect hook hears of the link by its token";
  // The broken link leaves the group.
  ASSERT_TRUE(AdvanceUntil([&] { return Members(group_).empty(); }, 3000, 100));
  EXPECT_EQ(SRTS_BROKEN, srt_socket_status(group_));

  relay.Stop();
  const std::vector<srt_test::WirePacket> packets =
      srt_test::ReadWireCapture(pcap, {ntohs(address.sin_port), relay.port()}, ntohs(address.sin_port));
  bool refused = false;
  for (const srt_test::WirePacket& p : packets) {
    if (!p.up && p.IsHandshake() && p.Show("srt.hs.reqtype") == "1015") refused = true;
  }
  EXPECT_TRUE(refused) << "the listener answers the group block with 1000 + GROUP";
  if (!HasFailure()) std::remove(pcap.c_str());
}

}  // namespace
