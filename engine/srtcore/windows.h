// Two measuring windows of a connection. AckWindow remembers the full ACKs the receiver sent,
// so that the peer's ACKACK for one of them gives a round-trip sample. ArrivalWindow keeps
// the recent intervals between arriving data packets and between the two packets of each
// probe pair, and turns them into a receiving speed and a link capacity through a median
// filter. Both read the time from the library's clock.
#pragma once

#include <cstdint>

#include "srtcore/clock.h"
#include "srtcore/packet.h"
#include "srtcore/sync.h"

namespace srt {

// A ring of `Size` records that holds at most Size - 1 of them.
template <int Size = 1024>
class AckWindow {
 public:
  AckWindow() { records_[0].ack = -1; }

  void record(int32_t ackNumber, int32_t sequence) {
    records_[head_] = Record{ackNumber, sequence, Clock::Now()};
    head_ = (head_ + 1) % Size;
    if (head_ == tail_) tail_ = (tail_ + 1) % Size;
  }

  // The round-trip time in µs from the ACK's sending to `arrival`, with the ACK's sequence;
  // -1 when the ACK number is not held. The matched ACK and every older one leave the window.
  int match(int32_t ackNumber, int32_t& sequence, TimePoint arrival) {
    for (int i = tail_; i != head_; i = (i + 1) % Size) {
      if (records_[i].ack != ackNumber) continue;
      sequence = records_[i].sequence;
      const int rtt = static_cast<int>(Clock::ToMicroseconds(arrival - records_[i].sent));
      if ((i + 1) % Size == head_ && tail_ <= head_) {
        head_ = tail_ = 0;
        records_[0].ack = -1;
      } else {
        tail_ = (i + 1) % Size;
      }
      return rtt;
    }
    return -1;
  }

 private:
  struct Record {
    int32_t ack = 0;
    int32_t sequence = 0;
    TimePoint sent;
  };

  Record records_[Size];
  int head_ = 0;
  int tail_ = 0;
};

// The filters of ArrivalWindow over plain arrays.
namespace arrival_filters {
// Packets per second (and bytes per second with `headerSize` per packet) from the intervals
// that lie strictly within an eighth and eight times their upper median; 0 unless more than
// half of them do.
int ReceiveSpeed(const int32_t* intervals, const int32_t* sizes, int count, int64_t headerSize,
                 int& bytesPerSecond);
// Packets per second from the probe intervals within the same bounds, the median counted once
// more.
int LinkCapacity(const int32_t* probes, int count);
// µs between two time points, held within int32.
int32_t IntervalUs(TimePoint from, TimePoint to);
}  // namespace arrival_filters

template <int N = 16, int P = 64>
class ArrivalWindow {
 public:
  void initialize(int64_t maxPayloadSize) {
    maxPayloadSize_ = maxPayloadSize;
    for (int i = 0; i < N; ++i) {
      intervals_[i] = 1000000;
      sizes_[i] = static_cast<int32_t>(maxPayloadSize);
    }
    for (int i = 0; i < P; ++i) probes_[i] = 1000;
    lastArrival_ = Clock::Now();
  }
  void setHeaderSize(int64_t headerSize) { headerSize_ = headerSize; }

  void recordArrival(int payloadSize) {
    MutexGuard guard(packetLock_);
    currentArrival_ = Clock::Now();
    intervals_[position_] = arrival_filters::IntervalUs(lastArrival_, currentArrival_);
    sizes_[position_] = payloadSize;
    position_ = (position_ + 1) % N;
    lastArrival_ = currentArrival_;
  }

  // For the first packet of a probe pair (a sequence number that is a multiple of 16). An
  // out-of-order copy of the pending first packet cancels the pair.
  void recordProbe1(int32_t sequence, bool inOrder) {
    if (sequence % 16 != 0) return;
    if (!inOrder && sequence == firstProbeSequence_) {
      firstProbeSequence_ = -1;
      return;
    }
    firstProbeTime_ = Clock::Now();
    firstProbeSequence_ = sequence;
  }

  // For the second packet of a pair, when it arrived in order; the interval is scaled to a
  // full payload.
  void recordProbe2(int32_t sequence, int payloadSize) {
    if (sequence % 16 != 1 || firstProbeSequence_ == -1 ||
        sequence != SeqNo::next(firstProbeSequence_)) {
      return;
    }
    MutexGuard guard(probeLock_);
    firstProbeSequence_ = -1;
    int64_t interval = arrival_filters::IntervalUs(firstProbeTime_, Clock::Now());
    if (payloadSize > 0) interval = interval * maxPayloadSize_ / payloadSize;
    probes_[probePosition_] = static_cast<int32_t>(interval);
    probePosition_ = (probePosition_ + 1) % P;
  }

  int receiveSpeed(int& bytesPerSecond) {
    MutexGuard guard(packetLock_);
    return arrival_filters::ReceiveSpeed(intervals_, sizes_, N, headerSize_, bytesPerSecond);
  }

  int linkCapacity() {
    MutexGuard guard(probeLock_);
    return arrival_filters::LinkCapacity(probes_, P);
  }

 private:
  int32_t intervals_[N] = {};
  int32_t sizes_[N] = {};
  int position_ = 0;
  Mutex packetLock_;
  int32_t probes_[P] = {};
  int probePosition_ = 0;
  Mutex probeLock_;
  TimePoint lastArrival_;
  TimePoint currentArrival_;
  TimePoint firstProbeTime_;
  int32_t firstProbeSequence_ = -1;
  int64_t maxPayloadSize_ = 0;
  int64_t headerSize_ = 0;
};

}  // namespace srt
