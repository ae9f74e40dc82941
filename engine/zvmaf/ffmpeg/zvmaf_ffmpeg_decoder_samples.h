// The frame conversions as the decoder layers and the processors use them: decoded or
// filtered frames to media samples, and samples to the frames the filter stages take.
#pragma once

#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/common/zvmaf_timestamp.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_decoder.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_frame.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_libav.h"
#include "zvmaf/media/zvmaf_media_programid.h"
#include "zvmaf/media/zvmaf_media_sample.h"

namespace zvmaf {
namespace FFMPEG {

// A new sample of a frame's picture or audio (media type 8 or 3), its time stamps the frame's
// best-effort stamp in `frameTimeBase`, converted to `outputTimeBase` when that is valid.
// A subtitle gives -1009; a picture without size gives 0 with `out` empty.
// Copied picture payloads come from `pool` when one is given.
Status FrameToSample(media::MutableSample& out, const AVFrame* frame, int32_t mediaType,
                     const TimeBase& frameTimeBase, const TimeBase& outputTimeBase,
                     const media::ProgramID& programID, Frame::PictureBufferPool* pool = nullptr,
                     bool sharePicture = false);
// One decoder output as a sample in the output's own time base; with `sharePicture`, a picture
// shares the decoder's buffer as the decoder laid it out where it can.
Status DecodedOutputToSample(media::MutableSample& out, const DeCoder3::Output& output,
                             const media::ProgramID& programID, Frame::PictureBufferPool* pool = nullptr,
                             bool sharePicture = false);
// Points `frame` at the sample's payload without copying (the frame keeps the sample alive),
// its time stamps in `timeBase`; audio is interleaved first when asked and not yet so.
Status SampleToFrame(AVFrame* frame, const media::Sample& sample, const TimeBase& timeBase, bool interleave);

}  // namespace FFMPEG
}  // namespace zvmaf
