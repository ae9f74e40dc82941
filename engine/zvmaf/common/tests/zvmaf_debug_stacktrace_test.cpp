/*
 * Checks stack traces on three routes: text made at once for the caller, a stack captured first
 * and resolved later, and requests handed to a worker thread. The synchronous tests compare the
 * finished text or the fields of a Trace. For the asynchronous ones, a fixture holds the worker
 * inside a callback so that requests pile up, then releases it and looks at which ones were served
 * and in what order. Test and worker share the fixture's flags and results under one mutex. Checks
 * on separate output streams or on process exit run in a forked child.
 */
#include "zvmaf/common/zvmaf_debug_stacktrace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "zvmaf/common/zvmaf_compat_time.h"
#include "zvmaf_child_process.h"

namespace {

using zvmaf::SharedPointer;
using zvmaf::DebugStackTrace;
using Trace = zvmaf::DebugStackTrace::Trace;

// Must stay a real, separate frame, since the tests look for its name as the first one. An empty
// message selects the overload that takes none, so both forms are reached through here.
__attribute__((noinline)) std::string TraceFromHere(const std::string& message) {
  std::string text = message.empty() ? DebugStackTrace::ToString() : DebugStackTrace::ToString(message);
  __asm__ volatile("" ::: "memory");
  return text;
}

TEST(DebugStackTrace, ToStringNamesTheCallerAndTheProgram) {
  const std::string text = TraceFromHere("the reason");
  const std::vector<std::string> lines = zvmaf_test::Lines(text);
  ASSERT_GT(lines.size(), 10u) << text;
  EXPECT_EQ(lines[0], "StackTrace: LIBBACKTRACE");
  EXPECT_EQ(lines[1], "  Program:");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(lines[2].rfind("    Name: '/", 0), 0u) << lines[2];
  EXPECT_NE(text.find("\n    ProcessID:  " + std::to_string(getpid()) + "\n"), std::string::npos);
  EXPECT_NE(text.find("\n    ThreadID:   " + std::to_string(gettid()) + "\n"), std::string::npos);
  // The ids in the dump part must be those of the calling process and thread.
  EXPECT_NE(text.find("\n  Dump:  PProcessID:" + std::to_string(getppid()) + " ProcessID:" +
                      std::to_string(getpid()) + " ThreadID:" + std::to_string(gettid()) + "\n"),
            std::string::npos);
  EXPECT_NE(text.find("\n  Trace: PProcessID:"), std::string::npos);
  EXPECT_NE(text.find("\n  TimeStampDelta: NS:"), std::string::npos);
  EXPECT_NE(text.find("\n  MetaData: 'the reason'\n"), std::string::npos);
  EXPECT_TRUE(std::regex_search(text, std::regex("\n    TimeStamp: NS:[0-9]+ [0-9]{4}:[0-9]{2}:[0-9]{2}:"
                                                 "[0-9]{2}\\.[0-9]{2}\\.[0-9]{2}\\(.*\\)\n")))
      << text;

  // The first frame is the function that asked, not the tracer.
  const size_t frames = text.find("  Frames:\n");
  ASSERT_NE(frames, std::string::npos);
  // The heading "  Frames:\n" is 10 characters long, so this cuts out exactly the line after it.
  const std::string firstFrame = text.substr(frames + 10, text.find('\n', frames + 10) - frames - 10);
  EXPECT_TRUE(std::regex_match(firstFrame, std::regex("    000: 0x[0-9A-F]{16} .*TraceFromHere.*")))
      << firstFrame;
  EXPECT_NE(text.find("zvmaf_debug_stacktrace_test.cpp:"), std::string::npos);
  EXPECT_NE(text.find(" TestBody"), std::string::npos);
}

TEST(DebugStackTrace, NoMessageMeansNoMetaDataLine) {
  EXPECT_EQ(TraceFromHere("").find("MetaData:"), std::string::npos);

  testing::internal::CaptureStderr();
  // A null message and an empty one must both still print a trace, hence the count of 2 below.
  zvmaf::DebugStackTraceToStdErr(nullptr);
  zvmaf::DebugStackTraceToStdErr("");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(zvmaf_test::CountOf(err, "StackTrace: LIBBACKTRACE\n"), 2u) << err;
  EXPECT_EQ(err.find("MetaData:"), std::string::npos);
}

TEST(DebugStackTrace, ExecInfoBackEndCapturesNothing) {
  SharedPointer<Trace> trace;
  // Asking for this back end still succeeds and yields a Trace; only its header tells that nothing
  // was captured, and the message is kept.
  ASSERT_TRUE(DebugStackTrace::StackTrace(trace, "m", DebugStackTrace::BACKEND_EXECINFO));
  ASSERT_TRUE(trace.HasObject());
  EXPECT_EQ(trace->header_, "EXECINFO [UNSUPPORTED in the Build]");
  EXPECT_TRUE(trace->frames_.empty());
  EXPECT_EQ(trace->metaData_, "m");
  const std::string text = DebugStackTrace::ToString(DebugStackTrace::BACKEND_EXECINFO);
  EXPECT_EQ(text.rfind("StackTrace: EXECINFO [UNSUPPORTED in the Build]\n", 0), 0u);
  // The text ends with the 10 characters of the heading, so no frame follows it.
  EXPECT_EQ(text.substr(text.size() - 10), "  Frames:\n");
}

TEST(DebugStackTrace, DumpResolvesOnceAndLaterOnlyUpdatesMetaData) {
  SharedPointer<DebugStackTrace::Dump::Actual> dump;
  // Takes the stack now; names and source positions are looked up by DoStackTrace.
  ASSERT_TRUE(DebugStackTrace::DumpStack(dump, "first"));
  SharedPointer<Trace> trace;
  ASSERT_TRUE(dump->DoStackTrace(trace));
  ASSERT_TRUE(trace.HasObject());
  EXPECT_EQ(trace->metaData_, "first");
  EXPECT_FALSE(trace->frames_.empty());
  const size_t frameCount = trace->frames_.size();

  SharedPointer<Trace> again;
  // The second call reports success but hands out no new object. The new text shows up through
  // `trace` from the first call, so the dump and its caller share one Trace.
  EXPECT_TRUE(dump->DoStackTrace(again, std::string("second")));
  EXPECT_FALSE(again.HasObject());
  EXPECT_EQ(trace->metaData_, "second");
  // An empty message leaves the previous one in place instead of clearing it.
  EXPECT_TRUE(dump->DoStackTrace(again, std::string()));
  EXPECT_EQ(trace->metaData_, "second");
  EXPECT_EQ(trace->frames_.size(), frameCount);
}

std::atomic<int> gStackDepthSink{0};

__attribute__((noinline)) void RecurseThenDump(int depth, SharedPointer<DebugStackTrace::Dump::Actual>& dump) {
  if (depth > 0) {
    RecurseThenDump(depth - 1, dump);
    gStackDepthSink.fetch_add(1);  // keeps the call from becoming a jump
    return;
  }
  DebugStackTrace::DumpStack(dump);
}

TEST(DebugStackTrace, DeepStacksKeepTheInnermost4096Frames) {
  SharedPointer<DebugStackTrace::Dump::Actual> dump;
  testing::internal::CaptureStderr();
  // Makes 4201 nested calls, so the 105 outermost ones do not fit under the limit of 4096.
  RecurseThenDump(4200, dump);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(zvmaf_test::CountOf(err, "StackFrame Depth Exceeds Maximum '4096'.\n"), 1u) << err;
  ASSERT_TRUE(dump.HasObject());
  SharedPointer<Trace> trace;
  ASSERT_TRUE(dump->DoStackTrace(trace));
  size_t recursive = 0;
  for (const auto& frame : trace->frames_) {
    if (frame.function_.find("RecurseThenDump") != std::string::npos) ++recursive;
  }
  // The recursion alone fills the limit: no frame of the tracer and none of the test outside it
  // takes up a place.
  EXPECT_EQ(recursive, 4096u);
}

TEST(DebugStackTraceText, FormatsEveryFieldOfARecord) {
  // Filled by hand rather than captured, so the expected text depends on nothing but these fields.
  Trace trace;
  trace.header_ = "H";
  trace.programName_ = "/bin/x";
  // The second byte is not printable, so the whole description is expected as hex, 64E9.
  trace.programDesc_ = std::string("d\xE9", 2);
  trace.dumpParentProcessID_ = 1;
  trace.dumpProcessID_ = 2;
  // Thread ids are printed as unsigned 64-bit numbers, so -1 becomes 18446744073709551615, whereas
  // the time delta of -7 below keeps its sign.
  trace.dumpThreadID_ = -1;
  trace.traceParentProcessID_ = 4;
  trace.traceProcessID_ = 5;
  trace.traceThreadID_ = 6;
  trace.timeStampDelta_ = -7;
  // The rows cover what a frame may lack. The first has everything and ends in "a.cpp:12"; the
  // second has only an address; in the third a pc of 0 leaves the index bare and a line of 0 drops
  // the ":0" after the file name.
  struct {
    const char* function;
    uint64_t pc;
    const char* file;
    int line;
  } frames[] = {
      {"f(int)", 0x1234, "a.cpp", 12},
      {"", 0xFFFFFFFF12345678ull, "", 0},
      {"", 0, "b.cpp", 0},
  };
  for (const auto& f : frames) {
    zvmaf::DebugStackTrace::Frame frame;
    frame.function_ = f.function;
    frame.pc_ = f.pc;
    frame.file_ = f.file;
    frame.line_ = f.line;
    trace.frames_.push_back(frame);
  }
  const std::string text = trace.ToString();
  // The unset time stamps print as time 0 in local time, so this part depends on the machine's
  // zone and is computed instead of spelled out.
  const std::string epoch = " " + zvmaf::Compat::StrFTimeLocal(int64_t{0}, zvmaf::TIME_FORMAT_YMD4Z);
  const std::string expected =
      "StackTrace: H\n"
      "  Program:\n"
      "    Name: '/bin/x'\n"
      "    Desc: Hex:64E9\n"
      "    StartTime: UNKNOWN\n"
      "    PProcessID: 1\n"
      "    ProcessID:  2\n"
      "    ThreadID:   18446744073709551615\n"
      "  Dump:  PProcessID:1 ProcessID:2 ThreadID:18446744073709551615\n"
      "    TimeStamp: NS:0" + epoch + "\n"
      "  Trace: PProcessID:4 ProcessID:5 ThreadID:6\n"
      "    TimeStamp: NS:0" + epoch + "\n"
      "  TimeStampDelta: NS:-7\n"
      "  Frames:\n"
      "    000: 0x0000000000001234 f(int)\n"
      "      a.cpp:12\n"
      "    001: 0xFFFFFFFF12345678\n"
      "    002:\n"
      "      b.cpp\n";
  EXPECT_EQ(text, expected);

  std::string appended = "x";
  // This overload adds to the string it is given and must leave the "x" in front.
  trace.ToString(appended);
  EXPECT_EQ(appended, "x" + expected);
}

// A worker that is stuck in a callback until released, so that requests pile up.
class AsyncQueue : public testing::Test {
 protected:
  // Sends one request whose callback blocks, and returns only once the worker is inside it.
  // Without that wait the request could still be in the queue and count against the limit the
  // tests measure.
  void SetUp() override {
    previousLimit_ = DebugStackTrace::GetGlobalMaxNumUnResolvedStackTraces();
    ASSERT_EQ(DebugStackTrace::StackTraceAsync([this](const SharedPointer<Trace>&) {
                std::unique_lock<std::mutex> lock(mutex_);
                blocked_ = true;
                cond_.notify_all();
                // Waiting gives up the mutex, so the test can take it while the worker is held
                // here.
                cond_.wait(lock, [this] { return released_; });
              }),
              zvmaf::STATUS_SUCCESS);
    std::unique_lock<std::mutex> lock(mutex_);
    ASSERT_TRUE(cond_.wait_for(lock, std::chrono::seconds(20), [this] { return blocked_; }));
  }

