// DecoderService: the thread that decodes one elementary stream, video or audio, converts its
// pictures and fills the decoded media queue; the engine thread spools the compressed samples
// to it. QueueDecodedSample is the decoders' way into that queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "zvmaf/common/zvmaf_conditional_variable.h"
#include "zvmaf/common/zvmaf_moving_average.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_thread.h"
#include "zvmaf/common/zvmaf_timer.h"
#include "zvmaf/common/zvmaf_timestamp.h"
#include "zvmaf/media/zvmaf_media_sample.h"
#include "zvmaf/player/zvmaf_player_clock.h"
#include "zvmaf/player/zvmaf_player_engine.h"
#include "zvmaf/player/zvmaf_player_iostats.h"
#include "zvmaf/player/zvmaf_player_media_io.h"
#include "zvmaf/player/zvmaf_player_service_thread.h"
#include "zvmaf/player/zvmaf_player_state.h"

namespace zvmaf {
namespace player {

// Queue a decoded sample by its kind into the decoded media queue, trying in steps of
// 100 ms up to `timeOutMS` unless `stopNow` is set: 0 or the failing status.
int QueueDecodedSample(DecodedMediaQueue& queue, const media::Sample& sample, int64_t timeOutMS,
                       const std::atomic<bool>* stopNow);

// Whether a compressed picture's decode stamp (90 kHz) breaks from the one before it, as when
// another sender takes over a live input or a stretch of pictures went missing: a step back of
// more than half a second, or a leap forward of more than half a second and more than ten
// frame durations (`frame90KHz`, 0 when unknown). The stamps' 33-bit wrap is no break; an
// invalid stamp on either side is none.
bool VideoStampsBreak(int64_t before90KHz, int64_t after90KHz, int64_t frame90KHz);

// A live input's decode stamps, picture by picture: a break is judged against the frame rate's
// duration or the step the last regular picture took, whichever is longer, since a stream of
// few pictures a second may have its rate unknown (a brief probe measures none) or told wrong.
class VideoStampTimeline {
 public:
  // Whether `now90KHz` breaks from the stamps before it; it is the last stamp either way.
  bool Take(int64_t now90KHz, int64_t frame90KHz);
  void Reset();
  int64_t Last() const { return last_; }

 private:
  int64_t last_ = TimeStamp::GetInValidValue();
  int64_t step_ = 0;
};

class DecoderService : public ServiceThread {
 public:
  DecoderService(const NodeStats& inputQueue, const NodeStats& decoder, const NodeStats& outputQueue,
                 const SharedPointer<Logger>& logger);
  ~DecoderService();

  int Open(const Engine::OpenParams& params, const SharedPointer<DecodedMediaQueue>& mediaQueue,
           const SharedPointer<State>& state);
  using ServiceThread::Start;
  // Also wakes the room listener: the queue is empty now.
  int Stop();
  using ServiceThread::StopActual;
  using ServiceThread::CloseActual;
  int SetSampleDesc(const media::Sample::Desc& desc);
  // The engine thread's way in: appends without waiting while the thread runs.
  int Spool(const media::Sample& sample);
  // The same for a batch: the service's thread is not woken for the sample; TellSpooled wakes
  // it for all spooled so, and must come before the engine waits or reads what may not come.
  int SpoolUntold(const media::Sample& sample);
  void TellSpooled();
  int64_t GetQueueSize();
  // `listener` (the engine thread's condition, outliving the service's thread) is broadcast
  // when the service takes the sample that leaves `count` in its queue while its thread waits
  // for that room (WantRoom), and whenever a stop empties the queue: the thread that keeps the
  // queue filled waits for that instead of looking again every few milliseconds. Set before
  // the service starts.
  void SetRoomListener(ConditionalVariable* listener, int64_t count);
  // Whether the listener's thread waits for this queue's room, set with the listener held:
  // the engine waits for one decoder at a time and is not woken by the other's.
  void WantRoom(bool wanted) { roomWanted_.store(wanted); }
  // The engine's stream mode: while it is not live, a picture waits for the decoded-picture
  // list to hold fewer than DecodedMediaQueue::ON_DEMAND_PICTURES. Set before the service
  // starts; without it pictures fill the whole list.
  void SetStreamMode(const std::atomic<int32_t>* streamMode);

 private:
  int ThreadFunction() override;
  int PrepareStart() override;
  void ResetAfterStop() override;
  void ResetOnClose() override;
  // On a break of a live input's compressed picture stamps the decoder gives out the pictures
  // it holds and starts again at the next key frame: what follows the break is another
  // sender's (or a looped file's next pass), and decoded on the pictures before it, it would
  // show the new sender's changes pasted onto the old one's picture.
  void RestartOnStampBreak(const media::Sample& input, Timer& decodeTimer, Timer& queueTimer,
                           Timer& convertTimer);
  int SpoolActual(const media::Sample& sample, bool tell);
  void TellRoom(bool emptied);
  void HandleOutput(media::Sample output, bool inputIsVideo, Timer& decodeTimer, Timer& queueTimer,
                    Timer& convertTimer);
  void QueueOutput(const media::Sample& output, Timer& queueTimer);
  // Queues what the converter still holds back and lets it go; the next picture makes another.
  void DrainConverter(Timer& queueTimer);
  void WaitForPictureRoom(Timer& queueTimer);
  void ReportQueueLevels();

  NodeStats inputQueueStats_;
  NodeStats decoderStats_;
  NodeStats outputQueueStats_;
  Engine::OpenParams openParams_;
  SharedPointer<DecoderDriver> driver_;
  SharedPointer<media::SampleList> workQueue_;
  std::atomic<ConditionalVariable*> roomListener_{nullptr};
  std::atomic<int64_t> roomCount_{-1};
  std::atomic<bool> roomWanted_{false};
  std::atomic<const std::atomic<int32_t>*> streamMode_{nullptr};
  SharedPointer<DecodedMediaQueue> mediaQ_;
  MovingAverage dbgDecodeAvg_;
  MovingAverage dbgVPPAvg_;
  SharedPointer<PictureConverter> converter_;
  PictureConverter::Params converterParams_;
  // An interlaced picture has come since the decoder started: the conversion deinterlaces
  // from then on, also the progressive pictures among them (a film's pulldown flags every
  // other one so), instead of being made again at every change of the flag.
  bool interlacedSeen_ = false;
  // Pictures the converter took and has not given out yet (its deinterlacer looks one ahead),
  // and when it last took one, on the open parameters' clock: a live input that falls silent
  // has its last picture drained out of it instead of held until the next one comes.
  int64_t converterHeld_ = 0;
  int64_t converterFedNS_ = 0;
  media::Sample::Desc sampleDesc_;
  // The decode stamps of the compressed pictures; the service's thread alone.
  VideoStampTimeline videoStamps_;
  SharedPointer<State> state_;
  Timer reportTimer_;
};

}  // namespace player
}  // namespace zvmaf
