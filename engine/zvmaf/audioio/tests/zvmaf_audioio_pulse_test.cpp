// The ring device against a real PulseAudio server with a null sink, started for the test
// and recorded from the sink's monitor.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <pulse/pulseaudio.h>

#include "zvmaf/audioio/zvmaf_audioio_ds_pulse.h"
#include "zvmaf/audioio/zvmaf_audioio_mixer.h"
#include "zvmaf/audioio/zvmaf_audioio_render_device_dsound.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"
#include "zvmaf_audioio_pulse_server.h"
#include "zvmaf_audioio_tone_helper.h"
#include "zvmaf_await.h"
#include "zvmaf_background_program.h"
#include "zvmaf_command.h"
#include "zvmaf_sanitizer.h"

namespace {

using zvmaf::SharedPointer;
using zvmaf::audioio::Mixer;
using zvmaf_test::PulseServer;

// A continuous 1 kHz tone at 44100 Hz, 10 ms a fill.
struct ToneTrack {
  std::vector<int16_t> buffer;
  uint64_t position = 0;
  std::mutex mutex;

  static int Fill(Mixer::TrackFillCBResponse* response, int64_t, void* data) {
    auto* self = static_cast<ToneTrack*>(data);
    std::lock_guard<std::mutex> guard(self->mutex);
    self->buffer.resize(2 * 441);
    for (int i = 0; i < 441; ++i) {
      const double t = static_cast<double>(self->position + i) / 44100.0;
      const int16_t value = static_cast<int16_t>(std::lround(16000 * std::sin(2 * M_PI * 1000 * t)));
      self->buffer[2 * i] = value;
      self->buffer[2 * i + 1] = value;
    }
    self->position += 441;
    response->buffer = reinterpret_cast<const int32_t*>(self->buffer.data());
    response->frames = 441;
    response->samplerate = 44100;
    return 0;
  }
};

TEST(PulseRingDevice, AToneThroughEachResamplerReachesTheSink) {
  PulseServer server;
  ASSERT_TRUE(server.Start());
  // The device's latency figures are told as information: no error line from a device that
  // plays.
  testing::internal::CaptureStderr();
  struct StderrRead {
    ~StderrRead() {
      const std::string errors = testing::internal::GetCapturedStderr();
      EXPECT_EQ(errors.find("Result="), std::string::npos) << errors;
    }
  } stderrRead;
  for (const uint32_t resampler : {Mixer::RESAMPLER_FFMPEG, Mixer::RESAMPLER_XIPHORG}) {
    SCOPED_TRACE(resampler == Mixer::RESAMPLER_FFMPEG ? "FFMP" : "XIPH");
    Mixer::InitParams params;
    params.outputType = 'DSND';
    params.samplerate = 48000;
    params.resamplerType = resampler;
    // The tone outlives the mixer, whose render thread pulls it until the mixer goes.
    ToneTrack tone;
    SharedPointer<Mixer> mixer;
    ASSERT_EQ(Mixer::Create(mixer, params), 0);
    Mixer::AddTrackParams trackParams;
    trackParams.fillCBFunction = &ToneTrack::Fill;
    trackParams.fillCBData = &tone;
    Mixer::TrackHandle* track = mixer->AddTrack(&trackParams);
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(mixer->SetTrackVolume(track, 128), 0);
    ASSERT_EQ(mixer->StartTrack(track), 0);
    ASSERT_EQ(mixer->Start(), 0);
    // Recorded once the server plays the stream (the device fills only from then on): a slow
    // start (an instrumented build takes a second) would otherwise leave most of the
    // recording silent.
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] {
      std::lock_guard<std::mutex> guard(tone.mutex);
      return tone.position >= 44100 / 10;
    }));

    const std::vector<int16_t> recorded = server.Record(1.5);
    ASSERT_GT(recorded.size(), 48000u * 2);
    // The start of the recording may still be the ring's silence.
    const zvmaf_test::ToneAnalysis analysis = zvmaf_test::AnalyseTone(recorded, 48000, 24000);
    EXPECT_NEAR(zvmaf_test::PeakFrequency(recorded, 48000, 24000, 900, 1100), 1000.0, 10.0);
    EXPECT_NEAR(analysis.rmsDB, zvmaf_test::ToneRMSDB(16000) - 6.02, 0.5);
    ASSERT_EQ(mixer->MuteTrack(track), 0);
    const std::vector<int16_t> muted = server.Record(0.6);
    const zvmaf_test::ToneAnalysis silence = zvmaf_test::AnalyseTone(muted, 48000, 14400);
    EXPECT_LT(silence.peak, 2);
  }
}

