// Linked into every test program ahead of the engine's archives, this definition keeps the
// engine's own pause unit (zvmaf_debug_pause.cpp) out of the program.
#include "zvmaf_fatal_pause.h"

#include <atomic>

#include "zvmaf/common/zvmaf_debug.h"

namespace zvmaf_test {
namespace {
std::atomic<void (*)()> fatalPauseHook{nullptr};
}  // namespace

void SetFatalPauseHook(void (*hook)()) { fatalPauseHook.store(hook); }

}  // namespace zvmaf_test

namespace zvmaf {

void DebugFatalPause() {
  void (*hook)() = zvmaf_test::fatalPauseHook.load();
  if (hook != nullptr) hook();
}

}  // namespace zvmaf
