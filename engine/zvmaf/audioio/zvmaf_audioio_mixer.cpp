/*
 * Mixes any number of 16-bit stereo tracks into the buffers an audio render device asks for. The
 * device calls RenderFillCB, and Render then pulls each started track through its fill callback,
 * converts what comes to the device's rate with the track's volume applied, queues it, adds the
 * queues together with saturation and applies the mixer's own volume and meters. The public
 * methods run one at a time under the mixer's mutex_ and reach a pass only through shared state:
 * renderStateMutex_ for the mixer's settings, one mutex for each track, and two flags under
 * trackListCond_ that keep list changes and whole-mixer flushes out of a running pass. Init must
 * succeed before tracks can be added, and both the mixer and a track must be started before sound
 * is heard.
 */
#include "zvmaf/audioio/zvmaf_audioio_mixer.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/zvmaf_common.pb.h"
#include "media/zvmaf_media.pb.h"
#include "zvmaf/audioio/zvmaf_audioio_qvxiphorg_resampler.h"
#include "zvmaf/audioio/zvmaf_audioio_resample.h"
#include "zvmaf/audioio/zvmaf_audioio_sample_buffer.h"
#include "zvmaf/common/zvmaf_conditional_variable.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_dllist.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_app.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"

namespace zvmaf {
namespace audioio {

namespace {

void PrintOut(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

// Serves twice: once in each track and once for the mixed output. The volume starts at 256, one
// above the 255 that the setters store at most. The peaks are the running values in sample units,
// and the meters are the same levels scaled for the callers.
struct TrackState {
  bool started = false;
  bool muted = false;
  int32_t volume = 256;
  bool metersEnabled = false;
  int32_t peakLeft = 0;
  int32_t peakRight = 0;
  int32_t meterLeft = 0;
  int32_t meterRight = 0;
  uint32_t magic_ = Mixer::MAGIC;
};

// One frame as it lies in an int32_t of the buffers: two 16-bit samples, left first in memory, 4
// bytes in all. The frame count times 4 used for byte sizes throughout rests on this layout.
struct Stereo {
  int16_t left;
  int16_t right;
};

// Copied with memcpy rather than read through a cast pointer, which keeps to the aliasing rules
// and needs no shifts that would depend on the byte order.
Stereo ReadFrame(const int32_t* frames, uint64_t i) {
  Stereo s;
  std::memcpy(&s, frames + i, sizeof(s));
  return s;
}

void WriteFrame(int32_t* frames, uint64_t i, Stereo s) { std::memcpy(frames + i, &s, sizeof(s)); }

// No frames, the block kept for the next fill.
void Empty(SampleBuffer& buffer) {
  if (buffer.GetSize() > 0) {
    buffer.SetSize(0, true);
  }
}

// The sum is made in 32 bits, where two 16-bit values cannot overflow, and is then held to
// -32767..32767. So 30000 + 10000 gives 32767 instead of wrapping to a negative value, and -32768
// + 0 gives -32767.
int16_t AddSaturated(int16_t a, int16_t b) {
  int32_t sum = static_cast<int32_t>(a) + b;
  if (sum > 32767) {
    sum = 32767;
  } else if (sum < -32767) {
    sum = -32767;
  }
  return static_cast<int16_t>(sum);
}

// The peak rises at once and falls by one for each sample. From 100, a sample of -50 leaves 99 and
// a sample of -150 then sets 150. A full peak takes 32767 frames of silence to reach zero, about
// 0.7 seconds at 48000 Hz.
void UpdatePeak(int16_t sample, int32_t* peak) {
  if (*peak > 0) {
    --*peak;
  }
  // The 16-bit magnitude: -32768 stays negative and never raises the peak.
  const int16_t magnitude = static_cast<int16_t>(sample < 0 ? -sample : sample);
  if (magnitude > *peak) {
    *peak = magnitude;
  }
}

}  // namespace

// The peaks are both input and output: the caller keeps them between calls, so the decay runs on
// across buffers. The meters map a peak of 0..32767 to 0..1023, for example 16384 to 512.
void RunMeter(const int32_t* frames, uint64_t frameCount, int32_t* peakLeft, int32_t* peakRight,
              int32_t* meterLeft, int32_t* meterRight) {
  for (uint64_t i = 0; i < frameCount; ++i) {
    const Stereo s = ReadFrame(frames, i);
    UpdatePeak(s.left, peakLeft);
    UpdatePeak(s.right, peakRight);
  }
  *meterLeft = (*peakLeft * 1024) / 32768;
  *meterRight = (*peakRight * 1024) / 32768;
}

// The qualified call runs this class's own Release, without virtual dispatch.
Mixer::TrackFillCBResponse::~TrackFillCBResponse() { TrackFillCBResponse::Release(); }

// May be called again on a response already released: the callback pointer is cleared after its
// use, so the owner gets its buffer back once. The rest returns to the values a fill expects to
// start from, with 10000 standing for an unchanged rate, since nodes are reused from fill to fill.
void Mixer::TrackFillCBResponse::Release() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  if (freeCBFunction != nullptr) {
    freeCBFunction(freeCBData);
  }
  freeCBFunction = nullptr;
  freeCBData = nullptr;
  buffer = nullptr;
  frames = 0;
  samplerate = 0;
  rateAdjustPctx100 = 10000;
}

// One track: its settings, its fill callback and the converted audio waiting to be mixed. Its
// nodes move between the queue and the spare list, and while a fill runs one node is on neither.
// The track belongs to the mixer's list, and RemoveTrack or the teardown deletes it.
class Mixer::TrackHandle : public DLLISTBase::NODE {
 public:
  // Converted audio not yet mixed, with the fill response it came from.
  class SampleBufferListNode : public DLLISTBase::NODE {
   public:
    ~SampleBufferListNode() override {
      response.Release();
      sampleBuffer.UnInit();
    }
    TrackFillCBResponse response;
    SampleBuffer sampleBuffer;
  };

  // A resampler type of 0 selects FFmpeg. No resampler is made here; AddTrack or the first
  // conversion that needs one calls InitResampler.
  explicit TrackHandle(const AddTrackParams& params, uint32_t resamplerType)
      : params_(params), resamplerType_(resamplerType == 0 ? RESAMPLER_FFMPEG : resamplerType) {
    mutex_.ConstructorInit();
    trackState_.metersEnabled = params.metersEnabled;
  }

