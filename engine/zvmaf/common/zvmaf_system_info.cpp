/*
 * Collects facts about the build and the host into one record and prints them as an aligned text
 * report. Compiler and library macros are first turned into constants, with 0 where a macro is
 * absent. Init stores those constants, adds what Compat and uname report at run time, and looks up
 * a name for each code. ToString then only formats the stored fields, so Init has to run first, or
 * the names come out empty and the flags unset. Small formatting helpers keep the columns in line,
 * and a release parser turns the kernel's version text into numbers.
 */
#include "zvmaf/common/zvmaf_system_info.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <locale>
#include <regex>
#include <sstream>

#include "zvmaf/common/zvmaf_byte_order.h"
#include "zvmaf/common/zvmaf_compat_platform.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_protobuf.h"
#include "zvmaf/common/zvmaf_reset_to_default.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_uname.h"

namespace zvmaf {

namespace {

// Stands for code 0, the value the constants below take when no macro identifies the item.
// kUnsupported differs: a code was given, but the table searched has no row for it.
constexpr const char* kUnknown = "UNKNOWN";
constexpr const char* kUnsupported = "FIXME: UNKNOWN/INVALID/UNSUPPORTED";

// One table row. The code is four characters packed into 32 bits: 'GCC' << 8 is 0x47434300, and
// the shift keeps a three-letter code left-aligned like the four-letter ones.
struct CodeName {
  uint32_t code;
  const char* name;
};

// Searches from the front and returns the first match, so a repeated code would hide the later
// row. Taking the array by reference lets N be deduced, which spares callers a length. Zero is
// answered before the search and needs no row.
template <size_t N>
const char* LookUp(const CodeName (&table)[N], uint32_t code) {
  if (code == 0) {
    return kUnknown;
  }
  for (const CodeName& entry : table) {
    if (entry.code == code) {
      return entry.name;
    }
  }
  return kUnsupported;
}


// Codes are compared as whole numbers, so letter case counts: 'WIN2' is WIN32, while 'WINd' with a
// small d is WIN64. Row order has no effect as long as each code occurs once.
const CodeName kOperatingSystems[] = {
    {'AIX' << 8, "AIX"},   {'ANDR', "ANDRIOD"},    {'BEOS', "BEOS"},     {'BSD' << 8, "BSD"},
    {'CW32', "CYGWIN32"},  {'CW64', "CYGWIN64"},   {'HAIK', "HAIKU"},    {'HPUX', "HPUX"},
    {'HURD', "GNU_HURD"},  {'IRIX', "IRIX"},       {'LINH', "LINUX"},    {'MDOS', "MSDOS"},
    {'MINX', "MINIX"},     {'MVS' << 8, "MVS"},    {'MW32', "MINGW32"},  {'MW64', "MINGW64"},
    {'OS2' << 8, "OS2"},   {'OS4H', "OS400"},      {'OSF1', "OSF1"},     {'OSX' << 8, "OSX"},
    {'QNX' << 8, "QNX"},   {'SOLA', "SOLARIS"},    {'SUNS', "SUNOS"},    {'UWRE', "UNIXWARE"},
    {'VMS' << 8, "VMS"},   {'WASM', "WASM"},       {'WIN2', "WIN32"},    {'WINC', "WINCE"},
    {'WINd', "WIN64"},
};

// 'RISV' and 'RISd' differ only in the last byte, 0x56 against 0x64, yet name RISCV and RISCV64. A
// processor branch added to kArchCode below needs a row here, or the report prints the unsupported
// text for it.
const CodeName kArchitectures[] = {
    {'AA64', "AARCH64"},   {'ALPA', "ALPHA"},     {'ARM' << 8, "ARM"},  {'HPPA', "HPPA"},
    {'I386', "I386"},      {'ITAN', "ITANIUM"},   {'M68K', "M68K"},     {'MI64', "MIPS64"},
    {'MIPS', "MIPS"},      {'PP32', "POWERPC32"}, {'PP64', "POWERPC64"}, {'RISV', "RISCV"},
    {'RISd', "RISCV64"},   {'RS6K', "RS6000"},    {'S390', "S390"},     {'S39X', "S390X"},
    {'SP64', "SPARC64"},   {'SPRC', "SPARC"},     {'SUPH', "SUPERH"},   {'x86d', "X86_64"},
};

// Names longer than four characters are shortened in the code: 'IL32' is ILP32 and 'SI64' is
// SILP64. Init takes the code from Compat::GetDataModelCode, so both places must spell it alike.
const CodeName kDataModels[] = {
    {'IL32', "ILP32"}, {'IL64', "ILP64"}, {'LL64', "LLP64"},
    {'LP32', "LP32"},  {'LP64', "LP64"},  {'SI64', "SILP64"},
};

// The build constants below yield only the CLANG and GCC codes or 0; the other rows serve callers
// of CompilerToString that bring a code of their own.
const CodeName kCompilers[] = {
    {'BORL', "BORLANDC"}, {'CLNG', "CLANG"},  {'EDG' << 8, "EDG"},   {'GCC' << 8, "GCC"},
    {'HPCC', "HPCC"},     {'IBMC', "IBMC"},   {'IBMX', "IBMXLC"},    {'ICC' << 8, "ICC"},
    {'MSS' << 8, "MSC"},  {'NVCC', "NVCC"},   {'PGCC', "PGCC"},      {'SUNP', "SUNPROC"},
    {0x58C4300C, "XLC"},
};

// A code can have another name here than in kOperatingSystems: 'OSX' << 8 is MACOS here and OSX
// there. A code therefore has to go to the lookup of its own kind.
const CodeName kCRunTimes[] = {
    {'AIX' << 8, "AIX"},    {'ANDR', "ANDROID"},  {'BSD' << 8, "BSD"},   {'DIET', "DIETLIBC"},
    {'GLIB', "GLIBC"},      {'HPUX', "HPUX"},     {'IOS' << 8, "IOS"},   {'IRIX', "IRIX"},
    {'KLIB', "KLIBC"},      {'LLVM', "LLVM"},     {'MDOS', "MSDOS"},     {'MFC' << 8, "MFC"},
    {'MINX', "MINIX"},      {'MUSL', "MUSL"},     {'NEWL', "NEWLIB"},    {'OS2' << 8, "OS2"},
    {'OSF1', "OSF1"},       {'OSX' << 8, "MACOS"}, {'PICO', "PICOLIBC"}, {'QNX' << 8, "QNX"},
    {'RELB', "RELIBC"},     {'SOLA', "SOLARIS"},  {'SUNS', "SUNOS"},     {'TVOS', "TVOS"},
    {'UCLB', "UCLIBC"},     {'VMS' << 8, "VMSLIBC"}, {'WINC', "WINCE"},  {'ZOSL', "ZOSLIBC"},
};

const CodeName kCXXRunTimes[] = {
    {'DINK', "DINKUMWARE"}, {'GNUS', "GNUSTDCXXLIB"}, {'INTL', "INTELCXXLIB"},
    {'LC++', "LIBCXX"},     {'MFC' << 8, "MFC"},      {'MSL' << 8, "MSL"},
    {'NATI', "NATIVE"},     {'STLP', "STLPORT"},
};

// Turns a plain test into yes or no, which leaves the unset state to records that Init has not
// filled.
proto::TriState Flag(bool value) { return ToTriState(value); }

// A fixed version: all three parts set, then only the non-zero ones kept.
void SetCompactVersion(proto::Version& version, int32_t major, int32_t minor, int32_t patch) {
  // Clearing first drops parts left by an earlier fill. With 12, 0, 1 the zero minor is removed,
  // yet VersionToString still prints "12.0.1"; with 13, 0, 0 it prints "13", and with three zeros
  // nothing.
  version.Clear();
  version.set_major(major);
  version.set_minor(minor);
  version.set_patch(patch);
  (void)ClearDefaults(version);
}

// T is deduced from the row and from both limits, so a getter whose return type differs from the
// row's type stops the build instead of converting silently.
template <typename T>
void FillRow(SystemInfo::TypeRecord<T>& row, proto::NumericalFormat format, uint64_t size, T min,
             T max) {
  // The enum's number is carried over unchanged, so this relies on NumericalFormat and Signedness
  // using equal numbers for signed and for unsigned.
  row.signedness = static_cast<proto::Signedness>(static_cast<int>(format));
  row.size = size;
  row.min = min;
  row.max = max;
}

// ---- The facts of this build ----
// Each comes from the compiler's and the C library's own macros, so a build for another
// target reports that target.

#if defined(__linux__)
constexpr uint32_t kOSCode = 'LINH';
constexpr bool kIsUnix = true;
constexpr bool kIsPosix = true;
#elif defined(__APPLE__)
constexpr uint32_t kOSCode = 'OSX' << 8;
constexpr bool kIsUnix = true;
constexpr bool kIsPosix = true;
#else
// Any other target gets code 0, which is named UNKNOWN, and both its Unix and POSIX flags read No.
constexpr uint32_t kOSCode = 0;
constexpr bool kIsUnix = false;
constexpr bool kIsPosix = false;
#endif

#if defined(__x86_64__)
constexpr uint32_t kArchCode = 'x86d';
#elif defined(__aarch64__)
constexpr uint32_t kArchCode = 'AA64';
#elif defined(__i386__)
constexpr uint32_t kArchCode = 'I386';
#elif defined(__arm__)
constexpr uint32_t kArchCode = 'ARM' << 8;
#elif defined(__riscv) && __riscv_xlen == 64
constexpr uint32_t kArchCode = 'RISd';
#else
// Also the result for a RISC-V build whose registers are not 64 bits wide, since the branch above
// tests __riscv_xlen.
constexpr uint32_t kArchCode = 0;
#endif

#if defined(__clang__)
// Clang has to be tested before GCC because it defines __GNUC__ as well; in the other order a
// Clang build would be reported as GCC.
constexpr uint32_t kCompilerCode = 'CLNG';
constexpr int32_t kCompilerMajor = __clang_major__;
constexpr int32_t kCompilerMinor = __clang_minor__;
constexpr int32_t kCompilerPatch = __clang_patchlevel__;
#elif defined(__GNUC__)
constexpr uint32_t kCompilerCode = 'GCC' << 8;
constexpr int32_t kCompilerMajor = __GNUC__;
constexpr int32_t kCompilerMinor = __GNUC_MINOR__;
constexpr int32_t kCompilerPatch = __GNUC_PATCHLEVEL__;
#else
constexpr uint32_t kCompilerCode = 0;
constexpr int32_t kCompilerMajor = 0;
constexpr int32_t kCompilerMinor = 0;
constexpr int32_t kCompilerPatch = 0;
#endif

#if defined(__GLIBC__)
// __GLIBC__ comes from glibc's own headers, not from the compiler, so this test must follow a
// system include. Another C library leaves the code at 0.
constexpr uint32_t kCRunTimeCode = 'GLIB';
constexpr int32_t kCRunTimeMajor = __GLIBC__;
constexpr int32_t kCRunTimeMinor = __GLIBC_MINOR__;
#else
constexpr uint32_t kCRunTimeCode = 0;
constexpr int32_t kCRunTimeMajor = 0;
constexpr int32_t kCRunTimeMinor = 0;
#endif

#if defined(__STDC_VERSION__)
constexpr long kStdCVersion = __STDC_VERSION__;
#else
constexpr long kStdCVersion = 0;  // A C++ build states no C level of its own.
#endif

#if defined(_POSIX_VERSION)
// The POSIX and X/Open macros are defined by <unistd.h>, so the values here and below rest on that
// include. A value such as 200809 fits easily in 32 bits.
constexpr int32_t kPosixVersion = _POSIX_VERSION;
#else
constexpr int32_t kPosixVersion = 0;
#endif
#if defined(_POSIX2_C_VERSION)
// The C-binding level is preferred; the general POSIX.2 level stands in when only that one is
// defined.
constexpr int32_t kPosix2CVersion = _POSIX2_C_VERSION;
#elif defined(_POSIX2_VERSION)
constexpr int32_t kPosix2CVersion = _POSIX2_VERSION;
#else
constexpr int32_t kPosix2CVersion = 0;
#endif

#if defined(_XOPEN_VERSION)
constexpr long kXOpenVersion = _XOPEN_VERSION;
#else
constexpr long kXOpenVersion = 0;
#endif
#if defined(_XOPEN_UNIX)
// Only the macro's presence counts, not its value. Init uses it to tell X/Open version 4 with the
// UNIX extension from plain version 4.
constexpr bool kXOpenUnix = true;
#else
constexpr bool kXOpenUnix = false;
#endif

#if defined(__GLIBCXX__)
// __GLIBCXX__ is a release stamp written as one number, not a major version, so the whole stamp
// goes into the major part. _LIBCPP_VERSION below is a single number too and is treated alike.
constexpr uint32_t kCXXRunTimeCode = 'GNUS';
constexpr int32_t kCXXRunTimeMajor = __GLIBCXX__;
#elif defined(_LIBCPP_VERSION)
constexpr uint32_t kCXXRunTimeCode = 'LC++';
constexpr int32_t kCXXRunTimeMajor = _LIBCPP_VERSION;
#else
constexpr uint32_t kCXXRunTimeCode = 0;
constexpr int32_t kCXXRunTimeMajor = 0;
#endif

#if defined(__GXX_ABI_VERSION)
// A single number such as 1002; Init stores it as the major part alone, so the report shows it
// without dots.
constexpr int32_t kABIVersion = __GXX_ABI_VERSION;
#else
constexpr int32_t kABIVersion = 0;
#endif

// ---- The report ----

void Label(std::ostringstream& os, const char* label) {
  char text[32];
  // The label is padded to 14 characters plus one space, so the content starts after 15
  // characters. A longer label would push its line out of step with the lines below it.
  std::snprintf(text, sizeof(text), "%-14s ", label);
  os << "\n" << text;
}

// The 15 must stay equal to the width Label produces, or continued lines no longer sit under the
// first one.
void Continue(std::ostringstream& os) { os << "\n" << std::string(15, ' '); }

// The digit count is a minimum, not a limit: Hex(0x1A, 8) gives "0000001A", while a value needing
// more digits is printed in full.
std::string Hex(uint64_t value, int digits) {
  char text[32];
  std::snprintf(text, sizeof(text), "%0*" PRIX64, digits, value);
  return text;
}

const char* Yes(proto::TriState value) {
  return String::TriStateToCString(static_cast<int>(value), "Yes", "No", "Unset");
}

const char* SignednessLetter(proto::Signedness value) {
  return SelectBySignedness(value, "S", "U", "-");
}

// Prints one integer type as a table row, its limits in hex and then in decimal. T must be a type
// std::make_unsigned_t accepts, which rules out bool and floating types; the latter go through
// SizeLine.
template <typename T>
void TypeLine(std::ostringstream& os, const char* name, const SystemInfo::TypeRecord<T>& row) {
  // The bit pattern as the type itself holds it: two's complement for negative values.
  using Unsigned = std::make_unsigned_t<T>;
  // Two hex digits per byte, so the column shows the type's real width: 2 digits for char, 16 for
  // a 64-bit type.
  const int digits = static_cast<int>(sizeof(T) * 2);
  // The step through the unsigned type of equal width stops sign extension: an int8_t minimum of
  // -128 becomes 80, whereas a direct cast to uint64_t would give FFFFFFFFFFFFFF80.
  const uint64_t minBits = static_cast<Unsigned>(row.min);
  const uint64_t maxBits = static_cast<Unsigned>(row.max);
  std::string minText;
  std::string maxText;
  // The casts make the char types print as numbers. The separate unsigned branch keeps a limit
  // such as 18446744073709551615 from turning into -1.
  if constexpr (std::is_signed_v<T>) {
    minText = std::to_string(static_cast<long long>(row.min));
    maxText = std::to_string(static_cast<long long>(row.max));
  } else {
    minText = std::to_string(static_cast<unsigned long long>(row.min));
    maxText = std::to_string(static_cast<unsigned long long>(row.max));
  }
  char text[160];
  // The Hex temporaries live until snprintf returns, so their c_str() pointers hold. With a
  // one-digit size the columns add up to 112 characters, which fits the buffer.
  std::snprintf(text, sizeof(text), "%-24s %s %" PRIu64 " %16s %16s %24s %24s", name,
                SignednessLetter(row.signedness), row.size, Hex(minBits, digits).c_str(),
                Hex(maxBits, digits).c_str(), minText.c_str(), maxText.c_str());
  Continue(os);
  os << text;
}

// These types have no integer limits to show, so a dash fills the signedness column and the row
// ends after the size, still aligned with TypeLine.
void SizeLine(std::ostringstream& os, const char* name, uint64_t size) {
  char text[64];
  std::snprintf(text, sizeof(text), "%-24s - %" PRIu64, name, size);
  Continue(os);
  os << text;
}

}  // namespace

// Numbers start at 0 and flags at unset; names, versions and type rows rely on their own default
// construction. A new plain field must be added to this list, or it holds an indeterminate value
// until Init sets it.
SystemInfo::SystemInfo()
    : osCode_(0),
      unix_(proto::TRISTATE_UNSET),
      macOS_(proto::TRISTATE_UNSET),
      iOS_(proto::TRISTATE_UNSET),
      otherOS_(proto::TRISTATE_UNSET),
      msWindows_(proto::TRISTATE_UNSET),
      android_(proto::TRISTATE_UNSET),
      posix_(proto::TRISTATE_UNSET),
      posixVersion_(0),
      posix2CVersion_(0),
      reserved1_(0),
      reserved2_(0),
      windowsVersion_(0),
      ntVersion_(0),
      ntddiVersion_(0),
      archCode_(0),
      byteOrder_(proto::ENDIAN_BYTE_ORDER_UNSET),
      bitDepth_(0),
      dataModelCode_(0),
      runTimeCode_(0),
      numProcs_(0),
      memory_(0),
      compilerCode_(0),
      cRunTimeCode_(0),
      stdcVersion_(0),
      c89_(proto::TRISTATE_UNSET),
      otherC_(proto::TRISTATE_UNSET),
      c99_(proto::TRISTATE_UNSET),
      c11_(proto::TRISTATE_UNSET),
      c17_(proto::TRISTATE_UNSET),
      c23_(proto::TRISTATE_UNSET),
      xOpen1989_(proto::TRISTATE_UNSET),
      xOpen1992_(proto::TRISTATE_UNSET),
      xOpen1995_(proto::TRISTATE_UNSET),
      xOpen1998_(proto::TRISTATE_UNSET),
      xOpen2003_(proto::TRISTATE_UNSET),
      xOpen2008_(proto::TRISTATE_UNSET),
      cxxRunTimeCode_(0),
      cxxVersion_(0),
      cxx98_(proto::TRISTATE_UNSET),
      cxx03_(proto::TRISTATE_UNSET),
      cxx11_(proto::TRISTATE_UNSET),
      cxx14_(proto::TRISTATE_UNSET),
      cxx17_(proto::TRISTATE_UNSET),
      cxx20_(proto::TRISTATE_UNSET),
      cxx23_(proto::TRISTATE_UNSET),
      cxx26_(proto::TRISTATE_UNSET),
      voidPtrSize_(0),
      floatSize_(0),
      doubleSize_(0),
      longDoubleSize_(0),
      magic_(MAGIC) {
  ConstructorInit();
}

void SystemInfo::ConstructorInit() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

// Zeroing the stamp means a destroyed record no longer matches MAGIC.
SystemInfo::~SystemInfo() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

// Init relies on this for reserved1_ and reserved2_, which it never sets itself.
void SystemInfo::Reset() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ResetToDefault(*this);
}

