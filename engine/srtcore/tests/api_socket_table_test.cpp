// The socket table through the C interface: library start and stop, ids and statuses, the
// multiplexer a port shares, the set-up errors, error texts and the epoll time-out.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "srtcore/api.h"
#include "srtcore/srt.h"
#include "zvmaf_await.h"
#include "zvmaf_command.h"
#include "zvmaf_free_port.h"
#include "zvmaf_threads.h"

namespace {

using zvmaf_test::ThreadNames;

// Counts over the whole process, so the tests compare a count with an earlier one instead of
// expecting a fixed number.
int ApiThreadsStartingWith(const std::string& prefix) {
  int count = 0;
  for (const std::string& name : ThreadNames()) {
    // A reverse search that may start only at position 0 can match nowhere else, so a name holding
    // the prefix further along is not counted.
    if (name.rfind(prefix, 0) == 0) ++count;
  }
  return count;
}


// The UDP sockets the system lists on the port.
int ApiUdpSocketsOnPort(uint16_t port) {
  const zvmaf_test::CommandResult listing = zvmaf_test::RunCommand("ss -uln");
  // A fatal assertion cannot be used in a function that returns a value; after a failed command
  // the count goes on over whatever was printed.
  EXPECT_EQ(0, listing.exitCode);
  // The colon and the blank enclose the number: for port 80 the text ":80 " matches neither ":8080
  // " nor ":800 ".
  const std::string suffix = ":" + std::to_string(port) + " ";
  int count = 0;
  size_t at = 0;
  while ((at = listing.out.find(suffix, at)) != std::string::npos) {
    ++count;
    // Without this step the search would find the same match again and never end.
    at += suffix.size();
  }
  return count;
}

// Takes the port in host byte order and converts it here, so callers pass the plain number; a port
// read back from a socket needs ntohs first.
sockaddr_in ApiIPv4(const char* host, uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ::inet_pton(AF_INET, host, &address.sin_addr);
  return address;
}

int ApiBind(SRTSOCKET socket, const sockaddr_in& address) {
  return srt_bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
}

// Gives each test that uses it a running library. The tests that watch starting and stopping
// themselves use plain TEST, since a start made here would change the results they check.
class SrtSocketTable : public ::testing::Test {
 protected:
  // A start returns 0 when it brings the library up and 1 when it was up already; both will do
  // here, only a negative result is a failure.
  void SetUp() override { ASSERT_GE(srt_library_start(), 0); }
  void TearDown() override { srt_library_stop(); }
};

TEST(SrtLibraryStart, CountsOnlyTheFirstStartAndStopsTheCollector) {
  EXPECT_EQ(0, srt_library_start());
  EXPECT_EQ(1, srt_library_start());
  // A sanitizer's own thread may take the name of the thread that started it: count.
  const int running = ApiThreadsStartingWith("SRT:GC");
  // The baseline for the check after the stop, which expects exactly one thread fewer, however
  // many carried the name.
  EXPECT_GE(running, 1);
  EXPECT_EQ(0, srt_library_stop());
  // The start made while the library ran was not counted: one stop ends it.
  EXPECT_EQ(running - 1, ApiThreadsStartingWith("SRT:GC"));
  // After a full stop the next start is a first one again, hence 0 and not 1.
  EXPECT_EQ(0, srt_library_start());
  EXPECT_EQ(0, srt_library_stop());
}

TEST_F(SrtSocketTable, IssuesIdsDownwardsAndReportsStatuses) {
  const SRTSOCKET first = srt_socket();
  const SRTSOCKET second = srt_socket();
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  // A plain socket's id has the group bit clear, which is how the two kinds of id are told apart.
  EXPECT_EQ(0, first & SRTGROUP_MASK);
  // An id of 1 has no positive id below it, so the step of one is checked only above that.
  if (first > 1) {
    EXPECT_EQ(first - 1, second);
  }
  EXPECT_EQ(SRTS_INIT, srt_socket_status(first));

  // Port 0 leaves the choice of a free port to the system.
  const sockaddr_in any = ApiIPv4("127.0.0.1", 0);
  ASSERT_EQ(0, ApiBind(first, any));
  EXPECT_EQ(SRTS_OPENED, srt_socket_status(first));
  int status = 0;
  int length = sizeof(status);
  // The status read as an option must agree with the one from the direct call.
  ASSERT_EQ(0, srt_get_option(first, srt::SRTO_SOCKSTATUS, &status, &length));
  EXPECT_EQ(SRTS_OPENED, status);

  ASSERT_EQ(0, srt_close_socket(first));
  EXPECT_EQ(SRTS_CLOSED, srt_socket_status(first));
  // A closed socket is closed once; a second close does nothing and succeeds.
  EXPECT_EQ(0, srt_close_socket(first));
  // Makes an id that is neither of the two: with 100 and 99, 100 ^ 99 is 7, and 0x3FFFFFFF ^ 7
  // gives 0x3FFFFFF8, far from both.
  EXPECT_EQ(SRTS_NONEXIST, srt_socket_status(0x3FFFFFFF ^ first ^ second));
  EXPECT_EQ(SRTS_NONEXIST, srt_socket_status(-1));
  EXPECT_EQ(0, srt_close_socket(0x3FFFFFFF ^ first ^ second)) << "an id never made has nothing to close";
  EXPECT_EQ(0, srt_close_socket(second));
}

// The calls that reach a socket's engine or a group's records by id record why they fail:
// an id of no socket, a socket id where a group is wanted, no room for the count.
TEST_F(SrtSocketTable, EngineAndGroupCallsRecordWhyAnIdDoesNotServe) {
  // A closed socket still has a status, but the calls below, which need its engine, must treat its
  // id as invalid.
  const SRTSOCKET closed = srt_socket();
  ASSERT_EQ(0, srt_close_socket(closed));
  // Cleared so that the code checked next can only come from the call under test.
  srt_clear_last_error();
  EXPECT_EQ(-1, srt_connection_start_time(closed));
  EXPECT_EQ(SRT_EINVSOCK, srt_last_error_code(nullptr));
  srt_clear_last_error();
  // The failure value 0 is also a valid reason, so only the recorded error tells a caller that the
  // id was refused.
  EXPECT_EQ(0, srt_get_reject_reason(closed));
  EXPECT_EQ(SRT_EINVSOCK, srt_last_error_code(nullptr));
  EXPECT_EQ(-1, srt_set_reject_reason(closed, 1200));
  EXPECT_EQ(SRT_EINVSOCK, srt_last_error_code(nullptr));
  size_t packets = 0;
  EXPECT_EQ(-1, srt_send_buffer_info(closed, &packets, nullptr));

  const SRTSOCKET socket = srt_socket();
  // A socket that never connected is still a valid one: the call must not fail with -1.
  EXPECT_GE(srt_connection_start_time(socket), 0);
  EXPECT_EQ(0, srt_set_reject_reason(socket, 1200));
  EXPECT_EQ(1200, srt_get_reject_reason(socket));

  const SRTSOCKET group = srt_group_create(SRT_GTYPE_BROADCAST);
  ASSERT_NE(SRT_INVALID_SOCK, group);
  // Starts at a value other than the expected 0, which shows that the call wrote the count even
  // without an array for the members.
  size_t count = 5;
  EXPECT_EQ(0, srt_group_members(group, nullptr, &count));
  EXPECT_EQ(0u, count);
  // One row for each cause: an id of the wrong kind, a missing count, and an id differing from the
  // group's in a few low bits, which names no group.
  for (const auto& [id, countOut] : {std::pair<SRTSOCKET, size_t*>{socket, &count}, {group, nullptr},
                                     {group ^ 0x1234, &count}}) {
    srt_clear_last_error();
    EXPECT_EQ(-1, srt_group_members(id, nullptr, countOut)) << id;
    EXPECT_EQ(SRT_EINVPARAM, srt_last_error_code(nullptr)) << id;
  }
  // A group's statistics come from the group (which has none before it connects); an id of
  // no group is refused as no socket.
  SRT_TRACEBSTATS stats{};
  EXPECT_EQ(-1, srt_bstats(group, &stats, 1));
  EXPECT_EQ(SRT_ENOCONN, srt_last_error_code(nullptr));
  EXPECT_EQ(-1, srt_bstats(group ^ 0x1234, &stats, 0));
  EXPECT_EQ(SRT_EINVSOCK, srt_last_error_code(nullptr));
  // The group's id is valid here, so the refusal can only be due to the missing statistics buffer.
  EXPECT_EQ(-1, srt_bstats(group, nullptr, 0));
  EXPECT_EQ(SRT_EINVPARAM, srt_last_error_code(nullptr));
  EXPECT_EQ(0, srt_close_socket(group));
  EXPECT_EQ(0, srt_close_socket(socket));
}

// For each row, binds one socket with default settings, then a second on the same port, and checks
// the second's result, its status and the number of UDP sockets the system lists.
TEST_F(SrtSocketTable, SharesOnePortOnlyWhereBindingsAndSettingsAgree) {
  struct Case {
    const char* name;
    const char* firstHost;
    const char* secondHost;
    int secondTtl;  // -1: default
    int expectedCode;  // of the second bind, 0 for success
    int udpSockets;  // on the port after both binds
  };
  // The last column is 1 throughout: a bind that shares uses the first socket's UDP socket, and a
  // refused one must leave none of its own behind.
  const std::vector<Case> cases = {
      {"equal wildcard bindings share", "0.0.0.0", "0.0.0.0", -1, 0, 1},
      {"equal specific bindings share", "127.0.0.1", "127.0.0.1", -1, 0, 1},
      {"wildcard after a specific address", "127.0.0.1", "0.0.0.0", -1, SRT_EBINDCONFLICT, 1},
      {"specific address after the wildcard", "0.0.0.0", "127.0.0.1", -1, SRT_EBINDCONFLICT, 1},
      {"different TTL", "0.0.0.0", "0.0.0.0", 7, SRT_EBINDCONFLICT, 1},
  };
  for (const Case& c : cases) {
    // A port for each row, so that no row depends on the sockets of the row before being gone.
    const uint16_t port = zvmaf_test::FreePort(SOCK_DGRAM);
    ASSERT_NE(0, port);
    const SRTSOCKET a = srt_socket();
    const SRTSOCKET b = srt_socket();
    ASSERT_EQ(0, ApiBind(a, ApiIPv4(c.firstHost, port))) << c.name << ": " << srt_last_error_message();
    if (c.secondTtl != -1) {
      // Set before the bind, because the bind is where the settings are compared with those of the
      // port already open.
      ASSERT_EQ(0, srt_set_option(b, srt::SRTO_IPTTL, &c.secondTtl, sizeof(c.secondTtl))) << c.name;
    }
    const int result = ApiBind(b, ApiIPv4(c.secondHost, port));
    if (c.expectedCode == 0) {
      EXPECT_EQ(0, result) << c.name << ": " << srt_last_error_message();
      EXPECT_EQ(SRTS_OPENED, srt_socket_status(b)) << c.name;
    } else {
      EXPECT_EQ(-1, result) << c.name;
      EXPECT_EQ(c.expectedCode, srt_last_error_code(nullptr)) << c.name;
      // A refused bind leaves the socket as it was before the call.
      EXPECT_EQ(SRTS_INIT, srt_socket_status(b)) << c.name;
    }
    EXPECT_EQ(c.udpSockets, ApiUdpSocketsOnPort(port)) << c.name;
    srt_close_socket(a);
    srt_close_socket(b);
  }
}

// Closes one of two sockets sharing a port, then stops the library with the other still open: the
// stop itself has to close that one and end the port's workers.
TEST(SrtSocketTableStop, EndsTheQueuesAndFreesThePort) {
  ASSERT_EQ(0, srt_library_start());
  const uint16_t port = zvmaf_test::FreePort(SOCK_DGRAM);
  const SRTSOCKET a = srt_socket();
  const SRTSOCKET b = srt_socket();
  ASSERT_EQ(0, ApiBind(a, ApiIPv4("0.0.0.0", port)));
  ASSERT_EQ(0, ApiBind(b, ApiIPv4("0.0.0.0", port)));
  // Taken while the port is open, as the baseline for the counts after the stop.
  const int receivers = ApiThreadsStartingWith("SRT:RcvQ:w");
  const int senders = ApiThreadsStartingWith("SRT:SndQ:w");
  EXPECT_GE(receivers, 1);
  EXPECT_GE(senders, 1);
  ASSERT_EQ(0, srt_close_socket(a));
  // The port lives while one of its sockets does.
  EXPECT_EQ(1, ApiUdpSocketsOnPort(port));
  srt_library_stop();
  EXPECT_EQ(0, ApiUdpSocketsOnPort(port));
  EXPECT_EQ(SRTS_NONEXIST, srt_socket_status(b));
  // The two sockets shared one port: one receive and one send worker end with it.
  EXPECT_EQ(receivers - 1, ApiThreadsStartingWith("SRT:RcvQ:w"));
  EXPECT_EQ(senders - 1, ApiThreadsStartingWith("SRT:SndQ:w"));
}

// A stop waits for a call that still holds a socket, and ends as soon as the call lets go:
// the release wakes the collector.
TEST(SrtSocketTableStop, WaitsForACallHoldingASocketAndEndsWhenItLetsGo) {
  ASSERT_EQ(0, srt_library_start());
  const SRTSOCKET socket = srt_socket();
  // An optional lets the test drop the guard at a chosen moment with reset(), not only at the end
  // of the scope.
  std::optional<srt::SocketBusyGuard> held;
  held.emplace(srt::CUDTUnited::Instance().AcquireSocketById(socket, false));
  ASSERT_TRUE(*held);
  std::atomic<bool> stopped{false};
  // The stop needs a thread of its own: it blocks until the guard is released, and on this thread
  // the release below would never be reached.
  std::thread stopper([&] {
    srt_library_stop();
    stopped = true;
  });
  // This wait is meant to run out, so a passing test spends the full 300 ms here.
  EXPECT_FALSE(zvmaf_test::AwaitTrue([&] { return stopped.load(); }, std::chrono::milliseconds(300)))
      << "the stop did not wait for the held socket";
  // Read before the release, so the printed time covers the whole way from letting go to the end
  // of the stop.
  const auto released = std::chrono::steady_clock::now();
  held.reset();
  // The ten seconds are only an upper limit; the time actually taken is printed, not checked, so a
  // slow machine does not fail the test.
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return stopped.load(); }, std::chrono::seconds(10)));
  std::printf("the stop ended %lld ms after the socket was let go\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - released)
                                         .count()));
  // Joined before the locals it refers to go out of scope; a thread still joinable when destroyed
  // would end the program.
  stopper.join();
  EXPECT_EQ(SRTS_NONEXIST, srt_socket_status(socket));
}

