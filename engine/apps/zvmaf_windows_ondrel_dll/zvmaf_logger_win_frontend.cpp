/*
 * Passes log lines straight to a callback that is set once, when the logger is made, and is only
 * read afterwards. DoLog holds the mutex shared, so threads can log side by side, and the magic
 * number is checked at construction, after each callback and at destruction.
 */
#include "zvmaf_logger_win_frontend.h"

#include <mutex>
#include <new>
#include <shared_mutex>
#include <utility>

#include "zvmaf/common/zvmaf_debug.h"

namespace zvmaf {

bool WinFrontEndLogger::Create(SharedPointer<WinFrontEndLogger>& out) {
  out.reset(new (std::nothrow) WinFrontEndLogger());
  if (out.HasObject()) {
    out->ConstructorInit();
  }
  return out.HasObject();
}

SharedPointer<WinFrontEndLogger> WinFrontEndLogger::Create(LineCallback callback) {
  SharedPointer<WinFrontEndLogger> logger;
  if (Create(logger)) {
    // Nobody else holds the logger yet.
    logger->callback_ = std::move(callback);
  }
  return logger;
}

void WinFrontEndLogger::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  std::unique_lock<boost::shared_mutex> lock(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
}

WinFrontEndLogger::~WinFrontEndLogger() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

// Without a callback the line is dropped and the answer is still true. The record lives on this
// stack, so the callback must copy what it wants to keep.
bool WinFrontEndLogger::DoLog(LogLevel level, const char* message, int32_t errorValue,
                              const char* errorText) {
  std::shared_lock<boost::shared_mutex> lock(mutex_);
  if (callback_) {
    LoggerInfo info{level, message, errorValue, errorText};
    callback_(info);
    ZVMAF_INTEGRITY_CHECK(info.magic_ == MAGIC);
  }
  return true;
}

}  // namespace zvmaf
