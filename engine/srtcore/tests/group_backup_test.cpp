// The backup group's rules on given times and links without a peer: how a link is qualified
// from its responses, drops and times; which links are silenced; which stand-by link is
// activated and how it catches up; and the message buffer that keeps what no link has had
// acknowledged yet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_probe.h"
#include "group_probe.h"
#include "log_capture.h"
#include "sending_engine.h"
#include "srtcore/api.h"
#include "srtcore/group.h"
#include "srtcore/srt.h"

namespace {

using srt::BackupMemberState;
using srt::Clock;
using srt::CUDTGroup;
using srt::GroupMemberState;
using srt::TimePoint;
using srt_test::EngineProbe;
using srt_test::GroupProbe;

TEST(SrtBackupQualification, ALinkIsQualifiedFromItsResponsesDropsAndTimes) {
  // Peer latency L 120 ms, minimum stability M 60 ms; R = 2 RTT + 4 RTT variance.
  CUDTGroup group(srt::GroupType::BACKUP);
  srt::CSocketEntry entry;
  srt::CUDT& link = entry.core();
  EngineProbe::peerLatencyMs(link) = 120;
  srt::GroupMember member = CUDTGroup::PrepareMemberData(&entry);
  // A fixed instant instead of the clock keeps the ages exact, so 480 ms and 481 ms fall reliably
  // on either side of a limit.
  const TimePoint now(4000000000000);
  // A negative age becomes tick value 0, which stands for a time that was never set; other ages
  // are counted back from `now`.
  auto ago = [&](int64_t ms) { return ms < 0 ? 0 : (now - Clock::FromMilliseconds(ms)).Ticks(); };

  struct Case {
    const char* name;
    int64_t freshAgoMs;  // -1: unset
    int64_t responseAgoMs;
    int rttMs;
    int rttVarMs;
    int64_t unstableAgoMs;
    int64_t waryAgoMs;
    bool newDrops;
    BackupMemberState state;
  };
  // Once a link is no longer fresh, the silence allowed is R kept between M and L. RTT 30 and
  // variance 10 give R = 2*30 + 4*10 = 100 ms, so 70 ms of silence passes. RTT 50 and variance 10
  // give 140 ms, cut to 120, so 125 ms fails. A link counts as fresh for 120 + 50 = 170 ms, hence
  // the 171 ms rows, and its silence is the shorter of the two ages: activated 100 ms ago and last
  // heard 130 ms ago, it has been silent for 100 ms.
  const Case cases[] = {
      {"fresh, answering", 100, 100, 100, 50, -1, -1, false, BackupMemberState::ACTIVE_FRESH},
      {"fresh: silence counts from the activation", 100, 130, 100, 50, -1, -1, false, BackupMemberState::ACTIVE_FRESH},
      {"fresh for max(L, M) + 50 ms, silent past max(L, M)", 160, 165, 100, 50, -1, -1, false,
       BackupMemberState::ACTIVE_UNSTABLE},
      {"no longer fresh, R below M: limit M", 171, 10, 10, 5, -1, -1, false, BackupMemberState::ACTIVE_STABLE},
      {"silent past M", 171, 70, 10, 5, -1, -1, false, BackupMemberState::ACTIVE_UNSTABLE},
      {"R above M: limit R", -1, 70, 30, 10, -1, -1, false, BackupMemberState::ACTIVE_STABLE},
      {"R above L: limit L", -1, 125, 50, 10, -1, -1, false, BackupMemberState::ACTIVE_UNSTABLE},
      {"new sender drops", -1, 10, 10, 5, -1, -1, true, BackupMemberState::ACTIVE_UNSTABLE},
      {"new sender drops while fresh", 50, 10, 10, 5, -1, -1, true, BackupMemberState::ACTIVE_FRESH},
      {"unstable before, answering now", -1, 10, 10, 5, 300, -1, false, BackupMemberState::ACTIVE_UNSTABLE_WARY},
      {"wary for less than 4 L", -1, 10, 10, 5, 600, 480, false, BackupMemberState::ACTIVE_UNSTABLE_WARY},
      {"wary for more than 4 L", -1, 10, 10, 5, 600, 481, false, BackupMemberState::ACTIVE_STABLE},
  };
  // One link and one member record serve all rows, so each row sets every time and RTT field
  // again; otherwise a mark left by an earlier row could decide the result.
  for (const Case& c : cases) {
    EngineProbe::freshActivationTicks(link) = ago(c.freshAgoMs);
    EngineProbe::lastResponseTicks(link) = ago(c.responseAgoMs);
    // The table is in milliseconds and the engine keeps both RTT values in microseconds.
    EngineProbe::srtt(link) = c.rttMs * 1000;
    EngineProbe::rttVar(link) = c.rttVarMs * 1000;
    EngineProbe::unstableSinceTicks(link) = ago(c.unstableAgoMs);
    EngineProbe::warySinceTicks(link) = ago(c.waryAgoMs);
    {
      srt::MutexGuard stats(EngineProbe::statsLock(link));
      // The drop counter keeps growing over the rows. Levelling the snapshot with it first means
      // that only a drop added on the next line counts as new for this row.
      member.sndDropSnapshot = EngineProbe::stats(link).sendDropped.packetsTotal;
      if (c.newDrops) EngineProbe::stats(link).sendDropped.add(1, 1316);
    }
    srt_test::SrtLogCapture log(srt::LOG_NOTE);
    EXPECT_EQ(c.state, group.sendBackup_QualifyActiveState(member, now)) << c.name;
    // Only the 481 ms row gets here. The other wary row sits exactly on 4 * 120 = 480 ms, which is
    // still wary.
    if (c.waryAgoMs > 480) {
      EXPECT_TRUE(log.Has(" wary->stable after 481 ms")) << c.name;
    }
  }
  EXPECT_EQ(2, member.sndDropSnapshot) << "the drops seen are remembered";
}

// A link of a backup group in a socket record outside the socket table, connected, of weight
// `weight`.
struct BackupLink {
  // Both links start at sequence number 1000 unless told otherwise, which lets the catch-up test
  // compare their positions directly.
  BackupLink(CUDTGroup& group, uint16_t weight, GroupMemberState state, int32_t isn = 1000) : sender(isn) {
    sender.entry.socketId = nextId++;
    sender.entry.status = srt::SOCKET_CONNECTED;
    srt::GroupMember record = CUDTGroup::PrepareMemberData(&sender.entry);
    record.weight = weight;
    record.sendState = state;
    record.recvState = GroupMemberState::IDLE;
    record.lastStatus = srt::SOCKET_CONNECTED;
    // The tests change weight and send state through this pointer to the group's own record, so
    // the group sees the change at its next call.
    member = group.add(record);
  }
  int blocks() const { return sender.engine.sendBuffer()->GetCurrentBlockCount(); }

