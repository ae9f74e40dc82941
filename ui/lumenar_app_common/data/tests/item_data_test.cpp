// Stream items: their JSON form, their display names and the assets of their schemes, and
// the preference record and list documents they are stored in.
#include <gtest/gtest.h>

#include "testing/ui_test_support.h"

#include "lumenar_app_common/data/app_prefs_data.h"
#include "lumenar_app_common/data/item_data.h"
#include "lumenar_app_common/data/latency_states.h"
#include "lumenar_app_common/data/stream_list_document.h"
#include "lumenar_app_common/utils/json_text.h"

using namespace lumenar;

// The name comes from the kind of address. A file gives its last path part, decoded and without
// its extension; a UDP or SRT address gives host and port; a web address stays whole.
TEST(ItemData, DisplayNames) {
  struct Case {
    const char* url;
    const char* name;
  };
  const Case cases[] = {{"file:///C:/media/clip.ts", "clip"},
                        {"/home/u/my%20clip.ts", "my clip"},
                        // A percent sign that begins no escape is a letter of the name.
                        {"/home/u/100% clip.ts", "100% clip"},
                        {"/home/u/50%off [1].ts", "50%off [1]"},
                        {"file:///home/u/clip%20%5B1%5D.ts", "clip [1]"},
                        {"C:\\media\\x.ts", "ANY"},
                        {"srt://:5000?mode=listener", "ANY:5000"},
                        {"srt://127.0.0.1:9000?passphrase=abcdefghij", "127.0.0.1:9000"},
                        {"udp://239.0.0.1:1234", "239.0.0.1:1234"},
                        // A listener is named by what it binds.
                        {"udp://:1234?interface=eth0", "eth0:1234"},
                        {"srt://:1?localaddress=10.0.0.2", "10.0.0.2:1"},
                        {"srt://127.0.0.1:5002?mode=listener", "127.0.0.1:5002"},
                        {"srt://:5002?mode=listener&interface=lo", "lo:5002"},
                        {"udp://127.0.0.1:5707", "127.0.0.1:5707"},
                        // No port written: none is made up.
                        {"srt://host", "host"},
                        {"srt://[::1]?mode=caller", "::1"},
                        {"udp://239.0.0.1", "239.0.0.1"},
                        {"foo://x", "x"},
                        {"foo://x:7", "x:7"},
                        {"https://example.org/a.m3u8", "https://example.org/a.m3u8"},
                        {"http://example.org:8080/a.m3u8", "http://example.org:8080/a.m3u8"}};
  for (const Case& c : cases) EXPECT_EQ(ItemData("", c.url).getURLName(), c.name) << c.url;
  // A name given to the item wins over its address; only an empty one falls back to the name made
  // from the URL.
  EXPECT_EQ(ItemData("Cam", "udp://:1").getTitle(), "Cam");
  EXPECT_EQ(ItemData("", "udp://:1").getTitle(), "ANY:1");
}

// Being recognized and having assets are separate matters: tcp has a badge and an animation of its
// own yet is not recognized. The lookup minds case, so "SRT" gets the blank badge and the plain
// loader that a bare path gets.
TEST(ItemData, SchemeAssets) {
  struct Case {
    const char* url;
    bool recognized;
    const char* badge;
    const char* animation;
  };
  const Case cases[] = {
      {"udp://:1", true, "AR_stream_badge_udp.svg", "tactical-square-loader-udp.json"},
      {"qvudp://:1", true, "AR_stream_badge_udp.svg", "tactical-square-loader-udp.json"},
      {"srt://:1", true, "AR_stream_badge_srt.svg", "tactical-square-loader-srt.json"},
      {"rtp://:1", true, "AR_stream_badge_rtp.svg", "tactical-square-loader-rtp.json"},
      {"rtsp://h", true, "AR_stream_badge_rtsp.svg", "tactical-square-loader-rtsp.json"},
      {"rtmp://h", true, "AR_stream_badge_rtmp.svg", "tactical-square-loader-rtmp.json"},
      {"https://h", true, "AR_stream_badge_hls.svg", "tactical-square-loader-hls.json"},
      {"tcp://h:1", false, "AR_stream_badge_tcp.svg", "tactical-square-loader-tcp.json"},
      {"SRT://h:1", false, "Blank.svg", "tactical-square-loader.json"},
      {"/media/a.ts", false, "Blank.svg", "tactical-square-loader.json"},
  };
  for (const Case& c : cases) {
    ItemData item("", c.url);
    EXPECT_EQ(item.recognizedScheme(), c.recognized) << c.url;
    // The table holds bare file names, so the folder is checked here together with the name.
    EXPECT_EQ(item.getIconNameBasedOffScheme(), QString("assets/images/") + c.badge) << c.url;
    EXPECT_EQ(item.getAnimationNameBasedOffScheme(), QString("assets/animations/") + c.animation) << c.url;
  }
}

