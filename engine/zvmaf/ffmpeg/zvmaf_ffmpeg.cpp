/*
 * Implements the public start-up, report and format-list calls as thin layers over the Private
 * functions and the shared entry-point table. The getters for version, configuration and licence
 * run the start-up themselves and then look at the table to see whether the library is there; the
 * Print functions format what those getters return. ReduceQuotient goes straight to the table and
 * runs no start-up, so the table has to be bound before it is called.
 */
#include "zvmaf/ffmpeg/zvmaf_ffmpeg.h"

#include <algorithm>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_formats.h"

namespace zvmaf {
namespace FFMPEG {

namespace {

constexpr char kReportTag[] = "ZVMAF:FFMPEG:";

// Labels and compiled-against versions, in report order.
struct LibraryLine {
  const char* label;
  const char* buildVersion;
  // Reads the table when called, not when the list is built, so entries bound later are seen. A
  // result of 0 stands for a library that is not available.
  unsigned (*runTimeVersion)();
};

const LibraryLine* LibraryLines(size_t& count) {
  // Static, so the returned pointer stays valid after the call; the count is taken from the array
  // and follows any line added.
  static const LibraryLine lines[] = {
      {"    AVUtilities Version: ", AV_STRINGIFY(LIBAVUTIL_VERSION), [] { return ffmpeg.avutil_version(); }},
      {"    AVFormat    Version: ", AV_STRINGIFY(LIBAVFORMAT_VERSION), [] { return ffmpeg.avformat_version(); }},
      {"    AVCodec     Version: ", AV_STRINGIFY(LIBAVCODEC_VERSION), [] { return ffmpeg.avcodec_version(); }},
      {"    AVFilter    Version: ", AV_STRINGIFY(LIBAVFILTER_VERSION), 
       // The filter library is opened at the first filter graph, or here.
       [] { return LoadFilterSymbols() == STATUS_SUCCESS ? ffmpeg.avfilter_version() : 0u; }},
      {"    SWScale     Version: ", AV_STRINGIFY(LIBSWSCALE_VERSION), [] { return ffmpeg.swscale_version(); }},
      {"    SWResample  Version: ", AV_STRINGIFY(LIBSWRESAMPLE_VERSION), [] { return ffmpeg.swresample_version(); }},
  };
  count = sizeof(lines) / sizeof(lines[0]);
  return lines;
}

}  // namespace

// The argument asks for the check of the run-time libavformat version against the one compiled in;
// a mismatch aborts the process instead of coming back as a status.
Status LibraryInit() { return Private::LibraryInit(true); }

void LibraryInitOrDie() {
  if (Private::LibraryInit(true) != STATUS_SUCCESS) {
    ZVMAF_ASSERT_FAILED("LibraryInit() == ::zvmaf::STATUS_SUCCESS");
  }
}

bool GetLibraryVersion(std::string& text) {
  // Cleared first and assigned only once the report is complete, so a false return leaves the text
  // empty.
  text.clear();
  (void)Private::LibraryInit(true);
  // The status of the start-up is dropped and the table asked instead. A failed open empties the
  // whole table, so one entry outside the filter group tells whether the library is loaded.
  if (ffmpeg.avutil_license == nullptr) {
    ZVMAF_ERROR_PRINTF("Unable to Load FFMPEG Library.\n");
    return false;
  }
  size_t count = 0;
  const LibraryLine* lines = LibraryLines(count);
  std::string report = std::string(kReportTag) + "FFMPEG Library Build Version:\n";
  for (size_t i = 0; i < count; ++i) {
    report += lines[i].label;
    report += lines[i].buildVersion;
    report += "\n";
  }
  report += std::string(kReportTag) + "FFMPEG Library Running Version:\n";
  for (size_t i = 0; i < count; ++i) {
    // For the filter line this call may load a library, and a failure there costs only that line:
    // it reads Unavailable and the report goes on.
    const unsigned version = lines[i].runTimeVersion();
    if (version == 0) {
      String::CatF(report, "%sUnavailable\n", lines[i].label);
      continue;
    }
    // The version is one packed number, major in the bits above 16 and then 8 bits each for minor
    // and micro: 0x3C0364 prints as 60.3.100.
    String::CatF(report, "%s%u.%u.%u\n", lines[i].label, AV_VERSION_MAJOR(version), AV_VERSION_MINOR(version),
                 AV_VERSION_MICRO(version));
  }
  text = report;
  return true;
}

bool GetLibraryBuildConfiguration(std::string& text) {
  text.clear();
  (void)Private::LibraryInit(true);
  if (ffmpeg.avutil_configuration == nullptr) {
    ZVMAF_ERROR_PRINTF("Unable to Load FFMPEG Library.\n");
    return false;
  }
  text = String::OrDefault(ffmpeg.avutil_configuration(), "");
  // An empty configuration counts as a failure too, even with the library loaded.
  return !text.empty();
}

bool GetLibraryLicense(std::string& text) {
  text.clear();
  (void)Private::LibraryInit(true);
  if (ffmpeg.avutil_license == nullptr) {
    ZVMAF_ERROR_PRINTF("Unable to Load FFMPEG Library.\n");
    return false;
  }
  text = String::OrDefault(ffmpeg.avutil_license(), "");
  return !text.empty();
}

// A null stream means stdout. After a failure the text is empty, so nothing is printed and only
// the result tells.
bool PrintLibraryVersion(FILE* stream) {
  FILE* out = stream != nullptr ? stream : stdout;
  std::string text;
  const bool result = GetLibraryVersion(text);
  std::fprintf(out, "%s", text.c_str());
  return result;
}

bool PrintLibraryBuildConfiguration(FILE* stream) {
  FILE* out = stream != nullptr ? stream : stdout;
  std::string text;
  const bool result = GetLibraryBuildConfiguration(text);
  // The heading is printed even when the getter failed, with an empty line of text under it.
  std::fprintf(out, "%s Build Configuration:\n    %s\n", kReportTag, text.c_str());
  return result;
}

bool PrintLibraryLicense(FILE* stream) {
  FILE* out = stream != nullptr ? stream : stdout;
  std::string text;
  const bool result = GetLibraryLicense(text);
  std::fprintf(out, "%s Library License:\n    %s\n", kReportTag, text.c_str());
  return result;
}

uint32_t GetBuildProfile() { return BUILD_PROFILE_FULL; }

uint32_t GetLoaderMode() { return GetBuildLoaderMode(); }

const char* BuildProfileToString(uint32_t profile) {
  switch (profile) {
    case BUILD_PROFILE_UNSET: return "UNSET";
    case BUILD_PROFILE_ADEC: return "ADEC";
    case BUILD_PROFILE_FULL: return "FULL";
    default: break;
  }
  ZVMAF_ERROR_PRINTF("FIX ME!\n");
  return "UNKNOWN";
}

// A constant from the libavcodec headers, so it needs neither the start-up nor a bound table.
int GetInputBufferPaddingSize() { return AV_INPUT_BUFFER_PADDING_SIZE; }

int ReduceQuotient(Quotient& result, int32_t numerator, int32_t denominator) {
  // The bound for both reduced terms. For positive input, reducing never makes a term larger, so
  // the result is exact: 1920/1080 has the bound 1920 and becomes 16/9, with 1 returned.
  const int64_t maximum = std::max(numerator, denominator);
  int reducedNumerator = 0;
  int reducedDenominator = 0;
  const int exact = ffmpeg.av_reduce(&reducedNumerator, &reducedDenominator, numerator, denominator, maximum);
  result.Set(reducedNumerator, reducedDenominator);
  return exact;
}

int ReduceQuotient(Quotient& result, const Quotient& quotient) {
  // Both terms are read and passed by value before the result is set, so result and quotient may
  // be the same object.
  return ReduceQuotient(result, quotient.GetNumerator(), quotient.GetDenominator());
}

int GetInputFormatList(::zvmaf::ffmpeg::proto::FormatList* list) { return Private::GetInputFormatList(list); }
int GetInputFormatList(std::string& text) { return Private::GetInputFormatList(text); }
int GetInputFormatList(FILE* stream) { return Private::GetInputFormatList(stream); }
int GetOutputFormatList(::zvmaf::ffmpeg::proto::FormatList* list) { return Private::GetOutputFormatList(list); }
int GetOutputFormatList(std::string& text) { return Private::GetOutputFormatList(text); }
int GetOutputFormatList(FILE* stream) { return Private::GetOutputFormatList(stream); }

}  // namespace FFMPEG
}  // namespace zvmaf
