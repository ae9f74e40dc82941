// The stream input dialog's rules without a view: each field's rule and message, the form's
// validity reaching the primary button one frame later, the URL text and the fields kept in
// step across views, transports and modes, the interface selector, and the result of each
// mode with what it leaves in the lists.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <memory>
#include <optional>

#include "stream_form_fixture.h"

using namespace lumenar;
using F = lumenar::StreamInputDialog;

using dialogs_testing::StreamFormTest;

TEST_F(StreamFormTest, QuickViewPlaysTheNormalisedUrlAtTheTopOfTheRecentList) {
  recent().addUrlToList("udp://:1234");
  auto d = Open();
  EXPECT_EQ(d->title(), "Play Stream");
  EXPECT_EQ(d->actionLabel(), "PLAY");
  EXPECT_EQ(d->ruleMessage(F::StreamURL, ""), "");  // empty: no message, but nothing to play
  Frame();
  EXPECT_FALSE(d->actionEnabled());

  EXPECT_EQ(d->ruleMessage(F::StreamURL, "srt://10.0.0.2:9000"), "");
  EXPECT_FALSE(d->actionEnabled() && frameQueue.empty());  // the button follows after the frame
  Frame();
  EXPECT_TRUE(d->actionEnabled());
  d->fieldFocusLost(F::StreamURL, "srt://10.0.0.2:9000");
  d->ruleMessage(F::ProgramNumber, "3");
  d->fieldEdited(F::ProgramNumber, "3");
  d->handleOpenPress();
  ASSERT_EQ(closes, 1);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->url, "srt://10.0.0.2:9000?latency=20&mode=caller");
  EXPECT_EQ(result->selectedProgramNumber, 3);
  ASSERT_EQ(recent().recentList().size(), 2);
  EXPECT_EQ(recent().recentList()[0].url, result->url);
  // The program number is in the stored list, not only in the item handed back.
  const QJsonObject stored = QJsonDocument::fromJson(ReadData(RecentList::kFileName)).object();
  EXPECT_EQ(stored["recentList"].toArray()[0].toObject()["selectedProgramNumber"].toInt(), 3);

  d->handleOpenPress();
  d->submitUrl("srt://10.0.0.2:9001");
  d->handleEnterKeyPress();
  Frame();
  EXPECT_EQ(closes, 1);  // the dialog ends once
}

TEST_F(StreamFormTest, StreamUrlRule) {
  const std::pair<const char*, const char*> cases[] = {
      {"srt://host", "Invalid URL: port 1-65535"},
      {"udp://239.1.1.1", "Invalid URL: port 1-65535"},
      {"10.0.0.1:5000", "Invalid URL"},
      {"srt://[::1", "Invalid URL"},
      // Hosts the engine could not open.
      {"udp://999.1.1.1:5000", "Invalid URL: host must be an IP address or a host name"},
      {"srt://10.0.0.256:5000", "Invalid URL: host must be an IP address or a host name"},
      {"srt://1.2.3:5000", "Invalid URL: host must be an IP address or a host name"},
      {"srt://bad_host!:5000", "Invalid URL: host must be an IP address or a host name"},
      {"srt://-lead.example:5000", "Invalid URL: host must be an IP address or a host name"},
      // What the engine would refuse, or the model play another setting in place of.
      {"udp://127.0.0.1:99999", "Invalid URL: port 1-65535"},
      {"srt://127.0.0.1:9102?passphrase=simplepass123&latency=abc", "Invalid URL: latency must be a number of milliseconds"},
      {"foo://x", "Invalid URL: unknown scheme foo"},
      {"srt://127.0.0.1:9000?mode=listener&pasphrase=SecretPass123", "Invalid URL: unknown setting pasphrase"},
      {"srt://127.0.0.1:9000?mode=listener&\npassphrase=SecretPass123",
       "Invalid URL: a line break or other control character inside the address"},
      // The latencies the Advanced form takes, with its reason.
      {"srt://127.0.0.1:9000?latency=19", "Invalid URL: latency 20-8000"},
      {"srt://127.0.0.1:9000?latency=8001", "Invalid URL: latency 20-8000"},
      {"srt://127.0.0.1:9000?latency=0&mode=listener", "Invalid URL: latency 20-8000"},
      {"srt://127.0.0.1:9000?latency=20", ""},
      {"srt://127.0.0.1:9000?TsbpdDelay=8000", ""},
      {"udp://127.0.0.1:9000?latency=5", ""},
      {"srt://127.0.0.1:9000?mode=client", ""},
      {"srt://127.0.0.1:9000?mode=Caller", ""},
      {"srt://host:5000", ""},
      {"srt://cam-1.studio.example:5000", ""},
      {"srt://[::1]:5000", ""},
      {"srt://:5000", ""},
      {"udp://239.1.1.1:5000", ""},
      {"udp://10.0.0.1:5000", ""},
      {"https://example.com/live.m3u8", ""},
      {"rtp://10.0.0.1:5004", ""},
  };
  auto d = Open();
  for (const auto& [text, message] : cases) {
    EXPECT_EQ(d->ruleMessage(F::StreamURL, text), message) << text;
    EXPECT_EQ(StreamInputDialog::isValidURL(text), message) << text;
  }
  // Other schemes go out exactly as typed.
  d->submitUrl("rtp://10.0.0.1:5004?pkt_size=1316");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->url, "rtp://10.0.0.1:5004?pkt_size=1316");
}

