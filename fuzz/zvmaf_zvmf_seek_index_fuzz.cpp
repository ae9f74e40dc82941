// Any bytes as a seek index side file: the read ends in a status, never an abort, a read
// outside the file or more points than its blocks hold; the lookups over what was read
// stay in range.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "zvmaf/zvmf/zvmaf_zvmf_seek_index.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = memfd_create("zvsi_fuzz", 0);
  if (fd < 0) return 0;
  if (write(fd, data, size) == static_cast<ssize_t>(size)) {
    zvmaf::zvmf::SeekIndex index;
    zvmaf::zvmf::SeekIndex::OpenParams params;
    params.path = "/proc/self/fd/" + std::to_string(fd);
    params.mode = zvmaf::zvmf::SeekIndex::READ;
    params.writeIntervalMS = 1;
    index.Open(params);
    const uint64_t points = index.GetNumPoints(zvmaf::zvmf::SeekIndex::TYPE_ANY);
    if (size >= 32 && points > (size - 32) / 1024 * 36) __builtin_trap();
    index.GetMaxPointGap();
    for (int64_t position : {int64_t(-1), int64_t(0), int64_t(1000), INT64_MAX}) {
      index.GetPointAt(position, zvmaf::zvmf::SeekIndex::TYPE_ANY);
      index.GetPointAt(position, zvmaf::zvmf::SeekIndex::TYPE_DISCONTINUITY);
    }
    if (points > 0) index.ReplacePoint(0, 0, 0, zvmaf::TimeStamp(), 0);
    index.Close();
  }
  close(fd);
  return 0;
}
