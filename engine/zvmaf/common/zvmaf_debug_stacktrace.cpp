/*
 * Captures call stacks in two phases: DoDumpStack collects raw return addresses and the caller's
 * identity on the thread being traced, and DoStackTrace later turns the addresses into function
 * names, files and lines. The immediate forms run both phases in the calling thread; the
 * asynchronous forms capture there and queue the dump for one worker thread, which resolves it and
 * then calls back or prints. The shared back-end state, the worker, its queue and the queue limit
 * live in one TracerState behind one lock. That lock is given up while the shared state is built
 * and while a job runs, because both can be slow.
 */
#include "zvmaf/common/zvmaf_debug_stacktrace.h"

#include <backtrace.h>
#include <cxxabi.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <list>
#include <new>

#include <limits.h>
#include <unistd.h>

#include "zvmaf/common/zvmaf_compat_time.h"
#include "zvmaf/common/zvmaf_conditional_variable.h"
#include "zvmaf/common/zvmaf_global_common.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_thread.h"
#include "zvmaf/common/zvmaf_timer.h"
#include "zvmaf/common/zvmaf_timestamp.h"

namespace zvmaf {
namespace {

// readlink does not terminate the text it writes, so the string is built from the returned length.
// A failed or empty read is reported and gives an empty string.
std::string ExecutablePath() {
  char path[PATH_MAX + 1];
  const ssize_t length = ::readlink("/proc/self/exe", path, PATH_MAX);
  if (length <= 0) {
    ZVMAF_ERROR_PRINTF("Obtaining Executable Path.\n");
    return std::string();
  }
  return std::string(path, static_cast<size_t>(length));
}

// Read without the Globals mutex: a trace is also taken on the fatal path, whose failing
// code may hold that mutex.
std::string ProgramDescription() {
  const char* buffer = Globals::GetProgramDescBuffer();
  const uint64_t length = Globals::GetProgramDescLength();
  if (buffer == nullptr || length == 0) return std::string();
  return std::string(buffer, static_cast<size_t>(length));
}

bool IsPrintableOrSpace(const std::string& text) { return String::IsPrintableOrSpace(text); }

std::string HexDump(const std::string& data) {
  String::PrintBinaryParams params(String::PrintBinaryParams::CONFIG_NGHU);
  params.groupSeparator_ = "";
  params.lineSeparator_ = "\n    ";
  params.extraText_ = "";
  params.ellipsis_ = "...";
  params.maxGroups_ = 0;
  params.groupSize_ = 0;
  params.groupsPerLine_ = 0;
  return String::PrintBinaryData(data, params);
}

// The time text of a nanosecond time stamp.
std::string TimeTextNS(int64_t ns) {
  const TimeStamp stamp(ns, kTimeBaseNanoSeconds);
  return Compat::StrFTimeLocal(stamp, TIME_FORMAT_YMD4Z);
}

// ---------------------------------------------------------------------------------------
// Process-wide state of the tracer. One lock guards the creation of the shared back-end
// state, the worker's queue and state, and the limit; the worker and its clients wait on it.

struct TracerState {
  // The condition is initialised here, so it is ready for locking before Tracer() hands the record
  // to its first caller.
  TracerState() { cond.ConstructorInit(); }

