/*
 * Muxes media samples into one output through an FFMPEG::Muxer, on the caller's thread or on its
 * own thread fed by a queue. MuxSample finds a sample's stream and places the sample in the
 * preload list, or, once the preload is complete, in the video or other interleave list, from
 * which Drain passes it to MuxSampleActual for writing. New streams, PMT changes and resets only
 * set recreate_, and the next entry written opens the new muxer. With the thread running, streams
 * and lists belong to it alone; callers reach it through the queue and flags under cond_.
 */
#include "zvmaf/zviorouter/zvmaf_zviorouter_ffmpegmuxer.h"

#include <algorithm>
#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <new>
#include <string>

#include "common/zvmaf_uri.pb.h"
#include "iostats/zvmaf_iostats.pb.h"
#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_bitrate_tracker.h"
#include "zvmaf/common/zvmaf_conditional_variable.h"
#include "zvmaf/common/zvmaf_log.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_thread.h"
#include "zvmaf/common/zvmaf_timer.h"
#include "zvmaf/common/zvmaf_uri.h"
#include "zvmaf/common/zvmaf_wrap_counter.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_muxer.h"
#include "zvmaf/iostats/zvmaf_iostats_tracker.h"
#include "zvmaf/media/zvmaf_media_metadata.h"
#include "zvmaf/media/zvmaf_media_psi.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_log.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_muxer_common.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_utils.h"

namespace zvmaf {
namespace zviorouter {

namespace {

namespace S = ::zvmaf::String;

// The longest the destructor waits for the muxer thread to drain before stopNow_ interrupts the
// output.
constexpr int64_t kDrainLimitMS = 3000;

}  // namespace

// Two locking domains meet here. The queue, the request flags and the thread state are guarded by
// cond_. The muxer, streams_ and the preload and interleave lists have no lock: only the muxer
// thread touches them while it runs, or the caller when there is no thread.
class FFMPEGMuxer::PIMPL {
 public:
  static constexpr uint32_t MAGIC = FFMPEGMuxer::MAGIC;

  using StreamState = MuxerStreamState;
  using Entry = MuxerBufferEntry;

  explicit PIMPL(const SharedPointer<Clock>& clock)
      : clock_(Clock::OrSteady(clock)), writeErrorTimer_(clock_), interleaveWarnTimer_(clock_) {
    cond_.ConstructorInit();
  }

  ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    SharedPointer<Thread> thread;
    // Without a thread nobody else can hold entries, so they are written here directly, before
    // stopNow_ makes the interrupt callback return true.
    if (!params_.useMuxerThread) FinishPending();
    {
      ConditionalVariable::LockGuard guard(cond_);
      // What is queued, preloaded or held goes out before the muxer closes, for a while: an
      // output that blocks is given up through the interrupt callback after that. The thread
      // wakes this wait when it has drained or stopped.
      if (threadState_ == THREAD_STATE_RUNNING) {
        drainRequested_ = true;
        guard.Broadcast();
        // 3000 ms becomes 3,000,000,000 ns, which needs the 64-bit type of the constant.
        const int64_t deadlineNS = clock_->NowNS() + kDrainLimitMS * 1000000;
        while (threadState_ == THREAD_STATE_RUNNING && !drained_ && clock_->NowNS() < deadlineNS) {
          clock_->WaitUntilNS(cond_, deadlineNS);
        }
      }
      stopNow_ = true;
      // This wait has no deadline. It ends because stopNow_ breaks the thread's loop and makes
      // interruptCB tell a blocked output to give up. Whatever is still queued or held then is
      // dropped.
      while (threadState_ == THREAD_STATE_RUNNING) {
        stopNow_ = true;
        guard.Broadcast();
        guard.Wait();
      }
      // The handle is moved out under the lock but released after it, so the release runs without
      // cond_ held.
      thread = threadHandle_;
      threadHandle_.reset();
      magic_ = 0;
    }
    thread.reset();
    // The muxer may be closed only now, since the thread writes to muxer_ until it has stopped.
    if (muxer_.HasObject()) muxer_->Close();
    muxer_.reset();
    SetState(iostats::proto::STATE_SHUTDOWN);
  }

