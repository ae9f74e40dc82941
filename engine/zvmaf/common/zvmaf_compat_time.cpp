/*
 * Turns moments into calendar fields and formatted text, in UTC or local time. Buffer forms do the
 * real work, each overload reducing its input to whole seconds or a struct tm and ending in
 * strftime or asctime_r. The string forms run a buffer form in a local array and copy the result.
 * TimeBD works backwards from there: it formats a moment with a labelled template and then parses
 * that text into its fields, so template, pattern and capture order have to agree. The forms for
 * the current time first load the zone settings, guarded by a shared flag.
 */
#include "zvmaf/common/zvmaf_compat_time.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <regex>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_timestamp.h"

namespace zvmaf {
namespace Compat {

namespace {

// Limits every string form: a text that does not fit with its terminator comes back empty, as a
// failure.
constexpr size_t kStringFormBufferSize = 4096;
// "Thu Jan  1 00:00:00 1970" has 24 characters; the newline and the terminator make 26.
constexpr size_t kAscTimeSize = 26;

// Each value is preceded by a bar and a label, so the pattern below can split the text without
// knowing any widths. Fields must stay in the same order in both. BreakDownGM also relies on the
// "%s" being present here.
const char kBreakDownTemplate[] =
    "|YEAR:%Y|MONTH:%m|DAY:%d|HOUR:%H|MINUTE:%M|SECOND:%S|JDAY:%j|WEEK:%W|WEEKDAY:%w"
    "|EPOCHSECOND:%s|TZ:%Z|TZO:%z";

// A value is any run without a bar, possibly empty. The position of each group decides which field
// it fills in DoBreakDownTime.
const char kBreakDownPattern[] =
    "^[|]YEAR[:]([^|]*)[|]MONTH[:]([^|]*)[|]DAY[:]([^|]*)[|]HOUR[:]([^|]*)[|]MINUTE[:]([^|]*)"
    "[|]SECOND[:]([^|]*)[|]JDAY[:]([^|]*)[|]WEEK[:]([^|]*)[|]WEEKDAY[:]([^|]*)"
    "[|]EPOCHSECOND[:]([^|]*)[|]TZ[:]([^|]*)[|]TZO[:]([^|]*)$";

// Raised only after tzset has returned, so a thread that reads true also sees the loaded settings.
// Threads arriving together may each call tzset before it is raised.
std::atomic<bool> gTimeZoneLoaded{false};

// The zone settings come from the environment once; a later change of TZ is not seen.
void LoadTimeZoneOnce() {
  if (!gTimeZoneLoaded.load(std::memory_order_acquire)) {
    tzset();
    gTimeZoneLoaded.exchange(true, std::memory_order_acq_rel);
  }
}

void ReportErrno(int error) {
  char text[256];
  // The GNU strerror_r returns the message, which need not have been placed in text, so the return
  // value is what gets printed.
  std::fprintf(stderr, "%s\n", strerror_r(error, text, sizeof(text)));
  std::fflush(stderr);
}

void EmptyBuffer(char* buf, size_t size) {
  if (buf != nullptr && size > 0) {
    buf[0] = '\0';
  }
}

// Leaves it to TimeStamp to say which values stand for no time, so that such a value is not
// formatted as a date.
bool IsUnsetSeconds(int64_t seconds) { return !TimeStamp::IsValidValue(seconds); }

// Runs a buffer form into a local buffer and hands the text to a string.
template <typename F>
bool IntoString(std::string& out, F format) {
  char buf[kStringFormBufferSize];
  buf[0] = '\0';
  const bool ok = format(buf, sizeof(buf));
  // A buffer form may leave partial text behind when it fails; clearing it means out is replaced
  // by an empty string rather than by a fragment.
  if (!ok) {
    buf[0] = '\0';
  }
  out.assign(buf);
  return ok;
}

template <typename F>
std::string AsString(F format) {
  // The success flag is dropped, so a caller of these forms sees a failure only as an empty
  // string.
  std::string out;
  (void)IntoString(out, format);
  return out;
}

// Common end of the StrFTimeGM and StrFTimeLocal buffer overloads. An unset time, a failed
// conversion or a null buffer gives 0, with the buffer emptied where there is one.
size_t StrFTimeSeconds(char* buf, size_t size, int64_t seconds, const char* format,
                       bool local) {
  struct tm calendar;
  if (IsUnsetSeconds(seconds) ||
      (local ? LocalTimeR(&seconds, &calendar) : GMTimeR(&seconds, &calendar)) == nullptr ||
      buf == nullptr) {
    EmptyBuffer(buf, size);
    return 0;
  }
  return StrFTime(buf, size, format, &calendar);
}

// Rescales a count of timeBase units to whole seconds by way of TimeStamp, so both kinds of
// argument follow the same conversion.
int64_t WholeSeconds(int64_t value, const TimeBase& timeBase) {
  return TimeStamp(value, timeBase).GetWholeSeconds();
}

}  // namespace

// Maps each format to a strftime pattern. For midnight on 2 January 1970, TIME_FORMAT_YJD1 gives
// "1970002000000", since %j is the three-digit day of the year. A value outside the list yields an
// empty pattern, which StrFTime reports as length 0.
const char* TimeFormatToFormat(TimeFormat format) {
  switch (format) {
    // The layout of %c follows the current locale, as do the day and month names in the patterns
    // that use them.
    case TIME_FORMAT_CTIM: return "%c";
    case TIME_FORMAT_DTIM: return "%a %b %d %H:%M:%S %Z %Y";
    case TIME_FORMAT_DTIN: return "%a %b %d %I:%M:%S %p %Z %Y";
    case TIME_FORMAT_RFC3: return "%Y-%m-%d %H:%M:%S";
    case TIME_FORMAT_RFC4: return "%Y-%m-%d %H:%M:%S.%N";
    case TIME_FORMAT_RFC5: return "%Y-%m-%d %H:%M:%S%z";
    case TIME_FORMAT_RFC6: return "%Y-%m-%d %H:%M:%S.%N%z";
    case TIME_FORMAT_ISO6: return "%Y-%m-%dT%H:%M:%S";
    case TIME_FORMAT_ISO7: return "%Y-%m-%dT%H:%M:%S,%N";
    case TIME_FORMAT_ISO8: return "%Y-%m-%dT%H:%M:%S%z";
    case TIME_FORMAT_ISO9: return "%Y-%m-%dT%H:%M:%S,%N%z";
    case TIME_FORMAT_ISOAT: return "%Y%m%dT%H%M%S";
    case TIME_FORMAT_ISOA: return "%Y%m%dT%H%M%S,%N";
    case TIME_FORMAT_ISOB: return "%Y%m%dT%H%M%S%z";
    case TIME_FORMAT_ISOC: return "%Y%m%dT%H%M%S,%N%z";
    case TIME_FORMAT_YJD1: return "%Y%j%H%M%S";
    case TIME_FORMAT_YJD2: return "%Y%j:%H%M%S";
    case TIME_FORMAT_YJD3: return "%Y%j:%H.%M.%S";
    case TIME_FORMAT_YJD4: return "%Y:%j:%H.%M.%S";
    case TIME_FORMAT_YJD1Z: return "%Y%j%H%M%S(%Z)";
    case TIME_FORMAT_YJD2Z: return "%Y%j:%H%M%S(%Z)";
    case TIME_FORMAT_YJD3Z: return "%Y%j:%H.%M.%S(%Z)";
    case TIME_FORMAT_YJD4Z: return "%Y:%j:%H.%M.%S(%Z)";
    case TIME_FORMAT_YMD1: return "%Y%m%d%H%M%S";
    case TIME_FORMAT_YMD2: return "%Y%m%d:%H%M%S";
    case TIME_FORMAT_YMD3: return "%Y%m%d:%H.%M.%S";
    case TIME_FORMAT_YMD4: return "%Y:%m:%d:%H.%M.%S";
    case TIME_FORMAT_YMD1Z: return "%Y%m%d%H%M%S(%Z)";
    case TIME_FORMAT_YMD2Z: return "%Y%m%d:%H%M%S(%Z)";
    case TIME_FORMAT_YMD3Z: return "%Y%m%d:%H.%M.%S(%Z)";
    case TIME_FORMAT_YMD4Z: return "%Y:%m:%d:%H.%M.%S(%Z)";
    // %e pads a one-digit day with a blank, not a zero.
    case TIME_FORMAT_SYSLOG: return "%b %e %H:%M:%S";
  }
  return "";
}

// ---- Conversions ----

int64_t MkTime(struct tm* calendar) {
  if (calendar == nullptr) {
    return -1;
  }
  // mktime reads the fields as local time and also normalises them in place, so the caller's
  // struct can change: 32 January becomes 1 February. A result of -1 means failure but is also the
  // second before the epoch.
  return static_cast<int64_t>(mktime(calendar));
}

// Formats into a local array first, so buf is written only when the whole text fits. On failure
// its old content remains, unlike StrFTime, which empties it.
char* AscTimeR(const struct tm* calendar, char* buf, size_t size) {
  if (calendar == nullptr || buf == nullptr) {
    return nullptr;
  }
  // asctime_r writes up to 26 bytes by contract; a calendar outside its range (a year of
  // five digits) is refused by the C library rather than overrunning.
  char text[64];
  if (asctime_r(calendar, text) == nullptr) {
    return nullptr;
  }
  const size_t length = std::strlen(text);
  // The extra 1 is for the terminator. The usual text of 25 characters, newline included, needs a
  // size of at least 26.
  if (length + 1 > size) {
    errno = ERANGE;
    return nullptr;
  }
  std::memcpy(buf, text, length + 1);
  return buf;
}

// Always local time, and the trailing newline of asctime is kept.
char* CTimeR(const int64_t* seconds, char* buf, size_t size) {
  struct tm calendar;
  if (seconds == nullptr || LocalTimeR(seconds, &calendar) == nullptr) {
    return nullptr;
  }
  return AscTimeR(&calendar, buf, size);
}

struct tm* LocalTimeR(const int64_t* seconds, struct tm* out) {
  if (seconds == nullptr || out == nullptr) {
    return nullptr;
  }
  // The copy gives localtime_r a real time_t to point at, instead of reading the caller's int64_t
  // through another type.
  const time_t t = static_cast<time_t>(*seconds);
  return localtime_r(&t, out);
}

struct tm* GMTimeR(const int64_t* seconds, struct tm* out) {
  if (seconds == nullptr || out == nullptr) {
    return nullptr;
  }
  const time_t t = static_cast<time_t>(*seconds);
  return gmtime_r(&t, out);
}

void TimevalClear(struct timeval* pair) {
  pair->tv_sec = 0;
  pair->tv_usec = 0;
}

// Expects both microsecond parts in 0 to 999999, so one carry is enough: 1 s 700000 plus 2 s
// 600000 gives 3 s 1300000, then 4 s 300000. out may be the same object as a or b, because each
// field is read before it is written.
void TimevalAdd(const struct timeval* a, const struct timeval* b, struct timeval* out) {
  out->tv_sec = a->tv_sec + b->tv_sec;
  out->tv_usec = a->tv_usec + b->tv_usec;
  if (out->tv_usec >= 1000000) {
    out->tv_sec += 1;
    out->tv_usec -= 1000000;
  }
}

// Borrows one second when the microseconds go negative: 5 s 200000 minus 3 s 700000 gives 2 s
// -500000, then 1 s 500000. A negative difference keeps tv_usec positive too, so 1 s minus 1 s
// 250000 is -1 s 750000.
void TimevalSub(const struct timeval* a, const struct timeval* b, struct timeval* out) {
  out->tv_sec = a->tv_sec - b->tv_sec;
  out->tv_usec = a->tv_usec - b->tv_usec;
  if (out->tv_usec < 0) {
    out->tv_sec -= 1;
    out->tv_usec += 1000000;
  }
}

// The buffer form that the other StrFTime overloads end in. The returned length excludes the
// terminator, and 0 leaves an empty text in any buffer that has room for one.
size_t StrFTime(char* buf, size_t size, const char* format, const struct tm* calendar) {
  if (buf == nullptr) {
    return 0;
  }
  EmptyBuffer(buf, size);
  if (size == 0 || format == nullptr || calendar == nullptr) {
    return 0;
  }
  const size_t length = strftime(buf, size, format, calendar);
  // 0 also results when the pattern produces no characters at all, such as an empty one, so
  // callers that test for nonzero treat that as a failure.
  if (length == 0) {
    buf[0] = '\0';  // strftime leaves the buffer's content undefined when the text does not fit.
  }
  return length;
}

// Accepts the calendar and the format in the other order; the argument types select the overload.
size_t StrFTime(char* buf, size_t size, const struct tm* calendar, const char* format) {
  return StrFTime(buf, size, format, calendar);
}

size_t StrFTime(char* buf, size_t size, TimeFormat format, const struct tm* calendar) {
  return StrFTime(buf, size, TimeFormatToFormat(format), calendar);
}

size_t StrFTime(char* buf, size_t size, const struct tm* calendar, TimeFormat format) {
  return StrFTime(buf, size, TimeFormatToFormat(format), calendar);
}

// ---- The current time ----

bool GetCurrentCTime(char* buf, size_t size) {
  if (buf == nullptr || size == 0) {
    return false;
  }
  // Emptied before anything can fail, so later early returns leave a terminated, empty text.
  buf[0] = '\0';
  // A smaller buffer could not hold the asctime text, so the clock is not even read.
  if (size < kAscTimeSize) {
    return false;
  }
  LoadTimeZoneOnce();
  const int64_t now = static_cast<int64_t>(time(nullptr));
  if (now == -1) {
    ZVMAF_ERROR_PRINTF("time(3) failed.\n");
    ReportErrno(errno);
    return false;
  }
  struct tm calendar;
  if (LocalTimeR(&now, &calendar) == nullptr) {
    ZVMAF_ERROR_PRINTF("localtime_r(3) failed.\n");
    ReportErrno(errno);
    return false;
  }
  if (AscTimeR(&calendar, buf, size) == nullptr) {
    // AscTimeR does not promise an empty buffer on failure, so it is emptied here.
    buf[0] = '\0';
    ZVMAF_ERROR_PRINTF("asctime_r(3) failed.\n");
    ReportErrno(errno);
    return false;
  }
  const size_t n = std::strlen(buf);
  if (n >= 1 && n <= 31) {
    // Removes the newline that ends the asctime text: with 25 characters, index 24 becomes the
    // terminator.
    buf[n - 1] = '\0';
  } else {
    buf[0] = '\0';
  }
  return true;
}

// As GetCurrentCTime, but with the calendar in UTC. The text carries no zone, so the two results
// cannot be told apart by their form.
bool GetCurrentGMCTime(char* buf, size_t size) {
  if (buf == nullptr || size == 0) {
    return false;
  }
  buf[0] = '\0';
  if (size < kAscTimeSize) {
    return false;
  }
  LoadTimeZoneOnce();
  const int64_t now = static_cast<int64_t>(time(nullptr));
  if (now == -1) {
    ZVMAF_ERROR_PRINTF("time() failed.\n");
    ReportErrno(errno);
    return false;
  }
  struct tm calendar;
  if (GMTimeR(&now, &calendar) == nullptr) {
    ZVMAF_ERROR_PRINTF("%s", "");
    ReportErrno(errno);
    return false;
  }
  if (AscTimeR(&calendar, buf, size) == nullptr) {
    buf[0] = '\0';
    ZVMAF_ERROR_PRINTF("asctime_r() failed.\n");
    ReportErrno(errno);
    return false;
  }
  const size_t n = std::strlen(buf);
  if (n >= 1 && n <= 31) {
    buf[n - 1] = '\0';
  } else {
    buf[0] = '\0';
  }
  return true;
}

bool GetCurrentStrFTime(char* buf, size_t size, const char* format) {
  if (buf == nullptr || size == 0) {
    return false;
  }
  buf[0] = '\0';
  // Needed before LocalTimeR because POSIX does not require localtime_r to load the zone settings
  // itself, as localtime does.
  LoadTimeZoneOnce();
  const int64_t now = static_cast<int64_t>(time(nullptr));
  if (now == -1) {
    ZVMAF_ERROR_PRINTF("time(3) failed.\n");
    ReportErrno(errno);
    return false;
  }
  struct tm calendar;
  if (LocalTimeR(&now, &calendar) == nullptr) {
    ZVMAF_ERROR_PRINTF("localtime_r(3) failed.\n");
    ReportErrno(errno);
    return false;
  }
  // False when the text does not fit as well as when it is empty; the buffer is then an empty
  // string.
  return StrFTime(buf, size, format, &calendar) != 0;
}

bool GetCurrentStrFTime(char* buf, size_t size, TimeFormat format) {
  return GetCurrentStrFTime(buf, size, TimeFormatToFormat(format));
}

// Formats the UTC calendar, for which glibc prints GMT for %Z and +0000 for %z.
bool GetCurrentGMStrFTime(char* buf, size_t size, const char* format) {
  if (buf == nullptr || size == 0) {
    return false;
  }
  buf[0] = '\0';
  LoadTimeZoneOnce();
  const int64_t now = static_cast<int64_t>(time(nullptr));
  if (now == -1) {
    ZVMAF_ERROR_PRINTF("time() failed.\n");
    ReportErrno(errno);
    return false;
  }
  struct tm calendar;
  if (GMTimeR(&now, &calendar) == nullptr) {
    ZVMAF_ERROR_PRINTF("%s", "");
    ReportErrno(errno);
    return false;
  }
  return StrFTime(buf, size, format, &calendar) != 0;
}

bool GetCurrentGMStrFTime(char* buf, size_t size, TimeFormat format) {
  return GetCurrentGMStrFTime(buf, size, TimeFormatToFormat(format));
}

// ---- A given time ----

size_t StrFTimeGM(char* buf, size_t size, int64_t seconds, const char* format) {
  // The UTC overloads differ only in how the moment and the format are given. Each reduces them to
  // seconds and a pattern; the final false selects gmtime_r.
  return StrFTimeSeconds(buf, size, seconds, format, false);
}
size_t StrFTimeGM(char* buf, size_t size, int64_t seconds, TimeFormat format) {
  return StrFTimeSeconds(buf, size, seconds, TimeFormatToFormat(format), false);
}
size_t StrFTimeGM(char* buf, size_t size, const TimeStamp& time, const char* format) {
  return StrFTimeSeconds(buf, size, time.GetWholeSeconds(), format, false);
}
size_t StrFTimeGM(char* buf, size_t size, const TimeStamp& time, TimeFormat format) {
  return StrFTimeSeconds(buf, size, time.GetWholeSeconds(), TimeFormatToFormat(format), false);
}
// value counts units of timeBase. Fractions of a second are gone before formatting, since a struct
// tm has no place for them.
size_t StrFTimeGM(char* buf, size_t size, int64_t value, const TimeBase& timeBase,
                  const char* format) {
  return StrFTimeSeconds(buf, size, WholeSeconds(value, timeBase), format, false);
}
size_t StrFTimeGM(char* buf, size_t size, int64_t value, const TimeBase& timeBase,
                  TimeFormat format) {
  return StrFTimeSeconds(buf, size, WholeSeconds(value, timeBase), TimeFormatToFormat(format),
                         false);
}

// Local counterparts of the overloads above, with true selecting localtime_r.
size_t StrFTimeLocal(char* buf, size_t size, int64_t seconds, const char* format) {
  return StrFTimeSeconds(buf, size, seconds, format, true);
}
size_t StrFTimeLocal(char* buf, size_t size, int64_t seconds, TimeFormat format) {
  return StrFTimeSeconds(buf, size, seconds, TimeFormatToFormat(format), true);
}
size_t StrFTimeLocal(char* buf, size_t size, const TimeStamp& time, const char* format) {
  return StrFTimeSeconds(buf, size, time.GetWholeSeconds(), format, true);
}
size_t StrFTimeLocal(char* buf, size_t size, const TimeStamp& time, TimeFormat format) {
  return StrFTimeSeconds(buf, size, time.GetWholeSeconds(), TimeFormatToFormat(format), true);
}
size_t StrFTimeLocal(char* buf, size_t size, int64_t value, const TimeBase& timeBase,
                     const char* format) {
  return StrFTimeSeconds(buf, size, WholeSeconds(value, timeBase), format, true);
}
size_t StrFTimeLocal(char* buf, size_t size, int64_t value, const TimeBase& timeBase,
                     TimeFormat format) {
  return StrFTimeSeconds(buf, size, WholeSeconds(value, timeBase), TimeFormatToFormat(format),
                         true);
}

// ---- String forms ----

bool AscTimeR(std::string& out, const struct tm* calendar) {
  // Inside the lambda the three arguments select the buffer overload, so the string form does not
  // call itself.
  return IntoString(out, [&](char* b, size_t s) { return AscTimeR(calendar, b, s) != nullptr; });
}
std::string AscTimeR(const struct tm* calendar) {
  return AsString([&](char* b, size_t s) { return AscTimeR(calendar, b, s) != nullptr; });
}
// False with an empty out for a null pointer or a time that cannot be converted.
bool CTimeR(std::string& out, const int64_t* seconds) {
  return IntoString(out, [&](char* b, size_t s) { return CTimeR(seconds, b, s) != nullptr; });
}
std::string CTimeR(const int64_t* seconds) {
  return AsString([&](char* b, size_t s) { return CTimeR(seconds, b, s) != nullptr; });
}

// The remaining string forms differ only in the arguments they pass through.
#define ZVMAF_COMPAT_TIME_STRING_FORMS(name, params, args)                 \
  bool name(std::string& out, ZVMAF_COMPAT_UNPACK params) {                \
    return IntoString(out, [&](char* b, size_t s) {                        \
      return name(b, s, ZVMAF_COMPAT_UNPACK args) != 0;                    \
    });                                                                    \
  }                                                                        \
  std::string name(ZVMAF_COMPAT_UNPACK params) {                           \
    return AsString([&](char* b, size_t s) {                               \
      return name(b, s, ZVMAF_COMPAT_UNPACK args) != 0;                    \
    });                                                                    \
  }
// Strips the parentheses around a parameter or argument list. The lists contain commas and must be
// wrapped to pass as one macro argument. Defining this after the macro that mentions it works
// because the expansion happens only at the uses below.
#define ZVMAF_COMPAT_UNPACK(...) __VA_ARGS__

// Each use defines two functions, one returning bool with an output string and one returning the
// string itself. Both call the buffer overload of the same name, which must already be declared
// with the same trailing arguments.
ZVMAF_COMPAT_TIME_STRING_FORMS(StrFTime, (const char* format, const struct tm* calendar),
                               (format, calendar))
ZVMAF_COMPAT_TIME_STRING_FORMS(StrFTime, (const struct tm* calendar, const char* format),
                               (format, calendar))
ZVMAF_COMPAT_TIME_STRING_FORMS(StrFTime, (TimeFormat format, const struct tm* calendar),
                               (format, calendar))
ZVMAF_COMPAT_TIME_STRING_FORMS(StrFTime, (const struct tm* calendar, TimeFormat format),
                               (format, calendar))

bool GetCurrentCTime(std::string& out) {
  // The size of the local array exceeds the 26 bytes the buffer form asks for, so that check
  // cannot be what makes this fail.
  return IntoString(out, [](char* b, size_t s) { return GetCurrentCTime(b, s); });
}
std::string GetCurrentCTime() {
  return AsString([](char* b, size_t s) { return GetCurrentCTime(b, s); });
}
bool GetCurrentGMCTime(std::string& out) {
  return IntoString(out, [](char* b, size_t s) { return GetCurrentGMCTime(b, s); });
}
std::string GetCurrentGMCTime() {
  return AsString([](char* b, size_t s) { return GetCurrentGMCTime(b, s); });
}
ZVMAF_COMPAT_TIME_STRING_FORMS(GetCurrentStrFTime, (const char* format), (format))
ZVMAF_COMPAT_TIME_STRING_FORMS(GetCurrentStrFTime, (TimeFormat format), (format))
ZVMAF_COMPAT_TIME_STRING_FORMS(GetCurrentGMStrFTime, (const char* format), (format))
ZVMAF_COMPAT_TIME_STRING_FORMS(GetCurrentGMStrFTime, (TimeFormat format), (format))

#define ZVMAF_COMPAT_GIVEN_TIME_STRING_FORMS(name)                                             \
  ZVMAF_COMPAT_TIME_STRING_FORMS(name, (int64_t seconds, const char* format),                 \
                                 (seconds, format))                                           \
  ZVMAF_COMPAT_TIME_STRING_FORMS(name, (int64_t seconds, TimeFormat format), (seconds, format)) \
  ZVMAF_COMPAT_TIME_STRING_FORMS(name, (const TimeStamp& time, const char* format),           \
                                 (time, format))                                              \
  ZVMAF_COMPAT_TIME_STRING_FORMS(name, (const TimeStamp& time, TimeFormat format),            \
                                 (time, format))                                              \
  ZVMAF_COMPAT_TIME_STRING_FORMS(                                                             \
      name, (int64_t value, const TimeBase& timeBase, const char* format),                    \
      (value, timeBase, format))                                                              \
  ZVMAF_COMPAT_TIME_STRING_FORMS(name,                                                        \
                                 (int64_t value, const TimeBase& timeBase, TimeFormat format), \
                                 (value, timeBase, format))

ZVMAF_COMPAT_GIVEN_TIME_STRING_FORMS(StrFTimeGM)
ZVMAF_COMPAT_GIVEN_TIME_STRING_FORMS(StrFTimeLocal)

#undef ZVMAF_COMPAT_GIVEN_TIME_STRING_FORMS
#undef ZVMAF_COMPAT_TIME_STRING_FORMS
#undef ZVMAF_COMPAT_UNPACK

// ---- TimeBD ----

TimeBD::TimeBD()
    : year(-1),
      month(-1),
      day(-1),
      hour(-1),
      minute(-1),
      second(-1),
      jday(-1),
      week(-1),
      weekday(-1),
      epochSecond(-1),
      tzo(-1),
      magic_(MAGIC) {
  ConstructorInit();
}

void TimeBD::ConstructorInit() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

// Clearing the mark means a later check on the destroyed object can notice that it is no longer
// alive.
TimeBD::~TimeBD() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

// Writes the fields in template order. Unparsed numbers show as -1.
void TimeBD::ToString(std::string& out) const {
  char text[512];
  std::snprintf(text, sizeof(text),
                "YEAR:%d MONTH:%d DAY:%d HOUR:%d MINUTE:%d SECOND:%d JDAY:%d WEEK:%d WEEKDAY:%d "
                "EPOCHSECOND:%lld TZ:",
                year, month, day, hour, minute, second, jday, week, weekday,
                static_cast<long long>(epochSecond));
  out.assign(text);
  // The zone name has no fixed length, so it is appended to the string directly instead of passing
  // through the 512-byte array, which only has to hold numbers and labels.
  out.append(tz);
  std::snprintf(text, sizeof(text), " TZO:%d", tzo);
  out.append(text);
}

std::string TimeBD::ToString() const {
  std::string out;
  ToString(out);
  return out;
}

// Fills the record from a text laid out by the template. Any other text, including the empty one
// that a failed formatting leaves, just resets the record, and callers use that to clear stale
// values.
void TimeBD::DoBreakDownTime(const std::string& text) {
  // The reset comes before matching, so no field of an earlier breakdown survives a failed one.
  year = month = day = hour = minute = second = jday = week = weekday = -1;
  epochSecond = -1;
  tz.clear();
  tzo = -1;

  // Compiled once: any thread may match with it.
  static const std::regex pattern(kBreakDownPattern);
  std::smatch match;
  // The whole text has to match. A bar inside a value would break the split and leave every field
  // reset.
  if (!std::regex_match(text, match, pattern)) {
    return;
  }
  // Entry i - 1 belongs to capture i, so this order must follow the first nine groups of the
  // pattern.
  int32_t* const numbers[] = {&year, &month, &day, &hour, &minute, &second, &jday, &week, &weekday};
  // Starts at 1 because entry 0 is the entire match; with twelve groups the size is 13.
  for (size_t i = 1; i < match.size(); ++i) {
    const std::string capture = match[i].str();
    if (i <= 9) {
      (void)String::ParseInt32(numbers[i - 1], capture, "-1");
    } else if (i == 10) {
      (void)String::ParseInt64(&epochSecond, capture, "-1");
    } else if (i == 11) {
      tz = capture;
    } else if (i == 12) {
      (void)String::ParseInt32(&tzo, capture, "-1");
    } else {
      ZVMAF_ERROR_PRINTF("FIXME: UnHandled Option.\n");
    }
  }
}

bool TimeBD::BreakDownTime(const struct tm& calendar) {
  std::string text;
  // The seconds since the epoch come from %s, which treats the calendar as local time, so the
  // caller should pass a local one.
  const bool ok = StrFTime(text, kBreakDownTemplate, &calendar);
  DoBreakDownTime(text);
  return ok;
}

// glibc's %s reads a calendar as local time, which is wrong for a UTC calendar; the UTC
// forms therefore write the seconds they already know into the template themselves.
static bool BreakDownGM(TimeBD& record, int64_t seconds) {
  std::string templateText = kBreakDownTemplate;
  // The search is case-sensitive and so passes over the %S of the seconds field. The replacement
  // below relies on finding a match: with none, replace would throw.
  const size_t at = templateText.find("%s");
  if (!TimeStamp::IsValidValue(seconds)) {
    // An empty text matches nothing, so this only resets the record.
    record.DoBreakDownTime("");
    return false;
  }
  // The digits contain no percent sign, so strftime copies them through unchanged. For 86400 the
  // text reads EPOCHSECOND:86400 beside YEAR:1970, MONTH:01 and DAY:02.
  templateText.replace(at, 2, std::to_string(seconds));
  std::string text;
  const bool ok = StrFTimeGM(text, seconds, templateText.c_str());
  record.DoBreakDownTime(text);
  return ok;
}

bool TimeBD::BreakDownTimeGM(const TimeStamp& time) {
  return BreakDownGM(*this, time.GetWholeSeconds());
}

bool TimeBD::BreakDownTimeGM(int64_t value, const TimeBase& timeBase) {
  return BreakDownGM(*this, WholeSeconds(value, timeBase));
}

// Uses the template as it stands, since %s agrees with a local calendar. An unset time yields an
// empty text, so the record is reset and false is returned.
bool TimeBD::BreakDownTimeLocal(const TimeStamp& time) {
  std::string text;
  const bool ok = StrFTimeLocal(text, time, kBreakDownTemplate);
  DoBreakDownTime(text);
  return ok;
}

bool TimeBD::BreakDownTimeLocal(int64_t value, const TimeBase& timeBase) {
  std::string text;
  const bool ok = StrFTimeLocal(text, value, timeBase, kBreakDownTemplate);
  DoBreakDownTime(text);
  return ok;
}

bool TimeBD::BreakDownCurrentTimeGM() {
  // Called directly because the path through BreakDownGM, unlike the GetCurrent forms, does not
  // load the zone settings.
  LoadTimeZoneOnce();
  // The leading :: names the C library's time function explicitly, apart from anything called time
  // in the enclosing scopes.
  const int64_t now = static_cast<int64_t>(::time(nullptr));
  if (now == -1) {
    ZVMAF_ERROR_PRINTF("time() failed.\n");
    ReportErrno(errno);
    // Clears the record on this path too, so a failed call does not leave the fields of an earlier
    // moment.
    DoBreakDownTime("");
    return false;
  }
  return BreakDownGM(*this, now);
}

bool TimeBD::BreakDownCurrentTimeLocal() {
  std::string text;
  // The zone settings are loaded and the clock is read inside this call. Its text is empty on
  // failure, which makes the parse below reset the record.
  const bool ok = GetCurrentStrFTime(text, kBreakDownTemplate);
  DoBreakDownTime(text);
  return ok;
}

}  // namespace Compat
}  // namespace zvmaf
