// The player engine through its C++ interface: what an open refuses, how a URL sets the
// stream mode, the controls on an open and a closed engine, a real clip from ffmpeg played
// to its end and round again with few pictures decoded ahead, and a live sender that stops
// and is replaced.
#include "zvmaf/player/zvmaf_player_engine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_reader_factory.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"
#include "zvmaf/player/zvmaf_player_input_attempts.h"
#include "zvmaf/player/zvmaf_player_iostats.h"
#include "zvmaf/player/zvmaf_player_state.h"
#include "zvmaf_await.h"
#include "zvmaf_background_program.h"
#include "zvmaf_command.h"
#include "zvmaf_files.h"
#include "zvmaf_free_port.h"
#include "zvmaf_log_capture.h"
#include "zvmaf_threads.h"
#include "zvmaf_ts_captures.h"

namespace {

using zvmaf::SharedPointer;
using zvmaf::player::ClassifyStreamMode;
using zvmaf::player::Engine;
using zvmaf_test::CapturingLogger;

class PlayerEngine : public ::testing::Test {
 protected:
  // The SRT transport is linked into this program: it registers its reader as the engine
  // library does. Nothing registers the rist, qvtp and rtp readers here.
  static void SetUpTestSuite() {
    setenv("ZVMAF_AUDIOIO_OUTPUT_TYPE", "NULL", 1);
    zvmaf::kovisrt::RegisterReaders();
  }

  Engine::OpenParams Params(const std::string& url) {
    Engine::OpenParams params;
    params.url = url;
    params.logger = logger_;
    params.audioMixer = mixer_;
    return params;
  }

  void SetUp() override {
    zvmaf::audioio::Mixer::InitParams init;
    init.samplerate = 48000;
    ASSERT_EQ(zvmaf::audioio::Mixer::Create(mixer_, init), zvmaf::STATUS_SUCCESS);
  }

  void TearDown() override {
    if (!folder_.empty()) std::system(("rm -rf " + folder_).c_str());
  }

  // The test's own folder under /tmp, made at the first call and removed after the test.
  const std::string& Folder() {
    if (folder_.empty()) {
      char pattern[] = "/tmp/player_engine_XXXXXX";
      if (mkdtemp(pattern) != nullptr) folder_ = pattern;
    }
    return folder_;
  }

  // `clip` in the test's folder, made by ffmpeg from `arguments` (its inputs and codecs);
  // false when ffmpeg failed.
  bool MakeClip(const std::string& name, const std::string& arguments, std::string& clip) {
    clip = Folder() + "/" + name;
    return std::system(("ffmpeg -loglevel error -y " + arguments + " " + clip).c_str()) == 0;
  }

  // Sound samples the engine has decoded so far.
  static uint64_t DecodedSound(Engine& engine) {
    zvmaf::iostats::proto::IOStats audio;
    engine.GetIOStats(audio, zvmaf::player::NodeID('D', 'O', 'Q', 'A'));
    return audio.output_stats().add_counter().count();
  }

  SharedPointer<CapturingLogger> logger_ = CapturingLogger::Create();
  SharedPointer<zvmaf::audioio::Mixer> mixer_;
  std::string folder_;
};

// The 90 kHz stamps of the pictures an engine hands its sample callback, in their order.
class ShownStamps {
 public:
  void Watch(Engine::OpenParams& params) {
    params.renderVideoCB = [this](const zvmaf::media::Sample& sample) {
      if (sample.GetPictureSampleDesc() == nullptr) return;
      std::lock_guard<std::mutex> guard(mutex_);
      stamps_.push_back(sample.GetSampleDesc()->GetPTSorDTSorOther()->Get90KHz());
    };
  }
  size_t Count() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return stamps_.size();
  }
  std::vector<int64_t> Stamps() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return stamps_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<int64_t> stamps_;
};

// An engine on `params` started, the stamps of its pictures noted in `shown`; empty when it did
// not open or start.
SharedPointer<Engine> StartShowing(Engine::OpenParams params, ShownStamps& shown) {
  shown.Watch(params);
  SharedPointer<Engine> engine;
  if (Engine::Create(engine, params) != 0 || engine->Start() != 0) return SharedPointer<Engine>();
  return engine;
}

TEST_F(PlayerEngine, RefusesEmptyAndUnsupportedURLsAndKeepsNothingOpen) {
  struct Case {
    const char* url;
    const char* line;
  };
  // A URL that does not parse is named masked, whatever its password holds.
  for (const Case& c : {Case{"", "Invalid URL.\n"},
                        Case{"srt://127.0.0.1:9/clip.zvmf", "FIXME: ZVMF Only Supported From Local File.\n"},
                        Case{"srt://viewer:Sy#5/wd8@127.0.0.1:47041", ": srt://viewer:*****@127.0.0.1:47041\n"}}) {
    logger_->Clear();
    SharedPointer<Engine> engine;
    EXPECT_EQ(Engine::Create(engine, Params(c.url)), zvmaf::STATUS_INVALID_PARAMETERS) << c.url;
    ASSERT_TRUE(engine.HasObject());
    EXPECT_EQ(logger_->Count(c.line), 1u) << c.url;
    EXPECT_EQ(logger_->Count("Error 'INVALID-PARAMETERS' Opening Engine.\n"), 1u);
    EXPECT_EQ(logger_->Count("wd8"), 0u);
    EXPECT_EQ(engine->GetState(), 0);
    EXPECT_EQ(engine->Start(), zvmaf::STATUS_UNOPENED);
    EXPECT_EQ(engine->Close(), zvmaf::STATUS_SUCCESS);
  }
}

TEST_F(PlayerEngine, ClassifiesURLsByScheme) {
  // `served`: a server hands it out on demand, and the engine asks it again for ever.
  struct Case {
    const char* url;
    int32_t mode;
    bool served;
  };
  for (const Case& c :
       {Case{"", -1, false}, Case{"/tmp/clip.ts", 2, false}, Case{"file:///tmp/clip.ts", 2, false},
        Case{"http://host/x.ts", 2, true}, Case{"HTTPS://host/x.m3u8", 2, true}, Case{"hls://host/x", 2, true},
        Case{"ftp://host/x.ts", 2, true}, Case{"rtmp://host/app", 2, true}, Case{"rtmps://host/app", 2, true},
        Case{"udp://127.0.0.1:5000", 1, false}, Case{"rtsp://host/x", 1, false},
        Case{"srt://127.0.0.1:9000", 1, false}, Case{"RIST://127.0.0.1:9000", 1, false},
        Case{"qvtp://127.0.0.1:9000", 1, false}, Case{"tcp://127.0.0.1:9000", 1, false},
        Case{"gopher://host/x", 2, false}, Case{"foo://x", 2, false}}) {
    EXPECT_EQ(ClassifyStreamMode(c.url), c.mode) << c.url;
    EXPECT_EQ(zvmaf::player::IsServedOnDemand(c.url), c.served) << c.url;
  }
}

