// The socket table's side of groups: the table of groups and of closed groups, sockets joining
// and leaving them, the group connect that makes one member socket per target, the hand-over of
// a listener-side member, the group calls of the socket API layer and their epoll subscriptions.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "srtcore/api.h"
#include "srtcore/group.h"
#include "srtcore/logging.h"
#include "srtcore/srt.h"

namespace srt {

namespace {

// Inclusive limit: groupConnect accepts a weight of 32767 and refuses 32768.
constexpr int32_t kHighestWeight = 32767;

// Group ids and socket ids share one number space, and the mask bit tells them apart. The API
// calls use it to refuse a plain socket id before any table lookup.
bool NamesGroup(int32_t id) { return (id & SRTGROUP_MASK) != 0; }
// A closed group is destroyed once nobody uses it and this long has passed since it closed.
constexpr int64_t kClosedGroupKeepMs = 1000;

// Only IPv4 and IPv6 have a length here. Any other family gives 0, which AddressOf passes on as
// the address length.
socklen_t StorageLength(const sockaddr_storage& storage) {
  if (storage.ss_family == AF_INET) return sizeof(sockaddr_in);
  if (storage.ss_family == AF_INET6) return sizeof(sockaddr_in6);
  return 0;
}

SocketAddress AddressOf(const sockaddr_storage& storage) {
  return SocketAddress(reinterpret_cast<const sockaddr*>(&storage), StorageLength(storage));
}

// A source with a port or an address binds the member before it connects.
bool BindsSource(const sockaddr_storage& source) {
  if (source.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(source);
    return in.sin_port != 0 || in.sin_addr.s_addr != 0;
  }
  if (source.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(source);
    static const in6_addr any = IN6ADDR_ANY_INIT;
    return in6.sin6_port != 0 || std::memcmp(&in6.sin6_addr, &any, sizeof(any)) != 0;
  }
  return false;
}

}  // namespace

GroupEndpoint PrepareGroupEndpoint(const sockaddr* source, const sockaddr* target, int length) {
  GroupEndpoint endpoint{};
  endpoint.id = -1;
  endpoint.token = -1;
  // A negative length counts as 0 and a large one is cut to the size of the storage, so neither
  // copy below can write past its field.
  const size_t bytes = length > 0 ? std::min(static_cast<size_t>(length), sizeof(sockaddr_storage)) : 0;
  if (source != nullptr) {
    std::memcpy(&endpoint.source, source, bytes);
  } else if (target != nullptr) {
    // Without a source, only the family is taken from the target. That passes the family check in
    // groupConnect, while the zero port and address make BindsSource return false, so the member
    // is not bound explicitly.
    endpoint.source.ss_family = target->sa_family;
  }
  if (target != nullptr) std::memcpy(&endpoint.target, target, bytes);
  return endpoint;
}

// ---- The table of groups.

CUDTGroup* CUDTUnited::createGroupRecord(GroupType type) {
  // The caller holds controlLock_, as CreateGroup does, because both the id choice and the
  // insertion work on shared tables.
  const int32_t id = generateSocketIdLocked(true);
  auto* group = new CUDTGroup(type);
  const auto inserted = groups_.emplace(id, group);
  // emplace leaves an existing entry alone. If the id is taken, the new object is deleted and the
  // group already in the table is returned.
  if (!inserted.second) {
    delete group;
    group = inserted.first->second;
  }
  group->setId(id);
  return group;
}

void CUDTUnited::retireGroup(CUDTGroup* group) {
  const auto live = groups_.find(group->id());
  // The pointer is compared as well as the id, so an entry that holds a different group under this
  // id stays in the table.
  if (live != groups_.end() && live->second == group) groups_.erase(live);
  // collectClosedGroups counts the keep time from this stamp, so it is set before the group enters
  // the closed table and the collector is woken.
  group->setRetiredAt(Clock::Now());
  closedGroups_.emplace(group->id(), group);
  WakeCollector();
  // Live and closed sockets alike are cut loose, so that none of them keeps a pointer to a group
  // the collector may delete.
  for (auto* map : {&sockets_, &closedSockets_}) {
    for (auto& [id, entry] : *map) {
      if (entry->group.load() != group) continue;
      entry->group = nullptr;
      entry->memberRecord = nullptr;
    }
  }
}

CUDTGroup* CUDTUnited::findGroupByPeer(int32_t peerGroupId) {
  for (auto& [id, group] : groups_) {
    // A linear scan that returns the first match, or null. Unlike AcquireGroup it does not raise
    // the busy count, so the result does not by itself keep the group from being deleted.
    if (group->peerGroupId() == peerGroupId) return group;
  }
  return nullptr;
}

CUDTGroup* CUDTUnited::AcquireGroup(int32_t id, bool throwOnMiss) {
  MutexGuard guard(controlLock_);
  const auto found = groups_.find(id);
  if (found == groups_.end()) {
    if (throwOnMiss) throw CUDTException(5, 4, 0);
    return nullptr;
  }
  CUDTGroup* group = found->second;
  // The lock order is controlLock_ first, then the group's lock; groupConnect nests them the same
  // way. Taking them in reverse elsewhere could deadlock.
  MutexGuard groupGuard(group->lock());
  // The raised count is what stops collectClosedGroups from deleting the group. Callers put the
  // result in a GroupBusyGuard so that the count is let go on every way out, exceptions included.
  ++group->busyCount();
  return group;
}

int32_t CUDTUnited::CreateGroup(GroupType type) {
  StartLibrary();
  // Taken after StartLibrary has returned, so the library start does not run under the table lock.
  MutexGuard guard(controlLock_);
  return createGroupRecord(type)->id();
}

void CUDTUnited::leaveGroup(CSocketEntry* entry, bool withEvents) {
  CUDTGroup* group = entry->group.load();
  if (group == nullptr) return;
  // Both links are cleared before remove, since the member record they lead to goes away with the
  // membership. A second call for the same socket then finds no group and does nothing.
  entry->group = nullptr;
  entry->memberRecord = nullptr;
  const bool membersRemain = group->remove(entry->socketId);
  // dropMember in groupConnect passes false, so a member that fails to start leaves without
  // raising events on the group.
  if (withEvents) group->RaiseEpollEvents(membersRemain);
}

void CUDTUnited::collectClosedGroups(TimePoint now, bool all, const std::function<void(TimePoint)>& due,
                                     bool& held) {
  for (auto it = closedGroups_.begin(); it != closedGroups_.end();) {
    CUDTGroup* group = it->second;
    // Worked out in an inner scope because the lock belongs to the group: the guard must be gone
    // before the delete below destroys the group.
    bool idle;
    {
      MutexGuard groupGuard(group->lock());
      if (group->busyCount() != 0) held = true;
      idle = group->busyCount() == 0 && group->members().empty();
    }
    const TimePoint keptUntil = group->retiredAt() + Clock::FromMilliseconds(kClosedGroupKeepMs);
    // With all set, the keep time is ignored, but a group in use or with members still stays.
    if (idle && (all || now > keptUntil)) {
      delete group;
      it = closedGroups_.erase(it);
    } else {
      // One still held or with members goes when it is let go (a release wakes the collector).
      if (idle) due(keptUntil + Clock::FromMicroseconds(1));
      ++it;
    }
  }
}

int32_t CUDTUnited::groupOfSocket(int32_t id) {
  MutexGuard guard(controlLock_);
  CSocketEntry* entry = FindSocketUnlocked(id);
  CUDTGroup* group = entry != nullptr ? entry->group.load() : nullptr;
  // An unknown socket and a socket outside any group end in the same error.
  if (group == nullptr) throw CUDTException(5, 3, 0);
  return group->id();
}

// ---- Epoll.

namespace {

void ForgetContainer(CEPoll& epoll, int epollId, CSocketEntry* entry) {
  const int32_t none = 0;
  try {
    // An empty event set takes the socket out of the container. The subscription is kept on both
    // sides, so the socket's own list is cleaned afterwards, even when this call throws.
    epoll.update_usock(epollId, entry->socketId, &none);
  } catch (const CUDTException&) {
    // The container went meanwhile.
  }
  epoll.removeSubscriber(entry->core().epollSubscriptions(), epollId);
}

}  // namespace

int CUDTUnited::EpollAddGroup(int epollId, int32_t groupId, const int* events) {
  // The guard keeps the group from being deleted until the call returns, without holding
  // controlLock_ during the epoll work.
  GroupBusyGuard group(AcquireGroup(groupId, true));
  const int result = epoll_.update_usock(epollId, groupId, events);
  // Reached only if update_usock did not throw, so a refused container is not left among the
  // group's subscribers.
  group->subscribeEpoll(epollId);
  return result;
}

int CUDTUnited::EpollRemoveGroup(int epollId, int32_t groupId) {
  GroupBusyGuard group(AcquireGroup(groupId, true));
  group->clearEpollReadiness(epollId);
  group->unsubscribeEpoll(epollId);
  const int32_t none = 0;
  return epoll_.update_usock(epollId, groupId, &none);
}

// ---- Listener side.

bool CUDTUnited::handOverToGroup(CSocketEntry* listener, CSocketEntry* entry, bool& offerToAccept) {
  // The entry must already belong to a group, as the pointer is used without a null check.
  CUDTGroup* group = entry->group.load();
  MutexGuard groupGuard(group->lock());
  // offerToAccept is left unset on this path, so the caller may read it only after a true result.
  if (group->isClosing()) return false;
  bool anotherConnected = false;
  for (const GroupMember& member : group->members()) {
    // The entry itself is skipped, so only other links count. With two links, the first to connect
    // sets offerToAccept to true and the second finds it connected and gets false: the application
    // accepts the group once.
    if (member.socketId != entry->socketId && member.lastStatus == SOCKET_CONNECTED) anotherConnected = true;
  }
  offerToAccept = !anotherConnected;
  if (GroupMember* member = entry->memberRecord) {
    member->lastStatus = SOCKET_CONNECTED;
    member->sendState = GroupMemberState::IDLE;
    member->setReceiveState(GroupMemberState::IDLE);
  }
  // A mirror group whose links all left has been reset: a returning link opens it again.
  group->setOpened();
  group->markConnected();
  // Only the first listener is recorded and subscribed; links arriving later leave it as it is.
  if (group->listener() == nullptr) {
    group->setListener(listener);
    const int32_t listenerEvents = SRT_EPOLL_READ | SRT_EPOLL_REFRESH;
    EpollAddSocket(group->rcvEpollId(), listener, &listenerEvents);
  }
  const int32_t readEvents = SRT_EPOLL_READ | SRT_EPOLL_ERROR;
  const int32_t writeEvents = SRT_EPOLL_WRITE | SRT_EPOLL_ERROR;
  EpollAddSocket(group->rcvEpollId(), entry, &readEvents);
  EpollAddSocket(group->sndEpollId(), entry, &writeEvents);
  return true;
}

int32_t CUDTUnited::acceptedAsGroup(CSocketEntry* listener, CSocketEntry* accepted) {
  int32_t result = accepted->socketId;
  if (listener->core().config().acceptGroups == 1) {
    // The lock is needed because the group pointer can be cleared by retireGroup, and the group
    // must stay valid while its id is read.
    MutexGuard guard(controlLock_);
    if (CUDTGroup* group = accepted->group.load()) {
      result = group->id();
      group->restartStatistics(Clock::Now());
    }
  }
  // The accepted socket's flag follows the kind of id handed out: 1 for a group id, 0 for a plain
  // socket id.
  accepted->core().config().acceptGroups = NamesGroup(result) ? 1 : 0;
  return result;
}

// ---- Group connect.

int32_t CUDTUnited::groupConnect(CUDTGroup* group, GroupEndpoint* targets, int count) {
  // All targets are checked before any socket is made, so a bad third target does not leave two
  // members already connecting.
  for (int i = 0; i < count; ++i) {
    if (targets[i].source.ss_family != targets[i].target.ss_family) {
      SRT_LOG(logs::ac.error) << "srt_connect/group: family differs on source and target address";
      throw CUDTException(5, 3, 0);
    }
    if (targets[i].weight > kHighestWeight) {
      SRT_LOG(logs::ac.error) << "srt_connect/group: weight value must be between 0 and " << kHighestWeight;
      throw CUDTException(5, 3, 0);
    }
  }

  // Only the connect that opens the group can block. Once it is open, adding links returns at
  // once, whatever the receive mode.
  const bool blocking = !group->isOpened() && group->receiveSync();
  const int privateEpoll = blocking ? epoll_.createContainer() : -1;
  auto releasePrivate = [&]() {
    // Non-blocking calls have no private container, so this does nothing for them and the exits
    // can call it without checking the mode.
    if (privateEpoll == -1) return;
    try {
      epoll_.releaseContainer(privateEpoll);
    } catch (const CUDTException&) {
      // Released already.
    }
  };

  bool hadMembers;
  CUDT::ConnectCallback hook;
  void* hookOpaque;
  {
    // Membership and hook are copied under the lock so that the loop below can use them without
    // holding it.
    MutexGuard groupGuard(group->lock());
    hadMembers = !group->members().empty();
    hook = group->connectHook();
    hookOpaque = group->connectHookOpaque();
  }
  const int changed = epoll_.update_events(group->id(), group->epollSubscribers(), SRT_EPOLL_ERROR, false);
  // Read and write readiness is cleared for a group with no members, or when clearing the error
  // bit changed something. Otherwise it stays, since existing links may still be readable or
  // writable.
  if (changed > 0 || !hadMembers) {
    epoll_.update_events(group->id(), group->epollSubscribers(), SRT_EPOLL_READ | SRT_EPOLL_WRITE, false);
  }

  // A member that failed before joining is closed and goes out of the live map at once.
  auto discard = [this](CSocketEntry* entry) {
    // Must run with controlLock_ held, as it is in both places that call it.
    entry->CloseQueued();
    moveToClosedLocked(entry);
  };

  std::vector<CSocketEntry*> spawned;
  int32_t result = -1;
  bool groupClosing = false;
  for (int i = 0; i < count && !groupClosing; ++i) {
    GroupEndpoint& target = targets[i];
    // Cleared first because the code is tested further down, where a value left from an earlier
    // call would discard a good socket.
    target.errorCode = 0;
    const int32_t id = newSocket();
    CSocketEntry* entry = FindSocket(id, false);
    if (entry == nullptr) continue;
    CUDT& engine = entry->core();
    if (hook != nullptr) engine.setConnectCallback(hook, hookOpaque);

    // Names the step in progress, so that the single handler below can log which one failed.
    std::string context;
    try {
      // The group's options go first and the target's own after them, so a per-target value is
      // applied over the group's. Binding comes last because some options can only be set before
      // it.
      for (const StoredOption& option : group->storedOptions()) {
        context = "group-derived option: #" + std::to_string(option.id);
        engine.setOpt(option.id, option.value.data(), static_cast<int>(option.value.size()));
      }
      if (target.options != nullptr) {
        context = "user option";
        engine.applyOptionList(*target.options);
      }
      if (BindsSource(target.source)) {
        context = "bound address";
        bind(entry, AddressOf(target.source));
      }
    } catch (const CUDTException& e) {
      // The error is only noted here. The socket is discarded further down, under controlLock_,
      // and the remaining targets are still tried.
      target.errorCode = e.GetErrorCode();
      SRT_LOG(logs::ac.error) << "srt_connect_group: failed to set " << context;
    } catch (const std::exception&) {
      SRT_LOG(logs::ac.error) << "IPE: CUDT::setOpt reported unknown exception";
      target.errorCode = 5003;
    }

    GroupMember record = CUDTGroup::PrepareMemberData(entry);
    // A token of -1 asks for a new one. The sum is made in 64 bits to avoid signed overflow: 41
    // gives 42, and 2147483647 gives 0 rather than a negative number, so -1 is not handed out. On
    // a failed exchange, known is reloaded and next is computed again.
    if (target.token == -1) {
      int32_t known = memberTokenCounter_.load();
      int32_t next;
      do {
        const int64_t sum = static_cast<int64_t>(known) + 1;
        next = sum > INT32_MAX ? 0 : static_cast<int32_t>(sum);
      } while (!memberTokenCounter_.compare_exchange_weak(known, next));
      target.token = next;
    }
    record.token = target.token;

    {
      MutexGuard guard(controlLock_);
      // No lock was held since the socket was made, so it may have been closed meanwhile. It is
      // looked up again before entry is linked to the group.
      if (FindSocketUnlocked(id) == nullptr) continue;
      if (target.errorCode != 0 || group->isClosing()) {
        target.id = -1;
        discard(entry);
        continue;
      }
      GroupMember* stored = group->add(record);
      entry->group = group;
      entry->memberRecord = stored;
      MutexGuard groupGuard(group->lock());
      stored->weight = target.weight;
    }

    // Members never block: the group does.
    engine.config().acceptGroups = 1;
    engine.config().sendSync = false;
    engine.config().recvSync = false;
    engine.setGroupType(static_cast<int>(group->type()));
    const int32_t events = SRT_EPOLL_WRITE | SRT_EPOLL_ERROR;
    // Subscribed before connectIn, so that an event raised during the connect is not missed.
    EpollAddSocket(group->sndEpollId(), entry, &events);
    EpollAddSocket(group->rcvEpollId(), entry, &events);
    if (blocking) EpollAddSocket(privateEpoll, entry, &events);

    auto dropMember = [&]() {
      target.id = -1;
      MutexGuard guard(controlLock_);
      // The member leaves the group before the socket is closed. The lookup that follows keeps a
      // socket already out of the live table from being moved a second time.
      leaveGroup(entry, false);
      if (FindSocketUnlocked(id) != nullptr) discard(entry);
    };
    try {
      connectIn(entry, AddressOf(target.target), group->scheduledSequence());
    } catch (const CUDTException& e) {
      SRT_LOG(logs::ac.error) << "groupConnect: socket @" << id << " in group " << group->id() << " failed to connect";
      target.errorCode = e.GetErrorCode();
      dropMember();
      // A CUDTException costs only its own target. Any other exception ends the whole call, which
      // is why the private container is released here too.
      continue;
    } catch (const std::exception&) {
      SRT_LOG(logs::ac.fatal) << "groupConnect: IPE: UNKNOWN EXCEPTION from connectIn";
      target.errorCode = 3003;
      dropMember();
      releasePrivate();
      throw CUDTException(3, 3, 0);
    }

    int status;
    {
      // This lock is released again before the group's lock is taken, so the two are not nested.
      MutexGuard control(entry->controlLock);
      status = entry->GetStatus();
    }
    MutexGuard groupGuard(group->lock());
    // Looked up again instead of reusing stored, because the member may have been removed while
    // the group was unlocked during the connect.
    GroupMember* member = group->findMember(id);
    if (member == nullptr) {
      SRT_LOG(logs::ac.error) << "groupConnect: self-created member socket deleted during process, SKIPPING.";
      continue;
    }
    if (group->isClosing()) {
      SRT_LOG(logs::ac.error) << "groupConnect: group deleted while connecting; breaking the process";
      member->sendState = GroupMemberState::PENDING;
      member->setReceiveState(GroupMemberState::PENDING);
      groupClosing = true;
      break;
    }
    group->setOpened();
    group->setStatisticsStart(Clock::Now());
    member->lastStatus = status;
    member->agentAddress = AddressOf(target.source);
    member->peerAddress = AddressOf(target.target);
    // Statuses are compared by order: anything below SOCKET_BROKEN is still under way or
    // connected. Only such members enter spawned and can be the result.
    if (status < SOCKET_BROKEN) {
      member->sendState = GroupMemberState::PENDING;
      member->setReceiveState(GroupMemberState::PENDING);
      spawned.push_back(entry);
      target.errorCode = 0;
      target.id = id;
      result = id;
    } else {
      member->sendState = GroupMemberState::BROKEN;
      member->setReceiveState(GroupMemberState::BROKEN);
      ForgetContainer(epoll_, group->sndEpollId(), entry);
      ForgetContainer(epoll_, group->rcvEpollId(), entry);
    }
  }

  // One started member is enough to go on. If two of three targets fail, the call continues and
  // their codes stay in the targets array.
  if (spawned.empty() || groupClosing) {
    releasePrivate();
    throw CUDTException(2, 1, 0);
  }
  // The id returned is that of the last member started, which may still be connecting.
  if (!blocking) return result;

  // Blocking: the first member that connects is the answer; the ones that broke meanwhile go.
  std::vector<int32_t> brokenIds;
  auto closeBroken = [&]() {
    for (int32_t id : brokenIds) {
      try {
        // Runs with the group's lock released: by the explicit Unlock on success, and at the end
        // because the guard's scope is over.
        close(id);
      } catch (const CUDTException&) {
        // Gone meanwhile.
      }
    }
  };
  auto dropSpawned = [&](size_t index) {
    CSocketEntry* entry = spawned[index];
    // The id is saved before the entry leaves the list, and the socket itself is closed later by
    // closeBroken. Both callers hold the group's lock.
    brokenIds.push_back(entry->socketId);
    ForgetContainer(epoll_, privateEpoll, entry);
    ForgetContainer(epoll_, group->sndEpollId(), entry);
    ForgetContainer(epoll_, group->rcvEpollId(), entry);
    spawned.erase(spawned.begin() + static_cast<std::ptrdiff_t>(index));
  };
  while (!spawned.empty()) {
    std::set<int32_t> writable;
    try {
      // There is no timeout; the wait ends on an event from one of the members started here.
      // Broken ones are taken out of the container, so it does not keep reporting them.
      epoll_.wait(privateEpoll, nullptr, &writable, -1, nullptr, nullptr);
    } catch (const CUDTException& e) {
      // 5014 is the expected error for a container with nothing left in it, so it ends the loop
      // without a log line.
      if (e.GetErrorCode() != 5014) {
        SRT_LOG(logs::ac.error) << "groupConnect: srt_epoll_wait failed not because empty, unexpected IPE:"
                                << e.getErrorMessage();
      }
      break;
    }
    MutexGuard groupGuard(group->lock());
    // Runs from the back because dropSpawned erases at i: the indexes still to be visited do not
    // shift.
    for (size_t i = spawned.size(); i-- > 0;) {
      if (spawned[i]->GetStatus() > SOCKET_CONNECTED) dropSpawned(i);
    }
    for (int32_t id : writable) {
      size_t index = spawned.size();
      for (size_t i = 0; i < spawned.size(); ++i) {
        if (spawned[i]->socketId == id) index = i;
      }
      // The id was dropped by the sweep above, so there is nothing left to examine.
      if (index == spawned.size()) continue;
      const int status = spawned[index]->GetStatus();
      // The set is in ascending order, so if several members connected in the same wake, the one
      // with the lowest id is returned. The others stay in the group.
      if (status == SOCKET_CONNECTED) {
        group->markConnected();
        ForgetContainer(epoll_, group->sndEpollId(), spawned[index]);
        groupGuard.Unlock();
        releasePrivate();
        closeBroken();
        return id;
      }
      // The status is read afresh, so a member that broke after the sweep is dropped here.
      if (status > SOCKET_CONNECTED) dropSpawned(index);
    }
  }
  releasePrivate();
  closeBroken();
  throw CUDTException(2, 1, 0);
}

int32_t CUDTUnited::ConnectSingleMember(CUDTGroup* group, GroupEndpoint& target) {
  int32_t result = -1;
  try {
    result = groupConnect(group, &target, 1);
  } catch (const CUDTException&) {
    result = -1;
  }
  if (result == -1) {
    // groupConnect can throw without setting a code on the target, for instance on a family
    // mismatch; 5003 stands in then. The code is split for the thread error: 5003 becomes 5 and 3.
    const int code = target.errorCode != 0 ? target.errorCode : 5003;
    if (target.errorCode == 0) target.errorCode = 5003;
    RecordThreadError(code / 1000, code % 1000, 0);
  }
  return result;
}

void CUDTUnited::connectGroupTo(int32_t id, const sockaddr* source, const sockaddr* target, int length) {
  GroupBusyGuard group(AcquireGroup(id, true));
  GroupEndpoint endpoint = PrepareGroupEndpoint(source, target, length);
  // ConnectSingleMember reports failure through the thread's error, which is turned back into an
  // exception here.
  if (ConnectSingleMember(group.get(), endpoint) == -1) throw CUDTException(GetThreadError());
}

int32_t CUDTUnited::connectLinks(int32_t groupId, GroupEndpoint* targets, int count) {
  if (targets == nullptr || count <= 0) throw CUDTException(5, 3, 0);
  if (!NamesGroup(groupId)) throw CUDTException(5, 4, 0);
  // Held for the whole connect, including a blocking wait, so the collector cannot delete the
  // group even if it is closed meanwhile.
  GroupBusyGuard group(AcquireGroup(groupId, true));
  return groupConnect(group.get(), targets, count);
}

// ---- The socket API layer's group calls.

namespace {

template <typename Operation>
int32_t GuardedGroupCall(const char* name, Operation&& operation) {
  // Turns exceptions into the API's form: the error is stored for the calling thread and -1 is
  // returned. bad_alloc must be caught before std::exception, its base class, or that handler
  // would take it and log it as unexpected.
  try {
    return operation();
  } catch (const CUDTException& e) {
    RecordThreadError(e);
  } catch (const std::bad_alloc&) {
    RecordThreadError(3, 2, 0);
  } catch (const std::exception& e) {
    SRT_LOG(logs::ac.fatal) << name << ": UNEXPECTED EXCEPTION: " << e.what();
    RecordThreadError(3, 2, 0);
  }
  return -1;
}

}  // namespace

int32_t SocketApi::createGroup(int type) {
  return GuardedGroupCall("createGroup",
                          [&] { return CUDTUnited::Instance().CreateGroup(static_cast<GroupType>(type)); });
}

int32_t SocketApi::getGroupOfSocket(int32_t id) {
  return GuardedGroupCall("getGroupOfSocket", [&] { return CUDTUnited::Instance().groupOfSocket(id); });
}

int SocketApi::getGroupData(int32_t groupId, GroupMemberInfo* members, size_t* count) {
  if (!NamesGroup(groupId) || count == nullptr) {
    RecordThreadError(5, 3, 0);
    return -1;
  }
  // Asks for null instead of an exception, since this call does not run inside GuardedGroupCall.
  // An unknown group is then reported with the same error as a bad argument.
  GroupBusyGuard group(CUDTUnited::Instance().AcquireGroup(groupId, false));
  if (!group) {
    RecordThreadError(5, 3, 0);
    return -1;
  }
  return group->listMemberInfoLocked(members, count);
}

int SocketApi::connectGroup(int32_t groupId, GroupEndpoint* targets, int count) {
  return GuardedGroupCall("connectLinks", [&] { return CUDTUnited::Instance().connectLinks(groupId, targets, count); });
}

}  // namespace srt
