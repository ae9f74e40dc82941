// The SRT output: a worker that opens and reopens the socket, accepts the callers of a
// listener (up to a maximum, with the stream-id check) and drops broken ones, while the
// writing thread sends each unit to every connected peer and counts what it could not send.
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <boost/thread/locks.hpp>
#include <list>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>
#include <vector>

#include "iostats/zvmaf_kovisrt.pb.h"
#include "srtcore/srt.h"
#include "zvmaf/common/zvmaf_conditional_variable.h"
#include "zvmaf/common/zvmaf_log.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_thread.h"
#include "zvmaf/common/zvmaf_timer.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_io.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_io_worker.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_stats.h"

namespace zvmaf {
namespace kovisrt {
namespace io {
namespace {

constexpr const char* kOutputTag = "ZVMAF:KOVISRTIO:Output";
constexpr size_t kScratchBytes = 1500;
// An SRT payload of 1316 bytes: seven TS packets.
constexpr uint64_t kDefaultPayloadBytes = 1316;
// The SRT packet's 44 bytes of IP, UDP and SRT headers.
constexpr int32_t kPacketHeaderBytes = 44;

using UpgradeLock = boost::upgrade_lock<boost::shared_mutex>;
using UpgradeToUnique = boost::upgrade_to_unique_lock<boost::shared_mutex>;

}  // namespace

SrtOutput::OpenParams::~OpenParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  interruptCB = nullptr;
}

void SrtOutput::OpenParams::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

// ---- the implementation object -------------------------------------------------------------

class SrtOutput::PIMPL {
 public:
  class Output;
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('RSsT');

  explicit PIMPL(const SharedPointer<Clock>& clock)
      : clock_(clock), reconnectTimer_(clock), statsClearTimer_(clock), pollLines_(clock), acceptErrorLines_(clock) {
    threadCond_.ConstructorInit();
    statsClearMutex_.ConstructorInit();
  }
  ~PIMPL();

  Status Open(const OpenParams& params);
  Status Write(const void* data, size_t size);
  // `holdRest`: bytes short of a whole payload wait for the next call; else they go out too.
  Status WriteMSSBuffered(const void* data, size_t size, bool holdRest);
  int32_t GetState();
  Status GetStatus() {
    ConditionalVariable::ScopedLock lock(threadCond_);
    return static_cast<Status>(status_);
  }
  Status GetConnectionInfo(proto::ConnectionInfo* out);

  std::atomic<bool> clearStats_{false};

 private:
  void ThreadWorker();
  bool Interrupted() { return params_.interruptCB && params_.interruptCB(); }
  // Whether the owner gave an interrupt query, which the waits must ask in steps.
  bool Queried() const { return static_cast<bool>(params_.interruptCB); }
  // Closes the socket and opens it again on time; false when the worker is to stop.
  bool ReopenOnTime(int epoll);
  void HandleReadable(int32_t socket, int epoll, std::vector<uint8_t>& scratch);
  const SharedPointer<Logger>& Log() const { return params_.LogTarget; }

  SharedPointer<Clock> clock_;
  SharedPointer<Thread> thread_;
  ConditionalVariable threadCond_;
  int32_t threadState_ = worker::THREAD_STATE_UNSET;
  bool threadShutdownNow_ = false;
  // Ends the worker's epoll wait at a close.
  worker::EpollWaker waker_;
  OpenParams params_;
  Timer reconnectTimer_;
  SharedPointer<Output> output_;
  std::atomic<uint64_t> openCounter_{0};
  std::atomic<uint64_t> statsClearCounter_{0};
  Mutex statsClearMutex_;
  Timer statsClearTimer_;  // under statsClearMutex_
  int32_t state_ = CLOSED_STATE;
  int32_t status_ = STATUS_SUCCESS;
  uint64_t mssWriteSize_ = 0;
  std::string mssBuffer_;
  // The worker's lines that callers cause: one added to the poll, one refused.
  worker::PeerLineLimit pollLines_;
  worker::PeerLineLimit acceptErrorLines_;
  // The worker's.
  worker::ReopenSpacing spacing_;
  worker::RefusalLines refusals_;
  uint32_t magic_ = MAGIC;
};

// ---- the socket and its callers --------------------------------------------------------------

class SrtOutput::PIMPL::Output {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('RSsT');

  // One accepted caller.
  struct Remote_t {
    int32_t socket = SRT_INVALID_SOCK;
    std::string clientHost;
    std::string clientService;
  };

  explicit Output(const SharedPointer<Clock>& clock)
      : clock_(clock),
        acceptLines_(clock),
        nameLines_(clock),
        fullLines_(clock),
        streamIdLines_(clock),
        acceptFailureLines_(clock),
        brokenLines_(clock) {
    statsMutex_.ConstructorInit();
  }
  ~Output() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    Close();
    magic_ = 0;
  }

