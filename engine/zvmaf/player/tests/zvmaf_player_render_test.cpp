// The picture render service on its own: pictures handed over quickly one after another, each
// with a data sample, reach the host with every data sample after its picture; pictures handed
// over one at a time each wake the render thread once; a close ends the thread asleep.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "zvmaf/media/zvmaf_media_sample_desc.h"
#include "zvmaf/player/zvmaf_player_services.h"
#include "zvmaf_await.h"
#include "zvmaf_log_capture.h"
#include "zvmaf_threads.h"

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

// Each picture handed over to a render thread asleep wakes it once: it is told after the
// hand-over has given the lock up, so it does not wake to wait again for that lock (some two
// switches a picture when it was woken under the lock). A close wakes it from the same sleep.
// The thread sleeps with no time limit: a hand-over or a close that did not wake it would
// leave it asleep, and the test waits for neither for long.
TEST(PictureRender, APictureHandedOverWakesTheRenderThreadOnce) {
  // Held by the close below as well, which is left behind when it does not end.
  const auto owned = std::make_shared<PictureRenderService>(NodeStats(), nullptr);
  PictureRenderService& renderer = *owned;
  std::atomic<int> pictures{0};
  zvmaf::player::Engine::OpenParams params;
  params.logger = zvmaf_test::CapturingLogger::Create();
  params.renderVideoCB = [&](const Sample& sample) {
    if (sample.GetPictureSampleDesc() != nullptr) ++pictures;
  };
  {
    ConditionalVariable::LockGuard guard(renderer.GetCond());
    ASSERT_EQ(renderer.Open(params), zvmaf::STATUS_SUCCESS);
  }
  const char* thread = "PictureRenderSe";
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return zvmaf_test::ThreadsAsleep(thread); }));
  const uint64_t before = zvmaf_test::VoluntarySwitches(thread);
  constexpr int kPictures = 200;
  const auto start = std::chrono::steady_clock::now();
  for (int32_t i = 0; i < kPictures; ++i) {
    renderer.RenderPicture(Numbered(true, i), {}, NodeStats());
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return pictures.load() == i + 1 && zvmaf_test::ThreadsAsleep(thread); }));
  }
  const uint64_t switches = zvmaf_test::VoluntarySwitches(thread) - before;
  const auto tookMS =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  std::printf("%llu switches of the render thread for %d pictures in %lld ms\n",
              static_cast<unsigned long long>(switches), kPictures, static_cast<long long>(tookMS));
  // Each picture is taken at once, when it is handed over.
  EXPECT_LT(tookMS, 10000);
  // One for each (200 here); some 300 when it was woken under the lock.
  EXPECT_LE(switches, static_cast<uint64_t>(kPictures * 5 / 4));
  ASSERT_TRUE(zvmaf_test::EndsWithin([owned] {
    ConditionalVariable::LockGuard guard(owned->GetCond());
    owned->CloseActual();
  })) << "the close did not wake the render thread";
  EXPECT_EQ(renderer.GetThreadState(), zvmaf::THREAD_STATE_UNSET);
}

}  // namespace
