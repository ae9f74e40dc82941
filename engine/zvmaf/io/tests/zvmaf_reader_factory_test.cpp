// The reader factory: the scheme picks the reader (letter case aside), a registered scheme or
// settings form reaches its creator, failures leave an empty result with a text that masks the
// URL's secrets, a registration made again beside openings changes nothing, and a wrapped
// reader is kept.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/zvmaf_uri.pb.h"
#include "zvmaf/io/zvmaf_fileio_reader.h"
#include "zvmaf/io/zvmaf_reader_factory.h"
#include "zvmaf_reader_factory_check.h"

namespace {

using zvmaf::Reader;
using Factory = zvmaf::Reader::Factory;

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

Factory::OpenResult Open(const std::string& url, zvmaf::Status expected) {
  Reader::OpenParams params;
  params.url = url;
  Factory::OpenResult result;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Factory::Create(result, params), expected) << url;
  testing::internal::GetCapturedStderr();
  return result;
}

bool Empty(const Factory::OpenResult& r) { return !r.newReader.HasObject(); }

TEST(ReaderFactory, FilePathsAndFileURLsOpenTheFileReader) {
  for (const std::string& url : {TempFile(), "file://" + TempFile(), "FILE://" + TempFile()}) {
    Factory::OpenResult result = Open(url, zvmaf::STATUS_SUCCESS);
    ASSERT_TRUE(result.As<zvmaf::FileIO::Reader>().HasObject()) << url;
    EXPECT_EQ(result.newReader.Get(), result.As<zvmaf::FileIO::Reader>().Get());
    // A class the reader is not gives nothing.
    EXPECT_FALSE(result.As<zvmaf::CBufferReader>().HasObject()) << url;
    EXPECT_TRUE(result.details.empty());
    char buffer[32];
    EXPECT_EQ(result.newReader->Read(buffer, sizeof(buffer)), 10) << url;
  }
}

TEST(ReaderFactory, FailuresSayWhyAndLeaveNothingBehind) {
  const zvmaf_test::FactoryCase cases[] = {
      {"rtmp://h/x", zvmaf::STATUS_NOT_FOUND, "Error Locating Reader for URL 'rtmp://h/x'."},
      {"", zvmaf::STATUS_INVALID_PARAMETERS, "Error Parsing Empty URL ''. "},
      // A text the parser cannot take has no path.
      {"file:///clip%zz.ts", zvmaf::STATUS_INVALID_PARAMETERS, "Error Parsing URL 'file:///clip%zz.ts'."},
      {"/no/such/file.ts", zvmaf::STATUS_IO_ERROR, "Error Opening URL '/no/such/file.ts'."},
      // The socket reader refuses what a socket session cannot take; the letter case of the
      // scheme is no matter.
      {"UDP://127.0.0.1:5000/path", zvmaf::STATUS_INVALID_PARAMETERS, "Error Opening URL 'UDP://127.0.0.1:5000/path'."},
      {"tcp://127.0.0.1:5000?mode=nonsense", zvmaf::STATUS_INVALID_PARAMETERS,
       "Error Opening URL 'tcp://127.0.0.1:5000?mode=nonsense'."},
      // No transport registered its scheme in this program.
      {"srt://127.0.0.1:9000?passphrase=top1secret9", zvmaf::STATUS_NOT_FOUND,
       "Error Locating Reader for URL 'srt://127.0.0.1:9000?passphrase=*****'."},
  };
  for (const zvmaf_test::FactoryCase& c : cases) {
    // Each failure also clears what an earlier success left in the result.
    Factory::OpenResult result = Open(TempFile(), zvmaf::STATUS_SUCCESS);
    zvmaf_test::OpenThroughFactory(c, result);
    EXPECT_TRUE(Empty(result)) << c.url;
  }
}

