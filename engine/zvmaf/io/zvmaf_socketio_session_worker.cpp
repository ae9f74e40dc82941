// The socket session's worker thread: it resolves both sides, has the role's socket opened
// and re-opened on the loop, authorises accepted connections and tidies the connection lists.
#include "zvmaf/io/zvmaf_socketio_session_private.h"

#include <algorithm>

namespace zvmaf {
namespace SocketIO {

// ---------------------------------------------------------------------------------------
// The worker thread.

bool Session::PIMPL::DoResolver(EndPointList& out, const std::string& host, uint16_t port, int32_t preference,
                                bool allowZeroPort, bool local) {
  // Clearing first means that a failed resolution leaves the caller with an empty list, not with
  // end points of an earlier pass.
  out.clear();
  Resolver::Validator validator;
  validator.preference = preference;
  validator.requireIPStack = true;
  validator.allowZeroPort = allowZeroPort;
  Resolver::Output output;
  const int32_t status = Resolver::ResolveOne(validator, output, host, static_cast<int32_t>(port));
  const char* side = local ? "Local" : "Remote";
  if (status != 0) {
    Error("DoResolver", "%s:%s: Error:'%s' Resolving %s Host='%s' Port='%d'.\n", kSessionTag, name_.c_str(),
          StatusToCString(static_cast<Status>(status)), side, host.c_str(), static_cast<int>(port));
    return false;
  }
  Info("%s:%s: Resolved %s Host='%s' Port='%d' IPStackPreference='%s'.\n  %s\n", kSessionTag, name_.c_str(), side,
       host.c_str(), static_cast<int>(port), Resolver::IPStackPreferenceToString(preference),
       Resolver::OutputToString(output).c_str());
  // Only results marked valid are kept, so a true return can still come with an empty list.
  // ResolveSide therefore tests both the return value and the list.
  for (const auto& resolved : output.results) {
    EndPointPtr resolvedEndPoint(new EndPoint(resolved));
    ZVMAF_ASSERT(resolvedEndPoint.HasObject());
    if (resolvedEndPoint->valid) out.push_back(resolvedEndPoint);
  }
  return true;
}

// Resolves one side into its resolved list; false when this pass has to end here. Called
// with the thread lock held; returns with it held.
bool Session::PIMPL::ResolveSide(bool remote, int64_t& retryWaitS, Timer& retryTimer, Timer& cacheTimer,
                                 ConditionalVariable::LockGuard& guard, bool caller) {
  // The lock is given up because resolving a name can block, and other users of threadCond_ would
  // have to wait as long. Each way out below takes it again.
  guard.UnLock();
  SetSessionState(Session::STATE_OPENING);
  const SocketParams& sp = openParams_.socketParams;
  const std::string& host = remote ? sp.remoteHost : sp.localHost;
  const uint16_t port = remote ? sp.remotePort : sp.localPort;
  // The common way out for errors. The message goes to the main socket's statistics and to
  // AttemptFailed, and then the spacing starts anew: the caller's timer is reset and its wait set
  // to 10 seconds, so the next pass sleeps instead of resolving again at once. Both are references
  // to locals of ThreadFunction.
  auto failure = [&](const std::string& message) {
    UVSocket* socket = MainSocket();
    socket->connStats_.AddMessage(message);
    AttemptFailed(caller ? "ThreadFunctionCaller" : "ThreadFunctionListener",
                  (host.empty() || port == 0 ? std::string("Host and Port Required: Host='")
                                             : std::string("Unable to Resolve Host='")) +
                      host + "' Port='" + Decimal(port) + "'.");
    retryTimer.Reset();
    retryWaitS = 10;
    guard.Lock();
    return false;
  };
  // A role's socket that stops can bring the worker here before the spacing is over. This return
  // leaves the timer alone: with a wait of 10 and 4 seconds elapsed, 6 seconds remain, and asking
  // again does not lengthen them.
  if (retryWaitS != 0 && retryTimer.GetElapsedTimeS() < retryWaitS) {
    guard.Lock();
    return false;
  }
  const std::string portText = Decimal(port);
  // A caller needs a definite destination, so an empty host or port 0 is reported without asking
  // the resolver.
  if (caller && remote && (host.empty() || port == 0)) {
    return failure("ResolverFailure: Remote Host and Port Required: Remote Host='" + host + "' Port='" + portText + "'.");
  }
  // A listener's remote hosts only name the peers it accepts, whatever their port.
  const bool allowZeroPort = (caller && !remote) || (!caller && remote);
  // The result is collected in a local list because the lock is not held here; the member list
  // changes only after the lock is back.
  EndPointList fresh;
  if (!DoResolver(fresh, host, port, sp.ipStackPreference, allowZeroPort, !remote) || fresh.empty()) {
    return failure(std::string(remote ? "ResolverFailure: Remote Host='" : "ResolverFailure: Local Host='") + host +
                   "' Port='" + portText + "'.");
  }
  // The callers come here only when the resolved list is empty, and it must still be empty after
  // the time without the lock, which the assertion checks. The used list starts empty with each
  // new resolution, and the minute for which ThreadFunction reuses the result is counted from
  // here.
  guard.Lock();
  EndPointList& resolved = remote ? remoteResolvedEndPoints_ : localResolvedEndPoints_;
  EndPointList& used = remote ? remoteUsedEndPoints_ : localUsedEndPoints_;
  used.clear();
  ZVMAF_ASSERT(resolved.empty());
  resolved.swap(fresh);
  cacheTimer.Reset();
  if (!caller && remote) {
    allowedPeers_.clear();
    for (const auto& ep : resolved) allowedPeers_.emplace_back(ep->endPoint.host, static_cast<int32_t>(port));
  }
  return true;
}

// Runs until threadShutdownNow_ is seen. Each turn does the housekeeping of ManageConnections
// without the thread lock, then, with the lock held, either sleeps or makes sure that end points
// are resolved and triggers the loop callback that makes the role's socket. This thread does not
// open the socket itself.
void Session::PIMPL::ThreadFunction(uint32_t protocol, uint32_t mode) {
  const long long pid = static_cast<long long>(Thread::GetProcessID());
  const long long tid = static_cast<long long>(Thread::GetThreadID());
  Notice("%s:%s: Thread (%lld:%lld) Started.\n", kSessionTag, name_.c_str(), pid, tid);
  {
    // The state goes from STARTING to RUNNING here and to STOPPED at the end. Both changes are
    // made and broadcast under the lock, so a thread that waits for them cannot miss one.
    ConditionalVariable::LockGuard guard(threadCond_, true, -1);
    ZVMAF_ASSERT(threadState_ == THREAD_STATE_STARTING);
    threadState_ = THREAD_STATE_RUNNING;
    guard.Broadcast();
    ZVMAF_ASSERT(myStats_->GetState() == ::zvmaf::SocketIO::Session::STATE_OPENING);
  }
  const bool caller = mode == CONNECTION_MODE_CALLER;
  const bool tcp = protocol == PROTOCOL_TCP;
  const char* sessionDescription = tcp ? (caller ? "TCPCaller" : "TCPServer") : (caller ? "UDPCaller" : "UDPListener");
  const std::string kind = std::string(tcp ? "TCP" : "UDP") + (caller ? "Caller" : "Listener");
  const uint64_t makeID = tcp ? (caller ? UVLOOP_CBID_MAKE_TCP_CALLER : UVLOOP_CBID_MAKE_TCP_LISTENER)
                              : (caller ? UVLOOP_CBID_MAKE_UDP_CALLER : UVLOOP_CBID_MAKE_UDP_LISTENER);
  const SocketParams& sp = openParams_.socketParams;
  myStats_->SetDescription(sessionDescription);
  SetAddress(myStats_->common_.socketConfig, true, sp.localHost, sp.localPort, false);
  SetAddress(myStats_->common_.socketConfig, false, sp.remoteHost, sp.remotePort, false);
  {
    // The main socket object has to exist before the loop below, because MainSocket asserts it.
    // The block ends the exclusive lock before MainSocket asks for a shared one.
    SharedMutexObject<OwnerPtr>::Lock::Exclusive ex(mainSocket_, changeCounter_);
    ZVMAF_ASSERT(!ex.GetRef().HasObject());
    ex.GetRef() = MakeUVSocket(this, clock_);
    UVSocket* socket = GetVerifiedOrAbort(ex.GetRef());
    socket->connStats_.SetDescription(kind + " Socket");
    socket->connStats_.AddMessage("Starting " + kind + ".");
  }
  Timer retryTimer(clock_);
  Timer cacheTimer(clock_);
  // Zero means that no attempt was made yet, so the first one is due at once. Every attempt or
  // failure sets it to 10.
  int64_t retryWaitS = 0;

  ConditionalVariable::LockGuard guard(threadCond_, true, -1);
  for (;;) {
    guard.LockIfUnLocked();
    if (threadShutdownNow_) break;
    // The counter is noted before the housekeeping. A change made while that runs, by another
    // thread or by the housekeeping itself, then differs at the check before the sleep: noted at
    // 41 and now 42, the loop goes round again instead of sleeping over the change.
    const uint64_t noted = changeCounter_.load();
    guard.UnLock();
    // Called without the thread lock, since it takes the list locks, triggers the loop and can
    // call the application's authorisation callback.
    int64_t dueMS = ManageConnections();
    guard.Lock();
    if (threadShutdownNow_) break;
    // From here on a wake-up after writes reaches this wait, and writes finished before it
    // show in the counter.
    workerWakeRaised_.store(false);
    // The role's socket is made as soon as it is due (at the start, and once the spacing after
    // the last attempt has passed). Every attempt sets the spacing again, so this never spins.
    const bool running = MainSocket()->SocketIsRunning();
    // With a wait of 10 and 4000 ms elapsed, 6000 ms are left. A socket that is not running then
    // limits the sleep to 6000 ms from now, even if the housekeeping has nothing due or something
    // later.
    const int64_t retryLeftMS = retryWaitS * 1000 - retryTimer.GetElapsedTimeMS();
    const bool openDue = !running && (retryWaitS == 0 || retryLeftMS <= 0);
    if (!openDue) {
      if (changeCounter_.load() != noted) continue;
      // Asleep until a job is due or something changes: every list the loop fills, a socket
      // that closes and a finished write wake this wait.
      if (!running) dueMS = std::min(dueMS, clock_->NowMS() + retryLeftMS);
      // With nothing due the sleep has no deadline and ends only by a wake-up. Otherwise the due
      // time, in milliseconds of clock_, is turned into the nanoseconds that the wait takes.
      if (dueMS == kNothingDue) {
        clock_->TimedWait(threadCond_, -1);
      } else {
        clock_->WaitUntilNS(threadCond_, dueMS * 1000000);
      }
      if (threadShutdownNow_) break;
      // A role's socket that stopped tries its next resolved end point at once; the spacing
      // holds for resolving again.
      if (MainSocket()->SocketIsRunning()) continue;
    }
    // Resolved end points are reused for about a minute. Emptying both lists makes the calls below
    // resolve the names again, so a changed address is picked up by a later attempt.
    if (cacheTimer.GetElapsedTimeS() > 59) {
      remoteResolvedEndPoints_.clear();
      localResolvedEndPoints_.clear();
      cacheTimer.Reset();
    }
    if (caller) {
      if (remoteResolvedEndPoints_.empty() && !ResolveSide(true, retryWaitS, retryTimer, cacheTimer, guard, true)) continue;
      // The local side is optional for a caller, but a host or a port alone is enough to have it
      // resolved: an empty host with port 4000 goes through ResolveSide.
      if (localResolvedEndPoints_.empty() && (!sp.localHost.empty() || sp.localPort != 0) &&
          !ResolveSide(false, retryWaitS, retryTimer, cacheTimer, guard, true))
        continue;
      // Resolving the local side gives up the lock for a while, so the remote list is checked once
      // more before the socket is requested.
      if (remoteResolvedEndPoints_.empty()) continue;
    } else {
      // A listener resolves a named remote host too: it is the only peer it takes.
      if (remoteResolvedEndPoints_.empty() && !sp.remoteHost.empty() &&
          !ResolveSide(true, retryWaitS, retryTimer, cacheTimer, guard, false))
        continue;
      // A listener cannot do without a local end point, so this side is resolved even when the
      // host is empty.
      if (localResolvedEndPoints_.empty() && !ResolveSide(false, retryWaitS, retryTimer, cacheTimer, guard, false))
        continue;
    }
    // The spacing starts with the request, not with its outcome. A socket that fails soon after
    // the trigger still leaves about 10 seconds before the names may be resolved again.
    retryTimer.Reset();
    TriggerOrDie(makeID, tcp ? (caller ? "TriggerUVLoopCB(UVLOOP_CBID_MAKE_TCP_CALLER)"
                                       : "TriggerUVLoopCB(UVLOOP_CBID_MAKE_TCP_LISTENER)")
                             : (caller ? "TriggerUVLoopCB(UVLOOP_CBID_MAKE_UDP_CALLER)"
                                       : "TriggerUVLoopCB(UVLOOP_CBID_MAKE_UDP_LISTENER)"));
    retryWaitS = 10;
  }
  guard.LockIfUnLocked();
  SetSessionStateIfNot(Session::STATE_CLOSING, Session::STATE_FAILED);
  Notice("%s:%s: Thread (%lld:%lld) Stopped.\n", kSessionTag, name_.c_str(), pid, tid);
  // STOPPED is set as the last step under the lock: a thread waiting for it may take the worker as
  // finished once it gets the lock.
  ZVMAF_ASSERT(threadState_ == THREAD_STATE_RUNNING);
  threadState_ = THREAD_STATE_STOPPED;
  guard.Broadcast();
}

// Returns a bare pointer after the shared lock has ended, so it is good only as long as
// mainSocket_ keeps its object. It must not be called before ThreadFunction has filled
// mainSocket_, as an empty one fails the assertion.
UVSocket* Session::PIMPL::MainSocket() {
  SharedMutexObject<OwnerPtr>::Lock::Shared sh(mainSocket_);
  UVSocket* uvSocket = sh.GetRef().HasObject() ? sh.GetRef()->Get() : nullptr;
  ZVMAF_ASSERT(uvSocket != nullptr);
  return uvSocket;
}

// Moves the connections that no longer run to the end of `moveTo`. Those that still run stay in
// `from`, and the ones not yet closing are also added to `collect` if it is given. The caller
// holds the lock of the list that `from` belongs to.
void Session::PIMPL::MoveNotRunningConnections(OwnerList& from, OwnerList& moveTo, OwnerList* collect) {
  for (auto it = from.begin(); it != from.end();) {
    UVSocket* socket = GetVerifiedOrAbort(*it);
    bool running = false;
    bool closing = false;
    {
      // The flags are read under the socket's own lock, so they describe one moment. A socket that
      // was never initialised counts as not running, just like a closed one.
      ConditionalVariable::LockGuard lock(socket->cond_, true, -1);
      running = socket->socket_.IsInitialized() && !socket->socket_.IsClosed();
      closing = socket->socket_.IsClosing();
    }
    if (!running) {
      // The successor is taken before the splice. Afterwards `it` belongs to `moveTo`, and
      // stepping on from it would walk the wrong list.
      auto next = std::next(it);
      moveTo.splice(moveTo.end(), from, it);
      it = next;
      continue;
    }
    if (collect != nullptr && !closing) collect->push_back(*it);
    ++it;
  }
}

// Appends to a connection list and, when anything was appended, counts the change: a list
// that does not move must leave the worker asleep and let statistics snapshots finish.
void Session::PIMPL::AppendCounted(GuardedOwnerList& list, OwnerList& items) {
  if (items.empty()) return;
  GuardedOwnerList::Lock::Exclusive ex(list, changeCounter_);
  ex.GetRef().splice(ex.GetRef().end(), items);
}

// Decides in a fixed order: the named remote host, then the application's callback, then the
// connection limit. A callback's answer is final, so the limit applies only without one. A
// negative limit means no limit; with a limit of 3 and 3 connections counted, 3 < 3 is false and
// the connection is refused.
bool Session::PIMPL::AuthorizeAccepted(UVSocket* socket) {
  auto& request = socket->authorizeRequest_;
  if (!allowedPeers_.empty()) {
    const Text address = socket->GetRemoteAddress();
    const int32_t port = socket->GetRemotePort();
    bool allowed = false;
    for (const auto& peer : allowedPeers_) {
      if (address.HasObject() && SameHost(*address, peer.first) && (peer.second == 0 || peer.second == port)) allowed = true;
    }
    if (!allowed) {
      socket->connStats_.AddMessage("Connection Refused: Peer is not the Remote Host.");
      return false;
    }
  }
  if (request.authCB_) return request.Call();
  const int32_t limit = openParams_.socketParams.maxConnections;
  return limit < 0 || GetConnectionCount() < static_cast<uint64_t>(limit);
}

// The counter is raised before the broadcast. A worker that is not waiting yet misses the
// broadcast, but finds the counter changed before it goes to sleep. A thread that already holds
// the lock broadcasts directly.
void Session::PIMPL::WakeWorker() {
  changeCounter_.fetch_add(1);
  if (threadCond_.IHoldLock()) {
    threadCond_.Broadcast();
    return;
  }
  BroadcastThreadCond();
}

// Null is accepted and does nothing.
void SessionPrivate::WakeSessionWorker(Session::PIMPL* session) {
  if (session != nullptr) session->WakeWorker();
}

// One round of housekeeping over the connection lists. Returns the earliest time of clock_, in
// milliseconds, at which a connection ages out, or kNothingDue; ThreadFunction sleeps until then.
// A connection passes through several lists, and one moved in a late block is picked up by an
// earlier block only in the next round.
int64_t Session::PIMPL::ManageConnections() {
  int64_t dueMS = kNothingDue;
  auto notEmpty = [](GuardedOwnerList& list) {
    GuardedOwnerList::Lock::Shared sh(list);
    return !sh.GetRef().empty();
  };
  // Entries that the loop has not taken since an earlier round get their trigger again, here and
  // for the list of connections to close.
  if (notEmpty(readStartConnections_)) {
    TriggerOrDie(UVLOOP_CBID_UVREAD_START, "TriggerUVLoopCB(UVLOOP_CBID_UVREAD_START)");
  }
  if (notEmpty(closeConnections_)) {
    TriggerOrDie(UVLOOP_CBID_CLOSE_CONNS, "TriggerUVLoopCB(UVLOOP_CBID_CLOSE_CONNS)");
  }
  // Ready-made connection objects for the accept and receive paths.
  for (;;) {
    {
      GuardedOwnerList::Lock::Shared sh(connectionPool_);
      if (static_cast<int64_t>(sh.GetRef().size()) >= connectionPoolSize_.load()) break;
    }
    // The object is made outside the pool's lock, so that a thread taking a ready one need not
    // wait for it. The pool's lock is used without changeCounter_: filling the pool must not count
    // as a change that sends the worker round again.
    OwnerPtr owner = MakeUVSocket(this, clock_);
    GuardedOwnerList::Lock::Exclusive ex(connectionPool_);
    ex.GetRef().push_back(owner);
  }
  // UDP sources that went silent: forgotten once their silence, counted in whole seconds,
  // is more than the limit.
  {
    // For a limit of 10 seconds this gives 11000 ms. A silence of 10999 ms is still 10 whole
    // seconds, which is not more than the limit, so the source stays; at 11000 ms it goes.
    constexpr int64_t kForgetAfterMS = (kUDPSilenceLimitS + 1) * 1000;
    const int64_t now = clock_->NowMS();
    auto silent = [&](UVSocket* socket) { return now - socket->udp_.lastReceiveMS.load() >= kForgetAfterMS; };
    bool anySilent = false;
    {
      // The search needs only a shared lock, and the exclusive one is taken just when something
      // was found. Silence is tested again there, because a packet may have arrived between the
      // two locks.
      GuardedOwnerList::Lock::Shared sh(udpConnections_);
      for (const auto& owner : sh.GetRef()) {
        ZVMAF_ASSERT_TEXT(owner.HasObject(), "(*acIT).HasObject()");
        UVSocket* socket = owner->Get();
        if (silent(socket)) {
          anySilent = true;
        } else {
          dueMS = std::min(dueMS, socket->udp_.lastReceiveMS.load() + kForgetAfterMS);
        }
      }
    }
    if (anySilent) {
      // Declared before the lock and therefore destroyed after it, so the references to the
      // removed sockets are released when the list is free again.
      OwnerList released;
      GuardedOwnerList::Lock::Exclusive ex(udpConnections_);
      auto& list = ex.GetRef();
      for (auto it = list.begin(); it != list.end();) {
        auto next = std::next(it);
        if (silent((*it)->Get())) released.splice(released.end(), list, it);
        it = next;
      }
    }
  }
  // Reading started: now connected.
  {
    // The entries are swapped out under one lock and appended under the other, so the two list
    // locks are not held together.
    OwnerList moved;
    {
      GuardedOwnerList::Lock::Exclusive ex(readStartedConnections_);
      moved.swap(ex.GetRef());
    }
    AppendCounted(connectedConnections_, moved);
  }
  // Connections that stopped running are closed; failed and rejected ones still running are
  // handed to the loop to be closed there.
  {
    OwnerList closedList;
    OwnerList toClose;
    // Connected sockets that still run are left alone, hence the null pointer for their list.
    // Failed and rejected ones are collected for closing but also stay in their own list until
    // they stop running, when a later round moves them to the closed ones.
    for (GuardedOwnerList* list : {&connectedConnections_, &failedConnections_, &rejectedConnections_}) {
      GuardedOwnerList::Lock::Exclusive ex(*list);
      MoveNotRunningConnections(ex.GetRef(), closedList, list == &connectedConnections_ ? nullptr : &toClose);
    }
    AppendCounted(closedConnections_, closedList);
    ZVMAF_ASSERT(closedList.empty());
    if (!toClose.empty()) {
      {
        GuardedOwnerList::Lock::Exclusive ex(closeConnections_);
        ex.GetRef().swap(toClose);
      }
      TriggerOrDie(UVLOOP_CBID_CLOSE_CONNS, "TriggerUVLoopCB(UVLOOP_CBID_CLOSE_CONNS)");
    }
  }
  // Report the disconnections.
  {
    OwnerList disconnected;
    {
      // The upgradeable lock lets other threads read the list while the callback runs; it becomes
      // exclusive only for the removal. `owner` keeps the socket alive once its list entry is
      // gone.
      GuardedOwnerList::Lock::UpGradeAble ug(closedConnections_);
      while (!ug.GetRef().empty()) {
        OwnerPtr owner = ug.GetRef().front();
        UVSocket* socket = GetVerifiedOrAbort(owner);
        socket->connStats_.SetState(CONNECTION_STATE_DISCONNECTING);
        // The callback is told of the end while the state is DISCONNECTING. Its answer is ignored,
        // as there is nothing left to refuse, and a callback that is already running is not
        // entered again.
        if (socket->authorizeRequest_.authCB_ && !socket->authorizeRequest_.currentlyCallingAuthCB) {
          (void)socket->authorizeRequest_.Call();
        }
        socket->connStats_.SetState(CONNECTION_STATE_DISCONNECTED);
        GuardedOwnerList::Lock::UpGraded up(ug);
        up.GetRef().pop_front();
        changeCounter_.fetch_add(1);
        disconnected.push_back(owner);
      }
    }
    if (!disconnected.empty()) {
      // No counter is passed here because each removal above has already counted the change.
      GuardedOwnerList::Lock::Exclusive ex(disconnectedConnections_);
      ex.GetRef().splice(ex.GetRef().end(), disconnected);
    }
  }
  // Keep a short history of disconnected connections.
  {
    GuardedOwnerList::Lock::Exclusive ex(disconnectedConnections_);
    auto& list = ex.GetRef();
    if (!list.empty()) {
      const size_t before = list.size();
      const int64_t now = clock_->NowMS();
      for (auto it = list.begin(); it != list.end();) {
        const int64_t closed = GetVerifiedOrAbort(*it)->ClosedTimeMS();
        // An entry whose age cannot be worked out, with no closing time or one in the future, is
        // dropped like one that is too old.
        if (now < 0 || closed <= 0 || closed > now || now - closed > kDisconnectedKeepMS) {
          it = list.erase(it);
        } else {
          ++it;
        }
      }
      while (list.size() > kDisconnectedKeepCount) list.pop_front();
      if (list.size() != before) changeCounter_.fetch_add(1);
      for (const auto& owner : list) {
        // The extra millisecond matches the strict comparison above. Closed at 1000 with a keeping
        // time of 5000, an entry is still kept at 6000 and goes at 6001; a wake-up at 6000 would
        // find nothing to remove.
        dueMS = std::min(dueMS, GetVerifiedOrAbort(owner)->ClosedTimeMS() + kDisconnectedKeepMS + 1);
      }
    }
  }
  // Accepted connections wait for authorisation.
  {
    OwnerList moved;
    {
      GuardedOwnerList::Lock::Exclusive ex(newConnections_);
      moved.swap(ex.GetRef());
    }
    AppendCounted(authorizeConnections_, moved);
  }
  // Forget connections that can no longer be written to.
  {
    // The IDs are gathered under a shared lock, and each is looked up again under the exclusive
    // one, since the entry may have gone in between. `released` outlives that lock, so the sockets
    // are let go after it.
    std::vector<uint64_t> gone;
    {
      SharedMutexObject<std::map<uint64_t, OwnerPtr>>::Lock::Shared sh(connectionsByID_);
      for (const auto& entry : sh.GetRef()) {
        ZVMAF_ASSERT_TEXT(entry.second.HasObject(), "(*acIT).second.HasObject()");
        if (!GetVerifiedOrAbort(entry.second)->SocketIsWritable()) gone.push_back(entry.first);
      }
    }
    if (!gone.empty()) {
      std::vector<OwnerPtr> released;
      SharedMutexObject<std::map<uint64_t, OwnerPtr>>::Lock::Exclusive ex(connectionsByID_);
      for (uint64_t id : gone) {
        auto it = ex.GetRef().find(id);
        if (it != ex.GetRef().end()) {
          released.push_back(it->second);
          ex.GetRef().erase(it);
        }
      }
    }
  }
  // Authorisation of accepted connections.
  {
    GuardedOwnerList::Lock::UpGradeAble ug(authorizeConnections_);
    while (!ug.GetRef().empty()) {
      OwnerPtr owner = ug.GetRef().front();
      UVSocket* socket = GetVerifiedOrAbort(owner);
      socket->connStats_.SetState(CONNECTION_STATE_CONNECTING);
      // The callbacks are stored in the socket's request because the report of its disconnection,
      // in a later round, calls the same authorisation callback.
      socket->authorizeRequest_.authCB_ = openParams_.authorizeCB;
      socket->authorizeRequest_.receiveCB_ = openParams_.receiveCB;
      const bool accepted = AuthorizeAccepted(socket);
      {
        // The connection leaves the list only after the decision, so it can still be found there
        // while the callback runs. The raised counter also makes the worker do another round
        // before it sleeps.
        GuardedOwnerList::Lock::UpGraded up(ug);
        up.GetRef().pop_front();
        changeCounter_.fetch_add(1);
      }
      if (accepted) {
        myStats_->connAcceptCounter_.fetch_add(1);
        socket->connStats_.SetState(CONNECTION_STATE_CONNECTED);
        socket->connStats_.AddMessage("Connection Authorized.");
        {
          // The connection is listed before the trigger below, so that the loop finds it when the
          // callback runs.
          GuardedOwnerList::Lock::Exclusive ex(readStartConnections_);
          ex.GetRef().push_back(owner);
        }
        {
          SharedMutexObject<std::map<uint64_t, OwnerPtr>>::Lock::Exclusive ex(connectionsByID_);
          ex.GetRef()[socket->GetConnID()] = owner;
        }
        TriggerOrDie(UVLOOP_CBID_UVREAD_START, "TriggerUVLoopCB(UVLOOP_CBID_UVREAD_START)");
      } else {
        myStats_->connRejectCounter_.fetch_add(1);
        socket->connStats_.SetState(CONNECTION_STATE_DISCONNECTING);
        socket->connStats_.AddMessage("Connection Rejected.");
        // Without its callback a rejected connection is passed over when its disconnection is
        // reported, so the application is not asked again about a connection it has refused.
        socket->authorizeRequest_.authCB_ = nullptr;
        socket->authorizeRequest_.receiveCB_ = nullptr;
        // The next round finds it in this list and hands it to the loop for closing.
        GuardedOwnerList::Lock::Exclusive ex(rejectedConnections_);
        ex.GetRef().push_back(owner);
      }
    }
  }
  TrimWriteRequestFreeList();
  return dueMS;
}

}  // namespace SocketIO
}  // namespace zvmaf