  ConditionalVariable cond;
  // Built on first demand and then shared. It stays null after a failed creation, which lets a
  // later caller try again.
  backtrace_state* mtState = nullptr;
  // True while one thread builds mtState with the lock released; other callers wait until it is
  // false.
  bool generatingMTState_ = false;
  backtrace_state* workAroundState = nullptr;
  // Limits the jobs waiting in the queue. The job being resolved has already left the queue and
  // does not count.
  uint64_t maxUnResolved = 100;
  // Being the last member it is destroyed first, while cond, which the worker's destructor locks,
  // still exists.
  SharedPointer<DebugStackTrace::Trace::WorkerThread> gTraceWorkerThread_;
};

// A function-local static is built on first use, under the language's own guard, so the tracer
// does not depend on the construction order of other static objects.
TracerState& Tracer() {
  static TracerState state;
  return state;
}

using TracerLock = ConditionalVariable::LockGuard;

// The wait is bounded and may end without the awaited change, so each caller loops and tests its
// condition again.
void WaitStep(TracerLock& lock) { lock.TimedWait(100); }

}  // namespace

// ---------------------------------------------------------------------------------------
// Records.

DebugStackTrace::Frame::Frame() : pc_(0), line_(0), magic_(MAGIC) {}
DebugStackTrace::Frame::~Frame() { magic_ = 0; }

// A start time of -1 stands for unknown; ToString prints UNKNOWN for any value that is not above
// zero.
DebugStackTrace::Trace::Trace()
    : startTime_(-1),
      dumpParentProcessID_(0),
      dumpProcessID_(0),
      dumpThreadID_(0),
      dumpTime_(0),
      traceParentProcessID_(0),
      traceProcessID_(0),
      traceThreadID_(0),
      traceTime_(0),
      timeStampDelta_(0),
      magic_(MAGIC) {}

// The magic value is checked and then cleared, so destroying the record twice or using it
// afterwards is likely to trip an integrity check.
DebugStackTrace::Trace::~Trace() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

DebugStackTrace::TraceParams::TraceParams()
    : printToStdOut_(false), printToStdErr_(false), magic_(MAGIC) {}
DebugStackTrace::TraceParams::TraceParams(const TraceParams& other)
    : message_(other.message_),
      callback_(other.callback_),
      printToStdOut_(other.printToStdOut_),
      printToStdErr_(other.printToStdErr_),
      magic_(MAGIC) {}
// The magic value is not assigned: the target already carries its own from construction.
DebugStackTrace::TraceParams& DebugStackTrace::TraceParams::operator=(const TraceParams& other) {
  message_ = other.message_;
  callback_ = other.callback_;
  printToStdOut_ = other.printToStdOut_;
  printToStdErr_ = other.printToStdErr_;
  return *this;
}
DebugStackTrace::TraceParams::~TraceParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

namespace {

// Appends the label and the value on one line. Printable text is quoted, so a program called demo
// gives "Name: 'demo'"; other content goes out as hex, so that control bytes cannot disturb the
// layout of the report.
void AppendQuotedOrHex(std::string& out, const char* label, const std::string& value) {
  out += label;
  if (IsPrintableOrSpace(value)) {
    out += " '";
    out += value;
    out += "'\n";
  } else {
    out += " Hex:";
    out += HexDump(value);
    out += "\n";
  }
}

// Identifiers are printed as unsigned 64-bit numbers, so a value of -1 would appear as
// 18446744073709551615.
void AppendUnsigned(std::string& out, int64_t value) {
  out += std::to_string(static_cast<uint64_t>(value));
}

void AppendTimeStamp(std::string& out, int64_t ns) {
  out += "NS:";
  out += std::to_string(ns);
  out += " ";
  out += TimeTextNS(ns);
}

void AppendIDs(std::string& out, int64_t parent, int64_t process, int64_t thread) {
  out += " PProcessID:";
  AppendUnsigned(out, parent);
  out += " ProcessID:";
  AppendUnsigned(out, process);
  out += " ThreadID:";
  AppendUnsigned(out, thread);
  out += "\n";
}

}  // namespace

// Appends to `out` without clearing it, so a caller can put text of its own in front. Empty names,
// descriptions and metadata leave out their whole line.
void DebugStackTrace::Trace::ToString(std::string& out) const {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  out += "StackTrace: ";
  out += header_;
  out += "\n  Program:\n";
  if (!programName_.empty()) AppendQuotedOrHex(out, "    Name:", programName_);
  if (!programDesc_.empty()) AppendQuotedOrHex(out, "    Desc:", programDesc_);
  if (startTime_ > 0) {
    out += "    StartTime: ";
    AppendTimeStamp(out, startTime_);
    out += "\n";
  } else {
    out += "    StartTime: UNKNOWN\n";
  }
  out += "    PProcessID: ";
  AppendUnsigned(out, dumpParentProcessID_);
  out += "\n    ProcessID:  ";
  AppendUnsigned(out, dumpProcessID_);
  out += "\n    ThreadID:   ";
  AppendUnsigned(out, dumpThreadID_);
  out += "\n  Dump: ";
  AppendIDs(out, dumpParentProcessID_, dumpProcessID_, dumpThreadID_);
  out += "    TimeStamp: ";
  AppendTimeStamp(out, dumpTime_);
  out += "\n  Trace:";
  AppendIDs(out, traceParentProcessID_, traceProcessID_, traceThreadID_);
  out += "    TimeStamp: ";
  AppendTimeStamp(out, traceTime_);
  out += "\n  TimeStampDelta: NS:";
  out += std::to_string(timeStampDelta_);
  out += "\n";
  if (!metaData_.empty()) AppendQuotedOrHex(out, "  MetaData:", metaData_);
  out += "  Frames:\n";
  // Holds the frame index and the address, whose texts have a small bounded width. Function and
  // file names are appended directly to the string because demangled names can be far longer than
  // this buffer.
  char line[64];
  for (size_t i = 0; i < frames_.size(); ++i) {
    const Frame& frame = frames_[i];
    std::snprintf(line, sizeof(line), "    %03d:", static_cast<int>(i));
    out += line;
    // A frame with neither name nor address shows its index alone. Frame 7 at address 0x401136 in
    // main gives "    007: 0x0000000000401136 main".
    if (!frame.function_.empty() || frame.pc_ != 0) {
      std::snprintf(line, sizeof(line), " 0x%016llX", static_cast<unsigned long long>(frame.pc_));
      out += line;
      if (!frame.function_.empty()) {
        out += " ";
        out += frame.function_;
      }
    }
    out += "\n";
    if (!frame.file_.empty()) {
      out += "      ";
      out += frame.file_;
      if (frame.line_ != 0) {
        out += ":";
        out += std::to_string(frame.line_);
      }
      out += "\n";
    }
  }
}

std::string DebugStackTrace::Trace::ToString() const {
  std::string out;
  ToString(out);
  return out;
}

// ---------------------------------------------------------------------------------------
// Dumps and back ends.

DebugStackTrace::Dump::Dump() : magic_(MAGIC) {}
DebugStackTrace::Dump::~Dump() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

DebugStackTrace::Dump::Actual::Actual(uint32_t backEnd) : backEnd_(backEnd), magic_(MAGIC) {}
DebugStackTrace::Dump::Actual::~Actual() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

bool DebugStackTrace::Dump::Actual::DoStackTrace(SharedPointer<Trace>& trace) {
  // A null message leaves the metadata recorded at capture time in place.
  return DoStackTrace(trace, nullptr, 0);
}

bool DebugStackTrace::Dump::Actual::DoStackTrace(SharedPointer<Trace>& trace,
                                                  const std::string& message) {
  // An empty string has size 0 and so also keeps the metadata recorded at capture.
  return DoStackTrace(trace, message.data(), message.size());
}

namespace {

// The program part and the capturing thread's identity, common to every back end.
void FillDumpPart(DebugStackTrace::Trace& trace, bool executableWhenUnnamed, const char* message,
                  size_t length) {
  // DoDumpStack calls this on the thread being traced, so the identifiers and the time below
  // describe that thread at the moment of capture.
  trace.startTime_ = Globals::GetStartTime();
  trace.programName_ = GetGLProgramNameBuffer();
  // The executable's path stands in for a missing program name only when the back end asks for it:
  // LIBBACKTRACE does, while NNULL leaves the name empty.
  if (trace.programName_.empty() && executableWhenUnnamed) trace.programName_ = ExecutablePath();
  trace.programDesc_ = ProgramDescription();
  trace.dumpParentProcessID_ = Thread::GetParentProcessID();
  trace.dumpProcessID_ = Thread::GetProcessID();
  trace.dumpThreadID_ = Thread::GetThreadID();
  trace.dumpTime_ = Timer::GetSystemClockNow();
  if (message != nullptr && length > 0) trace.metaData_.assign(message, length);
}

void FillTracePart(DebugStackTrace::Trace& trace) {
  // These identify the thread that resolves the dump. For an asynchronous trace that is the
  // worker, so they can differ from the dump's identifiers.
  trace.traceParentProcessID_ = Thread::GetParentProcessID();
  trace.traceProcessID_ = Thread::GetProcessID();
  trace.traceThreadID_ = Thread::GetThreadID();
  trace.traceTime_ = Timer::GetSystemClockNow();
  // The time from capture to resolution. For a queued dump it includes the wait in the queue:
  // captured at 1000 ns and resolved at 5000 ns gives 4000. A system clock set back in between can
  // make it negative.
  trace.timeStampDelta_ = trace.traceTime_ - trace.dumpTime_;
}

void EnsureTrace(SharedPointer<DebugStackTrace::Trace>& trace) {
  // An existing record is kept, so resolution adds to what the capture wrote instead of starting
  // afresh.
  if (!trace.HasObject()) trace.reset(new DebugStackTrace::Trace());
  ZVMAF_ASSERT(trace.HasObject());
}

void LibBackTraceErrorCB(void* /*data*/, const char* message, int errorNumber) {
  ZVMAF_ERROR_PRINTF("LibBackTrace Error: errorNumber:%d Message:%s\n", errorNumber,
                     message != nullptr ? message : "???");
}

}  // namespace

// Keeps the addresses of one captured stack until they are resolved. The C library hands `this`
// back to the static callbacks as an untyped pointer, and they append to pcs_ during the capture
// and to the trace's frames during resolution.
class DebugStackTrace::Dump::Actual::LIBBACKTRACE : public DebugStackTrace::Dump::Actual {
 public:
  LIBBACKTRACE() : Actual(BACKEND_LIBBACKTRACE), resolved_(false), magic_(MAGIC) {
    // Stacks of up to 64 addresses are then collected without growing the vector in the middle of
    // the walk.
    pcs_.reserve(64);
  }
  ~LIBBACKTRACE() override {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
  }

