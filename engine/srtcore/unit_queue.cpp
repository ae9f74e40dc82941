/*
 * Keeps units in blocks linked as a ring and hands out free ones by scanning on from where the
 * last search stopped. Callers mark a unit once it is in use and release it afterwards; the atomic
 * count of taken units decides when another block is linked in.
 */
#include "srtcore/unit_queue.h"

#include <new>

#include "srtcore/common.h"
#include "srtcore/logging.h"

namespace srt {

CUnitQueue::CUnitQueue(int blockSize, int unitSize) : unitSize_(unitSize), blockSize_(blockSize) {
  Entry* entry = allocateEntry(blockSize, unitSize);
  if (entry == nullptr) throw CUDTException(3, 2, -1);
  // A single block points to itself, so the scan can step to the next block without a null check.
  entry->next = entry;
  first_ = current_ = last_ = entry;
  size_ = blockSize;
}

CUnitQueue::~CUnitQueue() {
  Entry* entry = first_;
  while (entry != nullptr) {
    // The ring has no null end, so the walk stops at last_, and the link is read before its block
    // is freed.
    Entry* next = entry == last_ ? nullptr : entry->next;
    freeEntry(entry);
    entry = next;
  }
}

CUnitQueue::Entry* CUnitQueue::allocateEntry(int count, int unitSize) {
  Entry* entry = nullptr;
  if (count >= 0 && unitSize >= 0) {
    entry = new (std::nothrow) Entry;
    if (entry != nullptr) {
      entry->units = new (std::nothrow) Unit[count > 0 ? count : 1];
      entry->buffer = new (std::nothrow) char[static_cast<size_t>(count) * unitSize + 1];
      if (entry->units == nullptr || entry->buffer == nullptr) {
        // Either array may be null here, which delete[] accepts.
        freeEntry(entry);
        entry = nullptr;
      }
    }
  }
  if (entry == nullptr) {
    SRT_LOG(logs::rs.error) << "CUnitQueue: failed to allocate " << count << " units.";
    return nullptr;
  }
  entry->count = count;
  for (int i = 0; i < count; ++i) {
    Packet& packet = entry->units[i].packet;
    packet.SetPayload(entry->buffer + static_cast<size_t>(i) * unitSize, unitSize);
  }
  return entry;
}

void CUnitQueue::freeEntry(Entry* entry) {
  delete[] entry->units;
  delete[] entry->buffer;
  delete entry;
}

Unit* CUnitQueue::getNextAvailUnit() {
  if (taken_.load() * 10 > size_.load() * 9) {
    // A failed allocation is not fatal: the search goes on with the units there are.
    if (Entry* entry = allocateEntry(blockSize_, unitSize_)) {
      entry->next = first_;
      last_->next = entry;
      last_ = entry;
      size_ += blockSize_;
    }
  }
  const int size = size_.load();
  if (taken_.load() >= size) {
    SRT_LOG(logs::qr.error) << "CUnitQueue: No free units to take. Capacity" << size << ".";
    return nullptr;
  }
  for (int passed = 0; passed < size;) {
    for (; scan_ < current_->count; ++scan_) {
      Unit& unit = current_->units[scan_];
      // scan_ stays on this unit, so it is offered again until it is marked.
      if (!unit.taken.load()) return &unit;
      if (++passed >= size) return nullptr;
    }
    current_ = current_->next;
    scan_ = 0;
  }
  return nullptr;
}

void CUnitQueue::markTaken(Unit* unit) {
  // Counted before it is flagged, and unflagged before it is uncounted in releaseUnit(), so the
  // count does not fall below the number of flagged units.
  ++taken_;
  unit->taken.store(true);
}

void CUnitQueue::releaseUnit(Unit* unit) {
  unit->taken.store(false);
  --taken_;
}

}  // namespace srt