  Status Open(const SrtOutput::OpenParams& params);
  void Close();
  Status Reopen();
  Status Accept(int32_t& accepted);
  // A socket the poll found broken: said and, for a caller, closed and taken off the list,
  // once, under the same lock as a write's own finding, so only one of them tells it.
  void DropBrokenOnPoll(int32_t socket);
  // Takes a caller off the list and closes it, outside the lock; false when it was not listed.
  // `where` (the poll, a write) names the finding in the log line; none: no line.
  bool DropCaller(int32_t socket, const char* where);
  Status Write(const void* data, size_t size);
  int32_t GetSocket() {
    std::shared_lock<boost::shared_mutex> lock(rwLock_);
    return socket_;
  }
  proto::ConnectionState GetConnectionState() {
    std::shared_lock<boost::shared_mutex> lock(rwLock_);
    return ConnectionState();
  }
  void RequestBaselines() {
    std::unique_lock<boost::shared_mutex> lock(rwLock_);
    takeBaselines_ = true;
  }
  Status GetConnectionInfo(proto::ConnectionInfo* out);
  // Whether a write reached a peer since the last call, and for how long (from the first such
  // write to now, on the output's clock).
  bool TakeCarried(int64_t& forMS) {
    if (!carried_.exchange(false)) return false;
    forMS = clock_->NowMS() - firstCarriedMS_;
    return true;
  }

  // The worker's: which resolved address the next activation uses.
  AddressRotation addressRotation_;

 private:
  // The caller holds rwLock_ in any mode.
  proto::ConnectionState ConnectionState();
  // The caller holds rwLock_ shared, and the handle's write lock.
  void AccountShortfall(uint64_t bytes);
  static void CloseSockets(const std::vector<int32_t>& sockets);
  // The writer's: a write reached a peer.
  void NoteCarried() {
    if (carried_.load()) return;
    firstCarriedMS_ = clock_->NowMS();
    carried_ = true;
  }
  const SharedPointer<Logger>& Log() const { return params_.LogTarget; }

