// Two of our SRT sockets, a caller and a listener, connected through the UDP relay with the C
// interface, on the manual clock: what goes on the wire (read back once per test from the
// relay's capture by tshark), when the periodic packets come, loss recovery, a lost answer,
// the statistics beside the relay's counts, a silent path breaking both ends, and the
// collector, which closes and frees sockets on its events and deadlines, not on the clock's
// passing.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "manual_time_source.h"
#include "srt_relay_fixture.h"
#include "srtcore/api.h"
#include "srtcore/epoll.h"
#include "srtcore/queue.h"
#include "engine_probe.h"
#include "srtcore/srt.h"
#include "zvmaf_await.h"
#include "zvmaf_command.h"
#include "zvmaf_threads.h"

namespace {

std::set<std::string> ConnThreadNames() {
  const std::multiset<std::string> names = zvmaf_test::ThreadNames();
  return std::set<std::string>(names.begin(), names.end());
}

constexpr int kConnHandshake = 0;
constexpr int kConnKeepAlive = 1;
constexpr int kConnAck = 2;
constexpr int kConnLossReport = 3;
constexpr int kConnShutdown = 5;
constexpr int kConnAckAck = 6;

TEST_F(SrtRelayedConnection, HandshakeDataAndShutdownOnTheWire) {
  Connect();
  if (HasFatalFailure()) return;
  SendMessages(3);
  const std::vector<std::string> delivered = ReceiveFor(1000, 3);
  ASSERT_EQ(3u, delivered.size()) << "in 1000 ms of a 120 ms latency";
  EXPECT_EQ(std::string(1316, 'a'), delivered[0]);
  EXPECT_EQ(std::string(1316, 'c'), delivered[2]);
  // The workers' numbers count the queues of the whole process, not of this test.
  const std::set<std::string> threads = ConnThreadNames();
  for (const char* name : {"SRT:GC", "SRT:TsbPd"}) EXPECT_EQ(1u, threads.count(name)) << name;
  for (const std::string prefix : {"SRT:RcvQ:w", "SRT:SndQ:w"}) {
    // The listener's port and the caller's: one multiplexer each.
    size_t workers = 0;
    for (const std::string& name : threads) {
      workers += name.compare(0, prefix.size(), prefix) == 0 && name.size() > prefix.size() &&
                 name.find_first_not_of("0123456789", prefix.size()) == std::string::npos &&
                 name[prefix.size()] != '0';
    }
    EXPECT_EQ(2u, workers) << prefix;
  }
  const uint64_t upBefore = relay_.counts(kConnUp).received;
  EXPECT_EQ(0, srt_close_socket(caller_));
  ASSERT_TRUE(relay_.AwaitCounts(kConnUp, [&](const UdpRelay::Counts& c) { return c.received > upBefore; }));
  const std::vector<ConnPacket> packets = Capture();
  for (const ConnPacket& p : packets) EXPECT_FALSE(p.Has("_ws.malformed")) << p.xml;

  const std::vector<const ConnPacket*> requests = ConnSelect(packets, true, kConnHandshake);
  const std::vector<const ConnPacket*> answers = ConnSelect(packets, false, kConnHandshake);
  const std::vector<const ConnPacket*> inductions = ConnOfKind(requests, true);
  const std::vector<const ConnPacket*> conclusions = ConnOfKind(requests, false);
  const std::vector<const ConnPacket*> inductionAnswers = ConnOfKind(answers, true);
  const std::vector<const ConnPacket*> conclusionAnswers = ConnOfKind(answers, false);
  ASSERT_FALSE(inductions.empty());
  ASSERT_FALSE(conclusions.empty());
  ASSERT_FALSE(inductionAnswers.empty());
  ASSERT_FALSE(conclusionAnswers.empty());
  const ConnPacket& induction = *inductions[0];
  EXPECT_EQ(64u, induction.payload.size());
  EXPECT_EQ("4", induction.Show("srt.hs.version"));
  EXPECT_EQ("1", induction.Show("srt.hs.reqtype"));
  EXPECT_EQ("1500", induction.Show("srt.hs.mtu"));
  EXPECT_EQ("8192", induction.Show("srt.hs.flow_window"));
  EXPECT_EQ("127.0.0.1", induction.Show("srt.hs.peerip"));

  const ConnPacket& inductionAnswer = *inductionAnswers[0];
  EXPECT_EQ(64u, inductionAnswer.payload.size());
  EXPECT_EQ("5", inductionAnswer.Show("srt.hs.version"));
  EXPECT_EQ("0x4a17", inductionAnswer.Show("srt.hs.extfield"));
  for (size_t word : {6, 7, 8, 10}) {  // ISN, MSS, FLW, the caller's id echoed
    EXPECT_EQ(induction.Word(word), inductionAnswer.Word(word)) << "word " << word;
  }
  // The cookie is keyed by the library's secret: not the bare digest of the caller's address.
  char digestCommand[128];
  std::snprintf(digestCommand, sizeof(digestCommand), "printf '127.0.0.1:%u:0' | md5sum",
                relay_.serverSidePort());
  const zvmaf_test::CommandResult digest = zvmaf_test::RunCommand(digestCommand);
  ASSERT_EQ(0, digest.exitCode);
  const std::string bareCookie = "0x" + digest.out.substr(6, 2) + digest.out.substr(4, 2) +
                                 digest.out.substr(2, 2) + digest.out.substr(0, 2);
  const std::string cookie = inductionAnswer.Show("srt.hs.cookie");
  EXPECT_NE("0x00000000", cookie);
  EXPECT_NE(bareCookie, cookie);

  const ConnPacket& conclusion = *conclusions[0];
  ASSERT_EQ(80u, conclusion.payload.size());
  EXPECT_EQ(cookie, conclusion.Show("srt.hs.cookie"));
  EXPECT_EQ("00 01 00 03 00 01 05 04 00 00 00 BF 00 78 00 00", conclusion.Hex(64, 80));
  const ConnPacket& conclusionAnswer = *conclusionAnswers[0];
  ASSERT_EQ(80u, conclusionAnswer.payload.size());
  EXPECT_EQ("00 78 00 78", conclusionAnswer.Hex(76, 80));

  // Data from the caller's ISN, messages 1, 2, 3, each one 1332-byte datagram.
  std::vector<const ConnPacket*> data;
  for (const ConnPacket& p : packets) {
    if (p.up && !p.IsControl()) data.push_back(&p);
  }
  ASSERT_EQ(3u, data.size());
  for (size_t i = 0; i < data.size(); ++i) {
    EXPECT_EQ(1332u, data[i]->payload.size());
    EXPECT_EQ(0xE0, data[i]->payload[4]);
    EXPECT_EQ(induction.Word(6) + i, data[i]->Word(0));
    EXPECT_EQ(std::to_string(i + 1), data[i]->Show("srt.msgno"));
  }

  // The last thing the caller sent is its shutdown.
  const ConnPacket* last = nullptr;
  for (const ConnPacket& p : packets) {
    if (p.up) last = &p;
  }
  ASSERT_NE(nullptr, last);
  EXPECT_EQ(kConnShutdown, last->ControlType());
  EXPECT_EQ(20u, last->payload.size());
}

TEST_F(SrtRelayedConnection, AcksEveryTenMillisecondsOfDataAndKeepsAliveWhenIdle) {
  Connect();
  if (HasFatalFailure()) return;
  // The listener's packets reach the caller 1 ms of the clock later, as on any real path: an
  // ACK and its ACKACK then never share a reading of the clock, and each ACKACK gives a round
  // trip and confirms its ACK.
  relay_.SetDelay(kConnDown, 1000);
  // Keep-alives as the relay takes them in, one count per direction.
  std::atomic<int> keepAlivesIn[2] = {0, 0};
  for (UdpRelay::Direction direction : {kConnUp, kConnDown}) {
    std::atomic<int>& seen = keepAlivesIn[static_cast<int>(direction)];
    relay_.DropMatching(direction, [&seen](const UdpRelay::Datagram& d) {
      if (d.size >= 16 && d.data[0] == 0x80 && d.data[1] == kConnKeepAlive) ++seen;
      return false;
    });
  }
  constexpr int kRounds = 8;
  for (int i = 0; i < kRounds; ++i) {
    SendMessages(1);
    // Each packet arrives at its own time, 10 ms after the one before.
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return ReceivedPackets(accepted_) > i; }));
    Advance(10);
  }
  ASSERT_EQ(static_cast<size_t>(kRounds), ReceiveFor(200, kRounds).size());
  // Then neither end has anything to say: each sends one keep-alive a second after its last
  // packet, and nothing else. The clock goes in 1 ms steps, so that without the path's delay an
  // ACK and its ACKACK would share a reading.
  Advance(1200);
  ASSERT_TRUE(AdvanceUntil([&] { return keepAlivesIn[0] > 0 && keepAlivesIn[1] > 0; }, 500, 10));
  Advance(2);
  ASSERT_TRUE(relay_.AwaitCounts(kConnDown, [](const UdpRelay::Counts& c) {
    return c.forwarded + c.dropped == c.received;
  }));
  const std::vector<ConnPacket> packets = Capture();

  const std::vector<const ConnPacket*> acks = ConnSelect(packets, false, kConnAck);
  const std::vector<const ConnPacket*> ackAcks = ConnSelect(packets, true, kConnAckAck);
  // The workers see the clock in steps, so two rounds can share an ACK; never two ACKs in 10 ms.
  ASSERT_GE(acks.size(), static_cast<size_t>(kRounds) / 2);
  for (size_t i = 0; i < acks.size(); ++i) {
    EXPECT_EQ(44u, acks[i]->payload.size());
    EXPECT_EQ(std::to_string(i + 1), acks[i]->Show("srt.ackno"));
    if (i > 0) {
      EXPECT_GE(acks[i]->Word(2) - acks[i - 1]->Word(2), 10000u) << "ACK " << i + 1;
    }
  }
  // ACKACKs keep at least 10 ms apart, so one can be left out when two ACKs come 10 ms apart.
  std::set<std::string> ackNumbers;
  for (const ConnPacket* ack : acks) ackNumbers.insert(ack->Show("srt.ackno"));
  EXPECT_GE(ackAcks.size() * 2, acks.size());
  for (const ConnPacket* ackAck : ackAcks) {
    EXPECT_EQ(20u, ackAck->payload.size());
    EXPECT_EQ(1u, ackNumbers.count(ackAck->Show("srt.ackno"))) << ackAck->Show("srt.ackno");
  }
  for (bool up : {true, false}) {
    const std::vector<const ConnPacket*> keepAlives = ConnSelect(packets, up, kConnKeepAlive);
    ASSERT_EQ(1u, keepAlives.size()) << (up ? "caller" : "listener");
    EXPECT_EQ(20u, keepAlives[0]->payload.size());
    // The end's last packet, a second or more after the one before.
    std::vector<const ConnPacket*> sent;
    for (const ConnPacket& p : packets) {
      if (p.up == up) sent.push_back(&p);
    }
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(keepAlives[0], sent.back()) << (up ? "caller" : "listener");
    EXPECT_GE(sent.back()->Word(2) - sent[sent.size() - 2]->Word(2), 1000000u) << (up ? "caller" : "listener");
  }
}

