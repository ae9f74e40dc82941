// Writing recordings: the recording and index-file bytes, what each sample kind puts into
// a packet, what a failed sample costs, the side files at the end and on the clock, and an
// FFmpeg-written transport stream recorded and read back packet for packet.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/media/zvmaf_media_psi.h"
#include "zvmaf/zvmf/tests/zvmaf_zvmf_recording_fixture.h"
#include "zvmaf/zvmf/zvmaf_zvmf_demuxer.h"
#include "zvmaf/zvmf/zvmaf_zvmf_demuxer2.h"
#include "zvmaf/zvmf/zvmaf_zvmf_muxer.h"
#include "zvmaf/zvmf/zvmaf_zvmf_pmt_index.h"
#include "zvmaf/zvmf/zvmaf_zvmf_seek_index.h"
#include "zvmaf_command.h"
#include "zvmaf_manual_clock.h"

namespace {

using zvmaf::zvmf::FileIO;
using zvmaf::zvmf::Muxer;
using namespace zvmaf_zvmf_test;

const char kMuxerTestUuid[] = "6fa459ea-ee8a-3ca4-894e-db77e160355e";

// Reads a little-endian number from the highest byte down, so 78 56 34 12 gives 0x12345678. The
// cast to uint8_t matters because a plain char may be signed, and a byte such as 0x80 would then
// spread ones over the upper bits. The caller must keep offset + 4 within the buffer.
uint32_t MuxedU32At(const Bytes& bytes, size_t offset) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes[offset + i]);
  return value;
}
uint64_t MuxedU64At(const Bytes& bytes, size_t offset) {
  return uint64_t(MuxedU32At(bytes, offset)) | (uint64_t(MuxedU32At(bytes, offset + 4)) << 32);
}

// The packets of a container file, walked by their header lengths.
struct MuxedPacket {
  // Where the packet's header starts in the file, which is the number that index entries and seek
  // points store.
  size_t offset;
  uint8_t type;
  uint64_t sequence;
  // Payload sizes of the four parts, without the 12 bytes of framing around each part; 0 means the
  // part is absent.
  uint32_t length[4];
};
// Steps from header to header, relying on the lengths alone. A part with data takes 8 bytes before
// its payload and 4 after it, while an empty part takes none. With lengths 10, 0, 0, 0 a packet is
// 36 + 12 + 10 = 58 bytes long.
std::vector<MuxedPacket> WalkMuxedPackets(const Bytes& file) {
  std::vector<MuxedPacket> packets;
  size_t at = 1024;
  while (at + 36 <= file.size()) {
    MuxedPacket p{at, static_cast<uint8_t>(file[at + 7]), MuxedU64At(file, at + 24), {}};
    EXPECT_EQ(file.substr(at, 4), "ZVPK") << at;
    at += 36;
    for (int i = 0; i < 4; ++i) {
      // The length fields are read relative to p.offset, because at already moves on through the
      // parts.
      p.length[i] = MuxedU32At(file, p.offset + 8 + 4 * i);
      if (p.length[i] != 0) at += 12 + p.length[i];
    }
    packets.push_back(p);
  }
  // The walk must land exactly on the end of the file, so a cut packet or stray bytes after the
  // last one are reported here, in whichever test called.
  EXPECT_EQ(at, file.size());
  return packets;
}

zvmaf::media::MutableSample PatSample() { return zvmaf::media::MutableSample(PatMessage()); }
zvmaf::media::MutableSample PmtSample(int32_t version = 0) { return zvmaf::media::MutableSample(PmtMessage(version)); }

class ZvmfMuxerTest : public RecordingFixture {
 protected:
  // Every call gives new parameters with the same recording name, so tests that open several
  // muxers in turn write to the same path and must read the file before the next one starts.
  Muxer::OpenParams Params() {
    Muxer::OpenParams params;
    params.filename = Path("r.zvmf");
    params.uuid = kMuxerTestUuid;
    return params;
  }
};

