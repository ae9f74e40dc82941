// The reader factory's rtp:// scheme: once the transport has registered, its URLs reach
// this transport's reader, and a failure leaves an empty result that says why.
#include <gtest/gtest.h>

#include <string>

#include "zvmaf/io/zvmaf_reader_factory.h"
#include "zvmaf/prompeg/zvmaf_prompeg_reader.h"
#include "zvmaf/prompeg/zvmaf_prompeg_reader_factory.h"
#include "zvmaf_prompeg_udp.h"
#include "zvmaf_reader_factory_check.h"

namespace {

using Factory = zvmaf::Reader::Factory;

TEST(PrompegReaderFactory, RtpURLsReachThisTransportsReader) {
  zvmaf::prompeg::RegisterReaders();
  const std::string port = std::to_string(zvmaf_prompeg_test::FreePortRange(5));
  const std::string byName = "rtp://localhost:" + port + "?fec=1";
  const zvmaf_test::FactoryCase cases[] = {
      {"rtp://127.0.0.1:" + port + "?fec=prompeg", zvmaf::STATUS_SUCCESS, ""},
      {"rtp://127.0.0.1", zvmaf::STATUS_INVALID_STATE, "Error Opening RTP URL 'rtp://127.0.0.1'."},
      {byName, zvmaf::STATUS_IO_ERROR, "Error Opening RTP URL '" + byName + "'."},
  };
  for (const zvmaf_test::FactoryCase& c : cases) {
    Factory::OpenResult result;
    zvmaf_test::ExpectFactoryOpens<zvmaf::prompeg::Reader>(c, result);
  }
}

}  // namespace
