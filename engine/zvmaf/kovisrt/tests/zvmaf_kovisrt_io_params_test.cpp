// The srt:// URL read into an end-point record and written back: the address forms, every
// key with its aliases, values out of range, the warnings, the URL and the dump text.
#include <gtest/gtest.h>

#include <string>

#include "zvmaf/io/zvmaf_resolver.h"
#include "zvmaf/common/zvmaf_uri_mask.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_io.h"
#include "zvmaf_kovisrt_test_support.h"

namespace {

using zvmaf::Resolver;
using zvmaf::kovisrt::io::BaseOpenParams;
namespace io = zvmaf::kovisrt::io;

// The record a URL gives, printed back with the mode always written: what was read.
std::string ReadBack(const std::string& url, bool* accepted = nullptr) {
  BaseOpenParams params;
  const bool ok = params.SetUri(url);
  if (accepted != nullptr) *accepted = ok;
  if (!ok) return "<refused>";
  BaseOpenParams::ConstructURIParams options;
  options.AlwaysIncludeMode = true;
  std::string out;
  EXPECT_TRUE(params.ToURI(out, options)) << url;
  return out;
}

// What SetUri made of a URL, and every line it wrote: the console's and its logger's.
struct Reading {
  bool accepted = false;
  std::string out;  // standard output
  std::string err;  // standard error
  zvmaf::SharedPointer<zvmaf_test::CapturingLogger> log = zvmaf_test::CapturingLogger::Create();
};
Reading ReadLogged(const std::string& url) {
  Reading reading;
  BaseOpenParams params;
  params.LogTarget = reading.log;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  reading.accepted = params.SetUri(url);
  reading.out = testing::internal::GetCapturedStdout();
  reading.err = testing::internal::GetCapturedStderr();
  return reading;
}

TEST(SrtParamsSetUri, AddressFormsAndModes) {
  struct Case {
    const char* url;
    int32_t mode;
    const char* localAddress;
    uint16_t localPort;
    const char* remoteHost;
    uint16_t remotePort;
  };
  const Case cases[] = {
      {"srt://:9000", io::LISTENER, "", 9000, "", 0},
      {"srt://0.0.0.0:9000", io::LISTENER, "0.0.0.0", 9000, "", 0},
      {"srt://[::]:9000", io::LISTENER, "::", 9000, "", 0},
      {"srt://10.1.2.3:9000", io::CALLER, "", 0, "10.1.2.3", 9000},
      {"SRT://10.1.2.3:9000?MODE=Listener", io::LISTENER, "10.1.2.3", 9000, "", 0},
      {"srt://10.1.2.3:9000?mode=rendezvous", io::RENDEZVOUS, "", 0, "10.1.2.3", 9000},
      // The address part wins over the address keys of its mode; the others stay.
      {"srt://10.1.2.3:9000?remoteport=7000&rhost=h&lport=5&laddr=10.0.0.9", io::CALLER,
       "10.0.0.9", 5, "10.1.2.3", 9000},
      // A listener's URL without a host binds the address its key gives, not every one.
      {"srt://:9000?localport=5000&localaddress=1.2.3.4", io::LISTENER, "1.2.3.4", 9000, "", 0},
      {"srt://127.0.0.1:9000?mode=listener&localaddress=1.2.3.4", io::LISTENER, "127.0.0.1", 9000, "", 0},
      {"srt://h:9?mode=server&mode=c", io::CALLER, "", 0, "h", 9},
  };
  for (const Case& c : cases) {
    BaseOpenParams params;
    ASSERT_TRUE(params.SetUri(c.url)) << c.url;
    EXPECT_EQ(params.ConnectionMode, c.mode) << c.url;
    EXPECT_EQ(params.LocalAddress, c.localAddress) << c.url;
    EXPECT_EQ(params.LocalPort, c.localPort) << c.url;
    EXPECT_EQ(params.RemoteHost, c.remoteHost) << c.url;
    EXPECT_EQ(params.RemotePort, c.remotePort) << c.url;
  }
}

TEST(SrtParamsSetUri, UnusableURLsAreRefusedWithTheirLine) {
  struct Case {
    const char* url;
    const char* line;
  };
  const Case cases[] = {
      {"srt://h", "SRT URI has missing or invalid port number"},
      {"srt://h:0", "Couldn't parse SRT URI: PARSER_STATUS_RANGE_INVALID"},
      {"srt://h:70000", "Couldn't parse SRT URI: PARSER_STATUS_RANGE_INVALID"},
      {"srt://u:p@h:1", "SRT URI doesn't support user/password."},
      {"srt://h:1/stream", "SRT URI doesn't support a path."},
      {"udp://h:1", "Invalid SRT URI scheme: udp"},
      {"srt://h:1?a=%", "Couldn't parse SRT URI: PARSER_STATUS_SYNTAX_ERROR"},
      // A key read as nothing would leave its setting out: a misspelt passphrase, a line
      // break pasted before one, a key no setting has.
      {"srt://:1?mode=listener&pasphrase=SecretPass1", "Unrecognized SRT URI parameter: 'pasphrase'."},
      {"srt://:1?mode=listener&\npassphrase=SecretPass1", "Unrecognized SRT URI parameter: '\npassphrase'."},
      {"srt://h:1?latency=200&side=x", "Unrecognized SRT URI parameter: 'side'."},
      {"srt://h:9?mode&mode=bogus", "SRT URI value of 'mode' cannot be read."},
  };
  for (const Case& c : cases) {
    auto log = zvmaf_test::CapturingLogger::Create();
    BaseOpenParams params;
    params.LogTarget = log;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(params.SetUri(c.url)) << c.url;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.line), std::string::npos) << c.url << ": " << err;
    EXPECT_EQ(log->Count(c.line, zvmaf::Logger::LEVEL_ERROR), 1u) << c.url;
    // The logger survives the reset to defaults.
    EXPECT_EQ(params.LogTarget.get(), log.get());
  }
}

