// The rtp:// reader: its URL, its open and its failures, and what it hands out and reports
// when real datagrams arrive on loopback, from our own sender and from ffmpeg's.
#include "zvmaf/prompeg/zvmaf_prompeg_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "iostats/zvmaf_iostats.pb.h"
#include "iostats/zvmaf_prompeg.pb.h"
#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/io/zvmaf_reader_factory.h"
#include "zvmaf/iostats/zvmaf_iostats.h"
#include "zvmaf/iostats/zvmaf_iostats_records.h"
#include "zvmaf/prompeg/pmfecrxlib.h"
#include "zvmaf/prompeg/zvmaf_prompeg_reader_factory.h"
#include "zvmaf/prompeg/zvmaf_prompeg_reorder_window.h"
#include "zvmaf/prompeg/zvmaf_prompeg_sender_watch.h"
#include "zvmaf_await.h"
#include "zvmaf_input_stats.h"
#include "zvmaf_log_capture.h"
#include "zvmaf_manual_clock.h"
#include "zvmaf_prompeg_fec_stream.h"
#include "zvmaf_prompeg_udp.h"
#include "zvmaf_text.h"
#include "zvmaf_udp_relay.h"

namespace {

using zvmaf::SharedPointer;
using PmReader = zvmaf::prompeg::Reader;
using zvmaf_prompeg_test::Datagram;
using zvmaf_prompeg_test::FecStream;
using zvmaf_prompeg_test::SnOf;

using zvmaf_test::CountOf;

// The lines a reader gives its logger, as the reader's thread writes them.
using LineLogger = zvmaf_test::CapturingLogger;

struct UrlCase {
  const char* url;
  bool ok;
  const char* address;
  int32_t port;
  bool fec;
  int32_t delayMS;
};

TEST(PromPegReaderURL, TakesHostPortFecAndDelay) {
  const std::vector<UrlCase> cases = {
      {"rtp://239.1.1.1:5000?fec=pro", true, "239.1.1.1", 5000, true, 500},
      {"rtp://239.1.1.1:5000", true, "239.1.1.1", 5000, false, 500},
      {"rtp://:6000?fec", true, "0.0.0.0", 6000, true, 500},
      {"RTP://127.0.0.1:7000?FEC=MPEG", true, "127.0.0.1", 7000, true, 500},
      {"rtp://127.0.0.1:7000?fec=1", true, "127.0.0.1", 7000, true, 500},
      {"rtp://127.0.0.1:7000?fec=on", true, "127.0.0.1", 7000, true, 500},
      {"rtp://127.0.0.1:7000?fec=Enabled", true, "127.0.0.1", 7000, true, 500},
      {"rtp://127.0.0.1:7000?fec=off", true, "127.0.0.1", 7000, false, 500},
      {"rtp://127.0.0.1:7000?fec=no", true, "127.0.0.1", 7000, false, 500},
      {"rtp://127.0.0.1:7000?fecmode=prompeg", true, "127.0.0.1", 7000, true, 500},
      {"rtp://127.0.0.1:7000?delay=250", true, "127.0.0.1", 7000, false, 250},
      {"rtp://127.0.0.1:7000?max-delay=40&fec=pro", true, "127.0.0.1", 7000, true, 40},
      {"rtp://127.0.0.1:7000?maxdelay=auto", true, "127.0.0.1", 7000, false, -1},
      {"rtp://127.0.0.1:7000?mdelay=abc", true, "127.0.0.1", 7000, false, 500},
      {"rtp://127.0.0.1:0?fec=pro", false, "", -1, false, 500},
      {"rtp://127.0.0.1?fec=pro", false, "", -1, false, 500},
      {"rtp://user@127.0.0.1:7000?fec=pro", false, "", -1, false, 500},
      {"rtp://127.0.0.1:7000/stream?fec=pro", false, "", -1, false, 500},
      {"udp://127.0.0.1:7000", false, "", -1, false, 500},
      {"", false, "", -1, false, 500},
  };
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(c.url);
    PmReader::OpenParams params;
    params.address = "left over";
    params.fec = true;
    params.url = c.url;
    params.bufferEntryCount = 12;
    EXPECT_EQ(c.ok, params.ParseURL(c.url));
    EXPECT_EQ(c.address, params.address);
    EXPECT_EQ(c.port, params.port);
    EXPECT_EQ(c.fec, params.fec);
    EXPECT_EQ(c.delayMS, params.delayMS);
    EXPECT_FALSE(params.rawPacketAccess);
    // The reader's own fields stay.
    EXPECT_EQ(c.url, params.url);
    EXPECT_EQ(12, params.bufferEntryCount);
  }
}

TEST(PromPegReaderURL, SaysWhyAUrlCannotBeUsed) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"udp://127.0.0.1:7000", "ZVMAF:ProMPEG:Reader: Invalid RTP URI scheme: udp\n"},
      {"rtp://127.0.0.1:7000?delay=abc", "ZVMAF:ProMPEG:Reader: Error Parsing delayms=abc\n"},
      {"rtp://127.0.0.1?fec", "Port Number"},
      {"rtp://me@127.0.0.1:7000", "User Information"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    PmReader::OpenParams params;
    ::testing::internal::CaptureStderr();
    params.ParseURL(c.first);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find(c.second)) << err;
    EXPECT_NE(std::string::npos, err.find("ERROR:")) << err;
  }
}

