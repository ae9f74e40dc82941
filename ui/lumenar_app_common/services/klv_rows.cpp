// The row builders of the metadata panel's Basic tab and the line builders of the metadata
// overlay's boxes: MISB ST 0601 tags by number, and the codes of the ST 0102 security set
// (tag 48) turned into their texts.
#include <cmath>
#include <cstdint>
#include <optional>

#include "lumenar_app_common/services/klv_state.h"
#include "lumenar_app_common/utils/date_time.h"
#include "lumenar_app_common/utils/util.h"

namespace lumenar {

namespace {

// Marks a line whose record is missing or null, or whose code has no text, so a view can tell "no
// data" from an empty string.
const QString kNotAvailable = QStringLiteral("n/a");

// A JSON null arrives as a variant holding nullptr, while QVariantMap::value() gives an invalid
// variant for a missing name. Both must count as null here, or the views would show blank text.
bool IsNull(const QVariant& value) { return !value.isValid() || value.isNull() || value.typeId() == QMetaType::Nullptr; }

// A value as the views show it; a missing or null value is "n/a".
QString ValueText(const QVariant& value) {
  if (IsNull(value)) return kNotAvailable;
  return value.toString();
}

// The record's displayValue, or its value when it has none.
QVariant DisplayOrValue(const QVariantMap& record) {
  const QVariant display = record.value("displayValue");
  // A record without the name yields an invalid variant, which IsNull catches, so missing and null
  // display values fall back alike. The fallback may itself be null; ValueText then turns it into
  // "n/a".
  return IsNull(display) ? record.value("value") : display;
}

// A whole number held by a JSON number, or none (text, a fraction, null).
std::optional<int64_t> WholeNumber(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
      return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULongLong:
      // A value above INT64_MAX would turn negative in the cast, so it is refused first.
      if (value.toULongLong() > static_cast<quint64>(INT64_MAX)) return std::nullopt;
      return static_cast<int64_t>(value.toULongLong());
    case QMetaType::Double: {
      const double number = value.toDouble();
      // Doubles hold every whole number exactly up to 2^53, about 9.007e15, and the bound stays
      // just below that. So 3.0 gives 3, while 3.5, an infinity and 1e16 give none.
      if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9.0e15) return std::nullopt;
      return static_cast<int64_t>(number);
    }
    // Text is not parsed: the string "4" is no code, and neither is a bool.
    default:
      return std::nullopt;
  }
}

// The text of a code table's entry, or "n/a" for a code outside it.
QString TableText(const QStringList& table, const QVariant& code) {
  const std::optional<int64_t> index = WholeNumber(code);
  // Both bounds are checked before the index is narrowed for at(), which must not be called
  // outside the list. With the six classifications, 4 gives "SECRET//", while 6 and -1 give "n/a".
  if (!index || *index < 0 || *index >= table.size()) return kNotAvailable;
  return table.at(static_cast<qsizetype>(*index));
}

// A heading row carries "header", where a data row carries "headerName"; that member is what tells
// the two apart.
QVariantMap Header(const QString& text) { return QVariantMap{{"header", text}}; }

QVariantMap OverlayHeader(const QString& text) {
  return QVariantMap{{"header", text}, {"overlayPreDisplayValue", QString()}, {"overlayPostDisplayValue", QString()}};
}

// Builds a line from a finished text instead of from a record, for values that
// addEntryDataFromKeyForOverlay cannot produce. It sets the same four members, so both kinds of
// line read alike.
QVariantMap OverlayLine(const QString& label, const QString& value) {
  return QVariantMap{{"headerName", label},
                     {"overlayPreDisplayValue", QString()},
                     {"overlayDisplayValue", value},
                     {"overlayPostDisplayValue", QString()}};
}

// One row to build: the tag to look up and the label to show. Both pointers refer to string
// literals, so nothing is owned or freed.
struct KeyLabel {
  const char* key;
  const char* label;
};

