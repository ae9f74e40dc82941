// The seek index: point order and lookups, the side file's blocks of one time base, reads
// that fail whole, the replacement of the side file only by a complete new one, and the
// periodic rewrite on a given clock.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/zvmf/zvmaf_zvmf_seek_index.h"
#include "zvmaf_manual_clock.h"
#include "zvmaf_zvmf_index_fixture.h"

namespace {

using zvmaf::TimeStamp;
using zvmaf::zvmf::SeekIndex;
using zvmaf::zvmf::SeekPoint;
using zvmf_index_test::FileExists;
using zvmf_index_test::LE;
using zvmf_index_test::ReadBytes;
using zvmf_index_test::ScratchDir;
using zvmf_index_test::WriteBytes;

// Lists the positions in index order with duplicates kept, so one comparison checks both the
// sorting and the number of points.
std::vector<int64_t> SeekPositions(const SeekIndex& index) {
  std::vector<int64_t> positions;
  for (int64_t i = 0; i < static_cast<int64_t>(index.GetNumPoints(SeekIndex::TYPE_ANY)); ++i) {
    positions.push_back(index.GetPoint(i).position);
  }
  return positions;
}

// Opens `index` on `path` without reading or writing at open and close.
void OpenSeekClosed(SeekIndex& index, const std::string& path, int64_t intervalMS = 0) {
  // The mode is left at its default. A failing ASSERT leaves just this helper, not the calling
  // test, which then goes on with an index that did not open.
  SeekIndex::OpenParams params;
  params.path = path;
  params.writeIntervalMS = intervalMS;
  ASSERT_EQ(index.Open(params), zvmaf::STATUS_SUCCESS);
}

TEST(RecordingSeekIndex, KeepsPointsInPositionOrderAndFindsThem) {
  SeekIndex index;
  EXPECT_EQ(index.FindIndex(0, SeekIndex::TYPE_ANY), -1);
  EXPECT_TRUE(index.GetPoint(0).IsEmpty());
  // Add answers the index at which the point was placed, which for points arriving in order is the
  // end of the list.
  EXPECT_EQ(index.Add(0, 100, TimeStamp(0, 1, 1000), 0), 0);
  EXPECT_EQ(index.Add(10, 200, TimeStamp(10, 1, 1000), 1), 1);
  EXPECT_EQ(index.Add(20, 300, TimeStamp(20, 1, 1000), 0), 2);

  struct Find {
    int64_t position;
    int32_t type;
    int64_t index;
  };
  // The lookup gives the first point at or after the position that has the wanted type. From 1
  // with type 0 it passes over the type 1 point at 10 and stops at 20, index 2. When nothing
  // follows, the answer is the number of points, 3, and not -1, which stands for an empty index.
  const Find finds[] = {
      {15, SeekIndex::TYPE_ANY, 2}, {25, SeekIndex::TYPE_ANY, 3}, {-1, SeekIndex::TYPE_ANY, 0},
      // An exact position match answers whatever its type.
      {10, 0, 1},                   {1, 1, 1},                    {11, 1, 3},
      {1, 0, 2},
  };
  for (const Find& f : finds) {
    EXPECT_EQ(index.FindIndex(f.position, f.type), f.index) << f.position << " type " << f.type;
  }
  EXPECT_EQ(index.GetPointAt(11, 0).fileOffset, 300);
  // No type 1 point follows 11, so the lookup runs past the end and the getter answers an empty
  // point.
  EXPECT_TRUE(index.GetPointAt(11, 1).IsEmpty());

  testing::internal::CaptureStdout();
  // The point goes between 10 and 20 and gets index 2. The next one, at -5, goes to the front and
  // moves the others up by one, so the second point at 10 then lands at index 3.
  EXPECT_EQ(index.Add(15, 400, TimeStamp(15, 1, 1000), 0), 2);
  EXPECT_EQ(index.Add(-5, 500, TimeStamp(-5, 1, 1000), 0), 0);
  // An equal position goes after the points already there.
  EXPECT_EQ(index.Add(10, 600, TimeStamp(10, 1, 1000), 0), 3);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Seek point inserted out of order. Last point position: 20. Current "
                     "position: 15\n"),
            std::string::npos);
  EXPECT_NE(out.find("Adding seek point of type 0, file offset: 400, position: 15, timestamp: 15\n"),
            std::string::npos);
  EXPECT_EQ(SeekPositions(index), (std::vector<int64_t>{-5, 0, 10, 10, 15, 20}));
  // File offset 600 belongs to the point added last at position 10, which shows that it stands
  // behind the older one with offset 200.
  EXPECT_EQ(index.GetPoint(3).fileOffset, 600);
}

