/*
 * Media samples are queued in two lists, video and everything else, and handed from there to an
 * FFMPEG muxer that makes an MPEG-2 transport stream for a URL or for callbacks. A sample passes
 * from Mux through the optional stamp fixer into BufferMediaSample, and MuxIt writes it once the
 * preload wait and the interleave adjustment let it go. The muxer is made only in MuxIt: a new
 * stream, a changed PMT, a Reset or an end-of-stream status just sets recreate_, and the next
 * sample written acts on it. TSMuxer is the locked front, and PIMPL holds the state and relies on
 * that lock.
 */
#include "zvmaf/zviorouter/zvmaf_zviorouter_tsmuxer.h"

#include <algorithm>
#include <cstdlib>
#include <list>
#include <map>
#include <memory>
#include <new>

#include "common/zvmaf_common.pb.h"
#include "iostats/zvmaf_iostats.pb.h"
#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_bitrate_tracker.h"
#include "zvmaf/common/zvmaf_log.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_timer.h"
#include "zvmaf/common/zvmaf_wrap_counter.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_muxer.h"
#include "zvmaf/iostats/zvmaf_iostats_tracker.h"
#include "zvmaf/media/zvmaf_media_psi.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"
#include "zvmaf/media/zvmaf_media_tsfixer.h"
#include "zvmaf/media/zvmaf_media_tsfixer_stream.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_log.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_muxer_common.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_tsoutput.h"

namespace zvmaf {
namespace zviorouter {

namespace {

namespace S = ::zvmaf::String;
// SetOverridePID gives up at the 99th clash, so it tries at most 98 replacements for its first
// choice.
constexpr int32_t kMaxPIDConflicts = 99;

}  // namespace

// Has no lock of its own: TSMuxer enters Mux, Reset, GetOutputPID and the destructor with mutex_
// held.
class TSMuxer::PIMPL {
 public:
  static constexpr uint32_t MAGIC = TSMuxer::MAGIC;

  using StreamState = MuxerStreamState;
  using Entry = MuxerBufferEntry;

  explicit PIMPL(const SharedPointer<Clock>& clock)
      : clock_(Clock::OrSteady(clock)), reOpenTimer_(clock_), writeErrorTimer_(clock_), interleaveWarnTimer_(clock_) {}

  // Samples still waiting in the two lists are dropped with them, not muxed.
  ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    // The muxer's write callback captures this PIMPL and uses params_, so the muxer has to be
    // closed and released while both still exist.
    if (muxer_.HasObject()) muxer_->Close();
    muxer_.reset();
    if (params_.ioStatsPLNodeTrackerMuxer.HasObject()) {
      params_.ioStatsPLNodeTrackerMuxer->SetState(iostats::proto::STATE_SHUTDOWN);
    }
    if (params_.ioStatsPLNodeTrackerMuxerBuffer.HasObject()) {
      params_.ioStatsPLNodeTrackerMuxerBuffer->SetState(iostats::proto::STATE_SHUTDOWN);
    }
    if (fixer_.HasObject()) fixer_->Stop();
    magic_ = 0;
  }

