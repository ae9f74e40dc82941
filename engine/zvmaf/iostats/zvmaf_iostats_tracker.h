// zvmaf::IOStats::Tracker: how one processing stage (a queue, a decoder, a filter, a node of
// a statistics pipeline) reports each sample it handles into its statistics object. Besides
// the operation, its count and bytes, each report carries the sample's latency against a
// reference time (the newest input time stamp this tracker saw, a value set by hand, or a
// wallet shared with the whole pipeline), the processing time on the tracker's process timer
// and the sample's duration. Several threads may report through one tracker at once: every
// piece of its state is one atomic word, and only the external reference sits behind a lock.
//
// Every update comes in four forms that differ in how the operation code is given: the code
// itself; a success flag ('PROC' or 'PROE'); a success flag with a pair of codes; a success
// flag, a use flag and a pair of codes ('PROC'/'PROE' when the use flag is false). Times are
// milliseconds, given as a count or as a TimeStamp.
//
// The scope objects tie the reports about one sample to a block of the stage's code:
// ProcessingRAII restarts the process timer; FilterSampleRAII and NTTFilterSampleRAII report
// a sample entering a filter when made and the filter's verdict when they end.
#pragma once

#include <concepts>
#include <cstdint>

#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_timestamp.h"
#include "zvmaf/common/zvmaf_timestamp_wallet.h"
#include "zvmaf/iostats/zvmaf_iostats.h"

namespace zvmaf {
namespace iostats {

// A time on the stream's time line in milliseconds, given as a count or as a time stamp.
class TimeMS {
 public:
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  constexpr TimeMS(T ms) : ms_(static_cast<int64_t>(ms)) {}  // NOLINT: implicit.
  TimeMS(const TimeStamp& stamp) : ms_(stamp.GetMS()) {}    // NOLINT: implicit.
  constexpr int64_t ms() const { return ms_; }

