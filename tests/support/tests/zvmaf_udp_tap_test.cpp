#include "zvmaf_udp_tap.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "zvmaf_udp_peer.h"

namespace {

using zvmaf_test::UdpDatagramsDropped;
using zvmaf_test::UdpPeer;

// The datagrams still queued at the peer's socket, taken without waiting.
int TakeQueued(UdpPeer& peer) {
  int taken = 0;
  std::string datagram;
  while (taken < 100000 && peer.Receive(datagram, 0)) ++taken;
  return taken;
}

// Loopback delivers at the send: what does not fit the receiver's small buffer is dropped
// there and then, and the count read back is what was sent less what was queued.
TEST(UdpTap, CountsWhatASocketDroppedForWantOfRoom) {
  UdpPeer receiver(UdpPeer::Options{.receiveBuffer = 4096});
  UdpPeer sender;
  ASSERT_TRUE(receiver.bound() && sender.bound());
  EXPECT_EQ(UdpDatagramsDropped(receiver.port()), 0u);
  const std::vector<uint8_t> datagram(1316, 0x47);
  constexpr int kSent = 64;
  for (int i = 0; i < kSent; ++i) ASSERT_TRUE(sender.SendTo(receiver.port(), datagram));
  const int queued = TakeQueued(receiver);
  ASSERT_GT(queued, 0);
  ASSERT_LT(queued, kSent) << "the receiver's buffer held the whole burst";
  EXPECT_EQ(UdpDatagramsDropped(receiver.port()), static_cast<uint64_t>(kSent - queued));
  // Another socket's count is its own.
  EXPECT_EQ(UdpDatagramsDropped(sender.port()), 0u);
}

// The receive buffer a socket gets when it asks for as much as the tap does.
int LargestReceiveBuffer() {
  UdpPeer probe;
  const int asked = 16 << 20;
  if (::setsockopt(probe.fd(), SOL_SOCKET, SO_RCVBUFFORCE, &asked, sizeof(asked)) != 0) {
    ::setsockopt(probe.fd(), SOL_SOCKET, SO_RCVBUF, &asked, sizeof(asked));
  }
  int got = 0;
  socklen_t length = sizeof(got);
  ::getsockopt(probe.fd(), SOL_SOCKET, SO_RCVBUF, &got, &length);
  return got;
}

// A burst of more than a megabyte, sent faster than the tap's thread forwards it: the tap's
// own socket holds it all, and everything reaches the receiver. With the system's default
// buffer (about 200 kB) the tap lost most of it.
TEST(UdpTap, ForwardsABurstLargerThanADefaultSocketBufferWhole) {
  constexpr int kSent = 1000;
  // Each datagram takes its payload and the kernel's own share of the buffer: a few kB.
  if (LargestReceiveBuffer() < kSent * 5000) GTEST_SKIP() << "this system allows no socket buffer for the burst";
  UdpPeer receiver(UdpPeer::Options{.receiveBuffer = 16 << 20});
  UdpPeer sender;
  ASSERT_TRUE(receiver.bound() && sender.bound());
  zvmaf_test::UdpTap tap;
  ASSERT_TRUE(tap.Start(receiver.port()));
  const std::vector<uint8_t> datagram(1316, 0x47);
  for (int i = 0; i < kSent; ++i) ASSERT_TRUE(sender.SendTo(tap.port(), datagram));
  int received = 0;
  std::string got;
  while (received < kSent && receiver.Receive(got, 5000)) ++received;
  EXPECT_EQ(tap.Dropped(), 0u);
  EXPECT_EQ(received, kSent);
  tap.Stop();
  ASSERT_EQ(tap.Senders().size(), 1u);
  EXPECT_EQ(tap.Senders()[0].datagrams, static_cast<uint64_t>(kSent));
}

}  // namespace