// Every key and alias, read back through the canonical key ToURI writes.
TEST(SrtParamsSetUri, EveryKeyAndAliasReadsBack) {
  struct Case {
    const char* query;
    const char* expected;  // the query ToURI writes after "mode=caller"
  };
  const Case cases[] = {
      {"ipstack=ipv6pref", "&ipstack=ipv6pref"},
      {"ip-stack=4", "&ipstack=ipv4only"},
      {"ip=auto", ""},
      {"ipv4-preferred", "&ipstack=ipv4pref"},
      {"ip6-pref", "&ipstack=ipv6pref"},
      {"ip4-onlyerred", "&ipstack=ipv4only"},
      {"ipv6", "&ipstack=ipv6only"},
      {"dual-stack", "&ipstack=ipdual"},
      {"ip-sys", "&ipstack=ipsystem"},
      {"streamid=cam1", "&streamid=cam1"},
      {"sid=a%20b", "&streamidhexstr=612062"},
      {"streamidhex=41:42-43", "&streamid=ABC"},
      {"sidHexStr=41%2042", "&streamid=AB"},
      {"streamIDHexString=0a", "&streamidhexstr=0A"},
      {"latency=200", "&latency=200"},
      {"tsbpddelay=%20300%20", "&latency=300"},
      {"passphrase=0123456789", "&passphrase=0123456789"},
      {"pass=x", "&passphrase=x"},
      {"passphrasehex=41424344", "&passphrase=ABCD"},
      {"keylength=192", "&keylength=192"},
      {"pbkeylen=32", "&keylength=256"},
      {"enc=aes128", "&keylength=128"},
      {"key=none", ""},
      {"conntimeo=1000", "&conntimeo=1000"},
      {"ctimeo=2500", "&conntimeo=2500"},
      {"mss=1400", "&mss=1400"},
      {"mtu=1000", "&mss=1000"},
      {"ipmtu=76", "&mss=76"},
      {"fc=32", "&fc=32"},
      {"tsbpdmode=off", "&tsbpdmode=OFF"},
      {"tsbp=no", "&tsbpdmode=OFF"},
      {"srt-send=1000", "&srtsend=1000"},
      {"srtrcv=2000", "&srtrecv=2000"},
      {"udp-snd=3000", "&udpsend=3000"},
      {"udprecv=4000", "&udprecv=4000"},
      {"tlpktdrop=on", "&tlpktdrop=1"},
      {"too-late=TRISTATE_FALSE", "&tlpktdrop=0"},
      {"toolate=unknown", ""},
      {"irate=1000000", "&inputbw=1000000"},
      {"inputbw=5000", "&inputbw=5000"},
      {"nak=off", "&nakreport=OFF"},
      {"reportnak=d", "&nakreport=OFF"},
      {"overhead=50", "&oheadbw=50"},
      {"oheadbw=5", "&oheadbw=5"},
      {"maxbw=1000", "&maxbw=1000"},
      {"maxbw=auto", ""},
      {"tos=0", "&iptos=0"},
      {"ipttl=16", "&ipttl=16"},
      {"ttl=0", ""},
      {"interface=ETH0", "&interface=eth0"},
      {"nic=lo", "&interface=lo"},
      {"max-clients=3", "&maxclients=3"},
      {"maxclients=0", ""},
  };
  for (const Case& c : cases) {
    const std::string url = std::string("srt://10.0.0.1:9000?") + c.query;
    const std::string expected = std::string("srt://10.0.0.1:9000?mode=caller") + c.expected;
    testing::internal::CaptureStdout();
    const std::string got = ReadBack(url);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(got, expected) << url;
  }
}

