/*
 * Keeps a running byte total and derives a bit rate from how far it has moved since two remembered
 * starting points. AddBytes raises the total and starts the windows; GetBitRate takes a reading
 * under the lock, lets EvaluateWindows decide on it without side effects, and then restarts the
 * windows it names. Windows therefore roll over when someone reads the rate, not on a timer. A
 * Collection is a tracker with totals of its own plus a locked member list, to which it passes
 * byte counts and resets. Both classes are built in two steps: the constructor leaves the private
 * state empty, and ConstructorInit must run before other methods.
 */
#include "zvmaf/common/zvmaf_bitrate_tracker.h"

#include <limits>
#include <sstream>
#include <utility>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_shared_const_pointer.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_timer.h"

namespace zvmaf {

namespace {

constexpr uint32_t kMagic = BitRateTracker::MAGIC;

// One measuring window: its age comes from its own timer, its start from the running total.
class StopWatch {
 public:
  explicit StopWatch(const SharedPointer<Clock>& clock)
      : timer_(clock), startBytes_(0), started_(false), magic_(kMagic) {}
  StopWatch(const StopWatch&) = delete;
  StopWatch& operator=(const StopWatch&) = delete;
  ~StopWatch() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
  }

  // The caller passes the current total, which becomes the baseline: bytes counted before this
  // moment do not enter the window's rate. started_ is raised last, once timer and baseline belong
  // together.
  void Start(int64_t totalBytes) {
    started_ = false;
    startBytes_ = 0;
    timer_.Start();
    startBytes_ = totalBytes;
    started_ = true;
  }
  // The timer is left as it is, so the age means nothing until the next Start; callers test
  // IsStarted first.
  void Clear() {
    started_ = false;
    startBytes_ = 0;
  }
  bool IsStarted() const { return started_; }
  int64_t GetStartBytes() const { return startBytes_; }
  int64_t GetAgeUS() { return timer_.GetElapsedTimeUS(); }

 private:
  static constexpr uint32_t MAGIC = kMagic;

  Timer timer_;
  int64_t startBytes_;
  bool started_;
  uint32_t magic_;
};

// (T - s) * 8,000,000 / age with an exact product, so very large totals cannot wrap.
int64_t Rate(int64_t totalBytes, int64_t startBytes, int64_t ageUS) {
  // The factor is 8 bits times 1,000,000 microseconds: 500 bytes in 2,000,000 us give 2000 bits
  // per second. In 64 bits the product would overflow beyond about 1.15e12 bytes. ageUS must not
  // be zero, which EvaluateWindows ensures before calling.
  const __int128 bits = static_cast<__int128>(totalBytes - startBytes) * 8000000;
  const __int128 rate = bits / ageUS;
  if (rate > std::numeric_limits<int64_t>::max()) {
    return std::numeric_limits<int64_t>::max();
  }
  if (rate < std::numeric_limits<int64_t>::min()) {
    return std::numeric_limits<int64_t>::min();
  }
  return static_cast<int64_t>(rate);
}

}  // namespace

// State of one tracker, guarded by mutex_. The same clock drives both windows and the activity
// timer, so their times are comparable.
class BitRateTracker::PIMPL {
 public:
  explicit PIMPL(const SharedPointer<Clock>& clock)
      : mutex_(), name_(), first_(clock), second_(clock), activity_(clock), count_(0),
        totalBytes_(0), windowSeconds_(1), minimumSeconds_(0), magic_(MAGIC) {
    mutex_.ConstructorInit();
  }
  PIMPL(const PIMPL&) = delete;
  PIMPL& operator=(const PIMPL&) = delete;
  ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    // Waits for a thread that still holds the lock before the object is marked dead.
    Mutex::LockGuard guard(mutex_);
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
  }

  // Clears totals and windows; the caller holds the lock.
  void ResetActual() {
    // Locking is left to the callers because AddBytes needs this reset in the middle of its own
    // locked section.
    ZVMAF_ASSERT(mutex_.IHoldLock());
    first_.Clear();
    second_.Clear();
    totalBytes_ = 0;
    count_ = 0;
  }

  static constexpr uint32_t MAGIC = kMagic;

  mutable Mutex mutex_;
  // An empty holder means the tracker has no name.
  SharedConstPointer<const std::string> name_;
  // Both windows start on the first AddBytes; the restarts in GetBitRate then move them apart.
  StopWatch first_;
  StopWatch second_;
  Timer activity_;
  int64_t count_;
  // Kept at zero or above: AddBytes resets everything when the sum turns negative.
  int64_t totalBytes_;
  int64_t windowSeconds_;
  // Age a window needs before its rate counts. The default of 0 accepts a window as soon as its
  // age is above zero.
  int64_t minimumSeconds_;
  uint32_t magic_;
};