  // Kept out of line so that the frames to skip are always the same ones.
  __attribute__((noinline)) bool DoDumpStack(const char* message, size_t length,
                                             int skip) override {
    EnsureTrace(trace_);
    trace_->header_ = "LIBBACKTRACE";
    FillDumpPart(trace_.GetRef(), true, message, length);
    backtrace_state* state = DebugStackTrace::LibBackTraceMTState();
    if (state == nullptr) {
      ZVMAF_ERROR_PRINTF("Failed to Create BackTrace State.\n");
      // Returning false makes Capture drop the dump, so its callers see an empty pointer.
      return false;
    }
    // This walk collects addresses only and leaves the symbol lookup for later. A non-zero result
    // from SimpleCB ends it early, but the addresses gathered so far are kept and the dump still
    // counts as captured.
    if (backtrace_simple(state, skip, &SimpleCB, &LibBackTraceErrorCB, this) != 0) {
      ZVMAF_ERROR_PRINTF("Failed to Retrieve BackTrace.\n");
    }
    return true;
  }

  using Actual::DoStackTrace;
  bool DoStackTrace(SharedPointer<Trace>& trace, const char* message, size_t length) override {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    if (resolved_) {
      if (message != nullptr && length > 0 && trace_.HasObject()) {
        trace_->metaData_.assign(message, length);
      }
      return true;
    }
    // Set before the work starts: FullCB appends to the trace, so a second pass over pcs_ would
    // list the same frames again.
    resolved_ = true;
    EnsureTrace(trace_);
    trace_->header_ = "LIBBACKTRACE";
    if (message != nullptr && length > 0) trace_->metaData_.assign(message, length);

    backtrace_state* state = DebugStackTrace::LibBackTraceMTState();
    // Without a state the trace is still completed and handed out, with its header and identity
    // but no frames.
    if (state == nullptr) {
      ZVMAF_ERROR_PRINTF("Failed to Create BackTrace State.\n");
    } else {
      bool reported = false;
      // One address can yield several frames, because the library calls FullCB once for each
      // function inlined there. If c is inlined into b, a single address gives a frame for c and
      // then one for b, so frame numbers need not match positions in pcs_.
      for (uint64_t pc : pcs_) {
        // The lookup stands before the test of `reported`, so the remaining addresses are still
        // resolved after a failure and only the message is limited to one.
        if (backtrace_pcinfo(state, static_cast<uintptr_t>(pc), &FullCB, &LibBackTraceErrorCB,
                             this) != 0 &&
            !reported) {
          ZVMAF_ERROR_PRINTF("Failed to Retrieve BackTrace.\n");
          reported = true;
        }
      }
    }
    FillTracePart(trace_.GetRef());
    trace = trace_;
    return true;
  }