// First runs calls that must fail on a socket not yet bound, then takes the same socket through
// bind, listen and accept, and lets a second one try to listen on its port.
TEST_F(SrtSocketTable, RefusesSetUpCallsOutOfOrder) {
  const SRTSOCKET socket = srt_socket();
  const SRTSOCKET other = srt_socket();
  const sockaddr_in loopback = ApiIPv4("127.0.0.1", 0);
  // The zeroed address is the IPv6 wildcard "::", so only the family has to be filled in.
  sockaddr_in6 wildcard6{};
  wildcard6.sin6_family = AF_INET6;
  sockaddr_in peer{};
  int peerLength = sizeof(peer);
  int value = 0;
  // The calls are stored and run later in the loop; they capture by reference, so the sockets and
  // buffers above must outlive the table.
  struct Case {
    const char* name;
    std::function<int()> call;
    int code;
  };
  // The rows run in order on one socket and rely on each refusal leaving it unbound; binding it
  // before the loop would change what several of them return.
  const std::vector<Case> cases = {
      {"listen with backlog 0", [&] { return srt_listen(socket, 0); }, SRT_EINVPARAM},
      {"listen before bind", [&] { return srt_listen(socket, 5); }, 5005},
      {"listen on an unknown id", [&] { return srt_listen(0x3FFFFFFF ^ socket ^ other, 5); }, SRT_EINVSOCK},
      {"accept on a socket not listening", [&] { return srt_accept(socket, nullptr, nullptr); }, SRT_ENOLISTEN},
      {"IPv6 wildcard with IPv6-only unset",
       [&] { return srt_bind(socket, reinterpret_cast<sockaddr*>(&wildcard6), sizeof(wildcard6)); }, SRT_EINVPARAM},
      {"bind with a short address",
       [&] { return srt_bind(socket, reinterpret_cast<const sockaddr*>(&loopback), 8); }, SRT_EINVPARAM},
      {"option read without a length", [&] { return srt_get_option(socket, srt::SRTO_MSS, &value, nullptr); },
       SRT_EINVPARAM},
      {"peer address of a socket without connection",
       [&] { return srt_peer_address(socket, reinterpret_cast<sockaddr*>(&peer), &peerLength); }, 2002},
      {"local address of a socket never bound",
       [&] { return srt_local_address(socket, reinterpret_cast<sockaddr*>(&peer), &peerLength); }, 2002},
      {"group members of a socket id",
       [&] {
         size_t count = 0;
         return srt_group_members(socket, nullptr, &count);
       },
       SRT_EINVPARAM},
  };
  for (const Case& c : cases) {
    // Neighbouring rows expect the same code, so without this a call that recorded nothing could
    // pass on the code of the row before.
    srt_clear_last_error();
    EXPECT_EQ(-1, c.call()) << c.name;
    EXPECT_EQ(c.code, srt_last_error_code(nullptr)) << c.name;
  }

  ASSERT_EQ(0, ApiBind(socket, loopback));
  int length = 4;
  sockaddr_in self{};
  // One byte less than the 16 of a sockaddr_in: the length passed in is the room available, and
  // too little is refused.
  length = 15;
  EXPECT_EQ(-1, srt_local_address(socket, reinterpret_cast<sockaddr*>(&self), &length));
  EXPECT_EQ(SRT_EINVPARAM, srt_last_error_code(nullptr));
  // The length goes both ways, room on entry and size written on return, so it is set anew before
  // the next call.
  length = sizeof(self);
  ASSERT_EQ(0, srt_local_address(socket, reinterpret_cast<sockaddr*>(&self), &length));
  EXPECT_EQ(static_cast<int>(sizeof(sockaddr_in)), length);
  EXPECT_NE(0, ntohs(self.sin_port));

  ASSERT_EQ(0, srt_listen(socket, 3));
  EXPECT_EQ(0, srt_listen(socket, 9)) << "a listening socket stays listening";
  // With blocking receive calls, the accept below would wait for a caller that never comes;
  // switched off, it returns at once with its own error.
  const bool off = false;
  ASSERT_EQ(0, srt_set_option(socket, srt::SRTO_RCVSYN, &off, sizeof(off)));
  EXPECT_EQ(-1, srt_accept(socket, nullptr, nullptr));
  EXPECT_EQ(SRT_EASYNCRCV, srt_last_error_code(nullptr));

  // A second listener on the same port is refused.
  const uint16_t port = ntohs(self.sin_port);
  // The same address and port may be shared, so this bind succeeds and the refusal comes only from
  // the listen.
  ASSERT_EQ(0, ApiBind(other, ApiIPv4("127.0.0.1", port)));
  EXPECT_EQ(-1, srt_listen(other, 3));
  EXPECT_EQ(SRT_EDUPLISTEN, srt_last_error_code(nullptr));
  // The refused listen leaves the socket bound, not listening and not broken.
  EXPECT_EQ(SRTS_OPENED, srt_socket_status(other));

  srt_close_socket(socket);
  srt_close_socket(other);
}

