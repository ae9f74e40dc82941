// The player's video road over a 10 s 1080p60 H.264 clip: demultiplexed packets into the
// decoder driver with the player's parameters, decoded pictures through the video processor
// to RGBA, beside `ffmpeg -i clip -pix_fmt rgba -f null -` run in the same program. Reports
// each side's process CPU time, wall time and peak memory, and our CPU time over ffmpeg's
// (the target is at most 1.2).
//
// The packets come from libavformat read here directly; the engine's file reader and
// demultiplexer sit in front of the driver in the player.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_decoder.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_vpp.h"
#include "zvmaf/media/zvmaf_media_psi.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"

namespace {

using zvmaf::FFMPEG::ffmpeg;
using zvmaf::media::MutableSample;
using zvmaf::media::Sample;
namespace mp = zvmaf::media::proto;

// An existing readable file is reused as it is, so a change to the encoding command in MakeClip
// takes effect only after this file is deleted.
const char* kClip = "/tmp/zvmaf_bench_1080p60_h264.ts";

void MakeClip() {
  if (::access(kClip, R_OK) == 0) return;
  const std::string command = std::string(
                                  "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=1920x1080:r=60:d=10 "
                                  "-c:v libx264 -preset veryfast -g 60 -b:v 8M -f mpegts ") +
                              kClip;
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "cannot make %s\n", kClip);
}

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// User plus system time of all threads of this process, so work on decoder threads counts too.
// Child processes are excluded, which keeps the ffmpeg run out of the figure.
double SelfCPU() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

// Finds the kernel's resident high-water mark and skips the six characters of its label: "VmHWM:
// 204800 kB" gives 204800. The mark covers the whole process since it started, not just the
// decoding; -1 means the line was not found.
long PeakKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

struct Run {
  double cpu = 0;
  double wall = 0;
  long peakKiB = 0;
  int pictures = 0;
};