// A delay is parsed and kept, but nothing reads it; every key is either used or named in a
// warning, on standard output and to the logger.
TEST(PromPegReaderURL, WarnsOfEveryKeyItDoesNotUse) {
  const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
      {"rtp://127.0.0.1:7000?fec=pro", {}},
      {"rtp://127.0.0.1:7000?delay=250", {"ZVMAF:ProMPEG:Reader: Key 'delay' Is Not Used"}},
      {"rtp://127.0.0.1:7000?MDelay=1&max-delay=2&fec=1",
       {"Key 'MDelay' Is Not Used", "Key 'max-delay' Is Not Used"}},
      {"rtp://127.0.0.1:7000?maxdelay=40&ttl=4&fec&localaddr=10.0.0.1",
       {"Key 'maxdelay' Is Not Used", "ZVMAF:ProMPEG:Reader: Unknown Key 'ttl' Ignored.\n",
        "Unknown Key 'localaddr' Ignored.\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    const SharedPointer<LineLogger> logger(new LineLogger());
    PmReader::OpenParams params;
    params.logger = logger;
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(params.ParseURL(c.first));
    const std::string out = ::testing::internal::GetCapturedStdout();
    for (const std::string& line : c.second) {
      EXPECT_EQ(1u, logger->Occurrences(line)) << logger->All();
      EXPECT_EQ(1u, CountOf(out, line)) << out;
    }
    EXPECT_EQ(c.second.size(), CountOf(out, "WARN:")) << out;
    EXPECT_EQ(c.second.size(), logger->Occurrences("ZVMAF:ProMPEG:Reader: ")) << logger->All();
  }
}

// ---- opening -------------------------------------------------------------------------------

PmReader::OpenParams ParamsFor(uint16_t port, bool fec) {
  PmReader::OpenParams params;
  const std::string url = "rtp://127.0.0.1:" + std::to_string(port) + (fec ? "?fec=prompeg" : "");
  params.url = url;
  EXPECT_TRUE(params.ParseURL(url));
  return params;
}

TEST(PromPegReader, AnswersAsAReaderThatIsNotOpenBeforeOpenAndAfterClose) {
  PmReader reader;
  const auto check = [&reader] {
    EXPECT_EQ(zvmaf::STATUS_UNOPENED, reader.IsOpen());
    EXPECT_EQ(zvmaf::STATUS_UNOPENED, reader.Pause());
    EXPECT_EQ(zvmaf::STATUS_UNOPENED, reader.UnPause());
    EXPECT_EQ(-1, reader.GetType());
    uint8_t byte = 0;
    EXPECT_EQ(-1, reader.Read(&byte, 1));
    EXPECT_EQ(nullptr, reader.Read());
    const PmReader::OutputHandle* handle = nullptr;
    EXPECT_EQ(zvmaf::STATUS_UNOPENED, reader.ReadNonBlocking(&handle));
    EXPECT_EQ(zvmaf::STATUS_UNOPENED, reader.GetStatus());
    EXPECT_EQ(-1, reader.Seek(0, 1));
    zvmaf::prompeg::proto::FecStats stats;
    stats.set_mode("stale");
    EXPECT_EQ(zvmaf::STATUS_UNOPENED, reader.CopyFecStats(&stats));
    EXPECT_FALSE(stats.has_mode());
    EXPECT_EQ(zvmaf::STATUS_SUCCESS, reader.Close());
  };
  check();
  const uint16_t port = zvmaf_prompeg_test::FreePortRange(5);
  ASSERT_NE(0, port);
  ASSERT_EQ(zvmaf::STATUS_SUCCESS, reader.Open(ParamsFor(port, true)));
  EXPECT_EQ(zvmaf::STATUS_SUCCESS, reader.IsOpen());
  EXPECT_EQ(zvmaf::Reader::TYPE_NETWORK, reader.GetType());
  EXPECT_EQ(zvmaf::STATUS_UNIMPLEMENTED, reader.Pause());
  EXPECT_EQ(zvmaf::STATUS_UNIMPLEMENTED, reader.UnPause());
  EXPECT_EQ(zvmaf::STATUS_SUCCESS, reader.Start());
  // Nothing has arrived: an empty read, and the status that tells it.
  const PmReader::OutputHandle* handle = nullptr;
  EXPECT_EQ(zvmaf::STATUS_TIMEDOUT, reader.ReadNonBlocking(&handle));
  EXPECT_EQ(zvmaf::STATUS_TIMEDOUT, reader.GetStatus());
  zvmaf::prompeg::proto::FecStats stats;
  EXPECT_EQ(zvmaf::STATUS_ERROR, reader.CopyFecStats(&stats));
  reader.Close();
  check();
}

TEST(PromPegReader, RefusesWhatItCannotBindOrResolve) {
  const uint16_t port = zvmaf_prompeg_test::FreePortRange(5);
  ASSERT_NE(0, port);
  zvmaf::prompeg::RegisterReaders();
  {
    SCOPED_TRACE("host name");
    zvmaf::Reader::Factory::OpenResult result;
    zvmaf::Reader::OpenParams params;
    params.url = "rtp://localhost:" + std::to_string(port) + "?fec=1";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(zvmaf::STATUS_IO_ERROR, zvmaf::Reader::Factory::Create(result, params));
    const std::string err = ::testing::internal::GetCapturedStderr();
    const size_t resolver = err.find("getaddrinfo: ");
    ASSERT_NE(std::string::npos, resolver) << err;
    EXPECT_NE(std::string::npos, err.find("Unable to Open RTP Socket(s).", resolver)) << err;
    EXPECT_FALSE(result.newReader);
  }
  const struct {
    std::vector<int> busy;
    const char* text;
  } cases[] = {{{2}, "(Exected:3 != Obtained:2)"}, {{2, 4}, "(Exected:3 != Obtained:1)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<int> held;
    for (int offset : c.busy)
      held.push_back(zvmaf_prompeg_test::BindUdp(static_cast<uint16_t>(port + offset)));
    // Our sockets share ports with each other, not with a socket that did not ask to.
    PmReader reader;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(zvmaf::STATUS_IO_ERROR, reader.Open(ParamsFor(port, true)));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find(c.text)) << err;
    EXPECT_EQ(zvmaf::STATUS_UNOPENED, reader.IsOpen());
    for (int fd : held) ::close(fd);
  }
  PmReader::OpenParams noPort;
  noPort.address = "127.0.0.1";
  PmReader reader;
  EXPECT_EQ(zvmaf::STATUS_INVALID_PARAMETERS, reader.Open(noPort));
}

TEST(PromPegReader, OpensThroughTheFactoryWithADelayItCannotRead) {
  const uint16_t port = zvmaf_prompeg_test::FreePortRange(5);
  ASSERT_NE(0, port);
  zvmaf::prompeg::RegisterReaders();
  zvmaf::Reader::Factory::OpenResult result;
  zvmaf::Reader::OpenParams params;
  params.url = "rtp://127.0.0.1:" + std::to_string(port) + "?fec=prompeg&delay=abc";
  ::testing::internal::CaptureStderr();
  const zvmaf::Status status = zvmaf::Reader::Factory::Create(result, params);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(zvmaf::STATUS_SUCCESS, status) << result.details;
  EXPECT_NE(std::string::npos, err.find("ZVMAF:ProMPEG:Reader: Error Parsing delayms=abc")) << err;
  ASSERT_TRUE(result.As<PmReader>());
  EXPECT_EQ(zvmaf::STATUS_SUCCESS, result.newReader->Start());
}

// ---- receiving -----------------------------------------------------------------------------

// Reads until `count` packets came or nothing more came for `idleMS` (for `firstMS` before the
// first one, when given); with `times`, when each packet was read.
std::vector<std::vector<uint8_t>> ReadPackets(
    PmReader& reader, size_t count, int idleMS = 400,
    std::vector<std::chrono::steady_clock::time_point>* times = nullptr, int firstMS = 0) {
  std::vector<std::vector<uint8_t>> packets;
  auto last = std::chrono::steady_clock::now();
  const auto wait = [&] {
    return std::chrono::milliseconds(packets.empty() && firstMS > 0 ? firstMS : idleMS);
  };
  while (packets.size() < count && std::chrono::steady_clock::now() - last < wait()) {
    const PmReader::OutputHandle* handle = nullptr;
    if (reader.ReadNonBlocking(&handle) != zvmaf::STATUS_SUCCESS || handle == nullptr) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    packets.emplace_back(handle->GetDataPointer(), handle->GetDataPointer() + handle->GetDataSize());
    last = std::chrono::steady_clock::now();
    if (times != nullptr) times->push_back(last);
  }
  return packets;
}

// Sends the datagrams one at a time, each only once the reader has taken the one before into
// its raw buffer (which this empties), so that its library sees them in this order however
// late its thread runs. False when one was not taken.
bool SendInStep(uint16_t port, const PmReader::OpenResult& raw, const std::vector<Datagram>& datagrams) {
  zvmaf_prompeg_test::Sender sender;
  for (const Datagram& d : datagrams) {
    const SharedPointer<zvmaf::CBufferReader>& kind =
        d.port == zvmaf_prompeg_test::kPortMedia
            ? raw.mediaPackets
            : (d.port == zvmaf_prompeg_test::kPortColumn ? raw.columnFecPackets : raw.rowFecPackets);
    sender.Send(port, {d}, 0);
    const bool taken = zvmaf_test::AwaitTrue([&] {
      const zvmaf::Reader::OutputHandle* handle = nullptr;
      return kind->ReadNonBlocking(&handle) == zvmaf::STATUS_SUCCESS;
    });
    if (!taken) return false;
  }
  return true;
}

// A reader on a port of its own and a clock moved by hand, keeping each datagram it takes for
// SendInStep.
struct SteppedReader {
  uint16_t port = zvmaf_prompeg_test::FreePortRange(5);
  SharedPointer<zvmaf_test::ManualClock> clock = zvmaf_test::ManualClock::Create();
  PmReader::OpenResult raw;
  SharedPointer<PmReader> reader;

  bool Open(bool fec) {
    if (port == 0) return false;
    PmReader::OpenParams params = ParamsFor(port, fec);
    params.rawPacketAccess = true;
    return PmReader::Create(reader, params, &raw, clock);
  }
};

// `got` must be `sent` without `lost`, in order and byte for byte, but for a tail that waits
// for packets that never came.
void ExpectSentWithout(const std::vector<std::vector<uint8_t>>& sent, const std::set<uint16_t>& lost,
                       const std::vector<std::vector<uint8_t>>& got, size_t tail) {
  std::vector<const std::vector<uint8_t>*> expected;
  for (const auto& p : sent) {
    if (lost.count(SnOf(p)) == 0) expected.push_back(&p);
  }
  ASSERT_GE(got.size() + tail, expected.size());
  ASSERT_LE(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(SnOf(*expected[i]), SnOf(got[i])) << "packet " << i;
    ASSERT_TRUE(*expected[i] == got[i]) << "bytes of SN " << SnOf(got[i]);
  }
}

TEST(PromPegReader, RebuildsLostPacketsAndPublishesItsStatisticsEveryFiveSeconds) {
  const uint16_t port = zvmaf_prompeg_test::FreePortRange(5);
  ASSERT_NE(0, port);
  // The input's statistics, as the player's pipeline gives them: one end point on the input.
  const zvmaf::IOStats::Handle ioStats = zvmaf_test::InlineStats();
  ASSERT_TRUE(ioStats.HasObject());
  const auto clock = zvmaf_test::ManualClock::Create();
  PmReader::OpenParams params = ParamsFor(port, true);
  params.ioStats = ioStats;
  params.rawPacketAccess = true;
  PmReader::OpenResult raw;
  SharedPointer<PmReader> reader;
  ASSERT_TRUE(PmReader::Create(reader, params, &raw, clock));
  ASSERT_TRUE(raw.mediaPackets && raw.rowFecPackets && raw.columnFecPackets);

  zvmaf::prompeg::proto::FecStats stats;
  EXPECT_EQ(zvmaf::STATUS_ERROR, reader->CopyFecStats(&stats));
  const auto endPointStats = [&ioStats](zvmaf::prompeg::proto::FecStats* out) {
    zvmaf::iostats::proto::IOStats message;
    if (!zvmaf::IOStats::ToProtobufMessageIfAlive(message, ioStats, false)) return false;
    if (message.input_stats().endpoints_size() == 0) return false;
    const auto& endPoint = message.input_stats().endpoints(0);
    if (!endPoint.has_fec_stats()) return false;
    *out = endPoint.fec_stats();
    return true;
  };
  EXPECT_FALSE(endPointStats(&stats));

  const FecStream stream(5, 5, true, 60000, 12);
  const std::set<int> dropped = {101, 107, 113, 119, 120};
  // Every datagram reaches its raw buffer.
  ASSERT_TRUE(SendInStep(port, raw, stream.OrderWithout(dropped)));
  const auto got = ReadPackets(*reader, stream.Media().size());
  ExpectSentWithout(stream.Media(), {}, got, 2 * 25);

  // Four seconds and a half: nothing yet; past five: the figures.
  clock->AdvanceMS(4500);
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(zvmaf::STATUS_ERROR, reader->CopyFecStats(&stats));
  clock->AdvanceMS(600);
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return reader->CopyFecStats(&stats) == zvmaf::STATUS_SUCCESS; }));
  EXPECT_EQ("prompeg", stats.mode());
  EXPECT_EQ(5u, stats.num_columns());
  EXPECT_EQ(5u, stats.num_rows());
  EXPECT_TRUE(stats.row_fec());
  EXPECT_TRUE(stats.block_aligned());
  EXPECT_EQ(stream.Media().size() - dropped.size(), stats.media_pkts());
  EXPECT_EQ(5u, stats.recovered_pkts());
  EXPECT_GT(stats.feccol_pkts(), 0u);
  EXPECT_GT(stats.fecrow_pkts(), 0u);
  EXPECT_FALSE(stats.has_dropped_feccol_pkts());
  zvmaf::prompeg::proto::FecStats exported;
  ASSERT_TRUE(endPointStats(&exported));
  EXPECT_EQ(stats.SerializeAsString(), exported.SerializeAsString());
}

