// The value records of zvmaf::IOStats: the descriptors of one update (process time, latency,
// I/O and media operation) with the setters that turn time stamps into a process time, a
// slow flag and a latency; the compact update record that the entry points fill; the
// construction parameters and the generator description; the process-wide object counters.
// Included by the units that fill or read them and by zvmaf_iostats_entry_points.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <string>

#include "zvmaf/iostats/zvmaf_iostats.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"

namespace zvmaf {

// How long a step took, judged against a time budget: the step is slow when the budget is
// known, not negative, and shorter than the process time.
class IOStats::ProcessTime {
 public:
  ProcessTime() { ConstructorInit(); }
  ProcessTime(const ProcessTime&) = default;
  ProcessTime& operator=(const ProcessTime&) = default;
  virtual ~ProcessTime();
  void ConstructorInit() const;

  // The slow rule with a budget worked out already (the invalid value for none). A negative
  // process time leaves the part unset.
  void SetWithBudget(int64_t budgetMS, int64_t processTimeMS);

  // One member per way of giving the budget; the process time always comes last. Every
  // difference is end minus start in milliseconds, and only when the end is not earlier.
  void Set(int64_t durationMS, int64_t processTimeMS);
  void Set(const TimeStamp& duration, int64_t processTimeMS);
  void Set(int64_t startMS, int64_t endMS, int64_t processTimeMS);
  void Set(int64_t startMS, const TimeStamp& end, int64_t processTimeMS);
  void Set(const TimeStamp& start, int64_t endMS, int64_t processTimeMS);
  void Set(const TimeStamp& start, const TimeStamp& end, int64_t processTimeMS);
  void Set(int64_t startMS, const media::Sample::Desc& end, int64_t processTimeMS);
  void Set(const TimeStamp& start, const media::Sample::Desc& end, int64_t processTimeMS);
  void Set(int64_t startMS, const media::Sample& end, int64_t processTimeMS);
  void Set(const TimeStamp& start, const media::Sample& end, int64_t processTimeMS);
  // The description's (sample's) own duration, or a given one when it is above 0.
  void Set(const media::Sample::Desc& desc, int64_t processTimeMS);
  void Set(const media::Sample::Desc& desc, int64_t durationMS, int64_t processTimeMS);
  void Set(const media::Sample::Desc& desc, const TimeStamp& duration, int64_t processTimeMS);
  void Set(const media::Sample& sample, int64_t processTimeMS);
  void Set(const media::Sample& sample, int64_t durationMS, int64_t processTimeMS);
  void Set(const media::Sample& sample, const TimeStamp& duration, int64_t processTimeMS);
  // Two units: the later's time stamp minus the earlier's, else the later's duration (each
  // taken only above 0), else the earlier's duration.
  void Set(const media::Sample::Desc& first, const media::Sample::Desc& second,
           int64_t processTimeMS);
  void Set(const media::Sample& first, const media::Sample& second, int64_t processTimeMS);

  // The budgets the setters use, for members that judge a process time themselves: the
  // invalid value (TimeStamp::kInValidValue) when there is none.
  static int64_t DurationBudgetMS(int64_t durationMS);
  static int64_t DurationBudgetMS(const TimeStamp& duration);
  static int64_t DeltaBudgetMS(const TimeStamp& start, const TimeStamp& end);
  static int64_t DeltaBudgetMS(const TimeStamp& start, const media::Sample::Desc& end);
  static int64_t TwoUnitBudgetMS(const media::Sample::Desc& first,
                                 const media::Sample::Desc& second);

  bool incrementSlowCounter = false;
  int64_t processTimeMS = -1;
  uint32_t magic_ = MAGIC;
};

// How late an item is against a reference time; -1 when not measured or negative.
class IOStats::Latency {
 public:
  Latency() { ConstructorInit(); }
  Latency(const Latency&) = default;
  Latency& operator=(const Latency&) = default;
  virtual ~Latency();
  void ConstructorInit() const;

