// A listener's admission of callers on given times: when an accepted connection's proof is
// overdue, and how many unconfirmed ones a host and all hosts may hold.
#include "srtcore/admission.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

srt::TimePoint At(int64_t ms) { return srt::TimePoint(1000000000000 + ms * 1000000); }

TEST(SrtPeerProof, ASilentOrNonAcknowledgingPeerIsOverdueAndAReceivingOneConfirms) {
  struct Case {
    const char* name;
    int64_t heardAtMs;      // -1: never
    int64_t receivingAtMs;  // -1: never
    int64_t dataFromMs;     // -1: no data sent
    int64_t overdueAtMs;    // -1: never
    bool pendingAfter;      // still unconfirmed at the end
  };
  const int64_t proof = srt::PROOF_TIME_MS;
  const Case cases[] = {
      {"silent, nothing sent", -1, -1, -1, proof + 10, false},
      {"silent, fed", -1, -1, 1000, proof + 10, false},
      {"keep-alives, nothing sent", 1000, -1, -1, -1, true},
      {"keep-alives, fed from 2 s", 1000, -1, 2000, 2000 + proof + 10, false},
      {"acknowledges the data", 2100, 2100, 2000, -1, false},
      {"sends data of its own", 500, 500, -1, -1, false},
      {"acknowledges after its time", 1000, 2000 + proof + 500, 2000, 2000 + proof + 10, false},
  };
  for (const Case& c : cases) {
    srt::PeerProof proof;
    EXPECT_FALSE(proof.pending()) << c.name;
    proof.ask(At(0));
    EXPECT_TRUE(proof.pending()) << c.name;
    int64_t overdueAt = -1;
    for (int64_t ms = 0; ms <= 10000 && overdueAt < 0; ms += 10) {
      if (ms == c.heardAtMs) proof.noteHeard();
      if (ms == c.receivingAtMs) proof.noteReceiving();
      if (proof.overdue(At(ms), c.dataFromMs >= 0 && ms >= c.dataFromMs)) overdueAt = ms;
    }
    EXPECT_EQ(c.overdueAtMs, overdueAt) << c.name;
    EXPECT_EQ(c.pendingAfter, proof.pending()) << c.name;
    // Once decided it stays so: dropped once, or confirmed for good.
    if (!c.pendingAfter) {
      EXPECT_FALSE(proof.overdue(At(20000), true)) << c.name;
    }
  }
}

srt::SocketAddress Caller(const char* host, uint16_t port) {
  srt::SocketAddress address;
  if (std::string(host).find(':') != std::string::npos) {
    address.setFamily(AF_INET6);
    inet_pton(AF_INET6, host, &address.sin6().sin6_addr);
  } else {
    address.setFamily(AF_INET);
    inet_pton(AF_INET, host, &address.sin().sin_addr);
  }
  address.setPort(port);
  return address;
}

TEST(SrtUnconfirmedCallers, AHostAndAllHostsHoldOnlySoManyUntilSomeConfirm) {
  srt::UnconfirmedCallers callers;
  std::set<int32_t> unconfirmed;
  auto still = [&](int32_t id) { return unconfirmed.count(id) != 0; };
  int32_t nextId = 100;
  auto admitFrom = [&](const char* host, uint16_t port) {
    const srt::SocketAddress caller = Caller(host, port);
    if (!callers.admits(caller, still)) return false;
    callers.add(nextId, caller);
    unconfirmed.insert(nextId++);
    return true;
  };

  // One host, whatever its ports, fills its share; another host still comes in.
  for (size_t i = 0; i < srt::UNCONFIRMED_PER_HOST; ++i) {
    EXPECT_TRUE(admitFrom("192.0.2.1", static_cast<uint16_t>(5000 + i))) << i;
  }
  EXPECT_FALSE(admitFrom("192.0.2.1", 6000));
  EXPECT_TRUE(admitFrom("192.0.2.2", 5000));
  EXPECT_TRUE(admitFrom("2001:db8::1", 5000));
  // Until all of them together are full.
  const char* hosts[] = {"192.0.2.3", "192.0.2.4", "192.0.2.5", "192.0.2.6", "192.0.2.7"};
  for (const char* host : hosts) {
    for (size_t i = 0; i < srt::UNCONFIRMED_PER_HOST && callers.size() < srt::UNCONFIRMED_IN_ALL; ++i) {
      EXPECT_TRUE(admitFrom(host, static_cast<uint16_t>(5000 + i)));
    }
  }
  EXPECT_EQ(srt::UNCONFIRMED_IN_ALL, callers.size());
  EXPECT_FALSE(admitFrom("198.51.100.1", 5000));

  // Connections that confirmed (or went) make room again, for the host they came from too.
  for (int32_t id = 100; id < 104; ++id) unconfirmed.erase(id);
  EXPECT_TRUE(admitFrom("192.0.2.1", 6001));
  EXPECT_TRUE(admitFrom("198.51.100.1", 5000));
  EXPECT_EQ(srt::UNCONFIRMED_IN_ALL - 2, callers.size()) << "4 went, 2 came";
}

// A listener given bounds of its own holds that many from one host and in all; given fewer
// than the library's, it holds the library's.
TEST(SrtUnconfirmedCallers, BoundsGivenHoldMoreAndNeverFewer) {
  struct Case {
    size_t perHost;
    size_t inAll;
    size_t fromOneHost;  // admitted from one host
    size_t fromAll;      // admitted from many hosts, a few each
  };
  const Case cases[] = {
      {0, 0, srt::UNCONFIRMED_PER_HOST, srt::UNCONFIRMED_IN_ALL},
      {100, 100, 100, 100},
      {100, 300, 100, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.perHost) + " per host, " + std::to_string(c.inAll) + " in all");
    for (const bool oneHost : {true, false}) {
      srt::UnconfirmedCallers callers;
      callers.setBounds(c.perHost, c.inAll);
      const auto still = [](int32_t) { return true; };
      size_t admitted = 0;
      for (int32_t id = 0; id < 1000; ++id) {
        const std::string host = oneHost ? "192.0.2.1" : "192.0.2." + std::to_string(1 + id / 4);
        const srt::SocketAddress caller = Caller(host.c_str(), static_cast<uint16_t>(5000 + id));
        if (!callers.admits(caller, still)) continue;
        callers.add(id, caller);
        ++admitted;
      }
      EXPECT_EQ(admitted, oneHost ? c.fromOneHost : c.fromAll) << (oneHost ? "one host" : "many hosts");
    }
  }
}

TEST(SrtUnconfirmedCallers, HostsAreToldApartByFamilyAndAddressNotByPort) {
  EXPECT_TRUE(srt::SameHost(Caller("192.0.2.1", 1), Caller("192.0.2.1", 2)));
  EXPECT_FALSE(srt::SameHost(Caller("192.0.2.1", 1), Caller("192.0.2.2", 1)));
  EXPECT_TRUE(srt::SameHost(Caller("2001:db8::1", 1), Caller("2001:db8::1", 9)));
  EXPECT_FALSE(srt::SameHost(Caller("2001:db8::1", 1), Caller("2001:db8::2", 1)));
  EXPECT_FALSE(srt::SameHost(Caller("::ffff:192.0.2.1", 1), Caller("192.0.2.1", 1)));
  EXPECT_FALSE(srt::SameHost(srt::SocketAddress(), srt::SocketAddress()));
}

}  // namespace
