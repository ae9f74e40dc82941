// zvmaf::Reader: the input readers' interface. So far only what the statistics trackers take
// of it: the open parameters every reader is opened with, and the view of one block of read
// data that a reader lends to its output callback.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"

namespace zvmaf {

class IOStats;
class Logger;

class Reader {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('READ');

  // One block of read data, lent until the reader's next read, seek or close.
  class OutputHandle {
   public:
    static constexpr uint32_t MAGIC = ZVMAF_MAGIC('OHDL');

    virtual ~OutputHandle() = default;
    // The first valid byte, or null.
    virtual const uint8_t* GetDataPointer() const = 0;
    virtual int64_t GetDataSize() const = 0;
    // The stream position of the first valid byte; -1 when unknown.
    virtual int64_t GetOffset() const = 0;
    virtual bool IsFragment() const { return false; }
    virtual bool IsFragmentStart() const { return false; }
    virtual bool IsFragmentEnd() const { return false; }

    // The block's size in bytes.
    int64_t GetSize() const { return GetDataSize(); }

   protected:
    uint32_t magic_ = MAGIC;
  };

  using InterruptCallback = std::function<bool()>;
  using OutputCallback = std::function<void(const OutputHandle&)>;

  // What a reader is opened with; copies duplicate both callbacks and share both pointers.
  class OpenParams {
   public:
    OpenParams() { ConstructorInit(); }
    OpenParams(const OpenParams&) = default;
    OpenParams& operator=(const OpenParams&) = default;
    virtual ~OpenParams() { ZVMAF_ASSERT(magic_ == MAGIC); }
    void ConstructorInit() const { ZVMAF_ASSERT(magic_ == MAGIC); }

    std::string url;
    // The file reader's Start enters the paused state instead of running.
    bool startPaused = false;
    // The reader kind the open asks for; -1 leaves it unset.
    int32_t type = -1;
    // One receive record of buffer-backed and socket readers, and how many of them.
    int64_t bufferEntrySize = 1500;
    int64_t bufferEntryCount = 6826;
    // Asked while a reader waits; true ends the wait.
    InterruptCallback interruptCB;
    // Called with each output handle the reader produces.
    OutputCallback outputCB;
    // The input stage's statistics; empty for none.
    SharedPointer<IOStats> ioStats;
    SharedPointer<Logger> logger;
    uint32_t magic_ = MAGIC;
  };

  virtual ~Reader() = default;
};

}  // namespace zvmaf
