/*
 * Checks the library loader against the system maths library and against names that do not exist.
 * Failures come back as a null pointer with a line on standard error, so most tests wrap the call
 * in Captured and judge both. The death tests cover handles that ResolveSymbol refuses by
 * aborting.
 */
#include "zvmaf/common/zvmaf_loader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

namespace {

using namespace zvmaf;

// Captures cannot be nested, since the test framework allows one standard error capture at a time,
// so an action must not call this again.
std::string Captured(const std::function<void()>& action) {
  ::testing::internal::CaptureStderr();
  action();
  return ::testing::internal::GetCapturedStderr();
}

TEST(Loader, ResolvesExportsOfARealLibraryAndAnswersNullForMissingOnes) {
  LibraryHandle* math = OpenLibraryFile("libm.so.6");
  ASSERT_NE(math, nullptr);
  EXPECT_EQ(math->magic_, LibraryHandle::MAGIC);
  EXPECT_NE(math->osHandle_, nullptr);

  using CosFunction = double (*)(double);
  // The symbol comes back as a bare address, so the caller must supply the right signature. A
  // correct cosine of zero shows that the address is the real function.
  auto* cosine = reinterpret_cast<CosFunction>(ResolveSymbol(math, "cos"));
  ASSERT_NE(cosine, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  EXPECT_NE(ResolveSymbol(math, std::string("sqrt")), nullptr);

  // Starting from a non-null value proves that the null seen afterwards came from the call.
  void* missing = reinterpret_cast<void*>(0x1);
  const std::string report =
      Captured([&] { missing = ResolveSymbol(math, "zvmaf_no_such_entry_point"); });
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(report, "") << "a missing export is not an error";
  EXPECT_STREQ(DLErrorMessage(), "") << "the lookup left a stale loader error behind";

  void* unnamed = reinterpret_cast<void*>(0x1);
  // The cast selects the const char* overload, because a std::string overload exists as well.
  EXPECT_NE(Captured([&] { unnamed = ResolveSymbol(math, static_cast<const char*>(nullptr)); })
                .find("NULL Pointer Deref.\n"),
            std::string::npos);
  EXPECT_EQ(unnamed, nullptr);

  // The handle is passed by reference and set to null, so the caller keeps no pointer to the
  // closed library.
  CloseLibrary(math);
  EXPECT_EQ(math, nullptr);
}

TEST(Loader, FailedOpensReportTheFileNameTheyTried) {
  const struct {
    const char* name;
    // True goes through OpenLibrary, which adds .so even to a name that already ends in it, giving
    // .so.so. False goes through OpenLibraryFile, which uses the name as it stands.
    bool baseName;
    const char* tried;
  } cases[] = {
      {"libzvmaf_missing_codec", true, "libzvmaf_missing_codec.so"},
      {"libzvmaf_missing_codec.so", true, "libzvmaf_missing_codec.so.so"},
      {"libzvmaf_missing_codec.so", false, "libzvmaf_missing_codec.so"},
      {"/nonexistent/dir/libx.so", false, "/nonexistent/dir/libx.so"},
  };
  for (const auto& c : cases) {
    LibraryHandle* handle = reinterpret_cast<LibraryHandle*>(0x1);
    const std::string report = Captured([&] {
      handle = c.baseName ? OpenLibrary(std::string(c.name)) : OpenLibraryFile(c.name);
    });
    EXPECT_EQ(handle, nullptr) << c.name;
    const std::string tail = "' Opening Library '" + std::string(c.tried) + "'.\n";
    EXPECT_NE(report.find("ERROR:"), std::string::npos) << report;
    EXPECT_NE(report.find("Error '"), std::string::npos) << report;
    EXPECT_NE(report.find(tail), std::string::npos) << report;
    // The loader's reason is in the report, not an empty pair of quotes.
    EXPECT_EQ(report.find("Error '' Opening"), std::string::npos) << report;
  }
  // The unary plus turns each lambda into a plain function pointer, giving both list elements the
  // same type.
  for (auto open : {+[](const char* n) { return OpenLibrary(n); },
                    +[](const char* n) { return OpenLibraryFile(n); }}) {
    LibraryHandle* handle = reinterpret_cast<LibraryHandle*>(0x1);
    EXPECT_NE(Captured([&] { handle = open(nullptr); }).find("NULL Pointer Deref.\n"),
              std::string::npos);
    EXPECT_EQ(handle, nullptr);
  }
  // Preloading returns no handle, so the report is the only evidence: a line for a missing file
  // and silence for one that loads.
  EXPECT_NE(Captured([] { PreloadLibraryFile("libzvmaf_missing_codec.so"); })
                .find("' Opening Library 'libzvmaf_missing_codec.so'.\n"),
            std::string::npos);
  EXPECT_EQ(Captured([] { PreloadLibraryFile("libm.so.6"); }), "");
}

TEST(Loader, ClosingNothingIsHarmless) {
  LibraryHandle* none = nullptr;
  CloseLibrary(none);
  EXPECT_EQ(none, nullptr);
  delete none;
}

TEST(Loader, ModeNames) {
  const struct {
    // Two modes are four ASCII letters packed into a word: 41 55 54 4F spells AUTO and 52 54 4C 44
    // spells RTLD.
    uint32_t mode;
    const char* name;
  } cases[] = {{0, "UNSET"}, {0x4155544F, "AUTO"}, {0x52544C44, "RTLD"}, {0x12345678, "UNKNOWN"}};
  for (const auto& c : cases) {
    const char* name = nullptr;
    const std::string report =
        Captured([&] { name = ModeToString(static_cast<LoaderMode>(c.mode)); });
    EXPECT_STREQ(name, c.name);
    // Ties the two together in both directions: an unknown mode must be reported, and a known one
    // must not.
    EXPECT_EQ(report.find("FIX ME!\n") != std::string::npos, std::string(c.name) == "UNKNOWN");
  }
}

TEST(Loader, LastErrorMessage) {
  std::string text = "junk";
  // With no error pending the text is emptied and not left as it was. ENOENT then gives the
  // number, a colon and the system's own wording.
  errno = 0;
  GetLastErrorMessage(text);
  EXPECT_EQ(text, "");
  errno = ENOENT;
  GetLastErrorMessage(text);
  EXPECT_EQ(text, "Error 2: No such file or directory");
}

TEST(LoaderDeathTest, NullHandleAborts) {
  // A null handle aborts, whereas a null symbol name is only reported and answered with null.
  EXPECT_DEATH(ResolveSymbol(nullptr, "cos"), "libraryHandle != NULL");
}

TEST(LoaderDeathTest, DestroyedHandleAborts) {
  // Clearing the magic word imitates a destroyed handle while its memory is still valid to read,
  // and the child process keeps the damage to itself.
  EXPECT_DEATH(
      {
        LibraryHandle* math = OpenLibraryFile("libm.so.6");
        math->magic_ = 0;
        ResolveSymbol(math, "cos");
      },
      "magic_ == LibraryHandle::MAGIC");
}

}  // namespace
