/*
 * Wraps std::thread with a start handshake, a name, a join that several callers may share, and a
 * worker loop built on top. A new thread records its id and copies its name under a lock while its
 * creator waits, so creation returns only once launch is complete. The callable then runs without
 * the lock, and the end state is posted under it. The worker starts its thread in ConstructorInit,
 * not in its constructor, and calls DoWork on a trigger or a timeout until it is stopped.
 * Sleeping, naming and id helpers complete the file.
 */
#include "zvmaf/common/zvmaf_thread.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include <pthread.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_parent_process.h"
#include "zvmaf/common/zvmaf_signal.h"

namespace zvmaf {

namespace {

// sleep_for blocks for at least the given time, unlike SleepNSP, which returns early when a signal
// arrives.
void SleepFor(int64_t seconds, int64_t nanoSeconds) {
  std::this_thread::sleep_for(std::chrono::seconds(seconds) +
                              std::chrono::nanoseconds(nanoSeconds));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Static services

__thread int64_t Thread::cachedThreadID_ = 0;

// A forked child runs on a new thread of its own, whose id its copy of the cache is not.
void Thread::ForgetThreadIDInChild() { cachedThreadID_ = 0; }

int64_t Thread::GetThreadIDActual() {
  // The static makes the registration happen once, on the first call and before the cache is
  // filled. Until then the cache is 0, so a fork has nothing stale to copy.
  static const bool forkHandlerRegistered =
      pthread_atfork(nullptr, nullptr, &Thread::ForgetThreadIDInChild) == 0;
  (void)forkHandlerRegistered;
  const pid_t tid = gettid();
  cachedThreadID_ = tid > 0 ? static_cast<int64_t>(tid) : -1;
  return cachedThreadID_;
}

int64_t Thread::GetProcessID() { return static_cast<int64_t>(getpid()); }

int64_t Thread::GetParentProcessID() { return static_cast<int64_t>(GetParentProcessIDActual()); }

// Returns 0 or an errno value. A null or empty name gives ENOSYS and leaves the current name
// alone. PR_SET_NAME acts on the calling thread, so a thread has to name itself.
int Thread::SetName(const char* name) {
  if (name == nullptr || name[0] == '\0') {
    return ENOSYS;
  }
  // PR_SET_NAME keeps the first 15 characters and drops the rest without complaint.
  errno = 0;
  const int rc = prctl(PR_SET_NAME, reinterpret_cast<unsigned long>(name), 0UL, 0UL, 0UL);
  errno = rc == 0 ? 0 : errno;
  const int result = errno;
  if (result == 0) {
    return 0;
  }
  ZVMAF_ERROR_PRINTF("Error Setting ThreadName.\n");
  std::fprintf(stderr, "%s\n", std::strerror(result));
  std::fflush(stderr);
  std::fprintf(stdout, "ThreadName Support Not Available for this platform. FIX ME!\n");
  std::fflush(stdout);
  // Printing may have changed errno, so the saved error is put back for the caller.
  errno = result;
  ZVMAF_ERROR_PRINTF("Error Setting ThreadName.\n");
  std::fprintf(stderr, "%s\n", std::strerror(result));
  std::fflush(stderr);
  return result;
}

int Thread::SetName(const std::string& name) { return SetName(name.c_str()); }

void Thread::SleepS(int64_t seconds) {
  if (seconds > 0) {
    SleepFor(seconds, 0);
  }
}

void Thread::SleepMS(int64_t milliSeconds) {
  if (milliSeconds > 0) {
    // The remainder is below 1000, so the second part stays under one second: 1500 ms becomes 1 s
    // and 500000000 ns.
    SleepFor(milliSeconds / 1000, (milliSeconds % 1000) * 1000000);
  }
}

void Thread::SleepUS(int64_t microSeconds) {
  if (microSeconds > 0) {
    SleepFor(microSeconds / 1000000, (microSeconds % 1000000) * 1000);
  }
}

void Thread::SleepNS(int64_t nanoSeconds) {
  if (nanoSeconds <= 0) {
    return;
  }
  // Waits under a microsecond go straight to nanosleep: 999 takes this path, 1000 goes through
  // SleepFor.
  if (nanoSeconds < 1000) {
    SleepNSP(nanoSeconds);
    return;
  }
  SleepFor(nanoSeconds / 1000000000, nanoSeconds % 1000000000);
}

void Thread::SleepNSP(int64_t nanoSeconds) {
  if (nanoSeconds <= 0) {
    return;
  }
  struct timespec request;
  // nanosleep rejects a tv_nsec of a full second or more, hence the split.
  request.tv_sec = static_cast<time_t>(nanoSeconds / 1000000000);
  request.tv_nsec = static_cast<long>(nanoSeconds % 1000000000);
  errno = 0;
  // No remainder is asked for, so an interrupted sleep is reported below and not resumed.
  if (nanosleep(&request, nullptr) == 0) {
    return;
  }
  const int error = errno;
  if (error == EINTR || error == -EINTR) {
    ZVMAF_ERROR_PRINTF("Interrupted call to nanosleep.\n");
  } else {
    ZVMAF_ERROR_PRINTF("Unexpected Error %d.\n", error);
  }
}

// A hint for spin loops that tells the core it is busy-waiting; on other processors the body is
// empty.
void Thread::CPUPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield" ::: "memory");
#endif
}

void Thread::DoNothing() {}

// ---------------------------------------------------------------------------------------
// Thread

class Thread::PIMPL : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('COND');

