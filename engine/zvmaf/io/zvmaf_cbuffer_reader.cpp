// The circular buffer reader: the pool and its records, the record lists, the producer's
// writes and flags, the consumer's reads and seeks, and the busy-side calling pattern.
#include "zvmaf/io/zvmaf_cbuffer_reader.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <list>
#include <new>
#include <vector>

#include "zvmaf/common/zvmaf_bitrate_tracker.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_timer.h"
#include "zvmaf/common/zvmaf_uri_mask.h"
#include "zvmaf/iostats/zvmaf_iostats_iotracker.h"

namespace zvmaf {
namespace {

constexpr const char* kCBufferReaderTag = "ZVMAF:CBuffer:Reader";
constexpr int64_t kWaitStepMS = 100;
// How long a side that finds nothing to do looks again before it sleeps: a producer and a
// consumer at full speed are usually microseconds apart, and a sleep and a wake per record
// cost more than the record.
constexpr int kSpinRounds = 2000;
// Room the pool carries beyond its records.
constexpr uint64_t kPoolSlack = 32;

namespace state = iostats::proto;

void Info(const char* format, const char* what) {
  std::printf(format, kCBufferReaderTag, what);
  std::fflush(stdout);
}

const char* YesNo(bool value) { return value ? "Yes" : "No"; }

// A record destroyed or misplaced is a bug of this file: say so, give other threads' output
// a moment, and stop.
[[noreturn]] void AbortInvalidState(const char* message) {
  ZVMAF_ERROR_PRINTF(message, kCBufferReaderTag);
  ::sleep(1);
  ZVMAF_ASSERT_FAILED(message);
}

void CPUPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// The lock of the buffer's bookkeeping. A write and a read each take it twice per record,
// for a few pointer moves, so it is a bare platform mutex (adaptive: it spins a little
// before it sleeps) that remembers its holder for the checks; the sleeping is done on the
// condition variable beside it.
class StateLock : private NonCopyable {
 public:
  StateLock() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(&mutex_, &attr);
    pthread_mutexattr_destroy(&attr);
  }
  ~StateLock() { pthread_mutex_destroy(&mutex_); }

  void Lock() {
    pthread_mutex_lock(&mutex_);
    holder_.store(pthread_self(), std::memory_order_relaxed);
  }
  void UnLock() {
    holder_.store(pthread_t(), std::memory_order_relaxed);
    pthread_mutex_unlock(&mutex_);
  }
  bool IHoldLock() const { return pthread_equal(holder_.load(std::memory_order_relaxed), pthread_self()) != 0; }

 private:
  pthread_mutex_t mutex_;
  std::atomic<pthread_t> holder_{pthread_t()};
};

class StateGuard : private NonCopyable {
 public:
  explicit StateGuard(StateLock& lock) : lock_(lock) { Lock(); }
  ~StateGuard() {
    if (locked_) lock_.UnLock();
  }
  void Lock() {
    ZVMAF_ASSERT(!locked_);
    lock_.Lock();
    locked_ = true;
  }
  void UnLock() {
    ZVMAF_ASSERT(locked_);
    locked_ = false;
    lock_.UnLock();
  }
  bool IsLocked() const { return locked_; }

 private:
  StateLock& lock_;
  bool locked_ = false;
};

}  // namespace

// ---- OpenParams ------------------------------------------------------------------------------

CBufferReader::OpenParams::~OpenParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

void CBufferReader::OpenParams::ConstructorInit() const {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Reader::OpenParams::ConstructorInit();
}

// ---- BufferRecord ----------------------------------------------------------------------------

CBufferReader::BufferRecord::BufferRecord(void* data, size_t size, bool* okToDeleteBuffer)
    : data_(static_cast<uint8_t*>(data)), bufferSize_(size), okToDeleteBuffer_(okToDeleteBuffer) {}

bool CBufferReader::BufferRecord::Create(SharedPointer<BufferRecord>& out, void* data, size_t size,
                                         bool* okToDeleteBuffer) {
  out.reset();
  if (data == nullptr || size == 0) return false;
  ZVMAF_ASSERT(okToDeleteBuffer == NULL || !*okToDeleteBuffer);  // "!okToDeleteBuffer"
  BufferRecord* newBufferRecord = new (std::nothrow) BufferRecord(data, size, okToDeleteBuffer);
  ZVMAF_ASSERT(newBufferRecord);
  out.reset(newBufferRecord);
  return out.HasObject();
}

CBufferReader::BufferRecord::~BufferRecord() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  if (okToDeleteBuffer_ != nullptr && !*okToDeleteBuffer_) {
    AbortInvalidState("%s: Invalid State. Unexpected Buffer Leak. This is a bug.\n");
  }
  magic_ = 0;
}

const uint8_t* CBufferReader::BufferRecord::GetDataPointer() const {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  return data_ + dataUsed_;
}

int64_t CBufferReader::BufferRecord::GetDataSize() const {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  return static_cast<int64_t>(dataSize_ - dataUsed_);
}

int64_t CBufferReader::BufferRecord::GetOffset() const {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  return offset_ + static_cast<int64_t>(dataUsed_);
}

void CBufferReader::BufferRecord::Reset() {
  if (list_ != nullptr) AbortInvalidState("%s: Invalid State. Resetting while in a list.\n");
  dataSize_ = 0;
  dataUsed_ = 0;
  offset_ = 0;
  fragment_ = false;
  fragmentStart_ = false;
  fragmentEnd_ = false;
  breaks_ = 0;
}

void CBufferReader::BufferRecord::WriteData(const void* src, size_t dataSize) {
  ZVMAF_ASSERT(WriteSizeAvailable() >= dataSize);
  std::memcpy(data_ + dataSize_, src, dataSize);
  dataSize_ += dataSize;
}

namespace {

// Fetches lines in the state a store needs (prefetchw), so the stores that follow do not wait
// for another core to give the lines up. The compiler's write prefetch for the baseline
// x86-64 target is a read prefetch, hence the instruction itself (a no-op on processors
// without it).
void PrefetchForWrite(const uint8_t* at, const uint8_t* end) {
  for (; at < end; at += 64) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    __asm__ volatile("prefetchw %0" : : "m"(*at));
#else
    __builtin_prefetch(at, 1);
#endif
  }
}

}  // namespace

void CBufferReader::BufferRecord::PrepareWrite(size_t size) const {
  PrefetchForWrite(data_, data_ + std::min(size, bufferSize_));
}

void CBufferReader::BufferRecord::PrepareRead() const {
  const uint8_t* self = reinterpret_cast<const uint8_t*>(this);
  for (const uint8_t* at = self; at < self + sizeof(*this); at += 64) __builtin_prefetch(at);
  for (const uint8_t* at = data_; at < data_ + dataSize_; at += 64) __builtin_prefetch(at);
}

void CBufferReader::BufferRecord::SetDataSize(size_t dataSize) {
  ZVMAF_ASSERT(bufferSize_ >= dataSize);
  dataSize_ = dataSize;
}

void CBufferReader::BufferRecord::UseData(size_t size) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  dataUsed_ += size;
  ZVMAF_ASSERT(dataUsed_ <= dataSize_);
}

// ---- List ------------------------------------------------------------------------------------

// One list of records; a record is in at most one list at a time. The list is threaded through
// its records and owns none of them (the implementation does). Every operation runs under the
// buffer's state lock.
class CBufferReader::List : private ::zvmaf::NonCopyable {
 public:
  static constexpr uint32_t MAGIC = CBufferReader::MAGIC;
  using Record = BufferRecord*;

