/*
 * Wraps a POSIX thread in a movable handle, with running_ telling whether the handle still has a
 * thread to join or detach. Joining, moving from and abandoning a handle all clear the flag, so a
 * thread is not joined or detached twice.
 */
#include "srtcore/thread.h"

#include <cstring>
#include <string>

#include "srtcore/common.h"
#include "srtcore/logging.h"

namespace srt {

Thread::Thread(Function function, void* argument) {
  const int result = ::pthread_create(&thread_, nullptr, function, argument);
  if (result != 0) {
    SRT_LOG(logs::in.error) << "pthread_create failed with " << result;
    // The destructor does not run for an object whose constructor throws, so there is nothing to
    // detach.
    throw CUDTException(3, 1, 0);
  }
  running_ = true;
}

Thread::~Thread() { Abandon(); }

Thread::Thread(Thread&& other) noexcept : thread_(other.thread_), running_(other.running_) {
  other.running_ = false;
}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    // The old thread must be let go before thread_ is overwritten, or nothing could join or detach
    // it any more.
    Abandon();
    thread_ = other.thread_;
    running_ = other.running_;
    other.running_ = false;
  }
  return *this;
}

// Cancelling a thread in the middle of its work could leave its locks held and its objects
// half changed, so one that is still attached here is only let go.
void Thread::Abandon() {
  if (!running_) return;
  SRT_LOG(logs::in.error) << "IPE: Assigning to a thread that is not terminated!";
  ::pthread_detach(thread_);
  running_ = false;
}

void Thread::Join() {
  if (!running_) return;
  const int result = ::pthread_join(thread_, nullptr);
  if (result != 0) SRT_LOG(logs::in.error) << "pthread_join failed with " << result;
  running_ = false;
}

bool StartNamedThread(Thread& thread, Thread::Function function, void* argument, const char* name) {
  char saved[64] = {};
  const pthread_t self = ::pthread_self();
  bool renamed = false;
  if (::pthread_getname_np(self, saved, sizeof(saved)) == 0) {
    if (::pthread_setname_np(self, name) == 0) {
      renamed = true;
    } else if (std::strlen(name) > 15) {
      renamed = ::pthread_setname_np(self, std::string(name, 15).c_str()) == 0;
    }
  }
  bool started = true;
  try {
    thread = Thread(function, argument);
  } catch (const CUDTException&) {
    started = false;
  }
  // Reached after a failed start too, since the exception is caught above.
  if (renamed) ::pthread_setname_np(self, saved);
  return started;
}

}  // namespace srt
