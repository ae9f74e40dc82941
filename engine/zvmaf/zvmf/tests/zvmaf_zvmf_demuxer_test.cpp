// Reading a recording back: which packets become samples, which are passed over, what damage
// does to one call and how the next call recovers; and the same file through the player's
// media-demuxer adapter.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zvmaf/common/zvmaf_log_limit.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/media/zvmaf_media_metadata.h"
#include "zvmaf/media/zvmaf_media_psi.h"
#include "zvmaf/zvmf/tests/zvmaf_zvmf_recording_fixture.h"
#include "zvmaf/zvmf/zvmaf_zvmf_demuxer.h"
#include "zvmaf/zvmf/zvmaf_zvmf_demuxer2.h"
#include "zvmaf_text.h"

namespace {

using zvmaf::zvmf::FileIO;
using namespace zvmaf_zvmf_test;

// Builds recordings byte by byte, writes them to a scratch file and reads them back, first through
// the demuxer and then through the adapter. A packet has four parts: part 0 holds the description
// or table, part 1 the payload and part 3 the metadata. The fixture's Open puts a file header in
// front of the packets, and Next makes one read and returns its status with the text it wrote on
// standard error. Damage is made by overriding a part's CRC or claimed length, or by changing a
// finished packet's bytes.
Bytes MediaPacket(int64_t ticks, const std::string& payload, const std::string& metaData = "", uint64_t seq = 0) {
  RawPart parts[4];
  parts[0].data = Serialized(VideoDescMessage(ticks, true));
  parts[1].data = payload;
  // The payload's CRC field keeps the value RawPart starts with instead of one computed from the
  // data. The reader still delivers such parts, as the tests on intact packets show.
  parts[1].crcFromData = false;
  parts[3].data = metaData;
  parts[3].crcFromData = false;
  return PacketBytes(FileIO::PACKET_TYPE_MEDIA_SAMPLE, parts, seq);
}

// Fills part 0 only. The type is a parameter so that a media packet without payload, with an empty
// or broken description, can be made the same way as a PAT or PMT.
Bytes TablePacket(uint8_t type, const std::string& part0) {
  RawPart parts[4];
  parts[0].data = part0;
  return PacketBytes(type, parts);
}

// The first entry gives no type and so takes the defaults of AppendFromBuffer; it is the one that
// stripFFmpegExtraData removes. The optional second entry has an explicit user-data type and must
// survive the stripping, so the two show that only extradata goes.
std::string ExtraDataList(bool withOtherEntry) {
  zvmaf::media::MetaData list;
  list.AppendFromBuffer("codec", 5);
  if (withOtherEntry) {
    list.AppendFromBuffer("user", 4, zvmaf::media::proto::METADATA_TYPE_MPEG_USER_DATA,
                          zvmaf::media::proto::METADATA_SUBTYPE_UNSET);
  }
  std::string out;
  list.ToBuffer(out);
  return out;
}

class ZvmfDeMuxerTest : public RecordingFixture {
 protected:
  // Rewrites r.zvmf and opens it on the shared demuxer_, so a loop can call it again while the
  // previous file is still open. Standard output is captured because a successful open prints the
  // file header there.
  zvmaf::Status Open(const Bytes& body, bool loadMetaData = true, bool strip = false) {
    zvmaf::zvmf::DeMuxer::OpenParams params;
    params.filename = Write("r.zvmf", FileHeaderBytes() + body);
    params.loadMetaData = loadMetaData;
    params.stripFFmpegExtraData = strip;
    testing::internal::CaptureStdout();
    const zvmaf::Status status = demuxer_.Open(params);
    testing::internal::GetCapturedStdout();
    return status;
  }
  // Status and sample of the next call, with what it wrote on standard error.
  zvmaf::Status Next(zvmaf::zvmf::DeMuxer::Output& out, std::string* err = nullptr) {
    // GoogleTest allows one capture of standard error at a time, so a test must not hold its own
    // capture around a call of Next. The text replaces what `err` held, so it belongs to this call
    // alone.
    testing::internal::CaptureStderr();
    const zvmaf::Status status = demuxer_.GetSample(out);
    const std::string text = testing::internal::GetCapturedStderr();
    if (err != nullptr) *err = text;
    return status;
  }