// Fills the record in the order the report prints it. Fields set on an earlier call are dropped by
// the Reset, so repeated calls do not add up.
void SystemInfo::Init() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Reset();

  // Here and in the groups below the code is stored before its name, because the name is looked up
  // from the stored field.
  osCode_ = kOSCode;
  osName_ = OSToString(osCode_);
  unix_ = Flag(kIsUnix);
  macOS_ = Flag(kOSCode == ('OSX' << 8));
  // Set outright, so that these flags read No after Init and not Unset.
  iOS_ = Flag(false);
  otherOS_ = Flag(false);
  msWindows_ = Flag(false);
  android_ = Flag(false);
  posix_ = Flag(kIsPosix);
  posixVersion_ = kPosixVersion;
  posix2CVersion_ = kPosix2CVersion;
  // Not a Windows target: no Windows levels to record.
  windowsVersion_ = 0;
  ntVersion_ = 0;
  ntddiVersion_ = 0;

  archCode_ = kArchCode;
  archName_ = ArchToString(archCode_);
  byteOrder_ = Compat::GetHostEndianByteOrder();
  bitDepth_ = Compat::GetBitDepth();
  dataModelCode_ = Compat::GetDataModelCode();
  dataModelName_ = DataModelToString(dataModelCode_);

  // The running system is the C library over the kernel whose release uname reports.
  runTimeCode_ = kCRunTimeCode;
  // The call that follows may fail without stopping Init: it then leaves the version cleared, and
  // the report prints "Version=" with nothing after it.
  runTimeName_ = CRunTimeToString(runTimeCode_);
  (void)GetRunTimeVersion(runTimeVersion_);
  numProcs_ = Compat::GetNumberOfProcessors();
  memory_ = Compat::GetPhysicalMemorySize();

  compilerCode_ = kCompilerCode;
  compilerName_ = CompilerToString(compilerCode_);
  SetCompactVersion(compilerVersion_, kCompilerMajor, kCompilerMinor, kCompilerPatch);

  cRunTimeCode_ = kCRunTimeCode;
  cRunTimeName_ = CRunTimeToString(cRunTimeCode_);
  // The glibc macros give no patch level; passing 0 makes SetCompactVersion drop that part, so 2
  // and 36 print as "2.36".
  SetCompactVersion(cRunTimeVersion_, kCRunTimeMajor, kCRunTimeMinor, 0);
  stdcVersion_ = static_cast<uint32_t>(kStdCVersion);
  // Holds for any build, even when kStdCVersion is 0. The later levels are cumulative: 201710 sets
  // C99, C11 and C17 but not C23.
  c89_ = Flag(true);
  otherC_ = Flag(false);
  c99_ = Flag(kStdCVersion >= 199901L);
  c11_ = Flag(kStdCVersion >= 201112L);
  c17_ = Flag(kStdCVersion >= 201710L);
  // The test is strictly above C17 and not against a final C23 value, so an interim value such as
  // 202000 already counts.
  c23_ = Flag(kStdCVersion > 201710L);
  xOpen1989_ = Flag(kXOpenVersion >= 3);
  xOpen1992_ = Flag(kXOpenVersion >= 4);
  // The 1995 level has no version number of its own: it is version 4 plus the UNIX extension.
  // Version 4 without it sets only 1989 and 1992, while 700 sets all six flags.
  xOpen1995_ = Flag(kXOpenVersion >= 500 || (kXOpenVersion >= 4 && kXOpenUnix));
  xOpen1998_ = Flag(kXOpenVersion >= 500);
  xOpen2003_ = Flag(kXOpenVersion >= 600);
  xOpen2008_ = Flag(kXOpenVersion >= 700);

  cxxRunTimeCode_ = kCXXRunTimeCode;
  cxxRunTimeName_ = CXXRunTimeToString(cxxRunTimeCode_);
  SetCompactVersion(cxxRunTimeVersion_, kCXXRunTimeMajor, 0, 0);
  cxxVersion_ = static_cast<uint32_t>(__cplusplus);
  SetCompactVersion(abiVersion_, kABIVersion, 0, 0);
  cxx98_ = Flag(__cplusplus >= 199711L);
  // C++03 kept the __cplusplus value of C++98, so the macro cannot tell them apart and both flags
  // agree.
  cxx03_ = Flag(__cplusplus >= 199711L);
  cxx11_ = Flag(__cplusplus >= 201103L);
  cxx14_ = Flag(__cplusplus >= 201402L);
  cxx17_ = Flag(__cplusplus >= 201703L);
  cxx20_ = Flag(__cplusplus >= 202002L);
  // A level above the last published one means the next is in the making and counts.
  cxx23_ = Flag(__cplusplus > 202002L);
  // With 202302 the C++23 flag is set and this one is not; any larger value sets both.
  cxx26_ = Flag(__cplusplus > 202302L);

