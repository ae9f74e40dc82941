// zvmaf::LoggerList: a logger that hands every line to a set of other loggers, for the
// component that must report to several sinks through one SharedPointer<Logger> (one global
// logger serving many connections, each with its own logger).
//
// The list shares ownership of its members. Any number of threads may log through it at
// once; membership changes wait for running lines to finish. A member's DoLog must not change
// the membership of the list that called it. Only the list itself is refused as a member;
// cycles through other lists are not detected.
#pragma once

#include <shared_mutex>

#include "zvmaf/common/zvmaf_logger.h"

namespace zvmaf {

class LoggerList : public Logger {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('LOGL');

  // The initial entries of the second and third forms keep their order and duplicates;
  // handles that hold no live logger are left out.
  static bool Create(SharedPointer<LoggerList>& loggerList);
  static bool Create(SharedPointer<LoggerList>& loggerList, const SharedPointer<Logger>& logger);
  static bool Create(SharedPointer<LoggerList>& loggerList, const Logger::List& loggers);
  static SharedPointer<LoggerList> Create();

  ~LoggerList() override;

  // False for an empty handle, a logger that is gone, or the list itself. Duplicates are kept.
  bool AddLogger(const SharedPointer<Logger>& logger);
  // Skips the entries AddLogger would refuse; always true.
  bool AddLoggers(const Logger::List& loggers);
  // Removes every entry of that logger; true when one was removed.
  bool RemoveLogger(const SharedPointer<Logger>& logger);
  bool RemoveLoggers(const Logger::List& loggers);
  // Replaces the content of `loggers` with the members, in order.
  bool GetLoggers(Logger::List& loggers);

  // Serves every member; true once all were served, whatever they returned.
  bool DoLog(LogLevel level, const char* message, int32_t errorValue,
             const char* errorText) override;

 private:
  explicit LoggerList(const Logger::List& loggers);
  void ConstructorInit();
  static bool Adopt(SharedPointer<LoggerList>& handle, LoggerList* list);
  // The caller holds the lock exclusively.
  bool RemoveLoggersActual(const SharedPointer<Logger>& logger);

  std::shared_mutex lock_;
  Logger::List loggers_;
  uint32_t magic_;
};

}  // namespace zvmaf
