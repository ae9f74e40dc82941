// DecoderService: the thread that decodes one elementary stream, video or audio, converts its
// pictures and fills the decoded media queue; the engine thread spools the compressed samples
// to it. QueueDecodedSample is the decoders' way into that queue.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <string>

#include "zvmaf/common/zvmaf_conditional_variable.h"
#include "zvmaf/common/zvmaf_moving_average.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_thread.h"
#include "zvmaf/common/zvmaf_timer.h"
#include "zvmaf/common/zvmaf_timestamp.h"
#include "zvmaf/media/zvmaf_media_input_break.h"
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
  // At a break: how far the stamp lies from where the next would have been.
  int64_t BreakStep() const { return breakStep_; }

 private:
  int64_t last_ = TimeStamp::GetInValidValue();
  int64_t step_ = 0;
  int64_t breakStep_ = 0;
};

// A live input's compressed pictures as the video decoder takes them, and what the decoder
// does at each. The input tells what it knows for certain of a break before a picture (the
// marks it carries): another source (a connection accepted or made anew, another peer or
// sender, a reopen), packets of the stream lost before it or of the picture itself, and the
// input's silence before it. A picture after another source or after lost packets may not
// have whole references: the decoder starts again at the next key frame (a picture that lost
// packets of its own is not decoded, a key frame neither). Where nothing was told, a break of
// the stamps (VideoStampTimeline) is another sender's timeline, a looped clip's next pass
// relayed, a stretch of pictures lost, or one encoder's clock set back or ahead: the decoder
// starts again at the next key frame (nothing is lost where the break is one) wherever the
// pictures after it may not have whole references before it: FFmpeg marked the picture or the
// one before it as missing packets, their PID or codec is not that of the pictures before, or
// the input had gone quiet. Otherwise the stream went on unbroken and its pictures are decoded
// on.
//
// The input goes quiet once no picture came for longer than kInputQuietNS and than twice the
// longest pause it came back from (a transport that hands its data out in bursts pauses
// between them), or when it told of a silence that long before a picture; the decoder then
// gives out what it holds for reordering, which would otherwise come only with the pictures
// after it (the next sender's, seconds later). Times are on the service's clock; the rule
// takes them as given.
class LivePictureJudge {
 public:
  static constexpr int64_t kInputQuietNS = 500 * 1000 * 1000;
  static constexpr int64_t kNever = INT64_MAX;

  struct Picture {
    // Its decode stamp (else its presentation stamp) in 90 kHz; invalid when it has none.
    int64_t stamp90KHz = TimeStamp::kInValidValue;
    // The frame rate's duration in 90 kHz, 0 when unknown.
    int64_t frame90KHz = 0;
    bool keyFrame = false;
    // FFmpeg's demultiplexer found packets of the input missing around it.
    bool packetsLost = false;
    // What the input told of a break before it.
    media::InputBreaks breaks;
    int32_t pid = -1;
    int32_t codec = 0;
    int64_t atNS = 0;
  };

  enum Action {
    // Decoded on the pictures before it.
    GO_ON,
    // The same, across a break of the stamps (Step() tells it).
    STEP,
    // The decoder gives out what it holds and starts again at the next key frame.
    RESTART,
    // The same, what it holds dropped: the input had gone quiet, and the decoder gave it out
    // then, or its time has gone.
    RESTART_DROPPING_HELD,
  };

  Action Take(const Picture& picture);
  // When the input goes quiet unless a picture comes before; kNever before the first.
  int64_t QuietAtNS() const;
  // Whether the picture itself is not to be decoded: packets of its own were lost (the
  // decoder starts again at the next whole key frame).
  static bool Damaged(const Picture& picture) { return picture.breaks.Has(media::InputBreaks::kDamaged); }
  // The last picture's stamp.
  int64_t Last() const { return stamps_.Last(); }
  // After STEP: the last stamp before the break and how far the stamps stepped.
  const ContinuedStep& Step() const { return step_; }
  void Reset();

 private:
  VideoStampTimeline stamps_;
  // How long no picture came or the input was silent before the input counts as quiet.
  int64_t QuietBoundNS() const;

  ContinuedStep step_;
  bool seen_ = false;
  int64_t lastAtNS_ = 0;
  int64_t longestPauseNS_ = 0;
  bool lastLost_ = false;
  int32_t lastPID_ = -1;
  int32_t lastCodec_ = 0;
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
  // The engine thread's word that the input ended (a pipe whose writer closed it, a file at its
  // end): once the thread has taken nothing more for kEndedDrainNS and no sample with data was
  // spooled since, the decoder gives out what it holds for
  // reordering, which nothing after it would push out before the input's next bytes, and
  // starts again at the next key frame.
  void InputEnded();
  static constexpr int64_t kEndedDrainNS = 500 * 1000 * 1000;

 private:
  int ThreadFunction() override;
  int PrepareStart() override;
  void ResetAfterStop() override;
  void ResetOnClose() override;
  // A live input's compressed picture as LivePictureJudge takes it: where another sender's
  // stream (or a looped file's next pass) follows, the decoder starts again at the next key
  // frame, since decoded on the pictures before, the new sender's changes would be pasted onto
  // the old one's picture. Whether the picture is to be decoded.
  bool JudgeLivePicture(const media::Sample& input, Timer& decodeTimer, Timer& queueTimer, Timer& convertTimer);
  // The live input went quiet: the decoder gives out what it holds (as far as nothing still to
  // come is shown before it) and goes on where it was, and the converter gives out what it
  // holds.
  void GiveOutHeld(Timer& decodeTimer, Timer& queueTimer, Timer& convertTimer);
  void HandleDriverOutputs(Timer& decodeTimer, Timer& queueTimer, Timer& convertTimer);
  bool IsLive() const;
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
  // The compressed pictures of a live input, and whether one was decoded since the input last
  // went quiet; the service's thread alone.
  LivePictureJudge livePictures_;
  bool decodedSinceQuiet_ = false;
  // The picture the input last fell silent in, as far as it came (marked provisional), until
  // a picture after it comes: a drain of what the decoder holds decodes it after the others.
  media::Sample provisional_;
  // Whether the driver keeps what a drain in place needs: set as the input is known live.
  bool keptForDrain_ = false;
  // The input ended after the samples spooled so far; when the thread last took a sample, on
  // the open parameters' clock (the thread's alone).
  std::atomic<bool> inputEnded_{false};
  int64_t takenNS_ = 0;
  SharedPointer<State> state_;
  Timer reportTimer_;
};

}  // namespace player
}  // namespace zvmaf
