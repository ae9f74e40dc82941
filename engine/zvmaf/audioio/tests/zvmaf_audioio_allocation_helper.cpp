#include "zvmaf_audioio_allocation_helper.h"

#include <cstddef>

#include "zvmaf_sanitizer.h"

namespace {

// Local-exec TLS in the program itself: reading it allocates nothing, also inside malloc.
thread_local uint64_t allocationsOfThisThread = 0;

}  // namespace

#if !defined(ZVMAF_TEST_SANITIZED)
extern "C" {
void* __libc_malloc(size_t size) noexcept;
void* __libc_calloc(size_t count, size_t size) noexcept;
void* __libc_realloc(void* block, size_t size) noexcept;

void* malloc(size_t size) noexcept {
  ++allocationsOfThisThread;
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept {
  ++allocationsOfThisThread;
  return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) noexcept {
  ++allocationsOfThisThread;
  return __libc_realloc(block, size);
}
}
#endif

namespace zvmaf_test {

bool AllocationsCounted() {
#if defined(ZVMAF_TEST_SANITIZED)
  return false;
#else
  return true;
#endif
}

uint64_t ThreadAllocations() { return allocationsOfThisThread; }

}  // namespace zvmaf_test