  SharedPointer<Clock> clock_;
  boost::shared_mutex rwLock_;
  SrtOutput::OpenParams params_;
  int32_t socket_ = SRT_INVALID_SOCK;
  std::list<SharedPointer<Remote_t>> remotes_;
  // The writer's copy of remotes_, kept between writes (they come one at a time, under the
  // handle's write lock) so that a write allocates nothing.
  std::vector<SharedPointer<Remote_t>> writeCallers_;
  Mutex statsMutex_;
  std::atomic<bool> takeBaselines_{false};
  StatsBaselineMap statsBaselines_;
  SharedPointer<Timer> lossReportStopWatch_;
  std::atomic<uint64_t> lostBytes_{0};
  // Set by the writer: carried_ once a write reached a peer, after firstCarriedMS_, the time of
  // that write.
  std::atomic<bool> carried_{false};
  std::atomic<int64_t> firstCarriedMS_{0};
  // The lines each caller causes, within their budgets: anyone who completes handshakes can
  // be accepted and dropped by the hundred a second.
  worker::PeerLineLimit acceptLines_;
  worker::PeerLineLimit nameLines_;
  worker::PeerLineLimit fullLines_;
  worker::PeerLineLimit streamIdLines_;
  worker::PeerLineLimit acceptFailureLines_;
  worker::PeerLineLimit brokenLines_;
  uint32_t magic_ = MAGIC;
};

Status SrtOutput::PIMPL::Output::Open(const SrtOutput::OpenParams& params) {
  ZVMAF_ASSERT(socket_ == SRT_INVALID_SOCK);
  if (!params.IsValid()) return STATUS_INVALID_PARAMETERS;
  Status status = STATUS_SUCCESS;
  {
    std::unique_lock<boost::shared_mutex> lock(rwLock_);
    params_ = params;
    status = ActivateSocket(socket_, addressRotation_, params_, nullptr);
    if (status == STATUS_SUCCESS) {
      ZVMAF_ASSERT(!lossReportStopWatch_.HasObject());
      lossReportStopWatch_.reset(new Timer(clock_));
      addressRotation_.FailureCount = 0;
      return STATUS_SUCCESS;
    }
    ZVMAF_LOG_ERROR(Log(), "%s: Error activating output socket: %s\n", kOutputTag, StatusToCString(status));
  }
  ++addressRotation_.FailureCount;
  Close();
  return status;
}

void SrtOutput::PIMPL::Output::CloseSockets(const std::vector<int32_t>& sockets) {
  for (const int32_t socket : sockets) srt_close_socket(socket);
}

// The sockets are closed after the lock is given up: a close that takes its time holds up no
// writer.
void SrtOutput::PIMPL::Output::Close() {
  std::vector<int32_t> closing;
  {
    std::unique_lock<boost::shared_mutex> lock(rwLock_);
    if (socket_ != SRT_INVALID_SOCK) closing.push_back(socket_);
    socket_ = SRT_INVALID_SOCK;
    for (const SharedPointer<Remote_t>& remote : remotes_) closing.push_back(remote->socket);
    remotes_.clear();
    lossReportStopWatch_.reset();
    lostBytes_ = 0;
  }
  CloseSockets(closing);
}

Status SrtOutput::PIMPL::Output::Reopen() {
  SrtOutput::OpenParams params;
  {
    std::shared_lock<boost::shared_mutex> lock(rwLock_);
    if (socket_ == SRT_INVALID_SOCK) return STATUS_UNOPENED;
    params = params_;
  }
  Close();
  return Open(params);
}

Status SrtOutput::PIMPL::Output::Accept(int32_t& accepted) {
  accepted = SRT_INVALID_SOCK;
  UpgradeLock lock(rwLock_);
  if (socket_ == SRT_INVALID_SOCK) return STATUS_UNOPENED;
  if (params_.ConnectionMode != LISTENER) return STATUS_OPERATION_NOT_PERMITTED;
  if (GetSocketState(socket_) != SRTS_LISTENING) return STATUS_DISCONNECTED;
  if (params_.MaxServerClients >= 0 &&
      remotes_.size() >= static_cast<size_t>(params_.MaxServerClients)) {
    if (fullLines_.Admit(Log(), kOutputTag, Logger::LEVEL_WARNING)) {
      ZVMAF_LOG_WARN(Log(), "%s: Maximum server clients reached (%d), rejecting incoming connection\n",
                     kOutputTag, params_.MaxServerClients);
    }
    const int32_t refused = srt_accept(socket_, nullptr, nullptr);
    lock.unlock();
    if (refused != SRT_INVALID_SOCK) srt_close_socket(refused);
    return STATUS_BUSY;
  }
  sockaddr_storage address{};
  int length = sizeof(address);
  const int32_t socket = srt_accept(socket_, reinterpret_cast<sockaddr*>(&address), &length);
  if (socket == SRT_INVALID_SOCK) {
    const int code = srt_last_error_code(nullptr);
    if (acceptFailureLines_.Admit(Log(), kOutputTag, Logger::LEVEL_ERROR)) {
      ZVMAF_LOG_ERROR(Log(), "%s: Error accepting client connection on SRT server: %s\n", kOutputTag,
                      srt_error_text(code, 0));
    }
    return SRTErrorToStatus(code);
  }
  if (!worker::AdmitStreamId(Log(), kOutputTag, params_.StreamID, socket, &streamIdLines_)) {
    lock.unlock();
    srt_close_socket(socket);
    return STATUS_OPERATION_NOT_PERMITTED;
  }
  if (acceptLines_.Admit(Log(), kOutputTag, Logger::LEVEL_INFO)) {
    ZVMAF_LOG_INFO(Log(), "%s: Accept SRT Output Connection socket %lld.\n", kOutputTag,
                   static_cast<long long>(socket));
  }
  SharedPointer<Remote_t> remote(new Remote_t());
  remote->socket = socket;
  worker::NameCaller(Log(), kOutputTag, "Output", address, length, remote->clientHost,
                     remote->clientService, &nameLines_);
  {
    UpgradeToUnique unique(lock);
    remotes_.push_back(remote);
  }
  size_t count = 0;
  for (const SharedPointer<Remote_t>& listed : remotes_) count += listed->socket == socket ? 1 : 0;
  ZVMAF_ASSERT(count == 1);
  accepted = socket;
  return STATUS_SUCCESS;
}

void SrtOutput::PIMPL::Output::DropBrokenOnPoll(int32_t socket) {
  {
    std::shared_lock<boost::shared_mutex> lock(rwLock_);
    if (socket == socket_) {
      ZVMAF_LOG_INFO(Log(), "%s: SRT socket %lld BROKEN on poll, remove.\n", kOutputTag,
                     static_cast<long long>(socket));
      return;
    }
  }
  DropCaller(socket, "poll");
}

bool SrtOutput::PIMPL::Output::DropCaller(int32_t socket, const char* where) {
  {
    std::unique_lock<boost::shared_mutex> lock(rwLock_);
    const auto it = std::find_if(remotes_.begin(), remotes_.end(),
                                 [socket](const SharedPointer<Remote_t>& remote) { return remote->socket == socket; });
    if (it == remotes_.end()) return false;
    if (where != nullptr && brokenLines_.Admit(Log(), kOutputTag, Logger::LEVEL_INFO)) {
      ZVMAF_LOG_INFO(Log(), "%s: SRT socket %lld BROKEN on %s, remove.\n", kOutputTag,
                     static_cast<long long>(socket), where);
    }
    remotes_.erase(it);
  }
  srt_close_socket(socket);
  return true;
}

void SrtOutput::PIMPL::Output::AccountShortfall(uint64_t bytes) {
  if (!lossReportStopWatch_.HasObject()) return;
  lostBytes_ += bytes;
  if (lossReportStopWatch_->GetElapsedTimeMS() > 999) {
    ZVMAF_LOG_WARN(Log(), "%s: SRT writer lost %llu bytes in %lldMS.\n", kOutputTag,
                   static_cast<unsigned long long>(lostBytes_.load()), 1000LL);
    lostBytes_ = 0;
    lossReportStopWatch_->Reset();
  }
}

// The sends run on a copy of the list, without the lock: a caller that is slow to take a
// message, or one being closed, holds up neither the other callers nor the worker.
Status SrtOutput::PIMPL::Output::Write(const void* data, size_t size) {
  bool listener = false;
  int32_t socket = SRT_INVALID_SOCK;
  std::vector<SharedPointer<Remote_t>>& callers = writeCallers_;
  {
    std::shared_lock<boost::shared_mutex> lock(rwLock_);
    listener = params_.ConnectionMode == LISTENER;
    socket = socket_;
    callers.assign(remotes_.begin(), remotes_.end());
  }
  if (!listener) {
    if (!IsConnected(socket)) return STATUS_ERROR;
    int64_t sent = 0;
    const Status status = Send(socket, data, size, &sent);
    if (sent > 0) NoteCarried();
    if (static_cast<size_t>(sent) < size) {
      std::shared_lock<boost::shared_mutex> lock(rwLock_);
      AccountShortfall(size - static_cast<size_t>(sent));
    }
    return status == STATUS_SUCCESS ? STATUS_SUCCESS : STATUS_ERROR;
  }
  bool delivered = false;
  uint64_t shortfall = 0;
  std::vector<int32_t> broken;
  for (const SharedPointer<Remote_t>& remote : callers) {
    if (!IsConnected(remote->socket)) {
      broken.push_back(remote->socket);
      continue;
    }
    int64_t sent = 0;
    if (Send(remote->socket, data, size, &sent) == STATUS_SUCCESS) delivered = true;
    if (static_cast<size_t>(sent) < size) shortfall += size - static_cast<size_t>(sent);
  }
  if (shortfall > 0) {
    std::shared_lock<boost::shared_mutex> lock(rwLock_);
    AccountShortfall(shortfall);
  }
  callers.clear();
  for (const int32_t gone : broken) DropCaller(gone, "write");
  if (delivered) NoteCarried();
  return delivered ? STATUS_SUCCESS : STATUS_ERROR;
}

proto::ConnectionState SrtOutput::PIMPL::Output::ConnectionState() {
  if (socket_ == SRT_INVALID_SOCK) return proto::CONNECTION_STATE_CLOSED;
  const int32_t state = GetSocketState(socket_);
  if (state == SRTS_LISTENING) {
    return remotes_.empty() ? proto::CONNECTION_STATE_CONNECTING : proto::CONNECTION_STATE_CONNECTED;
  }
  return state == SRTS_CONNECTED ? proto::CONNECTION_STATE_CONNECTED
                                 : proto::CONNECTION_STATE_CONNECTING;
}

Status SrtOutput::PIMPL::Output::GetConnectionInfo(proto::ConnectionInfo* out) {
  std::shared_lock<boost::shared_mutex> lock(rwLock_);
  out->Clear();
  out->set_state(ConnectionState());
  const bool listener = params_.ConnectionMode == LISTENER;
  if (takeBaselines_) {
    StatsBaselineMap fresh;
    if (listener) {
      for (const SharedPointer<Remote_t>& remote : remotes_) {
        MakeSRTTraceStatsHandle(remote->socket, fresh);
      }
    } else {
      MakeSRTTraceStatsHandle(socket_, fresh);
    }
    Mutex::ScopedLock statsLock(statsMutex_);
    takeBaselines_ = false;
    statsBaselines_.swap(fresh);
  }
  const auto addEntry = [&](int32_t socket, const Remote_t* remote) {
    StatsBaseline baseline;
    {
      // Looked up, not inserted: a caller without a baseline would leave an entry behind for
      // good, one for every caller a listener ever served.
      Mutex::ScopedLock statsLock(statsMutex_);
      const auto found = statsBaselines_.find(socket);
      if (found != statsBaselines_.end()) baseline = found->second;
    }
    proto::ConnectionStats* entry = out->add_stats();
    if (PopulateConnectionStats(socket, entry, baseline.get()) != STATUS_SUCCESS) {
      out->mutable_stats()->RemoveLast();
      return;
    }
    if (remote != nullptr) {
      entry->set_remote_address(remote->clientHost);
      entry->set_remote_port(remote->clientService);
    }
  };
  if (listener) {
    for (const SharedPointer<Remote_t>& remote : remotes_) {
      if (IsConnected(remote->socket)) addEntry(remote->socket, remote.get());
    }
  } else if (IsConnected(socket_)) {
    addEntry(socket_, nullptr);
  }
  return STATUS_SUCCESS;
}

Status SrtOutput::PIMPL::Open(const OpenParams& params) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ZVMAF_ASSERT(!thread_);
  ZVMAF_ASSERT(threadShutdownNow_ == false);
  ZVMAF_ASSERT(threadState_ == worker::THREAD_STATE_UNSET);
  ZVMAF_ASSERT(!output_.HasObject());
  params_ = params;
  params_.Sender = true;
  if (!params_.Passphrase.empty() && params_.KeyLength == 0) params_.KeyLength = 16;
  state_ = OPENING_STATE;
  output_.reset(new Output(clock_));

