/*
 * Feeds samples into a fixed-size window and checks the average, its text, the slot positions and
 * the variant that discards extremes. New samples overwrite the oldest once the window is full, so
 * expected values depend on the order and number of samples added. The text cuts the average to
 * thousandths, while the rounded form goes to the nearest integer with halves away from zero.
 * Later tests cover use without a window, the library's self-check, the shared thread-safe form
 * and the abort on a null record.
 */
#include "zvmaf/common/zvmaf_moving_average.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using zvmaf::MovingAverage;

std::string AverageText(const MovingAverage& m) { return m.ToString(); }


TEST(MovingAverage, EmptyWindow) {
  MovingAverage m(4);
  MovingAverage::Average a;
  // A leftover value, so that the 0 below proves `GetAverage` writes the record even when the
  // window is empty.
  a.whole = 9;
  m.GetAverage(&a);
  EXPECT_EQ(a.whole, 0);
  EXPECT_EQ(a.thousandths, 0);
  EXPECT_EQ(AverageText(m), "0.000");
  EXPECT_EQ(m.GetAverageRounded(), 0);
  // The index of -1 marks an empty window; the sample getters return 0, which could also be a real
  // sample.
  EXPECT_EQ(m.GetNewestIndex(), -1);
  EXPECT_EQ(m.GetOldestIndex(), -1);
  EXPECT_EQ(m.GetNewestSample(), 0);
  EXPECT_EQ(m.GetOldestSample(), 0);
}

TEST(MovingAverage, AveragesOverTheLastWindowOfSamples) {
  MovingAverage m(3);
  // The fourth sample overwrites slot 0, giving (2 + 3 + 4) / 3 = 3 with slot 1 now the oldest.
  // The last row is (4 - 20 + 5) / 3 = -3.6667, shown as -3.666 because the text is cut towards
  // zero.
  const struct {
    int64_t sample;
    const char* text;
    int32_t newestIndex, oldestIndex;
    int64_t oldest;
  } steps[] = {
      {1, "1.000", 0, 0, 1},
      {2, "1.500", 1, 0, 1},
      {3, "2.000", 2, 0, 1},
      {4, "3.000", 0, 1, 2},   // The first sample has left the window.
      {-20, "-4.333", 1, 2, 3},
      {5, "-3.666", 2, 0, 4},
  };
  for (const auto& s : steps) {
    m.AddSample(s.sample);
    EXPECT_EQ(AverageText(m), s.text) << s.sample;
    EXPECT_EQ(m.GetNewestIndex(), s.newestIndex) << s.sample;
    EXPECT_EQ(m.GetOldestIndex(), s.oldestIndex) << s.sample;
    EXPECT_EQ(m.GetNewestSample(), s.sample);
    EXPECT_EQ(m.GetOldestSample(), s.oldest) << s.sample;
  }
  // Empties the window but keeps its size. The next average is the new sample alone, so the old
  // sum is gone too.
  m.Reset();
  EXPECT_EQ(m.GetWindowSize(), 3);
  EXPECT_EQ(m.GetNewestIndex(), -1);
  m.AddSample(8);
  EXPECT_EQ(AverageText(m), "8.000");
}

TEST(MovingAverage, RoundsHalfAwayFromZero) {
  // In the first row 499 threes and 501 twos make 2499 / 1000 = 2.499, just below the half, and
  // round to 2.
  const struct {
    int64_t value, count, otherValue, otherCount;
    int64_t rounded;
    const char* text;
  } cases[] = {
      {3, 499, 2, 501, 2, "2.499"},
      {2, 1, 3, 1, 3, "2.500"},
      {-2, 1, -3, 1, -3, "-2.500"},
      {-1, 7, 0, 3, -1, "-0.700"},  // The text keeps the sign of an average above -1.
      {-1, 3, 0, 7, 0, "-0.300"},
      {7, 3, 0, 0, 7, "7.000"},
  };
  for (const auto& c : cases) {
    // Sized to hold both groups exactly, so no sample leaves the window.
    MovingAverage m(static_cast<int32_t>(c.count + c.otherCount));
    for (int64_t i = 0; i < c.count; ++i) m.AddSample(c.value);
    for (int64_t i = 0; i < c.otherCount; ++i) m.AddSample(c.otherValue);
    EXPECT_EQ(m.GetAverageRounded(), c.rounded) << c.text;
    EXPECT_EQ(AverageText(m), c.text);
  }
}

