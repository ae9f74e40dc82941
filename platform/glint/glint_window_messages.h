// Messages to a top-level window: the runtime's counterpart of a native window procedure.
// A message is an id with two numbers (wparam, lparam); it is posted from any thread (queued,
// delivered on the main thread in the order each thread posted) or sent on the main thread
// (handled at once). The window's owner installs the procedure that handles them; the runner
// hands each message to its view controller first, so that plugins' window-procedure
// delegates see it before the window's own handling.
#pragma once

#include <cstdint>
#include <functional>

#include "glint/glint_export.h"

class QWindow;
class QScreen;

namespace glint {

// Message ids the runtime and the player use (the numbers are those of the desktop the
// program was first written for).
constexpr uint32_t kWindowMessageDestroy = 0x0002;
constexpr uint32_t kWindowMessageFontChange = 0x001D;
constexpr uint32_t kWindowMessagePowerBroadcast = 0x0218;
constexpr uint64_t kPowerBroadcastSuspend = 4;        // wparam: the system is going to sleep
constexpr uint64_t kPowerBroadcastResumeSuspend = 7;  // wparam: it woke up again
constexpr uint32_t kWindowMessageApp = 0x8000;        // first id free for a program's own use

using WindowProcedure = std::function<int64_t(QWindow* window, uint32_t message, uint64_t wparam, int64_t lparam)>;

// Main thread. An empty procedure removes it; messages still queued for the window are then
// dropped, and so are they when the window is destroyed.
GLINT_EXPORT void SetWindowProcedure(QWindow* window, WindowProcedure procedure);
GLINT_EXPORT bool HasWindowProcedure(QWindow* window);

// Main thread: runs the procedure now; 0 when the window has none.
GLINT_EXPORT int64_t SendWindowMessage(QWindow* window, uint32_t message, uint64_t wparam, int64_t lparam);

// Any thread. False when the window has no procedure: nothing was queued, and whatever wparam
// or lparam stand for is still the caller's to free.
GLINT_EXPORT bool PostWindowMessage(QWindow* window, uint32_t message, uint64_t wparam, int64_t lparam);

// The outermost ancestor of a window (the window itself when it has no parent). Main thread.
GLINT_EXPORT QWindow* RootAncestor(QWindow* window);

// The screen's density in the desktop's terms: 96 at a device pixel ratio of 1. Qt sizes are
// logical already, so a window sized in logical units needs no scaling by it.
GLINT_EXPORT int GetDpiForScreen(const QScreen* screen);

}  // namespace glint