TEST_F(SrtRelayedConnection, RecoversADroppedPacketAndCountsAsTheRelayDid) {
  Connect();
  if (HasFatalFailure()) return;
  // The caller's second data packet goes missing once.
  uint32_t lost = 0;
  int dataSeen = 0;
  relay_.DropMatching(kConnUp, [&lost, &dataSeen](const UdpRelay::Datagram& d) {
    if (d.size < 16 || (d.data[0] & 0x80) != 0 || ++dataSeen != 2) return false;
    lost = (uint32_t{d.data[0]} << 24) | (uint32_t{d.data[1]} << 16) | (uint32_t{d.data[2]} << 8) | d.data[3];
    return true;
  });
  SendMessages(4);
  // The loss report and the retransmission travel before the clock reaches the delivery time
  // of the packets behind the lost one; else the receiver would rightly give the lost one up.
  ASSERT_TRUE(AdvanceUntil([&] { return ReceivedPackets(accepted_) >= 4; }, 50))
      << ReceivedPackets(accepted_) << " packets arrived";
  const std::vector<std::string> delivered = ReceiveFor(200, 4);
  ASSERT_EQ(4u, delivered.size());
  EXPECT_EQ(std::string(1316, 'b'), delivered[1]);
  const std::vector<ConnPacket> packets = Capture();

  const std::vector<const ConnPacket*> reports = ConnSelect(packets, false, kConnLossReport);
  ASSERT_EQ(1u, reports.size());
  EXPECT_NE(std::string::npos, reports[0]->xml.find("Loss sequence: " + std::to_string(lost)));
  std::vector<const ConnPacket*> data;
  for (const ConnPacket& p : packets) {
    if (p.up && !p.IsControl()) data.push_back(&p);
  }
  ASSERT_EQ(4u, data.size());
  int resent = 0;
  for (const ConnPacket* p : data) {
    const bool again = p->Word(0) == lost;
    resent += again;
    EXPECT_EQ(again ? "1" : "0", p->Show("srt.msg.rexmit")) << p->Word(0);
  }
  EXPECT_EQ(1, resent);

  // Both ends count what the relay saw.
  SRT_TRACEBSTATS sender{}, receiver{};
  // The sender counts the ACKs that acknowledge something new; the ACK timer repeats the last.
  const std::vector<const ConnPacket*> ackPackets = ConnSelect(packets, false, kConnAck);
  const int acks = static_cast<int>(ackPackets.size());
  std::set<uint32_t> acknowledged;
  for (const ConnPacket* ack : ackPackets) acknowledged.insert(ack->Word(4));
  const int newAcks = static_cast<int>(acknowledged.size());
  // The last datagrams the relay forwarded may still be on their way into the ends.
  zvmaf_test::AwaitTrue([&] {
    srt_bstats(caller_, &sender, 0);
    return sender.receivedAckPacketsTotal >= newAcks;
  }, std::chrono::seconds(2));
  ASSERT_EQ(0, srt_bstats(caller_, &sender, 0));
  ASSERT_EQ(0, srt_bstats(accepted_, &receiver, 0));
  const UdpRelay::Counts up = relay_.counts(kConnUp);
  EXPECT_EQ(1u, up.dropped);
  EXPECT_EQ(static_cast<int64_t>(data.size() + up.dropped), sender.sentPacketsTotal);
  EXPECT_EQ(static_cast<int64_t>(data.size()), receiver.receivedPacketsTotal);
  EXPECT_EQ(1, sender.retransmittedPacketsTotal);
  EXPECT_EQ(1, sender.sendLossPacketsTotal);
  EXPECT_EQ(1, receiver.receiveLossPacketsTotal);
  // One ACK may have left the listener as the relay stopped.
  EXPECT_GE(receiver.sentAckPacketsTotal, acks);
  EXPECT_LE(receiver.sentAckPacketsTotal, acks + 1);
  EXPECT_EQ(newAcks, sender.receivedAckPacketsTotal);
  EXPECT_EQ(1, receiver.sentNakPacketsTotal);
  EXPECT_EQ(1, sender.receivedNakPacketsTotal);
  // Bytes count each packet's payload and 44 bytes of headers.
  EXPECT_EQ(static_cast<uint64_t>(4 * (1316 + 44)), receiver.receivedBytesTotal);
  EXPECT_EQ(static_cast<uint64_t>(5 * (1316 + 44)), sender.sentBytesTotal);
}

