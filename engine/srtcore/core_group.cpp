// The engine's side of socket groups: the group block of the handshake (a caller names its
// group, a listener accepting groups makes the new socket a member of the local group that
// mirrors the caller's), the timing and sequences a joining member takes from its group, and
// what a member's connection tells its group as packets, acknowledgements and keep-alives come.
#include <algorithm>
#include <string>

#include "srtcore/api.h"
#include "srtcore/core.h"
#include "srtcore/crypto_control.h"
#include "srtcore/group.h"
#include "srtcore/handshake.h"
#include "srtcore/logging.h"
#include "srtcore/srt.h"

namespace srt {

namespace {

// Word 1 of the group block: type in bits 31-24, flags in 23-16, weight in 15-0.
constexpr uint32_t kHighestGroupTypeWord = 0x2FFFFFF;
constexpr int kGroupTypeLimit = 3;

}  // namespace

// Read without a lock, so the answer can be stale at once. The notes below use it as a quick way
// out for plain sockets and load the pointer again under the table lock.
bool CUDT::isGroupMember() const { return owner_ != nullptr && owner_->group.load() != nullptr; }

// Writes the group's id, then its type and weight with the flag bits left at 0: type 1 with weight
// 5 gives 0x01000005. On false neither word has been written.
bool CUDT::fillGroupBlock(uint32_t* words) {
  CUDTUnited& table = CUDTUnited::Instance();
  MutexGuard tableGuard(table.socketTableLock());
  CUDTGroup* group = owner_ != nullptr ? owner_->group.load() : nullptr;
  if (group == nullptr) {
    SRT_LOG(logs::cn.fatal) << "GROUP DISAPPEARED. Socket not capable of continuing HS";
    return false;
  }
  if (group->isClosing()) {
    SRT_LOG(logs::cn.error) << "createSrtHandshake: group is closing during the process, rejecting.";
    rejectReason_ = REJ_IPE;
    return false;
  }
  uint16_t weight = 0;
  {
    MutexGuard groupGuard(group->lock());
    if (owner_->memberRecord != nullptr) weight = owner_->memberRecord->weight;
  }
  words[0] = static_cast<uint32_t>(group->id());
  words[1] = (static_cast<uint32_t>(group->type()) << 24) | weight;
  return true;
}

// An initiator checks the block, as the answer to its request, against the group it is already in.
// A responder joins the local mirror through makeMePeerOf. On false, rejectReason_ holds the code
// for the refusal.
bool CUDT::interpretGroup(const uint32_t* words) {
  const int32_t peerGroup = static_cast<int32_t>(words[0]);
  const uint32_t typeWord = words[1];
  const int type = static_cast<int>(typeWord >> 24);
  if (config_.acceptGroups == 0) {
    SRT_LOG(logs::cn.error) << "HS/GROUP: this socket is not allowed for group connect.";
    rejectReason_ = REJ_GROUP;
    return false;
  }
  // Comparing the whole word bounds the type in its top byte: type 2 passes with any flags and
  // weight, and 0x3000000 is the first word refused.
  if (typeWord > kHighestGroupTypeWord) {
    SRT_LOG(logs::cn.error) << "HS/GROUP: incorrect group type value " << type << " (max is " << kGroupTypeLimit
                            << ")";
    rejectReason_ = REJ_GROUP;
    return false;
  }
  if ((peerGroup & SRTGROUP_MASK) == 0) {
    SRT_LOG(logs::cn.error) << "HS/GROUP: socket ID passed as a group ID is not a group ID";
    rejectReason_ = REJ_ROGUE;
    return false;
  }
  // The code below treats whatever is not an initiator as a responder, so an undecided side would
  // wrongly be made to join a group.
  if (handshakeSide_ == HSD_DRAW) {
    SRT_LOG(logs::cn.error)
        << "IPE: interpretGroup: The HS side should have been already decided; it's still DRAW. Grouping rejected.";
    rejectReason_ = REJ_IPE;
    return false;
  }

  CUDTUnited& table = CUDTUnited::Instance();
  // Held to the end of the method: makeMePeerOf looks up and creates groups in the table without
  // taking this lock itself.
  MutexGuard tableGuard(table.socketTableLock());
  if (handshakeSide_ == HSD_INITIATOR) {
    // The listener's answer: its group becomes the peer of this socket's group.
    CUDTGroup* group = owner_ != nullptr ? owner_->group.load() : nullptr;
    if (group == nullptr) {
      SRT_LOG(logs::cn.error) << "IPE: HS/RSP: group membership responded, while not requested.";
      rejectReason_ = REJ_IPE;
      return false;
    }
    MutexGuard groupGuard(group->lock());
    if (group->isClosing()) {
      SRT_LOG(logs::cn.error) << "HS/RSP: group was closed in the process, can't continue connecting";
      rejectReason_ = REJ_IPE;
      return false;
    }
    // -1 means that no peer group is known yet. The first answer fixes it and gives the group its
    // timing; later members must bring the same id.
    if (group->peerGroupId() == -1) {
      group->setPeerGroupId(peerGroup);
      group->adoptMemberTiming(*this, HSD_INITIATOR);
      return true;
    }
    if (group->peerGroupId() == peerGroup) return true;
    SRT_LOG(logs::cn.error) << "IPE: HS/RSP: group membership responded for peer $" << peerGroup
                            << " but the current socket's group $" << group->id() << " has already a peer $"
                            << group->peerGroupId();
    rejectReason_ = REJ_GROUP;
    return false;
  }

  // A type word of 0x01020005 means type 1, flags 2 and weight 5. The result is the local group's
  // id, -1 when no group could take the socket, or 0 when it was already listed, in which case its
  // record is left as it is.
  const int32_t joined = makeMePeerOf(peerGroup, type, static_cast<int>((typeWord >> 16) & 0xFF));
  if (joined == 0) return true;
  if (joined == -1) {
    rejectReason_ = REJ_GROUP;
    return false;
  }
  CUDTGroup* group = owner_->group.load();
  if (group == nullptr) {
    SRT_LOG(logs::cn.fatal) << "IPE: socket not in group after adding to it";
    rejectReason_ = REJ_IPE;
    return false;
  }
  MutexGuard groupGuard(group->lock());
  if (GroupMember* member = owner_->memberRecord) {
    member->weight = static_cast<uint16_t>(typeWord & 0xFFFF);
    member->agentAddress = owner_->selfAddress;
    member->peerAddress = peerAddress_;
  }
  return true;
}

// Finds the local group that mirrors the peer's, or creates it, and adds this socket. The caller
// holds the table lock, which keeps two connections from one peer group from making a mirror each.
int32_t CUDT::makeMePeerOf(int32_t peerGroupId, int type, int flags) {
  CUDTUnited& table = CUDTUnited::Instance();
  CUDTGroup* group = table.findGroupByPeer(peerGroupId);
  if (group != nullptr) {
    if (static_cast<int>(group->type()) != type) {
      SRT_LOG(logs::gm.error) << "HS: GROUP TYPE COLLISION: peer group=$" << peerGroupId << " type " << type
                              << " agent group=$" << group->id() << " type" << static_cast<int>(group->type());
      return -1;
    }
    MutexGuard groupGuard(group->lock());
    // A group left without members takes its timing from this newcomer; with members present,
    // theirs stays in force.
    if (group->memberCount() == 0) group->adoptMemberTiming(*this, HSD_RESPONDER);
  } else {
    try {
      group = table.createGroupRecord(static_cast<GroupType>(type));
    } catch (const std::exception&) {
      return -1;
    }
    if (!group->applyFlags(static_cast<uint32_t>(flags))) {
      table.retireGroup(group);
      return -1;
    }
    group->setPeerGroupId(peerGroupId);
    group->inheritFirstMemberOptions(*this);
    group->setOpened();
    MutexGuard groupGuard(group->lock());
    group->adoptMemberTiming(*this, HSD_RESPONDER);
  }

  // Members never block: the group does.
  config_.sendSync = false;
  config_.recvSync = false;
  {
    MutexGuard groupGuard(group->lock());
    // If the list already holds this socket, the owner's two links are set again from it, and 0
    // tells interpretGroup to leave weight and addresses alone.
    if (GroupMember* present = group->findMember(socketId_)) {
      SRT_LOG(logs::gm.error) << "IPE (non-fatal): the socket is in the group, but has no clue about it!";
      owner_->group = group;
      owner_->memberRecord = present;
      return 0;
    }
  }
  // The record is stored before the group pointer, because isGroupMember takes the pointer, read
  // without a lock, as the sign of membership.
  owner_->memberRecord = group->add(CUDTGroup::PrepareMemberData(owner_));
  owner_->group = group;
  groupType_ = type;
  return group->id();
}

// Fits a joining member to its group in three steps under the group's lock: the start times, the
// receive buffer's clock, then the sequence numbers. Outside a group it does nothing.
void CUDT::adoptGroupTiming() {
  CUDTGroup* group = owner_ != nullptr ? owner_->group.load() : nullptr;
  if (group == nullptr) return;
  MutexGuard groupGuard(group->lock());
  TimePoint start;
  {
    MutexGuard stats(statsLock_);
    start = startTime_;
  }
  TimePoint peerStart = peerStartTime_;
  group->applyGroupTime(start, peerStart);
  {
    MutexGuard stats(statsLock_);
    startTime_ = start;
  }
  peerStartTime_ = peerStart;

  TimePoint timeBase;
  bool wrapCheck = false;
  Duration drift;
  // The group's time base is asked for just when delivery is timed. If there is none to take over,
  // the receiver is set up from the socket's own settings.
  if (rcvTsbpd_ && group->getBufferTimeBase(this, timeBase, wrapCheck, drift)) {
    MutexGuard buffer(rcvBufferLock_);
    if (receiveBuffer_ != nullptr) {
      receiveBuffer_->setPeerRexmitFlag(peerRexmitFlag_);
      receiveBuffer_->applyGroupTime(timeBase, wrapCheck, static_cast<int64_t>(tsbpdDelayMs_) * 1000, drift);
    }
  } else {
    applyReceiverSettings();
  }

  int32_t sendStart = isn_;
  int32_t recvStart = -1;
  // A false result is the one that moves this member, to the numbers now in the two variables. On
  // true it keeps those it has.
  if (!group->assignJoiningSequences(socketId_, sendStart, recvStart)) {
    setInitialRcvSeq(recvStart);
    setSendSequence(sendStart);
  }
}

// Makes sequence the next number to go out: for 1000, the acknowledged and next numbers become
// 1000, the current and last sent ones 999. SeqNo::previous is used because the numbers wrap
// around.
void CUDT::setSendSequence(int32_t sequence) {
  MutexGuard ack(ackLock_);
  setSendAcknowledged(sequence);
  sndNextSeq_ = sequence;
  sndCurrSeq_ = SeqNo::previous(sequence);
  sndLastSentSeq_ = SeqNo::previous(sequence);
}

// Moves an idle receiver up to where an active one stands. The source's numbers are copied and its
// lock released before this engine's locks are taken, so two calls in opposite directions cannot
// block each other.
void CUDT::syncReceiverWith(CUDT& source) {
  int32_t sourceStart;
  int32_t sourceAck;
  {
    MutexGuard buffer(source.rcvBufferLock_);
    if (source.receiveBuffer_ == nullptr) return;
    sourceStart = source.receiveBuffer_->startSequence();
    sourceAck = source.rcvLastAck_;
  }
  MutexGuard receive(recvLock_);
  MutexGuard buffer(rcvBufferLock_);
  if (receiveBuffer_ == nullptr || receiveBuffer_->maxPositionOffset() != 0) return;
  // The later position counts: a start of 500 and an ack of 520 give 520. A receiver that has
  // already reached 530 stays there.
  const int32_t target = SeqNo::compare(sourceStart, sourceAck) > 0 ? sourceStart : sourceAck;
  // A stand-by receiver that takes over does not report what it skipped as lost.
  if (SeqNo::compare(target, rcvCurrSeq_.load()) > 0) applyInitialRcvSeq(target);
}

bool CUDT::isRcvReadyNow() {
  MutexGuard buffer(rcvBufferLock_);
  return receiveBuffer_ != nullptr && receiveBuffer_->IsReadyToRead(Clock::Now());
}

int32_t CUDT::nextScheduledSequence() const {
  const int32_t scheduled = sndNextSeq_.load();
  return scheduled != -1 ? scheduled : SeqNo::next(sndCurrSeq_.load());
}

bool CUDT::keyStates(int& receiving, int& sending) {
  MutexGuard buffer(rcvBufferLock_);
  if (crypto_ == nullptr) return false;
  receiving = crypto_->receiveKmState();
  sending = crypto_->sendKmState();
  return true;
}

int32_t CUDT::cryptoKeyLength() {
  MutexGuard buffer(rcvBufferLock_);
  return crypto_ != nullptr ? static_cast<int32_t>(crypto_->sendKeyLength()) : config_.keyLength;
}

std::string CUDT::congestionName() const {
  switch (congestionType_) {
    case 0: return "live";
    case 1: return "file";
    default: return "";
  }
}

// ---- What member connections tell their group.

namespace {

// The socket's group and member record under the table lock, which the caller holds.
struct Membership {
  CUDTGroup* group = nullptr;
  GroupMember* member = nullptr;
};

Membership MembershipOf(CSocketEntry* owner) {
  Membership found;
  if (owner == nullptr) return found;
  found.group = owner->group.load();
  found.member = owner->memberRecord;
  return found;
}

}  // namespace

void CUDT::groupNoteConnected() {
  if (!isGroupMember()) return;
  MutexGuard table(CUDTUnited::Instance().socketTableLock());
  const Membership m = MembershipOf(owner_);
  if (m.group == nullptr) return;
  if (m.member != nullptr) {
    MutexGuard groupGuard(m.group->lock());
    m.member->lastStatus = SOCKET_CONNECTED;
    m.member->sendState = GroupMemberState::IDLE;
    m.member->setReceiveState(GroupMemberState::IDLE);
  }
  m.group->setConnected();
}

void CUDT::groupNoteReceiving() {
  // Only a member whose record is not RUNNING yet has anything to tell: every other packet
  // goes by without the table's and the group's lock.
  if (groupReceiveNoted_.load(std::memory_order_relaxed) || !isGroupMember()) return;
  MutexGuard table(CUDTUnited::Instance().socketTableLock());
  const Membership m = MembershipOf(owner_);
  if (m.group == nullptr || m.member == nullptr) return;
  MutexGuard groupGuard(m.group->lock());
  // std::max keeps a late packet from pulling the record back from a state ordered after RUNNING.
  m.member->setReceiveState(std::max(m.member->recvState, GroupMemberState::RUNNING));
}

// Without timed delivery no thread announces readable data, so the acknowledgement does it here;
// with it, tsbpd calls noteMemberReadable itself. -1 means that nothing became ready.
void CUDT::groupNoteAck(int32_t readySequence) {
  if (!isGroupMember()) return;
  MutexGuard table(CUDTUnited::Instance().socketTableLock());
  CUDTGroup* group = owner_->group.load();
  if (group == nullptr) return;
  if (!rcvTsbpd_ && readySequence != -1) group->noteMemberReadable(socketId_, readySequence);
  group->syncIdleReceivers(owner_);
}

void CUDT::groupNoteAcknowledged(int32_t messageNumber) {
  if (!isGroupMember()) return;
  MutexGuard table(CUDTUnited::Instance().socketTableLock());
  CUDTGroup* group = owner_->group.load();
  if (group == nullptr) return;
  {
    MutexGuard groupGuard(group->lock());
    group->setAckedMsgNo(messageNumber);
  }
  group->noteMemberWritable();
}

void CUDT::groupNoteDrift() {
  if (!isGroupMember()) return;
  MutexGuard table(CUDTUnited::Instance().socketTableLock());
  if (CUDTGroup* group = owner_->group.load()) group->shareMemberDrift(*this);
}

void CUDT::groupNoteKeepaliveReceived() {
  if (!isGroupMember()) return;
  MutexGuard table(CUDTUnited::Instance().socketTableLock());
  const Membership m = MembershipOf(owner_);
  if (m.group != nullptr) m.group->onKeepaliveReceived(m.member);
}

void CUDT::groupNoteKeepaliveSent() {
  if (!isGroupMember()) return;
  MutexGuard table(CUDTUnited::Instance().socketTableLock());
  const Membership m = MembershipOf(owner_);
  if (m.group != nullptr) m.group->onKeepaliveSent(m.member);
}

// Works in three steps: mark the record broken under the locks, run the application's callback,
// then lock the table again to settle the group. A socket outside a group gets the callback too,
// with token -1.
void CUDT::groupNoteBroken(int errorCode) {
  int token = -1;
  bool pending = false;
  bool member = false;
  if (isGroupMember()) {
    MutexGuard table(CUDTUnited::Instance().socketTableLock());
    const Membership m = MembershipOf(owner_);
    if (m.group != nullptr && m.member != nullptr) {
      MutexGuard groupGuard(m.group->lock());
      // Read before the next line overwrites it: a socket that broke while still PENDING is closed
      // in the last step.
      pending = m.member->sendState == GroupMemberState::PENDING;
      m.member->sendState = GroupMemberState::BROKEN;
      m.member->setReceiveState(GroupMemberState::BROKEN);
      token = m.member->token;
      member = true;
    }
  }
  // This method holds no lock here, since the application's function may take long or call back
  // into the library.
  if (connectCallback_ != nullptr) {
    connectCallback_(connectCallbackOpaque_, socketId_, errorCode, peerAddress_.get(), token);
  }
  if (!member) return;
  MutexGuard table(CUDTUnited::Instance().socketTableLock());
  // The group is loaded anew, as the socket may have left it while the lock was free.
  if (CUDTGroup* group = owner_->group.load()) group->raiseErrorIfNoLinks();
  if (pending) {
    SRT_LOG(logs::cn.warn) << "updateBrokenConnection...: BROKEN SOCKET @" << socketId_
                           << " - CLOSING, to be removed from group.";
    owner_->MarkClosed();
  }
}

void CUDT::groupNoteSendDrop(int32_t nextMessageNumber) {
  // Without the table lock: the sending thread holds the engine's send locks here, and the
  // group's acknowledged number is an atomic that only moves forward.
  if (owner_ == nullptr) return;
  if (CUDTGroup* group = owner_->group.load()) group->setAckedMsgNo(nextMessageNumber);
}

}  // namespace srt