// The dropouts of a recorded 1 kHz tone: stretches of the left channel of at least
// `minFrames` without a sign change (the tone changes sign every half millisecond), from the
// first loud sample on to the end less `tailFrames`.
struct Dropout {
  uint64_t startFrame;
  uint64_t frames;
};
std::vector<Dropout> Dropouts(const std::vector<int16_t>& stereo, uint64_t minFrames, uint64_t tailFrames) {
  const uint64_t frames = stereo.size() / 2;
  uint64_t first = 0;
  while (first < frames && std::abs(stereo[2 * first]) < 1000) ++first;
  std::vector<Dropout> dropouts;
  uint64_t last = first;
  for (uint64_t i = first + 1; i + tailFrames < frames; ++i) {
    if ((stereo[2 * i - 2] < 0) != (stereo[2 * i] < 0)) {
      if (i - last >= minFrames) dropouts.push_back({last, i - last});
      last = i;
    }
  }
  return dropouts;
}

void SleepMSAsyncSafe(long ms) {
  timespec t{ms / 1000, (ms % 1000) * 1000000};
  while (nanosleep(&t, &t) != 0) {
  }
}

// A loaded machine holds the whole player still now and then, the feeding thread and the
// render thread at once: the sound the server holds must carry the tone over such a stop,
// and the ring must still hold fresh chunks when the feeder runs again. Six stops of 30 ms
// while the tone plays; a dropout is 2 ms without a zero crossing. One is allowed: the
// machine may hold the process longer than the ring can cover, once, on top of ours.
TEST(PulseRingDevice, StopsOfTheWholeProcessLeaveNoGapInTheSound) {
  PulseServer server;
  ASSERT_TRUE(server.Start());
  Mixer::InitParams params;
  params.outputType = 'DSND';
  params.samplerate = 48000;
  ToneTrack tone;
  SharedPointer<Mixer> mixer;
  ASSERT_EQ(Mixer::Create(mixer, params), 0);
  Mixer::AddTrackParams trackParams;
  trackParams.fillCBFunction = &ToneTrack::Fill;
  trackParams.fillCBData = &tone;
  Mixer::TrackHandle* track = mixer->AddTrack(&trackParams);
  ASSERT_NE(track, nullptr);
  ASSERT_EQ(mixer->StartTrack(track), 0);
  ASSERT_EQ(mixer->Start(), 0);
  // A null sink that has had no stream may take its idle period (up to two seconds) to
  // start playing: the stops begin once the tone is heard.
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return zvmaf_test::AnalyseTone(server.Record(0.1), 48000, 0).peak > 1000; }));

  const pid_t self = getpid();
  const pid_t stopper = fork();
  ASSERT_GE(stopper, 0);
  if (stopper == 0) {
    // The child of a threaded process: signal-safe calls only.
    for (int i = 0; i < 6; ++i) {
      SleepMSAsyncSafe(250);
      kill(self, SIGSTOP);
      SleepMSAsyncSafe(30);
      kill(self, SIGCONT);
    }
    _exit(0);
  }
  const std::vector<int16_t> recorded = server.Record(2.2);
  int status = 0;
  ASSERT_EQ(waitpid(stopper, &status, 0), stopper);
  ASSERT_GT(recorded.size(), 48000u * 2 * 2);
  EXPECT_LE(Dropouts(recorded, 96, 480).size(), 1u);
}

