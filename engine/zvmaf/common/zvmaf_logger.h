// zvmaf::Logger: the engine's abstract log sink. A line is a level (a four-character code),
// a message, an error value and an error text. Components keep the SharedPointer<Logger>
// they were given and log through the static front ends below, which format into a stack
// buffer and hand the line to the logger's one virtual operation, DoLog. The same front ends
// exist as members and for a list of loggers (where a false result means some entry was
// gone or refused the line; every entry is still served).
//
// Beside the logger live the helpers that turn errno into std::error_code values, so a
// failed system call can be logged with its number and the system's text for it.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <list>
#include <string>
#include <system_error>

#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"

#define ZVMAF_LOGGER_PRINTF_FORMAT_(fmt, args) __attribute__((format(printf, fmt, args)))

namespace zvmaf {

// Four ASCII characters, the first in the most significant byte. Compared for equality
// only: the numbers do not follow the severity.
using LogLevel = uint32_t;

class Logger : private NonCopyable {
 public:
  using List = std::list<SharedPointer<Logger>>;

  static constexpr uint32_t MAGIC = 'LOGR';

  // From least to most severe.
  static constexpr LogLevel LEVEL_DEBUG = 'DEBG';
  static constexpr LogLevel LEVEL_INFO = 'INFO';
  static constexpr LogLevel LEVEL_NOTICE = 'NOTC';
  static constexpr LogLevel LEVEL_WARNING = 'WARN';
  static constexpr LogLevel LEVEL_ERROR = 'EROR';
  static constexpr LogLevel LEVEL_ALERT = 'ALRT';
  static constexpr LogLevel LEVEL_FATAL = 'FATL';
  static constexpr LogLevel LEVEL_UNSET = 0;

  // Size of the formatting buffer, terminating NUL included.
  static constexpr size_t PRINTF_BUFFER_SIZE = 16384;
  // The error text of a line a library wrote itself (FFmpeg, librist), passed on at its own
  // level: "library:" and the library's name. It tells what the library saw; whether the
  // stream failed is for the engine's own lines to say.
  static constexpr const char* LIBRARY_LINE_FFMPEG = "library:FFmpeg";
  static constexpr const char* LIBRARY_LINE_LIBRIST = "library:librist";

  virtual ~Logger();

  // Takes one line; message and error text are never null. True when the line was taken.
  virtual bool DoLog(LogLevel level, const char* message, int32_t errorValue,
                     const char* errorText) = 0;

  Logger* GetThis() { return this; }

  // "DEBUG", "INFO", "NOTICE", "WARNING", "ERROR", "ALERT", "FATAL", "UNSET" for 0,
  // "UNKNOWN" otherwise.
  static const char* LevelToCString(LogLevel level);

  // Member front ends: act on this logger.
  bool Log(LogLevel level, const char* message, int32_t errorValue, const char* errorText);
  bool Log(LogLevel level, const std::string& message, int32_t errorValue, const char* errorText);
  bool VPrintF(LogLevel level, int32_t errorValue, const char* errorText, const char* format,
               va_list args) ZVMAF_LOGGER_PRINTF_FORMAT_(5, 0);
  bool PrintF(LogLevel level, int32_t errorValue, const char* errorText, const char* format, ...)
      ZVMAF_LOGGER_PRINTF_FORMAT_(5, 6);
  bool VPrintF(LogLevel level, const char* format, va_list args) ZVMAF_LOGGER_PRINTF_FORMAT_(3, 0);
  bool PrintF(LogLevel level, const char* format, ...) ZVMAF_LOGGER_PRINTF_FORMAT_(3, 4);
  bool Log(LogLevel level, const char* message, const std::error_code& error);
  bool Log(LogLevel level, const std::string& message, const std::error_code& error);
  bool VPrintF(LogLevel level, const std::error_code& error, const char* format, va_list args)
      ZVMAF_LOGGER_PRINTF_FORMAT_(4, 0);
  bool PrintF(LogLevel level, const std::error_code& error, const char* format, ...)
      ZVMAF_LOGGER_PRINTF_FORMAT_(4, 5);

