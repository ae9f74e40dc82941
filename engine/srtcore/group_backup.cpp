// The backup send: one link carries the stream while the others stand by. Each send qualifies
// the links from their timing and loss signals, activates a stand-by link when no active link is
// stable (or one of higher weight stands by), silences links that became redundant, closes
// broken ones and waits for a blocked link to take the message.
#include <algorithm>
#include <map>
#include <vector>

#include "srtcore/api.h"
#include "srtcore/congctl.h"
#include "srtcore/group.h"
#include "srtcore/logging.h"
#include "srtcore/srt.h"

namespace srt {

namespace {

// The fresh period outlasts its own silence limit by this much. With 120 ms latency and a 60 ms
// stability timeout, a fresh link may stay silent for 120 ms and counts as fresh for 170 ms, so it
// is still judged by the wider limit at the moment it exceeds it.
constexpr int64_t kFreshActivationMarginUs = 50000;
// A recovering link stays wary for this many latencies: 480 ms at a latency of 120 ms.
constexpr int kWaryLatencyFactor = 4;

int64_t Microseconds(TimePoint time) { return Clock::ToMicroseconds(time - TimePoint()); }

// BROKEN takes the default branch of updateMemberTimes, which zeroes all three times and ignores
// the time passed in, so an empty TimePoint will do.
void ClearLinkTimes(CUDT& engine) { CUDTGroup::updateMemberTimes(engine, BackupMemberState::BROKEN, TimePoint()); }

// Zero means unset. The exchange succeeds only from zero, so repeated calls during one spell keep
// the time it began, and durations are measured from that start rather than from the latest send.
void SetIfUnset(std::atomic<int64_t>& ticks, TimePoint now) {
  int64_t unset = 0;
  ticks.compare_exchange_strong(unset, now.Ticks());
}

}  // namespace

// ---- The working record.

void SendBackupCtx::recordMember(GroupMember* member, BackupMemberState state) {
  entries_.push_back(Entry{member, member != nullptr ? member->socketId : -1, state});
  // UNKNOWN is -1 and would index before the array, so such an entry is stored without being
  // counted.
  if (state >= BackupMemberState::PENDING && state <= BackupMemberState::ACTIVE_STABLE) {
    ++counts_[static_cast<int>(state)];
  }
  const uint16_t weight = member != nullptr ? member->weight : 0;
  // The two maxima are raised only here. A later updateMemberState moves the counts but not the
  // maxima, which therefore describe the links as they were first qualified in this send.
  if (state == BackupMemberState::STANDBY) maxStandbyWeight_ = std::max(maxStandbyWeight_, weight);
  if (IsActiveBackupState(state)) maxActiveWeight_ = std::max(maxActiveWeight_, weight);
}

// Moves the member's entry from one count to the other, so that each count keeps matching the
// entries in that state. The entry is found by comparing addresses and the member is not
// dereferenced, which lets revalidateEntries pass a record that has already left the group.
void SendBackupCtx::updateMemberState(GroupMember* member, BackupMemberState state) {
  for (Entry& entry : entries_) {
    if (entry.member != member) continue;
    if (entry.state >= BackupMemberState::PENDING) --counts_[static_cast<int>(entry.state)];
    entry.state = state;
    if (state >= BackupMemberState::PENDING) ++counts_[static_cast<int>(state)];
    return;
  }
  SRT_LOG(logs::gm.error) << "IPE: SendBackupCtx::updateMemberState failed to locate member";
}

int SendBackupCtx::countByState(BackupMemberState state) const {
  if (state < BackupMemberState::PENDING || state > BackupMemberState::ACTIVE_STABLE) return 0;
  return counts_[static_cast<int>(state)];
}

// Puts the preferred link first. The enum's numeric order decides between equal weights, so
// ACTIVE_STABLE (6) precedes ACTIVE_FRESH (5), and STANDBY (1) comes after both. Two stand-by
// links of weight 10 with ids 7 and 3 are tried as 3, then 7.
void SendBackupCtx::sortByWeightAndState() {
  std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
    if (a.member != nullptr && b.member != nullptr && a.member->weight != b.member->weight) {
      return a.member->weight > b.member->weight;
    }
    if (a.state != b.state) return a.state > b.state;
    return a.socketId < b.socketId;
  });
}

// ---- Link times.

