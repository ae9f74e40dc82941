/*
 * Joins a RIST receiver to a circular buffer behind a handle that can be opened and closed again.
 * Data goes from the receiver's callback through OnDataBlock into the buffer, and the handle's
 * read methods take it out on the consumer's thread. Opening runs in a fixed order, URL, buffer,
 * receiver, worker, and teardown stops the worker and drops the receiver while the buffer still
 * exists. The handle uses two locks: mutex_ covers whole calls, pimplMutex_ just the pointer, so
 * that Close can reach a reader whose read is waiting. Where both are held, mutex_ is taken first.
 */
#include "zvmaf/librist/zvmaf_librist_reader.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <new>

#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/io/zvmaf_cbuffer_reader.h"
#include "zvmaf/common/zvmaf_conditional_variable.h"
#include "zvmaf/common/zvmaf_log.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_thread.h"
#include "zvmaf/common/zvmaf_timer.h"
#include "zvmaf/common/zvmaf_uri_mask.h"
#include "zvmaf/common/zvmaf_wrap_counter.h"
#include "zvmaf/iostats/zvmaf_iostats_iotracker.h"
#include "zvmaf/librist/zvmaf_librist_global_logger.h"
#include "zvmaf/librist/zvmaf_librist_receiver.h"

namespace zvmaf {
namespace librist {

namespace {

constexpr const char* kReaderTag = "ZVMAF:LIBRIST:Reader";
// The worker's last state. The destructor waits just while the state is RUNNING, so setting this
// one lets it go on.
constexpr int32_t kReaderThreadStopped = 4;

}  // namespace

// The open reader: the circular buffer itself, the receiver that fills it and the worker.
class Reader::PIMPL : public CBufferReader {
 public:
  static constexpr uint32_t MAGIC = ::zvmaf::Reader::MAGIC;

  explicit PIMPL(const SharedPointer<Clock>& clock)
      : CBufferReader(clock), clock_(Clock::OrSteady(clock)), overrunTimer_(clock_) {
    cv_.ConstructorInit();
  }
  ~PIMPL() override;

  Status OpenActual(const ::zvmaf::Reader::OpenParams& params);
  // Ends a read that waits, and every later one; from any thread.
  void Stop();

 private:
  bool Interrupted() const;
  bool OnDataBlock(const DataBlock& block);
  void ThreadFunction();
  void SetIOState(int32_t state);

