/*
 * Converts interleaved stereo audio between sample rates with the Speex resampler and can change
 * either rate while the stream runs. Resampler is the locking shell: its methods check magic_,
 * take mutex_ and forward to a PIMPL that owns the Speex state and takes no lock itself. Init has
 * to succeed before SetRate or Resample, which otherwise return STATUS_UNINITIALIZED. Requested
 * rates go into Speex and are read back, so the getters and each successful response report what
 * the converter holds.
 */
#include "zvmaf/audioio/zvmaf_audioio_qvxiphorg_resampler.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_status.h"

namespace zvmaf {
namespace audioio {
namespace xiphorg {

namespace {

constexpr const char* kResamplerTag = "ZVMAF_AUDIOIO_AUDIO_RESAMPLER:";
constexpr int32_t kResamplerDefaultRate = 48000;

// Caps at 4294967295 before narrowing: 5000000000 frames become 4294967295, where a bare cast
// would wrap to 705032704.
spx_uint32_t ToSpeexCount(uint64_t frames) {
  // More frames than one call can take are converted in part, which the response tells.
  return static_cast<spx_uint32_t>(
      std::min<uint64_t>(frames, std::numeric_limits<spx_uint32_t>::max()));
}

}  // namespace

// SetRate and Resample use the Speex state without a null check, so an instance may be kept only
// once its Init has succeeded. Copying is barred because two copies would destroy the same state.
class Resampler::PIMPL : private NonCopyable {
 public:
  ~PIMPL() {
    if (resamplerState_ != nullptr) {
      speex_resampler_destroy(resamplerState_);
      resamplerState_ = nullptr;
    }
  }

  int Init(const InitParams& initParams) {
    ZVMAF_ASSERT(resamplerState_ == NULL);
    initParams_ = initParams;
    // A rate below 1 means 48000 here, whereas in SetRate it means keep the current one.
    if (initParams_.inputSamplerate < 1) {
      initParams_.inputSamplerate = kResamplerDefaultRate;
    }
    if (initParams_.outputSamplerate < 1) {
      initParams_.outputSamplerate = kResamplerDefaultRate;
    }
    // Speex accepts qualities 0 to 10 and refuses others, so 12 is used as 10 and -3 as 0.
    initParams_.quality = std::clamp(initParams_.quality, 0, 10);
    int error = RESAMPLER_ERR_SUCCESS;
    resamplerState_ = speex_resampler_init(
        2, static_cast<spx_uint32_t>(initParams_.inputSamplerate),
        static_cast<spx_uint32_t>(initParams_.outputSamplerate), initParams_.quality, &error);
    if (resamplerState_ == nullptr || error != RESAMPLER_ERR_SUCCESS) {
      ZVMAF_ERROR_PRINTF("%s Error Initializing Resampler '%s'.\n", kResamplerTag,
                         speex_resampler_strerror(error));
      return STATUS_ERROR;
    }
    // Has to happen before the first conversion: it moves the start past the zeros that the filter
    // delay would otherwise put at the head of the output.
    if (initParams_.dropLeadingSilence) {
      error = speex_resampler_skip_zeros(resamplerState_);
      if (error != RESAMPLER_ERR_SUCCESS) {
        ZVMAF_ERROR_PRINTF("%s Error Dropping Leading Silence '%s'.\n", kResamplerTag,
                           speex_resampler_strerror(error));
        return STATUS_ERROR;
      }
    }
    return ApplyRates();
  }

  // Zero or a negative value leaves that side unchanged, so (44100, 0) alters the input rate
  // alone.
  int SetRate(int32_t inputSamplerate, int32_t outputSamplerate) {
    if (inputSamplerate > 0) {
      initParams_.inputSamplerate = inputSamplerate;
    }
    if (outputSamplerate > 0) {
      initParams_.outputSamplerate = outputSamplerate;
    }
    return ApplyRates();
  }

  int Resample(const ResampleParams& params, ResampleResponse& response) {
    // Cleared first so that a failed conversion leaves no counts from an earlier call.
    response = ResampleResponse();
    spx_uint32_t inputFrames = ToSpeexCount(params.inputFrames);
    spx_uint32_t outputFrames = ToSpeexCount(params.outputFrames);
    // Both counts work in two directions: they go in as frames offered and room available, and
    // come back as frames consumed and written. They count per channel, so 480 frames are 960
    // interleaved samples. When the output fills first, the caller has to offer the unconsumed
    // input again.
    const int error = speex_resampler_process_interleaved_int(
        resamplerState_, params.input, &inputFrames, params.output, &outputFrames);
    if (error != RESAMPLER_ERR_SUCCESS) {
      ZVMAF_ERROR_PRINTF("%s Resampling Error '%s'.\n", kResamplerTag, speex_resampler_strerror(error));
      return STATUS_ERROR;
    }
    response.inputSampleRate = initParams_.inputSamplerate;
    response.inputFrames = inputFrames;
    // Measured in frames at the input rate; outputLatency is the same delay in frames at the
    // output rate.
    response.inputLatency = speex_resampler_get_input_latency(resamplerState_);
    response.outputSampleRate = initParams_.outputSamplerate;
    response.outputFrames = outputFrames;
    response.outputLatency = speex_resampler_get_output_latency(resamplerState_);
    return STATUS_SUCCESS;
  }

