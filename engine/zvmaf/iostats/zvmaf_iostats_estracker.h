// zvmaf::IOStats::ESTracker: the processing tracker of a stage whose samples belong to
// several elementary streams. It keeps one IOStats::Tracker per stream kind (video, audio,
// data, other), all on one statistics object, so that the latency settings, the time stamps,
// the last duration and the process timer of one kind are not disturbed by the others, and
// routes every update to the tracker of the sample's kind. Streams are told apart by kind
// only: every video stream of a stage shares the video tracker.
#pragma once

#include "zvmaf/iostats/zvmaf_iostats_tracker.h"

namespace zvmaf {

class IOStats::ESTracker : private ::zvmaf::NonCopyable {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('IOST');
  static constexpr uint32_t KIND_VIDEO = ZVMAF_MAGIC('VIDE');
  static constexpr uint32_t KIND_AUDIO = ZVMAF_MAGIC('AUDI');
  static constexpr uint32_t KIND_DATA = ZVMAF_MAGIC('DATA');

  using Handle = SharedPointer<ESTracker>;
  using TrackerHandle = Tracker::Handle;
  using CreateParams = Tracker::CreateParams;
  using Path = IOStats::Path;
  using Operation = IOStats::Operation;
  using SampleType = media::proto::SampleType;
  using Kind = iostats::Kind;
  using TimeMS = iostats::TimeMS;

  class ProcessingRAII;
  class PIMPL;

  // The sample type a kind stands for: 4, 3, 7, or 0 for any other kind.
  static SampleType KindToSampleType(Kind kind);

  static bool Create(Handle& out, const SharedPointer<IOStats>& ioStats, int32_t constructState,
                     int32_t destroyState);
  static bool Create(Handle& out, const SharedPointer<IOStats>& ioStats, Path inputPath,
                     Path outputPath, int32_t constructState, int32_t destroyState);
  static bool Create(Handle& out, const SharedPointer<IOStats>& ioStats,
                     const CreateParams::PathDesc& paths,
                     const CreateParams::ConstructDestroyDesc& states);
  static bool Create(Handle& out, const CreateParams& params);
  static Handle Create(const SharedPointer<IOStats>& ioStats, int32_t constructState,
                       int32_t destroyState);
  static Handle Create(const SharedPointer<IOStats>& ioStats, Path inputPath, Path outputPath,
                       int32_t constructState, int32_t destroyState);
  static Handle Create(const SharedPointer<IOStats>& ioStats, const CreateParams::PathDesc& paths,
                       const CreateParams::ConstructDestroyDesc& states);
  static Handle Create(const CreateParams& params);
  static bool Clone(Handle& out, const ESTracker* source);
  static bool Clone(Handle& out, const Handle& source);
  static Handle Clone(const ESTracker* source);
  static Handle Clone(const Handle& source);

  virtual ~ESTracker();

  void ConstructorInit(const CreateParams& params);
  void ConstructorInit(const SharedPointer<IOStats>& ioStats, int32_t constructState,
                       int32_t destroyState);
  void ConstructorInit(const SharedPointer<IOStats>& ioStats, Path inputPath, Path outputPath,
                       int32_t constructState, int32_t destroyState);
  void ConstructorInit(const ESTracker* cESTracker);
  void ConstructorInit(const Handle& cESTracker);

  // ---- Access.
  const SharedPointer<IOStats>& GetIOStats() const;
  const TrackerHandle& GetTracker(Kind kind) const;
  const TrackerHandle& GetTracker(SampleType sampleType) const;
  const TrackerHandle& GetTracker(const media::Sample::Desc& desc) const;
  const TrackerHandle& GetTracker(const media::Sample& sample) const;

  // ---- Identity and state of the statistics object.
  void SetState(int32_t state);
  void SetState(const iostats::IDState::StateDesc& desc);
  void SetState(bool ok, int32_t okState, int32_t errorState);
  void SetState(bool ok);
  void SetHidden(bool hidden);
  void ClearHidden();
  bool SetDestroyState(int32_t state);
  bool ClearDestroyState();

  // ---- Configuration of all four trackers (video, audio, data, other, in this order).
  void DisableLatencyTracking();
  void SetLatencyTracking(uint32_t which);
  void SetReferenceToLastInput();
  void SetExternalReference(const SharedPointer<TimeStamp::Wallet>& source);
  void ClearLatencyOffset();
  void SetLatencyOffset(TimeMS offset);

  // ---- Configuration and queries of one tracker.
  void ClearLatencyOffset(Kind kind) { GetTracker(kind)->ClearLatencyOffset(); }
  void ClearLatencyOffset(SampleType sampleType) { GetTracker(sampleType)->ClearLatencyOffset(); }
  void SetLatencyOffset(TimeMS offset, Kind kind) { GetTracker(kind)->SetLatencyOffset(offset); }
  void SetLatencyOffset(TimeMS offset, SampleType sampleType) {
    GetTracker(sampleType)->SetLatencyOffset(offset);
  }
  int64_t GetLatencyOffset(Kind kind) const { return GetTracker(kind)->GetLatencyOffset(); }
  int64_t GetLatencyOffset(SampleType sampleType) const {
    return GetTracker(sampleType)->GetLatencyOffset();
  }
  void RestartProcessTimer(Kind kind) { GetTracker(kind)->RestartProcessTimer(); }
  void RestartProcessTimer(SampleType sampleType) { GetTracker(sampleType)->RestartProcessTimer(); }
  void RestartProcessTimer(const media::Sample::Desc& desc) {
    GetTracker(desc)->RestartProcessTimer();
  }
  void RestartProcessTimer(const media::Sample& sample) {
    GetTracker(sample)->RestartProcessTimer();
  }

