// Passphrase-protected connections of two of our SRT sockets through the UDP relay, on the
// manual clock: the key material and the encrypted data on the wire (read back from the
// relay's capture by tshark), the keys recovered from the capture by the openssl tool, the
// enforced-encryption rejections, AES-GCM and key refresh.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "srt_relay_fixture.h"
#include "srtcore/api.h"
#include "srtcore/core.h"
#include "srtcore/crypto_control.h"
#include "srtcore/srt.h"
#include "zvmaf_command.h"
#include "zvmaf_hex.h"
#include "zvmaf_tshark.h"

namespace {

using EncPacket = srt_test::WirePacket;

std::string EncHex(const uint8_t* bytes, size_t length) { return zvmaf_test::Hex(bytes, length); }

// Two ways to connect are offered. Listen, ConnectCaller and Accept go through the relay, so the
// packets can be captured, dropped or injected; ConnectDirect goes over loopback with sockets the
// test owns and closes itself. Either way the test thread drives the clock, so the sockets are set
// non-blocking and polled between steps.
class SrtEncryptedConnection : public SrtRelayFixture {
 protected:
  SrtEncryptedConnection() : SrtRelayFixture("srt_encryption") {}

  // A failed ASSERT here returns from this helper and not from the test, which goes on with the
  // failure recorded. The length is passed explicitly, so no terminator is counted as part of the
  // passphrase.
  static void SetPassphrase(SRTSOCKET socket, const std::string& passphrase) {
    ASSERT_EQ(0, srt_set_option(socket, srt::SRTO_PASSPHRASE, passphrase.data(), static_cast<int>(passphrase.size())));
  }
  static void SetInt(SRTSOCKET socket, int option, int value) {
    ASSERT_EQ(0, srt_set_option(socket, option, &value, sizeof(value)));
  }
  // EXPECT is used because ASSERT cannot stand in a function that returns a value. The -1 is what
  // a caller sees when the read writes nothing.
  static int GetInt(SRTSOCKET socket, int option) {
    int value = -1;
    int length = sizeof(value);
    EXPECT_EQ(0, srt_get_option(socket, option, &value, &length));
    return value;
  }

  // Starts the caller towards the relay and runs the clock until it connects or fails.
  int ConnectCaller() {
    // With blocking off, srt_connect returns while the handshake is still under way, and the loop
    // below can move the clock. A blocking call would hold the thread that advances it.
    const bool off = false;
    EXPECT_EQ(0, srt_set_option(caller_, srt::SRTO_RCVSYN, &off, sizeof(off)));
    const sockaddr_in relay = relay_.clientSideAddress();
    // A busy machine may let the clock outrun the handshake: the attempt may take the clock's
    // ten seconds.
    SetInt(caller_, srt::SRTO_CONNTIMEO, 10000);
    EXPECT_EQ(0, srt_connect(caller_, reinterpret_cast<const sockaddr*>(&relay), sizeof(relay)));
    // 500 rounds of 20 ms make 10000 ms, the same span as the connection timeout set above, so an
    // attempt that gets no answer has time to reach its own timeout. The loop ends as soon as the
    // status leaves SRTS_CONNECTING, for success and refusal alike.
    for (int i = 0; i < 500 && srt_socket_status(caller_) == SRTS_CONNECTING; ++i) Advance(20, 2);
    return srt_socket_status(caller_);
  }

  void Accept() {
    const bool off = false;
    ASSERT_EQ(0, srt_set_option(listener_, srt::SRTO_RCVSYN, &off, sizeof(off)));
    // The assignment sits in the condition: each round tries to accept first and moves the clock
    // by one step only when nothing was waiting.
    for (int i = 0; i < 1000 && (accepted_ = srt_accept(listener_, nullptr, nullptr)) == SRT_INVALID_SOCK; ++i) {
      Advance(1);
    }
    ASSERT_NE(SRT_INVALID_SOCK, accepted_) << srt_last_error_message();
    // The accepted socket must not block either: ReceiveFor and the refresh test drain it until a
    // read returns nothing, and a blocking read would stop the clock there.
    ASSERT_EQ(0, srt_set_option(accepted_, srt::SRTO_RCVSYN, &off, sizeof(off)));
  }

  // Messages of 1316 bytes, message i filled with the byte i % 251; waits until the relay
  // carried them.
  void SendMessages(int count) {
    // Taken before the first send, so that packets from the handshake or an earlier call do not
    // satisfy the wait at the end.
    const uint64_t before = relay_.counts(kConnUp).received;
    for (int i = 0; i < count; ++i) {
      // sent_ runs on across calls, so the fill byte identifies a message within the whole test:
      // after SendMessages(2) and SendMessages(1), the next call sends message 3, filled with
      // 0x03. The bytes repeat from message 251, which is filled with 0 again.
      std::vector<char> message(1316, static_cast<char>(sent_++ % 251));
      ASSERT_EQ(1316, srt_sendmsg(caller_, message.data(), 1316, -1, 1, 0)) << srt_last_error_message();
      if (i % 64 == 63) Advance(2);
    }
    for (int i = 0; i < 4000 && relay_.counts(kConnUp).received < before + count; ++i) Advance(1);
    ASSERT_GE(relay_.counts(kConnUp).received, before + count);
  }