  // Settles the parameters and makes the fixer and the trackers' collection, but no muxer: a bad
  // URL shows up at the first sample written, not here.
  Status Open(const OpenParams& params) {
    params_ = params;
    if (params_.tsFixerTimeLineS <= 0) params_.tsFixerTimeLineS = 5;
    if (params_.muxerReOpenIntervalS <= 0) params_.muxerReOpenIntervalS = 30;
    // -1 counts as no adjustment, so the smallest hold of video that can be asked for is -2.
    if (params_.interleaveAdjustmentMS == -1) params_.interleaveAdjustmentMS = 0;
    // Trimmed before the scheme is tested, since a leading blank would hide "rtp:" from it.
    S::Trim(params_.url);
    const bool rtp = S::CaseStartsWith(params_.url, "rtp:") || S::CaseStartsWith(params_.url, "srtp:");
    if (rtp) {
      // For RTP the fixer is on unless it was set to FALSE; for other outputs it is on only when
      // set to TRUE. tsFixerAllowed can rule it out in both cases.
      if (params_.tsFixerAllowed && params_.tsFixerEnabled != ::zvmaf::proto::TRISTATE_FALSE) {
        params_.tsFixerEnabled = ::zvmaf::proto::TRISTATE_TRUE;
        useFixer_ = true;
      }
    } else {
      useFixer_ = params_.tsFixerAllowed && params_.tsFixerEnabled == ::zvmaf::proto::TRISTATE_TRUE;
    }
    if (useFixer_) {
      media::TSFixer::Stream::StartParams start;
      start.compTimeBase = TimeBase(kTimeBaseMicroSeconds);
      start.outputTimeBase = TimeBase(kTimeBaseMicroSeconds);
      start.thresholdSeconds = params_.tsFixerTimeLineS;
      if (!media::TSFixer::Stream::Create(fixer_, start)) {
        ZVMAF_ERROR_PRINTF("%s: Error Starting TSFixer.\n", kTSMuxerTag);
        return STATUS_ERROR;
      }
    }
    if (!params_.url.empty() && (params_.tsOutputCB.HasObject() || params_.outputCB)) {
      ZVMAF_LOG_WARN(params_.logger, "%s: URL is specified, outputCB and tsOutputCB will not be used.\n",
                     kTSMuxerTag);
    }
    const auto& muxerTracker = params_.ioStatsPLNodeTrackerMuxer;
    const auto& endPoint = params_.ioStatsPLNodeTrackerMuxerOutputEndPoint;
    // The collection is made once and given to each muxer OpenMuxer makes, so both trackers go on
    // counting when the muxer is replaced.
    if (muxerTracker.HasObject() || endPoint.HasObject()) {
      BitRateTracker::Collection::Create(outputBitRateTrackerCollection_,
                                         String::FormatContext(kTSMuxerTag, __FILE__, __LINE__, "Open", ""));
      ZVMAF_ASSERT_TEXT(outputBitRateTrackerCollection_.HasObject(), "outputBitRateTrackerCollection_");
      if (muxerTracker.HasObject()) outputBitRateTrackerCollection_->Add(muxerTracker->GetInputAddBitrateTracker());
      if (endPoint.HasObject()) outputBitRateTrackerCollection_->Add(endPoint->GetAddBitrateTracker());
      if (muxerTracker.HasObject()) muxerTracker->SetState(iostats::proto::STATE_INITIALIZED);
    }
    if (params_.ioStatsPLNodeTrackerMuxerBuffer.HasObject()) {
      params_.ioStatsPLNodeTrackerMuxerBuffer->SetState(iostats::proto::STATE_RUNNING);
    }
    return STATUS_SUCCESS;
  }

  Status Mux(const media::Sample& sample) {
    if (!useFixer_ || !FFMPEG::Muxer::HasStampToFix(sample)) return MuxInterleave(sample);
    media::Sample fixed;
    const Status status = fixer_->FixTS(fixed, sample, media::TSFixer::MODE_REBASE);
    if (status != STATUS_SUCCESS) {
      ZVMAF_ERROR_PRINTF_IN("Mux", "%s: Error '%s' Calling TSFixer.\n", kTSMuxerTag, StatusName(status));
    }
    // A fixer error does not lose the sample: when the fixer gave nothing back, the sample goes on
    // with its own stamps.
    return MuxInterleave(fixed.HasObject() ? fixed : sample);
  }

  // Drops the waiting samples and the streams with their output PIDs, which are chosen anew. pmt_
  // and preloadComplete_ stay, so samples that come after are not held for a preload again.
  Status Reset() {
    CloseMuxer();
    recreate_ = true;
    streams_.clear();
    video_.clear();
    other_.clear();
    return STATUS_SUCCESS;
  }

  // Returns -1 for a stream not seen yet. PIDs are given out when the muxer is made, so a stream
  // whose samples are still waiting may not have its PID yet.
  int32_t GetOutputPID(const media::Sample& sample) {
    const auto found = streams_.find(MuxerStreamKey(sample));
    return found != streams_.end() && found->second.HasObject() ? found->second->addStreamParams.outputPID : -1;
  }

 private:
  // Only media samples that have a description are queued. A PMT is taken in at once, ahead of the
  // samples waiting, and anything else is passed over with success.
  Status MuxInterleave(const media::Sample& sample) {
    if (params_.ioStatsPLNodeTrackerMuxerBuffer.HasObject()) {
      params_.ioStatsPLNodeTrackerMuxerBuffer->UpdateInputSample(sample, IOStats::IOOP_PROCESS, 1);
    }
    if (sample.IsMediaSample() && sample.GetSampleDesc() != nullptr) return BufferMediaSample(sample);
    if (sample.IsPMT() && sample.GetPMT() != nullptr) NewPMT(*sample.GetPMT());
    return STATUS_SUCCESS;
  }

