/*
 * Checks five kinds of CRC against three independent sources: published-style check values in a
 * table, a slow model that works bit by bit, and checksums stored in files written by gzip and
 * ffmpeg. The table kKinds drives most tests, so a kind added there is picked up by their loops.
 * The model is first held to the check values and then serves as reference for longer data and for
 * input fed in parts. The last two tests run the external programs and fail when one of them
 * cannot be run.
 */
#include "zvmaf/common/zvmaf_crc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zvmaf_files.h"

namespace {

using zvmaf::CRC;

// A bit-at-a-time model of each kind, written from the parameter sets alone.
struct Kind {
  CRC::Type type;
  const char* name;
  uint32_t check;  // over "123456789"
  // The checksum before a byte is fed, with the final step applied: for 32_CRC, 0xFFFFFFFF ^
  // 0xFFFFFFFF = 0.
  uint32_t start;
  // Eight digits for the 16-bit kinds too, padded with zeros.
  const char* checkHex;
  int width;
  uint32_t polynomial;
  uint32_t initial;
  // When set, bits are taken from each byte lowest first and the register is mirrored at the end.
  bool reflected;
  uint32_t finalXor;
};

const Kind kKinds[] = {
    {CRC::TYPE_32_CRC, "32_CRC", 0xCBF43926, 0, "CBF43926", 32, 0x04C11DB7, 0xFFFFFFFF, true, 0xFFFFFFFF},
    {CRC::TYPE_32_VTARVEL, "32_VTARVEL", 0x0376E6E7, 0xFFFFFFFF, "0376E6E7", 32, 0x04C11DB7, 0xFFFFFFFF,
     false, 0},
    {CRC::TYPE_16_8005, "16_8005", 0xBB3D, 0, "0000BB3D", 16, 0x8005, 0, true, 0},
    {CRC::TYPE_16_CCITT, "16_CCITT", 0x29B1, 0xFFFF, "000029B1", 16, 0x1021, 0xFFFF, false, 0},
    {CRC::TYPE_16_XMODEM, "16_XMODEM", 0x0C73, 0, "00000C73", 16, 0x8408, 0, true, 0},
};

// Shifts left for all kinds and mirrors the register afterwards for reflected ones. The initial
// value is not mirrored, which is right as long as reflected kinds start from all zeros or all
// ones, as those in the table do.
uint32_t ModelCRC(const Kind& k, const uint8_t* data, size_t length) {
  // Shifting a 32-bit value by 32 is undefined, so the full width has its own case. For 16 the
  // result is 0xFFFF.
  const uint32_t mask = k.width == 32 ? 0xFFFFFFFFu : (1u << k.width) - 1;
  uint32_t reg = k.initial;
  for (size_t i = 0; i < length; ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      // For the character '1', 0x31 or 00110001, a reflected kind sees a 1 first and the others a
      // 0.
      const int dataBit = k.reflected ? (data[i] >> bit) & 1 : (data[i] >> (7 - bit)) & 1;
      // Must be read before the shift, which pushes this bit out.
      const int top = (reg >> (k.width - 1)) & 1;
      reg = (reg << 1) & mask;
      // The data bit is combined with the top bit, so the message needs no extra zero bits at its
      // end.
      if (top ^ dataBit) reg ^= k.polynomial;
    }
  }
  if (k.reflected) {
    uint32_t reflected = 0;
    for (int i = 0; i < k.width; ++i) {
      // With width 16, bit 0 moves to bit 15 and bit 15 to bit 0.
      if ((reg >> i) & 1) reflected |= 1u << (k.width - 1 - i);
    }
    reg = reflected;
  }
  return (reg ^ k.finalXor) & mask;
}

// The same seed gives the same bytes on each run, so a failure can be repeated. Unsigned
// arithmetic wraps by definition, and the top byte is taken because the low bits of such a
// generator repeat early.
std::vector<uint8_t> PseudoRandomBytes(size_t length, uint32_t seed) {
  std::vector<uint8_t> bytes(length);
  for (uint8_t& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return bytes;
}

const std::string kCheckInput = "123456789";

TEST(CRC, CheckValuesOfEveryKind) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    // Ties the model to the table first, since later tests trust it as the reference.
    EXPECT_EQ(ModelCRC(k, reinterpret_cast<const uint8_t*>(kCheckInput.data()), 9), k.check);
    EXPECT_EQ(CRC::Compute(kCheckInput, k.type), k.check);
    EXPECT_EQ(CRC::Compute(kCheckInput.data(), 9, k.type), k.check);
    EXPECT_EQ(CRC::ComputeHexString(kCheckInput, k.type), k.checkHex);
    // No input still gives the full eight digits.
    EXPECT_EQ(CRC::ComputeHexString(kCheckInput.data(), 0, k.type).size(), 8u);

    CRC crc(k.type);
    EXPECT_EQ(crc.GetType(), k.type);
    EXPECT_STREQ(crc.TypeToString(), k.name);
    EXPECT_EQ(crc.GetChecksum(), k.start);
    EXPECT_EQ(CRC::Compute(kCheckInput.data(), 0, k.type), k.start);
    uint32_t last = 0;
    // One byte per call shows that state carries over. Each return value is already a finished
    // checksum, yet the next call continues correctly from there.
    for (char c : kCheckInput) last = crc.ProcessBytes(&c, 1);
    EXPECT_EQ(last, k.check);
    EXPECT_EQ(crc.GetChecksum(), k.check);
  }
}

