#include "zvmaf/librist/zvmaf_librist_internals.h"

#include <gtest/gtest.h>
#include <librist/receiver.h>

#include <string>

#include "zvmaf/librist/zvmaf_librist_global_logger.h"
#include "zvmaf_child_process.h"
#include "zvmaf_librist_test_support.h"
#include "zvmaf_text.h"

namespace {

using zvmaf::SharedPointer;
using zvmaf::librist::ConfigParams;
using zvmaf::librist::GlobalLogger;
using zvmaf::librist::internals::PeerActual;
using zvmaf::librist::internals::RistPeerConfigHelper;
using zvmaf_librist_test::AllText;
using zvmaf_librist_test::CapturingLogger;
using zvmaf_librist_test::ParsedParams;
using zvmaf_librist_test::CountAt;
namespace rist = zvmaf::librist;

TEST(RistPeerConfigHelper, VirtualPortsBySide) {
  struct Case {
    const char* query;
    bool sender;
    uint16_t source;
    uint16_t destination;
  };
  const Case cases[] = {
      {"", false, 0, 0},
      {"", true, 1971, 1968},
      {"?flowid=5", false, 0, 6},
      {"?flowid=5&virt-dst-port=40", true, 1971, 6},
      {"?virt-dst-port=1969", false, 0, 1970},
      {"?virt-dst-port=65535", true, 1971, 0},
      {"?virt-src-port=7&virt-dst-port=8", false, 7, 8},
      {"?virt-src-port=7", true, 7, 1968},
  };
  for (const Case& c : cases) {
    RistPeerConfigHelper helper;
    ASSERT_TRUE(helper.Init(ParsedParams(std::string("rist://127.0.0.1:5000") + c.query), c.sender, false)) << c.query;
    EXPECT_EQ(helper.virtSrcPort_, c.source) << c.query << (c.sender ? " sender" : " receiver");
    EXPECT_EQ(helper.peerConfig_.virt_dst_port, c.destination) << c.query << (c.sender ? " sender" : " receiver");
  }
}

// Unset values take the defaults; the modes map onto librist's numbers; the key size follows
// the passphrase.
TEST(RistPeerConfigHelper, SettingsAndDefaults) {
  RistPeerConfigHelper helper;
  ASSERT_TRUE(helper.InitReceiver(ParsedParams("rist://127.0.0.1:5000"), false));
  const rist_peer_config& d = helper.peerConfig_;
  EXPECT_EQ(d.recovery_reorder_buffer, 15u);
  EXPECT_EQ(d.recovery_rtt_min, 5u);
  EXPECT_EQ(d.recovery_rtt_max, 500u);
  EXPECT_EQ(d.recovery_maxbitrate, 100000u);
  EXPECT_EQ(d.recovery_maxbitrate_return, 0u);
  EXPECT_EQ(d.recovery_length_min, 1000u);
  EXPECT_EQ(d.recovery_length_max, 1000u);
  EXPECT_EQ(d.min_retries, 6u);
  EXPECT_EQ(d.max_retries, 20u);
  EXPECT_EQ(d.recovery_mode, RIST_RECOVERY_MODE_TIME);
  EXPECT_EQ(d.congestion_control_mode, RIST_CONGESTION_CONTROL_MODE_NORMAL);
  EXPECT_EQ(d.timing_mode, static_cast<uint32_t>(RIST_TIMING_MODE_SOURCE));
  EXPECT_EQ(d.weight, 5u);
  EXPECT_EQ(d.session_timeout, 2000u);
  EXPECT_EQ(d.keepalive_interval, 1000u);
  EXPECT_EQ(d.key_size, 0);
  EXPECT_STREQ(d.secret, "");
  EXPECT_EQ(d.initiate_conn, 1);
  EXPECT_STREQ(d.address, "rist://127.0.0.1:5000");
  EXPECT_EQ(helper.profile_, RIST_PROFILE_MAIN);
  EXPECT_EQ(helper.uriText_, "rist://127.0.0.1:5000");

  struct Case {
    const char* query;
    bool sender;
    bool (*check)(const rist_peer_config&);
  };
  const Case cases[] = {
      {"recovery-mode=off", false, [](auto& c) { return c.recovery_mode == RIST_RECOVERY_MODE_DISABLED; }},
      {"cc-mode=off&tm=rtc", false,
       [](auto& c) { return c.congestion_control_mode == RIST_CONGESTION_CONTROL_MODE_OFF && c.timing_mode == 2u; }},
      {"cc-mode=aggressive&tm=arrival", false,
       [](auto& c) { return c.congestion_control_mode == RIST_CONGESTION_CONTROL_MODE_AGGRESSIVE && c.timing_mode == 1u; }},
      {"weight=0", false, [](auto& c) { return c.weight == 5u; }},
      {"weight=9", true, [](auto& c) { return c.weight == 0u; }},
      {"weight=9", false, [](auto& c) { return c.weight == 9u; }},
      {"reorder=0&rttmin=70&minbuf=-3&bmin=2&session-timeout=9&keepalive=4", false,
       [](auto& c) {
         return c.recovery_reorder_buffer == 15u && c.recovery_rtt_min == 70u && c.recovery_length_min == 1000u &&
                c.min_retries == 2u && c.session_timeout == 9u && c.keepalive_interval == 4u;
       }},
      {"passphrase=abc", false, [](auto& c) { return c.key_size == 128 && std::string(c.secret) == "abc"; }},
      {"passphrase=abc&keylength=0", false, [](auto& c) { return c.key_size == 128; }},
      {"passphrase=abc&keylength=256", true, [](auto& c) { return c.key_size == 256; }},
      {"keylength=256", false, [](auto& c) { return c.key_size == 0 && c.secret[0] == '\0'; }},
      {"cname=cam1&miface=lo", false,
       [](auto& c) { return std::string(c.cname) == "cam1" && std::string(c.miface) == "lo"; }},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(helper.Init(ParsedParams(std::string("rist://127.0.0.1:5000?") + c.query), c.sender, false)) << c.query;
    EXPECT_TRUE(c.check(helper.peerConfig_)) << c.query;
  }
  // librist's fields hold 127 characters and their end.
  ConfigParams longSecret = ParsedParams("rist://127.0.0.1:5000");
  longSecret.Passphrase = std::string(200, 'p');
  ASSERT_TRUE(helper.InitReceiver(longSecret, false));
  EXPECT_EQ(std::string(helper.peerConfig_.secret), std::string(127, 'p'));
}

TEST(RistPeerConfigHelper, RecordsEveryProblem) {
  struct Case {
    const char* url;
    std::list<std::string> errors;
  };
  const Case cases[] = {
      {"rist://:5000?mode=caller", {"RemoteHost is unspecified.", "Invalid IP Port '0'."}},
      {"rist://@:5000", {}},
      {"rist://h:1?rport=0", {"Invalid IP Port '0'."}},
      {"rist://h", {"Invalid IP Port '0'."}},
      {"rist://h:1?rport=def", {"Invalid IP Port '0'."}},
      {"rist://h:1?rport=70000", {"Invalid IP Port '0'."}},
      // A host that would carry a second address into librist's parser. (One that would carry
      // its settings, after a "?", is refused by the URL's reading already.)
      {"rist://h:1?remotehost=a,b", {"RIST Address Parser Failure URL='rist://a,b:1'."}},
  };
  for (const Case& c : cases) {
    RistPeerConfigHelper helper;
    EXPECT_EQ(helper.InitReceiver(ParsedParams(c.url), false), c.errors.empty()) << c.url;
    EXPECT_EQ(helper.errors_, c.errors) << c.url;
  }
  RistPeerConfigHelper helper;
  EXPECT_FALSE(helper.InitSender(ConfigParams(), false));
  EXPECT_EQ(helper.errors_, std::list<std::string>{"Invalid|Unsupported Connection Mode 'UNSET'.\n"});
  // A later preparation starts afresh.
  EXPECT_TRUE(helper.InitSender(ParsedParams("rist://h:1"), false));
  EXPECT_TRUE(helper.errors_.empty());
}

TEST(RistPeerConfigHelper, ResolvesHostsToNumericAddresses) {
  RistPeerConfigHelper helper;
  ASSERT_TRUE(helper.InitReceiver(ParsedParams("rist://localhost:5000"), true));
  EXPECT_STREQ(helper.peerConfig_.address, "rist://127.0.0.1:5000");
  ASSERT_TRUE(helper.InitReceiver(ParsedParams("rist://@:5000"), true));
  EXPECT_STREQ(helper.peerConfig_.address, "rist://@0.0.0.0:5000");
  ASSERT_TRUE(helper.InitReceiver(ParsedParams("rist://@[::1]:5000"), true));
  EXPECT_STREQ(helper.peerConfig_.address, "rist://@[::1]:5000");
  EXPECT_FALSE(helper.InitReceiver(ParsedParams("rist://no-such-host.invalid:5000"), true));
  EXPECT_EQ(helper.errors_.front(), "Unable to Resolve Host='no-such-host.invalid' Port='5000'.");
}

TEST(RistPeerConfigHelper, ConfigTextShowsThePreparedConfiguration) {
  RistPeerConfigHelper helper;
  ASSERT_TRUE(helper.InitSender(
      ParsedParams("rist://@127.0.0.1:6000?passphrase=s&keylength=256&cname=cam&recovery-mode=off&cc-mode=aggressive"
              "&tm=rtc&weight=3&virt-src-port=11&virt-dst-port=20"),
      false));
  EXPECT_EQ(helper.configText_,
            "ZVMAF:LIBRIST:RISTPeerConfig:\n"
            "  LibraryVersion: " + std::string(librist_version()) + "\n"
            "  APIVersion: " + std::to_string(LIBRIST_API_VERSION_MAJOR) + "." +
                std::to_string(LIBRIST_API_VERSION_MINOR) + "." + std::to_string(LIBRIST_API_VERSION_PATCH) + "\n"
            "  PeerConfigVersion: 0\n"
            "  RISTProfile: MAIN(1)\n"
            "  AddressFamily: 0\n"
            "    InitiateConnction: 0\n"
            "    Address: rist://@127.0.0.1:6000\n"
            "    MIFace: \n"
            "    PhysicalPort: 0\n"
            "    CName: cam\n"
            "    VirtSrcPort: 11\n"
            "    VirtDstPort: 20\n"
            "    SessionTimeOut: 2000\n"
            "    KeepAliveInterval: 1000\n"
            "  TimingMode: RTC(2)\n"
            "  RecoveryMode: DISABLED(1)\n"
            "    RecoveryReorderBuffer: 15\n"
            "    RecoveryBitrateMax: 100000\n"
            "    RecoveryBiratreReturn: 0\n"
            "    RecoveryLengthMin: 1000\n"
            "    RecoveryLengthMax: 1000\n"
            "    RecoveryRTTMin: 5\n"
            "    RecoveryRTTMax: 500\n"
            "  CongestionControl:\n"
            "    Mode: AGGRESSIVE(2)\n"
            "    RetryMin: 6\n"
            "    RetryMax: 20\n"
            "  Weight: 0\n"
            "  KeySize: 256\n"
            "  KeyRotation: 0\n"
            "  Secret: ***\n"
            "  Compression: 0\n"
            "  SRP:\n"
            "    UserName: \n"
            "    Password: \n"
            "  LogLevel: INFO(6)\n");
}

// librist's lines by their level: warnings and above reach the console and the logger with
// the engine's level (marked as librist's on the logger), "disable" prints nothing, an unknown
// level counts as an error.
TEST(RistLogBridge, DoLogMapsLibraryLevels) {
  struct Case {
    int32_t level;
    zvmaf::LogLevel expected;
    bool toStdErr;
  };
  const Case cases[] = {
      {rist::RIST_LEVEL_ERROR, zvmaf::Logger::LEVEL_ERROR, true},
      {2, zvmaf::Logger::LEVEL_ERROR, true},
      {rist::RIST_LEVEL_WARN, zvmaf::Logger::LEVEL_WARNING, false},
      {rist::RIST_LEVEL_NOTICE, zvmaf::Logger::LEVEL_NOTICE, false},
      {rist::RIST_LEVEL_INFO, zvmaf::Logger::LEVEL_INFO, false},
      {rist::RIST_LEVEL_DEBUG, zvmaf::Logger::LEVEL_DEBUG, false},
      {rist::RIST_LEVEL_SIMULATE, zvmaf::Logger::LEVEL_DEBUG, false},
  };
  for (const Case& c : cases) {
    auto logger = CapturingLogger::Create();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    rist::DoLog("TAG", logger, c.level, "line\n");
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string& console = c.toStdErr ? err : out;
    EXPECT_NE(console.find("TAG: line\n"), std::string::npos) << c.level;
    EXPECT_TRUE((c.toStdErr ? out : err).empty()) << c.level;
    const bool prefixed = c.level == rist::RIST_LEVEL_WARN || c.toStdErr;
    EXPECT_EQ(console.find(c.toStdErr ? "ERROR:" : "WARN:") == 0, prefixed) << c.level;
    EXPECT_EQ(CountAt(*logger, "TAG: line\n", c.expected), 1u) << c.level;
    for (const auto& line : logger->Lines()) EXPECT_EQ(line.errorText, "library:librist") << c.level;
  }
  auto logger = CapturingLogger::Create();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  rist::DoLog("TAG", logger, rist::RIST_LEVEL_DISABLE, "line\n");
  rist::DoLog("TAG", logger, rist::RIST_LEVEL_ERROR, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(logger->Lines().empty());
}

// librist's lines within their budget: a kind is the level and the words before the first
// figure, so lines that differ in the values a peer sends count as one; each kind writes its
// first five of a minute, and its next after the minute tells first how many were left out,
// marked as librist's as the lines are. Another kind, or another level, counts apart.
TEST(RistLogBridge, EachKindOfLineWritesItsFirstFiveAMinuteAndThenTellsWhatItLeftOut) {
  EXPECT_EQ(rist::LineKind(rist::RIST_LEVEL_ERROR, "Malformed packet, rtp flag value is 6b instead of 0x80.\n"),
            "3:Malformed packet, rtp flag value ");
  EXPECT_EQ(rist::LineKind(rist::RIST_LEVEL_WARN, "Packet too small: 16 bytes, ignoring ...\n"),
            "4:Packet too small: ");
  EXPECT_EQ(rist::LineKind(rist::RIST_LEVEL_INFO, "5 peers\n"), "6:");
  auto logger = CapturingLogger::Create();
  zvmaf::LogBudgets budgets;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  for (int i = 0; i < 100; ++i) {
    const std::string small = "Packet too small: " + std::to_string(i) + " bytes, ignoring ...\n";
    rist::DoLog("TAG", logger, rist::RIST_LEVEL_WARN, small.c_str(), budgets, i);
    if (i % 10 == 0) rist::DoLog("TAG", logger, rist::RIST_LEVEL_ERROR, small.c_str(), budgets, i);
  }
  rist::DoLog("TAG", logger, rist::RIST_LEVEL_WARN, "Packet too small: 7 bytes, ignoring ...\n", budgets, 60000);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(logger->Count("Packet too small", zvmaf::Logger::LEVEL_WARNING), 6u) << AllText(*logger);
  EXPECT_EQ(logger->Count("Packet too small", zvmaf::Logger::LEVEL_ERROR), 5u);
  EXPECT_EQ(logger->Count("TAG: 95 more lines like the next were left out in the last 60 s.\n",
                          zvmaf::Logger::LEVEL_WARNING),
            1u);
  const auto lines = logger->Lines();
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[10].message.find("TAG: 95 more lines"), 0u);
  EXPECT_EQ(lines[11].message, "TAG: Packet too small: 7 bytes, ignoring ...\n\n");
  for (const auto& line : lines) EXPECT_EQ(line.errorText, "library:librist");
  EXPECT_EQ(zvmaf_test::CountOf(out, "Packet too small"), 6u) << "the console gets what the logger gets";
  EXPECT_EQ(zvmaf_test::CountOf(err, "Packet too small"), 5u);
}

// librist's context-free lines: a line of its own making (a context asked for a profile it
// does not know) goes to every registered logger once, and to the console alone when no
// endpoint is left.
TEST(RistLogBridge, GlobalLinesReachEveryRegisteredLoggerOnce) {
  const auto globalLine = [] {
    rist_ctx* ctx = nullptr;
    if (rist_receiver_create(&ctx, static_cast<rist_profile>(7), nullptr) == 0) rist_destroy(ctx);
  };
  const size_t before = rist::internals::GlobalLoggerCount();
  auto first = CapturingLogger::Create();
  auto second = CapturingLogger::Create();
  SharedPointer<GlobalLogger> a;
  SharedPointer<GlobalLogger> b;
  SharedPointer<GlobalLogger> c;
  SharedPointer<GlobalLogger> none;
  ASSERT_TRUE(GlobalLogger::Create(a, first));
  ASSERT_TRUE(GlobalLogger::Create(b, first));
  ASSERT_TRUE(GlobalLogger::Create(c, second));
  ASSERT_TRUE(GlobalLogger::Create(none));
  EXPECT_EQ(rist::internals::GlobalLoggerCount(), before + 2);
  const std::string line = "ZVMAF:LIBRIST:GLOGGER: Profile not supported (7)";
  testing::internal::CaptureStderr();
  globalLine();
  EXPECT_NE(testing::internal::GetCapturedStderr().find(line), std::string::npos);
  EXPECT_EQ(CountAt(*first, line, zvmaf::Logger::LEVEL_ERROR), 1u);
  EXPECT_EQ(CountAt(*second, line, zvmaf::Logger::LEVEL_ERROR), 1u);
  a.reset();
  EXPECT_EQ(rist::internals::GlobalLoggerCount(), before + 2);
  b.reset();
  c.reset();
  none.reset();
  EXPECT_EQ(rist::internals::GlobalLoggerCount(), before);
  testing::internal::CaptureStderr();
  globalLine();
  EXPECT_NE(testing::internal::GetCapturedStderr().find(line), std::string::npos);
  EXPECT_EQ(first->Count(line), 1u);
  EXPECT_EQ(second->Count(line), 1u);
}

// Connection ids count from 0 in each process: a fresh copy of the test program, whatever
// peers the tests before this one made.
TEST(RistPeer, ConnectionIdsCountFromZero) {
  const auto result = zvmaf_test::RunInChild([] {
    const SharedPointer<PeerActual> first = PeerActual::Create();
    const SharedPointer<PeerActual> second = PeerActual::Create();
    const bool ok = first->GetConnectionID() == 0 && second->GetConnectionID() == 1 && first->IsImplemented() &&
                    first->GetPeerState() == zvmaf::librist::Peer::PEER_STATE_UNSET && !first->authorized;
    return ok ? 0 : 1;
  }, zvmaf_test::ChildExit::kRunHandlers);
  EXPECT_TRUE(result.ExitedWith(0)) << result.err;
}

}  // namespace
