// IMAPB (MISB ST 1201): the mapping between a real value in [min, max] and an unsigned
// integer of `length` bytes, with the standard's marker bytes for infinities, NaN and values
// out of range. The library's fixed mappings and per-item ranges are constants, ready before
// any code of the library runs.
#pragma once

#include <cstdint>

namespace geoklv {

enum class ImapbStatus : int { Ok = 0, LongInput = 1, Invalid = 2, BelowMin = 3, AboveMax = 4 };

// An item whose mapping is built per value with the value's own length (never more than
// `length`).
struct ImapbSpec {
  double min;
  double max;
  uint64_t length;
};

struct ImapbResult {
  double value;
  ImapbStatus status;
};

class Imapb {
 public:
  // A length of 0, or of 9 and more, or an empty range makes the mapping unusable (length 0).
  constexpr Imapb(double minimum, double maximum, uint64_t bytes)
      : min(minimum), max(maximum), length(bytes >= 1 && bytes <= 8 && maximum > minimum ? bytes : 0) {
    if (length == 0) return;
    bPow = CeilLog2(max - min);
    dPow = 8.0 * static_cast<double>(length) - 1;
    sF = Pow2(static_cast<int>(dPow - bPow));
    sR = Pow2(static_cast<int>(bPow - dPow));
    zOffset = min < 0 && max > 0 ? sF * min - Floor(sF * min) : 0;
  }
  // The spec's mapping at the smaller of its length and `actualLength`.
  constexpr Imapb(const ImapbSpec& spec, uint64_t actualLength)
      : Imapb(spec.min, spec.max, actualLength < spec.length ? actualLength : spec.length) {}

  // Bytes beyond the eighth are not used (LongInput instead of Ok).
  ImapbResult Decode(const uint8_t* data, uint64_t size) const;

  // Writes `x` into `dst`: `length` big-endian bytes (the result), or a one-byte marker
  // followed by zeros (result 1). Leading zero bytes are never dropped, `fullLength` or not:
  // a shorter value would read back under another mapping.
  uint64_t Encode(double x, uint8_t* dst, uint64_t dstSize, bool fullLength) const;

  double min;
  double max;
  uint64_t length;
  double bPow = 0;
  double dPow = 0;
  double sF = 0;
  double sR = 0;
  double zOffset = 0;

 private:
  // Exact powers of two and ceil(log2(x)) without the rounding of the math library.
  static constexpr double Pow2(int e) {
    double p = 1;
    for (; e > 0; --e) p *= 2;
    for (; e < 0; ++e) p /= 2;
    return p;
  }
  static constexpr double CeilLog2(double x) {
    int b = 0;
    while (Pow2(b) < x) ++b;
    while (Pow2(b - 1) >= x) --b;
    return b;
  }
  static constexpr double Floor(double x) {
    if (x >= 4503599627370496.0 || x <= -4503599627370496.0) return x;  // Already whole.
    const double t = static_cast<double>(static_cast<int64_t>(x));
    return t > x ? t - 1 : t;
  }
};

// Fixed mappings.
inline constexpr Imapb kImapbFieldOfView{0, 180, 2};
inline constexpr Imapb kImapbOffset{-19.2, 19.2, 3};
inline constexpr Imapb kImapbLatitude{-90, 90, 4};
inline constexpr Imapb kImapbLongitude{-180, 180, 4};
inline constexpr Imapb kImapbHeight{-900, 19000, 2};
inline constexpr Imapb kImapbVelocity{-900, 900, 2};
inline constexpr Imapb kImapbSigma{0, 650, 2};
inline constexpr Imapb kImapbRho{-1, 1, 2};
inline constexpr Imapb kImapbWavelength{0, 1000000000, 4};
inline constexpr Imapb kImapbPointHeight{-900, 9000, 3};

// Per-value ranges.
inline constexpr ImapbSpec kSpecFrequency{1, 99999, 4};
inline constexpr ImapbSpec kSpecZoom{0, 100, 4};
inline constexpr ImapbSpec kSpecPercent3{0, 100, 3};
inline constexpr ImapbSpec kSpecRate{-1000, 1000, 4};
inline constexpr ImapbSpec kSpecAltitude{-900, 40000, 4};
inline constexpr ImapbSpec kSpecAngle180{-180, 180, 8};
inline constexpr ImapbSpec kSpecAngle360{0, 360, 8};
inline constexpr ImapbSpec kSpecRange{0, 21000, 4};
inline constexpr ImapbSpec kSpecExtendedHeight{-900, 40000, 8};
inline constexpr ImapbSpec kSpecExtendedWidth{0, 1500000, 8};

}  // namespace geoklv