TEST_F(StreamFormTest, EnterInTheUrlFieldOpensOnlyAValidUrlAndOnlyOnce) {
  auto d = Open();
  d->submitUrl("srt://host");  // a transport URL without a port is not played
  d->handleEnterKeyPress();
  d->fieldFocusLost(F::StreamURL, "srt://host");  // the press takes the focus from the field
  EXPECT_EQ(closes, 0);
  EXPECT_FALSE(d->closed());
  // Back in the field, a port typed before the press's frame has passed: the press was for
  // the URL without it, and the text typed since is not committed.
  d->fieldEdited(F::StreamURL, "srt://host:9");
  EXPECT_EQ(d->ruleMessage(F::StreamURL, "srt://host:9"), "");
  Frame();
  EXPECT_EQ(closes, 0);
  EXPECT_FALSE(result.has_value());
  d->submitUrl("udp://:5000");
  d->handleEnterKeyPress();  // the dialog-wide binding of the same key press
  Frame();
  EXPECT_EQ(closes, 1);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->url, "udp://:5000");
}

TEST_F(StreamFormTest, FieldMessagesAndTheirEffectOnTheButton) {
  struct Case {
    int field;
    const char* text;
    const char* message;
    bool enabled;
  };
  const Case cases[] = {
      {F::SRTPort, "", "Valid values (1 - 65535)", false},
      {F::SRTPort, "0", "Valid values (1 - 65535)", false},
      {F::SRTPort, "65536", "Valid values (1 - 65535)", false},
      {F::SRTPort, "99999999999999999999", "Valid values (1 - 65535)", false},
      {F::SRTPort, "65535", "", true},
      {F::LocalPort, "65536", "Valid values (0 - 65535)", false},
      {F::LocalPort, "", "", true},
      {F::Latency, "19", "Valid values (20 - 8000)", false},
      {F::Latency, "8001", "Valid values (20 - 8000)", false},
      {F::Latency, "", "Valid values (20 - 8000)", false},
      {F::Latency, "20", "", true},
      {F::Latency, "8000", "", true},
      {F::RemoteAddress, "999.1.1.1", "Invalid address", false},
      {F::RemoteAddress, "cam-2.studio.example", "", true},
      {F::ProgramNumber, "70000", "Valid values (0 - 65535)", true},
      {F::ProgramNumber, "", "", true},
  };
  for (const Case& c : cases) {
    auto d = Open(ItemData("cam", "srt://10.0.0.1:9000"));
    d->selectView(1);
    BuildSrt(*d);
    ASSERT_TRUE(d->actionEnabled());
    EXPECT_EQ(Type(*d, c.field, c.text), c.message) << c.field << " " << c.text;
    BuildSrt(*d);
    EXPECT_EQ(d->actionEnabled(), c.enabled) << c.field << " " << c.text;
  }
}

