/*
 * Pins down the rules of the wrappers around C library and POSIX calls: formatted text, files and
 * locks, strings and numbers, and the environment. Tests that create files share a fixture that
 * gives each one its own temporary directory. errno is often set to a known value before a call,
 * because whether a wrapper clears it, keeps it or sets it is part of the contract. Error reports
 * are captured from standard error, and calls that abort are run as death tests.
 */
#include "zvmaf/common/zvmaf_compat.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

using namespace zvmaf;

// Counts the directory entries, including "." and ".." and the descriptor opendir itself holds.
// The total is therefore too high by a constant and is useful only for comparing two calls.
// Returns -1 where the directory cannot be opened.
int OpenDescriptorCount() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) {
    return -1;
  }
  while (readdir(dir) != nullptr) {
    ++count;
  }
  closedir(dir);
  return count;
}

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/zvmaf_compat_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  // The framework calls this after a failed test too, so files a test did not get round to
  // deleting go with the directory.
  void TearDown() override {
    const std::string command = "rm -rf '" + dir_ + "'";
    (void)std::system(command.c_str());
  }
  std::string Path(const char* name) const { return dir_ + "/" + name; }

  std::string dir_;
};

// ---- Formatted text ----

TEST(CompatVSNPrintf, BoundsTerminationAndMeasuredLength) {
  // The capacity includes the terminator, while the result is the length of the full text however
  // much was kept. A capacity of 10 for ten characters thus keeps nine and still returns 10.
  const struct {
    size_t capacity;
    const char* text;
    int result;
    const char* kept;
  } cases[] = {
      {8, "abcdefghij", 10, "abcdefg"},  // cut: 7 characters and the terminator
      {11, "abcdefghij", 10, "abcdefghij"},
      {10, "abcdefghij", 10, "abcdefghi"},
      {1, "abcdefghij", 10, ""},
      {8, "", 0, ""},
  };
  for (const auto& c : cases) {
    char buf[32];
    std::memset(buf, 'X', sizeof(buf));
    EXPECT_EQ(Compat::SNPrintf(buf, c.capacity, "%s", c.text), c.result) << c.capacity;
    EXPECT_STREQ(buf, c.kept) << c.capacity;
    // The buffer was filled with X beforehand, so the first byte past the capacity shows any
    // overrun.
    EXPECT_EQ(buf[c.capacity], 'X') << "wrote past the capacity " << c.capacity;
  }
}

TEST(CompatVSNPrintf, MeasuresWithoutWritingWhenThereIsNoRoom) {
  EXPECT_EQ(Compat::SNPrintf(nullptr, 0, "%d-%s", 12345, "abc"), 9);
  char buf[4] = {'X', 'X', 'X', 'X'};
  // With a capacity of 0 not even a terminator may be written, though the length is still
  // measured: "12345-abc" has 9 characters.
  EXPECT_EQ(Compat::SNPrintf(buf, 0, "%d-%s", 12345, "abc"), 9);
  EXPECT_EQ(std::memcmp(buf, "XXXX", 4), 0);
}

TEST(CompatVSNPrintf, EmptyFormatEmptiesTheBuffer) {
  char buf[4] = {'X', 'X', 'X', 'X'};
  const char* empty = "";
  EXPECT_EQ(Compat::SNPrintf(buf, sizeof(buf), empty, 0), 0);
  EXPECT_EQ(buf[0], '\0');
}

TEST(CompatVSNPrintf, FollowsC99Conversions) {
  char buf[64];
  const size_t size = 42;
  const long long big = -9000000000LL;
  // -9000000000 needs more than 32 bits, so a formatter that read only an int for %lld would show.
  // %hhd must print a char as a number, and %a writes 1.0 as hex floating point.
  EXPECT_EQ(Compat::SNPrintf(buf, sizeof(buf), "%zu|%lld|%hhd|%a", size, big,
                             static_cast<signed char>(-1), 1.0),
            static_cast<int>(std::strlen("42|-9000000000|-1|0x1p+0")));
  EXPECT_STREQ(buf, "42|-9000000000|-1|0x1p+0");
}

