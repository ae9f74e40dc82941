// A program table that changes on air, as a station's does when it adds and drops its sound
// or data streams: the streams that stay play on through every change, the file is read once
// at its own pace, and the lines the changes cause stay few. The tables are rewritten into
// an ffmpeg clip here, packet by packet, since no encoder changes them that often.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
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

// One player on a clip, with what it shows: each picture's time and when it came.
class PlayedClip {
 public:
  explicit PlayedClip(const std::string& clip) {
    setenv("ZVMAF_AUDIOIO_OUTPUT_TYPE", "NULL", 1);
    zvmaf::audioio::Mixer::InitParams init;
    init.samplerate = 48000;
    if (zvmaf::audioio::Mixer::Create(mixer_, init) != zvmaf::STATUS_SUCCESS) return;
    Engine::OpenParams params;
    params.url = clip;
    params.logger = logger;
    params.audioMixer = mixer_;
    params.renderVideoCB = [this](const zvmaf::media::Sample& sample) {
      if (sample.GetPictureSampleDesc() == nullptr) return;
      std::lock_guard<std::mutex> guard(mutex_);
      times_.push_back(sample.GetSampleDesc()->GetPTSorDTSorOther()->Get90KHz());
      shownAt_.push_back(std::chrono::steady_clock::now());
    };
    if (Engine::Create(engine, params) != 0) engine.reset();
  }

  // The engine goes first: its threads call into what the player keeps.
  ~PlayedClip() {
    if (engine.HasObject()) engine->Stop();
    engine.reset();
  }

  // Waits until the first pass of the file has ended: a picture whose time goes back. The
  // pass and the pictures shown are read at once: a picture shown between the two readings
  // would end a pass that goes on.
  bool AwaitFirstPass() {
    return zvmaf_test::AwaitTrue(
        [this] {
          std::lock_guard<std::mutex> guard(mutex_);
          return FirstPassOf(times_) < times_.size();
        },
        std::chrono::seconds(20));
  }

  std::vector<int64_t> Times() {
    std::lock_guard<std::mutex> guard(mutex_);
    return times_;
  }

  // The pictures of the first pass, each later than the one before.
  size_t FirstPass() {
    std::lock_guard<std::mutex> guard(mutex_);
    return FirstPassOf(times_);
  }
  static size_t FirstPassOf(const std::vector<int64_t>& times) {
    size_t pass = times.empty() ? 0 : 1;
    while (pass < times.size() && times[pass] > times[pass - 1]) ++pass;
    return pass;
  }

  // From the first picture shown to the `count`th.
  double SecondsToPicture(size_t count) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (count == 0 || count > shownAt_.size()) return 0;
    return std::chrono::duration<double>(shownAt_[count - 1] - shownAt_[0]).count();
  }

  uint64_t DecodedSound() {
    zvmaf::iostats::proto::IOStats audio;
    engine->GetIOStats(audio, zvmaf::player::NodeID('D', 'O', 'Q', 'A'));
    return audio.output_stats().add_counter().count();
  }

  SharedPointer<CapturingLogger> logger = CapturingLogger::Create();
  SharedPointer<Engine> engine;

 private:
  SharedPointer<zvmaf::audioio::Mixer> mixer_;
  std::mutex mutex_;
  std::vector<int64_t> times_;
  std::vector<std::chrono::steady_clock::time_point> shownAt_;
};

// Two recordings ffmpeg makes, from `first` and from `second` (inputs, codecs and options; the
// second made over by `secondMadeOver` when given), joined into one file of the scratch folder:
// an encoder that changed between them. The file's path; empty when ffmpeg failed.
std::string JoinedRecordings(const std::string& name, const std::string& first, const std::string& second,
                             const std::function<std::string(const std::string&)>& secondMadeOver = nullptr) {
  const std::string folder = zvmaf_test::ScratchFolder("program_change");
  const std::string parts[] = {folder + "/" + name + "_1.ts", folder + "/" + name + "_2.ts"};
  std::string joined;
  for (int i = 0; i < 2; ++i) {
    if (std::system(("ffmpeg -loglevel error -y " + (i == 0 ? first : second) + " -f mpegts " + parts[i]).c_str()) != 0) {
      return "";
    }
    const std::string recording = zvmaf_test::ReadFile(parts[i]);
    joined += i == 1 && secondMadeOver ? secondMadeOver(recording) : recording;
    std::remove(parts[i].c_str());
  }
  const std::string clip = folder + "/" + name + ".ts";
  return zvmaf_test::WriteFile(clip, joined) ? clip : "";
}

struct ChangeCase {
  const char* name;
  Listing listing;
};