  Status BufferMediaSample(const media::Sample& sample) {
    bool created = false;
    const SharedPointer<StreamState>& stream = MuxerStreamFor(streams_, sample, created);
    // Or-ed in, so that a request still pending from a PMT or a Reset is not lost when the stream
    // is already known.
    recreate_ = recreate_ || created;
    (stream->video ? video_ : other_).push_back(Entry{stream, stream->lastTimeStampMS, sample});
    // Both spans are measured once, with the new sample included, and are not updated while the
    // loops below take entries out.
    const int64_t videoSpan = MuxerListSpanMS(video_);
    const int64_t otherSpan = MuxerListSpanMS(other_);
    if (!preloadComplete_) {
      // The longer span decides, so a stream with only sound or only video can end the wait too.
      preloadComplete_ = PreloadEnds(std::max(videoSpan, otherSpan));
      if (!preloadComplete_) return STATUS_SUCCESS;
    }
    // The sign picks the list to hold: negative holds video, positive holds the rest, and 0 holds
    // neither, so both lists are emptied on each call.
    const int32_t adjustment = params_.interleaveAdjustmentMS;
    while (!video_.empty()) {
      // With an adjustment of -200, video spanning 160 ms stays; once it spans 200 ms the test
      // fails for each entry and the whole list goes out, not just the excess. An entry without a
      // valid stamp is not held.
      const bool held = TimeStamp::IsValidValue(video_.front().timeStampMS) && adjustment < 0 &&
                        videoSpan < -static_cast<int64_t>(adjustment);
      // Overflowing is asked again after each pop because the list has become shorter, so an
      // overflow need not empty it.
      if (held && !Overflowing(video_)) break;
      MuxIt(video_.front());
      video_.pop_front();
    }
    while (!other_.empty()) {
      // The mirror case: with an adjustment of 200, the other samples wait until they span 200 ms.
      const bool held =
          TimeStamp::IsValidValue(other_.front().timeStampMS) && adjustment > 0 && otherSpan < adjustment;
      if (held && !Overflowing(other_)) return STATUS_SUCCESS;
      MuxIt(other_.front());
      other_.pop_front();
    }
    return STATUS_SUCCESS;
  }

  // A stream that comes after the wait joins the output as the muxer is made again.
  bool PreloadEnds(int64_t span) {
    const MuxerPreload preload{span, video_.size() + other_.size(), ListedStreamAwaited(pmt_.Get(), streams_, false)};
    return MuxerPreloadEnds(preload, params_.muxerStartDelayMS, params_.maxPreloadEntries, params_.logger,
                            kTSMuxerTag);
  }

  bool Overflowing(const std::list<Entry>& list) {
    return HeldListOverflows(list, params_.maxInterleaveEntries, interleaveWarnTimer_, params_.logger,
                             "%s: MuxInterleave Buffer is Large %llu. This seems bad.\n", kTSMuxerTag);
  }

  void NewPMT(const media::PMT& pmt) {
    // PMTs repeat all through a stream; without this test each repeat would have the muxer made
    // again.
    if (pmt_.HasObject() && media::PMT::IsEqualPNoPMTPIDTSDescStreamTableMediaDesc(pmt_.Get(), &pmt)) return;
    pmt_.reset(new media::PMT(&pmt));
    recreate_ = true;
    if (params_.usePMTForESDiscovery) AddPMTStreams(*pmt_, streams_);
  }

  void CloseMuxer() { ::zvmaf::zviorouter::CloseMuxer(muxer_, muxerWritten_); }

  // With both callbacks set, both get the bytes, but only tsOutputCB's result reaches the muxer.
  // With outputCB alone, the full size is reported as written.
  int64_t MuxerOutputCBFunction(const uint8_t* data, uint64_t size) {
    if (params_.outputCB) params_.outputCB(data, size);
    if (params_.tsOutputCB.HasObject()) return params_.tsOutputCB->Write(data, size);
    return static_cast<int64_t>(size);
  }