class BitRateTracker::Collection::PIMPL {
 public:
  PIMPL() : mutex_(), trackers_(), magic_(MAGIC) { mutex_.ConstructorInit(); }
  PIMPL(const PIMPL&) = delete;
  PIMPL& operator=(const PIMPL&) = delete;
  ~PIMPL() {
    Mutex::LockGuard guard(mutex_);
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
    trackers_.clear();
  }

  static constexpr uint32_t MAGIC = kMagic;

  mutable Mutex mutex_;
  // Holds no empty holders, since both Add methods drop them; the loops in Reset and AddBytes call
  // members without a test because of that.
  TrackerList trackers_;
  uint32_t magic_;
};

// ---- BitRateTracker

bool BitRateTracker::Create(SharedPointer<BitRateTracker>& out, const char* name,
                            const SharedPointer<Clock>& clock) {
  // The new tracker is completed in a local holder first, so out is not touched until it is ready
  // for use.
  SharedPointer<BitRateTracker> made(new BitRateTracker());
  made->ConstructorInit(name, clock);
  out.reset();
  out = made;
  return out.HasObject();
}

bool BitRateTracker::Create(SharedPointer<BitRateTracker>& out, const std::string& name,
                            const SharedPointer<Clock>& clock) {
  return Create(out, name.c_str(), clock);
}

// pimpl_ stays empty here, and the methods use it without a test, so ConstructorInit has to come
// first.
BitRateTracker::BitRateTracker() : pimpl_(), magic_(MAGIC) {}

BitRateTracker::~BitRateTracker() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  pimpl_.reset();
}

void BitRateTracker::ConstructorInit(const char* name, const SharedPointer<Clock>& clock) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  pimpl_.reset(new PIMPL(Clock::OrSteady(clock)));
  ZVMAF_ASSERT(pimpl_.HasObject());
  if (!SetName(name)) {
    ZVMAF_ASSERT_FAILED("pimpl_->SetName(name)");
  }
}

bool BitRateTracker::SetName(const char* name) {
  // The string is built before the lock is taken, which keeps the locked part down to one
  // assignment.
  const SharedConstPointer<const std::string> handle(String::NewHandleIfNotEmpty(name));
  Mutex::LockGuard guard(pimpl_->mutex_);
  pimpl_->name_ = handle;
  return true;
}

bool BitRateTracker::SetName(const std::string& name) { return SetName(name.c_str()); }

bool BitRateTracker::GetName(std::string& out) const {
  Mutex::LockGuard guard(pimpl_->mutex_);
  if (pimpl_->name_.HasObject()) {
    out = *pimpl_->name_;
  } else {
    out.clear();
  }
  return true;
}

std::string BitRateTracker::GetName() const {
  std::string out;
  GetName(out);
  return out;
}

void BitRateTracker::ToString(std::string& out) const {
  std::ostringstream text;
  text << "::zvmaf::BitRateTracker(): " << GetName();
  out = text.str();
}

std::string BitRateTracker::ToString() const {
  std::string out;
  ToString(out);
  return out;
}