// The receiver schedules each message at the time it was handed to the sender plus the
// latency, whichever end sends: the listener's side as a router serving players sends, the
// caller's side as a contributing encoder does. The delivery time the receiver read it for
// comes back with the message. The receiver's time base is the sender's clock as the
// handshake brought it, so it may lag by what the clock ran while the handshake travelled, and
// by no more; the clock moves on between the connection and the message, so a time base taken
// at another moment, or anything added to the latency, would show.
TEST_F(SrtRelayedConnection, SchedulesAMessageAtItsSendTimePlusTheLatencyEitherWay) {
  const int64_t connectingUs = time_->Now().Ticks() / 1000;
  Connect();
  if (HasFatalFailure()) return;
  const int64_t handshakeUs = time_->Now().Ticks() / 1000 - connectingUs;
  constexpr int64_t kLatencyUs = 120000;
  for (const bool listenerSends : {true, false}) {
    SCOPED_TRACE(listenerSends ? "the listener's side sends" : "the caller sends");
    const SRTSOCKET from = listenerSends ? accepted_ : caller_;
    const SRTSOCKET to = listenerSends ? caller_ : accepted_;
    Advance(300, 10);
    const int64_t sentUs = time_->Now().Ticks() / 1000;
    SendMessages(1, from);
    if (HasFatalFailure()) return;
    SRT_MSGCTRL control;
    srt_msgctrl_reset(&control);
    char buffer[1500];
    int got = -1;
    // Asked again once it holds: the message is read once.
    auto delivered = [&] {
      return got > 0 || (got = srt_recvmsg_ctrl(to, buffer, sizeof(buffer), &control)) > 0;
    };
    ASSERT_TRUE(AdvanceUntil(delivered, 1000));
    EXPECT_EQ(1316, got);
    EXPECT_GE(control.sourceTimeUs - sentUs, kLatencyUs);
    EXPECT_LE(control.sourceTimeUs - sentUs, kLatencyUs + handshakeUs)
        << "scheduled " << control.sourceTimeUs - sentUs << " us after the send, the handshake took "
        << handshakeUs;
    EXPECT_LE(control.sourceTimeUs, time_->Now().Ticks() / 1000) << "read before its delivery time";
  }
}

