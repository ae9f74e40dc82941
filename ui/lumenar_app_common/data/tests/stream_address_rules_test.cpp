// The rules a stream address meets before the stream dialog or the command line opens it: what
// each refuses, with the reason the user is given, and what each lets through as typed.
#include <gtest/gtest.h>

#include "testing/ui_test_support.h"

#include "lumenar_app_common/data/stream_address_rules.h"

using namespace lumenar;

TEST(StreamAddressRules, EachAddressIsOpenedOrRefusedWithItsReason) {
  struct Case {
    const char* text;
    bool accepted;
    const char* message;  // the dialog's, when refused
  };
  const Case cases[] = {
      // No address at all.
      {"hello", false, "Invalid URL"},
      {"", false, "Invalid URL"},
      {"10.0.0.1:5000", false, "Invalid URL"},
      {"srt://[::1", false, "Invalid URL"},
      {"srt://:abc", false, "Invalid URL"},
      // A scheme no input reads is not tried in vain.
      {"foo://x", false, "Invalid URL: unknown scheme foo"},
      {"qvudp://10.0.0.1:5000", false, "Invalid URL: unknown scheme qvudp"},
      // SRT and UDP need a port and a host they can open; no port lies beyond 65535.
      {"srt://host", false, "Invalid URL: port 1-65535"},
      {"udp://239.1.1.1", false, "Invalid URL: port 1-65535"},
      {"udp://127.0.0.1:99999", false, "Invalid URL: port 1-65535"},
      {"srt://h:0", false, "Invalid URL: port 1-65535"},
      {"https://example.com:70000/live.m3u8", false, "Invalid URL: port 1-65535"},
      {"udp://999.1.1.1:5000", false, "Invalid URL: host must be an IP address or a host name"},
      {"srt://1.2.3:5000", false, "Invalid URL: host must be an IP address or a host name"},
      {"srt://-lead.example:5000", false, "Invalid URL: host must be an IP address or a host name"},
      // SRT settings the model cannot read, or the transport would put its default in place of.
      {"srt://127.0.0.1:9102?passphrase=simplepass123&latency=abc", false,
       "Invalid URL: latency must be a number of milliseconds"},
      {"srt://h:1?latency=-5", false, "Invalid URL: latency must be a number of milliseconds"},
      {"srt://h:1?localport=x", false, "Invalid URL: localport 0-65535"},
      {"srt://h:1?localport=70000&mode=rendezvous", false, "Invalid URL: localport 0-65535"},
      {"srt://h:1?mode=Caller", false, "Invalid URL: mode must be caller, listener or rendezvous"},
      // Opened as typed.
      {"srt://127.0.0.1:5002?mode=listener", true, ""},
      {"SRT://HOST:9000?latency=200&localport=0", true, ""},
      {"srt://[::1]:5000", true, ""},
      {"srt://:5000?mode=listener&localaddress=127.0.0.1", true, ""},
      {"udp://:5000", true, ""},
      {"udp://[::1]:5707?interface=lo", true, ""},
      {"rtp://10.0.0.1:5004?fec=prompeg", true, ""},
      {"rist://@:5000", true, ""},
      {"tcp://127.0.0.1:5000", true, ""},
      {"qvtp://10.0.0.1:5000?key=k", true, ""},
      {"https://example.com/live.m3u8", true, ""},
      {"rtmp://server/live/key", true, ""},
      {"rtsp://camera.example:554/stream", true, ""},
      {"file:///media/clip.ts", true, ""},
  };
  for (const Case& c : cases) {
    const AddressVerdict verdict = checkStreamAddress(c.text);
    EXPECT_EQ(verdict.accepted, c.accepted) << c.text;
    if (!c.accepted) {
      EXPECT_EQ(verdict.message(), c.message) << c.text;
    }
  }
}

// The command line takes a text without "scheme://" for a file's path, and names what it
// refuses with the address, its secrets masked.
TEST(StreamAddressRules, TheCommandLineTakesAPathForAFileAndNamesTheAddressRefused) {
  for (const char* path : {"/media/clip.ts", "clip.ts", "hello"}) {
    EXPECT_FALSE(checkStreamAddress(path).accepted) << path;
    EXPECT_TRUE(checkStreamAddress(path, WithoutScheme::filePath).accepted) << path;
  }
  EXPECT_EQ(checkStreamAddress("foo://x", WithoutScheme::filePath).messageFor("foo://x"),
            "Invalid URL: foo://x (unknown scheme foo)");
  EXPECT_EQ(checkStreamAddress("srt://:abc", WithoutScheme::filePath).messageFor("srt://:abc"), "Invalid URL: srt://:abc");
  const QString secret = "srt://h:1?passphrase=SecretPass1&latency=abc";
  const QString named = checkStreamAddress(secret).messageFor(secret);
  EXPECT_TRUE(named.startsWith("Invalid URL: srt://h:1?passphrase=")) << named.toStdString();
  EXPECT_TRUE(named.endsWith("(latency must be a number of milliseconds)")) << named.toStdString();
  EXPECT_FALSE(named.contains("SecretPass1"));
}