  PIMPL(const ThreadFunctor& threadFunctor, const char* threadName);
  ~PIMPL();

  void Join();

 private:
  static void LaunchThread(PIMPL* self);
  void LaunchThreadActual();

  ThreadFunctor threadFunctor_;
  // Points at the caller's text at first and at threadNameCopy_ once the new thread has copied it.
  // The copy comes from strdup and is released with free.
  const char* threadName_;
  char* threadNameCopy_;
  int64_t threadID_;
  // True from creation until the std::thread has been joined or a join by the destructor has
  // begun.
  bool threadJoinable_;
  // True while one Join caller sits in std::thread::join without the lock; others must wait and
  // not join too.
  bool threadJoining_;
  std::unique_ptr<std::thread> thread_;
  ConditionalVariable threadCond_;
  bool threadShutDownNow_;
  // Moves from STARTING to RUNNING to STOPPED under threadCond_; the last two steps are made by
  // the new thread.
  int32_t threadState_;
  uint32_t magic_;
};

Thread::PIMPL::PIMPL(const ThreadFunctor& threadFunctor, const char* threadName)
    : threadFunctor_(threadFunctor),
      threadName_(threadName),
      threadNameCopy_(nullptr),
      threadID_(-1),
      threadJoinable_(false),
      threadJoining_(false),
      thread_(),
      threadCond_(),
      threadShutDownNow_(false),
      threadState_(THREAD_STATE_UNSET),
      magic_(MAGIC) {
  threadCond_.ConstructorInit();
  ConditionalVariable::LockGuard lock(threadCond_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  threadState_ = THREAD_STATE_STARTING;
  // The new thread blocks on threadCond_ until this thread waits below, so it always finds
  // the PIMPL complete.
  thread_ = std::make_unique<std::thread>(&PIMPL::LaunchThread, this);
  ZVMAF_ASSERT(thread_);
  threadJoinable_ = true;
  // Tests for leaving STARTING and not for RUNNING, because a short callable may already have
  // reached STOPPED when this thread wakes.
  while (threadState_ == THREAD_STATE_STARTING) {
    lock.Wait();
  }
}

// Does not cancel the callable but waits for it to end, so deleting a Thread can block for as long
// as its work lasts.
Thread::PIMPL::~PIMPL() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ConditionalVariable::LockGuard lock(threadCond_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ZVMAF_ASSERT(!threadShutDownNow_);
  threadShutDownNow_ = true;
  if (thread_) {
    // A Join in progress must finish first, since a std::thread can be joined only once.
    while (threadJoining_) {
      lock.Broadcast();
      lock.Wait();
    }
    if (threadJoinable_) {
      threadJoinable_ = false;
      // The ending thread needs this lock to post STOPPED; keeping it during the join would block
      // both threads for good.
      lock.UnLock();
      thread_->join();
      lock.Lock();
    }
    while (threadState_ == THREAD_STATE_RUNNING) {
      lock.Wait();
    }
    thread_.reset();
  }
  if (threadNameCopy_ != nullptr) {
    threadName_ = nullptr;
    std::free(threadNameCopy_);
    threadNameCopy_ = nullptr;
  }
  magic_ = 0;
}

// Any number of threads may call this. The first does the real join, the rest wait and return when
// they find threadJoinable_ false. The thread's own callable must not call it, as that would be a
// join on itself.
void Thread::PIMPL::Join() {
  ConditionalVariable::LockGuard lock(threadCond_);
  ZVMAF_ASSERT(thread_);
  for (;;) {
    if (!threadJoinable_ || threadShutDownNow_) {
      return;
    }
    if (threadJoining_) {
      lock.Wait();
      continue;
    }
    threadJoining_ = true;
    lock.UnLock();
    thread_->join();
    lock.Lock();
    threadJoining_ = false;
    threadJoinable_ = false;
    lock.Broadcast();
  }
}

void Thread::PIMPL::LaunchThread(PIMPL* self) {
  ZVMAF_INTEGRITY_CHECK(self->magic_ == MAGIC);
  self->LaunchThreadActual();
}

void Thread::PIMPL::LaunchThreadActual() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ConditionalVariable::LockGuard lock(threadCond_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ZVMAF_ASSERT(threadState_ == THREAD_STATE_STARTING);
  threadID_ = GetThreadID();
  if (threadName_ != nullptr) {
    // The caller's text need only live until creation returns.
    ZVMAF_ASSERT(threadNameCopy_ == NULL);
    threadNameCopy_ = strdup(threadName_);
    ZVMAF_ASSERT(threadNameCopy_ != NULL);
    ZVMAF_ASSERT(strcmp(threadNameCopy_, threadName_) == 0);
    threadName_ = threadNameCopy_;
    if (threadNameCopy_[0] != '\0') {
      (void)SetName(threadNameCopy_);
    }
  }
  // A null function passed to Create arrives here as an empty functor and is reported before the
  // state can become RUNNING.
  if (!threadFunctor_) {
    ZVMAF_ASSERT_FAILED("::zvmaf::functional::IsNotEmpty(threadFunctor_)");
  }
  threadState_ = THREAD_STATE_RUNNING;
  lock.Broadcast();
  // Released so that the constructor can return and Join can be called while the callable runs.
  lock.UnLock();

  {
    // A stack overflow in the callable is reported like any other fatal signal.
    const Signal::AlternateStack alternateStack;
    threadFunctor_();
  }

  lock.Lock();
  threadState_ = THREAD_STATE_STOPPED;
  lock.Broadcast();
}

Thread::Thread(const ThreadFunctor& threadFunctor, const char* threadName)
    : pimpl_(nullptr), magic_(MAGIC) {
  ConstructorInit(threadFunctor, threadName);
}

Thread::~Thread() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  if (pimpl_ != nullptr) {
    delete pimpl_;
    pimpl_ = nullptr;
  }
}

// The constructor already calls this; a second call fails the assertion because pimpl_ is set.
void Thread::ConstructorInit(const ThreadFunctor& threadFunctor, const char* threadName) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ZVMAF_ASSERT(pimpl_ == NULL);
  pimpl_ = new PIMPL(threadFunctor, threadName);
}