  ConditionalVariable::ScopedLock lock(threadCond_);
  threadState_ = worker::THREAD_STATE_STARTING;
  if (!Thread::Create(thread_, [this] { ThreadWorker(); }, "KOVISrtOutput")) {
    threadState_ = worker::THREAD_STATE_UNSET;
    return STATUS_ERROR;
  }
  while (threadState_ == worker::THREAD_STATE_STARTING) threadCond_.Wait();
  return STATUS_SUCCESS;
}

SrtOutput::PIMPL::~PIMPL() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  {
    ConditionalVariable::ScopedLock lock(threadCond_);
    state_ = CLOSING_STATE;
    while (threadState_ == worker::THREAD_STATE_RUNNING) {
      threadShutdownNow_ = true;
      threadCond_.Signal();
      waker_.Wake();
      threadCond_.Wait();
    }
    thread_.reset();
    threadState_ = worker::THREAD_STATE_UNSET;
    if (output_.HasObject()) {
      output_->Close();
      output_.reset();
    }
    state_ = CLOSED_STATE;
    status_ = STATUS_SUCCESS;
  }
  magic_ = 0;
}

bool SrtOutput::PIMPL::ReopenOnTime(int epoll) {
  // Refusals before a connection that carried data are told by their count, before anything
  // that follows it.
  int64_t carriedMS = -1;
  if (output_->TakeCarried(carriedMS)) refusals_.ReportCounted(Log(), kOutputTag);
  const int32_t socket = output_->GetSocket();
  // A listening socket has no connection of its own to come up.
  const bool calling = params_.ConnectionMode != LISTENER;
  spacing_.Closed(calling && socket != SRT_INVALID_SOCK && worker::PeerWasThere(socket), carriedMS);
  if (socket != SRT_INVALID_SOCK) {
    refusals_.Report(Log(), kOutputTag, socket, output_->addressRotation_.Remote);
    ZVMAF_LOG_INFO(Log(), "%s: Remove socket %lld from poll.\n", kOutputTag, static_cast<long long>(socket));
    srt_epoll_remove_usock(epoll, socket);
  }
  output_->Close();
  ++openCounter_;
  const int64_t waitS = spacing_.Take();
  while (true) {
    if (threadShutdownNow_) return false;
    // Stops waiting without opening; the next pass ends the worker.
    if (Interrupted()) return true;
    if (openCounter_ <= 1 || waitS == 0 || output_->addressRotation_.AddressIndex != 0 ||
        reconnectTimer_.GetElapsedTimeMS() >= waitS * 1000) {
      break;
    }
    // Until the attempt is due; a close wakes it.
    clock_->TimedWait(threadCond_,
                      worker::WithinInterruptStep(
                          Queried(), worker::UntilDueMS(waitS, reconnectTimer_.GetElapsedTimeMS())));
  }
  reconnectTimer_.Reset();
  status_ = output_->Open(params_);
  if (status_ != STATUS_SUCCESS) {
    ZVMAF_LOG_NOTICE(Log(), "%s: Socket Open Failure. Counter=%llu.\n", kOutputTag,
                     static_cast<unsigned long long>(openCounter_.load()));
    return true;
  }
  const int32_t opened = output_->GetSocket();
  ZVMAF_ASSERT(opened != SRT_INVALID_SOCK);
  if (srt_epoll_add_usock(epoll, opened, nullptr) != 0) {
    const int code = srt_last_error_code(nullptr);
    ZVMAF_LOG_ERROR(Log(), "%s: Error adding socket to poll set [%s]\n", kOutputTag, srt_error_text(code, 0));
    status_ = SRTErrorToStatus(code);
    return false;
  }
  return true;
}

