// What keeps a RIST receiver that has a secret from taking packets sent without encryption.
// librist takes them on such a context as if it had no secret and hands their data on, so a
// sender without the secret would be played. Every packet of a peer that encrypts (the main
// profile's GRE header) has the header's key bit set, its key field carrying the nonce; a
// socket filter on librist's socket drops every other packet in the kernel, before librist
// reads it, and the socket's drop count then tells how many came.
//
// librist names its socket only in a line of its log ("Starting in URL listening mode
// (socket# 7)", "Starting in URL connect mode (7)", in the words of the version Debian ships),
// written on the thread that creates the context while the socket is new; packets that came
// before the filter (within that instant) still reach librist.
//
// librist names no sender in its lines of packets it cannot read either; the datagram next in
// its socket tells where such packets come from (NextDatagramHost).
//
// Also here: the rule of when such packets are named. Private to the librist sources.
#pragma once

#include <cstdint>
#include <string>

#include "zvmaf/io/zvmaf_unreadable_packets.h"

namespace zvmaf {
namespace librist {
namespace internals {

// The socket a line of librist's names as its context's, or -1 for any other line.
int SocketOfLine(const char* text);

// Attaches the filter to `fd`, a UDP socket; false when `fd` is none or the system refuses.
bool KeepOutPlainPackets(int fd);

// The packets `fd` dropped so far, its filter's and those of a full buffer; -1 when `fd` is
// no longer a socket that holds the filter (librist closed it).
int64_t DroppedPackets(int fd);

// The numeric host of the datagram next in `fd`'s queue, waited for at most `waitMS`, left
// there for its reader; empty when none came or `fd` is none. A packet librist could not read
// is one of a run from one peer (a sender with another key, a flood), and the next in the
// socket is most likely the next of the run.
std::string NextDatagramHost(int fd, int waitMS);

// When the packets the filter drops are named. A sender without the secret sends nothing that
// passes, while a full buffer drops packets of a stream that is read: drops are failures only
// when nothing was read since the last look. The checker's thread alone calls it.
class PlainPackets {
 public:
  // A run of this many dropped packets with none read between: a stream's worth, not a stray.
  static constexpr int kDroppedBeforeReport = 8;

  // One look at `nowMS`: the socket's drop count so far and the blocks read so far. Whether
  // the report is due.
  bool Look(int64_t nowMS, int64_t dropped, uint64_t read);

 private:
  UnreadablePackets rule_{kDroppedBeforeReport};
  int64_t dropped_ = 0;
  uint64_t read_ = 0;
};

}  // namespace internals
}  // namespace librist
}  // namespace zvmaf
