// The SRT library's own log: one process-wide settings record decides which functional areas
// ("SRT.cn", "SRT.ac" ...) and which levels are written and where the finished lines go (a
// handler, else a stream, standard error by default); a log statement names one area at one
// level and builds nothing unless that area and level are on:
//
//   SRT_LOG(logs::ac.error) << "Invalid value for option SRTO_PBKEYLEN: " << value;
//
// writes "14:03:27.511000/main*E:SRT.ac: Invalid value ..." with the defaults. A statement at
// warning level or above writes its first few lines of each minute; the rest are counted and
// their number goes out before its next line (LogLimit): a peer can make the library warn by
// the datagram, and a flood of its datagrams must not become a flood of lines. With the build
// option SRT_LOGGING at 0 the statements compile to nothing at all.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "zvmaf/common/zvmaf_log_limit.h"

#ifndef SRT_LOGGING
#define SRT_LOGGING 1
#endif

namespace srt {

class SocketAddress;

enum LogLevel : int {
  LOG_FATAL = 2,
  LOG_ERROR = 3,
  LOG_WARNING = 4,
  LOG_NOTE = 5,
  LOG_DEBUG = 7,
};

// Format flags of the settings.
enum LogFlag : int {
  LOG_NO_TIME = 1,
  LOG_NO_THREAD_NAME = 2,
  LOG_NO_AREA = 4,
  LOG_NO_EOL = 8,
};

using LogHandler = void (*)(void* userData, int level, const char* file, int line,
                            const char* function, const char* text);

// The one settings record of the process. The enabled-check reads the area set and the level
// lock-free; every change and every delivery of a line is serialised by the settings lock.
class LogSettings {
 public:
  static constexpr uint64_t ALL_AREAS = 0x7A0F83E129BFull;

  constexpr LogSettings(std::ostream* stream) : stream_(stream) {}

  static LogSettings& Global();

  bool IsOn(int area, int level) const {
    return ((areas_.load(std::memory_order_relaxed) >> area) & 1u) != 0 &&
           maxLevel_.load(std::memory_order_relaxed) >= level;
  }
  int Flags() const { return flags_.load(std::memory_order_relaxed); }

  void SetMaxLevel(int level);
  // Areas above 63 throw std::out_of_range("bitset::set") and change nothing.
  void EnableArea(int area);
  void DisableArea(int area);
  void SetAreas(const int* areas, size_t count);
  // Area n is on exactly when n is in `areas` (any container of numbers).
  template <class Set>
  void SetAreasFromSet(const Set& areas) {
    uint64_t bits = 0;
    for (int area : areas) {
      if (area >= 0 && area < 64) bits |= uint64_t{1} << area;
    }
    StoreAreas(bits);
  }
  void SetStream(std::ostream* stream);
  void SetHandler(void* userData, LogHandler handler);
  void SetFlags(int flags);

  // Hands a finished line to the handler, else to the stream.
  void Deliver(int level, const char* file, int line, const char* function, const std::string& text);

 private:
  void StoreAreas(uint64_t bits);

  std::atomic<uint64_t> areas_{ALL_AREAS};
  std::atomic<int> maxLevel_{LOG_WARNING};
  std::atomic<int> flags_{0};
  std::ostream* stream_;
  LogHandler handler_ = nullptr;
  void* handlerData_ = nullptr;
};

namespace detail {
extern LogSettings globalLogSettings;
}  // namespace detail

inline LogSettings& LogSettings::Global() { return detail::globalLogSettings; }

// One functional area at one level, with its prefix: the level's marker, ":" and the area
// ("*E:SRT.ac").
class LogArea {
 public:
  constexpr LogArea(int area, int level, const char* areaPrefix) : area_(area), level_(level) {
    const char* marker = level == LOG_DEBUG     ? " D"
                         : level == LOG_NOTE    ? ".N"
                         : level == LOG_WARNING ? "!W"
                         : level == LOG_ERROR   ? "*E"
                                                : "!!FATAL!!";
    size_t markerLength = 0;
    while (marker[markerLength] != '\0') ++markerLength;
    size_t areaLength = 0;
    while (areaPrefix[areaLength] != '\0') ++areaLength;
    size_t n = 0;
    for (size_t i = 0; i < markerLength; ++i) prefix_[n++] = marker[i];
    // A prefix too long for the buffer leaves the marker alone.
    if (markerLength + 1 + areaLength <= sizeof(prefix_) - 1) {
      prefix_[n++] = ':';
      for (size_t i = 0; i < areaLength; ++i) prefix_[n++] = areaPrefix[i];
    }
    prefix_[n] = '\0';
    prefixLength_ = n;
  }

  int area() const { return area_; }
  int level() const { return level_; }
  std::string_view prefix() const { return std::string_view(prefix_, prefixLength_); }
  bool IsEnabled() const { return LogSettings::Global().IsOn(area_, level_); }

