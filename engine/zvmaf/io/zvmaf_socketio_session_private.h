// The socket session's implementation object (Session::PIMPL), declared for its source files:
// zvmaf_socketio_session.cpp (creation, state, reports, opening, the public session),
// _loop.cpp (the loop runner, buffers, writes and the socket steps both protocols share),
// _udp.cpp and _tcp.cpp (the protocols' loop callbacks), _worker.cpp (the worker thread)
// and _stats.cpp (the statistics export).
#pragma once

#include <functional>

#include "zvmaf/io/zvmaf_socketio_session_sockets.h"

namespace zvmaf {
namespace SocketIO {

// The session's implementation. Its threads and the libuv callbacks refer to it by plain
// pointer; its destructor stops them before anything is freed.

class Session::PIMPL {
 public:
  class StatsActual;

  explicit PIMPL(const SharedPointer<Clock>& clock);
  ~PIMPL();

  int Open(const OpenParams& params);
  int32_t GetState() const;
  bool AwaitOpened(int64_t timeOutMS);
  void SetSessionState(int32_t newState);
  void SetSessionStateIfNot(int32_t newState, int32_t ifNotState);
  uint64_t GetConnectionCount();
  int GetStatsHandle(SharedPointer<Session::Stats>& out);
  std::string GetURL();
  bool GetSessionStatsActual(pb::SessionStats* out);
  int Write(const uint8_t* data, uint64_t size, uint64_t* written) {
    if (!writeFunction_) return STATUS_UNIMPLEMENTED;
    return writeFunction_(data, size, written);
  }
  int Write(const SharedPointer<Connection>& c, const uint8_t* data, uint64_t size, uint64_t* written) {
    if (!connWriteFunction_) return STATUS_UNIMPLEMENTED;
    return connWriteFunction_(c, data, size, written);
  }

