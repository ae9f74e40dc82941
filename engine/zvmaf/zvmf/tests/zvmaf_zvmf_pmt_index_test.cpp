// The PMT index: only changes of the PMT are kept, lookups by file offset, the side file's
// entries read back, damaged entries dropped without losing the rest, a damaged length
// bounded by the file, and the side file replaced only by a complete new one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/zvmf/zvmaf_zvmf_pmt_index.h"
#include "zvmaf_manual_clock.h"
#include "zvmaf_zvmf_index_fixture.h"

namespace {

using zvmaf::media::PMT;
using zvmaf::zvmf::PmtChange;
using zvmaf::zvmf::PmtIndex;
using zvmf_index_test::FileExists;
using zvmf_index_test::LE;
using zvmf_index_test::ReadBytes;
using zvmf_index_test::ScratchDir;
using zvmf_index_test::WriteBytes;

// Program 1 with a video stream (A), and with an audio stream beside it (B).
void MakePmtIndexTable(PMT& pmt, bool withAudio) {
  // Clearing first means a table that is filled a second time ends up with just the streams added
  // below.
  pmt.Clear();
  pmt.SetProgramNumber(1);
  pmt.SetPMTProgramID(4096);
  pmt.AddStream(zvmf_index_test::VideoAt(256, 0, false));
  if (withAudio) pmt.AddStream(zvmf_index_test::AudioAt(257, 0));
}

// Holds the two tables under one-letter names, so that expected index contents can be written as
// pairs of file offset and letter, such as {200, 'B'}.
class PmtIndexTables {
 public:
  PmtIndexTables() {
    MakePmtIndexTable(a_, false);
    MakePmtIndexTable(b_, true);
  }
  const PMT& Get(char name) const { return name == 'A' ? a_ : b_; }
  // Compares by content, so a table rebuilt from a side file gets its letter back. One that
  // matches neither table becomes '?', which no expectation contains, and so fails the comparison.
  char NameOf(const PMT& pmt) const {
    if (PMT::IsEqual(pmt, a_)) return 'A';
    if (PMT::IsEqual(pmt, b_)) return 'B';
    return '?';
  }
  // Keeps the order of the index, so comparing the result checks the sorting by offset as well as
  // the tables. Equal offsets stay as separate pairs.
  std::vector<std::pair<int64_t, char>> Contents(const PmtIndex& index) const {
    std::vector<std::pair<int64_t, char>> out;
    for (int64_t i = 0; i < static_cast<int64_t>(index.GetNumChanges()); ++i) {
      out.emplace_back(index.GetChange(i).fileOffset, NameOf(index.GetChange(i).pmt));
    }
    return out;
  }