TEST(CompatVSNPrintf, FormatterFailureEndsWithMinusOneAndATerminatedBuffer) {
  // In the "C" locale a wide character above 0x7F has no multibyte form, so the formatter
  // fails whatever the room; the measurement must give up instead of growing for ever.
  const wchar_t wide[] = {0x00E9, 0};
  char buf[8];
  std::memset(buf, 'X', sizeof(buf));
  // The failing conversion sets errno inside the C library, so the wrapper has to put back the
  // value it found.
  const int saved = errno = EDOM;
  EXPECT_EQ(Compat::SNPrintf(buf, sizeof(buf), "ab%lsc", wide), -1);
  // What text remains after a failure is left open; only a terminator within the buffer is
  // required.
  EXPECT_LT(strnlen(buf, sizeof(buf)), sizeof(buf));
  EXPECT_EQ(errno, saved);
  EXPECT_EQ(Compat::SNPrintf(nullptr, 0, "ab%lsc", wide), -1);
}

TEST(CompatASPrintf, AllocatesExactlyTheTextOrNothing) {
  char* out = nullptr;
  // The caller owns the returned text and releases it with free.
  EXPECT_EQ(Compat::ASPrintf(&out, "%s-%d", "a", 7), 3);
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out, "a-7");
  std::free(out);

  // Without a place for the pointer the call only measures the text.
  EXPECT_EQ(Compat::ASPrintf(nullptr, "%s-%d", "a", 7), 3);

  const wchar_t wide[] = {0x00E9, 0};
  // This marker is compared and not dereferenced; it shows that a failure leaves the caller's
  // pointer as it was.
  char* untouched = reinterpret_cast<char*>(0x1);
  EXPECT_EQ(Compat::ASPrintf(&untouched, "%ls", wide), -1);
  EXPECT_EQ(untouched, reinterpret_cast<char*>(0x1));
}

// One abort per test: each one prints a symbolised stack trace, which takes a while.
const char* const kNoFormat = nullptr;

TEST(CompatFormattedTextDeathTest, NullFormatAbortsBoundedForm) {
  char buf[8];
  // The statement runs in a child process, whose standard error must contain the text of the
  // failed assertion.
  EXPECT_DEATH(Compat::SNPrintf(buf, sizeof(buf), kNoFormat), "format != NULL");
}

TEST(CompatFormattedTextDeathTest, NullFormatAbortsUnboundedForm) {
  char buf[8];
  EXPECT_DEATH(Compat::SPrintf(buf, kNoFormat), "format != NULL");
}

TEST(CompatFormattedTextDeathTest, NullFormatAbortsStreamForm) {
  EXPECT_DEATH(Compat::FPrintf(stderr, kNoFormat), "format != NULL");
}

// ---- Files ----

