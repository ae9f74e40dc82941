// A caller and a listener connecting on loopback through the C interface: accept order, the
// backlog, addresses, the readiness epoll and the socket-set select report, the options a
// connection fixes, and a blocking connect that a close calls off.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "srtcore/api.h"
#include "srtcore/core.h"
#include "srtcore/handshake.h"
#include "srtcore/srt.h"
#include "zvmaf_await.h"
#include "zvmaf_udp_peer.h"

namespace {

class SrtLoopbackConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a congestion controller every connection is refused.
    srt::CUDT probe(nullptr);
    probe.open();
    if (probe.setupCC() == srt::REJ_CONGESTION) GTEST_SKIP() << "no congestion controller in this build";
    ASSERT_GE(srt_library_start(), 0);
    listener_ = srt_socket();
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, srt_bind(listener_, reinterpret_cast<sockaddr*>(&any), sizeof(any)));
    int length = sizeof(address_);
    ASSERT_EQ(0, srt_local_address(listener_, reinterpret_cast<sockaddr*>(&address_), &length));
  }

  void TearDown() override {
    if (listener_ != -1) srt_library_stop();
  }

  // A connected caller, or -1 with the failure's code in `code`.
  SRTSOCKET Connect(int* code = nullptr) {
    const SRTSOCKET caller = srt_socket();
    if (srt_connect(caller, reinterpret_cast<const sockaddr*>(&address_), sizeof(address_)) != 0) {
      if (code != nullptr) *code = srt_last_error_code(nullptr);
      return -1;
    }
    return caller;
  }

  // Whether the listener holds `count` sockets for accept, within 5 s.
  bool AwaitQueued(size_t count) {
    for (int i = 0; i < 5000; ++i) {
      {
        srt::SocketBusyGuard entry(srt::CUDTUnited::Instance().AcquireSocketById(listener_, false));
        if (!entry) return false;
        srt::MutexGuard lock(entry->acceptLock);
        if (entry->queuedForAccept.size() >= count) return true;
      }
      usleep(1000);
    }
    return false;
  }

  SRTSOCKET listener_ = -1;
  sockaddr_in address_{};
};