// Pastes the second argument into four getter names: Int8T calls Compat::GetInt8TNumericalFormat,
// GetInt8TSize, GetInt8TMin and GetInt8TMax. A new row therefore needs all four in Compat.
#define ZVMAF_FILL_ROW(field, row)                                                        \
  FillRow(field, Compat::Get##row##NumericalFormat(), Compat::Get##row##Size(),          \
          Compat::Get##row##Min(), Compat::Get##row##Max())
  // Whether plain char is signed depends on the target. This row also supplies the CharSign entry
  // of the report's Arch line.
  ZVMAF_FILL_ROW(char_, Char);
  ZVMAF_FILL_ROW(signedChar_, SignedChar);
  ZVMAF_FILL_ROW(unsignedChar_, UnsignedChar);
  ZVMAF_FILL_ROW(short_, Short);
  ZVMAF_FILL_ROW(unsignedShort_, UnsignedShort);
  ZVMAF_FILL_ROW(int_, Int);
  ZVMAF_FILL_ROW(unsignedInt_, UnsignedInt);
  ZVMAF_FILL_ROW(long_, Long);
  ZVMAF_FILL_ROW(unsignedLong_, UnsignedLong);
  ZVMAF_FILL_ROW(longLong_, LongLong);
  ZVMAF_FILL_ROW(unsignedLongLong_, UnsignedLongLong);
  ZVMAF_FILL_ROW(int8_, Int8T);
  ZVMAF_FILL_ROW(uint8_, UInt8T);
  ZVMAF_FILL_ROW(int16_, Int16T);
  ZVMAF_FILL_ROW(uint16_, UInt16T);
  ZVMAF_FILL_ROW(int32_, Int32T);
  ZVMAF_FILL_ROW(uint32_, UInt32T);
  ZVMAF_FILL_ROW(int64_, Int64T);
  ZVMAF_FILL_ROW(uint64_, UInt64T);
  ZVMAF_FILL_ROW(intMax_, IntMaxT);
  ZVMAF_FILL_ROW(uintMax_, UIntMaxT);
  ZVMAF_FILL_ROW(size_, SizeT);
  ZVMAF_FILL_ROW(ssize_, SSizeT);
  ZVMAF_FILL_ROW(intPtr_, IntPtrT);
  ZVMAF_FILL_ROW(uintPtr_, UIntPtrT);
  ZVMAF_FILL_ROW(ptrDiff_, PtrDiffT);
#undef ZVMAF_FILL_ROW

  voidPtrSize_ = Compat::GetVoidPtrSize();
  floatSize_ = Compat::GetFloatSize();
  doubleSize_ = Compat::GetDoubleSize();
  longDoubleSize_ = Compat::GetLongDoubleSize();
}

