/*
 * Matches the query keys of srt, rist and qvtp addresses against tables of accepted spellings, and
 * decides which key texts and values may be written out as they stand. Each table row ties one
 * spelling to a setting number and a value form; TransportKeys builds the tables once, and the
 * lookups scan them from the front. JudgeKey sorts a key into read, near miss or foreign, and
 * ShownKey builds on that verdict to choose between the key and a marker. ValueShown does the same
 * job for a value, going by the form of its row, so a wrong form in a table changes what becomes
 * visible.
 */
#include "zvmaf/common/zvmaf_uri_keys.h"

#include <algorithm>
#include <initializer_list>

#include "zvmaf/common/zvmaf_ascii.h"

namespace zvmaf {
namespace URI {

namespace {

using F = ValueForm;

// Table names are written in lower case, so lowering the incoming text is enough for a comparison
// without regard to case. The cast to unsigned char keeps bytes above 0x7F from turning negative
// where char is signed.
std::string Lowered(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(Ascii::ToLower(static_cast<unsigned char>(c)));
  return lower;
}

// Gives every spelling its own row with the same setting and form. The setting is a plain int
// because each transport has its own enum while all share one row type. Pass string literals,
// which live as long as the tables do.
void Add(std::vector<TransportKey>& out, int setting, ValueForm form, std::initializer_list<const char*> names) {
  for (const char* name : names) out.push_back({name, setting, form});
}

// Each name a key is written under. Earlier versions read some rows by their beginning
// ("pass…" for the passphrase); the words they stood for in the addresses people write are
// kept here whole, so that a stored address reads as it did.
std::vector<TransportKey> SrtKeys() {
  std::vector<TransportKey> k;
  // Takes the enum type rather than an int, so a setting of another transport cannot slip into
  // this table.
  const auto add = [&k](SrtSetting setting, ValueForm form, std::initializer_list<const char*> names) {
    Add(k, static_cast<int>(setting), form, names);
  };
  using S = SrtSetting;
  add(S::kMode, F::kWord, {"mode", "con", "conn", "conn-mode", "connmode", "cmode"});
  add(S::kIPStack, F::kWord, {"ipstack", "ip-stack", "ip"});
  add(S::kIPv4Preferred, F::kFlag, {"ip4pref", "ip4-pref", "ip4-preferred", "ipv4pref", "ipv4-pref", "ipv4-preferred"});
  add(S::kIPv6Preferred, F::kFlag, {"ip6pref", "ip6-pref", "ip6-preferred", "ipv6pref", "ipv6-pref", "ipv6-preferred"});
  add(S::kIPv4Only, F::kFlag,
      {"ip4", "ip4only", "ip4-only", "ip4-onlyerred", "ipv4", "ipv4only", "ipv4-only", "ipv4-onlyerred"});
  add(S::kIPv6Only, F::kFlag,
      {"ip6", "ip6only", "ip6-only", "ip6-onlyerred", "ipv6", "ipv6only", "ipv6-only", "ipv6-onlyerred"});
  add(S::kIPDual, F::kFlag, {"ipdual", "ip-dual", "ipdualstack", "ip-dual-stack", "dualstack", "dual-stack"});
  add(S::kIPSystem, F::kFlag, {"ipsystem", "ip-system", "ipsys", "ip-sys"});
  // The plain and the hex spellings share one setting, so the setting alone does not tell which
  // was written; the name in the row found does. The passphrase row below works the same way.
  add(S::kStreamID, F::kText,
      {"streamid", "streamidhex", "streamidhexstr", "streamidhexstring", "sid", "sidhex", "sidhexstr", "sidhexstring"});
  add(S::kLatency, F::kNumber, {"latency", "tsbpddelay"});
  // The secret form does two jobs: ValueShown hides any value of these keys that is not empty, and
  // NamesASecret treats fragments of these names as a sign of a secret.
  add(S::kPassphrase, F::kSecret,
      {"passphrase", "passphrasehex", "passphrasehexstr", "passphrasehexstring", "pass", "passhex", "passhexstr",
       "passhexstring", "password", "passwd"});
  // Here "enc" and "encryption" choose a key length, while in the rist table they carry the
  // passphrase. A key therefore has to be looked up under the scheme of its own address.
  add(S::kKeyLength, F::kWord,
      {"key", "keylen", "keylength", "key-len", "key-length", "pbkey", "pbkeylen", "pbkeylength", "enc", "enclen",
       "enckeylen", "encryption"});
  add(S::kConnectTimeout, F::kNumber, {"conntimeo", "conn-timeo", "contimeo", "con-timeo", "ctimeo"});
  add(S::kMSS, F::kNumber, {"mss"});
  add(S::kFC, F::kNumber, {"fc"});
  add(S::kTSBPDMode, F::kWord, {"tsbpdmode", "tsbpd", "tsbpd-mode", "tsbp"});
  add(S::kMTU, F::kNumber, {"ipmtu", "mtu"});
  add(S::kSRTSend, F::kNumber, {"srt-send", "srtsend", "srt-snd", "srtsnd"});
  add(S::kSRTRecv, F::kNumber, {"srt-recv", "srtrecv", "srt-rcv", "srtrcv"});
  add(S::kUDPSend, F::kNumber, {"udp-send", "udpsend", "udp-snd", "udpsnd"});
  add(S::kUDPRecv, F::kNumber, {"udp-recv", "udprecv", "udp-rcv", "udprcv"});
  add(S::kTooLate, F::kWord, {"too-late", "toolate", "tlpktdrop"});
  add(S::kInputRate, F::kNumber, {"input-rate", "inputrate", "in-rate", "inrate", "irate", "inputbw"});
  add(S::kNakReport, F::kWord, {"nakreport", "nak-report", "nak", "report-nak", "reportnak"});
  add(S::kOverHead, F::kNumber, {"overhead", "overheadbw", "overhead-bw", "ohead", "oheadbw", "ohead-bw"});
  add(S::kMaxBW, F::kNumber, {"maxbw"});
  add(S::kIPTOS, F::kNumber, {"iptos", "tos"});
  add(S::kIPTTL, F::kNumber, {"ipttl", "ttl"});
  add(S::kLocalAddress, F::kAddress, {"localaddress", "local-address", "local-addr", "localaddr", "laddr"});
  add(S::kInterface, F::kAddress, {"interface", "nic"});
  add(S::kLocalPort, F::kNumber, {"localport", "local-port", "lport"});
  add(S::kRemoteHost, F::kAddress,
      {"remotehost", "remote-host", "rhost", "remoteaddress", "remote-address", "remote-addr", "remoteaddr", "raddr"});
  add(S::kRemotePort, F::kNumber, {"remoteport", "remote-port", "rport"});
  add(S::kMaxClients, F::kNumber, {"maxclients", "max-clients"});
  return k;
}

std::vector<TransportKey> RistKeys() {
  std::vector<TransportKey> k;
  const auto add = [&k](RistSetting setting, ValueForm form, std::initializer_list<const char*> names) {
    Add(k, static_cast<int>(setting), form, names);
  };
  using R = RistSetting;
  // The hyphen can decide the setting in this table: "cmode" is the connection mode, but "c-mode"
  // stands in the congestion row. Check a new spelling against all rows before adding it, since
  // the lookup stops at the first match.
  add(R::kConnectionMode, F::kWord,
      {"mode", "cmode", "con", "conn", "connmode", "conn-mode", "connection", "connection-mode", "connectionmode"});
  add(R::kLocalAddress, F::kAddress,
      {"local-addr", "localaddr", "laddr", "local-address", "localaddress", "local-host", "localhost", "lhost"});
  add(R::kLocalPort, F::kNumber, {"localport", "local-port", "lport"});
  add(R::kRemoteHost, F::kAddress,
      {"remote-addr", "remoteaddr", "raddr", "remote-address", "remoteaddress", "remote-host", "remotehost", "rhost"});
  add(R::kRemotePort, F::kNumber, {"remoteport", "remote-port", "rport"});
  add(R::kMIface, F::kAddress, {"miface", "niface", "iface", "interface"});
  add(R::kCName, F::kText, {"cname", "name"});
  add(R::kProfile, F::kWord,
      {"rist-profile", "rist-prof", "rsit-profile", "rsit-prof", "r-profile", "r-prof", "rprofile", "rprof", "profile",
       "prof"});
  add(R::kRecoveryMode, F::kWord,
      {"recovery", "recovery-mode", "recoverymode", "recovery-type", "recoverytype", "r-mode", "rmode", "r-type",
       "rtype"});
  add(R::kReorderBuffer, F::kNumber,
      {"recovery-reorder-buffer", "recovery-reorder", "recoveryreorder", "recoveryreorderbuffer", "recovery-reord",
       "recoveryreord", "r-reorder", "rreorder", "r-reord", "rreord", "reorder", "reorder-buffer", "reorderbuffer",
       "reord"});
  add(R::kMSMin, F::kNumber,
      {"recovery-ms-min", "recovery-msmin", "recoveryms-min", "recoverymsmin", "recovery-length-min", "min-ms",
       "minms", "ms-min", "msmin", "min-buf", "minbuf", "min-buffer", "minbuffer"});
  add(R::kMSMax, F::kNumber,
      {"recovery-ms-max", "recovery-msmax", "recoveryms-max", "recoverymsmax", "recovery-length-max", "max-ms",
       "maxms", "ms-max", "msmax", "max-buf", "maxbuf", "max-buffer", "maxbuffer"});
  add(R::kBitrateReturn, F::kNumber,
      {"recovery-kbps-return", "recovery-kbps-re", "recoverykbps-return", "recoverykbps-re", "recoverykbpsreturn",
       "recoverykbpsre", "recovery-bitrate-return", "recovery-bitrate-re", "recoverybitrate-return",
       "recoverybitrate-re", "recoverybitratereturn", "recoverybitratere", "recovery-bit-re", "recoverybit-re",
       "recoverybitre", "bitrate-return", "bitrate-re", "bitratereturn", "bitratere", "bit-re", "bitre",
       "bitratemax-re", "bitratemaxre", "bitmax-re", "bitmaxre", "bmax-re", "bmaxre", "b-re", "bre", "kbps-return",
       "kbps-re", "kbpsreturn", "kbpsre", "bps-re", "bpsre", "max-bitrate", "maxbitrate", "max-kbps", "maxkbps"});
  add(R::kBitrateMax, F::kNumber,
      {"recovery-kbps-max", "recovery-kbps", "recoverykbps-max", "recoverykbpsmax", "recoverykbps",
       "recovery-bitrate-max", "recovery-bitrate", "recoverybitrate-max", "recoverybitratemax", "recoverybitrate",
       "recovery-b", "recoveryb", "max-b", "maxb", "mb", "bit", "bitrate", "bitrate-max", "bitratemax", "kbps",
       "kbps-max", "kbpsmax", "bps"});
  add(R::kRTTMin, F::kNumber,
      {"recovery-rttms-min", "recovery-rttmsmin", "recoveryrttmsmin", "rtt-min", "rttmin", "rtt-ms-min", "rttms-min",
       "rttmsmin", "min-rtt-ms", "min-rttms", "minrttms", "min-rtt", "minrtt"});
  add(R::kRTTMax, F::kNumber,
      {"recovery-rttms-max", "recovery-rttmsmax", "recoveryrttmsmax", "rtt-max", "rttmax", "rtt-ms-max", "rttms-max",
       "rttmsmax", "max-rtt-ms", "max-rttms", "maxrttms", "max-rtt", "maxrtt"});
  add(R::kWeight, F::kNumber, {"weight", "wei"});
  // The short "b-" names belong to two groups: "b-min" and "b-max" are retry limits, while "max-b"
  // is the bitrate limit.
  add(R::kRetryMin, F::kNumber,
      {"bloat-min", "bloatmin", "b-min", "bmin", "bloat-l", "bloatl", "bloat-low", "bloatlow", "cong-min", "congmin",
       "cc-min", "ccmin", "c-min", "cmin", "cong-l", "congl", "cong-low", "conglow", "retry-min", "retrymin", "r-min",
       "rmin"});
  add(R::kRetryMax, F::kNumber,
      {"bloat-max", "bloatmax", "b-max", "bmax", "bloat-h", "bloath", "bloat-high", "bloathigh", "cong-max",
       "congmax", "cc-max", "ccmax", "c-max", "cmax", "cong-h", "congh", "cong-high", "conghigh", "retry-max",
       "retrymax", "r-max", "rmax"});
  add(R::kCongestionMode, F::kWord,
      {"bloat", "bloat-mode", "bloatmode", "bloat-m", "bloatm", "bloat-type", "bloattype", "bloat-t", "bloatt",
       "b-mode", "bmode", "b-mod", "bmod", "b-type", "btype", "b-typ", "btyp", "cong", "congestion",
       "congestion-control", "congestioncontrol", "congestion-mode", "congestionmode", "cong-mode", "congmode",
       "c-mode", "c-mod", "cc-mode", "cc-mod", "ccmode", "ccmod", "cmod", "c-type", "c-typ", "cc-type", "cc-typ",
       "ctype", "ctyp", "cctype", "cctyp"});
  add(R::kTimingMode, F::kWord, {"tim", "timing", "timing-mode", "timingmode", "t-mode", "t-m", "tmode", "tm"});
  // Number form, unlike the word form of the srt key length: "aes128" is shown as the value of an
  // srt "keylen" but not of a rist one.
  add(R::kKeyLength, F::kNumber,
      {"encrypt-bits", "encryptbits", "encrypt-b", "encryptb", "enc-bits", "encbits", "enc-b", "encb",
       "encrypt-length", "encryptlength", "encrypt-len", "encryptlen", "encrypt-l", "encryptl", "encryption-type",
       "encryptiontype", "encryption-t", "encryptiont", "enc-length", "enclength", "enc-len", "enclen", "enc-l", "encl",
       "secret-bits", "secretbits", "secret-b", "secretb", "sec-bits", "secbits", "sec-b", "secb", "secret-length",
       "secretlength", "secret-len", "secretlen", "secret-l", "secretl", "sec-length", "seclength", "sec-len", "seclen",
       "sec-l", "secl", "key-bits", "keybits", "key-b", "keyb", "key-length", "keylength", "key-len", "keylen",
       "key-l", "keyl"});
  add(R::kPassphrase, F::kSecret,
      {"passphrase", "pass", "password", "passwd", "pw", "pwd", "secret", "sec", "encryption", "encrypt", "enc"});
  add(R::kFlowID, F::kNumber, {"flowid", "flow-id", "flow"});
  add(R::kVirtSrcPort, F::kNumber,
      {"virt-src-port", "virtsrcport", "virt-src", "virtsrc", "virts", "virt-s", "vs", "gre-src-port", "gresrcport",
       "gre-src", "gresrc", "gre-s", "gres"});
  // "streamid" is a number here and free text in the srt table, so the same value can be shown for
  // one scheme and hidden for the other.
  add(R::kVirtDstPort, F::kNumber,
      {"virt-dst-port", "virtdstport", "virt-dst", "virtdst", "virtd", "virt-d", "vd", "stream", "stream-id",
       "streamid", "gre-dst-port", "gredstport", "gre-dst", "gredst", "gre-d", "gred"});
  add(R::kSessionTimeOut, F::kNumber,
      {"session-timeout", "sessiontimeout", "session-time", "sessiontime", "session", "stime", "stimeout"});
  add(R::kKeepAlive, F::kNumber,
      {"keepalive", "keep-alive", "keepalive-interval", "keepaliveinterval", "keep-alive-interval", "keep"});
  add(R::kMaxClients, F::kNumber,
      {"maxclients", "max-clients", "max-cl", "maxcl", "max-sessions", "maxsessions", "max-s", "maxs"});
  add(R::kLogLevel, F::kWord, {"loglevel", "log-level", "log", "verbose", "verbosity", "verb"});
  return k;
}

// The socket layer reads these of a qvtp URL besides its key.
std::vector<TransportKey> QvtpKeys() {
  std::vector<TransportKey> k;
  // All these keys get the one setting kSocket; a caller that needs to tell them apart has to go
  // by the name. Their forms still differ, because ValueShown depends on them.
  const auto add = [&k](ValueForm form, std::initializer_list<const char*> names) {
    Add(k, static_cast<int>(QvtpSetting::kSocket), form, names);
  };
  // Added without the helper, which would file it under kSocket and leave kKey without a row.
  Add(k, static_cast<int>(QvtpSetting::kKey), F::kSecret, {"key"});
  add(F::kWord, {"mode", "con", "conn", "conn-mode", "connmode", "cmode", "ipstack", "ip-stack", "ip"});
  add(F::kFlag, {"ip4pref", "ip4-pref", "ip4-preferred", "ipv4pref", "ipv4-pref", "ipv4-preferred", "ip6pref",
                 "ip6-pref", "ip6-preferred", "ipv6pref", "ipv6-pref", "ipv6-preferred", "ip4", "ip4only", "ip4-only",
                 "ipv4", "ipv4only", "ipv4-only", "ip6", "ip6only", "ip6-only", "ipv6", "ipv6only", "ipv6-only",
                 "ipdual", "ip-dual", "ipsystem", "ip-system", "ipbroad", "broad", "ipbroadcast", "broadcast"});
  add(F::kAddress, {"localhost", "local-host", "lhost", "localaddress", "local-address", "local-addr", "localaddr",
                    "laddr", "remotehost", "remote-host", "rhost", "remoteaddress", "remote-address", "remote-addr",
                    "remoteaddr", "raddr", "interface", "nic", "ssm"});
  add(F::kNumber, {"localport", "local-port", "lport", "remoteport", "remote-port", "rport", "ipsndbuf", "sndbuf",
                   "iprcvbuf", "rcvbuf", "iptos", "tos", "ipttl", "ttl", "ipmtu", "mtu"});
  return k;
}

// Names under which a secret travels, whatever the transport: a key that holds one was meant
// to carry a secret.
constexpr const char* kSecretWords[] = {"pass", "pwd", "secret", "token", "key"};

// Every name in the tables consists of these characters, so a key holding anything else cannot be
// a clean spelling of one.
bool IsKeyCharacter(unsigned char c) { return Ascii::IsAlnum(c) || c == '.' || c == '_' || c == '-'; }

// Lets keys be compared whatever separators were typed: "conn_mode" and "conn-mode" both become
// "connmode". Both sides of a comparison have to go through it.
std::string WithoutSeparators(const std::string& key) {
  std::string out;
  for (const char c : key) {
    if (c != '.' && c != '_' && c != '-') out += c;
  }
  return out;
}

// How far a key may be from one of ours and still be a slip of it: a short key's neighbours
// are other tools' own keys too often.
size_t Tolerance(const std::string& name) {
  if (name.size() <= 2) return 0;
  return name.size() <= 5 ? 1 : 2;
}

// Expects a key already in lower case, since a capital letter would count as a wrong one.
// "latancy" is one edit from "latency", within its limit of two.
bool SpellingSlip(KeyScheme scheme, const std::string& lower) {
  for (const TransportKey& key : TransportKeys(scheme)) {
    if (EditDistance(lower, key.name) <= Tolerance(key.name)) return true;
  }
  return false;
}

// Looks for a secret word anywhere in the key, so "my_token_1" counts and so does "monkey". These
// words apply under kNone too, where the table is empty.
bool NamesASecret(KeyScheme scheme, const std::string& lower) {
  for (const char* word : kSecretWords) {
    if (lower.find(word) != std::string::npos) return true;
  }
  // One or two letters would turn up inside the longer secret names by chance.
  if (lower.size() < 3) return false;
  for (const TransportKey& key : TransportKeys(scheme)) {
    // Catches a piece of a secret's name, such as "phrase" out of "passphrase". Only longer names
    // are tried, as a piece is shorter than its whole.
    if (key.form == F::kSecret && std::string(key.name).size() > lower.size() &&
        std::string(key.name).find(lower) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Accepts an optional sign and digits, or one of three words, with blanks around them: " +12 " and
// "Auto" pass, "1.5", "10k" and blanks alone do not. Nothing is converted, so a number of any
// length passes and its range is not checked.
bool IsNumber(const std::string& value) {
  size_t begin = 0;
  size_t end = value.size();
  while (begin < end && Ascii::IsSpace(static_cast<unsigned char>(value[begin]))) ++begin;
  while (end > begin && Ascii::IsSpace(static_cast<unsigned char>(value[end - 1]))) --end;
  const std::string number = Lowered(value.substr(begin, end - begin));
  if (number == "def" || number == "default" || number == "auto") return true;
  // The empty test comes first because number[0] is read after it. The index then points past a
  // sign, if there is one.
  size_t at = number.empty() || (number[0] != '+' && number[0] != '-') ? 0 : 1;
  // Covers both an empty text (0 of 0) and a sign without digits (1 of 1); all_of would call
  // either one a number.
  if (at == number.size()) return false;
  return std::all_of(number.begin() + static_cast<std::ptrdiff_t>(at), number.end(),
                     [](char c) { return Ascii::IsDigit(static_cast<unsigned char>(c)); });
}

// True for an empty text, so callers for whom empty is a case of its own test for it first.
bool AllOf(const std::string& value, bool (*ok)(unsigned char)) {
  return std::all_of(value.begin(), value.end(), [ok](char c) { return ok(static_cast<unsigned char>(c)); });
}

// Leaves room for ports, bracketed IPv6 addresses and "%" sequences. "@" and "/" are not among
// them, so a value like "user:word@host" is not shown.
bool IsAddressCharacter(unsigned char c) {
  return IsKeyCharacter(c) || c == ':' || c == '%' || c == '~' || c == '[' || c == ']';
}

// Bytes from 0x80 up pass, so UTF-8 text can be shown. "?" and ";" are refused because another
// setting may have run into the value, as in "cam1?passphrase=abc".
bool IsTextCharacter(unsigned char c) { return c >= 0x20 && c != 0x7f && c != '?' && c != ';'; }

}  // namespace

KeyScheme KeySchemeOf(const std::string& scheme) {
  const std::string lower = Lowered(scheme);
  if (lower == "srt") return KeyScheme::kSRT;
  if (lower == "rist") return KeyScheme::kRIST;
  if (lower == "qvtp") return KeyScheme::kQVTP;
  return KeyScheme::kNone;
}

// The first call builds all the tables, whichever scheme it asks for, and C++ makes that
// initialization happen once even with several threads. The vectors are not changed afterwards, so
// references and row pointers into them stay valid while the program runs.
const std::vector<TransportKey>& TransportKeys(KeyScheme scheme) {
  static const std::vector<TransportKey> srt = SrtKeys();
  static const std::vector<TransportKey> rist = RistKeys();
  static const std::vector<TransportKey> qvtp = QvtpKeys();
  static const std::vector<TransportKey> none;
  switch (scheme) {
    case KeyScheme::kSRT: return srt;
    case KeyScheme::kRIST: return rist;
    case KeyScheme::kQVTP: return qvtp;
    case KeyScheme::kNone: break;
  }
  // Also reached by a number outside the enum, so every caller gets a table it can loop over.
  return none;
}

// Exact apart from case: blanks around the key are not trimmed and make it miss. The pointer leads
// into the shared table, so the caller must not free it; null means no row has that name.
const TransportKey* FindTransportKey(KeyScheme scheme, const std::string& key) {
  const std::string lower = Lowered(key);
  for (const TransportKey& entry : TransportKeys(scheme)) {
    if (lower == entry.name) return &entry;
  }
  return nullptr;
}

// The tests run from certain to vague, and kForeign is left for a key that none of them touches.
// For srt, "Latency" is read, "conn_mode" and "x-token" are near misses, and "programnumber" is
// foreign.
KeyVerdict JudgeKey(KeyScheme scheme, const std::string& key) {
  if (FindTransportKey(scheme, key) != nullptr) return KeyVerdict::kRead;
  const std::string lower = Lowered(key);
  // An empty or oddly written key must not come out as foreign, because ShownKey writes foreign
  // keys unchanged.
  if (lower.empty() || !AllOf(lower, IsKeyCharacter)) return KeyVerdict::kNearMiss;
  const std::string squeezed = WithoutSeparators(lower);
  // Finds what the edit limit rejects: "i-p" is one edit from "ip", whose tolerance is zero, yet
  // both squeeze to "ip".
  for (const TransportKey& entry : TransportKeys(scheme)) {
    if (WithoutSeparators(entry.name) == squeezed) return KeyVerdict::kNearMiss;
  }
  if (SpellingSlip(scheme, lower) || NamesASecret(scheme, lower)) return KeyVerdict::kNearMiss;
  return KeyVerdict::kForeign;
}

// Returns the key as it was given, or the marker when its text may hold part of a secret.
// "passphraseabc123" is a near miss too far from "passphrase" to be a slip, so the marker stands
// in for it. The marker must not be null, since it becomes a std::string.
std::string ShownKey(KeyScheme scheme, const std::string& key, const char* marker) {
  if (FindTransportKey(scheme, key) != nullptr || JudgeKey(scheme, key) == KeyVerdict::kForeign) return key;
  // A line break or blank pasted around a key holds nothing of the secret.
  size_t begin = 0;
  size_t end = key.size();
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; };
  while (begin < end && blank(key[begin])) ++begin;
  while (end > begin && blank(key[end - 1])) --end;
  const std::string lower = Lowered(key.substr(begin, end - begin));
  // The trimmed text serves for the test only; the result keeps the blanks, so a reader can see
  // why the key was not recognized.
  if (FindTransportKey(scheme, lower) != nullptr) return key;
  // A blank or "=" inside the key, as in "passphrase abc", suggests that a value was drawn into
  // it.
  if (lower.empty() || !AllOf(lower, IsKeyCharacter)) return marker;
  if (SpellingSlip(scheme, lower)) return key;
  // The whole key has to equal the word here, unlike in NamesASecret: "token" is shown, "tokenabc"
  // is not, as the rest could be the secret itself.
  for (const char* word : kSecretWords) {
    if (lower == word) return key;
  }
  for (const TransportKey& entry : TransportKeys(scheme)) {
    if (entry.form == F::kSecret && lower == entry.name) return key;
  }
  return marker;
}

// Checks the value against the form of its key and hides whatever does not fit, since a misfit may
// be a secret put in the wrong place.
bool ValueShown(ValueForm form, const std::string& value) {
  // Comes before the forms so that an empty passphrase can be seen to be empty.
  if (value.empty()) return true;
  switch (form) {
    case F::kSecret: return false;
    case F::kNumber: return IsNumber(value);
    case F::kWord:
    case F::kFlag: return AllOf(value, IsKeyCharacter);
    case F::kText: return AllOf(value, IsTextCharacter);
    case F::kAddress: return AllOf(value, IsAddressCharacter);
  }
  // A form outside the enum falls through to here and keeps its value hidden.
  return false;
}

// True for "1316?passphrase=abc", where a second "?" was typed in place of "&" and the next
// setting became part of this value.
bool RunsSettingsTogether(const std::string& value) { return value.find_first_of("?;") != std::string::npos; }

// Counts inserted, deleted and replaced bytes, and a swap of two neighbours as a single edit:
// "mdoe" is 1 from "mode", within its tolerance, where replacements alone would make it 2. A
// letter past ASCII counts as several bytes.
size_t EditDistance(const std::string& a, const std::string& b) {
  // The optimal-string-alignment distance, over three rows.
  std::vector<size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  // Row zero: building the first j bytes of b from nothing takes j insertions. With an empty a the
  // loop below does not run, and the result is the length of b.
  for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
      // A swap builds on the result from before both letters, hence the row two back. The tests on
      // i and j come first because the indexes are unsigned and would wrap below zero.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        current[j] = std::min(current[j], before[j - 2] + 1);
      }
    }
    // The order of the swaps matters: the last row moves to before, then the new one to previous.
    // The oldest buffer becomes current, and the next pass overwrites all of it.
    before.swap(previous);
    previous.swap(current);
  }
  // The final swap has moved the last finished row here, so current no longer holds the answer.
  return previous[b.size()];
}

}  // namespace URI
}  // namespace zvmaf
