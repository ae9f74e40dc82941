// zvmaf::kovisrt::ReaderPages: the SRT reader's fixed pool of pages between the input's
// worker and the reader's consumer. Store (the input's sink) copies a message into free
// pages, waiting in steps for one rather than dropping anything; ReadStep hands the stored
// pages out in order, one page or the rest of it at a time, without a further copy. All page
// memory is allocated once and reused. A message stored after MarkBreak begins a break (its
// first page carries it), which the read step that reaches it tells once (TakeReadBreak).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <boost/intrusive/list.hpp>

#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_conditional_variable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/common/zvmaf_timer.h"

namespace zvmaf {
class Logger;

namespace kovisrt {

class ReaderPages {
 public:
  // True when the reader is to stop waiting (its interrupt callback; may be empty).
  using StopQuery = std::function<bool()>;
  // True when the input has failed for good.
  using FailedQuery = std::function<bool()>;

  ReaderPages(const SharedPointer<Clock>& clock, const SharedPointer<Logger>& logger,
              StopQuery interrupted, FailedQuery failed);
  ~ReaderPages();
  ReaderPages(const ReaderPages&) = delete;
  ReaderPages& operator=(const ReaderPages&) = delete;

  // `count` pages of `pageSize` bytes, all free.
  void Allocate(uint64_t pageSize, uint64_t count);
  // The size stored, or -1 when the pool stopped (or was interrupted) before all of it was.
  int64_t Store(const uint8_t* data, uint64_t size);
  // Makes the next bytes, at most `wanted`, the current ones, waiting for a stored page at
  // most `waitMS` of the clock (negative: without limit): 0, or the read status (INTERRUPTED,
  // IO-ERROR, AGAIN when `waitMS` is 0 and nothing is stored, TIMEDOUT when none was stored
  // within a wait).
  Status ReadStep(int64_t waitMS, uint64_t wanted);
  // The current bytes; null and 0 before the first.
  const uint8_t* Data() const;
  uint64_t Length() const { return readPageLength_; }
  // The stream offset just after the current bytes; -1 before the first.
  int64_t Position() const;
  // Makes the stream's first byte the next one again while its page has not been reused.
  bool SeekToBeginning();
  // The status of the last read step.
  Status LastStatus() const { return static_cast<Status>(status_.load()); }
  // For a timed read that looked without waiting: its AGAIN is a time-out.
  void MarkTimedOut() { status_ = STATUS_TIMEDOUT; }
  // Ends every wait: Store gives up within one step, reads return INTERRUPTED.
  void Stop();
  // Makes the waiting reads ask the failed query again: the input calls it when it fails.
  void Wake();
  // Where the stream offset of the next stored byte stands.
  uint64_t WritePosition() const { return writePosition_; }
  // The storing side's: the next message stored begins with `breaks` (Reader::BREAK_*).
  void MarkBreak(uint32_t breaks);
  // The reading side's: the breaks before the bytes the last read step made current.
  uint32_t TakeReadBreak();

 private:
  struct Page : public boost::intrusive::list_base_hook<> {
    std::unique_ptr<uint8_t[]> buffer;
    uint64_t capacity = 0;
    uint64_t dataLength = 0;
    // The stream offset of the first byte; -1 for a page never written.
    int64_t position = -1;
    // The breaks before its first byte.
    uint32_t breaks = 0;
  };
  using PageList = boost::intrusive::list<Page, boost::intrusive::constant_time_size<true>>;

  // The caller holds bufCond_.
  bool Running() const { return running_ && !(interrupted_ && interrupted_()); }

  SharedPointer<Clock> clock_;
  SharedPointer<Logger> logger_;
  StopQuery interrupted_;
  FailedQuery failed_;
  std::vector<Page> pages_;
  SharedPointer<ConditionalVariable> bufCond_;
  PageList readyList_;
  PageList freeList_;
  uint64_t writePosition_ = 0;
  // The breaks the next stored message begins with; under bufCond_.
  uint32_t pendingBreaks_ = 0;
  bool running_ = true;
  Timer pressureTimer_;
  uint64_t pressureCounter_ = 0;
  // The reading side's, under the reader's own serialisation.
  Page* readPage_ = nullptr;
  uint64_t readPageOffset_ = 0;
  uint64_t readPageLength_ = 0;
  uint32_t readBreaks_ = 0;
  std::atomic<int> status_{STATUS_SUCCESS};
};

}  // namespace kovisrt
}  // namespace zvmaf