// The heading comes first, then one row for each key in the order given. Missing records still get
// a row, so a group keeps its length and order whatever the packet held.
QVariantList Group(const QVariantList& entries, const char* header, std::initializer_list<KeyLabel> lines) {
  QVariantList out{Header(QString::fromLatin1(header))};
  for (const KeyLabel& line : lines) {
    VideoPlayerKLVDataState::addEntryDataFromKey(entries, out, QString::fromLatin1(line.key), QString::fromUtf8(line.label));
  }
  return out;
}

// Tests for the record only, not its value: a record whose value is null still counts as present.
bool Has(const QVariantList& entries, const char* key) {
  return VideoPlayerKLVDataState::findEntryForKey(entries, QString::fromLatin1(key)) != nullptr;
}

// The precision time stamp (microseconds since 1970 in decimal text) as
// "2023-11-14T22:13:20.12Z"; none for text of another kind or a time past the calendar's
// range (100 million days either side of 1970).
std::optional<QString> TimeStampText(const QVariant& value) {
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  const QString text = value.toString();
  bool ok = false;
  const qlonglong micros = text.toLongLong(&ok);
  // toLongLong also accepts leading blanks and a plus sign, so the first character is checked too:
  // "12" and "-12" pass, "+12" and " 12" do not. The emptiness test must stand before front(),
  // which needs a character.
  if (!ok || text.isEmpty() || !(text.front().isDigit() || text.front() == QLatin1Char('-'))) return std::nullopt;
  // 100,000,000 days of 86,400,000,000 microseconds each. The product still fits a signed 64-bit
  // integer, whose maximum is about 9.22e18.
  constexpr qlonglong kLimit = 8640000000000000000LL;
  if (micros > kLimit || micros < -kLimit) return std::nullopt;
  return toIso8601String(DateTime::fromMicrosecondsSinceEpoch(micros, true));
}

}  // namespace

// The position in the list is the code, so entries must not be reordered or removed; codes 0 and 1
// share a text. The closing "//" lets the overlay append the country directly: code 4 with country
// "US" reads "SECRET//US".
const QStringList& VideoPlayerKLVDataState::securityClassifications() {
  static const QStringList table{"UNCLASSIFIED//", "UNCLASSIFIED//", "RESTRICTED//",
                                 "CONFIDENTIAL//", "SECRET//",       "TOP SECRET//"};
  return table;
}

// The position is the code here too, from 0 to 16. createClassificationData takes the list's size
// as the limit for showing a row, so adding an entry also moves that limit.
const QStringList& VideoPlayerKLVDataState::countryCodingMethods() {
  static const QStringList table{"Coding zero doesn't exist",
                                 "ISO-3166 Two Letter",
                                 "ISO-3166 Three Letter",
                                 "FIPS 10-4 Two Letter",
                                 "FIPS 10-4 Four Letter",
                                 "ISO-3166 Numeric",
                                 "1059 Two Letter",
                                 "1059 Three Letter",
                                 "Omitted Value",
                                 "Omitted Value",
                                 "FIPS 10-4 Mixed",
                                 "ISO 3166 Mixed",
                                 "STANAG 1059 Mixed",
                                 "GENC Two Letter",
                                 "GENC Three Letter",
                                 "GENC Numeric",
                                 "GENC Mixed"};
  return table;
}

// A map, because the codes jump from 15 to 64. The numbering differs from countryCodingMethods and
// the tables cannot be swapped: code 3 is "ISO-3166 Numeric" here but "FIPS 10-4 Two Letter"
// there.
const std::map<int, QString>& VideoPlayerKLVDataState::objectCountryCodingMethods() {
  static const std::map<int, QString> table{
      {1, "ISO-3166 Two Letter"}, {2, "ISO-3166 Three Letter"}, {3, "ISO-3166 Numeric"}, {4, "FIPS 10-4 Two Letter"},
      {5, "FIPS 10-4 Four Letter"}, {6, "1059 Two Letter"},     {7, "1059 Three Letter"}, {8, "Omitted Value"},
      {9, "Omitted Value"},         {10, "Omitted Value"},      {11, "Omitted Value"},    {12, "Omitted Value"},
      {13, "GENC Two Letter"},      {14, "GENC Three Letter"},  {15, "GENC Numeric"},     {64, "GENC AdminSub"}};
  return table;
}