bool BitRateTracker::Reset() {
  Mutex::LockGuard guard(pimpl_->mutex_);
  pimpl_->ResetActual();
  return true;
}

// The qualified call bypasses virtual dispatch. Unqualified, it would reach the Collection
// override when this object is a collection, and so the members too.
bool BitRateTracker::AddBytes(int64_t bytes) { return BitRateTracker::AddBytes(bytes, 1); }

// Adds to the total, then makes sure both windows are running. A negative sum, from wrapping or
// from negative bytes, clears totals and windows; the call still returns true.
bool BitRateTracker::AddBytes(int64_t bytes, int32_t count) {
  PIMPL& p = *pimpl_;
  Mutex::LockGuard guard(p.mutex_);
  // Restarted whatever the values are, so a call with 0 bytes also counts as activity.
  p.activity_.Reset();
  if (count > 0) {
    p.count_ += count;
  }
  // Wrapping addition: a total past the largest value shows as negative and starts over.
  p.totalBytes_ = static_cast<int64_t>(static_cast<uint64_t>(p.totalBytes_) +
                                       static_cast<uint64_t>(bytes));
  // The bytes and units of this call are lost with the old totals. With a total of 100, adding
  // -150 gives -50, so total and count return to 0 and the code below starts both windows from 0.
  if (p.totalBytes_ < 0) {
    ZVMAF_ERROR_PRINTF("Overflow Detected.\n");
    p.ResetActual();
  } else if (p.first_.IsStarted()) {
    if (!p.second_.IsStarted()) {
      p.second_.Start(p.totalBytes_);
    }
    return true;
  }
  // The baseline already includes the bytes just added. After a first call with 1000 bytes and a
  // second with 500, the rate covers 500 bytes, because the time before the first call is unknown.
  p.first_.Start(p.totalBytes_);
  if (!p.second_.IsStarted()) {
    p.second_.Start(p.totalBytes_);
  }
  return true;
}

// Running windows keep their ages and baselines; the new limits apply from the next GetBitRate.
void BitRateTracker::SetWindow(int64_t windowSeconds, int64_t minimumSeconds) {
  Mutex::LockGuard guard(pimpl_->mutex_);
  pimpl_->windowSeconds_ = windowSeconds;
  pimpl_->minimumSeconds_ = minimumSeconds;
}

int64_t BitRateTracker::GetTotalBytes() const {
  Mutex::LockGuard guard(pimpl_->mutex_);
  return pimpl_->totalBytes_;
}

int64_t BitRateTracker::GetCount() const {
  Mutex::LockGuard guard(pimpl_->mutex_);
  return pimpl_->count_;
}

int64_t BitRateTracker::GetSecondsSinceLastAdd() const {
  Mutex::LockGuard guard(pimpl_->mutex_);
  const int64_t seconds = pimpl_->activity_.GetElapsedTimeS();
  return seconds < 0 ? -1 : seconds;
}

