// Any bytes as a PMT index side file: damaged entries are dropped and the read ends in a
// status, never an abort, a read outside the file or an allocation the file cannot fill.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "zvmaf/zvmf/zvmaf_zvmf_pmt_index.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = memfd_create("zvpi_fuzz", 0);
  if (fd < 0) return 0;
  if (write(fd, data, size) == static_cast<ssize_t>(size)) {
    zvmaf::zvmf::PmtIndex index;
    zvmaf::zvmf::PmtIndex::OpenParams params;
    params.path = "/proc/self/fd/" + std::to_string(fd);
    params.mode = zvmaf::zvmf::PmtIndex::READ;
    params.writeIntervalMS = 1;
    index.Open(params);
    if (index.GetNumChanges() > size / 24) __builtin_trap();
    for (int64_t offset : {int64_t(-1), int64_t(0), int64_t(1024), INT64_MAX}) {
      index.GetChangeAt(offset);
    }
    index.Close();
  }
  close(fd);
  return 0;
}
