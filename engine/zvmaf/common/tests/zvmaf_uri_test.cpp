#include "common/zvmaf_common.pb.h"
#include "common/zvmaf_uri.pb.h"
#include "zvmaf/common/zvmaf_uri.h"
#include "zvmaf/common/zvmaf_uri_keys.h"

#include "zvmaf/common/zvmaf_string.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace zvmaf {
namespace {

using URI::ParsedURI;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

struct Pair {
  const char* key;    // nullptr: no key
  const char* value;  // nullptr: no value
};

std::vector<Pair> PairsOf(const google::protobuf::RepeatedPtrField<proto::KeyValuePair>& pairs,
                          std::vector<std::string>& storage) {
  std::vector<Pair> out;
  storage.clear();
  storage.reserve(pairs.size() * 2);
  for (const auto& p : pairs) {
    const char* k = nullptr;
    const char* v = nullptr;
    if (p.has_key()) {
      storage.push_back(p.key());
      k = storage.back().c_str();
    }
    if (p.has_value()) {
      storage.push_back(p.value());
      v = storage.back().c_str();
    }
    out.push_back({k, v});
  }
  return out;
}

std::string Describe(const std::vector<Pair>& pairs) {
  std::string out;
  for (const Pair& p : pairs) {
    out += "(" + std::string(p.key ? p.key : "<none>") + "," + (p.value ? p.value : "<none>") + ")";
  }
  return out;
}

std::string DescribePairs(const google::protobuf::RepeatedPtrField<proto::KeyValuePair>& pairs) {
  std::vector<std::string> storage;
  return Describe(PairsOf(pairs, storage));
}

std::string Join(const google::protobuf::RepeatedPtrField<std::string>& segments) {
  std::string out;
  for (const std::string& s : segments) out += "[" + s + "]";
  return out;
}

// One row per address; nullptr means "field left unset".
struct UriRow {
  const char* input;
  const char* scheme;
  const char* host;
  int32_t port;  // -1: no port
  const char* path;
  const char* segments;
  const char* queryPairs;
  const char* normalized;
};

const UriRow kUriRows[] = {
    {"srt://host:9000?mode=listener&latency=200", "srt", "host", 9000, nullptr, "",
     "(mode,listener)(latency,200)", "srt://host:9000?mode=listener&latency=200"},
    {"C:\\Videos\\My clip.ts", nullptr, nullptr, -1, "C:/Videos/My clip.ts",
     "[C:][Videos][My clip.ts]", "", "C:/Videos/My%20clip.ts"},
    {"C|/x", nullptr, nullptr, -1, "C:/x", "[C:][x]", "", "C:/x"},
    {"file:///C:/Videos/clip.ts", "file", nullptr, -1, "C:/Videos/clip.ts", "[C:][Videos][clip.ts]",
     "", "file:///C:/Videos/clip.ts"},
    {"file:C|/x", "file", nullptr, -1, "C:/x", "[C:][x]", "", "file:///C:/x"},
    {"file:/C:/x", "file", nullptr, -1, "C:/x", "[C:][x]", "", "file:///C:/x"},
    {"file://C:/x", "file", nullptr, -1, "C:/x", "[C:][x]", "", "file:///C:/x"},
    {"/home/user/clip.ts", nullptr, nullptr, -1, "/home/user/clip.ts", "[home][user][clip.ts]", "",
     "/home/user/clip.ts"},
    {"  file:///dir/x.ts \t", "file", nullptr, -1, "/dir/x.ts", "[dir][x.ts]", "", "file:///dir/x.ts"},
    {"file:./", "file", nullptr, -1, "./", "", "", "file:///./"},
    {"file:x.ts", "file", nullptr, -1, "x.ts", "[x.ts]", "", "file:///./x.ts"},
    {"SRT://Host:9000", "srt", "host", 9000, nullptr, "", "", "srt://host:9000"},
    {"srt://:4200?mode=listener", "srt", nullptr, 4200, nullptr, "", "(mode,listener)",
     "srt://:4200?mode=listener"},
    {"udp://[::1]:5000", "udp", "::1", 5000, nullptr, "", "", "udp://[::1]:5000"},
    {"udp://[FE80::1]:5000/x", "udp", "fe80::1", 5000, "x", "[x]", "", "udp://[fe80::1]:5000/x"},
    {"udp://host:5000/a/b", "udp", "host", 5000, "a/b", "[a][b]", "", "udp://host:5000/a/b"},
    {"udp://host:5000/", "udp", "host", 5000, nullptr, "", "", "udp://host:5000/"},
    {"rtp://239.1.1.1:5004?fec=prompeg&l=5&d=20", "rtp", "239.1.1.1", 5004, nullptr, "",
     "(fec,prompeg)(l,5)(d,20)", "rtp://239.1.1.1:5004?fec=prompeg&l=5&d=20"},
    // Raw query texts of non-web schemes are escaped first, so their values read back whole.
    {"srt://h:1?passphrase=a b/c", "srt", "h", 1, nullptr, "", "(passphrase,a b/c)",
     "srt://h:1?passphrase=a%20b%2Fc"},
    {"srt://h:1?a+b=c+d", "srt", "h", 1, nullptr, "", "(a+b,c+d)", "srt://h:1?a%2Bb=c%2Bd"},
    {"http://h/?a+b=c+d", "http", "h", -1, nullptr, "", "(a b,c d)", "http://h/?a+b=c+d"},
    {"https://h/x?a=b c", "https", "h", -1, "x", "[x]", "(a,b c)", "https://h/x?a=b%20c"},
    {"srt://h:1?a=%41%42", "srt", "h", 1, nullptr, "", "(a,AB)", "srt://h:1?a=AB"},
    // Bare keys, empty values, value-only items and empty items.
    {"srt://h:1?k&k2=&=v&&", "srt", "h", 1, nullptr, "", "(k,<none>)(k2,)(<none>,v)",
     "srt://h:1?k&k2=&=v&&"},
    {"/a//b/", nullptr, nullptr, -1, "/a/b", "[a][b]", "", "/a//b/"},
    // A plain path is read as a URI (its escapes, query and parameters) unless it names an
    // existing file (below); blanks, letters past ASCII, composed (NFC) or not (NFD, u and
    // U+0308), and brackets are letters of its name.
    {"/dir/my%20file.ts", nullptr, nullptr, -1, "/dir/my file.ts", "[dir][my file.ts]", "",
     "/dir/my%20file.ts"},
    {"/media/clip.ts?programnumber=3", nullptr, nullptr, -1, "/media/clip.ts", "[media][clip.ts]",
     "(programnumber,3)", "/media/clip.ts?programnumber=3"},
    {"/media/clip \xC3\xBCn\xC3\xAF" "c\xC3\xB8" "d\xC3\xA9 \xCE\xA9.ts", nullptr, nullptr, -1,
     "/media/clip \xC3\xBCn\xC3\xAF" "c\xC3\xB8" "d\xC3\xA9 \xCE\xA9.ts",
     "[media][clip \xC3\xBCn\xC3\xAF" "c\xC3\xB8" "d\xC3\xA9 \xCE\xA9.ts]", "",
     "/media/clip%20%C3%BCn%C3%AFc%C3%B8d%C3%A9%20%CE%A9.ts"},
    {"clips/u\xCC\x88.ts", nullptr, nullptr, -1, "clips/u\xCC\x88.ts", "[clips][u\xCC\x88.ts]", "",
     "clips/u%CC%88.ts"},
    {"/media/clip [1] {a|b}.ts", nullptr, nullptr, -1, "/media/clip [1] {a|b}.ts", "[media][clip [1] {a|b}.ts]",
     "", "/media/clip%20%5B1%5D%20%7Ba%7Cb%7D.ts"},
    // A file URL is a URI: its escapes are read, '#' and '?' begin a fragment and a query; the
    // letters typed past ASCII are taken as a file dialog escapes them.
    {"file:///media/clip \xC3\xBC \xCE\xA9.ts", "file", nullptr, -1, "/media/clip \xC3\xBC \xCE\xA9.ts",
     "[media][clip \xC3\xBC \xCE\xA9.ts]", "", "file:///media/clip%20%C3%BC%20%CE%A9.ts"},
    {"file:///media/clip%20%C3%BC%2523%3F.ts", "file", nullptr, -1, "/media/clip \xC3\xBC%23?.ts",
     "[media][clip \xC3\xBC%23?.ts]", "", "file:///media/clip%20%C3%BC%2523%3F.ts"},
    {"file:///media/a.ts?programnumber=3#x", "file", nullptr, -1, "/media/a.ts", "[media][a.ts]",
     "(programnumber,3)", "file:///media/a.ts?programnumber=3#x"},
    // A file dialog's name with brackets, escaped whole or with its brackets as they are, and
    // the same typed.
    {"file:///media/clip%20%5B1%5D.ts", "file", nullptr, -1, "/media/clip [1].ts", "[media][clip [1].ts]", "",
     "file:///media/clip%20%5B1%5D.ts"},
    {"file:///media/clip%20[1].ts", "file", nullptr, -1, "/media/clip [1].ts", "[media][clip [1].ts]", "",
     "file:///media/clip%20%5B1%5D.ts"},
    {"file:///media/match [1080p].ts", "file", nullptr, -1, "/media/match [1080p].ts",
     "[media][match [1080p].ts]", "", "file:///media/match%20%5B1080p%5D.ts"},
};

TEST(URIParse, TableOfAddresses) {
  for (const UriRow& r : kUriRows) {
    SCOPED_TRACE(r.input);
    ParsedURI p;
    ASSERT_TRUE(URI::Parse(&p, r.input)) << URI::ParserStatusToCString(p);
    EXPECT_EQ(p.parser_status(), ParsedURI::PARSER_STATUS_SUCCESS);
    EXPECT_EQ(p.has_scheme(), r.scheme != nullptr);
    if (r.scheme) {
      EXPECT_EQ(p.scheme(), r.scheme);
    }
    EXPECT_EQ(p.has_host(), r.host != nullptr);
    if (r.host) {
      EXPECT_EQ(p.host(), r.host);
    }
    EXPECT_EQ(p.port_number(), r.port);
    EXPECT_EQ(p.has_port(), r.port != -1);
    EXPECT_EQ(p.has_path(), r.path != nullptr);
    if (r.path) {
      EXPECT_EQ(p.path(), r.path);
    }
    EXPECT_EQ(Join(p.path_segments()), r.segments);
    EXPECT_EQ(DescribePairs(p.query_pair()), r.queryPairs);
    EXPECT_EQ(p.uri_normalized(), r.normalized);
    EXPECT_EQ(p.uri(), String::TrimCopy(std::string(r.input)));
    EXPECT_TRUE(p.parser_name().rfind("uriparser ", 0) == 0);
    EXPECT_TRUE(p.has_parser_version());
  }
}

TEST(URIParse, EmptyNullAndCurrentDirectory) {
  ParsedURI p;
  EXPECT_FALSE(URI::Parse(&p, static_cast<const char*>(nullptr)));
  EXPECT_EQ(p.parser_status(), ParsedURI::PARSER_STATUS_NULL_PARAM);
  EXPECT_TRUE(p.has_parser_name());
  EXPECT_TRUE(p.has_parser_version());

  EXPECT_TRUE(URI::Parse(&p, "   "));
  EXPECT_FALSE(p.has_uri());
  EXPECT_FALSE(p.has_scheme());
  EXPECT_FALSE(p.has_path());
  EXPECT_FALSE(p.has_uri_normalized());

  for (const char* dot : {".", "./"}) {
    ASSERT_TRUE(URI::Parse(&p, dot)) << dot;
    EXPECT_EQ(p.path(), "./");
    EXPECT_EQ(p.uri_normalized(), "./");
    EXPECT_FALSE(p.has_scheme());
  }

  // A reused message keeps nothing of the earlier address.
  ASSERT_TRUE(URI::Parse(&p, "srt://h:1?a=b"));
  ASSERT_TRUE(URI::Parse(&p, "/x"));
  EXPECT_FALSE(p.has_host());
  EXPECT_EQ(p.query_pair_size(), 0);
  EXPECT_EQ(p.port_number(), -1);
}

TEST(URIParse, PathParameters) {
  ParsedURI p;
  ASSERT_TRUE(URI::Parse(&p, "rtsp://h/live;x=1&y=2/more"));
  EXPECT_EQ(p.path(), "live");
  EXPECT_EQ(p.parameter(), "x=1&y=2");
  EXPECT_EQ(DescribePairs(p.parameter_pair()), "(x,1)(y,2)");
  EXPECT_EQ(Join(p.path_segments()), "[live]");

  for (const char* path : {"/a;x=1;;y=2/b", "file:/a;x=1;;y=2/b"}) {
    ASSERT_TRUE(URI::Parse(&p, path)) << path;
    EXPECT_EQ(p.path(), "/a") << path;
    EXPECT_EQ(Join(p.path_segments()), "[a]") << path;
    EXPECT_EQ(DescribePairs(p.parameter_pair()), "(x,1)(y,2)") << path;
  }

  URI::ParseParams options;
  options.parsePathParameters_ = false;
  ASSERT_TRUE(URI::Parse(&p, "rtsp://h/live;x=1&y=2/more", options));
  EXPECT_EQ(p.path(), "live;x=1&y=2/more");
  EXPECT_FALSE(p.has_parameter());

  options.pathSeparator_ = "|";
  ASSERT_TRUE(URI::Parse(&p, "/a/b", options));
  EXPECT_EQ(p.path(), "|a|b");
}

TEST(URIParse, UuidAddresses) {
  ParsedURI p;
  ASSERT_TRUE(URI::Parse(&p, "uuid://eace054b-d107-4603-924c-8f17c58d4713"));
  EXPECT_EQ(p.uuid(), "eace054b-d107-4603-924c-8f17c58d4713");
  EXPECT_EQ(p.path(), "eace054b-d107-4603-924c-8f17c58d4713");
  EXPECT_EQ(Join(p.path_segments()), "[eace054b-d107-4603-924c-8f17c58d4713]");
  EXPECT_FALSE(p.has_host());

  ASSERT_TRUE(URI::Parse(&p, "uuid://not-a-uuid"));
  EXPECT_FALSE(p.has_uuid());
  EXPECT_EQ(p.host(), "not-a-uuid");
}

// Outside input gives a status and one log line, never a crash.
TEST(URIParse, MalformedInputGivesStatusAndLogLine) {
  struct Case {
    const char* input;
    ParsedURI::Status status;
  };
  const Case cases[] = {
      {"udp://[::1", ParsedURI::PARSER_STATUS_SYNTAX_ERROR},
      {"udp://[zz::1]:5", ParsedURI::PARSER_STATUS_SYNTAX_ERROR},
      {"udp://[::1]]:5", ParsedURI::PARSER_STATUS_SYNTAX_ERROR},
      {"srt://h:1?a=%", ParsedURI::PARSER_STATUS_SYNTAX_ERROR},
      {"/a%zzb", ParsedURI::PARSER_STATUS_SYNTAX_ERROR},
      {"file:///a%zzb", ParsedURI::PARSER_STATUS_SYNTAX_ERROR},
      // Letters past ASCII are a file name's, not any other address's.
      {"udp://h\xC3\xBC:5000", ParsedURI::PARSER_STATUS_SYNTAX_ERROR},
      {"uuid://{eace054b-d107-4603-924c-8f17c58d4713}", ParsedURI::PARSER_STATUS_SYNTAX_ERROR},
      {"srt://user:secret@h:99999999999999999999", ParsedURI::PARSER_STATUS_RANGE_INVALID},
  };
  for (const Case& c : cases) {
    ParsedURI p;
    CaptureStderr();
    EXPECT_FALSE(URI::Parse(&p, c.input)) << c.input;
    const std::string log = GetCapturedStderr();
    EXPECT_EQ(p.parser_status(), c.status) << c.input;
    EXPECT_NE(log.find("Unable to Parse URI"), std::string::npos) << c.input;
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
    EXPECT_TRUE(p.has_parser_name());
  }
}

// A text without a scheme that names an existing file is that file, whatever its name holds:
// a percent sign, '#', '?', ';', blanks at its end; once the file is gone it is read as a URI
// again. A folder keeps the URI reading.
TEST(URIParse, AnExistingFileIsReadByItsName) {
  char folderTemplate[] = "/tmp/zvmaf_uri_names_XXXXXX";
  ASSERT_NE(::mkdtemp(folderTemplate), nullptr);
  const std::string folder = folderTemplate;
  struct Case {
    const char* name;
    bool parsesWithoutIt;  // the text's URI reading, once no file has the name
    const char* pathWithoutIt;
    const char* pairsWithoutIt;
  };
  const Case cases[] = {
      {"100% #2?.ts", false, nullptr, ""},
      {"clip.ts?programnumber=3", true, "clip.ts", "(programnumber,3)"},
      {"a;x=1", true, "a", ""},
      {"ends in a blank ", true, "ends in a blank", ""},
      {"clip [1].ts", true, "clip [1].ts", ""},
  };
  for (const Case& c : cases) {
    const std::string name = folder + "/" + c.name;
    SCOPED_TRACE(name);
    std::FILE* file = std::fopen(name.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    ParsedURI p;
    ASSERT_TRUE(URI::Parse(&p, name));
    EXPECT_FALSE(p.has_scheme());
    EXPECT_EQ(p.path(), name);
    EXPECT_EQ(p.path_segments(p.path_segments_size() - 1), c.name);
    EXPECT_EQ(p.query_pair_size() + p.parameter_pair_size(), 0);
    std::string rebuilt;
    ASSERT_TRUE(URI::ToString(&rebuilt, p));
    EXPECT_EQ(rebuilt, name);

    ASSERT_EQ(std::remove(name.c_str()), 0);
    CaptureStderr();
    const bool parsed = URI::Parse(&p, name);
    GetCapturedStderr();
    EXPECT_EQ(parsed, c.parsesWithoutIt);
    if (c.pathWithoutIt != nullptr) {
      EXPECT_EQ(p.path(), folder + "/" + c.pathWithoutIt);
    }
    EXPECT_EQ(DescribePairs(p.query_pair()), c.pairsWithoutIt);
  }
  const std::string subfolder = folder + "/takes?x=1";
  ASSERT_EQ(::mkdir(subfolder.c_str(), 0700), 0);
  ParsedURI p;
  ASSERT_TRUE(URI::Parse(&p, subfolder));
  EXPECT_EQ(p.path(), folder + "/takes");
  EXPECT_EQ(DescribePairs(p.query_pair()), "(x,1)");
  ::rmdir(subfolder.c_str());
  ::rmdir(folder.c_str());
}

// A port is 1 to 65535; anything else is refused, never wrapped into range.
TEST(URIParse, PortsOutsideTheValidRangeAreRefused) {
  for (const char* input : {"srt://h:4294971496", "srt://h:65536", "srt://h:0", "udp://h:99999"}) {
    ParsedURI p;
    CaptureStderr();
    EXPECT_FALSE(URI::Parse(&p, input)) << input;
    GetCapturedStderr();
    EXPECT_EQ(p.parser_status(), ParsedURI::PARSER_STATUS_RANGE_INVALID) << input;
    EXPECT_EQ(p.port_number(), -1) << input;
  }
  ParsedURI p;
  ASSERT_TRUE(URI::Parse(&p, "srt://h:65535"));
  EXPECT_EQ(p.port_number(), 65535);
}

TEST(URIToString, RebuildsSimpleAddressesUnchanged) {
  for (const char* input : {"srt://h:9000?mode=caller", "udp://[::1]:5000", "udp://host:5000/a/b",
                            "rtp://239.1.1.1:5004?fec=prompeg&l=5&d=20", "rtsp://h/live;x=1&y=2", "rtp://h:5004/;ttl=2",
                            "uuid://eace054b-d107-4603-924c-8f17c58d4713", "file:///dir/x.ts",
                            "/home/user/clip.ts", "C:/Videos/My clip.ts", "/media/clip [1].ts",
                            "file:///media/a%20b.ts?programnumber=3",
                            "srt://user:pw@h:1?latency=200", "http://h/x?a=1#frag"}) {
    ParsedURI p;
    ASSERT_TRUE(URI::Parse(&p, input)) << input;
    std::string out = "untouched";
    ASSERT_TRUE(URI::ToString(&out, p)) << input;
    EXPECT_EQ(out, input);
  }
  ParsedURI failed;
  CaptureStderr();
  URI::Parse(&failed, "udp://[::1");
  GetCapturedStderr();
  std::string out = "untouched";
  EXPECT_FALSE(URI::ToString(&out, failed));
  EXPECT_EQ(out, "untouched");
}

// Values holding the characters the parse splits on or decodes survive a rebuild.
TEST(URIToString, EscapedValuesSurviveARoundTrip) {
  const char* const values[] = {"a&b", "a+b", "a#b", "a%b", "x=y", "sp ace", "semi;colon", "slash/"};
  for (const char* scheme : {"srt://h:9000", "http://h/p"}) {
    for (const char* value : values) {
      SCOPED_TRACE(std::string(scheme) + " " + value);
      ParsedURI p;
      ASSERT_TRUE(URI::Parse(&p, scheme));
      auto* pair = p.add_query_pair();
      pair->set_key(std::string("k") + value);
      pair->set_value(value);
      std::string rebuilt;
      ASSERT_TRUE(URI::ToString(&rebuilt, p));
      ParsedURI back;
      ASSERT_TRUE(URI::Parse(&back, rebuilt)) << rebuilt;
      ASSERT_EQ(back.query_pair_size(), 1) << rebuilt;
      EXPECT_EQ(back.query_pair(0).key(), std::string("k") + value) << rebuilt;
      EXPECT_EQ(back.query_pair(0).value(), value) << rebuilt;
    }
  }
  // Path segments and path parameters are escaped too.
  ParsedURI p;
  ASSERT_TRUE(URI::Parse(&p, "rtsp://h/x;a=1"));
  p.set_path("dir/a;b#c%d e");
  p.mutable_parameter_pair(0)->set_value("v&w/x");
  std::string rebuilt;
  ASSERT_TRUE(URI::ToString(&rebuilt, p));
  ParsedURI back;
  ASSERT_TRUE(URI::Parse(&back, rebuilt)) << rebuilt;
  EXPECT_EQ(back.path(), "dir/a;b#c%d e") << rebuilt;
  EXPECT_EQ(DescribePairs(back.parameter_pair()), "(a,v&w/x)") << rebuilt;
}

TEST(URIHelpers, AddQueryParameter) {
  std::string a = "  srt://h:1 ";
  ASSERT_TRUE(URI::AddQueryParameter(a, "mode", "listener", true));
  EXPECT_EQ(a, "srt://h:1?mode=listener");
  ASSERT_TRUE(URI::AddQueryParameter(a, std::string("latency"), "200", true));
  EXPECT_EQ(a, "srt://h:1?mode=listener&latency=200");
  ASSERT_TRUE(URI::AddQueryParameter(a, "", std::string("v w"), false));
  EXPECT_EQ(a, "srt://h:1?mode=listener&latency=200&=v%20w");
  ParsedURI p;
  ASSERT_TRUE(URI::Parse(&p, a));
  EXPECT_EQ(DescribePairs(p.query_pair()), "(mode,listener)(latency,200)(<none>,v w)");

  std::string empty;
  EXPECT_FALSE(URI::AddQueryParameter(empty, "k", "v", true));
  std::string noPair = "srt://h:1";
  EXPECT_FALSE(URI::AddQueryParameter(noPair, "", "", true));
  EXPECT_EQ(noPair, "srt://h:1");
}

TEST(URIHelpers, PacingMethod) {
  struct Case {
    const char* input;
    proto::PacingMethod expected;
  };
  const Case cases[] = {
      {"udp://h:1", proto::PACING_METHOD_SOURCE},    {"rtp://h:1", proto::PACING_METHOD_SOURCE},
      {"srt://h:1", proto::PACING_METHOD_SOURCE},    {"rist://h:1", proto::PACING_METHOD_SOURCE},
      {"tcp://h:1", proto::PACING_METHOD_SOURCE},    {"qvtp://h:1", proto::PACING_METHOD_SOURCE},
      {"http://h/x", proto::PACING_METHOD_DESTINATION}, {"https://h/x", proto::PACING_METHOD_DESTINATION},
      {"rtmp://h/x", proto::PACING_METHOD_DESTINATION}, {"ftp://h/x", proto::PACING_METHOD_DESTINATION},
      {"file:///x", proto::PACING_METHOD_DESTINATION},  {"/plain/path.ts", proto::PACING_METHOD_DESTINATION},
      {"", proto::PACING_METHOD_UNSET},
  };
  for (const Case& c : cases) EXPECT_EQ(URI::PacingMethodFromURI(c.input), c.expected) << c.input;
  EXPECT_EQ(URI::PacingMethodFromURI(static_cast<const char*>(nullptr)), proto::PACING_METHOD_UNSET);
}

TEST(URIHelpers, StatusNamesEscapingAndNormalizing) {
  EXPECT_STREQ(URI::ParserStatusToFullCString(0), "PARSER_STATUS_SUCCESS");
  EXPECT_STREQ(URI::ParserStatusToCString(2), "SYNTAX_ERROR");
  EXPECT_STREQ(URI::ParserStatusToCString(-1), "UNSET");
  EXPECT_STREQ(URI::ParserStatusToCString(42), "UNKNOWN");

  std::string out;
  ASSERT_TRUE(URI::Escape(out, "a b+c\r\nd~"));
  EXPECT_EQ(out, "a%20b%2Bc%0D%0Ad~");
  EXPECT_FALSE(URI::Escape(out, static_cast<const char*>(nullptr)));
  EXPECT_EQ(out, "");
  ASSERT_TRUE(URI::Unescape(out, "a%20b+c%2f"));
  EXPECT_EQ(out, "a b+c/");
  std::string inPlace = "x y";
  ASSERT_TRUE(URI::EscapeInPlace(inPlace));
  ASSERT_TRUE(URI::UnescapeInPlace(inPlace));
  EXPECT_EQ(inPlace, "x y");
  EXPECT_FALSE(URI::NeedsEscape('~'));
  EXPECT_TRUE(URI::NeedsEscape('/'));

  std::string text = "SRT://Host:9000";
  ASSERT_TRUE(URI::Normalize(text));
  EXPECT_EQ(text, "srt://host:9000");
  std::string normalized;
  ASSERT_TRUE(URI::GetNormalized(&normalized, "C:\\a b"));
  EXPECT_EQ(normalized, "C:/a%20b");
}

TEST(URIMask, SecretsAreBlanked) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"srt://h:9000?mode=caller&passphrase=verysecret1&latency=200",
       "srt://h:9000?mode=caller&passphrase=*****&latency=200"},
      {"qvtp://h:1?key=00112233&keyid=7&x=1", "qvtp://h:1?key=*****&*****&x=*****"},
      {"rist://h:1?secret=abc&aes-type=128", "rist://h:1?secret=*****&aes-type=*****"},
      {"rist://user:pass@h:1?password=pw", "rist://user:*****@h:1?password=*****"},
      {"rtsp://h/live;PassPhrase=x&y=2", "rtsp://h/live;PassPhrase=*****&y=2"},
      {"srt://h:1?mode=caller", "srt://h:1?mode=caller"},
      {"srt://h:1?passphrase=", "srt://h:1?passphrase="},
      {"udp://user@h:1", "udp://user@h:1"},
      // A user without a password, with no colon after it either.
      {"rtsp://admin@10.0.0.2/stream", "rtsp://admin@10.0.0.2/stream"},
      {"srt://user@host", "srt://user@host"},
      {"://x@h", "://x@h"},
      {"udp://[::1]:5000?pkt_size=1316", "udp://[::1]:5000?pkt_size=1316"},
      {"garbage ?? passphrase=x &&&", "garbage ?? passphrase=*****&&&"},
      // A secret value runs to the next "&", a "#" in it and the fragment after it included.
      {"srt://h:1?passphrase=Kp#1/a", "srt://h:1?passphrase=*****"},
      {"x?passphrase=s#frag?passphrase=t", "x?passphrase=*****"},
      {"udp://h:1#pass=a&x=1;key=b#pwd=c&pwd=", "udp://h:1#pass=*****&x=1;key=*****&pwd="},
      {"http://h/a.ts?Token=abc&tokens=1", "http://h/a.ts?Token=*****&tokens=1"},
      // The password runs to the last "@" that a host follows, whatever it holds.
      {"srt://viewer:Sy#5/wd8@127.0.0.1:47041", "srt://viewer:*****@127.0.0.1:47041"},
      {"rtsp://user:pa/ss@host/live", "rtsp://user:*****@host/live"},
      {"rtsp://user:pa#ss@host/live?password=x", "rtsp://user:*****@host/live?password=*****"},
      {"rtsp://user:pa?ss@host/live", "rtsp://user:*****@host/live"},
      {"http://user:p@ss@host/x", "http://user:*****@host/x"},
      {"RTSP://User:Pw@[::1]:554/x", "RTSP://User:*****@[::1]:554/x"},
      {"Unable to open 'rist://u:p/w@h:1' (timed out)", "Unable to open 'rist://u:*****@h:1' (timed out)"},
      // An "@" in a query value with a host after it: more is hidden, never less.
      {"rtsp://cam:554/live?email=a@b.com", "rtsp://cam:*****@b.com"},
      {"srt://h:1?passphrase=Q@Z", "srt://h:*****"},
      {"rtsp://cam/live?email=a@b.com&x=1", "rtsp://cam/live?email=a@b.com&x=1"},
      {"file:///a#b", "file:///a#b"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(URI::MaskSecrets(c.input), c.expected) << c.input;
  EXPECT_EQ(URI::MaskSecrets(static_cast<const char*>(nullptr)), "");
}

// The replacement sees each secret as the text holds it, with its key, and everything else of
// the text stays as it was.
TEST(URIMask, ReplaceSecretsHandsOverKeyAndRawValue) {
  const auto tagged = [](const std::string& key, const std::string& value) {
    return "<" + key + "|" + value + ">";
  };
  EXPECT_EQ(URI::ReplaceSecrets("rist://u:p%40w@h:1?secret=a%26b&pw=&buffer=1#key=k", tagged),
            "rist://u:<|p%40w>@h:1?secret=<secret|a%26b>&pw=&buffer=1#key=<key|k>");
  EXPECT_EQ(URI::ReplaceSecrets("udp://h:1?pkt_size=1316", tagged), "udp://h:1?pkt_size=1316");
}

// The parse-failure line prints the masked text alone, whatever the password holds.
TEST(URIMask, ParseFailureLinesHoldNoSecret) {
  const struct {
    const char* input;
    const char* secret;
  } cases[] = {
      {"srt://viewer:Sy#5/wd8@127.0.0.1:47041", "Sy#5/wd8"},
      {"rtsp://user:pa/ss@host:x/live", "pa/ss"},
      {"rtsp://user:pa?ss@host:99999999999/live", "pa?ss"},
      {"srt://h:99999999999?passphrase=Kp#1/a", "Kp#1/a"},
  };
  for (const auto& c : cases) {
    ParsedURI p;
    CaptureStderr();
    EXPECT_FALSE(URI::Parse(&p, c.input)) << c.input;
    const std::string log = GetCapturedStderr();
    EXPECT_NE(log.find("Unable to Parse URI '" + URI::MaskSecrets(c.input) + "'"), std::string::npos) << log;
    EXPECT_EQ(log.find(c.secret), std::string::npos) << log;
  }
}

// srt://, rist:// and qvtp:// URLs are masked as their transports read the query: a secret's
// value whole up to the next "&" even when it holds ";" or "?", and every item that is no key of
// the transport with a value it reads (another tool's key, a near miss, a key that runs into
// its value) masked too.
TEST(URIMask, TransportPassphraseKeysAreMaskedByScheme) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"SRT://10.0.0.1:9000?mode=caller&Passphrase=top1&%70assphrase=x&latency=200#passphrase=y",
       "SRT://10.0.0.1:9000?mode=caller&Passphrase=OBSCURED&%70assphrase=OBSCURED&latency=OBSCURED"},
      {"srt://h:1?passphrasehexstr=00ff&pass=a&passwordx=b&pwd=c",
       "srt://h:1?passphrasehexstr=OBSCURED&pass=OBSCURED&passwordx=OBSCURED&pwd=OBSCURED"},
      {"srt://h:1?passphrase=ab;cd?ef&latency=1", "srt://h:1?passphrase=OBSCURED&latency=1"},
      {"srt://h:1?pass+phrase=a&pw=b&secret-bits=128", "srt://h:1?OBSCURED&pw=OBSCURED&OBSCURED"},
      {"srt://h:1?passphrase=&mode=listener", "srt://h:1?passphrase=&mode=listener"},
      {"srt://h:1#?passphrase=x&passwd2=y&latency=1", "srt://h:1#?passphrase=OBSCURED&passwd2=OBSCURED&latency=1"},
      {"rist://h:1#pw=x&secret-bits=128", "rist://h:1#pw=OBSCURED&secret-bits=128"},
      {"rist://h:5000?secret=abc&secret-bits=128&encryption-type=2&pw=x&passphrase=",
       "rist://h:5000?secret=OBSCURED&secret-bits=128&encryption-type=2&pw=OBSCURED&passphrase="},
      {"rist://h:1?sec=a&enc=b&pwd=c&SecretLen=256&encb=1&aes-type=128&cname=x",
       "rist://h:1?sec=OBSCURED&enc=OBSCURED&pwd=OBSCURED&SecretLen=256&encb=1&aes-type=OBSCURED&cname=x"},
      {"rist://u:pw@h:1?buffer=100", "rist://u:OBSCURED@h:1?buffer=OBSCURED"},
      // The key-size keys carry no secret in RIST; any other key… item is masked all the same.
      {"rist://h:1?keylength=256&KEY-BITS=128&keyl=2&Key%6Cength=0&key=abc&keyid=3&passphrase=x",
       "rist://h:1?keylength=256&KEY-BITS=128&keyl=2&Key%6Cength=0&key=OBSCURED&OBSCURED&passphrase=OBSCURED"},
      {"rist://h:1?mode=listener&keylength=256&passphrase=OBSCURED&encryption=y&secret-bits=256",
       "rist://h:1?mode=listener&keylength=256&passphrase=OBSCURED&encryption=OBSCURED&secret-bits=256"},
      {"qvtp://h:1?key=0011&keyid=7&passphrase=s&sec=x",
       "qvtp://h:1?key=OBSCURED&OBSCURED&OBSCURED&sec=OBSCURED"},
      {"udp://h:1?keyhex=99&pass=z", "udp://h:1?keyhex=OBSCURED&pass=OBSCURED"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(URI::MaskSecrets(c.input, "OBSCURED"), c.expected) << c.input;
  }
}


