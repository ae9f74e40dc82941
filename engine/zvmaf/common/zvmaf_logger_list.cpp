/*
 * Fans one log line out to a changeable set of loggers while being a logger itself. A shared mutex
 * guards the set: logging and copying it out take the lock shared, adding and removing take it
 * exclusively. The entry points keep handles without a logger, and the list itself, out of the
 * set, and the walks assert that this holds.
 */
#include "zvmaf/common/zvmaf_logger_list.h"

#include <mutex>
#include <shared_mutex>

#include "zvmaf/common/zvmaf_debug.h"

namespace zvmaf {

using ExclusiveLock = std::unique_lock<std::shared_mutex>;
using SharedLock = std::shared_lock<std::shared_mutex>;

// Initial entries that hold no live logger are left out: one would otherwise stop the
// process at the first line logged through the list.
LoggerList::LoggerList(const Logger::List& loggers) : magic_(MAGIC) {
  // Filled without the lock, as no other thread can know the object during its construction.
  for (const SharedPointer<Logger>& logger : loggers) {
    if (logger.HasObject()) loggers_.push_back(logger);
  }
  ConstructorInit();
}

void LoggerList::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ExclusiveLock lock(lock_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
}

LoggerList::~LoggerList() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  loggers_.clear();
}

bool LoggerList::Adopt(SharedPointer<LoggerList>& handle, LoggerList* list) {
  handle.reset(list);
  return handle.HasObject();
}

bool LoggerList::Create(SharedPointer<LoggerList>& loggerList) {
  return Adopt(loggerList, new LoggerList(Logger::List()));
}

bool LoggerList::Create(SharedPointer<LoggerList>& loggerList,
                        const SharedPointer<Logger>& logger) {
  // A handle without a logger is dropped by the constructor, so this then creates an empty list.
  return Adopt(loggerList, new LoggerList(Logger::List{logger}));
}

bool LoggerList::Create(SharedPointer<LoggerList>& loggerList, const Logger::List& loggers) {
  return Adopt(loggerList, new LoggerList(loggers));
}

SharedPointer<LoggerList> LoggerList::Create() {
  SharedPointer<LoggerList> loggerList;
  Create(loggerList);
  return loggerList;
}

bool LoggerList::AddLogger(const SharedPointer<Logger>& logger) {
  // The list must not contain itself, or DoLog would call itself without end. Duplicates are
  // accepted: a logger added twice gets each line twice.
  if (!logger.HasObject() || logger.Get() == GetThis()) return false;
  ExclusiveLock lock(lock_);
  loggers_.push_back(logger);
  return true;
}

bool LoggerList::AddLoggers(const Logger::List& loggers) {
  ExclusiveLock lock(lock_);
  for (const SharedPointer<Logger>& logger : loggers) {
    // Unusable entries are skipped and do not change the result, which is true even when nothing
    // was added.
    if (!logger.HasObject() || logger.Get() == GetThis()) continue;
    loggers_.push_back(logger);
  }
  return true;
}

bool LoggerList::RemoveLogger(const SharedPointer<Logger>& logger) {
  ExclusiveLock lock(lock_);
  return RemoveLoggersActual(logger);
}

bool LoggerList::RemoveLoggers(const Logger::List& loggers) {
  ExclusiveLock lock(lock_);
  bool removed = false;
  for (const SharedPointer<Logger>& logger : loggers) {
    if (!logger.HasObject()) continue;
    if (RemoveLoggersActual(logger)) removed = true;
  }
  return removed;
}

// The caller must hold the exclusive lock. Loggers are matched by object address, and all
// duplicates go in one call.
bool LoggerList::RemoveLoggersActual(const SharedPointer<Logger>& logger) {
  if (!logger.HasObject() || loggers_.empty()) return false;
  bool removed = false;
  for (auto llIT = loggers_.begin(); llIT != loggers_.end();) {
    if (!(*llIT).HasObject()) ZVMAF_ASSERT_FAILED("(*llIT).HasObject()");
    if ((*llIT).Get() == logger.Get()) {
      // erase() returns the following entry, so only the other branch advances.
      llIT = loggers_.erase(llIT);
      removed = true;
    } else {
      ++llIT;
    }
  }
  return removed;
}

bool LoggerList::GetLoggers(Logger::List& loggers) {
  SharedLock lock(lock_);
  // The caller gets its own copy of the handles and can walk it without the lock.
  loggers = loggers_;
  return true;
}

bool LoggerList::DoLog(LogLevel level, const char* message, int32_t errorValue,
                       const char* errorText) {
  // Held for the whole walk. Several threads may log at once, so the loggers must accept
  // concurrent calls, and none may add to or remove from this list while serving a line, since
  // that needs the lock exclusively.
  SharedLock lock(lock_);
  for (auto llIT = loggers_.begin(); llIT != loggers_.end(); ++llIT) {
    if (!(*llIT).HasObject()) ZVMAF_ASSERT_FAILED("(*llIT).HasObject()");
    if ((*llIT).Get() == GetThis()) ZVMAF_ASSERT_FAILED("(*llIT).Get() != GetThis()");
    (*llIT).Get()->Log(level, message, errorValue, errorText);
  }
  // Single loggers' refusals are not reported, unlike in the static list forms of Logger.
  return true;
}

}  // namespace zvmaf
