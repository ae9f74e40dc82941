// The recording layout against an outside reference: tests/golden/recording.zvmf was made
// from the layout's field tables by tests/golden/make_golden_recording.py (no reader of ours
// involved). The muxer, given the same UUID and samples, must write it byte for byte, and
// the demuxer must read those samples back from it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/zvmf/tests/zvmaf_zvmf_recording_fixture.h"
#include "zvmaf/zvmf/zvmaf_zvmf_demuxer.h"
#include "zvmaf/zvmf/zvmaf_zvmf_muxer.h"
#include "zvmaf_command.h"

namespace {

using namespace zvmaf_zvmf_test;

const char kGoldenUuid[] = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kGoldenRecording = std::string(ZVMF_GOLDEN_DIR) + "/recording.zvmf";

// The samples the script's packets hold, in order.
std::vector<zvmaf::media::Sample> GoldenSamples() {
  return {zvmaf::media::MutableSample(PatMessage()), zvmaf::media::MutableSample(PmtMessage(0)),
          VideoSample(0, true, "golden frame 0", "avcC"), VideoSample(3600, false, "golden frame 1"),
          VideoSample(7200, false, "")};
}

class ZvmfGoldenTest : public RecordingFixture {};

TEST_F(ZvmfGoldenTest, TheMuxerWritesTheReferenceRecording) {
  zvmaf::zvmf::Muxer::OpenParams params;
  params.filename = Path("golden.zvmf");
  params.uuid = kGoldenUuid;
  zvmaf::SharedPointer<zvmaf::zvmf::Muxer> muxer;
  ASSERT_EQ(zvmaf::zvmf::Muxer::Create(muxer, params), zvmaf::STATUS_SUCCESS);
  for (const zvmaf::media::Sample& sample : GoldenSamples()) ASSERT_EQ(muxer->Mux(sample), zvmaf::STATUS_SUCCESS);
  muxer->Close();
  const Bytes reference = Read(kGoldenRecording);
  ASSERT_FALSE(reference.empty()) << kGoldenRecording;
  const Bytes written = Read(Path("golden.zvmf"));
  ASSERT_EQ(written.size(), reference.size());
  for (size_t i = 0; i < written.size(); ++i) {
    ASSERT_EQ(written[i], reference[i]) << "first difference at byte " << i;
  }
}

TEST_F(ZvmfGoldenTest, TheDemuxerReadsTheReferenceRecording) {
  zvmaf::zvmf::DeMuxer demuxer;
  zvmaf::zvmf::DeMuxer::OpenParams params;
  params.filename = kGoldenRecording;
  testing::internal::CaptureStdout();
  ASSERT_EQ(demuxer.Open(params), zvmaf::STATUS_SUCCESS);
  EXPECT_NE(testing::internal::GetCapturedStdout().find(kGoldenUuid), std::string::npos);
  for (const zvmaf::media::Sample& expected : GoldenSamples()) {
    zvmaf::zvmf::DeMuxer::Output out;
    ASSERT_EQ(demuxer.GetSample(out), zvmaf::STATUS_SUCCESS);
    EXPECT_EQ(out.sample.GetKind(), expected.GetKind());
    EXPECT_EQ(out.sample.GetMetaDataCount(), expected.GetMetaDataCount());
    if (!expected.IsMediaSample()) continue;
    EXPECT_EQ(out.sample.GetDecodeTimeStamp90KHz(), expected.GetDecodeTimeStamp90KHz());
    EXPECT_EQ(out.sample.GetVideoSampleDesc()->IsKeyFrame(), expected.GetVideoSampleDesc()->IsKeyFrame());
    ASSERT_EQ(out.sample.GetSampleBufferSize(), expected.GetSampleBufferSize());
    EXPECT_EQ(std::string(static_cast<const char*>(out.sample.GetSampleBuffer()), out.sample.GetSampleBufferSize()),
              std::string(static_cast<const char*>(expected.GetSampleBuffer()), expected.GetSampleBufferSize()));
  }
  zvmaf::zvmf::DeMuxer::Output out;
  EXPECT_EQ(demuxer.GetSample(out), zvmaf::STATUS_EOS);
}

// The schema compiler, not our parser, reads a media packet's part 0 as a description.
TEST_F(ZvmfGoldenTest, AMediaPartZeroIsASampleDescriptionToTheSchemaCompiler) {
  const Bytes reference = Read(kGoldenRecording);
  // The third packet is the first media sample: walk the two table packets.
  size_t at = 1024;
  for (int packet = 0; packet < 2; ++packet) {
    uint32_t length0 = 0;
    for (int b = 3; b >= 0; --b) length0 = (length0 << 8) | static_cast<uint8_t>(reference[at + 8 + b]);
    at += 36 + 12 + length0;
  }
  ASSERT_EQ(reference[at + 7], 1);
  uint32_t length0 = 0;
  for (int b = 3; b >= 0; --b) length0 = (length0 << 8) | static_cast<uint8_t>(reference[at + 8 + b]);
  const Bytes part0 = reference.substr(at + 36 + 8, length0);
  const zvmaf_test::CommandResult decoded =
      zvmaf_test::RunCommand(std::string("protoc -I ") + ZVMF_SCHEMA_DIR +
                                 " --decode=zvmaf.media.proto.SampleDesc media/zvmaf_media.proto 2>&1",
                             part0);
  ASSERT_EQ(decoded.exitCode, 0) << decoded.out;
  EXPECT_NE(decoded.out.find("sample_type: SAMPLE_TYPE_VIDEO"), std::string::npos) << decoded.out;
  EXPECT_NE(decoded.out.find("key_frame: true"), std::string::npos) << decoded.out;
  EXPECT_NE(decoded.out.find("program_id: 256"), std::string::npos) << decoded.out;
}

}  // namespace
