// What the secure FEC transport's tests share: random bytes and keys, hexadecimal text, the
// writer's datagrams as the encoder makes them, and a UDP socket that receives them.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "zvmaf_await.h"
#include "zvmaf_hex.h"
#include "zvmaf_udp_peer.h"

#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_fec.h"
#include "zvmaf_random.h"

namespace zvmaf_test {

inline std::string HexOf(const std::string& bytes) { return Hex(bytes); }

// An interrupt callback that ends blocking reads after `seconds` of real time, so that a test
// never hangs.
inline std::function<bool()> ReadDeadline(int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  return [end] { return std::chrono::steady_clock::now() > end; };
}

// Every datagram the encoder gives for `chunks`, one Encode per chunk, in sending order.
inline std::vector<std::string> EncodeChunks(zvmaf::koviqvtp::FecGroupEncoder& encoder,
                                             const std::vector<std::string>& chunks) {
  std::vector<std::string> datagrams;
  for (const std::string& chunk : chunks) {
    uint32_t consumed = 0;
    encoder.Encode(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size(), 0, consumed);
    while (zvmaf::koviqvtp::FecPacket* packet = encoder.NextPacket()) {
      datagrams.emplace_back(reinterpret_cast<const char*>(packet->wire), packet->length);
      encoder.PacketSent();
    }
  }
  return datagrams;
}

// The bytes waiting in the kernel for the IPv4 UDP socket bound on `port`; -1 when no
// socket is bound there.
inline int64_t ReceiveQueueBytes(uint16_t port) {
  std::ifstream table("/proc/net/udp");
  std::string line;
  while (std::getline(table, line)) {
    // "sl: local-address:port remote-address:port state tx-queue:rx-queue ..."
    unsigned localPort = 0;
    unsigned long long tx = 0;
    unsigned long long rx = 0;
    if (std::sscanf(line.c_str(), " %*s %*[0-9A-Fa-f]:%x %*s %*s %llx:%llx", &localPort, &tx, &rx) == 3 &&
        localPort == port) {
      return static_cast<int64_t>(rx);
    }
  }
  return -1;
}

// Waits until a socket is bound on `port`: a reader's socket layer binds on its own thread.
inline bool AwaitUDPBound(uint16_t port) {
  return AwaitTrue([&] { return ReceiveQueueBytes(port) >= 0; });
}

// Waits until the socket on `port` has taken in everything sent to it.
inline bool AwaitUDPDrained(uint16_t port) {
  return AwaitTrue([&] { return ReceiveQueueBytes(port) <= 0; });
}

// Sends `datagrams` to a socket of this host in bursts small enough for any receive buffer:
// after each burst it waits until the receiving socket has taken everything in.
template <typename Sender>
bool SendPaced(Sender& sender, uint16_t port, const std::vector<std::string>& datagrams, size_t burst = 24) {
  for (size_t i = 0; i < datagrams.size(); ++i) {
    if (!sender.Send(port, datagrams[i])) return false;
    if ((i + 1) % burst == 0 && !AwaitUDPDrained(port)) return false;
  }
  return true;
}

// A UDP socket bound on 127.0.0.1 that takes datagrams as they come, in bursts.
class UDPReceiver : public UdpPeer {
 public:
  UDPReceiver() : UdpPeer(Options{.receiveBuffer = 4 << 20}) {}
  uint16_t Port() const { return port(); }
};

}  // namespace zvmaf_test
