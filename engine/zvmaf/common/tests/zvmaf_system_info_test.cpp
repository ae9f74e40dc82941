/*
 * Checks SystemInfo from two sides: the text it prints and the values it collects. The text tests
 * build a record, call ToString, split the result into lines and compare whole lines, so column
 * padding counts as part of the format. The fill tests call Init and compare the fields with
 * compiler macros, uname and sysconf, which ties them to the platform they name. The remaining
 * tests go through the static lookups from code to name and the version parsing and printing that
 * Init's results are compared with.
 */
#include "zvmaf/common/zvmaf_system_info.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace zvmaf;

// Splits on newlines and drops them. A final newline would leave no trace here, since "a" and
// "a\n" both give one line, so a test that cares about it has to look at the raw text.
std::vector<std::string> InfoLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// Compares entire lines rather than searching for a substring, so a shifted column or a trailing
// blank makes the row count as absent.
bool HasLine(const std::vector<std::string>& lines, const std::string& wanted) {
  for (const std::string& line : lines) {
    if (line == wanted) {
      return true;
    }
  }
  return false;
}

// Continuation lines start at column 15, the width of labels such as "  OS:" once padded, so their
// text lines up under the first "Name=".
std::string Row(const char* text) { return std::string(15, ' ') + text; }

TEST(SystemInfoText, UnfilledRecordShowsEveryDefault) {
  const SystemInfo info;
  const std::string text = info.ToString();
  // With a start position of 0, rfind can match only at the very beginning, which makes this a
  // prefix test.
  EXPECT_EQ(text.rfind("SystemInfo:\n", 0), 0u);
  EXPECT_NE(text.back(), '\n');
  const std::vector<std::string> lines = InfoLines(text);
  // The head is the 13 lines up to and including the column titles of the type table; the rows
  // below it are sampled one by one.
  const std::vector<std::string> head(lines.begin(), lines.begin() + 13);
  const std::vector<std::string> expected = {
      "SystemInfo:",
      "  OS:          Name= ZVID=00000000",
      Row("MSWindows=Unset Unix=Unset MacOS=Unset IOS=Unset Android=Unset"),
      Row("POSIX=Unset POSIXVersion=0 POSIX2CVersion=0"),
      Row("Windows Version=0x0000000000000000 NTVersion=0x0000000000000000 "
          "NTDDIVersion=0000000000000000"),
      "  Arch:        Name= ZVID=00000000 Endian=UNSET BitDepth=0 DataModel=:00000000 "
      "CharSign=UNSET VoidPtrSize=0",
      "  RunTime:     Name= ZVID=00000000 Version= NumProcs=0 Memory=0",
      "  Compiler:    Name= ZVID=00000000 Version=",
      Row("CRunTime: Name= ZVID=00000000 Version="),
      Row("C++RunTime: Name= ZVID=00000000 Version="),
      Row("C++Version=0 ABIVersion="),
      Row("C++STD: C++98=Unset C++03=Unset C++11=Unset C++14=Unset C++17=Unset C++20=Unset "
          "C++23=Unset C++26=Unset"),
      "  STDTypes:    Type                     S S             MinH             MaxH         "
      "             Min                      Max",
  };
  EXPECT_EQ(head, expected);
  // An unfilled type shows "-" for its sign and 0 for its size, yet its hex columns keep the
  // type's own width: two digits for char, sixteen for ssize_t.
  EXPECT_TRUE(HasLine(lines, Row("char                     - 0               00               00 "
                                 "                       0                        0")));
  EXPECT_TRUE(HasLine(lines, Row("ssize_t                  - 0 0000000000000000 0000000000000000 "
                                 "                       0                        0")));
  EXPECT_EQ(lines.back(), Row("long double              - 0"));
  // That makes 40 lines, 13 of head and 27 after it, so adding or removing a type row means
  // changing this sum.
  EXPECT_EQ(lines.size(), 13u + 23u + 4u);
}

