// Loading a recording's index file into the tiny index, alone and with the recording's PMTs:
// every entry feeds one sample, and every malformed file stops the load with its reason
// without crashing or allocating what the file does not hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/media/zvmaf_media_sample.h"
#include "zvmaf/zvmf/zvmaf_zvmf_file_index_io.h"
#include "zvmaf/zvmf/zvmaf_zvmf_file_index_tiny.h"
#include "zvmaf/zvmf/zvmaf_zvmf_muxer.h"
#include "zvmaf_zvmf_index_fixture.h"
#include "zvmaf_zvmf_recording_fixture.h"

namespace {

using zvmaf::zvmf::FileIO;
using zvmaf::zvmf::SeekIndex;
using zvmaf::zvmf::TinyIndex;
using zvmaf_zvmf_test::Bytes;
using zvmaf_zvmf_test::RawPart;

// Builds index files packet by packet, loads them into a TinyIndex and compares the seek points
// that result. Deserialize reads an index file alone, while LoadIndexes works from the paths given
// to Initialize and also brings in the PMTs of the recording. Where points are compared, the order
// is Initialize, load, Finish and then GetSeekIndex. One test has the real muxer write the
// recording and its index, and takes the expected offsets from the demuxer.
Bytes OffsetBytes(uint64_t offset) {
  Bytes out;
  zvmaf_zvmf_test::PutU64(out, offset);
  return out;
}

// An index entry for a video frame at `ms` whose packet starts at `offset`.
Bytes EntryPacket(int64_t ms, bool keyFrame, uint64_t offset, uint8_t type = 4) {
  // Part 0 is the sample's description and part 1 the 8-byte offset of its packet in the
  // recording. The default type 4 is an index entry; another value makes a packet that does not
  // belong in an index.
  RawPart parts[4];
  // Timestamps run at 90 ticks a millisecond, so a frame at 40 ms gets 3600.
  parts[0].data = zvmaf_zvmf_test::Serialized(zvmaf_zvmf_test::VideoDescMessage(ms * 90, keyFrame));
  parts[1].data = OffsetBytes(offset);
  return zvmaf_zvmf_test::PacketBytes(type, parts);
}

// The file header carries the index type, by which the loader tells an index from a recording; the
// packets follow it without a gap.
Bytes IndexFile(const std::vector<Bytes>& packets) {
  Bytes out = zvmaf_zvmf_test::FileHeaderBytes(FileIO::FILE_TYPE_INDEX);
  for (const Bytes& p : packets) out += p;
  return out;
}

// (type, file offset, time in ms) of every seek point.
std::vector<std::tuple<int32_t, int64_t, int64_t>> LoadedPoints(const SeekIndex& index) {
  std::vector<std::tuple<int32_t, int64_t, int64_t>> points;
  for (int64_t i = 0; i < static_cast<int64_t>(index.GetNumPoints(SeekIndex::TYPE_ANY)); ++i) {
    const auto p = index.GetPoint(i);
    points.emplace_back(p.type, p.fileOffset, p.timeStamp.GetMilliSeconds());
  }
  return points;
}

TEST(RecordingIndexFile, EveryEntryFeedsItsSampleAndOffset) {
  zvmf_index_test::ScratchDir dir;
  const std::string path = dir.File("index.zvmf");
  std::vector<Bytes> entries;
  // This makes 51 entries, of which those at 0, 1000 and 2000 ms are key frames. The offset is
  // 1024 + 10 * ms, so the key frame at 1000 ms points to 11024 and a point taken from a
  // neighbouring frame would show a different number.
  for (int64_t ms = 0; ms <= 2000; ms += 40) {
    entries.push_back(EntryPacket(ms, ms % 1000 == 0, 1024 + static_cast<uint64_t>(ms) * 10));
  }
  const Bytes file = IndexFile(entries);
  // The stream is a temporary that closes at the end of the statement, so all bytes are in the
  // file before the load opens it.
  std::ofstream(path, std::ios::binary).write(file.data(), static_cast<std::streamsize>(file.size()));
  TinyIndex index;
  ASSERT_EQ(index.Initialize(TinyIndex::Params()), zvmaf::STATUS_SUCCESS);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(zvmaf::zvmf::Deserialize(path, index));
  // The index holds samples back for ordering, so the points are read only after Finish has
  // brought the last of them in.
  index.Finish();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(LoadedPoints(index.GetSeekIndex()),
            (std::vector<std::tuple<int32_t, int64_t, int64_t>>{{0, 1024, 0}, {0, 11024, 1000}, {0, 21024, 2000}}));
}

TEST(RecordingIndexFile, AMalformedFileStopsTheLoadWithItsReason) {
  zvmf_index_test::ScratchDir dir;
  // A key frame at time 0, which makes exactly one seek point. Put ahead of the damaged packet, it
  // shows that what was read before the damage is kept.
  const Bytes good = EntryPacket(0, true, 1024);
  RawPart shortOffset[4];
  shortOffset[0].data = zvmaf_zvmf_test::Serialized(zvmaf_zvmf_test::VideoDescMessage(90, true));
  shortOffset[1].data = "\x01\x02\x03\x04";
  RawPart noDesc[4];
  noDesc[1].data = OffsetBytes(5);
  RawPart notADesc[4];
  // Every byte has its high bit set, so the first protobuf varint never ends and the description
  // cannot be parsed.
  notADesc[0].data = "\xff\xff\xff\xff\xff";
  notADesc[1].data = OffsetBytes(5);
  RawPart unknownKind[4];
  // These bytes are well-formed protobuf and pass the parser; it is sample type 2 that gives no
  // sample. The load therefore fails one step later than with broken bytes, with the message that
  // ends in "protobuf" and not in "buffer".
  zvmaf::media::proto::SampleDesc unknown;
  unknown.set_sample_type(static_cast<zvmaf::media::proto::SampleType>(2));
  unknownKind[0].data = zvmaf_zvmf_test::Serialized(unknown);
  unknownKind[1].data = OffsetBytes(5);
  RawPart hugePart[4];
  hugePart[0].data = "x";
  // One byte is there and almost 4 GiB are claimed, so the length has to be checked against the
  // file before it is used.
  hugePart[0].claimedLength = 0xFFFFFFF0LL;
  RawPart fourHuge[4];
  for (RawPart& part : fourHuge) {
    part.data = "x";
    part.claimedLength = 0xFFFFFFFF;
  }
  RawPart badCRC[4];
  badCRC[0].data = zvmaf_zvmf_test::Serialized(zvmaf_zvmf_test::VideoDescMessage(90, true));
  badCRC[0].crcFromData = false;
  // The description would parse and the offset part is intact, so the mismatching CRC is the only
  // thing that can stop this entry.
  badCRC[0].crc = 0x12345678;
  badCRC[1].data = OffsetBytes(5);

  struct Case {
    const char* name;
    Bytes file;
    // Text that must occur somewhere on standard error; other lines may stand around it.
    const char* message;
    size_t pointsFed;  // by the good entry before the damage
  };
  const Case cases[] = {
      {"shorter than a header", Bytes(100, 'Z'), "Failed to read header.\n", 0},
      {"a recording, not an index",
       zvmaf_zvmf_test::FileHeaderBytes(FileIO::FILE_TYPE_RECORDING) + good,
       "Invalid file type. Expected 1229866072. Received 1515605318\n", 0},
      {"a media packet", IndexFile({good, EntryPacket(40, true, 2000, 1)}),
       "Data packet has wrong type. Expected: 4 Found: 1\n", 1},
      {"an offset of 4 bytes",
       IndexFile({good, zvmaf_zvmf_test::PacketBytes(4, shortOffset)}), "Invalid offset size.", 1},
      {"no description", IndexFile({good, zvmaf_zvmf_test::PacketBytes(4, noDesc)}),
       "Invalid sample description size.", 1},
      {"a description that does not parse",
       IndexFile({good, zvmaf_zvmf_test::PacketBytes(4, notADesc)}),
       "Unable to parse sample description buffer.\n", 1},
      {"a description of no known kind",
       IndexFile({good, zvmaf_zvmf_test::PacketBytes(4, unknownKind)}),
       "Unable to parse sample description protobuf.\n", 1},
      {"a part reaching past the end of the file",
       IndexFile({good, zvmaf_zvmf_test::PacketBytes(4, hugePart)}),
       "Failed to get packet data because: -1003\n", 1},
      {"four parts of 4 GiB", IndexFile({good, zvmaf_zvmf_test::PacketBytes(4, fourHuge)}),
       "Reach Past the End of the File", 1},
      {"a part failing its CRC", IndexFile({good, zvmaf_zvmf_test::PacketBytes(4, badCRC)}),
       "Failed to get packet data because: -13\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("bad.zvmf");
    // All rows write to the same path, so the old content is truncated; otherwise the tail of a
    // longer file would stay behind a shorter one.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(c.file.data(), static_cast<std::streamsize>(c.file.size()));
    // A new index for each row, so that points of an earlier row cannot be counted in this one.
    TinyIndex index;
    ASSERT_EQ(index.Initialize(TinyIndex::Params()), zvmaf::STATUS_SUCCESS);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
      // Nothing the file does not hold is asked for: under the cap a request for a forged
      // length would fail the load with an allocation message instead.
      const zvmaf_zvmf_test::AddressSpaceCap cap;
      EXPECT_FALSE(zvmaf::zvmf::Deserialize(path, index));
    }
    // Taken before Finish runs, so the text comes from the load alone.
    const std::string err = testing::internal::GetCapturedStderr();
    index.Finish();
    testing::internal::GetCapturedStdout();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    // Finish and the count work after a failed load as well: the entry before the damage gives 1,
    // and files refused at their header give 0.
    EXPECT_EQ(index.GetSeekIndex().GetNumPoints(SeekIndex::TYPE_ANY), c.pointsFed);
  }

  // Not initialized yet: a missing file fails at opening, before there is a sample to feed. The
  // same object is initialized below for the next load.
  TinyIndex index;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(zvmaf::zvmf::Deserialize(dir.File("absent.zvmf"), index));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Opening File Input: IO-ERROR\n"),
            std::string::npos);

