// lumenar_app_latency_relay: the stamping relay of the glass-to-glass latency bench
// (lumenar_app_latency_bench.sh). It forwards every UDP datagram that reaches it on loopback to
// another loopback port, at once and unchanged, and notes the wall-clock time at which each
// datagram passed. Reading the MPEG-TS in the datagrams, it writes one line per PES of the
// stream's video and sound, once the next PES of the same stream begins:
//
//   V|A PTS FIRST_US LAST_US
//
// with the PES's presentation time in 90 kHz ticks and the wall-clock microseconds of the
// datagrams that carried its first and its last bytes. A picture can be decoded once its last
// datagram has passed, so LAST_US is where the bench starts counting a picture's delay.
//
//   lumenar_app_latency_relay LISTEN_PORT FORWARD_PORT LOG_FILE
//
// Runs until SIGTERM or SIGINT.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

volatile sig_atomic_t stopping = 0;

constexpr size_t kTsPacket = 188;

int64_t WallClockUS() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// One elementary stream's PES being carried.
struct Pes {
  char kind = 0;  // 'V' or 'A'; 0 for a PID that carries neither
  bool open = false;
  bool hasPts = false;
  int64_t pts = 0;
  int64_t firstUS = 0;
  int64_t lastUS = 0;
};

class TsStamper {
 public:
  explicit TsStamper(FILE* log) : log_(log) {}

  void Datagram(const uint8_t* data, size_t size, int64_t stampUS) {
    for (size_t at = 0; at + kTsPacket <= size; at += kTsPacket) {
      Packet(data + at, stampUS);
    }
  }

  void Finish() {
    for (auto& entry : streams_) Emit(entry.second);
    std::fflush(log_);
  }

 private:
  void Packet(const uint8_t* p, int64_t stampUS) {
    if (p[0] != 0x47) return;
    const bool start = (p[1] & 0x40) != 0;
    const int pid = ((p[1] & 0x1f) << 8) | p[2];
    const int adaptation = (p[3] >> 4) & 3;
    if ((adaptation & 1) == 0) return;  // no payload
    size_t offset = 4;
    if (adaptation == 3) offset += 1 + p[4];
    if (offset >= kTsPacket) return;
    const uint8_t* payload = p + offset;
    const size_t length = kTsPacket - offset;
    Pes& pes = streams_[pid];
    if (start && length >= 14 && payload[0] == 0 && payload[1] == 0 && payload[2] == 1) {
      const uint8_t id = payload[3];
      const char kind = (id & 0xf0) == 0xe0 ? 'V' : (id & 0xe0) == 0xc0 ? 'A' : 0;
      Emit(pes);
      pes = Pes();
      pes.kind = kind;
      pes.open = kind != 0;
      pes.firstUS = stampUS;
      if ((payload[7] & 0x80) != 0) {
        const uint8_t* t = payload + 9;
        pes.pts = (static_cast<int64_t>(t[0] & 0x0e) << 29) | (static_cast<int64_t>(t[1]) << 22) |
                  (static_cast<int64_t>(t[2] & 0xfe) << 14) | (static_cast<int64_t>(t[3]) << 7) |
                  (t[4] >> 1);
        pes.hasPts = true;
      }
    }
    if (pes.open) pes.lastUS = stampUS;
  }

  void Emit(Pes& pes) {
    if (pes.open && pes.hasPts) {
      std::fprintf(log_, "%c %lld %lld %lld\n", pes.kind, static_cast<long long>(pes.pts),
                   static_cast<long long>(pes.firstUS), static_cast<long long>(pes.lastUS));
      std::fflush(log_);
    }
    pes.open = false;
  }

  FILE* log_;
  std::map<int, Pes> streams_;
};

int LoopbackSocket(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int size = 4 << 20;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s LISTEN_PORT FORWARD_PORT LOG_FILE\n", argv[0]);
    return 2;
  }
  const int listenPort = std::atoi(argv[1]);
  const int forwardPort = std::atoi(argv[2]);
  if (listenPort <= 0 || listenPort > 65535 || forwardPort <= 0 || forwardPort > 65535) {
    std::fprintf(stderr, "lumenar_app_latency_relay: ports are 1..65535\n");
    return 2;
  }
  FILE* log = std::fopen(argv[3], "w");
  if (log == nullptr) {
    std::perror(argv[3]);
    return 1;
  }
  const int in = LoopbackSocket(static_cast<uint16_t>(listenPort));
  const int out = LoopbackSocket(0);
  if (in < 0 || out < 0) {
    std::perror("lumenar_app_latency_relay: socket");
    return 1;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(forwardPort));

  struct sigaction action {};
  action.sa_handler = [](int) { stopping = 1; };
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);

  TsStamper stamper(log);
  static uint8_t datagram[65536];
  while (stopping == 0) {
    pollfd wait{in, POLLIN, 0};
    if (::poll(&wait, 1, 100) <= 0) continue;
    const ssize_t size = ::recv(in, datagram, sizeof(datagram), 0);
    if (size <= 0) continue;
    const int64_t stampUS = WallClockUS();
    ::sendto(out, datagram, static_cast<size_t>(size), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    stamper.Datagram(datagram, static_cast<size_t>(size), stampUS);
  }
  stamper.Finish();
  std::fclose(log);
  return 0;
}
