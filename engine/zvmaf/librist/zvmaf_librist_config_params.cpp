#include "zvmaf/librist/zvmaf_librist_config_params.h"

#include <cstdarg>
#include <initializer_list>
#include <string>

#include "common/zvmaf_uri.pb.h"
#include "zvmaf/common/zvmaf_log.h"
#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_uri.h"
#include "zvmaf/common/zvmaf_uri_keys.h"
#include "zvmaf/librist/zvmaf_librist_global_logger.h"

namespace zvmaf {
namespace librist {

namespace {

// Fills the first %s of the log formats below, so a new format string has to start with a %s for
// it.
constexpr const char* kConfigTag = "ZVMAF:LIBRIST";

using Words = std::initializer_list<const char*>;

// Whole-word match that ignores case. The parsers rule out null and empty text with IsEmptyText
// before they come here.
bool EqualsAny(const char* text, Words words) {
  for (const char* word : words) {
    if (String::CaseIsEqual(text, word)) return true;
  }
  return false;
}

// Matches on the opening letters alone, so a short prefix takes in many words. That makes the
// order of the tests in the parsers matter: the longer or more special prefixes have to be tried
// before the one-letter ones.
bool BeginsAny(const char* text, Words prefixes) {
  for (const char* prefix : prefixes) {
    if (String::CaseStartsWith(text, prefix)) return true;
  }
  return false;
}

bool IsEmptyText(const char* text) { return text == nullptr || text[0] == '\0'; }

}  // namespace

// Takes a plain int32_t because the record stores its enums that way, so a number outside the enum
// can arrive and has to print as something. Like the printers after it, this returns a string
// literal: never null, nothing to free, and fit for a %s.
const char* SideModeToString(int32_t value) {
  switch (value) {
    case SIDE_MODE_UNSET: return "UNSET";
    case SIDE_MODE_SENDER: return "SENDER";
    case SIDE_MODE_RECEIVER: return "RECEIVER";
    default: return "INVALID";
  }
}

const char* ConnectionModeToString(int32_t value) {
  switch (value) {
    case CONNECTION_MODE_UNSET: return "UNSET";
    case CONNECTION_MODE_CALLER: return "CALLER";
    case CONNECTION_MODE_LISTENER: return "LISTENER";
    default: return "INVALID";
  }
}

const char* RistProfileToString(int32_t value) {
  switch (value) {
    case PROFILE_UNSET: return "UNSET";
    case PROFILE_SIMPLE: return "SIMPLE";
    case PROFILE_MAIN: return "MAIN";
    case PROFILE_ADVANCED: return "ADVANCED";
    default: return "INVALID";
  }
}

const char* RecoveryModeToString(int32_t value) {
  switch (value) {
    case RECOVERY_MODE_UNSET: return "UNSET";
    case RECOVERY_MODE_OFF: return "OFF";
    case RECOVERY_MODE_BYTES: return "BYTES";
    case RECOVERY_MODE_TIME: return "TIME";
    default: return "INVALID";
  }
}

const char* CongestionControlModeToString(int32_t value) {
  switch (value) {
    case CONGESTION_CONTROL_UNSET: return "UNSET";
    case CONGESTION_CONTROL_OFF: return "OFF";
    case CONGESTION_CONTROL_NORMAL: return "NORMAL";
    case CONGESTION_CONTROL_AGGRESSIVE: return "AGGRESSIVE";
    default: return "INVALID";
  }
}

const char* TimingModeToString(int32_t value) {
  switch (value) {
    case TIMING_MODE_UNSET: return "UNSET";
    case TIMING_MODE_SOURCE: return "SOURCE";
    case TIMING_MODE_ARRIVAL: return "ARRIVAL";
    case TIMING_MODE_RTC: return "RTC";
    default: return "INVALID";
  }
}

// The levels are not contiguous: 2 and the numbers between 7 and 100 have no name and print as
// INVALID.
const char* LogLevelToString(int32_t value) {
  switch (value) {
    case LOG_LEVEL_UNSET: return "UNSET";
    case LOG_LEVEL_DISABLE: return "DISABLE";
    case LOG_LEVEL_ERROR: return "ERROR";
    case LOG_LEVEL_WARN: return "WARN";
    case LOG_LEVEL_NOTICE: return "NOTICE";
    case LOG_LEVEL_INFO: return "INFO";
    case LOG_LEVEL_DEBUG: return "DEBUG";
    case LOG_LEVEL_SIMULATE: return "SIMULATE";
    default: return "INVALID";
  }
}

// Only "un" is matched as a prefix; the other words must match whole, so "sending" gives UNSET
// while "SEND" gives SENDER.
int32_t SideModeFromString(const char* text) {
  if (IsEmptyText(text) || BeginsAny(text, {"un"})) return SIDE_MODE_UNSET;
  if (EqualsAny(text, {"sender", "send", "s", "tx", "t"})) return SIDE_MODE_SENDER;
  if (EqualsAny(text, {"receiver", "recv", "rx", "r"})) return SIDE_MODE_RECEIVER;
  return SIDE_MODE_UNSET;
}

// A lone "s" means server here and so gives LISTENER, whereas SideModeFromString reads the same
// letter as sender.
int32_t ConnectionModeFromString(const char* text) {
  if (IsEmptyText(text) || BeginsAny(text, {"un"})) return CONNECTION_MODE_UNSET;
  if (EqualsAny(text, {"client", "caller", "call", "cal", "c"})) return CONNECTION_MODE_CALLER;
  if (EqualsAny(text, {"server", "serv", "ser", "s", "listener", "listen", "list", "l"})) {
    return CONNECTION_MODE_LISTENER;
  }
  return CONNECTION_MODE_UNSET;
}

// The unset prefixes come first. After them the first letter or digit decides, so "adv" and
// "Advanced" both give ADVANCED. The digits count from 0 and the enum from 1: "1" gives
// PROFILE_MAIN, whose value is 2.
int32_t RistProfileFromString(const char* text) {
  if (IsEmptyText(text) || BeginsAny(text, {"un", "def", "inv", "-1"})) return PROFILE_UNSET;
  if (EqualsAny(text, {"simple"}) || BeginsAny(text, {"s", "0"})) return PROFILE_SIMPLE;
  if (EqualsAny(text, {"main"}) || BeginsAny(text, {"m", "1"})) return PROFILE_MAIN;
  if (EqualsAny(text, {"advanced"}) || BeginsAny(text, {"a", "2"})) return PROFILE_ADVANCED;
  return PROFILE_UNSET;
}

// Short forms of "off" must match whole, while any text starting with "t", "2" or "3" counts as
// TIME.
int32_t RecoveryModeFromString(const char* text) {
  if (IsEmptyText(text) || BeginsAny(text, {"un", "def", "inv", "-1"})) return RECOVERY_MODE_UNSET;
  if (EqualsAny(text, {"off", "o", "0", "1"}) || BeginsAny(text, {"dis"})) return RECOVERY_MODE_OFF;
  if (EqualsAny(text, {"time"}) || BeginsAny(text, {"t", "2", "3"})) return RECOVERY_MODE_TIME;
  return RECOVERY_MODE_UNSET;
}

// Digits are one below the enum value, as "0" gives OFF, which is 1. Two words may start with "f",
// so two letters are needed to tell them apart: "fi" leads to NORMAL and "fa" to AGGRESSIVE.
int32_t CongestionControlModeFromString(const char* text) {
  if (IsEmptyText(text) || BeginsAny(text, {"un", "def", "inv", "-1"})) return CONGESTION_CONTROL_UNSET;
  if (EqualsAny(text, {"off", "o", "0"}) || BeginsAny(text, {"dis", "s"})) return CONGESTION_CONTROL_OFF;
  if (BeginsAny(text, {"n", "fi"}) || EqualsAny(text, {"1"})) return CONGESTION_CONTROL_NORMAL;
  if (BeginsAny(text, {"a", "fa"}) || EqualsAny(text, {"2"})) return CONGESTION_CONTROL_AGGRESSIVE;
  return CONGESTION_CONTROL_UNSET;
}

// Digits are again one below the enum value: "2" gives TIMING_MODE_RTC, which is 3. SOURCE needs a
// whole word, while ARRIVAL and RTC are settled by their first letter.
int32_t TimingModeFromString(const char* text) {
  if (IsEmptyText(text) || BeginsAny(text, {"un", "def", "inv", "-1"})) return TIMING_MODE_UNSET;
  if (EqualsAny(text, {"source", "s", "0"})) return TIMING_MODE_SOURCE;
  if (BeginsAny(text, {"a"}) || EqualsAny(text, {"1"})) return TIMING_MODE_ARRIVAL;
  if (BeginsAny(text, {"r"}) || EqualsAny(text, {"2"})) return TIMING_MODE_RTC;
  return TIMING_MODE_UNSET;
}

// The order of these tests carries the meaning. "default" must be caught by "def" and "disable" by
// "di" before the bare "d" turns them into DEBUG, and "invalid" by "inv" before "i" makes it INFO.
// Unlike in the profile, recovery, congestion and timing parsers, "-1" is no unset word here but
// gives DISABLE.
int32_t LogLevelFromString(const char* text) {
  if (IsEmptyText(text) || BeginsAny(text, {"un", "def", "inv"})) return LOG_LEVEL_UNSET;
  if (BeginsAny(text, {"q", "di"}) || EqualsAny(text, {"-1", "0", "1"})) return LOG_LEVEL_DISABLE;
  if (BeginsAny(text, {"e"}) || EqualsAny(text, {"3"})) return LOG_LEVEL_ERROR;
  if (BeginsAny(text, {"w"}) || EqualsAny(text, {"4"})) return LOG_LEVEL_WARN;
  if (BeginsAny(text, {"n"}) || EqualsAny(text, {"5"})) return LOG_LEVEL_NOTICE;
  if (BeginsAny(text, {"i"}) || EqualsAny(text, {"6"})) return LOG_LEVEL_INFO;
  if (BeginsAny(text, {"d"}) || EqualsAny(text, {"7"})) return LOG_LEVEL_DEBUG;
  if (BeginsAny(text, {"s"}) || EqualsAny(text, {"100"})) return LOG_LEVEL_SIMULATE;
  return LOG_LEVEL_UNSET;
}

// c_str() is an exact match for the const char* overload, so these forwarders do not call
// themselves. Text after an embedded null character is not seen.
int32_t SideModeFromString(const std::string& text) { return SideModeFromString(text.c_str()); }
int32_t ConnectionModeFromString(const std::string& text) { return ConnectionModeFromString(text.c_str()); }
int32_t RistProfileFromString(const std::string& text) { return RistProfileFromString(text.c_str()); }
int32_t RecoveryModeFromString(const std::string& text) { return RecoveryModeFromString(text.c_str()); }
int32_t CongestionControlModeFromString(const std::string& text) {
  return CongestionControlModeFromString(text.c_str());
}
int32_t TimingModeFromString(const std::string& text) { return TimingModeFromString(text.c_str()); }
int32_t LogLevelFromString(const std::string& text) { return LogLevelFromString(text.c_str()); }

namespace {

using URI::RistSetting;

// The warnings of one SetURI, with the function name the console line carries.
class Warner {
 public:
  // Keeps a reference to the caller's shared pointer, not a copy, so a Warner must not outlive the
  // pointer it was made from. In SetURI that pointer is the record's own LogTarget member.
  explicit Warner(const SharedPointer<Logger>& logger) : logger_(logger) {}

