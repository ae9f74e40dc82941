/*
 * Formats a report line once and sends the same text to a console stream and to the logger.
 */
#include "zvmaf/kovisrt/zvmaf_kovisrt_io_report.h"

namespace zvmaf {
namespace kovisrt {
namespace io {
namespace report {

void VLine(FILE* stream, const char* prefix, const char* file, int line, const char* function,
           const SharedPointer<Logger>& logger, LogLevel level, const char* format,
           va_list args) {
  char text[4096];
  // Longer text is cut to 4095 characters and the terminating null, for both destinations.
  std::vsnprintf(text, sizeof(text), format, args);
  if (prefix != nullptr) std::fprintf(stream, "%s%s:%d:%s(): ", prefix, file, line, function);
  std::fputs(text, stream);
  std::fflush(stream);
  // Passing the text through "%s" keeps percent signs in the finished line from being read as
  // conversions.
  Logger::PrintF(logger, level, "%s", text);
}

void Line(FILE* stream, const char* prefix, const char* file, int line, const char* function,
          const SharedPointer<Logger>& logger, LogLevel level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  VLine(stream, prefix, file, line, function, logger, level, format, args);
  va_end(args);
}

}  // namespace report
}  // namespace io
}  // namespace kovisrt
}  // namespace zvmaf
