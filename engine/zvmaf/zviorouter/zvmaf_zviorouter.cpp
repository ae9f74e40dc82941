/*
 * Runs one routing session behind a small locked object. Opening it builds an implementation
 * object, which copies the parameters, starts the session's thread and returns once that thread
 * has left its starting state. Pushes and queries hold the outer lock shared; opening, closing and
 * destruction hold it exclusively, so the implementation cannot vanish during a call. State
 * changes pass through one function, which looks up a table for the log line and the statistics
 * state and then tells the caller's callback. Closing is the implementation's destructor, which
 * stops the thread first and releases the output near the end.
 */
#include "zvmaf/zviorouter/zvmaf_zviorouter.h"

#include <mutex>
#include <new>
#include <shared_mutex>

#include "common/zvmaf_common.pb.h"
#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/common/zvmaf_global_common.h"
#include "zvmaf/common/zvmaf_log.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_uuid.h"
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_reader_factory.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_reader_factory.h"
#include "zvmaf/librist/zvmaf_librist_reader_factory.h"
#include "zvmaf/prompeg/zvmaf_prompeg_reader_factory.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_config.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_log.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_pimpl.h"

namespace zvmaf {
namespace zviorouter {

namespace {

namespace ios = ::zvmaf::iostats::proto;

// The line is a printf format with one %s for the router's tag; null means that the change of
// state prints no line from the table.
struct StateRow {
  uint32_t code;
  const char* name;
  int32_t ioStatsState;
  const char* line;
};

// INIT_ERROR has no line here because ChangeState logs it itself, at error level.
const StateRow kStateRows[] = {
    {ZVIORouter::STATE_UNSET, "UNSET", ios::STATE_UNSET, nullptr},
    {ZVIORouter::STATE_INIT_START, "INIT_START", ios::STATE_INITIALIZING, "%s: Initializing.\n"},
    {ZVIORouter::STATE_INIT_ERROR, "INIT_ERROR", ios::STATE_INIT_ERROR, nullptr},
    {ZVIORouter::STATE_INIT_COMPLETE, "INIT_COMPLETE", ios::STATE_RUNNING, "%s: Initialization Complete.\n"},
    {ZVIORouter::STATE_SETUP_INPUTS, "SETUP_INPUTS", ios::STATE_INITIALIZING, nullptr},
    {ZVIORouter::STATE_SETUP_OUTPUTS, "SETUP_OUTPUTS", ios::STATE_INITIALIZING, nullptr},
    {ZVIORouter::STATE_RUNNING, "RUNNING", ios::STATE_RUNNING, nullptr},
    {ZVIORouter::STATE_RESTART, "UNKNOWN", ios::STATE_RESETTING, nullptr},
    {ZVIORouter::STATE_INTERRUPTED, "INTERRUPTED", ios::STATE_INTERRUPTED, "%s: Interrupted\n"},
    {ZVIORouter::STATE_FINISHED, "FINISHED", ios::STATE_SHUTTING_DOWN, nullptr},
    {ZVIORouter::STATE_FATAL_ERROR, "FATAL_ERROR", ios::STATE_ERROR, nullptr},
};

// Gives null for a code the table lacks, so each caller needs an answer of its own for that case.
const StateRow* FindState(uint32_t state) {
  for (const StateRow& row : kStateRows) {
    if (row.code == state) return &row;
  }
  return nullptr;
}

// The engine's start-up checks that the router's open parameters and their configuration
// can be made, copied and destroyed, without opening a router.
void ExerciseRouterOpenParams() {
  ZVIORouter::OpenParams params;
  const proto::SessionConfig empty;
  params.config.CopyFrom(empty);
}

struct RegisterRouterWithStartUp {
  RegisterRouterWithStartUp() { RegisterRouterProtobufExercise(&ExerciseRouterOpenParams); }
};
// Objects with an init_priority are built before ordinary static objects, and lower numbers come
// first, so the registration is in place before static objects without a priority are constructed.
__attribute__((init_priority(150))) RegisterRouterWithStartUp registerRouterWithStartUp;

// A session opens its input through the reader factory: every transport the router reads is
// registered with it before the first one opens, whatever program links the router.
void RegisterInputReaders() {
  kovisrt::RegisterReaders();
  librist::RegisterReaders();
  koviqvtp::RegisterReaders();
  prompeg::RegisterReaders();
}

}  // namespace

// ---- Open parameters.

ZVIORouter::OpenParams::~OpenParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

void ZVIORouter::OpenParams::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

// ---- The implementation's object part.

ZVIORouter::PIMPL::PIMPL(const SharedPointer<Clock>& clock)
    : clock_(Clock::OrSteady(clock)), ioStats_(this), runTimer_(clock_), inputStartTimer_(clock_) {
  pacerCondition_.ConstructorInit();
  routerCondition_.ConstructorInit();
  samplePathMutex_.ConstructorInit();
}

// The order matters: the thread ends first, then the pass-through pacer, the transmuxer and
// reader, the input pacer and its waiting producers, then the muxers, and only after them the TS
// output.
ZVIORouter::PIMPL::~PIMPL() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  SharedPointer<Thread> thread;
  {
    ConditionalVariable::LockGuard guard(routerCondition_);
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
    threadShutdownNow_ = true;
    {
      // A producer waiting for room in the pacer gives up its sample.
      ConditionalVariable::LockGuard pacerGuard(pacerCondition_);
      // The pacer's lock is taken here inside the router's lock. Code that needs both must take
      // them in this order, or two threads could block each other.
      pacerGuard.Broadcast();
    }
    // The session's end may wait for the pass-through pacer to empty: it gives up.
    if (passThroughPacer_.HasObject()) passThroughPacer_->Interrupt();
    // Every wait of the router's thread on this condition checks the stop under its lock, so
    // one broadcast reaches it; its last act is to broadcast that it has stopped.
    guard.Broadcast();
    while (threadState_ == THREAD_STATE_RUNNING) clock_->TimedWait(routerCondition_, -1);
    // The handle moves to a local so that this reference is dropped after the router's lock is
    // released, since the thread needs that lock to finish.
    thread = threadHandle_;
    threadHandle_.reset();
  }
  thread.reset();
  // Its worker writes to the TS output: it ends before the output does.
  if (passThroughPacer_.HasObject()) passThroughPacer_->Stop();
  if (stage1Transmuxer_.HasObject()) {
    stage1Transmuxer_->Close();
    stage1Transmuxer_.reset();
  }
  inputCBufferReader_.reset();
  {
    // A delivery under way ends first.
    Mutex::LockGuard lock(samplePathMutex_);
    samplePathClosed_ = true;
  }
  if (inputStreamPacer_.HasObject()) {
    inputStreamPacer_->Flush();
    {
      // Every producer still waiting for room in the pacer is woken and gone before it is.
      // Counted among them, this wait is woken by each one that leaves (a leaver broadcasts
      // while others are still counted).
      ConditionalVariable::LockGuard guard(pacerCondition_);
      // With two producers waiting, the count goes from 2 to 3, the loop ends when both have left
      // and it is 1, and the last step brings it to 0. With none waiting, the whole step is
      // skipped.
      if (waitingOnInputStreamPacerCounter_ > 0) {
        ++waitingOnInputStreamPacerCounter_;
        guard.Broadcast();
        while (waitingOnInputStreamPacerCounter_ > 1) clock_->TimedWait(pacerCondition_, -1);
        ZVMAF_ASSERT_TEXT(waitingOnInputStreamPacerCounter_ >= 1, "waitingOnInputStreamPacerCounter_ >= 1");
        --waitingOnInputStreamPacerCounter_;
      }
    }
    inputStreamPacer_.reset();
  }
  // The muxers go before tsOutput_, so an output still exists while they are being destroyed.
  rtpMuxerStates_.clear();
  ffmpegMuxerStates_.clear();
  zvmfMuxerStates_.clear();
  tsMuxerState_.reset();
  tsOutput_.reset();
  psiTracker_.reset();
}

Status ZVIORouter::PIMPL::Open(const OpenParams& params) {
  params_ = params;
  logger_ = params_.logger;
  proto::SessionConfig& config = params_.config;
  // Blank ids are filled in the router's own copy of the configuration; the caller's parameters
  // stay as they were, and an id that was given is kept.
  if (String::IsBlank(config.id())) UUID::Generate(*config.mutable_id(), nullptr);
  // The has_input test comes first because mutable_input would create an input in a configuration
  // that has none.
  if (config.has_input() && String::IsBlank(config.input().id())) {
    UUID::Generate(*config.mutable_input()->mutable_id(), nullptr);
  }
  for (proto::IOEndPoint& output : *config.mutable_output()) {
    if (String::IsBlank(output.id())) UUID::Generate(*output.mutable_id(), nullptr);
  }
  ioStats_.Init();
  if (params_.enableIOStats && !ioStats_.HasPipeLine()) {
    ZVMAF_LOG_ERROR(logger_, "%s: Creating IOStats PipeLine.\n", kRouterTag);
    ChangeState(STATE_INIT_ERROR);
    return STATUS_ERROR;
  }
  ChangeState(STATE_INIT_START);
  // Taken after ChangeState, so the callback does not run under this lock. It is then held until
  // guard.Wait gives it up, so a change of threadState_ made under the lock cannot slip in before
  // the wait.
  ConditionalVariable::LockGuard guard(routerCondition_);
  threadState_ = THREAD_STATE_STARTING;
  if (!Thread::Create(threadHandle_, [this] { MainThreadFunction(); }, "ZVIORouter")) {
    threadState_ = THREAD_STATE_UNSET;
    ZVMAF_LOG_ERROR(logger_, "%s: Error Creating ZVIORouter Thread.\n", kRouterTag);
    // ChangeState may run the caller's callback, so the lock is given up before it.
    guard.UnLock();
    ChangeState(STATE_INIT_ERROR);
    return STATUS_ERROR;
  }
  ZVMAF_ASSERT_TEXT(threadHandle_.HasObject(), "threadHandle_");
  while (threadState_ == THREAD_STATE_STARTING) guard.Wait();
  // Success says only that the thread has left its starting state, not that inputs or outputs are
  // set up.
  return STATUS_SUCCESS;
}

// Returns the running number of the change, which is at least 1. Repeated states are counted too,
// even when the callback is not called for them.
int64_t ZVIORouter::PIMPL::ChangeState(uint32_t state) {
  const uint32_t old = state_.exchange(state);
  const StateRow* row = FindState(state);
  if (state == STATE_INIT_ERROR) {
    ioStats_.finalPipeLineState_ = ios::STATE_INIT_ERROR;
    ZVMAF_LOG_ERROR(logger_, "%s: Initialization Failure.\n", kRouterTag);
  } else if (row == nullptr) {
    // An unlisted state is still stored, shown to the statistics as STATE_UNKNOWN and passed to
    // the callback.
    ZVMAF_LOG_NOTICE(logger_, "%s: FIXME: Invalid/Unsupported StateChange.\n", kRouterTag);
  } else if (row->line != nullptr) {
    ZVMAF_LOG_NOTICE(logger_, row->line, kRouterTag);
  }
  if (ioStats_.ioStatsPipeLine_.HasObject()) ioStats_.ioStatsPipeLine_->SetState(StateToIOStatsState(state));
  // A repeated state is not reported, except while the counter is below 1, so the first change is
  // told even if it equals the initial value. The callback runs on the calling thread; during Open
  // that thread holds the router's exclusive lock, so the callback must not call router methods
  // that take it.
  if (params_.stateCallback && (state != old || stateChangeCounter_ < 1)) params_.stateCallback(state);
  int64_t counter = ++stateChangeCounter_;
  // A counter that has wrapped round restarts at 1.
  if (counter < 1) {
    stateChangeCounter_ = 1;
    counter = 1;
  }
  return counter;
}

// The RUNNING row has no log line, so the message is written here.
void ZVIORouter::PIMPL::ReportRunning() {
  ChangeState(STATE_RUNNING);
  ZVMAF_LOG_NOTICE(logger_, "%s: Initialization Complete.\n", kRouterTag);
}

bool ZVIORouter::PIMPL::SetInputIsSourcePaced(bool sourcePaced) {
  const int32_t method = ChoosePacingMethod(params_.config.input_pacing_method(), sourcePaced);
  inputPacingMethod_ = method;
  ZVMAF_LOG_NOTICE(logger_, "%s: Using Input Stream Pacing Method '%s'.\n", kRouterTag,
                   PacingMethodName(method));
  // Without a TS output there is nobody to tell, which counts as success; the chosen method is
  // already stored.
  if (!tsOutput_.HasObject()) return true;
  const int32_t paced =
      method == ::zvmaf::proto::PACING_METHOD_NONE ? ::zvmaf::proto::TRISTATE_FALSE : ::zvmaf::proto::TRISTATE_TRUE;
  // False means that the output refused, as a closed one does with STATUS_UNOPENED.
  return tsOutput_->SetInputIsPaced(paced) == STATUS_SUCCESS;
}

void ZVIORouter::PIMPL::SignalInput() {
  ConditionalVariable::LockGuard guard(routerCondition_);
  // Set under the lock before the broadcast, so a waiter that checks the flag under the same lock
  // cannot miss it.
  inputSignaled_ = true;
  guard.Broadcast();
}

// The status decides what happens; the sample is used only with STATUS_SUCCESS. Interruption and
// end of stream both signal the input, but only interruption changes the state.
Status ZVIORouter::PIMPL::PushSample(const media::Sample& sample, int32_t status) {
  switch (status) {
    case STATUS_SUCCESS:
      // Samples are taken once the push input runs: before that the outputs are still being
      // set up on the router's thread.
      if (inputMethod_ != INPUT_METHOD_PUSH_SAMPLE || !pushInputReady_) return STATUS_INVALID_STATE;
      // Handled on the producer's own thread, so the push returns only when this call does.
      DeMuxerOutputCB2(sample);
      return STATUS_SUCCESS;
    case STATUS_INTERRUPTED:
      ChangeState(STATE_INTERRUPTED);
      ZVMAF_LOG_NOTICE(logger_, "%s: Push Source Signaled INTR.\n", kRouterTag);
      SignalInput();
      return STATUS_INTERRUPTED;
    case STATUS_EOS:
      ZVMAF_LOG_NOTICE(logger_, "%s: Push Source Signaled EOS.\n", kRouterTag);
      SignalInput();
      return STATUS_EOS;
    // Any other status is logged and handed back; neither the state nor the input signal changes.
    default:
      ZVMAF_LOG_ERROR_IN(logger_, "PushSample", "%s: Push Sample Source Error '%s'.\n", kRouterTag,
                         StatusName(status));
      return static_cast<Status>(status);
  }
}

// ---- The router object.

Status ZVIORouter::Create(SharedPointer<ZVIORouter>& out, const OpenParams& params, const SharedPointer<Clock>& clock) {
  out.reset(new (std::nothrow) ZVIORouter(clock));
  if (!out.HasObject()) return STATUS_INSUFFICIENT_MEMORY;
  const Status status = out->Open(params);
  // A failed open leaves the caller with an empty pointer rather than an unopened router.
  if (status != STATUS_SUCCESS) out.reset();
  return status;
}

ZVIORouter::ZVIORouter(const SharedPointer<Clock>& clock) : clock_(Clock::OrSteady(clock)) { ConstructorInit(); }

void ZVIORouter::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  std::unique_lock<boost::shared_mutex> lock(lock_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ZVMAF_ASSERT_TEXT(!pimpl_.HasObject(), "!pimpl_.HasObject()");
}

// Waits for the session's thread to stop, so the last reference must not be dropped on that
// thread.
ZVIORouter::~ZVIORouter() {
  std::unique_lock<boost::shared_mutex> lock(lock_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  pimpl_.reset();
  magic_ = 0;
}

Status ZVIORouter::Open(const OpenParams& params) {
  // Done on each open and before the lock is taken, so the registrations must bear repeated and
  // concurrent calls.
  RegisterInputReaders();
  std::unique_lock<boost::shared_mutex> lock(lock_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // Opening again ends the earlier session completely before the new one is built.
  pimpl_.reset();
  ZVMAF_ASSERT_TEXT(!pimpl_.HasObject(), "!pimpl_.HasObject()");
  pimpl_.reset(new (std::nothrow) PIMPL(clock_));
  if (!pimpl_.HasObject()) return STATUS_INSUFFICIENT_MEMORY;
  const Status status = pimpl_->Open(params);
  if (status != STATUS_SUCCESS) pimpl_.reset();
  return status;
}

// The sample is dereferenced whatever the status, so even an end-of-stream call must pass a sample
// object.
Status ZVIORouter::PushSample(const media::Sample* sample, int32_t status) {
  ZVMAF_ASSERT_TEXT(sample != nullptr, "sample != NULL");
  // Shared, so several producers can push at once; held through the call, so Close waits until the
  // push has returned.
  std::shared_lock<boost::shared_mutex> lock(lock_);
  if (!pimpl_.HasObject()) return STATUS_INVALID_STATE;
  return pimpl_->PushSample(*sample, status);
}

Status ZVIORouter::PushSample(const media::Sample& sample) { return PushSample(&sample, STATUS_SUCCESS); }

uint32_t ZVIORouter::GetState() {
  std::shared_lock<boost::shared_mutex> lock(lock_);
  // Zero stands for no session: before a successful open, after a failed one or after Close.
  return pimpl_.HasObject() ? pimpl_->state_.load() : 0;
}

SharedPointer<IOStats::PipeLine> ZVIORouter::GetIOStatsPipeLine() {
  std::shared_lock<boost::shared_mutex> lock(lock_);
  return pimpl_.HasObject() ? pimpl_->ioStats_.ioStatsPipeLine_ : SharedPointer<IOStats::PipeLine>();
}

// Blocks until the session's thread has stopped. Closing again finds nothing to release and also
// succeeds.
Status ZVIORouter::Close() {
  std::unique_lock<boost::shared_mutex> lock(lock_);
  pimpl_.reset();
  return STATUS_SUCCESS;
}

const char* ZVIORouter::StateToCString(uint32_t state) {
  const StateRow* row = FindState(state);
  // STATE_RESTART is also listed as "UNKNOWN", so that name alone does not prove an unlisted code.
  return row != nullptr ? row->name : "UNKNOWN";
}

int32_t ZVIORouter::StateToIOStatsState(uint32_t state) {
  const StateRow* row = FindState(state);
  // Several router states can share one result: SETUP_INPUTS and SETUP_OUTPUTS both give
  // STATE_INITIALIZING.
  return row != nullptr ? row->ioStatsState : ios::STATE_UNKNOWN;
}

}  // namespace zviorouter
}  // namespace zvmaf