  Status Open(const OpenParams& params) {
    params_ = params;
    // Here -1 stands for no adjustment. Left as it is, Drain would read it as an order to hold
    // video until the list spans 1 ms.
    if (params_.interleaveAdjustmentMS == -1) params_.interleaveAdjustmentMS = 0;
    const std::string& url = params_.endPoint.url().url();
    if (url.empty()) {
      ZVMAF_LOG_ERROR(params_.logger, "%s: Error URL not specified.\n", kMuxerTag);
      return STATUS_INVALID_PARAMETERS;
    }
    if (!URI::Parse(&parsedURL_, url)) {
      ::zvmaf::proto::ParsedURI shown(parsedURL_);
      // Only the logged copy is changed. The cleared fields can repeat parts of the URL that
      // masking uri alone would leave readable.
      shown.set_uri(MaskedURL(shown.uri()));
      shown.clear_uri_escaped();
      shown.clear_uri_normalized();
      shown.clear_query();
      shown.clear_query_pair();
      ZVMAF_LOG_ERROR(params_.logger, "%s: Error Parsing URL '%s'.\n", kMuxerTag,
                      shown.ShortDebugString().c_str());
      return STATUS_INVALID_PARAMETERS;
    }
    const std::string& scheme = parsedURL_.scheme();
    // Both tests look at the start of the scheme, so RTMPS counts as RTMP too.
    flv_ = S::CaseStartsWith(scheme, "RTMP");
    rtsp_ = S::CaseStartsWith(scheme, "RTSP");
    const auto& muxerTracker = params_.ioStatsPLNodeTrackerMuxer;
    const auto& endPoint = params_.ioStatsPLNodeTrackerMuxerOutputEndPoint;
    if (muxerTracker.HasObject() || endPoint.HasObject()) {
      BitRateTracker::Collection::Create(outputBitRateTrackerCollection_,
                                         String::FormatContext(kMuxerTag, __FILE__, __LINE__, "Open", ""));
      ZVMAF_ASSERT_TEXT(outputBitRateTrackerCollection_.HasObject(), "outputBitRateTrackerCollection_");
      if (endPoint.HasObject()) outputBitRateTrackerCollection_->Add(endPoint->GetAddBitrateTracker());
    }
    if (params_.useMuxerThread) {
      // Floors for the duration limit in QueueFull: a smaller setting would make the queue count
      // as full after a sample or two.
      params_.maxQueueDurationMS = std::max<int64_t>(params_.maxQueueDurationMS, 100);
      params_.minQueueEntries = std::max<uint64_t>(params_.minQueueEntries, 10);
      // The lock is held from before the thread is created until the wait below, so the thread
      // cannot look at threadState_ before STARTING is set.
      ConditionalVariable::LockGuard guard(cond_);
      threadState_ = THREAD_STATE_STARTING;
      if (!Thread::Create(threadHandle_, [this] { MuxerThreadFunction(); }, "ZVIORouter")) {
        threadState_ = THREAD_STATE_UNSET;
        ZVMAF_LOG_ERROR(params_.logger, "%s: Error Creating ZVIORouter Muxer Thread.\n", kMuxerTag);
        return STATUS_ERROR;
      }
      ZVMAF_ASSERT_TEXT(threadHandle_.HasObject(), "threadHandle_");
      while (threadState_ == THREAD_STATE_STARTING) guard.Wait();
    }
    SetState(iostats::proto::STATE_INITIALIZED);
    return STATUS_SUCCESS;
  }

  // The producer's side, under the object's mutex.
  Status Push(const media::Sample& sample) {
    const auto& buffer = params_.ioStatsPLNodeTrackerMuxerBuffer;
    if (!params_.useMuxerThread) {
      if (buffer.HasObject()) buffer->UpdateInputSample(sample, IOStats::IOOP_PROCESS, 1);
      // Drain and PreloadStep return success even when a write failed. Failures show in the log,
      // the trackers and the state, not in this status.
      return MuxSample(sample);
    }
    ConditionalVariable::LockGuard guard(cond_);
    if (params_.queueFullPolicy == QUEUE_FULL_REJECT) {
      if (QueueFull()) return STATUS_BUFFER_QUEUE_FULL;
    } else if (params_.queueFullPolicy == QUEUE_FULL_DROP_OLDEST) {
      // The test for an empty queue ends the loop when maxQueueEntries is 0, because QueueFull is
      // then true even with nothing queued.
      while (QueueFull() && !queue_.empty()) {
        if (buffer.HasObject()) buffer->UpdateInputSample(queue_.front().sample, IOStats::IOOP_PROCESS_OVERRUN, 1);
        queue_.pop_front();
      }
    } else if (QueueFull() && !stopNow_) {
      // The thread wakes a waiting producer with each entry it takes, the stop with the flag.
      ++waitingProducers_;
      while (QueueFull() && !stopNow_) clock_->TimedWait(cond_, -1);
      --waitingProducers_;
    }
    // The stream is left empty because streams_ belongs to the thread, which looks it up in
    // MuxSample. The time stamp is there for the queue's span in QueueFull.
    queue_.push_back(Entry{SharedPointer<StreamState>(), sample.GetTimeStampMS(), sample});
    if (buffer.HasObject()) buffer->UpdateInputSample(sample, IOStats::IOOP_PROCESS, 1);
    guard.Broadcast();
    return STATUS_SUCCESS;
  }

