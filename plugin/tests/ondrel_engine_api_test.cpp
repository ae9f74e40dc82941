// The engine table the plugin loads at run time: every function of the engine library, or a
// refusal that names what is missing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ondrel_engine_api.h"

namespace ondrel_test {
namespace {

using ondrel_glint::EngineApi;
using ondrel_glint::LoadEngineLibrary;

// Each entry of a table, as an untyped pointer, in the table's order.
std::vector<const void*> Entries(const EngineApi& api) {
  static_assert(sizeof(EngineApi) % sizeof(void*) == 0, "a table of pointers only");
  const auto* first = reinterpret_cast<const void* const*>(&api);
  return std::vector<const void*>(first, first + sizeof(EngineApi) / sizeof(void*));
}

TEST(EngineApiLoad, TheEngineLibraryFillsEveryEntry) {
  EngineApi api{};
  std::string error;
  ASSERT_TRUE(LoadEngineLibrary(ondrel_glint::kEngineLibraryName, api, error)) << error;
  EXPECT_TRUE(error.empty());
  for (const void* entry : Entries(api)) EXPECT_NE(entry, nullptr);
  // The deferred table hands its calls to the same library: the same answer to a call on no
  // player.
  const EngineApi& deferred = ondrel_glint::RealEngineApi();
  EXPECT_EQ(deferred.GetPlayerState(nullptr), api.GetPlayerState(nullptr));
  EXPECT_EQ(deferred.SetPlayerVolume(nullptr, 50), api.SetPlayerVolume(nullptr, 50));
}

TEST(EngineApiLoad, ALibraryThatIsMissingOrNotTheEngineIsRefusedWithItsReason) {
  struct Case {
    const char* library;
    const char* reason;  // a part of the error text
  };
  const Case cases[] = {
      {"libzvmaf_no_such_library.so", "libzvmaf_no_such_library.so"},
      {"libm.so.6", "libm.so.6: no function ZVMAFInitialize"},
  };
  for (const Case& c : cases) {
    EngineApi api{};
    api.Initialize = [] { return int32_t{7}; };  // overwritten: a refused load leaves no entry behind
    std::string error;
    EXPECT_FALSE(LoadEngineLibrary(c.library, api, error)) << c.library;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.library << ": " << error;
    for (const void* entry : Entries(api)) EXPECT_EQ(entry, nullptr) << c.library;
  }
}

}  // namespace
}  // namespace ondrel_test