void VideoPlayerKLVDataState::addEntryDataFromKey(const QVariantList& entries, QVariantList& out, const QString& key,
                                                  const QString& label) {
  const QVariantMap* found = findEntryForKey(entries, key);
  // The record is copied, so adding the label leaves entries untouched. A found record passes on
  // its other members as they are; only a missing one gets "n/a" here.
  QVariantMap row = found != nullptr ? *found : QVariantMap{{"displayValue", kNotAvailable}};
  row.insert("headerName", label);
  out.append(row);
}

// Settles the shown text here, unlike addEntryDataFromKey, and keeps prefix and suffix in members
// of their own. A tag 18 record displayed as "349.50°" with prefix "REL AZ  " gives those two
// texts and an empty suffix.
void VideoPlayerKLVDataState::addEntryDataFromKeyForOverlay(const QVariantList& entries, QVariantList& out,
                                                            const QString& key, const QString& label,
                                                            const QString& prefix, const QString& suffix) {
  const QVariantMap* found = findEntryForKey(entries, key);
  QVariantMap line = found != nullptr ? *found : QVariantMap();
  line.insert("headerName", label);
  line.insert("overlayPreDisplayValue", prefix);
  // A missing record and one with neither a display value nor a value both end as "n/a", and the
  // prefix and suffix stay around it.
  line.insert("overlayDisplayValue", found != nullptr ? ValueText(DisplayOrValue(*found)) : kNotAvailable);
  line.insert("overlayPostDisplayValue", suffix);
  out.append(line);
}

QVariantList VideoPlayerKLVDataState::createPlatformData(const QVariantList& entries) {
  return Group(entries, "Platform",
               {{"10", "Platform Name"}, {"13", "Platform Latitude"}, {"14", "Platform Longitude"},
                {"15", "Platform Altitude"}});
}

// For 18 and 19 the display text is the one fixupAngle360 wrote when the value was a
// floating-point number, so these rows show angles from 0 to 360 degrees.
QVariantList VideoPlayerKLVDataState::createSensorData(const QVariantList& entries) {
  return Group(entries, "Sensor",
               {{"11", "Main Sensor Name"}, {"18", "Main Sensor Relative Azimuth Angle"},
                {"19", "Main Sensor Relative Elevation Angle"}});
}

// The laser's name and the frame's own time have no tag: they look up the empty key, which
// no record has, and always read "n/a".
QVariantList VideoPlayerKLVDataState::createLaserData(const QVariantList& entries) {
  return Group(entries, "Laser", {{"", "Laser Sensor Name"}, {"47", "Laser Sensor Status"}, {"62", "Laser Sensor PRF Code"}});
}

// Tag 2 is shown here through the record's own display text, while the overlay formats the raw
// time stamp itself.
QVariantList VideoPlayerKLVDataState::createDateTimeData(const QVariantList& entries) {
  return Group(entries, "Date/Time", {{"", "Motion Imagery Frame Date/Time"}, {"2", "Metadata Date/Time"}});
}

// Lists the frame centre and the target location side by side; the overlay's version picks one of
// them.
QVariantList VideoPlayerKLVDataState::createTargetData(const QVariantList& entries) {
  return Group(entries, "Target",
               {{"21", "Slant Range"},
                {"22", "Target Width"},
                {"16", "Horizontal Field of View"},
                {"17", "Vertical Field of View"},
                {"23", "Frame Center Latitude"},
                {"24", "Frame Center Longitude"},
                {"25", "Frame Center Elevation"},
                {"40", "Target Latitude"},
                {"41", "Target Longitude"},
                {"42", "Target Elevation"}});
}