  // The counter covers the nodes on both lists, so anything but zero after both are emptied means
  // that a node was lost or deleted elsewhere. This holds only when no pass has a node out for a
  // fill, which is why a track is deleted after the pass has ended.
  ~TrackHandle() override {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    DestroyAll(sampleBufferList_);
    DestroyAll(freeSampleBufferList_);
    ZVMAF_ASSERT(sampleBufferListNodeAllocationCounter_ == 0);
    magic_ = 0;
  }

  void DestroyAll(DLLIST<SampleBufferListNode>& list) {
    while (SampleBufferListNode* node = list.UnlinkHead()) {
      delete node;
      --sampleBufferListNodeAllocationCounter_;
    }
  }

  // The frames are at the output rate. A node that is partly mixed counts only with what is left
  // of it.
  uint64_t QueuedFrames() {
    uint64_t queued = 0;
    for (SampleBufferListNode* node = sampleBufferList_.GetHead(); node != nullptr;
         node = sampleBufferList_.GetNext(node)) {
      queued += node->sampleBuffer.GetFrameCount();
    }
    return queued;
  }

  // The node goes back to the spares with its block, which the next fill reuses.
  void Recycle(SampleBufferListNode* node) {
    node->response.Release();
    Empty(node->sampleBuffer);
    freeSampleBufferList_.LinkToTail(node);
  }

  // Needs the track's lock. Converted audio is dropped and the rate carry starts afresh, while
  // started, volume, mute and the resamplers stay as they are. Raising flushes_ tells PullTrack,
  // which may be inside a fill with the lock given up, to drop what that fill brings.
  void FlushActual() {
    ++flushes_;
    rateCarryFrames_ = 0.0;
    trackState_.peakLeft = 0;
    trackState_.peakRight = 0;
    trackState_.meterLeft = 0;
    trackState_.meterRight = 0;
    while (SampleBufferListNode* node = sampleBufferList_.UnlinkHead()) {
      Recycle(node);
    }
  }

  // Makes the track's resampler if there is none that fits, so it can be called before each
  // conversion at little cost. FFmpeg is tied to one output rate and is made anew when that
  // changes; the other kind is made once and told its rates for each buffer. A failure is only
  // logged: the track is left without a resampler, and ProcessAudio falls back to
  // ResampleAudioStereo alone.
  void InitResampler(int32_t outputSamplerate) {
    ZVMAF_ASSERT(outputSamplerate > 0);
    if (resamplerType_ == RESAMPLER_FFMPEG) {
      if (ffmpegResampler_.HasObject() && !ffmpegParams_.sampleRates.empty() &&
          ffmpegParams_.sampleRates.front() == outputSamplerate) {
        return;
      }
      FFMPEG::APP::OutputParams params;
      params.sampleFormats = {::zvmaf::proto::BYTE_ORDER_S16LE};
      params.sampleRates = {outputSamplerate};
      params.channels = 2;
      ffmpegResampler_.reset();
      if (FFMPEG::APP::Create(ffmpegResampler_, params, media::AudioProcessor::InitParams()) != STATUS_SUCCESS ||
          !ffmpegResampler_.HasObject()) {
        ffmpegResampler_.reset();
        ZVMAF_ERROR_PRINTF("Initializing FFMPEG Audio Resampler.\n");
        return;
      }
      // Stored only after success, so the test above compares against the rate of a processor that
      // exists.
      ffmpegParams_ = params;
    } else if (resamplerType_ == RESAMPLER_XIPHORG) {
      if (xiphorgResampler_.HasObject()) {
        return;
      }
      xiphorg::Resampler::InitParams params;
      // Both rates are the output rate only to begin with; ProcessAudio calls SetRate with the
      // response's real rate before each use.
      params.inputSamplerate = outputSamplerate;
      params.outputSamplerate = outputSamplerate;
      params.quality = 2;
      params.dropLeadingSilence = true;
      if (xiphorg::Resampler::Create(xiphorgResampler_, params) != STATUS_SUCCESS) {
        ZVMAF_ERROR_PRINTF("Initializing XIPHORG Audio Resampler.\n");
      }
    }
  }

  // Muting leaves the stored volume alone, so unmuting brings it back. The value is applied while
  // a buffer is converted, so a change is heard only after the audio already queued has been
  // mixed.
  uint32_t TrackVolume() const {
    return trackState_.muted ? 0 : static_cast<uint32_t>(trackState_.volume);
  }

  // The response's frames through the track's FFmpeg processor into `converted`, one output
  // for one input. The input wraps the response's buffer, which the response keeps owning.
  bool ConvertWithFFmpeg(const TrackFillCBResponse& response, media::MutableSample& converted) {
    media::AudioSampleDesc desc;
    desc.SetAudioType(media::proto::AUDIO_TYPE_LPCM);
    desc.SetSampleFormat(::zvmaf::proto::BYTE_ORDER_S16LE);
    desc.SetBufferLayout(media::proto::BUFFER_LAYOUT_INTERLEAVED);
    desc.SetChannels(2);
    desc.SetSampleRate(response.samplerate);
    media::MutableSample input;
    if (!input.NewMediaSample(desc)) {
      ZVMAF_ERROR_PRINTF("Creating Sample\n");
      return false;
    }
    // The free callback does nothing because the buffer still belongs to the response and is given
    // back by GiveBack. The size is in bytes, 4 for each stereo frame.
    if (input.SetSampleBuffer(const_cast<int32_t*>(response.buffer), response.frames * 4, FreeCB([] {})) !=
        STATUS_SUCCESS) {
      ZVMAF_ERROR_PRINTF("Assigning Sample Buffer\n");
      return false;
    }
    // Output left over from an earlier buffer is thrown away first. Otherwise the GetOutput below
    // would return that audio, and each later buffer would come out one step behind its input.
    media::MutableSample spurious;
    while (ffmpegResampler_->GetOutput(spurious) == STATUS_SUCCESS) {
      ZVMAF_ERROR_PRINTF("FIXME! Spurious Audio in the Sink.\n");
    }
    if (ffmpegResampler_->Process(media::Sample(input)) != STATUS_SUCCESS) {
      ZVMAF_ERROR_PRINTF("Resampling Audio.\n");
      return false;
    }
    if (ffmpegResampler_->GetOutput(converted) != STATUS_SUCCESS) {
      ZVMAF_ERROR_PRINTF("Collecting Resampled Audio.\n");
      return false;
    }
    const media::AudioSampleDesc* out = media::Sample(converted).GetAudioSampleDesc();
    ZVMAF_ASSERT(out != nullptr && out->GetChannels() == 2);
    return true;
  }

