/*
 * Runs rist URLs through the parser and compares the resulting ConfigParams record, its canonical
 * URL and its printed dump with literal expectations. Most tests are tables walked by one loop,
 * with the URL or word in the failure message so that a failing row can be found. Where warnings
 * and refusals matter, both a capturing logger set as LogTarget and the captured console stream
 * are checked. Dump also serves as the equality check between whole records, so a field it did not
 * print would escape those comparisons. The tests share no state and can run in any order.
 */
#include "zvmaf/librist/zvmaf_librist_config_params.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/zvmaf_uri.pb.h"
#include "zvmaf/common/zvmaf_uri.h"
#include "zvmaf_librist_test_support.h"

namespace {

using zvmaf::SharedPointer;
using zvmaf::librist::ConfigParams;
using zvmaf::librist::ConstructURIParams;
using zvmaf_librist_test::AllText;
using zvmaf_librist_test::CapturingLogger;
using zvmaf_librist_test::ParsedParams;
using zvmaf_librist_test::CountAt;
namespace rist = zvmaf::librist;

// The address part: who calls whom, from the host alone or from a mode pair, which never
// moves the addresses. librist writes a listener as "rist://@host:port"; the engine's URI
// parser reads that "@" as the end of an empty user information and delivers the bare host.
TEST(RistConfigParams, AddressPartFollowsTheHost) {
  {
    // This block checks the general URI parser by itself, so that a failure here tells a change in
    // that parser apart from a change in how ConfigParams reads the host.
    zvmaf::proto::ParsedURI parsed;
    zvmaf::URI::ParseParams options;
    options.parsePathParameters_ = false;
    ASSERT_TRUE(zvmaf::URI::Parse(&parsed, "rist://@127.0.0.1:7000", options));
    EXPECT_EQ(parsed.host(), "127.0.0.1");
    EXPECT_EQ(parsed.user_info(), "");
    EXPECT_EQ(parsed.port(), "7000");
  }
  // Each row gives both address pairs, so a host that lands in the wrong pair fails as surely as
  // one that is lost.
  struct Case {
    const char* url;
    int32_t mode;
    const char* localAddress;
    const char* localPort;
    const char* remoteHost;
    const char* remotePort;
  };
  const Case cases[] = {
      {"rist://:5000", rist::CONNECTION_MODE_LISTENER, "0.0.0.0", "5000", "", ""},
      {"rist://", rist::CONNECTION_MODE_LISTENER, "0.0.0.0", "", "", ""},
      {"rist://0.0.0.0:5000", rist::CONNECTION_MODE_LISTENER, "0.0.0.0", "5000", "", ""},
      {"rist://[::]:5000", rist::CONNECTION_MODE_LISTENER, "::", "5000", "", ""},
      // librist's listener form: the "@" before the host.
      {"rist://@127.0.0.1:7000", rist::CONNECTION_MODE_LISTENER, "127.0.0.1", "7000", "", ""},
      {"rist://@0.0.0.0:7000", rist::CONNECTION_MODE_LISTENER, "0.0.0.0", "7000", "", ""},
      {"rist://10.0.0.1:5000", rist::CONNECTION_MODE_CALLER, "", "", "10.0.0.1", "5000"},
      {"rist://host.example", rist::CONNECTION_MODE_CALLER, "", "", "host.example", ""},
      {"rist://10.0.0.1:5000?mode=listener", rist::CONNECTION_MODE_LISTENER, "", "", "10.0.0.1", "5000"},
      {"rist://:5000?mode=caller&remotehost=h&rport=9", rist::CONNECTION_MODE_CALLER, "0.0.0.0", "5000", "h",
       "9"},
  };
  for (const Case& c : cases) {
    const ConfigParams p = ParsedParams(c.url);
    EXPECT_EQ(p.ConnectionMode, c.mode) << c.url;
    EXPECT_EQ(p.LocalAddress, c.localAddress) << c.url;
    EXPECT_EQ(p.LocalPort, c.localPort) << c.url;
    EXPECT_EQ(p.RemoteHost, c.remoteHost) << c.url;
    EXPECT_EQ(p.RemotePort, c.remotePort) << c.url;
    // None of these URLs says whether this end sends or receives, so SideMode must stay unset
    // whatever the connection mode is.
    EXPECT_EQ(p.SideMode, rist::SIDE_MODE_UNSET) << c.url;
  }
}

// Keys match without regard to case, by their beginning and in the order of the key table.
TEST(RistConfigParams, QueryKeysReachTheirFieldsInTableOrder) {
  using Check = std::function<bool(const ConfigParams&)>;
  // A check per row lets it look at just the fields it concerns, including a neighbour that must
  // stay untouched. Through this signature the lambdas' auto& binds to a const record, so a check
  // cannot alter it.
  struct Case {
    const char* query;
    Check check;
  };
  // Several rows use keys that begin alike, and so hold the table's order: congmin=3 must reach
  // RetryMin while cong=normal sets the congestion mode, cmod=off sets that mode while
  // cmode=listener sets the connection mode, and secret-bits=2 must set KeyLength without touching
  // the passphrase that secret fills. Key lengths may be given in bytes or bits: 32 and 256 both
  // end as 256, 16 ends as 128, and so does 192. The recovery-kbps-max and max-bitrate rows each
  // check that the other's field stayed at -1.
  const Case cases[] = {
      {"CONNECTION=listener", [](auto& p) { return p.ConnectionMode == rist::CONNECTION_MODE_LISTENER; }},
      {"Mode=L", [](auto& p) { return p.ConnectionMode == rist::CONNECTION_MODE_LISTENER; }},
      {"connmode=server", [](auto& p) { return p.ConnectionMode == rist::CONNECTION_MODE_LISTENER; }},
      {"congmin=3", [](auto& p) { return p.RetryMin == 3 && p.ConnectionMode == rist::CONNECTION_MODE_CALLER; }},
      {"cong=normal", [](auto& p) { return p.CongestionControlMode == rist::CONGESTION_CONTROL_NORMAL; }},
      {"cc-mode=aggressive", [](auto& p) { return p.CongestionControlMode == rist::CONGESTION_CONTROL_AGGRESSIVE; }},
      {"cc-mode=fast", [](auto& p) { return p.CongestionControlMode == rist::CONGESTION_CONTROL_AGGRESSIVE; }},
      {"cc-mode=2", [](auto& p) { return p.CongestionControlMode == rist::CONGESTION_CONTROL_AGGRESSIVE; }},
      {"cmod=off", [](auto& p) { return p.CongestionControlMode == rist::CONGESTION_CONTROL_OFF; }},
      {"cmode=listener", [](auto& p) { return p.ConnectionMode == rist::CONNECTION_MODE_LISTENER; }},
      {"bloat=s", [](auto& p) { return p.CongestionControlMode == rist::CONGESTION_CONTROL_OFF; }},
      {"recovery-mode=2", [](auto& p) { return p.RecoveryMode == rist::RECOVERY_MODE_TIME; }},
      {"recovery=off", [](auto& p) { return p.RecoveryMode == rist::RECOVERY_MODE_OFF; }},
      {"recovery-kbps-max=900", [](auto& p) { return p.RecoveryBitrateMax == 900 && p.RecoveryBitrateReturn == -1; }},
      {"max-bitrate=800", [](auto& p) { return p.RecoveryBitrateReturn == 800 && p.RecoveryBitrateMax == -1; }},
      {"reorder=70", [](auto& p) { return p.RecoveryReorderBuffer == 70; }},
      {"minbuf=100&maxbuf=900", [](auto& p) { return p.RecoveryMSMin == 100 && p.RecoveryMSMax == 900; }},
      {"rttmin=5&max-rtt=40", [](auto& p) { return p.RecoveryRTTMSMin == 5 && p.RecoveryRTTMSMax == 40; }},
      {"weight=default", [](auto& p) { return p.Weight == -1; }},
      {"weight=+7", [](auto& p) { return p.Weight == 7; }},
      {"bmax=30", [](auto& p) { return p.RetryMax == 30; }},
      {"tm=rtc", [](auto& p) { return p.TimingMode == rist::TIMING_MODE_RTC; }},
      {"tim=a", [](auto& p) { return p.TimingMode == rist::TIMING_MODE_ARRIVAL; }},
      {"keylength=32", [](auto& p) { return p.KeyLength == 256; }},
      {"keylength=256", [](auto& p) { return p.KeyLength == 256; }},
      {"keylength=16", [](auto& p) { return p.KeyLength == 128; }},
      {"keylength=192", [](auto& p) { return p.KeyLength == 128; }},
      {"keylength=def", [](auto& p) { return p.KeyLength == 128; }},
      {"keylength=0", [](auto& p) { return p.KeyLength == 0; }},
      {"secret-bits=2", [](auto& p) { return p.KeyLength == 256 && p.Passphrase.empty(); }},
      {"encryption=abc", [](auto& p) { return p.Passphrase == "abc" && p.KeyLength == -1; }},
      {"secret=Top%20S", [](auto& p) { return p.Passphrase == "Top S"; }},
      {"pw=a&passphrase=b", [](auto& p) { return p.Passphrase == "b"; }},
      {"flowid=auto", [](auto& p) { return p.FlowID == 0; }},
      {"flow=4294967295", [](auto& p) { return p.FlowID == 4294967295u; }},
      {"virt-src-port=65535", [](auto& p) { return p.VirtSrcPort == 65535; }},
      {"stream-id=10", [](auto& p) { return p.VirtDstPort == 10; }},
      {"session-timeout=3000&keepalive=500",
       [](auto& p) { return p.SessionTimeOutMS == 3000 && p.KeepAliveIntervalMS == 500; }},
      {"maxclients=-7", [](auto& p) { return p.MaxClients == -7; }},
      {"max-s=2", [](auto& p) { return p.MaxClients == 2; }},
      {"loglevel=quiet", [](auto& p) { return p.LogLevel == rist::LOG_LEVEL_DISABLE; }},
      {"verbose=d", [](auto& p) { return p.LogLevel == rist::LOG_LEVEL_DEBUG; }},
      {"profile=0", [](auto& p) { return p.RistProfile == rist::PROFILE_SIMPLE; }},
      {"rist-profile=main", [](auto& p) { return p.RistProfile == rist::PROFILE_MAIN; }},
      {"cname=AbC&miface=eth0", [](auto& p) { return p.CName == "AbC" && p.MIface == "eth0"; }},
      {"localaddress=1.2.3.4&lport=9", [](auto& p) { return p.LocalAddress == "1.2.3.4" && p.LocalPort == "9"; }},
      // Numbers ignore surrounding blanks, texts keep them.
      {"weight=%205%20&cname=%20x%20", [](auto& p) { return p.Weight == 5 && p.CName == " x "; }},
      // Later pairs overwrite earlier ones.
      {"weight=1&weight=2", [](auto& p) { return p.Weight == 2; }},
  };
  for (const Case& c : cases) {
    // The base address makes a caller, so a row that expects LISTENER shows the query overriding
    // what the host gave, and the congmin row's check for CALLER shows that the key did not reach
    // the mode.
    const std::string url = std::string("rist://10.0.0.1:5000?") + c.query;
    EXPECT_TRUE(c.check(ParsedParams(url))) << url;
  }
}

// A value that does not parse warns (console and log target) and keeps the field; the URL is
// still accepted.
TEST(RistConfigParams, BadValuesWarnAndKeepTheField) {
  // The warning is the text the log target receives, up to its newline; the console line carries
  // more in front of it.
  struct Case {
    const char* query;
    const char* warning;
  };
  // The rows sit at the edges of what is accepted. Ports 0 and 65536 fail where 65535 passes
  // above, flowid=-1 must not wrap round to the valid 4294967295, 99999999999 does not fit 32
  // bits, and 1x must not be read as 1. The Latency row shows that an unknown key can be a mere
  // warning, and that the key is echoed in the case it was written in; the table of refused URLs
  // has unknown keys that are not let through.
  const Case cases[] = {
      {"recovery-mode=bytes", "ZVMAF:LIBRIST: Unrecognized RIST recovery type: 'bytes'\n"},
      {"cc-mode=x", "ZVMAF:LIBRIST: Unrecognized RIST congestion control mode: 'x'\n"},
      {"keylength=x", "ZVMAF:LIBRIST: Unrecognized RIST encpryption key length: 'x'\n"},
      {"virt-src-port=0", "ZVMAF:LIBRIST: Unrecognized RIST virtual source port: '0'\n"},
      {"virt-src-port=65536", "ZVMAF:LIBRIST: Unrecognized RIST virtual source port: '65536'\n"},
      {"virt-dst-port=-5", "ZVMAF:LIBRIST: Unrecognized RIST virtual destination port: '-5'\n"},
      {"loglevel=2", "ZVMAF:LIBRIST: Unrecognized RIST log level: '2'\n"},
      {"mode=", "ZVMAF:LIBRIST: RIST URI connection mode missing value.\n"},
      {"mode=sideways", "ZVMAF:LIBRIST: Unrecognized RIST connection mode: 'sideways'\n"},
      {"weight=1x", "ZVMAF:LIBRIST: Unrecognized value RIST weight: '1x'\n"},
      {"flowid=-1", "ZVMAF:LIBRIST: Unrecognized RIST FlowID: '-1'\n"},
      {"maxclients=99999999999", "ZVMAF:LIBRIST: Unrecognized RIST max num clients: '99999999999'\n"},
      {"Latency=20", "ZVMAF:LIBRIST: Unrecognized RIST URI parameter: 'Latency'\n"},
  };
  for (const Case& c : cases) {
    ConfigParams params;
    // A fresh logger for each row keeps the count of exactly one below from including an earlier
    // row's warning.
    auto logger = CapturingLogger::Create();
    params.LogTarget = logger;
    const std::string url = std::string("rist://10.0.0.1:5000?") + c.query;
    // Warnings are expected on standard output, while the errors of refused URLs are looked for on
    // standard error. Both the log target and the capture have to be in place before SetURI runs,
    // since it warns while parsing.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(params.SetURI(url)) << url;
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(CountAt(*logger, c.warning, zvmaf::Logger::LEVEL_WARNING), 1u) << url;
    EXPECT_NE(console.find("WARN:"), std::string::npos) << url;
    EXPECT_NE(console.find("SetURI(): " + std::string(c.warning)), std::string::npos) << console;
    // The expected record is a default one plus the three fields the bare address sets. Comparing
    // dumps covers the printed fields at once, so a bad value that leaked into a neighbour shows
    // too. The differing LogTarget does not disturb this, as Dump does not print it.
    ConfigParams defaults;
    defaults.ConnectionMode = rist::CONNECTION_MODE_CALLER;
    defaults.RemoteHost = "10.0.0.1";
    defaults.RemotePort = "5000";
    EXPECT_EQ(params.Dump(), defaults.Dump()) << url;
  }
}

// Refused URLs return false with an error, leaving the record at its defaults but for the log
// target; a second SetURI starts from the defaults again.
TEST(RistConfigParams, RefusedURLsLeaveTheDefaults) {
  // The error is searched for within the console text, so a row may give just the beginning of a
  // message, as the one with the unclosed bracket does.
  struct Case {
    const char* url;
    const char* error;
  };
  // What an error may quote depends on where the secret ends up. With ":" or "%3D" in place of
  // "=", key and secret form a single item, so even the parameter's name has to be printed as
  // OBSCURED; in "secrte=" the "=" still parts them and the key can be named. When "?" or ";"
  // joins a second setting to a value, the message names the key holding that value and leaves the
  // value out.
  const Case cases[] = {
      {"srt://10.0.0.1:5000?weight=3", "ZVMAF:LIBRIST: Invalid RIST URI scheme: srt\n"},
      {"rist://user:pw@10.0.0.1:5000", "ZVMAF:LIBRIST: RIST URI doesn't support user/password.\n"},
      {"rist://10.0.0.1:5000/path", "ZVMAF:LIBRIST: RIST URI doesn't support a path.\n"},
      {"rist://[::1:5000", "ZVMAF:LIBRIST: Error Parsing RIST URI"},
      // A secret one slip off would leave the receiver open to plain senders: refused, and no
      // line holds it.
      {"rist://@:5000?passphrase:S3cretWord", "ZVMAF:LIBRIST: Unrecognized RIST URI parameter: 'OBSCURED'\n"},
      {"rist://@:5000?passphrase%3DS3cretWord", "ZVMAF:LIBRIST: Unrecognized RIST URI parameter: 'OBSCURED'\n"},
      {"rist://@:5000?secrte=S3cretWord", "ZVMAF:LIBRIST: Unrecognized RIST URI parameter: 'secrte'\n"},
      {"rist://@:5000?secret=", "ZVMAF:LIBRIST: RIST URI passphrase missing value.\n"},
      {"rist://@:5000?cname=a?secret=S3cretWord", "ZVMAF:LIBRIST: RIST URI settings run together in the value of 'cname'\n"},
      {"rist://@:5000?cname=a;secret=S3cretWord", "ZVMAF:LIBRIST: RIST URI settings run together in the value of 'cname'\n"},
      {"rist://@:5000?cname=a&S3cretWord", "ZVMAF:LIBRIST: RIST URI item without a value: 'OBSCURED'\n"},
      {"rist://h:1?remotehost=a%3Fsecret%3DS3cretWord",
       "ZVMAF:LIBRIST: RIST URI settings run together in the value of 'remotehost'\n"},
  };
  for (const Case& c : cases) {
    ConfigParams params;
    auto logger = CapturingLogger::Create();
    params.LogTarget = logger;
    // A good URL goes in first, so that the comparison with a default record below proves that the
    // refused call cleared weight and cname, rather than finding nothing to clear.
    ASSERT_TRUE(params.SetURI("rist://h:1?weight=4&cname=x"));
    // The capture begins after the good call, so the console text belongs to the refusal alone.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(params.SetURI(c.url)) << c.url;
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_EQ(CountAt(*logger, c.error, zvmaf::Logger::LEVEL_ERROR), 1u) << c.url;
    EXPECT_NE(console.find(c.error), std::string::npos) << console;
    // The planted word must be missing from the console and from the logger alike, since a message
    // could be masked on one way out and not on the other.
    EXPECT_EQ(console.find("S3cretWord"), std::string::npos) << console;
    EXPECT_EQ(logger->All().find("S3cretWord"), std::string::npos) << c.url;
    EXPECT_EQ(params.Dump(), ConfigParams().Dump()) << c.url;
    // The log target is absent from the dump, so its survival needs a check of its own, by
    // identity of the pointer.
    EXPECT_EQ(params.LogTarget.Get(), logger.Get());
  }
}

// Calls the word parsers directly, without the URL decoding and the warnings that SetURI puts
// around them; here a word without a match shows as UNSET alone.
TEST(RistConfigParams, WordParsersFollowTheirTables) {
  // The parsers share one signature, so a plain function pointer lets a single table cover them
  // all.
  struct Case {
    int32_t (*parse)(const char*);
    const char* word;
    int32_t expected;
  };
  // The tables differ in how loosely they match: "Mx" still gives the main profile, but
  // "listening" and "sources" give UNSET although "l" and the full words are near. Numbers are
  // words like the others and follow no common scale: 1 means OFF for the recovery mode, NORMAL
  // for congestion control and ARRIVAL for timing. Both the empty and the null word must come back
  // as UNSET, so a caller of LogLevelFromString need not test for null first.
  const Case cases[] = {
      {rist::SideModeFromString, "TX", rist::SIDE_MODE_SENDER},
      {rist::SideModeFromString, "r", rist::SIDE_MODE_RECEIVER},
      {rist::SideModeFromString, "unset", rist::SIDE_MODE_UNSET},
      {rist::ConnectionModeFromString, "Client", rist::CONNECTION_MODE_CALLER},
      {rist::ConnectionModeFromString, "s", rist::CONNECTION_MODE_LISTENER},
      {rist::ConnectionModeFromString, "listening", rist::CONNECTION_MODE_UNSET},
      {rist::RistProfileFromString, "-1", rist::PROFILE_UNSET},
      {rist::RistProfileFromString, "2", rist::PROFILE_ADVANCED},
      {rist::RistProfileFromString, "Mx", rist::PROFILE_MAIN},
      {rist::RecoveryModeFromString, "1", rist::RECOVERY_MODE_OFF},
      {rist::RecoveryModeFromString, "disabled", rist::RECOVERY_MODE_OFF},
      {rist::RecoveryModeFromString, "3", rist::RECOVERY_MODE_TIME},
      {rist::RecoveryModeFromString, "bytes", rist::RECOVERY_MODE_UNSET},
      {rist::CongestionControlModeFromString, "first", rist::CONGESTION_CONTROL_NORMAL},
      {rist::CongestionControlModeFromString, "1", rist::CONGESTION_CONTROL_NORMAL},
      {rist::CongestionControlModeFromString, "slow", rist::CONGESTION_CONTROL_OFF},
      {rist::CongestionControlModeFromString, "default", rist::CONGESTION_CONTROL_UNSET},
      {rist::TimingModeFromString, "0", rist::TIMING_MODE_SOURCE},
      {rist::TimingModeFromString, "sources", rist::TIMING_MODE_UNSET},
      {rist::TimingModeFromString, "1", rist::TIMING_MODE_ARRIVAL},
      {rist::LogLevelFromString, "disable", rist::LOG_LEVEL_DISABLE},
      {rist::LogLevelFromString, "debug", rist::LOG_LEVEL_DEBUG},
      {rist::LogLevelFromString, "100", rist::LOG_LEVEL_SIMULATE},
      {rist::LogLevelFromString, "Notice", rist::LOG_LEVEL_NOTICE},
      {rist::LogLevelFromString, "2", rist::LOG_LEVEL_UNSET},
      {rist::LogLevelFromString, "", rist::LOG_LEVEL_UNSET},
      {rist::LogLevelFromString, nullptr, rist::LOG_LEVEL_UNSET},
      // Nothing is trimmed.
      {rist::ConnectionModeFromString, " caller", rist::CONNECTION_MODE_UNSET},
  };
  for (const Case& c : cases) {
    // The null row gets a text of its own because a null char pointer must not be streamed to a
    // standard ostream.
    EXPECT_EQ(c.parse(c.word), c.expected) << (c.word != nullptr ? c.word : "(null)");
  }
  // The way back takes the constant's value, not the number used in a URL: AGGRESSIVE is 3 here,
  // while the key table above selects it with cc-mode=2. A value without a name, such as log level
  // 2, prints as INVALID instead of failing.
  EXPECT_STREQ(rist::LogLevelToString(2), "INVALID");
  EXPECT_STREQ(rist::CongestionControlModeToString(3), "AGGRESSIVE");
}

TEST(RistConfigParams, ToURIWritesTheCanonicalText) {
  struct Case {
    const char* url;
    const char* canonical;
    // Whether the canonical text parses back to the same record: a listener's own address
    // is written as the host, which a second parse reads as the remote host.
    bool stable = true;
  };
  const Case cases[] = {
      {"rist://host:5000?cname=abc&weight=5", "rist://host:5000?cname=abc&weight=5"},
      {"rist://0.0.0.0:5000", "rist://0.0.0.0:5000?mode=listener"},
      {"rist://host:5000?cc-mode=normal&tm=rtc", "rist://host:5000?cc-mode=normal"},
      {"rist://@127.0.0.1:7000", "rist://127.0.0.1:7000?mode=listener", false},
      {"rist://[::]:5000", "rist://[::]:5000?mode=listener"},
      {"rist://10.0.0.1:5000?mode=listener", "rist://:?remotehost=10.0.0.1&remoteport=5000", false},
      {"rist://h:1?lport=9&laddr=1.2.3.4&rist-profile=2&recovery-mode=off&reorder=10&recovery-kbps-max=2000"
       "&max-bitrate=300&minbuf=100&maxbuf=200&rttmin=5&rttmax=60&cc-mode=off&keylength=256&flowid=12"
       "&virt-src-port=3&virt-dst-port=4&session-timeout=7&keepalive=8&maxclients=2&loglevel=simulate"
       "&miface=eth0",
       "rist://h:1?localaddress=1.2.3.4&localport=9&miface=eth0&rist-profile=advanced&recovery-mode=off"
       "&recovery-reorder-buffer=10&recovery-kbps-max=2000&recovery-kbps-return=300&recovery-msmin=100"
       "&recovery-msmax=200&recovery-rttmsmin=5&recovery-rttmsmax=60&cc-mode=off&keylength=256&flowid=12"
       "&virt-src-port=3&virt-dst-port=4&session-timeout=7&keepalive=8&maxclients=2&loglevel=simulate"},
      // Values and keys are percent-encoded as query components; zero and unset values are left out.
      {"rist://h:1?cname=a%20b%26c&weight=0&maxclients=0&retry-min=4",
       "rist://h:1?cname=a%20b%26c&weight=0"},
  };
  for (const Case& c : cases) {
    // The old content shows whether ToURI replaces the string or merely appends to it.
    std::string out = "stale";
    ASSERT_TRUE(ParsedParams(c.url).ToURI(out)) << c.url;
    EXPECT_EQ(out, c.canonical) << c.url;
    std::string again;
    // Canonical text must parse and be written again for every row, including those where the
    // second text may differ from the first.
    ASSERT_TRUE(ParsedParams(out).ToURI(again)) << out;
    if (c.stable) {
      EXPECT_EQ(again, out);
    }
  }

  ConfigParams listener = ParsedParams("rist://:5000");
  // The option matters for callers: the listener's text is the same as without it, while the
  // caller gains mode=caller, which is otherwise implied.
  ConstructURIParams always;
  always.AlwaysIncludeMode = true;
  std::string out;
  ASSERT_TRUE(listener.ToURI(out, always));
  EXPECT_EQ(out, "rist://0.0.0.0:5000?mode=listener");
  ASSERT_TRUE(ParsedParams("rist://h:1").ToURI(out, always));
  EXPECT_EQ(out, "rist://h:1?mode=caller");

  // A record on which no URL was ever set cannot be written. The failure must also empty the
  // output, so that a caller who overlooks the result does not go on with an old URL.
  out = "stale";
  EXPECT_FALSE(ConfigParams().ToURI(out));
  EXPECT_EQ(out, "");
}

TEST(RistConfigParams, PassphraseIsObscuredOnRequestAndNeverDumped) {
  // The blank, "&" and "=" at the end would split or change the query if left as they are, so
  // getting the same secret back proves that escaping and parsing agree.
  const std::string secret = zvmaf_librist_test::RandomSecret() + " &=";
  std::string escaped;
  ASSERT_TRUE(zvmaf::URI::Escape(escaped, secret));
  const ConfigParams p = ParsedParams("rist://h:1?passphrase=" + escaped + "&keylength=128");
  EXPECT_EQ(p.Passphrase, secret);
  std::string out;
  ASSERT_TRUE(p.ToURI(out));
  // The passphrase comes after keylength although the URL gave it first: the order is that of the
  // canonical text, not of the input.
  EXPECT_EQ(out, "rist://h:1?keylength=128&passphrase=" + escaped);
  ConstructURIParams obscured;
  // Obscuring has to be asked for, since the default text must carry the real passphrase to be
  // usable as a URL. The other parameters stay as they were.
  obscured.ObscurePassphrase = true;
  ASSERT_TRUE(p.ToURI(out, obscured));
  EXPECT_EQ(out, "rist://h:1?keylength=128&passphrase=OBSCURED");
  // Searching for the first eight characters alone also catches a dump that prints just the
  // beginning of the secret.
  EXPECT_EQ(p.Dump().find(secret.substr(0, 8)), std::string::npos);
}

TEST(RistConfigParams, DumpPrintsEveryField) {
  ConfigParams p = ParsedParams(
      "rist://@:6000?cname=cam&recovery-mode=time&reorder=30&rttmin=4&rttmax=90&recovery-kbps-max=5000"
      "&max-bitrate=100&minbuf=500&maxbuf=800&weight=2&cc-mode=normal&retry-min=3&retry-max=9&tm=arrival"
      "&keylength=256&passphrase=x&flowid=77&virt-src-port=10&virt-dst-port=20&session-timeout=2500"
      "&keepalive=700&maxclients=3&loglevel=info&miface=lo&rist-profile=advanced");
  // Set by hand, as nothing in this URL sets the side mode.
  p.SideMode = rist::SIDE_MODE_RECEIVER;
  // The whole text is compared, so adding, moving or respacing a field in Dump means changing this
  // literal too. The passphrase is a single character yet prints as three stars, which shows that
  // the mask does not give away its length.
  EXPECT_EQ(p.Dump(),
            "ZVMAF:LIBRIST:ConfigParams\n"
            "  SideMode: RECEIVER\n"
            "  ConnectionMode: LISTENER\n"
            "    LocalAddress: \n"
            "    LocalPort: 6000\n"
            "    RemoteHost: \n"
            "    RemotePort: \n"
            "    MIface: lo\n"
            "  RistProfile: ADVANCED\n"
            "  CName: cam\n"
            "  RecoveryMode: TIME\n"
            "    RecoveryReorderBuffer: 30\n"
            "    RecoveryRTTMSMin: 4\n"
            "    RecoveryRTTMSMax: 90\n"
            "    RecoveryBitrateMax: 5000\n"
            "    RecoveryBitrateReturn: 100\n"
            "    RecoveryMSMin: 500\n"
            "    RecoveryMSMax: 800\n"
            "  Weight: 2\n"
            "  CongestionControl:\n"
            "    Mode: NORMAL\n"
            "    RetryMin:3\n"
            "    RetryMax:9\n"
            "  TimingMode: ARRIVAL\n"
            "  KeyLength: 256\n"
            "  Passphrase: ***\n"
            "  FlowID: 77\n"
            "  VirtSrcPort: 10\n"
            "  VirtDstPort: 20\n"
            "  SessionTimeOutMS: 2500\n"
            "  KeepAliveIntervalMS: 700\n"
            "  MaxClients: 3\n"
            "  LogLevel: INFO\n");
  // An unset passphrase prints as nothing instead of stars, so a dump still tells whether one is
  // set. KeyLength prints -1 when unset, distinct from the 0 that keylength=0 stores.
  const std::string defaults = ConfigParams().Dump();
  EXPECT_NE(defaults.find("  Passphrase: \n  FlowID: 0\n"), std::string::npos);
  EXPECT_NE(defaults.find("  KeyLength: -1\n"), std::string::npos);
}

}  // namespace
