// The decoder layers' debug trace: switched off, no file and no text; switched on, a report
// file (and the raw file only on request) that a second open without reopen keeps.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zvmaf/ffmpeg/zvmaf_ffmpeg_decoder_debug.h"

namespace {

using zvmaf::FFMPEG::DeCoderDebugSampleWriterHelper;

// Runs the trace helper twice against real files in /tmp, once inactive and once active, and
// judges it by the directory listing and the report's text. The process id in the file prefix
// keeps concurrent runs apart, while the endings off-, on- and again- tell which open made a file.
// Each helper lives in a block of its own, because the listing and the reading have to come after
// it is destroyed. A folder that cannot be opened lists as empty, just like one without a match.
std::vector<std::string> FilesStartingWith(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      // Searching backwards from position 0 can only match at the very start, so this is a prefix
      // test.
      if (name.rfind(prefix, 0) == 0) names.push_back(folder + "/" + name);
    }
    ::closedir(dir);
  }
  return names;
}

TEST(DeCoderDebugTrace, OffWritesNothingOnWritesTheReportAndKeepsItWithoutReopen) {
  const std::string folder = "/tmp";
  const std::string prefix = "zvmaf-debug-test-" + std::to_string(::getpid()) + "-";
  {
    DeCoderDebugSampleWriterHelper trace;
    DeCoderDebugSampleWriterHelper::OpenParams params;
    params.name = "ZVDeCoder1";
    params.filePrefix = folder + "/" + prefix + "off-";
    trace.OpenDebugHelper(params);
    EXPECT_FALSE(trace.HasDebugWriter());
    trace.DebugPrintf("never %d\n", 1);
  }
  EXPECT_TRUE(FilesStartingWith(folder, prefix + "off-").empty());

  std::string report;
  {
    DeCoderDebugSampleWriterHelper trace;
    DeCoderDebugSampleWriterHelper::OpenParams params;
    params.active = true;
    params.name = "ZVDeCoder2";
    params.filePrefix = folder + "/" + prefix + "on-";
    trace.OpenDebugHelper(params);
    ASSERT_TRUE(trace.HasDebugWriter());
    // Taken before the second open, so that the name can be compared after it.
    report = trace.GetDebugReportFileName();
    // Opened before and no reopen: the same file stays.
    params.filePrefix = folder + "/" + prefix + "again-";
    trace.OpenDebugHelper(params);
    EXPECT_EQ(trace.GetDebugReportFileName(), report);
    trace.DebugPrintf("DECODER STATUS=%s\n", "SUCCESS");
    trace.DebugDump("abc", 3);
  }
  const std::vector<std::string> files = FilesStartingWith(folder, prefix + "on-");
  // Exactly one file also shows that no raw file was made beside the report. It has to be an
  // ASSERT, as files[0] is read next.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], report);
  EXPECT_EQ(report.substr(report.size() - 4), ".txt");
  EXPECT_TRUE(FilesStartingWith(folder, prefix + "again-").empty());
  std::ifstream in(report);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.rfind("ZVDeCoder2: Initialized: ", 0), 0u) << text;
  EXPECT_NE(text.find("DECODER STATUS=SUCCESS\n    Size=3 CRC:0x"), std::string::npos) << text;
  // This line is looked for only now because the helper has to be gone before it is in the file.
  EXPECT_NE(text.find("\nZVDeCoder2: UnInitialized: "), std::string::npos) << text;
  for (const std::string& file : files) std::remove(file.c_str());
}

}  // namespace
