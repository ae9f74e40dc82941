// zvmaf::Reader: the one abstract input of the engine. Every transport that brings bytes in
// (a file, a socket, SRT, RIST, Pro-MPEG FEC, qvtp, and the circular buffer that network
// threads fill) is a Reader; the demultiplexer and the router see only this interface. The
// reader factory (zvmaf_reader_factory.h) turns a URL into one.
//
// A read that yields nothing is followed by GetStatus, which tells why: TIMEDOUT or AGAIN
// (nothing yet), INTERRUPTED, IO-ERROR or EOS. A reader that is not open answers UNOPENED,
// or -1 where the answer is a count or a position; an operation a kind does not offer
// answers UNIMPLEMENTED.
//
// Output handles lend data in place: a handle belongs to the reader and stays valid only
// until the caller's next read, seek or close on that reader (a handle passed to outputCB
// only during the call).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"

#define ZVMAF_COMMON_READER_OUTPUT_HANDLE_MAGIC ZVMAF_MAGIC('OHDL')

namespace zvmaf {

class IOStats;
class Logger;

class Reader : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('READ');

  // What TakeReadBreak answers, as bits: the bytes come from another source than those
  // before them (a connection accepted or made anew, another peer or sender, a reopen).
  static constexpr uint32_t BREAK_NONE = 0;
  static constexpr uint32_t BREAK_NEW_SOURCE = 1;

  // What GetType answers.
  static constexpr int TYPE_UNSET = -1;
  // The input arrives at its own pace.
  static constexpr int TYPE_NETWORK = 1;
  // The input is read on demand.
  static constexpr int TYPE_FILE = 2;

  class Factory;

  // One piece of read data, lent until the reader's next read, seek or close.
  class OutputHandle {
   public:
    static constexpr uint32_t MAGIC = ZVMAF_COMMON_READER_OUTPUT_HANDLE_MAGIC;

    class ExternalBuffer;

    OutputHandle() { ConstructorInit(); }
    OutputHandle(const OutputHandle&) = default;
    OutputHandle& operator=(const OutputHandle&) = default;
    virtual ~OutputHandle();
    void ConstructorInit() const;

    // The first valid byte, or null.
    virtual const uint8_t* GetDataPointer() const = 0;
    virtual int64_t GetDataSize() const = 0;
    // The stream position of the first valid byte; -1 when unknown.
    virtual int64_t GetOffset() const = 0;
    // The boundaries of the producer's writes, where a reader kind keeps them.
    virtual bool IsFragment() const { return false; }
    virtual bool IsFragmentStart() const { return false; }
    virtual bool IsFragmentEnd() const { return false; }

    // The piece's size in bytes.
    int64_t GetSize() const { return GetDataSize(); }

   protected:
    uint32_t magic_ = MAGIC;
  };

  using InterruptCallback = std::function<bool()>;
  using OutputCallback = std::function<void(const OutputHandle&)>;
  using OutputFunction = void (*)(const OutputHandle&);
  using OutputFunctionWithUser = void (*)(const OutputHandle&, void* user);

  // What a reader is opened with; copies duplicate both callbacks and share both pointers.
  class OpenParams {
   public:
    OpenParams() { ConstructorInit(); }
    OpenParams(const OpenParams&) = default;
    OpenParams& operator=(const OpenParams&) = default;
    virtual ~OpenParams();
    void ConstructorInit() const;

    // outputCB from a plain function, with `user` handed to it as its second argument.
    void SetOutputCB(OutputFunctionWithUser function, void* user);
    void SetOutputCB(OutputFunction function);

    std::string url;
    // The file reader's Start enters the paused state instead of running.
    bool startPaused = false;
    // The reader kind the open asks for; -1 leaves it unset.
    int32_t type = -1;
    // One receive record of buffer-backed and socket readers, and how many of them.
    int64_t bufferEntrySize = 1500;
    int64_t bufferEntryCount = 6826;
    // Asked while a reader waits; true ends the wait with INTERRUPTED.
    InterruptCallback interruptCB;
    // The opener calls WakeForInterrupt each time it makes interruptCB answer true, so a
    // reader may sleep through a wait until its data comes rather than ask in steps.
    bool interruptWakes = false;
    // Called with each output handle the reader produces.
    OutputCallback outputCB;
    // The input stage's statistics; empty for none.
    SharedPointer<IOStats> ioStats;
    SharedPointer<Logger> logger;
    uint32_t magic_ = MAGIC;
  };

