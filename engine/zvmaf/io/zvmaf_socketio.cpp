/*
 * Turns tcp and udp socket URLs into SocketParams values and back, and converts protocols and
 * connection modes between enum, text and protobuf form. FromURL fills a temporary object from the
 * URL's scheme, host and port, lets the query pairs override it, gives the URL port and host to
 * the side the final mode selects, and copies the result into the object once Validate accepts it.
 * ConstructURL starts with the same Validate, so the URL it writes has a known protocol, a known
 * mode and the port that mode needs. Problems travel as text in a message list beside the bool
 * result, and a message alone does not mean failure.
 */
#include "zvmaf/io/zvmaf_socketio.h"

#include <cinttypes>
#include <cstdio>

#include "iostats/zvmaf_socketio.pb.h"
#include "common/zvmaf_uri.pb.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_uri.h"

namespace zvmaf {
namespace SocketIO {

namespace {

namespace pb = ::zvmaf::socketio::proto;

// Starts the messages that Validate, ConstructURL and the fail helper of FromURL add. It is a
// plain pointer, so one side of each concatenation has to be a std::string.
const char* const kValidationPrefix = "SocketParams Validation Failure: ";

// The comparison is case-sensitive, so a query key that arrives as MTU does not match mtu and ends
// up in unusedQueryParams.
bool IsOneOf(const std::string& key, std::initializer_list<const char*> keys) {
  for (const char* k : keys) {
    if (key == k) return true;
  }
  return false;
}

// Ignores case, unlike IsOneOf. The text converters use it, while the query keys go through the
// exact form.
bool CaseIsOneOf(const std::string& text, std::initializer_list<const char*> words) {
  for (const char* w : words) {
    if (String::CaseIsEqual(text, w)) return true;
  }
  return false;
}

// Callers with narrower fields widen them with braces, as in uint64_t{localPort}, because a 16-bit
// or 32-bit argument would fit both overloads equally well and not compile. The longest text,
// 18446744073709551615, has 20 digits, so 32 bytes leave room for the terminator.
std::string ParamDecimal(uint64_t value) {
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%" PRIu64, value);
  return buf;
}

// The signed overload keeps the -1 of an unset field readable in Dump. The lowest value needs 20
// characters with its sign, which also fits the buffer.
std::string ParamDecimal(int64_t value) {
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%" PRId64, value);
  return buf;
}

// Reads a query number: empty, not a number, or beyond `bound` (compared unsigned, so a
// negative number is out of range too) each add their message and fail.
bool ParseQueryNumber(int64_t& out, const std::string& key, const std::string& value, uint64_t bound,
                      SocketParams::Messages& messages) {
  if (value.empty()) {
    messages.push_back("Query Parameter Missing Value for: '" + key + "'");
    return false;
  }
  int64_t number = 0;
  if (!String::ParseInt64(&number, value, "-1")) {
    messages.push_back("Query Parameter Invalid Value: Param='" + key + "' Value='" + value + "'");
    return false;
  }
  // A value of -1 turns into 18446744073709551615 here and exceeds the bounds the callers pass.
  // The message prints the signed number, so the user sees -1 as it was typed.
  if (static_cast<uint64_t>(number) > bound) {
    messages.push_back("Query Parameter Value Our of Range: Param='" + key + "' Value='" +
                       ParamDecimal(number) + "' Range:[0," + ParamDecimal(bound) + "].");
    return false;
  }
  // Written on success alone, so after a failure the caller's variable keeps what it held before.
  out = number;
  return true;
}

bool ParseQueryInt32(int32_t& field, const std::string& key, const std::string& value, uint64_t bound,
                     SocketParams::Messages& messages) {
  int64_t number = 0;
  if (!ParseQueryNumber(number, key, value, bound, messages)) {
    // Goes back to -1, the field's unset default, even if an earlier pair with the same key had
    // stored a good value.
    field = -1;
    return false;
  }
  // The cast loses nothing as long as callers pass a bound of at most INT32_MAX, which holds for
  // the buffer sizes, TOS, TTL and MTU.
  field = static_cast<int32_t>(number);
  return true;
}

// The preference keys that take no value.
int32_t PreferenceOfKey(const std::string& key) {
  if (IsOneOf(key, {"ip4pref", "ip4-pref", "ip4-preferred", "ipv4pref", "ipv4-pref", "ipv4-preferred"}))
    return Resolver::IPSTACK_PREFERENCE_IPV4_PREFERRED;
  if (IsOneOf(key, {"ip6pref", "ip6-pref", "ip6-preferred", "ipv6pref", "ipv6-pref", "ipv6-preferred"}))
    return Resolver::IPSTACK_PREFERENCE_IPV6_PREFERRED;
  if (IsOneOf(key, {"ip4", "ip4only", "ip4-only", "ipv4", "ipv4only", "ipv4-only"}))
    return Resolver::IPSTACK_PREFERENCE_IPV4_ONLY;
  if (IsOneOf(key, {"ip6", "ip6only", "ip6-only", "ipv6", "ipv6only", "ipv6-only"}))
    return Resolver::IPSTACK_PREFERENCE_IPV6_ONLY;
  if (IsOneOf(key, {"ipdual", "ip-dual", "ipdualstack", "ip-dual-stack", "dualstack", "dual-stack"}))
    return Resolver::IPSTACK_PREFERENCE_DUAL;
  if (IsOneOf(key, {"ipsystem", "ip-system", "ipsys", "ip-sys"})) return Resolver::IPSTACK_PREFERENCE_SYSTEM;
  // UNSET doubles as the answer for a key that is no preference key. FromURL relies on this: it
  // calls the function once to test the key and again to get the value.
  return Resolver::IPSTACK_PREFERENCE_UNSET;
}

// Takes the name of the calling converter so that the four protobuf converters can share it. It
// does not stop them: each goes on to return its unset value.
void ReportFixMe(const char* function) { ZVMAF_ERROR_PRINTF_IN(function, "FIXME\n"); }

}  // namespace

// The parameter is a plain uint32_t because SocketParams stores the protocol that way, so values
// outside the enum can arrive and give UNKNOWN. ConstructURL uses the lower-case texts as the URL
// scheme, so changing them changes the URLs.
const char* ProtocolToString(uint32_t protocol) {
  switch (protocol) {
    case PROTOCOL_UNSET: return "UNSET";
    case PROTOCOL_TCP: return "tcp";
    case PROTOCOL_UDP: return "udp";
    default: return "UNKNOWN";
  }
}

Protocol ProtocolFromString(const char* text) {
  // A std::string must not be built from a null pointer, so null is answered before the forward.
  if (text == nullptr) return PROTOCOL_UNSET;
  return ProtocolFromString(std::string(text));
}

// Takes the enumerator name or the short name in any case. An unrecognised text gives UNSET, so
// the caller cannot tell it from a protocol that was left out.
Protocol ProtocolFromString(const std::string& text) {
  if (CaseIsOneOf(text, {"PROTOCOL_TCP", "TCP"})) return PROTOCOL_TCP;
  if (CaseIsOneOf(text, {"PROTOCOL_UDP", "UDP"})) return PROTOCOL_UDP;
  return PROTOCOL_UNSET;
}

Protocol ProtocolFromPB(pb::Protocol protocol) {
  switch (protocol) {
    case pb::PROTOCOL_UNSET: return PROTOCOL_UNSET;
    case pb::PROTOCOL_TCP: return PROTOCOL_TCP;
    case pb::PROTOCOL_UDP: return PROTOCOL_UDP;
  }
  // Reached when the message carries a number outside the cases above; it is reported and read as
  // unset.
  ReportFixMe("ProtocolFromPB");
  return PROTOCOL_UNSET;
}

pb::Protocol ProtocolToPB(uint32_t protocol) {
  switch (protocol) {
    case PROTOCOL_UNSET: return pb::PROTOCOL_UNSET;
    case PROTOCOL_TCP: return pb::PROTOCOL_TCP;
    case PROTOCOL_UDP: return pb::PROTOCOL_UDP;
    default: break;
  }
  ReportFixMe("ProtocolToPB");
  return pb::PROTOCOL_UNSET;
}

const char* ConnectionModeToString(uint32_t mode) {
  switch (mode) {
    case CONNECTION_MODE_UNSET: return "UNSET";
    case CONNECTION_MODE_CALLER: return "caller";
    case CONNECTION_MODE_LISTENER: return "listener";
    default: return "UNKNOWN";
  }
}

// Null reads as unset, the same result as an empty text.
ConnectionMode ConnectionModeFromString(const char* text) {
  if (text == nullptr) return CONNECTION_MODE_UNSET;
  return ConnectionModeFromString(std::string(text));
}

ConnectionMode ConnectionModeFromString(const std::string& text) {
  // Any text that begins with DEF, such as default, counts as unset here, and so does an
  // unrecognised text at the end of the function.
  if (text.empty() || CaseIsOneOf(text, {"CONNECTION_MODE_UNSET", "AUTO"}) ||
      String::CaseStartsWith(text, "DEF")) {
    return CONNECTION_MODE_UNSET;
  }
  // This list is wider than what the mode query key of FromURL accepts: c and cal mean caller
  // here, but FromURL tests its own prefixes and refuses both.
  if (CaseIsOneOf(text, {"CONNECTION_MODE_CALLER", "client", "call", "cal", "caller", "c"}))
    return CONNECTION_MODE_CALLER;
  if (CaseIsOneOf(text, {"CONNECTION_MODE_LISTENER", "server", "serv", "ser", "s", "list", "listen",
                         "listener", "l"}))
    return CONNECTION_MODE_LISTENER;
  return CONNECTION_MODE_UNSET;
}

ConnectionMode ConnectionModeFromPB(pb::ConnectionMode mode) {
  switch (mode) {
    case pb::CONNECTION_MODE_UNSET: return CONNECTION_MODE_UNSET;
    case pb::CONNECTION_MODE_CALLER: return CONNECTION_MODE_CALLER;
    case pb::CONNECTION_MODE_LISTENER: return CONNECTION_MODE_LISTENER;
  }
  ReportFixMe("ConnectionModeFromPB");
  return CONNECTION_MODE_UNSET;
}

pb::ConnectionMode ConnectionModeToPB(uint32_t mode) {
  switch (mode) {
    case CONNECTION_MODE_UNSET: return pb::CONNECTION_MODE_UNSET;
    case CONNECTION_MODE_CALLER: return pb::CONNECTION_MODE_CALLER;
    case CONNECTION_MODE_LISTENER: return pb::CONNECTION_MODE_LISTENER;
    default: break;
  }
  ReportFixMe("ConnectionModeToPB");
  return pb::CONNECTION_MODE_UNSET;
}

// Clearing the marker after the check lets a later check on a stale pointer tell a destroyed
// object from a live one.
SocketParams::~SocketParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

// The member initialisers have already run when the constructor body calls this, so the marker
// must be in place. The defaulted copy operations do not call it; they copy the marker with the
// other fields.
void SocketParams::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

bool SocketParams::FromURL(const char* url, Messages& messages, ConnectionMode defaultMode) {
  // A null URL becomes an empty text and takes the normal parse path.
  return FromURL(std::string(url != nullptr ? url : ""), messages, defaultMode);
}

// The messages are dropped, so a true result does not show whether an optional value was refused
// and fell back to its default.
bool SocketParams::FromURL(const char* url, ConnectionMode defaultMode) {
  Messages messages;
  return FromURL(url, messages, defaultMode);
}

bool SocketParams::FromURL(const std::string& url, ConnectionMode defaultMode) {
  Messages messages;
  return FromURL(url, messages, defaultMode);
}

bool SocketParams::FromURL(const std::string& url, Messages& messages, ConnectionMode defaultMode) {
  messages.clear();
  // Returns false every time, so "return fail(...)" ends the parse. Where the result is ignored,
  // the problem is only recorded and parsing goes on with a fallback.
  auto fail = [&messages](const std::string& text) {
    messages.push_back(kValidationPrefix + text);
    return false;
  };

  URI::ParseParams options;
  options.pathSeparator_ = "/";
  options.parsePathParameters_ = false;
  URI::ParsedURI parsed;
  if (!URI::Parse(&parsed, url, options)) {
    const auto* descriptor = ::zvmaf::proto::ParsedURI_Status_descriptor();
    // The lookup gives null for a number the enum does not define, and the message then carries an
    // empty name.
    const auto* value = descriptor->FindValueByNumber(parsed.parser_status());
    return fail(std::string("URL Parser Failure: '") + (value != nullptr ? value->name() : "") + "'.");
  }

  // Works on a default-constructed object so that an early return leaves the caller's values
  // alone. No query key sets maxConnections, so a successful parse puts it back to -1 and a limit
  // has to be set afterwards.
  SocketParams fresh;
  if (String::CaseIsEqual(parsed.scheme(), "tcp")) {
    fresh.protocol = PROTOCOL_TCP;
  } else if (String::CaseIsEqual(parsed.scheme(), "udp")) {
    fresh.protocol = PROTOCOL_UDP;
  } else {
    return fail("InValid/UnSupported URI Scheme: '" + parsed.scheme() + "'.");
  }
  // No field can hold a user, a password or a path, so a URL that carries one is refused instead
  // of losing it silently.
  if (!parsed.user_info().empty()) return fail("URI Error: Unuspported user/password.");
  if (!parsed.path().empty()) return fail("URI Error: Unuspported path.");
  // The URL needs a port from 1 to 65535 even when localport or remoteport later overrides it.
  const int32_t urlPort = parsed.port_number();
  if (urlPort < 1 || urlPort > 65535) return fail("Invalid Port: '" + ParamDecimal(int64_t{urlPort}) + "'.");

  const std::string& host = parsed.host();
  uint32_t hostMode = defaultMode;
  if (defaultMode == CONNECTION_MODE_UNSET) {
    hostMode = (host.empty() || host == "0.0.0.0" || host == "::") ? CONNECTION_MODE_LISTENER
                                                                    : CONNECTION_MODE_CALLER;
  }
  fresh.connectionMode = hostMode;

  bool modeKnown = true;
  // Without a query nothing can change the mode, so the URL port goes straight to the remote side
  // of a caller or the local side of a listener.
  if (parsed.query_pair_size() == 0) {
    if (hostMode == CONNECTION_MODE_CALLER) {
      fresh.remotePort = static_cast<uint16_t>(urlPort);
    } else if (hostMode == CONNECTION_MODE_LISTENER) {
      fresh.localPort = static_cast<uint16_t>(urlPort);
    } else {
      fail("Unable to determine connection mode.");
      modeKnown = false;
    }
  } else {
    // These flags separate a port given in the query from the field's default 0, which the port
    // value alone could not do.
    bool localPortGiven = false;
    bool remotePortGiven = false;
    // Pairs apply in order, so a repeated key overrides its earlier value. The mode may come at
    // any position, which is why the URL port and host are assigned after the loop.
    for (const auto& pair : parsed.query_pair()) {
      const std::string& key = pair.key();
      const std::string& value = pair.value();
      if (IsOneOf(key, {"mode", "con", "conn", "conn-mode", "connmode", "cmode"})) {
        // A bare mode key returns to the mode derived from the default or the host, undoing an
        // earlier mode pair.
        if (value.empty()) {
          fresh.connectionMode = hostMode;
        } else if (String::StartsWith(value, "cl") || String::StartsWith(value, "call")) {
          fresh.connectionMode = CONNECTION_MODE_CALLER;
        } else if (String::StartsWith(value, "ser") || String::StartsWith(value, "li")) {
          fresh.connectionMode = CONNECTION_MODE_LISTENER;
        } else {
          // Ends the parse, unlike a bad TTL or TOS, because the mode decides which side receives
          // the URL's host and port.
          return fail("Invalid Connection Mode: '" + value + "'.");
        }
      } else if (IsOneOf(key, {"ipstack", "ip-stack", "ip"})) {
        const int32_t preference = Resolver::IPStackPreferenceFromString(value);
        // An unrecognised preference leaves a message and falls back to unset, and the URL can
        // still be accepted.
        if (preference == Resolver::IPSTACK_PREFERENCE_UNKNOWN) {
          fail("Invalid|Unrecognized IPStackPreference: '" + value + "'.");
          fresh.ipStackPreference = Resolver::IPSTACK_PREFERENCE_UNSET;
        } else {
          fresh.ipStackPreference = preference;
        }
      } else if (PreferenceOfKey(key) != Resolver::IPSTACK_PREFERENCE_UNSET) {
        // The value is reported but does not cancel the key: ip4=1 adds a message and still
        // selects IPv4 only.
        if (!value.empty()) fail("UnExpected QueryParameter With Value: '" + key + "=" + value + "'.");
        fresh.ipStackPreference = PreferenceOfKey(key);
      } else if (IsOneOf(key, {"localhost", "local-host", "lhost", "localaddress", "local-address",
                               "local-addr", "localaddr", "laddr"})) {
        fresh.localHost = value;
      } else if (IsOneOf(key, {"localport", "local-port", "lport"})) {
        int64_t number = 0;
        // A refused number leaves the flag false, so a listener falls back to the URL port. An
        // explicit 0 is in range and sets the flag, so a listener with lport=0 keeps port 0 and
        // fails Validate.
        if (ParseQueryNumber(number, key, value, 65535, messages)) {
          fresh.localPort = static_cast<uint16_t>(number);
          localPortGiven = true;
        }
      } else if (IsOneOf(key, {"remotehost", "remote-host", "rhost", "remoteaddress", "remote-address",
                               "remote-addr", "remoteaddr", "raddr"})) {
        fresh.remoteHost = value;
      } else if (IsOneOf(key, {"remoteport", "remote-port", "rport"})) {
        int64_t number = 0;
        if (ParseQueryNumber(number, key, value, 65535, messages)) {
          fresh.remotePort = static_cast<uint16_t>(number);
          remotePortGiven = true;
        }
      } else if (IsOneOf(key, {"interface", "nic"})) {
        fresh.interface = value;
      } else if (key == "ssm") {
        fresh.ssm = value;
      } else if (IsOneOf(key, {"ipbroad", "broad", "ipbroadcast", "broadcast"})) {
        // The bare key switches broadcast on, which is the form ConstructURL writes.
        if (value.empty()) {
          fresh.broadcast = true;
        } else {
          // Results 0 and 2 both mean off. Any result besides 0, 1 and 2 refuses the whole URL.
          switch (String::ParseTriState(value, -1)) {
            case 1: fresh.broadcast = true; break;
            case 0:
            case 2: fresh.broadcast = false; break;
            default: return fail("Invalid Broadcast Option Value: '" + value + "'.");
          }
        }
      } else if (IsOneOf(key, {"ipsndbuf", "sndbuf"})) {
        // The sizes are held in 32 bits, so a larger request is refused instead of wrapped.
        ParseQueryInt32(fresh.sendBufferSize, key, value, INT32_MAX, messages);
      } else if (IsOneOf(key, {"iprcvbuf", "rcvbuf"})) {
        ParseQueryInt32(fresh.recvBufferSize, key, value, INT32_MAX, messages);
      } else if (IsOneOf(key, {"iptos", "tos"})) {
        ParseQueryInt32(fresh.tos, key, value, 255, messages);
      } else if (IsOneOf(key, {"ipttl", "ttl"})) {
        // The result is ignored on purpose of the fallback: ttl=300 adds a range message, leaves
        // ttl at -1 and does not by itself make FromURL fail.
        ParseQueryInt32(fresh.ttl, key, value, 255, messages);
      } else if (IsOneOf(key, {"ipmtu", "mtu"})) {
        ParseQueryInt32(fresh.mtu, key, value, 10240000, messages);
      } else if (!key.empty() || !value.empty()) {
        // Unknown keys are kept in order, duplicates included, and do not fail the parse. A pair
        // with neither key nor value is dropped.
        fresh.unusedQueryParams.emplace_back(key, value);
      }
    }
    // For host cam, port 5000 and lport=6000, a caller gets remote port 5000 and local port 6000.
    // With mode=listener added, the local port stays 6000 and 5000 is not used.
    if (fresh.connectionMode == CONNECTION_MODE_CALLER) {
      if (!remotePortGiven) fresh.remotePort = static_cast<uint16_t>(urlPort);
    } else if (fresh.connectionMode == CONNECTION_MODE_LISTENER) {
      if (!localPortGiven) fresh.localPort = static_cast<uint16_t>(urlPort);
    } else {
      // Parsing goes on so that Validate can add its own messages; it then refuses the object,
      // because the mode is neither caller nor listener.
      fail("Unable to determine connection mode.");
      modeKnown = false;
    }
  }
  if (modeKnown) {
    // An explicit remotehost or localhost pair wins over the URL host, which fills the field only
    // while it is empty.
    if (fresh.connectionMode == CONNECTION_MODE_CALLER && fresh.remoteHost.empty()) fresh.remoteHost = host;
    if (fresh.connectionMode == CONNECTION_MODE_LISTENER && fresh.localHost.empty()) fresh.localHost = host;
  }

  // A separate list lets the summary line go in front of the details. Messages gathered during
  // parsing stay ahead of both.
  Messages validation;
  if (!fresh.Validate(validation)) {
    messages.push_back("SocketParams Validation Failure.");
    messages.splice(messages.end(), validation);
    return false;
  }
  *this = fresh;
  return true;
}

bool SocketParams::Validate() const {
  Messages messages;
  return Validate(messages);
}

bool SocketParams::Validate(Messages& messages) const {
  // The list may already hold entries, as it is not cleared here, so success means that this call
  // added none.
  const size_t before = messages.size();
  auto add = [&messages](const char* text) { messages.push_back(std::string(kValidationPrefix) + text); };
  if (protocol != PROTOCOL_TCP && protocol != PROTOCOL_UDP) add("Protocol is not set.");
  // Problems are collected instead of stopping at the first: a caller with port 0 and no host
  // gives two messages. A listener may leave its host empty. TOS, TTL, MTU and buffer sizes are
  // not checked here, so values set directly on the fields pass.
  if (connectionMode == CONNECTION_MODE_CALLER) {
    if (remotePort == 0) add("Remote Port not set for Caller Mode.");
    if (remoteHost.empty()) add("Remote Host not set for Caller Mode.");
  } else if (connectionMode == CONNECTION_MODE_LISTENER) {
    if (localPort == 0) add("Local Port not set for Listener Mode.");
  } else {
    add("Connection Mode is not set.");
  }
  return messages.size() == before;
}

bool SocketParams::ConstructURL(std::string& url) const {
  Messages messages;
  return ConstructURL(url, ConstructURLParams(), messages);
}

bool SocketParams::ConstructURL(std::string& url, Messages& messages) const {
  return ConstructURL(url, ConstructURLParams(), messages);
}

bool SocketParams::ConstructURL(std::string& url, const ConstructURLParams& params) const {
  Messages messages;
  return ConstructURL(url, params, messages);
}

// New messages are appended to the list, whereas FromURL clears it first.
bool SocketParams::ConstructURL(std::string& url, const ConstructURLParams& params, Messages& messages) const {
  url.clear();
  if (!Validate(messages)) return false;
  auto failWith = [&messages, &url](const std::string& text) {
    messages.push_back(kValidationPrefix + text);
    url.clear();
    return false;
  };
  // The URL is built in a local text and handed over at the end, so url stays empty on every
  // failing path. Validate has run, so the protocol text is a usable scheme and a mode other than
  // caller must be listener.
  std::string out = ProtocolToString(protocol);
  out += "://";
  if (connectionMode == CONNECTION_MODE_CALLER) {
    // An IPv6 host needs brackets, or its colons could not be told from the one before the port:
    // host :: with port 5000 becomes [::]:5000.
    out += Resolver::IsIPv6Address(remoteHost) ? "[" + remoteHost + "]" : remoteHost;
    out += ":" + ParamDecimal(uint64_t{remotePort});
    if (params.alwaysAddMode && !URI::AddQueryParameter(out, "mode", "caller", true)) return failWith("Mode.");
    if (!localHost.empty() && !URI::AddQueryParameter(out, "localhost", localHost, true))
      return failWith("Local Host.");
    // The temporary text lives until the whole condition has been evaluated, so the pointer stays
    // valid during the call.
    if (localPort != 0 && !URI::AddQueryParameter(out, "localport", ParamDecimal(uint64_t{localPort}).c_str(), true))
      return failWith("Local Port.");
  } else {
    if (Resolver::IsIPv6Address(localHost)) {
      out += "[" + localHost + "]";
    } else if (!localHost.empty() && localHost != "0.0.0.0") {
      // The IPv4 wildcard is written as an empty host, which FromURL also reads as listener when
      // it gets no default mode. For port 5000 just :5000 follows the scheme.
      out += localHost;
    }
    out += ":" + ParamDecimal(uint64_t{localPort});
    const bool hostImpliesListener = localHost.empty() || localHost == "0.0.0.0" || localHost == "::";
    // A listener bound to a named host such as cam needs the mode written out, because FromURL
    // without a default mode would take that host for a caller's target.
    if ((params.alwaysAddMode || !hostImpliesListener) && !URI::AddQueryParameter(out, "mode", "listener", true))
      return failWith("Mode.");
  }
  // Returns false through failWith, which also records the key, so each use below can simply
  // return false.
  auto addPair = [&](const char* key, const std::string& value) {
    if (URI::AddQueryParameter(out, key, value, true)) return true;
    return failWith(std::string("Query Parameter: '") + key + "'.");
  };
  if (Resolver::IsValidIPStackPreference(ipStackPreference) &&
      !addPair("ipstack", Resolver::IPStackPreferenceToString(ipStackPreference)))
    return false;
  if (!interface.empty() && !addPair("interface", interface)) return false;
  if (!ssm.empty() && !addPair("ssm", ssm)) return false;
  if (broadcast && !addPair("broadcast", "")) return false;
  if (sendBufferSize > 0 && !addPair("sndbuf", ParamDecimal(int64_t{sendBufferSize}))) return false;
  if (recvBufferSize > 0 && !addPair("rcvbuf", ParamDecimal(int64_t{recvBufferSize}))) return false;
  // A TOS of 0 is a value of its own and is written, while 0 for TTL, MTU or a buffer size is left
  // out like the unset -1. Values outside the range are skipped without a message.
  if (tos >= 0 && tos <= 255 && !addPair("tos", ParamDecimal(int64_t{tos}))) return false;
  if (ttl >= 1 && ttl <= 255 && !addPair("ttl", ParamDecimal(int64_t{ttl}))) return false;
  if (mtu > 0 && !addPair("mtu", ParamDecimal(int64_t{mtu}))) return false;
  url = out;
  return true;
}

std::string SocketParams::Dump() const {
  std::string text;
  Dump(text);
  return text;
}

void SocketParams::Dump(std::string& text) const {
  std::string url;
  // The result is ignored so that incomplete parameters can be dumped too; the URL line is then
  // empty and the fields below still show their values.
  ConstructURL(url);
  // Assigns instead of appending, so earlier content of the caller's text is replaced.
  text = "ZVMAF:SOCKETIO:SocketParams:\n";
  text += "    URL: '" + URI::MaskSecrets(url) + "'\n";
  text += std::string("    Protocol: ") + ProtocolToString(protocol) + "\n";
  text += std::string("    Connection Mode: ") + ConnectionModeToString(connectionMode) + "\n";
  text += std::string("    IPStack: ") + Resolver::IPStackPreferenceToString(ipStackPreference) + "\n";
  text += "    LocalHost: '" + localHost + "'\n";
  text += "    LocalPort: " + ParamDecimal(uint64_t{localPort}) + "\n";
  text += "    RemoteHost: '" + remoteHost + "'\n";
  text += "    RemotePort: " + ParamDecimal(uint64_t{remotePort}) + "\n";
  text += "    Interface: '" + interface + "'\n";
  text += "    SSM: " + ssm + "\n";
  text += std::string("    Braodcast: ") + (broadcast ? "Yes" : "No") + "\n";
  text += "    SendBufferSize: " + ParamDecimal(int64_t{sendBufferSize}) + "\n";
  text += "    RecvBufferSize: " + ParamDecimal(int64_t{recvBufferSize}) + "\n";
  text += "    TOS: " + ParamDecimal(int64_t{tos}) + "\n";
  text += "    TTL: " + ParamDecimal(int64_t{ttl}) + "\n";
  text += "    MTU: " + ParamDecimal(int64_t{mtu}) + "\n";
  if (!unusedQueryParams.empty()) {
    text += "    UnUsedQueryParams:\n";
    for (const auto& pair : unusedQueryParams) text += "        " + pair.first + "='" + pair.second + "'\n";
  }
}

}  // namespace SocketIO
}  // namespace zvmaf
