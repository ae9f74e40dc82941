// Clips made by the ffmpeg tool, read packet by packet into media samples (the way the
// demultiplexer hands them to the decoders), and the tool's own decoding as the reference:
// frame checksums (framemd5), best-effort time stamps (ffprobe) and raw audio.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" {
#include <libavutil/md5.h>
}

#include "media/zvmaf_media.pb.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_packet_buffer.h"
#include "zvmaf/media/zvmaf_media_sample.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"
#include "zvmaf_command.h"

namespace zvmaf_test {

namespace mp = zvmaf::media::proto;

// A clip in the test's temporary folder, made once per process and name.
inline std::string MakeClip(const std::string& name, const std::string& ffmpegArguments) {
  const std::string path = "/tmp/zvmaf_decoder_" + std::to_string(::getpid()) + "_" + name;
  if (::access(path.c_str(), R_OK) != 0) {
    const CommandResult made =
        RunCommand("ffmpeg -hide_banner -loglevel error -y " + ffmpegArguments + " " + path + " 2>&1");
    EXPECT_EQ(made.exitCode, 0) << made.out;
  }
  return path;
}

struct ClipSamples {
  std::vector<zvmaf::media::Sample> samples;
  int64_t pid = -1;
};

// The packets of the clip's first stream of `mediaType` as samples with their description:
// kind and type, key-frame flag, decode and presentation stamps in the stream's time base.
// Their bytes are copied into buffers of their own, or with `asPackets` the samples hold the
// packets read, as the demultiplexer's do.
inline std::vector<zvmaf::media::Sample> ReadStreamSamples(const std::string& path, AVMediaType mediaType,
                                                           size_t limit = 100000, bool asPackets = false) {
  using zvmaf::FFMPEG::ffmpeg;
  zvmaf::FFMPEG::LibraryInitOrDie();
  std::vector<zvmaf::media::Sample> out;
  AVFormatContext* format = nullptr;
  if (ffmpeg.avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
    ADD_FAILURE() << "cannot open " << path;
    return out;
  }
  ffmpeg.avformat_find_stream_info(format, nullptr);
  int index = -1;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    if (format->streams[i]->codecpar->codec_type == mediaType) {
      index = static_cast<int>(i);
      break;
    }
  }
  EXPECT_GE(index, 0);
  const AVStream* stream = index >= 0 ? format->streams[index] : nullptr;
  AVPacket* packet = ffmpeg.av_packet_alloc();
  while (stream != nullptr && out.size() < limit && ffmpeg.av_read_frame(format, packet) >= 0) {
    if (packet->stream_index != index) {
      ffmpeg.av_packet_unref(packet);
      continue;
    }
    const zvmaf::TimeBase tb(stream->time_base.num, stream->time_base.den);
    zvmaf::media::MutableSample sample;
    const AVCodecID codec = stream->codecpar->codec_id;
    if (mediaType == AVMEDIA_TYPE_VIDEO) {
      zvmaf::media::VideoSampleDesc video;
      video.SetVideoType(codec == AV_CODEC_ID_H264   ? mp::VIDEO_TYPE_H264
                         : codec == AV_CODEC_ID_HEVC ? mp::VIDEO_TYPE_HEVC
                                                     : mp::VIDEO_TYPE_MPEG2);
      video.SetKeyFrame((packet->flags & AV_PKT_FLAG_KEY) != 0);
      if (packet->dts != AV_NOPTS_VALUE) video.SetDecodeTimeStamp(zvmaf::TimeStamp(packet->dts, tb));
      if (packet->pts != AV_NOPTS_VALUE) video.SetPresentationTimeStamp(zvmaf::TimeStamp(packet->pts, tb));
      zvmaf::media::ProgramID id;
      id.Set(1, stream->id, 4096);
      sample.NewMediaSample(id, video);
    } else {
      zvmaf::media::AudioSampleDesc audio;
      audio.SetAudioType(codec == AV_CODEC_ID_AAC   ? mp::AUDIO_TYPE_MPEG4_AAC_ADTS
                         : codec == AV_CODEC_ID_MP2 ? mp::AUDIO_TYPE_MPEG1_LAYER2
                                                    : mp::AUDIO_TYPE_AC3);
      audio.SetChannels(stream->codecpar->ch_layout.nb_channels);
      audio.SetSampleRate(stream->codecpar->sample_rate);
      if (packet->pts != AV_NOPTS_VALUE) audio.SetPresentationTimeStamp(zvmaf::TimeStamp(packet->pts, tb));
      zvmaf::media::ProgramID id;
      id.Set(1, stream->id, 4096);
      sample.NewMediaSample(id, audio);
    }
    if (asPackets) {
      zvmaf::SharedPointer<zvmaf::FFMPEG::AVPacketBuffer> held;
      EXPECT_TRUE(zvmaf::FFMPEG::AVPacketBuffer::ReferenceFrom(held, *packet));
      sample.SetSampleBuffer(zvmaf::SharedPointer<zvmaf::Buffer>(held));
    } else {
      sample.AllocateSampleBuffer(packet->data, static_cast<uint64_t>(packet->size), 16, 64);
    }
    out.push_back(zvmaf::media::Sample(sample));
    ffmpeg.av_packet_unref(packet);
  }
  ffmpeg.av_packet_free(&packet);
  ffmpeg.avformat_close_input(&format);
  return out;
}

// The checksums of `ffmpeg -i clip <arguments> -f framemd5`, one per frame.
inline std::vector<std::string> FrameMD5s(const std::string& path, const std::string& arguments,
                                          const std::string& inputOptions = "") {
  const CommandResult result = RunCommand("ffmpeg -hide_banner -loglevel error " + inputOptions + " -i " + path + " " +
                                          arguments + " -f framemd5 - 2>/dev/null");
  EXPECT_EQ(result.exitCode, 0);
  std::vector<std::string> sums;
  std::istringstream in(result.out);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t comma = line.rfind(',');
    if (comma == std::string::npos) continue;
    std::string sum = line.substr(comma + 1);
    sum.erase(0, sum.find_first_not_of(' '));
    sums.push_back(sum);
  }
  return sums;
}

// The best-effort time stamps of `ffprobe -show_frames` for the first stream of a kind, in
// the stream's time base.
inline std::vector<int64_t> BestEffortStamps(const std::string& path, const char* streamSelector) {
  const CommandResult result = RunCommand(std::string("ffprobe -v error -select_streams ") + streamSelector +
                                          " -show_entries frame=best_effort_timestamp -of csv=p=0 " + path);
  EXPECT_EQ(result.exitCode, 0);
  std::vector<int64_t> stamps;
  std::istringstream in(result.out);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) stamps.push_back(std::stoll(line));
  }
  return stamps;
}

inline std::string MD5Of(const void* data, size_t size) {
  uint8_t digest[16];
  av_md5_sum(digest, static_cast<const uint8_t*>(data), size);
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : digest) {
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 15]);
  }
  return text;
}

}  // namespace zvmaf_test