// A full buffer drops what comes and says so once, then again only after 10 s on the clock.
TEST(PromPegReader, ReportsBufferOverrunsAtMostEveryTenSeconds) {
  const uint16_t port = zvmaf_prompeg_test::FreePortRange(5);
  ASSERT_NE(0, port);
  const auto clock = zvmaf_test::ManualClock::Create();
  const SharedPointer<LineLogger> logger(new LineLogger());
  PmReader::OpenParams params = ParamsFor(port, false);
  params.logger = logger;
  SharedPointer<PmReader> reader;
  ASSERT_TRUE(PmReader::Create(reader, params, nullptr, clock));
  zvmaf_prompeg_test::Sender sender;
  const std::string line = "ZVMAF:ProMPEG:Reader: Buffer Overrun. Data Lost. Count=";
  uint16_t sn = 100;
  const auto sendSome = [&](int count) {
    for (int i = 0; i < count; ++i) {
      sender.SendTo(port, FecStream::MakeMedia(sn++, 1316));
      if (i % 16 == 15) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  };
  // The buffer holds 6826 packets and nothing reads them; the system may drop some of what
  // is sent before the reader sees it, so more comes until the buffer is full.
  sendSome(6800);
  for (int batch = 0; batch < 40 && logger->Occurrences(line) == 0; ++batch) {
    sendSome(100);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return logger->Occurrences(line) == 1; }));
  EXPECT_NE(std::string::npos, logger->All().find(line + "1 Bytes=1328\n")) << logger->All();
  sendSome(50);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(1u, logger->Occurrences(line));
  clock->AdvanceMS(10000);
  sendSome(1);
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return logger->Occurrences(line) == 2; })) << logger->All();
}

