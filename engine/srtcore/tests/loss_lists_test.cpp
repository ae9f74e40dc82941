#include "srtcore/loss_lists.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <set>
#include <vector>

#include "log_capture.h"
#include "srtcore/packet.h"

namespace {

using srt::SeqNo;

// Losses of a model, kept unwrapped from a base near the end of the number space, so every
// property run crosses the wrap from 0x7FFFFFFF to 0.
struct LossModel {
  static constexpr int64_t kBase = SeqNo::MAX - 300;
  std::set<int64_t> lost;

  static int32_t Seq(int64_t u) { return static_cast<int32_t>((kBase + u) % (int64_t{SeqNo::MAX} + 1)); }
};

TEST(SrtSenderLossList, EdgeCases) {
  srt_test::SrtLogCapture log;
  srt::SenderLossList list(64);
  EXPECT_EQ(3, list.insert(10, 12));
  EXPECT_EQ(3, list.insert(11, 15));  // one record 10..15
  EXPECT_EQ(1, list.insert(16, 16));
  EXPECT_EQ(7, list.lossCount());
  EXPECT_EQ(0, list.insert(12, 14));  // nothing new
  EXPECT_EQ(10, list.takeFirst());
  list.removeThrough(12);
  EXPECT_EQ(4, list.lossCount());  // 13..16
  EXPECT_EQ(13, list.takeFirst());

  srt::SenderLossList refusing(8);
  EXPECT_EQ(0, refusing.insert(-1, 5));
  EXPECT_TRUE(log.Has("IPE: Tried to insert negative seqno -1:5 into sender's loss list. Ignoring."));
  EXPECT_EQ(0, refusing.insert(100, 107));  // a range of capacity numbers
  EXPECT_TRUE(log.Has("IPE: Tried to insert too big range of seqno: 8. Ignoring. seqno 100:107"));
  EXPECT_EQ(0, refusing.insert(5, 4));      // the whole number space
  EXPECT_EQ(1, refusing.insert(100, 100));
  EXPECT_EQ(0, refusing.insert(108, 108));  // capacity after the first record
  EXPECT_TRUE(log.Has("IPE: New loss record is too far from the first record. Ignoring. First "
                      "loss seqno 100, insert seqno 108:108"));
  EXPECT_EQ(1, refusing.insert(107, 107));
  EXPECT_EQ(2, refusing.lossCount());
  EXPECT_EQ(-1, srt::SenderLossList(4).takeFirst());
  EXPECT_THROW(srt::SenderLossList(-1), std::bad_array_new_length);
}

TEST(SrtSenderLossList, BehavesAsASetAcrossTheWrap) {
  const srt_test::QuietSrtLog quiet;
  constexpr int kCapacity = 32;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 random(seed);
    srt::SenderLossList list(kCapacity);
    LossModel model;
    int64_t low = 0;  // nothing below is ever reported again: it was acknowledged
    for (int step = 0; step < 400; ++step) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " step " << step);
      const int action = static_cast<int>(random() % 10);
      if (action < 6) {
        // Within one ring of the lowest number still possible, so no two numbers share a slot.
        const int64_t a = low + random() % (kCapacity - 1);
        const int64_t b = std::min<int64_t>(a + random() % 6, low + kCapacity - 1);
        int added = 0;
        for (int64_t u = a; u <= b; ++u) added += model.lost.insert(u).second ? 1 : 0;
        ASSERT_EQ(added, list.insert(LossModel::Seq(a), LossModel::Seq(b))) << a << ".." << b;
      } else if (action < 8) {
        const int32_t first = list.takeFirst();
        if (model.lost.empty()) {
          ASSERT_EQ(-1, first);
        } else {
          ASSERT_EQ(LossModel::Seq(*model.lost.begin()), first);
          model.lost.erase(model.lost.begin());
        }
      } else {
        const int64_t through = low + random() % 12;
        list.removeThrough(LossModel::Seq(through));
        model.lost.erase(model.lost.begin(), model.lost.upper_bound(through));
        low = std::max(low, through + 1);
      }
      ASSERT_EQ(static_cast<int>(model.lost.size()), list.lossCount());
    }
    // Drained in order, the list gives back exactly the model.
    for (int64_t u : model.lost) ASSERT_EQ(LossModel::Seq(u), list.takeFirst());
    EXPECT_EQ(-1, list.takeFirst());
  }
}

std::vector<int32_t> ExportAll(const srt::ReceiverLossList& list, int limit) {
  std::vector<int32_t> words(static_cast<size_t>(limit) + 2, 0);
  int count = 0;
  list.exportRanges(words.data(), count, limit);
  words.resize(static_cast<size_t>(count));
  return words;
}

