// The group receive: every link receives its own copy of the stream under the same sequence
// numbers; the group always delivers the earliest message any link has ready, remembers its
// sequence as the receive base and makes every link discard what lies at or before it, so that
// each message reaches the application once.
#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "srtcore/api.h"
#include "srtcore/group.h"
#include "srtcore/logging.h"
#include "srtcore/srt.h"

namespace srt {

namespace {

// Assumed for the bytes of skipped packets while nothing has been delivered yet.
constexpr int kDefaultPayloadEstimate = 1316;
// A ready packet this far before or after the group's base is no copy of the group's stream.
constexpr int32_t kFarBehind = 0x1FFFFFFE;
constexpr int32_t kFarAhead = 0x3FFFFFFE;

}  // namespace

void CUDTGroup::recv_SplitLiveAndBroken(std::vector<CSocketEntry*>& alive, std::set<CSocketEntry*>& broken) {
  for (GroupMember& member : members_) {
    if (member.socket == nullptr || member.lastStatus == SOCKET_CONNECTING) continue;
    if (member.lastStatus > SOCKET_CONNECTED) {
      broken.insert(member.socket);
      continue;
    }
    if (broken.count(member.socket) != 0) continue;
    if (member.lastStatus == SOCKET_CONNECTED) alive.push_back(member.socket);
  }
}

std::vector<CSocketEntry*> CUDTGroup::recv_WaitForReadReady(const std::vector<CSocketEntry*>& alive,
                                                            std::set<CSocketEntry*>& broken, MutexGuard& groupGuard,
                                                            int64_t timeoutMs) {
  if (alive.empty()) {
    SRT_LOG(logs::gm.error) << "group/recv: all links broken";
    throw CUDTException(2, 2, 0);
  }
  const int32_t events = SRT_EPOLL_READ | SRT_EPOLL_ERROR;
  for (CSocketEntry* socket : alive) socketTable_.EpollAddSocket(rcvEpollId_, socket, &events);

  std::map<int32_t, int32_t> ready;
  int waited = 0;
  groupGuard.Unlock();
  try {
    waited = socketTable_.epoll().swait(*rcvEpoll_, ready, timeoutMs, false);
  } catch (const CUDTException&) {
    waited = -1;
    ready.clear();
  }
  MutexGuard table(socketTable_.socketTableLock());
  groupGuard.Lock();
  if (waited == 0) {
    table.Unlock();
    raiseEvents(SRT_EPOLL_READ, false);
    throw CUDTException(6, 2, 0);
  }

  std::vector<CSocketEntry*> result;
  for (CSocketEntry* socket : alive) {
    // A link that left the group during the wait is no longer the group's to read.
    GroupMember* member = findMember(socket->socketId);
    if (member == nullptr || member->socket != socket) continue;
    const auto found = ready.find(socket->socketId);
    if (found != ready.end()) {
      if ((found->second & SRT_EPOLL_ERROR) != 0) {
        broken.insert(socket);
      } else if ((found->second & SRT_EPOLL_READ) != 0) {
        result.push_back(socket);
      }
      continue;
    }
    CUDT& engine = socket->core();
    MutexGuard buffer(engine.rcvBufferLock_);
    if (engine.receiveBuffer_ == nullptr) continue;
    const CRcvBuffer::PacketInfo info = engine.receiveBuffer_->GetFirstStoredPacketInfo();
    if (info.sequence != -1 && !info.gap) result.push_back(socket);
  }
  return result;
}

int CUDTGroup::recv(char* data, int length, MessageControl& control) {
  MutexGuard guard(groupLock_);
  validateMembers(guard);

  std::set<CSocketEntry*> broken;
  // The time-out holds for the whole call: a link that reports something to read, which is
  // not ready yet, must not keep the call waiting past it.
  const int64_t timeoutMs = syncRecv_ ? rcvTimeoutMs_.load() : 0;
  const TimePoint deadline = Clock::Now() + Clock::FromMilliseconds(std::max<int64_t>(timeoutMs, 0));
  for (bool first = true; opened_ && connected_; first = false) {
    std::vector<CSocketEntry*> alive;
    recv_SplitLiveAndBroken(alive, broken);
    if (alive.empty()) {
      SRT_LOG(logs::gm.error) << "grp/recv: ALL LINKS BROKEN, ABANDONING.";
      raiseEvents(SRT_EPOLL_READ, false);
      throw CUDTException(2, 2, 0);
    }
    int64_t waitMs = timeoutMs;
    if (timeoutMs >= 0) {
      const TimePoint now = Clock::Now();
      waitMs = now < deadline ? std::max<int64_t>(1, Clock::ToMilliseconds(deadline - now)) : 0;
      if (syncRecv_ && waitMs == 0 && !first) {
        raiseEvents(SRT_EPOLL_READ, false);
        throw CUDTException(6, 2, 0);
      }
    }
    const std::vector<CSocketEntry*> ready = syncRecv_ ? recv_WaitForReadReady(alive, broken, guard, waitMs) : alive;
    if (closing_) throw CUDTException(2, 1, 0);

    const TimePoint now = Clock::Now();
    CSocketEntry* candidate = nullptr;
    int32_t candidateSeq = -1;
    for (CSocketEntry* socket : ready) {
      if (broken.count(socket) != 0) continue;
      CUDT& engine = socket->core();
      MutexGuard buffer(engine.rcvBufferLock_);
      if (engine.receiveBuffer_ == nullptr) continue;
      const int32_t base = rcvBaseSeq_;
      if (base != -1) engine.dropUpToSequence(SeqNo::next(base), 0);
      const CRcvBuffer::PacketInfo info = engine.receiveBuffer_->GetReadyPacketInfo(now);
      if (info.sequence == -1) continue;
      if (base != -1) {
        const int32_t distance = SeqNo::offset(base, info.sequence);
        if (distance <= -kFarBehind || distance >= kFarAhead) {
          SRT_LOG(logs::gm.error) << "grp/recv: $" << groupId_ << ": @" << socket->socketId
                                  << ": SEQUENCE DISCREPANCY: base=%" << base << " vs pkt=%" << info.sequence
                                  << ", setting ESECFAIL";
          engine.broken_ = true;
          CUDTUnited::Instance().WakeCollector();
          broken.insert(socket);
          continue;
        }
      }
      if (candidate == nullptr || SeqNo::compare(info.sequence, candidateSeq) < 0) {
        candidate = socket;
        candidateSeq = info.sequence;
      }
      // No link can offer anything earlier than the message right after the base.
      if (base != -1 && info.sequence == SeqNo::next(base)) break;
    }

    if (candidate != nullptr) {
      const int received = candidate->core().receiveOneMessage(data, length, control, false);
      if (received > 0) return deliverReceived(received, alive, control);
      if (received == -1) {
        SRT_LOG(logs::gm.warn) << "grp/recv: $" << groupId_ << ": @" << candidate->socketId << ": "
                               << GetThreadError().getErrorMessage() << ". Retrying next socket...";
        broken.insert(candidate);
      } else {
        SRT_LOG(logs::gm.debug) << "grp/recv: $" << groupId_ << ": @" << candidate->socketId
                                << ": Retrying next socket...";
      }
      continue;
    }
    if (!syncRecv_) {
      raiseEvents(SRT_EPOLL_READ, false);
      throw CUDTException(6, 2, 0);
    }
  }
  SRT_LOG(logs::gm.error) << "grp/recv: $" << groupId_ << ": ABANDONING: opened=" << opened_.load()
                          << " connected=" << connected_.load();
  throw CUDTException(2, 2, 0);
}

int CUDTGroup::deliverReceived(int received, const std::vector<CSocketEntry*>& alive, MessageControl& control) {
  fillGroupData(control);
  const int32_t base = rcvBaseSeq_;
  if (base != -1) {
    const int32_t distance = SeqNo::offset(base, control.packetSequence);
    if (distance >= 2) {
      const uint32_t skipped = static_cast<uint32_t>(distance - 1);
      const int average = avgRcvPayloadSize_ == -1 ? kDefaultPayloadEstimate : avgRcvPayloadSize_;
      stats_.receiveDropped.add(skipped, static_cast<uint64_t>(skipped) * static_cast<uint64_t>(average));
      SRT_LOG(logs::gm.warn) << "@" << groupId_ << " GROUP RCV-DROPPED " << skipped << " packet(s): seqno %"
                             << SeqNo::next(base) << " to %" << SeqNo::previous(control.packetSequence);
    }
  }
  rcvBaseSeq_ = control.packetSequence;
  stats_.received.add(1, static_cast<uint64_t>(received));
  avgRcvPayloadSize_ = avgRcvPayloadSize_ == -1 ? received : (received + 3 * avgRcvPayloadSize_) / 4;

  // Every link drops its copies of what was delivered.
  bool stillReadable = false;
  const int32_t after = SeqNo::next(rcvBaseSeq_.load());
  CEPoll& epoll = socketTable_.epoll();
  for (CSocketEntry* socket : alive) {
    CUDT& engine = socket->core();
    MutexGuard buffer(engine.rcvBufferLock_);
    if (engine.receiveBuffer_ == nullptr) continue;
    engine.dropUpToSequence(after, 1);
    if (engine.receiveBuffer_->IsReadyToRead(Clock::Now())) {
      stillReadable = true;
    } else {
      epoll.update_events(socket->socketId, engine.epollSubscriptions(), SRT_EPOLL_READ, false);
    }
  }
  if (!stillReadable) raiseEvents(SRT_EPOLL_READ, false);
  return received;
}

}  // namespace srt
