// Our SRT library in live mode on loopback, in real time, through its C interface alone.
//
// Goodput: a caller sends 1316-byte messages to a listener as fast as srt_sendmsg takes them,
// with the bandwidth cap (SRTO_MAXBW) far above what loopback carries, so the pacing never
// holds a packet back. Beside it, in the same run, a plain connected UDP socket pair sends
// the same messages as fast as the kernel takes them. Each side's goodput is what the
// receiving application got, in bytes per second of its receive span. A third sender, SRT
// again, sends at a steady 0.8 of the rate the pair delivered just before: a live source of
// that rate. Then SRT as fast as it goes with AES-128 and AES-256, and with the FEC filter
// "fec,cols:10,rows:5" asked for by the caller (a row packet every 10 data packets and a
// column packet every 5 more: 30% more packets on the wire), and a broadcast group of two
// links to a listener that accepts groups (every packet arrives twice and the group's receive
// delivers it once). The rounds alternate (pair, SRT, paced SRT, encrypted, filtered, group,
// twice) so a change of the machine's load falls on all of them. Wanted: SRT at least 0.8 of the pair. Each side also reports the
// process CPU per delivered message, which a busy machine changes far less than the rates.
//
// Delay: 1316-byte messages at a steady 2000 a second (about 21 Mbit/s) through the UDP relay
// of the tests, with no loss and with 5% random loss in both directions (seeded), at a
// 120 ms latency; and, without loss, from the listener's side to the caller (as a router
// serves a player) at 2000 and at 30 a second (a live feed of a few hundred kbit/s). Each
// message carries its send time of the steady clock (the library's clock too); the receiver
// takes the delay at delivery. Wanted: every message delivered, none dropped too late, and
// the median and 99th percentile of the delay within the latency + 3 ms.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "srtcore/srt.h"
#include "zvmaf_udp_relay.h"

namespace {

constexpr int kLiveMessageBytes = 1316;
constexpr int kLiveLatencyMs = 120;
// Far above loopback: the live controller's period rounds to no pause at all.
constexpr int64_t kLiveMaxBandwidth = int64_t{10} * 1000 * 1000 * 1000;
constexpr double kGoodputRoundSeconds = 1.0;
constexpr int kGoodputRounds = 2;
constexpr int kDelayMessagesPerSecond = 2000;
constexpr double kDelaySeconds = 3.0;
// The SRT channel's own request for its UDP receive buffer, given to the plain pair too.
constexpr int kLiveUdpReceiveBuffer = 8192 * 1500;
constexpr int kLiveUdpSendBuffer = 65536;

int64_t LiveNowNS() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A message: its number and its send time in the first 16 bytes, then filler.
void StampLiveMessage(char* message, uint64_t number) {
  const int64_t now = LiveNowNS();
  std::memcpy(message, &number, sizeof(number));
  std::memcpy(message + 8, &now, sizeof(now));
}

uint64_t LiveMessageNumber(const char* message) {
  uint64_t number;
  std::memcpy(&number, message, sizeof(number));
  return number;
}

int64_t LiveMessageAgeNS(const char* message, int64_t nowNS) {
  int64_t sent;
  std::memcpy(&sent, message + 8, sizeof(sent));
  return nowNS - sent;
}

// What one receiving side counted.
struct LiveReceived {
  uint64_t messages = 0;
  uint64_t bytes = 0;
  int64_t firstNS = 0;
  int64_t lastNS = 0;

