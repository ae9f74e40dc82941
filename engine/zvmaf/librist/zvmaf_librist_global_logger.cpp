/*
 * Turns librist's log lines into engine log lines and shares its global ones out among the live
 * contexts. DoLog maps the level, asks the budget of the line's kind when it is given budgets, and
 * writes to the console and the logger. GlobalLogger handles enter their loggers in one Singleton,
 * which rebuilds a LoggerList at each change; RISTLogCB reads that list under a lock of its own.
 * Locks are taken in one order: the handle's, GlobalMutex, the registry's mutex_, then listMutex_.
 */
#include "zvmaf/librist/zvmaf_librist_global_logger.h"

#include <librist/logging.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <string>

#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_global_common.h"
#include "zvmaf/common/zvmaf_log.h"
#include "zvmaf/common/zvmaf_logger_list.h"
#include "zvmaf/common/zvmaf_string.h"

namespace zvmaf {
namespace librist {

namespace {

::zvmaf::LogLevel EngineLevel(int32_t level) {
  // A level not named here is reported as an error rather than lost. RIST_LEVEL_DISABLE would end
  // there too, so both forms of DoLog return on it before they ask.
  switch (level) {
    case RIST_LEVEL_WARN:
      return Logger::LEVEL_WARNING;
    case RIST_LEVEL_NOTICE:
      return Logger::LEVEL_NOTICE;
    case RIST_LEVEL_INFO:
      return Logger::LEVEL_INFO;
    case RIST_LEVEL_DEBUG:
    case RIST_LEVEL_SIMULATE:
      return Logger::LEVEL_DEBUG;
    default:
      return Logger::LEVEL_ERROR;
  }
}

// The console gets the line as the engine's own report lines go; the logger gets it marked
// as librist's.
void WriteLine(const char* tag, const SharedPointer<Logger>& logger, ::zvmaf::LogLevel level, const std::string& text) {
  ZVMAF_LOG_AT_IN(SharedPointer<Logger>(), level, "DoLog", "%s: %s\n", tag, text.c_str());
  Logger::Log(logger, level, std::string(tag) + ": " + text + "\n", 0, Logger::LIBRARY_LINE_LIBRIST);
}

}  // namespace

void DoLog(const char* tag, const SharedPointer<Logger>& logger, int32_t level, const char* text) {
  if (text == nullptr || level == RIST_LEVEL_DISABLE) return;
  WriteLine(tag == nullptr ? "" : tag, logger, EngineLevel(level), text);
}

void DoLog(const char* tag, const SharedPointer<Logger>& logger, int32_t level, const char* text,
           LogBudgets& budgets, int64_t nowMS) {
  if (text == nullptr || level == RIST_LEVEL_DISABLE) return;
  // The budget is taken by kind, not by text, so a peer that varies the figures in its packets
  // still draws on one budget.
  const LogLimit::Turn turn = budgets.Take(LineKind(level, text), nowMS);
  if (!turn.write) return;
  if (tag == nullptr) tag = "";
  // The note is the library's line as much as the one it comes before: neither is the engine's
  // own report.
  if (turn.leftOut != 0) WriteLine(tag, logger, EngineLevel(level), LogLimit::LeftOutNote(turn) + ".\n");
  WriteLine(tag, logger, EngineLevel(level), text);
}

// The level and a colon come first, so equal words at two levels are two kinds. At level 3,
// "Malformed packet, rtp flag value is 12" gives "3:Malformed packet, rtp flag value ": the sixth
// word ends the loop before the figure would, and the blank before it stays.
std::string LineKind(int32_t level, const char* text) {
  std::string kind = std::to_string(level) + ":";
  if (text == nullptr) return kind;
  int words = 0;
  bool inWord = false;
  for (const char* c = text; *c != '\0' && !(*c >= '0' && *c <= '9'); ++c) {
    const bool blank = *c == ' ' || *c == '\t' || *c == '\n';
    if (!blank && !inWord && ++words > 5) break;
    inWord = !blank;
    kind += *c;
  }
  return kind;
}

bool TellsOfUnreadablePackets(int32_t level, const char* text) {
  if (level != RIST_LEVEL_ERROR || text == nullptr) return false;
  // A packet decrypted with another key shows no RTP header, and librist then ignores the
  // sender until its next nonce; a receiver without a key is sent encrypted ones.
  static constexpr const char* kBeginnings[] = {
      "Malformed packet, rtp flag value is ",
      "Disabling packet processing till new NONCE",
      "Receiving encrypted data, but configured without keysize",
  };
  // Only the beginnings are compared, since librist may put values after them.
  for (const char* beginning : kBeginnings) {
    if (std::strncmp(text, beginning, std::strlen(beginning)) == 0) return true;
  }
  return false;
}

namespace {

constexpr const char* kGlobalTag = "ZVMAF:LIBRIST:GLOGGER";

}  // namespace

LogBudgets& GlobalLineBudgets() {
  // Never destroyed: librist's threads may still log while the process exits.
  static LogBudgets* const budgets = new LogBudgets();
  return *budgets;
}

namespace {

// The process-wide registry of the loggers that librist's global lines go to.
class Singleton : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = GlobalLogger::MAGIC;

