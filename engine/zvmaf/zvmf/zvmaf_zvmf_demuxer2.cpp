#include "zvmaf/zvmf/zvmaf_zvmf_demuxer2.h"

#include <new>

#include "zvmaf/common/zvmaf_status.h"

namespace zvmaf {
namespace zvmf {

int DeMuxer2::Create(SharedPointer<media::DeMuxer>& out, const media::DeMuxer::OpenParams& params) {
  out.reset();
  if (params.url.empty()) {
    return STATUS_INVALID_PARAMETERS;
  }
  std::FILE* file = std::fopen(params.url.c_str(), "rb");
  if (file == nullptr) {
    return STATUS_NOT_FOUND;
  }
  DeMuxer2* demuxer = new (std::nothrow) DeMuxer2();
  if (demuxer == nullptr) {
    std::fclose(file);
    return STATUS_INSUFFICIENT_MEMORY;
  }
  demuxer->cond_.ConstructorInit();
  demuxer->ConstructorInit();
  demuxer->file_ = file;
  demuxer->params_ = params;
  out.reset(demuxer);
  return STATUS_SUCCESS;
}

DeMuxer2::~DeMuxer2() { Close(); }

Status DeMuxer2::Close() {
  ConditionalVariable::LockGuard guard(cond_);
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  started_ = false;
  cond_.Broadcast();
  return STATUS_SUCCESS;
}

Status DeMuxer2::Start() {
  ConditionalVariable::LockGuard guard(cond_);
  if (file_ == nullptr) {
    return STATUS_UNOPENED;
  }
  started_ = true;
  return STATUS_SUCCESS;
}

Status DeMuxer2::Stop() {
  ConditionalVariable::LockGuard guard(cond_);
  started_ = false;
  cond_.Broadcast();
  return file_ == nullptr ? STATUS_UNOPENED : STATUS_SUCCESS;
}

Status DeMuxer2::Flush() {
  ConditionalVariable::LockGuard guard(cond_);
  return file_ == nullptr ? STATUS_UNOPENED : STATUS_SUCCESS;
}

Status DeMuxer2::SetTimePosition(int64_t) { return STATUS_OPERATION_NOT_PERMITTED; }

Status DeMuxer2::GetBitStream(media::Sample& output, int64_t timeoutMS) {
  output = media::Sample();
  ConditionalVariable::LockGuard guard(cond_);
  if (file_ == nullptr) {
    return STATUS_UNOPENED;
  }
  // Woken early by Stop and Close; an interrupted caller sees the time-out at once.
  if (timeoutMS != 0 && !(params_.interruptCB && params_.interruptCB())) {
    cond_.TimedWait(timeoutMS < 0 ? 1000 : timeoutMS);
  }
  return file_ == nullptr ? STATUS_UNOPENED : STATUS_TIMEDOUT;
}

int32_t DeMuxer2::GetSourceKind() const {
  ConditionalVariable::LockGuard guard(cond_);
  return file_ != nullptr ? SOURCE_KIND_RECORDING : SOURCE_KIND_DEFAULT;
}

}  // namespace zvmf
}  // namespace zvmaf