void Thread::Join() {
  if (pimpl_ != nullptr) {
    pimpl_->Join();
  }
}

namespace {

// Null yields an empty functor. Wrapped in the lambda it would look like a valid callable and pass
// the check at launch.
Thread::ThreadFunctor FunctorOf(Thread::ThreadFunctionArg function, void* arg) {
  if (function == nullptr) {
    return Thread::ThreadFunctor();
  }
  // Only the pointer is captured, so what arg points at must stay alive until the callable is done
  // with it.
  return [function, arg] { function(arg); };
}

Thread::ThreadFunctor FunctorOf(Thread::ThreadFunctionVoid function) {
  if (function == nullptr) {
    return Thread::ThreadFunctor();
  }
  return Thread::ThreadFunctor(function);
}

}  // namespace

bool Thread::CreateActual(SharedPointer<Thread>& thread, const ThreadFunctor& threadFunctor,
                          const char* threadName) {
  SharedPointer<Thread> created(new Thread(threadFunctor, threadName));
  // The new thread is already running when the old object is let go. If this was its last
  // reference, the reset waits for the old thread to end.
  thread.Swap(created);
  created.reset();
  return thread.HasObject();
}

// The pointer must be null or own a Thread made with new, since it is deleted here. The delete
// waits for the old thread, so both may run side by side for a while.
bool Thread::CreateActual(Thread*& thread, const ThreadFunctor& threadFunctor,
                          const char* threadName) {
  Thread* created = new Thread(threadFunctor, threadName);
  delete thread;
  thread = created;
  return thread != nullptr;
}

bool Thread::Create(SharedPointer<Thread>& thread, ThreadFunctionArg function, void* arg,
                    const char* threadName) {
  return CreateActual(thread, FunctorOf(function, arg), threadName);
}

