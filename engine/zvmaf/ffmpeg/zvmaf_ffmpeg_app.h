// zvmaf::FFMPEG::APP: the engine's audio processor. It converts decoded audio to a requested
// sample format, rate and channel count through an FFmpeg audio filter graph (a stereo
// downmix of multichannel input, a gain stage and a format stage). The mixer makes one per
// track to bring a track to its output rate; the codec wrapper uses the frame stage
// APP::AVFRAME directly on decoded frames.
//
// The stage builds its graph from the first usable frame and rebuilds it whenever the frames
// change sample format, rate or channel layout; a steady stream builds it once. Lock order:
// the processor's lock, then the stage's.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_quotient.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_libav.h"
#include "zvmaf/media/zvmaf_media_audio_processor.h"
#include "zvmaf/media/zvmaf_media_programid.h"
#include "zvmaf/media/zvmaf_media_sample.h"

namespace zvmaf {
namespace FFMPEG {

class APP : public media::AudioProcessor, private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = 'FAPP';

  class OutputParams {
   public:
    static constexpr uint32_t MAGIC = 'FAPP';
    OutputParams() = default;
    OutputParams(const OutputParams&) = default;
    OutputParams& operator=(const OutputParams&) = default;
    virtual ~OutputParams();

    media::ProgramID programID;
    TimeBase timeBase{1, 90000};
    // ByteOrder codes, in order of preference.
    std::vector<int32_t> sampleFormats;
    std::vector<int32_t> sampleRates;
    // -1 or 0 keeps the input's channel count.
    int32_t channels = -1;
    int32_t gainDB = 0;
    bool interleave = true;
    uint32_t magic_ = MAGIC;
  };

  // The filter-graph stage on FFmpeg frames.
  class AVFRAME : private NonCopyable {
   public:
    static constexpr uint32_t MAGIC = 'FAPP';

    class OutputParams {
     public:
      static constexpr uint32_t MAGIC = 'FAPP';
      OutputParams() = default;
      OutputParams(const OutputParams&) = default;
      OutputParams& operator=(const OutputParams&) = default;
      virtual ~OutputParams();

      // The time base of the frames fed in.
      TimeBase timeBase{1, 180000};
      std::vector<int32_t> sampleFormats;
      std::vector<int32_t> sampleRates;
      int32_t channels = -1;
      int32_t gainDB = 0;
      bool interleave = true;
      uint32_t magic_ = MAGIC;
    };

    class PIMPL;

    static Status Create(SharedPointer<AVFRAME>& out, const OutputParams& params);
    AVFRAME();
    virtual ~AVFRAME();

    Status Init(const OutputParams& params);
    // Builds or rebuilds the graph for the frame when needed, feeds it and drains the sink.
    // The caller keeps its reference to `frame`.
    Status Process(AVFrame* frame);
    // The oldest filtered frame moved into `frame` (unreferenced first); -15 when none.
    Status GetOutput(AVFrame* frame);
    Status GetOutput(SharedPointer<AVFrame>& frame);
    Status GetTimeBase(TimeBase& timeBase);
    Status Finalize();
    Status UnInit();

    // The chain text between source and sink for a frame of `inputChannels` channels; the
    // graph's own description, exposed so the set-up can be checked without a graph.
    static std::string ChainDescription(const OutputParams& params, int inputChannels);

   private:
    Mutex mutex_;
    SharedPointer<PIMPL> pimpl_;
    uint32_t magic_ = MAGIC;
  };

  class PIMPL;

  static Status Create(SharedPointer<APP>& out, const OutputParams& outputParams,
                       const media::AudioProcessor::InitParams& initParams);
  APP();
  ~APP() override;

  Status Init(const OutputParams& outputParams, const media::AudioProcessor::InitParams& initParams);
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
