#include "lumenar_app_common/data/lineup_scheme_item.h"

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

// Decodes one form-encoded query component; false for a malformed escape or bytes that are
// not UTF-8.
bool DecodeQueryComponent(const QString& text, QString& out) {
  QByteArray bytes;
  const QByteArray raw = text.toUtf8();
  for (qsizetype i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '+') {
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
  QStringDecoder decoder(QStringDecoder::Utf8);
  out = decoder(bytes);
  return !decoder.hasError();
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

QString HostForUrl(const QString& host) {
  return host.contains(QLatin1Char(':')) ? "[" + host + "]" : host;
}

}  // namespace

bool parseUrl(const QString& text, ParsedUrl& out) {
  static const QRegularExpression parts(R"(^(?:([A-Za-z][A-Za-z0-9+.\-]*):)?(?://([^/?#]*))?([^?#]*)(?:\?([^#]*))?(?:#(.*))?$)",
                                        QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch m = parts.match(text);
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
      if (out.host.contains(QRegularExpression(R"([\s<>"{}|\\^`\[\]])"))) return false;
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
  if (m.capturedStart(4) >= 0) {
    for (const QString& item : m.captured(4).split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
      const qsizetype eq = item.indexOf(QLatin1Char('='));
      QString key, value;
      if (!DecodeQueryComponent(eq >= 0 ? item.left(eq) : item, key)) return false;
      if (eq >= 0 && !DecodeQueryComponent(item.mid(eq + 1), value)) return false;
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

void LineupSchemeItem::deconstructURL(const QString& text) {
  url = text;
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
    if (auto mode = TakeParameter(extraParameters, "mode")) {
      if (*mode == "caller") srtMode = SRTMode::caller;
      if (*mode == "listener") srtMode = SRTMode::listener;
      if (*mode == "rendezvous") srtMode = SRTMode::rendezvous;
    } else {
      srtMode = host.isEmpty() || host == "0.0.0.0" ? SRTMode::listener : SRTMode::caller;
    }
    passphrase = TakeParameter(extraParameters, "passphrase").value_or(QString());
    streamid = TakeParameter(extraParameters, "streamid").value_or(QString());
    const auto latencyText = TakeParameter(extraParameters, "latency");
    const auto localportText = TakeParameter(extraParameters, "localport");
    localaddress = TakeParameter(extraParameters, "localaddress").value_or(QString());
    TakeParameter(extraParameters, "interface");
    latency = 20;
    localport = 0;
    if ((latencyText && !ParseInt(*latencyText, latency)) || (localportText && !ParseInt(*localportText, localport))) {
      Reset();
    }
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
      case SRTMode::listener: out = "srt://:" + tail + "&mode=listener"; break;
      case SRTMode::rendezvous: out = "srt://" + HostForUrl(host) + ":" + tail + "&mode=rendezvous"; break;
    }
    if (!passphrase.isEmpty()) out += "&passphrase=" + encodeComponent(passphrase);
    if (!streamid.isEmpty()) out += "&streamid=" + encodeComponent(streamid);
    if (localport != 0) out += "&localport=" + QString::number(localport);
    if (!localaddress.isEmpty()) out += "&localaddress=" + encodeComponent(localaddress);
    for (const auto& [key, value] : extraParameters) out += "&" + key + "=" + encodeComponent(value);
    return out;
  }
  if (schemeType == LineupSchemeType::udp) {
    out = udpMode == UDPMode::multicast ? "udp://" + HostForUrl(host) + ":" + QString::number(port)
                                        : "udp://:" + QString::number(port);
    bool first = true;
    for (const auto& [key, value] : extraParameters) {
      out += (first ? "?" : "&") + key + "=" + encodeComponent(value);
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