TEST_F(SrtRelayedConnection, ALostConclusionAnswerIsAnsweredAgainBySameSocket) {
  uint32_t droppedId = 0;
  relay_.DropMatching(kConnDown, [&droppedId](const UdpRelay::Datagram& d) {
    if (d.size < 64 || d.data[0] != 0x80 || d.data[1] != 0) return false;
    const uint8_t* reqtype = d.data + 16 + 20;
    if (reqtype[0] != 0xFF || reqtype[3] != 0xFF) return false;
    const uint8_t* id = d.data + 16 + 24;
    droppedId = (uint32_t{id[0]} << 24) | (uint32_t{id[1]} << 16) | (uint32_t{id[2]} << 8) | id[3];
    return true;
  });
  Connect();
  if (HasFatalFailure()) return;
  EXPECT_EQ(static_cast<uint32_t>(accepted_), droppedId);
  EXPECT_EQ(SRT_INVALID_SOCK, srt_accept(listener_, nullptr, nullptr)) << "one caller, one accept";
  const std::vector<ConnPacket> packets = Capture();
  const std::vector<const ConnPacket*> requests = ConnSelect(packets, true, kConnHandshake);
  const std::vector<const ConnPacket*> answers = ConnSelect(packets, false, kConnHandshake);
  const std::vector<const ConnPacket*> conclusions = ConnOfKind(requests, false);
  const std::vector<const ConnPacket*> conclusionAnswers = ConnOfKind(answers, false);
  ASSERT_GE(conclusions.size(), 2u) << "the conclusion is sent again";
  ASSERT_FALSE(conclusionAnswers.empty());
  EXPECT_EQ(droppedId, conclusionAnswers[0]->Word(4 + 6));
  // The caller repeats its conclusion; only the time stamp differs.
  EXPECT_EQ(std::vector<uint8_t>(conclusions[0]->payload.begin() + 12, conclusions[0]->payload.end()),
            std::vector<uint8_t>(conclusions[1]->payload.begin() + 12, conclusions[1]->payload.end()));
  EXPECT_EQ(1u, relay_.counts(kConnDown).dropped);
}

