#include "zvmaf/common/zvmaf_timestamp_wallet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

namespace {

using zvmaf::TimeStamp;

constexpr int64_t kMaxStamp = std::numeric_limits<int64_t>::max();

TEST(TimeStampWallet, UpdateKeepsTheNewerStamp) {
  const int64_t kWindow = 60000;
  const struct {
    TimeStamp held, given;
    int64_t window;
    bool replaced;
  } cases[] = {
      {TimeStamp(100000, 1, 1000), TimeStamp(99000, 1, 1000), kWindow, false},
      {TimeStamp(100000, 1, 1000), TimeStamp(30000, 1, 1000), kWindow, true},  // 70 s back.
      {TimeStamp(100000, 1, 1000), TimeStamp(40000, 1, 1000), kWindow, true},  // Exactly 60 s.
      {TimeStamp(100000, 1, 1000), TimeStamp(40001, 1, 1000), kWindow, false},
      {TimeStamp(100000, 1, 1000), TimeStamp(100001, 1, 1000), kWindow, true},
      {TimeStamp(100000, 1, 1000), TimeStamp(9000000, 1, 90000), kWindow, true},  // Same time.
      {TimeStamp(), TimeStamp(5, 1, 1000), kWindow, true},
      {TimeStamp(100000, 1, 1000), TimeStamp(), kWindow, false},
      {TimeStamp(100000, 1, 1000), TimeStamp(5, 0, 1000), 0, false},
      {TimeStamp(100000, 1, 1000), TimeStamp(99000, 1, 1000), 0, true},
      {TimeStamp(kMaxStamp, 1, 1000), TimeStamp(-5, 1, 1000), kMaxStamp, true},  // The jump overflows.
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.held.ToString() + " <- " + c.given.ToString());
    const auto wallet = TimeStamp::Wallet::Create(c.held);
    wallet->Update(c.given, c.window);
    EXPECT_TRUE(wallet->Get().IsIdentical(c.replaced ? c.given : c.held));
  }
  const auto wallet = TimeStamp::Wallet::Create(7, 1, 1000);
  wallet->Update(7, 1000);
  EXPECT_EQ(wallet->GetMS(), 7);
  wallet->Update(8, zvmaf::Quotient(1, 1000), 1000);
  EXPECT_EQ(wallet->GetMS(), 8);
}

TEST(TimeStampWallet, SetGetAndInvalidate) {
  const auto wallet = TimeStamp::Wallet::Create();
  EXPECT_FALSE(wallet->Get().IsValid());
  wallet->SetMS(250);
  TimeStamp out;
  wallet->Get(out);
  EXPECT_TRUE(out.IsIdentical(250, 1, 1000));
  wallet->SetIfValid(TimeStamp());
  EXPECT_EQ(wallet->GetMS(), 250);
  wallet->SetIfValid(90, 1, 90000);
  EXPECT_EQ(wallet->GetMS(), 1);
  wallet->Set(TimeStamp(5, 0, 0));  // Set stores even an invalid stamp.
  EXPECT_TRUE(wallet->Get().IsIdentical(5, 0, 0));
  wallet->Set(3, zvmaf::Quotient(1, 1));
  EXPECT_EQ(wallet->GetMS(), 3000);
  wallet->InValidate();
  EXPECT_TRUE(wallet->Get().IsIdentical(TimeStamp()));
  zvmaf::SharedPointer<TimeStamp::Wallet> made;
  EXPECT_TRUE(TimeStamp::Wallet::Create(made, TimeStamp(4, 1, 1000)));
  EXPECT_EQ(made->GetMS(), 4);
}

// Stands for a media sample or description: it names its primary stamp, or none.
struct SampleWithStamp {
  const TimeStamp* stamp;
  const TimeStamp* GetTimeStamp() const { return stamp; }
};

TEST(TimeStampWallet, TakesTheSamplesPrimaryStampOrNone) {
  const TimeStamp pts(90000, 1, 90000);
  const SampleWithStamp withStamp{&pts};
  const SampleWithStamp without{nullptr};

  EXPECT_EQ(TimeStamp::Wallet::Create(withStamp)->GetMS(), 1000);
  EXPECT_FALSE(TimeStamp::Wallet::Create(without)->Get().IsValid());
  zvmaf::SharedPointer<TimeStamp::Wallet> made;
  EXPECT_TRUE(TimeStamp::Wallet::Create(made, withStamp));

  const auto wallet = TimeStamp::Wallet::Create(TimeStamp(500, 1, 1000));
  wallet->SetIfValid(without);
  EXPECT_EQ(wallet->GetMS(), 500);
  wallet->Update(without, 10000);
  EXPECT_EQ(wallet->GetMS(), 500);
  wallet->Update(withStamp, 10000);
  EXPECT_EQ(wallet->GetMS(), 1000);
  wallet->Set(without);
  EXPECT_FALSE(wallet->Get().IsValid());
  wallet->SetIfValid(withStamp);
  EXPECT_EQ(wallet->GetMS(), 1000);
}

TEST(TimeStampWallet, ConcurrentUpdatesNeverLoseTheNewest) {
  const auto wallet = TimeStamp::Wallet::Create();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&wallet, t] {
      for (int64_t i = 0; i < 2000; ++i) {
        wallet->Update(TimeStamp(i * 4 + t, 1, 1000), 1000000);
        (void)wallet->GetMS();
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(wallet->GetMS(), 1999 * 4 + 3);
}

}  // namespace
