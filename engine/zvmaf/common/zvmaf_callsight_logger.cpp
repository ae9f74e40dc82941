/*
 * Writes call-trace text to standard output, standard error, a file and an engine logger, in any
 * combination. Caller and Callee scopes format their call sites, the static write functions join
 * these into one text, and Write sends it out. The outputs live in a counted PIMPL that Init
 * publishes and UnInit swaps away under mutex_; Write copies the reference under that lock and
 * prints after releasing it. The process-wide logger sits behind a mutex of its own, which is
 * taken before a logger's mutex_, not after it.
 */
#include "zvmaf/common/zvmaf_callsight_logger.h"

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <new>

#include <fcntl.h>
#include <unistd.h>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_global_common.h"

namespace zvmaf {
namespace {

constexpr const char* kCallSightTag = "ZVMAF:CallSightLogger";
// The fatal path closes the global logger while the failing code may hold any lock, so it
// waits this long for the global mutex and then leaves the logger open.
constexpr int64_t kCloseLockTimeOutMS = 2000;

// The log file a logger opens: lines of several threads are written whole, one at a time.
class LogFile : private NonCopyable {
 public:
  // Earlier contents of the file are discarded, and O_CLOEXEC keeps the descriptor out of programs
  // the process later executes. On failure file is left empty.
  static Status CreateWriter(SharedPointer<LogFile>& file, const std::string& path) {
    file.reset();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return STATUS_IO_ERROR;
    file.reset(new (std::nothrow) LogFile(fd));
    // Without an object no destructor will close fd, so it is closed by hand.
    if (!file.HasObject()) {
      ::close(fd);
      return STATUS_INSUFFICIENT_MEMORY;
    }
    return STATUS_SUCCESS;
  }

  ~LogFile() { ::close(fd_); }

  void WriteLocked(const char* data, size_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    // write may take fewer bytes than asked: if 60 of 100 go out, the loop continues with the last
    // 40, still under the lock. An interrupted call is repeated; another error drops the rest of
    // the text without a report.
    while (length > 0) {
      const ssize_t written = ::write(fd_, data, length);
      if (written < 0) {
        if (errno == EINTR) continue;
        return;
      }
      data += written;
      length -= static_cast<size_t>(written);
    }
  }

 private:
  explicit LogFile(int fd) : fd_(fd) {}

  std::mutex mutex_;
  int fd_;
};

// Upper-case hexadecimal without prefix or padding: 0xab12 becomes AB12 and null becomes 0. A
// 64-bit address takes at most 17 characters with the terminator.
std::string PointerText(const void* pointer) {
  char text[32];
  std::snprintf(text, sizeof(text), "%llX",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
  return text;
}

std::string SiteTail(const char* function, int32_t line, const char* message) {
  std::string text = "]:";
  text += function != nullptr ? function : "??func??";
  text += "():";
  text += std::to_string(line);
  text += ":";
  if (message != nullptr) text += message;
  return text;
}

struct GlobalLoggerState {
  GlobalLoggerState() { mutex.ConstructorInit(); }
  Mutex mutex;
  SharedPointer<CallSightLogger> logger;
};

GlobalLoggerState& Global() {
  static GlobalLoggerState state;
  return state;
}

}  // namespace

// The outputs of one Init. They live until the last reference goes, which may belong to a Write
// still running after UnInit.
class CallSightLogger::PIMPL {
 public:
  PIMPL() : magic_(MAGIC) {}
  ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
    logFile_.reset();
  }

  InitParams params_;
  SharedPointer<LogFile> logFile_;
  uint32_t magic_;
};

// ---------------------------------------------------------------------------------------
// Parameters.

CallSightLogger::InitParams::InitParams()
    : toStdOut_(false), toStdErr_(false), level_(Logger::LEVEL_DEBUG), magic_(MAGIC) {
  ConstructorInit();
}

// magic_ is set afresh, not copied, because it marks this object as constructed.
CallSightLogger::InitParams::InitParams(const InitParams& other)
    : toStdOut_(other.toStdOut_),
      toStdErr_(other.toStdErr_),
      logger_(other.logger_),
      level_(other.level_),
      fileName_(other.fileName_),
      magic_(MAGIC) {
  ConstructorInit();
}

CallSightLogger::InitParams& CallSightLogger::InitParams::operator=(const InitParams& other) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  toStdOut_ = other.toStdOut_;
  toStdErr_ = other.toStdErr_;
  logger_ = other.logger_;
  level_ = other.level_;
  fileName_ = other.fileName_;
  return *this;
}

CallSightLogger::InitParams::~InitParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  fileName_.clear();
  logger_.reset();
}

void CallSightLogger::InitParams::ConstructorInit() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

// ---------------------------------------------------------------------------------------
// Scopes.