TEST(PromPegReader, ReportsAnInterruptOnceAndEndsReadsWithIt) {
  const uint16_t port = zvmaf_prompeg_test::FreePortRange(5);
  ASSERT_NE(0, port);
  const auto clock = zvmaf_test::ManualClock::Create();
  std::atomic<bool> stop{false};
  PmReader::OpenParams params = ParamsFor(port, true);
  params.interruptCB = [&stop] { return stop.load(); };
  SharedPointer<PmReader> reader;
  ASSERT_TRUE(PmReader::Create(reader, params, nullptr, clock));
  const PmReader::OutputHandle* handle = nullptr;
  EXPECT_EQ(zvmaf::STATUS_TIMEDOUT, reader->ReadNonBlocking(&handle));
  ::testing::internal::CaptureStderr();
  stop = true;
  // The thread asks the callback once more than 99 ms have passed on its clock.
  for (int i = 0; i < 3; ++i) {
    clock->AdvanceMS(100);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  EXPECT_TRUE(
      zvmaf_test::AwaitTrue([&] { return reader->ReadNonBlocking(&handle) == zvmaf::STATUS_INTERRUPTED; }));
  reader->Close();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(1u, CountOf(err, "ZVMAF:ProMPEG:Reader: Reader Interrupted.\n")) << err;
}

// What the library has released but the pacer still holds goes out at close, before the end
// of the stream: the data callback sees every packet the library let go. On the manual clock
// the library holds a matrix for a second, so the pacer delays the next matrix by as much.
TEST(PromPegReader, HandsOutWhatThePacerHoldsWhenItCloses) {
  const uint16_t port = zvmaf_prompeg_test::FreePortRange(5);
  ASSERT_NE(0, port);
  const auto clock = zvmaf_test::ManualClock::Create();
  std::mutex mutex;
  std::vector<uint16_t> delivered;
  PmReader::OpenParams params = ParamsFor(port, true);
  params.rawPacketAccess = true;
  params.outputCB = [&](const zvmaf::Reader::OutputHandle& handle) {
    std::lock_guard<std::mutex> guard(mutex);
    delivered.push_back(
        static_cast<uint16_t>((handle.GetDataPointer()[2] << 8) | handle.GetDataPointer()[3]));
  };
  const auto deliveredCount = [&] {
    std::lock_guard<std::mutex> guard(mutex);
    return delivered.size();
  };
  PmReader::OpenResult raw;
  SharedPointer<PmReader> reader;
  ASSERT_TRUE(PmReader::Create(reader, params, &raw, clock));

  // Six matrices at once, the seventh's last column FEC packet a second after the rest of it,
  // then the eighth at once.
  const FecStream stream(5, 5, true, 3000, 8);
  const std::vector<Datagram>& order = stream.Order();
  const auto lastColumnOf = [&](int matrix) {
    int seen = 0;
    for (size_t i = 0; i < order.size(); ++i) {
      if (order[i].port == zvmaf_prompeg_test::kPortColumn && ++seen == 5 * (matrix + 1)) return i;
    }
    return order.size();
  };
  const size_t held = lastColumnOf(6);
  ASSERT_LT(held, order.size());

  // What the library releases for the same datagrams.
  pmfecrxlib::FecLibInit();
  pmfecrxlib::FecHandle* handle = nullptr;
  const pmfecrxlib::FecConfig config{12, 1500, 1};
  ASSERT_EQ(1, pmfecrxlib::CreateFecHandle(&config, &handle));
  std::vector<uint16_t> released;
  // Released by the time the seventh matrix is complete.
  size_t releasedWithSeventh = 0;
  for (size_t k = 0; k < order.size(); ++k) {
    const Datagram& d = order[k];
    if (k == held + 1) releasedWithSeventh = released.size();
    pmfecrxlib::FecDataExchange x{};
    x.size = pmfecrxlib::kDataExchangeSize;
    x.count = 1;
    x.vectors[0] = {d.bytes.data(), static_cast<int64_t>(d.bytes.size())};
    x.portKind = d.port;
    if (pmfecrxlib::ProcessData(handle, &x) == 0) continue;
    for (int32_t i = 0; i < x.count; ++i) {
      if (x.vectors[i].data != nullptr && x.vectors[i].length > 0)
        released.push_back(
            SnOf(std::vector<uint8_t>(x.vectors[i].data, x.vectors[i].data + x.vectors[i].length)));
    }
  }
  pmfecrxlib::DestroyFecHandle(&handle);
  pmfecrxlib::FecLibShutdown();
  ASSERT_GT(releasedWithSeventh, 6u * 25u);
  ASSERT_GT(released.size(), releasedWithSeventh);

  // The reader's library sees the datagrams in the order the one below does. Every datagram
  // is stamped with the clock as it is taken in, before the library has it.
  const auto send = [&](size_t from, size_t to) {
    return SendInStep(port, raw, std::vector<Datagram>(order.begin() + from, order.begin() + to));
  };
  ASSERT_TRUE(send(0, held));
  clock->AdvanceMS(1000);
  ASSERT_TRUE(send(held, held + 1));
  ASSERT_TRUE(send(held + 1, order.size()));

  // The seventh matrix went out as the library let it go, a second after it came; the eighth
  // waits in the pacer, due a second after it came.
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return deliveredCount() == releasedWithSeventh; }));
  reader->Close();
  std::lock_guard<std::mutex> guard(mutex);
  EXPECT_EQ(released, delivered);
}