 private:
  int64_t ms_;
};

// An elementary-stream kind: 'VIDE', 'AUDI', 'DATA', any other value meaning "other".
using Kind = FourCC<struct KindTag>;

}  // namespace iostats

// ---- The row lists. Each X(NAME, PARAMS, ARGS, TAIL_PARAMS, TAIL_ARGS, SELECT) names one
// update whose operation code sits between PARAMS and TAIL_PARAMS (each carries its comma);
// SELECT is what an elementary-stream tracker routes by.

// The rows with a sample type; STT is its parameter type, STV the value passed on.
#define ZVMAF_TRACKER_TYPE_ROWS_(X, STT, STV)                                                  \
  X(UpdateInputSample, (int64_t bytes, ::zvmaf::iostats::TimeMS time, STT sampleType, ),       \
    (bytes, time, STV, ), (, int32_t count), (, count), STV)                                   \
  X(UpdateOutputSample, (int64_t bytes, ::zvmaf::iostats::TimeMS time, STT sampleType, ),      \
    (bytes, time, STV, ), (, int32_t count), (, count), STV)                                   \
  X(UpdateProcessedSample,                                                                     \
    (::zvmaf::iostats::TimeMS duration, ::zvmaf::iostats::TimeMS time, STT sampleType, ),      \
    (duration, time, STV, ), (, int64_t bytes, int32_t count), (, bytes, count), STV)          \
  X(UpdateProcessedSample, (::zvmaf::iostats::TimeMS duration, STT sampleType, ),              \
    (duration, STV, ), (, int64_t bytes, int32_t count), (, bytes, count), STV)                \
  X(UpdateProcessedSampleSpan,                                                                 \
    (::zvmaf::iostats::TimeMS start, ::zvmaf::iostats::TimeMS time, STT sampleType, ),         \
    (start, time, STV, ), (, int64_t bytes, int32_t count), (, bytes, count), STV)             \
  X(UpdateProcessedSampleAt, (::zvmaf::iostats::TimeMS time, STT sampleType, ), (time, STV, ), \
    (, int64_t bytes, int32_t count), (, bytes, count), STV)                                   \
  X(UpdateProcessTime, (STT sampleType, ), (STV, ), (, int64_t bytes, int32_t count),          \
    (, bytes, count), STV)

#define ZVMAF_TRACKER_DESC_ROWS_(X)                                                            \
  X(UpdateInputSample, (int64_t bytes, const ::zvmaf::media::Sample::Desc& desc, ),            \
    (bytes, desc, ), (, int32_t count), (, count), desc)                                       \
  X(UpdateOutputSample, (int64_t bytes, const ::zvmaf::media::Sample::Desc& desc, ),           \
    (bytes, desc, ), (, int32_t count), (, count), desc)                                       \
  X(UpdateProcessedSample,                                                                     \
    (::zvmaf::iostats::TimeMS duration, const ::zvmaf::media::Sample::Desc& desc, ),           \
    (duration, desc, ), (, int64_t bytes, int32_t count), (, bytes, count), desc)              \
  X(UpdateProcessedSample,                                                                     \
    (const ::zvmaf::media::Sample::Desc& desc, ::zvmaf::iostats::TimeMS duration, ),           \
    (desc, duration, ), (, int64_t bytes, int32_t count), (, bytes, count), desc)              \
  X(UpdateProcessedSample, (const ::zvmaf::media::Sample::Desc& desc, ), (desc, ),             \
    (, int64_t bytes, int32_t count), (, bytes, count), desc)                                  \
  X(UpdateProcessedSampleSpan,                                                                 \
    (::zvmaf::iostats::TimeMS start, const ::zvmaf::media::Sample::Desc& desc, ),              \
    (start, desc, ), (, int64_t bytes, int32_t count), (, bytes, count), desc)                 \
  X(UpdateProcessedSampleSpan,                                                                 \
    (const ::zvmaf::media::Sample::Desc& startDesc, const ::zvmaf::media::Sample::Desc& desc, ), \
    (startDesc, desc, ), (, int64_t bytes, int32_t count), (, bytes, count), desc)             \
  X(UpdateProcessedSampleAt, (const ::zvmaf::media::Sample::Desc& desc, ), (desc, ),           \
    (, int64_t bytes, int32_t count), (, bytes, count), desc)                                  \
  X(UpdateProcessTime, (const ::zvmaf::media::Sample::Desc& desc, ), (desc, ),                 \
    (, int64_t bytes, int32_t count), (, bytes, count), desc)

#define ZVMAF_TRACKER_SAMPLE_ROWS_(X)                                                          \
  X(UpdateInputSample, (const ::zvmaf::media::Sample& sample, ), (sample, ), (, int32_t count), \
    (, count), sample)                                                                         \
  X(UpdateOutputSample, (const ::zvmaf::media::Sample& sample, ), (sample, ),                  \
    (, int32_t count), (, count), sample)                                                      \
  X(UpdateProcessedSample,                                                                     \
    (::zvmaf::iostats::TimeMS duration, const ::zvmaf::media::Sample& sample, ),               \
    (duration, sample, ), (, int32_t count), (, count), sample)                                \
  X(UpdateProcessedSample,                                                                     \
    (const ::zvmaf::media::Sample& sample, ::zvmaf::iostats::TimeMS duration, ),               \
    (sample, duration, ), (, int32_t count), (, count), sample)                                \
  X(UpdateProcessedSample, (const ::zvmaf::media::Sample& sample, ), (sample, ),               \
    (, int32_t count), (, count), sample)                                                      \
  X(UpdateProcessedSampleSpan,                                                                 \
    (::zvmaf::iostats::TimeMS start, const ::zvmaf::media::Sample& sample, ), (start, sample, ), \
    (, int32_t count), (, count), sample)                                                      \
  X(UpdateProcessedSampleSpan,                                                                 \
    (const ::zvmaf::media::Sample& startSample, const ::zvmaf::media::Sample& sample, ),       \
    (startSample, sample, ), (, int32_t count), (, count), sample)                             \
  X(UpdateProcessedSampleAt, (const ::zvmaf::media::Sample& sample, ), (sample, ),             \
    (, int32_t count), (, count), sample)                                                      \
  X(UpdateProcessTime, (const ::zvmaf::media::Sample& sample, ), (sample, ), (, int32_t count), \
    (, count), sample)

// The tracker's updates that name no stream.
#define ZVMAF_TRACKER_PLAIN_ROWS_(X)                                                           \
  X(UpdateProcessedSample, (::zvmaf::iostats::TimeMS duration, ), (duration, ),                \
    (, int64_t bytes, int32_t count), (, bytes, count), _)                                     \
  X(UpdateProcessedSampleAt, (::zvmaf::iostats::TimeMS time, ), (time, ),                      \
    (, int64_t bytes, int32_t count), (, bytes, count), _)                                     \
  X(UpdateProcessedSampleSpan, (::zvmaf::iostats::TimeMS start, ::zvmaf::iostats::TimeMS end, ), \
    (start, end, ), (, int64_t bytes, int32_t count), (, bytes, count), _)                     \
  X(UpdateProcessTime, (), (), (, int64_t bytes, int32_t count), (, bytes, count), _)          \
  X(UpdateProcessedSample,                                                                     \
    (const ::zvmaf::media::Sample& input, const ::zvmaf::media::Sample& output, ),             \
    (input, output, ), (, int32_t count), (, count), _)

// The tracker's hand-overs to the statistics object's operations of the same name.
#define ZVMAF_TRACKER_PASS_ROWS_(X)                                                            \
  X(UpdateIOOperation, (Path path, ), (path, ), (), (), _)                                     \
  X(UpdateIOOperation, (int64_t bytes, Path path, ), (bytes, path, ), (, int32_t count),       \
    (, count), _)                                                                              \
  X(UpdateInputIOOperation, (), (), (), (), _)                                                 \
  X(UpdateInternalIOOperation, (), (), (), (), _)                                              \
  X(UpdateOutputIOOperation, (), (), (), (), _)                                                \
  X(UpdateInputIOOperation, (int64_t bytes, ), (bytes, ), (, int32_t count), (, count), _)     \
  X(UpdateInternalIOOperation, (int64_t bytes, ), (bytes, ), (, int32_t count), (, count), _)  \
  X(UpdateOutputIOOperation, (int64_t bytes, ), (bytes, ), (, int32_t count), (, count), _)    \
  X(UpdateIOOperationAddBytes, (int64_t bytes, Path path, ), (bytes, path, ), (, int32_t count), \
    (, count), _)                                                                              \
  X(UpdateIOOperationDropBytes, (int64_t bytes, Path path, ), (bytes, path, ),                 \
    (, int32_t count), (, count), _)                                                           \
  X(UpdateInputIOOperationAddBytes, (int64_t bytes, ), (bytes, ), (, int32_t count), (, count), _) \
  X(UpdateInternalIOOperationAddBytes, (int64_t bytes, ), (bytes, ), (, int32_t count),        \
    (, count), _)                                                                              \
  X(UpdateOutputIOOperationAddBytes, (int64_t bytes, ), (bytes, ), (, int32_t count),          \
    (, count), _)                                                                              \
  X(UpdateInputIOOperationDropBytes, (int64_t bytes, ), (bytes, ), (, int32_t count),          \
    (, count), _)                                                                              \
  X(UpdateInternalIOOperationDropBytes, (int64_t bytes, ), (bytes, ), (, int32_t count),       \
    (, count), _)                                                                              \
  X(UpdateOutputIOOperationDropBytes, (int64_t bytes, ), (bytes, ), (, int32_t count),         \
    (, count), _)

// Media operations on a path, and the same on each fixed path: a sample or a description
// (MEDIA_ROWS), a sample type (MEDIA_TYPE_ROWS).
#define ZVMAF_TRACKER_MEDIA_ROWS_(X)                                                           \
  X(UpdateMediaOperation, (const ::zvmaf::media::Sample& sample, Path path, ), (sample, path, ), \
    (, int32_t count), (, count), _)                                                           \
  X(UpdateMediaOperation, (int64_t bytes, const ::zvmaf::media::Sample::Desc& desc, Path path, ), \
    (bytes, desc, path, ), (, int32_t count), (, count), _)                                    \
  ZVMAF_TRACKER_FIXED_MEDIA_ROWS_(X, Input, PATH_IN)                                           \
  ZVMAF_TRACKER_FIXED_MEDIA_ROWS_(X, Internal, PATH_INT)                                       \
  ZVMAF_TRACKER_FIXED_MEDIA_ROWS_(X, Output, PATH_OUT)
#define ZVMAF_TRACKER_FIXED_MEDIA_ROWS_(X, WORD, PATH)                                         \
  X(Update##WORD##MediaOperation, (const ::zvmaf::media::Sample& sample, ), (sample, ),        \
    (, int32_t count), (, count), PATH)                                                        \
  X(Update##WORD##MediaOperation, (int64_t bytes, const ::zvmaf::media::Sample::Desc& desc, ), \
    (bytes, desc, ), (, int32_t count), (, count), PATH)
#define ZVMAF_TRACKER_MEDIA_TYPE_ROWS_(X, STT, STV)                                            \
  X(UpdateMediaOperation, (int64_t bytes, STT sampleType, Path path, ), (bytes, STV, path, ),  \
    (, int32_t count), (, count), _)                                                           \
  X(UpdateInputMediaOperation, (int64_t bytes, STT sampleType, ), (bytes, STV, ),              \
    (, int32_t count), (, count), PATH_IN)                                                     \
  X(UpdateInternalMediaOperation, (int64_t bytes, STT sampleType, ), (bytes, STV, ),           \
    (, int32_t count), (, count), PATH_INT)                                                    \
  X(UpdateOutputMediaOperation, (int64_t bytes, STT sampleType, ), (bytes, STV, ),             \
    (, int32_t count), (, count), PATH_OUT)

#define ZVMAF_TRACKER_UNPACK_(...) __VA_ARGS__

// The four operation forms of one row: the first is the core, declared here and defined by
// the class; the other three choose the code and call it.
#define ZVMAF_TRACKER_DECLARE_FORMS_(NAME, PARAMS, ARGS, TAIL_PARAMS, TAIL_ARGS, SELECT)        \
  void NAME(ZVMAF_TRACKER_UNPACK_ PARAMS Operation op ZVMAF_TRACKER_UNPACK_ TAIL_PARAMS);      \
  ZVMAF_TRACKER_CHOOSING_FORMS_(NAME, PARAMS, ARGS, TAIL_PARAMS, TAIL_ARGS)
#define ZVMAF_TRACKER_CHOOSING_FORMS_(NAME, PARAMS, ARGS, TAIL_PARAMS, TAIL_ARGS)              \
  template <::zvmaf::iostats::Flag B>                                                          \
  void NAME(ZVMAF_TRACKER_UNPACK_ PARAMS B ok ZVMAF_TRACKER_UNPACK_ TAIL_PARAMS) {             \
    NAME(ZVMAF_TRACKER_UNPACK_ ARGS ::zvmaf::IOStats::SelectProcessOperation(ok)               \
             ZVMAF_TRACKER_UNPACK_ TAIL_ARGS);                                                 \
  }                                                                                            \
  template <::zvmaf::iostats::Flag B>                                                          \
  void NAME(ZVMAF_TRACKER_UNPACK_ PARAMS B ok, Operation opOk,                                 \
            Operation opError ZVMAF_TRACKER_UNPACK_ TAIL_PARAMS) {                             \
    NAME(ZVMAF_TRACKER_UNPACK_ ARGS ::zvmaf::IOStats::SelectOperation(ok, opOk, opError)       \
             ZVMAF_TRACKER_UNPACK_ TAIL_ARGS);                                                 \
  }                                                                                            \
  template <::zvmaf::iostats::Flag B, ::zvmaf::iostats::Flag U>                                \
  void NAME(ZVMAF_TRACKER_UNPACK_ PARAMS B ok, U useCustom, Operation opOk,                    \
            Operation opError ZVMAF_TRACKER_UNPACK_ TAIL_PARAMS) {                             \
    NAME(ZVMAF_TRACKER_UNPACK_ ARGS ::zvmaf::IOStats::SelectOperationOrDefault(                \
             ok, useCustom, opOk, opError, ::zvmaf::IOStats::IOOP_PROCESS,                     \
             ::zvmaf::IOStats::IOOP_PROCESS_ERROR) ZVMAF_TRACKER_UNPACK_ TAIL_ARGS);           \
  }

class IOStats::Tracker : private ::zvmaf::NonCopyable {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('IOST');
  // Reference modes.
  static constexpr uint32_t REFERENCE_LAST_INPUT = ZVMAF_MAGIC('LINP');
  static constexpr uint32_t REFERENCE_MANUAL = ZVMAF_MAGIC('MANL');
  static constexpr uint32_t REFERENCE_EXTERNAL = ZVMAF_MAGIC('EXTN');
  // Latency selectors beside 0 (off), 'IODI' and 'IODO'.
  static constexpr uint32_t LATENCY_BOTH = ZVMAF_MAGIC('BOTH');
  static constexpr int64_t kInvalidMS = TimeStamp::kInValidValue;