// A value the record cannot read would have the default played in its place (a latency that
// took the passphrase written after it, a mode word no one knows opening a caller): the URL is
// refused, the value's own warning saying why and an error naming the key.
TEST(SrtParamsSetUri, AValueThatCannotBeReadRefusesTheURL) {
  struct Case {
    const char* query;
    const char* warning;
    bool accepted;
    const char* expected;  // after "mode=caller", where accepted
  };
  const Case cases[] = {
      {"latency=default", "SRT URI latency out of range default not in range [0, 2147483647]", false, ""},
      {"latency=", "SRT URI latency missing value", false, ""},
      {"latency=12ms", "SRT URI latency invalid value: 12ms", false, ""},
      {"latency=99999999999999999999", "SRT URI latency invalid value", false, ""},
      {"conntimeo=999", "SRT URI conntimeo out of range 999 not in range [1000, 2147483647]", false, ""},
      {"mss=75", "SRT URI mss out of range", false, ""},
      {"fc=31", "SRT URI fc out of range", false, ""},
      {"oheadbw=101", "SRT URI oheadbw out of range", false, ""},
      {"iptos=256", "SRT URI iptos out of range", false, ""},
      {"maxbw=-2", "SRT URI maxbw out of range", false, ""},
      {"maxclients=-2", "SRT URI maxclients out of range", false, ""},
      {"localport=5&localport=x", "SRT URI localport invalid value: x", false, ""},
      {"tsbpdmode=maybe", "SRT URI tsbpdmode invalid value: maybe", false, ""},
      {"tsbpdmode=off&tsbpdmode", "", true, ""},
      {"nakreport=perhaps", "SRT URI nak-report invalid value: perhaps", false, ""},
      {"tlpktdrop=1&tlpktdrop=x", "SRT URI too-late invalid value: x", false, ""},
      {"tlpktdrop=1&tlpktdrop=-", "", true, ""},
      {"keylength=AES128", "SRT URI key-length missing or invalid value: 'AES128'.", false, ""},
      {"keylength=16&keylength=", "SRT URI key-length missing or invalid value: ''.", false, ""},
      {"streamid=a&sidHexStr=414", "SRT URI streamid Invalid HexString '414'.", false, ""},
      {"streamid=", "SRT URI streamid missing value.", false, ""},
      {"passphrasehex=zz", "SRT URI passphrase Invalid HexString 'OBSCURED'.", false, ""},
      {"passphrase", "SRT URI passphrase missing value.", false, ""},
      {"passphrase=", "SRT URI passphrase missing value.", false, ""},
      {"mode=", "SRT URI connection mode missing value.", false, ""},
      {"mode=sideways", "SRT URI Unrecognized SRT connection mode: 'sideways'.", false, ""},
      {"mode=lisener", "SRT URI Unrecognized SRT connection mode: 'lisener'.", false, ""},
      {"ipstack=ip5", "SRT URI Invalid|Unrecognized IPStackPreference: 'ip5'.", false, ""},
      {"ipstack=dual", "SRT URI Dual Stack Not Supported in SRT. Assuming IPv6(Preferred)", true, "&ipstack=ipdual"},
      {"ipv4only=1", "SRT URI UnExpected QueryParameter With Value: 'ipv4only=1'.", true, "&ipstack=ipv4only"},
      {"ipv4only=0", "SRT URI UnExpected QueryParameter With Value: 'ipv4only=0'.", false, ""},
  };
  for (const Case& c : cases) {
    const std::string url = std::string("srt://10.0.0.1:9000?") + c.query;
    const Reading read = ReadLogged(url);
    EXPECT_EQ(read.accepted, c.accepted) << url;
    EXPECT_NE(read.out.find(c.warning), std::string::npos) << url << ": " << read.out;
    if (c.accepted) {
      EXPECT_EQ(ReadBack(url), std::string("srt://10.0.0.1:9000?mode=caller") + c.expected) << url;
    } else {
      EXPECT_EQ(read.log->Count("cannot be read.", zvmaf::Logger::LEVEL_ERROR), 1u) << url;
    }
  }
}

