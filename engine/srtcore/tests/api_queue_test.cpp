// The send schedule's order, the receive queue's store for blocking connects, and the receive
// worker's waits on a quiet connection.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "manual_time_source.h"
#include "srt_end_to_end.h"
#include "srtcore/api.h"
#include "srtcore/core.h"
#include "srtcore/handshake.h"
#include "srtcore/packet.h"
#include "srtcore/queue.h"
#include "srtcore/srt.h"
#include "zvmaf_await.h"
#include "zvmaf_free_port.h"

namespace {

struct QueueTestEngines {
  explicit QueueTestEngines(int count) {
    for (int i = 0; i < count; ++i) {
      engines.push_back(std::make_unique<srt::CUDT>(nullptr));
      engines.back()->open();
    }
  }
  srt::CUDT* operator[](size_t i) { return engines[i].get(); }
  std::vector<std::unique_ptr<srt::CUDT>> engines;
};

TEST(SrtSendSchedule, PopsEnginesInTimeOrderAndNeverMovesOneLater) {
  srt_test::ScopedManualTime time;
  srt::SleepTimer timer;
  srt::SendSchedule schedule(&timer);
  QueueTestEngines e(6);
  const srt::TimePoint now = time->Now();
  auto at = [&](int64_t ms) { return now + srt::Clock::FromMilliseconds(ms); };

  schedule.update(e[0], false, at(30));
  schedule.update(e[1], false, at(10));
  schedule.update(e[2], false, at(20));
  schedule.update(e[3], false, at(10));  // equal to the root: stays below it
  schedule.update(e[4], false, at(50));
  schedule.update(e[5], false, at(40));
  EXPECT_EQ(at(10), schedule.nextTime());

  schedule.update(e[4], true, at(5));   // earlier: moves up to the root
  schedule.update(e[0], true, at(60));  // later: keeps its time
  schedule.update(e[2], false, at(1));  // no reschedule asked: nothing changes
  EXPECT_EQ(at(5), schedule.nextTime());

  schedule.remove(e[5]);
  EXPECT_EQ(-1, e[5]->sendScheduleEntry()->heapPosition);

  EXPECT_EQ(nullptr, schedule.pop()) << "nothing is due before its time";
  time->AdvanceMS(5);
  std::vector<srt::CUDT*> order;
  std::vector<srt::TimePoint> times;
  time->AdvanceMS(100);
  while (srt::CUDT* next = schedule.pop()) {
    order.push_back(next);
    times.push_back(next->sendScheduleEntry()->scheduled);
  }
  // The two engines due at 10 ms may leave in either order.
  ASSERT_EQ(5u, order.size());
  EXPECT_EQ(e[4], order[0]);
  EXPECT_EQ((std::set<srt::CUDT*>{e[1], e[3]}), (std::set<srt::CUDT*>{order[1], order[2]}));
  EXPECT_EQ(e[2], order[3]);
  EXPECT_EQ(e[0], order[4]);
  const std::vector<srt::TimePoint> expectedTimes = {at(5), at(10), at(10), at(20), at(30)};
  EXPECT_EQ(expectedTimes, times);
  EXPECT_TRUE(schedule.nextTime().IsZero());
}

TEST(SrtSendSchedule, GrowsPastItsFirstCapacityAndKeepsTheOrder) {
  srt_test::ScopedManualTime time;
  srt::SleepTimer timer;
  srt::SendSchedule schedule(&timer);
  const int count = 600;
  QueueTestEngines e(count);
  const srt::TimePoint now = time->Now();
  for (int i = 0; i < count; ++i) {
    // A scrambled order of times.
    schedule.update(e[static_cast<size_t>(i)], false, now + srt::Clock::FromMicroseconds((i * 7919) % count));
  }
  time->AdvanceMS(1);
  srt::TimePoint last;
  int popped = 0;
  while (srt::CUDT* next = schedule.pop()) {
    EXPECT_FALSE(next->sendScheduleEntry()->scheduled < last);
    last = next->sendScheduleEntry()->scheduled;
    ++popped;
  }
  EXPECT_EQ(count, popped);
}

// The receive worker's records of its connected engines: an engine handed in a second time,
// or touched before it was taken in, stays one record, so that taking it out leaves nothing
// of it behind for the collector to free under the worker.
TEST(SrtReceiveCheckList, AnEngineTakenInTwiceStaysOneRecordAndLeavesWhole) {
  srt_test::ScopedManualTime time;
  QueueTestEngines e(3);
  srt::ReceiveCheckList list;
  auto order = [&list] {
    std::vector<srt::CUDT*> engines;
    for (srt::ReceiveCheckEntry* r = list.first(); r != nullptr && engines.size() < 8; r = r->next) {
      engines.push_back(r->engine);
    }
    return engines;
  };
  list.update(e[2]);  // not taken in yet: nothing to move
  list.insert(e[0]);
  list.insert(e[1]);
  list.insert(e[0]);
  EXPECT_EQ((std::vector<srt::CUDT*>{e[1], e[0]}), order());
  list.remove(e[0]);
  list.remove(e[0]);
  EXPECT_EQ((std::vector<srt::CUDT*>{e[1]}), order());
  EXPECT_FALSE(e[0]->receiveCheckEntry()->linked);
  list.remove(e[1]);
  EXPECT_EQ(nullptr, list.first());

  srt::SocketIdHash hash;
  hash.init(4);
  hash.insert(7, e[0]);
  hash.insert(7, e[0]);
  hash.insert(11, e[1]);
  hash.remove(7);
  EXPECT_EQ(nullptr, hash.lookup(7));
  EXPECT_EQ(e[1], hash.lookup(11));
}

TEST(SrtReceiveQueueStore, KeepsSeventeenPacketsPerConnectorAndRefusesShortBuffers) {
  srt_test::ScopedManualTime time;
  srt::ReceiveQueue queue;
  for (int i = 0; i < 20; ++i) {
    srt::Packet packet;
    packet.AllocatePayload(8);
    packet.SetSequenceNumber(i);
    queue.storeForConnector(5, packet);
  }
  std::vector<char> room(8);
  srt::Packet small;
  std::vector<char> tiny(4);
  small.SetPayload(tiny.data(), tiny.size());
  EXPECT_EQ(-1, queue.receiveStored(5, small)) << "a buffer shorter than the packet";

  int taken = 0;
  for (;;) {
    srt::Packet out;
    out.SetPayload(room.data(), room.size());
    // The wait for a packet that is not there ends when the clock passes a second.
    std::atomic<bool> returned{false};
    std::thread advance;
    if (taken == 17) {
      advance = std::thread([&time, &returned] {
        while (!returned) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          time->AdvanceMS(1001);
        }
      });
    }
    const int length = queue.receiveStored(5, out);
    returned = true;
    if (advance.joinable()) advance.join();
    if (length < 0) {
      EXPECT_EQ(-1, static_cast<int32_t>(out.GetLength()));
      break;
    }
    EXPECT_EQ(8, length);
    EXPECT_EQ(taken, out.GetSequenceNumber());
    ++taken;
  }
  EXPECT_EQ(17, taken);
}

