#include "srtcore/epoll.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <tuple>

#include "log_capture.h"
#include "manual_time_source.h"
#include "srtcore/common.h"
#include "zvmaf_await.h"
#include "zvmaf_udp_peer.h"

namespace {

using srt::CEPoll;

// The error code a call throws, or its result.
int EpollCode(const std::function<int()>& call) {
  try {
    return call();
  } catch (const srt::CUDTException& e) {
    return e.GetErrorCode();
  }
}

// Runs `call` here while another thread moves the library's manual clock on in 10 ms steps;
// gives the call's code and how much manual time had passed when it returned.
std::pair<int, int64_t> EpollCodeOnManualTime(srt_test::ManualTimeSource& time,
                                              const std::function<int()>& call) {
  std::atomic<bool> done{false};
  const srt::TimePoint before = time.Now();
  std::thread mover([&] {
    for (int i = 0; i < 10000 && !done.load(); ++i) {
      time.AdvanceMS(10);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const int code = EpollCode(call);
  const int64_t passed = srt::Clock::ToMilliseconds(time.Now() - before);
  done = true;
  mover.join();
  return {code, passed};
}

const int32_t kEpollRead = srt::SRT_EPOLL_READ;
const int32_t kEpollWrite = srt::SRT_EPOLL_WRITE;
const int32_t kEpollError = srt::SRT_EPOLL_ERROR;

TEST(SrtEpoll, UnknownContainerIsAnInvalidEpollId) {
  srt_test::SrtLogCapture log;
  CEPoll epoll;
  std::set<int32_t> ready;
  srt::EpollEventPair pairs[2];
  const std::function<int()> calls[] = {
      [&] { return epoll.releaseContainer(42); },
      [&] { return epoll.clearSocketSubscriptions(42); },
      [&] { return epoll.update_usock(42, 5, &kEpollRead); },
      [&] { return epoll.addSystemSocket(42, 3); },
      [&] { return epoll.removeSystemSocket(42, 3); },
      [&] { return epoll.updateSystemSocket(42, 3, nullptr); },
      [&] { return epoll.setContainerFlags(42, -1); },
      [&] { return epoll.wait(42, &ready, nullptr, 0, nullptr, nullptr); },
      [&] { return epoll.waitEvents(42, pairs, 2, 0); },
  };
  for (const auto& call : calls) EXPECT_EQ(5013, EpollCode(call));
  EXPECT_TRUE(log.Has("EID:42 INVALID."));
  EXPECT_STREQ("Operation not supported: Invalid epoll ID", srt::CUDTException(5, 13, 0).what());
}

TEST(SrtEpoll, NothingToWaitForAndBadParameters) {
  srt_test::SrtLogCapture log;
  CEPoll epoll;
  CEPoll::EpollContainer* container = nullptr;
  const int id = epoll.createContainer(&container);
  EXPECT_EQ(1, id);  // ids start at 1
  std::set<int32_t> read, write;
  std::set<int64_t> systemRead, systemWrite;
  srt::EpollEventPair pairs[2];
  std::map<int32_t, int32_t> map;
  EXPECT_EQ(5014, EpollCode([&] { return epoll.wait(id, &read, &write, 0, nullptr, nullptr); }));
  EXPECT_TRUE(log.Has("EID:1 no sockets to check, this would deadlock"));
  EXPECT_EQ(5014, EpollCode([&] { return epoll.waitEvents(id, pairs, 2, 0); }));
  EXPECT_EQ(5014, EpollCode([&] { return epoll.swait(*container, map, -1, true); }));
  EXPECT_EQ(-1, EpollCode([&] { return epoll.swait(*container, map, -1, false); }));
  EXPECT_EQ(5014, EpollCode([&] { return epoll.swait(*container, map, 0, false); }));

  const int32_t onlyEdge = srt::SRT_EPOLL_ET;
  EXPECT_EQ(5003, EpollCode([&] { return epoll.update_usock(id, 7, &onlyEdge); }));
  EXPECT_TRUE(log.Has("srt_epoll_update_usock: Specified only SRT_EPOLL_ET flag, but no event "
                      "flag. Error."));
  EXPECT_EQ(5003, EpollCode([&] { return epoll.wait(id, nullptr, nullptr, -1, nullptr, nullptr); }));
  EXPECT_EQ(5003, EpollCode([&] { return epoll.waitEvents(id, pairs, -1, 0); }));
  EXPECT_EQ(5003, EpollCode([&] { return epoll.waitEvents(id, nullptr, 1, 0); }));

  // Output required: the sets for every kind of socket the container holds.
  ASSERT_EQ(0, epoll.update_usock(id, 7, nullptr));
  EXPECT_EQ(0, epoll.setContainerFlags(id, srt::SRT_EPOLL_REQUIRE_OUTPUT));
  EXPECT_EQ(5003, EpollCode([&] { return epoll.wait(id, &read, nullptr, 0, nullptr, nullptr); }));
  EXPECT_EQ(5003, EpollCode([&] { return epoll.waitEvents(id, nullptr, 0, 0); }));
  ASSERT_EQ(0, epoll.addSystemSocket(id, 0));
  EXPECT_EQ(5003, EpollCode([&] { return epoll.wait(id, &read, &write, 0, &systemRead, nullptr); }));
  EXPECT_EQ(5003, EpollCode([&] { return epoll.waitEvents(id, pairs, 2, 0); }));
  EXPECT_EQ(5003, EpollCode([&] { return epoll.swait(*container, map, 0, false); }));

  EXPECT_EQ(srt::SRT_EPOLL_REQUIRE_OUTPUT, epoll.setContainerFlags(id, srt::SRT_EPOLL_ALLOW_EMPTY));
  EXPECT_EQ(3, epoll.setContainerFlags(id, -1));
  EXPECT_EQ(3, epoll.setContainerFlags(id, 0));
  EXPECT_EQ(0, epoll.setContainerFlags(id, -1));
  EXPECT_EQ(0, epoll.releaseContainer(id));
  EXPECT_EQ(5013, EpollCode([&] { return epoll.releaseContainer(id); }));
}

TEST(SrtEpoll, ContainerIdsWrapToZero) {
  CEPoll epoll(0x7FFFFFFD);
  EXPECT_EQ(0x7FFFFFFE, epoll.createContainer());
  EXPECT_EQ(0, epoll.createContainer());
  EXPECT_EQ(1, epoll.createContainer());
}

TEST(SrtEpoll, LevelAndEdgeTriggeredEvents) {
  CEPoll epoll;
  const int id = epoll.createContainer();
  std::set<int> subscribed{id};
  const int32_t readEdge = srt::SRT_EPOLL_READ | srt::SRT_EPOLL_ET;
  ASSERT_EQ(0, epoll.update_usock(id, 10, nullptr));  // read, write, error, level-triggered
  ASSERT_EQ(0, epoll.update_usock(id, 11, &readEdge));
  EXPECT_EQ(1, epoll.update_events(10, subscribed, srt::SRT_EPOLL_READ, true));
  EXPECT_EQ(1, epoll.update_events(11, subscribed, srt::SRT_EPOLL_READ, true));
  EXPECT_EQ(0, epoll.update_events(11, subscribed, srt::SRT_EPOLL_READ, true));  // no change
  std::set<int32_t> read;
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(round == 0 ? 2 : 1, EpollCode([&] {
                return epoll.wait(id, &read, nullptr, 0, nullptr, nullptr);
              })) << round;
    EXPECT_EQ(1u, read.count(10));
    EXPECT_EQ(round == 0 ? 1u : 0u, read.count(11)) << "edge-triggered: once";
  }
  // The engine clears the level-triggered event; nothing is left to report.
  EXPECT_EQ(1, epoll.update_events(10, subscribed, srt::SRT_EPOLL_READ, false));
  EXPECT_EQ(6003, EpollCode([&] { return epoll.wait(id, &read, nullptr, 0, nullptr, nullptr); }));

  // A broken socket raises read, write and error: it is in both sets.
  EXPECT_EQ(1, epoll.update_events(10, subscribed, 13, true));
  std::set<int32_t> write;
  EXPECT_EQ(2, epoll.wait(id, &read, &write, 0, nullptr, nullptr));
  EXPECT_EQ(1u, read.count(10));
  EXPECT_EQ(1u, write.count(10));
}

TEST(SrtEpoll, NoticesWaitForTheSetsThatReportThem) {
  CEPoll epoll;
  const int id = epoll.createContainer();
  std::set<int> subscribed{id};
  const int32_t writeEdge = srt::SRT_EPOLL_WRITE | srt::SRT_EPOLL_ET;
  ASSERT_EQ(0, epoll.update_usock(id, 20, &kEpollWrite));
  ASSERT_EQ(0, epoll.update_usock(id, 21, &writeEdge));
  ASSERT_EQ(0, epoll.update_usock(id, 22, &kEpollRead));
  epoll.update_events(20, subscribed, srt::SRT_EPOLL_WRITE, true);
  epoll.update_events(21, subscribed, srt::SRT_EPOLL_WRITE, true);
  epoll.update_events(22, subscribed, srt::SRT_EPOLL_READ, true);
  // A read-only wait reports neither writer, but the edge-triggered one is spent by the visit.
  std::set<int32_t> read;
  EXPECT_EQ(1, epoll.wait(id, &read, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(std::set<int32_t>{22}, read);
  srt::EpollEventPair pairs[3];
  EXPECT_EQ(2, epoll.waitEvents(id, pairs, 2, 0));
  EXPECT_EQ(20, pairs[0].socketId);
  EXPECT_EQ(srt::SRT_EPOLL_WRITE, pairs[0].events);
  EXPECT_EQ(22, pairs[1].socketId);

  // Three pending, room for two: two written, size + 1 returned, the third still pending.
  epoll.update_events(21, subscribed, srt::SRT_EPOLL_WRITE, false);
  epoll.update_events(21, subscribed, srt::SRT_EPOLL_WRITE, true);
  EXPECT_EQ(3, epoll.waitEvents(id, pairs, 2, 0));
  EXPECT_EQ(3, epoll.waitEvents(id, pairs, 3, 0));
  EXPECT_EQ(21, pairs[2].socketId);
  EXPECT_EQ(2, epoll.waitEvents(id, pairs, 3, 0));  // the edge-triggered one was spent
  EXPECT_EQ(1, epoll.waitEvents(id, nullptr, 0, 0));  // something pending, nothing written

  // Narrowing a subscription drops the events it no longer watches from the pending notice.
  ASSERT_EQ(0, epoll.update_usock(id, 20, &kEpollRead));
  ASSERT_EQ(1, epoll.waitEvents(id, pairs, 3, 0));
  EXPECT_EQ(22, pairs[0].socketId);
  // An empty mask removes the subscription; the engine's events then strike nothing.
  const int32_t none = 0;
  ASSERT_EQ(0, epoll.update_usock(id, 22, &none));
  srt_test::SrtLogCapture log;
  EXPECT_EQ(0, epoll.update_events(22, subscribed, srt::SRT_EPOLL_READ, true));
  EXPECT_TRUE(log.Has("epoll/update: IPE: update struck E1 which is NOT SUBSCRIBED to @22"));
}

TEST(SrtEpoll, EngineEventsAreCheckedAndStaleContainersForgotten) {
  srt_test::SrtLogCapture log;
  CEPoll epoll;
  const int kept = epoll.createContainer();
  const int gone = epoll.createContainer();
  std::set<int> subscribed{kept, gone};
  ASSERT_EQ(0, epoll.update_usock(kept, 30, nullptr));
  ASSERT_EQ(0, epoll.update_usock(gone, 30, nullptr));
  for (int32_t bad : {static_cast<int32_t>(srt::SRT_EPOLL_ET), 32, 2}) {
    EXPECT_EQ(-1, epoll.update_events(30, subscribed, bad, true)) << bad;
  }
  EXPECT_TRUE(log.Has("epoll/update: IPE: 'events' parameter shall not contain special flags!"));
  ASSERT_EQ(0, epoll.releaseContainer(gone));
  EXPECT_EQ(1, epoll.update_events(30, subscribed, srt::SRT_EPOLL_ERROR, true));
  EXPECT_EQ(std::set<int>{kept}, subscribed);

  // Withdrawn events leave the notices; a subscription that watches nothing more goes.
  CEPoll::EpollContainer* container = nullptr;
  const int id = epoll.createContainer(&container);
  std::set<int> one{id};
  ASSERT_EQ(0, epoll.update_usock(id, 40, &kEpollError));
  ASSERT_EQ(0, epoll.update_usock(id, 41, nullptr));
  epoll.update_events(40, one, srt::SRT_EPOLL_ERROR, true);
  epoll.update_events(41, one, srt::SRT_EPOLL_ERROR | srt::SRT_EPOLL_READ, true);
  epoll.clear_ready_usocks(*container, srt::SRT_EPOLL_ERROR);
  EXPECT_FALSE(epoll.hasNoSubscriptions(*container));
  std::map<int32_t, int32_t> ready;
  EXPECT_EQ(1, epoll.swait(*container, ready, 0, false));
  EXPECT_EQ((std::map<int32_t, int32_t>{{41, srt::SRT_EPOLL_READ}}), ready);
  EXPECT_EQ(0, epoll.update_events(40, one, srt::SRT_EPOLL_READ, true));  // 40 is gone
  epoll.clear_ready_usocks(*container, 64);
  EXPECT_TRUE(log.Has("CEPoll::clear_ready_usocks: IPE, event flags exceed event types: 64"));
  EXPECT_EQ(0, epoll.clearSocketSubscriptions(id));
  EXPECT_TRUE(epoll.hasNoSubscriptions(*container));
}

TEST(SrtEpoll, SystemSocketsArePolled) {
  CEPoll epoll;
  const int id = epoll.createContainer();
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ASSERT_EQ(0, epoll.addSystemSocket(id, fd));
  ASSERT_EQ(0, epoll.addSystemSocket(id, fd));  // once only
  std::set<int64_t> systemRead, systemWrite;
  // Writable at once, not yet readable.
  EXPECT_EQ(1, epoll.wait(id, nullptr, nullptr, 0, &systemRead, &systemWrite));
  EXPECT_TRUE(systemRead.empty());
  EXPECT_EQ(std::set<int64_t>{fd}, systemWrite);
  ASSERT_EQ(1, ::sendto(fd, "x", 1, 0, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
  EXPECT_EQ(2, epoll.wait(id, nullptr, nullptr, 5000, &systemRead, &systemWrite));
  EXPECT_EQ(std::set<int64_t>{fd}, systemRead);
  ASSERT_EQ(0, epoll.removeSystemSocket(id, fd));
  ::close(fd);
}

TEST(SrtEpoll, TimeOutsRunOnTheLibraryClock) {
  srt_test::ScopedManualTime time;
  CEPoll epoll;
  CEPoll::EpollContainer* container = nullptr;
  const int id = epoll.createContainer(&container);
  std::set<int32_t> read;
  srt::EpollEventPair pairs[1];
  std::map<int32_t, int32_t> ready;

  // An empty container may be waited on once allowed: 100 ms, then the time-out.
  epoll.setContainerFlags(id, srt::SRT_EPOLL_ALLOW_EMPTY);
  auto [code, passed] = EpollCodeOnManualTime(time.source(), [&] {
    return epoll.wait(id, &read, nullptr, 100, nullptr, nullptr);
  });
  EXPECT_EQ(6003, code);
  EXPECT_GE(passed, 100);

  // A read set only, a writer ready: not reported, 250 ms, the time-out.
  epoll.setContainerFlags(id, 0);
  ASSERT_EQ(0, epoll.update_usock(id, 50, nullptr));
  std::set<int> subscribed{id};
  epoll.update_events(50, subscribed, srt::SRT_EPOLL_WRITE, true);
  std::tie(code, passed) = EpollCodeOnManualTime(time.source(), [&] {
    return epoll.wait(id, &read, nullptr, 250, nullptr, nullptr);
  });
  EXPECT_EQ(6003, code);
  EXPECT_GE(passed, 250);
  // No output set at all: only the time-out can end it.
  std::tie(code, passed) = EpollCodeOnManualTime(time.source(), [&] {
    return epoll.wait(id, nullptr, nullptr, 50, nullptr, nullptr);
  });
  EXPECT_EQ(6003, code);
  EXPECT_GE(passed, 50);

  // The writer's level-triggered notice stayed pending.
  ASSERT_EQ(1, epoll.waitEvents(id, pairs, 1, 0));
  EXPECT_EQ(50, pairs[0].socketId);
  epoll.update_events(50, subscribed, srt::SRT_EPOLL_WRITE, false);
  std::tie(code, passed) = EpollCodeOnManualTime(time.source(), [&] {
    return epoll.waitEvents(id, pairs, 1, 80);
  });
  EXPECT_EQ(0, code);
  EXPECT_GE(passed, 80);
  std::tie(code, passed) = EpollCodeOnManualTime(time.source(), [&] {
    return epoll.swait(*container, ready, 30, true);
  });
  EXPECT_EQ(6003, code);
  EXPECT_GE(passed, 30);
  EXPECT_EQ(0, epoll.swait(*container, ready, 0, false));
}

// Each wait sleeps until what it waits for happens: a blocked wait with no time-out ends on
// the change that concerns its container (or its socket ids), and only then. A wait missing
// its wake would never return here.
TEST(SrtEpoll, ABlockedWaitEndsOnTheChangeThatConcernsIt) {
  // A system socket that nothing is sent to.
  zvmaf_test::UdpPeer quiet;
  ASSERT_TRUE(quiet.bound());
  const int fd = quiet.fd();
  struct Case {
    const char* name;
    bool withSystemSocket;  // waits in poll over it and its wake-up descriptor
    std::function<void(CEPoll&, int)> change;
    int code;  // what the wait gives
  };
  const Case cases[] = {
      {"an event of a subscribed socket", false,
       [](CEPoll& epoll, int id) {
         std::set<int> subscribed{id};
         epoll.update_events(50, subscribed, srt::SRT_EPOLL_READ, true);
       },
       1},
      {"the same beside a system socket", true,
       [](CEPoll& epoll, int id) {
         std::set<int> subscribed{id};
         epoll.update_events(50, subscribed, srt::SRT_EPOLL_READ, true);
       },
       1},
      {"the last subscription removed", false,
       [](CEPoll& epoll, int id) {
         const int32_t none = 0;
         epoll.update_usock(id, 50, &none);
       },
       5014},
      {"the container released", false, [](CEPoll& epoll, int id) { epoll.releaseContainer(id); }, 5013},
      {"the container released beside a system socket", true,
       [](CEPoll& epoll, int id) { epoll.releaseContainer(id); }, 5013},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CEPoll epoll;
    const int id = epoll.createContainer();
    const int other = epoll.createContainer();
    ASSERT_EQ(0, epoll.update_usock(id, 50, &kEpollRead));
    ASSERT_EQ(0, epoll.update_usock(other, 60, &kEpollRead));
    if (c.withSystemSocket) {
      ASSERT_EQ(0, epoll.addSystemSocket(id, fd));
    }
    std::atomic<int> code{0};
    std::atomic<int> otherCode{0};
    std::thread waiter([&] {
      std::set<int32_t> read;
      std::set<int64_t> systemRead;
      code = EpollCode([&] { return epoll.wait(id, &read, nullptr, -1, c.withSystemSocket ? &systemRead : nullptr, nullptr); });
    });
    std::thread unrelated([&] {
      std::set<int32_t> read;
      otherCode = EpollCode([&] { return epoll.wait(other, &read, nullptr, -1, nullptr, nullptr); });
    });
    c.change(epoll, id);
    EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return code.load() != 0; }, std::chrono::seconds(10)));
    if (code.load() == 0) {
      // Let it go, so that the test ends.
      std::set<int> subscribed{id};
      epoll.update_events(50, subscribed, srt::SRT_EPOLL_READ, true);
    }
    waiter.join();
    EXPECT_EQ(c.code, code.load());
    EXPECT_EQ(0, otherCode.load()) << "the other container's wait returned";
    std::set<int> subscribed{other};
    epoll.update_events(60, subscribed, srt::SRT_EPOLL_READ, true);
    unrelated.join();
    EXPECT_EQ(1, otherCode.load());
  }
}

TEST(SrtEpoll, ASocketWaiterWakesOnItsOwnSocketsOnly) {
  CEPoll epoll;
  srt::SocketWaiter waiter(epoll, {7, 8});
  std::set<int> none;
  epoll.update_events(9, none, srt::SRT_EPOLL_READ, true);
  // Not woken by socket 9: the deadline ends it.
  EXPECT_FALSE(waiter.WaitUntil(srt::Clock::Now() + srt::Clock::FromMilliseconds(1)));
  // A change before the wait is kept for it.
  epoll.update_events(8, none, srt::SRT_EPOLL_WRITE, false);
  EXPECT_TRUE(waiter.WaitUntil(srt::TimePoint()));
  std::atomic<bool> woken{false};
  std::thread waiting([&] {
    // A wait may end spuriously; the wake is kept until one sees it.
    for (int i = 0; i < 1000 && !woken; ++i) woken = waiter.WaitUntil(srt::TimePoint());
  });
  epoll.wakeSocketWaiters(7);
  waiting.join();
  EXPECT_TRUE(woken.load());
}

}  // namespace
