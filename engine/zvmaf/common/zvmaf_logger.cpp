/*
 * Reduces every form of a log call to one DoLog call per logger. The printf forms format into a
 * stack buffer, the std::error_code forms split the code into its number and its text, and the
 * handle forms check for a logger before forwarding to its member form. The list forms format once
 * and give the same text to each entry in turn. The helpers at the end wrap errno or a given
 * number in a std::error_code, which these same front ends accept.
 */
#include "zvmaf/common/zvmaf_logger.h"

#include <cerrno>
#include <cstdio>

#include "zvmaf/common/zvmaf_debug.h"

namespace zvmaf {
namespace {

// Replaces null with a literal empty string, which keeps the promise that DoLog never receives a
// null error text.
inline const char* OrEmpty(const char* text) {
  return (text == nullptr || text[0] == '\0') ? "" : text;
}

// Formats into `buffer` (PRINTF_BUFFER_SIZE bytes). A failed format leaves the empty text;
// a long one keeps its first PRINTF_BUFFER_SIZE - 1 characters.
inline void FormatInto(char* buffer, const char* format, va_list args) {
  // Set first so that a null format, which skips the formatting below, also yields the empty text.
  buffer[0] = '\0';
  if (format != nullptr) {
    if (std::vsnprintf(buffer, Logger::PRINTF_BUFFER_SIZE, format, args) < 0) {
      buffer[0] = '\0';
    }
  }
  buffer[Logger::PRINTF_BUFFER_SIZE - 1] = '\0';
}

}  // namespace

// The mark must be stored before ConstructorInit compares it; the destructor compares it once
// more.
Logger::Logger() : magic_(MAGIC) { ConstructorInit(); }

void Logger::ConstructorInit() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

Logger::~Logger() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

// Gives a readable name to a level, whose value is a packed character code and not an index, hence
// the switch instead of a table.
const char* Logger::LevelToCString(LogLevel level) {
  switch (level) {
    case LEVEL_DEBUG: return "DEBUG";
    case LEVEL_INFO: return "INFO";
    case LEVEL_NOTICE: return "NOTICE";
    case LEVEL_WARNING: return "WARNING";
    case LEVEL_ERROR: return "ERROR";
    case LEVEL_ALERT: return "ALERT";
    case LEVEL_FATAL: return "FATAL";
    case LEVEL_UNSET: return "UNSET";
    default: return "UNKNOWN";
  }
}

// ---- Member front ends.

bool Logger::Log(LogLevel level, const char* message, int32_t errorValue, const char* errorText) {
  // A null message becomes the empty text here, so the callers above this point may pass null.
  return DoLog(level, message == nullptr ? "" : message, errorValue, OrEmpty(errorText));
}

bool Logger::Log(LogLevel level, const std::string& message, int32_t errorValue,
                 const char* errorText) {
  // Only the C string is handed on, so a sink that reads up to the NUL does not see what follows a
  // NUL inside the message.
  return DoLog(level, message.c_str(), errorValue, OrEmpty(errorText));
}

bool Logger::VPrintF(LogLevel level, int32_t errorValue, const char* errorText,
                     const char* format, va_list args) {
  // Each call formats into its own 16 KB on the stack, so threads need no lock here, but the
  // calling thread must have that much stack to spare.
  char buffer[PRINTF_BUFFER_SIZE];
  FormatInto(buffer, format, args);
  return Log(level, buffer, errorValue, errorText);
}

bool Logger::PrintF(LogLevel level, int32_t errorValue, const char* errorText,
                    const char* format, ...) {
  va_list args;
  va_start(args, format);
  // After this call `args` may only be ended, not read again, because the formatting has consumed
  // it.
  const bool result = VPrintF(level, errorValue, errorText, format, args);
  va_end(args);
  return result;
}

bool Logger::VPrintF(LogLevel level, const char* format, va_list args) {
  // No error is expressed as the value 0 and a null text, which reaches DoLog as the empty string.
  return VPrintF(level, 0, nullptr, format, args);
}

bool Logger::PrintF(LogLevel level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const bool result = VPrintF(level, 0, nullptr, format, args);
  va_end(args);
  return result;
}

bool Logger::Log(LogLevel level, const char* message, const std::error_code& error) {
  // message() returns a string by value. The local keeps it alive while the pointer from c_str()
  // is in use, up to the end of DoLog.
  const std::string errorText = error.message();
  return Log(level, message, error.value(), errorText.c_str());
}

bool Logger::Log(LogLevel level, const std::string& message, const std::error_code& error) {
  const std::string errorText = error.message();
  return Log(level, message, error.value(), errorText.c_str());
}

bool Logger::VPrintF(LogLevel level, const std::error_code& error, const char* format,
                     va_list args) {
  const std::string errorText = error.message();
  return VPrintF(level, error.value(), errorText.c_str(), format, args);
}

bool Logger::PrintF(LogLevel level, const std::error_code& error, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const bool result = VPrintF(level, error, format, args);
  va_end(args);
  return result;
}

// ---- Shared front ends. The caller's handle keeps the logger alive during the call.

bool Logger::Log(const SharedPointer<Logger>& logger, LogLevel level, const char* message,
                 int32_t errorValue, const char* errorText) {
  // Components can log without testing their handle first: a handle without a logger just gives
  // false.
  if (!logger.HasObject()) return false;
  return logger.Get()->Log(level, message, errorValue, errorText);
}

bool Logger::Log(const SharedPointer<Logger>& logger, LogLevel level, const std::string& message,
                 int32_t errorValue, const char* errorText) {
  if (!logger.HasObject()) return false;
  return logger.Get()->Log(level, message, errorValue, errorText);
}

bool Logger::VPrintF(const SharedPointer<Logger>& logger, LogLevel level, const char* format,
                     va_list args) {
  if (!logger.HasObject()) return false;
  return logger.Get()->VPrintF(level, 0, nullptr, format, args);
}

bool Logger::PrintF(const SharedPointer<Logger>& logger, LogLevel level, const char* format, ...) {
  // Tested before va_start, so this early return has no va_list to end and no formatting is paid
  // for.
  if (!logger.HasObject()) return false;
  va_list args;
  va_start(args, format);
  const bool result = logger.Get()->VPrintF(level, 0, nullptr, format, args);
  va_end(args);
  return result;
}

bool Logger::Log(const SharedPointer<Logger>& logger, LogLevel level, const char* message,
                 const std::error_code& error) {
  if (!logger.HasObject()) return false;
  return logger.Get()->Log(level, message, error);
}

bool Logger::Log(const SharedPointer<Logger>& logger, LogLevel level, const std::string& message,
                 const std::error_code& error) {
  if (!logger.HasObject()) return false;
  return logger.Get()->Log(level, message, error);
}

bool Logger::VPrintF(const SharedPointer<Logger>& logger, LogLevel level,
                     const std::error_code& error, const char* format, va_list args) {
  // Returning here also saves building the error's text, which the member form does before
  // formatting.
  if (!logger.HasObject()) return false;
  return logger.Get()->VPrintF(level, error, format, args);
}

bool Logger::PrintF(const SharedPointer<Logger>& logger, LogLevel level,
                    const std::error_code& error, const char* format, ...) {
  if (!logger.HasObject()) return false;
  va_list args;
  va_start(args, format);
  const bool result = logger.Get()->VPrintF(level, error, format, args);
  va_end(args);
  return result;
}

// ---- List front ends. The walk never stops early.

bool Logger::Log(const List& loggers, LogLevel level, const char* message, int32_t errorValue,
                 const char* errorText) {
  // Starts true, which is the answer for an empty list; one missing or refusing entry turns it
  // false for good. With three entries of which the second refuses, the third still gets the line
  // and the result is false.
  bool result = true;
  for (const SharedPointer<Logger>& logger : loggers) {
    if (!logger.HasObject()) {
      result = false;
      continue;
    }
    if (!logger.Get()->Log(level, message, errorValue, errorText)) result = false;
  }
  return result;
}

bool Logger::Log(const List& loggers, LogLevel level, const std::string& message,
                 int32_t errorValue, const char* errorText) {
  // Forwards to the C string form so that the walk over the list exists only once.
  return Log(loggers, level, message.c_str(), errorValue, errorText);
}

bool Logger::VPrintF(const List& loggers, LogLevel level, int32_t errorValue,
                     const char* errorText, const char* format, va_list args) {
  // Formatted once before the walk: a va_list can be read only once, and every entry must get the
  // same text. A line too long for the buffer is cut alike for all of them.
  char buffer[PRINTF_BUFFER_SIZE];
  FormatInto(buffer, format, args);
  return Log(loggers, level, buffer, errorValue, errorText);
}

bool Logger::PrintF(const List& loggers, LogLevel level, int32_t errorValue,
                    const char* errorText, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const bool result = VPrintF(loggers, level, errorValue, errorText, format, args);
  va_end(args);
  return result;
}

// Unlike the member and shared forms, the list forms without an error value pass -1 (all
// bits set); only PrintF without a format passes 0. Sinks may rely on the difference.
bool Logger::VPrintF(const List& loggers, LogLevel level, const char* format, va_list args) {
  // The null error text still arrives at each sink as the empty string, so the value -1 comes
  // without a description.
  return VPrintF(loggers, level, -1, nullptr, format, args);
}

bool Logger::PrintF(const List& loggers, LogLevel level, const char* format, ...) {
  // A null format passed to the VPrintF form above also gives an empty message, but with the value
  // -1 instead of 0.
  if (format == nullptr) return Log(loggers, level, "", 0, nullptr);
  va_list args;
  va_start(args, format);
  const bool result = VPrintF(loggers, level, -1, nullptr, format, args);
  va_end(args);
  return result;
}

bool Logger::Log(const List& loggers, LogLevel level, const char* message,
                 const std::error_code& error) {
  const std::string errorText = error.message();
  // The number and the text are taken from the error once and shared by all entries.
  return Log(loggers, level, message, error.value(), errorText.c_str());
}

bool Logger::Log(const List& loggers, LogLevel level, const std::string& message,
                 const std::error_code& error) {
  const std::string errorText = error.message();
  return Log(loggers, level, message.c_str(), error.value(), errorText.c_str());
}

bool Logger::VPrintF(const List& loggers, LogLevel level, const std::error_code& error,
                     const char* format, va_list args) {
  const std::string errorText = error.message();
  return VPrintF(loggers, level, error.value(), errorText.c_str(), format, args);
}

bool Logger::PrintF(const List& loggers, LogLevel level, const std::error_code& error,
                    const char* format, ...) {
  va_list args;
  va_start(args, format);
  const bool result = VPrintF(loggers, level, error, format, args);
  va_end(args);
  return result;
}

// ---- Error codes from system errors. Linux has no separate "last error": errno serves both.

std::error_code MakeLastErrorCode() { return std::error_code(errno, std::system_category()); }
// The forms with an output parameter overwrite `code` completely, and errno is read inside the
// call on the right.
void MakeLastErrorCode(std::error_code& code) { code = MakeLastErrorCode(); }

std::error_code MakeSystemErrorCode(int value) {
  // The category is part of a code's identity: number 2 made here does not compare equal with ==
  // to number 2 from MakeGenericErrorCode, though both describe the same errno value.
  return std::error_code(value, std::system_category());
}
void MakeSystemErrorCode(std::error_code& code, int value) { code = MakeSystemErrorCode(value); }

// Reads the same errno as MakeLastErrorCode and differs only in the category, so call it directly
// after the failed operation, before another call can change errno.
std::error_code MakeLastErrnoCode() { return std::error_code(errno, std::generic_category()); }
void MakeLastErrnoCode(std::error_code& code) { code = MakeLastErrnoCode(); }

std::error_code MakeGenericErrorCode(int value) {
  return std::error_code(value, std::generic_category());
}
void MakeGenericErrorCode(std::error_code& code, int value) { code = MakeGenericErrorCode(value); }

std::error_code MakeErrorCode(int value, PErrorType type) {
  // Chooses the category alone; the number passes through unchanged. For example, 13 with
  // PERROR_TYPE_CRUN becomes 13 in the generic category, and with PERROR_TYPE_OS it becomes 13 in
  // the system category.
  switch (type) {
    case PERROR_TYPE_CRUN: return MakeGenericErrorCode(value);
    case PERROR_TYPE_OS: return MakeSystemErrorCode(value);
    default:
      // The given value is dropped on this path. The code returned holds 0 and so tests as false,
      // which means only the printed line tells of the unsupported type.
      ZVMAF_ERROR_PRINTF("UnSupported PErrorType.\n");
      return MakeSystemErrorCode(0);
  }
}
void MakeErrorCode(std::error_code& code, int value, PErrorType type) {
  code = MakeErrorCode(value, type);
}

std::error_code MakeErrorCode(PErrorType type) {
  // Read errno before anything else on this path can change it.
  const int value = errno;
  // `value` is already saved, so the report for an unsupported type cannot disturb it.
  return MakeErrorCode(value, type);
}
void MakeErrorCode(std::error_code& code, PErrorType type) { code = MakeErrorCode(type); }

}  // namespace zvmaf
