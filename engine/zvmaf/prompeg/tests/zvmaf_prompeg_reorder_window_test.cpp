// The reorder window on bytes alone, with the time given by hand: what it puts back in order,
// when it gives a gap up, and how it follows a sender that starts again.
#include "zvmaf/prompeg/zvmaf_prompeg_reorder_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "zvmaf_prompeg_fec_stream.h"

namespace {

using zvmaf::prompeg::ReorderWindow;
using zvmaf_prompeg_test::FecStream;
using zvmaf_prompeg_test::SnOf;
using Taken = ReorderWindow::Taken;

constexpr int64_t kHoldMS = ReorderWindow::kHoldMS;
constexpr uint16_t kCapacity = static_cast<uint16_t>(ReorderWindow::kCapacity);

// A window whose output is kept: the bytes of each datagram and where they were.
struct Collector {
  Collector()
      : window([this](const uint8_t* data, size_t size, uint64_t) {
          out.emplace_back(data, data + size);
          where.push_back(data);
        }) {}
  Taken Push(uint16_t sn, int64_t nowMS = 0) {
    sent.push_back(FecStream::MakeMedia(sn, 188));
    return window.Push(sent.back().data(), sent.back().size(), nowMS);
  }
  std::vector<uint16_t> Sns() const {
    std::vector<uint16_t> sns;
    for (const auto& p : out) sns.push_back(SnOf(p));
    return sns;
  }

