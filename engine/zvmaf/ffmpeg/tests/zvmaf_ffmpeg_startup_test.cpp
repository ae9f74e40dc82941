// The entry-point table, its loader and the once-only start-up: every entry bound after the
// library loaded (the filter entries at the first filter graph), the loader's failure paths
// on tables of our own, the once-only work of the start-up and of the filter loader under
// many threads, and the version pin.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_vpp.h"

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

// The names of the filter entries, in table order.
std::vector<std::string> FilterEntries() {
  std::vector<std::string> names;
#define ZVMAF_TEST_NAME_S_(name) names.push_back(#name);
#define ZVMAF_TEST_NAME_R_(member, function) names.push_back(#member);
  ZVMAF_FFMPEG_AVFILTER_SYMBOLS(ZVMAF_TEST_NAME_S_, ZVMAF_TEST_NAME_R_)
#undef ZVMAF_TEST_NAME_S_
#undef ZVMAF_TEST_NAME_R_
  return names;
}

// Whether the process has the filter library loaded, without loading it.
bool FilterLibraryIsMapped() {
  void* handle = dlopen(ZVMAF_FFMPEG_FILTER_LIBRARY, RTLD_LAZY | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

TEST(FFmpegSymbolTable, LoadedAtLibraryStartWithEveryEntryPoint) {
  EXPECT_EQ(FFmpegSymbolTable::Count(), 369);
  ASSERT_TRUE(zvmaf::FFMPEG::SymbolsAreLoaded());
  // Only filter entries may wait (for the first filter graph, which an earlier test of this
  // process may have built).
  const std::vector<std::string> filterEntries = FilterEntries();
  for (const std::string& name : NullEntries(ffmpeg)) {
    EXPECT_NE(std::find(filterEntries.begin(), filterEntries.end(), name), filterEntries.end()) << name;
  }
  EXPECT_EQ(ffmpeg.mode_, zvmaf::LOADER_MODE_AUTO);
  EXPECT_EQ(ffmpeg.libraryHandle_, nullptr);
  // Bound to the linked functions, the renamed ones included.
  EXPECT_EQ(ffmpeg.av_malloc, &av_malloc);
  EXPECT_EQ(ffmpeg.av_chroma_location_enum_to_pos, &ZVMAF_FFMPEG_ENUM_TO_CHROMA_POS);
  EXPECT_EQ(ffmpeg.QVAVUtil_TestLog2, &QVAVUtil_TestLog2);

  EXPECT_EQ(zvmaf::FFMPEG::LoadSymbols(), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(ffmpeg.av_malloc, &av_malloc);

  // The filter entries come from the library the build compiled against.
  ASSERT_EQ(zvmaf::FFMPEG::LoadFilterSymbols(), zvmaf::STATUS_SUCCESS);
  EXPECT_TRUE(NullEntries(ffmpeg).empty());
  EXPECT_NE(ffmpeg.filterLibraryHandle_, nullptr);
  EXPECT_EQ(AV_VERSION_MAJOR(ffmpeg.avfilter_version()), LIBAVFILTER_VERSION_MAJOR);
}

// In a process of its own: library start-up leaves libavfilter unloaded and the filter entries
// null; the first filter graph (a deinterlacer's) loads it and binds them.
TEST(FFmpegFilterLibraryDeathTest, LoadedAtTheFirstFilterGraphOnly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        zvmaf::FFMPEG::LibraryInitOrDie();
        if (FilterLibraryIsMapped() || NullEntries(ffmpeg) != FilterEntries()) {
          std::fprintf(stderr, "filter library loaded before any filter graph\n");
          std::exit(1);
        }
        zvmaf::FFMPEG::VPP::VFilter::InputParams input;
        input.timeBase = zvmaf::TimeBase(1, 90000);
        input.pixelFormat = zvmaf::media::proto::PIXEL_FORMAT_YUV420P;
        input.resolution = zvmaf::media::Dimensions(64, 48);
        zvmaf::FFMPEG::VPP::VFilter::OutputParams output;
        output.filterDescription = "w3fdif=deint=all";
        zvmaf::SharedPointer<zvmaf::FFMPEG::VPP::VFilter> filter;
        const zvmaf::Status created = zvmaf::FFMPEG::VPP::VFilter::Create(filter, input, output);
        if (created != zvmaf::STATUS_SUCCESS || !FilterLibraryIsMapped() || !NullEntries(ffmpeg).empty()) {
          std::fprintf(stderr, "first filter graph: %s\n", zvmaf::StatusToCString(created));
          std::exit(2);
        }
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(FFmpegSymbolTable, OpenAndCloseKeepTheTableWholeOrEmpty) {
  FFmpegSymbolTable table;
  EXPECT_EQ(NullEntries(table).size(), 369u);

  // AUTO ignores the library name and binds all but the filter entries.
  EXPECT_TRUE(table.Open(FFmpegSymbolTable::MODE_AUTO, ""));
  EXPECT_EQ(NullEntries(table), FilterEntries());
  EXPECT_TRUE(table.Open(FFmpegSymbolTable::MODE_AUTO, "no such library"));
  EXPECT_EQ(NullEntries(table), FilterEntries());
  ASSERT_TRUE(table.OpenFilterLibrary(ZVMAF_FFMPEG_FILTER_LIBRARY));
  EXPECT_TRUE(NullEntries(table).empty());
  // Bound already: the library is not opened again.
  zvmaf::LibraryHandle* const handle = table.filterLibraryHandle_;
  EXPECT_TRUE(table.OpenFilterLibrary("no such library"));
  EXPECT_EQ(table.filterLibraryHandle_, handle);
  table.Close();
  EXPECT_EQ(NullEntries(table).size(), 369u);
  EXPECT_EQ(table.mode_, 0u);
  EXPECT_EQ(table.filterLibraryHandle_, nullptr);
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
    EXPECT_EQ(NullEntries(table).size(), 369u);
    EXPECT_EQ(table.mode_, 0u);
    EXPECT_EQ(table.libraryHandle_, nullptr);
  }
}

TEST(FFmpegSymbolTable, FailedFilterLibraryLeavesTheFilterEntriesNullAndTheRestBound) {
  struct Case {
    const char* library;
    std::vector<std::string> reports;
  };
  // libavutil opens but holds no filter entry.
  const Case cases[] = {
      {"/nonexistent/" ZVMAF_FFMPEG_FILTER_LIBRARY,
       {"Opening Library '/nonexistent/" ZVMAF_FFMPEG_FILTER_LIBRARY "'",
        "Unable to Load the Filter Library '/nonexistent/" ZVMAF_FFMPEG_FILTER_LIBRARY "'"}},
      {"libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
       {"Loading Symbol 'avfilter_version' from the Filter Library 'libavutil.so."}},
  };
  for (const Case& c : cases) {
    FFmpegSymbolTable table;
    ASSERT_TRUE(table.Open(FFmpegSymbolTable::MODE_AUTO, ""));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(table.OpenFilterLibrary(c.library)) << c.library;
    const std::string err = testing::internal::GetCapturedStderr();
    for (const std::string& report : c.reports) {
      EXPECT_NE(err.find(report), std::string::npos) << err;
    }
    EXPECT_EQ(NullEntries(table), FilterEntries());
    EXPECT_EQ(table.filterLibraryHandle_, nullptr);
    EXPECT_EQ(table.mode_, zvmaf::LOADER_MODE_AUTO);
  }
}

// Many threads building their first filter graph at once: one of them opens the library and
// binds the entries, the others wait and see them bound; a library that cannot be opened is
// tried and reported once.
TEST(FFmpegFilterLoader, ManyThreadsBindTheFilterEntriesOnce) {
  struct Case {
    const char* library;
    zvmaf::Status status;
    size_t reports;
  };
  const Case cases[] = {
      {ZVMAF_FFMPEG_FILTER_LIBRARY, zvmaf::STATUS_SUCCESS, 0},
      {"/nonexistent/" ZVMAF_FFMPEG_FILTER_LIBRARY, zvmaf::STATUS_LIBRARY_ERROR, 1},
  };
  for (const Case& c : cases) {
    FFmpegSymbolTable table;
    ASSERT_TRUE(table.Open(FFmpegSymbolTable::MODE_AUTO, ""));
    zvmaf::FFMPEG::FilterSymbolLoader loader(c.library);
    constexpr int kThreads = 8;
    std::vector<zvmaf::Status> statuses(kThreads, zvmaf::STATUS_UNINITIALIZED);
    std::vector<decltype(table.avfilter_graph_alloc)> seen(kThreads, nullptr);
    std::atomic<bool> go{false};
    testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        while (!go.load()) std::this_thread::yield();
        statuses[t] = loader.Load(table);
        seen[t] = table.avfilter_graph_alloc;
      });
    }
    go = true;
    for (std::thread& thread : threads) thread.join();
    const std::string err = testing::internal::GetCapturedStderr();

    size_t reports = 0;
    for (size_t at = err.find("Unable to Load the Filter Library"); at != std::string::npos;
         at = err.find("Unable to Load the Filter Library", at + 1)) {
      ++reports;
    }
    EXPECT_EQ(reports, c.reports) << err;
    for (int t = 0; t < kThreads; ++t) {
      EXPECT_EQ(statuses[t], c.status) << c.library;
      EXPECT_EQ(seen[t], table.avfilter_graph_alloc);
    }
    EXPECT_EQ(table.FilterSymbolsAreBound(), c.status == zvmaf::STATUS_SUCCESS);
    EXPECT_EQ(loader.Load(table), c.status);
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
