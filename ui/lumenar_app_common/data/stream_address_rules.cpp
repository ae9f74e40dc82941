#include "lumenar_app_common/data/stream_address_rules.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <algorithm>

#include "lumenar_app_common/data/lineup_scheme_item.h"
#include "lumenar_app_common/data/srt_url_keys.h"
#include "lumenar_app_common/utils/debug_log.h"

namespace lumenar {

namespace {

constexpr int kMaxPort = 65535;
constexpr int kMinLatency = 20;
constexpr int kMaxLatency = 8000;

// The inputs of the program's own (SRT, UDP, TCP, RTP with its FEC, RIST, qvtp, files), and the
// network protocols the media library opens for the program (the web's and its playlists,
// FTP, RTMP, RTSP, MMS and the rest it reads from). Any other scheme no input reads: it would
// only be tried and given up.
bool KnownScheme(const QString& scheme) {
  static const QStringList known = {
      "srt",  "udp",    "tcp",  "rtp",    "rist",   "qvtp",    "file",  "http", "https", "hls",  "ftp",
      "sftp", "rtmp",   "rtmps", "rtmpt", "rtmpts", "rtmpe",   "rtmpte", "rtsp", "rtsps", "mmsh", "mmst",
      "srtp", "sctp",   "udplite", "tls", "gopher", "gophers", "unix", "amqp", "zmq",   "ipfs", "ipns"};
  return known.contains(scheme);
}

AddressVerdict Refused(const QString& reason) { return {false, reason, QString()}; }

const QString kPortRange = QStringLiteral("port 1-65535");
const QString kControlCharacter = QStringLiteral("a line break or other control character inside the address");

}  // namespace

QString AddressVerdict::message() const {
  return reason.isEmpty() ? QStringLiteral("Invalid URL") : QStringLiteral("Invalid URL: ") + reason;
}

QString AddressVerdict::messageFor(const QString& address) const {
  QString shown = maskUrl(address);
  if (!unknownKey.isEmpty()) {
    // The value of every pair under that key, as the query splits at "&".
    const qsizetype query = shown.indexOf(QLatin1Char('?'));
    QStringList pairs = query < 0 ? QStringList() : shown.mid(query + 1).split(QLatin1Char('&'));
    for (QString& pair : pairs) {
      const qsizetype equals = pair.indexOf(QLatin1Char('='));
      if (equals > 0 && QUrl::fromPercentEncoding(pair.left(equals).toUtf8()) == unknownKey) {
        pair = pair.left(equals + 1) + QStringLiteral("*****");
      }
    }
    if (query >= 0) shown = shown.left(query + 1) + pairs.join(QLatin1Char('&'));
  }
  const QString named = QStringLiteral("Invalid URL: ") + shown;
  return reason.isEmpty() ? named : named + " (" + reason + ")";
}

bool hostOpenable(const QString& host) {
  if (host.isEmpty()) return true;
  if (host.contains(QLatin1Char(':'))) return QHostAddress(host).protocol() == QAbstractSocket::IPv6Protocol;
  // A dotted number is an IPv4 address or nothing: 999.1.1.1 would otherwise go to the
  // resolver, which has no answer for it.
  static const QRegularExpression dotted(QStringLiteral("^[0-9.]+$"));
  if (dotted.match(host).hasMatch()) {
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4) return false;
    for (const QString& part : parts) {
      bool ok = false;
      if (part.isEmpty() || part.size() > 3 || part.toInt(&ok) > 255 || !ok) return false;
    }
    return true;
  }
  static const QRegularExpression name(
      QStringLiteral(
          R"(^(?=.{1,253}\.?$)[a-z0-9_](?:[a-z0-9_-]{0,61}[a-z0-9_])?(?:\.[a-z0-9_](?:[a-z0-9_-]{0,61}[a-z0-9_])?)*\.?$)"),
      QRegularExpression::CaseInsensitiveOption);
  return name.match(host).hasMatch();
}

