/*
 * Carries a log line from the statement that builds it to the handler or stream that receives it.
 * A statement first checks area and level, then asks AdmitLogLine for a turn; a LogLine then
 * collects the text, and its destructor passes it to LogSettings::Deliver. The settings are shared
 * by the whole process: area set, level and flags are atomics read without a lock, while stream
 * and handler are touched only under the settings lock. The end holds helpers that turn ids,
 * addresses, payloads and function signatures into short text.
 */
#include "srtcore/logging.h"

#include <netdb.h>
#include <pthread.h>
#include <sys/time.h>
#include <time.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <stdexcept>

#include "srtcore/clock.h"
#include "srtcore/common.h"

namespace srt {

namespace detail {
// Constant initialisation makes the record usable by static initialisers in other sources that log
// before main; only the address of std::cerr is taken here.
constinit LogSettings globalLogSettings(&std::cerr);
}  // namespace detail

namespace logs {
// Each number is the area's bit in the 64-bit area set: 7 is 0x80, for example.
// LogSettings::ALL_AREAS holds exactly the bits used here, so an area added to this list stays off
// by default until its bit is added there too.
constinit const AreaLogger gg(0, "SRT.gg");
constinit const AreaLogger sm(1, "SRT.sm");
constinit const AreaLogger cn(2, "SRT.cn");
constinit const AreaLogger xt(3, "SRT.xt");
constinit const AreaLogger ts(4, "SRT.ts");
constinit const AreaLogger rs(5, "SRT.rs");
constinit const AreaLogger cc(7, "SRT.cc");
constinit const AreaLogger pf(8, "SRT.pf");
constinit const AreaLogger ac(11, "SRT.ac");
constinit const AreaLogger qc(13, "SRT.qc");
constinit const AreaLogger ei(16, "SRT.ei");
constinit const AreaLogger ar(21, "SRT.ar");
constinit const AreaLogger br(22, "SRT.br");
constinit const AreaLogger qr(23, "SRT.qr");
constinit const AreaLogger kr(24, "SRT.kr");
constinit const AreaLogger gr(25, "SRT.gr");
constinit const AreaLogger as(31, "SRT.as");
constinit const AreaLogger bs(32, "SRT.bs");
constinit const AreaLogger qs(33, "SRT.qs");
constinit const AreaLogger ks(34, "SRT.ks");
constinit const AreaLogger gs(35, "SRT.gs");
constinit const AreaLogger in(41, "SRT.in");
constinit const AreaLogger qm(43, "SRT.qm");
constinit const AreaLogger km(44, "SRT.km");
constinit const AreaLogger gm(45, "SRT.gm");
constinit const AreaLogger ea(46, "SRT.ea");
}  // namespace logs

namespace {

// Guards the settings' stream and handler and serialises the delivery of lines.
constinit std::mutex logSettingsLock;

// A shift by 64 or more, or by a negative count, is undefined, so the callers check before they
// shift and before they change anything.
void CheckLogAreaNumber(int area) {
  if (area < 0 || area > 63) throw std::out_of_range("bitset::set");
}

// The budgets of the statements that wrote at warning level or above, by source position;
// a change of the settings (another handler, stream or level) starts every budget afresh.
// Never destroyed: a worker may still log while the process exits.
::zvmaf::LogBudgets& TheLogBudgets() {
  static ::zvmaf::LogBudgets* const budgets = new ::zvmaf::LogBudgets();
  return *budgets;
}

}  // namespace

bool AdmitLogLine(const LogArea& area, const char* file, int line, const char* function) {
  // Larger numbers are less severe, so notes (5) and debug lines (7) pass here without using a
  // budget.
  if (area.level() > LOG_WARNING) return true;
  const int64_t nowMs = Clock::Now().Ticks() / (Clock::TICKS_PER_US * 1000);
  const LogLimit::Turn turn = TheLogBudgets().Take(file, line, nowMs);
  // The note goes straight through PrintText, so it takes no turn of its own and comes before the
  // line it precedes.
  if (turn.write && turn.leftOut != 0) {
    area.PrintText(file, line, function, LogLimit::LeftOutNote(turn));
  }
  return turn.write;
}

// Levels up to and including the given one are written: 4 lets 2, 3 and 4 through. The inner scope
// releases the settings lock before the budgets are cleared, so the two are not nested.
void LogSettings::SetMaxLevel(int level) {
  {
    std::lock_guard<std::mutex> lock(logSettingsLock);
    maxLevel_.store(level, std::memory_order_relaxed);
  }
  TheLogBudgets().Clear();
}

void LogSettings::EnableArea(int area) {
  CheckLogAreaNumber(area);
  std::lock_guard<std::mutex> lock(logSettingsLock);
  areas_.fetch_or(uint64_t{1} << area, std::memory_order_relaxed);
}

void LogSettings::DisableArea(int area) {
  CheckLogAreaNumber(area);
  std::lock_guard<std::mutex> lock(logSettingsLock);
  areas_.fetch_and(~(uint64_t{1} << area), std::memory_order_relaxed);
}

// The set is built completely before it is stored, so a bad number throws with the old set intact.
// Areas 0, 1 and 1 again give bits 3; a count of 0 turns every area off.
void LogSettings::SetAreas(const int* areas, size_t count) {
  uint64_t bits = 0;
  for (size_t i = 0; i < count; ++i) {
    CheckLogAreaNumber(areas[i]);
    bits |= uint64_t{1} << areas[i];
  }
  StoreAreas(bits);
}

void LogSettings::StoreAreas(uint64_t bits) {
  std::lock_guard<std::mutex> lock(logSettingsLock);
  areas_.store(bits, std::memory_order_relaxed);
}

// The stream is not owned and must outlive its use. Deliver writes under the same lock, so once
// this returns no line is still going to the previous stream. Null drops the lines unless a
// handler is set.
void LogSettings::SetStream(std::ostream* stream) {
  {
    std::lock_guard<std::mutex> lock(logSettingsLock);
    stream_ = stream;
  }
  TheLogBudgets().Clear();
}

// Function and user data change under one lock, so a line never reaches a handler with another's
// data. A null handler sends lines back to the stream.
void LogSettings::SetHandler(void* userData, LogHandler handler) {
  {
    std::lock_guard<std::mutex> lock(logSettingsLock);
    handlerData_ = userData;
    handler_ = handler;
  }
  TheLogBudgets().Clear();
}

void LogSettings::SetFlags(int flags) {
  std::lock_guard<std::mutex> lock(logSettingsLock);
  flags_.store(flags, std::memory_order_relaxed);
}

// The lock is held during the handler call, so lines arrive one at a time. The mutex is not
// recursive: a handler must not log through this library or change these settings. The text
// pointer is good only until the handler returns.
void LogSettings::Deliver(int level, const char* file, int line, const char* function,
                          const std::string& text) {
  std::lock_guard<std::mutex> lock(logSettingsLock);
  if (handler_ != nullptr) {
    handler_(handlerData_, level, file, line, function, text.c_str());
  } else if (stream_ != nullptr) {
    stream_->write(text.data(), static_cast<std::streamsize>(text.size()));
    stream_->flush();
  }
}

void LogArea::WritePrefix(std::string& out, int flags) const {
  if ((flags & LOG_NO_TIME) == 0) {
    timeval wall{};
    ::gettimeofday(&wall, nullptr);
    // The wall clock is read to the millisecond.
    const long long ms = static_cast<long long>(wall.tv_usec) / 1000;
    const time_t seconds = wall.tv_sec;
    tm local{};
    char text[64];
    // "%X." as the C locale has it, whatever locale the program runs in.
    if (::localtime_r(&seconds, &local) != nullptr &&
        ::strftime(text, sizeof(text), "%H:%M:%S.", &local) > 0) {
      out += text;
      // Padded to six digits although only milliseconds are kept: 511789 microseconds become 511,
      // written as 511000.
      std::snprintf(text, sizeof(text), "%06lld", ms * 1000);
      out += text;
    }
  }
  if ((flags & LOG_NO_THREAD_NAME) == 0) {
    char name[64];
    // Without a name the slash is left out as well.
    if (::pthread_getname_np(::pthread_self(), name, sizeof(name)) == 0) {
      out += '/';
      out += name;
    }
  }
  if ((flags & LOG_NO_AREA) == 0) out += prefix();
  out += ": ";
}

// Does not ask whether the area is on; that is up to the caller. The flags are read once, so
// prefix and line end follow the same settings.
void LogArea::PrintText(const char* file, int line, const char* function,
                        std::string_view text) const {
  const int flags = LogSettings::Global().Flags();
  std::string out;
  WritePrefix(out, flags);
  out += text;
  if ((flags & LOG_NO_EOL) == 0) out += '\n';
  LogSettings::Global().Deliver(level_, file, line, function, out);
}

void LogArea::SendPrepared(const char* file, int line, const char* function,
                           std::string_view text) const {
  LogSettings::Global().Deliver(level_, file, line, function, std::string(text));
}

// Enabled state and flags are taken once, so a change of settings halfway cannot produce half a
// line. The area is kept by reference and must outlive the line.
LogLine::LogLine(const LogArea& area, const char* file, int line, const char* function)
    : area_(area),
      active_(area.IsEnabled()),
      flags_(LogSettings::Global().Flags()),
      file_(file),
      line_(line),
      function_(function) {
  if (active_) area_.WritePrefix(text_, flags_);
}

// In a log statement this runs at the end of the full expression, after the last <<. Destructors
// do not let exceptions out by default, so a handler that throws ends the program.
LogLine::~LogLine() {
  if (!active_) return;
  if ((flags_ & LOG_NO_EOL) == 0) text_ += '\n';
  LogSettings::Global().Deliver(area_.level(), file_, line_, function_, text_);
}

LogLine& LogLine::operator<<(std::string_view text) {
  if (active_) text_ += text;
  return *this;
}

LogLine& LogLine::operator<<(char c) {
  if (active_) text_ += c;
  return *this;
}

LogLine& LogLine::operator<<(bool value) {
  if (active_) text_ += value ? '1' : '0';
  return *this;
}

LogLine& LogLine::AppendSigned(long long value) {
  if (active_) text_ += std::to_string(value);
  return *this;
}

LogLine& LogLine::AppendUnsigned(unsigned long long value) {
  if (active_) text_ += std::to_string(value);
  return *this;
}

LogLine& LogLine::operator<<(double value) {
  if (active_) {
    char text[64];
    // Six significant digits: 1234567.0 is written as 1.23457e+06.
    std::snprintf(text, sizeof(text), "%g", value);
    text_ += text;
  }
  return *this;
}

LogLine& LogLine::operator<<(const void* pointer) {
  if (active_) {
    char text[32];
    std::snprintf(text, sizeof(text), "%p", pointer);
    text_ += text;
  }
  return *this;
}

LogLine& LogLine::operator<<(Hex value) {
  if (active_) {
    char text[32];
    std::snprintf(text, sizeof(text), "%" PRIx64, value.value);
    text_ += text;
  }
  return *this;
}

namespace {

// "@", the id and `tail`. Appended piece by piece: a literal before a temporary string makes
// g++ 12 warn of an overlapping copy that cannot happen.
std::string IdText(int32_t id, const char* tail) {
  std::string text(1, '@');
  text += std::to_string(id);
  text += tail;
  return text;
}

}  // namespace

std::string ConnectionPrefix(int32_t socketId) { return IdText(socketId, ": "); }

std::string GroupPrefix(int32_t groupId) { return IdText(groupId, ":"); }

std::string AddressText(const SocketAddress& address) {
  const int family = address.family();
  if (family != AF_INET && family != AF_INET6) return "unknown:0";
  char host[1024] = {};
  // NI_NUMERICHOST keeps this from asking a name server, which could block the logging thread. On
  // failure the host is empty, leaving for example ":9000".
  if (::getnameinfo(address.get(), address.size(), host, sizeof(host), nullptr, 0,
                    NI_NUMERICHOST) != 0) {
    host[0] = '\0';
  }
  return std::string(host) + ":" + std::to_string(address.port());
}

bool IsWildcardAddress(const SocketAddress& address) {
  if (address.family() == AF_INET) return address.sin().sin_addr.s_addr == 0;
  if (address.family() == AF_INET6) {
    static const uint8_t zeros[16] = {};
    return std::memcmp(&address.sin6().sin6_addr, zeros, 16) == 0;
  }
  return false;
}

// Adds the first 16 bytes in four columns, each modulo 256, the first column in the lowest byte.
// Bytes 1 to 16 give 1+5+9+13 = 0x1C, then 0x20, 0x24 and 0x28, printed as "2824201C". Shorter
// input counts as zero-filled, null gives "00000000", and payloads alike in their first 16 bytes
// share a stamp.
std::string FormatBufferStamp(const void* bytes, size_t length) {
  uint8_t head[16] = {};
  if (bytes != nullptr) std::memcpy(head, bytes, length < 16 ? length : 16);
  uint32_t stamp = 0;
  for (int k = 0; k < 4; ++k) {
    const uint8_t sum = static_cast<uint8_t>(head[k] + head[k + 4] + head[k + 8] + head[k + 12]);
    stamp |= static_cast<uint32_t>(sum) << (8 * k);
  }
  char text[16];
  std::snprintf(text, sizeof(text), "%08X", stamp);
  return text;
}

// For example, "void srt::A::run<b::C>(int)" is cut to "void srt::A::run<b::C>", becomes "void
// srt::A::run<>" and ends as "A::run<>". Collapsing the arguments first keeps the "::" inside them
// from counting as a separator.
std::string ShortFunctionName(std::string_view signature) {
  if (signature.empty()) return std::string();
  std::string text(signature.substr(0, signature.find('(')));
  const size_t open = text.find('<');
  if (open != std::string::npos) {
    int depth = 0;
    size_t close = open;
    for (; close < text.size(); ++close) {
      if (text[close] == '<') ++depth;
      // Depth finds the bracket that closes the first one, past nested lists such as "<a<b>>".
      // Without a match the text stays as it is.
      if (text[close] == '>' && --depth == 0) break;
    }
    if (close < text.size()) text.replace(open, close - open + 1, "<>");
  }
  // The last two "::" components.
  size_t cut = text.rfind("::");
  // With fewer than two separators the whole text is returned, return type included. A separator
  // at 0 must stop here, since cut - 1 would wrap round and search from the end again.
  if (cut == std::string::npos || cut == 0) return text;
  cut = text.rfind("::", cut - 1);
  return cut == std::string::npos ? text : text.substr(cut + 2);
}

}  // namespace srt