  List(const char* name, std::list<List*>& registry) : name_(name), registry_(registry) {
    registry_.push_back(this);
  }
  ~List() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
    Clear();
  }

  void PushFront(Record& record) { Push(record, true); }
  void PushBack(Record& record) { Push(record, false); }
  void PopFront(Record& out) { Pop(out, true); }
  void PopBack(Record& out) { Pop(out, false); }

  void SpliceFront(List& from) { Splice(from, true); }
  void SpliceBack(List& from) { Splice(from, false); }

  bool RemoveItem(const BufferRecord* record) {
    for (BufferRecord* blIT = head_; blIT != nullptr; blIT = blIT->next_) {
      ZVMAF_ASSERT(blIT->list_ == GetThis());  // "(*blIT)->list_ == GetThis()"
      if (blIT == record) {
        Unlink(blIT);
        return true;
      }
    }
    return false;
  }

  // Lets every record go without touching it: only for the implementation's destruction.
  void Clear() {
    for (BufferRecord* record = head_; record != nullptr;) {
      BufferRecord* next = record->next_;
      record->list_ = nullptr;
      record->prev_ = record->next_ = nullptr;
      record = next;
    }
    head_ = tail_ = nullptr;
    count_ = 0;
  }

  bool IsEmpty() const { return head_ == nullptr; }
  uint64_t Size() const { return count_; }
  const List* GetThis() const { return this; }
  BufferRecord* Front() const { return head_; }
  BufferRecord* Back() const { return tail_; }
  static BufferRecord* Next(const BufferRecord* record) { return record->next_; }
  // Marks a record as held by a hand-off ring (a list of its own kind) or by nothing.
  static void SetHolder(BufferRecord* record, List* holder) { record->list_ = holder; }
  static bool IsHeld(const BufferRecord* record) { return record->list_ != nullptr; }

 private:
  void Push(Record& record, bool front) {
    if (record == nullptr) return;
    if (record->list_ != nullptr) AbortInvalidState("%s: Invalid State. Buffer cannot be in multiple lists.\n");
    record->list_ = this;
    if (front) {
      record->prev_ = nullptr;
      record->next_ = head_;
      if (head_ != nullptr) head_->prev_ = record;
      head_ = record;
      if (tail_ == nullptr) tail_ = record;
    } else {
      record->next_ = nullptr;
      record->prev_ = tail_;
      if (tail_ != nullptr) tail_->next_ = record;
      tail_ = record;
      if (head_ == nullptr) head_ = record;
    }
    ++count_;
    record = nullptr;
  }

  void Pop(Record& out, bool front) {
    out = nullptr;
    BufferRecord* item = front ? head_ : tail_;
    if (item == nullptr) return;
    ZVMAF_ASSERT(item->list_ == GetThis());  // "item->list_ == GetThis()"
    Unlink(item);
    out = item;
  }

  void Unlink(BufferRecord* item) {
    if (item->prev_ != nullptr) {
      item->prev_->next_ = item->next_;
    } else {
      head_ = item->next_;
    }
    if (item->next_ != nullptr) {
      item->next_->prev_ = item->prev_;
    } else {
      tail_ = item->prev_;
    }
    item->prev_ = item->next_ = nullptr;
    item->list_ = nullptr;
    --count_;
  }

  void Splice(List& from, bool front) {
    ZVMAF_ASSERT(GetThis() != from.GetThis());
    if (from.head_ == nullptr) return;
    for (BufferRecord* blIT = from.head_; blIT != nullptr; blIT = blIT->next_) {
      ZVMAF_ASSERT(blIT->list_ == from.GetThis());  // "(*blIT)->list_ == from.GetThis()"
      blIT->list_ = this;
    }
    if (head_ == nullptr) {
      head_ = from.head_;
      tail_ = from.tail_;
    } else if (front) {
      from.tail_->next_ = head_;
      head_->prev_ = from.tail_;
      head_ = from.head_;
    } else {
      tail_->next_ = from.head_;
      from.head_->prev_ = tail_;
      tail_ = from.tail_;
    }
    count_ += from.count_;
    from.head_ = from.tail_ = nullptr;
    from.count_ = 0;
  }

  std::string name_;
  std::list<List*>& registry_;
  BufferRecord* head_ = nullptr;
  BufferRecord* tail_ = nullptr;
  uint64_t count_ = 0;
  uint32_t magic_ = MAGIC;
};

// ---- RecordRing ------------------------------------------------------------------------------

// The hand-off of records from one side to the other without the state lock: a bounded queue
// with one thread pushing and one popping, each record in it at most once, so a ring as long
// as the pool never fills. A record in it counts as in a list (`tag`, a list of its own that
// holds no records), so no list takes it meanwhile.
class RecordRing : private ::zvmaf::NonCopyable {
 public:
  RecordRing(const char* name, std::list<CBufferReader::List*>& registry) : tag_(name, registry) {}

  void Init(size_t capacity) { slots_.assign(capacity + 1, Slot()); }

  void Push(CBufferReader::BufferRecord* record) {
    ZVMAF_ASSERT(record != nullptr);
    ZVMAF_ASSERT(!CBufferReader::List::IsHeld(record));
    const size_t tail = tail_.load(std::memory_order_relaxed);
    const size_t next = tail + 1 == slots_.size() ? 0 : tail + 1;
    // Never full: no more records than slots. The popping side's index is read again only
    // when the one seen last would say full.
    if (next == headSeen_) headSeen_ = head_.load(std::memory_order_acquire);
    ZVMAF_ASSERT(next != headSeen_);
    CBufferReader::List::SetHolder(record, &tag_);
    slots_[tail].record = record;
    tail_.store(next, std::memory_order_release);
  }

  CBufferReader::BufferRecord* Pop() {
    const size_t head = head_.load(std::memory_order_relaxed);
    if (head == tailSeen_) {
      tailSeen_ = tail_.load(std::memory_order_acquire);
      if (head == tailSeen_) return nullptr;
    }
    // The slot is left as it is: the next push over it rewrites it, and a store here would
    // take the line back from the pushing side's core for nothing.
    CBufferReader::BufferRecord* record = slots_[head].record;
    head_.store(head + 1 == slots_.size() ? 0 : head + 1, std::memory_order_release);
    CBufferReader::List::SetHolder(record, nullptr);
    return record;
  }

  // The record the next Pop returns, when the popping side already knows it is there (from
  // its last look at the pushing side's index); null otherwise. The popping side's only.
  const CBufferReader::BufferRecord* PeekKnown() const {
    const size_t head = head_.load(std::memory_order_relaxed);
    return head == tailSeen_ ? nullptr : slots_[head].record;
  }

  bool IsEmpty() const { return head_.load() == tail_.load(); }
  uint64_t Size() const {
    const size_t head = head_.load();
    const size_t tail = tail_.load();
    return tail >= head ? tail - head : tail + slots_.size() - head;
  }

 private:
  // A cache line per slot: the two sides work on neighbouring slots when the ring runs
  // nearly empty, as it does while the consumer keeps up.
  struct alignas(64) Slot {
    CBufferReader::BufferRecord* record = nullptr;
  };

  CBufferReader::List tag_;
  std::vector<Slot> slots_;
  // Apart, so the pushing and the popping side do not share a cache line for them.
  alignas(64) std::atomic<size_t> head_{0};
  size_t tailSeen_ = 0;  // The popping side's.
  alignas(64) std::atomic<size_t> tail_{0};
  size_t headSeen_ = 0;  // The pushing side's.
};

// ---- PIMPL -----------------------------------------------------------------------------------

// The open buffer. Its bookkeeping (lists, current records, flags and counters) is guarded by
// `state_`; `cond_` is only for sleeping: a side that must wait counts itself as waiting under
// `state_`, then sleeps on `cond_` after looking once more under both, and the other side,
// having changed the bookkeeping and seen a waiter, broadcasts on `cond_` after it let go of
// `state_`. So nobody pays for a wake that no one waits for, and none is lost.
class CBufferReader::PIMPL : private ::zvmaf::NonCopyable {
 public:
  static constexpr uint32_t MAGIC = CBufferReader::MAGIC;
  using Record = BufferRecord*;
  using Guard = ConditionalVariable::LockGuard;

  explicit PIMPL(const SharedPointer<Clock>& clock) : clock_(Clock::OrSteady(clock)), writeTimer_(clock_) {
    cond_.ConstructorInit();
  }
  ~PIMPL();

  Status Open(const OpenParams& params);
  // Takes the next record for the consumer, waiting for one at most `waitMS` of the clock
  // (negative: without limit, 0: not at all); the consumer holds no lock.
  const BufferRecord* ReadActual(int64_t waitMS);
  // Gives the consumer's record back: kept for a rewind, or handed to the writer. The caller
  // holds the state lock when `locked`. True when a writer waits for a record and must be
  // woken once the caller lets go of the state lock.
  bool ReleaseReadBuffer(Record& readBuffer, bool locked);
  Status Write(const void* data, size_t nBytes, size_t& bytesWritten, int64_t timeOutMS);
  // Waits as ReadActual does; an empty read with a limit that ran out answers 0 (TIMEDOUT),
  // a continuous one returns what it copied before the limit.
  int64_t Read(void* buffer, size_t size, int64_t waitMS);
  const BufferRecord* Read();
  Status ReadNonBlocking(const OutputHandle** out);
  int64_t Seek(int64_t offset, int whence);
  Status SetEOS();
  // 0 the end of stream, 1 an input error, 2 an interruption.
  Status SetFlag(int which, bool value);
  Status SetWriteOffset(int64_t offset);
  Status AddWriteOffset(int64_t delta);
  int64_t GetWriteOffset();
  Status Reset();
  void SetStatsState(int32_t newState);
  void DebugPrintState(const char* function, int line);
  void RequestClose();