TEST_F(PlayerEngine, ControlsAnswerOnAnOpenEngineAndNeutrallyOnAClosedOne) {
  SharedPointer<Engine> engine;
  ASSERT_EQ(Engine::Create(engine, Params("udp://127.0.0.1:9")), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(engine->GetState(), 1);
  EXPECT_EQ(engine->GetLatency(), 160u);
  EXPECT_EQ(engine->SetLatency(0), 0);
  EXPECT_EQ(engine->GetLatency(), 0u);
  EXPECT_EQ(engine->SetVolume(-1), zvmaf::STATUS_INVALID_PARAMETERS);
  EXPECT_EQ(engine->GetVolume(), 255);
  EXPECT_EQ(engine->Mute(), 0);
  EXPECT_TRUE(engine->GetMute());
  EXPECT_EQ(engine->UnMute(), 0);
  EXPECT_FALSE(engine->GetMute());
  EXPECT_EQ(engine->SetNoAudio(true), 0);
  EXPECT_EQ(engine->SetProgramNumber(1), zvmaf::STATUS_UNKNOWN_STREAM);
  EXPECT_EQ(engine->SetVideoStreamID(1, 256), zvmaf::STATUS_UNKNOWN_STREAM);

  zvmaf::iostats::proto::IOStats stats;
  EXPECT_EQ(engine->GetIOStats(stats, zvmaf::player::NodeID('L', 'A', 'S', 'T')), 0);
  EXPECT_EQ(stats.ByteSizeLong(), 0u);
  EXPECT_EQ(engine->GetIOStats(stats, zvmaf::player::NodeID('D', 'E', 'C', 'V')), 0);
  EXPECT_EQ(stats.name(), "Decoder:Video");

  // A live input: pause stops it, unpause starts it again.
  EXPECT_EQ(engine->Start(), 0);
  EXPECT_EQ(engine->GetState(), 2);
  EXPECT_EQ(engine->Pause(), 0);
  EXPECT_EQ(engine->GetState(), 1);
  EXPECT_EQ(engine->UnPause(), 0);
  EXPECT_EQ(engine->GetState(), 2);
  EXPECT_EQ(engine->Close(), 0);

  EXPECT_EQ(engine->GetState(), 0);
  EXPECT_EQ(engine->GetVolume(), 0);
  EXPECT_FALSE(engine->GetMute());
  EXPECT_EQ(engine->GetLatency(), 0u);
  for (int status : {engine->SetVolume(1), engine->Mute(), engine->SetLatency(5),
                     engine->SetNoAudio(false), engine->ClearIOStats(0), engine->Stop(),
                     engine->SetProgramNumber(1)}) {
    EXPECT_EQ(status, zvmaf::STATUS_UNOPENED);
  }
  stats.set_name("untouched");
  EXPECT_EQ(engine->GetIOStats(stats, 0), zvmaf::STATUS_UNOPENED);
  EXPECT_EQ(stats.name(), "untouched");
}

// An on-demand input that never gives a media sample (a file with nothing to play, a scheme
// neither our readers nor FFmpeg know) is tried a few times with a pause between, then given
// up: the last line names it and the reason in the engine's words, and the engine stops, where
// it used to open an empty file a thousand times a second for ever. A start tries again. A file
// without a stream is probed only so far, whatever its size: 2 GiB of zeros were read to their
// end at each attempt (40 s), with FFmpeg's line of each 64 KiB without a sync byte as the
// last word, and FFmpeg's lines that repeat are held to the engine's line budget.
TEST_F(PlayerEngine, AnOnDemandInputThatGivesNoStreamIsGivenUpAfterAFewPacedAttempts) {
  std::string cut;
  ASSERT_TRUE(MakeClip(
      "whole.ts", "-f lavfi -i testsrc2=s=160x90:r=25:d=1 -c:v libx264 -preset ultrafast -f mpegts", cut));
  const std::string empty = Folder() + "/empty.ts";
  const std::string random = Folder() + "/random.ts";
  const std::string zeros = Folder() + "/zeros.ts";
  const std::string randomLarge = Folder() + "/random2m.ts";
  ASSERT_EQ(std::system(("truncate -s 0 " + empty + " && head -c 200000 /dev/urandom > " + random +
                         " && head -c 150 " + cut + " > " + Folder() + "/cut.ts && truncate -s 2G " + zeros +
                         " && head -c 2000000 /dev/urandom > " + randomLarge)
                            .c_str()),
            0);
  // Program tables and no media packet: 32 MiB of them, and 3 MiB of them before 2 GiB of
  // zeros. FFmpeg took the streams the PMT names and read the whole file for their packets.
  const std::string tables = zvmaf_test::PacketsOf(zvmaf_test::ReadFile(cut).substr(0, 8 * 188), zvmaf_test::IsTablePID);
  ASSERT_FALSE(tables.empty());
  const std::string tablesAlone = Folder() + "/tables.ts";
  const std::string tablesThenZeros = Folder() + "/tables-zeros.ts";
  ASSERT_TRUE(zvmaf_test::WriteFile(tablesAlone, zvmaf_test::Repeated(tables, 32 << 20)));
  ASSERT_TRUE(zvmaf_test::WriteFile(tablesThenZeros, zvmaf_test::Repeated(tables, 3 << 20)));
  ASSERT_EQ(::truncate(tablesThenZeros.c_str(), off_t{2} << 30), 0);
  // What no file reader reads and FFmpeg need not be asked about: a folder, a socket.
  const std::string folder = Folder() + "/folder.ts";
  const std::string socketPath = Folder() + "/socket.ts";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const int listener = zvmaf_test::BindSocketFile(socketPath);
  ASSERT_GE(listener, 0);
  struct Case {
    std::string url;
    std::string reason;
  };
  const char* const kNoStream = "No Stream Found in the Input.";
  const std::string kTablesAlone = "No Stream Found in the Input: Program Tables but No Media Packet in the First ";
  const auto refused = [](const std::string& url, const char* why) {
    return "Error 'IO-ERROR' Opening Reader: Error Opening URL '" + url + "'. (" + why + ")";
  };
  for (const Case& c : {Case{"file://" + empty, kNoStream}, Case{random, kNoStream},
                        Case{Folder() + "/cut.ts", kNoStream}, Case{zeros, kNoStream}, Case{randomLarge, kNoStream},
                        Case{"foo://x", "Error 'Protocol not found' Opening URL 'foo://x'."},
                        Case{tablesAlone, kTablesAlone + "7.5 MB."}, Case{tablesThenZeros, kTablesAlone + "3.2 MB."},
                        Case{"file://" + folder, refused("file://" + folder, "Is a directory")},
                        Case{socketPath, refused(socketPath, "Is a socket, not a regular file")}}) {
    SCOPED_TRACE(c.url);
    logger_->Clear();
    SharedPointer<Engine> engine;
    ASSERT_EQ(Engine::Create(engine, Params(c.url)), 0);
    const auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(engine->Start(), 0);
    const std::string last = "No Stream in '" + c.url + "' after 3 Attempts: " + c.reason;
    EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return engine->GetState() == 1; }, std::chrono::seconds(60)));
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    std::printf("%s given up after %lld ms, %zu lines\n", c.url.c_str(), static_cast<long long>(took.count()),
                logger_->Lines().size());
    EXPECT_EQ(logger_->Count(last), 1u) << logger_->All().substr(0, 20000);
    // Each attempt probes a bounded part of the file: the time is far past what that takes.
    EXPECT_LT(took.count(), 20000);
    // FFmpeg's line of each 64 KiB without a sync byte came 2,400 times a second.
    EXPECT_LE(logger_->Count("max resync size reached"), 12u);
    // The thread waits for a start now: no more attempts.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(logger_->Count("No Stream in"), 1u);
    ASSERT_EQ(engine->Start(), 0);
    EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return logger_->Count(last) == 2; }, std::chrono::seconds(60)));
    EXPECT_EQ(engine->Close(), 0);
    // FFmpeg's own open would meet the same folder or socket, and say less.
    if (c.reason.find("Opening Reader") != std::string::npos) {
      EXPECT_EQ(logger_->Count("DeMuxer"), 0u);
    }
  }
  ::close(listener);
}

