// The tests' private X server: its own clients get in, a client that knows only its display
// number does not (a process left from an earlier test whose server had the same number).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "glint_xvfb.h"

namespace {

bool Connects(const std::string& environment) {
  return std::system((environment + " xwininfo -root >/dev/null 2>&1").c_str()) == 0;
}

TEST(Xvfb, LetsInOnlyClientsWithItsCookie) {
  std::string authority;
  {
    glint_testing::Xvfb xvfb;
    ASSERT_TRUE(xvfb.Running());
    authority = xvfb.Authority();
    EXPECT_TRUE(Connects("")) << "the test's own client, with DISPLAY and XAUTHORITY as the server set them";
    EXPECT_FALSE(Connects("XAUTHORITY=/dev/null")) << "a client without the cookie";
    glint_testing::Xvfb second;
    ASSERT_TRUE(second.Running());
    EXPECT_FALSE(Connects("DISPLAY=" + xvfb.Display())) << "the second server's cookie opens the first";
  }
  EXPECT_NE(::access(authority.c_str(), F_OK), 0) << "the cookie outlives its server";
}

}  // namespace
