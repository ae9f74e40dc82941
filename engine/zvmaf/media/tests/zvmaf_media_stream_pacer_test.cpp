// The byte pacer and the sample pacer on a manual clock: the slices of an interval and the
// milliseconds they go out at, overruns and short writes, pacing off; the release times of
// timed samples, re-latching, back-pressure retries, end of stream, pause and a full queue.
#include <functional>
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_timestamp.h"
#include "zvmaf/media/zvmaf_media_sample.h"
#include "zvmaf/media/zvmaf_media_stream_pacer.h"
#include "zvmaf/media/zvmaf_media_tsfixer_stream.h"
#include "zvmaf_await.h"
#include "zvmaf_manual_clock.h"

namespace {

using zvmaf::SharedPointer;
using zvmaf::TimeStamp;
using zvmaf::media::MutableSample;
using zvmaf::media::Sample;
using zvmaf::media::StreamPacer;
using zvmaf::media::StreamPacer2;
using zvmaf_test::AwaitTrue;
using zvmaf_test::ManualClock;
namespace proto = zvmaf::media::proto;

// ---- The byte pacer.

struct Write {
  int64_t atMS;  // since the test's start mark
  size_t size;
};

class BytePacerTest : public testing::Test {
 protected:
  void SetUp() override { clock_ = ManualClock::Create(); }

  SharedPointer<StreamPacer> Make(int32_t intervalMS, size_t bufferSize) {
    StreamPacer::InitParams params;
    params.pacingIntervalMS = intervalMS;
    params.pacingBufferSize = bufferSize;
    params.writeCallback = [this](const uint8_t* data, size_t size) -> int64_t {
      std::lock_guard<std::mutex> lock(mutex_);
      writes_.push_back({clock_->NowMS() - startMS_, size});
      written_.append(reinterpret_cast<const char*>(data), size);
      return shortBy_ > size ? 0 : static_cast<int64_t>(size - shortBy_);
    };
    SharedPointer<StreamPacer> pacer;
    EXPECT_EQ(StreamPacer::Create(pacer, params, clock_), zvmaf::STATUS_SUCCESS);
    startMS_ = clock_->NowMS();
    return pacer;
  }

  std::vector<Write> Writes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
  }
  std::string Written() {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
  }

  SharedPointer<ManualClock> clock_;
  std::mutex mutex_;
  std::vector<Write> writes_;
  std::string written_;
  size_t shortBy_ = 0;
  int64_t startMS_ = 0;
};

std::string SpooledBytes(size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
  return bytes;
}

