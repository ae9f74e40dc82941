// The fatal path's pause in test programs. The engine library waits a second before its
// abort (and after a signal's crash dump) so that other threads' output can drain; in a
// test program that second would be paid by every death test, so the test support replaces
// the pause (a link-time stand-in for zvmaf::DebugFatalPause) with a call of this hook,
// which does nothing unless a test sets it.
#pragma once

namespace zvmaf_test {

// `hook` runs where the library would pause (null: nothing runs). Set it inside the child
// process of a death test, before the fatal path is taken.
void SetFatalPauseHook(void (*hook)());

}  // namespace zvmaf_test