// What a user pastes or types one step off: a colon or an encoded "=" after the key, "?" or ";"
// for "&", the secret without its key, an empty passphrase, a misspelt or run-together key. Each
// is refused (the listener would open unencrypted), and no line of the console or the logger
// holds the secret.
TEST(SrtParamsSetUri, BrokenPassphrasesAreRefusedAndNoLineHoldsTheSecret) {
  const std::string secret = "Sekr3tPhrase42";
  const std::string forms[] = {
      "mode=listener&passphrase:" + secret,
      "mode=listener&passphrase%3D" + secret,
      "mode=listener&passphrase%3a" + secret,
      "latency=200?passphrase=" + secret + "&mode=listener",
      "mode=listener?passphrase=" + secret,
      "mode=listener;passphrase=" + secret,
      "mode=listener&" + secret,
      "mode=listener&passphrase" + secret,
      "mode=listener&pass_phrase=" + secret,
      "mode=listener&pasphrase=" + secret,
      "mode=listener&Passphrase2=" + secret,
      "mode=listener&srt_passphrase=" + secret,
      "mode=listener&secret=" + secret,
      "mode=listener&streamid=cam?passphrase=" + secret,
      "mode=listener&transtype=live;passphrase=" + secret,
      "mode=listener&localaddress=127.0.0.1?passphrase=" + secret,
  };
  for (const std::string& query : forms) {
    const std::string url = "srt://127.0.0.1:9000?" + query;
    const Reading read = ReadLogged(url);
    EXPECT_FALSE(read.accepted) << url;
    EXPECT_EQ((read.out + read.err).find(secret), std::string::npos) << url << ": " << read.out << read.err;
    EXPECT_EQ(read.log->All().find(secret), std::string::npos) << url << ": " << read.log->All();
    EXPECT_EQ(zvmaf::URI::MaskSecrets(url).find(secret), std::string::npos) << zvmaf::URI::MaskSecrets(url);
  }
}

