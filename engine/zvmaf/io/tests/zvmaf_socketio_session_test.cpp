/*
 * Drives sessions over real loopback sockets and compares what they report, through return codes,
 * states and stats snapshots, with what test peers send and receive. Socket work runs apart from
 * the test's thread, so a test opens a session, polls with AwaitTrue until a state or counter is
 * reached, and only then asserts. Tests of timed behaviour give the session a ManualClock, see the
 * worker asleep with AsleepFor, and then move time, so ten minutes pass in one call. Tests that
 * change process limits or the network namespace run in a child process and bring their verdict
 * back as an exit code.
 */
#include "zvmaf/io/zvmaf_socketio_session.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <regex>
#include <string>
#include <vector>

#include "zvmaf_await.h"
#include "zvmaf_child_process.h"
#include "zvmaf_command.h"
#include "zvmaf_manual_clock.h"
#include "zvmaf_socketio_peers.h"
#include "zvmaf_tshark.h"

namespace zvmaf {
namespace SocketIO {
namespace {

using zvmaf_test::AwaitTrue;
using zvmaf_test::Collector;
using zvmaf_test::FreePort;
using zvmaf_test::ManualClock;
using zvmaf_test::TCPClient;
using zvmaf_test::UDPSender;

// Takes a fresh snapshot at each call, so two calls can show different counters; a test that
// compares several fields keeps one result. The check is EXPECT because gtest's fatal ASSERT
// cannot be used in a function that returns a value.
socketio::proto::SessionStats Stats(Session& session) {
  socketio::proto::SessionStats stats;
  EXPECT_EQ(session.GetSessionStats(&stats), 0);
  return stats;
}

// With CONNECTION_MODE_UNSET the URL decides: "?mode=listener" makes a listener, and the URLs here
// without a mode act as callers. A failed Create is recorded as a test failure, and whatever
// handle it left is still returned.
SharedPointer<Session> Open(const std::string& url, ConnectionMode mode, Session::OpenParams params = {}) {
  SharedPointer<Session> session;
  EXPECT_EQ(Session::Create(session, params, url, mode), 0) << url;
  return session;
}

// The result points into `stats`, so the snapshot must outlive it. A call on a temporary, as in
// ConnectionFrom(Stats(*session), port)->id(), holds only to the end of that full expression.
const socketio::proto::ConnectionStats* ConnectionFrom(const socketio::proto::SessionStats& stats, uint16_t port) {
  for (const auto& c : stats.conn_stats()) {
    if (c.socket_config().remote_port() == port) return &c;
  }
  return nullptr;
}

// A session on a manual clock: its worker's timed jobs come due only as the clock moves.
SharedPointer<Session> OpenOn(const SharedPointer<ManualClock>& clock, const std::string& url, ConnectionMode mode,
                              Session::OpenParams params = {}) {
  SharedPointer<Session> session;
  EXPECT_EQ(Session::Create(session, params, url, mode, SharedPointer<Clock>(clock)), 0) << url;
  return session;
}

// Awaits the session worker asleep in a wait of `milliSeconds` (-1: with no deadline), the
// only thread that waits on the session's clock.
::testing::AssertionResult AsleepFor(ManualClock& clock, int64_t milliSeconds) {
  // The worker may still be finishing a pass or may sleep first for another time, so the check
  // repeats until the newest recorded wait is the expected one. Each round blocks for at most 10
  // ms of real time.
  const bool asleep = AwaitTrue([&] {
    return clock.AwaitSleeping(std::chrono::milliseconds(10)) && clock.WaitsMS().back() == milliSeconds;
  });
  if (asleep) return ::testing::AssertionSuccess();
  // Nothing may have slept yet when the time runs out, so the message must not take back() of an
  // empty list.
  const auto waits = clock.WaitsMS();
  return ::testing::AssertionFailure() << "the last wait is " << (waits.empty() ? 0 : waits.back()) << " ms, not "
                                       << milliSeconds;
}

// Moves the clock on to the worker's deadline and awaits its pass, which ends in its next wait.
void PassTo(ManualClock& clock, int64_t milliSeconds) {
  // The count is read before the clock moves. Read afterwards, it could already include the
  // worker's next wait, and the test would then await one wait too many.
  const size_t waits = clock.WaitCount();
  clock.AdvanceMS(milliSeconds);
  // The next wait begins after the pass has done its work, which is why callers check the stats
  // straight after this without polling. A failed ASSERT leaves only this helper, not the calling
  // test.
  ASSERT_TRUE(clock.AwaitWaitCount(waits + 1));
}

size_t MessagesWith(const socketio::proto::ConnectionStats& stats, const std::string& text) {
  size_t count = 0;
  // Counts messages, not occurrences: a message that holds the text twice adds one.
  for (const auto& m : stats.messages()) count += m.find(text) != std::string::npos ? 1 : 0;
  return count;
}

TEST(SocketSession, UDPListenerHandsEachDatagramOverAndReportsItsSources) {
  Collector collector;
  Session::OpenParams params;
  params.receiveCB = collector.Callback();
  const uint16_t port = FreePort(SOCK_DGRAM);
  auto session = Open("udp://:" + std::to_string(port), CONNECTION_MODE_LISTENER, params);
  ASSERT_TRUE(session.HasObject());
  // Create returns before the socket is bound, and a datagram sent earlier could be lost, so
  // sending waits for ACCEPTING.
  ASSERT_TRUE(AwaitTrue([&] { return session->GetState() == Session::STATE_ACCEPTING; }));
  EXPECT_EQ(session->GetURL(), "udp://:" + std::to_string(port));

  UDPSender first;
  UDPSender second;
  const std::string datagram(1316, 'x');
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(first.Send(port, datagram));
  ASSERT_TRUE(second.Send(port, std::string(100, 'y')));
  ASSERT_TRUE(AwaitTrue([&] { return collector.Count() == 6; }));
  EXPECT_EQ(collector.Chunks()[0].size(), 1316u);

  const auto stats = Stats(*session);
  EXPECT_EQ(stats.description(), "UDPListener");
  EXPECT_EQ(stats.state(), socketio::proto::SESSION_STATE_ACCEPTING);
  EXPECT_EQ(stats.socket_config().url(), "udp://:" + std::to_string(port));
  EXPECT_EQ(stats.open_success_counter(), 1u);
  // UDP has no handshake, so the first datagram from a new source counts as an accepted
  // connection: six datagrams from two sockets give 2.
  EXPECT_EQ(stats.conn_accept_counter(), 2u);
  EXPECT_EQ(stats.recv_iostats().counter(), 6u);
  // 5 * 1316 + 100 = 6680 bytes; the session's totals span both sources, while each source's own
  // entry counts its share.
  EXPECT_EQ(stats.recv_iostats().bytes(), 5u * 1316 + 100);
  ASSERT_EQ(stats.conn_stats_size(), 3) << "the listening socket and one connection per source";
  EXPECT_EQ(stats.conn_stats(0).description(), "UDPListener Socket");
  EXPECT_EQ(stats.conn_stats(0).socket_config().protocol(), socketio::proto::PROTOCOL_UDP);
  const auto* source = ConnectionFrom(stats, first.Port());
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->socket_config().remote_address(), "127.0.0.1");
  EXPECT_EQ(source->state(), socketio::proto::CONNECTION_STATE_CONNECTED);
  EXPECT_EQ(source->recv_iostats().counter(), 5u);
  // The most recent source leads the list.
  EXPECT_EQ(stats.conn_stats(1).socket_config().remote_port(), second.Port());