  // Declared before overrunTimer_, which is built from it: members are initialized in the order of
  // their declaration.
  SharedPointer<Clock> clock_;
  IOStats::IOTracker ioTracker_;
  // The last state given to SetIOState, which drops a repeat of it.
  int32_t ioState_ = 0;
  ::zvmaf::Reader::OpenParams params_;
  SharedPointer<Logger> logger_;
  Timer overrunTimer_;
  // Blocks and bytes lost since the reader was opened; the log line shows these totals and does
  // not reset them.
  uint64_t overrunCount_ = 0;
  uint64_t overrunBytes_ = 0;
  Receiver::OpenParams ristReceiverOpenParams_;
  // The canonical rist:// text, its passphrase obscured.
  std::string urlText_;
  SharedPointer<Receiver> receiver_;
  ConditionalVariable cv_;
  SharedPointer<Thread> threadHandle_;
  std::atomic<int32_t> threadState_{THREAD_STATE_UNSET};
  // Atomic because Stop sets it without holding cv_, while the worker and the buffer's interrupt
  // callbacks read it.
  std::atomic<bool> stopNow_{false};
  // The peer (its connection id) and the flow of the last block taken; librist's receive
  // thread's alone.
  bool heard_ = false;
  uint64_t lastPeer_ = 0;
  uint32_t lastFlow_ = 0;
  uint32_t magic_ = MAGIC;
};

// The buffer asks this for its reader and its writer side alike. The stop flag comes first, so
// once it is set the caller's callback is no longer asked from here.
bool Reader::PIMPL::Interrupted() const {
  if (stopNow_) return true;
  return params_.interruptCB ? params_.interruptCB() : false;
}

void Reader::PIMPL::Stop() {
  stopNow_ = true;
  // Wakes the read at once, whatever the buffer's clock.
  SetInterrupted();
}

void Reader::PIMPL::SetIOState(int32_t state) {
  if (state == ioState_) return;
  ioState_ = state;
  switch (state) {
    // One state becomes three here: the statistics show INITIALIZED, the end point already counts
    // as RUNNING, and SHUTDOWN is set as the final state.
    case iostats::proto::STATE_INITIALIZED:
      ioTracker_.SetIOStatsState(iostats::proto::STATE_INITIALIZED);
      ioTracker_.SetEndPointState(iostats::proto::STATE_RUNNING);
      ioTracker_.SetFinalState(iostats::proto::STATE_SHUTDOWN);
      break;
    case iostats::proto::STATE_SHUTTING_DOWN:
      ioTracker_.SetState(iostats::proto::STATE_SHUTTING_DOWN);
      break;
    case 0:
    case iostats::proto::STATE_INIT_ERROR:
    case iostats::proto::STATE_INITIALIZING:
    case iostats::proto::STATE_RUNNING:
      ioTracker_.SetIOStatsState(state);
      break;
    default:
      ioTracker_.SetIOStatsState(iostats::proto::STATE_UNKNOWN);
      break;
  }
}

// Each step runs only if those before it succeeded. After a failure, what was already opened stays
// until this object is destroyed, which Open does by dropping its pointer.
Status Reader::PIMPL::OpenActual(const ::zvmaf::Reader::OpenParams& params) {
  params_ = params;
  logger_ = params.logger;
  String::Trim(params_.url);

  // The URL first: the statistics and every line after show its canonical, obscured text.
  ristReceiverOpenParams_ = Receiver::OpenParams();
  ristReceiverOpenParams_.LogTarget = logger_;
  // The callback holds a bare `this`, so the receiver must not outlive this object's buffer; the
  // destructor drops it explicitly for that reason.
  ristReceiverOpenParams_.iibDataBlockReceiveCB = [this](const DataBlock& block) { return OnDataBlock(block); };
  ZVMAF_ASSERT(ristReceiverOpenParams_.iibDataBlockReceiveCB);
  ConstructURIParams obscured;
  obscured.ObscurePassphrase = true;
  const bool parsed = ristReceiverOpenParams_.SetURI(params_.url) && ristReceiverOpenParams_.ToURI(urlText_, obscured);
  // Text that did not parse has no canonical form, so the given URL is shown with its secrets
  // masked instead.
  const std::string shownURL = parsed ? urlText_ : URI::MaskSecrets(params_.url, "OBSCURED");
  // Initialized even when the URL did not parse, so that the INIT_ERROR state set at the end has a
  // tracker to land in.
  ioTracker_.Init(params_, "LIBRISTReader", shownURL.c_str(), true, true);
  Status status = STATUS_SUCCESS;
  if (!parsed) {
    ZVMAF_LOG_ERROR(logger_, "%s: Error Parsing URI '%s'.\n", kReaderTag, shownURL.c_str());
    status = STATUS_INVALID_PARAMETERS;
  }

  if (status == STATUS_SUCCESS) {
    CBufferReader::OpenParams buffer;
    // Copies the fields that both parameter types share; the assignments below then replace the
    // ones this reader decides itself, so they must come after.
    static_cast<::zvmaf::Reader::OpenParams&>(buffer) = params_;
    buffer.url = urlText_;
    // 1500 bytes times 6826 entries gives 10,239,000 bytes of buffer.
    buffer.bufferEntrySize = 1500;
    buffer.bufferEntryCount = 6826;
    buffer.interruptCB = [this] { return Interrupted(); };
    buffer.writerInterruptCB = [this] { return Interrupted(); };
    buffer.writeMode = WRITE_MODE_FRAG;
    // OnDataBlock relies on this: a write stores the whole block or nothing, so `written` is
    // expected to be the full length or 0.
    buffer.allowPartialWrite = false;
    buffer.readerType = TYPE_NETWORK;
    buffer.trackIOStats = false;
    buffer.useEndPointTrackers = true;
    status = Open(buffer);
    if (status != STATUS_SUCCESS) {
      ZVMAF_LOG_ERROR(logger_, "%s: Error '%s' Opening CBufferReader.\n", kReaderTag,
                      StatusToCString(status));
    }
  }

  if (status == STATUS_SUCCESS) {
    // Comes after the buffer is open, because blocks may arrive on librist's thread as soon as the
    // receiver runs.
    receiver_ = Receiver::Create(ristReceiverOpenParams_, clock_);
    if (!receiver_) {
      ZVMAF_LOG_ERROR(logger_, "%s: Error Initializing RIST Receiver '%s'.\n", kReaderTag, urlText_.c_str());
      status = STATUS_INVALID_PARAMETERS;
    }
  }

  if (status == STATUS_SUCCESS) {
    // Taken before the thread is created: the worker needs this lock to leave STARTING, so its
    // broadcast cannot come before the wait below and be missed.
    ConditionalVariable::LockGuard lock(cv_);
    threadState_ = THREAD_STATE_STARTING;
    if (!Thread::Create(threadHandle_, [this] { ThreadFunction(); }, "LIBRISTReader")) {
      threadState_ = THREAD_STATE_UNSET;
      ZVMAF_LOG_ERROR(logger_, "%s: Error Creating LIBRISTReader Thread.\n", kReaderTag);
      status = STATUS_INSUFFICIENT_MEMORY;
    } else {
      ZVMAF_ASSERT(threadHandle_);
      while (threadState_ == THREAD_STATE_STARTING) lock.Wait();
    }
  }

  if (status != STATUS_SUCCESS) {
    SetIOState(iostats::proto::STATE_INIT_ERROR);
    return status;
  }
  SetIOState(iostats::proto::STATE_INITIALIZED);
  SetIOState(iostats::proto::STATE_RUNNING);
  return STATUS_SUCCESS;
}

// On librist's receive thread: the block goes into the buffer whole or not at all, without
// waiting, so a slow consumer costs data and never holds librist up.
bool Reader::PIMPL::OnDataBlock(const DataBlock& block) {
  if (block.Payload == nullptr || block.PayloadLength == 0) return true;
  // A sender started again, or another that took over, comes as another peer or flow.
  const uint64_t peer = block.OriginPeer ? block.OriginPeer->GetConnectionID() : lastPeer_;
  // The first block never marks a break, having nothing to differ from. After peer 7 with flow 10,
  // a block from peer 7 with flow 12 marks one; a block without a peer counts as coming from the
  // last peer. The mark is made before the write, so it stands ahead of the new source's data.
  if (heard_ && (peer != lastPeer_ || block.FlowID != lastFlow_)) MarkBreak(BREAK_NEW_SOURCE);
  heard_ = true;
  lastPeer_ = peer;
  lastFlow_ = block.FlowID;
  size_t written = 0;
  Write(block.Payload, block.PayloadLength, written, 0);
  // The count decides, not the status that Write returns.
  if (written == block.PayloadLength) return true;
  if (written != 0) {
    ZVMAF_LOG_NOTICE(logger_, "%s: Unexpected Buffer Write Result.\n", kReaderTag);
  }
  const bool first = overrunCount_ == 0;
  IncrementWrap(overrunCount_, std::numeric_limits<uint64_t>::max());
  overrunBytes_ += block.PayloadLength;
  // The first loss is logged at once, later ones when 10 s have passed since the last line. With
  // losses at 0, 3 and 12 s there are lines at 0 and 12 s, and the second shows a count of 3.
  if (first || overrunTimer_.GetElapsedTimeS() >= 10) {
    ZVMAF_LOG_NOTICE(logger_, "%s: Buffer Overrun. Data Lost. Count=%lld Bytes=%lld\n", kReaderTag,
                     static_cast<long long>(overrunCount_), static_cast<long long>(overrunBytes_));
    overrunTimer_.Reset();
  }
  // True for a lost block too: the loss is counted here and not passed on to the receiver.
  return true;
}

// Holds cv_ for its whole run except while it waits. A true interrupt callback does not end the
// loop; only stopNow_ does, and the end of the stream is marked after that.
void Reader::PIMPL::ThreadFunction() {
  const long long processID = Thread::GetProcessID();
  const long long threadID = Thread::GetThreadID();
  ZVMAF_LOG_NOTICE(logger_, "%s LIBRIST Reader Thread (%lld:%lld) Started.\n", kReaderTag, processID,
                   threadID);
  Timer timer(clock_);
  ConditionalVariable::LockGuard lock(cv_);
  ZVMAF_ASSERT(threadState_ == THREAD_STATE_STARTING);
  threadState_ = THREAD_STATE_RUNNING;
  lock.Broadcast();
  bool interrupted = false;
  while (!stopNow_) {
    // The elapsed time is checked, not the number of wakes, so an early wake does not make the
    // callback run more often than about every 100 ms.
    if (params_.interruptCB && timer.GetElapsedTimeMS() > 99) {
      // The callback is still asked after it first answered true, but the log line and
      // SetInterrupted happen once.
      if (params_.interruptCB() && !interrupted) {
        interrupted = true;
        ZVMAF_LOG_ERROR(logger_, "%s: Reader Interrupted.\n", kReaderTag);
        SetInterrupted();
      }
      timer.Reset();
    }
    // Stop sets the flag without a broadcast, so the worker may notice it up to 100 ms later; the
    // destructor does broadcast.
    clock_->TimedWait(cv_, 100);
  }
  SetEOS();
  ZVMAF_LOG_NOTICE(logger_, "%s LIBRIST Reader Thread (%lld:%lld) Stopped.\n", kReaderTag, processID,
                   threadID);
  // Set last and under cv_, so the destructor cannot go on to tear down the buffer before SetEOS
  // has been called.
  threadState_ = kReaderThreadStopped;
  lock.Broadcast();
}

Reader::PIMPL::~PIMPL() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  {
    ConditionalVariable::LockGuard lock(cv_);
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
    SetIOState(iostats::proto::STATE_SHUTTING_DOWN);
    stopNow_ = true;
    // A worker that was never started leaves the state at UNSET, and the loop is skipped. The wait
    // gives up cv_, which the worker needs to see the flag and finish.
    while (threadState_ == THREAD_STATE_RUNNING) {
      stopNow_ = true;
      lock.Broadcast();
      lock.Wait();
    }
  }
  threadHandle_.reset();
  // The receiver's data callback writes into this buffer: it goes before the buffer does.
  receiver_.reset();
}

// ---------------------------------------------------------------------------------------
// The handle

Reader::Reader(const SharedPointer<Clock>& clock) : clock_(clock) { ConstructorInit(); }

void Reader::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  mutex_.ConstructorInit();
  pimplMutex_.ConstructorInit();
  ZVMAF_ASSERT(!pimpl_);
}

