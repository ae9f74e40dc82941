#include "zvmaf/player/zvmaf_player_messages.h"

#include <cstdio>

#include "zvmaf/common/zvmaf_status.h"

namespace zvmaf {
namespace player {

namespace {

constexpr size_t kLineSize = 16384;

void Format(char (&line)[kLineSize], const char* format, va_list args) {
  if (std::vsnprintf(line, sizeof(line), format, args) < 0) {
    line[0] = '\0';
  }
}

}  // namespace

const char* StatusName(int status) { return StatusToCString(static_cast<Status>(status)); }

void PlayerInfo(const SharedPointer<Logger>& logger, const char* format, ...) {
  char line[kLineSize];
  va_list args;
  va_start(args, format);
  Format(line, format, args);
  va_end(args);
  std::fputs(line, stdout);
  std::fflush(stdout);
  Logger::PrintF(logger, Logger::LEVEL_DEBUG, "%s", line);
}

void PlayerErrorIn(const SharedPointer<Logger>& logger, const char* file, int line,
                   const char* function, const char* format, ...) {
  char text[kLineSize];
  va_list args;
  va_start(args, format);
  Format(text, format, args);
  va_end(args);
  std::fprintf(stderr, "ERROR:%s:%d:%s(): %s", file, line, function, text);
  std::fflush(stderr);
  Logger::PrintF(logger, Logger::LEVEL_ERROR, "%s", text);
}

void PlayerWarnIn(const char* file, int line, const char* function, const char* format, ...) {
  char text[kLineSize];
  va_list args;
  va_start(args, format);
  Format(text, format, args);
  va_end(args);
  std::fprintf(stdout, "WARN:%s:%d:%s(): %s", file, line, function, text);
  std::fflush(stdout);
}

}  // namespace player
}  // namespace zvmaf
