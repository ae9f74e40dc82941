#include "zvmaf/zvmf/zvmaf_zvmf_file_index_io.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_status.h"

namespace zvmaf {
namespace zvmf {
namespace index_io {

int64_t LastWriteSeconds(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) {
    return 0;
  }
  return static_cast<int64_t>(info.st_mtime);
}

int64_t StreamSize(std::FILE* file) {
  struct stat info {};
  if (file == nullptr || ::fstat(::fileno(file), &info) != 0) {
    return -1;
  }
  return static_cast<int64_t>(info.st_size);
}

void DiscardSideFile(std::FILE* file, const std::string& tempPath) {
  if (file != nullptr) {
    std::fclose(file);
  }
  std::remove(tempPath.c_str());
}

int CommitSideFile(std::FILE* file, bool writesSucceeded, const std::string& tempPath,
                   const std::string& path, const char* what) {
  // The old side file is replaced only by a complete new one: a write, flush or close that
  // failed (a full disk shows only at the flush) keeps it.
  bool ok = writesSucceeded;
  int error = ok ? 0 : errno;
  if (std::fflush(file) != 0 || std::ferror(file) != 0) {
    if (ok) error = errno;
    ok = false;
  }
  if (std::fclose(file) != 0) {
    if (ok) error = errno;
    ok = false;
  }
  if (!ok) {
    ZVMAF_ERROR_PRINTF("Writing %s '%s'.\n%s\n", what, tempPath.c_str(), std::strerror(error));
    std::remove(tempPath.c_str());
    return STATUS_IO_ERROR;
  }
  if (std::rename(tempPath.c_str(), path.c_str()) != 0) {
    ZVMAF_ERROR_PRINTF("Replacing %s '%s'.\n%s\n", what, path.c_str(), std::strerror(errno));
    std::remove(tempPath.c_str());
    return STATUS_IO_ERROR;
  }
  return STATUS_SUCCESS;
}

}  // namespace index_io
}  // namespace zvmf
}  // namespace zvmaf
