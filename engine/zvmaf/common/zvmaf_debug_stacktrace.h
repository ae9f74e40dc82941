// zvmaf::DebugStackTrace captures the calling thread's stack, resolves the return addresses
// to function names, files and lines, and formats the result. The fatal path prints one
// before every abort; anything else may ask for a trace as text, as a Trace record, or
// asynchronously: the stack is captured at once in the caller and resolved later on one
// process-wide worker thread, which hands the Trace to a callback and/or prints it.
//
// Capture records program counters only, so the caller spends little time; the symbol
// look-up happens at resolution. Every capturing operation skips its own three innermost
// frames, so a trace starts at the function that asked for it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"

struct backtrace_state;

namespace zvmaf {

class DebugStackTrace {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('STAC');
  // Program counters kept per capture; deeper stacks are cut.
  static constexpr int MAX_FRAMES = 4096;
  // The tracer's own frames between the caller and the unwinder.
  static constexpr int SKIP_FRAMES = 3;

  // Which back end captures and resolves. DEFAULT is LIBBACKTRACE in this build; EXECINFO
  // is not supported here and captures nothing.
  enum BackEnd : uint32_t {
    BACKEND_DEFAULT = 0,
    BACKEND_EXECINFO = 1,
    BACKEND_LIBBACKTRACE = 2,
  };

  class Frame {
   public:
    Frame();
    ~Frame();

    std::string function_;  // demangled when possible
    uint64_t pc_;
    std::string file_;
    int line_;  // 0 when unknown
    uint32_t magic_;
  };

  // A resolved stack with the identity of the program and of the threads that captured and
  // resolved it. Shared through SharedPointer<Trace>; lives as long as its last holder.
  class Trace {
   public:
    class WorkerThread;

    Trace();
    ~Trace();

    // Appends the trace text to `out`.
    void ToString(std::string& out) const;
    std::string ToString() const;

    std::string header_;
    int64_t startTime_;  // ns of the system clock, -1 when unknown
    std::string programName_;
    std::string programDesc_;
    int64_t dumpParentProcessID_;
    int64_t dumpProcessID_;
    int64_t dumpThreadID_;
    int64_t dumpTime_;
    int64_t traceParentProcessID_;
    int64_t traceProcessID_;
    int64_t traceThreadID_;
    int64_t traceTime_;
    int64_t timeStampDelta_;
    std::string metaData_;
    std::vector<Frame> frames_;
    uint32_t magic_;
  };

  using TraceCB = std::function<void(const SharedPointer<Trace>&)>;
  using TraceFunction = void (*)(const SharedPointer<Trace>&);
  using TraceFunctionWithUserData = void (*)(const SharedPointer<Trace>&, void*);

  // Options of an asynchronous trace.
  class TraceParams {
   public:
    TraceParams();
    TraceParams(const TraceParams& other);
    TraceParams& operator=(const TraceParams& other);
    ~TraceParams();

    std::string message_;  // becomes the trace's metadata
    TraceCB callback_;     // may be empty
    bool printToStdOut_;
    bool printToStdErr_;
    uint32_t magic_;
  };

  // A captured, not yet resolved stack.
  class Dump : private NonCopyable {
   public:
    class Actual;

    Dump();
    virtual ~Dump();

   protected:
    uint32_t magic_;
  };

  // "StackTrace: Failed." when no trace came about.
  static std::string ToString(BackEnd backEnd = BACKEND_DEFAULT);
  static std::string ToString(const std::string& message, BackEnd backEnd = BACKEND_DEFAULT);

  // Capture and resolve at once. False (and `trace` emptied) when the capture failed.
  static bool StackTrace(SharedPointer<Trace>& trace, BackEnd backEnd = BACKEND_DEFAULT);
  static bool StackTrace(SharedPointer<Trace>& trace, const std::string& message,
                         BackEnd backEnd = BACKEND_DEFAULT);

  // Capture only; the dump resolves later through its DoStackTrace.
  static bool DumpStack(SharedPointer<Dump::Actual>& dump, BackEnd backEnd = BACKEND_DEFAULT);
  static bool DumpStack(SharedPointer<Dump::Actual>& dump, const std::string& message,
                        BackEnd backEnd = BACKEND_DEFAULT);

  // Capture now, resolve on the worker thread. 0 when queued; -2000 when the dump cannot be
  // made, -2001 when the queue of unresolved traces is full, -1003 when the worker failed.
  static Status StackTraceAsync(const TraceParams& params, BackEnd backEnd = BACKEND_DEFAULT);
  static Status StackTraceAsync(const TraceCB& callback, BackEnd backEnd = BACKEND_DEFAULT);
  static Status StackTraceAsync(const TraceCB& callback, const std::string& message,
                                BackEnd backEnd = BACKEND_DEFAULT);
  static Status StackTraceAsync(TraceFunctionWithUserData callback, void* userData,
                                BackEnd backEnd = BACKEND_DEFAULT);
  static Status StackTraceAsync(TraceFunctionWithUserData callback, void* userData,
                                const std::string& message, BackEnd backEnd = BACKEND_DEFAULT);
  static Status StackTraceAsyncToStdOut(BackEnd backEnd = BACKEND_DEFAULT);
  static Status StackTraceAsyncToStdOut(const std::string& message,
                                        BackEnd backEnd = BACKEND_DEFAULT);
  static Status StackTraceAsyncToStdErr(BackEnd backEnd = BACKEND_DEFAULT);
  static Status StackTraceAsyncToStdErr(const std::string& message,
                                        BackEnd backEnd = BACKEND_DEFAULT);

  // The most unresolved asynchronous traces allowed at once (100 at start). Lowering it
  // drops the newest queued requests beyond the new limit. Set answers the previous limit.
  static uint64_t GetGlobalMaxNumUnResolvedStackTraces();
  static uint64_t SetGlobalMaxNumUnResolvedStackTraces(uint64_t limit);

  // The thread-safe libbacktrace state shared by every resolution; created on first use.
  // Null when it cannot be created (the next call tries again).
  static backtrace_state* LibBackTraceMTState();
};

// The back-end interface of a captured stack.
class DebugStackTrace::Dump::Actual : public DebugStackTrace::Dump {
 public:
  class LIBBACKTRACE;
  class NNULL;
  class EXECINFO;

  ~Actual() override;

  bool DoStackTrace(SharedPointer<Trace>& trace);
  virtual bool DoStackTrace(SharedPointer<Trace>& trace, const std::string& message);
  // Captures the caller's stack, leaving out the `skip` innermost frames.
  virtual bool DoDumpStack(const char* message, size_t length, int skip) = 0;
  // Resolves the dump into a Trace; a dump resolves once, later calls only replace the
  // metadata (with a non-empty message) and leave `trace` as it is.
  virtual bool DoStackTrace(SharedPointer<Trace>& trace, const char* message, size_t length) = 0;

  uint32_t GetBackEnd() const { return backEnd_; }

 protected:
  explicit Actual(uint32_t backEnd);

  uint32_t backEnd_;
  uint32_t magic_;
};

}  // namespace zvmaf
