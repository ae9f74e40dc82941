// The stream URL model: taking URLs apart, putting them together again, and the multicast
// test.
#include <gtest/gtest.h>

#include "testing/ui_test_support.h"

#include "lumenar_app_common/data/lineup_scheme_item.h"
#include "lumenar_app_common/data/srt_url_keys.h"

using namespace lumenar;

TEST(LineupSchemeItem, RoundTripsToTheNormalForm) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"srt://10.1.2.3:9000?streamid=cam%201&latency=200", "srt://10.1.2.3:9000?latency=200&mode=caller&streamid=cam%201"},
      {"srt://0.0.0.0:9000", "srt://:9000?latency=20&mode=listener"},
      {"srt://:5000?mode=listener", "srt://:5000?latency=20&mode=listener"},
      // A transport's query keeps its "+" (a blank is written %20).
      {"srt://h:1?mode=rendezvous&localport=7&localaddress=10.0.0.2&interface=eth0&x=a+b&y=c%20d",
       "srt://h:1?latency=20&mode=rendezvous&localport=7&localaddress=10.0.0.2&interface=eth0&x=a%2Bb&y=c%20d"},
      // A listener keeps what it binds: its host, else its local address or interface.
      {"srt://127.0.0.1:5002?mode=listener", "srt://127.0.0.1:5002?latency=20&mode=listener"},
      {"srt://[::1]:5002?mode=listener", "srt://[::1]:5002?latency=20&mode=listener"},
      {"srt://:5000?mode=listener&interface=lo", "srt://:5000?latency=20&mode=listener&interface=lo"},
      {"srt://[::1]:9000?passphrase=p%2Fq", "srt://[::1]:9000?latency=20&mode=caller&passphrase=p%2Fq"},
      {"SRT://HOST:9000", "srt://host:9000?latency=20&mode=caller"},
      {"srt://[::]:9000", "srt://[::]:9000?latency=20&mode=listener"},
      // Each field from whichever of its keys the transport reads, in any case, the last one
      // winning as there; every other key stays as written, each pair in its order.
      {"srt://h:1?MODE=Listener", "srt://h:1?latency=20&mode=listener"},
      {"srt://h:1?mode=client", "srt://h:1?latency=20&mode=caller"},
      {"srt://h:1?conn=r&LPort=7000&Laddr=10.0.0.2&NIC=lo", "srt://h:1?latency=20&mode=rendezvous&localport=7000&localaddress=10.0.0.2&interface=lo"},
      {"srt://h:1?tsbpddelay=500&latency=300", "srt://h:1?latency=300&mode=caller"},
      {"srt://h:1?latency=300&TsbpdDelay=500", "srt://h:1?latency=500&mode=caller"},
      {"srt://h:1?streamid=other&sid=cam", "srt://h:1?latency=20&mode=caller&streamid=cam"},
      {"srt://h:1?sidhex=4142&streamid=", "srt://h:1?latency=20&mode=caller&streamid=AB"},
      {"srt://h:1?fc=32&FC=64&fc=128&nak", "srt://h:1?latency=20&mode=caller&fc=32&FC=64&fc=128&nak="},
      // A key is written encoded, so that it reads back as the key it was.
      {"srt://h:1?key%25=16", "srt://h:1?latency=20&mode=caller&key%25=16"},
      {"udp://:5000?a%26b=1", "udp://:5000?a%26b=1"},
      {"udp://239.1.1.1:5000?interface=Ethernet&pkt_size=1316", "udp://239.1.1.1:5000?pkt_size=1316&interface=Ethernet"},
      {"udp://:5000", "udp://:5000"},
      // A unicast host is the address the input binds.
      {"udp://10.0.0.1:5000?localaddress=x&mode=y", "udp://10.0.0.1:5000?localaddress=x&mode=y"},
      {"udp://127.0.0.1:5707", "udp://127.0.0.1:5707"},
      {"udp://[::1]:5707?interface=lo", "udp://[::1]:5707?interface=lo"},
      {"https://example.org/live.m3u8", "https://example.org/live.m3u8"},
      {"rist://h:1", "rist://h:1"},
  };
  for (const Case& c : cases) {
    LineupSchemeItem item;
    item.deconstructURL(c.in);
    EXPECT_EQ(item.constructURL(), c.out) << c.in;
  }
}