TEST_F(BytePacerTest, SleepsUntilBytesComeAndWritesTheNextIntervalInSlicesOneAMillisecond) {
  struct Case {
    size_t spooled;
    size_t slice;
    size_t fullSlices;
    size_t last;        // the short slice inside the interval, 0 for none
    size_t remainder;   // written when the interval is over, 0 for none
  };
  const Case cases[] = {
      {10000, 100, 100, 0, 0},
      {1050, 11, 95, 5, 0},   // 10.5 rounded half up
      {1040, 10, 100, 0, 40},  // 10.4 rounded half up
      {30, 1, 30, 0, 0},       // under half a byte a millisecond: one byte a millisecond
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spooled);
    writes_.clear();
    written_.clear();
    SharedPointer<StreamPacer> pacer = Make(100, 20000);
    ASSERT_TRUE(clock_->AwaitSleeping());
    // Idle, the worker sleeps without a deadline: a second passes without a wake-up.
    const size_t idleWaits = clock_->WaitCount();
    EXPECT_EQ(clock_->WaitsMS().back(), -1);
    ASSERT_TRUE(clock_->RunFor(1000));
    ASSERT_EQ(clock_->WaitCount(), idleWaits);
    startMS_ = clock_->NowMS();
    const std::string bytes = SpooledBytes(c.spooled);
    EXPECT_EQ(pacer->SpoolBitStream(bytes.data(), bytes.size()), static_cast<int64_t>(c.spooled));
    // The spool wakes it and its first interval starts: nothing to write in it, these bytes
    // go out during the second.
    ASSERT_TRUE(clock_->AwaitWaitCount(idleWaits + 1));
    ASSERT_TRUE(clock_->RunFor(100));
    ASSERT_TRUE(clock_->RunFor(100));
    // One sleep for the empty interval, one until each next slice, the rest of the second
    // interval in one, then the sleep without a deadline of an emptied pacer; a further
    // second wakes nothing.
    const size_t sliced = c.fullSlices + (c.last > 0);
    std::vector<int64_t> sleeps = {100};
    sleeps.insert(sleeps.end(), sliced - 1, 1);
    sleeps.push_back(101 - static_cast<int64_t>(sliced));
    sleeps.push_back(-1);
    const std::vector<int64_t> waits = clock_->WaitsMS();
    EXPECT_EQ(std::vector<int64_t>(waits.begin() + static_cast<std::ptrdiff_t>(idleWaits), waits.end()), sleeps);
    ASSERT_TRUE(clock_->RunFor(1000));
    EXPECT_EQ(clock_->WaitCount(), waits.size());
    const std::vector<Write> writes = Writes();
    ASSERT_EQ(writes.size(), c.fullSlices + (c.last > 0) + (c.remainder > 0));
    for (size_t k = 0; k < c.fullSlices; ++k) {
      ASSERT_EQ(writes[k].size, c.slice) << k;
      ASSERT_EQ(writes[k].atMS, 100 + static_cast<int64_t>(k)) << k;
    }
    if (c.last > 0) {
      EXPECT_EQ(writes[c.fullSlices].size, c.last);
      EXPECT_EQ(writes[c.fullSlices].atMS, 100 + static_cast<int64_t>(c.fullSlices));
    }
    if (c.remainder > 0) {
      EXPECT_EQ(writes.back().size, c.remainder);
      EXPECT_EQ(writes.back().atMS, 200);
    }
    EXPECT_EQ(Written(), bytes);
    EXPECT_EQ(pacer->GetWriteFailureCount(), 0);
    EXPECT_EQ(pacer->UnInit(), zvmaf::STATUS_SUCCESS);
    EXPECT_EQ(pacer->SpoolBitStream(bytes.data(), 1), -1);
  }
}

TEST_F(BytePacerTest, OverrunsTakeTheFreeSpaceAndShortWritesAreCounted) {
  shortBy_ = 1;
  SharedPointer<StreamPacer> pacer = Make(0, 100);
  const std::string bytes = SpooledBytes(150);
  // Pacing off: each spool load goes out in one call as soon as the worker sees it.
  EXPECT_EQ(pacer->SpoolBitStream(bytes.data(), 150), 100);
  EXPECT_EQ(pacer->GetSpoolOverrunCount(), 1);
  ASSERT_TRUE(AwaitTrue([&] { return Written().size() == 100; }));
  EXPECT_EQ(Written(), bytes.substr(0, 100));
  ASSERT_TRUE(AwaitTrue([&] { return pacer->GetWriteFailureCount() == 1; }));
  EXPECT_EQ(pacer->SpoolBitStream(bytes.data(), 0), 0);
  EXPECT_EQ(pacer->SpoolBitStream(bytes.data() + 100, 3), 3);
  ASSERT_TRUE(AwaitTrue([&] { return Written().size() == 103; }));
  EXPECT_EQ(Writes().back().size, 3u);
  ASSERT_TRUE(AwaitTrue([&] { return pacer->GetWriteFailureCount() == 2; }));
  EXPECT_EQ(pacer->GetSpoolOverrunCount(), 1);
}

