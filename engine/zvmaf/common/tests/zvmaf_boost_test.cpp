#include "zvmaf/common/zvmaf_boost.h"

#include <gtest/gtest.h>

#include <boost/version.hpp>
#include <csignal>
#include <string>

namespace zvmaf {
namespace {

TEST(Boost, BuildVersionIsTheOneWeCompiledAgainst) {
  Boost::Version build;
  Boost::BoostBuildVersion(&build);
  EXPECT_EQ(build.major * 100000 + build.minor * 100 + build.patch,
            static_cast<uint32_t>(BOOST_VERSION));
  EXPECT_STREQ(Boost::BoostBuildVersionString(), BOOST_LIB_VERSION);
  // This process loaded the engine without aborting, so the run time agrees with the build.
  Boost::Version runTime;
  Boost::BoostRunTimeVersion(&runTime);
  EXPECT_EQ(runTime.major, build.major);
  EXPECT_EQ(runTime.minor, build.minor);
  EXPECT_EQ(runTime.patch, build.patch);
}

TEST(BoostDeathTest, AMismatchPrintsBothVersionsAndAborts) {
  Boost::Version build;
  Boost::BoostBuildVersion(&build);
  Boost::Version other = build;
  other.patch += 1;
  EXPECT_DEATH(
      {
        std::signal(SIGABRT, SIG_DFL);
        Boost::CheckRunTimeLibaryVersion(build, other);
      },
      "Boost Build/Runtime Library Mismatch:\n    Build Version   = 1\\.[0-9]+\\.[0-9]+\n    "
      "RunTime Version = 1\\.[0-9]+\\.[0-9]+\n(.|\n)*ABORTING");
  Boost::CheckRunTimeLibaryVersion(build, build);
}

TEST(BoostDeathTest, NullRecordsAbort) {
  EXPECT_DEATH(Boost::BoostBuildVersion(nullptr), "boostVersion != NULL");
  EXPECT_DEATH(Boost::BoostRunTimeVersion(nullptr), "boostVersion != NULL");
}

}  // namespace
}  // namespace zvmaf
