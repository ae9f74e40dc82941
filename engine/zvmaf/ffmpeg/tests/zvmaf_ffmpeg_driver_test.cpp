// The decoder driver over synthetic program tables and clip samples: the two selection
// passes, filter resets, the key-frame wait with its rate-limited lines on a manual clock,
// the decoder restarts by damaged input, and damaged clips that never stop the flow.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_decoder.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_demuxer.h"
#include "zvmaf/media/zvmaf_media_psi.h"
#include "zvmaf_ffmpeg_clip_fixture.h"
#include "zvmaf_log_capture.h"
#include "zvmaf_manual_clock.h"

namespace {

using zvmaf::FFMPEG::DeCoder;
using zvmaf::FFMPEG::DeCoder3;
using Driver = zvmaf::FFMPEG::DeCoder::Driver;
using zvmaf::media::MutableSample;
using zvmaf::media::Sample;
namespace mp = zvmaf::media::proto;

constexpr int kProgram = 1;
constexpr int kPMTPID = 4096;

Sample MakePAT(int program = kProgram, int pmtPid = kPMTPID) {
  zvmaf::media::PAT pat;
  pat.AddProgram(program, pmtPid);
  return Sample(MutableSample(pat));
}

zvmaf::media::Sample::Desc VideoDesc(int pid, int type = mp::VIDEO_TYPE_H264) {
  zvmaf::media::VideoSampleDesc video;
  video.SetVideoType(type);
  MutableSample sample;
  sample.NewMediaSample(zvmaf::media::ProgramID(kProgram, pid, kPMTPID), video);
  return *sample.GetSampleDesc();
}

zvmaf::media::Sample::Desc AudioDesc(int pid, int type) {
  zvmaf::media::AudioSampleDesc audio;
  audio.SetAudioType(type);
  audio.SetChannels(2);
  audio.SetSampleRate(48000);
  MutableSample sample;
  sample.NewMediaSample(zvmaf::media::ProgramID(kProgram, pid, kPMTPID), audio);
  return *sample.GetSampleDesc();
}

Sample MakePMT(const std::vector<zvmaf::media::Sample::Desc>& streams, int program = kProgram, int pmtPid = kPMTPID) {
  zvmaf::media::PMT pmt;
  pmt.SetProgramNumber(program);
  pmt.SetPMTProgramID(pmtPid);
  for (const auto& desc : streams) pmt.AddStream(desc);
  return Sample(MutableSample(pmt));
}

// A sample of a stream with some bytes; video ones carry the key-frame flag as asked.
Sample MakeSample(const zvmaf::media::Sample::Desc& desc, bool keyFrame = false, size_t size = 64) {
  MutableSample sample;
  sample.NewMediaSample(desc);
  if (zvmaf::media::VideoSampleDesc* video = sample.GetVideoSampleDesc()) video->SetKeyFrame(keyFrame);
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  sample.AllocateSampleBuffer(bytes.data(), bytes.size(), 16, 64);
  return Sample(sample);
}

Driver::InitParams PlayerParams() {
  Driver::InitParams params;
  params.mode = Driver::MODE_PLAYER;
  params.convertAudio = true;
  return params;
}

// A player-mode driver with the stream of `sample` selected by a PAT and a PMT.
zvmaf::SharedPointer<Driver> PlayerDriverSelecting(const Sample& sample) {
  zvmaf::SharedPointer<Driver> driver;
  EXPECT_EQ(Driver::Create(driver, PlayerParams()), zvmaf::STATUS_SUCCESS);
  if (driver.HasObject()) {
    driver->DeCode(MakePAT());
    driver->DeCode(MakePMT({*sample.GetSampleDesc()}));
  }
  return driver;
}

int CountOutputs(Driver& driver, int32_t sampleType) {
  int count = 0;
  MutableSample output;
  while (driver.GetOutput(output) == zvmaf::STATUS_SUCCESS) {
    if (output.GetSampleType() == sampleType) ++count;
  }
  return count;
}

TEST(DecoderDriver, ModesAndEmptyDrivers) {
  zvmaf::SharedPointer<Driver> driver;
  ASSERT_EQ(Driver::Create(driver, PlayerParams()), zvmaf::STATUS_SUCCESS);
  MutableSample output;
  EXPECT_EQ(driver->GetOutput(output), zvmaf::STATUS_NO_OUTPUT);
  Driver::InitParams bad = PlayerParams();
  bad.mode = 3;
  testing::internal::CaptureStderr();
  EXPECT_EQ(driver->Init(bad), zvmaf::STATUS_UNSUPPORTED_MODE);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("FIXME: UnSupported Mode."), std::string::npos);
  EXPECT_EQ(driver->GetOutput(output), zvmaf::STATUS_UNINITIALIZED);
  EXPECT_EQ(driver->DeCode(MakePAT()), zvmaf::STATUS_UNINITIALIZED);
  EXPECT_EQ(Driver::Create(driver, bad), zvmaf::STATUS_UNSUPPORTED_MODE);
  EXPECT_FALSE(driver.HasObject());
}