// A named pipe given as the file to play, as an encoder writing into one is set up: the engine
// opens it whether a writer is there or not, says once that it waits for one (the reason why
// nothing plays), and plays what a writer then writes. Stopped while nobody writes, it stops at
// once: it used to wait for ever in the pipe's open, and its stop and close with it. A
// recording named on a pipe is refused with its reason, its reader would wait in its open.
TEST_F(PlayerEngine, APipeGivenAsAFileWaitsForItsWriterWithoutHoldingAStop) {
  std::string clip;
  ASSERT_TRUE(MakeClip("clip.ts",
                       "-f lavfi -i testsrc2=s=160x90:r=25:d=2 -f lavfi -i sine=d=2 -c:v libx264 -preset ultrafast "
                       "-g 25 -c:a aac -f mpegts",
                       clip));
  const std::string pipe = Folder() + "/pipe.ts";
  const std::string recording = Folder() + "/pipe.zvmf";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(recording.c_str(), 0600), 0);
  // A writer that comes and goes at once ends an open that waits for one, whatever waits.
  const auto release = [](const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  };
  const auto within = [](const std::function<void()>& call, const char* what) {
    const auto began = std::chrono::steady_clock::now();
    const bool ended = zvmaf_test::EndsWithin(call, std::chrono::seconds(10));
    std::printf("%s took %lld ms\n", what,
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began)
                        .count()));
    return ended;
  };
  std::atomic<int> pictures{0};
  Engine::OpenParams params = Params(pipe);
  params.renderVideoCB = [&](const zvmaf::media::Sample& sample) {
    if (sample.GetPictureSampleDesc() != nullptr) ++pictures;
  };
  SharedPointer<Engine> engine;
  ASSERT_EQ(Engine::Create(engine, params), 0);
  ASSERT_EQ(engine->Start(), 0);
  const std::string waiting = "Nothing Written to '" + pipe + "' Yet: Waiting for Its Writer.\n";
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return logger_->Count(waiting) == 1; }, std::chrono::seconds(10)))
      << logger_->All().substr(0, 20000);
  EXPECT_EQ(engine->GetState(), 2) << "still waiting for the writer";
  const bool stopped = within([&] { engine->Stop(); }, "the stop while nobody writes");
  if (!stopped) release(pipe);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(logger_->Count("No Stream in"), 0u) << "a pipe nobody writes into yet is no failure";

  ASSERT_EQ(engine->Start(), 0);
  zvmaf_test::BackgroundProgram writer(
      {"ffmpeg", "-v", "error", "-i", clip, "-c", "copy", "-f", "mpegts", "-y", pipe});
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return pictures.load() >= 25; }, std::chrono::seconds(30)))
      << pictures.load() << "\n" << logger_->All().substr(0, 20000);
  EXPECT_TRUE(within([&] { engine->Close(); }, "the close while the writer writes"));

  logger_->Clear();
  SharedPointer<Engine> recorded;
  ASSERT_EQ(Engine::Create(recorded, Params(recording)), 0);
  ASSERT_EQ(recorded->Start(), 0);
  const std::string refused = "No Stream in '" + recording + "' after 3 Attempts: Error Opening Recording '" +
                              recording + "': Is not a regular file.";
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return logger_->Count(refused) == 1; }, std::chrono::seconds(10)))
      << logger_->All().substr(0, 20000);
  const bool closed = within([&] { recorded->Close(); }, "the recording's close");
  if (!closed) release(recording);
  EXPECT_TRUE(closed);
}

