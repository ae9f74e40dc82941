#include "zvmaf/player/zvmaf_player_tables_alone.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using zvmaf::player::TablesAlone;

// Tables alone for the wait are told once; a media packet after that withdraws it, and then
// nothing more is looked at; a media packet before the wait ends it unsaid. Bytes before the
// first table start no wait.
TEST(TablesAlone, TablesWithoutMediaForTheWaitAreToldOnceAndWithdrawnByTheFirstMediaPacket) {
  constexpr int64_t kWait = TablesAlone::kWaitMS;
  using Turn = TablesAlone::Turn;
  struct Step {
    uint64_t tables;
    uint64_t media;
    int64_t atMS;
    Turn turn;
  };
  const struct {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"tables alone, then media",
       {{0, 0, 0, Turn::kNone},
        {0, 0, 5000, Turn::kNone},
        {1, 0, 6000, Turn::kNone},
        {30, 0, 6000 + kWait - 1, Turn::kNone},
        {31, 0, 6000 + kWait, Turn::kTell},
        {60, 0, 6000 + 2 * kWait, Turn::kNone},
        {61, 1, 6000 + 2 * kWait + 1, Turn::kWithdraw},
        {90, 0, 6000 + 4 * kWait, Turn::kNone}}},
      {"media within the wait",
       {{1, 0, 0, Turn::kNone}, {5, 1, kWait - 1, Turn::kNone}, {60, 1, 3 * kWait, Turn::kNone}}},
      {"media with the first tables", {{1, 1, 0, Turn::kNone}, {20, 1, 2 * kWait, Turn::kNone}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TablesAlone rule;
    for (const Step& step : c.steps) {
      EXPECT_EQ(rule.Look(step.tables, step.media, step.atMS), step.turn) << step.atMS;
    }
    EXPECT_TRUE(rule.Done());
  }
}

}  // namespace
