// Time as text for the compatibility layer: the current time or a given one (seconds since
// 1970, a TimeStamp, or ticks with their time base), local or UTC, with a strftime format or
// one of the named formats, into a caller's buffer or a std::string. File names, log texts
// and stack-trace dumps use the named formats (TIME_FORMAT_YMD4Z above all).
//
// TimeBD breaks a time down into numbers by formatting it with a fixed template and reading
// the text back, so every field comes from the same conversion the texts use.
#pragma once

#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace zvmaf {

class TimeBase;
class TimeStamp;

// Named conversion formats. Codes are four characters, first one in the high byte; the
// 'YJD' and 'YMD' families carry a small number in the last byte. Any other value stands
// for the empty format, whose text is always empty.
enum TimeFormat : uint32_t {
  TIME_FORMAT_CTIM = 'CTIM',
  TIME_FORMAT_DTIM = 'DTIM',
  TIME_FORMAT_DTIN = 'DTIN',
  TIME_FORMAT_RFC3 = 'RFC3',
  TIME_FORMAT_RFC4 = 'RFC4',
  TIME_FORMAT_RFC5 = 'RFC5',
  TIME_FORMAT_RFC6 = 'RFC6',
  TIME_FORMAT_ISO6 = 'ISO6',
  TIME_FORMAT_ISO7 = 'ISO7',
  TIME_FORMAT_ISO8 = 'ISO8',
  TIME_FORMAT_ISO9 = 'ISO9',
  TIME_FORMAT_ISOAT = ('ISO' << 8) | 0x40,
  TIME_FORMAT_ISOA = 'ISOA',
  TIME_FORMAT_ISOB = 'ISOB',
  TIME_FORMAT_ISOC = 'ISOC',
  TIME_FORMAT_YJD1 = ('YJD' << 8) | 0x01,
  TIME_FORMAT_YJD2 = ('YJD' << 8) | 0x02,
  TIME_FORMAT_YJD3 = ('YJD' << 8) | 0x03,
  TIME_FORMAT_YJD4 = ('YJD' << 8) | 0x04,
  TIME_FORMAT_YJD1Z = ('YJD' << 8) | 0x11,
  TIME_FORMAT_YJD2Z = ('YJD' << 8) | 0x12,
  TIME_FORMAT_YJD3Z = ('YJD' << 8) | 0x13,
  TIME_FORMAT_YJD4Z = ('YJD' << 8) | 0x14,
  TIME_FORMAT_YMD1 = ('YMD' << 8) | 0x01,
  TIME_FORMAT_YMD2 = ('YMD' << 8) | 0x02,
  TIME_FORMAT_YMD3 = ('YMD' << 8) | 0x03,
  TIME_FORMAT_YMD4 = ('YMD' << 8) | 0x04,
  TIME_FORMAT_YMD1Z = ('YMD' << 8) | 0x11,
  TIME_FORMAT_YMD2Z = ('YMD' << 8) | 0x12,
  TIME_FORMAT_YMD3Z = ('YMD' << 8) | 0x13,
  TIME_FORMAT_YMD4Z = ('YMD' << 8) | 0x14,
  TIME_FORMAT_SYSLOG = 0x6599D5C3,
};

