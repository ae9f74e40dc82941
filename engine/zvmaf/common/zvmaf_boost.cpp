#include "zvmaf/common/zvmaf_boost.h"

#include <link.h>

#include <boost/version.hpp>
#include <cstdio>
#include <cstring>

#include "zvmaf/common/zvmaf_debug.h"

namespace zvmaf {
namespace Boost {
namespace {

// Boost's libraries carry their full version in the file name ("libboost_thread.so.1.74.0");
// the first one loaded into the process tells what run time we got.
int FindLoadedBoostLibrary(struct dl_phdr_info* info, size_t, void* data) {
  if (info->dlpi_name == nullptr) return 0;
  const char* base = std::strrchr(info->dlpi_name, '/');
  base = base != nullptr ? base + 1 : info->dlpi_name;
  if (std::strncmp(base, "libboost_", 9) != 0) return 0;
  const char* so = std::strstr(base, ".so.");
  if (so == nullptr) return 0;
  unsigned major = 0, minor = 0, patch = 0;
  if (std::sscanf(so + 4, "%u.%u.%u", &major, &minor, &patch) != 3) return 0;
  Version* version = static_cast<Version*>(data);
  version->major = major;
  version->minor = minor;
  version->patch = patch;
  return 1;
}

struct RunTimeLibraryCheck {
  RunTimeLibraryCheck() { CheckRunTimeLibaryVersion(); }
};

RunTimeLibraryCheck runTimeLibraryCheck;

}  // namespace

void BoostBuildVersion(Version* boostVersion) {
  if (boostVersion == nullptr) ZVMAF_ASSERT_FAILED("boostVersion != NULL");
  boostVersion->major = BOOST_VERSION / 100000;
  boostVersion->minor = BOOST_VERSION / 100 % 1000;
  boostVersion->patch = BOOST_VERSION % 100;
}

void BoostRunTimeVersion(Version* boostVersion) {
  if (boostVersion == nullptr) ZVMAF_ASSERT_FAILED("boostVersion != NULL");
  // Without a boost shared library in the process, everything of boost we use was compiled
  // into the engine from the build's headers.
  Version found;
  if (dl_iterate_phdr(FindLoadedBoostLibrary, &found) == 0) {
    BoostBuildVersion(boostVersion);
    return;
  }
  *boostVersion = found;
}

const char* BoostBuildVersionString() { return BOOST_LIB_VERSION; }

void CheckRunTimeLibaryVersion(const Version& build, const Version& runTime) {
  if (build.major == runTime.major && build.minor == runTime.minor &&
      build.patch == runTime.patch) {
    return;
  }
  ZVMAF_ERROR_PRINTF(
      "Boost Build/Runtime Library Mismatch:\n    Build Version   = %u.%u.%u\n    RunTime Version "
      "= %u.%u.%u\n",
      build.major, build.minor, build.patch, runTime.major, runTime.minor, runTime.patch);
  ZVMAF_ERROR_PRINTF("ABORTING.\n");
  DebugStackTraceToStdErrAndAbort("ABORTING");
}

void CheckRunTimeLibaryVersion() {
  Version build;
  Version runTime;
  BoostBuildVersion(&build);
  BoostRunTimeVersion(&runTime);
  CheckRunTimeLibaryVersion(build, runTime);
}

}  // namespace Boost
}  // namespace zvmaf
