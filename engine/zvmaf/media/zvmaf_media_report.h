// The media component's line for a sample type it does not handle.
#pragma once

#include <cstdint>

namespace zvmaf {
namespace media {

// `format` with the full name of the sample type as its one "%s".
void PrintUnsupportedSampleType(const char* function, const char* format, int32_t sampleType);

}  // namespace media
}  // namespace zvmaf
