// The library reports and format lists against the ffmpeg program of the same FFmpeg
// build: running versions, configuration and the demuxer and muxer lists (which ffmpeg
// prints with the devices of libavdevice, which the engine does not link).
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/zvmaf_common.pb.h"
#include "ffmpeg/zvmaf_ffmpeg.pb.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_formats.h"
#include "zvmaf_command.h"

namespace {

// getline drops the line break and gives no extra entry for a final one, so "a\nb\n" yields two
// lines. Blank lines inside the text are kept. The exact line counts asserted below depend on
// both.
std::vector<std::string> ListingLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Name to long name of the formats in a listing of `ffmpeg -demuxers` and its siblings.
std::map<std::string, std::string> ListedFormats(const std::string& option) {
  const zvmaf_test::CommandResult result = zvmaf_test::RunCommand("ffmpeg -hide_banner " + option);
  EXPECT_EQ(result.exitCode, 0);
  std::map<std::string, std::string> formats;
  // The legend above the " --" row has the same column layout as the entries and would parse as
  // formats, so nothing counts until that row is seen. The match is exact: with another separator
  // the map stays empty.
  bool body = false;
  for (const std::string& line : ListingLines(result.out)) {
    if (line == " --") {
      body = true;
      continue;
    }
    // At least one character must follow the four flag columns. This also keeps substr(4) within
    // the line, which would otherwise throw on a shorter one.
    if (!body || line.size() < 5) continue;
    // In " D  matroska,webm   Matroska / WebM" the first four columns are flags. Extraction stops
    // at the next space, so the comma-joined name stays one key and the rest of the line is the
    // long name.
    std::istringstream in(line.substr(4));
    std::string name;
    in >> name;
    std::string longName;
    std::getline(in, longName);
    // The rest still carries the column padding. An entry without a long name gives npos, which
    // becomes an empty string because substr(npos) would throw.
    const size_t start = longName.find_first_not_of(' ');
    formats[name] = start == std::string::npos ? "" : longName.substr(start);
  }
  return formats;
}

// Works on its own copy and runs ffmpeg a second time. Entries are removed by name alone, and
// erasing a device that is not in the map does nothing, so one device listing serves demuxers and
// muxers alike.
std::map<std::string, std::string> WithoutDevices(std::map<std::string, std::string> formats) {
  for (const auto& device : ListedFormats("-devices")) formats.erase(device.first);
  return formats;
}

// ffmpeg lists a name once, with the first format of that name (the Matroska muxer has an
// audio-only twin of the same name).
std::map<std::string, std::string> ToMap(const zvmaf::ffmpeg::proto::FormatList& list) {
  std::map<std::string, std::string> formats;
  // emplace leaves an existing entry alone, which makes the first format of a name win. Assigning
  // through operator[] would keep the last one.
  for (const auto& item : list.format()) formats.emplace(item.short_name(), item.long_name());
  return formats;
}

TEST(FFmpegReports, VersionReportMatchesHeadersAndTheRunningLibraries) {
  std::string text = "old";
  ASSERT_TRUE(zvmaf::FFMPEG::GetLibraryVersion(text));
  const std::vector<std::string> lines = ListingLines(text);
  ASSERT_EQ(lines.size(), 14u) << text;
  EXPECT_EQ(lines[0], "ZVMAF:FFMPEG:FFMPEG Library Build Version:");
  EXPECT_EQ(lines[1], "    AVUtilities Version: " AV_STRINGIFY(LIBAVUTIL_VERSION));
  EXPECT_EQ(lines[2], "    AVFormat    Version: " AV_STRINGIFY(LIBAVFORMAT_VERSION));
  EXPECT_EQ(lines[7], "ZVMAF:FFMPEG:FFMPEG Library Running Version:");

  // ffmpeg -version: "libavutil      57. 28.100 / 57. 28.100", the running version last.
  const zvmaf_test::CommandResult version = zvmaf_test::RunCommand("ffmpeg -version");
  ASSERT_EQ(version.exitCode, 0);
  std::map<std::string, std::string> running;
  std::string configuration;
  for (const std::string& line : ListingLines(version.out)) {
    if (line.rfind("configuration: ", 0) == 0) configuration = line.substr(15);
    const size_t slash = line.find(" / ");
    // Only rows such as "libavutil ... / ..." carry versions; the compiler and configuration rows
    // fall out here.
    if (line.rfind("lib", 0) != 0 || slash == std::string::npos) continue;
    std::string value = line.substr(slash + 3);
    // ffmpeg pads the version parts, so "57. 28.100" has to become "57.28.100" to equal the
    // report's dotted form.
    value.erase(std::remove(value.begin(), value.end(), ' '), value.end());
    running[line.substr(0, line.find(' '))] = value;
  }
  const char* const libraries[] = {"libavutil", "libavformat", "libavcodec", "libavfilter", "libswscale",
                                   "libswresample"};
  for (size_t i = 0; i < 6; ++i) {
    const std::string& line = lines[8 + i];
    // The label takes 25 characters: four of indent and 21 for "AVUtilities Version: ". It must be
    // the same in both blocks, and the version starts right after it.
    EXPECT_EQ(line.substr(0, 25), lines[1 + i].substr(0, 25));
    // A library that ffmpeg did not print is looked up as an empty string, so it shows up as a
    // mismatch.
    EXPECT_EQ(line.substr(25), running[libraries[i]]) << libraries[i];
  }

  std::string built;
  ASSERT_TRUE(zvmaf::FFMPEG::GetLibraryBuildConfiguration(built));
  EXPECT_EQ(" " + built, " " + configuration);
}

TEST(FFmpegReports, PrintsGoToTheGivenStreamOrStandardOutput) {
  testing::internal::CaptureStdout();
  // A null stream means standard output, which the captured text proves. Each capture has to be
  // fetched before the next one starts.
  EXPECT_TRUE(zvmaf::FFMPEG::PrintLibraryLicense(nullptr));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("ZVMAF:FFMPEG: Library License:\n    ", 0), 0u) << out;
  // "LGPL" contains "GPL" too, so builds under either licence pass.
  EXPECT_NE(out.find("GPL"), std::string::npos);