// A writer that writes a clip of the encoder's default B-frames into the pipe and closes it,
// whole or cut short in the middle of a picture (a writer killed): the pictures its bytes hold
// are shown to the last, as FFmpeg's own reader of those bytes decodes them, the last ones too,
// which the decoder holds for reordering. Nothing more came to push them out until a next
// writer, and the pipe's last pictures never showed.
TEST_F(PlayerEngine, APipesLastPicturesAreShownWhenItsWriterCloses) {
  std::string clip;
  ASSERT_TRUE(MakeClip("bframes.ts",
                       "-f lavfi -i testsrc2=s=160x90:r=25:d=1.6 -f lavfi -i sine=d=1.6 -c:v libx264 -g 50 -c:a aac "
                       "-f mpegts",
                       clip));
  const std::string whole = zvmaf_test::ReadFile(clip);
  for (const double part : {1.0, 0.7}) {
    SCOPED_TRACE(part == 1.0 ? "whole" : "cut short");
    const std::string written = whole.substr(0, static_cast<size_t>(whole.size() / 188 * part) * 188 - 100);
    const std::string prefix = Folder() + "/written.ts";
    ASSERT_TRUE(zvmaf_test::WriteFile(prefix, written));
    zvmaf_test::BackgroundProgram probe({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                         "frame=pts", "-of", "csv=p=0", prefix},
                                        zvmaf_test::BackgroundProgram::Streams::kApart);
    const std::string frames = probe.Wait().out;
    const int64_t lastDecoded = std::atoll(frames.substr(frames.rfind('\n', frames.size() - 2) + 1).c_str());
    const std::string pipe = Folder() + "/bframes_pipe.ts";
    ::unlink(pipe.c_str());
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ShownStamps shown;
    const SharedPointer<Engine> engine = StartShowing(Params(pipe), shown);
    ASSERT_TRUE(engine.HasObject());
    // Written as an encoder writes, a picture at a time at its pace, then closed.
    const int fd = ::open(pipe.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const size_t step = 188 * 20;
    for (size_t at = 0; at < written.size(); at += step) {
      const size_t size = std::min(step, written.size() - at);
      ASSERT_EQ(::write(fd, written.data() + at, size), static_cast<ssize_t>(size));
      std::this_thread::sleep_for(std::chrono::milliseconds(8));
    }
    ::close(fd);
    const bool last = zvmaf_test::AwaitTrue(
        [&] {
          const std::vector<int64_t> stamps = shown.Stamps();
          return !stamps.empty() && stamps.back() == lastDecoded;
        },
        std::chrono::seconds(5));
    EXPECT_EQ(engine->Stop(), 0);
    const std::vector<int64_t> stamps = shown.Stamps();
    std::printf("%zu pictures shown, the last at %lld of %lld decoded from what was written\n", stamps.size(),
                static_cast<long long>(stamps.empty() ? -1 : stamps.back()), static_cast<long long>(lastDecoded));
    EXPECT_TRUE(last) << logger_->All().substr(0, 20000);
  }
}

// Captures as the field makes them play from their first pictures: a 60 Mbit/s capture cut at
// a packet boundary, whose first tables come 3.75 MB in, and a PID filter's output with no
// table at all. Both were given up with "No Stream Found in the Input." once their probe had
// read 2.5 MB, though FFmpeg finds both streams of each: it makes a transport stream's
// streams from its packets only after its header read. So was a 20 Mbit/s constant-rate
// multiplex captured 1.5 s before its encoder's first picture, 3.75 MB of its tables and null
// packets, with "No Stream Found in the Input: Program Tables but No Media Packets.".
TEST_F(PlayerEngine, ACaptureWhoseTablesComeLateOrNeverPlaysFromItsFirstPictures) {
  std::string fast, noisy, constant;
  ASSERT_TRUE(MakeClip("rate.ts",
                       "-f lavfi -i testsrc2=s=160x90:r=25:d=2 -f lavfi -i sine=d=2 -c:v libx264 -preset ultrafast "
                       "-c:a aac -muxrate 60000000 -pat_period 0.5 -f mpegts",
                       fast));
  ASSERT_TRUE(MakeClip("noisy.ts",
                       "-f lavfi -i testsrc2=s=320x180:r=25:d=2 -f lavfi -i sine=d=2 -vf noise=alls=60:allf=t "
                       "-c:v libx264 -preset ultrafast -qp 0 -c:a aac -f mpegts",
                       noisy));
  ASSERT_TRUE(MakeClip("constant.ts",
                       "-f lavfi -i testsrc2=s=160x90:r=25:d=2 -f lavfi -i sine=d=2 -c:v libx264 -c:a aac "
                       "-muxrate 20000000 -f mpegts",
                       constant));
  const std::string late = Folder() + "/late.ts";
  const std::string filtered = Folder() + "/filtered.ts";
  const std::string early = Folder() + "/early.ts";
  ASSERT_TRUE(zvmaf_test::WriteFile(late, zvmaf_test::ReadFile(fast).substr(3 * 188)));
  ASSERT_TRUE(zvmaf_test::WriteFile(
      filtered, zvmaf_test::PacketsOf(zvmaf_test::ReadFile(noisy), [](int pid) { return pid == 0x100 || pid == 0x101; })));
  ASSERT_TRUE(
      zvmaf_test::WriteFile(early, zvmaf_test::StartedBeforeItsPictures(zvmaf_test::ReadFile(constant), 20000000, 1.5)));
  for (const std::string& clip : {late, filtered, early}) {
    SCOPED_TRACE(clip);
    logger_->Clear();
    ShownStamps shown;
    Engine::OpenParams params = Params(clip);
    shown.Watch(params);
    SharedPointer<Engine> engine;
    ASSERT_EQ(Engine::Create(engine, params), 0);
    const auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(engine->Start(), 0);
    EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return shown.Count() >= 40 || logger_->Count("No Stream in") > 0; },
                                      std::chrono::seconds(30)))
        << logger_->All().substr(0, 20000);
    std::printf("%zu pictures %lld ms after the start\n", shown.Count(),
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began)
                        .count()));
    EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return DecodedSound(*engine) > 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(engine->Close(), 0);
    EXPECT_EQ(logger_->Count("No Stream"), 0u);
    const std::vector<int64_t> times = shown.Stamps();
    // The clip's only key frame is its first picture: what is shown begins there, and goes on
    // in order (a machine too busy to decode in time may drop a late picture, as the player
    // does).
    if (times.size() < 40) {
      ADD_FAILURE() << times.size() << " pictures shown";
      continue;
    }
    EXPECT_EQ(times[1], times[0] + 3600);
    for (size_t i = 1; i < 40; ++i) EXPECT_GT(times[i], times[i - 1]) << i;
  }
}

