// UDP on loopback for the Pro-MPEG tests: a base port whose media and FEC ports are free,
// a sender of recorded datagrams, and a recording of ffmpeg's own Pro-MPEG FEC sender.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "zvmaf_free_port.h"
#include "zvmaf_prompeg_fec_stream.h"
#include "zvmaf_udp_peer.h"

namespace zvmaf_prompeg_test {

inline int BindUdp(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  const int size = 4 << 20;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
  return fd;
}

// A port P with P to P + `span` - 1 free for UDP a moment ago; 0 when none was found.
inline uint16_t FreePortRange(int span) { return zvmaf_test::FreeUdpPortRange(span); }

// Sends each datagram to base + 0, + 2 or + 4 by its port kind, `gapUS` apart.
class Sender : public zvmaf_test::UdpPeer {
 public:
  void Send(uint16_t base, const std::vector<Datagram>& datagrams, int gapUS) {
    for (const Datagram& d : datagrams) {
      const int offset = d.port == kPortMedia ? 0 : (d.port == kPortColumn ? 2 : 4);
      SendTo(static_cast<uint16_t>(base + offset), d.bytes);
      if (gapUS > 0) std::this_thread::sleep_for(std::chrono::microseconds(gapUS));
    }
  }
};

// A short MPEG-TS clip: of noise, about 500 RTP packets a second, or of a still test
// picture, about 50.
inline bool MakeClip(const std::string& path, double seconds, bool noise = true) {
  const std::string command =
      "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25 -t " +
      std::to_string(seconds) + (noise ? " -vf noise=alls=60:allf=t+u -c:v mpeg2video -q:v 8" : " -c:v mpeg2video") +
      " -f mpegts " + path;
  return std::system(command.c_str()) == 0;
}

// ffmpeg sends `clip` in real time as RTP with Pro-MPEG FEC (L x D) to base (media), base + 2
// (column FEC) and base + 4 (row FEC); the datagrams in the order they arrived.
inline std::vector<Datagram> RecordFfmpegFecSender(const std::string& clip, int columns, int rows) {
  std::vector<Datagram> recorded;
  const uint16_t base = FreePortRange(6);
  if (base == 0) return recorded;
  // RTCP goes to the port after each stream: held too, so no refusal ends the sender.
  int fds[6];
  for (int i = 0; i < 6; ++i) fds[i] = BindUdp(static_cast<uint16_t>(base + i));
  std::atomic<bool> done{false};
  std::thread sender([&] {
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -re -i " + clip +
                                " -c copy -f rtp_mpegts -fec prompeg=l=" + std::to_string(columns) +
                                ":d=" + std::to_string(rows) + " rtp://127.0.0.1:" + std::to_string(base);
    std::system(command.c_str());
    done = true;
  });
  const int kinds[3] = {kPortMedia, kPortColumn, kPortRow};
  // Recording ends once ffmpeg has gone and the ports are quiet; a loaded machine may take
  // seconds to start it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int quietAfterDone = 0;
  uint8_t buffer[2048];
  while (std::chrono::steady_clock::now() < deadline && quietAfterDone < 2) {
    pollfd p[3] = {{fds[0], POLLIN, 0}, {fds[2], POLLIN, 0}, {fds[4], POLLIN, 0}};
    const int ready = ::poll(p, 3, 100);
    if (ready <= 0) {
      if (done) quietAfterDone++;
      continue;
    }
    for (int i = 0; i < 3; ++i) {
      if ((p[i].revents & POLLIN) == 0) continue;
      const ssize_t n = ::recv(p[i].fd, buffer, sizeof(buffer), 0);
      if (n > 0) recorded.push_back({kinds[i], std::vector<uint8_t>(buffer, buffer + n)});
    }
  }
  sender.join();
  for (int fd : fds) ::close(fd);
  return recorded;
}

}  // namespace zvmaf_prompeg_test
