// zvmaf::FileIO::Reader: the input reader of local files. The factory makes one for a file
// URL and the demultiplexer pulls the file's bytes through it like through any reader. It
// reads on demand, on the caller's thread, over one FileIO, and adds what every reader
// offers: an opened / running / paused state, blocking and non-blocking reads into the
// caller's buffer or into its own 4096-byte handle, the open parameters' callbacks, the
// status of the last read, and the statistics of the input stage (bytes and state).
//
// A pipe (or a character device) reads as it is written: a read waits for its bytes, and a
// pipe whose writer is not there yet says so once on the logger, as the reason nothing comes.
// The wait asks the open parameters' interrupt query every few tens of milliseconds, or, for an
// opener that wakes the reader (interruptWakes), sleeps until bytes come or the wake-up. A
// writer that goes ends the input (EOS). Such an input's end point is described as
// kStreamEndPoint and says what the pipe does: waiting for its first writer, running, or
// finished by its writer, which a reader opened on the same end point after that end still
// says until the next writer writes.
//
// One lock serves the whole reader; every call but GetType runs under it, so a reader may be
// shared between threads but serves one call at a time. outputCB runs under that lock and
// must not call back into the same reader. The handle of a handle read stays valid until the
// next read, Open, Close or destruction.
#pragma once

#include <cstdint>

#include "zvmaf/common/zvmaf_conditional_variable.h"
#include "zvmaf/common/zvmaf_fileio.h"
#include "zvmaf/iostats/zvmaf_iostats_idstate.h"
#include "zvmaf/io/zvmaf_reader.h"

namespace zvmaf {

class FileIO::Reader : public ::zvmaf::Reader {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('RFIO');
  static constexpr int64_t OUTPUTHANDLE_BUFFER_SIZE = 4096;
  // The description of the end point of an input read as it is written.
  static constexpr char kStreamEndPoint[] = "Stream";

  // Reader states.
  static constexpr int32_t STATE_UNSET = 0;
  static constexpr int32_t STATE_OPENED = 2;
  static constexpr int32_t STATE_RUNNING = 3;
  static constexpr int32_t STATE_PAUSED = 4;

  class PIMPL;
  class OutputHandleBase;
  class OutputHandle;

  // Each stores a new reader in `reader` (also when the open fails) and answers its Open.
  static Status Create(SharedPointer<::zvmaf::Reader>& reader, const ::zvmaf::Reader::OpenParams& params,
                       const FileIO::OpenParams& fileParams);
  static Status Create(SharedPointer<::zvmaf::Reader>& reader, const ::zvmaf::Reader::OpenParams& params,
                       const SharedPointer<FileIO>& fileIO);
  // The same for callers that keep the concrete class.
  static Status Create(SharedPointer<FileIO::Reader>& reader, const ::zvmaf::Reader::OpenParams& params,
                       const FileIO::OpenParams& fileParams);

  Reader();
  ~Reader() override;
  void ConstructorInit();

  // Closes what is open first.
  Status Open(const ::zvmaf::Reader::OpenParams& params, const FileIO::OpenParams& fileParams);
  // Shares `fileIO` without opening it again.
  Status Open(const ::zvmaf::Reader::OpenParams& params, const SharedPointer<FileIO>& fileIO);
  // With default file parameters, whose empty path the file object refuses.
  Status Open(const ::zvmaf::Reader::OpenParams& params);

  int GetType() override { return TYPE_FILE; }
  Status Start() override;
  Status Pause() override;
  Status UnPause() override;
  using ::zvmaf::Reader::Read;
  using ::zvmaf::Reader::ReadNonBlocking;
  int64_t Read(void* buffer, size_t size) override;
  const ::zvmaf::Reader::OutputHandle* Read() override;
  Status ReadNonBlocking(const ::zvmaf::Reader::OutputHandle** outputHandle) override;
  Status GetStatus() override;
  int64_t Seek(int64_t offset, int whence) override;
  // Answers SUCCESS once closed; UNOPENED when it was not open.
  Status Close() override;
  void WakeForInterrupt() override;

  // Exercises a reader on a temporary file; with `verbose` it says what it does.
  static bool RunUnitTests(bool verbose);

 private:
  void CloseActual();
  Status StartActual();
  // The gate in front of every read, under the lock.
  Status ReadState(ConditionalVariable::LockGuard& lock, bool blocking);
  Status ReadActual(ConditionalVariable::LockGuard& lock, const ::zvmaf::Reader::OutputHandle** out,
                    bool blocking);
  Status OpenPIMPL(const ::zvmaf::Reader::OpenParams& params, const char* trackerURL);
  // The state of the input end point of the open parameters' statistics, before this open.
  static iostats::IDState::StateDesc InputEndPointState(const ::zvmaf::Reader::OpenParams& params);
  void EnterOpened(const iostats::IDState::StateDesc& before);
  // The file's read; a pipe's or a device's once its bytes came, asking the interrupt query
  // between steps of the wait.
  Status ReadFile(void* data, int64_t size, int64_t* bytesRead);

  SharedPointer<ConditionalVariable> cond_;
  SharedPointer<PIMPL> pimpl_;
  // WakeForInterrupt's eventfd: it outlives every open, and is written without the lock a
  // sleeping read holds.
  int wakeFD_ = -1;
  uint32_t magic_ = MAGIC;
};

}  // namespace zvmaf