  // Converts the node's response into its sample buffer at `samplerate`.
  bool ProcessAudio(SampleBufferListNode* node, int32_t samplerate) {
    TrackFillCBResponse& response = node->response;
    SampleBuffer& buffer = node->sampleBuffer;
    if (response.frames == 0) {
      Empty(buffer);
      return true;
    }
    const uint32_t volume = TrackVolume();
    // With either rate unknown the frames are taken as they are: equal rates on both sides leave
    // only the volume to apply, and the frame count stays the same.
    if (samplerate < 1 || response.samplerate < 1) {
      if (buffer.Fit(response.frames) != STATUS_SUCCESS) {
        PrintOut("Setting Sample Buffer Size.\n");
        Empty(buffer);
        return false;
      }
      // `produced` goes in as the room in the buffer, in frames, and comes back as the frames
      // written. The conversions below use it in the same way.
      uint64_t produced = buffer.GetSize();
      if (ResampleAudioStereo(buffer.GetData(), &produced, 48000, response.buffer, response.frames,
                              48000, volume) != STATUS_SUCCESS) {
        PrintOut("Resampling Audio.\n");
        Empty(buffer);
        return false;
      }
      return Finish(buffer, produced);
    }
    int32_t adjustedRate = samplerate;
    // Hundredths of a percent, taken only between 1 and 19999: 10050 turns 48000 into 48240. A
    // value outside that range leaves the rate unadjusted. So does one too small to survive the
    // truncation, such as 10001 at 8000 Hz, which gives 8000.8 and then 8000.
    if (response.rateAdjustPctx100 >= 1 && response.rateAdjustPctx100 <= 19999) {
      adjustedRate = static_cast<int32_t>(static_cast<double>(samplerate) *
                                          response.rateAdjustPctx100 / 10000.0);
    }
    const bool adjusting = adjustedRate != samplerate;
    const double exactRate = static_cast<double>(samplerate) * response.rateAdjustPctx100 / 10000.0;
    // The rate for `frames` frames at `inputRate` that makes the frames this track's
    // adjustment adds up to over its buffers: at the whole adjusted rate each buffer would
    // come out a whole number of frames too short or too long.
    auto rateFor = [&](uint64_t frames, int32_t inputRate) {
      // Must run once for each buffer, because it moves the carry on. Each path below calls it at
      // its last conversion step.
      if (!adjusting) {
        return adjustedRate;
      }
      // For 480 frames at 48000 and an adjustment of 10050 this is 482.4 frames. When rates that
      // give the asked counts are found, successive buffers get 482, 482, 483, 482 and 483 frames,
      // which makes 2412, exactly five times 482.4.
      const double exact = static_cast<double>(frames) * exactRate / inputRate + rateCarryFrames_;
      const int32_t found = OutputRateForFrames(frames, inputRate, exact > 0 ? static_cast<uint64_t>(exact) : 0);
      const int32_t rate = found != 0 ? found : adjustedRate;
      // The carry comes from the frames the chosen rate really gives, not from those asked for, so
      // a fallback to adjustedRate is made up for later as well. A carry beyond one frame either
      // way is dropped rather than forced into the next buffer.
      rateCarryFrames_ = exact - static_cast<double>(ResampledFrameCount(frames, inputRate, rate));
      if (rateCarryFrames_ < -1.0 || rateCarryFrames_ > 1.0) {
        rateCarryFrames_ = 0.0;
      }
      return rate;
    };
    // Reserves room for both the plain and the adjusted rate, with 1024 frames to spare. Going
    // from 44100 to 48000 with 441 frames, 96000 / 44100 gives a factor of 2 and room for 1906
    // frames, where 480 are needed; from 8000 the factor is 12.
    const int64_t factor =
        std::max<int64_t>(2, (std::llabs(adjustedRate) + samplerate) / response.samplerate);
    const int64_t size = static_cast<int64_t>(response.frames) * factor + 1024;
    if (size <= 0 || buffer.Fit(static_cast<uint64_t>(size)) != STATUS_SUCCESS) {
      PrintOut("Setting Sample Buffer Size.\n");
      Empty(buffer);
      return false;
    }
    uint64_t produced = buffer.GetSize();
    // At equal rates no resampler is involved, and one step applies the volume and the rate
    // adjustment.
    if (response.samplerate == samplerate) {
      if (ResampleAudioStereo(buffer.GetData(), &produced, rateFor(response.frames, response.samplerate),
                              response.buffer, response.frames, response.samplerate, volume) != STATUS_SUCCESS) {
        ZVMAF_ERROR_PRINTF("Resampling Audio InputSR=%d OuputSR=%d OAdjSR=%d Pctx100=%d.\n",
                           response.samplerate, samplerate, adjustedRate,
                           response.rateAdjustPctx100);
        Empty(buffer);
        return false;
      }
      return Finish(buffer, produced);
    }
    // Called again here because the rate the device passes with a fill may differ from the one
    // AddTrack used, or may not have been known then.
    InitResampler(samplerate);
    if (ffmpegResampler_.HasObject()) {
      media::MutableSample converted;
      // A failure here loses the buffer and ends the track's pull for this pass. Failures of the
      // other resampler fall through to the plain conversion instead.
      if (!ConvertWithFFmpeg(response, converted)) {
        Empty(buffer);
        return false;
      }
      const uint64_t convertedFrames = converted.GetSampleBufferSize() / 4;
      // The audio is already at the output rate, so this second step goes from `samplerate` to the
      // adjusted rate and applies the volume, which the FFmpeg step did not.
      if (ResampleAudioStereo(buffer.GetData(), &produced, rateFor(convertedFrames, samplerate),
                              static_cast<const int32_t*>(converted.GetSampleBuffer()), convertedFrames,
                              samplerate, volume) != STATUS_SUCCESS) {
        ZVMAF_ERROR_PRINTF("Re-Resampling Audio.\n");
        Empty(buffer);
        return false;
      }
      return Finish(buffer, produced);
    }
    if (xiphorgResampler_.HasObject()) {
      bool converted = false;
      if (xiphorgResampler_->SetRate(response.samplerate, samplerate) != STATUS_SUCCESS) {
        ZVMAF_ERROR_PRINTF("Setting Resampler Rate.\n");
      } else {
        xiphorg::Resampler::ResampleParams request;
        // The resampler writes straight into the node's buffer, and the step after it adjusts rate
        // and volume with that same block as source and destination.
        request.output = reinterpret_cast<int16_t*>(buffer.GetData());
        request.outputFrames = buffer.GetSize();
        request.input = reinterpret_cast<const int16_t*>(response.buffer);
        request.inputFrames = response.frames;
        xiphorg::Resampler::ResampleResponse result;
        if (xiphorgResampler_->Resample(request, result) != STATUS_SUCCESS) {
          ZVMAF_ERROR_PRINTF("Resampling Audio.\n");
        } else {
          ZVMAF_ASSERT(result.outputSampleRate == samplerate);
          produced = buffer.GetSize();
          if (ResampleAudioStereo(buffer.GetData(), &produced, rateFor(result.outputFrames, samplerate),
                                  buffer.GetData(), result.outputFrames, samplerate, volume) != STATUS_SUCCESS) {
            ZVMAF_ERROR_PRINTF("Resampling Audio.\n");
            Empty(buffer);
            return false;
          }
          converted = true;
        }
      }
      if (converted) {
        return Finish(buffer, produced);
      }
      // The response is still as the fill left it, so the plain conversion below can start over
      // with the whole buffer as its room.
      produced = buffer.GetSize();
    }
    if (ResampleAudioStereo(buffer.GetData(), &produced, rateFor(response.frames, response.samplerate),
                            response.buffer, response.frames, response.samplerate, volume) != STATUS_SUCCESS) {
      ZVMAF_ERROR_PRINTF("Resampling Audio.\n");
      Empty(buffer);
      return false;
    }
    return Finish(buffer, produced);
  }

