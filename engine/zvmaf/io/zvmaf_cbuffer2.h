// zvmaf::CBuffer2: the receive buffer of the socket reader. The event-loop thread stores
// every datagram or segment as one entry; the consumer takes the entries out in arrival
// order. It is one block of a fixed size: entries are placed first-fit into the free
// regions, never split and never overwritten, and because the consumer frees entries at the
// front while the producer fills regions further on, the block is used round and round.
//
// The beginning of the stream is kept for one rewind: while seeking is possible, the entries
// already read stay behind as a contiguous run from offset 0, and SeekStart puts them back in
// front of the unread ones. Seeking is given up, and that run freed, as soon as a write would
// otherwise find no room.
//
// One producer writes, one consumer reads and advances, others may query. A write copies its
// bytes holding the lock only in upgrade mode, so the consumer reading the front entry is not
// held up; the lists change under the exclusive lock. The consumer copies what Read points at
// without the lock: only ReadAdvance, Clear, Init and destruction release entries. The buffer
// has no condition of its own; the socket reader signals and waits with its own lock.
//
// The bookkeeping (CBuffer2::PIMPL) runs under the owning buffer's lock and takes none of its
// own. Its state dump checks that the free, used and seek regions tile the block exactly.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/thread/locks.hpp>
#include <boost/thread/shared_mutex.hpp>

#include "zvmaf/common/zvmaf_crc.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_string_conversions.h"

namespace zvmaf {

// The ring's lock: the shared, upgrade and exclusive modes of boost's shared mutex (and used
// through boost's lock types), on one atomic word. The event loop and the consumer take it
// several times per record for a few pointer moves or one record's copy; where boost's
// mutex puts a thread to sleep at the first conflict (a system call and a wake, and often a
// lost time slice, per record), this one looks again for a short while and sleeps on the
// word only when the holder takes long.
class RingLock : private NonCopyable {
 public:
  void lock() { Acquire([this] { return try_lock(); }); }
  bool try_lock() {
    uint32_t expected = 0;
    return state_.compare_exchange_strong(expected, EXCLUSIVE);
  }
  void unlock() { Release(state_.fetch_and(0)); }

  void lock_shared() { Acquire([this] { return try_lock_shared(); }); }
  bool try_lock_shared() {
    uint32_t s = state_.load();
    while ((s & EXCLUSIVE) == 0) {
      if (state_.compare_exchange_weak(s, s + 1)) return true;
    }
    return false;
  }
  void unlock_shared() { Release(state_.fetch_sub(1)); }

  // One upgrade holder at a time, beside any number of shared ones.
  void lock_upgrade() { Acquire([this] { return try_lock_upgrade(); }); }
  bool try_lock_upgrade() {
    uint32_t s = state_.load();
    while ((s & (EXCLUSIVE | UPGRADE)) == 0) {
      if (state_.compare_exchange_weak(s, s | UPGRADE)) return true;
    }
    return false;
  }
  void unlock_upgrade() { Release(state_.fetch_and(~UPGRADE)); }
  // Waits for the shared holders to leave.
  void unlock_upgrade_and_lock() {
    Acquire([this] {
      uint32_t expected = UPGRADE;
      return state_.compare_exchange_strong(expected, EXCLUSIVE);
    });
  }
  void unlock_and_lock_upgrade() { Release(state_.exchange(UPGRADE)); }

 private:
  static constexpr uint32_t EXCLUSIVE = 1u << 31;
  static constexpr uint32_t UPGRADE = 1u << 30;
  static constexpr int kSpinRounds = 1000;

