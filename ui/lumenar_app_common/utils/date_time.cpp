#include "lumenar_app_common/utils/date_time.h"

#include <QRegularExpression>

#include <chrono>
#include <cstdlib>

namespace lumenar {

namespace {

constexpr int64_t kMicrosPerDay = 86400000000LL;
// The range of years a DateTime keeps (that of the UI toolkit's own date-times), so that
// every value has a text that reads back.
constexpr int64_t kMinYear = -271820;
constexpr int64_t kMaxYear = 275759;

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

// Days since 1970-01-01 of a proleptic Gregorian date with astronomical years (year 0 is
// 1 BC), and back.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, int& m, int& d) {
  z += 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

// The local time zone's offset from UTC, in microseconds, at a UTC instant.
int64_t LocalOffsetMicros(int64_t utcMicros) {
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(FloorDiv(utcMicros, 1000), Qt::LocalTime);
  return static_cast<int64_t>(local.offsetFromUtc()) * 1000000;
}

QString Pad(int64_t value, int width) { return QString::number(value).rightJustified(width, QLatin1Char('0')); }

}  // namespace

QString formatIsoYear(int year) {
  if (year >= -9999 && year <= 9999) {
    const QString digits = Pad(std::abs(year), 4);
    return year < 0 ? "-" + digits : digits;
  }
  return (year < 0 ? "-" : "+") + Pad(std::abs(year), 6);
}

DateTime DateTime::now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return fromMicrosecondsSinceEpoch(std::chrono::duration_cast<std::chrono::microseconds>(since).count(), false);
}

DateTime DateTime::fromMicrosecondsSinceEpoch(int64_t micros, bool utc) {
  DateTime value;
  value.micros_ = micros;
  value.utc_ = utc;
  return value;
}

DateTime DateTime::fromFields(int year, int month, int day, int hour, int minute, int second, int millisecond,
                              int microsecond, bool utc) {
  // Fields past their range roll over: months into years, the rest as a span of time.
  const int64_t monthIndex = static_cast<int64_t>(year) * 12 + (month - 1);
  const int64_t days = DaysFromCivil(FloorDiv(monthIndex, 12), monthIndex - FloorDiv(monthIndex, 12) * 12 + 1, 1) + day - 1;
  const int64_t wall = days * kMicrosPerDay + ((static_cast<int64_t>(hour) * 60 + minute) * 60 + second) * 1000000 +
                       static_cast<int64_t>(millisecond) * 1000 + microsecond;
  DateTime value;
  value.utc_ = utc;
  if (utc) {
    value.micros_ = wall;
  } else {
    // The offset that applies at that wall-clock time, found in two steps across a change of
    // daylight saving time.
    const int64_t guess = wall - LocalOffsetMicros(wall);
    value.micros_ = wall - LocalOffsetMicros(guess);
  }
  return value;
}

DateTime::Fields DateTime::fields() const {
  const int64_t wall = micros_ + (utc_ ? 0 : LocalOffsetMicros(micros_));
  const int64_t days = FloorDiv(wall, kMicrosPerDay);
  int64_t inDay = wall - days * kMicrosPerDay;
  Fields f;
  int64_t year = 0;
  CivilFromDays(days, year, f.month, f.day);
  f.year = static_cast<int>(year);
  f.microsecond = static_cast<int>(inDay % 1000);
  inDay /= 1000;
  f.millisecond = static_cast<int>(inDay % 1000);
  inDay /= 1000;
  f.second = static_cast<int>(inDay % 60);
  f.minute = static_cast<int>(inDay / 60 % 60);
  f.hour = static_cast<int>(inDay / 3600);
  return f;
}

std::optional<DateTime> DateTime::parse(const QString& text) {
  static const QRegularExpression pattern(
      R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)");
  const QRegularExpressionMatch m = pattern.match(text);
  if (!m.hasMatch()) return std::nullopt;
  auto number = [&](int group) { return m.captured(group).isEmpty() ? 0 : m.captured(group).toInt(); };
  QString fraction = m.captured(7).left(6);
  while (fraction.size() < 6) fraction += QLatin1Char('0');
  const int micros = fraction.toInt();
  const bool utc = !m.captured(8).isEmpty();
  // Far years are refused before they can overflow the microseconds; the exact range is
  // checked on the result.
  if (number(1) < kMinYear - 1 || number(1) > kMaxYear + 1) return std::nullopt;
  DateTime value = fromFields(number(1), number(2), number(3), number(4), number(5), number(6), micros / 1000,
                              micros % 1000, utc);
  if (!m.captured(9).isEmpty()) {
    const int64_t offsetMinutes = number(10) * 60 + number(11);
    value.micros_ -= (m.captured(9) == "-" ? -1 : 1) * offsetMinutes * 60000000;
  }
  const int year = value.fields().year;
  if (year < kMinYear || year > kMaxYear) return std::nullopt;
  return value;
}

int DateTime::microsecond() const { return static_cast<int>(micros_ - FloorDiv(micros_, 1000) * 1000); }

QString DateTime::toIso8601String() const {
  const Fields f = fields();
  QString out = formatIsoYear(f.year) + "-" + Pad(f.month, 2) + "-" + Pad(f.day, 2) + "T" + Pad(f.hour, 2) + ":" +
                Pad(f.minute, 2) + ":" + Pad(f.second, 2) + "." + Pad(f.millisecond, 3);
  if (f.microsecond != 0) out += Pad(f.microsecond, 3);
  if (utc_) out += "Z";
  return out;
}

}  // namespace lumenar