// A part is printed when it or a later one is present, and a gap reads as 0: major 12 with patch 1
// gives "12.0.1". Presence counts, not value, so a parsed "5.0.0" keeps its zeros.
std::string SystemInfo::VersionToString(const proto::Version& version) {
  std::string text;
  if (version.has_major() || version.has_minor() || version.has_patch()) {
    text += std::to_string(version.major());
  }
  if (version.has_minor() || version.has_patch()) {
    text += "." + std::to_string(version.minor());
  }
  if (version.has_patch()) {
    text += "." + std::to_string(version.patch());
  }
  return text;
}

// Builds the whole text first and then replaces the content of out; a null out is ignored.
void SystemInfo::ToString(std::string* out) const {
  if (out == nullptr) {
    return;
  }
  std::ostringstream os;
  // Numbers follow the stream's locale. The classic one keeps a global locale from putting group
  // separators into values such as the memory size.
  os.imbue(std::locale::classic());
  // Eight digits show all four bytes of a code, including the trailing zero byte of a three-letter
  // one: LP64 prints as 4C503634 and GCC as 47434300.
  const auto zvid = [](uint32_t code) { return Hex(code, 8); };

  os << "SystemInfo:";
  Label(os, "  OS:");
  os << "Name=" << osName_ << " ZVID=" << zvid(osCode_);
  Continue(os);
  os << "MSWindows=" << Yes(msWindows_) << " Unix=" << Yes(unix_) << " MacOS=" << Yes(macOS_)
     << " IOS=" << Yes(iOS_) << " Android=" << Yes(android_);
  Continue(os);
  os << "POSIX=" << Yes(posix_) << " POSIXVersion=" << posixVersion_
     << " POSIX2CVersion=" << posix2CVersion_;
  Continue(os);
  os << "Windows Version=0x" << Hex(windowsVersion_, 16) << " NTVersion=0x" << Hex(ntVersion_, 16)
     << " NTDDIVersion=" << Hex(ntddiVersion_, 16);

  Label(os, "  Arch:");
  os << "Name=" << archName_ << " ZVID=" << zvid(archCode_)
     << " Endian=" << GetShortName(byteOrder_) << " BitDepth=" << bitDepth_
     << " DataModel=" << dataModelName_ << ":" << zvid(dataModelCode_)
     << " CharSign=" << GetShortName(char_.signedness) << " VoidPtrSize=" << voidPtrSize_;

  Label(os, "  RunTime:");
  os << "Name=" << runTimeName_ << " ZVID=" << zvid(runTimeCode_)
     << " Version=" << VersionToString(runTimeVersion_) << " NumProcs=" << numProcs_
     << " Memory=" << memory_;

  Label(os, "  Compiler:");
  os << "Name=" << compilerName_ << " ZVID=" << zvid(compilerCode_)
     << " Version=" << VersionToString(compilerVersion_);
  Continue(os);
  os << "CRunTime:" << " Name=" << cRunTimeName_ << " ZVID=" << zvid(cRunTimeCode_)
     << " Version=" << VersionToString(cRunTimeVersion_);
  // Without a C level this whole block is left out, the X/Open line included, although Init has
  // set those flags.
  if (stdcVersion_ != 0) {
    Continue(os);
    os << "STDCVersion=" << stdcVersion_;
    Continue(os);
    os << "CSTD: C89=" << Yes(c89_) << " C99=" << Yes(c99_) << " C11=" << Yes(c11_)
       << " C17=" << Yes(c17_) << " C23=" << Yes(c23_);
    Continue(os);
    os << "XOpen:" << " 1989=" << Yes(xOpen1989_) << " 1992=" << Yes(xOpen1992_)
       << " 1995=" << Yes(xOpen1995_) << " 1998=" << Yes(xOpen1998_)
       << " 2003=" << Yes(xOpen2003_) << " 2008=" << Yes(xOpen2008_);
  }
  Continue(os);
  os << "C++RunTime:" << " Name=" << cxxRunTimeName_ << " ZVID=" << zvid(cxxRunTimeCode_)
     << " Version=" << VersionToString(cxxRunTimeVersion_);
  Continue(os);
  os << "C++Version=" << cxxVersion_ << " ABIVersion=" << VersionToString(abiVersion_);
  Continue(os);
  os << "C++STD:" << " C++98=" << Yes(cxx98_) << " C++03=" << Yes(cxx03_)
     << " C++11=" << Yes(cxx11_) << " C++14=" << Yes(cxx14_) << " C++17=" << Yes(cxx17_)
     << " C++20=" << Yes(cxx20_) << " C++23=" << Yes(cxx23_) << " C++26=" << Yes(cxx26_);

  Label(os, "  STDTypes:");
  char heads[160];
  // The widths repeat those of the TypeLine format and must change together with them. The two
  // single-letter "S" heads stand over signedness and size.
  std::snprintf(heads, sizeof(heads), "%-24s %s %s %16s %16s %24s %24s", "Type", "S", "S", "MinH",
                "MaxH", "Min", "Max");
  os << heads;
  TypeLine(os, "char", char_);
  TypeLine(os, "signed char", signedChar_);
  TypeLine(os, "unsigned char", unsignedChar_);
  TypeLine(os, "short", short_);
  TypeLine(os, "unsigned short", unsignedShort_);
  TypeLine(os, "int", int_);
  TypeLine(os, "unsigned int", unsignedInt_);
  TypeLine(os, "long int", long_);
  TypeLine(os, "unsigned long int", unsignedLong_);
  TypeLine(os, "long long int", longLong_);
  TypeLine(os, "unsigned long long int", unsignedLongLong_);
  TypeLine(os, "int8_t", int8_);
  TypeLine(os, "uint8_t", uint8_);
  TypeLine(os, "int16_t", int16_);
  TypeLine(os, "uint16_t", uint16_);
  TypeLine(os, "int32_t", int32_);
  TypeLine(os, "uint32_t", uint32_);
  TypeLine(os, "int64_t", int64_);
  TypeLine(os, "uint64_t", uint64_);
  TypeLine(os, "intmax_t", intMax_);
  TypeLine(os, "uintmax_t", uintMax_);
  TypeLine(os, "size_t", size_);
  TypeLine(os, "ssize_t", ssize_);
  SizeLine(os, "void *", voidPtrSize_);
  SizeLine(os, "float", floatSize_);
  SizeLine(os, "double", doubleSize_);
  SizeLine(os, "long double", longDoubleSize_);

  *out = os.str();
}

