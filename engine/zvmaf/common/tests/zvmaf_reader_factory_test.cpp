// The reader factory: the scheme picks the reader (letter case aside), failures leave an
// empty result with a text that masks the URL's secrets, a wrapped reader is kept, and the
// SRT settings become SRT parameters.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

#include "zvmaf/common/zvmaf_fileio_reader.h"
#include "zvmaf/common/zvmaf_reader_factory.h"

namespace {

using zvmaf::Reader;
using Factory = zvmaf::Reader::Factory;

// The file is made once, on the first call, and later calls return the same path. The name has to
// be a writable array because mkstemp replaces the X characters in place. Its ten bytes are the
// length the read test expects.
std::string TempFile() {
  static const std::string path = [] {
    char name[] = "/tmp/zvmaf_reader_factory_test_XXXXXX";
    const int fd = ::mkstemp(name);
    EXPECT_EQ(::write(fd, "0123456789", 10), 10);
    ::close(fd);
    return std::string(name);
  }();
  return path;
}

// Runs Create on a fresh result and hands that result back. Capturing stderr keeps the factory's
// log out of the test output, and the captured text is dropped. GoogleTest allows one stderr
// capture at a time, so this must not be called while another is active. The status check is an
// EXPECT because an ASSERT cannot be used in a function that returns a value.
Factory::OpenResult Open(const std::string& url, zvmaf::Status expected) {
  Reader::OpenParams params;
  params.url = url;
  Factory::OpenResult result;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Factory::Create(result, params), expected) << url;
  testing::internal::GetCapturedStderr();
  return result;
}

// True when neither the general reader nor any of the typed ones is set. The details text is not
// looked at, since a failed call leaves its reason there.
bool Empty(const Factory::OpenResult& r) {
  return !r.newReader.HasObject() && !r.cBufferReader.HasObject() && !r.fioReader.HasObject() &&
         !r.socketIOReader.HasObject() && !r.srtReader.HasObject() && !r.ristReader.HasObject() &&
         !r.qvtpReader.HasObject() && !r.prompegReader.HasObject();
}

TEST(ReaderFactory, FilePathsAndFileURLsOpenTheFileReader) {
  for (const std::string& url : {TempFile(), "file://" + TempFile(), "FILE://" + TempFile()}) {
    Factory::OpenResult result = Open(url, zvmaf::STATUS_SUCCESS);
    ASSERT_TRUE(result.fioReader.HasObject()) << url;
    // The general and the typed pointer must refer to one object, so a caller may use either.
    EXPECT_EQ(result.newReader.Get(), result.fioReader.Get());
    EXPECT_TRUE(result.details.empty());
    char buffer[32];
    // The buffer is larger than the file, so the read comes back short with 10. Each pass opens a
    // new reader and therefore starts at the first byte again.
    EXPECT_EQ(result.newReader->Read(buffer, sizeof(buffer)), 10) << url;
  }
}

TEST(ReaderFactory, FailuresSayWhyAndLeaveNothingBehind) {
  struct Case {
    std::string url;
    zvmaf::Status status;
    std::string details;
  };
  // The texts are compared exactly, including the trailing space after the empty URL. For rtp and
  // srt a missing port is told apart by status: with a port the case ends in STATUS_UNIMPLEMENTED,
  // without one in STATUS_INVALID_STATE. The srt rows also show that the passphrase value appears
  // as five asterisks while the rest of the URL is kept.
  const Case cases[] = {
      {"rtmp://h/x", zvmaf::STATUS_NOT_FOUND, "Error Locating Reader for URL 'rtmp://h/x'."},
      {"", zvmaf::STATUS_INVALID_PARAMETERS, "Error Parsing Empty URL ''. "},
      // A text the parser cannot take has no path.
      {"file://[::1", zvmaf::STATUS_INVALID_PARAMETERS, "Error Parsing URL 'file://[::1'."},
      {"/no/such/file.ts", zvmaf::STATUS_IO_ERROR, "Error Opening URL '/no/such/file.ts'."},
      // The transports' readers cannot open yet; the letter case of the scheme is no matter.
      {"UDP://127.0.0.1:5000", zvmaf::STATUS_UNIMPLEMENTED, "Error Opening URL 'UDP://127.0.0.1:5000'."},
      {"tcp://127.0.0.1:5000", zvmaf::STATUS_UNIMPLEMENTED, "Error Opening URL 'tcp://127.0.0.1:5000'."},
      {"rist://127.0.0.1:5000", zvmaf::STATUS_UNIMPLEMENTED, "Error Opening URL 'rist://127.0.0.1:5000'."},
      {"rtp://127.0.0.1:5000", zvmaf::STATUS_UNIMPLEMENTED, "Error Opening RTP URL 'rtp://127.0.0.1:5000'."},
      {"rtp://127.0.0.1", zvmaf::STATUS_INVALID_STATE, "Error Opening RTP URL 'rtp://127.0.0.1'."},
      {"qvtp://127.0.0.1:5000", zvmaf::STATUS_UNIMPLEMENTED, "Error Opening QVTP URL 'qvtp://127.0.0.1:5000'."},
      {"srt://127.0.0.1:9000?passphrase=top1secret9", zvmaf::STATUS_UNIMPLEMENTED,
       "Error Opening SRT URL 'srt://127.0.0.1:9000?passphrase=*****'."},
      {"srt://127.0.0.1?passphrase=top1secret9", zvmaf::STATUS_INVALID_STATE,
       "Error Opening SRT URL 'srt://127.0.0.1?passphrase=*****'."},
  };
  for (const Case& c : cases) {
    // Each failure also clears what an earlier success left in the result.
    Factory::OpenResult result = Open(TempFile(), zvmaf::STATUS_SUCCESS);
    Reader::OpenParams params;
    params.url = c.url;
    // This capture may start only now, because Open has already ended its own.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Factory::Create(result, params), c.status) << c.url;
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.details, c.details) << c.url;
    EXPECT_TRUE(Empty(result)) << c.url;
  }
}