 private:
  // Compares the magic value before the pointer is used as this class. It returns null instead of
  // aborting, so that a callback can report the problem and stop the library's walk.
  static LIBBACKTRACE* Checked(void* data) {
    auto* self = static_cast<LIBBACKTRACE*>(data);
    if (self == nullptr || self->magic_ != MAGIC) return nullptr;
    return self;
  }

  // Called once for each stack frame, innermost first. Returning 0 continues the walk; any other
  // value ends it.
  static int SimpleCB(void* data, uintptr_t pc) {
    LIBBACKTRACE* self = Checked(data);
    if (self == nullptr) {
      ZVMAF_ERROR_PRINTF("FIXME: InValid Object Pointer.\n");
      return -1;
    }
    // A runaway recursion is cut off here: the innermost MAX_FRAMES addresses stay and the outer
    // callers are missing from the trace.
    if (self->pcs_.size() >= static_cast<size_t>(MAX_FRAMES)) {
      ZVMAF_ERROR_PRINTF("StackFrame Depth Exceeds Maximum '%d'.\n", MAX_FRAMES);
      return -1;
    }
    self->pcs_.push_back(static_cast<uint64_t>(pc));
    self->pcCount_ = self->pcs_.size();
    return 0;
  }

  // Any text argument may be null when the debug information has no answer; such a frame still
  // records its address.
  static int FullCB(void* data, uintptr_t pc, const char* file, int line, const char* function) {
    LIBBACKTRACE* self = Checked(data);
    if (self == nullptr || !self->trace_.HasObject()) {
      ZVMAF_ERROR_PRINTF("FIXME: InValid Object Pointer.\n");
      return -1;
    }
    Frame frame;
    if (function != nullptr) {
      int status = -1;
      char* demangled = abi::__cxa_demangle(function, nullptr, nullptr, &status);
      // Names that are not mangled C++ names, such as main, fail to demangle and are kept as they
      // are, while _ZN5zvmaf3FooEv becomes zvmaf::Foo().
      frame.function_ = (status == 0 && demangled != nullptr) ? demangled : function;
      // The demangler allocates its result with malloc. The frame has copied the text by now, and
      // freeing null after a failure does nothing.
      std::free(demangled);
    }
    frame.pc_ = static_cast<uint64_t>(pc);
    if (file != nullptr) frame.file_ = file;
    frame.line_ = line;
    self->trace_->frames_.push_back(std::move(frame));
    return 0;
  }

  bool resolved_;
  SharedPointer<Trace> trace_;
  std::vector<uint64_t> pcs_;
  size_t pcCount_ = 0;
  // Separate from the base class's magic value: this destructor clears its own, and the base
  // destructor then checks the other. With one shared field that second check would fail on every
  // destruction.
  uint32_t magic_;
};

// A back end without a stack walk. Its traces carry the header, program, identities and times but
// an empty frame list, and both phases still report success.
class DebugStackTrace::Dump::Actual::NNULL : public DebugStackTrace::Dump::Actual {
 public:
  NNULL(uint32_t backEnd, const char* name) : Actual(backEnd), name_(name) {}

  bool DoDumpStack(const char* message, size_t length, int /*skip*/) override {
    EnsureTrace(trace_);
    trace_->header_ = name_;
    FillDumpPart(trace_.GetRef(), false, message, length);
    return true;
  }

  using Actual::DoStackTrace;
  bool DoStackTrace(SharedPointer<Trace>& trace, const char* message, size_t length) override {
    // There is no guard against repeated calls here: without frames to append, another call only
    // refreshes the metadata, the identifiers and the times.
    EnsureTrace(trace_);
    trace_->header_ = name_;
    if (message != nullptr && length > 0) trace_->metaData_.assign(message, length);
    FillTracePart(trace_.GetRef());
    trace = trace_;
    return trace.HasObject();
  }