namespace Compat {

using enum ::zvmaf::TimeFormat;

// The strftime format of a named format; "" for a value that names none.
const char* TimeFormatToFormat(TimeFormat format);

// Re-entrant conversions over 64-bit seconds.
int64_t MkTime(struct tm* calendar);
char* AscTimeR(const struct tm* calendar, char* buf, size_t size);
char* CTimeR(const int64_t* seconds, char* buf, size_t size);
struct tm* LocalTimeR(const int64_t* seconds, struct tm* out);
struct tm* GMTimeR(const int64_t* seconds, struct tm* out);

// Second/microsecond pairs; microseconds are kept within [0, 1000000) by one carry or borrow.
void TimevalClear(struct timeval* pair);
void TimevalAdd(const struct timeval* a, const struct timeval* b, struct timeval* out);
void TimevalSub(const struct timeval* a, const struct timeval* b, struct timeval* out);

// strftime into an emptied buffer: the length, 0 when the text does not fit or cannot be made.
size_t StrFTime(char* buf, size_t size, const char* format, const struct tm* calendar);
size_t StrFTime(char* buf, size_t size, const struct tm* calendar, const char* format);
size_t StrFTime(char* buf, size_t size, TimeFormat format, const struct tm* calendar);
size_t StrFTime(char* buf, size_t size, const struct tm* calendar, TimeFormat format);

// The current time. False, with an empty buffer and a report on standard error when a
// system call fails; a buffer too small for the text also gives false.
// The CTime forms give the asctime text without its final newline (needs 26 bytes).
bool GetCurrentCTime(char* buf, size_t size);
bool GetCurrentGMCTime(char* buf, size_t size);
bool GetCurrentStrFTime(char* buf, size_t size, const char* format);
bool GetCurrentStrFTime(char* buf, size_t size, TimeFormat format);
bool GetCurrentGMStrFTime(char* buf, size_t size, const char* format);
bool GetCurrentGMStrFTime(char* buf, size_t size, TimeFormat format);

// A given time: the text's length, or 0 (silently, with an empty buffer) when the time is
// unset or cannot be converted or the text does not fit.
size_t StrFTimeGM(char* buf, size_t size, int64_t seconds, const char* format);
size_t StrFTimeGM(char* buf, size_t size, int64_t seconds, TimeFormat format);
size_t StrFTimeGM(char* buf, size_t size, const TimeStamp& time, const char* format);
size_t StrFTimeGM(char* buf, size_t size, const TimeStamp& time, TimeFormat format);
size_t StrFTimeGM(char* buf, size_t size, int64_t value, const TimeBase& timeBase,
                  const char* format);
size_t StrFTimeGM(char* buf, size_t size, int64_t value, const TimeBase& timeBase,
                  TimeFormat format);
size_t StrFTimeLocal(char* buf, size_t size, int64_t seconds, const char* format);
size_t StrFTimeLocal(char* buf, size_t size, int64_t seconds, TimeFormat format);
size_t StrFTimeLocal(char* buf, size_t size, const TimeStamp& time, const char* format);
size_t StrFTimeLocal(char* buf, size_t size, const TimeStamp& time, TimeFormat format);
size_t StrFTimeLocal(char* buf, size_t size, int64_t value, const TimeBase& timeBase,
                     const char* format);
size_t StrFTimeLocal(char* buf, size_t size, int64_t value, const TimeBase& timeBase,
                     TimeFormat format);

// String forms: the text (at most 4095 characters) replaces `out`, which is empty on
// failure; the by-value forms do not report success.
bool AscTimeR(std::string& out, const struct tm* calendar);
std::string AscTimeR(const struct tm* calendar);
bool CTimeR(std::string& out, const int64_t* seconds);
std::string CTimeR(const int64_t* seconds);

bool StrFTime(std::string& out, const char* format, const struct tm* calendar);
bool StrFTime(std::string& out, const struct tm* calendar, const char* format);
bool StrFTime(std::string& out, TimeFormat format, const struct tm* calendar);
bool StrFTime(std::string& out, const struct tm* calendar, TimeFormat format);
std::string StrFTime(const char* format, const struct tm* calendar);
std::string StrFTime(const struct tm* calendar, const char* format);
std::string StrFTime(TimeFormat format, const struct tm* calendar);
std::string StrFTime(const struct tm* calendar, TimeFormat format);

bool GetCurrentCTime(std::string& out);
std::string GetCurrentCTime();
bool GetCurrentGMCTime(std::string& out);
std::string GetCurrentGMCTime();
bool GetCurrentStrFTime(std::string& out, const char* format);
bool GetCurrentStrFTime(std::string& out, TimeFormat format);
std::string GetCurrentStrFTime(const char* format);
std::string GetCurrentStrFTime(TimeFormat format);
bool GetCurrentGMStrFTime(std::string& out, const char* format);
bool GetCurrentGMStrFTime(std::string& out, TimeFormat format);
std::string GetCurrentGMStrFTime(const char* format);
std::string GetCurrentGMStrFTime(TimeFormat format);

bool StrFTimeGM(std::string& out, int64_t seconds, const char* format);
bool StrFTimeGM(std::string& out, int64_t seconds, TimeFormat format);
bool StrFTimeGM(std::string& out, const TimeStamp& time, const char* format);
bool StrFTimeGM(std::string& out, const TimeStamp& time, TimeFormat format);
bool StrFTimeGM(std::string& out, int64_t value, const TimeBase& timeBase, const char* format);
bool StrFTimeGM(std::string& out, int64_t value, const TimeBase& timeBase, TimeFormat format);
std::string StrFTimeGM(int64_t seconds, const char* format);
std::string StrFTimeGM(int64_t seconds, TimeFormat format);
std::string StrFTimeGM(const TimeStamp& time, const char* format);
std::string StrFTimeGM(const TimeStamp& time, TimeFormat format);
std::string StrFTimeGM(int64_t value, const TimeBase& timeBase, const char* format);
std::string StrFTimeGM(int64_t value, const TimeBase& timeBase, TimeFormat format);

bool StrFTimeLocal(std::string& out, int64_t seconds, const char* format);
bool StrFTimeLocal(std::string& out, int64_t seconds, TimeFormat format);
bool StrFTimeLocal(std::string& out, const TimeStamp& time, const char* format);
bool StrFTimeLocal(std::string& out, const TimeStamp& time, TimeFormat format);
bool StrFTimeLocal(std::string& out, int64_t value, const TimeBase& timeBase,
                   const char* format);
bool StrFTimeLocal(std::string& out, int64_t value, const TimeBase& timeBase, TimeFormat format);
std::string StrFTimeLocal(int64_t seconds, const char* format);
std::string StrFTimeLocal(int64_t seconds, TimeFormat format);
std::string StrFTimeLocal(const TimeStamp& time, const char* format);
std::string StrFTimeLocal(const TimeStamp& time, TimeFormat format);
std::string StrFTimeLocal(int64_t value, const TimeBase& timeBase, const char* format);
std::string StrFTimeLocal(int64_t value, const TimeBase& timeBase, TimeFormat format);

// A broken-down time; every number is -1 and tz empty while unset.
class TimeBD {
 public:
  TimeBD();
  virtual ~TimeBD();
  TimeBD(const TimeBD&) = default;
  TimeBD& operator=(const TimeBD&) = default;

  void ConstructorInit();

  void ToString(std::string& out) const;
  std::string ToString() const;

  // Reads a text in the template form; fields it cannot read stay unset.
  void DoBreakDownTime(const std::string& text);

  // Each formats the time with the template and reads it back; false when the formatting
  // failed (every field is then unset).
  bool BreakDownTime(const struct tm& calendar);
  bool BreakDownTimeGM(const TimeStamp& time);
  bool BreakDownTimeGM(int64_t value, const TimeBase& timeBase);
  bool BreakDownTimeLocal(const TimeStamp& time);
  bool BreakDownTimeLocal(int64_t value, const TimeBase& timeBase);
  bool BreakDownCurrentTimeGM();
  bool BreakDownCurrentTimeLocal();

  int32_t year;
  int32_t month;
  int32_t day;
  int32_t hour;
  int32_t minute;
  int32_t second;
  int32_t jday;
  int32_t week;
  int32_t weekday;
  int64_t epochSecond;
  std::string tz;
  // The zone offset's text read as a decimal number: +0130 gives 130.
  int32_t tzo;

 private:
  static constexpr uint32_t MAGIC = 'COMP';
  uint32_t magic_;
};

}  // namespace Compat
}  // namespace zvmaf