// Comparing the whole text pins the key order, the compact spacing and the digits of the dates: a
// fraction of six digits comes back with six, and ".000" with three.
TEST(ItemData, JsonKeepsEveryFieldAndTheMicroseconds) {
  const std::string text =
      R"({"recentList":[{"version":1,"name":"n","uuid":"u-1","url":"srt://h:1","creationDate":"2024-05-06T07:08:09.123456",)"
      R"("modifiedDate":"2024-05-07T07:08:09.000","selectedProgramNumber":2,"selectedVideoStreamID":256,"selectedAudioStreamID":257}]})";
  auto items = readStreamList(kRecentListKey, text);
  // The optional must hold a list, and the list an item, before the lines below may reach into
  // them; ASSERT ends the test otherwise.
  ASSERT_TRUE(items.has_value());
  ASSERT_EQ(items->size(), 1);
  // An item keeps the version it was stored with, here 1, though one stored without a version
  // reads as 3.
  EXPECT_EQ((*items)[0].version, 1);
  EXPECT_EQ((*items)[0].selectedAudioStreamID, 257);
  EXPECT_EQ(writeStreamList(kRecentListKey, *items), text);
}

// Only name and url are given in the smallest item accepted here, and the name may be empty. The
// other fields checked take defaults when their key is absent.
TEST(ItemData, ReadingRules) {
  // Wraps one element in a saved list, so each case passes through readStreamList and a refused
  // element shows as a refused document.
  auto item = [](const char* json) { return readStreamList(kSavedListKey, std::string("{\"savedList\":[") + json + "]}"); };
  auto minimal = item(R"({"name":"","url":"udp://:1"})");
  ASSERT_TRUE(minimal.has_value());
  EXPECT_EQ((*minimal)[0].version, 3);
  EXPECT_EQ((*minimal)[0].selectedProgramNumber, -1);
  // A missing uuid is filled in with the hyphenated form without braces: 32 hexadecimal digits and
  // 4 hyphens.
  EXPECT_EQ((*minimal)[0].uuid.size(), 36);
  EXPECT_GT((*minimal)[0].creationDate.microsecondsSinceEpoch(), 0);  // the time of reading
  // Null is accepted for these keys, unlike a value of the wrong type.
  EXPECT_TRUE(item(R"({"name":"","url":"u","creationDate":null,"version":null})").has_value());
  // In turn: no name, a name that is a number, a version as text, a version with a fraction part,
  // a date that does not parse, and an element that is no object. 3.0 fails although it equals 3,
  // because the JSON number is not written as an integer.
  for (const char* bad : {R"({"url":"u"})", R"({"name":5,"url":"u"})", R"({"name":"","url":"u","version":"3"})",
                          R"({"name":"","url":"u","version":3.0})", R"({"name":"","url":"u","creationDate":"soon"})",
                          R"(7)"}) {
    EXPECT_FALSE(item(bad).has_value()) << bad;
  }
  EXPECT_EQ(readStreamList(kRecentListKey, R"({"recentList":null})")->size(), 0);
  // A saved list read under the recent list's key is refused, not taken as empty, so a mixed-up
  // document cannot pass for a list without entries.
  for (const char* bad : {"", "[]", "{}", R"({"recentList":{}})", R"({"savedList":[]})", "{"}) {
    EXPECT_FALSE(readStreamList(kRecentListKey, bad).has_value()) << bad;
  }
}

// Earlier versions kept an srt:// address given on the command line with its "programnumber",
// which the SRT transport now refuses: the list reads it without that key (its program is the
// item's own field), and every other address as it was written.
TEST(ItemData, AnSrtAddressOfAnEarlierRecentListReadsWithoutTheCommandLinesProgramNumber) {
  // The scheme is matched in any case but written back as it stood. Dropping the only key takes
  // the "?" with it, and dropping a middle one leaves a single "&" between its neighbours.
  const struct {
    const char* stored;
    const char* read;
  } rows[] = {
      {"srt://127.0.0.1:5000?programnumber=3", "srt://127.0.0.1:5000"},
      {"SRT://h:1?mode=client&programnumber=3&latency=200", "SRT://h:1?mode=client&latency=200"},
      {"srt://h:1?latency=200", "srt://h:1?latency=200"},
      {"udp://127.0.0.1:5000?programnumber=3", "udp://127.0.0.1:5000?programnumber=3"},
  };
  for (const auto& row : rows) {
    // The address is pasted into the JSON unescaped, so a row must hold no quotes or backslashes.
    const auto items = readStreamList(
        kRecentListKey, std::string(R"({"recentList":[{"name":"","url":")") + row.stored + R"(","selectedProgramNumber":3}]})");
    ASSERT_TRUE(items.has_value()) << row.stored;
    EXPECT_EQ((*items)[0].url, row.read);
    // The program comes from the item's own field, so cutting the key from the address leaves the
    // selection as it was.
    EXPECT_EQ((*items)[0].selectedProgramNumber, 3);
  }
}

// The exact text matters for reading back too: volume is written as 100.0, and the reader refuses
// a volume written as an integer.
TEST(AppPrefsData, NewRecordIsWrittenExactly) {
  EXPECT_EQ(AppPrefsData().toJsonText(),
            R"({"version":2,"alwaysOnTop":false,"eulaDisplayed":false,"volume":100.0,"latency":160,"noAudioMode":false,)"
            R"("lastFilePath":"","snapshotDirectory":"","snapshotSaveMetadata":false,"snapshotSaveStats":false,)"
            R"("snapshotIncludeMetaOverlay":false,"whatsNewVersionShown":""})");
  AppPrefsData prefs;
  prefs.volume = 0.75;
  prefs.lastFilePath = "/a \"b\"";
  // The comma belongs to the searched text: it shows that the number ends after 0.75, with no
  // further digits.
  EXPECT_NE(prefs.toJsonText().find(R"("volume":0.75,)"), std::string::npos);
  EXPECT_NE(prefs.toJsonText().find(R"("lastFilePath":"/a \"b\"")"), std::string::npos);
}

TEST(AppPrefsData, ReadingIsStrictAboutTypes) {
  // The second argument is the snapshot directory used when the record has none.
  auto read = [](const char* text) { return AppPrefsData::fromJsonText(text, "/downloads"); };
  auto prefs = read(R"({"version":7,"volume":0.5,"latency":45,"lastFilePath":null})");
  ASSERT_TRUE(prefs.has_value());
  // Unlike a stream item, a preference record does not keep the version it was read with: 7
  // becomes 2.
  EXPECT_EQ(prefs->version, 2);
  EXPECT_EQ(prefs->volume, 0.5);
  EXPECT_EQ(prefs->latency, 45);
  EXPECT_EQ(prefs->snapshotDirectory, "/downloads");  // lacking the key
  // An empty directory counts as given; only a missing key brings in the fallback.
  EXPECT_EQ(read(R"({"snapshotDirectory":""})")->snapshotDirectory, "");
  // An exponent makes this a floating-point number, so it passes where a plain 1 does not.
  EXPECT_EQ(read(R"({"volume":1e-1})")->volume, 0.1);
  // One wrongly typed value refuses the whole record; it does not fall back to that field's
  // default.
  for (const char* bad : {R"({"volume":1})", R"({"latency":160.0})", R"({"alwaysOnTop":1})", R"({"version":"2"})",
                          R"({"whatsNewVersionShown":3})", "[]", "not json", ""}) {
    EXPECT_FALSE(read(bad).has_value()) << bad;
  }
}

// Each range includes its lower bound: 159 is still low latency and 160 is already balanced. A
// negative value such as -1 lands in the high quality preset, not in the lowest one.
TEST(LatencyStates, PresetsByRange) {
  struct Case {
    int64_t ms;
    LatencyStates::Value preset;
  };
  const Case cases[] = {{0, LatencyStates::UltraLowLatency},    {59, LatencyStates::UltraLowLatency},
                        {60, LatencyStates::LowLatency},        {159, LatencyStates::LowLatency},
                        {160, LatencyStates::BalancedLatency},  {259, LatencyStates::BalancedLatency},
                        {260, LatencyStates::HighQualityLatency}, {-1, LatencyStates::HighQualityLatency}};
  for (const Case& c : cases) EXPECT_EQ(LatencyStates::fromMilliseconds(c.ms), c.preset) << c.ms;
  // The label carries the lowest latency of the preset's range, so balanced, which covers 160 to
  // 259, shows 160.
  EXPECT_EQ(LatencyStates::text(LatencyStates::BalancedLatency), "Balanced: 160");
  EXPECT_EQ(LatencyStates::text(LatencyStates::UltraLowLatency), "Ultra-Low: 0");
}