std::string SystemInfo::ToString() const {
  std::string out;
  ToString(&out);
  return out;
}

// Works on a temporary record, so each call gathers the facts anew. With a null out the work is
// done but nothing is written.
void SystemInfo::GetSystemInfoText(std::string* out) {
  SystemInfo info;
  info.Init();
  info.ToString(out);
}

std::string SystemInfo::GetSystemInfoText() {
  std::string out;
  GetSystemInfoText(&out);
  return out;
}

// Takes the leading numbers of the text and ignores what follows: "6.8.0-31-generic" gives 6, 8
// and 0. The version is written only after all its parts have parsed, so a failure leaves no
// half-filled result.
bool SystemInfo::ParseReleaseVersion(const std::string& release, proto::Version& version) {
  version.Clear();
  if (release.empty()) {
    return false;
  }
  // regex_match must cover the whole text, hence the closing ".*". Groups 1, 3 and 5 are the
  // numbers, 2 and 4 the dots. Being static, the patterns are compiled once.
  static const std::regex threeParts(
      "^([[:digit:]][[:digit:]]*)([.])([[:digit:]][[:digit:]]*)([.])([[:digit:]][[:digit:]]*).*$");
  static const std::regex twoParts(
      "^([[:digit:]][[:digit:]]*)([.])([[:digit:]][[:digit:]]*).*$");
  std::smatch match;
  int32_t major = -1;
  int32_t minor = -1;
  int32_t patch = -1;
  // Three parts are tried first because the two-part pattern matches such texts too and would lose
  // the patch.
  if (std::regex_match(release, match, threeParts) &&
      String::ParseInt32(&major, match[1].str(), "-1") &&
      String::ParseInt32(&minor, match[3].str(), "-1") &&
      String::ParseInt32(&patch, match[5].str(), "-1")) {
    version.set_major(major);
    version.set_minor(minor);
    version.set_patch(patch);
    return true;
  }
  // Reached for "5.15" or "5.15-rc1", and also when ParseInt32 rejects a part of a three-part
  // text; the patch then stays absent.
  if (std::regex_match(release, match, twoParts) &&
      String::ParseInt32(&major, match[1].str(), "-1") &&
      String::ParseInt32(&minor, match[3].str(), "-1")) {
    version.set_major(major);
    version.set_minor(minor);
    return true;
  }
  version.Clear();
  return false;
}

// Clearing comes before the uname call, so a caller that ignores the result finds an empty version
// and not an old one.
bool SystemInfo::GetRunTimeVersion(proto::Version& version) {
  version.Clear();
  UTSName names;
  if (UName(&names) != 0) {
    return false;
  }
  return ParseReleaseVersion(names.release, version);
}

bool SystemInfo::GetRunTimeVersion(proto::Version* version) {
  if (version == nullptr) {
    return false;
  }
  return GetRunTimeVersion(*version);
}

// These lookups differ only in the table they search; the results are string literals, which the
// caller must not free.
const char* SystemInfo::OSToString(uint32_t code) { return LookUp(kOperatingSystems, code); }
const char* SystemInfo::ArchToString(uint32_t code) { return LookUp(kArchitectures, code); }
const char* SystemInfo::DataModelToString(uint32_t code) { return LookUp(kDataModels, code); }
const char* SystemInfo::CompilerToString(uint32_t code) { return LookUp(kCompilers, code); }
const char* SystemInfo::CRunTimeToString(uint32_t code) { return LookUp(kCRunTimes, code); }
const char* SystemInfo::CXXRunTimeToString(uint32_t code) { return LookUp(kCXXRunTimes, code); }

}  // namespace zvmaf
