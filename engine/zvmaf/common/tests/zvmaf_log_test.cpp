// The engine's report lines: the console stream and prefix of every level, the named-function
// forms, a line longer than the logger takes, and the logger's copy with a system error or
// without a logger at all.
#include "zvmaf/common/zvmaf_log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "zvmaf_log_capture.h"

namespace zvmaf {
namespace {

using zvmaf_test::CapturingLogger;

struct Console {
  std::string out;
  std::string err;
};

template <typename Write>
Console Capture(Write write) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  write();
  Console console;
  console.err = testing::internal::GetCapturedStderr();
  console.out = testing::internal::GetCapturedStdout();
  return console;
}

std::string Place(int line, const char* function) {
  return std::string(__FILE__) + ":" + std::to_string(line) + ":" + function + "(): ";
}

TEST(LogLine, EachLevelGoesToItsStreamAndTheSameTextToTheLogger) {
  const struct {
    LogLevel level;
    bool toStdErr;
    const char* prefix;  // null: the text as it stands
  } cases[] = {
      {Logger::LEVEL_ERROR, true, "ERROR:"},  {Logger::LEVEL_ALERT, true, "ERROR:"},
      {Logger::LEVEL_FATAL, true, "ERROR:"},  {Logger::LEVEL_WARNING, false, "WARN:"},
      {Logger::LEVEL_NOTICE, false, nullptr}, {Logger::LEVEL_INFO, false, nullptr},
      {Logger::LEVEL_DEBUG, false, nullptr},
  };
  for (const auto& c : cases) {
    const auto recorder = CapturingLogger::Create();
    const SharedPointer<Logger> logger(recorder);
    int line = 0;
    const Console console = Capture([&] {
      ZVMAF_LOG_AT(logger, c.level, "%s: Opened '%s' %d\n", "ZVMAF:Test", "udp://x", 7);
      line = __LINE__ - 1;
    });
    const std::string text = "ZVMAF:Test: Opened 'udp://x' 7\n";
    const std::string expected = c.prefix == nullptr ? text : c.prefix + Place(line, "operator()") + text;
    EXPECT_EQ(c.toStdErr ? console.err : console.out, expected) << Logger::LevelToCString(c.level);
    EXPECT_EQ(c.toStdErr ? console.out : console.err, "") << Logger::LevelToCString(c.level);
    ASSERT_EQ(recorder->Lines().size(), 1u);
    EXPECT_EQ(recorder->Lines()[0].level, c.level);
    EXPECT_EQ(recorder->Lines()[0].message, text);
  }
}

TEST(LogLine, TheNamedFormsCarryTheGivenFunctionAndTheOthersTheCaller) {
  const SharedPointer<Logger> none;
  int errorLine = 0;
  int warnLine = 0;
  int plainLine = 0;
  const Console console = Capture([&] {
    ZVMAF_LOG_ERROR_IN(none, "ParseURL", "bad\n");
    errorLine = __LINE__ - 1;
    ZVMAF_LOG_WARN_IN(none, "SetURI", "odd\n");
    warnLine = __LINE__ - 1;
    ZVMAF_LOG_WARN(none, "late\n");
    plainLine = __LINE__ - 1;
    ZVMAF_PLAIN_PRINTF("%s\n", "shown");
  });
  EXPECT_EQ(console.err, "ERROR:" + Place(errorLine, "ParseURL") + "bad\n");
  EXPECT_EQ(console.out, "WARN:" + Place(warnLine, "SetURI") + "odd\n" +
                             "WARN:" + Place(plainLine, "operator()") + "late\n" + "shown\n");
}

TEST(LogLine, ALongLineReachesTheConsoleWholeAndTheLoggerAsItTakesIt) {
  const auto recorder = CapturingLogger::Create();
  const SharedPointer<Logger> logger(recorder);
  const std::string longText(Logger::PRINTF_BUFFER_SIZE + 3000, 'x');
  const Console console = Capture([&] { ZVMAF_LOG_NOTICE(logger, "<%s>", longText.c_str()); });
  EXPECT_EQ(console.out, "<" + longText + ">");
  ASSERT_EQ(recorder->Lines().size(), 1u);
  EXPECT_EQ(recorder->Lines()[0].message, "<" + longText.substr(0, Logger::PRINTF_BUFFER_SIZE - 2));
}

TEST(LogLine, TheErrnoFormHandsTheLoggerTheSystemErrorTakenBeforeFormatting) {
  const auto recorder = CapturingLogger::Create();
  const SharedPointer<Logger> logger(recorder);
  const Console console = Capture([&] {
    errno = ENOENT;
    ZVMAF_LOG_ERROR_ERRNO(logger, "%s: Error Opening.\n", "ZVMAF:Test");
    ZVMAF_LOG_ERROR(logger, "plain\n");
  });
  ASSERT_EQ(recorder->Lines().size(), 2u);
  EXPECT_EQ(recorder->Lines()[0].message, "ZVMAF:Test: Error Opening.\n");
  EXPECT_EQ(recorder->Lines()[0].errorValue, ENOENT);
  EXPECT_EQ(recorder->Lines()[1].errorValue, 0);
  EXPECT_NE(console.err.find("(): ZVMAF:Test: Error Opening.\n"), std::string::npos) << console.err;
}

// A line that refuses an address hands the logger the engine's status and its name, which the
// window reads as "no attempt will open it".
TEST(LogLine, TheStatusFormHandsTheLoggerTheStatusAndItsName) {
  const auto recorder = CapturingLogger::Create();
  const SharedPointer<Logger> logger(recorder);
  const Console console = Capture([&] {
    ZVMAF_LOG_ERROR_STATUS(logger, STATUS_INVALID_PARAMETERS, "%s: Refused.\n", "ZVMAF:Test");
  });
  ASSERT_EQ(recorder->Lines().size(), 1u);
  EXPECT_EQ(recorder->Lines()[0].errorValue, STATUS_INVALID_PARAMETERS);
  EXPECT_EQ(recorder->Lines()[0].errorText, "INVALID-PARAMETERS");
  EXPECT_NE(console.err.find("ERROR:"), std::string::npos) << console.err;
}

// A line a stream can cause goes out the first five times a minute, to the console and the
// logger alike; the statement's next line after the minute tells first how many were left
// out. Another statement, and another holder's budgets, count apart.
TEST(LogLine, ABudgetedStatementWritesItsFirstLinesOfAMinuteAndThenTellsWhatItLeftOut) {
  const auto recorder = CapturingLogger::Create();
  const SharedPointer<Logger> logger(recorder);
  LogBudgets budgets;
  LogBudgets otherBudgets;
  const auto often = [&](LogBudgets& b, int64_t nowMS, int i) {
    ZVMAF_LOG_BUDGETED(b, nowMS, logger, Logger::LEVEL_INFO, "datagram %d out of order\n", i);
  };
  const Console console = Capture([&] {
    for (int i = 0; i < 100; ++i) {
      often(budgets, i, i);
      if (i % 10 == 0) ZVMAF_LOG_BUDGETED(budgets, i, logger, Logger::LEVEL_INFO, "elsewhere %d\n", i);
    }
    often(otherBudgets, 100, 100);
    often(budgets, 60000, 101);
  });
  const std::string expected =
      "datagram 0 out of order\nelsewhere 0\ndatagram 1 out of order\ndatagram 2 out of order\n"
      "datagram 3 out of order\ndatagram 4 out of order\nelsewhere 10\nelsewhere 20\nelsewhere 30\n"
      "elsewhere 40\ndatagram 100 out of order\n"
      "95 more lines like the next were left out in the last 60 s.\ndatagram 101 out of order\n";
  EXPECT_EQ(console.out, expected);
  EXPECT_EQ(recorder->All(), expected) << "the logger gets the same lines";
}

// Lines told apart by their kind, as a library's formatted lines are: each kind has its budget
// up to the bound on kinds, and every kind past it shares one, however many a peer makes.
TEST(LogBudgets, KindsPastTheBoundShareOneBudget) {
  LogBudgets budgets;
  size_t written = 0;
  for (size_t kind = 0; kind < LogBudgets::kKindsMost + 100; ++kind) {
    for (int line = 0; line < 10; ++line) written += budgets.Take("kind " + std::to_string(kind), 0).write ? 1 : 0;
  }
  EXPECT_EQ(written, (LogBudgets::kKindsMost + 1) * LogLimit::LINES_PER_MINUTE);
  EXPECT_FALSE(budgets.Take("kind 0", 59999).write);
  EXPECT_TRUE(budgets.Take("kind 0", 60000).write) << "a new minute";
}

}  // namespace
}  // namespace zvmaf
