/*
 * Keeps seek points in a vector sorted by position and converts it to and from a checksummed block
 * file. Both Add overloads end in one insertion routine, which ReadBlock also uses, so loaded
 * points pass through the same ordering and counting as new ones. WriteFile and ReadFile set
 * fileMode_ around their work, and the header and block steps assert it, so those steps run only
 * inside such a pass. Open must store its parameters before reading, and Close must write before
 * dropping them, because both file passes take path and mode from openParams_.
 */
#include "zvmaf/zvmf/zvmaf_zvmf_seek_index.h"

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "common/zvmaf_common.pb.h"
#include "zvmaf/common/zvmaf_byte_order.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_safe_numeric_cast_impl.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/zvmf/zvmaf_zvmf_file_index_io.h"

namespace zvmaf {
namespace zvmf {

namespace {

using index_io::GetU32LE;
using index_io::GetU64LE;
using index_io::PutU32LE;
using index_io::PutU64LE;

// a - b without wrapping: positions come from files and may be anything.
int64_t SeekGapBetween(int64_t a, int64_t b) {
  // On overflow the result is clamped to the limit on the side of the true difference: INT64_MAX
  // minus -1 gives INT64_MAX, and INT64_MIN minus 1 gives INT64_MIN.
  int64_t gap = 0;
  if (__builtin_sub_overflow(a, b, &gap)) {
    return a > b ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return gap;
}

// Packs one entry without padding: type at byte 0, position at 4, file offset at 12 and time stamp
// value at 20, 28 bytes in all, which is ENTRY_SIZE. ReadBlock uses the same offsets, so a change
// here needs one there and a new FILE_VERSION.
void PutSeekEntry(uint8_t* entry, int32_t type, int64_t position, int64_t fileOffset,
                  int64_t value) {
  PutU32LE(entry, static_cast<uint32_t>(type));
  PutU64LE(entry + 4, static_cast<uint64_t>(position));
  PutU64LE(entry + 12, static_cast<uint64_t>(fileOffset));
  PutU64LE(entry + 20, static_cast<uint64_t>(value));
}

}  // namespace

SeekIndex::SeekIndex(const SharedPointer<Clock>& clock) : timer_(clock) {
  if (Compat::GetHostEndianByteOrder() != proto::ENDIAN_BYTE_ORDER_LITTLE) {
    ZVMAF_ASSERT_FAILED(
        "::zvmaf::Compat::GetHostEndianByteOrder() == ::zvmaf::ENDIAN_BYTE_ORDER_LITTLE");
  }
  timer_.Start();
}

SeekIndex::~SeekIndex() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

int SeekIndex::Open(const OpenParams& params) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // fileMode_ marks a read or write pass in progress, not an opened index, so it is still CLOSED
  // after Open returns.
  ZVMAF_ASSERT(fileMode_ == SeekIndex::CLOSED);
  crc_ = SharedPointer<CRC>(new CRC(CRC::TYPE_32_CRC));
  openParams_ = params;
  if (openParams_.mode == READ) {
    return ReadFile(false);
  }
  timer_.Start();
  return STATUS_SUCCESS;
}

int SeekIndex::Close() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ZVMAF_ASSERT(fileMode_ == SeekIndex::CLOSED);
  // The write comes before the reset below, which clears the path and temporary suffix that
  // WriteFile needs.
  const int status = openParams_.mode == WRITE ? WriteFile() : STATUS_SUCCESS;
  crc_.reset();
  openParams_ = OpenParams();
  return status;
}

int64_t SeekIndex::Add(int64_t position, int64_t fileOffset, const TimeStamp& timeStamp,
                       int32_t type) {
  return Add(SeekPoint(position, fileOffset, timeStamp, type));
}

int64_t SeekIndex::Add(const SeekPoint& point) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ssize_t insertIndex = static_cast<ssize_t>(points_.size());
  // A position equal to the last one is not out of order: it takes the append path and adds a gap
  // of 0.
  if (!points_.empty() && point.position < points_.back().position) {
    ZVMAF_WARN_PRINTF(
        "Seek point inserted out of order. Last point position: %lld. Current position: %lld\n",
        static_cast<long long>(points_.back().position), static_cast<long long>(point.position));
    if (point.position < points_.front().position) {
      insertIndex = 0;
    } else {
      // upper_bound places the point behind those of equal position, so duplicates keep their
      // order of arrival. Adding 20 to 10, 20, 20, 30 gives index 3.
      const auto after = std::upper_bound(
          points_.begin(), points_.end(), point.position,
          [](int64_t position, const SeekPoint& p) { return position < p.position; });
      insertIndex = after - points_.begin();
    }
    ZVMAF_ASSERT(insertIndex <= ::zvmaf::SafeNumericCast<ssize_t>( points_.size()));
  } else if (!points_.empty()) {
    largestGap_ = std::max(largestGap_, SeekGapBetween(point.position, points_.back().position));
  }
  // A type seen for the first time starts from the zero that the map creates.
  ++typeCounts_[point.type];
  std::printf("Adding seek point of type %d, file offset: %lld, position: %lld, timestamp: %lld\n",
              point.type, static_cast<long long>(point.fileOffset),
              static_cast<long long>(point.position),
              static_cast<long long>(point.timeStamp.GetMilliSeconds()));
  points_.insert(points_.begin() + insertIndex, point);
  // Runs after the insertion so that a rewrite already contains the new point.
  RewriteIfDue();
  return insertIndex;
}