// Compares the two files with each other. The PAT and PMT become packets of the recording but get
// no index entry, so entry i belongs to packet 2 + i.
TEST_F(ZvmfMuxerTest, WritesTheRecordingAndAnIndexEntryPerMediaSample) {
  Muxer::OpenParams params = Params();
  params.indexFilename = Path("r.idx");
  zvmaf::SharedPointer<Muxer> muxer;
  ASSERT_EQ(Muxer::Create(muxer, params), zvmaf::STATUS_SUCCESS);
  ASSERT_EQ(muxer->Mux(PatSample()), zvmaf::STATUS_SUCCESS);
  ASSERT_EQ(muxer->Mux(PmtSample()), zvmaf::STATUS_SUCCESS);
  ASSERT_EQ(muxer->Mux(VideoSample(0, true, "frame one")), zvmaf::STATUS_SUCCESS);
  ASSERT_EQ(muxer->Mux(VideoSample(3000, false, "")), zvmaf::STATUS_SUCCESS);
  ASSERT_EQ(muxer->Close(), zvmaf::STATUS_SUCCESS);

  const Bytes recording = Read(Path("r.zvmf"));
  ASSERT_GE(recording.size(), 1024u);
  EXPECT_EQ(recording.substr(0, 4), "ZVMF");
  EXPECT_EQ(recording.substr(8, 4), "FMVZ");
  EXPECT_EQ(recording.substr(12, 36), kMuxerTestUuid);
  // The last four of the 1024 header bytes hold the CRC of the 1020 bytes before them.
  EXPECT_EQ(MuxedU32At(recording, 1020), MpegCRC(recording, 0, 1020));
  const std::vector<MuxedPacket> packets = WalkMuxedPackets(recording);
  ASSERT_EQ(packets.size(), 4u);
  // Packet types in the order muxed: 2 for the PAT, 3 for the PMT and 1 for each media sample.
  // Index entries use type 4.
  const uint8_t types[] = {2, 3, 1, 1};
  for (size_t i = 0; i < packets.size(); ++i) {
    // The sequence number counts packets of all types from 0. The index file has its own count,
    // checked further down.
    EXPECT_EQ(packets[i].sequence, i);
    EXPECT_EQ(packets[i].type, types[i]);
    EXPECT_EQ(recording[packets[i].offset + 5], 1) << "data version";
  }
  EXPECT_EQ(packets[2].length[1], 9u);
  EXPECT_EQ(packets[3].length[1], 0u) << "no payload, no part 1";

  const Bytes index = Read(Path("r.idx"));
  EXPECT_EQ(index.substr(8, 4), "XDNI");
  EXPECT_EQ(index.substr(12, 36), kMuxerTestUuid);
  const std::vector<MuxedPacket> entries = WalkMuxedPackets(index);
  ASSERT_EQ(entries.size(), 2u);
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].type, 4);
    EXPECT_EQ(entries[i].sequence, i);
    ASSERT_EQ(entries[i].length[1], 8u);
    // Part 1 of an entry: 'D','A','T',1, CRC, the offset.
    const size_t part1 = entries[i].offset + 36 + 12 + entries[i].length[0] + 8;
    EXPECT_EQ(MuxedU64At(index, part1), packets[2 + i].offset);
    EXPECT_EQ(recording.substr(packets[2 + i].offset, 4), "ZVPK");
    // Part 0 holds the same description bytes as the recording's packet.
    EXPECT_EQ(index.substr(entries[i].offset + 44, entries[i].length[0]),
              recording.substr(packets[2 + i].offset + 44, packets[2 + i].length[0]));
  }
}

