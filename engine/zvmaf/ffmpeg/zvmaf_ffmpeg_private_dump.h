// Diagnostic dumps of FFmpeg structures: text dumps of packet side data, codec parameters,
// packets, programs, streams and format contexts shaped by a DebugParams record (the dumps of
// containers nest the dumps of what they hold), printouts of codec descriptors, codec
// parameters, codecs and codec contexts to a C stream, one labelled line per field, and the
// text of an FFmpeg send or receive result for the decoder driver's log.
//
// Every structure pointer may be null. The dumps read without locks: the caller makes sure
// nothing changes the structure meanwhile. A format context's URL is masked (its secrets
// blanked) before it is written.
#pragma once

#include <cstdio>
#include <ostream>
#include <string>

#include "zvmaf/ffmpeg/zvmaf_ffmpeg_libav.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_helpers.h"

namespace zvmaf {
namespace FFMPEG {
namespace Private {

std::ostream& AVPacketSideDataToString(std::ostream& out, const AVPacketSideData* sideData, int count,
                                       const DebugParams& params);
std::ostream& AVCodecParametersToString(std::ostream& out, const AVCodecParameters* parameters,
                                        const DebugParams& params);
std::ostream& AVPacketToString(std::ostream& out, const AVPacket* packet, const DebugParams& params);
std::ostream& AVProgramToString(std::ostream& out, const AVProgram* program, const DebugParams& params);
// A stream alone; inside a format-context dump its side record fields come along.
std::ostream& AVStreamToString(std::ostream& out, const AVStream* stream, const DebugParams& params);
std::ostream& AVFormatContextToString(std::ostream& out, const AVFormatContext* context, const DebugParams& params);

// A 32-bit value as eight upper-case hexadecimal digits.
std::string Hex8(uint32_t value);

// The same dumps into a text (replacing what it held).
void AVPacketSideDataToString(std::string& text, const AVPacketSideData* sideData, int count,
                              const DebugParams& params);
void AVCodecParametersToString(std::string& text, const AVCodecParameters* parameters, const DebugParams& params);
void AVPacketToString(std::string& text, const AVPacket* packet, const DebugParams& params);
void AVProgramToString(std::string& text, const AVProgram* program, const DebugParams& params);
void AVStreamToString(std::string& text, const AVStream* stream, const DebugParams& params);
void AVFormatContextToString(std::string& text, const AVFormatContext* context, const DebugParams& params);

// A null stream means standard output; each line is preceded by `lineStart` ("\n" when
// null). The result is the stream's flush result.
int PrintAVCodecDescriptor(FILE* stream, const AVCodecDescriptor* descriptor, const char* prefix,
                           const char* lineStart, const char* suffix);
int PrintAVCodecParameters(FILE* stream, const AVCodecParameters* parameters, const char* prefix,
                           const char* lineStart, const char* suffix);
void PrintAVCodec(FILE* stream, const AVCodec* codec, const char* prefix, const char* lineStart, const char* suffix);
int PrintAVCodecContext(FILE* stream, const AVCodecContext* context, const char* prefix, const char* lineStart,
                        const char* suffix);

// "Result=0 SUCCESS", "Result=-11 EAGAIN", "Result=<n> EOF", "Result=-22 EINVAL", or the
// number and " ERROR: " with FFmpeg's text of it.
std::string AVResultToString(int result);
void AVResultToString(std::string& text, int result);

}  // namespace Private
}  // namespace FFMPEG
}  // namespace zvmaf
