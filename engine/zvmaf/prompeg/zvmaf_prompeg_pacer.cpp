// The Pro-MPEG reader's pacer: arrival times by SN, the held-longest delay, and the ring of
// packets waiting their turn.
#include "zvmaf/prompeg/zvmaf_prompeg_pacer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zvmaf {
namespace prompeg {

Pacer::Pacer(Output output)
    : output_(std::move(output)), arrivals_(kArrivals), slots_(kCapacity), bytes_(kCapacity * kPacketSize) {}

void Pacer::Arrived(uint16_t sn, int64_t nowMS) { arrivals_[sn % kArrivals] = {sn, nowMS}; }

bool Pacer::ArrivedAt(uint16_t sn, int64_t& atMS) const {
  const Arrival& arrival = arrivals_[sn % kArrivals];
  if (arrival.sn != sn) return false;
  atMS = arrival.atMS;
  return true;
}

// A stream joined within a matrix never showed its first packets: the first one seen, less the
// packets before it at the pace of those after it. Arrivals further back than the record
// holds count as not seen.
int64_t Pacer::MatrixStartMS(uint16_t lastSn, int32_t matrixSize) const {
  const int32_t span = std::min<int32_t>(matrixSize, static_cast<int32_t>(kArrivals));
  const uint16_t firstSn = static_cast<uint16_t>(lastSn - (span - 1));
  int64_t lastAtMS = 0;
  for (int32_t i = 0; i < span; ++i) {
    int64_t atMS = 0;
    if (!ArrivedAt(static_cast<uint16_t>(firstSn + i), atMS)) continue;
    if (i == 0) return atMS;
    const int32_t after = span - 1 - i;
    if (after == 0 || !ArrivedAt(lastSn, lastAtMS) || lastAtMS < atMS) return atMS;
    return atMS - (lastAtMS - atMS) * i / after;
  }
  return kUnknownMS;
}

// A packet the library rebuilt never arrived: it counts as arriving with the packet before it.
int64_t Pacer::ArrivalOf(const uint8_t* data, size_t size, int64_t nowMS) {
  int64_t atMS = anyArrival_ ? lastArrivalMS_ : nowMS;
  if (size >= 4) ArrivedAt(static_cast<uint16_t>((data[2] << 8) | data[3]), atMS);
  atMS = std::min(atMS, nowMS);
  lastArrivalMS_ = atMS;
  anyArrival_ = true;
  return atMS;
}

// The delay follows the longest hold of this window and the one before, so a rate that rises
// for good (shorter matrices) shortens it again after a while, and one long hold is not kept
// for ever.
void Pacer::CountHold(int64_t holdMS, int64_t nowMS) {
  if (!windowStarted_) {
    windowStarted_ = true;
    windowStartMS_ = nowMS;
  }
  const int64_t elapsedMS = nowMS - windowStartMS_;
  if (elapsedMS >= 2 * kHoldWindowMS) {
    previousHoldMaxMS_ = 0;
    holdMaxMS_ = 0;
    windowStartMS_ = nowMS;
  } else if (elapsedMS >= kHoldWindowMS) {
    previousHoldMaxMS_ = holdMaxMS_;
    holdMaxMS_ = 0;
    windowStartMS_ = nowMS;
  }
  holdMaxMS_ = std::max(holdMaxMS_, holdMS);
}

void Pacer::Handed(const pmfecrxlib::FecDataExchange& x, const uint8_t* input, int32_t matrixSize, int64_t nowMS) {
  const pmfecrxlib::IOVector* last = nullptr;
  for (int32_t i = 0; i < x.count && i < pmfecrxlib::kMaxIOVectors; ++i) {
    if (x.vectors[i].data != nullptr && x.vectors[i].length > 0) last = &x.vectors[i];
  }
  if (last == nullptr) return;
  // The library gives back the datagram it was given when it passes it straight on.
  if (last->data != input && matrixSize > 1 && last->length >= 4) {
    const uint16_t lastSn = static_cast<uint16_t>((last->data[2] << 8) | last->data[3]);
    const int64_t firstAtMS = MatrixStartMS(lastSn, matrixSize);
    if (firstAtMS != kUnknownMS && firstAtMS <= nowMS) CountHold(nowMS - firstAtMS, nowMS);
  }
  for (int32_t i = 0; i < x.count && i < pmfecrxlib::kMaxIOVectors; ++i) {
    const pmfecrxlib::IOVector& v = x.vectors[i];
    if (v.data != nullptr && v.length > 0) Released(v.data, static_cast<size_t>(v.length), nowMS);
  }
}

void Pacer::Released(const uint8_t* data, size_t size, int64_t nowMS) {
  const int64_t arrivalMS = ArrivalOf(data, size, nowMS);
  CountHold(nowMS - arrivalMS, nowMS);
  // Never before a packet released earlier: the delay may have shrunk, or arrivals come out
  // of order.
  const int64_t dueMS = std::max(arrivalMS + DelayMS(), lastDueMS_);
  lastDueMS_ = dueMS;
  if (size == 0 || size > kPacketSize) {
    HandOutAll();
    output_(data, size);
    return;
  }
  if (count_ == 0 && dueMS <= nowMS) {
    output_(data, size);
    return;
  }
  if (count_ == kCapacity) HandOutFirst();
  const size_t index = (first_ + count_) % kCapacity;
  std::memcpy(&bytes_[index * kPacketSize], data, size);
  slots_[index] = {dueMS, size};
  count_++;
}

void Pacer::HandOutDue(int64_t nowMS) {
  while (count_ > 0 && slots_[first_].dueMS <= nowMS) HandOutFirst();
}

void Pacer::HandOutAll() {
  while (count_ > 0) HandOutFirst();
}

int64_t Pacer::MSUntilNextDue(int64_t nowMS) const {
  if (count_ == 0) return -1;
  return std::max<int64_t>(0, slots_[first_].dueMS - nowMS);
}

void Pacer::HandOutFirst() {
  const size_t index = first_;
  first_ = (first_ + 1) % kCapacity;
  count_--;
  output_(&bytes_[index * kPacketSize], slots_[index].size);
}

}  // namespace prompeg
}  // namespace zvmaf