// Runs without starting the library: the texts must be available before a start. The rows include
// codes just past a known one, such as 5016 after 5015, and negative ones.
TEST(SrtErrorTexts, GivesTheTextOfEachCode) {
  struct Case {
    int code;
    const char* text;
  };
  const std::vector<Case> cases = {
      {0, "Success"},
      {1001, "Connection setup failure: connection timed out"},
      {2000, ""},
      {2001, "Connection was broken"},
      {3002, "System resource failure: unable to allocate buffers"},
      {5003, "Operation not supported: Bad parameters"},
      {5004, "Operation not supported: Invalid socket ID"},
      {5015, "Operation not supported: Another socket is bound to that port and is not reusable for requested "
             "settings"},
      {6003, "Non-blocking call failure: transmission timed out"},
      {7000, "The peer side has signaled an error"},
      {5016, "UNDEFINED ERROR"},
      {8000, "UNDEFINED ERROR"},
      {9001, "UNDEFINED ERROR"},
      {-1, "UNDEFINED ERROR"},
      {-1000, "UNDEFINED ERROR"},
  };
  // Compares the characters, not the pointers, so the text may live anywhere.
  for (const Case& c : cases) EXPECT_STREQ(c.text, srt_error_text(c.code, 0)) << c.code;

  struct Reason {
    int reason;
    const char* text;
  };
  // Covers the edges: 16 is known and 17 is not, and 999 is still unknown while 1000 begins the
  // application's own range.
  const std::vector<Reason> reasons = {
      {0, "Unknown or erroneous"},       {5, "Listener's backlog exceeded"},
      {16, "Connection timeout"},        {17, "Unknown or erroneous"},
      {-1, "Unknown or erroneous"},      {999, "Unknown or erroneous"},
      {1000, "Application-defined rejection reason"},
  };
  for (const Reason& r : reasons) EXPECT_STREQ(r.text, srt_reject_reason_text(r.reason)) << r.reason;
}

