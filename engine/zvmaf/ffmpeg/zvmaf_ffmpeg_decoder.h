// The engine's decoders over FFmpeg. A decoder for one elementary stream is three stacked
// layers, each owning the next: DeCoder (sample in, samples out; feeds an input until it is
// consumed), DeCoder2 (a sample as a decoder request, processing time) and DeCoder3 (the codec
// wrapper, error and no-output counting, restarts, frames to samples).
//
// DeCoder::Driver is what the player's decoder services use: fed every sample a demultiplexer
// makes, it picks the streams to decode, keeps one decoder per stream, waits for a key frame
// before feeding a video decoder and hides decoder failures behind rate-limited lines.
//
// Lock order, always top-down: the driver, then DeCoder, DeCoder2, DeCoder3. Nothing here
// starts a thread; every call runs on its caller's.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <string_view>

#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_quotient.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/common/zvmaf_timestamp.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_libav.h"
#include "zvmaf/media/zvmaf_media_sample.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"

namespace zvmaf {

class IOStats;

namespace FFMPEG {

class DeCoder2;
class DeCoder3;

// Whether the demultiplexer found packets of the transport stream missing around the sample's
// (its continuity count skipped there): FFmpeg's mark on the demuxed packet the sample carries,
// false for a sample that carries none.
bool LostPacketsWithin(const media::Sample& sample);

class DeCoder : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = 'DCOD';

  using OutputCallback = std::function<void(const media::MutableSample&)>;

  class InitParams {
   public:
    static constexpr uint32_t MAGIC = 'DCOD';
    InitParams() = default;
    InitParams(const InitParams&) = default;
    InitParams& operator=(const InitParams&) = default;
    virtual ~InitParams();

    // Empty or a software alias decodes in software; else a hardware device name or alias.
    std::string deCoderName;
    int32_t deviceID = -1;
    // 1: packets go straight to the codec; 0: an FFmpeg parser splits the input first.
    int32_t withoutParser = 1;
    media::Sample::Desc mediaDesc;
    int32_t threads = -1;
    // Audio to interleaved S16 stereo at a standard rate.
    bool convertAudio = false;
    bool interleaveAudio = true;
    // Pictures that are not YUV 4:2:0 planar to it.
    bool convertVideo = false;
    // Pictures leave as the decoder's own buffer, their planes with the decoder's strides in
    // the description, instead of as a packed copy (zvmaf_ffmpeg_frame.h).
    bool sharePictures = false;
    OutputCallback outputCallback;
    std::string extraData;
    SharedPointer<Logger> logger;
    bool trackerCodes = false;
    SharedPointer<IOStats> ioStats;
    uint32_t magic_ = MAGIC;
  };

  class Response {
   public:
    static constexpr uint32_t MAGIC = 'DCOD';
    virtual ~Response() = default;
    uint64_t inputBytesConsumed = 0;
    uint64_t outputCount = 0;
    uint32_t magic_ = MAGIC;
  };

  class Driver;
  class PIMPL;

  static Status Create(SharedPointer<DeCoder>& out);
  static Status Create(SharedPointer<DeCoder>& out, const InitParams& params);
  DeCoder();
  virtual ~DeCoder();

  Status Init(const InitParams& params);
  Status DeCode(const media::Sample& sample, Response* response);
  // The oldest decoded sample, without waiting; -2002 when there is none or the decoder
  // hands its outputs to a callback.
  Status GetOutput(media::MutableSample& output);
  Status Flush();
  // Drains the codec: every delayed output is queued (or handed on).
  Status Finalize();
  Status UnInitActual();

 private:
  Mutex mutex_;
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

// The decoder-request layer.
class DeCoder2 : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = 'DCOD';

  class InitParams {
   public:
    static constexpr uint32_t MAGIC = 'DCOD';
    InitParams() = default;
    InitParams(const InitParams&) = default;
    InitParams& operator=(const InitParams&) = default;
    virtual ~InitParams();

