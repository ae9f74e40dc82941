// The reader factory's SRT forms: srt:// URLs reach the SRT reader once the transport has
// registered, failures mask the passphrase, and explicit settings become SRT parameters.
#include <gtest/gtest.h>

#include <string>

#include "zvmaf/kovisrt/zvmaf_kovisrt_reader_factory.h"

namespace {

using zvmaf::Reader;
using Factory = zvmaf::Reader::Factory;

bool Empty(const Factory::OpenResult& r) { return !r.newReader.HasObject() && !r.srtReader.HasObject(); }

TEST(KovisrtReaderFactory, SrtURLsReachTheSrtReader) {
  zvmaf::kovisrt::RegisterReaders();
  struct Case {
    std::string url;
    zvmaf::Status status;
    std::string details;
  };
  const Case cases[] = {
      {"srt://127.0.0.1:9000?passphrase=top1secret9", zvmaf::STATUS_UNIMPLEMENTED,
       "Error Opening SRT URL 'srt://127.0.0.1:9000?passphrase=*****'."},
      {"SRT://127.0.0.1?passphrase=top1secret9", zvmaf::STATUS_INVALID_STATE,
       "Error Opening SRT URL 'SRT://127.0.0.1?passphrase=*****'."},
  };
  for (const Case& c : cases) {
    Reader::OpenParams params;
    params.url = c.url;
    Factory::OpenResult result;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Factory::Create(result, params), c.status) << c.url;
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.details, c.details) << c.url;
    EXPECT_TRUE(Empty(result)) << c.url;
  }
}

TEST(KovisrtReaderFactory, SrtSettingsBecomeSrtParameters) {
  struct Case {
    const char* mode;
    zvmaf::Status status;
    int32_t connectionMode;
  };
  const Case modes[] = {
      {"Listener", zvmaf::STATUS_SUCCESS, zvmaf::kovisrt::io::LISTENER},
      {"caller", zvmaf::STATUS_SUCCESS, zvmaf::kovisrt::io::CALLER},
      {"rendezvous", zvmaf::STATUS_SUCCESS, zvmaf::kovisrt::io::RENDEZVOUS},
      {"server", zvmaf::STATUS_INVALID_STATE, zvmaf::kovisrt::io::UNSET},
  };
  for (const Case& c : modes) {
    Factory::OpenParamsWithSRTParams params;
    params.mode = c.mode;
    params.host = "10.0.0.2";
    zvmaf::kovisrt::Reader::OpenParams out;
    std::string details;
    EXPECT_EQ(params.ApplyTo(out, details), c.status) << c.mode;
    EXPECT_EQ(out.ConnectionMode, c.connectionMode) << c.mode;
    if (c.status != zvmaf::STATUS_SUCCESS) {
      EXPECT_EQ(details, std::string("Unknown SRT Connection Mode '") + c.mode + "'.");
      Factory::OpenResult result;
      EXPECT_EQ(Factory::Create(result, params), c.status);
      EXPECT_EQ(result.details, details);
    } else if (c.connectionMode == zvmaf::kovisrt::io::LISTENER) {
      EXPECT_EQ(out.LocalAddress, "10.0.0.2");
    } else {
      EXPECT_EQ(out.RemoteHost, "10.0.0.2");
    }
  }

  const std::pair<const char*, int32_t> keyLengths[] = {
      {"aes-128", 16}, {"AES-192", 24}, {"256", 32}, {"1024", 32}, {"", 7}};
  for (const auto& [text, bytes] : keyLengths) {
    Factory::OpenParamsWithSRTParams params;
    params.mode = "call";
    params.KeyLength = 7;  // What the base part carries; an empty text leaves it.
    params.keyLength = text;
    zvmaf::kovisrt::Reader::OpenParams out;
    std::string details;
    ASSERT_EQ(params.ApplyTo(out, details), zvmaf::STATUS_SUCCESS);
    EXPECT_EQ(out.KeyLength, bytes) << text;
  }

  Factory::OpenParamsWithSRTParams params;
  params.mode = "listen";
  params.LocalPort = 4000;
  params.localPort = 0;  // Not given: the base part's port stays.
  params.remotePort = 5000;
  params.latency = 300;
  params.passphrase = "0123456789ab";
  params.interface = "lo";
  params.url = "srt://:4000";
  zvmaf::kovisrt::Reader::OpenParams out;
  std::string details;
  ASSERT_EQ(params.ApplyTo(out, details), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(out.LocalPort, 4000);
  EXPECT_EQ(out.RemotePort, 5000);
  EXPECT_EQ(out.Latency, 300);
  EXPECT_EQ(out.Passphrase, "0123456789ab");
  EXPECT_EQ(out.Interface, "lo");
  EXPECT_EQ(out.url, "srt://:4000");
  Factory::OpenResult result;
  EXPECT_EQ(Factory::Create(result, params), zvmaf::STATUS_UNIMPLEMENTED);
  EXPECT_EQ(result.details, "Error Opening SRT Reader.");
  EXPECT_TRUE(Empty(result));
}

}  // namespace
