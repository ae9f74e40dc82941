/*
 * Keeps index entries in one array ordered by position and answers questions about time from it.
 * Additions preserve the order, which lets the time lookups share the binary search in
 * GetNextInclusiveIndex; each caller then turns the slot it returns into an exact, nearest, next
 * or previous answer. That slot may equal the number of entries, meaning that all of them lie
 * before the time, so callers test it before reading. Nothing here takes a lock. The open
 * parameters at the top carry a mark that is checked on copy, assignment and destruction.
 */
#include "zvmaf/zvmf/zvmaf_zvmf_file_index.h"

#include <algorithm>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_status.h"

namespace zvmaf {
namespace zvmf {

namespace {

bool TimeStampGreaterThanOrEqualTo(const TimeStamp& a, const TimeStamp& b) { return a >= b; }
bool TimeStampLessThan(const TimeStamp& a, const TimeStamp& b) { return a < b; }

}  // namespace

SideIndexOpenParams::SideIndexOpenParams() = default;

// magic_ is not copied: the new object gets MAGIC from its default initializer, and the source's
// own mark is checked in the body.
SideIndexOpenParams::SideIndexOpenParams(const SideIndexOpenParams& other)
    : path(other.path), tempSuffix(other.tempSuffix), mode(other.mode), writeIntervalMS(other.writeIntervalMS) {
  other.ConstructorInit();
}

SideIndexOpenParams& SideIndexOpenParams::operator=(const SideIndexOpenParams& other) {
  ConstructorInit();
  other.ConstructorInit();
  path = other.path;
  tempSuffix = other.tempSuffix;
  mode = other.mode;
  writeIntervalMS = other.writeIntervalMS;
  return *this;
}

SideIndexOpenParams::~SideIndexOpenParams() {
  // The check has to come before the mark is cleared, or it would fail for every object.
  ConstructorInit();
  magic_ = 0;
}

// Despite its name this sets nothing up. It is const so that it can also run on the source of a
// copy.
void SideIndexOpenParams::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

FileIndex::~FileIndex() = default;

VectorFileIndex::~VectorFileIndex() = default;

// With positions 10, 20, 20, 30 a search for 20 gives 1, for 5 gives 0 and for 35 gives 4, one
// past the last entry. On an empty index `index` is left untouched.
bool VectorFileIndex::GetNextInclusiveIndex(const TimeStamp& position, uint64_t& index) const {
  if (index_.empty()) {
    return false;
  }
  uint64_t left = 0;
  uint64_t right = index_.size();
  while (left < right) {
    // Rounds down, so mid stays below right and every pass shrinks the range.
    const uint64_t mid = left + (right - left) / 2;
    const uint32_t comparison = position.Compare(index_[mid].position);
    if (comparison == TimeStamp::COMPARISON_GREATER) {
      left = mid + 1;
    } else {
      // An equal entry does not stop the search: with several entries at one position it
      // lands on the first of them, so the entry before the result always lies before the
      // time and the previous and nearest lookups stay sound.
      right = mid;
    }
  }
  if (right < index_.size() &&
      !TimeStampGreaterThanOrEqualTo(index_[right].position, position)) {
    ZVMAF_ASSERT_FAILED("::zvmaf::TimeStampGreaterThanOrEqualTo( index_[right].position, position)");
  }
  index = right;
  return true;
}

// Entries at the same position are kept in the order they were added: a further 20 put into 10,
// 20, 20, 30 lands in slot 3.
int VectorFileIndex::AddIndex(const IndexEntry& entry) {
  if (index_.empty() || !(index_.back().position > entry.position)) {
    index_.push_back(entry);
    return STATUS_SUCCESS;
  }
  ZVMAF_WARN_PRINTF(
      "Index entry inserted out of order. Last packet position: %lld. Current position: %lld\n",
      static_cast<long long>(index_.back().position.GetMilliSeconds()),
      static_cast<long long>(entry.position.GetMilliSeconds()));
  size_t insertIndex = 0;
  if (!(entry.position < index_.front().position)) {
    // Just after the last entry at or before the new one.
    const auto after = std::upper_bound(
        index_.begin(), index_.end(), entry.position,
        [](const TimeStamp& time, const IndexEntry& e) { return time < e.position; });
    insertIndex = static_cast<size_t>(after - index_.begin());
  }
  ZVMAF_ASSERT(insertIndex <= index_.size());
  // Every later entry moves up by one, so slot numbers obtained earlier may now name other
  // entries.
  index_.insert(index_.begin() + static_cast<std::ptrdiff_t>(insertIndex), entry);
  return STATUS_SUCCESS;
}

// Removes one entry per call, the first of those at `time`.
bool VectorFileIndex::RemoveIndex(const TimeStamp& time) {
  uint64_t i = 0;
  // The search also returns a later entry when none matches, hence the equality test; the bounds
  // test must precede it.
  if (!GetNextInclusiveIndex(time, i) || i >= index_.size() || !(index_[i].position == time)) {
    return false;
  }
  index_.erase(index_.begin() + static_cast<std::ptrdiff_t>(i));
  return true;
}

bool VectorFileIndex::GetIndex(const TimeStamp& time, IndexEntry& entry) const {
  uint64_t i = 0;
  if (!GetNextInclusiveIndex(time, i) || i >= index_.size() || !(index_[i].position == time)) {
    return false;
  }
  entry = index_[i];
  return true;
}

bool VectorFileIndex::GetNearest(const TimeStamp& time, IndexEntry& entry) const {
  uint64_t i = 0;
  if (!GetNextInclusiveIndex(time, i)) {
    return false;
  }
  // The two end cases have only one neighbour, and handling them first keeps both i - 1 and i
  // valid below.
  if (i == 0) {
    entry = index_.front();
    return true;
  }
  if (i == index_.size()) {
    entry = index_.back();
    return true;
  }
  const TimeStamp& nextTimeStamp = index_[i].position;
  const TimeStamp& prevTimeStamp = index_[i - 1].position;
  if (!TimeStampGreaterThanOrEqualTo(nextTimeStamp, time)) {
    ZVMAF_ASSERT_FAILED("::zvmaf::TimeStampGreaterThanOrEqualTo(nextTimeStamp, time)");
  }
  if (!TimeStampLessThan(prevTimeStamp, time)) {
    ZVMAF_ASSERT_FAILED("::zvmaf::TimeStampLessThan(prevTimeStamp, time)");
  }
  // Both distances are taken in the base of `time` so that they can be compared. With neighbours
  // at 1000 and 1400, time 1250 gives 250 back and 150 forward, so the later entry wins.
  const int64_t back =
      TimeStamp::SubtractValues(time.GetValue(), prevTimeStamp.GetValueIn(time.GetTimeBase()));
  const int64_t forward =
      TimeStamp::SubtractValues(nextTimeStamp.GetValueIn(time.GetTimeBase()), time.GetValue());
  // The nearer neighbour; on a tie the earlier one. A distance that cannot be expressed in
  // the time's base (invalid) counts as farther.
  const bool backValid = TimeStamp::IsValidValue(back);
  const bool forwardValid = TimeStamp::IsValidValue(forward);
  const bool takeEarlier = backValid && (!forwardValid || back <= forward);
  entry = takeEarlier ? index_[i - 1] : index_[i];
  return true;
}

bool VectorFileIndex::GetNextInclusive(const TimeStamp& time, IndexEntry& entry) const {
  uint64_t i = 0;
  if (!GetNextInclusiveIndex(time, i) || i >= index_.size()) {
    return false;
  }
  entry = index_[i];
  return true;
}

// An entry at exactly `time` is passed over: in 10, 20, 20, 30 a search for 20 gives 10. Only the
// fallback to the first entry can return one at or after `time`.
bool VectorFileIndex::GetPrevious(const TimeStamp& time, IndexEntry& entry) const {
  uint64_t i = 0;
  if (!GetNextInclusiveIndex(time, i)) {
    return false;
  }
  if (i == 0) {
    entry = index_.front();
    return true;
  }
  const IndexEntry& packet = index_[i - 1];
  if (!TimeStampLessThan(packet.position, time)) {
    ZVMAF_ASSERT_FAILED("::zvmaf::TimeStampLessThan(packet.position, time)");
  }
  entry = packet;
  return true;
}

bool VectorFileIndex::GetIndexAt(uint64_t index, IndexEntry& entry) const {
  if (index >= index_.size()) {
    return false;
  }
  entry = index_[index];
  return true;
}

uint64_t VectorFileIndex::GetNumIndexes() const { return index_.size(); }

}  // namespace zvmf
}  // namespace zvmaf
