#include "zvmaf/io/zvmaf_socketio_reader.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/common/zvmaf_bitrate_tracker.h"
#include "zvmaf/io/zvmaf_cbuffer2.h"
#include "zvmaf/common/zvmaf_conditional_variable.h"
#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/io/zvmaf_socketio_session.h"
#include "zvmaf/io/zvmaf_unreadable_packets.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_timer.h"
#include "zvmaf/common/zvmaf_uri.h"
#include "zvmaf/iostats/zvmaf_iostats_iotracker.h"

namespace zvmaf {
namespace SocketIO {

namespace {

constexpr const char* kSocketReaderTag = "ZVMAF:SocketIO:Reader";
// How long the followed UDP sender must have been silent before another one takes its place.
// A transport stream carries a clock reference at least every 100 ms, so a sender silent
// this long has stopped; a replacement (an encoder started again, a new source patched in)
// is then followed at once instead of being dropped while its first seconds go by.
constexpr int64_t kSenderHandOverSilenceMS = 500;
// What other UDP senders sent since the followed one's last datagram, kept for the one that
// takes over: a replacement that starts at once sends its first key frame in that half
// second, and one that starts a little before the old one ends (a backup encoder started as
// the main one is stopped) within the grace before it. What came earlier is a concurrent
// sender's stream, cut off from its start either way. Bounded in senders and bytes; a stream
// far above broadcast rates keeps its newest.
constexpr int64_t kHeldGraceMS = 200;
constexpr size_t kHeldSenders = 4;
constexpr uint64_t kHeldBytesMost = 8u << 20;
// The records at which another source begins that the consumer has not reached yet; more
// than this many sources in the ring at once keeps the newest.
constexpr size_t kBreaksMost = 64;
namespace ios = ::zvmaf::iostats::proto;

class ReaderCond : public ConditionalVariable {
 public:
  ReaderCond() { ConstructorInit(); }
};

// The view of one received chunk that the data tap is given.
class ChunkHandle : public ::zvmaf::Reader::OutputHandle {
 public:
  ChunkHandle(const uint8_t* data, int64_t size, int64_t offset) : data_(data), size_(size), offset_(offset) {}
  const uint8_t* GetDataPointer() const override { return data_; }
  int64_t GetDataSize() const override { return size_; }
  int64_t GetOffset() const override { return offset_; }

 private:
  const uint8_t* data_;
  int64_t size_;
  int64_t offset_;
};

}  // namespace

class Reader::PIMPL : public ::zvmaf::Reader::OutputHandle {
 public:
  explicit PIMPL(const SharedPointer<Clock>& clock) : clock_(clock), tracker_() { tracker_.ConstructorInit(); }
  ~PIMPL() override;

  Status Open(const ::zvmaf::Reader::OpenParams& params);
  // Makes at most `upTo` bytes of the next record current, waiting for one at most `waitMS`
  // milliseconds (negative: without limit; 0: not at all, which answers AGAIN).
  void Read(int64_t waitMS, uint64_t upTo);
  // Read for the timed reads, where a wait of 0 that finds nothing answers TIMEDOUT too.
  Status ReadTimed(int64_t waitMS, uint64_t upTo) {
    Read(waitMS, upTo);
    int32_t again = STATUS_AGAIN;
    status_.compare_exchange_strong(again, STATUS_TIMEDOUT);
    return static_cast<Status>(status_.load());
  }
  bool ReadUpTo(uint64_t upTo);
  bool Run();
  // Sleeps on cond_ for at most `stepMS` (100 ms at most) unless `counter` has moved from
  // `noted` or the reader stops; counted as a waiter meanwhile.
  void WaitForChange(const std::atomic<uint64_t>& counter, uint64_t noted, int64_t stepMS = 100);
  // Wakes whoever sleeps on cond_, when anyone does.
  void WakeWaiters();
  bool AuthorizeCB(Connection::AuthorizeRequest& request);
  void ReceiveCB(const SharedPointer<Connection>& connection, const uint8_t* data, uint64_t size);
  // Into the tap and the ring, waiting while the ring is full; false when the reader stops.
  bool Store(const uint8_t* data, uint64_t size);
  // Keeps a datagram of a UDP sender that is not followed (yet).
  void Hold(uint64_t connID, const uint8_t* data, uint64_t size);
  // Stores what `connID` sent while it waited, and forgets what the others sent.
  bool TakeHeld(uint64_t connID);
  // Forgets what came before the grace ahead of the followed sender's datagram now.
  void PruneHeld();
  // The loop's: the data of `connID` is stored next, and its first record is a break when
  // another source's data was stored before it.
  void NoteSource(uint64_t connID);
  // The consumer's: whether the record of `index` (its place in the order of records
  // written) begins another source's data.
  bool BreaksAt(uint64_t index);
  // Puts a TCP segment into the ring, in pieces where it does not fit whole; false when the
  // reader stops.
  bool StoreSegment(const uint8_t* data, uint64_t size);
  // Sets stop_ and wakes whoever waits on cond_.
  void Stop();
  void CloseStep();
  void SetStatsState(int32_t state);
  bool SessionRunning();