  // The producer's.
  void MarkBreak(uint32_t breaks) {
    if (params_.writeMode != WRITE_MODE_CONT) pendingBreaks_ |= breaks;
  }
  // The consumer's.
  uint32_t TakeReadBreak() {
    const uint32_t breaks = readBreaks_;
    readBreaks_ = 0;
    return breaks;
  }

  int32_t ReaderType() const { return params_.readerType; }
  Status ReadResult() const { return readResult_.load(); }
  Status WriteResult() const { return writeResult_.load(); }

 private:
  // What the current continuous record holds; it always holds something when it exists.
  size_t CurrentWriteSize() const;
  // Stamps, counts and hands on the records of the write in progress, then makes them
  // readable. The caller holds `guard`.
  void Publish(StateGuard& guard);
  // Why the consumer's last take came back empty, from the flags as that take saw them.
  Status EmptyReadStatus(const char* operation, const char* ioErrorText);
  // The next record to read: one to read again after a rewind, else the next published.
  // The flags are looked at first, so an end or an error they show is never reported ahead
  // of a record published before it.
  Record TakePublished();
  // Moves what the consumer gave back to the free list; the writer, under the state lock.
  void DrainReleased();
  bool WriterInterrupted();
  // The write of a payload that fits the spare record, in fragment or one-record mode.
  Status WriteOneRecord(const uint8_t* data, size_t nBytes, size_t& bytesWritten);
  // Takes the first free record as the spare, when there is one; under the state lock.
  void TakeSpare();
  // One step of waiting: the caller holds `guard` and has counted itself as waiting. Gives
  // the state lock up, sleeps on cond_ for at most one step (or `stepMS`, when shorter) unless
  // `stillWaiting` (asked under the state lock, with cond_ held) says the wait is over, and
  // takes the state lock back.
  template <typename StillWaiting>
  void WaitStep(StateGuard& guard, StillWaiting stillWaiting, int64_t stepMS = kWaitStepMS);
  // Wakes whoever sleeps on cond_; the caller does not hold the state lock.
  void Wake();
  // Looks for `ready` (or for closing) for a short while, without any lock.
  template <typename Ready>
  bool Await(Ready ready) const {
    for (int round = 0; round < kSpinRounds; ++round) {
      if (ready() || closing_.load(std::memory_order_relaxed)) return true;
      CPUPause();
    }
    return false;
  }
  // Looks for `counter` to move on (or for closing) for a short while.
  bool AwaitChange(const std::atomic<uint64_t>& counter, uint64_t seen) const {
    return Await([&] { return counter.load(std::memory_order_acquire) != seen; });
  }
  // Looks for a published record (or for closing) for a short while.
  bool AwaitPublished() const {
    return Await([this] { return !publishedRing_.IsEmpty(); });
  }
  void CountInput(size_t bytes) {
    if (inputBytes_) inputBytes_->AddBytes(static_cast<int64_t>(bytes));
  }
  void CountOutput(size_t bytes) {
    if (outputBytes_) outputBytes_->AddBytes(static_cast<int64_t>(bytes));
  }

  SharedPointer<Clock> clock_;
  ConditionalVariable cond_;
  alignas(64) StateLock state_;
  alignas(64) IOStats::IOTracker tracker_;
  // The tracker's byte counters, fixed once it is initialised: counted directly, so the
  // two sides do not meet on the tracker's own lock for every record.
  SharedPointer<BitRateTracker> inputBytes_;
  SharedPointer<BitRateTracker> outputBytes_;
  int32_t statsState_ = state::STATE_UNSET;
  OpenParams params_;
  // Changed under the state lock; read by the consumer without it to know whether a record
  // it gives back goes to the hold list (under the lock) or to the writer (without).
  std::atomic<bool> canSeekBeginning_{false};
  std::atomic<bool> waitingOnBufferRelease_{false};
  uint64_t waitingOnWriteCounter_ = 0;
  std::atomic<bool> closing_{false};
  alignas(64) bool readInterrupted_ = false;
  uint8_t* readBuffer_ = nullptr;
  // Every record of the pool, owned here for the implementation's life.
  std::vector<SharedPointer<BufferRecord>> records_;
  std::list<List*> registry_;
  // Published records go to the consumer through publishedRing_, and records given back
  // (once the rewind is given up) to the writer through releasedRing_; the used list holds
  // only what a rewind put back, the consumer's own. So in a steady stream neither side
  // takes the state lock for the other.
  List usedBufferList_{"UsedBufferList", registry_};
  List holdBufferList_{"HoldBufferList", registry_};
  List freeBufferList_{"FreeBufferList", registry_};
  alignas(64) bool writeInProgress_ = false;
  Record currentWriteBuffer_ = nullptr;
  // A free record the writer took ahead, at the end of its last write, for its next one:
  // a write that fits one record then fills it before it takes the state lock and takes
  // the lock once. The writer's own between writes, in no list; Reset gives it back.
  Record spareWriteBuffer_ = nullptr;
  // The size of the last one-record write, as the guess of the next one's.
  size_t lastWriteSize_ = 0;
  // The breaks the next write begins with (MarkBreak); the writer's.
  uint32_t pendingBreaks_ = 0;
  // The free record fetched ahead for writing last; only compared, never followed.
  const BufferRecord* prepared_ = nullptr;
  List partialWriteList_{"PartialWriteBufferList", registry_};
  alignas(64) Record currentReadBuffer_ = nullptr;
  // The current record went out whole through a record read: a copy read goes on with the
  // next one instead of giving its bytes a second time. The consumer's alone.
  bool currentHandedOut_ = false;
  // The breaks before the first byte of the consumer's last read, until taken.
  uint32_t readBreaks_ = 0;
  List partialReadList_{"PartialReadBufferList", registry_};
  RecordRing publishedRing_{"PublishedRing", registry_};
  RecordRing releasedRing_{"ReleasedRing", registry_};
  // Moved on by every record given back, so a writer about to sleep can first look for the
  // consumer's progress without the lock. (The consumer looks at the published ring itself.)
  alignas(64) std::atomic<uint64_t> releaseCounter_{0};
  alignas(64) Timer writeTimer_;
  alignas(64) std::atomic<Status> readResult_{STATUS_SUCCESS};
  alignas(64) std::atomic<Status> writeResult_{STATUS_SUCCESS};
  // Set under the state lock, read by the consumer without it.
  alignas(64) std::atomic<bool> eos_{false};
  std::atomic<bool> interrupted_{false};
  std::atomic<bool> ioError_{false};
  // The flags as the consumer's last empty take saw them.
  alignas(64) bool seenEOS_ = false;
  bool seenIOError_ = false;
  alignas(64) std::atomic<int64_t> writeOffset_{0};
  alignas(64) std::atomic<int64_t> readOffset_{0};
  alignas(64) bool okToDeleteBuffers_ = false;
  uint32_t magic_ = MAGIC;
};

CBufferReader::PIMPL::~PIMPL() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Guard guard(cond_);
  StateGuard stateGuard(state_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  if (statsState_ != state::STATE_SHUTTING_DOWN) SetStatsState(state::STATE_SHUTTING_DOWN);
  okToDeleteBuffers_ = true;
  // The records go before the pool they point into.
  currentWriteBuffer_ = nullptr;
  currentReadBuffer_ = nullptr;
  spareWriteBuffer_ = nullptr;
  for (List* list : {&usedBufferList_, &holdBufferList_, &freeBufferList_, &partialWriteList_, &partialReadList_}) {
    list->Clear();
  }
  while (publishedRing_.Pop() != nullptr) {
  }
  while (releasedRing_.Pop() != nullptr) {
  }
  records_.clear();
  delete[] readBuffer_;
  readBuffer_ = nullptr;
  magic_ = 0;
}

void CBufferReader::PIMPL::SetStatsState(int32_t newState) {
  if (newState == statsState_) return;
  statsState_ = newState;
  if (!params_.trackIOStats) return;
  switch (newState) {
    case state::STATE_INITIALIZED:
      tracker_.SetIOStatsState(state::STATE_INITIALIZED);
      tracker_.SetEndPointState(state::STATE_RUNNING);
      tracker_.SetFinalState(state::STATE_SHUTDOWN);
      break;
    case state::STATE_SHUTTING_DOWN: tracker_.SetState(state::STATE_SHUTTING_DOWN); break;
    case state::STATE_UNSET:
    case state::STATE_INIT_ERROR:
    case state::STATE_INITIALIZING:
    case state::STATE_RUNNING: tracker_.SetIOStatsState(newState); break;
    default: tracker_.SetIOStatsState(state::STATE_UNKNOWN); break;
  }
}

