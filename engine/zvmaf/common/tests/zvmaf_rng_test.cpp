#include "zvmaf/common/zvmaf_rng.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using zvmaf::RNG;

TEST(RNG, FullRangeDrawsAreRawEngineOutputs) {
  // The standard's check value: the 10000th output of a default-seeded 64-bit twister.
  RNG rng(5489);
  uint64_t value = 0;
  for (int i = 0; i < 10000; ++i) {
    value = rng.RandU64(0, UINT64_MAX);
  }
  EXPECT_EQ(value, 9981545732273789042ull);

  RNG seeded(42);
  std::mt19937_64 reference(42);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(seeded.RandS64(INT64_MAX, INT64_MIN),
              static_cast<int64_t>(static_cast<uint64_t>(INT64_MIN) + reference()));
  }
}

TEST(RNG, BoundedDrawsMatchTheStandardUniformDistribution) {
  const struct {
    uint64_t lo, hi;
  } ranges[] = {{10, 1009}, {0, 1}, {0, (1ull << 63) + 12345}, {5, 5}, {0, UINT64_MAX - 1}};
  for (const auto& r : ranges) {
    RNG rng(7);
    std::mt19937_64 engine(7);
    std::uniform_int_distribution<uint64_t> reference(r.lo, r.hi);
    for (int i = 0; i < 2000; ++i) {
      ASSERT_EQ(rng.RandU64(r.hi, r.lo), reference(engine)) << r.lo << ".." << r.hi << " #" << i;
    }
  }
}

TEST(RNG, EveryWidthStaysWithinItsBoundsInEitherOrder) {
  RNG rng(1);
  std::set<int> seenS8;
  std::set<unsigned> seenU8;
  for (int i = 0; i < 2000; ++i) {
    EXPECT_EQ(rng.RandU8(7, 7), 7);
    const uint8_t u8 = rng.RandU8(200, 10);
    EXPECT_TRUE(u8 >= 10 && u8 <= 200) << +u8;
    const int8_t s8 = rng.RandS8(5, -5);
    EXPECT_TRUE(s8 >= -5 && s8 <= 5) << +s8;
    seenS8.insert(s8);
    seenU8.insert(rng.RandU8(255, 252));
    const int16_t s16 = rng.RandS16(INT16_MIN, INT16_MIN + 2);
    EXPECT_TRUE(s16 >= INT16_MIN && s16 <= INT16_MIN + 2);
    const uint16_t u16 = rng.RandU16(65535, 65534);
    EXPECT_TRUE(u16 >= 65534);
    const int32_t s32 = rng.RandS32(-1, 1);
    EXPECT_TRUE(s32 >= -1 && s32 <= 1);
    const uint32_t u32 = rng.RandU32(0, UINT32_MAX);
    (void)u32;
    const int64_t s64 = rng.RandS64(-3, INT64_MIN);
    EXPECT_LE(s64, -3);
  }
  EXPECT_EQ(seenS8.size(), 11u);
  EXPECT_EQ(seenU8, (std::set<unsigned>{252, 253, 254, 255}));
}

TEST(RNG, SameSeedSameSequence) {
  for (int64_t seed : {int64_t{0}, int64_t{123456789}}) {
    RNG a(seed), b(seed);
    for (int i = 0; i < 50; ++i) {
      EXPECT_EQ(a.RandU32(0, 1000000), b.RandU32(0, 1000000));
      EXPECT_EQ(a.RandDouble(), b.RandDouble());
    }
  }
  RNG c(1), d(2);
  bool differ = false;
  for (int i = 0; i < 10; ++i) differ = differ || c.RandU64(0, UINT64_MAX) != d.RandU64(0, UINT64_MAX);
  EXPECT_TRUE(differ);
}

TEST(RNG, DoublesStayInTheUnitInterval) {
  RNG rng(99);
  bool below = false, above = false;
  for (int i = 0; i < 5000; ++i) {
    const double v = rng.RandDouble();
    ASSERT_GE(v, 0.0);
    ASSERT_LE(v, 1.0);
    below = below || v < 0.5;
    above = above || v >= 0.5;
  }
  EXPECT_TRUE(below && above);
  for (int i = 0; i < 200; ++i) {
    const int64_t r = zvmaf::RandDoubleRounded();
    EXPECT_TRUE(r == 0 || r == 1) << r;
  }
}

TEST(RNG, ProcessWideDrawsFromManyThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 1000; ++i) {
        const int32_t v = RNG::RandRange(0, 961);
        EXPECT_TRUE(v >= 0 && v <= 961) << v;
        EXPECT_LE(zvmaf::RandU16(0, 65535), 65535);
        EXPECT_GE(zvmaf::RandS64(-1, 1), -1);
        EXPECT_LE(zvmaf::RandU8(3, 4), 4);
        EXPECT_GE(zvmaf::RandS8(-2, -1), -2);
        EXPECT_LE(zvmaf::RandU32(9, 10), 10u);
        EXPECT_LE(zvmaf::RandU64(9, 10), 10u);
        EXPECT_LE(zvmaf::RandS16(9, 10), 10);
        EXPECT_LE(zvmaf::RandDouble(), 1.0);
      }
    });
  }
  for (auto& thread : threads) thread.join();
}

TEST(RNGPWD, DrawsOnlyFromTheGivenCharacters) {
  zvmaf::RNGPWD pwd;
  std::string out = "old";
  pwd.Rand(out, 8, "ab");
  ASSERT_EQ(out.size(), 8u);
  EXPECT_EQ(out.find_first_not_of("ab"), std::string::npos) << out;
  pwd.Rand(out, 200, std::string("xyz"));
  EXPECT_EQ(out.size(), 200u);
  EXPECT_NE(out.find('x'), std::string::npos);
  EXPECT_NE(out.find('z'), std::string::npos);
  pwd.Rand(out, 3, "q");
  EXPECT_EQ(out, "qqq");
  pwd.Rand(out, 0, "ab");
  EXPECT_EQ(out, "");
  out = "old";
  pwd.Rand(out, 8, "");
  EXPECT_EQ(out, "");
  out = "old";
  pwd.Rand(out, 8, static_cast<const char*>(nullptr));
  EXPECT_EQ(out, "");
}

}  // namespace
