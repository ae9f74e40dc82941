/*
 * Checks how the logging front ends turn their arguments into one `DoLog` call, and how error
 * codes are built from errno. `RecordingLogger` sits at the receiving end and keeps each line with
 * its level, error value and texts, so a test calls a front end and then reads the record. Member,
 * shared-handle and list forms are compared, including null texts, failed formatting and handles
 * without a live logger. The last two tests cover the error code helpers, whose results depend on
 * errno at the moment of the call.
 */
#include "zvmaf/common/zvmaf_logger.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace zvmaf {
namespace {

// The strings hold "" for a null pointer, so the two flags are what tells a null text from an
// empty one.
struct Line {
  LogLevel level;
  std::string message;
  int32_t errorValue;
  std::string errorText;
  bool messageWasNull;
  bool errorTextWasNull;
};

// Takes no lock, so it suits tests that log from one thread. The line is stored before the verdict
// is returned, which means a refusing logger still shows what it was given.
class RecordingLogger : public Logger {
 public:
  explicit RecordingLogger(bool accept = true) : accept_(accept) {}
  bool DoLog(LogLevel level, const char* message, int32_t errorValue,
             const char* errorText) override {
    lines_.push_back(Line{level, message != nullptr ? message : "", errorValue,
                          errorText != nullptr ? errorText : "", message == nullptr,
                          errorText == nullptr});
    return accept_;
  }
  std::vector<Line> lines_;