  // Collects messages from accepted_ until `enough` have come or `ms` have passed on the clock;
  // 1000 ms are at most 200 rounds. Each round drains all that is ready, so the result can hold
  // more than `enough`, which lets a test that compares the exact count notice a surplus message.
  std::vector<std::string> ReceiveFor(int64_t ms, size_t enough) {
    std::vector<std::string> messages;
    for (int64_t done = 0; done < ms && messages.size() < enough; done += 5) {
      Advance(5);
      char buffer[1500];
      int got;
      while ((got = srt_recvmsg(accepted_, buffer, sizeof(buffer))) > 0) messages.emplace_back(buffer, got);
    }
    return messages;
  }

  void ExpectRejected(const std::string& callerPassphrase, const std::string& reqtype, int reason);

  // A caller and a listener on loopback without the relay, set up by `configure` before
  // connecting; the caller's status after the attempt (the accepted socket in `accepted`).
  template <typename Configure>
  int ConnectDirect(SRTSOCKET& listener, SRTSOCKET& caller, SRTSOCKET& accepted, Configure configure) {
    listener = srt_socket();
    caller = srt_socket();
    // The settings go in before the listen and the connect, so they are in place when the
    // handshake starts. The out-parameters are already assigned at this point. An ASSERT that
    // fails inside `configure` leaves just that function, and the attempt still runs.
    configure(listener, caller);
    sockaddr_in address{};
    EXPECT_TRUE(srt_test::ListenOnLoopback(listener, address));
    const bool off = false;
    EXPECT_EQ(0, srt_set_option(caller, srt::SRTO_RCVSYN, &off, sizeof(off)));
    EXPECT_EQ(0, srt_set_option(listener, srt::SRTO_RCVSYN, &off, sizeof(off)));
    SetInt(caller, srt::SRTO_CONNTIMEO, 10000);
    EXPECT_EQ(0, srt_connect(caller, reinterpret_cast<const sockaddr*>(&address), sizeof(address)));
    for (int i = 0; i < 500 && srt_socket_status(caller) == SRTS_CONNECTING; ++i) Advance(20, 2);
    accepted = SRT_INVALID_SOCK;
    // The status is tested before the accept, so a refused caller costs no waiting and `accepted`
    // stays SRT_INVALID_SOCK. Tests that expect a refusal have to check for that value before they
    // close the socket.
    for (int i = 0; i < 200 && srt_socket_status(caller) == SRTS_CONNECTED &&
                    (accepted = srt_accept(listener, nullptr, nullptr)) == SRT_INVALID_SOCK;
         ++i) {
      Advance(1);
    }
    if (accepted != SRT_INVALID_SOCK) {
      EXPECT_EQ(0, srt_set_option(accepted, srt::SRTO_RCVSYN, &off, sizeof(off)));
    }
    return srt_socket_status(caller);
  }

