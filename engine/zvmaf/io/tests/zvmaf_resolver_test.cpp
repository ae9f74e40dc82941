/*
 * Checks how a host and a service become a list of end points, and how these convert to texts and
 * socket addresses and back. A Validator decides which entries of a list survive and in what
 * order, and Resolve and ResolveOne leave the survivors in an Output. Finding nothing still counts
 * as success, so a caller has to look at the results as well as the status. The hosts looked up
 * are numeric, empty or localhost, which keeps the tests independent of a name server.
 */
#include "zvmaf/io/zvmaf_resolver.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

#include "zvmaf/common/zvmaf_status.h"

namespace zvmaf {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;
using EndPoint = Resolver::EndPoint;

// The table pins down a loose match: letter case is ignored, the "ipv" may be missing and a word
// need not be exact, as "deflate" passes like "DEFAULT". "4" means IPv4 only, while "4-p" means
// IPv4 preferred. After the full IPSTACK_PREFERENCE_ prefix an unknown rest gives SYSTEM, but
// without the prefix an unknown text gives UNKNOWN.
TEST(Resolver, PreferenceAndStackParsers) {
  struct Case {
    const char* text;
    int32_t expected;
  };
  const Case cases[] = {
      {"", Resolver::IPSTACK_PREFERENCE_UNSET},
      {"Auto", Resolver::IPSTACK_PREFERENCE_UNSET},
      {"DEFAULT", Resolver::IPSTACK_PREFERENCE_UNSET},
      {"deflate", Resolver::IPSTACK_PREFERENCE_UNSET},
      {"IPSTACK_PREFERENCE_UNSET", Resolver::IPSTACK_PREFERENCE_UNSET},
      {"ipv4pref", Resolver::IPSTACK_PREFERENCE_IPV4_PREFERRED},
      {"IPV4P", Resolver::IPSTACK_PREFERENCE_IPV4_PREFERRED},
      {"4-p", Resolver::IPSTACK_PREFERENCE_IPV4_PREFERRED},
      {"ipv6pref", Resolver::IPSTACK_PREFERENCE_IPV6_PREFERRED},
      {"IPv4", Resolver::IPSTACK_PREFERENCE_IPV4_ONLY},
      {"4", Resolver::IPSTACK_PREFERENCE_IPV4_ONLY},
      {"ipv4only", Resolver::IPSTACK_PREFERENCE_IPV4_ONLY},
      {"ipv6only", Resolver::IPSTACK_PREFERENCE_IPV6_ONLY},
      {"ipdual", Resolver::IPSTACK_PREFERENCE_DUAL},
      {"Dual-stack", Resolver::IPSTACK_PREFERENCE_DUAL},
      {"ipsystem", Resolver::IPSTACK_PREFERENCE_SYSTEM},
      {"SYS", Resolver::IPSTACK_PREFERENCE_SYSTEM},
      {"IPSTACK_PREFERENCE_BOGUS", Resolver::IPSTACK_PREFERENCE_SYSTEM},
      {"UNSET", Resolver::IPSTACK_PREFERENCE_UNKNOWN},
      {"ip", Resolver::IPSTACK_PREFERENCE_UNKNOWN},
      {"x", Resolver::IPSTACK_PREFERENCE_UNKNOWN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Resolver::IPStackPreferenceFromString(c.text), c.expected) << c.text;
  }
  // A null text counts as unset, like the empty one.
  EXPECT_EQ(Resolver::IPStackPreferenceFromString(static_cast<const char*>(nullptr)),
            Resolver::IPSTACK_PREFERENCE_UNSET);
  // Every printed name except UNSET parses back to its own value.
  for (int32_t p : {Resolver::IPSTACK_PREFERENCE_DUAL, Resolver::IPSTACK_PREFERENCE_IPV4_ONLY,
                    Resolver::IPSTACK_PREFERENCE_IPV4_PREFERRED, Resolver::IPSTACK_PREFERENCE_IPV6_ONLY,
                    Resolver::IPSTACK_PREFERENCE_IPV6_PREFERRED, Resolver::IPSTACK_PREFERENCE_SYSTEM,
                    Resolver::IPSTACK_PREFERENCE_UNKNOWN}) {
    EXPECT_EQ(Resolver::IPStackPreferenceFromString(Resolver::IPStackPreferenceToString(p)), p);
  }
  // The two parsers differ on the same word: "unset" is a known stack but an unknown preference.
  EXPECT_EQ(Resolver::IPStackFromString("unset"), Resolver::IPSTACK_UNSET);
  EXPECT_EQ(Resolver::IPStackPreferenceFromString("unset"), Resolver::IPSTACK_PREFERENCE_UNKNOWN);
  EXPECT_EQ(Resolver::IPStackFromString("ipv6"), Resolver::IPSTACK_IPV6);
  EXPECT_EQ(Resolver::IPStackFromString("y"), Resolver::IPSTACK_UNKNOWN);

  // Valid does not mean named: 12345 passes here, yet prints as INVALID below.
  EXPECT_TRUE(Resolver::IsValidIPStackPreference(12345));
  EXPECT_FALSE(Resolver::IsValidIPStackPreference(0));
  // Printing an unnamed value also writes to stderr, which is captured to check for that line.
  CaptureStderr();
  EXPECT_STREQ(Resolver::IPStackPreferenceToString(12345), "INVALID");
  EXPECT_STREQ(Resolver::IPStackToString(7), "INVALID");
  EXPECT_NE(GetCapturedStderr().find("FIXME!!\n"), std::string::npos);
}

// The host must be a numeric address, as make_address throws on anything else and looks nothing
// up.
EndPoint Make(const char* host, int32_t port) {
  EndPoint e;
  e.Set(boost::asio::ip::make_address(host), port);
  return e;
}

// Keeps the list order, so comparing these texts checks the sorting as well as the selection.
std::vector<std::string> Hosts(const std::list<EndPoint>& list) {
  std::vector<std::string> out;
  for (const EndPoint& e : list) out.push_back(e.ToHostPortString());
  return out;
}

TEST(Resolver, FilterOrdersAndNarrowsByPreference) {
  // The families alternate to make any reordering visible. The last entry has port 0, which a
  // Validator drops by default, so it is in none of the expected lists.
  const std::list<EndPoint> mixed = {Make("10.0.0.1", 5), Make("::1", 5), Make("10.0.0.2", 5),
                                     Make("fe80::2", 5), Make("10.0.0.3", 0)};
  struct Case {
    int32_t preference;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {Resolver::IPSTACK_PREFERENCE_UNSET, {"10.0.0.1:5", "[::1]:5", "10.0.0.2:5", "[fe80::2]:5"}},
      {Resolver::IPSTACK_PREFERENCE_SYSTEM, {"10.0.0.1:5", "[::1]:5", "10.0.0.2:5", "[fe80::2]:5"}},
      {Resolver::IPSTACK_PREFERENCE_IPV4_PREFERRED, {"10.0.0.1:5", "10.0.0.2:5", "[::1]:5", "[fe80::2]:5"}},
      {Resolver::IPSTACK_PREFERENCE_IPV6_PREFERRED, {"[::1]:5", "[fe80::2]:5", "10.0.0.1:5", "10.0.0.2:5"}},
      {Resolver::IPSTACK_PREFERENCE_DUAL, {"[::1]:5", "[fe80::2]:5", "10.0.0.1:5", "10.0.0.2:5"}},
      {Resolver::IPSTACK_PREFERENCE_IPV4_ONLY, {"10.0.0.1:5", "10.0.0.2:5"}},
      {Resolver::IPSTACK_PREFERENCE_IPV6_ONLY, {"[::1]:5", "[fe80::2]:5"}},
  };
  for (const Case& c : cases) {
    Resolver::Validator v;
    v.preference = c.preference;
    v.requireIPStack = true;
    // Filter changes the list in place, so each case needs its own copy.
    std::list<EndPoint> list = mixed;
    Resolver::Validator::Filter(v, list);
    EXPECT_EQ(Hosts(list), c.expected) << Resolver::IPStackPreferenceToString(c.preference);
  }
  Resolver::Validator zeroOk;
  zeroOk.allowZeroPort = true;
  std::list<EndPoint> list = mixed;
  // Filled by hand rather than through Set, so its stack stays unset. With the five mixed entries
  // it makes the six expected below.
  EndPoint noStack;
  noStack.host = "h";
  noStack.port = 1;
  list.push_back(noStack);
  Resolver::Validator::Filter(zeroOk, list);
  EXPECT_EQ(list.size(), 6u);  // port 0 kept, stackless entry kept without requireIPStack
}

TEST(Resolver, ResolvesNumericHostsAndLocalhost) {
  Resolver::Output out;
  // An empty host stands for the unspecified address of both families, IPv4 first.
  ASSERT_EQ(Resolver::Resolve(out, "", "5000"), STATUS_SUCCESS);
  EXPECT_EQ(Hosts(out.results), (std::vector<std::string>{"0.0.0.0:5000", "[::]:5000"}));
  EXPECT_TRUE(out.results.front().unspecified);
  EXPECT_EQ(out.service, "5000");

  // The same Output is used again throughout, so each call has to replace the earlier results: two
  // entries become one here.
  ASSERT_EQ(Resolver::Resolve(out, "127.0.0.1", 5000), STATUS_SUCCESS);
  ASSERT_EQ(out.results.size(), 1u);
  EXPECT_EQ(Resolver::OutputToString(out),
            "ResolverOutput: Host=127.0.0.1 Port=5000\n    [1]: 127.0.0.1:5000 IPStack:IPV4 "
            "LoopBack:Yes MCast:No UnSpec:No");

  ASSERT_EQ(Resolver::Resolve(out, "::1", "7"), STATUS_SUCCESS);
  ASSERT_EQ(out.results.size(), 1u);
  EXPECT_TRUE(out.results.front().loopBack);
  EXPECT_EQ(out.results.front().ipStack, Resolver::IPSTACK_IPV6);

  Resolver::Validator v4;
  v4.preference = Resolver::IPSTACK_PREFERENCE_IPV4_ONLY;
  v4.requireIPStack = true;
  // The address resolves but is of the wrong family, so the Validator removes it and the call
  // still succeeds.
  ASSERT_EQ(Resolver::ResolveOne(v4, out, "::1", 7), STATUS_SUCCESS);
  EXPECT_TRUE(out.results.empty());

  // Only the first entry is checked, since the number of IPv4 entries for localhost depends on the
  // machine.
  ASSERT_EQ(Resolver::ResolveOne(v4, out, "localhost", 5000), STATUS_SUCCESS);
  ASSERT_FALSE(out.results.empty());
  EXPECT_EQ(out.results.front().host, "127.0.0.1");

  Resolver::Validator anyPort;
  ASSERT_EQ(Resolver::ResolveOne(anyPort, out, "127.0.0.1", ""), STATUS_SUCCESS);
  EXPECT_TRUE(out.results.empty());  // every entry has port 0

  // A lookup that fails (an unknown service; no name server is asked) is an empty list.
  ASSERT_EQ(Resolver::Resolve(out, "127.0.0.1", "no-such-service-zvmaf"), STATUS_SUCCESS);
  EXPECT_TRUE(out.results.empty());
  EXPECT_EQ(Resolver::OutputToString(out),
            "ResolverOutput: Host=127.0.0.1 Port=no-such-service-zvmaf\n    No Results.\n");

  // Unlike Resolve, this call takes no empty host, and it tells a null host from an empty one by
  // the status.
  EXPECT_EQ(Resolver::ResolveActual(out, nullptr, "1"), STATUS_NULL_POINTER_DEREFERENCE);
  EXPECT_EQ(Resolver::ResolveActual(out, "", "1"), STATUS_INVALID_PARAMETERS);
}

TEST(Resolver, AddressTexts) {
  // Leading zeros in the parts are accepted.
  EXPECT_TRUE(Resolver::IsIPv4Address("012.024.034.011"));
  EXPECT_FALSE(Resolver::IsIPv4Address("::1"));
  EXPECT_TRUE(Resolver::IsIPv6Address("::1"));
  EXPECT_FALSE(Resolver::IsIPv6Address(""));
  EXPECT_TRUE(Resolver::IsAnyAddress("0.0.0.0"));
  // The text is not trimmed: one leading space is enough to stop the match.
  EXPECT_FALSE(Resolver::IsAnyAddress(" 0.0.0.0"));
  EXPECT_TRUE(Resolver::IsAnyAddressOrEmpty(static_cast<const char*>(nullptr)));
  EXPECT_TRUE(Resolver::IsValidIPAddress(Resolver::IPSTACK_IPV6, "fe80::1"));
  // The stack has to be named; with UNSET even a well-formed address is refused.
  EXPECT_FALSE(Resolver::IsValidIPAddress(Resolver::IPSTACK_UNSET, "1.2.3.4"));
  // Normalising lowers the letters and shortens the run of zeros to "::", and an IPv4-mapped
  // address keeps its dotted tail. A text that is no address gives an empty string, which callers
  // must tell from a result.
  EXPECT_EQ(Resolver::NormalizeIPv6Address("0:0:0:0:0:FFFF:204.152.189.116"), "::ffff:204.152.189.116");
  EXPECT_EQ(Resolver::NormalizeIPv6Address("FE80:0:0:0:0:0:0:1"), "fe80::1");
  EXPECT_EQ(Resolver::NormalizeIPv6Address("not-an-address"), "");

  // No brackets are put around an IPv6 address here, so "::1:5" is for reading only;
  // ToHostPortString writes the form with brackets.
  EXPECT_EQ(Resolver::AddressToString(boost::asio::ip::make_address("::1"), "5", "UDP"),
            "::1:5 Protocol:UDP IPStak:IPV6 LoopBack:Yes MCast:No UnSpec:No");
  EXPECT_EQ(Resolver::UDPEndpointToString(
                boost::asio::ip::udp::endpoint(boost::asio::ip::make_address("239.1.1.1"), 5004)),
            "239.1.1.1:5004 Protocol:UDP IPStak:IPV4 LoopBack:No MCast:Yes UnSpec:No");
}

TEST(Resolver, EndPointConversions) {
  EndPoint cleared;
  EXPECT_EQ(cleared.ToHostPortString(), ":0");

  const EndPoint v4 = Make("192.168.1.2", 5000);
  sockaddr_storage storage{};
  // Goes in as the room available and comes out as the bytes used, so it must be set again before
  // each call.
  int32_t length = sizeof(storage);
  ASSERT_TRUE(v4.ToSockAddr(reinterpret_cast<sockaddr*>(&storage), &length));
  EXPECT_EQ(length, static_cast<int32_t>(sizeof(sockaddr_in)));
  const auto* in = reinterpret_cast<const sockaddr_in*>(&storage);
  EXPECT_EQ(ntohs(in->sin_port), 5000);
  // Byte by byte, 0xC0 is 192, 0xA8 is 168, and 0x01 and 0x02 are the last two parts. The address
  // and port are stored in network order, hence ntohl and ntohs.
  EXPECT_EQ(ntohl(in->sin_addr.s_addr), 0xC0A80102u);
  // One byte less than the 16 of a sockaddr_in, so the call is refused. It must leave the storage
  // as it was, because the next step reads the address back from it.
  length = 15;
  EXPECT_FALSE(v4.ToSockAddr(reinterpret_cast<sockaddr*>(&storage), &length));

  EndPoint back;
  back.Set(reinterpret_cast<const sockaddr*>(&storage));
  EXPECT_EQ(back.ToString(), "192.168.1.2:5000 IPStack:IPV4 LoopBack:No MCast:No UnSpec:No");

  // Holds the length and the stack beside the address bytes, so no separate length is passed in.
  Resolver::EndPoint::SAStorage sa;
  const EndPoint v6 = Make("::1", 9);
  ASSERT_TRUE(v6.ToSAStorage(sa));
  EXPECT_EQ(sa.addrLen, static_cast<int32_t>(sizeof(sockaddr_in6)));
  EXPECT_EQ(sa.ipStack, Resolver::IPSTACK_IPV6);
  back.Set(sa.GetSockAddrPtr());
  EXPECT_EQ(back.ToHostPortString(), "[::1]:9");

  // A scope suffix cannot go into a plain socket address, but a boost endpoint carries it.
  EndPoint scoped;
  scoped.ipStack = Resolver::IPSTACK_IPV6;
  scoped.host = "fe80::1%3";
  scoped.port = 7;
  length = sizeof(storage);
  EXPECT_FALSE(scoped.ToSockAddr(reinterpret_cast<sockaddr*>(&storage), &length));
  boost::asio::ip::udp::endpoint udp;
  ASSERT_TRUE(scoped.GetUDPEndpoint(udp));
  // The 3 after the percent sign in "fe80::1%3" becomes the scope id.
  EXPECT_EQ(udp.address().to_v6().scope_id(), 3u);
  EXPECT_EQ(udp.port(), 7);
  EndPoint named;
  named.host = "localhost";
  boost::asio::ip::tcp::endpoint tcp;
  // The conversion does no lookup: a name has to be resolved before it can become an endpoint.
  EXPECT_FALSE(named.GetTCPEndpoint(tcp));

  EndPoint any;
  // With an empty host the stack alone picks the family, and the result is that family's
  // unspecified address. The comparison covers the 16 bytes of an IPv6 address.
  any.ipStack = Resolver::IPSTACK_IPV6;
  length = sizeof(storage);
  ASSERT_TRUE(any.ToSockAddr(reinterpret_cast<sockaddr*>(&storage), &length));
  EXPECT_EQ(std::memcmp(&reinterpret_cast<sockaddr_in6*>(&storage)->sin6_addr, &in6addr_any, 16), 0);
}

}  // namespace
}  // namespace zvmaf