TEST_F(SrtLoopbackConnection, AcceptsTheLowestIdFirstAndKnowsBothAddresses) {
  ASSERT_EQ(0, srt_listen(listener_, 4));
  const SRTSOCKET first = Connect();
  ASSERT_NE(-1, first) << srt_last_error_message();
  const SRTSOCKET second = Connect();
  ASSERT_NE(-1, second) << srt_last_error_message();
  EXPECT_EQ(SRTS_CONNECTED, srt_socket_status(first));
  // A caller is connected once the listener's answer arrives, which the listener sends just
  // before it queues the new socket: the order is about two queued sockets, so wait for both.
  ASSERT_TRUE(AwaitQueued(2)) << "the listener did not queue both callers";

  std::vector<SRTSOCKET> accepted;
  for (int i = 0; i < 2; ++i) {
    sockaddr_in peer{};
    int length = sizeof(peer);
    const SRTSOCKET socket = srt_accept(listener_, reinterpret_cast<sockaddr*>(&peer), &length);
    ASSERT_NE(-1, socket) << srt_last_error_message();
    EXPECT_EQ(static_cast<int>(sizeof(sockaddr_in)), length);
    EXPECT_EQ(htonl(INADDR_LOOPBACK), peer.sin_addr.s_addr);
    EXPECT_EQ(SRTS_CONNECTED, srt_socket_status(socket));
    accepted.push_back(socket);
  }
  EXPECT_LT(accepted[0], accepted[1]) << "queued sockets are taken in ascending id order";

  // Four connected sockets are writable; room for two takes the two lowest ids.
  const int epoll = srt_epoll_create();
  const int writable = srt::SRT_EPOLL_WRITE;
  std::vector<SRTSOCKET> all = {first, second, accepted[0], accepted[1]};
  for (SRTSOCKET s : all) ASSERT_EQ(0, srt_epoll_add_usock(epoll, s, &writable));
  std::sort(all.begin(), all.end());
  SRTSOCKET ready[2] = {};
  int readyCount = 2;
  EXPECT_EQ(4, srt_epoll_wait(epoll, nullptr, nullptr, ready, &readyCount, 1000, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(2, readyCount);
  EXPECT_EQ(all[0], ready[0]);
  EXPECT_EQ(all[1], ready[1]);
  srt_epoll_close(epoll);

  // The caller's peer is the listener's port; the accepted socket's peer is the caller's.
  sockaddr_in callerPeer{};
  int length = sizeof(callerPeer);
  ASSERT_EQ(0, srt_peer_address(first, reinterpret_cast<sockaddr*>(&callerPeer), &length));
  EXPECT_EQ(address_.sin_port, callerPeer.sin_port);

  // Options a connection fixes are refused now; live ones are taken.
  const int latency = 300;
  EXPECT_EQ(-1, srt_set_option(first, srt::SRTO_LATENCY, &latency, sizeof(latency)));
  EXPECT_EQ(5002, srt_last_error_code(nullptr));
  const int64_t bandwidth = 10000000;
  EXPECT_EQ(0, srt_set_option(first, srt::SRTO_MAXBW, &bandwidth, sizeof(bandwidth)));

  for (SRTSOCKET s : accepted) EXPECT_EQ(0, srt_close_socket(s));
  EXPECT_EQ(0, srt_close_socket(first));
  EXPECT_EQ(0, srt_close_socket(second));
}

TEST_F(SrtLoopbackConnection, RefusesACallerPastTheBacklog) {
  ASSERT_EQ(0, srt_listen(listener_, 1));
  const SRTSOCKET first = Connect();
  ASSERT_NE(-1, first) << srt_last_error_message();
  int code = 0;
  const SRTSOCKET refused = srt_socket();
  ASSERT_EQ(-1, srt_connect(refused, reinterpret_cast<const sockaddr*>(&address_), sizeof(address_)));
  code = srt_last_error_code(nullptr);
  EXPECT_EQ(SRT_ECONNREJ, code);
  EXPECT_EQ(5, srt_get_reject_reason(refused)) << srt_reject_reason_text(srt_get_reject_reason(refused));
  srt_close_socket(refused);
  srt_close_socket(first);
}

TEST_F(SrtLoopbackConnection, ReportsAQueuedCallerAsReadableOnTheListener) {
  ASSERT_EQ(0, srt_listen(listener_, 4));
  const int epoll = srt_epoll_create();
  const int events = srt::SRT_EPOLL_READ | srt::SRT_EPOLL_ERROR;
  ASSERT_EQ(0, srt_epoll_add_usock(epoll, listener_, &events));
  const SRTSOCKET caller = Connect();
  ASSERT_NE(-1, caller) << srt_last_error_message();

  SRTSOCKET ready[4] = {};
  int readyCount = 4;
  ASSERT_EQ(1, srt_epoll_wait(epoll, ready, &readyCount, nullptr, nullptr, 5000, nullptr, nullptr, nullptr, nullptr))
      << srt_last_error_message();
  EXPECT_EQ(1, readyCount);
  EXPECT_EQ(listener_, ready[0]);

  const SRTSOCKET accepted = srt_accept(listener_, nullptr, nullptr);
  ASSERT_NE(-1, accepted);
  // The queue is empty again: the listener is no longer readable.
  readyCount = 4;
  EXPECT_EQ(-1, srt_epoll_wait(epoll, ready, &readyCount, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(SRT_ETIMEOUT, srt_last_error_code(nullptr));

  srt_epoll_close(epoll);
  srt_close_socket(accepted);
  srt_close_socket(caller);
}

// A reader blocked in srt_epoll_wait wakes when its socket becomes readable, with the one
// socket; a second reader blocked on another container is not woken by it.
TEST_F(SrtLoopbackConnection, AReadableSocketWakesItsEpollWaitAndNoOther) {
  // Without a delivery delay a message is readable as it arrives.
  const int latencyMs = 0;
  ASSERT_EQ(0, srt_set_option(listener_, srt::SRTO_LATENCY, &latencyMs, sizeof(latencyMs)));
  ASSERT_EQ(0, srt_listen(listener_, 4));
  SRTSOCKET callers[2];
  SRTSOCKET accepted[2];
  for (SRTSOCKET& caller : callers) {
    caller = srt_socket();
    ASSERT_EQ(0, srt_set_option(caller, srt::SRTO_LATENCY, &latencyMs, sizeof(latencyMs)));
    ASSERT_EQ(0, srt_connect(caller, reinterpret_cast<const sockaddr*>(&address_), sizeof(address_)))
        << srt_last_error_message();
  }
  // Each accepted socket paired with its caller by the caller's port.
  for (int i = 0; i < 2; ++i) {
    sockaddr_in peer{};
    int length = sizeof(peer);
    const SRTSOCKET socket = srt_accept(listener_, reinterpret_cast<sockaddr*>(&peer), &length);
    ASSERT_NE(-1, socket);
    sockaddr_in own{};
    length = sizeof(own);
    ASSERT_EQ(0, srt_local_address(callers[0], reinterpret_cast<sockaddr*>(&own), &length));
    accepted[own.sin_port == peer.sin_port ? 0 : 1] = socket;
  }
  const int events = srt::SRT_EPOLL_READ;
  int epolls[2];
  for (int i = 0; i < 2; ++i) {
    epolls[i] = srt_epoll_create();
    ASSERT_EQ(0, srt_epoll_add_usock(epolls[i], accepted[i], &events));
  }

  struct Reader {
    std::atomic<bool> returned{false};
    int result = 0;
    SRTSOCKET ready[2] = {-1, -1};
    std::chrono::steady_clock::time_point at;
  };
  Reader readers[2];
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&, i] {
      Reader& reader = readers[i];
      int count = 2;
      reader.result =
          srt_epoll_wait(epolls[i], reader.ready, &count, nullptr, nullptr, 20000, nullptr, nullptr, nullptr, nullptr);
      reader.at = std::chrono::steady_clock::now();
      reader.returned = true;
    });
  }
  // Whether a wait has blocked yet cannot be seen from outside; one that has not returns at
  // once with the same result.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(readers[0].returned || readers[1].returned);

  const auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(4, srt_sendmsg(callers[0], "ping", 4, -1, 1, 0));
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return readers[0].returned.load(); }, std::chrono::seconds(10)));
  std::printf("the reader woke %lld us after the send (transport and delivery included)\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::microseconds>(readers[0].at - sent).count()));
  EXPECT_EQ(1, readers[0].result) << srt_last_error_message();
  EXPECT_EQ(accepted[0], readers[0].ready[0]);
  EXPECT_FALSE(zvmaf_test::AwaitTrue([&] { return readers[1].returned.load(); }, std::chrono::milliseconds(200)))
      << "the unrelated reader returned";

  ASSERT_EQ(4, srt_sendmsg(callers[1], "pong", 4, -1, 1, 0));
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(1, readers[1].result) << srt_last_error_message();
  EXPECT_EQ(accepted[1], readers[1].ready[0]);
  for (int i = 0; i < 2; ++i) {
    srt_epoll_close(epolls[i]);
    srt_close_socket(accepted[i]);
    srt_close_socket(callers[i]);
  }
}