void CUDTGroup::updateMemberTimes(CUDT& engine, BackupMemberState state, TimePoint now) {
  switch (state) {
    case BackupMemberState::ACTIVE_UNSTABLE:
      engine.freshActivationTicks_ = 0;
      SetIfUnset(engine.unstableSinceTicks_, now);
      // A relapse cancels the wary period, so a later recovery has to serve the whole of it again.
      engine.warySinceTicks_ = 0;
      break;
    case BackupMemberState::ACTIVE_UNSTABLE_WARY:
      // The unstable time is deliberately left standing: sendBackup_CheckUnstableSockets measures
      // the whole spell from it, the wary part included.
      SetIfUnset(engine.warySinceTicks_, now);
      break;
    case BackupMemberState::ACTIVE_FRESH:
      SetIfUnset(engine.freshActivationTicks_, now);
      engine.unstableSinceTicks_ = 0;
      engine.warySinceTicks_ = 0;
      break;
    default:
      engine.freshActivationTicks_ = 0;
      engine.unstableSinceTicks_ = 0;
      engine.warySinceTicks_ = 0;
      break;
  }
}

void CUDTGroup::endFreshIfIdle(GroupMember& member) {
  CUDT& engine = member.socket->core();
  // A zero activation time means there is no fresh period to end. While blocks remain in the send
  // buffer the period is left alone, and no keepalive goes out.
  if (engine.freshActivationTicks_ == 0 || engine.sendBuffer() == nullptr) return;
  if (engine.sendBuffer()->GetCurrentBlockCount() != 0) return;
  engine.freshActivationTicks_ = 0;
  const int32_t idle = 1;
  engine.sendCtrl(UMSG_KEEPALIVE, &idle);
}

// ---- Qualification.

void CUDTGroup::sendBackup_ClassifyMembers(SendBackupCtx& ctx, TimePoint now) {
  for (GroupMember& member : members_) {
    CSocketEntry* socket = member.socket;
    if (member.sendState == GroupMemberState::BROKEN) {
      if (socket != nullptr) ClearLinkTimes(socket->core());
      ctx.recordMember(&member, BackupMemberState::BROKEN);
      continue;
    }
    // The engine broke since the last send, so both directions are marked here; later sends then
    // take the shorter branch above.
    if (socket == nullptr || socket->core().isBroken()) {
      member.sendState = GroupMemberState::BROKEN;
      member.setReceiveState(GroupMemberState::BROKEN);
      if (socket != nullptr) ClearLinkTimes(socket->core());
      ctx.recordMember(&member, BackupMemberState::BROKEN);
      continue;
    }
    CUDT& engine = socket->core();
    if (member.sendState == GroupMemberState::IDLE) {
      const int status = socket->GetStatus();
      // A status beyond connected means the socket is on its way out. The member's own states stay
      // as they are, but the BROKEN entry makes sendBackup_CloseBrokenSockets mark the socket
      // closed within this same send.
      if (status > SOCKET_CONNECTED) {
        ClearLinkTimes(engine);
        ctx.recordMember(&member, BackupMemberState::BROKEN);
        continue;
      }
      const BackupMemberState state =
          status == SOCKET_CONNECTED ? BackupMemberState::STANDBY : BackupMemberState::PENDING;
      updateMemberTimes(engine, state, now);
      ctx.recordMember(&member, state);
      if (state == BackupMemberState::STANDBY) endFreshIfIdle(member);
    } else if (member.sendState == GroupMemberState::RUNNING) {
      // The link is qualified before its times are updated, because the verdict depends on the
      // times left by the previous send.
      const BackupMemberState state = sendBackup_QualifyActiveState(member, now);
      updateMemberTimes(engine, state, now);
      ctx.recordMember(&member, state);
    } else {
      ClearLinkTimes(engine);
      ctx.recordMember(&member, BackupMemberState::PENDING);
    }
  }
}

