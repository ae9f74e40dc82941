/*
 * Opens a Writer on a local URL, feeds it payloads and checks the datagrams byte by byte: header,
 * payload, parity and cipher. The tests that look at packets bind a receiver first, put its port
 * into the URL and read back what was written. The others capture stderr and stdout instead and
 * check status codes, log lines and that key digits stay out of the logs.
 */
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zvmaf_command.h"
#include "zvmaf_koviqvtp_test_helpers.h"

namespace zvmaf {
namespace koviqvtp {
namespace {

using zvmaf_test::HexOf;
using zvmaf_test::RandomBytes;
using zvmaf_test::UDPReceiver;

std::string WriterURL(uint16_t port, const std::string& query = "") {
  return "qvtp://127.0.0.1:" + std::to_string(port) + query;
}

// The expectation does not stop the test, so a failed Create still returns an empty pointer;
// callers assert HasObject before they write.
SharedPointer<Writer> OpenWriter(const std::string& url, const std::string& key = "") {
  Writer::OpenParams params;
  params.url = url;
  params.key = key;
  SharedPointer<Writer> writer;
  EXPECT_TRUE(Writer::Create(writer, params)) << url;
  return writer;
}

// Gives up at the first Receive that fails, so the result can be shorter than n. The caller has to
// check the count, as the first test does with 107.
std::vector<std::string> ReceiveN(UDPReceiver& receiver, size_t n) {
  std::vector<std::string> out;
  std::string d;
  while (out.size() < n && receiver.Receive(d)) out.push_back(d);
  return out;
}

TEST(QvtpWriter, SendsAHundredDataPacketsThenFiveParitiesThenTheNextGroup) {
  UDPReceiver receiver;
  auto writer = OpenWriter(WriterURL(receiver.Port()));
  ASSERT_TRUE(writer.HasObject());
  // Each write's datagrams are taken before the next write: no receive buffer overflows.
  std::vector<std::string> chunks;
  std::vector<std::string> got;
  for (int i = 0; i < 100; ++i) {
    chunks.push_back(RandomBytes(1376));
    ASSERT_EQ(writer->Write(chunks.back().data(), chunks.back().size()), STATUS_SUCCESS) << i;
    // With 5 columns of 20 rows the hundredth data packet completes the group, so that write
    // yields 6 datagrams: its own and 5 parities.
    for (const std::string& d : ReceiveN(receiver, i < 99 ? 1 : 6)) got.push_back(d);
  }
  EXPECT_EQ(writer->Write(chunks[0].data(), 0), STATUS_SUCCESS);
  const std::string odd = RandomBytes(1377);
  ASSERT_EQ(writer->Write(reinterpret_cast<const uint8_t*>(odd.data()), odd.size()), STATUS_SUCCESS);
  for (const std::string& d : ReceiveN(receiver, 2)) got.push_back(d);
  ASSERT_EQ(got.size(), 107u);
  for (size_t m = 0; m < 100; ++m) {
    ASSERT_EQ(got[m].size(), 1392u) << m;
    EXPECT_EQ(static_cast<uint8_t>(got[m][3]), m);
    EXPECT_EQ(got[m].substr(16), chunks[m]);
  }
  for (size_t k = 0; k < 5; ++k) {
    const std::string& parity = got[100 + k];
    ASSERT_EQ(parity.size(), 1408u);
    std::string sum(1392, '\0');
    // Parity k covers members k, k + 5 and so on up to k + 95, and covers them whole, header
    // included: the sum is 1392 bytes long, not 1376.
    for (size_t m = k; m < 100; m += 5) {
      for (size_t i = 0; i < sum.size(); ++i) sum[i] = static_cast<char>(sum[i] ^ got[m][i]);
    }
    EXPECT_EQ(parity.substr(16), sum) << k;
  }
  // Version 7, parity flag 1, group 0, member 0x64 = 100, 20 rows, 5 columns, length 0x0580 =
  // 1408. These eight bytes add up to 266, so the checksum is 266 - 256 = 0x0a; the pad is 0.
  EXPECT_EQ(HexOf(got[100].substr(0, 10)), "07010064140505800a00");
  // A write of 0 bytes sent nothing; 1377 bytes are a full chunk and a one-byte chunk.
  EXPECT_EQ(HexOf(got[105].substr(0, 8)), "0700010014050570");
  EXPECT_EQ(got[106].size(), 17u);
  EXPECT_EQ(got[106].substr(16), odd.substr(1376));
}

TEST(QvtpWriter, EncryptsWithTheURLsKeyInPlaceOfTheGivenOne) {
  UDPReceiver receiver;
  const std::string key = "000102030405060708090a0b0c0d0e0f";
  auto writer = OpenWriter(WriterURL(receiver.Port(), "?key=" + key), RandomBytes(32));
  ASSERT_TRUE(writer.HasObject());
  const std::string plain = RandomBytes(100);
  ASSERT_EQ(writer->Write(plain.data(), plain.size()), STATUS_SUCCESS);
  std::string d;
  ASSERT_TRUE(receiver.Receive(d));
  // 16 header bytes and 112 cipher bytes: 100 bytes are padded to the next multiple of 16, so the
  // header's pad byte reads 12, or 0x0c.
  ASSERT_EQ(d.size(), 128u);
  EXPECT_EQ(HexOf(d.substr(0, 10)), "070000001405008" "0a00c");
  // With -nopad the tool leaves the 12 pad bytes in its output, so they can be compared too.
  const auto tool = zvmaf_test::RunCommand("openssl enc -d -aes-128-ecb -K " + key + " -nopad", d.substr(16));
  ASSERT_EQ(tool.exitCode, 0);
  EXPECT_EQ(tool.out, plain + std::string(12, '\x0c'));
}

TEST(QvtpWriter, RefusesBadKeysAndURLsAndAnswersWhenClosed) {
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  Writer::OpenParams params;
  params.url = "qvtp://127.0.0.1:9?ttl=3";
  // 20 bytes fit no AES key size, so Create has to fail and leave the pointer empty.
  params.key = RandomBytes(20);
  SharedPointer<Writer> writer;
  EXPECT_FALSE(Writer::Create(writer, params));
  EXPECT_FALSE(writer.HasObject());
  Writer::OpenParams keyed;
  keyed.url = "qvtp://127.0.0.1:9/path?key=000102030405060708090a0b0c0d0e0f";
  EXPECT_FALSE(Writer::Create(writer, keyed));
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ZVMAF:KOVIQVTP:Utils: Crypto key must be 128, 192, or 256 bits\n"), std::string::npos) << err;
  EXPECT_NE(err.find("ZVMAF:KOVIQVTP:Writer: Parsing URL 'qvtp://127.0.0.1:9?ttl=3'.\n"), std::string::npos) << err;
  EXPECT_NE(err.find("ZVMAF:KOVIQVTP:Writer: Error 'ERROR' Opening Writer.\n"), std::string::npos) << err;
  EXPECT_NE(out.find("ZVMAF:KOVIQVTP:Writer: Error 'ERROR' Opening QVTP Writer "
                     "'qvtp://127.0.0.1:9/path?key=OBSCURED'.\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(err.find("0102030405"), std::string::npos) << err;
  EXPECT_EQ(out.find("0102030405"), std::string::npos) << out;

  Writer closed;
  EXPECT_EQ(closed.Write("x", 1), STATUS_UNOPENED);
}

TEST(QvtpWriter, LosesARefusedDatagramButKeepsWriting) {
  // No IPv4 address for ::1: the session never gets a destination and refuses every send.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  auto writer = OpenWriter("qvtp://[::1]:5000?ipstack=ipv4");
  ASSERT_TRUE(writer.HasObject());
  const std::string chunk = RandomBytes(1316);
  std::vector<Status> results;
  for (int i = 0; i < 210; ++i) results.push_back(writer->Write(chunk.data(), chunk.size()));
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(results[0], STATUS_SUCCESS);
  EXPECT_NE(results[0], STATUS_AGAIN);
  for (Status s : results) ASSERT_EQ(s, results[0]) << "each write goes through the encoder and is refused alike";
  size_t lines = 0;
  for (size_t at = err.find("Error writing"); at != std::string::npos; at = err.find("Error writing", at + 1)) ++lines;
  EXPECT_EQ(lines, 1u) << "one line for the run of refusals\n" << err;
  // 1316 payload bytes and a 16-byte header make the 1332 of the message.
  EXPECT_NE(err.find("ZVMAF:KOVIQVTP:Writer: nBytes=1316 Coutner=1 Error writing 1332 bytes: "), std::string::npos)
      << err;
}

}  // namespace
}  // namespace koviqvtp
}  // namespace zvmaf
