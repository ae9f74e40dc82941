// zvmaf::prompeg::Pacer: evens out what the FEC receive library hands back, for the Pro-MPEG
// reader's thread. The library lets media go a whole FEC matrix at a time, once the FEC
// packets that close the matrix have come; at a low packet rate that is a burst every half
// second or more, and a player that keeps a fraction of a second queued runs dry between
// bursts. The pacer hands each packet out a fixed delay after it arrived, the delay being the
// longest the library held a matrix (from the arrival of its first packet) in the last ten to
// twenty seconds, so the packets leave as evenly spaced as they came. Time is what the caller
// passes in; one thread uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "zvmaf/prompeg/pmfecrxlib.h"

namespace zvmaf {
namespace prompeg {

class Pacer {
 public:
  using Output = std::function<void(const uint8_t* data, size_t size)>;

  // As many packets as the library can hold back, each up to the library's packet size.
  static constexpr size_t kCapacity = 1240;
  static constexpr size_t kPacketSize = 1344;
  // How long a hold counts towards the delay: one to two of these.
  static constexpr int64_t kHoldWindowMS = 10000;

  explicit Pacer(Output output);

  // A media datagram with this RTP sequence number arrived.
  void Arrived(uint16_t sn, int64_t nowMS);
  // What the library handed back for the datagram `input`, each packet through Released;
  // `matrixSize` is the library's (below 2 while not known). A run the library held ends a
  // matrix, whose hold counts from its first packet's arrival, though that packet passed
  // before the library began to hold: counted from the first packet of its own, a stream
  // joined within a matrix set a delay that the next matrix showed too short, and the
  // hand-out stood still for the difference.
  void Handed(const pmfecrxlib::FecDataExchange& x, const uint8_t* input, int32_t matrixSize, int64_t nowMS);
  // The library handed out this RTP packet: it goes out now when it is due and nothing waits
  // before it, else a copy waits its turn. Only a full pacer, or a packet larger than the
  // library makes, lets waiting packets out early, in order.
  void Released(const uint8_t* data, size_t size, int64_t nowMS);
  // Hands out every waiting packet that is due.
  void HandOutDue(int64_t nowMS);
  // Hands out every waiting packet, in order, due or not: the end of the stream.
  void HandOutAll();
  // Milliseconds until the next waiting packet is due (0 when one is), -1 when none waits.
  int64_t MSUntilNextDue(int64_t nowMS) const;
  int64_t DelayMS() const { return holdMaxMS_ > previousHoldMaxMS_ ? holdMaxMS_ : previousHoldMaxMS_; }
  size_t Waiting() const { return count_; }

 private:
  struct Slot {
    int64_t dueMS = 0;
    size_t size = 0;
  };
  struct Arrival {
    int32_t sn = -1;
    int64_t atMS = 0;
  };
  // Arrivals are looked up by SN modulo this: more than the library holds.
  static constexpr size_t kArrivals = 4096;

  int64_t ArrivalOf(const uint8_t* data, size_t size, int64_t nowMS);
  // False when no datagram with this SN has arrived since the one 4096 before it.
  bool ArrivedAt(uint16_t sn, int64_t& atMS) const;
  // When the first packet of the matrix that ends with `lastSn` arrived, or would have;
  // kUnknownMS when none of the matrix did.
  int64_t MatrixStartMS(uint16_t lastSn, int32_t matrixSize) const;
  static constexpr int64_t kUnknownMS = INT64_MIN;
  void CountHold(int64_t holdMS, int64_t nowMS);
  void HandOutFirst();

  Output output_;
  std::vector<Arrival> arrivals_;
  std::vector<Slot> slots_;
  std::vector<uint8_t> bytes_;
  size_t first_ = 0;
  size_t count_ = 0;
  int64_t lastArrivalMS_ = 0;
  bool anyArrival_ = false;
  int64_t lastDueMS_ = 0;
  int64_t holdMaxMS_ = 0;
  int64_t previousHoldMaxMS_ = 0;
  int64_t windowStartMS_ = 0;
  bool windowStarted_ = false;
};

}  // namespace prompeg
}  // namespace zvmaf