// Judges a running link in this order: silence for too long, new sender drops, still fresh, still
// wary, stable. The order matters, since a fresh link is excused its drops but not its silence.
// Apart from the drop snapshot nothing is written here; the caller records the verdict through
// updateMemberTimes.
BackupMemberState CUDTGroup::sendBackup_QualifyActiveState(GroupMember& member, TimePoint now) {
  CUDT& engine = member.socket->core();
  const int64_t latencyUs = static_cast<int64_t>(engine.peerTsbpdDelayMs_) * 1000;
  const int64_t stabilityUs = minStabilityTimeoutUs_;
  const int64_t responseUs = 2 * static_cast<int64_t>(engine.srtt_) + 4 * static_cast<int64_t>(engine.rttVar_);
  const TimePoint fresh(engine.freshActivationTicks_.load());

  const int64_t freshLimitUs = std::max(latencyUs, stabilityUs);
  const bool isFresh = fresh.Ticks() != 0 && now - fresh <= Clock::FromMicroseconds(freshLimitUs + kFreshActivationMarginUs);
  // The limit follows the round trip but stays within the latency. With 120 ms latency, a 60 ms
  // stability timeout, srtt 30 ms and variance 5 ms, the response time is 2*30 + 4*5 = 80 ms and
  // so is the limit. With srtt 100 ms and variance 10 ms it would be 240 ms, cut to 120 ms.
  const int64_t limitUs = isFresh ? freshLimitUs : std::min(latencyUs, std::max(stabilityUs, responseUs));

  const TimePoint lastResponse(engine.lastResponseTime_.load());
  // A link that stood by may have had its last response long ago. Counting from the activation
  // when that is later gives it the full limit to answer.
  const TimePoint reference = std::max(lastResponse, fresh);
  if (now - reference > Clock::FromMicroseconds(limitUs)) return BackupMemberState::ACTIVE_UNSTABLE;

  int64_t drops;
  {
    MutexGuard stats(engine.statsLock_);
    drops = engine.stats_.sendDropped.packetsTotal;
  }
  // The counter is a running total, so only a change since the snapshot signals new loss. The
  // snapshot moves on even for a fresh link, so the drops excused now are not held against it
  // after the fresh period.
  if (drops != member.sndDropSnapshot) {
    member.sndDropSnapshot = drops;
    return isFresh ? BackupMemberState::ACTIVE_FRESH : BackupMemberState::ACTIVE_UNSTABLE;
  }
  if (isFresh) return BackupMemberState::ACTIVE_FRESH;

  const TimePoint wary(engine.warySinceTicks_.load());
  // Once the wary time has run out, the link is reported stable even though its unstable time is
  // still set; updateMemberTimes then clears both.
  if (wary.Ticks() != 0) {
    if (now - wary <= Clock::FromMicroseconds(kWaryLatencyFactor * latencyUs)) {
      return BackupMemberState::ACTIVE_UNSTABLE_WARY;
    }
    SRT_LOG(logs::gm.note) << "grp/sendBackup: @" << member.socketId << " wary->stable after "
                           << Clock::ToMilliseconds(now - wary) << " ms";
    return BackupMemberState::ACTIVE_STABLE;
  }
  // First good verdict after an unstable spell: the wary period starts now, when updateMemberTimes
  // stores its beginning.
  if (engine.unstableSinceTicks_ != 0) return BackupMemberState::ACTIVE_UNSTABLE_WARY;
  return BackupMemberState::ACTIVE_STABLE;
}

// ---- Sending on the active links.

bool CUDTGroup::sendBackup_CheckSendStatus(GroupMember& member, int32_t lastSeq, int sendResult,
                                           int32_t& currentSeq, const MessageControl& control, int& result) {
  if (sendResult == -1) return false;
  if (currentSeq == -1) {
    currentSeq = control.packetSequence;
  } else if (lastSeq != currentSeq) {
    SRT_LOG(logs::gm.error) << "grp/sendBackup: @" << member.socketId
                            << ": IPE: another running link seq discrepancy: %" << lastSeq << " vs. previous %"
                            << currentSeq << " - fixing";
    // Its following packets then carry the numbers the other links give them.
    member.socket->core().overrideSndSeqNo(SeqNo::next(currentSeq));
  }
  result = sendResult;
  return true;
}

