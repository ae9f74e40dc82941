// CEPoll: the library's readiness multiplexer. Applications create containers, subscribe SRT
// sockets to them with event masks and may add system sockets; the protocol engine raises and
// clears events for a socket in every container it is subscribed to; ready events wait as
// notices in arrival order until a wait reports them. Events are level-triggered (reported
// until cleared) or edge-triggered (reported once).
//
// One lock guards everything and is never held while waiting. A wait sleeps on its
// container's condition, which a notice for that container (or a change of the container)
// wakes, and nothing else; a wait that also watches system sockets sleeps in poll with a
// wake-up descriptor of its own among them. The time-outs run on the library's clock.
//
// The waits over socket ids that have no container (select, an accept over several
// listeners, a close waiting for its data to go) register a SocketWaiter for their ids: every
// readiness change of one of them (update_events) and the close of one (wakeSocketWaiters)
// wake it.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "srtcore/sync.h"

struct pollfd;

namespace srt {

enum EpollEvent : int32_t {
  SRT_EPOLL_READ = 1,
  SRT_EPOLL_WRITE = 4,
  SRT_EPOLL_ERROR = 8,
  SRT_EPOLL_REFRESH = 16,  // always edge-triggered
  SRT_EPOLL_ET = static_cast<int32_t>(0x80000000u),  // in a subscription only
};

// The events that can be raised and cleared.
constexpr int32_t SRT_EPOLL_EVENT_MASK = 0x1D;

enum EpollContainerFlag : int32_t {
  SRT_EPOLL_ALLOW_EMPTY = 1,
  SRT_EPOLL_REQUIRE_OUTPUT = 2,
};

struct EpollEventPair {
  int32_t socketId;
  int32_t events;
};

class SocketWaiter;

class CEPoll {
 public:
  struct ReadyNotice;

  struct Subscription {
    int32_t watched = 0;
    int32_t edge = 0;  // the watched events reported once
    int32_t state = 0;  // events raised now
    std::list<ReadyNotice>::iterator notice;
    bool hasNotice = false;
  };

  struct ReadyNotice {
    int32_t socketId;
    int32_t events;
  };

  struct EpollContainer {
    int32_t id = 0;
    std::map<int32_t, Subscription> subscriptions;
    std::set<int64_t> systemSockets;
    std::list<ReadyNotice> notices;
    int32_t flags = 0;
    // Notified on each notice and change; held by the waits too, which a release wakes
    // and which then find the container gone.
    std::shared_ptr<Condition> changed = std::make_shared<Condition>();
    // The wake-up descriptors (eventfd) of the waits polling system sockets now.
    std::vector<int> pollWakers;
  };

  // `lastId` is the id handed out before the first.
  explicit CEPoll(int32_t lastId = 0) : idSeed_(lastId) {}

  // The new container's id; CUDTException (1, 0) when that id is still in use.
  int createContainer(EpollContainer** container = nullptr);
  // Every operation on an unknown id throws CUDTException (5, 13).
  int releaseContainer(int id);
  int clearSocketSubscriptions(int id);
  // Subscribes, changes or (an empty mask) removes; no mask watches read, write and error.
  int update_usock(int id, int32_t socketId, const int32_t* events);
  int addSystemSocket(int id, int64_t handle);
  int removeSystemSocket(int id, int64_t handle);
  int updateSystemSocket(int id, int64_t handle, const int32_t* events);
  // -1 only reads, 0 clears, anything else is added; returns the flags before.
  int setContainerFlags(int id, int32_t flags);

  // Fills the given sets; the number of entries added. A time-out passing with nothing ready
  // throws CUDTException (6, 3). Negative: no limit; 0: one look.
  int wait(int id, std::set<int32_t>* readReady, std::set<int32_t>* writeReady, int64_t timeoutMs,
           std::set<int64_t>* systemRead, std::set<int64_t>* systemWrite);
  // The pairs written, size + 1 when more were pending than fit, 0 on time-out.
  int waitEvents(int id, EpollEventPair* pairs, int size, int64_t timeoutMs);
  // For the library's own users: the sockets reported, 0 on time-out (or CUDTException
  // (6, 3) when reporting by exception).
  int swait(EpollContainer& container, std::map<int32_t, int32_t>& ready, int64_t timeoutMs,
            bool reportByException);
  bool hasNoSubscriptions(EpollContainer& container);

  // Raises (enable) or clears the events of a socket in each of its containers; the number
  // of containers where a watched event changed, -1 for events outside the mask. Ids of
  // containers that no longer exist leave the set.
  int update_events(int32_t socketId, std::set<int>& containerIds, int32_t events, bool enable);
  void clear_ready_usocks(EpollContainer& container, int32_t events);

  // A socket's set of container ids is read and changed by the application, the receive worker
  // and the collector: every access goes through this object, under its lock.
  void addSubscriber(std::set<int>& containerIds, int id);
  void removeSubscriber(std::set<int>& containerIds, int id);
  std::set<int> subscribersOf(const std::set<int>& containerIds);
  // The ids, leaving the set empty.
  std::set<int> takeSubscribers(std::set<int>& containerIds);

  // Wakes the SocketWaiters of a socket whose state changed outside update_events (it closed).
  void wakeSocketWaiters(int32_t socketId);

 private:
  friend class SocketWaiter;

  EpollContainer& find(int id);
  // Under the lock: every wait on the container looks again.
  void wake(EpollContainer& container);
  void wakeSocketWaitersLocked(int32_t socketId);
  // Under `guard` (the lock): sleeps until the container changes or `start` + `timeoutMs`
  // (negative: no limit) has passed. With `systemSockets`, in poll over them and a wake-up
  // descriptor, the lock released meanwhile; the ready ones are then found by the next look.
  void sleep(MutexGuard& guard, EpollContainer& container, TimePoint start, int64_t timeoutMs,
             const std::vector<pollfd>* systemSockets);
  void addNotice(EpollContainer& container, Subscription& subscription, int32_t socketId,
                 int32_t events);
  void dropNotice(EpollContainer& container, Subscription& subscription);
  // Takes the reported edge-triggered events out of a notice; false when it is gone.
  bool consumeNotice(EpollContainer& container, std::list<ReadyNotice>::iterator& notice);

  std::map<int, EpollContainer> containers_;
  std::multimap<int32_t, SocketWaiter*> socketWaiters_;
  int32_t idSeed_;
  Mutex lock_;
};

// A wait over socket ids, registered for its life: WaitUntil returns once a readiness of one
// of the ids has changed since the last return (or since the registration), or at the
// deadline, or spuriously; the caller looks at its sockets again in each case.
class SocketWaiter {
 public:
  SocketWaiter(CEPoll& epoll, const std::vector<int32_t>& socketIds);
  ~SocketWaiter();
  SocketWaiter(const SocketWaiter&) = delete;
  SocketWaiter& operator=(const SocketWaiter&) = delete;

  // A zero deadline: no limit. True when a change woke it.
  bool WaitUntil(TimePoint deadline);

 private:
  friend class CEPoll;

  CEPoll& epoll_;
  std::vector<int32_t> socketIds_;
  Condition woken_;
  bool changed_ = false;  // under the epoll's lock
};

}  // namespace srt
