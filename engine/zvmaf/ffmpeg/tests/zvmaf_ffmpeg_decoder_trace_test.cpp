// The codec layer's trace of its parser path, switched on: each parse with what it took and
// gave, the extra data of a key frame, the decoder's outputs, each decoded output and the
// results of the audio and video conversion stages.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zvmaf/ffmpeg/zvmaf_ffmpeg_decoder.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_decoder_avdecoder.h"
#include "zvmaf_ffmpeg_clip_fixture.h"

namespace {

using zvmaf::FFMPEG::AVDeCoder;
using zvmaf::FFMPEG::DeCoder3;

// The report of an AVDeCoder with parser that decoded the first packets of `clip`, each a
// request 40 ms after the last, and was drained. The first two are key frames with
// `extraData`: a parser hands out a picture only once the next one begins.
std::string ParserPathTrace(const std::string& clip, AVMediaType type, DeCoder3::InitParams params,
                            const std::string& extraData) {
  const std::vector<zvmaf::media::Sample> samples = zvmaf_test::ReadStreamSamples(clip, type, 12);
  if (samples.empty()) return "";
  params.mediaDesc = *samples.front().GetSampleDesc();
  params.withoutParser = 0;
  AVDeCoder decoder;
  EXPECT_EQ(decoder.Init(params), zvmaf::STATUS_SUCCESS);
  AVDeCoder::OpenParams debug;
  debug.reopen = true;
  debug.active = true;
  debug.name = "AVDeCoder0";
  debug.filePrefix = "/tmp/zvmaf-parser-trace-" + std::to_string(::getpid()) + "-";
  decoder.OpenDebugHelper(debug);
  const std::string report = decoder.GetDebugReportFileName();
  EXPECT_FALSE(report.empty());
  int64_t stamp = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    DeCoder3::Request request;
    request.data = static_cast<const uint8_t*>(samples[i].GetSampleBuffer());
    request.size = samples[i].GetSampleBufferSize();
    request.dts = request.pts = stamp;
    request.duration = 7200;
    stamp += 7200;
    request.keyFrame = i < 2;
    if (i < 2) request.extraData = extraData;
    DeCoder3::Response response;
    decoder.DeCode(&request, &response);
  }
  DeCoder3::Response drained;
  decoder.DeCode(nullptr, &drained);
  decoder.CloseDebugHelper();
  std::ifstream in(report);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(report.c_str());
  return text;
}

void ExpectLines(const std::string& text, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text.substr(0, 3000);
  }
}

TEST(DeCoderDebugTrace, TheParserPathTracesEveryParseDecodeAndPicture) {
  // A picture format the video stage converts, so its results are in the trace too.
  const std::string clip = zvmaf_test::MakeClip(
      "trace444.ts", "-f lavfi -i testsrc2=s=64x48:r=25:d=0.4 -c:v libx264 -preset veryfast -pix_fmt yuv444p -g 5 "
                     "-f mpegts");
  DeCoder3::InitParams params;
  params.convertVideo = true;
  // An access unit delimiter: extra data the decoder takes without harm.
  const std::string text = ParserPathTrace(clip, AVMEDIA_TYPE_VIDEO, params, std::string("\x00\x00\x00\x01\x09\xf0", 6));
  ExpectLines(text, {"\nDeCodeWithParser[1]: Start\n    DTS=0 PTS=0 Duration=7200\n    Size=",
                     "\nDeCodeWithParser[2]: Start\n    DTS=7200 PTS=7200 Duration=7200\n",
                     "ParserInput[1]: Result=",
                     "ParserOutput[",
                     "ExtraData[6:]\n    Size=6 CRC:0x",
                     "DecoderOutput: GotFrame.\n",
                     "DeCodeOutput[1]: PICTURE\n    Resolution=64x48 SAR=1x1\n    DTS=",
                     "VPPOutput: Result=SUCCESS\n",
                     "DeCodeWithParser[1]: Finish\n    Status=SUCCESS\n    BytesConsumed="});
  EXPECT_EQ(text.find("DeCodeOutput[1]: AUDIO"), std::string::npos);
}

TEST(DeCoderDebugTrace, TheParserPathTracesDecodedAudioAndItsConversion) {
  const std::string clip =
      zvmaf_test::MakeClip("trace_mp2.ts", "-f lavfi -i sine=f=440:r=48000:d=0.3 -ac 2 -c:a mp2 -f mpegts");
  DeCoder3::InitParams params;
  params.convertAudio = true;
  const std::string text = ParserPathTrace(clip, AVMEDIA_TYPE_AUDIO, params, "");
  ExpectLines(text, {"ParserInput[1]: Result=", "DecoderOutput: GotFrame.\n",
                     "DeCodeOutput[1]: AUDIO\n    Channels=2 SampleRate=48000 NBSamples=", "APPOutput: Result=SUCCESS\n",
                     "DeCodeWithParser[1]: Finish\n    Status=SUCCESS\n"});
  EXPECT_EQ(text.find("ExtraData["), std::string::npos) << "no extra data, no line";
}

}  // namespace
