#include "zvmaf/io/zvmaf_socketio_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/common/zvmaf_protobuf.h"
#include "zvmaf/io/zvmaf_cbuffer_reader.h"
#include "zvmaf/io/zvmaf_reader_factory.h"
#include "zvmaf/iostats/zvmaf_iostats.h"
#include "zvmaf/iostats/zvmaf_iostats_records.h"
#include "zvmaf_await.h"
#include "zvmaf_command.h"
#include "zvmaf_input_stats.h"
#include "zvmaf_manual_clock.h"
#include "zvmaf_socketio_peers.h"

namespace zvmaf {
namespace SocketIO {
namespace {

using zvmaf_test::AwaitTrue;
using zvmaf_test::FreePort;
using zvmaf_test::RunCommand;
using zvmaf_test::TCPClient;
using zvmaf_test::UDPSender;

// The reader's socket is bound once the kernel lists it.
bool AwaitBound(uint16_t port, bool udp) {
  const std::string command = std::string(udp ? "ss -ulnH" : "ss -ltnH") + " 'sport = :" + std::to_string(port) + "'";
  return AwaitTrue([&] { return !RunCommand(command).out.empty(); });
}

Reader::OpenParams ParamsFor(const std::string& url) {
  Reader::OpenParams params;
  params.url = url;
  return params;
}

// Reads records until `done` holds and nothing more arrives.
std::vector<std::string> ReadRecords(Reader& reader, const std::function<bool()>& done) {
  std::vector<std::string> records;
  std::vector<char> buffer(65536);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    const ::zvmaf::Reader::OutputHandle* handle = nullptr;
    const Status status = reader.ReadNonBlocking(&handle);
    if (status == STATUS_SUCCESS) {
      records.emplace_back(reinterpret_cast<const char*>(handle->GetDataPointer()),
                           static_cast<size_t>(handle->GetDataSize()));
      continue;
    }
    EXPECT_EQ(status, STATUS_AGAIN);
    if (done()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return records;
}

std::string Concatenated(const std::vector<std::string>& records) {
  std::string out;
  for (const auto& r : records) out += r;
  return out;
}

std::string ProbedCodec(const std::string& ts) {
  const auto probed = RunCommand("ffprobe -v error -show_streams -select_streams v -of compact -", ts);
  return probed.out;
}

// ffmpeg in the background; Done() once it has ended.
class FFmpeg {
 public:
  explicit FFmpeg(const std::string& output, const std::string& options = "") {
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -re -f lavfi -i "
                                "testsrc=size=320x240:rate=25 -t 2 -c:v mpeg2video " + options + " -f mpegts '" +
                                output + "' >/dev/null 2>&1 & echo $!";
    pid_ = RunCommand(command).out;
    pid_ = pid_.substr(0, pid_.find('\n'));
  }
  ~FFmpeg() { RunCommand("kill " + pid_ + " 2>/dev/null"); }
  bool Done() const { return RunCommand("kill -0 " + pid_ + " 2>/dev/null && echo alive").out.empty(); }

 private:
  std::string pid_;
};

TEST(SocketReader, TakesFFmpegOverUDPOneDatagramPerRecord) {
  const uint16_t port = FreePort(SOCK_DGRAM);
  Reader reader;
  ASSERT_EQ(reader.Open(ParamsFor("udp://:" + std::to_string(port))), STATUS_SUCCESS);
  ASSERT_TRUE(AwaitBound(port, true));
  // Without -flush_packets 0 this ffmpeg sends a short datagram at every flush.
  FFmpeg ffmpeg("udp://127.0.0.1:" + std::to_string(port) + "?pkt_size=1316", "-flush_packets 0");
  const auto records = ReadRecords(reader, [&] { return ffmpeg.Done(); });
  ASSERT_FALSE(records.empty());
  // Each record is one datagram; ffmpeg's last one carries what was left at its end.
  for (size_t i = 0; i + 1 < records.size(); ++i) ASSERT_EQ(records[i].size(), 1316u) << i;
  EXPECT_EQ(records.back().size() % 188, 0u);
  EXPECT_NE(ProbedCodec(Concatenated(records)).find("codec_name=mpeg2video"), std::string::npos);
}

TEST(SocketReader, IsWhatTheFactoryOpensForUDPAndTCP) {
  for (const char* scheme : {"udp", "TCP"}) {
    const bool udp = std::string(scheme) == "udp";
    const uint16_t port = FreePort(udp ? SOCK_DGRAM : SOCK_STREAM);
    ::zvmaf::Reader::Factory::OpenResult result;
    ASSERT_EQ(::zvmaf::Reader::Factory::Create(result, ParamsFor(std::string(scheme) + "://:" + std::to_string(port))),
              STATUS_SUCCESS);
    ASSERT_TRUE(result.As<::zvmaf::SocketIO::Reader>().HasObject()) << scheme;
    EXPECT_EQ(result.newReader.Get(), result.As<::zvmaf::SocketIO::Reader>().Get());
    ASSERT_TRUE(AwaitBound(port, udp));
    std::unique_ptr<UDPSender> sender;
    std::unique_ptr<TCPClient> client;
    if (udp) {
      sender = std::make_unique<UDPSender>();
      sender->Send(port, "datagram");
    } else {
      client = std::make_unique<TCPClient>(port);
      client->Send("datagram");
    }
    std::vector<char> buffer(100);
    EXPECT_EQ(result.newReader->Read(buffer.data(), buffer.size()), 8) << scheme;
  }
}

TEST(SocketReader, TakesFFmpegOverTCPAsListenerAgainAfterARestartAndAsCaller) {
  const uint16_t port = FreePort(SOCK_STREAM);
  Reader listener;
  ASSERT_EQ(listener.Open(ParamsFor("tcp://:" + std::to_string(port))), STATUS_SUCCESS);
  ASSERT_TRUE(AwaitBound(port, false));
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    FFmpeg ffmpeg("tcp://127.0.0.1:" + std::to_string(port));
    const auto records = ReadRecords(listener, [&] { return ffmpeg.Done(); });
    EXPECT_NE(ProbedCodec(Concatenated(records)).find("codec_name=mpeg2video"), std::string::npos);
  }

  const uint16_t callPort = FreePort(SOCK_STREAM);
  FFmpeg ffmpeg("tcp://127.0.0.1:" + std::to_string(callPort) + "?listen=1");
  ASSERT_TRUE(AwaitTrue([&] {
    return RunCommand("ss -ltnH 'sport = :" + std::to_string(callPort) + "'").out.find("LISTEN") != std::string::npos;
  }));
  Reader caller;
  ASSERT_EQ(caller.Open(ParamsFor("tcp://127.0.0.1:" + std::to_string(callPort))), STATUS_SUCCESS);
  const auto records = ReadRecords(caller, [&] { return ffmpeg.Done(); });
  EXPECT_NE(ProbedCodec(Concatenated(records)).find("codec_name=mpeg2video"), std::string::npos);
}

IOStats::Handle MakeStats() { return zvmaf_test::InlineStats(); }

std::string ExportText(const IOStats::Handle& object) {
  iostats::proto::IOStats message;
  EXPECT_TRUE(object->ToProtobufMessage(message, false));
  std::string json;
  Protobuf::SerializeToJSONString(json, message);
  return json;
}

socketio::proto::SessionStats SessionStatsOf(const IOStats::Handle& object) {
  iostats::proto::IOStats message;
  EXPECT_TRUE(object->ToProtobufMessage(message, false));
  if (message.input_stats().endpoints_size() == 0) return {};
  return message.input_stats().endpoints(0).socketio_stats();
}

TEST(SocketReader, ExportsTheSessionStatisticsThroughItsEndPoint) {
  const uint16_t port = FreePort(SOCK_DGRAM);
  const IOStats::Handle object = MakeStats();
  Reader::OpenParams params = ParamsFor("udp://:" + std::to_string(port));
  params.ioStats = object;
  Reader reader;
  ASSERT_EQ(reader.Open(params), STATUS_SUCCESS);
  ASSERT_TRUE(AwaitTrue([&] { return SessionStatsOf(object).state() == socketio::proto::SESSION_STATE_ACCEPTING; }))
      << ExportText(object);
  UDPSender sender;
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(sender.Send(port, std::string(1316, 'a')));
  ASSERT_TRUE(AwaitTrue([&] { return SessionStatsOf(object).recv_iostats().counter() == 4; }));
  std::string json;
  ASSERT_TRUE(Protobuf::SerializeToJSONString(json, SessionStatsOf(object)));
  for (const std::string& expected :
       {std::string("\"description\":\"UDPListener\""), std::string("\"state\":\"SESSION_STATE_ACCEPTING\""),
        "\"url\":\"udp://:" + std::to_string(port) + "\"", std::string("\"protocol\":\"PROTOCOL_UDP\""),
        std::string("\"open_success_counter\":\"1\"")}) {
    EXPECT_NE(json.find(expected), std::string::npos) << expected << "\n" << json;
  }
  const auto stats = SessionStatsOf(object);
  ASSERT_EQ(stats.conn_stats_size(), 2) << json;
  EXPECT_EQ(stats.conn_stats(0).description(), "UDPListener Socket");
  EXPECT_EQ(stats.conn_stats(1).socket_config().remote_port(), sender.Port());
  EXPECT_EQ(stats.conn_stats(1).recv_iostats().bytes(), 4u * 1316);
}

TEST(SocketReader, FollowsOneTCPClientAtATime) {
  const uint16_t port = FreePort(SOCK_STREAM);
  const IOStats::Handle object = MakeStats();
  Reader::OpenParams params = ParamsFor("tcp://:" + std::to_string(port));
  params.ioStats = object;
  Reader reader;
  ASSERT_EQ(reader.Open(params), STATUS_SUCCESS);
  ASSERT_TRUE(AwaitTrue([&] { return SessionStatsOf(object).state() == socketio::proto::SESSION_STATE_ACCEPTING; }));
  auto first = std::make_unique<TCPClient>(port);
  ASSERT_TRUE(first->Send("one"));
  ASSERT_TRUE(AwaitTrue([&] { return SessionStatsOf(object).conn_accept_counter() == 1; }));
  TCPClient second(port);
  ASSERT_TRUE(AwaitTrue([&] { return SessionStatsOf(object).conn_reject_counter() == 1; }));
  std::string reply;
  EXPECT_EQ(second.Receive(reply), 0) << "the second client is closed";
  first.reset();
  TCPClient third(port);
  ASSERT_TRUE(third.Send("three"));
  const auto records = ReadRecords(reader, [&] { return SessionStatsOf(object).conn_accept_counter() == 2; });
  std::string all = Concatenated(records);
  ASSERT_TRUE(AwaitTrue([&] {
    const ::zvmaf::Reader::OutputHandle* handle = nullptr;
    if (reader.ReadNonBlocking(&handle) == STATUS_SUCCESS) {
      all.append(reinterpret_cast<const char*>(handle->GetDataPointer()), static_cast<size_t>(handle->GetDataSize()));
    }
    return all == "onethree";
  }));
}

// A TCP stream is bytes, not records: whatever the ring's size, every byte a caller sends in
// writes far larger than the ring comes out once and in order.
TEST(SocketReader, KeepsEveryByteOfATCPStreamWhateverTheRingsSize) {
  std::string stream(3 << 19, '\0');
  for (size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  // Entry size x count: 9216 bytes at the least, then rings below, at and above a segment's
  // 64 KiB.
  for (const int64_t ring : {int64_t{1}, int64_t{16 * 1024}, int64_t{52 * 1024}, int64_t{64 * 1024},
                             int64_t{128 * 1024}}) {
    SCOPED_TRACE("ring " + std::to_string(ring));
    const uint16_t port = FreePort(SOCK_STREAM);
    Reader::OpenParams params = ParamsFor("tcp://:" + std::to_string(port));
    params.bufferEntrySize = ring;
    params.bufferEntryCount = 1;
    Reader reader;
    ASSERT_EQ(reader.Open(params), STATUS_SUCCESS);
    ASSERT_TRUE(AwaitBound(port, false));
    TCPClient client(port);
    ASSERT_TRUE(client.Connected());
    std::thread sender([&] {
      for (size_t at = 0; at < stream.size(); at += 256 * 1024) {
        if (!client.Send(stream.substr(at, 256 * 1024))) return;
      }
    });
    testing::internal::CaptureStderr();
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (got.size() < stream.size() && std::chrono::steady_clock::now() < deadline) {
      const ::zvmaf::Reader::OutputHandle* handle = reader.ReadWithin(100);
      if (handle == nullptr) continue;
      got.append(reinterpret_cast<const char*>(handle->GetDataPointer()), static_cast<size_t>(handle->GetDataSize()));
    }
    sender.join();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("OverRun"), std::string::npos) << err;
    ASSERT_EQ(got.size(), stream.size());
    EXPECT_TRUE(got == stream) << "the bytes came out of their order";
  }
}

// A datagram is one record: one larger than the whole ring is refused, not cut.
TEST(SocketReader, RefusesAUDPDatagramLargerThanTheRing) {
  const uint16_t port = FreePort(SOCK_DGRAM);
  Reader::OpenParams params = ParamsFor("udp://:" + std::to_string(port));
  params.bufferEntrySize = 1;
  params.bufferEntryCount = 1;  // 9216 bytes
  Reader reader;
  ASSERT_EQ(reader.Open(params), STATUS_SUCCESS);
  ASSERT_TRUE(AwaitBound(port, true));
  UDPSender sender;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(sender.Send(port, std::string(10000, 'L')));
  ASSERT_TRUE(sender.Send(port, std::string(1000, 'S')));
  std::vector<std::string> got;
  ASSERT_TRUE(AwaitTrue([&] {
    if (const ::zvmaf::Reader::OutputHandle* handle = reader.ReadWithin(50)) {
      got.emplace_back(reinterpret_cast<const char*>(handle->GetDataPointer()), static_cast<size_t>(handle->GetDataSize()));
    }
    return !got.empty();
  }));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(got, std::vector<std::string>{std::string(1000, 'S')});
  EXPECT_NE(err.find("Reader InputBuffer OverRun. Input Buffer is Too Small."), std::string::npos) << err;
}

// A replacement that starts at once is taken with what it sent while the first sender's
// silence ran, its first key frame among it, and with what it sent just before the first's
// last datagram; what a sender sent while the followed one went on is a concurrent stream,
// and does not come through.
TEST(SocketReader, TakesASecondUDPSenderOnceTheFirstHasBeenSilentForHalfASecond) {
  const auto clock = zvmaf_test::ManualClock::Create();
  const uint16_t port = FreePort(SOCK_DGRAM);
  const IOStats::Handle object = MakeStats();
  Reader::OpenParams params = ParamsFor("udp://:" + std::to_string(port));
  params.ioStats = object;
  Reader reader(clock);
  ASSERT_EQ(reader.Open(params), STATUS_SUCCESS);
  // The session's worker sleeps on the clock too: it opens the socket once time passes.
  ASSERT_TRUE(AwaitTrue([&] {
    clock->AdvanceMS(100);
    return SessionStatsOf(object).state() == socketio::proto::SESSION_STATE_ACCEPTING;
  }));
  UDPSender first;
  UDPSender second;
  UDPSender probe;
  uint64_t sent = 0;
  std::vector<std::string> got;
  // The records read that begin another sender's data (TakeReadBreak).
  std::vector<std::string> breaks;
  // Sends `text`, then a probe from a third sender, and waits until the session has counted
  // the probe: datagrams reach the reader one after another, so the reader has decided on
  // `text` by then (the probe itself is never the followed sender).
  auto send = [&](UDPSender& sender, const std::string& text) {
    ASSERT_TRUE(sender.Send(port, text));
    ASSERT_TRUE(probe.Send(port, "probe"));
    sent += 2;
    ASSERT_TRUE(AwaitTrue([&] { return SessionStatsOf(object).recv_iostats().counter() == sent; }));
    const ::zvmaf::Reader::OutputHandle* handle = nullptr;
    while (reader.ReadNonBlocking(&handle) == STATUS_SUCCESS) {
      got.emplace_back(reinterpret_cast<const char*>(handle->GetDataPointer()), static_cast<size_t>(handle->GetDataSize()));
      if (reader.TakeReadBreak() == ::zvmaf::Reader::BREAK_NEW_SOURCE) breaks.push_back(got.back());
    }
  };
  send(first, "first");
  send(second, "second while the first is live");
  clock->AdvanceMS(250);
  send(second, "second 50 ms before the first's last");
  clock->AdvanceMS(50);
  send(first, "first's last");
  clock->AdvanceMS(499);
  send(second, "second at 499 ms");
  EXPECT_EQ(got, (std::vector<std::string>{"first", "first's last"}));
  clock->AdvanceMS(1);
  send(second, "second at 500 ms");
  // The hand-over restarts the silence: the first sender is now the one kept out.
  send(first, "first after the hand-over");
  EXPECT_EQ(got, (std::vector<std::string>{"first", "first's last", "second 50 ms before the first's last",
                                           "second at 499 ms", "second at 500 ms"}));
  // The new sender's first datagram, the first it sent that was kept, begins a break.
  EXPECT_EQ(breaks, (std::vector<std::string>{"second 50 ms before the first's last"}));
}

TEST(SocketReader, HandsRecordsOutInPiecesAndAnswersItsStates) {
  const uint16_t port = FreePort(SOCK_DGRAM);
  std::atomic<bool> interrupt{false};
  Reader::OpenParams params = ParamsFor("udp://:" + std::to_string(port));
  params.bufferEntrySize = 1;
  params.bufferEntryCount = 1;  // the smallest ring: 9216 bytes
  params.interruptCB = [&] { return interrupt.load(); };
  Reader reader;
  EXPECT_EQ(reader.IsOpen(), STATUS_UNOPENED);
  EXPECT_EQ(reader.Read(nullptr, 10), -1);
  ASSERT_EQ(reader.Open(params), STATUS_SUCCESS);
  EXPECT_EQ(reader.Open(params), STATUS_INVALID_REOPEN);
  EXPECT_EQ(reader.GetType(), 1);
  const ::zvmaf::Reader::OutputHandle* handle = reinterpret_cast<const ::zvmaf::Reader::OutputHandle*>(1);
  EXPECT_EQ(reader.ReadNonBlocking(&handle), STATUS_AGAIN);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(reader.Seek(5, 0), -1);

  UDPSender sender;
  std::string record(1316, 'r');
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<char>('a' + i % 26);
  ASSERT_TRUE(AwaitBound(port, true));
  testing::internal::CaptureStderr();
  ASSERT_TRUE(sender.Send(port, std::string(10000, 'z')));  // larger than the whole ring: dropped
  ASSERT_TRUE(sender.Send(port, record));
  std::vector<char> buffer(500);
  std::vector<int64_t> sizes;
  std::string joined;
  for (int i = 0; i < 3; ++i) {
    const int64_t n = reader.Read(buffer.data(), buffer.size());
    sizes.push_back(n);
    if (n > 0) joined.append(buffer.data(), static_cast<size_t>(n));
    if (i == 1) {
      EXPECT_EQ(reader.Seek(0, 1), 500);
      EXPECT_EQ(reader.GetPosition(), 500);
    }
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(sizes, (std::vector<int64_t>{500, 500, 316}));
  EXPECT_EQ(joined, record);
  EXPECT_NE(err.find("Reader InputBuffer OverRun. Input Buffer is Too Small. Counter=1.\n"), std::string::npos) << err;
  EXPECT_EQ(reader.Read(buffer.data(), 0), -1);
  EXPECT_EQ(reader.GetStatus(), STATUS_INVALID_STATE);

  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    interrupt = true;
  });
  testing::internal::CaptureStderr();
  EXPECT_EQ(reader.Read(buffer.data(), buffer.size()), -1);
  testing::internal::GetCapturedStderr();
  stopper.join();
  EXPECT_EQ(reader.GetStatus(), STATUS_INTERRUPTED);
  EXPECT_EQ(reader.Close(), STATUS_SUCCESS);
  EXPECT_EQ(reader.GetStatus(), STATUS_UNOPENED);
  interrupt = false;
  EXPECT_EQ(reader.Open(params), STATUS_SUCCESS) << "a closed reader opens again";
}

// A UDP reader on `port` whose ring holds one entry of 1 KiB records: its loop is held back
// as soon as that is full.
void OpenWithARingOfOne(Reader& reader, uint16_t port) {
  Reader::OpenParams params = ParamsFor("udp://:" + std::to_string(port));
  params.bufferEntrySize = 1;
  params.bufferEntryCount = 1;
  ASSERT_EQ(reader.Open(params), STATUS_SUCCESS);
  ASSERT_TRUE(AwaitBound(port, true));
}

TEST(SocketReader, HoldsTheLoopBackWhileTheRingIsFull) {
  const uint16_t port = FreePort(SOCK_DGRAM);
  Reader reader;
  ASSERT_NO_FATAL_FAILURE(OpenWithARingOfOne(reader, port));
  UDPSender sender;
  testing::internal::CaptureStderr();
  // Eight records fill 9216 bytes; the others wait in the socket until the consumer reads.
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(sender.Send(port, std::string(1100, static_cast<char>('A' + i))));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::vector<std::string> got;
  ASSERT_TRUE(AwaitTrue([&] {
    const ::zvmaf::Reader::OutputHandle* handle = nullptr;
    if (reader.ReadNonBlocking(&handle) == STATUS_SUCCESS) {
      got.emplace_back(reinterpret_cast<const char*>(handle->GetDataPointer()), static_cast<size_t>(handle->GetDataSize()));
    }
    return got.size() == 12;
  }));
  const std::string err = testing::internal::GetCapturedStderr();
  for (int i = 0; i < 12; ++i) EXPECT_EQ(got[i], std::string(1100, static_cast<char>('A' + i))) << i;
  EXPECT_NE(err.find("Reader InputBuffer is Under Stress. Counter=1.\n"), std::string::npos) << err;
}

// While the ring is full the loop is held back and the datagrams wait in the socket: a second
// of a 4 Mbit/s stream (380 datagrams of seven packets) waits there whole. The system's
// default held some 90 of them, and a receive thread kept from its core for a moment on a
// busy machine lost the rest (a lost datagram costs a player its pictures until the next key
// frame).
TEST(SocketReader, ItsUDPSocketHoldsASecondOfAStreamWhileTheLoopIsHeldBack) {
  std::ifstream limit("/proc/sys/net/core/rmem_max");
  int64_t most = 0;
  limit >> most;
  if (most < (2 << 20)) GTEST_SKIP() << "the system caps a socket's receive buffer at " << most << " bytes";
  const uint16_t port = FreePort(SOCK_DGRAM);
  Reader reader;
  ASSERT_NO_FATAL_FAILURE(OpenWithARingOfOne(reader, port));
  UDPSender sender;
  testing::internal::CaptureStderr();
  constexpr int kDatagrams = 380;
  for (int i = 0; i < kDatagrams; ++i) ASSERT_TRUE(sender.Send(port, std::string(1316, static_cast<char>(i))));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int got = 0;
  bool inOrder = true;
  AwaitTrue([&] {
    const ::zvmaf::Reader::OutputHandle* handle = nullptr;
    while (reader.ReadNonBlocking(&handle) == STATUS_SUCCESS) {
      inOrder = inOrder && handle->GetDataSize() == 1316 && handle->GetDataPointer()[0] == static_cast<uint8_t>(got);
      ++got;
    }
    return got == kDatagrams;
  });
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(got, kDatagrams);
  EXPECT_TRUE(inOrder);
}

// A live reader on a manual clock and a way to put bytes in front of it.
struct TimedInput {
  SharedPointer<::zvmaf::Reader> reader;
  std::function<void(const std::string&)> feed;
};

TimedInput UDPInput(const SharedPointer<zvmaf_test::ManualClock>& clock) {
  const uint16_t port = FreePort(SOCK_DGRAM);
  const IOStats::Handle object = MakeStats();
  Reader::OpenParams params = ParamsFor("udp://:" + std::to_string(port));
  params.ioStats = object;
  SharedPointer<Reader> reader(new Reader(clock));
  EXPECT_EQ(reader->Open(params), STATUS_SUCCESS);
  // The session's worker opens the socket once its clock moves.
  EXPECT_TRUE(AwaitTrue([&] {
    clock->AdvanceMS(100);
    return SessionStatsOf(object).state() == socketio::proto::SESSION_STATE_ACCEPTING;
  }));
  auto sender = std::make_shared<UDPSender>();
  return {reader, [sender, port](const std::string& bytes) { EXPECT_TRUE(sender->Send(port, bytes)); }};
}

TimedInput BufferInput(const SharedPointer<zvmaf_test::ManualClock>& clock) {
  CBufferReader::OpenParams params;
  params.writeMode = CBufferReader::WRITE_MODE_FRAG;
  SharedPointer<CBufferReader> buffer;
  EXPECT_TRUE(CBufferReader::Create(buffer, params, clock));
  return {buffer, [buffer](const std::string& bytes) {
            EXPECT_EQ(buffer->Write(bytes.data(), bytes.size()), STATUS_SUCCESS);
          }};
}

// A timed read takes data that comes while it waits, without the clock moving; one that waits
// its time for nothing answers 0 with TIMEDOUT, and the reader then reads what comes next.
TEST(TimedRead, WakesForDataTimesOutAfterItsWaitAndReadsOnAfterwards) {
  struct Case {
    const char* name;
    TimedInput (*make)(const SharedPointer<zvmaf_test::ManualClock>&);
  };
  // A wait no other sleeper on the clock asks for, so the reader's own is told apart.
  constexpr int64_t kWaitMS = 77;
  for (const Case& c : {Case{"udp socket", UDPInput}, Case{"circular buffer", BufferInput}}) {
    SCOPED_TRACE(c.name);
    const auto clock = zvmaf_test::ManualClock::Create();
    TimedInput input = c.make(clock);
    ASSERT_TRUE(input.reader.HasObject());
    char buffer[64];
    int64_t result = -2;
    const auto readOn = [&] {
      return std::thread([&] { result = input.reader->ReadWithin(buffer, sizeof(buffer), kWaitMS); });
    };
    const auto awaitWaiting = [&](size_t waits) {
      return AwaitTrue([&] {
        const std::vector<int64_t> seen = clock->WaitsMS();
        return static_cast<size_t>(std::count(seen.begin(), seen.end(), kWaitMS)) >= waits;
      });
    };

    std::thread waiting = readOn();
    ASSERT_TRUE(awaitWaiting(1));
    input.feed("during the wait");
    waiting.join();
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(std::max<int64_t>(result, 0))), "during the wait");

