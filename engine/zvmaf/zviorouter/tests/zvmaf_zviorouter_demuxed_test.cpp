// The router's demuxed outputs on loopback and in files, each checked by an outside reader:
// RTP (the transport stream in it by ffprobe), MP4, HLS and DASH files (ffprobe), a recording
// (our recording demuxer), UDP blocks sized by the MTU, RTMP and RTSP into ffmpeg listening,
// and a recording read through the transmuxer into a transport stream (ffprobe).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "zvmaf/zviorouter/zvmaf_zviorouter.h"
#include "zvmaf/zvmf/zvmaf_zvmf_demuxer.h"
#include "zvmaf_await.h"
#include "zvmaf_free_port.h"
#include "zvmaf_zviorouter_test_support.h"

namespace {

namespace zr = zvmaf::zviorouter;
using zr::ZVIORouter;
using zviorouter_test::ProbeStreams;
using zviorouter_test::UdpSink;

// The tests compare whole vectors with this one, so an extra stream, a missing one or audio listed
// before video all fail.
const std::vector<std::string> kVideoAndAudio = {"video", "audio"};

// Runs one session from `input` to `outputs` until it has finished, and closes it.
void Route(const std::string& input, const std::vector<zr::proto::IOEndPoint>& outputs) {
  ZVIORouter::OpenParams params;
  params.config.mutable_input()->mutable_url()->set_url(input);
  for (const zr::proto::IOEndPoint& output : outputs) *params.config.add_output() = output;
  zvmaf::SharedPointer<ZVIORouter> router;
  ASSERT_EQ(ZVIORouter::Create(router, params), zvmaf::STATUS_SUCCESS);
  // EXPECT rather than ASSERT, so a session that never finishes is still closed below.
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return router->GetState() == ZVIORouter::STATE_FINISHED; }));
  // The session is closed before the function returns because the last, partly filled block goes
  // out only on close, and callers read the outputs right after this call.
  router.reset();
}

zr::proto::IOEndPoint Output(const std::string& url, int32_t mtu = -1) {
  zr::proto::IOEndPoint endPoint;
  endPoint.mutable_url()->set_url(url);
  // With the default of -1 the socket config stays unset, so the router picks its own block size;
  // the plain UDP output relies on this.
  if (mtu > 0) endPoint.mutable_socket_config()->set_mtu(mtu);
  return endPoint;
}

std::string Udp(uint16_t port) { return "udp://127.0.0.1:" + std::to_string(port); }

// The transport stream the RTP packets carry, their headers taken off.
std::string RTPPayload(const std::vector<std::string>& datagrams) {
  std::string payload;
  for (const std::string& datagram : datagrams) {
    // The size is tested first, so an empty datagram is never indexed. The top two bits hold the
    // RTP version. The cast matters where char is signed: 0x80 would otherwise be -128, and
    // shifting it gives -2 instead of 2.
    if (datagram.size() < 12 || (static_cast<uint8_t>(datagram[0]) >> 6) != 2) continue;
    // The low four bits count the contributing sources, four bytes each, after the fixed 12 bytes:
    // a first byte of 0x80 gives a header of 12, 0x82 gives 20.
    const size_t header = 12 + 4 * (static_cast<uint8_t>(datagram[0]) & 0x0f);
    // Payloads are joined in the order the sink returns them; sequence numbers are not looked at.
    // A datagram that is all header adds nothing.
    if (datagram.size() > header) payload += datagram.substr(header);
  }
  return payload;
}

void WriteBytes(const std::string& path, const std::string& bytes) { zvmaf_test::WriteFile(path, bytes); }

std::vector<std::string> StreamTypes(const std::string& input) { return ProbeStreams(input, "codec_type"); }