TEST(SrtReceiverLossList, EdgeCases) {
  srt_test::SrtLogCapture log;
  srt::ReceiverLossList list(64);
  EXPECT_EQ(3, list.insert(5, 7));
  EXPECT_EQ(2, list.insert(6, 9));  // adjusted to 8..9
  EXPECT_TRUE(log.Has("RCV-LOSS/insert: seqno1=6 too small, adjust to 8"));
  EXPECT_EQ(0, list.insert(3, 4));  // behind the largest: refused
  EXPECT_TRUE(log.Has("RCV-LOSS/insert: (3,4) to be inserted is too small: m_iLargestSeq=9, "
                      "m_iLength=5, m_iHead=0, m_iTail=0 -- REJECTING"));
  EXPECT_EQ(5, list.lossCount());
  EXPECT_TRUE(list.remove(6));
  EXPECT_EQ(4, list.lossCount());
  EXPECT_EQ((std::vector<int32_t>{5, static_cast<int32_t>(0x80000007u), 9}), ExportAll(list, 3));
  EXPECT_EQ((std::vector<int32_t>{5}), ExportAll(list, 2));  // a range is never cut in two
  EXPECT_TRUE(ExportAll(list, 1).empty());

  EXPECT_FALSE(list.remove(9, 7));
  EXPECT_TRUE(list.remove(7, 9));
  EXPECT_EQ(1, list.lossCount());
  EXPECT_EQ(9, list.largestSeq());
  EXPECT_TRUE(list.remove(5));
  EXPECT_EQ(-1, list.largestSeq());  // empty again: forgets the largest
  EXPECT_EQ(-1, list.firstLoss());

  srt::ReceiverLossList singles(64);
  EXPECT_EQ(1, singles.insert(5, 5));
  EXPECT_EQ(1, singles.insert(6, 6));  // a single tail is not extended: two records
  EXPECT_EQ((std::vector<int32_t>{5, 6}), ExportAll(singles, 10));
  EXPECT_EQ(5, singles.removeThrough(5));
  EXPECT_EQ(6, singles.firstLoss());
  // Removing through a number past the last loss leaves that number the largest seen.
  EXPECT_EQ(6, singles.removeThrough(20));
  EXPECT_EQ(-1, singles.firstLoss());
  EXPECT_EQ(20, singles.largestSeq());
  EXPECT_EQ(-1, singles.removeThrough(30));

  // Far ahead of the first loss there is no slot; the list refuses rather than breaks.
  srt::ReceiverLossList small(8);
  EXPECT_EQ(1, small.insert(100, 100));
  EXPECT_EQ(0, small.insert(110, 110));
  EXPECT_EQ(1, small.lossCount());
  // The refused range leaves the largest number where it was: a nearer gap that arrives
  // afterwards is still taken, and reported.
  EXPECT_EQ(100, small.largestSeq());
  EXPECT_EQ(3, small.insert(102, 104));
  EXPECT_EQ((std::vector<int32_t>{100, static_cast<int32_t>(0x80000066u), 104}), ExportAll(small, 10));
}