  using Handle = SharedPointer<Tracker>;
  using Path = IOStats::Path;
  using Operation = IOStats::Operation;
  using SampleType = media::proto::SampleType;
  using TimeMS = iostats::TimeMS;
  using WalletHandle = SharedPointer<TimeStamp::Wallet>;

  class CreateParams {
   public:
    class PathDesc {
     public:
      PathDesc(Path inputPathIn = PATH_IN, Path outputPathIn = PATH_OUT)
          : inputPath(inputPathIn), outputPath(outputPathIn) {}
      virtual ~PathDesc() = default;
      Path inputPath;
      Path outputPath;
    };
    class ConstructDestroyDesc {
     public:
      ConstructDestroyDesc(int32_t constructStateIn = 0, int32_t destroyStateIn = 0)
          : constructState(constructStateIn), destroyState(destroyStateIn) {}
      virtual ~ConstructDestroyDesc() = default;
      int32_t constructState;
      int32_t destroyState;
    };

    CreateParams() { ConstructorInit(); }
    CreateParams(const SharedPointer<IOStats>& stats, Path inputPathIn, Path outputPathIn,
                 int32_t constructStateIn, int32_t destroyStateIn);
    CreateParams(const SharedPointer<IOStats>& stats, const PathDesc& paths,
                 const ConstructDestroyDesc& states);
    CreateParams(const CreateParams&) = default;
    CreateParams& operator=(const CreateParams&) = default;
    virtual ~CreateParams();
    void ConstructorInit() const;