  void Set(int64_t latencyMS);
  void Set(const TimeStamp& latency);
  // Now minus reference, only when now is not earlier.
  void Set(int64_t nowMS, int64_t referenceMS);
  void Set(int64_t nowMS, const TimeStamp& reference);
  void Set(const TimeStamp& now, int64_t referenceMS);
  void Set(const TimeStamp& now, const TimeStamp& reference);
  void Set(int64_t nowMS, const media::Sample::Desc& reference);
  void Set(const TimeStamp& now, const media::Sample::Desc& reference);
  void Set(const media::Sample::Desc& now, int64_t referenceMS);
  void Set(const media::Sample::Desc& now, const TimeStamp& reference);
  void Set(const media::Sample::Desc& now, const media::Sample::Desc& reference);
  void Set(int64_t nowMS, const media::Sample& reference);
  void Set(const TimeStamp& now, const media::Sample& reference);
  void Set(const media::Sample& now, int64_t referenceMS);
  void Set(const media::Sample& now, const TimeStamp& reference);
  void Set(const media::Sample& now, const media::Sample& reference);

  int64_t currentLatencyMS = -1;
  uint32_t magic_ = MAGIC;
};

// The performance part of an update: slow flag, process time, latency.
class IOStats::IOOperationPerformanceDesc : public IOStats::ProcessTime, public IOStats::Latency {
 public:
  IOOperationPerformanceDesc() { ConstructorInit(); }
  explicit IOOperationPerformanceDesc(const Latency& latency);
  IOOperationPerformanceDesc(const IOOperationPerformanceDesc&) = default;
  IOOperationPerformanceDesc& operator=(const IOOperationPerformanceDesc&) = default;
  ~IOOperationPerformanceDesc() override;
  void ConstructorInit() const;

  std::string ToString() const;
  void ToString(std::string& out) const;

  uint32_t magic_ = MAGIC;
};

// One I/O operation on one path: the bytes passed and lost with the items they make up.
class IOStats::IOOperationDesc : public IOStats::IOOperationPerformanceDesc {
 public:
  IOOperationDesc() { ConstructorInit(); }
  IOOperationDesc(const IOOperationDesc&) = default;
  IOOperationDesc& operator=(const IOOperationDesc&) = default;
  ~IOOperationDesc() override;
  void ConstructorInit() const;

  std::string ToString() const;
  void ToString(std::string& out) const;

  Path path = PATH_UNSET;
  Operation ioOp = IOOP_UNSET;
  int64_t addBytes = -1;
  int32_t addIncCounter = 1;
  int64_t dropBytes = -1;
  int32_t dropIncCounter = 1;
  bool updateEndPoints = false;
  uint32_t magic_ = MAGIC;
};

// One operation on a media unit: which stream it concerns, frames, PAT and PMT tables.
class IOStats::MediaOperationDesc : public IOStats::IOOperationDesc {
 public:
  MediaOperationDesc() { ConstructorInit(); }
  MediaOperationDesc(const MediaOperationDesc&) = default;
  MediaOperationDesc& operator=(const MediaOperationDesc&) = default;
  ~MediaOperationDesc() override;
  void ConstructorInit() const;

  std::string ToString() const;
  void ToString(std::string& out) const;

  media::Sample::Desc sampleDesc;
  bool addFrame = false;
  bool dropFrame = false;
  int32_t incPAT = 0;
  int32_t incPMT = 0;
  uint32_t magic_ = MAGIC;
};

// The compact update every entry point fills on its stack. The bytes go to the add or the
// drop side by the operation code when the update is applied.
class IOStats::UpdateHelper1 {
 public:
  UpdateHelper1(Path pathIn, Operation ioOpIn, const media::Sample::Desc* mediaDescIn,
                int64_t bytesIn, int32_t incCounterIn, int32_t incPATIn = 0, int32_t incPMTIn = 0)
      : path(pathIn),
        ioOp(ioOpIn),
        mediaDesc(mediaDescIn),
        bytes(bytesIn),
        incCounter(incCounterIn),
        incPAT(incPATIn),
        incPMT(incPMTIn) {}
  ~UpdateHelper1();

  Path path;
  Operation ioOp;
  const media::Sample::Desc* mediaDesc;
  int64_t bytes;
  int32_t incCounter;
  int32_t incPAT;
  int32_t incPMT;
  uint32_t magic_ = MAGIC;
};

// How a statistics object is made: its identity, the stream type and elementary-stream
// time-out of each path (seconds; 0 or less: never), and whether updates are queued for the
// update worker, with how many pre-allocated records of each kind.
class IOStats::ConstructorParams : public iostats::IDState::ConstructorParams {
 public:
  ConstructorParams() { ConstructorInit(); }
  ConstructorParams(const ConstructorParams&) = default;
  ConstructorParams& operator=(const ConstructorParams&) = default;
  ~ConstructorParams() override;
  void ConstructorInit() const;