TEST_F(StreamFormTest, PassphraseAndMulticastAddressMessages) {
  auto d = Open(ItemData("cam", "srt://10.0.0.1:9000"));
  d->selectView(1);
  BuildSrt(*d);
  d->setEncryption(true);
  EXPECT_EQ(d->ruleMessage(F::Passphrase, ""), "Required field");
  Frame();
  EXPECT_FALSE(d->actionEnabled());
  const std::pair<int, const char*> lengths[] = {
      {9, "Valid values (10 - 79 characters)"}, {10, ""}, {79, ""}, {80, "Valid values (10 - 79 characters)"}};
  for (const auto& [length, message] : lengths) {
    EXPECT_EQ(Type(*d, F::Passphrase, QString(length, 'p')), message) << length;
    BuildSrt(*d);
    EXPECT_EQ(d->actionEnabled(), *message == '\0') << length;
  }
  // The SRT library counts bytes: five two-byte letters are long enough, forty too long.
  const std::pair<QString, const char*> wide[] = {{QString(5, QChar(0xE9)), ""},
                                                  {QString(39, QChar(0xE9)) + "p", ""},
                                                  {QString(40, QChar(0xE9)), "Valid values (10 - 79 characters)"}};
  for (const auto& [text, message] : wide) {
    EXPECT_EQ(Type(*d, F::Passphrase, text), message) << text.size();
    BuildSrt(*d);
    EXPECT_EQ(d->actionEnabled(), *message == '\0') << text.size();
  }
  // Switching encryption off takes the passphrase out of the URL and keeps it for later.
  Type(*d, F::Passphrase, "0123456789");
  EXPECT_TRUE(d->urlText().contains("passphrase=0123456789"));
  EXPECT_FALSE(d->maskedUrlText().contains("0123456789"));
  d->setEncryption(false);
  EXPECT_FALSE(d->urlText().contains("passphrase"));
  d->setEncryption(true);
  EXPECT_TRUE(d->urlText().contains("passphrase=0123456789"));

  auto u = Open(ItemData("mc", "udp://239.1.2.3:5000"));
  u->selectView(1);
  EXPECT_EQ(u->udpMode(), static_cast<int>(UDPMode::multicast));
  const std::pair<const char*, const char*> addresses[] = {
      {"239.1.2.3", ""}, {"10.0.0.1", "Invalid multicast address"}, {"", ""}};
  for (const auto& [address, message] : addresses) {
    EXPECT_EQ(Type(*u, F::UDPAddress, address), message) << address;
    u->ruleMessage(F::UDPPort, u->fieldText(F::UDPPort));
    Frame();
    EXPECT_EQ(u->actionEnabled(), QString(address) == "239.1.2.3") << address;
  }
}

// A passphrase means one thing wherever it is entered: typed into the quick URL as on the
// command line it is what the Advanced field shows, and typed into the field it rebuilds a
// quick URL that reads back to it, also after that URL is committed again.
TEST_F(StreamFormTest, APassphraseMeansTheSameInTheQuickUrlAndInTheField) {
  const std::pair<const char*, const char*> cases[] = {
      {"Secret-Pass#1/x", "Secret-Pass#1/x"}, {"Secret?Pass/1", "Secret?Pass/1"},
      {"50%off-pass", "50%25off-pass"},       {"Secret+Pass+1", "Secret+Pass+1"},
      {"a&b=c d'\u00e9!", "a%26b%3Dc d'\u00e9!"},
  };
  for (const auto& [passphrase, inUrl] : cases) {
    auto quick = Open();
    const QString typed = QString("srt://127.0.0.1:9301?latency=300&passphrase=") + inUrl + "&streamid=cam";
    EXPECT_EQ(quick->ruleMessage(F::StreamURL, typed), "") << typed.toStdString();
    quick->fieldFocusLost(F::StreamURL, typed);
    EXPECT_TRUE(quick->encryptionOn()) << typed.toStdString();
    EXPECT_FALSE(quick->maskedUrlText().contains(passphrase)) << typed.toStdString();
    quick->selectView(1);
    EXPECT_EQ(quick->fieldText(F::Passphrase), passphrase) << typed.toStdString();
    EXPECT_EQ(quick->fieldText(F::StreamID), "cam") << typed.toStdString();

    auto advanced = Open(ItemData("cam", "srt://127.0.0.1:9301"));
    advanced->selectView(1);
    advanced->setEncryption(true);
    Type(*advanced, F::Passphrase, passphrase);
    advanced->selectView(0);
    const QString url = advanced->fieldText(F::StreamURL);
    LineupSchemeItem back;
    back.deconstructURL(url);
    EXPECT_EQ(back.passphrase, passphrase) << url.toStdString();
    advanced->fieldFocusLost(F::StreamURL, url);
    advanced->selectView(1);
    EXPECT_EQ(advanced->fieldText(F::Passphrase), passphrase) << url.toStdString();
  }
}

