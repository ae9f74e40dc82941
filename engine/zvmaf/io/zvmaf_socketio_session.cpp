// The socket session: its implementation object's creation, state, reports and opening, and
// the public session over it.
#include "zvmaf/io/zvmaf_socketio_session_private.h"

#include <algorithm>

namespace zvmaf {
namespace SocketIO {

// The statistics object is made first and given this object's address. myStats_ is a raw alias
// into it, valid only while myStatsHandle_ holds the object, and the state, URL and open counter
// are all read through that alias. No thread or loop starts here; Open does that.
Session::PIMPL::PIMPL(const SharedPointer<Clock>& clock) : clock_(Clock::OrSteady(clock)) {
  myStatsHandle_ = SharedPointer<StatsActual>(new StatsActual(this, clock_));
  ZVMAF_ASSERT(myStatsHandle_.HasObject());
  myStats_ = myStatsHandle_.Get();
  readBufferManager_ = SharedPointer<UVBuffer::Manager>(new UVBuffer::Manager(1500, 9216, 128));
  writeBufferManager_ = SharedPointer<UVBuffer::Manager>(new UVBuffer::Manager(1500, 9216, 128));
  std::memset(&uvLoop_, 0, sizeof(uvLoop_));
  std::memset(&recvMMsgProbe_, 0, sizeof(recvMMsgProbe_));
}

// Teardown runs in a fixed order: stop the worker, stop the loop, close the statistics, then free
// sockets, connection lists and write requests. The lists and buffers are what the two threads
// work on, so neither thread may still run when they are emptied.
Session::PIMPL::~PIMPL() {
  ZVMAF_INTEGRITY_CHECK(magic_ == kMagic);
  threadCond_.Lock();
  ZVMAF_INTEGRITY_CHECK(magic_ == kMagic);
  ZVMAF_ASSERT(!destructorIsRunning_);
  destructorIsRunning_ = true;
  // A session that has FAILED keeps that state through its teardown: with FAILED set, this call
  // and the later one for CLOSED both return without a change. From CONNECTED the path is CLOSING,
  // then CLOSED.
  SetSessionStateIfNot(Session::STATE_CLOSING, Session::STATE_FAILED);
  threadShutdownNow_ = true;
  // The wait is bounded and the flag and broadcast are repeated on each turn, so a worker that was
  // not yet waiting at one broadcast gets another. The loop ends once the worker has moved
  // threadState_ away from RUNNING.
  while (threadState_ == THREAD_STATE_RUNNING) {
    threadShutdownNow_ = true;
    threadCond_.Broadcast();
    threadCond_.TimedWait(100);
  }
  threadCond_.UnLock();
  // The thread handle is dropped with threadCond_ released, so a worker on its way out can still
  // take that lock.
  threadHandle_.reset();
  threadCond_.Lock();
  UVLoopRunnerStop();
  SetSessionStateIfNot(Session::STATE_CLOSED, Session::STATE_FAILED);
  threadCond_.UnLock();
  // The statistics object was built with a pointer to this object and may be held by others for
  // longer, so it must be closed before any member goes. By now the state is already CLOSED or
  // FAILED.
  myStatsHandle_->Close();
  threadCond_.Lock();
  magic_ = 0;
  threadCond_.UnLock();
  // Every socket must be released before the buffer managers go.
  {
    SharedMutexObject<OwnerPtr>::Lock::Exclusive ex(mainSocket_);
    ex.GetRef().reset();
  }
  for (size_t i = 0; i < 12; ++i) {
    GuardedOwnerList::Lock::Exclusive ex(*AllLists(i));
    ex.GetRef().clear();
  }
  // Both lists own their requests through plain pointers, so they are deleted by hand. A request
  // may stand in one list at a time, or it would be deleted twice here.
  for (WriteRequestList* list : {&pendingWriteRequests_, &writeRequestFreeList_}) {
    WriteRequestList::Lock::Exclusive ex(*list);
    for (WriteRequest* request : ex.GetRef()) delete request;
    ex.GetRef().clear();
  }
  ReleaseReceiveBuffer();
}

int32_t Session::PIMPL::GetState() const { return myStats_->GetState(); }

// Every open callback broadcasts threadCond_ as it leaves, and the count goes up under it.
bool Session::PIMPL::AwaitOpened(int64_t timeOutMS) {
  ConditionalVariable::LockGuard guard(threadCond_, true, -1);
  const int64_t deadlineNS = clock_->NowNS() + std::max<int64_t>(timeOutMS, 0) * 1000000;
  while (myStats_->openSuccessCounter_ == 0 && !threadShutdownNow_ && clock_->NowNS() < deadlineNS) {
    clock_->WaitUntilNS(threadCond_, deadlineNS);
  }
  return myStats_->openSuccessCounter_ != 0;
}

// The upgradeable hold admits one holder at a time, so no other setter can slip in between the
// test and the change. Setting the present state again returns early, which keeps changeCounter_ a
// count of real changes: CONNECTING, CONNECTED, CONNECTED adds two.
void Session::PIMPL::SetSessionState(int32_t newState) {
  boost::upgrade_lock<boost::shared_mutex> upgradeable(stateMutex_);
  if (myStats_->GetState() == newState) return;
  boost::upgrade_to_unique_lock<boost::shared_mutex> exclusive(upgradeable);
  ZVMAF_ASSERT(myStats_->GetState() != newState);
  changeCounter_.fetch_add(1);
  myStats_->state_.exchange(newState);
}

// ifNotState names a state that must not be left by this call. The test and the change share one
// hold of stateMutex_, so another thread cannot enter that state in between.
void Session::PIMPL::SetSessionStateIfNot(int32_t newState, int32_t ifNotState) {
  boost::upgrade_lock<boost::shared_mutex> upgradeable(stateMutex_);
  const int32_t state = myStats_->GetState();
  if (state == newState || state == ifNotState) return;
  boost::upgrade_to_unique_lock<boost::shared_mutex> exclusive(upgradeable);
  ZVMAF_ASSERT(myStats_->GetState() != ifNotState);
  ZVMAF_ASSERT(myStats_->GetState() != newState);
  changeCounter_.fetch_add(1);
  myStats_->state_.exchange(newState);
}

// All four shared holds last until the sum is made, so none of the lists can change while the
// others are being counted. With sizes 1, 0, 2 and 0 the answer is 3.
uint64_t Session::PIMPL::GetConnectionCount() {
  GuardedOwnerList::Lock::Shared a(readStartConnections_);
  GuardedOwnerList::Lock::Shared b(readStartedConnections_);
  GuardedOwnerList::Lock::Shared c(connectedConnections_);
  GuardedOwnerList::Lock::Shared d(udpConnections_);
  return a.GetRef().size() + b.GetRef().size() + c.GetRef().size() + d.GetRef().size();
}

// The caller gets a share in the ownership, which is what lets the statistics live on after this
// object. On failure `out` is left as it was.
int Session::PIMPL::GetStatsHandle(SharedPointer<Session::Stats>& out) {
  if (!myStatsHandle_.HasObject()) return STATUS_INVALID_STATE;
  out = myStatsHandle_;
  return STATUS_SUCCESS;
}

// The text is the masked one that Open stored, not the URL as it was built. It is empty until Open
// has validated its parameters.
std::string Session::PIMPL::GetURL() {
  SocketConfig::Lock::Shared sh(myStats_->common_.socketConfig);
  return sh.GetRef().url.HasObject() ? *sh.GetRef().url : std::string();
}

// The text is formatted once, because a va_list cannot be walked a second time for the logger.
// Anything over 4095 characters is cut. The result is then passed on as an argument of "%s", so a
// percent sign inside it is not taken for a format. `function` is used for stderr alone.
void Session::PIMPL::VReport(FILE* stream, const char* function, LogLevel level, const char* format,
                             va_list args) {
  char text[4096];
  std::vsnprintf(text, sizeof(text), format, args);
  if (stream == stderr) {
    ZVMAF_ERROR_PRINTF_IN(function, "%s", text);
  } else {
    std::fputs(text, stream);
    std::fflush(stream);
  }
  Logger::PrintF(openParams_.logger, level, "%s", text);
}

void Session::PIMPL::Notice(const char* format, ...) {
  if (openParams_.quiet) return;
  va_list args;
  va_start(args, format);
  VReport(stdout, "", Logger::LEVEL_NOTICE, format, args);
  va_end(args);
}

// Quiet returns before VReport, so it silences the logger as well as the stream. The same holds
// for Notice and Error; ErrorAlways has no such test.
void Session::PIMPL::Info(const char* format, ...) {
  if (openParams_.quiet) return;
  va_list args;
  va_start(args, format);
  VReport(stdout, "", Logger::LEVEL_INFO, format, args);
  va_end(args);
}

void Session::PIMPL::Error(const char* function, const char* format, ...) {
  if (openParams_.quiet) return;
  va_list args;
  va_start(args, format);
  VReport(stderr, function, Logger::LEVEL_ERROR, format, args);
  va_end(args);
}

void Session::PIMPL::ErrorAlways(const char* function, const char* format, ...) {
  va_list args;
  va_start(args, format);
  VReport(stderr, function, Logger::LEVEL_ERROR, format, args);
  va_end(args);
}

// The text goes into the connection's statistics before Error tests quiet, so a quiet session
// still records it.
void Session::PIMPL::ErrorReport(UVSocket* socket, const char* function, const std::string& text) {
  socket->connStats_.AddMessage(text);
  Error(function, "%s:%s: %s\n", kSessionTag, name_.c_str(), text.c_str());
}

// This goes through ErrorAlways, so it is printed in a quiet session too. For a TCP caller and the
// reason "refused" the line reads "ZVMAF:SOCKETIO:TCPCaller: refused".
void Session::PIMPL::AttemptFailed(const char* function, const std::string& reason) {
  // Tags a reader of the line can take off: the words after them are the reason.
  ErrorAlways(function, "ZVMAF:SOCKETIO:%s: %s\n", name_.c_str(), reason.c_str());
}

void Session::PIMPL::NoticeReport(UVSocket* socket, const std::string& text) {
  socket->connStats_.AddMessage(text);
  Notice("%s:%s: %s\n", kSessionTag, name_.c_str(), text.c_str());
}

// Runs with threadCond_ held from start to end, except while it waits for the worker. The object
// must not have a worker yet; Session::Open meets this by building a new object for each call.
// Each failure after the assertion leaves the state at FAILED.
int Session::PIMPL::Open(const OpenParams& params) {
  ConditionalVariable::LockGuard guard(threadCond_, true, -1);
  ZVMAF_ASSERT(threadState_ == THREAD_STATE_UNSET);
  SetSessionState(Session::STATE_OPENING);
  openParams_ = params;

  SocketParams::Messages validation;
  SocketParams::Messages construction;
  std::string url;
  const bool valid = openParams_.socketParams.Validate(validation);
  // The URL is built only from parameters that passed validation, so at most one of the two
  // message lists matters, and `valid` tells which. The messages are joined with line breaks
  // between them and none in front.
  const bool built = valid && openParams_.socketParams.ConstructURL(url, construction);
  if (!valid || !built) {
    const std::list<std::string>& errors = valid ? construction : validation;
    std::string joined;
    for (const auto& e : errors) joined += (joined.empty() ? "" : "\n") + e;
    Error("Open", valid ? "%s:%s: Socket Params URL Validation Error:%s\n" : "%s:%s: Socket Params Validation Error:%s\n",
          kSessionTag, name_.c_str(), joined.c_str());
    SetSessionState(Session::STATE_FAILED);
    return STATUS_INVALID_PARAMETERS;
  }
  {
    // The secrets are masked before the URL enters the shared configuration, since the statistics
    // and GetURL read it from there. The braces end the exclusive hold at once.
    SocketConfig::Lock::Exclusive ex(myStats_->common_.socketConfig);
    ex.GetRef().url = MakeText(URI::MaskSecrets(url));
  }

  const uint32_t protocol = openParams_.socketParams.protocol;
  const uint32_t mode = openParams_.socketParams.connectionMode;
  using namespace std::placeholders;
  // The role's name tags the report lines, so it is settled before the loop and the worker start.
  // A pair of protocol and mode outside these four fails here, with nothing yet started.
  if (protocol == PROTOCOL_TCP && mode == CONNECTION_MODE_CALLER) {
    name_ = "TCPCaller";
  } else if (protocol == PROTOCOL_TCP && mode == CONNECTION_MODE_LISTENER) {
    name_ = "TCPListener";
  } else if (protocol == PROTOCOL_UDP && mode == CONNECTION_MODE_CALLER) {
    name_ = "UDPCaller";
  } else if (protocol == PROTOCOL_UDP && mode == CONNECTION_MODE_LISTENER) {
    name_ = "UDPListener";
  } else {
    ErrorAlways("Open", "%s:%s: InValid Configuration: Protocol=%s ConnectionMode=%s\n", kSessionTag, name_.c_str(),
                ProtocolToString(protocol), ConnectionModeToString(mode));
    SetSessionState(Session::STATE_FAILED);
    return STATUS_INVALID_PARAMETERS;
  }
  // Both caller roles share one pair of write functions and a TCP listener has its own. A UDP
  // listener gets none assigned here. The lambdas hold a plain `this`, so they must not be called
  // once this object is gone.
  if (mode == CONNECTION_MODE_CALLER) {
    writeFunction_ = [this](const uint8_t* d, uint64_t n, uint64_t* w) { return DoWrite1(d, n, w); };
    connWriteFunction_ = [this](const SharedPointer<Connection>& c, const uint8_t* d, uint64_t n, uint64_t* w) {
      return DoWrite2("DoWrite2", c, d, n, w);
    };
  } else if (protocol == PROTOCOL_TCP) {
    writeFunction_ = [this](const uint8_t* d, uint64_t n, uint64_t* w) { return TCPListenerWrite1(d, n, w); };
    connWriteFunction_ = [this](const SharedPointer<Connection>& c, const uint8_t* d, uint64_t n, uint64_t* w) {
      return DoWrite2("TCPListenerWrite2", c, d, n, w);
    };
  }

  // The loop is up before the worker exists, and the destructor stops them the other way round.
  if (!UVLoopRunnerStart()) {
    Error("Open", "%s:%s: Failure Starting UVLoopRunner.\n", kSessionTag, name_.c_str());
    SetSessionState(Session::STATE_FAILED);
    return STATUS_ERROR;
  }
  threadShutdownNow_ = false;
  // STARTING is set before the thread is created, so that it cannot overwrite a state the new
  // thread has already reported. The lambda copies protocol and mode because the worker goes on
  // after Open and its locals are gone.
  threadState_ = THREAD_STATE_STARTING;
  if (!Thread::Create(threadHandle_, [this, protocol, mode]() { ThreadFunction(protocol, mode); }, kThreadName)) {
    Error("Open", "%s%s::Error Creating SocketIO Worker Thread.\n", kSessionTag, name_.c_str());
    threadState_ = THREAD_STATE_UNSET;
    SetSessionState(Session::STATE_FAILED);
    return STATUS_ERROR;
  }
  ZVMAF_ASSERT(threadHandle_.HasObject());
  while (threadState_ == THREAD_STATE_STARTING) guard.Wait();
  // Waiting gives up threadCond_, which lets the worker report how its start went. RUNNING is
  // success; any other state that ends the wait is a failed start. The loop runner then stays up
  // until the destructor stops it.
  if (threadState_ == THREAD_STATE_RUNNING) return STATUS_SUCCESS;
  Error("Open", "%s:%s:Error Starting SocketIO Worker Thread.\n", kSessionTag, name_.c_str());
  SetSessionState(Session::STATE_FAILED);
  return STATUS_ERROR;
}

// ---------------------------------------------------------------------------------------
// The public session.

Session::OpenParams::~OpenParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == kMagic);
  magic_ = 0;
}

