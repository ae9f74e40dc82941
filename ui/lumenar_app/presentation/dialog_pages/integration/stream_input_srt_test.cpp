// The stream dialog against our own SRT. A passphrase holding "#", "/", "?", "%" or "+", typed
// into the quick URL as on the command line, typed into the Advanced field, or read from a
// saved list, leaves the dialog in a URL that the engine's SRT input opens and connects with
// to a listener of our SRT library holding that passphrase; a listener holding the passphrase
// cut at that character refuses it (1010). The model's reading of a URL's passphrase is held to
// the engine's own reading of the same text.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <QDir>
#include <QFile>
#include <QUrl>

#include <cctype>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <ostream>
#include <string>

#include "lumenar_app_common/data/srt_url_keys.h"
#include "lumenar_app_common/data/stream_address_rules.h"
#include "srtcore/srt.h"
#include "stream_form_fixture.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_io.h"
#include "zvmaf_await.h"
#include "zvmaf_log_capture.h"

namespace {

using namespace lumenar;
namespace io = zvmaf::kovisrt::io;
using F = lumenar::StreamInputDialog;
using zvmaf_test::CapturingLogger;

// A listener of our SRT library on loopback with its passphrase set on the socket as bytes, so
// that no reading of a URL stands between the test and what the peer holds.
class PassphraseListener {
 public:
  explicit PassphraseListener(const std::string& passphrase) {
    srt_library_start();
    socket_ = srt_socket();
    const bool blocking = false;
    srt_set_option(socket_, srt::SRTO_RCVSYN, &blocking, sizeof(blocking));
    ok_ = srt_set_option(socket_, srt::SRTO_PASSPHRASE, passphrase.data(), static_cast<int>(passphrase.size())) == 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof(address);
    ok_ = ok_ && srt_bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
          srt_local_address(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0 && srt_listen(socket_, 2) == 0;
    port_ = ntohs(address.sin_port);
  }
  ~PassphraseListener() {
    if (accepted_ != SRT_INVALID_SOCK) srt_close_socket(accepted_);
    srt_close_socket(socket_);
    srt_library_stop();
  }
  PassphraseListener(const PassphraseListener&) = delete;
  PassphraseListener& operator=(const PassphraseListener&) = delete;

  bool ok() const { return ok_; }
  int port() const { return port_; }
  // Whether a caller came; the one taken is sent `greeting` once, through the encryption.
  bool Accept(const std::string& greeting) {
    if (accepted_ != SRT_INVALID_SOCK) return true;
    accepted_ = srt_accept(socket_, nullptr, nullptr);
    if (accepted_ == SRT_INVALID_SOCK) return false;
    EXPECT_EQ(srt_sendmsg(accepted_, greeting.data(), static_cast<int>(greeting.size()), -1, 1, 0),
              static_cast<int>(greeting.size()));
    return true;
  }

 private:
  SRTSOCKET socket_ = SRT_INVALID_SOCK;
  SRTSOCKET accepted_ = SRT_INVALID_SOCK;
  bool ok_ = false;
  int port_ = 0;
};

// What the engine does with a stream's URL: its SRT input opens it and calls the listener.
// True when the listener took the call and what it sent reached the input's sink; false when
// the listener refused it for its passphrase (any other outcome fails the test).
bool EngineConnects(const QString& url, PassphraseListener& listener) {
  auto log = CapturingLogger::Create();
  io::SrtInput::OpenParams params;
  EXPECT_TRUE(params.SetUri(url.toStdString())) << url.toStdString();
  params.LogTarget = log;
  std::mutex mutex;
  std::string received;
  params.sinkCB = [&](const uint8_t* data, uint64_t size) {
    std::lock_guard<std::mutex> lock(mutex);
    received.append(reinterpret_cast<const char*>(data), size);
    return static_cast<int64_t>(size);
  };
  io::SrtInput input;
  EXPECT_EQ(input.Open(params), zvmaf::STATUS_SUCCESS) << url.toStdString();
  const std::string greeting = "through the encryption";
  const std::string refused = "rejected by the listener 127.0.0.1:" + std::to_string(listener.port()) + ": 1010 ";
  const auto delivered = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return received == greeting;
  };
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] {
    return (listener.Accept(greeting) && delivered()) || log->Count(refused) > 0;
  })) << log->All();
  input.Close();
  EXPECT_EQ(log->All().find(params.Passphrase), std::string::npos) << "a passphrase in the clear in the log";
  return delivered();
}

