// The picture render service on its own: pictures handed over quickly one after another, each
// with a data sample, reach the host with every data sample after its picture.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "zvmaf/media/zvmaf_media_sample_desc.h"
#include "zvmaf/player/zvmaf_player_services.h"
#include "zvmaf_log_capture.h"

namespace {

using zvmaf::ConditionalVariable;
using zvmaf::media::MutableSample;
using zvmaf::media::Sample;
using zvmaf::player::NodeStats;
using zvmaf::player::PictureRenderService;

// A sample that carries its number in its first four bytes.
Sample Numbered(bool picture, int32_t number) {
  Sample::Desc desc;
  if (picture) {
    desc.SetSampleTypeToPicture();
  } else {
    desc.SetSampleTypeToDataCES();
  }
  MutableSample sample;
  EXPECT_TRUE(sample.NewMediaSample(desc, sizeof(number), 16, 0));
  std::memcpy(sample.GetMutableSampleBuffer(), &number, sizeof(number));
  return Sample(sample);
}

int32_t NumberOf(const Sample& sample) {
  int32_t number = -1;
  std::memcpy(&number, sample.GetSampleBuffer(), sizeof(number));
  return number;
}

TEST(PictureRender, DataSamplesReachTheHostAfterThePictureTheyCameWith) {
  PictureRenderService renderer(NodeStats(), nullptr);
  std::atomic<int32_t> lastPicture{-1};
  std::atomic<int> pictures{0}, data{0}, early{0};
  zvmaf::player::Engine::OpenParams params;
  params.logger = zvmaf_test::CapturingLogger::Create();
  params.renderVideoCB = [&](const Sample& sample) {
    const int32_t number = NumberOf(sample);
    if (sample.GetPictureSampleDesc() != nullptr) {
      lastPicture = number;
      ++pictures;
    } else {
      if (number > lastPicture.load()) ++early;
      ++data;
    }
  };
  {
    ConditionalVariable::LockGuard guard(renderer.GetCond());
    ASSERT_EQ(renderer.Open(params), zvmaf::STATUS_SUCCESS);
  }
  const int kHandOvers = 2000;
  for (int32_t i = 0; i < kHandOvers; ++i) {
    renderer.RenderPicture(Numbered(true, i), {Numbered(false, i)}, NodeStats());
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
  for (int i = 0; i < 500 && data.load() + static_cast<int>(renderer.GetOverrunCount()) < kHandOvers; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  {
    ConditionalVariable::LockGuard guard(renderer.GetCond());
    renderer.CloseActual();
  }
  EXPECT_GT(pictures.load(), 0);
  EXPECT_GT(data.load(), kHandOvers / 2);
  EXPECT_EQ(early.load(), 0) << "of " << data.load() << " data samples";
}

}  // namespace