    std::string deCoderName;
    int32_t deviceID = -1;
    int32_t withoutParser = 1;
    media::Sample::Desc mediaDesc;
    int32_t threads = -1;
    bool convertAudio = false;
    bool interleaveAudio = true;
    bool convertVideo = false;
    bool sharePictures = false;
    std::string extraData;
    SharedPointer<Logger> logger;
    bool trackerCodes = false;
    SharedPointer<IOStats> ioStats;
    uint32_t magic_ = MAGIC;
  };

  class Response {
   public:
    static constexpr uint32_t MAGIC = 'DCOD';
    virtual ~Response() = default;
    uint64_t inputBytesConsumed = 0;
    std::list<media::MutableSample> samples;
    uint32_t magic_ = MAGIC;
  };

  class PIMPL;

  static Status Create(SharedPointer<DeCoder2>& out);
  static Status Create(SharedPointer<DeCoder2>& out, const InitParams& params);
  DeCoder2();
  virtual ~DeCoder2();

  Status Init(const InitParams& params);
  Status DeCode(const media::Sample& sample, Response* response);
  Status Flush();
  Status Finalize(std::list<media::MutableSample>& outputs);
  Status UnInitActual();

 private:
  Mutex mutex_;
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

// The codec layer.
class DeCoder3 : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = 'DCOD';

  class InitParams {
   public:
    static constexpr uint32_t MAGIC = 'DCOD';
    InitParams() = default;
    InitParams(const InitParams&) = default;
    InitParams& operator=(const InitParams&) = default;
    virtual ~InitParams();

    std::string deCoderName;
    int32_t deviceID = -1;
    int32_t withoutParser = 1;
    media::Sample::Desc mediaDesc;
    int32_t threads = -1;
    bool convertAudio = false;
    bool interleaveAudio = true;
    bool convertVideo = false;
    bool sharePictures = false;
    std::string extraData;
    SharedPointer<Logger> logger;
    bool trackerCodes = false;
    uint32_t magic_ = MAGIC;
  };

  // One submission: time stamps in 1/180000 s, the undefined value when absent.
  class Request {
   public:
    static constexpr uint32_t MAGIC = 'DCOD';
    virtual ~Request() = default;
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    // The codec may read the caller's memory directly; else the data is copied and padded.
    bool zeroCopy = false;
    // The reference-counted FFmpeg buffer that holds `data` with FFmpeg's zeroed input
    // padding behind it, when the caller's storage is one: the packet then shares it, and
    // neither this layer nor the codec copies the bytes. Borrowed for the call.
    const AVBufferRef* storage = nullptr;
    int64_t dts = TimeStamp::GetInValidValue();
    int64_t pts = TimeStamp::GetInValidValue();
    int64_t duration = TimeStamp::GetInValidValue();
    bool keyFrame = false;
    // Attached to the packet only with keyFrame; the bytes are the caller's for the call.
    std::string_view extraData;
    uint32_t magic_ = MAGIC;
  };

  // A decoded frame or subtitle with its time.
  class Output {
   public:
    static constexpr uint32_t MAGIC = 'DCOD';
    virtual ~Output() = default;
    SharedPointer<AVFrame> frame;
    SharedPointer<AVSubtitle> subtitle;
    int32_t mediaType = 0;
    TimeBase timeBase;
    TimeStamp timeStamp;
    uint32_t magic_ = MAGIC;
  };

  class Response {
   public:
    static constexpr uint32_t MAGIC = 'DCOD';
    virtual ~Response() = default;
    uint64_t inputBytesConsumed = 0;
    std::list<Output> outputs;
    uint32_t magic_ = MAGIC;
  };

  // Restart thresholds: more than this many consecutive failures, and this many calls
  // without output for audio and for pictures.
  static constexpr uint64_t kConsecutiveErrorLimit = 11;
  static constexpr uint64_t kAudioNoOutputLimit = 9;
  static constexpr uint64_t kVideoNoOutputLimit = 120;

  class PIMPL;

  static Status Create(SharedPointer<DeCoder3>& out);
  DeCoder3();
  virtual ~DeCoder3();

