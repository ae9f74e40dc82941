/*
 * Checks how a socket URL becomes a SocketParams object and how that object becomes text again.
 * Tables of URLs go through FromURL, which fills the fields and collects explanations in a message
 * list; the tests then compare fields, messages or both. Bad input falls into two groups: some
 * faults refuse the whole URL, others only drop one optional value and leave a message. The later
 * tests follow the way back through ConstructURL and Dump, and the last one checks the
 * enumerations' mappings to text and protobuf.
 */
#include "iostats/zvmaf_socketio.pb.h"
#include "zvmaf/io/zvmaf_socketio.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zvmaf {
namespace SocketIO {
namespace {

// The summary line "SocketParams Validation Failure." ends in a full stop instead of this colon,
// so the one case that expects it spells it out.
const std::string kPrefix = "SocketParams Validation Failure: ";

// Matches a whole message, not a part of one, so an expected text must be complete down to its
// punctuation.
bool Contains(const SocketParams::Messages& messages, const std::string& text) {
  for (const auto& m : messages) {
    if (m == text) return true;
  }
  return false;
}

std::string Joined(const SocketParams::Messages& messages) {
  std::string out;
  for (const auto& m : messages) out += m + "\n";
  return out;
}

// One URL with the fields it must produce. An empty host or a port of 0 is the value expected for
// a side that the URL leaves unset.
struct ParseCase {
  const char* url;
  ConnectionMode defaultMode;
  uint32_t protocol;
  uint32_t mode;
  const char* localHost;
  uint16_t localPort;
  const char* remoteHost;
  uint16_t remotePort;
};

// A caller keeps the URL's address as its remote side, a listener as its local side. With no mode
// given, a real host implies a caller, and a missing or wildcard host implies a listener.
TEST(SocketParams, ParsesHostImpliedAndExplicitModes) {
  const ParseCase cases[] = {
      {"udp://239.1.1.1:5000", CONNECTION_MODE_UNSET, PROTOCOL_UDP, CONNECTION_MODE_CALLER, "", 0, "239.1.1.1", 5000},
      {"udp://:5000", CONNECTION_MODE_UNSET, PROTOCOL_UDP, CONNECTION_MODE_LISTENER, "", 5000, "", 0},
      {"udp://0.0.0.0:5000", CONNECTION_MODE_UNSET, PROTOCOL_UDP, CONNECTION_MODE_LISTENER, "0.0.0.0", 5000, "", 0},
      {"udp://[::]:5000", CONNECTION_MODE_UNSET, PROTOCOL_UDP, CONNECTION_MODE_LISTENER, "::", 5000, "", 0},
      {"udp://239.1.1.1:5000?mode=listener", CONNECTION_MODE_UNSET, PROTOCOL_UDP, CONNECTION_MODE_LISTENER,
       "239.1.1.1", 5000, "", 0},
      {"udp://239.1.1.1:5000?mode=server", CONNECTION_MODE_UNSET, PROTOCOL_UDP, CONNECTION_MODE_LISTENER,
       "239.1.1.1", 5000, "", 0},
      {"udp://239.1.1.1:5000?mode=", CONNECTION_MODE_UNSET, PROTOCOL_UDP, CONNECTION_MODE_CALLER, "", 0,
       "239.1.1.1", 5000},
      {"TCP://10.0.0.1:80#frag", CONNECTION_MODE_UNSET, PROTOCOL_TCP, CONNECTION_MODE_CALLER, "", 0, "10.0.0.1", 80},
      {"udp://10.0.0.1:1234", CONNECTION_MODE_LISTENER, PROTOCOL_UDP, CONNECTION_MODE_LISTENER, "10.0.0.1", 1234,
       "", 0},
      {"udp://h:1234?foo=bar&localport=6000", CONNECTION_MODE_UNSET, PROTOCOL_UDP, CONNECTION_MODE_CALLER, "", 6000,
       "h", 1234},
      {"udp://h:1234?remoteport=99&rhost=other", CONNECTION_MODE_UNSET, PROTOCOL_UDP, CONNECTION_MODE_CALLER, "", 0,
       "other", 99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    SocketParams params;
    SocketParams::Messages messages;
    // A failed parse ends the test here, so the fields below are not compared after a refusal; the
    // messages are printed to show the reason.
    ASSERT_TRUE(params.FromURL(c.url, messages, c.defaultMode)) << Joined(messages);
    EXPECT_EQ(params.protocol, c.protocol);
    EXPECT_EQ(params.connectionMode, c.mode);
    EXPECT_EQ(params.localHost, c.localHost);
    EXPECT_EQ(params.localPort, c.localPort);
    EXPECT_EQ(params.remoteHost, c.remoteHost);
    EXPECT_EQ(params.remotePort, c.remotePort);
  }
}

// A refused URL with its complete message list, in the order in which the messages are added.
struct FailCase {
  const char* url;
  ConnectionMode defaultMode;
  std::vector<std::string> messages;
};

TEST(SocketParams, RefusesBadURLsWithTheirMessages) {
  // A URL without a port reaches the check as -1, which is why that message quotes '-1'. Mode
  // words in a URL are case-sensitive, so 'Listener' is refused. The last URL is well formed, but
  // a caller needs a remote host: it fails the final validation and yields the summary followed by
  // the reason.
  const FailCase cases[] = {
      {"tcp://host", CONNECTION_MODE_UNSET, {kPrefix + "Invalid Port: '-1'."}},
      // The URI parser itself refuses a port outside 1..65535.
      {"tcp://host:0", CONNECTION_MODE_UNSET, {kPrefix + "URL Parser Failure: 'PARSER_STATUS_RANGE_INVALID'."}},
      {"ftp://host:21", CONNECTION_MODE_UNSET, {kPrefix + "InValid/UnSupported URI Scheme: 'ftp'."}},
      {"udp://u:p@host:21", CONNECTION_MODE_UNSET, {kPrefix + "URI Error: Unuspported user/password."}},
      {"udp://host:21/path", CONNECTION_MODE_UNSET, {kPrefix + "URI Error: Unuspported path."}},
      {"udp://239.1.1.1:5000?mode=Listener", CONNECTION_MODE_UNSET,
       {kPrefix + "Invalid Connection Mode: 'Listener'."}},
      {"udp://h:5000?broadcast=maybe", CONNECTION_MODE_UNSET, {kPrefix + "Invalid Broadcast Option Value: 'maybe'."}},
      {"udp://:5000", CONNECTION_MODE_CALLER,
       {"SocketParams Validation Failure.", kPrefix + "Remote Host not set for Caller Mode."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    SocketParams params;
    // Any value other than -1 serves here, because -1 is what a successful parse writes.
    params.maxConnections = 5;
    SocketParams::Messages messages;
    EXPECT_FALSE(params.FromURL(c.url, messages, c.defaultMode));
    // Compares the whole list, so an extra, missing or reordered message fails the case too.
    EXPECT_EQ(std::vector<std::string>(messages.begin(), messages.end()), c.messages);
    EXPECT_EQ(params.maxConnections, 5) << "a failed parse leaves the object as it was";
  }
}

// A bad optional value does not refuse the URL: FromURL returns true, adds a message and leaves
// the field at its default.
TEST(SocketParams, KeepsParsingPastBadOptionalValues) {
  struct Case {
    const char* url;
    const char* message;
  };
  // 4294967296 is 2^32 and would become 0 if cut to 32 bits; 2147483648 is 2^31 and would turn
  // negative as a signed number.
  const Case cases[] = {
      {"udp://239.1.1.1:5000?mode=listener&ttl=300",
       "Query Parameter Value Our of Range: Param='ttl' Value='300' Range:[0,255]."},
      {"udp://239.1.1.1:5000?ttl=-5", "Query Parameter Value Our of Range: Param='ttl' Value='-5' Range:[0,255]."},
      {"udp://h:5000?ttl=", "Query Parameter Missing Value for: 'ttl'"},
      {"udp://h:5000?tos=abc", "Query Parameter Invalid Value: Param='tos' Value='abc'"},
      {"udp://h:5000?localport=70000", "Query Parameter Value Our of Range: Param='localport' Value='70000' Range:[0,65535]."},
      // A size held in 32 bits must not wrap into a small or negative number.
      {"udp://h:5000?sndbuf=4294967296",
       "Query Parameter Value Our of Range: Param='sndbuf' Value='4294967296' Range:[0,2147483647]."},
      {"udp://h:5000?rcvbuf=2147483648",
       "Query Parameter Value Our of Range: Param='rcvbuf' Value='2147483648' Range:[0,2147483647]."},
      {"udp://h:5000?ipv6only=1", "UnExpected QueryParameter With Value: 'ipv6only=1'."},
      {"udp://h:5000?ipstack=nonsense", "Invalid|Unrecognized IPStackPreference: 'nonsense'."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    SocketParams params;
    params.maxConnections = 5;
    SocketParams::Messages messages;
    ASSERT_TRUE(params.FromURL(c.url, messages, CONNECTION_MODE_UNSET));
    // The table omits the prefix and either form is accepted, so this check does not tell which
    // messages carry it.
    EXPECT_TRUE(Contains(messages, kPrefix + c.message) || Contains(messages, c.message)) << Joined(messages);
    EXPECT_EQ(params.ttl, -1);
    EXPECT_EQ(params.sendBufferSize, -1);
    EXPECT_EQ(params.recvBufferSize, -1);
    // 70000 must not be cut to 16 bits, which would give 4464. The check is limited to this case
    // because the listener case rightly has local port 5000.
    if (std::string(c.url).find("localport") != std::string::npos) {
      EXPECT_EQ(params.localPort, 0);
    }
    EXPECT_EQ(params.maxConnections, -1) << "a successful parse resets the connection limit";
  }
  // One object is parsed into twice: the second URL must bring the preference from IPV6_ONLY back
  // to UNSET, so nothing leaks from an earlier parse. "ipv6only=1" draws a message in the table
  // above, yet still takes effect here.
  SocketParams params;
  ASSERT_TRUE(params.FromURL("udp://h:5000?ipv6only=1&sndbuf=2147483647", CONNECTION_MODE_UNSET));
  EXPECT_EQ(params.ipStackPreference, Resolver::IPSTACK_PREFERENCE_IPV6_ONLY);
  EXPECT_EQ(params.sendBufferSize, 2147483647);
  ASSERT_TRUE(params.FromURL("udp://h:5000?ipstack=nonsense", CONNECTION_MODE_UNSET));
  EXPECT_EQ(params.ipStackPreference, Resolver::IPSTACK_PREFERENCE_UNSET);
}

// The bare name means true, and "broad" and "ipbroadcast" are accepted as other names for it. An
// unrecognised word such as 'maybe' refuses the URL instead, as the table of bad URLs shows.
TEST(SocketParams, ReadsBroadcastWords) {
  struct Case {
    const char* query;
    bool broadcast;
  };
  const Case cases[] = {{"broadcast", true}, {"broadcast=yes", true}, {"broad=off", false}, {"ipbroadcast=unset", false}};
  for (const auto& c : cases) {
    SocketParams params;
    ASSERT_TRUE(params.FromURL(std::string("udp://h:5000?") + c.query, CONNECTION_MODE_UNSET)) << c.query;
    EXPECT_EQ(params.broadcast, c.broadcast) << c.query;
  }
}

TEST(SocketParams, ConstructsTheNormalisedURL) {
  struct Case {
    const char* url;
    ConnectionMode defaultMode;
    const char* expected;
  };
  const Case cases[] = {
      {"udp://0.0.0.0:5000", CONNECTION_MODE_UNSET, "udp://:5000"},
      {"udp://:5000", CONNECTION_MODE_UNSET, "udp://:5000"},
      {"udp://10.0.0.1:5000?ttl=16", CONNECTION_MODE_LISTENER, "udp://10.0.0.1:5000?mode=listener&ttl=16"},
      {"udp://h:1234?foo=bar&localport=6000", CONNECTION_MODE_UNSET, "udp://h:1234?localport=6000"},
      {"tcp://[::1]:9000?ttl=0&ipv4pref&broadcast&ssm=10.1.1.1", CONNECTION_MODE_UNSET,
       "tcp://[::1]:9000?ipstack=ipv4pref&ssm=10.1.1.1&broadcast"},
      {"udp://[::]:5000", CONNECTION_MODE_UNSET, "udp://[::]:5000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    SocketParams params;
    ASSERT_TRUE(params.FromURL(c.url, c.defaultMode));
    std::string url;
    ASSERT_TRUE(params.ConstructURL(url));
    EXPECT_EQ(url, c.expected);
  }
  // An object that was never parsed has no URL. The call must empty the stale output and report
  // both missing values, not stop at the first.
  SocketParams empty;
  std::string url = "stale";
  SocketParams::Messages messages;
  EXPECT_FALSE(empty.ConstructURL(url, messages));
  EXPECT_EQ(url, "");
  EXPECT_TRUE(Contains(messages, kPrefix + "Protocol is not set."));
  EXPECT_TRUE(Contains(messages, kPrefix + "Connection Mode is not set."));
}

TEST(SocketParams, DumpsTheValues) {
  SocketParams params;
  // The unknown "zz" must be missing from the URL line of the dump but open the section of unused
  // parameters.
  ASSERT_TRUE(params.FromURL("udp://:5000?ttl=7&zz=1", CONNECTION_MODE_UNSET));
  const std::string text = params.Dump();
  EXPECT_NE(text.find("ZVMAF:SOCKETIO:SocketParams:\n    URL: 'udp://:5000?ttl=7'\n    Protocol: udp\n"
                      "    Connection Mode: listener\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("    TTL: 7\n"), std::string::npos);
  EXPECT_NE(text.find("    UnUsedQueryParams:\n"), std::string::npos);
}

// Names match in any case, with or without the "protocol_" prefix, and by a single letter such as
// "C". Unknown text and a null pointer give the UNSET value.
TEST(SocketIOEnumerations, MapTextsAndMessages) {
  EXPECT_EQ(ProtocolFromString("protocol_tcp"), PROTOCOL_TCP);
  EXPECT_EQ(ProtocolFromString("Udp"), PROTOCOL_UDP);
  EXPECT_EQ(ProtocolFromString("sctp"), PROTOCOL_UNSET);
  EXPECT_STREQ(ProtocolToString(12), "UNKNOWN");
  EXPECT_EQ(ConnectionModeFromString("Server"), CONNECTION_MODE_LISTENER);
  EXPECT_EQ(ConnectionModeFromString("C"), CONNECTION_MODE_CALLER);
  EXPECT_EQ(ConnectionModeFromString("default-x"), CONNECTION_MODE_UNSET);
  EXPECT_EQ(ConnectionModeFromString(static_cast<const char*>(nullptr)), CONNECTION_MODE_UNSET);
  EXPECT_EQ(ProtocolToPB(PROTOCOL_UDP), socketio::proto::PROTOCOL_UDP);
  EXPECT_EQ(ConnectionModeFromPB(socketio::proto::CONNECTION_MODE_LISTENER), CONNECTION_MODE_LISTENER);
  // Values outside the enumeration map to UNSET and write a line to stderr, so the capture has to
  // start before both calls and be read after them.
  testing::internal::CaptureStderr();
  EXPECT_EQ(ProtocolToPB(7), socketio::proto::PROTOCOL_UNSET);
  EXPECT_EQ(ConnectionModeToPB(7), socketio::proto::CONNECTION_MODE_UNSET);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ProtocolToPB(): FIXME\n"), std::string::npos) << err;
  EXPECT_NE(err.find("ConnectionModeToPB(): FIXME\n"), std::string::npos) << err;
}

}  // namespace
}  // namespace SocketIO
}  // namespace zvmaf