  template <typename TryLock>
  void Acquire(TryLock tryLock) {
    for (int round = 0; round < kSpinRounds; ++round) {
      if (tryLock()) return;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    for (;;) {
      // Counted before the last look: a release after it sees the sleeper, and the wait
      // returns at once when the word has changed since.
      sleepers_.fetch_add(1);
      const uint32_t seen = state_.load();
      if (tryLock()) {
        sleepers_.fetch_sub(1);
        return;
      }
      state_.wait(seen);
      sleepers_.fetch_sub(1);
    }
  }
  void Release(uint32_t) {
    if (sleepers_.load() != 0) state_.notify_all();
  }

  std::atomic<uint32_t> state_{0};
  std::atomic<uint32_t> sleepers_{0};
};

class CBuffer2 : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('CBUF');

  class PIMPL;

  // Without a size the buffer has no state until Init.
  CBuffer2();
  explicit CBuffer2(size_t bufferSize);
  virtual ~CBuffer2();

  static bool Create(SharedPointer<CBuffer2>& out);
  static bool Create(SharedPointer<CBuffer2>& out, size_t bufferSize);
  // Empty on failure.
  static SharedPointer<CBuffer2> Create();
  static SharedPointer<CBuffer2> Create(size_t bufferSize);

  // The same size only clears the buffer; another one replaces the block; 0 leaves the buffer
  // without state.
  void Init(size_t bufferSize);

  // Stores one entry; false when it does not fit (or for no data).
  bool Write(const void* data, size_t size);
  bool Write(const std::pair<const void*, size_t>& data) { return Write(data.first, data.second); }
  // The oldest unread entry and its size; null when there is none (`size` then 0, or
  // untouched without state).
  const void* Read(size_t& size);
  // Releases the oldest unread entry, which the consumer has copied.
  bool ReadAdvance();
  // Puts the kept entries back: the stream restarts at its first byte.
  bool SeekStart();
  // Whether seeking was on; it is off afterwards.
  bool DisableSeek();
  bool Clear();
  // The largest write that can succeed now; with `includeSeek`, once the kept entries give
  // up their room.
  size_t WriteSizeMax(bool includeSeek);
  // Whether seeking is on, with the number and bytes of the kept entries.
  bool SeekInfo(size_t& count, size_t& size);
  size_t BufferSize();
  size_t ReadCount();
  size_t ReadSize();
  bool CanSeekStart();
  // The state report; `errorsFound` is true when a consistency check failed.
  void ToString(std::string& out);
  void ToString(std::string& out, bool& errorsFound);
  std::string ToString();
  std::string ToString(bool& errorsFound);

 private:
  void ConstructorInit();

  RingLock lock_;
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

class CBuffer2::PIMPL : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('CBUF');
  static constexpr uint64_t SIZET_MAX = UINT64_MAX;
  // The sizes the state report gives for a list header and a list entry (two 64-bit fields
  // and a link), the figures readers of older reports know.
  static constexpr uint64_t kHeaderRecordSize = 16;
  static constexpr uint64_t kEntryRecordSize = 24;

  // One region of the buffer.
  struct Entry {
    uint64_t offset_;
    uint64_t size_;

    uint64_t End() const { return offset_ + size_; }
    static bool IsNotEmpty(const std::list<Entry>& list) { return !list.empty(); }
  };
  using EntryList = std::list<Entry>;

  explicit PIMPL(uint64_t bufferSize)
      : buffer_(bufferSize > 0 ? new uint8_t[bufferSize] : nullptr),
        bufferSize_(bufferSize),
        canSeek_(false),
        count_(0),
        size_(0),
        magic_(MAGIC) {
    Clear();
  }

  ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
    buffer_.reset();
    freeList_.clear();
    usedList_.clear();
    seekList_.clear();
  }

