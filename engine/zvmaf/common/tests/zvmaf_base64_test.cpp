#include "zvmaf/common/zvmaf_base64.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf_command.h"

namespace zvmaf {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

const char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Runs a shell command and returns its standard output.
std::string Run(const std::string& command) { return zvmaf_test::RunCommand(command).out; }

// The command-line tool's encoding of `data` (standard or URL alphabet, padded).
std::string ToolEncode(const std::string& data, const char* tool) {
  char path[] = "/tmp/zvmaf_base64_test_XXXXXX";
  const int fd = ::mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  ::close(fd);
  std::string text = Run(std::string(tool) + " -w 0 " + path);
  ::unlink(path);
  return text;
}

// Sample inputs of every length class, all byte values included.
std::vector<std::string> Samples() {
  std::vector<std::string> samples;
  for (size_t n = 0; n <= 7; ++n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(0xF0 + i * 37));
    samples.push_back(s);
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  samples.push_back(all + all + "z");
  samples.push_back("The quick brown fox jumps over the lazy dog.");
  return samples;
}

struct AlphabetCase {
  uint32_t code;
  const char* name;
};

const AlphabetCase kAlphabets[] = {
    {Base64::ALPHABET_STD, "STD"},   {Base64::ALPHABET_URL, "URL"},   {Base64::ALPHABET_URL2, "URL2"},
    {Base64::ALPHABET_URL3, "URL3"}, {Base64::ALPHABET_XML, "XML"},   {Base64::ALPHABET_XML2, "XML2"},
    {Base64::ALPHABET_IMAP, "IMAP"}, {Base64::ALPHABET_HQX, "HQX"},   {Base64::ALPHABET_6PAK, "6PAK"},
};

// Every alphabet encodes as the system tools do, once each standard character is replaced by
// the alphabet's character of the same position; URL text is also checked against basenc.
TEST(Base64, AllNineAlphabetsAgreeWithTheSystemTools) {
  ASSERT_EQ(::system("command -v base64 >/dev/null && command -v basenc >/dev/null"), 0)
      << "coreutils' base64 and basenc are needed";
  const std::vector<std::string> samples = Samples();
  std::vector<std::string> toolTexts;
  for (const std::string& s : samples) toolTexts.push_back(ToolEncode(s, "base64"));
  for (size_t i = 0; i < samples.size(); ++i) {
    EXPECT_EQ(ToolEncode(samples[i], "basenc --base64url"),
              [&] {
                std::string t = toolTexts[i];
                for (char& c : t) c = c == '+' ? '-' : c == '/' ? '_' : c;
                return t;
              }())
        << "basenc disagrees with base64 on sample " << i;
  }

  for (const AlphabetCase& a : kAlphabets) {
    SCOPED_TRACE(a.name);
    Base64 padded;
    Base64 unpadded;
    ASSERT_EQ(padded.Open(a.code, '='), STATUS_SUCCESS);
    ASSERT_EQ(unpadded.Open(a.code), STATUS_SUCCESS);
    std::string alphabet;
    padded.GetAlphabet(alphabet);
    ASSERT_EQ(alphabet.size(), 64u);
    for (size_t i = 0; i < samples.size(); ++i) {
      std::string expected = toolTexts[i];
      for (char& c : expected) {
        if (c != '=') c = alphabet[std::strchr(kStd, c) - kStd];
      }
      std::string text;
      ASSERT_EQ(padded.Encode(text, samples[i]), STATUS_SUCCESS);
      EXPECT_EQ(text, expected) << "sample " << i;
      std::string bytes;
      ASSERT_EQ(padded.Decode(bytes, text), STATUS_SUCCESS);
      EXPECT_EQ(bytes, samples[i]) << "sample " << i;

      std::string bare = expected.substr(0, expected.find('='));
      ASSERT_EQ(unpadded.Encode(text, samples[i]), STATUS_SUCCESS);
      EXPECT_EQ(text, bare) << "sample " << i;
      ASSERT_EQ(unpadded.Decode(bytes, bare), STATUS_SUCCESS);
      EXPECT_EQ(bytes, samples[i]) << "sample " << i;
    }
  }
}

TEST(Base64, SelfTestAndLengthFormulas) {
  EXPECT_TRUE(Base64::UnitTests(false));
  const size_t padded[] = {0, 4, 4, 4, 8};
  const size_t unpadded[] = {0, 2, 3, 4, 6};
  for (size_t n = 0; n < 5; ++n) {
    EXPECT_EQ(Base64::EncodedLengthPadded(n), padded[n]) << n;
    EXPECT_EQ(Base64::EncodedLengthUnPadded(n), unpadded[n]) << n;
  }
}

TEST(Base64, ClosedObjectAndFailedOpens) {
  Base64 codec;
  EXPECT_TRUE(codec.IsPadded());
  EXPECT_EQ(codec.GetPadChar(), 0);
  EXPECT_EQ(codec.GetEncodedLength(1), 4u);
  std::string out = "x";
  EXPECT_EQ(codec.Encode(out, "abc"), STATUS_UNOPENED);
  EXPECT_EQ(codec.Decode(out, "YWJj"), STATUS_UNOPENED);

  struct Case {
    std::string alphabet;
    char pad;
    const char* message;
  };
  std::string dup = kStd;
  dup[1] = 'A';
  dup[2] = 'A';
  std::string space = kStd;
  space[10] = ' ';
  std::string high = kStd;
  high[5] = static_cast<char>(0x80);
  const Case cases[] = {
      {std::string(kStd).substr(0, 63), '=', "Alphabet Requires 63 non-zero characters.\n"},
      {std::string(kStd) + "!", '=', "Alphabet Requires 63 non-zero characters.\n"},
      {dup, '=', "Encoding Alphabet cannot have duplicate characters.\n"},
      {space, '=', "Space character cannot be in the Encoding Alphabet.\n"},
      {high, '=', "UINT8_C(0x80) cannot be in the Encoding Alphabet.\n"},
      {kStd, '+', "Padding character cannot be in the Encoding Alphabet.\n"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(codec.Open(Base64::ALPHABET_STD, '='), STATUS_SUCCESS);
    CaptureStderr();
    EXPECT_EQ(codec.Open(c.alphabet, c.pad), STATUS_INVALID_PARAMETERS) << c.message;
    const std::string err = GetCapturedStderr();
    const size_t first = err.find(c.message);
    EXPECT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find(c.message, first + 1), std::string::npos) << "reported twice: " << err;
    // A failed open leaves the object closed, even though it was open before.
    EXPECT_EQ(codec.Encode(out, "abc"), STATUS_UNOPENED);
  }

  ASSERT_EQ(codec.Open(Base64::ALPHABET_STD, '='), STATUS_SUCCESS);
  CaptureStderr();
  EXPECT_EQ(codec.Open(0x12345678u), STATUS_INVALID_PARAMETERS);
  EXPECT_NE(GetCapturedStderr().find("Unknown/Invalid alphabet.\n"), std::string::npos);
  EXPECT_EQ(codec.Encode(out, "x"), STATUS_SUCCESS);  // an unknown code leaves the object as it was
  EXPECT_EQ(out, "eA==");

  SharedPointer<Base64> created;
  CaptureStderr();
  EXPECT_FALSE(Base64::Create(created, 0x12345678u, '='));
  GetCapturedStderr();
  EXPECT_FALSE(created.HasObject());
  EXPECT_TRUE(Base64::Create(created, Base64::ALPHABET_URL));
  EXPECT_EQ(codec.Close(), STATUS_SUCCESS);
  EXPECT_EQ(codec.Close(), STATUS_SUCCESS);
}

TEST(Base64, DecodingRules) {
  Base64 padded;
  Base64 bare;
  ASSERT_EQ(padded.Open(Base64::ALPHABET_STD, '='), STATUS_SUCCESS);
  ASSERT_EQ(bare.Open(Base64::ALPHABET_STD), STATUS_SUCCESS);
  struct Case {
    Base64* codec;
    const char* text;
    int32_t status;
    std::string bytes;
  };
  const Case cases[] = {
      {&padded, "eA==", STATUS_SUCCESS, "x"},
      {&bare, "eA==", STATUS_DATA_INTEGRITY_FAILURE, ""},
      {&padded, "eD\nE=", STATUS_SUCCESS, "x1"},
      {&padded, " e\tD F 6 ", STATUS_SUCCESS, "x1z"},
      {&padded, "eA=", STATUS_SUCCESS, "x"},
      {&padded, "eA", STATUS_SUCCESS, "x"},
      {&bare, "eDF6", STATUS_SUCCESS, "x1z"},
      {&padded, "eDF6M", STATUS_SUCCESS, "x1z"},  // one leftover code character is dropped
      {&padded, "eDF6*eA", STATUS_DATA_INTEGRITY_FAILURE, "x1z"},
      {&padded, "", STATUS_SUCCESS, ""},
  };
  for (const Case& c : cases) {
    std::string out = "stale";
    EXPECT_EQ(c.codec->Decode(out, c.text), c.status) << c.text;
    EXPECT_EQ(out, c.bytes) << c.text;
  }

  Base64 url;
  ASSERT_EQ(url.Open(Base64::ALPHABET_URL, '='), STATUS_SUCCESS);
  std::string out;
  EXPECT_EQ(url.Decode(out, "-_-_"), STATUS_SUCCESS);
  std::string viaStd;
  EXPECT_EQ(url.Decode(viaStd, "+/+/"), STATUS_SUCCESS);
  EXPECT_EQ(out, viaStd);
  Base64 imap;
  ASSERT_EQ(imap.Open(Base64::ALPHABET_IMAP), STATUS_SUCCESS);
  EXPECT_EQ(imap.Decode(out, "ab/c"), STATUS_DATA_INTEGRITY_FAILURE);
}

TEST(Base64, BufferForms) {
  Base64 codec;
  ASSERT_EQ(codec.Open(Base64::ALPHABET_STD), STATUS_SUCCESS);
  unsigned char buffer[8];
  std::memset(buffer, 0xEE, sizeof(buffer));
  size_t length = 4;
  EXPECT_EQ(codec.Decode(buffer, &length, "MDEwMQ"), STATUS_SUCCESS);
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(std::memcmp(buffer, "0101", 4), 0);
  EXPECT_EQ(buffer[4], 0xEE);  // no room left for a NUL
  length = 3;
  EXPECT_EQ(codec.Decode(buffer, &length, "MDEwMQ"), STATUS_OVERFLOW);
  EXPECT_EQ(length, 3u);
  length = sizeof(buffer);
  EXPECT_EQ(codec.Decode(buffer, &length, "MDEw*MQ"), STATUS_DATA_INTEGRITY_FAILURE);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(buffer[3], 0);
  length = sizeof(buffer);
  CaptureStderr();
  EXPECT_EQ(codec.Decode(static_cast<void*>(nullptr), &length, "MDEw"),
            STATUS_NULL_POINTER_DEREFERENCE);
  EXPECT_NE(GetCapturedStderr().find("NULL Pointer Dereference.\n"), std::string::npos);

  char text[16];
  std::memset(text, 0x01, sizeof(text));
  EXPECT_EQ(codec.Encode(text, "x1"), STATUS_SUCCESS);
  EXPECT_STREQ(text, "eDE");
  CaptureStderr();
  EXPECT_EQ(codec.Encode(text, static_cast<const char*>(nullptr), 3), STATUS_NULL_POINTER_DEREFERENCE);
  GetCapturedStderr();
  EXPECT_STREQ(text, "");
  EXPECT_EQ(codec.Encode(text, static_cast<const void*>(nullptr), 0), STATUS_SUCCESS);
  EXPECT_STREQ(text, "");
}

TEST(Base64, OneShotFunctions) {
  std::string text;
  EXPECT_EQ(Base64::EncodeOneShot(text, std::string("x1"), Base64::ALPHABET_STD, '='), STATUS_SUCCESS);
  EXPECT_EQ(text, "eDE=");
  std::string bytes;
  EXPECT_EQ(Base64::DecodeOneShot(bytes, text, Base64::ALPHABET_STD, '='), STATUS_SUCCESS);
  EXPECT_EQ(bytes, "x1");
  CaptureStderr();
  EXPECT_EQ(Base64::EncodeOneShot(text, "x", 0x11111111u, '='), STATUS_INVALID_PARAMETERS);
  EXPECT_NE(GetCapturedStderr().find("Error 'INVALID-PARAMETERS' Opening Base64 Encoder.\n"),
            std::string::npos);
}

}  // namespace
}  // namespace zvmaf
