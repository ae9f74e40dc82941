// zvmaf_stream_relay: relays a live MPEG-TS stream that arrives as UDP datagrams (ffmpeg's
// udp:// output) into one of the engine's outputs, for the tests that need a peer speaking a
// transport ffmpeg must not speak for us.
//
//   zvmaf_stream_relay udp://127.0.0.1:U <output URL>
//
// The output is chosen by the URL's scheme from the table below (srt:// is our SrtOutput); a
// new kind of output joins as one more entry. It runs until SIGTERM or SIGINT.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/zvmaf_uri.pb.h"
#include "zvmaf/common/zvmaf_uri.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_io.h"

namespace {

std::atomic<bool> stopping{false};

// One kind of output the relay writes the stream into.
class RelayOutput {
 public:
  virtual ~RelayOutput() = default;
  virtual bool Open(const std::string& url) = 0;
  // Takes one datagram of the stream; false only when the output cannot go on.
  virtual bool Write(const uint8_t* data, size_t size) = 0;
};

// srt:// : our SRT output, in any of its modes, writing whole payloads.
class SrtRelayOutput : public RelayOutput {
 public:
  bool Open(const std::string& url) override {
    zvmaf::kovisrt::io::SrtOutput::OpenParams params;
    return params.SetUri(url) && output_.Open(params) == zvmaf::STATUS_SUCCESS;
  }
  // Nothing to write to until a peer is there; that is no reason to stop.
  bool Write(const uint8_t* data, size_t size) override {
    output_.WriteMSSBuffered(data, size);
    return true;
  }

 private:
  zvmaf::kovisrt::io::SrtOutput output_;
};

struct OutputKind {
  const char* scheme;
  std::function<std::unique_ptr<RelayOutput>()> make;
};

const OutputKind kOutputKinds[] = {
    {"srt", [] { return std::make_unique<SrtRelayOutput>(); }},
};

std::unique_ptr<RelayOutput> MakeOutput(const std::string& url) {
  zvmaf::URI::ParsedURI parsed;
  if (!zvmaf::URI::Parse(&parsed, url)) return nullptr;
  for (const OutputKind& kind : kOutputKinds) {
    if (parsed.scheme() == kind.scheme) return kind.make();
  }
  return nullptr;
}

// A UDP socket bound to the host and port of a udp:// URL; -1 on failure.
int OpenInput(const std::string& url) {
  zvmaf::URI::ParsedURI parsed;
  if (!zvmaf::URI::Parse(&parsed, url) || parsed.scheme() != "udp" || parsed.port_number() <= 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(parsed.port_number()));
  const std::string host = parsed.host().empty() ? "0.0.0.0" : parsed.host();
  if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return -1;
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s udp://HOST:PORT OUTPUT-URL\n", argv[0]);
    return 2;
  }
  const int input = OpenInput(argv[1]);
  if (input < 0) {
    std::fprintf(stderr, "zvmaf_stream_relay: cannot receive on %s\n", argv[1]);
    return 1;
  }
  std::unique_ptr<RelayOutput> output = MakeOutput(argv[2]);
  if (!output || !output->Open(argv[2])) {
    std::fprintf(stderr, "zvmaf_stream_relay: cannot open the output %s\n",
                 zvmaf::URI::MaskSecrets(argv[2]).c_str());
    return 1;
  }
  struct sigaction action {};
  action.sa_handler = [](int) { stopping = true; };
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);

  std::vector<uint8_t> datagram(65536);
  while (!stopping) {
    pollfd ready{input, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    const ssize_t size = ::recv(input, datagram.data(), datagram.size(), 0);
    if (size > 0 && !output->Write(datagram.data(), static_cast<size_t>(size))) break;
  }
  output.reset();
  ::close(input);
  return 0;
}