  // Cuts the buffer from the room reserved to the frames written, which is the length that
  // QueuedFrames and MixTrack go by.
  static bool Finish(SampleBuffer& buffer, uint64_t produced) {
    buffer.SetSize(produced, true);
    return true;
  }

  // Guards the track's state and both node lists. A render pass holds it while it works on the
  // track and gives it up around the owner's callbacks.
  Mutex mutex_;
  TrackState trackState_;
  AddTrackParams params_;
  // Converted audio in the order it is played: PullTrack adds at the tail and MixTrack takes from
  // the head.
  DLLIST<SampleBufferListNode> sampleBufferList_;
  DLLIST<SampleBufferListNode> freeSampleBufferList_;
  int64_t sampleBufferListNodeAllocationCounter_ = 0;
  // Counts the flushes, so that a render pass tells one that came while a fill ran.
  uint64_t flushes_ = 0;
  // How long until the first frame of the next fill is heard, counted from the start of the pass.
  int64_t fillTimeMS_ = 0;
  // The last pass's device delay and the converted sound left after it.
  int64_t deviceDelayMS_ = 0;
  int64_t queuedMS_ = 0;
  // The part of a frame the track's rate adjustment owes the next buffer (or has given ahead).
  double rateCarryFrames_ = 0.0;
  uint32_t resamplerType_;
  // What the FFmpeg processor was last made with.
  FFMPEG::APP::OutputParams ffmpegParams_;
  SharedPointer<FFMPEG::APP> ffmpegResampler_;
  SharedPointer<xiphorg::Resampler> xiphorgResampler_;
  uint32_t magic_ = MAGIC;
};

// Everything that lives from one Init to the next: the device, the tracks and the mixer's own
// settings. Init makes a new one and drops the old, so no state carries over.
class Mixer::PIMPL : private NonCopyable {
 public:
  PIMPL() {
    trackListCond_.ConstructorInit();
    renderStateMutex_.ConstructorInit();
  }

  ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    UnInitActual();
    magic_ = 0;
  }

  int Init(const InitParams& initParams, const render::CallbackDevice::InitParams& callbackParams) {
    initParams_ = initParams;
    render::Device::InitParams deviceParams;
    deviceParams.samplerate = initParams.samplerate;
    deviceParams.bufferSizeInFrames = initParams.bufferSizeInFrames;
    deviceParams.fillCBFunction = &RenderFillCB;
    deviceParams.fillCBData = this;
    deviceParams.windowHandle = initParams.windowHandle;
    SharedPointer<render::Device> device;
    // A render callback selects the device that hands the mix to the caller, and the output type
    // is then not used.
    if (callbackParams.renderCBFunction != nullptr) {
      render::CallbackDevice::Create(device, deviceParams, callbackParams);
    } else {
      render::Device::Create(device, deviceParams, initParams.outputType);
    }
    if (!device.HasObject()) {
      PrintOut("ERROR: Creating Audio Render Device.\n");
      initParams_ = InitParams();
      return STATUS_ERROR;
    }
    render::Device::Stats stats;
    {
      Mutex::LockGuard guard(renderStateMutex_);
      renderDevice_ = device;
      if (initParams.metersEnabled) {
        renderState_.metersEnabled = true;
      }
    }
    // The rate the device reports is the one that counts, not the one asked for. If it reports
    // none, outputSamplerate_ stays 0 and AddTrack leaves the resampler to the first conversion.
    if (device->GetStats(stats) == STATUS_SUCCESS && stats.samplerate > 0) {
      outputSamplerate_ = stats.samplerate;
    }
    return STATUS_SUCCESS;
  }

  void UnInitActual() {
    // The calling thread must hold neither lock. Ending the device waits for its render thread,
    // and a pass on that thread takes both, so the two would wait for each other.
    ZVMAF_ASSERT(!renderStateMutex_.IHoldLock());
    ZVMAF_ASSERT(!trackListCond_.IHoldLock());
    // The reference is moved out under the lock and dropped after it, for the same reason.
    SharedPointer<render::Device> device;
    {
      Mutex::LockGuard guard(renderStateMutex_);
      device.Swap(renderDevice_);
    }
    // The last reference ends the render thread, so no pass can still walk the tracks.
    device.reset();
    while (TrackHandle* track = trackList_.UnlinkHead()) {
      delete track;
    }
    Mutex::LockGuard guard(renderStateMutex_);
    renderState_ = TrackState();
    initParams_ = InitParams();
  }

  static int RenderFillCB(int32_t* output, uint64_t frameCount, uint32_t samplerate,
                          int64_t playbackDelayMS, void* data) {
    auto* myState = static_cast<PIMPL*>(data);
    ZVMAF_ASSERT(myState->magic_ == MAGIC);
    // With no track started the device may rest until StartTrack resumes it.
    return myState->Render(output, frameCount, static_cast<int32_t>(samplerate), playbackDelayMS)
               ? STATUS_SUCCESS
               : STATUS_NOTHING_TO_DO;
  }