// The other transports' secrets (a RIST secret, qvtp key items, a user's password) have no
// field: the URL goes to the engine exactly as typed, through both views, and the recent
// list keeps it on disk with the secret encrypted and gives it back whole.
TEST_F(StreamFormTest, OtherSchemesKeepTheirSecretsAsTyped) {
  const std::pair<const char*, const char*> cases[] = {
      {"rist://127.0.0.1:9302?secret=Secret-Pass#1/x&cname=cam", "Secret-Pass#1/x"},
      {"rist://127.0.0.1:9302?secret=50%25off?pass+1", "50%25off?pass+1"},
      {"qvtp://127.0.0.1:9303?key=000102030405060708090a0b0c0d0e0f&ttl=4", "000102030405060708090a0b0c0d0e0f"},
      {"rtsp://user:pa%23ss%2Fw%3F@10.0.0.1:554/live", "pa%23ss%2Fw%3F"},
  };
  for (const auto& [url, secret] : cases) {
    auto d = Open();
    EXPECT_EQ(d->ruleMessage(F::StreamURL, url), "") << url;
    Frame();
    d->fieldFocusLost(F::StreamURL, url);
    d->selectView(1);
    d->selectView(0);
    EXPECT_EQ(d->fieldText(F::StreamURL), url);
    d->ruleMessage(F::StreamURL, d->fieldText(F::StreamURL));
    Frame();
    d->handleOpenPress();
    ASSERT_TRUE(result.has_value()) << url;
    EXPECT_EQ(result->url, url);
    const QJsonObject stored = QJsonDocument::fromJson(ReadData(RecentList::kFileName)).object();
    const QString onDisk = stored["recentList"].toArray()[0].toObject()["url"].toString();
    EXPECT_FALSE(onDisk.contains(secret)) << onDisk.toStdString();
    EXPECT_EQ(registry().get<EncryptionPassphrase>().decryptSecretsItem(ItemData("", onDisk)).url, url);
  }
}

