/*
 * Keeps a list of PMT changes sorted by file offset and moves it between memory and a side file.
 * New changes and entries read back both go through AddChange, which holds the order and leaves
 * out repeats; lookups then search the list by halving. openParams_.mode says what the index was
 * opened for, while fileMode_ marks a read or write in progress and is CLOSED otherwise, which the
 * asserts and RewriteIfDue depend on. Close writes the file in WRITE mode and keeps the list.
 */
#include "zvmaf/zvmf/zvmaf_zvmf_pmt_index.h"

#include <string>

#include "common/zvmaf_common.pb.h"
#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_byte_order.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_safe_numeric_cast_impl.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/zvmf/zvmaf_zvmf_file_index_io.h"

namespace zvmaf {
namespace zvmf {

namespace {

// ReadEntry's answers: an entry taken, an entry dropped (reading goes on), the end.
constexpr int kPmtEntryTaken = 0;
constexpr int kPmtEntryDropped = -1;
constexpr int kPmtEntriesEnd = -2;

}  // namespace

PmtChange::PmtChange(int64_t fileOffset, const media::PMT& pmt)
    : fileOffset(fileOffset), pmt(&pmt) {}

PmtChange::PmtChange(const PmtChange& other) : fileOffset(other.fileOffset), pmt(&other.pmt) {}

PmtChange& PmtChange::operator=(const PmtChange& other) {
  if (&other != this) {
    fileOffset = other.fileOffset;
    pmt.Set(other.pmt);
  }
  return *this;
}

PmtIndex::PmtIndex(const SharedPointer<Clock>& clock) : timer_(clock) {
  if (Compat::GetHostEndianByteOrder() != proto::ENDIAN_BYTE_ORDER_LITTLE) {
    ZVMAF_ASSERT_FAILED(
        "::zvmaf::Compat::GetHostEndianByteOrder() == ::zvmaf::ENDIAN_BYTE_ORDER_LITTLE");
  }
  timer_.Start();
}

PmtIndex::~PmtIndex() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

// One shared object, so that GetChange can return a reference even when a lookup fails.
const PmtChange& PmtIndex::EmptyChange() {
  static const PmtChange empty;
  return empty;
}

// Opening for writing touches no file and keeps changes already in the list; opening for reading
// replaces them.
int PmtIndex::Open(const OpenParams& params) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ZVMAF_ASSERT(fileMode_ == PmtIndex::CLOSED);
  crc_ = SharedPointer<CRC>(new CRC(CRC::TYPE_32_CRC));
  openParams_ = params;
  if (openParams_.mode == READ) {
    return ReadFile();
  }
  timer_.Start();
  return STATUS_SUCCESS;
}

int PmtIndex::Close() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ZVMAF_ASSERT(fileMode_ == PmtIndex::CLOSED);
  // Must run before openParams_ is reset, since the write takes its path from there.
  const int status = openParams_.mode == WRITE ? WriteFile() : STATUS_SUCCESS;
  crc_.reset();
  openParams_ = OpenParams();
  return status;
}

void PmtIndex::AddPmt(int64_t fileOffset, const media::PMT& pmt) {
  AddChange(PmtChange(fileOffset, pmt));
}

// Handles the usual case, offsets that grow, by appending. With A at 0 and B at 500, adding C at
// 300 finds index 0, compares C with A and inserts at 1, giving 0, 300, 500. A PMT equal to the
// one before it is left out.
void PmtIndex::AddChange(const PmtChange& change) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  if (changes_.empty()) {
    changes_.push_back(change);
  } else if (change.fileOffset >= changes_.back().fileOffset) {
    if (!media::PMT::IsEqual(change.pmt, changes_.back().pmt)) {
      changes_.push_back(change);
    }
  } else if (change.fileOffset < changes_.front().fileOffset) {
    // Nothing is in force before the first change, so there is no PMT to compare with.
    changes_.insert(changes_.begin(), change);
  } else {
    const int64_t before = FindIndex(change.fileOffset);
    if (!media::PMT::IsEqual(change.pmt, changes_[before].pmt)) {
      changes_.insert(changes_.begin() + before + 1, change);
    }
  }
  RewriteIfDue();
}

void PmtIndex::RewriteIfDue() {
  // Never while a read adds its changes or in an index opened for reading, and not without
  // a side file to write.
  if (openParams_.writeIntervalMS == 0 || fileMode_ != CLOSED || openParams_.mode == READ ||
      openParams_.path.empty()) {
    return;
  }
  // Checked only when a change is offered, and strictly: with an interval of 1000, 1000 ms elapsed
  // is not yet due, 1001 is.
  if (timer_.GetElapsedTimeMS() > ::zvmaf::SafeNumericCast<int64_t>(openParams_.writeIntervalMS)) {
    WriteFile();
  }
}