// ffmpeg's sender live, from before the first column FEC packet on: where pass-through ends,
// FEC packets protect packets that already went out, and none of them goes out again; and
// the packets the library lets go a matrix at a time leave at the pace they came.
TEST(PromPegReader, HandsOutEachPacketOfALiveFfmpegSenderOnceAndInOrder) {
  const std::string clip = ::testing::TempDir() + "prompeg_live_clip.ts";
  // A slow stream: FEC begins a matrix or two after the first packets.
  ASSERT_TRUE(zvmaf_prompeg_test::MakeClip(clip, 4, false));
  const uint16_t base = zvmaf_prompeg_test::FreePortRange(6);
  ASSERT_NE(0, base);
  std::vector<int> rtcp;
  for (int i : {1, 3, 5}) rtcp.push_back(zvmaf_prompeg_test::BindUdp(static_cast<uint16_t>(base + i)));
  SharedPointer<PmReader> reader;
  ASSERT_TRUE(PmReader::Create(reader, ParamsFor(base, true)));
  std::thread sender([&] {
    const std::string command =
        "ffmpeg -nostdin -hide_banner -loglevel error -re -i " + clip +
        " -c copy -f rtp_mpegts -fec prompeg=l=5:d=5 rtp://127.0.0.1:" + std::to_string(base);
    std::system(command.c_str());
  });
  std::vector<std::chrono::steady_clock::time_point> times;
  // A loaded machine may take seconds to start ffmpeg.
  const auto got = ReadPackets(*reader, 100000, 2000, &times, 20000);
  sender.join();
  std::remove(clip.c_str());
  for (int fd : rtcp) ::close(fd);
  ASSERT_GT(got.size(), 100u);
  for (size_t i = 1; i < got.size(); ++i) {
    ASSERT_EQ(static_cast<uint16_t>(SnOf(got[i - 1]) + 1), SnOf(got[i])) << "at " << i;
  }
  // About 50 packets a second: a 5 x 5 matrix every half second. Past the start, where the
  // library begins to hold packets back, they leave as they came, not a matrix at a time,
  // which would pause before each of the five or more matrices that follow. The pauses are
  // printed; a loaded machine may stall the reading thread once or twice.
  int pauses = 0;
  std::chrono::steady_clock::duration longest{};
  for (size_t i = 1; i < got.size(); ++i) {
    if (times[i - 1] - times.front() < std::chrono::milliseconds(1500)) continue;
    longest = std::max(longest, times[i] - times[i - 1]);
    if (times[i] - times[i - 1] > std::chrono::milliseconds(300)) pauses++;
  }
  std::printf("%d pauses over 300 ms; the longest %lld ms\n", pauses,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()));
  EXPECT_LE(pauses, 3);
}

// The figures of a reader that lost nothing: no packet missing, rebuilt or thrown away, and no
// FEC packet missing either.
void ExpectNothingLost(const zvmaf::prompeg::proto::FecStats& stats) {
  EXPECT_FALSE(stats.has_dropped_pkts()) << stats.dropped_pkts();
  EXPECT_FALSE(stats.has_recovered_pkts()) << stats.recovered_pkts();
  EXPECT_FALSE(stats.has_unrecovered_pkts()) << stats.unrecovered_pkts();
  EXPECT_FALSE(stats.has_dropped_feccol_pkts()) << stats.dropped_feccol_pkts();
  EXPECT_FALSE(stats.has_dropped_fecrow_pkts()) << stats.dropped_fecrow_pkts();
}

// Our own sender, each stream's datagrams now and then one to three places late and none lost:
// the reader hands out every media packet once, in order, byte for byte, with FEC and
// without, and its figures count nothing lost.
TEST(PromPegReader, PutsDatagramsThatComeLateBackInOrderWithAndWithoutFec) {
  for (const bool fec : {false, true}) {
    SCOPED_TRACE(fec ? "FEC" : "media only");
    const uint16_t port = zvmaf_prompeg_test::FreePortRange(5);
    ASSERT_NE(0, port);
    const auto clock = zvmaf_test::ManualClock::Create();
    PmReader::OpenParams params = ParamsFor(port, fec);
    params.rawPacketAccess = true;
    PmReader::OpenResult raw;
    SharedPointer<PmReader> reader;
    ASSERT_TRUE(PmReader::Create(reader, params, &raw, clock));
    const FecStream stream(5, 5, true, 65300, 16);
    std::vector<Datagram> sent;
    for (const Datagram& d : stream.Order()) {
      if (fec || d.port == zvmaf_prompeg_test::kPortMedia) sent.push_back(d);
    }
    ASSERT_TRUE(SendInStep(port, raw, zvmaf_prompeg_test::MovedLater(sent, 0.05, 3, fec ? 21 : 22)));
    const auto got = ReadPackets(*reader, stream.Media().size());
    ExpectSentWithout(stream.Media(), {}, got, fec ? 3 * 25 : 0);
    clock->AdvanceMS(5001);
    zvmaf::prompeg::proto::FecStats stats;
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return reader->CopyFecStats(&stats) == zvmaf::STATUS_SUCCESS; }));
    EXPECT_EQ(fec, stats.has_num_columns());
    ExpectNothingLost(stats);
  }
}