  void TearDown() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Frees the worker even if a failed assertion ended the test before it called Release;
      // otherwise it would stay stuck for later tests.
      released_ = true;
    }
    cond_.notify_all();
    // The limit is global to the process, and tests here rely on finding 100 when they start.
    DebugStackTrace::SetGlobalMaxNumUnResolvedStackTraces(previousLimit_);
  }

  // Returns the status of the request itself. When the request is served, its message is appended
  // to done_, which therefore records both which requests ran and their order.
  zvmaf::Status Queue(const std::string& message) {
    return DebugStackTrace::StackTraceAsync(
        [this](const SharedPointer<Trace>& trace) {
          std::lock_guard<std::mutex> lock(mutex_);
          done_.push_back(trace->metaData_);
          cond_.notify_all();
        },
        message);
  }

  // Gives up with false after 30 seconds, so a lost request fails the test instead of hanging it.
  bool AwaitDone(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, std::chrono::seconds(30), [&] { return done_.size() >= count; });
  }

  // The flag changes under the mutex, so the worker cannot miss the wake-up between testing it and
  // going to sleep.
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    cond_.notify_all();
  }

  uint64_t previousLimit_ = 0;
  std::mutex mutex_;
  std::condition_variable cond_;
  bool blocked_ = false;
  // Set by the test and read by the worker, the opposite direction to blocked_.
  bool released_ = false;
  std::vector<std::string> done_;
};

