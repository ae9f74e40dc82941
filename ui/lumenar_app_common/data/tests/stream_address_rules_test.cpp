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
      // A mode word the transport does not know, or none, is no mode; every word it knows is
      // one, in any case.
      {"srt://h:1?mode=caler", false, "Invalid URL: mode must be caller, listener or rendezvous"},
      {"srt://h:1?mode=", false, "Invalid URL: mode must be caller, listener or rendezvous"},
      {"srt://h:1?cmode=pull&latency=200", false, "Invalid URL: mode must be caller, listener or rendezvous"},
      {"srt://h:1?mode=Caller", true, ""},
      {"srt://127.0.0.1:5002?mode=client", true, ""},
      {"srt://127.0.0.1:5002?MODE=SERVER&conn=Listen", true, ""},
      // A key the transport does not read would be left out unseen: a misspelt passphrase.
      {"srt://127.0.0.1:5002?mode=listener&pasphrase=SecretPass123", false, "Invalid URL: unknown setting pasphrase"},
      {"srt://:5002?latency=200&side=x", false, "Invalid URL: unknown setting side"},
      {"srt://h:1?latency=200&programnumber=3", false, "Invalid URL: unknown setting programnumber"},
      // A passphrase one slip off: refused, a key that may hold the secret not named.
      {"srt://:5002?mode=listener&passphrase:Sekr3tPhrase1", false, "Invalid URL: unknown setting *****"},
      {"srt://:5002?mode=listener&passphrase%3DSekr3tPhrase1", false, "Invalid URL: unknown setting *****"},
      {"srt://:5002?mode=listener&pass_phrase=Sekr3tPhrase1", false, "Invalid URL: unknown setting pass_phrase"},
      {"srt://:5002?latency=200?passphrase=Sekr3tPhrase1&mode=listener", false,
       "Invalid URL: latency must be a number of milliseconds"},
      {"srt://:5002?mode=listener?passphrase=Sekr3tPhrase1", false,
       "Invalid URL: mode must be caller, listener or rendezvous"},
      {"srt://:5002?mode=listener;passphrase=Sekr3tPhrase1", false,
       "Invalid URL: mode must be caller, listener or rendezvous"},
      {"srt://:5002?mode=listener&streamid=cam?passphrase=Sekr3tPhrase1", false,
       "Invalid URL: \"?\" or \";\" between settings (settings are joined by \"&\")"},
      {"srt://:5002?mode=listener&Sekr3tPhrase1", false, "Invalid URL: a setting without a value"},
      {"srt://:5002?mode=listener&passphrase=", false, "Invalid URL: passphrase is empty"},
      {"srt://:5002?mode=listener&passphrase", false, "Invalid URL: passphrase is empty"},
      {"srt://:5002?mode=lisener", false, "Invalid URL: mode must be caller, listener or rendezvous"},
      // Other tools' keys set nothing here: kept, and named as not used where the stream plays.
      {"srt://h:1?latency=200&transtype=live&pkt_size=1316&timeout=5000000", true, ""},
      // The latencies of the Advanced form, for an address typed or given on the command line.
      {"srt://h:1?latency=5", false, "Invalid URL: latency 20-8000"},
      {"srt://h:1?latency=8001", false, "Invalid URL: latency 20-8000"},
      {"srt://h:1?latency=20", true, ""},
      {"srt://h:1?latency=8000", true, ""},
      // RIST and qvtp read their secrets whole too.
      {"rist://@:5000?passphrase:Sekr3tPhrase1", false, "Invalid URL: unknown setting *****"},
      {"rist://@:5000?secret=", false, "Invalid URL: secret is empty"},
      {"rist://@:5000?cname=a?secret=Sekr3tPhrase1", false,
       "Invalid URL: \"?\" or \";\" between settings (settings are joined by \"&\")"},
      {"rist://@:5000?cname=a&Sekr3tPhrase1", false, "Invalid URL: a setting without a value"},
      {"rist://@:5000?secret=Sekr3tPhrase1&aes-type=256", true, ""},
      {"qvtp://10.0.0.1:5000?key:00112233445566778899aabbccddeeff", false, "Invalid URL: unknown setting *****"},
      {"qvtp://10.0.0.1:5000?keys=00112233445566778899aabbccddeeff", false, "Invalid URL: unknown setting keys"},
      {"qvtp://10.0.0.1:5000?key=", false, "Invalid URL: key is empty"},
      // Every other key the transport reads, under any of its names and in any case.
      {"srt://h:1?sid=cam&tsbpddelay=300&LPort=7000&nic=lo&pbkeylen=16&PassphraseHexStr=41424344454647484950", true,
       ""},
      {"srt://h:1?ipv4only&conntimeo=2000&mss=1400&fc=25600&tsbpdmode=on&srtrcv=8&tlpktdrop=1&inputbw=5&nak=off&"
       "ohead=25&maxbw=-1&tos=16&ttl=4&laddr=10.0.0.2&rhost=x&rport=9&max-clients=2&keylength=32",
       true, ""},
      // A control character inside an address is no part of it (a line wrapped in a mail);
      // white space around it is no part of it either, and is passed over.
      {"srt://127.0.0.1:5002?mode=listener&\npassphrase=SecretPass123", false,
       "Invalid URL: a line break or other control character inside the address"},
      {"srt://127.0.0.1:5002?passphrase=Secret\r\nPass123", false,
       "Invalid URL: a line break or other control character inside the address"},
      {"udp://127.0.0.1:5000?\tlocalport=1", false, "Invalid URL: a line break or other control character inside the address"},
      {"rtmp://server/live/\x7fkey", false, "Invalid URL: a line break or other control character inside the address"},
      {" srt://127.0.0.1:5002?mode=listener\r\n", true, ""},
      // Opened as typed.
      {"srt://127.0.0.1:5002?mode=listener", true, ""},
      {"SRT://HOST:9000?latency=200&localport=0", true, ""},
      {"srt://[::1]:5000", true, ""},
      {"srt://:5000?mode=listener&localaddress=127.0.0.1", true, ""},
      {"udp://:5000", true, ""},
      {"udp://[::1]:5707?interface=lo", true, ""},
      // Only the keys of the transports with a secret are checked: another input reads keys of
      // its own.
      {"udp://:5000?pasphrase=x&programnumber=3", true, ""},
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

