// Sending on a group: the entry shared by both types and the broadcast send, which puts every
// message on every usable link under one packet sequence number.
#include <map>
#include <vector>

#include "srtcore/api.h"
#include "srtcore/group.h"
#include "srtcore/logging.h"
#include "srtcore/srt.h"

namespace srt {

namespace {

// Subtracting a default-constructed TimePoint turns the current time into a duration, which is the
// form the conversion takes.
int64_t NowMicroseconds() { return Clock::ToMicroseconds(Clock::Now() - TimePoint()); }

// One link a send tried.
struct SendRecord {
  // The id is kept beside the pointer because the group lock is dropped before the outcomes are
  // sorted. The id can be looked up again, while the pointer may by then refer to a member that is
  // gone.
  int32_t socketId;
  GroupMember* member;
  int result;
  int errorCode;  // major * 1000 + minor, 0 when it succeeded
};

}  // namespace

int CUDTGroup::send(const char* data, int length, MessageControl& control) {
  switch (type_) {
    case GroupType::BROADCAST:
      return sendBroadcast(data, length, control);
    case GroupType::BACKUP:
      return sendBackup(data, length, control);
  }
  SRT_LOG(logs::gm.error) << "CUDTGroup::send: not implemented for type #" << static_cast<int>(type_);
  throw CUDTException(1, 3, 0);
}

// Takes the group lock held and returns with it held, but releases it in between, so members may
// change or the group may start closing during the call. Pointers to members taken earlier must
// not be trusted afterwards. An empty list returns at once without unlocking.
void CUDTGroup::closeSockets(std::vector<int32_t>& ids, MutexGuard& groupGuard) {
  if (ids.empty()) return;
  {
    // Declared before the table guard so that it is destroyed after it: the table lock is released
    // first, and only then is the group lock taken back. The two are never held in the order
    // group, then table.
    Unlocked unlocked(groupGuard);
    MutexGuard table(socketTable_.socketTableLock());
    for (int32_t id : ids) {
      // Marked broken as well as closed: the collector then takes the socket out of the table
      // and the group, whatever state its connection is in.
      if (CSocketEntry* entry = socketTable_.FindSocketUnlocked(id)) entry->MarkClosed();
    }
  }
  ids.clear();
}

// Sorts the members by state, sends on the running links and then on the idle ones, and closes
// dead links. One link taking the whole message is enough for success. If none did but some were
// only blocked, it can wait for those and try once more.
int CUDTGroup::sendBroadcast(const char* data, int length, MessageControl& control) {
  if (length < 1) throw CUDTException(5, 3, 0);

  MutexGuard guard(groupLock_);
  validateMembers(guard);

  std::vector<GroupMember*> sendable;
  std::vector<GroupMember*> idlers;
  std::vector<int32_t> pending;
  std::vector<int32_t> wipeme;
  for (GroupMember& member : members_) {
    CSocketEntry* socket = member.socket;
    // The null test comes first, so the cases below that use the socket never see a null one.
    if (member.sendState != GroupMemberState::BROKEN && (socket == nullptr || socket->core().isBroken())) {
      member.sendState = GroupMemberState::BROKEN;
      member.setReceiveState(GroupMemberState::BROKEN);
      wipeme.push_back(member.socketId);
      continue;
    }
    switch (member.sendState) {
      case GroupMemberState::BROKEN:
        wipeme.push_back(member.socketId);
        break;
      case GroupMemberState::IDLE: {
        const int status = socket->GetStatus();
        if (status == SOCKET_CONNECTED) {
          idlers.push_back(&member);
        } else if (status < SOCKET_CONNECTED) {
          // Status values are compared by order: below connected means the link is still on its
          // way there, above it means the link is past use.
          pending.push_back(member.socketId);
        } else {
          wipeme.push_back(member.socketId);
        }
        break;
      }
      case GroupMemberState::RUNNING:
        sendable.push_back(&member);
        break;
      default:
        pending.push_back(member.socketId);
        break;
    }
  }

  // Every link stamps the same source time.
  if (control.sourceTimeUs == 0) control.sourceTimeUs = NowMicroseconds();

  // Here and in the next variable, -1 means that no link has taken the message yet.
  int32_t lastSchedule = -1;
  int32_t currentSequence = -1;
  std::vector<SendRecord> records;
  CUDTException pendingError(0, 0, 0);
  // Catches the exception of a failing link, so that one bad link does not stop the message from
  // going out on the others.
  auto sendOn = [&](GroupMember& member) {
    int result = -1;
    int code = 0;
    try {
      result = member.socket->core().sendmsg2(data, length, control);
    } catch (const CUDTException& e) {
      pendingError = e;
      code = e.GetErrorCode();
      result = -1;
    }
    records.push_back(SendRecord{member.socketId, &member, result, code});
    member.sendResult = result;
    member.lastStatus = member.socket->GetStatus();
    return result;
  };

  for (GroupMember* member : sendable) {
    if (sendOn(*member) == -1) continue;
    lastSchedule = member->socket->core().nextScheduledSequence();
    // If the running links sent under 500 and an idle link would use 200 next, the loop below
    // moves that link to 500 before it sends.
    currentSequence = control.packetSequence;
  }
  for (GroupMember* member : idlers) {
    if (member->socket->group == nullptr) continue;
    CUDT& engine = member->socket->core();
    // An idle link sends this message under the number the running links gave it.
    if (currentSequence != -1 && currentSequence != engine.nextScheduledSequence()) {
      engine.overrideSndSeqNo(currentSequence);
    }
    if (sendOn(*member) == -1) continue;
    currentSequence = control.packetSequence;
    // Set only after a successful send, so a link that failed its first message is never counted
    // as running.
    member->sendState = GroupMemberState::RUNNING;
    lastSchedule = engine.nextScheduledSequence();
  }
  if (lastSchedule != -1) schedSeqNo_ = lastSchedule;

  CEPoll& epoll = socketTable_.epoll();
  if (!pending.empty()) {
    if (epoll.hasNoSubscriptions(*sndEpoll_)) {
      SRT_LOG(logs::gm.error) << "grp/sendBroadcast: IPE: reported pending sockets, but EID is empty - wiping pending!";
      // With no subscriptions no event could be reported for these links, so they are closed
      // instead of polled.
      wipeme.insert(wipeme.end(), pending.begin(), pending.end());
    } else {
      const std::map<int32_t, int32_t> ready = pollSendLinks(guard);
      if (closing_) throw CUDTException(2, 1, 0);
      const int32_t none = 0;
      for (int32_t id : pending) {
        const auto found = ready.find(id);
        // Only an error removes a pending link; one without it stays in the group for a later
        // send.
        if (found == ready.end() || (found->second & SRT_EPOLL_ERROR) == 0) continue;
        wipeme.push_back(id);
        epoll.update_usock(sndEpollId_, id, &none);
      }
      epoll.clear_ready_usocks(*sndEpoll_, SRT_EPOLL_WRITE);
    }
  }

  if (closing_) throw CUDTException(2, 1, 0);
  closeSockets(wipeme, guard);
  // Checked again because closing the sockets released the group lock.
  if (closing_) throw CUDTException(2, 1, 0);

  // The links' outcomes, for the members still in the group now that the sockets went.
  std::vector<GroupMember*> successful;
  std::vector<GroupMember*> blocked;
  {
    // The table lock has to be taken before the group lock, so the group lock is given up and
    // taken again after it.
    guard.Unlock();
    MutexGuard tableAgain(socketTable_.socketTableLock());
    guard.Lock();
    for (const SendRecord& record : records) {
      CSocketEntry* entry = socketTable_.FindSocketUnlocked(record.socketId);
      // The member is reached through the socket entry, since the recorded pointer may be stale
      // after the unlock.
      if (entry == nullptr || entry->group != this || entry->memberRecord == nullptr) continue;
      GroupMember* member = entry->memberRecord;
      if (record.result == length) {
        successful.push_back(member);
      } else if (record.errorCode == 6001) {
        // 6001 is major 6 times 1000 plus minor 1: the link could not take the message now, but is
        // not broken.
        blocked.push_back(member);
      } else {
        member->sendState = GroupMemberState::BROKEN;
      }
    }
  }
  if (closing_) throw CUDTException(2, 1, 0);

  auto allFailed = [&]() {
    raiseSendFailure();
    throw CUDTException(2, 1, 0);
  };

  bool waited = false;
  if (successful.empty()) {
    if (blocked.empty() || !syncSend_) allFailed();
    raiseEvents(SRT_EPOLL_WRITE, false);
    if (!syncSend_) throw CUDTException(6, 1, 0);
    const int32_t events = SRT_EPOLL_WRITE | SRT_EPOLL_ERROR;
    for (GroupMember* member : blocked) socketTable_.EpollAddSocket(sndEpollId_, member->socket, &events);
    std::map<int32_t, int32_t> ready;
    {
      Unlocked unlocked(guard);
      epoll.swait(*sndEpoll_, ready, sndTimeoutMs_, true);
    }
    if (closing_) throw CUDTException(2, 1, 0);
    // First-round results are dropped so that only the retry decides which links are closed at the
    // end.
    records.clear();
    sendable.clear();
    // Members are walked afresh and matched by id, as the list may have changed while the lock was
    // released for the wait.
    for (GroupMember& member : members_) {
      const auto found = ready.find(member.socketId);
      if (found == ready.end()) continue;
      if ((found->second & SRT_EPOLL_ERROR) != 0) {
        member.sendState = GroupMemberState::BROKEN;
      } else if ((found->second & SRT_EPOLL_WRITE) != 0) {
        sendable.push_back(&member);
      }
    }
    for (GroupMember* member : sendable) sendOn(*member);
    for (const SendRecord& record : records) {
      if (record.result == length) {
        successful.push_back(record.member);
      } else {
        record.member->sendState = GroupMemberState::BROKEN;
      }
    }
    if (successful.empty()) allFailed();
    waited = true;
  }

  // A link that cannot keep up leaves a broadcast group.
  if (!waited) {
    // Not done after a wait, when these pointers may be stale and the retry has already judged the
    // links that became ready.
    for (GroupMember* member : blocked) member->sendState = GroupMemberState::BROKEN;
  }
  std::vector<int32_t> failed;
  for (const SendRecord& record : records) {
    if (record.result == -1) failed.push_back(record.socketId);
  }
  closeSockets(failed, guard);

  finishSend(length, control);
  return length;
}

}  // namespace srt