// Works on the reading alone and changes no tracker. Invalid windows are handled first, then
// rollover, then the rate. The rate uses the ages from the reading, so a window named for restart
// still contributes its full span this time.
BitRateTracker::WindowDecision BitRateTracker::EvaluateWindows(const WindowReading& r) {
  WindowDecision d{0, false, false, false, false};
  const int64_t total = r.totalBytes;
  int64_t a = r.firstAgeUS;
  int64_t sA = r.firstStartBytes;
  // A negative age means the clock went back, and a start above the total means the total has
  // shrunk: a window started at 500 with a total now at 400. Just the second case is flagged as
  // overflow. Setting a to -1 makes the rate 0 below, yet the second window is still examined, so
  // both can restart in one reading.
  if (a < 0 || sA > total) {
    d.firstOverflow = a >= 0;
    d.restartFirst = true;
    a = -1;
    sA = 0;
  }
  const int64_t b = r.secondAgeUS;
  const int64_t sB = r.secondStartBytes;
  if (b < 0 || sB > total) {
    d.secondOverflow = b >= 0;
    d.restartSecond = true;
    return d;
  }
  // A zero age would divide by zero in Rate, so the result stays 0 and no further restart is asked
  // for.
  if (a <= 0 || b <= 0) {
    return d;
  }
  const int64_t full = r.windowSeconds * 1000000;
  const int64_t half = r.windowSeconds * 500000;
  // At most one window rolls over here, and only if the other has reached half a window, so a
  // usable span remains. With a 1 s window, ages of 1,000,000 and 500,000 us restart the first;
  // half a second later the ages are 500,000 and 1,000,000, and the second restarts.
  if (b < a && a >= full && b >= half) {
    d.restartFirst = true;
  } else if (b >= full && a >= half) {
    d.restartSecond = true;
  }
  const int64_t rateSecond = Rate(total, sB, b);
  const int64_t minimum = r.minimumSeconds * 1000000;
  // Tested before the second window's age, so when both are younger than the minimum the second
  // window's rate is the one reported.
  if (a < minimum) {
    d.bitsPerSecond = rateSecond;
    return d;
  }
  const int64_t rateFirst = Rate(total, sA, a);
  if (b < minimum) {
    d.bitsPerSecond = rateFirst;
    return d;
  }
  // The sum is taken in 128 bits because each rate may already sit at the int64_t limit. Rates of
  // 2000 and 3000 give 2500.
  d.bitsPerSecond = static_cast<int64_t>((static_cast<__int128>(rateFirst) + rateSecond) / 2);
  return d;
}

// Although const, a call can restart windows in the shared state, so all readers of a tracker
// drive the same rollover. After a long time without readings, the next result averages over that
// whole time.
int64_t BitRateTracker::GetBitRate() const {
  PIMPL& p = *pimpl_;
  WindowDecision decision;
  {
    Mutex::LockGuard guard(p.mutex_);
    if (!p.first_.IsStarted() || !p.second_.IsStarted()) {
      return 0;
    }
    // The seven values are matched by position and have the same type, so a swapped pair would
    // compile and give wrong rates. Keep the order of WindowReading.
    const WindowReading reading{p.totalBytes_,         p.first_.GetAgeUS(),
                                p.first_.GetStartBytes(), p.second_.GetAgeUS(),
                                p.second_.GetStartBytes(), p.windowSeconds_,
                                p.minimumSeconds_};
    decision = EvaluateWindows(reading);
    if (decision.firstOverflow || decision.secondOverflow) {
      ZVMAF_ERROR_PRINTF("Overflow Detected.\n");
    }
    // Done under the same lock as the reading, so no AddBytes can come between the total that was
    // read and the new baseline.
    if (decision.restartFirst) {
      p.first_.Start(reading.totalBytes);
    }
    if (decision.restartSecond) {
      p.second_.Start(reading.totalBytes);
    }
  }
  return decision.bitsPerSecond;
}

int64_t BitRateTracker::GetBitRate(std::string& text) const {
  const int64_t rate = GetBitRate();
  BitRateToString(text, rate);
  return rate;
}

// A null text returns before any reading is taken, so the windows stay untouched; -1 tells this
// apart from a rate of 0.
int64_t BitRateTracker::GetBitRate(std::string* text) const {
  if (text == nullptr) {
    return -1;
  }
  return GetBitRate(*text);
}

void BitRateTracker::GetBitRateText(std::string& text) const { GetBitRate(text); }

void BitRateTracker::GetBitRateText(std::string* text) const {
  if (text != nullptr) {
    GetBitRate(*text);
  }
}

std::string BitRateTracker::GetBitRateText() const {
  std::string text;
  GetBitRate(text);
  return text;
}