 protected:
  SharedPointer<Trace> trace_;
  std::string name_;
};

// Selecting this back end does not fail. The caller receives a trace without frames whose header
// says that the back end is unsupported.
class DebugStackTrace::Dump::Actual::EXECINFO : public DebugStackTrace::Dump::Actual::NNULL {
 public:
  EXECINFO() : NNULL(BACKEND_EXECINFO, "EXECINFO [UNSUPPORTED in the Build]"), magic_(MAGIC) {}
  ~EXECINFO() override {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
  }

 private:
  uint32_t magic_;
};

// ---------------------------------------------------------------------------------------
// The shared back-end state.

backtrace_state* DebugStackTrace::LibBackTraceMTState() {
  // Returns the process-wide state, or null when it cannot be created. Callers must not hold the
  // tracer's lock, since both paths below take it.
  TracerState& tracer = Tracer();
  if (!LibBackTraceStateIsInitialized()) {
    ZVMAF_WARN_PRINTF(
        "DebugStackTrace Static Global State is not Initialized. Implementing Work Around.\n");
    // libbacktrace states cannot be freed, so one made per call would leak on every trace:
    // the work-around state is made once, threaded because every caller shares it.
    TracerLock lock(tracer.cond);
    if (tracer.workAroundState == nullptr) {
      const char* name = GetGLProgramNameBuffer();
      // An empty program name is passed as null, which leaves it to the library to find the
      // running executable.
      tracer.workAroundState = backtrace_create_state(name[0] != '\0' ? name : nullptr, 1,
                                                      &LibBackTraceErrorCB, nullptr);
      if (tracer.workAroundState == nullptr) {
        ZVMAF_ERROR_PRINTF("Failed to Create BackTrace State.\n");
      }
    }
    return tracer.workAroundState;
  }

  TracerLock lock(tracer.cond);
  while (tracer.generatingMTState_) WaitStep(lock);
  // Threads that waited for a creation that failed arrive here with a null state, and then one of
  // them makes the next attempt while the others wait again.
  if (tracer.mtState != nullptr) return tracer.mtState;

  // Creation reads the executable's debug information and may take a while; other
  // threads wait for it instead of creating a second state.
  tracer.generatingMTState_ = true;
  // The flag, not the lock, now keeps other threads from creating a state, so the rest of the
  // tracer stays usable during the slow work.
  lock.UnLock();
  backtrace_state* state = backtrace_create_state(nullptr, 1, &LibBackTraceErrorCB, nullptr);
  if (state == nullptr) ZVMAF_ERROR_PRINTF("Failed to Create BackTrace State.\n");
  lock.Lock();
  ZVMAF_ASSERT(tracer.generatingMTState_);
  // The result is stored and the flag cleared under the lock before the broadcast, so a woken
  // thread sees both changes together.
  tracer.mtState = state;
  tracer.generatingMTState_ = false;
  lock.Broadcast();
  return tracer.mtState;
}

// ---------------------------------------------------------------------------------------
// Immediate forms.

namespace {

// Every value other than BACKEND_EXECINFO selects LIBBACKTRACE. A failed allocation of the object
// gives an empty pointer rather than an exception.
SharedPointer<DebugStackTrace::Dump::Actual> NewDump(DebugStackTrace::BackEnd backEnd) {
  using Actual = DebugStackTrace::Dump::Actual;
  if (backEnd == DebugStackTrace::BACKEND_EXECINFO) {
    return SharedPointer<Actual>(new (std::nothrow) Actual::EXECINFO());
  }
  return SharedPointer<Actual>(new (std::nothrow) Actual::LIBBACKTRACE());
}

// Out of line, with the back end's DoDumpStack and the public operation these are the
// tracer's three frames that every capture leaves out.
__attribute__((noinline)) SharedPointer<DebugStackTrace::Dump::Actual> Capture(
    DebugStackTrace::BackEnd backEnd, const std::string* message) {
  SharedPointer<DebugStackTrace::Dump::Actual> dump = NewDump(backEnd);
  if (!dump.HasObject()) return dump;
  const bool captured =
      (message != nullptr) ? dump->DoDumpStack(message->data(), message->size(),
                                               DebugStackTrace::SKIP_FRAMES)
                           : dump->DoDumpStack(nullptr, 0, DebugStackTrace::SKIP_FRAMES);
  // A failed capture is turned into an empty pointer, so callers need only test HasObject.
  if (!captured) dump.reset();
  // Keeps this frame from turning into a tail call, which would shift the frames skipped.
  __asm__ volatile("" ::: "memory");
  return dump;
}

bool Resolve(SharedPointer<DebugStackTrace::Dump::Actual>& dump,
             SharedPointer<DebugStackTrace::Trace>& trace) {
  // Cleared first, so that after a failure the caller does not take an older trace for the new
  // one.
  trace.reset();
  if (!dump.HasObject()) return false;
  return dump->DoStackTrace(trace) && trace.HasObject();
}

std::string Format(const SharedPointer<DebugStackTrace::Trace>& trace, bool ok) {
  if (!ok || !trace.HasObject()) return "StackTrace: Failed.";
  return trace->ToString();
}

}  // namespace

// Captures and resolves in the calling thread, so it returns only after the symbol lookup is done.
// A failure in either phase gives the text "StackTrace: Failed."
__attribute__((noinline)) std::string DebugStackTrace::ToString(BackEnd backEnd) {
  SharedPointer<Dump::Actual> dump = Capture(backEnd, nullptr);
  SharedPointer<Trace> trace;
  const bool ok = Resolve(dump, trace);
  return Format(trace, ok);
}

__attribute__((noinline)) std::string DebugStackTrace::ToString(const std::string& message,
                                                                BackEnd backEnd) {
  SharedPointer<Dump::Actual> dump = Capture(backEnd, &message);
  SharedPointer<Trace> trace;
  const bool ok = Resolve(dump, trace);
  return Format(trace, ok);
}

// Returns true only with a trace present; when the capture or the resolution fails, `trace` is
// left empty.
__attribute__((noinline)) bool DebugStackTrace::StackTrace(SharedPointer<Trace>& trace,
                                                           BackEnd backEnd) {
  SharedPointer<Dump::Actual> dump = Capture(backEnd, nullptr);
  return Resolve(dump, trace);
}

__attribute__((noinline)) bool DebugStackTrace::StackTrace(SharedPointer<Trace>& trace,
                                                           const std::string& message,
                                                           BackEnd backEnd) {
  SharedPointer<Dump::Actual> dump = Capture(backEnd, &message);
  return Resolve(dump, trace);
}

// Stops after the first phase: the addresses are recorded now and the symbol lookup is left until
// DoStackTrace is called on the dump. Any dump passed in is replaced, by an empty pointer on
// failure.
__attribute__((noinline)) bool DebugStackTrace::DumpStack(SharedPointer<Dump::Actual>& dump,
                                                          BackEnd backEnd) {
  dump = Capture(backEnd, nullptr);
  return dump.HasObject();
}

__attribute__((noinline)) bool DebugStackTrace::DumpStack(SharedPointer<Dump::Actual>& dump,
                                                          const std::string& message,
                                                          BackEnd backEnd) {
  dump = Capture(backEnd, &message);
  return dump.HasObject();
}

// ---------------------------------------------------------------------------------------
// The asynchronous worker.

class DebugStackTrace::Trace::WorkerThread : private NonCopyable {
 public:
  class Actual;

