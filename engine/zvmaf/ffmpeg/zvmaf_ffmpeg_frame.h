// Media between the engine's samples and FFmpeg's frames. The decoders and the filter graphs
// turn every decoded or filtered frame into a sample with CreateMediaSample (one tightly
// packed copy the sample owns, or, where the frame allows it, the frame's own buffer), and
// hand samples to FFmpeg filters with CreateReferencedFrame, whose frame points into the
// sample's payload and keeps the sample alive until FFmpeg drops the last reference to that
// buffer, on whatever thread that is.
//
// A picture sample's planes lie where its description's plane offsets and strides say; a
// description without them means the packed layout (planes back to back, rows unpadded).
//
// No state between calls and no logger: failures print one error line on standard error and
// come back as status codes.
#pragma once

#include <cstdint>
#include <memory>

#include "zvmaf/common/zvmaf_buffer.h"
#include "zvmaf/common/zvmaf_quotient.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/common/zvmaf_timestamp.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_libav.h"
#include "zvmaf/media/zvmaf_media_programid.h"
#include "zvmaf/media/zvmaf_media_sample.h"

namespace zvmaf {
namespace FFMPEG {
namespace Frame {

// Picture payloads that come back when their sample dies, for a decoder whose pictures share
// one size: fresh memory costs a page fault per page on first touch, a block used again none.
// At most `keep` blocks wait for reuse; a block of another size is not kept. Thread safe, and
// a payload that outlives its pool is simply freed.
class PictureBufferPool {
 public:
  explicit PictureBufferPool(size_t keep);
  ~PictureBufferPool();
  PictureBufferPool(const PictureBufferPool&) = delete;
  PictureBufferPool& operator=(const PictureBufferPool&) = delete;

  // A buffer of `size` bytes with the alignment and zeroed padding of a fresh picture payload.
  bool Acquire(SharedPointer<Buffer>& out, uint64_t size);

 private:
  struct Blocks;
  std::shared_ptr<Blocks> blocks_;
};

// One frame for CreateMediaSample, usually a member of a decoder or filter that sets `frame`
// before each call.
class AVFrameParams {
 public:
  static constexpr uint32_t MAGIC = 'FRAM';

  AVFrameParams() { ConstructorInit(); }
  AVFrameParams(const AVFrameParams& other) = default;
  AVFrameParams& operator=(const AVFrameParams& other) = default;
  virtual ~AVFrameParams();

  void ConstructorInit();

  // Read only, never owned.
  AVFrame* frame = nullptr;
  // SAMPLE_TYPE_AUDIO or SAMPLE_TYPE_PICTURE.
  int32_t sampleType = 0;
  // The unit of the frame's time stamps.
  TimeBase frameTimeBase{1, 90000};
  // When valid, the sample's time stamps are changed into it.
  TimeBase outputTimeBase;
  media::ProgramID programID;
  // Pictures: when the frame's planes already lie packed in its first buffer, the sample
  // shares that buffer instead of holding a copy. Only for frames nobody writes into again.
  bool shareFrameBuffer = false;
  // Pictures, with shareFrameBuffer: a frame whose planes all lie in its first buffer is
  // shared as it lies, with its row strides (and the rows a decoder pads), not only when it
  // is packed. For consumers that read the planes by the description's offsets and strides.
  bool keepFrameLayout = false;
  // Pictures: where copied payloads come from when set (not owned); else fresh memory.
  PictureBufferPool* bufferPool = nullptr;
  uint32_t magic_ = MAGIC;
};

// A new frame once the libraries are started; null when FFmpeg has no memory.
AVFrame* AVFrameAlloc();
// Unreferences and frees *frame, leaving it null.
void AVFrameFreeP(AVFrame** frame);
// Replaces what the holder held by a new frame that the holder frees; true when it holds one.
bool AVFrameAllocShared(SharedPointer<AVFrame>& holder);

// Rescales pts, pkt_dts, best_effort_timestamp and the duration and sets time_base to `to`.
// False for a null frame or an invalid time base; equal bases leave the frame as it is.
bool AVFrameConvertTimeBase(AVFrame* frame, const Quotient& from, const Quotient& to);
bool AVFrameConvertTimeBase(AVFrame* frame, int32_t fromNumerator, int32_t fromDenominator, const Quotient& to);
bool AVFrameConvertTimeBase(AVFrame* frame, const Quotient& from, int32_t toNumerator, int32_t toDenominator);
bool AVFrameConvertTimeBase(AVFrame* frame, int32_t fromNumerator, int32_t fromDenominator, int32_t toNumerator,
                            int32_t toDenominator);

// The frame (unreferenced first) describes the sample and points into its payload. With
// `interleave`, planar audio is first copied into an interleaved sample. A read-only sample
// gives a read-only buffer; a mutable one a writable buffer.
Status CreateReferencedFrame(AVFrame* frame, const media::Sample& sample, const Quotient& timeBase, bool interleave);
Status CreateReferencedFrame(AVFrame* frame, const media::MutableSample& sample, const Quotient& timeBase,
                             bool interleave);
Status CreateReferencedFrame(AVFrame* frame, const media::Sample& sample, const Quotient& timeBase, bool interleave,
                             bool readOnly);
Status CreateReferencedFrameActual(AVFrame* frame, const media::Sample& sample, const Quotient& timeBase,
                                   bool readOnly);
// The free callback of the buffers CreateReferencedFrameActual makes: drops the sample.
void Delete(void* opaque, uint8_t* data);

// A new sample in `out` holding a tightly packed copy of the frame (pictures: planes back to
// back, rows without padding, or the frame's own buffer when it is packed so already and the
// params allow sharing; audio: FFmpeg's layout with alignment 1). `out` is empty after
// a failure, and also after success for a frame without pictures or samples.
Status CreateMediaSample(media::MutableSample& out, const AVFrameParams& params);

// The bytes a picture of the engine's pixel format takes with its planes packed as
// CreateMediaSample lays them out; -1 for a format or size FFmpeg cannot lay out.
int64_t PackedPictureBytes(int32_t pixelFormat, int32_t width, int32_t height);

// Where a picture sample's planes lie: the first byte and the row stride of each plane (null
// and 0 for a plane the format lacks), in plane order.
struct PicturePlanes {
  const uint8_t* data[4] = {};
  int32_t strides[4] = {};
  // The planes follow one another from the buffer's start, rows unpadded.
  bool packed = false;
};
// The planes of a picture sample, by its description's plane offsets and strides, or packed
// when it gives none. False, with `out` cleared, for a sample without picture description or
// buffer, a format or size FFmpeg cannot lay out, or planes that do not lie whole inside the
// buffer.
bool GetPicturePlanes(const media::Sample& sample, PicturePlanes& out);
// Whether the picture sample's buffer holds all of its picture, as GetPicturePlanes finds it.
bool HoldsWholePicture(const media::Sample& sample);
// A new sample with the picture's description and metadata and a packed copy of its planes
// (from `pool` when given); a sample already packed is only shared.
Status CreatePackedPicture(media::MutableSample& out, const media::Sample& picture,
                           PictureBufferPool* pool = nullptr);

}  // namespace Frame
}  // namespace FFMPEG
}  // namespace zvmaf