TEST(RecordingSeekIndex, CountsTypesAndMeasuresTheLargestGap) {
  SeekIndex index;
  EXPECT_EQ(index.GetMaxPointGap(), 0);
  index.Add(300, 1, TimeStamp(300, 1, 1000), 0);
  index.Add(1000, 2, TimeStamp(1000, 1, 1000), 1);
  index.Add(1000, 3, TimeStamp(1000, 1, 1000), 0);
  index.Add(1400, 4, TimeStamp(1400, 1, 1000), 0);
  EXPECT_EQ(index.GetNumPoints(SeekIndex::TYPE_ANY), 4u);
  EXPECT_EQ(index.GetNumPoints(0), 3u);
  EXPECT_EQ(index.GetNumPoints(1), 1u);
  EXPECT_EQ(index.GetNumPoints(7), 0u);
  // Between points (700), before the first (300), after the last up to the end.
  EXPECT_EQ(index.GetMaxPointGap(), 700);
  // Until an end position is set, the stretch after the last point does not count. With it, 2500 -
  // 1400 = 1100 exceeds the 700 between 300 and 1000.
  index.SetEndPosition(2500);
  EXPECT_EQ(index.GetMaxPointGap(), 1100);

  // Two points share position 1000, and index 1 is the one added first, with file offset 2 and
  // type 1. Removing it must also lower the count for its type.
  EXPECT_EQ(index.RemovePoint(1).fileOffset, 2);
  EXPECT_EQ(index.GetNumPoints(1), 0u);
  // Three points are left, so index 3 is just past the end. Removing there changes nothing and
  // answers an empty point; replacing outside the range answers -1.
  EXPECT_TRUE(index.RemovePoint(3).IsEmpty());
  EXPECT_EQ(index.ReplacePoint(7, 0, 0, TimeStamp(), 0), -1);
  // The new position decides the place, not the old index. Without the point at 300 the list is
  // 1000, 1400, so 1200 lands at index 1. The type counts follow: one type 0 point goes and one
  // type 1 point comes.
  EXPECT_EQ(index.ReplacePoint(0, 1200, 9, TimeStamp(1200, 1, 1000), 1), 1);
  EXPECT_EQ(SeekPositions(index), (std::vector<int64_t>{1000, 1200, 1400}));
  EXPECT_EQ(index.GetNumPoints(1), 1u);
  EXPECT_EQ(index.GetNumPoints(0), 2u);
}