  // An output callback calling a plain function.
  static OutputCallback MakeOutputCB(OutputFunctionWithUser function, void* user);
  static OutputCallback MakeOutputCB(OutputFunction function);

  Reader() { ConstructorInit(); }
  virtual ~Reader();
  void ConstructorInit() const;

  virtual int GetType() = 0;
  virtual Status Start() = 0;
  virtual Status Pause() = 0;
  virtual Status UnPause() = 0;
  // Copies at most `size` bytes; their count, or 0 / -1 when nothing was copied.
  virtual int64_t Read(void* buffer, size_t size) = 0;
  // Read, waiting at most `waitMS` milliseconds of the reader's clock for data (negative: as
  // long as Read waits). When none came in that time it answers 0 and GetStatus TIMEDOUT, and
  // a later read takes what comes next. A reader that cannot wait so reads as Read does.
  virtual int64_t ReadWithin(void* buffer, size_t size, int64_t waitMS);
  // The next piece of data, or null.
  virtual const OutputHandle* Read() = 0;
  // Takes data only when it is already there; `*outputHandle` is null otherwise.
  virtual Status ReadNonBlocking(const OutputHandle** outputHandle) = 0;
  virtual Status GetStatus() = 0;
  // `whence` 0 from the start, 1 from the current position, 2 from the end; the new
  // position, or -1.
  virtual int64_t Seek(int64_t offset, int whence) = 0;
  virtual int64_t GetPosition();
  virtual Status Close() = 0;
  // Wakes a read that sleeps until its data comes, so that it asks interruptCB again; safe
  // from any thread, also during that read. Readers whose waits ask in steps do nothing.
  virtual void WakeForInterrupt() {}
  // The breaks (BREAK_*) that lie just before the first byte of the last read, told once: a
  // read never spans one, so they stand for all its bytes. BREAK_NONE where those bytes follow
  // on from the ones before, and from a reader that cannot tell. The reading thread's.
  virtual uint32_t TakeReadBreak() { return BREAK_NONE; }

  // One handle's bytes into `data` (emptied first); `outputHandle` (may be null) receives the
  // handle. A null handle answers GetStatus, or IO-ERROR when that claims success.
  Status Read(std::string& data, const OutputHandle** outputHandle);
  Status ReadNonBlocking(std::string& data, const OutputHandle** outputHandle);

  // For callers that hold a plain pointer.
  static int64_t Read(void* buffer, size_t size, Reader* reader);
  static int64_t Seek(int64_t offset, int whence, Reader* reader);
  static Status Close(Reader* reader);

 protected:
  uint32_t magic_ = MAGIC;

 private:
  Status AppendHandle(std::string& data, const OutputHandle* handle);
};

// A handle over memory it does not own.
class Reader::OutputHandle::ExternalBuffer : public Reader::OutputHandle {
 public:
  ExternalBuffer(void* data, int64_t bufferSize);
  ExternalBuffer(const ExternalBuffer&) = default;
  ExternalBuffer& operator=(const ExternalBuffer&) = default;
  ~ExternalBuffer() override;
  void ConstructorInit() const;

  // Null while no data is held.
  const uint8_t* GetDataPointer() const override;
  int64_t GetDataSize() const override { return dataSize_; }
  int64_t GetOffset() const override { return offset_; }
  bool IsFragment() const override { return isFragment_; }
  bool IsFragmentStart() const override { return isFragmentStart_; }
  bool IsFragmentEnd() const override { return isFragmentEnd_; }

  uint8_t* GetBufferPtr() const { return data_; }
  int64_t GetBufferSize() const { return bufferSize_; }
  // Replaces the memory; data size, offset and flags stay.
  void SetBuffer(void* data, int64_t bufferSize);
  void SetDataSize(int64_t dataSize) { dataSize_ = dataSize; }
  void SetOffset(int64_t offset) { offset_ = offset; }
  void SetFragment(bool value) { isFragment_ = value; }
  // Each sets its flag; with `alsoFragment` it also sets IsFragment (it never clears it).
  void SetFragmentStart(bool value, bool alsoFragment);
  void SetFragmentEnd(bool value, bool alsoFragment);

 private:
  uint8_t* data_;
  int64_t bufferSize_;
  int64_t dataSize_ = 0;
  int64_t offset_ = -1;
  bool isFragment_ = false;
  bool isFragmentStart_ = false;
  bool isFragmentEnd_ = false;
  uint32_t magic_ = MAGIC;
};

}  // namespace zvmaf