// Writes one sample per case and reads it back through the demuxer. Part 3 carries the metadata,
// and it must be missing both when metadata is switched off and when stripping the extradata
// leaves no entries, not be present and empty.
TEST_F(ZvmfMuxerTest, SamplesReadBackWithTheirDescriptionPayloadAndMetaData) {
  struct Case {
    const char* name;
    bool writeMetaData;
    bool strip;
    std::string extraData;
    int entriesBack;
  } cases[] = {
      {"metadata written", true, false, "avcC", 1},
      {"metadata not written", false, false, "avcC", 0},
      {"only extradata, stripped", true, true, "avcC", 0},
      {"no metadata", true, false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Muxer::OpenParams params = Params();
    params.writeMetaData = c.writeMetaData;
    params.stripFFmpegExtraData = c.strip;
    zvmaf::SharedPointer<Muxer> muxer;
    ASSERT_EQ(Muxer::Create(muxer, params), zvmaf::STATUS_SUCCESS);
    // 70000 bytes do not fit a 16-bit length, so a size cut down to 65535 or less anywhere on the
    // way would show.
    const std::string payload(70000, 'v');
    ASSERT_EQ(muxer->Mux(VideoSample(123456, true, payload, c.extraData)), zvmaf::STATUS_SUCCESS);
    // Releasing the muxer without calling Close must finish the file too, since it is read in the
    // next statement.
    muxer.reset();
    const std::vector<MuxedPacket> packets = WalkMuxedPackets(Read(Path("r.zvmf")));
    ASSERT_EQ(packets.size(), 1u);
    // The length in the file and the count from the demuxer are both checked, so an entry lost in
    // writing can be told from one lost in reading.
    EXPECT_EQ(packets[0].length[3] != 0, c.entriesBack != 0) << "part 3 only with entries to keep";

    zvmaf::zvmf::DeMuxer demuxer;
    zvmaf::zvmf::DeMuxer::OpenParams open;
    open.filename = Path("r.zvmf");
    testing::internal::CaptureStdout();
    ASSERT_EQ(demuxer.Open(open), zvmaf::STATUS_SUCCESS);
    testing::internal::GetCapturedStdout();
    zvmaf::zvmf::DeMuxer::Output out;
    ASSERT_EQ(demuxer.GetSample(out), zvmaf::STATUS_SUCCESS);
    EXPECT_TRUE(out.sample.IsVideo());
    EXPECT_EQ(out.sample.GetDecodeTimeStamp90KHz(), 123456);
    EXPECT_EQ(out.sample.GetPID(), 256);
    ASSERT_NE(out.sample.GetVideoSampleDesc(), nullptr);
    EXPECT_TRUE(out.sample.GetVideoSampleDesc()->IsKeyFrame());
    ASSERT_EQ(out.sample.GetSampleBufferSize(), payload.size());
    EXPECT_EQ(std::string(static_cast<const char*>(out.sample.GetSampleBuffer()), payload.size()), payload);
    EXPECT_EQ(out.sample.GetMetaDataCount(), c.entriesBack);
  }
}

// A sample that cannot be written fails its own call and leaves the muxer usable. The single
// packet found at the end proves that the refused samples left no partial bytes behind.
TEST_F(ZvmfMuxerTest, RefusedSamplesWriteNothingAndTheMuxerGoesOn) {
  zvmaf::media::MutableSample bare;
  // This sample has a buffer of bytes but no sample description, so it fails when the description
  // is converted for part 0.
  ASSERT_TRUE(zvmaf::media::CreateSampleBuffer(bare, "bytes", 5, 16, 0));
  struct Case {
    const char* name;
    zvmaf::media::Sample sample;
    zvmaf::Status status;
    const char* message;
  } cases[] = {
      {"empty handle", zvmaf::media::Sample(), zvmaf::STATUS_NULL_POINTER_DEREFERENCE, ""},
      {"sample buffer", bare, zvmaf::STATUS_INVALID_STATE, "Converting SampleDesc to Protobuf.\n"},
  };
  zvmaf::SharedPointer<Muxer> muxer;
  ASSERT_EQ(Muxer::Create(muxer, Params()), zvmaf::STATUS_SUCCESS);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    EXPECT_EQ(muxer->Mux(c.sample), c.status);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(c.message), std::string::npos);
  }
  ASSERT_EQ(muxer->Mux(VideoSample(0, true, "x")), zvmaf::STATUS_SUCCESS);
  muxer->Close();
  // After Close the muxer object still exists, but it takes no more samples and gives out no seek
  // index.
  EXPECT_EQ(muxer->Mux(VideoSample(0, true, "x")), zvmaf::STATUS_UNINITIALIZED);
  EXPECT_EQ(muxer->GetSeekIndex(), nullptr);
  EXPECT_EQ(WalkMuxedPackets(Read(Path("r.zvmf"))).size(), 1u);
}

