// The TS output and its destinations: block sizes, the statistics of one write, buffered and
// direct delivery to real loopback sockets, an SRT caller and files, pacing that meets direct writes, and the
// rules of a closed output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <string>
#include <vector>

#include "common/zvmaf_common.pb.h"
#include "common/zvmaf_uri.pb.h"
#include "iostats/zvmaf_iostats.pb.h"
#include "zviorouter/zvmaf_zviorouter.pb.h"
#include "zvmaf/common/zvmaf_uri.h"
#include "zvmaf/common/zvmaf_uuid.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_destinations.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_tsoutput.h"
#include "zvmaf_await.h"
#include "zvmaf_manual_clock.h"
#include "zvmaf_zviorouter_test_support.h"

namespace {

namespace zr = zvmaf::zviorouter;
using zviorouter_test::TcpSink;
using zviorouter_test::UdpSink;

uint64_t BlockSize(const char* url, int32_t socketMTU) {
  zvmaf::proto::ParsedURI parsed;
  zvmaf::URI::Parse(&parsed, url);
  return zr::OutputBlockSize(parsed.scheme(), socketMTU, parsed, zvmaf::SharedPointer<zvmaf::Logger>());
}

TEST(RouterDestinationBlocks, WholePacketsWithinTheMTULessTheHeaders) {
  struct Row {
    const char* url;
    int32_t mtu;
    uint64_t block;
  };
  const Row rows[] = {
      {"udp://127.0.0.1:5000", -1, 1316},
      {"tcp://127.0.0.1:5000", -1, 1316},
      {"udp://127.0.0.1:5000", 1500, 1316},
      {"udp://127.0.0.1:5000", 9000, 8836},
      {"udp://127.0.0.1:5000", 500, 376},
      {"udp://127.0.0.1:5000", 200, 188},
      {"udp://127.0.0.1:5000", 40, 188},
      {"tcp://127.0.0.1:5000?MTU=1000", -1, 752},
      {"tcp://127.0.0.1:5000?mtu=2000&mtu=1000", -1, 752},
      {"tcp://127.0.0.1:5000?mtu=abc", -1, 1316},
      {"udp://127.0.0.1:5000?mtu=9000", 1500, 1316},
  };
  for (const Row& row : rows) EXPECT_EQ(BlockSize(row.url, row.mtu), row.block) << row.url << " mtu " << row.mtu;
}

TEST(RouterDestinationStats, OneWriteBooksWhatItWroteAndWhatItLost) {
  struct Row {
    uint64_t in;
    int64_t out;
    int32_t processed;
    uint64_t processedBytes;
    int32_t errors;
    uint64_t errorBytes;
    int32_t overruns;
    uint64_t overrunBytes;
  };
  const Row rows[] = {
      {1316, 1316, 1, 1316, 0, 0, 0, 0}, {1316, 0, 0, 0, 0, 0, 1, 1316}, {1316, 500, 1, 500, 0, 0, 1, 816},
      {1316, -1, 0, 0, 0, 0, 1, 1316},   {100, 150, 1, 100, 1, 50, 0, 0}, {0, 0, 1, 0, 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    zr::UnReportedStats stats(ZVMAF_MAGIC('IODO'));
    stats.UpdateStatsWithOverrun(row.in, row.out);
    EXPECT_EQ(stats.processedCount(), row.processed) << row.in << "/" << row.out;
    EXPECT_EQ(stats.processedBytes(), row.processedBytes) << row.in << "/" << row.out;
    EXPECT_EQ(stats.errorCount(), row.errors) << row.in << "/" << row.out;
    EXPECT_EQ(stats.errorBytes(), row.errorBytes) << row.in << "/" << row.out;
    EXPECT_EQ(stats.overrunCount(), row.overruns) << row.in << "/" << row.out;
    EXPECT_EQ(stats.overrunBytes(), row.overrunBytes) << row.in << "/" << row.out;
  }
}

zvmaf::SharedPointer<zvmaf::IOStats> MakeNode() {
  zvmaf::SharedPointer<zvmaf::IOStats> node;
  EXPECT_TRUE(zvmaf::IOStats::MakeNew(node, true));
  return node;
}

zvmaf::iostats::proto::EndPoint EndPointMessage(const zvmaf::IOStats::EndPointHandle& endPoint) {
  zvmaf::iostats::proto::EndPoint message;
  endPoint->ToProtobufMessage(message, false);
  return message;
}

TEST(RouterDestinationStats, AReportHandsTheEndPointItsBytes) {
  const auto node = MakeNode();
  const auto endPoint = node->AddOutputEndPoint(true);
  zr::UnReportedStats stats(ZVMAF_MAGIC('IODO'));
  stats.SetTargets(zvmaf::SharedPointer<zvmaf::IOStats>(), {}, endPoint);
  stats.AddError(300);
  stats.Report();
  EXPECT_EQ(EndPointMessage(endPoint).add_counter().bytes(), 300u);
  EXPECT_EQ(EndPointMessage(endPoint).drop_counter().bytes(), 0u);
  stats.UpdateStatsWithOverrun(1316, 500);
  stats.Report();
  EXPECT_EQ(EndPointMessage(endPoint).add_counter().bytes(), 800u);
  EXPECT_EQ(EndPointMessage(endPoint).drop_counter().bytes(), 816u);
  EXPECT_EQ(stats.processedCount(), 0);  // a report starts over
}

zr::proto::IOEndPoint UdpEndPoint(uint16_t port) {
  zr::proto::IOEndPoint endPoint;
  endPoint.mutable_url()->set_url("udp://127.0.0.1:" + std::to_string(port));
  return endPoint;
}

TEST(RouterDestination, ABufferedUdpDestinationSendsWholeBlocks) {
  UdpSink sink;
  ASSERT_NE(sink.port(), 0);
  zvmaf::SharedPointer<zr::OutputHelper> destination;
  ASSERT_TRUE(zr::OutputHelper::Factory(destination));
  zr::OutputHelper::InitParams params;
  params.endPoint = UdpEndPoint(sink.port());
  params.ioStats = MakeNode();
  ASSERT_TRUE(destination->Init(params));
  EXPECT_EQ(destination->GetType(), zr::OutputHelper::OUTPUTHELPER_TYPE_SOCKETIO);
  EXPECT_EQ(destination->GetBlockSize(), 1316u);
  const std::string stream(2000, '\x47');
  destination->Write(reinterpret_cast<const uint8_t*>(stream.data()), 1000, false);
  destination->Write(reinterpret_cast<const uint8_t*>(stream.data()) + 1000, 1000, false);
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return sink.ByteCount() >= 1316; }));
  const std::vector<std::string> datagrams = sink.Datagrams();
  ASSERT_EQ(datagrams.size(), 1u);
  EXPECT_EQ(datagrams[0].size(), 1316u);
  EXPECT_EQ(destination->GetStats().processedBytes(), 1316u);
}