    waiting = readOn();
    ASSERT_TRUE(awaitWaiting(2));
    clock->AdvanceMS(kWaitMS);
    waiting.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(input.reader->GetStatus(), STATUS_TIMEDOUT);

    input.feed("after the time-out");
    ASSERT_TRUE(AwaitTrue([&] {
      result = input.reader->ReadWithin(buffer, sizeof(buffer), 0);
      return result != 0;
    }));
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(std::max<int64_t>(result, 0))), "after the time-out");
    EXPECT_EQ(input.reader->GetStatus(), STATUS_SUCCESS);
    EXPECT_EQ(input.reader->Close(), STATUS_SUCCESS);
  }
}

// A continuous buffer runs writes together: a timed read that has copied something waits the
// rest of its time for more, then returns what it has.
TEST(TimedRead, AContinuousBufferReturnsWhatItCopiedOnceTheWaitIsOver) {
  const auto clock = zvmaf_test::ManualClock::Create();
  CBufferReader::OpenParams params;
  params.writeMode = CBufferReader::WRITE_MODE_CONT;
  // Records of four bytes: each write below fills and so publishes one.
  params.bufferEntrySize = 4;
  SharedPointer<CBufferReader> buffer;
  ASSERT_TRUE(CBufferReader::Create(buffer, params, clock));
  ASSERT_EQ(buffer->Write("part", 4), STATUS_SUCCESS);
  char out[64];
  int64_t result = -2;
  std::thread waiting([&] { result = buffer->ReadWithin(out, sizeof(out), 50); });
  ASSERT_TRUE(clock->AwaitWaitCount(1));
  ASSERT_EQ(buffer->Write("more", 4), STATUS_SUCCESS);
  clock->AdvanceMS(50);
  waiting.join();
  EXPECT_EQ(std::string(out, static_cast<size_t>(std::max<int64_t>(result, 0))), "partmore");
  EXPECT_EQ(buffer->ReadWithin(out, sizeof(out), 0), 0);
  EXPECT_EQ(buffer->GetStatus(), STATUS_TIMEDOUT);
}

}  // namespace
}  // namespace SocketIO
}  // namespace zvmaf
