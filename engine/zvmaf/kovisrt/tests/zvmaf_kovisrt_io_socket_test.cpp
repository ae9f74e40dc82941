// The socket set-up against our SRT library: the options a record gives a socket and the
// defaults written back, the range checks, activation by mode, sending in messages, the
// non-blocking receive and the error mappings.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>
#include <vector>

#include "srtcore/handshake_ext.h"
#include "srtcore/srt.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_io.h"
#include "zvmaf_await.h"
#include "zvmaf_free_port.h"
#include "zvmaf_kovisrt_test_support.h"

namespace {

namespace io = zvmaf::kovisrt::io;
using io::BaseOpenParams;

int32_t IntOption(int32_t socket, int option) {
  int32_t value = -12345;
  int length = sizeof(value);
  EXPECT_EQ(srt_get_option(socket, option, &value, &length), 0) << option;
  return value;
}

bool BoolOption(int32_t socket, int option) {
  bool value = false;
  int length = sizeof(value);
  EXPECT_EQ(srt_get_option(socket, option, &value, &length), 0) << option;
  return value;
}

uint16_t LocalPort(int32_t socket) {
  sockaddr_storage address{};
  int length = sizeof(address);
  if (srt_local_address(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

TEST(SrtSocket, UnsetValuesGetTheDefaultsWrittenBack) {
  for (const bool sender : {false, true}) {
    BaseOpenParams params;
    params.Sender = sender;
    params.Latency = -1;
    int32_t socket = SRT_INVALID_SOCK;
    ASSERT_EQ(io::MakeSocket(socket, params), zvmaf::STATUS_SUCCESS);
    EXPECT_EQ(params.Latency, 125);
    EXPECT_EQ(params.ConnectTimeout, 8000);
    EXPECT_EQ(params.MSS, 1500);
    EXPECT_EQ(params.SRTSendBufferSize, 1472 * 8192);
    EXPECT_EQ(params.SRTRecvBufferSize, 1472 * 8192);
    EXPECT_EQ(params.UDPSendBufferSize, 1048576);
    EXPECT_EQ(params.UDPRecvBufferSize, 1500 * 8192);
    EXPECT_EQ(params.TooLatePktDrop, sender ? 0 : 1);
    EXPECT_EQ(params.IPTOS, 184);
    EXPECT_EQ(params.IPTTL, 64);
    // The three bandwidth settings belong to the sending side only.
    EXPECT_EQ(params.OverHeadBW, sender ? 25 : 0);
    // The socket holds what the record says.
    EXPECT_EQ(IntOption(socket, srt::SRTO_LATENCY), 125);
    EXPECT_EQ(IntOption(socket, srt::SRTO_CONNTIMEO), 8000);
    EXPECT_EQ(IntOption(socket, srt::SRTO_MSS), 1500);
    EXPECT_EQ(IntOption(socket, srt::SRTO_SNDBUF), 1472 * 8192);
    EXPECT_EQ(IntOption(socket, srt::SRTO_IPTOS), 184);
    EXPECT_EQ(IntOption(socket, srt::SRTO_IPTTL), 64);
    EXPECT_EQ(BoolOption(socket, srt::SRTO_TLPKTDROP), !sender);
    EXPECT_EQ(BoolOption(socket, srt::SRTO_SENDER), sender);
    EXPECT_FALSE(BoolOption(socket, srt::SRTO_RCVSYN));
    EXPECT_FALSE(BoolOption(socket, srt::SRTO_SNDSYN));
    EXPECT_EQ(io::GetSocketState(socket), SRTS_INIT);
    srt_close_socket(socket);
    // Closed (as the library closes a broken connection before the worker hears of it): a
    // state, not an error line.
    testing::internal::CaptureStderr();
    const int32_t closed = io::GetSocketState(socket);  // freed a second after its closing
    EXPECT_TRUE(closed == SRTS_CLOSED || closed == SRTS_NONEXIST) << closed;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

TEST(SrtSocket, RangeChecksRefuseTheRecordAndLeaveNoSocket) {
  struct Case {
    const char* name;
    void (*set)(BaseOpenParams&);
    bool accepted;
  };
  const Case cases[] = {
      {"mss below the library's smallest", [](BaseOpenParams& p) { p.MSS = srt::SRT_MIN_MSS - 1; }, false},
      {"mss at the library's smallest", [](BaseOpenParams& p) { p.MSS = srt::SRT_MIN_MSS; }, true},
      {"passphrase 9", [](BaseOpenParams& p) { p.Passphrase = std::string(9, 'p'); }, false},
      {"passphrase 10", [](BaseOpenParams& p) { p.Passphrase = std::string(10, 'p'); }, true},
      {"passphrase 79", [](BaseOpenParams& p) { p.Passphrase = std::string(79, 'p'); }, true},
      {"passphrase 80", [](BaseOpenParams& p) { p.Passphrase = std::string(80, 'p'); }, false},
      {"stream id 512", [](BaseOpenParams& p) { p.StreamID = std::string(512, 's'); }, true},
      {"stream id 513", [](BaseOpenParams& p) { p.StreamID = std::string(513, 's'); }, false},
      {"overhead 4, receiving", [](BaseOpenParams& p) { p.OverHeadBW = 4; }, true},
      {"overhead 4, sending", [](BaseOpenParams& p) { p.OverHeadBW = 4; p.Sender = true; }, false},
      {"overhead 101, sending", [](BaseOpenParams& p) { p.OverHeadBW = 101; p.Sender = true; }, false},
      {"tos 256", [](BaseOpenParams& p) { p.IPTOS = 256; }, false},
      {"ttl 256", [](BaseOpenParams& p) { p.IPTTL = 256; }, false},
      {"key length 20", [](BaseOpenParams& p) { p.KeyLength = 20; }, false},
  };
  for (const Case& c : cases) {
    BaseOpenParams params;
    c.set(params);
    int32_t socket = SRT_INVALID_SOCK;
    testing::internal::CaptureStderr();
    const zvmaf::Status status = io::MakeSocket(socket, params);
    testing::internal::GetCapturedStderr();
    if (c.accepted) {
      EXPECT_EQ(status, zvmaf::STATUS_SUCCESS) << c.name;
      EXPECT_NE(socket, SRT_INVALID_SOCK) << c.name;
      srt_close_socket(socket);
    } else {
      EXPECT_EQ(status, zvmaf::STATUS_INVALID_PARAMETERS) << c.name;
      EXPECT_EQ(socket, SRT_INVALID_SOCK) << c.name;
    }
  }
}

TEST(SrtSocket, FlowWindowIsSetOnlyAbove31) {
  for (const int32_t fc : {31, 32, 5000}) {
    BaseOpenParams params;
    params.FC = fc;
    int32_t socket = SRT_INVALID_SOCK;
    ASSERT_EQ(io::MakeSocket(socket, params), zvmaf::STATUS_SUCCESS);
    if (fc > 31) {
      EXPECT_EQ(IntOption(socket, srt::SRTO_FC), fc);
    } else {
      EXPECT_NE(IntOption(socket, srt::SRTO_FC), fc);
    }
    srt_close_socket(socket);
  }
}

TEST(SrtSocket, ErrorCodesMapToStatuses) {
  const std::pair<int, zvmaf::Status> srtCodes[] = {
      {0, zvmaf::STATUS_SUCCESS},           {1001, zvmaf::STATUS_NOT_FOUND},
      {1002, zvmaf::STATUS_DISCONNECTED},   {2001, zvmaf::STATUS_DISCONNECTED},
      {3000, zvmaf::STATUS_INSUFFICIENT_MEMORY}, {3002, zvmaf::STATUS_INSUFFICIENT_MEMORY},
      {4000, zvmaf::STATUS_IO_ERROR},       {4003, zvmaf::STATUS_IO_ERROR},
      {4002, zvmaf::STATUS_OPERATION_NOT_PERMITTED}, {4004, zvmaf::STATUS_OPERATION_NOT_PERMITTED},
      {5000, zvmaf::STATUS_UNIMPLEMENTED},  {5001, zvmaf::STATUS_INVALID_STATE},
      {5005, zvmaf::STATUS_INVALID_STATE},  {5008, zvmaf::STATUS_INVALID_STATE},
      {5003, zvmaf::STATUS_INVALID_PARAMETERS}, {5004, zvmaf::STATUS_INVALID_PARAMETERS},
      {5009, zvmaf::STATUS_UNSUPPORTED_MODE}, {5010, zvmaf::STATUS_UNSUPPORTED_MODE},
      {5011, zvmaf::STATUS_DUPLICATE_RESOURCE}, {6001, zvmaf::STATUS_AGAIN},
      {6002, zvmaf::STATUS_AGAIN},          {6003, zvmaf::STATUS_TIMEDOUT},
      {1000, zvmaf::STATUS_ERROR},          {5012, zvmaf::STATUS_ERROR},
  };
  for (const auto& [code, status] : srtCodes) EXPECT_EQ(io::SRTErrorToStatus(code), status) << code;
  const std::pair<int, zvmaf::Status> socketCodes[] = {
      {10047, zvmaf::STATUS_UNIMPLEMENTED},     {EAFNOSUPPORT, zvmaf::STATUS_UNIMPLEMENTED},
      {10022, zvmaf::STATUS_INVALID_PARAMETERS}, {EINVAL, zvmaf::STATUS_INVALID_PARAMETERS},
      {11002, zvmaf::STATUS_AGAIN},             {EAI_AGAIN, zvmaf::STATUS_AGAIN},
      {11001, zvmaf::STATUS_NOT_FOUND},         {EAI_NONAME, zvmaf::STATUS_NOT_FOUND},
      {10109, zvmaf::STATUS_NOT_FOUND},         {EAI_SERVICE, zvmaf::STATUS_NOT_FOUND},
      {11003, zvmaf::STATUS_OPERATION_FAILED},  {EAI_FAIL, zvmaf::STATUS_OPERATION_FAILED},
      {8, zvmaf::STATUS_INSUFFICIENT_MEMORY},   {EAI_MEMORY, zvmaf::STATUS_INSUFFICIENT_MEMORY},
      {0, zvmaf::STATUS_ERROR},                 {12345, zvmaf::STATUS_ERROR},
  };
  for (const auto& [code, status] : socketCodes) EXPECT_EQ(io::SocketErrorToStatus(code), status) << code;
  EXPECT_STREQ(io::SocketStateName(SRTS_BROKEN), "BROKEN");
  EXPECT_STREQ(io::SocketStateName(42), "UNKNOWN");
  EXPECT_EQ(io::GetSocketState(SRT_INVALID_SOCK), SRTS_NONEXIST);
}

TEST(SrtSocket, RemoteAddressesAreUsedInTurnUnlessKept) {
  io::AddressRotation rotation;
  EXPECT_EQ(io::NextAddressIndex(rotation, 2), 1u);
  EXPECT_EQ(io::NextAddressIndex(rotation, 2), 0u);
  EXPECT_EQ(io::NextAddressIndex(rotation, 2), 1u);
  rotation.KeepAddress = true;
  EXPECT_EQ(io::NextAddressIndex(rotation, 2), 1u);
  EXPECT_FALSE(rotation.KeepAddress);
  EXPECT_EQ(io::NextAddressIndex(rotation, 1), 0u);
  EXPECT_EQ(io::NextAddressIndex(rotation, 1), 0u);
}

TEST(SrtSocket, ActivationBindsAndListensOrConnectsByMode) {
  const uint16_t port = zvmaf_test::FreePort(SOCK_DGRAM);
  ASSERT_NE(port, 0);
  auto log = zvmaf_test::CapturingLogger::Create();

  BaseOpenParams listener;
  ASSERT_TRUE(listener.SetUri("srt://127.0.0.1:" + std::to_string(port) + "?mode=listener"));
  listener.LogTarget = log;
  io::AddressRotation rotation;
  int32_t listening = SRT_INVALID_SOCK;
  testing::internal::CaptureStdout();
  ASSERT_EQ(io::ActivateSocket(listening, rotation, static_cast<const BaseOpenParams&>(listener), nullptr),
            zvmaf::STATUS_SUCCESS);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(io::GetSocketState(listening), SRTS_LISTENING);
  EXPECT_EQ(LocalPort(listening), port);
  EXPECT_EQ(listener.MSS, 0) << "the by-value form keeps the record's unset values";
  EXPECT_EQ(log->Count("Listening on SRT socket 127.0.0.1:" + std::to_string(port)), 1u);

  // A rendezvous end without a local port binds the remote one; a caller binds any port.
  const uint16_t other = zvmaf_test::FreePort(SOCK_DGRAM);
  BaseOpenParams meeting;
  ASSERT_TRUE(meeting.SetUri("srt://127.0.0.1:" + std::to_string(other) + "?mode=rendezvous"));
  int32_t rendezvous = SRT_INVALID_SOCK;
  io::AddressRotation meetingRotation;
  testing::internal::CaptureStdout();
  ASSERT_EQ(io::ActivateSocket(rendezvous, meetingRotation, meeting, nullptr), zvmaf::STATUS_SUCCESS);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(LocalPort(rendezvous), other);
  EXPECT_TRUE(BoolOption(rendezvous, srt::SRTO_RENDEZVOUS));

  BaseOpenParams caller;
  ASSERT_TRUE(caller.SetUri("srt://127.0.0.1:" + std::to_string(port)));
  caller.LogTarget = log;
  int32_t calling = SRT_INVALID_SOCK;
  io::SRTHelpers::OpenParamsI info;
  info.nameInfo.host = "stale";
  testing::internal::CaptureStdout();
  ASSERT_EQ(io::ActivateSocket(calling, rotation, caller, &info), zvmaf::STATUS_SUCCESS);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(info.connectionMode, io::CALLER);
  EXPECT_EQ(info.nameInfo.host, "");
  EXPECT_EQ(log->Count("Scheduled connect to remote SRT endpoint 127.0.0.1:" + std::to_string(port)), 1u);
  EXPECT_NE(LocalPort(calling), 0);
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return io::IsConnected(calling); }));
  for (int32_t socket : {listening, rendezvous, calling}) srt_close_socket(socket);
}

TEST(SrtSocket, ActivationFailuresSayWhy) {
  auto log = zvmaf_test::CapturingLogger::Create();
  // A record MakeSocket refuses: one refusal for each local address tried, then no bind.
  BaseOpenParams refused;
  ASSERT_TRUE(refused.SetUri("srt://:9?passphrase=short"));
  refused.LogTarget = log;
  io::AddressRotation rotation;
  int32_t socket = SRT_INVALID_SOCK;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(io::ActivateSocket(socket, rotation, static_cast<const BaseOpenParams&>(refused), nullptr),
            zvmaf::STATUS_ERROR);
  EXPECT_EQ(io::ActivateSocket(socket, rotation, static_cast<const BaseOpenParams&>(refused), nullptr),
            zvmaf::STATUS_ERROR);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(rotation.FailureCount, 2u);
  EXPECT_EQ(socket, SRT_INVALID_SOCK);
  EXPECT_EQ(log->Count("passphrase must be between 10 and 79 bytes inclusive"), 4u);
  EXPECT_EQ(log->Count("Couldn't bind SRT socket to Host='' Port='9'", zvmaf::Logger::LEVEL_WARNING), 2u);

  // No remote address of the asked-for family.
  BaseOpenParams ipv6Only;
  ASSERT_TRUE(ipv6Only.SetUri("srt://127.0.0.1:9?ipv6only"));
  ipv6Only.LogTarget = log;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(io::ActivateSocket(socket, rotation, ipv6Only, nullptr), zvmaf::STATUS_ERROR);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(log->Count("Error 'ERROR' Resolving Remote '127.0.0.1:9'."), 1u);

  // An interface is ignored beside a given address, and "AUTO" is none.
  BaseOpenParams both;
  ASSERT_TRUE(both.SetUri("srt://127.0.0.1:" + std::to_string(zvmaf_test::FreePort(SOCK_DGRAM)) +
                          "?mode=listener&interface=lo"));
  both.LogTarget = log;
  testing::internal::CaptureStdout();
  ASSERT_EQ(io::ActivateSocket(socket, rotation, both, nullptr), zvmaf::STATUS_SUCCESS);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(log->Count("Interface \"lo\" is not used since localAddress 127.0.0.1 is specified."), 1u);
  srt_close_socket(socket);
  socket = SRT_INVALID_SOCK;
  BaseOpenParams named;
  ASSERT_TRUE(named.SetUri("srt://:" + std::to_string(zvmaf_test::FreePort(SOCK_DGRAM)) +
                           "?interface=lo&ipv4only"));
  named.LogTarget = log;
  testing::internal::CaptureStdout();
  ASSERT_EQ(io::ActivateSocket(socket, rotation, named, nullptr), zvmaf::STATUS_SUCCESS);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(log->Count("Use interface \"lo\" IP address 127.0.0.1, IPStackPreference ipv4only."), 1u);
  srt_close_socket(socket);
}

TEST(SrtSocket, SendCutsMessagesOf1316BytesAndTryReceiveTakesOne) {
  zvmaf_test::SrtSocketPair pair;
  std::vector<uint8_t> data(3000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  int64_t sent = -1;
  ASSERT_EQ(io::Send(pair.caller, data.data(), data.size(), &sent), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(sent, 3000);

  std::vector<size_t> sizes;
  std::vector<uint8_t> received;
  uint8_t buffer[1500];
  testing::internal::CaptureStderr();
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] {
    int64_t count = 0;
    if (io::TryReceive(pair.accepted, buffer, sizeof(buffer), count) == zvmaf::STATUS_SUCCESS) {
      sizes.push_back(static_cast<size_t>(count));
      received.insert(received.end(), buffer, buffer + count);
    }
    return received.size() >= data.size();
  }));
  // Nothing waiting: AGAIN, quietly.
  int64_t none = 5;
  EXPECT_EQ(io::TryReceive(pair.accepted, buffer, sizeof(buffer), none), zvmaf::STATUS_AGAIN);
  EXPECT_EQ(none, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(sizes, (std::vector<size_t>{1316, 1316, 368}));
  EXPECT_EQ(received, data);

  EXPECT_EQ(io::Send(pair.listener, data.data(), data.size(), &sent), zvmaf::STATUS_UNOPENED);
  EXPECT_EQ(sent, 0);
  EXPECT_EQ(io::TryReceive(pair.listener, buffer, sizeof(buffer), none), zvmaf::STATUS_UNOPENED);
}

TEST(SrtSocket, ASendThatStopsShortNeverReportsSuccess) {
  zvmaf_test::SrtSocketPair pair;
  // Far more than the library takes at once on a non-blocking socket.
  std::vector<uint8_t> data(64 * 1024 * 1024, 0x47);
  int64_t sent = -1;
  const zvmaf::Status status = io::Send(pair.caller, data.data(), data.size(), &sent);
  EXPECT_LT(sent, static_cast<int64_t>(data.size()));
  EXPECT_NE(status, zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(sent % 1316, 0);
}

}  // namespace
