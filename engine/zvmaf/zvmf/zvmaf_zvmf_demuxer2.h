// zvmaf::zvmf::DeMuxer2: the recording demuxer behind the engine's media::DeMuxer
// interface, so the player reads a local ".zvmf" file as it reads a demultiplexed input.
// It adds no thread, no buffering and no timing: GetBitStream reads the next PAT, PMT or
// media sample at once and never waits. A recording cannot be repositioned through it.
//
// One mutex per adapter, held for each whole call; the demuxer's own mutex is taken inside
// it, never the other way round.
#pragma once

#include <cstdint>

#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/media/zvmaf_media_demuxer.h"
#include "zvmaf/zvmf/zvmaf_zvmf_demuxer.h"

namespace zvmaf {
namespace zvmf {

class DeMuxer2 : public media::DeMuxer {
 public:
  static constexpr uint32_t MAGIC = 'DXR2';

  // An open adapter, or an empty handle and the demuxer's open failure (-8 for a file that
  // cannot be opened, -1003 for a damaged file header, -1013 for another header version).
  static Status Create(SharedPointer<DeMuxer2>& out, const zvmf::DeMuxer::OpenParams& params);
  static Status Create(SharedPointer<media::DeMuxer>& out, const zvmf::DeMuxer::OpenParams& params);

  ~DeMuxer2() override;
  void ConstructorInit();

  Status Open(const zvmf::DeMuxer::OpenParams& params);

  // While closed: Close 0, GetSourceKind 0, everything else STATUS_UNOPENED.
  Status Close() override;
  Status Start() override;
  Status Stop() override;
  Status Flush() override;
  // STATUS_OPERATION_NOT_PERMITTED while open.
  Status SetTimePosition(int64_t position) override;
  // The next sample, STATUS_EOS at the end (and after it), or the demuxer's failure; the
  // handle is empty on any status but 0. The time-out is not used: nothing is waited for.
  // A recording whose first table is a PMT gets a PAT of that one program in front of it.
  Status GetBitStream(media::Sample& output, int64_t timeoutMS) override;
  // SOURCE_KIND_RECORDING (not a live source) while open.
  int32_t GetSourceKind() const override;

 private:
  class PIMPL;
  DeMuxer2();
  Status CloseActual();

  mutable Mutex mutex_;
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

}  // namespace zvmf
}  // namespace zvmaf