Reader::~Reader() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard lock(mutex_);
  CloseActual();
  ZVMAF_ASSERT(!pimpl_);
  magic_ = 0;
}

// The caller must hold mutex_. The pointer is swapped out under pimplMutex_ but destroyed after
// that lock is released, since destruction waits for the worker and would otherwise hold up a
// Close that wants the pointer.
void Reader::CloseActual() {
  ZVMAF_ASSERT(mutex_.IHoldLock());
  SharedPointer<PIMPL> closing;
  {
    Mutex::LockGuard guard(pimplMutex_);
    closing.swap(pimpl_);
  }
  // Destroyed here, unless a Close still holds it for a moment.
  closing.reset();
  ZVMAF_ASSERT(!pimpl_);
}

bool Reader::Create(SharedPointer<Reader>& out) {
  out.reset(new (std::nothrow) Reader());
  return out.HasObject();
}

bool Reader::Create(SharedPointer<Reader>& out, const ::zvmaf::Reader::OpenParams& params) {
  if (Create(out)) {
    const Status status = out->Open(params);
    if (status == STATUS_SUCCESS) return true;
    const std::string shown = URI::MaskSecrets(params.url, "OBSCURED");
    ZVMAF_LOG_NOTICE(params.logger, "%s: Error '%s' Opening RIST Reader '%s'.\n", kReaderTag,
                     StatusToCString(status), shown.c_str());
  }
  out.reset();
  return false;
}

