// The private state of a statistics object: its three path blocks with their elementary
// streams and end points, the inputs list and stream types, the pools and to-do lists of
// queued updates, and its registration with the update worker. Shared by the sources of the
// statistics component; nothing outside it includes this header.
//
// Locks, in the order they are taken: the object's statsMutex_ (shared by every public
// member), drainMutex_ (one drain at a time), the private state's mutex_ (exclusive to
// apply, clear or change lists), then updateCond_ (the queues), then an end point's or a
// tracker's own lock. Queueing takes updateCond_ without mutex_; a drain takes the queued
// records under updateCond_ alone, then applies them under mutex_ and returns them to the
// pool under both.
#pragma once

#include <atomic>
#include <list>
#include <map>
#include <string>
#include <vector>

#include <boost/thread/locks.hpp>

#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/common/zvmaf_bitrate_tracker.h"
#include "zvmaf/common/zvmaf_conditional_variable.h"
#include "zvmaf/common/zvmaf_moving_average.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_timer.h"
#include "zvmaf/iostats/zvmaf_iostats.h"
#include "zvmaf/iostats/zvmaf_iostats_frame_rate.h"
#include "zvmaf/iostats/zvmaf_iostats_records.h"
#include "zvmaf/iostats/zvmaf_iostats_report.h"
#include "zvmaf/iostats/zvmaf_iostats_worker.h"

namespace zvmaf {
namespace iostats {
namespace internals {

using SharedLock = boost::shared_lock<boost::shared_mutex>;
using UniqueLock = boost::unique_lock<boost::shared_mutex>;

// Seconds on the clock that run times and start times are read from.
int64_t NowSeconds();
int64_t ElapsedSecondsSince(int64_t seconds);

// Counts a new live record; aborts with `check` when the count would overflow.
void CountUp(std::atomic<int64_t>& counter, const char* function, const char* check);
// Counts a record gone; aborts with `check` when the count would go below 0.
void CountDown(std::atomic<int64_t>& counter, const char* function, const char* check);

}  // namespace internals
}  // namespace iostats

class IOStats::PIMPL {
 public:
  // The figures of one elementary stream of a path: bytes and frames passed and dropped,
  // operations by code, process times and latencies, its latest description and the time
  // of its latest update. Each path block has one more, outside its stream map, for the
  // path's own I/O operations.
  class ESStats : private ::zvmaf::NonCopyable {
   public:
    ESStats(const std::string& key, const media::Sample::Desc& desc);
    ~ESStats();

    // Moves the counter of `ioOp`; an unknown code is counted apart, with an error line
    // naming `function`.
    void CountOperation(Operation ioOp, const char* function);
    void AddPerformance(const IOOperationPerformanceDesc& performance);

    int64_t startTimeS;
    std::string esKey;
    media::Sample::Desc esSampleDesc;
    mutable Timer lastUpdateTimer;
    BitRateTracker esAddBitRateTracker;
    BitRateTracker esDropBitRateTracker;
    iostats::internals::FrameRateMeter addFrameRateTracker{25};
    iostats::internals::FrameRateMeter dropFrameRateTracker{25};
    Operation lastOperation = IOOP_UNSET;
    uint64_t procCount = 0;
    uint64_t slowCount = 0;
    uint64_t procErrorCount = 0;
    uint64_t procOverrunCount = 0;
    uint64_t procProbeCount = 0;
    uint64_t procResetCount = 0;
    uint64_t procReset2Count = 0;
    uint64_t unsupportedOpCount = 0;
    uint64_t filterDropCount = 0;
    uint64_t filterDuplicateCount = 0;
    uint64_t filterGenerateCount = 0;
    uint64_t filterPassThruCount = 0;
    uint64_t processTimeCount = 0;
    MovingAverage processTimeAverage{100};
    uint64_t latencyCount = 0;
    MovingAverage latencyAverage{100};
    uint32_t magic_ = MAGIC;
  };
  using ESStatsHandle = SharedPointer<ESStats>;

