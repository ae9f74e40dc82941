// The reader factory's rist:// scheme: once the transport has registered, its URLs reach
// this transport's reader, and a failure leaves an empty result that says why.
#include <gtest/gtest.h>

#include <string>

#include "zvmaf/common/zvmaf_reader_factory.h"
#include "zvmaf/librist/zvmaf_librist_reader_factory.h"

namespace {

using zvmaf::Reader;
using Factory = zvmaf::Reader::Factory;

TEST(LibristReaderFactory, RistURLsReachThisTransportsReader) {
  zvmaf::librist::RegisterReaders();
  struct Case {
    std::string url;
    zvmaf::Status status;
    std::string details;
  };
  const Case cases[] = {
      {"rist://127.0.0.1:5000", zvmaf::STATUS_UNIMPLEMENTED, "Error Opening URL 'rist://127.0.0.1:5000'."},
  };
  for (const Case& c : cases) {
    Reader::OpenParams params;
    params.url = c.url;
    Factory::OpenResult result;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Factory::Create(result, params), c.status) << c.url;
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.details, c.details) << c.url;
    EXPECT_FALSE(result.newReader.HasObject() || result.ristReader.HasObject()) << c.url;
  }
}

}  // namespace