// A passphrase is read from the query as the engine reads it: up to the next "&" whatever it
// holds, "+" kept, from whichever key the SRT transport takes it; written back, it is encoded
// so that it reads back the same.
TEST(LineupSchemeItem, ReadsTheSrtPassphraseAsTheTransportDoes) {
  struct Case {
    const char* in;
    const char* passphrase;
    const char* out;
  };
  const Case cases[] = {
      {"srt://127.0.0.1:9301?latency=300&passphrase=Secret-Pass#1/x", "Secret-Pass#1/x",
       "srt://127.0.0.1:9301?latency=300&mode=caller&passphrase=Secret-Pass%231%2Fx"},
      {"srt://:9301?passphrase=Secret?Pass/1&streamid=a#b", "Secret?Pass/1",
       "srt://:9301?latency=20&mode=listener&passphrase=Secret%3FPass%2F1&streamid=a%23b"},
      {"srt://h:1?passphrase=50%25off+pass", "50%off+pass", "srt://h:1?latency=20&mode=caller&passphrase=50%25off%2Bpass"},
      {" srt://h:1?passphrase=SecretPass1\n", "SecretPass1", "srt://h:1?latency=20&mode=caller&passphrase=SecretPass1"},
      // A later key wins; an empty value or bad hexadecimal text is passed over.
      {"srt://h:1?passphrase=first-pass&PASS=second-pass&x=1", "second-pass",
       "srt://h:1?latency=20&mode=caller&passphrase=second-pass&x=1"},
      {"srt://h:1?password=kept-pass1&passphrase=&passhex=zz", "kept-pass1",
       "srt://h:1?latency=20&mode=caller&passphrase=kept-pass1"},
      {"srt://h:1?passphraseHexStr=5365637265742D50:6173-7323312F78", "Secret-Pass#1/x",
       "srt://h:1?latency=20&mode=caller&passphrase=Secret-Pass%231%2Fx"},
      // Bytes that are no text stay under their key, where the transport finds them again.
      {"srt://h:1?passphrase=plain-pass1&passphrasehex=ff00aa", "", "srt://h:1?latency=20&mode=caller&passphrasehex=ff00aa"},
      // A "#" before the query begins a fragment that holds the rest.
      {"srt://h:1#note?passphrase=SecretPass1", "", "srt://h:1?latency=20&mode=caller"},
      {"udp://:5000?x=a#b&interface=eth0", "", "udp://:5000?x=a%23b&interface=eth0"},
  };
  for (const Case& c : cases) {
    LineupSchemeItem item;
    item.deconstructURL(c.in);
    EXPECT_EQ(item.passphrase, c.passphrase) << c.in;
    const QString out = item.constructURL();
    EXPECT_EQ(out, c.out) << c.in;
    LineupSchemeItem again;
    again.deconstructURL(out);
    EXPECT_EQ(again.passphrase, item.passphrase) << c.in;
    EXPECT_EQ(again.constructURL(), out) << c.in;
  }

  // A web address's query is a form, and "#" begins its fragment.
  ParsedUrl web;
  ASSERT_TRUE(parseUrl("https://example.org/live.m3u8?token=a+b#c", web));
  EXPECT_EQ(web.query, (LineupSchemeItem::Parameters{{"token", "a b"}}));
  ParsedUrl rist;
  ASSERT_TRUE(parseUrl("rist://10.0.0.1:9302?secret=a+b#c/d?e&x=1", rist));
  EXPECT_EQ(rist.query, (LineupSchemeItem::Parameters{{"secret", "a+b#c/d?e"}, {"x", "1"}}));
  // A "%" that begins no escape makes no URI, for the engine as for the model.
  EXPECT_FALSE(parseUrl("srt://h:1?passphrase=100%off-pass", rist));
}

TEST(LineupSchemeItem, FieldsAndResets) {
  LineupSchemeItem item;
  item.deconstructURL("srt://host:9000?mode=pull");
  EXPECT_EQ(item.srtMode, SRTMode::listener);  // an unknown mode keeps the item's
  EXPECT_EQ(item.host, "host");

  item = LineupSchemeItem();
  item.deconstructURL("srt://host:9000?latency=abc&passphrase=s");
  EXPECT_EQ(item.port, 5000);
  EXPECT_EQ(item.srtMode, SRTMode::listener);
  EXPECT_EQ(item.latency, 20);
  EXPECT_EQ(item.passphrase, "");
  EXPECT_EQ(item.host, "host");

  item = LineupSchemeItem();
  item.deconstructURL("udp://239.1.1.1:5000?interface=eth0");
  EXPECT_EQ(item.schemeType, LineupSchemeType::udp);
  EXPECT_EQ(item.udpMode, UDPMode::multicast);
  EXPECT_EQ(item.interface, "eth0");

  item.deconstructURL("https://example.org/a");
  EXPECT_EQ(item.schemeType, LineupSchemeType::hls);
  EXPECT_EQ(item.host, "https://example.org/a");
  EXPECT_EQ(item.port, 443);

  for (const char* bad : {"srt://host:port", "srt://[zz]:1", "srt://h:1?a=%zz", ""}) {
    LineupSchemeItem reset;
    reset.port = 1;
    reset.latency = 1;
    reset.deconstructURL(bad);
    EXPECT_EQ(reset.port, 5000) << bad;
    EXPECT_EQ(reset.latency, 20) << bad;
    EXPECT_EQ(reset.url, bad);
  }

  item.deconstructURL("10.0.0.1");
  EXPECT_EQ(item.schemeType, LineupSchemeType::srt);
}

