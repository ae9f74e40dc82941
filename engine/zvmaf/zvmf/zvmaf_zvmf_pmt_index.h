// zvmaf::zvmf::PmtIndex: the program map tables in force in a recording, each with the byte
// offset in the recording file at which it took effect, so that a reader jumping into the
// middle of a recording finds the PMT in force there without scanning back. The list keeps
// only the points where the PMT changes. The index writes it whole into its side file
// ("ZVPI": an 8-byte header, then per change its offset, length and common reflected CRC-32
// and the PMT as a protobuf message) through a temporary file that then replaces the side
// file, and reads it back.
//
// Not thread-safe: its user serialises every call. Periodic rewrites run on the Clock it is
// given; it has no thread of its own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_crc.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_timer.h"
#include "zvmaf/media/zvmaf_media_psi.h"
#include "zvmaf/zvmf/zvmaf_zvmf_file_index.h"

namespace zvmaf {
namespace zvmf {

struct PmtChange {
  PmtChange() = default;
  PmtChange(int64_t fileOffset, const media::PMT& pmt);
  PmtChange(const PmtChange& other);
  PmtChange& operator=(const PmtChange& other);

  // -1 and an empty PMT: what failed lookups return.
  int64_t fileOffset = -1;
  media::PMT pmt;
};

class PmtIndex {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('ZVPX');

  using Mode = IndexFileMode;
  static constexpr Mode CLOSED = INDEX_FILE_MODE_CLOSED;
  static constexpr Mode READ = INDEX_FILE_MODE_READ;
  static constexpr Mode WRITE = INDEX_FILE_MODE_WRITE;

  static constexpr uint32_t FILE_MAGIC = 0x4950565AU;  // "ZVPI"
  static constexpr uint32_t FILE_VERSION = 2;
  static constexpr size_t HEADER_SIZE = 8;
  static constexpr size_t ENTRY_HEAD_SIZE = 24;

  // The PMT index writes through path + ".tmp" whatever `tempSuffix` says.
  using OpenParams = SideIndexOpenParams;

  // `clock` times the periodic rewrites (the steady clock when empty).
  explicit PmtIndex(const SharedPointer<Clock>& clock = SharedPointer<Clock>());
  PmtIndex(const PmtIndex&) = delete;
  PmtIndex& operator=(const PmtIndex&) = delete;
  ~PmtIndex();

  // Open mode READ reads the side file and answers that read's status; any other mode
  // starts the rewrite timer.
  int Open(const OpenParams& params);
  // Open mode WRITE writes the side file and answers that write's status. The changes stay.
  int Close();

  void AddPmt(int64_t fileOffset, const media::PMT& pmt);
  // Keeps the change only where its PMT differs from the one in force just before it.
  void AddChange(const PmtChange& change);
  // The last change whose offset lies strictly below `fileOffset`, else 0; -1 without
  // changes.
  int64_t FindIndex(int64_t fileOffset) const;

  // The empty change when `index` is out of range.
  const PmtChange& GetChange(int64_t index) const;
  uint64_t GetNumChanges() const { return changes_.size(); }
  const PmtChange& GetChangeAt(int64_t fileOffset) const;

  // Writes every change; 0, -1 when the temporary file cannot be created, -1000 when the
  // stream failed before every change was written, -8 when it could not be completed on
  // disk or put in the side file's place. On failure the side file stays as it was.
  int WriteFile();
  // Reads the side file in place of the changes: 0, or -1 (no changes left) when it cannot
  // be opened or its header is wrong. Damaged entries are reported and dropped.
  int ReadFile();

  Mode GetFileMode() const { return fileMode_; }

  static const PmtChange& EmptyChange();

 private:
  bool WriteHeader(std::FILE* file);
  bool WriteEntry(std::FILE* file, size_t index);
  int ReadHeader(std::FILE* file);
  int ReadEntry(std::FILE* file, uint64_t fileSize);
  void RewriteIfDue();

  OpenParams openParams_;
  Mode fileMode_ = CLOSED;
  SharedPointer<CRC> crc_;
  std::vector<PmtChange> changes_;
  Timer timer_;
  uint32_t magic_ = MAGIC;
};

}  // namespace zvmf
}  // namespace zvmaf