void SrtOutput::PIMPL::HandleReadable(int32_t socket, int epoll, std::vector<uint8_t>& scratch) {
  const int32_t state = GetSocketState(socket);
  if (state == SRTS_LISTENING) {
    output_->addressRotation_.KeepAddress = true;
    int32_t accepted = SRT_INVALID_SOCK;
    const Status status = output_->Accept(accepted);
    if (status != STATUS_SUCCESS) {
      if (acceptErrorLines_.Admit(Log(), kOutputTag, Logger::LEVEL_WARNING)) {
        ZVMAF_LOG_WARN(Log(), "%s: Error accepting connection: %s\n", kOutputTag, StatusToCString(status));
      }
      return;
    }
    if (pollLines_.Admit(Log(), kOutputTag, Logger::LEVEL_INFO)) {
      ZVMAF_LOG_INFO(Log(), "%s: Add socket %lld to poll (on poll event).\n", kOutputTag,
                     static_cast<long long>(accepted));
    }
    const int events = srt::SRT_EPOLL_READ | srt::SRT_EPOLL_ERROR;
    if (srt_epoll_add_usock(epoll, accepted, &events) != 0) {
      // A caller the poll does not watch would never be seen to break: it goes at once.
      ZVMAF_LOG_ERROR(Log(), "%s: Error adding socket to poll set [%s]\n", kOutputTag,
                      srt_last_error_message());
      output_->DropCaller(accepted, nullptr);
    }
  } else if (state == SRTS_CONNECTED) {
    output_->addressRotation_.KeepAddress = true;
    // Whatever a peer sends is read and dropped.
    int64_t received = 0;
    while (TryReceive(socket, scratch.data(), scratch.size(), received) == STATUS_SUCCESS) {
    }
  } else if (state >= SRTS_BROKEN && state <= SRTS_NONEXIST) {
    srt_epoll_remove_usock(epoll, socket);
    // A caller that a write has already dropped is gone from the list: said once.
    output_->DropBrokenOnPoll(socket);
  } else {
    ZVMAF_LOG_WARN(Log(), "%s: Unexpected read on sock %lld, state %d.\n", kOutputTag,
                   static_cast<long long>(socket), static_cast<int>(state));
  }
}