  testing::internal::CaptureStdout();
  EXPECT_TRUE(zvmaf::FFMPEG::PrintLibraryBuildConfiguration(stdout));
  EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("ZVMAF:FFMPEG: Build Configuration:\n    --", 0), 0u);
}

TEST(FFmpegReports, BuildConstantsAndSmallServices) {
  EXPECT_EQ(zvmaf::FFMPEG::GetBuildProfile(), zvmaf::FFMPEG::BUILD_PROFILE_FULL);
  EXPECT_EQ(zvmaf::FFMPEG::GetLoaderMode(), zvmaf::LOADER_MODE_AUTO);
  EXPECT_STREQ(zvmaf::FFMPEG::BuildProfileToString(0), "UNSET");
  // A four-letter literal is a single int whose value the compiler defines, so the test and the
  // library have to be built with compilers that pack it alike.
  EXPECT_STREQ(zvmaf::FFMPEG::BuildProfileToString('ADEC'), "ADEC");
  EXPECT_STREQ(zvmaf::FFMPEG::BuildProfileToString('FULL'), "FULL");
  testing::internal::CaptureStderr();
  EXPECT_STREQ(zvmaf::FFMPEG::BuildProfileToString('ABCD'), "UNKNOWN");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("BuildProfileToString(): FIX ME!"), std::string::npos);
  EXPECT_EQ(zvmaf::FFMPEG::GetInputBufferPaddingSize(), 64);

  zvmaf::Quotient reduced;
  // Nonzero is the expected result for an exact reduction: 6/4 divides by 2 to 3/2, while
  // 30000/1001 has no common factor and comes back unchanged.
  EXPECT_NE(zvmaf::FFMPEG::ReduceQuotient(reduced, zvmaf::Quotient(6, 4)), 0);
  EXPECT_TRUE(reduced.IsEqual(3, 2));
  EXPECT_NE(zvmaf::FFMPEG::ReduceQuotient(reduced, 30000, 1001), 0);
  EXPECT_TRUE(reduced.IsEqual(30000, 1001));
}

TEST(FFmpegFormatLists, EqualWhatFFmpegListsWithoutItsDevices) {
  zvmaf::ffmpeg::proto::FormatList inputs;
  ASSERT_EQ(zvmaf::FFMPEG::GetInputFormatList(&inputs), 1);
  // Both sides are maps sorted by name, so the order of the lists is not compared, but a differing
  // long name fails.
  EXPECT_EQ(ToMap(inputs), WithoutDevices(ListedFormats("-demuxers")));
  zvmaf::ffmpeg::proto::FormatList outputs;
  ASSERT_EQ(zvmaf::FFMPEG::GetOutputFormatList(&outputs), 1);
  EXPECT_EQ(ToMap(outputs), WithoutDevices(ListedFormats("-muxers")));

  std::string text;
  ASSERT_EQ(zvmaf::FFMPEG::GetOutputFormatList(text), 1);
  const std::vector<std::string> lines = ListingLines(text);
  // One heading plus a row per format. The count comes from the list and not from its map, since
  // formats sharing a name each have a row.
  ASSERT_EQ(lines.size(), static_cast<size_t>(outputs.format_size()) + 1);
  EXPECT_EQ(lines[0], "ZVMAF::FFMPEG::PRIVATE: FMPEG Output Format List:");
  EXPECT_EQ(lines[1], "    0: '" + outputs.format(0).short_name() + "' '" + outputs.format(0).long_name() + "'");
}

