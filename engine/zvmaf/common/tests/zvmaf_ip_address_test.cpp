/*
 * Checks IPAddress against tables of texts. The family tests accept only a complete, bare numeric
 * address, and NormalizeIPv6 returns one canonical spelling, or an empty string for whatever is
 * not IPv6.
 */
#include "zvmaf/common/zvmaf_ip_address.h"

#include <gtest/gtest.h>

namespace {

TEST(IPAddress, TellsTheFamilyOfANumericText) {
  const struct {
    const char* text;
    bool ipv4;
    bool ipv6;
  } cases[] = {
      {"127.0.0.1", true, false},
      {"012.024.034.011", true, false},
      {"256.1.1.1", false, false},
      {"1.2.3", false, false},
      {"::1", false, true},
      {"::ffff:10.0.0.1", false, true},
      {"FE80::1", false, true},
      {"fe80::1%3", false, false},  // a scope suffix is no part of the address
      {"[::1]", false, false},
      {"localhost", false, false},
      {" 1.2.3.4", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zvmaf::IPAddress::IsIPv4(c.text), c.ipv4) << c.text;
    EXPECT_EQ(zvmaf::IPAddress::IsIPv6(c.text), c.ipv6) << c.text;
  }
  // A null text is answered with false, like any other text that is no address.
  EXPECT_FALSE(zvmaf::IPAddress::IsIPv4(nullptr));
  EXPECT_FALSE(zvmaf::IPAddress::IsIPv6(nullptr));
}

TEST(IPAddress, NormalisesAnIPv6TextToItsCompressedLowerCaseForm) {
  const struct {
    const char* text;
    // Mapped addresses end in dotted form: CC98:BD74 is the bytes CC, 98, BD, 74, or
    // 204.152.189.116. The longest run of zero groups is the one shortened, so in
    // 2001:DB8:0:1:0:0:0:0 the single zero stays.
    const char* normalised;
  } cases[] = {
      {"FE80:0:0:0:0:0:0:1", "fe80::1"},
      {"0:0:0:0:0:FFFF:204.152.189.116", "::ffff:204.152.189.116"},
      {"::FFFF:CC98:BD74", "::ffff:204.152.189.116"},
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},  // the first of two equal runs
      {"2001:DB8:0:1:0:0:0:0", "2001:db8:0:1::"},
      {"0:0:0:0:0:0:0:0", "::"},
      {"::1", "::1"},
      {"1.2.3.4", ""},
      {"fe80::1%3", ""},
      {"not-an-address", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zvmaf::IPAddress::NormalizeIPv6(c.text), c.normalised) << c.text;
  }
}

}  // namespace