TEST(MovingAverage, DiscardsOneHighestAndOneLowest) {
  MovingAverage m(5);
  MovingAverage::Average a;
  m.AddSample(10);
  m.AddSample(1);
  m.GetAverageDiscardHighLow(&a);
  EXPECT_EQ(m.DiscardHighLowToString(), "5.500");  // Fewer than 3: the plain average.
  m.AddSample(100);
  EXPECT_EQ(m.DiscardHighLowToString(), "10.000");
  m.AddSample(100);
  m.AddSample(1);
  // The samples 10, 1, 100, 100, 1 sum to 212. Without one 100 and one 1 that leaves 111 over 3
  // samples, which is 37.
  EXPECT_EQ(m.DiscardHighLowToString(), "37.000");  // Only one of each duplicate extreme goes.
  EXPECT_EQ(m.GetAverageDiscardHighLowRounded(), 37);
  MovingAverage fives(3);
  for (int i = 0; i < 3; ++i) fives.AddSample(5);
  // With all samples equal, the highest and lowest are still two separate entries: 15 - 5 - 5
  // leaves 5 over one sample.
  EXPECT_EQ(fives.DiscardHighLowToString(), "5.000");
}

TEST(MovingAverage, WindowSizesAndUninitialisedUse) {
  MovingAverage m;
  EXPECT_EQ(m.GetWindowSize(), 0);
  testing::internal::CaptureStderr();
  // Without a window the sample is dropped with a message on stderr, and the newest index stays
  // -1.
  m.AddSample(5);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("AddSample(): MovingAverage Object is UnInitialized.\n"), std::string::npos)
      << err;
  EXPECT_EQ(m.GetNewestIndex(), -1);

  MovingAverage zero(0);  // Construction with a window below 1 stays uninitialised.
  EXPECT_EQ(zero.GetWindowSize(), 0);
  EXPECT_TRUE(zero.Init(0));  // Init gives at least one slot.
  EXPECT_EQ(zero.GetWindowSize(), 1);
  zero.AddSample(4);
  zero.AddSample(6);
  // With one slot each sample replaces the one before, so 6 is the average, not 5.
  EXPECT_EQ(AverageText(zero), "6.000");
  EXPECT_TRUE(zero.Init(-5));
  EXPECT_EQ(zero.GetWindowSize(), 1);
  EXPECT_EQ(zero.GetNewestIndex(), -1);  // Re-sizing empties.
  zero.UnInit();
  EXPECT_EQ(zero.GetWindowSize(), 0);
}

TEST(MovingAverage, TextForms) {
  MovingAverage m(2);
  m.AddSample(-4611686018427);
  m.AddSample(-4611686018428);
  char small[8];
  // As with `snprintf`, a result not below the buffer size means the text was cut: 18 against 8
  // leaves seven characters and the terminator.
  const int n = m.ToString(small, sizeof(small));
  EXPECT_EQ(n, 18);  // The formatter's full length; the buffer holds a cut text.
  EXPECT_STREQ(small, "-461168");
  EXPECT_EQ(AverageText(m), "-4611686018427.500");
  EXPECT_EQ(m.GetAverageRounded(), -4611686018428);
  MovingAverage::Average a;
  m.GetAverage(&a);
  std::string out = "old";
  a.ToString(out);
  EXPECT_EQ(out, "-4611686018427.500");
  a.whole = -9223372036854775807;
  a.thousandths = 999;
  // `whole` already has a minus here, yet one sign is printed. An average such as -0.700 has a
  // `whole` of 0, which cannot hold the sign.
  a.negative = true;
  EXPECT_EQ(a.ToString(), "-9223372036854775807.999");  // 24 characters fit the buffer of 32.
}

