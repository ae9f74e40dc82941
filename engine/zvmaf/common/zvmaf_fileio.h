// zvmaf::FileIO: one open file of the engine, written through C stdio. The debug writers
// (the media sample writer's data and report files) create their files with CreateWriter;
// the file readers and the rest of the file layer build on the same class.
//
// Operations answer status codes: STATUS_UNOPENED once the file is closed,
// STATUS_NULL_POINTER_DEREFERENCE for a missing name or format, STATUS_IO_ERROR for a failed
// call, STATUS_INTERRUPTED when the C library reports an interrupted or would-block print.
// One thread uses a file at a time; the ...Locked forms serialise callers on the file's own
// mutex.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"

namespace zvmaf {

class FileIO : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = 'FILE';
  // rw-r--r--, before the process's file-creation mask.
  static constexpr int kWriterMode = 0644;

  class PIMPL;

  // Opens `path` for reading and writing in binary mode, created when missing and truncated
  // when present; Flush commits the data to the device. `file` holds the open file on
  // success and is emptied otherwise.
  static Status CreateWriter(SharedPointer<FileIO>& file, const char* path);
  static Status CreateWriter(SharedPointer<FileIO>& file, const std::string& path);

  FileIO();
  ~FileIO();

  bool IsOpen() const;
  // `written` (may be null) receives the number of bytes written.
  Status Write(const void* data, uint64_t size, uint64_t* written);
  Status WriteLocked(const void* data, uint64_t size, uint64_t* written);
  Status Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  Status VPrintf(const char* format, va_list args);
  // Flushes the stream and commits it to the device.
  Status Flush();
  Status Close();

 private:
  Mutex mutex_;
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

}  // namespace zvmaf