// The caller takes the socket table's lock as it completes its connection. Held by the test
// while the listener's last answer arrives, the caller stops right there, and its status, read
// meanwhile, must say connecting: never broken for a connection that is about to be made.
TEST_F(SrtRelayedConnection, ACallerCompletingItsConnectionNeverReadsAsBroken) {
  relay_.SetDelay(kConnDown, 1000);  // the listener's answers wait in the relay for the clock
  caller_ = srt_socket();
  const bool off = false;
  ASSERT_EQ(0, srt_set_option(caller_, srt::SRTO_RCVSYN, &off, sizeof(off)));
  const sockaddr_in relay = relay_.clientSideAddress();
  ASSERT_EQ(0, srt_connect(caller_, reinterpret_cast<const sockaddr*>(&relay), sizeof(relay)));
  ASSERT_TRUE(AdvanceUntil([&] { return relay_.counts(kConnUp).received >= 2; }, 100)) << "no conclusion";
  ASSERT_TRUE(relay_.AwaitCounts(kConnDown, [](const UdpRelay::Counts& c) { return c.received >= 2; }));
  ASSERT_EQ(1u, relay_.counts(kConnDown).forwarded) << "the conclusion's answer went on early";
  // The listener is done with the table once it has queued the new socket.
  ASSERT_EQ(0, srt_set_option(listener_, srt::SRTO_RCVSYN, &off, sizeof(off)));
  ASSERT_TRUE(zvmaf_test::AwaitTrue([this] {
    return (accepted_ = srt_accept(listener_, nullptr, nullptr)) != SRT_INVALID_SOCK;
  }));

  srt::CUDTUnited& table = srt::CUDTUnited::Instance();
  srt::SocketBusyGuard entry(table.AcquireSocketById(caller_, false));
  ASSERT_TRUE(entry);
  std::set<int> seen;
  {
    srt::MutexGuard held(table.socketTableLock());
    time_->AdvanceMS(1);
    ASSERT_TRUE(relay_.AwaitForwarded(kConnDown, 2));
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < until) {
      seen.insert(entry->GetStatus());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  EXPECT_EQ(std::set<int>{srt::SOCKET_CONNECTING}, seen);
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return entry->GetStatus() == srt::SOCKET_CONNECTED; }));
}