// Each case breaks one of the files to open, and the printed message tells which one failed. The
// report and index cases use a valid recording path, so opening has to get past the recording
// before it fails.
TEST_F(ZvmfMuxerTest, OpenFailuresLeaveNoMuxer) {
  struct Case {
    const char* name;
    std::string filename;
    std::string report;
    std::string index;
    const char* message;
  } cases[] = {
      {"no filename", "", "", "", "Opening ZVMF FileIO.\n"},
      {"recording folder missing", Path("none/r.zvmf"), "", "", "Opening ZVMF FileIO.\n"},
      {"report folder missing", Path("r.zvmf"), Path("none/r.txt"), "", "Opening Report File.\n"},
      {"index folder missing", Path("r.zvmf"), "", Path("none/r.idx"), "Opening ZVMF Index FileIO.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvmaf::SharedPointer<Muxer> muxer;
    testing::internal::CaptureStderr();
    EXPECT_NE(Muxer::Create(muxer, c.filename, c.report, c.index), zvmaf::STATUS_SUCCESS);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(c.message), std::string::npos);
    // The caller's handle must stay empty after a failure, so a muxer with part of its files open
    // is not handed out.
    EXPECT_FALSE(muxer.HasObject());
  }
}

// A report that can no longer be written does not cost the index its entry.
TEST_F(ZvmfMuxerTest, AFailedReportWriteStillIndexesThePacket) {
  Muxer::OpenParams params = Params();
  // On Linux this device opens normally, but writes to it fail as if the disk were full, so the
  // muxer is created and the error comes later, during muxing.
  params.reportFilename = "/dev/full";
  params.indexFilename = Path("r.idx");
  zvmaf::SharedPointer<Muxer> muxer;
  ASSERT_EQ(Muxer::Create(muxer, params), zvmaf::STATUS_SUCCESS);
  int muxed = 0;
  zvmaf::Status status = zvmaf::STATUS_SUCCESS;
  testing::internal::CaptureStderr();
  // Report text may sit in a buffer, so the error can appear many samples after the first; the
  // loop goes on until Mux returns it. The increment runs after the failing call too, so muxed
  // includes the sample whose report line was lost.
  for (; muxed < 2000 && status == zvmaf::STATUS_SUCCESS; ++muxed) {
    status = muxer->Mux(VideoSample(muxed * 3000, true, std::string(100, 'r')));
  }
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_NE(status, zvmaf::STATUS_SUCCESS) << "the report never failed";
  EXPECT_NE(err.find("Writing Report File.\n"), std::string::npos);
  muxer.reset();
  // Both files must hold muxed packets, the failing sample's included: Mux returned an error for
  // the report, yet the packet and its index entry were written.
  EXPECT_EQ(WalkMuxedPackets(Read(Path("r.zvmf"))).size(), size_t(muxed));
  EXPECT_EQ(WalkMuxedPackets(Read(Path("r.idx"))).size(), size_t(muxed));
}