  // Gives callers that hold the interface access to Enqueue and Trim, which exist only in the
  // concrete class.
  virtual Actual* GetActual() = 0;
  virtual ~WorkerThread() = default;
};

// Owns one thread and a first-in, first-out queue of dumps. The thread starts with the first
// Enqueue, and the tracer's lock guards the queue and state_.
class DebugStackTrace::Trace::WorkerThread::Actual : public DebugStackTrace::Trace::WorkerThread {
 public:
  // Holds its own copy of the parameters and a reference to the dump, because the requesting call
  // has usually returned before the worker reaches the job.
  struct Job {
    int64_t queueTime;
    SharedPointer<DebugStackTrace::Dump::Actual> dump;
    DebugStackTrace::TraceParams params;
  };

  Actual() : state_(0), stopRequest_(0), magic_(MAGIC) {}

  Actual* GetActual() override { return this; }

  ~Actual() override {
    const bool isInitialized = StackTraceStaticInitFinished();
    ZVMAF_ASSERT(isInitialized);
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    TracerState& tracer = Tracer();
    SharedPointer<Thread> worker;
    {
      TracerLock lock(tracer.cond);
      ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
      magic_ = 0;
      stopRequest_.exchange(1);
      // The idle worker waits without a time limit, so each pass wakes it to see the stop request,
      // and WaitStep gives up the lock so that it can run. A worker busy with a job finishes that
      // job first.
      while (state_ == 2) {
        lock.Broadcast();
        WaitStep(lock);
      }
      // The thread reference moves to a local variable, so the join happens after this block has
      // released the lock.
      worker.Swap(thread_);
    }
    // The last reference joins the worker, which has left its loop by now.
    worker.reset();
    // Jobs still queued are dropped unresolved, and their callbacks do not run.
    jobs_.clear();
  }

  // Queues one dump for resolution; called with the tracer's lock held.
  Status Enqueue(TracerLock& lock, TracerState& tracer,
                 const SharedPointer<DebugStackTrace::Dump::Actual>& dump,
                 const DebugStackTrace::TraceParams& params) {
    if (state_ == 0) {
      // Marks the start as under way, so that another caller entering during the waits below does
      // not create a second thread.
      state_ = 1;
      bool created = false;
      try {
        created = Thread::Create(thread_, [this] { ThreadFunction(); }, nullptr);
      } catch (...) {
        created = false;
      }
      if (!created) {
        ZVMAF_ERROR_PRINTF("Creating Worker Thread.\n");
        std::perror("");
        // The failure is permanent, as nothing sets the state back to 0: this request returns
        // STATUS_INSUFFICIENT_MEMORY and later ones get STATUS_INVALID_STATE.
        state_ = -1;
        stopRequest_.exchange(1);
        lock.Broadcast();
        return STATUS_INSUFFICIENT_MEMORY;
      }
    }
    while (state_ == 1) WaitStep(lock);
    if (state_ != 2) {
      ZVMAF_ERROR_PRINTF("Worker Thread is not Running.\n");
      std::perror("");
      lock.Broadcast();
      return STATUS_INVALID_STATE;
    }
    // With the limit at 100, a request that finds 100 jobs waiting is refused; a limit of 0
    // refuses every request.
    if (jobs_.size() >= tracer.maxUnResolved) {
      lock.Broadcast();
      return STATUS_BUFFER_QUEUE_FULL;
    }
    SharedPointer<Job> newJob(new Job{Timer::GetSystemClockNow(), dump, params});
    ZVMAF_ASSERT(newJob.HasObject());
    jobs_.push_back(newJob);
    // The condition is shared by all users of the tracer, so every waiter is woken; those not
    // concerned test their own condition and wait again.
    lock.Broadcast();
    return STATUS_SUCCESS;
  }