int CUDTGroup::sendBackup_SendOnActiveLinks(const char* data, int length, MessageControl& control, TimePoint now,
                                            int32_t& currentSeq, int& successful, SendBackupCtx& ctx,
                                            CUDTException& pendingError) {
  // Fixed once before the loop, so that every link is handed the same source time for the message.
  if (control.sourceTimeUs == 0) control.sourceTimeUs = Microseconds(now);
  int result = -1;
  for (SendBackupCtx::Entry& entry : ctx.entries()) {
    if (entry.member == nullptr || !IsActiveBackupState(entry.state)) continue;
    GroupMember& member = *entry.member;
    CUDT& engine = member.socket->core();
    // Read before the send, since it is the number this link was going to give the message.
    const int32_t lastSeq = engine.nextScheduledSequence();
    int sendResult = -1;
    int code = 0;
    try {
      sendResult = engine.sendmsg2(data, length, control);
    } catch (const CUDTException& e) {
      pendingError = e;
      code = e.GetErrorCode();
      sendResult = -1;
    }
    if (sendBackup_CheckSendStatus(member, lastSeq, sendResult, currentSeq, control, result)) {
      ++successful;
      // With several successful links the last one's estimate remains; a stand-by link activated
      // later in this send starts from it.
      if (engine.sendBuffer() != nullptr) ctx.takeRateSnapshot(engine.sendBuffer()->inputRateEstimator());
    } else if (code == 6001) {
      SetIfUnset(engine.unstableSinceTicks_, now);
      engine.freshActivationTicks_ = 0;
      engine.warySinceTicks_ = 0;
      ctx.updateMemberState(&member, BackupMemberState::ACTIVE_UNSTABLE);
    }
    member.sendResult = sendResult;
    member.lastStatus = member.socket->GetStatus();
  }
  return result;
}

// Activates at most one stand-by link per send and stops at the first that takes the message.
// Unstable and wary links do not count as good enough, so a group with nothing better tries a
// stand-by link on each send.
void CUDTGroup::sendBackup_TryActivateStandbyIfNeeded(const char* data, int length, bool& nothingSucceeded,
                                                      MessageControl& control, int32_t& currentSeq, int& result,
                                                      SendBackupCtx& ctx, CUDTException& pendingError,
                                                      TimePoint now) {
  const int standby = ctx.countByState(BackupMemberState::STANDBY);
  if (standby == 0) return;
  if (ctx.countByState(BackupMemberState::ACTIVE_STABLE) > 0 || ctx.countByState(BackupMemberState::ACTIVE_FRESH) > 0) {
    // Equal weight is no reason to switch: with an active link of weight 5, a stand-by of 5 stays
    // in reserve while one of 10 is tried.
    if (ctx.maxStandbyWeight() <= ctx.maxActiveWeight()) return;
    SRT_LOG(logs::gm.note) << "grp/sendBackup: trying to activate a stand-by link (" << standby << " available). "
                           << "Reason: max active weight " << ctx.maxActiveWeight() << ", max stand by weight "
                           << ctx.maxStandbyWeight();
  } else {
    SRT_LOG(logs::gm.note) << "grp/sendBackup: trying to activate a stand-by link (" << standby << " available). "
                           << "Reason: no stable links";
  }

  // After sorting, the first STANDBY entry met is the heaviest one, with the lower socket id first
  // among equals.
  ctx.sortByWeightAndState();
  for (SendBackupCtx::Entry& entry : ctx.entries()) {
    if (entry.member == nullptr || entry.state != BackupMemberState::STANDBY) continue;
    GroupMember& member = *entry.member;
    CUDT& engine = member.socket->core();
    // The link starts at the rate the group's input has now.
    if (engine.sendBuffer() != nullptr) {
      engine.sendBuffer()->setInputRateEstimator(ctx.rateSnapshot());
      engine.updateCC(CC_EVENT_GROUP_SYNC, CcEventArg::OfNumber(0));
    }
    int sendResult = -1;
    bool blocked = false;
    try {
      if (currentSeq != -1) {
        // The message has its number already: the link sends everything it lacks.
        sendResult = sendBackupRexmit(engine, control);
      } else {
        sendResult = engine.sendmsg2(data, length, control);
        // No number existed until this link gave one, so the message can be put into the group's
        // buffer only now, with the control the send has filled in.
        if (sendResult != -1) {
          currentSeq = control.packetSequence;
          addMessageToBuffer(data, length, control);
        }
      }
    } catch (const CUDTException& e) {
      blocked = e.GetErrorCode() == 6001;
      if (blocked) pendingError = e;
      sendResult = -1;
    }
    member.sendResult = sendResult;
    member.lastStatus = member.socket->GetStatus();
    // A blocked link is not at fault: it keeps its STANDBY entry and its IDLE state and can be
    // tried again on the next send.
    if (blocked) {
      SRT_LOG(logs::gm.warn) << "@" << member.socketId << " FAILED (" << "blocked"
                             << "), trying to activate another link.";
      continue;
    }
    // Any other failure gives a BROKEN entry, so the socket is marked closed later in this send.
    if (sendResult == -1) {
      ClearLinkTimes(engine);
      ctx.updateMemberState(&member, BackupMemberState::BROKEN);
      SRT_LOG(logs::gm.warn) << "@" << member.socketId << " FAILED (" << "ERROR"
                             << "), trying to activate another link.";
      continue;
    }
    // From the next send on, the link is judged by sendBackup_QualifyActiveState, starting with
    // the fresh period that begins here.
    member.sendState = GroupMemberState::RUNNING;
    SetIfUnset(engine.freshActivationTicks_, now);
    engine.unstableSinceTicks_ = 0;
    engine.warySinceTicks_ = 0;
    ctx.updateMemberState(&member, BackupMemberState::ACTIVE_FRESH);
    nothingSucceeded = false;
    result = sendResult;
    SRT_LOG(logs::gm.note) << "@" << member.socketId << " FRESH-ACTIVATED";
    return;
  }
}

