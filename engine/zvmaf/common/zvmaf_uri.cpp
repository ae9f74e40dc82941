/*
 * Turns an address text into a ParsedURI message, and such a message back into text, around the
 * uriparser library. A parse first asks whether the text names an existing file; if not, it
 * rewrites the text into a form the library accepts, parses and normalises it, copies the parts
 * out, and finally undoes the traces of the rewriting. Later steps read what earlier ones stored
 * in the message, so their order matters. Building text from a message ends with a fresh parse, so
 * both directions share one set of rules. Escaping helpers, the adding of query parameters and the
 * choice of a pacing method by scheme rest on the same parser.
 */
#include "zvmaf/common/zvmaf_uri.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include <sys/stat.h>

#include <boost/regex.hpp>
#include <uriparser/Uri.h>

#include "common/zvmaf_common.pb.h"
#include "common/zvmaf_uri.pb.h"
#include "zvmaf/common/zvmaf_ascii.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_ip_address.h"
#include "zvmaf/common/zvmaf_regex.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_uuid.h"

namespace zvmaf {
namespace URI {

namespace {

using ::zvmaf::proto::KeyValuePair;

constexpr char kParserName[] = "uriparser https://uriparser.github.io/";

// The library's parse state for one call; frees what the library allocated on every path.
class PIMPL {
 public:
  static constexpr uint32_t MAGIC = 0x55524900;  // 'URI\0'

  PIMPL() {
    std::memset(&state_, 0, sizeof(state_));
    std::memset(&uri_, 0, sizeof(uri_));
    state_.uri = &uri_;
  }
  ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
    FreeUri();
    FreeLists();
  }
  PIMPL(const PIMPL&) = delete;
  PIMPL& operator=(const PIMPL&) = delete;

  // Frees only what a successful parse left behind, and clears the flag so that a second call does
  // nothing.
  void FreeUri() {
    if (uriAllocated_) uriFreeUriMembersA(&uri_);
    uriAllocated_ = false;
  }
  void FreeLists() {
    if (queryList_ != nullptr) uriFreeQueryListA(queryList_);
    queryList_ = nullptr;
    if (paramList_ != nullptr) uriFreeQueryListA(paramList_);
    paramList_ = nullptr;
  }

  UriParserStateA state_;
  UriUriA uri_;
  bool uriAllocated_ = false;
  // The query and the path parameters keep separate lists, because DissectInto frees whatever the
  // list it is given still holds.
  UriQueryListA* queryList_ = nullptr;
  UriQueryListA* paramList_ = nullptr;
  uint32_t magic_ = MAGIC;
};

// The library marks a part by a half-open pair of pointers, without a terminating zero. A missing
// or reversed pair reads as empty text.
std::string RangeText(const UriTextRangeA& range) {
  if (range.first == nullptr || range.afterLast == nullptr || range.afterLast < range.first) {
    return std::string();
  }
  return std::string(range.first, static_cast<size_t>(range.afterLast - range.first));
}

bool RangeNotEmpty(const UriTextRangeA& range) {
  return range.first != nullptr && range.afterLast != nullptr && range.afterLast > range.first;
}

// Whole-text match of one of the parser's expressions. Inputs too complex for the matcher
// count as no match rather than escaping as exceptions.
bool FullMatch(const char* pattern, const std::string& text, boost::smatch& m) {
  // The match results hold iterators into `text`. Callers must copy the groups they need before
  // they change or drop that string.
  const boost::regex& re = Regex::Compiled(pattern);
  try {
    return boost::regex_match(text, m, re);
  } catch (const std::runtime_error&) {
    return false;
  }
}

// Needs a scheme of at least two characters, so a drive letter does not match. The text is split
// at its first '?'; later question marks belong to the query.
const char kQueryRe[] = "^([A-Za-z][A-Za-z][-_A-Za-z0-9+]*)(://)([^?]*)[?](.*$)";
const char kDriveRe[] = "^([[:alpha:]])([:|][/])(.*)$";
// Takes any number of slashes and either a bar or a colon after the drive letter: "file:/C|/x"
// gives "C" and "/x".
const char kFileDriveRe[] = "^([fF][iI][lL][eE])(:/*)([[:alpha:]])[|:]+(.*$)";
const char kFileRe[] = "^([fF][iI][lL][eE][:])([/]*)(.*)$";
// Splits at the first run of semicolons: "a;b;c" gives the name "a" and the remainder "b;c".
const char kSegmentParamRe[] = "^([^;]*)([;]+)([^;]*.*)$";
const char kParamItemRe[] = "^([^;&]*)([;&]+)([^;&]*.*)$";
const char kSlashDriveRe[] = "^([/])([[:alpha:]][:].*)$";
const char kBareDriveRe[] = "^([[:alpha:]])([:])$";
const char kRootThenRe[] = "^(/)([?;])(.*)$";
const char kFileThreeRe[] = "^([fF][iI][lL][eE])(:///+)([^/]*.*)$";
const char kFileFourRe[] = "^([fF][iI][lL][eE])(:////+)([^/]*.*)$";

void AppendPercent(std::string& out, unsigned char c) {
  std::string hex;
  ::zvmaf::String::AssignHexString(hex, static_cast<uint16_t>(c), 2, '0');
  out.push_back('%');
  out.append(hex);
}

bool IsUnreserved(unsigned char c) {
  return Ascii::IsAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// Escapes every byte that is neither unreserved nor one of `keep`.
std::string EscapeExcept(const std::string& text, const char* keep) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // strchr also finds the terminating zero of `keep`, so a zero byte has to be ruled out first
    // or it would pass unescaped.
    if (c < 0x80 && (IsUnreserved(c) || (c != 0 && std::strchr(keep, c) != nullptr))) {
      out.push_back(ch);
    } else {
      AppendPercent(out, c);
    }
  }
  return out;
}

// Query texts of non-web schemes carry raw passphrases, stream ids and the like; they are
// escaped before parsing so the library accepts them and the pairs read back unchanged.
std::string EscapeQueryForParse(const std::string& query) {
  // Pair separators and escapes already present stay as they are. A '+' is escaped because the
  // dissection would read it as a space, and a '#' because it would start a fragment: "a#b"
  // becomes "a%23b".
  return EscapeExcept(query, "=%&");
}

// Whether the text begins with a scheme of two characters or more and its colon; a drive
// letter ("C:") is none.
bool HasScheme(const std::string& text) {
  if (text.empty() || !Ascii::IsAlpha(static_cast<unsigned char>(text[0]))) return false;
  size_t i = 1;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!Ascii::IsAlnum(c) && c != '+' && c != '-' && c != '.') break;
    ++i;
  }
  // For "C:/x" the loop stops at index 1, so the text counts as having no scheme; "udp:" stops at
  // 3 and has one.
  return i >= 2 && i < text.size() && text[i] == ':';
}