  // False when no track was started: the buffer is silence.
  bool Render(int32_t* output, uint64_t frameCount, int32_t samplerate, int64_t playbackDelayMS) {
    // A copy taken once, so that the started, mute and volume settings stay the same for the whole
    // pass and callers can change them without waiting for it.
    TrackState state;
    {
      Mutex::LockGuard guard(renderStateMutex_);
      state = renderState_;
    }
    if (!state.started) {
      PrintOut("UnExpected RenderFillCB.\n");
      std::memset(output, 0, frameCount * 4);
      return false;
    }
    {
      // A pass and a whole-mixer flush exclude each other: the pass waits for the flush here, and
      // Flush waits for cbMixingTracks_ to clear. The assertion rests on the device asking for one
      // buffer at a time.
      ConditionalVariable::LockGuard guard(trackListCond_);
      while (flushingTracks_) {
        guard.Wait();
      }
      ZVMAF_ASSERT(!cbMixingTracks_);
      cbMixingTracks_ = true;
    }
    // Lets the first track mixed overwrite the output instead of adding to it, so the buffer need
    // not be cleared beforehand.
    bool nothingWritten = true;
    // The list is walked without its lock: AddTrack, RemoveTrack and Flush wait for the
    // pass to end.
    for (TrackHandle* track = trackList_.GetHead(); track != nullptr;
         track = trackList_.GetNext(track)) {
      Mutex::LockGuard trackGuard(track->mutex_);
      if (!track->trackState_.started) {
        continue;
      }
      PullTrack(track, trackGuard, frameCount, samplerate, playbackDelayMS);
      // Stopped while its fill ran: the track keeps what it holds for when it starts again.
      if (!track->trackState_.started) {
        continue;
      }
      MixTrack(track, output, frameCount, nothingWritten);
      track->deviceDelayMS_ = playbackDelayMS;
      // Measured after mixing, so it is the sound left over for the next pass.
      track->queuedMS_ = SamplesToMilliSeconds(track->QueuedFrames(), samplerate, 0);
      nothingWritten = false;
    }
    {
      ConditionalVariable::LockGuard guard(trackListCond_);
      ZVMAF_ASSERT(cbMixingTracks_);
      cbMixingTracks_ = false;
      guard.Broadcast();
    }
    if (nothingWritten) {
      std::memset(output, 0, frameCount * 4);
    }
    // Equal rates make this a volume step in place that keeps the frame count. An error is only
    // reported, and the pass goes on with the buffer as it is.
    uint64_t produced = frameCount;
    if (ResampleAudioStereo(output, &produced, 48000, output, frameCount, 48000,
                            state.muted ? 0 : static_cast<uint32_t>(state.volume)) !=
        STATUS_SUCCESS) {
      PrintOut("Adjusting Audio Volume.\n");
    }
    // The meters are taken after the mute and volume step and so follow what the device gets. They
    // also run over silence, which lets the peaks fall. The switch is read afresh, not from the
    // copy made at the start.
    Mutex::LockGuard guard(renderStateMutex_);
    if (renderState_.metersEnabled) {
      RunMeter(output, frameCount, &renderState_.peakLeft, &renderState_.peakRight,
               &renderState_.meterLeft, &renderState_.meterRight);
    }
    return !nothingWritten;
  }

  // Hands the response's buffer back to its owner with the track's lock given up meanwhile.
  static void GiveBack(TrackFillCBResponse& response, Mutex::LockGuard& trackGuard) {
    // The callback is copied out and the response emptied before the lock goes. Once it is given
    // up, a flush may recycle the node that holds the response, so nothing of the node is touched
    // after that point.
    void (*const freeCBFunction)(void*) = response.freeCBFunction;
    void* const freeCBData = response.freeCBData;
    response.freeCBFunction = nullptr;
    response.Release();
    if (freeCBFunction != nullptr) {
      trackGuard.UnLock();
      freeCBFunction(freeCBData);
      trackGuard.Lock();
    }
  }

  // Pulls the track until it holds `frameCount` frames, its fill has no more, or it is
  // stopped. Called and left with the track's lock held, which the fill and release
  // callbacks run without: its owner may start, stop, flush or ask the track meanwhile, and
  // a fill that wakes a thread that does so cannot hold up the pass, nor that thread the
  // pass. Sound a fill hands over while the track is flushed came before the flush and goes.
  void PullTrack(TrackHandle* track, Mutex::LockGuard& trackGuard, uint64_t frameCount,
                 int32_t samplerate, int64_t playbackDelayMS) {
    using Node = TrackHandle::SampleBufferListNode;
    Node* node = nullptr;
    // Both conditions are read again in each round, because the track may have been stopped or
    // flushed while a callback ran without the lock.
    for (uint64_t queued = track->QueuedFrames(); queued < frameCount && track->trackState_.started;
         queued = track->QueuedFrames()) {
      // The new audio is heard after what the device holds and what is queued here: with a device
      // delay of 30 ms and 240 frames queued at 48000 Hz, that is 35 ms.
      track->fillTimeMS_ = playbackDelayMS + SamplesToMilliSeconds(queued, samplerate, 0);
      if (node == nullptr) {
        node = track->freeSampleBufferList_.UnlinkHead();
      }
      if (node == nullptr) {
        node = new Node();
        ++track->sampleBufferListNodeAllocationCounter_;
        ZVMAF_ASSERT(track->sampleBufferListNodeAllocationCounter_ > 0);
      }
      // Copied before the lock is given up, so that a flush during the fill shows as a changed
      // count.
      const uint64_t flushes = track->flushes_;
      const int64_t fillTimeMS = track->fillTimeMS_;
      trackGuard.UnLock();
      track->params_.fillCBFunction(&node->response, fillTimeMS, track->params_.fillCBData);
      trackGuard.Lock();
      // The flush is tested first, so that old sound is neither converted nor added to the rate
      // carry. Zero frames mean the owner has nothing now. In each of these cases the pull ends,
      // and MixTrack works with what is queued.
      if (track->flushes_ != flushes || node->response.frames == 0 || !track->ProcessAudio(node, samplerate)) {
        GiveBack(node->response, trackGuard);
        Empty(node->sampleBuffer);
        break;
      }
      const uint64_t produced = node->sampleBuffer.GetFrameCount();
      if (produced == 0) {
        GiveBack(node->response, trackGuard);
        continue;  // keep the node and ask again
      }
      TrackState& ts = track->trackState_;
      // Levels are taken as the audio is pulled, after the track's volume, and so run ahead of
      // what is heard by the queued and device delays.
      if (ts.metersEnabled) {
        RunMeter(node->sampleBuffer.GetData(), produced, &ts.peakLeft, &ts.peakRight,
                 &ts.meterLeft, &ts.meterRight);
      }
      // The track's buffer goes back at once: the node now holds only converted audio.
      track->sampleBufferList_.LinkToTail(node);
      // `node` is cleared before the lock is given up: the queue now owns the node, and the
      // cleanup after the loop must not recycle it a second time.
      Node* const queuedNode = node;
      node = nullptr;
      GiveBack(queuedNode->response, trackGuard);
    }
    // A node that did not reach the queue, after a failed, empty or flushed fill or a stop, goes
    // back to the spares.
    if (node != nullptr) {
      track->Recycle(node);
    }
  }

