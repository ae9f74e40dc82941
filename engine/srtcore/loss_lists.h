// The lists of lost packets a connection keeps, as ranges of sequence numbers in a fixed ring
// of slots: a record sits at the slot given by its start's offset from the first record, and
// the records are chained in sequence order.
//
// SenderLossList: what the peer reported lost and still has to go again (loss reports insert,
// acknowledgements remove from the front, the sender takes the first). It locks itself.
// ReceiverLossList: the gaps the receiver saw and has not filled or given up, exported as the
// body of a loss report; used under the connection's receiver-loss lock.
// DelayedLoss: a loss held back while the reorder tolerance runs.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "srtcore/clock.h"
#include "srtcore/sync.h"

namespace srt {

class SenderLossList {
 public:
  // A negative capacity throws std::bad_array_new_length.
  explicit SenderLossList(int capacity);

  // The count of numbers newly added; 0 when nothing was new or the range was refused.
  int insert(int32_t seqno1, int32_t seqno2);
  // Removes every loss up to and including seqno.
  void removeThrough(int32_t seqno);
  // The first lost number, taken out of the list; -1 when empty.
  int32_t takeFirst();
  int lossCount();

 private:
  struct Record {
    int32_t start = -1;
    int32_t end = -1;  // -1: a single number
    int32_t next = -1;
  };

  int SlotOf(int32_t seqno) const;
  bool extendRecord(int slot, int32_t seqno2);
  void mergeFollowing(int slot);
  void clearSlot(int slot);

  std::vector<Record> records_;
  int head_ = -1;
  int length_ = 0;
  int capacity_;
  int lastInsert_ = -1;
  Mutex mutex_;
};

class ReceiverLossList {
 public:
  explicit ReceiverLossList(int capacity);

  // The count added; 0 when refused as too small (behind the largest number seen); -1 when
  // the range predates the first record.
  int insert(int32_t seqno1, int32_t seqno2);
  bool remove(int32_t seqno);
  // False when seqno1 is after seqno2.
  bool remove(int32_t seqno1, int32_t seqno2);
  // Removes every loss up to and including seqno; returns the first loss before the call,
  // -1 when the list was empty.
  int32_t removeThrough(int32_t seqno);
  int32_t firstLoss() const;
  int lossCount() const { return m_iLength; }
  int32_t largestSeq() const { return m_iLargestSeq; }
  // The losses as loss-report words (a range as its start with bit 31 set, then its end),
  // at most `limit` words, a range never cut in two. Returns the slot of the first record not
  // exported, -1 when all were.
  int exportRanges(int32_t* array, int& count, int limit) const;

 private:
  struct Record {
    int32_t start = -1;
    int32_t end = -1;
    int32_t next = -1;
    int32_t prior = -1;
  };

  int Wrap(int slot) const;
  void unlink(int slot);
  void moveRecord(int from, int to);

  std::vector<Record> records_;
  int m_iHead = -1;
  int m_iTail = -1;
  int m_iLength = 0;
  int capacity_;
  int32_t m_iLargestSeq = -1;
};

struct DelayedLoss {
  enum CutResult { UNTOUCHED = 0, SHRUNK = 1, DIVIDED = 2, EMPTIED = 3 };

  DelayedLoss(int32_t first, int32_t last, int32_t countdownValue);

  // DIVIDED leaves the record unchanged: the caller splits it.
  CutResult cutOut(int32_t seqno);
  CutResult cutOutRange(int32_t first, int32_t last);
  // Cuts seqno out of the first record of the queue that holds it (splitting it when seqno
  // lies inside); writes that record's countdown before the cut (0 when none holds seqno).
  static bool removeFromQueue(std::deque<DelayedLoss>& queue, int32_t seqno, int32_t* countdown);

  int32_t lo;
  int32_t hi;
  int32_t countdown;
  TimePoint created;
};

}  // namespace srt