// Follows the offsets in the side files back to the packets of the recording, including one PMT
// that never became a packet.
TEST_F(ZvmfMuxerTest, SideFilesAreWrittenAtCloseAndPmtsAtTheirPacketOffsets) {
  bool interrupt = false;
  Muxer::OpenParams params = Params();
  params.seekIndexFilename = Path("r.zvsi");
  params.pmtIndexFilename = Path("r.zvpi");
  // The callback reads the local flag by reference, so the test can switch the interruption on and
  // off while the muxer is open. The flag is declared before the muxer and so outlives it.
  params.interruptCallback = [&] { return interrupt; };
  zvmaf::SharedPointer<Muxer> muxer;
  ASSERT_EQ(Muxer::Create(muxer, params), zvmaf::STATUS_SUCCESS);
  EXPECT_NE(muxer->GetSeekIndex(), nullptr);
  ASSERT_EQ(muxer->Mux(PatSample()), zvmaf::STATUS_SUCCESS);
  ASSERT_EQ(muxer->Mux(PmtSample(0)), zvmaf::STATUS_SUCCESS);
  for (int i = 0; i < 30; ++i) {
    // Frames are 40 ms apart, and frames 0, 10 and 20 are the key frames.
    ASSERT_EQ(muxer->Mux(VideoSample(i * 3600, i % 10 == 0, std::string(50, 'k'))), zvmaf::STATUS_SUCCESS);
  }
  // A PMT whose packet cannot be written is still indexed where that packet would begin.
  interrupt = true;
  testing::internal::CaptureStderr();
  EXPECT_EQ(muxer->Mux(PmtSample(1)), zvmaf::STATUS_INTERRUPTED);
  testing::internal::GetCapturedStderr();
  interrupt = false;
  struct stat info;
  EXPECT_NE(::stat(Path("r.zvsi").c_str(), &info), 0) << "no side file before the end";
  muxer->Close();
  const std::vector<MuxedPacket> packets = WalkMuxedPackets(Read(Path("r.zvmf")));
  // One PAT, one PMT and 30 video samples; the interrupted PMT adds nothing.
  ASSERT_EQ(packets.size(), 32u);

  zvmaf::zvmf::PmtIndex pmts;
  zvmaf::zvmf::PmtIndex::OpenParams read;
  read.path = Path("r.zvpi");
  read.mode = zvmaf::zvmf::PmtIndex::READ;
  ASSERT_EQ(pmts.Open(read), zvmaf::STATUS_SUCCESS);
  ASSERT_EQ(pmts.GetNumChanges(), 2u);
  EXPECT_EQ(pmts.GetChange(0).fileOffset, int64_t(packets[1].offset));
  // The interrupted PMT was the last sample, so the place where its packet would begin is the end
  // of the file.
  EXPECT_EQ(pmts.GetChange(1).fileOffset, int64_t(Read(Path("r.zvmf")).size()));

  zvmaf::zvmf::SeekIndex seek;
  zvmaf::zvmf::SeekIndex::OpenParams seekRead;
  seekRead.path = Path("r.zvsi");
  seekRead.mode = zvmaf::zvmf::SeekIndex::READ;
  ASSERT_EQ(seek.Open(seekRead), zvmaf::STATUS_SUCCESS);
  ASSERT_EQ(seek.GetNumPoints(0xFFFF), 3u) << "one point per key frame";
  for (int i = 0; i < 3; ++i) {
    // Two table packets come first, so key frame i is packet 2 + 10 * i, that is 2, 12 and 22.
    EXPECT_EQ(seek.GetPoint(i).fileOffset, int64_t(packets[2 + 10 * i].offset));
  }
}

// The manual clock stands still unless the test advances it, so the interval is tested without
// waiting and without depending on the speed of the machine.
TEST_F(ZvmfMuxerTest, TheSeekIndexIsRewrittenWhenItsIntervalHasPassed) {
  auto clock = zvmaf_test::ManualClock::Create();
  Muxer::OpenParams params = Params();
  params.seekIndexFilename = Path("r.zvsi");
  params.indexWriteInterval = 1000;
  zvmaf::SharedPointer<Muxer> muxer;
  ASSERT_EQ(Muxer::Create(muxer, params, clock), zvmaf::STATUS_SUCCESS);
  struct stat info;
  // Key frames 40 ms apart: points arrive as the ordering lets samples through.
  int64_t ticks = 0;
  // Muxes up to count key frames and stops as soon as the side file exists. The tick counter is
  // shared by reference, so the second call continues the stream's times and does not start again
  // at 0.
  const auto muxUntilRewritten = [&](int count) {
    for (int i = 0; i < count; ++i, ticks += 3600) {
      EXPECT_EQ(muxer->Mux(VideoSample(ticks, true, "k")), zvmaf::STATUS_SUCCESS);
      if (::stat(Path("r.zvsi").c_str(), &info) == 0) return true;
    }
    return false;
  };
  clock->AdvanceMS(999);
  // 2100 frames of 40 ms are 84 seconds of stream time, yet the clock has moved 999 ms. No file
  // may appear, which shows that the interval runs on the clock and not on sample times.
  EXPECT_FALSE(muxUntilRewritten(2100)) << "rewritten before the interval passed";
  // Brings the clock to 1001 ms, just past the interval of 1000. The file appears during a later
  // Mux call, not from advancing the clock itself.
  clock->AdvanceMS(2);
  EXPECT_TRUE(muxUntilRewritten(2100)) << "not rewritten once the interval passed";
}

// ffprobe's packets of an FFmpeg-written stream, per stream kind: pts, dts and size.
using ProbedPacketList = std::vector<std::vector<int64_t>>;