  // Drops the newest jobs beyond `limit`; called with the tracer's lock held.
  void Trim(uint64_t limit) {
    while (jobs_.size() > limit) jobs_.pop_back();
  }

 private:
  void ThreadFunction() {
    const long long processID = static_cast<long long>(Thread::GetProcessID());
    const long long threadID = static_cast<long long>(Thread::GetThreadID());
    std::fprintf(stdout,
                 "ZVMAF::DebugStackTrace::Trace::WorkerThread::Actual Thread (%lld:%lld) Started.\n",
                 processID, threadID);
    std::fflush(stdout);
    TracerState& tracer = Tracer();
    // Enqueue holds this lock while it creates the thread, so the state is first read once Enqueue
    // gives the lock up in its wait.
    TracerLock lock(tracer.cond);
    if (state_ == 1) {
      state_ = 2;
    } else {
      ZVMAF_ERROR_PRINTF("UnExpected Thread State.\n");
      stopRequest_.exchange(1);
    }
    lock.Broadcast();
    for (;;) {
      // Tested before the queue, so a stop request takes effect even while jobs are waiting.
      if (stopRequest_.load() != 0) {
        std::fprintf(
            stdout,
            "ZVMAF::DebugStackTrace::Trace::WorkerThread::Actual Thread (%lld:%lld) Stopped.\n",
            processID, threadID);
        std::fflush(stdout);
        // Only a running worker becomes stopped. The broadcast that follows releases the
        // destructor from its loop.
        if (state_ == 2) state_ = 3;
        lock.Broadcast();
        return;
      }
      if (jobs_.empty()) {
        // The wait has no time limit, so every change this thread must notice has to be followed
        // by a broadcast under the lock.
        lock.Wait();
        continue;
      }
      SharedPointer<Job> job = jobs_.front();
      jobs_.pop_front();
      // Released while the job runs: resolution takes this same lock in LibBackTraceMTState, a
      // callback may queue further traces, and other threads must be able to add jobs meanwhile.
      lock.UnLock();
      Run(job);
      // Dropped before the lock is taken again, so that releasing the dump and whatever the
      // callback holds happens outside the lock.
      job.reset();
      lock.Lock();
    }
  }

  static void Run(const SharedPointer<Job>& job) {
    if (!job.HasObject() || !job->dump.HasObject()) {
      ZVMAF_ERROR_PRINTF("InValid Job!\n");
      return;
    }
    SharedPointer<DebugStackTrace::Trace> trace;
    if (!job->dump->DoStackTrace(trace, job->params.message_)) {
      ZVMAF_ERROR_PRINTF("Error calling DoStackTrace().\n");
    }
    // Without a trace, neither the callback nor the printing takes place.
    if (!trace.HasObject()) return;
    // Runs on the worker thread, so a slow callback delays all jobs behind it.
    if (job->params.callback_) job->params.callback_(trace);
    if (job->params.printToStdOut_ || job->params.printToStdErr_) {
      const std::string text = trace->ToString();
      if (job->params.printToStdOut_) std::cout << text << std::endl;
      if (job->params.printToStdErr_) std::cerr << text << std::endl;
    }
  }

