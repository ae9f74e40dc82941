/*
 * Turns text in several UUID spellings into one canonical form and converts between that form, 16
 * raw bytes and comparison codes. ValidateCore is the hub: two regular expressions pick out the
 * digits, which are lowered, parsed by Boost and classified into an Info. Generated text and text
 * built from bytes go back through it, so their Info is filled by the same rules. Most public
 * overloads only adapt pointers, strings and handles to a few core functions. This code keeps no
 * mutable state of its own between calls.
 */
#include "zvmaf/common/zvmaf_uuid.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <boost/regex.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "zvmaf/common/zvmaf_ascii.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_regex.h"
#include "zvmaf/common/zvmaf_string.h"

namespace zvmaf {
namespace UUID {

namespace {

// ValidateCore compares these with the lowered capture by plain string equality, so they must stay
// lower case and carry no prefix or braces. An upper-case F in kNNil would mean that nnil is never
// set.
constexpr char kNil[] = "00000000-0000-0000-0000-000000000000";
constexpr char kNNil[] = "ffffffff-ffff-ffff-ffff-ffffffffffff";

// Group 1 is the optional prefix and group 2 the 36 characters that MatchUuid extracts. The prefix
// allows a run of colons, then slashes, then colons, each possibly empty, so "uuid::////::" is
// accepted while "uuid:/:/" is not.
constexpr char kBarePattern[] =
    "^[[:space:]]*([uUgG][uU][iI][dD][:]*[/]*[:]*)?[[:space:]]*([[:xdigit:]]{8}-[[:xdigit:]]{4}-"
    "[[:xdigit:]]{4}-[[:xdigit:]]{4}-[[:xdigit:]]{12})[[:space:]]*$";
// Both braces are mandatory here and forbidden in the bare pattern, so a text with only a closing
// brace matches neither. The digits must remain group 2 in both patterns because MatchUuid reads
// that number for either one.
constexpr char kBracedPattern[] =
    "^[[:space:]]*([uUgG][uU][iI][dD][:]*[/]*[:]*)?[[:space:]]*[{]([[:xdigit:]]{8}-[[:xdigit:]]{4}-"
    "[[:xdigit:]]{4}-[[:xdigit:]]{4}-[[:xdigit:]]{12})[}][[:space:]]*$";

// The variant is a run of leading bits of varying length, so the masks widen from test to test.
// For 0x92, 0x92 & 0xC0 is 0x80, giving RFC4122; for 0xD4 that test yields 0xC0, and 0xD4 & 0xE0
// is 0xC0, giving MICROSOFT; 0xFF falls through to FUTURE.
uint32_t VariantOf(uint8_t b8) {
  if ((b8 & 0x80) == 0) return VARIANT_NCS;
  if ((b8 & 0xC0) == 0x80) return VARIANT_RFC4122;
  if ((b8 & 0xE0) == 0xC0) return VARIANT_MICROSOFT;
  return VARIANT_FUTURE;
}

// Only the high nibble counts: 0x46 gives 4, hence RANDOM. The Nil and NNil texts give 0 and 15
// and so report UNKNOWN. The variant is not consulted, so a text of the MICROSOFT variant still
// gets a version.
uint32_t VersionOf(uint8_t b6) {
  switch (b6 >> 4) {
    case 1: return VERSION_TIME;
    case 2: return VERSION_DCE;
    case 3: return VERSION_NAME_MD5;
    case 4: return VERSION_RANDOM;
    case 5: return VERSION_NAME_SHA1;
    default: return VERSION_UNKNOWN;
  }
}

// The whole text has to match, not just a part of it. The captured string is written only on
// success, which lets ValidateCore hand the same string to a second attempt.
bool MatchUuid(const char* pattern, const std::string& text, std::string& captured) {
  const boost::regex& re = Regex::Compiled(pattern);
  boost::smatch m;
  try {
    if (!boost::regex_match(text, m, re) || !m[2].matched) return false;
  } catch (const std::runtime_error&) {
    // Boost.Regex throws a runtime_error when a match grows too complex; such a text is treated as
    // one that does not match.
    return false;
  }
  captured = m[2].str();
  return true;
}

// Results gather in a local Info that is copied out once at the end, so a rejected or null text
// leaves the caller with default values instead of leftovers from an earlier call. Since the input
// is copied first, text may even point into info->uuid.
bool ValidateCore(const char* text, Info* info) {
  Info local;
  bool answer = false;
  if (text != nullptr) {
    const std::string input(text);
    std::string normalised;
    if (MatchUuid(kBarePattern, input, normalised) || MatchUuid(kBracedPattern, input, normalised)) {
      ::zvmaf::String::ToLower(normalised);
      // Nil and NNil are still valid: the flag is set and the normal path continues. Callers that
      // need a usable identifier have to test the flags as well as the answer, as
      // ValidateOrGenerateCore does.
      if (normalised == kNil) {
        local.nil = true;
      } else if (normalised == kNNil) {
        local.nnil = true;
      }
      boost::uuids::uuid u1Test{};
      bool parsed = false;
      try {
        parsed = MakeUUID(u1Test, normalised.c_str());
      } catch (const std::runtime_error&) {
        parsed = false;
      }
      if (!parsed) ZVMAF_ASSERT_FAILED("MakeUUID(u1Test, tuuid.c_str())");
      local.uuid = normalised;
      local.valid = true;
      // Byte 8 opens the fourth group and byte 6 the third. In
      // eace054b-d107-4603-924c-8f17c58d4713 they are 0x92 and 0x46, which decode to RFC4122 and
      // RANDOM.
      local.variant = VariantOf(u1Test.data[8]);
      local.version = VersionOf(u1Test.data[6]);
      answer = true;
    }
  }
  if (info != nullptr) *info = local;
  return answer;
}

// Draws 16 random bytes, stamps variant and version into them, formats them, and validates the
// text to fill info.
bool GenerateText(std::string& text, Info* info) {
  boost::uuids::uuid u;
  {
    // Each call builds its own generator, so concurrent calls share no generator object and need
    // no lock here.
    boost::uuids::random_generator generator;
    u = generator();
  }
  // Clearing bit 6 and setting bit 7 forces the leading bits to 10, which VariantOf reads as
  // RFC4122: 0xF7 becomes 0xB7. The next line keeps the low nibble and puts 4 in the high one, so
  // 0xA3 becomes 0x43 and VersionOf answers RANDOM.
  u.data[8] = static_cast<uint8_t>((u.data[8] & 0xBF) | 0x80);
  u.data[6] = static_cast<uint8_t>((u.data[6] & 0x0F) | 0x40);
  text = boost::uuids::to_string(u);
  return ValidateCore(text.c_str(), info);
}

// A kept text stays in the caller's spelling while info->uuid holds the normalised one, so the two
// can differ. After a replacement they are identical.
bool ValidateOrGenerateCore(std::string& text, Info* info) {
  Info local;
  // The nil and nnil flags are needed for the decision even when the caller passes no info, hence
  // the local substitute.
  Info* working = info != nullptr ? info : &local;
  if (!ValidateCore(text.c_str(), working) || working->nil || working->nnil) {
    return GenerateText(text, working);
  }
  return true;
}

}  // namespace

// Clearing the tag after the check makes a later check on the same storage fail.
Info::~Info() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

// Runs from the constructor body, by which time the member initialisers have already set magic_.
void Info::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

// UNKNOWN is the name of a defined code, whereas INVALID marks a number outside the enumeration
// and is also reported. The result is a string literal, so the caller must not free it.
const char* VariantToString(uint32_t code) {
  switch (code) {
    case VARIANT_UNSET: return "UNSET";
    case VARIANT_NCS: return "NCS";
    case VARIANT_RFC4122: return "RFC4122";
    case VARIANT_MICROSOFT: return "MICROSOFT";
    case VARIANT_FUTURE: return "FUTURE";
    case VARIANT_UNKNOWN: return "UNKNOWN";
    default:
      ZVMAF_ERROR_PRINTF("FIXME: UnSupported UUID Variant.\n");
      return "INVALID";
  }
}

const char* VersionToString(uint32_t code) {
  switch (code) {
    case VERSION_UNSET: return "UNSET";
    case VERSION_TIME: return "TIME";
    case VERSION_DCE: return "DCE";
    case VERSION_NAME_MD5: return "NAME_MD5";
    case VERSION_RANDOM: return "RANDOM";
    case VERSION_NAME_SHA1: return "NAME_SHA1";
    case VERSION_UNKNOWN: return "UNKNOWN";
    default:
      ZVMAF_ERROR_PRINTF("FIXME: UnSupported UUID Version.\n");
      return "INVALID";
  }
}

// The fallback is "INVALID-STATE" so that it cannot be confused with the three INVALID_ answers,
// which are ordinary results for malformed input.
const char* CompareToString(uint32_t code) {
  switch (code) {
    case COMPARE_UNSET: return "UNSET";
    case COMPARE_EQUAL: return "EQUAL";
    case COMPARE_NOTEQUAL: return "NOTEQUAL";
    case COMPARE_INVALID_BOTH: return "INVALID_BOTH";
    case COMPARE_INVALID_LHS: return "INVALID_LHS";
    case COMPARE_INVALID_RHS: return "INVALID_RHS";
    default:
      ZVMAF_ERROR_PRINTF("FIXME: UnSupported UUID Comparison Result.\n");
      return "INVALID-STATE";
  }
}

// The pointer refers to a constant array with static lifetime; it stays usable for the whole run
// and is not the caller's to free.
const char* GetNil() { return kNil; }
void GetNil(std::string& out) { out = kNil; }
void GetNil(std::string* out) {
  if (out == nullptr) {
    ZVMAF_ERROR_PRINTF("NULL Pointer Dereference.\n");
    return;
  }
  *out = kNil;
}
std::string GetNilString() { return kNil; }
const char* GetNNil() { return kNNil; }
void GetNNil(std::string& out) { out = kNNil; }
void GetNNil(std::string* out) {
  if (out == nullptr) {
    ZVMAF_ERROR_PRINTF("NULL Pointer Dereference.\n");
    return;
  }
  *out = kNNil;
}
std::string GetNNilString() { return kNNil; }

// Failure arrives as an exception, not as false: whenever the function returns normally, the
// answer is true. Callers with unchecked text must validate first or catch the error.
bool MakeUUID(boost::uuids::uuid& out, const char* uuidString) {
  if (uuidString == nullptr) ZVMAF_ASSERT_FAILED("uuidString != NULL");
  std::string braced;
  ::zvmaf::String::SetF(braced, "{%s}", uuidString);
  boost::uuids::string_generator generator;
  // Given an opening brace, the generator demands a closing one after the last digit, so surplus
  // characters at the end throw. Text that already has braces would be doubled and throws too.
  out = generator(braced);
  return true;
}

// A null C string still reaches ValidateCore and resets info, unlike the null string pointer and
// the empty handle below, which return before info is written.
bool Validate(const char* text, Info* info) { return ValidateCore(text, info); }
bool Validate(const std::string& text, Info* info) { return ValidateCore(text.c_str(), info); }
bool Validate(const std::string* text, Info* info) {
  return text != nullptr && ValidateCore(text->c_str(), info);
}
bool Validate(const StringHandle& text, Info* info) {
  return text.HasObject() && ValidateCore(text.GetRef().c_str(), info);
}

// Any accepted spelling of the Nil value counts, braces and prefix included. Malformed text gives
// false, so false alone does not mean that the text is a usable UUID.
bool IsNil(const char* text) {
  Info info;
  return ValidateCore(text, &info) && info.nil;
}
bool IsNil(const std::string& text) { return IsNil(text.c_str()); }
bool IsNil(const std::string* text) { return text != nullptr && IsNil(text->c_str()); }
bool IsNNil(const char* text) {
  Info info;
  return ValidateCore(text, &info) && info.nnil;
}
bool IsNNil(const std::string& text) { return IsNNil(text.c_str()); }
bool IsNNil(const std::string* text) { return text != nullptr && IsNNil(text->c_str()); }

bool Generate(std::string& text, Info* info) { return GenerateText(text, info); }
// A null destination ends the expression before anything is generated, leaving info as it was.
bool Generate(std::string* text, Info* info) {
  return text != nullptr && GenerateText(*text, info);
}
bool Generate(StringHandle& text, Info* info) {
  ::zvmaf::String::MakeHandleWithEmptyString(text);
  return GenerateText(text.GetRef(), info);
}
// Generates text first and converts it to bytes, so the bytes carry the same variant and version
// marks as the text form. Without a destination, info is reset and the answer is false.
bool Generate(uint8_t* bytes16, Info* info) {
  if (bytes16 == nullptr) {
    if (info != nullptr) *info = Info();
    return false;
  }
  std::string text;
  Info local;
  bool answer = GenerateText(text, &local);
  // The same Info supplies the text and receives the result. This works because StringToBinary
  // collects into its own Info and assigns the caller's only after it has finished reading the
  // text.
  if (answer && local.valid) answer = StringToBinary(bytes16, local.uuid, &local);
  if (info != nullptr) *info = local;
  return answer;
}

bool ValidateOrGenerate(std::string& text, Info* info) { return ValidateOrGenerateCore(text, info); }
bool ValidateOrGenerate(std::string* text, Info* info) {
  return text != nullptr && ValidateOrGenerateCore(*text, info);
}
bool ValidateOrGenerate(StringHandle& text, Info* info) {
  ::zvmaf::String::MakeHandleWithEmptyString(text);
  return ValidateOrGenerateCore(text.GetRef(), info);
}

// Formats the bytes in order and validates the result, so info describes the value just as if it
// had been read as text. Any 16 bytes give a well-formed text, the all-zero value included.
bool BinaryToString(std::string& text, const uint8_t* bytes16, Info* info) {
  if (bytes16 == nullptr) {
    text.clear();
    if (info != nullptr) *info = Info();
    return false;
  }
  std::string built;
  // 32 hex digits plus four hyphens.
  built.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Room for two digits and the terminator that snprintf writes. Only the two digits are
    // appended afterwards.
    char octet[3];
    if (std::snprintf(&octet[0], sizeof(octet), "%02x", bytes16[i]) != 2) {
      ZVMAF_ASSERT_FAILED(
          "::zvmaf::Compat::SNPrintf( &octet[0], sizeof(octet), \"%02x\", src[i]) == 2");
    }
    built.append(octet, 2);
    // Hyphens follow bytes 3, 5, 7 and 9, which yields groups of 8, 4, 4, 4 and 12 digits.
    if (i == 3 || i == 5 || i == 7 || i == 9) built.push_back('-');
  }
  Info local;
  ValidateCore(built.c_str(), &local);
  if (info != nullptr) *info = local;
  // The destination is assigned only after all the bytes have been read, so the string overload
  // may be given one object as both source and destination.
  text = local.uuid;
  return local.valid;
}

bool BinaryToString(std::string& text, const std::string& bytes, Info* info) {
  if (bytes.size() < 16) {
    text.clear();
    if (info != nullptr) *info = Info();
    return false;
  }
  return BinaryToString(text, reinterpret_cast<const uint8_t*>(bytes.data()), info);
}

// Validates, then walks the normalised text two digits at a time. Working from local.uuid means
// prefixes, braces, blanks and upper case are already gone when the positions are computed.
bool StringToBinary(uint8_t* bytes16, const std::string& text, Info* info) {
  Info local;
  if (bytes16 == nullptr) {
    if (info != nullptr) *info = local;
    return false;
  }
  bool answer = ValidateCore(text.c_str(), &local);
  if (answer) {
    const std::string& n = local.uuid;
    if (n.size() != 36) {
      ZVMAF_ERROR_PRINTF("FIXME: Unexpected Normalized UUID size.\n");
      answer = false;
    } else {
      size_t p = 0;
      size_t i = 0;
      while (answer && p <= 35 && i <= 15) {
        // The bounds test comes first so that neither n[p] nor n[p + 1] is read past the end.
        if (p + 1 >= n.size() || !Ascii::IsXDigit(static_cast<unsigned char>(n[p])) ||
            !Ascii::IsXDigit(static_cast<unsigned char>(n[p + 1]))) {
          ZVMAF_ERROR_PRINTF("FIXME: Unexpected Normalized UUID size.\n");
          answer = false;
          break;
        }
        const char pair[3] = {n[p], n[p + 1], '\0'};
        const long value = std::strtol(pair, nullptr, 16);
        if (value > 255) {
          ZVMAF_ERROR_PRINTF("FIXME: Unexpected Conversion.\n");
          answer = false;
          break;
        }
        bytes16[i] = static_cast<uint8_t>(value);
        // Steps over a hyphen when one follows the pair. In "eace054b-d107-..." the pair at 6 is
        // followed by a hyphen at 8, so p goes to 9. The last pair at 34 has nothing after it, so
        // p goes to 36.
        p += (p + 2 < n.size() && n[p + 2] == '-') ? 3 : 2;
        ++i;
      }
      // Both counters must finish together: 16 bytes written and all 36 characters consumed.
      // Either one alone would let a misplaced hyphen or a short text pass.
      if (answer && !(i == 16 && p == 36)) {
        ZVMAF_ERROR_PRINTF("FIXME: UnExpected State Detected.\n");
        answer = false;
      }
    }
  }
  // The loop writes straight into the caller's buffer, so a failure midway would otherwise leave
  // the first few bytes of a value behind.
  if (!answer) std::memset(bytes16, 0, 16);
  if (info != nullptr) *info = local;
  return answer;
}

// Converting through a local buffer leaves the destination unchanged until the text has been read,
// so both parameters may name the same string.
bool StringToBinary(std::string& bytes, const std::string& text, Info* info) {
  uint8_t local[16];
  const bool ok = StringToBinary(local, text, info);
  if (ok) {
    bytes.assign(reinterpret_cast<const char*>(local), 16);
  } else {
    bytes.clear();
  }
  return ok;
}
// A null destination is allowed: the text is still validated, info is filled and the bytes are
// dropped in the scratch string.
bool StringToBinary(std::string* bytes, const std::string& text, Info* info) {
  std::string scratch;
  return StringToBinary(bytes != nullptr ? *bytes : scratch, text, info);
}
bool StringToBinary(std::string& bytes, const char* text, Info* info) {
  // A null text becomes the empty one, which fails validation, so the destination is emptied and
  // info is reset.
  return StringToBinary(bytes, std::string(text != nullptr ? text : ""), info);
}
bool StringToBinary(std::string* bytes, const char* text, Info* info) {
  std::string scratch;
  return StringToBinary(bytes != nullptr ? *bytes : scratch, text, info);
}
// With a null out this still answers whether the text converts. On success the byte string holds
// exactly 16 bytes, which is what the copy relies on.
bool StringToBinary(boost::uuids::uuid* out, const char* text, Info* info) {
  std::string bytes;
  const bool ok = StringToBinary(bytes, text, info);
  if (out != nullptr) {
    if (ok) {
      std::memcpy(out->data, bytes.data(), 16);
    } else {
      std::memset(out->data, 0, 16);
    }
  }
  return ok;
}

// Both sides are validated before anything is decided, so the answer can tell which side is
// malformed, or that both are. Two malformed texts never compare equal, even when they are
// identical.
uint32_t Compare(const char* lhs, const char* rhs) {
  Info lhsUUIDInfo;
  Info rhsUUIDInfo;
  const bool left = ValidateCore(lhs != nullptr ? lhs : "", &lhsUUIDInfo);
  const bool right = ValidateCore(rhs != nullptr ? rhs : "", &rhsUUIDInfo);
  if (!left) return right ? COMPARE_INVALID_LHS : COMPARE_INVALID_BOTH;
  if (!right) return COMPARE_INVALID_RHS;
  boost::uuids::uuid uuidlhs{};
  boost::uuids::uuid uuidrhs{};
  if (!MakeUUID(uuidlhs, lhsUUIDInfo.uuid.c_str())) {
    ZVMAF_ASSERT_FAILED("MakeUUID(uuidlhs, lhsUUIDInfo.uuid.c_str())");
  }
  if (!MakeUUID(uuidrhs, rhsUUIDInfo.uuid.c_str())) {
    ZVMAF_ASSERT_FAILED("MakeUUID(uuidrhs, rhsUUIDInfo.uuid.c_str())");
  }
  // Equality is judged on the parsed bytes, so case, prefix and braces make no difference.
  return uuidlhs == uuidrhs ? COMPARE_EQUAL : COMPARE_NOTEQUAL;
}
uint32_t Compare(const std::string& lhs, const std::string& rhs) {
  return Compare(lhs.c_str(), rhs.c_str());
}
uint32_t Compare(const std::string* lhs, const std::string* rhs) {
  return Compare(lhs != nullptr ? lhs->c_str() : "", rhs != nullptr ? rhs->c_str() : "");
}
bool IsEqual(const char* lhs, const char* rhs) { return Compare(lhs, rhs) == COMPARE_EQUAL; }
bool IsEqual(const std::string& lhs, const std::string& rhs) {
  return Compare(lhs, rhs) == COMPARE_EQUAL;
}
bool IsEqual(const std::string* lhs, const std::string* rhs) {
  return Compare(lhs, rhs) == COMPARE_EQUAL;
}

// ---------------------------------------------------------------------------------------
// Self-check.

namespace {

// One input with the Info it should produce. The normalised text must not be null, since
// CheckVector compares it with a std::string; rejected inputs use "".
struct Vector {
  const char* input;
  bool valid;
  bool nil;
  bool nnil;
  const char* normalised;
  uint32_t variant;
  uint32_t version;
};

// Rejected rows expect a default Info. One of them has only seven digits in its first group,
// "eace54b". In the row with 22d3-d456, byte 6 is 0x22 and byte 8 is 0xD4, hence DCE and
// MICROSOFT.
const Vector kVectors[] = {
    {nullptr, false, false, false, "", VARIANT_UNSET, VERSION_UNSET},
    {"", false, false, false, "", VARIANT_UNSET, VERSION_UNSET},
    {"xyzpdq", false, false, false, "", VARIANT_UNSET, VERSION_UNSET},
    {"uuid", false, false, false, "", VARIANT_UNSET, VERSION_UNSET},
    {"uuid:", false, false, false, "", VARIANT_UNSET, VERSION_UNSET},
    {"uuid:///", false, false, false, "", VARIANT_UNSET, VERSION_UNSET},
    {"uuid:///eace54b-d107-4603-924c-8f17c58d4713", false, false, false, "", VARIANT_UNSET,
     VERSION_UNSET},
    {"00000000-0000-0000-0000-000000000000", true, true, false,
     "00000000-0000-0000-0000-000000000000", VARIANT_NCS, VERSION_UNKNOWN},
    {"fFfFfFfF-fFfF-fFfF-fFfF-fFfFfFfFfFfF", true, false, true,
     "ffffffff-ffff-ffff-ffff-ffffffffffff", VARIANT_FUTURE, VERSION_UNKNOWN},
    {"eace054b-d107-4603-924c-8f17c58d4713", true, false, false,
     "eace054b-d107-4603-924c-8f17c58d4713", VARIANT_RFC4122, VERSION_RANDOM},
    {"uuid:///eace054b-d107-4603-924c-8f17c58d4713", true, false, false,
     "eace054b-d107-4603-924c-8f17c58d4713", VARIANT_RFC4122, VERSION_RANDOM},
    {"uuId:eace054b-d107-4603-924c-8f17c58d4713", true, false, false,
     "eace054b-d107-4603-924c-8f17c58d4713", VARIANT_RFC4122, VERSION_RANDOM},
    {"UUID:EACE054b-d107-4603-924c-8f17C58D4713", true, false, false,
     "eace054b-d107-4603-924c-8f17c58d4713", VARIANT_RFC4122, VERSION_RANDOM},
    {"UUID:////{EACE054b-d107-4603-924c-8f17C58D4713}", true, false, false,
     "eace054b-d107-4603-924c-8f17c58d4713", VARIANT_RFC4122, VERSION_RANDOM},
    {"UUID:////:{EACE054b-d107-4603-924c-8f17C58D4713}", true, false, false,
     "eace054b-d107-4603-924c-8f17c58d4713", VARIANT_RFC4122, VERSION_RANDOM},
    {"EACE054b-d107-4603-924c-8f17C58D4713}", false, false, false, "", VARIANT_UNSET,
     VERSION_UNSET},
    {"{123e4567-e89b-22d3-d456-426655440000}", true, false, false,
     "123e4567-e89b-22d3-d456-426655440000", VARIANT_MICROSOFT, VERSION_DCE},
    {"GUID: 6B29FC40-CA47-2067-D31B-00DD010662DA", true, false, false,
     "6b29fc40-ca47-2067-d31b-00dd010662da", VARIANT_MICROSOFT, VERSION_DCE},
    {"{EACE054b-d107-4603-924c-8f17C58D4713}", true, false, false,
     "eace054b-d107-4603-924c-8f17c58d4713", VARIANT_RFC4122, VERSION_RANDOM},
    {"ae7cbe9a-c33f-22d3-8336-d7ddbcff3290", true, false, false,
     "ae7cbe9a-c33f-22d3-8336-d7ddbcff3290", VARIANT_RFC4122, VERSION_DCE},
    {"2a57d694-9525-4645-938a-3e84906b215e", true, false, false,
     "2a57d694-9525-4645-938a-3e84906b215e", VARIANT_RFC4122, VERSION_RANDOM},
    {"cb5351de-afd9-11e9-9110-9c5c8e86c4f3", true, false, false,
     "cb5351de-afd9-11e9-9110-9c5c8e86c4f3", VARIANT_RFC4122, VERSION_TIME},
    {"21cd48ac-9f3a-3b9a-ab09-33393f947bd5", true, false, false,
     "21cd48ac-9f3a-3b9a-ab09-33393f947bd5", VARIANT_RFC4122, VERSION_NAME_MD5},
    {"5e805f44-25d4-513e-97c8-af513789363d", true, false, false,
     "5e805f44-25d4-513e-97c8-af513789363d", VARIANT_RFC4122, VERSION_NAME_SHA1},
};

struct Comparison {
  const char* lhs;
  const char* rhs;
  uint32_t expected;
};

// Covers each answer Compare can give. The unequal row differs in a single digit, 8f16 against
// 8f17, and the malformed sides have 11 digits in the last group instead of 12.
const Comparison kComparisons[] = {
    {"uuid:///eace054b-d107-4603-924c-8f17c58d4713", "Eace054b-d107-4603-924c-8f17c58d4713",
     COMPARE_EQUAL},
    {"uuid::////::eace054b-d107-4603-924c-8f17c58d4713",
     "GUID::::{Eace054b-d107-4603-924c-8f17c58d4713}", COMPARE_EQUAL},
    {"uuid:///eace054b-d107-4603-924c-8f16c58d4713", "Eace054b-d107-4603-924c-8f17c58d4713",
     COMPARE_NOTEQUAL},
    {"uuid:///eace054b-d107-4603-924c-8f16c58d4713", "Eace054b-d107-4603-924c-8f17c58d473",
     COMPARE_INVALID_RHS},
    {"uuid:///eace054b-d107-4603-924c-8f16c58d473", "Eace054b-d107-4603-924c-8f17c58d4713",
     COMPARE_INVALID_LHS},
    {"uuid:///eace054b-d107-4603-924c-8f17c58d473", "Eace054b-d107-4603-924c-8f17c58d473",
     COMPARE_INVALID_BOTH},
    {nullptr, nullptr, COMPARE_INVALID_BOTH},
    {"uuid:///eace054b-d107-4603-924c-8f16c58d4713", nullptr, COMPARE_INVALID_RHS},
    {nullptr, "Eace054b-d107-4603-924c-8f17c58d4713", COMPARE_INVALID_LHS},
};

// The attribute lets the compiler check the arguments against the format: parameter 2 is the
// format and the variable arguments start at 3.
void Say(bool verbose, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Say(bool verbose, const char* format, ...) {
  if (!verbose) return;
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  // CheckVector prints the input without a line end before validating it; flushing makes that text
  // visible even if the next step aborts.
  std::fflush(stdout);
}

std::string Hex(const std::string& bytes, uint32_t config) {
  return ::zvmaf::String::PrintBinaryData(bytes, ::zvmaf::String::PrintBinaryParams(config));
}

// Runs on after a mismatch so that one pass reports each field that differs, and answers false if
// there was at least one.
bool CheckVector(const Vector& v, bool verbose) {
  bool ok = true;
  // Passing null to %s is undefined, so the null row prints a substitute.
  Say(verbose, "Validating '%s' ... ", v.input != nullptr ? v.input : "(nil)");
  Info info;
  const bool answer = Validate(v.input, &info);
  Say(verbose, answer ? "Valid.\n" : "InValid.\n");
  if (answer != v.valid || info.valid != v.valid) {
    Say(verbose, "    Unexpected Valid.\n");
    ok = false;
  }
  if (info.nil != v.nil) {
    Say(verbose, "    Unexpected Nil.\n");
    ok = false;
  }
  if (info.nnil != v.nnil) {
    Say(verbose, "    Unexpected NNil.\n");
    ok = false;
  }
  if (info.uuid != v.normalised) {
    Say(verbose, "    Unexptected Results UUID Normalization.\n");
    ok = false;
  } else {
    Say(verbose, "    Normalized UUID '%s'.\n", info.uuid.c_str());
  }
  if (info.variant != v.variant) {
    Say(verbose, "    Unexptected UUID Variant (%s!=%s).\n", VariantToString(v.variant),
        VariantToString(info.variant));
    ok = false;
  } else {
    Say(verbose, "    UUID Variant '%s'.\n", VariantToString(info.variant));
  }
  if (info.version != v.version) {
    Say(verbose, "    Unexptected UUID Version (%s!=%s).\n", VersionToString(v.version),
        VersionToString(info.version));
    ok = false;
  } else {
    Say(verbose, "    UUID Version '%s'.\n", VersionToString(info.version));
  }
  std::string first;
  std::string text;
  std::string second;
  const bool toBinary = StringToBinary(first, v.input, nullptr);
  // Each step runs only if the one before it succeeded. The comparison below uses the two byte
  // strings, because the input may be spelled differently from the text that comes back.
  const bool back = toBinary && BinaryToString(text, first, nullptr) &&
                    StringToBinary(second, text.c_str(), nullptr);
  if (v.valid && toBinary && back && first == second) {
    Say(verbose, "    Conversion String<->Binary is Functioning Correctly.\n");
  } else if (!v.valid && !toBinary) {
    Say(verbose, "    Invalid Conversion String<->Binary is Functioning Correctly.\n");
  } else {
    Say(verbose, "    Conversion String<->Binary Failure.\n");
    ok = false;
  }
  Say(verbose, ok ? "    Results as Expected.\n" : "    UnExpected Results!!!!!\n");
  return ok;
}

}  // namespace

// Exercises generation first, then the fixed tables. A failure clears ok but does not end the run.
bool RunUnitTests(bool verbose) {
  bool ok = true;
  std::string uuid1;
  std::string uuid2;
  Info info1;
  Info info2;
  // Both strings start empty, which is not a valid UUID, so each call has to take the generating
  // path.
  if (!ValidateOrGenerate(uuid1, &info1) || !ValidateOrGenerate(uuid2, &info2)) {
    Say(verbose, "Error Generating Random UUIDs.\n");
    ok = false;
  } else if (!Validate(uuid1, nullptr) || !Validate(uuid2, nullptr)) {
    Say(verbose, "Error Validating Generating Random UUIDs.\n");
    ok = false;
  } else if (Compare(uuid1, uuid2) == COMPARE_EQUAL) {
    Say(verbose, "Something is Wrong. Generated Random UUIDs should never match.\n");
    ok = false;
  } else {
    Say(verbose, "Generated Random UUIDs\n    UUID1: %s\n    UUID2: %s\n", uuid1.c_str(),
        uuid2.c_str());
  }

  std::string generated;
  Info generatedInfo;
  if (Generate(generated, &generatedInfo) && generatedInfo.valid) {
    Say(verbose, "UUID Generation Success: %s\n", generated.c_str());
    std::string first;
    std::string text;
    std::string second;
    if (StringToBinary(first, generated, nullptr) && BinaryToString(text, first, nullptr) &&
        StringToBinary(second, text, nullptr) && first == second) {
      Say(verbose,
          "UUID Generation Conversion String<->Binary Succeeded.\n   Generated: %s\n   Binary:  "
          "  %s\n   BToString: %s\n   Back:      %s\n%s",
          generated.c_str(), Hex(first, ::zvmaf::String::PrintBinaryParams::CONFIG_NGHL).c_str(),
          text.c_str(), Hex(second, ::zvmaf::String::PrintBinaryParams::CONFIG_NGHU).c_str(), "");
    } else {
      Say(verbose, "UUID Generation Conversion String<->Binary Failure.\n");
      ok = false;
    }
  } else {
    Say(verbose, "UUID Generation Failure.\n");
    ok = false;
  }

  // CheckVector stands on the left of && so that it still runs once ok is false; the other order
  // would skip the remaining rows after the first failure.
  for (const Vector& v : kVectors) ok = CheckVector(v, verbose) && ok;
  for (const Comparison& c : kComparisons) {
    if (Compare(c.lhs, c.rhs) != c.expected) {
      Say(verbose, "Unexptected Comparison Results.\n");
      ok = false;
    }
  }
  if (Compare(kComparisons[0].lhs, kComparisons[0].rhs) != kComparisons[0].expected) {
    Say(verbose, "Unexptected Comparison Results.\n");
    ok = false;
  }
  return ok;
}

}  // namespace UUID
}  // namespace zvmaf