TEST_F(SrtSocketTable, EpollWaitTimesOutWithItsOwnError) {
  const int epoll = srt_epoll_create();
  ASSERT_GE(epoll, 0);
  // Never bound or connected, so neither of the watched events arises and each wait can only time
  // out.
  const SRTSOCKET socket = srt_socket();
  const int events = srt::SRT_EPOLL_READ | srt::SRT_EPOLL_ERROR;
  ASSERT_EQ(0, srt_epoll_add_usock(epoll, socket, &events));
  // No socket has the id -7, so an entry written by a failed wait would show.
  SRTSOCKET ready[2] = {-7, -7};
  int readyCount = 2;
  // A time-out of 0 looks once and returns, 20 really waits; both must end with the same error.
  for (int64_t timeoutMs : {int64_t{0}, int64_t{20}}) {
    srt_clear_last_error();
    EXPECT_EQ(-1, srt_epoll_wait(epoll, ready, &readyCount, nullptr, nullptr, timeoutMs, nullptr, nullptr, nullptr,
                                 nullptr))
        << timeoutMs;
    EXPECT_EQ(SRT_ETIMEOUT, srt_last_error_code(nullptr)) << timeoutMs;
    EXPECT_EQ(2, readyCount) << "a failed wait leaves the counts";
    EXPECT_EQ(-7, ready[0]);
  }
  EXPECT_EQ(0, srt_epoll_remove_usock(epoll, socket));
  EXPECT_EQ(0, srt_epoll_close(epoll));
  // Unlike a second close of a socket, which succeeds, a second close of an epoll id is an error.
  EXPECT_EQ(-1, srt_epoll_close(epoll));
  EXPECT_EQ(5013, srt_last_error_code(nullptr));
  srt_close_socket(socket);
}

TEST(SrtOptionLists, TakeOnlyTheOptionsAMemberMayCarry) {
  SRT_SOCKOPT_CONFIG* list = srt_config_create();
  ASSERT_NE(nullptr, list);
  const int ttl = 8;
  const int latency = 200;
  EXPECT_EQ(0, srt_config_add_option(list, srt::SRTO_IPTTL, &ttl, sizeof(ttl)));
  // Refused for the option itself, since its value is passed in the same form as the accepted one.
  EXPECT_EQ(-1, srt_config_add_option(list, srt::SRTO_LATENCY, &latency, sizeof(latency)));
  EXPECT_EQ(-1, srt_config_add_option(nullptr, srt::SRTO_IPTTL, &ttl, sizeof(ttl)));
  // Fatal on failure, because the next lines read the first entry; the count also shows that the
  // refused option was not added.
  ASSERT_EQ(1u, list->entries.size());
  EXPECT_EQ(srt::SRTO_IPTTL, list->entries[0].id);
  EXPECT_EQ(sizeof(ttl), list->entries[0].value.size());
  // The caller owns the list and has to free it with this call.
  srt_config_delete(list);
}

}  // namespace
