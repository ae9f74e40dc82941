/*
 * Turns numeric status codes into fixed texts and wraps them as std::error_code values. The codes
 * form families that count down from 0, -100, -1000 and -2000, each backed by a table whose order
 * is the numbering. StatusToCString tries the families in turn, and the error category uses it for
 * its messages.
 */
#include "zvmaf/common/zvmaf_status.h"

#include <cstddef>
#include <string>

namespace zvmaf {
namespace {

// Entry i names code -i, so -3 is TIMEDOUT and the last entry, ENOSYS, is -23. Inserting or
// reordering a name shifts the meaning of the codes after it.
const char* const kGeneral[] = {
    "SUCCESS",     "ERROR",      "EXCEPTION", "TIMEDOUT",  "LOCKED",
    "NOT-LOCKED",  "BUSY",       "INTERRUPTED", "IO-ERROR", "EOS",
    "PAUSED",      "CLOSED",     "NULL-POINTER-DEREFERENCE", "DATA-INTEGRITY-FAILURE",
    "NOTHING-TO-DO", "NO-OUTPUT", "NOT-FOUND", "NO-DEVICE", "RANGE-ERROR",
    "OVERFLOW",    "UNDERFLOW",  "ACK",       "NAK",       "ENOSYS",
};

// Entry i names code -100 - i: -108 is SIGNAL-TIMEDOUT and -137 is SIGNAL-USR2.
const char* const kSignal[] = {
    "SIGNAL",           "SIGNAL-UNSET",        "SIGNAL-SUCCESS",   "SIGNAL-ERROR",
    "SIGNAL-EXCEPTION", "SIGNAL-IO-ERROR",     "SIGNAL-INVALID-STATE", "SIGNAL-STATE-CHANGE",
    "SIGNAL-TIMEDOUT",  "SIGNAL-BUSY",         "SIGNAL-EOS",       "SIGNAL-DATA-INTEGRITY",
    "SIGNAL-RANGE-ERROR", "SIGNAL-UNDERFLOW",  "SIGNAL-OVERFLOW",  "SIGNAL-ACK",
    "SIGNAL-NAK",       "SIGNAL-EMPTY",        "SIGNAL-FULL",      "SIGNAL-EVENT",
    "SIGNAL-PROCESSED", "SIGNAL-COMPLETE",     "SIGNAL-FAILURE",   "SIGNAL-NOTHING-TO-DO",
    "SIGNAL-NO-OUTPUT", "SIGNAL-READY",        "SIGNAL-NOT-READY", "SIGNAL-INTERRUPT",
    "SIGNAL-START",     "SIGNAL-STOP",         "SIGNAL-PAUSE",     "SIGNAL-RESUME",
    "SIGNAL-RETRY",     "SIGNAL-REINIT",       "SIGNAL-CLOSE",     "SIGNAL-SHUTDOWN",
    "SIGNAL-USR1",      "SIGNAL-USR2",
};

const char* const kUsage[] = {
    "UNINITIALIZED",          "UNOPENED",
    "UNIMPLEMENTED",          "INVALID-STATE",
    "INVALID-PARAMETERS",     "INVALID-RENINITIALIZATION",
    "INVALID-REOPEN",         "INVALID-POINTER",
    "INVALID-REFERENCE",      "UNSUPPORTED-MODE",
    "UNSUPPORTED-MEDIA-TYPE", "UNSUPPORTED-MEDIA-FORMAT",
    "UNKNOWN-STREAM",         "UNSUPPORTED-VERSION",
    "OPERATION-UNKNOWN",      "OPERATION-UNSUPPORTED",
    "OPERATION-NOT-PERMITTED", "OPERATION-FAILED",
    "INVALID-RESOURCE",       "UNKOWN-RESOURCE",
    "DUPLICATE-RESOURCE",     "DISCONNECTED",
    "AGAIN",                  "NO-KEYFRAME",
};

const char* const kMemory[] = {
    "INSUFFICIENT-MEMORY",
    "BUFFER/QUEUE-FULL",
    "BUFFER/QUEUE-EMPTY",
};

const char kUnknown[] = "UNKOWN FIXME!!!!";

// Looks `value` up in a family whose first code is `first` and which counts down from it.
template <std::size_t N>
const char* FromFamily(int64_t value, int64_t first, const char* const (&names)[N]) {
  // The 64-bit subtraction can't overflow, even for the lowest int32_t. For value -1002 and first
  // -1000 the index is 2; a value above `first` gives a negative index and is turned away.
  const int64_t index = first - value;
  if (index < 0 || index >= static_cast<int64_t>(N)) return nullptr;
  return names[index];
}

}  // namespace

// Returns static text that the caller must not free, and no input yields null.
const char* StatusToCString(Status status) {
  const int64_t value = static_cast<int32_t>(status);
  if (value > 0) return kUnknown;
  const char* name = nullptr;
  if ((name = FromFamily(value, 0, kGeneral)) != nullptr) return name;
  if (value == STATUS_UNSET) return "UNSET";
  if ((name = FromFamily(value, -100, kSignal)) != nullptr) return name;
  if ((name = FromFamily(value, -1000, kUsage)) != nullptr) return name;
  if ((name = FromFamily(value, -2000, kMemory)) != nullptr) return name;
  // Both library codes share one text, so the text alone can't tell them apart.
  if (value == STATUS_LIBRARY_ERROR || value == STATUS_LIBRARY_ERROR_2) return "LIBRARY-ERROR";
  return kUnknown;
}

namespace {

class StatusCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "zvmaf"; }
  std::string message(int value) const override { return StatusToCString(static_cast<Status>(value)); }
};

}  // namespace

std::error_code MakeStatusErrorCode(int32_t status) {
  // One static instance serves every call, because std::error_code compares categories by address.
  // Status 0 makes an error_code that tests false.
  static const StatusCategory category;
  return std::error_code(status, category);
}

}  // namespace zvmaf