TEST(ReaderFactory, WrapsAReaderTheCallerHolds) {
  Factory::OpenResult result = Open(TempFile(), zvmaf::STATUS_SUCCESS);
  const zvmaf::SharedPointer<Reader> reader = result.newReader;
  Factory::OpenResult wrapped;
  EXPECT_EQ(Factory::Create(wrapped, reader), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(wrapped.newReader.Get(), reader.Get());
  EXPECT_EQ(wrapped.As<zvmaf::FileIO::Reader>().Get(), reader.Get());
  // Given its own newReader, the result keeps it.
  EXPECT_EQ(Factory::Create(wrapped, wrapped.newReader), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(wrapped.newReader.Get(), reader.Get());
  EXPECT_EQ(Factory::Create(wrapped, zvmaf::SharedPointer<Reader>()), zvmaf::STATUS_INVALID_PARAMETERS);
  EXPECT_EQ(wrapped.details, "Error Reader is not defined.");
  EXPECT_TRUE(Empty(wrapped));
}

// A transport's creator, standing in for one: it sees the parsed URL, and what it leaves in
// the result on failure does not survive.
struct FakeTransport {
  static inline std::string seenHost;
  static inline zvmaf::Status answer = zvmaf::STATUS_SUCCESS;
  static zvmaf::Status Create(Factory::OpenResult& result, const Reader::OpenParams& params,
                              const zvmaf::proto::ParsedURI& parsed, std::string& details) {
    seenHost = parsed.host();
    Reader::OpenParams fileParams;
    fileParams.url = TempFile();
    Factory::OpenResult opened;
    EXPECT_EQ(Factory::Create(opened, fileParams), zvmaf::STATUS_SUCCESS);
    result.newReader = opened.newReader;
    if (answer != zvmaf::STATUS_SUCCESS) details = Factory::QuotedURL("Error Opening Fake URL '", parsed, params.url);
    return answer;
  }
};

TEST(ReaderFactory, RegisteredSchemesReachTheirCreator) {
  Factory::RegisterSchemeCreator("fake", &FakeTransport::Create);
  FakeTransport::answer = zvmaf::STATUS_SUCCESS;
  Factory::OpenResult result = Open("FAKE://10.1.2.3:4000", zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(FakeTransport::seenHost, "10.1.2.3");
  EXPECT_TRUE(result.newReader.HasObject());
  EXPECT_TRUE(result.details.empty());

  FakeTransport::answer = zvmaf::STATUS_IO_ERROR;
  result = Open("fake://10.1.2.3:4000?passphrase=top1secret9", zvmaf::STATUS_IO_ERROR);
  EXPECT_EQ(result.details, "Error Opening Fake URL 'fake://10.1.2.3:4000?passphrase=*****'.");
  EXPECT_TRUE(Empty(result));
}

// The libraries and programs that link a transport register it as they set up, perhaps while
// another thread opens readers: every opening after the first registration reaches the
// creator, however often other threads register it again meanwhile.
struct CountingTransport {
  static inline std::atomic<int> calls{0};
  static zvmaf::Status Create(Factory::OpenResult&, const Reader::OpenParams&, const zvmaf::proto::ParsedURI&,
                              std::string& details) {
    ++calls;
    details = "Error Counted.";
    return zvmaf::STATUS_IO_ERROR;
  }
};

TEST(ReaderFactory, RegisteringAgainBesideOpeningsChangesNothing) {
  Factory::RegisterSchemeCreator("counted", &CountingTransport::Create);
  std::atomic<bool> done{false};
  std::vector<std::thread> registering;
  for (int i = 0; i < 3; ++i) {
    registering.emplace_back([&] {
      for (int n = 0; n < 100000 && !done; ++n) Factory::RegisterSchemeCreator("Counted", &CountingTransport::Create);
    });
  }
  constexpr int kOpenings = 2000;
  int reached = 0;
  Reader::OpenParams params;
  params.url = "counted://127.0.0.1:9";
  for (int n = 0; n < kOpenings; ++n) {
    Factory::OpenResult result;
    reached += Factory::Create(result, params) == zvmaf::STATUS_IO_ERROR && result.details == "Error Counted." ? 1 : 0;
  }
  done = true;
  for (std::thread& thread : registering) thread.join();
  EXPECT_EQ(reached, kOpenings);
  EXPECT_EQ(CountingTransport::calls.load(), kOpenings);
}

// A transport's settings form: the creator gets the settings and the reader parameters, an
// unknown form is NOT-FOUND, and a failing creator leaves nothing in the result.
struct FakeSettings {
  static inline Factory::OpenParamsWithSettings seen;
  static zvmaf::Status Create(Factory::OpenResult& result, const Factory::OpenParamsWithSettings& params,
                              std::string& details) {
    seen = params;
    Factory::Create(result, Open(TempFile(), zvmaf::STATUS_SUCCESS).newReader);
    if (params.settings.empty()) {
      details = "Error No Settings.";
      return zvmaf::STATUS_INVALID_PARAMETERS;
    }
    return zvmaf::STATUS_SUCCESS;
  }
};

TEST(ReaderFactory, RegisteredSettingsFormsReachTheirCreator) {
  Factory::RegisterSettingsCreator("fake-form", &FakeSettings::Create);
  Factory::OpenParamsWithSettings params;
  params.form = "Fake-Form";
  params.url = "named";
  params.settings = {{"mode", "call"}, {"latency", "120"}};
  Factory::OpenResult result;
  ASSERT_EQ(Factory::Create(result, params), zvmaf::STATUS_SUCCESS);
  EXPECT_TRUE(result.newReader.HasObject());
  EXPECT_TRUE(result.details.empty());
  EXPECT_EQ(FakeSettings::seen.url, "named");
  EXPECT_EQ(FakeSettings::seen.settings, params.settings);

  params.settings.clear();
  EXPECT_EQ(Factory::Create(result, params), zvmaf::STATUS_INVALID_PARAMETERS);
  EXPECT_EQ(result.details, "Error No Settings.");
  EXPECT_TRUE(Empty(result));

  params.form = "unknown";
  result = Open(TempFile(), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(Factory::Create(result, params), zvmaf::STATUS_NOT_FOUND);
  EXPECT_EQ(result.details, "Error Locating Reader for Settings Form 'unknown'.");
  EXPECT_TRUE(Empty(result));
}

}  // namespace
