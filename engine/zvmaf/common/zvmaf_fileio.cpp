// The stdio-backed file: creation of writers, writes, formatted prints, flush and close.
#include "zvmaf/common/zvmaf_fileio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "zvmaf/common/zvmaf_debug.h"

namespace zvmaf {

class FileIO::PIMPL {
 public:
  static constexpr uint32_t MAGIC = FileIO::MAGIC;

  explicit PIMPL(FILE* file, std::string path) : file_(file), path_(std::move(path)) {}
  ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
    if (file_ != nullptr) std::fclose(file_);
  }
  int Close() {
    FILE* file = file_;
    file_ = nullptr;
    return file != nullptr ? std::fclose(file) : 0;
  }

  FILE* file_;
  std::string path_;
  uint32_t magic_ = MAGIC;
};

FileIO::FileIO() { mutex_.ConstructorInit(); }

FileIO::~FileIO() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

Status FileIO::CreateWriter(SharedPointer<FileIO>& file, const char* path) {
  file.reset();
  if (path == nullptr) {
    ZVMAF_ERROR_PRINTF("filename is NULL.\n");
    return STATUS_NULL_POINTER_DEREFERENCE;
  }
  const int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, kWriterMode);
  if (fd < 0) {
    ZVMAF_ERROR_PRINTF("Unable to Open '%s': %s.\n", path, std::strerror(errno));
    return STATUS_IO_ERROR;
  }
  FILE* stream = ::fdopen(fd, "w+b");
  if (stream == nullptr) {
    ZVMAF_ERROR_PRINTF("Unable to Open '%s': %s.\n", path, std::strerror(errno));
    ::close(fd);
    return STATUS_IO_ERROR;
  }
  SharedPointer<FileIO> made(new FileIO());
  made->pimpl_.reset(new PIMPL(stream, path));
  file = made;
  return STATUS_SUCCESS;
}

Status FileIO::CreateWriter(SharedPointer<FileIO>& file, const std::string& path) {
  return CreateWriter(file, path.c_str());
}

bool FileIO::IsOpen() const {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  return pimpl_.HasObject() && pimpl_->file_ != nullptr;
}

Status FileIO::Write(const void* data, uint64_t size, uint64_t* written) {
  if (written != nullptr) *written = 0;
  if (!IsOpen()) return STATUS_UNOPENED;
  if (size == 0) return STATUS_SUCCESS;
  if (data == nullptr) return STATUS_NULL_POINTER_DEREFERENCE;
  const size_t count = std::fwrite(data, 1, size, pimpl_->file_);
  if (written != nullptr) *written = count;
  return count == size ? STATUS_SUCCESS : STATUS_IO_ERROR;
}

Status FileIO::WriteLocked(const void* data, uint64_t size, uint64_t* written) {
  Mutex::LockGuard lock(mutex_);
  return Write(data, size, written);
}

Status FileIO::Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const Status status = VPrintf(format, args);
  va_end(args);
  return status;
}

Status FileIO::VPrintf(const char* format, va_list args) {
  if (!IsOpen()) return STATUS_UNOPENED;
  if (format == nullptr) return STATUS_NULL_POINTER_DEREFERENCE;
  FILE* file_ = pimpl_->file_;
  ZVMAF_ASSERT(file_ != NULL);
  errno = 0;
  if (std::vfprintf(file_, format, args) < 0) {
    return errno == EINTR || errno == EAGAIN ? STATUS_INTERRUPTED : STATUS_IO_ERROR;
  }
  return STATUS_SUCCESS;
}

Status FileIO::Flush() {
  if (!IsOpen()) return STATUS_UNOPENED;
  if (std::fflush(pimpl_->file_) != 0) return STATUS_IO_ERROR;
  return ::fsync(::fileno(pimpl_->file_)) == 0 ? STATUS_SUCCESS : STATUS_IO_ERROR;
}

Status FileIO::Close() {
  if (!IsOpen()) return STATUS_UNOPENED;
  const int result = pimpl_->Close();
  pimpl_.reset();
  return result == 0 ? STATUS_SUCCESS : STATUS_IO_ERROR;
}

}  // namespace zvmaf
