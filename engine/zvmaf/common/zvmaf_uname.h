// What the running system says about itself: UTSName holds the fields of the POSIX uname
// query (filled by UName), and Get runs the uname command for one of its single-letter
// options. The system-information report reads the release to learn the kernel version.
#pragma once

#include <cstdint>
#include <string>

namespace zvmaf {

class UTSName {
 public:
  UTSName();
  ~UTSName();
  UTSName(const UTSName&) = default;
  UTSName& operator=(const UTSName&) = default;

  void ConstructorInit();

  std::string sysname;
  std::string nodename;
  std::string release;
  std::string version;
  std::string machine;
  std::string domainname;

 private:
  static constexpr uint32_t MAGIC = 'UNAM';
  uint32_t magic_;
};

// Fills the record from uname(2); the status code of the outcome (STATUS_ERROR when the
// system refuses, the record then unchanged).
int32_t UName(UTSName* record);

// Runs "uname -<letter>" for the mode (0 or 'A' all, 'I', 'M', 'N', 'O', 'P', 'R', 'S', 'V')
// and gives the first line of its output, trimmed. Statuses: 0; STATUS_OPERATION_UNKNOWN
// for any other mode; STATUS_IO_ERROR when the command cannot be started; STATUS_ERROR when
// it printed nothing. `out` is empty after every failure.
int32_t Get(std::string* out, char mode);
std::string Get(char mode);

}  // namespace zvmaf
