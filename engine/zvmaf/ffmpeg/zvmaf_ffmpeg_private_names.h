// Debug texts for FFmpeg values: the name of a value of an FFmpeg enumeration, the names of
// the bits set in an FFmpeg flag word, time stamps, rationals, channel layouts and
// dictionaries. Names are FFmpeg's identifiers without their prefix (AV_DISCARD_NONKEY is
// "NONKEY"), with the numbering of libavcodec 61 and libavutil 59 and the FFmpeg build's own
// values; a value without a name gives "INVALID", an unnamed bit is left out.
//
// Enumeration names are static texts, never null. A flag text lists the names of the set
// bits from bit 0 upwards joined by "|". No function here changes any state.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "zvmaf/ffmpeg/zvmaf_ffmpeg_libav.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_helpers.h"

// The enumerations by function name and the width of the value they take.
#define ZVMAF_FFMPEG_ENUM_NAMES(X)                    \
  X(AVActiveFormatDescriptionToString, int32_t)       \
  X(AVAudioServiceTypeToString, int32_t)              \
  X(AVDiscardToString, int32_t)                       \
  X(AVDurationEstimationMethodToString, int32_t)      \
  X(AVFieldOrderToString, int32_t)                    \
  X(AVFrameSideDataTypeToString, int32_t)             \
  X(AVIODirEntryTypeToString, int32_t)                \
  X(AVIODataMarkerTypeToString, int32_t)              \
  X(AVPacketSideDataTypeToString, int32_t)            \
  X(AVPictureStructureToString, int32_t)              \
  X(AVStreamParseTypeToString, int32_t)               \
  X(AVTimebaseSourceToString, int32_t)                \
  X(AvoidNegativeTSToString, int64_t)                 \
  X(PTSWrapBehaviorToString, int64_t)                 \
  X(CompareFunctionToString, int64_t)                 \
  X(StrictStdComplianceToString, int64_t)             \
  X(AVChannelToString, int32_t)                       \
  X(AVChannelOrderToString, int32_t)

// The flag words by function name and the width of the word.
#define ZVMAF_FFMPEG_FLAG_NAMES(X)            \
  X(ChannelMaskToString, uint64_t)            \
  X(CodecDebugFlagsToString, uint32_t)        \
  X(ErrorConcealmentFlagsToString, uint32_t)  \
  X(WorkaroundBugsFlagsToString, uint32_t)    \
  X(DecodeErrorFlagsToString, uint32_t)       \
  X(CodecPropertiesFlagsToString, uint32_t)   \
  X(StreamEventFlagsToString, uint32_t)       \
  X(SeekFlagsToString, uint32_t)              \
  X(IOSeekableFlagsToString, uint32_t)        \
  X(IOFlagsToString, uint32_t)                \
  X(IndexEntryFlagsToString, uint32_t)        \
  X(HWAccelFlagsToString, uint32_t)           \
  X(FormatFlagsToString, uint32_t)            \
  X(FrameFlagsToString, uint32_t)             \
  X(MultipleFlagToString, uint32_t)           \
  X(FormatContextFlagsToString, uint32_t)     \
  X(FormatEventFlagsToString, uint32_t)       \
  X(FormatDebugFlagsToString, uint32_t)       \
  X(FormatContextCtxFlagsToString, uint32_t)  \
  X(DispositionFlagsToString, uint32_t)       \
  X(HWConfigMethodsToString, uint32_t)        \
  X(ExportSideDataFlagsToString, uint32_t)    \
  X(CodecFlags2ToString, uint32_t)            \
  X(CodecFlagsToString, uint32_t)             \
  X(CodecCapabilitiesToString, uint32_t)      \
  X(CodecDescriptorPropsToString, uint32_t)   \
  X(PacketFlagsToString, uint32_t)            \
  X(GetBufferFlagsToString, uint32_t)         \
  X(ParamChangeFlagsToString, uint32_t)       \
  X(DictionaryFlagsToString, uint32_t)        \
  X(GetEncodeBufferFlagsToString, uint32_t)

namespace zvmaf {
namespace FFMPEG {
namespace Private {

#define ZVMAF_FFMPEG_DECLARE_ENUM_(function, type) const char* function(type value);
ZVMAF_FFMPEG_ENUM_NAMES(ZVMAF_FFMPEG_DECLARE_ENUM_)
#undef ZVMAF_FFMPEG_DECLARE_ENUM_

#define ZVMAF_FFMPEG_DECLARE_FLAGS_(function, type) \
  void function(std::string& text, type flags);     \
  std::string function(type flags);
ZVMAF_FFMPEG_FLAG_NAMES(ZVMAF_FFMPEG_DECLARE_FLAGS_)
#undef ZVMAF_FFMPEG_DECLARE_FLAGS_

// Also 1000, the build's KLV media type; any other unnamed value prints "FIXME".
const char* AVMediaTypeToString(int32_t mediaType);
// The native layout of exactly this mask ("STEREO"), "INVALID" for any other mask.
const char* ChannelLayoutMaskToString(uint64_t mask);

// "NOPTS" for AV_NOPTS_VALUE, else the number.
void TimeStampValueToString(std::string& text, int64_t value);
std::string TimeStampValueToString(int64_t value);
// FFmpeg's seconds text of the stamp; empty for a null time base.
void TimeStampSecondsToString(std::string& text, int64_t value, const AVRational* timeBase);
void TimeStampSecondsToString(std::string& text, int64_t value, const AVRational& timeBase);
std::string TimeStampSecondsToString(int64_t value, const AVRational* timeBase);
std::string TimeStampSecondsToString(int64_t value, const AVRational& timeBase);

// Formats of TimeStampWithBaseToString: the seconds alone, with the ticks, or with the ticks
// and the time base.
constexpr int TIMESTAMP_FORMAT_SECONDS = 1;
constexpr int TIMESTAMP_FORMAT_TICKS_SECONDS = 2;
constexpr int TIMESTAMP_FORMAT_TICKS_BASE_SECONDS = 3;
// The seconds with two decimals ("90000(1.00S)" in format 2); `defaultText` (or an empty
// text when null) for no time base or no time.
void TimeStampWithBaseToString(std::string& text, int64_t ticks, const AVRational* timeBase, int format,
                               const char* defaultText);
void TimeStampWithBaseToString(std::string& text, int64_t ticks, const AVRational& timeBase, int format,
                               const char* defaultText);
std::string TimeStampWithBaseToString(int64_t ticks, const AVRational* timeBase, int format, const char* defaultText);

// numerator, separator, denominator; empty for a null rational.
void AVRationalToString(std::string& text, const AVRational* rational, const char* separator);
void AVRationalToString(std::string& text, const AVRational& rational, const char* separator);
std::string AVRationalToString(const AVRational* rational, const char* separator);
std::string AVRationalToString(const AVRational& rational, const char* separator);

// FFmpeg's description of the layout; true when it is not empty.
bool AVChannelLayoutDescription(std::string& text, const AVChannelLayout* layout);
bool AVChannelLayoutDescription(std::string& text, const AVChannelLayout& layout);
std::string AVChannelLayoutDescription(const AVChannelLayout* layout);
std::string AVChannelLayoutDescription(const AVChannelLayout& layout);

// One line per entry in FFmpeg's order, shaped by `params`.
std::ostream& AVDictionaryToString(std::ostream& out, const AVDictionary* dictionary, const DebugParams& params);
void AVDictionaryToString(std::string& text, const AVDictionary* dictionary, const DebugParams& params);

}  // namespace Private
}  // namespace FFMPEG
}  // namespace zvmaf
