#include "zvmaf/zvmf/zvmaf_zvmf_demuxer2.h"

#include <new>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_status.h"

namespace zvmaf {
namespace zvmf {

namespace {
constexpr const char* kDeMuxer2Tag = "ZVMAF:ZVMF:DEMUXER2";
}  // namespace

class DeMuxer2::PIMPL {
 public:
  SharedPointer<zvmf::DeMuxer> deMuxer;
};

DeMuxer2::DeMuxer2() {}

DeMuxer2::~DeMuxer2() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  {
    Mutex::LockGuard guard(mutex_);
    CloseActual();
    magic_ = 0;
  }
  pimpl_.reset();
}

void DeMuxer2::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  mutex_.ConstructorInit();
  media::DeMuxer::ConstructorInit();
  Mutex::LockGuard guard(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
}

Status DeMuxer2::Create(SharedPointer<DeMuxer2>& out, const zvmf::DeMuxer::OpenParams& params) {
  out.reset(new (std::nothrow) DeMuxer2());
  if (!out.HasObject()) {
    return STATUS_INSUFFICIENT_MEMORY;
  }
  out->ConstructorInit();
  const Status status = out->Open(params);
  if (status != STATUS_SUCCESS) {
    out.reset();
  }
  return status;
}

Status DeMuxer2::Create(SharedPointer<media::DeMuxer>& out, const zvmf::DeMuxer::OpenParams& params) {
  SharedPointer<DeMuxer2> adapter;
  const Status status = Create(adapter, params);
  out = adapter;
  return status;
}

Status DeMuxer2::Open(const zvmf::DeMuxer::OpenParams& params) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  CloseActual();
  SharedPointer<PIMPL> pimpl(new (std::nothrow) PIMPL());
  if (pimpl.HasObject()) {
    pimpl->deMuxer.reset(new (std::nothrow) zvmf::DeMuxer());
  }
  if (!pimpl.HasObject() || !pimpl->deMuxer.HasObject()) {
    return STATUS_INSUFFICIENT_MEMORY;
  }
  pimpl->deMuxer->ConstructorInit();
  pimpl_ = pimpl;
  const Status status = pimpl_->deMuxer->Open(params);
  if (status != STATUS_SUCCESS) {
    ZVMAF_ERROR_PRINTF("%s: Error '%s' Opening DeMuxer.\n", kDeMuxer2Tag, StatusToCString(status));
    CloseActual();
  }
  return status;
}

Status DeMuxer2::CloseActual() {
  ZVMAF_ASSERT_TEXT(mutex_.IHoldLock(), "mutex_.IHoldLock()");
  pimpl_.reset();
  return STATUS_SUCCESS;
}

Status DeMuxer2::Close() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  return CloseActual();
}

Status DeMuxer2::Start() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  return pimpl_.HasObject() ? STATUS_SUCCESS : STATUS_UNOPENED;
}

Status DeMuxer2::Stop() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  return pimpl_.HasObject() ? STATUS_SUCCESS : STATUS_UNOPENED;
}

Status DeMuxer2::Flush() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  return pimpl_.HasObject() ? STATUS_SUCCESS : STATUS_UNOPENED;
}

Status DeMuxer2::SetTimePosition(int64_t) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  return pimpl_.HasObject() ? STATUS_OPERATION_NOT_PERMITTED : STATUS_UNOPENED;
}

Status DeMuxer2::GetBitStream(media::Sample& output, int64_t) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  zvmf::DeMuxer::Output record;
  record.ConstructorInit();
  Status status;
  {
    Mutex::LockGuard guard(mutex_);
    status = pimpl_.HasObject() ? pimpl_->deMuxer->GetSample(record) : STATUS_UNOPENED;
  }
  if (status == STATUS_SUCCESS) {
    output = record.sample;
  } else {
    output.reset();
  }
  return status;
}

int32_t DeMuxer2::GetSourceKind() const {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  return pimpl_.HasObject() ? SOURCE_KIND_RECORDING : SOURCE_KIND_DEFAULT;
}

}  // namespace zvmf
}  // namespace zvmaf
