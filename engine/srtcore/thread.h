// The SRT library's threads: a thread handle that must be joined, and the start of a named
// worker (the send and receive queue workers, the delivery threads, the collector).
#pragma once

#include <pthread.h>

namespace srt {

class Thread {
 public:
  using Function = void* (*)(void*);

  Thread() = default;
  // Starts function(argument) with the system's default attributes; when the system refuses,
  // logs "pthread_create failed with " and its error and throws CUDTException (3, 1, 0).
  Thread(Function function, void* argument);
  // A thread still running when its handle is dropped or overwritten is an internal error:
  // it is logged and the thread is left to run to its end (detached).
  ~Thread();
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  bool Joinable() const { return running_; }
  // Waits for the thread's end; the handle is empty afterwards, also when the join failed.
  void Join();

 private:
  void Abandon();

  pthread_t thread_{};
  bool running_ = false;
};

// Starts `thread` named `name` (cut to the system's 15 characters when longer): the calling
// thread carries the name while it creates the new one, which inherits it, and gets its own
// back afterwards. False when the thread could not be started.
bool StartNamedThread(Thread& thread, Thread::Function function, void* argument, const char* name);

}  // namespace srt