void SrtOutput::PIMPL::ThreadWorker() {
  worker::ReportThread(Log(), kOutputTag, "KOVISrtOutput", "Started");
  threadCond_.Lock();
  ZVMAF_ASSERT(threadState_ == worker::THREAD_STATE_STARTING);
  threadState_ = worker::THREAD_STATE_RUNNING;
  threadCond_.Broadcast();
  ZVMAF_ASSERT(state_ == OPENING_STATE);
  ZVMAF_ASSERT(output_.HasObject());
  std::vector<uint8_t> scratch(kScratchBytes + 32);

  StartLibraryOnce();
  const int epoll = srt_epoll_create();
  if (epoll < 0) {
    const int code = srt_last_error_code(nullptr);
    ZVMAF_LOG_ERROR(Log(), "%s: Error initializing SRT epoll set: %s\n", kOutputTag, srt_error_text(code, 0));
    status_ = SRTErrorToStatus(code);
    threadShutdownNow_ = true;
  } else if (!waker_.Add(epoll)) {
    ZVMAF_LOG_ERROR(Log(), "%s: Error adding the wake-up to the SRT epoll set: %s\n", kOutputTag,
                    srt_last_error_message());
    status_ = STATUS_ERROR;
    threadShutdownNow_ = true;
  }
  while (!threadShutdownNow_) {
    if (Interrupted()) break;
    const int32_t state = GetSocketState(output_->GetSocket());
    if (state == SRTS_BROKEN || state == SRTS_CLOSED || state == SRTS_NONEXIST) {
      if (!ReopenOnTime(epoll)) break;
      continue;
    }
    threadCond_.UnLock();
    int32_t ready[2] = {SRT_INVALID_SOCK, SRT_INVALID_SOCK};
    int readyCount = 2;
    // A socket's event (a caller, a break) or a close ends the wait: nothing here is timed.
    const int waited = waker_.Wait(epoll, ready, &readyCount, worker::WithinInterruptStep(Queried(), -1));
    const int waitError = waited < 0 ? srt_last_error_code(nullptr) : 0;
    threadCond_.Lock();
    if (waited < 0) {
      // A failing wait is tried again after a pause, not in a spin.
      if (waitError != SRT_ETIMEOUT) clock_->TimedWait(threadCond_, worker::kInterruptStepMS);
      continue;
    }
    for (const int32_t socket : ready) {
      if (socket != SRT_INVALID_SOCK) HandleReadable(socket, epoll, scratch);
    }
  }

  if (status_ != STATUS_SUCCESS && state_ != CLOSING_STATE) {
    ZVMAF_LOG_ERROR(Log(), "%s: SRT output worker encountered a fatal error: %s\n", kOutputTag,
                    StatusToCString(static_cast<Status>(status_)));
    state_ = FAILED_STATE;
    worker::LingerAfterFailure(clock_, threadCond_, threadShutdownNow_);
  }
  if (epoll >= 0) srt_epoll_close(epoll);
  refusals_.ReportCounted(Log(), kOutputTag);
  worker::ReportThread(Log(), kOutputTag, "KOVISrtOutput", "Stopped");
  ZVMAF_ASSERT(threadState_ == worker::THREAD_STATE_RUNNING);
  threadState_ = worker::THREAD_STATE_STOPPED;
  threadCond_.Broadcast();
  threadCond_.UnLock();
}

