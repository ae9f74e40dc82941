// Statically linked programs and the transports' readers: a program reads a transport's
// addresses through our reader once it has called that transport's registration, and without
// the call it refuses them, saying why, instead of handing them to FFmpeg. The stream relay,
// which links the router, reads rtp with Pro-MPEG FEC through our reader.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zvmaf_await.h"
#include "zvmaf_background_program.h"
#include "zvmaf_free_port.h"
#include "zvmaf_udp_peer.h"

namespace {

using zvmaf_test::BackgroundProgram;

// The line of `output` that begins with `prefix`, empty when none does.
std::string LineStartingWith(const std::string& output, const std::string& prefix) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(prefix, 0) == 0) return line;
  }
  return std::string();
}

struct ProbeAnswer {
  int exitCode = -1;
  std::string line;  // "reader …" or "refused …"
  std::string all;   // everything it wrote, for a failure's message
};

ProbeAnswer Probe(const std::vector<std::string>& registered, const std::string& url) {
  std::vector<std::string> args = {ZVMAF_INPUT_PROBE};
  for (const std::string& name : registered) {
    args.push_back("--register");
    args.push_back(name);
  }
  args.push_back(url);
  BackgroundProgram probe(args, BackgroundProgram::Streams::kApart);
  ProbeAnswer answer;
  const zvmaf_test::CommandResult result = probe.Wait(std::chrono::seconds(20));
  answer.exitCode = result.exitCode;
  answer.all = result.out + probe.Errors();
  answer.line = LineStartingWith(result.out, "reader ");
  if (answer.line.empty()) answer.line = LineStartingWith(result.out, "refused ");
  return answer;
}

struct TransportCase {
  const char* name;  // as the probe registers it and names its reader
  std::function<std::string(uint16_t port)> url;
  int ports;           // the UDP ports the reader binds, from the URL's up
  const char* reason;  // why FFmpeg may not have the address
};

// Each transport's address in a program that registered every other transport, then in one
// that registered that transport alone (twice: a second call changes nothing).
TEST(TransportRegistration, AStaticProgramReadsATransportsAddressOnlyOnceItRegistered) {
  const TransportCase cases[] = {
      {"srt", [](uint16_t p) { return "srt://:" + std::to_string(p); }, 1, "Scheme 'srt'"},
      {"rist", [](uint16_t p) { return "rist://@127.0.0.1:" + std::to_string(p); }, 1, "Scheme 'rist'"},
      {"rtp", [](uint16_t p) { return "rtp://127.0.0.1:" + std::to_string(p) + "?fec=prompeg"; }, 5, "Key 'fec'"},
      {"qvtp", [](uint16_t p) { return "qvtp://127.0.0.1:" + std::to_string(p); }, 1, "Scheme 'qvtp'"},
  };
  for (const TransportCase& c : cases) {
    SCOPED_TRACE(c.name);
    const uint16_t port = zvmaf_test::FreeUdpPortRange(c.ports);
    ASSERT_NE(port, 0);
    const std::string url = c.url(port);
    std::vector<std::string> others;
    for (const TransportCase& other : cases) {
      if (&other != &c) others.push_back(other.name);
    }

    const ProbeAnswer without = Probe(others, url);
    EXPECT_EQ(without.exitCode, 1) << without.all;
    EXPECT_EQ(without.line, "refused NOT-FOUND: Error Locating Reader for URL '" + url + "'. " + c.reason +
                                " Is Read By The Engine's Own Reader Only.")
        << without.all;

    const ProbeAnswer with = Probe({c.name, c.name}, url);
    EXPECT_EQ(with.exitCode, 0) << with.all;
    EXPECT_EQ(with.line, std::string("reader ") + c.name) << with.all;
  }
}

// Whether some socket holds 127.0.0.1:`port` (ours share theirs only with one another).
bool PortTaken(uint16_t port) {
  const int fd = zvmaf_test::BindLoopbackUdp(port);
  if (fd < 0) return true;
  ::close(fd);
  return false;
}