// Units step by 1000, not 1024: 999 stays in bps, 1500 becomes 1.50 kbps and 2,500,000 becomes
// 2.50 mbps.
void BitRateTracker::BitRateToString(std::string& out, int64_t bitsPerSecond) {
  if (bitsPerSecond <= 0) {
    out = "0(bps)";
  } else if (bitsPerSecond < 1000) {
    out = std::to_string(bitsPerSecond) + "(bps)";
  } else if (bitsPerSecond < 1000000) {
    out = String::FromDouble(static_cast<double>(bitsPerSecond) / 1000.0, 2) + "(kbps)";
  } else {
    out = String::FromDouble(static_cast<double>(bitsPerSecond) / 1000000.0, 2) + "(mbps)";
  }
}

void BitRateTracker::BitRateToString(std::string* out, int64_t bitsPerSecond) {
  if (out != nullptr) {
    BitRateToString(*out, bitsPerSecond);
  }
}

std::string BitRateTracker::BitRateToString(int64_t bitsPerSecond) {
  std::string out;
  BitRateToString(out, bitsPerSecond);
  return out;
}

// ---- Collection

BitRateTracker::Collection::Collection() : BitRateTracker(), pimpl_(), magic_(MAGIC) {}

BitRateTracker::Collection::~Collection() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  pimpl_.reset();
}

// Creates the member list only. It hides the base method of the same name, which must run as well
// to create the totals, and the assertion demands that it runs just once.
void BitRateTracker::Collection::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ZVMAF_ASSERT(!pimpl_);
  pimpl_.reset(new PIMPL());
  ZVMAF_ASSERT(pimpl_);
}

namespace {

// Common path of the Create forms. Both initialisers run before Add, which needs the list and its
// mutex.
bool MakeCollection(SharedPointer<BitRateTracker::Collection>& out, const char* name,
                    const BitRateTracker::TrackerList& members, bool allowEmpty) {
  SharedPointer<BitRateTracker::Collection> made(new BitRateTracker::Collection());
  made->BitRateTracker::ConstructorInit(name);
  made->ConstructorInit();
  made->Add(members);
  out.reset();
  // Add has already dropped empty holders, so this counts real members. Two empty holders with
  // allowEmpty false give size 0: the result is false and out, reset above, stays empty.
  if (made->GetSize() == 0 && !allowEmpty) {
    return false;
  }
  out = made;
  return out.HasObject();
}

}  // namespace

bool BitRateTracker::Collection::Create(SharedPointer<Collection>& out, NameText name,
                                        const TrackerList& members, bool allowEmpty) {
  return MakeCollection(out, name.Get(), members, allowEmpty);
}

bool BitRateTracker::Collection::Create(SharedPointer<Collection>& out, NameText name,
                                        const SharedPointer<BitRateTracker>& member,
                                        bool allowEmpty) {
  return MakeCollection(out, name.Get(), TrackerList{member}, allowEmpty);
}

bool BitRateTracker::Collection::Create(SharedPointer<Collection>& out, NameText name,
                                        const SharedPointer<BitRateTracker>& first,
                                        const SharedPointer<BitRateTracker>& second,
                                        bool allowEmpty) {
  return MakeCollection(out, name.Get(), TrackerList{first, second}, allowEmpty);
}

bool BitRateTracker::Collection::Create(SharedPointer<Collection>& out, NameText name) {
  return MakeCollection(out, name.Get(), TrackerList(), true);
}

namespace {

// The base-holder forms hand out the same collection through its base.
template <typename... Args>
bool CreateAsTracker(SharedPointer<BitRateTracker>& out, Args&&... args) {
  // The type of this holder selects the Create overloads that build the collection, so the
  // base-holder forms do not call themselves. After a refusal it is empty, and so is out.
  SharedPointer<BitRateTracker::Collection> made;
  const bool result = BitRateTracker::Collection::Create(made, std::forward<Args>(args)...);
  out = made;
  return result && out.HasObject();
}

}  // namespace

bool BitRateTracker::Collection::Create(SharedPointer<BitRateTracker>& out, NameText name,
                                        const TrackerList& members, bool allowEmpty) {
  return CreateAsTracker(out, name, members, allowEmpty);
}

