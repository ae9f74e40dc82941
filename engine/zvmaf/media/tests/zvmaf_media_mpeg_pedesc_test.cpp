// Descriptor loops as transport streams carry them: split into descriptors and written back,
// checked against a loop that ffmpeg wrote into a real PMT.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zvmaf_media_test_streams.h"
#include "zvmaf/media/zvmaf_media_mpeg_pedesc.h"

namespace {

using zvmaf::media::MPEGPEDesc;

using zvmaf_media_test::Bytes;

// Every case gives the expected result, descriptors and declared lengths for one loop. The length
// stays as read even when fewer bytes follow: 0A 04 65 6E yields length 4 with the two-byte
// payload "en" and a false result. A lone tag with no length byte yields no descriptor, but those
// split off before it are kept.
TEST(MPEGPEDesc, ParseSplitsWholeDescriptorsAndKeepsWhatATruncatedOneHad) {
  struct Case {
    std::string loop;
    bool result;
    std::vector<std::pair<uint8_t, std::string>> descs;  // tag and payload
    std::vector<uint8_t> lengths;
  } cases[] = {
      {Bytes({0x0A, 0x04, 0x65, 0x6E, 0x67, 0x00}), true, {{0x0A, "eng" + std::string(1, '\0')}}, {4}},
      {Bytes({0x0A, 0x04, 0x65, 0x6E}), false, {{0x0A, "en"}}, {4}},
      {Bytes({0x0A, 0x00}), true, {{0x0A, ""}}, {0}},
      {Bytes({0x0A}), false, {}, {}},
      {Bytes({0x05, 0x01, 0x41, 0x0A}), false, {{0x05, "A"}}, {1}},
      {Bytes({0x05, 0x01, 0x41, 0x52, 0x02, 0x01, 0x02}), true, {{0x05, "A"}, {0x52, Bytes({1, 2})}},
       {1, 2}},
      {"", true, {}, {}},
  };
  for (const Case& c : cases) {
    MPEGPEDesc::List descs(3);  // emptied first
    EXPECT_EQ(MPEGPEDesc::Parse(descs, c.loop), c.result);
    // This must stop the test, since the loop below indexes the expected vectors by position and a
    // longer result would read past their ends.
    ASSERT_EQ(descs.size(), c.descs.size());
    size_t i = 0;
    for (const MPEGPEDesc& desc : descs) {
      EXPECT_EQ(desc.tag_, c.descs[i].first);
      EXPECT_EQ(desc.payload_, c.descs[i].second);
      EXPECT_EQ(desc.length_, c.lengths[i]);
      ++i;
    }
  }
  MPEGPEDesc::List descs;
  // A null pointer is an empty loop when the length is 0, and a failure when a length claims bytes
  // behind it.
  EXPECT_TRUE(MPEGPEDesc::Parse(descs, nullptr, 0));
  EXPECT_FALSE(MPEGPEDesc::Parse(descs, nullptr, 4));
}

// Exclude and include treat an empty tag list in opposite ways: the first then writes everything,
// the second nothing.
TEST(MPEGPEDesc, EncodersWriteChosenTagsAndSkipDescriptorsThatDoNotMatchTheirLength) {
  const std::string loop = Bytes({0x05, 0x01, 0x41, 0x52, 0x02, 0x01, 0x02, 0x0A, 0x00});
  MPEGPEDesc::List descs;
  ASSERT_TRUE(MPEGPEDesc::Parse(descs, loop));
  // Stale text in the output shows that encoding replaces the string and does not append to it.
  std::string out = "old";
  EXPECT_TRUE(MPEGPEDesc::EnCodeExclude(out, descs));
  EXPECT_EQ(out, loop);
  EXPECT_TRUE(MPEGPEDesc::EnCodeExclude(out, descs, MPEGPEDesc::TagList{}));
  EXPECT_EQ(out, loop);
  // Leaving out tag 0x52 removes its whole descriptor, 52 02 01 02, header included.
  EXPECT_TRUE(MPEGPEDesc::EnCodeExclude(out, descs, MPEGPEDesc::TagList{0x52}));
  EXPECT_EQ(out, Bytes({0x05, 0x01, 0x41, 0x0A, 0x00}));
  // Naming 0x52 twice still writes that descriptor once.
  const uint8_t kept[] = {0x52, 0x52, 0x0A};
  EXPECT_TRUE(MPEGPEDesc::EnCodeInclude(out, descs, kept, 3));
  EXPECT_EQ(out, Bytes({0x52, 0x02, 0x01, 0x02, 0x0A, 0x00}));
  EXPECT_TRUE(MPEGPEDesc::EnCodeInclude(out, descs, MPEGPEDesc::TagList{}));
  EXPECT_EQ(out, "");
  // A null tag array selects nothing whatever its count says, and that still counts as success.
  EXPECT_TRUE(MPEGPEDesc::EnCodeInclude(out, descs, nullptr, 2));
  EXPECT_EQ(out, "");

  // The failed parse is wanted here: it leaves a descriptor of length 4 with two payload bytes,
  // which cannot be written as a valid one. The encoder skips it, returns false and leaves the
  // output empty.
  ASSERT_FALSE(MPEGPEDesc::Parse(descs, Bytes({0x0A, 0x04, 0x65, 0x6E})));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(MPEGPEDesc::EnCodeExclude(out, descs));
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "");
  EXPECT_NE(report.find("EnCodeExclude(): Tag:0x10 Descriptor Size Does not Match Data Length. "
                        "Skipping it.\n"),
            std::string::npos)
      << report;
}