void Session::OpenParams::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == kMagic); }

Session::Session(const SharedPointer<Clock>& clock) : clock_(Clock::OrSteady(clock)) {
  writeMutex_.ConstructorInit();
  ConstructorInit();
}

void Session::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == kMagic);
  boost::unique_lock<boost::shared_mutex> lock(sessionMutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == kMagic);
}

// The exclusive lock waits for public calls in progress to end. The implementation is taken out
// under it but destroyed after it is released, as in CloseActual.
Session::~Session() {
  ZVMAF_INTEGRITY_CHECK(magic_ == kMagic);
  SharedPointer<PIMPL> last;
  {
    boost::unique_lock<boost::shared_mutex> lock(sessionMutex_);
    ZVMAF_INTEGRITY_CHECK(magic_ == kMagic);
    magic_ = 0;
    last.swap(pimpl_);
  }
  last.reset();
}

// `out` is emptied first and filled only after a successful Open, so a caller never keeps an older
// session after a failure. A session that failed to open is destroyed on return.
int Session::Create(SharedPointer<Session>& out, const OpenParams& params, const SharedPointer<Clock>& clock) {
  out.reset();
  SharedPointer<Session> session(new Session(clock));
  if (!session.HasObject()) return STATUS_INSUFFICIENT_MEMORY;
  const int status = session->Open(params);
  if (status != STATUS_SUCCESS) return status;
  out = session;
  return STATUS_SUCCESS;
}

