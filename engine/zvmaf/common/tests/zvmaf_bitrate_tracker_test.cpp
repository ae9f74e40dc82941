#include "zvmaf/common/zvmaf_bitrate_tracker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "zvmaf_manual_clock.h"

namespace {

using zvmaf::BitRateTracker;
using zvmaf::SharedPointer;
using Collection = zvmaf::BitRateTracker::Collection;

SharedPointer<BitRateTracker> MakeTracker(const char* name) {
  SharedPointer<BitRateTracker> tracker;
  EXPECT_TRUE(BitRateTracker::Create(tracker, name));
  return tracker;
}

TEST(BitRateTracker, WindowBookkeeping) {
  const struct {
    const char* what;
    BitRateTracker::WindowReading reading;
    int64_t rate;
    bool restartFirst, restartSecond, overflow;
  } cases[] = {
      // Both windows 2 s old over 250,000 bytes: 1 Mbit/s, and the second one starts over.
      {"both full", {250000, 2000000, 0, 2000000, 0, 1, 0}, 1000000, false, true, false},
      // Half a second later without new bytes: 800,000 and 0 average to 400,000.
      {"staggered", {250000, 2500000, 0, 500000, 250000, 1, 0}, 400000, true, false, false},
      {"young", {1000, 100, 1000, 100, 1000, 1, 0}, 0, false, false, false},
      {"zero age", {1000, 0, 0, 100, 0, 1, 0}, 0, false, false, false},
      {"first clock back", {1000, -5, 0, 100, 0, 1, 0}, 0, true, false, false},
      {"second clock back", {1000, 100, 0, -5, 0, 1, 0}, 0, false, true, false},
      {"first mark past total", {1000, 100, 2000, 100, 0, 1, 0}, 0, true, false, true},
      {"second mark past total", {1000, 100, 0, 100, 2000, 1, 0}, 0, false, true, true},
      // A window younger than the minimum age is left out.
      {"first too young", {1000, 1000000, 500, 4000000, 0, 10, 2}, 2000, false, false, false},
      {"second too young", {1000, 4000000, 0, 1000000, 500, 10, 2}, 2000, false, false, false},
      {"huge totals", {std::numeric_limits<int64_t>::max(), 1, 0, 1, 0, 1, 0},
       std::numeric_limits<int64_t>::max(), false, false, false},
  };
  for (const auto& c : cases) {
    const auto d = BitRateTracker::EvaluateWindows(c.reading);
    EXPECT_EQ(d.bitsPerSecond, c.rate) << c.what;
    EXPECT_EQ(d.restartFirst, c.restartFirst) << c.what;
    EXPECT_EQ(d.restartSecond, c.restartSecond) << c.what;
    EXPECT_EQ(d.firstOverflow || d.secondOverflow, c.overflow) << c.what;
  }
}

// The windows in time: on a clock the test moves, the rate follows the bytes and the ages of
// the two windows exactly.
TEST(BitRateTracker, RateFollowsTheGivenClock) {
  const auto clock = zvmaf_test::ManualClock::Create();
  SharedPointer<BitRateTracker> tracker;
  ASSERT_TRUE(BitRateTracker::Create(tracker, "clocked", SharedPointer<zvmaf::Clock>(clock)));
  EXPECT_TRUE(tracker->AddBytes(0));  // Both windows start here.
  clock->AdvanceMS(1000);
  EXPECT_TRUE(tracker->AddBytes(125000));
  clock->AdvanceMS(1000);
  EXPECT_TRUE(tracker->AddBytes(125000));
  EXPECT_EQ(tracker->GetBitRate(), 1000000);  // And the second window starts over.
  clock->AdvanceMS(500);
  EXPECT_EQ(tracker->GetBitRate(), 400000);   // 800,000 and 0 averaged.
  EXPECT_EQ(tracker->GetSecondsSinceLastAdd(), 0);
  clock->AdvanceMS(2100);
  EXPECT_EQ(tracker->GetSecondsSinceLastAdd(), 2);
}

TEST(BitRateTracker, NewTrackerAndCounting) {
  const auto t = MakeTracker("in");
  EXPECT_EQ(t->GetBitRate(), 0);
  EXPECT_EQ(t->GetBitRateText(), "0(bps)");
  EXPECT_EQ(t->GetCount(), 0);
  EXPECT_EQ(t->GetTotalBytes(), 0);
  EXPECT_EQ(t->GetBitRate(static_cast<std::string*>(nullptr)), -1);
  EXPECT_FALSE(t->IsCollection());
  EXPECT_EQ(t->GetCollection(), nullptr);

  EXPECT_TRUE(t->AddBytes(1000));
  EXPECT_EQ(t->GetCount(), 1);
  EXPECT_EQ(t->GetTotalBytes(), 1000);
  std::string text;
  EXPECT_EQ(t->GetBitRate(text), 0);  // Nothing arrived since both windows started.
  EXPECT_EQ(text, "0(bps)");
  EXPECT_TRUE(t->AddBytes(500, 0));
  EXPECT_TRUE(t->AddBytes(500, -3));
  EXPECT_EQ(t->GetCount(), 1);
  EXPECT_EQ(t->GetTotalBytes(), 2000);
  EXPECT_TRUE(t->AddBytes(10, 4));
  EXPECT_EQ(t->GetCount(), 5);
  EXPECT_GE(t->GetSecondsSinceLastAdd(), 0);
  EXPECT_GE(t->GetBitRate(), 0);

  EXPECT_TRUE(t->Reset());
  EXPECT_EQ(t->GetCount(), 0);
  EXPECT_EQ(t->GetTotalBytes(), 0);
  EXPECT_EQ(t->GetName(), "in");
}

TEST(BitRateTracker, TotalPastTheLargestValueStartsOver) {
  const auto t = MakeTracker("big");
  EXPECT_TRUE(t->AddBytes(std::numeric_limits<int64_t>::max() - 5));
  testing::internal::CaptureStderr();
  EXPECT_TRUE(t->AddBytes(10));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("AddBytes(): Overflow Detected.\n"), std::string::npos) << err;
  EXPECT_EQ(t->GetTotalBytes(), 0);
  EXPECT_EQ(t->GetCount(), 0);
  EXPECT_EQ(t->GetBitRate(), 0);
  EXPECT_TRUE(t->AddBytes(10));
  EXPECT_EQ(t->GetTotalBytes(), 10);
}

