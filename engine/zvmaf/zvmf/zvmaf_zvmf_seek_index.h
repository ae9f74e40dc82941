// zvmaf::zvmf::SeekIndex: a recording's seek points, sorted by their position on the
// recording's time line (milliseconds of recorded duration), each tying that position to the
// byte offset a reader starts from, the time stamp of the sample there and a point type. The
// tiny file index builds the list while a recording is written; the index writes it whole
// into its side file ("ZVSI": a 32-byte header and 1024-byte blocks of 36 points of one time
// base, each block under the common reflected CRC-32) through a temporary file that then
// replaces the side file, and reads it back.
//
// Not thread-safe: its user serialises every call. Periodic rewrites run on the Clock it is
// given; it has no thread of its own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_crc.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_timer.h"
#include "zvmaf/common/zvmaf_timestamp.h"
#include "zvmaf/zvmf/zvmaf_zvmf_file_index.h"

namespace zvmaf {
namespace zvmf {

struct SeekPoint {
  // The recording's running duration in milliseconds at the point.
  int64_t position = 0;
  // Where reading starts for this point; -1 for none.
  int64_t fileOffset = -1;
  TimeStamp timeStamp;
  int32_t type = 0xFFFF;

  SeekPoint() = default;
  SeekPoint(int64_t position, int64_t fileOffset, const TimeStamp& timeStamp, int32_t type)
      : position(position), fileOffset(fileOffset), timeStamp(timeStamp), type(type) {}

  // Position 0, no offset, the invalid stamp, type TYPE_ANY: what failed lookups return.
  bool IsEmpty() const { return fileOffset < 0 && type == 0xFFFF; }
};

class SeekIndex {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('ZVSX');

  static constexpr int32_t TYPE_KEY_FRAME = 0;
  static constexpr int32_t TYPE_DISCONTINUITY = 1;
  // Never the type of a stored point: as an argument "any type".
  static constexpr int32_t TYPE_ANY = 0xFFFF;

  using Mode = IndexFileMode;
  static constexpr Mode CLOSED = INDEX_FILE_MODE_CLOSED;
  static constexpr Mode READ = INDEX_FILE_MODE_READ;
  static constexpr Mode WRITE = INDEX_FILE_MODE_WRITE;

  // The side file's layout.
  static constexpr uint64_t FILE_MAGIC = 0x4953565AULL;  // "ZVSI" and four zero bytes
  static constexpr uint64_t FILE_VERSION = 7;
  static constexpr size_t HEADER_SIZE = 32;
  static constexpr size_t BLOCK_SIZE = 1024;
  static constexpr size_t BLOCK_HEAD_SIZE = 16;
  static constexpr size_t ENTRY_SIZE = 28;
  static constexpr size_t ENTRIES_PER_BLOCK = 36;

  using OpenParams = SideIndexOpenParams;

  // `clock` times the periodic rewrites (the steady clock when empty).
  explicit SeekIndex(const SharedPointer<Clock>& clock = SharedPointer<Clock>());
  SeekIndex(const SeekIndex&) = delete;
  SeekIndex& operator=(const SeekIndex&) = delete;
  ~SeekIndex();

  // Open mode READ reads the side file and answers that read's status; any other mode
  // starts the rewrite timer.
  int Open(const OpenParams& params);
  // Open mode WRITE writes the side file and answers that write's status. The points stay.
  int Close();

  // The index at which the point went in.
  int64_t Add(const SeekPoint& point);
  int64_t Add(int64_t position, int64_t fileOffset, const TimeStamp& timeStamp, int32_t type);
  // An exact position match of any type, else the first later point of `type` (TYPE_ANY:
  // of any type), else the number of points; -1 without points.
  int64_t FindIndex(int64_t position, int32_t type) const;

  // Writes every point; 0, -1 when the temporary file cannot be created, -1000 when the
  // stream failed before every point was packed, -8 when it could not be completed on disk
  // or put in the side file's place. On failure the side file stays as it was.
  int WriteFile();
  // Reads the side file in place of the points; with `skipIfUnchanged` nothing happens when
  // its last-write second equals that of the last successful read. 0 or -1; a failed read
  // leaves no points.
  int ReadFile(bool skipIfUnchanged);

  // The file steps. WriteHeader and WriteBlock fill a buffer of HEADER_SIZE or BLOCK_SIZE
  // bytes; WriteBlock answers the index of the first point it did not pack. ReadHeader
  // answers HEADER_SIZE or -1, ReadBlock the block number or -1.
  int WriteHeader(uint8_t* header) const;
  int64_t WriteBlock(uint32_t blockNumber, int64_t firstPoint, uint8_t* block);
  int ReadHeader(const uint8_t* header);
  int64_t ReadBlock(const uint8_t* block);

  // The empty point when `index` is out of range.
  SeekPoint GetPoint(int64_t index) const;
  SeekPoint GetPointAt(int64_t position, int32_t type) const;
  uint64_t GetNumPoints(int32_t type) const;
  void SetEndPosition(int64_t positionMS) { endPosition_ = positionMS; }
  int64_t GetEndPosition() const { return endPosition_; }
  // The largest stretch of the time line without a point, its ends included.
  int64_t GetMaxPointGap() const;
  // The removed point, or the empty point (nothing changed) when `index` is out of range.
  SeekPoint RemovePoint(int64_t index);
  // Removes the point at `index` and adds the one given; its new index, or -1 when there
  // was no point at `index`.
  int64_t ReplacePoint(int64_t index, int64_t position, int64_t fileOffset,
                       const TimeStamp& timeStamp, int32_t type);

  uint64_t GetReserved() const { return reserved_; }
  Mode GetFileMode() const { return fileMode_; }
  // The side file's last-write time (whole seconds) at the last successful read.
  int64_t GetLastReadStamp() const { return lastReadStamp_; }

  static SeekPoint EmptyPoint() { return SeekPoint(); }

 private:
  void ClearPoints();
  void RewriteIfDue();

  OpenParams openParams_;
  Mode fileMode_ = CLOSED;
  SharedPointer<CRC> crc_;
  std::vector<SeekPoint> points_;
  std::map<int32_t, uint64_t> typeCounts_;
  Timer timer_;
  uint64_t reserved_ = 0;
  int64_t endPosition_ = 0;
  int64_t largestGap_ = 0;
  int64_t lastReadStamp_ = 0;
  uint32_t magic_ = MAGIC;
};

}  // namespace zvmf
}  // namespace zvmaf
