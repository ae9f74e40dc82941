/*
 * Keeps lost sequence numbers as ranges in a ring of slots, for a sending side, a receiving side
 * and losses still held back. A record's slot lies as far from the head's slot, modulo the
 * capacity, as its start lies from the head's start, so when the head's start advances its record
 * must move on by as many slots. Both lists chain records through slot indices, with -1 as the end
 * of the chain, and keep a running count that every cut, merge and split has to correct. The
 * sender's public methods take its mutex and its helpers rely on the caller holding it, while the
 * receiver's methods take no lock.
 */
#include "srtcore/loss_lists.h"

#include <new>

#include "srtcore/logging.h"
#include "srtcore/packet.h"

namespace srt {

namespace {

int LossListCapacity(int capacity) {
  if (capacity < 0) throw std::bad_array_new_length();
  return capacity;
}

// The slots of a list, made with its first loss: most connections lose nothing, and one that
// never receives (a caller that completes its handshake and says nothing) should hold no ring
// the size of its flight window. False, the list left empty, when there is no memory for them.
template <typename Record>
bool MakeRecords(std::vector<Record>& records, int capacity) {
  if (!records.empty()) return true;
  try {
    records.resize(static_cast<size_t>(capacity));
  } catch (const std::bad_alloc&) {
    SRT_LOG(logs::qr.error) << "loss list: no memory for " << capacity << " records, the loss not kept";
    return false;
  }
  return true;
}

bool SeqBefore(int32_t a, int32_t b) { return SeqNo::compare(a, b) < 0; }
bool SeqAfter(int32_t a, int32_t b) { return SeqNo::compare(a, b) > 0; }

}  // namespace

SenderLossList::SenderLossList(int capacity) : capacity_(LossListCapacity(capacity)) {}

// The offset is reduced before the head is added, and the capacity added once, so a negative
// offset still gives a valid slot. With capacity 8, head 6 starting at 100 and seqno 103, the slot
// is (6 + 3 + 8) % 8 = 1. The list must not be empty.
int SenderLossList::SlotOf(int32_t seqno) const {
  return (head_ + SeqNo::offset(records_[head_].start, seqno) % capacity_ + capacity_) % capacity_;
}

// Also drops the insertion hint when it points here, so that the next insert does not start its
// walk from an empty slot.
void SenderLossList::clearSlot(int slot) {
  records_[slot] = Record();
  if (slot == lastInsert_) lastInsert_ = -1;
}

int SenderLossList::insert(int32_t seqno1, int32_t seqno2) {
  if (seqno1 < 0 || seqno2 < 0) {
    SRT_LOG(logs::qs.error) << "IPE: Tried to insert negative seqno " << seqno1 << ":" << seqno2
                            << " into sender's loss list. Ignoring.";
    return 0;
  }
  // Counts both ends. For the whole number space the count is 2^31, which does not fit int32_t and
  // turns negative, so the capacity test alone would let it through; hence the separate test on
  // seqno2.
  const int32_t n = SeqNo::span(seqno1, seqno2);
  // The whole number space (seqno2 just before seqno1) does not fit any list.
  if (seqno2 == SeqNo::previous(seqno1) || n >= capacity_) {
    SRT_LOG(logs::qs.error) << "IPE: Tried to insert too big range of seqno: " << n
                            << ". Ignoring. " << "seqno " << seqno1 << ":" << seqno2;
    return 0;
  }

  MutexGuard guard(mutex_);
  if (head_ == -1) {
    if (!MakeRecords(records_, capacity_)) return 0;
    records_[0].start = seqno1;
    records_[0].end = seqno1 == seqno2 ? -1 : seqno2;
    records_[0].next = -1;
    head_ = lastInsert_ = 0;
    length_ = n;
    return n;
  }

  // The result is the growth of length_, since overlaps with existing records are counted in first
  // and taken out again by the merge.
  const int before = length_;
  const int32_t headStart = records_[head_].start;
  const int32_t off = SeqNo::offset(headStart, seqno1);
  if (off >= capacity_) {
    SRT_LOG(logs::qs.error) << "IPE: New loss record is too far from the first record. Ignoring. "
                            << "First loss seqno " << headStart << ", insert seqno " << seqno1
                            << ":" << seqno2;
    return 0;
  }
  // A start more than the ring's size before the first record has no slot of its own.
  int loc = (head_ + off + capacity_) % capacity_;
  if (loc < 0) {
    SRT_LOG(logs::qs.error) << "IPE: New loss record is too old. Ignoring. "
                            << "First loss seqno " << headStart << ", insert seqno " << seqno1
                            << ":" << seqno2;
    return 0;
  }
  // A new record never takes the slot of another: the list would then span more than its
  // ring, and the record there would be lost with its links.
  auto slotTaken = [&] {
    if (records_[loc].start == -1) return false;
    SRT_LOG(logs::qs.error) << "IPE: New loss record " << seqno1 << ":" << seqno2
                            << " falls on the slot of " << records_[loc].start
                            << ", the list would exceed its capacity. Ignoring.";
    return true;
  };

  // The range starts before the head, so its record becomes the new head with all n numbers
  // counted. Inserting 103-105 before 105-107 makes the length 6 for a moment; mergeFollowing then
  // takes the shared 105 off again and leaves 103-107 with length 5.
  if (off < 0) {
    if (slotTaken()) return 0;
    records_[loc].start = seqno1;
    records_[loc].end = seqno1 == seqno2 ? -1 : seqno2;
    records_[loc].next = head_;
    head_ = loc;
    lastInsert_ = loc;
    length_ += n;
  } else if (off == 0) {
    if (!extendRecord(head_, seqno2)) return 0;
    loc = head_;
  } else if (records_[loc].start == seqno1) {
    if (!extendRecord(loc, seqno2)) return 0;
  } else {
    // Finds the last record that starts before seqno1. The walk begins at the last insertion when
    // that lies before seqno1, which spares most of the chain when losses arrive in rising order.
    int p = head_;
    if (lastInsert_ != -1 && records_[lastInsert_].start != -1 &&
        SeqBefore(records_[lastInsert_].start, seqno1)) {
      p = lastInsert_;
    }
    while (records_[p].next != -1 && SeqBefore(records_[records_[p].next].start, seqno1)) {
      p = records_[p].next;
    }
    // m is the last number p covers. A range that overlaps p or starts right after it extends p; a
    // record of its own needs at least one number between them.
    const int32_t m = records_[p].end != -1 ? records_[p].end : records_[p].start;
    if (SeqAfter(seqno1, m) && seqno1 != SeqNo::next(m)) {
      if (slotTaken()) return 0;
      records_[loc].start = seqno1;
      records_[loc].end = seqno1 == seqno2 ? -1 : seqno2;
      records_[loc].next = records_[p].next;
      records_[p].next = loc;
      lastInsert_ = loc;
      length_ += n;
    } else {
      lastInsert_ = p;
      // With p at 100-104 and 103-108 inserted, m is 104 and only 105-108 are new, so the length
      // grows by 4. A range that ends at or before m adds nothing.
      if (!SeqBefore(m, seqno2)) return 0;
      length_ += SeqNo::offset(m, seqno2);
      records_[p].end = seqno2;
      loc = p;
    }
  }
  mergeFollowing(loc);
  return length_ - before;
}

// Moves the end of a record that already starts at the inserted number, and never shortens it.
// False means that nothing was new, so the caller can skip the merge.
bool SenderLossList::extendRecord(int slot, int32_t seqno2) {
  Record& r = records_[slot];
  lastInsert_ = slot;
  if (seqno2 == -1 || seqno2 == r.start) return false;
  if (r.end == -1) {
    length_ += SeqNo::offset(r.start, seqno2);
    r.end = seqno2;
    return true;
  }
  if (!SeqBefore(r.end, seqno2)) return false;
  length_ += SeqNo::offset(r.end, seqno2);
  r.end = seqno2;
  return true;
}

// Absorbs the records that the range in this slot now overlaps or touches, and corrects length_
// for numbers counted twice. A single number has no end to reach over a follower, so it is left
// alone even when the next record starts right after it.
void SenderLossList::mergeFollowing(int slot) {
  Record& r = records_[slot];
  while (r.next != -1 && r.end != -1) {
    const int f = r.next;
    // A copy, because its fields are still needed when the slot is cleared.
    const Record follower = records_[f];
    const int32_t afterEnd = SeqNo::next(r.end);
    if (SeqAfter(follower.start, afterEnd)) break;
    if (follower.end == -1) {
      if (follower.start == afterEnd) {
        r.end = follower.start;
      } else {
        length_ -= 1;
      }
    } else if (!SeqAfter(follower.end, r.end)) {
      // The follower lies wholly inside the range, so all its numbers had been counted twice.
      length_ -= SeqNo::span(follower.start, follower.end);
    } else if (follower.start == afterEnd) {
      r.end = follower.end;
    } else {
      // Only the overlap was counted twice: for 100-105 followed by 104-108, the numbers 104 and
      // 105 come off and the end becomes 108.
      length_ -= SeqNo::span(follower.start, r.end);
      r.end = follower.end;
    }
    r.next = follower.next;
    clearSlot(f);
  }
}

void SenderLossList::removeThrough(int32_t seqno) {
  MutexGuard guard(mutex_);
  if (head_ == -1 || SeqBefore(seqno, records_[head_].start)) return;

  // For a seqno beyond the ring this slot may belong to some other record, so it is trusted as a
  // start only after a comparison with the number itself.
  const int loc = SlotOf(seqno);
  // The last record that goes, whether it goes only up to seqno, and what of it stays.
  int lastCleared;
  bool cut = false;
  if (seqno == records_[head_].start) {
    lastCleared = head_;
    cut = records_[head_].end != -1;
  } else if (records_[loc].start == seqno) {
    lastCleared = loc;
    cut = records_[loc].end != -1;
  } else {
    // No record starts at seqno, so the last one to go is the last that starts before it. If seqno
    // falls in the gap behind that record, the record goes whole and nothing is cut.
    int p = head_;
    while (records_[p].next != -1 && SeqBefore(records_[records_[p].next].start, seqno)) {
      p = records_[p].next;
    }
    lastCleared = p;
    cut = records_[p].end != -1 && SeqAfter(records_[p].end, seqno);
  }

  // The remainder and the link to what follows are saved before the loop below clears the slots
  // they come from. For 100-104 and seqno 102 the remainder is 103-104.
  Record remainder;
  if (cut) {
    remainder.start = SeqNo::next(seqno);
    remainder.end = remainder.start == records_[lastCleared].end ? -1 : records_[lastCleared].end;
  }
  const int following = records_[lastCleared].next;
  for (int r = head_;;) {
    const Record record = records_[r];
    const bool last = r == lastCleared;
    // Of a record that is cut, only the part up to seqno leaves the count.
    const int32_t end = last && cut ? seqno : (record.end == -1 ? record.start : record.end);
    length_ -= SeqNo::span(record.start, end);
    clearSlot(r);
    if (last || record.next == -1) break;
    r = record.next;
  }
  if (cut) {
    // The remainder starts at seqno + 1, one slot after that of seqno. Head slot and head start
    // thus advance by the same amount, and the records behind keep their slots.
    const int slot = (loc + 1) % capacity_;
    remainder.next = following;
    records_[slot] = remainder;
    head_ = slot;
  } else {
    head_ = following;
  }
  if (head_ == -1) length_ = 0;
}

int32_t SenderLossList::takeFirst() {
  MutexGuard guard(mutex_);
  if (head_ == -1) return -1;
  const Record first = records_[head_];
  const int oldHead = head_;
  clearSlot(oldHead);
  if (first.end == -1) {
    head_ = first.next;
  } else {
    // The rest of the range moves one slot on with its start: 100-102 in slot 4 becomes 101-102 in
    // slot 5. When one number is left, end goes back to -1.
    const int slot = (oldHead + 1) % capacity_;
    records_[slot].start = SeqNo::next(first.start);
    records_[slot].end = records_[slot].start == first.end ? -1 : first.end;
    records_[slot].next = first.next;
    head_ = slot;
  }
  length_ -= 1;
  return first.start;
}

int SenderLossList::lossCount() {
  MutexGuard guard(mutex_);
  return length_;
}

ReceiverLossList::ReceiverLossList(int capacity) : capacity_(LossListCapacity(capacity)) {}

int ReceiverLossList::Wrap(int slot) const { return ((slot % capacity_) + capacity_) % capacity_; }

// Losses are only ever appended, so the part of a range at or below the largest number seen is
// trimmed off. With 200 as the largest, 198-203 is stored as 201-203 and returns 3.
int ReceiverLossList::insert(int32_t seqno1, int32_t seqno2) {
  if (m_iLargestSeq != -1 && !SeqAfter(seqno1, m_iLargestSeq)) {
    if (!SeqAfter(seqno2, m_iLargestSeq)) {
      SRT_LOG(logs::qr.warn) << "RCV-LOSS/insert: (" << seqno1 << "," << seqno2
                             << ") to be inserted is too small: m_iLargestSeq=" << m_iLargestSeq
                             << ", m_iLength=" << m_iLength << ", m_iHead=" << m_iHead
                             << ", m_iTail=" << m_iTail << " -- REJECTING";
      return 0;
    }
    SRT_LOG(logs::qr.warn) << "RCV-LOSS/insert: seqno1=" << seqno1 << " too small, adjust to "
                           << SeqNo::next(m_iLargestSeq);
    seqno1 = SeqNo::next(m_iLargestSeq);
  }
  // The largest number moves only with a range the list took: a refused range must not make
  // the gaps after it look old.
  const int32_t n = SeqNo::span(seqno1, seqno2);

  if (m_iHead == -1) {
    if (!MakeRecords(records_, capacity_)) return 0;
    records_[0] = Record{seqno1, seqno1 == seqno2 ? -1 : seqno2, -1, -1};
    m_iHead = m_iTail = 0;
    m_iLength = n;
    m_iLargestSeq = seqno2;
    return n;
  }

  const int32_t headStart = records_[m_iHead].start;
  if (SeqBefore(seqno1, headStart)) {
    SRT_LOG(logs::qr.error) << "RCV-LOSS/insert: IPE: new LOSS %(" << seqno1 << "-" << seqno2
                            << ") PREDATES HEAD %" << headStart << " -- REJECTING";
    return -1;
  }
  Record& tail = records_[m_iTail];
  // Only a tail that is already a range grows in place. After a single-number tail an adjacent
  // loss gets its own record.
  if (tail.end != -1 && SeqNo::next(tail.end) == seqno1) {
    tail.end = seqno2;
  } else {
    const int32_t off = SeqNo::offset(headStart, seqno1);
    const int loc = Wrap(m_iHead + off);
    // The callers keep every loss within the ring; one beyond it would land on a record's
    // slot and break the list, so it is refused instead.
    if (off >= capacity_ || records_[loc].start != -1) {
      SRT_LOG(logs::qr.error) << "RCV-LOSS/insert: IPE: LOSS %(" << seqno1 << "-" << seqno2
                              << ") beyond the list's capacity " << capacity_ << " from HEAD %"
                              << headStart << " -- REJECTING";
      return 0;
    }
    records_[loc] = Record{seqno1, seqno1 == seqno2 ? -1 : seqno2, -1, m_iTail};
    tail.next = loc;
    m_iTail = loc;
  }
  m_iLength += n;
  m_iLargestSeq = seqno2;
  return n;
}

// Takes a record out of the chain, moving head or tail when it was at that end. The caller adjusts
// m_iLength.
void ReceiverLossList::unlink(int slot) {
  const Record r = records_[slot];
  if (r.prior != -1) {
    records_[r.prior].next = r.next;
  } else {
    m_iHead = r.next;
  }
  if (r.next != -1) {
    records_[r.next].prior = r.prior;
  } else {
    m_iTail = r.prior;
  }
  records_[slot] = Record();
}

// The target slot must be free and differ from the source, which is cleared last. The neighbours'
// links, or head and tail, are pointed at the new slot; the caller then changes the start to match
// it.
void ReceiverLossList::moveRecord(int from, int to) {
  records_[to] = records_[from];
  const Record& r = records_[to];
  if (r.prior != -1) {
    records_[r.prior].next = to;
  } else {
    m_iHead = to;
  }
  if (r.next != -1) {
    records_[r.next].prior = to;
  } else {
    m_iTail = to;
  }
  records_[from] = Record();
}

bool ReceiverLossList::remove(int32_t seqno) {
  // The number counts as seen even if it is not in the list, so a later insert at or below it is
  // refused or trimmed.
  if (m_iLargestSeq == -1 || SeqAfter(seqno, m_iLargestSeq)) m_iLargestSeq = seqno;
  if (m_iHead == -1 || SeqBefore(seqno, records_[m_iHead].start)) return false;

  const int loc = Wrap(m_iHead + SeqNo::offset(records_[m_iHead].start, seqno));
  if (records_[loc].start == seqno) {
    if (records_[loc].end == -1) {
      unlink(loc);
    } else {
      // The first number of a range goes: the rest moves one slot on, to keep the slot in step
      // with its start.
      const int to = Wrap(loc + 1);
      const int32_t end = records_[loc].end;
      moveRecord(loc, to);
      records_[to].start = SeqNo::next(seqno);
      if (records_[to].start == end) records_[to].end = -1;
    }
  } else {
    // No record starts at seqno, so the nearest used slot behind it is the only one whose range
    // could hold it. The walk stops after one round of the ring, and the range test below rejects
    // a record that ends too early.
    int r = -1;
    for (int step = 1, s = Wrap(loc - 1); step < capacity_; ++step, s = Wrap(s - 1)) {
      if (records_[s].start != -1) {
        r = s;
        break;
      }
    }
    if (r == -1) return false;
    Record& record = records_[r];
    if (record.end == -1 || SeqAfter(seqno, record.end) || SeqAfter(record.start, seqno)) {
      return false;
    }
    const int32_t before = SeqNo::previous(seqno);
    if (seqno == record.end) {
      record.end = before == record.start ? -1 : before;
    } else {
      const int to = Wrap(loc + 1);
      const int32_t after = SeqNo::next(seqno);
      // A number inside the range splits it: 100-104 without 102 leaves 100-101 in place and puts
      // 103-104 three slots further on. The new record must read the old end and next link before
      // they are overwritten.
      records_[to] = Record{after, after == record.end ? -1 : record.end, record.next, r};
      if (record.next != -1) {
        records_[record.next].prior = to;
      } else {
        m_iTail = to;
      }
      record.next = to;
      record.end = before == record.start ? -1 : before;
    }
  }
  m_iLength -= 1;
  // An emptied list also forgets the largest number, so the next insert is not measured against
  // it.
  if (m_iHead == -1) {
    m_iLength = 0;
    m_iLargestSeq = -1;
  }
  return true;
}

// Goes number by number, so the cost grows with the width of the range. True says only that the
// range was in order, not that anything was removed.
bool ReceiverLossList::remove(int32_t seqno1, int32_t seqno2) {
  if (SeqAfter(seqno1, seqno2)) return false;
  for (int32_t seqno = seqno1;; seqno = SeqNo::next(seqno)) {
    remove(seqno);
    if (seqno == seqno2) break;
  }
  return true;
}

int32_t ReceiverLossList::removeThrough(int32_t seqno) {
  if (m_iHead == -1) return -1;
  const int32_t first = records_[m_iHead].start;
  if (SeqAfter(first, seqno)) return first;
  int32_t s = first;
  for (;; s = SeqNo::next(s)) {
    remove(s);
    if (s == seqno || m_iHead == -1) break;
  }
  // Removing the numbers that remain up to seqno from the empty list would only make seqno
  // the largest one seen; that is done at once instead of number by number.
  if (s != seqno) m_iLargestSeq = seqno;
  return first;
}

int32_t ReceiverLossList::firstLoss() const {
  return m_iHead == -1 ? -1 : records_[m_iHead].start;
}

int ReceiverLossList::exportRanges(int32_t* array, int& count, int limit) const {
  count = 0;
  // The unsigned cast turns a limit of 0 or 1 into a huge value, so one comparison refuses every
  // limit too small for a range. The head is returned, as nothing was exported.
  if (m_iHead == -1 || static_cast<uint32_t>(limit - 2) >= 0x7FFFFFFFu) return m_iHead;
  int r = m_iHead;
  // Goes on only while two words are free, so a range always fits. A single number may therefore
  // be left out although one word remains.
  while (r != -1 && count < limit - 1) {
    const Record& record = records_[r];
    if (record.end == -1) {
      array[count++] = record.start;
    } else {
      array[count++] = static_cast<int32_t>(static_cast<uint32_t>(record.start) | 0x80000000u);
      array[count++] = record.end;
    }
    r = record.next;
  }
  return r;
}

DelayedLoss::DelayedLoss(int32_t first, int32_t last, int32_t countdownValue)
    : lo(first), hi(last), countdown(countdownValue), created(Clock::Now()) {}

DelayedLoss::CutResult DelayedLoss::cutOut(int32_t seqno) {
  if (SeqBefore(seqno, lo) || SeqAfter(seqno, hi)) return UNTOUCHED;
  // Tested before the two ends, since a record of one number matches both. lo and hi stay as they
  // were, and the caller is to drop the record.
  if (seqno == lo && seqno == hi) return EMPTIED;
  if (seqno == lo) {
    lo = SeqNo::next(lo);
    return SHRUNK;
  }
  if (seqno == hi) {
    hi = SeqNo::previous(hi);
    return SHRUNK;
  }
  return DIVIDED;
}

// Cuts from the front: whatever lies before the range goes too, and a record wholly before first
// is EMPTIED. Cutting 103-105 from 100-110 leaves 106-110. A first of -1 skips the test against
// first.
DelayedLoss::CutResult DelayedLoss::cutOutRange(int32_t first, int32_t last) {
  if (first != -1 && SeqAfter(first, hi)) return EMPTIED;
  if (SeqBefore(last, lo)) return UNTOUCHED;
  if (!SeqBefore(last, hi)) return EMPTIED;
  lo = SeqNo::next(last);
  return SHRUNK;
}

bool DelayedLoss::removeFromQueue(std::deque<DelayedLoss>& queue, int32_t seqno,
                                  int32_t* countdown) {
  for (auto it = queue.begin(); it != queue.end(); ++it) {
    const int32_t before = it->countdown;
    const CutResult result = it->cutOut(seqno);
    if (result == UNTOUCHED) continue;
    if (result == EMPTIED) {
      queue.erase(it);
    } else if (result == DIVIDED) {
      // The upper part is built before hi is lowered, and hi is lowered before the insert, which
      // invalidates the iterator. Its created time is that of the split; the lower part keeps its
      // own.
      DelayedLoss upper(SeqNo::next(seqno), it->hi, it->countdown);
      it->hi = SeqNo::previous(seqno);
      queue.insert(it + 1, upper);
    }
    if (countdown != nullptr) *countdown = before;
    return true;
  }
  if (countdown != nullptr) *countdown = 0;
  return false;
}

}  // namespace srt
