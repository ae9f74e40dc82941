// The stream URL model: taking URLs apart, putting them together again, and the multicast
// test.
#include <gtest/gtest.h>

#include "testing/ui_test_support.h"

#include "lumenar_app_common/data/lineup_scheme_item.h"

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
      {"srt://h:1?mode=rendezvous&localport=7&localaddress=10.0.0.2&interface=eth0&x=a+b",
       "srt://h:1?latency=20&mode=rendezvous&localport=7&localaddress=10.0.0.2&x=a%20b"},
      {"srt://[::1]:9000?passphrase=p%2Fq", "srt://[::1]:9000?latency=20&mode=caller&passphrase=p%2Fq"},
      {"SRT://HOST:9000", "srt://host:9000?latency=20&mode=caller"},
      {"udp://239.1.1.1:5000?interface=Ethernet&pkt_size=1316", "udp://239.1.1.1:5000?pkt_size=1316&interface=Ethernet"},
      {"udp://:5000", "udp://:5000"},
      {"udp://10.0.0.1:5000?localaddress=x&mode=y", "udp://:5000?localaddress=x&mode=y"},
      {"https://example.org/live.m3u8", "https://example.org/live.m3u8"},
      {"rist://h:1", "rist://h:1"},
  };
  for (const Case& c : cases) {
    LineupSchemeItem item;
    item.deconstructURL(c.in);
    EXPECT_EQ(item.constructURL(), c.out) << c.in;
  }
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