// Checks the whole path against outside tools: FFmpeg writes the stream, ffprobe lists its
// packets, the record program turns it into a recording, and DeMuxer2 reads that back.
TEST_F(ZvmfMuxerTest, AnFFmpegWrittenStreamReadsBackPacketForPacket) {
  const std::string ts = Path("in.ts");
  const std::string make = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=s=320x240:r=25:d=2 -f lavfi -i "
                           "sine=f=440:r=48000:d=2 -c:v libx264 -preset veryfast -g 25 -c:a mp2 -f mpegts '" +
                           ts + "'";
  ASSERT_EQ(zvmaf_test::RunCommand(make).exitCode, 0);
  const zvmaf_test::CommandResult probe = zvmaf_test::RunCommand(
      "ffprobe -v error -show_entries packet=codec_type,pts,dts,size -of csv=p=0 '" + ts + "'");
  ASSERT_EQ(probe.exitCode, 0);
  std::map<std::string, ProbedPacketList> expected;
  std::istringstream lines(probe.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string kind, pts, dts, size;
    // Lines with fewer than four fields are skipped. std::stoll throws when a field does not start
    // with a number, so a packet without a timestamp ends the test with a failure and is not left
    // out silently.
    if (!std::getline(fields, kind, ',') || !std::getline(fields, pts, ',') || !std::getline(fields, dts, ',') ||
        !std::getline(fields, size, ',')) {
      continue;
    }
    expected[kind].push_back({std::stoll(pts), std::stoll(dts), std::stoll(size)});
  }
  // Two seconds at 25 frames give about 50 video packets, and mp2 frames of 1152 samples at 48000
  // Hz give about 83 audio packets. The lower bounds keep the comparison below from passing on
  // lists that are empty or cut short.
  ASSERT_GT(expected["video"].size(), 40u);
  ASSERT_GT(expected["audio"].size(), 70u);

  const std::string recording = Path("in.zvmf");
  const zvmaf_test::CommandResult recorded =
      zvmaf_test::RunCommand(std::string(ZVMF_RECORD_PROGRAM) + " '" + ts + "' '" + recording + "' 2>&1");
  ASSERT_EQ(recorded.exitCode, 0) << recorded.out;

  zvmaf::SharedPointer<zvmaf::media::DeMuxer> demuxer;
  zvmaf::zvmf::DeMuxer::OpenParams params;
  params.filename = recording;
  testing::internal::CaptureStdout();
  ASSERT_EQ(zvmaf::zvmf::DeMuxer2::Create(demuxer, params), zvmaf::STATUS_SUCCESS);
  testing::internal::GetCapturedStdout();
  std::map<std::string, ProbedPacketList> read;
  int tables = 0;
  zvmaf::media::Sample sample;
  zvmaf::Status status;
  // The loop ends on any status but success, so the check for STATUS_EOS after it tells a normal
  // end from a read error.
  while ((status = demuxer->GetBitStream(sample, 0)) == zvmaf::STATUS_SUCCESS) {
    // Tables are packets of the recording but are not in ffprobe's list, so they are counted
    // separately.
    if (sample.IsPATorPMT()) {
      ++tables;
      continue;
    }
    const char* kind = sample.IsVideo() ? "video" : sample.IsAudio() ? "audio" : "other";
    const int64_t pts = sample.GetPresentationTimeStamp90KHz();
    // A sample without a decode time of its own is decoded when it is presented, so its pts stands
    // in for the dts in the comparison.
    const int64_t dts = sample.IsDecodeTimeStampValid() ? sample.GetDecodeTimeStamp90KHz() : pts;
    read[kind].push_back({pts, dts, int64_t(sample.GetSampleBufferSize())});
  }
  EXPECT_EQ(status, zvmaf::STATUS_EOS);
  EXPECT_GE(tables, 2) << "the PAT and the PMT";
  // Comparing whole lists checks the number and order of packets as well as each pts, dts and
  // size.
  EXPECT_EQ(read["video"], expected["video"]);
  EXPECT_EQ(read["audio"], expected["audio"]);
  EXPECT_EQ(read.count("other"), 0u);
}

}  // namespace
