// zvmaf::audioio::Mixer: the engine's audio output stage. It owns one render device and any
// number of tracks and has no thread of its own: the device calls RenderFillCB on its render
// thread for each buffer, and the mixer pulls every started track through the track's fill
// callback, converts the audio to the device rate with the track's rate adjustment, applies
// the track's volume and mute, meters it and mixes all tracks into the device buffer as
// interleaved 16-bit stereo; master volume, mute and meters come last. The player engine
// keeps one process-wide mixer at 48000 Hz with one track per player.
#pragma once

#include <cstdint>

#include "zvmaf/audioio/zvmaf_audioio_render_device.h"
#include "zvmaf/audioio/zvmaf_audioio_render_device_callback.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"

namespace zvmaf {
namespace audioio {

class Mixer : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = 'MIXR';
  static constexpr uint32_t RESAMPLER_FFMPEG = 'FFMP';
  static constexpr uint32_t RESAMPLER_XIPHORG = 'XIPH';

  class PIMPL;
  class TrackHandle;

  struct InitParams {
    // Device type handed to the factory; 0 lets it choose.
    uint32_t outputType = 0;
    void* windowHandle = nullptr;
    int32_t samplerate = -1;
    int32_t bufferSizeInFrames = -1;
    bool metersEnabled = false;
    // 'FFMP', 'XIPH' or 0 (= 'FFMP') for every track.
    uint32_t resamplerType = 0;
    uint32_t magic_ = MAGIC;
  };

  // One buffer a track's fill callback hands out. Release gives the buffer back through
  // freeCBFunction and clears the record.
  class TrackFillCBResponse {
   public:
    TrackFillCBResponse() = default;
    TrackFillCBResponse(const TrackFillCBResponse&) = delete;
    TrackFillCBResponse& operator=(const TrackFillCBResponse&) = delete;
    virtual ~TrackFillCBResponse();
    virtual void Release();

    void (*freeCBFunction)(void* freeCBData) = nullptr;
    void* freeCBData = nullptr;
    const int32_t* buffer = nullptr;
    uint64_t frames = 0;
    // Below 1: unknown.
    int32_t samplerate = 0;
    // Hundredths of a percent of the output rate: 10000 none; only 1..19999 is used.
    int32_t rateAdjustPctx100 = 10000;
    uint32_t magic_ = MAGIC;
  };

  // Called on the render thread in the middle of a render pass, with none of the mixer's
  // locks held (so it may wake a thread that is itself calling the mixer), and the release
  // callback of the buffer it hands out likewise; neither may call the mixer, whose
  // AddTrack, RemoveTrack and Flush wait for the pass to end.
  using TrackFillCBFunction = int (*)(TrackFillCBResponse* response, int64_t playbackDelayMS,
                                      void* fillCBData);

  struct AddTrackParams {
    TrackFillCBFunction fillCBFunction = nullptr;
    void* fillCBData = nullptr;
    bool metersEnabled = false;
    uint32_t magic_ = MAGIC;
  };

  static int Create(SharedPointer<Mixer>& mixer, const InitParams& initParams);
  static int Create(SharedPointer<Mixer>& mixer, const InitParams& initParams,
                    const render::CallbackDevice::InitParams& callbackParams);

  Mixer();
  ~Mixer();

  int Init(const InitParams& initParams);
  // With a render callback the mixer runs on a callback device that hands it every buffer.
  int Init(const InitParams& initParams, const render::CallbackDevice::InitParams& callbackParams);
  int UnInit();
  int Start();
  int Stop();
  int Flush();
  // 0, or -1004 for 256 and above (255 is then stored).
  int SetVolume(uint32_t volume);
  uint32_t GetVolume();
  int Mute();
  int UnMute();
  bool IsMuted();
  bool GetMute() { return IsMuted(); }
  int SetMetersEnabled(bool enabled);
  bool GetMetersEnabled();
  int GetMeters(int32_t* left, int32_t* right);
  // The device's rate; 0 before Init.
  int32_t GetOutputSamplerate();

  // Null when the parameters or their fill callback are missing or the mixer is not set up.
  TrackHandle* AddTrack(const AddTrackParams* params);
  int RemoveTrack(TrackHandle* track);
  int StartTrack(TrackHandle* track);
  int StopTrack(TrackHandle* track);
  int FlushTrack(TrackHandle* track);
  int SetTrackVolume(TrackHandle* track, uint32_t volume);
  uint32_t GetTrackVolume(TrackHandle* track);
  int MuteTrack(TrackHandle* track);
  int UnMuteTrack(TrackHandle* track);
  bool IsTrackMuted(TrackHandle* track);
  int SetTrackMetersEnabled(TrackHandle* track, bool enabled);
  bool GetTrackMetersEnabled(TrackHandle* track);
  int GetTrackMeters(TrackHandle* track, int32_t* left, int32_t* right);
  // Where the track's sound waited at the last render pass that took from it: the delay the
  // device gave that pass (its output ahead of the speaker) and the track's converted sound
  // the mixer held at its end (either may be null).
  int GetTrackPlaybackDelay(TrackHandle* track, int64_t* deviceMS, int64_t* queuedMS);

 private:
  // With mutex_ held: 0, -1000 without state, -1008 for a handle not of this mixer.
  int CheckTrack(TrackHandle* track);

  Mutex mutex_;
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

// The held-peak meter over a run of frames: each peak decays by one per frame and follows
// larger magnitudes; the meter is peak / 32 (0..1023).
void RunMeter(const int32_t* frames, uint64_t frameCount, int32_t* peakLeft, int32_t* peakRight,
              int32_t* meterLeft, int32_t* meterRight);

}  // namespace audioio
}  // namespace zvmaf