TEST(BitRateTracker, RateText) {
  const struct {
    int64_t rate;
    const char* text;
  } cases[] = {{-5, "0(bps)"},           {0, "0(bps)"},           {999, "999(bps)"},
               {1000, "1.00(kbps)"},      {1500, "1.50(kbps)"},    {999999, "1000.00(kbps)"},
               {1000000, "1.00(mbps)"},   {2500000, "2.50(mbps)"}, {1234567890, "1234.57(mbps)"}};
  for (const auto& c : cases) {
    EXPECT_EQ(BitRateTracker::BitRateToString(c.rate), c.text);
    std::string out = "old";
    BitRateTracker::BitRateToString(&out, c.rate);
    EXPECT_EQ(out, c.text);
  }
  BitRateTracker::BitRateToString(static_cast<std::string*>(nullptr), 5);  // Ignored.
}

TEST(BitRateTracker, NamesAndDescriptions) {
  const auto t = MakeTracker(nullptr);
  EXPECT_EQ(t->ToString(), "::zvmaf::BitRateTracker(): ");
  EXPECT_TRUE(t->SetName("x"));
  EXPECT_EQ(t->ToString(), "::zvmaf::BitRateTracker(): x");
  EXPECT_TRUE(t->SetName(std::string()));
  EXPECT_EQ(t->ToString(), "::zvmaf::BitRateTracker(): ");
  std::string name = "old";
  EXPECT_TRUE(t->GetName(name));
  EXPECT_EQ(name, "");

  const auto a = MakeTracker("a");
  const auto b = MakeTracker("b");
  SharedPointer<Collection> out;
  EXPECT_TRUE(Collection::Create(out, "out", a, b, false));
  EXPECT_TRUE(out->IsCollection());
  EXPECT_EQ(out->GetCollection(), out.Get());
  EXPECT_EQ(out->ToString(),
            "::zvmaf::BitRateTracker::Collection(): out\n  ::zvmaf::BitRateTracker(): a\n"
            "  ::zvmaf::BitRateTracker(): b");
  SharedPointer<Collection> outer;
  EXPECT_TRUE(Collection::Create(outer, std::string("outer"), SharedPointer<BitRateTracker>(out),
                                 false));
  EXPECT_EQ(outer->ToString(),
            "::zvmaf::BitRateTracker::Collection(): outer\n"
            "  ::zvmaf::BitRateTracker::Collection(): out\n  ::zvmaf::BitRateTracker(): a\n"
            "  ::zvmaf::BitRateTracker(): b");
  SharedPointer<Collection> bare;
  EXPECT_TRUE(Collection::Create(bare));
  EXPECT_EQ(bare->ToString(), "::zvmaf::BitRateTracker::Collection(): ");
}