TEST(CRC, MatchesTheBitwiseModelForEveryLengthAndSplit) {
  // Lengths around the eight-byte rounds of the unrolled loop, fed whole and in two parts.
  const std::vector<uint8_t> data = PseudoRandomBytes(1100, 7);
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    for (size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 31, 33, 64, 1100}) {
      const uint32_t expected = ModelCRC(k, data.data(), length);
      ASSERT_EQ(CRC::Compute(data.data(), length, k.type), expected) << length;
      CRC crc(k.type);
      // Up to length 40 each split point is tried; beyond that the step is 13, so 64 is split at
      // 0, 13, 26, 39 and 52. A split at 0 or at the full length makes one of the parts empty.
      for (size_t split = 0; split <= length; split += (length > 40 ? 13 : 1)) {
        // One object serves all splits, so the register must be back at its start before each.
        crc.Reset();
        crc.ProcessBytes(data.data(), split);
        ASSERT_EQ(crc.ProcessBytes(data.data() + split, length - split), expected)
            << length << " split at " << split;
      }
    }
  }
}

TEST(CRC, EmptyInputChangesNothingAndResetStartsOver) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    CRC crc(k.type);
    // A null pointer is accepted when the length is 0. The casts here and below choose the void
    // and the byte overload.
    EXPECT_EQ(crc.ProcessBytes(static_cast<const void*>(nullptr), 0), k.start);
    const uint32_t sum = crc.ProcessBytes(std::string("abc"));
    EXPECT_EQ(crc.ProcessBytes(static_cast<const uint8_t*>(nullptr), 0), sum);
    EXPECT_EQ(crc.ProcessBytes("xyz", 0), sum);
    EXPECT_EQ(crc.GetChecksum(), sum);
    EXPECT_TRUE(crc.Reset());
    EXPECT_EQ(crc.GetChecksum(), k.start);
    // The same sum as the first time shows that nothing of the earlier input outlived the reset.
    EXPECT_EQ(crc.ProcessBytes(std::string("abc")), sum);
  }
}

TEST(CRC, TypeNames) {
  EXPECT_STREQ(CRC::TypeToString(CRC::TYPE_UNSET), "UNSET");
  testing::internal::CaptureStderr();
  // An unknown value is reported and named INVALID, whereas constructing or computing with an
  // unsupported one ends the process.
  EXPECT_STREQ(CRC::TypeToString(static_cast<CRC::Type>('NONE')), "INVALID");
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("ERROR:"), std::string::npos);
  EXPECT_NE(report.find("TypeToString(): FIXME: UnSupported CRCTYPE.\n"), std::string::npos);
}

TEST(CRC, SelfTestPassesAndSpeaksOnlyWhenVerbose) {
  testing::internal::CaptureStdout();
  EXPECT_TRUE(CRC::UnitTest(false));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  testing::internal::CaptureStdout();
  EXPECT_TRUE(CRC::UnitTest(true));
  const std::string report = testing::internal::GetCapturedStdout();
  // The self-test prints numbers without leading zeros, hence 0x376E6E7 here against "0376E6E7"
  // from ComputeHexString.
  for (const char* line :
       {"CRC NULL Checksum Success.\n", "TestVector:0 Success CRC32=0xCBF43926\n",
        "TestVector:0 Success CRC32QV=0x376E6E7\n", "TestVector:0 Success CRC168005=0xBB3D\n",
        "TestVector:0 Success.\n", "TestVector:1 Success.\n"}) {
    EXPECT_NE(report.find(line), std::string::npos) << line << report;
  }
  EXPECT_EQ(report.find("Failed"), std::string::npos) << report;
}

TEST(CRCDeathTest, UnsupportedTypeIsFatal) {
  EXPECT_DEATH(CRC crc(CRC::TYPE_UNSET), "CRC\\(\\): UnSupported CRCType\\. FixMe!\n.*ABORTING\\.");
}

TEST(CRCDeathTest, ComputeOfAnUnknownTypeIsFatal) {
  EXPECT_DEATH(CRC::Compute(kCheckInput, static_cast<CRC::Type>(0x16800501)), "UnSupported CRCType");
}

// ---------------------------------------------------------------------------------------
// Against checksums that other tools wrote.

class ToolOutput : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
    char pattern[] = "/tmp/zvmaf_crc_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp; dir_ is then still empty and there is nothing to
    // remove.
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  static std::vector<uint8_t> ReadFile(const std::string& path) { return zvmaf_test::ReadFileBytes(path); }

  std::string dir_;
};

