#include "zvmaf/audioio/zvmaf_audioio_ds_pulse.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "zvmaf/audioio/zvmaf_audioio_render_device.h"
#include "zvmaf/common/zvmaf_debug.h"

namespace zvmaf {
namespace audioio {

namespace {

// How long a server may take to accept the connection and the stream.
constexpr int kReadyTimeOutMS = 3000;
constexpr int kReadyStepMS = 5;
// How old the server's timing figures may grow before new ones are asked for.
constexpr pa_usec_t kTimingRefreshUS = 20000;

bool ContextGood(pa_context_state_t state) { return PA_CONTEXT_IS_GOOD(state); }

}  // namespace

ZVMAF_AUDIOIO_DS::ZVMAF_AUDIOIO_DS() { wake_.ConstructorInit(); }

ZVMAF_AUDIOIO_DS::~ZVMAF_AUDIOIO_DS() { Close(); }

void ZVMAF_AUDIOIO_DS::ContextStateCB(pa_context*, void* data) {
  pa_threaded_mainloop_signal(static_cast<ZVMAF_AUDIOIO_DS*>(data)->mainloop_, 0);
}

void ZVMAF_AUDIOIO_DS::StreamStateCB(pa_stream*, void* data) {
  pa_threaded_mainloop_signal(static_cast<ZVMAF_AUDIOIO_DS*>(data)->mainloop_, 0);
}

bool ZVMAF_AUDIOIO_DS::WaitUntilReady(bool forStream) {
  // Polled rather than waited on: a server that accepts the socket and then says nothing
  // must not hold the open for ever.
  for (int waited = 0; waited < kReadyTimeOutMS; waited += kReadyStepMS) {
    if (forStream) {
      const pa_stream_state_t state = pa_stream_get_state(stream_);
      if (state == PA_STREAM_READY) {
        return true;
      }
      if (!PA_STREAM_IS_GOOD(state)) {
        return false;
      }
    } else {
      const pa_context_state_t state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY) {
        return true;
      }
      if (!ContextGood(state)) {
        return false;
      }
    }
    pa_threaded_mainloop_unlock(mainloop_);
    Thread::SleepMS(kReadyStepMS);
    pa_threaded_mainloop_lock(mainloop_);
  }
  return false;
}

bool ZVMAF_AUDIOIO_DS::Open(void*, uint32_t samplerate, int32_t samplesPerChunk) {
  Close();
  started_ = false;
  threadRunning_ = false;
  samplerate_ = samplerate;
  samplesPerChunk_ = samplesPerChunk;
  volume_ = 0;
  mainloop_ = pa_threaded_mainloop_new();
  if (mainloop_ == nullptr) {
    return false;
  }
  context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), "Lumenar Viewer");
  if (context_ == nullptr) {
    Close();
    return false;
  }
  pa_context_set_state_callback(context_, &ContextStateCB, this);
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
      pa_threaded_mainloop_start(mainloop_) < 0) {
    Close();
    return false;
  }
  pa_threaded_mainloop_lock(mainloop_);
  const bool ready = WaitUntilReady(false);
  pa_threaded_mainloop_unlock(mainloop_);
  if (!ready || !CreateBuffers()) {
    Close();
    return false;
  }
  return true;
}

bool ZVMAF_AUDIOIO_DS::CreateBuffers() {
  chunkCount_ = samplesPerChunk_ <= 1023 ? 14 : 20;
  const int32_t chunkBytes = samplesPerChunk_ * 2;
  ringSize_ = samplesPerChunk_ * chunkCount_ * 2;
  leadBytes_ = static_cast<uint64_t>(chunkBytes) +
               static_cast<uint64_t>(samplerate_) * 4 * render::kOutputStallMS / 1000;
  leadBytes_ -= leadBytes_ % 4;
  pa_sample_spec spec;
  spec.format = PA_SAMPLE_S16LE;
  spec.rate = samplerate_;
  spec.channels = 2;
  if (!pa_sample_spec_valid(&spec)) {
    return false;
  }
  pa_threaded_mainloop_lock(mainloop_);
  ring_.assign(static_cast<size_t>(ringSize_), 0);
  stream_ = pa_stream_new(context_, "Lumenar Viewer", &spec, nullptr);
  bool ready = false;
  if (stream_ != nullptr) {
    pa_stream_set_state_callback(stream_, &StreamStateCB, this);
    // The lead is the latency asked for: the server then runs its sink with a buffer that
    // fits within it, instead of the one of its own choosing (up to seconds on hardware).
    // Playback starts, and after an underrun starts again, as soon as one chunk is in.
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(leadBytes_);
    attr.prebuf = static_cast<uint32_t>(chunkBytes);
    attr.minreq = static_cast<uint32_t>(chunkBytes);
    attr.fragsize = static_cast<uint32_t>(-1);
    // Corked until Start.
    const pa_stream_flags_t flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
        PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) == 0) {
      ready = WaitUntilReady(true);
    }
    if (ready) {
      const pa_buffer_attr* actual = pa_stream_get_buffer_attr(stream_);
      streamBufferBytes_ = actual != nullptr ? actual->tlength : 0;
    }
  }
  pa_threaded_mainloop_unlock(mainloop_);
  return ready;
}

