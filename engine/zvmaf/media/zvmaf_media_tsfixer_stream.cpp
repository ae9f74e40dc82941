// The per-stream fixer: the shared time line, per-stream steps and the growing shift.
#include "zvmaf/media/zvmaf_media_tsfixer_stream.h"

#include <map>
#include <string>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_moving_average.h"
#include "zvmaf/common/zvmaf_wrap_counter.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"

namespace zvmaf {
namespace media {

namespace {
constexpr const char* kTSFixerStreamTag = "ZVMAF:MEDIA:TSFIXER:STREAM";
constexpr uint64_t kPruneEvery = 5000;
// Counted over the calls of all streams together. As pruning runs at multiples of 5000, a silent
// stream's record goes 10,000 to 14,999 calls after its last sample.
constexpr uint64_t kSilentCalls = 9999;
constexpr int32_t kDurationWindow = 5;
}  // namespace

// This magic_ is separate from the base class's member of the same name; the base destructor
// checks and clears its own afterwards.
TSFixer::Stream::StartParams::~StartParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

void TSFixer::Stream::StartParams::ConstructorInit() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

// Combines one TSFixer shared by all streams with a record per stream. The fixer gives the common
// time line; the records detect a stream that fails to advance; params_.timeShiftMS carries the
// resulting correction over to the later samples of every stream.
class TSFixer::Stream::PIMPL {
 public:
  static constexpr uint32_t MAGIC = TSFixer::Stream::MAGIC;

  // One elementary stream of the output.
  struct Record {
    static constexpr uint32_t MAGIC = TSFixer::Stream::MAGIC;
    explicit Record(int32_t type) : sampleType(type), durations(kDurationWindow) {}
    ~Record() {
      ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
      magic_ = 0;
    }
    int32_t sampleType;
    MovingAverage durations;
    // The stamp as handed out, with shift and step included, so it must be compared with stamps
    // that are already shifted.
    int64_t lastTimeStampMS = TimeStamp::kInValidValue;
    uint64_t lastCall = 0;
    uint32_t magic_ = MAGIC;
  };

  ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
  }

  // Works on a new sample made from `in`. Samples that are not media pass through without a record
  // and without advancing callCounter_.
  Status FixTS(MutableSample& out, const Sample& in, int32_t mode) {
    if (!out.NewFrom(in)) return STATUS_INSUFFICIENT_MEMORY;
    if (!out.IsMediaSample()) return STATUS_SUCCESS;
    const std::string key = Sample::DescToString(Sample(out), Sample::PRINT_MODE_DFLT);
    SharedPointer<Record>& record = streams_[key];
    if (!record.HasObject()) record.reset(new Record(out.GetSampleType()));
    const Status status = FixTSActual(*record, out, mode);
    // Runs after the record's last use, because `record` refers into the map. The current stream
    // survives, its distance being 0.
    if (callCounter_ % kPruneEvery == 0) Prune();
    return status;
  }

  StartParams params_;
  std::map<std::string, SharedPointer<Record>> streams_;
  SharedPointer<TSFixer> fixer_;
  uint64_t callCounter_ = 0;
  uint32_t magic_ = MAGIC;

 private:
  static void AddMS(TimeStamp* stamp, int64_t ms) {
    if (stamp != nullptr) stamp->Add(ms, TimeBase(kTimeBaseMilliSeconds));
  }

  Status FixTSActual(Record& record, MutableSample& sample, int32_t mode) {
    IncrementWrap(callCounter_, 1);
    record.lastCall = callCounter_;
    const Status status = fixer_->FixTS(sample, mode);
    // A failure is logged and does not end the work: the sample goes on with the stamps the fixer
    // left, and the method still answers STATUS_SUCCESS.
    if (status != STATUS_SUCCESS) {
      ZVMAF_ERROR_PRINTF_IN("FixTSActual", "%s: Error '%s' Calling TSFixer.\n", kTSFixerStreamTag,
                            StatusToCString(status));
    }
    const int64_t durationMS = sample.GetDurationMS();
    // Unknown and zero durations are kept out, so they can't pull the average step down.
    if (TimeStamp::IsValidValue(durationMS) && durationMS > 0) record.durations.AddSample(durationMS);
    // Must come before the comparison below, since lastTimeStampMS already contains the shift.
    if (params_.timeShiftMS > 0) {
      AddMS(sample.GetDecodeTimeStamp(), params_.timeShiftMS);
      AddMS(sample.GetPresentationTimeStamp(), params_.timeShiftMS);
    }
    const int64_t tsMS = sample.GetTimeStampMS();
    // An equal stamp counts as not advancing. A stream's first sample skips this block, having no
    // predecessor.
    if (TimeStamp::IsValidValue(record.lastTimeStampMS) && TimeStamp::IsValidValue(tsMS) &&
        record.lastTimeStampMS >= tsMS) {
      int64_t stepMS = record.durations.GetAverageRounded();
      // With no usable average, the sample's own duration serves, then a fixed step by type, so
      // stepMS is at least 1.
      if (stepMS < 1) {
        if (TimeStamp::IsValidValue(durationMS) && durationMS > 0) {
          stepMS = durationMS;
        } else if (record.sampleType == proto::SAMPLE_TYPE_AUDIO_CES) {
          stepMS = 40;
        } else if (record.sampleType == proto::SAMPLE_TYPE_VIDEO_CES) {
          stepMS = 33;
        } else {
          stepMS = 10;
        }
      }
      if (const TimeStamp* stamp = sample.GetTimeStamp()) {
        const int64_t tickMS = TimeStamp::ToMS(1, stamp->GetTimeBase());
        // A step shorter than one tick could vanish when converted to the stamp's time base. With
        // ticks of 100 ms, a step of 33 is raised to 100.
        if (TimeStamp::IsValidValue(tickMS) && tickMS > stepMS) stepMS = tickMS;
      }
      const int64_t gap = record.lastTimeStampMS - (tsMS + stepMS);
      // This threshold comes from the stream's own parameters. The fixer's replacement of 0 by 10
      // seconds happens in its private copy, so a value below 1 turns the shared shift off here.
      const int64_t thresholdSeconds = params_.thresholdSeconds;
      // A stream that does not advance (a looped file's next pass, a repeated stamp) goes on
      // one step after its last sample, and every stream with it: on its last sample's stamp
      // a muxer refuses it (the key frame that opens a pass), and moved alone it would meet
      // the samples after it.
      if (thresholdSeconds >= 1 && gap <= thresholdSeconds * 1000) {
        // With last 10,000, stamp 2,000 and step 40, gap is 7,960; under a 10-second threshold the
        // step grows to 8,040, the sample lands on 10,040 and later samples get 8,040 more. A
        // larger gap adds just the plain step, and the stream continues from the lower time.
        stepMS += record.lastTimeStampMS - tsMS;
        params_.timeShiftMS += stepMS;
      }
      // The old shift is already in these stamps, so only the new part is added, not the enlarged
      // timeShiftMS.
      AddMS(sample.GetDecodeTimeStamp(), stepMS);
      AddMS(sample.GetPresentationTimeStamp(), stepMS);
    }
    // Read back from the sample instead of computed, so that rounding in its time base is
    // included.
    const int64_t fixedMS = sample.GetTimeStampMS();
    if (TimeStamp::IsValidValue(fixedMS)) record.lastTimeStampMS = fixedMS;
    return STATUS_SUCCESS;
  }

