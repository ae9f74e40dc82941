// Socket options through the C interface: what a set stores and a get returns, the lengths
// each takes, and the socket states that refuse a change.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "srtcore/handshake_ext.h"
#include "srtcore/srt.h"

namespace {

// Each test gets one fresh socket on loopback and drives it through the C option calls, with no
// peer and no connection. The fixture starts the library and opens the socket before a test, then
// closes the socket and stops the library after it. The tests set an option, read it back or check
// the error code left by the refusal. State builds up on that socket within a test, so the order
// of the sets and of the moves to bound and listening matters.
class SrtOptionCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(srt_library_start(), 0);
    socket_ = srt_socket();
    ASSERT_NE(-1, socket_);
  }
  void TearDown() override {
    srt_close_socket(socket_);
    srt_library_stop();
  }

  int SetInt(int option, int value) { return srt_set_option(socket_, option, &value, sizeof(value)); }
  // The odd starting value makes a get that wrote nothing show up as a mismatch in the caller. The
  // check here is EXPECT because an ASSERT cannot be used in a function that returns a value.
  int GetInt(int option) {
    int value = -12345;
    int length = sizeof(value);
    EXPECT_EQ(0, srt_get_option(socket_, option, &value, &length)) << option << ": " << srt_last_error_message();
    return value;
  }
  // Port 0 lets the system pick a free port, so tests running side by side do not collide.
  void Bind() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, srt_bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
  }

  SRTSOCKET socket_ = -1;
};

// The rows run in order on one socket, so a later row can depend on an earlier one. The MSS goes
// back to 1500 before the receive buffer row because that row's result is counted in packets of
// 1500 - 28 = 1472 bytes: asking for 100 bytes yields 32 * 1472 = 47104.
TEST_F(SrtOptionCalls, StoresWhatEachSetAllowsAndReadsItBack) {
  struct Case {
    const char* name;
    int option;
    int value;
    int setCode;  // 0: accepted
    int readBack;  // after the set; ignored when refused
  };
  const std::vector<Case> cases = {
      {"MSS below the smallest", srt::SRTO_MSS, srt::SRT_MIN_MSS - 1, SRT_EINVPARAM, 0},
      {"MSS at the smallest", srt::SRTO_MSS, srt::SRT_MIN_MSS, 0, srt::SRT_MIN_MSS},
      {"MSS back to 1500", srt::SRTO_MSS, 1500, 0, 1500},
      {"receive buffer below 32 packets", srt::SRTO_RCVBUF, 100, 0, 32 * 1472},
      {"flight flag size below 32", srt::SRTO_FC, 31, SRT_EINVPARAM, 0},
      {"latency", srt::SRTO_LATENCY, 250, 0, 250},
      {"overhead above 100", srt::SRTO_OHEADBW, 101, SRT_EINVPARAM, 0},
      {"key length 20", srt::SRTO_PBKEYLEN, 20, SRT_EINVPARAM, 0},
      {"key length 24", srt::SRTO_PBKEYLEN, 24, 0, 24},
      {"payload above one MTU", srt::SRTO_PAYLOADSIZE, 1457, SRT_EINVPARAM, 0},
      {"connect time-out", srt::SRTO_CONNTIMEO, 1500, 0, 1500},
      {"id above the table", 62, 1, SRT_EINVPARAM, 0},
      {"read-only status", srt::SRTO_SOCKSTATUS, 1, SRT_EINVPARAM, 0},
  };
  for (const Case& c : cases) {
    // Several refused rows expect the same code, so a code left by an earlier row must not satisfy
    // a later one.
    srt_clear_last_error();
    const int result = SetInt(c.option, c.value);
    if (c.setCode == 0) {
      EXPECT_EQ(0, result) << c.name << ": " << srt_last_error_message();
      EXPECT_EQ(c.readBack, GetInt(c.option)) << c.name;
    } else {
      EXPECT_EQ(-1, result) << c.name;
      EXPECT_EQ(c.setCode, srt_last_error_code(nullptr)) << c.name;
    }
  }
  // One latency sets both directions.
  EXPECT_EQ(250, GetInt(srt::SRTO_RECVLATENCY));
  EXPECT_EQ(250, GetInt(srt::SRTO_PEERSIDELATENCY));
}

