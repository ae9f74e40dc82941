// A clip with pictures and sound played once through: the stream never changes, so the
// program map is taken once and the pass shows the file's pictures without the gap a
// decoder restart leaves.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zvmaf/media/zvmaf_media_sample_desc.h"
#include "zvmaf/player/zvmaf_player_engine.h"
#include "zvmaf_await.h"
#include "zvmaf_command.h"
#include "zvmaf_manual_clock.h"
#include "zvmaf_log_capture.h"
#include "zvmaf_sanitizer.h"

namespace {

using zvmaf::SharedPointer;
using zvmaf::player::Engine;

// An engine playing a clip into the null sound device, keeping every picture's time in the
// order the pictures reached the host.
struct PictureTimes {
  SharedPointer<zvmaf_test::CapturingLogger> logger = zvmaf_test::CapturingLogger::Create();
  std::mutex mutex;
  std::vector<int64_t> times;
  SharedPointer<Engine> engine;  // last, so it stops calling back before the rest goes

  void Play(const std::string& clip, const SharedPointer<zvmaf::Clock>& timeSource = nullptr) {
    zvmaf::audioio::Mixer::InitParams init;
    init.samplerate = 48000;
    SharedPointer<zvmaf::audioio::Mixer> mixer;
    ASSERT_EQ(zvmaf::audioio::Mixer::Create(mixer, init), zvmaf::STATUS_SUCCESS);
    Engine::OpenParams params;
    params.url = clip;
    params.logger = logger;
    params.audioMixer = mixer;
    params.timeSource = timeSource;
    params.renderVideoCB = [this](const zvmaf::media::Sample& sample) {
      if (sample.GetPictureSampleDesc() == nullptr) return;
      std::lock_guard<std::mutex> guard(mutex);
      times.push_back(sample.GetSampleDesc()->GetPTSorDTSorOther()->Get90KHz());
    };
    ASSERT_EQ(Engine::Create(engine, params), 0);
    ASSERT_EQ(engine->Start(), 0);
  }