  // Takes frames from the head of the queue and may leave a node half used. With 480 frames wanted
  // and nodes of 300 and 482 queued, it takes 300 and then 180, and the remaining 302 open the
  // next pass.
  static void MixTrack(TrackHandle* track, int32_t* output, uint64_t frameCount, bool copy) {
    using Node = TrackHandle::SampleBufferListNode;
    uint64_t written = 0;
    while (written < frameCount) {
      Node* node = track->sampleBufferList_.GetHead();
      if (node == nullptr) {
        break;
      }
      const uint64_t count = std::min(frameCount - written, node->sampleBuffer.GetFrameCount());
      const int32_t* source = node->sampleBuffer.GetData();
      if (copy) {
        std::memcpy(output + written, source, count * 4);
      } else {
        for (uint64_t i = 0; i < count; ++i) {
          const Stereo a = ReadFrame(output, written + i);
          const Stereo b = ReadFrame(source, i);
          WriteFrame(output, written + i,
                     Stereo{AddSaturated(a.left, b.left), AddSaturated(a.right, b.right)});
        }
      }
      node->sampleBuffer.Consume(count);
      written += count;
      if (node->sampleBuffer.GetFrameCount() == 0) {
        track->sampleBufferList_.Unlink(node, false);
        track->Recycle(node);
      }
    }
    // Only the first track has to fill the rest with silence. For later ones that part already
    // holds the earlier tracks' sound or their silence.
    if (copy && written < frameCount) {
      std::memset(output + written, 0, (frameCount - written) * 4);
    }
  }

  // Waits, holding `guard`, until no render pass walks the list.
  void AwaitNoPass(ConditionalVariable::LockGuard& guard) {
    // Waiting gives up the lock, which the pass needs in order to clear the flag. The calling
    // thread must not be inside a fill or release callback, since the pass it waits for would then
    // be its own.
    while (cbMixingTracks_) {
      guard.Wait();
    }
  }

  // A caller may hand in a handle it has already removed, or one of another mixer: the
  // handle is looked for by its address and only read once it is found in this list.
  bool CheckTrackListMembership(const TrackHandle* track) const {
    if (track == nullptr) {
      return false;
    }
    for (const TrackHandle* member = trackList_.GetHead(); member != nullptr; member = trackList_.GetNext(member)) {
      if (member == track) {
        return track->magic_ == MAGIC;
      }
    }
    return false;
  }

  InitParams initParams_;
  ConditionalVariable trackListCond_;
  // Changed by AddTrack and RemoveTrack under the mixer's mutex_ and with no pass running, and by
  // the teardown once the device is gone. Holding mutex_ or being inside a pass is therefore
  // enough to walk it.
  DLLIST<TrackHandle> trackList_;
  // This flag and the next are read and written under trackListCond_, and clearing either is
  // broadcast to whoever waits.
  bool cbMixingTracks_ = false;
  bool flushingTracks_ = false;
  Mutex renderStateMutex_;
  SharedPointer<render::Device> renderDevice_;
  TrackState renderState_;
  int32_t outputSamplerate_ = 0;
  uint32_t magic_ = MAGIC;
};

int Mixer::Create(SharedPointer<Mixer>& mixer, const InitParams& initParams) {
  return Create(mixer, initParams, render::CallbackDevice::InitParams());
}

// On failure the pointer is left empty, so a caller holds either a mixer whose Init succeeded or
// none.
int Mixer::Create(SharedPointer<Mixer>& mixer, const InitParams& initParams,
                  const render::CallbackDevice::InitParams& callbackParams) {
  mixer.reset(new (std::nothrow) Mixer());
  if (!mixer.HasObject()) {
    return STATUS_INSUFFICIENT_MEMORY;
  }
  const int status = mixer->Init(initParams, callbackParams);
  if (status != STATUS_SUCCESS) {
    mixer.reset();
  }
  return status;
}

Mixer::Mixer() { mutex_.ConstructorInit(); }

Mixer::~Mixer() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  {
    Mutex::LockGuard guard(mutex_);
    pimpl_.reset();
  }
  magic_ = 0;
}

int Mixer::Init(const InitParams& initParams) {
  return Init(initParams, render::CallbackDevice::InitParams());
}

int Mixer::Init(const InitParams& initParams,
                const render::CallbackDevice::InitParams& callbackParams) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ZVMAF_INTEGRITY_CHECK(initParams.magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  // The old state goes first, which closes its device before a new one is opened. It deletes the
  // old tracks too, so handles from before a second Init are no longer valid.
  pimpl_.reset();
  pimpl_.reset(new (std::nothrow) PIMPL());
  if (!pimpl_.HasObject()) {
    return STATUS_INSUFFICIENT_MEMORY;
  }
  const int status = pimpl_->Init(initParams, callbackParams);
  if (status != STATUS_SUCCESS) {
    pimpl_.reset();
  }
  return status;
}

// Succeeds even with nothing to tear down. Track handles end with it, and later calls report
// STATUS_UNINITIALIZED or a neutral value until the next Init.
int Mixer::UnInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  pimpl_.reset();
  return STATUS_SUCCESS;
}

int Mixer::Start() {
  Mutex::LockGuard guard(mutex_);
  if (!pimpl_.HasObject()) {
    return STATUS_UNINITIALIZED;
  }
  Mutex::LockGuard state(pimpl_->renderStateMutex_);
  // Set before the device starts, so that its first fill does not find the mixer stopped and
  // answer with silence.
  pimpl_->renderState_.started = true;
  return pimpl_->renderDevice_->Start();
}

int Mixer::Stop() {
  Mutex::LockGuard guard(mutex_);
  if (!pimpl_.HasObject()) {
    return STATUS_UNINITIALIZED;
  }
  Mutex::LockGuard state(pimpl_->renderStateMutex_);
  pimpl_->renderState_.started = false;
  return pimpl_->renderDevice_->Stop();
}