TEST_F(AsyncQueue, RefusesBeyondTheLimitUntilItIsRaised) {
  EXPECT_EQ(DebugStackTrace::GetGlobalMaxNumUnResolvedStackTraces(), 100u);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(Queue(std::to_string(i)), zvmaf::STATUS_SUCCESS) << i;
  // The 100 requests above fill the queue while the worker is held, so the 101st is turned away.
  EXPECT_EQ(Queue("refused"), zvmaf::STATUS_BUFFER_QUEUE_FULL);
  // Returns the limit it replaces. Raising it by one makes room for exactly one more.
  EXPECT_EQ(DebugStackTrace::SetGlobalMaxNumUnResolvedStackTraces(101), 100u);
  EXPECT_EQ(Queue("100"), zvmaf::STATUS_SUCCESS);

  Release();
  ASSERT_TRUE(AwaitDone(101));
  // Resolved one at a time, in the order they were asked for.
  for (size_t i = 0; i < done_.size(); ++i) EXPECT_EQ(done_[i], std::to_string(i));
}

TEST_F(AsyncQueue, LoweringTheLimitDropsTheNewestRequests) {
  for (int i = 0; i < 10; ++i) ASSERT_EQ(Queue(std::to_string(i)), zvmaf::STATUS_SUCCESS);
  // Ten requests are waiting; a limit of 4 keeps "0" to "3" and drops "4" to "9" at once, before
  // the worker moves on.
  EXPECT_EQ(DebugStackTrace::SetGlobalMaxNumUnResolvedStackTraces(4), 100u);
  Release();
  ASSERT_TRUE(AwaitDone(4));
  // A marker request shows when the worker has got through everything before it.
  DebugStackTrace::SetGlobalMaxNumUnResolvedStackTraces(100);
  ASSERT_EQ(Queue("marker"), zvmaf::STATUS_SUCCESS);
  // Four kept requests and the marker. A dropped one that still ran would have been served ahead
  // of the marker and would show in the list.
  ASSERT_TRUE(AwaitDone(5));
  EXPECT_EQ(done_, (std::vector<std::string>{"0", "1", "2", "3", "marker"}));
}