TEST_F(SrtRelayedConnection, ASilentPathBreaksBothEndsAfterFiveSeconds) {
  Connect();
  if (HasFatalFailure()) return;
  const int epoll = srt_epoll_create();
  const int events = srt::SRT_EPOLL_ERROR;
  ASSERT_EQ(0, srt_epoll_add_usock(epoll, caller_, &events));
  ASSERT_EQ(0, srt_epoll_add_usock(epoll, accepted_, &events));
  // Each end holds a message it has not read, so a broken end stays broken (and is not
  // closed by the collector) while the clock runs on for the other.
  SendMessages(1, accepted_);
  ASSERT_TRUE(AdvanceUntil([&] { return ReceivedPackets(caller_) >= 1; }, 100));
  // Both ends hear from each other last just before the path goes quiet: data, ACK, ACKACK.
  const UdpRelay::Counts downBefore = relay_.counts(kConnDown);
  const UdpRelay::Counts upBefore = relay_.counts(kConnUp);
  SendMessages(1);
  ASSERT_TRUE(AdvanceUntil([&] {
    return relay_.counts(kConnUp).received >= upBefore.received + 2 &&
           relay_.counts(kConnDown).received > downBefore.received;
  }, 100));
  relay_.SetSilent(kConnUp, true);
  relay_.SetSilent(kConnDown, true);
  const int64_t silentFromNs = time_->NowTicks();
  // Nothing breaks before 5000 ms without an answer, however few checks the workers made.
  Advance(4950, 10);
  EXPECT_EQ(SRTS_CONNECTED, srt_socket_status(caller_));
  EXPECT_EQ(SRTS_CONNECTED, srt_socket_status(accepted_));
  // Expiry counts the checks the receive workers make as the clock runs, and a worker held up
  // by a busy machine has made fewer of them: the clock goes on in small steps that give the
  // workers time until both ends have broken (the exact periods are tested on the engine
  // alone). The error reaches epoll just after the state.
  std::map<SRTSOCKET, int> firstChange;
  std::set<SRTSOCKET> reported;
  auto look = [&] {
    for (SRTSOCKET socket : {caller_, accepted_}) {
      const int status = srt_socket_status(socket);
      if (status != SRTS_CONNECTED) firstChange.emplace(socket, status);
    }
    SRTSOCKET readable[2] = {}, writable[2] = {};
    int readableCount = 2, writableCount = 2;
    if (srt_epoll_wait(epoll, readable, &readableCount, writable, &writableCount, 0, nullptr, nullptr,
                       nullptr, nullptr) > 0) {
      reported.insert(readable, readable + readableCount);
      reported.insert(writable, writable + writableCount);
    }
    return firstChange.size() == 2 && reported.size() == 2;
  };
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!look() && std::chrono::steady_clock::now() < giveUp) {
    time_->AdvanceMS(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const int64_t silentMs = (time_->NowTicks() - silentFromNs) / 1000000;
  EXPECT_EQ(SRTS_BROKEN, firstChange[caller_]) << "after " << silentMs << " ms of silence";
  EXPECT_EQ(SRTS_BROKEN, firstChange[accepted_]) << "after " << silentMs << " ms of silence";
  EXPECT_EQ((std::set<SRTSOCKET>{caller_, accepted_}), reported);
  srt_epoll_close(epoll);
}

// The clock stands still but for the steps named: a collector that looked by the clock would
// not come at all. The peer's shutdown breaks the caller and the collector closes it on that
// break; the closed socket is freed once its keeping second is over, not before.
TEST_F(SrtRelayedConnection, TheCollectorClosesOnABreakAndFreesAtTheKeepingDeadline) {
  Connect();
  if (HasFatalFailure()) return;
  // The shutdown waits in the relay for the clock, so that it comes after the close's own
  // wake of the collector.
  relay_.SetDelay(kConnDown, 1000);
  const uint64_t before = relay_.counts(kConnDown).received;
  ASSERT_EQ(0, srt_close_socket(accepted_));
  ASSERT_TRUE(relay_.AwaitCounts(kConnDown, [&](const UdpRelay::Counts& c) { return c.received > before; }));
  time_->AdvanceMS(1);
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return srt_socket_status(caller_) == SRTS_CLOSED; },
                                    std::chrono::seconds(10)))
      << "status " << srt_socket_status(caller_);
  // Kept for a second from its closing: the receive worker lets it go on its own check
  // meanwhile, and that release alone does not free it early.
  Advance(1000, 10);
  EXPECT_FALSE(zvmaf_test::AwaitTrue([&] { return srt_socket_status(caller_) == SRTS_NONEXIST; },
                                     std::chrono::milliseconds(200)))
      << "freed before its keeping time was over";
  time_->AdvanceUS(1);
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return srt_socket_status(caller_) == SRTS_NONEXIST; },
                                    std::chrono::seconds(10)));
}