  // One path: its state, its add and drop trackers, PAT, PMT and overrun counts, its
  // elementary streams (by key text) and its end points.
  class SStats : private ::zvmaf::NonCopyable {
   public:
    explicit SStats(Path pathCode);
    ~SStats();

    // Zeroes the block for a fresh start: trackers reset in place (holders of their handles
    // keep counting into them), streams dropped, state and counts cleared; the path code,
    // the start time and the end points (their counters zeroed) stay.
    void ClearStats();
    // True when any field was set.
    bool ToProtobufMessage(iostats::proto::SStats* out, bool overRide) const;

    Path path;
    int64_t startTimeS;
    int32_t state = 0;
    String::StringHandle stateMsg;
    SharedPointer<BitRateTracker> addBitRateTracker_;
    SharedPointer<BitRateTracker> dropBitRateTracker_;
    uint64_t patCount = 0;
    uint64_t pmtCount = 0;
    uint64_t updateOverrunCounter = 0;
    std::map<std::string, ESStatsHandle> esStatsMap;
    EndPointList endPointList;
    ESStatsHandle esStatsRepurposed_;
    uint32_t magic_ = MAGIC;

   private:
    void ConstuctorInit();
  };

  // The paths' stream types and the inputs list, copied whole by the export.
  class StateHelper {
   public:
    StateHelper() = default;
    StateHelper(const StateHelper&) = default;
    StateHelper& operator=(const StateHelper&) = default;
    ~StateHelper();

    String::StringHandle inputStreamTypeText;
    String::StringHandle internalStreamTypeText;
    String::StringHandle outputStreamTypeText;
    std::list<std::string> inputs;
    uint32_t magic_ = MAGIC;
  };

  // A queued update: the descriptor, the updates dropped for want of a free record while it
  // was the newest queued one, and the paths cleared since it was queued.
  template <typename D>
  class UpdateRecord : public D {
   public:
    using Descriptor = D;

    UpdateRecord() = default;
    UpdateRecord(const UpdateRecord&) = default;
    UpdateRecord& operator=(const UpdateRecord&) = default;
    ~UpdateRecord() override {
      ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
      magic_ = 0;
    }

    bool IsCleared(Path path) const {
      return (path == PATH_IN && inputCleared) || (path == PATH_INT && internalCleared) ||
             (path == PATH_OUT && outputCleared);
    }
    void MarkCleared(Path path) {
      inputCleared = inputCleared || path == PATH_IN;
      internalCleared = internalCleared || path == PATH_INT;
      outputCleared = outputCleared || path == PATH_OUT;
    }

    uint64_t overrunCount = 0;
    bool inputCleared = false;
    bool internalCleared = false;
    bool outputCleared = false;
    uint32_t magic_ = MAGIC;
  };
  using IOOpUpdateRecord = UpdateRecord<IOOperationDesc>;
  using MediaOpUpdateRecord = UpdateRecord<MediaOperationDesc>;

  // The records of one kind: free ones (all blank), queued ones (oldest first), and those
  // a drain is applying, which a clear marks like the queued ones. Records move between the
  // lists without being copied. Guarded by updateCond_; only a drain (under drainMutex_)
  // changes `inFlight`. An update that finds no free record while every record is in
  // flight is counted in `inFlightOverruns`, which the newest of them carries to its path.
  template <typename Record>
  class UpdateQueue {
   public:
    using RecordHandle = SharedPointer<Record>;

    std::list<RecordHandle> pool;
    std::list<RecordHandle> toDo;
    Record blank;
    std::list<RecordHandle> inFlight;
    uint64_t inFlightOverruns = 0;
  };

  // The key texts of the streams updated lately, by the fields the text is made of, so that
  // a stream's updates find its record without formatting its key each time. Guarded by
  // mutex_ (exclusive).
  class StreamKeys {
   public:
    static constexpr size_t kCapacity = 16;

