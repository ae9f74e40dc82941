// The reader factory's rist:// scheme: once the transport has registered, its URLs reach
// this transport's reader, and a failure leaves an empty result that says why, its secret
// masked.
#include <gtest/gtest.h>

#include <string>

#include "zvmaf/io/zvmaf_reader_factory.h"
#include "zvmaf/librist/zvmaf_librist_reader.h"
#include "zvmaf/librist/zvmaf_librist_reader_factory.h"
#include "zvmaf_free_port.h"
#include "zvmaf_reader_factory_check.h"

namespace {

using zvmaf::Reader;
using Factory = zvmaf::Reader::Factory;

TEST(LibristReaderFactory, RistURLsReachThisTransportsReader) {
  zvmaf::librist::RegisterReaders();
  Factory::OpenResult result;
  const std::string url = "RIST://@127.0.0.1:" + std::to_string(zvmaf_test::FreePort(SOCK_DGRAM));
  zvmaf_test::ExpectFactoryOpens<zvmaf::librist::Reader>({url, zvmaf::STATUS_SUCCESS, ""}, result);
  ASSERT_TRUE(result.newReader.HasObject());
  EXPECT_EQ(result.newReader->GetType(), Reader::TYPE_NETWORK);

  // Into the same result: the failure leaves nothing of the success.
  const std::string console = zvmaf_test::ExpectFactoryOpens<zvmaf::librist::Reader>(
      {"rist://user:secret@127.0.0.1:5000?passphrase=hidden", zvmaf::STATUS_INVALID_PARAMETERS,
       "Error Opening URL 'rist://user:*****@127.0.0.1:5000?passphrase=*****'."},
      result);
  EXPECT_EQ(console.find("hidden"), std::string::npos) << console;
  EXPECT_EQ(console.find("secret@"), std::string::npos) << console;
}

}  // namespace
