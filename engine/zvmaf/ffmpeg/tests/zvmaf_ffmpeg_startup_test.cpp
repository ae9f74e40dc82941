// The entry-point table, its loader and the once-only start-up: every entry bound after the
// library loaded, the loader's failure paths on tables of our own, the start-up's once-only
// work under many threads, and the version pin.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "zvmaf/ffmpeg/zvmaf_ffmpeg.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private.h"

namespace {

using zvmaf::FFMPEG::FFmpegSymbolTable;
using zvmaf::FFMPEG::ffmpeg;

// The names of the null entries of a table, in table order.
std::vector<std::string> NullEntries(const FFmpegSymbolTable& table) {
  std::vector<std::string> names;
#define ZVMAF_TEST_NULL_S_(name) \
  if (table.name == nullptr) names.push_back(#name);
#define ZVMAF_TEST_NULL_R_(member, function) ZVMAF_TEST_NULL_S_(member)
  ZVMAF_FFMPEG_SYMBOLS(ZVMAF_TEST_NULL_S_, ZVMAF_TEST_NULL_R_)
#undef ZVMAF_TEST_NULL_S_
#undef ZVMAF_TEST_NULL_R_
  return names;
}

TEST(FFmpegSymbolTable, LoadedAtLibraryStartWithEveryEntryPoint) {
  EXPECT_EQ(FFmpegSymbolTable::Count(), 368);
  ASSERT_TRUE(zvmaf::FFMPEG::SymbolsAreLoaded());
  EXPECT_TRUE(NullEntries(ffmpeg).empty());
  EXPECT_EQ(ffmpeg.mode_, zvmaf::LOADER_MODE_AUTO);
  EXPECT_EQ(ffmpeg.libraryHandle_, nullptr);
  // Bound to the linked functions, the renamed ones included.
  EXPECT_EQ(ffmpeg.av_malloc, &av_malloc);
  EXPECT_EQ(ffmpeg.av_chroma_location_enum_to_pos, &ZVMAF_FFMPEG_ENUM_TO_CHROMA_POS);
  EXPECT_EQ(ffmpeg.QVAVUtil_TestLog2, &QVAVUtil_TestLog2);

  EXPECT_EQ(zvmaf::FFMPEG::LoadSymbols(), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(ffmpeg.av_malloc, &av_malloc);
}

TEST(FFmpegSymbolTable, OpenAndCloseKeepTheTableWholeOrEmpty) {
  FFmpegSymbolTable table;
  EXPECT_EQ(NullEntries(table).size(), 368u);

  // AUTO ignores the library name.
  EXPECT_TRUE(table.Open(FFmpegSymbolTable::MODE_AUTO, ""));
  EXPECT_TRUE(NullEntries(table).empty());
  EXPECT_TRUE(table.Open(FFmpegSymbolTable::MODE_AUTO, "no such library"));
  table.Close();
  EXPECT_EQ(NullEntries(table).size(), 368u);
  EXPECT_EQ(table.mode_, 0u);
  table.Close();  // an empty table only clears again
  EXPECT_EQ(table.magic_, FFmpegSymbolTable::MAGIC);
}

TEST(FFmpegSymbolTable, FailedOpenNamesTheFirstMissingEntryAndEmptiesTheTable) {
  struct Case {
    uint32_t mode;
    const char* library;
    std::vector<std::string> reports;
  };
  // libavutil holds the avutil entries but not the first avcodec one.
  const Case cases[] = {
      {FFmpegSymbolTable::MODE_RTLD, "/usr/lib/x86_64-linux-gnu/libavutil", {"Loading Symbol 'avcodec_version'."}},
      {FFmpegSymbolTable::MODE_RTLD, "/nonexistent/libavutil", {"Opening Library '/nonexistent/libavutil.so'"}},
      {'XXXX', "", {"InValid/UnSupported Loader Mode.", "Loading Symbol 'avcodec_version'."}},
  };
  for (const Case& c : cases) {
    FFmpegSymbolTable table;
    ASSERT_TRUE(table.Open(FFmpegSymbolTable::MODE_AUTO, ""));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(table.Open(c.mode, c.library)) << c.library;
    const std::string err = testing::internal::GetCapturedStderr();
    for (const std::string& report : c.reports) {
      EXPECT_NE(err.find(report), std::string::npos) << err;
    }
    EXPECT_EQ(NullEntries(table).size(), 368u);
    EXPECT_EQ(table.mode_, 0u);
    EXPECT_EQ(table.libraryHandle_, nullptr);
  }
}

// Counters of the once-only work, for fakes that stand in for the table's members.
std::atomic<int> logFlagCalls{0};
std::atomic<int> selfTestCalls{0};
std::atomic<int> versionCalls{0};

TEST(FFmpegLibraryStartUp, ManyThreadsRunTheOnceOnlyWorkOnce) {
  FFmpegSymbolTable table;
  ASSERT_TRUE(table.Open(FFmpegSymbolTable::MODE_AUTO, ""));
  table.av_log_set_flags = [](int flags) {
    EXPECT_EQ(flags, AV_LOG_SKIP_REPEATED);
    ++logFlagCalls;
  };
  table.QVAVUtil_TestLog2 = [] {
    ++selfTestCalls;
    return 0;
  };
  table.avformat_version = [] {
    ++versionCalls;
    return zvmaf::FFMPEG::Private::kBuildAVFormatVersion;
  };

  zvmaf::FFMPEG::Private::LibraryStartUp startUp;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        if (startUp.Run(table, true) != zvmaf::STATUS_SUCCESS) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(startUp.IsInitialised());
  EXPECT_EQ(logFlagCalls.load(), 1);
  EXPECT_EQ(selfTestCalls.load(), 1);
  // The version is checked on every call that asks for it.
  EXPECT_EQ(versionCalls.load(), 400);
}

TEST(FFmpegLibraryStartUp, FailingSelfTestIsReportedAndStartUpStillCompletes) {
  FFmpegSymbolTable table;
  ASSERT_TRUE(table.Open(FFmpegSymbolTable::MODE_AUTO, ""));
  table.QVAVUtil_TestLog2 = [] { return 1; };
  zvmaf::FFMPEG::Private::LibraryStartUp startUp;
  testing::internal::CaptureStderr();
  EXPECT_EQ(startUp.Run(table, false), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(startUp.Run(table, false), zvmaf::STATUS_SUCCESS);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("AVLog2() is not calculating correctly.\n"), err.rfind("AVLog2()")) << err;
  EXPECT_NE(err.find("AVLog2() is not calculating correctly.\n"), std::string::npos);
  EXPECT_TRUE(startUp.IsInitialised());
  EXPECT_EQ(QVAVUtil_TestLog2(), 0);
}

TEST(FFmpegLibraryStartUp, PublicStartUpChecksTheVersionPin) {
  EXPECT_EQ(zvmaf::FFMPEG::Private::kBuildAVFormatVersion,
            static_cast<unsigned>(AV_VERSION_INT(LIBAVFORMAT_VERSION_MAJOR, LIBAVFORMAT_VERSION_MINOR,
                                                 LIBAVFORMAT_VERSION_MICRO)));
  EXPECT_EQ(zvmaf::FFMPEG::LibraryInit(), zvmaf::STATUS_SUCCESS);
  zvmaf::FFMPEG::LibraryInitOrDie();
}

TEST(FFmpegLibraryStartUpDeathTest, AnotherRunTimeLibAVFormatAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ffmpeg.avformat_version = [] { return zvmaf::FFMPEG::Private::kBuildAVFormatVersion + 1; };
        (void)zvmaf::FFMPEG::LibraryInit();
      },
      "FFMPEG Library Mismatch. Use the Same RunTime Library that was Used for Build.");
  // The start-up inside the library's own load skips the check.
  EXPECT_EXIT(
      {
        ffmpeg.avformat_version = [] { return 0u; };
        std::exit(zvmaf::FFMPEG::Private::LibraryInit(false) == zvmaf::STATUS_SUCCESS ? 3 : 4);
      },
      testing::ExitedWithCode(3), "");
}

}  // namespace