// Saved lists of earlier versions open with the passphrase the engine used for them. Those
// versions encrypted the "passphrase" value as the model's and every other "pass…" value in
// place, both in the E1: form. A second "pass…" key, which the engine once read for the
// passphrase by its beginning, is a near miss of one now: that stream opens refused, with
// neither passphrase played.
TEST_F(StreamFormTest, AnEarlierSavedListOpensWithThePassphraseTheEngineUses) {
  const EncryptionPassphrase& crypt = registry().get<EncryptionPassphrase>();
  const auto stored = [&crypt](const QString& text) {
    return "E1%3A" + QString::fromLatin1(QUrl::toPercentEncoding(crypt.encryptData(text)));
  };
  const QString address = "srt://10.0.0.1:9000?latency=20&mode=caller";
  const std::pair<QString, QString> cases[] = {
      {address + "&passphrase=" + stored("First-pass1") + "&pass2=" + stored("Second-pass1"), "Second-pass1"},
      {address + "&passphrasehexstr=" + stored("5365637265742D5061737323312F78"), "Secret-Pass#1/x"},
      {address + "&passphrase=" + stored("Secret-Pass#1/x"), "Secret-Pass#1/x"},
  };
  QString items;
  for (const auto& [url, passphrase] : cases) {
    items += QString(items.isEmpty() ? "" : ",") + R"({"version":3,"name":"cam","url":")" + url + R"("})";
  }
  QDir().mkpath(folder.filePath("data"));
  QFile file(dataFile(SavedList::kFileName));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(R"({"savedList":[)" + items.toUtf8() + "]}");
  file.close();
  Run(saved().initializeSavedList());
  ASSERT_EQ(saved().savedList().size(), std::size(cases));
  for (qsizetype i = 0; i < saved().savedList().size(); ++i) {
    const QString& passphrase = cases[i].second;
    auto d = Open(saved().savedList()[i]);
    EXPECT_TRUE(d->encryptionOn()) << i;
    if (i == 0) {
      EXPECT_EQ(d->ruleMessage(F::StreamURL, d->fieldText(F::StreamURL)), "Invalid URL: unknown setting pass2");
      Frame();
      d->handleOpenPress();
      EXPECT_FALSE(result.has_value());
      continue;
    }
    EXPECT_EQ(d->fieldText(F::Passphrase), passphrase) << i;
    d->ruleMessage(F::StreamURL, d->fieldText(F::StreamURL));
    Frame();
    d->handleOpenPress();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->url, address + "&passphrase=" + LineupSchemeItem::encodeComponent(passphrase));
  }
}

TEST_F(StreamFormTest, EmptiedNumbersWriteTheirDefaultsAndShowThemOnLeavingTheField) {
  auto d = Open(ItemData("cam", "srt://10.0.0.1:9000"));
  d->selectView(1);
  EXPECT_EQ(Type(*d, F::SRTPort, ""), "Valid values (1 - 65535)");
  EXPECT_EQ(d->urlText(), "srt://10.0.0.1:1?latency=20&mode=caller");
  d->fieldFocusLost(F::SRTPort, "");
  EXPECT_EQ(d->fieldText(F::SRTPort), "1");
  EXPECT_EQ(d->ruleMessage(F::SRTPort, d->fieldText(F::SRTPort)), "");
  Type(*d, F::Latency, "");
  d->fieldFocusLost(F::Latency, "");
  EXPECT_EQ(d->fieldText(F::Latency), "20");
  Type(*d, F::Latency, "120");
  EXPECT_EQ(d->urlText(), "srt://10.0.0.1:1?latency=120&mode=caller");

  auto u = Open(ItemData("u", "udp://:6000"));
  u->selectView(1);
  EXPECT_EQ(Type(*u, F::UDPPort, ""), "");
  EXPECT_EQ(u->urlText(), "udp://:1");
}

TEST_F(StreamFormTest, QuickToAdvancedReadsTheUrlIntoTheFields) {
  auto d = Open();
  d->fieldFocusLost(F::StreamURL, "srt://10.0.0.5:7000?latency=120");
  d->selectView(1);
  EXPECT_EQ(d->schemeType(), static_cast<int>(LineupSchemeType::srt));
  EXPECT_EQ(d->srtMode(), static_cast<int>(SRTMode::caller));
  EXPECT_EQ(d->fieldText(F::RemoteAddress), "10.0.0.5");
  EXPECT_EQ(d->fieldText(F::SRTPort), "7000");
  EXPECT_EQ(d->fieldText(F::Latency), "120");
  // Listener after caller: the URL loses its host at once.
  d->selectSrtMode(static_cast<int>(SRTMode::listener));
  EXPECT_EQ(d->urlText(), "srt://:7000?latency=120&mode=listener");
  d->selectView(0);
  EXPECT_EQ(d->fieldText(F::StreamURL), "srt://:7000?latency=120&mode=listener");

  auto l = Open();
  l->fieldFocusLost(F::StreamURL, "srt://:7000");
  l->selectView(1);
  EXPECT_EQ(l->srtMode(), static_cast<int>(SRTMode::listener));
}

