// CUDTGroup: a socket group, several SRT connections (members, or links) to one peer bonded
// into one logical socket. The application sends and receives through the group's id (a socket
// id with bit 30 set); a broadcast group sends every message over every link, a backup group
// over as few as possible and keeps the rest in reserve, and both merge what their links
// receive into one ordered stream. The socket table creates groups (on the application's
// request, or on a listener accepting groups when a peer's handshake names a group it does not
// know yet), owns them and destroys them once closed and unused.
//
// Locks: the socket table lock is always taken before the group lock. The group lock guards the
// member list and the members' states; a send or a receive holds it while it walks the members
// and calls into their engines, and gives it up around every wait, around closing sockets and
// around applying an option to the members. The event poller's lock guards the subscriber set.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "srtcore/clock.h"
#include "srtcore/common.h"
#include "srtcore/core.h"
#include "srtcore/epoll.h"
#include "srtcore/message_control.h"
#include "srtcore/sync.h"

struct CBytePerfMon;

namespace srt_test {
struct GroupProbe;
}  // namespace srt_test

namespace srt {

class CSocketEntry;
class CUDTUnited;
struct GroupMemberInfo;

enum class GroupType : int32_t { BROADCAST = 1, BACKUP = 2 };

// Kept apart for the sending and the receiving direction of a member.
enum class GroupMemberState : int32_t { PENDING = 0, IDLE = 1, RUNNING = 2, BROKEN = 3 };
const char* GroupMemberStateName(int state);

// How a backup send qualifies a link.
enum class BackupMemberState : int32_t {
  UNKNOWN = -1,
  PENDING = 0,
  STANDBY = 1,
  BROKEN = 2,
  ACTIVE_UNSTABLE = 3,
  ACTIVE_UNSTABLE_WARY = 4,
  ACTIVE_FRESH = 5,
  ACTIVE_STABLE = 6,
};
const char* BackupMemberStateName(int state);
inline bool IsActiveBackupState(BackupMemberState state) {
  return state >= BackupMemberState::ACTIVE_UNSTABLE && state <= BackupMemberState::ACTIVE_STABLE;
}

// One link of a group; the group's member list owns these records, the socket entry points back
// at its own.
struct GroupMember {
  int32_t socketId = -1;
  CSocketEntry* socket = nullptr;
  int32_t token = -1;
  int lastStatus = 1;  // the socket's status as a send or a receive last saw it (INIT at first)
  GroupMemberState sendState = GroupMemberState::BROKEN;
  GroupMemberState recvState = GroupMemberState::BROKEN;  // written through setReceiveState
  int32_t sendResult = -1;
  int32_t recvResult = -1;
  SocketAddress agentAddress;
  SocketAddress peerAddress;
  uint16_t weight = 0;
  int64_t sndDropSnapshot = 0;  // the link's sender drops at the last backup qualification

  // Under the group lock. The member's engine learns whether a packet it receives still has
  // to tell the group (only below RUNNING), so that receiving takes no lock otherwise.
  void setReceiveState(GroupMemberState state);
};

// An option set on the group, kept for the members connected later. A passphrase's bytes are
// wiped wherever a copy of the record goes.
struct StoredOption {
  int32_t id = 0;
  std::vector<unsigned char> value;

  StoredOption() = default;
  StoredOption(int32_t optionId, const void* bytes, size_t length);
  StoredOption(const StoredOption& other) = default;
  StoredOption& operator=(const StoredOption& other);
  ~StoredOption();
  void wipe();
};

// A message a backup group keeps until some link acknowledged it.
struct BufferedMessage {
  static constexpr int CAPACITY = 1456;

  MessageControl control;
  std::unique_ptr<char[]> data;
  int length = 0;
};

// The group's traffic counters; guarded by the group lock.
struct GroupStatistics {
  TimePoint intervalStart;
  TrafficCounter sent;
  TrafficCounter received;
  TrafficCounter receiveDropped;
};

// The working record of one backup send: the members as qualified, counted per state.
class SendBackupCtx {
 public:
  struct Entry {
    GroupMember* member;
    int32_t socketId;
    BackupMemberState state;
  };

  void recordMember(GroupMember* member, BackupMemberState state);
  void updateMemberState(GroupMember* member, BackupMemberState state);
  int countByState(BackupMemberState state) const;
  // Weight descending, then state descending, then socket id ascending.
  void sortByWeightAndState();