  // Common shapes. Each empties `id` and `description` unless it sets them, sets the stream
  // types (emptied when not given), the time-outs (input and internal from `timeOut`,
  // output from `outputTimeOut` or `timeOut`) and the update mode; `iid` only where given.
  // A null text empties its field.
  void Set(const char* name, int64_t timeOut, bool asyncUpdates, uint64_t updatePoolSize);
  void Set(const char* name, int64_t timeOut, int64_t outputTimeOut, bool asyncUpdates,
           uint64_t updatePoolSize);
  void Set(int64_t iid, const char* name, int64_t timeOut, int64_t outputTimeOut,
           bool asyncUpdates, uint64_t updatePoolSize);
  void Set(int64_t iid, const char* name, int64_t timeOut, bool asyncUpdates,
           uint64_t updatePoolSize);
  void Set(const char* id, const char* name, const char* description, const char* inputStreamType,
           int64_t timeOut, const char* outputStreamType, int64_t outputTimeOut, bool asyncUpdates,
           uint64_t updatePoolSize);
  void Set(const char* name, const char* description, const char* inputStreamType, int64_t timeOut,
           const char* outputStreamType, int64_t outputTimeOut, bool asyncUpdates,
           uint64_t updatePoolSize);
  void Set(int64_t iid, const char* name, const char* description, const char* inputStreamType,
           int64_t timeOut, const char* outputStreamType, int64_t outputTimeOut, bool asyncUpdates,
           uint64_t updatePoolSize);
  void SetESTimeOut(int64_t timeOut);

  std::string inputStreamType;
  int64_t inputESTimeOut = -1;
  std::string internalStreamType;
  int64_t internalESTimeOut = -1;
  std::string outputStreamType;
  int64_t outputESTimeOut = -1;
  bool asyncUpdates = true;
  // 0 means 60 and 1 means 2.
  uint64_t updatePoolSize = 60;
  uint32_t magic_ = MAGIC;
};

// A statistics object with its inputs and end points, as the pipeline nodes are made.
class IOStats::GeneratorDesc : public IOStats::ConstructorParams {
 public:
  GeneratorDesc() { ConstructorInit(); }
  GeneratorDesc(const GeneratorDesc&) = default;
  GeneratorDesc& operator=(const GeneratorDesc&) = default;
  ~GeneratorDesc() override;
  void ConstructorInit() const;

  // Appends a new description (an id is generated when `id` is empty) to the path's list.
  SharedPointer<EndPoint::Desc> AddInputEndPointDesc(const char* id, const char* name,
                                                     const char* url);
  SharedPointer<EndPoint::Desc> AddInternalEndPointDesc(const char* id, const char* name,
                                                        const char* url);
  SharedPointer<EndPoint::Desc> AddOutputEndPointDesc(const char* id, const char* name,
                                                      const char* url);

  using DescList = std::list<SharedPointer<EndPoint::Desc>>;
  SharedPointer<EndPoint::Desc> inputEndPoint;
  DescList inputEndPoints;
  SharedPointer<EndPoint::Desc> internalEndPoint;
  DescList internalEndPoints;
  SharedPointer<EndPoint::Desc> outputEndPoint;
  DescList outputEndPoints;
  std::string input;
  std::list<std::string> inputs;
  uint32_t magic_ = MAGIC;
};

// A snapshot of the process-wide counts of live statistics records (read one by one, not
// as one consistent set).
class IOStats::GlobalCounters {
 public:
  GlobalCounters() { ConstructorInit(); }
  ~GlobalCounters();
  void ConstructorInit() const;