// A clip a web server hands out on demand, the server away for 4 s: the engine keeps asking,
// tells why nothing plays at each attempt, and plays the clip again once the server is back.
// A web address was given up for good three quick attempts after its server went.
TEST_F(PlayerEngine, AWebInputWhoseServerIsAwayForAWhilePlaysAgainWhenItIsBack) {
  std::string clip;
  ASSERT_TRUE(MakeClip("web.ts",
                       "-f lavfi -i testsrc2=s=160x90:r=25:d=1 -f lavfi -i sine=f=440:d=1 -c:v libx264 "
                       "-preset ultrafast -g 25 -c:a aac -f mpegts",
                       clip));
  const std::string port = std::to_string(zvmaf_test::FreePort(SOCK_STREAM));
  auto serve = [&] {
    return std::make_unique<zvmaf_test::BackgroundProgram>(std::vector<std::string>{
        "python3", "-m", "http.server", port, "--bind", "127.0.0.1", "--directory", Folder()});
  };
  auto server = serve();
  const std::string url = "http://127.0.0.1:" + port + "/web.ts";
  // The server takes a moment to listen; the engine's first attempts may find nobody.
  SharedPointer<Engine> engine;
  ASSERT_EQ(Engine::Create(engine, Params(url)), 0);
  ASSERT_EQ(engine->Start(), 0);
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return DecodedSound(*engine) > 0; }, std::chrono::seconds(20)))
      << logger_->All();
  server.reset();
  const auto away = std::chrono::steady_clock::now();
  const std::string waiting = "No Stream in '" + url + "' yet, Trying Again in ";
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return logger_->Count(waiting) > 0; }, std::chrono::seconds(10)))
      << logger_->All();
  std::this_thread::sleep_until(away + std::chrono::seconds(4));
  EXPECT_EQ(engine->GetState(), 2) << "still playing, waiting for the server";
  EXPECT_EQ(logger_->Count("No Stream in '" + url + "' after"), 0u) << logger_->All();
  EXPECT_GE(logger_->Count(waiting), 2u) << logger_->All();
  EXPECT_EQ(logger_->Count(waiting + "0 ms"), 0u) << "each attempt waits";
  // The notice is the last word of each attempt: the window shows it as the reason.
  EXPECT_EQ(logger_->Count("DeMuxer is not Open"), 0u) << logger_->All();
  const uint64_t before = DecodedSound(*engine);
  server = serve();
  const auto back = std::chrono::steady_clock::now();
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return DecodedSound(*engine) > before; }, std::chrono::seconds(20)))
      << logger_->All();
  std::printf("played again %lld ms after the server was back\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - back)
                                         .count()));
  EXPECT_EQ(engine->Close(), 0);
}

TEST(InputFailureNotes, KeepTheWordsOfTheLastErrorWithoutTags) {
  struct Case {
    const char* line;
    const char* words;
  };
  for (const Case& c : {Case{"ZVMAF:FFMPEG:DEMUXER: Error Obtaining Stream Information.\n",
                             "Error Obtaining Stream Information."},
                        Case{"Error 'Protocol not found' Opening URL 'foo://x'.\n",
                             "Error 'Protocol not found' Opening URL 'foo://x'."},
                        Case{"srt://127.0.0.1:9000 went away\n", "srt://127.0.0.1:9000 went away"},
                        Case{"ZVMAF:IO: udp://:5000: Address in use\n", "udp://:5000: Address in use"},
                        Case{"TAG:\n", "TAG:"}}) {
    EXPECT_EQ(zvmaf::player::InputFailureNotes::WithoutTags(c.line), c.words) << c.line;
  }
  const auto next = CapturingLogger::Create();
  const auto notes = zvmaf::player::InputFailureNotes::Create(next);
  notes->DoLog(zvmaf::Logger::LEVEL_ERROR, "A: first\n", 0, "");
  notes->DoLog(zvmaf::Logger::LEVEL_NOTICE, "A: a notice\n", 0, "");
  EXPECT_EQ(notes->LastError(), "first");
  notes->DoLog(zvmaf::Logger::LEVEL_NOTICE, "A: refused\n", 1010, "1010 Refused");
  EXPECT_EQ(notes->LastError(), "refused");
  EXPECT_EQ(next->Lines().size(), 3u) << "every line goes on";
}

bool IsWarningOrWorse(zvmaf::LogLevel level) {
  return level == zvmaf::Logger::LEVEL_WARNING || level == zvmaf::Logger::LEVEL_ERROR ||
         level == zvmaf::Logger::LEVEL_ALERT || level == zvmaf::Logger::LEVEL_FATAL;
}

