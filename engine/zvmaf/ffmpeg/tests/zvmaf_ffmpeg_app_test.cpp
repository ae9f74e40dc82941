// The audio filter stage: the chain it writes for each kind of input and request, and the
// graph it runs: built once per input format, rebuilt on a change, a frame it cannot describe
// refused while the graph it has keeps working.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/zvmaf_common.pb.h"
#include "media/zvmaf_media.pb.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_app.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"

namespace {

using zvmaf::FFMPEG::APP;
using zvmaf::FFMPEG::ffmpeg;
namespace cp = zvmaf::proto;

// A macro and not a constant, because the expected chains join it to neighbouring string literals
// at compile time. The < form makes pan scale each output's gains to a total of 1.
#define ZVMAF_TEST_DOWNMIX "pan=stereo|FL<FL+0.5*FC+0.6*BL+0.6*SL|FR<FR+0.5*FC+0.6*BR+0.6*SR"

// Requests 16-bit stereo at one rate. interleave and gainDB keep their defaults, which is why the
// chains below read s16 and not s16p and carry no extra gain unless a test sets one.
APP::AVFRAME::OutputParams MixerParams(int rate) {
  APP::AVFRAME::OutputParams params;
  params.sampleFormats = {cp::BYTE_ORDER_S16LE};
  params.sampleRates = {rate};
  params.channels = 2;
  return params;
}

// Compares chain text alone; no frame is fed. A part is expected only where the input calls for
// it: mono to stereo names channel_layouts, while stereo to stereo leaves it out.
TEST(AudioFilterChain, DescriptionByInputAndRequest) {
  struct Case {
    const char* name;
    APP::AVFRAME::OutputParams params;
    int inputChannels;
    std::string chain;
  };
  // The requested gain adds to the one that goes with the downmix: 9 dB for 5.1 input and -3 dB
  // asked give one volume filter of 6 dB.
  APP::AVFRAME::OutputParams quieter = MixerParams(48000);
  quieter.gainDB = -3;
  // U8 is the only format asked for and is dropped, and no rate is given, so the aformat filter
  // disappears and the 2 dB volume stands alone.
  APP::AVFRAME::OutputParams unsupported;
  unsupported.sampleFormats = {cp::BYTE_ORDER_U8};
  unsupported.gainDB = 2;
  // With interleave off the planar names are expected, in the order asked and without the byte
  // order: F32LE becomes fltp and S32BE becomes s32p.
  APP::AVFRAME::OutputParams planar = MixerParams(44100);
  planar.interleave = false;
  planar.sampleFormats = {cp::BYTE_ORDER_F32LE, cp::BYTE_ORDER_S32BE};
  // 0 and -5 are skipped and the others keep their order, which gives 44100|32000.
  planar.sampleRates = {0, 44100, -5, 32000};
  const std::vector<Case> cases = {
      {"5.1 to the mixer", MixerParams(48000), 6,
       ZVMAF_TEST_DOWNMIX ",aformat=sample_fmts=s16:sample_rates=48000:channel_layouts=stereo,"
                               "volume=9dB:precision=fixed"},
      {"stereo to the mixer", MixerParams(44100), 2, "aformat=sample_fmts=s16:sample_rates=44100"},
      {"mono to the mixer", MixerParams(48000), 1,
       "aformat=sample_fmts=s16:sample_rates=48000:channel_layouts=stereo"},
      {"5.1 with -3 dB", quieter, 6,
       ZVMAF_TEST_DOWNMIX ",aformat=sample_fmts=s16:sample_rates=48000:channel_layouts=stereo,"
                               "volume=6dB:precision=fixed"},
      {"only an unsupported format", unsupported, 2, "volume=2dB:precision=fixed"},
      {"planar formats, rates above zero", planar, 2, "aformat=sample_fmts=fltp|s32p:sample_rates=44100|32000"},
      {"nothing asked", APP::AVFRAME::OutputParams(), 2, "anull"},
  };
  zvmaf::FFMPEG::LibraryInitOrDie();
  for (const Case& c : cases) {
    EXPECT_EQ(APP::AVFRAME::ChainDescription(c.params, c.inputChannels), c.chain) << c.name;
  }
}

// A planar float frame of `samples` samples per channel at `rate`, a ramp per channel.
AVFrame* MakeFrame(int channels, int rate, int samples, int64_t pts) {
  AVFrame* frame = ffmpeg.av_frame_alloc();
  frame->format = AV_SAMPLE_FMT_FLTP;
  frame->sample_rate = rate;
  frame->nb_samples = samples;
  frame->pts = pts;
  ffmpeg.av_channel_layout_default(&frame->ch_layout, channels);
  // The planes are sized from format, nb_samples and ch_layout, so these must be set before this
  // call. The frame belongs to the caller, who frees it.
  EXPECT_EQ(ffmpeg.av_frame_get_buffer(frame, 0), 0);
  for (int c = 0; c < channels; ++c) {
    // Planar audio has one plane per channel, and extended_data reaches them all even when there
    // are more channels than the fixed data array has slots.
    float* data = reinterpret_cast<float*>(frame->extended_data[c]);
    // The ramp runs from 0 to 0.299 and starts again every 300 samples; each channel is 7 samples
    // ahead of the one before, so channel 1 starts at 0.007.
    for (int i = 0; i < samples; ++i) data[i] = 0.001f * static_cast<float>((i + c * 7) % 300);
  }
  return frame;
}

// Takes outputs until GetOutput returns anything but success and adds up samples per channel. An
// error ends the loop just as an empty graph does, so callers check the total. The optional
// results describe the last frame and stay unchanged when there was none.
int DrainSamples(APP::AVFRAME& stage, int* lastRate = nullptr, int* lastChannels = nullptr) {
  int total = 0;
  AVFrame* out = ffmpeg.av_frame_alloc();
  while (stage.GetOutput(out) == zvmaf::STATUS_SUCCESS) {
    EXPECT_EQ(out->format, AV_SAMPLE_FMT_S16);
    if (lastRate != nullptr) *lastRate = out->sample_rate;
    if (lastChannels != nullptr) *lastChannels = out->ch_layout.nb_channels;
    total += out->nb_samples;
  }
  ffmpeg.av_frame_free(&out);
  return total;
}

TEST(AudioFilterStage, RebuildsOnFormatChangeAndRefusesEmptyFrames) {
  zvmaf::SharedPointer<APP::AVFRAME> stage;
  APP::AVFRAME::OutputParams params = MixerParams(48000);
  // Both rates are allowed so that the 48000 Hz frames and the later 44100 Hz frame each pass
  // without resampling, which lets the sample counts be compared exactly.
  params.sampleRates = {48000, 44100};
  ASSERT_EQ(APP::AVFRAME::Create(stage, params), zvmaf::STATUS_SUCCESS);

  AVFrame* first = MakeFrame(6, 48000, 1024, 0);
  testing::internal::CaptureStdout();
  ASSERT_EQ(stage->Process(first), zvmaf::STATUS_SUCCESS);
  // The stamp is in ticks of 1/180000 s, the time base the graph is expected to print: 1024
  // samples at 48000 Hz are 3840 ticks, so this frame follows the first without a gap.
  AVFrame* second = MakeFrame(6, 48000, 1024, 1024 * 180000 / 48000);
  ASSERT_EQ(stage->Process(second), zvmaf::STATUS_SUCCESS);
  std::string setUp = testing::internal::GetCapturedStdout();
  // One graph for two frames of one format.
  EXPECT_EQ(setUp.find("Setting Up New Audio Filter Graph"), setUp.rfind("Setting Up New Audio Filter Graph"));
  // The equality above also holds with no match at all, npos on both sides; these checks show that
  // a set-up was really printed.
  EXPECT_NE(setUp.find("InputDesc: 'time_base=1/180000:sample_fmt=fltp:sample_rate=48000:channel_layout=5.1'"),
            std::string::npos);
  EXPECT_NE(setUp.find("Output: SampleRate:48000 Format:s16 ChannelLayout:stereo"), std::string::npos);
  int rate = 0;
  int channels = 0;
  EXPECT_EQ(DrainSamples(*stage, &rate, &channels), 2048);
  EXPECT_EQ(rate, 48000);
  EXPECT_EQ(channels, 2);

  // A frame without samples is refused and the graph stays.
  AVFrame* empty = ffmpeg.av_frame_alloc();
  empty->format = AV_SAMPLE_FMT_FLTP;
  empty->sample_rate = 48000;
  ffmpeg.av_channel_layout_default(&empty->ch_layout, 6);
  // A new AVFrame has nb_samples 0. Format, rate and layout are filled in, so the missing samples
  // are the one reason left for the refusal.
  testing::internal::CaptureStderr();
  EXPECT_EQ(stage->Process(empty), zvmaf::STATUS_UNSUPPORTED_MEDIA_FORMAT);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("InValid Audio AVFrame: nb_samples=0 channels=6"),
            std::string::npos);
  AVFrame* third = MakeFrame(6, 48000, 1024, 2048 * 180000 / 48000);
  testing::internal::CaptureStdout();
  EXPECT_EQ(stage->Process(third), zvmaf::STATUS_SUCCESS);
  // No set-up text here means that the refused frame did not cost the stage its graph.
  EXPECT_EQ(testing::internal::GetCapturedStdout().find("Setting Up"), std::string::npos);
  EXPECT_EQ(DrainSamples(*stage), 1024);

