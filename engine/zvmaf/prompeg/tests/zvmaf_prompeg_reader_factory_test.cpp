// The reader factory's rtp:// scheme: once the transport has registered, its URLs reach
// this transport's reader, and a failure leaves an empty result that says why.
#include <gtest/gtest.h>

#include <string>

#include "zvmaf/common/zvmaf_reader_factory.h"
#include "zvmaf/prompeg/zvmaf_prompeg_reader_factory.h"
#include "zvmaf_prompeg_udp.h"

namespace {

using zvmaf::Reader;
using Factory = zvmaf::Reader::Factory;

TEST(PrompegReaderFactory, RtpURLsReachThisTransportsReader) {
  zvmaf::prompeg::RegisterReaders();
  struct Case {
    std::string url;
    zvmaf::Status status;
    std::string details;
  };
  const std::string port = std::to_string(zvmaf_prompeg_test::FreePortRange(5));
  const std::string byName = "rtp://localhost:" + port + "?fec=1";
  const Case cases[] = {
      {"rtp://127.0.0.1", zvmaf::STATUS_INVALID_STATE, "Error Opening RTP URL 'rtp://127.0.0.1'."},
      {byName, zvmaf::STATUS_IO_ERROR, "Error Opening RTP URL '" + byName + "'."},
  };
  {
    Reader::OpenParams params;
    params.url = "rtp://127.0.0.1:" + port + "?fec=prompeg";
    Factory::OpenResult result;
    ASSERT_EQ(Factory::Create(result, params), zvmaf::STATUS_SUCCESS) << result.details;
    EXPECT_TRUE(result.prompegReader.HasObject());
    EXPECT_EQ(result.newReader.get(), result.prompegReader.get());
  }
  for (const Case& c : cases) {
    Reader::OpenParams params;
    params.url = c.url;
    Factory::OpenResult result;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Factory::Create(result, params), c.status) << c.url;
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.details, c.details) << c.url;
    EXPECT_FALSE(result.newReader.HasObject() || result.prompegReader.HasObject()) << c.url;
  }
}

}  // namespace