 private:
  PMT a_;
  PMT b_;
};

using PmtList = std::vector<std::pair<int64_t, char>>;

TEST(RecordingPmtIndex, KeepsOnlyWhereThePmtInForceChanges) {
  const PmtIndexTables tables;
  struct Case {
    const char* name;
    PmtList added;
    PmtList kept;
  };
  // Example for "late A after A": 200 belongs between 100 A and 300 B, its predecessor is also A,
  // and it is dropped. In "late B between A and B" the predecessor is A, so 200 B is kept, and 300
  // B stays although it now repeats the change before it.
  const Case cases[] = {
      {"same PMT thrice", {{100, 'A'}, {200, 'A'}, {300, 'A'}}, {{100, 'A'}}},
      {"A, B, A", {{100, 'A'}, {200, 'B'}, {300, 'A'}}, {{100, 'A'}, {200, 'B'}, {300, 'A'}}},
      // A late change is compared only with the change before its place.
      {"late B between A and B", {{100, 'A'}, {300, 'B'}, {200, 'B'}},
       {{100, 'A'}, {200, 'B'}, {300, 'B'}}},
      {"late A after A", {{100, 'A'}, {300, 'B'}, {200, 'A'}}, {{100, 'A'}, {300, 'B'}}},
      {"before every change, unchecked", {{100, 'A'}, {50, 'A'}}, {{50, 'A'}, {100, 'A'}}},
      {"equal offset, other PMT", {{100, 'A'}, {100, 'B'}}, {{100, 'A'}, {100, 'B'}}},
  };
  for (const Case& c : cases) {
    PmtIndex index;
    for (const auto& [offset, name] : c.added) index.AddPmt(offset, tables.Get(name));
    EXPECT_EQ(tables.Contents(index), c.kept) << c.name;
  }
}

TEST(RecordingPmtIndex, FindsTheChangeInForceBeforeAnOffset) {
  const PmtIndexTables tables;
  PmtIndex index;
  // An empty index has no change to answer with: the lookup gives -1, and the getters return a
  // placeholder change with offset -1 and a PMT without streams.
  EXPECT_EQ(index.FindIndex(100), -1);
  EXPECT_EQ(index.GetChangeAt(100).fileOffset, -1);
  EXPECT_EQ(index.GetChange(0).pmt.GetNumStreams(), 0);
  index.AddPmt(100, tables.Get('A'));
  index.AddPmt(200, tables.Get('B'));
  index.AddPmt(300, tables.Get('A'));
  // A change counts from just after its own offset: 200 still finds index 0, while 250 finds index
  // 1. Offsets with no change before them, here 50 and 100, fall back to the first change instead
  // of -1.
  const std::pair<int64_t, int64_t> finds[] = {{250, 1}, {301, 2}, {200, 0}, {50, 0}, {100, 0}};
  testing::internal::CaptureStdout();
  for (const auto& [offset, expected] : finds) {
    EXPECT_EQ(index.FindIndex(offset), expected) << offset;
  }
  EXPECT_EQ(index.GetChangeAt(10).fileOffset, 100);
  EXPECT_EQ(index.GetChangeAt(1000).fileOffset, 300);
  // The lookup prints its comparisons to stdout, and this line is expected from the search for
  // 250. Fetching the text also ends the capture; gtest allows one capture per stream at a time.
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Checking 200 <= 250\n"), std::string::npos);
  // With three changes the valid indexes are 0 to 2, so 3 and -1 are the nearest ones outside on
  // either side.
  EXPECT_EQ(index.GetChange(3).fileOffset, -1);
  EXPECT_EQ(index.GetChange(-1).fileOffset, -1);
}

// Writes A 100, B 200, A 300 to `path` and answers the file's bytes.
std::vector<uint8_t> WritePmtIndexFile(const PmtIndexTables& tables, const std::string& path) {
  PmtIndex index;
  PmtIndex::OpenParams params;
  params.path = path;
  // WriteFile is not called here: in this mode the complete file is expected to be in place once
  // Close has returned.
  params.mode = PmtIndex::WRITE;
  EXPECT_EQ(index.Open(params), zvmaf::STATUS_SUCCESS);
  index.AddPmt(100, tables.Get('A'));
  index.AddPmt(200, tables.Get('B'));
  index.AddPmt(300, tables.Get('A'));
  EXPECT_EQ(index.Close(), zvmaf::STATUS_SUCCESS);
  EXPECT_FALSE(FileExists(path + ".tmp"));
  return ReadBytes(path);
}

// The byte offsets at which each entry of a PMT index file begins.
std::vector<size_t> PmtEntryStarts(const std::vector<uint8_t>& bytes) {
  // Walks from entry to entry by adding the head size and the payload length stored 8 bytes into
  // each head. The lengths are followed unchecked, so pass undamaged bytes. The loop stops when no
  // whole head fits any more.
  std::vector<size_t> starts;
  for (size_t at = PmtIndex::HEADER_SIZE; at + PmtIndex::ENTRY_HEAD_SIZE <= bytes.size();) {
    starts.push_back(at);
    at += PmtIndex::ENTRY_HEAD_SIZE + LE(bytes, at + 8, 8);
  }
  return starts;
}

// Opens in READ mode, hands what was printed to stderr to the caller and discards stdout. The
// index is left open, and both captures are ended so that the next call can start its own.
int ReadPmtIndexFile(PmtIndex& index, const std::string& path, std::string* errors) {
  PmtIndex::OpenParams params;
  params.path = path;
  params.mode = PmtIndex::READ;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  const int status = index.Open(params);
  testing::internal::GetCapturedStdout();
  *errors = testing::internal::GetCapturedStderr();
  return status;
}

TEST(RecordingPmtIndex, WritesEveryChangeAndReadsThemBack) {
  const PmtIndexTables tables;
  ScratchDir dir;
  const std::string path = dir.File("pmts.zvpi");
  const std::vector<uint8_t> bytes = WritePmtIndexFile(tables, path);
  // Guards the iterator arithmetic below, which takes the first 4 and later the first 8 bytes.
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "ZVPI");
  EXPECT_EQ(LE(bytes, 4, 4), 2u);
  const std::vector<size_t> starts = PmtEntryStarts(bytes);
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_EQ(LE(bytes, starts[1], 8), 200u);
  EXPECT_EQ(LE(bytes, starts[1] + 20, 4), 0u);  // the CRC word's unused half