  std::vector<Entry>& entries() { return entries_; }
  const std::vector<Entry>& entries() const { return entries_; }
  uint16_t maxStandbyWeight() const { return maxStandbyWeight_; }
  uint16_t maxActiveWeight() const { return maxActiveWeight_; }
  InputRateEstimator& rateSnapshot() { return rateSnapshot_; }
  bool hasRateSnapshot() const { return hasRateSnapshot_; }
  void takeRateSnapshot(const InputRateEstimator& rate) {
    rateSnapshot_ = rate;
    hasRateSnapshot_ = true;
  }

 private:
  std::vector<Entry> entries_;
  int counts_[7] = {};
  uint16_t maxStandbyWeight_ = 0;
  uint16_t maxActiveWeight_ = 0;
  InputRateEstimator rateSnapshot_;
  bool hasRateSnapshot_ = false;
};

class CUDTGroup {
 public:
  using ConnectCallback = CUDT::ConnectCallback;

  static constexpr int32_t DEFAULT_MIN_STABILITY_US = 60000;
  static constexpr int MAX_MESSAGE_SIZE = BufferedMessage::CAPACITY;

  explicit CUDTGroup(GroupType type);
  ~CUDTGroup();
  CUDTGroup(const CUDTGroup&) = delete;
  CUDTGroup& operator=(const CUDTGroup&) = delete;

  // ---- Membership and lifecycle.
  GroupMember* add(const GroupMember& member);
  // True when the member was found and members remain.
  bool remove(int32_t socketId);
  void close();
  static GroupMember PrepareMemberData(CSocketEntry* entry);
  void RaiseEpollEvents(bool membersRemain);
  // Both states BROKEN for every member whose id no longer maps to its own entry; the socket
  // table lock and the group lock are held.
  void markReplacedMembersBroken();

  // ---- Queries.
  int getStatus();
  // The member count, or -1 with the thread's error recorded.
  int listMemberInfoLocked(GroupMemberInfo* array, size_t* count);
  int listMemberInfo(GroupMemberInfo* array, size_t* count);
  static void copyMemberInfo(const GroupMember& member, GroupMemberInfo& info);
  int getKeyState();
  std::pair<int64_t, bool> countMembers();
  int32_t readReceiveBase() const { return rcvBaseSeq_; }
  void fillMessageGroupInfo(MessageControl& out, const MessageControl& in);

  // ---- Services for joining members.
  void adoptMemberTiming(CUDT& engine, int side);
  bool assignJoiningSequences(int32_t joiningId, int32_t& sendStart, int32_t& recvStart);
  bool applyGroupTime(TimePoint& startTime, TimePoint& peerStartTime);
  bool getBufferTimeBase(const CUDT* joining, TimePoint& timeBase, bool& wrapCheck, Duration& drift);
  void shareMemberDrift(CUDT& member);
  bool applyFlags(uint32_t flags);

  // ---- Readiness events.
  void setConnected();
  void noteMemberReadable(int32_t socketId, int32_t sequence);
  void noteMemberWritable();
  void raiseErrorIfNoLinks();
  void subscribeEpoll(int epollId);
  void clearEpollReadiness(int epollId);
  void unsubscribeEpoll(int epollId);

  // ---- Sending.
  int send(const char* data, int length, MessageControl& control);
  int sendBroadcast(const char* data, int length, MessageControl& control);
  int sendBackup(const char* data, int length, MessageControl& control);

  // ---- Backup sending, step by step (the group lock is held).
  void sendBackup_ClassifyMembers(SendBackupCtx& ctx, TimePoint now);
  BackupMemberState sendBackup_QualifyActiveState(GroupMember& member, TimePoint now);
  int sendBackup_SendOnActiveLinks(const char* data, int length, MessageControl& control, TimePoint now,
                                   int32_t& currentSeq, int& successful, SendBackupCtx& ctx,
                                   CUDTException& pendingError);
  bool sendBackup_CheckSendStatus(GroupMember& member, int32_t lastSeq, int sendResult, int32_t& currentSeq,
                                  const MessageControl& control, int& result);
  void sendBackup_TryActivateStandbyIfNeeded(const char* data, int length, bool& nothingSucceeded,
                                             MessageControl& control, int32_t& currentSeq, int& result,
                                             SendBackupCtx& ctx, CUDTException& pendingError, TimePoint now);
  void sendBackup_CheckPendingSockets(SendBackupCtx& ctx, MutexGuard& groupGuard);
  void sendBackup_CheckUnstableSockets(SendBackupCtx& ctx, TimePoint now);
  void sendBackup_CloseBrokenSockets(SendBackupCtx& ctx, MutexGuard& groupGuard);
  void sendBackup_RetryWaitBlocked(SendBackupCtx& ctx, int& result, bool& nothingSucceeded, MessageControl& control,
                                   CUDTException& pendingError, MutexGuard& groupGuard);
  void sendBackup_SilenceRedundantLinks(SendBackupCtx& ctx);
  static void updateMemberTimes(CUDT& engine, BackupMemberState state, TimePoint now);
  void endFreshIfIdle(GroupMember& member);

