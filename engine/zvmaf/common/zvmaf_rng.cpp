/*
 * Draws bounded integers, a folded normal value and random text by mapping raw generator words
 * onto a range without bias. The integer methods of RNG go through Draw, which takes the object's
 * mutex, works out the width of the range and lets Bounded64 pick an offset in it. The free
 * functions check that load-time construction is done and then use the one process-wide RNG.
 * RNGPWD has its own mutex and random device, and uses an RNG only while it is constructed.
 */
#include "zvmaf/common/zvmaf_rng.h"

#include <cmath>
#include <limits>
#include <random>
#include <type_traits>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_global_common.h"
#include "zvmaf/common/zvmaf_safe_numeric_cast_impl.h"
#include "zvmaf/common/zvmaf_timer.h"

namespace zvmaf {

namespace {

using u128 = unsigned __int128;

// A value uniformly in [0, range) from 64-bit outputs by multiply-and-reject; `range` 0 means
// the full 64 bits.
template <typename Next>
uint64_t Bounded64(uint64_t range, Next next) {
  if (range == 0) {
    return next();
  }
  // The high half of the product is the result and the low half decides on rejection. With range
  // 10, an output of 2^63 gives 5 * 2^64: result 5, low half 0. That is below the threshold 2^64
  // mod 10 = 6, so another output is drawn.
  u128 product = static_cast<u128>(next()) * range;
  uint64_t low = static_cast<uint64_t>(product);
  // The threshold is smaller than range, so a low half of range or more is accepted without paying
  // for the modulo.
  if (low < range) {
    const uint64_t threshold = (0 - range) % range;  // (2^64 - range) mod range
    while (low < threshold) {
      product = static_cast<u128>(next()) * range;
      low = static_cast<uint64_t>(product);
    }
  }
  return static_cast<uint64_t>(product >> 64);
}

// The same with 32-bit outputs, for ranges up to 2^32.
template <typename Next>
uint64_t Bounded32(uint64_t range, Next next) {
  // 2^32 would turn into 0 in the 32-bit r below and make every result 0. A range of 0 is not
  // handled here; RNGPWD::Rand returns early on an empty set.
  if (range == (uint64_t{1} << 32)) {
    return next();
  }
  const uint32_t r = static_cast<uint32_t>(range);
  uint64_t product = static_cast<uint64_t>(static_cast<uint32_t>(next())) * r;
  uint32_t low = static_cast<uint32_t>(product);
  if (low < r) {
    // Unsigned wrap makes 0u - r equal to 2^32 - r. For r = 10 the threshold is 6: six of the 2^32
    // outputs are redrawn and the rest split evenly over the ten results.
    const uint32_t threshold = (0u - r) % r;
    while (low < threshold) {
      product = static_cast<uint64_t>(static_cast<uint32_t>(next())) * r;
      low = static_cast<uint32_t>(product);
    }
  }
  return product >> 32;
}

// [0, 1): one output scaled by 2^-64; an output that rounds to 1 gives the double below 1.
double Canonical(uint64_t output) {
  const double c = static_cast<double>(output) * 0x1p-64;
  return c < 1.0 ? c : std::nextafter(1.0, 0.0);
}

void AssertProcessWideReady() {
  if (!::zvmaf::StaticConstructorsFinished()) {
    ZVMAF_ASSERT_FAILED("::zvmaf::StaticConstructorsFinished()");
  }
}

}  // namespace

class RNG::PIMPL {
 public:
  explicit PIMPL(uint64_t seed) : engine_(seed), magic_(MAGIC) {}
  PIMPL(const PIMPL&) = delete;
  PIMPL& operator=(const PIMPL&) = delete;
  ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
  }

  // Every draw advances this state, so it is touched only with the owning RNG's mutex_ held.
  std::mt19937_64 engine_;
  uint32_t magic_;
};

class RNGPWD::PIMPL {
 public:
  PIMPL() : device_("default"), magic_(MAGIC) {}
  PIMPL(const PIMPL&) = delete;
  PIMPL& operator=(const PIMPL&) = delete;
  ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
  }

  std::random_device device_;
  uint32_t magic_;
};

// ---- RNG

