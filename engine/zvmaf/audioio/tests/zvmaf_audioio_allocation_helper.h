// The heap allocations each thread of the test program makes, counted by standing in for the
// C library's allocator (malloc, calloc and realloc, which operator new calls too). A test
// reads the count on the thread it watches, a render callback the render thread's, to show
// that a loop allocates nothing once it runs. Kept in a plain build only: under a sanitizer
// its runtime owns the allocator.
#pragma once

#include <cstdint>

namespace zvmaf_test {

bool AllocationsCounted();
// What the calling thread has allocated so far.
uint64_t ThreadAllocations();

}  // namespace zvmaf_test