TEST_F(StreamFormTest, TheInterfaceSelectorBindsSrtToAnAddressAndUdpToAName) {
  auto d = Open(ItemData("cam", "srt://10.0.0.1:9000"));
  d->selectView(1);
  const QStringList entries = d->interfaceLabels();
  ASSERT_EQ(entries.size(), 3);
  EXPECT_EQ(entries[0], "Auto");
  EXPECT_EQ(entries[2], "eth1 - 10.1.0.7");
  d->openInterfaceMenu();
  d->chooseInterface(2);
  EXPECT_FALSE(d->interfaceMenuOpen());
  EXPECT_EQ(d->urlText(), "srt://10.0.0.1:9000?latency=20&mode=caller&localaddress=10.1.0.7");
  d->selectType(static_cast<int>(LineupSchemeType::udp));
  EXPECT_EQ(d->urlText(), "udp://:9000?interface=eth1");
  EXPECT_EQ(d->selectedInterfaceIndex(), 2);
  d->selectType(static_cast<int>(LineupSchemeType::srt));
  EXPECT_TRUE(d->urlText().endsWith("localaddress=10.1.0.7")) << d->urlText().toStdString();

  // An address the machine does not have leaves Auto selected and the URL as it was.
  auto other = Open(ItemData("x", "srt://10.0.0.1:9000?localaddress=172.16.0.1"));
  EXPECT_EQ(other->selectedInterfaceIndex(), 0);
  EXPECT_EQ(other->streamModel().localaddress, "172.16.0.1");

  // Without interfaces only Auto is offered.
  interfaces.v4.clear();
  Run(registry().get<NetworkInterfaceState>().updateLocalIPList());
  auto bare = Open();
  ASSERT_EQ(bare->interfaceEntries().size(), 1);
  EXPECT_EQ(bare->interfaceEntries()[0].name, "Auto");
}

// A unicast UDP address is bound where it names: the host typed stays in the URL played, the
// loopback is offered among the interfaces (last), and the interface chosen, or Auto for
// every one, takes the host's place.
TEST_F(StreamFormTest, AUnicastUdpAddressKeepsTheHostItBinds) {
  interfaces.v4.append({"lo", {QHostAddress("127.0.0.1")}, true});
  Run(registry().get<NetworkInterfaceState>().updateLocalIPList());
  auto d = Open();
  d->fieldFocusLost(F::StreamURL, "udp://127.0.0.1:5707");
  d->selectView(1);
  EXPECT_EQ(d->udpMode(), static_cast<int>(UDPMode::unicast));
  EXPECT_EQ(d->urlText(), "udp://127.0.0.1:5707");
  const QStringList entries = d->interfaceLabels();
  ASSERT_EQ(entries.size(), 4);
  EXPECT_EQ(entries[3], "lo - 127.0.0.1");
  EXPECT_EQ(d->selectedInterfaceIndex(), 3);  // the interface that has the host
  d->chooseInterface(0);
  EXPECT_EQ(d->urlText(), "udp://:5707");
  d->chooseInterface(3);
  EXPECT_EQ(d->urlText(), "udp://:5707?interface=lo");
  // A group address chosen and left again is no address to bind.
  d->selectUdpMode(static_cast<int>(UDPMode::multicast));
  Type(*d, F::UDPAddress, "239.1.2.3");
  d->selectUdpMode(static_cast<int>(UDPMode::unicast));
  EXPECT_EQ(d->urlText(), "udp://:5707?interface=lo");

  auto quick = Open();
  quick->submitUrl("udp://127.0.0.1:5708");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->url, "udp://127.0.0.1:5708");

  // A saved stream edited and saved untouched keeps what it binds.
  for (const char* url : {"udp://:5004", "udp://:5004?interface=eth1", "udp://10.1.0.7:5004", "udp://239.1.2.3:5004"}) {
    EXPECT_EQ(SavedUntouched(url), url);
  }
}