bool ZVMAF_AUDIOIO_DS::Queued(uint64_t* queued, uint64_t* inSink) {
  const pa_sample_spec* spec = pa_stream_get_sample_spec(stream_);
  const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
  if (spec == nullptr) {
    return false;
  }
  // Until the server's first figures, the safe guess is that nothing written has been heard
  // yet: guessed low, the thread would write far ahead, and all of that would be heard before
  // its next chunk. The figures are asked for at once rather than at the library's own pace.
  if (timing == nullptr || timing->write_index_corrupt != 0 || timing->read_index_corrupt != 0) {
    RefreshTiming();
    *queued = bytesWritten_;
    *inSink = 0;
    return true;
  }
  // Carried forward for long, the figures miss a stop of the sound (an underrun on a loaded
  // machine) and count sound as played that was not: the library would refresh them only
  // every second and a half once a stream has run a while.
  if (pa_timeval_age(&timing->timestamp) > kTimingRefreshUS) {
    RefreshTiming();
  }
  // The server's own figures, carried forward at the sample rate while it plays. The
  // library's smoothed reading of them starts far off (0 for the better part of a second),
  // which would have the thread write far ahead and hand on a delay that is not heard.
  // The sink's latency holds only what it has read: before it has read much, its latency
  // (that of a sink still idle, up to seconds) would have more than was ever written count
  // as waiting.
  const int64_t bytesPerSecond = static_cast<int64_t>(pa_bytes_per_second(spec));
  const int64_t read = timing->read_index > 0 ? timing->read_index : 0;
  const int64_t sink = std::min<int64_t>(static_cast<int64_t>(pa_usec_to_bytes(timing->sink_usec, spec)), read);
  int64_t played = read - sink + static_cast<int64_t>(pa_usec_to_bytes(timing->transport_usec, spec));
  if (timing->playing != 0) {
    played += static_cast<int64_t>(pa_timeval_age(&timing->timestamp)) * bytesPerSecond / 1000000;
  }
  const int64_t waiting = timing->write_index - played;
  *queued = waiting > 0 ? static_cast<uint64_t>(waiting) : 0;
  *inSink = static_cast<uint64_t>(sink);
  return true;
}

void ZVMAF_AUDIOIO_DS::RefreshTiming() {
  if (timingUpdate_ != nullptr) {
    if (pa_operation_get_state(timingUpdate_) == PA_OPERATION_RUNNING) {
      return;
    }
    pa_operation_unref(timingUpdate_);
  }
  timingUpdate_ = pa_stream_update_timing_info(stream_, nullptr, nullptr);
}

ZVMAF_AUDIOIO_DS::Room ZVMAF_AUDIOIO_DS::ReadRoom() {
  Room room;
  uint64_t inSink = 0;
  room.known = stream_ != nullptr && Queued(&room.queued, &inSink);
  const pa_timing_info* timing = room.known ? pa_stream_get_timing_info(stream_) : nullptr;
  room.playing = timing != nullptr && timing->playing != 0 && timing->read_index > 0;
  // A sink that cannot run within the lead (one that holds a fixed 200 ms, say) is given two
  // chunks beyond what it holds, so that it always finds the stream's next ones: held to the
  // lead, it would run dry each time it took its next block.
  const uint64_t chunkBytes = static_cast<uint64_t>(samplesPerChunk_) * 2;
  const uint64_t limit = std::max(leadBytes_, inSink + 2 * chunkBytes);
  room.shortBy = room.queued + chunkBytes > limit ? room.queued + chunkBytes - limit : 0;
  return room;
}

ZVMAF_AUDIOIO_DS::Room ZVMAF_AUDIOIO_DS::RoomForChunk() {
  pa_threaded_mainloop_lock(mainloop_);
  const Room room = ReadRoom();
  pa_threaded_mainloop_unlock(mainloop_);
  return room;
}