// ---- Housekeeping.

void CUDTGroup::revalidateEntries(SendBackupCtx& ctx) {
  for (SendBackupCtx::Entry& entry : ctx.entries()) {
    if (entry.member == nullptr) continue;
    if (findMember(entry.socketId) == entry.member) continue;
    // Left the group while the lock was given up.
    ctx.updateMemberState(entry.member, BackupMemberState::BROKEN);
    entry.member = nullptr;
  }
}

// Finds links that failed while still connecting. Only an error event matters here; a pending link
// without one keeps its entry.
void CUDTGroup::sendBackup_CheckPendingSockets(SendBackupCtx& ctx, MutexGuard& groupGuard) {
  if (ctx.countByState(BackupMemberState::PENDING) == 0) return;
  CEPoll& epoll = socketTable_.epoll();
  if (epoll.hasNoSubscriptions(*sndEpoll_)) {
    SRT_LOG(logs::gm.error) << "grp/send*: IPE: reported pending sockets, but EID is empty - wiping pending!";
    return;
  }
  const std::map<int32_t, int32_t> ready = pollSendLinks(groupGuard);
  // The poll above gave up the group lock, so members may have left and the group may have begun
  // closing. Both have to be settled before the entries are used.
  revalidateEntries(ctx);
  if (closing_ || epoll.hasNoSubscriptions(*sndEpoll_)) throw CUDTException(2, 1, 0);
  const int32_t none = 0;
  for (SendBackupCtx::Entry& entry : ctx.entries()) {
    if (entry.member == nullptr || entry.state != BackupMemberState::PENDING) continue;
    const auto found = ready.find(entry.socketId);
    if (found == ready.end() || (found->second & SRT_EPOLL_ERROR) == 0) continue;
    if (entry.member->socket != nullptr) ClearLinkTimes(entry.member->socket->core());
    ctx.updateMemberState(entry.member, BackupMemberState::BROKEN);
    epoll.update_usock(sndEpollId_, entry.socketId, &none);
  }
  epoll.clear_ready_usocks(*sndEpoll_, SRT_EPOLL_WRITE);
}

void CUDTGroup::sendBackup_CheckUnstableSockets(SendBackupCtx& ctx, TimePoint now) {
  // Without a stable link, even a long unstable one is spared, as it may be all that is left to
  // carry the stream.
  if (ctx.countByState(BackupMemberState::ACTIVE_STABLE) == 0) return;
  if (ctx.countByState(BackupMemberState::ACTIVE_UNSTABLE) == 0 &&
      ctx.countByState(BackupMemberState::ACTIVE_UNSTABLE_WARY) == 0) {
    return;
  }
  for (const SendBackupCtx::Entry& entry : ctx.entries()) {
    if (entry.member == nullptr) continue;
    if (entry.state != BackupMemberState::ACTIVE_UNSTABLE && entry.state != BackupMemberState::ACTIVE_UNSTABLE_WARY) {
      continue;
    }
    CUDT& engine = entry.member->socket->core();
    TimePoint since(engine.unstableSinceTicks_.load());
    if (since.Ticks() == 0) {
      SRT_LOG(logs::gm.error) << "grp/send* IPE: Socket @" << entry.socketId
                              << " is qualified as unstable, but does not have the 'unstable since' timestamp. "
                                 "Still marking for closure.";
    }
    const int64_t unstableMs = Clock::ToMilliseconds(now - since);
    // The spell must reach the engine's idle timeout: with 5000 ms, a link unstable for 4999 ms is
    // left alone and one at 5000 ms is asked to break. The entry keeps its state, so this send
    // does not close the socket itself.
    if (unstableMs < engine.config().peerIdleTimeoutMs) continue;
    engine.setBreakAsUnstable(true);
    SRT_LOG(logs::gm.warn) << "grp/send*: Socket @" << entry.socketId << " is unstable for " << unstableMs
                           << "ms - requesting breakage.";
  }
}