  // A new rate rebuilds the graph, which keeps that rate since it is asked for.
  AVFrame* other = MakeFrame(2, 44100, 1152, 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(stage->Process(other), zvmaf::STATUS_SUCCESS);
  setUp = testing::internal::GetCapturedStdout();
  EXPECT_NE(setUp.find("Setting Up New Audio Filter Graph"), std::string::npos);
  EXPECT_NE(setUp.find("Using Filter 'aformat=sample_fmts=s16:sample_rates=48000|44100'"), std::string::npos);
  // The old graph was drained before the rebuild, so the 1152 samples all come from this frame.
  EXPECT_EQ(DrainSamples(*stage, &rate), 1152);
  EXPECT_EQ(rate, 44100);

  // av_frame_free clears the pointer it is given, which here is the loop's copy; the named
  // pointers still hold the old addresses and must not be used after this line.
  for (AVFrame* frame : {first, second, empty, third, other}) ffmpeg.av_frame_free(&frame);
}

TEST(AudioFilterStage, InvalidTimeBaseAndUninitialisedCalls) {
  zvmaf::SharedPointer<APP::AVFRAME> stage;
  APP::AVFRAME::OutputParams params;
  params.timeBase = zvmaf::TimeBase(0, 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(APP::AVFRAME::Create(stage, params), zvmaf::STATUS_INVALID_PARAMETERS);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "InValid TimeBase.\n");
  // The time base is checked before a stage is handed out, so a failed Create leaves the handle
  // empty.
  EXPECT_FALSE(stage.HasObject());
  // Made without Create, so it has no parameters. The frame passed has no samples either, yet the
  // expected status is UNINITIALIZED: that check comes before the one on the frame.
  APP::AVFRAME bare;
  AVFrame* frame = ffmpeg.av_frame_alloc();
  EXPECT_EQ(bare.Process(frame), zvmaf::STATUS_UNINITIALIZED);
  EXPECT_EQ(bare.GetOutput(frame), zvmaf::STATUS_UNINITIALIZED);
  ffmpeg.av_frame_free(&frame);
}

}  // namespace

