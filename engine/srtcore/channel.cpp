/*
 * Owns one UDP socket and moves packets through it. The descriptor is either created and bound by
 * open or taken over by adoptSocket, and both ways end in applySocketOptions, which sets buffer
 * sizes and marking and makes the socket non-blocking. Sending and receiving each try the system
 * call first and wait with a poll only if it cannot go on at once. A packet is in network byte
 * order only around the system call. A socket_ of -1 means there is no socket, and both directions
 * then fail without touching the system.
 */
#include "srtcore/channel.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "srtcore/logging.h"
#include "srtcore/packet.h"

namespace srt {

namespace {

constexpr int channelSendRoomWaitMs = 5;

// The system calls want the exact size for the family; any other family gives 0.
socklen_t AddressLengthFor(int family) {
  if (family == AF_INET) return sizeof(sockaddr_in);
  if (family == AF_INET6) return sizeof(sockaddr_in6);
  return 0;
}

// Reads the IPv6 form of the address, so the family must be checked first, as applySocketOptions
// does.
bool IsUnspecifiedIPv6(const SocketAddress& address) {
  static const uint8_t zeros[16] = {};
  return std::memcmp(&address.sin6().sin6_addr, zeros, 16) == 0;
}

bool IsMappedIPv6(const SocketAddress& address) {
  return isIPv4Mapped(reinterpret_cast<const uint8_t*>(&address.sin6().sin6_addr));
}

// For options the channel cannot do without: a refusal becomes an exception.
void SetChannelOption(int fd, int level, int option, int value) {
  if (::setsockopt(fd, level, option, &value, sizeof(value)) != 0) throw CUDTException(1, 3, -1);
}

// For options that may not apply to this kind of socket: a refusal is ignored.
void TrySetChannelOption(int fd, int level, int option, int value) {
  ::setsockopt(fd, level, option, &value, sizeof(value));
}

int GetChannelOption(int fd, int level, int option) {
  // A failed query leaves this 0 in place, and 0 is what the caller gets.
  int value = 0;
  socklen_t length = sizeof(value);
  ::getsockopt(fd, level, option, &value, &length);
  return value;
}

// The system refused the datagram for lack of room: worth one more try once there is some.
bool IsSendRoomError(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS; }

}  // namespace

CChannel::~CChannel() { close(); }

void CChannel::createSocket(int family) {
  socket_ = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (socket_ < 0) {
    socket_ = -1;
    throw CUDTException(1, 0, -1);
  }
  // This has to happen between creating and binding, since the system does not accept the change
  // on a bound socket. -1 keeps the system's default, and a refusal is only logged.
  if (config_.ipV6Only != -1 && family == AF_INET6) {
    const int value = config_.ipV6Only;
    if (::setsockopt(socket_, IPPROTO_IPV6, IPV6_V6ONLY, &value, sizeof(value)) != 0) {
      SRT_LOG(logs::km.error) << "::setsockopt: failed to set IPPROTO_IPV6/IPV6_V6ONLY = " << value
                              << ": " << std::strerror(errno);
    }
  }
}

void CChannel::open(const SocketAddress& address) {
  createSocket(address.family());
  if (::bind(socket_, address.get(), AddressLengthFor(address.family())) != 0) {
    // Saved first, because closing the socket may overwrite errno.
    const int error = errno;
    close();
    throw CUDTException(1, 3, error);
  }
  // Keeps the address as it was asked for. If its port is 0, the port the system picked is found
  // through localAddress.
  boundAddress_ = address;
  SRT_LOG(logs::km.debug) << "CHANNEL: Bound to local address: " << AddressText(address);
  applySocketOptions();
}

void CChannel::open(int family) {
  createSocket(family);
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_DGRAM;
  // With no host name, this flag yields the wildcard address, and service "0" lets the system
  // choose the port.
  hints.ai_flags = AI_PASSIVE;
  addrinfo* result = nullptr;
  const int code = ::getaddrinfo(nullptr, "0", &hints, &result);
  if (code != 0 || result == nullptr) {
    close();
    throw CUDTException(1, 3, code);
  }
  const SocketAddress address(result->ai_addr, result->ai_addrlen);
  ::freeaddrinfo(result);
  if (::bind(socket_, address.get(), AddressLengthFor(address.family())) != 0) {
    const int error = errno;
    close();
    throw CUDTException(1, 3, error);
  }
  boundAddress_ = address;
  applySocketOptions();
}

// The channel owns the descriptor from here on: close and the destructor will close it, even if
// applying the options throws.
void CChannel::adoptSocket(int udpSocket, const SocketAddress& address) {
  socket_ = udpSocket;
  boundAddress_ = address;
  applySocketOptions();
}

// Needs boundAddress_ to be set, because its family decides which options apply. A throw leaves
// the socket open until close or the destructor runs.
void CChannel::applySocketOptions() {
  SetChannelOption(socket_, SOL_SOCKET, SO_RCVBUF, config_.udpRecvBufferSize);
  SetChannelOption(socket_, SOL_SOCKET, SO_SNDBUF, config_.udpSendBufferSize);
  const int family = boundAddress_.family();
  const bool v6 = family == AF_INET6;
  const bool unspecified = v6 && IsUnspecifiedIPv6(boundAddress_);
  const bool mapped = v6 && IsMappedIPv6(boundAddress_);
  if (config_.ipTtl != -1) {
    if (family == AF_INET) {
      SetChannelOption(socket_, IPPROTO_IP, IP_TTL, config_.ipTtl);
    } else if (v6) {
      // Traffic on an IPv4-mapped address travels as IPv4, so the IPv6 hop limit is skipped there.
      // A wildcard IPv6 socket may carry both kinds: with a ttl of 64 it gets a hop limit of 64
      // and an attempt at the same IPv4 value.
      if (!mapped) SetChannelOption(socket_, IPPROTO_IPV6, IPV6_UNICAST_HOPS, config_.ipTtl);
      if (unspecified || mapped) TrySetChannelOption(socket_, IPPROTO_IP, IP_TTL, config_.ipTtl);
    }
  }
  if (config_.ipTos != -1) {
    if (family == AF_INET) {
      SetChannelOption(socket_, IPPROTO_IP, IP_TOS, config_.ipTos);
    } else if (v6) {
      if (!mapped) TrySetChannelOption(socket_, IPPROTO_IPV6, IPV6_TCLASS, config_.ipTos);
      if (unspecified || mapped) TrySetChannelOption(socket_, IPPROTO_IP, IP_TOS, config_.ipTos);
    }
  }
  const int flags = ::fcntl(socket_, F_GETFL);
  // The existing flags are read and kept. sendto passes no don't-wait flag of its own, so without
  // O_NONBLOCK a full send queue would block it past its short poll.
  if (flags < 0 || ::fcntl(socket_, F_SETFL, flags | O_NONBLOCK) != 0) throw CUDTException(1, 3, -1);
}

void CChannel::close() {
  if (socket_ < 0) return;
  ::close(socket_);
  // Marks the channel as closed, so a second close, or the destructor after it, does not close a
  // descriptor number that may already belong to something else.
  socket_ = -1;
}

int CChannel::localAddress(SocketAddress& address) const {
  // Goes in as the room available, enough for either family, and comes back as the size used. A
  // failed call returns 0 and does not set the size.
  socklen_t length = sizeof(sockaddr_in6);
  if (::getsockname(socket_, address.get(), &length) != 0) return 0;
  address.setSize(length);
  return static_cast<int>(length);
}

int CChannel::peerAddress(SocketAddress& address) const {
  socklen_t length = sizeof(sockaddr_in6);
  if (::getpeername(socket_, address.get(), &length) != 0) return 0;
  address.setSize(length);
  return static_cast<int>(length);
}

// Asks the system instead of trusting the configured value, and stores the answer in config_.
// Throws if there is no socket or the family is neither IPv4 nor IPv6.
int CChannel::getIpTTL() {
  if (socket_ < 0) throw CUDTException(5, 3, 0);
  const int family = boundAddress_.family();
  if (family == AF_INET) {
    config_.ipTtl = GetChannelOption(socket_, IPPROTO_IP, IP_TTL);
  } else if (family == AF_INET6) {
    config_.ipTtl = GetChannelOption(socket_, IPPROTO_IPV6, IPV6_UNICAST_HOPS);
  } else {
    SRT_LOG(logs::km.error) << "IPE: CChannel::getIpTTL called with unset family";
    throw CUDTException(5, 3, 0);
  }
  return config_.ipTtl;
}

int CChannel::getIpToS() {
  if (socket_ < 0) throw CUDTException(5, 3, 0);
  const int family = boundAddress_.family();
  if (family == AF_INET) {
    config_.ipTos = GetChannelOption(socket_, IPPROTO_IP, IP_TOS);
  } else if (family == AF_INET6) {
    config_.ipTos = GetChannelOption(socket_, IPPROTO_IPV6, IPV6_TCLASS);
  } else {
    SRT_LOG(logs::km.error) << "IPE: CChannel::getIpToS called with unset family";
    throw CUDTException(5, 3, 0);
  }
  return config_.ipTos;
}

int CChannel::udpSendBufferSize() {
  // Replaces the requested size with the one in effect. Linux reports twice what was set, to cover
  // its own bookkeeping, and caps the request at a system limit.
  config_.udpSendBufferSize = GetChannelOption(socket_, SOL_SOCKET, SO_SNDBUF);
  return config_.udpSendBufferSize;
}

int CChannel::udpReceiveBufferSize() {
  config_.udpRecvBufferSize = GetChannelOption(socket_, SOL_SOCKET, SO_RCVBUF);
  return config_.udpRecvBufferSize;
}

int CChannel::querySocketOption(int level, int option, void* buffer, socklen_t* length,
                                int* status) const {
  const int result = ::getsockopt(socket_, level, option, buffer, length);
  if (status != nullptr) *status = result;
  return result;
}

int CChannel::platformIoctlQuery(int) { return -1; }

int CChannel::platformOptionQuery(int, int) { return -1; }

int CChannel::sendto(const SocketAddress& address, Packet& packet) {
  if (socket_ < 0) return -1;
  // The packet is converted in place, so every path after this must reach ToHostOrder below; the
  // caller may go on using the packet.
  packet.ToNetworkOrder();
  msghdr message{};
  message.msg_name = const_cast<sockaddr*>(address.get());
  message.msg_namelen = AddressLengthFor(address.family());
  message.msg_iov = packet.GetVector();
  message.msg_iovlen = 2;
  ssize_t sent = ::sendmsg(socket_, &message, MSG_NOSIGNAL);
  int error = sent < 0 ? errno : 0;
  if (sent < 0 && IsSendRoomError(error)) {
    // Waits briefly for room and tries exactly once more. If none appears within the limit, the
    // first error stands and the result is -1.
    pollfd room{socket_, POLLOUT, 0};
    if (::poll(&room, 1, channelSendRoomWaitMs) > 0) {
      sent = ::sendmsg(socket_, &message, MSG_NOSIGNAL);
      error = sent < 0 ? errno : 0;
    }
  }
  // A full system queue says nothing the retransmission does not handle: no line per packet.
  if (sent < 0 && !IsSendRoomError(error)) {
    SRT_LOG(logs::km.error) << "sendmsg failed with error: " << error;
  }
  packet.ToHostOrder();
  return sent < 0 ? -1 : static_cast<int>(sent);
}

RecvStatus CChannel::receiveFrom(SocketAddress& address, Packet& packet) {
  ChannelWait wait;
  return receiveFrom(address, packet, wait);
}

RecvStatus CChannel::receiveFrom(SocketAddress& address, Packet& packet, ChannelWait& wait) {
  // Sorts errors into those that the socket will not get over by itself and passing ones worth
  // another call. Either way the length of -1 marks the packet as holding nothing.
  auto fail = [&packet](int error) {
    packet.SetLength(-1);
    switch (error) {
      case EFAULT:
      case EINVAL:
      case ENETDOWN:
      case EBADF:
      case ENOTSOCK:
        return RST_ERROR;
      default:
        return RST_AGAIN;
    }
  };

  // poll passes over a negative descriptor as if nothing had come: a channel without its
  // socket would say "again" for ever.
  if (socket_ < 0) return fail(EBADF);

  iovec buffers[2];
  buffers[0] = packet.GetVector()[0];
  buffers[1].iov_base = packet.GetPayload();
  // Offers the full capacity, whatever length the packet had before. Without a payload buffer the
  // room is 0, so a datagram that carries payload is cut short and discarded below.
  buffers[1].iov_len = packet.GetPayload() != nullptr ? packet.GetCapacity() : 0;
  msghdr message{};
  message.msg_iov = buffers;
  message.msg_iovlen = 2;
  auto readOne = [&]() {
    // recvmsg overwrites the name length and the flags, so they are set afresh for each try. The
    // family already in address decides how much room the sender's address gets.
    message.msg_name = address.get();
    message.msg_namelen = AddressLengthFor(address.family());
    message.msg_flags = 0;
    return ::recvmsg(socket_, &message, MSG_DONTWAIT);
  };

  // Under load a datagram is mostly waiting already: read first, and wait only when the
  // queue is empty, so a busy link costs one system call a packet instead of two.
  ssize_t received = readOne();
  if (received < 0) {
    const int error = errno;
    if (error != EAGAIN && error != EWOULDBLOCK) return fail(error);
    // The fields of wait change only from here on; a datagram read at the first try leaves them as
    // the caller set them.
    pollfd waited[2] = {{socket_, POLLIN, 0}, {wait.wakeFd, POLLIN, 0}};
    timespec timeout{};
    if (wait.timeoutNs > 0) {
      // Splits the nanoseconds: 1500000000 become 1 s and 500000000 ns. A timeout of 0 looks
      // without waiting, and a negative one waits without limit.
      timeout.tv_sec = static_cast<time_t>(wait.timeoutNs / 1000000000);
      timeout.tv_nsec = static_cast<long>(wait.timeoutNs % 1000000000);
    }
    wait.waited = true;
    const int ready = ::ppoll(waited, wait.wakeFd >= 0 ? 2 : 1, wait.timeoutNs < 0 ? nullptr : &timeout, nullptr);
    wait.timedOut = ready == 0;
    if (ready < 0) {
      // A signal is no failure of the socket: the caller looks again.
      if (errno == EINTR) {
        packet.SetLength(-1);
        return RST_AGAIN;
      }
      return fail(errno);
    }
    if ((waited[0].revents & POLLNVAL) != 0) return fail(EBADF);
    if (wait.wakeFd >= 0 && (waited[1].revents & POLLIN) != 0) {
      uint64_t count = 0;
      // Takes the wake signal off the descriptor; left there, it would end the next wait at once.
      static_cast<void>(::read(wait.wakeFd, &count, sizeof(count)));
      wait.woken = true;
    }
    // Errors and hang-ups go on to the read, which fetches the actual error code. A timeout or a
    // mere wake-up ends here with nothing received.
    if ((waited[0].revents & (POLLIN | POLLERR | POLLHUP)) == 0) {
      packet.SetLength(-1);
      return RST_AGAIN;
    }
    received = readOne();
    // The datagram can be gone again by now, as when the system discards it for a bad checksum;
    // fail then reports "again".
    if (received < 0) return fail(errno);
  }
  // A datagram cut short or smaller than the header cannot be a whole packet. It is dropped
  // without stopping the receiver.
  if ((message.msg_flags & MSG_TRUNC) != 0 || received < static_cast<ssize_t>(SRT_HEADER_SIZE)) {
    packet.SetLength(-1);
    return RST_AGAIN;
  }
  if (message.msg_namelen > 0) address.setSize(message.msg_namelen);
  // The length covers the payload alone, so a datagram of just a header gives 0, distinct from the
  // -1 for nothing received.
  packet.SetLength(received - static_cast<ssize_t>(SRT_HEADER_SIZE));
  packet.ToHostOrder();
  return RST_OK;
}

}  // namespace srt
