/*
 * Turns FFmpeg enum values, flag words, time stamps, rationals, channel layouts and dictionaries
 * into text. Enum values go through FindName, which matches one whole value, and flag words go
 * through BitNames, which joins one name per set bit; two macros generate the public functions by
 * pairing a function name with its constant table. The remaining formatters are written out by
 * hand, with overloads that forward to one form taking a pointer and filling the caller's string
 * or stream. The tables are constant and the code shown keeps no state between calls.
 */
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_names.h"

#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_timestamp.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"

namespace zvmaf {
namespace FFMPEG {
namespace Private {

namespace {

// One whole value and its name. The value is a signed 64-bit integer so that negative enumerators
// such as -16 and channel masks up to 41 bits wide, 0x1F80003FFFF, fit the same type.
struct NameEntry {
  int64_t value;
  const char* name;
};

// The bit member is a position, not a mask: 3 stands for 1 << 3, which is 8. Only positions 0 to
// 63 can ever match, since BitNames tests no others.
struct BitName {
  int bit;
  const char* name;
};

// The table names matter: the macros below paste "k", the function name and "Names_" or "Bits_"
// together to find the table, so renaming a table or its function alone breaks the build. Gaps in
// the numbering are allowed; 12 has no row here and reads as "INVALID".
constexpr NameEntry kAVActiveFormatDescriptionToStringNames_[] = {
    {8, "SAME"}, {9, "4_3"}, {10, "16_9"}, {11, "14_9"}, {13, "4_3_SP_14_9"}, {14, "16_9_SP_14_9"}, {15, "SP_4_3"},
};
// NB is FFmpeg's count of the enumerators, not a service type, so its number moves when the
// enumeration grows.
constexpr NameEntry kAVAudioServiceTypeToStringNames_[] = {
    {0, "MAIN"}, {1, "EFFECTS"}, {2, "VISUALLY_IMPAIRED"}, {3, "HEARING_IMPAIRED"}, {4, "DIALOGUE"}, {5, "COMMENTARY"}, {6, "EMERGENCY"}, {7, "VOICE_OVER"}, {8, "KARAOKE"}, {9, "NB"},
};
// The values are spaced thresholds, but the lookup is exact: 20 gives "INVALID", not the nearest
// lower level. NONE is negative, which is why the value must stay signed on its way to FindName.
constexpr NameEntry kAVDiscardToStringNames_[] = {
    {-16, "NONE"}, {0, "DEFAULT"}, {8, "NONREF"}, {16, "BIDIR"}, {24, "NONINTRA"}, {32, "NONKEY"}, {48, "ALL"},
};
constexpr NameEntry kAVDurationEstimationMethodToStringNames_[] = {
    {0, "PTS"}, {1, "STREAM"}, {2, "BITRATE"},
};
// In the two-letter names the first letter is the field coded first and the second the field
// displayed first, so TB is top coded first and bottom displayed first.
constexpr NameEntry kAVFieldOrderToStringNames_[] = {
    {0, "UNKNOWN"}, {1, "PROGRESSIVE"}, {2, "TT"}, {3, "BB"}, {4, "TB"}, {5, "BT"},
};
// The numbering is not contiguous: it runs from 0 to 27 and resumes at 257. The table is searched
// by value, so the position of a row must not be taken for its number.
constexpr NameEntry kAVFrameSideDataTypeToStringNames_[] = {
    {0, "PANSCAN"}, {1, "A53_CC"}, {2, "STEREO3D"}, {3, "MATRIXENCODING"}, {4, "DOWNMIX_INFO"}, {5, "REPLAYGAIN"}, {6, "DISPLAYMATRIX"}, {7, "AFD"}, {8, "MOTION_VECTORS"}, {9, "SKIP_SAMPLES"}, {10, "AUDIO_SERVICE_TYPE"}, {11, "MASTERING_DISPLAY_METADATA"}, {12, "GOP_TIMECODE"}, {13, "SPHERICAL"}, {14, "CONTENT_LIGHT_LEVEL"}, {15, "ICC_PROFILE"}, {16, "S12M_TIMECODE"}, {17, "DYNAMIC_HDR_PLUS"}, {18, "REGIONS_OF_INTEREST"}, {19, "VIDEO_ENC_PARAMS"}, {20, "SEI_UNREGISTERED"}, {21, "FILM_GRAIN_PARAMS"}, {22, "DETECTION_BBOXES"}, {23, "DOVI_RPU_BUFFER"}, {24, "DOVI_METADATA"}, {25, "DYNAMIC_HDR_VIVID"}, {26, "AMBIENT_VIEWING_ENVIRONMENT"}, {27, "VIDEO_HINT"}, {257, "H264_T35_USERDATA"}, {258, "H264_UNREG_USERDATA"}, {259, "HEVC_T35_USERDATA"}, {260, "HEVC_UNREG_USERDATA"}, {261, "MPEG2_USERDATA"},
};
constexpr NameEntry kAVIODirEntryTypeToStringNames_[] = {
    {0, "UNKNOWN"}, {1, "BLOCK_DEVICE"}, {2, "CHARACTER_DEVICE"}, {3, "DIRECTORY"}, {4, "NAMED_PIPE"}, {5, "SYMBOLIC_LINK"}, {6, "SOCKET"}, {7, "FILE"}, {8, "SERVER"}, {9, "SHARE"}, {10, "WORKGROUP"},
};
constexpr NameEntry kAVIODataMarkerTypeToStringNames_[] = {
    {0, "HEADER"}, {1, "SYNC_POINT"}, {2, "BOUNDARY_POINT"}, {3, "UNKNOWN"}, {4, "TRAILER"}, {5, "FLUSH_POINT"},
};
constexpr NameEntry kAVPacketSideDataTypeToStringNames_[] = {
    {0, "PALETTE"}, {1, "NEW_EXTRADATA"}, {2, "PARAM_CHANGE"}, {3, "H263_MB_INFO"}, {4, "REPLAYGAIN"}, {5, "DISPLAYMATRIX"}, {6, "STEREO3D"}, {7, "AUDIO_SERVICE_TYPE"}, {8, "QUALITY_STATS"}, {9, "FALLBACK_TRACK"}, {10, "CPB_PROPERTIES"}, {11, "SKIP_SAMPLES"}, {12, "JP_DUALMONO"}, {13, "STRINGS_METADATA"}, {14, "SUBTITLE_POSITION"}, {15, "MATROSKA_BLOCKADDITIONAL"}, {16, "WEBVTT_IDENTIFIER"}, {17, "WEBVTT_SETTINGS"}, {18, "METADATA_UPDATE"}, {19, "MPEGTS_STREAM_ID"}, {20, "MASTERING_DISPLAY_METADATA"}, {21, "SPHERICAL"}, {22, "CONTENT_LIGHT_LEVEL"}, {23, "A53_CC"}, {24, "ENCRYPTION_INIT_INFO"}, {25, "ENCRYPTION_INFO"}, {26, "AFD"}, {27, "PRFT"}, {28, "ICC_PROFILE"}, {29, "DOVI_CONF"}, {30, "S12M_TIMECODE"}, {31, "DYNAMIC_HDR10_PLUS"}, {32, "IAMF_MIX_GAIN_PARAM"}, {33, "IAMF_DEMIXING_INFO_PARAM"}, {34, "IAMF_RECON_GAIN_INFO_PARAM"}, {35, "AMBIENT_VIEWING_ENVIRONMENT"}, {36, "FRAME_CROPPING"}, {37, "PICTURE_TYPE"}, {39, "NB"},
};
constexpr NameEntry kAVPictureStructureToStringNames_[] = {
    {0, "UNKNOWN"}, {1, "TOP_FIELD"}, {2, "BOTTOM_FIELD"}, {3, "FRAME"},
};
constexpr NameEntry kAVStreamParseTypeToStringNames_[] = {
    {0, "NONE"}, {1, "FULL"}, {2, "HEADERS"}, {3, "TIMESTAMPS"}, {4, "FULL_ONCE"}, {5, "FULL_RAW"},
};
constexpr NameEntry kAVTimebaseSourceToStringNames_[] = {
    {-1, "AUTO"}, {0, "DECODER"}, {1, "DEMUXER"}, {2, "R_FRAMERATE"},
};
constexpr NameEntry kAvoidNegativeTSToStringNames_[] = {
    {-1, "AUTO"}, {0, "DISABLED"}, {1, "MAKE_NON_NEGATIVE"}, {2, "MAKE_ZERO"},
};
constexpr NameEntry kPTSWrapBehaviorToStringNames_[] = {
    {-1, "SUB_OFFSET"}, {0, "IGNORE"}, {1, "ADD_OFFSET"},
};
constexpr NameEntry kCompareFunctionToStringNames_[] = {
    {0, "SAD"}, {1, "SSE"}, {2, "SATD"}, {3, "DCT"}, {4, "PSNR"}, {5, "BIT"}, {6, "RD"}, {7, "ZERO"}, {8, "VSAD"}, {9, "VSSE"}, {10, "NSSE"}, {11, "W53"}, {12, "W97"}, {13, "DCTMAX"}, {14, "DCT264"}, {15, "MEDIAN_SAD"}, {256, "CHROMA"},
};
constexpr NameEntry kStrictStdComplianceToStringNames_[] = {
    {-2, "EXPERIMENTAL"}, {-1, "UNOFFICIAL"}, {0, "NORMAL"}, {1, "STRICT"}, {2, "VERY_STRICT"},
};
// UNKNOWN has a row of its own, so -1 is an ordinary hit in AVMediaTypeToString and does not print
// the error that a value without a row does.
constexpr NameEntry kAVMediaTypeToStringNames_[] = {
    {-1, "UNKNOWN"}, {0, "VIDEO"}, {1, "AUDIO"}, {2, "DATA"}, {3, "SUBTITLE"}, {4, "ATTACHMENT"}, {1000, "KLV"},
};
// The last two rows are the ends of the ambisonic range and match only those exact values. An
// ambisonic channel in between, such as 1025, has no row and gives "INVALID".
constexpr NameEntry kAVChannelToStringNames_[] = {
    {-1, "NONE"}, {0, "FRONT_LEFT"}, {1, "FRONT_RIGHT"}, {2, "FRONT_CENTER"}, {3, "LOW_FREQUENCY"}, {4, "BACK_LEFT"}, {5, "BACK_RIGHT"}, {6, "FRONT_LEFT_OF_CENTER"}, {7, "FRONT_RIGHT_OF_CENTER"}, {8, "BACK_CENTER"}, {9, "SIDE_LEFT"}, {10, "SIDE_RIGHT"}, {11, "TOP_CENTER"}, {12, "TOP_FRONT_LEFT"}, {13, "TOP_FRONT_CENTER"}, {14, "TOP_FRONT_RIGHT"}, {15, "TOP_BACK_LEFT"}, {16, "TOP_BACK_CENTER"}, {17, "TOP_BACK_RIGHT"}, {29, "STEREO_LEFT"}, {30, "STEREO_RIGHT"}, {31, "WIDE_LEFT"}, {32, "WIDE_RIGHT"}, {33, "SURROUND_DIRECT_LEFT"}, {34, "SURROUND_DIRECT_RIGHT"}, {35, "LOW_FREQUENCY_2"}, {36, "TOP_SIDE_LEFT"}, {37, "TOP_SIDE_RIGHT"}, {38, "BOTTOM_FRONT_CENTER"}, {39, "BOTTOM_FRONT_LEFT"}, {40, "BOTTOM_FRONT_RIGHT"}, {512, "UNUSED"}, {768, "UNKNOWN"}, {1024, "AMBISONIC_BASE"}, {2047, "AMBISONIC_END"},
};
constexpr NameEntry kAVChannelOrderToStringNames_[] = {
    {0, "UNSPEC"}, {1, "NATIVE"}, {2, "CUSTOM"}, {3, "AMBISONIC"},
};
// Each position equals the channel's value in the table above, because a native channel mask sets
// bit n for channel n. The two tables have to change together. This is also the only bit table
// with positions above 31.
constexpr BitName kChannelMaskToStringBits_[] = {
    {0, "FRONT_LEFT"}, {1, "FRONT_RIGHT"}, {2, "FRONT_CENTER"}, {3, "LOW_FREQUENCY"}, {4, "BACK_LEFT"}, {5, "BACK_RIGHT"}, {6, "FRONT_LEFT_OF_CENTER"}, {7, "FRONT_RIGHT_OF_CENTER"}, {8, "BACK_CENTER"}, {9, "SIDE_LEFT"}, {10, "SIDE_RIGHT"}, {11, "TOP_CENTER"}, {12, "TOP_FRONT_LEFT"}, {13, "TOP_FRONT_CENTER"}, {14, "TOP_FRONT_RIGHT"}, {15, "TOP_BACK_LEFT"}, {16, "TOP_BACK_CENTER"}, {17, "TOP_BACK_RIGHT"}, {29, "STEREO_LEFT"}, {30, "STEREO_RIGHT"}, {31, "WIDE_LEFT"}, {32, "WIDE_RIGHT"}, {33, "SURROUND_DIRECT_LEFT"}, {34, "SURROUND_DIRECT_RIGHT"}, {35, "LOW_FREQUENCY_2"}, {36, "TOP_SIDE_LEFT"}, {37, "TOP_SIDE_RIGHT"}, {38, "BOTTOM_FRONT_CENTER"}, {39, "BOTTOM_FRONT_LEFT"}, {40, "BOTTOM_FRONT_RIGHT"},
};
constexpr BitName kCodecDebugFlagsToStringBits_[] = {
    {0, "PICT_INFO"}, {1, "RC"}, {2, "BITSTREAM"}, {3, "MB_TYPE"}, {4, "QP"}, {6, "DCT_COEFF"}, {7, "SKIP"}, {8, "STARTCODE"}, {10, "ER"}, {11, "MMCO"}, {12, "BUGS"}, {15, "BUFFERS"}, {16, "THREADS"}, {23, "GREEN_MD"}, {24, "NOMC"},
};
// The positions jump from 1 to 8: a value of 257 is 256 + 1, so it yields GUESS_MVS and then
// FAVOR_INTER.
constexpr BitName kErrorConcealmentFlagsToStringBits_[] = {
    {0, "GUESS_MVS"}, {1, "DEBLOCK"}, {8, "FAVOR_INTER"},
};
constexpr BitName kWorkaroundBugsFlagsToStringBits_[] = {
    {0, "AUTODETECT"}, {2, "XVID_ILACE"}, {3, "UMP4"}, {4, "NO_PADDING"}, {5, "AMV"}, {6, "QPEL_CHROMA"}, {7, "STD_QPEL"}, {8, "QPEL_CHROMA2"}, {9, "DIRECT_BLOCKSIZE"}, {10, "EDGE"}, {11, "HPEL_CHROMA"}, {12, "DC_CLIP"}, {13, "MS"}, {14, "TRUNCATED"}, {15, "IEDGE"},
};
constexpr BitName kDecodeErrorFlagsToStringBits_[] = {
    {0, "INVALID_BITSTREAM"}, {1, "MISSING_REFERENCE"}, {2, "CONCEALMENT_ACTIVE"}, {3, "DECODE_SLICES"},
};
constexpr BitName kCodecPropertiesFlagsToStringBits_[] = {
    {0, "LOSSLESS"}, {1, "CLOSED_CAPTIONS"}, {2, "FILM_GRAIN"},
};
constexpr BitName kStreamEventFlagsToStringBits_[] = {
    {0, "METADATA_UPDATED"}, {1, "NEW_PACKETS"},
};
constexpr BitName kSeekFlagsToStringBits_[] = {
    {0, "BACKWARD"}, {1, "BYTE"}, {2, "ANY"}, {3, "FRAME"},
};
constexpr BitName kIOSeekableFlagsToStringBits_[] = {
    {0, "NORMAL"}, {1, "TIME"},
};
// Read-write access has no row because it is both low bits together: 3 yields READ and then WRITE.
constexpr BitName kIOFlagsToStringBits_[] = {
    {0, "READ"}, {1, "WRITE"}, {3, "NONBLOCK"}, {15, "DIRECT"},
};
constexpr BitName kIndexEntryFlagsToStringBits_[] = {
    {0, "KEYFRAME"}, {1, "DISCARD_FRAME"},
};
constexpr BitName kHWAccelFlagsToStringBits_[] = {
    {0, "IGNORE_LEVEL"}, {1, "ALLOW_HIGH_DEPTH"}, {2, "ALLOW_PROFILE_MISMATCH"}, {3, "UNSAFE_OUTPUT"},
};
constexpr BitName kFormatFlagsToStringBits_[] = {
    {0, "NOFILE"}, {1, "NEEDNUMBER"}, {2, "EXPERIMENTAL"}, {3, "SHOW_IDS"}, {6, "GLOBALHEADER"}, {7, "NOTIMESTAMPS"}, {8, "GENERIC_INDEX"}, {9, "TS_DISCONT"}, {10, "VARIABLE_FPS"}, {11, "NODIMENSIONS"}, {12, "NOSTREAMS"}, {13, "NOBINSEARCH"}, {14, "NOGENSEARCH"}, {15, "NO_BYTE_SEEK"}, {16, "ALLOW_FLUSH"}, {17, "TS_NONSTRICT"}, {18, "TS_NEGATIVE"}, {26, "SEEK_TO_PTS"},
};
constexpr BitName kFrameFlagsToStringBits_[] = {
    {0, "CORRUPT"}, {1, "KEY"}, {2, "DISCARD"}, {3, "INTERLACED"}, {4, "TOP_FIELD_FIRST"},
};
constexpr BitName kMultipleFlagToStringBits_[] = {
    {0, "MULTIPLE"},
};
constexpr BitName kFormatContextFlagsToStringBits_[] = {
    {0, "GENPTS"}, {1, "IGNIDX"}, {2, "NONBLOCK"}, {3, "IGNDTS"}, {4, "NOFILLIN"}, {5, "NOPARSE"}, {6, "NOBUFFER"}, {7, "CUSTOM_IO"}, {8, "DISCARD_CORRUPT"}, {9, "FLUSH_PACKETS"}, {10, "BITEXACT"}, {16, "SORT_DTS"}, {19, "FAST_SEEK"}, {20, "SHORTEST"}, {21, "AUTO_BSF"},
};
constexpr BitName kFormatEventFlagsToStringBits_[] = {
    {0, "METADATA_UPDATED"},
};
constexpr BitName kFormatDebugFlagsToStringBits_[] = {
    {0, "TS"},
};
constexpr BitName kFormatContextCtxFlagsToStringBits_[] = {
    {0, "NOHEADER"}, {1, "UNSEEKABLE"},
};
constexpr BitName kDispositionFlagsToStringBits_[] = {
    {0, "DEFAULT"}, {1, "DUB"}, {2, "ORIGINAL"}, {3, "COMMENT"}, {4, "LYRICS"}, {5, "KARAOKE"}, {6, "FORCED"}, {7, "HEARING_IMPAIRED"}, {8, "VISUAL_IMPAIRED"}, {9, "CLEAN_EFFECTS"}, {10, "ATTACHED_PIC"}, {11, "TIMED_THUMBNAILS"}, {12, "NON_DIEGETIC"}, {16, "CAPTIONS"}, {17, "DESCRIPTIONS"}, {18, "METADATA"}, {19, "DEPENDENT"}, {20, "STILL_IMAGE"}, {21, "MULTILAYER"},
};
constexpr BitName kHWConfigMethodsToStringBits_[] = {
    {0, "HW_DEVICE_CTX"}, {1, "HW_FRAMES_CTX"}, {2, "INTERNAL"}, {3, "AD_HOC"},
};
constexpr BitName kExportSideDataFlagsToStringBits_[] = {
    {0, "MVS"}, {1, "PRFT"}, {2, "VIDEO_ENC_PARAMS"}, {3, "FILM_GRAIN"},
};
constexpr BitName kCodecFlags2ToStringBits_[] = {
    {0, "FAST"}, {2, "NO_OUTPUT"}, {3, "LOCAL_HEADER"}, {15, "CHUNKS"}, {16, "IGNORE_CROP"}, {22, "SHOW_ALL"}, {28, "EXPORT_MVS"}, {29, "SKIP_MANUAL"}, {30, "RO_FLUSH_NOOP"}, {31, "ICC_PROFILES"},
};
// CLOSED_GOP sits in bit 31, the sign bit of a 32-bit int. Widening such a value to 64 bits also
// sets bits 32 to 63, which has no effect on the text as long as this table has no rows up there.
constexpr BitName kCodecFlagsToStringBits_[] = {
    {0, "UNALIGNED"}, {1, "QSCALE"}, {2, "4MV"}, {3, "OUTPUT_CORRUPT"}, {4, "QPEL"}, {5, "DROPCHANGED"}, {6, "RECON_FRAME"}, {7, "COPY_OPAQUE"}, {8, "FRAME_DURATION"}, {9, "PASS1"}, {10, "PASS2"}, {11, "LOOP_FILTER"}, {13, "GRAY"}, {15, "PSNR"}, {18, "INTERLACED_DCT"}, {19, "LOW_DELAY"}, {22, "GLOBAL_HEADER"}, {23, "BITEXACT"}, {24, "AC_PRED"}, {29, "INTERLACED_ME"}, {31, "CLOSED_GOP"},
};
constexpr BitName kCodecCapabilitiesToStringBits_[] = {
    {0, "DRAW_HORIZ_BAND"}, {1, "DR1"}, {5, "DELAY"}, {6, "SMALL_LAST_FRAME"}, {8, "SUBFRAMES"}, {9, "EXPERIMENTAL"}, {10, "CHANNEL_CONF"}, {12, "FRAME_THREADS"}, {13, "SLICE_THREADS"}, {14, "PARAM_CHANGE"}, {15, "OTHER_THREADS"}, {16, "VARIABLE_FRAME_SIZE"}, {17, "AVOID_PROBING"}, {18, "HARDWARE"}, {19, "HYBRID"}, {20, "ENCODER_REORDERED_OPAQUE"}, {21, "ENCODER_FLUSH"}, {22, "ENCODER_RECON_FRAME"},
};
constexpr BitName kCodecDescriptorPropsToStringBits_[] = {
    {0, "INTRA_ONLY"}, {1, "LOSSY"}, {2, "LOSSLESS"}, {3, "REORDER"}, {4, "FIELDS"}, {16, "BITMAP_SUB"}, {17, "TEXT_SUB"},
};
constexpr BitName kPacketFlagsToStringBits_[] = {
    {0, "KEY"}, {1, "CORRUPT"}, {2, "DISCARD"}, {3, "TRUSTED"}, {4, "DISPOSABLE"}, {14, "ASYNC"},
};
constexpr BitName kGetBufferFlagsToStringBits_[] = {
    {0, "REF"},
};
// The first named position is 2, so 4 is SAMPLE_RATE, 8 is DIMENSIONS and 12 yields both.
constexpr BitName kParamChangeFlagsToStringBits_[] = {
    {2, "SAMPLE_RATE"}, {3, "DIMENSIONS"},
};
constexpr BitName kDictionaryFlagsToStringBits_[] = {
    {0, "MATCH_CASE"}, {1, "IGNORE_SUFFIX"}, {2, "DONT_STRDUP_KEY"}, {3, "DONT_STRDUP_VAL"}, {4, "DONT_OVERWRITE"}, {5, "APPEND"}, {6, "MULTIKEY"},
};
constexpr BitName kGetEncodeBufferFlagsToStringBits_[] = {
    {0, "REF"},
};
// These rows hold complete masks, not bit positions, hence NameEntry. For example 0x3F is front
// left, right and center (0x7), low frequency (0x8) and the back pair (0x30), so 5POINT1_BACK,
// while 0x60F has the side pair (0x600) instead and is 5POINT1.
constexpr NameEntry kChannelLayoutMaskToStringNames_[] = {
    {0x3, "STEREO"}, {0x4, "MONO"}, {0x7, "SURROUND"}, {0xB, "2POINT1"}, {0xF, "3POINT1"}, {0x33, "QUAD"}, {0x37, "5POINT0_BACK"}, {0x3F, "5POINT1_BACK"}, {0xFF, "7POINT1_WIDE_BACK"}, {0x103, "2_1"}, {0x107, "4POINT0"}, {0x10F, "4POINT1"}, {0x137, "HEXAGONAL"}, {0x13F, "6POINT1_BACK"}, {0x603, "2_2"}, {0x607, "5POINT0"}, {0x60F, "5POINT1"}, {0x637, "7POINT0"}, {0x63F, "7POINT1"}, {0x6C3, "6POINT0_FRONT"}, {0x6C7, "7POINT0_FRONT"}, {0x6CB, "6POINT1_FRONT"}, {0x6CF, "7POINT1_WIDE"}, {0x707, "6POINT0"}, {0x70F, "6POINT1"}, {0x737, "OCTAGONAL"}, {0x60000000, "STEREO_DOWNMIX"}, {0x18003F737, "HEXADECAGONAL"}, {0x1F80003FFFF, "22POINT2"},
};

// The array is taken by reference so that its length is deduced and cannot disagree with the
// table. A linear search returns the first match.
template <size_t N>
const char* FindName(const NameEntry (&table)[N], int64_t value) {
  for (const NameEntry& entry : table) {
    if (entry.value == value) {
      return entry.name;
    }
  }
  // Null lets each caller choose its own answer for an unknown value; the callers here turn it
  // into "INVALID".
  return nullptr;
}

// Replaces the text with the names of the set bits, lowest bit first whatever the order of the
// table rows. With the seek flags, 5 is bits 0 and 2, so BACKWARD is added and then ANY. Set bits
// without a row are skipped silently, and flags of 0 leave the text empty.
template <size_t N>
void BitNames(std::string& text, const BitName (&table)[N], uint64_t flags) {
  text.clear();
  for (int bit = 0; bit < 64; ++bit) {
    // The one being shifted must be 64 bits wide; shifting a plain int by 32 or more is undefined,
    // and channel masks use bits up to 40.
    if ((flags & (uint64_t{1} << bit)) == 0) {
      continue;
    }
    for (const BitName& entry : table) {
      if (entry.bit == bit) {
        String::CatWithSeparator(text, entry.name, "|");
        // One name per bit: if a table listed a position twice, the first row would win.
        break;
      }
    }
  }
}

// FFmpeg's seconds text of a stamp: av_ts_make_time_string2 from libavutil 59 on, before it
// the header's inline form.
void MakeTimeString(char (&buffer)[AV_TS_MAX_STRING_SIZE], int64_t value, AVRational timeBase) {
#if LIBAVUTIL_VERSION_MAJOR >= 59
  // The newer function takes the time base by value and the older one takes a pointer. The array
  // reference in the signature guarantees the buffer size both rely on.
  av_ts_make_time_string2(buffer, value, timeBase);
#else
  av_ts_make_time_string(buffer, value, &timeBase);
#endif
}

}  // namespace

// Generated functions never return null, and the result points to a string literal, so callers
// must not free it and may keep it.
#define ZVMAF_FFMPEG_DEFINE_ENUM_(function, type)                              \
  const char* function(type value) {                                           \
    const char* name = FindName(k##function##Names_, static_cast<int64_t>(value)); \
    return name != nullptr ? name : "INVALID";                                 \
  }
// The list macro supplies the function and type pairs. A new entry in it needs a table of the
// matching name above, or the expansion does not compile.
ZVMAF_FFMPEG_ENUM_NAMES(ZVMAF_FFMPEG_DEFINE_ENUM_)
#undef ZVMAF_FFMPEG_DEFINE_ENUM_

#define ZVMAF_FFMPEG_DEFINE_FLAGS_(function, type)                 \
  void function(std::string& text, type flags) {                   \
    BitNames(text, k##function##Bits_, static_cast<uint64_t>(flags)); \
  }                                                                \
  std::string function(type flags) {                               \
    std::string text;                                              \
    function(text, flags);                                         \
    return text;                                                   \
  }
ZVMAF_FFMPEG_FLAG_NAMES(ZVMAF_FFMPEG_DEFINE_FLAGS_)
#undef ZVMAF_FFMPEG_DEFINE_FLAGS_

const char* AVMediaTypeToString(int32_t mediaType) {
  // Takes a plain integer, so values outside FFmpeg's own enumeration, such as 1000, can be looked
  // up. Unlike the generated functions, this one also reports a miss on the error output.
  const char* name = FindName(kAVMediaTypeToStringNames_, mediaType);
  if (name == nullptr) {
    ZVMAF_ERROR_PRINTF("FIXME\n");
    return "INVALID";
  }
  return name;
}

// The whole mask has to match, with no partial naming: 0x603 is "2_2", but adding low frequency
// (0x8) makes 0x60B, which has no row and gives "INVALID". A mask of 0 gives the same.
const char* ChannelLayoutMaskToString(uint64_t mask) {
  for (const NameEntry& entry : kChannelLayoutMaskToStringNames_) {
    if (static_cast<uint64_t>(entry.value) == mask) {
      return entry.name;
    }
  }
  return "INVALID";
}

void TimeStampValueToString(std::string& text, int64_t value) {
  // AV_NOPTS_VALUE is the lowest 64-bit integer and marks a missing stamp; without this test it
  // would print as a huge negative number.
  if (value == AV_NOPTS_VALUE) {
    text = "NOPTS";
    return;
  }
  // The longest 64-bit decimal is 20 characters with its sign, 21 with the terminator, so 32 bytes
  // cannot truncate.
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "%lld", static_cast<long long>(value));
  text = buffer;
}

std::string TimeStampValueToString(int64_t value) {
  std::string text;
  TimeStampValueToString(text, value);
  return text;
}

// A null time base gives an empty text, since ticks have no length in seconds without one. With
// 1/90000, a value of 135000 becomes "1.5".
void TimeStampSecondsToString(std::string& text, int64_t value, const AVRational* timeBase) {
  text.clear();
  if (timeBase == nullptr) {
    return;
  }
  char buffer[AV_TS_MAX_STRING_SIZE] = {};
  MakeTimeString(buffer, value, *timeBase);
  text = buffer;
}

void TimeStampSecondsToString(std::string& text, int64_t value, const AVRational& timeBase) {
  TimeStampSecondsToString(text, value, &timeBase);
}

std::string TimeStampSecondsToString(int64_t value, const AVRational* timeBase) {
  std::string text;
  TimeStampSecondsToString(text, value, timeBase);
  return text;
}

std::string TimeStampSecondsToString(int64_t value, const AVRational& timeBase) {
  // Passing the address selects the pointer overload; passing the reference on would call this
  // function again without end.
  return TimeStampSecondsToString(value, &timeBase);
}

// Writes ticks, time base and seconds in the layout that format selects, or the default text when
// there is no time base or the conversion yields "NaN". A format other than the two named below
// gives the bare seconds without the "S" suffix.
void TimeStampWithBaseToString(std::string& text, int64_t ticks, const AVRational* timeBase, int format,
                               const char* defaultText) {
  std::string seconds;
  if (timeBase != nullptr) {
    TimeStamp::ConvertSecondsToString(seconds, ticks, timeBase->num, timeBase->den, nullptr, 1000, 2);
  }
  // The null test has to be part of this early return, because the layouts below dereference the
  // time base.
  if (timeBase == nullptr || String::CaseIsEqual(seconds, "NaN")) {
    text = String::OrDefault(defaultText, "");
    return;
  }
  if (format == TIMESTAMP_FORMAT_TICKS_SECONDS) {
    String::SetF(text, "%" PRId64 "(%sS)", ticks, seconds.c_str());
  } else if (format == TIMESTAMP_FORMAT_TICKS_BASE_SECONDS) {
    // With 90000 ticks at 1/90000 this gives "90000:1/90000:(", the seconds, then "S)". The branch
    // above leaves out the time base part.
    String::SetF(text, "%" PRId64 ":%d/%d:(%sS)", ticks, timeBase->num, timeBase->den, seconds.c_str());
  } else {
    text = seconds;
  }
}

void TimeStampWithBaseToString(std::string& text, int64_t ticks, const AVRational& timeBase, int format,
                               const char* defaultText) {
  TimeStampWithBaseToString(text, ticks, &timeBase, format, defaultText);
}

std::string TimeStampWithBaseToString(int64_t ticks, const AVRational* timeBase, int format, const char* defaultText) {
  std::string text;
  TimeStampWithBaseToString(text, ticks, timeBase, format, defaultText);
  return text;
}

// The numbers are printed as stored, neither reduced nor divided, so a zero denominator is
// harmless here. 30000 and 1001 with "/" as separator give "30000/1001"; a null rational gives an
// empty text.
void AVRationalToString(std::string& text, const AVRational* rational, const char* separator) {
  text.clear();
  if (rational == nullptr) {
    return;
  }
  String::SetF(text, "%d%s%d", rational->num, String::OrDefault(separator, ""), rational->den);
}

void AVRationalToString(std::string& text, const AVRational& rational, const char* separator) {
  AVRationalToString(text, &rational, separator);
}

std::string AVRationalToString(const AVRational* rational, const char* separator) {
  std::string text;
  AVRationalToString(text, rational, separator);
  return text;
}

std::string AVRationalToString(const AVRational& rational, const char* separator) {
  return AVRationalToString(&rational, separator);
}

// Returns true only when a non-empty description was written. The text is cleared first, so after
// a failure it is empty and never holds the caller's old content.
bool AVChannelLayoutDescription(std::string& text, const AVChannelLayout* layout) {
  text.clear();
  if (layout == nullptr) {
    return false;
  }
  char buffer[4096] = {};
  // The result is a negative error code or the number of bytes the full description needs, which
  // can exceed the buffer. That is why the size is checked before the text is used: a cut-off
  // description is reported and dropped, not returned.
  const int result = ffmpeg.av_channel_layout_describe(layout, buffer, sizeof(buffer));
  if (result < 0) {
    ZVMAF_ERROR_PRINTF("%s Creating AVChannel Layout Description: '%s'\n", "ZVMAF::FFMPEG::PRIVATE:",
                       AVErrorToString(result).c_str());
  } else if (result >= static_cast<int>(sizeof(buffer))) {
    ZVMAF_ERROR_PRINTF("%s Creating AVChannel Layout Description: Buffer Too Small.\n", "ZVMAF::FFMPEG::PRIVATE:");
  } else {
    text = buffer;
  }
  return !text.empty();
}

bool AVChannelLayoutDescription(std::string& text, const AVChannelLayout& layout) {
  return AVChannelLayoutDescription(text, &layout);
}

// The success flag is lost in this form; an empty string is the only sign of a null layout or a
// failure.
std::string AVChannelLayoutDescription(const AVChannelLayout* layout) {
  std::string text;
  AVChannelLayoutDescription(text, layout);
  return text;
}

std::string AVChannelLayoutDescription(const AVChannelLayout& layout) { return AVChannelLayoutDescription(&layout); }

// The prefix and suffix are written even for a null or empty dictionary, so surrounding output
// keeps its shape. Entries are numbered from 00 in the order FFmpeg returns them.
std::ostream& AVDictionaryToString(std::ostream& out, const AVDictionary* dictionary, const DebugParams& params) {
  out << params.prefix_;
  if (dictionary != nullptr) {
    const AVDictionaryEntry* entry = nullptr;
    int index = 0;
    // Handing the previous entry back makes the search resume after it, so entry must start as
    // null and must not be changed inside the loop. The entries belong to the dictionary, which
    // must stay unmodified while the loop runs; a null result ends it.
    while ((entry = ffmpeg.av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
      char number[16];
      std::snprintf(number, sizeof(number), "%02d", index++);
      out << params.indent_ << "[" << number << "]:" << " Key:" << String::OrDefault(entry->key, "(nil)")
          << " Val:" << String::OrDefault(entry->value, "(nil)") << params.lineEnd_;
    }
  }
  out << params.suffix_;
  return out;
}

// The stream form does the work, and the text is assigned only at the end, replacing whatever the
// caller's string held.
void AVDictionaryToString(std::string& text, const AVDictionary* dictionary, const DebugParams& params) {
  std::ostringstream out;
  AVDictionaryToString(out, dictionary, params);
  text = out.str();
}

}  // namespace Private
}  // namespace FFMPEG
}  // namespace zvmaf
