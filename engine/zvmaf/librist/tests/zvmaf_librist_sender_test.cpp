#include "zvmaf/librist/zvmaf_librist_sender.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "zvmaf/librist/zvmaf_librist_receiver.h"
#include "zvmaf_await.h"
#include "zvmaf_free_port.h"
#include "zvmaf_keyed_junk.h"
#include "zvmaf_librist_test_support.h"
#include "zvmaf_manual_clock.h"

namespace {

using zvmaf::SharedPointer;
using zvmaf::librist::Sender;
using zvmaf_librist_test::BackgroundProgram;
using zvmaf_librist_test::PortText;
using zvmaf_librist_test::AllText;
using zvmaf_librist_test::CapturingLogger;
using zvmaf_librist_test::CountAt;
using zvmaf_librist_test::CheckStream;
using zvmaf_librist_test::PatternDatagram;
using zvmaf_librist_test::UdpCollector;
namespace rist = zvmaf::librist;

// A sender on `url` once its context runs (librist may meet the peer before the worker has
// taken the context in).
SharedPointer<Sender> SenderOn(const std::string& url, const SharedPointer<CapturingLogger>& logger) {
  Sender::OpenParams params;
  params.LogTarget = logger;
  EXPECT_TRUE(params.SetURI(url)) << url;
  SharedPointer<Sender> sender = Sender::Create(params);
  if (sender) {
    EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return sender->GetState() == rist::CONTEXT_STATE_RUNNING; }));
  }
  return sender;
}

class RistSenderWithRistreceiver : public testing::TestWithParam<zvmaf_librist_test::RoleAndKey> {};

// Our stream into ristreceiver, which hands it on as UDP: every datagram written arrives once
// and in order, in both roles and with both key sizes. Listening, our sender takes feedback from
// anyone: midway a stranger from 127.0.0.2 sends it, in the clear, the feedback record that
// would hold librist's reading thread (and so the stream) for good, and the stream goes on.
TEST_P(RistSenderWithRistreceiver, DeliversTheStreamInOrder) {
  const zvmaf_librist_test::RoleAndKey c = GetParam();
  const auto facing = zvmaf_librist_test::MakeToolFacing("ristreceiver", c);
  UdpCollector udp(facing.udpPort);
  ASSERT_TRUE(udp.Bound());
  const std::string& secret = facing.secret;
  // The receiver first: librist holds a second of stream back.
  BackgroundProgram receiver(facing.args);
  ASSERT_TRUE(receiver.Started());
  auto logger = CapturingLogger::Create();
  SharedPointer<Sender> sender = SenderOn(facing.url, logger);
  ASSERT_TRUE(sender);
  ASSERT_TRUE(zvmaf_librist_test::AwaitToolConnected(receiver)) << receiver.Output();
  constexpr uint32_t kCount = 500;
  zvmaf_test::KeyedJunk stranger(facing.ristPort, 0);
  ASSERT_TRUE(stranger.Bound());
  using Loop = zvmaf_test::KeyedJunk::Loop;
  const std::vector<Loop> loops = c.keyBits == 0 ? std::vector<Loop>{Loop::kUnkeyed}
                                                 : std::vector<Loop>{Loop::kKeyBitAlone, Loop::kNonceZero};
  auto next = std::chrono::steady_clock::now();
  for (uint32_t i = 0; i < kCount; ++i) {
    if (c.listener && i == kCount / 2) {
      for (const Loop how : loops) ASSERT_TRUE(stranger.SendLoopRecord(how));
      next = std::chrono::steady_clock::now();
    }
    const std::string datagram = PatternDatagram(i);
    ASSERT_EQ(sender->Write(datagram.data(), datagram.size()), zvmaf::STATUS_SUCCESS);
    next += std::chrono::milliseconds(2);
    std::this_thread::sleep_until(next);
  }
  // librist holds a second back; a sanitized build on a busy machine takes a few more.
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return CheckStream(udp.Bytes()).last + 1 == kCount; },
                                    std::chrono::seconds(10)))
      << receiver.Output();
  const auto check = CheckStream(udp.Bytes());
  EXPECT_TRUE(check.intact);
  EXPECT_EQ(check.first, 0u);
  if (c.keyBits != 0) {
    EXPECT_NE(receiver.Output().find("Using " + std::to_string(c.keyBits) + " bits secret key"), std::string::npos);
    EXPECT_EQ(logger->Count("Using " + std::to_string(c.keyBits) + " bits secret key"), 1u);
  }
  sender.reset();
  EXPECT_EQ(AllText(*logger).find(secret), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(RolesAndKeys, RistSenderWithRistreceiver,
                         testing::Values(zvmaf_librist_test::RoleAndKey{false, 0}, zvmaf_librist_test::RoleAndKey{true, 0},
                                         zvmaf_librist_test::RoleAndKey{false, 128},
                                         zvmaf_librist_test::RoleAndKey{true, 256}),
                         zvmaf_librist_test::RoleAndKeyTestName);

}  // namespace