TEST_F(TempDir, NewFilesGetPermission0600AndCloseOnExecWhereAsked) {
  // A fixed mask makes the check meaningful: under 077 a file wrongly created with 0644 would also
  // end up as 0600. The mask belongs to the whole process, so it is put back at the end.
  const mode_t previous = umask(022);
  // The open calls differ in their parameters, so each is wrapped in a captureless lambda that
  // converts to one function pointer type. Leaving out the mode and passing 0 must both give 0600.
  const struct {
    const char* name;
    int (*open)(const char*);
    bool closeOnExec;
  } cases[] = {
      {"two", [](const char* p) { return Compat::Open(p, O_CREAT | O_RDWR); }, false},
      {"zero", [](const char* p) { return Compat::Open(p, O_CREAT | O_RDWR, 0); }, false},
      {"cloexec", [](const char* p) { return Compat::OpenSetCloseOnExec(p, O_CREAT | O_RDWR); },
       true},
      {"cloexec0",
       [](const char* p) { return Compat::OpenSetCloseOnExec(p, O_CREAT | O_RDWR, 0); }, true},
      {"locked",
       [](const char* p) { return Compat::OpenSetCloseOnExecLock(p, O_CREAT | O_RDWR); }, true},
  };
  for (const auto& c : cases) {
    const std::string path = Path(c.name);
    const int fd = c.open(path.c_str());
    ASSERT_GE(fd, 0) << c.name;
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << c.name;
    EXPECT_EQ((fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0, c.closeOnExec) << c.name;
    // CloseUnlock must also succeed on a descriptor that was never locked, as the first four are
    // not.
    EXPECT_EQ(Compat::CloseUnlock(fd), 0);
  }
  // An explicit mode is used as given; the mask 022 removes nothing from 0640.
  const int fd = Compat::Open(Path("explicit").c_str(), O_CREAT | O_RDWR, 0640);
  struct stat st;
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  Compat::Close(fd);
  umask(previous);
}

TEST_F(TempDir, LockedOpenFailsWhileAnotherOpenHoldsTheLock) {
  const std::string path = Path("locked");
  // A second open in this same process is refused below, so the lock belongs to the open file and
  // not to the process. Classic fcntl record locks would not conflict here.
  const int holder = Compat::OpenSetCloseOnExecLock(path.c_str(), O_CREAT | O_RDWR);
  ASSERT_GE(holder, 0);

  // Taken before the refused open, so that a descriptor opened and then not closed on failure
  // shows as a higher count.
  const int before = OpenDescriptorCount();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Compat::OpenSetCloseOnExecLock(path.c_str(), O_RDWR), -1);
  const std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("ERROR:"), std::string::npos) << report;
  EXPECT_NE(report.find("Locking File '" + path + "'. "), std::string::npos) << report;
  EXPECT_EQ(OpenDescriptorCount(), before) << "the refused descriptor was left open";

  // A plain open is not refused: the lock guards only those who ask for it.
  const int reader = Compat::OpenSetCloseOnExec(path.c_str(), O_RDONLY);
  EXPECT_GE(reader, 0);
  Compat::Close(reader);

  // The lock holds across processes too.
  const pid_t child = fork();
  if (child == 0) {
    ::testing::internal::CaptureStderr();
    const int fd = Compat::OpenSetCloseOnExecLock(path.c_str(), O_RDWR);
    // _exit skips the exit handlers and buffered output the child inherited from the test program;
    // the exit code alone carries the answer back.
    _exit(fd == -1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_EQ(Compat::CloseUnlock(holder), 0);
  // Taking the lock again proves it was released, which the return value of CloseUnlock alone
  // would not.
  const int next = Compat::OpenSetCloseOnExecLock(path.c_str(), O_RDWR);
  EXPECT_GE(next, 0) << "the lock was not released by CloseUnlock";
  Compat::CloseUnlock(next);
}

TEST(CompatOpenSetCloseOnExec, RefusesAMissingPathWithAReport) {
  // Null and empty paths get the same answer and the same message.
  for (const char* path : {static_cast<const char*>(nullptr), ""}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Compat::OpenSetCloseOnExec(path, O_RDONLY), -1);
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("NULL Pointer Dereference.\n"), std::string::npos) << report;
  }
  EXPECT_EQ(Compat::LockFile(-1), -1);
  EXPECT_EQ(Compat::UnlockFile(-1), -1);
}

TEST_F(TempDir, WrappersClearErrnoAndReportThePlatformResult) {
  const std::string path = Path("data");
  FILE* stream = Compat::FOpen(path.c_str(), "w+");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(Compat::FWrite("hello", 1, 5, stream), 5u);
  EXPECT_EQ(Compat::FTell(stream), 5);
  errno = EDOM;
  // Rewind returns a result, which the C function does not, and clears the EDOM set above. It also
  // provides the repositioning C requires between writing and reading on one update stream.
  EXPECT_EQ(Compat::Rewind(stream), 0);
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(Compat::FTell(stream), 0);
  char text[8] = {};
  // Eight bytes are asked for and five exist, so the short read sets the end-of-file mark that
  // ClearErr removes below. The zeroed array leaves the text terminated.
  EXPECT_EQ(Compat::FRead(text, 1, 8, stream), 5u);
  EXPECT_STREQ(text, "hello");
  EXPECT_NE(Compat::FEOF(stream), 0);
  Compat::ClearErr(stream);
  EXPECT_EQ(Compat::FEOF(stream), 0);
  EXPECT_EQ(Compat::FClose(stream), 0);

  EXPECT_EQ(Compat::Unlink(path.c_str()), 0);
  EXPECT_EQ(Compat::Unlink(path.c_str()), -1);
  // errno is cleared before the platform call and not after it, so the system's reason for a
  // failure reaches the caller.
  EXPECT_EQ(errno, ENOENT);

  int fds[2];
  ASSERT_EQ(Compat::Pipe(fds, 0), 0);
  // Linux normally gives a new pipe 65536 bytes, so this size comes from the wrapper. A writer
  // blocks once that much is unread.
  EXPECT_EQ(fcntl(fds[1], F_GETPIPE_SZ), 4096);
  EXPECT_EQ(Compat::Write(fds[1], "ab", 2), 2);
  char two[2];
  // As an unsigned size, -1 would become the largest possible count.
  EXPECT_EQ(Compat::Read(fds[0], two, -1), -1) << "a negative count must not reach the system";
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(Compat::Write(fds[1], two, -1), -1);
  EXPECT_EQ(errno, EINVAL);
  // The two bytes written earlier are still there, so the refused calls neither took nor added
  // anything. Success then clears the EINVAL they left.
  EXPECT_EQ(Compat::Read(fds[0], two, 2), 2);
  EXPECT_EQ(errno, 0);
  Compat::Close(fds[0]);
  Compat::Close(fds[1]);
}