CallSightLogger::Caller::Caller(void* context, CallSightLogger* logger, const char* function,
                                int32_t line, const char* message)
    : context_(context),
      logger_(logger),
      function_(function),
      message_(message),
      line_(line),
      magic_(MAGIC) {
  // The logger, function and message pointers are kept as given, so they must stay valid while
  // this scope or a callee pointing at it can still write.
  ConstructorInit();
}

CallSightLogger::Caller::~Caller() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

void CallSightLogger::Caller::ConstructorInit() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

// Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on a chain of operator+ that
// starts with a literal.
std::string CallSightLogger::Caller::ToString() const {
  std::string text("[");
  text += PointerText(context_);
  text += ':';
  text += PointerText(this);
  text += SiteTail(function_, line_, message_);
  return text;
}

void CallSightLogger::Caller::Message(const char* text) const { WriteCallerMessage(*this, text); }

CallSightLogger::Callee::Callee(void* context, Caller* caller, const char* function,
                                int32_t line, const char* message, bool logEnter, bool logExit)
    : context_(context),
      caller_(caller),
      function_(function),
      message_(message),
      line_(line),
      logEnter_(logEnter),
      logExit_(logExit),
      magic_(MAGIC) {
  ConstructorInit();
}

// The exit line reads caller_ and its logger, so the Caller must outlive this scope.
CallSightLogger::Callee::~Callee() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  if (logExit_) WriteExit(*this);
}

// Runs in the constructor body, once the members printed in the enter line are set. A further call
// would write a second enter line.
void CallSightLogger::Callee::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  if (logEnter_) WriteEnter(*this);
}

std::string CallSightLogger::Callee::ToString() const {
  std::string text("[");
  text += PointerText(context_);
  text += ':';
  text += PointerText(caller_);
  text += ':';
  text += PointerText(this);
  text += SiteTail(function_, line_, message_);
  return text;
}

void CallSightLogger::Callee::Message(const char* text) const { WriteCalleeMessage(*this, text); }

// ---------------------------------------------------------------------------------------
// Lines.

namespace {

CallSightLogger* LoggerOf(const CallSightLogger::Callee& callee) {
  return callee.caller_ != nullptr ? callee.caller_->logger_ : nullptr;
}

// The logger is looked up first, so a scope without one formats nothing. Both lines go out in a
// single Write, which keeps them together in the log file when several threads trace at once.
void WriteScopeLine(const CallSightLogger::Callee& callee, const char* label) {
  CallSightLogger* logger = LoggerOf(callee);
  if (logger == nullptr) return;
  std::string text = label + callee.ToString() + "\n";
  text += "    " + callee.caller_->ToString() + "\n";
  logger->Write(text);
}

}  // namespace

void CallSightLogger::WriteEnter(const Callee& callee) { WriteScopeLine(callee, "+Enter: "); }

void CallSightLogger::WriteExit(const Callee& callee) { WriteScopeLine(callee, "  -Exit: "); }

// The text starts on the line below the call site and gets no newline added, so it has to bring
// its own. Null leaves just the call site.
void CallSightLogger::WriteCalleeMessage(const Callee& callee, const char* text) {
  CallSightLogger* logger = LoggerOf(callee);
  if (logger == nullptr) return;
  std::string line = "  CalleeMsg: " + callee.ToString() + "\n";
  if (text != nullptr) line += text;
  logger->Write(line);
}

void CallSightLogger::WriteCallerMessage(const Caller& caller, const char* text) {
  if (caller.logger_ == nullptr) return;
  std::string line = "  CalleeMsg: " + caller.ToString() + "\n";
  if (text != nullptr) line += text;
  caller.logger_->Write(line);
}

void CallSightLogger::Write(const std::string& text) {
  SharedPointer<PIMPL> pimpl;
  {
    // mutex_ covers just the copy, so slow output holds up neither Init nor UnInit. params_ can be
    // read without it because Init fills it before publishing the PIMPL and nothing here changes
    // it later.
    Mutex::LockGuard lock(mutex_);
    pimpl = pimpl_;
  }
  // The outputs are used on a counted reference: an UnInit meanwhile (from the fatal path
  // of another thread, say) leaves them alive until this write is done.
  if (!pimpl.HasObject()) return;
  const InitParams& params = pimpl->params_;
  if (params.toStdOut_) {
    // The "%s" keeps percent signs in the text from being read as conversions, and the flush gets
    // the text out even if the process aborts next.
    std::fprintf(stdout, "%s", text.c_str());
    std::fflush(stdout);
  }
  if (params.toStdErr_) {
    std::fprintf(stderr, "%s", text.c_str());
    std::fflush(stderr);
  }
  if (pimpl->logFile_.HasObject()) pimpl->logFile_->WriteLocked(text.data(), text.size());
  if (params.logger_.HasObject()) Logger::PrintF(params.logger_, params.level_, "%s", text.c_str());
}