// Only the engine's own readers serve srt://, rist://, qvtp:// and rtp:// with FEC: when the
// reader refuses the address, or none is registered for it, FFmpeg is not asked, the reader's
// reason is the last error, and the engine tries again until stopped.
TEST_F(PlayerEngine, AnEngineOnlyInputItsReaderRefusesIsRetriedWithoutFFmpeg) {
  for (const char* url : {"srt://127.0.0.1?passphrase=TopSecret4321",
                          "rist://user:TopSecret4321@127.0.0.1:5000?passphrase=TopSecret4321", "qvtp://127.0.0.1",
                          "rtp://127.0.0.1:9?fec=prompeg"}) {
    logger_->Clear();
    SharedPointer<Engine> engine;
    ASSERT_EQ(Engine::Create(engine, Params(url)), 0) << url;
    ASSERT_EQ(engine->Start(), 0);
    for (int i = 0; i < 500 && logger_->Count("Opening Reader") == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(logger_->Count("Opening Reader"), 1u) << url;
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(engine->Stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    std::string lastError;
    for (const auto& line : logger_->Lines()) {
      EXPECT_EQ(line.message.find("TopSecret4321"), std::string::npos) << line.message;
      if (IsWarningOrWorse(line.level)) lastError = line.message;
    }
    EXPECT_EQ(logger_->Count("DeMuxer"), 0u) << url;
    EXPECT_NE(lastError.find("Opening Reader"), std::string::npos) << url << ": " << lastError;
  }
}

// An srt:// caller that nobody answers: the SRT reason reaches the player's log, and stopping
// the player adds no error of the demultiplexer after it.
TEST_F(PlayerEngine, AnSrtCallerNobodyAnswersLeavesTheReasonAsTheLastError) {
  const std::string port = std::to_string(zvmaf_test::FreePort(SOCK_DGRAM));
  const std::string reason = "SRT connection failed: no answer from the listener 127.0.0.1:" + port + " within 1000 ms.";
  SharedPointer<Engine> engine;
  ASSERT_EQ(Engine::Create(engine, Params("srt://127.0.0.1:" + port + "?conntimeo=1000")), 0);
  ASSERT_EQ(engine->Start(), 0);
  for (int i = 0; i < 1000 && logger_->Count(reason) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(logger_->Count(reason), 1u);
  EXPECT_EQ(engine->Stop(), 0);
  std::string lastWarning;
  for (const auto& line : logger_->Lines()) {
    if (IsWarningOrWorse(line.level) || line.message.find(reason) != std::string::npos) lastWarning = line.message;
  }
  std::string all;
  for (const auto& line : logger_->Lines()) all += std::string(reinterpret_cast<const char*>(&line.level), 4) + " " + line.message;
  EXPECT_NE(lastWarning.find(reason), std::string::npos) << lastWarning << "\n" << all;
  EXPECT_EQ(logger_->Count("Opening URL"), 0u);
}

// A clip made by ffmpeg plays to its end, reports the end of the stream and plays again.
TEST_F(PlayerEngine, PlaysAClipToItsEndAndRoundAgain) {
  std::string clip;
  ASSERT_TRUE(MakeClip("clip.ts",
                       "-f lavfi -i testsrc2=s=320x180:r=25:d=1 -c:v libx264 "
                       "-preset ultrafast -g 25 -f mpegts",
                       clip));

  std::mutex mutex;
  std::vector<int64_t> times;
  std::atomic<int> notRGBA{0};
  Engine::OpenParams params = Params(clip);
  params.pictureFormat = 671;  // RGBA
  params.renderVideoCB = [&](const zvmaf::media::Sample& sample) {
    const zvmaf::media::PictureSampleDesc* picture = sample.GetPictureSampleDesc();
    if (picture == nullptr) return;
    if (picture->GetPixelFormat() != 671 || sample.GetSampleBufferSize() != 320u * 180u * 4u) {
      ++notRGBA;
    }
    std::lock_guard<std::mutex> guard(mutex);
    times.push_back(sample.GetSampleDesc()->GetPTSorDTSorOther()->Get90KHz());
  };
  std::atomic<int> programInfos{0};
  params.programInfoCB = [&](const Engine::ProgramAssociationInfo&) { ++programInfos; };
  SharedPointer<Engine> engine;
  ASSERT_EQ(Engine::Create(engine, params), 0);
  ASSERT_EQ(engine->Start(), 0);
  // 25 pictures a round: wait for the first round and a few of the next.
  for (int i = 0; i < 800; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::lock_guard<std::mutex> guard(mutex);
    if (times.size() >= 30) break;
  }
  EXPECT_EQ(engine->Stop(), 0);
  EXPECT_GE(logger_->Count("Demuxer runtime error: EOS\n"), 1u);
  EXPECT_GT(programInfos.load(), 0);
  std::lock_guard<std::mutex> guard(mutex);
  ASSERT_GE(times.size(), 30u);
  size_t restart = 0;
  for (size_t i = 1; i < times.size() && restart == 0; ++i) {
    if (times[i] <= times[i - 1]) restart = i;
  }
  // The last picture of a round may still wait in the converter when the next round
  // begins; the rounds themselves start from the clip's first pictures. A machine too busy to
  // decode in time (the thread checker's, with other tests beside it) may drop a picture ten
  // frame times late on the way, as the player does: the round still reaches its end, and
  // shows no picture twice.
  std::printf("%zu pictures of the first round shown\n", restart);
  EXPECT_GE(times[restart - 1], times[0] + 23 * 3600);
  EXPECT_LE(restart, 25u);
  EXPECT_EQ(times[1], times[0] + 3600);
  EXPECT_EQ(notRGBA.load(), 0);
}

// A file is read ahead of the decoders until their queues are full (100 video samples); the
// engine thread then waits to be woken by a decoder making room, or by the end of a pause,
// rather than looking every few milliseconds. A wake-up lost would stop the clip there: every
// picture of one three times the queue's length comes, and after a pause the rest do.
TEST_F(PlayerEngine, AFileLongerThanTheDecodersQueuePlaysThroughAndOnAfterAPause) {
  std::string clip;
  ASSERT_TRUE(MakeClip("long.ts",
                       "-f lavfi -i testsrc2=s=160x90:r=50:d=6 -c:v libx264 "
                       "-preset ultrafast -g 50 -f mpegts",
                       clip));
  std::mutex mutex;
  std::vector<int64_t> times;
  Engine::OpenParams params = Params(clip);
  params.renderVideoCB = [&](const zvmaf::media::Sample& sample) {
    if (sample.GetPictureSampleDesc() == nullptr) return;
    std::lock_guard<std::mutex> guard(mutex);
    times.push_back(sample.GetSampleDesc()->GetPTSorDTSorOther()->Get90KHz());
  };
  const auto shown = [&] {
    std::lock_guard<std::mutex> guard(mutex);
    return times.size();
  };
  SharedPointer<Engine> engine;
  ASSERT_EQ(Engine::Create(engine, params), 0);
  ASSERT_EQ(engine->Start(), 0);
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return shown() >= 120; }, std::chrono::seconds(30))) << shown();
  ASSERT_EQ(engine->Pause(), 0);
  EXPECT_EQ(engine->GetState(), 3);
  const size_t paused = shown();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LE(shown(), paused + 2) << "pictures went on during the pause";
  ASSERT_EQ(engine->UnPause(), 0);
  const auto reached = [&] {
    std::lock_guard<std::mutex> guard(mutex);
    return !times.empty() && *std::max_element(times.begin(), times.end()) >= times.front() + 289 * 1800;
  };
  EXPECT_TRUE(zvmaf_test::AwaitTrue(reached, std::chrono::seconds(30))) << shown();
  // The video decoder's report of its queue levels, every 5 s: a file, read far ahead, has
  // its decoder queue only the few pictures the pacing needs, not the whole list.
  const std::string report = "Queued A/V levels at decoder:";
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return logger_->All().find(report) != std::string::npos; },
                                    std::chrono::seconds(20)));
  EXPECT_EQ(engine->Stop(), 0);
  for (const CapturingLogger::Line& line : logger_->Lines()) {
    const size_t at = line.message.find(" VD:");
    if (line.message.find(report) == std::string::npos || at == std::string::npos) continue;
    EXPECT_LE(std::atoll(line.message.c_str() + at + 4), zvmaf::player::DecodedMediaQueue::ON_DEMAND_PICTURES)
        << line.message;
  }
  std::lock_guard<std::mutex> guard(mutex);
  // The first round in order, each picture once, up to its 290th picture at least (a machine
  // too busy to decode in time may drop a picture ten frame times late on the way, as the
  // player does; a lost wake-up stops the round).
  size_t round = 1;
  while (round < times.size() && times[round] > times[round - 1]) ++round;
  std::printf("%zu pictures of the first round shown\n", round);
  EXPECT_GE(times[round - 1], times[0] + 289 * 1800);
  EXPECT_LE(round, 300u);
}

// A recording cut between key frames: its first 200 pictures cannot be decoded, so the
// decoder takes far more samples than fill its queue without giving out a picture, and
// the reading must go on without a picture coming out to wake it.
TEST_F(PlayerEngine, ARecordingCutBetweenKeyFramesPlaysFromItsFirstKeyFrame) {
  std::string clip;
  ASSERT_TRUE(MakeClip("cut.ts",
                       "-f lavfi -i testsrc2=s=160x90:r=50:d=6 -c:v libx264 "
                       "-preset ultrafast -g 1000 -sc_threshold 0 -force_key_frames 4 "
                       "-bsf:v 'noise=drop=eq(n\\,0)' -f mpegts",
                       clip));
  ShownStamps shown;
  const SharedPointer<Engine> engine = StartShowing(Params(clip), shown);
  ASSERT_TRUE(engine.HasObject());
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return shown.Count() >= 95; }, std::chrono::seconds(30))) << shown.Count();
  EXPECT_EQ(engine->Stop(), 0);
}

