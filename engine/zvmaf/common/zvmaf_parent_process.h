// The id of the process that started this one. Thread::GetParentProcessID answers with it,
// and the start-up, the stack-trace reports and the debug-information records record it.
#pragma once

#include <cstdint>

namespace zvmaf {

// The parent's process id, 0 when it cannot be found.
uint32_t ParentProcessID();
// The same answer under the name the threads subsystem calls it by.
uint32_t GetParentProcessIDActual();

}  // namespace zvmaf
