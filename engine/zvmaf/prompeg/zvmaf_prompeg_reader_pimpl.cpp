// The open Pro-MPEG reader: opening its sockets, buffer and receive library, and the receive
// thread.
#include "zvmaf/prompeg/zvmaf_prompeg_reader_pimpl.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <system_error>

#include "iostats/zvmaf_iostats.pb.h"
#include "iostats/zvmaf_prompeg.pb.h"
#include "zvmaf/common/zvmaf_global_common.h"
#include "zvmaf/common/zvmaf_log.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_uri_mask.h"

namespace zvmaf {
namespace prompeg {

const char kReaderTag[] = "ZVMAF:ProMPEG:Reader";

namespace {

namespace state = iostats::proto;

// The longest a pass waits in the poll, and the pause after a failed one, so it bounds how late
// the thread notices stopNow_. The destructor looks at the thread's state again at the same
// interval.
constexpr int64_t kSelectTimeOutMS = 100;
constexpr int64_t kQuietReleaseMS = Reader::kQuietReleaseMS;
// The thread's release of a quiet sender reaches the buffer within this after its time.
constexpr int64_t kQuietReleaseMarginMS = 50;
constexpr int64_t kReportIntervalS = 10;
constexpr uint64_t kMaxCount = std::numeric_limits<uint64_t>::max();

// Held across the library's start and end, so two readers opening at once cannot both find the
// flag unset and start the library twice.
std::mutex gFecLibMutex;
std::atomic<bool> gFecLibInitialised{false};

// Stays at the maximum rather than wrapping to 0: the reports test for a count of exactly 1 as the
// first failure, and a wrapped counter would pass for new.
void IncrementSaturating(uint64_t& counter) {
  if (counter != kMaxCount) counter++;
}

}  // namespace

// Every Open calls this; only the call that finds the flag unset starts the library and registers
// its end.
void ZVPMFecInit() {
  AssertStaticConstructorsFinishedOrDie();
  std::lock_guard<std::mutex> guard(gFecLibMutex);
  if (gFecLibInitialised.load()) return;
  pmfecrxlib::FecLibInit();
  gFecLibInitialised.exchange(true);
  const int registered = std::atexit(&ZVPMFecShutdown);
  ZVMAF_ASSERT_TEXT(registered == 0, "atexit(&ZVPMFecShutdown) == 0");
}

// Returns without effect when the library is not running, so a call at process exit after an
// earlier one does not end it twice. The cleared flag lets a later ZVPMFecInit start it again.
void ZVPMFecShutdown() {
  AssertStaticConstructorsFinishedOrDie();
  std::lock_guard<std::mutex> guard(gFecLibMutex);
  if (!gFecLibInitialised.load()) return;
  pmfecrxlib::FecLibShutdown();
  gFecLibInitialised.exchange(false);
}

// ---- helpers ---------------------------------------------------------------------------------

void Reader::PIMPL::ErrorCounterHelper::Count(int64_t result) {
  // errno is read right here, so callers clear it before the system call and count the result
  // before anything else can change it. Only the first nonzero value of a pass is kept, for the
  // report.
  if (result < 0) {
    errorCount++;
    if (firstErrno == 0 && errno != 0) firstErrno = errno;
  } else {
    successCount++;
  }
}

Reader::PIMPL::ZVPMFecState::ZVPMFecState() {
  exchange = {};
  exchange.size = pmfecrxlib::kDataExchangeSize;
}

// The handle belongs to this object, so an Open that fails after creating it needs no cleanup of
// its own.
Reader::PIMPL::ZVPMFecState::~ZVPMFecState() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  if (zvpmFecHandle_ != nullptr) pmfecrxlib::DestroyFecHandle(&zvpmFecHandle_);
  zvpmFecHandle_ = nullptr;
  magic_ = 0;
}

// ---- life ------------------------------------------------------------------------------------

Reader::PIMPL::PIMPL(const SharedPointer<FecStatsActual>& fecStats, const SharedPointer<Clock>& clock)
    : CBufferReader(),
      clock_(Clock::OrSteady(clock)),
      fecStats_(fecStats),
      statsTimer_(clock_),
      overrunTimer_(clock_) {
  cv_.ConstructorInit();
  ZVMAF_ASSERT(fecStats_);
}

Reader::PIMPL::~PIMPL() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  {
    // Only a running thread is waited for: if Open failed before creating one, the state is still
    // unset or starting and the loop is skipped. The broadcast cuts short the thread's pause after
    // a failed poll.
    ConditionalVariable::LockGuard guard(cv_);
    stopNow_.exchange(1);
    while (threadState_.load() == THREAD_STATE_RUNNING) {
      stopNow_.exchange(1);
      guard.Broadcast();
      guard.TimedWait(kSelectTimeOutMS);
    }
  }
  // Joins the thread, which has left its loop.
  threadHandle_.reset();
  // With the thread joined nothing calls Decode or WriteData any more, so the parts whose
  // callbacks hold this object can go.
  resequencer_.reset();
  pacer_.reset();
  zvpmFecState_.reset();
  proMPEGDecoderState_.reset();
  fecStats_.reset();
  logger_.reset();
  openResult_.Clear();
  // The buffer's callbacks reach into this object: it closes while the object is whole.
  CBufferReader::Close();
  magic_ = 0;
}

