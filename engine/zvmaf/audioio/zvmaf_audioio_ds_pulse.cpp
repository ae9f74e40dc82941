#include "zvmaf/audioio/zvmaf_audioio_ds_pulse.h"

#include <pulse/pulseaudio.h>

#include <cmath>
#include <cstring>

#include "zvmaf/common/zvmaf_debug.h"

namespace zvmaf {
namespace audioio {

namespace {

// How long a server may take to accept the connection and the stream.
constexpr int kReadyTimeOutMS = 3000;
constexpr int kReadyStepMS = 5;

bool ContextGood(pa_context_state_t state) { return PA_CONTEXT_IS_GOOD(state); }

}  // namespace

ZVMAF_AUDIOIO_DS::ZVMAF_AUDIOIO_DS() = default;

ZVMAF_AUDIOIO_DS::~ZVMAF_AUDIOIO_DS() { Close(); }

void ZVMAF_AUDIOIO_DS::ContextStateCB(pa_context*, void* data) {
  pa_threaded_mainloop_signal(static_cast<ZVMAF_AUDIOIO_DS*>(data)->mainloop_, 0);
}

void ZVMAF_AUDIOIO_DS::StreamStateCB(pa_stream*, void* data) {
  pa_threaded_mainloop_signal(static_cast<ZVMAF_AUDIOIO_DS*>(data)->mainloop_, 0);
}

void ZVMAF_AUDIOIO_DS::StreamWriteCB(pa_stream*, size_t bytes, void* data) {
  static_cast<ZVMAF_AUDIOIO_DS*>(data)->Feed(bytes);
}

void ZVMAF_AUDIOIO_DS::StreamStartedCB(pa_stream*, void* data) {
  static_cast<ZVMAF_AUDIOIO_DS*>(data)->soundStarted_ = true;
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
  pa_sample_spec spec;
  spec.format = PA_SAMPLE_S16LE;
  spec.rate = samplerate_;
  spec.channels = 2;
  if (!pa_sample_spec_valid(&spec)) {
    return false;
  }
  pa_threaded_mainloop_lock(mainloop_);
  ring_.assign(static_cast<size_t>(ringSize_), 0);
  bytesFed_ = 0;
  stream_ = pa_stream_new(context_, "Lumenar Viewer", &spec, nullptr);
  bool ready = false;
  if (stream_ != nullptr) {
    pa_stream_set_state_callback(stream_, &StreamStateCB, this);
    pa_stream_set_write_callback(stream_, &StreamWriteCB, this);
    pa_stream_set_started_callback(stream_, &StreamStartedCB, this);
    // The server holds about half the ring. What it holds plays on while this process
    // stands still (a loaded machine holds all of its threads for tens of milliseconds at
    // times); what the ring holds beyond it lets the render thread be late by as much before
    // the feeder reaches a chunk that has not been refilled. A stop holds both threads, so the
    // shares are even: half of the ring less the writer's lag behind the play cursor (a chunk
    // and a half), in whole chunks. Early requests keep the sink's own part at minreq.
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(chunkBytes * (chunkCount_ / 2 - 1));
    attr.prebuf = static_cast<uint32_t>(chunkBytes);
    attr.minreq = static_cast<uint32_t>(chunkBytes / 2);
    attr.fragsize = static_cast<uint32_t>(-1);
    // Corked until Start, which plays the ring from its first byte.
    const pa_stream_flags_t flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
        PA_STREAM_EARLY_REQUESTS);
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

void ZVMAF_AUDIOIO_DS::Feed(size_t bytes) {
  if (ring_.empty()) {
    return;
  }
  while (bytes > 0) {
    const size_t position = static_cast<size_t>(bytesFed_ % ring_.size());
    size_t count = std::min(bytes, ring_.size() - position);
    // Whole frames only, so the ring and the stream never slip by a sample.
    count -= count % 4;
    if (count == 0) {
      break;
    }
    if (pa_stream_write(stream_, ring_.data() + position, count, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
      break;
    }
    bytesFed_ += count;
    bytes -= count;
  }
}

bool ZVMAF_AUDIOIO_DS::Queued(uint64_t* queued) {
  const pa_sample_spec* spec = pa_stream_get_sample_spec(stream_);
  const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
  if (spec == nullptr) {
    return false;
  }
  if (timing == nullptr || timing->write_index_corrupt != 0 || timing->read_index_corrupt != 0) {
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream_, &latency, &negative) != 0) {
      return false;
    }
    *queued = negative != 0 ? 0 : pa_usec_to_bytes(latency, spec);
    return true;
  }
  // The server's own figures, carried forward at the sample rate while it plays. The
  // library's smoothed reading of them starts far off (0 for the better part of a second);
  // the play cursor, which only paces the refills, may follow it, the delay may not.
  const int64_t bytesPerSecond = static_cast<int64_t>(pa_bytes_per_second(spec));
  int64_t played = timing->read_index + static_cast<int64_t>(pa_usec_to_bytes(timing->transport_usec, spec)) -
                   static_cast<int64_t>(pa_usec_to_bytes(timing->sink_usec, spec));
  if (timing->playing != 0) {
    played += static_cast<int64_t>(pa_timeval_age(&timing->timestamp)) * bytesPerSecond / 1000000;
  }
  const int64_t waiting = timing->write_index - played;
  *queued = waiting > 0 ? static_cast<uint64_t>(waiting) : 0;
  return true;
}

bool ZVMAF_AUDIOIO_DS::GetCurrentPosition(int32_t* playCursor) {
  pa_threaded_mainloop_lock(mainloop_);
  pa_usec_t latency = 0;
  int negative = 0;
  bool ok = stream_ != nullptr && pa_stream_get_latency(stream_, &latency, &negative) == 0;
  if (ok) {
    uint64_t queued = negative != 0 ? 0 : pa_usec_to_bytes(latency, pa_stream_get_sample_spec(stream_));
    queued -= queued % 4;
    // Before the server plays, the interpolated latency shrinks as if it did: a sink that
    // takes its time to start would have the ring refilled ahead of its sound.
    if (queued > bytesFed_ || !soundStarted_) {
      queued = bytesFed_;
    }
    *playCursor = static_cast<int32_t>((bytesFed_ - queued) % ring_.size());
  }
  pa_threaded_mainloop_unlock(mainloop_);
  return ok;
}

int64_t ZVMAF_AUDIOIO_DS::DelayUntilHeardMS(int32_t offset) {
  pa_threaded_mainloop_lock(mainloop_);
  uint64_t queued = 0;
  int64_t delayMS = 0;
  if (stream_ != nullptr && !ring_.empty() && Queued(&queued)) {
    const uint64_t ring = ring_.size();
    const uint64_t ahead = (static_cast<uint64_t>(offset) + ring - bytesFed_ % ring) % ring;
    const uint64_t bytesPerMS = static_cast<uint64_t>(samplerate_) * 4 / 1000;
    if (bytesPerMS > 0) {
      delayMS = static_cast<int64_t>((ahead + queued) / bytesPerMS);
    }
  }
  pa_threaded_mainloop_unlock(mainloop_);
  return delayMS;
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
  pa_threaded_mainloop_lock(mainloop_);
  std::fill(ring_.begin(), ring_.end(), 0);
  // Rewinds the stream to the ring's start: whatever was queued is dropped.
  pa_operation* operation = pa_stream_flush(stream_, nullptr, nullptr);
  if (operation != nullptr) {
    pa_operation_unref(operation);
  }
  bytesFed_ = 0;
  soundStarted_ = false;
  const size_t writable = pa_stream_writable_size(stream_);
  if (writable != static_cast<size_t>(-1)) {
    Feed(writable);
  }
  pa_threaded_mainloop_unlock(mainloop_);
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
  // A staging copy of the ring: each chunk is filled at its own fixed address there (the
  // device tells chunks apart by address) and copied in under the main-loop lock, so the
  // feeder never reads a chunk while it is being written.
  std::vector<uint8_t> staging(static_cast<size_t>(ringSize_));
  int32_t w = 0;
  while (started_) {
    int32_t p = 0;
    if (!GetCurrentPosition(&p)) {
      Thread::SleepMS(pollMS);
      continue;
    }
    const bool writable = (p >= chunkBytes && p < w) || (p - w >= chunkBytes);
    if (!writable) {
      Thread::SleepMS(pollMS);
      continue;
    }
    uint8_t* const chunk = staging.data() + w;
    fillFunction_(chunk, chunkBytes, DelayUntilHeardMS(w), fillData_);
    pa_threaded_mainloop_lock(mainloop_);
    std::memcpy(ring_.data() + w, chunk, static_cast<size_t>(chunkBytes));
    pa_threaded_mainloop_unlock(mainloop_);
    w += chunkBytes;
    if (w >= ringSize_) {
      w = 0;
    }
    writePosition_ = w;
  }
  PlayRing(false);
  threadRunning_ = false;
}

void ZVMAF_AUDIOIO_DS::Stop() {
  if (started_.exchange(false)) {
    while (threadRunning_) {
      Thread::SleepS(1);
    }
    PlayRing(false);
    thread_.reset();
  }
}

void ZVMAF_AUDIOIO_DS::Close() {
  Stop();
  if (mainloop_ != nullptr) {
    pa_threaded_mainloop_stop(mainloop_);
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
  bytesFed_ = 0;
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
  ZVMAF_ERROR_PRINTF("Result=%lld PMS=%lld SMS=%lld\n", static_cast<long long>(result),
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
