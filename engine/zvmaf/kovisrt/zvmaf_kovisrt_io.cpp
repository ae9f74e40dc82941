// SRT end-point parameters: the srt:// URL read into a record, the record written back as a
// URL and as a dump, and the names of modes, sides and key lengths.
#include "zvmaf/kovisrt/zvmaf_kovisrt_io.h"

#include <cinttypes>
#include <climits>
#include <initializer_list>
#include <type_traits>
#include <vector>

#include "common/zvmaf_uri.pb.h"
#include "zvmaf/common/zvmaf_log.h"
#include "zvmaf/io/zvmaf_resolver.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_uri.h"
#include "zvmaf/common/zvmaf_uri_keys.h"

namespace zvmaf {
namespace kovisrt {
namespace io {
namespace {

constexpr const char* kIOTag = "ZVMAF:KOVISRTIO";
// Characters a hexadecimal stream id or passphrase may carry between its byte pairs.
constexpr const char* kHexSeparators = " \t\v\n:;,.%#-_";
// NumVal returns this for a value it could not take. It cannot clash with a real number, since the
// lowest minimum passed in is -1; a range reaching down to INT64_MIN would make the two impossible
// to tell apart.
constexpr int64_t kNoValue = INT64_MIN;

// A key asks for hexadecimal text when it ends so, in any case.
bool EndsAsHex(const std::string& key) {
  // Each ending needs its own test, as only the tail is compared: "passphrasehexstr", the form
  // ToURI writes, does not end in "hex".
  return String::CaseEndsWith(key, "Hex") || String::CaseEndsWith(key, "HexStr") ||
         String::CaseEndsWith(key, "HexString");
}

bool IsOneOfCase(const std::string& text, std::initializer_list<const char*> words) {
  for (const char* word : words) {
    if (String::CaseIsEqual(text, word)) return true;
  }
  return false;
}

const String::ToHexStringOrCopyDesc& AlphaNumericOrHex() {
  static const String::ToHexStringOrCopyDesc desc(String::MATCH_CRITERIA_ALNU);
  return desc;
}

// The stream id and the passphrase: the text as given, or its bytes written as hexadecimal.
// False, with the field unchanged, for a missing value or bad hexadecimal text.
bool TakeBytes(std::string& field, const std::string& value, bool hex) {
  if (value.empty()) return false;
  if (!hex) {
    field = value;
    return true;
  }
  std::string bytes;
  // Decoding goes into a local, so the field keeps its old value on failure. Only the bytes count
  // as the result: none at all means the text was bad.
  String::FromHexString(bytes, value, kHexSeparators, false);
  if (bytes.empty()) return false;
  field = bytes;
  return true;
}

using URI::SrtSetting;

// A value as a line may print it: a plain word or number as it is, anything else (a value that
// took settings written after it, a secret pasted into it) as "OBSCURED".
std::string Shown(const std::string& value) {
  return URI::ValueShown(URI::ValueForm::kWord, value) ? value : std::string("OBSCURED");
}

}  // namespace

std::vector<UriKeyName> UriKeyNames() {
  std::vector<UriKeyName> names;
  // The list comes from the same key table that ReadsUriKey and ReadQueryPair look in, so the
  // names given here and the keys accepted there stay in step.
  for (const URI::TransportKey& key : URI::TransportKeys(URI::KeyScheme::kSRT)) names.push_back({key.name, false, true});
  return names;
}

bool ReadsUriKey(const std::string& key) {
  return URI::FindTransportKey(URI::KeyScheme::kSRT, key) != nullptr;
}

// ---- names ---------------------------------------------------------------------------------

const std::vector<ConnectionModeWord>& ConnectionModeWords() {
  // Words are compared whole and without regard to case, so their order here does not matter, and
  // a prefix counts only when it is listed itself: "ren" is known, "re" is not. The single letters
  // mean something else for sides: "s" is a listener here but a sender in SideModeFromString.
  static const std::vector<ConnectionModeWord> words = {
      {"client", CALLER},    {"call", CALLER},          {"cal", CALLER},         {"caller", CALLER},
      {"c", CALLER},         {"server", LISTENER},      {"serv", LISTENER},      {"ser", LISTENER},
      {"s", LISTENER},       {"list", LISTENER},        {"listen", LISTENER},    {"listener", LISTENER},
      {"l", LISTENER},       {"rendez-vous", RENDEZVOUS}, {"rendezvous", RENDEZVOUS}, {"rendevous", RENDEZVOUS},
      {"rend", RENDEZVOUS},  {"ren", RENDEZVOUS},       {"r", RENDEZVOUS},
  };
  return words;
}

ConnectionMode ConnectionModeFromString(const char* text) {
  // Empty text gives the same answer as an unknown word. A caller that must tell them apart has to
  // test for empty first, as ReadQueryPair does.
  if (String::IsEmpty(text)) return UNSET;
  for (const ConnectionModeWord& word : ConnectionModeWords()) {
    if (String::CaseIsEqual(text, word.word)) return word.mode;
  }
  return UNSET;
}
ConnectionMode ConnectionModeFromString(const std::string& text) {
  return ConnectionModeFromString(text.c_str());
}

// Takes a plain integer so that a number outside the enum can still be printed: it comes out as
// UNKNOWN, while a mode not chosen yet is UNSET.
const char* ConnectionModeToCString(int32_t mode) {
  switch (mode) {
    case UNSET: return "UNSET";
    case CALLER: return "CALLER";
    case LISTENER: return "LISTENER";
    case RENDEZVOUS: return "RENDEZVOUS";
    default: return "UNKNOWN";
  }
}

bool ConnectionModeIsSet(int32_t mode) {
  // A range test, so it depends on the order of the enum: a new mode numbered between CALLER and
  // RENDEZVOUS would count as set without a change here. UNSET is a normal answer and stays quiet;
  // other numbers are reported.
  if (mode >= CALLER && mode <= RENDEZVOUS) return true;
  if (mode != UNSET) ZVMAF_ERROR_PRINTF("Unknown Connection Mode.\n");
  return false;
}
bool ConnectionModeIsSet(const char* text) {
  // An unrecognized word has become UNSET by the time it is checked, so it gives a plain false
  // without the error line.
  return ConnectionModeIsSet(ConnectionModeFromString(text));
}
bool ConnectionModeIsSet(const std::string& text) {
  return ConnectionModeIsSet(ConnectionModeFromString(text));
}

SideMode SideModeFromString(const char* text) {
  if (String::IsEmpty(text)) return SIDE_UNSET;
  const std::string word(text);
  // The side is about who sends the media, not who connects: "server" is a sender and "client" a
  // receiver, even though the same words name a listener and a caller as connection modes.
  if (IsOneOfCase(word, {"send", "sender", "server", "serve", "serv", "s", "transmitter",
                         "transmit", "trans", "tx", "t"})) {
    return SENDER;
  }
  if (IsOneOfCase(word, {"recv", "receive", "rx", "r", "client", "receiver", "c"})) {
    return RECEIVER;
  }
  return SIDE_UNSET;
}
SideMode SideModeFromString(const std::string& text) { return SideModeFromString(text.c_str()); }

// Tests the two values one by one, so unlike ConnectionModeIsSet it does not depend on how the
// enum is ordered.
bool SideModeIsSet(int32_t side) {
  if (side == SENDER || side == RECEIVER) return true;
  if (side != SIDE_UNSET) ZVMAF_ERROR_PRINTF("Unknown Side Mode.\n");
  return false;
}
bool SideModeIsSet(const char* text) { return SideModeIsSet(SideModeFromString(text)); }
bool SideModeIsSet(const std::string& text) { return SideModeIsSet(SideModeFromString(text)); }

// Turns a key length in bytes into bits, 16 into 128 for instance. 0 is a proper answer (no length
// set), which is why an unsupported length gives -1 instead.
int32_t KeyLengthBits(int32_t bytes) {
  switch (bytes) {
    case 0: return 0;
    case 16: return 128;
    case 24: return 192;
    case 32: return 256;
    default:
      ZVMAF_ERROR_PRINTF("FIXME: Unknown/Unsupported Key Length.\n");
      return -1;
  }
}

// Lets a supported length through unchanged and turns any other into 0. After the call 0 may
// therefore mean "none" or "refused"; only the error line tells which.
int32_t KeyLengthBytes(int32_t bytes) {
  if (bytes == 0 || bytes == 16 || bytes == 24 || bytes == 32) return bytes;
  ZVMAF_ERROR_PRINTF("FIXME: Unknown/Unsupported Key Length.\n");
  return 0;
}

// Takes bits or bytes, which cannot be confused because the two sets share no number: "256" and
// "32" both give 32. Anything else gives 0, "0" included, so a bad word looks like no length. The
// URL's key length is not read here but in ReadQueryPair, which can refuse a value.
int32_t KeyLengthFromString(const std::string& text) {
  if (IsOneOfCase(text, {"128", "16"})) return 16;
  if (IsOneOfCase(text, {"192", "24"})) return 24;
  if (IsOneOfCase(text, {"256", "32"})) return 32;
  return 0;
}

// ---- the record ------------------------------------------------------------------------------

BaseOpenParams::~BaseOpenParams() {
  // The mark is checked before it is cleared, so a record that was overwritten, or destroyed
  // already, is noticed here.
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

// Sets nothing up: it only checks the record's mark. SetUri and IsValid call it before they touch
// a field.
void BaseOpenParams::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

// Reads a whole number and holds it to the given range, both ends included. Each way to fail logs
// its own warning and gives kNoValue: for a port with the range 0 to 65535, "65535" is taken and
// "70000" is not.
int64_t BaseOpenParams::NumVal(const std::string& value, const char* name, int64_t minimum,
                               int64_t maximum) {
  if (value.empty()) {
    ZVMAF_WARN_PRINTF("SRT URI %s missing value\n", name);
    return kNoValue;
  }
  int64_t number = 0;
  if (!String::ParseInt64(&number, value, "-1")) {
    ZVMAF_WARN_PRINTF("SRT URI %s invalid value: %s\n", name, Shown(value).c_str());
    return kNoValue;
  }
  if (number < minimum || number > maximum) {
    ZVMAF_WARN_PRINTF("SRT URI %s out of range %s not in range [%lld, %lld]\n", name,
                      Shown(value).c_str(), static_cast<long long>(minimum),
                      static_cast<long long>(maximum));
    return kNoValue;
  }
  return number;
}

// The answer has three states and must not be used as a bool: 1 is yes, 2 is no, and 0 means
// nothing was read. An empty value gives 0 without a warning, so the caller decides what a bare
// key means.
int BaseOpenParams::BoolVal(const std::string& value, const char* name) {
  if (value.empty()) return 0;
  if (IsOneOfCase(value, {"true", "t", "yes", "y", "on", "e", "en", "enable", "enabled", "1"})) {
    return 1;
  }
  if (IsOneOfCase(value,
                  {"false", "f", "no", "n", "off", "d", "dis", "disable", "disabled", "0"})) {
    return 2;
  }
  ZVMAF_WARN_PRINTF("SRT URI %s invalid value: %s\n", name, Shown(value).c_str());
  return 0;
}

// Gives 1, 0 or -1 for on, off and unset, with an empty value counting as unset. Text that cannot
// be read gives `current` back, so a caller that needs to see the failure must pass a number
// outside those three.
int32_t BaseOpenParams::TriStateVal(const std::string& value, const char* name,
                                    int32_t current) {
  if (value.empty()) return -1;
  switch (String::ParseTriState(value, -2)) {
    case String::TRISTATE_VALUE_TRUE: return 1;
    case String::TRISTATE_VALUE_FALSE: return 0;
    case String::TRISTATE_VALUE_UNSET: return -1;
    default:
      ZVMAF_WARN_PRINTF("SRT URI %s invalid value: %s\n", name, Shown(value).c_str());
      return current;
  }
}

// Works in three steps: judge the key, find its table entry, read the value into the field. False
// makes SetUri refuse the whole URL; true can also mean that a foreign key was passed over and
// nothing was set.
bool BaseOpenParams::ReadQueryPair(const std::string& keyText, const std::string& value, bool hasValue) {
  const URI::KeyScheme srt = URI::KeyScheme::kSRT;
  switch (URI::JudgeKey(srt, keyText)) {
    case URI::KeyVerdict::kRead: break;
    case URI::KeyVerdict::kNearMiss:
      // Close to a key this end point reads, or naming a secret: the setting meant (a passphrase
      // above all) would be left out unseen.
      ZVMAF_LOG_ERROR(LogTarget, "%s: Unrecognized SRT URI parameter: '%s'.\n", kIOTag,
                      URI::ShownKey(srt, keyText, "OBSCURED").c_str());
      return false;
    case URI::KeyVerdict::kForeign:
      // Another tool's key: it sets nothing here. One without a value is no setting at all but
      // what a paste left, a secret without its key as likely as not.
      if (!hasValue) {
        ZVMAF_LOG_ERROR(LogTarget, "%s: SRT URI item without a value: '%s'.\n", kIOTag, "OBSCURED");
        return false;
      }
      // With a foreign key, settings stuck to its value would vanish along with it, so this is an
      // error and not the mere warning that a foreign key gets below.
      if (URI::RunsSettingsTogether(value)) {
        ZVMAF_LOG_ERROR(LogTarget, "%s: SRT URI settings run together in the value of '%s'.\n", kIOTag,
                        keyText.c_str());
        return false;
      }
      ZVMAF_LOG_WARN(LogTarget, "%s: Unrecognized SRT URI parameter: '%s'.\n", kIOTag, keyText.c_str());
      return true;
  }
  // Dereferenced without a check: only a kRead verdict gets past the switch, and that verdict has
  // to mean that the table holds the key. A change to JudgeKey must keep this true.
  const URI::TransportKey& entry = *URI::FindTransportKey(srt, keyText);
  const std::string key = String::ToLowerCopy(keyText);
  const char* name = entry.name;
  // Secrets are left out of this test, since text that looks like another setting may be part of
  // the secret itself.
  if (entry.form != URI::ValueForm::kSecret && URI::RunsSettingsTogether(value)) {
    ZVMAF_LOG_ERROR(LogTarget, "%s: SRT URI settings run together in the value of '%s'.\n", kIOTag, keyText.c_str());
    return false;
  }
  // The setting's reading; false when its value cannot be read, each reading naming why.
  const auto read = [&]() -> bool {
    // A flag key takes no value; one given is reported and the flag applies when it says so.
    const auto flag = [&](int32_t preference) {
      // The bare key is the normal form. With the value "1" the flag is set after a warning; with
      // "no" BoolVal gives 2, the reading fails and the URL is refused, rather than the flag being
      // ignored.
      if (!value.empty()) {
        ZVMAF_LOG_WARN(LogTarget, "%s: SRT URI UnExpected QueryParameter With Value: '%s=%s'.\n", kIOTag,
                       keyText.c_str(), Shown(value).c_str());
        if (BoolVal(value, name) != 1) return false;
      }
      IPStack = preference;
      return true;
    };
    const auto dualStackWarning = [&] {
      ZVMAF_LOG_WARN(LogTarget, "%s: SRT URI Dual Stack Not Supported in SRT. Assuming IPv6(Preferred)\n",
                     kIOTag);
    };
    // The field is written only after the range check, so a bad value leaves it as it was. The
    // cast loses nothing as long as the maximum given in each case below fits the field's type;
    // keep the two together when changing either.
    const auto number = [&](auto& field, const char* canonical, int64_t minimum, int64_t maximum) {
      const int64_t parsed = NumVal(value, canonical, minimum, maximum);
      if (parsed == kNoValue) return false;
      field = static_cast<std::remove_reference_t<decltype(field)>>(parsed);
      return true;
    };
    // 0 is accepted and is the same as giving no port: ToURI leaves out a local port of 0, and
    // IsValid refuses a listener or a caller whose own port is 0.
    const auto port = [&](uint16_t& field, const char* canonical) {
      const int64_t parsed = NumVal(value, canonical, 0, 65535);
      if (parsed == kNoValue) return false;
      field = static_cast<uint16_t>(parsed);
      return true;
    };
    // A key without a value switches the setting on: BoolVal gives 0 and 0 is not 2. "off" gives 2
    // and so false, while "maybe" gives 0 with text present and fails.
    const auto boolean = [&](bool& field, const char* canonical) {
      const int parsed = BoolVal(value, canonical);
      if (parsed == 0 && !value.empty()) return false;
      field = parsed != 2;
      return true;
    };

    // Several keys can lead to one setting, so cases are chosen by the table's setting and not by
    // the key's spelling. A setting that has no case here falls out to the final false, which
    // refuses the URL.
    switch (static_cast<SrtSetting>(entry.setting)) {
      case SrtSetting::kMode:
        if (value.empty()) {
          ZVMAF_LOG_WARN(LogTarget, "%s: SRT URI connection mode missing value.\n", kIOTag);
          return false;
        }
        // The type is written io::ConnectionMode because inside this class the plain name is the
        // field. The mode set here replaces the one SetUri guessed from the host.
        if (const io::ConnectionMode mode = ConnectionModeFromString(value); mode != UNSET) {
          ConnectionMode = mode;
          return true;
        }
        ZVMAF_LOG_WARN(LogTarget, "%s: SRT URI Unrecognized SRT connection mode: '%s'.\n", kIOTag,
                       Shown(value).c_str());
        return false;
      case SrtSetting::kIPStack: {
        const int32_t preference = Resolver::IPStackPreferenceFromString(value);
        if (preference == Resolver::IPSTACK_PREFERENCE_UNKNOWN) {
          ZVMAF_LOG_WARN(LogTarget, "%s: SRT URI Invalid|Unrecognized IPStackPreference: '%s'.\n", kIOTag,
                         Shown(value).c_str());
          return false;
        }
        IPStack = preference;
        if (preference == Resolver::IPSTACK_PREFERENCE_DUAL) dualStackWarning();
        return true;
      }
      case SrtSetting::kIPv4Preferred: return flag(Resolver::IPSTACK_PREFERENCE_IPV4_PREFERRED);
      case SrtSetting::kIPv6Preferred: return flag(Resolver::IPSTACK_PREFERENCE_IPV6_PREFERRED);
      case SrtSetting::kIPv4Only: return flag(Resolver::IPSTACK_PREFERENCE_IPV4_ONLY);
      case SrtSetting::kIPv6Only: return flag(Resolver::IPSTACK_PREFERENCE_IPV6_ONLY);
      case SrtSetting::kIPDual:
        // The flag is read first, so that a refused value does not also produce the dual-stack
        // warning.
        if (!flag(Resolver::IPSTACK_PREFERENCE_DUAL)) return false;
        dualStackWarning();
        return true;
      case SrtSetting::kIPSystem: return flag(Resolver::IPSTACK_PREFERENCE_SYSTEM);
      case SrtSetting::kStreamID: {
        // A stream id key asks for hexadecimal by how it begins or how it ends. The tests on its
        // beginning use lower case, which is why `key` is a lowered copy of the key as written.
        const bool hex = String::StartsWith(key, "streamidhex") || String::StartsWith(key, "sidhex") || EndsAsHex(key);
        if (value.empty()) {
          ZVMAF_LOG_WARN(LogTarget, "%s: SRT URI streamid missing value.\n", kIOTag);
          return false;
        }
        if (!TakeBytes(StreamID, value, hex)) {
          ZVMAF_LOG_WARN(LogTarget, "%s: SRT URI streamid Invalid HexString '%s'.\n", kIOTag, Shown(value).c_str());
          return false;
        }
        return true;
      }
      case SrtSetting::kLatency: return number(Latency, "latency", 0, INT32_MAX);
      case SrtSetting::kPassphrase:
        // An empty passphrase is a secret lost on the way: the end point would open unencrypted.
        if (value.empty()) {
          ZVMAF_LOG_WARN(LogTarget, "%s: SRT URI passphrase missing value.\n", kIOTag);
          return false;
        }
        // Whether the text is hexadecimal depends on the key alone, never on how the value looks:
        // a plain passphrase made of hex digits is kept as text.
        if (!TakeBytes(Passphrase, value, EndsAsHex(key))) {
          ZVMAF_LOG_WARN(LogTarget, "%s: SRT URI passphrase Invalid HexString '%s'.\n", kIOTag, "OBSCURED");
          return false;
        }
        return true;
      case SrtSetting::kKeyLength:
        // Accepts bits, bytes or the aes names and stores bytes, so "256", "aes256" and "32" all
        // give 32. The comparison is exact: "AES256" in capitals is refused, and so is an empty
        // value.
        if (value == "0" || value == "none") {
          KeyLength = 0;
        } else if (value == "128" || value == "aes128" || value == "16") {
          KeyLength = 16;
        } else if (value == "192" || value == "aes192" || value == "24") {
          KeyLength = 24;
        } else if (value == "256" || value == "aes256" || value == "32") {
          KeyLength = 32;
        } else {
          ZVMAF_LOG_WARN(LogTarget, "%s: SRT URI key-length missing or invalid value: '%s'.\n", kIOTag,
                         Shown(value).c_str());
          return false;
        }
        return true;
      case SrtSetting::kConnectTimeout: return number(ConnectTimeout, "conntimeo", 1000, INT32_MAX);
      // Shares its field with the mtu key below, so when a URL gives both, the later one stands.
      // The minimum of 76 matches ToURI, which writes the field only above 75.
      case SrtSetting::kMSS: return number(MSS, "mss", 76, INT32_MAX);
      case SrtSetting::kFC: return number(FC, "fc", 32, INT32_MAX);
      case SrtSetting::kTSBPDMode: return boolean(TSBPDMode, "tsbpdmode");
      case SrtSetting::kMTU: return number(MSS, "mtu", 76, INT32_MAX);
      case SrtSetting::kSRTSend: return number(SRTSendBufferSize, "srt-send", 1, INT32_MAX);
      case SrtSetting::kSRTRecv: return number(SRTRecvBufferSize, "srt-recv", 1, INT32_MAX);
      case SrtSetting::kUDPSend: return number(UDPSendBufferSize, "udp-send", 1, INT32_MAX);
      case SrtSetting::kUDPRecv: return number(UDPRecvBufferSize, "udp-recv", 1, INT32_MAX);
      case SrtSetting::kTooLate: {
        // TriStateVal's answer goes straight into the field, so the old value is kept aside.
        // Passing -2 makes unreadable text stand out from 1, 0 and -1: "maybe" comes back as -2,
        // the old value is restored and the reading fails. An empty value gives -1 and is
        // accepted.
        const int32_t before = TooLatePktDrop;
        TooLatePktDrop = TriStateVal(value, "too-late", -2);
        if (TooLatePktDrop != -2) return true;
        TooLatePktDrop = before;
        return false;
      }
      case SrtSetting::kInputRate: return number(InputRate, "input-rate", 0, INT64_MAX);
      case SrtSetting::kNakReport: return boolean(NakReport, "nak-report");
      case SrtSetting::kOverHead: return number(OverHeadBW, "oheadbw", 5, 100);
      case SrtSetting::kMaxBW: return number(MaxBW, "maxbw", -1, INT64_MAX);
      case SrtSetting::kIPTOS: return number(IPTOS, "iptos", 0, 255);
      case SrtSetting::kIPTTL: return number(IPTTL, "ipttl", 0, 255);
      // Taken as it stands, without a check; an empty value simply means no address. For a
      // listener a host in the address part replaces it later.
      case SrtSetting::kLocalAddress: LocalAddress = value; return true;
      case SrtSetting::kInterface: Interface = String::ToLowerCopy(value); return true;
      case SrtSetting::kLocalPort: return port(LocalPort, "localport");
      // Of use only in part: for a caller or a rendezvous SetUri overwrites this host, and the
      // remote port too, with those of the address part.
      case SrtSetting::kRemoteHost: RemoteHost = value; return true;
      case SrtSetting::kRemotePort: return port(RemotePort, "remoteport");
      case SrtSetting::kMaxClients: return number(MaxServerClients, "maxclients", -1, INT32_MAX);
    }
    return false;
  };
  if (read()) return true;
  ZVMAF_LOG_ERROR(LogTarget, "%s: SRT URI value of '%s' cannot be read.\n", kIOTag, keyText.c_str());
  return false;
}

bool BaseOpenParams::SetUri(const std::string& url) {
  ConstructorInit();
  // The record goes back to its defaults next, so that nothing from an earlier URL remains; only
  // the log target is carried over. Fields that no URL key sets, such as Sender, must therefore be
  // set after this call. When the call fails, the pairs read up to then stay in the record, so use
  // it only after true.
  const SharedPointer<Logger> logTarget = LogTarget;
  *this = BaseOpenParams();
  LogTarget = logTarget;

  ::zvmaf::proto::ParsedURI parsed;
  // AddressPartHolds parses with the same options. Keep them alike, or its answer will no longer
  // tell how this method reads a URL.
  URI::ParseParams options;
  options.pathSeparator_ = "/";
  options.parsePathParameters_ = false;
  if (!URI::Parse(&parsed, url, options)) {
    ZVMAF_LOG_ERROR(LogTarget, "%s: Couldn't parse SRT URI: %s\n", kIOTag,
                    URI::ParserStatusToFullCString(parsed));
    return false;
  }
  if (!String::CaseIsEqual(parsed.scheme(), "srt")) {
    ZVMAF_LOG_ERROR(LogTarget, "%s: Invalid SRT URI scheme: %s\n", kIOTag, parsed.scheme().c_str());
    return false;
  }
  if (!parsed.user_info().empty()) {
    ZVMAF_LOG_ERROR(LogTarget, "%s: SRT URI doesn't support user/password.\n", kIOTag);
    return false;
  }
  if (!parsed.path().empty()) {
    ZVMAF_LOG_ERROR(LogTarget, "%s: SRT URI doesn't support a path.\n", kIOTag);
    return false;
  }
  // The port must stand in the address part; a port key in the query cannot replace it. The check
  // also makes the cast to 16 bits further down exact.
  if (parsed.port_number() < 1 || parsed.port_number() > 65535) {
    ZVMAF_LOG_ERROR(LogTarget, "%s: SRT URI has missing or invalid port number\n", kIOTag);
    return false;
  }
  const std::string& host = parsed.host();
  // A first guess that has to come before the query is read, so that a "mode" key can overrule it:
  // no host or a wildcard address means listening, another host means calling.
  ConnectionMode = host.empty() || host == "0.0.0.0" || host == "::" ? LISTENER : CALLER;

  // Pairs are applied in the order of the URL, so a repeated key ends with its last value. The
  // first pair that is refused ends the reading.
  for (const auto& pair : parsed.query_pair()) {
    if (!ReadQueryPair(pair.key(), pair.value(), pair.has_value())) return false;
  }

  // The address part wins over the address keys. A listener's URL without a host names no
  // address of its own: the one its "localaddress" gives is still the one to bind, so a
  // listener kept to one interface is not opened on every one.
  const uint16_t port = static_cast<uint16_t>(parsed.port_number());
  // Done after the query, because only now is the mode final. With port 9000 in the address part
  // and localport=5000, a listener ends with local port 9000, while a caller gets remote port 9000
  // and keeps 5000 as its local port.
  if (ConnectionMode == LISTENER) {
    if (!host.empty()) LocalAddress = host;
    LocalPort = port;
  } else if (ConnectionMode == CALLER || ConnectionMode == RENDEZVOUS) {
    // Assigned even when empty: with mode=caller and no host, a host given by key is wiped too,
    // and IsValid then refuses the record.
    RemoteHost = host;
    RemotePort = port;
  } else {
    ZVMAF_LOG_ERROR(LogTarget, "%s: SRT URI connection mode is not set.\n", kIOTag);
    return false;
  }
  return IsValid();
}

// Looks only at the fields the mode needs: the local port for a listener, the remote host and port
// for the other two.
bool BaseOpenParams::IsValid() const {
  ConstructorInit();
  if (ConnectionMode == LISTENER) {
    if (LocalPort != 0) return true;
    ZVMAF_LOG_ERROR(LogTarget, "%s: SRT Params specify server connection mode but local port is not set\n",
                    kIOTag);
    return false;
  }
  if (ConnectionMode == CALLER || ConnectionMode == RENDEZVOUS) {
    // Both checks run before the answer, so a record lacking host and port gets a line for each.
    bool valid = true;
    if (RemotePort == 0) {
      ZVMAF_LOG_ERROR(LogTarget,
                      "%s: SRT Params specify caller connection mode but remote port is not set.\n", kIOTag);
      valid = false;
    }
    if (RemoteHost.empty()) {
      ZVMAF_LOG_ERROR(LogTarget,
                      "%s: SRT Params specify caller connection mode but remote host is not set.\n", kIOTag);
      valid = false;
    }
    return valid;
  }
  // No mode, or an unknown one, is refused without a log line here; SetUri reports that case
  // itself.
  return false;
}

namespace {

// Whether `url`, an address part written for `host`, reads back with that host.
bool AddressPartHolds(const std::string& url, const std::string& host) {
  ::zvmaf::proto::ParsedURI parsed;
  URI::ParseParams options;
  options.pathSeparator_ = "/";
  options.parsePathParameters_ = false;
  // Comparing the host alone would not do: an address holding a "/" or a "?" can spill into the
  // path or the query, so those parts must come back empty as well.
  return URI::Parse(&parsed, url, options) && parsed.host() == host && parsed.path().empty() &&
         parsed.user_info().empty() && parsed.query_pair_size() == 0;
}

}  // namespace

bool BaseOpenParams::ToURI(std::string& out) const { return ToURI(out, ConstructURIParams()); }

// The URL is built in a local string and handed over only at the end, so on any failure `out` is
// empty and never half a URL.
bool BaseOpenParams::ToURI(std::string& out, const ConstructURIParams& options) const {
  out.clear();
  if (!IsValid()) return false;
  const bool listener = ConnectionMode == LISTENER;
  // A listener's address that came from its "localaddress" key may be one that the address
  // part cannot hold (it would read back as another host, or not at all); it goes back under
  // that key then, after an address part without a host, which reads to the same record.
  // The address is judged as the key writes it, trimmed: an address with white space around
  // it went under the key, read back without it and was then printed in the address part.
  // One that is only white space names no address, and the URL says nothing of one.
  BaseOpenParams written = *this;
  if (listener) String::Trim(written.LocalAddress);
  const bool boundToAddress = listener && !written.LocalAddress.empty();
  std::string text = ConnectionURL(written);
  // Decided by trial: the URL is written with the address as its host and parsed again. If it does
  // not read back the same, the address is taken out and the URL written anew without a host.
  const bool addressAsKey = boundToAddress && !AddressPartHolds(text, written.LocalAddress);
  if (addressAsKey) {
    written.LocalAddress.clear();
    text = ConnectionURL(written);
  }

  bool ok = true;
  // Values are written trimmed; one that is only white space is left out, as it would read
  // back as a key without a value.
  const auto add = [&](const char* key, const std::string& value) {
    // After the first failure `ok` stays false, the remaining calls do nothing, and the check at
    // the end reports it once for all of them.
    if (ok && !String::IsWhiteSpace(value)) ok = URI::AddQueryParameter(text, key, value, true);
  };
  const auto addNumber = [&](const char* key, int64_t value) { add(key, std::to_string(value)); };
  // The stream id and the passphrase as text when they are letters and digits only, else
  // as hexadecimal under the key's hex form.
  const auto addBytes = [&](const char* key, const char* hexKey, const std::string& bytes) {
    // The bytes "ab c" hold a space, so they go out as 61622063 under the hex key, and that key's
    // ending is what makes ReadQueryPair decode them. Hexadecimal also keeps white space in a
    // secret from being trimmed away.
    if (String::IsAlphanumeric(bytes)) {
      add(key, bytes);
    } else {
      add(hexKey, String::ToHexString(bytes, true));
    }
  };

  if (listener) {
    // A URL with a host reads as a caller by default, so a listener bound to an address must name
    // its mode. Without a host the guess is already right and the word is optional.
    if (options.AlwaysIncludeMode || boundToAddress) add("mode", "listener");
    // Takes the address from the record itself, since the copy's was cleared above.
    if (addressAsKey) add("localaddress", LocalAddress);
  } else {
    // Rendezvous is never what SetUri guesses, so it is written whatever the options say; caller
    // is written only on request.
    if (ConnectionMode == RENDEZVOUS) {
      add("mode", "rendezvous");
    } else if (options.AlwaysIncludeMode) {
      add("mode", "caller");
    }
    if (!LocalAddress.empty()) add("localaddress", LocalAddress);
    if (LocalPort != 0) addNumber("localport", LocalPort);
  }
  // From here on a field is written only when it holds something to say. Those at an unset or
  // out-of-range value are left out, and a reader of the URL gets the record's defaults for them.
  if (Resolver::IsValidIPStackPreference(IPStack)) {
    add("ipstack", Resolver::IPStackPreferenceToString(IPStack));
  }
  if (!Interface.empty()) add("interface", Interface);
  if (!StreamID.empty()) addBytes("streamid", "streamidhexstr", StreamID);
  if (Latency >= 0 && Latency != 125) addNumber("latency", Latency);
  if (!Passphrase.empty()) {
    // Such a URL is for showing, not for opening: read back, it would give the word OBSCURED as
    // the passphrase.
    if (options.ObscurePassphrase) {
      add("passphrase", "OBSCURED");
    } else {
      addBytes("passphrase", "passphrasehexstr", Passphrase);
    }
  }
  // The field holds bytes but the URL gets bits, 16 becoming 128; ReadQueryPair turns that back
  // into 16.
  if (KeyLength > 0) addNumber("keylength", KeyLengthBits(KeyLength));
  if (ConnectTimeout >= 0) addNumber("conntimeo", ConnectTimeout);
  if (MSS > 75) addNumber("mss", MSS);
  if (FC >= 32) addNumber("fc", FC);
  if (!TSBPDMode) add("tsbpdmode", "OFF");
  if (SRTSendBufferSize > 0) addNumber("srtsend", SRTSendBufferSize);
  if (SRTRecvBufferSize > 0) addNumber("srtrecv", SRTRecvBufferSize);
  if (UDPSendBufferSize > 0) addNumber("udpsend", UDPSendBufferSize);
  if (UDPRecvBufferSize > 0) addNumber("udprecv", UDPRecvBufferSize);
  // Off is 0 and is written like on; only the unset -1 is left out.
  if (TooLatePktDrop >= 0) addNumber("tlpktdrop", TooLatePktDrop);
  if (!NakReport) add("nakreport", "OFF");
  if (InputRate > 0) addNumber("inputbw", InputRate);
  if (OverHeadBW > 0) addNumber("oheadbw", OverHeadBW);
  if (MaxBW != -1) addNumber("maxbw", MaxBW);
  // A TOS of 0 counts as a value and is written, whereas a TTL of 0 is left out on the next line.
  if (IPTOS >= 0 && IPTOS <= 255) addNumber("iptos", IPTOS);
  if (IPTTL >= 1 && IPTTL <= 255) addNumber("ipttl", IPTTL);
  if (MaxServerClients > 0) addNumber("maxclients", MaxServerClients);
  if (!ok) return false;
  out.swap(text);
  return true;
}

// Unlike ToURI this needs no valid record and prints unset fields too, so it can show why a record
// was refused. It also gives the side, which the URL does not carry.
void BaseOpenParams::Dump(std::string& out) const {
  const auto line = [&out](const char* label, const std::string& value) {
    out.append("   ").append(label).append(": ").append(value).append("\n");
  };
  const auto number = [&line](const char* label, int64_t value) {
    line(label, std::to_string(value));
  };
  out = "ZVMAF:KOVISRT:BaseOpenparams\n";
  line("Side", Sender ? "SENDER" : "RECEIVER");
  line("Connection Mode", ConnectionModeToCString(ConnectionMode));
  line("IPStack", Resolver::IPStackPreferenceToString(IPStack));
  line("LocalAddress", LocalAddress);
  line("Interface", Interface);
  number("LocalPort", LocalPort);
  line("RemoteHost", RemoteHost);
  number("RemotePort", RemotePort);
  number("Latency", Latency);
  // Letters and digits are printed as they are; other stream ids become hexadecimal, so control
  // characters cannot break up the lines of the dump.
  line("StreamID", StreamID.empty() ? "" : String::ToHexStringOrCopy(StreamID, AlphaNumericOrHex()));
  // Shows only whether a passphrase is set; the stars are the same whatever its length.
  line("Passphrase", Passphrase.empty() ? "" : "***");
  // A length that KeyLengthBits does not support appears here as -1, and its error line is logged
  // during the dump.
  number("KeyLengthBits", KeyLengthBits(KeyLength));
  number("ConnectTimeout", ConnectTimeout);
  number("MSS", MSS);
  number("FC", FC);
  line("TSBPDMode", String::BoolToTrueFalse(TSBPDMode));
  number("SRTSendBufferSize", SRTSendBufferSize);
  number("SRTRecvBufferSize", SRTRecvBufferSize);
  number("UDPSendBufferSize", UDPSendBufferSize);
  number("UDPRecvBufferSize", UDPRecvBufferSize);
  number("IPTOS", IPTOS);
  number("IPTTL", IPTTL);
  number("TooLatePktDrop", TooLatePktDrop);
  line("NakReport", String::BoolToTrueFalse(NakReport));
  number("InputRate", InputRate);
  number("OverHeadBW", OverHeadBW);
  number("MaxBW", MaxBW);
  number("MaxServerClients", MaxServerClients);
}

std::string BaseOpenParams::Dump() const {
  std::string out;
  Dump(out);
  return out;
}

}  // namespace io
}  // namespace kovisrt
}  // namespace zvmaf