void CUDTGroup::sendBackup_CloseBrokenSockets(SendBackupCtx& ctx, MutexGuard& groupGuard) {
  if (ctx.countByState(BackupMemberState::BROKEN) == 0) return;
  // Ids are collected instead of pointers, because members and sockets may disappear while no lock
  // is held. Entries that have lost their member are included through their stored id.
  std::vector<int32_t> ids;
  for (const SendBackupCtx::Entry& entry : ctx.entries()) {
    if (entry.state == BackupMemberState::BROKEN) ids.push_back(entry.socketId);
  }
  {
    // The table lock has to come before the group lock, so the group lock is given up first. The
    // guards end in reverse order: the table lock is released before the group lock is taken back.
    Unlocked unlocked(groupGuard);
    MutexGuard table(socketTable_.socketTableLock());
    for (int32_t id : ids) {
      CSocketEntry* socket = socketTable_.FindSocketUnlocked(id);
      if (socket == nullptr) continue;
      SRT_LOG(logs::gm.warn) << "grp/send...: BROKEN SOCKET @" << id << " - CLOSING, to be removed from group.";
      socket->MarkClosed();
    }
  }
  revalidateEntries(ctx);
}

// Last resort when no link took the message but some active link is merely unstable, for instance
// blocked. It waits until such a link is writable and sends from the group's buffer. Returning
// with nothingSucceeded still set leaves the failure to sendBackup.
void CUDTGroup::sendBackup_RetryWaitBlocked(SendBackupCtx& ctx, int& result, bool& nothingSucceeded,
                                            MessageControl& control, CUDTException& pendingError,
                                            MutexGuard& groupGuard) {
  if (!nothingSucceeded) return;
  if (ctx.countByState(BackupMemberState::ACTIVE_UNSTABLE) == 0 &&
      ctx.countByState(BackupMemberState::ACTIVE_UNSTABLE_WARY) == 0) {
    return;
  }
  // Done here because the exceptions below leave the send without reaching finishSend, which
  // otherwise fills the group data.
  fillGroupData(control);
  raiseSendFailure();
  CEPoll& epoll = socketTable_.epoll();
  if (epoll.hasNoSubscriptions(*sndEpoll_)) throw CUDTException(2, 1, 0);
  // In non-blocking mode the caller gets the would-block error instead of a wait.
  if (!syncSend_) throw CUDTException(6, 1, 0);

  // Counted once, while dead adds up over all rounds. With two links, the first error leads to
  // another wait and the second ends the send as failed.
  const size_t links = members_.size();
  size_t dead = 0;
  for (;;) {
    if (epoll.hasNoSubscriptions(*sndEpoll_)) throw CUDTException(2, 1, 0);
    std::map<int32_t, int32_t> ready;
    int waited = 0;
    {
      Unlocked unlocked(groupGuard);
      // The timeout applies to each wait separately, so several rounds can take longer than it in
      // total.
      waited = epoll.swait(*sndEpoll_, ready, sndTimeoutMs_, true);
      // Throwing inside this scope is sound: the Unlocked destructor takes the group lock back
      // before the caller's guard releases it.
      if (waited == 0) throw CUDTException(6, 1, 0);
      for (const auto& [id, events] : ready) {
        if ((events & SRT_EPOLL_ERROR) == 0) continue;
        SocketBusyGuard socket(socketTable_.AcquireSocketById(id, false));
        if (socket) socketTable_.CloseSocket(socket.get());
        ++dead;
      }
    }
    revalidateEntries(ctx);
    if (closing_) throw CUDTException(2, 1, 0);
    if (waited == -1 || dead >= links) {
      SRT_LOG(logs::gm.error) << "grp/sendBackup: swait=>" << waited << " nlinks=" << links << " ndead=" << dead
                              << " - looxlike all links broken";
      raiseSendFailure();
      throw CUDTException(2, 1, 0);
    }
    if (members_.empty()) return;
    bool someNotReady = false;
    // Walks the current member list rather than the entries, since the wait may have changed the
    // membership.
    for (GroupMember& member : members_) {
      if (member.sendState != GroupMemberState::RUNNING || member.socket == nullptr) continue;
      const auto found = ready.find(member.socketId);
      if (found == ready.end() || (found->second & SRT_EPOLL_WRITE) == 0) {
        someNotReady = true;
        continue;
      }
      int sent = -1;
      try {
        // The link gets the message from the group's buffer along with whatever else it lacks;
        // this method has no data pointer of its own.
        sent = sendBackupRexmit(member.socket->core(), control);
      } catch (const CUDTException& e) {
        pendingError = e;
        sent = -1;
      }
      member.sendResult = sent;
      member.lastStatus = member.socket->GetStatus();
      if (sent == -1) continue;
      result = sent;
      nothingSucceeded = false;
      // Having just been blocked, the link is taken back as wary and not as stable. Its unstable
      // time is kept, so the spell goes on being measured from its start.
      SetIfUnset(member.socket->core().warySinceTicks_, Clock::Now());
      ctx.updateMemberState(&member, BackupMemberState::ACTIVE_UNSTABLE_WARY);
      return;
    }
    // Another wait makes sense only if some running link was not yet writable. If all were ready
    // and failed, or none is running, waiting again could not help.
    if (!someNotReady) return;
  }
}