void ZVMAF_AUDIOIO_DS::Sleep(int64_t milliSeconds) {
  ConditionalVariable::LockGuard guard(wake_);
  if (started_) {
    guard.TimedWait(milliSeconds);
  }
  ++wakeUps_;
}

void ZVMAF_AUDIOIO_DS::Rest() {
  ConditionalVariable::LockGuard guard(wake_);
  while (started_ && !resumed_) guard.Wait();
  ++wakeUps_;
}

void ZVMAF_AUDIOIO_DS::Resume() {
  ConditionalVariable::LockGuard guard(wake_);
  resumed_ = true;
  guard.Broadcast();
}

ZVMAF_AUDIOIO_DS::Room ZVMAF_AUDIOIO_DS::WriteChunk(const uint8_t* chunk, int32_t bytes) {
  pa_threaded_mainloop_lock(mainloop_);
  // The library copies the bytes; a stream that has failed takes nothing, and the thread
  // goes on pacing itself by what the server reports.
  if (stream_ != nullptr &&
      pa_stream_write(stream_, chunk, static_cast<size_t>(bytes), nullptr, 0, PA_SEEK_RELATIVE) == 0) {
    bytesWritten_ += static_cast<uint64_t>(bytes);
  }
  // Each taking of the lock may keep the library's own thread waiting, and it runs as soon as
  // it is given the lock back: the room is read while the lock is held for the write anyway.
  const Room room = ReadRoom();
  pa_threaded_mainloop_unlock(mainloop_);
  return room;
}

void ZVMAF_AUDIOIO_DS::PlayRing(bool play) {
  pa_threaded_mainloop_lock(mainloop_);
  if (stream_ != nullptr) {
    pa_operation* operation = pa_stream_cork(stream_, play ? 0 : 1, nullptr, nullptr);
    if (operation != nullptr) {
      pa_operation_unref(operation);
    }
  }
  pa_threaded_mainloop_unlock(mainloop_);
}

bool ZVMAF_AUDIOIO_DS::Start(FillFunction fillFunction, void* fillData) {
  if (started_) {
    return true;
  }
  if (mainloop_ == nullptr || stream_ == nullptr) {
    return false;
  }
  fillFunction_ = fillFunction;
  fillData_ = fillData;
  started_ = true;
  writePosition_ = 0;
  std::fill(ring_.begin(), ring_.end(), 0);
  bytesWritten_ = 0;
  PlayRing(true);
  if (!Thread::Create(thread_, [this] { AudioThreadObject(); }, "AudioRender")) {
    PlayRing(false);
    started_ = false;
    threadRunning_ = false;
    return false;
  }
  return true;
}

void ZVMAF_AUDIOIO_DS::AudioThreadObject() {
  threadRunning_ = true;
  const int32_t chunkBytes = samplesPerChunk_ * 2;
  GetPlaybackLatencyMS();  // the sizes of the stream's buffer and the ring, for the log
  int64_t pollMS = (static_cast<int64_t>(samplesPerChunk_) * 1000 / 4) / samplerate_;
  if (pollMS < 1) {
    pollMS = 1;
  }
  const uint64_t bytesPerMS = static_cast<uint64_t>(samplerate_) * 4 / 1000;
  // A wait for room is never longer than the lead: figures that are off (the server has
  // missed a beat and reports less played) are read again at least that often.
  const int64_t leadMS = bytesPerMS > 0 ? static_cast<int64_t>(leadBytes_ / bytesPerMS) : pollMS;
  int32_t w = 0;
  // The fills have begun since Start.
  bool filling = false;
  Room room = RoomForChunk();
  while (started_) {
    if (!room.known || room.shortBy > 0) {
      // While the server plays the stream the room comes as it hears what it holds, at the
      // sample rate: the thread sleeps until then. Before it plays (or while it cannot
      // tell) there is no such time, and the thread looks again after half a chunk.
      int64_t waitMS = pollMS;
      if (room.known && room.playing && bytesPerMS > 0) {
        waitMS = std::clamp<int64_t>(static_cast<int64_t>((room.shortBy + bytesPerMS - 1) / bytesPerMS), 1, leadMS);
      }
      Sleep(waitMS);
      room = RoomForChunk();
      continue;
    }
    // Each fill is made at its own place in the ring, one chunk after the other. Until the
    // server plays the stream and says how far it has got, the thread writes silence of its
    // own: the time until a chunk is heard is not known before, and the first sound would be
    // heard later than its fill was told by the time the server takes to start. Once the
    // fills have begun they go on. After an underrun (a fill held longer than the stream
    // held sound) the server's figures say "not playing" until it has played from the stream
    // again, while it starts again with the very chunk just written: silence of the ring's
    // own would come in the middle of the sound, a second gap of up to the lead right after
    // the first.
    uint8_t* const chunk = ring_.data() + w;
    const int64_t heardInMS = bytesPerMS > 0 ? static_cast<int64_t>(room.queued / bytesPerMS) : 0;
    filling = filling || room.playing;
    bool sound = true;
    if (filling) {
      {
        ConditionalVariable::LockGuard guard(wake_);
        resumed_ = false;
      }
      sound = fillFunction_(chunk, chunkBytes, heardInMS, fillData_);
    } else {
      std::memset(chunk, 0, static_cast<size_t>(chunkBytes));
    }
    room = WriteChunk(chunk, chunkBytes);
    w += chunkBytes;
    if (w >= ringSize_) {
      w = 0;
    }
    writePosition_ = w;
    if (!sound) {
      // Nothing plays: the stream plays out what it holds, and no silence of ours follows it
      // (a hundred chunks a second for as long as the engine runs). Sound that comes again is
      // started as at Start, after silence until the server plays the stream, so that its
      // first fill is told when it is heard.
      Rest();
      filling = false;
      room = RoomForChunk();
    }
  }
  PlayRing(false);
  ConditionalVariable::LockGuard guard(wake_);
  threadRunning_ = false;
  guard.Broadcast();
}

