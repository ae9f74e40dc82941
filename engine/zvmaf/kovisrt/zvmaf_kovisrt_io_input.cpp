// The SRT input: a worker that opens the socket (listening, calling or meeting its peer),
// accepts one caller at a time, hands every message to the owner's sink, reopens what
// breaks, and publishes the connection's figures every half second.
//
// A listener serves one caller, but a caller only takes the input with its first message: until
// then it is on probation and the listener goes on answering, so that a stranger who completes
// handshakes and sends nothing never keeps the proper caller out. A message is readable only
// the latency after its first packet came, and strangers can come faster than that, so whether a
// caller has sent is read from the packets the library received from it. Whose place a newcomer
// takes is the rule of zvmaf_kovisrt_io_probation.h: a caller that sent is never let go for one
// that has not, nor one within its grace (its round trip and a second from its acceptance) for
// a newcomer from its own address, nor for one from another address unless its address holds
// more than two places; callers from addresses that never took the input hold three quarters
// of the places at most, so that a caller coming back finds one. The first readable message
// takes the input, and the listener and the others go.
//
// The caller that took the input and then said nothing for 1.25 s (it crashed, or its
// network went, with no goodbye) keeps its connection until the library's peer-idle time, but
// not the input: a listener opens beside it, and a newcomer, from its address or elsewhere,
// waits on probation and takes the input with its first message while the caller stays
// silent. The caller that sends again keeps the input, and the listener and the callers on
// probation go.
//
// Calling, the input does the same from its side: a connection that has heard nothing for
// 1.25 s (its listener killed and started again, with no goodbye) keeps its place until the
// peer-idle time, while a call goes out beside it; that call takes its place with its first
// message while it stays silent, and goes once it carries again. A listener that only paused
// keeps alive each second and is never called beside.
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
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
#include "zvmaf/kovisrt/zvmaf_kovisrt_io_probation.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_io_refused_callers.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_io_worker.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_stats.h"

namespace zvmaf {
namespace kovisrt {
namespace io {
namespace {

constexpr const char* kInputTag = "ZVMAF:KOVISRTIO:Input";
constexpr int64_t kPublishEveryMS = 500;
// Callers waiting for the worker to accept them: as many as strangers' handshakes bring while
// a loaded machine keeps the worker from its wake-up for some tens of milliseconds.
constexpr int kListenBacklog = 64;
// The accepted connections that have sent nothing the library holds for the listener: the
// callers on probation and the backlog, twice over. The library refuses callers only once the
// worker has fallen far behind.
constexpr size_t kUnconfirmedBound = 2 * (probation::kMaxOnProbation + kListenBacklog);
// Whether the library has received data from `socket`: what a caller sent arrives at once,
// while its first message is readable only a latency later.
bool HasSent(int32_t socket) {
  SRT_TRACEBSTATS stats{};
  return srt_bstats(socket, &stats, 0) == 0 && stats.receivedPacketsTotal > 0;
}

// How long the library has received nothing from `socket`; as long as can be when it cannot say.
int64_t SinceReceivedMS(int32_t socket) {
  SRT_TRACEBSTATS stats{};
  return srt_bstats(socket, &stats, 0) == 0 ? stats.sinceLastReceivedMs : INT64_MAX;
}

// The library's round trip for `socket`, in milliseconds.
int64_t RoundTripMS(int32_t socket) {
  SRT_TRACEBSTATS stats{};
  if (srt_bstats(socket, &stats, 0) != 0) return probation::kUnmeasuredRoundTripMS;
  return static_cast<int64_t>(stats.rttMs + 0.5);
}

}  // namespace

SrtInput::OpenParams::~OpenParams() {
  interruptCB = nullptr;
  sinkCB = nullptr;
  connectedCB = nullptr;
}

class SrtInput::PIMPL {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('RSsT');

  explicit PIMPL(const SharedPointer<Clock>& clock)
      : clock_(Clock::OrSteady(clock)),
        lastConnectionInfo_(new proto::ConnectionInfo()),
        statsClearTimer_(clock_),
        reconnectTimer_(clock_),
        probationLines_(clock_) {
    threadCond_.ConstructorInit();
    connInfoMutex_.ConstructorInit();
    statsMutex_.ConstructorInit();
  }
  ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    Close();
    magic_ = 0;
  }

  Status Open(const OpenParams& params);
  void Close();
  Status GetStatus() {
    ConditionalVariable::ScopedLock lock(threadCond_);
    return static_cast<Status>(status_);
  }
  Status GetConnectionInfo(proto::ConnectionInfo* out) {
    SharedPointer<proto::ConnectionInfo> published;
    {
      Mutex::ScopedLock lock(connInfoMutex_);
      published = lastConnectionInfo_;
    }
    out->CopyFrom(*published);
    return STATUS_SUCCESS;
  }

  std::atomic<int32_t> state_{CLOSED_STATE};
  std::atomic<bool> clearStats_{false};

