// A clip with pictures and sound played once through: the stream never changes, so the
// program map is taken once and the pass shows every picture of the file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "zvmaf/media/zvmaf_media_sample_desc.h"
#include "zvmaf/player/zvmaf_player_engine.h"
#include "zvmaf_command.h"
#include "zvmaf_player_test_logger.h"

namespace {

using zvmaf::SharedPointer;
using zvmaf::player::Engine;

TEST(PlayerPass, AClipWithSoundShowsEveryPictureWithoutARestart) {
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

  zvmaf::audioio::Mixer::InitParams init;
  init.samplerate = 48000;
  SharedPointer<zvmaf::audioio::Mixer> mixer;
  ASSERT_EQ(zvmaf::audioio::Mixer::Create(mixer, init), zvmaf::STATUS_SUCCESS);
  SharedPointer<zvmaf_test::CapturingLogger> logger = zvmaf_test::CapturingLogger::Create();
  std::mutex mutex;
  std::vector<int64_t> times;
  Engine::OpenParams params;
  params.url = clip;
  params.logger = logger;
  params.audioMixer = mixer;
  params.renderVideoCB = [&](const zvmaf::media::Sample& sample) {
    if (sample.GetPictureSampleDesc() == nullptr) return;
    std::lock_guard<std::mutex> guard(mutex);
    times.push_back(sample.GetSampleDesc()->GetPTSorDTSorOther()->Get90KHz());
  };
  SharedPointer<Engine> engine;
  ASSERT_EQ(Engine::Create(engine, params), 0);
  ASSERT_EQ(engine->Start(), 0);
  // The pass ends where the next one begins: the first picture whose time goes back.
  auto secondPassBegun = [&] {
    std::lock_guard<std::mutex> guard(mutex);
    for (size_t i = 1; i < times.size(); ++i) {
      if (times[i] <= times[i - 1]) return times.size() > i + 5;
    }
    return false;
  };
  for (int i = 0; i < 1500 && !secondPassBegun(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(engine->Stop(), 0);

  std::lock_guard<std::mutex> guard(mutex);
  ASSERT_TRUE(!times.empty());
  // The last picture of a pass may leave the converter only after the next pass began.
  const std::set<int64_t> shown(times.begin(), times.end());
  EXPECT_EQ(shown.size(), frames);
  // Within the first pass: the program map taken once, never again as changed.
  size_t mapsTaken = 0, changedMaps = 0;
  for (const auto& line : logger->Lines()) {
    if (line.message.find("Demuxer runtime error: EOS") != std::string::npos) break;
    if (line.message.find("Process PMT") != std::string::npos) ++mapsTaken;
    if (line.message.find("New PMT") != std::string::npos) ++changedMaps;
  }
  EXPECT_EQ(mapsTaken, 1u);
  EXPECT_EQ(changedMaps, 0u);
  std::system((std::string("rm -rf ") + dir).c_str());
}

}  // namespace
