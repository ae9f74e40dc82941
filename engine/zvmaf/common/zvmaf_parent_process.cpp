#include "zvmaf/common/zvmaf_parent_process.h"

#include <unistd.h>

namespace zvmaf {

uint32_t ParentProcessID() {
  // getppid cannot fail; a parent that has already exited leaves the process to its
  // reaper, whose id is then the answer, as the process list would also say.
  const pid_t parent = getppid();
  return parent > 0 ? static_cast<uint32_t>(parent) : 0;
}

uint32_t GetParentProcessIDActual() { return ParentProcessID(); }

}  // namespace zvmaf