Status SrtOutput::PIMPL::Write(const void* data, size_t size) {
  ZVMAF_ASSERT(data != NULL);
  if (!output_.HasObject()) return STATUS_ERROR;
  return output_->Write(data, size);
}

Status SrtOutput::PIMPL::WriteMSSBuffered(const void* data, size_t size, bool holdRest) {
  ZVMAF_ASSERT(data != NULL);
  if (mssWriteSize_ == 0) {
    const int32_t mss = params_.MSS;
    mssWriteSize_ = mss >= 76 && mss <= 1360 ? static_cast<uint64_t>(mss - kPacketHeaderBytes)
                                             : kDefaultPayloadBytes;
    mssBuffer_.reserve(mssWriteSize_ + 4);
    mssBuffer_.clear();
    ZVMAF_ASSERT(mssBuffer_.capacity() >= mssWriteSize_ + 4);
  }
  const char* input = static_cast<const char*>(data);
  size_t used = 0;
  Status result = STATUS_SUCCESS;
  while (used < size) {
    const size_t left = size - used;
    if (!mssBuffer_.empty()) {
      ZVMAF_ASSERT(mssBuffer_.length() < mssWriteSize_);
      const size_t missing = mssWriteSize_ - mssBuffer_.length();
      if (left < missing) {
        mssBuffer_.append(input + used, left);
        break;
      }
      mssBuffer_.append(input + used, missing);
      used += missing;
      const Status status = Write(mssBuffer_.data(), mssBuffer_.size());
      if (status != STATUS_SUCCESS) result = status;
      mssBuffer_.clear();
    } else if (left < mssWriteSize_) {
      mssBuffer_.assign(input + used, left);
      break;
    } else {
      const Status status = Write(input + used, mssWriteSize_);
      if (status != STATUS_SUCCESS) result = status;
      used += mssWriteSize_;
    }
  }
  if (!holdRest && !mssBuffer_.empty()) {
    const Status status = Write(mssBuffer_.data(), mssBuffer_.size());
    if (status != STATUS_SUCCESS) result = status;
    mssBuffer_.clear();
  }
  return result;
}

int32_t SrtOutput::PIMPL::GetState() {
  ConditionalVariable::ScopedLock lock(threadCond_);
  if (state_ == OPENING_STATE && output_.HasObject() &&
      output_->GetConnectionState() == proto::CONNECTION_STATE_CONNECTED) {
    return CONNECTED_STATE;
  }
  return state_;
}

Status SrtOutput::PIMPL::GetConnectionInfo(proto::ConnectionInfo* out) {
  out->Clear();
  // Statistics calls may come from several threads at once: the clearing and its timer are
  // theirs one at a time.
  uint64_t clearSeconds = 0;
  {
    Mutex::ScopedLock clearing(statsClearMutex_);
    if (clearStats_.exchange(false)) {
      if (output_.HasObject()) {
        output_->RequestBaselines();
        ++statsClearCounter_;
      }
      statsClearTimer_.Reset();
    }
    clearSeconds = static_cast<uint64_t>(statsClearTimer_.GetElapsedTimeS());
  }
  const int32_t state = GetState();
  if (state == CONNECTED_STATE) {
    ZVMAF_ASSERT(output_.HasObject());
    output_->GetConnectionInfo(out);
  } else if (state == FAILED_STATE) {
    out->set_state(proto::CONNECTION_STATE_FAILED);
  } else if (state == CLOSING_STATE) {
    out->set_state(proto::CONNECTION_STATE_CLOSING);
  } else if (state == OPENING_STATE) {
    out->set_state(proto::CONNECTION_STATE_CONNECTING);
  } else {
    out->set_state(proto::CONNECTION_STATE_CLOSED);
  }
  out->set_url(ConnectionURL(params_));
  const int32_t mode = params_.ConnectionMode;
  out->set_mode(mode >= CALLER && mode <= RENDEZVOUS ? static_cast<proto::ConnectionMode>(mode)
                                                     : proto::CONNECTION_MODE_UNSET);
  out->set_reconnect_counter(openCounter_);
  if (statsClearCounter_ != 0) {
    out->set_stats_clear_counter(statsClearCounter_);
    out->set_stats_clear_seconds(clearSeconds);
  }
  return STATUS_SUCCESS;
}

