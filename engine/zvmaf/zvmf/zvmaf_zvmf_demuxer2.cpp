/*
 * Serves a ZVMF recording through the media::DeMuxer interface by forwarding reads to an inner
 * zvmf::DeMuxer. Create builds the adapter, runs ConstructorInit and then Open, an order that
 * matters because Open locks the mutex that ConstructorInit sets up. Between reads the PIMPL
 * remembers whether a PAT has gone out and may hold back one PMT, which lets a single packet yield
 * two samples. That state is created anew by each Open and dropped by Close.
 */
#include "zvmaf/zvmf/zvmaf_zvmf_demuxer2.h"

#include <new>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/media/zvmaf_media_psi.h"

namespace zvmaf {
namespace zvmf {

namespace {
constexpr const char* kDeMuxer2Tag = "ZVMAF:ZVMF:DEMUXER2";

// The one-program table that stands in for a recording's missing PAT; empty when the PMT
// names no program.
media::Sample TableFor(const media::PMT& pmt) {
  // A PMT for program 1 whose GetPMTProgramID() is 256 gives a table with the single pair (1,
  // 256). A negative program number stops the chain before anything is added.
  media::PAT pat;
  media::MutableSample table;
  if (pmt.GetProgramNumber() < 0 || !pat.AddProgram(pmt.GetProgramNumber(), pmt.GetPMTProgramID()) ||
      !table.NewPAT(pat)) {
    return media::Sample();
  }
  return media::Sample(table);
}

}  // namespace

class DeMuxer2::PIMPL {
 public:
  SharedPointer<zvmf::DeMuxer> deMuxer;
  // A recording written from a session's demultiplexed samples holds PMTs but no PAT; the
  // player knows a program only from a PAT, so the first PMT of such a file is handed out
  // behind a PAT of its own program.
  bool patSeen = false;
  // Filled only between the call that hands out the substitute PAT and the next GetBitStream.
  media::Sample heldPMT;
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
  // Has to precede the guard below and any other locking call on this object.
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
  // The handle's type selects the overload above. On failure it is empty, so out is emptied as
  // well.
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
  // Stored before the inner Open, so a failure has to undo it with CloseActual; otherwise the
  // other methods would take the adapter for open.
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

// Discards nothing: a held PMT survives and is still the next sample.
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
  // Declared before the guard and so destroyed after it, once the mutex is released.
  zvmf::DeMuxer::Output record;
  record.ConstructorInit();
  Mutex::LockGuard guard(mutex_);
  output.reset();
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  // The held PMT goes out before another packet is read, which keeps it directly behind its PAT.
  if (pimpl_->heldPMT.HasObject()) {
    output = pimpl_->heldPMT;
    pimpl_->heldPMT.reset();
    return STATUS_SUCCESS;
  }
  const Status status = pimpl_->deMuxer->GetSample(record);
  if (status != STATUS_SUCCESS) return status;
  output = record.sample;
  if (output.IsPAT()) {
    pimpl_->patSeen = true;
  } else if (output.IsPMT() && !pimpl_->patSeen) {
    media::Sample table = TableFor(*output.GetPMT());
    // If no table can be built, the PMT goes out as it is and patSeen stays false, so the next PMT
    // gets another try.
    if (table.HasObject()) {
      pimpl_->patSeen = true;
      pimpl_->heldPMT = output;
      output = table;
    }
  }
  return STATUS_SUCCESS;
}

int32_t DeMuxer2::GetSourceKind() const {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // Locking in a const method works because mutex_ is mutable.
  Mutex::LockGuard guard(mutex_);
  return pimpl_.HasObject() ? SOURCE_KIND_RECORDING : SOURCE_KIND_DEFAULT;
}

}  // namespace zvmf
}  // namespace zvmaf