// The passphrase as a URL typed on the command line carries it: raw, but for a "%" that must
// begin an escape.
QString AsTypedInUrl(const QString& passphrase) {
  QString typed = passphrase;
  return typed.replace(QLatin1String("%"), QLatin1String("%25"));
}

enum class Entry { Quick, Advanced, Saved };

const char* NameOf(Entry entry) {
  switch (entry) {
    case Entry::Quick: return "QuickUrl";
    case Entry::Advanced: return "AdvancedField";
    case Entry::Saved: return "SavedList";
  }
  return "";
}
void PrintTo(Entry entry, std::ostream* out) { *out << NameOf(entry); }

class StreamDialogSrt : public dialogs_testing::StreamFormTest, public ::testing::WithParamInterface<Entry> {
 protected:
  // The URL the dialog plays for a caller to 127.0.0.1:port with `passphrase`, entered one way.
  QString Played(Entry entry, int port, const QString& passphrase) {
    const QString address = QStringLiteral("srt://127.0.0.1:%1?latency=300").arg(port);
    std::unique_ptr<lumenar::StreamInputDialog> d;
    switch (entry) {
      case Entry::Quick: {
        d = Open();
        const QString typed = address + "&passphrase=" + AsTypedInUrl(passphrase);
        // One address, one meaning: the engine reads the typed text with that passphrase too.
        io::BaseOpenParams direct;
        EXPECT_TRUE(direct.SetUri(typed.toStdString()));
        EXPECT_EQ(direct.Passphrase, passphrase.toStdString());
        Type(*d, F::StreamURL, typed);
        EXPECT_TRUE(d->actionEnabled());
        d->fieldFocusLost(F::StreamURL, typed);
        break;
      }
      case Entry::Advanced:
        d = Open();
        d->selectView(1);
        d->selectSrtMode(static_cast<int>(SRTMode::caller));
        Type(*d, F::RemoteAddress, "127.0.0.1");
        Type(*d, F::SRTPort, QString::number(port));
        Type(*d, F::Latency, "300");
        d->setEncryption(true);
        Type(*d, F::Passphrase, passphrase);
        BuildSrt(*d);
        EXPECT_TRUE(d->actionEnabled());
        break;
      case Entry::Saved: {
        // A saved list as it lies on disk: the URL in the model's form, its passphrase stored
        // encrypted behind its prefix and percent-encoded.
        const QString stored = "E1:" + registry().get<EncryptionPassphrase>().encryptData(passphrase);
        const QString url = address + "&mode=caller&passphrase=" + QString::fromLatin1(QUrl::toPercentEncoding(stored));
        QDir().mkpath(folder.filePath("data"));
        QFile file(dataFile(SavedList::kFileName));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(R"({"savedList":[{"version":3,"name":"cam","url":")" + url.toUtf8() + R"("}]})");
        file.close();
        Run(saved().initializeSavedList());
        EXPECT_EQ(saved().savedList().size(), 1);
        if (saved().savedList().size() != 1) return QString();
        d = Open(saved().savedList()[0]);
        EXPECT_EQ(d->fieldText(F::Passphrase), passphrase);
        d->ruleMessage(F::StreamURL, d->fieldText(F::StreamURL));
        Frame();
        break;
      }
    }
    result.reset();
    d->handleOpenPress();
    EXPECT_TRUE(result.has_value());
    return result ? result->url : QString();
  }
};