void TraceWithUserData(const SharedPointer<Trace>& trace, void* userData) {
  auto* seen = static_cast<std::atomic<int64_t>*>(userData);
  // Stores -1 for a trace without frames, so that failure differs from 0, which means the callback
  // has not run yet.
  seen->store(trace->frames_.empty() ? -1 : trace->dumpThreadID_);
}

TEST(DebugStackTraceAsync, PlainFunctionGetsItsUserDataAndTheCallersIdentity) {
  std::atomic<int64_t> seen{0};
  ASSERT_EQ(DebugStackTrace::StackTraceAsync(&TraceWithUserData, &seen), zvmaf::STATUS_SUCCESS);
  // Polls every 10 ms for at most 30 seconds.
  for (int i = 0; i < 3000 && seen.load() == 0; ++i) usleep(10000);
  // The callback runs on the worker, yet the trace must carry the id of the thread that asked.
  EXPECT_EQ(seen.load(), gettid());
}

TEST(DebugStackTraceAsyncDeathTest, PrintsToTheStreamItWasAskedFor) {
  const zvmaf_test::ChildResult child = zvmaf_test::RunInChild([] {
    DebugStackTrace::StackTraceAsyncToStdOut("to-out");
    DebugStackTrace::StackTraceAsyncToStdErr("to-err");
    // Both are printed before this one's callback runs: jobs are served in order.
    std::atomic<bool> done{false};
    // The flag is a local captured by reference, so the loop below also keeps it alive until the
    // callback has used it.
    DebugStackTrace::StackTraceAsync([&done](const SharedPointer<Trace>&) { done = true; });
    while (!done.load()) usleep(1000);
  });
  ASSERT_FALSE(child.timedOut);
  EXPECT_TRUE(child.ExitedWith(0));
  EXPECT_NE(child.out.find("MetaData: 'to-out'"), std::string::npos) << child.out;
  // Each message is looked for in both streams, since a trace printed to both would pass the
  // positive checks alone.
  EXPECT_EQ(child.out.find("MetaData: 'to-err'"), std::string::npos);
  EXPECT_NE(child.err.find("MetaData: 'to-err'"), std::string::npos) << child.err;
  EXPECT_EQ(child.err.find("MetaData: 'to-out'"), std::string::npos);
  EXPECT_NE(child.out.find("ZVMAF::DebugStackTrace::Trace::WorkerThread::Actual Thread ("),
            std::string::npos);
}

