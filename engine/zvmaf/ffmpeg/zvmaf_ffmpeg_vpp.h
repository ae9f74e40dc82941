// zvmaf::FFMPEG::VPP: the engine's video processor. It turns decoded pictures into pictures
// of a requested pixel format, size and orientation through an FFmpeg filter graph
// (deinterlace, square pixels, scale, letterbox, flips, format). The player's video service
// passes a picture through one when it needs conversion to the picture format the UI asked
// for.
//
// Three stages behind one lock: an optional format converter (FMTConv) for packed
// professional formats that FFmpeg only has decoders for, the filter-graph stage
// VPP::AVFRAME (built once from the two parameter records; a caller whose input changes makes
// a new processor), and the step that wraps filtered frames into media samples. VFilter is
// one graph between a buffer source "in" and a buffer sink "out". Lock order: processor,
// then stage or converter, then graph.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/common/zvmaf_timestamp.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_libav.h"
#include "zvmaf/media/zvmaf_media_dimensions.h"
#include "zvmaf/media/zvmaf_media_programid.h"
#include "zvmaf/media/zvmaf_media_proto_fwd.h"
#include "zvmaf/media/zvmaf_media_sample.h"
#include "zvmaf/media/zvmaf_media_video_processor.h"

namespace zvmaf {
namespace FFMPEG {

class VPP : public media::VideoProcessor, private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = 'FVPP';

  class InputParams {
   public:
    static constexpr uint32_t MAGIC = 'FVPP';
    InputParams();
    InputParams(const InputParams&) = default;
    InputParams& operator=(const InputParams&) = default;
    virtual ~InputParams();

    // PIXEL_FORMAT_YUV420P unless set.
    int32_t pixelFormat;
    media::Dimensions resolution;
    // Width:height of one pixel.
    media::Dimensions pixelAspectRatio;
    uint32_t magic_ = MAGIC;
  };

  class OutputParams {
   public:
    static constexpr uint32_t MAGIC = 'FVPP';
    OutputParams() = default;
    OutputParams(const OutputParams&) = default;
    OutputParams& operator=(const OutputParams&) = default;
    virtual ~OutputParams();

    // All -1: the input sample's program id.
    media::ProgramID programID;
    TimeBase timeBase{1, 90000};
    std::vector<int32_t> pixelFormats;
    // A negative value leaves that dimension to the scaler.
    media::Dimensions resolution;
    bool keepAspectRatio = false;
    bool squarePixels = false;
    bool letterBox = false;
    // 0 never, 1 always, 2 interlaced frames, 3 when resizing, other: interlaced and resizing.
    int32_t deInterlaceMode = 4;
    // 1 motion-adaptive, 2 top field, 3 bottom field.
    int32_t deInterlaceType = 1;
    bool hFlip = false;
    bool vFlip = false;
    bool showInfoFirst = false;
    bool showInfoLast = false;
    // Takes the dump of each graph made, at the debugging level; none without one.
    SharedPointer<Logger> logger;
    uint32_t magic_ = MAGIC;
  };

  // One FFmpeg filter graph on frames.
  class VFilter : private NonCopyable {
   public:
    static constexpr uint32_t MAGIC = 'FVPP';

    class InputParams {
     public:
      static constexpr uint32_t MAGIC = 'FVPP';
      InputParams() = default;
      InputParams(const InputParams&) = default;
      InputParams& operator=(const InputParams&) = default;
      virtual ~InputParams();
      TimeBase timeBase;
      int32_t pixelFormat = 0;
      media::Dimensions resolution;
      media::Dimensions pixelAspectRatio;
      uint32_t magic_ = MAGIC;
    };

    class OutputParams {
     public:
      static constexpr uint32_t MAGIC = 'FVPP';
      OutputParams() = default;
      OutputParams(const OutputParams&) = default;
      OutputParams& operator=(const OutputParams&) = default;
      virtual ~OutputParams();
      std::string filterDescription;
      std::vector<int32_t> pixelFormats;
      // Keep only the first frame each input yields.
      bool firstOutputOnly = false;
      // Takes the graph's dump, at the debugging level.
      SharedPointer<Logger> logger;
      uint32_t magic_ = MAGIC;
    };