class ProgramChange : public ::testing::TestWithParam<ChangeCase> {};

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

  PlayedClip played(clip);
  ASSERT_TRUE(played.engine.HasObject());
  // The console gets each line too, and some only there.
  ::testing::internal::CaptureStdout();
  const int started = played.engine->Start();
  const bool ended = started == 0 && played.AwaitFirstPass();
  const size_t passes = played.logger->Count("Demuxer runtime error: EOS");
  const size_t lines = played.logger->Lines().size();
  const std::string console = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(played.engine->Stop(), 0);
  ASSERT_EQ(started, 0);
  ASSERT_TRUE(ended) << played.Times().size() << " pictures shown";
  const size_t consoleLines = std::count(console.begin(), console.end(), '\n');

  const size_t pass = played.FirstPass();
  const std::vector<int64_t> times = played.Times();
  const double seconds = played.SecondsToPicture(pass);
  std::printf("%d tables: %zu of 75 pictures of the first pass shown in %.2f s; the file read %zu times; "
              "%zu lines, %zu on the console\n",
              tables, pass, seconds, passes, lines, consoleLines);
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
  EXPECT_LE(lines, 150u);
  EXPECT_LE(consoleLines, 800u);
  std::remove(made.c_str());
  std::remove(clip.c_str());
}

// The sound of a program goes over to another codec on its PID (a second encoder's, on the
// same timeline): its decoder follows, and the pictures, which stay, play on through the
// change.
TEST(ProgramChangeOfSound, ASoundOfAnotherCodecIsDecodedWhileThePicturesPlayOn) {
  const std::string pictures = "-f lavfi -i testsrc2=s=320x180:r=25:d=2 -f lavfi -i sine=f=440:d=2:r=48000 "
                               "-c:v libx264 -preset ultrafast -g 25 ";
  const std::string clip = JoinedRecordings("joined", pictures + "-c:a aac", pictures + "-c:a mp2 -output_ts_offset 2");
  ASSERT_FALSE(clip.empty());

  PlayedClip played(clip);
  ASSERT_TRUE(played.engine.HasObject());
  ASSERT_EQ(played.engine->Start(), 0);
  const bool ended = played.AwaitFirstPass();
  const uint64_t sound = played.DecodedSound();
  EXPECT_EQ(played.engine->Stop(), 0);
  ASSERT_TRUE(ended) << played.Times().size() << " pictures shown";
  const size_t pass = played.FirstPass();
  const std::vector<int64_t> times = played.Times();
  std::printf("%zu of 100 pictures of the first pass shown, %llu sound frames decoded\n", pass,
              static_cast<unsigned long long>(sound));
  EXPECT_GE(pass, 96u);
  EXPECT_GE(times[pass - 1], times[0] + 96 * 3600);
  // 2 s of each codec: 93 frames of 1024 samples and 83 of 1152, less a prebuffer or two.
  EXPECT_GE(sound, 150u);
  // A new decoder may refuse the first packet it is given; that it decodes again is no
  // failure, which the window would show as the reason nothing plays.
  EXPECT_EQ(played.logger->Count("Success", zvmaf::Logger::LEVEL_ERROR), 0u);
  std::remove(clip.c_str());
}

// A file joined from two recordings of one encoder whose PID plan changed between them: its
// pictures and sound go over to other PIDs half way, and back where the player loops the file.
// The player reads a file seconds ahead of its pictures, so each change of the table comes
// while the pictures before it wait to be decoded; they are shown all the same, the last ones
// too (those the decoder holds for reordering, those the demultiplexer gives out once another
// frame of their stream begins), and the pictures of the new PIDs follow them. Each pass shows
// each picture once, in order. The recordings are made with the encoder's defaults (B-frames,
// a key frame every 250 pictures), the second's stamps following on from the first's; or the
// second is cut in the middle of its last picture, as a capture is cut: FFmpeg, measuring the
// file's length, read its end, and the picture open there was taken for one still coming after
// FFmpeg went back to the start, so that the first recording's last pictures, held by FFmpeg
// for want of another of their stream, were not handed out before the table that dropped them
// (its last 2 B pictures lost in each pass).
struct PIDChange {
  const char* name;
  int seconds;
  // The second recording's options beside its PIDs.
  const char* second;
  bool secondCut;
};

void PrintTo(const PIDChange& change, std::ostream* out) { *out << change.name; }

// The second recording, cut one packet into the last picture it begins.
std::string CutInItsLastPicture(const std::string& recording, int videoPID) {
  size_t lastStart = 0;
  for (size_t at = 0; at + kPacket <= recording.size(); at += kPacket) {
    const auto* packet = reinterpret_cast<const uint8_t*>(&recording[at]);
    if (((packet[1] & 0x1F) << 8 | packet[2]) == videoPID && (packet[1] & 0x40) != 0) lastStart = at;
  }
  return recording.substr(0, lastStart + 2 * kPacket);
}

class ProgramChangeOfPIDs : public ::testing::TestWithParam<PIDChange> {};