// A child that ends through the exit handlers while this process's tracer worker runs (as
// in a test program that ran an asynchronous trace before) ends: its exit does not wait for
// a worker that only the parent has.
TEST(DebugStackTraceAsync, AChildEndingThroughTheExitHandlersIsNotHeldByTheWorker) {
  // Once the callback has run, the worker surely exists in this process. A fork copies only the
  // calling thread, so the child inherits the worker's bookkeeping but not the worker.
  std::atomic<bool> traced{false};
  ASSERT_EQ(DebugStackTrace::StackTraceAsync([&traced](const SharedPointer<Trace>&) { traced = true; }),
            zvmaf::STATUS_SUCCESS);
  for (int i = 0; i < 3000 && !traced.load(); ++i) usleep(10000);
  ASSERT_TRUE(traced.load());
  const zvmaf_test::ChildResult child =
      zvmaf_test::RunInChild([] { std::printf("ending\n"); }, zvmaf_test::ChildExit::kRunHandlers, 10);
  // An exit that waited for the missing thread would run into the 10-second limit and show up
  // here.
  EXPECT_FALSE(child.timedOut);
  EXPECT_TRUE(child.ExitedWith(0));
  // Only the start is compared, so output written later, during the exit, does not fail the test.
  EXPECT_EQ(child.out.rfind("ending\n", 0), 0u) << child.out;
}

}  // namespace