  bool OpenMuxer() {
    // Cleared before the attempt: if it fails, later samples do not try again at once but wait for
    // reOpenTimer_, started here too. With the default of 30 s, a failure at 0 s is tried again by
    // the first sample at 30 s or later, unless something sets recreate_ before that.
    recreate_ = false;
    reOpenTimer_.Start();
    // The old muxer lets go of its output before the new one opens the same URL.
    CloseMuxer();
    media::Muxer::OpenParams open;
    open.streamType = media::proto::STREAM_TYPE_MPEG2TS;
    // When the fixer here already rebases the stamps, the muxer's own is turned off so they are
    // not changed twice.
    open.tsFixer = useFixer_ ? ::zvmaf::proto::TRISTATE_FALSE : params_.tsFixerEnabled;
    if (params_.pcrMaxDelayMS > 0) open.maxDelayMS = params_.pcrMaxDelayMS;
    if (!params_.url.empty()) {
      open.url = params_.url;
    } else {
      open.writeCB = [this](const uint8_t* data, int64_t size) {
        return MuxerOutputCBFunction(data, static_cast<uint64_t>(size));
      };
    }
    open.bitRateTracker = outputBitRateTrackerCollection_;
    open.logger = params_.logger;
    muxer_ = MakeMuxer(open, params_.logger, kTSMuxerTag);
    const auto& muxerTracker = params_.ioStatsPLNodeTrackerMuxer;
    const auto& endPoint = params_.ioStatsPLNodeTrackerMuxerOutputEndPoint;
    if (!muxer_.HasObject()) {
      if (muxerTracker.HasObject()) muxerTracker->SetState(iostats::proto::STATE_INIT_ERROR);
      if (endPoint.HasObject()) endPoint->ClearState();
      return false;
    }
    if (muxerTracker.HasObject()) muxerTracker->SetState(iostats::proto::STATE_RUNNING);
    if (endPoint.HasObject()) endPoint->SetState(iostats::proto::STATE_RUNNING);
    AddStreams();
    return true;
  }

  void AddStreams() {
    // The old handles belong to the muxer just closed. They must go first, because the second loop
    // below takes a stream with a handle as already added.
    ForgetMuxerHandles(streams_);
    if (pmt_.HasObject()) {
      ForEachPMTStream(*pmt_, streams_, params_.logger, kTSMuxerTag,
                       [this](StreamState& stream, media::Muxer::AddStreamParams& add) {
                         SetOverridePID(&stream);
                         add.outputPID = stream.addStreamParams.outputPID;
                         AddMuxerStream(*muxer_, stream, add, params_.logger, kTSMuxerTag);
                       });
    }
    // Adds the streams the PMT pass left out, such as those known only from their samples.
    for (auto& [key, stream] : streams_) {
      if (stream->muxerStreamHandle_ != nullptr) continue;
      SetOverridePID(stream.Get());
      media::Muxer::AddStreamParams add;
      add.mediaDesc = stream->desc;
      add.outputPID = stream->addStreamParams.outputPID;
      AddMuxerStream(*muxer_, *stream, add, params_.logger, kTSMuxerTag);
    }
  }

  // The stream keeps a PID it has; else its source PID when that is free and in range, else
  // the next allocated one that no other stream holds.
  void SetOverridePID(StreamState* stream) {
    ZVMAF_ASSERT_TEXT(stream != nullptr, "stream");
    // A stream keeps its output PID when the muxer is made again, so receivers find it where it
    // was.
    if (stream->addStreamParams.outputPID >= MuxerPIDAllocator::kLowestKept) return;
    const int32_t source = stream->desc.GetPID();
    int32_t candidate = MuxerPIDAllocator::Keepable(source) ? source : pids_.Next();
    int32_t conflicts = 0;
    // Each new candidate is checked against all streams from the start, since it may clash with
    // one already passed. If 256 is taken and Next() gives 257, the scan begins again with 257.
    for (bool clash = true; clash;) {
      clash = false;
      for (const auto& [key, other] : streams_) {
        if (!other.HasObject() || other.Get() == stream || other->addStreamParams.outputPID != candidate) continue;
        if (++conflicts >= kMaxPIDConflicts) {
          ZVMAF_LOG_ERROR(params_.logger, "%s: Unable to assign PID to stream.\n", kTSMuxerTag);
          stream->addStreamParams.outputPID = -1;
          return;
        }
        candidate = pids_.Next();
        clash = true;
        break;
      }
    }
    stream->addStreamParams.outputPID = candidate;
  }

