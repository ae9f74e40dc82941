// The places of an SRT listener input's callers on probation, and whose place a newcomer takes.
// The library accepts a caller before anyone can know whether it will send, and anyone who
// completes handshakes is accepted by the hundred a second, from as many ports or loopback
// addresses as they like; the input keeps a few accepted callers while it goes on listening, and
// the first that sends takes it. The rule is apart from the sockets: it decides on given
// readings and times (milliseconds of the input's clock, or of the library's for what the
// library measures), and is the input worker's own.
//
// What it counts, place by place:
// - A caller from which data arrived has sent, and is never let go for one that has not.
// - A caller that has not sent is in its grace from its acceptance until its round trip and
//   kGraceMS have passed: a proper caller sends within that time even on a loaded machine.
// - A newer handshake from the same source (address and port) takes the older one's place at
//   once: it is the same peer calling again.
// - Callers from addresses whose caller never took the input hold kMaxFromNewAddresses of the
//   places at most: a caller that comes back from where the stream came before (an encoder
//   restarted) finds a place however many addresses strangers use.
// - kMaxOnProbation places in all. A newcomer for whom none is free takes the place of the
//   oldest caller out of its grace. When all are within it, the address holding the most places
//   that have not sent gives up its oldest when it holds more than kMaxPerAddress and is not the
//   newcomer's own: strangers that flood from one address, whatever its ports, make room for
//   callers from elsewhere. An address's newcomers take only places out of their grace: a caller
//   that shares the strangers' address (one machine, hosts behind one NAT) keeps its place for
//   its round trip and the margin however fast they come, for as long as the places hold all
//   that came from there within a grace (some 1,300 at 800 a second with a round trip of 600 ms);
//   beyond that a newcomer from there is let go at once.
//
// And the caller that took the input, once it has said nothing for kSilentMS (a crash, a power
// or network cut: no goodbye): the input listens again beside it, and a caller on probation,
// from its address or elsewhere, takes the input from it with its first message while it stays
// silent. Until then it keeps its connection, so that a caller whose packets only stopped for a
// while (a Wi-Fi hand-over) has the input as soon as they come again. A caller that is sending
// is never pushed off.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zvmaf {
namespace kovisrt {
namespace io {
namespace probation {

// What strangers from one address hold while a proper caller among them is within its grace:
// 800 handshakes a second for a round trip of 600 ms and the margin, with room to spare. A
// place costs what the library holds for one accepted connection that said nothing (its send
// buffer's first blocks): a flood that keeps them all taken, 800 handshakes a second, costs the
// listener some 70 MB and half a core.
constexpr size_t kMaxOnProbation = 2048;
// One host's caller and one more: an address beyond them gives way to a newcomer from
// elsewhere.
constexpr size_t kMaxPerAddress = 2;
// Three quarters of the places.
constexpr size_t kMaxFromNewAddresses = kMaxOnProbation / 4 * 3;
constexpr int64_t kGraceMS = 1000;
// The library's round trip for a connection that has measured none.
constexpr int64_t kUnmeasuredRoundTripMS = 100;

struct Caller {
  int32_t socket = -1;
  sockaddr_storage address{};
  int length = 0;
  // Its acceptance, its round trip and the grace, on the input's clock.
  int64_t graceEndsMS = 0;
  // Data from it arrived.
  bool sent = false;
  // Its address's caller took the input before.
  bool returning = false;
};

// Where a newcomer goes: a place of its own, the place of held[index] (who is let go), or none
// (the newcomer is let go).
struct Placement {
  enum Kind { kNewPlace, kReplace, kNone };
  Kind kind = kNone;
  size_t index = 0;
};

// `held` in the order of acceptance, oldest first.
Placement Place(const std::vector<Caller>& held, const Caller& newcomer, int64_t nowMS);

// A peer that is there says something at least once a second: its stream, or a keep-alive,
// which it sends a second after its last packet. A quarter of a second more allows for the way
// and the timers, so that a peer whose source paused and that only keeps alive is never taken
// for one gone.
constexpr int64_t kSilentMS = 1250;

// Whether the caller holding the input is silent, the library having received nothing from it
// for `sinceReceivedMS`.
bool Silent(int64_t sinceReceivedMS);
// Whether a caller on probation whose first message is there takes the input from its holder.
bool TakesFromHolder(int64_t holderSinceReceivedMS);

// Family and address; and the same with the port.
bool SameAddress(const sockaddr_storage& a, const sockaddr_storage& b);
bool SameSource(const sockaddr_storage& a, const sockaddr_storage& b);

// The addresses whose caller took the input, the last kReturningKept of them.
constexpr size_t kReturningKept = 8;
class Returning {
 public:
  void Remember(const sockaddr_storage& address);
  bool Knows(const sockaddr_storage& address) const;

 private:
  std::vector<sockaddr_storage> addresses_;
};

}  // namespace probation
}  // namespace io
}  // namespace kovisrt
}  // namespace zvmaf
