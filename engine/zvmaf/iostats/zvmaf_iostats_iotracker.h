// zvmaf::IOStats::IOTracker: the bridge between an input reader and the statistics object its
// open parameters name. At open it attaches the reader (state, name, the first end point of
// its path with the URL, the bit-rate trackers); while the reader runs it forwards byte counts,
// states and protocol statistics; when torn down it writes the final states. Every operation
// is a no-op before Init or once the statistics object is gone, so a reader works the same
// with or without statistics. Also here: LatencyMS, a small latency meter, and
// ReaderInputPassThru, which counts what a reader delivers on its way to the consumer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/thread/shared_mutex.hpp>

#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/io/zvmaf_reader.h"
#include "zvmaf/iostats/zvmaf_iostats.h"
#include "zvmaf/media/zvmaf_media_demuxer.h"

namespace zvmaf {

class IOStats::IOTracker : private ::zvmaf::NonCopyable {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('IOTM');

  class InitParams {
   public:
    InitParams() { ConstructorInit(); }
    InitParams(const InitParams&) = default;
    InitParams& operator=(const InitParams&) = default;
    virtual ~InitParams();
    void ConstructorInit() const;

    // States written at Init and at teardown; 0 writes nothing.
    int32_t ioStatsInitState = iostats::proto::STATE_INITIALIZING;
    int32_t ioStatsFinalState = iostats::proto::STATE_INIT_ERROR;
    SharedPointer<IOStats> ioStats;
    std::string url;
    // The path whose first end point the tracker attaches to; 0 for none.
    Path path = PATH_UNSET;
    int32_t endPointInitState = iostats::proto::STATE_INITIALIZING;
    int32_t endPointFinalState = iostats::proto::STATE_INIT_ERROR;
    // Count bytes on the end point's own trackers rather than the path's.
    bool useEndPointBitrateTrackers = false;
    uint32_t magic_ = MAGIC;
  };

  // A latency in milliseconds over a moving average: latencies are now minus a given time.
  class LatencyMS : private ::zvmaf::NonCopyable {
   public:
    static constexpr uint32_t MAGIC = ZVMAF_MAGIC('IOTM');

    // A window of max(1, windowSize).
    explicit LatencyMS(int32_t windowSize);
    virtual ~LatencyMS();
    void ConstructorInit(int32_t windowSize);

    void Reset();
    // Invalid times change nothing; so does a sample or description without a time stamp.
    void SetNow(int64_t nowMS);
    void SetNow(const TimeStamp& now);
    void SetNow(const TimeStamp* now);
    void SetNow(int64_t ticks, const RationalPair& timeBase);
    void SetNow(int64_t ticks, int32_t numerator, int32_t denominator);
    void SetNow(const media::Sample& sample);
    void SetNow(const media::Sample::Desc& desc);
    // Adds now minus the time, when now is known and not earlier.
    void Update(int64_t timeMS);
    void Update(const TimeStamp& time);
    void Update(const TimeStamp* time);
    void Update(int64_t ticks, const RationalPair& timeBase);
    void Update(int64_t ticks, int32_t numerator, int32_t denominator);
    void Update(const media::Sample& sample);
    void Update(const media::Sample::Desc& desc);
    // The rounded average; the invalid value (0) while no latency was added.
    int64_t GetLatencyMS() const;
    int64_t GetLatencyMSOrZero() const;

   private:
    struct PIMPL;
    mutable boost::shared_mutex mutex_;
    std::unique_ptr<PIMPL> pimpl_;
    uint32_t magic_ = MAGIC;
  };

  IOTracker();
  virtual ~IOTracker();
  void ConstructorInit();