// A null URL becomes an empty string, because building a std::string from a null pointer is
// undefined.
int Session::Create(SharedPointer<Session>& out, const OpenParams& params, const char* url, ConnectionMode defaultMode,
                    const SharedPointer<Clock>& clock) {
  return Create(out, params, std::string(url != nullptr ? url : ""), defaultMode, clock);
}

// Parsing writes into a copy, so the caller's parameters stay unchanged. When parsing fails the
// other Create is not reached, so `out` has to be emptied here.
int Session::Create(SharedPointer<Session>& out, const OpenParams& params, const std::string& url,
                    ConnectionMode defaultMode, const SharedPointer<Clock>& clock) {
  OpenParams copy(params);
  if (!copy.socketParams.FromURL(url, defaultMode)) {
    ZVMAF_ERROR_PRINTF_IN("Create", "Error Parsing URL.\n");
    out.reset();
    return STATUS_INVALID_PARAMETERS;
  }
  return Create(out, copy, clock);
}

// The previous implementation is torn down completely before the new one is made, so its socket is
// released before a new one may ask for the same port. In the gap while the lock is free, other
// calls find no implementation: Write answers STATUS_UNOPENED and GetState CLOSED.
int Session::Open(const OpenParams& params) {
  boost::unique_lock<boost::shared_mutex> lock(sessionMutex_);
  SharedPointer<PIMPL> previous;
  previous.swap(pimpl_);
  lock.unlock();
  previous.reset();
  lock.lock();
  SharedPointer<PIMPL> pimpl(new PIMPL(clock_));
  if (!pimpl.HasObject()) return STATUS_INSUFFICIENT_MEMORY;
  // The new implementation is stored before it is opened and stays there if opening fails, so
  // GetState then answers FAILED, not CLOSED, and the statistics can still be fetched. The session
  // lock is held exclusively throughout, so other public calls wait for Open to end.
  pimpl_ = pimpl;
  return pimpl_->Open(params);
}

