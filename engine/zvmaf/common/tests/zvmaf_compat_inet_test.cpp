/*
 * Converts addresses between text and bytes and compares the results with literal expected values:
 * current IPv4 and IPv6 forms, the older IPv4 forms, network numbers with prefix lengths, and a
 * few BSD string helpers. InetPToN and InetPToNHelper return 1 for a good address, 0 for bad text
 * and -1 with errno for a bad argument or family, while InetNetPToN returns the prefix length in
 * bits. Tests reuse one byte buffer, so an address written back as text is the one the latest
 * successful parse stored.
 */
#include "zvmaf/common/zvmaf_compat_inet.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "zvmaf/common/bsd/inet_net_pton.h"

namespace zvmaf {
namespace {

using Compat::InetPToNHelper;

// Turns a failed conversion into the text "NULL", since building a std::string from a null pointer
// is undefined. 65 bytes hold the longest IPv6 text, which needs 46 with its terminator.
std::string Ntop(int family, const void* bytes) {
  char text[65];
  const char* r = Compat::InetNtoP(family, bytes, text, sizeof(text));
  return r != nullptr ? std::string(text) : std::string("NULL");
}

TEST(CompatInet, SelfTestTablePasses) {
  testing::internal::CaptureStdout();
  // The self-test writes its results to standard output, so the captured text serves both as
  // evidence and as the failure message.
  const bool ok = Compat::InetUnitTest(true);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(ok) << out;
  EXPECT_NE(out.find("INET_UNIT_TEST: SUCCESS.\n"), std::string::npos) << out;
  EXPECT_NE(out.find("INET_UNIT_TEST[10:012.024.034.011]: Success.\n"), std::string::npos) << out;
}

// The engine keeps its own dotted-quad rule: leading zeros are decimal, never octal.
TEST(CompatInet, DottedQuadsAndTheirVariants) {
  uint8_t b[16] = {};
  ASSERT_EQ(Compat::InetPToN(AF_INET, "012.024.034.011", b), 1);
  EXPECT_EQ(b[0], 12);
  EXPECT_EQ(b[1], 24);
  EXPECT_EQ(b[2], 34);
  EXPECT_EQ(b[3], 11);
  int family = 0;
  // The ISC reader refuses leading zeros that InetPToN accepted above, and the same split holds
  // for a quad at the end of an IPv6 text.
  EXPECT_EQ(InetPToNHelper(&family, "012.024.034.011", b, 16, Compat::INET_IMPL_ISC), 0);
  EXPECT_EQ(InetPToNHelper(&family, "::ffff:010.1.1.1", b, 16, Compat::INET_IMPL_BSD), 1);
  EXPECT_EQ(InetPToNHelper(&family, "::ffff:010.1.1.1", b, 16, Compat::INET_IMPL_ISC), 0);
  // Only the resolver-library reader accepts a trailing ':' after "::".
  EXPECT_EQ(InetPToNHelper(&family, "1::2:", b, 16, Compat::INET_IMPL_BSD), 0);
  ASSERT_EQ(InetPToNHelper(&family, "1::2:", b, 16, Compat::INET_IMPL_ISC), 1);
  EXPECT_EQ(Ntop(AF_INET6, b), "1::2");

  // This form wants exactly four decimal parts and nothing around them, unlike the classic
  // InetAToN tested further down.
  for (const char* bad : {"1.2.3", "1.2.3.4.5", "256.1.1.1", "1..2.3", " 1.2.3.4", "1.2.3.4 ", "+1.2.3.4"}) {
    EXPECT_EQ(Compat::InetPToN(AF_INET, bad, b), 0) << bad;
  }
  // In order: nine groups, two "::", a lone leading colon, five hex digits in a group, seven
  // groups without "::", "::" after eight full groups, a three-part quad, and a letter that is not
  // a hex digit.
  for (const char* bad : {"1:2:3:4:5:6:7:8:9", "1::2::3", ":1::2", "12345::", "1:2:3:4:5:6:7",
                          "1:2:3:4:5:6:7:8::", "::1.2.3", "g::1"}) {
    EXPECT_EQ(Compat::InetPToN(AF_INET6, bad, b), 0) << bad;
  }
  // Here "::" stands for a single zero group, the smallest gap it can fill.
  EXPECT_EQ(Compat::InetPToN(AF_INET6, "1:2:3:4:5:6:7::", b), 1);
  // Null text counts as bad text here and gives 0, whereas the helper reports it as -1 with
  // EINVAL.
  EXPECT_EQ(Compat::InetPToN(AF_INET, nullptr, b), 0);
  errno = 0;
  EXPECT_EQ(Compat::InetPToN(AF_UNIX, "x", b), -1);
  EXPECT_EQ(errno, EAFNOSUPPORT);
}

TEST(CompatInet, HelperChecksItsArguments) {
  uint8_t b[16] = {};
  // No address family has this value, so it shows whether the helper stored one: it does on
  // success and leaves the variable alone when the destination is null.
  int family = -7;
  ASSERT_EQ(InetPToNHelper(&family, " \t0.0.0.0  ", b, 16, 0), 1);
  EXPECT_EQ(family, AF_INET);
  struct in_addr a;
  // Blanks around the address are skipped by the helper but a leading one is refused here.
  EXPECT_EQ(Compat::InetAToN(" \t0.0.0.0  ", &a), 0);

  family = -7;
  errno = 0;
  EXPECT_EQ(InetPToNHelper(&family, "1.2.3.4", nullptr, 16, 0), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(family, -7);
  errno = 0;
  // An IPv6 address needs 16 bytes, so a 4-byte destination is reported as lack of space.
  EXPECT_EQ(InetPToNHelper(&family, "::1", b, 4, 0), -1);
  EXPECT_EQ(errno, ENOSPC);
  errno = 0;
  EXPECT_EQ(InetPToNHelper(&family, static_cast<const char*>(nullptr), b, 16, 0), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(Compat::InetAFSize(AF_INET6), 16);
  EXPECT_EQ(Compat::InetAFSize(AF_UNIX), 0);
  EXPECT_EQ(Compat::InetAFSizeT(AF_INET), 4u);
}

// The classic form takes one to four parts, each decimal, octal with a leading 0, or hex with 0x.
// The last part fills all the bytes that remain.
TEST(CompatInet, ClassicIPv4Texts) {
  struct Case {
    const char* text;
    int ok;
    const char* dotted;
  };
  const Case cases[] = {
      {"255", 1, "0.0.0.255"},           {"0xaB.0xfF.034.0x11", 1, "171.255.28.17"},
      {"255.", 0, nullptr},              {"1.2.3.4 trailing", 1, "1.2.3.4"},
      {"10.65536", 1, "10.1.0.0"},       {"1.2.65536", 0, nullptr},
      {"256.1.1.1", 0, nullptr},         {"x", 0, nullptr},
      {"4294967296", 0, nullptr},        {"1.2.3.4.5", 0, nullptr},
  };
  for (const Case& c : cases) {
    struct in_addr a;
    EXPECT_EQ(Compat::InetAToN(c.text, &a), c.ok) << c.text;
    if (c.ok == 1) {
      char text[18];
      ASSERT_EQ(Compat::InetNToA(a, text, sizeof(text)), 0);
      EXPECT_STREQ(text, c.dotted) << c.text;
      EXPECT_STREQ(Compat::InetNToA(a), c.dotted);
    }
  }
  struct in_addr a;
  // One byte less than the 18 accepted above is refused, whatever the length of the actual text.
  char small[17];
  EXPECT_EQ(Compat::InetNToA(a, small, sizeof(small)), -1);
  EXPECT_EQ(Compat::InetAddr(nullptr), INADDR_NONE);
  // The result is in network byte order, hence htonl around the expected number.
  EXPECT_EQ(Compat::InetAddr("1.2.3.4"), htonl(0x01020304));
}

TEST(CompatInet, WritingAddresses) {
  uint8_t b[16] = {};
  ASSERT_EQ(Compat::InetPToN(AF_INET6, "::ffff:204.152.189.116", b), 1);
  EXPECT_EQ(Ntop(AF_INET6, b), "::ffff:204.152.189.116");
  ASSERT_EQ(Compat::InetPToN(AF_INET6, "1:0:0:0:0:0:0:8", b), 1);
  EXPECT_EQ(Ntop(AF_INET6, b), "1::8");
  ASSERT_EQ(Compat::InetPToN(AF_INET6, "1:0:2:3:4:5:6:7", b), 1);
  EXPECT_EQ(Ntop(AF_INET6, b), "1:0:2:3:4:5:6:7");  // a single zero group is written 0
  ASSERT_EQ(Compat::InetPToN(AF_INET6, "1:0:0:2:0:0:0:3", b), 1);
  EXPECT_EQ(Ntop(AF_INET6, b), "1:0:0:2::3");  // the longest run wins
  ASSERT_EQ(Compat::InetPToN(AF_INET6, "1:0:0:2:3:0:0:4", b), 1);
  EXPECT_EQ(Ntop(AF_INET6, b), "1::2:3:0:0:4");  // the first of equal runs wins
  ASSERT_EQ(Compat::InetPToN(AF_INET6, "::1.2.3.4", b), 1);
  EXPECT_EQ(Ntop(AF_INET6, b), "::1.2.3.4");

  char text[15];
  ASSERT_EQ(Compat::InetPToN(AF_INET, "255.255.255.255", b), 1);
  errno = 0;
  EXPECT_EQ(Compat::InetNtoP(AF_INET, b, text, sizeof(text)), nullptr);
  EXPECT_EQ(errno, ENOSPC);
  ASSERT_EQ(Compat::InetPToN(AF_INET, "10.66.133.30", b), 1);
  EXPECT_NE(Compat::InetNtoP(AF_INET, b, text, sizeof(text)), nullptr);
  EXPECT_STREQ(text, "10.66.133.30");
  EXPECT_EQ(Compat::InetNtoP(AF_INET, nullptr, text, sizeof(text)), nullptr);
}

TEST(CompatInet, NetworkNumbers) {
  uint8_t b[16] = {};
  // Without a prefix length the old address classes decide: a first octet of 192 is class C, so 24
  // bits result although only two octets are given, and the third is set to zero.
  ASSERT_EQ(Compat::InetNetPToN(AF_INET, "192.168", b, 4), 24);
  EXPECT_EQ(b[0], 192);
  EXPECT_EQ(b[1], 168);
  EXPECT_EQ(b[2], 0);
  EXPECT_EQ(Compat::InetNetPToN(AF_INET, "10/8", b, 4), 8);
  // Hex digits pair into bytes, here 10 and 1. Class A alone would give 8 bits, but two bytes were
  // written, so the length widens to 16.
  EXPECT_EQ(Compat::InetNetPToN(AF_INET, "0x0a01", b, 4), 16);
  errno = 0;
  EXPECT_EQ(Compat::InetNetPToN(AF_INET, "1.2.3.4/33", b, 4), -1);
  EXPECT_EQ(errno, EMSGSIZE);
  errno = 0;
  EXPECT_EQ(Compat::InetNetPToN(AF_INET, "1.x", b, 4), -1);
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_EQ(Compat::InetNetPToN(AF_INET, "1.2.3.4", b, 3), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(Compat::InetNetPToN(AF_INET6, "fe80::/10", b, 16), 10);
  EXPECT_EQ(Compat::InetNetPToN(AF_INET6, "::1", b, 16), 128);
  // A prefix that is too long gives EINVAL for IPv6, where IPv4 gave EMSGSIZE.
  errno = 0;
  EXPECT_EQ(Compat::InetNetPToN(AF_INET6, "::1/129", b, 16), -1);
  EXPECT_EQ(errno, EINVAL);

  char text[64];
  const uint8_t net[4] = {192, 168, 0xAB, 0};
  // 20 bits cover two octets and the upper four bits of the third: 0xAB masked with 0xF0 is 0xA0,
  // or 160. The fourth octet lies outside the prefix and is not written.
  ASSERT_NE(Compat::InetNetNToP(AF_INET, net, 20, text, sizeof(text)), nullptr);
  EXPECT_STREQ(text, "192.168.160/20");
  ASSERT_NE(Compat::InetNetNToP(AF_INET, net, 0, text, sizeof(text)), nullptr);
  EXPECT_STREQ(text, "0/0");
  EXPECT_EQ(Compat::InetNetNToP(AF_INET, net, 33, text, sizeof(text)), nullptr);
  EXPECT_EQ(Compat::InetNetNToP(AF_INET, net, 24, text, 5), nullptr);
}

TEST(CompatInet, BsdStringHelpers) {
  char buffer[6];
  // strlcpy returns the length of its source, so a result of 8 against a size of 6 tells the
  // caller that the text was cut.
  EXPECT_EQ(bsd::strlcpy(buffer, "abcdefgh", sizeof(buffer)), 8u);
  EXPECT_STREQ(buffer, "abcde");
  EXPECT_EQ(bsd::strlcpy(buffer, "ab", sizeof(buffer)), 2u);
  // strlcat returns the length it tried to make, 2 + 5 = 7, and keeps the five characters that
  // fit.
  EXPECT_EQ(bsd::strlcat(buffer, "cdefg", sizeof(buffer)), 7u);
  EXPECT_STREQ(buffer, "abcde");
  const char* error = "unset";
  EXPECT_EQ(bsd::strtonum("42", 0, 100, &error), 42);
  EXPECT_EQ(error, nullptr);
  // A failure returns 0, which is also a valid value in this range, so only the error pointer
  // tells the two apart.
  EXPECT_EQ(bsd::strtonum("142", 0, 100, &error), 0);
  EXPECT_STREQ(error, "too large");
  EXPECT_EQ(bsd::strtonum("-1", 0, 100, &error), 0);
  EXPECT_STREQ(error, "too small");
  EXPECT_EQ(bsd::strtonum("4x", 0, 100, &error), 0);
  EXPECT_STREQ(error, "invalid");
}

}  // namespace
}  // namespace zvmaf
