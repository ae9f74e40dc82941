// KoviCrypt on its own: the key wrap against RFC 3394, the KM messages a sender makes and the
// ones a receiver refuses, packets through a sender and a receiver in both ciphers, and the
// key schedule's refresh and pre-announce.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "srtcore/kovicrypt.h"
#include "zvmaf_hex.h"

namespace {

using srt::KoviCryptHandle;

std::vector<uint8_t> KcHexBytes(const std::string& hex) { return zvmaf_test::HexBytes(hex); }

srt::KoviCryptConfig KcConfig(bool sender, size_t keyLength, bool gcm, const std::string& passphrase = "passphrase12") {
  srt::KoviCryptConfig config;
  config.flags = (sender ? srt::KOVICRYPT_CFG_FLAG_SENDER : 0) | srt::KOVICRYPT_CFG_FLAG_CRYPTO |
                 (gcm ? srt::KOVICRYPT_CFG_FLAG_GCM : 0);
  config.secret.type = srt::KOVICRYPT_SECTYPE_PASSPHRASE;
  config.secret.length = passphrase.size();
  std::memcpy(config.secret.bytes, passphrase.data(), passphrase.size());
  config.provider = srt::KoviCrypt_OpenSslProvider();
  config.keyLength = keyLength;
  config.maxDataLength = 1500;
  return config;
}

// A sender and a receiver context, closed at the end of the test.
struct KcPair {
  KoviCryptHandle tx = nullptr;
  KoviCryptHandle rx = nullptr;
  ~KcPair() {
    srt::KoviCrypt_FreeContext(tx);
    srt::KoviCrypt_FreeContext(rx);
  }
  // The KM messages the sender's schedule hands out now.
  std::vector<std::vector<uint8_t>> Upkeep() {
    const uint8_t* messages[2] = {};
    size_t lengths[2] = {};
    const int n = srt::KoviCrypt_Tx_KeyUpkeep(tx, messages, lengths, 2);
    std::vector<std::vector<uint8_t>> out;
    for (int i = 0; i < n; ++i) out.emplace_back(messages[i], messages[i] + lengths[i]);
    return out;
  }
};

// One data packet: header words in host order and a payload with room for a tag.
struct KcPacket {
  uint32_t header[4] = {};
  std::vector<uint8_t> payload;
  KcPacket(int32_t sequence, int keyFlags, size_t length, uint8_t fill) : payload(length + 16, 0) {
    header[0] = static_cast<uint32_t>(sequence);
    header[1] = 0xE0000001u | (static_cast<uint32_t>(keyFlags) << 27);
    header[2] = 1234;
    header[3] = 0x2345;
    std::memset(payload.data(), fill, length);
  }
};

TEST(KoviCryptWrap, MatchesRfc3394Vector) {
  const std::vector<uint8_t> kek = KcHexBytes("000102030405060708090A0B0C0D0E0F");
  const std::vector<uint8_t> key = KcHexBytes("00112233445566778899AABBCCDDEEFF");
  uint8_t wrapped[24];
  ASSERT_EQ(0, srt::KoviCrypt_WrapKey(srt::KoviCrypt_OpenSslProvider(), kek.data(), kek.size(), key.data(), key.size(),
                                      wrapped));
  EXPECT_EQ(KcHexBytes("1FA68B0A8112B447AEF34BD8FB5A7B829D3E862371D2CFE5"), std::vector<uint8_t>(wrapped, wrapped + 24));
  uint8_t unwrapped[16];
  ASSERT_EQ(0, srt::KoviCrypt_UnwrapKey(srt::KoviCrypt_OpenSslProvider(), kek.data(), kek.size(), wrapped, 24,
                                        unwrapped));
  EXPECT_EQ(key, std::vector<uint8_t>(unwrapped, unwrapped + 16));
  wrapped[5] ^= 1;
  EXPECT_EQ(-1, srt::KoviCrypt_UnwrapKey(srt::KoviCrypt_OpenSslProvider(), kek.data(), kek.size(), wrapped, 24,
                                         unwrapped));
  EXPECT_EQ(std::vector<uint8_t>(16, 0), std::vector<uint8_t>(unwrapped, unwrapped + 16)) << "zeroed on failure";
  EXPECT_EQ(-1, srt::KoviCrypt_WrapKey(srt::KoviCrypt_OpenSslProvider(), kek.data(), kek.size(), key.data(), 12,
                                       wrapped));
}

TEST(KoviCryptContext, SenderMessageAndRoundTripPerKeyLengthAndCipher) {
  struct Case {
    size_t keyLength;
    bool gcm;
  };
  for (const Case c : {Case{16, false}, Case{24, false}, Case{32, false}, Case{16, true}, Case{32, true}}) {
    SCOPED_TRACE(std::to_string(c.keyLength) + (c.gcm ? " GCM" : " CTR"));
    KcPair pair;
    ASSERT_EQ(0, srt::KoviCrypt_NewContext(KcConfig(true, c.keyLength, c.gcm), &pair.tx));
    ASSERT_EQ(0, srt::KoviCrypt_NewContext(KcConfig(false, c.keyLength, c.gcm), &pair.rx));
    const std::vector<std::vector<uint8_t>> km = pair.Upkeep();
    ASSERT_EQ(1u, km.size()) << "the first key is due at once";
    ASSERT_EQ(24 + 16 + c.keyLength, km[0].size());
    const std::vector<uint8_t> head(km[0].begin(), km[0].begin() + 16);
    EXPECT_EQ((std::vector<uint8_t>{0x12, 0x20, 0x29, 1, 0, 0, 0, 0, static_cast<uint8_t>(c.gcm ? 4 : 2),
                                    static_cast<uint8_t>(c.gcm ? 1 : 0), 2, 0, 0, 0, 4,
                                    static_cast<uint8_t>(c.keyLength / 4)}),
              head);
    EXPECT_TRUE(pair.Upkeep().empty()) << "handed out once";
    ASSERT_EQ(0, srt::KoviCrypt_Rx_KeyMaterial(pair.rx, km[0].data(), km[0].size()));
    ASSERT_EQ(0, srt::KoviCrypt_Rx_KeyMaterial(pair.rx, km[0].data(), km[0].size())) << "a repeat is accepted";

    KcPacket packet(0x12345678, srt::KoviCrypt_Tx_KeyFlags(pair.tx), 1316, 0x5A);
    const int sent = srt::KoviCrypt_Tx_Encrypt(pair.tx, packet.header, packet.payload.data(), 1316);
    ASSERT_EQ(c.gcm ? 1332 : 0, sent);
    EXPECT_NE(std::vector<uint8_t>(1316, 0x5A), std::vector<uint8_t>(packet.payload.begin(), packet.payload.begin() + 1316))
        << "encrypted in place";
    const size_t wireLength = c.gcm ? 1332 : 1316;
    ASSERT_EQ(1316, srt::KoviCrypt_Rx_Data(pair.rx, packet.header, packet.payload.data(), wireLength));
    EXPECT_EQ(std::vector<uint8_t>(1316, 0x5A), std::vector<uint8_t>(packet.payload.begin(), packet.payload.begin() + 1316));
  }
}

TEST(KoviCryptContext, GcmAuthenticatesPayloadAndHeader) {
  KcPair pair;
  ASSERT_EQ(0, srt::KoviCrypt_NewContext(KcConfig(true, 16, true), &pair.tx));
  ASSERT_EQ(0, srt::KoviCrypt_NewContext(KcConfig(false, 16, true), &pair.rx));
  const std::vector<std::vector<uint8_t>> km = pair.Upkeep();
  ASSERT_EQ(0, srt::KoviCrypt_Rx_KeyMaterial(pair.rx, km[0].data(), km[0].size()));
  for (int tamper : {0, 1}) {
    KcPacket packet(77, 1, 100, 0x11);
    ASSERT_EQ(116, srt::KoviCrypt_Tx_Encrypt(pair.tx, packet.header, packet.payload.data(), 100));
    if (tamper == 0) packet.payload[40] ^= 0x01;
    if (tamper == 1) packet.header[2] += 1;  // the timestamp
    EXPECT_LT(srt::KoviCrypt_Rx_Data(pair.rx, packet.header, packet.payload.data(), 116), 0) << tamper;
  }
}

TEST(KoviCryptContext, LegacyNonceUsesOnlyTheTopOfTheSequence) {
  // Two packets whose sequence numbers differ in the low 16 bits: with the legacy form they
  // share the nonce, so the same plaintext gives the same ciphertext; with the current form not.
  for (bool legacy : {true, false}) {
    KcPair pair;
    ASSERT_EQ(0, srt::KoviCrypt_NewContext(KcConfig(true, 16, true), &pair.tx));
    srt::KoviCrypt_SetLegacyPeer(pair.tx, legacy);
    KcPacket first(0x00010001, 1, 64, 0x33);
    KcPacket second(0x00010002, 1, 64, 0x33);
    ASSERT_EQ(80, srt::KoviCrypt_Tx_Encrypt(pair.tx, first.header, first.payload.data(), 64));
    ASSERT_EQ(80, srt::KoviCrypt_Tx_Encrypt(pair.tx, second.header, second.payload.data(), 64));
    EXPECT_EQ(legacy, std::equal(first.payload.begin(), first.payload.begin() + 64, second.payload.begin())) << legacy;
  }
}

TEST(KoviCryptContext, ReceiverRefusesMalformedAndForeignMessages) {
  KcPair pair;
  ASSERT_EQ(0, srt::KoviCrypt_NewContext(KcConfig(true, 16, false), &pair.tx));
  ASSERT_EQ(0, srt::KoviCrypt_NewContext(KcConfig(false, 16, false), &pair.rx));
  const std::vector<uint8_t> good = pair.Upkeep()[0];
  ASSERT_EQ(0, srt::KoviCrypt_Rx_KeyMaterial(pair.rx, good.data(), good.size()));

  struct Case {
    const char* name;
    size_t at;
    uint8_t value;
  };
  for (const Case& c : {Case{"salt length byte 5", 14, 5}, Case{"key length byte 5", 15, 5},
                        Case{"signature", 1, 0x21}, Case{"no key flags", 3, 0},
                        Case{"GCM cipher with CTR authentication", 8, 4}, Case{"encapsulation", 10, 1}}) {
    std::vector<uint8_t> bad = good;
    bad[c.at] = c.value;
    EXPECT_EQ(-1, srt::KoviCrypt_Rx_KeyMaterial(pair.rx, bad.data(), bad.size())) << c.name;
  }
  EXPECT_EQ(-1, srt::KoviCrypt_Rx_KeyMaterial(pair.rx, good.data(), 16)) << "header only";
  EXPECT_EQ(-1, srt::KoviCrypt_Rx_KeyMaterial(pair.rx, good.data(), good.size() - 4)) << "length mismatch";

  // Under another passphrase: the keys do not unwrap, the current key keeps working.
  KcPair other;
  ASSERT_EQ(0, srt::KoviCrypt_NewContext(KcConfig(true, 16, false, "another-passphrase"), &other.tx));
  const std::vector<uint8_t> foreign = other.Upkeep()[0];
  EXPECT_EQ(srt::KOVICRYPT_ERR_BADSECRET, srt::KoviCrypt_Rx_KeyMaterial(pair.rx, foreign.data(), foreign.size()));
  KcPacket packet(5, 1, 32, 0x44);
  ASSERT_EQ(0, srt::KoviCrypt_Tx_Encrypt(pair.tx, packet.header, packet.payload.data(), 32));
  ASSERT_EQ(32, srt::KoviCrypt_Rx_Data(pair.rx, packet.header, packet.payload.data(), 32));
  EXPECT_EQ(0x44, packet.payload[31]);

  // An AES-GCM message to an AES-CTR receiver; a packet for the odd key, never keyed.
  KcPair gcm;
  ASSERT_EQ(0, srt::KoviCrypt_NewContext(KcConfig(true, 16, true), &gcm.tx));
  const std::vector<uint8_t> gcmKm = gcm.Upkeep()[0];
  EXPECT_EQ(srt::KOVICRYPT_ERR_CIPHER, srt::KoviCrypt_Rx_KeyMaterial(pair.rx, gcmKm.data(), gcmKm.size()));
  KcPacket odd(6, 2, 32, 0x44);
  EXPECT_EQ(0, srt::KoviCrypt_Rx_Data(pair.rx, odd.header, odd.payload.data(), 32));
}

TEST(KoviCryptContext, ScheduleAnnouncesSwitchesAndRetiresKeys) {
  srt::KoviCryptConfig config = KcConfig(true, 32, false);
  config.kmRefreshRate = 100;
  config.kmPreAnnounce = 20;
  KcPair pair;
  ASSERT_EQ(0, srt::KoviCrypt_NewContext(config, &pair.tx));
  ASSERT_EQ(0, srt::KoviCrypt_NewContext(KcConfig(false, 32, false), &pair.rx));
  const std::vector<uint8_t> first = pair.Upkeep()[0];
  ASSERT_EQ(0, srt::KoviCrypt_Rx_KeyMaterial(pair.rx, first.data(), first.size()));

  // Packet k (from 1) with the schedule run after it, as the SRT layer does.
  std::vector<int> flags;
  std::vector<std::pair<int, size_t>> announcements;  // after which packet, message length
  for (int k = 1; k <= 300; ++k) {
    const int keyFlags = srt::KoviCrypt_Tx_KeyFlags(pair.tx);
    KcPacket packet(k, keyFlags, 32, static_cast<uint8_t>(k));
    ASSERT_EQ(0, srt::KoviCrypt_Tx_Encrypt(pair.tx, packet.header, packet.payload.data(), 32));
    ASSERT_EQ(32, srt::KoviCrypt_Rx_Data(pair.rx, packet.header, packet.payload.data(), 32)) << k;
    ASSERT_EQ(static_cast<uint8_t>(k), packet.payload[0]) << k;
    flags.push_back(keyFlags);
    for (const std::vector<uint8_t>& km : pair.Upkeep()) {
      announcements.emplace_back(k, km.size());
      ASSERT_EQ(0, srt::KoviCrypt_Rx_KeyMaterial(pair.rx, km.data(), km.size()));
    }
  }
  // The first key counts from 1: announced after its 80th packet, used up after its 100th.
  ASSERT_GE(announcements.size(), 2u);
  EXPECT_EQ(std::make_pair(80, size_t{24 + 16 + 64}), announcements[0]) << "both keys, 104 bytes";
  EXPECT_EQ(1, flags[99]);
  EXPECT_EQ(2, flags[100]);
  // The next announcement comes from the odd key's count, 81 packets after the switch.
  EXPECT_EQ(100 + 81, announcements[1].first);
  EXPECT_EQ(1, flags[100 + 101]);
}

TEST(KoviCryptContext, SingleStepsOfTheScheduleAndTheirRefusals) {
  KcPair pair;
  ASSERT_EQ(0, srt::KoviCrypt_NewContext(KcConfig(true, 16, false), &pair.tx));
  ASSERT_EQ(0, srt::KoviCrypt_NewContext(KcConfig(false, 16, false), &pair.rx));
  const std::vector<uint8_t> first = pair.Upkeep()[0];
  ASSERT_EQ(0, srt::KoviCrypt_Rx_KeyMaterial(pair.rx, first.data(), first.size()));
  EXPECT_EQ(-1, srt::KoviCrypt_Tx_SwitchKey(pair.tx)) << "no alternate key yet";
  EXPECT_EQ(-1, srt::KoviCrypt_Tx_RetireKey(pair.tx)) << "nothing to retire";

  ASSERT_EQ(0, srt::KoviCrypt_Tx_PreAnnounce(pair.tx));
  const std::vector<std::vector<uint8_t>> announced = pair.Upkeep();
  ASSERT_EQ(1u, announced.size());
  EXPECT_EQ(72u, announced[0].size()) << "both 16-byte keys";
  ASSERT_EQ(0, srt::KoviCrypt_Rx_KeyMaterial(pair.rx, announced[0].data(), announced[0].size()));
  ASSERT_EQ(0, srt::KoviCrypt_Tx_SwitchKey(pair.tx));
  EXPECT_EQ(2, srt::KoviCrypt_Tx_KeyFlags(pair.tx));
  EXPECT_EQ(-1, srt::KoviCrypt_Tx_SwitchKey(pair.tx)) << "never back to the deprecated key";
  // The schedule run again before a packet used the new key does not switch back either.
  pair.Upkeep();
  pair.Upkeep();
  EXPECT_EQ(2, srt::KoviCrypt_Tx_KeyFlags(pair.tx));

  // Upkeep and encryption in one call; the receiver holds both keys.
  KcPacket packet(7, 2, 100, 0x33);
  const uint8_t* messages[2] = {};
  size_t lengths[2] = {};
  int due = -1;
  ASSERT_EQ(0, srt::KoviCrypt_Tx_PrepareAndEncrypt(pair.tx, packet.header, packet.payload.data(), 100, messages,
                                                   lengths, 2, &due));
  EXPECT_EQ(0, due);
  ASSERT_EQ(100, srt::KoviCrypt_Rx_Data(pair.rx, packet.header, packet.payload.data(), 100));
  EXPECT_EQ(std::vector<uint8_t>(100, 0x33), std::vector<uint8_t>(packet.payload.begin(), packet.payload.begin() + 100));

  ASSERT_EQ(0, srt::KoviCrypt_Tx_RetireKey(pair.tx));
  EXPECT_EQ(-1, srt::KoviCrypt_Tx_RetireKey(pair.tx));
  EXPECT_EQ(-1, srt::KoviCrypt_Tx_PreAnnounce(pair.rx)) << "a receiver has no schedule";
}

TEST(KoviCryptContext, DirectKeyScratchAreaAndTheGenericProvider) {
  KcPair pair;
  ASSERT_EQ(0, srt::KoviCrypt_NewContext(KcConfig(true, 16, false), &pair.tx));
  const auto encrypted = [&]() {
    KcPacket packet(9, 1, 64, 0x44);
    EXPECT_EQ(0, srt::KoviCrypt_Tx_Encrypt(pair.tx, packet.header, packet.payload.data(), 64));
    return std::vector<uint8_t>(packet.payload.begin(), packet.payload.begin() + 64);
  };
  const std::vector<uint8_t> generated = encrypted();
  const std::vector<uint8_t> sek = KcHexBytes("000102030405060708090a0b0c0d0e0f");
  ASSERT_EQ(0, srt::KoviCrypt_SetSek(pair.tx, 0, sek.data(), sek.size()));
  const std::vector<uint8_t> direct = encrypted();
  EXPECT_NE(generated, direct);
  ASSERT_EQ(0, srt::KoviCrypt_SetSek(pair.tx, 0, sek.data(), sek.size()));
  EXPECT_EQ(direct, encrypted()) << "the same key, salt and packet";
  EXPECT_EQ(-1, srt::KoviCrypt_SetSek(pair.tx, 2, sek.data(), sek.size()));
  EXPECT_EQ(-1, srt::KoviCrypt_SetSek(pair.tx, 1, sek.data(), 20));

  size_t scratchLength = 0;
  EXPECT_NE(nullptr, srt::KoviCrypt_ScratchArea(pair.tx, &scratchLength));
  EXPECT_GE(scratchLength, 1500u + 16u);
  EXPECT_EQ(nullptr, srt::KoviCrypt_ScratchArea(nullptr, &scratchLength));

  // Without real primitives a sender cannot wrap its key; a receiver cannot unwrap one.
  srt::KoviCryptConfig generic = KcConfig(true, 16, false);
  generic.provider = srt::KoviCrypt_GenericProvider();
  KcPair bare;
  EXPECT_GT(0, srt::KoviCrypt_NewContext(generic, &bare.tx));
  generic.flags = srt::KOVICRYPT_CFG_FLAG_CRYPTO;
  ASSERT_EQ(0, srt::KoviCrypt_NewContext(generic, &bare.rx));
  KcPair real;
  ASSERT_EQ(0, srt::KoviCrypt_NewContext(KcConfig(true, 16, false), &real.tx));
  const std::vector<uint8_t> message = real.Upkeep()[0];
  EXPECT_GT(0, srt::KoviCrypt_Rx_KeyMaterial(bare.rx, message.data(), message.size()));
}

}  // namespace