    SharedPointer<IOStats> ioStats;
    Path inputPath = PATH_IN;
    Path outputPath = PATH_OUT;
    int32_t constructState = 0;
    int32_t destroyState = 0;
    // The clock of the process timer (the steady clock when empty).
    SharedPointer<Clock> clock;
    uint32_t magic_ = MAGIC;
  };

  class ProcessingRAII;
  class FilterSampleRAII;
  class NTTFilterSampleRAII;
  class PIMPL;

  // ---- Creation: each in an out-parameter form and a by-value form (empty on failure).
  static bool Create(Handle& out, const SharedPointer<IOStats>& stats, int32_t constructState,
                     int32_t destroyState);
  static bool Create(Handle& out, const SharedPointer<IOStats>& stats, Path inputPath,
                     Path outputPath, int32_t constructState, int32_t destroyState);
  static bool Create(Handle& out, const SharedPointer<IOStats>& stats, const CreateParams::PathDesc& paths,
                     const CreateParams::ConstructDestroyDesc& states);
  static bool Create(Handle& out, const CreateParams& params);
  static Handle Create(const SharedPointer<IOStats>& stats, int32_t constructState,
                       int32_t destroyState);
  static Handle Create(const SharedPointer<IOStats>& stats, Path inputPath, Path outputPath,
                       int32_t constructState, int32_t destroyState);
  static Handle Create(const SharedPointer<IOStats>& stats, const CreateParams::PathDesc& paths,
                       const CreateParams::ConstructDestroyDesc& states);
  static Handle Create(const CreateParams& params);
  // A tracker that shares the source's private state; empty for a null or empty source.
  static bool Clone(Handle& out, const Tracker* tracker);
  static bool Clone(Handle& out, const Handle& tracker);
  static Handle Clone(const Tracker* tracker);
  static Handle Clone(const Handle& tracker);