  // With the thread this returns before the reset has happened. Samples already queued are kept
  // and go to the new output, and several requests made before the thread looks merge into one.
  Status Reset() {
    if (!params_.useMuxerThread) {
      ResetActual();
      return STATUS_SUCCESS;
    }
    // The thread owns the streams and the lists: it resets them before its next sample.
    ConditionalVariable::LockGuard guard(cond_);
    resetRequested_ = true;
    guard.Broadcast();
    return STATUS_SUCCESS;
  }

  // Counts only what waits for the thread, not preloaded or interleaved entries, so it is 0 when
  // there is no thread.
  uint64_t GetQueueSize() {
    ConditionalVariable::LockGuard guard(cond_);
    return queue_.size();
  }

  uint64_t GetMuxerStreamCount() const { return muxerStreamCount_; }

 private:
  // The caller holds cond_.
  bool QueueFull() const {
    if (queue_.size() >= params_.maxQueueEntries) return true;
    // The duration counts only from minQueueEntries on. With a minimum of 10 and a limit of 100
    // ms, 9 entries spanning 5 s are not full by this rule, while 10 entries spanning 100 ms are.
    return queue_.size() >= params_.minQueueEntries && MuxerListSpanMS(queue_) >= params_.maxQueueDurationMS;
  }

  void MuxerThreadFunction() {
    ZVMAF_LOG_NOTICE(params_.logger, "%s ZVIORouter Muxer Thread (%lld:%lld) Started.\n", kMuxerTag,
                     static_cast<long long>(Thread::GetProcessID()),
                     static_cast<long long>(Thread::GetThreadID()));
    ConditionalVariable::LockGuard guard(cond_);
    ZVMAF_ASSERT_TEXT(threadState_ == THREAD_STATE_STARTING, "threadState_ == THREAD_STATE_STARTING");
    threadState_ = THREAD_STATE_RUNNING;
    guard.Broadcast();
    // The order of the tests is the priority: stop, then reset, then queued samples, then the
    // final drain. Each branch that gives up the lock comes back to the top, since any flag may
    // have changed meanwhile.
    for (;;) {
      if (stopNow_) break;
      if (resetRequested_) {
        // Cleared before the lock is given up, so a request arriving while ResetActual runs is not
        // lost but causes another reset.
        resetRequested_ = false;
        guard.UnLock();
        ResetActual();
        guard.Lock();
        continue;
      }
      if (queue_.empty()) {
        if (drainRequested_ && !drained_) {
          guard.UnLock();
          FinishPending();
          guard.Lock();
          // Samples may have been queued while the lock was free. In that case drained_ stays
          // false and the loop takes them before draining again.
          drained_ = queue_.empty();
          guard.Broadcast();
          continue;
        }
        guard.Wait();
        continue;
      }
      // The sample is copied out before the pop, which destroys the queue's entry.
      const media::Sample sample = queue_.front().sample;
      queue_.pop_front();
      if (waitingProducers_ > 0) guard.Broadcast();
      // MuxSample must run unlocked: PreloadStep takes cond_ itself, and a slow write would
      // otherwise keep producers from queueing.
      guard.UnLock();
      if (sample.HasObject()) MuxSample(sample);
      guard.Lock();
    }
    ZVMAF_LOG_NOTICE(params_.logger, "%s ZVIORouter Muxer Thread (%lld:%lld) Stopped.\n", kMuxerTag,
                     static_cast<long long>(Thread::GetProcessID()),
                     static_cast<long long>(Thread::GetThreadID()));
    threadState_ = THREAD_STATE_STOPPED;
    guard.Broadcast();
  }