  // The format needs exactly two %s, first the tag and then the value; Missing takes a format with
  // the tag alone.
  void operator()(const char* format, const std::string& value) const {
    ZVMAF_LOG_WARN_IN(logger_, "SetURI", format, kConfigTag, value.c_str());
  }
  void Missing(const char* format) const { ZVMAF_LOG_WARN_IN(logger_, "SetURI", format, kConfigTag); }

 private:
  const SharedPointer<Logger>& logger_;
};

// A word-valued field: an empty value or an unknown word warns and keeps the field.
void SetWord(int32_t& field, const std::string& value, int32_t (*parse)(const std::string&),
             const char* missingFormat, const char* unknownFormat, const Warner& warn) {
  if (value.empty()) {
    warn.Missing(missingFormat);
    return;
  }
  // The test below relies on UNSET being 0 in the enums parsed this way. A word that plainly says
  // "unset" also gives 0, so it warns like an unknown one and cannot clear a field set earlier.
  const int32_t parsed = parse(value);
  if (parsed == 0) {
    warn(unknownFormat, value);
    return;
  }
  field = parsed;
}

// Parses into a local first, so a text that fails cannot leave a half-read number in the field.
// The sign and size of the number are not limited beyond what int32_t holds.
void SetSigned(int32_t& field, const std::string& value, const char* unknownFormat, const Warner& warn) {
  int32_t parsed = 0;
  if (!String::ParseInt32(&parsed, value, "-1")) {
    warn(unknownFormat, value);
    return;
  }
  field = parsed;
}

void SetUnsigned(uint32_t& field, const std::string& value, const char* unknownFormat, const Warner& warn) {
  uint32_t parsed = 0;
  if (!String::ParseUInt32(&parsed, value, "0")) {
    warn(unknownFormat, value);
    return;
  }
  field = parsed;
}

void SetVirtualPort(uint16_t& field, const std::string& value, const char* unknownFormat, const Warner& warn) {
  int32_t parsed = 0;
  // The range is checked on the wide integer before the cast: 65536 would otherwise shrink to 0 in
  // a uint16_t. 0 itself is refused because it stands for an unset port in the record.
  if (!String::ParseInt32(&parsed, value, "-1") || parsed < 1 || parsed > 65535) {
    warn(unknownFormat, value);
    return;
  }
  field = static_cast<uint16_t>(parsed);
}

// 0 stays 0, 2, 32 and 256 name AES-256, every other size AES-128.
int32_t KeyLengthBits(int32_t value) {
  if (value == 0) return 0;
  // 32 bytes are 256 bits, so both spellings store 256, while 16 falls through to 128.
  if (value == 2 || value == 32 || value == 256) return 256;
  return 128;
}

}  // namespace

// SetURI, ToURI and Dump compare magic_ with MAGIC before they touch a field; a destroyed record
// is marked with 0 so as not to pass for a live one.
ConfigParams::~ConfigParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

// Runs in the body of the default constructor, after the member initializers, so magic_ already
// holds MAGIC. Copies do not pass through here; they take magic_ over from their source.
void ConfigParams::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

// Works in three stages: reset, address, query. A false result leaves the fields of this class at
// their defaults with only LogTarget kept, so settings made before the call are lost either way.
bool ConfigParams::SetURI(const std::string& url) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  {
    // A default record has no logger, so the pointer is held aside over the reset; otherwise the
    // errors below would lose their target. The assignment covers the ConfigParams part only, and
    // fields added by a derived class keep their values.
    const SharedPointer<Logger> logTarget = LogTarget;
    *this = ConfigParams();
    LogTarget = logTarget;
  }
  URI::ParseParams options;
  options.pathSeparator_ = "/";
  options.parsePathParameters_ = false;
  proto::ParsedURI parsed;
  // Nothing has been stored since the reset up to the end of the path check, so these early exits
  // can return false directly and need no second reset.
  if (!URI::Parse(&parsed, url, options)) {
    ZVMAF_LOG_ERROR(LogTarget, "%s: Error Parsing RIST URI: %s\n", kConfigTag,
                    URI::ParserStatusToCString(parsed));
    return false;
  }
  // Case does not matter, so "RIST" passes as well.
  if (!String::CaseIsEqual(parsed.scheme(), "rist")) {
    ZVMAF_LOG_ERROR(LogTarget, "%s: Invalid RIST URI scheme: %s\n", kConfigTag, parsed.scheme().c_str());
    return false;
  }
  if (!parsed.user_info().empty()) {
    ZVMAF_LOG_ERROR(LogTarget, "%s: RIST URI doesn't support user/password.\n", kConfigTag);
    return false;
  }
  if (!parsed.path().empty()) {
    ZVMAF_LOG_ERROR(LogTarget, "%s: RIST URI doesn't support a path.\n", kConfigTag);
    return false;
  }