  std::list<SharedPointer<Job>> jobs_;
  // 0 is not started, 1 starting, 2 running, 3 stopped and -1 failed to start. A normal life runs
  // 0, 1, 2, 3, and jobs are accepted only in state 2.
  int32_t state_;
  SharedPointer<Thread> thread_;
  std::atomic<uint32_t> stopRequest_;
  uint32_t magic_;
};

namespace {

Status DoWork(const SharedPointer<DebugStackTrace::Dump::Actual>& dump,
              const DebugStackTrace::TraceParams& params) {
  using Worker = DebugStackTrace::Trace::WorkerThread;
  const bool isInitialized = StackTraceStaticInitFinished();
  ZVMAF_ASSERT(isInitialized);
  TracerState& tracer = Tracer();
  TracerLock lock(tracer.cond);
  // The worker is made by the first request. Test and creation share one hold of the lock, so
  // simultaneous first requests end up with the same worker.
  if (!tracer.gTraceWorkerThread_.HasObject()) {
    tracer.gTraceWorkerThread_.reset(new Worker::Actual());
  }
  ZVMAF_ASSERT(tracer.gTraceWorkerThread_.HasObject());
  return tracer.gTraceWorkerThread_->GetActual()->Enqueue(lock, tracer, dump, params);
}

__attribute__((noinline)) Status CaptureAndQueue(const DebugStackTrace::TraceParams& params,
                                                 DebugStackTrace::BackEnd backEnd) {
  // The capture has to happen here, on the thread whose stack is wanted; only the resolution moves
  // to the worker. No message is passed, because it travels in `params` and becomes metadata when
  // the job runs.
  SharedPointer<DebugStackTrace::Dump::Actual> dump = Capture(backEnd, nullptr);
  // The dump is also empty when the back end could not capture, so this status covers that case as
  // well as a failed allocation.
  if (!dump.HasObject()) return STATUS_INSUFFICIENT_MEMORY;
  return DoWork(dump, params);
}

// Selects exactly one of the two output streams and leaves the callback empty.
DebugStackTrace::TraceParams PrintParams(const std::string* message, bool toStdOut) {
  DebugStackTrace::TraceParams params;
  if (message != nullptr) params.message_ = *message;
  params.printToStdOut_ = toStdOut;
  params.printToStdErr_ = !toStdOut;
  return params;
}

DebugStackTrace::TraceParams CallbackParams(const DebugStackTrace::TraceCB& callback,
                                            const std::string* message) {
  DebugStackTrace::TraceParams params;
  if (message != nullptr) params.message_ = *message;
  params.callback_ = callback;
  return params;
}

DebugStackTrace::TraceCB BindUserData(DebugStackTrace::TraceFunctionWithUserData callback,
                                      void* userData) {
  // A null function becomes an empty callback, which the worker skips. Wrapped in the lambda it
  // would look like a valid callback and be called.
  if (callback == nullptr) return DebugStackTrace::TraceCB();
  // Only the pointer is captured, so the user data must stay valid until the worker has run the
  // callback, which can be long after the request returned.
  return [callback, userData](const SharedPointer<DebugStackTrace::Trace>& trace) {
    callback(trace, userData);
  };
}

}  // namespace

// Success from the asynchronous forms means only that the job was queued; a failure during
// resolution is reported on standard error, not to the caller.
Status DebugStackTrace::StackTraceAsync(const TraceParams& params, BackEnd backEnd) {
  return CaptureAndQueue(params, backEnd);
}
Status DebugStackTrace::StackTraceAsync(const TraceCB& callback, BackEnd backEnd) {
  return CaptureAndQueue(CallbackParams(callback, nullptr), backEnd);
}
Status DebugStackTrace::StackTraceAsync(const TraceCB& callback, const std::string& message,
                                        BackEnd backEnd) {
  return CaptureAndQueue(CallbackParams(callback, &message), backEnd);
}
Status DebugStackTrace::StackTraceAsync(TraceFunctionWithUserData callback, void* userData,
                                        BackEnd backEnd) {
  return CaptureAndQueue(CallbackParams(BindUserData(callback, userData), nullptr), backEnd);
}
Status DebugStackTrace::StackTraceAsync(TraceFunctionWithUserData callback, void* userData,
                                        const std::string& message, BackEnd backEnd) {
  return CaptureAndQueue(CallbackParams(BindUserData(callback, userData), &message), backEnd);
}
Status DebugStackTrace::StackTraceAsyncToStdOut(BackEnd backEnd) {
  return CaptureAndQueue(PrintParams(nullptr, true), backEnd);
}
Status DebugStackTrace::StackTraceAsyncToStdOut(const std::string& message, BackEnd backEnd) {
  return CaptureAndQueue(PrintParams(&message, true), backEnd);
}
Status DebugStackTrace::StackTraceAsyncToStdErr(BackEnd backEnd) {
  return CaptureAndQueue(PrintParams(nullptr, false), backEnd);
}
Status DebugStackTrace::StackTraceAsyncToStdErr(const std::string& message, BackEnd backEnd) {
  return CaptureAndQueue(PrintParams(&message, false), backEnd);
}

uint64_t DebugStackTrace::GetGlobalMaxNumUnResolvedStackTraces() {
  const bool isInitialized = StackTraceStaticInitFinished();
  ZVMAF_ASSERT(isInitialized);
  TracerState& tracer = Tracer();
  TracerLock lock(tracer.cond);
  return tracer.maxUnResolved;
}

// Returns the previous limit, so that a caller can restore it later.
uint64_t DebugStackTrace::SetGlobalMaxNumUnResolvedStackTraces(uint64_t limit) {
  const bool isInitialized = StackTraceStaticInitFinished();
  ZVMAF_ASSERT(isInitialized);
  TracerState& tracer = Tracer();
  TracerLock lock(tracer.cond);
  const uint64_t previous = tracer.maxUnResolved;
  tracer.maxUnResolved = limit;
  // Before the first asynchronous request there is no worker and nothing to trim. Otherwise the
  // newest jobs go first: with five waiting and a new limit of 2, the two oldest stay, and the
  // callbacks of the other three do not run.
  if (tracer.gTraceWorkerThread_.HasObject()) {
    tracer.gTraceWorkerThread_->GetActual()->Trim(limit);
  }
  return previous;
}

}  // namespace zvmaf
