// zvmaf::zvmf::IndexInterleaver: puts the samples of a recording back into time order across
// its elementary streams before the tiny file index turns them into seek points. The muxer
// writes samples as its input delivers them; the interleaver keeps one queue per PID,
// releases the queued sample with the earliest time stamp once enough time is buffered,
// drops samples that come far too late, removes isolated samples whose stamps jump away and
// marks each sample that follows a discontinuity. Each sample travels as a copy of its
// description with one opaque 64-bit value (the tiny index's file offset).
//
// Every public operation runs under the interleaver's mutex.
#pragma once

#include <cstdint>

#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"

namespace zvmaf {
namespace zvmf {

struct InterleavedSample {
  media::Sample::Desc sampleDesc;
  int64_t value = -1;
  uint8_t discontinuity = 0;
};

class IndexInterleaver {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('ZVIL');

  struct InitParams {
    InitParams();
    InitParams(const InitParams& other);
    InitParams& operator=(const InitParams& other);
    ~InitParams();
    void ConstructorInit() const;

    // A stream is ready once its queue spans this much, head to newest sample.
    uint32_t bufferTimeMS = 2000;
    // A queue holding exactly this many samples makes output ready.
    uint32_t maxQueuedSamples = 2048;
    // A jump at least this large is a discontinuity; also the width of the output window
    // and the lateness limit.
    uint32_t discontinuityMS = 2000;
    uint32_t magic_ = MAGIC;
  };

  class PIMPL;

  IndexInterleaver();
  IndexInterleaver(const IndexInterleaver&) = delete;
  IndexInterleaver& operator=(const IndexInterleaver&) = delete;
  ~IndexInterleaver();

  // Starts over with empty queues; -2000 when no state could be made.
  int Init(const InitParams& params);
  int UnInit();
  // Without state (before Init, after UnInit) these three answer -1000.
  int SpoolSample(const media::Sample::Desc& sampleDesc, int64_t value);
  int SignalEOS();
  // 0 with a sample in `output`; -15 while nothing may come out yet; -9 once the end was
  // signalled and every sample has come out.
  int GetNextSample(InterleavedSample& output);

 private:
  void CheckMagic() const;

  Mutex mutex_;
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

}  // namespace zvmf
}  // namespace zvmaf