// The classification rows use the raw codes, not the engine's display texts. A code outside
// its table reads "n/a"; a coding method of 17 or more has no row at all.
QVariantList VideoPlayerKLVDataState::createClassificationData(const QVariantList& securityItems) {
  const QVariantMap* classification = findEntryForKey(securityItems, "48.1");
  const QVariantMap* codingMethod = findEntryForKey(securityItems, "48.2");
  const QVariantMap* country = findEntryForKey(securityItems, "48.3");
  const QVariantMap* objectMethod = findEntryForKey(securityItems, "48.12");
  const QVariantMap* objectCodes = findEntryForKey(securityItems, "48.13");
  // With none of the five records the section vanishes, heading included. Once one is present the
  // heading is added, even if no row follows it.
  if (!classification && !codingMethod && !country && !objectMethod && !objectCodes) return {};

  QVariantList out{Header("Classification")};
  auto row = [&out](const char* label, const QString& value) {
    out.append(QVariantMap{{"headerName", QString::fromLatin1(label)}, {"displayValue", value}});
  };
  if (classification && !IsNull(classification->value("value"))) {
    row("Security Classification", TableText(securityClassifications(), classification->value("value")));
  }
  if (codingMethod) {
    const std::optional<int64_t> code = WholeNumber(codingMethod->value("value"));
    // Codes 0 to 16 show their text, and 17 and up are skipped. A negative code, or one that is
    // not a whole number, null included, still gets a row reading "n/a".
    if (!code || *code < countryCodingMethods().size()) {
      row("Classifying Country and Releasing Instructions Coding Method",
          TableText(countryCodingMethods(), codingMethod->value("value")));
    }
  }
  if (country && !IsNull(country->value("value"))) row("Classifying Country", ValueText(country->value("value")));
  if (objectMethod) {
    const std::optional<int64_t> code = WholeNumber(objectMethod->value("value"));
    // The range is checked before the cast to int, since a large code could wrap onto a valid key:
    // 4294967297 would become 1. A code in range but not in the map, such as 16, gives no row.
    if (code && *code >= 0 && *code <= 255) {
      const auto found = objectCountryCodingMethods().find(static_cast<int>(*code));
      if (found != objectCountryCodingMethods().end()) row("Object Country Coding Method", found->second);
    }
  }
  if (objectCodes && !IsNull(objectCodes->value("value"))) row("Object Country Codes", ValueText(objectCodes->value("value")));
  return out;
}

QVariantList VideoPlayerKLVDataState::createOverlaySensorData(const QVariantList& entries) {
  QVariantList out;
  addEntryDataFromKeyForOverlay(entries, out, "11", "Main Sensor Name");
  addEntryDataFromKeyForOverlay(entries, out, "18", "Main Sensor Relative Azimuth Angle", "REL AZ  ");
  addEntryDataFromKeyForOverlay(entries, out, "19", "Main Sensor Relative Elevation Angle", "REL EL  ");
  return out;
}

// The platform's name stands without prefix or suffix, while the position lines carry their
// meaning in the suffix, as in a latitude followed by "  LAT".
QVariantList VideoPlayerKLVDataState::createOverlayPlatformData(const QVariantList& entries) {
  QVariantList out;
  addEntryDataFromKeyForOverlay(entries, out, "10", "Platform");
  addEntryDataFromKeyForOverlay(entries, out, "13", "Platform Latitude", QString(), "  LAT");
  addEntryDataFromKeyForOverlay(entries, out, "14", "Platform Longitude", QString(), "  LON");
  addEntryDataFromKeyForOverlay(entries, out, "15", "Platform Altitude", QString(), "  ALT");
  return out;
}

// The frame centre when all three of its records are there, else the target location when
// all three of those are, else neither.
QVariantList VideoPlayerKLVDataState::createOverlayTargetData(const QVariantList& entries) {
  QVariantList out;
  addEntryDataFromKeyForOverlay(entries, out, "21", "Slant Range", QString(), "  SR");
  addEntryDataFromKeyForOverlay(entries, out, "22", "Target Width", QString(), "  TW");
  addEntryDataFromKeyForOverlay(entries, out, "16", "Horizontal Field of View", QString(), "  HFOV");
  addEntryDataFromKeyForOverlay(entries, out, "17", "Vertical Field of View", QString(), "  VFOV");
  // All three records are required so that a position never mixes coordinates of two points. Both
  // branches use the same labels; only the suffixes, FC or TL, tell which point is shown. With
  // neither complete, the box ends after the four lines above.
  if (Has(entries, "23") && Has(entries, "24") && Has(entries, "25")) {
    addEntryDataFromKeyForOverlay(entries, out, "23", "Target Latitude", QString(), "  FC LAT");
    addEntryDataFromKeyForOverlay(entries, out, "24", "Target Longitude", QString(), "  FC LON");
    addEntryDataFromKeyForOverlay(entries, out, "25", "Target Elevation", QString(), "  FC EL");
  } else if (Has(entries, "40") && Has(entries, "41") && Has(entries, "42")) {
    addEntryDataFromKeyForOverlay(entries, out, "40", "Target Latitude", QString(), "  TL LAT");
    addEntryDataFromKeyForOverlay(entries, out, "41", "Target Longitude", QString(), "  TL LON");
    addEntryDataFromKeyForOverlay(entries, out, "42", "Target Elevation", QString(), "  TL EL");
  }
  return out;
}