TEST(FFmpegFormatLists, WithoutTheIterationEntryTheListIsEmpty) {
  // The table is process-wide: restore the entry before any assertion can leave early.
  const auto iterate = zvmaf::FFMPEG::ffmpeg.av_demuxer_iterate;
  zvmaf::FFMPEG::ffmpeg.av_demuxer_iterate = nullptr;
  zvmaf::ffmpeg::proto::FormatList list;
  // The failing call must also clear what the list held before.
  list.add_format()->set_short_name("stale");
  testing::internal::CaptureStderr();
  const int result = zvmaf::FFMPEG::GetInputFormatList(&list);
  std::string text;
  const int textResult = zvmaf::FFMPEG::GetInputFormatList(text);
  const std::string err = testing::internal::GetCapturedStderr();
  zvmaf::FFMPEG::ffmpeg.av_demuxer_iterate = iterate;

  EXPECT_EQ(result, 0);
  EXPECT_EQ(list.format_size(), 0);
  EXPECT_EQ(textResult, 0);
  // The text form still writes its heading when no format can be read.
  EXPECT_EQ(text, "ZVMAF::FFMPEG::PRIVATE: FMPEG Input Format List:\n");
  EXPECT_NE(err.find("GetInputFormatList(): Unable to Load FFMPEG Library.\n"), std::string::npos);
}

TEST(FFmpegDictionary, CopiesEntriesInOrderSkippingEmptyKeys) {
  AVDictionary* dictionary = nullptr;
  av_dict_set(&dictionary, "a", "1", 0);
  // An empty value does not drop the entry: the pair is expected with its key and with the value
  // left unset.
  av_dict_set(&dictionary, "empty", "", 0);
  av_dict_set(&dictionary, "b", "2", 0);
  zvmaf::proto::KeyValuePairs pairs;
  pairs.add_kvpair()->set_key("stale");
  EXPECT_EQ(zvmaf::FFMPEG::Private::AVDictionaryToKeyValuePairs(dictionary, &pairs), zvmaf::STATUS_SUCCESS);
  ASSERT_EQ(pairs.kvpair_size(), 3);
  EXPECT_EQ(pairs.kvpair(0).key(), "a");
  EXPECT_EQ(pairs.kvpair(0).value(), "1");
  EXPECT_EQ(pairs.kvpair(1).key(), "empty");
  EXPECT_FALSE(pairs.kvpair(1).has_value());
  EXPECT_EQ(pairs.kvpair(2).key(), "b");
  av_dict_free(&dictionary);

  // A null dictionary counts as an empty one, so the call succeeds and clears the three pairs from
  // before. Only a null destination is an error.
  EXPECT_EQ(zvmaf::FFMPEG::Private::AVDictionaryToKeyValuePairs(nullptr, &pairs), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(pairs.kvpair_size(), 0);
  EXPECT_EQ(zvmaf::FFMPEG::Private::AVDictionaryToKeyValuePairs(nullptr, nullptr),
            zvmaf::STATUS_NULL_POINTER_DEREFERENCE);
}

TEST(FFmpegTimeConversion, TruncatesAndKeepsNoTimeApart) {
  using zvmaf::FFMPEG::Private::AVTimeToMilliseconds;
  using zvmaf::FFMPEG::Private::TimeStampToAVTime;
  // 90000 ticks of 1/90000 s are one second, hence 90000 in a 1/90000 time base and 1000 in
  // milliseconds.
  const zvmaf::TimeStamp second(90000, 1, 90000);
  EXPECT_EQ(TimeStampToAVTime(second, AVRational{1, 90000}), 90000);
  EXPECT_EQ(TimeStampToAVTime(second, AVRational{1, 1000}), 1000);
  EXPECT_EQ(TimeStampToAVTime(second, AVRational{0, 0}), AV_NOPTS_VALUE);
  EXPECT_EQ(TimeStampToAVTime(zvmaf::TimeStamp(90000, 0, 0), AVRational{1, 1000}), AV_NOPTS_VALUE);
  // The engine's invalid stamp is INT64_MIN+1, FFmpeg's no-time INT64_MIN: never mixed up.
  EXPECT_EQ(TimeStampToAVTime(zvmaf::TimeStamp(), AVRational{1, 1000}), AV_NOPTS_VALUE);
  // -1001/30000 s is about -33.37 ms. Truncation goes toward zero and gives -33, where rounding
  // down would give -34.
  EXPECT_EQ(TimeStampToAVTime(zvmaf::TimeStamp(-1001, 1, 30000), AVRational{1, 1000}), -33);

  EXPECT_EQ(AVTimeToMilliseconds(1001, AVRational{1, 30000}), 33);
  EXPECT_EQ(AVTimeToMilliseconds(-1001, AVRational{1, 30000}), -33);
  EXPECT_EQ(AVTimeToMilliseconds(AV_NOPTS_VALUE, AVRational{1, 90000}), AV_NOPTS_VALUE);
  // Both invalid values, INT64_MIN and INT64_MIN + 1, come out as AV_NOPTS_VALUE and are never
  // scaled as times.
  EXPECT_EQ(AVTimeToMilliseconds(INT64_MIN + 1, AVRational{1, 90000}), AV_NOPTS_VALUE);
  EXPECT_EQ(AVTimeToMilliseconds(90000, AVRational{0, 0}), AV_NOPTS_VALUE);
}

}  // namespace
