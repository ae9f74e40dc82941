// zvmaf::ReaderInputPassThru: sits between a reader and the consumer's output callback and
// counts on the statistics object it is given: every handle's size on the input path, then on
// the output path as added when the consumer takes it, or as dropped when there is none. The
// callback it gives out refers to it by address, so it must outlive every reader that holds one.
#pragma once

#include <cstdint>
#include <memory>

#include <boost/thread/shared_mutex.hpp>

#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/io/zvmaf_reader.h"
#include "zvmaf/iostats/zvmaf_iostats.h"

namespace zvmaf {

class ReaderInputPassThru : private ::zvmaf::NonCopyable {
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