// A setting the model cannot read is named, in the user's words: the model then holds values
// the text did not give (a reset, or the mode it had), and whoever plays its URL must know.
TEST(LineupSchemeItem, SettingsItCannotReadAreNamed) {
  struct Case {
    const char* url;
    const char* unreadable;
    QStringList unknownKeys;
  };
  const Case cases[] = {
      {"srt://127.0.0.1:9102?passphrase=simplepass123&latency=abc", "latency must be a number of milliseconds", {}},
      {"srt://h:1?latency=99999999999", "latency must be a number of milliseconds", {}},
      {"srt://h:1?latency=", "latency must be a number of milliseconds", {}},
      {"srt://h:1?localport=x", "localport 0-65535", {}},
      {"srt://h:1?mode=pull", "mode must be caller, listener or rendezvous", {}},
      {"srt://h:1?mode=caler&mode=caller", "mode must be caller, listener or rendezvous", {}},
      {"srt://h:1?cmode", "mode must be caller, listener or rendezvous", {}},
      {"srt://h:1?latency=200&localport=7&mode=rendezvous", "", {}},
      {"srt://:1", "", {}},
      // Keys the transport does not read are named, and kept as written.
      {"srt://:1?mode=listener&pasphrase=x&Side=y&\npassphrase=z", "", {"pasphrase", "Side", "\npassphrase"}},
      // Only SRT's settings are the model's to read.
      {"udp://:1?latency=abc&mode=x", "", {}},
      {"rist://h:1?latency=abc&pasphrase=x", "", {}},
  };
  for (const Case& c : cases) {
    LineupSchemeItem item;
    item.deconstructURL("srt://h:1?latency=abc&foo=1");
    item.deconstructURL(c.url);  // each text is judged alone
    EXPECT_EQ(item.unreadable, c.unreadable) << c.url;
    EXPECT_EQ(item.unknownKeys, c.unknownKeys) << c.url;
  }
  LineupSchemeItem kept;
  kept.deconstructURL("srt://:1?mode=listener&pasphrase=x");
  EXPECT_EQ(kept.constructURL(), "srt://:1?latency=20&mode=listener&pasphrase=x");
}

// Every mode word the transport reads is read, in lower and in upper case, and the URL written
// back reads as the same mode; a caller stays a caller. A word neither knows is no mode.
TEST(LineupSchemeItem, ReadsEveryModeWordOfTheTransport) {
  for (const SrtModeWord& word : srtModeWords()) {
    for (const QString& written : {QString::fromLatin1(word.word), QString::fromLatin1(word.word).toUpper()}) {
      SCOPED_TRACE(written.toStdString());
      LineupSchemeItem item;
      item.deconstructURL("srt://10.0.0.1:9000?mode=" + written);
      EXPECT_EQ(item.srtMode, word.mode);
      EXPECT_EQ(item.unreadable, "");
      LineupSchemeItem again;
      again.deconstructURL(item.constructURL());
      EXPECT_EQ(again.srtMode, word.mode);
      EXPECT_EQ(again.constructURL(), item.constructURL());
    }
  }
  for (const char* word : {"caler", "clients", "listner", "rendez vous", "pull", "0"}) {
    EXPECT_FALSE(srtModeOf(word).has_value()) << word;
  }
}

TEST(LineupSchemeItem, IsMulticast) {
  struct Case {
    const char* host;
    bool multicast;
  };
  const Case cases[] = {{"239.255.255.250", true}, {"224.0.0.1", true},  {"223.1.1.1", false}, {"240.0.0.1", false},
                        {"239.1.1.300", false},    {"239.x.1.1", false}, {"239.1.1", false},   {"239.1.1.1.5", true},
                        {"ff02::1", true},         {"FF05::2", true},    {"ff0e::1", false},   {"fe80::1", false},
                        {"", false},               {"host", false}};
  for (const Case& c : cases) EXPECT_EQ(LineupSchemeItem::isMulticast(c.host), c.multicast) << c.host;
}
