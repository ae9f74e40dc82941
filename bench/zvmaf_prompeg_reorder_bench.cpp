// The rtp:// input on a path that reorders now and then and loses nothing: ffmpeg sends a 60 s
// clip (H.264 pictures, MPEG audio) in real time as RTP, plain and with Pro-MPEG FEC 5x5,
// through the tests' UDP relay, which moves 2 % of the datagrams of each stream one to three
// places later. The reader the player opens for the address (through the reader factory, on
// the steady clock) takes them; what it hands the demultiplexer goes, live and without its RTP
// headers (which the player's demultiplexer reads across), into FFmpeg's own transport-stream
// demuxer and decoders, whose every warning and error is counted:
//  - corrupt: packets the demuxer marks corrupt (a break in a TS continuity counter),
//  - concealed: pictures the video decoder put out damaged, patched over missing data,
//  - audio_errors: errors of the sound decoder,
//  - decoder_errors: every error FFmpeg reported,
// beside our own reading of the same bytes: RTP packets out of sequence (missing, late or
// twice), TS continuity breaks, and the reader's FEC figures (dropped, recovered, unrecovered).
// The goal, with and without FEC: 0 corrupt packets and 0 decoder errors in 60 s (the decoder
// takes the first 60 s of a 62 s stream: where the sender stops, it cuts a PES packet short).
//
// REORDER_PERCENT (default 2) and CLIP_SECONDS (default 60) change the path and the length;
// ZVMAF_BENCH_VERBOSE=1 prints what FFmpeg reported.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "iostats/zvmaf_prompeg.pb.h"
#include "zvmaf/io/zvmaf_reader_factory.h"
#include "zvmaf/prompeg/zvmaf_prompeg_reader.h"
#include "zvmaf/prompeg/zvmaf_prompeg_reader_factory.h"
#include "zvmaf_free_port.h"
#include "zvmaf_udp_relay.h"

extern char** environ;

namespace {

using zvmaf_test::UdpRelay;

int EnvInt(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

int MeasuredSeconds() { return EnvInt("CLIP_SECONDS", 60); }

// Two seconds longer than what is measured: where the sender stops, its stream ends mid-PES
// (and the FEC library keeps its last matrices), which the decoder would report too.
const std::string& Clip() {
  static const std::string clip = [] {
    const std::string seconds = std::to_string(MeasuredSeconds() + 2);
    const std::string path = "/tmp/zvmaf_prompeg_reorder_bench_" + seconds + "s.ts";
    if (access(path.c_str(), R_OK) != 0) {
      const std::string command =
          "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=s=640x360:r=25:d=" + seconds +
          " -f lavfi -i sine=frequency=1000:sample_rate=48000:duration=" + seconds +
          " -c:v libx264 -preset veryfast -g 50 -b:v 1500k -c:a mp2 -b:a 128k -f mpegts " + path;
      if (std::system(command.c_str()) != 0) std::abort();
    }
    return path;
  }();
  return clip;
}

pid_t Spawn(const std::vector<std::string>& args, int stdinFd, int stderrFd) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
  if (stderrFd >= 0) posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) std::abort();
  return pid;
}

struct Figures {
  int corrupt = 0;
  int concealed = 0;
  int audioErrors = 0;
  int decoderErrors = 0;
  uint64_t datagrams = 0;
  uint64_t packets = 0;
  uint64_t outOfSequence = 0;
  uint64_t continuityBreaks = 0;
  uint64_t dropped = 0;
  uint64_t recovered = 0;
  uint64_t unrecovered = 0;
};

// Our own look at the transport stream: a packet with payload must carry the next continuity
// counter of its PID (or the same one, once, as a copy).
class ContinuityCheck {
 public:
  void Packet(const uint8_t* p) {
    if (p[0] != 0x47) {
      breaks++;
      return;
    }
    const int pid = ((p[1] & 0x1F) << 8) | p[2];
    if (pid == 0x1FFF || (p[3] & 0x10) == 0) return;
    const int cc = p[3] & 0x0F;
    const auto last = counters_.find(pid);
    if (last != counters_.end() && cc != ((last->second + 1) & 0x0F) && cc != last->second) breaks++;
    counters_[pid] = cc;
  }
  uint64_t breaks = 0;

