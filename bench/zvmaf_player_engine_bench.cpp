// The player engine through its C++ interface on a 10 s 1080p60 H.264 clip: live mode with
// no latency, so every picture goes out once it has passed the pacing checks, into a sample
// callback that only counts. Reports the process CPU (user + system) of playing all 600
// pictures against that of `ffmpeg -i clip -pix_fmt rgba -f null -` in the same run.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/audioio/zvmaf_audioio_mixer.h"
#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/player/zvmaf_player_engine.h"
#include "zvmaf/player/zvmaf_player_iostats.h"

namespace {

constexpr int kPictures = 600;

double CPUSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
         usage.ru_stime.tv_usec / 1e6;
}

// Counts the pictures the video service threw away.
class DiscardCounter : public zvmaf::Logger {
 public:
  bool DoLog(zvmaf::LogLevel, const char* message, int32_t, const char*) override {
    if (std::strstr(message, "discard") != nullptr) ++discarded;
    return true;
  }
  std::atomic<int> discarded{0};
};

const std::string& Clip() {
  static const std::string clip = [] {
    const std::string path = "/tmp/zvmaf_player_bench_1080p60.ts";
    if (access(path.c_str(), R_OK) != 0) {
      const std::string command =
          "ffmpeg -loglevel error -y -f lavfi -i testsrc2=s=1920x1080:r=60:d=10 -c:v libx264 "
          "-preset veryfast -g 60 -b:v 8M -f mpegts " + path;
      if (std::system(command.c_str()) != 0) std::abort();
    }
    return path;
  }();
  return clip;
}

void BM_PlayerVersusFFmpeg(benchmark::State& state) {
  setenv("ZVMAF_AUDIOIO_OUTPUT_TYPE", "NULL", 1);
  const std::string& clip = Clip();
  for (auto _ : state) {
    const double childrenBefore = CPUSeconds(RUSAGE_CHILDREN);
    const std::string command = "ffmpeg -loglevel error -i " + clip + " -pix_fmt rgba -f null -";
    if (std::system(command.c_str()) != 0) std::abort();
    const double ffmpegCPU = CPUSeconds(RUSAGE_CHILDREN) - childrenBefore;

    zvmaf::SharedPointer<DiscardCounter> logger(new DiscardCounter());
    std::atomic<int> delivered{0};
    zvmaf::player::Engine::OpenParams params;
    params.url = clip;
    params.streamMode = zvmaf::player::Engine::STREAM_MODE_LIVE;
    params.pictureFormat = 671;
    params.logger = logger;
    params.renderVideoCB = [&](const zvmaf::media::Sample& sample) {
      if (sample.GetPictureSampleDesc() != nullptr) ++delivered;
    };
    const double before = CPUSeconds(RUSAGE_SELF);
    zvmaf::SharedPointer<zvmaf::player::Engine> engine;
    if (zvmaf::player::Engine::Create(engine, params) != 0) std::abort();
    engine->SetLatency(0);
    engine->Start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (delivered.load() + logger->discarded.load() < kPictures &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    engine->Stop();
    engine->Close();
    const double playerCPU = CPUSeconds(RUSAGE_SELF) - before;
    state.counters["player_cpu_s"] = playerCPU;
    state.counters["ffmpeg_cpu_s"] = ffmpegCPU;
    state.counters["ratio"] = playerCPU / ffmpegCPU;
    state.counters["delivered"] = delivered.load();
    state.counters["discarded"] = logger->discarded.load();
  }
}
BENCHMARK(BM_PlayerVersusFFmpeg)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