  Singleton() {
    mutex_.ConstructorInit();
    listMutex_.ConstructorInit();
    settings_.log_level = RIST_LOG_WARN;
    settings_.log_cb = &Singleton::RISTLogCB;
    settings_.log_cb_arg = this;
    settings_.log_socket = 0;
    settings_.log_stream = nullptr;
  }

  // librist holds a pointer to settings_ and to this object, so its global setting is removed
  // before the magic is cleared and the list dropped.
  ~Singleton() {
    {
      Mutex::LockGuard lock(mutex_);
      ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
      rist_logging_unset_global();
      magic_ = 0;
    }
    Mutex::LockGuard listLock(listMutex_);
    currentList_.reset();
  }

  // Installs the settings as librist's global ones; false when librist refuses them.
  bool Install() { return rist_logging_set_global(&settings_) == 0; }

  // A handle added again replaces its logger. An empty logger is kept under its handle but stays
  // out of active_, so it receives nothing and is not counted.
  void Add(const void* handle, const SharedPointer<Logger>& logger) {
    Mutex::LockGuard lock(mutex_);
    registered_[handle] = logger;
    UpdateLoggerMap();
  }

  void Remove(const void* handle) {
    Mutex::LockGuard lock(mutex_);
    registered_.erase(handle);
    UpdateLoggerMap();
  }

  size_t ActiveCount() {
    Mutex::LockGuard lock(mutex_);
    return active_.size();
  }

 private:
  // Rebuilds everything from registered_. active_ is keyed by the logger's address, so two
  // contexts with one logger give one entry and the logger gets each global line once; it stays
  // until the last of their handles is removed.
  void UpdateLoggerMap() {
    ZVMAF_ASSERT(mutex_.IHoldLock());
    active_.clear();
    for (const auto& entry : registered_) {
      if (entry.second.HasObject()) active_[entry.second.Get()] = entry.second;
    }
    Logger::List loggers;
    for (const auto& entry : active_) loggers.push_back(entry.second);
    SharedPointer<LoggerList> list;
    // With no live logger the list stays empty, and the global lines then go to the console alone.
    if (!loggers.empty() && !LoggerList::Create(list, loggers)) {
      SharedPointer<Logger> previous;
      {
        // The failure is told to the loggers of the list still in place. The pointer is copied out
        // first, so listMutex_ is not held while logging.
        Mutex::LockGuard listLock(listMutex_);
        previous = currentList_;
      }
      ZVMAF_LOG_ERROR(previous, "%s:Error Creating Logger List.\n", kGlobalTag);
      list.reset();
    }
    Mutex::LockGuard listLock(listMutex_);
    currentList_ = list;
  }