// Keeps the heaviest stable link as the primary and puts lighter or equal active links back on
// stand-by. With a fresh link of weight 10, a stable one of 5 and an unstable one of 5, the fresh
// link stays active because it sorts before the primary, the stable one becomes primary, and the
// unstable one is silenced.
void CUDTGroup::sendBackup_SilenceRedundantLinks(SendBackupCtx& ctx) {
  if (ctx.countByState(BackupMemberState::ACTIVE_STABLE) == 0) return;
  ctx.sortByWeightAndState();
  bool havePrimary = false;
  int32_t primaryId = -1;
  uint16_t primaryWeight = 0;
  for (SendBackupCtx::Entry& entry : ctx.entries()) {
    if (entry.member == nullptr) continue;
    GroupMember& member = *entry.member;
    auto silence = [&]() {
      if (member.socket != nullptr) ClearLinkTimes(member.socket->core());
      ctx.updateMemberState(&member, BackupMemberState::STANDBY);
      if (member.sendState == GroupMemberState::RUNNING) {
        // IDLE makes the next send classify the link as STANDBY again while its connection stays
        // up.
        member.sendState = GroupMemberState::IDLE;
      } else {
        SRT_LOG(logs::gm.error) << "grp/sendBackup: IPE: misidentified a non-running link @" << member.socketId
                                << " as active";
      }
    };
    switch (entry.state) {
      case BackupMemberState::ACTIVE_STABLE:
        if (!havePrimary) {
          havePrimary = true;
          primaryId = member.socketId;
          primaryWeight = member.weight;
          break;
        }
        SRT_LOG(logs::gm.note) << "grp/sendBackup: silencing stable member @" << member.socketId << " (weight "
                               << member.weight << ") in favor of @" << primaryId << " (weight " << primaryWeight
                               << ")";
        silence();
        break;
      case BackupMemberState::ACTIVE_FRESH:
      case BackupMemberState::ACTIVE_UNSTABLE:
      case BackupMemberState::ACTIVE_UNSTABLE_WARY:
        if (!havePrimary || primaryWeight < member.weight) break;
        SRT_LOG(logs::gm.note) << "grp/sendBackup: silencing member @" << member.socketId << " (weight "
                               << member.weight << " " << BackupMemberStateName(static_cast<int>(entry.state))
                               << ") in favor of @" << primaryId << " (weight " << primaryWeight << ")";
        silence();
        break;
      default:
        break;
    }
  }
}