TEST_P(ProgramChangeOfPIDs, ALoopedFileShowsEveryPictureOfEachPassAcrossItsChanges) {
  const PIDChange& change = GetParam();
  const std::string half = "-f lavfi -i testsrc2=s=320x180:r=25:d=" + std::to_string(change.seconds) +
                           " -f lavfi -i sine=f=440:r=48000:d=" + std::to_string(change.seconds) +
                           " -c:v libx264 -c:a aac -avoid_negative_ts disabled";
  const std::string clip =
      JoinedRecordings(std::string("pids_") + change.name, half, half + " -mpegts_start_pid 0x200 " + change.second,
                       change.secondCut ? [](const std::string& second) { return CutInItsLastPicture(second, 0x200); }
                                        : std::function<std::string(const std::string&)>());
  ASSERT_FALSE(clip.empty());

  PlayedClip played(clip);
  ASSERT_TRUE(played.engine.HasObject());
  ASSERT_EQ(played.engine->Start(), 0);
  // Where a picture's time goes back, a pass has ended (the first begins at 0).
  const auto passEnds = [](const std::vector<int64_t>& times) {
    std::vector<size_t> ends{0};
    for (size_t i = 1; i < times.size(); ++i) {
      if (times[i] <= times[i - 1]) ends.push_back(i);
    }
    return ends;
  };
  const int64_t frames = 2 * 25 * change.seconds;
  const auto began = std::chrono::steady_clock::now();
  const bool ended =
      zvmaf_test::AwaitTrue([&] { return passEnds(played.Times()).size() > 2; }, std::chrono::seconds(60));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const uint64_t sound = played.DecodedSound();
  EXPECT_EQ(played.engine->Stop(), 0);
  const std::vector<int64_t> times = played.Times();
  const std::vector<size_t> ends = passEnds(times);
  ASSERT_TRUE(ended) << times.size() << " pictures shown, " << ends.size() - 1 << " passes ended";
  std::string shown;
  for (size_t p = 0; p < 2; ++p) {
    SCOPED_TRACE("pass " + std::to_string(p));
    const std::vector<int64_t> pass(times.begin() + ends[p], times.begin() + ends[p + 1]);
    // The stamps of the pass that are missing, but for the last few of a second recording cut
    // in its last picture (that picture, and those decoded on it).
    const int64_t last = 126000 + (frames - 1) * 3600;
    const int64_t whole = change.secondCut ? last - 3 * 3600 : last;
    std::string missing;
    size_t at = 0;
    for (int64_t stamp = 126000; stamp <= whole; stamp += 3600) {
      while (at < pass.size() && pass[at] < stamp) ++at;
      if (at == pass.size() || pass[at] != stamp) missing += " " + std::to_string(stamp);
    }
    shown += std::string(p == 0 ? "" : ", ") + std::to_string(pass.size()) +
             (missing.empty() ? "" : " (missing" + missing + ")");
    // A machine too busy to decode in time may drop a picture ten frame times late, as the
    // player does.
    EXPECT_LE(std::count(missing.begin(), missing.end(), ' '), 1) << missing;
    ASSERT_FALSE(pass.empty());
    EXPECT_EQ(pass.front(), 126000);
    EXPECT_LE(pass.back(), last);
    EXPECT_GE(pass.back(), whole);
  }
  std::printf("%s: pictures of each pass of %lld shown: %s; two passes in %.1f s, %llu sound frames decoded\n",
              change.name, static_cast<long long>(frames), shown.c_str(), seconds,
              static_cast<unsigned long long>(sound));
  // The sound of two passes, frames of 1024 samples, less the prebuffer and the cut.
  EXPECT_GE(sound, static_cast<uint64_t>(4 * change.seconds * 48000 / 1024 * 3 / 4));
  // The changes cost no frame of either stream, which a decoder would name.
  if (!change.secondCut) EXPECT_EQ(played.logger->Count("Decod", zvmaf::Logger::LEVEL_ERROR), 0u);
  std::remove(clip.c_str());
}

const PIDChange kPIDChanges[] = {
    {"Whole", 5, "-output_ts_offset 5", false},
    {"SecondCutInItsLastPicture", 2, "-output_ts_offset 2", true},
};

INSTANTIATE_TEST_SUITE_P(Recordings, ProgramChangeOfPIDs, ::testing::ValuesIn(kPIDChanges),
                         [](const ::testing::TestParamInfo<PIDChange>& info) { return info.param.name; });

const ChangeCase kChanges[] = {
    {"VersionsAlone", Listing::kAll},
    {"SoundDroppedAndAdded", Listing::kPicturesAloneThenAll},
    {"SoundListedFirstAndDropped", Listing::kSoundFirstThenPicturesAlone},
};

INSTANTIATE_TEST_SUITE_P(Tables, ProgramChange, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<ChangeCase>& info) { return info.param.name; });

}  // namespace