// ---- Strings and numbers ----

TEST(CompatStrings, StrNLenBothWays) {
  const struct {
    const char* text;
    size_t max;
    size_t length;
  } cases[] = {{"abc", 2, 2}, {"abc", 10, 3}, {"abc", 3, 3}, {"", 5, 0}, {"abc", 0, 0}};
  // Both forms must return the smaller of the text length and the limit. With a limit of 3 for
  // "abc" the count stops at the limit without needing the terminator.
  for (const auto& c : cases) {
    EXPECT_EQ(Compat::StrNLen(c.text, c.max), c.length) << c.text << " " << c.max;
    EXPECT_EQ(Compat::StrNLenLoop(c.text, c.max), c.length) << c.text << " " << c.max;
  }
}

TEST(CompatStrings, StrTokRSkipsDelimiterRuns) {
  // The tokenizer writes terminators into the text, so it needs a writable array.
  char text[] = "  a,,b ";
  char* save = nullptr;
  char* token = Compat::StrTokR(text, ", ", &save);
  ASSERT_NE(token, nullptr);
  EXPECT_STREQ(token, "a");
  token = Compat::StrTokR(nullptr, ", ", &save);
  ASSERT_NE(token, nullptr);
  EXPECT_STREQ(token, "b");
  // Once the text is used up, each further call must keep returning null.
  EXPECT_EQ(Compat::StrTokR(nullptr, ", ", &save), nullptr);
  EXPECT_EQ(Compat::StrTokR(nullptr, ", ", &save), nullptr);

  char* none = nullptr;
  // Continuing with no text saved is allowed and yields null.
  EXPECT_EQ(Compat::StrTokR(nullptr, ",", &none), nullptr);
  char last[] = "x";
  EXPECT_STREQ(Compat::StrTokR(last, ",", &save), "x");
  // After the last token the saved position rests on the terminator, so the next call finds
  // nothing.
  EXPECT_EQ(*save, '\0');
}

TEST(CompatNumbers, StringFormsReportCharactersConsumed) {
  // 99 is a marker: the index must be written even when no character was consumed, as with "abc".
  size_t index = 99;
  EXPECT_EQ(Compat::StrToL(std::string("123abc"), &index, 10), 123);
  EXPECT_EQ(index, 3u);
  index = 99;
  EXPECT_EQ(Compat::StrToL(std::string("abc"), &index, 10), 0);
  EXPECT_EQ(index, 0u);
  // The prefix counts as consumed: 0, x, 1 and F make four characters, and the "!" stops the scan.
  EXPECT_EQ(Compat::StrToUI64(std::string("0x1F!"), &index, 16), 31u);
  EXPECT_EQ(index, 4u);
  EXPECT_EQ(Compat::StrToI64(std::string(" -42"), nullptr, 10), -42);
}