void Session::CloseActual() {
  SharedPointer<PIMPL> last;
  {
    boost::unique_lock<boost::shared_mutex> lock(sessionMutex_);
    last.swap(pimpl_);
  }
  // The implementation is torn down outside the session lock: its threads may still be
  // inside a public operation's shared hold, which must be able to end.
  last.reset();
}

// Closing a session that was never opened, or closing twice, swaps out an empty pointer and also
// succeeds.
int Session::Close() {
  CloseActual();
  return STATUS_SUCCESS;
}

// `written` is zeroed before any return, so a refused write reports no bytes. The shared lock lets
// state queries run beside a write, while writeMutex_ lets in one writer at a time across both
// overloads. The session lock is taken first in both. Close needs it exclusively and so waits for
// a write to return.
int Session::Write(const uint8_t* data, uint64_t size, uint64_t* written) {
  boost::shared_lock<boost::shared_mutex> lock(sessionMutex_);
  if (written != nullptr) *written = 0;
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  Mutex::LockGuard writeGuard(writeMutex_);
  return pimpl_->Write(data, size, written);
}

int Session::Write(const SharedPointer<Connection>& connection, const uint8_t* data, uint64_t size, uint64_t* written) {
  boost::shared_lock<boost::shared_mutex> lock(sessionMutex_);
  if (written != nullptr) *written = 0;
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  Mutex::LockGuard writeGuard(writeMutex_);
  return pimpl_->Write(connection, data, size, written);
}

