// srt_close_socket on a socket whose connection the library ended on its own, through the UDP
// relay and the manual clock: the application still holds the id, and the close gives 0 and
// closes what is left, whatever the table has done with the socket meanwhile.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "srt_relay_fixture.h"
#include "srtcore/handshake.h"
#include "srtcore/srt.h"

namespace {

class SrtCloseSocket : public SrtRelayedConnection {
 protected:
  // Keeps the caller's first CONCLUSION, the one that took the listener's cookie back.
  void RecordCallersConclusion() {
    relay_.Observe(kConnUp, [this](const UdpRelay::Datagram& d) {
      if (d.size < 64 || d.data[0] != 0x80 || d.data[1] != 0 || d.data[2] != 0 || d.data[3] != 0) return;
      uint32_t reqtype;
      std::memcpy(&reqtype, d.data + 9 * 4, 4);
      std::lock_guard<std::mutex> lock(conclusionLock_);
      if (conclusion_.empty() && ntohl(reqtype) == static_cast<uint32_t>(srt::HS_CONCLUSION)) {
        conclusion_.assign(d.data, d.data + d.size);
      }
    });
  }

  std::vector<uint8_t> conclusion() {
    std::lock_guard<std::mutex> lock(conclusionLock_);
    return conclusion_;
  }

  std::mutex conclusionLock_;
  std::vector<uint8_t> conclusion_;
};

// The listener's socket keeps what its caller sent for the application after the caller has
// gone. A copy of the caller's CONCLUSION that comes after that (a relay or a NAT playing it
// again) names that broken connection: the table marks it closed, and the socket stays while
// its data does, reading broken.
TEST_F(SrtCloseSocket, ClosesABrokenConnectionThatTheTableMarkedClosed) {
  RecordCallersConclusion();
  Connect();
  if (HasFatalFailure()) return;
  const std::vector<uint8_t> again = conclusion();
  ASSERT_FALSE(again.empty()) << "the caller's CONCLUSION was not seen";
  SendMessages(1);
  ASSERT_TRUE(AdvanceUntil([this] { return ReceivedPackets(accepted_) >= 1; }, 1000));

  EXPECT_EQ(0, srt_close_socket(caller_)) << srt_last_error_message();
  ASSERT_TRUE(AdvanceUntil([this] { return srt_socket_status(accepted_) == SRTS_BROKEN; }, 1000));

  ASSERT_TRUE(relay_.Inject(kConnUp, again.data(), again.size()));
  // The listener takes the copy as a new caller once it has marked the broken one closed.
  SRTSOCKET replayed = SRT_INVALID_SOCK;
  ASSERT_TRUE(AdvanceUntil(
      [&] {
        if (replayed == SRT_INVALID_SOCK) replayed = srt_accept(listener_, nullptr, nullptr);
        return replayed != SRT_INVALID_SOCK;
      },
      1000));
  ASSERT_EQ(SRTS_BROKEN, srt_socket_status(accepted_));

  EXPECT_EQ(0, srt_close_socket(accepted_)) << srt_last_error_message();
  EXPECT_EQ(SRTS_CLOSED, srt_socket_status(accepted_));
  EXPECT_EQ(0, srt_close_socket(accepted_)) << "closed already";
  EXPECT_EQ(0, srt_close_socket(replayed)) << srt_last_error_message();
  EXPECT_EQ(SRTS_CLOSED, srt_socket_status(replayed));
}

}  // namespace
