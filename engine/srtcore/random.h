// The library's random integers: socket ids, initial sequence numbers and the values the group
// and congestion code draw. Not for keys or nonces, which come from OpenSSL.
#pragma once

#include <cstdint>

namespace srt {

// Uniform in [min, max], both ends included, from one process-wide generator seeded once from
// the system's random device and serialised by a lock.
int32_t GenerateRandomInt(int32_t min, int32_t max);

}  // namespace srt