  std::vector<std::vector<uint8_t>> sent;
  std::vector<std::vector<uint8_t>> out;
  std::vector<const uint8_t*> where;
  ReorderWindow window;
};

std::vector<uint16_t> SnRun(uint16_t first, size_t count) {
  std::vector<uint16_t> sns;
  for (size_t i = 0; i < count; ++i) sns.push_back(static_cast<uint16_t>(first + i));
  return sns;
}

// Arrival orders of 40 datagrams with nothing lost: whatever the window is given comes out
// once, in order and byte for byte, as soon as nothing before it is missing; in-order
// datagrams go on as they came, not copied.
TEST(PromPegReorderWindow, PutsSwappedAndShiftedDatagramsBackInOrder) {
  const struct {
    const char* name;
    uint16_t first;
    // Each entry: the index of the datagram that arrives next.
    std::vector<int> arrivals;
  } cases[] = {
      {"in order", 1000, {}},
      {"a pair swapped", 1000, {0, 1, 3, 2, 4}},
      {"one place later", 1000, {0, 2, 1, 3}},
      {"two places later", 1000, {0, 2, 3, 1, 4}},
      {"three places later", 1000, {0, 2, 3, 4, 1, 5}},
      {"overlapping moves", 1000, {0, 2, 4, 1, 5, 3, 7, 8, 6, 10, 9, 11}},
      {"the window's whole span late", 1000, [] {
         std::vector<int> a{0};
         for (int i = 2; i <= kCapacity; ++i) a.push_back(i);
         a.push_back(1);
         return a;
       }()},
      {"across the wrap", 65533, {0, 1, 3, 4, 2, 6, 5, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Collector w;
    std::vector<int> arrivals = c.arrivals;
    const int count = 40;
    for (int i = static_cast<int>(arrivals.size()); i < count; ++i) arrivals.push_back(i);
    for (int index : arrivals) w.Push(static_cast<uint16_t>(c.first + index));
    EXPECT_EQ(SnRun(c.first, count), w.Sns());
    EXPECT_EQ(0u, w.window.Held());
    EXPECT_EQ(0u, w.window.Lost());
    EXPECT_EQ(-1, w.window.MSUntilNextDue(0));
    for (size_t i = 0; i < w.out.size(); ++i) {
      const auto& sent = w.sent[static_cast<size_t>(std::find(arrivals.begin(), arrivals.end(), static_cast<int>(i)) -
                                                    arrivals.begin())];
      ASSERT_TRUE(sent == w.out[i]) << "bytes of " << i;
    }
    if (c.arrivals.empty()) {
      for (size_t i = 0; i < w.out.size(); ++i) EXPECT_EQ(w.sent[i].data(), w.where[i]);
    }
  }
}

// A gap that is not filled goes once the datagram that has waited longest has waited the
// hold time, or once a datagram comes that the window cannot hold beside the gap; a packet
// that comes after its gap went is late, and goes on as it came.
TEST(PromPegReorderWindow, GivesUpAGapWhenItsTimeIsUpOrTheWindowIsFull) {
  {
    SCOPED_TRACE("time");
    Collector w;
    for (uint16_t sn : {100, 101, 102}) EXPECT_EQ(Taken::kReleased, w.Push(sn, 0));
    EXPECT_EQ(Taken::kHeld, w.Push(104, 10));
    EXPECT_EQ(Taken::kHeld, w.Push(105, 60));
    EXPECT_EQ(kHoldMS - 30, w.window.MSUntilNextDue(40));
    w.window.ReleaseDue(10 + kHoldMS - 1);
    EXPECT_EQ(SnRun(100, 3), w.Sns());
    w.window.ReleaseDue(10 + kHoldMS);
    EXPECT_EQ((std::vector<uint16_t>{100, 101, 102, 104, 105}), w.Sns());
    EXPECT_EQ(1u, w.window.Lost());
    EXPECT_EQ(-1, w.window.MSUntilNextDue(10 + kHoldMS));
    EXPECT_EQ(Taken::kLate, w.Push(103, 400));
    EXPECT_EQ(Taken::kReleased, w.Push(106, 400));
    EXPECT_EQ((std::vector<uint16_t>{100, 101, 102, 104, 105, 103, 106}), w.Sns());
  }
  {
    SCOPED_TRACE("two gaps, each on its own time");
    Collector w;
    w.Push(200, 0);
    w.Push(202, 0);
    w.Push(204, 100);
    w.window.ReleaseDue(kHoldMS);
    EXPECT_EQ((std::vector<uint16_t>{200, 202}), w.Sns());
    EXPECT_EQ(100, w.window.MSUntilNextDue(kHoldMS));
    w.window.ReleaseDue(100 + kHoldMS);
    EXPECT_EQ((std::vector<uint16_t>{200, 202, 204}), w.Sns());
    EXPECT_EQ(2u, w.window.Lost());
  }
  {
    SCOPED_TRACE("full");
    Collector w;
    w.Push(300);
    for (uint16_t sn = 302; sn < 301 + kCapacity; ++sn) EXPECT_EQ(Taken::kHeld, w.Push(sn));
    EXPECT_EQ(SnRun(300, 1), w.Sns());
    EXPECT_EQ(Taken::kReleased, w.Push(static_cast<uint16_t>(301 + kCapacity)));
    std::vector<uint16_t> expected = SnRun(300, kCapacity + 2);
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(expected, w.Sns());
    EXPECT_EQ(1u, w.window.Lost());
  }
  {
    SCOPED_TRACE("a gap wider than the window");
    Collector w;
    w.Push(400);
    w.Push(402);
    EXPECT_EQ(Taken::kHeld, w.Push(400 + 200));
    EXPECT_EQ((std::vector<uint16_t>{400, 402}), w.Sns());
    EXPECT_EQ(Taken::kReleased, w.Push(static_cast<uint16_t>(400 + 200 - kCapacity + 1)));
    EXPECT_EQ(1u, w.window.Held());
    w.window.ReleaseAll();
    EXPECT_EQ((std::vector<uint16_t>{400, 402, 400 + 200 - kCapacity + 1, 400 + 200}), w.Sns());
    EXPECT_EQ(197u, w.window.Lost());
  }
  {
    SCOPED_TRACE("the end of the stream");
    Collector w;
    for (uint16_t sn : {65534, 0, 2, 1, 5}) w.Push(sn);
    w.window.ReleaseAll();
    EXPECT_EQ((std::vector<uint16_t>{65534, 0, 1, 2, 5}), w.Sns());
    EXPECT_EQ(3u, w.window.Lost());
  }
}

// A datagram far from the sequence waits for a second one near it: together they are a
// sender that started again, and what waited of the old sequence goes first; alone it is a
// stray and is dropped. A copy of a waiting datagram is dropped, a copy of one that went on
// is late, and what is not RTP goes on as it came.
TEST(PromPegReorderWindow, FollowsASenderThatStartsAgainAndDropsAStray) {
  {
    SCOPED_TRACE("a jump ahead, confirmed");
    Collector w;
    w.Push(10);
    w.Push(12);
    EXPECT_EQ(Taken::kCandidate, w.Push(9000));
    EXPECT_EQ(Taken::kJumped, w.Push(9001));
    EXPECT_EQ(Taken::kReleased, w.Push(9002));
    EXPECT_EQ((std::vector<uint16_t>{10, 12, 9000, 9001, 9002}), w.Sns());
  }
  {
    SCOPED_TRACE("a jump back, its first two swapped");
    Collector w;
    w.Push(5000);
    EXPECT_EQ(Taken::kCandidate, w.Push(3001));
    EXPECT_EQ(Taken::kJumped, w.Push(3000));
    EXPECT_EQ(Taken::kReleased, w.Push(3002));
    EXPECT_EQ((std::vector<uint16_t>{5000, 3000, 3001, 3002}), w.Sns());
  }
  {
    SCOPED_TRACE("a stray");
    Collector w;
    w.Push(700);
    EXPECT_EQ(Taken::kCandidate, w.Push(40000));
    EXPECT_EQ(Taken::kReleased, w.Push(701));
    EXPECT_EQ(Taken::kCandidate, w.Push(701 - 150));
    EXPECT_EQ(Taken::kReleased, w.Push(702));
    EXPECT_EQ(SnRun(700, 3), w.Sns());
  }
  {
    SCOPED_TRACE("copies");
    Collector w;
    w.Push(800);
    EXPECT_EQ(Taken::kHeld, w.Push(802));
    EXPECT_EQ(Taken::kDuplicate, w.Push(802));
    EXPECT_EQ(Taken::kLate, w.Push(800));
    EXPECT_EQ(Taken::kReleased, w.Push(801));
    EXPECT_EQ((std::vector<uint16_t>{800, 800, 801, 802}), w.Sns());
  }
  {
    SCOPED_TRACE("not RTP");
    Collector w;
    w.Push(900);
    w.Push(902);
    const std::vector<std::vector<uint8_t>> others = {
        {0x80, 33, 3, 133}, std::vector<uint8_t>(1501, 0x80), [] {
          auto v1 = FecStream::MakeMedia(901, 188);
          v1[0] = 0x40;
          return v1;
        }()};
    for (const auto& bytes : others) EXPECT_EQ(Taken::kPassed, w.window.Push(bytes.data(), bytes.size(), 0));
    ASSERT_EQ(4u, w.out.size());
    EXPECT_TRUE(w.out[1] == others[0] && w.out[2] == others[1] && w.out[3] == others[2]);
    EXPECT_EQ(1u, w.window.Held());
  }
}

}  // namespace