  // Shared front ends: false, and nothing called, when the handle holds no live logger.
  static bool Log(const SharedPointer<Logger>& logger, LogLevel level, const char* message,
                  int32_t errorValue, const char* errorText);
  static bool Log(const SharedPointer<Logger>& logger, LogLevel level, const std::string& message,
                  int32_t errorValue, const char* errorText);
  static bool VPrintF(const SharedPointer<Logger>& logger, LogLevel level, const char* format,
                      va_list args) ZVMAF_LOGGER_PRINTF_FORMAT_(3, 0);
  static bool PrintF(const SharedPointer<Logger>& logger, LogLevel level, const char* format, ...)
      ZVMAF_LOGGER_PRINTF_FORMAT_(3, 4);
  static bool Log(const SharedPointer<Logger>& logger, LogLevel level, const char* message,
                  const std::error_code& error);
  static bool Log(const SharedPointer<Logger>& logger, LogLevel level, const std::string& message,
                  const std::error_code& error);
  static bool VPrintF(const SharedPointer<Logger>& logger, LogLevel level,
                      const std::error_code& error, const char* format, va_list args)
      ZVMAF_LOGGER_PRINTF_FORMAT_(4, 0);
  static bool PrintF(const SharedPointer<Logger>& logger, LogLevel level,
                     const std::error_code& error, const char* format, ...)
      ZVMAF_LOGGER_PRINTF_FORMAT_(4, 5);

  // List front ends: every entry is served in order; true for an empty list.
  static bool Log(const List& loggers, LogLevel level, const char* message, int32_t errorValue,
                  const char* errorText);
  static bool Log(const List& loggers, LogLevel level, const std::string& message,
                  int32_t errorValue, const char* errorText);
  static bool VPrintF(const List& loggers, LogLevel level, int32_t errorValue,
                      const char* errorText, const char* format, va_list args)
      ZVMAF_LOGGER_PRINTF_FORMAT_(5, 0);
  static bool PrintF(const List& loggers, LogLevel level, int32_t errorValue,
                     const char* errorText, const char* format, ...)
      ZVMAF_LOGGER_PRINTF_FORMAT_(5, 6);
  static bool VPrintF(const List& loggers, LogLevel level, const char* format, va_list args)
      ZVMAF_LOGGER_PRINTF_FORMAT_(3, 0);
  static bool PrintF(const List& loggers, LogLevel level, const char* format, ...)
      ZVMAF_LOGGER_PRINTF_FORMAT_(3, 4);
  static bool Log(const List& loggers, LogLevel level, const char* message,
                  const std::error_code& error);
  static bool Log(const List& loggers, LogLevel level, const std::string& message,
                  const std::error_code& error);
  static bool VPrintF(const List& loggers, LogLevel level, const std::error_code& error,
                      const char* format, va_list args) ZVMAF_LOGGER_PRINTF_FORMAT_(4, 0);
  static bool PrintF(const List& loggers, LogLevel level, const std::error_code& error,
                     const char* format, ...) ZVMAF_LOGGER_PRINTF_FORMAT_(4, 5);

 protected:
  Logger();
  void ConstructorInit();

 private:
  uint32_t magic_;
};

// Where an error number comes from.
using PErrorType = uint32_t;
constexpr PErrorType PERROR_TYPE_CRUN = 'CRUN';       // errno: the generic category
constexpr PErrorType PERROR_TYPE_OS = 0x4F530000u;     // 'O','S',0,0: the system category

// The operating system's last error of the calling thread (errno here) in the system category.
std::error_code MakeLastErrorCode();
void MakeLastErrorCode(std::error_code& code);
std::error_code MakeSystemErrorCode(int value);
void MakeSystemErrorCode(std::error_code& code, int value);
// errno of the calling thread in the generic category.
std::error_code MakeLastErrnoCode();
void MakeLastErrnoCode(std::error_code& code);
std::error_code MakeGenericErrorCode(int value);
void MakeGenericErrorCode(std::error_code& code, int value);
// An unsupported type is reported on standard error and gives 0 in the system category.
std::error_code MakeErrorCode(PErrorType type);
void MakeErrorCode(std::error_code& code, PErrorType type);
std::error_code MakeErrorCode(int value, PErrorType type);
void MakeErrorCode(std::error_code& code, int value, PErrorType type);

}  // namespace zvmaf