  // Copies `len` bytes in as the newest record; false when they do not fit. The caller holds
  // `uGLock`; an upgrade lock is made exclusive only while the lists change.
  template <typename Lock>
  bool Write(Lock& uGLock, const uint8_t* buffer, uint64_t len) {
    if (buffer == nullptr || len == 0 || len > bufferSize_) {
      return false;
    }
    auto fit = freeList_.begin();
    while (fit != freeList_.end() && fit->size_ < len) ++fit;
    if (fit == freeList_.end()) {
      if (!canSeek_ || WriteSizeMax(true) < len) {
        return false;
      }
      // The records kept for going back make way for new data.
      {
        Exclusive<Lock> exclusive(uGLock);
        DisableSeek();
      }
      ZVMAF_ASSERT(!CanSeekStart());
      const bool written = Write(uGLock, buffer, len);
      ZVMAF_ASSERT_TEXT(written, "Write(uGLock, buffer, len)");
      return true;
    }
    const Entry nEntry{fit->offset_, len};
    std::memcpy(buffer_.get() + nEntry.offset_, buffer, len);
    Exclusive<Lock> exclusive(uGLock);
    usedList_.push_back(nEntry);
    if (fit->size_ == len) {
      freeList_.erase(fit);
    } else {
      fit->offset_ += len;
      fit->size_ -= len;
    }
    ZVMAF_ASSERT(count_ < SIZET_MAX);
    ++count_;
    size_ += len;
    ZVMAF_ASSERT(size_ >= nEntry.size_);
    ZVMAF_ASSERT(count_ > 1 || size_ == nEntry.size_);
    return true;
  }

  // The consumer has read the oldest record; false when there is none.
  bool ReadAdvance() {
    if (count_ == 0) {
      ZVMAF_ASSERT(size_ == 0);
      return false;
    }
    ZVMAF_ASSERT(::zvmaf::CBuffer2::PIMPL::Entry::IsNotEmpty(usedList_));
    const Entry fEntry = usedList_.front();
    ZVMAF_ASSERT(fEntry.size_ > 0);
    ZVMAF_ASSERT(size_ >= fEntry.size_);
    size_ -= fEntry.size_;
    --count_;
    ZVMAF_ASSERT(count_ > 0 || size_ == 0);
    ZVMAF_ASSERT(count_ == 0 || size_ > 0);
    if (canSeek_) {
      seekList_.push_back(fEntry);
    } else {
      const bool freed = FreeActual(fEntry);
      ZVMAF_ASSERT_TEXT(freed, "FreeActual(fEntry)");
    }
    usedList_.pop_front();
    return true;
  }

  // Forgets every record: the whole buffer is free and seeking starts anew.
  void Clear() {
    count_ = 0;
    size_ = 0;
    freeList_.clear();
    usedList_.clear();
    seekList_.clear();
    if (bufferSize_ > 0) {
      const Entry nEntry{0, bufferSize_};
      const bool freed = FreeActual(nEntry);
      ZVMAF_ASSERT_TEXT(freed, "FreeActual(nEntry)");
    }
    canSeek_ = true;
    usedList_.splice(usedList_.begin(), seekList_);
    for (const Entry& entry : usedList_) {
      ++count_;
      size_ += entry.size_;
    }
  }

  // The largest record a write can take now; with `withSeek`, counting the room the seek run
  // would give up.
  uint64_t WriteSizeMax(bool withSeek) {
    uint64_t m = 0;
    for (const Entry& entry : freeList_) {
      if (entry.size_ > m) m = entry.size_;
    }
    if (!withSeek || !canSeek_) {
      return m;
    }
    if (usedList_.empty()) {
      return bufferSize_;
    }
    uint64_t seekCounter = 0;
    uint64_t seekSize = 0;
    const bool known = SeekInfo(seekCounter, seekSize);
    ZVMAF_ASSERT_TEXT(known, "SeekInfo(seekCounter, seekSize)");
    return m > seekSize ? m : seekSize;
  }

