#include "srtcore/random.h"

#include <mutex>
#include <random>

namespace srt {

int32_t GenerateRandomInt(int32_t min, int32_t max) {
  if (max < min) return min;
  static std::mutex randomLock;
  std::lock_guard<std::mutex> lock(randomLock);
  static std::mt19937 generator([] {
    std::random_device device("default");
    return device();
  }());
  const uint32_t range = static_cast<uint32_t>(max) - static_cast<uint32_t>(min) + 1u;
  if (range == 0) {
    return static_cast<int32_t>(static_cast<uint32_t>(min) + static_cast<uint32_t>(generator()));
  }
  // Multiply and reject: the high half of x * range is uniform once the low halves that
  // would favour some results are drawn again.
  uint64_t product = static_cast<uint64_t>(generator()) * range;
  uint32_t low = static_cast<uint32_t>(product);
  if (low < range) {
    const uint32_t threshold = (0u - range) % range;
    while (low < threshold) {
      product = static_cast<uint64_t>(generator()) * range;
      low = static_cast<uint32_t>(product);
    }
  }
  return static_cast<int32_t>(static_cast<uint32_t>(min) + static_cast<uint32_t>(product >> 32));
}

}  // namespace srt