TEST(RecordingSeekIndex, WritesBlocksOfOneTimeBaseAndReadsThemBack) {
  ScratchDir dir;
  const std::string path = dir.File("points.zvsi");
  struct Layout {
    const char* name;
    std::vector<int32_t> denominators;  // one point per entry, positions 0, 40, 80, ...
    size_t blocks;
    std::vector<size_t> pointsPerBlock;
  };
  // A block ends when it holds 36 points or when the time base changes. A, B, A therefore needs
  // three blocks: points stay in position order and are not regrouped by time base.
  const Layout layouts[] = {
      {"none", {}, 0, {}},
      {"36 of one base", std::vector<int32_t>(36, 90000), 1, {36}},
      {"37 of one base", std::vector<int32_t>(37, 90000), 2, {36, 1}},
      {"bases A, B, A", {90000, 1000, 90000}, 3, {1, 1, 1}},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    SeekIndex written;
    OpenSeekClosed(written, path);
    for (size_t i = 0; i < layout.denominators.size(); ++i) {
      const int64_t ms = static_cast<int64_t>(i) * 40;
      // The ticks are chosen so that the time stamp matches the position in milliseconds: point 1
      // at 40 ms with base 1/90000 gets 40 * 90000 / 1000 = 3600 ticks. File offsets and
      // alternating types make neighbouring points distinguishable.
      written.Add(ms, 1024 + static_cast<int64_t>(i) * 188,
                  TimeStamp(ms * layout.denominators[i] / 1000, 1, layout.denominators[i]),
                  static_cast<int32_t>(i % 2));
    }
    written.SetEndPosition(5000);
    testing::internal::CaptureStdout();
    ASSERT_EQ(written.WriteFile(), zvmaf::STATUS_SUCCESS);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(FileExists(path + ".tmp"));

    const std::vector<uint8_t> bytes = ReadBytes(path);
    // Blocks have a fixed size even when partly filled: a 16-byte head and 36 entries of 28 bytes
    // make 1024. Checking the exact size first also keeps the reads below inside the buffer.
    ASSERT_EQ(bytes.size(), SeekIndex::HEADER_SIZE + layout.blocks * SeekIndex::BLOCK_SIZE);
    // The explicit length 8 is needed because a string built from the literal alone would end at
    // the first zero byte.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), std::string("ZVSI\0\0\0\0", 8));
    EXPECT_EQ(LE(bytes, 8, 8), 7u);
    EXPECT_EQ(LE(bytes, 24, 8), 5000u);
    // Counts the points over all blocks, so at the head of each block it names that block's first
    // point, whose time base the head must carry.
    size_t point = 0;
    for (size_t b = 0; b < layout.blocks; ++b) {
      const size_t at = SeekIndex::HEADER_SIZE + b * SeekIndex::BLOCK_SIZE;
      EXPECT_EQ(LE(bytes, at, 4), b);
      EXPECT_EQ(LE(bytes, at + 8, 4), 1u);
      EXPECT_EQ(static_cast<int32_t>(LE(bytes, at + 12, 4)), layout.denominators[point]);
      for (size_t e = 0; e < SeekIndex::ENTRIES_PER_BLOCK; ++e) {
        const size_t entry = at + SeekIndex::BLOCK_HEAD_SIZE + e * SeekIndex::ENTRY_SIZE;
        // Slots behind the last point of a block are written too, with fixed filler values for
        // type, file offset and time stamp. The 37-point layout has 35 of them in its second
        // block.
        const bool used = e < layout.pointsPerBlock[b];
        EXPECT_EQ(LE(bytes, entry, 4), used ? point % 2 : 0xFFFFu) << "block " << b << " entry " << e;
        EXPECT_EQ(static_cast<int64_t>(LE(bytes, entry + 12, 8)),
                  used ? 1024 + static_cast<int64_t>(point) * 188 : -1);
        if (!used) {
          EXPECT_EQ(LE(bytes, entry + 20, 8), 0x8000000000000001ULL);
        }
        point += used ? 1 : 0;
      }
    }

    SeekIndex read;
    SeekIndex::OpenParams params;
    params.path = path;
    params.mode = SeekIndex::READ;
    testing::internal::CaptureStdout();
    ASSERT_EQ(read.Open(params), zvmaf::STATUS_SUCCESS);
    testing::internal::GetCapturedStdout();
    // Stops the test on a wrong count, since the loop below compares the two indexes point by
    // point.
    ASSERT_EQ(read.GetNumPoints(SeekIndex::TYPE_ANY), layout.denominators.size());
    EXPECT_EQ(read.GetEndPosition(), 5000);
    for (size_t i = 0; i < layout.denominators.size(); ++i) {
      const SeekPoint expected = written.GetPoint(static_cast<int64_t>(i));
      const SeekPoint got = read.GetPoint(static_cast<int64_t>(i));
      EXPECT_EQ(got.position, expected.position);
      EXPECT_EQ(got.fileOffset, expected.fileOffset);
      EXPECT_EQ(got.type, expected.type);
      EXPECT_TRUE(got.timeStamp.IsIdentical(expected.timeStamp)) << got.timeStamp.ToString();
    }
    EXPECT_EQ(read.Close(), zvmaf::STATUS_SUCCESS);
  }
}

