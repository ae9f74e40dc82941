// The three reorder windows of a Pro-MPEG input and the queue that keeps FEC behind its media.
#include "zvmaf/prompeg/zvmaf_prompeg_resequencer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "zvmaf/prompeg/pmfecrxlib.h"

namespace zvmaf {
namespace prompeg {

Resequencer::Resequencer(Output output)
    : output_(std::move(output)),
      media_([this](const uint8_t* data, size_t size, uint64_t) { output_(pmfecrxlib::kPortMedia, data, size); }),
      column_([this](const uint8_t* data, size_t size, uint64_t arrival) {
        FecReleased(pmfecrxlib::kPortColumnFec, data, size, arrival);
      }),
      row_([this](const uint8_t* data, size_t size, uint64_t arrival) {
        FecReleased(pmfecrxlib::kPortRowFec, data, size, arrival);
      }),
      waiting_(kFecCapacity),
      bytes_(kFecCapacity * ReorderWindow::kDatagramSize) {}

void Resequencer::Push(int32_t portKind, const uint8_t* data, size_t size, int64_t nowMS) {
  const uint64_t arrival = ++arrivals_;
  switch (portKind) {
    case pmfecrxlib::kPortMedia: media_.Push(data, size, nowMS, arrival); break;
    case pmfecrxlib::kPortColumnFec: column_.Push(data, size, nowMS, arrival); break;
    case pmfecrxlib::kPortRowFec: row_.Push(data, size, nowMS, arrival); break;
    default: output_(portKind, data, size); return;
  }
  HandOutFec();
}

void Resequencer::FecReleased(int32_t portKind, const uint8_t* data, size_t size, uint64_t arrival) {
  if (count_ == 0 && arrival < media_.OldestArrival()) {
    output_(portKind, data, size);
    return;
  }
  if (size > ReorderWindow::kDatagramSize) {
    // Too long to keep: the library refuses it all the same, and it carries no order.
    output_(portKind, data, size);
    return;
  }
  while (count_ == kFecCapacity) {
    // The oldest FEC datagram waits for media behind a gap: the gap goes first.
    if (!media_.GiveUpGap()) break;
    HandOutFec();
  }
  if (count_ == kFecCapacity) {
    // Nothing waits in the media window, so the oldest may go now.
    HandOutFec();
  }
  const size_t index = (first_ + count_) % kFecCapacity;
  std::memcpy(&bytes_[index * ReorderWindow::kDatagramSize], data, size);
  waiting_[index] = {portKind, size, arrival};
  count_++;
}

void Resequencer::HandOutFec() {
  const uint64_t oldestMedia = media_.OldestArrival();
  while (count_ > 0 && waiting_[first_].arrival < oldestMedia) {
    const Waiting& w = waiting_[first_];
    const size_t index = first_;
    first_ = (first_ + 1) % kFecCapacity;
    count_--;
    output_(w.portKind, &bytes_[index * ReorderWindow::kDatagramSize], w.size);
  }
}

void Resequencer::ReleaseDue(int64_t nowMS) {
  media_.ReleaseDue(nowMS);
  column_.ReleaseDue(nowMS);
  row_.ReleaseDue(nowMS);
  HandOutFec();
}

void Resequencer::ReleaseAll() {
  media_.ReleaseAll();
  column_.ReleaseAll();
  row_.ReleaseAll();
  HandOutFec();
}

int64_t Resequencer::MSUntilNextDue(int64_t nowMS) const {
  int64_t due = -1;
  for (const ReorderWindow* window : {&media_, &column_, &row_}) {
    const int64_t each = window->MSUntilNextDue(nowMS);
    if (each >= 0 && (due < 0 || each < due)) due = each;
  }
  return due;
}

}  // namespace prompeg
}  // namespace zvmaf
