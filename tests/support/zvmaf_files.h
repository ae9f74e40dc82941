// Files for tests: a scratch folder per program, whole files read and written as bytes, and a
// socket file.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zvmaf_test {

// A folder of its own under /tmp for this program, "/tmp/<prefix>_XXXXXX", made at the first
// call with that prefix and the same for every later one ("/tmp" when it cannot be made).
inline const std::string& ScratchFolder(const std::string& prefix) {
  static std::mutex mutex;
  static std::map<std::string, std::string> folders;
  std::lock_guard<std::mutex> lock(mutex);
  auto found = folders.find(prefix);
  if (found == folders.end()) {
    std::string pattern = "/tmp/" + prefix + "_XXXXXX";
    const char* made = ::mkdtemp(pattern.data());
    found = folders.emplace(prefix, made != nullptr ? pattern : std::string("/tmp")).first;
  }
  return found->second;
}

// A new empty file "/tmp/<prefix>_<pid>_<n>", open for reading and writing: its descriptor,
// its path in `path`; -1 when none could be made. Made with open(), which the thread checker
// sees, rather than mkstemp(), whose descriptor it does not: a number it last saw on a socket
// that another thread closed would look like a race with that thread's last use of it.
inline int MakeTemporaryFile(const std::string& prefix, std::string& path) {
  static std::atomic<uint64_t> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = "/tmp/" + prefix + "_" + std::to_string(::getpid()) + "_" +
                             std::to_string(counter.fetch_add(1));
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      path = name;
      return fd;
    }
    if (errno != EEXIST) break;
  }
  return -1;
}

// A socket file at `path`, bound by a socket that nobody listens on: its descriptor, to be
// closed by the caller; -1 when none could be made.
inline int BindSocketFile(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof(address.sun_path)) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  path.copy(address.sun_path, path.size());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The whole file, empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the file with `size` bytes; false when it could not be written whole.
inline bool WriteFile(const std::string& path, const void* bytes, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  out.close();
  return static_cast<bool>(out);
}

inline bool WriteFile(const std::string& path, const std::string& bytes) {
  return WriteFile(path, bytes.data(), bytes.size());
}

inline bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  return WriteFile(path, bytes.data(), bytes.size());
}

}  // namespace zvmaf_test
