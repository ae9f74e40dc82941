// Whose place a newcomer takes at a listener input: the rule alone, on given readings and times,
// as a table of the places held and the newcomer.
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

constexpr int64_t kNowMS = 10000;

sockaddr_storage V4(const char* host, uint16_t port) {
  sockaddr_storage storage{};
  auto& address = reinterpret_cast<sockaddr_in&>(storage);
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  inet_pton(AF_INET, host, &address.sin_addr);
  return storage;
}

enum class Grace { kIn, kOut, kSent };

struct Held {
  const char* host;
  uint16_t port;
  Grace grace;
  bool returning = false;
};

Caller Make(const char* host, uint16_t port, Grace grace, bool returning) {
  Caller caller;
  caller.address = V4(host, port);
  caller.graceEndsMS = grace == Grace::kOut ? kNowMS - 1 : kNowMS + 1;
  caller.sent = grace == Grace::kSent;
  caller.returning = returning;
  return caller;
}

// `count` callers from new addresses 127.0.1.<first>, 127.0.1.<first + 1>, ...
std::vector<Held> FromNewAddresses(size_t count, Grace grace = Grace::kIn, size_t first = 1) {
  static const std::vector<std::string> hosts = [] {
    std::vector<std::string> made;
    for (int i = 1; i <= 8; ++i) made.push_back("127.0.1." + std::to_string(i));
    return made;
  }();
  std::vector<Held> held;
  for (size_t i = first - 1; i < first - 1 + count; ++i) held.push_back({hosts[i].c_str(), 5000, grace});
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
      {"a third port of one address waits for the others' grace",
       {{"127.0.0.2", 4000, Grace::kIn}, {"127.0.0.2", 4001, Grace::kIn}},
       {"127.0.0.2", 4002, Grace::kIn}, Placement::kNone},
      {"a third port of one address takes the place of its oldest out of grace",
       {{"127.0.0.3", 4000, Grace::kOut}, {"127.0.0.2", 4000, Grace::kIn}, {"127.0.0.2", 4001, Grace::kOut}},
       {"127.0.0.2", 4002, Grace::kIn}, Placement::kReplace, 2},
      {"the callers of an address that sent do not count against it",
       {{"127.0.0.2", 4000, Grace::kSent}, {"127.0.0.2", 4001, Grace::kSent}},
       {"127.0.0.2", 4002, Grace::kIn}, Placement::kNewPlace},
      {"a seventh new address waits for the grace of the six", FromNewAddresses(6),
       {"127.0.2.1", 5000, Grace::kIn}, Placement::kNone},
      {"a seventh new address takes the place of the oldest of the six out of grace",
       Joined({{"127.0.0.1", 6000, Grace::kOut, true}},
              Joined(FromNewAddresses(2), Joined(FromNewAddresses(1, Grace::kOut, 3), FromNewAddresses(3, Grace::kIn, 4)))),
       {"127.0.2.1", 5000, Grace::kIn}, Placement::kReplace, 3},
      {"a returning address finds a place beside six new ones", FromNewAddresses(6),
       {"127.0.0.1", 6000, Grace::kIn, true}, Placement::kNewPlace},
      {"no place is free and none out of grace",
       Joined(FromNewAddresses(6), {{"127.0.0.1", 6000, Grace::kIn, true}, {"127.0.0.9", 6000, Grace::kIn, true}}),
       {"127.0.0.10", 6000, Grace::kIn, true}, Placement::kNone},
      {"eight places held by callers that sent", Joined(FromNewAddresses(6, Grace::kSent),
                                                         {{"127.0.0.1", 6000, Grace::kSent, true},
                                                          {"127.0.0.9", 6000, Grace::kSent, true}}),
       {"127.0.0.10", 6000, Grace::kIn, true}, Placement::kNone},
      {"all places held: a new address takes that of a returning one out of grace",
       Joined(FromNewAddresses(5), {{"127.0.0.1", 6000, Grace::kIn, true},
                                    {"127.0.0.9", 6000, Grace::kOut, true},
                                    {"127.0.0.10", 6000, Grace::kIn, true}}),
       {"127.0.2.1", 5000, Grace::kIn}, Placement::kReplace, 6},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Caller> held;
    for (const Held& h : c.held) held.push_back(Make(h.host, h.port, h.grace, h.returning));
    const Caller newcomer = Make(c.newcomer.host, c.newcomer.port, c.newcomer.grace, c.newcomer.returning);
    const Placement placement = probation::Place(held, newcomer, kNowMS);
    EXPECT_EQ(placement.kind, c.kind);
    if (c.kind == Placement::kReplace) {
      EXPECT_EQ(placement.index, c.index);
    }
  }
}

// A caller counts as returning by its address, whatever its port, among the last eight.
TEST(SrtProbation, ReturningAddressesAreTheLastEightThatTookTheInput) {
  probation::Returning returning;
  returning.Remember(V4("127.0.0.1", 4000));
  EXPECT_TRUE(returning.Knows(V4("127.0.0.1", 4999)));
  EXPECT_FALSE(returning.Knows(V4("127.0.0.2", 4000)));
  for (int i = 2; i <= 8; ++i) returning.Remember(V4(("127.0.0." + std::to_string(i)).c_str(), 4000));
  // Taking the input again makes an address the newest.
  returning.Remember(V4("127.0.0.1", 4001));
  returning.Remember(V4("127.0.0.9", 4000));
  EXPECT_TRUE(returning.Knows(V4("127.0.0.1", 4000)));
  EXPECT_FALSE(returning.Knows(V4("127.0.0.2", 4000)));
  EXPECT_TRUE(returning.Knows(V4("127.0.0.9", 4000)));
}

}  // namespace