  // A UDP listener refuses a write even while it has live sources, whereas the TCP listener in the
  // next test can write back to its peer.
  EXPECT_EQ(session->Write(reinterpret_cast<const uint8_t*>("x"), 1, nullptr), -1002);
  session->Close();
  EXPECT_EQ(session->GetState(), Session::STATE_CLOSED);
}

TEST(SocketSession, TCPCallerAndListenerExchangeDataAndReportTheEnd) {
  std::vector<uint32_t> listenerEvents;
  // The callback adds to this vector while the test polls its size, so both take the mutex.
  std::mutex eventsMutex;
  Collector atListener;
  Collector atCaller;
  Session::OpenParams listenerParams;
  listenerParams.receiveCB = atListener.Callback();
  // The session calls this both to admit a peer and to report its end, and the state recorded at
  // each call tells the two apart. Returning true admits the peer.
  listenerParams.authorizeCB = [&](Connection::AuthorizeRequest& request) {
    std::lock_guard<std::mutex> lock(eventsMutex);
    listenerEvents.push_back(request.GetConnectionObject()->GetState());
    return true;
  };
  const uint16_t port = FreePort(SOCK_STREAM);
  auto listener = Open("tcp://127.0.0.1:" + std::to_string(port) + "?mode=listener", CONNECTION_MODE_UNSET, listenerParams);
  ASSERT_TRUE(AwaitTrue([&] { return listener->GetState() == Session::STATE_ACCEPTING; }));

  Session::OpenParams callerParams;
  callerParams.receiveCB = atCaller.Callback();
  auto caller = Open("tcp://127.0.0.1:" + std::to_string(port), CONNECTION_MODE_UNSET, callerParams);
  // A caller counts its own established connection as an accept, so 1 means that the connection is
  // up and can be written to.
  ASSERT_TRUE(AwaitTrue([&] { return Stats(*caller).conn_accept_counter() == 1; }));
  uint64_t written = 0;
  ASSERT_EQ(caller->Write(reinterpret_cast<const uint8_t*>("hello"), 5, &written), 0);
  EXPECT_EQ(written, 5u);
  ASSERT_TRUE(AwaitTrue([&] { return atListener.Joined() == "hello"; }));
  // No connection is named here; the listener's data reaches its one connected peer.
  ASSERT_EQ(listener->Write(reinterpret_cast<const uint8_t*>("back"), 4, &written), 0);
  ASSERT_TRUE(AwaitTrue([&] { return atCaller.Joined() == "back"; }));

  // The kernel's view: a backlog of 128 on the listener, a keep-alive timer on the caller.
  const auto listening = zvmaf_test::RunCommand("ss -ltnH 'sport = :" + std::to_string(port) + "'");
  // With -l, ss prints the backlog in the Send-Q column. The spaces on both sides keep a port or a
  // longer number that contains 128 from matching.
  EXPECT_NE(listening.out.find(" 128 "), std::string::npos) << listening.out;
  const auto callerSide = zvmaf_test::RunCommand("ss -tnoeH 'dport = :" + std::to_string(port) + "'");
  EXPECT_NE(callerSide.out.find("timer:(keepalive"), std::string::npos) << callerSide.out;

  caller->Close();
  // The listener learns of the close only when its socket reads the end of the stream, so the
  // second event has to be awaited.
  ASSERT_TRUE(AwaitTrue([&] {
    std::lock_guard<std::mutex> lock(eventsMutex);
    return listenerEvents.size() == 2;
  }));
  EXPECT_EQ(listenerEvents[0], CONNECTION_STATE_CONNECTING);
  EXPECT_EQ(listenerEvents[1], CONNECTION_STATE_DISCONNECTING) << "the end of a connection is reported once";
  const auto stats = Stats(*listener);
  EXPECT_EQ(stats.description(), "TCPServer");
  EXPECT_EQ(stats.conn_accept_counter(), 1u);
  bool sawEOF = false;
  // The closed connection is still listed, so its messages can be read after the end; every entry
  // is searched, so the test does not depend on its place in the list.
  for (const auto& c : stats.conn_stats()) {
    for (const auto& m : c.messages()) sawEOF |= m.find("Socket EOF. Closing Connection.") != std::string::npos;
  }
  EXPECT_TRUE(sawEOF);
}

TEST(SocketSession, TCPListenerKeepsToTheNamedRemoteHost) {
  Collector collector;
  Session::OpenParams params;
  params.receiveCB = collector.Callback();
  const uint16_t port = FreePort(SOCK_STREAM);
  auto listener = Open("tcp://127.0.0.1:" + std::to_string(port) + "?mode=listener&rhost=127.0.0.2",
                       CONNECTION_MODE_UNSET, params);
  ASSERT_TRUE(AwaitTrue([&] { return listener->GetState() == Session::STATE_ACCEPTING; }));
  TCPClient stranger(port, "127.0.0.1");
  // The kernel completes the handshake before the session sees who is calling, so even a refused
  // peer connects first. The refusal then shows as an end of stream, a Receive of 0.
  ASSERT_TRUE(stranger.Connected());
  ASSERT_TRUE(AwaitTrue([&] { return Stats(*listener).conn_reject_counter() == 1; }));
  std::string reply;
  EXPECT_EQ(stranger.Receive(reply), 0) << "a refused peer is closed";
  TCPClient peer(port, "127.0.0.2");
  ASSERT_TRUE(peer.Send("ok"));
  ASSERT_TRUE(AwaitTrue([&] { return collector.Joined() == "ok"; }));
  // The refused stranger adds to the reject counter alone, so the accept counter holds just the
  // named host.
  EXPECT_EQ(Stats(*listener).conn_accept_counter(), 1u);
}

TEST(SocketSession, RefusesBadParametersAndAnswersAfterClose) {
  // Capture starts before the first Create so that the lines of both failures land in the same
  // text.
  testing::internal::CaptureStderr();
  SharedPointer<Session> session;
  EXPECT_EQ(Session::Create(session, Session::OpenParams(), "udp://:5000", CONNECTION_MODE_CALLER), -1004);
  EXPECT_FALSE(session.HasObject());
  Session::OpenParams params;
  params.quiet = false;
  params.socketParams.protocol = PROTOCOL_TCP;
  params.socketParams.connectionMode = CONNECTION_MODE_CALLER;
  // Protocol, mode and port are all given, which leaves the remote host as the one missing value
  // that validation can name.
  params.socketParams.remotePort = 80;
  EXPECT_EQ(Session::Create(session, params), -1004);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Create(): Error Parsing URL.\n"), std::string::npos) << err;
  EXPECT_NE(err.find("ZVMAF:SOCKETIO::SESSION:SocketIO::Session: Socket Params Validation Error:"
                     "SocketParams Validation Failure: Remote Host not set for Caller Mode.\n"),
            std::string::npos)
      << err;

  // A failed open keeps FAILED through its close.
  Session failed;
  EXPECT_EQ(failed.Open(params), -1004);
  EXPECT_EQ(failed.GetState(), Session::STATE_FAILED);
  SharedPointer<Session::Stats> handle;
  // The handle is taken before Close and stays usable after it; it answers from the last snapshot,
  // here FAILED and not CLOSED.
  ASSERT_EQ(failed.GetStatsHandle(handle), 0);
  failed.Close();
  socketio::proto::SessionStats snapshot;
  ASSERT_TRUE(handle->GetSessionStats(&snapshot));
  EXPECT_EQ(snapshot.state(), socketio::proto::SESSION_STATE_FAILED);

  auto open = Open("udp://:" + std::to_string(FreePort(SOCK_DGRAM)), CONNECTION_MODE_LISTENER);
  // The same variable now refers to the second session's stats, which end as CLOSED because this
  // open succeeded.
  ASSERT_EQ(open->GetStatsHandle(handle), 0);
  EXPECT_EQ(open->Close(), 0);
  // Closing again is allowed and returns 0 as the first time did.
  EXPECT_EQ(open->Close(), 0);
  EXPECT_EQ(open->GetState(), Session::STATE_CLOSED);
  EXPECT_FALSE(open->IsRunning());
  EXPECT_EQ(open->GetURL(), "");
  // A closed session answers -1001, unlike the -1002 of an open UDP listener that cannot be
  // written to.
  EXPECT_EQ(open->Write(reinterpret_cast<const uint8_t*>("x"), 1, nullptr), -1001);
  socketio::proto::SessionStats cleared;
  // The message is filled first to show that a failing GetSessionStats clears it instead of
  // leaving old data for the caller to take as current.
  cleared.set_description("stale");
  EXPECT_EQ(open->GetSessionStats(&cleared), -1001);
  EXPECT_FALSE(cleared.has_description());
  ASSERT_TRUE(handle->GetSessionStats(&snapshot));
  EXPECT_EQ(snapshot.state(), socketio::proto::SESSION_STATE_CLOSED) << "the handle answers from the final snapshot";
  EXPECT_EQ(snapshot.description(), "UDPListener");
}

TEST(SocketSession, AnEventLoopThatCannotBeMadeFailsTheOpen) {
  // The descriptor limit and the opened files belong to the whole process, so they are exhausted
  // in a child and the other tests keep theirs.
  const auto result = zvmaf_test::RunInChild([] {
    // No descriptor is left for the loop's own.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    int highest = 0;
    for (int fd = 0; fd < 1024; ++fd) {
      if (fcntl(fd, F_GETFD) != -1) highest = fd;
    }
    // The limit is one more than the highest descriptor number allowed. With 0, 1, 2 and 5 open it
    // becomes 6, so what is open stays usable and only the gaps 3 and 4 are left.
    limit.rlim_cur = static_cast<rlim_t>(highest + 1);
    setrlimit(RLIMIT_NOFILE, &limit);
    // Fills the remaining gaps until open fails. The descriptors are kept on purpose, since
    // closing one would give the event loop a number to use.
    while (open("/dev/null", O_RDONLY) >= 0) {
    }
    Session session;
    SocketParams sp;
    // Parsing needs no descriptor, so a failure here is a different fault from the one under test
    // and gets its own exit code, 2.
    if (!sp.FromURL("udp://:5000", CONNECTION_MODE_LISTENER)) return 2;
    Session::OpenParams params;
    params.socketParams = sp;
    const int status = session.Open(params);
    return (status == -1 && session.GetState() == Session::STATE_FAILED) ? 0 : 1;
  });
  EXPECT_TRUE(result.ExitedWith(0)) << result.exitCode << "\n" << result.err;
  EXPECT_NE(result.err.find("UVLoop Initialization Failure: UVError["), std::string::npos) << result.err;
}

TEST(SocketSession, UDPCallerSetsTheTTLItIsGiven) {
  if (!zvmaf_test::TsharkAvailable()) {
    GTEST_SKIP() << "tshark is not installed";
  }
  struct Case {
    const char* query;
    int ttl;
  };
  // A TTL of 0 counts as not set: like the URL without a query, it leaves the socket at 64, the
  // usual Linux default.
  const Case cases[] = {{"?ttl=16", 16}, {"", 64}, {"?ttl=0", 64}};
  std::vector<uint16_t> ports;
  std::vector<SharedPointer<Session>> callers;
  std::string filter;
  for (const auto& c : cases) {
    // Each caller sends to a port of its own, so the port in a captured line tells which case it
    // belongs to.
    ports.push_back(FreePort(SOCK_DGRAM));
    // Joins the terms for the capture, for example "udp dst port 5001 or udp dst port 5002"; the
    // first term gets no "or" before it.
    filter += (filter.empty() ? "" : " or ") + std::string("udp dst port ") + std::to_string(ports.back());
    callers.push_back(Open("udp://127.0.0.1:" + std::to_string(ports.back()) + c.query, CONNECTION_MODE_UNSET));
  }
  // tshark prints one line per packet, the port and the TTL with a tab between them. The 20 s
  // limit outlasts the 15 s of polling below and still ends a capture that nobody stops.
  zvmaf_test::LiveCapture capture(filter, {"-a", "duration:20", "-T", "fields", "-e", "udp.dstport", "-e", "ip.ttl"});
  ASSERT_TRUE(capture.started()) << capture.Errors();
  auto seen = [&](size_t i) { return capture.Output().find(std::to_string(ports[i]) + "\t") != std::string::npos; };
  ASSERT_TRUE(AwaitTrue([&] {
    // Writing is repeated because early datagrams may leave before the capture listens, or be
    // refused before the socket opens; for the same reason the results are ignored.
    for (auto& caller : callers) caller->Write(reinterpret_cast<const uint8_t*>("ttl"), 3, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return seen(0) && seen(1) && seen(2);
  }, std::chrono::seconds(15)));
  const std::string out = capture.Stop();
  for (size_t i = 0; i < ports.size(); ++i) {
    // Matching from the port through the newline compares the whole TTL, so 64 cannot match the
    // start of a longer number.
    EXPECT_NE(out.find(std::to_string(ports[i]) + "\t" + std::to_string(cases[i].ttl) + "\n"), std::string::npos)
        << cases[i].query << "\n" << out;
  }
}

// Writes start the moment the session exists: the first are refused until its socket opens,
// the rest go to the loop. A second batch follows once the first has arrived, when the loop
// has gone idle and must be woken again. Every accepted datagram arrives whole, in the order
// written, and is counted.
TEST(SocketSession, UDPCallerSendsEveryAcceptedDatagramInOrder) {
  UDPSender receiver;
  // Limits each recv to 5 s, so a lost datagram fails the assertion instead of blocking the test
  // for good.
  timeval wait{5, 0};
  ASSERT_EQ(::setsockopt(receiver.Fd(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait)), 0);
  auto caller = Open("udp://127.0.0.1:" + std::to_string(receiver.Port()), CONNECTION_MODE_UNSET);
  ASSERT_TRUE(caller.HasObject());
  constexpr int kBatch = 64;
  // Lengths run from 1 to 200 and letters from A to Z: number 27 is 28 bytes of 'B'. The 128
  // datagrams sent here all differ in length, so a lost, repeated or swapped one is noticed, and
  // the longest, 128 bytes, fits the 256-byte buffer.
  auto datagram = [](int i) { return std::string(static_cast<size_t>(i % 200 + 1), static_cast<char>('A' + i % 26)); };
  uint64_t bytes = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  auto write = [&](int first) {
    // The index moves on only after an accepted write, so a refused datagram is tried again and
    // none is skipped in the sequence.
    for (int i = first; i < first + kBatch;) {
      const std::string d = datagram(i);
      uint64_t written = 0;
      const int status = caller->Write(reinterpret_cast<const uint8_t*>(d.data()), d.size(), &written);
      if (status != 0) {
        ASSERT_EQ(status, -1021) << "refused only while the socket is not open";
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the socket never opened";
        continue;
      }
      ASSERT_EQ(written, d.size());
      bytes += d.size();
      ++i;
    }
  };
  auto receive = [&](int first) {
    for (int i = first; i < first + kBatch; ++i) {
      char buffer[256];
      const ssize_t got = ::recv(receiver.Fd(), buffer, sizeof(buffer), 0);
      ASSERT_GT(got, 0) << "datagram " << i;
      ASSERT_EQ(std::string(buffer, static_cast<size_t>(got)), datagram(i)) << "datagram " << i;
    }
  };
  // Receiving the whole first batch before writing the second keeps at most 64 datagrams in the
  // receiver's buffer and leaves the caller with nothing to send in between.
  for (int first : {0, kBatch}) {
    write(first);
    receive(first);
  }
  // A datagram can reach the receiver before its send is counted, so the total of 2 * 64 = 128 is
  // polled for.
  ASSERT_TRUE(AwaitTrue([&] {
    const auto stats = Stats(*caller);
    return stats.conn_stats_size() > 0 && stats.conn_stats(0).send_iostats().counter() == 2 * kBatch;
  }));
  const auto sent = Stats(*caller).conn_stats(0).send_iostats();
  EXPECT_EQ(sent.bytes(), bytes);
  EXPECT_EQ(sent.error_counter(), 0u);
  caller->Close();
}

TEST(SocketSession, ForgetsAUDPSourceSilentForMoreThan599Seconds) {
  const auto clock = ManualClock::Create();
  const uint16_t port = FreePort(SOCK_DGRAM);
  auto session = OpenOn(clock, "udp://:" + std::to_string(port), CONNECTION_MODE_LISTENER);
  ASSERT_TRUE(AwaitTrue([&] { return session->GetState() == Session::STATE_ACCEPTING; }));
  EXPECT_TRUE(AsleepFor(*clock, -1)) << "a listener with no source has nothing timed to do";
  UDPSender source;
  ASSERT_TRUE(source.Send(port, "one"));
  ASSERT_TRUE(AwaitTrue([&] { return ConnectionFrom(Stats(*session), source.Port()) != nullptr; }));
  // The id is kept to tell this connection from the one the same port gets after it has been
  // forgotten.
  const uint64_t id = ConnectionFrom(Stats(*session), source.Port())->id();
  // The silence counts from the source's last datagram, in whole seconds: the worker sleeps
  // until 600 s after it.
  ASSERT_TRUE(AsleepFor(*clock, 600000));
  clock->AdvanceMS(300000);
  ASSERT_TRUE(source.Send(port, "two"));
  ASSERT_TRUE(AwaitTrue([&] {
    const auto stats = Stats(*session);
    const auto* c = ConnectionFrom(stats, source.Port());
    return c != nullptr && c->recv_iostats().counter() == 2;
  }));
  // 300 s + 299.4 s = 599.4 s, short of the 600 s deadline, so the worker is still asleep and the
  // source must still be listed.
  clock->AdvanceMS(299400);
  EXPECT_NE(ConnectionFrom(Stats(*session), source.Port()), nullptr);
  // At 600 s the worker wakes for the deadline set by the first datagram, finds only 300 s of
  // silence since the second, and sleeps for the other 300 s. A new datagram thus does not move
  // the timer; the pass works out the time left.
  PassTo(*clock, 600);
  EXPECT_NE(ConnectionFrom(Stats(*session), source.Port()), nullptr) << "600 s after the first datagram";
  EXPECT_TRUE(AsleepFor(*clock, 300000)) << "until 600 s after the second";
  // This brings the clock to 900 s, which is 600 s after the second datagram. The source is
  // dropped, and with nothing left to time the next wait has no deadline.
  PassTo(*clock, 300000);
  EXPECT_EQ(ConnectionFrom(Stats(*session), source.Port()), nullptr);
  EXPECT_EQ(clock->WaitsMS().back(), -1);
  // A forgotten source that speaks again is a new connection.
  ASSERT_TRUE(source.Send(port, "three"));
  ASSERT_TRUE(AwaitTrue([&] { return ConnectionFrom(Stats(*session), source.Port()) != nullptr; }));
  EXPECT_NE(ConnectionFrom(Stats(*session), source.Port())->id(), id);
}

TEST(SocketSession, RetriesAFailedResolutionTenSecondsLater) {
  const auto clock = ManualClock::Create();
  // No IPv4 address for ::1: the resolver fails without asking any name server.
  auto session = OpenOn(clock, "udp://[::1]:5000?ipstack=ipv4", CONNECTION_MODE_CALLER);
  ASSERT_TRUE(session.HasObject());
  // Counts 0 while no socket is listed yet, so the first poll can run before the worker has begun.
  auto failures = [&] {
    const auto stats = Stats(*session);
    return stats.conn_stats_size() == 0 ? 0 : MessagesWith(stats.conn_stats(0), "ResolverFailure: Remote Host='::1'");
  };
  // The first attempt is made at once, with the clock standing still; the worker then sleeps
  // until the next is due.
  ASSERT_TRUE(AwaitTrue([&] { return failures() == 1u; }));
  ASSERT_TRUE(AsleepFor(*clock, 10000));
  clock->AdvanceMS(9900);
  EXPECT_EQ(failures(), 1u) << "9.9 s after the failure";
  PassTo(*clock, 100);
  EXPECT_EQ(failures(), 2u) << "10 s after the failure";
  // A failed resolution is not a failed open: the session stays OPENING and goes on trying.
  EXPECT_EQ(session->GetState(), Session::STATE_OPENING);
  EXPECT_TRUE(AsleepFor(*clock, 10000));
}

// A socket's events are listed in the order they happened, each after its UTC time, and only
// the latest ten: the start, then one failure for each attempt, until the eleventh failure
// leaves the start behind.
TEST(SocketSession, ASocketListsItsLatestTenEventsOldestFirst) {
  const auto clock = ManualClock::Create();
  auto session = OpenOn(clock, "udp://[::1]:5000?ipstack=ipv4", CONNECTION_MODE_CALLER);
  ASSERT_TRUE(session.HasObject());
  auto messages = [&] {
    std::vector<std::string> texts;
    const auto stats = Stats(*session);
    // Both iterators come from the same snapshot; two separate calls to Stats would give iterators
    // into different messages.
    if (stats.conn_stats_size() > 0) texts.assign(stats.conn_stats(0).messages().begin(), stats.conn_stats(0).messages().end());
    return texts;
  };
  const std::string failure = "ResolverFailure: Remote Host='::1'";
  // Two events, the start and the first failure, must be present before the loop, whose first
  // round expects exactly one failure.
  ASSERT_TRUE(AwaitTrue([&] { return messages().size() == 2; }));
  for (size_t failures = 1; failures <= 11; ++failures) {
    SCOPED_TRACE(std::to_string(failures) + " failures");
    const std::vector<std::string> texts = messages();
    // One start and n failures make n + 1 events, held to ten. With 9 failures the list is just
    // full, 1 + 9 = 10; with 10 the start has gone and all ten entries are failures, which is why
    // `start` below becomes 0.
    ASSERT_EQ(texts.size(), std::min<size_t>(failures + 1, 10));
    // The stamp is eight digits, a colon, three two-digit groups split by dots, a zone in capitals
    // within parentheses and another colon, with at least one character of text after it.
    const std::regex stamped(R"(^\d{8}:\d\d\.\d\d\.\d\d\([A-Z]+\):.+)");
    for (const std::string& text : texts) EXPECT_TRUE(std::regex_match(text, stamped)) << text;
    const size_t start = failures < 10 ? 1 : 0;
    if (start == 1) {
      EXPECT_NE(texts.front().find("Starting UDPCaller."), std::string::npos) << texts.front();
    }
    for (size_t i = start; i < texts.size(); ++i) EXPECT_NE(texts[i].find(failure), std::string::npos) << texts[i];
    // The worker's pass makes its attempt before it sleeps again.
    ASSERT_TRUE(AsleepFor(*clock, 10000));
    PassTo(*clock, 10000);
  }
}

TEST(SocketSession, AClosedConnectionWakesTheWorkerWhichKeepsItTenMinutes) {
  const auto clock = ManualClock::Create();
  Collector collector;
  Session::OpenParams params;
  params.receiveCB = collector.Callback();
  const uint16_t port = FreePort(SOCK_STREAM);
  auto listener = OpenOn(clock, "tcp://127.0.0.1:" + std::to_string(port) + "?mode=listener", CONNECTION_MODE_UNSET,
                         params);
  ASSERT_TRUE(AwaitTrue([&] { return listener->GetState() == Session::STATE_ACCEPTING; }));
  TCPClient client(port);
  ASSERT_TRUE(client.Send("a"));
  ASSERT_TRUE(AwaitTrue([&] { return collector.Count() == 1; }));
  // Holding the connection keeps the object alive, so its state can be polled whatever the session
  // does with its own list.
  const SharedPointer<Connection> connection = collector.FirstConnection();
  EXPECT_TRUE(AsleepFor(*clock, -1)) << "a connection that plays needs no timer";
  // The clock stands still: only the socket's close can move the connection on.
  client.Close();
  ASSERT_TRUE(AwaitTrue([&] { return connection->GetState() == CONNECTION_STATE_DISCONNECTED; }));
  EXPECT_EQ(Stats(*listener).conn_stats_size(), 2) << "the listening socket and the disconnected connection";
  // The worker was asleep with no deadline, so a wait of 600000 ms shows that the close itself
  // woke it and set the time for the removal.
  ASSERT_TRUE(AsleepFor(*clock, 600000));
  PassTo(*clock, 600000);
  EXPECT_EQ(Stats(*listener).conn_stats_size(), 1) << "the listening socket alone";
  EXPECT_EQ(clock->WaitsMS().back(), -1);
}

TEST(SocketSession, RefusesWritesToNoForeignOrUnwritableConnection) {
  Collector atA;
  Collector atB;
  Session::OpenParams paramsA;
  paramsA.receiveCB = atA.Callback();
  Session::OpenParams paramsB;
  paramsB.receiveCB = atB.Callback();
  const uint16_t portA = FreePort(SOCK_STREAM);
  const uint16_t portB = FreePort(SOCK_STREAM);
  auto a = Open("tcp://127.0.0.1:" + std::to_string(portA) + "?mode=listener", CONNECTION_MODE_UNSET, paramsA);
  auto b = Open("tcp://127.0.0.1:" + std::to_string(portB) + "?mode=listener", CONNECTION_MODE_UNSET, paramsB);
  ASSERT_TRUE(AwaitTrue([&] {
    return a->GetState() == Session::STATE_ACCEPTING && b->GetState() == Session::STATE_ACCEPTING;
  }));
  TCPClient clientA(portA);
  TCPClient clientB(portB);
  ASSERT_TRUE(clientA.Send("a"));
  ASSERT_TRUE(clientB.Send("b"));
  ASSERT_TRUE(AwaitTrue([&] { return atA.Count() == 1 && atB.Count() == 1; }));
  const SharedPointer<Connection> own = atA.FirstConnection();
  const uint8_t bytes[4] = {'d', 'a', 't', 'a'};
  uint64_t written = 0;
  // This write shows the connection working before it is closed, so the later refusal of the same
  // handle comes from its state and not from its owner.
  ASSERT_EQ(a->Write(own, bytes, 4, &written), 0) << "the session's own live connection";
  std::string reply;
  ASSERT_EQ(clientA.Receive(reply), 4);
  clientA.Close();
  // The session notices the client's close a little later; until then the connection would still
  // count as writable and the cases below would not hold.
  ASSERT_TRUE(AwaitTrue([&] { return own->GetState() == CONNECTION_STATE_DISCONNECTED; }));
  struct Case {
    const char* what;
    SharedPointer<Connection> to;
    uint64_t size;
    int status;
  };
  // The last row shows the order of the checks: a write of 0 bytes to a closed connection is still
  // refused with -1021, so the state is tested even when there is nothing to send.
  const Case cases[] = {{"no connection", SharedPointer<Connection>(), 4, -1018},
                        {"another session's connection", atB.FirstConnection(), 4, -1018},
                        {"a closed connection", own, 4, -1021},
                        {"nothing to a closed connection", own, 0, -1021}};
  for (const Case& c : cases) {
    // Set to a value no case expects, to show that a refused write resets the count to 0 and does
    // not leave it untouched.
    written = 99;
    EXPECT_EQ(a->Write(c.to, bytes, c.size, &written), c.status) << c.what;
    EXPECT_EQ(written, 0u) << c.what;
  }
  const auto stats = Stats(*a);
  EXPECT_EQ(stats.send_iostats().error_counter(), 4u);
  // The four refusals carried 4 + 4 + 4 + 0 bytes, which makes 12; the empty one adds an error but
  // no dropped bytes.
  EXPECT_EQ(stats.send_iostats().bytes_dropped(), 12u);
  EXPECT_FALSE(Stats(*b).has_send_iostats()) << "the foreign connection's session counts nothing";
}

TEST(SocketSession, RefusesAWriteBeyondTheConnectionsBudgetAsAnOverrun) {
  zvmaf_test::TCPListeningPeer peer;
  Session::OpenParams params;
  params.maxWriteQueueBytes = 64u << 20;
  auto caller = Open("tcp://127.0.0.1:" + std::to_string(peer.Port()), CONNECTION_MODE_UNSET, params);
  // The peer has not accepted yet, but the kernel finishes the handshake from the listen backlog,
  // so the caller is connected while nobody reads.
  ASSERT_TRUE(AwaitTrue([&] { return Stats(*caller).conn_accept_counter() == 1; }));
  // More than the kernel takes while the peer reads nothing: the first write stays unfinished.
  const std::string first(params.maxWriteQueueBytes - 10, 'f');
  const auto* data = reinterpret_cast<const uint8_t*>(first.data());
  uint64_t written = 0;
  EXPECT_EQ(caller->Write(data, first.size(), &written), 0) << "nothing queued: any size";
  EXPECT_EQ(written, first.size());
  // The first write is 10 bytes under the budget, so this one brings the queue to exactly 64 MiB
  // and is taken; the limit is inclusive.
  EXPECT_EQ(caller->Write(data, 10, &written), 0) << "exactly the budget";
  // 3 bytes more would pass the budget. The write is refused whole, and its 3 bytes go to
  // bytes_dropped and not to the queue.
  EXPECT_EQ(caller->Write(data, 3, &written), -2001);
  EXPECT_EQ(written, 0u);
  const auto stats = Stats(*caller);
  ASSERT_GT(stats.conn_stats_size(), 0);
  EXPECT_EQ(stats.conn_stats(0).send_iostats().overrun_counter(), 1u);
  EXPECT_EQ(stats.conn_stats(0).send_iostats().bytes_dropped(), 3u);
  // The peer reads the two accepted writes; the refused 3 bytes are not part of the expected sum.
  EXPECT_EQ(peer.AcceptAndRead(first.size() + 10), first.size() + 10);
}

TEST(SocketSession, KeepsAtMost128FreeWriteBuffersAfterABurst) {
  zvmaf_test::TCPListeningPeer peer;
  Session::OpenParams params;
  // The budget has to hold the 64 MiB write and 150 * 1000 bytes behind it, or the small writes
  // would be refused as overruns.
  params.maxWriteQueueBytes = 128u << 20;
  auto caller = Open("tcp://127.0.0.1:" + std::to_string(peer.Port()), CONNECTION_MODE_UNSET, params);
  ASSERT_TRUE(AwaitTrue([&] { return Stats(*caller).conn_accept_counter() == 1; }));
  // One write the kernel cannot take holds the 150 small ones behind it, each in a buffer.
  const std::string large(64u << 20, 'l');
  ASSERT_EQ(caller->Write(reinterpret_cast<const uint8_t*>(large.data()), large.size(), nullptr), 0);
  const std::string small(1000, 's');
  for (int i = 0; i < 150; ++i) {
    ASSERT_EQ(caller->Write(reinterpret_cast<const uint8_t*>(small.data()), small.size(), nullptr), 0) << i;
  }
  EXPECT_EQ(peer.AcceptAndRead(large.size() + 150 * small.size()), large.size() + 150 * small.size());
  ASSERT_TRUE(AwaitTrue([&] {
    const auto stats = Stats(*caller);
    // 1 large and 150 small writes make 151; buffers are counted only once every write has
    // completed and given its buffer back.
    return stats.conn_stats_size() > 0 && stats.conn_stats(0).send_iostats().counter() == 151;
  }));
  const auto buffers = Stats(*caller).send_iostats().buffer_stats();
  EXPECT_GE(buffers.max_count(), 151u);
  // All 151 buffers were in use at the same time, and 151 - 128 = 23 of them are released when the
  // burst ends. That count() is also 128 shows that none is still in use.
  EXPECT_EQ(buffers.free_count(), 128u) << "the large one and 22 small ones are freed";
  EXPECT_EQ(buffers.count(), 128u);
}

TEST(SocketSession, SpacesRepeatedWriteFailureLinesTenSecondsApart) {
  const auto clock = ManualClock::Create();
  Session::OpenParams params;
  params.quiet = false;
  const uint16_t port = FreePort(SOCK_STREAM);
  auto session = OpenOn(clock, "tcp://127.0.0.1:" + std::to_string(port) + "?mode=listener", CONNECTION_MODE_UNSET,
                        params);
  ASSERT_TRUE(AwaitTrue([&] {
    clock->AdvanceMS(100);
    return session->GetState() == Session::STATE_ACCEPTING;
  }));
  const uint8_t byte = 0;
  auto refuse = [&] { EXPECT_EQ(session->Write(SharedPointer<Connection>(), &byte, 1, nullptr), -1018); };
  // Capture begins after the listener has started, so only lines written during the refusals are
  // searched.
  testing::internal::CaptureStderr();
  for (int i = 0; i < 20; ++i) refuse();
  // The refusal at 9999 ms prints nothing and does not restart the interval either; if it did, the
  // one at 10000 ms would be silent too.
  clock->AdvanceMS(9999);
  refuse();
  clock->AdvanceMS(1);
  refuse();
  const std::string err = testing::internal::GetCapturedStderr();
  size_t lines = 0;
  for (size_t at = err.find("Handle is Empty.\n"); at != std::string::npos; at = err.find("Handle is Empty.\n", at + 1)) ++lines;
  EXPECT_EQ(lines, 2u) << "the first failure, then the one 10 s after it\n" << err;
  // 20 + 1 + 1 = 22: holding back the lines does not hold back the counter.
  EXPECT_EQ(Stats(*session).send_iostats().error_counter(), 22u);
}

// Multicast needs a route that only a network namespace of our own may add.
bool EnterMulticastNamespace() {
  // unshare moves just the calling thread, and threads started later inherit its namespace, so
  // this must run before a session exists. A new namespace has its loopback down and no routes,
  // which the commands below supply.
  if (unshare(CLONE_NEWNET) != 0) return false;
  return std::system("ip link set lo up && ip link set lo multicast on && ip route add 224.0.0.0/4 dev lo") == 0;
}

TEST(SocketSession, MulticastListenerKeepsToItsSources) {
  // The probe also makes a user namespace, which EnterMulticastNamespace does not, so it can
  // succeed where the child still lacks the right; exit code 77 covers that case.
  if (zvmaf_test::RunCommand("unshare -rn true 2>/dev/null && echo ok").out.find("ok") == std::string::npos) {
    GTEST_SKIP() << "network namespaces are not allowed here";
  }
  const auto result = zvmaf_test::RunInChild([] {
    if (!EnterMulticastNamespace()) return 77;
    struct Case {
      const char* query;
      const char* acceptedFrom;  // nullptr: nobody
    };
    // An ssm source that cannot be joined as such falls back to a join for every source, and
    // the receive path keeps to the one that was asked for.
    const Case cases[] = {{"", "127.0.0.1"}, {"&rhost=127.0.0.2", "127.0.0.2"}, {"&ssm=::7", nullptr}};
    for (const auto& c : cases) {
      Collector collector;
      Session::OpenParams params;
      params.receiveCB = collector.Callback();
      const uint16_t port = FreePort(SOCK_DGRAM);
      SharedPointer<Session> session;
      if (Session::Create(session, params, "udp://239.1.1.1:" + std::to_string(port) + "?mode=listener" + c.query,
                          CONNECTION_MODE_UNSET) != 0)
        return 3;
      if (!AwaitTrue([&] { return session->GetState() == Session::STATE_ACCEPTING; })) return 4;
      UDPSender one("127.0.0.1");
      UDPSender two("127.0.0.2");
      one.Send(port, "from one", "239.1.1.1");
      two.Send(port, "from two", "239.1.1.1");
      // Without a query both senders are heard, so 2 is expected; with rhost only the named one,
      // so 1; with the ssm source neither, so 0.
      const size_t expected = c.acceptedFrom == nullptr ? 0 : (std::string(c.acceptedFrom) == "127.0.0.1" && c.query[0] == 0 ? 2 : 1);
      // Each text is 8 bytes, so delivered plus dropped reaches 16 once both datagrams have been
      // handled. The collector's count alone would not do: where 0 is expected it is right before
      // anything has arrived.
      if (!AwaitTrue([&] {
            const auto stats = Stats(*session);
            return collector.Count() == expected &&
                   stats.recv_iostats().bytes() + stats.recv_iostats().bytes_dropped() == 16;
          }))
        return 5;
      const auto stats = Stats(*session);
      // Each sender that is not accepted adds 8 dropped bytes: 8 for the rhost case, 16 for the
      // ssm case.
      if (expected < 2 && stats.recv_iostats().bytes_dropped() != (2 - expected) * 8) return 6;
      if (c.acceptedFrom != nullptr && std::string(c.query).size() > 0 &&
          collector.Joined() != (std::string(c.acceptedFrom) == "127.0.0.2" ? "from two" : "from one"))
        return 7;
      if (stats.socket_config().url().find("239.1.1.1") == std::string::npos) return 8;
    }
    return 0;
  });
  if (result.ExitedWith(77)) GTEST_SKIP() << "no multicast route in a network namespace here";
  EXPECT_TRUE(result.ExitedWith(0)) << result.exitCode << "\n" << result.err;
}

// The caller's address never resolves (no IPv4 address for ::1), so its socket never opens:
// the wait ends at its limit of the session's clock and says so; a closed session answers at
// once.
TEST(SocketSession, AwaitOpenedSaysASocketThatNeverOpenedDidNot) {
  const auto clock = ManualClock::Create();
  auto caller = OpenOn(clock, "udp://[::1]:5000?ipstack=ipv4", CONNECTION_MODE_CALLER);
  // AwaitOpened blocks until the clock reaches its limit, so it needs a thread of its own while
  // this one moves the clock.
  std::future<bool> opened = std::async(std::launch::async, [&] { return caller->AwaitOpened(500); });
  // The worker waits on the same clock for its next attempt, so 500 may stand anywhere in the
  // list. The clock must not move before it appears, or the limit would be reckoned from the later
  // time and never be reached.
  ASSERT_TRUE(AwaitTrue([&] {
    const std::vector<int64_t> waits = clock->WaitsMS();
    return std::find(waits.begin(), waits.end(), 500) != waits.end();
  }));
  clock->AdvanceMS(500);
  EXPECT_FALSE(opened.get());
  caller->Close();
  // Nothing moves the clock any more, so this returns only because a closed session does not wait
  // at all.
  EXPECT_FALSE(caller->AwaitOpened(1000));
}

}  // namespace
}  // namespace SocketIO
}  // namespace zvmaf
