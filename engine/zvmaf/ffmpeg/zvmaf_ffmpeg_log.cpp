#include "zvmaf/ffmpeg/zvmaf_ffmpeg_log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "zvmaf/common/zvmaf_ascii.h"
#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_log_limit.h"
#include "zvmaf/common/zvmaf_uri_mask.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"

namespace zvmaf {
namespace FFMPEG {

namespace {

// The loggers FFmpeg's lines go to. FFmpeg's log is one per process, so is this list.
struct LibraryLoggers {
  std::mutex mutex;
  std::vector<SharedPointer<Logger>> loggers;
};

LibraryLoggers& GetLibraryLoggers() {
  // Never destroyed: FFmpeg may log from another unit's static destructor.
  static LibraryLoggers* const loggers = new LibraryLoggers();
  return *loggers;
}

bool IsSchemeCharacter(char c) {
  const auto u = static_cast<unsigned char>(c);
  return Ascii::IsAlnum(u) || c == '+' || c == '-' || c == '.';
}

// FFmpeg writes some of its lines once per packet or per block of input it cannot make sense
// of (a file of zeros without a sync byte, a damaged stream): each of its statements, told
// apart by its format, writes within the engine's line budget.
LogBudgets& LibraryLineBudgets() {
  // Never destroyed, as the loggers' list.
  static LogBudgets* const budgets = new LogBudgets();
  return *budgets;
}

LogLevel LoggerLevelOf(int level) {
  if (level <= AV_LOG_ERROR) return Logger::LEVEL_ERROR;
  return Logger::LEVEL_WARNING;
}

}  // namespace

void AddLibraryLogger(const SharedPointer<Logger>& logger) {
  if (!logger.HasObject()) return;
  LibraryLoggers& list = GetLibraryLoggers();
  std::lock_guard<std::mutex> lock(list.mutex);
  list.loggers.push_back(logger);
}

void RemoveLibraryLogger(const SharedPointer<Logger>& logger) {
  LibraryLoggers& list = GetLibraryLoggers();
  std::lock_guard<std::mutex> lock(list.mutex);
  const auto it = std::find(list.loggers.begin(), list.loggers.end(), logger);
  if (it != list.loggers.end()) list.loggers.erase(it);
}

std::string MaskURLsInLine(const std::string& line) {
  std::string out;
  size_t copied = 0;
  size_t at = line.find("://");
  while (at != std::string::npos) {
    size_t start = at;
    while (start > copied && IsSchemeCharacter(line[start - 1])) --start;
    if (start == at) {
      at = line.find("://", at + 3);
      continue;
    }
    const size_t end = std::min(line.find_first_of(" \t\r\n'\"<>", at), line.size());
    out.append(line, copied, start - copied);
    out += URI::MaskSecrets(line.substr(start, end - start));
    copied = end;
    at = line.find("://", end);
  }
  out.append(line, copied, std::string::npos);
  return out;
}

namespace Private {

namespace {

thread_local bool quietThread = false;

}  // namespace

void QuietLibraryLogOnThisThread() { quietThread = true; }

LibraryLogScope::LibraryLogScope() { quietThread = false; }

LibraryLogScope::~LibraryLogScope() { quietThread = false; }

void LibraryLogCallback(void* avClassContext, int level, const char* format, va_list args) {
  if (quietThread) return;
  if (format == nullptr || level > ffmpeg.av_log_get_level()) return;
  // FFmpeg prefixes a line with its context only at the start of a line; a line may come in
  // several calls, always from one thread.
  static thread_local int printPrefix = 1;
  // The budget is taken at a line's start; the rest of a line left out goes with it.
  static thread_local bool leavingLineOut = false;
  const auto endsALine = [format] {
    const size_t end = std::strlen(format);
    return end > 0 && format[end - 1] == '\n';
  };
  std::string note;
  if (printPrefix != 0) {
    const LogLimit::Turn turn = LibraryLineBudgets().Take(format, level, Clock::Steady()->NowMS());
    leavingLineOut = !turn.write;
    if (turn.write && turn.leftOut != 0) note = LogLimit::LeftOutNote(turn) + ".\n";
  }
  if (leavingLineOut) {
    printPrefix = endsALine() ? 1 : 0;
    return;
  }
  char text[4096];
  va_list copy;
  va_copy(copy, args);
  const int length = ffmpeg.av_log_format_line2(avClassContext, level, format, copy, text, sizeof(text), &printPrefix);
  va_end(copy);
  if (length < 0) return;
  const std::string line = MaskURLsInLine(text);
  std::fputs(note.c_str(), stderr);
  std::fputs(line.c_str(), stderr);
  if (level > AV_LOG_WARNING) return;
  std::vector<SharedPointer<Logger>> loggers;
  {
    LibraryLoggers& list = GetLibraryLoggers();
    std::lock_guard<std::mutex> lock(list.mutex);
    loggers = list.loggers;
  }
  for (const auto& logger : loggers) {
    if (!note.empty()) Logger::Log(logger, LoggerLevelOf(level), note, 0, Logger::LIBRARY_LINE_FFMPEG);
    Logger::Log(logger, LoggerLevelOf(level), line, 0, Logger::LIBRARY_LINE_FFMPEG);
  }
}

}  // namespace Private
}  // namespace FFMPEG
}  // namespace zvmaf