 private:
  void ThreadWorker();
  // Leaving the worker: the last socket and the container closed, a fatal status reported.
  void LeaveWorker(int32_t& socket, int epoll);
  bool Interrupted() { return params_.interruptCB && params_.interruptCB(); }
  // Whether the owner gave an interrupt query, which the waits must ask in steps.
  bool Queried() const { return static_cast<bool>(params_.interruptCB); }
  // Takes and handles one readable socket; the caller holds threadCond_.
  void HandleReadable(int32_t ready, int32_t& socket, int epoll, AddressRotation& rotation,
                      std::vector<uint8_t>& buffer);
  // A caller accepted by `listener`, put on probation. False once none waits.
  bool AcceptCaller(int32_t listener, int epoll);
  // The callers waiting at `listener`, a backlog's worth at most.
  void AcceptCallers(int32_t listener, int epoll);
  // Puts `caller` (watched in `epoll`) on probation, letting go whom it replaces, or lets it
  // go itself when it finds no place.
  void MakeRoomFor(probation::Caller caller, int epoll);
  // Opens `socket` for the end point; a listener with room for the callers of a flood.
  Status Activate(int32_t& socket, AddressRotation& rotation);
  // The caller on probation `caller` sent a message: it takes the input from the listener.
  void TakeInput(int32_t caller, int32_t& socket, int epoll);
  // While `socket` is the connection that carries the input (a caller that took a listener,
  // or a calling input's connection): once it has heard nothing for 1.25 s, a listener opens
  // beside it, or a call goes out beside it; once it carries again, that socket and the callers
  // on probation go. The milliseconds until something is due (its silence, the next call
  // beside it); negative when nothing is.
  int64_t WatchServed(int32_t socket, int epoll, AddressRotation& rotation);
  // A calling input's connection silent: the call beside it, made again a while after one that
  // failed. The milliseconds until the next is due; negative when one is under way.
  int64_t CallBeside(int32_t socket, int64_t sinceReceivedMS, int epoll, AddressRotation& rotation);
  // The call beside a calling input's silent connection is readable: it carries the stream, and
  // takes the silent one's place while that stays silent.
  void TakeFromSilent(int32_t& socket, int epoll, AddressRotation& rotation, std::vector<uint8_t>& buffer);
  // The connection that carried the input goes, and the socket beside it becomes `socket`.
  void LetServedGo(int32_t& socket, int epoll);
  // Lets the callers on probation go (all, or the one given).
  void LetGo(int epoll);
  bool LetGo(int epoll, int32_t caller);
  void Deliver(const std::vector<uint8_t>& buffer, int64_t received);
  void Publish(int32_t socket);
  void GetConnectionInfoActual(int32_t socket, proto::ConnectionInfo* out);
  const SharedPointer<Logger>& Log() const { return params_.LogTarget; }