// ---- The send.

int CUDTGroup::sendBackup(const char* data, int length, MessageControl& control) {
  if (length <= 0) throw CUDTException(5, 3, 0);
  if (length > MAX_MESSAGE_SIZE) {
    SRT_LOG(logs::gm.error) << "grp/send(backup): buffer size=" << length << " exceeds maximum allowed in live mode";
    throw CUDTException(5, 3, 0);
  }

  MutexGuard guard(groupLock_);
  validateMembers(guard);

  const TimePoint now = Clock::Now();
  SendBackupCtx ctx;
  sendBackup_ClassifyMembers(ctx, now);

  int32_t currentSeq = -1;
  int successful = 0;
  CUDTException pendingError(0, 0, 0);
  int result = sendBackup_SendOnActiveLinks(data, length, control, now, currentSeq, successful, ctx, pendingError);
  bool nothingSucceeded = successful == 0;

  // Has to come after the active links, which may have given the message its number, and before
  // the stand-by activation and the blocked retry, which can send from the buffer.
  storeForSend(data, length, currentSeq, control);
  sendBackup_TryActivateStandbyIfNeeded(data, length, nothingSucceeded, control, currentSeq, result, ctx,
                                        pendingError, now);
  sendBackup_CheckPendingSockets(ctx, guard);
  sendBackup_CheckUnstableSockets(ctx, now);

  // Checking pending sockets can give up the group lock, and so does closing the broken ones, so
  // the closing flag is read again after each.
  if (closing_) throw CUDTException(2, 1, 0);
  sendBackup_CloseBrokenSockets(ctx, guard);
  if (closing_) throw CUDTException(2, 1, 0);

  sendBackup_RetryWaitBlocked(ctx, result, nothingSucceeded, control, pendingError, guard);
  // Runs last, so that a link is silenced only once the message has had its chance on all of them.
  sendBackup_SilenceRedundantLinks(ctx);

  // Reached when no link was usable or each attempt failed without an exception leaving the steps
  // above.
  if (nothingSucceeded) {
    raiseSendFailure();
    throw CUDTException(2, 1, 0);
  }

  finishSend(length, control);
  return result;
}

// ---- Hooks of member connections.

void CUDTGroup::onKeepaliveReceived(GroupMember* member) {
  if (type_ != GroupType::BACKUP || member == nullptr) return;
  MutexGuard guard(groupLock_);
  // A keepalive from the peer shows that it has turned this link idle, so its next data packet has
  // to be reported to the group again.
  if (member->recvState == GroupMemberState::RUNNING) member->setReceiveState(GroupMemberState::IDLE);
  // During the fresh period the sending side is left RUNNING; otherwise a keepalive crossing with
  // the activation would put the link straight back on stand-by.
  if (member->sendState == GroupMemberState::RUNNING && member->socket != nullptr &&
      member->socket->core().freshActivationTicks_ == 0) {
    member->sendState = GroupMemberState::IDLE;
  }
}

void CUDTGroup::onKeepaliveSent(GroupMember* member) {
  if (type_ != GroupType::BACKUP || member == nullptr) return;
  MutexGuard guard(groupLock_);
  // If the receiving side was not running, the activation time is left untouched as well.
  if (member->recvState != GroupMemberState::RUNNING) return;
  member->setReceiveState(GroupMemberState::IDLE);
  if (member->socket != nullptr) member->socket->core().freshActivationTicks_ = 0;
}

void CUDTGroup::syncIdleReceivers(CSocketEntry* reporting) {
  if (type_ != GroupType::BACKUP || reporting == nullptr || reporting->group != this) return;
  // The engines are gathered under the group lock but synchronized after it is released, so
  // syncReceiverWith does not run while it is held.
  std::vector<CUDT*> idle;
  {
    MutexGuard guard(groupLock_);
    for (GroupMember& member : members_) {
      if (member.socket == nullptr || member.socket == reporting) continue;
      // A running receiver is left out because it follows its own packets; idle ones get none and
      // take their position from the reporting link.
      if (member.recvState != GroupMemberState::IDLE || !member.socket->core().isConnected()) continue;
      idle.push_back(&member.socket->core());
    }
  }
  for (CUDT* engine : idle) engine->syncReceiverWith(reporting->core());
}

}  // namespace srt