namespace {

uint64_t SeedFrom(int64_t seed) {
  if (seed >= 0) {
    return static_cast<uint64_t>(seed);
  }
  Timer clock(Timer::TIMER_TYPE_SYSTEM);
  return static_cast<uint64_t>(clock.GetClockUS());
}

}  // namespace

RNG::RNG(int64_t seed) : mutex_(), pimpl_(), magic_(MAGIC) {
  mutex_.ConstructorInit();
  pimpl_.reset(new PIMPL(SeedFrom(seed)));
  if (pimpl_.Get() == nullptr) {
    ZVMAF_ASSERT_FAILED("pimpl_.Get() != NULL");
  }
}

// Taking the mutex lets a draw in progress finish before the engine is released. The magic is
// checked again under the lock because it may have changed during the wait.
RNG::~RNG() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  mutex_.Lock();
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  pimpl_.reset();
  mutex_.UnLock();
}

template <typename T>
T RNG::Draw(T a, T b) {
  static_assert(std::is_integral_v<T>);
  Mutex::LockGuard guard(mutex_);
  if (pimpl_.Get() == nullptr) {
    ZVMAF_ASSERT_FAILED("pimpl_.Get() != NULL");
  }
  const T lo = a < b ? a : b;
  const T hi = a < b ? b : a;
  // Modulo-2^64 arithmetic gives the width of any range, signed or not.
  using Wide = std::conditional_t<std::is_signed_v<T>, int64_t, uint64_t>;
  const uint64_t base = static_cast<uint64_t>(static_cast<Wide>(lo));
  // The + 1 includes the upper bound. For int8_t bounds -3 and 4, base is 2^64 - 3 and the
  // subtraction wraps to 7, so range is 8; an offset of 5 then gives -3 + 5 = 2. Equal bounds give
  // 1, and the full 64-bit span wraps to 0, which Bounded64 takes as 2^64.
  const uint64_t range = static_cast<uint64_t>(static_cast<Wide>(hi)) - base + 1;
  std::mt19937_64& engine = pimpl_->engine_;
  // The reference capture matters: Bounded64 takes the callable by value, and a captured copy of
  // the engine would leave the shared state where it was.
  const uint64_t offset = Bounded64(range, [&engine] { return engine(); });
  return static_cast<T>(static_cast<Wide>(base + offset));
}

uint8_t RNG::RandU8(uint8_t a, uint8_t b) { return Draw(a, b); }
int8_t RNG::RandS8(int8_t a, int8_t b) { return Draw(a, b); }
uint16_t RNG::RandU16(uint16_t a, uint16_t b) { return Draw(a, b); }
int16_t RNG::RandS16(int16_t a, int16_t b) { return Draw(a, b); }
uint32_t RNG::RandU32(uint32_t a, uint32_t b) { return Draw(a, b); }
int32_t RNG::RandS32(int32_t a, int32_t b) { return Draw(a, b); }
uint64_t RNG::RandU64(uint64_t a, uint64_t b) { return Draw(a, b); }
int64_t RNG::RandS64(int64_t a, int64_t b) { return Draw(a, b); }

double RNG::RandDouble() {
  double value;
  {
    Mutex::LockGuard guard(mutex_);
    if (pimpl_.Get() == nullptr) {
      ZVMAF_ASSERT_FAILED("pimpl_.Get() != NULL");
    }
    std::mt19937_64& engine = pimpl_->engine_;
    // Marsaglia's polar method; the second value of the pair is dropped.
    double u, v, s;
    // Tries points in the square from -1 to 1 until one lies in the unit circle, which about 79%
    // do. s == 0 is refused because the logarithm and the division below need a positive s.
    do {
      u = 2.0 * Canonical(engine()) - 1.0;
      v = 2.0 * Canonical(engine()) - 1.0;
      s = u * u + v * v;
    } while (s > 1.0 || s == 0.0);
    value = v * std::sqrt(-2.0 * std::log(s) / s);
  }
  double result = std::fabs(value);
  // With u = 0 and v = 0.5, s is 0.25 and value about 1.665, which folds to 0.665. Exactly 1.0 is
  // left alone, so the upper bound can be returned.
  if (result > 1.0) {
    result -= std::floor(result);
  }
  ZVMAF_ASSERT(result >= 0.0L);
  ZVMAF_ASSERT(result <= 1.0L);
  return result;
}

