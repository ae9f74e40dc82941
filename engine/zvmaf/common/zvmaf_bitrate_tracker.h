// zvmaf::BitRateTracker counts the bytes and units (packets, samples) passing one point of a
// media path and reports the rate in bits per second, as a number and as a short text. The
// rate comes from two staggered measuring windows that restart in turn, so one of them always
// reaches further back than the other. The I/O statistics model keeps an add and a drop
// tracker per path; the session router feeds a Collection, which is itself a tracker and
// forwards every byte count to its members.
//
// Trackers are shared between threads through SharedPointer; each guards itself. A
// collection holds its list lock while it calls its members, so a collection must never
// contain itself, directly or through another collection.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"

namespace zvmaf {

class BitRateTracker {
 public:
  static constexpr uint32_t MAGIC = 'BITR';

  class Collection;
  class PIMPL;
  using TrackerList = std::list<SharedPointer<BitRateTracker>>;

  // A name given as C string (NULL allowed) or std::string.
  class NameText {
   public:
    NameText(const char* text) : text_(text) {}                  // NOLINT
    NameText(const std::string& text) : text_(text.c_str()) {}   // NOLINT
    const char* Get() const { return text_; }

   private:
    const char* text_;
  };

  // What one rate reading sees: the running total, and each window's age and the total at
  // its start.
  struct WindowReading {
    int64_t totalBytes;
    int64_t firstAgeUS;
    int64_t firstStartBytes;
    int64_t secondAgeUS;
    int64_t secondStartBytes;
    int64_t windowSeconds;
    int64_t minimumSeconds;
  };
  // What the reading decides: the rate, and which windows start over.
  struct WindowDecision {
    int64_t bitsPerSecond;
    bool restartFirst;
    bool restartSecond;
    bool firstOverflow;
    bool secondOverflow;
  };
  // The window bookkeeping of GetBitRate on given readings, without a clock.
  static WindowDecision EvaluateWindows(const WindowReading& reading);

  // The windows and the activity time run on `clock` (the steady clock by default).
  static bool Create(SharedPointer<BitRateTracker>& out, const char* name,
                     const SharedPointer<Clock>& clock = Clock::Steady());
  static bool Create(SharedPointer<BitRateTracker>& out, const std::string& name,
                     const SharedPointer<Clock>& clock = Clock::Steady());

  BitRateTracker();
  BitRateTracker(const BitRateTracker&) = delete;
  BitRateTracker& operator=(const BitRateTracker&) = delete;
  virtual ~BitRateTracker();

  void ConstructorInit(const char* name, const SharedPointer<Clock>& clock = Clock::Steady());

  virtual bool IsCollection() const { return false; }
  virtual Collection* GetCollection() { return nullptr; }
  virtual const Collection* GetCollection() const { return nullptr; }
  // "::zvmaf::BitRateTracker(): <name>".
  virtual void ToString(std::string& out) const;
  // Clears the totals and the windows; the name, the settings and the activity timer stay.
  virtual bool Reset();
  // Adds `bytes` and one unit.
  virtual bool AddBytes(int64_t bytes);
  // Adds `bytes` and `count` units (none when count is 0 or less).
  virtual bool AddBytes(int64_t bytes, int32_t count);

  std::string ToString() const;

  void SetWindow(int64_t windowSeconds, int64_t minimumSeconds);
  int64_t GetTotalBytes() const;
  int64_t GetCount() const;
  // Whole seconds since the last AddBytes (or creation); -1 when the clock reads negative.
  int64_t GetSecondsSinceLastAdd() const;

  // Bits per second; 0 until both windows have seen bytes arrive.
  int64_t GetBitRate() const;
  int64_t GetBitRate(std::string& text) const;
  // -1 at once for a NULL text.
  int64_t GetBitRate(std::string* text) const;
  void GetBitRateText(std::string& text) const;
  void GetBitRateText(std::string* text) const;
  std::string GetBitRateText() const;

  // "999(bps)", "1.50(kbps)", "2.50(mbps)"; 0 and below give "0(bps)".
  static void BitRateToString(std::string& out, int64_t bitsPerSecond);
  static void BitRateToString(std::string* out, int64_t bitsPerSecond);
  static std::string BitRateToString(int64_t bitsPerSecond);

  // A NULL or empty name leaves the tracker unnamed.
  bool SetName(const char* name);
  bool SetName(const std::string& name);
  bool GetName(std::string& out) const;
  std::string GetName() const;

 private:
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_;
};

class BitRateTracker::Collection : public BitRateTracker {
 public:
  static constexpr uint32_t MAGIC = 'BITR';

  class PIMPL;

  // With members: when none of them holds a tracker and `allowEmpty` is false, nothing is
  // made and the result is false. The forms filling a base holder hand out the same object.
  static bool Create(SharedPointer<Collection>& out, NameText name, const TrackerList& members,
                     bool allowEmpty);
  static bool Create(SharedPointer<Collection>& out, NameText name,
                     const SharedPointer<BitRateTracker>& member, bool allowEmpty);
  static bool Create(SharedPointer<Collection>& out, NameText name,
                     const SharedPointer<BitRateTracker>& first,
                     const SharedPointer<BitRateTracker>& second, bool allowEmpty);
  static bool Create(SharedPointer<Collection>& out, NameText name = nullptr);
  static bool Create(SharedPointer<BitRateTracker>& out, NameText name,
                     const TrackerList& members, bool allowEmpty);
  static bool Create(SharedPointer<BitRateTracker>& out, NameText name,
                     const SharedPointer<BitRateTracker>& member, bool allowEmpty);
  static bool Create(SharedPointer<BitRateTracker>& out, NameText name,
                     const SharedPointer<BitRateTracker>& first,
                     const SharedPointer<BitRateTracker>& second, bool allowEmpty);
  static bool Create(SharedPointer<BitRateTracker>& out, NameText name = nullptr);

  Collection();
  ~Collection() override;

  void ConstructorInit();

  bool IsCollection() const override { return true; }
  Collection* GetCollection() override { return this; }
  const Collection* GetCollection() const override { return this; }
  // The collection's line, then one line per member ("\n  " and the member's own text).
  void ToString(std::string& out) const override;
  using BitRateTracker::ToString;
  // Resets the collection's totals, then every member; false when a member fails.
  bool Reset() override;
  // Counts into the collection's own totals, then into every member.
  bool AddBytes(int64_t bytes) override;
  bool AddBytes(int64_t bytes, int32_t count) override;

  // Empty holders are ignored.
  void Add(const SharedPointer<BitRateTracker>& tracker);
  void Add(const TrackerList& trackers);
  bool GetTrackers(TrackerList& out) const;
  int64_t GetSize() const;

 private:
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_;
};

}  // namespace zvmaf