// An SRT listener is bound where it names, as a unicast UDP address is: the host typed stays
// in the URL played, the Advanced form shows the interface that has it, and the interface
// chosen, or Auto for every one, takes its place. A caller's host is its peer's: switched to
// Listener, the form does not bind it, and gives it back to the call.
TEST_F(StreamFormTest, AnSrtListenerKeepsTheAddressItBinds) {
  interfaces.v4.append({"lo", {QHostAddress("127.0.0.1")}, true});
  Run(registry().get<NetworkInterfaceState>().updateLocalIPList());
  auto quick = Open();
  quick->submitUrl("srt://127.0.0.1:5002?mode=listener");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->url, "srt://127.0.0.1:5002?latency=20&mode=listener");
  EXPECT_EQ(recent().recentList()[0].url, result->url);

  auto d = Open();
  d->fieldFocusLost(F::StreamURL, "srt://127.0.0.1:5002?mode=listener");
  d->selectView(1);
  EXPECT_EQ(d->srtMode(), static_cast<int>(SRTMode::listener));
  ASSERT_EQ(d->interfaceLabels().size(), 4);
  EXPECT_EQ(d->selectedInterfaceIndex(), 3);  // the interface that has the host
  d->chooseInterface(0);
  EXPECT_EQ(d->urlText(), "srt://:5002?latency=20&mode=listener");
  d->chooseInterface(3);
  EXPECT_EQ(d->urlText(), "srt://:5002?latency=20&mode=listener&localaddress=127.0.0.1");
  EXPECT_EQ(d->selectedInterfaceIndex(), 3);

  auto caller = Open();
  caller->fieldFocusLost(F::StreamURL, "srt://10.0.0.5:7000");
  caller->selectView(1);
  caller->selectSrtMode(static_cast<int>(SRTMode::listener));
  EXPECT_EQ(caller->urlText(), "srt://:7000?latency=20&mode=listener");
  caller->selectSrtMode(static_cast<int>(SRTMode::caller));
  EXPECT_EQ(caller->urlText(), "srt://10.0.0.5:7000?latency=20&mode=caller");
  // Typed and emptied again, an address leaves no host to the listener of a new form.
  auto emptied = Open();
  emptied->fieldFocusLost(F::StreamURL, "srt://10.0.0.5:7000");
  emptied->fieldFocusLost(F::StreamURL, "");
  emptied->selectView(1);
  EXPECT_EQ(emptied->urlText(), "srt://:5000?latency=20&mode=listener");

  // A saved listener edited and saved untouched keeps what it binds.
  for (const char* url : {"srt://127.0.0.1:5004?latency=20&mode=listener", "srt://:5004?latency=20&mode=listener",
                          "srt://:5004?latency=20&mode=listener&localaddress=10.1.0.7",
                          "srt://:5004?latency=20&mode=listener&interface=eth1"}) {
    EXPECT_EQ(SavedUntouched(url), url);
  }
}

// An address whose settings the model cannot read is refused with the reason, whichever view
// or mode it comes through, and nothing else is played or kept in its place: the Advanced
// view, which would show the model's defaults, is not opened on it.
TEST_F(StreamFormTest, AnAddressTheModelCannotReadIsRefusedAndNothingIsPlayedInItsPlace) {
  const std::pair<QString, QString> cases[] = {
      {"srt://127.0.0.1:9102?passphrase=simplepass123&latency=abc", "Invalid URL: latency must be a number of milliseconds"},
      {"srt://127.0.0.1:9102?mode=listener&pasphrase=simplepass123", "Invalid URL: unknown setting pasphrase"},
      {"srt://127.0.0.1:9102?mode=caler&passphrase=simplepass123", "Invalid URL: mode must be caller, listener or rendezvous"},
  };
  for (const auto& [typo, message] : cases) {
    SCOPED_TRACE(typo.toStdString());
    auto d = Open();
    EXPECT_EQ(d->ruleMessage(F::StreamURL, typo), message);
    d->fieldFocusLost(F::StreamURL, typo);
    d->selectView(1);
    EXPECT_TRUE(d->quickView());
    d->submitUrl(typo);
    d->handleEnterKeyPress();
    Frame();
    d->handleOpenPress();
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(recent().recentList().isEmpty());

    ItemData stored("Camera", typo);
    auto edit = Open(stored);
    EXPECT_EQ(edit->ruleMessage(F::StreamURL, edit->fieldText(F::StreamURL)), message);
    edit->selectView(1);
    EXPECT_TRUE(edit->quickView());
    Frame();
    EXPECT_FALSE(edit->actionEnabled());
    edit->handleOpenPress();
    EXPECT_FALSE(result.has_value());
  }
}

