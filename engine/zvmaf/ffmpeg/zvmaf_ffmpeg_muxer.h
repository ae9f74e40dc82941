// zvmaf::FFMPEG::Muxer: writes the engine's media samples into an FFmpeg output format: a
// file, a network URL that FFmpeg opens (rtp, srtp, rtsp, HLS and DASH targets), or bytes
// handed to the caller's write callback. The session router makes one per FFmpeg or
// transport-stream output, adds a stream per elementary stream, feeds samples from its muxer
// thread, then flushes and closes it. Every public operation holds the muxer's lock.
//
// Transport streams whose bytes pass through our code (a write callback, or a file or udp
// output behind our own I/O context) get the PMT stream types and descriptors the streams
// were added with; outputs whose bytes FFmpeg carries itself (rtp_mpegts, HLS, DASH) keep
// the stream types FFmpeg's muxer chooses.
#pragma once

#include <cstdint>

#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/media/zvmaf_media_muxer.h"

namespace zvmaf {
namespace FFMPEG {

class Muxer : public media::Muxer {
 public:
  static constexpr uint32_t MAGIC = 'FDXR';

  class PIMPL;

  // A muxer in `muxer` (in place of what it held) opened with `params`; the open's status.
  // The muxer stays in `muxer`, closed, when the open fails.
  static Status Create(SharedPointer<media::Muxer>& muxer, const OpenParams& params);
  // A closed muxer; 0.
  static Status Create(SharedPointer<media::Muxer>& muxer);

  Muxer();
  ~Muxer() override;
  Muxer(const Muxer&) = delete;
  Muxer& operator=(const Muxer&) = delete;

  void ConstructorInit();

  Status Open(const OpenParams& params);

  Status AddStream(Stream** streamHandle, const AddStreamParams& params) override;
  bool GetNextStreamHandle(Stream** streamHandle) override;
  Status Start() override;
  Status MuxStream(Stream* streamHandle, const media::Sample& sample) override;
  using media::Muxer::MuxStream;
  Status CloseActual() override;
  // Drains what FFmpeg holds back; STATUS_UNINITIALIZED before the output started.
  Status Flush();
  // Whether a time-stamp fixer has a stamp of the sample to work on. A frame the demuxer
  // could not stamp (the frames behind the first of a packet of a sound whose rate the stream
  // guess did not learn) would end the fixer's time line, and the next frame would start
  // another: such a frame passes the fixer by, and FFmpeg stamps it after the one before.
  static bool HasStampToFix(const media::Sample& sample);

 private:
  mutable Mutex mutex_;
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

}  // namespace FFMPEG
}  // namespace zvmaf