TEST(ReaderFactory, WrapsAReaderTheCallerHolds) {
  Factory::OpenResult result = Open(TempFile(), zvmaf::STATUS_SUCCESS);
  // Holds the reader through its general type, as a caller would who does not know which kind it
  // is.
  const zvmaf::SharedPointer<Reader> reader = result.newReader;
  Factory::OpenResult wrapped;
  EXPECT_EQ(Factory::Create(wrapped, reader), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(wrapped.newReader.Get(), reader.Get());
  // Only newReader is filled when wrapping: the typed pointer stays empty although the wrapped
  // object came from the file route.
  EXPECT_FALSE(wrapped.fioReader.HasObject());
  // Given its own newReader, the result keeps it.
  EXPECT_EQ(Factory::Create(wrapped, wrapped.newReader), zvmaf::STATUS_SUCCESS);
  // If the result were cleared before the argument was held, the reader would be gone by the time
  // it is stored.
  EXPECT_EQ(wrapped.newReader.Get(), reader.Get());
  // An empty pointer is refused, and the reader wrapped before must be dropped as well.
  EXPECT_EQ(Factory::Create(wrapped, zvmaf::SharedPointer<Reader>()), zvmaf::STATUS_INVALID_PARAMETERS);
  EXPECT_EQ(wrapped.details, "Error Reader is not defined.");
  EXPECT_TRUE(Empty(wrapped));
}

TEST(ReaderFactory, SRTSettingsBecomeSRTParameters) {
  struct Case {
    const char* mode;
    zvmaf::Status status;
    int32_t connectionMode;
  };
  // Mode names ignore letter case. An unknown name such as "server" fails and leaves the
  // connection mode at UNSET.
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
    EXPECT_EQ(Factory::ApplySRTParams(out, params, details), c.status) << c.mode;
    EXPECT_EQ(out.ConnectionMode, c.connectionMode) << c.mode;
    if (c.status != zvmaf::STATUS_SUCCESS) {
      EXPECT_EQ(details, std::string("Unknown SRT Connection Mode '") + c.mode + "'.");
      // Create must pass on the status and the text of the failed conversion unchanged.
      Factory::OpenResult result;
      EXPECT_EQ(Factory::Create(result, params), c.status);
      EXPECT_EQ(result.details, details);
    } else if (c.connectionMode == zvmaf::kovisrt::io::LISTENER) {
      // The one host setting has two meanings: a listener takes it as the local address to bind,
      // while caller and rendezvous take it as the remote host.
      EXPECT_EQ(out.LocalAddress, "10.0.0.2");
    } else {
      EXPECT_EQ(out.RemoteHost, "10.0.0.2");
    }
  }

  // The text gives the key size in bits and the result is in bytes, so "aes-128" becomes 128 / 8 =
  // 16. The prefix is optional and its letter case is ignored. "1024" gives 32, not 128.
  const std::pair<const char*, int32_t> keyLengths[] = {
      {"aes-128", 16}, {"AES-192", 24}, {"256", 32}, {"1024", 32}, {"", 7}};
  for (const auto& [text, bytes] : keyLengths) {
    Factory::OpenParamsWithSRTParams params;
    // The shorter forms "call" here and "listen" below are accepted as modes too.
    params.mode = "call";
    params.KeyLength = 7;  // What the base part carries; an empty text leaves it.
    params.keyLength = text;
    zvmaf::kovisrt::Reader::OpenParams out;
    std::string details;
    ASSERT_EQ(Factory::ApplySRTParams(out, params, details), zvmaf::STATUS_SUCCESS);
    EXPECT_EQ(out.KeyLength, bytes) << text;
  }

  Factory::OpenParamsWithSRTParams params;
  params.mode = "listen";
  // Several settings exist twice under names that differ only in the case of the first letter:
  // LocalPort belongs to the base part, localPort to the added settings. Here the added one is 0,
  // so 4000 must survive, whereas remotePort is given and is carried over.
  params.LocalPort = 4000;
  params.localPort = 0;  // Not given: the base part's port stays.
  params.remotePort = 5000;
  params.latency = 300;
  params.passphrase = "0123456789ab";
  params.interface = "lo";
  params.url = "srt://:4000";
  zvmaf::kovisrt::Reader::OpenParams out;
  std::string details;
  // Stops the test on failure, since the field checks below mean nothing after a failed
  // conversion.
  ASSERT_EQ(Factory::ApplySRTParams(out, params, details), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(out.LocalPort, 4000);
  EXPECT_EQ(out.RemotePort, 5000);
  EXPECT_EQ(out.Latency, 300);
  EXPECT_EQ(out.Passphrase, "0123456789ab");
  EXPECT_EQ(out.Interface, "lo");
  EXPECT_EQ(out.url, "srt://:4000");
  Factory::OpenResult result;
  // The settings convert without error, so this failure comes from opening the reader. Unlike the
  // URL route, the text names no URL, even though params.url is set.
  EXPECT_EQ(Factory::Create(result, params), zvmaf::STATUS_UNIMPLEMENTED);
  EXPECT_EQ(result.details, "Error Opening SRT Reader.");
  EXPECT_TRUE(Empty(result));
}

}  // namespace