  // ---- Routed updates: the tracker of the selecting argument's kind takes the update.
#define ZVMAF_ESTRACKER_ROUTE_(NAME, PARAMS, ARGS, TAIL_PARAMS, TAIL_ARGS, SELECT)            \
  void NAME(ZVMAF_TRACKER_UNPACK_ PARAMS Operation op ZVMAF_TRACKER_UNPACK_ TAIL_PARAMS) {     \
    GetTracker(SELECT)->NAME(ZVMAF_TRACKER_UNPACK_ ARGS op ZVMAF_TRACKER_UNPACK_ TAIL_ARGS);   \
  }                                                                                            \
  ZVMAF_TRACKER_CHOOSING_FORMS_(NAME, PARAMS, ARGS, TAIL_PARAMS, TAIL_ARGS)
  ZVMAF_TRACKER_TYPE_ROWS_(ZVMAF_ESTRACKER_ROUTE_, SampleType, sampleType)
  ZVMAF_TRACKER_TYPE_ROWS_(ZVMAF_ESTRACKER_ROUTE_, Kind, KindToSampleType(sampleType))
  ZVMAF_TRACKER_DESC_ROWS_(ZVMAF_ESTRACKER_ROUTE_)
  ZVMAF_TRACKER_SAMPLE_ROWS_(ZVMAF_ESTRACKER_ROUTE_)
#undef ZVMAF_ESTRACKER_ROUTE_

  // ---- Hand-overs to the statistics object, whatever the kind. Unlike the tracker's, they
  // send every sample, description and sample type on as a media operation.
  void UpdateIOOperation(Path path, Operation op);
  void UpdateInputIOOperation(Operation op);
  void UpdateInternalIOOperation(Operation op);
  void UpdateOutputIOOperation(Operation op);
#define ZVMAF_ESTRACKER_IO_FORMS_(NAME, PARAMS, ARGS)                                          \
  template <::zvmaf::iostats::Flag B>                                                          \
  void NAME(ZVMAF_TRACKER_UNPACK_ PARAMS B ok) {                                               \
    NAME(ZVMAF_TRACKER_UNPACK_ ARGS ::zvmaf::IOStats::SelectProcessOperation(ok));             \
  }                                                                                            \
  template <::zvmaf::iostats::Flag B>                                                          \
  void NAME(ZVMAF_TRACKER_UNPACK_ PARAMS B ok, Operation opOk, Operation opError) {            \
    NAME(ZVMAF_TRACKER_UNPACK_ ARGS ::zvmaf::IOStats::SelectOperation(ok, opOk, opError));     \
  }                                                                                            \
  template <::zvmaf::iostats::Flag B, ::zvmaf::iostats::Flag U>                                \
  void NAME(ZVMAF_TRACKER_UNPACK_ PARAMS B ok, U useCustom, Operation opOk, Operation opError,  \
            Operation opOkDefault, Operation opErrorDefault) {                                 \
    NAME(ZVMAF_TRACKER_UNPACK_ ARGS ::zvmaf::IOStats::SelectOperationOrDefault(                \
        ok, useCustom, opOk, opError, opOkDefault, opErrorDefault));                           \
  }
  ZVMAF_ESTRACKER_IO_FORMS_(UpdateIOOperation, (Path path, ), (path, ))
  ZVMAF_ESTRACKER_IO_FORMS_(UpdateInputIOOperation, (), ())
  ZVMAF_ESTRACKER_IO_FORMS_(UpdateInternalIOOperation, (), ())
  ZVMAF_ESTRACKER_IO_FORMS_(UpdateOutputIOOperation, (), ())
#undef ZVMAF_ESTRACKER_IO_FORMS_

  // The media hand-overs are defined with the IO ones (zvmaf_iostats_estracker.cpp), where
  // the statistics object's entry points are.
#define ZVMAF_ESTRACKER_MEDIA_(NAME, PARAMS, ARGS, TAIL_PARAMS, TAIL_ARGS, SELECT)            \
  void NAME(ZVMAF_TRACKER_UNPACK_ PARAMS Operation op ZVMAF_TRACKER_UNPACK_ TAIL_PARAMS);      \
  ZVMAF_TRACKER_CHOOSING_FORMS_(NAME, PARAMS, ARGS, TAIL_PARAMS, TAIL_ARGS)
  ZVMAF_TRACKER_MEDIA_ROWS_(ZVMAF_ESTRACKER_MEDIA_)
  ZVMAF_TRACKER_MEDIA_TYPE_ROWS_(ZVMAF_ESTRACKER_MEDIA_, SampleType, sampleType)
  ZVMAF_TRACKER_MEDIA_TYPE_ROWS_(ZVMAF_ESTRACKER_MEDIA_, Kind, KindToSampleType(sampleType))
#undef ZVMAF_ESTRACKER_MEDIA_

 protected:
  ESTracker() = default;

 private:
  PIMPL& State() const;

  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

// The scope object of an elementary-stream tracker, bound to the tracker of one kind.
class IOStats::ESTracker::ProcessingRAII : public IOStats::Tracker::ProcessingRAII {
 public:
  ProcessingRAII(const ESTracker& esTracker, Kind kind)
      : Tracker::ProcessingRAII(esTracker.GetTracker(kind)) {
    ConstructorInit();
  }
  ProcessingRAII(const ESTracker& esTracker, const media::Sample& sample)
      : Tracker::ProcessingRAII(esTracker.GetTracker(sample)) {
    ConstructorInit();
  }
  ~ProcessingRAII() override;
  void ConstructorInit();

 private:
  uint32_t magic_ = MAGIC;
};

}  // namespace zvmaf