// With sound: the pictures arrive and the mixer plays the audio.
TEST_F(PlayerEngine, PlaysAClipWithSound) {
  std::string clip;
  ASSERT_TRUE(MakeClip("av.ts",
                       "-f lavfi -i testsrc2=s=320x180:r=25:d=3 -f lavfi -i "
                       "sine=f=440:d=3 -c:v libx264 -preset ultrafast -g 25 -c:a aac -f mpegts",
                       clip));
  std::mutex mutex;
  std::vector<int64_t> times;
  Engine::OpenParams params = Params(clip);
  params.renderVideoCB = [&](const zvmaf::media::Sample& sample) {
    if (sample.GetPictureSampleDesc() == nullptr) return;
    std::lock_guard<std::mutex> guard(mutex);
    times.push_back(sample.GetSampleDesc()->GetPTSorDTSorOther()->Get90KHz());
  };
  SharedPointer<Engine> engine;
  ASSERT_EQ(Engine::Create(engine, params), 0);
  ASSERT_EQ(engine->Start(), 0);
  for (int i = 0; i < 1000; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::lock_guard<std::mutex> guard(mutex);
    if (times.size() >= 20) break;
  }
  const uint64_t decoded = DecodedSound(*engine);
  EXPECT_EQ(engine->Stop(), 0);
  std::lock_guard<std::mutex> guard(mutex);
  EXPECT_GE(times.size(), 20u);
  EXPECT_GT(decoded, 0u);
}

// The sound decoder gives out its first sound later than the picture decoder its first
// picture, the more so when the sound begins a little after the pictures. The first picture
// waits for it: shown at once it would anchor the clock, which the sound then takes back with
// what was shown meanwhile ahead of what is heard.
TEST_F(PlayerEngine, TheFirstPictureOfAClipWithSoundWaitsForTheSoundToAnchorTheClock) {
  std::string clip;
  ASSERT_TRUE(MakeClip("late_sound.ts",
                       "-f lavfi -i testsrc2=s=160x90:r=25:d=2 -itsoffset 0.2 -f lavfi -i "
                       "sine=f=440:d=2 -c:v libx264 -preset ultrafast -g 25 -c:a aac -f mpegts",
                       clip));
  std::atomic<int> shown{0};
  Engine::OpenParams params = Params(clip);
  params.renderVideoCB = [&](const zvmaf::media::Sample& sample) {
    if (sample.GetPictureSampleDesc() != nullptr) ++shown;
  };
  SharedPointer<Engine> engine;
  ASSERT_EQ(Engine::Create(engine, params), 0);
  ASSERT_EQ(engine->Start(), 0);
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return shown.load() >= 10; }, std::chrono::seconds(30))) << shown.load();
  EXPECT_EQ(engine->Stop(), 0);
  const std::string all = logger_->All();
  const size_t audio = all.find("Switching to Audio Clock");
  ASSERT_NE(audio, std::string::npos) << all;
  EXPECT_EQ(all.rfind("Switching to Video Clock", audio), std::string::npos) << all;
}

// A file's sound is spooled to its decoder in bursts, which wake it once: when the reading
// stops at the full sound queue (10 samples), or at a read that may wait. A file of sound alone
// only ever stops there, so a wake-up lost would leave its decoder asleep and nothing decoded.
TEST_F(PlayerEngine, AFileOfSoundAlonePlaysPastItsDecodersQueue) {
  std::string clip;
  ASSERT_TRUE(MakeClip("sound.ts",
                       "-f lavfi -i sine=f=440:d=2 -c:a aac -f mpegts",
                       clip));
  SharedPointer<Engine> engine;
  ASSERT_EQ(Engine::Create(engine, Params(clip)), 0);
  ASSERT_EQ(engine->Start(), 0);
  // 1 s of sound at 48 kHz is 47 frames of AAC: five queues' worth.
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return DecodedSound(*engine) >= 47; }, std::chrono::seconds(30)))
      << DecodedSound(*engine);
  EXPECT_EQ(engine->Stop(), 0);
}