void SeekIndex::RewriteIfDue() {
  // Never while a read adds its points or in an index opened for reading: the rewrite would
  // write back what is being read, and the file steps forbid it.
  if (openParams_.writeIntervalMS == 0 || fileMode_ != CLOSED || openParams_.mode == READ ||
      openParams_.path.empty()) {
    return;
  }
  const uint64_t elapsed = static_cast<uint64_t>(timer_.GetElapsedTimeMS());
  // The interval must be exceeded: with 5000 ms, an elapsed time of 5000 writes nothing and 5001
  // does. The status of the write is dropped, so Add answers its index either way. If the
  // temporary file cannot be opened, WriteFile returns before resetting the timer, and the next
  // Add tries again.
  if (elapsed > 0 && elapsed > static_cast<uint64_t>(openParams_.writeIntervalMS)) {
    WriteFile();
  }
}

// Binary search over the half-open range from left to right. An exact match returns at once,
// before the type is looked at, and among equal positions it may be any of them. Searching 15 in
// 10, 20, 30 narrows to right = 1, then left = 1, and answers index 1.
int64_t SeekIndex::FindIndex(int64_t position, int32_t type) const {
  if (points_.empty()) {
    return -1;
  }
  const int64_t n = static_cast<int64_t>(points_.size());
  int64_t left = 0;
  int64_t right = n;
  while (left < right) {
    const int64_t mid = left + (right - left) / 2;
    if (points_[mid].position < position) {
      left = mid + 1;
    } else if (points_[mid].position > position) {
      right = mid;
    } else {
      return mid;
    }
  }
  right = left;
  if (right == n) {
    return n;
  }
  // Types are not ordered, so from the first later point on this is a linear walk.
  if (type != TYPE_ANY) {
    while (right < n && points_[right].type != type) {
      ++right;
    }
    if (right == n) {
      return n;
    }
  }
  ZVMAF_ASSERT(points_[right].position >= position);
  return right;
}

int SeekIndex::WriteHeader(uint8_t* header) const {
  ZVMAF_ASSERT(fileMode_ == SeekIndex::WRITE);
  ZVMAF_ASSERT(openParams_.mode != SeekIndex::READ);
  PutU64LE(header, FILE_MAGIC);
  // The header is four 64-bit words. The third is carried through unchanged: ReadHeader stores it
  // in reserved_ and it is written back here.
  PutU64LE(header + 8, FILE_VERSION);
  PutU64LE(header + 16, reserved_);
  PutU64LE(header + 24, static_cast<uint64_t>(endPosition_));
  return static_cast<int>(HEADER_SIZE);
}