// The reading side's check: the reader's own stop or the caller's interrupt. The writing side
// looks at CallerInterrupted alone.
bool Reader::PIMPL::InterruptCheck() {
  if (stopNow_.load() != 0) return true;
  return CallerInterrupted();
}

// Does not wait for the thread; the destructor does that and joins it.
void Reader::PIMPL::Stop() {
  stopNow_.exchange(1);
  // Wakes the read at once rather than at its next look at the interrupt check.
  SetInterrupted();
}

// Passes `status` through so that a failing step can return it directly, and empties `result` so
// the caller gets no raw buffers from a failed open. ioStatsState_ is 0 only until the buffer is
// open, so a later failure leaves the tracker's state alone.
Status Reader::PIMPL::Fail(prompeg::Reader::OpenResult& result, Status status) {
  result.Clear();
  if (ioStatsState_ == 0) {
    ioStatsState_ = state::STATE_INIT_ERROR;
    ioTracker_.SetState(state::STATE_INIT_ERROR);
  }
  return status;
}

// Builds the receive path from the sockets inwards: sockets, output buffer, raw buffers, library
// handle, reorder windows and pacer, and the thread last, because it uses all of them without
// checking that they exist.
Status Reader::PIMPL::Open(const prompeg::Reader::OpenParams& params, prompeg::Reader::OpenResult& result) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  result.Clear();
  params_ = params;
  logger_ = params_.logger;
  // Log lines and the tracker get this masked form; the URL itself may carry secrets.
  const std::string maskedURL = URI::MaskSecrets(params_.url);
  // The output buffer drives the input's states (initialising, running, shutting down): this
  // tracker names the input and carries its FEC statistics, and sets a state only when the
  // open fails before the buffer exists.
  ioTracker_.InitWithStatsSource(params_, fecStats_, "ProMPEGReader", maskedURL.c_str(), true, false);

  String::Trim(params_.url);
  String::Trim(params_.address);
  if (!params_.url.empty() && !params_.address.empty() && params_.port < 1 &&
      !params_.ParseURL(params_.url)) {
    ZVMAF_LOG_ERROR(logger_, "%s: Unable to Parse URL '%s'.\n", kReaderTag, maskedURL.c_str());
    return Fail(result, STATUS_INVALID_PARAMETERS);
  }
  if (params_.address.empty()) {
    ZVMAF_LOG_ERROR(logger_, "%s: Invalid Address '%s'.\n", kReaderTag, params_.address.c_str());
    return Fail(result, STATUS_INVALID_PARAMETERS);
  }
  if (params_.port < 1 || params_.port > 65535) {
    ZVMAF_LOG_ERROR(logger_, "%s: Invalid Port Number '%d'.\n", kReaderTag, params_.port);
    return Fail(result, STATUS_INVALID_PARAMETERS);
  }
  if (params_.delayMS < 1) params_.delayMS = 500;

  proMPEGDecoderState_.reset(new ProMPEGDecoderState(clock_));
  ZVMAF_ASSERT(proMPEGDecoderState_);
  ProMPEGDecoderState& decoder = *proMPEGDecoderState_;
  OpenRTPSockets(decoder.sockets, params_.address, params_.port, params_.fec);
  if (decoder.sockets.mediaSocket == -1) {
    ZVMAF_LOG_ERROR(logger_, "%s: Unable to Open RTP Socket(s).\n", kReaderTag);
    return Fail(result, STATUS_IO_ERROR);
  }
  for (int socket :
       {decoder.sockets.mediaSocket, decoder.sockets.rowFecSocket, decoder.sockets.columnFecSocket}) {
    // A socket that did not open is left out of the set and the count. With FEC asked for and the
    // column socket missing, the count is 2 against an expected 3 and the open fails, rather than
    // running with half the repair data.
    if (socket == -1) continue;
    decoder.masterSet.Add(socket);
    decoder.nbFDs_++;
  }
  const int32_t expected = params_.fec ? 3 : 1;
  if (decoder.nbFDs_ != expected) {
    ZVMAF_LOG_ERROR(logger_, "%s: Incorrect Number of Network Sockets (Exected:%d != Obtained:%d).\n",
                    kReaderTag, expected, decoder.nbFDs_);
    return Fail(result, STATUS_IO_ERROR);
  }

  CBufferReader::OpenParams bufferParams;
  // Copies the caller's reader parameters first; the assignments below then override some of them.
  // Done later, this would put the caller's own interrupt callback back in place of
  // InterruptCheck, and Stop would no longer show in it.
  static_cast<::zvmaf::Reader::OpenParams&>(bufferParams) = params_;
  // An entry is as large as the thread's receive buffer, so a datagram as received fits in one;
  // 6826 entries of 1500 bytes make 10,239,000 bytes.
  bufferParams.bufferEntrySize = 1500;
  bufferParams.bufferEntryCount = 6826;
  bufferParams.writeMode = WRITE_MODE_FRAG;
  bufferParams.allowPartialWrite = false;
  bufferParams.readerType = TYPE_NETWORK;
  bufferParams.trackIOStats = true;
  bufferParams.interruptCB = [this] { return InterruptCheck(); };
  // The thread's own stop does not refuse its writes: on its way out it hands out what the
  // pacer still holds.
  bufferParams.writerInterruptCB = [this] { return CallerInterrupted(); };
  bufferParams.outputCB = params_.outputCB;
  Status status = CBufferReader::Open(bufferParams);
  if (status != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR(logger_, "%s: Error '%s' Opening CBufferReader.\n", kReaderTag, StatusToCString(status));
    return Fail(result, status);
  }
  // From here on the buffer reports the input's states; a later failure closes it again.
  ioStatsState_ = state::STATE_INITIALIZED;

  if (params_.rawPacketAccess) {
    CBufferReader::OpenParams rawParams;
    rawParams.writeMode = WRITE_MODE_FRAG;
    rawParams.allowPartialWrite = false;
    rawParams.readerType = TYPE_NETWORK;
    // All three are created even without FEC; the row and column buffers then stay empty, since
    // ReceiveFrom skips a socket of -1.
    for (SharedPointer<CBufferReader>* raw :
         {&result.mediaPackets, &result.rowFecPackets, &result.columnFecPackets}) {
      if (!CBufferReader::Create(*raw, rawParams)) {
        ZVMAF_LOG_ERROR(logger_, "%s: Error Opening Raw Packet Access CBufferReader.\n", kReaderTag);
        return Fail(result, STATUS_INSUFFICIENT_MEMORY);
      }
    }
  }

  ZVPMFecInit();
  zvpmFecState_.reset(new ZVPMFecState());
  ZVMAF_ASSERT(zvpmFecState_);
  const pmfecrxlib::FecConfig config{12, 1500, 1};
  if (pmfecrxlib::CreateFecHandle(&config, &zvpmFecState_->zvpmFecHandle_) != 1) {
    ZVMAF_LOG_ERROR(logger_, "%s: Error Creating ZVPMFecDecoder.\n", kReaderTag);
    return Fail(result, STATUS_INSUFFICIENT_MEMORY);
  }
  ZVMAF_ASSERT_TEXT(zvpmFecState_->zvpmFecHandle_ != NULL, "zvpmFecState_->zvpmFecHandle_ != NULL");
  MakeResequencerAndPacer();

  // The thread reads the raw packet buffers from openResult_: it is complete before the
  // thread starts.
  openResult_ = result;
  statsTimer_.Reset();
  // Taken before the thread exists: the thread needs this lock to report that it runs, so its
  // broadcast cannot come before the wait below. Open therefore returns only once the thread has
  // left the starting state, which the destructor's test for a running thread relies on.
  ConditionalVariable::LockGuard guard(cv_);
  threadState_.exchange(THREAD_STATE_STARTING);
  if (!Thread::Create(
          threadHandle_, [this] { ThreadFunction(); }, "ProMPEGReader") ||
      !threadHandle_) {
    guard.UnLock();
    openResult_.Clear();
    ZVMAF_LOG_ERROR(logger_, "%s: Error Creating ProMPEGReader Thread.\n", kReaderTag);
    return Fail(result, STATUS_INSUFFICIENT_MEMORY);
  }
  while (threadState_.load() == THREAD_STATE_STARTING) guard.Wait();
  return STATUS_SUCCESS;
}

