// zvmaf::SystemInfo: the facts of the build and of the machine the engine runs on, and their
// fixed-layout text report ("SystemInfo:"). Nearly every fact is a constant of the build
// (target system, processor, data model, compiler, libraries, language levels, type
// figures); the byte order, processor count, memory and kernel version are read at run time.
// The start-up prints the report when its system-information debug switch is on.
//
// Named items carry four-character codes (first letter in the high byte, a three-letter code
// ends in a zero byte); the *ToString lookups name them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "common/zvmaf_common.pb.h"

namespace zvmaf {

class SystemInfo {
 public:
  static constexpr uint32_t MAGIC = 'SYSI';

  // Signedness, size in bytes and range of one integer type.
  template <typename T>
  struct TypeRecord {
    proto::Signedness signedness = proto::SIGNEDNESS_UNSET;
    uint64_t size = 0;
    T min = 0;
    T max = 0;
  };

  SystemInfo();
  virtual ~SystemInfo();
  SystemInfo(const SystemInfo&) = default;
  SystemInfo& operator=(const SystemInfo&) = default;

  void ConstructorInit();

  // Starts from the defaults and fills every field; may be repeated.
  void Init();
  // Every field back to its default; the magic stays.
  void Reset();

  void ToString(std::string* out) const;
  std::string ToString() const;

  // A filled report of this process, as text.
  static void GetSystemInfoText(std::string* out);
  static std::string GetSystemInfoText();

  // The running kernel's version from its release text; false (version cleared) when it
  // cannot be read. The pointer form accepts null.
  static bool GetRunTimeVersion(proto::Version& version);
  static bool GetRunTimeVersion(proto::Version* version);
  // The version at the start of a release text such as "6.1.0-18-amd64" or "5.15";
  // false, with the version cleared, when the text starts with neither form.
  static bool ParseReleaseVersion(const std::string& release, proto::Version& version);

  // Names of codes; "UNKNOWN" for 0, "FIXME: UNKNOWN/INVALID/UNSUPPORTED" for a code no
  // table holds. Never null.
  static const char* OSToString(uint32_t code);
  static const char* ArchToString(uint32_t code);
  static const char* DataModelToString(uint32_t code);
  static const char* CompilerToString(uint32_t code);
  static const char* CRunTimeToString(uint32_t code);
  static const char* CXXRunTimeToString(uint32_t code);

  // Major, then ".minor" and ".patch" as far as any later part is present; "" for none.
  static std::string VersionToString(const proto::Version& version);

  // Operating system.
  uint32_t osCode_;
  std::string osName_;
  proto::TriState unix_;
  proto::TriState macOS_;
  proto::TriState iOS_;
  proto::TriState otherOS_;
  proto::TriState msWindows_;
  proto::TriState android_;
  proto::TriState posix_;
  int32_t posixVersion_;
  int32_t posix2CVersion_;
  uint64_t reserved1_;
  uint64_t reserved2_;
  // Windows target levels; 0 on other targets.
  uint64_t windowsVersion_;
  uint64_t ntVersion_;
  uint64_t ntddiVersion_;

  // Architecture.
  uint32_t archCode_;
  std::string archName_;
  proto::EndianByteOrder byteOrder_;
  uint64_t bitDepth_;
  uint32_t dataModelCode_;
  std::string dataModelName_;

  // The running system.
  uint32_t runTimeCode_;
  std::string runTimeName_;
  proto::Version runTimeVersion_;
  uint64_t numProcs_;
  uint64_t memory_;

  uint32_t compilerCode_;
  std::string compilerName_;
  proto::Version compilerVersion_;

  uint32_t cRunTimeCode_;
  std::string cRunTimeName_;
  proto::Version cRunTimeVersion_;
  uint32_t stdcVersion_;
  proto::TriState c89_;
  proto::TriState otherC_;
  proto::TriState c99_;
  proto::TriState c11_;
  proto::TriState c17_;
  proto::TriState c23_;
  proto::TriState xOpen1989_;
  proto::TriState xOpen1992_;
  proto::TriState xOpen1995_;
  proto::TriState xOpen1998_;
  proto::TriState xOpen2003_;
  proto::TriState xOpen2008_;

  uint32_t cxxRunTimeCode_;
  std::string cxxRunTimeName_;
  proto::Version cxxRunTimeVersion_;
  uint32_t cxxVersion_;
  proto::Version abiVersion_;
  proto::TriState cxx98_;
  proto::TriState cxx03_;
  proto::TriState cxx11_;
  proto::TriState cxx14_;
  proto::TriState cxx17_;
  proto::TriState cxx20_;
  proto::TriState cxx23_;
  proto::TriState cxx26_;

  TypeRecord<char> char_;
  TypeRecord<signed char> signedChar_;
  TypeRecord<unsigned char> unsignedChar_;
  TypeRecord<short> short_;
  TypeRecord<unsigned short> unsignedShort_;
  TypeRecord<int> int_;
  TypeRecord<unsigned int> unsignedInt_;
  TypeRecord<long> long_;
  TypeRecord<unsigned long> unsignedLong_;
  TypeRecord<long long> longLong_;
  TypeRecord<unsigned long long> unsignedLongLong_;
  TypeRecord<int8_t> int8_;
  TypeRecord<uint8_t> uint8_;
  TypeRecord<int16_t> int16_;
  TypeRecord<uint16_t> uint16_;
  TypeRecord<int32_t> int32_;
  TypeRecord<uint32_t> uint32_;
  TypeRecord<int64_t> int64_;
  TypeRecord<uint64_t> uint64_;
  TypeRecord<intmax_t> intMax_;
  TypeRecord<uintmax_t> uintMax_;
  TypeRecord<size_t> size_;
  TypeRecord<ssize_t> ssize_;
  // Kept for completeness; the report does not print them.
  TypeRecord<intptr_t> intPtr_;
  TypeRecord<uintptr_t> uintPtr_;
  TypeRecord<ptrdiff_t> ptrDiff_;

  uint64_t voidPtrSize_;
  uint64_t floatSize_;
  uint64_t doubleSize_;
  uint64_t longDoubleSize_;

 private:
  uint32_t magic_;
};

}  // namespace zvmaf
