// zvmaf::zvmf::TinyIndex: builds a recording's seek points while the recording is written.
// The recording muxer hands it each media sample's description with the byte offset of the
// sample's packet; the tiny index puts the samples into time order (IndexInterleaver),
// measures the running duration (media::DurationTracker) and adds a seek point for every
// video key frame and every time stamp discontinuity. The latest key-frame point moves back
// to any packet written before it whose stamp lies at or after the key frame's, until a
// discontinuity point follows it.
//
// It can also rebuild the seek points of an existing recording from its index file
// (LoadIndexes), reading the recording's PMTs into its PMT index on the way. Its own entry
// list stays empty. Not thread-safe; no thread of its own.
#pragma once

#include <cstdint>
#include <string>

#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_timestamp.h"
#include "zvmaf/media/zvmaf_media_duration_tracker.h"
#include "zvmaf/media/zvmaf_media_psi.h"
#include "zvmaf/zvmf/zvmaf_zvmf_file_index.h"
#include "zvmaf/zvmf/zvmaf_zvmf_index_interleaver.h"
#include "zvmaf/zvmf/zvmaf_zvmf_pmt_index.h"
#include "zvmaf/zvmf/zvmaf_zvmf_seek_index.h"

namespace zvmaf {
namespace zvmf {

class DeMuxer;

class TinyIndex : public VectorFileIndex {
 public:
  struct Params {
    std::string recordingPath;
    std::string indexPath;
    std::string seekIndexPath;
    std::string pmtIndexPath;
    // The side files' rewrite interval; 0 for none.
    int64_t writeIntervalMS = 0;
  };

  // `clock` times the side files' periodic rewrites (the steady clock when empty).
  explicit TinyIndex(const SharedPointer<Clock>& clock = SharedPointer<Clock>());
  ~TinyIndex() override;

  // Opens both side-file indexes without reading or writing their files.
  int Initialize(const Params& params);
  // Always true.
  bool AddSample(const media::Sample::Desc& sampleDesc, int64_t fileOffset) override;
  // Lets every sample still held for ordering through.
  int Finish();
  int Close();
  int64_t GetEndPositionMS() const;

  SeekIndex& GetSeekIndex() { return seekIndex_; }
  const SeekIndex& GetSeekIndex() const { return seekIndex_; }
  PmtIndex& GetPmtIndex() { return pmtIndex_; }
  const PmtIndex& GetPmtIndex() const { return pmtIndex_; }

  // Rebuilds the seek points from the index file and the PMT changes from the recording
  // (both paths given to Initialize). False when the index file cannot be loaded; the
  // indexes keep what was added before the failure.
  bool LoadIndexes();
  bool IsLoading() const { return loading_; }

 private:
  void Drain();
  bool ProcessSample(const media::Sample::Desc& sampleDesc, int64_t fileOffset);
  void MoveLastGapPoint(const TimeStamp& time);
  void SetLastGapIndex(int64_t index, bool replaced);
  void SetLastKeyIndex(int64_t index, bool replaced);
  bool NeedsNewPmt(const media::Sample::Desc& sampleDesc) const;
  bool ReadNextPmt();
  void CloseDeMuxer();

  Params params_;
  SharedPointer<DeMuxer> deMuxer_;
  media::DurationTracker durationTracker_;
  SeekIndex seekIndex_;
  PmtIndex pmtIndex_;
  media::PMT currentPmt_;
  bool loading_ = false;

  int64_t pendingPosition_ = -1;
  TimeStamp lastTime_;
  int64_t gapOffset_ = -1;
  TimeStamp gapTime_;
  bool gapPending_ = false;
  TimeStamp lastGapTime_;
  int64_t lastKeyIndex_ = -1;
  int64_t lastGapIndex_ = -1;

  IndexInterleaver interleaver_;
};

}  // namespace zvmf
}  // namespace zvmaf