// A fill held far longer than the stream holds sound (the render thread alone stopped)
// leaves the server without sound: it stops the stream, and starts it again with the next
// chunk written. The sound then runs on from the chunk that was held: one gap, the hold's,
// with no second one of the ring's own silence right after it. A stream of silence at a short
// latency keeps the sink's blocks short, so that the rewind with which the sink starts the
// stream again stays below a millisecond: the monitor leaves out what a rewind plays anew
// (with our stream alone, the first 20 ms after the gap).
TEST(PulseRingDevice, AFillHeldPastTheLeadLeavesOneGapInTheSound) {
  PulseServer server;
  ASSERT_TRUE(server.Start());
  zvmaf_test::BackgroundProgram silence(
      {"pacat", "-p", "--raw", "--format=s16le", "--rate=48000", "--channels=2", "--latency-msec=10", "-d", "zvtest",
       "/dev/zero"});
  ASSERT_TRUE(silence.Started());
  ASSERT_TRUE(zvmaf_test::AwaitTrue([] { return !zvmaf_test::RunCommand("pactl list short sink-inputs").out.empty(); }));
  // A continuous 1 kHz tone at 48000 Hz; the fill numbered `holdAt` is first held 200 ms.
  struct HeldTone {
    std::atomic<uint64_t> filled{0};
    std::atomic<uint64_t> holdAt{UINT64_MAX};
    uint64_t position = 0;
    static bool Fill(void* chunk, int32_t bytes, int64_t, void* data) {
      auto* self = static_cast<HeldTone*>(data);
      if (self->filled.load() == self->holdAt.load()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
      auto* samples = static_cast<int16_t*>(chunk);
      for (int32_t i = 0; i < bytes / 4; ++i, ++self->position) {
        const double t = static_cast<double>(self->position) / 48000.0;
        samples[2 * i] = samples[2 * i + 1] = static_cast<int16_t>(std::lround(16000 * std::sin(2 * M_PI * 1000 * t)));
      }
      ++self->filled;
      return true;
    }
  } tone;
  zvmaf::audioio::ZVMAF_AUDIOIO_DS ring;
  ASSERT_TRUE(ring.Open(nullptr, 48000, 960));
  ASSERT_TRUE(ring.Start(&HeldTone::Fill, &tone));
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return tone.filled.load() >= 30; }));
  // Half a second on, well inside the record.
  tone.holdAt = tone.filled.load() + 50;
  const std::vector<int16_t> recorded = server.Record(1.5);
  ring.Stop();
  ring.Close();
  ASSERT_GT(recorded.size(), 48000u * 2);
  const std::vector<Dropout> gaps = Dropouts(recorded, 96, 480);
  std::string found;
  for (const Dropout& gap : gaps) {
    found += " " + std::to_string(gap.frames / 48) + " ms at " + std::to_string(gap.startFrame / 48) + " ms;";
  }
  std::printf("gaps:%s\n", found.c_str());
  // The hold's gap is its 200 ms less the lead. A stop of the machine elsewhere in the record
  // is not ours to judge, but from the held chunk on the sound runs on: the ring's silence
  // began 10 ms after the gap.
  const auto hold = std::find_if(gaps.begin(), gaps.end(), [](const Dropout& gap) { return gap.frames >= 48 * 100; });
  ASSERT_NE(hold, gaps.end()) << "the held fill left no gap in the record:" << found;
  const uint64_t end = hold->startFrame + hold->frames;
  const auto next = std::next(hold);
  EXPECT_TRUE(next == gaps.end() || next->startFrame >= end + 48 * 100) << "gaps:" << found;
}

double WallClockMS() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Bursts of a 1 kHz tone, 100 ms every 300 ms from the first fill on, 10 ms a fill at 44100
// Hz, each beginning at a zero of the tone. Each burst's first fill notes the wall-clock time
// and the delay it was handed: its sound should be heard that long after it.
struct BurstTrack {
  static constexpr uint64_t kPeriodFills = 30;
  std::vector<int16_t> buffer;
  uint64_t fills = 0;
  std::mutex mutex;
  struct Start {
    double atMS;
    int64_t delayMS;
  };
  std::vector<Start> starts;

