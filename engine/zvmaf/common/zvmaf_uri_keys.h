// zvmaf::URI transport keys: the query keys that the engine's transports with a secret (srt://,
// rist://, qvtp://) read, each a whole word compared with its ASCII letters in lower case, and
// the rule that sorts every other key into another tool's (set nothing here, named as not used)
// or a near miss of one of ours (a slip of spelling, a stray separator, a secret under a name we
// do not read: refused, since the setting meant would be left out unseen). The transports read
// their URLs by these tables and the URL masking shows only what they read, so what is printed
// is what was read. It belongs to the zvmaf_uri_mask target: the UI reads the same tables.
#pragma once

#include <string>
#include <vector>

namespace zvmaf {
namespace URI {

// The transports whose URL keys are read here.
enum class KeyScheme { kNone, kSRT, kRIST, kQVTP };
// By the scheme's name in any case ("srt", "rist", "qvtp"); kNone for any other.
KeyScheme KeySchemeOf(const std::string& scheme);

// What the SRT end point's record takes from a key.
enum class SrtSetting {
  kMode,
  kIPStack,
  kIPv4Preferred,
  kIPv6Preferred,
  kIPv4Only,
  kIPv6Only,
  kIPDual,
  kIPSystem,
  kStreamID,
  kLatency,
  kPassphrase,
  kKeyLength,
  kConnectTimeout,
  kMSS,
  kFC,
  kTSBPDMode,
  kMTU,
  kSRTSend,
  kSRTRecv,
  kUDPSend,
  kUDPRecv,
  kTooLate,
  kInputRate,
  kNakReport,
  kOverHead,
  kMaxBW,
  kIPTOS,
  kIPTTL,
  kLocalAddress,
  kInterface,
  kLocalPort,
  kRemoteHost,
  kRemotePort,
  kMaxClients,
};

// What the RIST end point's record takes from a key.
enum class RistSetting {
  kConnectionMode,
  kLocalAddress,
  kLocalPort,
  kRemoteHost,
  kRemotePort,
  kMIface,
  kCName,
  kProfile,
  kRecoveryMode,
  kReorderBuffer,
  kMSMin,
  kMSMax,
  kBitrateReturn,
  kBitrateMax,
  kRTTMin,
  kRTTMax,
  kWeight,
  kRetryMin,
  kRetryMax,
  kCongestionMode,
  kTimingMode,
  kKeyLength,
  kPassphrase,
  kFlowID,
  kVirtSrcPort,
  kVirtDstPort,
  kSessionTimeOut,
  kKeepAlive,
  kMaxClients,
  kLogLevel,
};

// A qvtp URL holds its key and, besides it, the keys of the socket layer it is sent through.
enum class QvtpSetting { kKey, kSocket };

// How a key's value is read, which decides what of it a printed URL may show.
enum class ValueForm {
  kSecret,   // never shown
  kNumber,   // a decimal number, or "def", "default", "auto"
  kWord,     // a word of letters, digits, ".", "_" and "-" (modes, switches, names of settings)
  kText,     // free text (a stream id, a name): shown unless it holds "?" or ";"
  kAddress,  // a host, an address or an interface name
  kFlag,     // no value, or a word
};

struct TransportKey {
  const char* name;  // lower case, whole
  int setting;       // the scheme's SrtSetting, RistSetting or QvtpSetting
  ValueForm form;
};

// Every key of a scheme, in no order that matters: each name is one key.
const std::vector<TransportKey>& TransportKeys(KeyScheme scheme);
// The key named `key` (as the transport has it after percent decoding), in any case; null for
// a key the scheme does not read.
const TransportKey* FindTransportKey(KeyScheme scheme, const std::string& key);

enum class KeyVerdict { kRead, kForeign, kNearMiss };
// kRead for a key of ours; kNearMiss for an empty key, one with a character other than
// letters, digits, ".", "_" and "-" (a colon or an "=" that was meant to end it, a blank), one
// that differs from a key of ours only by those separators or by a slip of spelling (an edit
// within one for a key of three to five letters, two for a longer one), and one that names a
// secret (holds "pass", "pwd", "secret", "token" or "key", or is a piece of a secret key's name);
// kForeign for any other key, which sets nothing here.
KeyVerdict JudgeKey(KeyScheme scheme, const std::string& key);

// What may be printed of a key that is not read: the key itself when it is another tool's, or
// a slip of spelling of one of ours or a secret's bare name ("pasphrase", "pwd"), which hold no
// secret; `marker` for any other (one that may hold the secret it was meant to carry:
// "passphrase:SECRET", "passphraseSECRET").
std::string ShownKey(KeyScheme scheme, const std::string& key, const char* marker);

// Whether `value` (as the transport reads it) of a key of this form may be printed: an empty
// value always; a secret never; another when it has its form.
bool ValueShown(ValueForm form, const std::string& value);

// Whether a value holds "?" or ";": after a URL's first "?", these stand only inside a secret's
// value; anywhere else they are settings run together ("latency=200?passphrase=...").
bool RunsSettingsTogether(const std::string& value);

// The edit distance of two texts (insertions, deletions, substitutions and the swap of two
// neighbours each count one).
size_t EditDistance(const std::string& a, const std::string& b);

}  // namespace URI
}  // namespace zvmaf