 private:
  bool accept_;
};

// Calls the varargs front ends through a va_list.
bool SharedV(const SharedPointer<Logger>& logger, LogLevel level, const char* format, ...) {
  va_list args;
  // Starts after `format`, the last named parameter. The result is held in a local so that
  // `va_end` runs before the return.
  va_start(args, format);
  const bool result = Logger::VPrintF(logger, level, format, args);
  va_end(args);
  return result;
}

TEST(Logger, LevelNamesCoverTheTableUnsetAndUnknown) {
  // Level 0 has a name of its own, while a value outside the table, such as 1, falls back to
  // "UNKNOWN".
  const struct {
    LogLevel level;
    const char* name;
  } cases[] = {
      {'DEBG', "DEBUG"}, {'INFO', "INFO"},   {'NOTC', "NOTICE"}, {'WARN', "WARNING"},
      {'EROR', "ERROR"}, {'ALRT', "ALERT"},  {'FATL', "FATAL"},  {0, "UNSET"},
      {'XXXX', "UNKNOWN"}, {1, "UNKNOWN"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(Logger::LevelToCString(c.level), c.name) << c.level;
  }
  // The value of a multi-character literal is implementation-defined. These lines pin the layout
  // with the first character in the highest byte: E 0x45, R 0x52, O 0x4F, R 0x52.
  EXPECT_EQ(Logger::LEVEL_ERROR, 0x45524F52u);
  EXPECT_EQ(Logger::LEVEL_FATAL, 0x4641544Cu);
}

TEST(Logger, FormatsIntoTheLineAndCutsLongMessages) {
  RecordingLogger logger;
  EXPECT_TRUE(logger.PrintF('INFO', "%s=%d %.2f", "count", 42, 29.97));
  ASSERT_EQ(logger.lines_.size(), 1u);
  EXPECT_EQ(logger.lines_[0].message, "count=42 29.97");

  const std::string longText(20000, 'x');
  EXPECT_TRUE(logger.PrintF('INFO', "%s", longText.c_str()));
  ASSERT_EQ(logger.lines_.size(), 2u);
  // 20000 characters are cut to 16383, which with the terminator makes 16384 bytes. The cut is not
  // reported: the call still returns true.
  EXPECT_EQ(logger.lines_[1].message, std::string(16383, 'x'));
}

TEST(Logger, FailedFormatStillLogsTheLineWithAnEmptyMessage) {
  RecordingLogger logger;
  // A wide character the classic locale cannot represent makes the formatter fail.
  const wchar_t unrepresentable[] = {static_cast<wchar_t>(0x20AC), 0};
  // The text ahead of `%ls` is lost as well, so the message is "" and not "before ". Level, error
  // value and error text do not pass through the formatter and arrive intact.
  EXPECT_TRUE(logger.PrintF('WARN', 7, "why", "before %ls after", unrepresentable));
  ASSERT_EQ(logger.lines_.size(), 1u);
  EXPECT_EQ(logger.lines_[0].level, Logger::LEVEL_WARNING);
  EXPECT_EQ(logger.lines_[0].message, "");
  EXPECT_EQ(logger.lines_[0].errorValue, 7);
  EXPECT_EQ(logger.lines_[0].errorText, "why");
}

TEST(Logger, MissingTextsReachDoLogAsEmptyStrings) {
  auto logger = MakeShared<RecordingLogger>();
  SharedPointer<Logger> handle(logger);
  EXPECT_TRUE(Logger::Log(handle, 'EROR', static_cast<const char*>(nullptr), 3, nullptr));
  EXPECT_TRUE(Logger::Log(handle, 'EROR', "m", 3, ""));
  // Here both the error text and the format are null, through the member form.
  EXPECT_TRUE(logger->PrintF('EROR', 0, nullptr, nullptr));
  // The common call with a null format: one line, empty message, no error.
  EXPECT_TRUE(Logger::PrintF(handle, 'EROR', nullptr));
  ASSERT_EQ(logger->lines_.size(), 4u);
  // The flags prove that the front ends replaced null with "" before `DoLog`, so a logger reached
  // through them can use both texts without a check.
  for (const Line& line : logger->lines_) {
    EXPECT_FALSE(line.messageWasNull);
    EXPECT_FALSE(line.errorTextWasNull);
    EXPECT_EQ(line.errorText, "");
    EXPECT_EQ(line.level, Logger::LEVEL_ERROR);
  }
  EXPECT_EQ(logger->lines_[3].message, "");
  EXPECT_EQ(logger->lines_[3].errorValue, 0);
}

TEST(Logger, SharedFrontEndsWithoutALiveLoggerCallNothing) {
  auto logger = MakeShared<RecordingLogger>();
  const SharedPointer<Logger> empty;
  // Points at a logger but owns nothing: its shared count is 0.
  const SharedPointer<Logger> countZero(std::shared_ptr<Logger>(), logger.Get());
  // The pointer is not null, so testing it alone would let the calls through. The front ends have
  // to look at ownership too.
  ASSERT_EQ(countZero.Get(), logger.Get());
  for (const SharedPointer<Logger>* handle : {&empty, &countZero}) {
    EXPECT_FALSE(Logger::PrintF(*handle, 'INFO', "x"));
    EXPECT_FALSE(Logger::Log(*handle, 'INFO', "x", 0, ""));
    EXPECT_FALSE(Logger::Log(*handle, 'INFO', std::string("x"), 0, ""));
    EXPECT_FALSE(Logger::Log(*handle, 'INFO', "x", MakeGenericErrorCode(EIO)));
    EXPECT_FALSE(Logger::PrintF(*handle, 'INFO', MakeGenericErrorCode(EIO), "x"));
    EXPECT_FALSE(SharedV(*handle, 'INFO', "x"));
  }
  // `countZero` points at this logger, so a call that slipped through would have left a line here.
  EXPECT_TRUE(logger->lines_.empty());
}

TEST(Logger, SharedFrontEndsReturnWhatTheLoggerReturns) {
  SharedPointer<Logger> refusing(new RecordingLogger(false));
  EXPECT_FALSE(Logger::PrintF(refusing, 'INFO', "x"));
  SharedPointer<Logger> accepting(new RecordingLogger(true));
  EXPECT_TRUE(SharedV(accepting, 'INFO', "%d", 5));
  // The downcast holds because the handle was made from a `RecordingLogger`. The "5" shows that
  // the argument survived the trip through the `va_list`.
  EXPECT_EQ(static_cast<RecordingLogger*>(accepting.Get())->lines_.at(0).message, "5");
}

TEST(Logger, ErrorCodeFormsCarryTheValueAndTheSystemText) {
  auto logger = MakeShared<RecordingLogger>();
  SharedPointer<Logger> handle(logger);
  const std::error_code code = MakeGenericErrorCode(ENOENT);
  EXPECT_TRUE(Logger::PrintF(handle, 'EROR', code, "open '%s'", "/x"));
  EXPECT_TRUE(Logger::Log(handle, 'EROR', std::string("plain"), code));
  // A null format empties the message but does not drop the error: value and text are still
  // checked below.
  EXPECT_TRUE(logger->PrintF('EROR', code, nullptr));
  ASSERT_EQ(logger->lines_.size(), 3u);
  EXPECT_EQ(logger->lines_[0].message, "open '/x'");
  EXPECT_EQ(logger->lines_[1].message, "plain");
  EXPECT_EQ(logger->lines_[2].message, "");
  for (const Line& line : logger->lines_) {
    EXPECT_EQ(line.errorValue, ENOENT);
    // Compared with `code.message()` and not a literal, since the wording belongs to the
    // platform's library.
    EXPECT_EQ(line.errorText, code.message());
    EXPECT_FALSE(line.errorText.empty());
  }
}

TEST(Logger, ListFrontEndsServeEveryEntryAndReportMissingOnes) {
  auto first = MakeShared<RecordingLogger>();
  auto second = MakeShared<RecordingLogger>();
  Logger::List empty;
  // With no entries there is nothing to fail, so the result is true.
  EXPECT_TRUE(Logger::PrintF(empty, 'INFO', "x"));

  Logger::List loggers{SharedPointer<Logger>(first), SharedPointer<Logger>(),
                       SharedPointer<Logger>(second)};
  // The empty middle entry makes the result false, but the loggers on both sides of it still get
  // the line.
  EXPECT_FALSE(Logger::PrintF(loggers, 'INFO', "line %d", 1));
  EXPECT_FALSE(Logger::Log(loggers, 'INFO', "line 2", 9, "t"));
  for (const auto& logger : {first, second}) {
    ASSERT_EQ(logger->lines_.size(), 2u);
    EXPECT_EQ(logger->lines_[0].message, "line 1");
    EXPECT_EQ(logger->lines_[1].message, "line 2");
    EXPECT_EQ(logger->lines_[1].errorValue, 9);
  }

  // A refusing member makes the result false without stopping the walk.
  auto refusing = MakeShared<RecordingLogger>(false);
  Logger::List mixed{SharedPointer<Logger>(refusing), SharedPointer<Logger>(first)};
  EXPECT_FALSE(Logger::PrintF(mixed, 'INFO', "y"));
  // `first` stands after the refusing member, so finding "y" here proves the walk went on.
  EXPECT_EQ(first->lines_.back().message, "y");
  Logger::List live{SharedPointer<Logger>(first), SharedPointer<Logger>(second)};
  EXPECT_TRUE(Logger::PrintF(live, 'INFO', "z"));
}

TEST(Logger, ErrorValueWithoutOneDiffersBetweenListAndSingleLoggers) {
  auto logger = MakeShared<RecordingLogger>();
  SharedPointer<Logger> handle(logger);
  Logger::List list{handle};

  Logger::PrintF(list, 'INFO', "list");
  Logger::PrintF(list, 'INFO', nullptr);
  Logger::PrintF(handle, 'INFO', "shared");
  logger->PrintF('INFO', "member");
  ASSERT_EQ(logger->lines_.size(), 4u);
  // When the caller gives no error value, the list form passes -1 for a real format but 0 for a
  // null one. A shared handle and the member form pass 0. Code that reads the value has to expect
  // both.
  EXPECT_EQ(logger->lines_[0].errorValue, -1);
  EXPECT_EQ(logger->lines_[1].errorValue, 0);
  EXPECT_EQ(logger->lines_[2].errorValue, 0);
  EXPECT_EQ(logger->lines_[3].errorValue, 0);
}

TEST(ErrorCodes, CarryTheFailedCallsErrnoInTheRightCategory) {
  ASSERT_EQ(open("/nonexistent-dir/none", O_RDONLY), -1);
  // Copied at once, because later library calls may overwrite errno.
  const int failure = errno;
  ASSERT_EQ(failure, ENOENT);
  // Set again before each helper, since each reads errno itself and the steps in between may have
  // changed it.
  errno = failure;
  const std::error_code crun = MakeErrorCode(PERROR_TYPE_CRUN);
  errno = failure;
  const std::error_code os = MakeErrorCode(PERROR_TYPE_OS);
  errno = failure;
  const std::error_code last = MakeLastErrorCode();
  errno = failure;
  std::error_code lastErrno;
  MakeLastErrnoCode(lastErrno);

  EXPECT_EQ(crun.value(), ENOENT);
  EXPECT_EQ(crun.category(), std::generic_category());
  EXPECT_EQ(os.value(), ENOENT);
  EXPECT_EQ(os.category(), std::system_category());
  // Equality of `std::error_code` compares value and category. `MakeLastErrorCode` therefore
  // matches the system form, and `MakeLastErrnoCode` the generic one.
  EXPECT_EQ(last, os);
  EXPECT_EQ(lastErrno, crun);
  EXPECT_EQ(MakeErrorCode(EPIPE, PERROR_TYPE_CRUN), MakeGenericErrorCode(EPIPE));
  EXPECT_EQ(MakeErrorCode(EPIPE, PERROR_TYPE_OS), MakeSystemErrorCode(EPIPE));
  // The two letters fill the high bytes and the low two are zero, so this is not the value of the
  // literal 'OS', which is 0x4F53.
  EXPECT_EQ(PERROR_TYPE_OS, 0x4F530000u);
  EXPECT_EQ(PERROR_TYPE_CRUN, 0x4352554Eu);
}

TEST(ErrorCodes, UnsupportedTypeIsReportedAndGivesZeroInTheSystemCategory) {
  // 'OS' belongs among the unsupported types because it lacks the two zero bytes at the end of
  // `PERROR_TYPE_OS`.
  for (PErrorType type : {PErrorType{0}, PErrorType{'OS'}, PErrorType{'XXXX'}}) {
    testing::internal::CaptureStderr();
    // A nonzero errno makes the 0 below meaningful: neither errno nor the passed value is carried
    // over when the type is unknown.
    errno = EIO;
    std::error_code fromErrno;
    MakeErrorCode(fromErrno, type);
    const std::error_code fromValue = MakeErrorCode(EIO, type);
    const std::string err = testing::internal::GetCapturedStderr();
    // With value 0 the code tests as false, like success, so a caller cannot detect a bad type
    // from it.
    EXPECT_EQ(fromErrno.value(), 0);
    EXPECT_EQ(fromErrno.category(), std::system_category());
    EXPECT_EQ(fromValue, fromErrno);
    EXPECT_NE(err.find("ERROR:"), std::string::npos) << err;
    EXPECT_NE(err.find("MakeErrorCode(): UnSupported PErrorType.\n"), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace zvmaf