// ---- the thread ------------------------------------------------------------------------------

void Reader::PIMPL::ThreadFunction() {
  const long long pid = static_cast<long long>(Thread::GetProcessID());
  const long long tid = static_cast<long long>(Thread::GetThreadID());
  Timer interruptTimer(clock_);
  ZVMAF_LOG_NOTICE(logger_, "%s ProMPEG Reader Thread (%lld:%lld) Started.\n", kReaderTag, pid, tid);
  {
    ConditionalVariable::LockGuard guard(cv_);
    ZVMAF_ASSERT(threadState_.load() == THREAD_STATE_STARTING);
    threadState_.exchange(THREAD_STATE_RUNNING);
    guard.Broadcast();
  }
  ZVMAF_ASSERT(proMPEGDecoderState_);
  ZVMAF_ASSERT(proMPEGDecoderState_->nbFDs_ > 0);
  while (stopNow_.load() == 0) {
    // The caller's callback is asked at most about every 100 ms, not on each pass. An interrupt is
    // reported once and wakes the reads; the loop itself goes on until stopNow_ is set.
    if (params_.interruptCB && interruptTimer.GetElapsedTimeMS() > 99) {
      if (params_.interruptCB() && !interruptReported_) {
        interruptReported_ = true;
        ZVMAF_ERROR_PRINTF("%s: Reader Interrupted.\n", kReaderTag);
        Logger::PrintF(logger_, Logger::LEVEL_ERROR, "%s: Reader Interrupted.\n", kReaderTag);
        SetInterrupted();
      }
      interruptTimer.Reset();
    }
    if (proMPEGDecoderState_->lastSelectResult < 0) {
      proMPEGDecoderState_->lastSelectResult = 0;
      ConditionalVariable::LockGuard guard(cv_);
      // A failing poll would spin: the next pass waits first.
      clock_->TimedWait(cv_, kSelectTimeOutMS);
      if (stopNow_.load() != 0) break;
    }
    DoZVPMFecDecoderLoop();
  }
  // What waits for a gap, what the library holds and what it released go out before the end
  // of the stream, even if not yet due.
  resequencer_->ReleaseAll();
  ReleaseHeld();
  SetEOS();
  ConditionalVariable::LockGuard guard(cv_);
  ZVMAF_LOG_NOTICE(logger_, "%s ProMPEG Reader Thread (%lld:%lld) Stopped.\n", kReaderTag, pid, tid);
  // Set under the lock and after the last write, because the destructor takes this state as leave
  // to join the thread and take the parts down.
  threadState_.exchange(THREAD_STATE_STOPPED);
  guard.Broadcast();
}

