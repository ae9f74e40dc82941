// What a listener asks of the callers it accepts. A connection it accepted stays unconfirmed
// until its peer shows that it receives: an ACK, a loss report, or data of its own. The
// listener holds at most UNCONFIRMED_PER_HOST unconfirmed connections from one host and
// UNCONFIRMED_IN_ALL of them at a time (UnconfirmedCallers; further callers are refused as
// "backlog exceeded" until some confirm or go; a listener whose application holds its callers
// on probation and lets go those it does not keep may be given more), and drops an
// unconfirmed one (PeerProof) whose
// peer says nothing at all within PROOF_TIME_MS of its acceptance, or acknowledges nothing
// within PROOF_TIME_MS of the first data packet sent to it.
//
// A connection is fed at once rather than after it has confirmed: a receiving caller sends
// nothing before data reaches it (its first ACK acknowledges data, an idle one keeps silent a
// second before its keep-alive), so holding the data back would hold every proper caller up
// by a second. A proper caller confirms within a round trip and an ACK period of its first
// data; what a caller that never does can cost is bounded by the callers admitted unconfirmed
// times the proof time.
//
// Threads: both are used by the receive worker of the listener's port (the connection requests
// and the periodic checks run there); PeerProof's notes and its pending state are atomic, and
// UnconfirmedCallers is kept under the socket table's lock.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "srtcore/clock.h"
#include "srtcore/common.h"

namespace srt {

constexpr int64_t PROOF_TIME_MS = 3000;
constexpr size_t UNCONFIRMED_PER_HOST = 16;
constexpr size_t UNCONFIRMED_IN_ALL = 64;

// The proof one accepted connection owes. Callers' and rendezvous connections owe none.
class PeerProof {
 public:
  // From `accepted` on, the peer owes its proof.
  void ask(TimePoint accepted);
  // A packet came from the peer on the connection.
  void noteHeard() { heard_.store(true, std::memory_order_relaxed); }
  // The peer acknowledged, reported a loss or sent data: it receives, the proof is made.
  void noteReceiving() { receiving_.store(true, std::memory_order_relaxed); }
  // At a periodic check, `dataSent` telling whether data went to the peer by now: true once
  // the proof is overdue and the connection is to be dropped (then once only).
  bool overdue(TimePoint now, bool dataSent);
  // While pending: the time after which a peer that has said nothing is overdue; zero once
  // it has been heard. On the receive worker.
  TimePoint silenceDeadline() const;
  // Accepted and neither confirmed nor dropped yet.
  bool pending() const {
    return state_.load(std::memory_order_relaxed) == PENDING && !receiving_.load(std::memory_order_relaxed);
  }

 private:
  enum State : int { NOT_ASKED, PENDING, CONFIRMED, FAILED };

  std::atomic<int> state_{NOT_ASKED};
  std::atomic<bool> heard_{false};
  std::atomic<bool> receiving_{false};
  // The receive worker's.
  TimePoint accepted_;
  TimePoint firstDataSeen_;
};

// The unconfirmed connections of one listener, with their peers' addresses.
class UnconfirmedCallers {
 public:
  // Whether one more from `caller`'s host fits. The connections `stillUnconfirmed` (given an
  // id) says are not any more are forgotten first when the count held says it does not: a
  // listener that holds thousands and is called hundreds of times a second asks about each
  // of them only once the bounds are reached, not at every call.
  bool admits(const SocketAddress& caller, const std::function<bool(int32_t)>& stillUnconfirmed);
  void add(int32_t id, const SocketAddress& caller);
  // Those held, of which some may have confirmed or gone since the last look.
  size_t size() const { return held_.size(); }
  // How many it holds from one host and in all; never fewer than the library's own bounds.
  void setBounds(size_t perHost, size_t inAll);

 private:
  struct Held {
    int32_t id;
    SocketAddress peer;
  };
  // A host as a key: the family and the address bytes.
  using HostKey = std::array<uint8_t, 17>;
  static HostKey KeyOf(const SocketAddress& address);
  bool fits(const SocketAddress& caller) const;

  std::vector<Held> held_;
  std::map<HostKey, size_t> fromHost_;
  size_t perHost_ = UNCONFIRMED_PER_HOST;
  size_t inAll_ = UNCONFIRMED_IN_ALL;
};

// The same host: the same family and address, whatever the ports.
bool SameHost(const SocketAddress& a, const SocketAddress& b);

}  // namespace srt