// A datagram that never comes holds up those behind it for the window's time on the reader's
// clock, then they go on without it; when it does come after all, its place has gone.
TEST(PromPegReader, HandsOutWhatFollowsALostDatagramOnceItsWaitIsOver) {
  const uint16_t port = zvmaf_prompeg_test::FreePortRange(5);
  ASSERT_NE(0, port);
  const auto clock = zvmaf_test::ManualClock::Create();
  PmReader::OpenParams params = ParamsFor(port, false);
  params.rawPacketAccess = true;
  PmReader::OpenResult raw;
  SharedPointer<PmReader> reader;
  ASSERT_TRUE(PmReader::Create(reader, params, &raw, clock));
  std::vector<Datagram> media;
  for (uint16_t sn = 100; sn < 111; ++sn)
    media.push_back({zvmaf_prompeg_test::kPortMedia, FecStream::MakeMedia(sn, 1316)});
  const auto sns = [](const std::vector<std::vector<uint8_t>>& packets) {
    std::vector<uint16_t> out;
    for (const auto& p : packets) out.push_back(SnOf(p));
    return out;
  };
  std::vector<Datagram> first(media.begin(), media.begin() + 10);
  first.erase(first.begin() + 4);
  ASSERT_TRUE(SendInStep(port, raw, first));
  // The reader's thread has taken every datagram: those before the gap are out, the rest wait.
  EXPECT_EQ((std::vector<uint16_t>{100, 101, 102, 103}), sns(ReadPackets(*reader, 9, 300)));
  clock->AdvanceMS(zvmaf::prompeg::ReorderWindow::kHoldMS - 1);
  EXPECT_TRUE(ReadPackets(*reader, 5, 300).empty());
  clock->AdvanceMS(1);
  EXPECT_EQ((std::vector<uint16_t>{105, 106, 107, 108, 109}), sns(ReadPackets(*reader, 5, 2000)));
  ASSERT_TRUE(SendInStep(port, raw, {media[4], media[10]}));
  EXPECT_EQ((std::vector<uint16_t>{110}), sns(ReadPackets(*reader, 2, 300)));
  clock->AdvanceMS(5001);
  zvmaf::prompeg::proto::FecStats stats;
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return reader->CopyFecStats(&stats) == zvmaf::STATUS_SUCCESS; }));
  EXPECT_EQ(1u, stats.unrecovered_pkts());
  EXPECT_EQ(10u, stats.media_pkts());
}

// A timed read times out on a silence of the wire only: while a gap holds back what follows
// it and datagrams still come, the read waits on (the player would take a time-out for a
// stopped sender and hand out a cut frame), and it answers with what follows the gap once
// the window gives it up.
TEST(PromPegReader, ATimedReadWaitsOnWhileAGapHoldsBackWhatStillComes) {
  const uint16_t port = zvmaf_prompeg_test::FreePortRange(5);
  ASSERT_NE(0, port);
  const auto clock = zvmaf_test::ManualClock::Create();
  PmReader::OpenParams params = ParamsFor(port, false);
  params.rawPacketAccess = true;
  PmReader::OpenResult raw;
  SharedPointer<PmReader> reader;
  ASSERT_TRUE(PmReader::Create(reader, params, &raw, clock));
  std::vector<Datagram> media;
  for (uint16_t sn = 100; sn < 112; ++sn)
    media.push_back({zvmaf_prompeg_test::kPortMedia, FecStream::MakeMedia(sn, 1316)});
  std::vector<Datagram> first(media.begin(), media.begin() + 10);
  first.erase(first.begin() + 4);
  ASSERT_TRUE(SendInStep(port, raw, first));
  std::vector<uint8_t> buffer(2000);
  for (uint16_t sn = 100; sn < 104; ++sn) {
    const int64_t n = reader->ReadWithin(buffer.data(), buffer.size(), 100);
    ASSERT_GT(n, 12);
    EXPECT_EQ(sn, SnOf(std::vector<uint8_t>(buffer.begin(), buffer.begin() + n)));
  }

  std::atomic<int64_t> answer{-2};
  std::thread read([&] { answer = reader->ReadWithin(buffer.data(), buffer.size(), 100); });
  // Datagrams still come while the window waits for 104: the read outlasts its 100 ms.
  for (int i = 0; i < 2; ++i) {
    clock->AdvanceMS(100);
    ASSERT_TRUE(SendInStep(port, raw, {media[10 + i]}));
  }
  EXPECT_FALSE(zvmaf_test::AwaitTrue([&] { return answer.load() != -2; }, std::chrono::milliseconds(300)))
      << "the read timed out while datagrams came";
  clock->AdvanceMS(zvmaf::prompeg::ReorderWindow::kHoldMS);
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return answer.load() != -2; }));
  read.join();
  ASSERT_GT(answer.load(), 12);
  EXPECT_EQ(105, SnOf(std::vector<uint8_t>(buffer.begin(), buffer.begin() + answer.load())));
}

// ffmpeg's sender live through our relay, which moves one datagram in twenty of each stream one
// to three places later and loses none: every media packet ffmpeg sent comes out once, in
// order, byte for byte, and the figures count nothing lost, with FEC and without.
TEST(PromPegReader, HandsOutFfmpegsStreamWholeThroughAPathThatMovesDatagrams) {
  const std::string clip = ::testing::TempDir() + "prompeg_reorder_clip.ts";
  ASSERT_TRUE(zvmaf_prompeg_test::MakeClip(clip, 3));
  for (const bool fec : {false, true}) {
    SCOPED_TRACE(fec ? "FEC 5x5" : "media only");
    const uint16_t base = zvmaf_prompeg_test::FreePortRange(6);
    const uint16_t port = zvmaf_prompeg_test::FreePortRange(5);
    ASSERT_NE(0, base);
    ASSERT_NE(0, port);
    // RTCP goes to the port after each stream.
    std::vector<int> rtcp;
    for (int i : {1, 3, 5}) rtcp.push_back(zvmaf_prompeg_test::BindUdp(static_cast<uint16_t>(base + i)));
    const auto clock = zvmaf_test::ManualClock::Create();
    SharedPointer<PmReader> reader;
    ASSERT_TRUE(PmReader::Create(reader, ParamsFor(port, fec), nullptr, clock));
    std::vector<std::vector<uint8_t>> sent;
    std::vector<std::unique_ptr<zvmaf_test::UdpRelay>> relays;
    for (const int offset : fec ? std::vector<int>{0, 2, 4} : std::vector<int>{0}) {
      relays.emplace_back(new zvmaf_test::UdpRelay());
      zvmaf_test::UdpRelay& relay = *relays.back();
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      to.sin_port = htons(static_cast<uint16_t>(port + offset));
      ASSERT_TRUE(relay.Start(to, static_cast<uint16_t>(base + offset)));
      if (offset == 0) {
        relay.Observe(
            zvmaf_test::UdpRelay::Direction::kToServer,
            [&sent](const zvmaf_test::UdpRelay::Datagram& d) { sent.emplace_back(d.data, d.data + d.size); });
      }
      // These seeds leave each stream's first datagram in its place: one moved behind the
      // second would come before the first the reader heard, too late for it.
      relay.SetReorderRate(zvmaf_test::UdpRelay::Direction::kToServer, 0.05, 3,
                           static_cast<uint64_t>(1 + offset));
    }
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -re -i " + clip +
                                " -c copy -f rtp_mpegts " + (fec ? "-fec prompeg=l=5:d=5 " : "") +
                                "rtp://127.0.0.1:" + std::to_string(base);
    ASSERT_EQ(0, std::system(command.c_str()));
    for (auto& relay : relays) {
      relay->FlushHeld(zvmaf_test::UdpRelay::Direction::kToServer);
      EXPECT_TRUE(relay->AwaitCounts(
          zvmaf_test::UdpRelay::Direction::kToServer,
          [](const zvmaf_test::UdpRelay::Counts& c) { return c.forwarded == c.received; }));
    }
    const auto got = ReadPackets(*reader, 100000, 1000);
    for (auto& relay : relays) relay->Stop();
    for (int fd : rtcp) ::close(fd);
    ASSERT_GT(sent.size(), 500u);
    ExpectSentWithout(sent, {}, got, fec ? 3 * 25 : 0);
    clock->AdvanceMS(5001);
    zvmaf::prompeg::proto::FecStats stats;
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return reader->CopyFecStats(&stats) == zvmaf::STATUS_SUCCESS; }));
    EXPECT_EQ(fec, stats.row_fec());
    ExpectNothingLost(stats);
  }
  std::remove(clip.c_str());
}