  PmtIndex read;
  std::string errors;
  EXPECT_EQ(ReadPmtIndexFile(read, path, &errors), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(tables.Contents(read), (PmtList{{100, 'A'}, {200, 'B'}, {300, 'A'}}));
  EXPECT_EQ(errors, "");

  // The first 8 bytes are the bare header. Such a file is valid and holds no changes, and reading
  // it into the same index must also remove the three changes loaded before.
  WriteBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8));
  EXPECT_EQ(ReadPmtIndexFile(read, path, &errors), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(read.GetNumChanges(), 0u);
}

TEST(RecordingPmtIndex, DropsDamagedEntriesAndBelievesNoLengthBeyondTheFile) {
  const PmtIndexTables tables;
  ScratchDir dir;
  const std::string path = dir.File("damaged.zvpi");
  const std::vector<uint8_t> good = WritePmtIndexFile(tables, path);
  const std::vector<size_t> starts = PmtEntryStarts(good);
  ASSERT_EQ(starts.size(), 3u);
  enum Edit { kFlip, kCut, kHugeLength };
  struct Damage {
    const char* name;
    Edit edit;
    // For kFlip the byte to change, for kCut the length to cut to, for kHugeLength the first byte
    // of an entry's length field.
    size_t at;
    int status;
    PmtList kept;
    const char* message;
  };
  // A bad payload costs just its own entry, because the intact length still leads to the next one.
  // A bad length costs that entry and those after it: damage to the middle length keeps 100 A
  // alone. Header damage fails the read and leaves nothing.
  const Damage damages[] = {
      {"payload of the first entry", kFlip, starts[0] + 30, 0, {{200, 'B'}, {300, 'A'}},
       "CRC32 check failed for ZVMT PMT index file entry read\n"},
      {"cut in the last payload", kCut, starts[2] + 26, 0, {{100, 'A'}, {200, 'B'}},
       "cut short by the end of the file"},
      {"cut in the last entry's head", kCut, starts[2] + 10, 0, {{100, 'A'}, {200, 'B'}}, ""},
      {"length of the middle entry near 2^64", kHugeLength, starts[1] + 8, 0, {{100, 'A'}},
       "cut short by the end of the file"},
      {"length one past the file", kHugeLength, starts[2] + 8, 0, {{100, 'A'}, {200, 'B'}},
       "cut short by the end of the file"},
      {"wrong magic", kFlip, 0, -1, {}, "Wrong file format for ZVMT PMT index file read\n"},
      {"wrong version", kFlip, 4, -1, {}, "Wrong version for ZVMT PMT index file read\n"},
      {"short header", kCut, 5, -1, {}, "Unable to read PMT index file header\n"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    std::vector<uint8_t> bytes = good;
    switch (d.edit) {
      // Flipping one bit is certain to change the byte, whatever it held. The version, for
      // example, goes from 2 to 66.
      case kFlip: bytes[d.at] ^= 0x40; break;
      case kCut: bytes.resize(d.at); break;
      case kHugeLength: {
        // The first value is 2^64 - 8, so adding it to the 24-byte head in 64 bits would wrap
        // round to 16 and look harmless. The second is the true payload length plus one, the
        // smallest length that no longer fits in the file.
        const uint64_t length = d.at == starts[1] + 8 ? ~0ULL - 7 : good.size() - starts[2] - 23;
        for (int i = 0; i < 8; ++i) bytes[d.at + i] = static_cast<uint8_t>(length >> (8 * i));
        break;
      }
    }
    WriteBytes(path, bytes);
    PmtIndex index;
    // This earlier change must be gone after each read, including the failed ones, so it appears
    // in none of the expected lists.
    index.AddPmt(7, tables.Get('B'));
    std::string errors;
    EXPECT_EQ(ReadPmtIndexFile(index, path, &errors), d.status);
    EXPECT_EQ(tables.Contents(index), d.kept);
    EXPECT_NE(errors.find(d.message), std::string::npos) << errors;
  }
  PmtIndex missing;
  std::string errors;
  EXPECT_EQ(ReadPmtIndexFile(missing, dir.File("absent.zvpi"), &errors), -1);
  EXPECT_NE(errors.find("Failed to open ZVMT PMT index file for read\n"), std::string::npos);
}

TEST(RecordingPmtIndex, ReplacesTheSideFileOnlyWithACompleteNewOne) {
  const PmtIndexTables tables;
  ScratchDir dir;
  const std::string path = dir.File("kept.zvpi");
  const std::vector<uint8_t> old = WritePmtIndexFile(tables, path);
  PmtIndex index;
  PmtIndex::OpenParams params;
  params.path = path;
  ASSERT_EQ(index.Open(params), zvmaf::STATUS_SUCCESS);
  index.AddPmt(0, tables.Get('B'));
  // Opening the temporary name follows this link to /dev/full, where writes fail with ENOSPC. That
  // gives a full disk without filling one.
  ASSERT_EQ(symlink("/dev/full", (path + ".tmp").c_str()), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(index.WriteFile(), zvmaf::STATUS_IO_ERROR);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("No space left on device"), std::string::npos);
  // The old file must survive byte for byte, which holds as long as the new content goes to the
  // temporary name and replaces the old file after it was written in full.
  EXPECT_EQ(ReadBytes(path), old);
  EXPECT_FALSE(FileExists(path + ".tmp"));

  PmtIndex nowhere;
  ASSERT_EQ(nowhere.Open(PmtIndex::OpenParams()), zvmaf::STATUS_SUCCESS);
  testing::internal::CaptureStderr();
  EXPECT_EQ(nowhere.WriteFile(), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Failed to open ZVMT PMT index file for write\n"),
            std::string::npos);
  // A failed write with default parameters must not leave a file in the working directory that is
  // named by the temporary suffix alone.
  EXPECT_FALSE(FileExists(".tmp"));
}

TEST(RecordingPmtIndex, RewritesOnItsClockButNeverWhileReading) {
  const PmtIndexTables tables;
  ScratchDir dir;
  const std::string path = dir.File("periodic.zvpi");
  auto clock = zvmaf_test::ManualClock::Create();
  {
    PmtIndex index(clock);
    PmtIndex::OpenParams params;
    params.path = path;
    params.writeIntervalMS = 500;
    ASSERT_EQ(index.Open(params), zvmaf::STATUS_SUCCESS);
    index.AddPmt(100, tables.Get('A'));
    // Exactly 500 ms is not yet enough, as the interval has to be exceeded. One more millisecond
    // makes the next AddPmt write the file, and that file already contains the change just added.
    clock->AdvanceMS(500);
    index.AddPmt(200, tables.Get('B'));
    EXPECT_FALSE(FileExists(path));
    clock->AdvanceMS(1);
    index.AddPmt(300, tables.Get('A'));
    EXPECT_EQ(PmtEntryStarts(ReadBytes(path)).size(), 3u);
    EXPECT_EQ(index.Close(), zvmaf::STATUS_SUCCESS);
  }
  // Taken after the inner scope has destroyed the writing index, so nothing can still change the
  // file that serves as the reference below.
  const std::vector<uint8_t> file = ReadBytes(path);
  for (const PmtIndex::Mode mode : {PmtIndex::READ, PmtIndex::CLOSED}) {
    SCOPED_TRACE(mode);
    PmtIndex index(clock);
    PmtIndex::OpenParams params;
    params.path = path;
    params.mode = mode;
    params.writeIntervalMS = 5;
    // The clock moves past the 5 ms interval both before opening and before the explicit read. If
    // loading entries counted as adding changes, a rewrite would be due.
    clock->AdvanceMS(10);
    std::string errors;
    EXPECT_EQ(ReadPmtIndexFile(index, path, &errors), zvmaf::STATUS_SUCCESS);
    EXPECT_EQ(index.Close(), zvmaf::STATUS_SUCCESS);
    ASSERT_EQ(index.Open(params), zvmaf::STATUS_SUCCESS);
    clock->AdvanceMS(10);
    EXPECT_EQ(index.ReadFile(), zvmaf::STATUS_SUCCESS);
    // The index has now loaded the same file more than once and still holds three changes, so a
    // read replaces the contents instead of adding to them.
    EXPECT_EQ(index.GetNumChanges(), 3u);
    EXPECT_EQ(index.Close(), zvmaf::STATUS_SUCCESS);
    EXPECT_FALSE(FileExists(path + ".tmp"));
    EXPECT_EQ(ReadBytes(path), file);
  }
}

}  // namespace