// Each character, entered one way; the URL the dialog plays reaches the right listener and is
// refused by one that holds the passphrase cut at that character.
TEST_P(StreamDialogSrt, APassphraseWithAUrlCharacterConnects) {
  for (const char* special : {"#", "/", "?", "%", "+"}) {
    SCOPED_TRACE(special);
    const QString passphrase = QStringLiteral("Secret-Pass") + special + QStringLiteral("1/x");
    PassphraseListener right(passphrase.toStdString());
    ASSERT_TRUE(right.ok());
    const QString url = Played(GetParam(), right.port(), passphrase);
    EXPECT_TRUE(EngineConnects(url, right)) << url.toStdString();

    PassphraseListener other(passphrase.left(passphrase.indexOf(QLatin1String(special))).toStdString());
    ASSERT_TRUE(other.ok());
    EXPECT_FALSE(EngineConnects(Played(GetParam(), other.port(), passphrase), other));
  }
}

INSTANTIATE_TEST_SUITE_P(Entries, StreamDialogSrt, ::testing::Values(Entry::Quick, Entry::Advanced, Entry::Saved),
                         [](const ::testing::TestParamInfo<Entry>& info) { return std::string(NameOf(info.param)); });

// Wherever a URL's passphrase stands (under any key the transport takes it from, in hex, the
// last of several, with a "#" in it, around white space), the dialog's model reads the one the
// engine reads, and the URL it writes back gives the engine that one again; so with every
// setting under any of its names and mode words in any case: the engine reads the model's URL
// as it reads the text.
TEST(StreamUrlModelAgainstTheEngine, ReadsThePassphraseTheEngineReads) {
  const char* const urls[] = {
      "srt://10.0.0.1:9000?latency=300&passphrase=Secret-Pass#1/x",
      "srt://10.0.0.1:9000?passphrase=Secret?Pass/1&streamid=cam#2",
      "srt://:9000?passphrase=50%25off+pass&mode=listener",
      "srt://10.0.0.1:9000?passphrase=first-pass&PASS=second-pass",
      "srt://10.0.0.1:9000?passphraseHexStr=5365637265742D50:6173-7323312F78",
      "srt://10.0.0.1:9000?passphrase=plain-pass1&passphrasehex=ff00aa0102030405060708",
      "srt://10.0.0.1:9000#note?passphrase=SecretPass1",
      " srt://10.0.0.1:9000?passphrase=SecretPass1 \n",
      "srt://10.0.0.1:9000?passphrase=caf%C3%A9-pass&streamid=a+b",
      "srt://10.0.0.1:9000?MODE=Listener&tsbpddelay=400&latency=300&sid=cam&StreamID=cam2",
      "srt://10.0.0.1:9000?conn=rendez-vous&LPort=7001&laddr=127.0.0.1&NIC=LO&latency=300&TSBPDDelay=500",
      "srt://10.0.0.1:9000?mode=client&sidhexstr=414243&fc=32&FC=64&ipv4only",
      "srt://[::]:9000?passphrase=SecretPass1",
      "srt://:9000?cmode=server&localaddress=127.0.0.1",
  };
  for (const char* url : urls) {
    SCOPED_TRACE(url);
    io::BaseOpenParams engine;
    ASSERT_TRUE(engine.SetUri(url));
    LineupSchemeItem model;
    model.deconstructURL(url);
    // Bytes that are no text stay with their key; the model shows no passphrase then.
    if (QString::fromUtf8(engine.Passphrase.data(), static_cast<qsizetype>(engine.Passphrase.size())).toStdString() ==
            engine.Passphrase &&
        engine.Passphrase.find('\0') == std::string::npos) {
      EXPECT_EQ(model.passphrase.toStdString(), engine.Passphrase);
    } else {
      EXPECT_TRUE(model.passphrase.isEmpty());
    }
    const std::string rebuilt = model.constructURL().toStdString();
    io::BaseOpenParams again;
    ASSERT_TRUE(again.SetUri(rebuilt)) << rebuilt;
    EXPECT_EQ(again.Passphrase, engine.Passphrase) << rebuilt;
    // The model writes its own latency, 20, where the text gives none.
    if (engine.Latency == 125 && again.Latency == 20) again.Latency = 125;
    EXPECT_EQ(again.Dump(), engine.Dump()) << rebuilt;
  }
}

