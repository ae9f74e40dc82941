// The threads of this process by name, as the kernel shows them: what a test checks to see
// which workers a component started and that they have gone.
#pragma once

#include <dirent.h>

#include <cstdint>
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

// How often the threads of that name have given up the processor of their own accord (waited,
// slept, blocked on a lock) since they were made: the kernel's voluntary_ctxt_switches, added
// up. What a test reads to see that a worker is woken once per unit of work and not more.
inline uint64_t VoluntarySwitches(const std::string& threadName) {
  uint64_t switches = 0;
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return switches;
  while (dirent* task = ::readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    const std::string dir = std::string("/proc/self/task/") + task->d_name;
    std::ifstream comm(dir + "/comm");
    std::string name;
    if (!std::getline(comm, name) || name != threadName) continue;
    std::ifstream status(dir + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) switches += std::stoull(line.substr(24));
    }
  }
  ::closedir(tasks);
  return switches;
}

// Whether every thread of that name is asleep (state S: waiting for something), and there is one.
inline bool ThreadsAsleep(const std::string& threadName) {
  bool found = false;
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return false;
  while (dirent* task = ::readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    const std::string dir = std::string("/proc/self/task/") + task->d_name;
    std::ifstream comm(dir + "/comm");
    std::string name;
    if (!std::getline(comm, name) || name != threadName) continue;
    std::ifstream status(dir + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("State:", 0) != 0) continue;
      const size_t at = line.find_first_not_of(" \t", 6);
      if (at == std::string::npos || line[at] != 'S') {
        ::closedir(tasks);
        return false;
      }
      found = true;
    }
  }
  ::closedir(tasks);
  return found;
}

// How long the calling thread has stood ready to run while the processor ran something else,
// in nanoseconds, since it was made: the kernel's run-queue delay (the second figure of
// /proc/thread-self/schedstat), or -1 where the kernel does not tell it. A test that times a
// call on a busy machine takes the difference off, so that its own thread being put aside
// does not count as the call's time; what the call waited for (a lock, another thread) still
// counts.
inline int64_t RunQueueDelayNS() {
  std::ifstream stat("/proc/thread-self/schedstat");
  int64_t onProcessor = 0;
  int64_t waiting = -1;
  if (!(stat >> onProcessor >> waiting)) return -1;
  return waiting;
}

}  // namespace zvmaf_test