// The socket opens on the session's threads as soon as Init has asked for it. Init waits for
// that opening, at most a second of the clock; the clock does not move, so only the opening can
// end the wait, and the first write finds the socket open.
TEST(RouterDestination, AUdpDestinationIsHandedOutOnceItsSocketHasOpened) {
  UdpSink sink;
  ASSERT_NE(sink.port(), 0);
  const auto clock = zvmaf_test::ManualClock::Create();
  zvmaf::SharedPointer<zr::OutputHelper> destination;
  ASSERT_TRUE(zr::OutputHelper::Factory(destination, clock));
  zr::OutputHelper::InitParams params;
  params.endPoint = UdpEndPoint(sink.port());
  std::future<bool> init = std::async(std::launch::async, [&] { return destination->Init(params); });
  ASSERT_TRUE(zviorouter_test::EndsWithoutTheClock(init, *clock, 1000)) << "the opening did not end the wait";
  ASSERT_TRUE(init.get());
  const std::string unit(188, '\x47');
  destination->Write(reinterpret_cast<const uint8_t*>(unit.data()), unit.size(), true);
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return sink.ByteCount() >= unit.size(); }));
  EXPECT_EQ(destination->GetStats().processedBytes(), unit.size());
}

// A direct write does not overtake the bytes held for a block: they go out first.
TEST(RouterDestination, BytesHeldForABlockGoOutBeforeADirectWrite) {
  UdpSink sink;
  ASSERT_NE(sink.port(), 0);
  std::string stream;
  for (int i = 0; i < 1100; ++i) stream.push_back(static_cast<char>(i * 7 + i / 256));
  const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
  zvmaf::SharedPointer<zr::OutputHelper> destination;
  ASSERT_TRUE(zr::OutputHelper::Factory(destination));
  zr::OutputHelper::InitParams params;
  params.endPoint = UdpEndPoint(sink.port());
  ASSERT_TRUE(destination->Init(params));
  destination->Write(bytes, 1000, false);
  destination->Write(bytes + 1000, 100, true);
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return sink.ByteCount() >= stream.size(); }));
  const std::vector<std::string> datagrams = sink.Datagrams();
  ASSERT_EQ(datagrams.size(), 2u);
  EXPECT_EQ(datagrams[0].size(), 1000u);
  EXPECT_EQ(datagrams[1].size(), 100u);
  EXPECT_TRUE(sink.Bytes() == stream);
}