// Sockets bound at ports a test keeps taken meanwhile.
class HeldPorts {
 public:
  explicit HeldPorts(const std::vector<uint16_t>& ports) {
    for (uint16_t port : ports) fds_.push_back(zvmaf_test::BindLoopbackUdp(port));
  }
  ~HeldPorts() {
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }

 private:
  std::vector<int> fds_;
};

// ffmpeg sends a live stream as RTP with column and row FEC; the relay passes it on over UDP.
// What it sends is the transport stream, and the session's statistics carry the FEC figures
// that only our rtp reader keeps (FFmpeg's own rtp input would have read past the FEC).
TEST(StreamRelay, ReadsRtpWithProMpegFecThroughOurReader) {
  const uint16_t port = zvmaf_test::FreeUdpPortRange(6);
  ASSERT_NE(port, 0);
  // ffmpeg's RTCP goes one port above each stream: taken here, as a receiver would.
  const HeldPorts rtcp({static_cast<uint16_t>(port + 1), static_cast<uint16_t>(port + 3),
                        static_cast<uint16_t>(port + 5)});
  zvmaf_test::UdpPeer sink;
  ASSERT_TRUE(sink.bound());
  BackgroundProgram relay({ZVMAF_STREAM_RELAY, "--stats", "rtp://127.0.0.1:" + std::to_string(port) + "?fec=prompeg",
                           "udp://127.0.0.1:" + std::to_string(sink.port())},
                          BackgroundProgram::Streams::kApart);
  // The media socket and the two FEC sockets are bound before ffmpeg sends to them.
  ASSERT_TRUE(zvmaf_test::AwaitTrue(
      [&] {
        return PortTaken(port) && PortTaken(static_cast<uint16_t>(port + 2)) && PortTaken(static_cast<uint16_t>(port + 4));
      },
      std::chrono::seconds(15)))
      << relay.Output() << relay.Errors();
  // A constant 8 Mbit/s, so that the relay's demuxer has probed the stream within seconds.
  BackgroundProgram sender({"ffmpeg", "-nostdin", "-v", "error", "-re", "-f", "lavfi", "-i",
                            "testsrc=size=160x120:rate=25", "-t", "25", "-c:v", "mpeg2video", "-b:v", "8M", "-minrate",
                            "8M", "-maxrate", "8M", "-bufsize", "2M", "-f", "rtp_mpegts", "-fec", "prompeg=l=5:d=5",
                            "rtp://127.0.0.1:" + std::to_string(port)});

  // A good run of transport-stream packets comes out, the first once the stream is probed.
  const auto start = std::chrono::steady_clock::now();
  size_t packets = 0;
  for (int i = 0; i < 2000 && packets < 2000; ++i) {
    std::string datagram;
    if (!sink.Receive(datagram, packets == 0 ? 20000 : 5000)) break;
    ASSERT_EQ(datagram.size() % 188, 0u);
    for (size_t at = 0; at < datagram.size(); at += 188) ASSERT_EQ(datagram[at], 0x47) << at;
    if (packets == 0) {
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      std::printf("The relay sent its first packets after %lld ms.\n", static_cast<long long>(waited.count()));
    }
    packets += datagram.size() / 188;
  }
  ASSERT_GE(packets, 2000u) << relay.Output() << relay.Errors();

  // The reader publishes its FEC figures every five seconds, the relay its statistics every
  // second.
  const std::string figures = "\"fec_stats\":{\"mode\":\"prompeg\",\"num_columns\":5,\"num_rows\":5";
  bool published = false;
  for (int i = 0; i < 200 && !published; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    published = relay.Output().find(figures) != std::string::npos;
  }
  EXPECT_TRUE(published) << LineStartingWith(relay.Output(), "statistics ");
}

}  // namespace
