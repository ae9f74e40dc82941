// The player engine through its C++ interface on a 10 s 1080p60 H.264 clip, into a sample
// callback that only counts, until the clip's 600 pictures have left the video decoder.
// Reports the process CPU (user + system) of that against the CPU of
// `ffmpeg -i clip -pix_fmt rgba -f null -` in the same run, with the pictures delivered and
// discarded.
//
// Three inputs:
//  - UDP: the clip sent in real time by `ffmpeg -re` to a loopback UDP port, played live with
//    no latency, so every picture goes out once it has passed the pacing checks; every
//    packet is read once. The sender repeats the clip, because the pictures that arrive
//    while the input is being probed are flushed with it and those up to the next key frame
//    cannot be decoded; the 600 counted are the first that leave the decoder. The sender's
//    CPU is not counted.
//  - File: the clip's path in the stream mode a file gets by itself: it is read as the
//    decoder takes it (about 100 samples ahead), so each of its 600 pictures is read,
//    decoded and converted once, as ffmpeg does; the pictures are shown at their time.
//  - FileAsLive: the same path forced live. A live input is never paced and a full decoder
//    queue drops what comes, so the engine reads the file as fast as it can and opens it
//    again at each end: while the decoder works through 600 pictures the file is
//    demultiplexed many times over ("passes" counts them) and most of its samples are
//    dropped before the decoder. The figure mixes that re-reading with the playing.
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/audioio/zvmaf_audioio_mixer.h"
#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/player/zvmaf_player_engine.h"
#include "zvmaf/player/zvmaf_player_iostats.h"
#include "zvmaf_free_port.h"

extern char** environ;

namespace {

constexpr int kPictures = 600;

double CPUSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
         usage.ru_stime.tv_usec / 1e6;
}

// Counts the pictures the video service threw away and the ends of the input.
class LineCounter : public zvmaf::Logger {
 public:
  bool DoLog(zvmaf::LogLevel, const char* message, int32_t, const char*) override {
    if (std::strstr(message, "discard") != nullptr) ++discarded;
    if (std::strstr(message, "Demuxer runtime error") != nullptr) ++inputEnds;
    return true;
  }
  std::atomic<int> discarded{0};
  std::atomic<int> inputEnds{0};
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

double FFmpegCPU(const std::string& clip) {
  const double childrenBefore = CPUSeconds(RUSAGE_CHILDREN);
  const std::string command = "ffmpeg -loglevel error -i " + clip + " -pix_fmt rgba -f null -";
  if (std::system(command.c_str()) != 0) std::abort();
  return CPUSeconds(RUSAGE_CHILDREN) - childrenBefore;
}

// A UDP port on loopback that nothing uses at this moment.
int FreeUDPPort() {
  const uint16_t port = zvmaf_test::FreePort(SOCK_DGRAM);
  if (port == 0) std::abort();
  return port;
}

// True once some socket of this machine is bound to the UDP port.
bool UDPPortBound(int port) {
  char hex[8];
  std::snprintf(hex, sizeof(hex), ":%04X", port);
  std::ifstream table("/proc/net/udp");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    const size_t local = line.find(':', line.find(':') + 1);  // after "sl:", the local address
    if (local != std::string::npos && line.compare(local, 5, hex) == 0) return true;
  }
  return false;
}

pid_t StartSender(const std::string& clip, int port) {
  const std::string url = "udp://127.0.0.1:" + std::to_string(port) + "?pkt_size=1316";
  const char* argv[] = {"ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-stream_loop", "-1", "-i", clip.c_str(),
                        "-c", "copy", "-f", "mpegts", url.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
    std::abort();
  }
  return pid;
}

struct Played {
  double cpu = 0;
  int delivered = 0;
  int discarded = 0;
  int inputEnds = 0;
};

// Plays `url` until 600 pictures have left the video decoder (or the deadline passes);
// `started` runs once the engine has been started.
Played Play(const std::string& url, int32_t streamMode, std::chrono::seconds deadline,
            const std::function<void()>& started) {
  zvmaf::SharedPointer<LineCounter> logger(new LineCounter());
  std::atomic<int> delivered{0};
  zvmaf::player::Engine::OpenParams params;
  params.url = url;
  params.streamMode = streamMode;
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
  if (started) started();
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (delivered.load() + logger->discarded.load() < kPictures &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  engine->Stop();
  engine->Close();
  Played played;
  played.cpu = CPUSeconds(RUSAGE_SELF) - before;
  played.delivered = delivered.load();
  played.discarded = logger->discarded.load();
  played.inputEnds = logger->inputEnds.load();
  return played;
}

void Report(benchmark::State& state, const Played& played, double ffmpegCPU) {
  state.counters["player_cpu_s"] = played.cpu;
  state.counters["ffmpeg_cpu_s"] = ffmpegCPU;
  state.counters["ratio"] = played.cpu / ffmpegCPU;
  state.counters["delivered"] = played.delivered;
  state.counters["discarded"] = played.discarded;
  state.counters["passes"] = played.inputEnds;
}

void PlayFile(benchmark::State& state, int32_t streamMode) {
  setenv("ZVMAF_AUDIOIO_OUTPUT_TYPE", "NULL", 1);
  const std::string& clip = Clip();
  for (auto _ : state) {
    const double ffmpegCPU = FFmpegCPU(clip);
    Report(state, Play(clip, streamMode, std::chrono::seconds(120), nullptr), ffmpegCPU);
  }
}

void BM_PlayerVersusFFmpeg_File(benchmark::State& state) {
  PlayFile(state, zvmaf::player::Engine::STREAM_MODE_AUTO);
}
BENCHMARK(BM_PlayerVersusFFmpeg_File)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_PlayerVersusFFmpeg_FileAsLive(benchmark::State& state) {
  PlayFile(state, zvmaf::player::Engine::STREAM_MODE_LIVE);
}
BENCHMARK(BM_PlayerVersusFFmpeg_FileAsLive)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_PlayerVersusFFmpeg_UDP(benchmark::State& state) {
  setenv("ZVMAF_AUDIOIO_OUTPUT_TYPE", "NULL", 1);
  const std::string& clip = Clip();
  for (auto _ : state) {
    const double ffmpegCPU = FFmpegCPU(clip);
    const int port = FreeUDPPort();
    pid_t sender = 0;
    const Played played = Play("udp://127.0.0.1:" + std::to_string(port), zvmaf::player::Engine::STREAM_MODE_LIVE,
                               std::chrono::seconds(40), [&] {
      // The sender starts once the engine listens, so the first picture is not lost.
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!UDPPortBound(port) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      sender = StartSender(clip, port);
    });
    if (sender > 0) {
      kill(sender, SIGTERM);
      waitpid(sender, nullptr, 0);
    }
    Report(state, played, ffmpegCPU);
  }
}
BENCHMARK(BM_PlayerVersusFFmpeg_UDP)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