TEST_F(StreamFormTest, ANetworkChangeClosesTheOpenInterfaceMenu) {
  auto d = Open(ItemData("cam", "srt://10.0.0.1:9000?localaddress=192.168.1.10"));
  d->selectView(1);
  EXPECT_EQ(d->selectedInterfaceIndex(), 1);
  d->openInterfaceMenu();
  ASSERT_TRUE(d->interfaceMenuOpen());
  interfaces.v4.append({"eth2", {QHostAddress("10.2.0.1")}});
  Run(registry().get<NetworkInterfaceState>().updateLocalIPList());
  scheduler.advance(NetworkInterfaceState::kBusyWaitMs);
  EXPECT_FALSE(d->interfaceMenuOpen());
  EXPECT_EQ(d->selectedInterfaceIndex(), 0);
  EXPECT_EQ(d->interfaceEntries().size(), 4);
  EXPECT_EQ(d->streamModel().localaddress, "192.168.1.10");  // the model keeps its binding
}

TEST_F(StreamFormTest, ANameIsRequiredWhenTheStreamIsSaved) {
  auto d = Open();
  d->ruleMessage(F::StreamURL, "udp://:5000");
  Frame();
  d->fieldFocusLost(F::StreamURL, "udp://:5000");
  d->setAddToSaved(true);
  EXPECT_EQ(d->ruleMessage(F::Name, ""), "");  // untouched: no message yet
  d->handleOpenPress();
  EXPECT_EQ(closes, 0);
  EXPECT_EQ(d->ruleMessage(F::Name, ""), "Must enter a name");
  d->setAddToSaved(false);
  EXPECT_EQ(d->ruleMessage(F::Name, ""), "");

  d->setAddToSaved(true);
  d->fieldFocusLost(F::Name, "studio");
  d->fieldEdited(F::ProgramNumber, "7");
  d->handleOpenPress();
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(saved().savedList().size(), 1);
  EXPECT_EQ(saved().savedList()[0].name, "studio");
  EXPECT_EQ(saved().savedList()[0].selectedProgramNumber, 7);
  EXPECT_EQ(result->uuid, saved().savedList()[0].uuid);
  EXPECT_EQ(recent().recentList()[0].name, "studio");
  const QJsonObject stored = QJsonDocument::fromJson(ReadData(SavedList::kFileName)).object();
  EXPECT_EQ(stored["savedList"].toArray()[0].toObject()["selectedProgramNumber"].toInt(), 7);
}

TEST_F(StreamFormTest, EditingChangesTheItemAndLeavesTheListsAlone) {
  ItemData item("studio", "srt://10.0.0.9:9000?passphrase=0123456789");
  item.modifiedDate = DateTime::fromMicrosecondsSinceEpoch(0, true);
  auto d = Open(item);
  EXPECT_EQ(d->title(), "Edit Saved Stream");
  EXPECT_EQ(d->actionLabel(), "SAVE");
  EXPECT_TRUE(d->encryptionOn());
  EXPECT_EQ(d->fieldText(F::Name), "studio");
  EXPECT_EQ(d->fieldText(F::Passphrase), "0123456789");
  d->ruleMessage(F::StreamURL, item.url);
  Frame();
  d->fieldFocusLost(F::Name, "studio 2");
  d->handleOpenPress();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->uuid, item.uuid);
  EXPECT_EQ(result->name, "studio 2");
  EXPECT_EQ(result->url, "srt://10.0.0.9:9000?latency=20&mode=caller&passphrase=0123456789");
  EXPECT_GT(result->modifiedDate.microsecondsSinceEpoch(), 0);
  EXPECT_TRUE(recent().recentList().isEmpty());
  EXPECT_TRUE(saved().savedList().isEmpty());

  auto add = Open(ItemData(QString(), QString()));
  EXPECT_EQ(add->title(), "Add Saved Stream");
  add->handleCancel();
  EXPECT_FALSE(result.has_value());
}
