// The reader factory's qvtp:// scheme: once the transport has registered, its URLs reach
// this transport's reader, and a failure leaves an empty result that says why.
#include <gtest/gtest.h>

#include <string>

#include "zvmaf/io/zvmaf_reader_factory.h"
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_reader.h"
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_reader_factory.h"
#include "zvmaf_free_port.h"
#include "zvmaf_reader_factory_check.h"

namespace {

using Factory = zvmaf::Reader::Factory;

TEST(KoviqvtpReaderFactory, QvtpURLsReachThisTransportsReader) {
  zvmaf::koviqvtp::RegisterReaders();
  const std::string port = std::to_string(zvmaf_test::FreePort(SOCK_DGRAM));
  const zvmaf_test::FactoryCase cases[] = {
      {"qvtp://127.0.0.1:" + port + "?key=000102030405060708090a0b0c0d0e0f", zvmaf::STATUS_SUCCESS, ""},
      {"qvtp://127.0.0.1:" + port + "/path?key=000102030405060708090a0b0c0d0e0f", zvmaf::STATUS_ERROR,
       "Error Opening QVTP URL 'qvtp://127.0.0.1:" + port + "/path?key=*****'."},
  };
  for (const zvmaf_test::FactoryCase& c : cases) {
    Factory::OpenResult result;
    zvmaf_test::ExpectFactoryOpens<zvmaf::koviqvtp::Reader>(c, result);
    if (result.As<zvmaf::koviqvtp::Reader>().HasObject()) {
      EXPECT_EQ(result.As<zvmaf::koviqvtp::Reader>()->IsOpen(), zvmaf::STATUS_SUCCESS);
    }
  }
}

}  // namespace