bool BitRateTracker::Collection::Create(SharedPointer<BitRateTracker>& out, NameText name,
                                        const SharedPointer<BitRateTracker>& member,
                                        bool allowEmpty) {
  return CreateAsTracker(out, name, member, allowEmpty);
}

bool BitRateTracker::Collection::Create(SharedPointer<BitRateTracker>& out, NameText name,
                                        const SharedPointer<BitRateTracker>& first,
                                        const SharedPointer<BitRateTracker>& second,
                                        bool allowEmpty) {
  return CreateAsTracker(out, name, first, second, allowEmpty);
}

bool BitRateTracker::Collection::Create(SharedPointer<BitRateTracker>& out, NameText name) {
  return CreateAsTracker(out, name);
}

// Duplicates are kept: a tracker added twice receives each byte count twice.
void BitRateTracker::Collection::Add(const SharedPointer<BitRateTracker>& tracker) {
  if (!tracker.HasObject()) {
    return;
  }
  Mutex::LockGuard guard(pimpl_->mutex_);
  pimpl_->trackers_.push_back(tracker);
}

void BitRateTracker::Collection::Add(const TrackerList& trackers) {
  // One lock covers the whole batch, so another thread sees none or all of it.
  Mutex::LockGuard guard(pimpl_->mutex_);
  for (const auto& tracker : trackers) {
    if (tracker.HasObject()) {
      pimpl_->trackers_.push_back(tracker);
    }
  }
}

// Copies the holders, not the trackers: the caller may walk the list without the lock, and the
// trackers in it remain the shared ones.
bool BitRateTracker::Collection::GetTrackers(TrackerList& out) const {
  Mutex::LockGuard guard(pimpl_->mutex_);
  if (&out != &pimpl_->trackers_) {
    out = pimpl_->trackers_;
  }
  return true;
}

int64_t BitRateTracker::Collection::GetSize() const {
  Mutex::LockGuard guard(pimpl_->mutex_);
  return static_cast<int64_t>(pimpl_->trackers_.size());
}

void BitRateTracker::Collection::ToString(std::string& out) const {
  TrackerList members;
  // Working on a copy frees the list lock before the members are asked for their text. Nested
  // collections print their own members through the virtual ToString.
  GetTrackers(members);
  std::ostringstream text;
  text << "::zvmaf::BitRateTracker::Collection(): " << GetName();
  for (const auto& member : members) {
    text << "\n  ";
    if (member.HasObject()) {
      std::string line;
      member->ToString(line);
      text << line;
    } else {
      text << "Empty";
    }
  }
  out = text.str();
}

bool BitRateTracker::Collection::Reset() {
  BitRateTracker::Reset();
  bool result = true;
  Mutex::LockGuard guard(pimpl_->mutex_);
  for (const auto& member : pimpl_->trackers_) {
    // The member call stands left of && so that it runs even after an earlier failure; swapped,
    // the first false would leave the remaining members unreset.
    result = member->Reset() && result;
  }
  return result;
}

bool BitRateTracker::Collection::AddBytes(int64_t bytes) {
  // Counts into the collection's own totals and releases that lock before the list lock is taken.
  // A reader in between can see the collection ahead of its members.
  BitRateTracker::AddBytes(bytes, 1);
  bool result = true;
  Mutex::LockGuard guard(pimpl_->mutex_);
  for (const auto& member : pimpl_->trackers_) {
    result = member->AddBytes(bytes) && result;
  }
  return result;
}

bool BitRateTracker::Collection::AddBytes(int64_t bytes, int32_t count) {
  BitRateTracker::AddBytes(bytes, count);
  bool result = true;
  Mutex::LockGuard guard(pimpl_->mutex_);
  // The list lock is held through the loop, so a concurrent Add waits and its tracker receives
  // byte counts from the next call on.
  for (const auto& member : pimpl_->trackers_) {
    result = member->AddBytes(bytes, count) && result;
  }
  return result;
}

}  // namespace zvmaf