  std::vector<int64_t> Times() {
    std::lock_guard<std::mutex> guard(mutex);
    return times;
  }
};

TEST(PlayerPass, AClipWithSoundPlaysThroughWithoutARestart) {
  // The pass plays on the wall clock: an instrumented decoder falls behind it and the player
  // rightly lets late pictures go, more than the few this count allows.
  ZVMAF_SKIP_UNDER_THREAD_SANITIZER("the decoder cannot keep the clip's pace");
  setenv("ZVMAF_AUDIOIO_OUTPUT_TYPE", "NULL", 1);
  char dir[] = "/tmp/player_pass_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string clip = std::string(dir) + "/av.ts";
  ASSERT_EQ(zvmaf_test::RunCommand("ffmpeg -loglevel error -y -f lavfi -i testsrc2=s=320x180:r=25:d=3 -f lavfi -i "
                                   "sine=f=440:d=3 -c:v libx264 -preset ultrafast -g 25 -c:a aac -f mpegts " + clip)
                .exitCode,
            0);
  const zvmaf_test::CommandResult probe = zvmaf_test::RunCommand(
      "ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 " + clip);
  const size_t frames = std::stoul(probe.out);
  ASSERT_GT(frames, 0u);

  PictureTimes played;
  ASSERT_NO_FATAL_FAILURE(played.Play(clip));
  // The pass ends where the next one begins: the first picture whose time goes back.
  auto secondPassBegun = [&] {
    const std::vector<int64_t> times = played.Times();
    for (size_t i = 1; i < times.size(); ++i) {
      if (times[i] <= times[i - 1]) return times.size() > i + 5;
    }
    return false;
  };
  for (int i = 0; i < 1500 && !secondPassBegun(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(played.engine->Stop(), 0);

  const std::vector<int64_t> times = played.Times();
  ASSERT_TRUE(!times.empty());
  // The first pass. A restart would lose at least a group of pictures (25) while the decoder
  // waits for the next key frame; a loaded machine may show a late picture or two too late,
  // and the pass's last picture may leave the converter only when the next pass pushes it.
  std::vector<int64_t> firstPass{times.front()};
  for (size_t i = 1; i < times.size() && times[i] > times[i - 1]; ++i) firstPass.push_back(times[i]);
  EXPECT_LE(firstPass.size(), frames);
  EXPECT_GE(firstPass.size() + 4, frames);
  // Within the first pass: the program map taken once, never again as changed.
  size_t mapsTaken = 0, changedMaps = 0;
  for (const auto& line : played.logger->Lines()) {
    if (line.message.find("Demuxer runtime error: EOS") != std::string::npos) break;
    if (line.message.find("Process PMT") != std::string::npos) ++mapsTaken;
    if (line.message.find("New PMT") != std::string::npos) ++changedMaps;
  }
  EXPECT_EQ(mapsTaken, 1u);
  EXPECT_EQ(changedMaps, 0u);
  std::system((std::string("rm -rf ") + dir).c_str());
}

// At the end of a file the next pass starts at the file's first picture and shows the pass
// through, with the sound leading the clock and without it: the clock starts again with the
// new pass instead of refusing its pictures.
TEST(PlayerPass, TheNextPassOfAFileStartsAtItsFirstPictureAndPlaysThrough) {
  setenv("ZVMAF_AUDIOIO_OUTPUT_TYPE", "NULL", 1);
  char dir[] = "/tmp/player_loop_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  for (const bool withSound : {true, false}) {
    SCOPED_TRACE(withSound ? "with sound" : "pictures only");
    const std::string clip = std::string(dir) + (withSound ? "/av.ts" : "/v.ts");
    ASSERT_EQ(zvmaf_test::RunCommand("ffmpeg -loglevel error -y -f lavfi -i testsrc2=s=320x180:r=25:d=2 " +
                                     std::string(withSound ? "-f lavfi -i sine=f=440:d=2 -c:a aac " : "") +
                                     "-c:v libx264 -preset ultrafast -g 25 -f mpegts " + clip)
                  .exitCode,
              0);
    PictureTimes played;
    // The passes: runs of rising times.
    auto passes = [&] {
      const std::vector<int64_t> times = played.Times();
      std::vector<std::vector<int64_t>> runs;
      for (size_t i = 0; i < times.size(); ++i) {
        if (i == 0 || times[i] <= times[i - 1]) runs.emplace_back();
        runs.back().push_back(times[i]);
      }
      return runs;
    };
    ASSERT_NO_FATAL_FAILURE(played.Play(clip));
    for (int i = 0; i < 1000 && passes().size() < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(played.engine->Stop(), 0);
    const std::vector<std::vector<int64_t>> runs = passes();
    ASSERT_GE(runs.size(), 3u);
    // 50 pictures a pass; the first pass's last one may go when the sound starts the next
    // pass first, and a loaded machine may replace a late one or two.
    const int64_t frame = 90000 / 25;
    EXPECT_LE(runs[1].front() - runs[0].front(), 2 * frame);
    EXPECT_GE(runs[1].size(), 46u);
    EXPECT_EQ(played.logger->Count("Picture too far"), 0u);
    EXPECT_GE(played.logger->Count("Demuxer runtime error: EOS"), 2u);
  }
  std::system((std::string("rm -rf ") + dir).c_str());
}

// On a clock moved a picture's time at a time, a clip without sound reaches the host picture
// after picture, the pass's last one too: the next pass's first picture comes a picture's
// time after it instead of taking its place at once.
TEST(PlayerPass, ThePassesLastPictureKeepsItsTimeBeforeTheNextPassBegins) {
  setenv("ZVMAF_AUDIOIO_OUTPUT_TYPE", "NULL", 1);
  char dir[] = "/tmp/player_turn_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string clip = std::string(dir) + "/v.ts";
  ASSERT_EQ(zvmaf_test::RunCommand("ffmpeg -loglevel error -y -f lavfi -i testsrc2=s=320x180:r=25:d=1 -c:v libx264 "
                                   "-preset ultrafast -g 25 -f mpegts " + clip)
                .exitCode,
            0);
  const size_t frames = 25;
  const int64_t frame = 90000 / 25;
  const SharedPointer<zvmaf_test::ManualClock> clock = zvmaf_test::ManualClock::Create();
  PictureTimes played;
  ASSERT_NO_FATAL_FAILURE(played.Play(clip, clock));
  auto came = [&](size_t count) {
    return zvmaf_test::AwaitTrue([&] { return played.Times().size() >= count; });
  };
  ASSERT_TRUE(came(1));
  for (size_t i = 1; i < frames; ++i) {
    clock->AdvanceMS(40);
    ASSERT_TRUE(came(i + 1)) << "picture " << i;
  }
  // The clock stands still: nothing more is due.
  EXPECT_FALSE(zvmaf_test::AwaitTrue([&] { return played.Times().size() > frames; }, std::chrono::milliseconds(300)));
  clock->AdvanceMS(40);
  ASSERT_TRUE(came(frames + 1));
  EXPECT_EQ(played.engine->Stop(), 0);
  const std::vector<int64_t> times = played.Times();
  for (size_t i = 0; i < frames; ++i) EXPECT_EQ(times[i], times[0] + static_cast<int64_t>(i) * frame) << i;
  EXPECT_EQ(times[frames], times[0]);
  std::system((std::string("rm -rf ") + dir).c_str());
}

}  // namespace
