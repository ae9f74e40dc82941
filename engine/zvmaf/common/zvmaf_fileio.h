// zvmaf::FileIO: the engine's one object for reading and writing a file on disk. It opens a
// path with an access mode and a creation rule, reads straight from the descriptor, writes
// through a buffered stream on the same descriptor, seeks, reports its position, flushes to
// the device and prints formatted text. The file reader reads inputs through it; the sample
// writer, the recording writer, the call-trace log and the router's file outputs write
// through it.
//
// Every operation holds the object's mutex for its whole run, so callers on several threads
// are served one at a time. A change between reading and writing flushes and commits first,
// so the stream and the descriptor always agree on the position.
//
// Opened for reading, it never waits in its open: a pipe opens whether a writer is there or
// not, and a directory or a socket is refused. A pipe's or a device's reads do not wait either
// (TIMEDOUT when nothing came yet); WaitReadable waits for their bytes, or for a wake-up.
//
// Answers: UNOPENED on an object that is not open, INVALID-PARAMETERS for a bad name, mode or
// seek origin, INVALID-REOPEN, NULL-POINTER-DEREFERENCE for a missing name or format, EOS at
// the end of the file, TIMEDOUT, INTERRUPTED, IO-ERROR.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"

namespace zvmaf {

class FileIO : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('FILE');
  // rw-r--r--, before the process's file-creation mask.
  static constexpr int kWriterMode = 0644;

  static constexpr int32_t IOMODE_READ = 0;
  static constexpr int32_t IOMODE_WRITE = 1;
  static constexpr int32_t IOMODE_READWRITE = 2;

  // For the two writing modes only.
  // Created when missing, contents kept, positioned at the start.
  static constexpr int32_t CREATEMODE_OPEN = 0;
  static constexpr int32_t CREATEMODE_APPEND = 1;
  static constexpr int32_t CREATEMODE_TRUNCATE = 2;
  // Fails when the file exists.
  static constexpr int32_t CREATEMODE_EXCLUSIVE = 3;

  class Reader;
  class PIMPL;

  // What a path names to a reader of inputs.
  enum class Kind {
    kMissing,  // nothing that opens
    kFile,     // a regular file or a disk: its bytes are all there
    kStream,   // a pipe or a character device: its bytes come as they are written
    kOther,    // a directory, a socket: nothing to read
  };

  class OpenParams {
   public:
    static constexpr uint32_t MAGIC = FileIO::MAGIC;

    OpenParams() { ConstructorInit(); }
    OpenParams(const OpenParams&) = default;
    OpenParams& operator=(const OpenParams&) = default;
    virtual ~OpenParams();
    void ConstructorInit() const;

    std::string path;
    int32_t ioMode = IOMODE_READ;
    int32_t createMode = CREATEMODE_OPEN;
    // Kept for the mode text; Linux makes no difference between binary and text.
    bool binary = true;
    // The descriptor is not inherited by child processes.
    bool noInherit = true;
    // For a file that is created; 0 means 0600.
    int32_t permissions = kWriterMode;
    // Log an invalid file name and failed closes.
    bool logErrors = true;
    uint32_t magic_ = MAGIC;
  };

  // Each releases `fileIO`, stores a new object in it and answers its Open; on failure the
  // caller still holds an object that is not open.
  static Status Create(SharedPointer<FileIO>& fileIO, const OpenParams& params);
  static Status CreateReader(SharedPointer<FileIO>& fileIO, const char* filename);
  static Status CreateReader(SharedPointer<FileIO>& fileIO, const std::string& filename);
  // Read/write, created when missing and truncated when present.
  static Status CreateWriter(SharedPointer<FileIO>& fileIO, const char* filename);
  static Status CreateWriter(SharedPointer<FileIO>& fileIO, const std::string& filename);

  // The reader interface's seek origin as Seek takes it: 0, 1 and 2 stay, anything else -1.
  static int ToWhence(int origin);
  // Why `path` cannot be opened for reading, in the system's words ("No such file or
  // directory") or in ours ("Is a directory"); empty when it can. `kind` (may be null) receives
  // what the path names. Never waits: a pipe without a writer opens.
  static std::string WhyNotReadable(const std::string& path, Kind* kind = nullptr);

  FileIO();
  ~FileIO();

  Status Open(const OpenParams& params);
  bool IsOpen() const;
  Status Close();
  // Flushes the stream and commits it to the device.
  Status Flush();
  // One read of at most `bytes` bytes; a short count is a normal result. `bytesRead` (may be
  // null) receives the count.
  Status Read(void* data, int64_t bytes, int64_t* bytesRead = nullptr);
  Status Read(void* data, uint64_t bytes, uint64_t* bytesRead);
  Status Read(char* data, int64_t bytes, int64_t* bytesRead);
  // `bytesWritten` (may be null) receives the count written. A write of 0 bytes succeeds.
  Status Write(const void* data, int64_t bytes, int64_t* bytesWritten = nullptr);
  Status Write(const void* data, uint64_t bytes, uint64_t* bytesWritten);
  Status Write(const char* data, int64_t bytes, int64_t* bytesWritten);
  Status WriteLocked(const void* data, uint64_t bytes, uint64_t* bytesWritten);
  // `origin` 0 from the start, 1 from the current position, 2 from the end.
  Status Seek(int64_t offset, int origin);
  Status SeekStart() { return Seek(0, 0); }
  Status SeekCurrent() { return Seek(0, 1); }
  Status SeekEnd() { return Seek(0, 2); }
  // -1 on failure or when not open.
  int64_t GetPosition();
  // Empty when not open.
  std::string GetPath();
  // What the open file is; kMissing when not open.
  Kind GetKind();
  // Waits at most `waitMS` (no limit when negative) for the bytes of a stream (or its end) to
  // come: SUCCESS when a read would find them, TIMEDOUT when none came, INTERRUPTED when
  // `wakeFD` (an eventfd or a pipe's read end; -1 for none) became readable first, which the
  // caller then empties. SUCCESS at once for a file. Until it answers SUCCESS, a read of a
  // stream may answer TIMEDOUT, or EOS for a pipe nobody writes into.
  Status WaitReadable(int64_t waitMS, int wakeFD = -1);
  // A pipe opened for reading, opened anew on its path in place of the descriptor it holds:
  // once every writer has gone, the old descriptor reports the end at once for ever after, a
  // new one waits for the next writer. The new one is open before the old one closes, so the
  // pipe is never without a reader (a writer that came meanwhile would lose what it writes).
  // INVALID-STATE for anything but a pipe read.
  Status ReopenStream();
  Status Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  Status VPrintf(const char* format, va_list args);

  // Exercises the object on a temporary file; with `verbose` it says what it does.
  static bool RunUnitTests(bool verbose);

 private:
  mutable Mutex mutex_;
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

}  // namespace zvmaf