  // One demuxer serves all the rows of a table-driven test, so each row also shows that Open
  // starts afresh after the end of file or the error that the row before left behind.
  zvmaf::zvmf::DeMuxer demuxer_;
};

TEST_F(ZvmfDeMuxerTest, DeliversTablesAndSamplesInFileOrderThenEOS) {
  // The packet at 3000 ticks has no payload and must still come out as a sample, of size 0; only
  // the description is needed to make one.
  const Bytes body = TablePacket(FileIO::PACKET_TYPE_PAT, Serialized(PatMessage())) +
                     TablePacket(FileIO::PACKET_TYPE_PMT, Serialized(PmtMessage())) + MediaPacket(0, "one") +
                     MediaPacket(3000, "") + MediaPacket(6000, std::string(5000, 'x'));
  ASSERT_EQ(Open(body), zvmaf::STATUS_SUCCESS);
  ASSERT_NE(demuxer_.GetFileHeader(), nullptr);
  EXPECT_EQ(std::string(demuxer_.GetFileHeader()->uuid, 36), "1b4e28ba-2fa1-11d2-883f-0016d3cca427");
  zvmaf::zvmf::DeMuxer::Output out;
  ASSERT_EQ(Next(out), zvmaf::STATUS_SUCCESS);
  EXPECT_TRUE(out.sample.IsPAT());
  // Output carries the CRC of the packet's header next to the sample; zero would mean that it was
  // not filled in.
  EXPECT_NE(out.packetHeaderCRC, 0u);
  ASSERT_EQ(Next(out), zvmaf::STATUS_SUCCESS);
  EXPECT_TRUE(out.sample.IsPMT());
  for (const auto& [ticks, size] : std::vector<std::pair<int64_t, uint64_t>>{{0, 3}, {3000, 0}, {6000, 5000}}) {
    ASSERT_EQ(Next(out), zvmaf::STATUS_SUCCESS);
    ASSERT_TRUE(out.sample.IsMediaSample());
    EXPECT_TRUE(out.sample.IsVideo());
    EXPECT_EQ(out.sample.GetTimeStampValue(), ticks);
    EXPECT_EQ(out.sample.GetSampleBufferSize(), size);
  }
  // `out` still holds the sample of 6000 ticks here, so the check after this call shows that
  // reaching the end clears it. The end is lasting: a second call gives STATUS_EOS again.
  EXPECT_EQ(Next(out), zvmaf::STATUS_EOS);
  EXPECT_FALSE(out.sample.HasObject());
  EXPECT_EQ(Next(out), zvmaf::STATUS_EOS);
}

TEST_F(ZvmfDeMuxerTest, PacketsThatMakeNoSampleArePassedOverInTheSameCall) {
  RawPart indexEntry[4];
  // The entry is well formed, with a description and an 8-byte offset, so it is passed over for
  // its type and not for damage.
  indexEntry[0].data = Serialized(VideoDescMessage(0, true));
  indexEntry[1].data = Bytes(8, '\0');
  struct Case {
    const char* name;
    Bytes skipped;
    const char* message;
  } cases[] = {
      {"index entry", PacketBytes(FileIO::PACKET_TYPE_INDEX_ENTRY, indexEntry),
       "FIXME: UnSupported ZVMF Packet Data Type: 4.\n"},
      {"media without description", TablePacket(FileIO::PACKET_TYPE_MEDIA_SAMPLE, ""),
       "Parsing Sample Description.\n"},
      {"unparsable description", TablePacket(FileIO::PACKET_TYPE_MEDIA_SAMPLE, "\xff\xff\xff"),
       "Parsing Sample Description.\n"},
      {"unparsable PAT", TablePacket(FileIO::PACKET_TYPE_PAT, "\xff\xff\xff"), "Parsing PAT.\n"},
      {"unparsable PMT", TablePacket(FileIO::PACKET_TYPE_PMT, "\xff\xff\xff"), "Parsing PMT buffer.\n"},
  };
  // In the unparsable rows each 0xff byte announces a further byte of a protobuf varint, so the
  // first tag never ends and parsing must fail.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Open(c.skipped + MediaPacket(90, "after")), zvmaf::STATUS_SUCCESS);
    zvmaf::zvmf::DeMuxer::Output out;
    std::string err;
    // The first call already returns the packet behind the skipped one, with success; the message
    // on standard error is the only trace of what was passed over. The STATUS_EOS that follows
    // shows that the skipped packet did not turn up as a sample of its own.
    ASSERT_EQ(Next(out, &err), zvmaf::STATUS_SUCCESS);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(out.sample.GetTimeStampValue(), 90);
    EXPECT_EQ(Next(out), zvmaf::STATUS_EOS);
  }
}