TEST(BitRateTrackerCollection, CreationWithoutMembers) {
  const SharedPointer<BitRateTracker> none;
  SharedPointer<Collection> out;
  EXPECT_TRUE(Collection::Create(out, "keep"));
  EXPECT_FALSE(Collection::Create(out, "c", none, false));
  EXPECT_FALSE(out.HasObject());
  EXPECT_TRUE(Collection::Create(out, "c", none, true));
  ASSERT_TRUE(out.HasObject());
  EXPECT_EQ(out->GetSize(), 0);

  SharedPointer<BitRateTracker> asBase;
  EXPECT_FALSE(Collection::Create(asBase, nullptr, BitRateTracker::TrackerList{none, none}, false));
  EXPECT_FALSE(asBase.HasObject());
  EXPECT_TRUE(Collection::Create(asBase, "base", MakeTracker("m"), false));
  ASSERT_TRUE(asBase.HasObject());
  ASSERT_TRUE(asBase->IsCollection());
  EXPECT_EQ(asBase->GetCollection()->GetSize(), 1);
  EXPECT_TRUE(Collection::Create(asBase, "empty"));
  EXPECT_TRUE(asBase->IsCollection());
}

TEST(BitRateTrackerCollection, FansOutBytesAndResets) {
  const auto x = MakeTracker("x");
  const auto y = MakeTracker("y");
  SharedPointer<Collection> all;
  ASSERT_TRUE(Collection::Create(all, "all", BitRateTracker::TrackerList{x, y}, false));
  all->Add(SharedPointer<BitRateTracker>());  // Ignored.
  EXPECT_EQ(all->GetSize(), 2);

  EXPECT_TRUE(all->AddBytes(100));
  EXPECT_TRUE(all->AddBytes(50, 3));
  for (const auto& t : {SharedPointer<BitRateTracker>(all), x, y}) {
    EXPECT_EQ(t->GetTotalBytes(), 150) << t->GetName();
    EXPECT_EQ(t->GetCount(), 4) << t->GetName();
  }
  x->AddBytes(1000);
  EXPECT_EQ(all->GetTotalBytes(), 150);
  EXPECT_EQ(x->GetTotalBytes(), 1150);

  BitRateTracker::TrackerList members;
  EXPECT_TRUE(all->GetTrackers(members));
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members.front().Get(), x.Get());

  EXPECT_TRUE(all->Reset());
  EXPECT_EQ(all->GetTotalBytes(), 0);
  EXPECT_EQ(x->GetTotalBytes(), 0);
  EXPECT_EQ(y->GetCount(), 0);
  EXPECT_GE(x->GetSecondsSinceLastAdd(), 0);
}

TEST(BitRateTrackerCollection, ConcurrentFeedsKeepExactTotals) {
  const auto x = MakeTracker("x");
  SharedPointer<Collection> all;
  ASSERT_TRUE(Collection::Create(all, "all", x, false));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&all, &x] {
      for (int i = 0; i < 2000; ++i) {
        all->AddBytes(3);
        x->AddBytes(1);
        (void)all->GetBitRate();
        (void)x->GetBitRateText();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(all->GetTotalBytes(), 4 * 2000 * 3);
  EXPECT_EQ(x->GetTotalBytes(), 4 * 2000 * 4);
  EXPECT_EQ(x->GetCount(), 4 * 2000 * 2);
}

}  // namespace
