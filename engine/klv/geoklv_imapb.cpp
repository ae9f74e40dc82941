#include "klv/geoklv_imapb.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace geoklv {

ImapbResult Imapb::Decode(const uint8_t* data, uint64_t size) const {
  if (length == 0 || size == 0) return {0, ImapbStatus::Invalid};
  const uint64_t used = size > 8 ? 8 : size;
  const ImapbStatus ok = size > 8 ? ImapbStatus::LongInput : ImapbStatus::Ok;
  const uint8_t first = data[0];

  if (first >= 0xC0) {
    switch (first & 0xF8) {
      case 0xC8:
        return {std::numeric_limits<double>::infinity(), ok};
      case 0xE8:
        return {-std::numeric_limits<double>::infinity(), ok};
      case 0xD0:
      case 0xF0:
        return {std::numeric_limits<double>::quiet_NaN(), ok};
      case 0xD8:
      case 0xF8: {
        const uint64_t bits = 0x7FF4000000000000ULL;
        double nan;
        std::memcpy(&nan, &bits, sizeof(nan));
        return {nan, ok};
      }
      default:
        break;
    }
    if (first == 0xE0) return {min, ImapbStatus::BelowMin};
    if (first == 0xE1) return {max, ImapbStatus::AboveMax};
    return {0, ImapbStatus::Invalid};
  }
  if (first >= 0x80) {
    // Only 0x80 followed by zeros is a number (the top of the range); the rest are reserved.
    for (uint64_t i = 1; i < used; ++i) {
      if (first != 0x80 || data[i] != 0) return {0, ImapbStatus::Invalid};
    }
    if (first != 0x80) return {0, ImapbStatus::Invalid};
  }

  uint64_t v = 0;
  for (uint64_t i = 0; i < used; ++i) v = (v << 8) | data[i];
  const double value = (static_cast<double>(v) - zOffset) * sR + min;
  if (value < min) return {value, ImapbStatus::BelowMin};
  if (value > max) return {value, ImapbStatus::AboveMax};
  return {value, ok};
}

uint64_t Imapb::Encode(double x, uint8_t* dst, uint64_t dstSize, bool /*fullLength*/) const {
  if (dstSize == 0) return 0;
  uint8_t marker = 0;
  double y = 0;
  if (length == 0 || dstSize < length) {
    marker = 0xC0;
  } else if (std::isnan(x)) {
    marker = 0xD0;
  } else if (std::isinf(x)) {
    marker = x > 0 ? 0xC8 : 0xE8;
  } else if (x < min) {
    marker = 0xE0;
  } else if (x > max) {
    marker = 0xE1;
  } else {
    y = std::floor((x - min) * sF + zOffset);
    if (y < 0 || y >= std::ldexp(1.0, static_cast<int>(8 * length))) marker = 0xC0;
  }
  if (marker != 0) {
    dst[0] = marker;
    std::memset(dst + 1, 0, static_cast<size_t>(dstSize - 1));
    return 1;
  }
  uint64_t v = static_cast<uint64_t>(y);
  for (uint64_t i = length; i > 0; --i) {
    dst[i - 1] = static_cast<uint8_t>(v & 0xFF);
    v >>= 8;
  }
  return length;
}

}  // namespace geoklv
