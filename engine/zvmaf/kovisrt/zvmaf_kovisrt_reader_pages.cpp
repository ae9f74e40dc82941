// The SRT reader's page pool: the input's sink stores, the reads take.
#include "zvmaf/kovisrt/zvmaf_kovisrt_reader_pages.h"

#include <algorithm>
#include <cstring>

#include "zvmaf/common/zvmaf_log.h"

namespace zvmaf {
namespace kovisrt {
namespace {

// Store sleeps in steps of this length and asks Running() again after each, since nothing signals
// bufCond_ when the interrupt query starts to answer true.
constexpr int64_t kPageWaitStepMS = 250;
constexpr int64_t kPressureReportEveryS = 10;

}  // namespace

ReaderPages::ReaderPages(const SharedPointer<Clock>& clock, const SharedPointer<Logger>& logger,
                         StopQuery interrupted, FailedQuery failed)
    : clock_(Clock::OrSteady(clock)),
      logger_(logger),
      interrupted_(std::move(interrupted)),
      failed_(std::move(failed)),
      pressureTimer_(clock_) {
  ConditionalVariable::Create(bufCond_);
}

ReaderPages::~ReaderPages() {
  ConditionalVariable::ScopedLock lock(*bufCond_);
  readyList_.clear();
  freeList_.clear();
  readPage_ = nullptr;
}

void ReaderPages::Allocate(uint64_t pageSize, uint64_t count) {
  ConditionalVariable::ScopedLock lock(*bufCond_);
  ZVMAF_ASSERT(pages_.empty());
  // The vector takes its final size before a page is linked: the lists hold pointers into it, so a
  // later resize would leave them dangling.
  pages_.resize(static_cast<size_t>(count));
  for (Page& page : pages_) {
    ZVMAF_ASSERT(!page.buffer);
    page.buffer.reset(new uint8_t[pageSize]);
    page.capacity = pageSize;
    freeList_.push_back(page);
  }
}

void ReaderPages::Stop() {
  ConditionalVariable::ScopedLock lock(*bufCond_);
  running_ = false;
  bufCond_->Broadcast();
}

void ReaderPages::Wake() {
  // Taking the lock keeps the broadcast from falling between a reader's failed() check and its
  // wait, where it would be lost.
  ConditionalVariable::ScopedLock lock(*bufCond_);
  bufCond_->Broadcast();
}

const uint8_t* ReaderPages::Data() const {
  return readPage_ != nullptr ? readPage_->buffer.get() + readPageOffset_ : nullptr;
}

int64_t ReaderPages::Position() const {
  if (readPage_ == nullptr) return -1;
  return readPage_->position + static_cast<int64_t>(readPageOffset_ + readPageLength_);
}

int64_t ReaderPages::Store(const uint8_t* data, uint64_t size) {
  if (size == 0) return 0;
  uint64_t written = 0;
  ConditionalVariable& cond = *bufCond_;
  cond.Lock();
  while (written < size && Running()) {
    if (freeList_.empty()) {
      cond.UnLock();
      if (pressureCounter_ == 0 || pressureTimer_.GetElapsedTimeS() >= kPressureReportEveryS) {
        ++pressureCounter_;
        ZVMAF_LOG_WARN(logger_, "Reader InputSink is under pressure! Counter=%llu.\n",
                       static_cast<unsigned long long>(pressureCounter_));
        pressureTimer_.Reset();
      }
      cond.Lock();
      // The lock was released for the report, so the list is looked at again; a page freed
      // meanwhile would otherwise cost a needless wait.
      if (freeList_.empty()) clock_->TimedWait(cond, kPageWaitStepMS);
      continue;
    }
    Page& page = freeList_.front();
    freeList_.pop_front();
    // Each message starts on a fresh page: with pages of 1000 bytes, 2500 bytes take three,
    // holding 1000, 1000 and 500, at consecutive stream offsets.
    const uint64_t count = std::min(size - written, page.capacity);
    std::memcpy(page.buffer.get(), data + written, count);
    page.dataLength = count;
    page.breaks = written == 0 ? pendingBreaks_ : 0;
    if (written == 0) pendingBreaks_ = 0;
    page.position = static_cast<int64_t>(writePosition_);
    writePosition_ += count;
    written += count;
    readyList_.push_back(page);
    cond.Broadcast();
  }
  cond.UnLock();
  // After a stop part-way the pages already queued stay readable, although the caller gets -1.
  return written == size ? static_cast<int64_t>(size) : -1;
}

void ReaderPages::MarkBreak(uint32_t breaks) {
  ConditionalVariable::ScopedLock lock(*bufCond_);
  pendingBreaks_ |= breaks;
}

uint32_t ReaderPages::TakeReadBreak() {
  const uint32_t breaks = readBreaks_;
  readBreaks_ = 0;
  return breaks;
}

Status ReaderPages::ReadStep(int64_t waitMS, uint64_t wanted) {
  // The previous status is kept so that a run of failing reads logs its notice once, at the
  // change.
  const int previous = status_.exchange(STATUS_SUCCESS);
  readBreaks_ = 0;
  // What the last step made current counts as consumed now. For a page of 1316 bytes and `wanted`
  // 500 the steps give 500, 500 and 316; then the offset equals dataLength and another page is
  // due.
  uint64_t offset = readPageOffset_ + readPageLength_;
  if (readPage_ == nullptr || offset == readPage_->dataLength) {
    ConditionalVariable::ScopedLock lock(*bufCond_);
    // Stop and failure are looked at only when nothing is stored, so pages queued before the call
    // are still handed out first.
    if (readyList_.empty()) {
      const auto failed = [this] { return failed_ && failed_(); };
      const int64_t deadlineMS = waitMS > 0 ? clock_->NowMS() + waitMS : -1;
      bool timedOut = false;
      if (waitMS != 0) {
        while (Running() && !failed() && readyList_.empty()) {
          // A stored page, Stop and the input's failure wake the wait; an interrupt query
          // cannot, so with one it is asked again at each step.
          int64_t stepMS = interrupted_ ? kPageWaitStepMS : -1;
          if (deadlineMS >= 0) {
            const int64_t leftMS = deadlineMS - clock_->NowMS();
            if (leftMS <= 0) {
              timedOut = true;
              break;
            }
            // With an interrupt query and 600 ms to wait, the steps are 250, 250 and 100.
            stepMS = stepMS < 0 ? leftMS : std::min(stepMS, leftMS);
          }
          if (stepMS < 0) {
            bufCond_->Wait();
          } else {
            clock_->TimedWait(*bufCond_, stepMS);
          }
        }
      }
      if (!Running()) {
        status_ = STATUS_INTERRUPTED;
        if (previous != STATUS_INTERRUPTED) {
          ZVMAF_LOG_NOTICE(logger_, "KOVISRTReader: %s Interrupted.\n", "Read");
        }
      } else if (failed()) {
        status_ = STATUS_IO_ERROR;
        if (previous != STATUS_IO_ERROR) {
          ZVMAF_LOG_NOTICE(logger_, "KOVISRTReader: %s IO Error.\n", "Read");
        }
      } else if (waitMS == 0) {
        status_ = STATUS_AGAIN;
      } else if (timedOut) {
        status_ = STATUS_TIMEDOUT;
      }
    }
    if (status_ == STATUS_SUCCESS && !readyList_.empty()) {
      if (readPage_ != nullptr) {
        // The old page is given up only once a next one is at hand, so Data() stays valid through
        // a failed step. It joins the back of the free list, keeping the pages read longest ago
        // first in line for reuse, an order SeekToBeginning depends on.
        freeList_.push_back(*readPage_);
        bufCond_->Broadcast();
      }
      readPage_ = &readyList_.front();
      readyList_.pop_front();
      offset = 0;
      readBreaks_ = readPage_->breaks;
      readPage_->breaks = 0;
    }
    if (status_ != STATUS_SUCCESS) return static_cast<Status>(status_.load());
  }
  if (readPage_ == nullptr) return STATUS_SUCCESS;
  readPageOffset_ = offset;
  readPageLength_ = std::min(readPage_->dataLength - offset, wanted);
  return STATUS_SUCCESS;
}

bool ReaderPages::SeekToBeginning() {
  ConditionalVariable::ScopedLock lock(*bufCond_);
  if (readPage_ != nullptr && readPage_->position == 0) {
    // Still within the stream's first page: its start is the next byte again.
    readPageOffset_ = 0;
    readPageLength_ = 0;
    return true;
  }
  // A free page keeps its position until Store reuses it, so finding 0 means that the stream's
  // first page and those read after it are still intact.
  auto first = std::find_if(freeList_.begin(), freeList_.end(),
                            [](const Page& page) { return page.position == 0; });
  if (first == freeList_.end()) return false;
  // The pages read since the first one go back in front of what is still to be read, in
  // their order, the current page after them.
  PageList again;
  again.splice(again.end(), freeList_, first, freeList_.end());
  if (readPage_ != nullptr) again.push_back(*readPage_);
  readyList_.splice(readyList_.begin(), again);
  readPage_ = &readyList_.front();
  readyList_.pop_front();
  // Offset and length of 0 make the next ReadStep start at this page's first byte without taking
  // another page.
  readPageOffset_ = 0;
  readPageLength_ = 0;
  bufCond_->Broadcast();
  return true;
}

}  // namespace kovisrt
}  // namespace zvmaf