// Keys other tools write in their SRT addresses set nothing here: each is named in a warning and
// the URL is read as if it were not there.
TEST(SrtParamsSetUri, AnotherToolsKeyIsNamedAndSetsNothing) {
  const char* const queries[] = {"transtype=live", "pkt_size=1316", "timeout=5000000", "payload_size=1316",
                                 "rcvbuf=1000000", "Foo=1", "peerlatency=200"};
  for (const char* query : queries) {
    const std::string url = std::string("srt://10.0.0.1:9000?latency=300&") + query;
    const Reading read = ReadLogged(url);
    ASSERT_TRUE(read.accepted) << url;
    const std::string key = std::string(query).substr(0, std::string(query).find('='));
    EXPECT_EQ(read.log->Count("Unrecognized SRT URI parameter: '" + key + "'.", zvmaf::Logger::LEVEL_WARNING), 1u)
        << url;
    EXPECT_EQ(ReadBack(url), "srt://10.0.0.1:9000?mode=caller&latency=300") << url;
  }
}

TEST(SrtParamsSetUri, KeyTableWarningsReachTheLoggerButValueWarningsDoNot) {
  auto log = zvmaf_test::CapturingLogger::Create();
  BaseOpenParams params;
  params.LogTarget = log;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const bool modeRead = params.SetUri("srt://h:1?mode=sideways");
  const bool latencyRead = params.SetUri("srt://h:1?latency=oops");
  const std::string out = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(modeRead);
  EXPECT_FALSE(latencyRead);
  EXPECT_NE(out.find("WARN:"), std::string::npos);
  EXPECT_EQ(log->Count("SRT URI Unrecognized SRT connection mode: 'sideways'.", zvmaf::Logger::LEVEL_WARNING), 1u);
  EXPECT_EQ(log->Count("latency invalid value"), 0u);
  EXPECT_NE(out.find("SRT URI latency invalid value: oops"), std::string::npos);
}

TEST(SrtParamsSetUri, EachCallStartsFromTheDefaults) {
  BaseOpenParams params;
  ASSERT_TRUE(params.SetUri("srt://h:1?latency=400&passphrase=0123456789&maxclients=2"));
  params.Sender = true;
  ASSERT_TRUE(params.SetUri("srt://:2"));
  const BaseOpenParams defaults;
  EXPECT_EQ(params.Latency, defaults.Latency);
  EXPECT_TRUE(params.Passphrase.empty());
  EXPECT_EQ(params.MaxServerClients, -1);
  EXPECT_FALSE(params.Sender);
  EXPECT_EQ(params.Dump(), [] {
    BaseOpenParams listener;
    listener.ConnectionMode = io::LISTENER;
    listener.LocalPort = 2;
    return listener.Dump();
  }());
}

