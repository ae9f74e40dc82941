/*
 * Turns the engine's key table and its verdicts on keys into the UI's own enums, and matches mode
 * words against a list held here. Key questions go to the zvmaf::URI functions as UTF-8 text, with
 * the scheme's name mapped first, so no key rule is decided here. The two lists are built on first
 * use and then shared unchanged.
 */
#include "lumenar_app_common/data/srt_url_keys.h"

#include "zvmaf/common/zvmaf_uri_keys.h"

namespace lumenar {

// Done by hand because QString::toLower follows Unicode and would also change letters outside A-Z.
// Adding 32 takes "M" (77) to "m" (109).
QString srtLowered(const QString& text) {
  QString lower = text;
  for (QChar& c : lower) {
    if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + ('a' - 'A'));
  }
  return lower;
}

namespace {

zvmaf::URI::KeyScheme SchemeOf(const QString& scheme) { return zvmaf::URI::KeySchemeOf(scheme.toStdString()); }

SrtKey KindOf(zvmaf::URI::SrtSetting setting) {
  using S = zvmaf::URI::SrtSetting;
  switch (setting) {
    case S::kMode: return SrtKey::mode;
    case S::kPassphrase: return SrtKey::passphrase;
    case S::kStreamID: return SrtKey::streamid;
    case S::kLatency: return SrtKey::latency;
    case S::kLocalPort: return SrtKey::localport;
    case S::kLocalAddress: return SrtKey::localaddress;
    case S::kInterface: return SrtKey::interface;
    // A key in the table that has no field in the model ends here as other; none is left to
    // srtKeyOf, for a key the table lacks.
    default: return SrtKey::other;
  }
}

}  // namespace

const QList<SrtKeyName>& srtKeyNames() {
  static const QList<SrtKeyName> names = [] {
    QList<SrtKeyName> out;
    for (const zvmaf::URI::TransportKey& key : zvmaf::URI::TransportKeys(zvmaf::URI::KeyScheme::kSRT)) {
      out.append({key.name, false, KindOf(static_cast<zvmaf::URI::SrtSetting>(key.setting))});
    }
    return out;
  }();
  return names;
}

SrtKey srtKeyOf(const QString& key) {
  const zvmaf::URI::TransportKey* found = zvmaf::URI::FindTransportKey(zvmaf::URI::KeyScheme::kSRT, key.toStdString());
  return found != nullptr ? KindOf(static_cast<zvmaf::URI::SrtSetting>(found->setting)) : SrtKey::none;
}

KeyStanding keyStanding(const QString& scheme, const QString& key) {
  switch (zvmaf::URI::JudgeKey(SchemeOf(scheme), key.toStdString())) {
    case zvmaf::URI::KeyVerdict::kRead: return KeyStanding::read;
    case zvmaf::URI::KeyVerdict::kForeign: return KeyStanding::foreign;
    case zvmaf::URI::KeyVerdict::kNearMiss: break;
  }
  // Reached by a near miss and by any verdict without a case above, so an unforeseen one counts as
  // a near miss, not as read.
  return KeyStanding::nearMiss;
}

QString shownKey(const QString& scheme, const QString& key) {
  return QString::fromStdString(zvmaf::URI::ShownKey(SchemeOf(scheme), key.toStdString(), "*****"));
}

bool runsSettingsTogether(const QString& value) { return zvmaf::URI::RunsSettingsTogether(value.toStdString()); }

bool isSecretKey(const QString& scheme, const QString& key) {
  const zvmaf::URI::TransportKey* found = zvmaf::URI::FindTransportKey(SchemeOf(scheme), key.toStdString());
  // A key missing from the table gives false, so a misspelt secret key is not recognised here;
  // keyStanding has to catch it first.
  return found != nullptr && found->form == zvmaf::URI::ValueForm::kSecret;
}

const QList<SrtModeWord>& srtModeWords() {
  static const QList<SrtModeWord> words = {
      {"client", SRTMode::caller},        {"call", SRTMode::caller},        {"cal", SRTMode::caller},
      {"caller", SRTMode::caller},        {"c", SRTMode::caller},           {"server", SRTMode::listener},
      {"serv", SRTMode::listener},        {"ser", SRTMode::listener},       {"s", SRTMode::listener},
      {"list", SRTMode::listener},        {"listen", SRTMode::listener},    {"listener", SRTMode::listener},
      {"l", SRTMode::listener},           {"rendez-vous", SRTMode::rendezvous}, {"rendezvous", SRTMode::rendezvous},
      {"rendevous", SRTMode::rendezvous}, {"rend", SRTMode::rendezvous},    {"ren", SRTMode::rendezvous},
      {"r", SRTMode::rendezvous},
  };
  return words;
}

std::optional<SRTMode> srtModeOf(const QString& word) {
  // Just the input is lowered, so the words in the list must be in lower case to match.
  const QString lower = srtLowered(word);
  for (const SrtModeWord& entry : srtModeWords()) {
    if (lower == QLatin1String(entry.word)) return entry.mode;
  }
  return std::nullopt;
}

QString srtWithoutProgramNumber(const QString& address) {
  if (!address.trimmed().startsWith(QLatin1String("srt:"), Qt::CaseInsensitive)) return address;
  const qsizetype query = address.indexOf(QLatin1Char('?'));
  if (query < 0) return address;
  QStringList kept;
  for (const QString& pair : address.mid(query + 1).split(QLatin1Char('&'))) {
    // The name is compared exactly as written, case included; an item without "=" is its own name
    // and goes too.
    if (pair.section(QLatin1Char('='), 0, 0) != QLatin1String("programnumber")) kept.append(pair);
  }
  return kept.isEmpty() ? address.left(query) : address.left(query + 1) + kept.join(QLatin1Char('&'));
}

}  // namespace lumenar