// A closed socket that a call still holds is freed when the call lets go, with the clock
// standing past its keeping time: the release wakes the collector.
TEST_F(SrtOnManualClock, AClosedSocketHeldByACallIsFreedWhenTheCallLetsGo) {
  const SRTSOCKET socket = srt_socket();
  std::optional<srt::SocketBusyGuard> held;
  held.emplace(srt::CUDTUnited::Instance().AcquireSocketById(socket, false));
  ASSERT_TRUE(*held);
  ASSERT_EQ(0, srt_close_socket(socket));
  EXPECT_EQ(SRTS_CLOSED, srt_socket_status(socket));
  time_->AdvanceMS(1001);
  EXPECT_FALSE(zvmaf_test::AwaitTrue([&] { return srt_socket_status(socket) == SRTS_NONEXIST; },
                                     std::chrono::milliseconds(200)))
      << "freed while held";
  held.reset();
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return srt_socket_status(socket) == SRTS_NONEXIST; },
                                    std::chrono::seconds(10)));
}

// A receiver that sends no periodic loss reports: its sender retransmits what stays
// unacknowledged on its own time-out.
class SrtRelayedConnectionWithoutLossReports : public SrtRelayedConnection {
 protected:
  void ConfigureListener(SRTSOCKET listener) override {
    const bool off = false;
    ASSERT_EQ(0, srt_set_option(listener, srt::SRTO_NAKREPORT, &off, sizeof(off)));
  }
};

