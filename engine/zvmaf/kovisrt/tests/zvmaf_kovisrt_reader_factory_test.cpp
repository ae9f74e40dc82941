// The reader factory's SRT forms: srt:// URLs reach the SRT reader once the transport has
// registered, failures mask the passphrase, and explicit settings become SRT parameters.
#include <gtest/gtest.h>

#include <string>

#include "iostats/zvmaf_kovisrt.pb.h"

#include "zvmaf/kovisrt/zvmaf_kovisrt_reader_factory.h"
#include "zvmaf_free_port.h"
#include "zvmaf_kovisrt_test_support.h"
#include "zvmaf_reader_factory_check.h"

namespace {

using zvmaf::Reader;
using Factory = zvmaf::Reader::Factory;

bool Empty(const Factory::OpenResult& r) { return !r.newReader.HasObject(); }

TEST(KovisrtReaderFactory, SrtURLsReachTheSrtReader) {
  // Other tests here register as well, so in a full run this is called more than once in the same
  // process.
  zvmaf::kovisrt::RegisterReaders();
  const std::string port = std::to_string(zvmaf_test::FreePort(SOCK_DGRAM));
  {
    // The inner block lets go of this result and its reader before the failing case below begins.
    Factory::OpenResult result;
    testing::internal::CaptureStdout();
    zvmaf_test::ExpectFactoryOpens<zvmaf::kovisrt::Reader>({"srt://127.0.0.1:" + port + "?passphrase=top1secret9", zvmaf::STATUS_SUCCESS, ""},
                                   result);
    // gtest allows one stdout capture at a time. It is ended before the ASSERT that follows,
    // because a return from there would leave it running.
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(result.As<zvmaf::kovisrt::Reader>().HasObject());
    EXPECT_EQ(result.As<zvmaf::kovisrt::Reader>()->IsOpen(), zvmaf::STATUS_SUCCESS);
    const zvmaf::Reader::OutputHandle* handle = nullptr;
    // Nobody listens on the port, yet the reader counts as open: a caller without its peer answers
    // AGAIN, not an error.
    EXPECT_EQ(result.newReader->ReadNonBlocking(&handle), zvmaf::STATUS_AGAIN);
    EXPECT_EQ(result.newReader->Close(), zvmaf::STATUS_SUCCESS);
  }
  // One logger for both parts: the URL's complaint reaches it, and the URL stays masked.
  auto log = zvmaf_test::CapturingLogger::Create();
  Reader::OpenParams params;
  // The scheme in capitals must still reach the SRT reader, and the missing port is what makes the
  // opening fail. The passphrase is there to show that the details mask it.
  params.url = "SRT://127.0.0.1?passphrase=top1secret9";
  params.logger = log;
  Factory::OpenResult result;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Factory::Create(result, params), zvmaf::STATUS_INVALID_STATE);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(result.details, "Error Opening SRT URL 'SRT://127.0.0.1?passphrase=*****'.");
  EXPECT_TRUE(Empty(result));
  EXPECT_EQ(log->Count("SRT URI has missing or invalid port number"), 1u);
}

