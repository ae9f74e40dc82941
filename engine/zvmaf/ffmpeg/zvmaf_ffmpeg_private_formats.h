// FFmpeg values handed to the rest of the engine: the lists of input and output formats of
// the loaded build, an FFmpeg dictionary as key/value pairs, and time stamps between the
// engine's TimeStamp and ticks of an FFmpeg time base (both exact, both truncating).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "zvmaf/common/zvmaf_common_proto_fwd.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/common/zvmaf_timestamp.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_libav.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_proto_fwd.h"

namespace zvmaf {
namespace FFMPEG {
namespace Private {

// Every format in FFmpeg's order; 1 on success, 0 (with an empty list) on failure. The text
// form writes a heading and one line per format; the stream form prints that text.
int GetInputFormatList(::zvmaf::ffmpeg::proto::FormatList* list);
int GetInputFormatList(std::string& text);
int GetInputFormatList(FILE* stream);
int GetOutputFormatList(::zvmaf::ffmpeg::proto::FormatList* list);
int GetOutputFormatList(std::string& text);
int GetOutputFormatList(FILE* stream);

// Every entry with a non-empty key, in FFmpeg's order; an empty value leaves only the key.
// 0, -12 for a null target, -2000 when a pair cannot be stored.
Status AVDictionaryToKeyValuePairs(const AVDictionary* dictionary, ::zvmaf::proto::KeyValuePairs* pairs);

// The stamp in ticks of `timeBase`, AV_NOPTS_VALUE for an invalid stamp or base.
int64_t TimeStampToAVTime(const TimeStamp& timeStamp, const AVRational& timeBase);
// Ticks of `timeBase` in milliseconds, AV_NOPTS_VALUE when they are no time.
int64_t AVTimeToMilliseconds(int64_t ticks, const AVRational& timeBase);

}  // namespace Private
}  // namespace FFMPEG
}  // namespace zvmaf
