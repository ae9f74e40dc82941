// rtp and srtp addresses as FFmpeg gets them: scheme check, listen host, suite and key from
// the query (last one wins, bad suites reported but the address still rebuilt), no query
// left over, and the default key as a setting.
#include <gtest/gtest.h>

#include <string>

#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_rtp.h"

namespace {

using zvmaf::FFMPEG::Private::ParseRTPURI;
using zvmaf::FFMPEG::Private::RTPURIDesc;

// The default key lives outside the fixture object, so it is set before each test and emptied
// afterwards, even when an assertion ends the test early. No test depends on what another left
// behind.
class FFmpegRTPURI : public testing::Test {
 protected:
  void SetUp() override { zvmaf::FFMPEG::Private::SetDefaultSRTPKey(kDefaultKey); }
  void TearDown() override { zvmaf::FFMPEG::Private::SetDefaultSRTPKey(""); }

  static constexpr const char* kDefaultKey = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNk";
};

TEST_F(FFmpegRTPURI, Cases) {
  // A null url means the url is not compared, as in the rows with an unsupported scheme. A false
  // result can still come with a url, suite and key: a bad suite fails the call but the rest is
  // filled in.
  struct Case {
    const char* address;
    bool result;
    const char* url;
    const char* mode;
    const char* key;
    const char* error;
  };
  // Suites are given by number or by name, in either letter case. For srtp, mode=0 equals the
  // default, mode=3 gives SRTP_AES128_CM_HMAC_SHA1_32, and mode=4 is refused and leaves the
  // default suite. For plain rtp, mode and key are dropped and both fields stay empty. An empty
  // key= falls back to the default key.
  const Case cases[] = {
      {"", false, nullptr, "", "", "Unsupported RTP/SRTP URI."},
      {"   ", false, nullptr, "", "", "Unsupported RTP/SRTP URI."},
      {"udp://127.0.0.1:5000", false, nullptr, "", "", "Unsupported RTP/SRTP URI."},
      {"file:///tmp/x.ts", false, nullptr, "", "", "Unsupported RTP/SRTP URI."},
      {"rtp://:5004", true, "rtp://0.0.0.0:5004", "", "", ""},
      {"  rtp://127.0.0.1:5004?localport=6000&ttl=4  ", true, "rtp://127.0.0.1:5004", "", "", ""},
      {"rtp://127.0.0.1:5004?mode=3&key=abc", true, "rtp://127.0.0.1:5004", "", "", ""},
      {"SRTP://127.0.0.1:5004", true, "srtp://127.0.0.1:5004", "AES_CM_128_HMAC_SHA1_80", kDefaultKey, ""},
      {"srtp://127.0.0.1:5004?MODE=aes_cm_128_hmac_sha1_32", true, "srtp://127.0.0.1:5004",
       "AES_CM_128_HMAC_SHA1_32", kDefaultKey, ""},
      {"srtp://127.0.0.1:5004?enc=SRTP", true, "srtp://127.0.0.1:5004", "SRTP_AES128_CM_HMAC_SHA1_80", kDefaultKey, ""},
      {"srtp://127.0.0.1:5004?encryption=srtp_aes128_cm_hmac_sha1_32", true, "srtp://127.0.0.1:5004",
       "SRTP_AES128_CM_HMAC_SHA1_32", kDefaultKey, ""},
      {"srtp://127.0.0.1:5004?mode=3", true, "srtp://127.0.0.1:5004", "SRTP_AES128_CM_HMAC_SHA1_32", kDefaultKey, ""},
      {"srtp://127.0.0.1:5004?mode=0", true, "srtp://127.0.0.1:5004", "AES_CM_128_HMAC_SHA1_80", kDefaultKey, ""},
      {"srtp://127.0.0.1:5004?mode=4", false, "srtp://127.0.0.1:5004", "AES_CM_128_HMAC_SHA1_80", kDefaultKey,
       "Invalid SRTP Encryption Mode."},
      {"srtp://127.0.0.1:5004?mode=", false, "srtp://127.0.0.1:5004", "AES_CM_128_HMAC_SHA1_80", kDefaultKey,
       "Invalid SRTP Encryption Mode."},
      // The last suite wins, the earlier bad one still fails the call.
      {"srtp://127.0.0.1:5004?mode=4&mode=2", false, "srtp://127.0.0.1:5004", "AES_CM_128_HMAC_SHA1_32", kDefaultKey,
       "Invalid SRTP Encryption Mode."},
      {"srtp://127.0.0.1:5004?key=", true, "srtp://127.0.0.1:5004", "AES_CM_128_HMAC_SHA1_80", kDefaultKey, ""},
      {"srtp://127.0.0.1:5004?passphrase=cGFzcw", true, "srtp://127.0.0.1:5004", "AES_CM_128_HMAC_SHA1_80", "cGFzcw",
       ""},
      {"srtp://127.0.0.1:5004?password=b25l&key=dHdv", true, "srtp://127.0.0.1:5004", "AES_CM_128_HMAC_SHA1_80",
       "dHdv", ""},
      {"srtp://:7000?key=a2V5", true, "srtp://0.0.0.0:7000", "AES_CM_128_HMAC_SHA1_80", "a2V5", ""},
      // Path parameters without a path: the key still stays out of what FFmpeg gets.
      {"srtp://127.0.0.1:5004/;ttl=2?key=a2V5", true, "srtp://127.0.0.1:5004/;ttl=2", "AES_CM_128_HMAC_SHA1_80",
       "a2V5", ""},
  };
  for (const Case& c : cases) {
    RTPURIDesc desc;
    // A successful parse has to clear an earlier error, since the good rows expect an empty string
    // here.
    desc.errorString = "stale";
    EXPECT_EQ(ParseRTPURI(desc, c.address), c.result) << c.address;
    // Comparing a string with a null pointer is undefined, so these rows must skip the check.
    if (c.url != nullptr) {
      EXPECT_EQ(desc.url, c.url) << c.address;
    }
    EXPECT_EQ(desc.encryptionMode, c.mode) << c.address;
    EXPECT_EQ(desc.encryptionKey, c.key) << c.address;
    EXPECT_EQ(desc.errorString, c.error) << c.address;
    // Leftover query pairs are checked only for accepted addresses; for a bad suite the url
    // comparison alone shows that the query is gone.
    if (c.result) {
      EXPECT_EQ(desc.parsedURI.query_pair_size(), 0) << c.address;
    }
  }
}

TEST_F(FFmpegRTPURI, WithoutADefaultKeyTheKeyStaysEmpty) {
  // Undoes what SetUp set. A missing key is no parse error: the call still succeeds and picks the
  // default suite, so a caller has to look at encryptionKey itself.
  zvmaf::FFMPEG::Private::SetDefaultSRTPKey("");
  RTPURIDesc desc;
  ASSERT_TRUE(ParseRTPURI(desc, "srtp://127.0.0.1:5004"));
  EXPECT_EQ(desc.encryptionKey, "");
  EXPECT_EQ(desc.encryptionMode, "AES_CM_128_HMAC_SHA1_80");
  EXPECT_EQ(zvmaf::FFMPEG::Private::GetDefaultSRTPKey(), "");
}

}  // namespace
