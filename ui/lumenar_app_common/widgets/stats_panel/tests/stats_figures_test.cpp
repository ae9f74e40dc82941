// The statistics figures' texts, whatever the process's locale.
#include <gtest/gtest.h>

#include <QLocale>

#include <cmath>
#include <limits>

#include "stats_figures.h"

using namespace lumenar;

// Units that are zero are left out, except that zero itself reads "0s"; negative input reads
// "N/A". 694861 is 604800 + 86400 + 3600 + 60 + 1, one of each unit.
TEST(StatsText, Durations) {
  const std::pair<int64_t, const char*> cases[] = {
      {3725, "1h, 2min, 5s"}, {86400, "1d"},           {0, "0s"},       {59, "59s"},
      {60, "1min"},          {694861, "1w, 1d, 1h, 1min, 1s"}, {1209600, "2w"}, {-1, "N/A"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(stats_text::duration(seconds), text) << seconds;
}

// Finite decimals become a power-of-ten fraction and are reduced: 2.35 is 235/100, hence 47/20.
// Repeating ones such as 16.0 / 9.0 must still come out as the short ratio.
TEST(StatsText, AspectRatiosAsReducedFractions) {
  const std::pair<double, const char*> cases[] = {
      {16.0 / 9.0, "16/9"}, {1.77777, "177777/100000"}, {4.0 / 3.0, "4/3"}, {1.7777, "17777/10000"},
      {2.0, "2"},           {2.35, "47/20"},            {0.0, "0"},
      {std::numeric_limits<double>::infinity(), "N/A"}, {std::nan(""), "N/A"},
  };
  for (const auto& [ratio, text] : cases) EXPECT_EQ(stats_text::aspectRatio(ratio), text) << ratio;
}

TEST(StatsText, NumbersFollowNoLocale) {
  const QLocale before;
  // German swaps the roles of comma and point, so a text that went through the default locale
  // would differ from those expected below.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(stats_text::displayRate(16000), "62.50");
  EXPECT_EQ(stats_text::displayRate(40000), "25.00");
  EXPECT_EQ(stats_text::displayRate(0), "Infinity");
  EXPECT_EQ(stats_text::displayRate(-40000), "-25.00");
  EXPECT_EQ(stats_text::grouped(1234567), "1,234,567");
  EXPECT_EQ(stats_text::grouped(-1), "-1");
  EXPECT_EQ(stats_text::grouped(999), "999");
  // Halves away from zero, not to the nearest even digit.
  EXPECT_EQ(stats_text::fixed(0.125, 2), "0.13");
  // 0.125 is exact in binary, so this is a true tie.
  EXPECT_EQ(stats_text::fixed(-0.125, 2), "-0.13");
  EXPECT_EQ(stats_text::fixed(2.5, 0), "3");
  EXPECT_EQ(stats_text::fixed(120, 1), "120.0");
  // A negative value that rounds to zero loses its sign.
  EXPECT_EQ(stats_text::fixed(-0.001, 1), "0.0");
  // The default locale is process-wide and would leak into later tests.
  QLocale::setDefault(before);
}

TEST(StatsText, NameTablesAndRtt) {
  EXPECT_EQ(stats_text::engineState(0), "Unset");
  EXPECT_EQ(stats_text::engineState(3), "Paused");
  EXPECT_EQ(stats_text::srtState(2), "Connected");
  EXPECT_EQ(stats_text::srtState(4), "Closing");
  EXPECT_EQ(stats_text::srtMode(3), "Rendezvous");
  EXPECT_EQ(stats_text::srtMode(9), "9");  // a value the table lacks shows its number
  EXPECT_EQ(stats_text::rtt(0), "< 1 ms");
  EXPECT_EQ(stats_text::rtt(12), "12 ms");
  // Just 0 gets the special text; a negative value is printed as it is.
  EXPECT_EQ(stats_text::rtt(-1), "-1 ms");
}
