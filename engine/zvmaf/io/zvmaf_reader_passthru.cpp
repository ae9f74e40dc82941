// The pass-through between a reader and its consumer.
#include "zvmaf/io/zvmaf_reader_passthru.h"

#include <mutex>
#include <shared_mutex>

namespace zvmaf {

namespace {

using PassThruShared = std::shared_lock<boost::shared_mutex>;
using PassThruExclusive = std::unique_lock<boost::shared_mutex>;

// A shared handle counts as alive when it holds an object.
IOStats* LiveStats(const SharedPointer<IOStats>& handle) {
  return handle.use_count() > 0 ? handle.get() : nullptr;
}

}  // namespace

ReaderInputPassThru::InitParams::~InitParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}
void ReaderInputPassThru::InitParams::ConstructorInit() const {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
}

struct ReaderInputPassThru::PIMPL {
  ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
  }

  InitParams initParams;
  IOStats::BitRateTrackers inputBitrateTrackers;
  IOStats::BitRateTrackers outputBitrateTrackers;
  uint32_t magic_ = MAGIC;
};

ReaderInputPassThru::ReaderInputPassThru() { ConstructorInit(); }

void ReaderInputPassThru::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  PassThruExclusive lock(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ZVMAF_ASSERT(pimpl_ == nullptr);
}

ReaderInputPassThru::~ReaderInputPassThru() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  PassThruExclusive lock(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  DestroyPIMPL();
  ZVMAF_ASSERT(pimpl_ == nullptr);
  magic_ = 0;
}

void ReaderInputPassThru::DestroyPIMPL() {
  if (pimpl_ == nullptr) return;
  const InitParams& params = pimpl_->initParams;
  if (params.finalState != 0) {
    if (IOStats* stats = LiveStats(params.ioStats)) stats->SetState(params.finalState);
  }
  pimpl_.reset();
}

void ReaderInputPassThru::Init(const InitParams& params) {
  params.ConstructorInit();
  PassThruExclusive lock(mutex_);
  DestroyPIMPL();
  ZVMAF_ASSERT(pimpl_ == nullptr);
  pimpl_ = std::make_unique<PIMPL>();
  pimpl_->initParams = params;
  IOStats* stats = LiveStats(pimpl_->initParams.ioStats);
  if (stats == nullptr) return;
  if (pimpl_->initParams.initState != 0) stats->SetState(pimpl_->initParams.initState);
  stats->GetInputOutputBitrateTrackers(pimpl_->inputBitrateTrackers,
                                       pimpl_->outputBitrateTrackers);
  if (pimpl_->initParams.outputCallback) stats->SetHidden(false);
}

void ReaderInputPassThru::Init(const Reader::OpenParams& params) {
  InitParams initParams;
  initParams.outputCallback = params.outputCB;
  initParams.ioStats = params.ioStats;
  Init(initParams);
}

void ReaderInputPassThru::UnInit() {
  PassThruExclusive lock(mutex_);
  DestroyPIMPL();
}

void ReaderInputPassThru::SetState(int32_t state) {
  PassThruShared lock(mutex_);
  if (pimpl_ == nullptr) return;
  if (IOStats* stats = LiveStats(pimpl_->initParams.ioStats)) stats->SetState(state);
}

void ReaderInputPassThru::SetFinalState(int32_t state) {
  PassThruExclusive lock(mutex_);
  if (pimpl_ != nullptr) pimpl_->initParams.finalState = state;
}

void ReaderInputPassThru::ClearFinalState() { SetFinalState(0); }

void ReaderInputPassThru::HandleOutput(const Reader::OutputHandle& handle) {
  PassThruShared lock(mutex_);
  if (pimpl_ == nullptr) return;
  const int64_t size = handle.GetSize();
  const uint64_t bytes = size > 0 ? static_cast<uint64_t>(size) : 0;
  pimpl_->inputBitrateTrackers.AddBytesToAdd(bytes);
  if (pimpl_->initParams.outputCallback) {
    pimpl_->outputBitrateTrackers.AddBytesToAdd(bytes);
    pimpl_->initParams.outputCallback(handle);
  } else {
    pimpl_->outputBitrateTrackers.AddBytesToDrop(bytes);
  }
}

Reader::OutputCallback ReaderInputPassThru::GetOutputCallback() {
  return [this](const Reader::OutputHandle& handle) { HandleOutput(handle); };
}

}  // namespace zvmaf