namespace {

zvmaf::media::Sample MakePCM(int rate, int frames, int64_t ptsIn90KHz) {
  zvmaf::media::AudioSampleDesc desc;
  desc.SetAudioType(zvmaf::media::proto::AUDIO_TYPE_LPCM);
  desc.SetSampleFormat(cp::BYTE_ORDER_S16LE);
  desc.SetBufferLayout(zvmaf::media::proto::BUFFER_LAYOUT_INTERLEAVED);
  desc.SetChannels(2);
  desc.SetSampleRate(rate);
  desc.SetPresentationTimeStamp(zvmaf::TimeStamp(ptsIn90KHz, zvmaf::TimeBase(1, 90000)));
  zvmaf::media::MutableSample sample;
  sample.NewMediaSample(zvmaf::media::ProgramID(1, 257, 4096), desc);
  std::vector<int16_t> pcm(static_cast<size_t>(frames) * 2);
  // The values stay between -1000 and 999, well inside 16 bits: index 54 gives 998 and index 55
  // starts again at -965.
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>((i * 37) % 2000 - 1000);
  sample.AllocateSampleBuffer(pcm.data(), pcm.size() * sizeof(int16_t), 32, 32);
  // One metadata entry per input sample; the resampling test looks for it on the outputs.
  sample.AppendFromBuffer(std::string("tag"), zvmaf::media::proto::METADATA_TYPE_MPEG_USER_DATA,
                          zvmaf::media::proto::METADATA_SUBTYPE_H264_UNREG_USER_DATA);
  return zvmaf::media::Sample(sample);
}

TEST(AudioProcessor, ResamplesForTheMixerKeepingMetadataAndTime) {
  APP::OutputParams params;
  params.sampleFormats = {cp::BYTE_ORDER_S16LE};
  params.sampleRates = {48000};
  params.channels = 2;
  params.programID = zvmaf::media::ProgramID(1, 257, 4096);
  zvmaf::SharedPointer<APP> processor;
  ASSERT_EQ(APP::Create(processor, params, zvmaf::media::AudioProcessor::InitParams()), zvmaf::STATUS_SUCCESS);
  testing::internal::CaptureStdout();
  uint64_t frames = 0;
  int withMetaData = 0;
  int64_t firstPTS = -1;
  for (int i = 0; i < 10; ++i) {
    // 4410 frames at 44100 Hz last 0.1 s, or 9000 ticks of 90 kHz, so the ten inputs are stamped
    // 9000 to 90000 without gaps.
    ASSERT_EQ(processor->Process(MakePCM(44100, 4410, 9000 + i * 9000)), zvmaf::STATUS_SUCCESS);
    zvmaf::media::MutableSample out;
    while (processor->GetOutput(out) == zvmaf::STATUS_SUCCESS) {
      const zvmaf::media::AudioSampleDesc* audio = out.GetAudioSampleDesc();
      ASSERT_NE(audio, nullptr);
      EXPECT_EQ(audio->GetSampleRate(), 48000);
      EXPECT_EQ(audio->GetChannels(), 2);
      EXPECT_EQ(out.GetPID(), 257);
      // -1 means that no stamp has been seen yet; only the first stamped output counts, and it
      // must carry the first input's 9000.
      if (firstPTS < 0 && out.GetPresentationTimeStamp() != nullptr) {
        firstPTS = out.GetPresentationTimeStamp()->GetValueIn(zvmaf::TimeBase(1, 90000));
      }
      withMetaData += out.GetMetaDataCount() > 0 ? 1 : 0;
      // A frame is 4 bytes: two channels of 16 bits.
      frames += out.GetSampleBufferSize() / 4;
    }
  }
  testing::internal::GetCapturedStdout();
  // One second in, nearly one second out (the resampler holds back a few frames).
  EXPECT_GT(frames, 47000u);
  EXPECT_LE(frames, 48000u);
  EXPECT_EQ(firstPTS, 9000);
  // Ten inputs carried metadata, so at least one output must have it and no more than ten may: an
  // entry is not repeated on further outputs.
  EXPECT_GE(withMetaData, 1);
  EXPECT_LE(withMetaData, 10);
}

TEST(AudioProcessor, OutputCallbackTakesEveryOutput) {
  APP::OutputParams params;
  params.sampleFormats = {cp::BYTE_ORDER_S16LE};
  params.sampleRates = {44100};
  zvmaf::media::AudioProcessor::InitParams init;
  // Declared before the processor, so the counter that the callback captures by reference outlives
  // it.
  int delivered = 0;
  init.outputCallback = [&delivered](const zvmaf::media::MutableSample& sample) {
    EXPECT_TRUE(sample.IsAudio());
    ++delivered;
  };
  zvmaf::SharedPointer<APP> processor;
  ASSERT_EQ(APP::Create(processor, params, init), zvmaf::STATUS_SUCCESS);
  testing::internal::CaptureStdout();
  ASSERT_EQ(processor->Process(MakePCM(44100, 1024, 0)), zvmaf::STATUS_SUCCESS);
  testing::internal::GetCapturedStdout();
  // Read as soon as Process returns, so the callback must have run by then. Input and output rates
  // match, so one input gives one output.
  EXPECT_EQ(delivered, 1);
  zvmaf::media::MutableSample out;
  // With a callback set, polling is refused outright and does not merely report that nothing is
  // ready.
  EXPECT_EQ(processor->GetOutput(out), zvmaf::STATUS_OPERATION_NOT_PERMITTED);
}

}  // namespace