// A stream handed on as it comes reaches an SRT caller whole with each write: the end of a
// picture, short of a full payload, does not wait for the next write.
TEST(RouterDestination, AnSrtDestinationSendsTheWholeOfADirectWrite) {
  const uint16_t port = zvmaf_test::FreePort(SOCK_DGRAM);
  ASSERT_NE(port, 0);
  zvmaf::SharedPointer<zr::OutputHelper> destination;
  ASSERT_TRUE(zr::OutputHelper::Factory(destination));
  zr::OutputHelper::InitParams params;
  params.endPoint.mutable_url()->set_url("srt://:" + std::to_string(port) + "?mode=listener");
  ASSERT_TRUE(destination->Init(params));
  EXPECT_EQ(destination->GetType(), zr::OutputHelper::OUTPUTHELPER_TYPE_SRT);
  zviorouter_test::ReaderSink sink("srt://127.0.0.1:" + std::to_string(port));
  ASSERT_TRUE(sink.opened());
  const std::string unit(1316, '\x47');
  // Until the caller is connected, writes find nobody to send to.
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] {
    destination->Write(reinterpret_cast<const uint8_t*>(unit.data()), unit.size(), true);
    return !sink.Bytes().empty();
  }));
  // Units written while the caller connected may still be on their way: the stream is the
  // last that arrives.
  std::string stream;
  for (int i = 0; i < 1316 + 188; ++i) stream.push_back(static_cast<char>(i * 7 + i / 256));
  destination->Write(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), true);
  const auto endsWithStream = [&] {
    const std::string bytes = sink.Bytes();
    return bytes.size() >= stream.size() &&
           bytes.compare(bytes.size() - stream.size(), stream.size(), stream) == 0;
  };
  ASSERT_TRUE(zvmaf_test::AwaitTrue(endsWithStream)) << "the stream's last bytes did not arrive";
  const std::vector<zviorouter_test::Arrival> arrivals = sink.Arrivals();
  ASSERT_GE(arrivals.size(), 2u);
  EXPECT_EQ(arrivals[arrivals.size() - 2].bytes, 1316u);
  EXPECT_EQ(arrivals.back().bytes, 188u);
}

TEST(RouterDestination, EndpointsTheOutputCannotServeAreRefused) {
  struct Row {
    const char* url;
    const char* srtMode;
  };
  const Row rows[] = {{"http://127.0.0.1:1/x", nullptr}, {"udp://127.0.0.1", nullptr}, {nullptr, ""}};
  for (const Row& row : rows) {
    zvmaf::SharedPointer<zr::OutputHelper> destination;
    ASSERT_TRUE(zr::OutputHelper::Factory(destination));
    zr::OutputHelper::InitParams params;
    if (row.url != nullptr) params.endPoint.mutable_url()->set_url(row.url);
    if (row.srtMode != nullptr) params.endPoint.mutable_srt()->set_mode(row.srtMode);
    const auto node = MakeNode();
    params.ioStats = node;
    EXPECT_FALSE(destination->Init(params)) << (row.url ? row.url : "(no url)");
    EXPECT_FALSE(destination->IsOpen());
    ASSERT_EQ(node->GetOutputEndPointsCount(), 1u);
    EXPECT_EQ(EndPointMessage(node->GetOutputEndPoint(0)).state(), zvmaf::iostats::proto::STATE_INIT_ERROR);
  }
}

