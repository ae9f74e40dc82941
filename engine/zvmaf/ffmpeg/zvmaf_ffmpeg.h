// The engine's public FFmpeg interface: the library start-up that every component runs
// before its first FFmpeg work, and informational reports on the libraries in use (versions
// compiled against and running, build configuration, licence), the build profile and
// loader mode, and the format lists.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "zvmaf/common/zvmaf_quotient.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_proto_fwd.h"

namespace zvmaf {
namespace FFMPEG {

constexpr uint32_t BUILD_PROFILE_UNSET = 0;
constexpr uint32_t BUILD_PROFILE_ADEC = 'ADEC';
constexpr uint32_t BUILD_PROFILE_FULL = 'FULL';

// The start-up with the run-time version check: 0, or -3000 when FFmpeg could not be bound.
// A run-time libavformat of another version than the one built against stops the process.
Status LibraryInit();
// The same for callers that cannot do without FFmpeg: anything but 0 stops the process.
void LibraryInitOrDie();

// Fourteen lines: the versions compiled against, then the versions running.
bool GetLibraryVersion(std::string& text);
// FFmpeg's own configuration and licence texts; true when not empty.
bool GetLibraryBuildConfiguration(std::string& text);
bool GetLibraryLicense(std::string& text);
// The same texts printed to `stream`, standard output when null; the getter's result.
bool PrintLibraryVersion(FILE* stream);
bool PrintLibraryBuildConfiguration(FILE* stream);
bool PrintLibraryLicense(FILE* stream);

uint32_t GetBuildProfile();
uint32_t GetLoaderMode();
// "UNSET", "ADEC", "FULL"; "UNKNOWN" with a report for any other code.
const char* BuildProfileToString(uint32_t profile);

// The zero bytes FFmpeg wants behind decoder input.
int GetInputBufferPaddingSize();

// The reduced fraction into `result`; the result of av_reduce (non-zero when exact).
int ReduceQuotient(Quotient& result, const Quotient& quotient);
int ReduceQuotient(Quotient& result, int32_t numerator, int32_t denominator);

int GetInputFormatList(::zvmaf::ffmpeg::proto::FormatList* list);
int GetInputFormatList(std::string& text);
int GetInputFormatList(FILE* stream);
int GetOutputFormatList(::zvmaf::ffmpeg::proto::FormatList* list);
int GetOutputFormatList(std::string& text);
int GetOutputFormatList(FILE* stream);

}  // namespace FFMPEG
}  // namespace zvmaf
