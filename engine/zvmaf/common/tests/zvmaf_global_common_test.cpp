/*
 * Checks the engine's process-wide start-up state, its identifier counters, the signal spin lock
 * and the second start-up phase. Many tests read the state of the test process itself, while those
 * that need exit handlers, an abort at load or a chosen environment run a lambda through
 * RunInChild and judge the exit code, signal and captured streams it returns. Two file-scope
 * probes act outside main, one on construction and one on destruction, and stay idle until a child
 * arms them. The switch tests pass a table of environments to RunPhase, which reduces the child's
 * output to report names and two flags.
 */
#include "zvmaf/common/zvmaf_global_common.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "zvmaf_child_process.h"

namespace zvmaf {
namespace {

using zvmaf_test::ChildResult;
using zvmaf_test::RunInChild;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Set in a child that wants to try the spin lock after every static object has gone.
std::atomic<bool> tryLockAfterExit{false};

// Constructed before the global-common unit, so destroyed after it.
struct AfterStaticDestructors {
  // Runs in every process that leaves through the exit handlers, so the flag test keeps ordinary
  // runs silent. The flag can still be read this late because an atomic bool has a trivial
  // destructor.
  ~AfterStaticDestructors() {
    if (!tryLockAfterExit) return;
    const bool locked = signal::internals::AquireLock();
    std::printf("AquireLock after exit: %s\n", locked ? "true" : "false");
    std::fflush(stdout);
  }
};
// Lower priority numbers are constructed first and destroyed last, so 150 places this object ahead
// of those with a larger number or none.
__attribute__((init_priority(150))) AfterStaticDestructors afterStaticDestructors;

// Constructed before the global-common unit: a guarded call here must abort.
struct BeforeStaticConstructors {
  // The request comes through the environment because the child replaces itself with execl, which
  // discards any flag held in memory.
  BeforeStaticConstructors() {
    if (std::getenv("ZVMAF_TEST_GUARD_BEFORE_LOAD") != nullptr) {
      AssertStaticConstructorsFinishedOrDie();
    }
  }
};
__attribute__((init_priority(150))) BeforeStaticConstructors beforeStaticConstructors;

// An ordinary static object of another unit: it finds the engine constructed, whatever the
// link order.
struct OrdinaryStaticObject {
  // Both answers are taken while static constructors are still running and kept, so the test later
  // judges what held at that moment and not what holds once main has begun.
  OrdinaryStaticObject() : id(NextUniqueID()), finished(StaticConstructorsFinished()) {}
  uint64_t id;
  bool finished;
};
OrdinaryStaticObject ordinaryStaticObject;

TEST(GlobalCommon, OrdinaryStaticConstructorsMayUseTheEngine) {
  EXPECT_TRUE(ordinaryStaticObject.finished);
  EXPECT_NE(ordinaryStaticObject.id, 0u);
}

TEST(GlobalCommon, EveryStateWordIsSetOnceLoaded) {
  EXPECT_EQ(GetGlobalCommonMagic(), static_cast<uint32_t>('GLOB'));
  EXPECT_TRUE(StaticConstructorsFinished());
  // The guarded calls hand back the state word when the check passes, so their result can be
  // compared; on failure they abort the process instead.
  EXPECT_EQ(AssertStaticConstructorsFinishedOrDie(), static_cast<uint32_t>('GLOB'));
  EXPECT_TRUE(StaticUnitTestsFinished());
  EXPECT_TRUE(StaticDestructorsNotStarted());
  EXPECT_EQ(AssertStaticDestructorsNotStartedOrDie(), static_cast<uint32_t>('GLOB'));
  EXPECT_TRUE(Globals::GlobalsStaticInitIsComplete());
  EXPECT_TRUE(Globals::GlobalsStaticInit2IsComplete());
  EXPECT_EQ(Globals::AssertGlobalsStaticInit2IsCompleteOrDie(), static_cast<uint32_t>('GLOB'));
  // With false the call must still answer the finished word in a process where the phase is
  // already complete. The switch tests pass true to run the phase again.
  EXPECT_EQ(GlobalsStaticInit2Actual(false), static_cast<uint32_t>('GLOB'));
  EXPECT_FALSE(GetShouldNotRemoveOverRide());
  EXPECT_TRUE(StackTraceStaticInitFinished());
  EXPECT_TRUE(LibBackTraceStateIsInitialized());
  EXPECT_NE(GetLibBackTraceState(), nullptr);
  EXPECT_TRUE(signal::internals::StaticConstructorsFinished());
  // Constructing the guard is the whole check. It gives no result to compare, so getting past this
  // statement is what passes.
  StaticConstructorsFinishedOrDie guard;
}

TEST(GlobalCommon, GlobalsRecordDescribesThisProcess) {
  char exe[4096] = {};
  // readlink writes no terminator. Asking for one byte less than the zero-filled array keeps a
  // zero at the end, and a failure returns -1, which stops the test here.
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof(exe) - 1), 0);
  EXPECT_STREQ(GetGLProgramNameBuffer(), exe);
  EXPECT_STREQ(Globals::GetProgramNameBuffer(), exe);
  EXPECT_EQ(Globals::GetProgramNameLength(), std::string(exe).size());
  EXPECT_EQ(Globals::GetProgramDescLength(), 0u);

