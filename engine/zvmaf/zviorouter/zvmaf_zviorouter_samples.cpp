// The router's sample path: the program, media-type and asset-data filters, the input stream
// pacer, the clean-up of the PMTs handed on, and the muxers.
#include <cstdio>
#include <string>

#include "common/zvmaf_common.pb.h"
#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_log.h"
#include "zvmaf/iostats/zvmaf_iostats_tracker.h"
#include "zvmaf/media/zvmaf_media_mpeg_pedesc.h"
#include "zvmaf/media/zvmaf_media_psi.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_log.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_pimpl.h"

namespace zvmaf {
namespace zviorouter {

namespace {

namespace mp = ::zvmaf::media::proto;

// Descriptors that do not survive into the PMT of an audio or video stream handed on.
const uint8_t kExcludedDescriptorTags[] = {0x00, 0x01, 0x02, 0x03, 0x05, 0x07, 0x08, 0x0C, 0x0E, 0x11,
                                           0x12, 0x1B, 0x1C, 0x20, 0x28, 0x2A, 0x2B, 0x2C, 0x2E, 0x2F,
                                           0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0xA0, 0xFF};
constexpr int32_t kPrivateDataStreamType = 6;
constexpr uint64_t kEnCoderSweepEvery = 100;
constexpr int64_t kEnCoderTimeOutS = 600;

// One private data stream of TS stream type 6 and nothing else.
bool IsAssetDataPMT(const media::PMT& pmt) {
  return pmt.GetNumStreams() == 1 &&
         pmt.GetMediaType(0, media::PMT::KEY_MODE_INDEX) == mp::SAMPLE_TYPE_DATA_CES &&
         pmt.GetDataType(0, media::PMT::KEY_MODE_INDEX) == mp::DATA_TYPE_PRIVATE &&
         pmt.GetTSStreamType(0, media::PMT::KEY_MODE_INDEX) == kPrivateDataStreamType;
}

// Audio and video streams lose the descriptors the muxers write themselves; a loop that does
// not parse is dropped.
void CleanDescriptorLoops(media::PMT& pmt) {
  for (mp::PMTStream& stream : *pmt.GetProtobufMessage().mutable_pmt_stream()) {
    if (!stream.has_ts_stream_descriptor()) continue;
    mp::TSStreamDescriptor& descriptor = *stream.mutable_ts_stream_descriptor();
    media::MPEGPEDesc::List loop;
    std::string encoded;
    if (media::MPEGPEDesc::Parse(loop, descriptor.stream_descriptor())) {
      const mp::SampleType type = stream.stream_desc().sample_type();
      if (type == mp::SAMPLE_TYPE_AUDIO_CES || type == mp::SAMPLE_TYPE_VIDEO_CES) {
        media::MPEGPEDesc::EnCodeExclude(encoded, loop, kExcludedDescriptorTags, sizeof(kExcludedDescriptorTags));
      } else {
        media::MPEGPEDesc::EnCodeExclude(encoded, loop);
      }
    }
    if (encoded.empty()) {
      descriptor.clear_stream_descriptor();
    } else {
      descriptor.set_stream_descriptor(encoded);
    }
  }
}

}  // namespace

void ZVIORouter::PIMPL::DeMuxerOutputCB2(const media::Sample& sample) {
  StreamFilterByPassMuxerInputCB2(sample);
  IOStats::Tracker::FilterSampleRAII filter(ioStats_.ipsfSlot_.tracker, sample, IOStats::IOOP_PROCESS,
                                            IOStats::IOOP_FILTER_DROP);
  if (sample.IsMediaSample()) {
    if (!psiTracker_->IsSelectedProgram(sample)) return;
    switch (sample.GetSampleType()) {
      case mp::SAMPLE_TYPE_AUDIO_CES:
      case mp::SAMPLE_TYPE_VIDEO_CES:
      case mp::SAMPLE_TYPE_SUBTITLE_CES:
      case mp::SAMPLE_TYPE_PICTURE:
        break;
      case mp::SAMPLE_TYPE_DATA_CES:
        if (assetDataFilterActive_) return;
        break;
      default:
        std::fprintf(stderr, "UnExpected DeMuxer Output '%s'.\n", sample.ToString().c_str());
        std::fflush(stderr);
        return;
    }
  } else if (sample.IsPAT()) {
    psiTracker_->NewInputPAT(sample.GetPAT());
  } else if (sample.IsPMT()) {
    const media::PMT* pmt = sample.GetPMT();
    ZVMAF_ASSERT_TEXT(pmt != nullptr, "tPMT != NULL");
    if (IsAssetDataPMT(*pmt)) {
      ZVMAF_LOG_NOTICE(logger_, "%s: Attempting to Filter QVAssetData.\n", kRouterTag);
      assetDataFilterActive_ = true;
      return;
    }
    if (assetDataFilterActive_) {
      ZVMAF_LOG_NOTICE(logger_, "%s: Removing Filter for QVAssetData.\n", kRouterTag);
      assetDataFilterActive_ = false;
    }
  }
  filter.SetOperation(IOStats::IOOP_FILTER_PASSTHRU);
  StreamFilterOutputCB2(sample);
}

bool ZVIORouter::PIMPL::StreamFilterOutputCB2(const media::Sample& sample) {
  const int32_t method = inputPacingMethod_;
  if (!ioStats_.linkedForPacing_.exchange(true) || ioStats_.lastPacingMethod_.exchange(method) != method) {
    ioStats_.lastPacingMethod_ = method;
    ioStats_.LinkForPacing(method);
  }
  if (ioStats_.ioStatsPLTracker_.HasObject()) ioStats_.ioStatsPLTracker_->UpdateInputTimeStamp(sample);
  if (params_.wallet.HasObject()) params_.wallet->Update(sample, 10000);
  const auto& pacerTracker = ioStats_.pacerSlot_.tracker;
  if (pacerTracker.HasObject()) pacerTracker->UpdateInputSample(sample, IOStats::IOOP_PROCESS, 1);
  bool passed = true;
  if (method == ::zvmaf::proto::PACING_METHOD_DESTINATION) {
    const auto full = [](Status status) { return status == STATUS_BUFFER_QUEUE_FULL || status == STATUS_TIMEDOUT; };
    Status status = inputStreamPacer_->PushSample(sample);
    if (full(status)) {
      // Room comes with the pacer's next delivery, which broadcasts the condition once it sees
      // a producer counted; the stop broadcasts it too. The push is tried again under the lock
      // after the count went up, so a delivery just before the wait is not missed.
      ConditionalVariable::LockGuard guard(pacerCondition_);
      ZVMAF_ASSERT_TEXT(waitingOnInputStreamPacerCounter_ >= 0, "waitingOnInputStreamPacerCounter_ >= 0");
      ++waitingOnInputStreamPacerCounter_;
      for (;;) {
        status = inputStreamPacer_->PushSample(sample);
        // A stopping router drops the sample instead of waiting for room that may not come.
        if (!full(status) || threadShutdownNow_) break;
        clock_->TimedWait(pacerCondition_, -1);
      }
      ZVMAF_ASSERT_TEXT(waitingOnInputStreamPacerCounter_ >= 1, "waitingOnInputStreamPacerCounter_ >= 1");
      if (--waitingOnInputStreamPacerCounter_ > 0) guard.Broadcast();
    }
    if (status != STATUS_SUCCESS) {
      if (!full(status) && status != STATUS_PAUSED) {
        std::fprintf(stderr, "UnExpected Pacer Error '%s'.\n", StatusName(status));
        std::fflush(stderr);
      }
      passed = false;
    }
  } else {
    PacerOutputCB(sample, STATUS_SUCCESS);
  }
  if (pacerTracker.HasObject()) {
    pacerTracker->UpdateOutputSample(sample, passed ? IOStats::IOOP_FILTER_PASSTHRU : IOStats::IOOP_FILTER_DROP, 1);
  }
  return passed;
}

int32_t ZVIORouter::PIMPL::PacerOutputCB(const media::Sample& sample, int32_t status) {
  if (inputPacingMethod_ == ::zvmaf::proto::PACING_METHOD_DESTINATION && waitingOnInputStreamPacerCounter_ > 0) {
    ConditionalVariable::LockGuard guard(pacerCondition_);
    guard.Broadcast();
  }
  Mutex::LockGuard lock(samplePathMutex_);
  // Once the session is torn down the pacer is being destroyed, holding its lock while it
  // joins this thread: the sample path would ask it for its queue and never return.
  return samplePathClosed_ ? STATUS_SUCCESS : PacerOutputCBLocked(sample, status);
}

// The end comes with the pacer's last sample once the input has ended. A pacer that ran dry
// before the input said so (a reader slower than the clock) leaves it untold.
void ZVIORouter::PIMPL::EndSampleOutputIfUntold() {
  if (threadShutdownNow_ || !params_.sampleOutputCallback || !inputSignaled_ || endToCallback_ ||
      inputPacingMethod_ != ::zvmaf::proto::PACING_METHOD_DESTINATION || pacerHandedOn_.load() == 0) {
    return;
  }
  Mutex::LockGuard lock(samplePathMutex_);
  if (samplePathClosed_) return;
  ZVMAF_LOG_NOTICE(logger_, "%s: sampleOutputCB signals EOS.\n", kRouterTag);
  params_.sampleOutputCallback(media::Sample(), STATUS_EOS);
  endToCallback_ = true;
}

// The session's end waits until the last sample the pacer took is handed on, not only taken
// off the queue: each one is counted once its delivery is done, then the wait is woken. The
// sample path never asks the pacer to hand a sample on again, so each counts once.
int32_t ZVIORouter::PIMPL::PacerDeliveryCB(const media::Sample& sample, int32_t status) {
  const int32_t result = PacerOutputCB(sample, status);
  if (status == STATUS_SUCCESS) pacerHandedOn_.fetch_add(1);
  if (awaitingPacerEmpty_) {
    ConditionalVariable::LockGuard guard(routerCondition_);
    guard.Broadcast();
  }
  return result;
}

int32_t ZVIORouter::PIMPL::PacerOutputCBLocked(const media::Sample& sample, int32_t status) {
  if (!sample.IsMediaSample() && !sample.IsPATorPMT()) return STATUS_SUCCESS;
  IOStats::Tracker::FilterSampleRAII filter(ioStats_.issfSlot_.tracker, sample, IOStats::IOOP_PROCESS,
                                            IOStats::IOOP_FILTER_DROP);
  if (pacedSampleCounter_++ % kEnCoderSweepEvery == 0) {
    for (auto it = enCoderStates_.begin(); it != enCoderStates_.end();) {
      if (!it->second.HasObject()) {
        it = enCoderStates_.erase(it);
      } else if (it->second->timer.GetElapsedTimeS() >= kEnCoderTimeOutS) {
        ZVMAF_LOG_NOTICE(logger_, "%s: ZVIORouter EnCoder TimeOut '%s'.\n", kRouterTag,
                         it->second->name.c_str());
        it = enCoderStates_.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (status != STATUS_SUCCESS) return STATUS_SUCCESS;
  if (sample.IsMediaSample()) {
    if (sample.GetSampleDesc() == nullptr) return STATUS_SUCCESS;
    if (sample.GetSampleType() == mp::SAMPLE_TYPE_PICTURE) {
      // Uncompressed pictures would need an encoder; none exists, so they end here.
      const auto found = enCoderStates_.find(sample.DescToString(media::Sample::PRINT_MODE_DFLT));
      if (found != enCoderStates_.end()) ZVMAF_ASSERT_TEXT(found->second.HasObject(), "esHandle.HasObject()");
      return STATUS_SUCCESS;
    }
    filter.SetOperation(IOStats::IOOP_FILTER_PASSTHRU);
    MuxerInputCB2(sample);
    return STATUS_SUCCESS;
  }
  if (sample.IsPAT()) {
    psiTracker_->NewEnCoderPAT(sample.GetPAT());
    filter.SetOperation(IOStats::IOOP_FILTER_PASSTHRU);
    MuxerInputCB2(sample);
    return STATUS_SUCCESS;
  }
  media::PMT pmt(sample.GetPMT());
  CleanDescriptorLoops(pmt);
  PSITracker::NewEnCoderPMTResult result;
  psiTracker_->NewEnCoderPMT(&pmt, result);
  if (result.isSelectedProgram && result.streamsRemoved) {
    std::fprintf(stderr, "Program Change Requires EnCoder/Muxer Reset.\n");
    std::fflush(stderr);
    enCoderStates_.clear();
    if (tsMuxerState_.HasObject() && tsMuxerState_->tsMuxer_.HasObject()) tsMuxerState_->tsMuxer_->Reset();
  }
  media::MutableSample cleaned;
  filter.SetOperation(IOStats::IOOP_FILTER_PASSTHRU);
  if (cleaned.NewPMT(pmt)) {
    MuxerInputCB2(media::Sample(cleaned));
  } else {
    std::fprintf(stderr, "UnExpected Error Fixing PMT Sample.\n");
    std::fflush(stderr);
    MuxerInputCB2(sample);
  }
  return STATUS_SUCCESS;
}

void ZVIORouter::PIMPL::MuxerInputCB2(const media::Sample& sample) {
  if (params_.sampleOutputCallback) {
    int32_t status = STATUS_SUCCESS;
    if (inputSignaled_ && inputStreamPacer_.HasObject() && inputStreamPacer_->GetQueueCount() == 0) {
      ZVMAF_LOG_NOTICE(logger_, "%s: sampleOutputCB signals EOS.\n", kRouterTag);
      status = STATUS_EOS;
      endToCallback_ = true;
    }
    params_.sampleOutputCallback(sample, status);
  }
  if (sample.IsPAT()) return;
  if (tsMuxerState_.HasObject() && tsMuxerState_->tsMuxer_.HasObject()) {
    const Status status = tsMuxerState_->tsMuxer_->Mux(sample);
    if (status != STATUS_SUCCESS && tsMuxerState_->CountError()) {
      ZVMAF_LOG_ERROR(logger_, "%s: Error '%s' Muxing TS Stream ErrCounter=%llu.\n", kRouterTag,
                      StatusName(status), static_cast<unsigned long long>(tsMuxerState_->errorCounter_));
    }
  }
  for (const SharedPointer<TSMuxerState>& state : rtpMuxerStates_) {
    const Status status = state->tsMuxer_->Mux(sample);
    if (status != STATUS_SUCCESS && state->CountError()) {
      ZVMAF_LOG_ERROR(logger_, "%s: Error '%s' Muxing Stream ID:%s ErrCounter=%llu.\n", kRouterTag,
                      StatusName(status), state->id_.c_str(),
                      static_cast<unsigned long long>(state->errorCounter_));
    }
  }
  for (const SharedPointer<FFMPEGMuxerState>& state : ffmpegMuxerStates_) {
    const Status status = state->ffmpegMuxer_->MuxSample(sample);
    if (status != STATUS_SUCCESS && state->CountError()) {
      ZVMAF_LOG_ERROR(logger_, "%s: Error '%s' Muxing Stream ID:%s ErrCounter=%llu.\n", kRouterTag,
                      StatusName(status), state->id_.c_str(),
                      static_cast<unsigned long long>(state->errorCounter_));
    }
  }
  for (const SharedPointer<ZVMFMuxerState>& state : zvmfMuxerStates_) {
    if (!state->bypassStreamFilter_) MuxZVMF(*state, sample);
  }
}

void ZVIORouter::PIMPL::StreamFilterByPassMuxerInputCB2(const media::Sample& sample) {
  for (const SharedPointer<ZVMFMuxerState>& state : zvmfMuxerStates_) {
    if (state->bypassStreamFilter_) MuxZVMF(*state, sample);
  }
}

void ZVIORouter::PIMPL::MuxZVMF(ZVMFMuxerState& state, const media::Sample& sample) {
  const Status status = state.zvmfMuxer_->Mux(sample);
  if (status != STATUS_SUCCESS && state.CountError()) {
    ZVMAF_LOG_ERROR(logger_, "%s: Error '%s' Muxing Stream ID:%s.\n", kRouterTag, StatusName(status),
                    state.id_.c_str());
  }
}

}  // namespace zviorouter
}  // namespace zvmaf