  virtual ~Tracker();

  void ConstructorInit(const CreateParams& params);
  void ConstructorInit(const SharedPointer<IOStats>& stats, int32_t constructState,
                       int32_t destroyState);
  void ConstructorInit(const SharedPointer<IOStats>& stats, Path inputPath, Path outputPath,
                       int32_t constructState, int32_t destroyState);
  void ConstructorInit(const Tracker* cTracker);
  void ConstructorInit(const Handle& cTracker);

  // ---- Identity and state of the statistics object.
  const SharedPointer<IOStats>& GetIOStats() const;
  void SetState(int32_t state);
  void SetState(const iostats::IDState::StateDesc& desc);
  void SetState(bool ok, int32_t okState, int32_t errorState);
  void SetState(bool ok);
  // Both answer whether a destroy state was set before.
  bool SetDestroyState(int32_t state);
  bool ClearDestroyState();
  void SetHidden(bool hidden);
  void ClearHidden();
  bool IsHidden() const;

  // ---- Configuration.
  void SetLatencyTracking(uint32_t which);
  void DisableLatencyTracking();
  uint32_t GetLatencyTracking() const;
  void SetLatencyOffset(TimeMS offset);
  void ClearLatencyOffset();
  int64_t GetLatencyOffset() const;
  void SetInputTimeStampWindowMS(int64_t windowMS);
  void ClearInputTimeStampWindow();
  int64_t GetInputTimeStampWindowMS() const;
  void SetReferenceToLastInput();
  void SetManualReference(TimeMS reference);
  void SetManualReference(const media::Sample::Desc& desc);
  void SetManualReference(const media::Sample& sample);
  void SetManualReference(int64_t ticks, const TimeBase& timeBase);
  void SetManualReference(int64_t ticks, int32_t numerator, int32_t denominator);
  void SetExternalReference(const WalletHandle& source);
  uint32_t GetReferenceMode() const;
  int64_t GetReferenceTime() const;
  int64_t GetInputLatency() const;
  int64_t GetOutputLatency() const;
  void RestartProcessTimer();
  SharedPointer<BitRateTracker> GetInputAddBitrateTracker() const;
  SharedPointer<BitRateTracker> GetInputDropBitrateTracker() const;
  SharedPointer<BitRateTracker> GetOutputAddBitrateTracker() const;
  SharedPointer<BitRateTracker> GetOutputDropBitrateTracker() const;