TEST_F(ZvmfDeMuxerTest, EmptyTablePartsGiveEmptyTables) {
  // Zero bytes are a valid protobuf message with no fields set, so empty tables are delivered. A
  // media packet with an empty description is treated differently and passed over.
  ASSERT_EQ(Open(TablePacket(FileIO::PACKET_TYPE_PAT, "") + TablePacket(FileIO::PACKET_TYPE_PMT, "")),
            zvmaf::STATUS_SUCCESS);
  zvmaf::zvmf::DeMuxer::Output out;
  ASSERT_EQ(Next(out), zvmaf::STATUS_SUCCESS);
  ASSERT_TRUE(out.sample.IsPAT());
  ASSERT_EQ(Next(out), zvmaf::STATUS_SUCCESS);
  ASSERT_TRUE(out.sample.IsPMT());
}

TEST_F(ZvmfDeMuxerTest, MetaDataIsLoadedStrippedOrDropped) {
  struct Case {
    const char* name;
    std::string part3;
    bool load;
    bool strip;
    // Entries left on the sample. The full list has two: loaded as it is it gives 2, with the
    // extradata stripped 1, and without loading 0.
    int count;
    const char* message;
  } cases[] = {
      {"loaded", ExtraDataList(true), true, false, 2, ""},
      {"not loaded", ExtraDataList(true), false, false, 0, ""},
      {"extradata stripped", ExtraDataList(true), true, true, 1, ""},
      {"only extradata, stripped", ExtraDataList(false), true, true, 0, ""},
      {"unparsable", "\xff\xff\xff\xff", true, false, 0, "Parsing MetaData.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Open(MediaPacket(0, "p", c.part3), c.load, c.strip), zvmaf::STATUS_SUCCESS);
    zvmaf::zvmf::DeMuxer::Output out;
    std::string err;
    ASSERT_EQ(Next(out, &err), zvmaf::STATUS_SUCCESS);
    EXPECT_EQ(out.sample.GetMetaDataCount(), c.count);
    // find("") returns 0 for any text, so only the unparsable row demands a line on standard
    // error.
    EXPECT_NE(err.find(c.message), std::string::npos);
    EXPECT_EQ(out.sample.GetSampleBufferSize(), 1u) << "the sample is delivered whatever its metadata";
  }
}

// One damaged packet costs one call; the next call finds the packet after it.
TEST_F(ZvmfDeMuxerTest, DamagedPacketsFailOneCallAndReadingResumes) {
  // The description itself is intact, but the CRC stored for it is a fixed number that does not
  // match, so the read fails on the comparison and not on parsing.
  RawPart badCRC[4];
  badCRC[0].data = Serialized(VideoDescMessage(1, true));
  badCRC[0].crcFromData = false;
  badCRC[0].crc = 0xDEADBEEF;
  RawPart pastEnd[4];
  pastEnd[0].data = Serialized(VideoDescMessage(1, true));
  pastEnd[1].claimedLength = 0xFFFFFF00;  // far more than the file holds
  RawPart partPastEnd[4];
  partPastEnd[0].data = Serialized(VideoDescMessage(1, true));
  partPastEnd[0].claimedLength = 200;  // runs over the next packet's header into its data
  // A CRC computed over the real bytes would not match the 200 claimed ones and could fail the
  // packet first. Leaving it out makes the missing end marker the reason, which gives
  // STATUS_INVALID_STATE and not the integrity failure.
  partPastEnd[0].crcFromData = false;
  struct Case {
    const char* name;
    Bytes damaged;
    zvmaf::Status status;
  } cases[] = {
      {"part CRC", PacketBytes(1, badCRC), zvmaf::STATUS_DATA_INTEGRITY_FAILURE},
      {"length past the end of the file", PacketBytes(1, pastEnd), zvmaf::STATUS_INVALID_STATE},
      {"length past the part's end marker", PacketBytes(1, partPastEnd), zvmaf::STATUS_INVALID_STATE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The following payload of 300 bytes keeps the 200 claimed bytes inside the file. With a short
    // payload the third row could run past the end of the file and test the same thing as the
    // second.
    ASSERT_EQ(Open(c.damaged + MediaPacket(777, std::string(300, 'n'))), zvmaf::STATUS_SUCCESS);
    zvmaf::zvmf::DeMuxer::Output out;
    std::string err;
    EXPECT_EQ(Next(out, &err), c.status);
    EXPECT_FALSE(out.sample.HasObject());
    EXPECT_NE(err.find("ZVMF Processing Data.\n"), std::string::npos);
    // Reading has to resume by searching from behind the damaged header, not from behind the
    // claimed data. In the third row the 200 claimed bytes end inside the payload of packet 777,
    // so going on from there would miss that packet and give STATUS_EOS.
    ASSERT_EQ(Next(out), zvmaf::STATUS_SUCCESS);
    EXPECT_EQ(out.sample.GetTimeStampValue(), 777);
    EXPECT_EQ(Next(out), zvmaf::STATUS_EOS);
  }
}

// A damaged recording fails its header check at every packet (145 lines a second on every pass
// of a loop): a reader writes the first few of a minute, and reads on to the whole packet.
TEST_F(ZvmfDeMuxerTest, ARecordingDamagedAtEveryPacketWritesWithinTheLineBudget) {
  Bytes body;
  for (int i = 0; i < 100; ++i) {
    Bytes damaged = MediaPacket(i, "lost");
    // XOR with a non-zero value changes the byte whatever it held, so each of the 100 headers is
    // sure to fail its check.
    damaged[12] = static_cast<char>(damaged[12] ^ 0x5A);  // inside the header's CRC span
    body += damaged;
  }
  ASSERT_EQ(Open(body + MediaPacket(777, "whole")), zvmaf::STATUS_SUCCESS);
  zvmaf::zvmf::DeMuxer::Output out;
  std::string err;
  zvmaf::Status status = zvmaf::STATUS_SUCCESS;
  // The loop accepts either way of reading: one failed call per damaged packet, or several packets
  // passed over in one call. The limit of 200 calls, twice the number of damaged packets, keeps a
  // reader that makes no progress from hanging the test.
  for (int call = 0; call < 200 && status != zvmaf::STATUS_EOS && !out.sample.HasObject(); ++call) {
    std::string more;
    status = Next(out, &more);
    err += more;
  }
  // Tells the three ways out of the loop apart: only finding the whole packet leaves a sample in
  // `out`, while the end of the file or the call limit does not.
  ASSERT_TRUE(out.sample.HasObject()) << err.substr(0, 4000);
  EXPECT_EQ(out.sample.GetTimeStampValue(), 777);
  const size_t lines = zvmaf_test::CountOf(err, "PacketHeader CRC Check Failed");
  std::printf("%zu lines of the header check for 100 damaged packets\n", lines);
  // The lower bound matters as well: a reader that suppressed the message altogether would hide
  // the damage.
  EXPECT_GE(lines, 1u);
  EXPECT_LE(lines, static_cast<size_t>(zvmaf::LogLimit::LINES_PER_MINUTE)) << err.substr(0, 4000);
}

// Part lengths come from the file and its header CRC is easy to forge: lengths that reach
// past the end of the file are refused before anything is allocated for them (under the cap
// a request for the four 4 GiB parts would fail the call with -2000 instead), and the next
// call goes on behind the forged header.
TEST_F(ZvmfDeMuxerTest, PartLengthsBeyondTheFileAreRefusedBeforeAnythingIsAllocated) {
  // Each part holds one byte and claims 4294967295, so the four claims add up to almost 16 GiB in
  // a file of a few kilobytes at most.
  RawPart huge[4];
  for (RawPart& part : huge) {
    part.data = "x";
    part.claimedLength = 0xFFFFFFFF;
  }
  RawPart oneOver[4];
  oneOver[0].data = Serialized(VideoDescMessage(9, true));
  oneOver[1].data = std::string(64, 'p');
  oneOver[1].crcFromData = false;
  // The part holds 64 bytes and claims 65. Nothing follows this packet in its row, so its total is
  // one byte more than the file has, the smallest excess that must be refused.
  oneOver[1].claimedLength = 65;
  struct Case {
    const char* name;
    Bytes body;
    // Status of the call after the refusal: success where an intact packet stands behind the
    // forged one, the end of the file where the forged one is last.
    zvmaf::Status afterwards;
  } cases[] = {
      {"four parts of 4 GiB", PacketBytes(1, huge) + MediaPacket(777, "after"), zvmaf::STATUS_SUCCESS},
      {"the last packet one byte longer than the file", MediaPacket(777, "before") + PacketBytes(1, oneOver),
       zvmaf::STATUS_EOS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Open(c.body), zvmaf::STATUS_SUCCESS);
    zvmaf::zvmf::DeMuxer::Output out;
    // Set after Open and in scope for the rest of the pass, so it also covers the call that goes
    // on behind the forged header.
    const zvmaf_zvmf_test::AddressSpaceCap cap;
    std::string err;
    zvmaf::Status status = Next(out, &err);
    // In the second row the intact packet comes first and must be delivered, and the refusal
    // belongs to the call after it. In the first row the first call is refused already and this
    // branch is not taken. Either way `status` and `err` end up describing the refused call.
    if (status == zvmaf::STATUS_SUCCESS) {
      EXPECT_EQ(out.sample.GetTimeStampValue(), 777);
      status = Next(out, &err);
    }
    EXPECT_EQ(status, zvmaf::STATUS_INVALID_STATE) << err;
    EXPECT_NE(err.find("Reach Past the End of the File"), std::string::npos) << err;
    EXPECT_EQ(Next(out), c.afterwards);
  }
}

TEST_F(ZvmfDeMuxerTest, SeekToTheStartScansOverTheFileHeader) {
  ASSERT_EQ(Open(MediaPacket(5, "a") + MediaPacket(6, "b")), zvmaf::STATUS_SUCCESS);
  zvmaf::zvmf::DeMuxer::Output out;
  ASSERT_EQ(Next(out), zvmaf::STATUS_SUCCESS);
  ASSERT_EQ(Next(out), zvmaf::STATUS_SUCCESS);
  ASSERT_EQ(demuxer_.Seek(0, 0), zvmaf::STATUS_SUCCESS);
  // Position 0 is the start of the file header and not the first packet. Seek leaves it there, and
  // the next GetSample has to find the packet itself.
  EXPECT_EQ(demuxer_.Tell(), 0);
  ASSERT_EQ(Next(out), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(out.sample.GetTimeStampValue(), 5);
}

TEST_F(ZvmfDeMuxerTest, PayloadIsAlignedAndOutlivesTheDemuxer) {
  const std::string payload(1000, 'q');
  // Declared outside the block so that it lives on after the demuxer is destroyed.
  zvmaf::media::Sample kept;
  {
    zvmaf::zvmf::DeMuxer demuxer;
    zvmaf::zvmf::DeMuxer::OpenParams params;
    params.filename = Write("p.zvmf", FileHeaderBytes() + MediaPacket(0, payload));
    testing::internal::CaptureStdout();
    ASSERT_EQ(demuxer.Open(params), zvmaf::STATUS_SUCCESS);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("    UUID:          1b4e28ba"), std::string::npos);
    zvmaf::zvmf::DeMuxer::Output out;
    ASSERT_EQ(demuxer.GetSample(out), zvmaf::STATUS_SUCCESS);
    // The copied sample must keep the payload memory alive by itself. If the buffer belonged to
    // the demuxer, the reads after this block would touch freed memory.
    kept = out.sample;
  }
  ASSERT_EQ(kept.GetSampleBufferSize(), payload.size());
  // The payload begins on a 128-byte boundary, which code that reads the buffer in wide blocks may
  // rely on.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(kept.GetSampleBuffer()) % 128, 0u);
  EXPECT_EQ(std::string(static_cast<const char*>(kept.GetSampleBuffer()), payload.size()), payload);
}

TEST_F(ZvmfDeMuxerTest, OpenFailuresLeaveTheDemuxerClosed) {
  struct Case {
    const char* name;
    Bytes file;
    zvmaf::Status status;
  } cases[] = {
      {"short", Bytes(1000, '\0'), zvmaf::STATUS_IO_ERROR},
      {"bad CRC", FileHeaderBytes(FileIO::FILE_TYPE_RECORDING, 0, true), zvmaf::STATUS_INVALID_STATE},
      {"version 1", FileHeaderBytes(FileIO::FILE_TYPE_RECORDING, 1), zvmaf::STATUS_UNSUPPORTED_VERSION},
  };
  // Each kind of bad header has its own status: 1000 bytes are too few for a header and give an
  // I/O error, a wrong CRC gives an invalid state, and version 1 is refused as unsupported.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvmaf::zvmf::DeMuxer::OpenParams params;
    params.filename = Write("f.zvmf", c.file);
    testing::internal::CaptureStderr();
    EXPECT_EQ(demuxer_.Open(params), c.status);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Opening ZVMF FileIO.\n"), std::string::npos);
    zvmaf::zvmf::DeMuxer::Output out;
    // After a failed open the demuxer answers as if it had never been opened: reads are
    // uninitialized, there is no file header and the position is -1. It can still be given another
    // file, as the next row does.
    EXPECT_EQ(demuxer_.GetSample(out), zvmaf::STATUS_UNINITIALIZED);
    EXPECT_EQ(demuxer_.GetFileHeader(), nullptr);
    EXPECT_EQ(demuxer_.Tell(), -1);
  }
}

// Adds nothing to the fixture but a suite name of its own. These tests create the adapter
// themselves and so do their own capturing.
class ZvmfDeMuxer2Test : public RecordingFixture {};

TEST_F(ZvmfDeMuxer2Test, AMissingFileGivesNoAdapter) {
  zvmaf::SharedPointer<zvmaf::media::DeMuxer> demuxer;
  zvmaf::zvmf::DeMuxer::OpenParams params;
  params.filename = Path("missing.zvmf");
  testing::internal::CaptureStderr();
  EXPECT_EQ(zvmaf::zvmf::DeMuxer2::Create(demuxer, params), zvmaf::STATUS_IO_ERROR);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(demuxer.HasObject());
  // The failure is reported on each level it passes, from the file by way of the demuxer to the
  // adapter, and all three lines are expected.
  for (const std::string& line : {"Opening ZVMF File '" + params.filename + "'.\n", std::string("Opening ZVMF FileIO.\n"),
                                  std::string("ZVMAF:ZVMF:DEMUXER2: Error 'IO-ERROR' Opening DeMuxer.\n")}) {
    EXPECT_NE(err.find(line), std::string::npos) << line;
  }
}

TEST_F(ZvmfDeMuxer2Test, PlaysARecordingOnceAndRefusesRepositioning) {
  zvmaf::SharedPointer<zvmaf::media::DeMuxer> demuxer;
  zvmaf::zvmf::DeMuxer::OpenParams params;
  params.filename = Write("r.zvmf", FileHeaderBytes() + TablePacket(FileIO::PACKET_TYPE_PAT, Serialized(PatMessage())) +
                                        TablePacket(FileIO::PACKET_TYPE_PMT, Serialized(PmtMessage())) +
                                        MediaPacket(10, "a") + MediaPacket(20, "b"));
  testing::internal::CaptureStdout();
  ASSERT_EQ(zvmaf::zvmf::DeMuxer2::Create(demuxer, params), zvmaf::STATUS_SUCCESS);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(demuxer->GetSourceKind(), zvmaf::media::DeMuxer::SOURCE_KIND_RECORDING);
  EXPECT_EQ(demuxer->Start(), zvmaf::STATUS_SUCCESS);
  // Flush must not consume or skip anything: the first read after it still returns the PAT at the
  // head of the file.
  EXPECT_EQ(demuxer->Flush(), zvmaf::STATUS_SUCCESS);
  zvmaf::media::Sample sample;
  ASSERT_EQ(demuxer->GetBitStream(sample, 0), zvmaf::STATUS_SUCCESS);
  EXPECT_TRUE(sample.IsPAT());
  ASSERT_EQ(demuxer->GetBitStream(sample, 0), zvmaf::STATUS_SUCCESS);
  EXPECT_TRUE(sample.IsPMT());
  ASSERT_EQ(demuxer->GetBitStream(sample, 0), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(sample.GetTimeStampValue(), 10);
  // The refused call must also leave the position alone: the next sample is the one of 20 ticks
  // and not the PAT again.
  EXPECT_EQ(demuxer->SetTimePosition(0), zvmaf::STATUS_OPERATION_NOT_PERMITTED);
  ASSERT_EQ(demuxer->GetBitStream(sample, 0), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(sample.GetTimeStampValue(), 20) << "reading goes on where it stopped";
  // The second pass shows that the end of the recording is lasting and that `sample` stays empty.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(demuxer->GetBitStream(sample, 0), zvmaf::STATUS_EOS);
    EXPECT_FALSE(sample.HasObject());
  }
  EXPECT_EQ(demuxer->Stop(), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(demuxer->Close(), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(demuxer->GetSourceKind(), zvmaf::media::DeMuxer::SOURCE_KIND_DEFAULT);
  // After Close the object remains usable as a pointer, but every operation on the recording
  // reports STATUS_UNOPENED. Close itself is the exception: repeating it succeeds, so a caller may
  // close without asking whether it already has.
  EXPECT_EQ(demuxer->Start(), zvmaf::STATUS_UNOPENED);
  EXPECT_EQ(demuxer->Stop(), zvmaf::STATUS_UNOPENED);
  EXPECT_EQ(demuxer->Flush(), zvmaf::STATUS_UNOPENED);
  EXPECT_EQ(demuxer->SetTimePosition(0), zvmaf::STATUS_UNOPENED);
  EXPECT_EQ(demuxer->GetBitStream(sample, 0), zvmaf::STATUS_UNOPENED);
  EXPECT_EQ(demuxer->Close(), zvmaf::STATUS_SUCCESS);
}

// A session's recording holds its program's PMTs and no PAT: the player, which learns its
// programs from a PAT, is given one of that program ahead of the first PMT, and only once.
TEST_F(ZvmfDeMuxer2Test, ARecordingWithoutAPatGetsOneForItsFirstPmt) {
  zvmaf::SharedPointer<zvmaf::media::DeMuxer> demuxer;
  zvmaf::zvmf::DeMuxer::OpenParams params;
  // The two PMTs differ in their number of streams, one and two, which lets the checks below tell
  // which of them was delivered.
  params.filename = Write("session.zvmf", FileHeaderBytes() + TablePacket(FileIO::PACKET_TYPE_PMT, Serialized(PmtMessage())) +
                                              MediaPacket(10, "a") +
                                              TablePacket(FileIO::PACKET_TYPE_PMT, Serialized(PmtMessage(1))));
  testing::internal::CaptureStdout();
  ASSERT_EQ(zvmaf::zvmf::DeMuxer2::Create(demuxer, params), zvmaf::STATUS_SUCCESS);
  testing::internal::GetCapturedStdout();
  zvmaf::media::Sample sample;
  // The first packet in the file is the PMT, yet the first call returns a PAT. The PMT has to come
  // out of the next call, so that the insertion costs no packet.
  ASSERT_EQ(demuxer->GetBitStream(sample, 0), zvmaf::STATUS_SUCCESS);
  ASSERT_TRUE(sample.IsPAT());
  ASSERT_EQ(sample.GetPAT()->GetNumPrograms(), 1);
  EXPECT_EQ(sample.GetPAT()->GetProgramNumber(0), 1);
  EXPECT_EQ(sample.GetPAT()->GetPMTProgramID(0), 4096);
  ASSERT_EQ(demuxer->GetBitStream(sample, 0), zvmaf::STATUS_SUCCESS);
  ASSERT_TRUE(sample.IsPMT());
  EXPECT_EQ(sample.GetPMT()->GetNumStreams(), 1);
  ASSERT_EQ(demuxer->GetBitStream(sample, 0), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(sample.GetTimeStampValue(), 10);
  ASSERT_EQ(demuxer->GetBitStream(sample, 0), zvmaf::STATUS_SUCCESS);
  ASSERT_TRUE(sample.IsPMT()) << "a later PMT comes as it is";
  EXPECT_EQ(sample.GetPMT()->GetNumStreams(), 2);
  // Four samples came from three packets; the end follows directly, so no second PAT was put in
  // for the later PMT.
  EXPECT_EQ(demuxer->GetBitStream(sample, 0), zvmaf::STATUS_EOS);
}

}  // namespace
