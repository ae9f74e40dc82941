// WinFrontEndLogger: the log sink the engine library gives each player it opens through the C
// interface. It hands every line, unchanged and at once, to a line callback on the thread
// that logged: no prefix, no queue, no thread of its own. Several threads may be inside the
// callback at the same time.
#pragma once

#include <boost/thread/shared_mutex.hpp>

#include <cstdint>
#include <functional>

#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"

namespace zvmaf {

class WinFrontEndLogger : public Logger {
 public:
  static constexpr uint32_t MAGIC = 'LTLF';

  // One line, borrowed from the caller for the duration of the callback.
  struct LoggerInfo {
    uint32_t level;
    const char* message;
    int32_t errorValue;
    const char* errorText;
    uint32_t magic_ = MAGIC;
  };
  using LineCallback = std::function<void(const LoggerInfo&)>;

  static bool Create(SharedPointer<WinFrontEndLogger>& out);
  static SharedPointer<WinFrontEndLogger> Create(LineCallback callback);

  ~WinFrontEndLogger() override;

  bool DoLog(LogLevel level, const char* message, int32_t errorValue,
             const char* errorText) override;

 private:
  WinFrontEndLogger() = default;
  void ConstructorInit();

  boost::shared_mutex mutex_;
  uint32_t magic_ = MAGIC;
  LineCallback callback_;
};

}  // namespace zvmaf
