// The reorder window: the ring of waiting datagrams, indexed by sequence number, and the rules
// that give up a gap or follow a jump.
#include "zvmaf/prompeg/zvmaf_prompeg_reorder_window.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace zvmaf {
namespace prompeg {

namespace {

static_assert((ReorderWindow::kCapacity & (ReorderWindow::kCapacity - 1)) == 0, "the ring is indexed by SN bits");

// The signed distance from b to a on the 16-bit circle.
int32_t SnDiff(uint16_t a, uint16_t b) { return static_cast<int16_t>(static_cast<uint16_t>(a - b)); }

}  // namespace

ReorderWindow::ReorderWindow(Output output)
    : output_(std::move(output)),
      slots_(kCapacity),
      bytes_(kCapacity * kDatagramSize),
      candidateBytes_(kDatagramSize) {}

ReorderWindow::Taken ReorderWindow::Push(const uint8_t* data, size_t size, int64_t nowMS, uint64_t arrival) {
  if (data == nullptr || size < 12 || size > kDatagramSize || (data[0] & 0xC0) != 0x80) {
    output_(data, size, arrival);
    return Taken::kPassed;
  }
  const uint16_t sn = static_cast<uint16_t>((data[2] << 8) | data[3]);
  if (!started_) {
    started_ = true;
    next_ = sn;
  }
  int32_t d = SnDiff(sn, next_);
  if (d < 0) {
    if (-d >= kMisorderLimit) return Far(data, size, sn, nowMS, arrival);
    output_(data, size, arrival);
    return Taken::kLate;
  }
  if (d >= kDropoutLimit) return Far(data, size, sn, nowMS, arrival);
  // The window is full: the gaps that do not fit beside this datagram are given up.
  if (d >= static_cast<int32_t>(kCapacity)) {
    AdvanceTo(static_cast<uint16_t>(sn - kCapacity + 1));
    d = SnDiff(sn, next_);
  }
  if (d == 0) {
    output_(data, size, arrival);
    next_++;
    ReleaseConsecutive();
    return Taken::kReleased;
  }
  const size_t index = IndexOf(sn);
  Slot& slot = slots_[index];
  if (slot.used) return Taken::kDuplicate;
  Store(slot, BytesOf(index), data, size, sn, nowMS, arrival);
  held_++;
  return Taken::kHeld;
}

// A datagram far from the sequence is either a stray or the first of a new one: the next
// datagram near it tells which.
ReorderWindow::Taken ReorderWindow::Far(const uint8_t* data, size_t size, uint16_t sn, int64_t nowMS,
                                        uint64_t arrival) {
  const bool confirms = haveCandidate_ && sn != candidate_.sn &&
                        std::abs(SnDiff(sn, candidate_.sn)) < static_cast<int32_t>(kCapacity);
  if (!confirms) {
    Store(candidate_, candidateBytes_.data(), data, size, sn, nowMS, arrival);
    haveCandidate_ = true;
    return Taken::kCandidate;
  }
  ReleaseAll();
  haveCandidate_ = false;
  candidate_.used = false;
  // The new sequence starts at the earlier of the two; the later one waits for what lies
  // between them.
  if (SnDiff(sn, candidate_.sn) > 0) {
    next_ = candidate_.sn;
    Push(candidateBytes_.data(), candidate_.size, candidate_.arrivedMS, candidate_.arrival);
    Push(data, size, nowMS, arrival);
  } else {
    next_ = sn;
    Push(data, size, nowMS, arrival);
    Push(candidateBytes_.data(), candidate_.size, candidate_.arrivedMS, candidate_.arrival);
  }
  return Taken::kJumped;
}

void ReorderWindow::Store(Slot& slot, uint8_t* bytes, const uint8_t* data, size_t size, uint16_t sn,
                          int64_t nowMS, uint64_t arrival) {
  std::memcpy(bytes, data, size);
  slot.used = true;
  slot.sn = sn;
  slot.size = size;
  slot.arrivedMS = nowMS;
  slot.arrival = arrival;
}

void ReorderWindow::HandOut(Slot& slot, const uint8_t* bytes) {
  slot.used = false;
  held_--;
  output_(bytes, slot.size, slot.arrival);
}

void ReorderWindow::ReleaseConsecutive() {
  while (held_ > 0) {
    const size_t index = IndexOf(next_);
    Slot& slot = slots_[index];
    if (!slot.used) return;
    HandOut(slot, BytesOf(index));
    next_++;
  }
}

void ReorderWindow::AdvanceTo(uint16_t sn) {
  while (SnDiff(sn, next_) > 0) {
    if (held_ == 0) {
      lost_ += static_cast<uint64_t>(SnDiff(sn, next_));
      next_ = sn;
      break;
    }
    const size_t index = IndexOf(next_);
    Slot& slot = slots_[index];
    if (slot.used) {
      HandOut(slot, BytesOf(index));
    } else {
      lost_++;
    }
    next_++;
  }
  ReleaseConsecutive();
}

bool ReorderWindow::GiveUpGap() {
  if (held_ == 0) return false;
  // The first datagram waiting lies within the window's span of the one expected.
  for (size_t k = 1; k < kCapacity; ++k) {
    const uint16_t sn = static_cast<uint16_t>(next_ + k);
    const Slot& slot = slots_[IndexOf(sn)];
    if (slot.used && slot.sn == sn) {
      AdvanceTo(sn);
      return true;
    }
  }
  return false;
}

int64_t ReorderWindow::OldestArrivedMS() const {
  int64_t oldest = std::numeric_limits<int64_t>::max();
  for (const Slot& slot : slots_) {
    if (slot.used) oldest = std::min(oldest, slot.arrivedMS);
  }
  return oldest;
}

uint64_t ReorderWindow::OldestArrival() const {
  uint64_t oldest = std::numeric_limits<uint64_t>::max();
  if (held_ == 0) return oldest;
  for (const Slot& slot : slots_) {
    if (slot.used) oldest = std::min(oldest, slot.arrival);
  }
  return oldest;
}

void ReorderWindow::ReleaseDue(int64_t nowMS) {
  while (held_ > 0 && nowMS - OldestArrivedMS() >= kHoldMS) {
    if (!GiveUpGap()) return;
  }
}

void ReorderWindow::ReleaseAll() {
  while (GiveUpGap()) {
  }
}

int64_t ReorderWindow::MSUntilNextDue(int64_t nowMS) const {
  if (held_ == 0) return -1;
  return std::max<int64_t>(0, OldestArrivedMS() + kHoldMS - nowMS);
}

}  // namespace prompeg
}  // namespace zvmaf