// Bytes the library refuses that mean nothing in a path: letters past ASCII, control bytes and
// the few printable ones RFC 3986 leaves out ('[' and ']' only bound an IPv6 host). A file's
// name holds any of them ("clip [1].ts", "clip \xC3\xBC.ts"), typed or given plain or in a file:
// URL, and each is escaped for the library, so that the path it gives back is the name; what
// a URI reads ('%', '?', '#', ';') keeps its meaning.
std::string EscapeNameBytes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // A zero byte is caught by the control range, so strchr is not asked about it.
    if (c >= 0x80 || c < 0x20 || c == 0x7F || std::strchr("\"<>[]^`{|}", c) != nullptr) {
      AppendPercent(out, c);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

// The name of an existing file that `text` spells as it stands (else with its blanks at both
// ends taken off), for a text without a scheme; empty when it names none. A folder is never a
// stream and keeps the URI reading ("." and ".." among them).
std::string ExistingFileNamed(const std::string& text, const std::string& trimmed) {
  if (trimmed.empty() || HasScheme(trimmed)) return std::string();
  // The untrimmed spelling goes first, so a file whose name really ends in a blank wins over its
  // trimmed namesake. Relative names are looked up from the current directory, which makes the
  // result of a parse depend on the file system.
  for (const std::string* name : {&text, &trimmed}) {
    struct stat status {};
    if (::stat(name->c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) return *name;
  }
  return std::string();
}

// The reading of a text that names an existing file: its path is the name, whatever it holds.
void ReadAsFileName(ParsedURI* result, const std::string& name) {
  result->set_parser_status(ParsedURI::PARSER_STATUS_SUCCESS);
  result->set_uri(name);
  result->set_path(name);
  size_t start = 0;
  // Empty pieces are skipped: "/a//b.ts" gives "a" and "b.ts". At the last piece `slash` equals
  // the length, so `start` moves past it and the loop ends.
  while (start <= name.size()) {
    const size_t slash = std::min(name.find('/', start), name.size());
    if (slash > start) result->add_path_segments(name.substr(start, slash - start));
    start = slash + 1;
  }
  // The characters '%', '?', '#' and ';' are not in the kept set, so a later parse of this text
  // does not split the name: "a#1.ts" becomes "a%231.ts".
  result->set_uri_normalized(EscapeExcept(name, "/!$&'()*+,=:@"));
}

void AddPairs(const UriQueryListA* list, google::protobuf::RepeatedPtrField<KeyValuePair>* out) {
  for (const UriQueryListA* item = list; item != nullptr; item = item->next) {
    const bool hasKey = item->key != nullptr && item->key[0] != '\0';
    const bool hasValue = item->value != nullptr && item->value[0] != '\0';
    // A key without '=' has a null value and leaves the pair's value unset. A value without a key
    // is kept as a pair of its own, and an item with neither is dropped.
    if (hasKey) {
      KeyValuePair* pair = out->Add();
      pair->set_key(item->key);
      if (item->value != nullptr) pair->set_value(item->value);
    } else if (hasValue) {
      out->Add()->set_value(item->value);
    }
  }
}

// Dissects one query-like text into pairs; false when the library refuses it.
bool DissectInto(PIMPL& pimpl, const std::string& text, UriQueryListA** list,
                 google::protobuf::RepeatedPtrField<KeyValuePair>* out) {
  // SplitParameters calls this once per item with the same list pointer, so the list of the
  // previous item is released before it is overwritten.
  if (*list != nullptr) {
    uriFreeQueryListA(*list);
    *list = nullptr;
  }
  int count = 0;
  const int rc = uriDissectQueryMallocA(list, &count, text.data(), text.data() + text.size());
  (void)pimpl;
  if (rc != URI_SUCCESS) return false;
  AddPairs(*list, out);
  return true;
}

ParsedURI::Status StatusOfLibraryCode(int code) {
  switch (code) {
    case URI_SUCCESS: return ParsedURI::PARSER_STATUS_SUCCESS;
    case URI_ERROR_SYNTAX: return ParsedURI::PARSER_STATUS_SYNTAX_ERROR;
    case URI_ERROR_NULL: return ParsedURI::PARSER_STATUS_NULL_PARAM;
    case URI_ERROR_MALLOC: return ParsedURI::PARSER_STATUS_ALLOC_ERROR;
    case URI_ERROR_OUTPUT_TOO_LARGE:
    case URI_ERROR_RANGE_INVALID: return ParsedURI::PARSER_STATUS_RANGE_INVALID;
    case URI_ERROR_ADDBASE_REL_BASE:
    case URI_ERROR_REMOVEBASE_REL_BASE:
    case URI_ERROR_REMOVEBASE_REL_SOURCE: return ParsedURI::PARSER_STATUS_BASE_RELATIVE_ERROR;
    default:
      ZVMAF_ERROR_PRINTF("UnKnow Error '%d'.\n", code);
      return ParsedURI::PARSER_STATUS_FAILED;
  }
}

// Keeps the first problem found: after a port out of range, a query that cannot be dissected
// leaves the status at PARSER_STATUS_RANGE_INVALID.
void SetStatusIfSuccess(ParsedURI* result, ParsedURI::Status status) {
  if (result->parser_status() == ParsedURI::PARSER_STATUS_SUCCESS) result->set_parser_status(status);
}

bool IsFileLike(const ParsedURI& r) {
  return r.scheme().empty() || ::zvmaf::String::CaseIsEqual(r.scheme(), "file");
}

// Notes from PreProcess about what it rewrote, read by PostProcess to give the result its expected
// shape again.
struct Markers {
  bool drive = false;   // the input was a bare drive path
  bool file = false;    // a file: form rewritten into a plain path
  bool mydir = false;   // file: naming the current directory
};

// Brings Windows paths, file: forms and raw queries into a shape the library accepts.
// Returns false when the text was "." or "./" and the parse is complete already.
bool PreProcess(std::string& w, Markers& mk, ParsedURI* result) {
  boost::smatch m;
  // Decided before any rewriting, since a drive path gets a file scheme below. For other schemes
  // the byte escaping at the end is skipped, because it would destroy the brackets around an IPv6
  // host.
  const bool fileName = !HasScheme(w) || ::zvmaf::String::CaseStartsWith(w, "file:");
  if (FullMatch(kQueryRe, w, m) && !::zvmaf::String::CaseStartsWith(w, "file") &&
      !::zvmaf::String::CaseStartsWith(w, "http")) {
    // Runs before the loop that turns backslashes into slashes: a backslash inside a passphrase is
    // already an escape by then and survives.
    w = m[1].str() + "://" + m[3].str() + "?" + EscapeQueryForParse(m[4].str());
  }
  std::string spaced;
  spaced.reserve(w.size());
  for (char c : w) {
    if (c == '\\') {
      spaced.push_back('/');
    } else if (c == ' ') {
      spaced.append("%20");
    } else {
      spaced.push_back(c);
    }
  }
  w.swap(spaced);

  if (w == "." || w == "./") {
    result->set_parser_status(ParsedURI::PARSER_STATUS_SUCCESS);
    result->set_path("./");
    result->set_uri_normalized("./");
    return false;
  }
  if (FullMatch(kDriveRe, w, m)) {
    w = "file:///" + m[1].str() + ":/" + m[3].str();
    mk.drive = true;
  }
  if (FullMatch(kFileDriveRe, w, m)) {
    w = m[1].str() + ":///" + m[3].str() + ":" + m[4].str();
  } else if (!mk.drive && ::zvmaf::String::CaseStartsWith(w, "file") && FullMatch(kFileRe, w, m)) {
    const std::string slashes = m[2].str();
    const std::string rest = m[3].str();
    mk.file = true;
    if (rest.empty()) {
      w = "/.";
    } else if (rest == ".") {
      w = "/.";
    } else if (rest == "./") {
      // Stands in for the current directory, so that the parse has a real segment to return.
      // PostProcess replaces it with "./".
      w = "./MYDIR";
      mk.mydir = true;
    } else if (!slashes.empty() && rest[0] != '.') {
      w = "/" + rest;
    } else {
      w = rest;
    }
  }
  // After the drive rules, which read a bar after the drive letter.
  if (fileName) w = EscapeNameBytes(w);
  return true;
}

// Fills scheme, authority, query and fragment from the normalised structure.
void TakeParts(PIMPL& pimpl, ParsedURI* result) {
  const UriUriA& u = pimpl.uri_;
  if (RangeNotEmpty(u.scheme)) result->set_scheme(RangeText(u.scheme));
  if (RangeNotEmpty(u.userInfo)) result->set_user_info(RangeText(u.userInfo));
  if (RangeNotEmpty(u.hostText)) {
    result->set_host(RangeText(u.hostText));
    // The hexadecimal groups of an IPv6 address are brought to lower case, so equal addresses
    // compare equal as text.
    if (u.hostData.ip6 != nullptr) ::zvmaf::String::ToLower(*result->mutable_host());
  }
  if (RangeNotEmpty(u.portText)) {
    const std::string port = RangeText(u.portText);
    result->set_port(port);
    // A port outside 1..65535 is refused rather than wrapped into a plausible number.
    char* end = nullptr;
    // strtoll reports overflow through errno and does not reset it on success, so an old value
    // would be taken for a failure.
    errno = 0;
    const long long value = std::strtoll(port.c_str(), &end, 10);
    if (errno == 0 && end != port.c_str() && *end == '\0' && value >= 1 && value <= 65535) {
      result->set_port_number(static_cast<int32_t>(value));
    } else {
      // The port's text stays in the result for the caller to see, but port_number is left unset
      // and the parse as a whole returns false: "70000" ends here.
      SetStatusIfSuccess(result, ParsedURI::PARSER_STATUS_RANGE_INVALID);
    }
  }
  if (RangeNotEmpty(u.query)) {
    const std::string query = RangeText(u.query);
    result->set_query(query);
    // The query field keeps the escaped text, while the pairs hold decoded keys and values.
    if (!DissectInto(pimpl, query, &pimpl.queryList_, result->mutable_query_pair())) {
      SetStatusIfSuccess(result, ParsedURI::PARSER_STATUS_QUERY_ERROR);
    }
  }
  if (RangeNotEmpty(u.fragment)) result->set_fragment(RangeText(u.fragment));
}

void WalkPath(PIMPL& pimpl, ParsedURI* result, const ParseParams& options) {
  const UriUriA& u = pimpl.uri_;
  int emptySegments = 0;
  bool first = true;
  std::string path;
  bool havePath = false;
  for (const UriPathSegmentA* seg = u.pathHead; seg != nullptr; seg = seg->next) {
    if (seg->text.first == nullptr) ZVMAF_ASSERT_FAILED("pathSegment->text.first != NULL");
    if (seg->text.afterLast == nullptr) ZVMAF_ASSERT_FAILED("pathSegment->text.afterLast != NULL");
    if (seg->text.first > seg->text.afterLast) {
      ZVMAF_ASSERT_FAILED("pathSegment->text.first <= pathSegment->text.afterLast");
    }
    std::string s = RangeText(seg->text);
    bool stop = false;
    boost::smatch m;
    // The first segment with a semicolon ends the walk: for "/a;k=1/b" the path is "/a", the
    // parameter is "k=1" and "b" is left out.
    if (options.parsePathParameters_ && FullMatch(kSegmentParamRe, s, m)) {
      result->set_parameter(m[3].str());
      s = m[1].str();
      stop = true;
    }
    // Decoding comes after the parameter split, so an escaped semicolon (%3B) remains part of the
    // name.
    UnescapeInPlace(s);
    if (first && result->host() == ".") {
      if (s != ".") {
        result->add_path_segments(".");
        if (result->path_segments_size() != 1) {
          ZVMAF_ASSERT_FAILED("result.path_segments_size() == 1");
        }
        path.append(".");
        havePath = true;
      }
      result->clear_host();
    }
    first = false;
    if (s.empty()) {
      ++emptySegments;
    } else {
      result->add_path_segments(s);
      if (u.absolutePath || emptySegments != 0 || result->path_segments_size() > 1) {
        path.append(options.pathSeparator_);
      }
      path.append(s);
      havePath = true;
    }
    if (stop) break;
  }
  if (havePath && !path.empty()) result->set_path(path);
}

void SplitParameters(PIMPL& pimpl, ParsedURI* result) {
  if (result->parameter().empty()) {
    result->clear_parameter();
    return;
  }
  std::string rest = result->parameter();
  std::vector<std::string> items;
  boost::smatch m;
  // Splits at runs of ';' and '&': "k=1;;j=2&x" gives "k=1", "j=2" and "x". Each match takes at
  // least one separator off the front, and a text that does not match is taken whole, so the loop
  // ends.
  while (!rest.empty()) {
    if (FullMatch(kParamItemRe, rest, m)) {
      items.push_back(m[1].str());
      rest = m[3].str();
    } else {
      items.push_back(rest);
      rest.clear();
    }
  }
  for (const std::string& item : items) {
    if (item.empty()) continue;
    // The items are still escaped here and are decoded by the dissection. A refused item marks the
    // status, but the remaining ones are still read.
    if (!DissectInto(pimpl, item, &pimpl.paramList_, result->mutable_parameter_pair())) {
      SetStatusIfSuccess(result, ParsedURI::PARSER_STATUS_PATH_PARAMETER_ERROR);
    }
  }
}

void PostProcess(ParsedURI* r, const Markers& mk) {
  namespace S = ::zvmaf::String;
  boost::smatch m;
  // Removes the slash in front of a drive letter: "/C:/x" becomes "C:/x".
  if (IsFileLike(*r) && S::StartsWith(r->path(), "/") && FullMatch(kSlashDriveRe, r->path(), m)) {
    r->set_path(m[2].str());
  }
  // Must come before the file: prefix is put back below, since it compares the normalised text
  // with a lone "/".
  if (IsFileLike(*r) && r->path().empty() && r->uri_normalized() == "/") r->set_path("/");
  if (mk.mydir && S::StartsWith(r->path(), "MYDIR")) {
    r->set_path("./");
    r->set_uri_normalized("./");
    r->clear_path_segments();
  }
  if (mk.file) {
    r->set_scheme("file");
    const std::string& n = r->uri_normalized();
    const bool rooted = S::StartsWith(n, "/") || S::StartsWith(n, "./") || S::StartsWith(n, "../");
    r->set_uri_normalized(std::string("file:///") + (rooted ? "" : "./") + n);
  }
  if (IsFileLike(*r)) {
    // WalkPath drops a trailing slash, so the root of a drive, "C:/", arrives as "C:" and gets its
    // slash back.
    if (r->path().size() == 2 && FullMatch(kBareDriveRe, r->path(), m)) {
      r->set_path(r->path() + "/");
    } else if (r->path() == ".") {
      r->set_path("./");
    } else if (r->path() == "..") {
      r->set_path("../");
    } else if (r->path().empty() && !r->uri_normalized().empty() &&
               FullMatch(kRootThenRe, r->uri_normalized(), m)) {
      r->set_path("/");
    }
  }
  if (mk.drive) {
    if (S::CaseIsEqual(r->scheme(), "file")) r->clear_scheme();
    if (FullMatch(kFileThreeRe, r->uri_normalized(), m)) r->set_uri_normalized(m[3].str());
  }
  if (S::CaseStartsWith(r->uri_normalized(), "file") &&
      FullMatch(kFileFourRe, r->uri_normalized(), m)) {
    r->set_uri_normalized(m[1].str() + ":///" + m[3].str());
  }
  if (r->scheme() == "uuid" && !r->host().empty() && ::zvmaf::UUID::Validate(r->host(), nullptr)) {
    const std::string id = r->host();
    r->set_path(id);
    r->clear_path_segments();
    r->add_path_segments(id);
    if (r->path_segments_size() != 1) ZVMAF_ASSERT_FAILED("result.path_segments_size() == 1");
    r->set_uuid(id);
    r->clear_host();
  }
}

// The library writes an IPv6 literal with every group spelt out; the address keeps the
// compressed form everyone else prints.
void CompressIPv6Literal(std::string& text) {
  const size_t open = text.find('[');
  const size_t close = open == std::string::npos ? std::string::npos : text.find(']', open);
  if (close == std::string::npos) return;
  const std::string compressed =
      ::zvmaf::IPAddress::NormalizeIPv6(text.substr(open + 1, close - open - 1));
  // An empty answer means the address could not be normalised, and the library's spelling then
  // stays.
  if (!compressed.empty()) text.replace(open + 1, close - open - 1, compressed);
}

bool ParseActual(ParsedURI* result, const char* text, const ParseParams& options) {
  // Clearing first lets a caller reuse one message without parts of an earlier address showing
  // through.
  result->Clear();
  result->set_parser_name(kParserName);
  result->mutable_parser_version()->set_major(URI_VER_MAJOR);
  result->mutable_parser_version()->set_minor(URI_VER_MINOR);
  result->mutable_parser_version()->set_patch(URI_VER_RELEASE);
  if (text == nullptr) {
    result->set_parser_status(ParsedURI::PARSER_STATUS_NULL_PARAM);
    return false;
  }
  const std::string given(text);
  const std::string trimmed = ::zvmaf::String::TrimCopy(given);
  // Asked before any URI rule applies, so an existing file named "a#1.ts" is not cut at the '#'.
  const std::string named = ExistingFileNamed(given, trimmed);
  if (!named.empty()) {
    ReadAsFileName(result, named);
    return true;
  }
  std::string w;
  Markers mk;
  if (!trimmed.empty()) {
    result->set_uri(trimmed);
    w = trimmed;
    if (!PreProcess(w, mk, result)) return true;
  }

  // Declared after `w` on purpose: the parsed ranges may still point into that string, so it must
  // outlive this object and stay unchanged from here on.
  PIMPL pimpl;
  const char* errorPos = nullptr;
  const int rc = uriParseSingleUriExA(&pimpl.uri_, w.data(), w.data() + w.size(), &errorPos);
  // Set straight after the parse, so each later return, and an exception too, frees the library's
  // memory through the destructor.
  pimpl.uriAllocated_ = rc == URI_SUCCESS;
  result->set_parser_status(StatusOfLibraryCode(rc));
  if (rc != URI_SUCCESS) return false;

  if (uriNormalizeSyntaxA(&pimpl.uri_) != URI_SUCCESS) {
    result->set_parser_status(ParsedURI::PARSER_STATUS_NORMALIZATION_ERROR);
    return false;
  }
  int required = 0;
  // The required length leaves out the terminating zero, hence the extra room and the limit of
  // required + 1. An empty address requires 0 and skips the block.
  if (uriToStringCharsRequiredA(&pimpl.uri_, &required) == URI_SUCCESS && required >= 1) {
    std::vector<char> buffer(static_cast<size_t>(required) + 4, '\0');
    int written = 0;
    if (uriToStringA(buffer.data(), &pimpl.uri_, required + 1, &written) != URI_SUCCESS) {
      result->set_parser_status(ParsedURI::PARSER_STATUS_NORMALIZATION_ERROR);
    } else {
      // The library counts the terminating zero as written; it must not end up inside the string.
      if (written > 0 && buffer[static_cast<size_t>(written) - 1] == '\0') --written;
      result->mutable_uri_normalized()->append(buffer.data(), static_cast<size_t>(written));
      if (pimpl.uri_.hostData.ip6 != nullptr) CompressIPv6Literal(*result->mutable_uri_normalized());
    }
  }

  TakeParts(pimpl, result);
  // Stores the raw parameter text that SplitParameters takes apart next.
  WalkPath(pimpl, result, options);
  SplitParameters(pimpl, result);
  if (result->uri_normalized().empty()) result->clear_uri_normalized();
  PostProcess(result, mk);
  // Problems with the port, query or parameters do not stop the work above, so a false return can
  // come with a largely filled message.
  return result->parser_status() == ParsedURI::PARSER_STATUS_SUCCESS;
}

}  // namespace

ParseParams::ParseParams() { ConstructorInit(); }
// The mark is not copied: the new object gets its own from its initialiser, after the source's
// mark has been checked.
ParseParams::ParseParams(const ParseParams& other)
    : pathSeparator_(other.pathSeparator_), parsePathParameters_(other.parsePathParameters_) {
  other.CheckMagic();
  ConstructorInit();
}
ParseParams& ParseParams::operator=(const ParseParams& other) {
  CheckMagic();
  other.CheckMagic();
  pathSeparator_ = other.pathSeparator_;
  parsePathParameters_ = other.parsePathParameters_;
  return *this;
}
ParseParams::~ParseParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}
void ParseParams::ConstructorInit() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }
void ParseParams::CheckMagic() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