  // Reports; none of them is written when `quiet` is set.
  void Notice(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Info(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Error(const char* function, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void ErrorAlways(const char* function, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void VReport(FILE* stream, const char* function, LogLevel level, const char* format, va_list args);
  // A text kept in the socket's messages and reported as an error, or as a notice.
  void ErrorReport(UVSocket* socket, const char* function, const std::string& text);
  void NoticeReport(UVSocket* socket, const std::string& text);
  // Why an attempt to open the socket did not take, in a line of plain words: written even
  // when `quiet` is set, since it is why the input gives nothing, and it comes once a retry.
  void AttemptFailed(const char* function, const std::string& reason);

  // Loop runner and cross-thread calls.
  bool UVLoopRunnerStart();
  bool UVLoopRunnerMakeUVASyncCB(uint64_t cbID, const UVASync::Function& function);
  bool TriggerUVLoopCB(uint64_t cbID);
  void TriggerOrDie(uint64_t cbID, const char* text) {
    const bool sent = TriggerUVLoopCB(cbID);
    ZVMAF_ASSERT_TEXT(sent, text);
  }
  void UVLoopRunnerStop();
  void UVLoopRunnerThreadFunction();
  void UVLoopShutdownUVLoopCB();
  static void UVLoopRunnerUVWalkCB(uv_handle_t* uvHandle, void* arg);
  void BroadcastThreadCond() {
    ConditionalVariable::LockGuard guard(threadCond_, true, -1);
    guard.Broadcast();
  }
  // Counts a change and wakes the worker: a change made while the worker makes its pass is
  // seen in the count before it sleeps, so the wake-up is never lost.
  void WakeWorker();

  // Writes.
  int DoWrite1(const uint8_t* data, uint64_t size, uint64_t* written);
  int DoWrite2(const char* function, const SharedPointer<Connection>& c, const uint8_t* data, uint64_t size,
               uint64_t* written);
  // The rest of a write once the connection's socket is known.
  int WriteToSocket(const char* function, UVSocketPtr socket, const uint8_t* data, uint64_t size, uint64_t* written);
  int TCPListenerWrite1(const uint8_t* data, uint64_t size, uint64_t* written);
  void CountWriteRefusal(const char* function, uint64_t size, const char* message);
  // A bound request for the socket, appended to `into` (its list node comes along from the free
  // list), or none when the socket's budget refuses the bytes.
  WriteRequest* CreateWriteRequest(UVSocketPtr socket, UVBuffer* uvBuffer, uint64_t limit,
                                   std::list<WriteRequest*>& into);
  // Appends requests to the pending queue and wakes the loop unless it is already bound to
  // look at the queue again.
  void QueueWriteRequests(std::list<WriteRequest*>& requests);
  void WriteRequestStartUVLoopCB();
  // After finished requests went back to the free list: wakes the worker, unless a wake-up
  // it has not yet answered is still outstanding.
  void WakeWorkerAfterWrites();
  static void UVWriteUVLoopCB(uv_write_t* request, int status);
  void CompleteWriteRequest(WriteRequest* request, bool success);
  void CompleteWriteRequestMaybePartial(WriteRequest* request, int result);
  void TrimWriteRequestFreeList();

  // Worker thread.
  void ThreadFunction(uint32_t protocol, uint32_t mode);
  bool DoResolver(EndPointList& out, const std::string& host, uint16_t port, int32_t preference, bool allowZeroPort,
                  bool local);
  bool ResolveSide(bool remote, int64_t& retryWaitS, Timer& retryTimer, Timer& cacheTimer,
                   ConditionalVariable::LockGuard& guard, bool caller);
  // One pass over the connection lists; answers when the next of its timed jobs is due (the
  // session clock's milliseconds; kNothingDue when none is).
  int64_t ManageConnections();
  static constexpr int64_t kNothingDue = INT64_MAX;
  bool AuthorizeAccepted(UVSocket* socket);
  void MoveNotRunningConnections(OwnerList& from, OwnerList& moveTo, OwnerList* collect);
  void AppendCounted(GuardedOwnerList& list, OwnerList& items);

  // Sockets on the loop.
  bool SocketUpdate(UVSocket* socket);
  bool AuthorizeOwnConnection(UVSocket* socket);
  // Counts and records a connection's authorisation; a rejected one loses its callbacks.
  void RecordAuthorization(UVSocket* socket, bool accepted);
  UVSocket* MainSocket();
  void FailureExit(UVSocket* socket);
  // The steps every open callback starts with: the main socket not running yet and opened as
  // `type`, then the next resolved end point (`remote` or local) moved to the used ones. Null,
  // after the lines and the failure exit, when a step fails.
  EndPointPtr OpenMainSocketOnNextEndPoint(UVSocket* uvSocket, const char* fn, const char* role, uint32_t type,
                                           bool remote);
  std::string InterfaceAddress(const EndPoint& ep, std::string* foundName);
  bool InterfaceEndPoint(const std::string& address, int32_t port, int32_t ipStack, EndPointPtr& out);
  // Binds a caller's socket (through `bind`, the protocol's call) before it reaches `remote`:
  // with no local end point given, or for a multicast sender, to the wildcard address of the
  // remote's family (to `interfaceAddress` when one is given and it is no multicast sender);
  // otherwise to the first local end point of that family that binds. Answers the failure
  // text (`tag` and `suffix` around the reason), empty once the socket is bound.
  std::string BindCallerSocket(UVSocket* uvSocket, const EndPoint& remote, const std::string& tag,
                               const std::string& interfaceAddress, bool multicast, const std::string& suffix,
                               const std::function<int(const struct sockaddr*)>& bind);
  void MoveResolvedToUsed();
  void UDPListenerOpenSocketUVLoopCB();
  void UDPCallerOpenSocketUVLoopCB();
  static void UDPSocketReadUVLoopCB(uv_udp_t* handle, ssize_t nread, const uv_buf_t* buf,
                                    const struct sockaddr* addr, unsigned flags);
  void UDPSocketReadUVLoopCBActual(uv_udp_t* handle, ssize_t nread, const uv_buf_t* buf,
                                   const struct sockaddr* addr, unsigned flags);
  void SocketOpenUDPReaderConnection(UVSocket* listener, OwnerPtr& owner, const std::string& address, int32_t port);
  bool SourceAllowed(UVSocket* listener, const std::string& address, int32_t port);
  void TCPListenerOpenSocketUVLoopCB();
  static void TCPListenerAcceptConnectionUVLoopCB(uv_stream_t* stream, int status);
  void TCPListenerAcceptConnectionUVLoopCBActual(uv_stream_t* stream, int status);
  void TCPCallerOpenSocketUVLoopCB();
  static void TCPCallerAcceptConnectionUVLoopCB(uv_connect_t* request, int status);
  void TCPCallerAcceptConnectionUVLoopCBActual(uv_stream_t* stream, int status);
  void UVReadStartUVLoopCB();
  void CloseConnectionsUVLoopCB();
  void GetNewConnection(OwnerPtr& out);
  static void AllocateReadBufferUVLoopCB(uv_handle_t* handle, size_t suggested, uv_buf_t* buf);
  void AllocateReadBufferUVLoopCBActual(uint64_t size, uv_buf_t* buf);
  void ReleaseReceiveBuffer();
  static void UVStreamReadUVLoopCB(uv_stream_t* stream, ssize_t nread, const uv_buf_t* buf);
  // `ownsBuffer` is false for one datagram of a batch: its bytes lie inside the batch's
  // buffer, which the batch's last call releases.
  void UVSocketReadUVLoopCBActual(UVSocket* socket, int64_t nread, const uv_buf_t* buf, bool ownsBuffer = true);
  void ConnectionLine(const char* function, UVSocket* socket, const std::string& text);

  // Every timing rule of the session reads this clock, and the worker sleeps on it.
  const SharedPointer<Clock> clock_;
  std::atomic<uint64_t> writeErrorCounter_{0};
  Timer writeErrorTimer_{clock_};
  OpenParams openParams_;
  std::string name_ = "SocketIO::Session";
  SharedPointer<StatsActual> myStatsHandle_;
  MySessionStats* myStats_ = nullptr;
  bool uvLoopIsInitialized_ = false;
  uv_loop_t uvLoop_;
  std::map<uint64_t, SharedPointer<UVASync>> uvASyncMap_;
  std::function<int(const uint8_t*, uint64_t, uint64_t*)> writeFunction_;
  std::function<int(const SharedPointer<Connection>&, const uint8_t*, uint64_t, uint64_t*)> connWriteFunction_;
  SharedPointer<UVBuffer::Manager> readBufferManager_;
  SharedPointer<UVBuffer::Manager> writeBufferManager_;
  // The loop's receive buffer, kept (one reference of the session's own) from one read to
  // the next: at most one read runs at a time, and a buffer above the manager's reuse limit
  // (libuv asks for 64 KiB, a batch of datagrams for many times that) would otherwise be
  // made and freed for every datagram. Loop thread only; released once the loop is closed.
  UVBuffer* receiveBuffer_ = nullptr;
  // A handle that only makes libuv find out, once per process and with a socket of its
  // own, whether datagrams can be taken in batches: done as the loop starts, before the
  // opener goes on, rather than in the middle of the first datagram.
  uv_udp_t recvMMsgProbe_;
  EndPointList localResolvedEndPoints_;
  EndPointList localUsedEndPoints_;
  EndPointList remoteResolvedEndPoints_;
  EndPointList remoteUsedEndPoints_;
  // The peers a TCP listener accepts when the URL names a remote host; empty: any.
  std::vector<std::pair<std::string, int32_t>> allowedPeers_;
  boost::shared_mutex stateMutex_;
  std::atomic<uint64_t> changeCounter_{0};
  SharedMutexObject<OwnerPtr> mainSocket_;
  GuardedOwnerList newConnections_;
  GuardedOwnerList authorizeConnections_;
  GuardedOwnerList readStartConnections_;
  GuardedOwnerList readStartedConnections_;
  GuardedOwnerList connectedConnections_;
  GuardedOwnerList failedConnections_;
  GuardedOwnerList rejectedConnections_;
  GuardedOwnerList closedConnections_;
  GuardedOwnerList disconnectedConnections_;
  GuardedOwnerList connectionPool_;
  GuardedOwnerList closeConnections_;
  int64_t connectionPoolMaxSize_ = 1000;
  std::atomic<int64_t> connectionPoolSize_{4};
  GuardedOwnerList udpConnections_;
  SharedMutexObject<std::map<uint64_t, OwnerPtr>> connectionsByID_;
  WriteRequestList pendingWriteRequests_;
  // Guarded by the lock of `pendingWriteRequests_`: set when a writer triggered the write start,
  // cleared by the loop when it found the queue empty. While it is set the loop will take the
  // queue again, so writers need not wake it.
  bool writeStartArmed_ = false;
  WriteRequestList writeRequestFreeList_;
  // Raised by the loop when it woke the worker after writes; the worker lowers it right before
  // it decides whether to wait.
  std::atomic<bool> workerWakeRaised_{false};
  SharedPointer<Thread> threadHandle_;
  SessionCond threadCond_;
  int32_t threadState_ = THREAD_STATE_UNSET;
  bool threadShutdownNow_ = false;
  SharedPointer<Thread> uvLoopRunnerThreadHandle_;
  int32_t uvLoopRunnerThreadState_ = THREAD_STATE_UNSET;
  bool uvLoopRunnerThreadShutdownNow_ = false;
  bool destructorIsRunning_ = false;
  // Spacing of the receive path's filter messages.
  Timer filterMessageTimer_{clock_};
  uint64_t filterMessageCount_ = 0;
  uint32_t magic_ = kMagic;

  // The twelve lists in declaration order.
  GuardedOwnerList* AllLists(size_t i) {
    GuardedOwnerList* lists[] = {&newConnections_,     &authorizeConnections_, &readStartConnections_,
                                 &readStartedConnections_, &connectedConnections_, &failedConnections_,
                                 &rejectedConnections_, &closedConnections_,   &disconnectedConnections_,
                                 &connectionPool_,     &closeConnections_,     &udpConnections_};
    return i < 12 ? lists[i] : nullptr;
  }
};

class Session::PIMPL::StatsActual : public MySessionStats {
 public:
  StatsActual(Session::PIMPL* pimpl, const SharedPointer<Clock>& clock) : MySessionStats(clock), pimpl_(pimpl) {}
  ~StatsActual() override {
    ZVMAF_INTEGRITY_CHECK(magic_ == kMagic);
    cvLG_.Lock();
    ZVMAF_INTEGRITY_CHECK(magic_ == kMagic);
    ZVMAF_ASSERT(pimpl_.load() == nullptr);
    magic_ = 0;
    cvLG_.UnLock();
  }
  bool GetSessionStats(pb::SessionStats* out) override {
    {
      ConditionalVariable::LockGuard guard(cvLG_, true, -1);
      ++busyCounter_;
      ZVMAF_ASSERT(busyCounter_ > 0);
    }
    bool result = true;
    if (Session::PIMPL* pimpl = pimpl_.load(); pimpl != nullptr) {
      result = pimpl->GetSessionStatsActual(out);
    } else {
      out->CopyFrom(finalStats_);
    }
    ConditionalVariable::LockGuard guard(cvLG_, true, -1);
    ZVMAF_ASSERT(busyCounter_ > 0);
    if (--busyCounter_ == 0) guard.Broadcast();
    return result;
  }
  void Close() {
    pb::SessionStats snapshot;
    if (!GetSessionStats(&snapshot)) ZVMAF_ERROR_PRINTF("Failure Retrieving Final Session Stats.\n");
    ConditionalVariable::LockGuard guard(cvLG_, true, -1);
    while (busyCounter_ != 0) guard.TimedWait(100);
    finalStats_.Swap(&snapshot);
    pimpl_ = nullptr;
  }

 private:
  SessionCond cvLG_;
  int64_t busyCounter_ = 0;
  std::atomic<Session::PIMPL*> pimpl_;
  pb::SessionStats finalStats_;
  uint32_t magic_ = kMagic;
};

}  // namespace SocketIO
}  // namespace zvmaf