QVariantList VideoPlayerKLVDataState::createOverlayLaserData(const QVariantList& entries) {
  QVariantList out{OverlayHeader("Laser Rangefinder")};
  const QVariantMap* status = findEntryForKey(entries, "47");
  // Shows the raw value, not the display text: a status of 1 reads "Laser 1" and a null one "Laser
  // n/a". A missing record reads "Laser OFF".
  out.append(OverlayLine("Laser Sensor Status",
                         status != nullptr ? QStringLiteral("Laser ") + ValueText(status->value("value"))
                                           : QStringLiteral("Laser OFF")));
  addEntryDataFromKeyForOverlay(entries, out, "62", "Laser Sensor PRF Code", "Laser Sensor PRF Code  ");
  return out;
}

QVariantList VideoPlayerKLVDataState::createOverlayDateTimeData(const QVariantList& entries) {
  QVariantList out;
  addEntryDataFromKeyForOverlay(entries, out, "", "Motion Imagery Frame Date/Time", "FT  ");
  const QVariantMap* time = findEntryForKey(entries, "2");
  // A stamp can exist only if the record was found, so the branch below may dereference time
  // without testing it again.
  const std::optional<QString> stamp = time != nullptr ? TimeStampText(time->value("value")) : std::nullopt;
  if (stamp) {
    QVariantMap line = *time;
    line.insert("headerName", QStringLiteral("Metadata Date/Time"));
    line.insert("overlayPreDisplayValue", QString());
    // "MT  " is part of the value here and the prefix stays empty, so the fallback line shows a
    // bare "n/a" without it.
    line.insert("overlayDisplayValue", QStringLiteral("MT  ") + *stamp);
    line.insert("overlayPostDisplayValue", QString());
    out.append(line);
  } else {
    out.append(OverlayLine("Metadata Date/Time", kNotAvailable));
  }
  return out;
}

QVariantList VideoPlayerKLVDataState::createOverlayClassificationData(const QVariantList& securityItems) {
  const QVariantMap* classification = findEntryForKey(securityItems, "48.1");
  QString first;
  // Three outcomes: no record gives the "UNKNOWN" text, a record with a null value leaves the text
  // empty, and a code is looked up, giving "n/a" outside the table.
  if (classification == nullptr) {
    first = QStringLiteral("UNKNOWN CLASSIFICATION");
  } else if (!IsNull(classification->value("value"))) {
    first = TableText(securityClassifications(), classification->value("value"));
  }
  const QVariantMap* country = findEntryForKey(securityItems, "48.3");
  if (country != nullptr && !IsNull(country->value("value"))) first += country->value("value").toString();

  QVariantList out{OverlayHeader(first)};
  QString caveats;
  for (const char* key : {"48.4", "48.5", "48.6"}) {
    const QVariantMap* item = findEntryForKey(securityItems, QString::fromLatin1(key));
    // FixupRecords has already filled a missing display value from the value, so only a null in
    // both reads "n/a" here. Each part ends in a blank: "A" and "B" give "A B ".
    if (item != nullptr) caveats += ValueText(item->value("displayValue")) + QLatin1Char(' ');
  }
  // The caveats are a second heading, left out when none of the three records is present; the
  // first heading is added in every case.
  if (!caveats.isEmpty()) out.append(OverlayHeader(caveats));
  return out;
}

}  // namespace lumenar
