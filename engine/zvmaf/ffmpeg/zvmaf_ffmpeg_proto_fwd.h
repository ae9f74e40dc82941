// The names of the FFmpeg schema (ffmpeg/zvmaf_ffmpeg.proto); see
// common/zvmaf_protobuf_fwd.h. Its values and members need "ffmpeg/zvmaf_ffmpeg.pb.h".
#pragma once

#include "zvmaf/common/zvmaf_protobuf_fwd.h"

#define ZVMAF_FFMPEG_PROTO_MESSAGES_(X) X(FormatItem) X(FormatList)
#define ZVMAF_FFMPEG_PROTO_ENUMS_(X)

namespace zvmaf {
namespace ffmpeg {
namespace proto {
ZVMAF_FFMPEG_PROTO_MESSAGES_(ZVMAF_PROTO_DECLARE_MESSAGE_)
ZVMAF_FFMPEG_PROTO_ENUMS_(ZVMAF_PROTO_DECLARE_ENUM_)
}  // namespace proto
}  // namespace ffmpeg
}  // namespace zvmaf