// One pass: work out how long to wait, poll, take what arrived, then let out what has come due.
// Time-driven releases happen even when no datagram arrives, as the wait is cut to the earliest of
// them.
void Reader::PIMPL::DoZVPMFecDecoderLoop() {
  ProMPEGDecoderState& decoder = *proMPEGDecoderState_;
  ErrorCounterHelper& errors = decoder.errorCounter;
  errors.StartPass();
  // Polls a fresh copy each time; ReceiveFrom then asks the copy which sockets are ready, and the
  // master set stays complete for the next pass.
  decoder.workingSet = decoder.masterSet;
  errno = 0;
  // Packets waiting in the pacer, and gaps in a reorder window, shorten the wait to when the
  // first of them is due.
  const int64_t nowMS = clock_->NowMS();
  int64_t waitMS = kSelectTimeOutMS;
  // Something is held if a reorder window waits on a gap or the library keeps packets. Only then
  // does the quiet release need to shorten the wait.
  const bool holding = resequencer_->MSUntilNextDue(nowMS) >= 0 ||
                       pmfecrxlib::HeldPacketCount(zvpmFecState_->zvpmFecHandle_) > 0;
  const int64_t quietMS = QuietMS();
  quietMS_.store(quietMS);
  // -1 means no quiet release is pending. With the last datagram at 1000, a quiet time of 300 and
  // the clock at 1250, this gives 50, and the poll waits at most 50 ms instead of 100.
  const int64_t untilQuietMS =
      !quietReleased_ && holding ? std::max<int64_t>(0, lastDatagramMS_ + quietMS - nowMS) : -1;
  for (const int64_t untilDueMS :
       {pacer_->MSUntilNextDue(nowMS), resequencer_->MSUntilNextDue(nowMS), untilQuietMS}) {
    if (untilDueMS >= 0 && untilDueMS < waitMS) waitMS = untilDueMS;
  }
  const int ready = decoder.workingSet.Poll(static_cast<int>(waitMS));
  decoder.lastSelectResult = ready;
  errors.Count(ready);
  if (ready < 0) {
    ZVMAF_ERROR_PRINTF("%s: select() error.\n", kReaderTag);
    std::perror("select");
  } else if (ready > 0) {
    // Takes at most one datagram from each ready socket in a pass; more of them wait for the next
    // pass.
    ReceiveFrom(decoder.sockets.mediaSocket, pmfecrxlib::kPortMedia, openResult_.mediaPackets);
    ReceiveFrom(decoder.sockets.rowFecSocket, pmfecrxlib::kPortRowFec, openResult_.rowFecPackets);
    ReceiveFrom(decoder.sockets.columnFecSocket, pmfecrxlib::kPortColumnFec, openResult_.columnFecPackets);
  }
  // The clock is read again because the poll may have used up the wait; what came due meanwhile
  // goes out in this pass.
  const int64_t afterMS = clock_->NowMS();
  resequencer_->ReleaseDue(afterMS);
  // Happens once per silence: the next datagram clears quietReleased_. The flag starts out true,
  // so nothing is released before a first datagram has come.
  if (!quietReleased_ && afterMS - lastDatagramMS_ >= quietMS) {
    resequencer_->ReleaseAll();
    ReleaseHeld();
    quietReleased_ = true;
  }
  pacer_->HandOutDue(afterMS);
  if (ready < 0 || errors.errorCount > 0) {
    // Counts failed passes, not failed calls: three sockets failing in one pass add 1. The first
    // failure is logged at once, later ones no more often than every 10 s.
    IncrementSaturating(errors.ioErrorCount);
    SetIOError();
    if (errors.ioErrorCount == 1 || errors.reportTimer.GetElapsedTimeS() >= kReportIntervalS) {
      const std::error_code code(errors.firstErrno, std::generic_category());
      Logger::PrintF(logger_, Logger::LEVEL_ERROR, code, "%s: Network IOError Counter=%llu.\n", kReaderTag,
                     static_cast<unsigned long long>(errors.ioErrorCount));
      errors.reportTimer.Reset();
    }
  }
  PublishStatistics();
}