  // `name` is the reader's class name ("FileIOReader", "SRTReader", …); `url` wins over the
  // parameters' URL when not empty.
  void Init(const InitParams& params, const char* name, const char* url);
  // From a reader's open parameters, on the input path; with `manageStates` the object and
  // its end point show "initialising" at once and "init error" at teardown unless changed.
  void Init(const Reader::OpenParams& params, const char* name, const char* url,
            bool useEndPointBitrateTrackers, bool manageStates);
  // The same from a demultiplexer's open parameters.
  void Init(const media::DeMuxer::OpenParams& params, const char* name, const char* url,
            bool useEndPointBitrateTrackers, bool manageStates);
  void InitWithSocketIOStats(const Reader::OpenParams& params,
                             const SharedPointer<SocketIO::SessionStats>& stats, const char* name,
                             const char* url, bool useEndPointBitrateTrackers, bool manageStates);
  void InitWithProMpegFecStats(const Reader::OpenParams& params,
                               const SharedPointer<prompeg::FecStats>& stats, const char* name,
                               const char* url, bool useEndPointBitrateTrackers,
                               bool manageStates);
  void InitWithSRTStats(const Reader::OpenParams& params, const SharedPointer<kovisrt::Stats>& stats,
                        const char* name, const char* url, bool useEndPointBitrateTrackers,
                        bool manageStates);
  void UnInit();

  void SetState(int32_t state);
  void SetIOStatsState(int32_t state);
  void SetEndPointState(int32_t state);
  void SetFinalState(int32_t state);
  void SetIOStatsFinalState(int32_t state);
  void SetEndPointFinalState(int32_t state);
  void ClearFinalState();
  void ClearIOStatsFinalState();
  void ClearEndPointFinalState();

  void AddInputBytes(uint64_t bytes);
  void AddOutputBytes(uint64_t bytes);
  void AddInputAndOutputBytes(uint64_t bytes);
  void AddInputDropBytes(uint64_t bytes);
  void AddOutputDropBytes(uint64_t bytes);
  void AddInputAndOutputDropBytes(uint64_t bytes);
  // One processed sample on the output path.
  void UpdateProcessOperation(const media::Sample& sample);

  void SetEndPointSocketIOStats(const SharedPointer<SocketIO::SessionStats>& stats);
  void SetEndPointProMpegFecStats(const SharedPointer<prompeg::FecStats>& stats);
  void SetEndPointSRTStats(const SharedPointer<kovisrt::Stats>& stats);

  // Empty before Init.
  SharedPointer<BitRateTracker> GetInputAddBitrateTracker() const;
  SharedPointer<BitRateTracker> GetInputDropBitrateTracker() const;
  SharedPointer<BitRateTracker> GetOutputAddBitrateTracker() const;
  SharedPointer<BitRateTracker> GetOutputDropBitrateTracker() const;

 private:
  struct PIMPL;
  // Writes the final states and frees the private state; the lock is held exclusively.
  void DestroyPIMPL();

  mutable boost::shared_mutex mutex_;
  std::unique_ptr<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

// Sits between a reader and the consumer's output callback: every handle's size counts on the
// input path, then as added on the output path when the consumer takes it, or as dropped when
// there is none. The callback it gives out refers to it by address, so it must outlive every
// reader that holds one.
class IOStats::ReaderInputPassThru : private ::zvmaf::NonCopyable {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('IOTM');

  class InitParams {
   public:
    InitParams() { ConstructorInit(); }
    InitParams(const InitParams&) = default;
    InitParams& operator=(const InitParams&) = default;
    virtual ~InitParams();
    void ConstructorInit() const;

    int32_t initState = iostats::proto::STATE_RUNNING;
    int32_t finalState = iostats::proto::STATE_SHUTDOWN;
    Reader::OutputCallback outputCallback;
    SharedPointer<IOStats> ioStats;
    uint32_t magic_ = MAGIC;
  };

  ReaderInputPassThru();
  virtual ~ReaderInputPassThru();
  void ConstructorInit();

  void Init(const InitParams& params);
  // Running at Init, shut down at teardown, the open parameters' consumer and statistics.
  void Init(const Reader::OpenParams& params);
  void UnInit();
  void SetState(int32_t state);
  void SetFinalState(int32_t state);
  void ClearFinalState();
  // Runs the consumer under a shared hold: it must not call Init, UnInit or the final-state
  // setters of this pass-through.
  void HandleOutput(const Reader::OutputHandle& handle);
  Reader::OutputCallback GetOutputCallback();

 private:
  struct PIMPL;
  void DestroyPIMPL();

  mutable boost::shared_mutex mutex_;
  std::unique_ptr<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

}  // namespace zvmaf