  // Writes one sample or gives it up: the caller removes the entry whatever happens, so a failed
  // sample is not tried again.
  void MuxIt(const Entry& entry) {
    if (params_.ioStatsPLNodeTrackerMuxerBuffer.HasObject()) {
      params_.ioStatsPLNodeTrackerMuxerBuffer->UpdateOutputSample(entry.sample, IOStats::IOOP_PROCESS, 1);
    }
    bool written = false;
    bool create = recreate_;
    // Without a muxer, a new attempt is made only once the reopen interval has passed.
    if (!create && !muxer_.HasObject()) create = reOpenTimer_.GetElapsedTimeS() >= params_.muxerReOpenIntervalS;
    if (create) OpenMuxer();
    // The handle is read after OpenMuxer, which replaces the handles. A sample without a muxer or
    // a handle is counted as an error below.
    if (muxer_.HasObject() && entry.stream->muxerStreamHandle_ != nullptr) {
      const Status status = muxer_->MuxStream(entry.stream->muxerStreamHandle_, entry.sample);
      written = status == STATUS_SUCCESS;
      muxerWritten_ = muxerWritten_ || written;
      if (!written) {
        CountWriteError(status, writeErrorCounter_, writeErrorTimer_, params_.logger, "MuxIt", kTSMuxerTag);
        // End of stream from the output has the next sample make a new muxer; after other errors
        // the same muxer is kept.
        if (status == STATUS_EOS) recreate_ = true;
      }
    }
    const auto& tracker = params_.ioStatsPLNodeTrackerMuxer;
    if (!tracker.HasObject()) return;
    if (written) {
      tracker->UpdateInputSample(entry.sample, IOStats::IOOP_PROCESS, 1);
      tracker->UpdateOutputIOOperation(IOStats::IOOP_PROCESS);
    } else {
      tracker->UpdateInputSample(entry.sample, IOStats::IOOP_PROCESS_ERROR, 1);
      tracker->UpdateOutputIOOperation(static_cast<int64_t>(entry.sample.GetSampleBufferSize()),
                                       IOStats::IOOP_PROCESS_ERROR, 1);
    }
  }

  SharedPointer<Clock> clock_;
  OpenParams params_;
  bool useFixer_ = false;
  SharedPointer<media::TSFixer::Stream> fixer_;
  SharedPointer<BitRateTracker::Collection> outputBitRateTrackerCollection_;
  SharedPointer<FFMPEG::Muxer> muxer_;
  // Set once a sample was written without error; CloseMuxer hands it on when it closes the muxer.
  bool muxerWritten_ = false;
  // Cleared only by OpenMuxer, so several requests before the next sample lead to one new muxer.
  bool recreate_ = false;
  bool preloadComplete_ = false;
  Timer reOpenTimer_;
  uint64_t writeErrorCounter_ = 0;
  Timer writeErrorTimer_;
  Timer interleaveWarnTimer_;
  MuxerPIDAllocator pids_;
  SharedPointer<media::PMT> pmt_;
  MuxerStreamMap streams_;
  std::list<Entry> video_;
  std::list<Entry> other_;
  uint32_t magic_ = MAGIC;
};

TSMuxer::OpenParams::~OpenParams() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

void TSMuxer::OpenParams::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

TSMuxer::TSMuxer() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  mutex_.ConstructorInit();
}

TSMuxer::~TSMuxer() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // CloseActual asserts that the lock is held, so the destructor takes it as well.
  Mutex::LockGuard lock(mutex_);
  CloseActual();
  magic_ = 0;
}

Status TSMuxer::Open(SharedPointer<TSMuxer>& out, const OpenParams& params, const SharedPointer<Clock>& clock) {
  return OpenMuxerObject(out, params, clock);
}

Status TSMuxer::Mux(const media::Sample& sample) {
  Mutex::LockGuard lock(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // Before a successful Open and after Close there is no PIMPL, and the sample is refused with
  // STATUS_UNOPENED.
  return pimpl_.HasObject() ? pimpl_->Mux(sample) : STATUS_UNOPENED;
}

Status TSMuxer::Reset() {
  Mutex::LockGuard lock(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  return pimpl_.HasObject() ? pimpl_->Reset() : STATUS_UNOPENED;
}

void TSMuxer::Close() {
  Mutex::LockGuard lock(mutex_);
  CloseActual();
}

int32_t TSMuxer::GetOutputPID(const media::Sample& sample) {
  Mutex::LockGuard lock(mutex_);
  return pimpl_.HasObject() ? pimpl_->GetOutputPID(sample) : -1;
}

// Needs mutex_ held. Destroying the PIMPL closes the muxer and stops the fixer; a second call
// finds nothing to destroy.
void TSMuxer::CloseActual() {
  ZVMAF_ASSERT_TEXT(mutex_.IHoldLock(), "mutex_.IHoldLock()");
  pimpl_.reset();
}

}  // namespace zviorouter
}  // namespace zvmaf