// A side file of three points in two blocks, as the tests below damage it.
std::vector<uint8_t> TwoBlockSeekFile(const std::string& path) {
  SeekIndex index;
  OpenSeekClosed(index, path);
  testing::internal::CaptureStdout();
  index.Add(0, 1024, TimeStamp(0, 1, 90000), 0);
  index.Add(40, 2048, TimeStamp(3600, 1, 90000), 0);
  // The change of time base from 1/90000 to 1/1000 is what starts the second block. The first
  // block holds the points at 0 and 40, the second just the one at 80.
  index.Add(80, 4096, TimeStamp(80, 1, 1000), 1);
  EXPECT_EQ(index.WriteFile(), zvmaf::STATUS_SUCCESS);
  testing::internal::GetCapturedStdout();
  return ReadBytes(path);
}

TEST(RecordingSeekIndex, ADamagedFileFailsTheWholeReadAndACutOneDropsItsLastBlock) {
  ScratchDir dir;
  const std::string path = dir.File("damaged.zvsi");
  const std::vector<uint8_t> good = TwoBlockSeekFile(path);
  ASSERT_EQ(good.size(), 32u + 2 * 1024u);
  struct Damage {
    const char* name;
    size_t at;        // byte to change, or the length to cut to
    uint8_t value;    // new value; 0 with `cut`
    bool cut;
    int status;
    size_t points;
    const char* message;
  };
  // Any failed check empties the whole index, even when the damage is in the second block and the
  // first is intact. A cut is treated differently: at 32 + 1024 + 500 bytes the first block is
  // still whole, so its two points are kept and the read succeeds.
  const Damage damages[] = {
      {"flipped entry byte", 32 + 16 + 5, 0x7F, false, -1, 0, "CRC32 check failed for ZVMF seek index file block read\n"},
      {"wrong magic", 3, 'X', false, -1, 0, "Wrong file format for ZVMF seek index file read\n"},
      {"wrong version", 8, 6, false, -1, 0, "Wrong version for ZVMF seek index file read. Expected: 7, actual: 6\n"},
      {"second block numbered 5", 32 + 1024, 5, false, -1, 0, "Discontinuity detected while reading ZVMF seek index file block\n"},
      {"cut in the last block", 32 + 1024 + 500, 0, true, 0, 2, ""},
      {"cut in the header", 20, 0, true, -1, 0, "Wrong file format for ZVMF seek index file read\n"},
      {"empty", 0, 0, true, -1, 0, "Wrong file format for ZVMF seek index file read\n"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    std::vector<uint8_t> bytes = good;
    if (d.cut) {
      bytes.resize(d.at);
    } else {
      bytes[d.at] = d.value;
    }
    WriteBytes(path, bytes);
    SeekIndex index;
    // A point that was there before the read must not survive it, whether the read succeeds or
    // fails. If it did, the failing rows would count one point instead of none.
    index.Add(7, 7, TimeStamp(7, 1, 1000), 0);
    SeekIndex::OpenParams params;
    params.path = path;
    params.mode = SeekIndex::READ;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(index.Open(params), d.status);
    const std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(index.GetNumPoints(SeekIndex::TYPE_ANY), d.points);
    EXPECT_NE(err.find(d.message), std::string::npos) << err;
    index.Close();
  }

  SeekIndex missing;
  SeekIndex::OpenParams params;
  params.path = dir.File("absent.zvsi");
  params.mode = SeekIndex::READ;
  testing::internal::CaptureStderr();
  EXPECT_EQ(missing.Open(params), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Failed to open ZVMF seek index file for read\n"),
            std::string::npos);
}

TEST(RecordingSeekIndex, SkipsAReadOnlyWhenTheLastGoodReadSawTheSameFile) {
  ScratchDir dir;
  const std::string path = dir.File("skip.zvsi");
  SeekIndex index;
  OpenSeekClosed(index, path);
  // No file and no read yet: both times are 0, so nothing is read and nothing reported.
  testing::internal::CaptureStderr();
  EXPECT_EQ(index.ReadFile(true), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  std::vector<uint8_t> good = TwoBlockSeekFile(path);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // Holds the modification time in whole seconds for both fields, so that later versions of the
  // file can be given exactly the same time.
  const utimbuf stamp{info.st_mtime, info.st_mtime};

  // A damaged file at that second fails to read and must not count as read.
  std::vector<uint8_t> damaged = good;
  // Changes one bit in the first entry of the first block, right after the 32-byte file header and
  // the 16-byte block head, so the block no longer matches its CRC.
  damaged[32 + 16] ^= 1;
  WriteBytes(path, damaged);
  // Writing the file gave it a new modification time. Setting the old one back makes sure that the
  // time alone cannot tell the damaged file from the good one.
  ASSERT_EQ(utime(path.c_str(), &stamp), 0);
  // Must come after TwoBlockSeekFile, which captures stdout itself, as gtest does not allow a
  // second capture of the same stream. This one stays open until all reads are done.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(index.ReadFile(true), -1);
  testing::internal::GetCapturedStderr();
  // The stamp is stored for a successful read. Had the failed one stored it, the mended file with
  // the same time would be skipped below.
  EXPECT_EQ(index.GetLastReadStamp(), 0);

  // Mended at the same second: read again, then skipped while unchanged.
  WriteBytes(path, good);
  ASSERT_EQ(utime(path.c_str(), &stamp), 0);
  EXPECT_EQ(index.ReadFile(true), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(index.GetNumPoints(SeekIndex::TYPE_ANY), 3u);
  EXPECT_EQ(index.GetLastReadStamp(), static_cast<int64_t>(info.st_mtime));
  // Removing a point in memory marks the index: a skipped read leaves two points, while a real one
  // brings back the third. The call with false then reads although the file is unchanged.
  index.RemovePoint(0);
  EXPECT_EQ(index.ReadFile(true), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(index.GetNumPoints(SeekIndex::TYPE_ANY), 2u);
  EXPECT_EQ(index.ReadFile(false), zvmaf::STATUS_SUCCESS);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(index.GetNumPoints(SeekIndex::TYPE_ANY), 3u);
}

TEST(RecordingSeekIndex, ReplacesTheSideFileOnlyWithACompleteNewOne) {
  ScratchDir dir;
  const std::string path = dir.File("kept.zvsi");
  const std::vector<uint8_t> old = TwoBlockSeekFile(path);

  SeekIndex index;
  OpenSeekClosed(index, path);
  index.Add(0, 1, TimeStamp(0, 1, 1000), 0);
  // The temporary file lands on a full disk: the write shows its failure only when the
  // buffered bytes are flushed.
  ASSERT_EQ(symlink("/dev/full", (path + ".tmp").c_str()), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(index.WriteFile(), zvmaf::STATUS_IO_ERROR);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
  // The previous side file is still complete, because the failed data went to the temporary name.
  // That name must be gone as well, or the next check finds it.
  EXPECT_EQ(ReadBytes(path), old);
  EXPECT_FALSE(FileExists(path + ".tmp"));

  // No temporary file can be made at all.
  SeekIndex elsewhere;
  // Opening succeeds although the folder does not exist, since the path is not touched until
  // WriteFile tries to create the temporary file there.
  OpenSeekClosed(elsewhere, dir.File("no/such/folder.zvsi"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(elsewhere.WriteFile(), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Failed to open ZVMF seek index file for write\n"),
            std::string::npos);
}

TEST(RecordingSeekIndex, RewritesTheSideFileOnceTheIntervalHasPassedOnItsClock) {
  ScratchDir dir;
  const std::string path = dir.File("periodic.zvsi");
  auto clock = zvmaf_test::ManualClock::Create();
  SeekIndex index(clock);
  SeekIndex::OpenParams params;
  params.path = path;
  params.mode = SeekIndex::WRITE;
  params.writeIntervalMS = 1000;
  ASSERT_EQ(index.Open(params), zvmaf::STATUS_SUCCESS);
  testing::internal::CaptureStdout();
  index.Add(0, 1, TimeStamp(0, 1, 1000), 0);
  // An elapsed time equal to the interval does not trigger a rewrite; it takes 1001 ms. The check
  // happens inside Add, so moving the clock alone writes nothing.
  clock->AdvanceMS(1000);
  index.Add(40, 2, TimeStamp(40, 1, 1000), 0);
  EXPECT_FALSE(FileExists(path));
  clock->AdvanceMS(1);
  index.Add(80, 3, TimeStamp(80, 1, 1000), 0);
  ASSERT_EQ(ReadBytes(path).size(), 32u + 1024u);
  // The offset is file header 32, block head 16, two entries of 28 and 12 bytes into the third,
  // 116 in all. There lies the file offset of the point whose Add caused the rewrite, so that
  // point is already included.
  EXPECT_EQ(LE(ReadBytes(path), 32 + 16 + 2 * 28 + 12, 8), 3u);
  // The rewrite restarted the interval.
  index.Add(120, 4, TimeStamp(120, 1, 1000), 0);
  // The fourth slot still holds the filler -1, as no time has passed since the rewrite. The point
  // reaches the file when Close writes it in WRITE mode.
  EXPECT_EQ(LE(ReadBytes(path), 32 + 16 + 3 * 28 + 12, 8), static_cast<uint64_t>(-1));
  EXPECT_EQ(index.Close(), zvmaf::STATUS_SUCCESS);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(LE(ReadBytes(path), 32 + 16 + 3 * 28 + 12, 8), 4u);
}

TEST(RecordingSeekIndex, ReadingNeverStartsARewrite) {
  ScratchDir dir;
  const std::string path = dir.File("read.zvsi");
  const std::vector<uint8_t> file = TwoBlockSeekFile(path);
  auto clock = zvmaf_test::ManualClock::Create();
  for (const SeekIndex::Mode mode : {SeekIndex::READ, SeekIndex::CLOSED}) {
    SCOPED_TRACE(mode);
    SeekIndex index(clock);
    SeekIndex::OpenParams params;
    params.path = path;
    params.mode = mode;
    params.writeIntervalMS = 5;
    // More than the 5 ms interval passes before opening and again before the explicit read, so a
    // rewrite would be due if loaded points counted as added ones.
    clock->AdvanceMS(10);
    testing::internal::CaptureStdout();
    EXPECT_EQ(index.Open(params), zvmaf::STATUS_SUCCESS);
    clock->AdvanceMS(10);
    EXPECT_EQ(index.ReadFile(false), zvmaf::STATUS_SUCCESS);
    testing::internal::GetCapturedStdout();
    // In READ mode the file has been loaded twice by now, at opening and by ReadFile, and the
    // count is still 3 and not 6: each read starts from an empty index.
    EXPECT_EQ(index.GetNumPoints(SeekIndex::TYPE_ANY), 3u);
    EXPECT_FALSE(FileExists(path + ".tmp"));
    EXPECT_EQ(ReadBytes(path), file);
    EXPECT_EQ(index.Close(), zvmaf::STATUS_SUCCESS);
  }
}

}  // namespace