TEST_F(BytePacerTest, ParametersAndTheIntervalSetting) {
  SharedPointer<StreamPacer> pacer;
  EXPECT_EQ(StreamPacer::Create(pacer, static_cast<const StreamPacer::InitParams*>(nullptr), clock_),
            zvmaf::STATUS_INVALID_PARAMETERS);
  EXPECT_FALSE(pacer.HasObject());
  StreamPacer::InitParams params;
  params.writeCallback = [](const uint8_t*, size_t size) { return static_cast<int64_t>(size); };
  params.pacingBufferSize = 0;
  EXPECT_EQ(StreamPacer::Create(pacer, params, clock_), zvmaf::STATUS_INVALID_PARAMETERS);

  pacer = Make(100, 1000);
  testing::internal::CaptureStdout();
  EXPECT_EQ(pacer->SetPacingInterval(100), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(pacer->SetPacingInterval(40), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Setting Output Pacing Interval from '100' to '40'.\n");
  pacer->UnInit();
  EXPECT_EQ(pacer->SetPacingInterval(10), zvmaf::STATUS_UNINITIALIZED);
  EXPECT_EQ(pacer->GetSpoolOverrunCount(), -1);
}

// ---- The sample pacer.

// A duration of 0 leaves the sample without one.
Sample Audio(int64_t ms, int64_t durationMS = 0) {
  MutableSample sample;
  EXPECT_TRUE(sample.NewMediaSample(proto::SAMPLE_TYPE_AUDIO_CES));
  sample.SetPresentationTimeStamp(TimeStamp(ms, 1, 1000));
  if (durationMS > 0) sample.SetDuration(TimeStamp(durationMS, 1, 1000));
  sample.SetProgramID(1, 256, 4096);
  return sample;
}

Sample Video(int64_t ms, int64_t durationMS = 0) {
  MutableSample sample;
  EXPECT_TRUE(sample.NewMediaSample(proto::SAMPLE_TYPE_VIDEO_CES));
  sample.SetDecodeTimeStamp(TimeStamp(ms, 1, 1000));
  if (durationMS > 0) sample.SetDuration(TimeStamp(durationMS, 1, 1000));
  sample.SetProgramID(1, 256, 4096);
  return sample;
}

struct Release {
  int64_t atMS;
  int64_t sampleMS;  // -1 for the end-of-stream call
  int32_t status;
};

class SamplePacerTest : public testing::Test {
 protected:
  void SetUp() override { clock_ = ManualClock::Create(); }

  SharedPointer<StreamPacer2> Make(StreamPacer2::InitParams params) {
    params.outputCallback = [this](const Sample& sample, int32_t status) -> int32_t {
      int32_t answer = 0;
      std::function<void()> during;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        releases_.push_back({clock_->NowMS() - startMS_, sample.HasObject() ? sample.GetTimeStampMS() : -1, status});
        if (!answers_.empty()) {
          answer = answers_.front();
          answers_.erase(answers_.begin());
        }
        during.swap(duringRelease_);
      }
      // Runs on the worker while it delivers, so the test can act before the worker goes on.
      if (during) during();
      return answer;
    };
    SharedPointer<StreamPacer2> pacer;
    EXPECT_EQ(StreamPacer2::Create(pacer, params, clock_), zvmaf::STATUS_SUCCESS);
    startMS_ = clock_->NowMS();
    return pacer;
  }

  std::vector<Release> Releases() {
    std::lock_guard<std::mutex> lock(mutex_);
    return releases_;
  }
  size_t ReleaseCount() { return Releases().size(); }
  // Waits until the worker sleeps towards its held sample's time, `leftMS` away. A wait for
  // input that a push cut short stays on the clock's list until its thread runs again, and a
  // clock moved meanwhile would jump to that wait's end.
  bool AwaitWaitForHeldSample(int64_t leftMS) {
    return AwaitTrue([&] {
      const std::vector<int64_t> waits = clock_->WaitsMS();
      return !waits.empty() && waits.back() == leftMS;
    });
  }

  SharedPointer<ManualClock> clock_;
  std::mutex mutex_;
  std::vector<Release> releases_;
  std::vector<int32_t> answers_;
  std::function<void()> duringRelease_;  // called once, on the worker, inside the next delivery
  int64_t startMS_ = 0;
};

TEST_F(SamplePacerTest, ReleasesTimedSamplesAPrefillBeforeTheirTime) {
  StreamPacer2::InitParams params;
  params.latchPrefillMS = 10;
  SharedPointer<StreamPacer2> pacer = Make(params);
  testing::internal::CaptureStdout();
  // 0 ms and a sample without a time stamp pass at once and do not latch; a 10 s jump
  // re-latches and passes at once; a video sample near the latest audio passes behind it,
  // one far from it is paced.
  for (const Sample& sample : {Audio(0), Sample(Audio(-5)), Audio(1000), Audio(1040), Audio(1080), Audio(11080),
                               Video(11100), Video(14080)}) {
    ASSERT_EQ(pacer->PushSample(sample), zvmaf::STATUS_SUCCESS);
  }
  ASSERT_TRUE(AwaitTrue([&] { return ReleaseCount() == 3; }));
  // The worker holds 1040, due 30 ms on (its prefill before 40 ms after the latch).
  ASSERT_TRUE(AwaitWaitForHeldSample(30));
  ASSERT_TRUE(clock_->RunFor(200));
  const std::string out = testing::internal::GetCapturedStdout();
  const std::vector<Release> releases = Releases();
  const std::vector<std::pair<int64_t, int64_t>> expected = {
      {0, 0}, {0, -1}, {0, 1000}, {30, 1040}, {70, 1080}, {70, 11080}, {70, 11100}};
  // The last video sample, 3 s from the audio, waits for its time (2990 ms after the latch).
  ASSERT_EQ(releases.size(), expected.size()) << out;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(releases[i].atMS, expected[i].first) << i;
    EXPECT_EQ(releases[i].status, 0);
  }
  EXPECT_EQ(releases[3].sampleMS, 1040);
  EXPECT_NE(out.find("StreamPacer2 Thread Latching Stream BaseTime MS 1000.\n"), std::string::npos) << out;
  EXPECT_NE(out.find("StreamPacer2 Thread Bitstream Time Out of Range: 11080 - 1000 = 10080; 70 - 10080 = 10010.\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("StreamPacer2 Thread Latching Stream BaseTime MS 11080.\n"), std::string::npos);
  EXPECT_NE(out.find("StreamPacer2 Thread Pacing NonAudio Stream.\n"), std::string::npos);
}

// A file looped three times: each pass's stamps start over. Every pass is paced as the
// first, from where the one before ended, instead of going out at once because its stamps
// lie behind the time the first pass set.
TEST_F(SamplePacerTest, AStreamWhoseTimeStartsOverIsPacedAfresh) {
  SharedPointer<StreamPacer2> pacer = Make(StreamPacer2::InitParams());
  testing::internal::CaptureStdout();
  constexpr int kPasses = 3;
  constexpr int kSamples = 25;  // one second at 40 ms
  for (int pass = 0; pass < kPasses; ++pass) {
    for (int i = 0; i < kSamples; ++i) ASSERT_EQ(pacer->PushSample(Audio(1000 + 40 * i)), zvmaf::STATUS_SUCCESS);
  }
  ASSERT_TRUE(AwaitTrue([&] { return ReleaseCount() == 1; }));
  ASSERT_TRUE(AwaitWaitForHeldSample(30));
  ASSERT_TRUE(clock_->RunFor(kPasses * 1000 + 200));
  const std::string out = testing::internal::GetCapturedStdout();
  const std::vector<Release> releases = Releases();
  ASSERT_EQ(releases.size(), static_cast<size_t>(kPasses * kSamples)) << out;
  // Within a pass a sample leaves its 10 ms prefill before its time; the next pass goes on a
  // step (40 ms) after the last sample of the pass before, a second after the pass began.
  for (int pass = 0; pass < kPasses; ++pass) {
    for (int i = 0; i < kSamples; ++i) {
      const Release& release = releases[pass * kSamples + i];
      EXPECT_EQ(release.sampleMS, 1000 + 40 * i);
      EXPECT_EQ(release.atMS, pass == 0 && i == 0 ? 0 : 1000 * pass + 40 * i - 10)
          << "pass " << pass << " sample " << i;
    }
  }
  const std::string wentBack = "StreamPacer2 Thread Bitstream Time Went Back: 1000.\n";
  size_t restarts = 0;
  for (size_t at = out.find(wentBack); at != std::string::npos; at = out.find(wentBack, at + 1)) ++restarts;
  EXPECT_EQ(restarts, 2u) << out;
}

// A looped file of pictures and sound whose muxer put the sound of each pass after the pass's
// first six pictures (240 ms of them), then both in turn. The output's stamp fixer sets each
// pass one step after the pass before in the stream that started over first, and moves every
// stream on where another one would not advance (a sound that runs past the pictures): each
// pass goes out at the time those stamps give it. A latch made again at the sound held every
// pass back by the time of those pictures (a 3 s clip went out in 3.19 s a pass); a latch made
// as the pass before had gone out set the next one 60 to 70 ms early by those stamps, or, with
// a sound that runs past the pictures, late: a router's RTP output of a 3 s clip whose sound
// ran 29 ms past its pictures sent a pass in 3.056 s, and stamped it 3.029 s.
TEST_F(SamplePacerTest, EachPassOfAFileThatStartsOverGoesOutAtTheTimeItsFixedStampsGiveIt) {
  struct Case {
    const char* name;
    int sounds;      // 40 ms each, from 980 ms; the pictures run from 1000 ms to 2000 ms
    int64_t passMS;  // the fixer's distance from one pass to the next
  };
  const Case cases[] = {
      {"sound within the pictures", 25, 1000},
      {"sound past the pictures", 26, 1040},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    releases_.clear();
    SharedPointer<StreamPacer2> pacer = Make(StreamPacer2::InitParams());
    testing::internal::CaptureStdout();
    constexpr int kPasses = 4;
    std::vector<Sample> pass;
    for (int i = 0; i < 6; ++i) pass.push_back(Video(1000 + 40 * i, 40));
    for (int i = 0; i < c.sounds; ++i) {
      pass.push_back(Audio(980 + 40 * i, 40));
      if (1240 + 40 * i < 2000) pass.push_back(Video(1240 + 40 * i, 40));
    }
    std::vector<Sample> pushed;
    for (int i = 0; i < kPasses; ++i) {
      for (const Sample& sample : pass) {
        ASSERT_EQ(pacer->PushSample(sample), zvmaf::STATUS_SUCCESS);
        pushed.push_back(sample);
      }
    }
    ASSERT_TRUE(AwaitTrue([&] { return ReleaseCount() == 1; }));
    ASSERT_TRUE(AwaitWaitForHeldSample(30));
    ASSERT_TRUE(clock_->RunFor(kPasses * 1200 + 200));
    const std::string out = testing::internal::GetCapturedStdout();
    pacer.reset();
    const std::vector<Release> releases = Releases();
    ASSERT_EQ(releases.size(), pushed.size()) << out;
    // The stamps the muxers' fixer gives what the pacer hands on.
    TSFixer::Stream::StartParams start;
    start.compTimeBase = zvmaf::TimeBase(1, 1000000);
    start.outputTimeBase = zvmaf::TimeBase(1, 1000000);
    start.thresholdSeconds = 5;
    SharedPointer<TSFixer::Stream> fixer;
    ASSERT_TRUE(TSFixer::Stream::Create(fixer, start));
    std::vector<int64_t> fixedMS;
    for (const Sample& sample : pushed) {
      Sample fixed;
      ASSERT_EQ(fixer->FixTS(fixed, sample, TSFixer::MODE_REBASE), zvmaf::STATUS_SUCCESS);
      fixedMS.push_back(fixed.GetTimeStampMS());
    }
    // Each sound (the paced stream) leaves as far after its like in the pass before as its
    // fixed stamp lies after that one's, and that is the fixer's pass. The first pass, whose
    // first sound lies before the stamp both the latch and the fixer start from, is the
    // reference of none.
    for (int i = 2; i < kPasses; ++i) {
      for (size_t j = 0; j < pass.size(); ++j) {
        if (pass[j].GetSampleType() != proto::SAMPLE_TYPE_AUDIO_CES) continue;
        const size_t at = i * pass.size() + j;
        const size_t before = at - pass.size();
        EXPECT_EQ(fixedMS[at] - fixedMS[before], c.passMS) << "pass " << i << " sample " << j;
        EXPECT_EQ(releases[at].atMS - releases[before].atMS, c.passMS) << "pass " << i << " sample " << j;
      }
    }
    const std::string wentBack = "StreamPacer2 Thread Bitstream Time Went Back: ";
    size_t restarts = 0;
    for (size_t at = out.find(wentBack); at != std::string::npos; at = out.find(wentBack, at + 1)) ++restarts;
    EXPECT_EQ(restarts, static_cast<size_t>(kPasses - 1)) << out;
  }
}

// A held sample is waited for in one wait to its time: a millisecond short of it nothing
// wakes the worker, and the clock reaching it releases the sample at once.
TEST_F(SamplePacerTest, AHeldSampleIsWaitedForInOneWaitToItsTime) {
  StreamPacer2::InitParams params;
  params.latchPrefillMS = 0;
  SharedPointer<StreamPacer2> pacer = Make(params);
  const size_t workersFirst = clock_->WaitCount();  // after the start's own wait
  testing::internal::CaptureStdout();
  ASSERT_EQ(pacer->PushSample(Audio(1000)), zvmaf::STATUS_SUCCESS);
  ASSERT_EQ(pacer->PushSample(Audio(1500)), zvmaf::STATUS_SUCCESS);
  ASSERT_TRUE(AwaitTrue([&] { return ReleaseCount() == 1; }));
  ASSERT_TRUE(AwaitWaitForHeldSample(500));
  ASSERT_TRUE(clock_->AwaitSleeping());
  const size_t waits = clock_->WaitCount();
  clock_->AdvanceMS(499);
  ASSERT_TRUE(clock_->AwaitSleeping());
  EXPECT_EQ(clock_->WaitCount(), waits) << "woken before the sample's time";
  EXPECT_EQ(ReleaseCount(), 1u);
  clock_->AdvanceMS(1);
  ASSERT_TRUE(AwaitTrue([&] { return ReleaseCount() == 2; }));
  testing::internal::GetCapturedStdout();
  const std::vector<Release> releases = Releases();
  EXPECT_EQ(releases[1].sampleMS, 1500);
  EXPECT_EQ(releases[1].atMS, 500);
  std::vector<int64_t> timed;
  const std::vector<int64_t> all = clock_->WaitsMS();
  for (size_t i = workersFirst; i < all.size(); ++i) {
    if (all[i] >= 0) timed.push_back(all[i]);
  }
  EXPECT_EQ(timed, (std::vector<int64_t>{500}));
}

TEST_F(SamplePacerTest, BackPressureOffersTheSameSampleAgainEveryTenMillisecondsAndAnEmptyQueueSleeps) {
  answers_ = {zvmaf::STATUS_BUFFER_QUEUE_FULL, zvmaf::STATUS_TIMEDOUT, zvmaf::STATUS_BUFFER_QUEUE_FULL, 0};
  SharedPointer<StreamPacer2> pacer = Make(StreamPacer2::InitParams());
  ASSERT_EQ(pacer->PushSample(Audio(0)), zvmaf::STATUS_SUCCESS);
  ASSERT_TRUE(AwaitTrue([&] { return ReleaseCount() == 1; }));
  ASSERT_TRUE(clock_->RunFor(50));
  const std::vector<Release> releases = Releases();
  ASSERT_EQ(releases.size(), 4u);
  for (size_t i = 0; i < releases.size(); ++i) EXPECT_EQ(releases[i].atMS, static_cast<int64_t>(i) * 10);
  // With nothing queued the worker sleeps without a deadline: a second wakes nothing.
  ASSERT_TRUE(clock_->AwaitSleeping());
  const size_t waits = clock_->WaitCount();
  EXPECT_EQ(clock_->WaitsMS().back(), -1);
  ASSERT_TRUE(clock_->RunFor(1000));
  EXPECT_EQ(clock_->WaitCount(), waits);
}

TEST_F(SamplePacerTest, EndOfStreamComesOnceAfterTheQueuedSamples) {
  SharedPointer<StreamPacer2> pacer = Make(StreamPacer2::InitParams());
  ASSERT_EQ(pacer->Pause(), zvmaf::STATUS_SUCCESS);
  ASSERT_TRUE(AwaitTrue([&] { return pacer->IsPaused(); }));
  EXPECT_EQ(pacer->PushSample(Audio(0)), zvmaf::STATUS_PAUSED);
  ASSERT_EQ(pacer->UnPause(), zvmaf::STATUS_SUCCESS);
  ASSERT_TRUE(AwaitTrue([&] { return !pacer->IsPaused(); }));
  // Both requests reach the pacer while it still holds a sample to deliver (from inside the
  // first delivery): one end of stream follows the queued samples, however often it was asked.
  duringRelease_ = [&] {
    EXPECT_TRUE(AwaitTrue([&] { return pacer->GetQueueCount() == 1; }));
    EXPECT_EQ(pacer->SetEOS(), zvmaf::STATUS_SUCCESS);
    EXPECT_EQ(pacer->SetEOS(), zvmaf::STATUS_SUCCESS);
  };
  ASSERT_EQ(pacer->PushSample(Audio(0)), zvmaf::STATUS_SUCCESS);
  ASSERT_EQ(pacer->PushSample(Video(0)), zvmaf::STATUS_SUCCESS);
  ASSERT_TRUE(AwaitTrue([&] { return ReleaseCount() >= 3; }));
  ASSERT_TRUE(clock_->RunFor(300));
  const std::vector<Release> releases = Releases();
  ASSERT_EQ(releases.size(), 3u);
  EXPECT_EQ(releases[2].sampleMS, -1);
  EXPECT_EQ(releases[2].status, zvmaf::STATUS_EOS);
}

TEST_F(SamplePacerTest, AQueueOfOneRefusesASecondSampleAndSettingsAreChecked) {
  StreamPacer2::InitParams params;
  params.inputQueueSize = 0;
  params.latchPrefillMS = 2000;
  SharedPointer<StreamPacer2> pacer = Make(params);
  ASSERT_EQ(pacer->PushSample(Audio(1000)), zvmaf::STATUS_SUCCESS);
  ASSERT_TRUE(AwaitTrue([&] { return ReleaseCount() == 1; }));
  // Held by the worker until its time (3 s later, 2 s prefill), so the queue is free.
  ASSERT_EQ(pacer->PushSample(Audio(4000)), zvmaf::STATUS_SUCCESS);
  ASSERT_TRUE(AwaitTrue([&] { return pacer->GetQueueCount() == 0; }));
  // Still to come all the same: taken, not handed on.
  EXPECT_EQ(pacer->GetBacklog().taken, 2u);
  EXPECT_EQ(ReleaseCount(), 1u);
  ASSERT_EQ(pacer->PushSample(Audio(4040)), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(pacer->PushSample(Audio(4080)), zvmaf::STATUS_BUFFER_QUEUE_FULL);
  EXPECT_EQ(pacer->GetQueueCount(), 1);
  EXPECT_EQ(pacer->GetBacklog().queued, 1);

  testing::internal::CaptureStdout();
  // The threshold was raised to 3 x 2000 at start.
  EXPECT_EQ(pacer->SetPacingThreshold(6000), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(pacer->SetPacingThreshold(7000), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Setting Output Pacing Threshold from '6000' to '7000'.\n");

  EXPECT_EQ(pacer->Flush(), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(pacer->GetQueueCount(), 0);
  EXPECT_TRUE(AwaitTrue([&] { return pacer->GetBacklog().taken == 1u; })) << "the held sample was dropped";
  ASSERT_TRUE(clock_->RunFor(1500));
  EXPECT_EQ(ReleaseCount(), 1u) << "the flushed samples never come out";

  EXPECT_EQ(pacer->UnInit(), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(pacer->PushSample(Audio(0)), zvmaf::STATUS_UNINITIALIZED);
  EXPECT_EQ(pacer->SetEOS(), zvmaf::STATUS_UNINITIALIZED);
  EXPECT_FALSE(pacer->IsPaused());
  SharedPointer<StreamPacer2> none;
  EXPECT_EQ(StreamPacer2::Create(none, static_cast<const StreamPacer2::InitParams*>(nullptr), clock_),
            zvmaf::STATUS_INVALID_PARAMETERS);
}

}  // namespace