    class PIMPL;

    static Status Create(SharedPointer<VFilter>& out, const InputParams& input, const OutputParams& output);
    VFilter();
    virtual ~VFilter();

    Status Init(const InputParams& input, const OutputParams& output);
    Status Process(AVFrame* frame);
    // Ends the input: a filter that looks ahead (the deinterlacer) gives out the pictures it
    // holds, to be taken with GetOutput. The graph takes no picture after it.
    Status Drain();
    Status GetOutput(AVFrame* frame);
    Status GetOutput(SharedPointer<AVFrame>& frame);
    Status GetTimeBase(TimeBase& timeBase);
    Status Finalize();
    Status UnInit();

   private:
    Mutex mutex_;
    SharedPointer<PIMPL> pimpl_;
    uint32_t magic_ = MAGIC;
  };

  // The filter-graph stage: the main graph and, for field deinterlacing, a field graph.
  class AVFRAME : private NonCopyable {
   public:
    static constexpr uint32_t MAGIC = 'FVPP';
    class PIMPL;

    static Status Create(SharedPointer<AVFRAME>& out, const InputParams& input, const OutputParams& output);
    AVFRAME();
    virtual ~AVFRAME();

    Status Init(const InputParams& input, const OutputParams& output);
    Status Process(AVFrame* frame);
    // Ends the input: a filter that looks ahead (the deinterlacer) gives out the pictures it
    // holds, to be taken with GetOutput. The graph takes no picture after it.
    Status Drain();
    Status GetOutput(AVFrame* frame);
    Status GetOutput(SharedPointer<AVFrame>& frame);
    Status GetTimeBase(TimeBase& timeBase);
    Status Finalize();
    Status UnInit();

    // The main graph's description for these records, and the field graph's ("" without
    // one); -1004 for an input without a resolution.
    static Status Describe(const InputParams& input, const OutputParams& output, std::string& mainDescription,
                           bool& firstOutputOnly, std::string& fieldDescription, bool& resizing);

   private:
    Mutex mutex_;
    SharedPointer<PIMPL> pimpl_;
    uint32_t magic_ = MAGIC;
  };

  // Packed pixel formats to the codec that unpacks them.
  class FormatDeCoderTXMap : public std::map<int32_t, enum AVCodecID> {
   public:
    static constexpr uint32_t MAGIC = 'FVPP';
    FormatDeCoderTXMap();
    virtual ~FormatDeCoderTXMap();
    // The codec for a format, AV_CODEC_ID_NONE when it is not listed.
    enum AVCodecID Find(int32_t pixelFormat) const;
    uint32_t magic_ = MAGIC;
  };

  // Picture by picture conversion into one target pixel format.
  class FMTConv : private NonCopyable {
   public:
    static constexpr uint32_t MAGIC = 'FVPP';
    class PIMPL;

    static Status Create(SharedPointer<FMTConv>& out, int32_t targetPixelFormat);
    explicit FMTConv(int32_t targetPixelFormat);
    virtual ~FMTConv();

    Status Convert(media::MutableSample& output, const media::Sample& input);
    Status ConvertNewRes(media::MutableSample& output, const media::Sample& input,
                         const media::Dimensions& size);

   private:
    Status ConvertActual(media::MutableSample& output, const media::Sample& input,
                         const media::Dimensions* size);
    Mutex mutex_;
    int32_t targetPixelFormat_;
    SharedPointer<PIMPL> pimpl_;
    uint32_t magic_ = MAGIC;
  };

  class PIMPL;

  static Status Create(SharedPointer<VPP>& out, const InputParams& input, const OutputParams& output,
                       const media::VideoProcessor::InitParams& initParams);
  VPP();
  ~VPP() override;

  Status Init(const InputParams& input, const OutputParams& output,
              const media::VideoProcessor::InitParams& initParams);
  Status Process(const media::Sample& input) override;
  Status Finalize() override;
  Status GetOutput(media::MutableSample& output) override;
  Status UnInit();

 private:
  Mutex mutex_;
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

}  // namespace FFMPEG
}  // namespace zvmaf
