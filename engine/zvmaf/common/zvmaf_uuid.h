// zvmaf::UUID: the one place that makes, checks, normalises, converts and compares the
// UUIDs by which the engine names statistics records, recordings and router objects.
// Every operation that takes text validates it first; accepted spellings carry an optional
// "uuid"/"guid" prefix with colons and slashes, optional braces and surrounding blanks, and
// all reduce to one canonical lower-case 8-4-4-4-12 text.
#pragma once

#include <cstdint>
#include <string>

#include <boost/uuid/uuid.hpp>

#include "zvmaf/common/zvmaf_shared_pointer.h"

namespace zvmaf {
namespace UUID {

// Variant codes, decoded from byte 8 of the binary form.
enum : uint32_t {
  VARIANT_UNSET = 0,
  VARIANT_NCS = 0x4E435300,
  VARIANT_RFC4122 = 0x52464122,
  VARIANT_MICROSOFT = 0x4D534350,
  VARIANT_FUTURE = 0x46555452,
  VARIANT_UNKNOWN = 0x554E4B4E,
};
// Version codes, decoded from the high nibble of byte 6.
enum : uint32_t {
  VERSION_UNSET = 0,
  VERSION_TIME = 0x54494D45,
  VERSION_DCE = 0x44434500,
  VERSION_NAME_MD5 = 0x4E4D4435,
  VERSION_RANDOM = 0x52414E44,
  VERSION_NAME_SHA1 = 0x4E534831,
  VERSION_UNKNOWN = 0x554E4B4E,
};
// Answers of Compare.
enum : uint32_t {
  COMPARE_UNSET = 0,
  COMPARE_EQUAL = 0x4551414C,
  COMPARE_NOTEQUAL = 0x2145514C,
  COMPARE_INVALID_BOTH = 0x494E5642,
  COMPARE_INVALID_LHS = 0x494E564C,
  COMPARE_INVALID_RHS = 0x494E5652,
};

// What validation found out about a text. Operations given an Info* overwrite it whole,
// also when the answer is negative.
class Info {
 public:
  static constexpr uint32_t MAGIC = 0x55554944;  // 'UUID'
  Info() { ConstructorInit(); }
  Info(const Info&) = default;
  Info& operator=(const Info&) = default;
  ~Info();
  void ConstructorInit() const;

  std::string uuid;  // the normalised text; empty unless valid
  bool valid = false;
  bool nil = false;
  bool nnil = false;
  uint32_t variant = VARIANT_UNSET;
  uint32_t version = VERSION_UNSET;
  uint32_t magic_ = MAGIC;
};

using StringHandle = ::zvmaf::SharedPointer<std::string>;

const char* VariantToString(uint32_t code);
const char* VersionToString(uint32_t code);
const char* CompareToString(uint32_t code);

const char* GetNil();
void GetNil(std::string& out);
void GetNil(std::string* out);
std::string GetNilString();
const char* GetNNil();
void GetNNil(std::string& out);
void GetNNil(std::string* out);
std::string GetNNilString();

// Parses a bare text (no prefix, no braces) into 16 bytes; a malformed text throws the
// string generator's runtime error.
bool MakeUUID(boost::uuids::uuid& out, const char* uuidString);

bool Validate(const char* text, Info* info);
bool Validate(const std::string& text, Info* info);
bool Validate(const std::string* text, Info* info);  // null: false, info untouched
bool Validate(const StringHandle& text, Info* info);  // no text: false, info untouched

bool IsNil(const char* text);
bool IsNil(const std::string& text);
bool IsNil(const std::string* text);
bool IsNNil(const char* text);
bool IsNNil(const std::string& text);
bool IsNNil(const std::string* text);

// A new random (version 4) UUID in canonical form.
bool Generate(std::string& text, Info* info);
bool Generate(std::string* text, Info* info);
// Gives the handle a new text, so other holders of the old one keep it.
bool Generate(StringHandle& text, Info* info);
bool Generate(uint8_t* bytes16, Info* info);

// Keeps a valid, non-Nil, non-NNil text as spelled; replaces anything else with a new UUID.
bool ValidateOrGenerate(std::string& text, Info* info);
bool ValidateOrGenerate(std::string* text, Info* info);
bool ValidateOrGenerate(StringHandle& text, Info* info);

bool BinaryToString(std::string& text, const uint8_t* bytes16, Info* info);
// Takes 16 bytes from the start of `bytes`; a shorter byte string is refused.
bool BinaryToString(std::string& text, const std::string& bytes, Info* info);

// 16 bytes of a text in any accepted spelling; on failure the destination is zero-filled
// (byte strings are emptied).
bool StringToBinary(uint8_t* bytes16, const std::string& text, Info* info);
bool StringToBinary(std::string& bytes, const std::string& text, Info* info);
bool StringToBinary(std::string* bytes, const std::string& text, Info* info);
bool StringToBinary(std::string& bytes, const char* text, Info* info);
bool StringToBinary(std::string* bytes, const char* text, Info* info);
bool StringToBinary(boost::uuids::uuid* out, const char* text, Info* info);

// Same 16 bytes whatever the spelling; a null side counts as the empty text.
uint32_t Compare(const char* lhs, const char* rhs);
uint32_t Compare(const std::string& lhs, const std::string& rhs);
uint32_t Compare(const std::string* lhs, const std::string* rhs);
bool IsEqual(const char* lhs, const char* rhs);
bool IsEqual(const std::string& lhs, const std::string& rhs);
bool IsEqual(const std::string* lhs, const std::string* rhs);

// The built-in self-check over fixed vectors; prints each step when verbose.
bool RunUnitTests(bool verbose);

}  // namespace UUID
}  // namespace zvmaf
