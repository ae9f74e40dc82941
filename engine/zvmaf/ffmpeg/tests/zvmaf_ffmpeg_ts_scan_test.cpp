// The transport scan of the demuxer's probe: a stream ffmpeg wrote, in its three framings and
// fed in any chunking, has as many media starts as ffprobe has pictures; bytes that are no
// transport stream (zeros, noise, a text, sync bytes without packets) have none; a capture cut
// in the middle of a packet finds its sync again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>

#include "zvmaf/ffmpeg/zvmaf_ffmpeg_ts_scan.h"
#include "zvmaf_command.h"
#include "zvmaf_files.h"

namespace {

using zvmaf::FFMPEG::TransportScan;

TransportScan Scanned(const std::string& bytes, size_t chunk) {
  TransportScan scan;
  for (size_t at = 0; at < bytes.size(); at += chunk) {
    scan.Feed(reinterpret_cast<const uint8_t*>(bytes.data()) + at, std::min(chunk, bytes.size() - at));
  }
  return scan;
}

std::string ClipPath() { return zvmaf_test::ScratchFolder("ts_scan") + "/clip.ts"; }

// Ten pictures, each its own PES packet, and ffmpeg's tables, at ClipPath(); `options` picks
// the framing.
std::string Clip(const std::string& options) {
  const std::string path = ClipPath();
  const zvmaf_test::CommandResult made = zvmaf_test::RunCommand(
      "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 10 -c:v mpeg2video -f mpegts " + options +
      " " + path);
  EXPECT_EQ(made.exitCode, 0);
  return zvmaf_test::ReadFile(path);
}

TEST(TransportScan, CountsTheMediaStartsOfAStreamInEachFramingAndChunking) {
  const std::string ts = Clip("");
  const zvmaf_test::CommandResult probed = zvmaf_test::RunCommand(
      "ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 " + ClipPath());
  // Its program lists the stream again: the first figure is the stream's.
  ASSERT_EQ(std::atoi(probed.out.c_str()), 10) << probed.out;
  const std::string m2ts = Clip("-mpegts_m2ts_mode 1");
  // 204-byte packets: each 188 followed by 16 check bytes.
  std::string checked;
  for (size_t at = 0; at + 188 <= ts.size(); at += 188) checked += ts.substr(at, 188) + std::string(16, '\x5A');
  ASSERT_EQ(ts.size() % 188, 0u);
  ASSERT_EQ(m2ts.size() % 192, 0u);
  struct Framing {
    const std::string* bytes;
    size_t packetSize;
  };
  for (const Framing& framing : {Framing{&ts, 188}, Framing{&m2ts, 192}, Framing{&checked, 204}}) {
    for (const size_t chunk : {size_t{1}, size_t{187}, size_t{205}, size_t{4096}, framing.bytes->size()}) {
      SCOPED_TRACE(std::to_string(framing.packetSize) + "-byte packets in chunks of " + std::to_string(chunk));
      const TransportScan scan = Scanned(*framing.bytes, chunk);
      EXPECT_EQ(scan.GetPacketSize(), framing.packetSize);
      EXPECT_EQ(scan.GetBytes(), framing.bytes->size());
      EXPECT_EQ(scan.GetPackets(), framing.bytes->size() / framing.packetSize);
      EXPECT_EQ(scan.GetMediaStarts(), 10u);
      EXPECT_GE(scan.GetTableStarts(), 3u) << "the PAT, PMT and SDT at least";
      EXPECT_LT(scan.GetBytesSinceMediaStart(), framing.bytes->size() / 2);
      EXPECT_LT(scan.GetBytesSinceSync(), framing.packetSize);
    }
  }
}

TEST(TransportScan, FindsNoMediaInBytesThatAreNoTransportStream) {
  std::mt19937 random(96);
  std::string noise(2 << 20, '\0');
  for (char& c : noise) c = static_cast<char>(random() & 0xFF);
  std::string text;
  while (text.size() < 100000) text += "GET /clip.ts HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n\r\n";
  const std::string ts = Clip("");
  // Three packets in sync, too few to take for a stream, then noise.
  const std::string shortRun = ts.substr(188 * 4, 188 * 3) + noise.substr(0, 4096);
  struct Case {
    const char* name;
    std::string bytes;
    bool packets;
  };
  for (const Case& c : {Case{"zeros", std::string(1 << 20, '\0'), false}, Case{"noise", noise, false},
                        Case{"a text", text, false}, Case{"three packets", shortRun, false},
                        // Sync bytes at every spacing, and headers without a payload.
                        Case{"0x47 alone", std::string(1 << 16, '\x47'), true}}) {
    SCOPED_TRACE(c.name);
    const TransportScan scan = Scanned(c.bytes, 4096);
    EXPECT_EQ(scan.GetPackets() > 0, c.packets) << scan.GetPackets();
    EXPECT_EQ(scan.GetMediaStarts(), 0u);
    EXPECT_EQ(scan.GetBytesSinceMediaStart(), c.bytes.size());
    if (!c.packets) {
      EXPECT_EQ(scan.GetBytesSinceSync(), c.bytes.size());
    }
  }
}

// Cut anywhere: before a packet's end and again inside the next, with bytes of another packet
// between. The scan finds the sync again, counts what follows, and its distance from the last
// media start is that of the bytes after the last picture's first packet.
TEST(TransportScan, FindsItsSyncAgainAfterACaptureCutInsideAPacket) {
  const std::string ts = Clip("");
  const std::string cut = ts.substr(100) + ts.substr(50, 77) + ts.substr(0, 188 * 3) + ts;
  const TransportScan whole = Scanned(ts, ts.size());
  const TransportScan scan = Scanned(cut, 1000);
  EXPECT_EQ(scan.GetPacketSize(), 188u);
  EXPECT_GE(scan.GetMediaStarts(), 10u + whole.GetMediaStarts() - 1);
  EXPECT_EQ(scan.GetBytesSinceMediaStart(), whole.GetBytesSinceMediaStart());
  // A stream that ends in zeros, as a capture of tables followed by a disk's unwritten rest.
  const TransportScan ended = Scanned(ts + std::string(70000, '\0'), 4096);
  EXPECT_EQ(ended.GetPacketSize(), 0u);
  EXPECT_EQ(ended.GetBytesSinceSync(), 70000u);
}

}  // namespace