bool Session::IsRunning() {
  boost::shared_lock<boost::shared_mutex> lock(sessionMutex_);
  return pimpl_.HasObject() && StateIsRunning(pimpl_->GetState());
}

// The shared lock is held for the whole wait. Close cannot take the implementation out until then,
// so it does not cut the wait short.
bool Session::AwaitOpened(int64_t timeOutMS) {
  boost::shared_lock<boost::shared_mutex> lock(sessionMutex_);
  return pimpl_.HasObject() && pimpl_->AwaitOpened(timeOutMS);
}

// Without an implementation the answer is CLOSED, before the first Open as well as after Close.
int32_t Session::GetState() {
  boost::shared_lock<boost::shared_mutex> lock(sessionMutex_);
  return pimpl_.HasObject() ? pimpl_->GetState() : STATE_CLOSED;
}

int Session::GetStatsHandle(SharedPointer<Stats>& out) {
  boost::shared_lock<boost::shared_mutex> lock(sessionMutex_);
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  return pimpl_->GetStatsHandle(out);
}

// Only the handle is fetched under the session lock. The statistics are gathered after it is
// released, so that work does not hold up Close, and the handle keeps its object alive meanwhile.
// `out` must not be null; it is cleared on each failure.
int Session::GetSessionStats(socketio::proto::SessionStats* out) {
  SharedPointer<Stats> stats;
  int status = STATUS_SUCCESS;
  {
    boost::shared_lock<boost::shared_mutex> lock(sessionMutex_);
    if (!pimpl_.HasObject()) {
      out->Clear();
      return STATUS_UNOPENED;
    }
    status = pimpl_->GetStatsHandle(stats);
  }
  // STATUS_INVALID_STATE is let through on purpose: it leaves `stats` empty, so the code below
  // prints its line and returns the same status.
  if (status != STATUS_SUCCESS && status != STATUS_INVALID_STATE) {
    out->Clear();
    return status;
  }
  if (stats.HasObject() && stats->GetSessionStats(out)) return STATUS_SUCCESS;
  ZVMAF_ERROR_PRINTF("Invalid State: Unable to Obtain Session Stats.\n");
  out->Clear();
  return STATUS_INVALID_STATE;
}