// Once the connection is quiet, the caller's receive worker waits for its next keep-alive or
// expiry step, not for a 10 ms tick; a message given to send then (the relay loses it) arms
// the retransmission check again, and the message goes again at its time-out.
TEST_F(SrtRelayedConnectionWithoutLossReports, AQuietWorkerWaitsForItsNextTimerAndALostSendStillGoesAgain) {
  Connect();
  if (HasFatalFailure()) return;
  // An ACKACK that shared the clock's reading with its ACK would give no round trip, and the
  // receiver would repeat that ACK, each of which puts the sender's time-out off again.
  relay_.SetDelay(kConnDown, 1000);
  srt::SocketBusyGuard caller(srt::CUDTUnited::Instance().AcquireSocketById(caller_, false));
  ASSERT_TRUE(caller);
  srt::CUDT& engine = caller.get()->core();
  srt::ReceiveQueue* queue = engine.receiveQueue();
  ASSERT_NE(nullptr, queue);
  SendMessages(1);
  ASSERT_EQ(1u, ReceiveFor(300, 1).size());
  Advance(50);

  auto waitAhead = [&] { return queue->waitCounts().lastDeadline - time_->Now(); };
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return waitAhead() > srt::Clock::FromMilliseconds(100); },
                                    std::chrono::seconds(5)))
      << "the worker waits " << srt::Clock::ToMicroseconds(waitAhead()) << " us ahead";
  // The keep-alive is due a second after the caller's last packet at the latest.
  EXPECT_LE(waitAhead(), srt::Clock::FromMilliseconds(1000) + srt::Duration(1));

  std::atomic<int> seen{0};
  std::atomic<int64_t> resentAt{0};
  relay_.Observe(kConnUp, [&](const UdpRelay::Datagram& d) {
    if (d.size < 16 || (d.data[0] & 0x80) != 0) return;
    if (++seen == 2) resentAt = time_->Now().Ticks();
  });
  relay_.DropMatching(kConnUp, [](const UdpRelay::Datagram& d) { return d.size >= 16 && (d.data[0] & 0x80) == 0; });
  const int64_t timeoutUs =
      srt_test::EngineProbe::srtt(engine) + 4 * srt_test::EngineProbe::rttVar(engine) + 20000 + 10000;
  const srt::TimePoint sentAt = time_->Now();
  std::vector<char> message(1316, 'z');
  ASSERT_EQ(1316, srt_sendmsg(caller_, message.data(), 1316, -1, 1, 0)) << srt_last_error_message();
  ASSERT_TRUE(AdvanceUntil([&] { return ReceivedPackets(accepted_) >= 2; }, 2000)) << seen << " data packets";
  const int64_t delayUs = (resentAt.load() - sentAt.Ticks()) / 1000;
  std::printf("retransmitted %lld us after the send, time-out %lld us\n", static_cast<long long>(delayUs),
              static_cast<long long>(timeoutUs));
  // A connection with data in flight is checked every 10 ms: the time-out is seen at the first
  // check past it (and one step of the clock later by the relay).
  EXPECT_LE(delayUs, timeoutUs + srt::CUDT::PERIODIC_CHECK_MS * 1000 + 2000);
  relay_.Observe(kConnUp, nullptr);
}

}  // namespace