void ZVMAF_AUDIOIO_DS::Stop() {
  if (started_.exchange(false)) {
    ConditionalVariable::LockGuard guard(wake_);
    guard.Broadcast();
    // Checked once a second, and woken by the thread's end.
    while (threadRunning_) {
      guard.TimedWait(1000);
    }
    guard.UnLock();
    PlayRing(false);
    thread_.reset();
  }
}

void ZVMAF_AUDIOIO_DS::Close() {
  Stop();
  if (mainloop_ != nullptr) {
    pa_threaded_mainloop_stop(mainloop_);
  }
  if (timingUpdate_ != nullptr) {
    pa_operation_unref(timingUpdate_);
    timingUpdate_ = nullptr;
  }
  if (stream_ != nullptr) {
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }
  if (context_ != nullptr) {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }
  if (mainloop_ != nullptr) {
    pa_threaded_mainloop_free(mainloop_);
    mainloop_ = nullptr;
  }
  ring_.clear();
  bytesWritten_ = 0;
  streamBufferBytes_ = 0;
}

int64_t ZVMAF_AUDIOIO_DS::GetPlaybackLatencyMS() {
  // The stream's own buffer read as 16-bit stereo at 44100 Hz, as the ring's first stage.
  const int64_t pms = static_cast<int64_t>(streamBufferBytes_ * 1000.0 * 0.5 * 0.5 / 44100);
  const int64_t sms =
      samplerate_ > 0 ? static_cast<int64_t>(ringSize_ * 1000.0 * 0.5 * 0.5 / samplerate_) : 0;
  if (pms <= 0) {
    ZVMAF_ERROR_PRINTF("Obtaining Primary Buffer Latency.\n");
  }
  if (sms <= 0) {
    ZVMAF_ERROR_PRINTF("Obtaining Secondary Buffer Latency.\n");
  }
  const int64_t result = pms + sms;
  // The figures of a working device: information, not an error (an error line reads as the
  // player's failure wherever the log is shown).
  ZVMAF_INFO_PRINTF("Result=%lld PMS=%lld SMS=%lld\n", static_cast<long long>(result),
                    static_cast<long long>(pms), static_cast<long long>(sms));
  return result;
}

void ZVMAF_AUDIOIO_DS::SetVolume(int32_t volume) {
  const double v = volume;
  volume_ = static_cast<int32_t>(std::pow(v, 0.2) / 3.0290611167089394 * 255 * 26.141176470588235 -
                                 6666);
  if (mainloop_ == nullptr || stream_ == nullptr) {
    return;
  }
  pa_threaded_mainloop_lock(mainloop_);
  pa_cvolume cvolume;
  pa_cvolume_set(&cvolume, 2, pa_sw_volume_from_dB(volume_ / 100.0));
  pa_operation* operation = pa_context_set_sink_input_volume(
      context_, pa_stream_get_index(stream_), &cvolume, nullptr, nullptr);
  if (operation != nullptr) {
    pa_operation_unref(operation);
  }
  pa_threaded_mainloop_unlock(mainloop_);
}

}  // namespace audioio
}  // namespace zvmaf