    // What StreamKey gives for `desc`; valid until the next call.
    const std::string& Of(const media::Sample::Desc& desc);

   private:
    struct Entry {
      int32_t programNumber;
      int32_t pid;
      int32_t sampleType;
      const char* mediaType;  // the kind's media type name (static) or "UNSET"
      std::string key;
    };
    std::vector<Entry> entries_;
    size_t next_ = 0;
  };

  PIMPL(const ConstructorParams& params, IOStats* owner);
  ~PIMPL();

  // ---- Construction and the worker's callables.
  void Init();
  // The caller holds updateCond_.
  void CreateUpdateWorker();
  // Drops the streams not updated within their block's time-out, and answers the milliseconds
  // until the next one may be due: the first expiry among those left, and, for a block with a
  // time-out, no later than the time-out itself (a stream it gets meanwhile expires after that).
  int64_t ESTimeOut();
  // Both report a code that is no path and give null. The caller holds mutex_.
  SStats* GetSStatsPtr(Path path);
  const SStats* GetSStatsPtr(Path path) const;
  EndPointList* GetEndPointListOfPath(Path path);
  const EndPointList* GetEndPointListOfPath(Path path) const;
  // Also lowers `dueMS` (negative: none yet) to the block's next expiry.
  void EraseTimedOutES(SStats& block, int64_t timeOutS, int64_t& dueMS);
  void EraseES(SStats& block, const media::Sample::Desc& desc);
  // The key under which a stream's updates are filed.
  static std::string StreamKey(const media::Sample::Desc& desc);

  // ---- Direct path operations.
  void AddBytes(int64_t bytes, Path path, int32_t count, bool add, bool endPoints,
                const char* function);
  void GetState(Path path, StateDesc& out) const;
  void SetState(Path path, int32_t state);
  void SetState(Path path, int32_t state, String::StringHandle stateMsg);
  void SetStateMsg(Path path, String::StringHandle stateMsg);
  void SetStreamType(Path path, String::StringHandle streamType);
  SharedPointer<BitRateTracker> GetTracker(Path path, bool add) const;
  void GetBitrateTrackers(Path path, BitRateTrackers& out) const;
  // Counts an update or byte report that named no path; an error line for the first of
  // every 64.
  void ReportUnhandledPath(const char* function, Path path);

  // ---- Updates. Each queues the update for the worker or, without asynchronous updates,
  // applies it at once.
  Status EnqueueOrProcessUpdateIOOperation(const IOOperationDesc& descriptor);
  Status EnqueueOrProcessUpdateMediaOperation(const MediaOperationDesc& descriptor);
  void UpdateIOOperationViaUpdateHelper1(const UpdateHelper1& update,
                                         const IOOperationPerformanceDesc* performance);
  void UpdateMediaOperationViaUpdateHelper1(const UpdateHelper1& update,
                                            const IOOperationPerformanceDesc* performance);
  void UpdateMediaOperation(const media::Sample& sample, Path path, Operation ioOp,
                            int32_t incCounter, const IOOperationPerformanceDesc* performance);
  void UpdateIOOperationAddBytes(int64_t bytes, Path path, Operation ioOp, int32_t incCounter);
  void UpdateIOOperationDropBytes(int64_t bytes, Path path, Operation ioOp, int32_t incCounter);
  // The update worker's callable, which an export runs as well, so that a reader sees every
  // update made before it read: applies the queued records, oldest first. Takes drainMutex_;
  // the caller holds none of the state's locks.
  void ApplyQueuedUpdates();
  // The caller holds mutex_ exclusively. A record skips the paths cleared after it was
  // queued.
  Status UpdateIOOperationActual(const IOOperationDesc& descriptor);
  Status UpdateIOOperationActual(const IOOpUpdateRecord& record);
  Status UpdateMediaOperationActual(const MediaOperationDesc& descriptor);
  Status UpdateMediaOperationActual(const MediaOpUpdateRecord& record);
  // The caller holds mutex_ exclusively.
  void ClearStatsActual();
  void ClearActual();
  void ClearPathStats(Path path);
  // Marks every queued record, and the one being applied, as not to touch `path`.
  void MarkQueuedCleared(Path path);