// Exceptions derived from std::exception are turned into a status and a false return. Fields
// filled before the exception keep their values, so callers should look at the return value first.
bool Parse(ParsedURI* result, const char* text, const ParseParams& options) {
  if (result == nullptr) ZVMAF_ASSERT_FAILED("result != NULL");
  options.CheckMagic();
  bool ok = false;
  try {
    ok = ParseActual(result, text, options);
  } catch (const std::bad_alloc&) {
    result->set_parser_status(ParsedURI::PARSER_STATUS_ALLOC_ERROR);
  } catch (const std::exception& e) {
    ZVMAF_ERROR_PRINTF("Exception '%s' While Parsing.\n", e.what());
    result->set_parser_status(ParsedURI::PARSER_STATUS_FAILED);
  }
  // The address may carry a passphrase and goes through MaskSecrets before it is logged. A null
  // text has nothing to print and is reported by status alone.
  if (!ok && text != nullptr) {
    ZVMAF_ERROR_PRINTF("Unable to Parse URI '%s': %s.\n", MaskSecrets(text).c_str(),
                       ParserStatusToCString(*result));
  }
  return ok;
}

// Passes a C string on, so the text ends at its first zero byte.
bool Parse(ParsedURI* result, const std::string& text, const ParseParams& options) {
  return Parse(result, text.c_str(), options);
}
bool Parse(ParsedURI* result, const std::string& text) {
  return Parse(result, text.c_str(), ParseParams());
}
bool Parse(ParsedURI* result, const char* text) { return Parse(result, text, ParseParams()); }

