// The runtime's one hand-off to the main thread: work posted from any thread runs on the
// thread of the Qt application object, in the order it was posted, from the event loop (never
// inside the poster's call). It wakes the loop through an eventfd and a socket notifier, so
// the posting thread touches no Qt object: what crosses threads is guarded by a std::mutex
// that the thread checker sees.
#pragma once

#include <functional>

#include "glint/glint_export.h"

namespace glint {

// True on the thread of the Qt application object (false when there is none).
GLINT_EXPORT bool IsMainThread();

// Runs task on the main thread later. The queue is made on the main thread by its first use
// there; before that, and without an application object, nothing is posted and the result is
// false.
GLINT_EXPORT bool PostToMainThread(std::function<void()> task);

// Makes the queue; the runtime's objects call it when they are made on the main thread.
GLINT_EXPORT void PrepareMainThreadQueue();

}  // namespace glint