// Whether a TCP socket listens on the loopback port, as the kernel's table shows it.
bool Listening(uint16_t port) {
  char local[32];
  std::snprintf(local, sizeof(local), "0100007F:%04X", port);
  std::ifstream table("/proc/net/tcp");
  for (std::string line; std::getline(table, line);) {
    char address[64], remote[64], state[8];
    // The slot column is skipped, and the widths leave room for each terminator. The heading line
    // also parses into three words but matches no address. State 0A is LISTEN.
    if (std::sscanf(line.c_str(), "%*s %63s %63s %7s", address, remote, state) == 3 && std::string(address) == local &&
        std::string(state) == "0A") {
      return true;
    }
  }
  return false;
}

TEST(RouterDemuxed, RTPCarriesTheStreamsWithSourcePIDsInRangeAndAllocatedOnes) {
  const std::string clip = zviorouter_test::TestTS();
  ASSERT_FALSE(clip.empty());
  UdpSink rtp;
  Route(clip, {Output("rtp://127.0.0.1:" + std::to_string(rtp.port()))});
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return !rtp.Datagrams().empty(); }));
  const std::string path = zviorouter_test::ScratchFolder() + "/from_rtp.ts";
  WriteBytes(path, RTPPayload(rtp.Datagrams()));
  // The video keeps a PID of 0x100, while the audio gets 0x32, which is 50, the first one the
  // muxer allocates.
  EXPECT_EQ(ProbeStreams(path), (std::vector<std::string>{"video,0x100", "audio,0x32"}));
}

TEST(RouterDemuxed, OneClipToFilesAndSocketsAtOnce) {
  const std::string clip = zviorouter_test::TestMP4();
  ASSERT_FALSE(clip.empty());
  // The results of mkdir are ignored, so folders left by an earlier run do no harm; the parent has
  // to come first.
  const std::string folder = zviorouter_test::ScratchFolder() + "/demuxed";
  ::mkdir(folder.c_str(), 0755);
  ::mkdir((folder + "/hls").c_str(), 0755);
  ::mkdir((folder + "/dash").c_str(), 0755);
  // The sinks exist before the session starts because their ports go into the output URLs.
  UdpSink rtp;
  UdpSink jumbo;
  UdpSink plain;
  zr::proto::IOEndPoint recordingOutput = Output(folder + "/out.zvmf");
  // This makes the session write out.zvmf.report.txt beside the recording, which the last check
  // reads.
  recordingOutput.mutable_zvmfoutput_config()->set_report_enable(true);
  Route(clip, {Output("rtp://127.0.0.1:" + std::to_string(rtp.port())), Output(folder + "/out.mp4"),
               Output(folder + "/hls/out.m3u8"), Output(folder + "/dash/out.mpd"), recordingOutput,
               Output(Udp(jumbo.port()), 9000), Output(Udp(plain.port()))});

  const std::string fromRTP = folder + "/from_rtp.ts";
  WriteBytes(fromRTP, RTPPayload(rtp.Datagrams()));
  // The MP4's track ids are no PIDs of a transport stream: the muxer allocates from 50.
  EXPECT_EQ(ProbeStreams(fromRTP), (std::vector<std::string>{"video,0x32", "audio,0x33"}));
  EXPECT_EQ(StreamTypes(folder + "/out.mp4"), kVideoAndAudio);
  EXPECT_EQ(StreamTypes(folder + "/hls/out.m3u8"), kVideoAndAudio);
  EXPECT_EQ(StreamTypes(folder + "/dash/out.mpd"), kVideoAndAudio);

  // Whole blocks, but for the stream's end, which the close sends as it is.
  for (const auto& [sink, block] : {std::pair<UdpSink*, size_t>{&jumbo, 8836}, {&plain, 1316}}) {
    const std::vector<std::string> datagrams = sink->Datagrams();
    ASSERT_FALSE(datagrams.empty());
    // Writing i + 1 < size leaves out the last datagram, which may be shorter but must still be
    // whole packets.
    for (size_t i = 0; i + 1 < datagrams.size(); ++i) EXPECT_EQ(datagrams[i].size(), block) << i;
    EXPECT_LE(datagrams.back().size(), block);
    EXPECT_EQ(datagrams.back().size() % 188, 0u);
  }
  const std::string fromUdp = folder + "/from_udp.ts";
  WriteBytes(fromUdp, plain.Bytes());
  EXPECT_EQ(ProbeStreams(fromUdp), (std::vector<std::string>{"video,0x32", "audio,0x33"}));

  zvmaf::zvmf::DeMuxer recording;
  zvmaf::zvmf::DeMuxer::OpenParams open;
  open.filename = folder + "/out.zvmf";
  ASSERT_EQ(recording.Open(open), zvmaf::STATUS_SUCCESS);
  int video = 0;
  int audio = 0;
  int pmts = 0;
  zvmaf::zvmf::DeMuxer::Output output;
  // Any status but success ends the loop, an error as much as the end, so the counts below also
  // catch a recording that breaks off early.
  while (recording.GetSample(output) == zvmaf::STATUS_SUCCESS) {
    video += output.sample.IsVideo() ? 1 : 0;
    audio += output.sample.IsAudio() ? 1 : 0;
    pmts += output.sample.IsPMT() ? 1 : 0;
  }
  EXPECT_EQ(video, 50);
  EXPECT_GT(audio, 80);
  EXPECT_GE(pmts, 1);
  EXPECT_FALSE(zviorouter_test::ReadFile(folder + "/out.zvmf.report.txt").empty());
}

