/*
 * Collects readiness changes of sockets and hands them to threads that wait on a container.
 * update_events records each change in the container's subscription, puts a notice in its list and
 * wakes the sleepers; the wait methods read the notices, and sleep() blocks between two looks.
 * Edge events leave a notice once it is read, level events stay until the state falls. System
 * sockets have no notices: wait() polls them itself. SocketWaiter is a separate path that only
 * learns that one of its sockets changed. One mutex, lock_, guards all of this, and helpers that
 * take a container mostly expect it held.
 */
#include "srtcore/epoll.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "srtcore/common.h"
#include "srtcore/logging.h"

namespace srt {

namespace {

// A wait round polls at most this many system sockets of a container, the first ones in the set's
// order.
constexpr size_t epollSystemSocketLimit = 64;

// A negative time-out never runs out, and 0 has run out at once.
bool EpollTimedOut(TimePoint start, int64_t timeoutMs) {
  return timeoutMs >= 0 && Clock::Now() - start >= Clock::FromMilliseconds(timeoutMs);
}

// A hand-moved clock cannot end a poll: under an installed time source a poll lasts at most
// this long of real time before the clock is read again.
constexpr int kPollStepUnderInstalledSourceMs = 10;

// The poll time-out until `start` + `timeoutMs` on the library's clock; -1 for none.
int PollTimeout(TimePoint start, int64_t timeoutMs) {
  int wait = -1;
  if (timeoutMs >= 0) {
    const int64_t leftUs = Clock::ToMicroseconds(start + Clock::FromMilliseconds(timeoutMs) - Clock::Now());
    // Rounded up to whole milliseconds, so that the poll does not end just before the deadline and
    // spin: 1 us left gives 1 ms, 1500 us give 2 ms. A deadline already passed gives 0, and a very
    // long one is capped at INT_MAX.
    wait = static_cast<int>(std::clamp<int64_t>((leftUs + 999) / 1000, 0, INT_MAX));
  }
  if (Clock::InstalledSource() != nullptr && (wait < 0 || wait > kPollStepUnderInstalledSourceMs)) {
    wait = kPollStepUnderInstalledSourceMs;
  }
  return wait;
}

}  // namespace

// Registers this object's address under each id, so it must stay in place and `epoll` must outlive
// it. An id listed twice is entered twice.
SocketWaiter::SocketWaiter(CEPoll& epoll, const std::vector<int32_t>& socketIds)
    : epoll_(epoll), socketIds_(socketIds) {
  MutexGuard guard(epoll_.lock_);
  for (int32_t id : socketIds_) epoll_.socketWaiters_.emplace(id, this);
}

// Because the wakers read the map under the same lock, none of them can still reach this object
// once the entries are gone.
SocketWaiter::~SocketWaiter() {
  MutexGuard guard(epoll_.lock_);
  for (int32_t id : socketIds_) {
    auto [first, last] = epoll_.socketWaiters_.equal_range(id);
    for (auto it = first; it != last; ++it) {
      // Other waiters may be registered under the same id. One own entry is removed per listed id,
      // and the loop ends there because the erased iterator cannot be advanced.
      if (it->second != this) continue;
      epoll_.socketWaiters_.erase(it);
      break;
    }
  }
}

// Tells whether a socket changed since the last call, and clears that mark. A change that came
// between two calls returns at once. False may come before the deadline, since the wait is not
// repeated after a wake-up without a change, so the caller checks the time itself.
bool SocketWaiter::WaitUntil(TimePoint deadline) {
  MutexGuard guard(epoll_.lock_);
  if (!changed_) {
    if (deadline.IsZero()) {
      woken_.Wait(guard);
    } else {
      woken_.WaitUntil(guard, deadline);
    }
  }
  const bool changed = changed_;
  changed_ = false;
  return changed;
}

void CEPoll::wakeSocketWaiters(int32_t socketId) {
  MutexGuard guard(lock_);
  wakeSocketWaitersLocked(socketId);
}

// The caller holds lock_. The mark is set along with the signal, so a waiter that is not asleep
// yet still finds the change.
void CEPoll::wakeSocketWaitersLocked(int32_t socketId) {
  auto [first, last] = socketWaiters_.equal_range(socketId);
  for (auto it = first; it != last; ++it) {
    it->second->changed_ = true;
    it->second->woken_.NotifyOne();
  }
}

// Sleepers come in two kinds, and both must be reached: those on the condition and those inside a
// poll, which only a write to their eventfd can end. The caller holds lock_, which also guards the
// list of wakers.
void CEPoll::wake(EpollContainer& container) {
  container.changed->NotifyAll();
  const uint64_t one = 1;
  for (int waker : container.pollWakers) {
    // A full counter already wakes its poll.
    [[maybe_unused]] const ssize_t written = ::write(waker, &one, sizeof(one));
  }
}

// Gives up lock_ while it blocks and holds it again on return. It does not say why it ended:
// callers loop and look at everything afresh. The container may be released during the sleep, so
// `container` must not be used afterwards unless the caller keeps it alive.
void CEPoll::sleep(MutexGuard& guard, EpollContainer& container, TimePoint start, int64_t timeoutMs,
                   const std::vector<pollfd>* systemSockets) {
  if (systemSockets == nullptr) {
    // Held by this wait: a release of the container meanwhile leaves it valid.
    const std::shared_ptr<Condition> changed = container.changed;
    if (timeoutMs < 0) {
      changed->Wait(guard);
    } else {
      changed->WaitUntil(guard, start + Clock::FromMilliseconds(timeoutMs));
    }
    return;
  }
  // Each polling thread has its own eventfd, so one thread cannot use up the wake-up meant for
  // another.
  const int waker = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (waker < 0) throw CUDTException(3, 3, errno);
  const int id = container.id;
  // Registered while lock_ is still held. A wake that falls between the unlock and the poll leaves
  // the counter readable, and the poll then returns at once.
  container.pollWakers.push_back(waker);
  std::vector<pollfd> polled(*systemSockets);
  // The set comes from the caller's immediate poll, so old results are cleared.
  for (pollfd& p : polled) p.revents = 0;
  polled.push_back(pollfd{waker, POLLIN, 0});
  guard.Unlock();
  ::poll(polled.data(), polled.size(), PollTimeout(start, timeoutMs));
  guard.Lock();
  // The container may have gone meanwhile, and its reference with it.
  auto found = containers_.find(id);
  if (found != containers_.end()) {
    // The descriptor leaves the list before it is closed, both under lock_. Otherwise wake() could
    // write to a number that the system has already given to another file.
    std::vector<int>& wakers = found->second.pollWakers;
    wakers.erase(std::remove(wakers.begin(), wakers.end(), waker), wakers.end());
  }
  ::close(waker);
}

// The caller holds lock_, and the reference is good only until the container is erased.
CEPoll::EpollContainer& CEPoll::find(int id) {
  auto it = containers_.find(id);
  if (it == containers_.end()) throw CUDTException(5, 13, 0);
  return it->second;
}

// A subscription has at most one notice, so new events are merged into the pending one. A socket
// that becomes readable and then writable gives one notice with both events.
void CEPoll::addNotice(EpollContainer& container, Subscription& subscription, int32_t socketId,
                       int32_t events) {
  if (subscription.hasNotice) {
    subscription.notice->events |= events;
    wake(container);
    return;
  }
  // The subscription keeps the list position, which stays valid while other notices come and go.
  // It may be used only while hasNotice is true.
  subscription.notice = container.notices.insert(container.notices.end(), ReadyNotice{socketId, events});
  subscription.hasNotice = true;
  wake(container);
}

void CEPoll::dropNotice(EpollContainer& container, Subscription& subscription) {
  if (!subscription.hasNotice) return;
  container.notices.erase(subscription.notice);
  subscription.hasNotice = false;
}

// Called after a notice was reported: takes out its edge events and moves `notice` to the next
// entry, so the caller's loop must not advance it as well. Returns true if the notice stays in the
// list. A notice without a subscription is removed.
bool CEPoll::consumeNotice(EpollContainer& container, std::list<ReadyNotice>::iterator& notice) {
  auto sub = container.subscriptions.find(notice->socketId);
  if (sub == container.subscriptions.end()) {
    notice = container.notices.erase(notice);
    return false;
  }
  // If READ and WRITE are pending and only READ is edge-triggered, WRITE remains and is reported
  // again by the next wait. With both on edge nothing remains and the notice goes.
  notice->events &= ~(sub->second.watched & sub->second.edge);
  if (notice->events == 0) {
    sub->second.hasNotice = false;
    notice = container.notices.erase(notice);
    return false;
  }
  ++notice;
  return true;
}

int CEPoll::createContainer(EpollContainer** container) {
  MutexGuard guard(lock_);
  // After 0x7FFFFFFE the ids start again at 0, so they never turn negative.
  const int32_t id = idSeed_ >= 0x7FFFFFFE ? 0 : idSeed_ + 1;
  idSeed_ = id;
  auto inserted = containers_.try_emplace(id);
  // After a wrap the next id may still be in use. That is an error, and the existing container is
  // left alone.
  if (!inserted.second) throw CUDTException(1, 0, 0);
  inserted.first->second.id = id;
  if (container != nullptr) *container = &inserted.first->second;
  return id;
}

// Waking comes first, because it needs the container's condition and wakers. The sleepers can go
// on only when lock_ is free, and then no longer find the id.
int CEPoll::releaseContainer(int id) {
  MutexGuard guard(lock_);
  auto it = containers_.find(id);
  if (it == containers_.end()) throw CUDTException(5, 13, 0);
  // Its waits end with the invalid-id error.
  wake(it->second);
  containers_.erase(it);
  return 0;
}

int CEPoll::clearSocketSubscriptions(int id) {
  MutexGuard guard(lock_);
  EpollContainer& container = find(id);
  // Notices and subscriptions go together, since each side refers to the other.
  container.notices.clear();
  container.subscriptions.clear();
  wake(container);
  return 0;
}

// Sets what the container watches for one socket. Null `events` means read, write and error,
// level-triggered; 0 ends the subscription, and for a socket that is not subscribed this is no
// error. With SRT_EPOLL_ET all requested events become edge-triggered.
int CEPoll::update_usock(int id, int32_t socketId, const int32_t* events) {
  MutexGuard guard(lock_);
  EpollContainer& container = find(id);
  int32_t watched = SRT_EPOLL_READ | SRT_EPOLL_WRITE | SRT_EPOLL_ERROR;
  int32_t edge = 0;
  if (events != nullptr) {
    const int32_t requested = *events & ~SRT_EPOLL_ET;
    if ((*events & SRT_EPOLL_ET) != 0) {
      if (requested == 0) {
        SRT_LOG(logs::ei.error)
            << "srt_epoll_update_usock: Specified only SRT_EPOLL_ET flag, but no event flag. Error.";
        throw CUDTException(5, 3, 0);
      }
      watched = edge = requested;
    } else {
      if (requested == 0) {
        auto it = container.subscriptions.find(socketId);
        if (it != container.subscriptions.end()) {
          dropNotice(container, it->second);
          container.subscriptions.erase(it);
          // A wait on a container left empty ends with its error.
          wake(container);
        }
        return 0;
      }
      watched = requested;
      // Without SRT_EPOLL_ET, only the requested events within SRT_EPOLL_REFRESH are treated as
      // edge events.
      edge = requested & SRT_EPOLL_REFRESH;
    }
  }
  Subscription& subscription = container.subscriptions[socketId];
  // When the watch is narrowed, pending events that are no longer wanted are withdrawn. This needs
  // the old mask, so `watched` is replaced only afterwards.
  if (subscription.hasNotice && (subscription.watched & ~watched) != 0) {
    subscription.notice->events &= watched;
    if (subscription.notice->events == 0) dropNotice(container, subscription);
  }
  subscription.watched = watched;
  subscription.edge = edge;
  // Events that the recorded state already shows are reported at once. Subscribing again therefore
  // also brings back an edge event that was read before, as long as its state still holds.
  const int32_t ready = watched & subscription.state;
  if (ready != 0) addNotice(container, subscription, socketId, ready);
  return 0;
}

int CEPoll::addSystemSocket(int id, int64_t handle) {
  MutexGuard guard(lock_);
  EpollContainer& container = find(id);
  // A thread already asleep polls a copy of the old set. Waking it makes it build a new one.
  if (container.systemSockets.insert(handle).second) wake(container);
  return 0;
}

int CEPoll::removeSystemSocket(int id, int64_t handle) {
  MutexGuard guard(lock_);
  EpollContainer& container = find(id);
  // If this was the last thing to wait for, the woken wait ends with its error.
  if (container.systemSockets.erase(handle) != 0) wake(container);
  return 0;
}

// The set of system sockets carries no event masks, since each wait() chooses them by the sets it
// is given. Only the id is checked.
int CEPoll::updateSystemSocket(int id, int64_t, const int32_t*) {
  MutexGuard guard(lock_);
  find(id);
  return 0;
}

int CEPoll::setContainerFlags(int id, int32_t flags) {
  MutexGuard guard(lock_);
  EpollContainer& container = find(id);
  const int32_t before = container.flags;
  if (flags == -1) return before;
  // Flags can be added or all cleared, not removed one by one: 0x1 followed by 0x2 gives 0x3, and
  // 0 resets them. -1 only reads, and in each case the former value is returned.
  container.flags = flags == 0 ? 0 : container.flags | flags;
  // The flags decide whether a wait may go on with an empty container or missing output sets, so
  // sleeping waits must check them again.
  if (container.flags != before) wake(container);
  return before;
}

// Fills the given sets and returns the number of entries made. A socket that is both readable and
// writable counts twice if both sets are given. A time-out is reported as an exception, not as 0.
int CEPoll::wait(int id, std::set<int32_t>* readReady, std::set<int32_t>* writeReady,
                 int64_t timeoutMs, std::set<int64_t>* systemRead, std::set<int64_t>* systemWrite) {
  if (readReady == nullptr && writeReady == nullptr && systemRead == nullptr &&
      systemWrite == nullptr && timeoutMs < 0) {
    // Nothing could ever be reported.
    throw CUDTException(5, 3, 0);
  }
  // Cleared before the container is looked up, so that after an error no old results are left.
  if (readReady != nullptr) readReady->clear();
  if (writeReady != nullptr) writeReady->clear();
  if (systemRead != nullptr) systemRead->clear();
  if (systemWrite != nullptr) systemWrite->clear();

  const TimePoint start = Clock::Now();
  MutexGuard guard(lock_);
  for (;;) {
    int count = 0;
    // Looked up anew in each round, because the container may have been released during the sleep.
    auto found = containers_.find(id);
    if (found == containers_.end()) {
      guard.Unlock();
      SRT_LOG(logs::ei.error) << "EID:" << id << " INVALID.";
      throw CUDTException(5, 13, 0);
    }
    EpollContainer& container = found->second;
    const bool requireOutput = (container.flags & SRT_EPOLL_REQUIRE_OUTPUT) != 0;
    const bool systemSetsGiven = systemRead != nullptr && systemWrite != nullptr;
    // Flags and subscriptions may also have changed while asleep, so these checks are part of the
    // loop.
    if ((container.flags & SRT_EPOLL_ALLOW_EMPTY) != 0 || !container.subscriptions.empty()) {
      if (requireOutput) {
        if (!container.systemSockets.empty() && !systemSetsGiven) throw CUDTException(5, 3, 0);
        if (!container.subscriptions.empty() && (readReady == nullptr || writeReady == nullptr)) {
          throw CUDTException(5, 3, 0);
        }
      }
    } else if (container.systemSockets.empty()) {
      guard.Unlock();
      SRT_LOG(logs::ei.error) << "EID:" << id << " no sockets to check, this would deadlock";
      throw CUDTException(5, 14, 0);
    } else if (requireOutput && !systemSetsGiven) {
      throw CUDTException(5, 3, 0);
    }

    for (auto notice = container.notices.begin(); notice != container.notices.end();) {
      const int32_t events = notice->events;
      // An error makes a socket both readable and writable, so a caller that watches only one set
      // learns of it too.
      if (readReady != nullptr && (events & (SRT_EPOLL_READ | SRT_EPOLL_ERROR)) != 0 &&
          readReady->insert(notice->socketId).second) {
        ++count;
      }
      if (writeReady != nullptr && (events & (SRT_EPOLL_WRITE | SRT_EPOLL_ERROR)) != 0 &&
          writeReady->insert(notice->socketId).second) {
        ++count;
      }
      consumeNotice(container, notice);
    }

    std::vector<pollfd> polled;
    if ((systemRead != nullptr || systemWrite != nullptr) && !container.systemSockets.empty()) {
      for (int64_t handle : container.systemSockets) {
        if (polled.size() == epollSystemSocketLimit) break;
        const short wanted = static_cast<short>((systemRead != nullptr ? POLLIN : 0) |
                                                (systemWrite != nullptr ? POLLOUT : 0));
        polled.push_back(pollfd{static_cast<int>(handle), wanted, 0});
      }
      // A time-out of 0 only takes a look. Blocking here would hold lock_ and stop the updates
      // that this wait is waiting for.
      if (::poll(polled.data(), polled.size(), 0) > 0) {
        for (const pollfd& p : polled) {
          // A hang-up counts as readable, an error as both readable and writable.
          if (systemRead != nullptr && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
              systemRead->insert(p.fd).second) {
            ++count;
          }
          if (systemWrite != nullptr && (p.revents & (POLLOUT | POLLERR)) != 0 &&
              systemWrite->insert(p.fd).second) {
            ++count;
          }
        }
      }
    }
    if (count > 0) return count;
    // Checked after the look at the sockets, so a time-out of 0 still reports what is ready now.
    if (EpollTimedOut(start, timeoutMs)) throw CUDTException(6, 3, 0);
    sleep(guard, container, start, timeoutMs, polled.empty() ? nullptr : &polled);
  }
}

// Returns the number of pairs written, or size + 1 if notices are left over: with room for 2 and 5
// pending, 2 are written and 3 is returned. A time-out gives 0.
int CEPoll::waitEvents(int id, EpollEventPair* pairs, int size, int64_t timeoutMs) {
  if (size < 0 || (size > 0 && pairs == nullptr)) throw CUDTException(5, 3, 0);
  const TimePoint start = Clock::Now();
  MutexGuard guard(lock_);
  for (;;) {
    EpollContainer& container = find(id);
    if ((container.flags & SRT_EPOLL_ALLOW_EMPTY) == 0 && container.subscriptions.empty()) {
      throw CUDTException(5, 14, 0);
    }
    if ((container.flags & SRT_EPOLL_REQUIRE_OUTPUT) != 0 && (size == 0 || pairs == nullptr)) {
      throw CUDTException(5, 3, 0);
    }
    // The pairs are filled from notices alone, and system sockets have none, so such a container
    // is refused.
    if (!container.systemSockets.empty()) throw CUDTException(5, 3, 0);
    if (!container.notices.empty()) {
      // A size of 0 only asks whether something is pending. Nothing is consumed, so edge events
      // stay for the next call.
      if (size == 0) return 1;
      int written = 0;
      auto notice = container.notices.begin();
      while (notice != container.notices.end() && written < size) {
        // The events are copied first, because consumeNotice takes out the edge events and may
        // erase the notice.
        pairs[written++] = EpollEventPair{notice->socketId, notice->events};
        consumeNotice(container, notice);
      }
      return notice == container.notices.end() ? written : size + 1;
    }
    if (EpollTimedOut(start, timeoutMs)) return 0;
    sleep(guard, container, start, timeoutMs, nullptr);
  }
}

// Works on the container itself, not on an id, so the caller must keep it alive during the call.
// All pending notices are taken, and their number is returned.
int CEPoll::swait(EpollContainer& container, std::map<int32_t, int32_t>& ready, int64_t timeoutMs,
                  bool reportByException) {
  MutexGuard guard(lock_);
  if ((container.flags & SRT_EPOLL_ALLOW_EMPTY) == 0 && container.subscriptions.empty() && timeoutMs < 0) {
    guard.Unlock();
    SRT_LOG(logs::ei.error) << "EID:" << container.id << " no sockets to check, this would deadlock";
    if (reportByException) throw CUDTException(5, 14, 0);
    return -1;
  }
  ready.clear();
  const TimePoint start = Clock::Now();
  for (;;) {
    if ((container.flags & SRT_EPOLL_ALLOW_EMPTY) == 0 && container.subscriptions.empty()) {
      throw CUDTException(5, 14, 0);
    }
    if (!container.systemSockets.empty()) throw CUDTException(5, 3, 0);
    if (!container.notices.empty()) {
      int visited = 0;
      for (auto notice = container.notices.begin(); notice != container.notices.end();) {
        ready[notice->socketId] = notice->events;
        ++visited;
        consumeNotice(container, notice);
      }
      return visited;
    }
    // A time-out of 0 is a plain query and returns 0 even with reportByException. Only a positive
    // time-out that runs out throws.
    if (timeoutMs == 0) return 0;
    if (EpollTimedOut(start, timeoutMs)) {
      if (reportByException) throw CUDTException(6, 3, 0);
      return 0;
    }
    // The group that owns the container releases it only after its own waits have ended.
    sleep(guard, container, start, timeoutMs, nullptr);
  }
}

// Looks only at the library's own sockets; system sockets are not counted.
bool CEPoll::hasNoSubscriptions(EpollContainer& container) {
  MutexGuard guard(lock_);
  return container.subscriptions.empty();
}

// Raises or withdraws `events` of one socket in its containers. Returns in how many of them
// something watched has changed, or -1 if `events` holds special flags.
int CEPoll::update_events(int32_t socketId, std::set<int>& containerIds, int32_t events, bool enable) {
  if ((events & ~SRT_EPOLL_EVENT_MASK) != 0) {
    SRT_LOG(logs::ei.error) << "epoll/update: IPE: 'events' parameter shall not contain special flags!";
    return -1;
  }
  std::vector<int> gone;
  int changed = 0;
  {
    MutexGuard guard(lock_);
    // A select over the socket looks again whatever the containers make of it: a raised
    // event may be raised already, a write readiness come back within it.
    wakeSocketWaitersLocked(socketId);
    for (int id : containerIds) {
      auto found = containers_.find(id);
      if (found == containers_.end()) {
        // Ids of released containers are collected and removed after the loop, because erasing
        // them here would break the iteration over the same set.
        gone.push_back(id);
        continue;
      }
      EpollContainer& container = found->second;
      auto sub = container.subscriptions.find(socketId);
      if (sub == container.subscriptions.end()) {
        SRT_LOG(logs::ei.error) << "epoll/update: IPE: update struck E" << id
                                << " which is NOT SUBSCRIBED to @" << socketId;
        continue;
      }
      Subscription& subscription = sub->second;
      const int32_t before = subscription.state;
      const int32_t after = enable ? before | events : before & ~events;
      // Raising what is already raised gives no new notice. An edge event that was read comes back
      // only after its state has fallen and risen again, or after a new subscription.
      if (after == before) continue;
      // Recorded even if nobody watches the event, so that a later update_usock can report it at
      // once.
      subscription.state = after;
      if (((before ^ after) & subscription.watched) == 0) continue;
      if (enable) {
        addNotice(container, subscription, socketId, events);
      } else if (subscription.hasNotice) {
        // A withdrawal wakes nobody, since it gives a wait nothing to report.
        subscription.notice->events &= ~events;
        if (subscription.notice->events == 0) dropNotice(container, subscription);
      }
      ++changed;
    }
    for (int id : gone) containerIds.erase(id);
  }
  return changed;
}

// The set belongs to the caller, but update_events walks and trims it under lock_, so changes to
// it must hold the same lock.
void CEPoll::addSubscriber(std::set<int>& containerIds, int id) {
  MutexGuard guard(lock_);
  containerIds.insert(id);
}

void CEPoll::removeSubscriber(std::set<int>& containerIds, int id) {
  MutexGuard guard(lock_);
  containerIds.erase(id);
}

// The copy is made under lock_, and the caller can then walk it without the lock.
std::set<int> CEPoll::subscribersOf(const std::set<int>& containerIds) {
  MutexGuard guard(lock_);
  return containerIds;
}

// Taking and emptying the set is one step under lock_, so no id is lost or handed out twice.
std::set<int> CEPoll::takeSubscribers(std::set<int>& containerIds) {
  MutexGuard guard(lock_);
  std::set<int> taken;
  taken.swap(containerIds);
  return taken;
}

// Ends the watch for `events` on those sockets that have them pending; sockets with no such notice
// keep their subscription. A socket left with nothing to watch is unsubscribed.
void CEPoll::clear_ready_usocks(EpollContainer& container, int32_t events) {
  if ((events & ~SRT_EPOLL_EVENT_MASK) != 0) {
    SRT_LOG(logs::ei.error) << "CEPoll::clear_ready_usocks: IPE, event flags exceed event types: "
                            << events;
    return;
  }
  MutexGuard guard(lock_);
  std::vector<int32_t> unwatched;
  for (auto notice = container.notices.begin(); notice != container.notices.end();) {
    if ((notice->events & events) == 0) {
      ++notice;
      continue;
    }
    auto sub = container.subscriptions.find(notice->socketId);
    if (sub != container.subscriptions.end() && (sub->second.watched & events) != 0) {
      Subscription& subscription = sub->second;
      subscription.watched &= ~events;
      subscription.edge &= ~events;
      subscription.state &= ~events;
      // Only noted here and erased after the loop, because the subscription is still needed below
      // to mark its notice as gone. The id -1 is left subscribed.
      if (subscription.watched == 0 && notice->socketId != -1) unwatched.push_back(notice->socketId);
    }
    // The withdrawn events are no longer pending.
    notice->events &= ~events;
    if (notice->events == 0) {
      if (sub != container.subscriptions.end()) sub->second.hasNotice = false;
      notice = container.notices.erase(notice);
    } else {
      ++notice;
    }
  }
  for (int32_t socketId : unwatched) {
    auto sub = container.subscriptions.find(socketId);
    if (sub == container.subscriptions.end()) continue;
    // The notice may still hold other events, so it is dropped before the subscription that refers
    // to it.
    dropNotice(container, sub->second);
    container.subscriptions.erase(sub);
  }
  // Waits may now face an empty container and must check whether they can go on.
  if (!unwatched.empty()) wake(container);
}

}  // namespace srt
