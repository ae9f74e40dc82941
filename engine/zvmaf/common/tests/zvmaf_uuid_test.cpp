#include "zvmaf/common/zvmaf_uuid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "zvmaf/common/zvmaf_string.h"

namespace zvmaf {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

struct UuidRow {
  const char* input;
  bool valid;
  bool nil;
  bool nnil;
  const char* normalised;
  uint32_t variant;
  uint32_t version;
};

const char kSample[] = "eace054b-d107-4603-924c-8f17c58d4713";

const UuidRow kUuidRows[] = {
    {nullptr, false, false, false, "", UUID::VARIANT_UNSET, UUID::VERSION_UNSET},
    {"", false, false, false, "", UUID::VARIANT_UNSET, UUID::VERSION_UNSET},
    {"xyzpdq", false, false, false, "", UUID::VARIANT_UNSET, UUID::VERSION_UNSET},
    {"uuid:///", false, false, false, "", UUID::VARIANT_UNSET, UUID::VERSION_UNSET},
    {"uuid:///eace54b-d107-4603-924c-8f17c58d4713", false, false, false, "", UUID::VARIANT_UNSET,
     UUID::VERSION_UNSET},
    {"EACE054b-d107-4603-924c-8f17C58D4713}", false, false, false, "", UUID::VARIANT_UNSET,
     UUID::VERSION_UNSET},
    {"eace054bd1074603924c8f17c58d4713", false, false, false, "", UUID::VARIANT_UNSET,
     UUID::VERSION_UNSET},
    {"urn:uuid:eace054b-d107-4603-924c-8f17c58d4713", false, false, false, "", UUID::VARIANT_UNSET,
     UUID::VERSION_UNSET},
    {"{ eace054b-d107-4603-924c-8f17c58d4713}", false, false, false, "", UUID::VARIANT_UNSET,
     UUID::VERSION_UNSET},
    {"eace054b-d107-4603-924c-8f17c58d4713 x", false, false, false, "", UUID::VARIANT_UNSET,
     UUID::VERSION_UNSET},
    {"00000000-0000-0000-0000-000000000000", true, true, false, "00000000-0000-0000-0000-000000000000",
     UUID::VARIANT_NCS, UUID::VERSION_UNKNOWN},
    {"fFfFfFfF-fFfF-fFfF-fFfF-fFfFfFfFfFfF", true, false, true, "ffffffff-ffff-ffff-ffff-ffffffffffff",
     UUID::VARIANT_FUTURE, UUID::VERSION_UNKNOWN},
    {kSample, true, false, false, kSample, UUID::VARIANT_RFC4122, UUID::VERSION_RANDOM},
    {"uuid:///eace054b-d107-4603-924c-8f17c58d4713", true, false, false, kSample,
     UUID::VARIANT_RFC4122, UUID::VERSION_RANDOM},
    {"uuId:eace054b-d107-4603-924c-8f17c58d4713", true, false, false, kSample, UUID::VARIANT_RFC4122,
     UUID::VERSION_RANDOM},
    {"UUID:////:{EACE054b-d107-4603-924c-8f17C58D4713}", true, false, false, kSample,
     UUID::VARIANT_RFC4122, UUID::VERSION_RANDOM},
    {" \t{EACE054b-d107-4603-924c-8f17C58D4713}\n", true, false, false, kSample,
     UUID::VARIANT_RFC4122, UUID::VERSION_RANDOM},
    {"{123e4567-e89b-22d3-d456-426655440000}", true, false, false,
     "123e4567-e89b-22d3-d456-426655440000", UUID::VARIANT_MICROSOFT, UUID::VERSION_DCE},
    {"GUID: 6B29FC40-CA47-2067-D31B-00DD010662DA", true, false, false,
     "6b29fc40-ca47-2067-d31b-00dd010662da", UUID::VARIANT_MICROSOFT, UUID::VERSION_DCE},
    {"cb5351de-afd9-11e9-9110-9c5c8e86c4f3", true, false, false, "cb5351de-afd9-11e9-9110-9c5c8e86c4f3",
     UUID::VARIANT_RFC4122, UUID::VERSION_TIME},
    {"21cd48ac-9f3a-3b9a-ab09-33393f947bd5", true, false, false, "21cd48ac-9f3a-3b9a-ab09-33393f947bd5",
     UUID::VARIANT_RFC4122, UUID::VERSION_NAME_MD5},
    {"5e805f44-25d4-513e-97c8-af513789363d", true, false, false, "5e805f44-25d4-513e-97c8-af513789363d",
     UUID::VARIANT_RFC4122, UUID::VERSION_NAME_SHA1},
};

TEST(UUID, ValidationTableAndBinaryRoundTrip) {
  for (const UuidRow& r : kUuidRows) {
    SCOPED_TRACE(r.input != nullptr ? r.input : "(nil)");
    UUID::Info info;
    info.uuid = "stale";
    info.valid = true;
    EXPECT_EQ(UUID::Validate(r.input, &info), r.valid);
    EXPECT_EQ(info.valid, r.valid);
    EXPECT_EQ(info.nil, r.nil);
    EXPECT_EQ(info.nnil, r.nnil);
    EXPECT_EQ(info.uuid, r.normalised);
    EXPECT_STREQ(UUID::VariantToString(info.variant), UUID::VariantToString(r.variant));
    EXPECT_STREQ(UUID::VersionToString(info.version), UUID::VersionToString(r.version));

    uint8_t bytes[16];
    std::memset(bytes, 0xAB, sizeof(bytes));
    const bool converted = UUID::StringToBinary(bytes, std::string(r.input ? r.input : ""), nullptr);
    EXPECT_EQ(converted, r.valid);
    if (r.valid) {
      std::string back;
      ASSERT_TRUE(UUID::BinaryToString(back, bytes, nullptr));
      EXPECT_EQ(back, r.normalised);
    } else {
      const uint8_t zero[16] = {};
      EXPECT_EQ(std::memcmp(bytes, zero, 16), 0);
    }
  }
}

TEST(UUID, FormsOfValidateAndNilTests) {
  UUID::Info info;
  info.valid = true;
  EXPECT_FALSE(UUID::Validate(static_cast<const std::string*>(nullptr), &info));
  EXPECT_TRUE(info.valid);  // a null pointer form leaves the record as it was
  EXPECT_FALSE(UUID::Validate(static_cast<const char*>(nullptr), &info));
  EXPECT_FALSE(info.valid);  // the core resets it

  UUID::StringHandle none;
  EXPECT_FALSE(UUID::Validate(none, nullptr));
  EXPECT_TRUE(UUID::Validate(String::NewHandle(kSample), nullptr));

  EXPECT_TRUE(UUID::IsNil("{00000000-0000-0000-0000-000000000000}"));
  EXPECT_TRUE(UUID::IsNNil(std::string("GUID:FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF")));
  EXPECT_FALSE(UUID::IsNil(kSample));
  EXPECT_FALSE(UUID::IsNil(static_cast<const std::string*>(nullptr)));
  EXPECT_STREQ(UUID::GetNil(), "00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(UUID::GetNNilString(), "ffffffff-ffff-ffff-ffff-ffffffffffff");
  CaptureStderr();
  UUID::GetNil(static_cast<std::string*>(nullptr));
  EXPECT_NE(GetCapturedStderr().find("NULL Pointer Dereference.\n"), std::string::npos);
}

TEST(UUID, GenerationIsRandomVersionFour) {
  std::set<std::string> seen;
  for (int i = 0; i < 32; ++i) {
    std::string text;
    UUID::Info info;
    ASSERT_TRUE(UUID::Generate(text, &info));
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text, String::ToLowerCopy(text));
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
    EXPECT_EQ(info.variant, UUID::VARIANT_RFC4122);
    EXPECT_EQ(info.version, UUID::VERSION_RANDOM);
    EXPECT_TRUE(seen.insert(text).second);
  }
  uint8_t bytes[16] = {};
  UUID::Info info;
  ASSERT_TRUE(UUID::Generate(bytes, &info));
  EXPECT_EQ(bytes[6] >> 4, 4);
  EXPECT_EQ(bytes[8] & 0xC0, 0x80);
  EXPECT_FALSE(UUID::Generate(static_cast<uint8_t*>(nullptr), &info));
  EXPECT_FALSE(info.valid);

  // A handle gets a new text; another holder keeps the old one.
  UUID::StringHandle handle = String::NewHandle("old");
  UUID::StringHandle other = handle;
  ASSERT_TRUE(UUID::Generate(handle, nullptr));
  EXPECT_EQ(*other, "old");
  EXPECT_TRUE(UUID::Validate(handle, nullptr));
}

TEST(UUID, ValidateOrGenerateKeepsOnlyUsableTexts) {
  std::string kept = "UUID:////{EACE054b-d107-4603-924c-8f17C58D4713}";
  UUID::Info info;
  ASSERT_TRUE(UUID::ValidateOrGenerate(kept, &info));
  EXPECT_EQ(kept, "UUID:////{EACE054b-d107-4603-924c-8f17C58D4713}");  // spelling kept
  EXPECT_EQ(info.uuid, kSample);
  for (const char* replaced :
       {"00000000-0000-0000-0000-000000000000", "{FFFFFFFF-ffff-FFFF-ffff-FFFFFFFFFFFF}", "junk", ""}) {
    std::string text = replaced;
    ASSERT_TRUE(UUID::ValidateOrGenerate(text, nullptr)) << replaced;
    EXPECT_NE(text, replaced);
    EXPECT_TRUE(UUID::Validate(text, &info));
    EXPECT_FALSE(info.nil || info.nnil);
  }
  EXPECT_FALSE(UUID::ValidateOrGenerate(static_cast<std::string*>(nullptr), nullptr));
}

TEST(UUID, Comparison) {
  struct Case {
    const char* lhs;
    const char* rhs;
    uint32_t expected;
  };
  const Case cases[] = {
      {"uuid:///eace054b-d107-4603-924c-8f17c58d4713", "Eace054b-d107-4603-924c-8f17c58d4713",
       UUID::COMPARE_EQUAL},
      {"uuid::////::eace054b-d107-4603-924c-8f17c58d4713",
       "GUID::::{Eace054b-d107-4603-924c-8f17c58d4713}", UUID::COMPARE_EQUAL},
      {"uuid:///eace054b-d107-4603-924c-8f16c58d4713", "Eace054b-d107-4603-924c-8f17c58d4713",
       UUID::COMPARE_NOTEQUAL},
      {"uuid:///eace054b-d107-4603-924c-8f16c58d4713", "Eace054b-d107-4603-924c-8f17c58d473",
       UUID::COMPARE_INVALID_RHS},
      {"uuid:///eace054b-d107-4603-924c-8f16c58d473", "Eace054b-d107-4603-924c-8f17c58d4713",
       UUID::COMPARE_INVALID_LHS},
      {"uuid:///eace054b-d107-4603-924c-8f17c58d473", "Eace054b-d107-4603-924c-8f17c58d473",
       UUID::COMPARE_INVALID_BOTH},
      {nullptr, nullptr, UUID::COMPARE_INVALID_BOTH},
      {"uuid:///eace054b-d107-4603-924c-8f16c58d4713", nullptr, UUID::COMPARE_INVALID_RHS},
      {nullptr, "Eace054b-d107-4603-924c-8f17c58d4713", UUID::COMPARE_INVALID_LHS},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(UUID::CompareToString(UUID::Compare(c.lhs, c.rhs)), UUID::CompareToString(c.expected))
        << (c.lhs ? c.lhs : "(nil)") << " vs " << (c.rhs ? c.rhs : "(nil)");
  }
  EXPECT_TRUE(UUID::IsEqual(std::string(kSample), std::string("{EACE054B-D107-4603-924C-8F17C58D4713}")));
}

TEST(UUID, NamesConversionsAndSelfTest) {
  EXPECT_STREQ(UUID::VariantToString(0x554E4B4E), "UNKNOWN");
  CaptureStderr();
  EXPECT_STREQ(UUID::VariantToString(1), "INVALID");
  EXPECT_STREQ(UUID::VersionToString(1), "INVALID");
  EXPECT_STREQ(UUID::CompareToString(1), "INVALID-STATE");
  const std::string err = GetCapturedStderr();
  EXPECT_NE(err.find("FIXME: UnSupported UUID Variant.\n"), std::string::npos);
  EXPECT_NE(err.find("FIXME: UnSupported UUID Comparison Result.\n"), std::string::npos);

  std::string text = "stale";
  UUID::Info info;
  EXPECT_FALSE(UUID::BinaryToString(text, static_cast<const uint8_t*>(nullptr), &info));
  EXPECT_EQ(text, "");
  const uint8_t zero[16] = {};
  ASSERT_TRUE(UUID::BinaryToString(text, zero, &info));
  EXPECT_TRUE(info.nil);

  std::string bytes = "stale";
  EXPECT_FALSE(UUID::StringToBinary(bytes, "junk", nullptr));
  EXPECT_EQ(bytes, "");
  ASSERT_TRUE(UUID::StringToBinary(bytes, static_cast<const char*>(kSample), nullptr));
  EXPECT_EQ(String::ToHexString(bytes, false), "eace054bd1074603924c8f17c58d4713");

  boost::uuids::uuid parsed{};
  EXPECT_TRUE(UUID::MakeUUID(parsed, "eace054bd1074603924c8f17c58d4713"));
  EXPECT_THROW(UUID::MakeUUID(parsed, "{eace054b-d107-4603-924c-8f17c58d4713}"), std::runtime_error);

  EXPECT_TRUE(UUID::RunUnitTests(false));
}

}  // namespace
}  // namespace zvmaf