// The ES_info loop of the first stream of `streamTypes` in the first PMT of a transport
// stream; empty when there is none.
std::string FindESInfo(const std::string& ts, std::initializer_list<int> streamTypes) {
  // Returns the first section that starts on the wanted PID, or an empty string. It reads one
  // packet at a time, so a section that runs past its 188-byte packet is passed over, not
  // reassembled.
  auto section = [&ts](int wantedPid) -> std::string {
    for (size_t p = 0; p + 188 <= ts.size(); p += 188) {
      const auto* packet = reinterpret_cast<const uint8_t*>(ts.data() + p);
      const int pid = (packet[1] & 0x1F) << 8 | packet[2];
      // The 0x40 bit marks a packet in which a section starts. Without it the byte after the
      // header would not be a pointer field.
      if (packet[0] != 0x47 || pid != wantedPid || (packet[1] & 0x40) == 0) continue;
      // The payload follows the four-byte header. The adaptation and pointer fields each start
      // with their own length byte, hence the extra 1 in both steps.
      size_t at = 4;
      if (packet[3] & 0x20) at += 1 + packet[4];  // adaptation field
      at += 1 + packet[at];                       // pointer field
      // The 12-bit length counts only what follows it, so 3 is added for the table id and the two
      // bytes holding the length.
      const size_t length = 3 + ((packet[at + 1] & 0x0F) << 8 | packet[at + 2]);
      if (at + length <= 188) return ts.substr(p + at, length);
    }
    return "";
  };
  const std::string pat = section(0);
  // Sixteen bytes are the smallest useful table: 8 of header, 4 for one program and 4 of CRC.
  if (pat.size() < 16) return "";
  // The cast keeps a low byte above 0x7F from being sign-extended, which would set all the upper
  // bits of the PID. The same holds for the lengths below.
  const int pmtPid = (pat[10] & 0x1F) << 8 | static_cast<uint8_t>(pat[11]);
  const std::string pmt = section(pmtPid);
  if (pmt.size() < 16) return "";
  // Stream entries start after the 12 fixed bytes and the program's own descriptors, whose length
  // is in bytes 10 and 11.
  size_t at = 12 + ((pmt[10] & 0x0F) << 8 | static_cast<uint8_t>(pmt[11]));
  // The last four bytes are the CRC, and an entry needs its five fixed bytes before its loop
  // length can be read.
  while (at + 5 <= pmt.size() - 4) {
    const int type = static_cast<uint8_t>(pmt[at]);
    const size_t infoLength = (pmt[at + 3] & 0x0F) << 8 | static_cast<uint8_t>(pmt[at + 4]);
    for (int wanted : streamTypes) {
      if (type == wanted) return pmt.substr(at + 5, infoLength);
    }
    at += 5 + infoLength;
  }
  return "";
}

// Needs an ffmpeg on the path that can encode mp2. The language tag in the command is what makes
// the muxer write a descriptor for the stream.
TEST(MPEGPEDesc, ReadsAndRewritesTheLanguageLoopFfmpegWritesIntoAPMT) {
  // mkdtemp overwrites the X characters in place, so this has to be a writable array.
  char dir[] = "/tmp/zvmaf_pedesc_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string ts = std::string(dir) + "/audio.ts";
  const std::string command =
      "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:duration=0.2 "
      "-c:a mp2 -metadata:s:a:0 language=eng -f mpegts '" + ts + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream file(ts, std::ios::binary);
  const std::string stream((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The stream is already in memory. The file has to go before rmdir, which removes only empty
  // directories.
  std::remove(ts.c_str());
  rmdir(dir);

  const std::string loop = FindESInfo(stream, {0x03, 0x04});  // MPEG-1 or MPEG-2 audio
  // Tag 0x0A, length 4, the letters "eng" and an audio type of 0.
  ASSERT_EQ(loop, Bytes({0x0A, 0x04, 0x65, 0x6E, 0x67, 0x00}));
  MPEGPEDesc::List descs;
  ASSERT_TRUE(MPEGPEDesc::Parse(descs, loop));
  ASSERT_EQ(descs.size(), 1u);
  EXPECT_EQ(descs.front().tag_, 0x0A);  // ISO_639_language_descriptor
  EXPECT_EQ(descs.front().length_, 4);
  std::string written;
  EXPECT_TRUE(MPEGPEDesc::EnCodeExclude(written, descs));
  EXPECT_EQ(written, loop);
}

}  // namespace