TEST_F(ToolOutput, Crc32MatchesTheGzipTrailer) {
  std::vector<uint8_t> data = PseudoRandomBytes(70000, 99);
  const std::string text = "Lumenar gzip check\n";
  data.insert(data.end(), text.begin(), text.end());
  const std::string input = dir_ + "/input.bin";
  {
    // The inner scope closes the file, so all the bytes are written out before gzip reads it.
    std::ofstream out(input, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), data.size());
  }
  ASSERT_EQ(std::system(("gzip -n -c '" + input + "' > '" + input + ".gz'").c_str()), 0);
  const std::vector<uint8_t> gz = ReadFile(input + ".gz");
  // A gzip file has at least a 10-byte header and an 8-byte trailer.
  ASSERT_GE(gz.size(), 18u);
  // The trailer: CRC-32 and input length, both little-endian.
  const uint8_t* trailer = gz.data() + gz.size() - 8;
  // The highest byte is widened before its shift, because as an int a value of 0x80 or more would
  // reach the sign bit.
  const uint32_t crc =
      trailer[0] | trailer[1] << 8 | trailer[2] << 16 | static_cast<uint32_t>(trailer[3]) << 24;
  const uint32_t length =
      trailer[4] | trailer[5] << 8 | trailer[6] << 16 | static_cast<uint32_t>(trailer[7]) << 24;
  // A matching length confirms that the trailer was found in the right place before its checksum
  // is trusted.
  ASSERT_EQ(length, data.size());
  EXPECT_EQ(CRC::Compute(data.data(), data.size(), CRC::TYPE_32_CRC), crc);
}

// The first complete section of `pid` in a transport stream, or an empty vector.
std::vector<uint8_t> FindSection(const std::vector<uint8_t>& ts, uint16_t pid) {
  // Transport packets are 188 bytes long; an incomplete one at the end is ignored.
  for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
    const uint8_t* packet = ts.data() + at;
    if (packet[0] != 0x47) return {};
    const bool unitStart = (packet[1] & 0x40) != 0;
    const uint16_t packetPid = static_cast<uint16_t>((packet[1] & 0x1F) << 8 | packet[2]);
    // Needs a packet of this PID in which a section starts and which has a payload, the 0x10 bit.
    if (!unitStart || packetPid != pid || (packet[3] & 0x10) == 0) continue;
    size_t offset = 4;
    // The optional adaptation field is one length byte plus that many bytes.
    if ((packet[3] & 0x20) != 0) offset += 1 + packet[4];
    if (offset >= 188) continue;
    // The pointer byte says how many bytes of an earlier section come before the new one.
    offset += 1 + packet[offset];  // pointer field
    if (offset + 3 > 188) continue;
    // The 12-bit length counts what follows the first three bytes: a stored 13 means 16 bytes in
    // all.
    const size_t length = 3 + ((packet[offset + 1] & 0x0F) << 8 | packet[offset + 2]);
    // A section that runs on into the next packet is passed over, not put together.
    if (offset + length > 188) continue;
    return std::vector<uint8_t>(packet + offset, packet + offset + length);
  }
  return {};
}

TEST_F(ToolOutput, Crc32Mpeg2MatchesTransportStreamSections) {
  const std::string ts = dir_ + "/out.ts";
  const std::string command =
      "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=size=64x64:rate=1 "
      "-t 1 -c:v mpeg2video -f mpegts '" +
      ts + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::vector<uint8_t> stream = ReadFile(ts);
  ASSERT_GE(stream.size(), 188u * 3);

  const std::vector<uint8_t> pat = FindSection(stream, 0);
  // Eight header bytes, one 4-byte program entry and the 4-byte checksum make 16.
  ASSERT_GE(pat.size(), 16u);
  ASSERT_EQ(pat[0], 0x00);  // program_association_section
  uint16_t pmtPid = 0;
  // Walks the entries between header and checksum. Program number 0 names the network PID, not a
  // program, so it is skipped.
  for (size_t i = 8; i + 4 <= pat.size() - 4; i += 4) {
    if ((pat[i] << 8 | pat[i + 1]) != 0) {
      pmtPid = static_cast<uint16_t>((pat[i + 2] & 0x1F) << 8 | pat[i + 3]);
      break;
    }
  }
  ASSERT_NE(pmtPid, 0);
  const std::vector<uint8_t> pmt = FindSection(stream, pmtPid);
  ASSERT_GE(pmt.size(), 16u);
  ASSERT_EQ(pmt[0], 0x02);  // TS_program_map_section

  for (const std::vector<uint8_t>* section : {&pat, &pmt}) {
    const size_t body = section->size() - 4;
    const uint8_t* end = section->data() + body;
    // Sections store the checksum with the high byte first, the reverse of the gzip trailer.
    const uint32_t stored = static_cast<uint32_t>(end[0]) << 24 | end[1] << 16 | end[2] << 8 | end[3];
    EXPECT_EQ(CRC::Compute(section->data(), body, CRC::TYPE_32_VTARVEL), stored);
    // Run over the whole section, stored checksum included, the register ends at zero.
    EXPECT_EQ(CRC::Compute(section->data(), section->size(), CRC::TYPE_32_VTARVEL), 0u);
  }
}

}  // namespace