TEST(RouterTSOutput, AClosedOutputRefusesEverything) {
  zvmaf::SharedPointer<zr::TSOutput> output;
  ASSERT_TRUE(zr::TSOutput::Create(output));
  const uint8_t byte = 0x47;
  errno = 0;
  EXPECT_EQ(output->Write(&byte, 1), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(output->SetInputIsPaced(zvmaf::proto::TRISTATE_TRUE), zvmaf::STATUS_UNOPENED);
  EXPECT_EQ(output->DisablePacingAndBuffering(), zvmaf::STATUS_UNOPENED);
  EXPECT_EQ(output->Close(), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(output->Close(), zvmaf::STATUS_SUCCESS);
}

TEST(RouterTSOutput, OpensEveryDestinationItCanAndNamesThemAll) {
  UdpSink first;
  UdpSink second;
  zr::TSOutput::OpenParams params;
  params.config.set_output_pacing_enabled(false);
  *params.config.add_output() = UdpEndPoint(first.port());
  params.config.add_output()->mutable_url()->set_url("udp://127.0.0.1");
  *params.config.add_output() = UdpEndPoint(second.port());
  params.config.mutable_output(2)->set_id("second");
  params.config.mutable_output(2)->set_name("Second Output");
  const auto node = MakeNode();
  params.ioStats = node;
  zvmaf::SharedPointer<zr::TSOutput> output;
  ASSERT_EQ(zr::TSOutput::CreateAndOpen(output, params), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(output->GetDestinationCount(), 2);
  // The refused one's end point went with it.
  ASSERT_EQ(node->GetOutputEndPointsCount(), 2u);
  const auto open0 = EndPointMessage(node->GetOutputEndPoint(0));
  EXPECT_TRUE(zvmaf::UUID::Validate(open0.id(), nullptr)) << open0.id();
  EXPECT_EQ(open0.state(), zvmaf::iostats::proto::STATE_RUNNING);
  const auto open2 = EndPointMessage(node->GetOutputEndPoint(1));
  EXPECT_EQ(open2.id(), "second");
  EXPECT_EQ(open2.name(), "Second Output");

  // Direct and buffered: three writes of 1000 bytes give two blocks to each socket.
  const std::string stream(3000, '\x47');
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(output->Write(reinterpret_cast<const uint8_t*>(stream.data()) + 1000 * i, 1000), 1000);
  }
  EXPECT_EQ(output->Write(nullptr, 0), 0);
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return first.ByteCount() >= 2632 && second.ByteCount() >= 2632; }));
  EXPECT_EQ(first.Datagrams().size(), 2u);
  output->DisablePacingAndBuffering();
  // The 368 bytes held for a block go first, then the direct write as a datagram of its own.
  EXPECT_EQ(output->Write(reinterpret_cast<const uint8_t*>(stream.data()), 100), 100);
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return first.ByteCount() >= 3100; }));
  EXPECT_EQ(first.Datagrams().back().size(), 100u);
  output.reset();
  EXPECT_EQ(node->GetOutputEndPointsCount(), 0u);
}

// A numbered stream of TS packets: packet i carries i in its payload.
std::string NumberedPackets(uint32_t first, uint32_t count) {
  std::string bytes;
  for (uint32_t i = first; i < first + count; ++i) {
    std::string packet(188, '\xff');
    packet[0] = 0x47;
    packet[4] = static_cast<char>(i >> 24);
    packet[5] = static_cast<char>(i >> 16);
    packet[6] = static_cast<char>(i >> 8);
    packet[7] = static_cast<char>(i);
    bytes += packet;
  }
  return bytes;
}

TEST(RouterTSOutput, PacedAndDirectWritesThatMeetKeepTheStreamInOrder) {
  const std::string path = zviorouter_test::ScratchFolder() + "/paced_then_direct.ts";
  zr::TSOutput::OpenParams params;
  params.config.add_output()->mutable_url()->set_url(path);
  zvmaf::SharedPointer<zr::TSOutput> output;
  ASSERT_EQ(zr::TSOutput::CreateAndOpen(output, params), zvmaf::STATUS_SUCCESS);
  ASSERT_EQ(output->GetDestinationCount(), 1);
  // Pacing is on from the start; then the input turns out not to be paced, then it is again.
  std::string sent;
  uint32_t next = 0;
  const auto write = [&](uint32_t packets) {
    const std::string bytes = NumberedPackets(next, packets);
    next += packets;
    sent += bytes;
    EXPECT_EQ(output->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
              static_cast<int64_t>(bytes.size()));
  };
  for (int i = 0; i < 20; ++i) write(7);
  output->SetInputIsPaced(zvmaf::proto::TRISTATE_FALSE);
  for (int i = 0; i < 20; ++i) write(7);
  output->SetInputIsPaced(zvmaf::proto::TRISTATE_TRUE);
  for (int i = 0; i < 20; ++i) write(7);
  // Closing hands on what the pacer still holds.
  output.reset();
  EXPECT_TRUE(zviorouter_test::ReadFile(path) == sent);
}

