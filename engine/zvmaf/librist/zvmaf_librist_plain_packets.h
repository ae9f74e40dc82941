// What keeps librist's sockets from a stranger's packets: a RIST receiver that has a secret
// from taking packets sent without encryption, and every endpoint from a feedback record that
// stops librist's reading thread (below).
// librist takes them on such a context as if it had no secret and hands their data on, so a
// sender without the secret would be played. Every packet of a peer that encrypts (the main
// profile's GRE header) has the header's key bit and its sequence bit set, its key field
// carrying a nonce that is not 0: librist decrypts a packet with the key derived from the nonce,
// counting from its sequence number. It reads every other packet as it comes, a packet with
// the key bit alone or with a nonce of 0 as well, so a stranger needs no key to have any packet
// of its own read in the clear, one that makes a peer of it among them, or one that holds
// librist's reading thread for good (librist counts a feedback record's size in 16 bits: a
// record whose length field is 0x?FFF makes a size of 0, and its parser goes round that record
// without end). A socket filter on librist's socket drops every packet that is not encrypted
// so in the kernel, before librist reads it, and the socket's drop count then tells how many
// came.
//
// librist names its socket only in a line of its log ("Starting in URL listening mode
// (socket# 7)", "Starting in URL connect mode (7)", in the words of the version Debian ships),
// written on the thread that creates the context while the socket is new; packets that came
// before the filter (within that instant) still reach librist.
//
// librist names no sender in its lines of packets it cannot read either; the datagram next in
// its socket tells where such packets come from (NextDatagramHost).
//
// An endpoint without a secret reads everything in the clear, a sender the feedback of its
// receivers as well: its socket's filter walks the feedback records of each packet as librist
// does and drops one that holds a record of that size, before librist reads it. librist takes
// every packet whose RTP payload type is not the stream's (MPEG transport) for feedback, whatever
// its ports, so every other packet is walked: records from the reduced header's end on, inside
// GRE in the main profile, from the datagram's start in the simple profile. A record header cut
// short (librist would read its length from beyond the packet) and more records than any peer
// sends in one packet are kept out as well; a record that runs past the packet ends the walk, as
// it ends librist's.
//
// Junk that decrypts by chance into such a record still holds that thread (about one packet of
// three hundred thousand): librist's socket also stamps what arrives, so that the endpoint's
// worker sees a datagram that has waited unread for seconds (StalledReading) and names it.
//
// Also here: the rules of when such packets are named. Private to the librist sources.
#pragma once

#include <cstddef>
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

// Where a packet's feedback records start.
enum class RecordFraming {
  // After the GRE header, its fields and the reduced header's ports (the main profile). librist
  // reads a checksum and a sequence number where the header's bits announce them, and a key
  // only with the sequence number: with the key bit alone the reduced header follows the
  // header's first 4 bytes.
  kGre,
  // At the datagram's start (the simple profile).
  kRtp,
  // As kGre, but a packet encrypted as a peer with a secret sends it (the key and sequence bits,
  // a nonce that is not 0) passes whole, as does no other with the key and sequence bits too
  // short to hold its nonce: a sender with a secret, which its receivers may also ask in the
  // clear (a calling receiver's probe does).
  kGreBesideEncrypted,
};

// More feedback records than this in one packet are no peer's.
constexpr int kMostFeedbackRecords = 64;

// Attaches to `fd`, a UDP socket, the filter that drops what RecordsHoldTheReader tells of; false
// when `fd` is none or the system refuses.
bool KeepOutLoopRecords(int fd, RecordFraming framing);

// Whether the feedback records of `datagram` (`size` bytes, from the UDP payload on) could hold
// librist's reading thread: a record whose size counts as 0, a record header cut short, or more
// than kMostFeedbackRecords records. The rule the filter of KeepOutLoopRecords applies.
bool RecordsHoldTheReader(const uint8_t* datagram, size_t size, RecordFraming framing);

// Stamps each datagram `fd` receives with its arrival, for HeadDatagramStamp; false when `fd`
// is none or the system refuses.
bool StampArrivals(int fd);

// Whether a datagram waits in `fd`'s queue (left there for its reader), and then its arrival
// stamp in nanoseconds into `stampNS`; false when none waits or `fd` stamps no arrivals.
bool HeadDatagramStamp(int fd, int64_t& stampNS);

// The packets `fd` dropped so far, its filter's and those of a full buffer; -1 when `fd` is
// no longer a socket that holds one of the filters here (librist closed it).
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

// When a socket's reader is told stopped: the same datagram waits at the head of its queue for
// kStalledMS of looks. librist reads its socket at once, whatever it is busy with; a datagram
// left for seconds means its reading thread no longer returns. Told once. The worker's.
class StalledReading {
 public:
  static constexpr int64_t kStalledMS = 3000;

  // One look at `nowMS`: whether a datagram waits and its arrival stamp. Whether to tell it.
  bool Look(int64_t nowMS, bool waiting, int64_t stampNS);
  bool Told() const { return told_; }

 private:
  bool told_ = false;
  bool seen_ = false;
  int64_t stampNS_ = 0;
  int64_t sinceMS_ = 0;
};

}  // namespace internals
}  // namespace librist
}  // namespace zvmaf