Run RunFFmpeg() {
  Run run;
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  // The child leaves through _exit if exec fails, so it does not run the parent's exit handlers or
  // flush its copied stdio buffers.
  if (child == 0) {
    ::execlp("ffmpeg", "ffmpeg", "-hide_banner", "-loglevel", "error", "-i", kClip, "-pix_fmt", "rgba", "-f", "null",
             "-", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  // wait4 fills this for the one child it reaps, whereas RUSAGE_CHILDREN would add up every child
  // so far, including the encoder started by MakeClip.
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  run.peakKiB = usage.ru_maxrss;
  return run;
}

Run RunEngine() {
  Run run;
  // Comes before the clocks start, so the library set-up is not charged to the engine.
  zvmaf::FFMPEG::LibraryInitOrDie();
  const double cpuStart = SelfCPU();
  const auto start = std::chrono::steady_clock::now();

  AVFormatContext* format = nullptr;
  // On failure the run goes back with all its figures zero, which shows up as zero pictures and a
  // ratio of 0.
  if (ffmpeg.avformat_open_input(&format, kClip, nullptr, nullptr) < 0) return run;
  ffmpeg.avformat_find_stream_info(format, nullptr);
  const AVStream* stream = format->streams[0];
  // MPEG-TS streams tick at 90 kHz, so neighbouring pictures at 60 Hz lie 1500 ticks apart.
  const zvmaf::TimeBase tb(stream->time_base.num, stream->time_base.den);
  // Program 1 and 4096 must agree with the PAT and PMT built below, since the samples are tied to
  // their program through this id.
  const zvmaf::media::ProgramID id(1, stream->id, 4096);

  zvmaf::FFMPEG::DeCoder::Driver::InitParams params;
  params.mode = zvmaf::FFMPEG::DeCoder::Driver::MODE_PLAYER;
  params.convertAudio = true;
  params.interleaveAudio = true;
  params.convertVideo = false;
  zvmaf::SharedPointer<zvmaf::FFMPEG::DeCoder::Driver> driver;
  zvmaf::FFMPEG::DeCoder::Driver::Create(driver, params);

  zvmaf::media::VideoSampleDesc video;
  video.SetVideoType(mp::VIDEO_TYPE_H264);
  // Exists to give the PMT a stream description that carries the id; it is not decoded itself.
  MutableSample descSample;
  descSample.NewMediaSample(id, video);
  zvmaf::media::PAT pat;
  pat.AddProgram(1, 4096);
  zvmaf::media::PMT pmt;
  pmt.SetProgramNumber(1);
  pmt.SetPMTProgramID(4096);
  pmt.AddStream(*descSample.GetSampleDesc());
  // The tables go in before any packet, PAT first, because the PAT names the program that the PMT
  // then describes.
  driver->DeCode(Sample(MutableSample(pat)));
  driver->DeCode(Sample(MutableSample(pmt)));

  zvmaf::SharedPointer<zvmaf::FFMPEG::VPP> processor;
  zvmaf::FFMPEG::VPP::OutputParams output;
  output.pixelFormats = {mp::PIXEL_FORMAT_RGBA};
  auto render = [&](const MutableSample& picture) {
    const zvmaf::media::PictureSampleDesc* desc = picture.GetPictureSampleDesc();
    if (desc == nullptr) return;
    // The processor is created at the first picture, as format and size are read from it. Later
    // pictures reuse it, so this relies on the clip keeping one format throughout.
    if (!processor.HasObject()) {
      zvmaf::FFMPEG::VPP::InputParams input;
      input.pixelFormat = desc->GetPixelFormat();
      input.resolution = desc->GetResolution();
      input.pixelAspectRatio = desc->GetPixelAspectRatio();
      zvmaf::FFMPEG::VPP::Create(processor, input, output, zvmaf::media::VideoProcessor::InitParams());
    }
    processor->Process(Sample(picture));
    MutableSample rgba;
    while (processor->GetOutput(rgba) == zvmaf::STATUS_SUCCESS) ++run.pictures;
  };

  AVPacket* packet = ffmpeg.av_packet_alloc();
  while (ffmpeg.av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == 0) {
      // A fresh copy for each packet, so a packet without a timestamp does not inherit the
      // previous one's.
      zvmaf::media::VideoSampleDesc desc = video;
      desc.SetKeyFrame((packet->flags & AV_PKT_FLAG_KEY) != 0);
      if (packet->dts != AV_NOPTS_VALUE) desc.SetDecodeTimeStamp(zvmaf::TimeStamp(packet->dts, tb));
      if (packet->pts != AV_NOPTS_VALUE) desc.SetPresentationTimeStamp(zvmaf::TimeStamp(packet->pts, tb));
      MutableSample sample;
      sample.NewMediaSample(id, desc);
      sample.AllocateSampleBuffer(packet->data, static_cast<uint64_t>(packet->size), 16, 64);
      driver->DeCode(Sample(sample));
      MutableSample picture;
      // One packet may yield no picture or several, so the driver is drained before the next
      // packet goes in.
      while (driver->GetOutput(picture) == zvmaf::STATUS_SUCCESS) {
        if (picture.IsPicture()) render(picture);
      }
    }
    ffmpeg.av_packet_unref(packet);
  }
  ffmpeg.av_packet_free(&packet);
  ffmpeg.avformat_close_input(&format);
  // Driver and processor are still alive here, so their teardown is not measured, while ffmpeg's
  // figures span its whole process.
  run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpu = SelfCPU() - cpuStart;
  run.peakKiB = PeakKiB();
  return run;
}

void BM_PlayerVideoRoadAgainstFFmpeg(benchmark::State& state) {
  MakeClip();
  for (auto _ : state) {
    const Run ours = RunEngine();
    const Run reference = RunFFmpeg();
    state.counters["pictures"] = ours.pictures;
    state.counters["engine_cpu_s"] = ours.cpu;
    state.counters["engine_wall_s"] = ours.wall;
    state.counters["engine_peak_MiB"] = ours.peakKiB / 1024.0;
    state.counters["ffmpeg_cpu_s"] = reference.cpu;
    state.counters["ffmpeg_wall_s"] = reference.wall;
    state.counters["ffmpeg_peak_MiB"] = reference.peakKiB / 1024.0;
    // For example, 6 s against 5 s gives 1.2.
    state.counters["cpu_ratio"] = reference.cpu > 0 ? ours.cpu / reference.cpu : 0;
  }
}
// One iteration already decodes the whole clip on both sides. The benchmark's own time covers the
// two together, so the counters hold the comparison.
BENCHMARK(BM_PlayerVideoRoadAgainstFFmpeg)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
