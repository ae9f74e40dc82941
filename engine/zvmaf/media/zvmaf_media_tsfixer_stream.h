// zvmaf::media::TSFixer::Stream: the time-stamp fixer as the multiplexers use it, one per
// output. All elementary streams of the output share one TSFixer, so they share one time
// line and keep their relative timing; on top of it each stream (told apart by its
// description's key text) gets a sample pushed forward when its time stamp does not advance
// past the stream's previous one, and every sample can be shifted by a growing amount that
// absorbs such steps back. Every operation holds the object's mutex.
#pragma once

#include <cstdint>

#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/media/zvmaf_media_sample.h"
#include "zvmaf/media/zvmaf_media_tsfixer.h"

namespace zvmaf {
namespace media {

class TSFixer::Stream : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = 'TSFS';

  class PIMPL;

  class StartParams : public TSFixer::StartParams {
   public:
    static constexpr uint32_t MAGIC = 'TSFS';
    StartParams() { ConstructorInit(); }
    StartParams(const StartParams& other) = default;
    StartParams& operator=(const StartParams& other) = default;
    ~StartParams() override;
    void ConstructorInit();

    // Added to every sample; negative or invalid values count as 0.
    int64_t timeShiftMS = 0;
    uint32_t magic_ = MAGIC;
  };

  static bool Create(SharedPointer<Stream>& out, const StartParams& params);

  ~Stream();
  void ConstructorInit();

  // 0, or -1 when the shared fixer does not start.
  Status Start(const StartParams& params);
  Status Stop();

  // `out` receives the fixed sample on 0 and shares the input otherwise; STATUS_UNINITIALIZED
  // before Start.
  Status FixTS(Sample& out, const Sample& in, int32_t mode);
  Status FixTS(Sample& sample, int32_t mode);

 private:
  Stream();
  Status StopActual();

  Mutex mutex_;
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

}  // namespace media
}  // namespace zvmaf