  EXPECT_EQ(Globals::GetProcessID(), static_cast<int64_t>(getpid()));
  EXPECT_EQ(Globals::GetParentProcessID(), static_cast<int64_t>(getppid()));
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  EXPECT_GT(Globals::GetStartTime(), 0);
  EXPECT_LE(Globals::GetStartTime(), now);
  // The start time is in nanoseconds since the epoch and must lie within the last hour. The
  // int64_t matters: 3600 * 1000000000 is 3.6e12, far beyond a 32-bit int.
  EXPECT_GT(Globals::GetStartTime(), now - int64_t{3600} * 1000000000);

  EXPECT_EQ(Globals::GetCrashDumpMode(), static_cast<uint32_t>('SAFE'));
  EXPECT_EQ(Globals::GetSignalExitAction(), static_cast<uint32_t>('ABRT'));
  // These setters change state shared by the whole process, so the defaults checked above are put
  // back at the end for the tests that run afterwards.
  Globals::SetSignalExitAction('EXIT');
  Globals::SetCrashDumpMode(0);
  EXPECT_EQ(Globals::GetSignalExitAction(), static_cast<uint32_t>('EXIT'));
  EXPECT_EQ(Globals::GetCrashDumpMode(), 0u);
  Globals::SetSignalExitAction('ABRT');
  Globals::SetCrashDumpMode('SAFE');
}

TEST(GlobalCommon, StandardErrorDuplicateIsTakenOnceAndPointsAtStandardError) {
  const int fd = signal::internals::DoStdErrorDupFD();
  // A number above 2 shows that the duplicate is a descriptor of its own. The second call must
  // return the same number, or each call would use up another descriptor.
  ASSERT_GT(fd, STDERR_FILENO);
  EXPECT_EQ(signal::internals::DoStdErrorDupFD(), fd);
  struct stat dup, err;
  ASSERT_EQ(fstat(fd, &dup), 0);
  ASSERT_EQ(fstat(STDERR_FILENO, &err), 0);
  // Device and inode together identify a file, so equal pairs show that two different descriptor
  // numbers lead to the same place.
  EXPECT_EQ(dup.st_dev, err.st_dev);
  EXPECT_EQ(dup.st_ino, err.st_ino);
}

TEST(GlobalCommon, IdentifiersAreUniqueAndNeverZeroAcrossThreads) {
  for (uint64_t (*next)() : {&NextConnectionID, &NextUniqueID}) {
    // All four vectors exist before a thread starts, so the references the threads hold stay
    // valid. Each thread appends only to its own vector, which is why no lock is needed, and the
    // results are read only after the joins.
    std::vector<std::vector<uint64_t>> seen(4);
    std::vector<std::thread> threads;
    for (auto& ids : seen) {
      threads.emplace_back([&ids, next] {
        for (int i = 0; i < 5000; ++i) ids.push_back(next());
      });
    }
    for (auto& t : threads) t.join();
    std::set<uint64_t> all;
    for (const auto& ids : seen) {
      // Within one thread the numbers must rise strictly. Between threads only uniqueness is asked
      // for: 4 threads of 5000 calls must leave 20000 distinct values in the set.
      for (size_t i = 1; i < ids.size(); ++i) EXPECT_LT(ids[i - 1], ids[i]);
      all.insert(ids.begin(), ids.end());
    }
    EXPECT_EQ(all.size(), 20000u);
    EXPECT_EQ(all.count(0), 0u);
  }
}

TEST(GlobalCommon, PSISectionVersionsCycleThroughZeroToThirtyOne) {
  int32_t previous = NextPSISectionVersion();
  ASSERT_GE(previous, 0);
  ASSERT_LE(previous, 31);
  bool wrapped = false;
  // Forty steps pass zero from any starting point. A start at 31 gives (31 + 1) % 32 = 0 on the
  // first step, and a start at 0 returns to it on the 32nd.
  for (int i = 0; i < 40; ++i) {
    const int32_t version = NextPSISectionVersion();
    EXPECT_EQ(version, (previous + 1) % 32);
    if (version == 0) wrapped = true;
    previous = version;
  }
  EXPECT_TRUE(wrapped);
}

