// zvmaf::FFMPEG::DeMuxer: the engine's demultiplexer over libavformat. Its input is an
// address that FFmpeg opens itself, or bytes the engine supplies through FFmpeg's custom I/O
// (a reader, or read and seek callbacks of the caller). A worker thread "FFMPEGDeMuxer"
// reads packets and turns them into PAT, PMT and media samples, which the caller pulls one at
// a time with GetBitStream or receives through its output callback on the worker thread.
//
// The player engine makes one per played stream; the demuxer factory makes them for the
// session router. The input is opened and probed at the first Start, on the caller's thread.
#pragma once

#include <cstdint>

#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/media/zvmaf_media_demuxer.h"

namespace zvmaf {
namespace FFMPEG {

class DeMuxer : public media::DeMuxer {
 public:
  static constexpr uint32_t MAGIC = 'FDXR';

  class Factory;
  class PIMPL;

  class OpenParams : public media::DeMuxer::OpenParams {
   public:
    OpenParams() = default;
    explicit OpenParams(const media::DeMuxer::OpenParams& base) : media::DeMuxer::OpenParams(base) {}
    OpenParams(const OpenParams& other) = default;
    OpenParams& operator=(const OpenParams& other) = default;
    OpenParams& operator=(const media::DeMuxer::OpenParams& base) {
      media::DeMuxer::OpenParams::operator=(base);
      return *this;
    }
    ~OpenParams() override = default;

    // Bytes FFmpeg may read to recognise the input.
    int32_t probeSize = 2500000;
    // Seconds FFmpeg may analyse.
    int32_t analyzeDuration = 20;
    // For a live input: FFmpeg's stream guess of a transport stream ends as soon as every
    // stream its tables list has what its decoder found in its first frames (a picture's size
    // and format, a sound's rate, channels and frame size), the span above only its bound.
    // Left to itself the guess reads the whole span of a transport stream, holding a live
    // input that long, and what it read then goes on at once.
    bool endProbeOnceStreamsAreKnown = false;
    // The MPEG-TS option "scan_all_pmts"; -1 lets FFmpeg choose.
    int32_t scanAllPMTs = 1;
    // Rewinds to the first key frame at the end of the input: 0 none, negative without end.
    int32_t loopCount = 0;
    // The samples the worker may read ahead of GetBitStream (1 to 256). A full read-ahead
    // waits until the caller has taken it down to half, so an input read on demand (a file)
    // wakes the worker once for many samples; a live input keeps 1, each sample handed on as
    // it is read, and a flush drops nothing but what FFmpeg holds.
    int32_t readAheadSamples = 1;
  };

  static Status Create(SharedPointer<DeMuxer>& deMuxer, const OpenParams& params);
  static Status Create(SharedPointer<DeMuxer>& deMuxer, const media::DeMuxer::OpenParams& params);
  static Status Create(SharedPointer<media::DeMuxer>& deMuxer, const OpenParams& params);
  static Status Create(SharedPointer<media::DeMuxer>& deMuxer, const media::DeMuxer::OpenParams& params);
  // Whether only the engine's own readers serve the address: its scheme is SRT, RIST or QVTP
  // (a scheme made of parts, "crypto+srt", when any part is one), or it is rtp with a "fec"
  // key, the Pro-MPEG FEC that only our rtp reader applies. FFmpeg never opens it.
  static bool IsEngineOnlyURL(const std::string& url);

  DeMuxer();
  ~DeMuxer() override;
  DeMuxer(const DeMuxer&) = delete;
  DeMuxer& operator=(const DeMuxer&) = delete;

  void ConstructorInit();

  // Opens afresh; a previous implementation is closed first.
  Status Open(const OpenParams& params);
  Status Open(const media::DeMuxer::OpenParams& params);

  Status Close() override;
  Status Start() override;
  Status Stop() override;
  // For a stopped worker: FFmpeg's buffered packets and parser state are dropped.
  Status Flush() override;
  Status SetTimePosition(int64_t position) override;
  Status GetBitStream(media::Sample& output, int64_t timeoutMS) override;
  int32_t GetSourceKind() const override;
  bool ProbedBriefly() const override;

 private:
  Status CloseActual();

  mutable Mutex mutex_;
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

}  // namespace FFMPEG
}  // namespace zvmaf
