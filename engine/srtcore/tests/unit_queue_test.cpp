/*
 * Exercises the receive unit pool from the caller's side: ask for a free unit, mark it taken,
 * release it later. The cases cover the growth threshold, the order in which the scan comes back
 * to released units, a long random mix of takes and releases, and a pool with no units. Asking
 * reserves nothing, so the tests mark a unit before they expect a different one.
 */
#include "srtcore/unit_queue.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "log_capture.h"

namespace {

TEST(SrtUnitQueue, GrowsABlockWhenMoreThanNineInTenAreTaken) {
  // The two counts sit on either side of the limit: 115 * 10 = 1150 does not exceed 128 * 9 =
  // 1152, while 1160 does.
  for (const int taken : {115, 116}) {
    srt::CUnitQueue pool(128, 1500);
    std::vector<srt::Unit*> units;
    for (int i = 0; i < taken; ++i) {
      srt::Unit* unit = pool.getNextAvailUnit();
      ASSERT_NE(nullptr, unit);
      pool.markTaken(unit);
      units.push_back(unit);
    }
    EXPECT_EQ(128, pool.size()) << "before, with " << taken;
    ASSERT_NE(nullptr, pool.getNextAvailUnit());
    EXPECT_EQ(taken == 116 ? 256 : 128, pool.size()) << taken << " taken";  // 116 * 10 > 128 * 9
    EXPECT_EQ(taken, pool.takenCount());
    for (srt::Unit* unit : units) pool.releaseUnit(unit);
    EXPECT_EQ(0, pool.takenCount());
  }
}

TEST(SrtUnitQueue, HandsOutFreeUnitsOfItsBuffers) {
  srt::CUnitQueue pool(4, 100);
  srt::Unit* first = pool.getNextAvailUnit();
  ASSERT_NE(nullptr, first);
  // Not stored by a buffer yet, so the same unit again.
  EXPECT_EQ(first, pool.getNextAvailUnit());
  EXPECT_EQ(100u, first->packet.GetCapacity());
  pool.markTaken(first);
  srt::Unit* second = pool.getNextAvailUnit();
  ASSERT_NE(nullptr, second);
  EXPECT_NE(first, second);
  // Payloads of one block lie back to back in a single buffer, so neighbours are one unit size
  // apart.
  EXPECT_EQ(100, second->packet.GetPayload() - first->packet.GetPayload());
  pool.markTaken(second);
  pool.releaseUnit(first);
  // The scan goes on from where it stands and comes round to the released unit.
  std::set<srt::Unit*> seen;
  // The scan stands at the second unit, so these takes give the third, the fourth and then, after
  // the turn, the first.
  for (int i = 0; i < 3; ++i) {
    srt::Unit* unit = pool.getNextAvailUnit();
    ASSERT_NE(nullptr, unit);
    EXPECT_FALSE(unit->taken.load());
    pool.markTaken(unit);
    seen.insert(unit);
  }
  EXPECT_EQ(1u, seen.count(first));
  EXPECT_EQ(4, pool.takenCount());
  EXPECT_EQ(4, pool.size());
  // Every unit taken: the pool grows rather than gives none.
  srt::Unit* grown = pool.getNextAvailUnit();
  ASSERT_NE(nullptr, grown);
  EXPECT_EQ(8, pool.size());
  EXPECT_FALSE(grown->taken.load());
}

TEST(SrtUnitQueue, NeverHandsOutATakenUnit) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    std::mt19937 random(seed);
    srt::CUnitQueue pool(8, 16);
    std::vector<srt::Unit*> held;
    for (int step = 0; step < 500; ++step) {
      if (held.empty() || random() % 3 != 0) {
        srt::Unit* unit = pool.getNextAvailUnit();
        ASSERT_NE(nullptr, unit);
        ASSERT_FALSE(unit->taken.load()) << "seed " << seed << " step " << step;
        pool.markTaken(unit);
        held.push_back(unit);
      } else {
        const size_t at = random() % held.size();
        pool.releaseUnit(held[at]);
        held.erase(held.begin() + static_cast<long>(at));
      }
      ASSERT_EQ(static_cast<int>(held.size()), pool.takenCount());
      // Growth keeps at least one unit in ten free.
      ASSERT_GE(pool.size() * 9, pool.takenCount() * 10 - 10 * 9);
    }
    for (srt::Unit* unit : held) pool.releaseUnit(unit);
  }
}

TEST(SrtUnitQueue, AnEmptyPoolHasNothingToGive) {
  srt_test::SrtLogCapture log;
  srt::CUnitQueue pool(0, 16);
  // With no units 0 * 10 > 0 * 9 is false, so no growth is tried and the capacity check returns
  // null.
  EXPECT_EQ(nullptr, pool.getNextAvailUnit());
  EXPECT_TRUE(log.Has("CUnitQueue: No free units to take. Capacity0."));
}

}  // namespace