// The socket-set select: each set given comes back holding what is ready in it.
TEST_F(SrtLoopbackConnection, SelectReportsReadyAndBrokenSocketsInTheirSets) {
  using Sets = std::set<int32_t>;
  ASSERT_EQ(0, srt_listen(listener_, 4));
  const timeval zero{0, 0};

  // Nothing ready: one pass and one short wait, with no time-out as with a time-out of 0.
  for (const timeval* timeout : {static_cast<const timeval*>(nullptr), &zero}) {
    Sets read = {listener_};
    Sets exceptions = {listener_};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, srt::SocketApi::select(0, &read, nullptr, &exceptions, timeout));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(read.empty());
    EXPECT_TRUE(exceptions.empty()) << "only broken sockets are exceptions";
  }
  EXPECT_EQ(-1, srt::SocketApi::select(0, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(5003, srt_last_error_code(nullptr));

  // A connecting socket is writable; a listener with a caller waiting is readable.
  const SRTSOCKET silent = srt_socket();
  const bool off = false;
  ASSERT_EQ(0, srt_set_option(silent, srt::SRTO_RCVSYN, &off, sizeof(off)));
  sockaddr_in nobody = address_;
  nobody.sin_port = htons(static_cast<uint16_t>(ntohs(address_.sin_port) ^ 1));
  ASSERT_EQ(0, srt_connect(silent, reinterpret_cast<const sockaddr*>(&nobody), sizeof(nobody)));
  const SRTSOCKET caller = Connect();
  ASSERT_NE(-1, caller) << srt_last_error_message();
  ASSERT_TRUE(AwaitQueued(1));
  Sets read = {listener_};
  Sets write = {silent, caller};
  EXPECT_EQ(3, srt::SocketApi::select(0, &read, &write, nullptr, nullptr));
  EXPECT_EQ(Sets{listener_}, read);
  EXPECT_EQ((Sets{silent, caller}), write);

  // A message waiting makes the caller readable (and keeps it from the collector once broken).
  const SRTSOCKET accepted = srt_accept(listener_, nullptr, nullptr);
  ASSERT_NE(-1, accepted);
  ASSERT_EQ(4, srt_sendmsg(accepted, "ping", 4, -1, 1, 0));
  read = {caller};
  int ready = 0;
  for (int i = 0; i < 5000 && ready == 0; ++i, usleep(1000)) {
    read = {caller};
    ready = srt::SocketApi::select(0, &read, nullptr, nullptr, nullptr);
  }
  EXPECT_EQ(1, ready);
  EXPECT_EQ(Sets{caller}, read);

  // The listener's socket closes its end: the caller breaks, and shows in every set.
  ASSERT_EQ(0, srt_close_socket(accepted));
  bool broken = false;
  for (int i = 0; i < 5000 && !broken; ++i, usleep(1000)) broken = srt_socket_status(caller) == SRTS_BROKEN;
  ASSERT_TRUE(broken);
  read = write = {caller};
  Sets exceptions = {caller};
  EXPECT_EQ(3, srt::SocketApi::select(0, &read, &write, &exceptions, &zero));
  EXPECT_EQ(Sets{caller}, read);
  EXPECT_EQ(Sets{caller}, write);
  EXPECT_EQ(Sets{caller}, exceptions);

  // A closed socket cannot be asked about.
  read = {accepted};
  EXPECT_EQ(-1, srt::SocketApi::select(0, &read, nullptr, nullptr, nullptr));
  EXPECT_EQ(5004, srt_last_error_code(nullptr));
  srt_close_socket(caller);
  srt_close_socket(silent);
}

// The list form of select through the C interface: each id in the lists it is ready for, in
// the order asked and as far as each list has room; an id of no socket among the failed.
TEST_F(SrtLoopbackConnection, SelectListReportsEachIdWhereItIsReady) {
  using Ids = std::vector<SRTSOCKET>;
  ASSERT_EQ(0, srt_listen(listener_, 4));
  SRTSOCKET readable[4] = {};
  SRTSOCKET writable[4] = {};
  SRTSOCKET failed[4] = {};
  int readableCount = 4;
  int writableCount = 4;
  int failedCount = 4;
  auto select = [&](const Ids& ids, int64_t timeoutMs) {
    return srt_select_list(ids.data(), static_cast<int>(ids.size()), readable, &readableCount, writable,
                           &writableCount, failed, &failedCount, timeoutMs);
  };
  // Nothing ready: a negative time-out makes one pass.
  EXPECT_EQ(0, select({listener_}, -1));
  EXPECT_EQ(0, readableCount + writableCount + failedCount);
  EXPECT_EQ(-1, srt_select_list(&listener_, 1, nullptr, nullptr, writable, nullptr, nullptr, &failedCount, 0));
  EXPECT_EQ(SRT_EINVPARAM, srt_last_error_code(nullptr));

  const SRTSOCKET gone = srt_socket();
  ASSERT_EQ(0, srt_close_socket(gone));
  const SRTSOCKET caller = Connect();
  ASSERT_NE(-1, caller) << srt_last_error_message();
  ASSERT_TRUE(AwaitQueued(1));
  readableCount = writableCount = failedCount = 4;
  EXPECT_EQ(3, select({gone, listener_, caller}, 0));
  EXPECT_EQ(Ids{listener_}, Ids(readable, readable + readableCount));
  EXPECT_EQ(Ids{caller}, Ids(writable, writable + writableCount));
  EXPECT_EQ(Ids{gone}, Ids(failed, failed + failedCount));

  // A message makes the caller readable too; a list with room for one keeps the first.
  const SRTSOCKET accepted = srt_accept(listener_, nullptr, nullptr);
  ASSERT_NE(-1, accepted);
  ASSERT_EQ(4, srt_sendmsg(accepted, "ping", 4, -1, 1, 0));
  readableCount = 4;
  ASSERT_EQ(1, srt_select_list(&caller, 1, readable, &readableCount, nullptr, nullptr, nullptr, nullptr, 5000))
      << srt_last_error_message();
  readableCount = 4;
  writableCount = 1;
  failedCount = 4;
  EXPECT_EQ(3, select({caller, accepted}, 0));
  EXPECT_EQ(Ids{caller}, Ids(readable, readable + readableCount));
  EXPECT_EQ(Ids{caller}, Ids(writable, writable + writableCount));
  EXPECT_EQ(0, failedCount);
  srt_close_socket(accepted);
  srt_close_socket(caller);
}

// An id that is dead (closed, never made, or of a broken connection) is reported whichever
// lists the call gives: among the failed when that list is given, else in each list given, as
// a read or a write on it fails at once. No form waits out its time-out for it.
TEST_F(SrtLoopbackConnection, SelectListReportsADeadIdInEveryForm) {
  using Ids = std::vector<SRTSOCKET>;
  ASSERT_EQ(0, srt_listen(listener_, 4));
  const SRTSOCKET closed = srt_socket();
  ASSERT_EQ(0, srt_close_socket(closed));
  const SRTSOCKET neverMade = 0x3FFFFFF0;
  ASSERT_EQ(SRTS_NONEXIST, srt_socket_status(neverMade));
  const SRTSOCKET caller = Connect();
  ASSERT_NE(-1, caller) << srt_last_error_message();
  ASSERT_TRUE(AwaitQueued(1));
  const SRTSOCKET accepted = srt_accept(listener_, nullptr, nullptr);
  ASSERT_NE(-1, accepted);
  // A message left unread keeps the broken caller from the collector.
  ASSERT_EQ(4, srt_sendmsg(accepted, "ping", 4, -1, 1, 0));
  SRTSOCKET readable[1] = {};
  int readableCount = 1;
  ASSERT_EQ(1, srt_select_list(&caller, 1, readable, &readableCount, nullptr, nullptr, nullptr, nullptr, 5000));
  ASSERT_EQ(0, srt_close_socket(accepted));
  bool broken = false;
  for (int i = 0; i < 5000 && !broken; ++i, usleep(1000)) broken = srt_socket_status(caller) == SRTS_BROKEN;
  ASSERT_TRUE(broken);

  struct Form {
    const char* what;
    bool read;
    bool write;
    bool failed;
  };
  const Form forms[] = {
      {"read", true, false, false},          {"write", false, true, false},
      {"read and write", true, true, false}, {"read and failed", true, false, true},
      {"write and failed", false, true, true}, {"all three", true, true, true},
      {"failed", false, false, true},
  };
  for (const auto& [name, dead] : {std::pair<const char*, SRTSOCKET>{"closed", closed}, {"never made", neverMade},
                                   {"broken", caller}}) {
    for (const Form& form : forms) {
      SCOPED_TRACE(std::string(name) + " id, " + form.what);
      SRTSOCKET readable[4] = {};
      SRTSOCKET writable[4] = {};
      SRTSOCKET failed[4] = {};
      int readableCount = 4;
      int writableCount = 4;
      int failedCount = 4;
      const auto start = std::chrono::steady_clock::now();
      const int result = srt_select_list(&dead, 1, form.read ? readable : nullptr, form.read ? &readableCount : nullptr,
                                         form.write ? writable : nullptr, form.write ? &writableCount : nullptr,
                                         form.failed ? failed : nullptr, form.failed ? &failedCount : nullptr, 3000);
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      std::printf("[ %s id, %s ] %lld ms (time-out 3000 ms)\n", name, form.what, static_cast<long long>(ms.count()));
      const Ids reported = {dead};
      // What each list given ends with.
      const Ids none;
      if (form.failed) {
        EXPECT_EQ(1, result);
        EXPECT_EQ(reported, Ids(failed, failed + failedCount));
      } else {
        EXPECT_EQ(int{form.read} + int{form.write}, result);
      }
      const Ids inEach = form.failed ? none : reported;
      if (form.read) {
        EXPECT_EQ(inEach, Ids(readable, readable + readableCount));
      }
      if (form.write) {
        EXPECT_EQ(inEach, Ids(writable, writable + writableCount));
      }
    }
  }
  srt_close_socket(caller);
}

// A listener that refuses in the middle of accepting answers the caller with the reason, so
// the caller learns it at once instead of timing out.
TEST(SrtRefusedConnection, TellsTheCallerWhy) {
  ASSERT_GE(srt_library_start(), 0);
  const SRTSOCKET listener = srt_socket();
  const std::string passphrase = "a passphrase the caller lacks";
  ASSERT_EQ(0, srt_set_option(listener, srt::SRTO_PASSPHRASE, passphrase.data(), static_cast<int>(passphrase.size())));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, srt_bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
  int length = sizeof(address);
  ASSERT_EQ(0, srt_local_address(listener, reinterpret_cast<sockaddr*>(&address), &length));
  ASSERT_EQ(0, srt_listen(listener, 2));

  const SRTSOCKET caller = srt_socket();
  EXPECT_EQ(-1, srt_connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
  EXPECT_EQ(SRT_ECONNREJ, srt_last_error_code(nullptr)) << srt_last_error_message();
  EXPECT_EQ(srt::REJ_UNSECURE, srt_get_reject_reason(caller));

  const bool blocking = false;
  ASSERT_EQ(0, srt_set_option(listener, srt::SRTO_RCVSYN, &blocking, sizeof(blocking)));
  EXPECT_EQ(-1, srt_accept(listener, nullptr, nullptr)) << "nothing was queued";
  srt_library_stop();
}

// A listener that gave its port to the one caller it accepted (and closed) leaves a port that
// answers the next caller's INDUCTION with "backlog exceeded", instead of silence until that
// caller's time-out; the connection on the port goes on.
TEST_F(SrtLoopbackConnection, TheNextCallerLearnsThePlaceIsTakenOnceTheListenerHasGone) {
  ASSERT_EQ(0, srt_listen(listener_, 1));
  const SRTSOCKET first = Connect();
  ASSERT_NE(-1, first) << srt_last_error_message();
  const SRTSOCKET accepted = srt_accept(listener_, nullptr, nullptr);
  ASSERT_NE(-1, accepted);
  ASSERT_EQ(0, srt_close_socket(listener_));

  const SRTSOCKET second = srt_socket();
  const int timeoutMs = 10000;
  ASSERT_EQ(0, srt_set_option(second, srt::SRTO_CONNTIMEO, &timeoutMs, sizeof(timeoutMs)));
  EXPECT_EQ(-1, srt_connect(second, reinterpret_cast<const sockaddr*>(&address_), sizeof(address_)));
  EXPECT_EQ(SRT_ECONNREJ, srt_last_error_code(nullptr)) << srt_last_error_message();
  EXPECT_EQ(srt::REJ_BACKLOG, srt_get_reject_reason(second));

  ASSERT_EQ(4, srt_sendmsg(first, "ping", 4, -1, 1, 0));
  const int receiveTimeoutMs = 3000;
  ASSERT_EQ(0, srt_set_option(accepted, srt::SRTO_RECVTIMEO, &receiveTimeoutMs, sizeof(receiveTimeoutMs)));
  char buffer[1500];
  EXPECT_EQ(4, srt_recvmsg(accepted, buffer, sizeof(buffer))) << srt_last_error_message();
  srt_close_socket(second);
  srt_close_socket(first);
  srt_close_socket(accepted);
}

// A close from another thread ends a blocking connect at once, caller and rendezvous alike,
// instead of holding both calls until the attempt's deadline (here pushed far out, so that
// only the close can end it within the bound): the connect fails as closed, with the close
// as its reason.
TEST(SrtBlockingConnect, ACloseFromAnotherThreadEndsIt) {
  ASSERT_GE(srt_library_start(), 0);
  for (const bool rendezvous : {false, true}) {
    SCOPED_TRACE(rendezvous ? "rendezvous" : "caller");
    // A peer that never answers, so that the attempt would run to its deadline.
    zvmaf_test::UdpPeer silent;
    ASSERT_TRUE(silent.bound());
    const sockaddr_in peer = silent.address();

    const SRTSOCKET socket = srt_socket();
    const int timeoutMs = 20000;
    ASSERT_EQ(0, srt_set_option(socket, srt::SRTO_CONNTIMEO, &timeoutMs, sizeof(timeoutMs)));
    if (rendezvous) {
      ASSERT_EQ(0, srt_set_option(socket, srt::SRTO_RENDEZVOUS, &rendezvous, sizeof(rendezvous)));
      sockaddr_in local{};
      local.sin_family = AF_INET;
      local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ASSERT_EQ(0, srt_bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof(local)));
    }

    std::atomic<bool> returned{false};
    int result = 0;
    int code = 0;
    int reason = 0;
    std::chrono::steady_clock::time_point connectEnd;
    std::thread connecting([&] {
      result = srt_connect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof(peer));
      code = srt_last_error_code(nullptr);
      reason = srt_get_reject_reason(socket);
      connectEnd = std::chrono::steady_clock::now();
      returned = true;
    });
    // The attempt runs once its first request reached the peer.
    std::string request;
    ASSERT_TRUE(silent.Receive(request));
    EXPECT_EQ(SRTS_CONNECTING, srt_socket_status(socket));
    EXPECT_FALSE(returned);

    const auto closeStart = std::chrono::steady_clock::now();
    EXPECT_EQ(0, srt_close_socket(socket));
    const auto closeEnd = std::chrono::steady_clock::now();
    connecting.join();
    const auto closeMs = std::chrono::duration_cast<std::chrono::milliseconds>(closeEnd - closeStart).count();
    const auto connectMs = std::chrono::duration_cast<std::chrono::milliseconds>(connectEnd - closeStart).count();
    std::printf("%s: srt_close_socket took %lld ms, the connect returned %lld ms after the close began\n",
                rendezvous ? "rendezvous" : "caller", static_cast<long long>(closeMs),
                static_cast<long long>(connectMs));
    EXPECT_EQ(-1, result);
    EXPECT_EQ(SRT_ESCLOSED, code);
    EXPECT_EQ(srt::REJ_CLOSE, reason);
    EXPECT_LT(closeMs, 5000);
    EXPECT_LT(connectMs, 5000);
  }
  srt_library_stop();
}

}  // namespace
