// The threads of this process by name, as the kernel shows them: what a test checks to see
// which workers a component started and that they have gone.
#pragma once

#include <dirent.h>

#include <fstream>
#include <set>
#include <string>

namespace zvmaf_test {

// The name of every thread of the process, as often as it stands.
inline std::multiset<std::string> ThreadNames() {
  std::multiset<std::string> names;
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return names;
  while (dirent* task = ::readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + task->d_name + "/comm");
    std::string name;
    if (std::getline(comm, name)) names.insert(name);
  }
  ::closedir(tasks);
  return names;
}

}  // namespace zvmaf_test
