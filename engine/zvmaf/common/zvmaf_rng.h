// zvmaf::RNG: the engine's pseudo-random generator, a 64-bit Mersenne Twister behind a
// mutex, drawing integers of every width between two bounds (both included, in either order)
// and a double in [0, 1]. The process-wide instance is seeded from the clock and serves the
// free functions of the same names, for pipeline names and random starting points.
//
// Not for secrets: its output is predictable from the seed, and the clock seed is guessable.
// Keys, salts, IVs and nonces come from OpenSSL's random bytes.
//
// zvmaf::RNGPWD draws text from a caller's character set with the operating system's random
// device.
#pragma once

#include <cstdint>
#include <string>

#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"

namespace zvmaf {

class RNG : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = 'RNG\0';

  class PIMPL;

  // A seed of 0 or more seeds the engine directly (same seed, same sequence); a negative
  // seed takes the system clock's reading in microseconds.
  explicit RNG(int64_t seed);
  ~RNG();

  uint8_t RandU8(uint8_t a, uint8_t b);
  int8_t RandS8(int8_t a, int8_t b);
  uint16_t RandU16(uint16_t a, uint16_t b);
  int16_t RandS16(int16_t a, int16_t b);
  uint32_t RandU32(uint32_t a, uint32_t b);
  int32_t RandS32(int32_t a, int32_t b);
  uint64_t RandU64(uint64_t a, uint64_t b);
  int64_t RandS64(int64_t a, int64_t b);
  // The magnitude of a standard normal draw, folded into [0, 1] by keeping the fraction of
  // values above 1. Not uniform.
  double RandDouble();

  // The process-wide generator, built with seed -1 on first use. The library's load-time
  // construction calls it early, so it exists before the free functions may run.
  static RNG& GetProcessWide();
  // The process-wide RandS32; aborts until the load-time construction is done.
  static int32_t RandRange(int32_t a, int32_t b);

 private:
  template <typename T>
  T Draw(T a, T b);

  Mutex mutex_;
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_;
};

// The process-wide draws; each aborts until the library's load-time construction is done.
uint8_t RandU8(uint8_t a, uint8_t b);
int8_t RandS8(int8_t a, int8_t b);
uint16_t RandU16(uint16_t a, uint16_t b);
int16_t RandS16(int16_t a, int16_t b);
uint32_t RandU32(uint32_t a, uint32_t b);
int32_t RandS32(int32_t a, int32_t b);
uint64_t RandU64(uint64_t a, uint64_t b);
int64_t RandS64(int64_t a, int64_t b);
double RandDouble();
// RandDouble() + 0.5, truncated: 0 or 1.
int64_t RandDoubleRounded();

class RNGPWD : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = 'RNG\0';

  class PIMPL;

  RNGPWD();
  ~RNGPWD();

  // `length` characters, each drawn uniformly from `validChars`; empty for a length of 0 or
  // an empty set (a NULL set is empty).
  void Rand(std::string& out, uint32_t length, const std::string& validChars);
  void Rand(std::string& out, uint32_t length, const char* validChars);

 private:
  Mutex mutex_;
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_;
};

}  // namespace zvmaf
