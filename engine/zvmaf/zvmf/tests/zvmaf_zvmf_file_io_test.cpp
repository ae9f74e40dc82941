// The container on disk: what the output writes, how the input checks file headers, finds
// packet headers over damage and reads or refuses data parts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/zvmf/tests/zvmaf_zvmf_recording_fixture.h"
#include "zvmaf/zvmf/zvmaf_zvmf_file_io.h"

namespace {

using zvmaf::zvmf::FileIO;
using namespace zvmaf_zvmf_test;

// Checks the container byte for byte by setting real files against headers and packets assembled
// by the fixture's helpers. Reading follows one order: open, read the 1024-byte file header, then
// alternate between finding a 36-byte packet header and reading or skipping the data behind it.
// Tests damage chosen bytes and watch the status, the error text and the file position, since the
// position decides where the next search starts. The input is a member shared by the helper and
// the test body, and several tests reopen it for each case.
class ZvmfFileIOTest : public RecordingFixture {
 protected:
  FileIO::Input& OpenInput(const std::string& path) {
    FileIO::Input::OpenParams params;
    params.filename = path;
    EXPECT_EQ(input_.Open(params), zvmaf::STATUS_SUCCESS);
    return input_;
  }
  // A packet of one part holding `text`, with its sequence number.
  static Bytes TextPacket(const std::string& text, uint64_t sequence) {
    // Only the first of the four parts gets data; the others keep their defaults.
    RawPart parts[4];
    parts[0].data = text;
    return PacketBytes(FileIO::PACKET_TYPE_MEDIA_SAMPLE, parts, sequence);
  }

