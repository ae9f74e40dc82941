// Whose place a newcomer takes at a listener input, and when the caller holding the input makes
// way: the rule alone, on given readings and times, as tables of the places held and the
// newcomer.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <string>
#include <vector>

#include "zvmaf/kovisrt/zvmaf_kovisrt_io_probation.h"

namespace {

namespace probation = zvmaf::kovisrt::io::probation;
using probation::Caller;
using probation::Placement;
using probation::kMaxFromNewAddresses;
using probation::kMaxOnProbation;

constexpr int64_t kNowMS = 10000;

sockaddr_storage V4(const std::string& host, uint16_t port) {
  sockaddr_storage storage{};
  auto& address = reinterpret_cast<sockaddr_in&>(storage);
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  inet_pton(AF_INET, host.c_str(), &address.sin_addr);
  return storage;
}

enum class Grace { kIn, kOut, kSent };

struct Held {
  std::string host;
  uint16_t port;
  Grace grace;
  bool returning = false;
};

Caller Make(const Held& held) {
  Caller caller;
  caller.address = V4(held.host, held.port);
  caller.graceEndsMS = held.grace == Grace::kOut ? kNowMS - 1 : kNowMS + 1;
  caller.sent = held.grace == Grace::kSent;
  caller.returning = held.returning;
  return caller;
}

// The `n`-th of as many hosts as the places need, 127.<net>.<n / 250>.<n % 250 + 1>.
std::string HostOf(int net, size_t n) {
  return "127." + std::to_string(net) + "." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1);
}

// `count` callers from new addresses HostOf(1, first), HostOf(1, first + 1), ...
std::vector<Held> FromNewAddresses(size_t count, Grace grace = Grace::kIn, size_t first = 1) {
  std::vector<Held> held;
  for (size_t i = first; i < first + count; ++i) held.push_back({HostOf(1, i), 5000, grace});
  return held;
}

// `count` returning callers from ports `first`, `first + 1`, ... of `host`, within their grace.
std::vector<Held> FromPorts(const std::string& host, size_t count, uint16_t first) {
  std::vector<Held> held;
  for (size_t i = 0; i < count; ++i) held.push_back({host, static_cast<uint16_t>(first + i), Grace::kIn, true});
  return held;
}

// `each` returning callers, within their grace, from each of `count` hosts HostOf(2, 0), ...
std::vector<Held> FromHosts(size_t count, size_t each = 1) {
  std::vector<Held> held;
  for (size_t i = 0; i < count; ++i) {
    for (size_t port = 0; port < each; ++port) {
      held.push_back({HostOf(2, i), static_cast<uint16_t>(5000 + port), Grace::kIn, true});
    }
  }
  return held;
}

