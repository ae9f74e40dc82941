// CChannel: the one UDP socket of a multiplexer, through which every SRT socket bound to the
// same local address and port sends and receives. It creates and binds the socket (or adopts
// one), applies the UDP buffer sizes, TTL, type of service, IPv6-only and non-blocking mode,
// sends one packet per datagram with the header turned to network order, and receives one
// datagram per call, waiting as long as its caller asks (10 ms unless told otherwise) or until
// the caller's wake descriptor becomes readable. The send worker and the receive worker use it
// at the same time.
#pragma once

#include <sys/socket.h>

#include "srtcore/common.h"

namespace srt {

class Packet;

struct ChannelConfig {
  int ipTtl = -1;  // -1: the system's default
  int ipTos = -1;
  int ipV6Only = -1;  // -1: left as it is
  bool reuseAddress = true;  // kept, not applied
  int udpSendBufferSize = 65536;
  int udpRecvBufferSize = 65536;

  bool operator==(const ChannelConfig&) const = default;
};

enum RecvStatus { RST_OK = 0, RST_AGAIN = 1, RST_ERROR = -1 };

// How a receive waits when no datagram is queued: at most `timeoutNs` of real time (negative:
// until one comes), or until `wakeFd` (an eventfd; -1 for none) becomes readable, which the
// receive then drains. The receive says whether it waited, and how the wait ended.
struct ChannelWait {
  int64_t timeoutNs = 10'000'000;
  int wakeFd = -1;
  bool waited = false;
  bool woken = false;
  bool timedOut = false;
};

class CChannel {
 public:
  CChannel() = default;
  // Closes a socket that is still open.
  ~CChannel();
  CChannel(const CChannel&) = delete;
  CChannel& operator=(const CChannel&) = delete;

  void applyConfig(const ChannelConfig& config) { config_ = config; }
  const ChannelConfig& config() const { return config_; }

  // Binds to the address; throws CUDTException (1, 0) when the socket cannot be made and
  // (1, 3) when binding or an option fails, with the system's error.
  void open(const SocketAddress& address);
  // Binds to the wildcard address of the family, port 0.
  void open(int family);
  void adoptSocket(int udpSocket, const SocketAddress& address);
  void close();

  int localAddress(SocketAddress& address) const;
  int peerAddress(SocketAddress& address) const;
  const SocketAddress& boundAddress() const { return boundAddress_; }
  int socket() const { return socket_; }

  // Throw CUDTException (5, 3) without an open socket of a known family.
  int getIpTTL();
  int getIpToS();
  int udpSendBufferSize();
  int udpReceiveBufferSize();
  int querySocketOption(int level, int option, void* buffer, socklen_t* length, int* status) const;
  static int platformIoctlQuery(int type);
  static int platformOptionQuery(int level, int type);

  // The bytes sent (header and payload), -1 on failure. A send the system has no room for
  // waits briefly for room once.
  int sendto(const SocketAddress& address, Packet& packet);
  // One datagram into the packet, offering the header and the packet's payload capacity: Ok
  // with the payload length set; Again (length -1) when nothing usable came, including a
  // datagram shorter than a header or longer than the buffers; Error when the socket is
  // unusable.
  RecvStatus receiveFrom(SocketAddress& address, Packet& packet);
  RecvStatus receiveFrom(SocketAddress& address, Packet& packet, ChannelWait& wait);

 private:
  void createSocket(int family);
  void applySocketOptions();

  int socket_ = -1;
  ChannelConfig config_;
  SocketAddress boundAddress_;
};

}  // namespace srt