int Mixer::Flush() {
  Mutex::LockGuard guard(mutex_);
  if (!pimpl_.HasObject()) {
    return STATUS_UNINITIALIZED;
  }
  PIMPL& p = *pimpl_;
  {
    ConditionalVariable::LockGuard list(p.trackListCond_);
    p.AwaitNoPass(list);
    ZVMAF_ASSERT(!p.flushingTracks_);
    // The flag keeps new passes waiting while the tracks are flushed one by one, so trackListCond_
    // itself need not be held and no pass can mix some tracks flushed and others not.
    p.flushingTracks_ = true;
  }
  int result = STATUS_SUCCESS;
  for (TrackHandle* track = p.trackList_.GetHead(); track != nullptr;
       track = p.trackList_.GetNext(track)) {
    if (!p.CheckTrackListMembership(track)) {
      result = STATUS_INVALID_REFERENCE;
      continue;
    }
    Mutex::LockGuard trackGuard(track->mutex_);
    track->FlushActual();
  }
  ConditionalVariable::LockGuard list(p.trackListCond_);
  ZVMAF_ASSERT(p.flushingTracks_);
  p.flushingTracks_ = false;
  list.Broadcast();
  return result;
}

int Mixer::SetVolume(uint32_t volume) {
  Mutex::LockGuard guard(mutex_);
  if (!pimpl_.HasObject()) {
    return STATUS_UNINITIALIZED;
  }
  Mutex::LockGuard state(pimpl_->renderStateMutex_);
  // A value above 255 is still applied, as 255, but the call answers STATUS_INVALID_PARAMETERS:
  // 300 stores 255 and reports the error.
  pimpl_->renderState_.volume = static_cast<int32_t>(std::min<uint32_t>(volume, 255));
  return volume >= 256 ? STATUS_INVALID_PARAMETERS : STATUS_SUCCESS;
}

uint32_t Mixer::GetVolume() {
  Mutex::LockGuard guard(mutex_);
  if (!pimpl_.HasObject()) {
    return 0;
  }
  Mutex::LockGuard state(pimpl_->renderStateMutex_);
  // The stored volume even while muted, and 256 until SetVolume is first called.
  return static_cast<uint32_t>(pimpl_->renderState_.volume);
}

int Mixer::Mute() {
  Mutex::LockGuard guard(mutex_);
  if (!pimpl_.HasObject()) {
    return STATUS_UNINITIALIZED;
  }
  Mutex::LockGuard state(pimpl_->renderStateMutex_);
  pimpl_->renderState_.muted = true;
  return STATUS_SUCCESS;
}

int Mixer::UnMute() {
  Mutex::LockGuard guard(mutex_);
  if (!pimpl_.HasObject()) {
    return STATUS_UNINITIALIZED;
  }
  Mutex::LockGuard state(pimpl_->renderStateMutex_);
  pimpl_->renderState_.muted = false;
  return STATUS_SUCCESS;
}

bool Mixer::IsMuted() {
  Mutex::LockGuard guard(mutex_);
  if (!pimpl_.HasObject()) {
    return false;
  }
  Mutex::LockGuard state(pimpl_->renderStateMutex_);
  return pimpl_->renderState_.muted;
}

int Mixer::SetMetersEnabled(bool enabled) {
  Mutex::LockGuard guard(mutex_);
  if (!pimpl_.HasObject()) {
    return STATUS_UNINITIALIZED;
  }
  Mutex::LockGuard state(pimpl_->renderStateMutex_);
  // Switching off stops the updates but clears nothing, so GetMeters goes on returning the last
  // levels.
  pimpl_->renderState_.metersEnabled = enabled;
  return STATUS_SUCCESS;
}

bool Mixer::GetMetersEnabled() {
  Mutex::LockGuard guard(mutex_);
  if (!pimpl_.HasObject()) {
    return false;
  }
  Mutex::LockGuard state(pimpl_->renderStateMutex_);
  return pimpl_->renderState_.metersEnabled;
}

// Either pointer may be null if that side is not wanted. The values lie between 0 and 1023.
int Mixer::GetMeters(int32_t* left, int32_t* right) {
  Mutex::LockGuard guard(mutex_);
  if (!pimpl_.HasObject()) {
    return STATUS_UNINITIALIZED;
  }
  Mutex::LockGuard state(pimpl_->renderStateMutex_);
  if (left != nullptr) {
    *left = pimpl_->renderState_.meterLeft;
  }
  if (right != nullptr) {
    *right = pimpl_->renderState_.meterRight;
  }
  return STATUS_SUCCESS;
}

int32_t Mixer::GetOutputSamplerate() {
  Mutex::LockGuard guard(mutex_);
  return pimpl_.HasObject() ? pimpl_->outputSamplerate_ : 0;
}

// The new track is stopped and stays out of the mix until StartTrack. The handle is null for
// missing parameters, a missing fill callback, a mixer without Init or lack of memory, and it is
// valid until RemoveTrack, UnInit or another Init.
Mixer::TrackHandle* Mixer::AddTrack(const AddTrackParams* params) {
  Mutex::LockGuard guard(mutex_);
  if (params == nullptr || params->fillCBFunction == nullptr || !pimpl_.HasObject()) {
    return nullptr;
  }
  PIMPL& p = *pimpl_;
  TrackHandle* newTrack = new (std::nothrow) TrackHandle(*params, p.initParams_.resamplerType);
  if (newTrack == nullptr) {
    return nullptr;
  }
  // Making the resampler here spares the render thread that work in the track's first pass.
  if (p.outputSamplerate_ > 0) {
    Mutex::LockGuard trackGuard(newTrack->mutex_);
    newTrack->InitResampler(p.outputSamplerate_);
  }
  // The wait comes after the slow construction, and the link is made with the lock still held, so
  // no pass can start in between and walk a changing list.
  ConditionalVariable::LockGuard list(p.trackListCond_);
  p.AwaitNoPass(list);
  p.trackList_.LinkToTail(newTrack);
  ZVMAF_ASSERT(p.CheckTrackListMembership(newTrack));
  return newTrack;
}

int Mixer::RemoveTrack(TrackHandle* track) {
  Mutex::LockGuard guard(mutex_);
  if (!pimpl_.HasObject()) {
    return STATUS_UNINITIALIZED;
  }
  PIMPL& p = *pimpl_;
  {
    ConditionalVariable::LockGuard list(p.trackListCond_);
    p.AwaitNoPass(list);
    if (!p.CheckTrackListMembership(track)) {
      return STATUS_INVALID_REFERENCE;
    }
    // Once unlinked with no pass running, the track can be reached by no later pass, so it is
    // deleted after the list lock is released. Its audio still queued is lost.
    p.trackList_.Unlink(track, false);
  }
  delete track;
  return STATUS_SUCCESS;
}

