// A program table that changes on air, as a station's does when it adds and drops its sound
// or data streams: the streams that stay play on through every change, the file is read once
// at its own pace, and the lines the changes cause stay few. The tables are rewritten into
// an ffmpeg clip here, packet by packet, since no encoder changes them that often.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zvmaf/common/zvmaf_crc.h"
#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/player/zvmaf_player_engine.h"
#include "zvmaf/player/zvmaf_player_iostats.h"
#include "zvmaf_await.h"
#include "zvmaf_files.h"
#include "zvmaf_log_capture.h"

namespace {

using zvmaf::SharedPointer;
using zvmaf::player::Engine;
using zvmaf_test::CapturingLogger;

constexpr size_t kPacket = 188;

// How the n-th program table of a clip is rewritten: which of its streams it lists, in which
// order. Every rewritten table is a new version.
enum class Listing {
  kAll,                // every stream, as the encoder wrote it
  kPicturesAloneThenAll,  // the pictures alone, then every stream, and so on
  kSoundFirstThenPicturesAlone,  // sound before pictures, then the pictures alone
};

bool IsVideoType(uint8_t streamType) { return streamType == 0x1B || streamType == 0x24 || streamType == 0x02; }

// The clip's program tables rewritten as `listing` says, each a new version; the other packets
// stay as they are. Returns the number of tables rewritten.
int RewriteProgramTables(std::string& ts, Listing listing) {
  int pmtPID = -1;
  int rewritten = 0;
  for (size_t at = 0; at + kPacket <= ts.size(); at += kPacket) {
    auto* packet = reinterpret_cast<uint8_t*>(&ts[at]);
    if (packet[0] != 0x47 || (packet[1] & 0x40) == 0 || (packet[3] & 0x10) == 0) continue;
    const int pid = ((packet[1] & 0x1F) << 8) | packet[2];
    size_t payload = 4;
    if ((packet[3] & 0x20) != 0) payload += 1 + packet[4];
    const size_t section = payload + 1 + packet[payload];
    if (section + 12 > kPacket) continue;
    const uint8_t* s = packet + section;
    const size_t length = ((s[1] & 0x0F) << 8) | s[2];
    if (section + 3 + length > kPacket) continue;
    if (pid == 0 && s[0] == 0x00 && pmtPID < 0 && length >= 13) {
      pmtPID = ((s[10] & 0x1F) << 8) | s[11];
      continue;
    }
    if (pid != pmtPID || s[0] != 0x02) continue;
    const size_t programInfo = ((s[10] & 0x0F) << 8) | s[11];
    std::string head(reinterpret_cast<const char*>(s), 12 + programInfo);
    std::vector<std::string> pictures, others;
    for (size_t e = 12 + programInfo; e + 5 <= 3 + length - 4;) {
      const size_t info = ((s[e + 3] & 0x0F) << 8) | s[e + 4];
      const std::string entry(reinterpret_cast<const char*>(s + e), 5 + info);
      (IsVideoType(s[e]) ? pictures : others).push_back(entry);
      e += 5 + info;
    }
    const bool all = rewritten % 2 == 1;
    std::vector<std::string> entries;
    switch (listing) {
      case Listing::kAll:
        entries = pictures;
        entries.insert(entries.end(), others.begin(), others.end());
        break;
      case Listing::kPicturesAloneThenAll:
        entries = pictures;
        if (all) entries.insert(entries.end(), others.begin(), others.end());
        break;
      case Listing::kSoundFirstThenPicturesAlone:
        if (rewritten % 2 == 0) entries = others;
        entries.insert(entries.end(), pictures.begin(), pictures.end());
        break;
    }
    std::string table = head;
    for (const std::string& entry : entries) table += entry;
    table[5] = static_cast<char>((table[5] & 0xC1) | ((rewritten % 32) << 1));
    const size_t newLength = table.size() - 3 + 4;
    table[1] = static_cast<char>((table[1] & 0xF0) | (newLength >> 8));
    table[2] = static_cast<char>(newLength & 0xFF);
    const uint32_t crc = zvmaf::CRC::Compute(table, zvmaf::CRC::TYPE_32_VTARVEL);
    for (int shift = 24; shift >= 0; shift -= 8) table += static_cast<char>((crc >> shift) & 0xFF);
    if (section + table.size() > kPacket) return -1;
    std::copy(table.begin(), table.end(), packet + section);
    std::fill(packet + section + table.size(), packet + kPacket, 0xFF);
    ++rewritten;
  }
  return rewritten;
}

struct ChangeCase {
  const char* name;
  Listing listing;
};

class ProgramChange : public ::testing::TestWithParam<ChangeCase> {
 protected:
  static void SetUpTestSuite() { setenv("ZVMAF_AUDIOIO_OUTPUT_TYPE", "NULL", 1); }
};

// A clip of 3 s whose program table comes every 0.11 s, each a new version. The first pass
// of the file shows nearly every picture, in order and at the clip's rate, before the file
// starts again; the table's changes leave a bounded number of lines.
TEST_P(ProgramChange, ThePicturesPlayOnThroughEveryChangeOfTheTable) {
  const std::string folder = zvmaf_test::ScratchFolder("program_change");
  const std::string made = folder + "/made.ts";
  const std::string clip = folder + "/" + GetParam().name + ".ts";
  ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i testsrc2=s=320x180:r=25:d=3 -f lavfi -i "
                         "sine=f=440:d=3 -c:v libx264 -preset ultrafast -g 25 -c:a aac -pat_period 0.11 "
                         "-f mpegts " +
                         made)
                            .c_str()),
            0);
  std::string ts = zvmaf_test::ReadFile(made);
  const int tables = RewriteProgramTables(ts, GetParam().listing);
  ASSERT_GE(tables, 25);
  ASSERT_TRUE(zvmaf_test::WriteFile(clip, ts));

  SharedPointer<CapturingLogger> logger = CapturingLogger::Create();
  SharedPointer<zvmaf::audioio::Mixer> mixer;
  zvmaf::audioio::Mixer::InitParams init;
  init.samplerate = 48000;
  ASSERT_EQ(zvmaf::audioio::Mixer::Create(mixer, init), zvmaf::STATUS_SUCCESS);
  std::mutex mutex;
  std::vector<int64_t> times;
  std::vector<std::chrono::steady_clock::time_point> shownAt;
  Engine::OpenParams params;
  params.url = clip;
  params.logger = logger;
  params.audioMixer = mixer;
  params.renderVideoCB = [&](const zvmaf::media::Sample& sample) {
    if (sample.GetPictureSampleDesc() == nullptr) return;
    std::lock_guard<std::mutex> guard(mutex);
    times.push_back(sample.GetSampleDesc()->GetPTSorDTSorOther()->Get90KHz());
    shownAt.push_back(std::chrono::steady_clock::now());
  };
  // The first pass ends with the first picture whose time goes back.
  const auto passEnded = [&] {
    std::lock_guard<std::mutex> guard(mutex);
    for (size_t i = 1; i < times.size(); ++i) {
      if (times[i] <= times[i - 1]) return true;
    }
    return false;
  };
  SharedPointer<Engine> engine;
  ASSERT_EQ(Engine::Create(engine, params), 0);
  // The console gets each line too, and some only there.
  ::testing::internal::CaptureStdout();
  const int started = engine->Start();
  const bool ended = started == 0 && zvmaf_test::AwaitTrue(passEnded, std::chrono::seconds(20));
  const size_t passes = logger->Count("Demuxer runtime error: EOS");
  const std::vector<CapturingLogger::Line> lines = logger->Lines();
  const std::string console = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(engine->Stop(), 0);
  engine.reset();
  ASSERT_EQ(started, 0);
  ASSERT_TRUE(ended) << times.size() << " pictures shown";
  const size_t consoleLines = std::count(console.begin(), console.end(), '\n');

  std::lock_guard<std::mutex> guard(mutex);
  size_t pass = 1;
  while (pass < times.size() && times[pass] > times[pass - 1]) ++pass;
  const double seconds = std::chrono::duration<double>(shownAt[pass - 1] - shownAt[0]).count();
  std::printf("%d tables: %zu of 75 pictures of the first pass shown in %.2f s; the file read %zu times; "
              "%zu lines, %zu on the console\n",
              tables, pass, seconds, passes, lines.size(), consoleLines);
  // A machine too busy to decode in time may drop a picture ten frame times late, as the
  // player does; the pass itself goes on in order.
  EXPECT_GE(pass, 72u);
  EXPECT_GE(times[pass - 1], times[0] + 72 * 3600);
  // Its 75 pictures take 3 s: a pass played faster shows what a file read ahead of its
  // pictures left.
  EXPECT_GT(seconds, 2.5);
  EXPECT_LE(passes, 1u);
  // Some 30 changes of the table, each of which would have its lines: the table's printout
  // alone is some 40 lines on the console.
  EXPECT_LE(lines.size(), 150u);
  EXPECT_LE(consoleLines, 800u);
  std::remove(made.c_str());
  std::remove(clip.c_str());
}