  // Gives a region back to the offset-ordered free list, joining it with the free regions it
  // touches on either side so freed space never stays split; false when it overlaps one.
  bool FreeActual(const Entry& region) {
    if (region.size_ == 0 || region.End() < region.offset_ || region.End() > bufferSize_) {
      return false;
    }
    auto next = freeList_.begin();
    while (next != freeList_.end() && next->End() <= region.offset_) ++next;
    if (next != freeList_.end() && next->offset_ < region.End()) {
      return false;  // Reaches into a free entry.
    }
    auto inserted = freeList_.insert(next, region);
    if (next != freeList_.end() && inserted->End() == next->offset_) {
      inserted->size_ += next->size_;
      freeList_.erase(next);
    }
    if (inserted != freeList_.begin()) {
      auto previous = std::prev(inserted);
      if (previous->End() == inserted->offset_) {
        previous->size_ += inserted->size_;
        freeList_.erase(inserted);
      }
    }
    return true;
  }

  // Ends seeking: the seek run's regions become free.
  void DisableSeek() {
    canSeek_ = false;
    for (const Entry& sEntry : seekList_) {
      ZVMAF_ASSERT(sEntry.size_ > 0);
      const bool freed = FreeActual(sEntry);
      ZVMAF_ASSERT_TEXT(freed, "FreeActual(sEntry)");
    }
    seekList_.clear();
  }

  bool CanSeekStart() const { return canSeek_; }
  uint64_t BufferSize() const { return bufferSize_; }
  uint64_t Count() const { return count_; }
  uint64_t Size() const { return size_; }

  // The oldest unread entry, or null with `size` 0.
  const uint8_t* Read(uint64_t& size) const {
    if (usedList_.empty()) {
      if (count_ != 0) ZVMAF_ASSERT_FAILED_IN("Read", "count_ == 0");
      size = 0;
      return nullptr;
    }
    size = usedList_.front().size_;
    return buffer_.get() + usedList_.front().offset_;
  }

  // Puts the seek run back in front of the unread entries; false when seeking is off.
  bool SeekStart() {
    if (!canSeek_) return false;
    count_ = 0;
    size_ = 0;
    usedList_.splice(usedList_.begin(), seekList_);
    for (const Entry& entry : usedList_) {
      ++count_;
      size_ += entry.size_;
    }
    return true;
  }

  // The number and total size of the records kept for seeking; returns whether seeking is
  // possible.
  bool SeekInfo(uint64_t& count, uint64_t& size) const {
    count = 0;
    size = 0;
    if (!seekList_.empty()) {
      ZVMAF_ASSERT(CanSeekStart());
      for (const Entry& sEntry : seekList_) {
        ZVMAF_ASSERT(size == sEntry.offset_);
        ZVMAF_ASSERT(sEntry.size_ > 0);
        ZVMAF_ASSERT(count < SIZET_MAX);
        ++count;
        size += sEntry.size_;
        ZVMAF_ASSERT(size >= sEntry.size_);
        ZVMAF_ASSERT(count > 1 || size == sEntry.size_);
      }
    }
    return canSeek_;
  }