  // Ids rise in the order of construction. The first value does not matter, but the order does:
  // among equal weights the link built first has the smaller id.
  static inline int32_t nextId = 100;
  srt_test::SendingEngine sender;
  srt::GroupMember* member;
};

// Builds the context from states chosen by the test, in the order given, so that silencing and
// activation can be checked without qualifying real links first.
srt::SendBackupCtx Qualified(std::vector<std::pair<BackupLink*, BackupMemberState>> links) {
  srt::SendBackupCtx ctx;
  for (auto& [link, state] : links) ctx.recordMember(link->member, state);
  return ctx;
}

// The result follows the order of `links`, not that of the context. A link the context does not
// hold adds nothing, which makes the vector shorter and fails the comparison.
std::vector<BackupMemberState> States(const srt::SendBackupCtx& ctx, std::vector<BackupLink*> links) {
  std::vector<BackupMemberState> states;
  for (BackupLink* link : links) {
    for (const auto& entry : ctx.entries()) {
      if (entry.member == link->member) states.push_back(entry.state);
    }
  }
  return states;
}

TEST(SrtBackupLinks, RedundantLinksAreSilencedInFavourOfTheHeaviestStableOne) {
  CUDTGroup group(srt::GroupType::BACKUP);
  BackupLink heavy(group, 10, GroupMemberState::RUNNING);
  BackupLink light(group, 5, GroupMemberState::RUNNING);
  BackupLink twin(group, 10, GroupMemberState::RUNNING);
  using S = BackupMemberState;
  struct Case {
    const char* name;
    // The order here is the order of recording, and `after` lists the expected states in the same
    // order.
    std::vector<std::pair<BackupLink*, S>> links;
    std::vector<S> after;
    const char* logged;
  };
  // In the second row the heavier link is only fresh, so it cannot yet replace the stable one, and
  // being heavier it is not redundant either: both stay. In the last row `twin` is recorded first
  // but was built last, so its larger id loses, which shows that the recording order does not
  // decide.
  const Case cases[] = {
      {"two stable: the lighter goes", {{&heavy, S::ACTIVE_STABLE}, {&light, S::ACTIVE_STABLE}},
       {S::ACTIVE_STABLE, S::STANDBY}, "silencing stable member @"},
      {"a heavier fresh link stays beside a stable one", {{&light, S::ACTIVE_STABLE}, {&heavy, S::ACTIVE_FRESH}},
       {S::ACTIVE_STABLE, S::ACTIVE_FRESH}, nullptr},
      {"an unstable lighter link goes", {{&heavy, S::ACTIVE_STABLE}, {&light, S::ACTIVE_UNSTABLE}},
       {S::ACTIVE_STABLE, S::STANDBY}, " ACTIVE_UNSTABLE) in favor of @"},
      {"equal weights: the smaller id stays", {{&twin, S::ACTIVE_STABLE}, {&heavy, S::ACTIVE_STABLE}},
       {S::STANDBY, S::ACTIVE_STABLE}, "silencing stable member @"},
  };
  for (const Case& c : cases) {
    // A silenced link is left IDLE by the row before, and the links are shared, so all three are
    // set running again.
    for (BackupLink* link : {&heavy, &light, &twin}) link->member->sendState = GroupMemberState::RUNNING;
    srt::SendBackupCtx ctx = Qualified(c.links);
    srt_test::SrtLogCapture log(srt::LOG_NOTE);
    group.sendBackup_SilenceRedundantLinks(ctx);
    std::vector<BackupLink*> order;
    for (const auto& [link, state] : c.links) order.push_back(link);
    EXPECT_EQ(c.after, States(ctx, order)) << c.name;
    for (size_t i = 0; i < order.size(); ++i) {
      // Silencing has to change two places alike: the state in the context and the send state in
      // the group's record.
      const GroupMemberState expected =
          c.after[i] == S::STANDBY ? GroupMemberState::IDLE : GroupMemberState::RUNNING;
      EXPECT_EQ(expected, order[i]->member->sendState) << c.name << " link " << i;
    }
    if (c.logged != nullptr) {
      EXPECT_TRUE(log.Has(c.logged)) << c.name;
    }
  }
}

TEST(SrtBackupLinks, TheHeaviestStandByLinkIsActivatedAndCatchesUp) {
  CUDTGroup group(srt::GroupType::BACKUP);
  BackupLink heavy(group, 10, GroupMemberState::IDLE);
  BackupLink light(group, 5, GroupMemberState::IDLE);
  const std::string message(1316, 'b');
  const TimePoint now = Clock::Now();
  srt_test::SrtLogCapture log(srt::LOG_NOTE);

  // No link runs: the first message goes on the heavier link, which is fresh from now.
  srt::SendBackupCtx ctx;
  group.sendBackup_ClassifyMembers(ctx, now);
  EXPECT_EQ((std::vector<BackupMemberState>{BackupMemberState::STANDBY, BackupMemberState::STANDBY}),
            States(ctx, {&heavy, &light}));
  srt::MessageControl control;
  // -1 means that no link has given the message a sequence number yet.
  int32_t sequence = -1;
  int successful = 0;
  srt::CUDTException pending(0, 0, 0);
  // Neither link is active, so nothing is sent and the result is -1, the state from which
  // activation starts.
  int result = group.sendBackup_SendOnActiveLinks(message.data(), 1316, control, now, sequence, successful, ctx, pending);
  EXPECT_EQ(-1, result);
  group.storeForSend(message.data(), 1316, sequence, control);
  EXPECT_EQ(0u, group.bufferedMessageCount()) << "nothing to number it after";
  // With this flag set, a stand-by link has to be activated to carry the message; success clears
  // the flag and replaces the -1 in `result` with the bytes sent.
  bool nothingSent = true;
  group.sendBackup_TryActivateStandbyIfNeeded(message.data(), 1316, nothingSent, control, sequence, result, ctx, pending,
                                              now);
  EXPECT_FALSE(nothingSent);
  EXPECT_EQ(1316, result);
  EXPECT_TRUE(log.Has("Reason: no stable links"));
  EXPECT_EQ((std::vector<BackupMemberState>{BackupMemberState::ACTIVE_FRESH, BackupMemberState::STANDBY}),
            States(ctx, {&heavy, &light}));
  EXPECT_EQ(GroupMemberState::RUNNING, heavy.member->sendState);
  EXPECT_EQ(GroupMemberState::IDLE, light.member->sendState);
  EXPECT_EQ(1, heavy.blocks());
  EXPECT_EQ(0, light.blocks());
  // The test has not stored the message again since the failed attempt, so activation itself put
  // it into the buffer, now that a link has numbered it.
  EXPECT_EQ(1u, group.bufferedMessageCount());

  // Two more messages on the heavier link, then a heavier stand-by link than the stable one:
  // it takes over from the oldest message still held, under the numbers they carry.
  for (int i = 0; i < 2; ++i) {
    srt::MessageControl next;
    int32_t seq = -1;
    int ok = 0;
    srt::SendBackupCtx one = Qualified({{&heavy, BackupMemberState::ACTIVE_STABLE}});
    // The send fills in `seq`, and the store below needs that number so that the buffered copy
    // matches what the link carried.
    group.sendBackup_SendOnActiveLinks(message.data(), 1316, next, now, seq, ok, one, pending);
    group.storeForSend(message.data(), 1316, seq, next);
  }
  EXPECT_EQ(3u, group.bufferedMessageCount());
  // Weight 1 against the other link's 5 makes the stand-by link the heavier one, although the
  // running link is stable.
  heavy.member->weight = 1;
  srt::SendBackupCtx swap = Qualified({{&heavy, BackupMemberState::ACTIVE_STABLE}, {&light, BackupMemberState::STANDBY}});
  // A copy of the newest stored control makes the call look as it does right after that message
  // went out on the active link.
  srt::MessageControl last = GroupProbe::messageBuffer(group).back().control;
  int32_t lastSequence = last.packetSequence;
  // The message has already been sent, so the weights alone have to bring about this activation.
  nothingSent = false;
  group.sendBackup_TryActivateStandbyIfNeeded(message.data(), 1316, nothingSent, last, lastSequence, result, swap,
                                              pending, now);
  EXPECT_TRUE(log.Has("Reason: max active weight 1, max stand by weight 5"));
  // The three messages carry 1000 to 1002, and the newest is not sent a second time although it is
  // also passed to the call. Both links then stand at 1003.
  EXPECT_EQ(3, light.blocks()) << "every message it lacked";
  EXPECT_EQ(heavy.sender.engine.nextScheduledSequence(), light.sender.engine.nextScheduledSequence());
  EXPECT_EQ(GroupMemberState::RUNNING, light.member->sendState);
}

// ---- The message buffer.

srt::MessageControl Numbered(int32_t sequence, int32_t message) {
  srt::MessageControl control;
  control.packetSequence = sequence;
  control.messageNumber = message;
  return control;
}

TEST(SrtBackupBuffer, KeepsMessagesFromTheAcknowledgedOneOn) {
  CUDTGroup group(srt::GroupType::BACKUP);
  const std::string payload(1456, 'p');
  group.addMessageToBuffer(payload.data(), 1456, Numbered(100, 5));
  EXPECT_EQ(5, GroupProbe::ackedMessage(group).load()) << "the first message starts the numbering";
  EXPECT_EQ(5, GroupProbe::oldestBufferedMessage(group));
  // Sequence numbers run 95 ahead of message numbers, so messages 6 to 9 carry 101 to 104 and
  // follow the first pair, 100 and 5, without a gap.
  for (int32_t m = 6; m <= 9; ++m) group.addMessageToBuffer(payload.data(), 1456, Numbered(95 + m, m));
  EXPECT_EQ(5u, group.bufferedMessageCount());

  group.setAckedMsgNo(8);
  // Neither 0 nor the older 3 may move the mark back from 8.
  group.setAckedMsgNo(0);
  group.setAckedMsgNo(3);
  EXPECT_EQ(8, GroupProbe::ackedMessage(group).load()) << "only forward, never 0";
  srt::MessageControl withData = Numbered(105, 10);
  srt::GroupMemberInfo members[2];
  withData.groupData = members;
  withData.groupDataSize = 2;
  // Adding trims the buffer and returns the sequence number of the oldest message left. Message 8
  // is itself kept although acknowledged, and 8 + 95 = 103.
  EXPECT_EQ(103, group.addMessageToBuffer(payload.data(), 1456, withData)) << "the oldest kept is message 8";
  std::vector<int32_t> kept;
  for (const srt::BufferedMessage& m : GroupProbe::messageBuffer(group)) kept.push_back(m.control.messageNumber);
  EXPECT_EQ((std::vector<int32_t>{8, 9, 10}), kept);
  const srt::BufferedMessage& newest = GroupProbe::messageBuffer(group).back();
  EXPECT_EQ(nullptr, newest.control.groupData) << "a stored copy never points at a caller's array";
  EXPECT_EQ(std::string(payload), std::string(newest.data.get(), static_cast<size_t>(newest.length)));

  // A message no link took is numbered after the newest stored one.
  srt::MessageControl lost;
  int32_t sequence = -1;
  group.storeForSend(payload.data(), 1316, sequence, lost);
  // The newest stored message is 105 with number 10, so this one becomes 106 with number 11,
  // written both to the variable and to the caller's control.
  EXPECT_EQ(106, sequence);
  EXPECT_EQ(106, lost.packetSequence);
  EXPECT_EQ(11, lost.messageNumber);
  EXPECT_EQ(103, GroupProbe::scheduledSequence(group).load()) << "a joining member starts at the oldest held";
  // Overwriting the newest number reaches the wrap without storing messages up to it.
  GroupProbe::messageBuffer(group).back().control.messageNumber = srt::MsgNo::MAX;
  // The assignment inside the argument resets the variable and still passes the variable itself,
  // so the call can write the new number into it.
  group.storeForSend(payload.data(), 1316, sequence = -1, lost);
  EXPECT_EQ(1, lost.messageNumber) << "after the largest message number comes 1";

  // An acknowledgement beyond everything held clears the buffer.
  srt_test::SrtLogCapture log(srt::LOG_ERROR);
  // Five messages are held by now: 8, 9, 10, the one renumbered to the maximum, and 1. An
  // acknowledgement of 500 lies past them all, so only the message added next remains.
  group.setAckedMsgNo(500);
  group.addMessageToBuffer(payload.data(), 100, Numbered(300, 501));
  EXPECT_TRUE(log.Has(" exceeds buffer size=5 - CLEARING"));
  EXPECT_EQ(1u, group.bufferedMessageCount());
}

TEST(SrtBackupBuffer, ALinkTakingOverSendsWhatItLacks) {
  const std::string payload(1316, 'q');
  struct Case {
    const char* name;
    int32_t linkNext;
    int blocks;
    // A successful result is the size of one message, not the total: five messages sent still give
    // 1316.
    int result;
    const char* logged;
  };
  // The buffer holds sequences 100 to 104. A link at 103 skips three and sends 103 and 104, since
  // it cannot go back. One at 90 jumps to 100 and sends all five. One at 110 is past everything,
  // so it sends nothing and the result is 0.
  const Case cases[] = {
      {"at the oldest", 100, 5, 1316, nullptr},
      {"three ahead", 103, 2, 1316, "sendBackupRexmit: OVERRIDE attempt. Link seqno %103, trying to send from seqno %100 - DENIED; skip 3 pkts, 5 pkts in buffer"},
      {"behind: moved forward", 90, 5, 1316, nullptr},
      {"ahead of all", 110, 0, 0, "sendBackupRexmit: All packets were skipped. Nothing to send %110"},
  };
  for (const Case& c : cases) {
    // A new group and link for each row keep the buffer and the link's position independent of the
    // rows before.
    CUDTGroup group(srt::GroupType::BACKUP);
    for (int32_t i = 0; i < 5; ++i) group.addMessageToBuffer(payload.data(), 1316, Numbered(100 + i, 1 + i));
    srt_test::SendingEngine link(c.linkNext);
    srt_test::SrtLogCapture log(srt::LOG_NOTE);
    srt::MessageControl out;
    EXPECT_EQ(c.result, group.sendBackupRexmit(link.engine, out)) << c.name;
    EXPECT_EQ(c.blocks, link.engine.sendBuffer()->GetCurrentBlockCount()) << c.name;
    if (c.blocks > 0) {
      // Wherever a link started, it ends just after 104, level with the buffer, and `out`
      // describes the last message sent. With nothing sent there is no such message, so that row
      // is left out.
      EXPECT_EQ(105, link.engine.nextScheduledSequence()) << c.name;
      EXPECT_EQ(5, out.messageNumber) << c.name;
    }
    if (c.logged != nullptr) {
      EXPECT_TRUE(log.Has(c.logged)) << c.name;
    }
  }
}

}  // namespace