namespace {

// White space around an address is no part of it, here as for the engine. Inside it, a control
// character is part of no address (a URL escapes it): it is what a line wrapped in a mail
// leaves, and it would become part of a key or a value that no one meant.
bool ControlCharacterInside(const QString& text) {
  const QString inner = text.trimmed();
  return std::any_of(inner.begin(), inner.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

// An SRT address's settings as the model reads them: each a key the transport reads, each
// readable; the model's reading for the bounds the caller checks.
AddressVerdict UnknownSetting(const QString& scheme, const QString& key) {
  // The key is named unless it may hold the secret it was meant to carry.
  AddressVerdict refused = Refused(QStringLiteral("unknown setting ") + shownKey(scheme, key));
  refused.unknownKey = key;
  return refused;
}

AddressVerdict SrtSettings(const QString& text, LineupSchemeItem& model) {
  model.deconstructURL(text);
  if (!model.unknownKeys.isEmpty()) return UnknownSetting(QStringLiteral("srt"), model.unknownKeys.first());
  if (!model.unreadable.isEmpty()) return Refused(model.unreadable);
  return {};
}

// The settings of a RIST or qvtp address as their transports read them: no near miss of a key
// of theirs, no empty secret, no item without "=" that is none of theirs, no settings run
// together.
AddressVerdict SecretTransportSettings(const ParsedUrl& parsed) {
  for (const auto& [key, value] : parsed.pairs) {
    const KeyStanding standing = keyStanding(parsed.scheme, key);
    if (standing == KeyStanding::nearMiss) return UnknownSetting(parsed.scheme, key);
    const bool secret = isSecretKey(parsed.scheme, key);
    if (secret && value.isEmpty()) return Refused(shownKey(parsed.scheme, key) + QStringLiteral(" is empty"));
    if (standing == KeyStanding::foreign && parsed.bare.contains(key)) {
      return Refused(QStringLiteral("a setting without a value"));
    }
    if (!secret && runsSettingsTogether(value)) {
      return Refused(QStringLiteral("\"?\" or \";\" between settings (settings are joined by \"&\")"));
    }
  }
  return {};
}

// The settings of an address of a transport with a secret; any other address has none to read.
AddressVerdict TransportSettings(const QString& text, const ParsedUrl& parsed) {
  if (parsed.scheme == "srt") {
    LineupSchemeItem model;
    return SrtSettings(text, model);
  }
  if (parsed.scheme == "rist" || parsed.scheme == "qvtp") return SecretTransportSettings(parsed);
  return {};
}

}  // namespace

AddressVerdict checkStoredAddress(const QString& text) {
  if (ControlCharacterInside(text)) return Refused(kControlCharacter);
  ParsedUrl parsed;
  if (!parseUrl(text, parsed)) return {};
  return TransportSettings(text, parsed);
}

QStringList unusedSettings(const QString& text) {
  ParsedUrl parsed;
  if (!parseUrl(text, parsed)) return {};
  if (parsed.scheme == "srt") {
    LineupSchemeItem model;
    model.deconstructURL(text);
    return model.foreignKeys;
  }
  QStringList unused;
  if (parsed.scheme != "rist" && parsed.scheme != "qvtp") return unused;
  for (const auto& pair : parsed.pairs) {
    if (keyStanding(parsed.scheme, pair.first) == KeyStanding::foreign && !unused.contains(pair.first)) {
      unused.append(pair.first);
    }
  }
  return unused;
}

AddressVerdict checkStreamAddress(const QString& text, WithoutScheme withoutScheme) {
  static const QRegularExpression address(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
  if (withoutScheme == WithoutScheme::filePath && !address.match(text.trimmed()).hasMatch()) return {};
  if (ControlCharacterInside(text)) return Refused(kControlCharacter);
  ParsedUrl parsed;
  if (!parseUrl(text, parsed) || parsed.scheme.isEmpty()) return Refused(QString());
  if (!KnownScheme(parsed.scheme)) return Refused(QStringLiteral("unknown scheme ") + parsed.scheme);
  // A port is never above 65535: the engine refuses the address, and a dialog would store it.
  if (parsed.port > kMaxPort) return Refused(kPortRange);
  if (parsed.scheme == "rist" || parsed.scheme == "qvtp") return SecretTransportSettings(parsed);
  if (parsed.scheme != "srt" && parsed.scheme != "udp") return {};
  if (parsed.port == 0) return Refused(kPortRange);
  if (!hostOpenable(parsed.host)) return Refused(QStringLiteral("host must be an IP address or a host name"));
  if (parsed.scheme == "udp") return {};
  LineupSchemeItem model;
  if (const AddressVerdict settings = SrtSettings(text, model); !settings.accepted) return settings;
  // The transport reads these within these bounds only, and puts its default in their place.
  if (model.latency < 0) return Refused(QStringLiteral("latency must be a number of milliseconds"));
  if (model.localport < 0 || model.localport > kMaxPort) return Refused(QStringLiteral("localport 0-65535"));
  // An address typed or given takes the latencies the stream dialog's Advanced form takes.
  if (model.latency < kMinLatency || model.latency > kMaxLatency) return Refused(QStringLiteral("latency 20-8000"));
  return {};
}

}  // namespace lumenar
