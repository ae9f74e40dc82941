// The audio processor's front: samples in, the stage in the middle, samples out.
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_app.h"

#include <cstdio>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_decoder_samples.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"

namespace zvmaf {
namespace FFMPEG {

namespace mp = ::zvmaf::media::proto;

// Turns media samples into FFmpeg frames, runs them through the filter-graph stage and turns the
// results back into media samples. Process, Finalize and GetOutput take the lock and work on an
// inner object that exists only after a successful Init and until UnInit; without it they answer
// STATUS_UNINITIALIZED. Process pushes one sample and collects the results at once: they go to the
// output callback when one was given, and otherwise wait in a queue for GetOutput.
APP::OutputParams::~OutputParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

// Has no lock of its own and relies on APP's methods holding theirs. The two frames are allocated
// once and reused, so each use must end with an unref.
class APP::PIMPL : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = 'FAPP';
  ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    Release();
    magic_ = 0;
  }

  Status Init(const OutputParams& outputParams, const media::AudioProcessor::InitParams& initParams);
  Status Process(const media::Sample& input);
  void RetrieveOutput(const media::Sample* input);
  // Runs from Init's failure paths and again from the destructor, so it must cope with a
  // half-built object and a second run; av_frame_free nulls the pointer it is given.
  void Release() {
    stage_.reset();
    if (inputFrame_ != nullptr) ffmpeg.av_frame_free(&inputFrame_);
    if (outputFrame_ != nullptr) ffmpeg.av_frame_free(&outputFrame_);
    queue_.clear();
  }

  OutputParams outputParams_;
  media::AudioProcessor::InitParams initParams_;
  SharedPointer<AVFRAME> stage_;
  TimeBase graphTimeBase_;
  AVFrame* inputFrame_ = nullptr;
  AVFrame* outputFrame_ = nullptr;
  std::deque<media::MutableSample> queue_;
  uint32_t magic_ = MAGIC;
};

Status APP::PIMPL::Init(const OutputParams& outputParams, const media::AudioProcessor::InitParams& initParams) {
  outputParams_ = outputParams;
  initParams_ = initParams;
  inputFrame_ = ffmpeg.av_frame_alloc();
  outputFrame_ = ffmpeg.av_frame_alloc();
  if (inputFrame_ == nullptr || outputFrame_ == nullptr) {
    Release();
    return STATUS_INSUFFICIENT_MEMORY;
  }
  AVFRAME::OutputParams stageParams;
  // Twice as fine as the default output time base of 1/90000, so one 90 kHz tick is exactly two
  // ticks here and converts without rounding.
  stageParams.timeBase = TimeBase(1, 180000);
  stageParams.sampleFormats = outputParams.sampleFormats;
  stageParams.sampleRates = outputParams.sampleRates;
  stageParams.channels = outputParams.channels;
  stageParams.gainDB = outputParams.gainDB;
  stageParams.interleave = outputParams.interleave;
  Status status = AVFRAME::Create(stage_, stageParams);
  if (status != STATUS_SUCCESS) {
    ZVMAF_ERROR_PRINTF("Initializing Audio Processor.\n");
    Release();
    return status;
  }
  status = stage_->GetTimeBase(graphTimeBase_);
  if (status != STATUS_SUCCESS) {
    ZVMAF_ERROR_PRINTF("Retrieving Audio Processor TimeBase.\n");
    Release();
  }
  return status;
}

Status APP::PIMPL::Process(const media::Sample& input) {
  Status status = SampleToFrame(inputFrame_, input, graphTimeBase_, true);
  if (status != STATUS_SUCCESS) {
    ZVMAF_ERROR_PRINTF("Error '%s' Creating AVFrame.\n", StatusToCString(status));
  } else {
    status = stage_->Process(inputFrame_);
    if (status != STATUS_SUCCESS) ZVMAF_ERROR_PRINTF("Calling Video Processor.\n");
  }
  // The input frame references the sample; let it go now rather than at the next call.
  ffmpeg.av_frame_unref(inputFrame_);
  // Done after a failure too, so frames the stage has already finished still get out. Errors met
  // while collecting are logged but do not change the status returned.
  RetrieveOutput(&input);
  return status;
}