int64_t SeekIndex::WriteBlock(uint32_t blockNumber, int64_t firstPoint, uint8_t* block) {
  ZVMAF_ASSERT(fileMode_ == SeekIndex::WRITE);
  ZVMAF_ASSERT(openParams_.mode != SeekIndex::READ);
  const int64_t n = static_cast<int64_t>(points_.size());
  TimeBase timeBase;
  // A block has room for one time base in its head, taken from its first point. An index outside
  // the list leaves the default time base and yields a block of fillers only.
  if (firstPoint >= 0 && firstPoint < n) {
    timeBase = points_[firstPoint].timeStamp.GetTimeBase();
  }
  uint8_t* buf = block + BLOCK_HEAD_SIZE;
  uint8_t* const bufEnd = block + BLOCK_SIZE;
  int64_t next = std::max<int64_t>(firstPoint, 0);
  bool blockEnded = false;
  for (size_t i = 0; i < ENTRIES_PER_BLOCK; ++i, buf += ENTRY_SIZE) {
    // The first point matches the time base taken from it, so a block for a valid index packs at
    // least one point and the loop in WriteFile advances. Forty points of one time base give a
    // full block returning 36, then one with 4 points and 32 fillers.
    if (!blockEnded && next < n && points_[next].timeStamp.GetTimeBase().IsEqual(timeBase)) {
      const SeekPoint& p = points_[next];
      PutSeekEntry(buf, p.type, p.position, p.fileOffset, p.timeStamp.GetValue());
      ++next;
    } else {
      // A point of another time base starts the next block.
      blockEnded = true;
      // The offset of -1 is what marks a filler: ReadBlock skips entries with a negative offset.
      PutSeekEntry(buf, TYPE_ANY, 0, -1, TimeStamp::kInValidValue);
    }
  }
  ZVMAF_ASSERT(buf == bufEnd);
  crc_->Reset();
  // The checksum covers the 1008 entry bytes, fillers included, and not the 16-byte head, so it is
  // taken once all the entries are in place. ReadBlock must use the same range.
  const uint32_t crc = crc_->ProcessBytes(block + BLOCK_HEAD_SIZE, BLOCK_SIZE - BLOCK_HEAD_SIZE);
  PutU32LE(block, blockNumber);
  PutU32LE(block + 4, crc);
  PutU32LE(block + 8, static_cast<uint32_t>(timeBase.GetNumerator()));
  PutU32LE(block + 12, static_cast<uint32_t>(timeBase.GetDenominator()));
  return next;
}

int SeekIndex::WriteFile() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  const std::string tempPath = openParams_.path + openParams_.tempSuffix;
  ZVMAF_ASSERT(fileMode_ == SeekIndex::CLOSED);
  ZVMAF_ASSERT(openParams_.mode != SeekIndex::READ);
  // Set before the header and block steps, which assert it; each way out below sets it back to
  // CLOSED, or the next pass would fail its own assertion.
  fileMode_ = WRITE;
  // Close releases the checksum object, so a write after it needs a new one.
  if (!crc_.HasObject()) {
    crc_ = SharedPointer<CRC>(new CRC(CRC::TYPE_32_CRC));
  }
  std::FILE* file = openParams_.path.empty() ? nullptr : std::fopen(tempPath.c_str(), "wb");
  crc_->Reset();
  if (file == nullptr) {
    ZVMAF_ERROR_PRINTF("Failed to open ZVMF seek index file for write\n");
    fileMode_ = CLOSED;
    return STATUS_ERROR;
  }
  uint8_t header[HEADER_SIZE];
  WriteHeader(header);
  bool written = std::fwrite(header, 1, HEADER_SIZE, file) == HEADER_SIZE;
  const int64_t n = static_cast<int64_t>(points_.size());
  uint32_t blockNumber = 0;
  int64_t next = 0;
  uint8_t block[BLOCK_SIZE];
  while (written && std::ferror(file) == 0 && next < n) {
    next = WriteBlock(blockNumber, next, block);
    written = std::fwrite(block, 1, BLOCK_SIZE, file) == BLOCK_SIZE;
    ++blockNumber;
  }
  timer_.Reset();
  fileMode_ = CLOSED;
  // next counts packed points, not written ones. With 40 points, a short write of block 0 leaves
  // next at 36 and ends here; a short write of block 1 leaves it at 40, and the commit step learns
  // of it through `written`.
  if (next < n) {
    index_io::DiscardSideFile(file, tempPath);
    return STATUS_UNINITIALIZED;
  }
  return index_io::CommitSideFile(file, written, tempPath, openParams_.path,
                                  "ZVMF seek index file");
}

