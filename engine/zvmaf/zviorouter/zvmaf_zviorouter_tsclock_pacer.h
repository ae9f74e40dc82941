// zvmaf::zviorouter::TSClockPacer: sends a transport stream read from a file at the pace of the
// stream's own program clock. The router's pass-through of a TS file hands it the bytes as the
// demuxer reads them, several seconds ahead at the start and in read-sized bursts after; it
// hands them on to the outputs when the PCRs say they are due, so a relay of a clip sends at
// the clip's rate from its first second.
//
// TSSchedule is the timing alone, tested with bytes and given times: it learns the PCRs of one
// program clock from the bytes it is shown and tells when each byte is due. Between two PCRs
// the bytes are spread evenly; past the last one they go on at the rate before it; a clock
// that jumps (a looped file starting over, a splice) or a producer that fell behind takes the
// stream on from where it was instead of bursting or pausing. A clock that goes back starts a
// looped file's next pass: it is due the pass's duration after the pass before began, the span
// of its pictures' stamps (of its sound's in a file without pictures), since a muxer ends a
// file's bytes before the last picture's time is over (a 3 s pass went out in 2.97 s).
//
// The pacer sends no faster than a quarter above the stream's recent mean rate, so what the
// clock lets out in a burst goes out a little later than due instead, a second at most.
//
// TSClockPacer holds the bytes and a worker thread ("TSClockPacer") that writes them through
// the write callback at their time, in slices of a few packets. Spool may be called from one
// producer thread at a time and waits while the pacer holds its capacity; the callback runs on
// the worker without the pacer's lock. Its clock is given when it is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <vector>

#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_conditional_variable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/common/zvmaf_thread.h"

namespace zvmaf {
namespace zviorouter {

class TSSchedule {
 public:
  static constexpr size_t kPacketSize = 188;
  // Larger steps of the program clock than this are a jump, not time passing.
  static constexpr int64_t kMaxPCRStepNS = 1000000000;
  // How far back the mean rate looks.
  static constexpr int64_t kMeanSpanNS = 4000000000;

  // Shows the schedule `size` more bytes of the stream, taken at `nowNS`.
  void Add(const uint8_t* data, size_t size, int64_t nowNS);
  // When the byte at `offset` (from the first byte shown) is due; bytes before the first
  // PCR and bytes of a stream without one are due at once (INT64_MIN).
  int64_t DueNS(uint64_t offset) const;
  // Forgets what it needs no more for bytes before `offset`.
  void Forget(uint64_t offset);
  uint64_t Added() const { return added_; }
  // The stream's mean time per byte over about its last kMeanSpanNS; 0 before two PCRs.
  double MeanNsPerByte() const { return meanBytesPerNS_ > 0 ? 1.0 / meanBytesPerNS_ : 0; }

 private:
  struct Mark {
    uint64_t offset;
    int64_t dueNS;
  };
  // The presentation stamps of one elementary stream, in 90 kHz ticks.
  struct StreamStamps {
    int64_t last = -1;
    // The shortest step forward between two of its stamps: a picture's duration, whatever
    // order B-frames put them in. A PES of sound holds as many frames as the muxer gathered,
    // so its steps tell its last PES's end only roughly.
    int64_t step = 0;
  };
  // From the earliest stamp of a time line to the end of its latest.
  struct Span {
    int64_t first = -1;
    int64_t end = -1;
    void Take(int64_t pts, int64_t step);
    int64_t Ticks() const { return first >= 0 && end > first ? end - first : -1; }
  };
  void TakePacket(const uint8_t* packet, uint64_t offset, int64_t nowNS);
  void TakePCR(int64_t pcr, uint64_t offset, int64_t nowNS);
  void TakePTS(int pid, uint8_t streamID, int64_t pts);
  // When the clock's next pass is due by the stamps of the one before, or -1 when they tell
  // nothing.
  int64_t NextPassDueNS() const;

  uint64_t added_ = 0;
  // The start of a packet cut by the end of the last Add.
  std::vector<uint8_t> partial_;
  int pcrPID_ = -1;
  int64_t lastPCR_ = -1;
  double nsPerByte_ = 0;
  // The rate over the steps of the clock, each weighed by its time.
  double meanBytesPerNS_ = 0;
  std::deque<Mark> marks_;
  // The time line since the clock last jumped: when its first PCR was due, and the span of
  // its pictures' stamps and of all of them.
  int64_t timelineStartNS_ = std::numeric_limits<int64_t>::min();
  Span pictures_;
  Span all_;
  std::map<int, StreamStamps> streams_;
};

class TSClockPacer {
 public:
  using WriteCallback = std::function<void(const uint8_t* data, size_t size)>;
  // 7 packets, the usual UDP payload: a slice of whole packets goes out when its last byte
  // is due.
  static constexpr size_t kSliceSize = 7 * TSSchedule::kPacketSize;
  // No faster than this share above the stream's mean rate: a burst its muxer put in (a
  // large first picture, a file's start read twice by the demuxer) is spread out instead of
  // sent at once, and caught up with after.
  static constexpr double kMaxRateOverMean = 1.25;
  // How far a slow worker may send ahead of that limit to catch up.
  static constexpr int64_t kCatchUpNS = 100000000;
  // How late the limit may make a byte: a stream that stays well above its mean (a rate
  // that rises for good) goes out as its clock says rather than ever later.
  static constexpr int64_t kMaxLateNS = 1000000000;

  // `interrupt`, when set, ends a Spool that waits for room (the producer is being stopped).
  TSClockPacer(WriteCallback write, size_t capacity, std::function<bool()> interrupt,
               const SharedPointer<Clock>& clock = SharedPointer<Clock>());
  // Stops the worker; what it still held is dropped.
  ~TSClockPacer();
  TSClockPacer(const TSClockPacer&) = delete;
  TSClockPacer& operator=(const TSClockPacer&) = delete;

  Status Start();
  // Takes the bytes, waiting while the pacer holds its capacity; false once stopped.
  bool Spool(const uint8_t* data, size_t size);
  // Waits until everything spooled went out, at most `waitMS` of the clock (no bound when
  // negative: only the emptying, Interrupt or Stop end it); true when it did.
  bool Drain(int64_t waitMS);
  // Ends a Spool or Drain that waits now or later (its caller is being stopped); the worker
  // goes on.
  void Interrupt();
  // Ends the worker and every wait; bytes still held are dropped.
  void Stop();
  size_t HeldBytes();

 private:
  void ThreadFunction();

  const WriteCallback write_;
  const size_t capacity_;
  const std::function<bool()> interrupt_;
  const SharedPointer<Clock> clock_;
  ConditionalVariable cond_;
  TSSchedule schedule_;
  // The bytes from offset sent_ of the stream on, not yet written.
  std::deque<uint8_t> held_;
  uint64_t sent_ = 0;
  // When the slice sent last was allowed to go under the rate limit.
  int64_t lastSliceNS_ = std::numeric_limits<int64_t>::min();
  bool stop_ = false;
  bool interrupted_ = false;
  bool writing_ = false;
  // A Drain waits: the last bytes go out even where they end inside a packet.
  bool draining_ = false;
  SharedPointer<Thread> thread_;
};

}  // namespace zviorouter
}  // namespace zvmaf