  // librist's threads call this for global lines at WARN and above.
  static int RISTLogCB(void* arg, enum rist_log_level level, const char* text) {
    SharedPointer<Logger> list;
    if (arg != nullptr) {
      Singleton* self_ = static_cast<Singleton*>(arg);
      ZVMAF_INTEGRITY_CHECK(self_->magic_ == MAGIC);
      // Held just long enough to copy the pointer: the copy keeps the list alive while DoLog runs,
      // even if a registration replaces it meanwhile.
      Mutex::LockGuard listLock(self_->listMutex_);
      list = self_->currentList_;
    }
    DoLog(kGlobalTag, list, level, text, GlobalLineBudgets(), Clock::Steady()->NowMS());
    return 0;
  }

  Mutex mutex_;
  rist_logging_settings settings_{};
  std::map<const void*, SharedPointer<Logger>> registered_;
  std::map<const Logger*, SharedPointer<Logger>> active_;
  // Guards currentList_ alone. It is separate from mutex_ so that a librist thread that logs does
  // not wait for a registration, or for the destructor, which calls librist with mutex_ held.
  Mutex listMutex_;
  SharedPointer<Logger> currentList_;
  uint32_t magic_ = MAGIC;
};

// Guards gSingleton; taken after a handle's own mutex and before the registry's.
Mutex& GlobalMutex() {
  // Made at first use and not deleted, so handles destroyed late in the process's exit can still
  // lock it.
  static Mutex* mutex = [] {
    Mutex* created = new Mutex();
    created->ConstructorInit();
    return created;
  }();
  return *mutex;
}
Singleton* gSingleton = nullptr;
bool gCleanupRegistered = false;

void CleanupAtExit() {
  AssertStaticConstructorsFinishedOrDie();
  Mutex::LockGuard lock(GlobalMutex());
  delete gSingleton;
  gSingleton = nullptr;
}

void AddLogger(const void* handle, const SharedPointer<Logger>& logger) {
  AssertStaticConstructorsFinishedOrDie();
  Mutex::LockGuard lock(GlobalMutex());
  if (gSingleton == nullptr) {
    gSingleton = new Singleton();
    if (!gSingleton->Install()) {
      ZVMAF_LOG_ERROR(logger, "%s:Error Initializing LIBRIST Global Log.\n", kGlobalTag);
    }
    // The flag outlives the registry: should a logger be added after CleanupAtExit, a new
    // Singleton is made without a second atexit entry.
    if (!gCleanupRegistered) {
      const int registered = std::atexit(&CleanupAtExit);
      ZVMAF_ASSERT_TEXT(registered == 0, "atexit(&CleanupAtExit) == 0");
      gCleanupRegistered = true;
    }
  }
  gSingleton->Add(handle, logger);
}

void RemoveLogger(const void* handle) {
  AssertStaticConstructorsFinishedOrDie();
  Mutex::LockGuard lock(GlobalMutex());
  // A handle destroyed after CleanupAtExit finds no registry and has nothing to remove.
  if (gSingleton != nullptr) gSingleton->Remove(handle);
}

}  // namespace

size_t internals::GlobalLoggerCount() {
  Mutex::LockGuard lock(GlobalMutex());
  return gSingleton != nullptr ? gSingleton->ActiveCount() : 0;
}

GlobalLogger::GlobalLogger() { mutex_.ConstructorInit(); }

void GlobalLogger::ConstructorInit(const SharedPointer<Logger>& logger) {
  Mutex::LockGuard lock(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  AddLogger(this, logger);
}

GlobalLogger::~GlobalLogger() {
  Mutex::LockGuard lock(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // Taken out before the magic is cleared; the handle's address is the registry's key and must not
  // stay there once it can be used again.
  RemoveLogger(this);
  magic_ = 0;
}

bool GlobalLogger::Create(SharedPointer<GlobalLogger>& out, const SharedPointer<Logger>& logger) {
  GlobalLogger* handle = new GlobalLogger();
  handle->ConstructorInit(logger);
  out.reset(handle);
  return out.HasObject();
}

bool GlobalLogger::Create(SharedPointer<GlobalLogger>& out) { return Create(out, SharedPointer<Logger>()); }

}  // namespace librist
}  // namespace zvmaf