// ---- the handle ----------------------------------------------------------------------------

SrtOutput::SrtOutput(const SharedPointer<Clock>& clock)
    : clock_(Clock::OrSteady(clock)), writeMutex_(new Mutex()) {
  writeMutex_->ConstructorInit();
  ConstructorInit();
}

void SrtOutput::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  std::unique_lock<boost::shared_mutex> lock(rwLock_);
  ZVMAF_ASSERT(!pimpl_.HasObject());
  statsHelper_ = StatsHelper::Create(this);
  ZVMAF_ASSERT(statsHelper_.HasObject());
}

SrtOutput::~SrtOutput() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Close();
  // Detached before the magic goes and outside rwLock_, which a statistics call in progress
  // waits for while it holds the handle's lock.
  statsHelper_.reset();
  std::unique_lock<boost::shared_mutex> lock(rwLock_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  pimpl_.reset();
}

Status SrtOutput::Open(const OpenParams& params) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  params.ConstructorInit();
  std::unique_lock<boost::shared_mutex> lock(rwLock_);
  pimpl_.reset();
  pimpl_.reset(new PIMPL(clock_));
  const Status status = pimpl_->Open(params);
  if (status != STATUS_SUCCESS) pimpl_.reset();
  return status;
}

void SrtOutput::Close() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  std::unique_lock<boost::shared_mutex> lock(rwLock_);
  pimpl_.reset();
}

Status SrtOutput::WriteMSSBuffered(const void* data, size_t size) {
  std::shared_lock<boost::shared_mutex> lock(rwLock_);
  if (!pimpl_.HasObject()) return STATUS_UNINITIALIZED;
  Mutex::ScopedLock write(*writeMutex_);
  return pimpl_->WriteMSSBuffered(data, size, true);
}

Status SrtOutput::WriteMSSChunked(const void* data, size_t size) {
  std::shared_lock<boost::shared_mutex> lock(rwLock_);
  if (!pimpl_.HasObject()) return STATUS_UNINITIALIZED;
  Mutex::ScopedLock write(*writeMutex_);
  return pimpl_->WriteMSSBuffered(data, size, false);
}

Status SrtOutput::Write(const void* data, size_t size) {
  std::shared_lock<boost::shared_mutex> lock(rwLock_);
  if (!pimpl_.HasObject()) return STATUS_UNINITIALIZED;
  Mutex::ScopedLock write(*writeMutex_);
  return pimpl_->Write(data, size);
}

int32_t SrtOutput::GetState() {
  std::shared_lock<boost::shared_mutex> lock(rwLock_);
  return pimpl_.HasObject() ? pimpl_->GetState() : CLOSED_STATE;
}

Status SrtOutput::GetStatus() {
  std::shared_lock<boost::shared_mutex> lock(rwLock_);
  return pimpl_.HasObject() ? pimpl_->GetStatus() : STATUS_UNINITIALIZED;
}

Status SrtOutput::GetConnectionInfo(proto::ConnectionInfo* out) {
  std::shared_lock<boost::shared_mutex> lock(rwLock_);
  return pimpl_.HasObject() ? pimpl_->GetConnectionInfo(out) : STATUS_UNINITIALIZED;
}

Status SrtOutput::ClearStats() {
  std::unique_lock<boost::shared_mutex> lock(rwLock_);
  if (!pimpl_.HasObject()) return STATUS_UNINITIALIZED;
  pimpl_->clearStats_ = true;
  return STATUS_SUCCESS;
}

Status SrtOutput::GetStats(SharedPointer<Stats>& stats) {
  std::shared_lock<boost::shared_mutex> lock(rwLock_);
  stats = statsHelper_->GetStats();
  return STATUS_SUCCESS;
}

}  // namespace io
}  // namespace kovisrt
}  // namespace zvmaf