  // ---- Hooks of member connections (backup groups only).
  void onKeepaliveReceived(GroupMember* member);
  void onKeepaliveSent(GroupMember* member);
  void syncIdleReceivers(CSocketEntry* reporting);

  // ---- The message buffer of backup groups.
  void setAckedMsgNo(int32_t messageNumber);
  void storeForSend(const char* data, int length, int32_t& currentSeq, MessageControl& control);
  int32_t addMessageToBuffer(const char* data, int length, const MessageControl& control);
  int sendBackupRexmit(CUDT& link, MessageControl& control);
  size_t bufferedMessageCount() const { return messageBuffer_.size(); }

  // ---- Receiving.
  int recv(char* data, int length, MessageControl& control);
  void recv_SplitLiveAndBroken(std::vector<CSocketEntry*>& alive, std::set<CSocketEntry*>& broken);
  // Waits at most `timeoutMs` (-1: without end) for a link with something to read.
  std::vector<CSocketEntry*> recv_WaitForReadReady(const std::vector<CSocketEntry*>& alive,
                                                   std::set<CSocketEntry*>& broken, MutexGuard& groupGuard,
                                                   int64_t timeoutMs);

  // ---- Options and statistics.
  void getOpt(int id, void* value, int& length);
  void setOpt(int id, const void* value, int length);
  static bool getOptDefault(int id, void* value, int& length);
  void inheritFirstMemberOptions(CUDT& engine);
  void importOption(int id, int32_t value);
  void importOption(int id, bool value);
  void importOption(int id, int64_t value);
  void importOption(int id, const std::string& value);
  void bstats(CBytePerfMon* record, bool clear);
  // The stored options in storing order, for a member connected now.
  std::vector<StoredOption> storedOptions();

  // ---- What the socket table reads and sets.
  int32_t id() const { return groupId_; }
  void setId(int32_t id) { groupId_ = id; }
  int32_t peerGroupId() const { return peerGroupId_; }
  void setPeerGroupId(int32_t id) { peerGroupId_ = id; }
  GroupType type() const { return type_; }
  Mutex& lock() { return groupLock_; }
  bool isOpened() const { return opened_; }
  bool isConnected() const { return connected_; }
  bool isClosing() const { return closing_; }
  void setOpened() { opened_ = true; }
  void markConnected() { connected_ = true; }
  std::atomic<int32_t>& busyCount() { return apiBusyCount_; }
  int64_t memberCount() const { return memberCount_; }
  int32_t scheduledSequence() const { return schedSeqNo_; }
  bool receiveSync() const { return syncRecv_; }
  bool sendSync() const { return syncSend_; }
  int rcvEpollId() const { return rcvEpollId_; }
  int sndEpollId() const { return sndEpollId_; }
  std::set<int>& epollSubscribers() { return epollSubscribers_; }
  // The list itself, under the group lock.
  std::list<GroupMember>& members() { return members_; }
  GroupMember* findMember(int32_t socketId);
  CSocketEntry* listener() const { return listener_; }
  void setListener(CSocketEntry* listener) { listener_ = listener; }
  void setConnectHook(ConnectCallback hook, void* opaque) {
    connectHook_ = hook;
    connectHookOpaque_ = opaque;
  }
  ConnectCallback connectHook() const { return connectHook_; }
  void* connectHookOpaque() const { return connectHookOpaque_; }
  // Under the group lock, or taking it.
  void setStatisticsStart(TimePoint now) { statsStart_ = now; }
  void restartStatistics(TimePoint now);
  TimePoint retiredAt() const { return retiredAt_; }
  void setRetiredAt(TimePoint time) { retiredAt_ = time; }

