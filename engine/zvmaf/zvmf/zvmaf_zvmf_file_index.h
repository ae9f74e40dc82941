// zvmaf::zvmf::FileIndex: an in-memory index of a recording's packets, each entry placed on
// the recording's time line by its position, with lookups by time (exact, nearest, next at
// or after, previous). VectorFileIndex keeps the entries by value in one array sorted by
// position; TinyIndex (zvmaf_zvmf_file_index_tiny.h) derives from it and adds the feeding of
// recorded samples into the seek and PMT indexes.
//
// Positions compare as time stamps do: across time bases after conversion, an invalid stamp
// below every valid one. A broken sort order is a programming error and fatal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zvmaf/common/zvmaf_debug.h"

#include "zvmaf/common/zvmaf_timestamp.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"

namespace zvmaf {
namespace zvmf {

// What a side-file index does at Open and Close (READ reads the file at Open, WRITE writes
// it at Close, CLOSED neither), and, as its file mode, which of the two runs right now.
enum IndexFileMode : int32_t {
  INDEX_FILE_MODE_CLOSED = 0,
  INDEX_FILE_MODE_READ = 1,
  INDEX_FILE_MODE_WRITE = 2,
};

// How a side-file index (the seek index, the PMT index) opens its file.
struct SideIndexOpenParams {
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('ZVIO');

  SideIndexOpenParams();
  SideIndexOpenParams(const SideIndexOpenParams& other);
  SideIndexOpenParams& operator=(const SideIndexOpenParams& other);
  ~SideIndexOpenParams();
  void ConstructorInit() const;

  std::string path;
  // Appended to `path` for the temporary file a write goes through.
  std::string tempSuffix = ".tmp";
  IndexFileMode mode = INDEX_FILE_MODE_CLOSED;
  // 0: no periodic rewrite.
  int64_t writeIntervalMS = 0;
  uint32_t magic_ = MAGIC;
};

struct IndexEntry {
  uint8_t flag = 0;
  int64_t value1 = 0;
  int64_t value2 = 0;
  // The entry's place on the time line; the only field the index itself looks at.
  TimeStamp position;
  TimeStamp timeStamp;
  media::Sample::Desc sampleDesc;
};

class FileIndex {
 public:
  FileIndex() = default;
  FileIndex(const FileIndex&) = delete;
  FileIndex& operator=(const FileIndex&) = delete;

  virtual int AddIndex(const IndexEntry& entry) = 0;
  virtual ~FileIndex();
  // Feeds one recorded media sample with the file offset of its packet.
  virtual bool AddSample(const media::Sample::Desc& sampleDesc, int64_t fileOffset) = 0;
  // The entry whose position equals `time` exactly.
  virtual bool RemoveIndex(const TimeStamp& time) = 0;
  virtual bool GetIndex(const TimeStamp& time, IndexEntry& entry) const = 0;
  // The entry nearer to `time`; the earlier one when both are as near.
  virtual bool GetNearest(const TimeStamp& time, IndexEntry& entry) const = 0;
  // The first entry at or after `time`.
  virtual bool GetNextInclusive(const TimeStamp& time, IndexEntry& entry) const = 0;
  // The last entry before `time`, else the first entry; false only when empty.
  virtual bool GetPrevious(const TimeStamp& time, IndexEntry& entry) const = 0;
  virtual bool GetIndexAt(uint64_t index, IndexEntry& entry) const = 0;
  virtual uint64_t GetNumIndexes() const = 0;
};

class VectorFileIndex : public FileIndex {
 public:
  VectorFileIndex() = default;
  ~VectorFileIndex() override;

  int AddIndex(const IndexEntry& entry) override;
  bool RemoveIndex(const TimeStamp& time) override;
  bool GetIndex(const TimeStamp& time, IndexEntry& entry) const override;
  bool GetNearest(const TimeStamp& time, IndexEntry& entry) const override;
  bool GetNextInclusive(const TimeStamp& time, IndexEntry& entry) const override;
  bool GetPrevious(const TimeStamp& time, IndexEntry& entry) const override;
  bool GetIndexAt(uint64_t index, IndexEntry& entry) const override;
  uint64_t GetNumIndexes() const override;

  // The search all lookups share: an entry at exactly `time` if the search meets one, else
  // the first entry after it, else the number of entries. False for an empty index.
  bool GetNextInclusiveIndex(const TimeStamp& time, uint64_t& index) const;

 protected:
  std::vector<IndexEntry> index_;
};

}  // namespace zvmf
}  // namespace zvmaf
