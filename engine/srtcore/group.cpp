// The group record: members, their states, closing, the group's status, member data for
// callers, the services a joining member aligns itself with, and the group's readiness events.
#include "srtcore/group.h"

#include <openssl/crypto.h>

#include <cstring>

#include "srtcore/api.h"
#include "srtcore/crypto_control.h"
#include "srtcore/logging.h"
#include "srtcore/random.h"
#include "srtcore/srt.h"

namespace srt {

namespace {

// A start sequence is drawn below the largest sequence number: a listener refuses 0x7FFFFFFF as
// a caller's initial sequence, and the group's members start where the group does.
constexpr int32_t kHighestStartSequence = 0x7FFFFFFE;

}  // namespace

// The socket's core is told as well, so its note has to change with the record; assigning
// recvState directly would leave the two apart. By the order in GroupMemberStateName, the test
// covers BROKEN as well as RUNNING, and both PENDING and IDLE clear the note. A member without a
// socket changes only its record.
void GroupMember::setReceiveState(GroupMemberState state) {
  recvState = state;
  if (socket != nullptr) socket->core().setGroupReceiveNoted(state >= GroupMemberState::RUNNING);
}

const char* GroupMemberStateName(int state) {
  static const char* const names[] = {"PENDING", "IDLE", "RUNNING", "BROKEN"};
  return state >= 0 && state <= 3 ? names[state] : "UNKNOWN";
}

// Unlike GroupMemberStateName, -1 is a legal input here and yields UNKNOWN; other values outside 0
// to 6 yield WRONG_STATE.
const char* BackupMemberStateName(int state) {
  static const char* const names[] = {"PENDING",          "STANDBY",      "BROKEN",       "ACTIVE_UNSTABLE",
                                      "ACTIVE_UNSTABLE_WARY", "ACTIVE_FRESH", "ACTIVE_STABLE"};
  if (state == -1) return "UNKNOWN";
  return state >= 0 && state <= 6 ? names[state] : "WRONG_STATE";
}

// ---- Stored options.

StoredOption::StoredOption(int32_t optionId, const void* bytes, size_t length) : id(optionId) {
  const auto* first = static_cast<const unsigned char*>(bytes);
  // A null pointer leaves the value empty whatever length says.
  if (first != nullptr) value.assign(first, first + length);
}

StoredOption& StoredOption::operator=(const StoredOption& other) {
  if (this == &other) return *this;
  // The old bytes go first, while id still says whether they are a passphrase. Once id is
  // overwritten wipe() could skip them, and the vector assignment may free or shorten its storage
  // without clearing it.
  wipe();
  id = other.id;
  value = other.value;
  return *this;
}

StoredOption::~StoredOption() { wipe(); }

void StoredOption::wipe() {
  // OPENSSL_cleanse is used because the compiler may drop a plain memset on memory that is about
  // to be freed. Other options are left as they are.
  if (id == SRTO_PASSPHRASE && !value.empty()) OPENSSL_cleanse(value.data(), value.size());
}

// ---- Creation and destruction.

int32_t CUDTGroup::randomSequence() { return GenerateRandomInt(0, kHighestStartSequence); }

CUDTGroup::CUDTGroup(GroupType type)
    : socketTable_(CUDTUnited::Instance()), type_(type), schedSeqNo_(randomSequence()) {
  CEPoll& epoll = socketTable_.epoll();
  // Each container is kept both by id, which the destructor needs to release it, and by pointer,
  // which pollSendLinks hands to swait.
  rcvEpollId_ = epoll.createContainer(&rcvEpoll_);
  sndEpollId_ = epoll.createContainer(&sndEpoll_);
  stats_.intervalStart = Clock::Now();
  statsStart_ = stats_.intervalStart;
}

CUDTGroup::~CUDTGroup() {
  CEPoll& epoll = socketTable_.epoll();
  for (int id : {rcvEpollId_, sndEpollId_}) {
    try {
      epoll.releaseContainer(id);
    } catch (const CUDTException&) {
      // Released already: nothing of the group is left in it.
    }
  }
  epoll.takeSubscribers(epollSubscribers_);
  messageBuffer_.clear();
  members_.clear();
}

void GroupBusyGuard::release() {
  // A second call does nothing, because group_ is cleared after the first.
  if (group_ == nullptr) return;
  {
    // The count drops under the group lock, and the inner block gives that lock up before the
    // collector is woken. The group is not touched after the block, since its last user may just
    // have gone.
    MutexGuard guard(group_->lock());
    --group_->busyCount();
  }
  group_ = nullptr;
  CUDTUnited::Instance().WakeCollectorOnRelease();
}

// ---- Membership.

GroupMember CUDTGroup::PrepareMemberData(CSocketEntry* entry) {
  GroupMember member;
  member.socketId = entry->socketId;
  member.socket = entry;
  return member;
}

GroupMember* CUDTGroup::add(const GroupMember& member) {
  MutexGuard guard(groupLock_);
  SRT_LOG(logs::gm.debug) << "group/add: adding member @" << member.socketId << " into group $" << groupId_;
  members_.push_back(member);
  // memberCount_ is kept by hand beside the list, so code that changes members_ must change it
  // too, as remove() and close() do.
  ++memberCount_;
  // The first member with a socket fixes the group's payload size, -1 meaning not yet set. A
  // configured 0 becomes MAX_MESSAGE_SIZE; later members do not alter it.
  if (payloadSize_ == -1 && member.socket != nullptr) {
    const int configured = static_cast<int>(member.socket->core().config().payloadSize);
    payloadSize_ = configured != 0 ? configured : MAX_MESSAGE_SIZE;
  }
  return &members_.back();
}

bool CUDTGroup::remove(int32_t socketId) {
  MutexGuard guard(groupLock_);
  SRT_LOG(logs::gm.debug) << "group/remove: removing member @" << socketId << " from group $" << groupId_;
  bool found = false;
  for (auto it = members_.begin(); it != members_.end(); ++it) {
    if (it->socketId != socketId) continue;
    members_.erase(it);
    --memberCount_;
    found = true;
    break;
  }
  // The result is true only if the member was found and others remain. Removing the last member
  // returns false, just as an unknown id does.
  if (!members_.empty()) return found;
  // Empty: a member joining later starts a fresh sequence space.
  schedSeqNo_ = randomSequence();
  // With -1 the next adoptMemberTiming() takes its base from the new member, and with connected_
  // cleared the next setConnected() raises the write event again.
  rcvBaseSeq_ = -1;
  opened_ = false;
  connected_ = false;
  return false;
}

// The caller must hold the group lock, and the pointer is good only as long as the member stays in
// the list.
GroupMember* CUDTGroup::findMember(int32_t socketId) {
  for (GroupMember& member : members_) {
    if (member.socketId == socketId) return &member;
  }
  return nullptr;
}

void CUDTGroup::raiseEvents(int32_t events, bool raise) {
  socketTable_.epoll().update_events(groupId_, epollSubscribers_, events, raise);
}

void CUDTGroup::RaiseEpollEvents(bool membersRemain) {
  // With members left, waiters are only told to refresh. With none, read, write and error are all
  // raised, so a waiter wakes whichever of them it asked for.
  if (membersRemain) {
    raiseEvents(SRT_EPOLL_REFRESH, true);
  } else {
    raiseEvents(SRT_EPOLL_READ | SRT_EPOLL_WRITE | SRT_EPOLL_ERROR, true);
  }
}

// Works in two stages: under both locks the members are detached and their ids noted, then the
// sockets are closed by id with neither lock held.
void CUDTGroup::close() {
  std::vector<int32_t> ids;
  {
    // The socket-table lock comes before the group lock, the same order as in validateMembers().
    // Taking them the other way round elsewhere could deadlock.
    MutexGuard table(socketTable_.socketTableLock());
    MutexGuard guard(groupLock_);
    closing_ = true;
    for (GroupMember& member : members_) {
      ids.push_back(member.socketId);
      // The entry is looked up by id instead of through member.socket, so a socket that has left
      // the table is skipped. Clearing group and memberRecord matters because the records they
      // refer to are destroyed just below.
      CSocketEntry* entry = socketTable_.FindSocketUnlocked(member.socketId);
      if (entry == nullptr) continue;
      entry->core().closing_ = true;
      entry->group = nullptr;
      entry->memberRecord = nullptr;
    }
    members_.clear();
    memberCount_ = 0;
    peerGroupId_ = -1;
    CEPoll& epoll = socketTable_.epoll();
    // The subscriber set is taken out first, then each container is told to watch the group for no
    // events.
    const std::set<int> subscribers = epoll.takeSubscribers(epollSubscribers_);
    for (int id : subscribers) {
      const int32_t none = 0;
      try {
        epoll.update_usock(id, groupId_, &none);
      } catch (const CUDTException&) {
        // The container went meanwhile.
      }
    }
  }
  for (int32_t id : ids) {
    try {
      socketTable_.CloseById(id);
    } catch (const CUDTException&) {
      // Gone meanwhile: nothing to close.
    }
  }
  // The locks were free while the sockets closed, so the list is checked again and anything left
  // in it is dropped.
  MutexGuard guard(groupLock_);
  if (!members_.empty()) {
    SRT_LOG(logs::gm.error) << "grp/close: IPE - after requesting to close all members, still " << members_.size()
                            << " lingering members!";
    members_.clear();
    memberCount_ = 0;
  }
}

// The caller passes its guard locked and gets it back locked, also when this throws. In between
// the lock is released so that the table lock can be taken first. The member list may change in
// that gap, so pointers and iterators from before the call must be looked up again.
void CUDTGroup::validateMembers(MutexGuard& groupGuard) {
  groupGuard.Unlock();
  {
    MutexGuard table(socketTable_.socketTableLock());
    groupGuard.Lock();
    // close() may have run while the group lock was free.
    if (closing_) throw CUDTException(2, 1, 0);
    markReplacedMembersBroken();
  }
  if (closing_) throw CUDTException(2, 1, 0);
}

std::map<int32_t, int32_t> CUDTGroup::pollSendLinks(MutexGuard& groupGuard) {
  std::map<int32_t, int32_t> ready;
  // The group lock is given up during the poll, so members may come and go; match the result to
  // members by id afterwards. The timeout of 0 makes this a check and not a wait.
  Unlocked unlocked(groupGuard);
  try {
    socketTable_.epoll().swait(*sndEpoll_, ready, 0, false);
  } catch (const CUDTException&) {
    // A failed poll looks the same to the caller as no link being ready.
    ready.clear();
  }
  return ready;
}

void CUDTGroup::markReplacedMembersBroken() {
  for (GroupMember& member : members_) {
    // Needs the socket-table lock. Comparing pointers catches both an id that is gone and an id
    // that now belongs to another entry.
    if (socketTable_.FindSocketUnlocked(member.socketId) == member.socket) continue;
    member.sendState = GroupMemberState::BROKEN;
    member.setReceiveState(GroupMemberState::BROKEN);
  }
}

// ---- Queries.

int CUDTGroup::getStatus() {
  // A note of 0 asks the socket table for that member's status.
  std::vector<std::pair<int, int32_t>> notes;
  {
    // The states are noted under the group lock and the table is asked after it is released, which
    // keeps to the lock order of close().
    MutexGuard guard(groupLock_);
    for (const GroupMember& member : members_) {
      switch (member.sendState) {
        case GroupMemberState::IDLE:
        case GroupMemberState::RUNNING:
          notes.emplace_back(SOCKET_CONNECTED, member.socketId);
          break;
        case GroupMemberState::BROKEN:
          notes.emplace_back(SOCKET_BROKEN, member.socketId);
          break;
        default:
          notes.emplace_back(0, member.socketId);
          break;
      }
    }
  }
  int fetched = 0;
  for (const auto& [status, id] : notes) {
    // One connected member is enough, even after a pending one was asked about. Otherwise the
    // first nonzero status fetched for a pending member counts. For BROKEN, PENDING, RUNNING the
    // answer is SOCKET_CONNECTED; for an empty group or only broken members it is SOCKET_BROKEN.
    if (status == SOCKET_CONNECTED) return SOCKET_CONNECTED;
    if (status == 0 && fetched == 0) fetched = socketTable_.GetSocketStatus(id);
  }
  return fetched != 0 ? fetched : SOCKET_BROKEN;
}

int CUDTGroup::listMemberInfoLocked(GroupMemberInfo* array, size_t* count) {
  if (count == nullptr) {
    RecordThreadError(5, 3, 0);
    return -1;
  }
  MutexGuard guard(groupLock_);
  return listMemberInfo(array, count);
}

int CUDTGroup::listMemberInfo(GroupMemberInfo* array, size_t* count) {
  // count goes in as the room in the array and comes out as the number of members, also on
  // failure. With 3 members and room for 2, it becomes 3, nothing is copied and the result is -1,
  // so the caller can retry with a larger array. A null array just asks for the number. The caller
  // holds the group lock.
  const size_t room = *count;
  *count = members_.size();
  if (array == nullptr) return 0;
  if (room < members_.size()) {
    RecordThreadError(5, 12, 0);
    return -1;
  }
  size_t i = 0;
  for (const GroupMember& member : members_) copyMemberInfo(member, array[i++]);
  return static_cast<int>(members_.size());
}

void CUDTGroup::copyMemberInfo(const GroupMember& member, GroupMemberInfo& info) {
  info.id = member.socketId;
  // Clears the whole field first, so an unset address or the tail behind a shorter IPv4 address
  // reads as zeros.
  std::memset(&info.peerAddress, 0, sizeof(info.peerAddress));
  if (member.peerAddress.family() == AF_INET) {
    std::memcpy(&info.peerAddress, member.peerAddress.get(), sizeof(sockaddr_in));
  } else if (member.peerAddress.family() == AF_INET6) {
    std::memcpy(&info.peerAddress, member.peerAddress.get(), sizeof(sockaddr_in6));
  }
  info.socketStatus = member.lastStatus;
  info.weight = member.weight;
  GroupMemberState state = member.sendState;
  // Two directions are folded into one state: RUNNING in either wins, then BROKEN in either, else
  // the send state stands. Sending BROKEN with receiving RUNNING gives RUNNING and result 0;
  // sending IDLE with receiving BROKEN gives BROKEN and result -1.
  if (member.sendState == GroupMemberState::RUNNING || member.recvState == GroupMemberState::RUNNING) {
    state = GroupMemberState::RUNNING;
  } else if (member.sendState == GroupMemberState::BROKEN || member.recvState == GroupMemberState::BROKEN) {
    state = GroupMemberState::BROKEN;
  }
  info.memberState = static_cast<int32_t>(state);
  info.result = state == GroupMemberState::BROKEN ? -1 : 0;
  info.token = member.token;
}

void CUDTGroup::fillGroupData(MessageControl& control) {
  auto* array = static_cast<GroupMemberInfo*>(control.groupData);
  // Too small an array is not filled in part: the pointer comes back null and the size still tells
  // how many entries are needed. The caller must hold the group lock.
  if (array != nullptr && control.groupDataSize < members_.size()) array = nullptr;
  if (array != nullptr) {
    size_t i = 0;
    for (const GroupMember& member : members_) copyMemberInfo(member, array[i++]);
  }
  control.groupData = array;
  control.groupDataSize = members_.size();
}

void CUDTGroup::fillMessageGroupInfo(MessageControl& out, const MessageControl& in) {
  out.flags = in.flags;
  out.ttlMs = in.ttlMs;
  out.sourceTimeUs = in.sourceTimeUs;
  out.packetSequence = in.packetSequence;
  out.messageNumber = in.messageNumber;
  size_t count = in.groupDataSize;
  auto* array = static_cast<GroupMemberInfo*>(in.groupData);
  // This takes the group lock itself, unlike fillGroupData(). Too small an array also records a
  // thread error, and out then carries a null pointer with the needed count.
  const int listed = listMemberInfoLocked(array, &count);
  out.groupData = listed >= 0 ? array : nullptr;
  out.groupDataSize = count;
}

int CUDTGroup::getKeyState() {
  MutexGuard guard(groupLock_);
  if (members_.empty()) return 0;
  std::vector<int> states;
  for (const GroupMember& member : members_) {
    if (member.socket == nullptr) continue;
    int receive = 0;
    int send = 0;
    if (!member.socket->core().keyStates(receive, send)) continue;
    states.push_back(receive == SRT_KM_S_UNSECURED && send == SRT_KM_S_NOSECRET ? SRT_KM_S_NOSECRET : receive);
  }
  auto any = [&states](int value) {
    for (int s : states) {
      if (s == value) return true;
    }
    return false;
  };
  if (any(SRT_KM_S_UNSECURED)) return SRT_KM_S_UNSECURED;
  if (any(SRT_KM_S_SECURED)) return SRT_KM_S_SECURED;
  if (any(SRT_KM_S_BADSECRET)) return SRT_KM_S_BADSECRET;
  return SRT_KM_S_NOSECRET;
}

std::pair<int64_t, bool> CUDTGroup::countMembers() {
  MutexGuard guard(groupLock_);
  bool connected = false;
  for (const GroupMember& member : members_) connected = connected || member.lastStatus == SOCKET_CONNECTED;
  return {memberCount_.load(), connected};
}

// ---- Services for joining members (the group lock is held where the callers say so).

void CUDTGroup::adoptMemberTiming(CUDT& engine, int side) {
  if (side == HSD_RESPONDER) schedSeqNo_ = engine.isn_;
  // The base is the last sequence already dealt with, hence one before the peer's first: a peer
  // start of 1000 gives 999, and packet 1000 then counts as new in noteMemberReadable(). Only the
  // first member sets it, whereas the latency is replaced on each call, 120 ms becoming 120000 µs.
  if (rcvBaseSeq_ == -1) rcvBaseSeq_ = SeqNo::previous(engine.peerIsn_);
  latencyUs_ = static_cast<int64_t>(engine.tsbpdDelayMs_) * 1000;
}

bool CUDTGroup::assignJoiningSequences(int32_t joiningId, int32_t& sendStart, int32_t& recvStart) {
  // Returns false when a connected member supplied both sequences, and true when the joining
  // member sets the group's start instead. In the latter case sendStart is adopted by the group
  // and recvStart is left untouched.
  if (connected_) {
    for (GroupMember& member : members_) {
      if (member.socketId == joiningId || member.socket == nullptr) continue;
      CUDT& engine = member.socket->core();
      if (!engine.isConnected()) continue;
      if (schedSeqNo_ == -1) schedSeqNo_ = engine.nextScheduledSequence();
      sendStart = schedSeqNo_;
      // The joining link starts receiving right after the newest packet this member has received.
      recvStart = SeqNo::next(engine.rcvCurrSeq_.load());
      return false;
    }
  }
  schedSeqNo_ = sendStart;
  return true;
}

bool CUDTGroup::applyGroupTime(TimePoint& startTime, TimePoint& peerStartTime) {
  // The first member's times become the group's and true is returned. Later members have their own
  // times overwritten with these, so that all links measure from the same start.
  if (startTime_.IsZero()) {
    startTime_ = startTime;
    peerStartTime_ = peerStartTime;
    return true;
  }
  if (peerStartTime_.IsZero()) {
    SRT_LOG(logs::gm.error) << "IPE: only StartTime is set, RcvPeerStartTime still 0!";
    peerStartTime_ = peerStartTime;
  }
  startTime = startTime_;
  peerStartTime = peerStartTime_;
  return false;
}

bool CUDTGroup::getBufferTimeBase(const CUDT* joining, TimePoint& timeBase, bool& wrapCheck, Duration& drift) {
  for (GroupMember& member : members_) {
    if (member.lastStatus != SOCKET_CONNECTED || member.socket == nullptr) continue;
    CUDT& engine = member.socket->core();
    // The joining member has nothing to offer itself. The first other connected member with a
    // receive buffer decides the answer; when its time base is still zero the result is false,
    // although the output arguments have been written.
    if (&engine == joining) continue;
    MutexGuard buffer(engine.rcvBufferLock_);
    if (engine.receiveBuffer_ == nullptr) continue;
    engine.receiveBuffer_->timeBaseSnapshot(timeBase, wrapCheck, drift);
    if (!timeBase.IsZero()) return true;
    SRT_LOG(logs::gm.error) << "IPE: existing previously socket has no time base set yet!";
    return false;
  }
  return false;
}

void CUDTGroup::shareMemberDrift(CUDT& member) {
  MutexGuard guard(groupLock_);
  if (members_.size() < 2) return;
  TimePoint timeBase;
  bool wrapCheck = false;
  Duration drift;
  {
    // The values are copied out and this buffer's lock is dropped before the loop, so no two
    // members' buffer locks are held at once.
    MutexGuard buffer(member.rcvBufferLock_);
    if (member.receiveBuffer_ == nullptr) return;
    member.receiveBuffer_->timeBaseSnapshot(timeBase, wrapCheck, drift);
  }
  for (GroupMember& other : members_) {
    if (other.socket == nullptr || other.lastStatus != SOCKET_CONNECTED) continue;
    CUDT& engine = other.socket->core();
    if (&engine == &member) continue;
    MutexGuard buffer(engine.rcvBufferLock_);
    if (engine.receiveBuffer_ != nullptr) engine.receiveBuffer_->applyGroupDrift(timeBase, wrapCheck, drift);
  }
}

bool CUDTGroup::applyFlags(uint32_t flags) {
  // Only bit 0 is examined: flags of 2 are accepted, 3 refused.
  if ((flags & 1u) != 0) {
    SRT_LOG(logs::gm.error) << "GROUP: requested sync on msgno - not supported.";
    return false;
  }
  return true;
}

// ---- Readiness events.

void CUDTGroup::setConnected() {
  // The exchange lets only the call that changes the flag raise the event, even if several members
  // connect at once.
  if (connected_.exchange(true)) return;
  raiseEvents(SRT_EPOLL_WRITE, true);
}

void CUDTGroup::noteMemberReadable(int32_t socketId, int32_t sequence) {
  static_cast<void>(socketId);
  MutexGuard guard(groupLock_);
  const int32_t base = rcvBaseSeq_;
  // Data at or before the base has been dealt with, perhaps from another link. With a base of 100,
  // packet 100 is ignored and 101 raises the event; a base of -1 lets every packet through.
  if (base != -1 && SeqNo::compare(sequence, base) <= 0) return;
  raiseEvents(SRT_EPOLL_READ, true);
}

void CUDTGroup::noteMemberWritable() {
  MutexGuard guard(groupLock_);
  raiseEvents(SRT_EPOLL_WRITE, true);
}

void CUDTGroup::raiseErrorIfNoLinks() {
  MutexGuard guard(groupLock_);
  for (const GroupMember& member : members_) {
    // Only the send state counts, and a pending or idle member is enough to hold the error back.
    // An empty list falls through and raises it.
    if (member.sendState != GroupMemberState::BROKEN) return;
  }
  raiseEvents(SRT_EPOLL_READ | SRT_EPOLL_WRITE | SRT_EPOLL_ERROR, true);
}

void CUDTGroup::subscribeEpoll(int epollId) {
  CEPoll& epoll = socketTable_.epoll();
  // Subscribing comes before the scan: a change during the scan then reaches the container through
  // raiseEvents(), where the other order could miss it. An empty group stays subscribed without a
  // first event.
  epoll.addSubscriber(epollSubscribers_, epollId);
  bool readReady = false;
  bool writeReady = false;
  bool allBroken = true;
  {
    MutexGuard guard(groupLock_);
    if (members_.empty()) return;
    for (GroupMember& member : members_) {
      CSocketEntry* socket = member.socket;
      const bool receiving =
          member.recvState == GroupMemberState::IDLE || member.recvState == GroupMemberState::RUNNING;
      const bool sending =
          member.sendState == GroupMemberState::IDLE || member.sendState == GroupMemberState::RUNNING;
      if (socket == nullptr) continue;
      if (receiving && socket->ReadReady()) readReady = true;
      if (sending && socket->WriteReady()) writeReady = true;
      if (!socket->IsBroken()) allBroken = false;
    }
  }
  int32_t events = 0;
  if (readReady) events |= SRT_EPOLL_READ;
  if (writeReady) events |= SRT_EPOLL_WRITE;
  if (allBroken) events |= SRT_EPOLL_ERROR;
  if (events == 0) return;
  // Only the new container is told the present state, so the others get no repeated events.
  std::set<int> only{epollId};
  epoll.update_events(groupId_, only, events, true);
}

void CUDTGroup::clearEpollReadiness(int epollId) {
  std::set<int> only{epollId};
  // The error event is left alone, so a container keeps reporting a failed group.
  socketTable_.epoll().update_events(groupId_, only, SRT_EPOLL_READ | SRT_EPOLL_WRITE, false);
}

void CUDTGroup::unsubscribeEpoll(int epollId) { socketTable_.epoll().removeSubscriber(epollSubscribers_, epollId); }

void CUDTGroup::restartStatistics(TimePoint now) {
  MutexGuard guard(groupLock_);
  statsStart_ = now;
}

// The caller must hold the group lock, since the member list is walked here and in
// fillGroupData().
void CUDTGroup::finishSend(int length, MessageControl& control) {
  stats_.sent.add(1, static_cast<uint64_t>(length));
  fillGroupData(control);
  bool anyWritable = false;
  for (GroupMember& member : members_) {
    if (member.socket != nullptr && member.socket->WriteReady()) anyWritable = true;
  }
  // Write readiness is withdrawn only when no member can take more, as one writable link keeps the
  // group writable.
  if (!anyWritable) raiseEvents(SRT_EPOLL_WRITE, false);
}

void CUDTGroup::raiseSendFailure() {
  // Write readiness goes first, so a waiter woken by the error does not also see the group as
  // writable.
  raiseEvents(SRT_EPOLL_WRITE, false);
  raiseEvents(SRT_EPOLL_ERROR, true);
}

}  // namespace srt
