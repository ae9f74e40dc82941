// The index files against outside references: tests/golden/index.zvmf, seek-index.zvsi and
// pmt-index.zvpi were made from the layouts' field tables by
// tests/golden/make_golden_indexes.py (zlib's CRC-32 for the side files, no code of ours
// involved) for the samples of the reference recording. The muxer, given the same UUID and
// samples, must write them byte for byte, and the readers must read them back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/zvmf/tests/zvmaf_zvmf_recording_fixture.h"
#include "zvmaf/zvmf/zvmaf_zvmf_file_index_io.h"
#include "zvmaf/zvmf/zvmaf_zvmf_file_index_tiny.h"
#include "zvmaf/zvmf/zvmaf_zvmf_muxer.h"
#include "zvmaf/zvmf/zvmaf_zvmf_pmt_index.h"
#include "zvmaf/zvmf/zvmaf_zvmf_seek_index.h"

namespace {

using zvmaf::zvmf::PmtIndex;
using zvmaf::zvmf::SeekIndex;

const std::string kIndexGoldenDir = ZVMF_GOLDEN_DIR;
// Where the key frame's and the PMT's packets begin in the reference recording.
constexpr int64_t kGoldenKeyFrameOffset = 0x4AA;
// The two offsets follow from the container layout: the file header takes 1024 bytes, so the PAT
// packet runs from 0x400 to 0x43A, which is 58 bytes, and the PMT packet fills the 112 bytes up to
// 0x4AA.
constexpr int64_t kGoldenPmtOffset = 0x43A;

class ZvmfIndexGoldenTest : public zvmaf_zvmf_test::RecordingFixture {};

// Both sides are compared after Close, because the seek and PMT side files are written when the
// muxer ends.
TEST_F(ZvmfIndexGoldenTest, TheMuxerWritesTheReferenceIndexFiles) {
  zvmaf::zvmf::Muxer::OpenParams params;
  params.filename = Path("golden.zvmf");
  params.indexFilename = Path("index.zvmf");
  params.seekIndexFilename = Path("seek-index.zvsi");
  params.pmtIndexFilename = Path("pmt-index.zvpi");
  // The UUID is stored in the written files, so it must equal the one the references were made
  // with, or the byte comparison fails.
  params.uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
  zvmaf::SharedPointer<zvmaf::zvmf::Muxer> muxer;
  ASSERT_EQ(zvmaf::zvmf::Muxer::Create(muxer, params), zvmaf::STATUS_SUCCESS);
  using namespace zvmaf_zvmf_test;
  // The list repeats the reference recording's samples in their order. Times are 90 kHz ticks, so
  // the three video samples lie at 0, 40 and 80 ms. A changed time, payload or order here needs
  // new reference files.
  const std::vector<zvmaf::media::Sample> samples = {
      zvmaf::media::MutableSample(PatMessage()), zvmaf::media::MutableSample(PmtMessage(0)),
      VideoSample(0, true, "golden frame 0", "avcC"), VideoSample(3600, false, "golden frame 1"),
      VideoSample(7200, false, "")};
  testing::internal::CaptureStdout();
  for (const zvmaf::media::Sample& sample : samples) ASSERT_EQ(muxer->Mux(sample), zvmaf::STATUS_SUCCESS);
  muxer->Close();
  testing::internal::GetCapturedStdout();
  for (const char* name : {"index.zvmf", "seek-index.zvsi", "pmt-index.zvpi"}) {
    SCOPED_TRACE(name);
    const Bytes reference = Read(kIndexGoldenDir + "/" + name);
    ASSERT_FALSE(reference.empty());
    const Bytes written = Read(Path(name));
    // Equal sizes are established first, so the loop can index both buffers, and a mismatch stops
    // at its first differing byte.
    ASSERT_EQ(written.size(), reference.size());
    for (size_t i = 0; i < written.size(); ++i) {
      ASSERT_EQ(written[i], reference[i]) << "first difference at byte " << i;
    }
  }
}

TEST_F(ZvmfIndexGoldenTest, TheReadersReadTheReferenceIndexFiles) {
  SeekIndex seek;
  SeekIndex::OpenParams seekParams;
  seekParams.path = kIndexGoldenDir + "/seek-index.zvsi";
  seekParams.mode = SeekIndex::READ;
  testing::internal::CaptureStdout();
  ASSERT_EQ(seek.Open(seekParams), zvmaf::STATUS_SUCCESS);
  ASSERT_EQ(seek.GetNumPoints(SeekIndex::TYPE_ANY), 1u);
  // The end position is in milliseconds: the last video sample is at 7200 ticks, and 7200 / 90 is
  // 80.
  EXPECT_EQ(seek.GetEndPosition(), 80);
  const zvmaf::zvmf::SeekPoint point = seek.GetPoint(0);
  EXPECT_EQ(point.type, SeekIndex::TYPE_KEY_FRAME);
  EXPECT_EQ(point.position, 0);
  EXPECT_EQ(point.fileOffset, kGoldenKeyFrameOffset);
  EXPECT_TRUE(point.timeStamp.IsIdentical(zvmaf::TimeStamp(0, 1, 90000)));

  PmtIndex pmts;
  PmtIndex::OpenParams pmtParams;
  pmtParams.path = kIndexGoldenDir + "/pmt-index.zvpi";
  pmtParams.mode = PmtIndex::READ;
  ASSERT_EQ(pmts.Open(pmtParams), zvmaf::STATUS_SUCCESS);
  ASSERT_EQ(pmts.GetNumChanges(), 1u);
  // The offset is a place in the recording, not in the PMT index file it was read from.
  EXPECT_EQ(pmts.GetChange(0).fileOffset, kGoldenPmtOffset);
  EXPECT_TRUE(zvmaf::media::PMT::IsEqual(pmts.GetChange(0).pmt,
                                          zvmaf::media::PMT(zvmaf_zvmf_test::PmtMessage(0))));

  zvmaf::zvmf::TinyIndex tiny;
  ASSERT_EQ(tiny.Initialize(zvmaf::zvmf::TinyIndex::Params()), zvmaf::STATUS_SUCCESS);
  // Deserialize fills the index from the entry file, and Finish comes before the points and the
  // end are read from it.
  EXPECT_TRUE(zvmaf::zvmf::Deserialize(kIndexGoldenDir + "/index.zvmf", tiny));
  tiny.Finish();
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(tiny.GetSeekIndex().GetNumPoints(SeekIndex::TYPE_ANY), 1u);
  // The same key frame must come out of both index forms with the same recording offset.
  EXPECT_EQ(tiny.GetSeekIndex().GetPoint(0).fileOffset, kGoldenKeyFrameOffset);
  EXPECT_EQ(tiny.GetEndPositionMS(), 80);
}

}  // namespace