  void Count(int bytesGot, int64_t nowNS) {
    if (messages++ == 0) firstNS = nowNS;
    lastNS = nowNS;
    bytes += static_cast<uint64_t>(bytesGot);
  }
  double Seconds() const { return (lastNS - firstNS) / 1e9; }
};

// The goodput totals of one side over all its rounds.
struct LiveGoodput {
  uint64_t sent = 0;
  uint64_t delivered = 0;
  uint64_t bytes = 0;
  double seconds = 0;
  double cpuSeconds = 0;  // of the whole process (both ends, every thread) while the rounds send
  double BytesPerSecond() const { return seconds > 0 ? bytes / seconds : 0; }
  double CpuMicrosecondsPerMessage() const { return delivered > 0 ? cpuSeconds * 1e6 / delivered : 0; }
};

// User and system CPU of the process so far. The CPU a delivered message costs hardly depends
// on how much of a busy machine the process gets; the rates do.
double LiveProcessCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

sockaddr_in LiveLoopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// One round of the plain pair: a connected sender pushing for `seconds`, a receiver reading
// until the sender has stopped and nothing came for 200 ms.
bool PlainPairRound(double seconds, LiveGoodput& total) {
  const int receiver = ::socket(AF_INET, SOCK_DGRAM, 0);
  const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
  ::setsockopt(receiver, SOL_SOCKET, SO_RCVBUF, &kLiveUdpReceiveBuffer, sizeof(kLiveUdpReceiveBuffer));
  ::setsockopt(sender, SOL_SOCKET, SO_SNDBUF, &kLiveUdpSendBuffer, sizeof(kLiveUdpSendBuffer));
  const timeval wait{0, 200000};
  ::setsockopt(receiver, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
  sockaddr_in address = LiveLoopback(0);
  socklen_t length = sizeof(address);
  const bool ready = ::bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                     ::getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
                     ::connect(sender, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  if (!ready) {
    ::close(receiver);
    ::close(sender);
    return false;
  }
  const double cpuBefore = LiveProcessCpuSeconds();
  std::atomic<bool> sending{true};
  LiveReceived received;
  std::thread reader([&] {
    char buffer[2048];
    for (;;) {
      const ssize_t got = ::recv(receiver, buffer, sizeof(buffer), 0);
      if (got > 0) {
        received.Count(static_cast<int>(got), LiveNowNS());
      } else if (!sending) {
        break;
      }
    }
  });
  char message[kLiveMessageBytes];
  std::memset(message, 'p', sizeof(message));
  uint64_t sent = 0;
  const int64_t endNS = LiveNowNS() + static_cast<int64_t>(seconds * 1e9);
  while (LiveNowNS() < endNS) {
    StampLiveMessage(message, sent);
    if (::send(sender, message, sizeof(message), 0) == kLiveMessageBytes) ++sent;
  }
  sending = false;
  reader.join();
  ::close(receiver);
  ::close(sender);
  total.cpuSeconds += LiveProcessCpuSeconds() - cpuBefore;
  total.sent += sent;
  total.delivered += received.messages;
  total.bytes += received.bytes;
  total.seconds += received.Seconds();
  return true;
}

template <typename T>
bool SetLiveOption(SRTSOCKET socket, srt::SocketOption option, T value) {
  return srt_set_option(socket, option, &value, sizeof(value)) == 0;
}

// A listener on 127.0.0.1 with the receiving side's options (the accepted socket takes them
// over) and a caller with the sending side's, connected to `target` (the listener itself when
// none); false when any step fails.
struct LiveConnection {
  SRTSOCKET listener = SRT_INVALID_SOCK;
  SRTSOCKET caller = SRT_INVALID_SOCK;
  SRTSOCKET accepted = SRT_INVALID_SOCK;
  sockaddr_in listenerAddress{};

  // Key length of AES encryption under one passphrase at both ends; 0: none.
  int keyLength = 0;
  // The caller's packet filter (the listener takes it over); empty: none.
  std::string filter;

  bool Encrypt(SRTSOCKET socket) const {
    return keyLength == 0 || (srt_set_option(socket, srt::SRTO_PASSPHRASE, "passphrase12", 12) == 0 &&
                              SetLiveOption(socket, srt::SRTO_PBKEYLEN, keyLength));
  }

  bool Listen(int receiveBufferBytes) {
    listener = srt_socket();
    sockaddr_in address = LiveLoopback(0);
    int length = sizeof(listenerAddress);
    return listener != SRT_INVALID_SOCK && Encrypt(listener) && SetLiveOption(listener, srt::SRTO_LATENCY, kLiveLatencyMs) &&
           (receiveBufferBytes == 0 || SetLiveOption(listener, srt::SRTO_RCVBUF, receiveBufferBytes)) &&
           SetLiveOption(listener, srt::SRTO_RECVTIMEO, 300) &&
           srt_bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
           srt_local_address(listener, reinterpret_cast<sockaddr*>(&listenerAddress), &length) == 0 &&
           srt_listen(listener, 1) == 0;
  }

  bool Connect(const sockaddr_in& target) {
    caller = srt_socket();
    if (caller == SRT_INVALID_SOCK || !Encrypt(caller) || !SetLiveOption(caller, srt::SRTO_LATENCY, kLiveLatencyMs) ||
        !SetLiveOption(caller, srt::SRTO_MAXBW, kLiveMaxBandwidth) ||
        (!filter.empty() &&
         srt_set_option(caller, srt::SRTO_PACKETFILTER, filter.data(), static_cast<int>(filter.size())) != 0) ||
        srt_connect(caller, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) != 0) {
      return false;
    }
    accepted = srt_accept(listener, nullptr, nullptr);
    return accepted != SRT_INVALID_SOCK;
  }

  ~LiveConnection() {
    for (SRTSOCKET socket : {caller, accepted, listener}) {
      if (socket != SRT_INVALID_SOCK) srt_close_socket(socket);
    }
  }
};

// A caller's broadcast group of `links` links to a listener that accepts groups, and the group
// the listener made for it; false when any step fails.
struct LiveGroupConnection {
  SRTSOCKET listener = SRT_INVALID_SOCK;
  SRTSOCKET group = SRT_INVALID_SOCK;
  SRTSOCKET accepted = SRT_INVALID_SOCK;

  bool Connect(int links) {
    listener = srt_socket();
    sockaddr_in address = LiveLoopback(0);
    sockaddr_in listenerAddress{};
    int length = sizeof(listenerAddress);
    const int yes = 1;
    if (listener == SRT_INVALID_SOCK || srt_set_option(listener, srt::SRTO_ACCEPTGROUPS, &yes, sizeof(yes)) != 0 ||
        !SetLiveOption(listener, srt::SRTO_LATENCY, kLiveLatencyMs) ||
        !SetLiveOption(listener, srt::SRTO_RCVBUF, 25600 * 1472) ||
        srt_bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        srt_local_address(listener, reinterpret_cast<sockaddr*>(&listenerAddress), &length) != 0 ||
        srt_listen(listener, links) != 0) {
      return false;
    }
    group = srt_group_create(SRT_GTYPE_BROADCAST);
    if (group == SRT_INVALID_SOCK || !SetLiveOption(group, srt::SRTO_LATENCY, kLiveLatencyMs) ||
        !SetLiveOption(group, srt::SRTO_MAXBW, kLiveMaxBandwidth)) {
      return false;
    }
    std::vector<SRT_SOCKGROUPCONFIG> targets;
    for (int i = 0; i < links; ++i) {
      targets.push_back(srt_prepare_group_endpoint(nullptr, reinterpret_cast<const sockaddr*>(&listenerAddress),
                                                   sizeof(listenerAddress)));
    }
    if (srt_connect_group(group, targets.data(), links) < 0) return false;
    accepted = srt_accept(listener, nullptr, nullptr);
    if (accepted == SRT_INVALID_SOCK || !SetLiveOption(accepted, srt::SRTO_RECVTIMEO, 300)) return false;
    // Every link up at both ends before the data starts.
    for (int i = 0; i < 300; ++i) {
      size_t callerLinks = 0;
      size_t listenerLinks = 0;
      if (srt_group_members(group, nullptr, &callerLinks) == 0 && srt_group_members(accepted, nullptr, &listenerLinks) == 0 &&
          callerLinks == static_cast<size_t>(links) && listenerLinks == static_cast<size_t>(links)) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  ~LiveGroupConnection() {
    for (SRTSOCKET socket : {group, accepted, listener}) {
      if (socket != SRT_INVALID_SOCK) srt_close_socket(socket);
    }
  }
};

// The library for the length of one benchmark.
struct LiveLibrary {
  LiveLibrary() : started(srt_library_start() >= 0) {}
  ~LiveLibrary() {
    if (started) srt_library_stop();
  }
  bool started;
};

// What the two ends' statistics say about the data.
struct LiveStatistics {
  int64_t sendDropped = 0;
  int64_t receiveDropped = 0;
  int64_t retransmitted = 0;
  int64_t receiveLost = 0;
  int64_t filterSent = 0;

  void Add(const LiveConnection& connection) { Add(connection.caller, connection.accepted); }
  void Add(SRTSOCKET sending, SRTSOCKET receiving) {
    CBytePerfMon sender{};
    CBytePerfMon receiver{};
    if (srt_bstats(sending, &sender, 0) == 0) {
      sendDropped += sender.sendDropPacketsTotal;
      retransmitted += sender.retransmittedPacketsTotal;
      filterSent += sender.filterExtraSentTotal;
    }
    if (srt_bstats(receiving, &receiver, 0) == 0) {
      receiveDropped += receiver.receiveDropPacketsTotal;
      receiveLost += receiver.receiveLossPacketsTotal;
    }
  }
};

// Sends from `sender` for `seconds`, as fast as srt_sendmsg takes the messages when
// `messagesPerSecond` is 0, else at that steady rate, while a thread reads `receiver` until
// the sender has stopped and a receive waited out its time-out; adds what that side got to
// `total`.
void StreamRound(SRTSOCKET sender, SRTSOCKET receiver, double seconds, double messagesPerSecond,
                 LiveGoodput& total) {
  const double cpuBefore = LiveProcessCpuSeconds();
  std::atomic<bool> sending{true};
  std::atomic<bool> finished{false};
  LiveReceived received;
  std::thread reader([&] {
    char buffer[2048];
    for (;;) {
      const int got = srt_recvmsg(receiver, buffer, sizeof(buffer));
      if (got > 0) {
        received.Count(got, LiveNowNS());
      } else if (!sending) {
        break;
      }
    }
    finished = true;
  });
  char message[kLiveMessageBytes];
  std::memset(message, 's', sizeof(message));
  uint64_t sent = 0;
  const int64_t startNS = LiveNowNS();
  const int64_t endNS = startNS + static_cast<int64_t>(seconds * 1e9);
  for (int64_t nowNS = startNS; nowNS < endNS; nowNS = LiveNowNS()) {
    // A paced sender catches up in bursts: a sleep lasts tens of microseconds at best.
    if (messagesPerSecond > 0 && sent >= (nowNS - startNS) / 1e9 * messagesPerSecond) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      continue;
    }
    StampLiveMessage(message, sent);
    if (srt_sendmsg(sender, message, sizeof(message), -1, 1, 0) != kLiveMessageBytes) break;
    ++sent;
  }
  sending = false;
  // The CPU of the sending span: the reader's wait for its time-out afterwards is no work.
  total.cpuSeconds += LiveProcessCpuSeconds() - cpuBefore;
  // A receive that does not keep its time-out (a group's, before the library kept it there)
  // ends when the sending side goes.
  for (int i = 0; i < 300 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!finished) srt_close_socket(sender);
  reader.join();
  total.sent += sent;
  total.delivered += received.messages;
  total.bytes += received.bytes;
  total.seconds += received.Seconds();
}

// One SRT round of StreamRound from a caller to the listener's socket: `keyLength` bytes of
// AES key when not 0; the caller's packet filter `filter` when not empty.
bool SrtRound(double seconds, double messagesPerSecond, LiveGoodput& total, LiveStatistics& statistics,
              int keyLength = 0, const std::string& filter = "") {
  LiveConnection connection;
  connection.keyLength = keyLength;
  connection.filter = filter;
  // Room for the 120 ms the messages wait for delivery at the rates loopback reaches (the
  // buffer is capped at the flow window of 25600 packets).
  if (!connection.Listen(25600 * 1472) || !connection.Connect(connection.listenerAddress)) return false;
  StreamRound(connection.caller, connection.accepted, seconds, messagesPerSecond, total);
  statistics.Add(connection);
  return true;
}

// One round of StreamRound from a broadcast group of two links to the group the listener
// made for it.
bool GroupRound(double seconds, LiveGoodput& total) {
  LiveGroupConnection connection;
  if (!connection.Connect(2)) return false;
  StreamRound(connection.group, connection.accepted, seconds, 0, total);
  return true;
}

void SetGoodputCounters(benchmark::State& state, const char* name, const LiveGoodput& side,
                        const LiveStatistics* statistics) {
  const std::string prefix(name);
  state.counters[prefix + "_MBps"] = side.BytesPerSecond() / 1e6;
  state.counters[prefix + "_sent"] = static_cast<double>(side.sent);
  state.counters[prefix + "_delivered"] = static_cast<double>(side.delivered);
  state.counters[prefix + "_cpu_us_per_msg"] = side.CpuMicrosecondsPerMessage();
  if (statistics == nullptr) return;
  state.counters[prefix + "_rexmit"] = static_cast<double>(statistics->retransmitted);
  state.counters[prefix + "_snd_drop"] = static_cast<double>(statistics->sendDropped);
  state.counters[prefix + "_rcv_drop"] = static_cast<double>(statistics->receiveDropped);
  if (statistics->filterSent > 0) state.counters[prefix + "_filter_pkts"] = static_cast<double>(statistics->filterSent);
}

// Each round: the plain pair, SRT as fast as it takes messages, then SRT at a steady 0.8 of
// the rate the pair delivered in that round (what a live source at that rate gets), then SRT
// as fast as it goes with AES-128, with AES-256, with the FEC filter, and a broadcast group.
void BM_SrtLiveGoodputBesidePlainUdp(benchmark::State& state) {
  LiveLibrary library;
  if (!library.started) {
    state.SkipWithError("the SRT library did not start");
    return;
  }
  LiveGoodput plain;
  LiveGoodput fastest;
  LiveGoodput paced;
  LiveGoodput aes128;
  LiveGoodput aes256;
  LiveGoodput fec;
  LiveGoodput group;
  LiveStatistics fastestStatistics;
  LiveStatistics pacedStatistics;
  LiveStatistics aes128Statistics;
  LiveStatistics aes256Statistics;
  LiveStatistics fecStatistics;
  for (auto _ : state) {
    for (int round = 0; round < kGoodputRounds; ++round) {
      LiveGoodput pair;
      if (!PlainPairRound(kGoodputRoundSeconds, pair)) {
        state.SkipWithError("the UDP pair did not open");
        return;
      }
      plain.sent += pair.sent;
      plain.delivered += pair.delivered;
      plain.bytes += pair.bytes;
      plain.seconds += pair.seconds;
      plain.cpuSeconds += pair.cpuSeconds;
      if (!SrtRound(kGoodputRoundSeconds, 0, fastest, fastestStatistics) ||
          !SrtRound(kGoodputRoundSeconds, 0.8 * pair.BytesPerSecond() / kLiveMessageBytes, paced,
                    pacedStatistics) ||
          !SrtRound(kGoodputRoundSeconds, 0, aes128, aes128Statistics, 16) ||
          !SrtRound(kGoodputRoundSeconds, 0, aes256, aes256Statistics, 32) ||
          !SrtRound(kGoodputRoundSeconds, 0, fec, fecStatistics, 0, "fec,cols:10,rows:5")) {
        state.SkipWithError(srt_last_error_message());
        return;
      }
      if (!GroupRound(kGoodputRoundSeconds, group)) {
        state.SkipWithError(std::string("group: ").append(srt_last_error_message()).c_str());
        return;
      }
    }
  }
  SetGoodputCounters(state, "udp", plain, nullptr);
  SetGoodputCounters(state, "srt", fastest, &fastestStatistics);
  SetGoodputCounters(state, "srt_paced", paced, &pacedStatistics);
  SetGoodputCounters(state, "srt_aes128", aes128, &aes128Statistics);
  SetGoodputCounters(state, "srt_aes256", aes256, &aes256Statistics);
  SetGoodputCounters(state, "srt_fec", fec, &fecStatistics);
  SetGoodputCounters(state, "srt_group", group, nullptr);
  const double plainRate = plain.BytesPerSecond();
  state.counters["ratio"] = plainRate > 0 ? fastest.BytesPerSecond() / plainRate : 0;
  state.counters["paced_ratio"] = plainRate > 0 ? paced.BytesPerSecond() / plainRate : 0;
  state.counters["aes128_ratio"] = plainRate > 0 ? aes128.BytesPerSecond() / plainRate : 0;
  state.counters["aes256_ratio"] = plainRate > 0 ? aes256.BytesPerSecond() / plainRate : 0;
  state.counters["fec_ratio"] = plainRate > 0 ? fec.BytesPerSecond() / plainRate : 0;
  state.counters["group_ratio"] = plainRate > 0 ? group.BytesPerSecond() / plainRate : 0;
  state.counters["fec_to_srt"] = fastest.BytesPerSecond() > 0 ? fec.BytesPerSecond() / fastest.BytesPerSecond() : 0;
}
BENCHMARK(BM_SrtLiveGoodputBesidePlainUdp)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

double LivePercentileMs(std::vector<int64_t>& delays, double fraction) {
  if (delays.empty()) return 0;
  const size_t at = std::min(delays.size() - 1, static_cast<size_t>(fraction * delays.size()));
  std::nth_element(delays.begin(), delays.begin() + static_cast<std::ptrdiff_t>(at), delays.end());
  return delays[at] / 1e6;
}

// state.range(0): the loss rate in percent, in both directions of the relay; state.range(1):
// messages a second; state.range(2): 1 when the listener sends and the caller receives (as a
// router serving players does), 0 the other way round.
void BM_SrtLiveDelayThroughRelay(benchmark::State& state) {
  const double lossRate = state.range(0) / 100.0;
  const int messagesPerSecond = static_cast<int>(state.range(1));
  const bool listenerSends = state.range(2) != 0;
  LiveLibrary library;
  if (!library.started) {
    state.SkipWithError("the SRT library did not start");
    return;
  }
  for (auto _ : state) {
    LiveConnection connection;
    zvmaf_test::UdpRelay relay;
    if (!connection.Listen(0) || !relay.Start(connection.listenerAddress) ||
        !connection.Connect(relay.clientSideAddress())) {
      state.SkipWithError("no connection through the relay");
      return;
    }
    // The loss starts with the data, so the connection's set-up takes no repeats.
    relay.SetLossRate(zvmaf_test::UdpRelay::Direction::kToServer, lossRate, 44);
    relay.SetLossRate(zvmaf_test::UdpRelay::Direction::kToClient, lossRate, 45);

    const SRTSOCKET sender = listenerSends ? connection.accepted : connection.caller;
    const SRTSOCKET receiver = listenerSends ? connection.caller : connection.accepted;
    if (listenerSends && (!SetLiveOption(sender, srt::SRTO_MAXBW, kLiveMaxBandwidth) ||
                          !SetLiveOption(receiver, srt::SRTO_RECVTIMEO, 300))) {
      state.SkipWithError("the options of the listener's side did not take");
      return;
    }
    const uint64_t count = static_cast<uint64_t>(messagesPerSecond * kDelaySeconds);
    std::vector<int64_t> delays;
    delays.reserve(count);
    uint64_t outOfOrder = 0;
    uint64_t duplicates = 0;
    std::atomic<bool> sending{true};
    std::thread reader([&] {
      std::vector<bool> seen(count, false);
      uint64_t expected = 0;
      char buffer[2048];
      for (;;) {
        const int got = srt_recvmsg(receiver, buffer, sizeof(buffer));
        if (got == kLiveMessageBytes) {
          const int64_t age = LiveMessageAgeNS(buffer, LiveNowNS());
          const uint64_t number = LiveMessageNumber(buffer);
          if (number >= count || seen[number]) {
            ++duplicates;
            continue;
          }
          seen[number] = true;
          if (number != expected) ++outOfOrder;
          expected = number + 1;
          delays.push_back(age);
          if (delays.size() == count) break;
        } else if (got < 0 && !sending) {
          break;
        }
      }
    });
    char message[kLiveMessageBytes];
    std::memset(message, 'd', sizeof(message));
    const auto period = std::chrono::nanoseconds(1000000000 / messagesPerSecond);
    auto due = std::chrono::steady_clock::now();
    uint64_t sent = 0;
    for (; sent < count; ++sent) {
      std::this_thread::sleep_until(due);
      due += period;
      StampLiveMessage(message, sent);
      if (srt_sendmsg(sender, message, sizeof(message), -1, 1, 0) != kLiveMessageBytes) break;
    }
    sending = false;
    reader.join();
    LiveStatistics statistics;
    statistics.Add(sender, receiver);

    const uint64_t delivered = delays.size();
    // Delivery comes at the latency after sending: what passes 3 ms more is late.
    const int64_t limitNS = int64_t{kLiveLatencyMs + 3} * 1000000;
    const auto late = std::count_if(delays.begin(), delays.end(), [&](int64_t d) { return d > limitNS; });
    state.counters["sent"] = static_cast<double>(sent);
    state.counters["delivered"] = static_cast<double>(delivered);
    state.counters["missing"] = static_cast<double>(sent - delivered);
    state.counters["out_of_order"] = static_cast<double>(outOfOrder);
    state.counters["duplicates"] = static_cast<double>(duplicates);
    state.counters["over_latency_3ms"] = static_cast<double>(late);
    state.counters["median_ms"] = LivePercentileMs(delays, 0.5);
    state.counters["p99_ms"] = LivePercentileMs(delays, 0.99);
    state.counters["max_ms"] = delays.empty() ? 0 : *std::max_element(delays.begin(), delays.end()) / 1e6;
    state.counters["relay_lost_up"] =
        static_cast<double>(relay.counts(zvmaf_test::UdpRelay::Direction::kToServer).dropped);
    state.counters["relay_lost_down"] =
        static_cast<double>(relay.counts(zvmaf_test::UdpRelay::Direction::kToClient).dropped);
    state.counters["rexmit"] = static_cast<double>(statistics.retransmitted);
    state.counters["snd_drop"] = static_cast<double>(statistics.sendDropped);
    state.counters["rcv_drop"] = static_cast<double>(statistics.receiveDropped);
  }
}
BENCHMARK(BM_SrtLiveDelayThroughRelay)
    ->ArgNames({"loss_pct", "per_s", "listener_sends"})
    ->Args({0, kDelayMessagesPerSecond, 0})
    ->Args({5, kDelayMessagesPerSecond, 0})
    ->Args({0, 30, 1})
    ->Args({0, kDelayMessagesPerSecond, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
