// The router as a fan-out on loopback: a UDP input read bare goes out, as it came, to a file,
// a UDP socket and a TCP socket of the test, to an SRT listener that our SRT reader calls, to a
// keyed qvtp stream that our qvtp reader takes and to a RIST stream that ristreceiver hands on
// for ffprobe, and each destination's statistics count its bytes; an encrypted SRT input,
// given by its SRT settings alone, reaches a UDP destination whole.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/common/zvmaf_thread.h"
#include "zvmaf/io/zvmaf_reader_factory.h"
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_reader.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_io.h"
#include "zvmaf/iostats/zvmaf_iostats_pipeline.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter.h"
#include "zvmaf_await.h"
#include "zvmaf_free_port.h"
#include "zvmaf_zviorouter_test_support.h"

namespace {

namespace zr = zvmaf::zviorouter;
using zr::ZVIORouter;
using zviorouter_test::ReaderSink;
using zviorouter_test::TcpSink;
using zviorouter_test::UdpSink;

// Sends null packets to a loopback UDP port until told to go on, then a transport stream in
// 1316-byte datagrams at a steady pace, then null packets again until it is stopped; keeps
// everything it sent and where the stream began in it.
class UdpFeeder {
 public:
  UdpFeeder(uint16_t port, std::string stream) : stream_(std::move(stream)) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    address_.sin_family = AF_INET;
    address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address_.sin_port = htons(port);
    std::string packet(188, '\xff');
    packet[0] = 0x47;
    packet[1] = 0x1f;
    packet[2] = static_cast<char>(0xff);
    packet[3] = 0x10;
    for (int i = 0; i < 7; ++i) nulls_ += packet;
  }
  ~UdpFeeder() {
    Stop();
    ::close(fd_);
  }
  void Start() {
    thread_ = std::thread([this] { Run(); });
  }
  void SendStream() { sendStream_ = true; }
  size_t StreamOffset() const { return streamOffset_; }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool StreamSent() const { return streamSent_; }
  std::string Sent() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
  }

 private:
  void Send(const char* data, size_t size) {
    ::sendto(fd_, data, size, 0, reinterpret_cast<const sockaddr*>(&address_), sizeof(address_));
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.append(data, size);
  }
  void Run() {
    while (!stop_ && !sendStream_) {
      Send(nulls_.data(), nulls_.size());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    streamOffset_ = Sent().size();
    for (size_t at = 0; at < stream_.size() && !stop_; at += 1316) {
      Send(stream_.data() + at, std::min<size_t>(1316, stream_.size() - at));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    streamSent_ = true;
    // Enough of a tail, soon, for the qvtp reader to let its last group go.
    while (!stop_) {
      Send(nulls_.data(), nulls_.size());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  int fd_ = -1;
  sockaddr_in address_{};
  std::string stream_;
  std::string nulls_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> sendStream_{false};
  std::atomic<size_t> streamOffset_{0};
  std::atomic<bool> streamSent_{false};
  std::mutex mutex_;
  std::string sent_;
  std::thread thread_;
};

// The bytes the statistics counted for each destination, by URL.
std::map<std::string, uint64_t> DestinationBytes(const zvmaf::SharedPointer<zvmaf::IOStats::PipeLine>& pipeline) {
  std::map<std::string, uint64_t> bytes;
  zvmaf::IOStats::PipeLine::NodeList nodes;
  pipeline->GetNodes(nodes);
  for (const auto& node : nodes) {
    if (node->GetName() != "ZVIORouter:TSOutput") continue;
    zvmaf::IOStats::EndPointList endPoints;
    node->GetOutputEndPoints(endPoints);
    for (const auto& endPoint : endPoints) {
      zvmaf::iostats::proto::EndPoint message;
      endPoint->ToProtobufMessage(message, false);
      bytes[message.url()] = message.add_counter().bytes();
    }
  }
  return bytes;
}

TEST(RouterFanOut, AUdpInputReachesEveryDestinationAsItCame) {
  const std::string clip = zviorouter_test::TestTS();
  ASSERT_FALSE(clip.empty());
  const std::string stream = zviorouter_test::ReadFile(clip);
  UdpSink udp;
  TcpSink tcp;
  const uint16_t inputPort = zvmaf_test::FreePort(SOCK_DGRAM);
  ASSERT_TRUE(udp.port() != 0 && tcp.port() != 0 && inputPort != 0);
  const std::string file = zviorouter_test::ScratchFolder() + "/fanout.ts";
  const std::string key = zviorouter_test::RandomHex(16);
  const uint16_t qvtpPort = zvmaf_test::FreePort(SOCK_DGRAM);
  const std::string qvtpQuery = ":" + std::to_string(qvtpPort) + "?key=" + key;
  ReaderSink qvtp("qvtp://127.0.0.1" + qvtpQuery);
  ASSERT_TRUE(qvtp.opened());
  const uint16_t srtPort = zvmaf_test::FreePort(SOCK_DGRAM);
  // ristreceiver listens and hands the stream on to a UDP socket of the test.
  zviorouter_test::RistReceiverSink ristreceiver;
  UdpSink& fromRist = ristreceiver.udp();
  ASSERT_TRUE(ristreceiver.Started());

  ZVIORouter::OpenParams params;
  params.config.mutable_input()->mutable_url()->set_url("udp://127.0.0.1:" + std::to_string(inputPort));
  params.config.add_output()->mutable_url()->set_url(file);
  params.config.add_output()->mutable_url()->set_url("udp://127.0.0.1:" + std::to_string(udp.port()));
  params.config.add_output()->mutable_url()->set_url("tcp://127.0.0.1:" + std::to_string(tcp.port()));
  params.config.add_output()->mutable_url()->set_url("qvtp://127.0.0.1" + qvtpQuery);
  params.config.add_output()->mutable_url()->set_url("srt://:" + std::to_string(srtPort) + "?mode=listener");
  params.config.add_output()->mutable_url()->set_url("rist://127.0.0.1:" + std::to_string(ristreceiver.port()));
  zvmaf::SharedPointer<ZVIORouter> router;
  ASSERT_EQ(ZVIORouter::Create(router, params), zvmaf::STATUS_SUCCESS);
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return router->GetState() == ZVIORouter::STATE_RUNNING; }));
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return tcp.connected(); }));
  ReaderSink srt("srt://127.0.0.1:" + std::to_string(srtPort));
  ASSERT_TRUE(srt.opened());
  ASSERT_TRUE(zvmaf_test::AwaitTrue(
      [&] { return ristreceiver.Output().find("peer connected count is 1") != std::string::npos; }))
      << ristreceiver.Output();

  // The input socket opens on the session's own threads: the stream starts once the null
  // packets before it come out.
  UdpFeeder feeder(inputPort, stream);
  feeder.Start();
  // The stream starts once the SRT caller is connected too.
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return udp.ByteCount() > 0 && !srt.Bytes().empty(); }));
  feeder.SendStream();
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return feeder.StreamSent(); }));
  // The null packets that follow carry the statistics' last report.
  const auto pipeline = router->GetIOStatsPipeLine();
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] {
    const auto bytes = DestinationBytes(pipeline);
    if (bytes.size() != 6) return false;
    for (const auto& [url, count] : bytes) {
      if (count < stream.size()) return false;
    }
    return true;
  })) << DestinationBytes(pipeline).size();
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return qvtp.Bytes().find(stream) != std::string::npos; }));
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return srt.Bytes().find(stream) != std::string::npos; }));
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return fromRist.Bytes().find(stream) != std::string::npos; }));
  feeder.Stop();
  // What the destinations received is what was sent from the first datagram the input took.
  const std::string sent = feeder.Sent();
  size_t received = 0;
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] {
    const size_t before = udp.ByteCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    received = udp.ByteCount();
    return received == before;
  }));
  ASSERT_GE(received, sent.size() - feeder.StreamOffset());
  const std::string expected = sent.substr(sent.size() - std::min(received, sent.size()));
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return tcp.ByteCount() >= expected.size(); }));
  router.reset();
  EXPECT_TRUE(udp.Bytes() == expected);
  EXPECT_TRUE(tcp.Bytes() == expected);
  EXPECT_TRUE(zviorouter_test::ReadFile(file) == expected);
  // The qvtp stream up to its last whole group.
  const std::string fromQvtp = qvtp.Bytes();
  EXPECT_TRUE(fromQvtp == expected.substr(0, fromQvtp.size()));
  // The SRT stream from the caller's connection on, up to the part of the tail in flight at
  // the close: one unbroken piece of what the others got, the whole clip in it.
  const std::string fromSrt = srt.Bytes();
  EXPECT_NE(fromSrt.find(stream), std::string::npos);
  EXPECT_NE(expected.find(fromSrt), std::string::npos);
  const std::string ristFile = zviorouter_test::ScratchFolder() + "/from_rist.ts";
  {
    std::ofstream out(ristFile, std::ios::binary | std::ios::trunc);
    const std::string bytes = fromRist.Bytes();
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  EXPECT_EQ(zviorouter_test::ProbeStreams(ristFile, "codec_type"), (std::vector<std::string>{"video", "audio"}));
  EXPECT_EQ(sent.compare(feeder.StreamOffset(), stream.size(), stream), 0);
}

