// zvmaf::IOStats::IOTracker: the bridge between an input reader and the statistics object its
// open parameters name. At open it attaches the reader (state, name, the first end point of
// its path with the URL and the connection's statistics source, the bit-rate trackers); while
// the reader runs it forwards byte counts and states; when torn down it writes the final
// states. Every operation is a no-op before Init or once the statistics object is gone, so a
// reader works the same with or without statistics. Also here: LatencyMS, a small latency
// meter. The tracker takes what it needs of an opener's parameters (OpenParams), so it knows
// neither the reader interface nor any transport.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <boost/thread/shared_mutex.hpp>

#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/iostats/zvmaf_iostats.h"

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

  // What Init takes of an opener's parameters: the statistics object to attach to (empty for
  // none) and the URL opened. Any parameters that carry those two as `ioStats` and `url` (a
  // reader's, a demultiplexer's) convert.
  class OpenParams {
   public:
    OpenParams() = default;
    OpenParams(SharedPointer<IOStats> ioStatsIn, std::string urlIn)
        : ioStats(std::move(ioStatsIn)), url(std::move(urlIn)) {}
    template <typename Params>
      requires requires(const Params& p) {
        { p.ioStats } -> std::convertible_to<SharedPointer<IOStats>>;
        { p.url } -> std::convertible_to<std::string>;
      }
    OpenParams(const Params& params) : OpenParams(params.ioStats, params.url) {}  // NOLINT: implicit.

    SharedPointer<IOStats> ioStats;
    std::string url;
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
  // From an opener's parameters, on the input path; with `manageStates` the object and its
  // end point show "initialising" at once and "init error" at teardown unless changed.
  void Init(OpenParams params, const char* name, const char* url, bool useEndPointBitrateTrackers,
            bool manageStates);
  // The same, then the connection's statistics source on the end point.
  void InitWithStatsSource(OpenParams params, const SharedPointer<iostats::Source>& source,
                           const char* name, const char* url, bool useEndPointBitrateTrackers,
                           bool manageStates);
  void UnInit();

  void SetState(int32_t state);
  void SetIOStatsState(int32_t state);
  void SetEndPointState(int32_t state);
  // The state with the words that say it (an empty text clears them).
  void SetEndPointState(int32_t state, const std::string& stateMsg);
  // What the end point is, where its URL does not tell (a pipe named as a file).
  void SetEndPointDescription(const std::string& description);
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

  // Attaches the source to the end point, in place of the one that fills the same part.
  void SetEndPointStatsSource(const SharedPointer<iostats::Source>& source);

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

}  // namespace zvmaf
