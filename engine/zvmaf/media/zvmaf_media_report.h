// Error lines of the media component that name the operation they report for, which is not
// always the function that prints them (a helper shared by several operations).
#pragma once

#include <cstdint>
#include <cstdio>

// "ERROR:file:line:function(): message" on standard error, with the given function name.
#define ZVMAF_MEDIA_ERROR_AS(function, ...)                                         \
  do {                                                                              \
    std::fprintf(stderr, "ERROR:%s:%d:%s(): ", __FILE__, __LINE__, (function));     \
    std::fprintf(stderr, __VA_ARGS__);                                              \
    std::fflush(stderr);                                                            \
  } while (0)

namespace zvmaf {
namespace media {

// `format` with the full name of the sample type as its one "%s".
void PrintUnsupportedSampleType(const char* function, const char* format, int32_t sampleType);

}  // namespace media
}  // namespace zvmaf