TEST(RouterSRTInput, AnEncryptedListenerGivenBySettingsAloneReachesADestinationWhole) {
  const std::string clip = zviorouter_test::TestTS();
  ASSERT_FALSE(clip.empty());
  const std::string stream = zviorouter_test::ReadFile(clip);
  UdpSink udp;
  const uint16_t srtPort = zvmaf_test::FreePort(SOCK_DGRAM);
  ASSERT_TRUE(udp.port() != 0 && srtPort != 0);
  const std::string passphrase = zviorouter_test::RandomHex(12);

  ZVIORouter::OpenParams params;
  auto* srt = params.config.mutable_input()->mutable_srt();
  srt->set_mode("listener");
  srt->set_local_port(srtPort);
  srt->set_encryption("AES-128");
  srt->set_passphrase(passphrase);
  params.config.add_output()->mutable_url()->set_url("udp://127.0.0.1:" + std::to_string(udp.port()));
  zvmaf::SharedPointer<ZVIORouter> router;
  ASSERT_EQ(ZVIORouter::Create(router, params), zvmaf::STATUS_SUCCESS);

  zvmaf::kovisrt::io::SrtOutput caller;
  zvmaf::kovisrt::io::SrtOutput::OpenParams callerParams;
  ASSERT_TRUE(callerParams.SetUri("srt://127.0.0.1:" + std::to_string(srtPort) + "?passphrase=" + passphrase +
                                  "&pbkeylen=16"));
  ASSERT_EQ(caller.Open(callerParams), zvmaf::STATUS_SUCCESS);
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return caller.GetState() == zvmaf::kovisrt::io::CONNECTED_STATE; }));
  // The stream in payloads of 1316 bytes, then null packets until the stream is out.
  std::string padded = stream;
  std::string null(188, '\xff');
  null[0] = 0x47;
  null[1] = 0x1f;
  null[2] = static_cast<char>(0xff);
  null[3] = 0x10;
  while (padded.size() % 1316 != 0) padded += null;
  for (size_t at = 0; at < padded.size(); at += 1316) {
    ASSERT_EQ(caller.WriteMSSBuffered(padded.data() + at, 1316), zvmaf::STATUS_SUCCESS);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::string nulls;
  for (int i = 0; i < 7; ++i) nulls += null;
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] {
    caller.WriteMSSBuffered(nulls.data(), nulls.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return udp.Bytes().size() >= padded.size();
  }));
  caller.Close();
  router.reset();
  EXPECT_EQ(udp.Bytes().compare(0, stream.size(), stream), 0);
}

}  // namespace