// With offsets 0, 100 and 200, looking up 150 gives index 1, but looking up 100 gives 0, because a
// change at exactly the given offset does not count as below it.
int64_t PmtIndex::FindIndex(int64_t fileOffset) const {
  if (changes_.empty()) {
    return -1;
  }
  int64_t left = 0;
  int64_t right = static_cast<int64_t>(changes_.size()) - 1;
  while (left < right) {
    // Rounds up on purpose. With left 1 and right 2, rounding down would give mid 1, and setting
    // left to mid would loop forever.
    const int64_t mid = right - (right - left) / 2;
    if (changes_[mid].fileOffset < fileOffset) {
      left = mid;
    } else {
      right = mid - 1;
    }
  }
  // Also the answer when the first change itself lies at or after the offset.
  if (left == 0) {
    return 0;
  }
  std::printf("Checking %lld <= %lld\n", static_cast<long long>(changes_[left].fileOffset),
              static_cast<long long>(fileOffset));
  ZVMAF_ASSERT(changes_[left].fileOffset <= fileOffset);
  return left;
}

const PmtChange& PmtIndex::GetChange(int64_t index) const {
  if (index < 0 || index >= static_cast<int64_t>(changes_.size())) {
    return EmptyChange();
  }
  return changes_[index];
}

const PmtChange& PmtIndex::GetChangeAt(int64_t fileOffset) const {
  return GetChange(FindIndex(fileOffset));
}

bool PmtIndex::WriteHeader(std::FILE* file) {
  ZVMAF_ASSERT(fileMode_ == PmtIndex::WRITE);
  ZVMAF_ASSERT(openParams_.mode != PmtIndex::READ);
  uint8_t header[HEADER_SIZE];
  index_io::PutU32LE(header, FILE_MAGIC);
  index_io::PutU32LE(header + 4, FILE_VERSION);
  return std::fwrite(header, 1, HEADER_SIZE, file) == HEADER_SIZE;
}

// The PMT is converted before anything is written, so a failed conversion puts no part of the
// entry in the stream. The head holds offset, length and CRC in eight bytes each; the CRC covers
// the payload alone and starts afresh for each entry.
bool PmtIndex::WriteEntry(std::FILE* file, size_t index) {
  ZVMAF_ASSERT(fileMode_ == PmtIndex::WRITE);
  ZVMAF_ASSERT(openParams_.mode != PmtIndex::READ);
  const PmtChange& change = changes_[index];
  media::proto::PMT message;
  std::string payload;
  if (!change.pmt.ToProtobufMessage(message) || !message.SerializeToString(&payload)) {
    ZVMAF_ERROR_PRINTF("Converting PMT at file offset %lld for the ZVMT PMT index file.\n",
                       static_cast<long long>(change.fileOffset));
    return false;
  }
  crc_->Reset();
  const uint32_t crc = crc_->ProcessBytes(payload);
  uint8_t head[ENTRY_HEAD_SIZE];
  index_io::PutU64LE(head, static_cast<uint64_t>(change.fileOffset));
  index_io::PutU64LE(head + 8, payload.size());
  index_io::PutU64LE(head + 16, crc);
  return std::fwrite(head, 1, ENTRY_HEAD_SIZE, file) == ENTRY_HEAD_SIZE &&
         std::fwrite(payload.data(), 1, payload.size(), file) == payload.size();
}

int PmtIndex::WriteFile() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ZVMAF_ASSERT(fileMode_ == PmtIndex::CLOSED);
  ZVMAF_ASSERT(openParams_.mode != PmtIndex::READ);
  fileMode_ = WRITE;
  const std::string tempPath = openParams_.path + ".tmp";
  if (!crc_.HasObject()) {
    crc_ = SharedPointer<CRC>(new CRC(CRC::TYPE_32_CRC));
  }
  // An empty path takes the same way out as a file that cannot be created.
  std::FILE* file = openParams_.path.empty() ? nullptr : std::fopen(tempPath.c_str(), "wb");
  crc_->Reset();
  if (file == nullptr) {
    ZVMAF_ERROR_PRINTF("Failed to open ZVMT PMT index file for write\n");
    fileMode_ = CLOSED;
    return STATUS_ERROR;
  }
  bool written = WriteHeader(file);
  size_t i = 0;
  while (written && std::ferror(file) == 0 && i < changes_.size()) {
    if (!WriteEntry(file, i)) {
      written = false;
      break;
    }
    ++i;
  }
  timer_.Reset();
  fileMode_ = CLOSED;
  // Some change was not written, so the temporary file is given up. With an empty list a failed
  // header does not end here; it reaches CommitSideFile with written false.
  if (i < changes_.size()) {
    index_io::DiscardSideFile(file, tempPath);
    return STATUS_UNINITIALIZED;
  }
  return index_io::CommitSideFile(file, written, tempPath, openParams_.path,
                                  "ZVMT PMT index file");
}

