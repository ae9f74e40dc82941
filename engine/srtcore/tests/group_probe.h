// Test access to a group's state that only connections and peers would bring it into. One
// definition for the whole test program.
#pragma once

#include <deque>

#include "srtcore/api.h"
#include "srtcore/group.h"

namespace srt_test {

struct GroupProbe {
  static std::atomic<bool>& opened(srt::CUDTGroup& g) { return g.opened_; }
  static std::atomic<bool>& connected(srt::CUDTGroup& g) { return g.connected_; }
  static std::atomic<int32_t>& scheduledSequence(srt::CUDTGroup& g) { return g.schedSeqNo_; }
  static std::atomic<int32_t>& receiveBase(srt::CUDTGroup& g) { return g.rcvBaseSeq_; }
  static std::atomic<int32_t>& ackedMessage(srt::CUDTGroup& g) { return g.ackedMsgNo_; }
  static int32_t oldestBufferedMessage(srt::CUDTGroup& g) { return g.oldestBufferedMsgNo_; }
  static std::deque<srt::BufferedMessage>& messageBuffer(srt::CUDTGroup& g) { return g.messageBuffer_; }
  static srt::GroupStatistics& stats(srt::CUDTGroup& g) { return g.stats_; }
  static std::vector<srt::StoredOption>& storedOptions(srt::CUDTGroup& g) { return g.storedOptions_; }

  // Makes the socket `id` a member of `group` as a connection would, in `send` and `recv`.
  static srt::GroupMember* join(srt::CUDTGroup& group, int32_t id,
                                srt::GroupMemberState send = srt::GroupMemberState::IDLE,
                                srt::GroupMemberState recv = srt::GroupMemberState::IDLE) {
    srt::CUDTUnited& table = srt::CUDTUnited::Instance();
    srt::MutexGuard guard(table.socketTableLock());
    srt::CSocketEntry* entry = table.FindSocketUnlocked(id);
    if (entry == nullptr) return nullptr;
    srt::GroupMember* member = group.add(srt::CUDTGroup::PrepareMemberData(entry));
    entry->group = &group;
    entry->memberRecord = member;
    srt::MutexGuard groupGuard(group.lock());
    member->sendState = send;
    member->recvState = recv;
    return member;
  }
};

}  // namespace srt_test