void Reader::PIMPL::ReceiveFrom(int socket, int32_t portKind, const SharedPointer<CBufferReader>& rawBuffer) {
  ProMPEGDecoderState& decoder = *proMPEGDecoderState_;
  if (socket == -1 || !decoder.workingSet.IsReady(socket)) return;
  errno = 0;
  const ssize_t n = ::recv(socket, decoder.receiveBuffer, sizeof(decoder.receiveBuffer), 0);
  // An empty datagram (0) counts as a success and a failure (-1) as an error; neither reaches the
  // windows nor resets the silence.
  if (n < 1) {
    decoder.errorCounter.Count(n);
    return;
  }
  decoder.errorCounter.Count(n);
  ioTracker_.AddInputBytes(static_cast<uint64_t>(n));
  // Written before the sender check and the reordering, so the raw buffers show the datagrams in
  // arrival order, including those the sender watch holds back.
  if (rawBuffer) rawBuffer->Write(decoder.receiveBuffer, static_cast<size_t>(n));
  const int64_t nowMS = clock_->NowMS();
  // A pause the sender came back from before it counted as quiet is the stream's own pace.
  const int64_t pauseMS = nowMS - lastDatagramMS_;
  // The first datagram has no pause before it, as lastDatagramMS_ is not yet a real time. A pause
  // of 250 ms under a quiet time of 300 raises the quiet time to 500, so a later pause of 450
  // still counts as pace and raises it to 900.
  if (heard_ && pauseMS < QuietMS()) longestPauseMS_ = std::max(longestPauseMS_, pauseMS);
  heard_ = true;
  lastDatagramMS_ = nowMS;
  lastHeardMS_.store(nowMS);
  quietReleased_ = false;
  // Only media datagrams are checked for a change of sender; FEC datagrams go straight to their
  // windows.
  if (portKind == pmfecrxlib::kPortMedia) {
    switch (senders_.Take(decoder.receiveBuffer, static_cast<size_t>(n))) {
      case SenderWatch::Verdict::kHeld:
        return;
      case SenderWatch::Verdict::kNewSender:
        // Must come before the push, because it replaces the resequencer: the held datagram and
        // then the current one start the new windows, in the order they arrived.
        FollowNewSender();
        resequencer_->Push(portKind, senders_.Held().data(), senders_.Held().size(), nowMS);
        break;
      case SenderWatch::Verdict::kFollowed:
        break;
    }
  }
  resequencer_->Push(portKind, decoder.receiveBuffer, static_cast<size_t>(n), nowMS);
}

