// A peer for tests of the whole program: takes a UDP stream on 127.0.0.1 (ffmpeg's looped
// transport stream, say) and sends each datagram on through the qvtp writer, until SIGTERM
// or SIGINT.
//
//   zvmaf_koviqvtp_feed <udp-port> <qvtp-url>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "zvmaf/koviqvtp/zvmaf_koviqvtp_utils.h"
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_writer.h"

namespace {

volatile std::sig_atomic_t stopping = 0;

void Stop(int) { stopping = 1; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <udp-port> <qvtp-url>\n", argv[0]);
    return 2;
  }
  std::signal(SIGTERM, Stop);
  std::signal(SIGINT, Stop);
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = 4 << 20;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    std::fprintf(stderr, "cannot bind 127.0.0.1:%s\n", argv[1]);
    return 1;
  }
  zvmaf::koviqvtp::Writer::OpenParams params;
  params.url = argv[2];
  zvmaf::SharedPointer<zvmaf::koviqvtp::Writer> writer;
  if (!zvmaf::koviqvtp::Writer::Create(writer, params)) {
    std::fprintf(stderr, "cannot open '%s'\n", zvmaf::koviqvtp::PrintableURL(params.url).c_str());
    return 1;
  }
  char buffer[65536];
  while (stopping == 0) {
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, 200) != 1) continue;
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n > 0) writer->Write(buffer, static_cast<uint64_t>(n));
  }
  ::close(fd);
  return 0;
}
