// The stream id from a caller's setting to the listener's accept hook and the accepted socket,
// as it goes on the wire through the UDP relay (read back by tshark), and the hook's refusal
// reaching the caller with its reason.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "srt_wire_capture.h"
#include "srtcore/srt.h"
#include "zvmaf_udp_relay.h"

namespace {

// What the accept hook was shown, and how it answers.
struct SidHookRecord {
  std::atomic<int> calls{0};
  SRTSOCKET socket = SRT_INVALID_SOCK;
  int version = 0;
  std::string streamId;
  uint16_t peerPort = 0;
  int result = 0;
  int reason = 0;  // set on the new socket before answering when not 0
};

int SidRecordingHook(void* opaque, SRTSOCKET socket, int hsVersion, const sockaddr* peer, const char* streamId) {
  SidHookRecord& record = *static_cast<SidHookRecord*>(opaque);
  record.socket = socket;
  record.version = hsVersion;
  record.streamId = streamId;
  if (peer != nullptr && peer->sa_family == AF_INET) {
    record.peerPort = ntohs(reinterpret_cast<const sockaddr_in*>(peer)->sin_port);
  }
  if (record.reason != 0) srt_set_reject_reason(socket, record.reason);
  ++record.calls;
  return record.result;
}

class SrtStreamId : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(srt_library_start(), 0);
    listener_ = srt_socket();
    address_.sin_family = AF_INET;
    address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, srt_bind(listener_, reinterpret_cast<sockaddr*>(&address_), sizeof(address_)));
    int length = sizeof(address_);
    ASSERT_EQ(0, srt_local_address(listener_, reinterpret_cast<sockaddr*>(&address_), &length));
    // The hook goes on before listening: a listening socket refuses it.
    ASSERT_EQ(0, srt_set_accept_hook(listener_, SidRecordingHook, &hook_));
    ASSERT_EQ(0, srt_listen(listener_, 4));
  }
  void TearDown() override {
    relay_.Stop();
    srt_library_stop();
  }

  SRTSOCKET Caller(const std::string& streamId) {
    const SRTSOCKET caller = srt_socket();
    EXPECT_EQ(0, srt_set_option(caller, srt::SRTO_STREAMID, streamId.data(), static_cast<int>(streamId.size())));
    return caller;
  }

  SidHookRecord hook_;
  zvmaf_test::UdpRelay relay_;
  SRTSOCKET listener_ = SRT_INVALID_SOCK;
  sockaddr_in address_{};
};

TEST_F(SrtStreamId, TravelsToTheAcceptHookAndTheAcceptedSocket) {
  EXPECT_EQ(-1, srt_set_accept_hook(listener_, SidRecordingHook, &hook_));
  EXPECT_EQ(5002, srt_last_error_code(nullptr));
  const std::string pcap = ::testing::TempDir() + "srt_stream_id_" + std::to_string(getpid()) + ".pcap";
  ASSERT_TRUE(relay_.Start(address_, 0, pcap));
  const SRTSOCKET caller = Caller("abc");
  const sockaddr_in relay = relay_.clientSideAddress();
  ASSERT_EQ(0, srt_connect(caller, reinterpret_cast<const sockaddr*>(&relay), sizeof(relay)))
      << srt_last_error_message();
  const SRTSOCKET accepted = srt_accept(listener_, nullptr, nullptr);
  ASSERT_NE(SRT_INVALID_SOCK, accepted) << srt_last_error_message();

  EXPECT_EQ(1, hook_.calls.load());
  EXPECT_EQ(accepted, hook_.socket);
  EXPECT_EQ(5, hook_.version);
  EXPECT_EQ("abc", hook_.streamId);
  EXPECT_EQ(relay_.serverSidePort(), hook_.peerPort);
  char text[600] = {};
  int length = sizeof(text);
  ASSERT_EQ(0, srt_get_option(accepted, srt::SRTO_STREAMID, text, &length));
  EXPECT_EQ("abc", std::string(text, static_cast<size_t>(length)));
  EXPECT_EQ("abc", srt::GetSocketStreamId(accepted));
  EXPECT_EQ("", srt::GetSocketStreamId(listener_));

  relay_.Stop();
  const std::vector<srt_test::WirePacket> packets =
      srt_test::ReadWireCapture(pcap, {ntohs(address_.sin_port), relay_.port()});
  int conclusions = 0;
  for (const srt_test::WirePacket& p : packets) {
    if (!p.IsHandshake() || p.RequestType() != -1) continue;
    if (p.destinationPort == ntohs(address_.sin_port)) {
      // HSREQ (16 bytes) and then the stream id, four characters a word, reversed.
      ++conclusions;
      EXPECT_EQ("abc", p.Show("srt.hs.sid"));
      ASSERT_EQ(88u, p.payload.size());
      EXPECT_EQ("00 05 00 01 00 63 62 61", p.Hex(80, 88));
    } else {
      EXPECT_FALSE(p.Has("srt.hs.sid")) << "only the caller sends it";
    }
  }
  EXPECT_GE(conclusions, 1);
  ::unlink(pcap.c_str());
  srt_close_socket(accepted);
  srt_close_socket(caller);
}

TEST_F(SrtStreamId, TheHooksRefusalReachesTheCallerWithItsReason) {
  struct Case {
    int reasonSet;
    int reasonSeen;
  };
  for (const Case c : {Case{0, 1000}, Case{1403, 1403}}) {
    hook_.result = -1;
    hook_.reason = c.reasonSet;
    const int callsBefore = hook_.calls.load();
    const SRTSOCKET caller = Caller("deny");
    EXPECT_EQ(-1, srt_connect(caller, reinterpret_cast<const sockaddr*>(&address_), sizeof(address_)));
    EXPECT_EQ(SRT_ECONNREJ, srt_last_error_code(nullptr)) << srt_last_error_message();
    EXPECT_EQ(c.reasonSeen, srt_get_reject_reason(caller));
    EXPECT_EQ(callsBefore + 1, hook_.calls.load());
    EXPECT_EQ("deny", hook_.streamId);
    srt_close_socket(caller);
  }
  const bool blocking = false;
  ASSERT_EQ(0, srt_set_option(listener_, srt::SRTO_RCVSYN, &blocking, sizeof(blocking)));
  EXPECT_EQ(SRT_INVALID_SOCK, srt_accept(listener_, nullptr, nullptr)) << "nothing was queued";
}

}  // namespace