  // "rist://@host:port" is librist's way of writing a listener on host. The parser takes the
  // "@" for the end of an empty user information and delivers the host without it.
  const size_t authority = url.find("://");
  // The npos test must come first, since authority + 3 is only a valid position when "://" was
  // found. If the URL ends right there, compare sees an empty piece and the result is false.
  const bool listenerAt = authority != std::string::npos && url.compare(authority + 3, 1, "@") == 0;
  const std::string& host = parsed.host();
  if (listenerAt || host.empty() || host == "0.0.0.0" || host == "::" || host[0] == '@') {
    ConnectionMode = CONNECTION_MODE_LISTENER;
    if (listenerAt) {
      LocalAddress = host;
    } else if (host.empty()) {
      LocalAddress = "0.0.0.0";
    } else if (host[0] == '@') {
      LocalAddress = host.substr(1);
    } else {
      LocalAddress = host;
    }
    LocalPort = parsed.port();
  } else {
    // This is only the starting point: the query is read later, and a connection mode or address
    // item there overwrites what the host part gave.
    ConnectionMode = CONNECTION_MODE_CALLER;
    RemoteHost = host;
    RemotePort = parsed.port();
  }

  const Warner warn(LogTarget);
  // A refused URL leaves the record at its defaults, as one that did not parse.
  const auto refuse = [this] {
    // By now the address and perhaps some query items, a passphrase among them, are stored.
    // Returning false alone would leave a half-filled record, so the exits from the loop go
    // through here.
    const SharedPointer<Logger> logTarget = LogTarget;
    *this = ConfigParams();
    LogTarget = logTarget;
    return false;
  };
  // Items are applied in the order in which the parser lists them, so of two valid items for the
  // same setting the later one wins.
  for (const auto& pair : parsed.query_pair()) {
    const std::string& key = pair.key();
    const std::string& value = pair.value();
    const URI::KeyScheme rist = URI::KeyScheme::kRIST;
    // The verdict comes before the lookup, so a near miss is refused outright. A key that is
    // merely unknown, but has a value, gets a warning further down and is skipped.
    const URI::KeyVerdict verdict = URI::JudgeKey(rist, key);
    if (verdict == URI::KeyVerdict::kNearMiss) {
      // Close to a key this end point reads, or naming a secret: the setting meant (the secret
      // above all) would be left out unseen.
      ZVMAF_LOG_ERROR(LogTarget, "%s: Unrecognized RIST URI parameter: '%s'\n", kConfigTag,
                      URI::ShownKey(rist, key, "OBSCURED").c_str());
      return refuse();
    }
    const URI::TransportKey* entry = URI::FindTransportKey(rist, key);
    // After the query's "?", a "?" or ";" stands only inside a secret: anywhere else it is
    // settings run together, the secret among them perhaps.
    if ((entry == nullptr || entry->form != URI::ValueForm::kSecret) && URI::RunsSettingsTogether(value)) {
      // Names the key but not the value, since the value may have a passphrase run into it.
      ZVMAF_LOG_ERROR(LogTarget, "%s: RIST URI settings run together in the value of '%s'\n", kConfigTag,
                      URI::ShownKey(rist, key, "OBSCURED").c_str());
      return refuse();
    }
    if (entry == nullptr) {
      // An absent value differs from an empty one: an unknown key with an empty value present
      // still only warns.
      if (!pair.has_value()) {
        // No setting at all but what a paste left, a secret without its key as likely as not.
        ZVMAF_LOG_ERROR(LogTarget, "%s: RIST URI item without a value: '%s'\n", kConfigTag, "OBSCURED");
        return refuse();
      }
      warn("%s: Unrecognized RIST URI parameter: '%s'\n", key);
      continue;
    }
    // There is no default case, so a setting added to the key table without a case here would be
    // accepted and silently do nothing.
    switch (static_cast<RistSetting>(entry->setting)) {
      case RistSetting::kConnectionMode:
        SetWord(ConnectionMode, value, ConnectionModeFromString, "%s: RIST URI connection mode missing value.\n",
                "%s: Unrecognized RIST connection mode: '%s'\n", warn);
        break;
      // Address, port and name texts are stored unchecked. An empty value is stored too and so
      // replaces what the host part had set.
      case RistSetting::kLocalAddress: LocalAddress = value; break;
      case RistSetting::kLocalPort: LocalPort = value; break;
      case RistSetting::kRemoteHost: RemoteHost = value; break;
      case RistSetting::kRemotePort: RemotePort = value; break;
      case RistSetting::kMIface: MIface = value; break;
      case RistSetting::kCName: CName = value; break;
      case RistSetting::kProfile:
        SetWord(RistProfile, value, RistProfileFromString, "%s: RIST URI profile missing value.\n",
                "%s: Unrecognized RIST profile: '%s'\n", warn);
        break;
      case RistSetting::kRecoveryMode:
        SetWord(RecoveryMode, value, RecoveryModeFromString, "%s: RIST URI recovery type missing value.\n",
                "%s: Unrecognized RIST recovery type: '%s'\n", warn);
        break;
      case RistSetting::kReorderBuffer:
        SetSigned(RecoveryReorderBuffer, value, "%s: Unrecognized RIST recovery reoorder buffer: '%s'\n", warn);
        break;
      case RistSetting::kMSMin:
        SetSigned(RecoveryMSMin, value, "%s: Unrecognized value RIST recovery ms min: '%s'\n", warn);
        break;
      case RistSetting::kMSMax:
        SetSigned(RecoveryMSMax, value, "%s: Unrecognized value RIST recovery ms max: '%s'\n", warn);
        break;
      case RistSetting::kBitrateReturn:
        SetSigned(RecoveryBitrateReturn, value, "%s: Unrecognized value RIST recovery bitrate return: '%s'\n",
                  warn);
        break;
      case RistSetting::kBitrateMax:
        SetSigned(RecoveryBitrateMax, value, "%s: Unrecognized value RIST recovery bitrate max: '%s'\n", warn);
        break;
      case RistSetting::kRTTMin:
        SetSigned(RecoveryRTTMSMin, value, "%s: Unrecognized value RIST recovery RTT min: '%s'\n", warn);
        break;
      case RistSetting::kRTTMax:
        SetSigned(RecoveryRTTMSMax, value, "%s: Unrecognized value RIST recovery RTT max: '%s'\n", warn);
        break;
      case RistSetting::kWeight:
        SetSigned(Weight, value, "%s: Unrecognized value RIST weight: '%s'\n", warn);
        break;
      case RistSetting::kRetryMin:
        SetSigned(RetryMin, value, "%s: Unrecognized value RIST congestion control retry min: '%s'\n", warn);
        break;
      case RistSetting::kRetryMax:
        SetSigned(RetryMax, value, "%s: Unrecognized value RIST congestion control retry max: '%s'\n", warn);
        break;
      case RistSetting::kCongestionMode:
        SetWord(CongestionControlMode, value, CongestionControlModeFromString,
                "%s: RIST URI congestion control mode missing value.\n",
                "%s: Unrecognized RIST congestion control mode: '%s'\n", warn);
        break;
      case RistSetting::kTimingMode:
        SetWord(TimingMode, value, TimingModeFromString, "%s: RIST URI timing mode missing value.\n",
                "%s: Unrecognized RIST timing mode: '%s'\n", warn);
        break;
      case RistSetting::kKeyLength: {
        int32_t bits = 0;
        // The number is normalised before it is stored, so after a successful parse KeyLength is
        // 0, 128 or 256. If parsing fails, the field keeps its earlier value.
        if (String::ParseInt32(&bits, value, "-1")) {
          KeyLength = KeyLengthBits(bits);
        } else {
          warn("%s: Unrecognized RIST encpryption key length: '%s'\n", value);
        }
        break;
      }
      case RistSetting::kPassphrase:
        // An empty secret is one lost on the way: the end point would take plain senders.
        if (value.empty()) {
          ZVMAF_LOG_ERROR(LogTarget, "%s: RIST URI passphrase missing value.\n", kConfigTag);
          return refuse();
        }
        Passphrase = value;
        break;
      case RistSetting::kFlowID:
        SetUnsigned(FlowID, value, "%s: Unrecognized RIST FlowID: '%s'\n", warn);
        break;
      case RistSetting::kVirtSrcPort:
        SetVirtualPort(VirtSrcPort, value, "%s: Unrecognized RIST virtual source port: '%s'\n", warn);
        break;
      case RistSetting::kVirtDstPort:
        SetVirtualPort(VirtDstPort, value, "%s: Unrecognized RIST virtual destination port: '%s'\n", warn);
        break;
      case RistSetting::kSessionTimeOut:
        SetUnsigned(SessionTimeOutMS, value, "%s: Unrecognized RIST session timeout: '%s'\n", warn);
        break;
      case RistSetting::kKeepAlive:
        SetUnsigned(KeepAliveIntervalMS, value, "%s: Unrecognized RIST keep alive interval: '%s'\n", warn);
        break;
      case RistSetting::kMaxClients:
        SetSigned(MaxClients, value, "%s: Unrecognized RIST max num clients: '%s'\n", warn);
        break;
      case RistSetting::kLogLevel:
        SetWord(LogLevel, value, LogLevelFromString, "%s: RIST URI log level missing value.\n",
                "%s: Unrecognized RIST log level: '%s'\n", warn);
        break;
    }
  }
  // Also reached when items were warned about and skipped, so true does not mean that every
  // setting in the URL took effect.
  return true;
}

namespace {

// An IPv6 address is written in brackets, so that the text parses again.
std::string AuthorityHost(const std::string& host) {
  // A colon cannot occur in a host name, so it is enough to recognise IPv6; without brackets it
  // would blur into the one before the port. "::" becomes "[::]".
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// Maps a 1-based enum value to its word, so the list must follow the enum's order without gaps:
// value 2 with simple, main, advanced gives "main". UNSET, being 0, and values past the end give
// null, which addWord leaves out of the URL.
const char* WordOf(int32_t value, std::initializer_list<const char*> words) {
  return value >= 1 && value <= static_cast<int32_t>(words.size()) ? words.begin()[value - 1] : nullptr;
}

// A switch rather than WordOf, because the level numbers have gaps. Each word must read back to
// the same level in LogLevelFromString, as "disable" does through its "di" prefix.
const char* LogLevelWord(int32_t value) {
  switch (value) {
    case LOG_LEVEL_DISABLE: return "disable";
    case LOG_LEVEL_ERROR: return "error";
    case LOG_LEVEL_WARN: return "warn";
    case LOG_LEVEL_NOTICE: return "notice";
    case LOG_LEVEL_INFO: return "info";
    case LOG_LEVEL_DEBUG: return "debug";
    case LOG_LEVEL_SIMULATE: return "simulate";
    default: return nullptr;
  }
}

}  // namespace

// Builds the URL in a local text and swaps it into out only at the end, so a failure halfway never
// hands back a partial URL.
bool ConfigParams::ToURI(std::string& out, const ConstructURIParams& options) const {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  out.clear();
  std::string text;
  const bool caller = ConnectionMode == CONNECTION_MODE_CALLER;
  if (caller) {
    // The authority takes the remote side for a caller and the local side for a listener. The
    // opposite side follows as query parameters, so neither is lost.
    text = "rist://" + AuthorityHost(RemoteHost) + ":" + RemotePort;
  } else if (ConnectionMode == CONNECTION_MODE_LISTENER) {
    text = "rist://" + AuthorityHost(LocalAddress) + ":" + LocalPort;
  } else {
    return false;
  }
  bool ok = true;
  // Once one parameter fails, ok stays false and later calls do nothing. The long list below
  // therefore needs only one check at its end.
  const auto add = [&text, &ok](const char* key, const std::string& value) {
    if (ok) ok = URI::AddQueryParameter(text, key, value, true);
  };
  // int64_t holds both the signed fields with their -1 and the full uint32_t range: a FlowID of
  // 4000000000 stays positive here, where int32_t could not hold it.
  const auto addNumber = [&add](const char* key, int64_t value) { add(key, std::to_string(value)); };
  const auto addText = [&add](const char* key, const std::string& value) {
    if (!value.empty()) add(key, value);
  };
  const auto addWord = [&add](const char* key, const char* word) {
    if (word != nullptr) add(key, word);
  };
  // Treats both -1 and 0 as unset. Fields for which 0 is a real choice need their own test, as
  // Weight has.
  const auto addPositive = [&addNumber](const char* key, int64_t value) {
    if (value > 0) addNumber(key, value);
  };

  // SetURI would take a plain host for a caller, so a listener with a local address has to state
  // its mode. For a caller the address already says it, and the key is written only on request.
  if (options.AlwaysIncludeMode || (!caller && !LocalAddress.empty())) add("mode", caller ? "caller" : "listener");
  if (caller) {
    addText("localaddress", LocalAddress);
    addText("localport", LocalPort);
  } else {
    addText("remotehost", RemoteHost);
    addText("remoteport", RemotePort);
  }
  addText("miface", MIface);
  addWord("rist-profile", WordOf(RistProfile, {"simple", "main", "advanced"}));
  addText("cname", CName);
  addWord("recovery-mode", WordOf(RecoveryMode, {"off", "bytes", "time"}));
  addPositive("recovery-reorder-buffer", RecoveryReorderBuffer);
  addPositive("recovery-kbps-max", RecoveryBitrateMax);
  addPositive("recovery-kbps-return", RecoveryBitrateReturn);
  addPositive("recovery-msmin", RecoveryMSMin);
  addPositive("recovery-msmax", RecoveryMSMax);
  addPositive("recovery-rttmsmin", RecoveryRTTMSMin);
  addPositive("recovery-rttmsmax", RecoveryRTTMSMax);
  // 0 is a weight of its own and only negative values mean unset, so addPositive would wrongly
  // drop it.
  if (Weight >= 0) addNumber("weight", Weight);
  addWord("cc-mode", WordOf(CongestionControlMode, {"off", "normal", "aggressive"}));
  addPositive("keylength", KeyLength);
  // An obscured URL is for showing, not for parsing again: SetURI would store the word OBSCURED as
  // the passphrase.
  if (!Passphrase.empty()) add("passphrase", options.ObscurePassphrase ? std::string("OBSCURED") : Passphrase);
  addPositive("flowid", FlowID);
  addPositive("virt-src-port", VirtSrcPort);
  addPositive("virt-dst-port", VirtDstPort);
  addPositive("session-timeout", SessionTimeOutMS);
  addPositive("keepalive", KeepAliveIntervalMS);
  addPositive("maxclients", MaxClients);
  addWord("loglevel", LogLevelWord(LogLevel));
  if (!ok) return false;
  out.swap(text);
  return true;
}

// With the default options the passphrase is written as it is; text meant for a log needs
// ObscurePassphrase.
bool ConfigParams::ToURI(std::string& out) const { return ToURI(out, ConstructURIParams()); }

// Prints unset fields too, so -1, 0 or UNSET in the output means that nothing was configured. The
// earlier content of out is replaced, not appended to.
void ConfigParams::Dump(std::string& out) const {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  std::string t = "ZVMAF:LIBRIST:ConfigParams\n";
  String::CatF(t, "  SideMode: %s\n", SideModeToString(SideMode));
  String::CatF(t, "  ConnectionMode: %s\n", ConnectionModeToString(ConnectionMode));
  t += "    LocalAddress: " + LocalAddress + "\n";
  t += "    LocalPort: " + LocalPort + "\n";
  t += "    RemoteHost: " + RemoteHost + "\n";
  t += "    RemotePort: " + RemotePort + "\n";
  t += "    MIface: " + MIface + "\n";
  String::CatF(t, "  RistProfile: %s\n", RistProfileToString(RistProfile));
  t += "  CName: " + CName + "\n";
  String::CatF(t, "  RecoveryMode: %s\n", RecoveryModeToString(RecoveryMode));
  String::CatF(t, "    RecoveryReorderBuffer: %d\n", RecoveryReorderBuffer);
  String::CatF(t, "    RecoveryRTTMSMin: %d\n", RecoveryRTTMSMin);
  String::CatF(t, "    RecoveryRTTMSMax: %d\n", RecoveryRTTMSMax);
  String::CatF(t, "    RecoveryBitrateMax: %d\n", RecoveryBitrateMax);
  String::CatF(t, "    RecoveryBitrateReturn: %d\n", RecoveryBitrateReturn);
  String::CatF(t, "    RecoveryMSMin: %d\n", RecoveryMSMin);
  String::CatF(t, "    RecoveryMSMax: %d\n", RecoveryMSMax);
  String::CatF(t, "  Weight: %d\n", Weight);
  t += "  CongestionControl:\n";
  String::CatF(t, "    Mode: %s\n", CongestionControlModeToString(CongestionControlMode));
  String::CatF(t, "    RetryMin:%d\n", RetryMin);
  String::CatF(t, "    RetryMax:%d\n", RetryMax);
  String::CatF(t, "  TimingMode: %s\n", TimingModeToString(TimingMode));
  String::CatF(t, "  KeyLength: %d\n", KeyLength);
  // The three stars are fixed, so they show that a passphrase is set without giving away its
  // length; an empty one prints as nothing.
  t += std::string("  Passphrase: ") + (Passphrase.empty() ? "" : "***") + "\n";
  String::CatF(t, "  FlowID: %u\n", FlowID);
  // A uint16_t is promoted to int when passed through variable arguments, so the cast gives %u the
  // unsigned type it expects.
  String::CatF(t, "  VirtSrcPort: %u\n", static_cast<unsigned>(VirtSrcPort));
  String::CatF(t, "  VirtDstPort: %u\n", static_cast<unsigned>(VirtDstPort));
  String::CatF(t, "  SessionTimeOutMS: %u\n", SessionTimeOutMS);
  String::CatF(t, "  KeepAliveIntervalMS: %u\n", KeepAliveIntervalMS);
  String::CatF(t, "  MaxClients: %d\n", MaxClients);
  String::CatF(t, "  LogLevel: %s\n", LogLevelToString(LogLevel));
  out.swap(t);
}

std::string ConfigParams::Dump() const {
  std::string out;
  Dump(out);
  return out;
}

}  // namespace librist
}  // namespace zvmaf