  static int Fill(Mixer::TrackFillCBResponse* response, int64_t delayMS, void* data) {
    auto* self = static_cast<BurstTrack*>(data);
    std::lock_guard<std::mutex> guard(self->mutex);
    const uint64_t n = self->fills++;
    if (n % kPeriodFills == 0) self->starts.push_back({WallClockMS(), delayMS});
    const bool loud = n % kPeriodFills < kPeriodFills / 3;
    self->buffer.resize(2 * 441);
    for (int i = 0; i < 441; ++i) {
      const double t = static_cast<double>(n * 441 + i) / 44100.0;
      const int16_t value = loud ? static_cast<int16_t>(std::lround(16000 * std::sin(2 * M_PI * 1000 * t))) : 0;
      self->buffer[2 * i] = value;
      self->buffer[2 * i + 1] = value;
    }
    response->buffer = reinterpret_cast<const int32_t*>(self->buffer.data());
    response->frames = 441;
    response->samplerate = 44100;
    return 0;
  }
};

// The sink's monitor, read sample by sample through a record stream of our own, each stretch
// stamped by the stream's own timing: after every read the server is asked for fresh figures,
// and the stream's time (the position in the monitor of what the sink plays at that moment,
// its latency taken off) beside the figures' wall-clock time places every sample of the record
// on the wall clock, to a fraction of a millisecond. ffmpeg's recorder, which stamped 5 ms
// windows from its own estimate of the server's latency, could not tell 10 ms apart.
class MonitorRecord {
 public:
  // Where a frame of the record was heard, from the timing figures taken when the monitor had
  // given that much: each figure pairs a wall-clock time with the record position then heard.
  struct Figure {
    double wallMS;
    double heardFrame;
    uint64_t recordedFrames;
  };

  bool Start(const std::string& source) {
    mainloop_ = pa_threaded_mainloop_new();
    if (mainloop_ == nullptr) return false;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), "monitor record");
    if (context_ == nullptr || pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(mainloop_) < 0) {
      return false;
    }
    const bool connected = zvmaf_test::AwaitTrue([&] { return State() == PA_CONTEXT_READY; });
    if (!connected) return false;
    pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 2};
    // Fragments of 5 ms: the timing is asked for that often.
    pa_buffer_attr attr{static_cast<uint32_t>(-1), static_cast<uint32_t>(-1), static_cast<uint32_t>(-1),
                        static_cast<uint32_t>(-1), 960};
    pa_threaded_mainloop_lock(mainloop_);
    stream_ = pa_stream_new(context_, "monitor record", &spec, nullptr);
    bool ok = stream_ != nullptr;
    if (ok) {
      pa_stream_set_read_callback(stream_, &MonitorRecord::Readable, this);
      ok = pa_stream_connect_record(stream_, source.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) == 0;
    }
    pa_threaded_mainloop_unlock(mainloop_);
    return ok && zvmaf_test::AwaitTrue([&] {
             pa_threaded_mainloop_lock(mainloop_);
             const bool ready = pa_stream_get_state(stream_) == PA_STREAM_READY;
             pa_threaded_mainloop_unlock(mainloop_);
             return ready;
           });
  }

  ~MonitorRecord() {
    if (mainloop_ != nullptr) pa_threaded_mainloop_stop(mainloop_);
    if (stream_ != nullptr) {
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
    if (context_ != nullptr) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (mainloop_ != nullptr) pa_threaded_mainloop_free(mainloop_);
  }

  uint64_t Frames() {
    std::lock_guard<std::mutex> guard(mutex_);
    return left_.size();
  }

  // The frames where the left channel rises above `level` after at least `quiet` frames below
  // it.
  std::vector<uint64_t> Onsets(int level, uint64_t quiet) {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<uint64_t> onsets;
    uint64_t below = 0;
    for (uint64_t i = 0; i < left_.size(); ++i) {
      if (std::abs(left_[i]) > level) {
        if (below >= quiet) onsets.push_back(i);
        below = 0;
      } else {
        ++below;
      }
    }
    return onsets;
  }

  // The wall-clock time at which `frame` was heard, from the median of the first `count`
  // figures taken once the record held it (a rewind of the sink earlier in the record is then
  // behind them); NaN when there are not so many.
  double HeardAtMS(uint64_t frame, size_t count, double* spreadMS = nullptr) {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<double> anchors;
    for (const Figure& figure : figures_) {
      if (figure.recordedFrames <= frame) continue;
      anchors.push_back(figure.wallMS - figure.heardFrame / 48.0);
      if (anchors.size() == count) break;
    }
    if (anchors.size() < count) return std::nan("");
    std::sort(anchors.begin(), anchors.end());
    if (spreadMS != nullptr) *spreadMS = anchors.back() - anchors.front();
    return anchors[anchors.size() / 2] + static_cast<double>(frame) / 48.0;
  }

 private:
  pa_context_state_t State() {
    pa_threaded_mainloop_lock(mainloop_);
    const pa_context_state_t state = pa_context_get_state(context_);
    pa_threaded_mainloop_unlock(mainloop_);
    return state;
  }

  static void Readable(pa_stream* stream, size_t, void* data) {
    auto* self = static_cast<MonitorRecord*>(data);
    const void* bytes = nullptr;
    size_t length = 0;
    while (pa_stream_peek(stream, &bytes, &length) == 0 && length > 0) {
      std::lock_guard<std::mutex> guard(self->mutex_);
      const auto* samples = static_cast<const int16_t*>(bytes);
      for (size_t i = 0; i + 1 < length / 2; i += 2) self->left_.push_back(samples != nullptr ? samples[i] : 0);
      pa_stream_drop(stream);
    }
    pa_operation* update = pa_stream_update_timing_info(stream, &MonitorRecord::Timed, self);
    if (update != nullptr) pa_operation_unref(update);
  }

  static void Timed(pa_stream* stream, int success, void* data) {
    auto* self = static_cast<MonitorRecord*>(data);
    const pa_timing_info* timing = pa_stream_get_timing_info(stream);
    pa_usec_t time = 0;
    if (success == 0 || timing == nullptr || timing->write_index_corrupt != 0 || pa_stream_get_time(stream, &time) < 0) {
      return;
    }
    const double wallMS = static_cast<double>(timing->timestamp.tv_sec) * 1e3 +
                          static_cast<double>(timing->timestamp.tv_usec) / 1e3;
    std::lock_guard<std::mutex> guard(self->mutex_);
    self->figures_.push_back({wallMS, static_cast<double>(time) * 48.0 / 1000.0, self->left_.size()});
  }

  pa_threaded_mainloop* mainloop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  std::mutex mutex_;
  std::vector<int16_t> left_;
  std::vector<Figure> figures_;
};

