// The FFmpeg headers that the engine builds against, in one place and with C linkage, and
// the few names whose spelling differs between the FFmpeg releases we support (5.1 and 7.x).
// Code outside this component includes this header instead of FFmpeg's own.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/avutil.h>
#include <libavutil/buffer.h>
#include <libavutil/channel_layout.h>
#include <libavutil/crc.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
#include <libavutil/samplefmt.h>
#include <libavutil/timestamp.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cstdint>

// From libavutil 58 the frame carries its duration and its picture flags in `flags`; 5.1 has
// `pkt_duration` and the separate interlace and key-frame fields.
#define ZVMAF_FFMPEG_FRAME_FLAGS (LIBAVUTIL_VERSION_MAJOR >= 58)
// libavutil 58 replaced avcodec_enum_to_chroma_pos and avcodec_chroma_pos_to_enum.
#define ZVMAF_FFMPEG_AVUTIL_CHROMA_POS (LIBAVUTIL_VERSION_MAJOR >= 58)
// libavcodec 60 added the frame rate and the coded side data to the codec parameters.
#define ZVMAF_FFMPEG_CODECPAR_FRAMERATE (LIBAVCODEC_VERSION_MAJOR >= 61)
#define ZVMAF_FFMPEG_CODECPAR_SIDE_DATA (LIBAVCODEC_VERSION_MAJOR >= 61)
// libavcodec 61 renamed frame_number and added the decoded side data of the context.
#define ZVMAF_FFMPEG_CONTEXT_FRAME_NUM (LIBAVCODEC_VERSION_MAJOR >= 61)

namespace zvmaf {
namespace FFMPEG {

// The FFmpeg build's media type of KLV streams and of timed ID3 streams.
constexpr int AVMEDIA_TYPE_KLV = 1000;
constexpr int AVMEDIA_TYPE_TIMED_ID3 = 1001;

// The frame side-data types of the FFmpeg build that carry picture user data.
constexpr int AV_FRAME_DATA_H264_T35_USERDATA = 257;
constexpr int AV_FRAME_DATA_H264_UNREG_USERDATA = 258;
constexpr int AV_FRAME_DATA_HEVC_T35_USERDATA = 259;
constexpr int AV_FRAME_DATA_HEVC_UNREG_USERDATA = 260;
constexpr int AV_FRAME_DATA_MPEG2_USERDATA = 261;

// A data packet without time stamps, written as it is.
constexpr int AV_PKT_FLAG_ASYNC = 0x4000;

// The picture flags of a frame whichever way the release keeps them.
inline bool FrameIsKeyFrame(const AVFrame* frame) {
#if ZVMAF_FFMPEG_FRAME_FLAGS
  return (frame->flags & AV_FRAME_FLAG_KEY) != 0;
#else
  return frame->key_frame != 0;
#endif
}
inline int FrameInterlacedValue(const AVFrame* frame) {
#if ZVMAF_FFMPEG_FRAME_FLAGS
  return (frame->flags & AV_FRAME_FLAG_INTERLACED) != 0 ? 1 : 0;
#else
  return frame->interlaced_frame;
#endif
}
inline int FrameTopFieldFirstValue(const AVFrame* frame) {
#if ZVMAF_FFMPEG_FRAME_FLAGS
  return (frame->flags & AV_FRAME_FLAG_TOP_FIELD_FIRST) != 0 ? 1 : 0;
#else
  return frame->top_field_first;
#endif
}
// Marks the frame interlaced, with the top field first or not.
inline void SetFrameInterlaced(AVFrame* frame, bool topFieldFirst) {
#if ZVMAF_FFMPEG_FRAME_FLAGS
  frame->flags |= AV_FRAME_FLAG_INTERLACED;
  if (topFieldFirst) {
    frame->flags |= AV_FRAME_FLAG_TOP_FIELD_FIRST;
  } else {
    frame->flags &= ~AV_FRAME_FLAG_TOP_FIELD_FIRST;
  }
#else
  frame->interlaced_frame = 1;
  frame->top_field_first = topFieldFirst ? 1 : 0;
#endif
}

inline int64_t FrameDuration(const AVFrame* frame) {
#if ZVMAF_FFMPEG_FRAME_FLAGS
  return frame->duration;
#else
  return frame->pkt_duration;
#endif
}
inline void SetFrameDuration(AVFrame* frame, int64_t duration) {
#if ZVMAF_FFMPEG_FRAME_FLAGS
  frame->duration = duration;
#else
  frame->pkt_duration = duration;
#endif
}

}  // namespace FFMPEG
}  // namespace zvmaf
