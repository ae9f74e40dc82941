// The engine's report lines: one line goes to the console and the same text to a component's
// logger at the line's level. An error goes to standard error after
// "ERROR:file:line:function(): ", a warning to standard output after "WARN:file:line:function(): ",
// a notice, an informational or a debugging line to standard output as it stands. A handle
// without a logger only drops the logger's copy, which is cut to the logger's 16383
// characters; the console gets the whole line.
//
// Each form names the calling function unless it is given one (the _IN forms, for a helper
// that reports on behalf of the operation it serves). The budgeted form is for lines that a
// peer or a stream can make as often as it likes (zvmaf_log_limit.h). Components pass their tag as a
// format argument, where their lines put it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <system_error>

#include "zvmaf/common/zvmaf_log_limit.h"
#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"

namespace zvmaf {
namespace log {

// The line behind every form below; `error`, when given, goes to the logger with the text.
void Line(const SharedPointer<Logger>& logger, LogLevel level, const std::error_code* error, const char* file,
          int line, const char* function, const char* format, ...) __attribute__((format(printf, 7, 8)));

// The same line under its statement's budget in `budgets`, at `nowMS` of the caller's clock:
// past the budget it is only counted, and the statement's next written line is preceded by
// the count of those left out, at the same level.
void BudgetedLine(LogBudgets& budgets, int64_t nowMS, const SharedPointer<Logger>& logger, LogLevel level,
                  const char* file, int line, const char* function, const char* format, ...)
    __attribute__((format(printf, 8, 9)));

}  // namespace log
}  // namespace zvmaf

#define ZVMAF_LOG_AT_IN(logger, level, function, ...) \
  ::zvmaf::log::Line((logger), (level), nullptr, __FILE__, __LINE__, (function), __VA_ARGS__)
#define ZVMAF_LOG_AT(logger, level, ...) ZVMAF_LOG_AT_IN(logger, level, __func__, __VA_ARGS__)

#define ZVMAF_LOG_ERROR(logger, ...) ZVMAF_LOG_AT(logger, ::zvmaf::Logger::LEVEL_ERROR, __VA_ARGS__)
#define ZVMAF_LOG_ERROR_IN(logger, function, ...) \
  ZVMAF_LOG_AT_IN(logger, ::zvmaf::Logger::LEVEL_ERROR, function, __VA_ARGS__)
#define ZVMAF_LOG_WARN(logger, ...) ZVMAF_LOG_AT(logger, ::zvmaf::Logger::LEVEL_WARNING, __VA_ARGS__)
#define ZVMAF_LOG_WARN_IN(logger, function, ...) \
  ZVMAF_LOG_AT_IN(logger, ::zvmaf::Logger::LEVEL_WARNING, function, __VA_ARGS__)
#define ZVMAF_LOG_NOTICE(logger, ...) ZVMAF_LOG_AT(logger, ::zvmaf::Logger::LEVEL_NOTICE, __VA_ARGS__)
#define ZVMAF_LOG_INFO(logger, ...) ZVMAF_LOG_AT(logger, ::zvmaf::Logger::LEVEL_INFO, __VA_ARGS__)
#define ZVMAF_LOG_DEBUG(logger, ...) ZVMAF_LOG_AT(logger, ::zvmaf::Logger::LEVEL_DEBUG, __VA_ARGS__)

// A line that a peer or a stream's content can cause (a datagram out of order, a loss, a new
// sender): written the first few times a minute per statement, then counted.
#define ZVMAF_LOG_BUDGETED(budgets, nowMS, logger, level, ...) \
  ::zvmaf::log::BudgetedLine((budgets), (nowMS), (logger), (level), __FILE__, __LINE__, __func__, __VA_ARGS__)

// An error with the calling thread's last system error attached for the logger, taken
// before the line is formatted.
#define ZVMAF_LOG_ERROR_ERRNO(logger, ...)                                                          \
  do {                                                                                              \
    const std::error_code zvmafLogError_ = ::zvmaf::MakeLastErrorCode();                            \
    ::zvmaf::log::Line((logger), ::zvmaf::Logger::LEVEL_ERROR, &zvmafLogError_, __FILE__, __LINE__, \
                       __func__, __VA_ARGS__);                                                      \
  } while (0)

// An error with a status of the engine's attached for the logger (its value, and its name as
// the error's text): the line that tells of an address, or a setting of one, refused says so
// with STATUS_INVALID_PARAMETERS, which a host reads as "no attempt will open it".
#define ZVMAF_LOG_ERROR_STATUS_IN(logger, function, status, ...)                                     \
  do {                                                                                               \
    const std::error_code zvmafLogStatus_ = ::zvmaf::MakeStatusErrorCode(status);                   \
    ::zvmaf::log::Line((logger), ::zvmaf::Logger::LEVEL_ERROR, &zvmafLogStatus_, __FILE__, __LINE__, \
                       (function), __VA_ARGS__);                                                     \
  } while (0)
#define ZVMAF_LOG_ERROR_STATUS(logger, status, ...) ZVMAF_LOG_ERROR_STATUS_IN(logger, __func__, status, __VA_ARGS__)

// A line on standard output alone, for what only the console shows.
#define ZVMAF_PLAIN_PRINTF(...)        \
  do {                                 \
    std::fprintf(stdout, __VA_ARGS__); \
    std::fflush(stdout);               \
  } while (0)
