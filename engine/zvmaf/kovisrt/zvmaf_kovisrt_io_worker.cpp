/*
 * Supports threads that run SRT connections: waking them from an epoll wait, judging and logging
 * failed connections, vetting callers and pausing after a failure. Another thread calls
 * EpollWaker::Wake() to end a Wait() on an epoll that Add() has prepared. RefusalLines and
 * PeerLineLimit keep repeated events from flooding the log, the first by counting known reject
 * reasons, the second by a time-based limit that AdmitStreamId and NameCaller consult. That limit
 * affects only what is logged, not whether a caller is admitted.
 */
#include "zvmaf/kovisrt/zvmaf_kovisrt_io_worker.h"

#include <netdb.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

#include "srtcore/srt.h"
#include "zvmaf/common/zvmaf_conditional_variable.h"
#include "zvmaf/common/zvmaf_log.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_thread.h"
#include "zvmaf/common/zvmaf_timer.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_io.h"

namespace zvmaf {
namespace kovisrt {
namespace io {
namespace worker {
namespace {

constexpr int64_t kFailedLingerMS = 10000;

}  // namespace

// Should eventfd fail, fd_ is negative: Add() then returns false and Wake() does nothing.
// Non-blocking mode keeps Wake() from stalling on a full counter.
EpollWaker::EpollWaker() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

EpollWaker::~EpollWaker() {
  if (fd_ >= 0) ::close(fd_);
}

bool EpollWaker::Add(int epoll) {
  if (fd_ < 0) return false;
  const int events = srt::SRT_EPOLL_READ;
  return srt_epoll_add_system_socket(epoll, fd_, &events) == 0;
}

void EpollWaker::Wake() {
  if (fd_ < 0) return;
  const uint64_t one = 1;
  // A full counter is readable already.
  [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof(one));
}

int EpollWaker::Wait(int epoll, int32_t* ready, int* readyCount, int64_t timeoutMS) {
  int system[1] = {-1};
  int systemCount = 1;
  const int waited = srt_epoll_wait(epoll, ready, readyCount, nullptr, nullptr, timeoutMS, system, &systemCount,
                                    nullptr, nullptr);
  // Returns early on errors, timeouts and wakes by SRT sockets alone, passing the library's result
  // through.
  if (waited <= 0 || systemCount <= 0 || system[0] != fd_) return waited;
  uint64_t count = 0;
  // Reading resets the counter to zero, so several wakes merge into one; left unread, the
  // descriptor would stay readable and end every later wait at once.
  [[maybe_unused]] const ssize_t read = ::read(fd_, &count, sizeof(count));
  // The waker is taken out of the count: two ready sockets plus a wake give 3 and return 2, and a
  // wake alone returns 0.
  return waited - 1;
}

bool PeerWasThere(int32_t state, int rejectReason) {
  // A socket in any other state, a connected one included, yields false: the question is only
  // answered for a connection that has ended.
  if (state != SRTS_BROKEN && state != SRTS_CLOSED) return false;
  switch (rejectReason) {
    case SRT_REJ_SYSTEM:
    case SRT_REJ_CLOSE:
    case SRT_REJ_TIMEOUT:
      return false;
    default:
      return true;
  }
}

bool PeerWasThere(int32_t socket) { return PeerWasThere(GetSocketState(socket), srt_get_reject_reason(socket)); }

int64_t ReopenSpacing::Take() {
  if (!carried_) return kLongestS;
  // The immediate retry is granted once and does not advance the doubling. If nextS_ is then 2,
  // the following calls return 2, 4, 8 and so on, up to kLongestS.
  if (atOnce_) {
    atOnce_ = false;
    return 0;
  }
  const int64_t spacing = nextS_;
  nextS_ = std::min(nextS_ * 2, kLongestS);
  return spacing;
}

void RefusalLines::Report(const SharedPointer<Logger>& logger, const char* tag, int32_t socket,
                          const std::string& remote) {
  const int reason = srt_get_reject_reason(socket);
  if (reason == 0) return;
  // Reasons 5, 5, 7, 5 give two full reports, for 5 and 7, and leave counted_ at 2.
  if (std::find(told_.begin(), told_.end(), reason) != told_.end()) {
    ++counted_;
    return;
  }
  told_.push_back(reason);
  ReportRejection(logger, tag, socket, remote);
}

void RefusalLines::ReportCounted(const SharedPointer<Logger>& logger, const char* tag) {
  if (counted_ != 0) {
    ZVMAF_LOG_NOTICE(logger, "%s: %llu more failed connections for the reasons told before.\n", tag,
                     static_cast<unsigned long long>(counted_));
  }
  counted_ = 0;
  // Forgetting the reasons starts a new round, in which each is reported in full again.
  told_.clear();
}

void ReportThread(const SharedPointer<Logger>& logger, const char* tag, const char* name,
                  const char* what) {
  ZVMAF_LOG_NOTICE(logger, "%s %s Thread (%lld:%lld) %s.\n", tag, name,
                   static_cast<long long>(Thread::GetProcessID()),
                   static_cast<long long>(Thread::GetThreadID()), what);
}

bool PeerLineLimit::Admit(const SharedPointer<Logger>& logger, const char* tag, LogLevel level) {
  srt::LogLimit::Turn turn;
  {
    // Held only while the limit is consulted, so logging does not make other threads wait.
    std::lock_guard<std::mutex> lock(mutex_);
    turn = limit_.Take(clock_->NowMS());
  }
  if (turn.write && turn.leftOut != 0) {
    // Rounded up to whole seconds: 1500 ms shows as 2, and 1 ms as 1 rather than 0.
    ZVMAF_LOG_AT(logger, level, "%s: %llu more lines like the next were left out in the last %lld s.\n", tag,
                 static_cast<unsigned long long>(turn.leftOut), static_cast<long long>((turn.leftOutMs + 999) / 1000));
  }
  return turn.write;
}

bool AdmitStreamId(const SharedPointer<Logger>& logger, const char* tag,
                   const std::string& configured, int32_t socket, PeerLineLimit* lines) {
  // An empty configured id means no restriction, and the socket is not even asked for its own.
  if (configured.empty()) return true;
  const std::string remote = srt::GetSocketStreamId(socket);
  if (remote == configured) return true;
  // The connection is refused even when its line is held back.
  if (lines != nullptr && !lines->Admit(logger, tag, Logger::LEVEL_NOTICE)) return false;
  const String::ToHexStringOrCopyDesc alphaNumeric(String::MATCH_CRITERIA_ALNU);
  ZVMAF_LOG_NOTICE(logger, "%s: Rejecting Connection Remote StreamID (%s != %s).\n", tag,
                   String::ToHexStringOrCopy(configured, alphaNumeric).c_str(),
                   String::ToHexStringOrCopy(remote, alphaNumeric).c_str());
  return false;
}

void NameCaller(const SharedPointer<Logger>& logger, const char* tag, const char* kind,
                const sockaddr_storage& address, int length, std::string& host,
                std::string& service, PeerLineLimit* lines) {
  char hostText[1025] = {0};
  char serviceText[32] = {0};
  // The numeric flags give address and port as digits, with no name lookup to wait for.
  const int named = getnameinfo(reinterpret_cast<const sockaddr*>(&address),
                                static_cast<socklen_t>(length), hostText, sizeof(hostText),
                                serviceText, sizeof(serviceText), NI_NUMERICHOST | NI_NUMERICSERV);
  if (named != 0) {
    // Emptied so that the caller does not keep the names of an earlier connection.
    host.clear();
    service.clear();
    if (lines == nullptr || lines->Admit(logger, tag, Logger::LEVEL_WARNING)) {
      ZVMAF_LOG_WARN(logger, "%s: Couldn't get client name info [%s]\n", tag, gai_strerror(named));
    }
    return;
  }
  host = hostText;
  service = serviceText;
  if (lines == nullptr || lines->Admit(logger, tag, Logger::LEVEL_INFO)) {
    ZVMAF_LOG_INFO(logger, "%s: New %s connection: clienthost %s, clientservice %s\n", tag, kind, hostText,
                   serviceText);
  }
}

void LingerAfterFailure(const SharedPointer<Clock>& clock, ConditionalVariable& cond,
                        const bool& shutdown) {
  Timer linger(clock);
  // A wake without shutdown does not end the pause; only the remainder is waited for. Woken after
  // 4000 ms, it waits another 6000. `shutdown` is a reference, so a change made during the wait is
  // seen here.
  while (!shutdown && linger.GetElapsedTimeMS() < kFailedLingerMS) {
    clock->TimedWait(cond, kFailedLingerMS - linger.GetElapsedTimeMS());
  }
}

}  // namespace worker
}  // namespace io
}  // namespace kovisrt
}  // namespace zvmaf