TEST(GlobalCommon, SignalSpinLockIsHeldByOneThreadAtATime) {
  ASSERT_TRUE(signal::internals::AquireLock());
  std::atomic<bool> otherHolds{false};
  // AquireLock spins in this thread until the owner releases, then returns true. The flag is
  // therefore set only after the lock has really changed hands.
  std::thread other([&] {
    if (signal::internals::AquireLock()) {
      otherHolds = true;
      signal::internals::ReleaseLock();
    }
  });
  // The other thread keeps trying while we hold the lock.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // This holds however the threads are scheduled, because the lock has not been released yet. The
  // sleep only gives a broken lock time to show itself.
  EXPECT_FALSE(otherHolds);
  EXPECT_TRUE(signal::internals::ReleaseLock());
  // The join comes before the last check, since the other thread may get the lock some time after
  // the release.
  other.join();
  EXPECT_TRUE(otherHolds);
}

TEST(GlobalCommon, SpinLockRefusesOnceDestroyedAtExit) {
  // The flag is set in the child's copy of memory, so the parent's own exit stays silent. The
  // child must leave through the exit handlers, because a plain _exit would skip static
  // destructors and the probe would print nothing.
  const ChildResult child = RunInChild([] { tryLockAfterExit = true; }, zvmaf_test::ChildExit::kRunHandlers);
  EXPECT_EQ(child.exitCode, 0);
  EXPECT_TRUE(Contains(child.out, "AquireLock after exit: false\n")) << child.out;
  EXPECT_TRUE(Contains(child.err, "AquireLock(): Not Initliazized.\n")) << child.err;
}

TEST(GlobalCommonDeathTest, ReleaseByAThreadThatDoesNotHoldTheLockAborts) {
  // The statement runs in a child process, so neither the lock left held nor the replaced abort
  // handler reaches other tests. The pattern has to match the assertion text letter for letter,
  // including its spelling.
  EXPECT_DEATH(
      {
        // The engine's abort handler would wait for the lock this test keeps held.
        std::signal(SIGABRT, SIG_DFL);
        signal::internals::AquireLock();
        std::thread other([] { signal::internals::ReleaseLock(); });
        other.join();
      },
      "holdignTID_ == myTID");
}

TEST(GlobalCommonDeathTest, GuardedCallBeforeLoadFinishedAborts) {
  // Static constructors run only while a program is loaded, and a forked child is already past
  // that point. The child therefore executes its own binary again with the variable set, which
  // makes the early probe call the guard.
  const ChildResult child = RunInChild([] {
    setenv("ZVMAF_TEST_GUARD_BEFORE_LOAD", "1", 1);
    // Listing the tests keeps the new image from running them, and so from starting itself again.
    // If the guard let the load continue, the listing would contain the suite name that the last
    // expectation forbids.
    execl("/proc/self/exe", "zvmaf_global_common_test", "--gtest_list_tests",
          static_cast<char*>(nullptr));
    // Reached only when execl fails; the child then ends without a signal and the SIGABRT
    // expectation reports it.
    _exit(99);
  });
  EXPECT_EQ(child.signal, SIGABRT);
  EXPECT_TRUE(Contains(child.err, "Assertion Failed - '::zvmaf::StaticConstructorsFinished()'"))
      << child.err;
  EXPECT_TRUE(Contains(child.err, "AssertStaticConstructorsFinishedOrDie()")) << child.err;
  EXPECT_FALSE(Contains(child.out, "GlobalCommon.")) << child.out;
}

// ---- The second start-up phase, run again in a child with a controlled environment.

const char* const kSwitches[] = {
    "ZVMAF_INIT_DEBUG",
    "ZVMAF_SRAND_INIT_DEBUG",
    "ZVMAF_BOOST_INIT_DEBUG",
    "ZVMAF_OPENSSL_INIT_DEBUG",
    "ZVMAF_PROTOBUF_INIT_DEBUG",
    "ZVMAF_RUNTIME_LOCATION_INIT_DEBUG",
    "ZVMAF_IOSTATS_INIT_DEBUG",
    "ZVMAF_MEDIA_SAMPLE_TRACKER_DEBUG",
    "ZVMAF_MEDIA_SAMPLE_TRACKER_INIT_DEBUG",
    "ZVMAF_SYSTEMINFO_INIT_DEBUG",
};

