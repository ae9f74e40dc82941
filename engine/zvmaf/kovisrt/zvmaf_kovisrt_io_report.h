// How the SRT end points report: every line goes to the console (errors to standard error
// after "ERROR:file:line:function(): ", warnings to standard output after "WARN:…", notices
// and information lines to standard output as they are) and the same text to the end
// point's logger at the line's level. Private to the kovisrt sources.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"

namespace zvmaf {
namespace kovisrt {
namespace io {
namespace report {

// `prefix` is "ERROR:", "WARN:" or null (no prefix); an empty logger receives nothing.
void Line(FILE* stream, const char* prefix, const char* file, int line, const char* function,
          const SharedPointer<Logger>& logger, LogLevel level, const char* format, ...)
    __attribute__((format(printf, 8, 9)));
void VLine(FILE* stream, const char* prefix, const char* file, int line, const char* function,
           const SharedPointer<Logger>& logger, LogLevel level, const char* format,
           va_list args);

}  // namespace report
}  // namespace io
}  // namespace kovisrt
}  // namespace zvmaf

#define KOVISRT_ERROR(logger, ...)                                                          \
  ::zvmaf::kovisrt::io::report::Line(stderr, "ERROR:", __FILE__, __LINE__, __func__, logger, \
                                     ::zvmaf::Logger::LEVEL_ERROR, __VA_ARGS__)
#define KOVISRT_WARN(logger, ...)                                                          \
  ::zvmaf::kovisrt::io::report::Line(stdout, "WARN:", __FILE__, __LINE__, __func__, logger, \
                                     ::zvmaf::Logger::LEVEL_WARNING, __VA_ARGS__)
#define KOVISRT_NOTICE(logger, ...)                                                       \
  ::zvmaf::kovisrt::io::report::Line(stdout, nullptr, __FILE__, __LINE__, __func__, logger, \
                                     ::zvmaf::Logger::LEVEL_NOTICE, __VA_ARGS__)
#define KOVISRT_INFO(logger, ...)                                                         \
  ::zvmaf::kovisrt::io::report::Line(stdout, nullptr, __FILE__, __LINE__, __func__, logger, \
                                     ::zvmaf::Logger::LEVEL_INFO, __VA_ARGS__)
