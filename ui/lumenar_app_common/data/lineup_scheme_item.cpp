#include "lumenar_app_common/data/lineup_scheme_item.h"

#include "lumenar_app_common/data/srt_url_keys.h"

#include <QHostAddress>
#include <QStringDecoder>
#include <QRegularExpression>
#include <QUrl>

#include <cctype>
#include <cstdint>
#include <optional>

namespace lumenar {

namespace {

// An optional sign and decimal digits, as int.parse reads them.
bool ParseInt(const QString& text, int& out) {
  static const QRegularExpression pattern(R"(^[+-]?[0-9]+$)");
  if (!pattern.match(text).hasMatch()) return false;
  bool ok = false;
  const qlonglong value = text.toLongLong(&ok);
  if (!ok || value < INT32_MIN || value > INT32_MAX) return false;
  out = static_cast<int>(value);
  return true;
}

// Decodes one query component: percent escapes always, a "+" as a blank only for a form (the
// query of a web address). False for a malformed escape or bytes that are not UTF-8. A
// transport's component ends at a NUL byte, as the engine reads it.
bool DecodeQueryComponent(const QString& text, bool form, QString& out) {
  QByteArray bytes;
  const QByteArray raw = text.toUtf8();
  for (qsizetype i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '+' && form) {
      bytes += ' ';
    } else if (c == '%') {
      if (i + 2 >= raw.size() || !std::isxdigit(static_cast<unsigned char>(raw[i + 1])) ||
          !std::isxdigit(static_cast<unsigned char>(raw[i + 2]))) {
        return false;
      }
      bytes += static_cast<char>(raw.mid(i + 1, 2).toInt(nullptr, 16));
      i += 2;
    } else {
      bytes += c;
    }
  }
  if (!form && bytes.contains('\0')) bytes.truncate(bytes.indexOf('\0'));
  QStringDecoder decoder(QStringDecoder::Utf8);
  out = decoder(bytes);
  return !decoder.hasError();
}

// The white space the engine trims from both ends of an address before it reads it.
QString TrimmedAsEngine(const QString& text) {
  const auto blank = [](QChar c) { return c.unicode() < 0x80 && std::isspace(c.unicode()); };
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return text.mid(begin, end - begin);
}

// Whether the engine reads the query of an address as a transport's: for every "scheme://"
// address with a "?" but the web's and the file addresses it takes the query to the end of the
// text, so a raw "#", "?" or "/" in a passphrase or key is part of it, never a fragment; it
// splits the query at "&" alone and keeps a "+" as it is. A "#" before the "?" begins a fragment
// that holds the rest, query and all.
bool ReadsAsTransportQuery(const QString& text) {
  static const QRegularExpression transport(R"(^[A-Za-z][A-Za-z][-_A-Za-z0-9+]*://[^?#]*\?)");
  return transport.match(text).hasMatch() && !text.startsWith(QLatin1String("file"), Qt::CaseInsensitive) &&
         !text.startsWith(QLatin1String("http"), Qt::CaseInsensitive);
}

void SetParameter(LineupSchemeItem::Parameters& parameters, const QString& key, const QString& value) {
  for (auto& [k, v] : parameters) {
    if (k == key) {
      v = value;
      return;
    }
  }
  parameters.append({key, value});
}

// Removes a key; its value, or none.
std::optional<QString> TakeParameter(LineupSchemeItem::Parameters& parameters, const QString& key) {
  for (qsizetype i = 0; i < parameters.size(); ++i) {
    if (parameters[i].first == key) {
      QString value = parameters[i].second;
      parameters.removeAt(i);
      return value;
    }
  }
  return std::nullopt;
}

// The SRT transport's reading of hexadecimal text: pairs of digits, with blanks and
// ":;,.%#-_" allowed between pairs; none for any other character, a digit without its partner
// or no digit at all.
std::optional<QByteArray> HexBytes(const QString& text) {
  static const QByteArray between(" \t\v\n:;,.%#-_");
  const QByteArray raw = text.toUtf8();
  QByteArray bytes;
  qsizetype i = 0;
  while (true) {
    while (i < raw.size() && !std::isxdigit(static_cast<unsigned char>(raw[i])) && between.contains(raw[i])) ++i;
    if (i == raw.size()) break;
    if (i + 1 >= raw.size() || !std::isxdigit(static_cast<unsigned char>(raw[i])) ||
        !std::isxdigit(static_cast<unsigned char>(raw[i + 1]))) {
      return std::nullopt;
    }
    bytes += static_cast<char>(raw.mid(i, 2).toInt(nullptr, 16));
    i += 2;
  }
  if (bytes.isEmpty()) return std::nullopt;
  return bytes;
}

// A key asks for hexadecimal text when it ends so, in any case.
bool EndsAsHex(const QString& lowerKey) {
  return lowerKey.endsWith(QLatin1String("hex")) || lowerKey.endsWith(QLatin1String("hexstr")) ||
         lowerKey.endsWith(QLatin1String("hexstring"));
}

// The SRT transport takes its passphrase from every key that begins with "pass" in any case
// ("passphrase", "pass", "password", "passphrasehexstr", ...), and its stream id from every one
// that begins with "streamid" or "sid": the value as given or, under a key that ends with
// "hex", "hexstr" or "hexstring" (for a stream id also one that begins "streamidhex" or
// "sidhex"), its bytes in hexadecimal. A later key wins; an empty value or bad hexadecimal text
// is passed over. The model takes them the same way, so the field shows the one a connection
// uses and the URL written back holds it under its one name. Bytes that are no text (not
// UTF-8, or with a NUL) cannot be a field's text: that key alone is added to the extra
// parameters, where the engine finds it again, and the field stays empty.
QString TakeBytes(const LineupSchemeItem::Parameters& pairs, SrtKey which, LineupSchemeItem::Parameters& extra) {
  QString taken;
  std::optional<QPair<QString, QString>> unreadable;
  for (const auto& [key, value] : pairs) {
    if (srtKeyOf(key) != which || value.isEmpty()) continue;
    const QString lower = srtLowered(key);
    const bool hex = EndsAsHex(lower) || (which == SrtKey::streamid && (lower.startsWith(QLatin1String("streamidhex")) ||
                                                                      lower.startsWith(QLatin1String("sidhex"))));
    if (!hex) {
      taken = value;
      unreadable.reset();
      continue;
    }
    const std::optional<QByteArray> bytes = HexBytes(value);
    if (!bytes) continue;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(*bytes);
    if (decoder.hasError() || bytes->contains('\0')) {
      taken.clear();
      unreadable = QPair<QString, QString>(key, value);
    } else {
      taken = text;
      unreadable.reset();
    }
  }
  if (unreadable) extra.append(*unreadable);
  return taken;
}

// A key as written back: as it was read, but for the three characters that would split it
// otherwise or begin an escape it did not have ("%", "&", "="), escaped. The rest stays raw,
// as the transport and the secret rule read it ("#", "@", "/" and "?" among them).
QString KeyForUrl(const QString& key) {
  QString out;
  for (const QChar c : key) {
    if (c == QLatin1Char('%')) {
      out += QLatin1String("%25");
    } else if (c == QLatin1Char('&')) {
      out += QLatin1String("%26");
    } else if (c == QLatin1Char('=')) {
      out += QLatin1String("%3D");
    } else {
      out += c;
    }
  }
  return out;
}

QString HostForUrl(const QString& host) {
  return host.contains(QLatin1Char(':')) ? "[" + host + "]" : host;
}

}  // namespace