// The C standard lines are printed only when stdcVersion_ is not zero. They go between the
// CRunTime and C++RunTime lines, so C++RunTime moves from index 9 in the default text to index 12.
TEST(SystemInfoText, StdCVersionAddsThreeLines) {
  SystemInfo info;
  info.stdcVersion_ = 199901;
  info.c89_ = proto::TRISTATE_TRUE;
  info.c99_ = proto::TRISTATE_TRUE;
  info.xOpen2008_ = proto::TRISTATE_FALSE;
  const std::vector<std::string> lines = InfoLines(info.ToString());
  // An assertion rather than an expectation, because the indexing up to lines[12] below needs at
  // least 13 lines.
  ASSERT_GT(lines.size(), 12u);
  EXPECT_EQ(lines[8], Row("CRunTime: Name= ZVID=00000000 Version="));
  EXPECT_EQ(lines[9], Row("STDCVersion=199901"));
  EXPECT_EQ(lines[10], Row("CSTD: C89=Yes C99=Yes C11=Unset C17=Unset C23=Unset"));
  EXPECT_EQ(lines[11],
            Row("XOpen: 1989=Unset 1992=Unset 1995=Unset 1998=Unset 2003=Unset 2008=No"));
  // Only the start of the line matters here, as proof that exactly three lines were put in before
  // it.
  EXPECT_EQ(lines[12].rfind(Row("C++RunTime:"), 0), 0u);
}