std::vector<Held> Joined(std::vector<Held> a, const std::vector<Held>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct PlaceCase {
  const char* name;
  std::vector<Held> held;
  Held newcomer;
  Placement::Kind kind;
  size_t index = 0;
};

TEST(SrtProbation, ANewcomerTakesAFreePlaceOrOneOutOfItsGraceAndNeverOneThatSentOrIsWithinIt) {
  const std::vector<PlaceCase> cases = {
      {"the same source calls again, within its grace", {{"127.0.0.2", 4000, Grace::kIn}},
       {"127.0.0.2", 4000, Grace::kIn}, Placement::kReplace, 0},
      {"a caller that sent is not replaced by its own source", {{"127.0.0.2", 4000, Grace::kSent}},
       {"127.0.0.2", 4000, Grace::kIn}, Placement::kNewPlace},
      {"a second port of one address has a place beside the first", {{"127.0.0.2", 4000, Grace::kIn}},
       {"127.0.0.2", 4001, Grace::kIn}, Placement::kNewPlace},
      {"a third port of one address has a place while places are free",
       {{"127.0.0.2", 4000, Grace::kIn}, {"127.0.0.2", 4001, Grace::kIn}},
       {"127.0.0.2", 4002, Grace::kIn}, Placement::kNewPlace},
      {"all places held: a newcomer takes that of the oldest out of grace, whoever's",
       Joined({{"127.0.0.2", 4000, Grace::kIn, true}, {"127.0.0.3", 4000, Grace::kOut, true},
               {"127.0.0.2", 4001, Grace::kOut, true}},
              FromPorts("127.0.0.2", kMaxOnProbation - 3, 5000)),
       {"127.0.0.2", 4002, Grace::kIn, true}, Placement::kReplace, 1},
      {"all places within grace: a newcomer from a flood's address is let go, and its callers keep their places",
       Joined(Joined({{"127.0.0.2", 6001, Grace::kSent, true}}, FromPorts("127.0.0.2", 2, 5000)),
              Joined({{"127.0.0.2", 6000, Grace::kIn, true}}, FromPorts("127.0.0.2", kMaxOnProbation - 4, 10000))),
       {"127.0.0.2", 4000, Grace::kIn, true}, Placement::kNone},
      {"a newcomer from a flood's address takes the place of its oldest out of grace, not an older one within it",
       Joined({{"127.0.0.2", 6000, Grace::kIn, true}, {"127.0.0.2", 6001, Grace::kOut, true}},
              FromPorts("127.0.0.2", kMaxOnProbation - 2, 10000)),
       {"127.0.0.2", 4000, Grace::kIn, true}, Placement::kReplace, 1},
      {"a flood's places beyond two make room for a caller from elsewhere",
       Joined({{"127.0.0.1", 6000, Grace::kIn, true}}, FromPorts("127.0.0.2", kMaxOnProbation - 1, 5000)),
       {"127.0.0.3", 4000, Grace::kIn, true}, Placement::kReplace, 1},
      {"two places of each address are kept for another", FromHosts(kMaxOnProbation / 2, 2),
       {"127.0.0.200", 4000, Grace::kIn, true}, Placement::kNone},
      {"the newcomer's own address keeps its one place within its grace", FromHosts(kMaxOnProbation),
       {HostOf(2, 1), 4000, Grace::kIn, true}, Placement::kNone},
      {"the callers of an address that sent do not count against it",
       {{"127.0.0.2", 4000, Grace::kSent}, {"127.0.0.2", 4001, Grace::kSent}},
       {"127.0.0.2", 4002, Grace::kIn}, Placement::kNewPlace},
      {"one more new address waits for the grace of the others", FromNewAddresses(kMaxFromNewAddresses),
       {"127.0.2.1", 5000, Grace::kIn}, Placement::kNone},
      {"one more new address takes the place of the oldest of the others out of grace",
       Joined({{"127.0.0.1", 6000, Grace::kOut, true}},
              Joined(FromNewAddresses(2),
                     Joined(FromNewAddresses(1, Grace::kOut, 3),
                            FromNewAddresses(kMaxFromNewAddresses - 3, Grace::kIn, 4)))),
       {"127.0.2.1", 5000, Grace::kIn}, Placement::kReplace, 3},
      {"a returning address finds a place beside the new ones", FromNewAddresses(kMaxFromNewAddresses),
       {"127.0.0.1", 6000, Grace::kIn, true}, Placement::kNewPlace},
      {"no place is free and none out of grace",
       Joined(FromNewAddresses(kMaxFromNewAddresses), FromHosts(kMaxOnProbation - kMaxFromNewAddresses)),
       {"127.0.0.200", 6000, Grace::kIn, true}, Placement::kNone},
      {"every place held by a caller that sent",
       Joined(FromNewAddresses(kMaxFromNewAddresses, Grace::kSent),
              FromNewAddresses(kMaxOnProbation - kMaxFromNewAddresses, Grace::kSent, kMaxFromNewAddresses + 1)),
       {"127.0.0.200", 6000, Grace::kIn, true}, Placement::kNone},
      {"all places held: a new address takes that of a returning one out of grace",
       Joined(FromNewAddresses(kMaxFromNewAddresses - 1),
              Joined({{"127.0.0.1", 6000, Grace::kIn, true}, {"127.0.0.200", 6000, Grace::kOut, true}},
                     FromHosts(kMaxOnProbation - kMaxFromNewAddresses - 1))),
       {"127.0.2.1", 5000, Grace::kIn}, Placement::kReplace, kMaxFromNewAddresses},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Caller> held;
    for (const Held& h : c.held) held.push_back(Make(h));
    const Caller newcomer = Make(c.newcomer);
    const Placement placement = probation::Place(held, newcomer, kNowMS);
    EXPECT_EQ(placement.kind, c.kind);
    if (c.kind == Placement::kReplace) {
      EXPECT_EQ(placement.index, c.index);
    }
  }
}

// The caller holding the input once the library has heard nothing from it for a second and a
// quarter (a peer that only keeps alive is heard each second): a caller on probation, from its
// address or elsewhere, takes the input from it with its first message; none while it speaks.
TEST(SrtProbation, ACallerSilentForASecondMakesWayAndOneThatSpeaksKeepsTheInput) {
  struct Case {
    int64_t sinceReceivedMS;
    bool taken;
  };
  const Case cases[] = {{0, false}, {1000, false}, {1249, false}, {1250, true}, {4800, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sinceReceivedMS) + " ms");
    EXPECT_EQ(probation::Silent(c.sinceReceivedMS), c.taken);
    EXPECT_EQ(probation::TakesFromHolder(c.sinceReceivedMS), c.taken);
  }
}

// A caller counts as returning by its address, whatever its port, among the last eight.
TEST(SrtProbation, ReturningAddressesAreTheLastEightThatTookTheInput) {
  probation::Returning returning;
  returning.Remember(V4("127.0.0.1", 4000));
  EXPECT_TRUE(returning.Knows(V4("127.0.0.1", 4999)));
  EXPECT_FALSE(returning.Knows(V4("127.0.0.2", 4000)));
  for (int i = 2; i <= 8; ++i) returning.Remember(V4("127.0.0." + std::to_string(i), 4000));
  // Taking the input again makes an address the newest.
  returning.Remember(V4("127.0.0.1", 4001));
  returning.Remember(V4("127.0.0.9", 4000));
  EXPECT_TRUE(returning.Knows(V4("127.0.0.1", 4000)));
  EXPECT_FALSE(returning.Knows(V4("127.0.0.2", 4000)));
  EXPECT_TRUE(returning.Knows(V4("127.0.0.9", 4000)));
}

}  // namespace
