// The video processor's front: the optional format converter, the filter-graph stage and
// the output samples.
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_vpp.h"

#include <cstdio>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_decoder_samples.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"

namespace zvmaf {
namespace FFMPEG {

namespace mp = ::zvmaf::media::proto;

// Runs pictures through an optional format converter and a filter stage, and hands the results to
// a callback or a queue. VPP is the locked outer shell: its public calls take the mutex and
// forward to a PIMPL, which exists only after a successful Init. Process converts a sample if
// needed, turns it into a reused AVFrame, feeds the stage and then drains whatever output is
// ready. With an output callback set, samples go straight to it; otherwise they wait in the queue
// until GetOutput takes them, oldest first.
class VPP::PIMPL : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = 'FVPP';
  ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    Release();
    magic_ = 0;
  }

  Status Init(const InputParams& input, const OutputParams& output, const media::VideoProcessor::InitParams& init);
  Status Process(const media::Sample& input);
  void RetrieveOutput(const media::Sample& input);
  // Can run twice on one object, after a failed Init and again from the destructor: av_frame_free
  // nulls the pointer it is given, and the other members are merely emptied.
  void Release() {
    stage_.reset();
    vppFMTConv_.reset();
    if (inputFrame_ != nullptr) ffmpeg.av_frame_free(&inputFrame_);
    if (outputFrame_ != nullptr) ffmpeg.av_frame_free(&outputFrame_);
    queue_.clear();
  }

  media::VideoProcessor::InitParams initParams_;
  InputParams input_;
  OutputParams output_;
  SharedPointer<AVFRAME> stage_;
  // The stage's time base, read once in Init. Input timestamps are written to frames in it and
  // output timestamps are read back from it, so both directions must use the same value.
  TimeBase graphTimeBase_;
  FormatDeCoderTXMap formats_;
  SharedPointer<FMTConv> vppFMTConv_;
  AVFrame* inputFrame_ = nullptr;
  AVFrame* outputFrame_ = nullptr;
  // Stays empty when an output callback is set.
  std::deque<media::MutableSample> queue_;
  uint32_t magic_ = MAGIC;
};

Status VPP::PIMPL::Init(const InputParams& input, const OutputParams& output,
                        const media::VideoProcessor::InitParams& init) {
  initParams_ = init;
  input_ = input;
  output_ = output;
  // A format found in this map cannot go to the stage as it is, so samples are first converted to
  // YUV444P.
  if (formats_.Find(input.pixelFormat) != AV_CODEC_ID_NONE) {
    const Status status = FMTConv::Create(vppFMTConv_, mp::PIXEL_FORMAT_YUV444P);
    if (status != STATUS_SUCCESS) {
      ZVMAF_ERROR_PRINTF("Initializing Format Converter.\n");
      Release();
      return status;
    }
    // The stage is created from input_ further down, so it must be told the converted format and
    // not the caller's.
    input_.pixelFormat = mp::PIXEL_FORMAT_YUV444P;
  }
  inputFrame_ = ffmpeg.av_frame_alloc();
  outputFrame_ = ffmpeg.av_frame_alloc();
  if (inputFrame_ == nullptr || outputFrame_ == nullptr) {
    Release();
    return STATUS_INSUFFICIENT_MEMORY;
  }
  Status status = AVFRAME::Create(stage_, input_, output_);
  if (status != STATUS_SUCCESS) {
    ZVMAF_ERROR_PRINTF("Initializing Video Processor.\n");
    Release();
    return status;
  }
  // Needs the stage, hence last. On failure everything is released and the same status falls
  // through to the return.
  status = stage_->GetTimeBase(graphTimeBase_);
  if (status != STATUS_SUCCESS) {
    ZVMAF_ERROR_PRINTF("Retrieving Video Processor TimeBase.\n");
    Release();
  }
  return status;
}

// The returned status covers conversion and feeding only; trouble while draining the output is
// printed, not returned.
Status VPP::PIMPL::Process(const media::Sample& original) {
  media::Sample input = original;
  Status status = STATUS_SUCCESS;
  bool feed = true;
  if (vppFMTConv_.HasObject()) {
    media::MutableSample converted;
    status = vppFMTConv_->Convert(converted, original);
    if (status != STATUS_SUCCESS) {
      ZVMAF_ERROR_PRINTF("Error '%s' Converting Sample Format.\n", StatusToCString(status));
      feed = false;
    } else if (!converted.HasObject()) {
      // The converter succeeded but gave no sample: nothing is fed, and the status remains
      // success.
      feed = false;
    } else {
      input = media::Sample(converted);
    }
  }
  if (feed) {
    status = SampleToFrame(inputFrame_, input, graphTimeBase_, false);
    if (status != STATUS_SUCCESS) {
      ZVMAF_ERROR_PRINTF("Error '%s' Creating AVFrame.\n", StatusToCString(status));
    } else {
      status = stage_->Process(inputFrame_);
      if (status != STATUS_SUCCESS) ZVMAF_ERROR_PRINTF("Calling Video Processor.\n");
    }
    ffmpeg.av_frame_unref(inputFrame_);
  }
  // Runs even when nothing was fed, since the stage may still hold finished frames. It gets the
  // original sample, not the converted one, as the source of metadata.
  RetrieveOutput(original);
  return status;
}

