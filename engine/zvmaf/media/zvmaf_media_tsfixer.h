// zvmaf::media::TSFixer rewrites pairs of time stamps (a decode and a presentation stamp,
// normally those of one sample) onto a continuous output time line starting at zero. The
// first stamp sets the origin; every later stamp is handed back as its distance from it.
// In mode 'REBA' a stamp that jumps from the previous one by more than the threshold (a
// wrap-around, a source restart, a splice) moves the origin, so the output repeats the
// previous time instead of jumping and goes on from there; any other mode only checks and
// hands such a stamp back invalid. One fixer serves one stream; the multiplexers run every
// sample through the per-stream form (zvmaf_media_tsfixer_stream.h).
//
// Every operation holds the fixer's mutex; the fixer starts itself with the defaults on the
// first stamp when it was not started.
#pragma once

#include <cstdint>
#include <memory>

#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/common/zvmaf_timestamp.h"
#include "zvmaf/media/zvmaf_media_sample.h"

namespace zvmaf {
namespace media {

class TSFixer : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = 'TSFX';
  static constexpr int32_t MODE_REBASE = 'REBA';
  static constexpr int32_t kDefaultThresholdSeconds = 10;

  class PIMPL;
  class Stream;

  // An unset time base is taken from the first valid stamp; a threshold of 0 or less is
  // taken as 10 seconds.
  class StartParams {
   public:
    static constexpr uint32_t MAGIC = 'TSFX';
    StartParams() { ConstructorInit(); }
    StartParams(const StartParams& other) = default;
    StartParams& operator=(const StartParams& other) = default;
    virtual ~StartParams();
    void ConstructorInit();

    TimeBase compTimeBase{kTimeBaseMicroSeconds};
    TimeBase outputTimeBase;
    int32_t thresholdSeconds = kDefaultThresholdSeconds;
    uint32_t magic_ = MAGIC;
  };

  class Request {
   public:
    static constexpr uint32_t MAGIC = 'TSFX';
    Request() { ConstructorInit(); }
    Request(const Request& other) = default;
    Request& operator=(const Request& other) = default;
    virtual ~Request();
    void ConstructorInit();

    TimeStamp dts;
    TimeStamp pts;
    int32_t mode = MODE_REBASE;
    uint32_t magic_ = MAGIC;
  };

  class Response {
   public:
    static constexpr uint32_t MAGIC = 'TSFX';
    Response() { ConstructorInit(); }
    Response(const Response& other) = default;
    Response& operator=(const Response& other) = default;
    virtual ~Response();
    void ConstructorInit();

    TimeStamp dts;
    TimeStamp pts;
    uint64_t timeLineCount = 0;
    uint32_t magic_ = MAGIC;
  };

  static bool Create(SharedPointer<TSFixer>& out, const StartParams& params);

  ~TSFixer();
  void ConstructorInit();

  // Replaces any earlier state: the time line starts afresh.
  Status Start(const StartParams& params);
  Status Stop();
  Status SetTimeLine(const TimeStamp& offset, const TimeStamp& last);
  // STATUS_CLOSED before a start.
  Status GetTimeLine(TimeStamp& offset, TimeStamp& last);

  // The core operation: 0, or STATUS_RANGE_ERROR when a stamp arrives that no time line can
  // take. `count` is the number of times the origin was set or moved.
  Status FixTS(TimeStamp& outDts, TimeStamp& outPts, uint64_t& count, const TimeStamp& inDts,
               const TimeStamp& inPts, int32_t mode);
  Status FixTS(TimeStamp& outDts, TimeStamp& outPts, const TimeStamp& inDts, const TimeStamp& inPts,
               int32_t mode);
  Status FixTS(Response& response, const Request& request);
  // One stamp, in the decode stamp's place.
  Status FixTS(TimeStamp& out, const TimeStamp& in, int32_t mode);
  Status FixTS(TimeStamp& out, uint64_t& count, const TimeStamp& in, int32_t mode);
  // The description's stamps in place: video both, audio, subtitle, image and picture the
  // presentation stamp; other samples stay as they are.
  Status FixTS(const MutableSample& sample, int32_t mode);
  // A new sample (own description, shared payload) with fixed stamps; `out` is emptied and
  // STATUS_INSUFFICIENT_MEMORY answered when none could be made.
  Status FixTS(Sample& out, const Sample& in, int32_t mode);

 private:
  TSFixer();
  // The caller holds mutex_.
  Status StartActual();
  Status FixTSActual(TimeStamp& outDts, TimeStamp& outPts, uint64_t& count, const TimeStamp& inDts,
                     const TimeStamp& inPts, int32_t mode);

  Mutex mutex_;
  std::unique_ptr<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

}  // namespace media
}  // namespace zvmaf