int SeekIndex::ReadHeader(const uint8_t* header) {
  ZVMAF_ASSERT(fileMode_ == SeekIndex::READ);
  ZVMAF_ASSERT(openParams_.mode != SeekIndex::WRITE);
  if (GetU64LE(header) != FILE_MAGIC) {
    ZVMAF_ERROR_PRINTF("Wrong file format for ZVMF seek index file read\n");
    return -1;
  }
  const uint64_t version = GetU64LE(header + 8);
  if (version != FILE_VERSION) {
    ZVMAF_ERROR_PRINTF("Wrong version for ZVMF seek index file read. Expected: %d, actual: %lld\n",
                       static_cast<int>(FILE_VERSION), static_cast<long long>(version));
    return -1;
  }
  reserved_ = GetU64LE(header + 16);
  endPosition_ = static_cast<int64_t>(GetU64LE(header + 24));
  return static_cast<int>(HEADER_SIZE);
}

int64_t SeekIndex::ReadBlock(const uint8_t* block) {
  ZVMAF_ASSERT(fileMode_ == SeekIndex::READ);
  ZVMAF_ASSERT(openParams_.mode != SeekIndex::WRITE);
  crc_->Reset();
  const uint32_t crc = crc_->ProcessBytes(block + BLOCK_HEAD_SIZE, BLOCK_SIZE - BLOCK_HEAD_SIZE);
  // Checked before any entry is added, so a damaged block contributes no points.
  if (crc != GetU32LE(block + 4)) {
    ZVMAF_ERROR_PRINTF("CRC32 check failed for ZVMF seek index file block read\n");
    return -1;
  }
  const int32_t numerator = static_cast<int32_t>(GetU32LE(block + 8));
  const int32_t denominator = static_cast<int32_t>(GetU32LE(block + 12));
  const uint8_t* entry = block + BLOCK_HEAD_SIZE;
  for (size_t i = 0; i < ENTRIES_PER_BLOCK; ++i, entry += ENTRY_SIZE) {
    const int64_t fileOffset = static_cast<int64_t>(GetU64LE(entry + 12));
    if (fileOffset < 0) {
      continue;
    }
    // fileMode_ is READ here, which keeps Add from starting a periodic rewrite.
    Add(SeekPoint(static_cast<int64_t>(GetU64LE(entry + 4)), fileOffset,
                  TimeStamp(static_cast<int64_t>(GetU64LE(entry + 20)), numerator, denominator),
                  static_cast<int32_t>(GetU32LE(entry))));
  }
  // The unsigned 32-bit number is widened to 64 bits, so even 0xFFFFFFFF stays positive and cannot
  // be mistaken for the -1 of a failure.
  return GetU32LE(block);
}

