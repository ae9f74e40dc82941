#include "zvmaf/koviqvtp/zvmaf_koviqvtp_utils.h"

#include <gtest/gtest.h>

#include <string>

#include "zvmaf_log_capture.h"
#include "common/zvmaf_uri.pb.h"
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_reader.h"
#include "zvmaf_koviqvtp_test_helpers.h"

namespace zvmaf {
namespace koviqvtp {
namespace {

using zvmaf_test::HexOf;

TEST(QvtpKeyText, ReadsHexPairsBetweenSeparatorsAndRefusesAnythingElse) {
  struct Case {
    const char* text;
    // The expected bytes, written back as lower-case hex. An empty string stands for refused text
    // as well as for empty text, since the parser returns no bytes for both; "abc" therefore
    // yields nothing at all, not the one byte of "ab".
    const char* hex;
  } cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "000102030405060708090a0b0c0d0e0f"},
      {"00:01:02:03:04:05:06:07:08:09:0A:0B:0C:0D:0E:0F", "000102030405060708090a0b0c0d0e0f"},
      {"0001-0203-0405-0607 0809_0a0b.0c0d,0e0f", "000102030405060708090a0b0c0d0e0f"},
      {" \t\v\n:;,.%#-_ab", "ab"},
      {"", ""},
      {"abc", ""},           // an odd digit
      {"0g", ""},            // not a hexadecimal digit
      {"0 1", ""},           // a separator inside a pair
      {"zz00", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HexOf(ParseHexKey(c.text)), c.hex) << "'" << c.text << "'";
  }
  // The literal is split because "\011" would be read as one octal escape, a tab, which is a
  // separator. The length 5 counts the NUL; without it the string would end after "00" and parse
  // as one byte.
  EXPECT_EQ(ParseHexKey(std::string("00\0" "11", 5)), "") << "a NUL is no separator";
}

struct UrlCase {
  const char* url;
  bool ok;
  // Compared only when the URL is accepted. In the refused row with 40 hex digits, the 20 just
  // records the size that fails: 20 bytes are 160 bits.
  size_t keySize;
  // Null for accepted URLs, which must write nothing. It only has to match the start of the logged
  // message, so more text may follow it.
  const char* message;  // the line on standard error, after the tag
};

// Parses `url` and answers the error text written (standard error) and what the logger got.
bool NormalizeURL(const std::string& url, Reader::OpenParams& params, proto::ParsedURI& parsed, std::string& err,
               const SharedPointer<zvmaf_test::CapturingLogger>& logger) {
  // Only the URL and the logger are replaced: a key the caller has already put in `params` stays
  // and takes part in the parse.
  params.url = url;
  params.logger = logger;
  // GoogleTest allows one capture of standard error at a time, so a caller must not hold its own
  // around this call.
  testing::internal::CaptureStderr();
  const bool ok = params.NormalizeAndParseParams(parsed);
  err = testing::internal::GetCapturedStderr();
  return ok;
}

TEST(QvtpURL, AcceptsHostPortAndKeyAndRefusesTheRestWithItsOwnLine) {
  const UrlCase cases[] = {
      {"qvtp://239.1.1.1:5000", true, 0, nullptr},
      {"QVTP://127.0.0.1:5000?KEY=00112233445566778899aabbccddeeff", true, 16, nullptr},
      {"qvtp://127.0.0.1:5000?key=00112233445566778899aabbccddeeff0011223344556677", true, 24, nullptr},
      {"qvtp://127.0.0.1:5000?key=00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff", true, 32,
       nullptr},
      // The key is read under its whole name alone: a name one slip off it, or one that runs
      // into the key, would send the stream unencrypted and is refused, the key unprinted.
      {"qvtp://127.0.0.1:5000?key=0011&keyx=00112233445566778899aabbccddeeff", false, 0,
       "Unrecognized QVTP URI parameter: 'keyx'\n"},
      {"qvtp://127.0.0.1:5000?key:00112233445566778899aabbccddeeff", false, 0,
       "Unrecognized QVTP URI parameter: 'OBSCURED'\n"},
      {"qvtp://127.0.0.1:5000?key%3D00112233445566778899aabbccddeeff", false, 0,
       "Unrecognized QVTP URI parameter: 'OBSCURED'\n"},
      {"qvtp://127.0.0.1:5000?ttl=4&pkt_size=1316", true, 0, nullptr},
      {"qvtp://127.0.0.1:5000?ttl=4?key=00112233445566778899aabbccddeeff", false, 0,
       "QVTP URI settings run together in the value of 'ttl'\n"},
      {"qvtp://127.0.0.1:5000?key=00112233445566778899aabbccddeeff00112233", false, 20,
       "Crypto key must be 128, 192, or 256 bits\n"},
      {"qvtp://127.0.0.1:5000?key=", false, 0, "Error parsing crypto key\n"},
      {"qvtp://127.0.0.1:5000?key=00112233445566778899aabbccddeefg", false, 0, "Error parsing crypto key\n"},
      {"qvtp://user:pw@127.0.0.1:5000", false, 0, "QVTP URI doesn't support user/password.\n"},
      {"qvtp://user@127.0.0.1", false, 0, "QVTP URI doesn't support user/password.\n"},
      {"qvtp://127.0.0.1:5000/path", false, 0, "QVTP URI doesn't support a path.\n"},
      {"qvtp://127.0.0.1", false, 0, "QVTP URI has missing or invalid port number\n"},
      // The URI parser itself refuses a port outside 1..65535.
      {"qvtp://127.0.0.1:0", false, 0, "Error Parsing URI:\n"},
      {"qvtp://:5000", false, 0, "QVTP URI has missing or invalid host address\n"},
      {"udp://127.0.0.1:5000", false, 0, "Invalid QVTP URI scheme: udp\n"},
  };
  for (const auto& c : cases) {
    // A fresh logger for each case keeps the count of one line below from including earlier cases.
    auto logger = zvmaf_test::CapturingLogger::Create();
    Reader::OpenParams params;
    proto::ParsedURI parsed;
    std::string err;
    EXPECT_EQ(NormalizeURL(c.url, params, parsed, err, logger), c.ok) << c.url << "\n" << err;
    if (c.ok) {
      EXPECT_EQ(params.key.size(), c.keySize) << c.url;
      EXPECT_TRUE(err.empty()) << err;
      continue;
    }
    const std::string line = std::string("ZVMAF:KOVIQVTP:Utils: ") + c.message;
    EXPECT_NE(err.find("ERROR:"), std::string::npos) << err;
    EXPECT_NE(err.find("NormalizeAndParseParams(): " + line), std::string::npos) << c.url << "\n" << err;
    // Fatal, because the next checks index the first line. One refusal gives exactly one line,
    // even where several things could be reported.
    ASSERT_EQ(logger->Lines().size(), 1u) << c.url;
    EXPECT_EQ(logger->Lines()[0].level, Logger::LEVEL_ERROR);
    EXPECT_EQ(logger->Lines()[0].message.substr(0, line.size()), line);
  }
}

TEST(QvtpURL, HoldsAGivenKeyToTheSizesAndLetsAURLKeyReplaceIt) {
  std::string err;
  proto::ParsedURI parsed;
  Reader::OpenParams given;
  // 20 bytes are 160 bits, so a key set by the caller meets the same size check as one from a URL.
  given.key = std::string(20, 'k');
  EXPECT_FALSE(NormalizeURL("qvtp://127.0.0.1:5000", given, parsed, err, {}));
  EXPECT_NE(err.find("Crypto key must be 128, 192, or 256 bits"), std::string::npos) << err;

  Reader::OpenParams replaced;
  // The same bad size as above, yet the parse succeeds: the URL's 16-byte key takes its place
  // before the size is checked.
  replaced.key = std::string(20, 'k');
  proto::ParsedURI parsed2;
  EXPECT_TRUE(NormalizeURL("qvtp://127.0.0.1:5000?key=000102030405060708090a0b0c0d0e0f", replaced, parsed2, err, {}));
  EXPECT_EQ(HexOf(replaced.key), "000102030405060708090a0b0c0d0e0f");

  Reader::OpenParams empty;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(empty.NormalizeAndParseParams(parsed));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "an empty URL fails without a line";
}

TEST(QvtpURL, GivesTheSocketLayerAUDPURLWithoutTheKeyAndPrintsKeysObscured) {
  const std::string key = "00112233445566778899aabbccddeeff";
  Reader::OpenParams params;
  proto::ParsedURI parsed;
  std::string err;
  // The key is given twice, in different letter case, and both must go. The other settings keep
  // their order, and `ttl`, now first, follows the question mark directly.
  ASSERT_TRUE(NormalizeURL("qvtp://239.1.1.1:5000?key=" + key + "&ttl=4&Key=" + key + "&mode=listener", params, parsed, err, {}));
  std::string socketURL;
  ASSERT_TRUE(ComposeSocketURL(parsed, socketURL));
  EXPECT_EQ(socketURL, "udp://239.1.1.1:5000?ttl=4&mode=listener");

  // Obscuring reaches further than the exact name: `KEY2` is hidden too, while `ttl` stays
  // readable.
  EXPECT_EQ(PrintableURL("qvtp://h:1?key=" + key + "&KEY2=ab&ttl=4"), "qvtp://h:1?key=OBSCURED&KEY2=OBSCURED&ttl=4");

  // A URL the parser refuses is printed with its parsed form: the key stays hidden there too.
  auto logger = zvmaf_test::CapturingLogger::Create();
  // The bracket opened in the host is never closed, so the URI parser itself fails and no separate
  // key parameter can be relied on for hiding.
  Reader::OpenParams bad;
  proto::ParsedURI badParsed;
  EXPECT_FALSE(NormalizeURL("qvtp://[zz:5000?key=" + key, bad, badParsed, err, logger));
  EXPECT_NE(err.find("ZVMAF:KOVIQVTP:Utils: Error Parsing URI:\n"), std::string::npos) << err;
  EXPECT_EQ(err.find(key), std::string::npos) << err;
  // Must stay fatal: back() on an empty list is undefined.
  ASSERT_FALSE(logger->Lines().empty());
  EXPECT_EQ(logger->Lines().back().message.find(key), std::string::npos);
}

}  // namespace
}  // namespace koviqvtp
}  // namespace zvmaf