TEST_F(SrtOptionCalls, ReadsEachKindWithItsOwnLength) {
  // A boolean reads back as one byte; a length other than 1 or 4 sets false.
  const int16_t two = 1;
  ASSERT_EQ(0, srt_set_option(socket_, srt::SRTO_TSBPDMODE, &two, sizeof(two)));
  bool flag = true;
  // The length goes in as the room available and comes back as the size written, here 4 in and 1
  // out, so it has to be set again before each get.
  int length = sizeof(int);
  int buffer = 0;
  ASSERT_EQ(0, srt_get_option(socket_, srt::SRTO_TSBPDMODE, &buffer, &length));
  EXPECT_EQ(1, length);
  std::memcpy(&flag, &buffer, 1);
  EXPECT_FALSE(flag);

  // A 64-bit option needs room for 8 bytes.
  int64_t bandwidth = 0;
  length = 4;
  EXPECT_EQ(-1, srt_get_option(socket_, srt::SRTO_MAXBW, &bandwidth, &length));
  EXPECT_EQ(SRT_EINVPARAM, srt_last_error_code(nullptr));
  length = sizeof(bandwidth);
  ASSERT_EQ(0, srt_get_option(socket_, srt::SRTO_MAXBW, &bandwidth, &length));
  EXPECT_EQ(-1, bandwidth);

  // An int never overruns a smaller buffer.
  char small[2] = {0x55, 0x55};
  length = sizeof(small);
  EXPECT_EQ(-1, srt_get_option(socket_, srt::SRTO_MSS, small, &length));
  EXPECT_EQ(SRT_EINVPARAM, srt_last_error_code(nullptr));

  // Texts need room for their terminating zero.
  const std::string id = "#!::r=live/feed";
  // The id is 15 characters and is set without a terminator. Room for 15 is refused, room for 16
  // is enough, and the length reported is 15 because the zero is not counted.
  ASSERT_EQ(0, srt_set_option(socket_, srt::SRTO_STREAMID, id.data(), static_cast<int>(id.size())));
  std::vector<char> text(id.size());
  length = static_cast<int>(text.size());
  EXPECT_EQ(-1, srt_get_option(socket_, srt::SRTO_STREAMID, text.data(), &length));
  EXPECT_EQ(SRT_EINVPARAM, srt_last_error_code(nullptr));
  text.resize(id.size() + 1);
  length = static_cast<int>(text.size());
  ASSERT_EQ(0, srt_get_option(socket_, srt::SRTO_STREAMID, text.data(), &length));
  EXPECT_EQ(static_cast<int>(id.size()), length);
  EXPECT_EQ(id, std::string(text.data()));

  // The name read back is not the one given: "vod" is taken as another name for "file".
  ASSERT_EQ(0, srt_set_option(socket_, srt::SRTO_CCTYPE, "vod", 3));
  char congestion[17] = {};
  length = sizeof(congestion);
  ASSERT_EQ(0, srt_get_option(socket_, srt::SRTO_CCTYPE, congestion, &length));
  EXPECT_STREQ("file", congestion);

  // The passphrase is never read back.
  char secret[80] = {};
  length = sizeof(secret);
  EXPECT_EQ(-1, srt_get_option(socket_, srt::SRTO_PASSPHRASE, secret, &length));
  EXPECT_EQ(5000, srt_last_error_code(nullptr));
}

TEST_F(SrtOptionCalls, RefusesChangesTheSocketsStateNoLongerAllows) {
  // Setting the mode also changes what other options read: the payload size becomes 0 and linger
  // is on with 180 seconds, though neither was set here. It must come before Bind, which fixes the
  // mode.
  ASSERT_EQ(0, SetInt(srt::SRTO_TRANSMODE, 1));
  EXPECT_EQ(0, GetInt(srt::SRTO_PAYLOADSIZE));
  srt::Linger linger{};
  int length = sizeof(linger);
  ASSERT_EQ(0, srt_get_option(socket_, srt::SRTO_LINGER, &linger, &length));
  EXPECT_EQ(1, linger.onoff);
  EXPECT_EQ(180, linger.seconds);

  Bind();
  EXPECT_EQ(-1, SetInt(srt::SRTO_TRANSMODE, 0)) << "a bound socket keeps its transmission mode";
  EXPECT_EQ(5001, srt_last_error_code(nullptr));
  EXPECT_EQ(0, SetInt(srt::SRTO_LATENCY, 80)) << "latency may change until the socket connects or listens";

  // Listening closes the latency option that binding had left open, and the code differs too: 5001
  // for a change refused once bound, 5002 for one refused from here on.
  ASSERT_EQ(0, srt_listen(socket_, 2));
  EXPECT_EQ(-1, SetInt(srt::SRTO_LATENCY, 90));
  EXPECT_EQ(5002, srt_last_error_code(nullptr));
  EXPECT_EQ(0, SetInt(srt::SRTO_SNDSYN, 0)) << "options without a state rule stay settable";
  EXPECT_EQ(SRTS_LISTENING, GetInt(srt::SRTO_SOCKSTATUS));
}

}  // namespace