// One report line per switch that prints; `Lines` says which appeared.
const struct {
  // Several lines may share a name, as the three for openssl do. Finding one of them is enough to
  // record the name, so the set tells which groups spoke, not that each line of a group appeared.
  const char* name;
  // Where a line ends in a value that varies, such as a seed or a version, the text stops before
  // it.
  const char* text;
} kReports[] = {
    {"ctime", "GlobalsStaticInit2Actual(): CTime: "},
    {"srand", "ZVMAFGlobalStaticInit:: SRAND: Seed="},
    {"boost", "ZVMAFGlobalStaticInit:: BOOST Library Version="},
    {"openssl", "ZVMAFGlobalStaticInit:: OpenSSL: Compile Time Version: "},
    {"openssl", "ZVMAFGlobalStaticInit:: OpenSSL: RunTime Version: "},
    {"openssl", "ZVMAFGlobalStaticInit:: OpenSSL: Intializing Encryption Engine.\n"},
    {"protobuf", "ZVMAFGlobalStaticInit:: Initialized Protobuf Library Version=3."},
    {"protobuf", "ZVMAFGlobalStaticInit:: UUID Generation and Validation Test Succeeded.\n"},
    {"location",
     "ZVMAFGlobalStaticInit:: zvmafloc_runtime_location_path() not implemented for target.\n"},
    {"sysinfo", "ZVMAFGlobalStaticInit::\nCWD:FileInfo:\n"},
    {"sysinfo", "ZVMAFGlobalStaticInit:: Build|Runtime Environment: "},
};

struct PhaseResult {
  ChildResult child;
  std::set<std::string> reports;  // names of kReports found on standard output
  // These two switches have no line in kReports, so their effect is read from the engine's flags
  // instead.
  bool ioStats = false;
  bool tracker = false;
};

PhaseResult RunPhase(const std::vector<std::pair<const char*, const char*>>& env) {
  PhaseResult result;
  result.child = RunInChild([&env] {
    // Switches inherited from the caller's shell are cleared first, so that a case depends on its
    // own table row alone.
    for (const char* name : kSwitches) unsetenv(name);
    for (const auto& [name, value] : env) setenv(name, value, 1);
    GlobalsStaticInit2Actual(true);
    // Pushes the buffered reports out before the child ends, whichever way it ends.
    std::fflush(stdout);
    // Kept apart from the reports by a line of its own.
    std::fprintf(stderr, "FLAGS io=%d tracker=%d\n", GetIOStatsDebugFlag() ? 1 : 0,
                 GetMediaSampleTrackerDebugFlag() ? 1 : 0);
  });
  for (const auto& report : kReports) {
    if (Contains(result.child.out, report.text)) result.reports.insert(report.name);
  }
  result.ioStats = Contains(result.child.err, "FLAGS io=1");
  result.tracker = Contains(result.child.err, "tracker=1");
  return result;
}