  // One message from `from` read at `to` while the clock runs.
  std::string Exchange(SRTSOCKET from, SRTSOCKET to, const std::string& message) {
    EXPECT_EQ(static_cast<int>(message.size()), srt_sendmsg(from, message.data(), static_cast<int>(message.size()), -1, 1, 0))
        << srt_last_error_message();
    // The packet is due at once: the clock moves on by single milliseconds, each waited out in
    // real time until it arrived (a busy machine must not see it expire on the way), then
    // brings it to its delivery time.
    SRT_TRACEBSTATS before{};
    srt_bstats(to, &before, 0);
    SRT_TRACEBSTATS now{};
    // `now` starts at zero, so at least one step is made. Each step moves the clock by 1 ms and
    // then polls for up to 100 rounds of 1 ms real time; the clock therefore moves at most 20 ms
    // while the packet gets about two real seconds to arrive. The break leaves the inner loop, and
    // the outer condition then ends the search.
    for (int step = 0; step < 20 && now.receivedPacketsTotal <= before.receivedPacketsTotal; ++step) {
      Advance(1);
      for (int i = 0; i < 100; ++i) {
        srt_bstats(to, &now, 0);
        if (now.receivedPacketsTotal > before.receivedPacketsTotal) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    char buffer[1500];
    // Arrival is not delivery: the receiver holds a packet back until its delivery time, which
    // this loop reaches by moving the clock up to 2000 ms.
    for (int i = 0; i < 2000; ++i) {
      Advance(1);
      const int got = srt_recvmsg(to, buffer, sizeof(buffer));
      if (got > 0) return std::string(buffer, got);
    }
    // Read again on failure so that the message shows where the packet was lost: not sent, not
    // received, not decrypted or dropped by the receiver.
    SRT_TRACEBSTATS sent{};
    SRT_TRACEBSTATS received{};
    srt_bstats(from, &sent, 0);
    srt_bstats(to, &received, 0);
    ADD_FAILURE() << "not delivered: sent " << sent.sentPacketsTotal << ", received " << received.receivedPacketsTotal
                  << ", undecrypted " << received.undecryptedPacketsTotal << ", dropped "
                  << received.receiveDropPacketsTotal;
    return std::string();
  }

  // The caller's engine, for settings no option reaches.
  srt::CUDT& CallerEngine() { return srt::CUDTUnited::Instance().FindSocket(caller_, false)->core(); }
};

// The first CONCLUSION of each direction.
const EncPacket* EncConclusion(const std::vector<EncPacket>& packets, bool up) {
  for (const EncPacket& p : packets) {
    if (p.up == up && p.IsControl() && p.Show("srt.hs.reqtype") == "-1") return &p;
  }
  return nullptr;
}

// Data packets from the caller to the listener, in capture order, as pointers into `packets`.
// Nothing is filtered by sequence number, so a retransmitted packet would appear again.
std::vector<const EncPacket*> EncData(const std::vector<EncPacket>& packets) {
  std::vector<const EncPacket*> data;
  for (const EncPacket& p : packets) {
    if (p.up && !p.IsControl()) data.push_back(&p);
  }
  return data;
}

// Gives the output, or a text starting with "failed: " when the exit code is not zero. In a
// pipeline the shell reports the exit code of the last command, so an openssl error ahead of tr
// shows up as output of the wrong length. That is why the keys are checked for 32 digits before
// they are used.
std::string EncRun(const std::string& command) {
  // In a subshell: the runner feeds its input to the last command of a line.
  const zvmaf_test::CommandResult result = zvmaf_test::RunCommand("(" + command + ")");
  return result.exitCode == 0 ? result.out : "failed: " + result.out;
}

TEST_F(SrtEncryptedConnection, KeyMaterialAndDataOnTheWire) {
  SetPassphrase(listener_, "passphrase12");
  SetInt(listener_, srt::SRTO_PBKEYLEN, 16);
  Listen();
  if (HasFatalFailure()) return;
  caller_ = srt_socket();
  SetPassphrase(caller_, "passphrase12");
  SetInt(caller_, srt::SRTO_PBKEYLEN, 16);
  ASSERT_EQ(SRTS_CONNECTED, ConnectCaller()) << srt_last_error_message();
  Accept();
  if (HasFatalFailure()) return;
  EXPECT_EQ(srt::SRT_KM_S_SECURED, GetInt(caller_, srt::SRTO_KEYSTATE));
  EXPECT_EQ(srt::SRT_KM_S_SECURED, GetInt(accepted_, srt::SRTO_KEYSTATE));
  EXPECT_EQ(16, GetInt(accepted_, srt::SRTO_PBKEYLEN));
  SendMessages(3);
  const std::vector<std::string> delivered = ReceiveFor(1000, 3);
  ASSERT_EQ(3u, delivered.size());
  EXPECT_EQ(std::string(1316, '\x02'), delivered[2]);

  const std::vector<EncPacket> packets = Capture();
  const EncPacket* request = EncConclusion(packets, true);
  const EncPacket* answer = EncConclusion(packets, false);
  ASSERT_NE(nullptr, request);
  ASSERT_NE(nullptr, answer);
  // The encryption field gives the key length in units of 8 bytes, so 2 stands for 16 bytes. The
  // extension field is a set of bits: 1 for the handshake request and 2 for the key material
  // request make 3.
  EXPECT_EQ("0x0002", request->Show("srt.hs.encfield"));
  EXPECT_EQ("0x0003", request->Show("srt.hs.extfield"));
  const std::string km = request->Value("srt.km.msg");
  // 112 hex digits are 56 bytes: a 16-byte header, the 16-byte salt and the 24-byte wrapped key,
  // which is the 16-byte stream key plus the 8 bytes that key wrapping adds.
  ASSERT_EQ(112u, km.size()) << "a 56-byte message";
  // The 32 digits are the 16 header bytes. Byte 8 is the cipher, 02 for AES-CTR, where the GCM
  // test finds 4. The last two bytes are the salt and key lengths in units of 4 bytes: 04 and 04,
  // so 16 bytes each.
  EXPECT_EQ("12202901000000000200020000000404", km.substr(0, 32));
  // The listener accepts the key by sending the same message back; a differing answer would mean
  // that it did not take the caller's key.
  EXPECT_EQ(km, answer->Value("srt.km.msg"));
  const std::vector<const EncPacket*> data = EncData(packets);
  ASSERT_EQ(3u, data.size());
  for (const EncPacket* p : data) EXPECT_EQ("1", p->Show("srt.msg.enc"));

  // The key from the passphrase and the salt's last 8 bytes, the stream key unwrapped with it,
  // and the payload decrypted with the stream key: all by the openssl tool.
  const std::vector<uint8_t> message = srt_test::WireBytes(km);
  const std::string salt = EncHex(message.data() + 16, 16);
  // substr counts hex digits, so 16 skips the first 8 bytes of the salt. openssl prints the key as
  // pairs separated by colons, and tr strips them to leave the 32 plain digits that -K takes.
  const std::string kek = EncRun("openssl kdf -keylen 16 -kdfopt digest:SHA1 -kdfopt pass:passphrase12 -kdfopt hexsalt:" +
                                 salt.substr(16) + " -kdfopt iter:2048 PBKDF2 | tr -d ':\\n'");
  ASSERT_EQ(32u, kek.size()) << kek;
  const std::string dir = ::testing::TempDir();
  // The process id keeps test processes that run at the same time from overwriting each other's
  // files.
  const std::string base = dir + "srt_enc_" + std::to_string(getpid());
  {
    // The streams live in their own block so that both files are flushed and closed before openssl
    // reads them.
    std::ofstream wrapped(base + ".wrap", std::ios::binary);
    wrapped.write(reinterpret_cast<const char*>(message.data() + 32), 24);
    const std::vector<uint8_t>& payload = data[1]->payload;
    std::ofstream cipher(base + ".data", std::ios::binary);
    // The captured bytes begin with the 16-byte SRT header, which is sent in the clear, so the
    // ciphertext starts at offset 16. data[1] is message 1, whose plain text is all 0x01.
    cipher.write(reinterpret_cast<const char*>(payload.data() + 16), static_cast<std::streamsize>(payload.size() - 16));
  }
  // The IV is the standard check value of AES key wrapping. Unwrapping compares it, so a wrong
  // key-encrypting key is reported as an error instead of yielding a wrong stream key. The 24
  // bytes shrink to 16, hence 32 digits.
  const std::string sek = EncRun("openssl enc -d -id-aes128-wrap -K " + kek + " -iv A6A6A6A6A6A6A6A6 -in " + base +
                                 ".wrap | od -An -v -tx1 | tr -d ' \\n'");
  ASSERT_EQ(32u, sek.size()) << sek;
  // No pipe follows here, so the exit code is that of openssl itself and EncRun can report the
  // failure.
  const std::string wrong = EncRun("openssl enc -d -id-aes128-wrap -K " + std::string(32, '0') +
                                   " -iv A6A6A6A6A6A6A6A6 -in " + base + ".wrap 2>/dev/null");
  EXPECT_EQ(0u, wrong.rfind("failed", 0)) << "another key does not unwrap";
  // IV: the sequence number at bytes 10-13, bytes 0-13 mixed with the salt.
  const std::vector<uint8_t>& header = data[1]->payload;
  uint8_t iv[16] = {};
  std::memcpy(iv + 10, header.data(), 4);
  // Bytes 14 and 15 stay zero: they are the block counter, which CTR mode counts up. A payload of
  // 1316 bytes takes 83 blocks of 16, the last one partly used.
  for (int i = 0; i < 14; ++i) iv[i] ^= message[16 + i];
  const std::string plain = EncRun("openssl enc -d -aes-128-ctr -nopad -K " + sek + " -iv " + EncHex(iv, 16) +
                                   " -in " + base + ".data | od -An -v -tx1 | tr -d ' \\n'");
  ASSERT_EQ(1316u * 2, plain.size()) << plain;
  const std::vector<uint8_t> recovered = srt_test::WireBytes(plain);
  EXPECT_EQ(std::vector<uint8_t>(1316, 0x01), recovered) << "message 1: 1316 bytes of 0x01";
  std::remove((base + ".wrap").c_str());
  std::remove((base + ".data").c_str());
}

// The listener has the passphrase "passphrase12"; the caller `callerPassphrase` (none when
// empty). The caller is refused with `reason`, and the listener's answer says so.
void SrtEncryptedConnection::ExpectRejected(const std::string& callerPassphrase, const std::string& reqtype,
                                            int reason) {
  SetPassphrase(listener_, "passphrase12");
  Listen();
  if (HasFatalFailure()) return;
  caller_ = srt_socket();
  // An empty argument means that the option is not set at all, which is a different case from
  // setting an empty passphrase.
  if (!callerPassphrase.empty()) SetPassphrase(caller_, callerPassphrase);
  EXPECT_EQ(SRTS_BROKEN, ConnectCaller());
  EXPECT_EQ(reason, srt_get_reject_reason(caller_));
  const std::vector<EncPacket> packets = Capture();
  bool answered = false;
  // On the wire a refusal is the request type 1000 plus the reason: 1010 for REJ_BADSECRET, which
  // is 10, and 1011 for REJ_UNSECURE, which is 11. Looking at the listener's direction shows that
  // the caller was told the reason and did not just time out.
  for (const EncPacket& p : packets) answered |= !p.up && p.Show("srt.hs.reqtype") == reqtype;
  EXPECT_TRUE(answered) << "the listener's rejection " << reqtype;
}

TEST_F(SrtEncryptedConnection, CallerWithoutPassphraseIsRefused) { ExpectRejected("", "1011", srt::REJ_UNSECURE); }

TEST_F(SrtEncryptedConnection, WrongPassphraseIsRefused) {
  ExpectRejected("passphrase13", "1010", srt::REJ_BADSECRET);
}

// What a listener's refusal hook hears: each caller it refused, with the caller's address and
// the reason; nothing of a caller it let in, nor once the hook is cleared.
TEST_F(SrtEncryptedConnection, TheRefusalHookHearsWhomTheListenerRefusedAndWhy) {
  // What the hook collects. The mutex guards the fields the hook writes, because it may run on
  // another thread while the test reads them; `listener` is set before the hook is installed.
  struct Heard {
    std::mutex mutex;
    std::vector<std::pair<std::string, int>> refusals;
    SRTSOCKET listener = SRT_INVALID_SOCK;
    bool otherListener = false;
  };
  // A lambda without captures converts to the plain function pointer the API takes, so its state
  // has to come through `opaque`.
  const srt_refusal_callback_fn hook = [](void* opaque, SRTSOCKET listener, const sockaddr* peer, int reason) {
    Heard& heard = *static_cast<Heard*>(opaque);
    const auto& address = *reinterpret_cast<const sockaddr_in*>(peer);
    char host[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, host, sizeof(host));
    std::lock_guard<std::mutex> lock(heard.mutex);
    heard.otherListener |= listener != heard.listener;
    heard.refusals.emplace_back(std::string(host) + ":" + std::to_string(ntohs(address.sin_port)), reason);
  };
  struct Case {
    const char* name;
    const char* listenerPassphrase;
    const char* callerPassphrase;
    bool hooked;
    int reason;
  };
  // A reason of 0 stands for a caller that is let in. In the last row the caller is refused as in
  // the first, but the hook was removed, so nothing may be heard.
  const Case cases[] = {
      {"wrong passphrase", "passphrase12", "passphrase13", true, srt::REJ_BADSECRET},
      {"caller without passphrase", "passphrase12", "", true, srt::REJ_UNSECURE},
      {"listener without passphrase", "", "passphrase12", true, srt::REJ_UNSECURE},
      {"the listener's passphrase", "passphrase12", "passphrase12", true, 0},
      {"the hook cleared", "passphrase12", "passphrase13", false, srt::REJ_BADSECRET},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Heard heard;
    SRTSOCKET listener;
    SRTSOCKET caller;
    SRTSOCKET accepted;
    std::string callerAddress;
    const int status = ConnectDirect(listener, caller, accepted, [&](SRTSOCKET l, SRTSOCKET k) {
      heard.listener = l;
      if (std::strlen(c.listenerPassphrase) > 0) SetPassphrase(l, c.listenerPassphrase);
      if (std::strlen(c.callerPassphrase) > 0) SetPassphrase(k, c.callerPassphrase);
      ASSERT_EQ(0, srt_set_refusal_hook(l, hook, &heard));
      if (!c.hooked) {
        // The hook is installed first and then cleared, so this row tests the removal and not
        // merely a listener that had none.
        ASSERT_EQ(0, srt_set_refusal_hook(l, nullptr, nullptr));
      }
      // The caller is bound before it connects so that its address is known in advance. The port
      // is left at zero for the system to choose, and srt_local_address reads it back for the
      // comparison with what the hook reports.
      sockaddr_in local{};
      local.sin_family = AF_INET;
      local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ASSERT_EQ(0, srt_bind(k, reinterpret_cast<const sockaddr*>(&local), sizeof(local)));
      int length = sizeof(local);
      ASSERT_EQ(0, srt_local_address(k, reinterpret_cast<sockaddr*>(&local), &length));
      callerAddress = "127.0.0.1:" + std::to_string(ntohs(local.sin_port));
    });
    ASSERT_EQ(c.reason == 0 ? SRTS_CONNECTED : SRTS_BROKEN, status);
    {
      std::lock_guard<std::mutex> lock(heard.mutex);
      EXPECT_FALSE(heard.otherListener);
      if (c.reason == 0 || !c.hooked) {
        EXPECT_TRUE(heard.refusals.empty());
      } else {
        // A caller repeats its request until an answer reaches it: each one refused is heard.
        ASSERT_FALSE(heard.refusals.empty());
        for (const auto& refusal : heard.refusals) {
          EXPECT_EQ(refusal.first, callerAddress);
          EXPECT_EQ(refusal.second, c.reason);
        }
      }
    }
    srt_close_socket(caller);
    if (accepted != SRT_INVALID_SOCK) srt_close_socket(accepted);
    // The hook holds a pointer to `heard`, so the listener is closed before the iteration ends and
    // `heard` is destroyed.
    srt_close_socket(listener);
  }
}

TEST_F(SrtEncryptedConnection, LongerKeysRoundTrip) {
  for (int keyLength : {24, 32}) {
    SCOPED_TRACE(keyLength);
    SRTSOCKET listener;
    SRTSOCKET caller;
    SRTSOCKET accepted;
    const int status = ConnectDirect(listener, caller, accepted, [&](SRTSOCKET l, SRTSOCKET c) {
      SetPassphrase(l, "passphrase12");
      SetPassphrase(c, "passphrase12");
      // The length is set on the caller alone; the listener learns it from the key material, which
      // the check on the accepted socket confirms for 24 and 32 bytes.
      SetInt(c, srt::SRTO_PBKEYLEN, keyLength);
    });
    ASSERT_EQ(SRTS_CONNECTED, status) << srt_last_error_message();
    ASSERT_NE(SRT_INVALID_SOCK, accepted);
    EXPECT_EQ(keyLength, GetInt(accepted, srt::SRTO_PBKEYLEN)) << "the listener takes the caller's length";
    EXPECT_EQ(srt::SRT_KM_S_SECURED, GetInt(accepted, srt::SRTO_RCVKEYSTATE));
    EXPECT_EQ(srt::SRT_KM_S_SECURED, GetInt(caller, srt::SRTO_SNDKEYSTATE));
    EXPECT_EQ(std::string(1000, 'k'), Exchange(caller, accepted, std::string(1000, 'k')));
    // The accepted socket was given no key length, so this also shows that it can encrypt with
    // what it received. The other letter and size keep this message distinct from the first.
    EXPECT_EQ(std::string(500, 'r'), Exchange(accepted, caller, std::string(500, 'r'))) << "and back";
    srt_close_socket(caller);
    srt_close_socket(accepted);
    srt_close_socket(listener);
  }
}

TEST_F(SrtEncryptedConnection, LenientRowsConnectWithoutStrictEncryption) {
  struct Case {
    const char* name;
    const char* listenerPassphrase;
    const char* callerPassphrase;
    int callerSend;
    int callerReceive;
    int acceptedSend;
    int acceptedReceive;
  };
  using srt::SRT_KM_S_BADSECRET;
  using srt::SRT_KM_S_NOSECRET;
  using srt::SRT_KM_S_UNSECURED;
  const std::vector<Case> cases = {
      {"caller without passphrase", "passphrase12", "", SRT_KM_S_UNSECURED, SRT_KM_S_NOSECRET, SRT_KM_S_NOSECRET,
       SRT_KM_S_UNSECURED},
      {"listener without passphrase", "", "passphrase12", SRT_KM_S_NOSECRET, SRT_KM_S_UNSECURED, SRT_KM_S_UNSECURED,
       SRT_KM_S_NOSECRET},
      {"wrong passphrase", "passphrase12", "passphrase13", SRT_KM_S_BADSECRET, SRT_KM_S_BADSECRET,
       SRT_KM_S_BADSECRET, SRT_KM_S_BADSECRET},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SRTSOCKET listener;
    SRTSOCKET caller;
    SRTSOCKET accepted;
    const int status = ConnectDirect(listener, caller, accepted, [&](SRTSOCKET l, SRTSOCKET k) {
      const bool off = false;
      // Switched off on both ends. The same three mismatches are refused in the refusal hook test,
      // which leaves this option alone.
      ASSERT_EQ(0, srt_set_option(l, srt::SRTO_STRICTENCRYPTION, &off, sizeof(off)));
      ASSERT_EQ(0, srt_set_option(k, srt::SRTO_STRICTENCRYPTION, &off, sizeof(off)));
      if (std::strlen(c.listenerPassphrase) > 0) SetPassphrase(l, c.listenerPassphrase);
      if (std::strlen(c.callerPassphrase) > 0) SetPassphrase(k, c.callerPassphrase);
    });
    ASSERT_EQ(SRTS_CONNECTED, status) << srt_last_error_message();
    ASSERT_NE(SRT_INVALID_SOCK, accepted);
    EXPECT_EQ(c.callerSend, GetInt(caller, srt::SRTO_SNDKEYSTATE));
    EXPECT_EQ(c.callerReceive, GetInt(caller, srt::SRTO_RCVKEYSTATE));
    EXPECT_EQ(c.acceptedSend, GetInt(accepted, srt::SRTO_SNDKEYSTATE));
    EXPECT_EQ(c.acceptedReceive, GetInt(accepted, srt::SRTO_RCVKEYSTATE));
    srt_close_socket(caller);
    srt_close_socket(accepted);
    srt_close_socket(listener);
  }
}

TEST_F(SrtEncryptedConnection, GcmRoundTripAndTagOnTheWire) {
  SetPassphrase(listener_, "passphrase12");
  Listen();
  if (HasFatalFailure()) return;
  caller_ = srt_socket();
  SetPassphrase(caller_, "passphrase12");
  // Set on the caller alone. The listener takes the cipher from the key material, so this also
  // covers its switch to AES-GCM.
  CallerEngine().config().cipherMode = 2;
  ASSERT_EQ(SRTS_CONNECTED, ConnectCaller()) << srt_last_error_message();
  Accept();
  if (HasFatalFailure()) return;
  SendMessages(2);
  ASSERT_EQ(2u, ReceiveFor(1000, 2).size());

  const std::vector<EncPacket> packets = Capture();
  const EncPacket* request = EncConclusion(packets, true);
  ASSERT_NE(nullptr, request);
  const std::vector<uint8_t> km = srt_test::WireBytes(request->Value("srt.km.msg"));
  ASSERT_EQ(56u, km.size());
  EXPECT_EQ(4, km[8]) << "AES-GCM";
  EXPECT_EQ(1, km[9]);
  const std::vector<const EncPacket*> data = EncData(packets);
  ASSERT_GE(data.size(), 2u);
  const std::vector<uint8_t>& packet = data[0]->payload;
  // 16 bytes of header, 1316 of ciphertext and 16 of tag make 1348.
  ASSERT_EQ(16u + 1316 + 16, packet.size()) << "the tag follows the payload";

  const std::string salt = EncHex(km.data() + 16, 16);
  const std::string kek = EncRun("openssl kdf -keylen 16 -kdfopt digest:SHA1 -kdfopt pass:passphrase12 -kdfopt hexsalt:" +
                                 salt.substr(16) + " -kdfopt iter:2048 PBKDF2 | tr -d ':\n'");
  const std::string base = ::testing::TempDir() + "srt_gcm_" + std::to_string(getpid());
  {
    std::ofstream wrapped(base + ".wrap", std::ios::binary);
    wrapped.write(reinterpret_cast<const char*>(km.data() + 32), 24);
    std::ofstream cipher(base + ".data", std::ios::binary);
    // The tag is left out, since plain CTR decryption would turn it into 16 more bytes and the
    // comparison with 1316 zero bytes would fail.
    cipher.write(reinterpret_cast<const char*>(packet.data() + 16), 1316);
  }
  const std::string sek = EncRun("openssl enc -d -id-aes128-wrap -K " + kek + " -iv A6A6A6A6A6A6A6A6 -in " + base +
                                 ".wrap | od -An -v -tx1 | tr -d ' \n'");
  ASSERT_EQ(32u, sek.size()) << sek;
  // Nonce: the sequence number at bytes 8-11, mixed with salt bytes 0-11; the counter of the
  // first block is 2.
  uint8_t nonce[12] = {};
  std::memcpy(nonce + 8, packet.data(), 4);
  for (int i = 0; i < 12; ++i) nonce[i] ^= km[16 + i];
  // GCM encrypts its payload in counter mode and keeps counter 1 for the tag, so the first payload
  // block uses 2. This step recovers the text without looking at the tag; the Python check below
  // verifies that.
  const std::string plain = EncRun("openssl enc -d -aes-128-ctr -nopad -K " + sek + " -iv " + EncHex(nonce, 12) +
                                   "00000002 -in " + base + ".data | od -An -v -tx1 | tr -d ' \n'");
  EXPECT_EQ(std::vector<uint8_t>(1316, 0x00), srt_test::WireBytes(plain)) << "message 0";
  // The arguments are the stream key, the nonce, the 16 header bytes as additional data, and the
  // 1332 bytes of ciphertext with tag. A tag that does not match raises an exception, so EncRun
  // returns "failed: " instead of "True".
  const std::string check = EncRun(
      "/usr/bin/python3 -c 'import sys; from cryptography.hazmat.primitives.ciphers.aead import AESGCM; "
      "k, n, a, c = (bytes.fromhex(x) for x in sys.argv[1:5]); "
      "print(AESGCM(k).decrypt(n, c, a) == bytes(1316))' " +
      sek + " " + EncHex(nonce, 12) + " " + EncHex(packet.data(), 16) + " " + EncHex(packet.data() + 16, 1332));
  EXPECT_EQ("True\n", check) << "the tag covers the header";
  std::remove((base + ".wrap").c_str());
  std::remove((base + ".data").c_str());
}

TEST_F(SrtEncryptedConnection, GcmIsRefusedWhenThePayloadLeavesNoRoomForTheTag) {
  // The listener chooses AES-GCM only when the caller's key material arrives: its payload size,
  // accepted before, is checked again then.
  struct Case {
    int payloadSize;
    int status;
  };
  // A 1500-byte packet leaves 1456 bytes after 20 of IP, 8 of UDP and 16 of SRT header. A payload
  // of 1456 has no space for the 16-byte tag, while 1440 plus 16 fits exactly.
  for (const Case c : {Case{1456, SRTS_BROKEN}, Case{1440, SRTS_CONNECTED}}) {
    SCOPED_TRACE(c.payloadSize);
    SRTSOCKET listener;
    SRTSOCKET caller;
    SRTSOCKET accepted;
    const int status = ConnectDirect(listener, caller, accepted, [&](SRTSOCKET l, SRTSOCKET k) {
      SetPassphrase(l, "passphrase12");
      SetPassphrase(k, "passphrase12");
      SetInt(l, srt::SRTO_PAYLOADSIZE, c.payloadSize);
      srt::CUDTUnited::Instance().FindSocket(k, false)->core().config().cipherMode = 2;
    });
    EXPECT_EQ(c.status, status);
    if (c.status == SRTS_BROKEN) {
      EXPECT_EQ(srt::REJ_ROGUE, srt_get_reject_reason(caller)) << "incorrect parameters";
    }
    srt_close_socket(caller);
    if (accepted != SRT_INVALID_SOCK) srt_close_socket(accepted);
    srt_close_socket(listener);
  }
}

TEST_F(SrtEncryptedConnection, GcmTamperedPacketIsDroppedAndTheConnectionStays) {
  SetPassphrase(listener_, "passphrase12");
  Listen();
  if (HasFatalFailure()) return;
  caller_ = srt_socket();
  SetPassphrase(caller_, "passphrase12");
  CallerEngine().config().cipherMode = 2;
  ASSERT_EQ(SRTS_CONNECTED, ConnectCaller()) << srt_last_error_message();
  Accept();
  if (HasFatalFailure()) return;
  SendMessages(2);
  ASSERT_EQ(2u, ReceiveFor(1000, 2).size());

  // The next data packet is replaced by a copy with one payload byte changed.
  std::vector<uint8_t> original;
  // The predicate keeps a copy of the packet it drops. The top bit of the first byte marks control
  // packets, which pass, so the single drop falls on a data packet.
  relay_.DropMatching(
      kConnUp,
      [&](const UdpRelay::Datagram& d) {
        if (d.size == 0 || (d.data[0] & 0x80) != 0) return false;
        original.assign(d.data, d.data + d.size);
        return true;
      },
      1);
  SendMessages(1);
  // `original` is filled by the predicate, so the drop must be counted before the test reads it.
  for (int i = 0; i < 200 && relay_.counts(kConnUp).dropped == 0; ++i) Advance(1);
  ASSERT_FALSE(original.empty());
  std::vector<uint8_t> tampered = original;
  // Byte 100 of the payload, behind the 16-byte header. The header stays as it was, so the packet
  // still fills the gap in the sequence left by the dropped one, and the tag check is what fails.
  tampered[16 + 100] ^= 0x01;
  ASSERT_TRUE(relay_.Inject(kConnUp, tampered.data(), tampered.size()));
  SRT_TRACEBSTATS stats{};
  for (int i = 0; i < 400 && stats.undecryptedPacketsTotal == 0; ++i) {
    Advance(5);
    ASSERT_EQ(0, srt_bstats(accepted_, &stats, 0));
  }
  EXPECT_EQ(1, stats.undecryptedPacketsTotal);
  SendMessages(1);
  const std::vector<std::string> after = ReceiveFor(1000, 1);
  ASSERT_EQ(1u, after.size()) << "the connection stays up";
  // Messages 0 and 1 were delivered and message 2 was tampered with, so the next one is filled
  // with 0x03. Receiving it alone shows that message 2 was not handed out.
  EXPECT_EQ(std::string(1316, '\x03'), after[0]) << "the message after the tampered one";

}

TEST_F(SrtEncryptedConnection, KeyRefreshSwitchesKeysWithoutLoss) {
  SetPassphrase(listener_, "passphrase12");
  Listen();
  if (HasFatalFailure()) return;
  caller_ = srt_socket();
  SetPassphrase(caller_, "passphrase12");
  // The key changes after every 1000 packets. Each message fits in one packet, so 2100 messages
  // cross the limit twice, near 1000 and 2000.
  SetInt(caller_, srt::SRTO_KMREFRESHRATE, 1000);
  ASSERT_EQ(SRTS_CONNECTED, ConnectCaller()) << srt_last_error_message();
  Accept();
  if (HasFatalFailure()) return;
  constexpr int kMessages = 2100;
  size_t received = 0;
  bool inOrder = true;
  char buffer[1500];
  for (int i = 0; i < kMessages; ++i) {
    const std::string message = std::to_string(i) + std::string(200, 'm');
    ASSERT_EQ(static_cast<int>(message.size()), srt_sendmsg(caller_, message.data(), static_cast<int>(message.size()), -1, 1, 0));
    if (i % 50 == 49) Advance(2);
    int got;
    while ((got = srt_recvmsg(accepted_, buffer, sizeof(buffer))) > 0) {
      // Each message starts with its number and is compared with the count received so far. A lost
      // or repeated message shifts all later comparisons, so inOrder covers gaps as well as order.
      inOrder &= std::string(buffer, got) == std::to_string(received) + std::string(200, 'm');
      ++received;
    }
  }
  // The last messages are still waiting for their delivery time when sending ends; up to 4000 ms
  // on the clock bring them out.
  for (int i = 0; i < 2000 && received < kMessages; ++i) {
    Advance(2);
    int got;
    while ((got = srt_recvmsg(accepted_, buffer, sizeof(buffer))) > 0) {
      inOrder &= std::string(buffer, got) == std::to_string(received) + std::string(200, 'm');
      ++received;
    }
  }
  EXPECT_EQ(static_cast<size_t>(kMessages), received);
  EXPECT_TRUE(inOrder);
  // The relay is stopped before tshark reads the capture file it writes.
  relay_.Stop();
  // The key flags of the data packets, in order, without repeats.
  const zvmaf_test::CommandResult fields = zvmaf_test::ReadCapture(
      pcapPath_, zvmaf_test::DecodeAs({ntohs(listenerAddress_.sin_port), relay_.port()}, "srt") +
                     " -T fields -e srt.msg.enc");
  std::string flags;
  std::string last;
  for (const std::string& flag : zvmaf_test::Lines(fields.out)) {
    // Packets without the field give empty lines, which are skipped without touching `last`. Flags
    // 1 1 2 2 1 thus become "1 2 1 ": the first key, the second, and then the first slot again
    // with a new key.
    if (!flag.empty() && flag != last) flags += flag + " ";
    if (!flag.empty()) last = flag;
  }
  EXPECT_EQ("1 2 1 ", flags);
}

TEST_F(SrtEncryptedConnection, ALostAnswerIsRebuiltWithTheSameKeyMaterial) {
  // The listener's first CONCLUSION answer is lost: the accepted socket answers the repeated
  // request from what its crypto control recorded.
  relay_.DropMatching(kConnDown, [](const UdpRelay::Datagram& d) {
    // 64 bytes are the 16-byte header and the 48-byte handshake, so the reads below stay inside
    // the datagram. 0x80 followed by 0 is the control type of a handshake.
    if (d.size < 64 || d.data[0] != 0x80 || d.data[1] != 0) return false;
    // The request type follows five 4-byte fields of the handshake, hence 20 past the header.
    // CONCLUSION is -1, all bytes 0xFF; the earlier INDUCTION answer is 1 and passes.
    const uint8_t* reqtype = d.data + 16 + 20;
    return reqtype[0] == 0xFF && reqtype[3] == 0xFF;
  });
  SetPassphrase(listener_, "passphrase12");
  Listen();
  if (HasFatalFailure()) return;
  caller_ = srt_socket();
  SetPassphrase(caller_, "passphrase12");
  ASSERT_EQ(SRTS_CONNECTED, ConnectCaller()) << srt_last_error_message();
  Accept();
  if (HasFatalFailure()) return;
  EXPECT_EQ(srt::SRT_KM_S_SECURED, GetInt(caller_, srt::SRTO_KEYSTATE));
  SendMessages(1);
  EXPECT_EQ(1u, ReceiveFor(1000, 1).size());
  const std::vector<EncPacket> packets = Capture();
  // Confirms that an answer really was lost; otherwise the test would pass on an ordinary
  // handshake.
  EXPECT_EQ(1u, relay_.counts(kConnDown).dropped);
  const EncPacket* request = EncConclusion(packets, true);
  const EncPacket* answer = EncConclusion(packets, false);
  ASSERT_NE(nullptr, request);
  ASSERT_NE(nullptr, answer);
  EXPECT_EQ(request->Value("srt.km.msg"), answer->Value("srt.km.msg"));
}

}  // namespace