int SeekIndex::ReadFile(bool skipIfUnchanged) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ZVMAF_ASSERT(fileMode_ == SeekIndex::CLOSED);
  ZVMAF_ASSERT(openParams_.mode != SeekIndex::WRITE);
  // Taken before the file is opened: if the file is replaced in between, the older stamp is kept
  // and a later conditional read sees the difference.
  const int64_t lastWrite = index_io::LastWriteSeconds(openParams_.path);
  if (skipIfUnchanged && lastWrite == lastReadStamp_) {
    return STATUS_SUCCESS;
  }
  fileMode_ = READ;
  ClearPoints();
  if (!crc_.HasObject()) {
    crc_ = SharedPointer<CRC>(new CRC(CRC::TYPE_32_CRC));
  }
  std::FILE* file = std::fopen(openParams_.path.c_str(), "rb");
  crc_->Reset();
  bool ok = file != nullptr;
  if (!ok) {
    ZVMAF_ERROR_PRINTF("Failed to open ZVMF seek index file for read\n");
  } else {
    uint8_t header[HEADER_SIZE];
    if (std::fread(header, 1, HEADER_SIZE, file) != HEADER_SIZE) {
      ZVMAF_ERROR_PRINTF("Wrong file format for ZVMF seek index file read\n");
      ok = false;
    } else {
      ok = ReadHeader(header) == static_cast<int>(HEADER_SIZE);
    }
  }
  int64_t expected = 0;
  uint8_t block[BLOCK_SIZE];
  while (ok && std::fread(block, 1, BLOCK_SIZE, file) == BLOCK_SIZE) {
    const int64_t number = ReadBlock(block);
    // Blocks must be numbered from 0 without gaps. For 0, 1, 3 the third read meets expected = 2
    // and fails the whole read; the points it had already added are cleared below.
    if (number == expected) {
      ++expected;
      continue;
    }
    // A -1 was already reported by ReadBlock.
    if (number > 0) {
      ZVMAF_ERROR_PRINTF("Discontinuity detected while reading ZVMF seek index file block\n");
    }
    ok = false;
  }
  fileMode_ = CLOSED;
  if (file != nullptr) {
    std::fclose(file);
  }
  if (!ok) {
    // A failed read keeps nothing of the file and leaves the stamp as it was, so that a
    // later read of the same file is not skipped.
    ClearPoints();
    return STATUS_ERROR;
  }
  lastReadStamp_ = lastWrite;
  return STATUS_SUCCESS;
}

// Both containers are cleared together because GetNumPoints answers from the map for one type and
// from the vector for TYPE_ANY.
void SeekIndex::ClearPoints() {
  points_.clear();
  typeCounts_.clear();
}

SeekPoint SeekIndex::GetPoint(int64_t index) const {
  if (index < 0 || index >= static_cast<int64_t>(points_.size())) {
    return EmptyPoint();
  }
  return points_[index];
}

SeekPoint SeekIndex::GetPointAt(int64_t position, int32_t type) const {
  // FindIndex answers -1 for an empty list and the point count when nothing fits; GetPoint turns
  // both into the empty point.
  return GetPoint(FindIndex(position, type));
}

uint64_t SeekIndex::GetNumPoints(int32_t type) const {
  if (type == TYPE_ANY) {
    return points_.size();
  }
  // Uses find because operator[] would insert a zero count and is not available in a const method.
  const auto found = typeCounts_.find(type);
  return found == typeCounts_.end() ? 0 : found->second;
}

int64_t SeekIndex::GetMaxPointGap() const {
  if (points_.empty()) {
    return largestGap_;
  }
  // Compares the largest gap between appended neighbours, the stretch from 0 to the first point
  // and the one from the last point to the end. Points 1000, 4000, 5000 with end 9000 give 3000,
  // 1000 and 4000, so 4000. An end before the last point gives a negative stretch, which cannot
  // win.
  return std::max({largestGap_, points_.front().position,
                   SeekGapBetween(endPosition_, points_.back().position)});
}

SeekPoint SeekIndex::RemovePoint(int64_t index) {
  if (index < 0 || index >= static_cast<int64_t>(points_.size())) {
    return EmptyPoint();
  }
  // Copied before the erase, since the type is still needed for the count and the point is the
  // result.
  const SeekPoint removed = points_[index];
  points_.erase(points_.begin() + index);
  const auto count = typeCounts_.find(removed.type);
  if (count != typeCounts_.end() && --count->second == 0) {
    typeCounts_.erase(count);
  }
  return removed;
}

int64_t SeekIndex::ReplacePoint(int64_t index, int64_t position, int64_t fileOffset,
                                const TimeStamp& timeStamp, int32_t type) {
  if (index < 0 || index >= static_cast<int64_t>(points_.size())) {
    return -1;
  }
  // Removing first lets Add find the sorted place anew, so the index can change: replacing index 0
  // of 10, 20, 30 with position 25 leaves 20, 25, 30 and answers 1. A due rewrite happens inside
  // Add, when the replacement is already in the list.
  RemovePoint(index);
  return Add(SeekPoint(position, fileOffset, timeStamp, type));
}

}  // namespace zvmf
}  // namespace zvmaf
