// A UDP relay between two peers on loopback: what transport tests put between their two ends
// for loss, reordering, delay and silence, since the sandbox has no network emulator. The
// client end sends to the relay's port; the relay forwards from a second socket of its own to
// the server end and carries the answers back, so each end sees one fixed peer. Impairments
// are set per direction, at any time, and apply to the datagrams that arrive after. Times come
// from the clock the relay is given: on a manual clock a delayed datagram leaves once the test
// has advanced the clock past its time. A capture file, when asked for, holds every datagram
// the relay forwarded, as it went from one end to the other (client to server and back), at
// the clock's time in microseconds.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf_pcap_writer.h"

namespace zvmaf_test {

class UdpRelay {
 public:
  enum class Direction { kToServer = 0, kToClient = 1 };

  struct Counts {
    uint64_t received = 0;   // datagrams that arrived for this direction from its end
    uint64_t forwarded = 0;  // sent on to the other end
    uint64_t dropped = 0;    // by a rule, the loss rate, silence, or (towards the client)
                             // because no client had sent yet
    uint64_t foreign = 0;    // from a source other than the end's peer; never forwarded
    uint64_t injected = 0;   // sent to the end by Inject
    uint64_t sendErrors = 0;
  };

  // A datagram as a rule sees it: its number in its direction (the first is 1) and its bytes.
  struct Datagram {
    uint64_t index;
    const uint8_t* data;
    size_t size;
  };
  using Match = std::function<bool(const Datagram&)>;

  // `clock` (not owned, outliving the relay) times the delays and stamps the capture; none
  // gives the steady clock.
  explicit UdpRelay(zvmaf::Clock* clock = nullptr);
  ~UdpRelay();
  UdpRelay(const UdpRelay&) = delete;
  UdpRelay& operator=(const UdpRelay&) = delete;

  // Binds the client-facing socket on 127.0.0.1:`clientPort` (0: a free port) and the
  // server-facing one on 127.0.0.1, opens the capture file when `pcapPath` is given, and
  // starts forwarding to `server`. The client is the first source that sends to the relay's
  // port. False, with nothing started, when any of it fails.
  bool Start(const sockaddr_in& server, uint16_t clientPort = 0, const std::string& pcapPath = "");
  // Stops forwarding and closes the sockets and the capture file (complete after this);
  // datagrams still held or delayed are not sent.
  void Stop();

  // Where the client sends to, and where the server sees the relay's datagrams come from.
  sockaddr_in clientSideAddress() const;
  uint16_t port() const;
  uint16_t serverSidePort() const;

  // Drops the `index`-th datagram of the direction (the first is 1).
  void DropPacket(Direction direction, uint64_t index);
  // Drops the next `times` datagrams of the direction that `match` accepts.
  void DropMatching(Direction direction, Match match, int times = 1);
  // Drops each datagram with probability `rate` (0 ends it), drawn from a generator seeded
  // with `seed`: the same seed and traffic drop the same datagrams. One draw per datagram
  // that arrives while the rate is set, whatever the other rules decide.
  void SetLossRate(Direction direction, double rate, uint64_t seed);
  // Holds the `index`-th datagram back and sends it after the next `after` of its direction.
  void Reorder(Direction direction, uint64_t index, int after);
  // Holds each datagram back with probability `rate` (0 ends it) and sends it after the next
  // 1 to `maxPlaces` of its direction, both drawn from a generator seeded with `seed`: a path
  // that now and then delivers a datagram a few places late, losing none.
  void SetReorderRate(Direction direction, double rate, int maxPlaces, uint64_t seed);
  // Sends every datagram of the direction held back for reordering now, in the order they
  // came: what no later datagram will let go at the end of a stream.
  void FlushHeld(Direction direction);
  // Shows each datagram of the direction to `observer` as it arrives from its end, before any
  // rule; on the relay's thread, which must not be called back. None ends it.
  void Observe(Direction direction, std::function<void(const Datagram&)> observer);
  // Sends each datagram `delayUs` of the clock after it arrived; the order is kept.
  void SetDelay(Direction direction, int64_t delayUs);
  // While set, every datagram of the direction is dropped.
  void SetSilent(Direction direction, bool silent);

  // Sends `bytes` to the direction's end at once, from the relay's socket that end knows, as
  // if the other end had sent them: no rule applies, and the capture shows them. False when
  // the relay does not run, knows no client yet (towards the client) or the send failed.
  bool Inject(Direction direction, const void* bytes, size_t size);

  Counts counts(Direction direction) const;
  // Waits, at most `limit` of real time, until `predicate` holds for the direction's counts.
  bool AwaitCounts(Direction direction, const std::function<bool(const Counts&)>& predicate,
                   std::chrono::milliseconds limit = std::chrono::seconds(10));
  bool AwaitForwarded(Direction direction, uint64_t forwarded,
                      std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  struct Waiting {
    int64_t dueNS;
    std::vector<uint8_t> bytes;
  };
  struct Held {
    int remaining;
    std::vector<uint8_t> bytes;
  };
  struct Path {
    Counts counts;
    bool silent = false;
    std::set<uint64_t> dropIndexes;
    std::vector<std::pair<Match, int>> dropMatches;
    double lossRate = 0;
    std::mt19937_64 random;
    std::map<uint64_t, int> reorderIndexes;
    double reorderRate = 0;
    int reorderPlaces = 1;
    std::mt19937_64 reorderRandom;
    std::function<void(const Datagram&)> observer;
    std::vector<Held> held;
    int64_t delayNS = 0;
    std::deque<Waiting> waiting;
  };

  void Run();
  // Reads what is waiting on `fd` (a bounded number of datagrams) into the direction.
  void Drain(int fd, Direction direction);
  void Intake(Direction direction, const sockaddr_in& from, std::vector<uint8_t> bytes);
  bool Dropped(Path& path, const Datagram& datagram);
  void Release(Direction direction, int64_t nowNS);
  // Sends one datagram towards the direction's end and captures it; the caller holds mutex_.
  bool SendOn(Direction direction, const uint8_t* bytes, size_t size, int64_t nowNS);
  bool AnyWaiting() const;
  // A fraction in [0, 1) from 53 random bits: the same on every standard library.
  static double Draw(std::mt19937_64& random) { return static_cast<double>(random() >> 11) * 0x1.0p-53; }
  Path& path(Direction direction) { return paths_[static_cast<int>(direction)]; }

  zvmaf::Clock* clock_;
  int clientFd_ = -1;
  int serverFd_ = -1;
  int wakeFd_ = -1;
  sockaddr_in server_{};
  sockaddr_in clientSide_{};
  sockaddr_in serverSide_{};
  std::thread thread_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  bool haveClient_ = false;
  sockaddr_in client_{};
  Path paths_[2];
  PcapWriter pcap_;
  bool capturing_ = false;
};

}  // namespace zvmaf_test