  // The end of the output: an incomplete preload completes, and every held entry is written
  // in time-stamp order.
  void FinishPending() {
    if (!preloadComplete_) {
      preloadComplete_ = true;
      std::list<Entry> preloaded;
      preloaded.swap(preload_);
      // The entries go straight to the lists, not through MuxSample, as no later sample will come
      // to drain them. The interleave adjustment no longer applies either.
      for (Entry& entry : preloaded) (entry.stream->video ? video_ : other_).push_back(entry);
    }
    while (!video_.empty() || !other_.empty()) {
      // On equal time stamps video goes first: video 100 with others 90 and 100 is written as
      // other 90, video 100, other 100.
      const bool takeVideo = other_.empty() ||
                             (!video_.empty() && video_.front().timeStampMS <= other_.front().timeStampMS);
      std::list<Entry>& list = takeVideo ? video_ : other_;
      MuxSampleActual(list.front());
      list.pop_front();
    }
  }

  // Entries held in the interleave lists are dropped, not written. The PMT, the preload list and
  // preloadComplete_ stay, so a reset after the preload does not start another one.
  void ResetActual() {
    CloseMuxer();
    recreate_ = true;
    streams_.clear();
    video_.clear();
    other_.clear();
  }

  Status MuxSample(const media::Sample& sample) {
    if (sample.IsMediaSample() && sample.GetSampleDesc() != nullptr) {
      bool created = false;
      const SharedPointer<StreamState>& stream = MuxerStreamFor(streams_, sample, created);
      // The tracks are fixed when the muxer is opened, so a new stream needs a new muxer. An
      // earlier request that is still pending must survive, hence the OR.
      recreate_ = recreate_ || created;
      FollowExtraData(*stream, sample);
      // The entry shares ownership of the stream's state, so a preloaded entry keeps it even after
      // ResetActual has cleared streams_.
      const Entry entry{stream, stream->lastTimeStampMS, sample};
      if (!preloadComplete_) {
        preload_.push_back(entry);
      } else {
        (stream->video ? video_ : other_).push_back(entry);
      }
    } else if (sample.IsPMT() && sample.GetPMT() != nullptr) {
      NewPMT(*sample.GetPMT());
    }
    // Samples that were not stored get here too, so a PMT can also end the preload.
    return preloadComplete_ ? Drain() : PreloadStep();
  }

  // The first non-empty extradata entry of a sample counts and the rest are ignored. The muxer
  // receives the stored bytes when AddStreams next runs.
  void FollowExtraData(StreamState& stream, const media::Sample& sample) {
    for (int index = 0; index < sample.GetMetaDataCount(); ++index) {
      const media::MetaData::Entry* entry = sample.GetMetaDataEntry(index);
      if (entry == nullptr || entry->metadata_type() != media::proto::METADATA_TYPE_FFMPEG_HINTS ||
          entry->metadata_subtype() != media::proto::METADATA_SUBTYPE_FFMPEG_EXTRADATA || entry->metadata().empty()) {
        continue;
      }
      if (stream.extraData.empty()) {
        stream.extraData = entry->metadata();
      } else if (stream.extraData != entry->metadata()) {
        ZVMAF_LOG_NOTICE(params_.logger, "%s: ExtraData Has Changed. TODO: FIX ME?\n", kMuxerTag);
        stream.extraData = entry->metadata();
      }
      return;
    }
  }

  void NewPMT(const media::PMT& pmt) {
    // A PMT is usually repeated many times in a stream; without this test each repeat would reopen
    // the output.
    if (pmt_.HasObject() && media::PMT::IsEqualPNoPMTPIDTSDescStreamTableMediaDesc(pmt_.Get(), &pmt)) return;
    // The reset has to come before AddPMTStreams, because it clears streams_ and would wipe out
    // the streams just added.
    if (params_.resetOnPMTChange) ResetActual();
    pmt_.reset(new media::PMT(&pmt));
    recreate_ = true;
    if (params_.usePMTForESDiscovery) AddPMTStreams(*pmt_, streams_);
  }