bool Normalize(std::string& text) {
  ParsedURI parsed;
  const bool ok = Parse(&parsed, text);
  // The caller's text is replaced only after a successful parse.
  if (ok) text = parsed.uri_normalized();
  return ok;
}

bool GetNormalized(std::string* out, const char* text) {
  ParsedURI parsed;
  const bool ok = Parse(&parsed, text);
  // A null `out` is allowed and turns the call into a plain check of whether the text parses.
  if (ok && out != nullptr) *out = parsed.uri_normalized();
  return ok;
}
bool GetNormalized(std::string* out, const std::string& text) {
  return GetNormalized(out, text.c_str());
}

namespace {

bool AddQueryParameterActual(std::string& address, std::string key, std::string value,
                             bool trim) {
  if (trim) {
    ::zvmaf::String::Trim(address);
    ::zvmaf::String::Trim(key);
    ::zvmaf::String::Trim(value);
  }
  // Either part may be missing, but not both: a value alone is appended as "=value".
  if (address.empty() || (key.empty() && value.empty())) return false;
  ParsedURI parsed;
  if (!Parse(&parsed, address)) return false;
  std::string t = address + (parsed.query().empty() ? "?" : "&");
  std::string escaped;
  if (!key.empty()) {
    if (!Escape(escaped, key)) return false;
    t.append(escaped);
  }
  if (!value.empty()) {
    if (!Escape(escaped, value)) return false;
    t.append("=").append(escaped);
  }
  // Swapped in at the end, so a failed escape does not leave half a parameter on the address.
  address.swap(t);
  return true;
}

std::string OrEmpty(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

// Characters each part may keep unescaped when an address is rebuilt: whatever the parse
// would split on or decode ("&", "=", "+", "#", "%", ";", "?") is escaped.
constexpr char kPathKeep[] = "/:@!$&'()*+,=";
constexpr char kQueryKeyKeep[] = ":@/?!$'()*,;";
// '=' may stay in a value because a pair is split at its first '='; in a key it has to be escaped.
constexpr char kQueryValueKeep[] = ":@/?!$'()*,;=";
// '/' is missing from both parameter sets: it would start a new path segment, and WalkPath stops
// at the segment that holds the parameters.
constexpr char kParamKeyKeep[] = ":@!$'()*,";
constexpr char kParamValueKeep[] = ":@!$'()*,=";

void AppendPair(std::string& t, const KeyValuePair& pair, const char* keyKeep,
                const char* valueKeep) {
  t.append(EscapeExcept(pair.key(), keyKeep));
  // A pair with an empty value is written without '=', so "k=" comes back as "k".
  if (!pair.value().empty()) t.append("=").append(EscapeExcept(pair.value(), valueKeep));
}

}  // namespace

bool AddQueryParameter(std::string& address, const char* key, const std::string& value,
                       bool trim) {
  return AddQueryParameterActual(address, OrEmpty(key), value, trim);
}
bool AddQueryParameter(std::string& address, const std::string& key, const char* value,
                       bool trim) {
  return AddQueryParameterActual(address, key, OrEmpty(value), trim);
}
bool AddQueryParameter(std::string& address, const char* key, const char* value, bool trim) {
  return AddQueryParameterActual(address, OrEmpty(key), OrEmpty(value), trim);
}

bool ToString(std::string* out, const ParsedURI& parsed) {
  if (out == nullptr) ZVMAF_ASSERT_FAILED("out != NULL");
  // A message from a failed parse is refused, and `out` is left as it was.
  if (parsed.parser_status() != ParsedURI::PARSER_STATUS_SUCCESS) return false;
  const bool authority = !parsed.host().empty() || !parsed.port().empty();
  const bool pathAlone = parsed.parameter_pair_size() == 0 && parsed.query_pair_size() == 0 && parsed.fragment().empty();
  std::string t;
  if (parsed.scheme().empty() && !authority && parsed.uuid().empty()) {
    // A path alone is written as the file's name, which is what a file name's readers (the
    // media library's among them) take; one with parts only a URI holds as a file URL.
    if (pathAlone) {
      *out = parsed.path();
      return true;
    }
    t.append("file:");
  }
  if (!parsed.scheme().empty()) t.append(parsed.scheme()).append(":");
  if (authority) {
    t.append("//");
    if (!parsed.user_info().empty()) t.append(parsed.user_info()).append("@");
    // The host field holds an IPv6 address without brackets. They are added again, or the colons
    // of the address would run into the port.
    if (::zvmaf::IPAddress::IsIPv6(parsed.host().c_str())) {
      const std::string canonical = ::zvmaf::IPAddress::NormalizeIPv6(parsed.host());
      t.append("[").append(canonical.empty() ? parsed.host() : canonical).append("]");
    } else {
      t.append(parsed.host());
    }
    if (!parsed.port().empty()) t.append(":").append(parsed.port());
    // Path parameters follow a path, even an empty one: after the authority they would be
    // taken for part of the host or port.
    if (parsed.uuid().empty() && (!parsed.path().empty() || parsed.parameter_pair_size() > 0)) {
      t.append("/");
    }
  }
  if (parsed.uuid().empty()) {
    t.append(EscapeExcept(parsed.path(), kPathKeep));
    for (int i = 0; i < parsed.parameter_pair_size(); ++i) {
      // The first ';' is what WalkPath looks for; '&' can follow because SplitParameters accepts
      // both separators.
      t.append(i == 0 ? ";" : "&");
      AppendPair(t, parsed.parameter_pair(i), kParamKeyKeep, kParamValueKeep);
    }
  } else {
    t.append("//").append(parsed.uuid());
  }
  for (int i = 0; i < parsed.query_pair_size(); ++i) {
    t.append(i == 0 ? "?" : "&");
    AppendPair(t, parsed.query_pair(i), kQueryKeyKeep, kQueryValueKeep);
  }
  if (!parsed.fragment().empty()) t.append("#").append(parsed.fragment());
  ParsedURI again;
  // Parsing the assembled text checks it and yields the normalised spelling. `out` is written only
  // when that succeeds.
  const bool ok = Parse(&again, t);
  if (ok) *out = again.uri_normalized();
  return ok;
}

::zvmaf::proto::PacingMethod PacingMethodFromURI(const char* text) {
  namespace S = ::zvmaf::String;
  if (S::IsEmpty(text)) return ::zvmaf::proto::PACING_METHOD_UNSET;
  ParsedURI parsed;
  Parse(&parsed, text);
  const std::string& s = parsed.scheme();
  if (s.empty()) return ::zvmaf::proto::PACING_METHOD_DESTINATION;
  if (S::CaseIsEqual(s, "hls") || S::CaseEndsWith(s, "hls")) {
    return ::zvmaf::proto::PACING_METHOD_DESTINATION;
  }
  if (S::CaseStartsWith(s, "ht") || S::CaseIsEqual(s, "file") || S::CaseEndsWith(s, "file") ||
      S::CaseStartsWith(s, "ftp")) {
    return ::zvmaf::proto::PACING_METHOD_DESTINATION;
  }
  // Has to stand before the "rt" prefix test below, which would otherwise claim rtmp along with
  // rtsp and rtp.
  if (S::CaseStartsWith(s, "rtmp")) return ::zvmaf::proto::PACING_METHOD_DESTINATION;
  if (S::CaseStartsWith(s, "qv") || S::CaseStartsWith(s, "rt") || S::CaseStartsWith(s, "mm") ||
      S::CaseIsEqual(s, "srt") || S::CaseIsEqual(s, "srtp") || S::CaseIsEqual(s, "rist") ||
      S::CaseIsEqual(s, "sctp") || S::CaseIsEqual(s, "udp") || S::CaseIsEqual(s, "tcp")) {
    return ::zvmaf::proto::PACING_METHOD_SOURCE;
  }
  return ::zvmaf::proto::PACING_METHOD_DESTINATION;
}
::zvmaf::proto::PacingMethod PacingMethodFromURI(const std::string& text) {
  return PacingMethodFromURI(text.c_str());
}

const char* ParserStatusToFullCString(int32_t status) {
  if (!::zvmaf::proto::ParsedURI_Status_IsValid(status)) return "UNKNOWN";
  // Protobuf's names live in its own static table, so the returned pointer outlives this call.
  const std::string& name =
      ::zvmaf::proto::ParsedURI_Status_Name(static_cast<ParsedURI::Status>(status));
  return name.empty() ? "UNKNOWN" : name.c_str();
}
const char* ParserStatusToFullCString(const ParsedURI& parsed) {
  return ParserStatusToFullCString(parsed.parser_status());
}
const char* ParserStatusToCString(int32_t status) {
  const char* full = ParserStatusToFullCString(status);
  static constexpr char kPrefix[] = "PARSER_STATUS_";
  // Shortens "PARSER_STATUS_SYNTAX_ERROR" to "SYNTAX_ERROR"; "UNKNOWN" lacks the prefix and passes
  // through.
  if (std::strncmp(full, kPrefix, sizeof(kPrefix) - 1) == 0) return full + sizeof(kPrefix) - 1;
  return full;
}
const char* ParserStatusToCString(const ParsedURI& parsed) {
  return ParserStatusToCString(parsed.parser_status());
}

bool Escape(std::string& out, const char* text) {
  // `text` must not point into `out`, which is emptied before the text is read. EscapeInPlace uses
  // a separate string for this reason.
  out.clear();
  if (text == nullptr) return false;
  const size_t length = std::strlen(text);
  // An escaped byte takes three characters, and a lone line break is written as %0D%0A, six
  // characters, so nine per byte leaves room.
  std::vector<char> buffer(length * 9 + 12, '\0');
  // The flags keep a space as %20 instead of '+' and bring line breaks to one form.
  const char* end = uriEscapeExA(text, text + length, buffer.data(), URI_FALSE, URI_TRUE);
  out.assign(buffer.data(), end != nullptr ? static_cast<size_t>(end - buffer.data()) : 0);
  return true;
}
bool Escape(std::string& out, const std::string& text) { return Escape(out, text.c_str()); }
bool EscapeInPlace(std::string& text) {
  std::string out;
  const bool ok = Escape(out, text);
  if (ok) text.swap(out);
  return ok;
}

bool Unescape(std::string& out, const char* text) {
  out.clear();
  if (text == nullptr) return false;
  const size_t length = std::strlen(text);
  std::vector<char> buffer(length + 12, '\0');
  std::memcpy(buffer.data(), text, length);
  const char* end = uriUnescapeInPlaceA(buffer.data());
  // The length comes from the returned end and not from a search for zero, so a decoded %00 does
  // not cut the text short. A '+' stays a '+' here, unlike in query pairs.
  out.assign(buffer.data(), end != nullptr ? static_cast<size_t>(end - buffer.data()) : 0);
  return true;
}
bool Unescape(std::string& out, const std::string& text) { return Unescape(out, text.c_str()); }
bool UnescapeInPlace(std::string& text) {
  std::string out;
  const bool ok = Unescape(out, text);
  if (ok) text.swap(out);
  return ok;
}

bool NeedsEscape(char c) { return !IsUnreserved(static_cast<unsigned char>(c)); }

}  // namespace URI
}  // namespace zvmaf