  // Writes a report of the buffer's state into `text`; true when it found the regions
  // inconsistent (the report then ends with the list of faults).
  bool StateToString(std::string& text) {
    enum Type { UNSET, FREE, USED, SEEK };
    struct Mapped {
      Type type;
      Entry entry;
    };
    std::map<uint64_t, Mapped> map;
    bool unexpected = false;
    auto add = [&](const EntryList& list, Type type) {
      for (const Entry& entry : list) {
        if (!map.emplace(entry.offset_, Mapped{type, entry}).second) unexpected = true;
      }
    };
    add(freeList_, FREE);
    add(usedList_, USED);
    add(seekList_, SEEK);

    std::vector<const char*> errors;
    if (unexpected) errors.push_back("UnExpected Entries Found.");
    if (usedList_.size() != count_) {
      errors.push_back("Read Available Counter does not Match UsedList Size.");
    }
    uint64_t usedSize = 0;
    for (const Entry& entry : usedList_) usedSize += entry.size_;
    if (usedSize != size_) errors.push_back("ReadSize count does not match size_.");
    uint64_t end = 0;
    bool gaps = false;
    for (const auto& [offset, mapped] : map) {
      if (offset != end) gaps = true;
      end = offset + mapped.entry.size_;
    }
    if (gaps || end != bufferSize_) errors.push_back("Found Gaps.");

    const uint64_t entryCount = map.size();
    const uint64_t entrySize = entryCount > 0 ? kEntryRecordSize : 0;
    std::string out = "ZVMAF::CBUFFER2:\n";
    out += "  HeaderSize=" + Decimal(kHeaderRecordSize) + " BufferSize=" + Decimal(bufferSize_) + "\n";
    out += "  EntryCount=" + Decimal(entryCount) + " EntrySize=" + Decimal(entrySize) +
           " TotalEntrySize=" + Decimal(entryCount * entrySize) + "\n";
    out += std::string("  CanSeek=") + (canSeek_ ? "Yes" : "No") + " Count=" + Decimal(count_) +
           " Size=" + Decimal(size_) + " WriteSizeMax=" + Decimal(WriteSizeMax(false)) + ":" +
           Decimal(WriteSizeMax(true)) + "\n";
    if (!map.empty()) {
      static const char* const kTypeNames[] = {"UNSET", "FREE", "USED", "SEEK"};
      out += "  EntryMap:\n";
      uint64_t number = 0;
      for (const auto& [offset, mapped] : map) {
        out += "    " + Decimal(number++) + ":" + " Type=" + kTypeNames[mapped.type] +
               Region(mapped.entry, mapped.type == USED || mapped.type == SEEK) + "\n";
      }
    }
    if (!usedList_.empty()) {
      out += "  ReadList:\n";
      uint64_t number = 0;
      for (const Entry& entry : usedList_) {
        out += "    " + Decimal(number++) + ":" + Region(entry, true) + "\n";
      }
    }
    if (!errors.empty()) {
      out += "  ErrorList:\n";
      uint64_t number = 0;
      for (const char* error : errors) {
        out += "    " + Decimal(number++) + ": " + error + "\n";
      }
    }
    text = std::move(out);
    return !errors.empty();
  }

 private:
  static std::string Decimal(uint64_t value) {
    std::string text;
    String::ToString(text, value);
    return text;
  }

  // " Offset=... Loc=0x... Size=...[ CRC=0x...]" of one region.
  std::string Region(const Entry& entry, bool withCRC) const {
    const uint8_t* location = buffer_.get() + entry.offset_;
    std::string hexLow;
    std::string hexHigh;
    const uint64_t address = reinterpret_cast<uintptr_t>(location);
    String::ToHexString(hexHigh, static_cast<uint32_t>(address >> 32), 8, '0');
    String::ToHexString(hexLow, static_cast<uint32_t>(address & 0xFFFFFFFFu), 8, '0');
    std::string text = " Offset=" + Decimal(entry.offset_) + " Loc=0x" + hexHigh + hexLow +
                       " Size=" + Decimal(entry.size_);
    if (withCRC) {
      const bool inside = entry.End() <= bufferSize_ && entry.End() >= entry.offset_;
      const uint32_t crc = inside ? CRC::Compute(location, entry.size_, CRC::TYPE_32_CRC) : 0;
      std::string hex;
      String::ToHexString(hex, crc, 8, '0');
      text += " CRC=0x" + hex;
    }
    return text;
  }

  EntryList freeList_;
  EntryList usedList_;
  EntryList seekList_;
  std::unique_ptr<uint8_t[]> buffer_;
  uint64_t bufferSize_;
  bool canSeek_;
  uint64_t count_;
  uint64_t size_;
  uint32_t magic_;

  // Exclusive for its lifetime where the lock has an upgrade mode; other locks (a plain
  // mutex) are exclusive already.
  template <typename Lock>
  struct Exclusive {
    explicit Exclusive(Lock&) {}
  };
  template <typename M>
  struct Exclusive<boost::upgrade_lock<M>> {
    explicit Exclusive(boost::upgrade_lock<M>& upgradeLock) : unique(upgradeLock) {}
    boost::upgrade_to_unique_lock<M> unique;
  };
};

}  // namespace zvmaf
