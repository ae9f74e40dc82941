// The demuxer factory: its stream-type default, its refusals, and a file opened by URL and
// read through the demuxer it returns; SRT URLs never reach FFmpeg's own protocol.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/io/zvmaf_reader.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_demuxer_factory.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_reader_factory.h"
#include "zvmaf/media/zvmaf_media_psi.h"
#include "zvmaf/media/zvmaf_media_sample.h"
#include "zvmaf_command.h"

namespace {

using Factory = zvmaf::FFMPEG::DeMuxer::Factory;

TEST(DeMuxerFactory, TransportSchemesDefaultToMPEGTS) {
  const struct {
    const char* url;
    int32_t type;
  } cases[] = {
      {"udp://127.0.0.1:5000", zvmaf::media::proto::STREAM_TYPE_MPEG2TS},
      {"UDP://127.0.0.1:5000", zvmaf::media::proto::STREAM_TYPE_MPEG2TS},
      {"srt://127.0.0.1:5000", zvmaf::media::proto::STREAM_TYPE_MPEG2TS},
      {"rtp://127.0.0.1:5000", zvmaf::media::proto::STREAM_TYPE_MPEG2TS},
      {"tcp://127.0.0.1:5000", zvmaf::media::proto::STREAM_TYPE_MPEG2TS},
      {"qvtp://127.0.0.1:5000", zvmaf::media::proto::STREAM_TYPE_MPEG2TS},
      {"http://127.0.0.1/clip.ts", 0},
      {"/tmp/clip.ts", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Factory::DefaultStreamType(c.url), c.type) << c.url;
}

TEST(DeMuxerFactory, RefusalsLeaveOnlyTheErrorText) {
  zvmaf::kovisrt::RegisterReaders();
  Factory::OpenResult result;
  Factory::OpenParamsByURL byURL;
  EXPECT_EQ(Factory::Create(result, byURL), zvmaf::STATUS_INVALID_PARAMETERS);
  EXPECT_EQ(result.errorText.rfind("Error Parsing Empty URL ''.", 0), 0u) << result.errorText;
  EXPECT_FALSE(result.deMuxer.HasObject());

  // Only the engine's own readers serve these schemes: when the reader refuses the address,
  // its reason is the answer and FFmpeg is not asked.
  for (const char* url : {"srt://127.0.0.1?passphrase=hidden", "rist://user:secret@127.0.0.1:5000?passphrase=hidden",
                          "qvtp://127.0.0.1"}) {
    byURL.url = url;
    EXPECT_NE(Factory::Create(result, byURL), zvmaf::STATUS_SUCCESS) << url;
    EXPECT_FALSE(result.deMuxer.HasObject()) << url;
    EXPECT_FALSE(result.readerResult.newReader.HasObject()) << url;
    EXPECT_EQ(result.errorText.rfind("Error ", 0), 0u) << url << ": " << result.errorText;
    EXPECT_EQ(result.errorText.find("DeMuxer"), std::string::npos) << result.errorText;
    EXPECT_EQ(result.errorText.find("hidden"), std::string::npos) << result.errorText;
  }

  Factory::OpenParamsWithReader withReader;
  withReader.url = "udp://127.0.0.1:5000";
  EXPECT_EQ(Factory::Create(result, withReader), zvmaf::STATUS_INVALID_PARAMETERS);
  EXPECT_EQ(result.errorText, "Error Reader Not Provided.");
  EXPECT_FALSE(result.readerResult.newReader.HasObject());
}

TEST(DeMuxerFactory, OpensAFileByURLAndAgainReleasesTheFirst) {
  const std::string path = "/tmp/zvmaf_factory_" + std::to_string(::getpid()) + ".ts";
  ASSERT_EQ(zvmaf_test::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -t 1 "
                                   "-c:v mpeg2video -f mpegts " + path).exitCode, 0);
  Factory::OpenResult result;
  Factory::OpenParamsByURL params;
  params.url = path;
  params.analyzeDuration = 7.9f;
  ASSERT_EQ(Factory::Create(result, params), zvmaf::STATUS_SUCCESS);
  EXPECT_TRUE(result.errorText.empty());
  ASSERT_TRUE(result.deMuxer.HasObject());
  // The engine's file reader serves the bytes, not FFmpeg's file protocol: the PMT's stream
  // type, which only our own read path sees, reaches the PMT sample.
  ASSERT_TRUE(result.readerResult.newReader.HasObject());
  EXPECT_EQ(result.readerResult.newReader->GetType(), zvmaf::Reader::TYPE_FILE);
  zvmaf::SharedPointer<zvmaf::FFMPEG::DeMuxer> first = result.deMuxer;
  ASSERT_EQ(first->Start(), zvmaf::STATUS_SUCCESS);
  int media = 0;
  std::vector<int32_t> streamTypes;
  zvmaf::media::Sample sample;
  while (first->GetBitStream(sample, 1500) == zvmaf::STATUS_SUCCESS) {
    media += sample.IsMediaSample() ? 1 : 0;
    if (sample.IsPMT() && streamTypes.empty()) {
      for (const auto& s : sample.GetPMT()->GetProtobufMessage().pmt_stream()) {
        streamTypes.push_back(s.ts_stream_descriptor().stream_type());
      }
    }
  }
  EXPECT_EQ(media, 25);
  EXPECT_EQ(streamTypes, std::vector<int32_t>{0x02});

  // srt:// is read through the engine's own SRT reader, never FFmpeg's protocol, and nothing
  // of the first open stays in the result.
  zvmaf::kovisrt::RegisterReaders();
  params.url = "srt://127.0.0.1:9";
  ASSERT_EQ(Factory::Create(result, params), zvmaf::STATUS_SUCCESS);
  EXPECT_TRUE(result.errorText.empty());
  EXPECT_TRUE(result.readerResult.newReader.HasObject());
  EXPECT_EQ(first.GetReferenceCount(), 1);
  std::remove(path.c_str());
}

}  // namespace

namespace {

TEST(DeMuxerFactory, SRTFormRefusesAnUnknownConnectionMode) {
  zvmaf::kovisrt::RegisterReaders();
  Factory::OpenResult result;
  Factory::OpenParamsWithSRTParams params;
  params.connectionMode = "bogus";
  params.address = "127.0.0.1";
  params.remotePort = 9;
  EXPECT_NE(Factory::Create(result, params), zvmaf::STATUS_SUCCESS);
  EXPECT_NE(result.errorText.find("Unknown SRT Connection Mode 'bogus'."), std::string::npos) << result.errorText;
  EXPECT_FALSE(result.deMuxer.HasObject());
  EXPECT_FALSE(result.readerResult.newReader.HasObject());
}

}  // namespace
