// zvmaf::media::DeMuxer: the interface behind which the engine's demultiplexers stand (the
// FFmpeg demultiplexer over a URL, a reader or read callbacks, and the recording-format
// demultiplexer). The player engine and the demultiplexer factory drive one only through
// these operations; OpenParams is the record every implementation is opened with.
//
// Operations answer status codes; an implementation that is not open answers
// STATUS_UNOPENED. Samples come either pulled (GetBitStream) or pushed through outputCB on
// the implementation's own thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/media/zvmaf_media_sample.h"

namespace zvmaf {

class IOStats;
class Reader;

namespace media {

class DeMuxer {
 public:
  static constexpr uint32_t MAGIC = 'DMUX';
  // GetSourceKind answers.
  static constexpr int32_t SOURCE_KIND_DEFAULT = 0;
  static constexpr int32_t SOURCE_KIND_LIVE_MPJPEG = 1;
  static constexpr int32_t SOURCE_KIND_RECORDING = 2;

  using InterruptCB = std::function<bool()>;
  using ReadCB = std::function<int64_t(uint8_t* buffer, int64_t size)>;
  // A read that waits at most `waitMS` for data: the bytes read, 0 when none came in that
  // time, negative for an end or a failure, as readCB's.
  using TimedReadCB = std::function<int64_t(uint8_t* buffer, int64_t size, int64_t waitMS)>;
  using SeekCB = std::function<int64_t(int64_t offset, int32_t whence)>;
  // The breaks (Reader::BREAK_*) before the bytes of the last read of readCB or timedReadCB,
  // as the reader behind them tells them (Reader::TakeReadBreak).
  using ReadBreakCB = std::function<uint32_t()>;
  using CloseCB = std::function<void()>;
  // A sample with 0, an empty sample with STATUS_EOS at the end, or with STATUS_IO_ERROR
  // when the stream could not be opened.
  using OutputCB = std::function<void(const Sample& sample, int32_t status)>;

  // At least one input: url, zvReader or readCB (readCB wins over zvReader). The record owns
  // its functions and shares the reader, statistics object and logger.
  class OpenParams {
   public:
    static constexpr uint32_t MAGIC = 'DMUX';
    OpenParams() { ConstructorInit(); }
    OpenParams(const OpenParams& other) = default;
    OpenParams& operator=(const OpenParams& other) = default;
    virtual ~OpenParams();
    void ConstructorInit();

    // 0: guessed from the URL.
    int32_t streamType = 0;
    std::string url;
    SharedPointer<Reader> zvReader;
    InterruptCB interruptCB;
    ReadCB readCB;
    // The same input as readCB, read with a limit once the input is open; used with
    // idleFlushMS.
    TimedReadCB timedReadCB;
    // How long a live transport stream read through the callbacks may be silent before the
    // demultiplexer hands out what it holds of the stream (the last frames of a sender that
    // stopped) and reads on when data comes again; 0 never.
    int64_t idleFlushMS = 0;
    // Asked after each read of readCB or timedReadCB that gave bytes; may be empty. A zvReader
    // is asked itself.
    ReadBreakCB readBreakCB;
    SeekCB seekCB;
    CloseCB closeCB;
    OutputCB outputCB;
    bool skipStreamInfo = false;
    SharedPointer<IOStats> ioStats;
    SharedPointer<Logger> logger;
    uint32_t magic_ = MAGIC;
  };

  virtual ~DeMuxer() = 0;

  virtual Status Close() = 0;
  virtual Status Start() = 0;
  virtual Status Stop() = 0;
  virtual Status Flush() = 0;
  // The position is not read by the implementations; one that cannot seek answers
  // STATUS_OPERATION_NOT_PERMITTED or restarts delivery.
  virtual Status SetTimePosition(int64_t position) = 0;
  // Waits up to `timeoutMS` (negative: without limit) for the next sample: STATUS_TIMEDOUT,
  // STATUS_EOS, STATUS_IO_ERROR, or STATUS_OPERATION_NOT_PERMITTED with an outputCB.
  virtual Status GetBitStream(Sample& output, int64_t timeoutMS) = 0;
  virtual int32_t GetSourceKind() const { return SOURCE_KIND_DEFAULT; }
  // Whether the open read of a live input only its tables and first frames: what it holds is
  // the stream's start, to be played, not the backlog of a long probe.
  virtual bool ProbedBriefly() const { return false; }

  // The integrity check every implementation's constructor runs.
  void ConstructorInit() const;

 protected:
  DeMuxer() = default;

 private:
  uint32_t magic_ = MAGIC;
};

}  // namespace media
}  // namespace zvmaf
