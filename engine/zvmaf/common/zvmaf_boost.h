// The boost library's version as the engine was built against it and as the library linked
// at run time reports it. Loading the engine next to a boost of another version aborts: the
// engine relies on boost's binary layout.
#pragma once

#include <cstdint>

namespace zvmaf {
namespace Boost {

struct Version {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t patch = 0;
};

// Both abort with "boostVersion != NULL" for a null record.
void BoostBuildVersion(Version* boostVersion);
void BoostRunTimeVersion(Version* boostVersion);
// "1_74" style: the build's library version text.
const char* BoostBuildVersionString();

// Compares the two; a difference prints both and aborts. Runs at load.
void CheckRunTimeLibaryVersion();
void CheckRunTimeLibaryVersion(const Version& build, const Version& runTime);

}  // namespace Boost
}  // namespace zvmaf
