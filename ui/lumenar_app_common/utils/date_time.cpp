#include "lumenar_app_common/utils/date_time.h"

#include <QRegularExpression>

#include <chrono>
#include <cstdlib>

namespace lumenar {

namespace {

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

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
  // Rolled over as the fields add up: months into years, the rest as a span of time.
  const int64_t monthIndex = static_cast<int64_t>(year) * 12 + (month - 1);
  const QDate first(static_cast<int>(FloorDiv(monthIndex, 12)), static_cast<int>(monthIndex - FloorDiv(monthIndex, 12) * 12) + 1, 1);
  const int64_t offsetMicros = ((((static_cast<int64_t>(day) - 1) * 24 + hour) * 60 + minute) * 60 + second) * 1000000 +
                               static_cast<int64_t>(millisecond) * 1000 + microsecond;
  DateTime value;
  value.utc_ = utc;
  if (utc) {
    value.micros_ = QDateTime(first, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch() * 1000 + offsetMicros;
  } else {
    // Build the wall-clock time itself, so that a change of daylight saving time within the
    // month does not shift it.
    const int64_t wholeDays = FloorDiv(offsetMicros, 86400000000LL);
    const int64_t inDay = offsetMicros - wholeDays * 86400000000LL;
    const QDate date = first.addDays(wholeDays);
    const QTime time = QTime(0, 0).addMSecs(static_cast<int>(inDay / 1000));
    value.micros_ = QDateTime(date, time, Qt::LocalTime).toMSecsSinceEpoch() * 1000 + inDay % 1000;
  }
  return value;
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
  DateTime value = fromFields(number(1), number(2), number(3), number(4), number(5), number(6), micros / 1000,
                              micros % 1000, utc);
  if (!m.captured(9).isEmpty()) {
    const int64_t offsetMinutes = number(10) * 60 + number(11);
    value.micros_ -= (m.captured(9) == "-" ? -1 : 1) * offsetMinutes * 60000000;
  }
  return value;
}

QDateTime DateTime::toQDateTime() const {
  const int64_t ms = FloorDiv(micros_, 1000);
  return utc_ ? QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC) : QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
}

int DateTime::microsecond() const { return static_cast<int>(micros_ - FloorDiv(micros_, 1000) * 1000); }

QString DateTime::toIso8601String() const {
  const QDateTime fields = toQDateTime();
  const QDate date = fields.date();
  const QTime time = fields.time();
  QString out = formatIsoYear(date.year()) + "-" + Pad(date.month(), 2) + "-" + Pad(date.day(), 2) + "T" +
                Pad(time.hour(), 2) + ":" + Pad(time.minute(), 2) + ":" + Pad(time.second(), 2) + "." +
                Pad(time.msec(), 3);
  if (microsecond() != 0) out += Pad(microsecond(), 3);
  if (utc_) out += "Z";
  return out;
}

}  // namespace lumenar