  FileIO::Input input_;
};

TEST_F(ZvmfFileIOTest, OutputWritesTheHeaderAndNumberedFramedPackets) {
  const std::string uuid = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";
  FileIO::Output output;
  FileIO::Output::OpenParams params;
  params.filename = Path("a.zvmf");
  params.uuid = uuid;
  params.fileType = FileIO::FILE_TYPE_RECORDING;
  const std::string text = "part zero";
  const std::string payload(300, 'p');
  FileIO::OutPacket packet;
  packet.packetDataType = 0x101;  // only the low byte is written
  packet.part[0] = {static_cast<uint32_t>(text.size()), text.data(), true};
  // The last field asks for a CRC over the data. This part declines it, so the expected bytes
  // below turn off crcFromData for the same part.
  packet.part[1] = {static_cast<uint32_t>(payload.size()), payload.data(), false};
  // The second open of the same object starts numbering again.
  for (int round = 0; round < 2; ++round) {
    // Opening again also replaces the earlier contents: after two rounds of three packets the file
    // must equal one header plus packets 0 to 2.
    ASSERT_EQ(output.Open(params), zvmaf::STATUS_SUCCESS);
    EXPECT_EQ(output.Tell(), 1024);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(output.WritePacket(packet), zvmaf::STATUS_SUCCESS);
    output.Close();
  }
  // Closing drops the position as well as the file, so Tell gives -1 and a further write is
  // refused until the next Open.
  EXPECT_EQ(output.Tell(), -1);
  EXPECT_EQ(output.WritePacket(packet), zvmaf::STATUS_UNINITIALIZED);

  RawPart parts[4];
  parts[0].data = text;
  parts[1].data = payload;
  parts[1].crcFromData = false;
  Bytes expected = FileHeaderBytes(FileIO::FILE_TYPE_RECORDING, 0, false, uuid);
  // The type expected here is 1, the low byte of the 0x101 set above.
  for (uint64_t i = 0; i < 3; ++i) expected += PacketBytes(1, parts, i);
  const Bytes written = Read(Path("a.zvmf"));
  // The explicit length of 16 is needed because the literal holds zero bytes; without it the
  // string would end after the first four characters. The UUID text starts at offset 12.
  EXPECT_EQ(written.substr(0, 16), Bytes("ZVMF\0\0\0\0FMVZ1b4e", 16));
  EXPECT_EQ(written, expected);
}

TEST_F(ZvmfFileIOTest, AnInvalidUuidGivesEachFileARandomOne) {
  std::vector<std::string> uuids;
  // The empty string appears twice so that the first comparison below shows a new UUID for each
  // open and not one fixed fallback.
  for (const char* given : {"", "", "not-a-uuid"}) {
    FileIO::Output output;
    FileIO::Output::OpenParams params;
    params.filename = Path("u.zvmf");
    params.uuid = given;
    ASSERT_EQ(output.Open(params), zvmaf::STATUS_SUCCESS);
    output.Close();
    // The UUID is stored as 36 characters of text from offset 12. Its version digit is at index
    // 14, after 8 digits, a dash, 4 digits and another dash.
    uuids.push_back(Read(Path("u.zvmf")).substr(12, 36));
    EXPECT_EQ(uuids.back().size(), 36u);
    EXPECT_EQ(uuids.back()[14], '4') << "a random (version 4) UUID";
  }
  EXPECT_NE(uuids[0], uuids[1]);
  EXPECT_NE(uuids[1], uuids[2]);
}

TEST_F(ZvmfFileIOTest, FileHeaderChecks) {
  Bytes wrongMagic = FileHeaderBytes();
  wrongMagic[0] = 'Q';
  // The cases also pin the order of the checks. A file of 1000 bytes is too short for the
  // 1024-byte header and fails as a read error although its magic is wrong too, and version 1 with
  // a bad CRC reports the CRC, so the version is judged only once the CRC holds.
  struct Case {
    const char* name;
    Bytes bytes;
    zvmaf::Status status;
    const char* message;
  } cases[] = {
      {"empty", "", zvmaf::STATUS_IO_ERROR, "QVMS Read Failure.\n"},
      {"1000 bytes", Bytes(1000, 'Z'), zvmaf::STATUS_IO_ERROR, "QVMS Read Failure.\n"},
      {"magic", wrongMagic, zvmaf::STATUS_INVALID_STATE, "Invalid ZVMF File Header.\n"},
      {"version 1, good CRC", FileHeaderBytes(FileIO::FILE_TYPE_RECORDING, 1), zvmaf::STATUS_UNSUPPORTED_VERSION,
       "UnSupported ZVMF File Header Version '1'.\n"},
      {"version 1, bad CRC", FileHeaderBytes(FileIO::FILE_TYPE_RECORDING, 1, true), zvmaf::STATUS_INVALID_STATE,
       "ZVMF File Header CRC Check Failed.\n"},
      {"header alone", FileHeaderBytes(), zvmaf::STATUS_SUCCESS, ""},
      {"index file", FileHeaderBytes(FileIO::FILE_TYPE_INDEX), zvmaf::STATUS_SUCCESS, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileIO::Input& input = OpenInput(Write("h.zvmf", c.bytes));
    FileIO::FileHeader header;
    testing::internal::CaptureStderr();
    EXPECT_EQ(input.ReadHeader(&header), c.status);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    // None of the accepted files has anything behind its header, so the first packet search must
    // report the end of the stream and not an error.
    if (c.status == zvmaf::STATUS_SUCCESS) {
      FileIO::PacketHeader packet;
      EXPECT_EQ(input.GetPacketHeader(&packet), zvmaf::STATUS_EOS);
    }
  }
}

TEST_F(ZvmfFileIOTest, OpenFailures) {
  FileIO::Input::OpenParams params;
  // An empty filename is refused as a bad parameter, unlike the missing file below, which is an
  // I/O error.
  EXPECT_EQ(input_.Open(params), zvmaf::STATUS_INVALID_PARAMETERS);
  params.filename = Path("missing.zvmf");
  testing::internal::CaptureStderr();
  EXPECT_EQ(input_.Open(params), zvmaf::STATUS_IO_ERROR);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Opening ZVMF File '" + params.filename + "'.\n"),
            std::string::npos);
  FileIO::FileHeader header;
  // A failed Open leaves the input closed, so reading is refused and there is no position to
  // report.
  EXPECT_EQ(input_.ReadHeader(&header), zvmaf::STATUS_UNINITIALIZED);
  EXPECT_EQ(input_.Tell(), -1);
  FileIO::Output output;
  FileIO::Output::OpenParams outParams;
  outParams.filename = Path("no/such/folder.zvmf");
  EXPECT_EQ(output.Open(outParams), zvmaf::STATUS_IO_ERROR);
}

// Whatever lies between the file header and a packet, the scanner finds that packet.
TEST_F(ZvmfFileIOTest, PacketSearchSlidesOverDamageToTheNextValidHeader) {
  const Bytes good = TextPacket("wanted", 7);
  Bytes badCRC = TextPacket("crc", 1);
  // Byte 33 is still inside the 36-byte packet header, so the header no longer agrees with its
  // CRC, while its magic stays intact and draws the scanner to it.
  badCRC[33] ^= 0x55;
  RawPart none[4];
  // The last two arguments are the data version and the header version. These packets are well
  // formed apart from an unsupported version, and their sequence numbers 2 and 3 would reveal it
  // if the scanner accepted one.
  const Bytes version1 = PacketBytes(1, none, 2, 1, 1);
  const Bytes dataVersion2 = PacketBytes(1, none, 3, 2, 0);
  struct Case {
    const char* name;
    // The filler lengths are chosen around the 36-byte header: after 33, 34 or 35 bytes, only 3, 2
    // or 1 bytes of the magic fall within the first 36. The lone Z and the partial magics end in a
    // false start directly before the real one, so a scanner that gives up too many bytes after a
    // mismatch would miss it.
    Bytes before;
  } cases[] = {
      {"nothing", ""},
      {"1000 zero bytes", Bytes(1000, '\0')},
      {"magic split after 33 bytes", Bytes(33, 'x')},
      {"magic split after 34 bytes", Bytes(34, 'x')},
      {"magic split after 35 bytes", Bytes(35, 'x')},
      {"a lone Z before the magic", Bytes(35, 'x') + "Z"},
      {"ZVPK without a valid CRC", "ZVPK" + Bytes(40, 'y')},
      {"header with a bad CRC", badCRC},
      {"header version 1", version1},
      {"data version 2", dataVersion2},
      {"partial magics", "ZVZVPZVP" + Bytes(29, 'Z')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileIO::Input& input = OpenInput(Write("s.zvmf", FileHeaderBytes() + c.before + good));
    FileIO::FileHeader header;
    ASSERT_EQ(input.ReadHeader(&header), zvmaf::STATUS_SUCCESS);
    FileIO::PacketHeader packet;
    testing::internal::CaptureStderr();
    ASSERT_EQ(input.GetPacketHeader(&packet), zvmaf::STATUS_SUCCESS);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(packet.sequenceNumber, 7u);
    // The position must be directly behind the wanted header, whatever was skipped. After 1000
    // zero bytes that is 1024 + 1000 + 36 = 2060.
    EXPECT_EQ(input.Tell(), int64_t(1024 + c.before.size() + 36));
    // With no destination the data is skipped, yet the position still moves past it, which the end
    // of stream on the next search confirms.
    EXPECT_EQ(input.GetPacketData(packet, nullptr), zvmaf::STATUS_SUCCESS);
    EXPECT_EQ(input.GetPacketHeader(&packet), zvmaf::STATUS_EOS);
  }
}

TEST_F(ZvmfFileIOTest, PacketDataReadsSkipsAndRefuses) {
  RawPart zeroCRC[4];
  zeroCRC[0].data = "unchecked";
  zeroCRC[0].crcFromData = false;
  RawPart badCRC[4];
  badCRC[0].data = "checked";
  badCRC[0].crcFromData = false;
  // With crcFromData off this value is stored as it stands, and since it is not zero it gets
  // compared and fails.
  badCRC[0].crc = 0x12345678;
  Bytes badMarker = TextPacket("marker", 1);
  badMarker[36 + 3] = 9;  // 'D','A','T',9
  RawPart version0[4];
  version0[0].data = "no crc fields";
  struct Case {
    const char* name;
    Bytes packet;
    zvmaf::Status status;
    // True only where a stored CRC was compared and matched; a part can be read successfully
    // without being verified.
    bool verified;
  } cases[] = {
      {"stored CRC", TextPacket("checked", 1), zvmaf::STATUS_SUCCESS, true},
      {"CRC 0 is not compared", PacketBytes(1, zeroCRC, 1), zvmaf::STATUS_SUCCESS, false},
      {"data version 0", PacketBytes(1, version0, 1, 0), zvmaf::STATUS_SUCCESS, false},
      {"wrong CRC", PacketBytes(1, badCRC, 1), zvmaf::STATUS_DATA_INTEGRITY_FAILURE, false},
      {"wrong start marker", badMarker, zvmaf::STATUS_INVALID_STATE, false},
  };
  const Bytes next = TextPacket("next", 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileIO::Input& input = OpenInput(Write("d.zvmf", FileHeaderBytes() + c.packet + next));
    FileIO::FileHeader header;
    ASSERT_EQ(input.ReadHeader(&header), zvmaf::STATUS_SUCCESS);
    FileIO::PacketHeader packet;
    ASSERT_EQ(input.GetPacketHeader(&packet), zvmaf::STATUS_SUCCESS);
    uint8_t buffer[64] = {};
    FileIO::PacketData data;
    // The 64 bytes hold any part used in these cases, so no case passes merely because its part
    // was too large and got skipped.
    data.part[0] = {sizeof(buffer), buffer, false};
    testing::internal::CaptureStderr();
    EXPECT_EQ(input.GetPacketData(packet, &data), c.status);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(data.part[0].crcVerified, c.verified);
    if (c.status != zvmaf::STATUS_SUCCESS) {
      EXPECT_NE(err.find("ZVMF Processing Data.\n"), std::string::npos);
      // Back right behind the header: the damaged packet's bytes are scanned over next.
      EXPECT_EQ(input.Tell(), 1024 + 36);
    }
    // After a success this header follows at once; after a failure the search has to cross the
    // refused data first. Both ways must arrive at packet 2.
    ASSERT_EQ(input.GetPacketHeader(&packet), zvmaf::STATUS_SUCCESS);
    EXPECT_EQ(packet.sequenceNumber, 2u);
  }
}

TEST_F(ZvmfFileIOTest, APartLargerThanItsBufferIsSkippedUntouched) {
  FileIO::Input& input = OpenInput(Write("b.zvmf", FileHeaderBytes() + TextPacket("a longer part", 1)));
  FileIO::FileHeader header;
  ASSERT_EQ(input.ReadHeader(&header), zvmaf::STATUS_SUCCESS);
  FileIO::PacketHeader packet;
  ASSERT_EQ(input.GetPacketHeader(&packet), zvmaf::STATUS_SUCCESS);
  uint8_t small[4] = {'k', 'e', 'e', 'p'};
  FileIO::PacketData data;
  data.part[0] = {sizeof(small), small, false};
  // The part has 13 bytes and the buffer 4. That counts as success, not as an error or a partial
  // copy, so a caller can't tell from the status alone that its buffer was filled.
  EXPECT_EQ(input.GetPacketData(packet, &data), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(small), 4), "keep");
  EXPECT_EQ(input.GetPacketHeader(&packet), zvmaf::STATUS_EOS);
}

TEST_F(ZvmfFileIOTest, InterruptFailsPacketReadsAndWritesOnly) {
  bool interrupt = true;
  FileIO::Output output;
  FileIO::Output::OpenParams outParams;
  outParams.filename = Path("i.zvmf");
  // The callback captures the flag by reference, so flipping it later changes the answer for a
  // file that is already open.
  outParams.interruptCallback = [&] { return interrupt; };
  ASSERT_EQ(output.Open(outParams), zvmaf::STATUS_SUCCESS);
  const std::string text = "x";
  FileIO::OutPacket packet;
  packet.part[0] = {1, text.data(), true};
  testing::internal::CaptureStderr();
  EXPECT_EQ(output.WritePacket(packet), zvmaf::STATUS_INTERRUPTED);
  // The file header was written by Open even with the interrupt set, and the refused packet added
  // nothing, so the position is still 1024.
  EXPECT_EQ(output.Tell(), 1024);
  interrupt = false;
  EXPECT_EQ(output.WritePacket(packet), zvmaf::STATUS_SUCCESS);
  output.Close();

  interrupt = true;
  FileIO::Input::OpenParams params;
  params.filename = Path("i.zvmf");
  params.interruptCallback = [&] { return interrupt; };
  ASSERT_EQ(input_.Open(params), zvmaf::STATUS_SUCCESS);
  FileIO::FileHeader header;
  EXPECT_EQ(input_.ReadHeader(&header), zvmaf::STATUS_SUCCESS);
  FileIO::PacketHeader read;
  EXPECT_EQ(input_.GetPacketHeader(&read), zvmaf::STATUS_INTERRUPTED);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("I/O Interrupted.\n"), std::string::npos);
  interrupt = false;
  ASSERT_EQ(input_.GetPacketHeader(&read), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(read.sequenceNumber, 0u) << "an interrupted write takes no number";
  interrupt = true;
  // Skipping data asks the callback too, even though no bytes would be delivered.
  EXPECT_EQ(input_.GetPacketData(read, nullptr), zvmaf::STATUS_INTERRUPTED);
}

TEST_F(ZvmfFileIOTest, SeekRefusesAnUnknownWhence) {
  FileIO::Input& input = OpenInput(Write("w.zvmf", FileHeaderBytes()));
  ASSERT_EQ(input.Seek(100, 0), zvmaf::STATUS_SUCCESS);
  testing::internal::CaptureStderr();
  EXPECT_EQ(input.Seek(0, 3), zvmaf::STATUS_UNSUPPORTED_MODE);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Invalid whence=3.\n"), std::string::npos);
  // The refused seek leaves the position from the earlier one in place.
  EXPECT_EQ(input.Tell(), 100);
  // Whence 2 counts from the end: the file is just the 1024-byte header, so -24 lands on 1000.
  EXPECT_EQ(input.Seek(-24, 2), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(input.Tell(), 1000);
}

}  // namespace
