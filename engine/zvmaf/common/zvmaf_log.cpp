/*
 * Formats each report line once, writes it to the console stream its level selects, then passes
 * the finished text to the logger. The two public functions are variadic shells that end in
 * EmitLine; the budgeted one first asks the caller's budgets for a turn. Nothing is kept between
 * calls here: the text lives in EmitLine's locals, and any counting happens in the budgets object.
 */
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
  // The first pass uses up `args`, so the copy for a possible second pass has to be taken before
  // it.
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(shortText, sizeof(shortText), format, args);
  const char* text = shortText;
  if (length < 0) {
    shortText[0] = '\0';
  } else if (static_cast<size_t>(length) >= sizeof(shortText)) {
    // The returned length leaves out the terminating NUL: 16383 characters still fit the array,
    // 16384 are the first to come here. The string then holds 16384 characters and the second pass
    // may write 16385 bytes, its NUL landing on the string's own terminator.
    longText.resize(static_cast<size_t>(length));
    std::vsnprintf(longText.data(), longText.size() + 1, format, again);
    text = longText.c_str();
  }
  va_end(again);
  return text;
}

void EmitLine(const SharedPointer<Logger>& logger, LogLevel level, const std::error_code* error, const char* file,
               int line, const char* function, const char* format, va_list args) {
  // `text` points into one of these two, so both must live until the logger has been called.
  char shortText[Logger::PRINTF_BUFFER_SIZE];
  std::string longText;
  const char* text = FormatLine(shortText, longText, format, args);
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
    // Passed through "%s" because the text is already formatted; a percent sign in it would
    // otherwise be read as a conversion.
    Logger::PrintF(logger, level, *error, "%s", text);
  } else {
    Logger::PrintF(logger, level, "%s", text);
  }
}

void EmitFormatted(const SharedPointer<Logger>& logger, LogLevel level, const char* file, int line,
                 const char* function, const char* format, ...) __attribute__((format(printf, 6, 7)));
void EmitFormatted(const SharedPointer<Logger>& logger, LogLevel level, const char* file, int line,
                 const char* function, const char* format, ...) {
  va_list args;
  va_start(args, format);
  EmitLine(logger, level, nullptr, file, line, function, format, args);
  va_end(args);
}

}  // namespace

void Line(const SharedPointer<Logger>& logger, LogLevel level, const std::error_code* error, const char* file,
          int line, const char* function, const char* format, ...) {
  va_list args;
  va_start(args, format);
  EmitLine(logger, level, error, file, line, function, format, args);
  va_end(args);
}

void BudgetedLine(LogBudgets& budgets, int64_t nowMS, const SharedPointer<Logger>& logger, LogLevel level,
                  const char* file, int line, const char* function, const char* format, ...) {
  const LogLimit::Turn turn = budgets.Take(file, line, nowMS);
  if (!turn.write) return;
  if (turn.leftOut != 0) {
    // The note carries the same position and level as the line it precedes, and takes no turn of
    // its own from the budget.
    EmitFormatted(logger, level, file, line, function, "%s.\n", LogLimit::LeftOutNote(turn).c_str());
  }
  va_list args;
  va_start(args, format);
  EmitLine(logger, level, nullptr, file, line, function, format, args);
  va_end(args);
}

}  // namespace log
}  // namespace zvmaf