// ---------------------------------------------------------------------------------------
// Life cycle.

CallSightLogger::CallSightLogger() : magic_(MAGIC) { ConstructorInit(); }

void CallSightLogger::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // The mutex must be set up before the guard below locks it.
  mutex_.ConstructorInit();
  Mutex::LockGuard lock(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
}

CallSightLogger::~CallSightLogger() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // Declared outside the locked block, so this reference to the outputs is dropped after mutex_
  // has been released.
  SharedPointer<PIMPL> released;
  {
    Mutex::LockGuard lock(mutex_);
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
    released.Swap(pimpl_);
  }
}

Status CallSightLogger::Init(const InitParams& params) {
  Mutex::LockGuard lock(mutex_);
  if (pimpl_.HasObject()) {
    ZVMAF_ERROR_PRINTF("%s: Cannot Reinitialize without calling UnInit() first.\n", kCallSightTag);
    return STATUS_INVALID_REINITIALIZATION;
  }
  // Built aside and published at the end, so a failure leaves the logger uninitialised and Init
  // may be tried again.
  SharedPointer<PIMPL> pimpl(new (std::nothrow) PIMPL());
  if (!pimpl.HasObject()) {
    ZVMAF_ERROR_PRINTF("%s: Allocating PIMPL.\n", kCallSightTag);
    return STATUS_INSUFFICIENT_MEMORY;
  }
  pimpl->params_ = params;
  if (!params.fileName_.empty()) {
    const Status status = LogFile::CreateWriter(pimpl->logFile_, params.fileName_);
    if (status != STATUS_SUCCESS) {
      ZVMAF_ERROR_PRINTF("%s: Opening LogFile '%s'.\n", kCallSightTag, params.fileName_.c_str());
      return status;
    }
  }
  pimpl_ = pimpl;
  ZVMAF_ASSERT(pimpl_.HasObject());
  return STATUS_SUCCESS;
}

// Succeeds on a logger without outputs too. Init may follow, but opening the same fileName_ again
// empties that file.
Status CallSightLogger::UnInit() {
  SharedPointer<PIMPL> released;
  {
    Mutex::LockGuard lock(mutex_);
    released.Swap(pimpl_);
  }
  return STATUS_SUCCESS;
}

// On failure logger is emptied, even if it held another logger before.
bool CallSightLogger::Create(SharedPointer<CallSightLogger>& logger, const InitParams& params) {
  SharedPointer<CallSightLogger> newLoggert(new CallSightLogger());
  ZVMAF_ASSERT(newLoggert.HasObject());
  if (newLoggert->Init(params) != STATUS_SUCCESS) {
    logger.reset();
    return false;
  }
  logger = newLoggert;
  SharedPointer<CallSightLogger>& newLogger = logger;
  ZVMAF_ASSERT(newLogger.HasObject());
  return true;
}

SharedPointer<CallSightLogger>& CallSightLogger::GlobalLogger(
    SharedPointer<CallSightLogger>& logger, const InitParams& params) {
  AssertStaticConstructorsFinishedOrDie();
  GlobalLoggerState& global = Global();
  Mutex::LockGuard lock(global.mutex);
  // A failed attempt leaves global.logger empty, so the next call tries again with its own
  // parameters. After CloseGlobalLogger the object is still there, so no new one is made and the
  // closed logger is handed out.
  if (!global.logger.HasObject() && !Create(global.logger, params)) {
    ZVMAF_ERROR_PRINTF("%s: Creating Global CallSightLogger.\n", kCallSightTag);
  }
  logger = global.logger;
  return logger;
}

SharedPointer<CallSightLogger>& CallSightLogger::GlobalLoggerDefault(
    SharedPointer<CallSightLogger>& logger) {
  // The defaults leave the other outputs off, so the file, relative to the working directory, is
  // the only one.
  InitParams params;
  params.fileName_ = DEFAULT_FILE_NAME;
  return GlobalLogger(logger, params);
}

void CallSightLogger::CloseGlobalLogger() {
  // Reports and returns where GlobalLogger would stop the process, since this also runs on the way
  // to an abort.
  if (!StaticConstructorsFinished()) {
    ZVMAF_ERROR_PRINTF("%s: Global Common Constructors have not finished.\n", kCallSightTag);
    return;
  }
  GlobalLoggerState& global = Global();
  Mutex::LockGuard lock(global.mutex, true, kCloseLockTimeOutMS);
  // The timed guard may come back without the lock, and global.logger must then not be touched.
  if (!lock.IsLocked()) return;
  if (global.logger.HasObject()) global.logger->UnInit();
}

}  // namespace zvmaf