int64_t Reader::PIMPL::QuietMS() const {
  // With a pacer delay of 500 ms and a longest pause of 400 ms the result is 800; with both at 0
  // it is 300.
  return std::max({kQuietReleaseMS, pacer_->DelayMS(), 2 * longestPauseMS_});
}

void Reader::PIMPL::MakeResequencerAndPacer() {
  pacer_.reset(new Pacer([this](const uint8_t* data, size_t size) { WriteData(data, size); }));
  ZVMAF_ASSERT(pacer_);
  // The pace of one sender says nothing about the next, so the quiet time falls back until new
  // pauses are seen.
  longestPauseMS_ = 0;
  resequencer_.reset(new Resequencer(
      [this](int32_t portKind, const uint8_t* data, size_t size) { Decode(portKind, data, size); }));
  ZVMAF_ASSERT(resequencer_);
}

// Writes straight to the buffer, past the pacer. Callers empty the resequencer first: its packets
// go through Decode into the library and the pacer, and would otherwise miss this release and come
// out after later data.
void Reader::PIMPL::ReleaseHeld() {
  // The pacer's packets came out of the library before what it still holds.
  pacer_->HandOutAll();
  pmfecrxlib::FecDataExchange& x = zvpmFecState_->exchange;
  x.size = pmfecrxlib::kDataExchangeSize;
  x.portKind = pmfecrxlib::kPortMedia;
  x.aligned = 0;
  // The exchange is refilled by each call, and the loop ends when the library has nothing more to
  // give. Vectors without data are skipped, and the count is capped at the array's size.
  while (pmfecrxlib::ReleaseHeld(zvpmFecState_->zvpmFecHandle_, &x) == 1) {
    for (int32_t i = 0; i < x.count && i < pmfecrxlib::kMaxIOVectors; ++i) {
      const pmfecrxlib::IOVector& v = x.vectors[i];
      if (v.data != nullptr && v.length > 0) WriteData(v.data, static_cast<size_t>(v.length));
    }
  }
}

void Reader::PIMPL::FollowNewSender() {
  resequencer_->ReleaseAll();
  ReleaseHeld();
  // Only after the old sender's packets are out; the new sender's sequence numbers have no
  // relation to the old ones.
  pmfecrxlib::StartNewSequence(zvpmFecState_->zvpmFecHandle_);
  MakeResequencerAndPacer();
  // What the sender before sent has gone into the buffer: the new one's first data begins a
  // break.
  MarkBreak(BREAK_NEW_SOURCE);
  ZVMAF_LOG_BUDGETED(lineBudgets_, clock_->NowMS(), logger_, Logger::LEVEL_NOTICE,
                     "%s: Following a New Sender; the One Before Has Stopped.\n", kReaderTag);
}