// A stream of datagrams for no known socket, from a foreign address, keeps the receive worker
// busy without a pause; the due work of the port (here a connect attempt's deadline) is done
// all the same.
TEST(SrtReceiveQueueDispatch, StrayDatagramsHoldNoDueWorkBack) {
  srt_test::ScopedManualTime time;
  ASSERT_GE(srt_library_start(), 0);
  const SRTSOCKET caller = srt_socket();
  const bool blocking = false;
  ASSERT_EQ(0, srt_set_option(caller, srt::SRTO_RCVSYN, &blocking, sizeof(blocking)));
  sockaddr_in silent{};
  silent.sin_family = AF_INET;
  silent.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  silent.sin_port = htons(zvmaf_test::FreePort(SOCK_DGRAM));
  ASSERT_EQ(0, srt_connect(caller, reinterpret_cast<sockaddr*>(&silent), sizeof(silent)));
  EXPECT_EQ(SRTS_CONNECTING, srt_socket_status(caller));
  sockaddr_in own{};
  int length = sizeof(own);
  ASSERT_EQ(0, srt_local_address(caller, reinterpret_cast<sockaddr*>(&own), &length));
  own.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

  std::atomic<bool> flooding{true};
  std::thread flood([&] {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    uint32_t datagram[4] = {htonl(5), 0, 0, htonl(0x12345)};  // a data packet for socket 0x12345
    while (flooding) {
      ::sendto(fd, datagram, sizeof(datagram), 0, reinterpret_cast<sockaddr*>(&own), sizeof(own));
      // Faster than the worker drains them: the socket's buffer never runs empty.
    }
    ::close(fd);
  });
  // Past the 3 s connect time-out while the stream goes on.
  for (int i = 0; i < 32; ++i) {
    time->AdvanceMS(100);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const bool broken = zvmaf_test::AwaitTrue([&] { return srt_socket_status(caller) == SRTS_BROKEN; },
                                            std::chrono::seconds(5));
  flooding = false;
  flood.join();
  EXPECT_TRUE(broken);
  EXPECT_EQ(srt::REJ_TIMEOUT, srt_get_reject_reason(caller));
  srt_close_socket(caller);
  srt_library_stop();
}

// On the steady clock, an idle connected pair: the caller's receive worker wakes a few times a
// second (the peer's keep-alive, its own, its expiry steps), not every 10 ms as it did; a
// message given to send on the quiet connection wakes it at once, since the wait it is in was
// chosen for the timers of a quiet connection only, and the message arrives.
TEST(SrtReceiveWorker, AnIdlePairWakesForItsTimersAndASendWakesItAtOnce) {
  ASSERT_GE(srt_library_start(), 0);
  const SRTSOCKET listener = srt_socket();
  sockaddr_in address{};
  ASSERT_TRUE(srt_test::ListenOnLoopback(listener, address));
  const SRTSOCKET caller = srt_socket();
  ASSERT_EQ(0, srt_connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof(address))) << srt_last_error_message();
  const SRTSOCKET accepted = srt_accept(listener, nullptr, nullptr);
  ASSERT_NE(SRT_INVALID_SOCK, accepted) << srt_last_error_message();
  {
    srt::SocketBusyGuard entry(srt::CUDTUnited::Instance().AcquireSocketById(caller, false));
    ASSERT_TRUE(entry);
    srt::ReceiveQueue* queue = entry.get()->core().receiveQueue();
    ASSERT_NE(nullptr, queue);
    char buffer[1500];
    std::vector<char> message(1316, 'q');
    ASSERT_EQ(1316, srt_sendmsg(caller, message.data(), 1316, -1, 1, 0)) << srt_last_error_message();
    ASSERT_EQ(1316, srt_recvmsg(accepted, buffer, sizeof(buffer))) << srt_last_error_message();

    // Quiet once the message is acknowledged and the acknowledgement confirmed.
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] {
      return queue->waitCounts().lastDeadline - srt::Clock::Now() > srt::Clock::FromMilliseconds(100);
    }, std::chrono::seconds(5)));
    const srt::ReceiveWaitCounts before = queue->waitCounts();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const srt::ReceiveWaitCounts after = queue->waitCounts();
    std::printf("an idle second: %llu waits, %llu ran out, %llu woken\n",
                static_cast<unsigned long long>(after.waits - before.waits),
                static_cast<unsigned long long>(after.timedOut - before.timedOut),
                static_cast<unsigned long long>(after.woken - before.woken));
    EXPECT_LE(after.waits - before.waits, 12u);
    EXPECT_EQ(before.woken, after.woken);

    ASSERT_EQ(1316, srt_sendmsg(caller, message.data(), 1316, -1, 1, 0)) << srt_last_error_message();
    EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return queue->waitCounts().woken > after.woken; }, std::chrono::seconds(5)));
    EXPECT_EQ(1316, srt_recvmsg(accepted, buffer, sizeof(buffer))) << srt_last_error_message();
  }
  srt_close_socket(caller);
  srt_close_socket(accepted);
  srt_close_socket(listener);
  srt_library_stop();
}

}  // namespace