// The expected values hold for Linux on x86-64, built with GCC, glibc and libstdc++. On another
// platform or toolchain these checks need their own values.
TEST(SystemInfoFill, RecordsThisBuildAndMachine) {
  SystemInfo info;
  info.Init();
  EXPECT_EQ(info.osCode_, 0x4C494E48u);
  EXPECT_EQ(info.osName_, "LINUX");
  EXPECT_EQ(info.unix_, proto::TRISTATE_TRUE);
  EXPECT_EQ(info.posix_, proto::TRISTATE_TRUE);
  EXPECT_EQ(info.msWindows_, proto::TRISTATE_FALSE);
  EXPECT_EQ(info.posixVersion_, _POSIX_VERSION);
  EXPECT_EQ(info.windowsVersion_, 0u);
  EXPECT_EQ(info.archName_, "X86_64");
  EXPECT_EQ(info.byteOrder_, proto::ENDIAN_BYTE_ORDER_LITTLE);
  EXPECT_EQ(info.bitDepth_, 64u);
  EXPECT_EQ(info.dataModelCode_, 0x4C503634u);
  EXPECT_EQ(info.dataModelName_, "LP64");
  EXPECT_EQ(info.numProcs_, static_cast<uint64_t>(sysconf(_SC_NPROCESSORS_ONLN)));
  EXPECT_GT(info.memory_, 0u);

  EXPECT_EQ(info.compilerName_, "GCC");
  EXPECT_EQ(info.compilerVersion_.major(), __GNUC__);
  EXPECT_TRUE(info.compilerVersion_.has_major());
  // Init leaves a compiler minor or patch number of zero unset instead of storing it. GCC 12.2.0,
  // for example, has major and minor present but no patch.
  EXPECT_EQ(info.compilerVersion_.has_minor(), __GNUC_MINOR__ != 0);
  EXPECT_EQ(info.compilerVersion_.has_patch(), __GNUC_PATCHLEVEL__ != 0);
  EXPECT_EQ(info.cRunTimeName_, "GLIBC");
  EXPECT_EQ(info.runTimeName_, "GLIBC");
  EXPECT_EQ(SystemInfo::VersionToString(info.cRunTimeVersion_),
            std::to_string(__GLIBC__) + "." + std::to_string(__GLIBC_MINOR__));
  EXPECT_EQ(info.stdcVersion_, 0u);
  EXPECT_EQ(info.c89_, proto::TRISTATE_TRUE);
  EXPECT_EQ(info.c99_, proto::TRISTATE_FALSE);

  EXPECT_EQ(info.cxxRunTimeName_, "GNUSTDCXXLIB");
  // libstdc++ identifies itself by one number, not by a dotted version, so the whole value sits in
  // major and minor stays unset.
  EXPECT_EQ(info.cxxRunTimeVersion_.major(), __GLIBCXX__);
  EXPECT_FALSE(info.cxxRunTimeVersion_.has_minor());
  EXPECT_EQ(info.cxxVersion_, static_cast<uint32_t>(__cplusplus));
  EXPECT_EQ(SystemInfo::VersionToString(info.abiVersion_), std::to_string(__GXX_ABI_VERSION));
  EXPECT_EQ(info.cxx20_, proto::TRISTATE_TRUE);
  EXPECT_EQ(info.cxx26_, proto::TRISTATE_FALSE);

  // The kernel's release, as far as it reads as a version.
  struct utsname names;
  ASSERT_EQ(uname(&names), 0);
  proto::Version expected;
  // The result is not checked because a release that cannot be read leaves expected empty, and the
  // record must then be empty in the same way.
  SystemInfo::ParseReleaseVersion(names.release, expected);
  EXPECT_EQ(SystemInfo::VersionToString(info.runTimeVersion_),
            SystemInfo::VersionToString(expected));

  // LP64: long is as wide as a pointer.
  EXPECT_EQ(info.long_.size, 8u);
  EXPECT_EQ(info.unsignedLong_.max, ULONG_MAX);
  EXPECT_EQ(info.char_.signedness, proto::SIGNEDNESS_SIGNED);
  EXPECT_EQ(info.size_.signedness, proto::SIGNEDNESS_UNSIGNED);
  EXPECT_EQ(info.int_.min, INT32_MIN);
  // On x86-64 a long double takes 16 bytes of storage, although the value itself uses only 80
  // bits.
  EXPECT_EQ(info.longDoubleSize_, 16u);

  const std::vector<std::string> lines = InfoLines(info.ToString());
  // The data model is printed as name and hex code together, so this line repeats in text form the
  // dataModelCode_ and dataModelName_ checked above.
  EXPECT_TRUE(HasLine(lines, "  Arch:        Name=X86_64 ZVID=78383664 Endian=LITTLE BitDepth=64 "
                             "DataModel=LP64:4C503634 CharSign=SIGNED VoidPtrSize=8"));
  // The hex columns show the bit pattern at the type's width, padded on the left: the int minimum
  // -2147483648 appears as the eight digits 80000000.
  EXPECT_TRUE(HasLine(lines, Row("int                      S 4         80000000         7FFFFFFF "
                                 "             -2147483648               2147483647")));
  EXPECT_TRUE(HasLine(lines, Row("long int                 S 8 8000000000000000 7FFFFFFFFFFFFFFF "
                                 "    -9223372036854775808      9223372036854775807")));
  EXPECT_TRUE(HasLine(lines, Row("unsigned char            U 1               00               FF "
                                 "                       0                      255")));
  EXPECT_TRUE(HasLine(lines, Row("size_t                   U 8 0000000000000000 FFFFFFFFFFFFFFFF "
                                 "                       0     18446744073709551615")));
  EXPECT_TRUE(HasLine(lines, Row("void *                   - 8")));
  EXPECT_EQ(lines.back(), Row("long double              - 16"));
}

// Init must clear old values before it fills. The comparison relies on what Init reads from the
// machine, such as the number of processors online, staying the same between the calls.
TEST(SystemInfoFill, InitStartsAgainFromTheDefaults) {
  SystemInfo info;
  info.Init();
  const std::string first = info.ToString();
  info.osName_ = "changed";
  // A leftover non-zero value would add three lines to the text, so a field that Init failed to
  // reset would show up in the comparison.
  info.stdcVersion_ = 201710;
  info.Init();
  EXPECT_EQ(info.ToString(), first);
  EXPECT_EQ(SystemInfo::GetSystemInfoText(), first);
}

TEST(SystemInfoDeathTest, InitOnADestroyedRecordAborts) {
  // The death test runs its statement in a child process, so the abort does not end this program,
  // and the failed condition must appear in the child's error output.
  EXPECT_DEATH(
      {
        alignas(SystemInfo) unsigned char storage[sizeof(SystemInfo)];
        SystemInfo* info = new (storage) SystemInfo();
        info->~SystemInfo();
        info->Init();
      },
      "magic_ == MAGIC");
}

