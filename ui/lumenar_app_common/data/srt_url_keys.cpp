#include "lumenar_app_common/data/srt_url_keys.h"

namespace lumenar {

QString srtLowered(const QString& text) {
  QString lower = text;
  for (QChar& c : lower) {
    if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + ('a' - 'A'));
  }
  return lower;
}

const QList<SrtKeyName>& srtKeyNames() {
  using K = SrtKey;
  static const QList<SrtKeyName> names = [] {
    QList<SrtKeyName> out;
    const auto add = [&out](K key, bool prefix, std::initializer_list<const char*> texts) {
      for (const char* text : texts) out.append({text, prefix, key});
    };
    add(K::mode, false, {"mode", "con", "conn", "conn-mode", "connmode", "cmode"});
    add(K::other, false, {"ipstack", "ip-stack", "ip"});
    add(K::other, false, {"ip4pref", "ip4-pref", "ip4-preferred", "ipv4pref", "ipv4-pref", "ipv4-preferred"});
    add(K::other, false, {"ip6pref", "ip6-pref", "ip6-preferred", "ipv6pref", "ipv6-pref", "ipv6-preferred"});
    add(K::other, false, {"ip4", "ip4only", "ip4-only", "ip4-onlyerred", "ipv4", "ipv4only", "ipv4-only", "ipv4-onlyerred"});
    add(K::other, false, {"ip6", "ip6only", "ip6-only", "ip6-onlyerred", "ipv6", "ipv6only", "ipv6-only", "ipv6-onlyerred"});
    add(K::other, false, {"ipdual", "ip-dual", "ipdualstack", "ip-dual-stack", "dualstack", "dual-stack"});
    add(K::other, false, {"ipsystem", "ip-system", "ipsys", "ip-sys"});
    add(K::none, false, {"side"});
    add(K::streamid, true, {"streamid", "sid"});
    add(K::latency, false, {"latency", "tsbpddelay"});
    add(K::passphrase, true, {"pass"});
    add(K::other, true, {"key", "pbkey", "enc"});
    add(K::other, false, {"conntimeo", "conn-timeo", "contimeo", "con-timeo", "ctimeo", "mss", "fc"});
    add(K::other, true, {"tsbp"});
    add(K::other, false, {"ipmtu", "mtu", "srt-send", "srtsend", "srt-snd", "srtsnd", "srt-recv", "srtrecv", "srt-rcv",
                          "srtrcv", "udp-send", "udpsend", "udp-snd", "udpsnd", "udp-recv", "udprecv", "udp-rcv",
                          "udprcv", "too-late", "toolate", "tlpktdrop", "input-rate", "inputrate", "in-rate", "inrate",
                          "irate", "inputbw", "nakreport", "nak-report", "nak", "report-nak", "reportnak"});
    add(K::other, true, {"overhead", "ohead"});
    add(K::other, false, {"maxbw", "iptos", "tos", "ipttl", "ttl"});
    add(K::localaddress, false, {"localaddress", "local-address", "local-addr", "localaddr", "laddr"});
    add(K::interface, false, {"interface", "nic"});
    add(K::localport, false, {"localport", "local-port", "lport"});
    add(K::other, false, {"remotehost", "remote-host", "rhost", "remoteaddress", "remote-address", "remote-addr",
                          "remoteaddr", "raddr", "remoteport", "remote-port", "rport", "maxclients", "max-clients"});
    return out;
  }();
  return names;
}

SrtKey srtKeyOf(const QString& key) {
  const QString lower = srtLowered(key);
  for (const SrtKeyName& name : srtKeyNames()) {
    const QLatin1String text(name.text);
    if (name.prefix ? lower.startsWith(text) : lower == text) return name.key;
  }
  return SrtKey::none;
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
    if (pair.section(QLatin1Char('='), 0, 0) != QLatin1String("programnumber")) kept.append(pair);
  }
  return kept.isEmpty() ? address.left(query) : address.left(query + 1) + kept.join(QLatin1Char('&'));
}

}  // namespace lumenar