// Two programs told apart by picture size: the first plays, a switch to the second changes
// the pictures and reports the program information on the caller's thread, and what the
// tables do not hold is refused without changing the choice.
// The second program is of another codec (HEVC), as a backup feed of another kind is: the
// switch makes its decoder and shows its pictures.
TEST_F(PlayerEngine, SwitchesBetweenTwoProgramsAndRefusesUnknownOnes) {
  std::string clip;
  ASSERT_TRUE(MakeClip("programs.ts",
                       "-f lavfi -i testsrc2=s=320x180:r=25:d=3 -f lavfi -i "
                       "testsrc2=s=160x90:r=25:d=3 -map 0:v -map 1:v -c:v:0 libx264 -c:v:1 libx265 "
                       "-x265-params log-level=error -preset ultrafast -g 25 "
                       "-program program_num=1:st=0 -program program_num=2:st=1 -f mpegts",
                       clip));

  std::mutex mutex;
  std::vector<int32_t> widths;
  Engine::OpenParams params = Params(clip);
  params.renderVideoCB = [&](const zvmaf::media::Sample& sample) {
    const zvmaf::media::PictureSampleDesc* picture = sample.GetPictureSampleDesc();
    if (picture == nullptr) return;
    std::lock_guard<std::mutex> guard(mutex);
    widths.push_back(picture->GetResolution().GetWidth());
  };
  std::mutex infoMutex;
  std::vector<std::thread::id> infoThreads;
  int32_t lastSelected = -1;
  std::vector<int32_t> lastVideoIDs;
  params.programInfoCB = [&](const Engine::ProgramAssociationInfo& info) {
    std::lock_guard<std::mutex> guard(infoMutex);
    infoThreads.push_back(std::this_thread::get_id());
    lastSelected = info.selectedProgramNumber;
    lastVideoIDs.clear();
    for (const auto& program : info.programMapInfos) lastVideoIDs.push_back(program->selectedVideoStreamID);
  };
  auto countWidth = [&](int32_t width) {
    std::lock_guard<std::mutex> guard(mutex);
    return std::count(widths.begin(), widths.end(), width);
  };
  SharedPointer<Engine> engine;
  ASSERT_EQ(Engine::Create(engine, params), 0);
  ASSERT_EQ(engine->Start(), 0);
  for (int i = 0; i < 800 && countWidth(320) < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(countWidth(320), 5);
  EXPECT_EQ(countWidth(160), 0);
  for (int i = 0; i < 500; ++i) {
    std::lock_guard<std::mutex> guard(infoMutex);
    if (lastVideoIDs.size() == 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::vector<int32_t> videoIDs;
  {
    std::lock_guard<std::mutex> guard(infoMutex);
    ASSERT_EQ(lastVideoIDs.size(), 2u);
    videoIDs = lastVideoIDs;
    infoThreads.clear();
  }

  EXPECT_EQ(engine->SetProgramNumber(7), zvmaf::STATUS_UNKNOWN_STREAM);
  EXPECT_EQ(engine->SetVideoStreamID(1, 4321), zvmaf::STATUS_UNKNOWN_STREAM);
  EXPECT_EQ(engine->SetVideoStreamID(9, videoIDs[0]), zvmaf::STATUS_UNKNOWN_STREAM);
  // Program 2's video stream is no stream of program 1.
  EXPECT_EQ(engine->SetVideoStreamID(1, videoIDs[1]), zvmaf::STATUS_UNKNOWN_STREAM);
  {
    std::lock_guard<std::mutex> guard(infoMutex);
    EXPECT_TRUE(infoThreads.empty());
  }
  EXPECT_EQ(engine->SetVideoStreamID(1, videoIDs[0]), 0);

  const auto switched = std::chrono::steady_clock::now();
  EXPECT_EQ(engine->SetProgramNumber(2), 0);
  {
    std::lock_guard<std::mutex> guard(infoMutex);
    ASSERT_FALSE(infoThreads.empty());
    EXPECT_EQ(infoThreads.front(), std::this_thread::get_id());
    EXPECT_EQ(lastSelected, 2);
    EXPECT_EQ(lastVideoIDs, videoIDs);
  }
  for (int i = 0; i < 800 && countWidth(160) < 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::printf("the other codec's first picture %.3f s after the switch\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - switched).count());
  for (int i = 0; i < 800 && countWidth(160) < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(countWidth(160), 5);
  EXPECT_EQ(engine->SetProgramNumber(2), 0);
  EXPECT_EQ(engine->Stop(), 0);
}

// A live sender over UDP that stops: its last picture is shown with no further data coming
// (nothing of it is held back until a next sender's data pushes it out), and the player plays
// on when another sender starts on the same port.
TEST_F(PlayerEngine, ShowsTheLastPictureOfAStoppedLiveSenderAndPlaysOnWhenAnotherStarts) {
  const std::string sent = Folder() + "/sent.ts";
  const uint16_t port = zvmaf_test::FreePort(SOCK_DGRAM);
  const std::string url = "udp://127.0.0.1:" + std::to_string(port);
  std::mutex mutex;
  std::vector<int64_t> times;
  Engine::OpenParams params = Params(url);
  // A transport stream is probed for as long as this: well within what the first sender sends.
  params.analyzeDuration = 1.0f;
  params.renderVideoCB = [&](const zvmaf::media::Sample& sample) {
    if (sample.GetPictureSampleDesc() == nullptr) return;
    std::lock_guard<std::mutex> guard(mutex);
    times.push_back(sample.GetSampleDesc()->GetPTSorDTSorOther()->Get90KHz());
  };
  const auto shown = [&] {
    std::lock_guard<std::mutex> guard(mutex);
    return times;
  };
  SharedPointer<Engine> engine;
  ASSERT_EQ(Engine::Create(engine, params), 0);
  ASSERT_EQ(engine->Start(), 0);
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] {
    return !zvmaf_test::RunCommand("ss -ulnH 'sport = :" + std::to_string(port) + "'").out.empty();
  }));
  // The encoder of a live sender; the same packets also go to a file, which tells the time
  // stamp of the last picture sent.
  const std::string encode =
      "-re -f lavfi -i testsrc2=s=160x90:r=25 -c:v libx264 -tune zerolatency -g 25 -map 0:v ";
  zvmaf_test::BackgroundProgram first = zvmaf_test::BackgroundProgram::Shell(
      "ffmpeg -nostdin -v error " + encode + "-frames:v 75 -f tee '[f=mpegts]" + url +
      "?pkt_size=1316|[f=mpegts]" + sent + "'");
  ASSERT_EQ(first.Wait().exitCode, 0) << first.Output();
  const auto waitedFrom = std::chrono::steady_clock::now();
  std::istringstream stamps(
      zvmaf_test::RunCommand("ffprobe -v error -select_streams v -show_entries packet=pts "
                             "-of csv=p=0 " +
                             sent)
          .out);
  int64_t lastPTS = -1;
  for (std::string line; std::getline(stamps, line);) {
    if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
      lastPTS = std::max<int64_t>(lastPTS, std::stoll(line));
  }
  ASSERT_GE(lastPTS, 0);
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] {
    const std::vector<int64_t> seen = shown();
    return std::find(seen.begin(), seen.end(), lastPTS) != seen.end();
  })) << "the last picture sent, "
      << lastPTS << ", was not shown";
  std::printf("The last picture came %lld ms after the sender ended.\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - waitedFrom)
                                         .count()));

  const size_t before = shown().size();
  zvmaf_test::BackgroundProgram second = zvmaf_test::BackgroundProgram::Shell(
      "ffmpeg -nostdin -v error " + encode + "-frames:v 75 -f mpegts '" + url + "?pkt_size=1316'");
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return shown().size() >= before + 25; }, std::chrono::seconds(15)))
      << shown().size() - before << " pictures of the second sender";
  EXPECT_EQ(engine->Stop(), 0);
}

}  // namespace

namespace {

bool FilterLibraryIsMapped() {
  FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return false;
  char line[512];
  bool found = false;
  while (!found && std::fgets(line, sizeof line, maps) != nullptr) found = std::strstr(line, "/libavfilter.so") != nullptr;
  std::fclose(maps);
  return found;
}

}  // namespace

// In a process of its own: FFmpeg's filter library, which the sound's conversion needs at the
// first decoded sound, is loaded beside an engine's open rather than then (the first sound would
// come a moment after its picture), and the engine's end waits for that load. An open that fails
// loads it as well.
TEST(PlayerEngineDeathTest, LoadsTheFilterLibraryBesideTheOpen) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (FilterLibraryIsMapped()) {
          std::fprintf(stderr, "filter library loaded before any open\n");
          std::exit(1);
        }
        {
          SharedPointer<Engine> engine;
          Engine::OpenParams params;
          params.url = "/nonexistent/clip.ts";
          params.logger = CapturingLogger::Create();
          (void)Engine::Create(engine, params);
        }
        std::exit(FilterLibraryIsMapped() ? 0 : 2);
      },
      testing::ExitedWithCode(0), "");
}