// The sound of a program goes over to another codec on its PID (a second encoder's, on the
// same timeline): its decoder follows, and the pictures, which stay, play on through the
// change.
TEST(ProgramChangeOfSound, ASoundOfAnotherCodecIsDecodedWhileThePicturesPlayOn) {
  setenv("ZVMAF_AUDIOIO_OUTPUT_TYPE", "NULL", 1);
  const std::string folder = zvmaf_test::ScratchFolder("program_change");
  const std::string first = folder + "/aac.ts", second = folder + "/mp2.ts", clip = folder + "/joined.ts";
  const std::string pictures = "-f lavfi -i testsrc2=s=320x180:r=25:d=2 -f lavfi -i sine=f=440:d=2:r=48000 "
                               "-c:v libx264 -preset ultrafast -g 25 ";
  ASSERT_EQ(std::system(("ffmpeg -loglevel error -y " + pictures + "-c:a aac -f mpegts " + first).c_str()), 0);
  ASSERT_EQ(std::system(("ffmpeg -loglevel error -y " + pictures + "-c:a mp2 -output_ts_offset 2 -f mpegts " + second)
                            .c_str()),
            0);
  ASSERT_TRUE(zvmaf_test::WriteFile(clip, zvmaf_test::ReadFile(first) + zvmaf_test::ReadFile(second)));

  SharedPointer<CapturingLogger> logger = CapturingLogger::Create();
  SharedPointer<zvmaf::audioio::Mixer> mixer;
  zvmaf::audioio::Mixer::InitParams init;
  init.samplerate = 48000;
  ASSERT_EQ(zvmaf::audioio::Mixer::Create(mixer, init), zvmaf::STATUS_SUCCESS);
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
  const auto decodedSound = [](Engine& engine) {
    zvmaf::iostats::proto::IOStats audio;
    engine.GetIOStats(audio, zvmaf::player::NodeID('D', 'O', 'Q', 'A'));
    return audio.output_stats().add_counter().count();
  };
  SharedPointer<Engine> engine;
  ASSERT_EQ(Engine::Create(engine, params), 0);
  ASSERT_EQ(engine->Start(), 0);
  const bool ended = zvmaf_test::AwaitTrue(
      [&] {
        std::lock_guard<std::mutex> guard(mutex);
        return times.size() >= 2 && times.back() <= times[times.size() - 2];
      },
      std::chrono::seconds(20));
  const uint64_t sound = decodedSound(*engine);
  EXPECT_EQ(engine->Stop(), 0);
  engine.reset();
  ASSERT_TRUE(ended) << times.size() << " pictures shown";
  std::lock_guard<std::mutex> guard(mutex);
  size_t pass = 1;
  while (pass < times.size() && times[pass] > times[pass - 1]) ++pass;
  std::printf("%zu of 100 pictures of the first pass shown, %llu sound frames decoded\n", pass,
              static_cast<unsigned long long>(sound));
  EXPECT_GE(pass, 96u);
  EXPECT_GE(times[pass - 1], times[0] + 96 * 3600);
  // 2 s of each codec: 93 frames of 1024 samples and 83 of 1152, less a prebuffer or two.
  EXPECT_GE(sound, 150u);
  // A new decoder may refuse the first packet it is given; that it decodes again is no
  // failure, which the window would show as the reason nothing plays.
  EXPECT_EQ(logger->Count("Success", zvmaf::Logger::LEVEL_ERROR), 0u);
  std::remove(first.c_str());
  std::remove(second.c_str());
  std::remove(clip.c_str());
}

const ChangeCase kChanges[] = {
    {"VersionsAlone", Listing::kAll},
    {"SoundDroppedAndAdded", Listing::kPicturesAloneThenAll},
    {"SoundListedFirstAndDropped", Listing::kSoundFirstThenPicturesAlone},
};

INSTANTIATE_TEST_SUITE_P(Tables, ProgramChange, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<ChangeCase>& info) { return info.param.name; });

}  // namespace