  Status PreloadStep() {
    if (!PreloadEnds()) return STATUS_SUCCESS;
    // Set before the entries are passed on: with the flag still false, MuxSample would put them
    // back into preload_.
    preloadComplete_ = true;
    std::list<Entry> preloaded;
    preloaded.swap(preload_);
    if (params_.useMuxerThread) {
      // The thread takes them again, ahead of what was queued since, into the interleave lists.
      ConditionalVariable::LockGuard guard(cond_);
      const auto& buffer = params_.ioStatsPLNodeTrackerMuxerBuffer;
      for (const Entry& entry : preloaded) {
        if (buffer.HasObject()) buffer->UpdateInputSample(entry.sample, IOStats::IOOP_PROCESS, 1);
      }
      // The splice ignores the queue's limits. Until the thread has worked the surplus off,
      // QueueFull may hold and Push applies its policy.
      queue_.splice(queue_.begin(), preloaded);
      guard.Broadcast();
      return STATUS_SUCCESS;
    }
    for (const Entry& entry : preloaded) MuxSample(entry.sample);
    return STATUS_SUCCESS;
  }

  // Once it ends, a stream still without its parameters stays out of this output.
  bool PreloadEnds() {
    const MuxerPreload preload{MuxerListSpanMS(preload_), preload_.size(),
                               ListedStreamAwaited(pmt_.Get(), streams_, true)};
    return MuxerPreloadEnds(preload, params_.muxerStartDelayMS, params_.maxPreloadEntries, params_.logger,
                            kMuxerTag);
  }

  Status Drain() {
    const int32_t adjustment = params_.interleaveAdjustmentMS;
    while (!video_.empty()) {
      // A negative adjustment holds video back, a positive one the other streams, and 0 holds
      // nothing. With -200, video spanning 150 ms waits; once it spans 200 ms the front entry goes
      // out, and so on until the span is below 200 again. Entries without a valid time stamp are
      // not held.
      const bool held = TimeStamp::IsValidValue(video_.front().timeStampMS) && adjustment < 0 &&
                        MuxerListSpanMS(video_) < -static_cast<int64_t>(adjustment);
      // An overflowing list is written in spite of the hold, which bounds its size when time
      // stamps do not advance.
      if (held && !Overflowing(video_)) break;
      MuxSampleActual(video_.front());
      video_.pop_front();
    }
    while (!other_.empty()) {
      const bool held = TimeStamp::IsValidValue(other_.front().timeStampMS) && adjustment > 0 &&
                        MuxerListSpanMS(other_) < adjustment;
      if (held && !Overflowing(other_)) break;
      MuxSampleActual(other_.front());
      other_.pop_front();
    }
    return STATUS_SUCCESS;
  }

  bool Overflowing(const std::list<Entry>& list) {
    return HeldListOverflows(list, params_.maxInterleaveEntries, interleaveWarnTimer_, params_.logger,
                             "%s: Interleave Buffer is Large %llu. This seems bad.\n", kMuxerTag);
  }

  // RTMP and RTSP carry audio and video only. A sound without its rate and channels, or a
  // picture without its size, would give the header a track no player can place: a stream
  // whose frames had not told them when the header was written stays out.
  bool Admitted(const StreamState& stream) const {
    if ((flv_ || rtsp_) && !stream.desc.IsAudio() && !stream.desc.IsVideo()) return false;
    return MuxerStreamHasParameters(stream.desc);
  }

  // The qualified name is needed: inside the class, plain CloseMuxer would find this method and
  // not the shared function.
  void CloseMuxer() { ::zvmaf::zviorouter::CloseMuxer(muxer_, muxerWritten_); }

  void OpenMuxer() {
    // Cleared before the attempt, so a failed open is not repeated for every entry. Entries count
    // as errors until a new stream, a changed PMT or a reset asks again.
    recreate_ = false;
    CloseMuxer();
    media::Muxer::OpenParams open;
    if (flv_) open.streamType = media::proto::STREAM_TYPE_FLV;
    if (rtsp_) open.streamType = media::proto::STREAM_TYPE_RTSP;
    if (params_.pcrMaxDelayMS > 0) open.maxDelayMS = params_.pcrMaxDelayMS;
    open.url = parsedURL_.uri();
    // Polled by the output while it blocks; this is how the destructor gets a stuck write to
    // return. It captures this, so muxer_ must not outlive the object.
    open.interruptCB = [this] { return stopNow_.load(); };
    const proto::IOEndPoint& endPoint = params_.endPoint;
    if (endPoint.has_hlsoutput_config()) Convert(open.hlsConfig, endPoint.hlsoutput_config());
    if (endPoint.has_dashoutput_config()) Convert(open.dashConfig, endPoint.dashoutput_config());
    if (endPoint.has_mp4output_config()) Convert(open.mp4Config, endPoint.mp4output_config());
    open.bitRateTracker = outputBitRateTrackerCollection_;
    open.logger = params_.logger;
    muxer_ = MakeMuxer(open, params_.logger, kMuxerTag);
    if (!muxer_.HasObject()) {
      SetState(iostats::proto::STATE_INIT_ERROR);
      return;
    }
    AddStreams();
  }

