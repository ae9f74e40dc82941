/*
 * Checks the QVTP cipher wrapper through the sizes and pad counts it reports, its agreement with
 * the openssl command line tool, its round trips and its refusals. The helpers open a Crypto for
 * one direction under a given key and make an output buffer that later calls refill. Encrypting
 * rounds a message up to whole 16-byte blocks and reports the number of bytes added. Decrypting
 * leaves those bytes in place, so whoever strips them needs the pad count from the encrypting
 * side.
 */
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_crypto.h"

#include <gtest/gtest.h>

#include <string>

#include "zvmaf_command.h"
#include "zvmaf_koviqvtp_test_helpers.h"

namespace zvmaf {
namespace koviqvtp {
namespace {

using zvmaf_test::HexOf;
using zvmaf_test::RandomBytes;

SharedPointer<Crypto> OpenedCrypto(const std::string& key, int32_t mode) {
  Crypto::OpenParams params;
  params.key = key;
  params.cipherMode = mode;
  SharedPointer<Crypto> crypto;
  EXPECT_TRUE(Crypto::Create(crypto, params));
  return crypto;
}

std::string BufferBytes(const SharedPointer<Buffer::Realloc>& buffer) {
  return std::string(reinterpret_cast<const char*>(buffer->GetBufferPtr()), buffer->GetBufferSize());
}

SharedPointer<Buffer::Realloc> NewCryptoBuffer() {
  SharedPointer<Buffer::Realloc> buffer;
  // 1504 bytes exceed the largest output in these tests, the 1392 bytes that an input of 1377
  // grows to.
  EXPECT_TRUE(Buffer::Realloc::Create(buffer, 1504));
  return buffer;
}

// The pad is the distance to the next multiple of 16: 100 gives 112 and 12. 1376 is already 86
// blocks and gets none, where PKCS#7 would add a whole block.
TEST(QvtpCrypto, PadsToWholeBlocksButLeavesAWholeBlockInputAsItIs) {
  const auto encrypt = OpenedCrypto(RandomBytes(16), Crypto::CIPHER_MODE_ENCRYPT);
  ASSERT_TRUE(encrypt.HasObject());
  struct Case {
    size_t size;
    size_t out;
    uint64_t pad;
  } cases[] = {{1376, 1376, 0}, {100, 112, 12}, {0, 0, 0}, {1, 16, 15}, {16, 16, 0}, {1377, 1392, 15}};
  auto buffer = NewCryptoBuffer();
  for (const auto& c : cases) {
    const std::string plain = RandomBytes(c.size);
    // 99 is no possible count, so a pad left unwritten shows even where 0 is expected.
    uint64_t pad = 99;
    ASSERT_EQ(encrypt->Encrypt(buffer, reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), &pad), 0);
    EXPECT_EQ(buffer->GetBufferSize(), c.out) << c.size;
    EXPECT_EQ(pad, c.pad) << c.size;
  }
}

TEST(QvtpCrypto, IsPlainAESECBThatOpenSSLsToolDeciphers) {
  // The explicit length is needed because the key starts with a zero byte, which would otherwise
  // end the string at once.
  const std::string key("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 16);
  const auto encrypt = OpenedCrypto(key, Crypto::CIPHER_MODE_ENCRYPT);
  const std::string plain = RandomBytes(100);
  auto buffer = NewCryptoBuffer();
  ASSERT_EQ(encrypt->Encrypt(buffer, reinterpret_cast<const uint8_t*>(plain.data()), plain.size()), 0);
  // With -nopad the tool hands back the pad bytes instead of stripping them, so their values are
  // compared too.
  const auto tool = zvmaf_test::RunCommand("openssl enc -d -aes-128-ecb -K " + HexOf(key) + " -nopad", BufferBytes(buffer));
  ASSERT_EQ(tool.exitCode, 0);
  // 100 bytes need 12 more to reach 112, and each added byte holds that count, 0x0c.
  EXPECT_EQ(tool.out, plain + std::string(12, '\x0c'));
}

TEST(QvtpCrypto, DecryptsWhatItEncryptedForEachKeySizeAndKeepsThePadBytes) {
  for (size_t keySize : {16u, 24u, 32u}) {
    const std::string key = RandomBytes(keySize);
    const auto encrypt = OpenedCrypto(key, Crypto::CIPHER_MODE_ENCRYPT);
    const auto decrypt = OpenedCrypto(key, Crypto::CIPHER_MODE_DECRYPT);
    auto sealed = NewCryptoBuffer();
    auto opened = NewCryptoBuffer();
    for (size_t size : {100u, 1376u, 33u}) {
      const std::string plain = RandomBytes(size);
      uint64_t pad = 0;
      ASSERT_EQ(encrypt->Encrypt(sealed, reinterpret_cast<const uint8_t*>(plain.data()), size, &pad), 0);
      ASSERT_EQ(decrypt->Decrypt(opened, sealed->GetBufferPtr(), sealed->GetBufferSize()), 0);
      // Size 33 is sealed as 48 bytes and comes back with 15 bytes of value 15; 1376 comes back
      // with nothing added.
      EXPECT_EQ(BufferBytes(opened), plain + std::string(pad, static_cast<char>(pad))) << keySize << "/" << size;
    }
  }
}

TEST(QvtpCrypto, RefusesBadKeysModesPartialBlocksAndUseBeforeOpen) {
  auto buffer = NewCryptoBuffer();
  const uint8_t data[100] = {};

  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  SharedPointer<Crypto> crypto;
  Crypto::OpenParams badKey;
  // 20 bytes are 160 bits, which is no AES key size.
  badKey.key = RandomBytes(20);
  badKey.cipherMode = Crypto::CIPHER_MODE_DECRYPT;
  EXPECT_FALSE(Crypto::Create(crypto, badKey));
  EXPECT_FALSE(crypto.HasObject());
  Crypto::OpenParams noMode;
  noMode.key = RandomBytes(16);
  EXPECT_FALSE(Crypto::Create(crypto, noMode));
  // The reasons for a refusal go to standard error and the summary line to standard output, so
  // both are captured.
  const std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Open(): ZVMAF:KOVIQVTP:Crypto: Crypto key must be 128, 192, or 256 bits\n"), std::string::npos)
      << err;
  EXPECT_NE(err.find("ZVMAF:KOVIQVTP:Crypto: Must specify cipher mode\n"), std::string::npos) << err;
  EXPECT_NE(out.find("ZVMAF:KOVIQVTP:Crypto: Error 'ERROR' Opening QVTP Crypto.\n"), std::string::npos) << out;

  // Without padding a partial block cannot be deciphered: the output is left empty.
  const auto decrypt = OpenedCrypto(RandomBytes(16), Crypto::CIPHER_MODE_DECRYPT);
  // A size of 7 beforehand makes the check for 0 below prove that the failed call emptied the
  // buffer.
  buffer->Resize(7, false);
  testing::internal::CaptureStderr();
  EXPECT_EQ(decrypt->Decrypt(buffer, data, 100), -1);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(buffer->GetBufferSize(), 0u);
  EXPECT_NE(err.find("ZVMAF:KOVIQVTP:Crypto: Error finalizing decrypting data ("), std::string::npos) << err;
  // 96 bytes are exactly six blocks, so the same object must succeed right after its failure on
  // 100.
  EXPECT_EQ(decrypt->Decrypt(buffer, data, 96), 0) << "the library's error queue was left clean";

  SharedPointer<Crypto> closed;
  // Create without parameters succeeds but sets no key or mode, which gives an object that exists
  // and is not open.
  ASSERT_TRUE(Crypto::Create(closed));
  buffer->Resize(7, false);
  EXPECT_EQ(closed->Encrypt(buffer, data, 10), STATUS_UNOPENED);
  EXPECT_EQ(buffer->GetBufferSize(), 0u);
  EXPECT_EQ(closed->Decrypt(buffer, data, 16), STATUS_UNOPENED);
}

}  // namespace
}  // namespace koviqvtp
}  // namespace zvmaf