// The answer holds for as long as the caller keeps mutex_, since RemoveTrack needs it too. That is
// why the track methods below use the handle without the list lock.
int Mixer::CheckTrack(TrackHandle* track) {
  ZVMAF_ASSERT(mutex_.IHoldLock());
  if (!pimpl_.HasObject()) {
    return STATUS_UNINITIALIZED;
  }
  return pimpl_->CheckTrackListMembership(track) ? STATUS_SUCCESS : STATUS_INVALID_REFERENCE;
}

int Mixer::StartTrack(TrackHandle* track) {
  Mutex::LockGuard guard(mutex_);
  const int status = CheckTrack(track);
  if (status != STATUS_SUCCESS) {
    return status;
  }
  {
    // The flag is set, and the track's lock released, before Resume. A device woken first could
    // run a pass that finds no started track and go back to rest.
    Mutex::LockGuard trackGuard(track->mutex_);
    track->trackState_.started = true;
  }
  // A device that rests while nothing plays writes again; the render pass that follows
  // finds the track started.
  pimpl_->renderDevice_->Resume();
  return STATUS_SUCCESS;
}

int Mixer::StopTrack(TrackHandle* track) {
  Mutex::LockGuard guard(mutex_);
  const int status = CheckTrack(track);
  if (status != STATUS_SUCCESS) {
    return status;
  }
  Mutex::LockGuard trackGuard(track->mutex_);
  // What is queued stays for the next start. A fill under way is not waited for: its audio is
  // still queued, but the pass does not mix it.
  track->trackState_.started = false;
  return STATUS_SUCCESS;
}

int Mixer::FlushTrack(TrackHandle* track) {
  Mutex::LockGuard guard(mutex_);
  const int status = CheckTrack(track);
  if (status != STATUS_SUCCESS) {
    return status;
  }
  // No wait for the pass is needed here: the track's lock covers the queue, and a fill running at
  // this moment is recognised by flushes_ when it returns.
  Mutex::LockGuard trackGuard(track->mutex_);
  track->FlushActual();
  return STATUS_SUCCESS;
}

int Mixer::SetTrackVolume(TrackHandle* track, uint32_t volume) {
  Mutex::LockGuard guard(mutex_);
  const int status = CheckTrack(track);
  if (status != STATUS_SUCCESS) {
    return status;
  }
  Mutex::LockGuard trackGuard(track->mutex_);
  // Held to 255 and reported just as in SetVolume. Audio already converted keeps the volume it was
  // converted with.
  track->trackState_.volume = static_cast<int32_t>(std::min<uint32_t>(volume, 255));
  return volume >= 256 ? STATUS_INVALID_PARAMETERS : STATUS_SUCCESS;
}

uint32_t Mixer::GetTrackVolume(TrackHandle* track) {
  Mutex::LockGuard guard(mutex_);
  const int status = CheckTrack(track);
  if (status != STATUS_SUCCESS) {
    return 0;
  }
  Mutex::LockGuard trackGuard(track->mutex_);
  return static_cast<uint32_t>(track->trackState_.volume);
}

int Mixer::MuteTrack(TrackHandle* track) {
  Mutex::LockGuard guard(mutex_);
  const int status = CheckTrack(track);
  if (status != STATUS_SUCCESS) {
    return status;
  }
  Mutex::LockGuard trackGuard(track->mutex_);
  // The track goes on being pulled while muted, so its owner's position keeps moving and unmuting
  // does not resume from an old point.
  track->trackState_.muted = true;
  return STATUS_SUCCESS;
}

int Mixer::UnMuteTrack(TrackHandle* track) {
  Mutex::LockGuard guard(mutex_);
  const int status = CheckTrack(track);
  if (status != STATUS_SUCCESS) {
    return status;
  }
  Mutex::LockGuard trackGuard(track->mutex_);
  track->trackState_.muted = false;
  return STATUS_SUCCESS;
}

bool Mixer::IsTrackMuted(TrackHandle* track) {
  Mutex::LockGuard guard(mutex_);
  const int status = CheckTrack(track);
  if (status != STATUS_SUCCESS) {
    return false;
  }
  Mutex::LockGuard trackGuard(track->mutex_);
  return track->trackState_.muted;
}

int Mixer::SetTrackMetersEnabled(TrackHandle* track, bool enabled) {
  Mutex::LockGuard guard(mutex_);
  const int status = CheckTrack(track);
  if (status != STATUS_SUCCESS) {
    return status;
  }
  Mutex::LockGuard trackGuard(track->mutex_);
  track->trackState_.metersEnabled = enabled;
  return STATUS_SUCCESS;
}

bool Mixer::GetTrackMetersEnabled(TrackHandle* track) {
  Mutex::LockGuard guard(mutex_);
  const int status = CheckTrack(track);
  if (status != STATUS_SUCCESS) {
    return false;
  }
  Mutex::LockGuard trackGuard(track->mutex_);
  return track->trackState_.metersEnabled;
}

// Reports the figures of the last pass that mixed this track: both are 0 before the first one, and
// they stay unchanged while the track is stopped. Together they tell how far the owner's fills run
// ahead of what is heard.
int Mixer::GetTrackPlaybackDelay(TrackHandle* track, int64_t* deviceMS, int64_t* queuedMS) {
  Mutex::LockGuard guard(mutex_);
  const int status = CheckTrack(track);
  if (status != STATUS_SUCCESS) {
    return status;
  }
  Mutex::LockGuard trackGuard(track->mutex_);
  if (deviceMS != nullptr) {
    *deviceMS = track->deviceDelayMS_;
  }
  if (queuedMS != nullptr) {
    *queuedMS = track->queuedMS_;
  }
  return STATUS_SUCCESS;
}

// With the track's meters off, these are the last levels measured, or 0 after a flush.
int Mixer::GetTrackMeters(TrackHandle* track, int32_t* left, int32_t* right) {
  Mutex::LockGuard guard(mutex_);
  const int status = CheckTrack(track);
  if (status != STATUS_SUCCESS) {
    return status;
  }
  Mutex::LockGuard trackGuard(track->mutex_);
  if (left != nullptr) {
    *left = track->trackState_.meterLeft;
  }
  if (right != nullptr) {
    *right = track->trackState_.meterRight;
  }
  return STATUS_SUCCESS;
}

}  // namespace audioio
}  // namespace zvmaf
