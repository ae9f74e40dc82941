// The sorted index of recording positions: exact, nearest, next and previous lookups across
// time bases, out-of-order insertion, and several entries at one position.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zvmaf/zvmf/zvmaf_zvmf_file_index.h"

namespace {

using zvmaf::TimeStamp;
using zvmaf::zvmf::IndexEntry;

// Stores entries tagged with small numbers at chosen positions, then queries the index and
// compares the tags that come back, so each expected result is a single number. Positions are
// built in a 1 kHz time base, and two lookups use 90 kHz to show that positions compare by time
// and not by raw count. Lookups return whether they found something and hand the entry over
// through a reference.
TimeStamp FileIndexMS(int64_t ms) { return TimeStamp(ms, 1, 1000); }

// A concrete index: the sample feeding is not what these tests are about.
class TestVectorIndex : public zvmaf::zvmf::VectorFileIndex {
 public:
  bool AddSample(const zvmaf::media::Sample::Desc&, int64_t) override { return true; }

  void AddAt(int64_t ms, int64_t tag) {
    IndexEntry entry;
    entry.position = FileIndexMS(ms);
    entry.value1 = tag;
    AddIndex(entry);
  }
  std::vector<int64_t> Tags() const {
    std::vector<int64_t> tags;
    IndexEntry entry;
    // GetIndexAt returns false past the last entry, which ends the loop, so the tags come out in
    // index order and not in the order they were added.
    for (uint64_t i = 0; GetIndexAt(i, entry); ++i) tags.push_back(entry.value1);
    return tags;
  }
};

TEST(RecordingFileIndex, LookupsOverEntriesAtZeroOneAndTwoSeconds) {
  TestVectorIndex index;
  index.AddAt(0, 0);
  index.AddAt(1000, 1);
  index.AddAt(2000, 2);

  enum Lookup { kNext, kPrevious, kNearest, kExact };
  struct Case {
    Lookup lookup;
    TimeStamp time;
    bool found;
    int64_t tag;
  };
  // GetPrevious is strict: at 1000 ms it gives tag 0, not 1. With nothing earlier it falls back on
  // the first entry, so 0 and -1000 ms also give tag 0, whereas GetNextInclusive past the last
  // entry, at 2500 ms, fails.
  const Case cases[] = {
      {kNext, FileIndexMS(1500), true, 2},
      {kNext, FileIndexMS(1000), true, 1},
      {kNext, FileIndexMS(2500), false, -1},
      {kPrevious, FileIndexMS(1000), true, 0},
      {kPrevious, FileIndexMS(0), true, 0},
      {kPrevious, FileIndexMS(-1000), true, 0},
      {kPrevious, FileIndexMS(1500), true, 1},
      {kPrevious, FileIndexMS(9000), true, 2},
      {kNearest, FileIndexMS(-500), true, 0},
      {kNearest, FileIndexMS(9000), true, 2},
      // The nearer neighbour, the earlier one on a tie, the entry itself when exactly on it.
      {kNearest, FileIndexMS(1400), true, 1},
      {kNearest, FileIndexMS(1600), true, 2},
      {kNearest, FileIndexMS(1500), true, 1},
      {kNearest, FileIndexMS(2000), true, 2},
      {kNearest, TimeStamp(135000, 1, 90000), true, 1},
      // 1 s in 90 kHz finds the entry stored at 1 s in 1 kHz.
      {kExact, TimeStamp(90000, 1, 90000), true, 1},
      {kExact, FileIndexMS(1500), false, -1},
  };
  for (const Case& c : cases) {
    IndexEntry entry;
    // No stored entry has tag -1, so the tag check below also proves that a failed lookup leaves
    // the caller's entry untouched.
    entry.value1 = -1;
    bool found = false;
    switch (c.lookup) {
      case kNext: found = index.GetNextInclusive(c.time, entry); break;
      case kPrevious: found = index.GetPrevious(c.time, entry); break;
      case kNearest: found = index.GetNearest(c.time, entry); break;
      case kExact: found = index.GetIndex(c.time, entry); break;
    }
    const std::string what = std::to_string(c.lookup) + " at " + c.time.ToString();
    EXPECT_EQ(found, c.found) << what;
    EXPECT_EQ(entry.value1, c.tag) << what;
  }
}

TEST(RecordingFileIndex, EmptyIndexFindsNothing) {
  TestVectorIndex index;
  IndexEntry entry;
  uint64_t i = 0;
  EXPECT_FALSE(index.GetNextInclusiveIndex(FileIndexMS(0), i));
  EXPECT_FALSE(index.GetNearest(FileIndexMS(0), entry));
  EXPECT_FALSE(index.GetPrevious(FileIndexMS(0), entry));
  EXPECT_FALSE(index.GetNextInclusive(FileIndexMS(0), entry));
  EXPECT_FALSE(index.GetIndexAt(0, entry));
  EXPECT_FALSE(index.RemoveIndex(FileIndexMS(0)));
}

TEST(RecordingFileIndex, OutOfOrderEntriesGoInPlaceWithAWarning) {
  TestVectorIndex index;
  index.AddAt(1000, 1);
  index.AddAt(2000, 2);
  testing::internal::CaptureStdout();
  index.AddAt(1500, 15);
  index.AddAt(-5, -5);
  // Equal positions keep the order in which they were added, so 16 lands behind 15 and both stay
  // ahead of the entry at 2000 ms.
  index.AddAt(1500, 16);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Index entry inserted out of order. Last packet position: 2000. Current "
                     "position: 1500\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(index.Tags(), (std::vector<int64_t>{-5, 1, 15, 16, 2}));

  // Removal needs an exact position: 1700 ms lies between two entries, so nothing goes and the
  // count stays at five.
  EXPECT_FALSE(index.RemoveIndex(FileIndexMS(1700)));
  EXPECT_EQ(index.GetNumIndexes(), 5u);
  EXPECT_TRUE(index.RemoveIndex(FileIndexMS(-5)));
  EXPECT_EQ(index.Tags(), (std::vector<int64_t>{1, 15, 16, 2}));
}

TEST(RecordingFileIndex, SeveralEntriesAtOnePositionKeepEveryLookupSound) {
  TestVectorIndex index;
  index.AddAt(0, 0);
  for (int64_t tag = 1; tag <= 5; ++tag) index.AddAt(1000, tag);
  index.AddAt(2000, 6);
  IndexEntry entry;
  ASSERT_TRUE(index.GetPrevious(FileIndexMS(1000), entry));
  EXPECT_EQ(entry.value1, 0);
  ASSERT_TRUE(index.GetNearest(FileIndexMS(1000), entry));
  EXPECT_EQ(entry.value1, 1);
  // 1001 ms is 1 ms past the run of five and 999 ms short of tag 6. The earlier side wins, and its
  // closest entry is the last of the run, tag 5, while an exact hit on 1000 ms gives the first,
  // tag 1.
  ASSERT_TRUE(index.GetNearest(FileIndexMS(1001), entry));
  EXPECT_EQ(entry.value1, 5);
  ASSERT_TRUE(index.GetNextInclusive(FileIndexMS(1000), entry));
  EXPECT_EQ(entry.value1, 1);
}

}  // namespace
