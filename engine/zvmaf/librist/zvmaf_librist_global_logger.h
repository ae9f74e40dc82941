// The bridge from librist's log lines to the engine's console conventions and loggers.
//
// DoLog prints one librist line by its level and hands it to a logger; the budgeted form,
// which every context's and the registry's lines go through, writes only the first few lines
// of each kind a minute (zvmaf_log_limit.h): a peer makes librist write a line for every packet
// of some kinds (one it cannot decrypt, one of a peer it does not know), as fast as it sends
// them. librist's
// context-free ("global") lines have no endpoint to go to: every live RIST context holds a
// GlobalLogger, which registers its logger with one process-wide registry, and the global
// lines go to every registered logger at once. The registry installs librist's global log
// setting at the first registration and keeps it until the process exits.
#pragma once

#include <cstdint>
#include <system_error>

#include "zvmaf/common/zvmaf_log_limit.h"
#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"

namespace zvmaf {
namespace librist {

// librist's log levels as its callbacks pass them.
constexpr int32_t RIST_LEVEL_DISABLE = -1;
constexpr int32_t RIST_LEVEL_ERROR = 3;
constexpr int32_t RIST_LEVEL_WARN = 4;
constexpr int32_t RIST_LEVEL_NOTICE = 5;
constexpr int32_t RIST_LEVEL_INFO = 6;
constexpr int32_t RIST_LEVEL_DEBUG = 7;
constexpr int32_t RIST_LEVEL_SIMULATE = 100;

// Prints `text` (as librist wrote it) after `tag` by librist's `level` and forwards it to
// `logger`; a null text does nothing, a null tag is empty.
void DoLog(const char* tag, const SharedPointer<Logger>& logger, int32_t level, const char* text);
// The same within the budget of its kind in `budgets`, at `nowMS` of the caller's clock: past
// it the line is only counted, and the next line of the kind written tells their number first.
void DoLog(const char* tag, const SharedPointer<Logger>& logger, int32_t level, const char* text,
           LogBudgets& budgets, int64_t nowMS);

// The budgets of librist's lines that come with no context of ours: its global ones.
LogBudgets& GlobalLineBudgets();

// The kind of a librist line, for its budget: its level and its words up to the first figure
// in them, at most the first five. librist formats its values into its lines (a packet's flag,
// a peer's id, port or name), and a peer chooses those.
std::string LineKind(int32_t level, const char* text);

// Whether a line of librist's tells of packets that arrived but that the key given cannot
// read: another key or none where the sender has one. librist drops those packets and says
// only this, in its own words (those of the version Debian ships).
bool TellsOfUnreadablePackets(int32_t level, const char* text);

class GlobalLogger : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('GLOG');

  // A handle that keeps `logger` registered until it is destroyed; true when `out` holds it.
  static bool Create(SharedPointer<GlobalLogger>& out, const SharedPointer<Logger>& logger);
  static bool Create(SharedPointer<GlobalLogger>& out);
  ~GlobalLogger();

 private:
  GlobalLogger();
  void ConstructorInit(const SharedPointer<Logger>& logger);

  Mutex mutex_;
  uint32_t magic_ = MAGIC;
};

namespace internals {

// The loggers registered with the global log bridge that hold a live logger, one entry per
// logger; for tests.
size_t GlobalLoggerCount();

}  // namespace internals

}  // namespace librist
}  // namespace zvmaf