void APP::PIMPL::RetrieveOutput(const media::Sample* input) {
  bool first = true;
  for (;;) {
    const Status taken = stage_->GetOutput(outputFrame_);
    if (taken == STATUS_NO_OUTPUT || taken == STATUS_EOS) return;
    if (taken != STATUS_SUCCESS) {
      ZVMAF_ERROR_PRINTF("Error '%s' Retrieving Video Processor Output.\n", StatusToCString(taken));
      return;
    }
    media::MutableSample sample;
    const Status made = FrameToSample(sample, outputFrame_, mp::SAMPLE_TYPE_AUDIO_CES, graphTimeBase_,
                                      outputParams_.timeBase, outputParams_.programID);
    ffmpeg.av_frame_unref(outputFrame_);
    if (made != STATUS_SUCCESS || !sample.HasObject()) {
      ZVMAF_ERROR_PRINTF("Error '%s' Creating Output Media Sample.\n", StatusToCString(made));
      return;
    }
    // One input may give several outputs; when it gives three, the first carries the input's
    // metadata and the other two do not. Finalize passes null, as it has no input to copy from.
    if (first && input != nullptr) sample.CopyMetaDataFrom(*input);
    first = false;
    if (initParams_.outputCallback) {
      // Runs with the processor's lock held, because Process and Finalize take it before they get
      // here.
      initParams_.outputCallback(sample);
    } else {
      queue_.push_back(sample);
    }
  }
}

Status APP::Create(SharedPointer<APP>& out, const OutputParams& outputParams,
                   const media::AudioProcessor::InitParams& initParams) {
  out.reset(new APP());
  ZVMAF_ASSERT(out.HasObject());
  const Status status = out->Init(outputParams, initParams);
  if (status != STATUS_SUCCESS) out.reset();
  return status;
}

APP::APP() { mutex_.ConstructorInit(); }

APP::~APP() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  pimpl_.reset();
  magic_ = 0;
}

Status APP::Init(const OutputParams& outputParams, const media::AudioProcessor::InitParams& initParams) {
  Mutex::LockGuard lock(mutex_);
  // The old object goes first and the new one is stored only once it is fully set up, so a failed
  // Init leaves the processor uninitialized rather than running with its former settings.
  pimpl_.reset();
  SharedPointer<PIMPL> pimpl(new PIMPL());
  if (!pimpl.HasObject()) return STATUS_INSUFFICIENT_MEMORY;
  const Status status = pimpl->Init(outputParams, initParams);
  if (status == STATUS_SUCCESS) pimpl_ = pimpl;
  return status;
}

Status APP::Process(const media::Sample& input) {
  Mutex::LockGuard lock(mutex_);
  return pimpl_.HasObject() ? pimpl_->Process(input) : STATUS_UNINITIALIZED;
}

Status APP::Finalize() {
  Mutex::LockGuard lock(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNINITIALIZED;
  std::printf("What do we need to do on finalize?\n");
  std::fflush(stdout);
  pimpl_->RetrieveOutput(nullptr);
  return STATUS_SUCCESS;
}

Status APP::GetOutput(media::MutableSample& output) {
  Mutex::LockGuard lock(mutex_);
  output.reset();
  if (!pimpl_.HasObject()) return STATUS_UNINITIALIZED;
  // With a callback nothing is ever queued, so pulling is refused outright instead of reporting no
  // output each time.
  if (pimpl_->initParams_.outputCallback) return STATUS_OPERATION_NOT_PERMITTED;
  if (pimpl_->queue_.empty()) return STATUS_NO_OUTPUT;
  output = pimpl_->queue_.front();
  pimpl_->queue_.pop_front();
  return STATUS_SUCCESS;
}

Status APP::UnInit() {
  Mutex::LockGuard lock(mutex_);
  pimpl_.reset();
  return STATUS_SUCCESS;
}

}  // namespace FFMPEG
}  // namespace zvmaf
