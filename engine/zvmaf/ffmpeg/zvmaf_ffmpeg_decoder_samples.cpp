/*
 * Thin adapters between FFmpeg frames and media samples: both directions end in the Frame class, a
 * decoder output goes through FrameToSample on its way there, and no state is kept between calls.
 */
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_decoder_samples.h"

#include "zvmaf/ffmpeg/zvmaf_ffmpeg_frame.h"

namespace zvmaf {
namespace FFMPEG {

Status FrameToSample(media::MutableSample& out, const AVFrame* frame, int32_t mediaType,
                     const TimeBase& frameTimeBase, const TimeBase& outputTimeBase,
                     const media::ProgramID& programID, Frame::PictureBufferPool* pool, bool sharePicture) {
  // Cleared before the null check, so a caller reusing `out` does not find its previous sample
  // there when the frame is null.
  out.reset();
  if (frame == nullptr) return STATUS_NULL_POINTER_DEREFERENCE;
  Frame::AVFrameParams params;
  params.bufferPool = pool;
  // A decoder never writes into a picture it has handed out.
  params.shareFrameBuffer = sharePicture;
  // Goes with sharing: a picture left in the decoder's buffer keeps the strides and plane
  // positions the decoder gave it.
  params.keepFrameLayout = sharePicture;
  params.frame = const_cast<AVFrame*>(frame);
  params.sampleType = mediaType;
  params.frameTimeBase = frameTimeBase;
  params.outputTimeBase = outputTimeBase;
  params.programID = programID;
  return Frame::CreateMediaSample(out, params);
}

Status DecodedOutputToSample(media::MutableSample& out, const DeCoder3::Output& output,
                             const media::ProgramID& programID, Frame::PictureBufferPool* pool,
                             bool sharePicture) {
  out.reset();
  // Subtitles have no sample form; the player never decodes them.
  if (!output.frame.HasObject()) return STATUS_UNSUPPORTED_MODE;
  // The default TimeBase asks for no conversion, so the stamps stay in `output.timeBase`.
  return FrameToSample(out, output.frame.get(), output.mediaType, output.timeBase, TimeBase(), programID, pool,
                       sharePicture);
}

Status SampleToFrame(AVFrame* frame, const media::Sample& input, const TimeBase& timeBase, bool interleave) {
  return Frame::CreateReferencedFrame(frame, input, timeBase, interleave);
}

}  // namespace FFMPEG
}  // namespace zvmaf