// What a printed srt://, rist:// or qvtp:// address shows: every item the transport reads with
// its value, nothing of what it does not (the forms a passphrase takes one slip off among them).
TEST(URIMask, OnlyWhatTheTransportReadsIsShown) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"srt://:9000?latency=200?passphrase=S3cr&mode=listener", "srt://:9000?latency=*****&mode=listener"},
      {"srt://:9000?mode=listener?passphrase=S3cr", "srt://:9000?mode=*****"},
      {"srt://:9000?mode=listener;passphrase=S3cr", "srt://:9000?mode=*****"},
      {"srt://:9000?mode=listener&S3cr", "srt://:9000?mode=listener&*****"},
      {"srt://:9000?mode=listener&passphrase:S3cr", "srt://:9000?mode=listener&*****"},
      {"srt://:9000?mode=listener&passphrase%3DS3cr", "srt://:9000?mode=listener&*****"},
      {"srt://:9000?mode=listener&passphraseS3cr=1", "srt://:9000?mode=listener&*****"},
      {"srt://:9000?mode=listener&pasphrase=S3cr", "srt://:9000?mode=listener&pasphrase=*****"},
      {"srt://:9000?mode=listener&streamid=cam?passphrase=S3cr", "srt://:9000?mode=listener&streamid=*****"},
      {"srt://:9000?mode=lisener&latency=200&passphrase=", "srt://:9000?mode=lisener&latency=200&passphrase="},
      {"srt://h:9000?transtype=live&pkt_size=1316&latency=200&streamid=%23!::r=live,m=publish",
       "srt://h:9000?transtype=*****&pkt_size=*****&latency=200&streamid=%23!::r=live,m=publish"},
      {"srt://h:9000?ipv4only&tsbpdmode=on&localaddress=fe80::1%25eth0&iptos=%2016",
       "srt://h:9000?ipv4only&tsbpdmode=on&localaddress=fe80::1%25eth0&iptos=%2016"},
      {"rist://@:5000?cname=cam&passphrase:S3cr", "rist://@:5000?cname=cam&*****"},
      {"rist://@:5000?secret=S3cr&aes-type=256&buffer=1000", "rist://@:5000?secret=*****&aes-type=*****&buffer=*****"},
      {"rist://h:5000?cname=a?secret=S3cr", "rist://h:5000?cname=*****"},
      {"qvtp://239.1.1.1:5000?key:00112233&ttl=4&interface=eth0", "qvtp://239.1.1.1:5000?*****&ttl=4&interface=eth0"},
      {"udp://h:1?mode=listener;passphrase=x", "udp://h:1?mode=listener;passphrase=*****"},
  };
  for (const Case& c : cases) EXPECT_EQ(URI::MaskSecrets(c.input), c.expected) << c.input;
}

