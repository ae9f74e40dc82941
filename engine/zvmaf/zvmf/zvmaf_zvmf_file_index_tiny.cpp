#include "zvmaf/zvmf/zvmaf_zvmf_file_index_tiny.h"

#include <cstdio>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/zvmf/zvmaf_zvmf_demuxer.h"
#include "zvmaf/zvmf/zvmaf_zvmf_file_index_io.h"

namespace zvmaf {
namespace zvmf {

namespace {

// Points that lie this close together in time belong to one moment of the recording.
constexpr int64_t kTinyGapMinimumMS = 500;
// A gap point is moved back in time only within this reach.
constexpr int64_t kTinyGapMoveReachMS = 2000;

int64_t TinyMagnitude(int64_t v) { return v < 0 ? -v : v; }

bool IsVideoKeyFrame(const media::Sample::Desc& desc) {
  const media::VideoSampleDesc* video = desc.IsVideo() ? desc.GetVideoSampleDesc() : nullptr;
  return video != nullptr && video->IsKeyFrame();
}

}  // namespace

TinyIndex::TinyIndex(const SharedPointer<Clock>& clock) : seekIndex_(clock), pmtIndex_(clock) {}

TinyIndex::~TinyIndex() = default;

int TinyIndex::Initialize(const Params& params) {
  params_ = params;
  PmtIndex::OpenParams pmtParams;
  pmtParams.path = params.pmtIndexPath;
  pmtParams.mode = PmtIndex::CLOSED;
  pmtParams.writeIntervalMS = params.writeIntervalMS;
  int status = pmtIndex_.Open(pmtParams);
  if (status != STATUS_SUCCESS) {
    ZVMAF_ERROR_PRINTF("Open PMT index.\n");
    return status;
  }
  SeekIndex::OpenParams seekParams;
  seekParams.path = params.seekIndexPath;
  seekParams.mode = SeekIndex::CLOSED;
  seekParams.writeIntervalMS = params.writeIntervalMS;
  status = seekIndex_.Open(seekParams);
  if (status != STATUS_SUCCESS) {
    ZVMAF_ERROR_PRINTF("Open seek index.\n");
    pmtIndex_.Close();
    return status;
  }
  currentPmt_.Clear();
  lastTime_.InValidate();
  gapTime_.InValidate();
  lastGapTime_.InValidate();
  interleaver_.Init(IndexInterleaver::InitParams());
  return STATUS_SUCCESS;
}

bool TinyIndex::AddSample(const media::Sample::Desc& sampleDesc, int64_t fileOffset) {
  interleaver_.SpoolSample(sampleDesc, fileOffset);
  Drain();
  return true;
}

int TinyIndex::Finish() {
  interleaver_.SignalEOS();
  Drain();
  return STATUS_SUCCESS;
}

int TinyIndex::Close() {
  interleaver_.UnInit();
  return STATUS_SUCCESS;
}

int64_t TinyIndex::GetEndPositionMS() const { return durationTracker_.GetTotalMS(); }

void TinyIndex::Drain() {
  InterleavedSample record;
  for (;;) {
    record.sampleDesc.Clear();
    record.value = -1;
    record.discontinuity = 0;
    if (interleaver_.GetNextSample(record) != STATUS_SUCCESS) {
      return;
    }
    ProcessSample(record.sampleDesc, record.value);
  }
}

// Both remembered indexes point into the seek index, whose insertions and removals shift
// every later point by one place: a removal below the other index lowers it, an insertion
// at or below it raises it.
void TinyIndex::SetLastGapIndex(int64_t index, bool replaced) {
  if (replaced && lastGapIndex_ >= 0 && lastGapIndex_ < lastKeyIndex_) {
    --lastKeyIndex_;
  }
  lastGapIndex_ = index;
  if (index >= 0 && index <= lastKeyIndex_) {
    ++lastKeyIndex_;
  }
}

void TinyIndex::SetLastKeyIndex(int64_t index, bool replaced) {
  if (replaced && lastKeyIndex_ >= 0 && lastKeyIndex_ < lastGapIndex_) {
    --lastGapIndex_;
  }
  lastKeyIndex_ = index;
  if (index >= 0 && index <= lastGapIndex_) {
    ++lastGapIndex_;
  }
}

void TinyIndex::MoveLastGapPoint(const TimeStamp& time) {
  if (!time.IsValid() || !lastGapTime_.IsValid() || !(time < lastGapTime_) ||
      TimeStamp::TimeStampDeltaMS(lastGapTime_, time) >= kTinyGapMoveReachMS) {
    return;
  }
  const SeekPoint point = seekIndex_.GetPoint(lastGapIndex_);
  if (lastGapIndex_ < 0 || point.IsEmpty()) {
    return;
  }
  const int64_t index =
      seekIndex_.ReplacePoint(lastGapIndex_, point.position, point.fileOffset, time, point.type);
  SetLastGapIndex(index, true);
  lastGapTime_ = time;
}

bool TinyIndex::ProcessSample(const media::Sample::Desc& sampleDesc, int64_t fileOffset) {
  const TimeStamp* stamp = sampleDesc.GetTimeStamp();
  const bool timed = stamp != nullptr && stamp->IsValid();
  const TimeStamp ts = timed ? *stamp : TimeStamp();
  const bool keyFrame = IsVideoKeyFrame(sampleDesc);

  // A packet written before the latest key frame but showing a time at or after it is
  // where a reader must start to see that moment whole.
  if (!keyFrame && lastGapIndex_ < lastKeyIndex_ && timed) {
    const SeekPoint point = seekIndex_.GetPoint(lastKeyIndex_);
    if (!point.IsEmpty() && ts >= point.timeStamp && fileOffset < point.fileOffset) {
      const int64_t index = seekIndex_.ReplacePoint(lastKeyIndex_, point.position, fileOffset,
                                                    point.timeStamp, point.type);
      SetLastKeyIndex(index, true);
    }
  }

  if (loading_) {
    while (NeedsNewPmt(sampleDesc)) {
      std::printf("Needs new PMT\n");
      if (!ReadNextPmt()) {
        break;
      }
    }
  }

  const bool continued = durationTracker_.FeedTracker(sampleDesc);
  if (continued && timed) {
    if (gapPending_) {
      if (lastTime_.IsValid() && pendingPosition_ >= 0 &&
          TinyMagnitude(TimeStamp::TimeStampDeltaMS(ts, lastTime_)) >= kTinyGapMinimumMS) {
        const int64_t index = seekIndex_.Add(pendingPosition_, gapOffset_, gapTime_,
                                             SeekIndex::TYPE_DISCONTINUITY);
        SetLastGapIndex(index, false);
        pendingPosition_ = -1;
        lastTime_.InValidate();
        lastGapTime_ = gapTime_;
      }
      MoveLastGapPoint(gapTime_);
    }
    gapPending_ = false;
    gapOffset_ = -1;
    gapTime_.InValidate();
    pendingPosition_ = durationTracker_.GetTotalMS();
    lastTime_ = ts;
    MoveLastGapPoint(ts);
    if (keyFrame) {
      const int64_t index =
          seekIndex_.Add(pendingPosition_, fileOffset, ts, SeekIndex::TYPE_KEY_FRAME);
      SetLastKeyIndex(index, false);
    }
  } else if (!continued && timed && lastTime_.IsValid() &&
             TinyMagnitude(TimeStamp::TimeStampDeltaMS(ts, lastTime_)) >= kTinyGapMinimumMS) {
    if (gapOffset_ == -1 || gapOffset_ > fileOffset) {
      gapOffset_ = fileOffset;
    }
    if (!gapTime_.IsValid() || gapTime_ > ts) {
      gapTime_ = ts;
    }
    if (sampleDesc.IsVideo() || sampleDesc.IsAudio()) {
      gapPending_ = true;
    }
  }
  return continued;
}

bool TinyIndex::NeedsNewPmt(const media::Sample::Desc& sampleDesc) const {
  const int32_t streams = currentPmt_.GetNumStreams();
  if (streams == 0) {
    return true;
  }
  for (int32_t i = 0; i < streams; ++i) {
    media::Sample::Desc streamDesc;
    if (!currentPmt_.GetMediaDesc(streamDesc, i, media::PMT::KEY_MODE_INDEX)) {
      ZVMAF_ERROR_PRINTF("Converting Protobuf Message '%s'.\n", currentPmt_.ToString().c_str());
      continue;
    }
    if (streamDesc.IsEqualProgramIDAndMediaTypeSubType(sampleDesc)) {
      return false;
    }
  }
  return true;
}

bool TinyIndex::ReadNextPmt() {
  if (!deMuxer_.HasObject()) {
    return false;
  }
  for (;;) {
    const int64_t offset = deMuxer_->Tell();
    DeMuxer::Output output;
    const Status status = deMuxer_->GetSample(output);
    if (status == STATUS_DATA_INTEGRITY_FAILURE || status == STATUS_INVALID_STATE) {
      // A damaged packet: the next read resynchronises right behind its header.
      continue;
    }
    if (status != STATUS_SUCCESS) {
      return false;
    }
    const media::PMT* pmt = output.sample.IsPMT() ? output.sample.GetPMT() : nullptr;
    if (pmt == nullptr || media::PMT::IsEqual(*pmt, currentPmt_)) {
      continue;
    }
    std::printf("Adding PMT with %d streams\n", pmt->GetNumStreams());
    pmtIndex_.AddPmt(offset, *pmt);
    currentPmt_.Set(*pmt);
    return true;
  }
}

void TinyIndex::CloseDeMuxer() {
  if (deMuxer_.HasObject()) {
    deMuxer_->Close();
    deMuxer_.reset();
  }
}

bool TinyIndex::LoadIndexes() {
  loading_ = true;
  CloseDeMuxer();
  deMuxer_ = SharedPointer<DeMuxer>(new DeMuxer());
  deMuxer_->ConstructorInit();
  DeMuxer::OpenParams open;
  open.filename = params_.recordingPath;
  open.loadMetaData = true;
  open.stripFFmpegExtraData = false;
  // A recording that cannot be read only costs the PMT changes: the seek points come from
  // the index file alone.
  deMuxer_->Open(open);
  deMuxer_->Seek(0, SEEK_SET);
  currentPmt_.Clear();
  const bool loaded = Deserialize(params_.indexPath, *this);
  if (loaded) {
    // The samples still held for ordering belong to the recording's duration and may need
    // their PMTs too: let them through before the end position is taken and the recording
    // is closed.
    Finish();
    seekIndex_.SetEndPosition(GetEndPositionMS());
  } else {
    ZVMAF_ERROR_PRINTF("Failed to deserialize the ZVMF index.\n");
  }
  CloseDeMuxer();
  loading_ = false;
  return loaded;
}

}  // namespace zvmf
}  // namespace zvmaf