// An address read from a stream list meets the rules of its reading alone: what was written
// must be what is read. What the dialog refuses besides (a scheme no input reads, a port the
// engine refuses) stays as it was stored, for the engine to refuse and name when it is played.
TEST(StreamAddressRules, AStoredAddressIsReadAsWrittenOrRefused) {
  struct Case {
    const char* text;
    const char* message;  // empty when taken
  };
  const Case cases[] = {
      {"srt://127.0.0.1:9000?mode=caler&passphrase=E1%3Aabc", "Invalid URL: mode must be caller, listener or rendezvous"},
      {"srt://127.0.0.1:9000?mode=listener&pasphrase=E1%3Aabc", "Invalid URL: unknown setting pasphrase"},
      {"srt://127.0.0.1:9000?latency=abc", "Invalid URL: latency must be a number of milliseconds"},
      {"srt://127.0.0.1:9000?mode=listener&\npassphrase=x", "Invalid URL: a line break or other control character inside the address"},
      {"file:///media/clip\n.ts", "Invalid URL: a line break or other control character inside the address"},
      {"srt://127.0.0.1:9000?mode=client&passphrase=E1%3Aabc", ""},
      {"srt://127.0.0.1:9000?latency=5", ""},
      {"srt://127.0.0.1:9000?mode=listener&transtype=live&pkt_size=1316", ""},
      {"srt://127.0.0.1:9000?mode=listener&passphrase:E1%3Aabc", "Invalid URL: unknown setting *****"},
      {"rist://@:5000?passphrase:x", "Invalid URL: unknown setting *****"},
      {"qvtp://10.0.0.1:5000?key:0011", "Invalid URL: unknown setting *****"},
      {"qvudp://10.0.0.1:5000", ""},
      {"udp://127.0.0.1:99999?pasphrase=x", ""},
      {"/media/clip.ts", ""},
  };
  for (const Case& c : cases) {
    const AddressVerdict verdict = checkStoredAddress(c.text);
    EXPECT_EQ(verdict.accepted, *c.message == '\0') << c.text;
    if (!verdict.accepted) {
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
  // A value under a key refused as unknown may be a secret typed under a misspelt name.
  const QString misspelt = "srt://:1?mode=listener&pasphrase=SecretPass1&latency=200";
  EXPECT_EQ(checkStreamAddress(misspelt).messageFor(misspelt),
            "Invalid URL: srt://:1?mode=listener&pasphrase=*****&latency=200 (unknown setting pasphrase)");
  // The text the start face and standard output show of a broken secret holds none of it.
  const QString word = "Sekr3tPhrase1";
  for (const QString& query : {"latency=200?passphrase=" + word + "&mode=listener", "mode=listener?passphrase=" + word,
                               "mode=listener;passphrase=" + word, "mode=listener&" + word,
                               "mode=listener&passphrase:" + word, "mode=listener&passphrase%3D" + word,
                               "mode=listener&passphrase" + word + "=1"}) {
    const QString address = "srt://:1?" + query;
    const AddressVerdict verdict = checkStreamAddress(address);
    EXPECT_FALSE(verdict.accepted) << address.toStdString();
    EXPECT_FALSE(verdict.messageFor(address).contains(word)) << verdict.messageFor(address).toStdString();
  }
}

// Another tool's keys are kept in the address and named as not used; keys of ours and near
// misses are not.
TEST(StreamAddressRules, AnotherToolsKeysAreNamedAsNotUsed) {
  EXPECT_EQ(unusedSettings("srt://h:1?latency=200&transtype=live&pkt_size=1316&passphrase=Sekr3tPhrase1"),
            (QStringList{"transtype", "pkt_size"}));
  EXPECT_EQ(unusedSettings("rist://@:5000?secret=x&aes-type=256&cname=a"), QStringList{"aes-type"});
  EXPECT_EQ(unusedSettings("qvtp://10.0.0.1:5000?key=00&ttl=4&pkt_size=1316"), QStringList{"pkt_size"});
  EXPECT_TRUE(unusedSettings("srt://h:1?latency=200&mode=caller").isEmpty());
  EXPECT_TRUE(unusedSettings("udp://:5000?pkt_size=1316").isEmpty());
}