  // A stream that returns after its record was erased gets a fresh one: its first sample is not
  // compared with the earlier ones, while the shared shift and time line still apply.
  void Prune() {
    for (auto it = streams_.begin(); it != streams_.end();) {
      const SharedPointer<Record>& record = it->second;
      const uint64_t distance = record.HasObject() ? (record->lastCall > callCounter_ ? record->lastCall - callCounter_
                                                                                     : callCounter_ - record->lastCall)
                                                   : 0;
      if (!record.HasObject() || distance > kSilentCalls) {
        it = streams_.erase(it);
      } else {
        ++it;
      }
    }
  }
};

TSFixer::Stream::Stream() { mutex_.ConstructorInit(); }

TSFixer::Stream::~Stream() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard lock(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  StopActual();
  ZVMAF_ASSERT(!pimpl_);
  magic_ = 0;
}

void TSFixer::Stream::ConstructorInit() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

bool TSFixer::Stream::Create(SharedPointer<Stream>& out, const StartParams& params) {
  SharedPointer<Stream> tnewTSFixer(new Stream());
  tnewTSFixer->ConstructorInit();
  ZVMAF_ASSERT(tnewTSFixer.HasObject());
  if (tnewTSFixer->Start(params) != STATUS_SUCCESS) {
    out.reset();
    return false;
  }
  out = tnewTSFixer;
  return true;
}

// Discards the earlier records, shift and fixer before building new ones. If the fixer can't be
// created, the state is dropped again and FixTS answers STATUS_UNINITIALIZED.
Status TSFixer::Stream::Start(const StartParams& params) {
  Mutex::LockGuard lock(mutex_);
  StopActual();
  ZVMAF_ASSERT(!pimpl_);
  pimpl_.reset(new PIMPL());
  ZVMAF_ASSERT(pimpl_);
  pimpl_->params_ = params;
  if (!TimeStamp::IsValidValue(pimpl_->params_.timeShiftMS) || pimpl_->params_.timeShiftMS < 0) {
    pimpl_->params_.timeShiftMS = 0;
  }
  if (!TSFixer::Create(pimpl_->fixer_, pimpl_->params_)) {
    ZVMAF_ERROR_PRINTF_IN("Start", "%s: Error Starting TSFixer.\n", kTSFixerStreamTag);
    pimpl_.reset();
    return STATUS_ERROR;
  }
  return STATUS_SUCCESS;
}

Status TSFixer::Stream::Stop() {
  Mutex::LockGuard lock(mutex_);
  return StopActual();
}

// The caller holds mutex_. Start and the destructor come here rather than to Stop, which would
// lock the mutex a second time.
Status TSFixer::Stream::StopActual() {
  ZVMAF_ASSERT(mutex_.IHoldLock());
  pimpl_.reset();
  return STATUS_SUCCESS;
}

// The result is built in a local sample and assigned on success, so a failure leaves no half-fixed
// stamps in `out`. The address tests avoid assigning a sample to itself.
Status TSFixer::Stream::FixTS(Sample& out, const Sample& in, int32_t mode) {
  Mutex::LockGuard lock(mutex_);
  if (!pimpl_) {
    if (&out != &in) out = in;
    return STATUS_UNINITIALIZED;
  }
  MutableSample fixed;
  const Status status = pimpl_->FixTS(fixed, in, mode);
  if (status == STATUS_SUCCESS) {
    out = fixed;
  } else if (&out != &in) {
    out = in;
  }
  return status;
}

// The separate handle keeps the input apart from the output, so a failure can put it back into
// `sample`.
Status TSFixer::Stream::FixTS(Sample& sample, int32_t mode) {
  const Sample in(sample);
  return FixTS(sample, in, mode);
}

}  // namespace media
}  // namespace zvmaf