  // ---- Updates.
  ZVMAF_TRACKER_TYPE_ROWS_(ZVMAF_TRACKER_DECLARE_FORMS_, SampleType, sampleType)
  ZVMAF_TRACKER_DESC_ROWS_(ZVMAF_TRACKER_DECLARE_FORMS_)
  ZVMAF_TRACKER_SAMPLE_ROWS_(ZVMAF_TRACKER_DECLARE_FORMS_)
  ZVMAF_TRACKER_PLAIN_ROWS_(ZVMAF_TRACKER_DECLARE_FORMS_)
  ZVMAF_TRACKER_PASS_ROWS_(ZVMAF_TRACKER_DECLARE_FORMS_)
  ZVMAF_TRACKER_MEDIA_ROWS_(ZVMAF_TRACKER_DECLARE_FORMS_)
  ZVMAF_TRACKER_MEDIA_TYPE_ROWS_(ZVMAF_TRACKER_DECLARE_FORMS_, SampleType, sampleType)

 protected:
  Tracker() = default;

 private:
  // The statistics object, null when there is none.
  IOStats* Stats() const;
  PIMPL& State() const;

  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

// Times one processing step: made when the step starts, it restarts the tracker's process
// timer, and the step reports through it.
class IOStats::Tracker::ProcessingRAII : private ::zvmaf::NonCopyable {
 public:
  explicit ProcessingRAII(const Handle& tracker);
  virtual ~ProcessingRAII();
  void ConstructorInit();

#define ZVMAF_TRACKER_RAII_ROWS_(X)                                                            \
  X(UpdateProcessTime, (), (), (, int64_t bytes, int32_t count), (, bytes, count), _)          \
  X(UpdateProcessTime, (const ::zvmaf::media::Sample& sample, ), (sample, ), (, int32_t count), \
    (, count), _)                                                                              \
  X(UpdateProcessedSample, (const ::zvmaf::media::Sample& sample, ), (sample, ),               \
    (, int32_t count), (, count), _)                                                           \
  X(UpdateOutputSample, (const ::zvmaf::media::Sample& sample, ), (sample, ), (, int32_t count), \
    (, count), _)
  ZVMAF_TRACKER_RAII_ROWS_(ZVMAF_TRACKER_DECLARE_FORMS_)

 protected:
  Handle tracker_;

 private:
  uint32_t magic_ = MAGIC;
};

// A sample passing a filter: its input reported when made, the verdict when it ends.
class IOStats::Tracker::FilterSampleRAII : private ::zvmaf::NonCopyable {
 public:
  FilterSampleRAII(const Handle& tracker, const media::Sample& sample, Operation inputOperation,
                   Operation outputOperation);
  virtual ~FilterSampleRAII();
  void ConstructorInit(Operation inputOperation);
  // The verdict reported at the end; 0 reports none.
  void SetOperation(Operation operation) { operation_ = operation; }

 private:
  Handle tracker_;
  media::Sample sample_;
  Operation operation_;
  uint32_t magic_ = MAGIC;
};

// The same with plain media-operation counts on 'IODI' and 'IODO': no latency, time stamps
// or durations.
class IOStats::Tracker::NTTFilterSampleRAII : private ::zvmaf::NonCopyable {
 public:
  NTTFilterSampleRAII(const Handle& tracker, const media::Sample& sample,
                      Operation inputOperation, Operation outputOperation);
  virtual ~NTTFilterSampleRAII();
  void ConstructorInit(Operation inputOperation);
  void SetOperation(Operation operation) { operation_ = operation; }

 private:
  Handle tracker_;
  media::Sample sample_;
  Operation operation_;
  uint32_t magic_ = MAGIC;
};

}  // namespace zvmaf
