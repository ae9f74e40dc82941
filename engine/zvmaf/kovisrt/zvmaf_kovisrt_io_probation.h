// The places of an SRT listener input's callers on probation, and whose place a newcomer takes.
// The library accepts a caller before anyone can know whether it will send, and anyone who
// completes handshakes is accepted by the hundred a second, from as many ports or loopback
// addresses as they like; the input keeps a few accepted callers while it goes on listening, and
// the first that sends takes it. The rule is apart from the sockets: it decides on given
// readings and times (milliseconds of the input's clock), and is the input worker's own.
//
// What it counts, place by place:
// - A caller from which data arrived has sent, and is never let go for one that has not.
// - A caller that has not sent is in its grace from its acceptance until its round trip and
//   kGraceMS have passed: a proper caller sends within that time even on a loaded machine, and
//   no newcomer from another source takes its place before then.
// - A newer handshake from the same source (address and port) takes the older one's place at
//   once: it is the same peer calling again.
// - A source is its address, whatever the port: callers from one address that have not sent
//   hold kMaxPerAddress places at most, so ports cost a stranger as much as addresses do.
// - Callers from addresses whose caller never took the input hold kMaxFromNewAddresses of the
//   places at most: a caller that comes back from where the stream came before (an encoder
//   restarted) finds a place however many addresses strangers use.
// - kMaxOnProbation places in all. A newcomer for whom no place is free, and none held by a
//   caller out of its grace, is let go at once.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zvmaf {
namespace kovisrt {
namespace io {
namespace probation {

constexpr size_t kMaxOnProbation = 8;
// One host's caller and one more: a stranger that calls from one port keeps taking its own
// place, and the caller of the same host still finds one beside it.
constexpr size_t kMaxPerAddress = 2;
constexpr size_t kMaxFromNewAddresses = 6;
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

// Family and address; and the same with the port.
bool SameAddress(const sockaddr_storage& a, const sockaddr_storage& b);
bool SameSource(const sockaddr_storage& a, const sockaddr_storage& b);

// The addresses whose caller took the input, the last kMaxOnProbation of them.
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