TEST(StartUpSwitches, AreJudgedAndReportedAsTheirTableSays) {
  const std::set<std::string> all = {"ctime",    "srand",    "boost",   "openssl",
                                     "protobuf", "location", "sysinfo"};
  // ZVMAF_INIT_DEBUG is the default for the other switches, and a switch's own value wins over it:
  // with init at 1 and srand off, every report except srand appears. The time line follows
  // ZVMAF_INIT_DEBUG alone. A word that is not recognised, such as maybe, counts as false, just as
  // an empty value does.
  const struct {
    const char* what;
    std::vector<std::pair<const char*, const char*>> env;
    std::set<std::string> reports;
    bool ioStats;
    // The tracker flag is settled in steps: ZVMAF_MEDIA_SAMPLE_TRACKER_INIT_DEBUG decides if it is
    // set, otherwise ZVMAF_MEDIA_SAMPLE_TRACKER_DEBUG, otherwise ZVMAF_INIT_DEBUG. So init on with
    // tracker debug 0 gives false.
    bool tracker;
  } cases[] = {
      {"nothing set", {}, {}, false, false},
      {"init yes", {{"ZVMAF_INIT_DEBUG", "yes"}}, all, true, true},
      {"init 1, srand off",
       {{"ZVMAF_INIT_DEBUG", "1"}, {"ZVMAF_SRAND_INIT_DEBUG", "off"}},
       {"ctime", "boost", "openssl", "protobuf", "location", "sysinfo"},
       true,
       true},
      {"init maybe", {{"ZVMAF_INIT_DEBUG", "maybe"}}, {}, false, false},
      {"init Enabled, case ignored", {{"ZVMAF_INIT_DEBUG", "Enabled"}}, all, true, true},
      {"set but empty is false", {{"ZVMAF_INIT_DEBUG", ""}}, {}, false, false},
      {"one switch alone", {{"ZVMAF_BOOST_INIT_DEBUG", "ON"}}, {"boost"}, false, false},
      {"openssl alone", {{"ZVMAF_OPENSSL_INIT_DEBUG", "t"}}, {"openssl"}, false, false},
      {"protobuf alone", {{"ZVMAF_PROTOBUF_INIT_DEBUG", "Y"}}, {"protobuf"}, false, false},
      {"srand alone", {{"ZVMAF_SRAND_INIT_DEBUG", "e"}}, {"srand"}, false, false},
      {"location alone", {{"ZVMAF_RUNTIME_LOCATION_INIT_DEBUG", "en"}}, {"location"}, false,
       false},
      {"sysinfo alone", {{"ZVMAF_SYSTEMINFO_INIT_DEBUG", "enable"}}, {"sysinfo"}, false, false},
      {"iostats alone", {{"ZVMAF_IOSTATS_INIT_DEBUG", "TRUE"}}, {}, true, false},
      {"tracker alone", {{"ZVMAF_MEDIA_SAMPLE_TRACKER_DEBUG", "1"}}, {}, false, true},
      {"tracker overridden off",
       {{"ZVMAF_MEDIA_SAMPLE_TRACKER_DEBUG", "1"}, {"ZVMAF_MEDIA_SAMPLE_TRACKER_INIT_DEBUG", "0"}},
       {},
       false,
       false},
      {"tracker overridden on",
       {{"ZVMAF_MEDIA_SAMPLE_TRACKER_DEBUG", "no"},
        {"ZVMAF_MEDIA_SAMPLE_TRACKER_INIT_DEBUG", "yes"}},
       {},
       false,
       true},
      {"init on, tracker debug off keeps the override unset",
       {{"ZVMAF_INIT_DEBUG", "on"}, {"ZVMAF_MEDIA_SAMPLE_TRACKER_DEBUG", "0"}},
       all,
       true,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PhaseResult r = RunPhase(c.env);
    EXPECT_EQ(r.child.exitCode, 0);
    EXPECT_EQ(r.reports, c.reports) << r.child.out;
    EXPECT_EQ(r.ioStats, c.ioStats) << r.child.err;
    EXPECT_EQ(r.tracker, c.tracker) << r.child.err;
    // A healthy start-up reports no error, whatever is switched on.
    EXPECT_FALSE(Contains(r.child.err, "ERROR:")) << r.child.err;
    // Standard output must then be entirely empty, which also catches a line that kReports does
    // not know.
    if (c.reports.empty()) {
      EXPECT_EQ(r.child.out, "");
    }
  }
}

TEST(StartUpSwitches, SystemInformationReportHasContent) {
  const PhaseResult r = RunPhase({{"ZVMAF_SYSTEMINFO_INIT_DEBUG", "1"}});
  const std::string marker = "Build|Runtime Environment: ";
  const size_t at = r.child.out.find(marker);
  ASSERT_NE(at, std::string::npos) << r.child.out;
  // Searches only from the marker onwards, so that text printed earlier cannot satisfy the check.
  EXPECT_TRUE(Contains(r.child.out.substr(at), "SystemInfo:")) << r.child.out;
}

TEST(StartUp, FileCreationMaskIsOnlyEverTightened) {
  const struct {
    mode_t before;
    // The expected mask is the old one with the bits of 0022 added: 0070 becomes 0072, while 0077
    // already holds them and stays as it is.
    mode_t after;
  } cases[] = {{0000, 0022}, {0002, 0022}, {0022, 0022}, {0077, 0077}, {0027, 0027}, {0070, 0072}};
  for (const auto& c : cases) {
    const ChildResult child = RunInChild([&c] {
      umask(c.before);
      GlobalsStaticInit2Actual(true);
      // umask can only be read by setting it, so the call installs 0 and returns the mask that
      // start-up left behind.
      const mode_t now = umask(0);
      // The mask travels back as the exit code, which carries eight bits. The largest one here,
      // 0077, is 63 and fits.
      _exit(static_cast<int>(now));
    });
    EXPECT_EQ(child.exitCode, static_cast<int>(c.after)) << std::oct << c.before;
  }
}

TEST(StartUp, ProtobufCheckRunsOnceAndSaysTrue) {
  EXPECT_TRUE(InitializeProtobufLibrary());
  // A repeated call must give the same answer as the first.
  EXPECT_TRUE(InitializeProtobufLibrary());
}

}  // namespace
}  // namespace zvmaf