TEST(RouterDemuxed, RTMPAndRTSPReachFFmpegListening) {
  const std::string clip = zviorouter_test::TestMP4();
  ASSERT_FALSE(clip.empty());
  const std::string folder = zviorouter_test::ScratchFolder();
  const uint16_t rtmpPort = zvmaf_test::FreePort(SOCK_STREAM);
  uint16_t rtspPort = zvmaf_test::FreePort(SOCK_STREAM);
  // The first port is not held while the second is sought, so both calls may return the same one.
  for (int attempt = 0; attempt < 10 && rtspPort == rtmpPort; ++attempt) rtspPort = zvmaf_test::FreePort(SOCK_STREAM);
  ASSERT_NE(rtmpPort, rtspPort);
  const std::string rtmp = "rtmp://127.0.0.1:" + std::to_string(rtmpPort) + "/live/s";
  const std::string rtsp = "rtsp://127.0.0.1:" + std::to_string(rtspPort) + "/s";
  // The timeout bounds the Wait below if the router never connects; timeout then exits with 124,
  // which fails the exit code check.
  auto rtmpListener = zvmaf_test::BackgroundProgram::Shell("timeout 15 ffmpeg -v error -y -listen 1 -i " + rtmp +
                                                          " -c copy -f flv " + folder + "/from_rtmp.flv");
  auto rtspListener = zvmaf_test::BackgroundProgram::Shell("timeout 15 ffmpeg -v error -y -rtsp_flags listen -i " +
                                                          rtsp + " -c copy -f mpegts " + folder + "/from_rtsp.ts");
  // Both listen before the router's muxers connect: a muxer tries its output once.
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return Listening(rtmpPort) && Listening(rtspPort); }));
  Route(clip, {Output(rtmp), Output(rtsp)});
  // ffmpeg completes its file as it exits, so both listeners are waited for before the files are
  // probed.
  EXPECT_EQ(rtmpListener.Wait().exitCode, 0);
  EXPECT_EQ(rtspListener.Wait().exitCode, 0);
  EXPECT_EQ(StreamTypes(folder + "/from_rtmp.flv"), kVideoAndAudio);
  EXPECT_EQ(StreamTypes(folder + "/from_rtsp.ts"), kVideoAndAudio);
}

TEST(RouterDemuxed, ARecordingGoesThroughTheTransmuxerIntoATransportStream) {
  const std::string clip = zviorouter_test::TestMP4();
  ASSERT_FALSE(clip.empty());
  const std::string recording = zviorouter_test::ScratchFolder() + "/transmux_in.zvmf";
  const std::string out = zviorouter_test::ScratchFolder() + "/transmux_out.ts";
  Route(clip, {Output(recording)});
  // The recording is complete here, since the first Route closed its session before returning.
  Route(recording, {Output(out)});
  EXPECT_EQ(StreamTypes(out), kVideoAndAudio);
}

}  // namespace