TEST(MovingAverage, SelfCheckSeries) {
  static const int64_t kSamples[] = {
      6026,  49282, 30283, 33741, 3898,  49493, 26902, 9783,  39411, 8513,
      2901,  48101, 27423, 16656, 18559, 7608,  19427, 43099, 6653,  11383,
      42942, 35225, 475,   4830,  27333, 37632, 19882, 16785, 1094,  42681,
  };
  // After 13 samples the first, 6026, has left the window of 12, so the average is 329731 / 12 =
  // 27477.583.
  const struct {
    size_t after;
    const char* text;
    int64_t rounded;
  } checkpoints[] = {{1, "6026.000", 6026},   {2, "27654.000", 27654}, {3, "28530.333", 28530},
                     {4, "29833.000", 29833}, {5, "24646.000", 24646}, {6, "28787.166", 28787},
                     {12, "25694.500", 25695}, {13, "27477.583", 27478}, {30, "20576.250", 20576}};
  MovingAverage m(12);
  size_t next = 0;
  for (size_t i = 0; i < 30; ++i) {
    m.AddSample(kSamples[i]);
    // The checkpoints must ascend by `after`, since `next` advances only on a match. The bound is
    // tested first so that nothing is read past the last one.
    if (next < std::size(checkpoints) && checkpoints[next].after == i + 1) {
      EXPECT_EQ(AverageText(m), checkpoints[next].text) << i + 1;
      EXPECT_EQ(m.GetAverageRounded(), checkpoints[next].rounded) << i + 1;
      if (i + 1 == 6) {
        // Dropping 49493 and 3898 leaves the first four samples, hence the same average as at the
        // fourth checkpoint.
        EXPECT_EQ(m.DiscardHighLowToString(), "29833.000");
      }
      ++next;
    }
  }
  testing::internal::CaptureStdout();
  EXPECT_TRUE(MovingAverage::RunTests(true));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("ZVMAF:MOVINGAVERAGE: TEST RESULTS\n    SAMPLE COMPUTE    RUNNING\n", 0),
            0u)
      << out;
  // The first average is rounded to 28787.167, while the two after it are cut to 28787.166.
  EXPECT_NE(out.find("     49493  28787.167   28787   28787.166  28787.166\n"), std::string::npos)
      << out;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(MovingAverage::RunTests(false));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(MovingAverageThreadSafe, ReadersAndWritersShareOneAverage) {
  const auto shared = MovingAverage::ThreadSafe::Create(100);
  ASSERT_TRUE(shared.HasObject());
  EXPECT_EQ(shared->GetWindowSize(), 100);
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&shared] {
      for (int i = 0; i < 3000; ++i) shared->AddSample(7);
    });
  }
  threads.emplace_back([&shared] {
    for (int i = 0; i < 3000; ++i) {
      const int64_t rounded = shared->GetAverageRounded();
      // 0 is seen only before the first sample. Any other value than 7 would mean a read between
      // the steps of an update.
      EXPECT_TRUE(rounded == 0 || rounded == 7) << rounded;
      (void)shared->ToString();
    }
  });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(shared->ToString(), "7.000");
  EXPECT_EQ(shared->DiscardHighLowToString(), "7.000");
  EXPECT_EQ(shared->GetNewestSample(), 7);
  EXPECT_EQ(shared->GetOldestSample(), 7);
  shared->Reset();
  EXPECT_EQ(shared->ToString(), "0.000");
  EXPECT_TRUE(shared->Init(2));
  shared->AddSample(1);
  shared->AddSample(2);
  shared->AddSample(3);
  MovingAverage::Average a;
  shared->GetAverage(&a);
  // The window of 2 holds 2 and 3, an average of 2.5. Discarding needs three samples, so the call
  // below rounds that same 2.5 up to 3.
  EXPECT_EQ(a.whole, 2);
  EXPECT_EQ(a.thousandths, 500);
  EXPECT_EQ(shared->GetAverageDiscardHighLowRounded(), 3);
  shared->UnInit();
  EXPECT_EQ(shared->GetWindowSize(), 0);
}

using MovingAverageDeathTest = testing::Test;

// `EXPECT_DEATH` runs the call in a child process and matches its stderr, so `m` is still usable
// for the second check. GoogleTest runs suites named `*DeathTest` first, ahead of the tests that
// start threads.
TEST_F(MovingAverageDeathTest, NullRecordAborts) {
  MovingAverage m(3);
  EXPECT_DEATH(m.GetAverage(nullptr), "average != NULL");
  EXPECT_DEATH(m.GetAverageDiscardHighLow(nullptr), "average != NULL");
}

}  // namespace