// An address with a key the SRT URL does not read opens nothing: a misspelt passphrase, or one
// behind a line break pasted into the address, would leave a listener without encryption that
// a caller without any passphrase plays from. Our own caller finds nobody on the port.
TEST(KovisrtReaderFactory, AnAddressWithAKeyItDoesNotReadOpensNothing) {
  zvmaf::kovisrt::RegisterReaders();
  const std::string port = std::to_string(zvmaf_test::FreePort(SOCK_DGRAM));
  for (const std::string key : {"pasphrase", "\npassphrase"}) {
    SCOPED_TRACE(key);
    auto log = zvmaf_test::CapturingLogger::Create();
    Reader::OpenParams params;
    // Apart from the key the address is complete and valid, so the refusal can come from nothing
    // else.
    params.url = "srt://127.0.0.1:" + port + "?mode=listener&" + key + "=SecretPass1234";
    params.logger = log;
    Factory::OpenResult result;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Factory::Create(result, params), zvmaf::STATUS_INVALID_STATE);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(Empty(result));
    EXPECT_EQ(log->Count("Unrecognized SRT URI parameter: '" + key + "'.", zvmaf::Logger::LEVEL_ERROR), 1u);

    // The check does not rest on the status alone: a real caller without a passphrase tries the
    // port, as the sending side that a listening reader would accept.
    zvmaf::kovisrt::io::BaseOpenParams call;
    ASSERT_TRUE(call.SetUri("srt://127.0.0.1:" + port + "?mode=caller&conntimeo=1000"));
    call.Sender = true;
    int32_t caller = SRT_INVALID_SOCK;
    zvmaf::kovisrt::io::AddressRotation rotation;
    testing::internal::CaptureStdout();
    zvmaf::kovisrt::io::ActivateSocket(caller, rotation, call, nullptr);
    // Connected, or given up after the connect time-out; bounded far past that.
    EXPECT_TRUE(zvmaf_test::AwaitTrue([&] {
      const int32_t state = zvmaf::kovisrt::io::GetSocketState(caller);
      return state == SRTS_CONNECTED || state == SRTS_BROKEN || state == SRTS_CLOSED || state == SRTS_NONEXIST;
    }, std::chrono::seconds(10)));
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(zvmaf::kovisrt::io::IsConnected(caller)) << "a caller without a passphrase was taken";
    // The socket belongs to no reader or output, so it is closed by hand on each pass.
    srt_close_socket(caller);
    // The EXPECT above does not stop the test, so a reader that was opened after all is closed
    // before the next key is tried.
    if (result.newReader.HasObject()) result.newReader->Close();
  }
}

TEST(KovisrtReaderFactory, SrtSettingsBecomeSrtParameters) {
  struct Case {
    const char* mode;
    zvmaf::Status status;
    int32_t connectionMode;
  };
  // Mode names are matched without regard to case, as "Listener" shows. An unknown name leaves the
  // connection mode UNSET.
  const Case modes[] = {
      {"Listener", zvmaf::STATUS_SUCCESS, zvmaf::kovisrt::io::LISTENER},
      {"caller", zvmaf::STATUS_SUCCESS, zvmaf::kovisrt::io::CALLER},
      {"rendezvous", zvmaf::STATUS_SUCCESS, zvmaf::kovisrt::io::RENDEZVOUS},
      {"server", zvmaf::STATUS_INVALID_STATE, zvmaf::kovisrt::io::UNSET},
  };
  for (const Case& c : modes) {
    zvmaf::kovisrt::OpenParamsWithSRTParams params;
    params.mode = c.mode;
    params.host = "10.0.0.2";
    zvmaf::kovisrt::Reader::OpenParams out;
    std::string details;
    EXPECT_EQ(params.ApplyTo(out, details), c.status) << c.mode;
    EXPECT_EQ(out.ConnectionMode, c.connectionMode) << c.mode;
    if (c.status != zvmaf::STATUS_SUCCESS) {
      EXPECT_EQ(details, std::string("Unknown SRT Connection Mode '") + c.mode + "'.");
      // CreateReader hands on the status and the details of ApplyTo unchanged.
      Factory::OpenResult result;
      EXPECT_EQ(zvmaf::kovisrt::CreateReader(result, params), c.status);
      EXPECT_EQ(result.details, details);
    } else if (c.connectionMode == zvmaf::kovisrt::io::LISTENER) {
      // The one host setting means the address to bind to for a listener, and the address to call
      // for a caller or a rendezvous.
      EXPECT_EQ(out.LocalAddress, "10.0.0.2");
    } else {
      EXPECT_EQ(out.RemoteHost, "10.0.0.2");
    }
  }

  // The text is in bits and the result in bytes: "aes-128" gives 128 / 8 = 16, with or without the
  // prefix and in either case. "1024" gives 32, the same as 256. Since 7 is no AES key size,
  // finding it again shows that the field was left alone.
  const std::pair<const char*, int32_t> keyLengths[] = {
      {"aes-128", 16}, {"AES-192", 24}, {"256", 32}, {"1024", 32}, {"", 7}};
  for (const auto& [text, bytes] : keyLengths) {
    zvmaf::kovisrt::OpenParamsWithSRTParams params;
    params.mode = "call";
    params.KeyLength = 7;  // What the base part carries; an empty text leaves it.
    params.keyLength = text;
    zvmaf::kovisrt::Reader::OpenParams out;
    std::string details;
    ASSERT_EQ(params.ApplyTo(out, details), zvmaf::STATUS_SUCCESS);
    EXPECT_EQ(out.KeyLength, bytes) << text;
  }

  zvmaf::kovisrt::OpenParamsWithSRTParams params;
  params.mode = "listen";
  const uint16_t free = zvmaf_test::FreePort(SOCK_DGRAM);
  // LocalPort belongs to the base part and localPort to the explicit settings; the names differ
  // only in the case of one letter. A localPort of 0 does not overwrite the base value.
  params.LocalPort = free;
  params.localPort = 0;  // Not given: the base part's port stays.
  params.remotePort = 5000;
  params.latency = 300;
  params.passphrase = "0123456789ab";
  params.interface = "lo";
  params.url = "srt://:" + std::to_string(free);
  zvmaf::kovisrt::Reader::OpenParams out;
  std::string details;
  ASSERT_EQ(params.ApplyTo(out, details), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(out.LocalPort, free);
  EXPECT_EQ(out.RemotePort, 5000);
  EXPECT_EQ(out.Latency, 300);
  EXPECT_EQ(out.Passphrase, "0123456789ab");
  EXPECT_EQ(out.Interface, "lo");
  EXPECT_EQ(out.url, "srt://:" + std::to_string(free));
  Factory::OpenResult result;
  testing::internal::CaptureStdout();
  // ApplyTo alone only fills in fields. Creating a reader from the same params shows that they
  // really open a listener.
  EXPECT_EQ(zvmaf::kovisrt::CreateReader(result, params), zvmaf::STATUS_SUCCESS);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(result.As<zvmaf::kovisrt::Reader>().HasObject());
  zvmaf::kovisrt::proto::ConnectionInfo info;
  // The connection's figures are filled in after the opening has returned, so the test waits until
  // the URL is there.
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] {
    return result.As<zvmaf::kovisrt::Reader>()->GetConnectionInfo(&info) == zvmaf::STATUS_SUCCESS && info.has_url();
  }));
  EXPECT_EQ(info.url(), "srt://:" + std::to_string(free));
  EXPECT_EQ(info.mode(), zvmaf::kovisrt::proto::CONNECTION_MODE_LISTENER);
  result.As<zvmaf::kovisrt::Reader>()->Close();

  // A listener without its port opens nothing.
  params.LocalPort = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(zvmaf::kovisrt::CreateReader(result, params), zvmaf::STATUS_INVALID_PARAMETERS);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(result.details, "Error Opening SRT Reader.");
  // The result still held the reader created above, so this also shows that a failed creation
  // leaves no earlier reader behind.
  EXPECT_TRUE(Empty(result));
}