bool Thread::Create(SharedPointer<Thread>& thread, ThreadFunctionVoid function,
                    const char* threadName) {
  return CreateActual(thread, FunctorOf(function), threadName);
}

bool Thread::Create(Thread*& thread, ThreadFunctionArg function, void* arg,
                    const char* threadName) {
  return CreateActual(thread, FunctorOf(function, arg), threadName);
}

bool Thread::Create(Thread*& thread, ThreadFunctionVoid function, const char* threadName) {
  return CreateActual(thread, FunctorOf(function), threadName);
}

// ---------------------------------------------------------------------------------------
// Thread::ABC

Thread::ABC::DoWorkState::DoWorkState(int64_t timeOutMS)
    : triggered_(false), timeOutMS_(timeOutMS), magic_(MAGIC) {}

Thread::ABC::DoWorkState::~DoWorkState() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

void Thread::ABC::DoWorkState::ConstructorInit() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

Thread::ABC::ABC(const std::string& name, int64_t timeOutMS)
    : name_(name),
      threadCond_(),
      threadState_(THREAD_STATE_UNSET),
      doWork_(false),
      stopNow_(false),
      thread_(),
      magic_(MAGIC),
      doWorkState_(timeOutMS) {
  threadCond_.ConstructorInit();
  doWorkState_.ConstructorInit();
}

Thread::ABC::~ABC() { StopThread(); }

// Must follow construction, which starts no thread. The lock is held across Create, so
// ThreadFunction blocks until the wait below; Create still returns, because it waits only for the
// launch step that precedes the body.
void Thread::ABC::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  const ThreadFunctor body = [this] { ThreadFunction(); };
  ConditionalVariable::LockGuard lock(threadCond_);
  threadState_ = THREAD_STATE_STARTING;
  if (!Thread::Create(thread_, body, name_.c_str())) {
    ZVMAF_ERROR_PRINTF("Starting KeepAliveThread.\n");
    ZVMAF_ERROR_PRINTF("ABORTING.\n");
    DebugStackTraceToStdErrAndAbort("ABORTING");
  }
  while (threadState_ == THREAD_STATE_STARTING) {
    lock.Wait();
  }
}

// Several triggers before the worker looks are merged into one DoWork call. Returns false once a
// stop has been requested.
bool Thread::ABC::Trigger() {
  ConditionalVariable::LockGuard lock(threadCond_);
  if (stopNow_) {
    return false;
  }
  doWork_ = true;
  lock.Broadcast();
  return true;
}

void Thread::ABC::ThreadFunction() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ConditionalVariable::LockGuard lock(threadCond_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ZVMAF_ASSERT(threadState_ == THREAD_STATE_STARTING);
  threadState_ = THREAD_STATE_RUNNING;
  lock.Broadcast();
  while (!stopNow_) {
    bool triggered = doWork_;
    if (!triggered) {
      lock.TimedWait(doWorkState_.timeOutMS_);
      if (stopNow_) {
        break;
      }
      triggered = doWork_;
      // With a negative timeout a wake-up without a trigger leads back to waiting, so only Trigger
      // causes work. With 5000, DoWork also runs about 5 seconds after the previous call ended,
      // with triggered_ false.
      if (!triggered && doWorkState_.timeOutMS_ < 0) {
        continue;
      }
    }
    doWorkState_.triggered_ = triggered;
    // Cleared before DoWork runs, so a trigger that arrives meanwhile is kept and causes another
    // round.
    doWork_ = false;
    lock.UnLock();
    DoWork();
    lock.Lock();
  }
  ZVMAF_ASSERT(threadCond_.IHoldLock());
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  threadState_ = THREAD_STATE_STOPPED;
  lock.Broadcast();
}

// Lets a running DoWork finish and then waits for STOPPED; a pending trigger is dropped. Called
// from DoWork it would wait for itself forever. If the thread never started or has already
// stopped, it returns at once.
void Thread::ABC::StopThread() {
  ConditionalVariable::LockGuard lock(threadCond_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  stopNow_ = true;
  while (threadState_ == THREAD_STATE_RUNNING) {
    ZVMAF_ASSERT(thread_.HasObject());
    stopNow_ = true;
    // Wakes a worker sitting in TimedWait, so that stopping does not have to wait for the timeout.
    lock.Broadcast();
    lock.Wait();
  }
}

}  // namespace zvmaf