// The direct write waits for what the pacer took; each paced delivery wakes it. The clock moves
// on in the pacer's 100 ms intervals until the write is done, never as far as the wait's limit,
// so only those wakes can end it.
TEST(RouterTSOutput, ADirectWriteGoesOutOnceThePacerHasHandedOnWhatItTook) {
  const std::string path = zviorouter_test::ScratchFolder() + "/drained_on_delivery.ts";
  const auto clock = zvmaf_test::ManualClock::Create();
  zr::TSOutput::OpenParams params;
  params.config.add_output()->mutable_url()->set_url(path);
  zvmaf::SharedPointer<zr::TSOutput> output;
  ASSERT_EQ(zr::TSOutput::CreateAndOpen(output, params, clock), zvmaf::STATUS_SUCCESS);
  const std::string paced = NumberedPackets(0, 140);
  ASSERT_EQ(output->Write(reinterpret_cast<const uint8_t*>(paced.data()), paced.size()),
            static_cast<int64_t>(paced.size()));
  output->SetInputIsPaced(zvmaf::proto::TRISTATE_FALSE);
  const std::string direct = NumberedPackets(140, 7);
  std::future<int64_t> write = std::async(std::launch::async, [&] {
    return output->Write(reinterpret_cast<const uint8_t*>(direct.data()), direct.size());
  });
  // The writer waits at most two intervals and a second for the pacer.
  const auto writerWaits = [&] {
    const std::vector<int64_t> waits = clock->WaitsMS();
    return std::find(waits.begin(), waits.end(), 2 * 100 + 1000) != waits.end();
  };
  ASSERT_TRUE(zvmaf_test::AwaitTrue(writerWaits));
  EXPECT_EQ(write.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  // In steps rather than led by the sleepers: a delivery wakes the writer, which then waits on
  // the clock beside the pacer, and the clock could move past the pacer's next interval before
  // the pacer had asked for it.
  for (int64_t movedMS = 0; movedMS < 1100 && write.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready;
       movedMS += 100) {
    clock->AdvanceMS(100);
  }
  ASSERT_TRUE(zviorouter_test::EndsWithoutTheClock(write, *clock, 2000)) << "no delivery ended the wait";
  EXPECT_EQ(write.get(), static_cast<int64_t>(direct.size()));
  output.reset();
  EXPECT_TRUE(zviorouter_test::ReadFile(path) == paced + direct);
}

// The stream's last block is a short one: closing sends it, so each buffered socket gets
// every byte written, paced or not, and in order.
TEST(RouterTSOutput, ClosingSendsWhatBufferedSocketsStillHold) {
  for (const bool paced : {false, true}) {
    SCOPED_TRACE(paced ? "paced" : "direct");
    UdpSink udp;
    TcpSink tcp;
    ASSERT_TRUE(udp.port() != 0 && tcp.port() != 0);
    zr::TSOutput::OpenParams params;
    params.config.set_output_pacing_enabled(paced);
    *params.config.add_output() = UdpEndPoint(udp.port());
    params.config.add_output()->mutable_url()->set_url("tcp://127.0.0.1:" + std::to_string(tcp.port()));
    zvmaf::SharedPointer<zr::TSOutput> output;
    ASSERT_EQ(zr::TSOutput::CreateAndOpen(output, params), zvmaf::STATUS_SUCCESS);
    ASSERT_EQ(output->GetDestinationCount(), 2);
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return tcp.connected(); }));
    // 37 packets in writes of 3: five whole blocks of seven and two packets over.
    const std::string sent = NumberedPackets(0, 37);
    for (size_t at = 0; at < sent.size(); at += 3 * 188) {
      const size_t size = std::min<size_t>(3 * 188, sent.size() - at);
      EXPECT_EQ(output->Write(reinterpret_cast<const uint8_t*>(sent.data()) + at, size), static_cast<int64_t>(size));
    }
    output.reset();
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return udp.ByteCount() >= sent.size() && tcp.ByteCount() >= sent.size(); }))
        << udp.ByteCount() << " and " << tcp.ByteCount() << " of " << sent.size();
    EXPECT_TRUE(udp.Bytes() == sent);
    EXPECT_TRUE(tcp.Bytes() == sent);
    const std::vector<std::string> datagrams = udp.Datagrams();
    ASSERT_EQ(datagrams.size(), 6u);
    EXPECT_EQ(datagrams.back().size(), 2u * 188);
  }
}

}  // namespace
