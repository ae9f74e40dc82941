#include "zvmaf/common/zvmaf_uname.h"

#include <sys/stat.h>
#include <sys/utsname.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "zvmaf/common/zvmaf_status.h"

namespace {

using namespace zvmaf;

TEST(UName, FillsTheRecordFromTheSystem) {
  struct utsname names;
  ASSERT_EQ(uname(&names), 0);
  UTSName record;
  EXPECT_EQ(UName(&record), STATUS_SUCCESS);
  EXPECT_EQ(record.sysname, names.sysname);
  EXPECT_EQ(record.release, names.release);
  EXPECT_EQ(record.machine, names.machine);
  EXPECT_FALSE(record.nodename.empty());
}

TEST(UNameGet, ModesRunTheirOptionAndGiveOneTrimmedLine) {
  struct utsname names;
  ASSERT_EQ(uname(&names), 0);
  const struct {
    char mode;
    std::string expected;
  } cases[] = {
      {'R', names.release}, {'S', names.sysname}, {'M', names.machine}, {'N', names.nodename}};
  for (const auto& c : cases) {
    std::string out = "junk";
    EXPECT_EQ(Get(&out, c.mode), STATUS_SUCCESS) << c.mode;
    EXPECT_EQ(out, c.expected) << c.mode;
  }
  for (char all : {'\0', 'A'}) {
    const std::string text = Get(all);
    EXPECT_EQ(text.rfind(names.sysname, 0), 0u) << text;
    EXPECT_NE(text.find(names.release), std::string::npos) << text;
  }
}

TEST(UNameGet, AnythingElseIsAnUnknownMode) {
  for (char mode : {'a', 'r', 'X', '1', ' '}) {
    std::string out = "junk";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Get(&out, mode), STATUS_OPERATION_UNKNOWN) << mode;
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("FIXME: UnKnown Mode.\n"),
              std::string::npos);
    EXPECT_EQ(out, "") << mode;
  }
}

// Puts a stand-in `uname` first on PATH for the life of the fixture.
class FakeUName : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zvmaf_uname_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    const char* path = std::getenv("PATH");
    savedPath_ = path != nullptr ? path : "";
    setenv("PATH", (dir_ + ":" + savedPath_).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", savedPath_.c_str(), 1);
    (void)std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  void Script(const std::string& body) {
    const std::string file = dir_ + "/uname";
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    chmod(file.c_str(), 0700);
  }

  std::string dir_;
  std::string savedPath_;
};

TEST_F(FakeUName, OutputIsTrimmedOfOuterWhiteSpace) {
  Script("printf '  5.15.0-91-generic \\t\\n second line\\n'");
  std::string out;
  EXPECT_EQ(Get(&out, 'R'), STATUS_SUCCESS);
  EXPECT_EQ(out, "5.15.0-91-generic");
}

TEST_F(FakeUName, NoOutputIsAnErrorWithAnEmptyResult) {
  Script("exit 0");
  std::string out = "junk";
  EXPECT_EQ(Get(&out, 'R'), STATUS_ERROR);
  EXPECT_EQ(out, "");
}

TEST_F(FakeUName, AFailingCommandIsReportedButItsOutputKept) {
  Script("echo 6.1.0; exit 3");
  std::string out;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Get(&out, 'R'), STATUS_SUCCESS);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Closing File.\n"), std::string::npos);
  EXPECT_EQ(out, "6.1.0");
}

}  // namespace
