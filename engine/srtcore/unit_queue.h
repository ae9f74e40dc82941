// The receive units of a multiplexer: packets whose payloads point into buffers allocated a
// block at a time, into which the receive worker reads datagrams and which the receive
// buffers keep until the data is delivered. The pool only grows, a block whenever more than
// nine in ten units are taken.
#pragma once

#include <atomic>

#include "srtcore/packet.h"

namespace srt {

// A packet of the pool; its payload belongs to the pool.
struct Unit {
  Packet packet;
  std::atomic<bool> taken{false};
};

class CUnitQueue {
 public:
  // One block of `blockSize` units of `unitSize` payload bytes; throws CUDTException (3, 2)
  // with the system's error when it cannot be had.
  CUnitQueue(int blockSize, int unitSize);
  ~CUnitQueue();
  CUnitQueue(const CUnitQueue&) = delete;
  CUnitQueue& operator=(const CUnitQueue&) = delete;

  // A free unit, growing the pool first when it is more than 90% taken; null when every unit
  // is taken. The unit stays free until a receive buffer marks it taken, so one received
  // into but not stored is handed out again.
  Unit* getNextAvailUnit();
  void markTaken(Unit* unit);
  void releaseUnit(Unit* unit);

  int size() const { return size_.load(); }
  int takenCount() const { return taken_.load(); }
  int unitSize() const { return unitSize_; }

 private:
  struct Entry {
    Unit* units = nullptr;
    char* buffer = nullptr;
    int count = 0;
    Entry* next = nullptr;
  };

  static Entry* allocateEntry(int count, int unitSize);
  static void freeEntry(Entry* entry);

  // Used by the receive worker only.
  Entry* first_ = nullptr;
  Entry* current_ = nullptr;
  Entry* last_ = nullptr;
  int scan_ = 0;  // index of the next unit to look at in current_

  std::atomic<int> size_{0};
  std::atomic<int> taken_{0};
  int unitSize_;
  int blockSize_;
};

}  // namespace srt