TEST(SrtReceiverLossList, BehavesAsTheModelAcrossTheWrap) {
  const srt_test::QuietSrtLog quiet;
  constexpr int kCapacity = 32;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 random(seed);
    srt::ReceiverLossList list(kCapacity);
    LossModel model;
    int64_t largest = -1;  // unwrapped; -1 none
    int64_t next = 0;      // where the arriving stream is
    // One number removed as the list does it: the largest seen follows, and an emptied list
    // forgets it.
    auto removeOne = [&](int64_t u) {
      if (largest == -1 || u > largest) largest = u;
      const bool present = model.lost.erase(u) == 1;
      if (present && model.lost.empty()) largest = -1;
      return present;
    };
    for (int step = 0; step < 400; ++step) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " step " << step);
      const int action = static_cast<int>(random() % 10);
      const int64_t first = model.lost.empty() ? next : *model.lost.begin();
      if (action < 4) {
        // A gap in the arriving stream, kept within one ring of the first loss.
        const int64_t a = next + random() % 3;
        const int64_t b = a + random() % 4;
        next = b + 1 + random() % 3;
        if (b >= first + kCapacity) continue;
        int64_t from = a;
        int expected = 0;
        if (largest != -1 && a <= largest) from = largest + 1;
        if (largest != -1 && b <= largest) {
          expected = 0;
        } else {
          largest = b;
          for (int64_t u = from; u <= b; ++u) model.lost.insert(u);
          expected = static_cast<int>(b - from + 1);
        }
        ASSERT_EQ(expected, list.insert(LossModel::Seq(a), LossModel::Seq(b)));
      } else if (action < 8) {
        // A retransmission arrives (or a late original).
        const int64_t u = first + static_cast<int64_t>(random() % 10) - 2;
        if (u < 0) continue;
        const bool present = removeOne(u);
        ASSERT_EQ(present, list.remove(LossModel::Seq(u))) << u;
      } else {
        const int64_t through = first + random() % 8;
        const int32_t expected = model.lost.empty() ? -1 : LossModel::Seq(*model.lost.begin());
        if (!model.lost.empty()) {
          for (int64_t u = *model.lost.begin(); u <= through; ++u) removeOne(u);
        }
        ASSERT_EQ(expected, list.removeThrough(LossModel::Seq(through)));
      }
      ASSERT_EQ(largest == -1 ? -1 : LossModel::Seq(largest), list.largestSeq());
      ASSERT_EQ(static_cast<int>(model.lost.size()), list.lossCount());
      ASSERT_EQ(model.lost.empty() ? -1 : LossModel::Seq(*model.lost.begin()), list.firstLoss());
    }
    // The exported words say the same losses.
    std::vector<int32_t> words = ExportAll(list, 2 * kCapacity + 2);
    std::set<int64_t> exported;
    for (size_t i = 0; i < words.size(); ++i) {
      const int64_t start = (words[i] & 0x7FFFFFFF) - LossModel::kBase;
      const int64_t from = start < 0 ? start + SeqNo::MAX + 1 : start;
      if ((static_cast<uint32_t>(words[i]) & 0x80000000u) == 0) {
        exported.insert(from);
        continue;
      }
      ASSERT_LT(i + 1, words.size());
      const int32_t last = words[++i];
      for (int64_t u = from;; ++u) {
        exported.insert(u);
        if (LossModel::Seq(u) == last) break;
      }
    }
    EXPECT_EQ(model.lost, exported) << "seed " << seed;
  }
}

TEST(SrtDelayedLoss, CutsAndQueue) {
  srt::DelayedLoss record(10, 20, 3);
  EXPECT_EQ(srt::DelayedLoss::UNTOUCHED, record.cutOut(9));
  EXPECT_EQ(srt::DelayedLoss::UNTOUCHED, record.cutOut(21));
  EXPECT_EQ(srt::DelayedLoss::DIVIDED, record.cutOut(15));
  EXPECT_EQ(10, record.lo);
  EXPECT_EQ(srt::DelayedLoss::SHRUNK, record.cutOut(10));
  EXPECT_EQ(11, record.lo);
  EXPECT_EQ(srt::DelayedLoss::SHRUNK, record.cutOut(20));
  EXPECT_EQ(19, record.hi);
  srt::DelayedLoss single(7, 7, 1);
  EXPECT_EQ(srt::DelayedLoss::EMPTIED, single.cutOut(7));

  struct RangeCase {
    int32_t lo, hi;
    srt::DelayedLoss::CutResult result;
    int32_t newLo;
  };
  const RangeCase ranges[] = {
      {25, 30, srt::DelayedLoss::EMPTIED, 10},   // lies after the record
      {1, 5, srt::DelayedLoss::UNTOUCHED, 10},   // before it
      {1, 20, srt::DelayedLoss::EMPTIED, 10},    // covers its end
      {-1, 14, srt::DelayedLoss::SHRUNK, 15},    // up to 14
  };
  for (const RangeCase& c : ranges) {
    srt::DelayedLoss r(10, 20, 0);
    EXPECT_EQ(c.result, r.cutOutRange(c.lo, c.hi)) << c.lo << ".." << c.hi;
    EXPECT_EQ(c.newLo, r.lo);
  }

  std::deque<srt::DelayedLoss> queue;
  queue.emplace_back(10, 20, 4);
  queue.emplace_back(30, 30, 2);
  int32_t countdown = -1;
  EXPECT_TRUE(srt::DelayedLoss::removeFromQueue(queue, 15, &countdown));
  EXPECT_EQ(4, countdown);
  ASSERT_EQ(3u, queue.size());
  EXPECT_EQ(10, queue[0].lo);
  EXPECT_EQ(14, queue[0].hi);
  EXPECT_EQ(16, queue[1].lo);
  EXPECT_EQ(20, queue[1].hi);
  EXPECT_EQ(4, queue[1].countdown);
  EXPECT_TRUE(srt::DelayedLoss::removeFromQueue(queue, 30, &countdown));
  EXPECT_EQ(2, countdown);
  EXPECT_EQ(2u, queue.size());
  EXPECT_FALSE(srt::DelayedLoss::removeFromQueue(queue, 99, &countdown));
  EXPECT_EQ(0, countdown);
}

}  // namespace