int PmtIndex::ReadHeader(std::FILE* file) {
  ZVMAF_ASSERT(openParams_.mode != PmtIndex::WRITE);
  ZVMAF_ASSERT(fileMode_ == PmtIndex::READ);
  uint8_t header[HEADER_SIZE];
  if (std::fread(header, 1, HEADER_SIZE, file) != HEADER_SIZE) {
    ZVMAF_ERROR_PRINTF("Unable to read PMT index file header\n");
    return -1;
  }
  if (index_io::GetU32LE(header) != FILE_MAGIC) {
    ZVMAF_ERROR_PRINTF("Wrong file format for ZVMT PMT index file read\n");
    return -1;
  }
  if (index_io::GetU32LE(header + 4) != FILE_VERSION) {
    ZVMAF_ERROR_PRINTF("Wrong version for ZVMT PMT index file read\n");
    return -1;
  }
  return static_cast<int>(HEADER_SIZE);
}

int PmtIndex::ReadEntry(std::FILE* file, uint64_t fileSize) {
  ZVMAF_ASSERT(openParams_.mode != PmtIndex::WRITE);
  ZVMAF_ASSERT(fileMode_ == PmtIndex::READ);
  uint8_t head[ENTRY_HEAD_SIZE];
  if (std::fread(head, 1, ENTRY_HEAD_SIZE, file) != ENTRY_HEAD_SIZE) {
    return kPmtEntriesEnd;
  }
  const int64_t fileOffset = static_cast<int64_t>(index_io::GetU64LE(head));
  const uint64_t length = index_io::GetU64LE(head + 8);
  const uint32_t storedCRC = static_cast<uint32_t>(index_io::GetU64LE(head + 16));
  // The stored length is only believed as far as the file reaches: a damaged length must
  // not make the reader ask for memory the file cannot fill.
  const long position = std::ftell(file);
  // The position is compared first because the unsigned subtraction would otherwise wrap. In a
  // file of 1000 bytes with the head ending at 980, a length of 40 exceeds the 20 left, and
  // reading ends, as the length is also what locates the next entry.
  if (position < 0 || static_cast<uint64_t>(position) > fileSize ||
      length > fileSize - static_cast<uint64_t>(position)) {
    ZVMAF_ERROR_PRINTF("ZVMT PMT index file entry of %llu bytes is cut short by the end of the file\n",
                       static_cast<unsigned long long>(length));
    return kPmtEntriesEnd;
  }
  std::string payload(static_cast<size_t>(length), '\0');
  if (length > 0 && std::fread(payload.data(), 1, payload.size(), file) != payload.size()) {
    return kPmtEntriesEnd;
  }
  crc_->Reset();
  // The payload has been read in full by now, so the stream already stands at the next entry and
  // reading can go on after a drop.
  if (crc_->ProcessBytes(payload) != storedCRC) {
    ZVMAF_ERROR_PRINTF("CRC32 check failed for ZVMT PMT index file entry read\n");
    return kPmtEntryDropped;
  }
  media::proto::PMT message;
  if (!message.ParseFromString(payload)) {
    // A payload under a good CRC that is no PMT message was written wrong: nothing of it
    // is taken.
    ZVMAF_ERROR_PRINTF("Parsing PMT of ZVMT PMT index file entry at file offset %lld.\n",
                       static_cast<long long>(fileOffset));
    return kPmtEntryDropped;
  }
  const media::PMT pmt(message);
  // Repeats are left out here too: if the B of A, B, A was dropped as damaged, the second A equals
  // its neighbour and is not added.
  AddChange(PmtChange(fileOffset, pmt));
  return kPmtEntryTaken;
}

int PmtIndex::ReadFile() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ZVMAF_ASSERT(openParams_.mode != PmtIndex::WRITE);
  ZVMAF_ASSERT(fileMode_ == PmtIndex::CLOSED);
  fileMode_ = READ;
  changes_.clear();
  if (!crc_.HasObject()) {
    crc_ = SharedPointer<CRC>(new CRC(CRC::TYPE_32_CRC));
  }
  std::FILE* file = std::fopen(openParams_.path.c_str(), "rb");
  crc_->Reset();
  bool ok = file != nullptr;
  if (!ok) {
    ZVMAF_ERROR_PRINTF("Failed to open ZVMT PMT index file for read\n");
  } else {
    ok = ReadHeader(file) == static_cast<int>(HEADER_SIZE);
  }
  if (ok) {
    const int64_t size = index_io::StreamSize(file);
    // An unknown size counts as 0, which makes the first ReadEntry report the end, so the read
    // succeeds with no changes.
    const uint64_t fileSize = size < 0 ? 0 : static_cast<uint64_t>(size);
    while (ReadEntry(file, fileSize) != kPmtEntriesEnd) {
    }
  }
  if (file != nullptr) {
    std::fclose(file);
  }
  fileMode_ = CLOSED;
  // A file cut short after a good header still succeeds, with the entries taken up to that point.
  if (!ok) {
    changes_.clear();
    return STATUS_ERROR;
  }
  return STATUS_SUCCESS;
}

}  // namespace zvmf
}  // namespace zvmaf