// The "srt" settings form takes only the names it knows and whole numbers where it wants one,
// and refuses anything else before a reader is made.
TEST(KovisrtReaderFactory, TheSettingsFormRefusesUnknownNamesAndBadNumbers) {
  zvmaf::kovisrt::RegisterReaders();
  struct Case {
    const char* name;
    const char* value;
    const char* details;
  };
  // "port" is unknown because the form has localPort and remotePort instead. The numbers fail for
  // being empty, for trailing text, for lying beyond 32 bits and for being a word.
  const Case cases[] = {
      {"port", "5000", "Unknown SRT Setting 'port'."},
      {"latency", "", "Invalid SRT Setting 'latency'."},
      {"latency", "12x", "Invalid SRT Setting 'latency'."},
      {"remotePort", "99999999999", "Invalid SRT Setting 'remotePort'."},
      {"localPort", "default", "Invalid SRT Setting 'localPort'."},
  };
  for (const Case& c : cases) {
    Factory::OpenParamsWithSettings params;
    params.form = "SRT";
    // The mode and the host are valid, so only the third setting can cause the refusal.
    params.settings = {{"mode", "call"}, {"host", "127.0.0.1"}, {c.name, c.value}};
    Factory::OpenResult result;
    EXPECT_EQ(Factory::Create(result, params), zvmaf::STATUS_INVALID_PARAMETERS) << c.name << "=" << c.value;
    EXPECT_TRUE(Empty(result)) << c.name;
    // The details name the setting but do not repeat its value.
    EXPECT_EQ(result.details, c.details) << c.name << "=" << c.value;
  }
}

}  // namespace
