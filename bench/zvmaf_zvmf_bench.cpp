// Recording throughput on tmpfs: Mux of video samples with 64 KiB payloads into a recording,
// and GetSample reading that recording back, beside plain write(2) and read(2) of the same
// bytes in 64 KiB blocks. The target for each is at least half of the plain copy's bytes per
// second: the container's own work (headers, framing, the description's serialisation and
// CRC, one allocation per part) must not dominate the I/O.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/media/zvmaf_media_sample.h"
#include "zvmaf/zvmf/zvmaf_zvmf_demuxer.h"
#include "zvmaf/zvmf/zvmaf_zvmf_muxer.h"

namespace {

// Shared by all four benchmarks, so the container and the plain copy move the same 512 * 65536 =
// 33554432 payload bytes per iteration.
constexpr size_t kZvmfBenchPayload = 64 * 1024;
constexpr int kZvmfBenchSamples = 512;  // 32 MiB per iteration
const std::string kZvmfBenchRecording = "/dev/shm/zvmaf_zvmf_bench.zvmf";
const std::string kZvmfBenchPlain = "/dev/shm/zvmaf_zvmf_bench.bin";

// Builds the samples up front, so that callers can keep this cost out of their timed loops. Decode
// times advance 3000 ticks of 1/90000 s per sample: sample 30 stands at 90000 ticks, or one
// second.
std::vector<zvmaf::media::Sample> BenchSamples() {
  std::vector<zvmaf::media::Sample> samples;
  const std::string payload(kZvmfBenchPayload, 'z');
  for (int i = 0; i < kZvmfBenchSamples; ++i) {
    zvmaf::media::proto::SampleDesc desc;
    desc.set_sample_type(zvmaf::media::proto::SAMPLE_TYPE_VIDEO);
    desc.mutable_program_id()->set_program_id(256);
    auto* video = desc.mutable_video_desc();
    video->set_video_type(zvmaf::media::proto::VIDEO_TYPE_H264);
    // Samples 0, 30, 60 and so on up to 510 are key frames, 18 of the 512.
    video->set_key_frame(i % 30 == 0);
    video->mutable_decode_timestamp()->set_ticks(i * 3000);
    video->mutable_decode_timestamp()->mutable_timebase()->set_num(1);
    video->mutable_decode_timestamp()->mutable_timebase()->set_den(90000);
    zvmaf::media::MutableSample sample;
    sample.NewMediaSample(desc);
    sample.AllocateSampleBuffer(payload, 64, 0);
    samples.push_back(sample);
  }
  return samples;
}

// Writes one complete recording and stops at the first failing call. The result of Close counts as
// well, so a recording that could not be finished is not taken for a good one.
bool WriteRecording(const std::vector<zvmaf::media::Sample>& samples) {
  zvmaf::SharedPointer<zvmaf::zvmf::Muxer> muxer;
  if (zvmaf::zvmf::Muxer::Create(muxer, kZvmfBenchRecording, "", "") != zvmaf::STATUS_SUCCESS) return false;
  for (const auto& sample : samples) {
    if (muxer->Mux(sample) != zvmaf::STATUS_SUCCESS) return false;
  }
  return muxer->Close() == zvmaf::STATUS_SUCCESS;
}

// Creating the muxer and closing it are timed with the Mux calls; building the samples is not.
void BM_ZvmfMux64K(benchmark::State& state) {
  const auto samples = BenchSamples();
  for (auto _ : state) {
    if (!WriteRecording(samples)) state.SkipWithError("mux failed");
  }
  // Counts payload bytes only: what the container adds costs time here but does not raise the
  // rate.
  state.SetBytesProcessed(int64_t(state.iterations()) * kZvmfBenchSamples * kZvmfBenchPayload);
}
BENCHMARK(BM_ZvmfMux64K)->UseRealTime()->Unit(benchmark::kMillisecond);

// The recording is written once before timing starts. Each iteration opens a fresh demuxer and
// reads from the first sample, so the cost of Open is part of the result.
void BM_ZvmfGetSample64K(benchmark::State& state) {
  if (!WriteRecording(BenchSamples())) {
    state.SkipWithError("mux failed");
    return;
  }
  for (auto _ : state) {
    zvmaf::zvmf::DeMuxer demuxer;
    zvmaf::zvmf::DeMuxer::OpenParams params;
    params.filename = kZvmfBenchRecording;
    if (demuxer.Open(params) != zvmaf::STATUS_SUCCESS) state.SkipWithError("open failed");
    int read = 0;
    zvmaf::zvmf::DeMuxer::Output out;
    while (demuxer.GetSample(out) == zvmaf::STATUS_SUCCESS) {
      benchmark::DoNotOptimize(out.sample.GetSampleBuffer());
      ++read;
    }
    // The loop above ends on any status other than success, be it the end of the recording or an
    // error. The count tells them apart: fewer than 512 samples means reading stopped early.
    if (read != kZvmfBenchSamples) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kZvmfBenchSamples * kZvmfBenchPayload);
}
BENCHMARK(BM_ZvmfGetSample64K)->UseRealTime()->Unit(benchmark::kMillisecond);

// The baseline for BM_ZvmfMux64K. O_TRUNC empties the file on every iteration, so each one writes
// it anew, as each muxer run writes its recording.
void BM_PlainWrite64K(benchmark::State& state) {
  const std::vector<char> block(kZvmfBenchPayload, 'z');
  for (auto _ : state) {
    const int fd = ::open(kZvmfBenchPlain.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (int i = 0; i < kZvmfBenchSamples; ++i) {
      if (::write(fd, block.data(), block.size()) != ssize_t(block.size())) state.SkipWithError("write failed");
    }
    ::close(fd);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kZvmfBenchSamples * kZvmfBenchPayload);
}
BENCHMARK(BM_PlainWrite64K)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PlainRead64K(benchmark::State& state) {
  std::vector<char> block(kZvmfBenchPayload, 'z');
  {
    // Writes its own input, untimed, so this benchmark also works when a filter leaves
    // BM_PlainWrite64K out.
    const int fd = ::open(kZvmfBenchPlain.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (int i = 0; i < kZvmfBenchSamples; ++i) {
      if (::write(fd, block.data(), block.size()) != ssize_t(block.size())) state.SkipWithError("write failed");
    }
    ::close(fd);
  }
  // Each pass reads 512 full blocks and then makes one more read, which returns 0 at the end of
  // the file and ends the loop.
  for (auto _ : state) {
    const int fd = ::open(kZvmfBenchPlain.c_str(), O_RDONLY);
    while (::read(fd, block.data(), block.size()) > 0) benchmark::DoNotOptimize(block.data());
    ::close(fd);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kZvmfBenchSamples * kZvmfBenchPayload);
}
BENCHMARK(BM_PlainRead64K)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