  // Time, "/" and the thread name, the prefix and ": ", as the settings' flags allow.
  void WritePrefix(std::string& out, int flags) const;
  // Prefix, text and end of line, delivered at once.
  void PrintText(const char* file, int line, const char* function, std::string_view text) const;
  // Delivers a finished text unchanged.
  void SendPrepared(const char* file, int line, const char* function, std::string_view text) const;

 private:
  int area_;
  int level_;
  char prefix_[32] = {};
  size_t prefixLength_ = 0;
};

// The five levels of one area.
struct AreaLogger {
  constexpr AreaLogger(int areaNumber, const char* prefix)
      : area(areaNumber),
        debug(areaNumber, LOG_DEBUG, prefix),
        note(areaNumber, LOG_NOTE, prefix),
        warn(areaNumber, LOG_WARNING, prefix),
        error(areaNumber, LOG_ERROR, prefix),
        fatal(areaNumber, LOG_FATAL, prefix) {}

  int area;
  LogArea debug;
  LogArea note;
  LogArea warn;
  LogArea error;
  LogArea fatal;
};

// The functional areas, by their prefixes' last two letters.
namespace logs {
extern const AreaLogger gg, sm, cn, xt, ts, rs, cc, pf, ac, qc, ei, ar, br, qr, kr, gr, as, bs,
    qs, ks, gs, in, qm, km, gm, ea;
}  // namespace logs

// The budget of one kind of line (one log statement), shared with the engine's own log.
using LogLimit = ::zvmaf::LogLimit;

// Whether a line of `area` from this source position is written now (always below warning
// level); the count of the lines it left out goes out first when there are any. On the
// library's clock.
bool AdmitLogLine(const LogArea& area, const char* file, int line, const char* function);

// Lower-case hexadecimal, no prefix, in a log line.
struct Hex {
  uint64_t value;
};

// One line under construction; delivered when it goes out of scope.
class LogLine {
 public:
  LogLine(const LogArea& area, const char* file, int line, const char* function);
  ~LogLine();
  LogLine(const LogLine&) = delete;
  LogLine& operator=(const LogLine&) = delete;

  LogLine& operator<<(std::string_view text);
  LogLine& operator<<(const char* text) { return *this << std::string_view(text ? text : "(null)"); }
  LogLine& operator<<(const std::string& text) { return *this << std::string_view(text); }
  LogLine& operator<<(char c);
  LogLine& operator<<(bool value);
  LogLine& operator<<(int value) { return AppendSigned(value); }
  LogLine& operator<<(long value) { return AppendSigned(value); }
  LogLine& operator<<(long long value) { return AppendSigned(value); }
  LogLine& operator<<(unsigned value) { return AppendUnsigned(value); }
  LogLine& operator<<(unsigned long value) { return AppendUnsigned(value); }
  LogLine& operator<<(unsigned long long value) { return AppendUnsigned(value); }
  LogLine& operator<<(double value);
  LogLine& operator<<(const void* pointer);
  LogLine& operator<<(Hex value);

 private:
  LogLine& AppendSigned(long long value);
  LogLine& AppendUnsigned(unsigned long long value);

  const LogArea& area_;
  std::string text_;
  bool active_;
  int flags_;
  const char* file_;
  int line_;
  const char* function_;
};

// Lets a log statement end as a void expression.
struct LogVoidify {
  void operator&(const LogLine&) const {}
};

// "@" id ": ", the start of a connection's lines.
std::string ConnectionPrefix(int32_t socketId);
// "@" id ":".
std::string GroupPrefix(int32_t groupId);
// Numeric host, ":" and port; "unknown:0" for a family that is neither IPv4 nor IPv6.
std::string AddressText(const SocketAddress& address);
bool IsWildcardAddress(const SocketAddress& address);
// Eight upper-case hexadecimal digits that tell payloads apart in packet lines.
std::string FormatBufferStamp(const void* bytes, size_t length);
// The last two "::" components of a signature cut at its "(", the first template argument
// list shown as "<>".
std::string ShortFunctionName(std::string_view signature);

}  // namespace srt

// The statement is one expression: the line is built only when the area and level are on
// and the statement's budget lets it through, and an `if` around it needs no braces.
#if SRT_LOGGING
#define SRT_LOG(logArea)                                                                        \
  !((logArea).IsEnabled() && ::srt::AdmitLogLine((logArea), __FILE__, __LINE__, __func__))       \
      ? static_cast<void>(0)                                                                      \
      : ::srt::LogVoidify() & ::srt::LogLine((logArea), __FILE__, __LINE__, __func__)
#else
#define SRT_LOG(logArea) \
  true ? static_cast<void>(0) : ::srt::LogVoidify() & ::srt::LogLine((logArea), __FILE__, __LINE__, __func__)
#endif