bool parseUrl(const QString& input, ParsedUrl& out) {
  static const QRegularExpression parts(R"(^(?:([A-Za-z][A-Za-z0-9+.\-]*):)?(?://([^/?#]*))?([^?#]*)(?:\?([^#]*))?(?:#(.*))?$)",
                                        QRegularExpression::DotMatchesEverythingOption);
  const QString text = TrimmedAsEngine(input);
  const bool transport = ReadsAsTransportQuery(text);
  const qsizetype question = transport ? text.indexOf(QLatin1Char('?')) : -1;
  const QRegularExpressionMatch m = parts.match(transport ? text.left(question) : text);
  if (!m.hasMatch()) return false;
  out = ParsedUrl();
  out.scheme = m.captured(1).toLower();
  out.path = m.captured(3);
  if (m.capturedStart(2) >= 0) {
    QString authority = m.captured(2);
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) authority = authority.mid(at + 1);
    QString portText;
    if (authority.startsWith(QLatin1Char('['))) {
      const qsizetype close = authority.indexOf(QLatin1Char(']'));
      if (close < 0) return false;
      out.host = authority.mid(1, close - 1);
      if (QHostAddress(out.host).protocol() != QAbstractSocket::IPv6Protocol) return false;
      const QString rest = authority.mid(close + 1);
      if (!rest.isEmpty()) {
        if (!rest.startsWith(QLatin1Char(':'))) return false;
        portText = rest.mid(1);
      }
    } else {
      const qsizetype colon = authority.lastIndexOf(QLatin1Char(':'));
      out.host = colon >= 0 ? authority.left(colon) : authority;
      if (colon >= 0) portText = authority.mid(colon + 1);
      // Built once: compiling it for every address cost a list of thousands of streams most
      // of its read and of its write.
      static const QRegularExpression unsafe(R"([\s<>"{}|\\^`\[\]])");
      if (out.host.contains(unsafe)) return false;
      out.host = QUrl::fromPercentEncoding(out.host.toUtf8());
    }
    out.host = out.host.toLower();
    if (!portText.isEmpty()) {
      static const QRegularExpression digits(R"(^[0-9]+$)");
      bool ok = false;
      const qlonglong port = portText.toLongLong(&ok);
      if (!digits.match(portText).hasMatch() || !ok || port > INT32_MAX) return false;
      out.port = static_cast<int>(port);
    }
  }
  if (out.port == 0 && out.scheme == "http") out.port = 80;
  if (out.port == 0 && out.scheme == "https") out.port = 443;
  if (transport || m.capturedStart(4) >= 0) {
    const QString query = transport ? text.mid(question + 1) : m.captured(4);
    for (const QString& item : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
      const qsizetype eq = item.indexOf(QLatin1Char('='));
      QString key, value;
      if (!DecodeQueryComponent(eq >= 0 ? item.left(eq) : item, !transport, key)) return false;
      if (eq >= 0 && !DecodeQueryComponent(item.mid(eq + 1), !transport, value)) return false;
      out.pairs.append({key, value});
      if (eq < 0) out.bare.append(key);
      SetParameter(out.query, key, value);
    }
  }
  return true;
}

void LineupSchemeItem::Reset() {
  schemeType = LineupSchemeType::srt;
  port = 5000;
  localport = 0;
  srtMode = SRTMode::listener;
  udpMode = UDPMode::unicast;
  passphrase.clear();
  streamid.clear();
  latency = 20;
}

void LineupSchemeItem::ReadSrtSettings(const ParsedUrl& parsed) {
  // Every pair in its order, as the transport reads them: the model's fields from their keys
  // under whichever name, the last value winning as it does there; every other key the
  // transport reads stays among the extra parameters as written, and so does one it does not
  // read, named in unknownKeys.
  extraParameters.clear();
  unknownKeys.clear();
  foreignKeys.clear();
  localaddress.clear();
  interface.clear();
  std::optional<SRTMode> mode;
  bool modeReadable = true;
  std::optional<QString> latencyText;
  std::optional<QString> localportText;
  for (const auto& [key, value] : parsed.pairs) {
    switch (srtKeyOf(key)) {
      case SrtKey::mode:
        if (const std::optional<SRTMode> named = srtModeOf(value)) {
          mode = named;
        } else {
          modeReadable = false;
        }
        break;
      case SrtKey::latency: latencyText = value; break;
      case SrtKey::localport: localportText = value; break;
      case SrtKey::localaddress: localaddress = value; break;
      // The interface a listener or caller binds: kept, not dropped, so that an input typed to
      // one interface is not opened on all.
      case SrtKey::interface: interface = value; break;
      case SrtKey::passphrase:
        // An empty passphrase is a secret lost on the way: the listener would open unencrypted.
        if (value.isEmpty()) {
          unreadable = QStringLiteral("passphrase is empty");
        } else if (EndsAsHex(srtLowered(key)) && !HexBytes(value)) {
          unreadable = QStringLiteral("passphrase is no hexadecimal text");
        }
        break;
      case SrtKey::streamid: {
        const QString lower = srtLowered(key);
        const bool hex = EndsAsHex(lower) || lower.startsWith(QLatin1String("streamidhex")) ||
                         lower.startsWith(QLatin1String("sidhex"));
        if (value.isEmpty()) {
          unreadable = QStringLiteral("streamid is empty");
        } else if (hex && !HexBytes(value)) {
          unreadable = QStringLiteral("streamid is no hexadecimal text");
        }
        break;
      }
      case SrtKey::none:
        // The command line reads "programnumber" apart from the transport: in an address it is
        // refused, not taken for another tool's.
        if (keyStanding(QStringLiteral("srt"), key) == KeyStanding::foreign &&
            srtLowered(key) != QLatin1String("programnumber")) {
          // An item without "=" is no setting but what a paste left: a secret without its key.
          if (parsed.bare.contains(key)) unreadable = QStringLiteral("a setting without a value");
          foreignKeys.append(key);
        } else {
          unknownKeys.append(key);
        }
        extraParameters.append({key, value});
        break;
      case SrtKey::other: extraParameters.append({key, value}); break;
    }
    // After the first "?", a "?" or ";" stands only inside a secret's value.
    if (srtKeyOf(key) != SrtKey::passphrase && runsSettingsTogether(value)) {
      unreadable = QStringLiteral("\"?\" or \";\" between settings (settings are joined by \"&\")");
    }
  }
  if (mode) {
    srtMode = *mode;
  } else if (modeReadable) {
    srtMode = host.isEmpty() || host == "0.0.0.0" || host == "::" ? SRTMode::listener : SRTMode::caller;
  }
  if (!modeReadable) unreadable = QStringLiteral("mode must be caller, listener or rendezvous");
  passphrase = TakeBytes(parsed.pairs, SrtKey::passphrase, extraParameters);
  streamid = TakeBytes(parsed.pairs, SrtKey::streamid, extraParameters);
  latency = 20;
  localport = 0;
  if (latencyText && !ParseInt(*latencyText, latency)) {
    unreadable = QStringLiteral("latency must be a number of milliseconds");
    Reset();
  } else if (localportText && !ParseInt(*localportText, localport)) {
    unreadable = QStringLiteral("localport 0-65535");
    Reset();
  }
}

void LineupSchemeItem::deconstructURL(const QString& text) {
  url = text;
  unreadable.clear();
  unknownKeys.clear();
  foreignKeys.clear();
  ParsedUrl parsed;
  if (text.isEmpty() || !parseUrl(text, parsed)) {
    Reset();
    return;
  }
  extraParameters = parsed.query;
  host = parsed.host;
  port = parsed.port;
  if (parsed.scheme == "srt") {
    schemeType = LineupSchemeType::srt;
    ReadSrtSettings(parsed);
  } else if (parsed.scheme == "udp") {
    schemeType = LineupSchemeType::udp;
    udpMode = isMulticast(host) ? UDPMode::multicast : UDPMode::unicast;
    interface = TakeParameter(extraParameters, "interface").value_or(QString());
  } else if (parsed.scheme == "http" || parsed.scheme == "https") {
    schemeType = LineupSchemeType::hls;
    host = text;
  } else if (parsed.scheme.isEmpty()) {
    schemeType = LineupSchemeType::srt;
  } else {
    schemeType = LineupSchemeType::unknown;
  }
}

QString LineupSchemeItem::encodeComponent(const QString& text) {
  return QString::fromLatin1(QUrl::toPercentEncoding(text, "!~*'()"));
}

QString LineupSchemeItem::constructURL() const {
  QString out;
  if (schemeType == LineupSchemeType::srt) {
    const QString tail = QString::number(port) + "?latency=" + QString::number(latency);
    switch (srtMode) {
      case SRTMode::caller: out = "srt://" + HostForUrl(host) + ":" + tail + "&mode=caller"; break;
      // A listener keeps its host: the input binds it, so an address kept to one interface
      // is not opened on all. Without one, or with the IPv4 wildcard, it listens on every
      // interface.
      case SRTMode::listener:
        out = "srt://" + (host == "0.0.0.0" ? QString() : HostForUrl(host)) + ":" + tail + "&mode=listener";
        break;
      case SRTMode::rendezvous: out = "srt://" + HostForUrl(host) + ":" + tail + "&mode=rendezvous"; break;
    }
    if (!passphrase.isEmpty()) out += "&passphrase=" + encodeComponent(passphrase);
    if (!streamid.isEmpty()) out += "&streamid=" + encodeComponent(streamid);
    if (localport != 0) out += "&localport=" + QString::number(localport);
    if (!localaddress.isEmpty()) out += "&localaddress=" + encodeComponent(localaddress);
    if (!interface.isEmpty()) out += "&interface=" + encodeComponent(interface);
    for (const auto& [key, value] : extraParameters) out += "&" + KeyForUrl(key) + "=" + encodeComponent(value);
    return out;
  }
  if (schemeType == LineupSchemeType::udp) {
    // A unicast address keeps its host: the input binds it (a loopback address is not opened
    // to the network); without one it listens on every interface.
    out = "udp://" + HostForUrl(host) + ":" + QString::number(port);
    bool first = true;
    for (const auto& [key, value] : extraParameters) {
      out += (first ? "?" : "&") + KeyForUrl(key) + "=" + encodeComponent(value);
      first = false;
    }
    if (!interface.isEmpty()) out += QString(first ? "?" : "&") + "interface=" + encodeComponent(interface);
    return out;
  }
  return url;
}

bool LineupSchemeItem::isMulticast(const QString& host) {
  const QStringList parts = host.split(QLatin1Char('.'));
  if (parts.size() >= 4) {
    int numbers[4];
    for (int i = 0; i < 4; ++i) {
      if (!ParseInt(parts[i], numbers[i])) return false;
    }
    if (numbers[0] < 224 || numbers[0] > 239) return false;
    for (int i = 1; i < 4; ++i) {
      if (numbers[i] < 0 || numbers[i] > 255) return false;
    }
    return true;
  }
  if (QHostAddress(host).protocol() != QAbstractSocket::IPv6Protocol) return false;
  static const QRegularExpression multicast(R"(ff[0-9]{2}::)");
  return multicast.match(host.toLower()).hasMatch();
}

}  // namespace lumenar