TEST(SrtParamsToURI, WritesTheRecordAsAURL) {
  struct Case {
    const char* url;
    bool alwaysMode;
    bool obscure;
    const char* expected;
    // Whether it reads back to the same record; a value written trimmed reads back trimmed,
    // and what that record writes is then the same URL.
    bool readsBack = true;
  };
  const Case cases[] = {
      {"srt://h:9000", false, false, "srt://h:9000"},
      {"srt://h:9000", true, false, "srt://h:9000?mode=caller"},
      {"srt://[::]:9000", false, false, "srt://[::]:9000?mode=listener"},
      {"srt://:9000", false, false, "srt://:9000"},
      {"srt://:9000", true, false, "srt://:9000?mode=listener"},
      // A listener's address from its key goes into the address part when that holds it, and
      // stays under its key when it does not.
      {"srt://:9000?localaddress=127.0.0.1", false, false, "srt://127.0.0.1:9000?mode=listener"},
      {"srt://:9000?localaddress=a%2Fb%23c", false, false, "srt://:9000?mode=listener&localaddress=a%2Fb%23c"},
      {"srt://:9000?localaddress=127.0.0.1%0D", false, false, "srt://127.0.0.1:9000?mode=listener", false},
      {"srt://:9000?localaddress=a%2Fb%0D", false, false, "srt://:9000?mode=listener&localaddress=a%2Fb", false},
      {"srt://:9000?localaddress=%0D&keylength=256", false, false, "srt://:9000?keylength=256", false},
      {"srt://[fe80::1]:5?mode=rendezvous&localport=7", false, false,
       "srt://[fe80::1]:5?mode=rendezvous&localport=7"},
      {"srt://h:1?passphrase=secret%20phrase&keylength=256", false, false,
       "srt://h:1?passphrasehexstr=73656372657420706872617365&keylength=256"},
      {"srt://h:1?passphrase=secretphrase", false, true, "srt://h:1?passphrase=OBSCURED"},
      {"srt://h:1?streamid=%23!:x&latency=0", false, false, "srt://h:1?streamidhexstr=23213A78&latency=0"},
      // The order ToURI writes, whatever the order read.
      {"srt://h:1?maxclients=4&ipttl=9&iptos=16&maxbw=100&oheadbw=10&inputbw=7&nakreport=0&"
       "tlpktdrop=0&udprecv=4&udpsend=3&srtrecv=2&srtsend=1&tsbpdmode=0&fc=100&mss=500&"
       "conntimeo=2000&keylength=16&latency=10&streamid=s&interface=lo&ipstack=ipv4only&"
       "localport=3&localaddress=1.2.3.4",
       false, false,
       "srt://h:1?localaddress=1.2.3.4&localport=3&ipstack=ipv4only&interface=lo&streamid=s&"
       "latency=10&keylength=128&conntimeo=2000&mss=500&fc=100&tsbpdmode=OFF&srtsend=1&srtrecv=2&"
       "udpsend=3&udprecv=4&tlpktdrop=0&nakreport=OFF&inputbw=7&oheadbw=10&maxbw=100&iptos=16&"
       "ipttl=9&maxclients=4"},
  };
  for (const Case& c : cases) {
    BaseOpenParams params;
    ASSERT_TRUE(params.SetUri(c.url)) << c.url;
    BaseOpenParams::ConstructURIParams options;
    options.AlwaysIncludeMode = c.alwaysMode;
    options.ObscurePassphrase = c.obscure;
    std::string out = "stale";
    ASSERT_TRUE(params.ToURI(out, options)) << c.url;
    EXPECT_EQ(out, c.expected) << c.url;
    // What ToURI writes reads back to the same record.
    if (!c.obscure) {
      BaseOpenParams again;
      ASSERT_TRUE(again.SetUri(out)) << out;
      if (c.readsBack) {
        EXPECT_EQ(again.Dump(), params.Dump()) << out;
      } else {
        std::string second;
        ASSERT_TRUE(again.ToURI(second, options)) << out;
        EXPECT_EQ(second, out);
      }
    }
  }
}

TEST(SrtParamsToURI, AnInvalidRecordWritesNothing) {
  BaseOpenParams params;
  std::string out = "stale";
  EXPECT_FALSE(params.ToURI(out));
  EXPECT_EQ(out, "");
  params.ConnectionMode = io::LISTENER;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(params.ToURI(out));
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "SRT Params specify server connection mode but local port is not set"),
            std::string::npos);
  params.ConnectionMode = io::RENDEZVOUS;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(params.IsValid());
  const std::string both = testing::internal::GetCapturedStderr();
  EXPECT_NE(both.find("caller connection mode but remote port is not set."), std::string::npos);
  EXPECT_NE(both.find("caller connection mode but remote host is not set."), std::string::npos);
}