Status CBufferReader::PIMPL::Open(const OpenParams& params) {
  StateGuard guard(state_);
  ZVMAF_ASSERT(readBuffer_ == NULL);
  params_ = params;
  // What the statistics keep of the URL has its secrets masked.
  const std::string masked = URI::MaskSecrets(params_.url);
  if (params_.trackIOStats) {
    tracker_.Init(params_, "CBufferReader", masked.c_str(), params_.useEndPointTrackers, true);
  } else {
    tracker_.Init(params_, nullptr, nullptr, params_.useEndPointTrackers, false);
  }
  inputBytes_ = tracker_.GetInputAddBitrateTracker();
  outputBytes_ = tracker_.GetOutputAddBitrateTracker();
  const int64_t entrySize = params_.bufferEntrySize;
  const int64_t entryCount = params_.bufferEntryCount;
  // Negative sizes would turn into huge unsigned ones, and a product past the address range
  // into a small pool carved into records that overrun it.
  if (entrySize <= 0 || entryCount <= 0) {
    ZVMAF_ERROR_PRINTF("%s: bufferEntrySize and bufferEntryCount must be > 0.\n", kCBufferReaderTag);
    SetStatsState(state::STATE_INIT_ERROR);
    return STATUS_INVALID_PARAMETERS;
  }
  const uint64_t size = static_cast<uint64_t>(entrySize);
  const uint64_t count = static_cast<uint64_t>(entryCount);
  if (count > (std::numeric_limits<size_t>::max() - kPoolSlack) / size) {
    ZVMAF_ERROR_PRINTF("%s: Calcualting Buffer Size.\n", kCBufferReaderTag);
    SetStatsState(state::STATE_INIT_ERROR);
    return STATUS_INVALID_PARAMETERS;
  }
  const uint64_t total = size * count + kPoolSlack;
  readBuffer_ = new (std::nothrow) uint8_t[total];
  if (readBuffer_ == nullptr) {
    ZVMAF_ERROR_PRINTF("%s: Creating Read Buffer Handle.\n", kCBufferReaderTag);
    std::fprintf(stderr, "%s\n", std::strerror(ENOMEM));
    SetStatsState(state::STATE_INIT_ERROR);
    return STATUS_INSUFFICIENT_MEMORY;
  }
  try {
    records_.reserve(static_cast<size_t>(count));
    publishedRing_.Init(static_cast<size_t>(count));
    releasedRing_.Init(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    ZVMAF_ERROR_PRINTF("%s: Creating Read Buffer Handle.\n", kCBufferReaderTag);
    std::fprintf(stderr, "%s\n", std::strerror(ENOMEM));
    SetStatsState(state::STATE_INIT_ERROR);
    return STATUS_INSUFFICIENT_MEMORY;
  }
  for (uint64_t i = 0; i < count; ++i) {
    SharedPointer<BufferRecord> record;
    if (!BufferRecord::Create(record, readBuffer_ + i * size, size, &okToDeleteBuffers_)) {
      ZVMAF_ERROR_PRINTF("%s: Creating Read Buffer Handle.\n", kCBufferReaderTag);
      std::fprintf(stderr, "%s\n", std::strerror(ENOMEM));
      SetStatsState(state::STATE_INIT_ERROR);
      return STATUS_INSUFFICIENT_MEMORY;
    }
    Record free = record.Get();
    records_.push_back(std::move(record));
    freeBufferList_.PushBack(free);
  }
  canSeekBeginning_ = true;
  SetStatsState(state::STATE_INITIALIZED);
  SetStatsState(state::STATE_RUNNING);
  return STATUS_SUCCESS;
}

void CBufferReader::PIMPL::RequestClose() {
  Guard guard(cond_);
  {
    StateGuard stateGuard(state_);
    closing_ = true;
  }
  cond_.Broadcast();
}

size_t CBufferReader::PIMPL::CurrentWriteSize() const {
  if (currentWriteBuffer_ == nullptr) return 0;
  const size_t currBufferDataSize = currentWriteBuffer_->GetRecordDataSize();
  ZVMAF_ASSERT(currBufferDataSize > 0);
  return currBufferDataSize;
}

// ---- waiting ---------------------------------------------------------------------------------

template <typename StillWaiting>
void CBufferReader::PIMPL::WaitStep(StateGuard& guard, StillWaiting stillWaiting, int64_t stepMS) {
  guard.UnLock();
  {
    Guard condGuard(cond_);
    bool wait = false;
    {
      // Under both locks: a change made after this look is followed by a broadcast that
      // finds this thread asleep.
      StateGuard look(state_);
      wait = stillWaiting();
    }
    if (wait) clock_->TimedWait(cond_, std::min(stepMS, kWaitStepMS));
  }
  guard.Lock();
}

void CBufferReader::PIMPL::Wake() {
  Guard guard(cond_);
  cond_.Broadcast();
}

// ---- writing ---------------------------------------------------------------------------------

bool CBufferReader::PIMPL::WriterInterrupted() {
  if (closing_) return true;
  if (params_.writerInterruptCB && params_.writerInterruptCB()) {
    Info("%s: %s InterruptCB Signaled.\n", "Writer");
    return true;
  }
  return false;
}

void CBufferReader::PIMPL::Publish(StateGuard& guard) {
  BufferRecord* const first = partialWriteList_.Front();
  if (first == nullptr) return;
  if (params_.writeMode != WRITE_MODE_CONT) {
    ZVMAF_ASSERT((first));                     // "(*blITb)"
    ZVMAF_ASSERT((partialWriteList_.Back()));  // "(*blITe)"
    first->SetFragmentStart(true);
    partialWriteList_.Back()->SetFragmentEnd(true);
    for (BufferRecord* record = first; record != nullptr; record = List::Next(record)) {
      ZVMAF_ASSERT((record));  // "(*blIT)"
      record->SetFragment(true);
    }
  }
  // The write position moves only under the state lock: while it is held throughout, it is
  // read once and stored once. An output callback runs without the lock, so then the
  // position is read afresh for every record and advanced by an atomic addition.
  const bool unlocks = static_cast<bool>(params_.outputCB);
  const int64_t start = writeOffset_.load(std::memory_order_relaxed);
  int64_t published = 0;
  for (BufferRecord* record = first; record != nullptr; record = List::Next(record)) {
    record->SetOffset((unlocks ? writeOffset_.load() : start) + published);
    const size_t size = record->GetRecordDataSize();
    if (size == 0) {
      ZVMAF_ERROR_PRINTF("%s: FIXME: UnExpected Buffer Size in Output List.\n", kCBufferReaderTag);
      continue;
    }
    CountInput(size);
    if (params_.outputCB) {
      // The partial-write list is the writer's own while it writes: nothing else moves its
      // records meanwhile.
      guard.UnLock();
      params_.outputCB(*record);
      guard.Lock();
    }
    published += static_cast<int64_t>(size);
  }
  if (unlocks) {
    writeOffset_.fetch_add(published);
  } else {
    writeOffset_.store(start + published, std::memory_order_relaxed);
  }
  Record record = nullptr;
  for (partialWriteList_.PopFront(record); record != nullptr; partialWriteList_.PopFront(record)) {
    publishedRing_.Push(record);
  }
}

Status CBufferReader::PIMPL::Write(const void* data, size_t nBytes, size_t& bytesWritten, int64_t timeOutMS) {
  bytesWritten = 0;
  if (data == nullptr && nBytes > 0) return STATUS_NULL_POINTER_DEREFERENCE;
  if (nBytes == 0) {
    writeResult_ = STATUS_SUCCESS;
    return STATUS_SUCCESS;
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (spareWriteBuffer_ != nullptr && params_.writeMode != WRITE_MODE_CONT &&
      nBytes <= spareWriteBuffer_->WriteSizeAvailable()) {
    return WriteOneRecord(bytes, nBytes, bytesWritten);
  }
  StateGuard condGuard_(state_);
  writeInProgress_ = true;
  ZVMAF_ASSERT(partialWriteList_.IsEmpty());

  // What earlier continuous writes left in the current record survives a failed write.
  Record remembered = nullptr;
  size_t rememberedSize = 0;
  if (currentWriteBuffer_ != nullptr && currentWriteBuffer_->GetRecordDataSize() > 0) {
    remembered = currentWriteBuffer_;
    rememberedSize = currentWriteBuffer_->GetRecordDataSize();
  }
  Record working = currentWriteBuffer_;
  currentWriteBuffer_ = nullptr;
  if (timeOutMS > 0) writeTimer_.Reset();

  Status status = STATUS_SUCCESS;
  // The write's first record, which carries the breaks it begins with.
  Record first = nullptr;
  while (bytesWritten < nBytes) {
    if (WriterInterrupted()) {
      status = STATUS_INTERRUPTED;
      break;
    }
    if (working == nullptr) {
      std::swap(working, spareWriteBuffer_);
      if (working == nullptr) freeBufferList_.PopFront(working);
      if (working == nullptr && !releasedRing_.IsEmpty()) {
        DrainReleased();
        freeBufferList_.PopFront(working);
      }
      if (working != nullptr) {
        working->Reset();
      } else {
        if (canSeekBeginning_ && !holdBufferList_.IsEmpty()) {
          // The stream's beginning makes way for new data: no rewind from now on.
          canSeekBeginning_ = false;
          freeBufferList_.SpliceFront(holdBufferList_);
          continue;
        }
        if (timeOutMS == 0 || (timeOutMS > 0 && writeTimer_.GetElapsedTimeMS() >= timeOutMS)) {
          status = STATUS_TIMEDOUT;
          break;
        }
        ZVMAF_ASSERT(condGuard_.IsLocked());  // "condGuard_.IHoldLock()"
        const uint64_t seen = releaseCounter_.load(std::memory_order_relaxed);
        condGuard_.UnLock();
        const bool released = AwaitChange(releaseCounter_, seen);
        condGuard_.Lock();
        if (!released) {
          waitingOnBufferRelease_ = true;
          WaitStep(condGuard_, [this] {
            return freeBufferList_.IsEmpty() && releasedRing_.IsEmpty() && holdBufferList_.IsEmpty() && !closing_;
          });
          waitingOnBufferRelease_ = false;
        }
        continue;
      }
    }
    condGuard_.UnLock();
    const size_t left = nBytes - bytesWritten;
    const size_t bytesAvailable = working->WriteSizeAvailable();
    if (params_.writeMode != WRITE_MODE_CONT) {
      ZVMAF_ASSERT(working->GetRecordDataSize() == 0);  // "newWriteBuffer->GetDataSize() == 0"
      if (params_.writeMode == WRITE_MODE_NOVR && left > bytesAvailable) {
        condGuard_.Lock();
        status = STATUS_OVERFLOW;
        break;
      }
    }
    ZVMAF_ASSERT(bytesAvailable > 0);
    const size_t n = std::min(bytesAvailable, left);
    if (first == nullptr) first = working;
    working->WriteData(bytes + bytesWritten, n);
    bytesWritten += n;
    condGuard_.Lock();
    if (working->WriteSizeAvailable() == 0) partialWriteList_.PushBack(working);
  }

  const bool complete = status == STATUS_SUCCESS;
  if (complete) ZVMAF_ASSERT(bytesWritten == nBytes);  // "bytesWritten == nBytes"
  ZVMAF_ASSERT(bytesWritten <= nBytes);
  if (complete || (bytesWritten > 0 && params_.allowPartialWrite)) {
    if (params_.writeMode != WRITE_MODE_CONT && working != nullptr && working->GetRecordDataSize() > 0) {
      partialWriteList_.PushBack(working);
    }
    if (first != nullptr && pendingBreaks_ != 0) {
      first->SetBreaks(pendingBreaks_);
      pendingBreaks_ = 0;
    }
    Publish(condGuard_);
    if (working != nullptr) {
      if (working->GetRecordDataSize() == 0) {
        freeBufferList_.PushFront(working);
      } else {
        currentWriteBuffer_ = working;
        ZVMAF_ASSERT(currentWriteBuffer_->WriteSizeAvailable() > 0);
      }
    }
  } else {
    // Undo: the buffer is as it was before the call.
    bytesWritten = 0;
    if (working != nullptr && working != remembered) partialWriteList_.PushBack(working);
    freeBufferList_.SpliceFront(partialWriteList_);
    if (remembered != nullptr) {
      if (remembered->IsInList()) freeBufferList_.RemoveItem(remembered);
      remembered->SetDataSize(rememberedSize);
      currentWriteBuffer_ = remembered;
      ZVMAF_ASSERT(!currentWriteBuffer_->IsInList());
    }
  }
  if (complete) TakeSpare();
  writeInProgress_ = false;
  const bool wake = waitingOnWriteCounter_ > 0;
  condGuard_.UnLock();
  if (wake) Wake();
  writeResult_.store(status, std::memory_order_release);
  return status;
}

void CBufferReader::PIMPL::DrainReleased() {
  for (Record record = releasedRing_.Pop(); record != nullptr; record = releasedRing_.Pop()) {
    freeBufferList_.PushBack(record);
  }
}

void CBufferReader::PIMPL::TakeSpare() {
  if (spareWriteBuffer_ != nullptr) return;
  if (freeBufferList_.IsEmpty()) DrainReleased();
  freeBufferList_.PopFront(spareWriteBuffer_);
  if (spareWriteBuffer_ == nullptr) return;
  spareWriteBuffer_->Reset();
  // The consumer's core read these records last: start moving their lines here now, a write
  // ahead of the copy into them, so it does not wait for them one by one. Each record is
  // fetched once, as the one after the spare; the spare itself only when it was not that one.
  if (spareWriteBuffer_ != prepared_) spareWriteBuffer_->PrepareWrite(lastWriteSize_);
  prepared_ = freeBufferList_.Front();
  if (prepared_ != nullptr) prepared_->PrepareWrite(lastWriteSize_);
}

Status CBufferReader::PIMPL::WriteOneRecord(const uint8_t* data, size_t nBytes, size_t& bytesWritten) {
  Record working = spareWriteBuffer_;
  // Asked before the record is taken, as for every record of a write; the writer side is
  // one thread, so the callback is not asked concurrently.
  const bool interrupted = WriterInterrupted();
  if (!interrupted) {
    // The spare is the writer's alone: filled without the lock.
    ZVMAF_ASSERT(working->GetRecordDataSize() == 0);  // "newWriteBuffer->GetDataSize() == 0"
    working->WriteData(data, nBytes);
    working->SetBreaks(pendingBreaks_);
    pendingBreaks_ = 0;
    bytesWritten = nBytes;
    lastWriteSize_ = nBytes;
  }
  StateGuard guard(state_);
  if (!interrupted) {
    writeInProgress_ = true;
    ZVMAF_ASSERT(partialWriteList_.IsEmpty());
    spareWriteBuffer_ = nullptr;
    partialWriteList_.PushBack(working);
    Publish(guard);
    TakeSpare();
    writeInProgress_ = false;
  }
  const bool wake = waitingOnWriteCounter_ > 0;
  guard.UnLock();
  if (wake) Wake();
  const Status status = interrupted ? STATUS_INTERRUPTED : STATUS_SUCCESS;
  writeResult_.store(status, std::memory_order_release);
  return status;
}

Status CBufferReader::PIMPL::SetEOS() {
  StateGuard guard(state_);
  ++waitingOnWriteCounter_;
  while (writeInProgress_) WaitStep(guard, [this] { return writeInProgress_; });
  --waitingOnWriteCounter_;
  if (currentWriteBuffer_ != nullptr && currentWriteBuffer_->GetRecordDataSize() > 0) {
    ZVMAF_ASSERT(!currentWriteBuffer_->IsInList());
    // The last continuous record goes out like every other one: stamped, counted and handed
    // to the output callback.
    writeInProgress_ = true;
    partialWriteList_.PushBack(currentWriteBuffer_);
    Publish(guard);
    writeInProgress_ = false;
    ZVMAF_ASSERT(!currentWriteBuffer_);
  }
  eos_ = true;
  const bool wake = waitingOnWriteCounter_ > 0;
  guard.UnLock();
  if (wake) Wake();
  return STATUS_SUCCESS;
}

Status CBufferReader::PIMPL::SetFlag(int which, bool value) {
  StateGuard guard(state_);
  std::atomic<bool>& flag = which == 0 ? eos_ : which == 1 ? ioError_ : interrupted_;
  flag = value;
  const bool wake = waitingOnWriteCounter_ > 0;
  guard.UnLock();
  if (wake) Wake();
  return STATUS_SUCCESS;
}

int64_t CBufferReader::PIMPL::GetWriteOffset() {
  StateGuard guard(state_);
  return writeOffset_.load() + static_cast<int64_t>(CurrentWriteSize());
}

Status CBufferReader::PIMPL::SetWriteOffset(int64_t offset) {
  if (offset < 0) return STATUS_INVALID_PARAMETERS;
  StateGuard guard(state_);
  writeOffset_ = offset - static_cast<int64_t>(CurrentWriteSize());
  return STATUS_SUCCESS;
}

Status CBufferReader::PIMPL::AddWriteOffset(int64_t delta) {
  if (delta == 0) return STATUS_SUCCESS;
  StateGuard guard(state_);
  const int64_t held = static_cast<int64_t>(CurrentWriteSize());
  const int64_t p = writeOffset_.load() + held;
  // The position is signed: a sum past its range (the bytes held in the current record still
  // come after it) would wrap to a negative stream position.
  if (delta > 0 && delta > std::numeric_limits<int64_t>::max() - p - held) return STATUS_INVALID_PARAMETERS;
  if (delta < 0 && p + delta < 0) return STATUS_INVALID_PARAMETERS;
  writeOffset_ = p + delta;
  return STATUS_SUCCESS;
}

Status CBufferReader::PIMPL::Reset() {
  StateGuard guard(state_);
  ZVMAF_ASSERT(!okToDeleteBuffers_);
  ZVMAF_ASSERT(readBuffer_ != NULL);
  canSeekBeginning_ = true;
  waitingOnWriteCounter_ = 0;
  for (Record* current : {&currentWriteBuffer_, &currentReadBuffer_, &spareWriteBuffer_}) {
    if (*current != nullptr && !(*current)->IsInList()) {
      (*current)->Reset();
      freeBufferList_.PushFront(*current);
    }
    *current = nullptr;
  }
  for (List* list : {&holdBufferList_, &usedBufferList_, &partialWriteList_, &partialReadList_}) {
    freeBufferList_.SpliceBack(*list);
  }
  for (Record record = publishedRing_.Pop(); record != nullptr; record = publishedRing_.Pop()) {
    freeBufferList_.PushBack(record);
  }
  DrainReleased();
  readResult_ = STATUS_SUCCESS;
  writeResult_ = STATUS_SUCCESS;
  eos_ = false;
  interrupted_ = false;
  ioError_ = false;
  writeOffset_ = 0;
  readOffset_ = 0;
  return STATUS_SUCCESS;
}

// ---- reading ---------------------------------------------------------------------------------

bool CBufferReader::PIMPL::ReleaseReadBuffer(Record& readBuffer, bool locked) {
  ZVMAF_ASSERT(!locked || state_.IHoldLock());  // "cond_.IHoldLock()"
  ZVMAF_ASSERT(readBuffer);
  // A rewind reads the record whole again.
  readBuffer->ResetDataUsed();
  if (canSeekBeginning_.load()) {
    // The writer may give the rewind up at any moment: decide under the lock.
    if (!locked) state_.Lock();
    if (canSeekBeginning_.load()) {
      holdBufferList_.PushBack(readBuffer);
    } else {
      releasedRing_.Push(readBuffer);
      readBuffer = nullptr;
    }
    if (!locked) state_.UnLock();
  } else {
    releasedRing_.Push(readBuffer);
    readBuffer = nullptr;
  }
  // Only the consumer's side moves it.
  releaseCounter_.store(releaseCounter_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  // A writer about to sleep sets its mark and then looks at the ring; this side pushed to the
  // ring and now looks at the mark. The fence keeps the two looks from both missing.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  return waitingOnBufferRelease_.load();
}

CBufferReader::PIMPL::Record CBufferReader::PIMPL::TakePublished() {
  seenEOS_ = eos_.load();
  seenIOError_ = ioError_.load();
  Record record = nullptr;
  if (!usedBufferList_.IsEmpty()) {
    // Put back by a rewind; only the consumer's own calls move this list, Reset aside.
    StateGuard guard(state_);
    usedBufferList_.PopFront(record);
    if (record != nullptr) return record;
  }
  record = publishedRing_.Pop();
  // The record after it is already published: start fetching it from the writer's core while
  // this one is read.
  if (record != nullptr) {
    if (const BufferRecord* next = publishedRing_.PeekKnown()) next->PrepareRead();
  }
  return record;
}

const CBufferReader::BufferRecord* CBufferReader::PIMPL::ReadActual(int64_t waitMS) {
  if (currentReadBuffer_ != nullptr) {
    if (ReleaseReadBuffer(currentReadBuffer_, false)) Wake();
    ZVMAF_ASSERT(!currentReadBuffer_);
  }
  readInterrupted_ = false;
  if (closing_) {
    readInterrupted_ = true;
    return nullptr;
  }
  int64_t deadlineMS = -1;
  for (;;) {
    if (params_.interruptCB && params_.interruptCB()) {
      Info("%s: %s InterruptCB Signaled.\n", "Reader");
      readInterrupted_ = true;
      return nullptr;
    }
    currentReadBuffer_ = TakePublished();
    if (currentReadBuffer_ != nullptr) {
      if (currentReadBuffer_->GetDataSize() <= 0) {
        ZVMAF_ERROR_PRINTF("%s: FIXME: Unexpected Read Buffer DataSize.\n", kCBufferReaderTag);
        ReleaseReadBuffer(currentReadBuffer_, false);
        ZVMAF_ASSERT_FAILED("currentReadBuffer_->GetDataSize() > 0");
      }
      CountOutput(static_cast<size_t>(currentReadBuffer_->GetDataSize()));
      return currentReadBuffer_;
    }
    if (waitMS == 0 || seenEOS_ || seenIOError_) return nullptr;
    int64_t stepMS = kWaitStepMS;
    if (waitMS > 0) {
      if (deadlineMS < 0) deadlineMS = clock_->NowMS() + waitMS;
      stepMS = deadlineMS - clock_->NowMS();
      if (stepMS <= 0) return nullptr;
    }
    if (!AwaitPublished()) {
      StateGuard guard(state_);
      ++waitingOnWriteCounter_;
      WaitStep(
          guard,
          [this] {
            return publishedRing_.IsEmpty() && usedBufferList_.IsEmpty() && !closing_ && !eos_ && !ioError_;
          },
          stepMS);
      --waitingOnWriteCounter_;
    }
    readInterrupted_ = false;
    if (closing_) {
      readInterrupted_ = true;
      return nullptr;
    }
  }
}

Status CBufferReader::PIMPL::EmptyReadStatus(const char* operation, const char* ioErrorText) {
  if (readInterrupted_ || interrupted_) {
    Info("%s: %s Interrupted.\n", operation);
    return STATUS_INTERRUPTED;
  }
  if (seenEOS_) {
    Info("%s: %s EOS.\n", operation);
    return STATUS_EOS;
  }
  if (seenIOError_) {
    Info(ioErrorText, operation);
    return STATUS_IO_ERROR;
  }
  return STATUS_TIMEDOUT;
}

int64_t CBufferReader::PIMPL::Read(void* buffer, size_t size, int64_t waitMS) {
  if (size == 0) return 0;
  if (buffer == nullptr) return -1;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  size_t copied = 0;
  readBreaks_ = 0;
  // One limit for the whole read: a continuous read that waits for more records returns
  // what it copied once the limit runs out.
  const int64_t deadlineMS = waitMS > 0 ? clock_->NowMS() + waitMS : -1;
  for (;;) {
    if (currentReadBuffer_ == nullptr || currentHandedOut_ || currentReadBuffer_->GetDataSize() == 0) {
      const int64_t leftMS = deadlineMS < 0 ? waitMS : std::max<int64_t>(deadlineMS - clock_->NowMS(), 0);
      const BufferRecord* record = ReadActual(leftMS);
      currentHandedOut_ = false;
      if (record == nullptr) break;
      ZVMAF_ASSERT(currentReadBuffer_->GetDataSize() > 0);
    }
    // A marked record begins a read: the modes that keep write boundaries read one record a
    // time, and a continuous buffer takes no mark.
    if (copied == 0) readBreaks_ = currentReadBuffer_->TakeBreaks();
    // The record is this thread's alone until its next take: copy without the lock.
    const size_t n = std::min(static_cast<size_t>(currentReadBuffer_->GetDataSize()), size - copied);
    std::memcpy(out + copied, currentReadBuffer_->GetDataPointer(), n);
    currentReadBuffer_->UseData(n);
    copied += n;
    if (n == 0 || params_.writeMode != WRITE_MODE_CONT || copied == size) break;
  }
  if (copied > 0) {
    // Only the consumer's side moves the read position (Reset runs while no side is inside).
    readOffset_.store(readOffset_.load(std::memory_order_relaxed) + static_cast<int64_t>(copied),
                      std::memory_order_release);
    readResult_.store(STATUS_SUCCESS, std::memory_order_release);
    return static_cast<int64_t>(copied);
  }
  Status status = EmptyReadStatus("Read", "%s: %s IOError.\n");
  if (status == STATUS_TIMEDOUT) {
    if (waitMS >= 0) {
      readResult_.store(STATUS_TIMEDOUT, std::memory_order_release);
      return 0;
    }
    // A blocking read ends empty only for a reason.
    Info("%s: %s Interrupted.\n", "Read");
    status = STATUS_INTERRUPTED;
  }
  readResult_.store(status, std::memory_order_release);
  return -1;
}

const CBufferReader::BufferRecord* CBufferReader::PIMPL::Read() {
  const BufferRecord* record = ReadActual(-1);
  currentHandedOut_ = record != nullptr;
  readBreaks_ = record != nullptr ? currentReadBuffer_->TakeBreaks() : 0;
  if (record != nullptr) {
    readOffset_.store(record->GetRecordOffset() + static_cast<int64_t>(record->GetRecordDataSize()),
                      std::memory_order_release);
    readResult_.store(STATUS_SUCCESS, std::memory_order_release);
    return record;
  }
  readResult_ = EmptyReadStatus("Read", "%s: %s IOError.\n");
  return nullptr;
}

Status CBufferReader::PIMPL::ReadNonBlocking(const OutputHandle** out) {
  if (out == nullptr) {
    Info("%s: %s NULL Pointer Dereference.\n", "ReadNonBlocking");
    readResult_ = STATUS_NULL_POINTER_DEREFERENCE;
    return STATUS_NULL_POINTER_DEREFERENCE;
  }
  *out = nullptr;
  const BufferRecord* record = ReadActual(0);
  currentHandedOut_ = record != nullptr;
  readBreaks_ = record != nullptr ? currentReadBuffer_->TakeBreaks() : 0;
  *out = record;
  if (record != nullptr) {
    readOffset_.store(record->GetOffset() + record->GetDataSize(), std::memory_order_release);
    readResult_.store(STATUS_SUCCESS, std::memory_order_release);
  } else {
    readResult_ = EmptyReadStatus("ReadNonBlocking", "%s: %s IO Error.\n");
  }
  return readResult_.load();
}

int64_t CBufferReader::PIMPL::Seek(int64_t offset, int whence) {
  StateGuard guard(state_);
  if (whence == 1) {
    if (offset == 0) {
      const int64_t position = readOffset_.load();
      if (position < 0) ZVMAF_ERROR_PRINTF("%s: Seek Operation Failed.\n", kCBufferReaderTag);
      return position;
    }
  } else if (whence == 2) {
    ZVMAF_ERROR_PRINTF("%s: Cannot Seek to End in Buffered Live Stream.\n", kCBufferReaderTag);
  } else if (whence != 0) {
    ZVMAF_ERROR_PRINTF("%s: InValid seek() Whence.\n", kCBufferReaderTag);
  } else if (offset == 0 && canSeekBeginning_) {
    const bool wakeWriter = currentReadBuffer_ != nullptr && ReleaseReadBuffer(currentReadBuffer_, true);
    ZVMAF_ASSERT(!currentReadBuffer_);
    usedBufferList_.SpliceFront(holdBufferList_);
    readOffset_ = 0;
    guard.UnLock();
    if (wakeWriter) Wake();
    return 0;
  }
  ZVMAF_ERROR_PRINTF("%s: Seek Operation Failed.\n", kCBufferReaderTag);
  return -1;
}

void CBufferReader::PIMPL::DebugPrintState(const char* function, int line) {
  ZVMAF_ASSERT(state_.IHoldLock());  // "cond_.IHoldLock()"
  std::printf(
      "%s:[%p]:%s():%d State\n   canSeekBeginning_=%s\n   waitingOnBufferRelease_=%s\n"
      "   waitingOnWriteCounter_=%llu\n   writeOffset_=%lld\n   readOffset_=%lld\n"
      "   usedBufferList_.Size()=%llu\n   holdBufferList_.Size()=%llu\n   freeBufferList_.Size()=%llu\n"
      "   partialWriteList_.Size()=%llu\n   partialReadList_.Size()=%llu\n   currentWriteBuffer_=%s\n"
      "   currentReadBuffer_=%s\n   readResult_=%s\n   writeResult_=%s\n   eos_=%s\n   interrupted_=%s\n"
      "   ioError_=%s\n%s",
      kCBufferReaderTag, static_cast<void*>(this), function != nullptr ? function : "UNSET", line, YesNo(canSeekBeginning_),
      YesNo(waitingOnBufferRelease_), static_cast<unsigned long long>(waitingOnWriteCounter_),
      static_cast<long long>(writeOffset_.load()), static_cast<long long>(readOffset_.load()),
      static_cast<unsigned long long>(usedBufferList_.Size() + publishedRing_.Size()),
      static_cast<unsigned long long>(holdBufferList_.Size()),
      static_cast<unsigned long long>(freeBufferList_.Size() + releasedRing_.Size()),
      static_cast<unsigned long long>(partialWriteList_.Size()),
      static_cast<unsigned long long>(partialReadList_.Size()), YesNo(currentWriteBuffer_ != nullptr),
      YesNo(currentReadBuffer_ != nullptr), StatusToCString(readResult_.load()),
      StatusToCString(writeResult_.load()), YesNo(eos_.load()), YesNo(interrupted_.load()), YesNo(ioError_.load()), "");
  std::fflush(stdout);
}
// ---- CBufferReader ---------------------------------------------------------------------------

CBufferReader::CBufferReader(const SharedPointer<Clock>& clock) : clock_(Clock::OrSteady(clock)) {
  cond_.ConstructorInit();
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ConditionalVariable::LockGuard lock(cond_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ZVMAF_ASSERT(!pimpl_);
}

CBufferReader::~CBufferReader() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  {
    ConditionalVariable::LockGuard lock(cond_);
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    CloseActual();
    ZVMAF_ASSERT(!pimpl_);
    magic_ = 0;
  }
}

bool CBufferReader::Create(SharedPointer<CBufferReader>& out, const OpenParams& params,
                           const SharedPointer<Clock>& clock) {
  out.reset(new CBufferReader(clock));
  const Status status = out->Open(params);
  if (status != STATUS_SUCCESS) {
    ZVMAF_ERROR_PRINTF("Error '%s' Opening CBufferReader().\n", StatusToCString(status));
    out.reset();
  }
  return out.HasObject();
}

CBufferReader::WriteFunction CBufferReader::MakeWriteFunction(const SharedPointer<CBufferReader>& buffer) {
  if (!buffer.HasObject()) return WriteFunction();
  return [buffer](const void* data, size_t size) { return buffer->WriteBlocking(data, size); };
}

Status CBufferReader::Open(const OpenParams& params) {
  params.ConstructorInit();
  ConditionalVariable::LockGuard lock(cond_);
  CloseActual();
  ZVMAF_ASSERT(!pimpl_);
  pimpl_.reset(new (std::nothrow) PIMPL(clock_));
  if (!pimpl_) {
    ZVMAF_ERROR_PRINTF("%s: Allocating CBufferReader.\n", kCBufferReaderTag);
    std::fprintf(stderr, "%s\n", std::strerror(ENOMEM));
    return STATUS_INSUFFICIENT_MEMORY;
  }
  const Status status = pimpl_->Open(params);
  if (status != STATUS_SUCCESS) {
    ZVMAF_ERROR_PRINTF("%s: Error '%s' Opening CBufferReader.\n", kCBufferReaderTag, StatusToCString(status));
    CloseActual();
    ZVMAF_ASSERT(!pimpl_);
    return status;
  }
  live_.store(pimpl_.Get());
  return STATUS_SUCCESS;
}

Status CBufferReader::CloseActual() {
  ZVMAF_ASSERT(cond_.IHoldLock());
  if (!pimpl_) return STATUS_UNOPENED;
  // From here on a side enters only through cond_; the ones inside are waited for.
  live_.store(nullptr);
  closeWaiting_.store(true);
  while (readerBusy_.load() || writerBusy_.load()) {
    pimpl_->RequestClose();
    clock_->TimedWait(cond_, kWaitStepMS);
  }
  closeWaiting_.store(false);
  pimpl_.reset();
  return STATUS_SUCCESS;
}

Status CBufferReader::Close() {
  ConditionalVariable::LockGuard lock(cond_);
  return CloseActual();
}

CBufferReader::PIMPL* CBufferReader::EnterSide(std::atomic<bool>& busy, Status& refused) {
  // The mark first, then the implementation: Close, Open and Reset clear live_ first and
  // then look at the marks, so either they see this side inside, or this side sees that it
  // must not enter on its own (sequentially consistent on both sides).
  if (busy.exchange(true)) {
    refused = STATUS_BUSY;
    return nullptr;
  }
  if (PIMPL* p = live_.load()) return p;
  LeaveSide(busy);
  ConditionalVariable::LockGuard lock(cond_);
  if (!pimpl_) {
    refused = STATUS_UNOPENED;
    return nullptr;
  }
  if (busy.exchange(true)) {
    refused = STATUS_BUSY;
    return nullptr;
  }
  // CloseActual waits for the mark to clear before it drops the implementation.
  return pimpl_.Get();
}

void CBufferReader::LeaveSide(std::atomic<bool>& busy) {
  ZVMAF_ASSERT(busy.load());  // "readerBusy_" or "writerBusy_"
  busy.store(false);
  if (closeWaiting_.load()) {
    ConditionalVariable::LockGuard lock(cond_);
    cond_.Broadcast();
  }
}

int CBufferReader::GetType() {
  ConditionalVariable::LockGuard lock(cond_);
  return pimpl_ ? pimpl_->ReaderType() : TYPE_UNSET;
}

Status CBufferReader::Start() {
  ConditionalVariable::LockGuard lock(cond_);
  return pimpl_ ? STATUS_SUCCESS : STATUS_UNOPENED;
}

Status CBufferReader::Pause() {
  ConditionalVariable::LockGuard lock(cond_);
  return pimpl_ ? STATUS_UNIMPLEMENTED : STATUS_UNOPENED;
}

Status CBufferReader::UnPause() {
  ConditionalVariable::LockGuard lock(cond_);
  return pimpl_ ? STATUS_UNIMPLEMENTED : STATUS_UNOPENED;
}

int64_t CBufferReader::Read(void* buffer, size_t size) {
  Status refused = STATUS_SUCCESS;
  PIMPL* p = EnterSide(readerBusy_, refused);
  if (p == nullptr) return refused == STATUS_BUSY ? STATUS_BUSY : -1;
  const int64_t result = p->Read(buffer, size, -1);
  LeaveSide(readerBusy_);
  return result;
}

int64_t CBufferReader::ReadWithin(void* buffer, size_t size, int64_t waitMS) {
  Status refused = STATUS_SUCCESS;
  PIMPL* p = EnterSide(readerBusy_, refused);
  if (p == nullptr) return refused == STATUS_BUSY ? STATUS_BUSY : -1;
  const int64_t result = p->Read(buffer, size, waitMS);
  LeaveSide(readerBusy_);
  return result;
}

const Reader::OutputHandle* CBufferReader::Read() {
  Status refused = STATUS_SUCCESS;
  PIMPL* p = EnterSide(readerBusy_, refused);
  if (p == nullptr) return nullptr;
  const OutputHandle* record = p->Read();
  LeaveSide(readerBusy_);
  return record;
}

Status CBufferReader::ReadNonBlocking(const OutputHandle** outputHandle) {
  Status refused = STATUS_SUCCESS;
  PIMPL* p = EnterSide(readerBusy_, refused);
  if (p == nullptr) return refused;
  const Status status = p->ReadNonBlocking(outputHandle);
  LeaveSide(readerBusy_);
  return status;
}

Status CBufferReader::GetStatus() {
  ConditionalVariable::LockGuard lock(cond_);
  return pimpl_ ? pimpl_->ReadResult() : STATUS_UNOPENED;
}

uint32_t CBufferReader::TakeReadBreak() {
  Status refused = STATUS_SUCCESS;
  PIMPL* p = EnterSide(readerBusy_, refused);
  if (p == nullptr) return BREAK_NONE;
  const uint32_t breaks = p->TakeReadBreak();
  LeaveSide(readerBusy_);
  return breaks;
}

Status CBufferReader::MarkBreak(uint32_t breaks) {
  Status refused = STATUS_SUCCESS;
  PIMPL* p = EnterSide(writerBusy_, refused);
  if (p == nullptr) return refused;
  p->MarkBreak(breaks);
  LeaveSide(writerBusy_);
  return STATUS_SUCCESS;
}

int64_t CBufferReader::Seek(int64_t offset, int whence) {
  Status refused = STATUS_SUCCESS;
  PIMPL* p = EnterSide(readerBusy_, refused);
  if (p == nullptr) return -1;
  const int64_t position = p->Seek(offset, whence);
  LeaveSide(readerBusy_);
  return position;
}

int64_t CBufferReader::GetPosition() {
  ConditionalVariable::LockGuard lock(cond_);
  return pimpl_ ? pimpl_->Seek(0, 1) : -1;
}

Status CBufferReader::Write(const void* data, size_t size, size_t& bytesWritten, int64_t timeOutMS) {
  bytesWritten = 0;
  Status refused = STATUS_SUCCESS;
  PIMPL* p = EnterSide(writerBusy_, refused);
  if (p == nullptr) return refused;
  const Status status = p->Write(data, size, bytesWritten, timeOutMS);
  LeaveSide(writerBusy_);
  return status;
}

Status CBufferReader::Write(const void* data, size_t size, size_t& bytesWritten) {
  return Write(data, size, bytesWritten, 0);
}

Status CBufferReader::Write(const void* data, size_t size) {
  size_t bytesWritten = 0;
  return Write(data, size, bytesWritten, 0);
}

int64_t CBufferReader::WriteBlocking(const void* data, size_t size) {
  size_t bytesWritten = 0;
  const Status status = Write(data, size, bytesWritten, -1);
  if (status != STATUS_SUCCESS && bytesWritten == 0) return -1;
  return static_cast<int64_t>(bytesWritten);
}

Status CBufferReader::SetEOS() {
  ConditionalVariable::LockGuard lock(cond_);
  return pimpl_ ? pimpl_->SetEOS() : STATUS_UNOPENED;
}

namespace {

// The producer's flag operations, by the flag they change.
enum class Flag { EOS, IO_ERROR, INTERRUPTED };

}  // namespace

Status CBufferReader::ClearEOS() {
  ConditionalVariable::LockGuard lock(cond_);
  return pimpl_ ? pimpl_->SetFlag(static_cast<int>(Flag::EOS), false) : STATUS_UNOPENED;
}

Status CBufferReader::SetIOError() {
  ConditionalVariable::LockGuard lock(cond_);
  return pimpl_ ? pimpl_->SetFlag(static_cast<int>(Flag::IO_ERROR), true) : STATUS_UNOPENED;
}

Status CBufferReader::ClearIOError() {
  ConditionalVariable::LockGuard lock(cond_);
  return pimpl_ ? pimpl_->SetFlag(static_cast<int>(Flag::IO_ERROR), false) : STATUS_UNOPENED;
}

Status CBufferReader::SetInterrupted() {
  ConditionalVariable::LockGuard lock(cond_);
  return pimpl_ ? pimpl_->SetFlag(static_cast<int>(Flag::INTERRUPTED), true) : STATUS_UNOPENED;
}

Status CBufferReader::ClearInterrupted() {
  ConditionalVariable::LockGuard lock(cond_);
  return pimpl_ ? pimpl_->SetFlag(static_cast<int>(Flag::INTERRUPTED), false) : STATUS_UNOPENED;
}

Status CBufferReader::SetWriteOffset(int64_t offset) {
  Status refused = STATUS_SUCCESS;
  PIMPL* p = EnterSide(writerBusy_, refused);
  if (p == nullptr) return refused;
  const Status status = p->SetWriteOffset(offset);
  LeaveSide(writerBusy_);
  return status;
}

Status CBufferReader::AddWriteOffset(int64_t delta) {
  Status refused = STATUS_SUCCESS;
  PIMPL* p = EnterSide(writerBusy_, refused);
  if (p == nullptr) return refused;
  const Status status = p->AddWriteOffset(delta);
  LeaveSide(writerBusy_);
  return status;
}

int64_t CBufferReader::GetWriteOffset() {
  Status refused = STATUS_SUCCESS;
  PIMPL* p = EnterSide(writerBusy_, refused);
  if (p == nullptr) return refused == STATUS_BUSY ? STATUS_BUSY : -1;
  const int64_t offset = p->GetWriteOffset();
  LeaveSide(writerBusy_);
  return offset;
}

Status CBufferReader::GetWriteResult() {
  ConditionalVariable::LockGuard lock(cond_);
  return pimpl_ ? pimpl_->WriteResult() : STATUS_UNOPENED;
}

Status CBufferReader::Reset() {
  ConditionalVariable::LockGuard lock(cond_);
  if (!pimpl_) return STATUS_UNOPENED;
  // Sides arriving meanwhile wait on cond_ until the buffer is empty.
  live_.store(nullptr);
  Status status = STATUS_BUSY;
  if (!readerBusy_.load() && !writerBusy_.load()) status = pimpl_->Reset();
  live_.store(pimpl_.Get());
  return status;
}

}  // namespace zvmaf
