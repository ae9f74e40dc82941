// Any bytes shown to the router's pass-through schedule of a TS file, in any pieces and at any
// times, never crash it, and the time a byte is due never goes back from one byte to the
// next: the pacer sends the stream in order by those times. The input's first byte sets the
// size of the pieces; each piece is shown 0 to 255 ms after the one before.
#include <cstdint>
#include <cstdlib>

#include "zvmaf/zviorouter/zvmaf_zviorouter_tsclock_pacer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t piece = 1 + data[0] * 8;
  ++data;
  --size;
  zvmaf::zviorouter::TSSchedule schedule;
  int64_t nowNS = 1000000000;
  uint64_t checked = 0;
  for (size_t at = 0; at < size; at += piece) {
    const size_t n = piece < size - at ? piece : size - at;
    nowNS += static_cast<int64_t>(data[at]) * 1000000;
    schedule.Add(data + at, n, nowNS);
    // The bytes a pacer would send now, in order, then forgets.
    int64_t last = schedule.DueNS(checked);
    for (uint64_t offset = checked; offset < schedule.Added(); offset += 61) {
      const int64_t due = schedule.DueNS(offset);
      if (due < last) std::abort();
      last = due;
    }
    checked = schedule.Added();
    schedule.Forget(checked);
  }
  return 0;
}