// The delay handed to the fills is the time until their sound is heard, from the very first
// fill on: the sink's monitor, read sample by sample and placed on the wall clock by its own
// stream's timing while a stream of silence keeps the sink's blocks short, hears the bursts'
// first samples, in the median, within a few milliseconds of the delays their first fills
// were handed (a device that kept 10 ms back for the picture's way to the screen reads 10 ms
// late), and each within the reach of a loaded machine, whose stalls hold a fill back.
// And the output holds only what carries the sound over a late poll or a short stop of the
// process: a few tens of milliseconds, not a ring's worth.
TEST(PulseRingDevice, EachFillIsHandedTheTimeUntilItsSoundIsHeard) {
  // Milliseconds measured on the wall clock against a real-time sink: an instrumented mixer
  // does not start or fill within them.
  ZVMAF_SKIP_UNDER_THREAD_SANITIZER("the mixer cannot hold the sink's real-time schedule");
  PulseServer server;
  ASSERT_TRUE(server.Start());
  // A monitor hands its samples on through a buffer of up to the sink's block that its
  // stream's timing does not count (15 ms with the ring alone in the sink, whose blocks are
  // then 25 ms): the silence's latency, and the record's 5 ms fragments, keep the blocks short.
  zvmaf_test::BackgroundProgram silence(
      {"pacat", "-p", "--raw", "--format=s16le", "--rate=48000", "--channels=2", "--latency-msec=10", "-d", "zvtest",
       "/dev/zero"});
  ASSERT_TRUE(silence.Started());
  MonitorRecord record;
  ASSERT_TRUE(record.Start("zvtest.monitor"));
  // Under way: the monitor has given a fifth of a second.
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return record.Frames() > 48000 / 5; }));
  constexpr size_t kBursts = 7;
  BurstTrack bursts;
  {
    Mixer::InitParams params;
    params.outputType = 'DSND';
    params.samplerate = 48000;
    SharedPointer<Mixer> mixer;
    EXPECT_EQ(Mixer::Create(mixer, params), 0);
    Mixer::AddTrackParams trackParams;
    trackParams.fillCBFunction = &BurstTrack::Fill;
    trackParams.fillCBData = &bursts;
    Mixer::TrackHandle* track = mixer.HasObject() ? mixer->AddTrack(&trackParams) : nullptr;
    EXPECT_NE(track, nullptr);
    // The track's first conversion to the device rate would open FFmpeg's filter library on the
    // render thread, 40 to 65 ms inside the first fill, after its delay was handed: the player
    // loads it beside the open, and so does the test, which times the device.
    EXPECT_EQ(zvmaf::FFMPEG::LoadFilterSymbols(), zvmaf::STATUS_SUCCESS);
    if (track != nullptr) {
      EXPECT_EQ(mixer->SetTrackVolume(track, 255), 0);
      EXPECT_EQ(mixer->StartTrack(track), 0);
      EXPECT_EQ(mixer->Start(), 0);
    }
    // Every burst heard, and the record a tenth of a second past the last.
    EXPECT_TRUE(zvmaf_test::AwaitTrue([&] {
      const std::vector<uint64_t> onsets = record.Onsets(2000, 4800);
      return onsets.size() >= kBursts && record.Frames() > onsets[kBursts - 1] + 4800;
    }));
  }
  const std::vector<uint64_t> onsets = record.Onsets(2000, 4800);
  std::lock_guard<std::mutex> guard(bursts.mutex);
  ASSERT_GE(bursts.starts.size(), kBursts);
  ASSERT_GE(onsets.size(), kBursts);
  std::vector<double> lateness;
  for (size_t i = 0; i < kBursts; ++i) {
    SCOPED_TRACE("burst " + std::to_string(i));
    double spread = 0;
    const double heardMS = record.HeardAtMS(onsets[i], 9, &spread);
    ASSERT_FALSE(std::isnan(heardMS)) << "too few timing figures after the burst";
    const double after = heardMS - bursts.starts[i].atMS;
    const double delay = static_cast<double>(bursts.starts[i].delayMS);
    std::printf("burst %zu: handed %.0f ms, heard %.2f ms after its fill (timing figures within %.2f ms)\n", i, delay,
                after, spread);
    lateness.push_back(after - delay);
    // A stall of the machine between the reading of the output and the fill moves a single
    // burst by some milliseconds either way.
    EXPECT_GE(after, delay - 15);
    EXPECT_LE(after, delay + 25);
    EXPECT_LE(delay, zvmaf::audioio::render::kOutputStallMS + 20);
  }
  std::sort(lateness.begin(), lateness.end());
  const double median = lateness[lateness.size() / 2];
  std::printf("heard after the delay handed: median %.2f ms, from %.2f to %.2f\n", median, lateness.front(),
              lateness.back());
  // The delay is handed in whole milliseconds, rounded down, and the monitor places the sound
  // within a millisecond: the median read 1.4 to 1.5 ms here, and 1.7 to 4.3 ms with the test
  // and two busy loops on two cores; 10 ms kept back read 11.3 to 12.4 ms either way.
  EXPECT_GE(median, -3.0);
  EXPECT_LE(median, 6.5);
}