void VPP::PIMPL::RetrieveOutput(const media::Sample& input) {
  bool first = true;
  // The input's program ID is used only when all three configured parts are -1. With program
  // number 5 and both PIDs -1, the configured ID is taken whole; nothing is merged.
  const bool inputProgram = output_.programID.GetProgramNumber() == -1 && output_.programID.GetPID() == -1 &&
                            output_.programID.GetPMTPID() == -1;
  media::ProgramID programID = output_.programID;
  if (inputProgram && input.HasObject() && input.GetSampleDesc() != nullptr) {
    programID = input.GetSampleDesc()->GetProgramID();
  }
  for (;;) {
    const Status taken = stage_->GetOutput(outputFrame_);
    // The normal way out: the stage has no more frames for now, or has ended.
    if (taken == STATUS_NO_OUTPUT || taken == STATUS_EOS) return;
    if (taken != STATUS_SUCCESS) {
      ZVMAF_ERROR_PRINTF("Error '%s' Retrieving Video Processor Output.\n", StatusToCString(taken));
      return;
    }
    media::MutableSample sample;
    const Status made = FrameToSample(sample, outputFrame_, mp::SAMPLE_TYPE_PICTURE, graphTimeBase_,
                                      output_.timeBase, programID);
    ffmpeg.av_frame_unref(outputFrame_);
    if (made != STATUS_SUCCESS || !sample.HasObject()) {
      ZVMAF_ERROR_PRINTF("Error '%s' Creating Output Media Sample.\n", StatusToCString(made));
      return;
    }
    media::PictureSampleDesc* picture = sample.GetPictureSampleDesc();
    const media::PictureSampleDesc* inputPicture = input.HasObject() ? input.GetPictureSampleDesc() : nullptr;
    if (picture != nullptr && inputPicture != nullptr && !picture->GetFrameRate().IsValid() &&
        inputPicture->GetFrameRate().IsValid()) {
      picture->SetFrameRate(inputPicture->GetFrameRate());
    }
    // If one input yields two frames, the first gets its metadata and the second does not.
    // Finalize passes an empty sample, so its outputs get none.
    if (first && input.HasObject()) sample.CopyMetaDataFrom(input);
    first = false;
    if (initParams_.outputCallback) {
      // Called with the VPP's mutex held, on the thread that called Process or Finalize.
      initParams_.outputCallback(sample);
    } else {
      queue_.push_back(sample);
    }
  }
}

// On failure `out` is left empty, so a caller never receives a VPP that is not initialised.
Status VPP::Create(SharedPointer<VPP>& out, const InputParams& input, const OutputParams& output,
                   const media::VideoProcessor::InitParams& initParams) {
  out.reset(new VPP());
  ZVMAF_ASSERT_TEXT(out.HasObject(), "newVPP.HasObject()");
  const Status status = out->Init(input, output, initParams);
  if (status != STATUS_SUCCESS) out.reset();
  return status;
}

VPP::InputParams::InputParams() : pixelFormat(media::proto::PIXEL_FORMAT_YUV420P) {}

VPP::VPP() { mutex_.ConstructorInit(); }

VPP::~VPP() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  pimpl_.reset();
  magic_ = 0;
}

Status VPP::Init(const InputParams& input, const OutputParams& output,
                 const media::VideoProcessor::InitParams& initParams) {
  Mutex::LockGuard lock(mutex_);
  // The old processor goes first, along with its queued samples. If the new one fails to
  // initialise, the VPP is left uninitialised and does not fall back to the old setup.
  pimpl_.reset();
  SharedPointer<PIMPL> pimpl(new PIMPL());
  if (!pimpl.HasObject()) return STATUS_INSUFFICIENT_MEMORY;
  const Status status = pimpl->Init(input, output, initParams);
  if (status == STATUS_SUCCESS) pimpl_ = pimpl;
  return status;
}

Status VPP::Process(const media::Sample& input) {
  Mutex::LockGuard lock(mutex_);
  return pimpl_.HasObject() ? pimpl_->Process(input) : STATUS_UNINITIALIZED;
}

Status VPP::Finalize() {
  Mutex::LockGuard lock(mutex_);
  if (!pimpl_.HasObject() || !pimpl_->stage_.HasObject()) return STATUS_UNINITIALIZED;
  std::printf("What do we need to do on finalize?\n");
  std::fflush(stdout);
  pimpl_->RetrieveOutput(media::Sample());
  return STATUS_SUCCESS;
}

Status VPP::GetOutput(media::MutableSample& output) {
  Mutex::LockGuard lock(mutex_);
  // Cleared before any check, so every status but success leaves the output empty.
  output.reset();
  if (!pimpl_.HasObject()) return STATUS_UNINITIALIZED;
  if (pimpl_->initParams_.outputCallback) return STATUS_OPERATION_NOT_PERMITTED;
  if (pimpl_->queue_.empty()) return STATUS_NO_OUTPUT;
  output = pimpl_->queue_.front();
  pimpl_->queue_.pop_front();
  return STATUS_SUCCESS;
}

// Discards samples still queued. Succeeds even without a prior Init, and a later Init may start
// again.
Status VPP::UnInit() {
  Mutex::LockGuard lock(mutex_);
  pimpl_.reset();
  return STATUS_SUCCESS;
}

}  // namespace FFMPEG
}  // namespace zvmaf