  Status Init(const InitParams& params);
  // A null request drains the codec.
  Status DeCode(const Request* request, Response* response, std::list<media::MutableSample>& outputs);
  Status Flush();
  Status Finalize(std::list<media::MutableSample>& outputs);
  Status GetTimeBase(Quotient& timeBase);
  Status UnInitActual();

  // The counters, for those who watch the decoder.
  struct Counters {
    uint64_t callCount = 0;
    uint64_t decodeCount = 0;
    uint64_t noOutputCount = 0;
    uint64_t errorCount = 0;
    uint64_t consecutiveErrorCount = 0;
    uint64_t restartCount = 0;
  };
  Status GetCounters(Counters& counters);

 private:
  Mutex mutex_;
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

// The decoder driver and its modes.
class DeCoder::Driver : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = 'DCOD';

  static constexpr int32_t MODE_ALL = 0;
  static constexpr int32_t MODE_DROVAK = 1;
  static constexpr int32_t MODE_PLAYER = 2;

  class StatsSlot {
   public:
    bool trackerCodes = false;
    SharedPointer<IOStats> ioStats;
  };

  class InitParams {
   public:
    static constexpr uint32_t MAGIC = 'DCOD';
    InitParams() = default;
    InitParams(const InitParams&) = default;
    InitParams& operator=(const InitParams&) = default;
    virtual ~InitParams();

    int32_t mode = MODE_ALL;
    bool quietKeyFrameWait = false;
    std::string deCoderName;
    int32_t deviceID = -1;
    bool convertAudio = false;
    bool interleaveAudio = true;
    bool convertVideo = false;
    // As DeCoder::InitParams::sharePictures, for every decoder the driver makes.
    bool sharePictures = false;
    SharedPointer<Logger> logger;
    // 0 ModeDrovak, 1 ModePlayer, 2 ModeAll, 3 every ModeAll's output and the decoders.
    StatsSlot statsSlots[4];
    // What the key-frame wait and the rate limits of repeated lines measure time on; the
    // steady clock when empty.
    SharedPointer<Clock> clock;
    uint32_t magic_ = MAGIC;
  };

  class PIMPL;

  static Status Create(SharedPointer<Driver>& out, const InitParams& params);
  Driver();
  virtual ~Driver();

  Status Init(const InitParams& params);
  Status DeCode(const media::Sample& sample);
  // The oldest output; -15 (with `output` emptied) when there is none.
  Status GetOutput(media::MutableSample& output);
  // 0 when the description became the selected stream of its kind, -1 when not.
  Status CreateFilter(const media::Sample::Desc& desc);
  Status Flush();
  // Every output the decoders still hold (pictures kept for reordering) comes out through
  // GetOutput, then they start afresh as after Flush: the player's video decoder at the next
  // key frame.
  Status Drain();
  // What the video decoder holds for reordering, as far as nothing still to come is shown
  // before it, comes out through GetOutput, and the decoder goes on with its stream untouched:
  // the pictures after a pause of the input are decoded on the references before it, and what
  // it gives out now is not given out again. A second decoder, out of sight, decodes the
  // pictures since the last key frame again to learn what the first holds; `abandon` is asked
  // before each of them, and once it answers true the drain stops with INTERRUPTED and gives
  // out nothing (the stream went on, and the decoder gives those pictures out itself).
  // NOTHING_TO_DO when it holds nothing to give out, or it cannot: it decodes again only what
  // it keeps (KeepForDrainInPlace), up to a bound. `provisional`, when given, is a picture
  // whose rest had not come yet (the input fell silent in it; the live decoder gets it once
  // whole): the second decoder decodes it after the others, and the drain is made even after
  // one before.
  Status DrainInPlace(const std::function<bool()>& abandon = nullptr,
                      const media::Sample& provisional = media::Sample());
  // Whether the video decoders keep the compressed pictures since their last key frame for a
  // drain in place (off at first: an input read on demand never pauses).
  Status KeepForDrainInPlace(bool keep);
  Status UnInitActual();

 private:
  Mutex mutex_;
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

}  // namespace FFMPEG
}  // namespace zvmaf