  const std::string headerOnly = dir.File("empty-index.zvmf");
  const Bytes header = zvmaf_zvmf_test::FileHeaderBytes(FileIO::FILE_TYPE_INDEX);
  std::ofstream(headerOnly, std::ios::binary).write(header.data(), static_cast<std::streamsize>(header.size()));
  ASSERT_EQ(index.Initialize(TinyIndex::Params()), zvmaf::STATUS_SUCCESS);
  // A header without entries is a valid index of an empty recording, so the load succeeds with no
  // points. This differs from a file too short to hold a header, which fails.
  EXPECT_TRUE(zvmaf::zvmf::Deserialize(headerOnly, index));
  index.Finish();
  EXPECT_EQ(index.GetSeekIndex().GetNumPoints(SeekIndex::TYPE_ANY), 0u);
}

// Describes an audio sample of program 1 in the 1/90000 timebase, so 2010 ms becomes 180900 ticks.
zvmaf::media::proto::SampleDesc AudioDescMessage(int64_t ms) {
  zvmaf::media::proto::SampleDesc desc;
  desc.set_sample_type(zvmaf::media::proto::SAMPLE_TYPE_AUDIO);
  desc.mutable_program_id()->set_program_number(1);
  desc.mutable_program_id()->set_program_id(257);
  desc.mutable_program_id()->set_pmt_program_id(4096);
  auto* audio = desc.mutable_audio_desc();
  audio->set_audio_type(zvmaf::media::proto::AUDIO_TYPE_MPEG1_LAYER2);
  audio->mutable_presentation_timestamp()->set_ticks(ms * 90);
  audio->mutable_presentation_timestamp()->mutable_timebase()->set_num(1);
  audio->mutable_presentation_timestamp()->mutable_timebase()->set_den(90000);
  return desc;
}

