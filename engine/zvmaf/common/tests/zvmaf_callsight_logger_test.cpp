/*
 * Checks the logger that records entry to and exit from functions together with their callers.
 * Scope objects build a text from addresses, function name and line, and pass it to a logger that
 * writes to a file, the standard streams or another logger. The tests rebuild the text from the
 * real addresses and compare the whole output, so an extra line fails as well. Cases that involve
 * the standard streams or the process-wide logger run in a child process, which reports through
 * its exit code and captured output.
 */
#include "zvmaf/common/zvmaf_callsight_logger.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "zvmaf_child_process.h"
#include "zvmaf_files.h"
#include "zvmaf_log_capture.h"

namespace {

using zvmaf::CallSightLogger;
using zvmaf::SharedPointer;
using Caller = zvmaf::CallSightLogger::Caller;
using Callee = zvmaf::CallSightLogger::Callee;

// Upper-case digits without prefix or leading zeros, so null becomes "0". The %p format would not
// do, as its form depends on the platform.
std::string Hex(const void* pointer) {
  char text[32];
  std::snprintf(text, sizeof(text), "%llX",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
  return text;
}

using zvmaf_test::ReadFile;

using zvmaf_test::CapturingLogger;

class CallSightLoggerFile : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/zvmaf-callsight-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // rmdir removes only empty directories, so the files go first. A file that a test never
    // created makes unlink fail harmlessly.
    for (const char* name : {"/a.txt", "/b.txt"}) unlink((dir_ + name).c_str());
    rmdir(dir_.c_str());
  }

  // Uses EXPECT because the ASSERT macros return without a value and do not compile in a function
  // with a result.
  SharedPointer<CallSightLogger> Make(const char* name) {
    CallSightLogger::InitParams params;
    params.fileName_ = dir_ + name;
    SharedPointer<CallSightLogger> logger;
    EXPECT_TRUE(CallSightLogger::Create(logger, params));
    return logger;
  }

  std::string dir_;
};

TEST_F(CallSightLoggerFile, CalleeScopeWritesEnterAndExitWithItsCaller) {
  SharedPointer<CallSightLogger> logger = Make("/a.txt");
  int callerContext = 0;
  int calleeContext = 0;
  Caller caller(&callerContext, logger.Get(), "Outer", 10, "why");
  std::string calleeText;
  {
    // The last two flags ask for the enter and exit records. The exit record is written when the
    // scope closes, so the callee must be gone before the file is compared.
    Callee callee(&calleeContext, &caller, "Inner", 20, nullptr, true, true);
    // Built inside the scope, since it needs the callee's address, but kept in an outer string for
    // the comparison afterwards.
    calleeText = "[" + Hex(&calleeContext) + ":" + Hex(&caller) + ":" + Hex(&callee) + "]:Inner():20:";
    EXPECT_EQ(callee.ToString(), calleeText);
    callee.Message("note\n");
  }
  const std::string callerText = "[" + Hex(&callerContext) + ":" + Hex(&caller) + "]:Outer():10:why";
  EXPECT_EQ(caller.ToString(), callerText);
  caller.Message("from caller");
  // The logger is still open here, so each write has to reach the file at once. A message follows
  // its header on a new line and gets no line break of its own.
  EXPECT_EQ(ReadFile(dir_ + "/a.txt"),
            "+Enter: " + calleeText + "\n    " + callerText + "\n" +
            "  CalleeMsg: " + calleeText + "\nnote\n" +
            "  -Exit: " + calleeText + "\n    " + callerText + "\n" +
            "  CalleeMsg: " + callerText + "\nfrom caller");
}

TEST_F(CallSightLoggerFile, ScopesWithoutALoggerWriteNothing) {
  SharedPointer<CallSightLogger> logger = Make("/a.txt");
  {
    // No caller means no logger to reach, and a caller without a logger is equally silent. The
    // final comparison covers both, as it expects nothing but the exit record.
    Callee orphan(nullptr, nullptr, "Alone", 1);
    orphan.Message("dropped");
    Caller silent(nullptr, nullptr, "NoLogger", 2);
    Callee child(nullptr, &silent, "Child", 3);
  }
  Caller unnamed(nullptr, logger.Get(), nullptr, 7, nullptr);
  std::string exitText;
  {
    Callee onlyExit(nullptr, &unnamed, nullptr, 8, nullptr, false, true);
    // The backslashes between the question marks keep them from being read as trigraphs; the text
    // itself holds plain question marks.
    exitText = "[0:" + Hex(&unnamed) + ":" + Hex(&onlyExit) + "]:?\?func?\?():8:";
  }
  EXPECT_EQ(ReadFile(dir_ + "/a.txt"),
            "  -Exit: " + exitText + "\n    [0:" + Hex(&unnamed) + "]:?\?func?\?():7:\n");
}

