#include "zvmaf/zviorouter/zvmaf_zviorouter_tsclock_pacer.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace zvmaf {
namespace zviorouter {

namespace {

constexpr uint8_t kSyncByte = 0x47;
// The program clock counts 27 MHz and wraps after 2^33 of its 90 kHz base.
constexpr int64_t kPCRWrap = (int64_t{1} << 33) * 300;
// Presentation stamps count 90 kHz.
constexpr int64_t kStampsPerSecond = 90000;

// The PES kinds whose header carries stamps: not the program stream map, padding, private
// stream 2, ECM, EMM, DSM-CC, type E or the directory.
bool HasStampHeader(uint8_t streamID) {
  switch (streamID) {
    case 0xBC: case 0xBE: case 0xBF: case 0xF0: case 0xF1: case 0xF2: case 0xF8: case 0xFF:
      return false;
    default:
      return true;
  }
}
// The worker looks again at least this often, for a stop or for bytes that came.
constexpr int64_t kWaitStepMS = 100;
constexpr int64_t kWaitStepNS = kWaitStepMS * 1000000;

}  // namespace

// ---- the schedule -----------------------------------------------------------------------------

void TSSchedule::Add(const uint8_t* data, size_t size, int64_t nowNS) {
  size_t at = 0;
  // Completes the packet the last call cut.
  if (!partial_.empty()) {
    const size_t n = std::min(kPacketSize - partial_.size(), size);
    partial_.insert(partial_.end(), data, data + n);
    at = n;
    if (partial_.size() == kPacketSize) {
      TakePacket(partial_.data(), added_, nowNS);
      added_ += kPacketSize;
      partial_.clear();
    }
  }
  while (at < size) {
    if (data[at] != kSyncByte) {
      // Out of step with the packets: the bytes still go out, only their clock is not read.
      ++at;
      ++added_;
      continue;
    }
    if (size - at < kPacketSize) {
      partial_.assign(data + at, data + size);
      return;
    }
    TakePacket(data + at, added_, nowNS);
    at += kPacketSize;
    added_ += kPacketSize;
  }
}

void TSSchedule::TakePacket(const uint8_t* packet, uint64_t offset, int64_t nowNS) {
  const int pid = ((packet[1] & 0x1f) << 8) | packet[2];
  const bool adaptation = (packet[3] & 0x20) != 0;
  // The clock first: a packet that carries the next pass's first PCR and its first stamp
  // starts the new time line with both.
  if (adaptation && packet[4] >= 7 && (packet[5] & 0x10) != 0) {
    // The first program clock seen paces the stream; a second program's is not ours to follow.
    if (pcrPID_ < 0) pcrPID_ = pid;
    if (pid == pcrPID_) {
      const int64_t base = (static_cast<int64_t>(packet[6]) << 25) | (static_cast<int64_t>(packet[7]) << 17) |
                           (static_cast<int64_t>(packet[8]) << 9) | (static_cast<int64_t>(packet[9]) << 1) |
                           (packet[10] >> 7);
      const int64_t extension = ((packet[10] & 0x01) << 8) | packet[11];
      TakePCR(base * 300 + extension, offset, nowNS);
    }
  }
  // A PES header with a presentation stamp at the start of the payload.
  const size_t payload = adaptation ? 5 + static_cast<size_t>(packet[4]) : 4;
  if ((packet[1] & 0x40) == 0 || (packet[3] & 0x10) == 0 || payload + 14 > kPacketSize) return;
  const uint8_t* pes = packet + payload;
  if (pes[0] != 0 || pes[1] != 0 || pes[2] != 1 || !HasStampHeader(pes[3]) || (pes[7] & 0x80) == 0) return;
  const int64_t pts = (static_cast<int64_t>((pes[9] >> 1) & 0x07) << 30) | (static_cast<int64_t>(pes[10]) << 22) |
                      (static_cast<int64_t>(pes[11] >> 1) << 15) | (static_cast<int64_t>(pes[12]) << 7) |
                      (pes[13] >> 1);
  TakePTS(pid, pes[3], pts);
}

void TSSchedule::Span::Take(int64_t pts, int64_t step) {
  if (first < 0 || pts < first) first = pts;
  end = std::max(end, pts + step);
}

void TSSchedule::TakePTS(int pid, uint8_t streamID, int64_t pts) {
  StreamStamps& stream = streams_[pid];
  const int64_t step = stream.last >= 0 ? pts - stream.last : 0;
  if (step > 0 && step <= kStampsPerSecond && (stream.step == 0 || step < stream.step)) {
    stream.step = step;
  }
  stream.last = pts;
  all_.Take(pts, stream.step);
  if ((streamID & 0xF0) == 0xE0) pictures_.Take(pts, stream.step);
}

int64_t TSSchedule::NextPassDueNS() const {
  const int64_t ticks = pictures_.Ticks() > 0 ? pictures_.Ticks() : all_.Ticks();
  if (timelineStartNS_ == std::numeric_limits<int64_t>::min() || ticks <= 0) return -1;
  // A tick is 100000 / 9 ns; the product stays far inside 64 bits for any 33-bit span.
  return timelineStartNS_ + ticks * 100000 / 9;
}

void TSSchedule::TakePCR(int64_t pcr, uint64_t offset, int64_t nowNS) {
  int64_t due = nowNS;
  bool jumped = marks_.empty();
  if (!marks_.empty()) {
    const Mark& last = marks_.back();
    int64_t step = pcr - lastPCR_;
    if (step < 0) step += kPCRWrap;
    const int64_t stepNS = step * 1000 / 27;
    const uint64_t bytes = offset - last.offset;
    if (step > 0 && stepNS <= kMaxPCRStepNS) {
      due = last.dueNS + stepNS;
      if (bytes > 0) {
        nsPerByte_ = static_cast<double>(stepNS) / static_cast<double>(bytes);
        const double rate = static_cast<double>(bytes) / static_cast<double>(stepNS);
        const double weight = std::min(1.0, static_cast<double>(stepNS) / static_cast<double>(kMeanSpanNS));
        meanBytesPerNS_ = meanBytesPerNS_ == 0 ? rate : meanBytesPerNS_ + weight * (rate - meanBytesPerNS_);
      }
    } else {
      jumped = true;
      // A jump of the clock: the stream goes on at the rate it had.
      due = last.dueNS + static_cast<int64_t>(static_cast<double>(bytes) * nsPerByte_);
      // A clock that goes back starts a looped file's next pass, due when the stamps of the
      // pass before say it ends; a duration far from what its bytes took is no pass's.
      const int64_t pass = pcr < lastPCR_ ? NextPassDueNS() : -1;
      if (pass >= last.dueNS && pass <= due + kMaxPCRStepNS) due = pass;
    }
    // A producer that fell behind goes on from now rather than sending what it owes at once.
    due = std::max(due, nowNS);
  }
  if (jumped) {
    timelineStartNS_ = due;
    pictures_ = Span();
    all_ = Span();
  }
  lastPCR_ = pcr;
  marks_.push_back(Mark{offset, due});
}

int64_t TSSchedule::DueNS(uint64_t offset) const {
  if (marks_.empty()) return std::numeric_limits<int64_t>::min();
  if (offset <= marks_.front().offset) return marks_.front().dueNS;
  const auto after = std::upper_bound(marks_.begin(), marks_.end(), offset,
                                      [](uint64_t value, const Mark& mark) { return value < mark.offset; });
  const Mark& from = *(after - 1);
  const uint64_t into = offset - from.offset;
  if (after == marks_.end()) return from.dueNS + static_cast<int64_t>(static_cast<double>(into) * nsPerByte_);
  const double share = static_cast<double>(into) / static_cast<double>(after->offset - from.offset);
  return from.dueNS + static_cast<int64_t>(share * static_cast<double>(after->dueNS - from.dueNS));
}

void TSSchedule::Forget(uint64_t offset) {
  while (marks_.size() >= 2 && marks_[1].offset <= offset) marks_.pop_front();
}

// ---- the pacer --------------------------------------------------------------------------------

TSClockPacer::TSClockPacer(WriteCallback write, size_t capacity, std::function<bool()> interrupt,
                           const SharedPointer<Clock>& clock)
    : write_(std::move(write)),
      capacity_(std::max<size_t>(capacity, kSliceSize)),
      interrupt_(std::move(interrupt)),
      clock_(Clock::OrSteady(clock)) {
  cond_.ConstructorInit();
}

TSClockPacer::~TSClockPacer() { Stop(); }

Status TSClockPacer::Start() {
  if (thread_.HasObject()) return STATUS_SUCCESS;
  return Thread::Create(thread_, [this] { ThreadFunction(); }, "TSClockPacer") ? STATUS_SUCCESS : STATUS_ERROR;
}

bool TSClockPacer::Spool(const uint8_t* data, size_t size) {
  if (data == nullptr || size == 0) return true;
  ConditionalVariable::LockGuard guard(cond_);
  while (!stop_ && !held_.empty() && held_.size() + size > capacity_) {
    if (interrupted_ || (interrupt_ && interrupt_())) return false;
    clock_->TimedWait(cond_, kWaitStepMS);
  }
  if (stop_) return false;
  schedule_.Add(data, size, clock_->NowNS());
  held_.insert(held_.end(), data, data + size);
  guard.Broadcast();
  return true;
}

bool TSClockPacer::Drain(int64_t waitMS) {
  ConditionalVariable::LockGuard guard(cond_);
  draining_ = true;
  guard.Broadcast();
  const int64_t deadlineMS = clock_->NowMS() + waitMS;
  // Each slice written wakes it, and so do Interrupt and Stop.
  while (!stop_ && !interrupted_ && (!held_.empty() || writing_)) {
    if (waitMS < 0) {
      clock_->TimedWait(cond_, -1);
      continue;
    }
    const int64_t leftMS = deadlineMS - clock_->NowMS();
    if (leftMS <= 0) break;
    clock_->TimedWait(cond_, leftMS);
  }
  draining_ = false;
  return held_.empty() && !writing_;
}

void TSClockPacer::Interrupt() {
  ConditionalVariable::LockGuard guard(cond_);
  interrupted_ = true;
  guard.Broadcast();
}

void TSClockPacer::Stop() {
  {
    ConditionalVariable::LockGuard guard(cond_);
    stop_ = true;
    guard.Broadcast();
  }
  SharedPointer<Thread> thread;
  thread.swap(thread_);
  if (thread.HasObject()) thread->Join();
}

size_t TSClockPacer::HeldBytes() {
  ConditionalVariable::LockGuard guard(cond_);
  return held_.size();
}

void TSClockPacer::ThreadFunction() {
  std::vector<uint8_t> slice;
  slice.reserve(kSliceSize);
  ConditionalVariable::LockGuard guard(cond_);
  while (!stop_) {
    // With nothing to send, or less than a packet before the drain, only a Spool, a Drain or
    // the Stop brings work, and each of them broadcasts: the wait has no deadline.
    if (held_.empty()) {
      clock_->TimedWait(cond_, -1);
      continue;
    }
    // Whole packets only: a datagram receiver takes a packet cut in two for two damaged
    // ones. A stream's last bytes go out as they are once it is drained.
    size_t n = std::min(held_.size(), kSliceSize);
    if (n >= TSSchedule::kPacketSize || !draining_) n -= n % TSSchedule::kPacketSize;
    if (n == 0) {
      clock_->TimedWait(cond_, -1);
      continue;
    }
    const int64_t nowNS = clock_->NowNS();
    const int64_t dueNS = schedule_.DueNS(sent_ + n - 1);
    const double limitNsPerByte = schedule_.MeanNsPerByte() / kMaxRateOverMean;
    int64_t allowedNS = dueNS;
    if (limitNsPerByte > 0 && lastSliceNS_ != std::numeric_limits<int64_t>::min() &&
        dueNS >= nowNS - kMaxLateNS) {
      const int64_t earliest =
          std::max(lastSliceNS_, nowNS - kCatchUpNS) + static_cast<int64_t>(static_cast<double>(n) * limitNsPerByte);
      allowedNS = std::max(dueNS, earliest);
    }
    if (allowedNS > nowNS) {
      clock_->WaitUntilNS(cond_, std::min(allowedNS, nowNS + kWaitStepNS));
      continue;
    }
    lastSliceNS_ = std::max(allowedNS, nowNS - kCatchUpNS);
    slice.assign(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(n));
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(n));
    sent_ += n;
    schedule_.Forget(sent_);
    writing_ = true;
    // A producer waiting for room may go on.
    guard.Broadcast();
    guard.UnLock();
    write_(slice.data(), slice.size());
    guard.Lock();
    writing_ = false;
    guard.Broadcast();
  }
}

}  // namespace zviorouter
}  // namespace zvmaf