namespace {

// A write is cut into library writes of at most 9400 bytes, each of which ristreceiver hands
// on as one datagram.
TEST(RistSender, WritesInChunksOfAtMost9400Bytes) {
  const auto facing = zvmaf_librist_test::MakeToolFacing("ristreceiver", {false, 0});
  UdpCollector udp(facing.udpPort);
  BackgroundProgram receiver(facing.args);
  auto logger = CapturingLogger::Create();
  SharedPointer<Sender> sender = SenderOn(facing.url, logger);
  ASSERT_TRUE(sender);
  ASSERT_TRUE(zvmaf_librist_test::AwaitToolConnected(receiver)) << receiver.Output();
  std::string data;
  for (uint32_t i = 0; data.size() < 20000; ++i) data += PatternDatagram(i);
  data.resize(20000);
  ASSERT_EQ(sender->Write(data.data(), data.size()), zvmaf::STATUS_SUCCESS);
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return udp.Bytes().size() >= data.size(); }, std::chrono::seconds(4)));
  EXPECT_EQ(udp.Bytes(), data);
  EXPECT_EQ(udp.Sizes(), (std::vector<size_t>{9400, 9400, 1200}));
}

}  // namespace

namespace {

// Write answers by what stands behind it: no context yet (IO-ERROR whatever the arguments),
// a running one (INVALID-PARAMETERS for no data), none at all once closed (UNOPENED). Every
// attempt of the worker first reports the configuration it tries, its secret hidden.
TEST(RistSender, WriteAnswersByTheContextsState) {
  auto clock = zvmaf_test::ManualClock::Create();
  auto logger = CapturingLogger::Create();
  Sender::OpenParams params;
  params.LogTarget = logger;
  const std::string secret = zvmaf_librist_test::RandomSecret();
  ASSERT_TRUE(params.SetURI("rist://@192.0.2.1:5000?passphrase=" + secret));
  SharedPointer<Sender> failing = Sender::Create(params, clock);
  ASSERT_TRUE(failing);
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return failing->GetState() == rist::CONTEXT_STATE_FAILED; }));
  EXPECT_EQ(failing->Write("abc", 3), zvmaf::STATUS_IO_ERROR);
  EXPECT_EQ(failing->Write(nullptr, 0), zvmaf::STATUS_IO_ERROR);
  EXPECT_EQ(CountAt(*logger, "ZVMAF:LIBRIST:SENDER:Peer Config:\nZVMAF:LIBRIST:RISTPeerConfig:\n", zvmaf::Logger::LEVEL_ERROR), 1u);
  EXPECT_EQ(logger->Count("    Address: rist://@192.0.2.1:5000\n"), 1u);
  EXPECT_EQ(logger->Count("  Secret: ***\n"), 1u);
  EXPECT_EQ(AllText(*logger).find(secret), std::string::npos);
  failing->Close();
  EXPECT_EQ(failing->Write("abc", 3), zvmaf::STATUS_UNOPENED);

  SharedPointer<Sender> running = SenderOn("rist://127.0.0.1:" + PortText(zvmaf_test::FreePort(SOCK_DGRAM)), logger);
  ASSERT_TRUE(running);
  EXPECT_EQ(running->Write(nullptr, 3), zvmaf::STATUS_INVALID_PARAMETERS);
  EXPECT_EQ(running->Write("abc", 0), zvmaf::STATUS_INVALID_PARAMETERS);
}

}  // namespace