TEST_F(CallSightLoggerFile, SecondInitIsRefusedAndKeepsTheFirstFile) {
  SharedPointer<CallSightLogger> logger = Make("/a.txt");
  CallSightLogger::InitParams other;
  other.fileName_ = dir_ + "/b.txt";
  testing::internal::CaptureStderr();
  // The refusal must come before the new file is opened: writing goes on in the first one and the
  // second never appears.
  EXPECT_EQ(logger->Init(other), zvmaf::STATUS_INVALID_REINITIALIZATION);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(":Init(): ZVMAF:CallSightLogger: Cannot Reinitialize without calling UnInit() "
                     "first.\n"),
            std::string::npos)
      << err;
  logger->Write("still here");
  EXPECT_EQ(ReadFile(dir_ + "/a.txt"), "still here");
  EXPECT_NE(access((dir_ + "/b.txt").c_str(), F_OK), 0);

  // After this, writes are dropped without error and a new Init is accepted.
  EXPECT_EQ(logger->UnInit(), zvmaf::STATUS_SUCCESS);
  logger->Write("dropped");
  EXPECT_EQ(ReadFile(dir_ + "/a.txt"), "still here");
  EXPECT_EQ(logger->Init(other), zvmaf::STATUS_SUCCESS);
}

TEST(CallSightLogger, UnopenableFileFailsCreation) {
  CallSightLogger::InitParams params;
  // The directory does not exist, so opening fails, and creation has to leave the handle empty
  // instead of returning a logger without a file.
  params.fileName_ = "/nonexistent-dir/x.txt";
  SharedPointer<CallSightLogger> logger;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(CallSightLogger::Create(logger, params));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(logger.HasObject());
  EXPECT_NE(err.find("ZVMAF:CallSightLogger: Opening LogFile '/nonexistent-dir/x.txt'.\n"),
            std::string::npos)
      << err;
}

TEST(CallSightLogger, HandsTheTextToTheEngineLoggerAtItsLevel) {
  const SharedPointer<CapturingLogger> recorder = CapturingLogger::Create();
  CallSightLogger::InitParams params;
  params.logger_ = recorder;
  params.level_ = zvmaf::Logger::LEVEL_WARNING;
  SharedPointer<CallSightLogger> logger;
  ASSERT_TRUE(CallSightLogger::Create(logger, params));
  // The percent sequence must arrive unchanged, which shows that the text is handed on as data and
  // not used as a format string.
  logger->Write("a %s line\n");
  const std::vector<CapturingLogger::Line> lines = recorder->Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].message, "a %s line\n");
  EXPECT_EQ(lines[0].level, zvmaf::Logger::LEVEL_WARNING);
}

TEST(CallSightLoggerDeathTest, StandardStreamsGetOnlyWhatTheyAskFor) {
  const struct {
    bool out;
    bool err;
  } cases[] = {{true, false}, {false, true}, {true, true}, {false, false}};
  for (const auto& c : cases) {
    const zvmaf_test::ChildResult child = zvmaf_test::RunInChild([&c] {
      CallSightLogger::InitParams params;
      params.toStdOut_ = c.out;
      params.toStdErr_ = c.err;
      SharedPointer<CallSightLogger> logger;
      // Ends the child with a code of its own, so a failed creation is not mistaken for missing
      // output.
      if (!CallSightLogger::Create(logger, params)) std::_Exit(3);
      logger->Write("text");
    });
    ASSERT_TRUE(child.ExitedWith(0));
    EXPECT_EQ(child.out, c.out ? "text" : "") << c.out << c.err;
    EXPECT_EQ(child.err, c.err ? "text" : "") << c.out << c.err;
  }
}

TEST(CallSightLoggerDeathTest, GlobalLoggerKeepsItsFirstFileAndClosesQuietly) {
  char pattern[] = "/tmp/zvmaf-callsight-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  // The global logger lasts as long as the process, so opening and closing it here would affect
  // later tests.
  const zvmaf_test::ChildResult child = zvmaf_test::RunInChild([&dir] {
    CallSightLogger::InitParams first;
    first.fileName_ = dir + "/first.txt";
    CallSightLogger::InitParams second;
    second.fileName_ = dir + "/second.txt";
    SharedPointer<CallSightLogger> a;
    SharedPointer<CallSightLogger> b;
    CallSightLogger::GlobalLogger(a, first);
    // The logger already exists, so these parameters are ignored: the same object comes back and
    // the second file is never created.
    CallSightLogger::GlobalLogger(b, second);
    if (!a.HasObject() || a.Get() != b.Get()) std::_Exit(3);
    a->Write("before");
    CallSightLogger::CloseGlobalLogger();
    // The handle stays valid after the close, but its text is dropped.
    b->Write("after");
    SharedPointer<CallSightLogger> c;
    // Asking for the default logger after the close must return the same object and not open a
    // file in the working directory, which is checked below.
    if (CallSightLogger::GlobalLoggerDefault(c).Get() != a.Get()) std::_Exit(4);
  });
  EXPECT_TRUE(child.ExitedWith(0)) << child.status;
  EXPECT_EQ(child.err, "");
  EXPECT_EQ(ReadFile(dir + "/first.txt"), "before");
  EXPECT_NE(access((dir + "/second.txt").c_str(), F_OK), 0);
  EXPECT_NE(access("./zvmaf-callsight-logger.txt", F_OK), 0);
  unlink((dir + "/first.txt").c_str());
  rmdir(dir.c_str());
}

}  // namespace