// ffmpeg's sender, recorded once, replayed in arrival order without the table's packets.
TEST(PromPegReader, HandsOutEveryPacketOfFfmpegsFecSenderForATableOfDrops) {
  const std::string clip = ::testing::TempDir() + "prompeg_replay_clip.ts";
  ASSERT_TRUE(zvmaf_prompeg_test::MakeClip(clip, 1.2));
  const std::vector<Datagram> recorded = zvmaf_prompeg_test::RecordFfmpegFecSender(clip, 5, 5);
  std::remove(clip.c_str());
  std::vector<std::vector<uint8_t>> media;
  for (const Datagram& d : recorded) {
    if (d.port == zvmaf_prompeg_test::kPortMedia) media.push_back(d.bytes);
  }
  ASSERT_GE(media.size(), 12u * 25u) << "ffmpeg sent too little to replay";
  const uint16_t first = SnOf(media.front());
  const auto sn = [first](int index) { return static_cast<uint16_t>(first + index); };

  const struct {
    const char* name;
    std::set<uint16_t> dropped;
    bool recovered;
  } table[] = {
      {"one per column", {sn(150), sn(156), sn(162), sn(168), sn(174)}, true},
      {"two in a column", {sn(181), sn(186)}, true},
      {"a 2x2 square", {sn(206), sn(207), sn(211), sn(212)}, false},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    std::vector<Datagram> replay;
    for (const Datagram& d : recorded) {
      if (d.port == zvmaf_prompeg_test::kPortMedia && row.dropped.count(SnOf(d.bytes)) != 0) continue;
      replay.push_back(d);
    }
    const uint16_t port = zvmaf_prompeg_test::FreePortRange(5);
    ASSERT_NE(0, port);
    const auto clock = zvmaf_test::ManualClock::Create();
    SharedPointer<PmReader> reader;
    ASSERT_TRUE(PmReader::Create(reader, ParamsFor(port, true), nullptr, clock));
    zvmaf_prompeg_test::Sender sender;
    sender.Send(port, replay, 400);
    const auto got = ReadPackets(*reader, media.size());
    ExpectSentWithout(media, row.recovered ? std::set<uint16_t>{} : row.dropped, got, 3 * 25);
    clock->AdvanceMS(5001);
    zvmaf::prompeg::proto::FecStats stats;
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return reader->CopyFecStats(&stats) == zvmaf::STATUS_SUCCESS; }));
    EXPECT_EQ("prompeg", stats.mode());
    EXPECT_EQ(5u, stats.num_columns());
    EXPECT_EQ(5u, stats.num_rows());
    EXPECT_TRUE(stats.row_fec());
    if (row.recovered) {
      EXPECT_EQ(row.dropped.size(), stats.recovered_pkts());
    } else {
      EXPECT_GE(stats.unrecovered_pkts(), row.dropped.size());
    }
  }
}

// The datagrams of a stream sent by another sender: its media under another SSRC.
std::vector<Datagram> FromSsrc(std::vector<Datagram> datagrams, uint32_t ssrc) {
  for (Datagram& d : datagrams) {
    if (d.port != zvmaf_prompeg_test::kPortMedia) continue;
    for (int i = 0; i < 4; ++i) d.bytes[8 + i] = static_cast<uint8_t>(ssrc >> (24 - 8 * i));
  }
  return datagrams;
}

std::vector<std::vector<uint8_t>> MediaOf(const std::vector<Datagram>& datagrams) {
  std::vector<std::vector<uint8_t>> media;
  for (const Datagram& d : datagrams) {
    if (d.port == zvmaf_prompeg_test::kPortMedia) media.push_back(d.bytes);
  }
  return media;
}

// A sender replaced on air: the first one's stream stops in the middle of its last matrices,
// and another (its own SSRC, its sequence elsewhere) begins at once. What the first left goes
// out ahead of the second, whose stream follows whole, its first datagram included; a lone
// datagram of a third SSRC in it changes nothing. The second then goes quiet, and once it has
// been for a little over the windows' wait, its own last matrices go out too.
TEST(PromPegReader, HandsOutWhatAStoppedSenderLeftAndFollowsTheSenderThatReplacedIt) {
  const uint16_t port = zvmaf_prompeg_test::FreePortRange(5);
  ASSERT_NE(0, port);
  const auto clock = zvmaf_test::ManualClock::Create();
  PmReader::OpenParams params = ParamsFor(port, true);
  params.rawPacketAccess = true;
  PmReader::OpenResult raw;
  SharedPointer<PmReader> reader;
  ASSERT_TRUE(PmReader::Create(reader, params, &raw, clock));

  // The first sender stops within its last matrix, before the FEC that would complete it.
  std::vector<Datagram> first = FecStream(5, 5, true, 60000, 4).Order();
  while (first.back().port != zvmaf_prompeg_test::kPortMedia || SnOf(first.back().bytes) != 60090)
    first.pop_back();
  std::vector<Datagram> second = FromSsrc(FecStream(5, 5, true, 1000, 4).Order(), 0x2badcafe);
  while (second.back().port != zvmaf_prompeg_test::kPortMedia || SnOf(second.back().bytes) != 1090)
    second.pop_back();
  const std::vector<std::vector<uint8_t>> secondMedia = MediaOf(second);
  std::vector<Datagram> stray = FromSsrc({second[3]}, 0x0ddba11);
  stray[0].bytes[3] ^= 0x55;
  second.insert(second.begin() + 40, stray[0]);

  ASSERT_TRUE(SendInStep(port, raw, first));
  std::vector<std::vector<uint8_t>> got = ReadPackets(*reader, 100, 300);
  ASSERT_LT(got.size(), 91u) << "the library holds the last matrix back for its FEC";
  ASSERT_TRUE(SendInStep(port, raw, second));
  const std::vector<std::vector<uint8_t>> replaced = ReadPackets(*reader, 200, 300);
  got.insert(got.end(), replaced.begin(), replaced.end());
  const size_t beforeQuiet = got.size();
  clock->AdvanceMS(PmReader::kQuietReleaseMS - 1);
  EXPECT_TRUE(ReadPackets(*reader, 1, 300).empty());
  clock->AdvanceMS(1);
  const std::vector<std::vector<uint8_t>> tail = ReadPackets(*reader, 200, 2000);
  got.insert(got.end(), tail.begin(), tail.end());
  EXPECT_GT(got.size(), beforeQuiet) << "nothing was held at the end";

  std::vector<std::vector<uint8_t>> expected = MediaOf(first);
  expected.insert(expected.end(), secondMedia.begin(), secondMedia.end());
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(SnOf(expected[i]), SnOf(got[i])) << "packet " << i;
    ASSERT_TRUE(expected[i] == got[i]) << "bytes of packet " << i;
  }
}