void Reader::PIMPL::Decode(int32_t portKind, const uint8_t* data, size_t size) {
  const int64_t nowMS = clock_->NowMS();
  // The pacer counts a packet's hold from here: what the windows held it is not the library's
  // matrix-at-a-time release that the pacer evens out.
  if (portKind == pmfecrxlib::kPortMedia && size >= 4) {
    // Bytes 2 and 3 of an RTP header are the sequence number, high byte first: 0x12 0x34 gives
    // 0x1234, or 4660. A shorter datagram has none, so the pacer is not told of it.
    pacer_->Arrived(static_cast<uint16_t>((data[2] << 8) | data[3]), nowMS);
  }
  // The one exchange serves both ways: it takes this datagram in as a single vector and brings
  // back the packets the library lets go, which the pacer then gets. On a result of 0 the pacer
  // gets nothing.
  pmfecrxlib::FecDataExchange& x = zvpmFecState_->exchange;
  x.size = pmfecrxlib::kDataExchangeSize;
  x.count = 1;
  x.vectors[0].data = data;
  x.vectors[0].length = static_cast<int64_t>(size);
  x.portKind = portKind;
  x.aligned = 0;
  if (pmfecrxlib::ProcessData(zvpmFecState_->zvpmFecHandle_, &x) == 0) return;
  pacer_->Handed(x, data, zvpmFecState_->zvpmFecHandle_->matrixSize, nowMS);
}

void Reader::PIMPL::PublishStatistics() {
  if (statsTimer_.GetElapsedTimeS() <= 4 || !fecStats_) return;
  // A new message for each publication, so one already handed to the holder is not written to
  // again here.
  SharedPointer<proto::FecStats> currFecStats(new proto::FecStats());
  ZVMAF_ASSERT(currFecStats);
  pmfecrxlib::FecRxStats stats{};
  if (pmfecrxlib::GetFecStats(zvpmFecState_->zvpmFecHandle_, &stats, 0) == 1)
    FillFecStats(stats, currFecStats.get());
  fecStats_->Publish(currFecStats);
  statsTimer_.Reset();
}

void Reader::PIMPL::Write(const uint8_t* data, size_t size) {
  if (data == nullptr || size == 0) return;
  WriteData(data, size);
}

// A packet goes in whole or is lost, since partial writes are off. Losses are added up and logged
// at the first one and then at most every 10 s, with the totals so far.
void Reader::PIMPL::WriteData(const uint8_t* data, size_t size) {
  size_t written = 0;
  CBufferReader::Write(data, size, written, 0);
  if (written == size) return;
  if (written != 0) ZVMAF_LOG_NOTICE(logger_, "%s: Unexpected Buffer Write Result.\n", kReaderTag);
  IncrementSaturating(overrunCount_);
  overrunBytes_ += size;
  if (overrunCount_ == 1 || overrunTimer_.GetElapsedTimeS() >= kReportIntervalS) {
    ZVMAF_LOG_NOTICE(logger_, "%s: Buffer Overrun. Data Lost. Count=%lld Bytes=%lld\n", kReaderTag,
                     static_cast<long long>(overrunCount_), static_cast<long long>(overrunBytes_));
    overrunTimer_.Reset();
  }
}

// Runs on the reading thread, so it uses only the atomic copies of the last arrival and the quiet
// time, not the receive thread's own fields.
int64_t Reader::PIMPL::ReadWithinQuiet(void* buffer, size_t size, int64_t waitMS) {
  // A silence shorter than the quiet release still has what the sender sent last to come.
  const int64_t silenceMS = waitMS < 0 ? waitMS : std::max(waitMS, quietMS_.load() + kQuietReleaseMarginMS);
  int64_t wait = waitMS;
  for (;;) {
    const int64_t n = ReadWithin(buffer, size, wait);
    // Data, an error, or an end for a reason other than a time-out goes back to the caller at
    // once; only a time-out is weighed against the silence.
    if (n != 0 || waitMS < 0 || GetStatus() != STATUS_TIMEDOUT) return n;
    const int64_t quietMS = clock_->NowMS() - lastHeardMS_.load();
    if (quietMS >= silenceMS) return 0;
    wait = silenceMS - quietMS;
  }
}

}  // namespace prompeg
}  // namespace zvmaf
