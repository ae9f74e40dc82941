// The writer's stream read back by the reader through the test relay, which loses datagrams on
// the way: what the writer sends is exactly what the reader takes, with and without a key.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "../../io/tests/zvmaf_socketio_peers.h"
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_reader.h"
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_writer.h"
#include "zvmaf_koviqvtp_test_helpers.h"
#include "zvmaf_log_capture.h"
#include "zvmaf_udp_relay.h"

namespace zvmaf {
namespace koviqvtp {
namespace {

using zvmaf_test::RandomBytes;
using zvmaf_test::UdpRelay;

// Datagrams of the first `writes` single-chunk writes: 100 data packets, then 5 parities.
uint64_t DatagramsFor(uint64_t writes) { return writes + 5 * (writes / 100); }

// Writes `count` chunks of 1316 random bytes, appended to `chunks`, through `relay` to the
// reader's socket on `readerPort`, in steps the sockets on the way can hold; returns once the
// reader's socket has taken in the last of them.
void WriteInSteps(Writer& writer, UdpRelay& relay, uint16_t readerPort, size_t count, std::vector<std::string>& chunks) {
  for (size_t i = 0; i < count; ++i) {
    chunks.push_back(RandomBytes(1316));
    ASSERT_EQ(writer.Write(chunks.back().data(), chunks.back().size()), STATUS_SUCCESS) << i;
    if ((i + 1) % 24 == 0 || i + 1 == count) {
      ASSERT_TRUE(relay.AwaitCounts(UdpRelay::Direction::kToServer,
                                    [&](const UdpRelay::Counts& c) { return c.received >= DatagramsFor(i + 1); }));
      ASSERT_TRUE(zvmaf_test::AwaitUDPDrained(readerPort));
    }
  }
}

TEST(QvtpRoundTrip, TheReaderTakesTheWritersStreamWholeThroughLossesForEveryKeySize) {
  constexpr size_t kChunks = 400;
  // A group leaves the reader only when later packets come, and each datagram lets at
  // most one packet out: the writer goes on for a while after the last chunk that counts.
  constexpr size_t kTail = 300;
  for (size_t keySize : {0u, 16u, 24u, 32u}) {
    SCOPED_TRACE("key of " + std::to_string(keySize) + " bytes");
    const std::string key = RandomBytes(keySize);
    const std::string query = key.empty() ? "" : "?key=" + zvmaf_test::HexOf(key);
    const uint16_t readerPort = zvmaf_test::FreePort(SOCK_DGRAM);
    Reader::OpenParams readerParams;
    readerParams.url = "qvtp://127.0.0.1:" + std::to_string(readerPort) + query;
    readerParams.interruptCB = zvmaf_test::ReadDeadline(5);
    SharedPointer<Reader> reader;
    ASSERT_TRUE(Reader::Create(reader, readerParams));
    ASSERT_TRUE(zvmaf_test::AwaitUDPBound(readerPort));

    UdpRelay relay;
    ASSERT_TRUE(relay.Start(zvmaf_test::Loopback(readerPort)));
    // Group 1 loses one packet of each column, group 2 its member 37 (numbers from 1).
    for (uint64_t index : {106, 107, 108, 109, 110, 211 + 37}) relay.DropPacket(UdpRelay::Direction::kToServer, index);
    Writer::OpenParams writerParams;
    writerParams.url = "qvtp://127.0.0.1:" + std::to_string(relay.port()) + query;
    SharedPointer<Writer> writer;
    ASSERT_TRUE(Writer::Create(writer, writerParams));

    std::vector<std::string> chunks;
    ASSERT_NO_FATAL_FAILURE(WriteInSteps(*writer, relay, readerPort, kChunks + kTail, chunks));

    std::vector<char> buffer(1500);
    testing::internal::CaptureStdout();
    size_t read = 0;
    for (; read < kChunks; ++read) {
      const int64_t n = reader->Read(buffer.data(), buffer.size());
      if (n != 1316 || std::string(buffer.data(), 1316) != chunks[read]) break;
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(read, kChunks) << "every chunk, in order, byte for byte";
    // The repair lines go out within their budget; the figures count every repair.
    EXPECT_NE(printed.find("Corrected single packet error for group 1 member 0\n"), std::string::npos) << printed;
    Reader::FecGroupStats stats;
    ASSERT_EQ(reader->GetFecStats(stats), STATUS_SUCCESS);
    EXPECT_EQ(stats.lostCount, 0);
    EXPECT_GE(stats.correctionCount, 6);
    relay.Stop();
  }
}

// A sender whose key the reader lacks (another key, none, or one where the sender has none):
// its packets arrive and cannot be read, and the reader says so, once for hundreds of them,
// with the sender's address. The sender's own key reads them and says nothing of the kind.
TEST(QvtpRoundTrip, PacketsTheKeyCannotReadAreNamedOnceWithTheirSender) {
  const std::string keyA = RandomBytes(16);
  const std::string keyB = RandomBytes(16);
  struct Case {
    const char* what;
    std::string writerKey;
    std::string readerKey;
    bool unreadable;
  };
  const Case cases[] = {
      {"another key", keyA, keyB, true},
      {"no key where the sender has one", keyA, "", true},
      {"a key where the sender has none", "", keyB, true},
      {"the sender's key", keyA, keyA, false},
      {"no key on either side", "", "", false},
  };
  constexpr size_t kChunks = 400;
  const std::string report = "but cannot be read: check the key.";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto query = [](const std::string& key) { return key.empty() ? std::string() : "?key=" + zvmaf_test::HexOf(key); };
    const uint16_t port = zvmaf_test::FreePort(SOCK_DGRAM);
    auto logger = zvmaf_test::CapturingLogger::Create();
    Reader::OpenParams readerParams;
    readerParams.url = "qvtp://127.0.0.1:" + std::to_string(port) + query(c.readerKey);
    readerParams.interruptCB = zvmaf_test::ReadDeadline(8);
    readerParams.logger = logger;
    SharedPointer<Reader> reader;
    ASSERT_TRUE(Reader::Create(reader, readerParams));
    ASSERT_TRUE(zvmaf_test::AwaitUDPBound(port));
    // Through the relay, which counts what the reader's socket was sent.
    UdpRelay relay;
    ASSERT_TRUE(relay.Start(zvmaf_test::Loopback(port)));
    Writer::OpenParams writerParams;
    writerParams.url = "qvtp://127.0.0.1:" + std::to_string(relay.port()) + query(c.writerKey);
    SharedPointer<Writer> writer;
    ASSERT_TRUE(Writer::Create(writer, writerParams));
    // A transport stream's seven packets a chunk: not a whole number of cipher blocks.
    std::vector<std::string> chunks;
    ASSERT_NO_FATAL_FAILURE(WriteInSteps(*writer, relay, port, kChunks, chunks));
    const std::set<std::string> sent(chunks.begin(), chunks.end());
    std::vector<char> buffer(1500);
    size_t matching = 0;
    for (;;) {
      const int64_t n = reader->ReadWithin(buffer.data(), buffer.size(), 300);
      if (n <= 0) break;
      matching += sent.count(std::string(buffer.data(), static_cast<size_t>(n)));
    }
    const auto lines = logger->Lines();
    size_t reports = 0;
    for (const auto& line : lines) {
      if (line.message.find(report) == std::string::npos) continue;
      ++reports;
      EXPECT_EQ(line.level, Logger::LEVEL_ERROR);
      EXPECT_NE(line.message.find("ZVMAF:KOVIQVTP:Reader: Packets arrive from 127.0.0.1:"), std::string::npos)
          << line.message;
    }
    std::printf("%s: %zu of %zu chunks read back, %zu lines, %zu of them the report\n", c.what, matching, kChunks,
                lines.size(), reports);
    EXPECT_EQ(reports, c.unreadable ? 1u : 0u) << logger->All();
    // At most a line a packet would be a flood; the few others are the socket layer's.
    EXPECT_LT(lines.size(), 20u) << logger->All();
    if (!c.unreadable) {
      // All but the last groups, which later packets would let out.
      EXPECT_GE(matching, kChunks / 2) << "the sender's stream, read back";
    }
    relay.Stop();
  }
}

}  // namespace
}  // namespace koviqvtp
}  // namespace zvmaf
