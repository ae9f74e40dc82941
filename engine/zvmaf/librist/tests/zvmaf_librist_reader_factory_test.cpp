// The reader factory's rist:// scheme: once the transport has registered, its URLs reach
// this transport's reader, and a failure leaves an empty result that says why, its secret
// masked.
#include <gtest/gtest.h>

#include <string>

#include "zvmaf/common/zvmaf_reader_factory.h"
#include "zvmaf/librist/zvmaf_librist_reader.h"
#include "zvmaf/librist/zvmaf_librist_reader_factory.h"
#include "zvmaf_free_port.h"

namespace {

using zvmaf::Reader;
using Factory = zvmaf::Reader::Factory;

TEST(LibristReaderFactory, RistURLsReachThisTransportsReader) {
  zvmaf::librist::RegisterReaders();
  Reader::OpenParams params;
  params.url = "RIST://@127.0.0.1:" + std::to_string(zvmaf_test::FreePort(SOCK_DGRAM));
  Factory::OpenResult result;
  ASSERT_EQ(Factory::Create(result, params), zvmaf::STATUS_SUCCESS) << result.details;
  ASSERT_TRUE(result.ristReader.HasObject());
  EXPECT_EQ(result.newReader.Get(), result.ristReader.Get());
  EXPECT_EQ(result.newReader->GetType(), Reader::TYPE_NETWORK);
  EXPECT_EQ(result.details, "");

  params.url = "rist://user:secret@127.0.0.1:5000?passphrase=hidden";
  testing::internal::CaptureStderr();
  EXPECT_EQ(Factory::Create(result, params), zvmaf::STATUS_INVALID_PARAMETERS);
  const std::string console = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result.details, "Error Opening URL 'rist://user:*****@127.0.0.1:5000?passphrase=*****'.");
  EXPECT_FALSE(result.newReader.HasObject() || result.ristReader.HasObject());
  EXPECT_EQ(console.find("hidden"), std::string::npos) << console;
  EXPECT_EQ(console.find("secret@"), std::string::npos) << console;
}

}  // namespace