TEST(SrtParamsDump, ListsEveryField) {
  BaseOpenParams params;
  ASSERT_TRUE(params.SetUri("srt://10.0.0.1:9000?mode=rendezvous&streamid=a%2Fb&passphrase=0123456789"
                            "&keylength=24&ipstack=ipv6pref&interface=eth1&localaddress=::1"));
  params.Sender = true;
  EXPECT_EQ(params.Dump(),
            "ZVMAF:KOVISRT:BaseOpenparams\n"
            "   Side: SENDER\n"
            "   Connection Mode: RENDEZVOUS\n"
            "   IPStack: ipv6pref\n"
            "   LocalAddress: ::1\n"
            "   Interface: eth1\n"
            "   LocalPort: 0\n"
            "   RemoteHost: 10.0.0.1\n"
            "   RemotePort: 9000\n"
            "   Latency: 125\n"
            "   StreamID: HexStr:612F62\n"
            "   Passphrase: ***\n"
            "   KeyLengthBits: 192\n"
            "   ConnectTimeout: -1\n"
            "   MSS: 0\n"
            "   FC: -1\n"
            "   TSBPDMode: True\n"
            "   SRTSendBufferSize: 0\n"
            "   SRTRecvBufferSize: 0\n"
            "   UDPSendBufferSize: 0\n"
            "   UDPRecvBufferSize: 0\n"
            "   IPTOS: -1\n"
            "   IPTTL: 0\n"
            "   TooLatePktDrop: -1\n"
            "   NakReport: True\n"
            "   InputRate: 0\n"
            "   OverHeadBW: 0\n"
            "   MaxBW: -1\n"
            "   MaxServerClients: -1\n");
  BaseOpenParams empty;
  const std::string dump = empty.Dump();
  EXPECT_NE(dump.find("   Side: RECEIVER\n   Connection Mode: UNSET\n   IPStack: UNSET\n"), std::string::npos);
  EXPECT_NE(dump.find("   StreamID: \n   Passphrase: \n   KeyLengthBits: 0\n"), std::string::npos);
}

TEST(SrtParamsNames, ModesSidesAndKeyLengths) {
  EXPECT_EQ(io::ConnectionModeFromString("Rendez-Vous"), io::RENDEZVOUS);
  EXPECT_EQ(io::ConnectionModeFromString("l"), io::LISTENER);
  EXPECT_EQ(io::ConnectionModeFromString("cal"), io::CALLER);
  EXPECT_EQ(io::ConnectionModeFromString(""), io::UNSET);
  EXPECT_EQ(io::ConnectionModeFromString(static_cast<const char*>(nullptr)), io::UNSET);
  EXPECT_STREQ(io::ConnectionModeToCString(7), "UNKNOWN");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(io::ConnectionModeIsSet(7));
  EXPECT_FALSE(io::SideModeIsSet(9));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Unknown Connection Mode.\n"), std::string::npos);
  EXPECT_NE(err.find("Unknown Side Mode.\n"), std::string::npos);
  EXPECT_TRUE(io::ConnectionModeIsSet("listen"));
  EXPECT_FALSE(io::ConnectionModeIsSet(0));
  EXPECT_EQ(io::SideModeFromString("TX"), io::SENDER);
  EXPECT_EQ(io::SideModeFromString("server"), io::SENDER);
  EXPECT_EQ(io::SideModeFromString("c"), io::RECEIVER);
  EXPECT_EQ(io::SideModeFromString("x"), io::SIDE_UNSET);
  EXPECT_EQ(io::KeyLengthBits(24), 192);
  testing::internal::CaptureStderr();
  EXPECT_EQ(io::KeyLengthBits(20), -1);
  EXPECT_EQ(io::KeyLengthBytes(20), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("FIXME: Unknown/Unsupported Key Length.\n"),
            std::string::npos);
  EXPECT_EQ(io::KeyLengthBytes(32), 32);
  EXPECT_EQ(io::KeyLengthFromString("256"), 32);
  EXPECT_EQ(io::KeyLengthFromString("16"), 16);
  EXPECT_EQ(io::KeyLengthFromString("aes128"), 0);
}

// Wherever the transport takes its passphrase from, the URL's masking blanks it.
TEST(SrtParamsSecrets, EveryPassphraseKeyIsMasked) {
  const char* const keys[] = {"passphrase", "Pass", "PASSWORD", "passphrasehex", "passHexString", "%70ass"};
  for (const char* key : keys) {
    const std::string secret = "0a1b2c3d4e5f6a";  // text and hexadecimal alike
    const std::string url = std::string("srt://h:1?latency=1&") + key + "=" + secret + "&mode=c";
    BaseOpenParams params;
    testing::internal::CaptureStdout();
    params.SetUri(url);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(params.Passphrase.empty()) << key;
    const std::string masked = zvmaf::URI::MaskSecrets(url);
    EXPECT_EQ(masked.find(secret), std::string::npos) << masked;
    EXPECT_NE(masked.find("latency=1&"), std::string::npos) << masked;
  }
}

}  // namespace
