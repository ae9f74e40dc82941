// zvmaf::CallSightLogger records where calls enter and leave. A caller puts a Caller scope
// in its body, the called function a Callee scope pointing at that caller; the logger
// writes an enter line when the callee scope begins, an exit line when it ends, and free
// message lines on request, each with both call sites. Lines go to any mix of standard
// output, standard error, a log file the logger opens and an engine logger.
//
// One process-wide instance, the global call-trace logger, is made on first request and
// writes to "./zvmaf-callsight-logger.txt"; the fatal path closes it before the abort.
#pragma once

#include <cstdint>
#include <string>

#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"

namespace zvmaf {

class CallSightLogger : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('CSLG');
  static constexpr const char* DEFAULT_FILE_NAME = "./zvmaf-callsight-logger.txt";

  class PIMPL;

  class InitParams {
   public:
    InitParams();
    InitParams(const InitParams& other);
    InitParams& operator=(const InitParams& other);
    ~InitParams();
    void ConstructorInit();

    bool toStdOut_;
    bool toStdErr_;
    SharedPointer<Logger> logger_;
    LogLevel level_;
    // Empty: no log file.
    std::string fileName_;
    uint32_t magic_;
  };

  // A call site that calls into logged code.
  class Caller {
   public:
    Caller(void* context, CallSightLogger* logger, const char* function, int32_t line,
           const char* message = nullptr);
    virtual ~Caller();
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;
    void ConstructorInit();

    // "[context:this]:function():line:message".
    std::string ToString() const;
    void Message(const char* text) const;

    void* context_;
    CallSightLogger* logger_;
    const char* function_;  // may be null
    const char* message_;   // may be null
    int32_t line_;
    uint32_t magic_;
  };

  // The logged scope of a called function; writes its enter line on construction and its
  // exit line on destruction when the flags say so.
  class Callee {
   public:
    Callee(void* context, Caller* caller, const char* function, int32_t line,
           const char* message = nullptr, bool logEnter = true, bool logExit = true);
    virtual ~Callee();
    Callee(const Callee&) = delete;
    Callee& operator=(const Callee&) = delete;
    void ConstructorInit();

    // "[context:caller:this]:function():line:message".
    std::string ToString() const;
    void Message(const char* text) const;

    void* context_;
    Caller* caller_;  // may be null: nothing is then written
    const char* function_;
    const char* message_;
    int32_t line_;
    bool logEnter_;
    bool logExit_;
    uint32_t magic_;
  };

  CallSightLogger();
  virtual ~CallSightLogger();
  void ConstructorInit();

  // True when `logger` holds a new logger initialised with `params`.
  static bool Create(SharedPointer<CallSightLogger>& logger, const InitParams& params);

  // STATUS_INVALID_REINITIALIZATION while initialised, STATUS_INSUFFICIENT_MEMORY, or the
  // status of opening the log file.
  Status Init(const InitParams& params);
  // Drops the outputs; the log file closes once no write uses it any more.
  Status UnInit();

  // The process-wide logger, made with `params` on the first call only (later parameters
  // are ignored). `logger` shares it; it is empty when the logger could not be made.
  static SharedPointer<CallSightLogger>& GlobalLogger(SharedPointer<CallSightLogger>& logger,
                                                      const InitParams& params);
  static SharedPointer<CallSightLogger>& GlobalLoggerDefault(
      SharedPointer<CallSightLogger>& logger);
  // Closes the process-wide logger's outputs; the object stays and later writes through it
  // go nowhere.
  static void CloseGlobalLogger();

  static void WriteEnter(const Callee& callee);
  static void WriteExit(const Callee& callee);
  static void WriteCalleeMessage(const Callee& callee, const char* text);
  static void WriteCallerMessage(const Caller& caller, const char* text);
  // Writes a finished text, unchanged, to every output.
  void Write(const std::string& text);

 private:
  Mutex mutex_;
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_;
};

}  // namespace zvmaf