// In a line the same holds for every URL, and a URL ends at the blank or quote after a value it
// reads; after one it does not, the line is hidden to the next "&".
TEST(URIMask, LinesShowTheirWordsAroundEachURL) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"Opening 'srt://:9000?mode=listener&latency=200' now", "Opening 'srt://:9000?mode=listener&latency=200' now"},
      {"Opening 'srt://:9000?mode=listener&passphrase=S3cr' now", "Opening 'srt://:9000?mode=listener&passphrase=*****"},
      {"Error 'srt://:1?mode=listener?passphrase=S3cr' and 'rist://h:2?cname=x' seen",
       "Error 'srt://:1?mode=*****"},
      {"a 'srt://:1?latency=5' b 'rist://h:2?cname=x&S3cr' c", "a 'srt://:1?latency=5' b 'rist://h:2?cname=x&*****"},
      {"no address here", "no address here"},
      {"udp://h:1?passphrase=a b", "udp://h:1?passphrase=*****"},
  };
  for (const Case& c : cases) EXPECT_EQ(URI::MaskSecretsInLine(c.input), c.expected) << c.input;
}

// Keys are read whole, in any case; every other key is another tool's unless it is a slip of
// one of ours or names a secret.
TEST(URIKeys, KeysAreWholeWordsAndEveryOtherIsForeignOrANearMiss) {
  using URI::KeyScheme;
  using URI::KeyVerdict;
  struct Case {
    KeyScheme scheme;
    const char* key;
    KeyVerdict verdict;
  };
  const Case cases[] = {
      {KeyScheme::kSRT, "passphrase", KeyVerdict::kRead},
      {KeyScheme::kSRT, "PassPhrase", KeyVerdict::kRead},
      {KeyScheme::kSRT, "pbkeylen", KeyVerdict::kRead},
      {KeyScheme::kSRT, "passphrase:S3cr", KeyVerdict::kNearMiss},
      {KeyScheme::kSRT, "passphrase=S3cr", KeyVerdict::kNearMiss},
      {KeyScheme::kSRT, "passphraseS3cr", KeyVerdict::kNearMiss},
      {KeyScheme::kSRT, "pasphrase", KeyVerdict::kNearMiss},
      {KeyScheme::kSRT, "pass_phrase", KeyVerdict::kNearMiss},
      {KeyScheme::kSRT, "phrase", KeyVerdict::kNearMiss},
      {KeyScheme::kSRT, "pwd", KeyVerdict::kNearMiss},
      {KeyScheme::kSRT, "secret", KeyVerdict::kNearMiss},
      {KeyScheme::kSRT, "streamkey", KeyVerdict::kNearMiss},
      {KeyScheme::kSRT, "lantency", KeyVerdict::kNearMiss},
      {KeyScheme::kSRT, "local_port", KeyVerdict::kNearMiss},
      {KeyScheme::kSRT, "side", KeyVerdict::kNearMiss},
      {KeyScheme::kSRT, "", KeyVerdict::kNearMiss},
      {KeyScheme::kSRT, "\npassphrase", KeyVerdict::kNearMiss},
      {KeyScheme::kSRT, "transtype", KeyVerdict::kForeign},
      {KeyScheme::kSRT, "pkt_size", KeyVerdict::kForeign},
      {KeyScheme::kSRT, "timeout", KeyVerdict::kForeign},
      {KeyScheme::kSRT, "payload_size", KeyVerdict::kForeign},
      {KeyScheme::kSRT, "rcvbuf", KeyVerdict::kForeign},
      {KeyScheme::kSRT, "peerlatency", KeyVerdict::kForeign},
      {KeyScheme::kSRT, "programnumber", KeyVerdict::kForeign},
      {KeyScheme::kRIST, "secret", KeyVerdict::kRead},
      {KeyScheme::kRIST, "cname", KeyVerdict::kRead},
      {KeyScheme::kRIST, "passphrase:S3cr", KeyVerdict::kNearMiss},
      {KeyScheme::kRIST, "secrets", KeyVerdict::kNearMiss},
      {KeyScheme::kRIST, "aes-type", KeyVerdict::kForeign},
      {KeyScheme::kRIST, "buffer", KeyVerdict::kForeign},
      {KeyScheme::kQVTP, "KEY", KeyVerdict::kRead},
      {KeyScheme::kQVTP, "ttl", KeyVerdict::kRead},
      {KeyScheme::kQVTP, "key:00112233", KeyVerdict::kNearMiss},
      {KeyScheme::kQVTP, "keyhex", KeyVerdict::kNearMiss},
      {KeyScheme::kQVTP, "pkt_size", KeyVerdict::kForeign},
  };
  for (const Case& c : cases) EXPECT_EQ(URI::JudgeKey(c.scheme, c.key), c.verdict) << c.key;
  EXPECT_EQ(URI::EditDistance("passphrase", "passhprase"), 1u);
  EXPECT_EQ(URI::EditDistance("latency", ""), 7u);
  EXPECT_EQ(URI::EditDistance("kitten", "sitting"), 3u);
}

}  // namespace
}  // namespace zvmaf