  const InitParams& GetInitParams() const { return initParams_; }

 private:
  // Sets the stored rates and reads back what the converter uses, after a failure too.
  int ApplyRates() {
    const int error = speex_resampler_set_rate(
        resamplerState_, static_cast<spx_uint32_t>(initParams_.inputSamplerate),
        static_cast<spx_uint32_t>(initParams_.outputSamplerate));
    spx_uint32_t inputRate = 0;
    spx_uint32_t outputRate = 0;
    speex_resampler_get_rate(resamplerState_, &inputRate, &outputRate);
    initParams_.inputSamplerate = static_cast<int32_t>(inputRate);
    initParams_.outputSamplerate = static_cast<int32_t>(outputRate);
    if (error != RESAMPLER_ERR_SUCCESS) {
      ZVMAF_ERROR_PRINTF("%s Error '%s' Setting SampleRate Input=%d Output=%d.\n", kResamplerTag,
                         speex_resampler_strerror(error), initParams_.inputSamplerate,
                         initParams_.outputSamplerate);
      return STATUS_ERROR;
    }
    return STATUS_SUCCESS;
  }

  InitParams initParams_;
  SpeexResamplerState* resamplerState_ = nullptr;
};

// Whatever the pointer held is replaced before Init runs, and after any failure it is left empty.
int Resampler::Create(SharedPointer<Resampler>& resampler, const InitParams& initParams) {
  resampler.reset(new (std::nothrow) Resampler());
  if (!resampler.HasObject()) {
    return STATUS_INSUFFICIENT_MEMORY;
  }
  const int status = resampler->Init(initParams);
  if (status != STATUS_SUCCESS) {
    resampler.reset();
  }
  return status;
}

Resampler::Resampler() { ConstructorInit(); }

Resampler::~Resampler() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  {
    // The inner scope releases the lock before magic_ is cleared and the mutex member is
    // destroyed.
    Mutex::LockGuard guard(mutex_);
    UnInitActual();
  }
  magic_ = 0;
}

void Resampler::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  mutex_.ConstructorInit();
}

// The caller must hold mutex_. Having no state to drop is fine.
void Resampler::UnInitActual() {
  ZVMAF_ASSERT(mutex_.IHoldLock());
  pimpl_.reset();
}

// A repeated call discards the previous converter and its filter history first, so a failure
// leaves the object uninitialized rather than on its old settings.
int Resampler::Init(const InitParams& initParams) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  UnInitActual();
  pimpl_.reset(new (std::nothrow) PIMPL());
  if (!pimpl_.HasObject()) {
    return STATUS_INSUFFICIENT_MEMORY;
  }
  const int status = pimpl_->Init(initParams);
  if (status != STATUS_SUCCESS) {
    UnInitActual();
  }
  return status;
}

int Resampler::UnInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  UnInitActual();
  return STATUS_SUCCESS;
}

int Resampler::SetRate(int32_t inputSamplerate, int32_t outputSamplerate) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  if (!pimpl_.HasObject()) {
    return STATUS_UNINITIALIZED;
  }
  return pimpl_->SetRate(inputSamplerate, outputSamplerate);
}

int Resampler::SetInputRate(int32_t inputSamplerate) { return SetRate(inputSamplerate, 0); }

// The lock is held for the whole conversion, so a rate change or UnInit from another thread takes
// effect between calls. Without state, response is left untouched.
int Resampler::Resample(const ResampleParams& params, ResampleResponse& response) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  if (!pimpl_.HasObject()) {
    return STATUS_UNINITIALIZED;
  }
  return pimpl_->Resample(params, response);
}

// Gives 0 while there is no converter.
int32_t Resampler::GetInputSamplerate() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  return pimpl_.HasObject() ? pimpl_->GetInitParams().inputSamplerate : 0;
}

int32_t Resampler::GetOutputSamplerate() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  return pimpl_.HasObject() ? pimpl_->GetInitParams().outputSamplerate : 0;
}

}  // namespace xiphorg
}  // namespace audioio
}  // namespace zvmaf