// A passphrase that is empty or no hexadecimal text under a hexadecimal key is no longer passed
// over, the one before it used: both the engine and the address rules refuse the address.
TEST(StreamUrlModelAgainstTheEngine, RefusesAnEmptyOrUnreadablePassphraseAsTheEngineDoes) {
  for (const char* url : {"srt://10.0.0.1:9000?password=kept-pass1&passphrase=",
                          "srt://10.0.0.1:9000?password=kept-pass1&passhex=zz",
                          "srt://10.0.0.1:9000?sidhex=4x&latency=300"}) {
    SCOPED_TRACE(url);
    io::BaseOpenParams engine;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(engine.SetUri(url));
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(checkStreamAddress(url).accepted);
    EXPECT_FALSE(checkStoredAddress(url).accepted);
  }
}

// The keys and the mode words the address rules take are the ones the engine's SRT URL reader
// reads: every name of either table, and each with a character more or less or in capitals,
// is read by both or by neither, the same setting or mode for each; and an address is refused
// as having an unknown setting exactly where the engine refuses its key (a near miss of one it
// reads), and taken with another tool's key where the engine takes it.
TEST(StreamUrlModelAgainstTheEngine, TakesTheKeysAndModeWordsTheEngineReads) {
  const auto variants = [](const std::set<std::string>& names) {
    std::set<std::string> out;
    for (const std::string& name : names) {
      out.insert(name);
      out.insert(name.substr(1));
      out.insert(name.substr(0, name.size() - 1));
      std::string upper = name;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      out.insert(upper);
      for (char c : std::string("abcdefghijklmnopqrstuvwxyz0123456789-_")) out.insert(name + c);
    }
    out.erase("");
    return out;
  };
  std::set<std::string> keyNames;
  for (const io::UriKeyName& name : io::UriKeyNames()) keyNames.insert(name.text);
  for (const SrtKeyName& name : srtKeyNames()) keyNames.insert(name.text);
  const std::set<std::string> keys = variants(keyNames);
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    EXPECT_EQ(srtKeyOf(QString::fromStdString(key)) != SrtKey::none, io::ReadsUriKey(key));
    const std::string url = "srt://10.0.0.1:9000?" + key + "=1";
    io::BaseOpenParams engine;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool read = engine.SetUri(url);
    const std::string lines = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    const bool refusedForTheKey = lines.find("Unrecognized SRT URI parameter") != std::string::npos && !read;
    EXPECT_EQ(checkStreamAddress(QString::fromStdString(url)).reason.startsWith("unknown setting"), refusedForTheKey);
  }
  std::set<std::string> wordNames;
  for (const io::ConnectionModeWord& word : io::ConnectionModeWords()) wordNames.insert(word.word);
  for (const SrtModeWord& word : srtModeWords()) wordNames.insert(word.word);
  const std::map<int32_t, SRTMode> modes = {
      {io::CALLER, SRTMode::caller}, {io::LISTENER, SRTMode::listener}, {io::RENDEZVOUS, SRTMode::rendezvous}};
  for (const std::string& word : variants(wordNames)) {
    SCOPED_TRACE(word);
    const io::ConnectionMode engine = io::ConnectionModeFromString(word);
    const std::optional<SRTMode> model = srtModeOf(QString::fromStdString(word));
    EXPECT_EQ(model.has_value(), engine != io::UNSET);
    if (model && engine != io::UNSET) {
      EXPECT_EQ(*model, modes.at(engine));
    }
  }
}

}  // namespace
