#include "zvmaf/common/zvmaf_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace zvmaf {
namespace log {

namespace {

// Formats into `shortText` when the line fits it, else into `longText`; a failed format is
// the empty line.
const char* FormatLine(char (&shortText)[Logger::PRINTF_BUFFER_SIZE], std::string& longText,
                       const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(shortText, sizeof(shortText), format, args);
  const char* text = shortText;
  if (length < 0) {
    shortText[0] = '\0';
  } else if (static_cast<size_t>(length) >= sizeof(shortText)) {
    longText.resize(static_cast<size_t>(length));
    std::vsnprintf(longText.data(), longText.size() + 1, format, again);
    text = longText.c_str();
  }
  va_end(again);
  return text;
}

}  // namespace

void Line(const SharedPointer<Logger>& logger, LogLevel level, const std::error_code* error, const char* file,
          int line, const char* function, const char* format, ...) {
  char shortText[Logger::PRINTF_BUFFER_SIZE];
  std::string longText;
  va_list args;
  va_start(args, format);
  const char* text = FormatLine(shortText, longText, format, args);
  va_end(args);

  if (level == Logger::LEVEL_ERROR || level == Logger::LEVEL_ALERT || level == Logger::LEVEL_FATAL) {
    std::fprintf(stderr, "ERROR:%s:%d:%s(): %s", file, line, function, text);
    std::fflush(stderr);
  } else if (level == Logger::LEVEL_WARNING) {
    std::fprintf(stdout, "WARN:%s:%d:%s(): %s", file, line, function, text);
    std::fflush(stdout);
  } else {
    std::fputs(text, stdout);
    std::fflush(stdout);
  }
  if (error != nullptr) {
    Logger::PrintF(logger, level, *error, "%s", text);
  } else {
    Logger::PrintF(logger, level, "%s", text);
  }
}

}  // namespace log
}  // namespace zvmaf