TEST(RecordingIndexFile, LoadingRebuildsTheSeekPointsAndThePmtChangesOfARecording) {
  zvmf_index_test::ScratchDir dir;
  TinyIndex::Params params;
  params.recordingPath = dir.File("rec.zvmf");
  params.indexPath = dir.File("rec.index.zvmf");
  params.seekIndexPath = dir.File("rec.zvsi");
  params.pmtIndexPath = dir.File("rec.zvpi");
  {
    // The block ends the muxer's life before anything reads the files; the recording and the index
    // come from the same Mux calls and so belong together.
    zvmaf::SharedPointer<zvmaf::zvmf::Muxer> muxer;
    zvmaf::zvmf::Muxer::OpenParams open;
    open.filename = params.recordingPath;
    open.indexFilename = params.indexPath;
    ASSERT_EQ(zvmaf::zvmf::Muxer::Create(muxer, open), zvmaf::STATUS_SUCCESS);
    zvmaf::media::MutableSample pat, pmt0, pmt1;
    ASSERT_TRUE(pat.NewPAT(zvmaf_zvmf_test::PatMessage()));
    ASSERT_TRUE(pmt0.NewPMT(zvmaf_zvmf_test::PmtMessage(0)));
    ASSERT_TRUE(pmt1.NewPMT(zvmaf_zvmf_test::PmtMessage(1)));
    testing::internal::CaptureStdout();
    EXPECT_EQ(muxer->Mux(pat), zvmaf::STATUS_SUCCESS);
    EXPECT_EQ(muxer->Mux(pmt0), zvmaf::STATUS_SUCCESS);
    // This makes 101 video frames from 0 to 4000 ms, with a key frame at each full second and so
    // five in all.
    for (int64_t ms = 0; ms <= 4000; ms += 40) {
      // The second PMT goes in just ahead of the key frame at 2000 ms. It announces a second
      // stream, which the audio samples from here on stand for.
      if (ms == 2000) {
        EXPECT_EQ(muxer->Mux(pmt1), zvmaf::STATUS_SUCCESS);
      }
      zvmaf::media::MutableSample video;
      ASSERT_TRUE(video.NewMediaSample(zvmaf_zvmf_test::VideoDescMessage(ms * 90, ms % 1000 == 0)));
      EXPECT_EQ(muxer->Mux(video), zvmaf::STATUS_SUCCESS);
      if (ms >= 2000) {
        zvmaf::media::MutableSample audio;
        ASSERT_TRUE(audio.NewMediaSample(AudioDescMessage(ms + 10)));
        EXPECT_EQ(muxer->Mux(audio), zvmaf::STATUS_SUCCESS);
      }
    }
    // Both files are read back below, so they have to be complete and closed by now.
    EXPECT_EQ(muxer->Close(), zvmaf::STATUS_SUCCESS);
    testing::internal::GetCapturedStdout();
  }

  // Where each packet of the recording begins, read back through the demuxer.
  std::vector<int64_t> pmtOffsets;
  std::vector<int64_t> keyFrameOffsets;
  {
    zvmaf::zvmf::DeMuxer demuxer;
    zvmaf::zvmf::DeMuxer::OpenParams open;
    open.filename = params.recordingPath;
    testing::internal::CaptureStdout();
    ASSERT_EQ(demuxer.Open(open), zvmaf::STATUS_SUCCESS);
    for (;;) {
      // The position is taken before the read because GetSample moves on behind the packet. It is
      // the packet's start, the same value that the index keeps as its file offset.
      const int64_t at = demuxer.Tell();
      zvmaf::zvmf::DeMuxer::Output out;
      // Any failure ends the loop, not just the end of the file, so the counts asserted below are
      // what shows that the whole recording was read.
      if (demuxer.GetSample(out) != zvmaf::STATUS_SUCCESS) break;
      if (out.sample.IsPMT()) pmtOffsets.push_back(at);
      const auto* desc = out.sample.GetSampleDesc();
      // Samples that are tables have no sample description, so the pointer is tested before it is
      // used.
      if (desc != nullptr && desc->IsVideo() && desc->GetVideoSampleDesc()->IsKeyFrame()) {
        keyFrameOffsets.push_back(at);
      }
    }
    testing::internal::GetCapturedStdout();
  }
  // Assertions that stop the test, since the comparisons below index these vectors without further
  // checks.
  ASSERT_EQ(pmtOffsets.size(), 2u);
  ASSERT_EQ(keyFrameOffsets.size(), 5u);

  TinyIndex index;
  ASSERT_EQ(index.Initialize(params), zvmaf::STATUS_SUCCESS);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(index.LoadIndexes());
  const std::string out = testing::internal::GetCapturedStdout();
  // LoadIndexes does its work before it returns, so no waiting is needed here.
  EXPECT_FALSE(index.IsLoading());
  EXPECT_NE(out.find("Adding PMT with 1 streams\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Adding PMT with 2 streams\n"), std::string::npos) << out;

  const SeekIndex& seek = index.GetSeekIndex();
  ASSERT_EQ(seek.GetNumPoints(SeekIndex::TYPE_KEY_FRAME), 5u);
  for (int64_t i = 0; i < 5; ++i) {
    // Ties the two ways of finding a packet together: the offset that went through the index file
    // must equal the one the demuxer reported for the same key frame.
    EXPECT_EQ(seek.GetPoint(i).fileOffset, keyFrameOffsets[i]) << i;
    EXPECT_EQ(seek.GetPoint(i).position, i * 1000) << i;
  }
  // Every sample, the last two seconds held for ordering included, counts in the duration.
  EXPECT_EQ(seek.GetEndPosition(), 4000);
  const auto& pmts = index.GetPmtIndex();
  ASSERT_EQ(pmts.GetNumChanges(), 2u);
  // The change is placed at the PMT's own packet and not at the key frame after it, so reading
  // from there delivers the table before the samples that need it.
  EXPECT_EQ(pmts.GetChange(0).fileOffset, pmtOffsets[0]);
  EXPECT_EQ(pmts.GetChange(1).fileOffset, pmtOffsets[1]);
  EXPECT_EQ(pmts.GetChange(1).pmt.GetNumStreams(), 2);
  // Loading reads the side files' paths but writes none of them.
  EXPECT_FALSE(zvmf_index_test::FileExists(params.seekIndexPath));
  EXPECT_FALSE(zvmf_index_test::FileExists(params.pmtIndexPath));
}

// A missing index file, or none named at all, is an answer: the load fails with its reason.
TEST(RecordingIndexFile, AFailedLoadClosesTheRecordingAndEndsLoading) {
  zvmf_index_test::ScratchDir dir;
  const struct {
    std::string indexPath;
    const char* reason;
  } rows[] = {
      {dir.File("absent.index.zvmf"), "Opening File Input: "},
      {"", "No Index File Path Given.\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.indexPath);
    TinyIndex::Params params;
    // The recording does not exist in either row, but the reason that must be reported is the one
    // about the index file.
    params.recordingPath = dir.File("absent.zvmf");
    params.indexPath = row.indexPath;
    TinyIndex index;
    // Initialize succeeds with paths that are missing or empty; they first matter when LoadIndexes
    // uses them.
    ASSERT_EQ(index.Initialize(params), zvmaf::STATUS_SUCCESS);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(index.LoadIndexes());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(row.reason), std::string::npos) << err;
    EXPECT_NE(err.find("Failed to deserialize the ZVMF index.\n"), std::string::npos) << err;
    // The loading state has to end on failure too, or a caller waiting for it would never go on.
    EXPECT_FALSE(index.IsLoading());
  }
}

}  // namespace