TEST(DecoderDriver, SelectsInTwoPassesAndOnlyForTheFirstProgram) {
  const auto video = VideoDesc(256);
  const auto mp2 = AudioDesc(257, mp::AUDIO_TYPE_MPEG1_LAYER2);
  const auto opus = AudioDesc(258, mp::AUDIO_TYPE_OPUS);
  const auto otherVideo = VideoDesc(300);
  zvmaf::SharedPointer<Driver> driver;
  ASSERT_EQ(Driver::Create(driver, PlayerParams()), zvmaf::STATUS_SUCCESS);
  testing::internal::CaptureStderr();
  ASSERT_EQ(driver->DeCode(MakePAT()), zvmaf::STATUS_SUCCESS);
  // Pass 1 takes the MPEG audio over the Opus stream listed before it.
  ASSERT_EQ(driver->DeCode(MakePMT({opus, video, mp2})), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(CountOutputs(*driver, 0), 2);  // PAT and PMT pass through
  EXPECT_EQ(driver->DeCode(MakeSample(opus)), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(driver->DeCode(MakeSample(video)), zvmaf::STATUS_NO_KEYFRAME);
  EXPECT_EQ(driver->DeCode(MakeSample(otherVideo)), zvmaf::STATUS_SUCCESS);
  EXPECT_NE(driver->DeCode(MakeSample(mp2)), zvmaf::STATUS_SUCCESS);  // selected: decoded (and refused)

  // A PMT of another program is only passed on.
  ASSERT_EQ(driver->DeCode(MakePMT({otherVideo}, 2, 4097)), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(driver->DeCode(MakeSample(otherVideo)), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(driver->DeCode(MakeSample(video)), zvmaf::STATUS_NO_KEYFRAME);

  // The same program again redoes the selection; with Opus the only audio, pass 2 takes it.
  testing::internal::CaptureStdout();
  ASSERT_EQ(driver->DeCode(MakePMT({opus, otherVideo})), zvmaf::STATUS_SUCCESS);
  const std::string resets = testing::internal::GetCapturedStdout();
  EXPECT_NE(resets.find("ZVMAF:FFMPEG:DECODER: Resetting Video DeCoder."), std::string::npos) << resets;
  EXPECT_NE(resets.find("ZVMAF:FFMPEG:DECODER: Resetting Audio DeCoder."), std::string::npos) << resets;
  EXPECT_EQ(driver->DeCode(MakeSample(video)), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(driver->DeCode(MakeSample(otherVideo)), zvmaf::STATUS_NO_KEYFRAME);
  EXPECT_NE(driver->DeCode(MakeSample(opus)), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(driver->DeCode(MakeSample(mp2)), zvmaf::STATUS_SUCCESS);
  testing::internal::GetCapturedStderr();

  // Choosing the stream that is already selected resets nothing.
  testing::internal::CaptureStdout();
  EXPECT_EQ(driver->CreateFilter(otherVideo), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(testing::internal::GetCapturedStdout().find("Resetting"), std::string::npos);
}

TEST(DecoderDriver, WithoutProgramTablesTheFirstSampleOfAKnownTypeSelects) {
  zvmaf::SharedPointer<Driver> driver;
  ASSERT_EQ(Driver::Create(driver, PlayerParams()), zvmaf::STATUS_SUCCESS);
  const auto opus = AudioDesc(258, mp::AUDIO_TYPE_OPUS);
  const auto mp2 = AudioDesc(257, mp::AUDIO_TYPE_MPEG1_LAYER2);
  testing::internal::CaptureStderr();
  EXPECT_EQ(driver->DeCode(MakeSample(opus)), zvmaf::STATUS_SUCCESS);
  EXPECT_NE(driver->DeCode(MakeSample(mp2)), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(driver->DeCode(MakeSample(opus)), zvmaf::STATUS_SUCCESS);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(CountOutputs(*driver, mp::SAMPLE_TYPE_AUDIO_CES), 0);
}

// Counts the occurrences of `text` in `in`.
int Occurrences(const std::string& in, const std::string& text) {
  int count = 0;
  for (size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1)) ++count;
  return count;
}

TEST(DecoderDriver, KeyFrameWaitLinesAreRateLimitedOnTheGivenClock) {
  zvmaf::SharedPointer<zvmaf_test::ManualClock> clock = zvmaf_test::ManualClock::Create(1000LL * 1000000000LL);
  Driver::InitParams params = PlayerParams();
  params.clock = clock;
  zvmaf::SharedPointer<Driver> driver;
  ASSERT_EQ(Driver::Create(driver, params), zvmaf::STATUS_SUCCESS);
  const std::string path = zvmaf_test::MakeClip(
      "driver_h264.ts", "-f lavfi -i testsrc2=s=320x240:r=25:d=2 -c:v libx264 -preset veryfast -bf 0 -g 25 -f mpegts");
  const std::vector<Sample> samples = zvmaf_test::ReadStreamSamples(path, AVMEDIA_TYPE_VIDEO);
  ASSERT_GT(samples.size(), 30u);
  // Start after the first key frame, so the stream begins with 24 pictures that are not.
  std::vector<Sample> late(samples.begin() + 1, samples.end());
  ASSERT_FALSE(late.front().GetVideoSampleDesc()->IsKeyFrame());

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int waiting = 0;
  size_t next = 0;
  for (; next < late.size() && !late[next].GetVideoSampleDesc()->IsKeyFrame(); ++next) {
    EXPECT_EQ(driver->DeCode(late[next]), zvmaf::STATUS_NO_KEYFRAME);
    ++waiting;
    clock->AdvanceMS(500);  // 24 pictures: 12 s of waiting
  }
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(waiting, 24);
  // At once, then whenever more than 5 s have passed since: at 0, 6 and 12 s... up to 11.5 s.
  EXPECT_EQ(Occurrences(out, "Waiting on a keyframe to start the decoder."), 2) << out;
  // Once, then at most once per 10 s.
  EXPECT_EQ(Occurrences(err, "DROV-1225 Workaround Waiting on a Keyframe to Start the Decoder."), 2) << err;
  EXPECT_EQ(Occurrences(err, "DeCoder Error 'NO-KEYFRAME'."), 2) << err;

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int pictures = 0;
  for (; next < late.size(); ++next) {
    EXPECT_EQ(driver->DeCode(late[next]), zvmaf::STATUS_SUCCESS);
    pictures += CountOutputs(*driver, mp::SAMPLE_TYPE_PICTURE);
  }
  testing::internal::GetCapturedStderr();
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Decoder received a key frame"), std::string::npos);
  EXPECT_GT(pictures, 20);
  EXPECT_EQ(driver->Drain(), zvmaf::STATUS_SUCCESS);
}

DeCoder3::InitParams MP2Params() {
  DeCoder3::InitParams params;
  params.mediaDesc = AudioDesc(257, mp::AUDIO_TYPE_MPEG1_LAYER2);
  params.convertAudio = true;
  return params;
}

TEST(DecoderRestarts, AfterTwelveFailuresInARowAndAfterTenAudioCallsWithoutOutput) {
  zvmaf::SharedPointer<DeCoder3> decoder;
  ASSERT_EQ(DeCoder3::Create(decoder), zvmaf::STATUS_SUCCESS);
  // A slice of a picture whose parameter sets never came: refused by the decoder each time.
  DeCoder3::InitParams video;
  video.mediaDesc = VideoDesc(256);
  ASSERT_EQ(decoder->Init(video), zvmaf::STATUS_SUCCESS);
  std::string garbage("\x00\x00\x00\x01\x65", 5);
  for (int i = 0; i < 400; ++i) garbage.push_back(static_cast<char>((i * 97 + 13) & 0xFF));
  DeCoder3::Request request;
  request.data = reinterpret_cast<const uint8_t*>(garbage.data());
  request.size = garbage.size();
  DeCoder3::Counters counters;
  testing::internal::CaptureStderr();
  for (int call = 1; call <= 12; ++call) {
    std::list<MutableSample> outputs;
    EXPECT_NE(decoder->DeCode(&request, nullptr, outputs), zvmaf::STATUS_SUCCESS) << call;
    ASSERT_EQ(decoder->GetCounters(counters), zvmaf::STATUS_SUCCESS);
    if (call < 12) {
      EXPECT_EQ(counters.consecutiveErrorCount, static_cast<uint64_t>(call)) << call;
    }
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Exceeds Error Threshold."), std::string::npos);
  EXPECT_EQ(counters.callCount, 12u);
  EXPECT_EQ(counters.restartCount, 1u);
  // The twelfth call restarted and tried the same input once more, which failed again.
  EXPECT_EQ(counters.decodeCount, 13u);
  EXPECT_EQ(counters.consecutiveErrorCount, 1u);

  // Draining yields nothing: the tenth call without output restarts an audio decoder.
  ASSERT_EQ(decoder->Init(MP2Params()), zvmaf::STATUS_SUCCESS);
  testing::internal::CaptureStderr();
  for (int call = 1; call <= 10; ++call) {
    std::list<MutableSample> outputs;
    decoder->Finalize(outputs);
    decoder->GetCounters(counters);
    EXPECT_EQ(counters.restartCount, call < 10 ? 0u : 1u) << call;
  }
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Exceeds NoOutput Threshold. Forcing Decoder Restart."),
            std::string::npos);

  // A video decoder waits for 120 such calls.
  ASSERT_EQ(decoder->Init(video), zvmaf::STATUS_SUCCESS);
  testing::internal::CaptureStderr();
  for (int call = 1; call <= 120; ++call) {
    std::list<MutableSample> outputs;
    decoder->Finalize(outputs);
    decoder->GetCounters(counters);
    EXPECT_EQ(counters.restartCount, call < 120 ? 0u : 1u) << call;
  }
  testing::internal::GetCapturedStderr();
}

// A decoder that decodes again after failures says so as news, not as an error: the window
// takes an engine's error line for the reason nothing plays, and a recovery is no reason. The
// failures themselves stay errors.
TEST(DecoderRestarts, ADecoderThatDecodesAgainAfterFailuresSaysSoAsInformation) {
  const std::string path = zvmaf_test::MakeClip(
      "resumes_h264.ts", "-f lavfi -i testsrc2=s=160x90:r=25:d=1 -c:v libx264 -preset ultrafast -g 25 -f mpegts");
  const std::vector<Sample> samples = zvmaf_test::ReadStreamSamples(path, AVMEDIA_TYPE_VIDEO);
  ASSERT_GT(samples.size(), 2u);
  zvmaf::SharedPointer<zvmaf_test::CapturingLogger> logger = zvmaf_test::CapturingLogger::Create();
  zvmaf::SharedPointer<DeCoder3> decoder;
  ASSERT_EQ(DeCoder3::Create(decoder), zvmaf::STATUS_SUCCESS);
  DeCoder3::InitParams video;
  video.mediaDesc = *samples.front().GetSampleDesc();
  video.logger = logger;
  ASSERT_EQ(decoder->Init(video), zvmaf::STATUS_SUCCESS);
  // A slice of a picture whose parameter sets never came, refused twice; then the clip from
  // its key frame.
  std::string garbage("\x00\x00\x00\x01\x65", 5);
  for (int i = 0; i < 400; ++i) garbage.push_back(static_cast<char>((i * 97 + 13) & 0xFF));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  for (int call = 0; call < 2; ++call) {
    DeCoder3::Request request;
    request.data = reinterpret_cast<const uint8_t*>(garbage.data());
    request.size = garbage.size();
    std::list<MutableSample> outputs;
    EXPECT_NE(decoder->DeCode(&request, nullptr, outputs), zvmaf::STATUS_SUCCESS);
  }
  zvmaf::Status decoded = zvmaf::STATUS_ERROR;
  for (size_t i = 0; i < samples.size() && decoded != zvmaf::STATUS_SUCCESS; ++i) {
    DeCoder3::Request request;
    request.data = static_cast<const uint8_t*>(samples[i].GetSampleBuffer());
    request.size = samples[i].GetSampleBufferSize();
    std::list<MutableSample> outputs;
    decoded = decoder->DeCode(&request, nullptr, outputs);
  }
  const std::string out = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(decoded, zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(logger->Count("Decoding Stream.", zvmaf::Logger::LEVEL_ERROR), 2u);
  EXPECT_EQ(logger->Count("Decoder Resumes Success.\n", zvmaf::Logger::LEVEL_INFO), 1u);
  EXPECT_EQ(logger->Count("Success", zvmaf::Logger::LEVEL_ERROR), 0u);
  EXPECT_NE(out.find("Decoder Resumes Success."), std::string::npos);
}

// Two seconds of each codec with the pictures sent out of their order (B-frames), a key frame
// every second.
struct ReorderingClip {
  const char* name;
  const char* encoder;
};

const ReorderingClip kReorderingClips[] = {
    {"h264", "-c:v libx264 -preset medium"},
    {"hevc", "-c:v libx265 -x265-params log-level=error"},
    {"mpeg2", "-c:v mpeg2video -bf 2"},
};

// Two seconds with a key frame each second, or `seconds` in one GOP.
std::vector<Sample> ReorderingClipSamples(const ReorderingClip& clip, int seconds = 0) {
  const std::string gop = seconds > 0 ? std::to_string(25 * seconds) : "25";
  const std::string path = zvmaf_test::MakeClip(
      std::string("drain_") + clip.name + "_" + gop + ".ts",
      std::string("-f lavfi -i testsrc2=s=320x240:r=25:d=") + (seconds > 0 ? std::to_string(seconds) : "2") + " " +
          clip.encoder + " -g " + gop + " -pix_fmt yuv420p -f mpegts");
  return zvmaf_test::ReadStreamSamples(path, AVMEDIA_TYPE_VIDEO);
}

// A drain gives out every picture the decoder holds for reordering, in their order, and the
// player's decoder then waits for the next key frame: a looped file's pass, or another sender,
// is not decoded on the pictures before it. A flush threw the held pictures away: the last
// two of every pass of a looped clip of x264's defaults, the last of an MPEG-2 one.
TEST(DecoderDriver, ADrainGivesOutThePicturesHeldForReorderingAndWaitsForAKeyFrame) {
  for (const ReorderingClip& c : kReorderingClips) {
    SCOPED_TRACE(c.name);
    const std::vector<Sample> samples = ReorderingClipSamples(c);
    ASSERT_GE(samples.size(), 50u);
    ASSERT_TRUE(samples[0].GetVideoSampleDesc()->IsKeyFrame());
    constexpr size_t kFed = 20;
    size_t nextKey = kFed + 1;
    while (nextKey < samples.size() && !samples[nextKey].GetVideoSampleDesc()->IsKeyFrame()) ++nextKey;
    ASSERT_LT(nextKey + 10, samples.size());
    for (size_t i = 1; i <= kFed; ++i) ASSERT_FALSE(samples[i].GetVideoSampleDesc()->IsKeyFrame()) << i;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const zvmaf::SharedPointer<Driver> driver = PlayerDriverSelecting(samples.front());
    ASSERT_TRUE(driver.HasObject());
    int decoded = 0;
    for (size_t i = 0; i < kFed; ++i) {
      driver->DeCode(samples[i]);
      decoded += CountOutputs(*driver, mp::SAMPLE_TYPE_PICTURE);
    }
    const int beforeDrain = decoded;
    EXPECT_EQ(driver->Drain(), zvmaf::STATUS_SUCCESS);
    decoded += CountOutputs(*driver, mp::SAMPLE_TYPE_PICTURE);
    // A picture of the GOP the drain ended is no key frame: it waits; the next key frame and
    // what follows it decode.
    const zvmaf::Status waiting = driver->DeCode(samples[kFed]);
    const int afterDrain = CountOutputs(*driver, mp::SAMPLE_TYPE_PICTURE);
    int resumed = 0;
    for (size_t i = nextKey; i < samples.size(); ++i) {
      driver->DeCode(samples[i]);
      resumed += CountOutputs(*driver, mp::SAMPLE_TYPE_PICTURE);
    }
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_LT(beforeDrain, static_cast<int>(kFed)) << "the decoder held no picture back";
    EXPECT_EQ(decoded, static_cast<int>(kFed));
    EXPECT_EQ(waiting, zvmaf::STATUS_NO_KEYFRAME);
    EXPECT_EQ(afterDrain, 0);
    EXPECT_GT(resumed, 10);
  }
}

// The pictures a driver gives out: their stamps and what they show.
struct Shown {
  int64_t pts;
  size_t content;
  bool operator==(const Shown& other) const { return pts == other.pts && content == other.content; }
};

std::vector<Shown> TakePictures(Driver& driver) {
  std::vector<Shown> shown;
  MutableSample output;
  while (driver.GetOutput(output) == zvmaf::STATUS_SUCCESS) {
    if (output.GetSampleType() != mp::SAMPLE_TYPE_PICTURE) continue;
    const std::string bytes(static_cast<const char*>(output.GetSampleBuffer()), output.GetSampleBufferSize());
    shown.push_back({output.GetSampleDesc()->GetPTSorDTSorOther()->Get90KHz(), std::hash<std::string>()(bytes)});
  }
  return shown;
}

// A drain in place (a live input gone quiet) gives out what the decoder holds up to the first
// picture that pictures still to come are shown before, and the decoder goes on with the stream
// where it was: the pictures before the drain, those it gave out and those after it are, in
// their order, the pictures a decoder never drained gives, the same to the byte, none twice and
// none left out, wherever the stream paused, a moment or seconds after its key frame. It gave out a picture the B-frames after it come
// before, and those were then left out. A drain the stream's going on abandons gives out
// nothing and loses nothing; a decoder not asked to keep its pictures is not drained in place.
TEST(DecoderDriver, ADrainInPlaceGivesOutWhatNothingToComePrecedesAndDecodesOnOnTheSameReferences) {
  for (const ReorderingClip& c : kReorderingClips) {
    SCOPED_TRACE(c.name);
    const std::vector<Sample> samples = ReorderingClipSamples(c, 3);
    ASSERT_GE(samples.size(), 75u);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::vector<Shown> whole;
    {
      const zvmaf::SharedPointer<Driver> driver = PlayerDriverSelecting(samples.front());
      ASSERT_TRUE(driver.HasObject());
      for (const Sample& sample : samples) driver->DeCode(sample);
      driver->Drain();
      whole = TakePictures(*driver);
    }
    struct Run {
      size_t fed;
      std::vector<Shown> shown;
      size_t before = 0;
      size_t given = 0;
      zvmaf::Status drained = zvmaf::STATUS_SUCCESS;
      zvmaf::Status again = zvmaf::STATUS_SUCCESS;
    };
    // The pause falls after each of six pictures in a row and of three more 2.4 s past the key
    // frame, a reference picture among them;
    // then the stream goes on abandoning the drain, and a decoder that keeps nothing.
    enum class Kind { kPause, kAbandoned, kNotKept };
    std::vector<std::pair<Kind, Run>> runs;
    for (size_t fed : {20, 21, 22, 23, 24, 25, 60, 61, 62}) runs.push_back({Kind::kPause, Run{fed, {}}});
    runs.push_back({Kind::kAbandoned, Run{20, {}}});
    runs.push_back({Kind::kNotKept, Run{20, {}}});
    for (auto& [kind, run] : runs) {
      const zvmaf::SharedPointer<Driver> driver = PlayerDriverSelecting(samples.front());
      ASSERT_TRUE(driver.HasObject());
      driver->KeepForDrainInPlace(kind != Kind::kNotKept);
      for (size_t i = 0; i < run.fed; ++i) driver->DeCode(samples[i]);
      run.shown = TakePictures(*driver);
      run.before = run.shown.size();
      int asked = 0;
      run.drained = driver->DrainInPlace([&] { return kind == Kind::kAbandoned && ++asked > 3; });
      const std::vector<Shown> given = TakePictures(*driver);
      run.given = given.size();
      if (kind == Kind::kPause) {
        run.again = driver->DrainInPlace();
        EXPECT_TRUE(TakePictures(*driver).empty()) << run.fed << " fed: given out twice";
      }
      run.shown.insert(run.shown.end(), given.begin(), given.end());
      for (size_t i = run.fed; i < samples.size(); ++i) driver->DeCode(samples[i]);
      driver->Drain();
      const std::vector<Shown> after = TakePictures(*driver);
      run.shown.insert(run.shown.end(), after.begin(), after.end());
    }
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(whole.size(), samples.size());
    bool heldBack = false;
    for (const auto& [kind, run] : runs) {
      SCOPED_TRACE(std::to_string(run.fed) + (kind == Kind::kPause       ? " fed, paused"
                                              : kind == Kind::kAbandoned ? " fed, abandoned"
                                                                         : " fed, nothing kept"));
      size_t same = 0;
      while (same < run.shown.size() && same < whole.size() && run.shown[same] == whole[same]) ++same;
      EXPECT_TRUE(same == whole.size() && run.shown.size() == whole.size())
          << run.shown.size() << " pictures shown, " << whole.size() << " decoded undrained, the first "
          << same << " the same (" << (same < run.shown.size() ? run.shown[same].pts : -1) << " in place of "
          << (same < whole.size() ? whole[same].pts : -1) << "); " << run.given << " given out at the drain";
      if (kind == Kind::kPause) {
        // Given out: the pictures after those shown before the drain that were all fed to it,
        // up to the first still to come.
        std::set<int64_t> fed;
        for (size_t i = 0; i < run.fed; ++i) fed.insert(samples[i].GetSampleDesc()->GetPTSorDTSorOther()->Get90KHz());
        size_t held = 0;
        while (run.before + held < whole.size() && fed.count(whole[run.before + held].pts) != 0) ++held;
        EXPECT_EQ(run.given, held) << run.before << " shown before the drain";
        EXPECT_EQ(run.drained, run.given > 0 ? zvmaf::STATUS_SUCCESS : zvmaf::STATUS_NOTHING_TO_DO);
        EXPECT_EQ(run.again, zvmaf::STATUS_NOTHING_TO_DO);
        if (run.given > 0) heldBack = true;
      } else {
        EXPECT_EQ(run.drained, kind == Kind::kAbandoned ? zvmaf::STATUS_INTERRUPTED : zvmaf::STATUS_NOTHING_TO_DO);
        EXPECT_EQ(run.given, 0u);
      }
    }
    EXPECT_TRUE(heldBack) << "no pause had a picture given out";
  }
}

// Bytes of the clip with some flipped in its middle third, cut short inside a packet.
std::string DamagedCopy(const std::string& path, const std::string& name) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (size_t at = bytes.size() / 3; at < 2 * bytes.size() / 3; at += 997) bytes[at] = static_cast<char>(~bytes[at]);
  bytes.resize(bytes.size() - 188 * 3 - 100);
  const std::string damaged = path + "." + name;
  std::ofstream(damaged, std::ios::binary) << bytes;
  return damaged;
}

TEST(DecoderDriver, DamagedClipsGiveStatusesNotAbortsAndPicturesResume) {
  const std::string path = zvmaf_test::MakeClip(
      "damaged_h264.ts", "-f lavfi -i testsrc2=s=320x240:r=25:d=3 -c:v libx264 -preset veryfast -g 25 -f mpegts");
  const std::string damaged = DamagedCopy(path, "flipped.ts");
  const std::vector<Sample> samples = zvmaf_test::ReadStreamSamples(damaged, AVMEDIA_TYPE_VIDEO);
  ASSERT_GT(samples.size(), 50u);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const zvmaf::SharedPointer<Driver> driver = PlayerDriverSelecting(samples.front());
  ASSERT_TRUE(driver.HasObject());
  int lastThird = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    driver->DeCode(samples[i]);
    const int pictures = CountOutputs(*driver, mp::SAMPLE_TYPE_PICTURE);
    if (i > 2 * samples.size() / 3) lastThird += pictures;
  }
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  // The pictures after the damage decode again from the next key frame on.
  EXPECT_GT(lastThird, 10);
}

TEST(DecoderDriver, DamagedClipThroughTheDemuxerKeepsDecodingBothStreams) {
  const std::string path = zvmaf_test::MakeClip(
      "damaged_av.ts",
      "-f lavfi -i testsrc2=s=320x240:r=25:d=3 -f lavfi -i sine=f=440:r=48000:d=3 -c:v libx264 -preset veryfast "
      "-g 25 -c:a mp2 -f mpegts");
  const std::string damaged = DamagedCopy(path, "cut.ts");
  zvmaf::SharedPointer<zvmaf::FFMPEG::DeMuxer> deMuxer;
  zvmaf::FFMPEG::DeMuxer::OpenParams open;
  open.url = damaged;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ASSERT_EQ(zvmaf::FFMPEG::DeMuxer::Create(deMuxer, open), zvmaf::STATUS_SUCCESS);
  ASSERT_EQ(deMuxer->Start(), zvmaf::STATUS_SUCCESS);
  zvmaf::SharedPointer<Driver> driver;
  ASSERT_EQ(Driver::Create(driver, PlayerParams()), zvmaf::STATUS_SUCCESS);
  int pictures = 0;
  int audio = 0;
  int samples = 0;
  for (int guard = 0; guard < 100000; ++guard) {
    Sample sample;
    if (deMuxer->GetBitStream(sample, 1500) != zvmaf::STATUS_SUCCESS) break;
    ++samples;
    driver->DeCode(sample);
    MutableSample output;
    while (driver->GetOutput(output) == zvmaf::STATUS_SUCCESS) {
      pictures += output.IsPicture() ? 1 : 0;
      audio += output.IsAudio() ? 1 : 0;
    }
  }
  deMuxer->Stop();
  deMuxer->Close();
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_GT(samples, 100);
  EXPECT_GT(pictures, 40);
  EXPECT_GT(audio, 50);
}

}  // namespace