  const uint8_t* GetDataPointer() const override { return readPtr_ + windowStart_; }
  int64_t GetDataSize() const override {
    if (windowEnd_ != 0) {
      ZVMAF_ASSERT(windowStart_ < windowEnd_);
      return static_cast<int64_t>(windowEnd_ - windowStart_);
    }
    return static_cast<int64_t>(readSize_);
  }
  int64_t GetOffset() const override { return basePosition_ < 0 ? -1 : basePosition_ + static_cast<int64_t>(windowStart_); }

  void Info(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Error(const char* function, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Prints at most once per 10 s; the count printed is that of the messages.
  void RateLimitedError(Timer& timer, uint64_t& count, const char* format);

  // The hand-off between the loop and the consumer goes through the two counters below; a
  // side that finds no progress of the other sleeps on cond_, counted in waiters_, and the
  // other side wakes it only when one is counted. Both sides move on without taking cond_
  // when neither has to wait.
  // The hand-over between UDP senders, the spacing of the overrun and stress lines and
  // the hand-off's waits run on it; the session is made on it too.
  const SharedPointer<Clock> clock_;
  ReaderCond cond_;
  std::atomic<int64_t> waiters_{0};
  std::atomic<bool> stop_{false};
  // The interrupt callback is asked from the loop and from the consumer; this keeps the
  // two from calling it at the same time.
  pthread_mutex_t interruptMutex_ = PTHREAD_MUTEX_INITIALIZER;
  IOStats::IOTracker tracker_;
  // The tracker's byte counters, fixed once it is initialised: counted directly, so the
  // loop and the consumer do not meet on the tracker's own lock for every record. The
  // session may deliver before Open has initialised the tracker, so the two are handed
  // over through atomics (null until then, when there is nothing to count yet).
  SharedPointer<BitRateTracker> inputBytesOwner_;
  SharedPointer<BitRateTracker> outputBytesOwner_;
  std::atomic<BitRateTracker*> inputBytes_{nullptr};
  std::atomic<BitRateTracker*> outputBytes_{nullptr};
  int32_t statsState_ = 0;
  ::zvmaf::Reader::OpenParams params_;
  std::string maskedURL_;
  std::atomic<uint64_t> readCounter_{0};
  std::atomic<uint64_t> writeCounter_{0};
  // Records stay contiguous in it, so a consumer reads each in place.
  CBuffer2 ring_;
  Timer overrunTimer_{clock_};
  uint64_t overrunCount_ = 0;
  Timer stressTimer_{clock_};
  uint64_t stressCount_ = 0;
  uint64_t totalBytes_ = 0;
  const uint8_t* readPtr_ = nullptr;
  uint64_t readSize_ = 0;
  uint64_t windowStart_ = 0;
  uint64_t windowEnd_ = 0;
  int64_t basePosition_ = -1;
  std::atomic<int32_t> status_{0};
  Timer sourceTimer_{clock_};
  // Where what is stored came from last ("host:port"), kept when its connection changes,
  // for a reader above that has to tell whose packets it cannot read.
  std::atomic<uint64_t> sourceConnID_{0};
  std::mutex sourceMutex_;
  std::string source_;
  // The connection followed; changed from the session's two threads, so only by
  // compare-exchange: a TCP client may be authorised on the worker while the end of
  // another is reported on the loop.
  std::atomic<uint64_t> currentConnID_{0};
  bool isTCP_ = false;
  // The datagrams of the senders not followed, since the followed one's last; the session's
  // event-loop thread, which alone delivers UDP datagrams, alone uses them.
  struct HeldDatagram {
    int64_t atMS;
    std::string bytes;
  };
  struct HeldSender {
    uint64_t connID = 0;
    std::deque<HeldDatagram> datagrams;
  };
  std::vector<HeldSender> held_;
  uint64_t heldBytes_ = 0;
  // The connection whose data was stored last, and whether the next record stored begins
  // another's; the loop's alone. The records so begun, by index, oldest first, under
  // breakMutex_, and their count, which the consumer looks at without it.
  uint64_t storedConnID_ = 0;
  bool breakNext_ = false;
  std::mutex breakMutex_;
  std::deque<uint64_t> breakRecords_;
  std::atomic<size_t> breakCount_{0};
  // The consumer's: the index of the record it reads next in the order written (a rewind to
  // the ring's start begins it again), and the break before the record read last, until it
  // is taken.
  uint64_t readIndex_ = 0;
  uint32_t readBreak_ = ::zvmaf::Reader::BREAK_NONE;
  Session::OpenParams sessionParams_;
  SharedPointer<Session> socketIOSession_;
  uint32_t magic_ = Reader::MAGIC;
};

void Reader::PIMPL::Info(const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  std::fputs(text, stdout);
  std::fflush(stdout);
  Logger::PrintF(params_.logger, Logger::LEVEL_INFO, "%s", text);
}

void Reader::PIMPL::Error(const char* function, const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  ZVMAF_ERROR_PRINTF_IN(function, "%s", text);
  Logger::PrintF(params_.logger, Logger::LEVEL_ERROR, "%s", text);
}

void Reader::PIMPL::RateLimitedError(Timer& timer, uint64_t& count, const char* format) {
  if (count != 0 && timer.GetElapsedTimeS() <= 9) return;
  ++count;
  timer.Reset();
  Error("ReceiveCB", format, kSocketReaderTag, static_cast<unsigned long long>(count));
}

void Reader::PIMPL::SetStatsState(int32_t state) {
  if (state == statsState_) return;
  statsState_ = state;
  switch (state) {
    case 0:
    case ios::STATE_INIT_ERROR:
    case ios::STATE_INITIALIZING:
    case ios::STATE_RUNNING: tracker_.SetIOStatsState(state); break;
    case ios::STATE_INITIALIZED:
      tracker_.SetIOStatsState(ios::STATE_INITIALIZED);
      tracker_.SetEndPointState(ios::STATE_RUNNING);
      tracker_.SetFinalState(ios::STATE_SHUTDOWN);
      break;
    case ios::STATE_SHUTTING_DOWN: tracker_.SetState(ios::STATE_SHUTTING_DOWN); break;
    default: tracker_.SetIOStatsState(ios::STATE_UNKNOWN); break;
  }
}

Status Reader::PIMPL::Open(const ::zvmaf::Reader::OpenParams& params) {
  SetStatsState(ios::STATE_INITIALIZING);
  params_ = params;
  maskedURL_ = URI::MaskSecrets(params_.url);
  const char* url = maskedURL_.c_str();
  int status = STATUS_SUCCESS;
  const uint64_t capacity = std::max<uint64_t>(
      static_cast<uint64_t>(std::max<int64_t>(params_.bufferEntrySize, 0)) *
          static_cast<uint64_t>(std::max<int64_t>(params_.bufferEntryCount, 0)),
      9216);
  ring_.Init(capacity);
  if (ring_.BufferSize() < capacity) {
    Error("Open", "%s: '%s' Receiver Buffer Creation Failure.\n", kSocketReaderTag, url);
    SetStatsState(ios::STATE_INIT_ERROR);
    return STATUS_INSUFFICIENT_MEMORY;
  }
  if (ring_.SeekStart()) {
    readPtr_ = nullptr;
    readSize_ = windowStart_ = windowEnd_ = 0;
    basePosition_ = 0;
  } else {
    Error("Open", "%s: '%s' Receiver Buffer SeekStart() Failure.\n", kSocketReaderTag, url);
  }
  isTCP_ = String::CaseStartsWith(params_.url, "tcp");
  const bool isUDP = String::CaseStartsWith(params_.url, "udp");
  sessionParams_.quiet = true;
  sessionParams_.authorizeCB = [this](Connection::AuthorizeRequest& request) { return AuthorizeCB(request); };
  sessionParams_.receiveCB = [this](const SharedPointer<Connection>& c, const uint8_t* data, uint64_t size) {
    ReceiveCB(c, data, size);
  };
  sessionParams_.logger = params_.logger;
  if (!sessionParams_.socketParams.FromURL(params_.url, isUDP ? CONNECTION_MODE_LISTENER : CONNECTION_MODE_UNSET)) {
    Error("Open", "%s: '%s' URL Parser Failure.\n", kSocketReaderTag, url);
  }
  status = Session::Create(socketIOSession_, sessionParams_, clock_);
  if (status != STATUS_SUCCESS) {
    Error("Open", "%s: '%s' Error '%s' Creating SocketIOSession.\n", kSocketReaderTag, url,
          StatusToCString(static_cast<Status>(status)));
    SetStatsState(ios::STATE_INIT_ERROR);
    return static_cast<Status>(status);
  }
  ZVMAF_ASSERT(socketIOSession_.HasObject());
  std::string rebuilt;
  if (!sessionParams_.socketParams.ConstructURL(rebuilt)) {
    ZVMAF_ERROR_PRINTF_IN("Open", "%s: '%s' Error Constructing URL.\n", kSocketReaderTag, url);
  }
  rebuilt = URI::MaskSecrets(rebuilt);
  SharedPointer<Session::Stats> stats;
  status = socketIOSession_->GetStatsHandle(stats);
  if (status != STATUS_SUCCESS) {
    Error("Open", "%s: '%s' Error '%s' Obtaining SocketIOSessionStats.\n", kSocketReaderTag, url,
          StatusToCString(static_cast<Status>(status)));
  }
  tracker_.InitWithStatsSource(params_, stats, "SocketIOReader", rebuilt.c_str(), true, true);
  inputBytesOwner_ = tracker_.GetInputAddBitrateTracker();
  outputBytesOwner_ = tracker_.GetOutputAddBitrateTracker();
  inputBytes_.store(inputBytesOwner_.Get());
  outputBytes_.store(outputBytesOwner_.Get());
  if (status != STATUS_SUCCESS) {
    SetStatsState(ios::STATE_INIT_ERROR);
    return static_cast<Status>(status);
  }
  SetStatsState(ios::STATE_INITIALIZED);
  SetStatsState(ios::STATE_RUNNING);
  return STATUS_SUCCESS;
}

bool Reader::PIMPL::AuthorizeCB(Connection::AuthorizeRequest& request) {
  Connection* connection = request.GetConnectionObject();
  const uint64_t connID = connection->GetConnID();
  const uint32_t state = connection->GetState();
  ZVMAF_ASSERT(connID != 0);
  if (state == CONNECTION_STATE_DISCONNECTING) {
    uint64_t mine = connID;
    if (currentConnID_.compare_exchange_strong(mine, 0)) {
      Info("%s: TCP Input Disconnected ConnID=%llu.\n", kSocketReaderTag, static_cast<unsigned long long>(connID));
    }
    return true;
  }
  if (state == CONNECTION_STATE_CONNECTING) {
    if (!isTCP_) return true;
    uint64_t none = 0;
    if (currentConnID_.compare_exchange_strong(none, connID)) {
      Info("%s: TCP Input Connected ConnID=%llu.\n", kSocketReaderTag, static_cast<unsigned long long>(connID));
      return true;
    }
    return false;
  }
  return false;
}

bool Reader::PIMPL::Run() {
  if (stop_.load()) return false;
  if (!params_.interruptCB) return true;
  pthread_mutex_lock(&interruptMutex_);
  const bool interrupted = params_.interruptCB();
  pthread_mutex_unlock(&interruptMutex_);
  return !interrupted;
}

void Reader::PIMPL::WaitForChange(const std::atomic<uint64_t>& counter, uint64_t noted, int64_t stepMS) {
  ConditionalVariable::LockGuard guard(cond_, true, -1);
  // Counted before the last look: a side that moves its counter after this look sees the
  // waiter and wakes it, and its broadcast needs cond_, which is given up only by the wait.
  waiters_.fetch_add(1);
  if (counter.load() == noted && !stop_.load()) clock_->TimedWait(cond_, std::min<int64_t>(stepMS, 100));
  waiters_.fetch_sub(1);
}

void Reader::PIMPL::WakeWaiters() {
  if (waiters_.load() == 0) return;
  ConditionalVariable::LockGuard guard(cond_, true, -1);
  guard.Broadcast();
}

void Reader::PIMPL::ReceiveCB(const SharedPointer<Connection>& connection, const uint8_t* data, uint64_t size) {
  if (data == nullptr || size == 0) return;
  ZVMAF_ASSERT(connection.HasObject());
  const uint64_t connID = connection->GetConnID();
  ZVMAF_ASSERT(connID != 0);
  if (!isTCP_) {
    uint64_t current = currentConnID_.load();
    if (connID != current) {
      // One sender at a time: another takes over once the followed one has gone silent, and
      // what it sent meanwhile comes first.
      if (current != 0 && sourceTimer_.GetElapsedTimeMS() < kSenderHandOverSilenceMS) {
        Hold(connID, data, size);
        return;
      }
      if (currentConnID_.compare_exchange_strong(current, connID)) {
        Info("%s: UDP Input Connected ConnID=%llu.\n", kSocketReaderTag, static_cast<unsigned long long>(connID));
      }
      sourceTimer_.Reset();
      NoteSource(connID);
      if (!TakeHeld(connID)) return;
    } else if (!held_.empty()) {
      PruneHeld();
    }
  }
  sourceTimer_.Reset();
  NoteSource(connID);
  if (sourceConnID_.exchange(connID) != connID) {
    const SharedConstPointer<std::string> host = connection->GetRemoteAddress();
    std::lock_guard<std::mutex> guard(sourceMutex_);
    source_ = UnreadablePackets::SourceText(host ? *host : std::string(),
                                            std::to_string(connection->GetRemotePort()));
  }
  Store(data, size);
}

void Reader::PIMPL::NoteSource(uint64_t connID) {
  if (connID == storedConnID_) return;
  breakNext_ = storedConnID_ != 0;
  storedConnID_ = connID;
}

bool Reader::PIMPL::BreaksAt(uint64_t index) {
  if (breakCount_.load(std::memory_order_acquire) == 0) return false;
  std::lock_guard<std::mutex> guard(breakMutex_);
  bool breaks = false;
  while (!breakRecords_.empty() && breakRecords_.front() <= index) {
    breaks = breaks || breakRecords_.front() == index;
    breakRecords_.pop_front();
  }
  breakCount_.store(breakRecords_.size(), std::memory_order_release);
  return breaks;
}

bool Reader::PIMPL::Store(const uint8_t* data, uint64_t size) {
  if (breakNext_) {
    // The loop alone writes records: the next one written is the one this index names.
    breakNext_ = false;
    std::lock_guard<std::mutex> guard(breakMutex_);
    if (breakRecords_.size() >= kBreaksMost) breakRecords_.pop_front();
    breakRecords_.push_back(writeCounter_.load());
    breakCount_.store(breakRecords_.size(), std::memory_order_release);
  }
  if (params_.outputCB) {
    ChunkHandle handle(data, static_cast<int64_t>(size), static_cast<int64_t>(totalBytes_));
    params_.outputCB(handle);
  }
  totalBytes_ += size;
  if (isTCP_) return StoreSegment(data, size);
  for (;;) {
    if (!Run()) return false;
    const uint64_t noted = readCounter_.load();
    if (ring_.Write(data, size)) {
      if (BitRateTracker* counter = inputBytes_.load()) counter->AddBytes(static_cast<int64_t>(size));
      writeCounter_.fetch_add(1);
      WakeWaiters();
      return true;
    }
    if (ring_.BufferSize() < size) {
      tracker_.AddInputDropBytes(size);
      RateLimitedError(overrunTimer_, overrunCount_, "%s: Reader InputBuffer OverRun. Input Buffer is Too Small. Counter=%llu.\n");
      return true;
    }
    if (readCounter_.load() != noted) continue;
    RateLimitedError(stressTimer_, stressCount_, "%s: Reader InputBuffer is Under Stress. Counter=%llu.\n");
    WaitForChange(readCounter_, noted);
  }
}

bool Reader::PIMPL::StoreSegment(const uint8_t* data, uint64_t size) {
  // A byte stream has no records to keep whole: pieces of at most a quarter of the ring let
  // the consumer free room while the rest goes in, and a piece shrinks to the room there is
  // rather than wait for room the ring may never have at once.
  const uint64_t pieceMax = std::max<uint64_t>(ring_.BufferSize() / 4, 1);
  uint64_t done = 0;
  while (done < size) {
    if (!Run()) return false;
    const uint64_t noted = readCounter_.load();
    uint64_t piece = std::min(size - done, pieceMax);
    bool written = ring_.Write(data + done, piece);
    if (!written) {
      piece = std::min<uint64_t>(piece, ring_.WriteSizeMax(true));
      written = piece > 0 && ring_.Write(data + done, piece);
    }
    if (written) {
      if (BitRateTracker* counter = inputBytes_.load()) counter->AddBytes(static_cast<int64_t>(piece));
      done += piece;
      writeCounter_.fetch_add(1);
      WakeWaiters();
      continue;
    }
    if (readCounter_.load() != noted) continue;
    RateLimitedError(stressTimer_, stressCount_, "%s: Reader InputBuffer is Under Stress. Counter=%llu.\n");
    WaitForChange(readCounter_, noted);
  }
  return true;
}

void Reader::PIMPL::Hold(uint64_t connID, const uint8_t* data, uint64_t size) {
  auto sender = std::find_if(held_.begin(), held_.end(), [&](const HeldSender& s) { return s.connID == connID; });
  if (sender == held_.end()) {
    if (held_.size() >= kHeldSenders) return;
    held_.push_back(HeldSender{connID, {}});
    sender = held_.end() - 1;
  }
  sender->datagrams.push_back(
      HeldDatagram{clock_->NowMS(), std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(size))});
  heldBytes_ += size;
  while (heldBytes_ > kHeldBytesMost && !sender->datagrams.empty()) {
    heldBytes_ -= sender->datagrams.front().bytes.size();
    sender->datagrams.pop_front();
  }
}

bool Reader::PIMPL::TakeHeld(uint64_t connID) {
  std::deque<HeldDatagram> taken;
  for (HeldSender& sender : held_) {
    if (sender.connID == connID) taken.swap(sender.datagrams);
  }
  held_.clear();
  heldBytes_ = 0;
  for (const HeldDatagram& datagram : taken) {
    if (!Store(reinterpret_cast<const uint8_t*>(datagram.bytes.data()), datagram.bytes.size())) return false;
  }
  return true;
}

void Reader::PIMPL::PruneHeld() {
  const int64_t from = clock_->NowMS() - kHeldGraceMS;
  for (auto sender = held_.begin(); sender != held_.end();) {
    while (!sender->datagrams.empty() && sender->datagrams.front().atMS < from) {
      heldBytes_ -= sender->datagrams.front().bytes.size();
      sender->datagrams.pop_front();
    }
    sender = sender->datagrams.empty() ? held_.erase(sender) : std::next(sender);
  }
}

bool Reader::PIMPL::ReadUpTo(uint64_t upTo) {
  if (readSize_ == 0 || windowEnd_ >= readSize_) return false;
  windowStart_ = windowEnd_;
  const uint64_t n = std::min(upTo, readSize_ - windowEnd_);
  windowEnd_ = windowStart_ + n;
  if (BitRateTracker* counter = outputBytes_.load()) counter->AddBytes(static_cast<int64_t>(n));
  return true;
}

bool Reader::PIMPL::SessionRunning() {
  return socketIOSession_.HasObject() && Session::StateIsRunning(socketIOSession_->GetState());
}

void Reader::PIMPL::Read(int64_t waitMS, uint64_t upTo) {
  const int32_t entry = status_.exchange(STATUS_SUCCESS);
  readBreak_ = ::zvmaf::Reader::BREAK_NONE;
  if (upTo == 0) {
    status_.exchange(STATUS_INVALID_STATE);
    return;
  }
  if (ReadUpTo(upTo)) return;
  const bool released = readSize_ > 0;
  if (released) {
    readPtr_ = nullptr;
    readSize_ = windowStart_ = windowEnd_ = 0;
    if (!ring_.ReadAdvance()) Error("Read", "%s: UnExpected ReadAdvance() Failure..\n", kSocketReaderTag);
  }
  if (released) {
    readCounter_.fetch_add(1);
    ++readIndex_;
    WakeWaiters();
  }
  int64_t deadlineMS = -1;
  for (;;) {
    if (!Run()) {
      status_.exchange(STATUS_INTERRUPTED);
      if (entry != STATUS_INTERRUPTED) Error("Read", "%s: Interrupted.\n", kSocketReaderTag);
      return;
    }
    const uint64_t noted = writeCounter_.load();
    size_t size = 0;
    const auto* record = static_cast<const uint8_t*>(ring_.Read(size));
    if (record != nullptr) {
      readPtr_ = record;
      readSize_ = size;
      ZVMAF_ASSERT(readSize_ > 0);
      if (BreaksAt(readIndex_)) readBreak_ = ::zvmaf::Reader::BREAK_NEW_SOURCE;
      windowEnd_ = 0;
      const bool handed = ReadUpTo(upTo);
      ZVMAF_ASSERT_TEXT(handed, "ReadUpTo(upTo)");
      return;
    }
    if (SessionRunning()) {
      if (waitMS == 0) {
        status_.exchange(STATUS_AGAIN);
        return;
      }
      int64_t stepMS = 100;
      if (waitMS > 0) {
        if (deadlineMS < 0) deadlineMS = clock_->NowMS() + waitMS;
        stepMS = deadlineMS - clock_->NowMS();
        if (stepMS <= 0) {
          status_.exchange(STATUS_TIMEDOUT);
          return;
        }
      }
      // A live stream's next record is usually microseconds away: look for it a little
      // before sleeping, since a sleep and a wake per record cost more than the record.
      for (int spin = 0; spin < 1000 && writeCounter_.load(std::memory_order_acquire) == noted; ++spin) {
        __builtin_ia32_pause();
      }
      WaitForChange(writeCounter_, noted, stepMS);
      continue;
    }
    status_.exchange(STATUS_IO_ERROR);
    if (entry != STATUS_IO_ERROR) Error("Read", "%s: IO Error.\n", kSocketReaderTag);
    return;
  }
}

void Reader::PIMPL::Stop() {
  stop_.store(true);
  ConditionalVariable::LockGuard guard(cond_, true, -1);
  guard.Broadcast();
}

void Reader::PIMPL::CloseStep() {
  Stop();
  SetStatsState(ios::STATE_SHUTTING_DOWN);
  if (socketIOSession_.HasObject()) socketIOSession_->Close();
}

Reader::PIMPL::~PIMPL() {
  ZVMAF_INTEGRITY_CHECK(magic_ == Reader::MAGIC);
  cond_.Lock();
  ZVMAF_INTEGRITY_CHECK(magic_ == Reader::MAGIC);
  magic_ = 0;
  cond_.UnLock();
  CloseStep();
  socketIOSession_.reset();
  pthread_mutex_destroy(&interruptMutex_);
}

// ---------------------------------------------------------------------------------------

Reader::Reader(const SharedPointer<Clock>& clock) : clock_(Clock::OrSteady(clock)), readerMutex_(new Mutex()) {
  readerMutex_->ConstructorInit();
  ConstructorInit();
}

void Reader::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  boost::unique_lock<boost::shared_mutex> lock(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ZVMAF_ASSERT(!pimpl_.HasObject());
  ZVMAF_ASSERT(readerMutex_.HasObject());
}

Reader::~Reader() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  boost::unique_lock<boost::shared_mutex> lock(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  CloseActual();
  magic_ = 0;
}

Status Reader::Open(const ::zvmaf::Reader::OpenParams& params) {
  boost::unique_lock<boost::shared_mutex> lock(mutex_);
  if (pimpl_.HasObject()) return STATUS_INVALID_REOPEN;
  pimpl_ = SharedPointer<PIMPL>(new PIMPL(clock_));
  const Status status = pimpl_->Open(params);
  if (status != STATUS_SUCCESS) pimpl_.reset();
  return status;
}

void Reader::CloseActual() {
  if (pimpl_.HasObject()) {
    pimpl_->CloseStep();
    pimpl_.reset();
  }
  ZVMAF_ASSERT(!pimpl_.HasObject());
}

Status Reader::Close() {
  // A read blocked for data holds the shared lock: it is stopped under that lock, so that it
  // returns before the exclusive lock is waited for.
  Interrupt();
  boost::unique_lock<boost::shared_mutex> lock(mutex_);
  CloseActual();
  return STATUS_SUCCESS;
}

Status Reader::Interrupt() {
  boost::shared_lock<boost::shared_mutex> lock(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  pimpl_->Stop();
  return STATUS_SUCCESS;
}

int Reader::GetType() { return TYPE_NETWORK; }

Status Reader::IsOpen() {
  boost::shared_lock<boost::shared_mutex> lock(mutex_);
  return pimpl_.HasObject() ? STATUS_SUCCESS : STATUS_UNOPENED;
}

Status Reader::Start() { return IsOpen(); }

Status Reader::Pause() {
  ZVMAF_ERROR_PRINTF("%s: Reader doesn't support generic Reader::Pause method!\n", kSocketReaderTag);
  return STATUS_UNIMPLEMENTED;
}

Status Reader::UnPause() {
  ZVMAF_ERROR_PRINTF("%s: Reader doesn't support generic Reader::UnPause method!\n", kSocketReaderTag);
  return STATUS_UNIMPLEMENTED;
}

int64_t Reader::Read(void* buffer, size_t size) {
  boost::shared_lock<boost::shared_mutex> lock(mutex_);
  Mutex::LockGuard guard(*readerMutex_);
  if (!pimpl_.HasObject()) return -1;
  pimpl_->Read(-1, size);
  if (pimpl_->status_.load() != STATUS_SUCCESS) return -1;
  const int64_t result = pimpl_->GetDataSize();
  if (result > 0) {
    ZVMAF_ASSERT(static_cast<size_t>(result) <= size);
    std::memcpy(buffer, pimpl_->GetDataPointer(), static_cast<size_t>(result));
  }
  return result;
}

const Reader::OutputHandle* Reader::Read() {
  boost::shared_lock<boost::shared_mutex> lock(mutex_);
  Mutex::LockGuard guard(*readerMutex_);
  if (!pimpl_.HasObject()) return nullptr;
  pimpl_->Read(-1, UINT64_MAX);
  return pimpl_->status_.load() == STATUS_SUCCESS ? pimpl_.Get() : nullptr;
}

int64_t Reader::ReadWithin(void* buffer, size_t size, int64_t waitMS) {
  boost::shared_lock<boost::shared_mutex> lock(mutex_);
  Mutex::LockGuard guard(*readerMutex_);
  if (!pimpl_.HasObject()) return -1;
  if (pimpl_->ReadTimed(waitMS, size) == STATUS_TIMEDOUT) return 0;
  if (pimpl_->status_.load() != STATUS_SUCCESS) return -1;
  const int64_t result = pimpl_->GetDataSize();
  if (result > 0) {
    ZVMAF_ASSERT(static_cast<size_t>(result) <= size);
    std::memcpy(buffer, pimpl_->GetDataPointer(), static_cast<size_t>(result));
  }
  return result;
}

const Reader::OutputHandle* Reader::ReadWithin(int64_t waitMS) {
  boost::shared_lock<boost::shared_mutex> lock(mutex_);
  Mutex::LockGuard guard(*readerMutex_);
  if (!pimpl_.HasObject()) return nullptr;
  return pimpl_->ReadTimed(waitMS, UINT64_MAX) == STATUS_SUCCESS ? pimpl_.Get() : nullptr;
}

Status Reader::ReadNonBlocking(const OutputHandle** outputHandle) {
  ZVMAF_ASSERT(outputHandle != nullptr);
  *outputHandle = nullptr;
  boost::shared_lock<boost::shared_mutex> lock(mutex_);
  Mutex::LockGuard guard(*readerMutex_);
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  pimpl_->Read(0, UINT64_MAX);
  const auto status = static_cast<Status>(pimpl_->status_.load());
  if (status == STATUS_SUCCESS) *outputHandle = pimpl_.Get();
  return status;
}

Status Reader::GetStatus() {
  boost::shared_lock<boost::shared_mutex> lock(mutex_);
  return pimpl_.HasObject() ? static_cast<Status>(pimpl_->status_.load()) : STATUS_UNOPENED;
}

int64_t Reader::Seek(int64_t offset, int whence) {
  boost::shared_lock<boost::shared_mutex> lock(mutex_);
  Mutex::LockGuard guard(*readerMutex_);
  if (!pimpl_.HasObject() || offset != 0) return -1;
  PIMPL& p = *pimpl_;
  if (whence == 0) {
    if (!p.ring_.SeekStart()) return -1;
    p.readIndex_ = 0;
    p.readPtr_ = nullptr;
    p.readSize_ = p.windowStart_ = p.windowEnd_ = 0;
    p.basePosition_ = 0;
    return 0;
  }
  if (whence == 1) return p.basePosition_ < 0 ? -1 : p.basePosition_ + static_cast<int64_t>(p.windowStart_);
  return -1;
}

int64_t Reader::GetPosition() { return Seek(0, 1); }

uint32_t Reader::TakeReadBreak() {
  boost::shared_lock<boost::shared_mutex> lock(mutex_);
  Mutex::LockGuard guard(*readerMutex_);
  if (!pimpl_.HasObject()) return BREAK_NONE;
  const uint32_t breaks = pimpl_->readBreak_;
  pimpl_->readBreak_ = BREAK_NONE;
  return breaks;
}

std::string Reader::GetSource() {
  boost::shared_lock<boost::shared_mutex> lock(mutex_);
  if (!pimpl_.HasObject()) return std::string();
  std::lock_guard<std::mutex> guard(pimpl_->sourceMutex_);
  return pimpl_->source_;
}

}  // namespace SocketIO
}  // namespace zvmaf