// A slow stream pauses for longer than 300 ms at times, and its matrices take seconds: the
// reader takes such a pause for its pace, not for a stop. Paused within a matrix, before the
// library let any go (the pause longer than 300 ms, shorter than twice the stream's own) and
// once the pacer's delay is known (longer than 300 ms, shorter than the delay), the matrix
// stays held for its FEC and nothing comes out early; a sender that then stays quiet has its
// last matrix handed out in order. Taken for a stop, such a pause let the seconds of stream
// the library and the pacer held go to the player at once.
TEST(PromPegReader, TakesAPauseOfASlowStreamForItsPaceAndNotForAStop) {
  const struct {
    const char* name;
    int64_t stepMS;  // between media datagrams
    int pausedAfter;  // media packets sent before the pause
  } table[] = {
      {"before the first matrix went out", 200, 36},
      {"with the delay known", 80, 3 * 25 + 11},
  };
  constexpr int64_t kPauseMS = 350;
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    SteppedReader r;
    ASSERT_TRUE(r.Open(true));
    const FecStream stream(5, 5, true, 3000, 8);
    std::vector<Datagram> sent;
    int media = 0;
    for (const Datagram& d : stream.Order()) {
      if (d.port == zvmaf_prompeg_test::kPortMedia && media++ == row.pausedAfter) break;
      sent.push_back(d);
    }
    std::vector<std::vector<uint8_t>> got;
    for (const Datagram& d : sent) {
      if (d.port == zvmaf_prompeg_test::kPortMedia) r.clock->AdvanceMS(row.stepMS);
      ASSERT_TRUE(SendInStep(r.port, r.raw, {d}));
      const auto out = ReadPackets(*r.reader, 100, 1);
      got.insert(got.end(), out.begin(), out.end());
    }
    r.clock->AdvanceMS(kPauseMS);
    const auto paused = ReadPackets(*r.reader, 200, 400);
    got.insert(got.end(), paused.begin(), paused.end());
    const uint16_t lastSent = static_cast<uint16_t>(3000 + row.pausedAfter - 1);
    for (const auto& p : got) ASSERT_NE(lastSent, SnOf(p)) << "the matrix held for its FEC went out in the pause";

    r.clock->AdvanceMS(10000);
    const auto tail = ReadPackets(*r.reader, static_cast<size_t>(row.pausedAfter) - got.size(), 2000);
    got.insert(got.end(), tail.begin(), tail.end());
    const std::vector<std::vector<uint8_t>> media0(stream.Media().begin(), stream.Media().begin() + row.pausedAfter);
    ASSERT_EQ(media0.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_TRUE(media0[i] == got[i]) << "packet " << i;
  }
}

// Which sender the reader follows, by the SSRC of each media datagram.
TEST(PromPegSenderWatch, FollowsAnotherSsrcOnceTwoDatagramsInARowCarryIt) {
  using Verdict = zvmaf::prompeg::SenderWatch::Verdict;
  const auto rtp = [](uint32_t ssrc) {
    std::vector<uint8_t> p = FecStream::MakeMedia(7, 188);
    for (int i = 0; i < 4; ++i) p[8 + i] = static_cast<uint8_t>(ssrc >> (24 - 8 * i));
    return p;
  };
  const std::vector<uint8_t> notRtp(20, 0x47);
  const struct {
    const char* name;
    std::vector<std::vector<uint8_t>> datagrams;
    std::vector<Verdict> verdicts;
  } cases[] = {
      {"one sender", {rtp(1), rtp(1), rtp(1)}, {Verdict::kFollowed, Verdict::kFollowed, Verdict::kFollowed}},
      {"replaced",
       {rtp(1), rtp(2), rtp(2), rtp(2)},
       {Verdict::kFollowed, Verdict::kHeld, Verdict::kNewSender, Verdict::kFollowed}},
      {"a stray",
       {rtp(1), rtp(9), rtp(1), rtp(1)},
       {Verdict::kFollowed, Verdict::kHeld, Verdict::kFollowed, Verdict::kFollowed}},
      {"two at once",
       {rtp(1), rtp(2), rtp(1), rtp(2), rtp(1)},
       {Verdict::kFollowed, Verdict::kHeld, Verdict::kFollowed, Verdict::kHeld, Verdict::kFollowed}},
      {"a third before the second is confirmed",
       {rtp(1), rtp(2), rtp(3), rtp(3)},
       {Verdict::kFollowed, Verdict::kHeld, Verdict::kHeld, Verdict::kNewSender}},
      {"not RTP",
       {rtp(1), notRtp, {0x80, 33}, rtp(1)},
       {Verdict::kFollowed, Verdict::kFollowed, Verdict::kFollowed, Verdict::kFollowed}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zvmaf::prompeg::SenderWatch watch;
    for (size_t i = 0; i < c.datagrams.size(); ++i) {
      const Verdict verdict = watch.Take(c.datagrams[i].data(), c.datagrams[i].size());
      EXPECT_EQ(static_cast<int>(verdict), static_cast<int>(c.verdicts[i])) << "datagram " << i;
      if (verdict == Verdict::kNewSender) {
        EXPECT_TRUE(watch.Held() == c.datagrams[i - 1]);
      }
    }
  }
}

}  // namespace