TEST(SystemInfoNames, CodesTheirNamesAndTheFallbacks) {
  const struct {
    const char* (*lookUp)(uint32_t);
    uint32_t code;
    const char* name;
  } cases[] = {
      {SystemInfo::OSToString, 0, "UNKNOWN"},
      {SystemInfo::OSToString, 0x57494E64, "WIN64"},
      {SystemInfo::OSToString, 0x57494E36, "FIXME: UNKNOWN/INVALID/UNSUPPORTED"},
      {SystemInfo::OSToString, 0x4C494E48, "LINUX"},
      {SystemInfo::OSToString, 0x41495800, "AIX"},
      {SystemInfo::OSToString, 0x414E4452, "ANDRIOD"},
      {SystemInfo::CompilerToString, 0x4D535300, "MSC"},
      {SystemInfo::CompilerToString, 0x4D534300, "FIXME: UNKNOWN/INVALID/UNSUPPORTED"},
      {SystemInfo::CompilerToString, 0x58C4300C, "XLC"},
      {SystemInfo::DataModelToString, 0x494C3634, "ILP64"},
      {SystemInfo::DataModelToString, 0x4C4C3634, "LLP64"},
      {SystemInfo::ArchToString, 0x78383664, "X86_64"},
      {SystemInfo::ArchToString, 0x52495364, "RISCV64"},
      {SystemInfo::CRunTimeToString, 0x4F535800, "MACOS"},
      {SystemInfo::CRunTimeToString, 0x414E4452, "ANDROID"},
      {SystemInfo::CRunTimeToString, 0, "UNKNOWN"},
      {SystemInfo::CXXRunTimeToString, 0x4C432B2B, "LIBCXX"},
      {SystemInfo::CXXRunTimeToString, 0x474E5553, "GNUSTDCXXLIB"},
  };
  for (const auto& c : cases) {
    // STREQ compares the characters; EXPECT_EQ on two const char pointers would compare addresses.
    // The hex output shows a failing code as the table writes it.
    EXPECT_STREQ(c.lookUp(c.code), c.name) << std::hex << c.code;
  }
}

// A release needs at least a major and a minor number at its start to be read. Up to three numbers
// are taken and the rest is ignored, so "6.1.0-18-amd64" gives 6.1.0 and "5.15-generic" gives
// 5.15.
TEST(SystemInfoVersions, TextAndReleaseParsing) {
  const struct {
    const char* release;
    bool read;
    const char* text;
  } cases[] = {
      {"10.0.19045", true, "10.0.19045"},
      {"5.15", true, "5.15"},
      {"6.1.0-rc2", true, "6.1.0"},
      {"6.1.0-18-amd64", true, "6.1.0"},
      {"6.18.44-fc-v1782", true, "6.18.44"},
      {"5.15-generic", true, "5.15"},
      {"v6.1", false, ""},
      {"6", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    proto::Version version;
    // The old value shows whether a failed parse clears its target: after "6" the text must be
    // empty, not "99".
    version.set_major(99);
    EXPECT_EQ(SystemInfo::ParseReleaseVersion(c.release, version), c.read) << c.release;
    EXPECT_EQ(SystemInfo::VersionToString(version), c.text) << c.release;
  }
  proto::Version zeroPatch;
  ASSERT_TRUE(SystemInfo::ParseReleaseVersion("6.1.0", zeroPatch));
  EXPECT_TRUE(zeroPatch.has_patch()) << "a read release is not compacted";

  // Parts missing before a set part print as 0, while parts missing after the last set one are
  // left out: patch 7 alone gives "0.0.7", and 12 with 3 gives "12.3".
  proto::Version onlyPatch;
  onlyPatch.set_patch(7);
  EXPECT_EQ(SystemInfo::VersionToString(onlyPatch), "0.0.7");
  proto::Version majorMinor;
  majorMinor.set_major(12);
  majorMinor.set_minor(3);
  EXPECT_EQ(SystemInfo::VersionToString(majorMinor), "12.3");
  // A null target is answered with false and is not written through.
  EXPECT_FALSE(SystemInfo::GetRunTimeVersion(static_cast<proto::Version*>(nullptr)));
}

}  // namespace
