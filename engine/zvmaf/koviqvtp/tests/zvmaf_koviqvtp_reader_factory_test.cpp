// The reader factory's qvtp:// scheme: once the transport has registered, its URLs reach
// this transport's reader, and a failure leaves an empty result that says why.
#include <gtest/gtest.h>

#include <string>

#include "zvmaf/common/zvmaf_reader_factory.h"
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_reader.h"
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_reader_factory.h"
#include "zvmaf_free_port.h"

namespace {

using zvmaf::Reader;
using Factory = zvmaf::Reader::Factory;

TEST(KoviqvtpReaderFactory, QvtpURLsReachThisTransportsReader) {
  zvmaf::koviqvtp::RegisterReaders();
  const std::string port = std::to_string(zvmaf_test::FreePort(SOCK_DGRAM));
  struct Case {
    std::string url;
    zvmaf::Status status;
    std::string details;
  };
  const Case cases[] = {
      {"qvtp://127.0.0.1:" + port + "?key=000102030405060708090a0b0c0d0e0f", zvmaf::STATUS_SUCCESS, ""},
      {"qvtp://127.0.0.1:" + port + "/path?key=000102030405060708090a0b0c0d0e0f", zvmaf::STATUS_ERROR,
       "Error Opening QVTP URL 'qvtp://127.0.0.1:" + port + "/path?key=*****'."},
  };
  for (const Case& c : cases) {
    Reader::OpenParams params;
    params.url = c.url;
    Factory::OpenResult result;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Factory::Create(result, params), c.status) << c.url;
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.details, c.details) << c.url;
    const bool opened = c.status == zvmaf::STATUS_SUCCESS;
    EXPECT_EQ(result.newReader.HasObject(), opened) << c.url;
    EXPECT_EQ(result.qvtpReader.HasObject(), opened) << c.url;
    if (opened) {
      EXPECT_EQ(result.qvtpReader.Get(), result.newReader.Get());
      EXPECT_EQ(result.qvtpReader->IsOpen(), zvmaf::STATUS_SUCCESS);
    }
  }
}

}  // namespace