std::string Session::GetURL() {
  std::string url;
  GetURL(url);
  return url;
}

void Session::GetURL(std::string& out) {
  boost::shared_lock<boost::shared_mutex> lock(sessionMutex_);
  out = pimpl_.HasObject() ? pimpl_->GetURL() : std::string();
}

// Takes any number and answers UNKNOWN for one outside the enumeration. The strings are literals,
// so they must not be freed.
const char* Session::StateToCString(int32_t state) {
  switch (state) {
    case STATE_UNSET: return "UNSET";
    case STATE_OPENING: return "OPENING";
    case STATE_ACCEPTING: return "ACCEPTING";
    case STATE_CONNECTING: return "CONNECTING";
    case STATE_CONNECTED: return "CONNECTED";
    case STATE_CLOSING: return "CLOSING";
    case STATE_CLOSED: return "CLOSED";
    case STATE_FAILED: return "FAILED";
    default: return "UNKNOWN";
  }
}

// States are matched by name in both directions because the numbers differ: most of the session's
// own are four-character constants, whose values C++ leaves to the implementation. A value with no
// case prints a line and becomes UNSET.
int32_t Session::StateFromPB(socketio::proto::SessionState state) {
  switch (state) {
    case socketio::proto::SESSION_STATE_UNSET: return STATE_UNSET;
    case socketio::proto::SESSION_STATE_OPENING: return STATE_OPENING;
    case socketio::proto::SESSION_STATE_ACCEPTING: return STATE_ACCEPTING;
    case socketio::proto::SESSION_STATE_CONNECTING: return STATE_CONNECTING;
    case socketio::proto::SESSION_STATE_CONNECTED: return STATE_CONNECTED;
    case socketio::proto::SESSION_STATE_CLOSING: return STATE_CLOSING;
    case socketio::proto::SESSION_STATE_CLOSED: return STATE_CLOSED;
    case socketio::proto::SESSION_STATE_FAILED: return STATE_FAILED;
  }
  ZVMAF_ERROR_PRINTF("FIXME\n");
  return STATE_UNSET;
}

socketio::proto::SessionState Session::StateToPB(int32_t state) {
  switch (state) {
    case STATE_UNSET: return socketio::proto::SESSION_STATE_UNSET;
    case STATE_OPENING: return socketio::proto::SESSION_STATE_OPENING;
    case STATE_ACCEPTING: return socketio::proto::SESSION_STATE_ACCEPTING;
    case STATE_CONNECTING: return socketio::proto::SESSION_STATE_CONNECTING;
    case STATE_CONNECTED: return socketio::proto::SESSION_STATE_CONNECTED;
    case STATE_CLOSING: return socketio::proto::SESSION_STATE_CLOSING;
    case STATE_CLOSED: return socketio::proto::SESSION_STATE_CLOSED;
    case STATE_FAILED: return socketio::proto::SESSION_STATE_FAILED;
    default: break;
  }
  ZVMAF_ERROR_PRINTF("FIXME\n");
  return socketio::proto::SESSION_STATE_UNSET;
}

// CLOSING still counts as running, since teardown is not finished. A number outside the
// enumeration prints a line and counts as not running.
bool Session::StateIsRunning(int32_t state) {
  switch (state) {
    case STATE_OPENING:
    case STATE_ACCEPTING:
    case STATE_CONNECTING:
    case STATE_CONNECTED:
    case STATE_CLOSING: return true;
    case STATE_UNSET:
    case STATE_CLOSED:
    case STATE_FAILED: return false;
    default: break;
  }
  ZVMAF_ERROR_PRINTF("FIXME\n");
  return false;
}

}  // namespace SocketIO
}  // namespace zvmaf