// Stops and closes the ring, which Stop wakes and is woken by the end of its thread: not
// woken by the end, Stop would find the thread gone only at its next look, a second on.
void StopAtOnce(zvmaf::audioio::ZVMAF_AUDIOIO_DS& ring) {
  const auto stopping = std::chrono::steady_clock::now();
  ring.Stop();
  const double stopMS = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stopping).count();
  std::printf("stopped in %.1f ms\n", stopMS);
  EXPECT_LT(stopMS, 750.0);
  ring.Close();
}

// Between chunks the render thread sleeps until the server will have played enough for the
// next one: in steady play it wakes about once for each chunk it writes (polling every half
// chunk, it woke twice), and it still keeps up with the sink. Stop wakes it and is woken by
// its end, rather than finding it gone a second later.
TEST(PulseRingDevice, TheRenderThreadWakesOnceForEachChunk) {
  PulseServer server;
  ASSERT_TRUE(server.Start());
  struct Chunks {
    std::atomic<uint64_t> filled{0};
    static bool Fill(void* chunk, int32_t bytes, int64_t, void* data) {
      std::memset(chunk, 0, static_cast<size_t>(bytes));
      ++static_cast<Chunks*>(data)->filled;
      return true;
    }
  } chunks;
  zvmaf::audioio::ZVMAF_AUDIOIO_DS ring;
  ASSERT_TRUE(ring.Open(nullptr, 48000, 960));
  ASSERT_TRUE(ring.Start(&Chunks::Fill, &chunks));
  // The server plays the stream (the thread fills only from then on) and has settled.
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return chunks.filled.load() >= 50; }));
  const uint64_t filledBefore = chunks.filled.load();
  const uint64_t wakeUpsBefore = ring.GetWakeUps();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return chunks.filled.load() >= filledBefore + 200; }));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const uint64_t filled = chunks.filled.load() - filledBefore;
  const uint64_t wakeUps = ring.GetWakeUps() - wakeUpsBefore;
  std::printf("%llu wake-ups for %llu chunks of 10 ms in %.2f s\n", static_cast<unsigned long long>(wakeUps),
              static_cast<unsigned long long>(filled), seconds);
  EXPECT_LE(wakeUps, filled * 5 / 4 + 5);
  StopAtOnce(ring);
}

