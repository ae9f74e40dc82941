// The crypto control on its own: answering KMREQ and KMRSP (sizes, secrets, cipher modes),
// packets before any key exchange, and the repeats of unanswered key material on the manual
// clock.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "manual_time_source.h"
#include "engine_probe.h"
#include "srtcore/core.h"
#include "srtcore/crypto_control.h"
#include "srtcore/handshake_ext.h"
#include "srtcore/packet.h"

namespace {

using srt::CCryptoControl;

constexpr uint32_t kCcTestPeerVersion = 0x010503;

// What the sending side hands to the engine: the sends and their times.
class CcRecordingSink : public srt::KmSink {
 public:
  // The count is in words, hence the factor of four. The bytes are copied in memory order, so a
  // recorded message can be compared directly with kmMessage().
  void sendKm(int command, const uint32_t* words, size_t count) override {
    commands.push_back(command);
    messages.emplace_back(reinterpret_cast<const uint8_t*>(words), reinterpret_cast<const uint8_t*>(words) + count * 4);
    times.push_back(srt::Clock::Now());
  }
  // The three vectors grow together, so one index describes one send.
  std::vector<int> commands;
  std::vector<std::vector<uint8_t>> messages;
  std::vector<srt::TimePoint> times;
};

void CcSetPassphrase(CCryptoControl& control, const std::string& passphrase) {
  control.setSecret(reinterpret_cast<const uint8_t*>(passphrase.data()), passphrase.size());
}

// An initiator with a secret: its first KM message is in slot 0.
void CcMakeInitiator(CCryptoControl& control, const std::string& passphrase, int mode = srt::CRYPTO_MODE_AES_CTR,
                     uint32_t refresh = 0, uint32_t preAnnounce = 0) {
  // Secret and key lengths have to be in place before init(), because an initiator creates its key
  // and the first message there, as the length check at the end confirms.
  CcSetPassphrase(control, passphrase);
  control.setKeyLengths(16, 16);
  srt::CryptoSettings settings;
  settings.cryptoMode = mode;
  settings.kmRefreshRate = refresh;
  settings.kmPreAnnounce = preAnnounce;
  // The 1 makes this side the initiator; the responders below are set up with 2.
  ASSERT_TRUE(control.init(1, settings, true, false));
  ASSERT_GT(control.kmMessageLength(0), 0u);
}

// A KM message as the packet layer hands it over: its bytes read as host-order words.
std::vector<uint32_t> CcWireWords(const uint8_t* bytes, size_t length) {
  // Rounds up to whole words, so 17 bytes would take five, with the unused bytes of the last one
  // zero.
  std::vector<uint32_t> words((length + 3) / 4, 0);
  std::memcpy(words.data(), bytes, length);
  // The message bytes are in network order while the control expects host-order words. Without
  // this step even a good message would be refused on a little-endian machine.
  for (uint32_t& w : words) w = ntohl(w);
  return words;
}

TEST(CryptoControlKmreq, RefusalsAnswerWithOneStateWord) {
  CCryptoControl initiator(0);
  CcMakeInitiator(initiator, "passphrase12");
  std::vector<uint8_t> good(initiator.kmMessage(0), initiator.kmMessage(0) + initiator.kmMessageLength(0));

  struct Case {
    const char* name;
    std::vector<uint8_t> message;
    const char* passphrase;
    int state;
  };
  std::vector<uint8_t> emptyKey = good;
  // Spoils a single field and leaves the rest of the message valid, so the refusal can only come
  // from the key length.
  emptyKey[15] = 0;
  std::vector<uint8_t> oversized = good;
  // 108 is the next size in whole words after the limit of 104.
  oversized.resize(108, 0);
  const std::vector<Case> cases = {
      {"16 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 16), "passphrase12", srt::SRT_KM_S_BADSECRET},
      {"key length byte 0", emptyKey, "passphrase12", srt::SRT_KM_S_BADSECRET},
      {"longer than 104 bytes", oversized, "passphrase12", srt::SRT_KM_S_BADSECRET},
      {"no secret here", good, "", srt::SRT_KM_S_NOSECRET},
      {"another passphrase", good, "passphrase13", srt::SRT_KM_S_BADSECRET},
  };
  for (const Case& c : cases) {
    // A fresh responder for each case, so that slot 0 is known to be empty before the request.
    CCryptoControl responder(0);
    CcSetPassphrase(responder, c.passphrase);
    ASSERT_TRUE(responder.init(2, srt::CryptoSettings(), true, false)) << c.name;
    const std::vector<uint32_t> words = CcWireWords(c.message.data(), c.message.size());
    uint32_t response[CCryptoControl::KM_SLOT_WORDS] = {};
    size_t responseWords = 0;
    // A refusal is still answered with KMRSP. The answer is then one state word instead of the
    // echoed message, and its length is how the two are told apart. The length passed in counts
    // bytes, while the length returned counts words.
    EXPECT_EQ(srt::SRT_CMD_KMRSP, responder.processSrtMsg_KMREQ(words.data(), c.message.size(), 5, kCcTestPeerVersion,
                                                                response, responseWords))
        << c.name;
    EXPECT_EQ(1u, responseWords) << c.name;
    EXPECT_EQ(static_cast<uint32_t>(c.state), response[0]) << c.name;
    EXPECT_EQ(c.state, responder.receiveKmState()) << c.name;
    EXPECT_EQ(0u, responder.kmMessageLength(0)) << c.name << ": nothing recorded";
  }
}

TEST(CryptoControlKmreq, AcceptedRequestIsEchoedAndClonesTheSendSide) {
  CCryptoControl initiator(0);
  CcMakeInitiator(initiator, "passphrase12");
  const size_t length = initiator.kmMessageLength(0);
  const std::vector<uint32_t> words = CcWireWords(initiator.kmMessage(0), length);

  CCryptoControl responder(0);
  CcSetPassphrase(responder, "passphrase12");
  ASSERT_TRUE(responder.init(2, srt::CryptoSettings(), true, false));
  // A responder starts without a send key. It gets one only by accepting the peer's request.
  EXPECT_FALSE(responder.hasSendContext());
  uint32_t response[CCryptoControl::KM_SLOT_WORDS] = {};
  size_t responseWords = 0;
  ASSERT_EQ(srt::SRT_CMD_KMRSP,
            responder.processSrtMsg_KMREQ(words.data(), length, 5, kCcTestPeerVersion, response, responseWords));
  ASSERT_EQ(length / 4, responseWords);
  EXPECT_EQ(0, std::memcmp(response, initiator.kmMessage(0), length)) << "the echo, in its own byte order";
  EXPECT_EQ(srt::SRT_KM_S_SECURED, responder.receiveKmState());
  EXPECT_EQ(srt::SRT_KM_S_SECURED, responder.sendKmState());
  // The send side takes over the received key, so one exchange secures both directions. The data
  // loop below proves it by sending each way.
  EXPECT_TRUE(responder.hasSendContext());
  EXPECT_EQ(length, responder.kmMessageLength(0));
  EXPECT_EQ(0, responder.kmRepeatsLeft(0)) << "the peer's message is not repeated by this side";

  // The initiator takes the echo.
  const std::vector<uint32_t> echo = CcWireWords(reinterpret_cast<const uint8_t*>(response), length);
  // The return value 1 means that the answer matched a message this side had recorded. It also
  // ends the repeats for that slot.
  EXPECT_EQ(1, initiator.processSrtMsg_KMRSP(echo.data(), length, kCcTestPeerVersion));
  EXPECT_EQ(srt::SRT_KM_S_SECURED, initiator.sendKmState());
  EXPECT_EQ(0, initiator.kmRepeatsLeft(0));

  // Data both ways.
  for (int direction = 0; direction < 2; ++direction) {
    CCryptoControl& from = direction == 0 ? initiator : responder;
    CCryptoControl& to = direction == 0 ? responder : initiator;
    std::vector<char> buffer(1316, 'd');
    srt::Packet packet;
    packet.SetPayload(buffer.data(), buffer.size());
    // SRT derives the cipher's starting vector from the sequence number, so it must be set before
    // encrypt() and be unchanged at decrypt().
    packet.SetSequenceNumber(1000 + direction);
    // The flags tell the receiver which key to use. A successful decrypt() clears them, as the
    // last check shows.
    packet.SetEncryptionKeyFlags(from.sendKeyFlags());
    ASSERT_EQ(0, from.encrypt(packet));
    EXPECT_NE(std::vector<char>(1316, 'd'), buffer) << "encrypted in place";
    ASSERT_EQ(0, to.decrypt(packet)) << direction;
    EXPECT_EQ(std::vector<char>(1316, 'd'), buffer) << direction;
    EXPECT_EQ(0, packet.GetEncryptionKeyFlags());
  }
}

TEST(CryptoControlKmreq, AutomaticModeFollowsTheTimeBaseAndTheOffer) {
  CCryptoControl initiator(0);
  CcMakeInitiator(initiator, "passphrase12", srt::CRYPTO_MODE_AES_GCM);
  const size_t length = initiator.kmMessageLength(0);
  // Byte 8 carries the cipher of the offer, and 4 is the value for AES-GCM. The check makes sure
  // that the responders below really face a GCM offer.
  ASSERT_EQ(4, initiator.kmMessage(0)[8]);
  const std::vector<uint32_t> words = CcWireWords(initiator.kmMessage(0), length);
  for (bool tsbpd : {true, false}) {
    CCryptoControl responder(0);
    CcSetPassphrase(responder, "passphrase12");
    // The cipher mode stays at its default, so the responder settles it from the time base and the
    // offer.
    srt::CryptoSettings settings;
    settings.tsbpdMode = tsbpd;
    ASSERT_TRUE(responder.init(2, settings, true, false));
    uint32_t response[CCryptoControl::KM_SLOT_WORDS] = {};
    size_t responseWords = 0;
    responder.processSrtMsg_KMREQ(words.data(), length, 5, kCcTestPeerVersion, response, responseWords);
    if (tsbpd) {
      EXPECT_EQ(srt::CRYPTO_MODE_AES_GCM, responder.cryptoMode());
      EXPECT_EQ(srt::SRT_KM_S_SECURED, responder.receiveKmState());
    } else {
      // Without the time base the mode is AES-CTR, which the offer does not match.
      EXPECT_EQ(srt::SRT_KM_S_BADSECRET, responder.receiveKmState());
      EXPECT_EQ(1u, responseWords);
    }
  }
}

TEST(CryptoControlKmrsp, StateWordsAndTheOddSlot) {
  struct Case {
    uint32_t reported;
    int result;
    int receive;
  };
  for (const Case& c : {Case{srt::SRT_KM_S_UNSECURED, 0, srt::SRT_KM_S_NOSECRET},
                        Case{srt::SRT_KM_S_NOSECRET, -1, srt::SRT_KM_S_UNSECURED},
                        Case{srt::SRT_KM_S_BADSECRET, -1, srt::SRT_KM_S_BADSECRET}, Case{7, -1, srt::SRT_KM_S_NOSECRET}}) {
    CCryptoControl initiator(0);
    CcMakeInitiator(initiator, "passphrase12");
    // The state word arrives as the peer held it in memory.
    const std::vector<uint32_t> word = CcWireWords(reinterpret_cast<const uint8_t*>(&c.reported), 4);
    EXPECT_EQ(c.result, initiator.processSrtMsg_KMRSP(word.data(), 4, kCcTestPeerVersion)) << c.reported;
    EXPECT_EQ(c.receive, initiator.receiveKmState()) << c.reported;
    EXPECT_EQ(static_cast<int>(c.reported), initiator.sendKmState());
    EXPECT_EQ(0, initiator.kmRepeatsLeft(0)) << "no more repeats";
  }

  // After a refresh both slots hold messages: an answer matching the odd one is taken.
  srt_test::ScopedManualTime time;
  CCryptoControl initiator(0);
  // With a refresh after 10 packets and an announcement 4 packets ahead, the next key is due after
  // about 6 packets, so the loop limit of 8 is enough.
  CcMakeInitiator(initiator, "passphrase12", srt::CRYPTO_MODE_AES_CTR, 10, 4);
  CcRecordingSink sink;
  std::vector<char> buffer(64, 'x');
  // Stops as soon as slot 1 holds a message, before the packet count reaches the refresh itself.
  // The buffer is encrypted again and again, but its content does not matter here.
  for (int i = 0; i < 8 && initiator.kmMessageLength(1) == 0; ++i) {
    srt::Packet packet;
    packet.SetPayload(buffer.data(), buffer.size());
    ASSERT_EQ(0, initiator.encrypt(packet));
    initiator.regenCryptoKm(&sink, false);
  }
  ASSERT_GT(initiator.kmMessageLength(1), 0u);
  // Only the new odd message is sent. The even one in slot 0 is not sent along with it.
  ASSERT_EQ(1u, sink.commands.size());
  EXPECT_EQ(srt::SRT_CMD_KMREQ, sink.commands[0]);
  const std::vector<uint32_t> odd = CcWireWords(initiator.kmMessage(1), initiator.kmMessageLength(1));
  EXPECT_EQ(1, initiator.processSrtMsg_KMRSP(odd.data(), initiator.kmMessageLength(1), kCcTestPeerVersion));
  EXPECT_EQ(0, initiator.kmRepeatsLeft(1));
  EXPECT_EQ(CCryptoControl::KM_REPEATS, initiator.kmRepeatsLeft(0)) << "the even one still waits";
  std::vector<uint32_t> other = odd;
  // One flipped bit makes the answer match neither slot. The send state falls to BADSECRET
  // although the right answer had been accepted just before.
  other[6] ^= 1;
  EXPECT_EQ(-1, initiator.processSrtMsg_KMRSP(other.data(), initiator.kmMessageLength(1), kCcTestPeerVersion));
  EXPECT_EQ(srt::SRT_KM_S_BADSECRET, initiator.sendKmState());
}

TEST(CryptoControlData, EncryptedPacketBeforeAnyKeyExchange) {
  for (bool withSecret : {true, false}) {
    CCryptoControl receiver(0);
    if (withSecret) CcSetPassphrase(receiver, "passphrase12");
    ASSERT_TRUE(receiver.init(2, srt::CryptoSettings(), true, false));
    std::vector<char> buffer(100, 'e');
    srt::Packet packet;
    packet.SetPayload(buffer.data(), buffer.size());
    // The flag alone marks the packet as encrypted; the payload was never touched by a cipher. The
    // receiver fails because it holds no key yet.
    packet.SetEncryptionKeyFlags(srt::EK_EVEN);
    EXPECT_EQ(-1, receiver.decrypt(packet));
    EXPECT_EQ(withSecret ? srt::SRT_KM_S_SECURING : srt::SRT_KM_S_NOSECRET, receiver.receiveKmState());
    // No key flags are set on this packet, so it passes even though the receiver has just failed
    // to decrypt another one.
    srt::Packet plain;
    plain.SetPayload(buffer.data(), buffer.size());
    EXPECT_EQ(0, receiver.decrypt(plain)) << "a plain packet passes";
  }
}

TEST(CryptoControlRepeats, UnansweredKeyMaterialIsSentElevenTimesOneAndAHalfRttApart) {
  srt_test::ScopedManualTime time;
  CCryptoControl initiator(0);
  CcMakeInitiator(initiator, "passphrase12");
  // The handshake carried the message once.
  initiator.setLastKmSendTime(srt::Clock::Now());
  CcRecordingSink sink;
  // A round trip of 100 ms gives an interval of 150 ms between repeats.
  constexpr int kRttUs = 100000;
  // Ten repeats need about 1500 to 1600 ms in steps of 10 ms. The rest of the 3000 ms shows that
  // no further one follows.
  for (int ms = 0; ms < 3000; ms += 10) {
    time->AdvanceMS(10);
    initiator.resendKeyMaterial(&sink, kRttUs);
  }
  ASSERT_EQ(10u, sink.times.size()) << "ten repeats after the first sending";
  for (size_t i = 1; i < sink.times.size(); ++i) {
    EXPECT_GE(srt::Clock::ToMicroseconds(sink.times[i] - sink.times[i - 1]), kRttUs * 3 / 2);
  }
  const std::vector<uint8_t> first(initiator.kmMessage(0), initiator.kmMessage(0) + initiator.kmMessageLength(0));
  // The last repeat carries the same bytes as the recorded message, so repeating does not create a
  // new key.
  EXPECT_EQ(first, sink.messages.back());
  EXPECT_EQ(0, initiator.kmRepeatsLeft(0));

  // An answer stops the repeats.
  CCryptoControl answered(0);
  CcMakeInitiator(answered, "passphrase12");
  // The clock already stands 3000 ms further on, so the send time is set to now for this second
  // control. The 1000 ms below would then leave room for six repeats if the answer had not stopped
  // them.
  answered.setLastKmSendTime(srt::Clock::Now());
  const std::vector<uint32_t> echo = CcWireWords(answered.kmMessage(0), answered.kmMessageLength(0));
  ASSERT_EQ(1, answered.processSrtMsg_KMRSP(echo.data(), answered.kmMessageLength(0), kCcTestPeerVersion));
  CcRecordingSink quiet;
  for (int ms = 0; ms < 1000; ms += 10) {
    time->AdvanceMS(10);
    answered.resendKeyMaterial(&quiet, kRttUs);
  }
  EXPECT_TRUE(quiet.times.empty());
}

TEST(EngineKeyMaterial, AnnouncedKeyLengthIsReconciled) {
  struct Case {
    int agent;
    bool sender;
    int announced;  // bits 31-16 of the type field
    int result;
  };
  // The announced value counts units of eight bytes: 4 means 32 and 3 means 24. A sender keeps its
  // own 16 against an announced 32, while a receiver takes over the 32. A sender with no length
  // set accepts the peer's 24. The values 0 and 5 change nothing.
  for (const Case& c : {Case{16, true, 4, 16}, Case{16, false, 4, 32}, Case{16, false, 0, 16}, Case{16, false, 5, 16},
                        Case{0, true, 3, 24}, Case{24, false, 3, 24}}) {
    srt::CUDT engine(nullptr);
    engine.config().keyLength = c.agent;
    engine.config().sender = c.sender;
    // The lower half of the field is filled on purpose, to show that only the upper half is read
    // as a key length.
    engine.checkUpdateCryptoKeyLen("test", static_cast<int32_t>(static_cast<uint32_t>(c.announced) << 16 | 0x4A17));
    EXPECT_EQ(c.result, engine.config().keyLength) << c.agent << (c.sender ? " sender " : " ") << c.announced;
  }
}

TEST(EngineKeyMaterial, RepeatedAnswerIsCraftedFromWhatWasRecorded) {
  uint32_t out[CCryptoControl::KM_SLOT_WORDS] = {};
  // Starts at a value no answer has, so the zero checked below must have been written by the call.
  size_t size = 99;
  {
    srt::CUDT engine(nullptr);
    // This field holds which extensions the peer sent. Without the KMREQ bit there is nothing to
    // answer, which is a success with size 0.
    srt_test::EngineProbe::response(engine).type = srt::HS_EXT_HSREQ;
    EXPECT_EQ(0, engine.craftKmResponse(out, size)) << "the peer asked for no key material";
    EXPECT_EQ(0u, size);
    srt_test::EngineProbe::response(engine).type = srt::HS_EXT_HSREQ | srt::HS_EXT_KMREQ;
    // Here the peer did ask, but no crypto control was created, so the call fails and records an
    // internal error as the reject reason.
    EXPECT_EQ(-1, engine.craftKmResponse(out, size)) << "no crypto control";
    EXPECT_EQ(srt::REJ_IPE, engine.rejectReason());
  }
  // A responder without a passphrase that refused the request answers with its state.
  srt::CUDT engine(nullptr);
  srt_test::EngineProbe::response(engine).type = srt::HS_EXT_HSREQ | srt::HS_EXT_KMREQ;
  ASSERT_TRUE(engine.makeCryptoControl(srt::HSD_RESPONDER, true));
  // Sets the state directly instead of running a refused request. No message is recorded, so the
  // state word is all that can be answered.
  engine.cryptoControl()->setReceiveKmState(srt::SRT_KM_S_NOSECRET);
  EXPECT_EQ(0, engine.craftKmResponse(out, size));
  ASSERT_EQ(1u, size);
  EXPECT_EQ(static_cast<uint32_t>(srt::SRT_KM_S_NOSECRET), out[0]);
  // SECURING is not a failure that could be reported, and there is still no message to repeat, so
  // no answer can be made.
  engine.cryptoControl()->setReceiveKmState(srt::SRT_KM_S_SECURING);
  EXPECT_EQ(-1, engine.craftKmResponse(out, size)) << "nothing recorded and no failure to report";
}

}  // namespace