  friend struct ::srt_test::GroupProbe;

 private:
  // Takes the group lock away for the scope and gives it back.
  class Unlocked {
   public:
    explicit Unlocked(MutexGuard& guard) : guard_(guard) { guard_.Unlock(); }
    ~Unlocked() { guard_.Lock(); }
    Unlocked(const Unlocked&) = delete;
    Unlocked& operator=(const Unlocked&) = delete;

   private:
    MutexGuard& guard_;
  };

  void raiseEvents(int32_t events, bool raise);
  // With the group lock held, at the start of a send or receive: the table lock is taken
  // first (the group lock given up for it) to mark the members whose socket went; a closing
  // group fails with (2, 1).
  void validateMembers(MutexGuard& groupGuard);
  // One look at the send container without the group lock: the sockets it reports.
  std::map<int32_t, int32_t> pollSendLinks(MutexGuard& groupGuard);
  int deliverReceived(int received, const std::vector<CSocketEntry*>& alive, MessageControl& control);
  // Entries whose member left the group while its lock was given up become BROKEN, memberless.
  void revalidateEntries(SendBackupCtx& ctx);
  void fillGroupData(MessageControl& control);
  void closeSockets(std::vector<int32_t>& ids, MutexGuard& groupGuard);
  // A message went out: counted, its group data filled, OUT cleared when no link can take more.
  void finishSend(int length, MessageControl& control);
  // No link took the message: OUT cleared, ERR raised.
  void raiseSendFailure();
  void trimMessageBuffer(size_t count);
  // The value an option was last stored with, or null; under the group lock.
  const StoredOption* newestStoredOption(int id) const;
  static int32_t randomSequence();

  CUDTUnited& socketTable_;
  Mutex groupLock_;
  int32_t groupId_ = -1;
  std::atomic<int32_t> peerGroupId_{-1};
  std::list<GroupMember> members_;
  std::atomic<int64_t> memberCount_{0};
  const GroupType type_;
  CSocketEntry* listener_ = nullptr;
  std::atomic<int32_t> apiBusyCount_{0};
  ConnectCallback connectHook_ = nullptr;
  void* connectHookOpaque_ = nullptr;
  std::deque<BufferedMessage> messageBuffer_;
  int32_t oldestBufferedMsgNo_ = -1;
  std::atomic<int32_t> ackedMsgNo_{-1};
  std::atomic<int32_t> minStabilityTimeoutUs_{DEFAULT_MIN_STABILITY_US};
  std::set<int> epollSubscribers_;
  int32_t payloadSize_ = -1;
  int32_t avgRcvPayloadSize_ = -1;
  std::atomic<bool> syncRecv_{true};
  std::atomic<bool> syncSend_{true};
  int64_t latencyUs_ = 0;
  int rcvEpollId_ = -1;
  int sndEpollId_ = -1;
  CEPoll::EpollContainer* rcvEpoll_ = nullptr;
  CEPoll::EpollContainer* sndEpoll_ = nullptr;
  std::atomic<int32_t> sndTimeoutMs_{-1};
  std::atomic<int32_t> rcvTimeoutMs_{-1};
  TimePoint startTime_;
  TimePoint peerStartTime_;
  std::atomic<int32_t> rcvBaseSeq_{-1};
  std::atomic<bool> opened_{false};
  std::atomic<bool> connected_{false};
  std::atomic<bool> closing_{false};
  std::vector<StoredOption> storedOptions_;
  std::atomic<int32_t> schedSeqNo_;
  GroupStatistics stats_;
  TimePoint statsStart_;
  TimePoint retiredAt_;
};

// Holds a group that the socket table handed out with its busy count raised; lowers the count
// under the group lock when it goes.
class GroupBusyGuard {
 public:
  explicit GroupBusyGuard(CUDTGroup* group = nullptr) : group_(group) {}
  ~GroupBusyGuard() { release(); }
  GroupBusyGuard(const GroupBusyGuard&) = delete;
  GroupBusyGuard& operator=(const GroupBusyGuard&) = delete;
  void release();
  CUDTGroup* get() const { return group_; }
  CUDTGroup* operator->() const { return group_; }
  explicit operator bool() const { return group_ != nullptr; }

 private:
  CUDTGroup* group_;
};

}  // namespace srt