  SharedPointer<Clock> clock_;
  SharedPointer<Thread> thread_;
  ConditionalVariable threadCond_;
  int threadState_ = worker::THREAD_STATE_UNSET;
  bool threadShutdownNow_ = false;
  // Ends the worker's epoll wait at a close.
  worker::EpollWaker waker_;
  OpenParams params_;
  std::string url_;
  int status_ = STATUS_SUCCESS;
  Mutex connInfoMutex_;
  SharedPointer<proto::ConnectionInfo> lastConnectionInfo_;
  Mutex statsMutex_;
  std::atomic<uint64_t> statsClearCounter_{0};
  Timer statsClearTimer_;
  StatsBaselineMap statsBaselines_;
  std::atomic<uint64_t> openCounter_{0};
  Timer reconnectTimer_;
  // The worker's: callers accepted by the listener that have not taken the input yet, oldest
  // first, and the addresses whose caller took it; whether the current connection has carried
  // a message, since when.
  std::vector<probation::Caller> onProbation_;
  probation::Returning returning_;
  bool carried_ = false;
  int64_t carriedSinceMS_ = 0;
  worker::ReopenSpacing spacing_;
  // The worker's: once the connection that carries the input went silent, the socket beside
  // it (a listener, or a call), the data packets received on the connection when that one
  // opened, and whether opening a listener failed for it; calling, when the next call beside it
  // may go, and the spacing after the next that fails (1 s, doubling to 10 s).
  int32_t beside_ = SRT_INVALID_SOCK;
  int64_t dataAtListen_ = 0;
  bool listenBesideFailed_ = false;
  int64_t besideDueMS_ = 0;
  int64_t besideSpacingS_ = worker::ReopenSpacing::kShortestS;
  worker::PeerLineLimit probationLines_;
  worker::RefusalLines refusals_;
  // Told by the library of the callers its listener refused; made at Open, before any.
  std::unique_ptr<RefusedCallers> refusedCallers_;
  uint32_t magic_ = MAGIC;
};

Status SrtInput::PIMPL::Open(const OpenParams& params) {
  ZVMAF_ASSERT(!thread_.HasObject());
  ZVMAF_ASSERT(threadShutdownNow_ == false);
  ZVMAF_ASSERT(threadState_ == worker::THREAD_STATE_UNSET);
  ZVMAF_ASSERT(state_ == CLOSED_STATE);
  if (!params.IsValid()) return STATUS_INVALID_PARAMETERS;
  if (!params.sinkCB) {
    ZVMAF_LOG_ERROR(params.LogTarget, "%s: missing sinkCB.\n", kInputTag);
    return STATUS_INVALID_PARAMETERS;
  }
  params_ = params;
  params_.Sender = false;
  if (!params_.Passphrase.empty() && params_.KeyLength == 0) params_.KeyLength = 16;
  url_ = ConnectionURL(params_);
  refusedCallers_.reset(new RefusedCallers(clock_, Log(), kInputTag, !params_.Passphrase.empty()));

  state_ = OPENING_STATE;
  ConditionalVariable::ScopedLock lock(threadCond_);
  threadState_ = worker::THREAD_STATE_STARTING;
  if (!Thread::Create(thread_, [this] { ThreadWorker(); }, "KOVISrtInput")) {
    threadState_ = worker::THREAD_STATE_UNSET;
    state_ = CLOSED_STATE;
    return STATUS_ERROR;
  }
  while (threadState_ == worker::THREAD_STATE_STARTING) threadCond_.Wait();
  return STATUS_SUCCESS;
}

void SrtInput::PIMPL::Close() {
  ConditionalVariable::ScopedLock lock(threadCond_);
  state_ = CLOSING_STATE;
  while (threadState_ == worker::THREAD_STATE_RUNNING) {
    threadShutdownNow_ = true;
    threadCond_.Broadcast();
    waker_.Wake();
    threadCond_.Wait();
  }
  thread_.reset();
  threadState_ = worker::THREAD_STATE_UNSET;
  state_ = CLOSED_STATE;
  status_ = STATUS_SUCCESS;
}

void SrtInput::PIMPL::Publish(int32_t socket) {
  SharedPointer<proto::ConnectionInfo> info(new proto::ConnectionInfo());
  GetConnectionInfoActual(socket, info.get());
  Mutex::ScopedLock lock(connInfoMutex_);
  lastConnectionInfo_ = info;
}

void SrtInput::PIMPL::GetConnectionInfoActual(int32_t socket, proto::ConnectionInfo* out) {
  if (clearStats_) {
    StatsBaselineMap fresh;
    MakeSRTTraceStatsHandle(socket, fresh);
    Mutex::ScopedLock lock(statsMutex_);
    clearStats_ = false;
    ++statsClearCounter_;
    statsClearTimer_.Reset();
    statsBaselines_.swap(fresh);
  }
  StatsBaseline baseline;
  {
    // Looked up, not inserted: every caller served would leave an entry behind.
    Mutex::ScopedLock lock(statsMutex_);
    const auto found = statsBaselines_.find(socket);
    if (found != statsBaselines_.end()) baseline = found->second;
  }
  out->Clear();
  out->set_reconnect_counter(openCounter_);
  if (statsClearCounter_ != 0) {
    out->set_stats_clear_counter(statsClearCounter_);
    out->set_stats_clear_seconds(static_cast<uint64_t>(statsClearTimer_.GetElapsedTimeS()));
  }
  const int32_t state = state_;
  out->set_state(state >= OPENING_STATE && state <= FAILED_STATE
                     ? static_cast<proto::ConnectionState>(state)
                     : proto::CONNECTION_STATE_CLOSED);
  const int32_t mode = params_.ConnectionMode;
  out->set_mode(mode >= CALLER && mode <= RENDEZVOUS ? static_cast<proto::ConnectionMode>(mode)
                                                     : proto::CONNECTION_MODE_UNSET);
  out->set_url(url_);
  if (GetSocketState(socket) == SRTS_CONNECTED) {
    proto::ConnectionStats* entry = out->add_stats();
    if (PopulateConnectionStats(socket, entry, baseline.get()) != STATUS_SUCCESS) {
      out->mutable_stats()->RemoveLast();
    }
  }
}

void SrtInput::PIMPL::ThreadWorker() {
  worker::ReportThread(Log(), kInputTag, "KOVISrtInput", "Started");
  threadCond_.Lock();
  ZVMAF_ASSERT(threadState_ == worker::THREAD_STATE_STARTING);
  threadState_ = worker::THREAD_STATE_RUNNING;
  threadCond_.Broadcast();
  ZVMAF_ASSERT(state_ == OPENING_STATE);
  ZVMAF_ASSERT(lastConnectionInfo_.HasObject());

  StartLibraryOnce();
  const int epoll = srt_epoll_create();
  if (epoll < 0) {
    ZVMAF_LOG_ERROR(Log(), "%s: Error initializing SRT epoll set: %s\n", kInputTag,
                    srt_error_text(srt_last_error_code(nullptr), 0));
    status_ = SRTErrorToStatus(srt_last_error_code(nullptr));
    threadShutdownNow_ = true;
  } else if (!waker_.Add(epoll)) {
    ZVMAF_LOG_ERROR(Log(), "%s: Error adding the wake-up to the SRT epoll set: %s\n", kInputTag,
                    srt_last_error_message());
    status_ = STATUS_ERROR;
    threadShutdownNow_ = true;
  }
  Timer statsTimer(clock_);
  int32_t socket = SRT_INVALID_SOCK;
  std::vector<uint8_t> buffer;
  AddressRotation rotation;

  while (!threadShutdownNow_ && !Interrupted()) {
    const int32_t socketState = GetSocketState(socket);
    if (beside_ != SRT_INVALID_SOCK &&
        (socketState == SRTS_BROKEN || socketState == SRTS_NONEXIST || socketState == SRTS_CLOSED)) {
      // The silent connection ran out (its peer-idle time): the listener beside it listens
      // already, or the call beside it is under way.
      ZVMAF_LOG_INFO(Log(), "%s: SRT socket %lld BROKEN beside the %s.\n", kInputTag, static_cast<long long>(socket),
                     params_.ConnectionMode == LISTENER ? "listener" : "call");
      LetServedGo(socket, epoll);
      continue;
    }
    if (socketState == SRTS_BROKEN || socketState == SRTS_NONEXIST || socketState == SRTS_CLOSED) {
      if (params_.ConnectionMode == LISTENER) {
        // Listening again harms no one: at once after a caller that carried.
        if (carried_) spacing_.Carried();
      } else {
        spacing_.Closed(socket != SRT_INVALID_SOCK && worker::PeerWasThere(socket),
                        carried_ ? clock_->NowMS() - carriedSinceMS_ : -1);
      }
      carried_ = false;
      state_ = OPENING_STATE;
      LetGo(epoll);
      if (socket != SRT_INVALID_SOCK) {
        // The figures of a connection that broke stay readable.
        if (socketState == SRTS_BROKEN) Publish(socket);
        refusals_.Report(Log(), kInputTag, socket, rotation.Remote);
        srt_epoll_remove_usock(epoll, socket);
        srt_close_socket(socket);
        socket = SRT_INVALID_SOCK;
      }

      ++openCounter_;
      const int64_t waitS = spacing_.Take();
      bool activate = true;
      while (true) {
        if (threadShutdownNow_) break;
        if (Interrupted()) {
          activate = false;
          break;
        }
        if (openCounter_ <= 1 || waitS == 0 || rotation.AddressIndex != 0 ||
            reconnectTimer_.GetElapsedTimeS() >= waitS) {
          break;
        }
        // Until the attempt is due; a close wakes it.
        clock_->TimedWait(threadCond_,
                          worker::WithinInterruptStep(
                              Queried(), worker::UntilDueMS(waitS, reconnectTimer_.GetElapsedTimeMS())));
      }
      if (threadShutdownNow_) break;
      if (!activate) continue;
      reconnectTimer_.Reset();
      status_ = Activate(socket, rotation);
      if (status_ != STATUS_SUCCESS) {
        // A socket that bound but could not listen or connect is closed here, so the next
        // pass finds none and opens again on time.
        if (socket != SRT_INVALID_SOCK) {
          srt_close_socket(socket);
          socket = SRT_INVALID_SOCK;
        }
        ZVMAF_LOG_WARN(Log(), "%s: Socket Open Failure. Counter=%llu.\n", kInputTag,
                       static_cast<unsigned long long>(openCounter_));
        continue;
      }
      if (params_.ConnectionMode == LISTENER) srt_set_refusal_hook(socket, &RefusedCallers::Hook, refusedCallers_.get());
      if (srt_epoll_add_usock(epoll, socket, nullptr) != 0) {
        ZVMAF_LOG_ERROR(Log(), "%s: Error adding socket to poll set [%s]\n", kInputTag,
                        srt_last_error_message());
        status_ = SRTErrorToStatus(srt_last_error_code(nullptr));
        break;
      }
      if (buffer.empty()) {
        try {
          buffer.resize(static_cast<size_t>(std::max(params_.MSS, 1500)) + 32);
        } catch (const std::bad_alloc&) {
          status_ = STATUS_INSUFFICIENT_MEMORY;
          break;
        }
      }
    }

    // Until the next report of the figures, the caller's silence, a socket's event or a close.
    int64_t dueMS = std::max<int64_t>(0, kPublishEveryMS - statsTimer.GetElapsedTimeMS());
    if ((params_.ConnectionMode == LISTENER || params_.ConnectionMode == CALLER) &&
        GetSocketState(socket) == SRTS_CONNECTED) {
      const int64_t silentInMS = WatchServed(socket, epoll, rotation);
      if (silentInMS >= 0) dueMS = std::min(dueMS, silentInMS);
    }
    threadCond_.UnLock();
    int32_t ready[2] = {SRT_INVALID_SOCK, SRT_INVALID_SOCK};
    int readyCount = 2;
    const int waited = waker_.Wait(epoll, ready, &readyCount, worker::WithinInterruptStep(Queried(), dueMS));
    const int waitError = waited < 0 ? srt_last_error_code(nullptr) : 0;
    if (statsTimer.GetElapsedTimeMS() >= kPublishEveryMS) {
      Publish(socket);
      statsTimer.Reset();
    }
    threadCond_.Lock();

    if (waited < 0) {
      if (waitError == SRT_ETIMEOUT) continue;
      if (state_ == CONNECTED_STATE) {
        ZVMAF_LOG_NOTICE(Log(), "%s: epoll_wait reported error: %s\n", kInputTag,
                         srt_error_text(waitError, 0));
      }
      // A failing wait is tried again after a pause, not in a spin.
      clock_->TimedWait(threadCond_, worker::kInterruptStepMS);
      continue;
    }
    for (const int32_t readable : ready) {
      if (readable != SRT_INVALID_SOCK) HandleReadable(readable, socket, epoll, rotation, buffer);
    }
  }
  LeaveWorker(socket, epoll);
}

void SrtInput::PIMPL::HandleReadable(int32_t ready, int32_t& socket, int epoll,
                                     AddressRotation& rotation, std::vector<uint8_t>& buffer) {
  const bool onProbation =
      std::any_of(onProbation_.begin(), onProbation_.end(), [&](const probation::Caller& c) { return c.socket == ready; });
  if (ready == beside_ && beside_ != SRT_INVALID_SOCK) {
    if (params_.ConnectionMode == LISTENER) {
      AcceptCallers(beside_, epoll);
    } else {
      TakeFromSilent(socket, epoll, rotation, buffer);
    }
    return;
  }
  // A socket closed earlier in this pass (let go, or the listener a caller replaced) is no more.
  if (!onProbation && ready != socket) return;
  const int32_t state = GetSocketState(ready);
  if (onProbation) {
    if (state == SRTS_CONNECTED && beside_ != SRT_INVALID_SOCK &&
        !probation::TakesFromHolder(SinceReceivedMS(socket))) {
      // The caller that holds the input speaks again: one caller at a time.
      LetGo(epoll, ready);
      return;
    }
    int64_t received = 0;
    if (state == SRTS_CONNECTED && TryReceive(ready, buffer.data(), buffer.size(), received) == STATUS_SUCCESS) {
      TakeInput(ready, socket, epoll);
      Deliver(buffer, received);
    } else if (state >= SRTS_BROKEN && state <= SRTS_NONEXIST) {
      // Dropped by the library for saying nothing, or gone: its place is free.
      LetGo(epoll, ready);
    }
  } else if (state == SRTS_LISTENING) {
    rotation.KeepAddress = true;
    AcceptCallers(socket, epoll);
  } else if (state == SRTS_CONNECTED) {
    rotation.KeepAddress = true;
    int64_t received = 0;
    if (TryReceive(ready, buffer.data(), buffer.size(), received) == STATUS_SUCCESS) Deliver(buffer, received);
    state_ = CONNECTED_STATE;
  } else if (state >= SRTS_BROKEN && state <= SRTS_NONEXIST) {
    ZVMAF_LOG_INFO(Log(), "%s: SRT socket %lld BROKEN on poll.\n", kInputTag, static_cast<long long>(ready));
  } else {
    ZVMAF_LOG_WARN(Log(), "%s: Unexpected read on sock %d, state %d.\n", kInputTag, static_cast<int>(ready),
                   static_cast<int>(state));
  }
}

void SrtInput::PIMPL::Deliver(const std::vector<uint8_t>& buffer, int64_t received) {
  const bool first = !carried_;
  if (!carried_) {
    refusals_.ReportCounted(Log(), kInputTag);
    carriedSinceMS_ = clock_->NowMS();
  }
  carried_ = true;
  threadCond_.UnLock();
  if (first && params_.connectedCB) params_.connectedCB();
  const int64_t result = params_.sinkCB(buffer.data(), static_cast<uint64_t>(received));
  threadCond_.Lock();
  if (result < 0) {
    ZVMAF_LOG_NOTICE(Log(), "%s: sinkCB returned error (%d).\n", kInputTag, static_cast<int>(result));
  }
}

void SrtInput::PIMPL::AcceptCallers(int32_t listener, int epoll) {
  // Strangers' handshakes can come faster than one a wake-up: whoever waits is taken now, so
  // that the backlog has room for the caller that comes next.
  for (int i = 0; i < kListenBacklog && AcceptCaller(listener, epoll); ++i) {
  }
}

bool SrtInput::PIMPL::AcceptCaller(int32_t listener, int epoll) {
  probation::Caller caller;
  caller.length = static_cast<int>(sizeof(sockaddr_storage));
  caller.socket = srt_accept(listener, reinterpret_cast<sockaddr*>(&caller.address), &caller.length);
  if (caller.socket == SRT_INVALID_SOCK) {
    if (srt_last_error_code(nullptr) != SRT_EASYNCRCV && probationLines_.Admit(Log(), kInputTag, Logger::LEVEL_ERROR)) {
      ZVMAF_LOG_ERROR(Log(), "%s: Error accepting remote connection on SRT server: %s\n", kInputTag,
                      srt_last_error_message());
    }
    return false;
  }
  if (!worker::AdmitStreamId(Log(), kInputTag, params_.StreamID, caller.socket, &probationLines_)) {
    srt_close_socket(caller.socket);
    return true;
  }
  const int events = srt::SRT_EPOLL_READ | srt::SRT_EPOLL_ERROR;
  if (srt_epoll_add_usock(epoll, caller.socket, &events) != 0) {
    ZVMAF_LOG_ERROR(Log(), "%s: Error adding socket to poll set [%s]\n", kInputTag, srt_last_error_message());
    srt_close_socket(caller.socket);
    return true;
  }
  MakeRoomFor(caller, epoll);
  return true;
}

void SrtInput::PIMPL::MakeRoomFor(probation::Caller caller, int epoll) {
  caller.sent = HasSent(caller.socket);
  const int64_t nowMS = clock_->NowMS();
  caller.graceEndsMS = nowMS + RoundTripMS(caller.socket) + probation::kGraceMS;
  caller.returning = returning_.Knows(caller.address);
  // The place is judged on what is known of the callers held; the one whose place it takes is
  // asked again first, since data may have come from it meanwhile.
  probation::Placement placement = probation::Place(onProbation_, caller, nowMS);
  while (placement.kind == probation::Placement::kReplace && HasSent(onProbation_[placement.index].socket)) {
    onProbation_[placement.index].sent = true;
    placement = probation::Place(onProbation_, caller, nowMS);
  }
  if (placement.kind == probation::Placement::kNone) {
    srt_epoll_remove_usock(epoll, caller.socket);
    srt_close_socket(caller.socket);
    return;
  }
  if (placement.kind == probation::Placement::kReplace) LetGo(epoll, onProbation_[placement.index].socket);
  onProbation_.push_back(caller);
}

void SrtInput::PIMPL::TakeInput(int32_t caller, int32_t& socket, int epoll) {
  const auto taker = std::find_if(onProbation_.begin(), onProbation_.end(),
                                  [&](const probation::Caller& c) { return c.socket == caller; });
  ZVMAF_ASSERT(taker != onProbation_.end());
  const probation::Caller taken = *taker;
  onProbation_.erase(taker);
  returning_.Remember(taken.address);
  listenBesideFailed_ = false;
  LetGo(epoll);
  // The silent caller it takes the input from goes first.
  if (beside_ != SRT_INVALID_SOCK) LetServedGo(socket, epoll);
  // The caller takes the listener's place: one caller at a time.
  srt_epoll_remove_usock(epoll, socket);
  srt_close_socket(socket);
  ZVMAF_LOG_INFO(Log(), "%s: Accept SRT Input Connection socket %lld.\n", kInputTag,
                 static_cast<long long>(caller));
  socket = caller;
  std::string host;
  std::string service;
  worker::NameCaller(Log(), kInputTag, "Input", taken.address, taken.length, host, service);
  state_ = CONNECTED_STATE;
}

Status SrtInput::PIMPL::Activate(int32_t& socket, AddressRotation& rotation) {
  const Status status =
      ActivateSocket(socket, rotation, static_cast<const BaseOpenParams&>(params_), nullptr, kListenBacklog);
  if (status == STATUS_SUCCESS && params_.ConnectionMode == LISTENER) {
    srt::SetUnconfirmedBounds(socket, kUnconfirmedBound, kUnconfirmedBound);
  }
  return status;
}

int64_t SrtInput::PIMPL::WatchServed(int32_t socket, int epoll, AddressRotation& rotation) {
  SRT_TRACEBSTATS stats{};
  if (srt_bstats(socket, &stats, 0) != 0) return -1;
  const bool calling = params_.ConnectionMode == CALLER;
  if (!probation::Silent(stats.sinceLastReceivedMs)) {
    state_ = CONNECTED_STATE;
    if (beside_ != SRT_INVALID_SOCK && stats.receivedPacketsTotal > dataAtListen_) {
      // Carrying again: a connection that carries is never pushed off. One that only keeps
      // alive keeps the socket beside it, which takes its place should it stay silent.
      if (calling) {
        ZVMAF_LOG_NOTICE(Log(), "%s: SRT Input Connection socket %lld carries again: the call beside it goes.\n",
                         kInputTag, static_cast<long long>(socket));
      } else {
        ZVMAF_LOG_NOTICE(Log(), "%s: SRT Input Connection socket %lld sends again: it keeps the input.\n", kInputTag,
                         static_cast<long long>(socket));
      }
      LetGo(epoll);
      srt_epoll_remove_usock(epoll, beside_);
      srt_close_socket(beside_);
      beside_ = SRT_INVALID_SOCK;
      besideDueMS_ = 0;
      besideSpacingS_ = worker::ReopenSpacing::kShortestS;
    }
    return probation::kSilentMS - stats.sinceLastReceivedMs;
  }
  state_ = OPENING_STATE;
  if (calling) return CallBeside(socket, stats.sinceLastReceivedMs, epoll, rotation);
  if (beside_ != SRT_INVALID_SOCK || listenBesideFailed_) return -1;
  ++openCounter_;
  if (Activate(beside_, rotation) != STATUS_SUCCESS ||
      srt_epoll_add_usock(epoll, beside_, nullptr) != 0) {
    ZVMAF_LOG_WARN(Log(), "%s: SRT Input Connection socket %lld silent, and no listener beside it.\n", kInputTag,
                   static_cast<long long>(socket));
    if (beside_ != SRT_INVALID_SOCK) srt_close_socket(beside_);
    beside_ = SRT_INVALID_SOCK;
    listenBesideFailed_ = true;
    return -1;
  }
  ZVMAF_LOG_NOTICE(Log(), "%s: SRT Input Connection socket %lld silent for %lld ms: listening beside it.\n",
                   kInputTag, static_cast<long long>(socket), static_cast<long long>(stats.sinceLastReceivedMs));
  dataAtListen_ = stats.receivedPacketsTotal;
  return -1;
}

int64_t SrtInput::PIMPL::CallBeside(int32_t socket, int64_t sinceReceivedMS, int epoll, AddressRotation& rotation) {
  const int64_t nowMS = clock_->NowMS();
  if (beside_ != SRT_INVALID_SOCK) {
    const int32_t state = GetSocketState(beside_);
    if (state < SRTS_BROKEN) return -1;
    // Refused, or unanswered within the connection time-out: called again a while later.
    refusals_.Report(Log(), kInputTag, beside_, rotation.Remote);
    srt_epoll_remove_usock(epoll, beside_);
    srt_close_socket(beside_);
    beside_ = SRT_INVALID_SOCK;
    besideDueMS_ = nowMS + besideSpacingS_ * 1000;
    besideSpacingS_ = std::min(besideSpacingS_ * 2, worker::ReopenSpacing::kLongestS);
  }
  if (nowMS < besideDueMS_) return besideDueMS_ - nowMS;
  ++openCounter_;
  if (Activate(beside_, rotation) != STATUS_SUCCESS || srt_epoll_add_usock(epoll, beside_, nullptr) != 0) {
    ZVMAF_LOG_WARN(Log(), "%s: SRT Input Connection socket %lld silent, and no call beside it.\n", kInputTag,
                   static_cast<long long>(socket));
    if (beside_ != SRT_INVALID_SOCK) srt_close_socket(beside_);
    beside_ = SRT_INVALID_SOCK;
    besideDueMS_ = nowMS + besideSpacingS_ * 1000;
    besideSpacingS_ = std::min(besideSpacingS_ * 2, worker::ReopenSpacing::kLongestS);
    return besideDueMS_ - nowMS;
  }
  ZVMAF_LOG_NOTICE(Log(), "%s: SRT Input Connection socket %lld silent for %lld ms: calling again beside it.\n",
                   kInputTag, static_cast<long long>(socket), static_cast<long long>(sinceReceivedMS));
  SRT_TRACEBSTATS stats{};
  dataAtListen_ = srt_bstats(socket, &stats, 0) == 0 ? stats.receivedPacketsTotal : 0;
  return -1;
}

void SrtInput::PIMPL::TakeFromSilent(int32_t& socket, int epoll, AddressRotation& rotation,
                                     std::vector<uint8_t>& buffer) {
  // A call that failed is closed, and made again, by the watch of the silent connection.
  if (GetSocketState(beside_) != SRTS_CONNECTED) return;
  if (!probation::Silent(SinceReceivedMS(socket))) {
    // The connection is heard again: one connection at a time.
    srt_epoll_remove_usock(epoll, beside_);
    srt_close_socket(beside_);
    beside_ = SRT_INVALID_SOCK;
    return;
  }
  int64_t received = 0;
  if (TryReceive(beside_, buffer.data(), buffer.size(), received) != STATUS_SUCCESS) return;
  ZVMAF_LOG_INFO(Log(), "%s: SRT Input Connection socket %lld carries the stream: it takes the place of the silent "
                 "socket %lld.\n",
                 kInputTag, static_cast<long long>(beside_), static_cast<long long>(socket));
  LetServedGo(socket, epoll);
  rotation.KeepAddress = true;
  Deliver(buffer, received);
  state_ = CONNECTED_STATE;
}

void SrtInput::PIMPL::LetServedGo(int32_t& socket, int epoll) {
  srt_epoll_remove_usock(epoll, socket);
  srt_close_socket(socket);
  socket = beside_;
  beside_ = SRT_INVALID_SOCK;
  besideDueMS_ = 0;
  besideSpacingS_ = worker::ReopenSpacing::kShortestS;
  state_ = OPENING_STATE;
  // Its stream is over: the socket beside it listens or calls again at once should it break.
  if (carried_) spacing_.Carried();
  carried_ = false;
}

bool SrtInput::PIMPL::LetGo(int epoll, int32_t caller) {
  const auto found = std::find_if(onProbation_.begin(), onProbation_.end(),
                                  [&](const probation::Caller& c) { return c.socket == caller; });
  if (found == onProbation_.end()) return false;
  onProbation_.erase(found);
  srt_epoll_remove_usock(epoll, caller);
  srt_close_socket(caller);
  return true;
}

void SrtInput::PIMPL::LetGo(int epoll) {
  for (const probation::Caller& caller : onProbation_) {
    srt_epoll_remove_usock(epoll, caller.socket);
    srt_close_socket(caller.socket);
  }
  onProbation_.clear();
}

void SrtInput::PIMPL::LeaveWorker(int32_t& socket, int epoll) {
  if (epoll >= 0) LetGo(epoll);
  if (beside_ != SRT_INVALID_SOCK) {
    if (epoll >= 0) srt_epoll_remove_usock(epoll, beside_);
    srt_close_socket(beside_);
    beside_ = SRT_INVALID_SOCK;
  }
  refusals_.ReportCounted(Log(), kInputTag);
  if (socket != SRT_INVALID_SOCK) {
    if (epoll >= 0) srt_epoll_remove_usock(epoll, socket);
    srt_close_socket(socket);
    socket = SRT_INVALID_SOCK;
  }
  if (epoll >= 0) srt_epoll_close(epoll);
  if (status_ != STATUS_SUCCESS && state_ != CLOSING_STATE) {
    ZVMAF_LOG_ERROR(Log(), "%s: SRT input worker encountered a fatal error: %s\n", kInputTag,
                    StatusToCString(static_cast<Status>(status_)));
    state_ = FAILED_STATE;
    if (params_.failedCB) params_.failedCB();
    worker::LingerAfterFailure(clock_, threadCond_, threadShutdownNow_);
  }
  worker::ReportThread(Log(), kInputTag, "KOVISrtInput", "Stopped");
  ZVMAF_ASSERT(threadState_ == worker::THREAD_STATE_RUNNING);
  threadState_ = worker::THREAD_STATE_STOPPED;
  threadCond_.Broadcast();
  threadCond_.UnLock();
}

// ---- the handle ----------------------------------------------------------------------------

SrtInput::SrtInput(const SharedPointer<Clock>& clock) : clock_(Clock::OrSteady(clock)) {
  ConstructorInit();
}

void SrtInput::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  if (!mutex_.HasObject()) {
    mutex_.reset(new Mutex());
    mutex_->ConstructorInit();
  }
  Mutex::ScopedLock lock(*mutex_);
  if (!pimpl_.HasObject()) pimpl_.reset(new PIMPL(clock_));
  if (!statsHelper_.HasObject()) statsHelper_ = StatsHelper::Create(this);
}

SrtInput::~SrtInput() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  {
    Mutex::ScopedLock lock(*mutex_);
    pimpl_->Close();
  }
  // Detached outside mutex_, since a statistics call in progress holds the handle's lock
  // while it waits for mutex_, and before the magic goes, since that call still checks it.
  statsHelper_.reset();
  magic_ = 0;
  pimpl_.reset();
  mutex_.reset();
}

Status SrtInput::Open(const OpenParams& params) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::ScopedLock lock(*mutex_);
  return pimpl_->Open(params);
}

Status SrtInput::Close() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::ScopedLock lock(*mutex_);
  pimpl_->Close();
  return STATUS_SUCCESS;
}

int32_t SrtInput::GetState() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  return pimpl_->state_;
}

Status SrtInput::GetStatus() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::ScopedLock lock(*mutex_);
  return pimpl_->GetStatus();
}

Status SrtInput::ClearStats() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::ScopedLock lock(*mutex_);
  pimpl_->clearStats_ = true;
  return STATUS_SUCCESS;
}

Status SrtInput::GetStats(SharedPointer<Stats>& stats) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::ScopedLock lock(*mutex_);
  stats = statsHelper_->GetStats();
  return STATUS_SUCCESS;
}

Status SrtInput::GetConnectionInfo(proto::ConnectionInfo* out) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::ScopedLock lock(*mutex_);
  return pimpl_->GetConnectionInfo(out);
}

}  // namespace io
}  // namespace kovisrt
}  // namespace zvmaf