 private:
  std::map<int, int> counters_;
};

// FFmpeg's lines, with -loglevel level: "[h264 @ 0x...] [error] concealing ...".
void CountDecoderLog(const std::string& path, Figures& figures) {
  const bool verbose = EnvInt("ZVMAF_BENCH_VERBOSE", 0) != 0;
  std::ifstream log(path);
  std::string line;
  while (std::getline(log, line)) {
    if (verbose) std::fprintf(stderr, "ffmpeg: %s\n", line.c_str());
    const bool error = line.find("[error]") != std::string::npos || line.find("[fatal]") != std::string::npos;
    if (line.find("Packet corrupt") != std::string::npos) figures.corrupt++;
    if (line.find("concealing") != std::string::npos || line.find("corrupt decoded frame") != std::string::npos) {
      figures.concealed++;
    }
    if (error) figures.decoderErrors++;
    if (error && (line.rfind("[mp2", 0) == 0 || line.rfind("[mp3", 0) == 0)) figures.audioErrors++;
  }
}

Figures Play(bool fec) {
  const int percent = EnvInt("REORDER_PERCENT", 2);
  const uint16_t base = zvmaf_test::FreeUdpPortRange(6);
  const uint16_t port = zvmaf_test::FreeUdpPortRange(6);
  if (base == 0 || port == 0) std::abort();
  Figures figures;
  // One relay per stream; the sender's RTCP goes to the port after each, held so that no
  // refusal ends it.
  std::vector<std::unique_ptr<UdpRelay>> relays;
  std::vector<int> rtcp;
  std::atomic<uint64_t> datagrams{0};
  for (const int offset : fec ? std::vector<int>{0, 2, 4} : std::vector<int>{0}) {
    relays.emplace_back(new UdpRelay());
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port + offset));
    if (!relays.back()->Start(to, static_cast<uint16_t>(base + offset))) std::abort();
    relays.back()->SetReorderRate(UdpRelay::Direction::kToServer, percent / 100.0, 3, 17 + offset);
    if (offset == 0) {
      relays.back()->Observe(UdpRelay::Direction::kToServer, [&datagrams](const UdpRelay::Datagram&) { ++datagrams; });
    }
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in own = to;
    own.sin_port = htons(static_cast<uint16_t>(base + offset + 1));
    if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&own), sizeof(own)) == 0) rtcp.push_back(fd);
  }

  zvmaf::Reader::Factory::OpenResult opened;
  zvmaf::Reader::OpenParams params;
  params.url = "rtp://127.0.0.1:" + std::to_string(port) + (fec ? "?fec=prompeg" : "");
  if (zvmaf::Reader::Factory::Create(opened, params) != zvmaf::STATUS_SUCCESS) std::abort();
  const zvmaf::SharedPointer<zvmaf::Reader> reader = opened.newReader;
  reader->Start();

  const std::string logPath = "/tmp/zvmaf_prompeg_reorder_bench_" + std::to_string(getpid()) + ".log";
  const int logFd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int pipeFds[2];
  if (logFd < 0 || pipe2(pipeFds, O_CLOEXEC) != 0) std::abort();
  const pid_t decoder = Spawn({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "level+warning", "-f", "mpegts",
                               "-i", "pipe:0", "-map", "0", "-t", std::to_string(MeasuredSeconds()), "-f", "null", "-"},
                              pipeFds[0], logFd);
  close(pipeFds[0]);
  close(logFd);

  // The demultiplexer's side: each RTP packet as the reader hands it out, its header taken
  // off, into the decoder.
  std::atomic<bool> done{false};
  std::thread consumer([&] {
    ContinuityCheck continuity;
    int32_t lastSn = -1;
    bool decoding = true;
    while (!done.load()) {
      const zvmaf::Reader::OutputHandle* handle = nullptr;
      if (reader->ReadNonBlocking(&handle) != zvmaf::STATUS_SUCCESS || handle == nullptr) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      const uint8_t* p = handle->GetDataPointer();
      const size_t size = handle->GetDataSize();
      if (size < 12) continue;
      const int32_t sn = (p[2] << 8) | p[3];
      if (lastSn != -1 && sn != ((lastSn + 1) & 0xFFFF)) figures.outOfSequence++;
      lastSn = sn;
      figures.packets++;
      const size_t header = 12 + 4 * (p[0] & 0x0F);
      for (size_t at = header; at + 188 <= size; at += 188) continuity.Packet(p + at);
      // The decoder leaves once it has its 60 s; the checks go on to the end.
      if (decoding && size > header && write(pipeFds[1], p + header, size - header) < 0) decoding = false;
    }
    figures.continuityBreaks = continuity.breaks;
  });

  const std::string clipArg = Clip();
  std::vector<std::string> senderArgs = {"ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-i", clipArg, "-c", "copy",
                                         "-f", "rtp_mpegts"};
  if (fec) {
    senderArgs.push_back("-fec");
    senderArgs.push_back("prompeg=l=5:d=5");
  }
  senderArgs.push_back("rtp://127.0.0.1:" + std::to_string(base));
  const pid_t sender = Spawn(senderArgs, -1, -1);
  int status = 0;
  waitpid(sender, &status, 0);
  for (auto& relay : relays) relay->FlushHeld(UdpRelay::Direction::kToServer);
  // What the path and the reader still hold.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // The figures are published every 5 s: the one after this wait counts the whole stream.
  std::this_thread::sleep_for(std::chrono::milliseconds(5200));
  zvmaf::prompeg::proto::FecStats stats;
  auto* prompeg = dynamic_cast<zvmaf::prompeg::Reader*>(reader.Get());
  if (prompeg != nullptr) prompeg->CopyFecStats(&stats);
  figures.dropped = stats.dropped_pkts();
  figures.recovered = stats.recovered_pkts();
  figures.unrecovered = stats.unrecovered_pkts();
  done = true;
  consumer.join();
  close(pipeFds[1]);
  waitpid(decoder, &status, 0);
  reader->Close();
  for (auto& relay : relays) relay->Stop();
  for (int fd : rtcp) close(fd);
  CountDecoderLog(logPath, figures);
  unlink(logPath.c_str());
  figures.datagrams = datagrams.load();
  return figures;
}

void Report(benchmark::State& state, const Figures& f) {
  state.counters["corrupt"] = f.corrupt;
  state.counters["concealed"] = f.concealed;
  state.counters["audio_errors"] = f.audioErrors;
  state.counters["decoder_errors"] = f.decoderErrors;
  state.counters["datagrams"] = static_cast<double>(f.datagrams);
  state.counters["packets_out"] = static_cast<double>(f.packets);
  state.counters["out_of_sequence"] = static_cast<double>(f.outOfSequence);
  state.counters["cc_breaks"] = static_cast<double>(f.continuityBreaks);
  state.counters["fec_dropped"] = static_cast<double>(f.dropped);
  state.counters["fec_recovered"] = static_cast<double>(f.recovered);
  state.counters["fec_unrecovered"] = static_cast<double>(f.unrecovered);
}

void BM_RtpThroughAReorderingPath(benchmark::State& state) {
  signal(SIGPIPE, SIG_IGN);
  // Our reader serves rtp://, as in the engine library; a static link keeps no registration
  // made at load.
  zvmaf::prompeg::RegisterReaders();
  Clip();
  for (auto _ : state) Report(state, Play(state.range(0) != 0));
}
BENCHMARK(BM_RtpThroughAReorderingPath)->ArgName("fec")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
