/*
 * Tests a stereo 16-bit resampler over its life cycle and on real signals. One object is created,
 * given new rates, initialised again and shut down, with the reported rates read back in between.
 * The signal tests take a sine from the tone helper, convert it into a caller-owned output, and
 * judge the result by frame counts, pitch and level. Both sides report how many frames they used,
 * so a caller advances by the response and not by the request.
 */
#include "zvmaf/audioio/zvmaf_audioio_qvxiphorg_resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "zvmaf_audioio_tone_helper.h"

namespace {

using zvmaf::SharedPointer;
using zvmaf::audioio::xiphorg::Resampler;

TEST(XiphorgResampler, DefaultsAndRateChanges) {
  SharedPointer<Resampler> resampler;
  ASSERT_EQ(Resampler::Create(resampler, Resampler::InitParams()), 0);
  EXPECT_EQ(resampler->GetInputSamplerate(), 48000);
  EXPECT_EQ(resampler->GetOutputSamplerate(), 48000);

  ASSERT_EQ(resampler->SetRate(44100, 48000), 0);
  EXPECT_EQ(resampler->GetInputSamplerate(), 44100);
  EXPECT_EQ(resampler->GetOutputSamplerate(), 48000);
  // A rate of zero or below leaves that side unchanged and still counts as success, so 44100 and
  // 48000 survive this call.
  ASSERT_EQ(resampler->SetRate(0, -1), 0);
  EXPECT_EQ(resampler->GetInputSamplerate(), 44100);
  EXPECT_EQ(resampler->GetOutputSamplerate(), 48000);
  ASSERT_EQ(resampler->SetInputRate(32000), 0);
  EXPECT_EQ(resampler->GetInputSamplerate(), 32000);

  // A quality out of range is clamped rather than refused.
  Resampler::InitParams params;
  params.quality = 20;
  params.inputSamplerate = 44100;
  params.dropLeadingSilence = true;
  EXPECT_EQ(resampler->Init(params), 0);
  EXPECT_EQ(resampler->GetInputSamplerate(), 44100);
  params.quality = -3;
  EXPECT_EQ(resampler->Init(params), 0);

  // The object outlives UnInit: its calls then answer -1000 and its rates read 0.
  EXPECT_EQ(resampler->UnInit(), 0);
  Resampler::ResampleResponse response;
  EXPECT_EQ(resampler->SetRate(44100, 48000), -1000);
  EXPECT_EQ(resampler->Resample(Resampler::ResampleParams(), response), -1000);
  EXPECT_EQ(resampler->GetInputSamplerate(), 0);
}

TEST(XiphorgResampler, ConvertsAToneToTheOutputRate) {
  Resampler::InitParams params;
  params.inputSamplerate = 44100;
  params.outputSamplerate = 48000;
  params.quality = 2;
  params.dropLeadingSilence = true;
  SharedPointer<Resampler> resampler;
  ASSERT_EQ(Resampler::Create(resampler, params), 0);

  const std::vector<int16_t> input = zvmaf_test::StereoTone(1000.0, 44100, 44100, 16000);
  std::vector<int16_t> output;
  // Room for 2048 stereo frames. A request of 441 frames at 44100 Hz makes about 480 at 48000 Hz,
  // so the output does not limit the call.
  std::vector<int16_t> chunk(2 * 2048);
  uint64_t offset = 0;
  // In pieces, as the mixer calls it, so the converter's state carries across calls.
  while (offset < 44100) {
    Resampler::ResampleParams request;
    // The offset counts frames and the pointer counts samples, hence the factor of two.
    request.input = input.data() + 2 * offset;
    request.inputFrames = std::min<uint64_t>(441, 44100 - offset);
    request.output = chunk.data();
    request.outputFrames = 2048;
    Resampler::ResampleResponse response;
    ASSERT_EQ(resampler->Resample(request, response), 0);
    // A call that took no input would leave the offset in place and the loop endless, so the test
    // stops here.
    ASSERT_GT(response.inputFrames, 0u);
    EXPECT_EQ(response.inputSampleRate, 44100);
    EXPECT_EQ(response.outputSampleRate, 48000);
    EXPECT_GE(response.inputLatency, 0);
    output.insert(output.end(), chunk.begin(), chunk.begin() + 2 * response.outputFrames);
    offset += response.inputFrames;
  }
  // One second in gives a second out, less what the converter holds back.
  EXPECT_NEAR(static_cast<double>(output.size() / 2), 48000.0, 200.0);
  // Skipping 4800 frames, 100 ms at 48000 Hz, keeps the converter's start-up out of the
  // measurement.
  const zvmaf_test::ToneAnalysis tone = zvmaf_test::AnalyseTone(output, 48000, 4800);
  EXPECT_NEAR(tone.frequencyHz, 1000.0, 10.0);
  EXPECT_NEAR(tone.rmsDB, zvmaf_test::ToneRMSDB(16000), 0.5);
}

TEST(XiphorgResampler, ASmallOutputConsumesPartOfTheInput) {
  Resampler::InitParams params;
  params.inputSamplerate = 48000;
  params.outputSamplerate = 44100;
  SharedPointer<Resampler> resampler;
  ASSERT_EQ(Resampler::Create(resampler, params), 0);
  const std::vector<int16_t> input = zvmaf_test::StereoTone(440.0, 48000, 4800, 8000);
  // 100 frames at 44100 Hz need about 109 at 48000 Hz, so the output fills long before the 4800
  // input frames are used up.
  std::vector<int16_t> output(2 * 100);
  Resampler::ResampleParams request;
  request.input = input.data();
  request.inputFrames = 4800;
  request.output = output.data();
  request.outputFrames = 100;
  Resampler::ResampleResponse response;
  ASSERT_EQ(resampler->Resample(request, response), 0);
  EXPECT_EQ(response.outputFrames, 100u);
  EXPECT_GT(response.inputFrames, 0u);
  EXPECT_LT(response.inputFrames, 4800u);
}

}  // namespace