  int64_t statsCounter = 0;
  int64_t endPointCounter = 0;
  int64_t eSStatsCounter = 0;
  int64_t sStatsCounter = 0;
  int64_t pipeLineCounter = 0;
  int64_t pipeLineNodeCounter = 0;
  uint32_t magic_ = MAGIC;
};

// ---- Free functions of the export.

bool ToProtobufMessage(iostats::proto::IOStats& out, const IOStats& object, bool overRide);
bool ToProtobufMessage(iostats::proto::IOStats* out, const IOStats& object, bool overRide);
bool ToProtobufMessage(iostats::proto::EndPoint& out, const IOStats::EndPoint& endPoint,
                       bool overRide);
bool ToProtobufMessage(iostats::proto::EndPoint* out, const IOStats::EndPoint& endPoint,
                       bool overRide);
// The message cleared and false when the handle is empty.
bool ToProtobufMessageIfAlive(iostats::proto::EndPoint* out, const IOStats::EndPointHandle& endPoint,
                              bool overRide);
// One entry per live object (end point) that is not left out; true when any remain.
bool ToProtobufMessage(google::protobuf::RepeatedPtrField<iostats::proto::IOStats>& out,
                       const IOStats::HandleList& objects, bool overRide);
bool ToProtobufMessage(google::protobuf::RepeatedPtrField<iostats::proto::IOStats>* out,
                       const IOStats::HandleList& objects, bool overRide);
bool ToProtobufMessage(google::protobuf::RepeatedPtrField<iostats::proto::IOStats>& out,
                       const IOStats::Handle& object, bool overRide);
bool ToProtobufMessage(google::protobuf::RepeatedPtrField<iostats::proto::IOStats>* out,
                       const IOStats::Handle& object, bool overRide);
bool ToProtobufMessage(google::protobuf::RepeatedPtrField<iostats::proto::EndPoint>& out,
                       const IOStats::EndPointList& endPoints, bool overRide);
bool ToProtobufMessage(google::protobuf::RepeatedPtrField<iostats::proto::EndPoint>* out,
                       const IOStats::EndPointList& endPoints, bool overRide);

// The message texts; empty for an empty handle or an entry left out. A list's texts are
// joined with ",\n", empty ones skipped.
void ToString(std::string& out, const IOStats& object, bool overRide);
std::string ToString(const IOStats& object, bool overRide);
void ToString(std::string& out, const IOStats::Handle& object, bool overRide);
std::string ToString(const IOStats::Handle& object, bool overRide);
void ToString(std::string& out, const IOStats::EndPoint& endPoint, bool overRide);
std::string ToString(const IOStats::EndPoint& endPoint, bool overRide);
void ToString(std::string& out, const IOStats::EndPointHandle& endPoint, bool overRide);
std::string ToString(const IOStats::EndPointHandle& endPoint, bool overRide);
void ToString(std::string& out, const IOStats::HandleList& objects, bool overRide);
std::string ToString(const IOStats::HandleList& objects, bool overRide);
void ToString(std::string& out, const IOStats::EndPointList& endPoints, bool overRide);
std::string ToString(const IOStats::EndPointList& endPoints, bool overRide);

namespace iostats {

// Appends one operation counter; the texts are set when not empty, the count always.
void AddOperationCounter(proto::SStats& out, const char* category, const char* subCategory,
                         uint64_t count);
void AddOperationCounter(proto::ESStats& out, const char* category, const char* subCategory,
                         uint64_t count);
// Count, bytes and bit rate of a tracker that has counted a sample; cleared otherwise.
void FillSampleCounter(proto::SampleCounter& out, const BitRateTracker& tracker);
void FillSampleCounter(proto::SampleCounter* out, const BitRateTracker& tracker);
void FillSampleCounter(proto::SampleCounter& out, const SharedPointer<BitRateTracker>& tracker);
void FillSampleCounter(proto::SampleCounter* out, const SharedPointer<BitRateTracker>& tracker);

namespace internals {
// Live private states of statistics objects, end points, elementary-stream records and path
// blocks.
extern std::atomic<int64_t> statsCounter_;
extern std::atomic<int64_t> endPointCounter_;
extern std::atomic<int64_t> eSStatsCounter_;
extern std::atomic<int64_t> sStatsCounter_;
}  // namespace internals

namespace pipeline {
namespace internals {
// Live pipelines and pipeline nodes (counted by the pipeline statistics).
extern std::atomic<int64_t> pipeLineCounter_;
extern std::atomic<int64_t> pipeLineNodeCounter_;
}  // namespace internals
}  // namespace pipeline

}  // namespace iostats
}  // namespace zvmaf