// The language makes the local static once, even when several threads arrive together. It does not
// check for load-time construction, so that phase can call it.
RNG& RNG::GetProcessWide() {
  static RNG processWide(-1);
  return processWide;
}

int32_t RNG::RandRange(int32_t a, int32_t b) { return ::zvmaf::RandS32(a, b); }

// `name` is both the free function defined and the RNG method called, so the two must be spelled
// alike.
#define ZVMAF_RNG_PROCESS_WIDE_(T, name) \
  T name(T a, T b) {                     \
    AssertProcessWideReady();            \
    return RNG::GetProcessWide().name(a, b); \
  }
ZVMAF_RNG_PROCESS_WIDE_(uint8_t, RandU8)
ZVMAF_RNG_PROCESS_WIDE_(int8_t, RandS8)
ZVMAF_RNG_PROCESS_WIDE_(uint16_t, RandU16)
ZVMAF_RNG_PROCESS_WIDE_(int16_t, RandS16)
ZVMAF_RNG_PROCESS_WIDE_(uint32_t, RandU32)
ZVMAF_RNG_PROCESS_WIDE_(int32_t, RandS32)
ZVMAF_RNG_PROCESS_WIDE_(uint64_t, RandU64)
ZVMAF_RNG_PROCESS_WIDE_(int64_t, RandS64)
#undef ZVMAF_RNG_PROCESS_WIDE_

double RandDouble() {
  AssertProcessWideReady();
  return RNG::GetProcessWide().RandDouble();
}

// Values below 0.5 give 0, the others 1; even 1.0 + 0.5 truncates to 1. As RandDouble is not
// uniform, 0 comes up about 60% of the time.
int64_t RandDoubleRounded() { return static_cast<int64_t>(RandDouble() + 0.5); }

// ---- RNGPWD

RNGPWD::RNGPWD() : mutex_(), pimpl_(), magic_(MAGIC) {
  mutex_.ConstructorInit();
  pimpl_.reset(new PIMPL());
  RNG scramble(-1);
  if (pimpl_.Get() == nullptr) {
    ZVMAF_ASSERT_FAILED("pimpl_.Get() != NULL");
  }
  // Skip a clock-dependent number of outputs, so two texts made at once differ in phase.
  const uint8_t skip = scramble.RandU8(0, 32);
  for (uint8_t i = 0; i < skip; ++i) {
    (void)pimpl_->device_();
  }
}

RNGPWD::~RNGPWD() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  mutex_.Lock();
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  pimpl_.reset();
  mutex_.UnLock();
}

// `out` is cleared before validChars is read, so the two must not be the same string.
void RNGPWD::Rand(std::string& out, uint32_t length, const std::string& validChars) {
  out.clear();
  Mutex::LockGuard guard(mutex_);
  if (length == 0 || validChars.empty()) {
    return;
  }
  std::random_device& device = pimpl_->device_;
  const uint64_t size = validChars.size();
  out.reserve(length);
  for (uint32_t i = 0; i < length; ++i) {
    // Positions are drawn, not distinct characters: from "aab", 'a' comes up two times in three.
    const int64_t index = static_cast<int64_t>(
        size <= (uint64_t{1} << 32)
            ? Bounded32(size, [&device] { return device(); })
            : Bounded64(size, [&device] {
                // Two 32-bit device outputs fill one 64-bit word, needed only for sets of more
                // than 2^32 characters.
                return (static_cast<uint64_t>(device()) << 32) | device();
              }));
    ZVMAF_ASSERT(index >= 0);
    ZVMAF_ASSERT(index < ::zvmaf::SafeNumericCast<long int>(validChars.size()));
    out += validChars[static_cast<size_t>(index)];
  }
}

// The set ends at its first NUL character, as the temporary string is built from a C string.
void RNGPWD::Rand(std::string& out, uint32_t length, const char* validChars) {
  Rand(out, length, std::string(validChars != nullptr ? validChars : ""));
}

}  // namespace zvmaf