// The reader that was open is closed before the new one is tried, so a failed Open leaves the
// handle unopened.
Status Reader::Open(const ::zvmaf::Reader::OpenParams& params) {
  Mutex::LockGuard lock(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  CloseActual();
  ZVMAF_ASSERT(!pimpl_);
  // Opened before Close can reach it.
  SharedPointer<PIMPL> opening(new (std::nothrow) PIMPL(clock_));
  if (!opening) {
    ZVMAF_LOG_ERROR(params.logger, "%s: Allocating Reader.\n", kReaderTag);
    std::perror("");
    return STATUS_INSUFFICIENT_MEMORY;
  }
  const Status status = opening->OpenActual(params);
  if (status != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR(params.logger, "%s: Error '%s' Opening Reader.\n", kReaderTag, StatusToCString(status));
    return status;
  }
  // Published last, with both locks held. A Close that comes earlier finds no reader to stop,
  // waits for mutex_, and then closes the one just opened.
  Mutex::LockGuard guard(pimplMutex_);
  pimpl_ = opening;
  return status;
}

int Reader::GetType() {
  Mutex::LockGuard lock(mutex_);
  return pimpl_ ? pimpl_->GetType() : TYPE_UNSET;
}

// Data already flows once Open has succeeded, so there is nothing to start and this reports the
// state alone.
Status Reader::Start() {
  Mutex::LockGuard lock(mutex_);
  return pimpl_ ? STATUS_SUCCESS : STATUS_UNOPENED;
}

Status Reader::Pause() {
  Mutex::LockGuard lock(mutex_);
  return pimpl_ ? STATUS_UNIMPLEMENTED : STATUS_UNOPENED;
}

Status Reader::UnPause() {
  Mutex::LockGuard lock(mutex_);
  return pimpl_ ? STATUS_UNIMPLEMENTED : STATUS_UNOPENED;
}

int64_t Reader::Read(void* buffer, size_t size) {
  Mutex::LockGuard lock(mutex_);
  return pimpl_ ? pimpl_->Read(buffer, size) : -1;
}

int64_t Reader::ReadWithin(void* buffer, size_t size, int64_t waitMS) {
  Mutex::LockGuard lock(mutex_);
  return pimpl_ ? pimpl_->ReadWithin(buffer, size, waitMS) : -1;
}

const Reader::OutputHandle* Reader::Read() {
  Mutex::LockGuard lock(mutex_);
  return pimpl_ ? pimpl_->Read() : nullptr;
}

Status Reader::ReadNonBlocking(const OutputHandle** outputHandle) {
  Mutex::LockGuard lock(mutex_);
  if (pimpl_) return pimpl_->ReadNonBlocking(outputHandle);
  // An unopened reader clears the caller's handle, so no stale one from an earlier read is left in
  // it.
  if (outputHandle != nullptr) *outputHandle = nullptr;
  return STATUS_UNOPENED;
}

Status Reader::GetStatus() {
  Mutex::LockGuard lock(mutex_);
  return pimpl_ ? pimpl_->GetStatus() : STATUS_UNOPENED;
}

int64_t Reader::Seek(int64_t offset, int whence) {
  Mutex::LockGuard lock(mutex_);
  return pimpl_ ? pimpl_->Seek(offset, whence) : -1;
}

int64_t Reader::GetPosition() {
  Mutex::LockGuard lock(mutex_);
  return pimpl_ ? pimpl_->GetPosition() : -1;
}

uint32_t Reader::TakeReadBreak() {
  Mutex::LockGuard lock(mutex_);
  return pimpl_ ? pimpl_->TakeReadBreak() : BREAK_NONE;
}

Status Reader::Close() {
  {
    // A read waiting in the buffer holds mutex_: stopping the open reader first ends it.
    SharedPointer<PIMPL> open;
    {
      // The copied pointer keeps the reader alive while Stop runs without mutex_. pimplMutex_ is
      // released before mutex_ is taken, which keeps the order of the locks the same as in Open.
      Mutex::LockGuard guard(pimplMutex_);
      open = pimpl_;
    }
    if (open) open->Stop();
  }
  Mutex::LockGuard lock(mutex_);
  CloseActual();
  return STATUS_SUCCESS;
}

}  // namespace librist
}  // namespace zvmaf
