// The recording fuzz targets' input as a file: the bytes behind a file header of the given
// type (unless they bring their own), with the CRC of every packet header they hold made
// right unless the first byte asks otherwise, so that the fuzzer reaches the parts' checks.
// The file is a memfd, opened by the readers through /proc/self/fd.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "zvmaf/common/zvmaf_crc.h"

namespace zvmaf_zvmf_fuzz {

class FuzzFile {
 public:
  FuzzFile(const uint8_t* data, size_t size, uint32_t fileType) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    const bool keepCRCs = size > 0 && (data[0] & 1) != 0;
    if (!keepCRCs) {
      for (size_t at = bytes.find("ZVPK"); at != std::string::npos && at + 36 <= bytes.size();
           at = bytes.find("ZVPK", at + 1)) {
        const uint32_t crc = zvmaf::CRC::Compute(bytes.data() + at, 32, zvmaf::CRC::TYPE_32_VTARVEL);
        std::memcpy(&bytes[at + 32], &crc, 4);
      }
    }
    if (bytes.compare(0, 4, "ZVMF") != 0) {
      std::string header(1020, '\0');
      header.replace(0, 4, "ZVMF");
      std::memcpy(&header[8], &fileType, 4);
      const uint32_t crc = zvmaf::CRC::Compute(header.data(), header.size(), zvmaf::CRC::TYPE_32_VTARVEL);
      header.append(reinterpret_cast<const char*>(&crc), 4);
      bytes = header + bytes;
    }
    fd_ = memfd_create("zvmf_fuzz", 0);
    if (fd_ >= 0 && write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      close(fd_);
      fd_ = -1;
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~FuzzFile() {
    if (fd_ >= 0) close(fd_);
  }
  bool Ok() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace zvmaf_zvmf_fuzz
