// DateTime: a point in time to the microsecond, in local time or in UTC, with the ISO-8601
// text the UI's documents store ("2024-05-06T07:08:09.123456": milliseconds always,
// microseconds when not zero, "Z" for UTC) and the reading of such texts. Reading accepts
// what that form allows: "-" and ":" may be left out, a blank may stand for "T", the time or
// its parts may be missing, a fraction of any length (cut to microseconds), and a zone ("Z",
// "+hh", "+hh:mm"), which makes the result UTC. Values past their field's range roll over
// (month 13 is January of the next year); a text of another shape fails, and so does a date
// outside the years -271820 to 275759. Years are astronomical: year 0 is the year before 1.
#pragma once

#include <cstdint>
#include <optional>

#include <QDateTime>
#include <QString>

namespace lumenar {

class DateTime {
 public:
  DateTime() = default;

  static DateTime now();
  static DateTime fromMicrosecondsSinceEpoch(int64_t micros, bool utc);
  // From broken-down fields in local time (utc false) or UTC.
  static DateTime fromFields(int year, int month, int day, int hour, int minute, int second, int millisecond,
                             int microsecond, bool utc);
  static std::optional<DateTime> parse(const QString& text);

  // The document form described above.
  QString toIso8601String() const;

  bool isUtc() const { return utc_; }
  int64_t microsecondsSinceEpoch() const { return micros_; }
  struct Fields {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0, microsecond = 0;
  };
  // The broken-down fields in this value's own time (local or UTC).
  Fields fields() const;
  int microsecond() const;

  bool operator==(const DateTime& other) const { return micros_ == other.micros_ && utc_ == other.utc_; }

 private:
  int64_t micros_ = 0;
  bool utc_ = false;
};

// The year as four digits, or six with a sign beyond -9999..9999.
QString formatIsoYear(int year);

}  // namespace lumenar