  void AddStreams() {
    ForgetMuxerHandles(streams_);
    uint64_t added = 0;
    if (pmt_.HasObject()) {
      ForEachPMTStream(*pmt_, streams_, params_.logger, kMuxerTag,
                       [this, &added](StreamState& stream, media::Muxer::AddStreamParams& add) {
                         if (!Admitted(stream)) return;
                         add.ffmpegExtraData = stream.extraData;
                         added += AddMuxerStream(*muxer_, stream, add, params_.logger, kMuxerTag) ? 1 : 0;
                       });
    }
    // Streams the PMT did not list follow those it did. The handle test keeps a stream from being
    // added twice.
    for (auto& [key, stream] : streams_) {
      if (stream->muxerStreamHandle_ != nullptr || !Admitted(*stream)) continue;
      media::Muxer::AddStreamParams add;
      add.mediaDesc = stream->desc;
      add.ffmpegExtraData = stream->extraData;
      added += AddMuxerStream(*muxer_, *stream, add, params_.logger, kMuxerTag) ? 1 : 0;
    }
    for (const auto& [key, stream] : streams_) {
      // Only missing parameters are logged. A stream that Admitted refuses for being neither audio
      // nor video is left out without a line.
      if (!MuxerStreamHasParameters(stream->desc)) {
        ZVMAF_LOG_NOTICE(params_.logger, "%s: Stream '%s' Left Out: Its Parameters Had Not Come.\n", kMuxerTag,
                         key.c_str());
      }
    }
    muxerStreamCount_ = added;
  }

  void MuxSampleActual(const Entry& entry) {
    const auto& buffer = params_.ioStatsPLNodeTrackerMuxerBuffer;
    if (buffer.HasObject()) buffer->UpdateOutputSample(entry.sample, IOStats::IOOP_PROCESS, 1);
    // Opening waits for a real write, so several changes since the last one cost a single
    // reopening and the header covers the streams known by then.
    if (recreate_) OpenMuxer();
    bool written = false;
    // An entry whose stream was left out is not written, yet the muxer tracker below counts it as
    // an error.
    if (muxer_.HasObject() && entry.stream->muxerStreamHandle_ != nullptr) {
      const Status status = muxer_->MuxStream(entry.stream->muxerStreamHandle_, entry.sample);
      written = status == STATUS_SUCCESS;
      muxerWritten_ = muxerWritten_ || written;
      if (!written) {
        CountWriteError(status, writeErrorCounter_, writeErrorTimer_, params_.logger, "MuxSampleActual", kMuxerTag);
        // The end of the stream asks for a new muxer at the next entry; the entry that met it is
        // not tried again. Other failures leave the muxer open and the state as it was.
        if (status == STATUS_EOS) {
          recreate_ = true;
          SetState(iostats::proto::STATE_RESETTING);
        }
      }
    }
    const auto& tracker = params_.ioStatsPLNodeTrackerMuxer;
    if (tracker.HasObject()) {
      const IOStats::Operation op = written ? IOStats::IOOP_PROCESS : IOStats::IOOP_PROCESS_ERROR;
      tracker->UpdateInputSample(entry.sample, op, 1);
      tracker->UpdateOutputIOOperation(static_cast<int64_t>(entry.sample.GetSampleBufferSize()), op, 1);
    }
    if (written) SetState(iostats::proto::STATE_RUNNING);
  }