// While its fill says nothing plays the ring writes nothing (it wrote a chunk of silence a
// hundred times a second from the engine's start to its exit) and its thread sleeps; Resume
// has it write again, and its fills come at the chunks' pace.
TEST(PulseRingDevice, WritesNothingWhileNothingPlaysAndAgainOnResume) {
  PulseServer server;
  ASSERT_TRUE(server.Start());
  struct Chunks {
    std::atomic<bool> playing{false};
    std::atomic<uint64_t> filled{0};
    static bool Fill(void* chunk, int32_t bytes, int64_t, void* data) {
      auto* self = static_cast<Chunks*>(data);
      std::memset(chunk, 0, static_cast<size_t>(bytes));
      ++self->filled;
      return self->playing.load();
    }
  } chunks;
  zvmaf::audioio::ZVMAF_AUDIOIO_DS ring;
  ASSERT_TRUE(ring.Open(nullptr, 48000, 960));
  ASSERT_TRUE(ring.Start(&Chunks::Fill, &chunks));
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return chunks.filled.load() >= 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const uint64_t filledResting = chunks.filled.load();
  const uint64_t wakeUpsResting = ring.GetWakeUps();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::printf("resting: %llu fills, %llu wake-ups in 0.5 s\n",
              static_cast<unsigned long long>(chunks.filled.load() - filledResting),
              static_cast<unsigned long long>(ring.GetWakeUps() - wakeUpsResting));
  EXPECT_EQ(chunks.filled.load(), filledResting);
  EXPECT_EQ(ring.GetWakeUps(), wakeUpsResting);
  chunks.playing = true;
  ring.Resume();
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return chunks.filled.load() >= filledResting + 50; }));
  // Resting again, Stop still ends the thread at once.
  chunks.playing = false;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  StopAtOnce(ring);
}

TEST(PulseRingDevice, NoServerFailsTheOpenInBoundedTime) {
  char dir[] = "/tmp/zvmaf_nopulse_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  setenv("PULSE_SERVER", (std::string("unix:") + dir + "/native").c_str(), 1);
  zvmaf::audioio::render::DirectSoundDevice device;
  EXPECT_EQ(device.Init(zvmaf::audioio::render::Device::InitParams()), -1);
  zvmaf::audioio::render::Device::Stats stats;
  EXPECT_EQ(device.GetStats(stats), -1000);
  rmdir(dir);
}

}  // namespace