  // ---- Inputs.
  void AddInputs(const std::list<std::string>& inputs, BufferOperation mode);
  uint64_t GetInputs(std::list<std::string>& out) const;
  int64_t RemoveInputs(const std::list<std::string>& inputs);
  int64_t RemoveInputs(const HandleList& inputs);
  int64_t RemoveAllInputs();

  // ---- End-point lists. The caller holds mutex_.
  EndPointHandle AddEndPoint(Path path, bool generateID);
  EndPointHandle AddEndPoint(Path path, const EndPoint::Desc* desc);
  EndPointHandle GetOrAddEndPoint(Path path, bool generateID);
  int RemoveEndPoint(const EndPointHandle& endPoint);
  int GetEndPoints(Path path, EndPointList& out) const;
  void ClearEndPointLists();
  // These take mutex_ themselves: the byte walk only to copy the list, the clears
  // exclusively while they walk it.
  void AddBytesOnEndPoints(Path path, int64_t bytes, int32_t count, bool add);
  void ClearEndPointFigures(Path path, bool bytesToo);

  // ---- Export.
  bool ToProtobufMessage(iostats::proto::IOStats& out, bool overRide) const;

  mutable boost::shared_mutex mutex_;
  ConstructorParams params_;
  IOStats* owner_;
  std::atomic<uint64_t> unhandledPathCounter_{0};
  int64_t startTimeS;
  StateHelper stateHelper;
  SStats inputSStats_{PATH_IN};
  SStats internalSStats_{PATH_INT};
  SStats outputSStats_{PATH_OUT};
  UpdateQueue<IOOpUpdateRecord> ioOps_;
  UpdateQueue<MediaOpUpdateRecord> mediaOps_;
  ConditionalVariable updateCond_;
  Mutex drainMutex_;
  std::atomic<bool> shuttingDown_{false};
  // Set by the update that triggers the worker, cleared by the drain before it takes the
  // queued records: updates queued meanwhile need no trigger of their own.
  std::atomic<bool> drainRequested_{false};
  StreamKeys streamKeys_;
  SharedPointer<iostats::internals::UpdateWorker> updateWorker_;
  uint32_t magic_ = MAGIC;

 private:
  // `fill` writes the update into a blank descriptor: a pooled record's, or one on the
  // stack that is applied at once.
  template <typename Record, typename Fill>
  Status EnqueueOrProcess(UpdateQueue<Record>& queue, Fill&& fill, const char* function);
  template <typename Record, typename Fill>
  Status Enqueue(UpdateQueue<Record>& queue, Fill&& fill, const char* function);
  // The caller holds mutex_ exclusively (and, for the return, updateCond_).
  template <typename Record>
  void ApplyInFlight(UpdateQueue<Record>& queue);
  template <typename Record>
  void ReturnInFlight(UpdateQueue<Record>& queue);
  template <typename Record>
  Status ApplyRecord(const Record& record, const char* function);
  SStats* SelectUpdatePath(Path path, const char* function);
  void ApplyIOOperation(SStats& block, const IOOperationDesc& descriptor, const char* function);
  void ApplyMediaOperation(SStats& block, const MediaOperationDesc& descriptor);
};

namespace iostats {
namespace internals {

struct PIMPLAccess {
  static IOStats::PIMPL& Of(IOStats& object) { return object.pimpl_.GetRef(); }
};

}  // namespace internals
}  // namespace iostats

template <typename Step>
auto IOStats::WithPIMPL(const char* member, Step&& step) const {
  iostats::internals::SharedLock lock(statsMutex_);
  ZVMAF_IOSTATS_ASSERT_AS(member, pimpl_.HasObject());
  return step(*pimpl_);
}

}  // namespace zvmaf