  void SetState(int32_t state) {
    // Trackers hear only of changes, which matters because each successful write sets RUNNING.
    if (state == state_) return;
    state_ = state;
    if (params_.ioStatsPLNodeTrackerMuxer.HasObject()) params_.ioStatsPLNodeTrackerMuxer->SetState(state);
    if (params_.ioStatsPLNodeTrackerMuxerOutputEndPoint.HasObject()) {
      params_.ioStatsPLNodeTrackerMuxerOutputEndPoint->SetState(state);
    }
    if (params_.ioStatsPLNodeTrackerMuxerBuffer.HasObject()) params_.ioStatsPLNodeTrackerMuxerBuffer->SetState(state);
  }

  // Must stay declared before the timers, which the constructor builds from it.
  SharedPointer<Clock> clock_;
  OpenParams params_;
  ::zvmaf::proto::ParsedURI parsedURL_;
  bool flv_ = false;
  bool rtsp_ = false;
  SharedPointer<BitRateTracker::Collection> outputBitRateTrackerCollection_;
  std::atomic<int32_t> state_{0};
  SharedPointer<FFMPEG::Muxer> muxer_;
  bool muxerWritten_ = false;
  // Atomic because GetMuxerStreamCount reads it without cond_ while the muxer thread may be
  // setting it.
  std::atomic<uint64_t> muxerStreamCount_{0};
  bool recreate_ = false;
  // Goes from false to true once and is never cleared.
  bool preloadComplete_ = false;
  uint64_t writeErrorCounter_ = 0;
  Timer writeErrorTimer_;
  Timer interleaveWarnTimer_;
  SharedPointer<media::PMT> pmt_;
  MuxerStreamMap streams_;
  std::list<Entry> preload_;
  std::list<Entry> video_;
  std::list<Entry> other_;
  ConditionalVariable cond_;
  // From here to waitingProducers_ the members are shared with the thread under cond_; stopNow_ is
  // atomic as well because the interrupt callback reads it without the lock.
  std::list<Entry> queue_;
  SharedPointer<Thread> threadHandle_;
  int32_t threadState_ = THREAD_STATE_UNSET;
  std::atomic<bool> stopNow_{false};
  bool resetRequested_ = false;
  bool drainRequested_ = false;
  bool drained_ = false;
  // Producers waiting for room in the queue; under cond_.
  int32_t waitingProducers_ = 0;
  uint32_t magic_ = MAGIC;
};

FFMPEGMuxer::OpenParams::~OpenParams() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

void FFMPEGMuxer::OpenParams::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

FFMPEGMuxer::FFMPEGMuxer() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  mutex_.ConstructorInit();
}

FFMPEGMuxer::~FFMPEGMuxer() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard lock(mutex_);
  CloseActual();
  magic_ = 0;
}

Status FFMPEGMuxer::Open(SharedPointer<FFMPEGMuxer>& out, const OpenParams& params, const SharedPointer<Clock>& clock) {
  return OpenMuxerObject(out, params, clock);
}

Status FFMPEGMuxer::MuxSample(const media::Sample& sample) {
  Mutex::LockGuard lock(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // Also the answer after Close, which leaves pimpl_ empty.
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  if (!sample.HasObject()) return STATUS_SUCCESS;
  return pimpl_->Push(sample);
}

Status FFMPEGMuxer::Reset() {
  Mutex::LockGuard lock(mutex_);
  return pimpl_.HasObject() ? pimpl_->Reset() : STATUS_UNOPENED;
}

// With a muxer thread this can block for the drain limit and longer, and other calls on the object
// wait for mutex_ meanwhile. A second Close does nothing.
void FFMPEGMuxer::Close() {
  Mutex::LockGuard lock(mutex_);
  CloseActual();
}

uint64_t FFMPEGMuxer::GetQueueSize() {
  Mutex::LockGuard lock(mutex_);
  return pimpl_.HasObject() ? pimpl_->GetQueueSize() : 0;
}

uint64_t FFMPEGMuxer::GetMuxerStreamCount() {
  Mutex::LockGuard lock(mutex_);
  return pimpl_.HasObject() ? pimpl_->GetMuxerStreamCount() : 0;
}

// The caller holds mutex_. Releasing pimpl_ runs the PIMPL destructor, which drains, stops the
// thread and closes the output.
void FFMPEGMuxer::CloseActual() {
  ZVMAF_ASSERT_TEXT(mutex_.IHoldLock(), "mutex_.IHoldLock()");
  pimpl_.reset();
}

}  // namespace zviorouter
}  // namespace zvmaf