// Here long has 64 bits, so the system conversion accepts 2147483648 without complaint. The
// wrapper itself has to clamp it to INT32_MAX and set ERANGE.
TEST(CompatNumbers, ThirtyTwoBitResultsClampWithRangeError) {
  const struct {
    const char* text;
    int32_t value;
    bool rangeError;
  } signedCases[] = {
      {"2147483647", INT32_MAX, false},  {"2147483648", INT32_MAX, true},
      {"-2147483648", INT32_MIN, false}, {"-2147483649", INT32_MIN, true},
      {"99999999999999999999999", INT32_MAX, true}, {"-12", -12, false},
  };
  for (const auto& c : signedCases) {
    // A successful conversion must leave errno alone, so the earlier EDOM has to survive it.
    errno = EDOM;
    EXPECT_EQ(Compat::StrToL(c.text, nullptr, 10), c.value) << c.text;
    EXPECT_EQ(errno, c.rangeError ? ERANGE : EDOM) << c.text;
  }
  // The range check applies to the magnitude before negation: 4294967296 does not fit in 32 bits,
  // so its negative clamps to UINT32_MAX and does not wrap to 0.
  const struct {
    const char* text;
    uint32_t value;
    bool rangeError;
  } unsignedCases[] = {
      {"4294967295", UINT32_MAX, false}, {"4294967296", UINT32_MAX, true},
      {"-1", UINT32_MAX, false},          // negated in the 32-bit type, as strtoul does
      {"-4294967296", UINT32_MAX, true},  {"99999999999999999999999", UINT32_MAX, true},
      {"17", 17, false},
  };
  for (const auto& c : unsignedCases) {
    errno = EDOM;
    EXPECT_EQ(Compat::StrToUL(c.text, nullptr, 10), c.value) << c.text;
    EXPECT_EQ(errno, c.rangeError ? ERANGE : EDOM) << c.text;
  }
  errno = 0;
  // This is one above INT64_MAX, the 64-bit counterpart of the clamping above.
  EXPECT_EQ(Compat::StrToI64("9223372036854775808", nullptr, 10), INT64_MAX);
  EXPECT_EQ(errno, ERANGE);
}

// ---- Environment ----

TEST(CompatEnvironment, SetEnvRules) {
  const char* name = "ZVMAF_COMPAT_TEST_VARIABLE";
  // Removes a value inherited from the surrounding environment, which would make the first call
  // without overwrite fail.
  unsetenv(name);
  EXPECT_EQ(Compat::SetEnv(name, "one", 0), 0);
  ASSERT_NE(Compat::GetEnv(name), nullptr);
  EXPECT_STREQ(Compat::GetEnv(name), "one");

  errno = 0;
  // Refusing to replace a value is an error here, whereas POSIX setenv returns 0 and silently
  // keeps the old value.
  EXPECT_EQ(Compat::SetEnv(name, "two", 0), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_STREQ(Compat::GetEnv(name), "one");

  EXPECT_EQ(Compat::SetEnv(name, "two", 1), 0);
  EXPECT_STREQ(Compat::GetEnv(name), "two");

  // A null name, an empty one and one containing "=" are refused whether or not overwriting is
  // allowed.
  for (const char* bad : {static_cast<const char*>(nullptr), "", "A=B"}) {
    for (int overwrite : {0, 1}) {
      errno = 0;
      EXPECT_EQ(Compat::SetEnv(bad, "x", overwrite), -1) << (bad ? bad : "(null)");
      EXPECT_EQ(errno, EINVAL);
    }
  }
  // "A=B" must not have been split into a variable A holding B. This expects that no A was set
  // when the tests began.
  EXPECT_EQ(std::getenv("A"), nullptr);

  // Setting nothing removes the variable.
  EXPECT_EQ(Compat::SetEnv(name, nullptr, 1), 0);
  EXPECT_EQ(Compat::GetEnv(name), nullptr);
  EXPECT_EQ(Compat::SetEnv(name, "three", 1), 0);
  EXPECT_EQ(Compat::UnsetEnv(name), 0);
  EXPECT_EQ(Compat::GetEnv(name), nullptr);
  EXPECT_EQ(Compat::GetEnv(nullptr), nullptr);
}

TEST(CompatEnvironment, EnvMutexAllowsEnvironmentCallsInside) {
  // The environment lock comes first; each call inside takes the compatibility lock.
  Compat::EnvMutex guard;
  // The guard is held to the end of the test. If these calls waited for the same non-recursive
  // lock, the test would hang here and not merely fail.
  EXPECT_EQ(Compat::SetEnv("ZVMAF_COMPAT_TEST_NESTED", "1", 1), 0);
  EXPECT_STREQ(Compat::GetEnv("ZVMAF_COMPAT_TEST_NESTED"), "1");
  EXPECT_EQ(Compat::UnsetEnv("ZVMAF_COMPAT_TEST_NESTED"), 0);
}

}  // namespace
