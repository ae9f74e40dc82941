// The ring buffer's class: its lock around the bookkeeping of zvmaf_cbuffer2.h.
#include "zvmaf/io/zvmaf_cbuffer2.h"

#include <boost/thread/lock_types.hpp>

namespace zvmaf {
namespace {

using Shared = boost::shared_lock<RingLock>;
using Upgrade = boost::upgrade_lock<RingLock>;
using Unique = boost::unique_lock<RingLock>;

}  // namespace

CBuffer2::CBuffer2() { ConstructorInit(); }

// A size of 0 passes the assertion too: Init then creates no state, and BufferSize reports 0
// without one.
CBuffer2::CBuffer2(size_t bufferSize) {
  ConstructorInit();
  Init(bufferSize);
  ZVMAF_ASSERT(BufferSize() == bufferSize);
}

void CBuffer2::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Unique lock(lock_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ZVMAF_ASSERT(!pimpl_.HasObject());
}

// The exclusive lock waits for calls still inside. It is released at the end of this body, before
// the member lock itself is destroyed.
CBuffer2::~CBuffer2() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Unique lock(lock_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  pimpl_.reset();
}

bool CBuffer2::Create(SharedPointer<CBuffer2>& out) {
  out.reset(new CBuffer2());
  return out.HasObject();
}

bool CBuffer2::Create(SharedPointer<CBuffer2>& out, size_t bufferSize) {
  out.reset(new CBuffer2(bufferSize));
  return out.HasObject();
}

SharedPointer<CBuffer2> CBuffer2::Create() {
  SharedPointer<CBuffer2> out;
  Create(out);
  return out;
}

SharedPointer<CBuffer2> CBuffer2::Create(size_t bufferSize) {
  SharedPointer<CBuffer2> out;
  Create(out, bufferSize);
  return out;
}

// Both paths drop all entries, kept ones included, so a pointer obtained from Read must not be
// used afterwards.
void CBuffer2::Init(size_t bufferSize) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Unique lock(lock_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  if (pimpl_.HasObject() && pimpl_->BufferSize() == bufferSize) {
    pimpl_->Clear();
    ZVMAF_ASSERT(pimpl_->BufferSize() == bufferSize);
    return;
  }
  // The old block is released before the new one is allocated, so the two do not occupy memory
  // together.
  pimpl_.reset();
  ZVMAF_ASSERT(!pimpl_.HasObject());
  if (bufferSize == 0) return;
  if (bufferSize >= PIMPL::SIZET_MAX) ZVMAF_ASSERT_FAILED_IN("PIMPL", "bufferSize < SIZET_MAX");
  pimpl_.reset(new PIMPL(bufferSize));
  ZVMAF_ASSERT(pimpl_->BufferSize() == bufferSize);
}

bool CBuffer2::Write(const void* data, size_t size) {
  if (data == nullptr || size == 0) return false;
  // The upgrade mode lets readers in during the copy but keeps out a second writer and every
  // exclusive call, so the free region chosen stays free.
  Upgrade uGLock(lock_);
  if (!pimpl_.HasObject()) return false;
  return pimpl_->Write(uGLock, static_cast<const uint8_t*>(data), size);
}

const void* CBuffer2::Read(size_t& size) {
  Shared lock(lock_);
  if (!pimpl_.HasObject()) return nullptr;
  // PIMPL fills a uint64_t by reference, and size_t may be a different type, so the value goes
  // through a local.
  uint64_t entrySize = 0;
  const uint8_t* entry = pimpl_->Read(entrySize);
  size = entrySize;
  return entry;
}

bool CBuffer2::ReadAdvance() {
  Unique lock(lock_);
  return pimpl_.HasObject() && pimpl_->ReadAdvance();
}

// Succeeds whenever seeking is on, even if nothing has been read yet and no entry moves.
bool CBuffer2::SeekStart() {
  Unique lock(lock_);
  return pimpl_.HasObject() && pimpl_->SeekStart();
}

bool CBuffer2::DisableSeek() {
  Unique lock(lock_);
  if (!pimpl_.HasObject()) return false;
  const bool wasOn = pimpl_->CanSeekStart();
  if (wasOn) pimpl_->DisableSeek();
  return wasOn;
}

// Turns seeking back on as well, even after DisableSeek.
bool CBuffer2::Clear() {
  Unique lock(lock_);
  if (!pimpl_.HasObject()) return false;
  pimpl_->Clear();
  return true;
}

// In a block of 100 with 30 bytes read and kept, then 50 unread, 20 are free: the result is 20, or
// 30 with includeSeek. The two regions do not touch, so they do not add up to 50.
size_t CBuffer2::WriteSizeMax(bool includeSeek) {
  Unique lock(lock_);
  return pimpl_.HasObject() ? pimpl_->WriteSizeMax(includeSeek) : 0;
}

// A true result with a count of 0 is normal: seeking is on, but nothing has been read. Without
// state both outputs stay untouched.
bool CBuffer2::SeekInfo(size_t& count, size_t& size) {
  Shared lock(lock_);
  if (!pimpl_.HasObject()) return false;
  uint64_t c = 0;
  uint64_t s = 0;
  const bool canSeek = pimpl_->SeekInfo(c, s);
  count = c;
  size = s;
  return canSeek;
}

size_t CBuffer2::BufferSize() {
  Shared lock(lock_);
  return pimpl_.HasObject() ? pimpl_->BufferSize() : 0;
}

// Counts unread entries only; those kept for a rewind are left out until SeekStart puts them back.
size_t CBuffer2::ReadCount() {
  Shared lock(lock_);
  return pimpl_.HasObject() ? pimpl_->Count() : 0;
}

size_t CBuffer2::ReadSize() {
  Shared lock(lock_);
  return pimpl_.HasObject() ? pimpl_->Size() : 0;
}

bool CBuffer2::CanSeekStart() {
  Shared lock(lock_);
  return pimpl_.HasObject() && pimpl_->CanSeekStart();
}

// A buffer without state counts as an error here; otherwise the flag is overwritten with the
// result of the consistency checks.
void CBuffer2::ToString(std::string& out, bool& errorsFound) {
  Shared lock(lock_);
  if (!pimpl_.HasObject()) {
    out = "ZVMAF::CBUFFER2: Uninitialized\n";
    errorsFound = true;
    return;
  }
  errorsFound = pimpl_->StateToString(out);
}

void CBuffer2::ToString(std::string& out) {
  bool errorsFound = false;
  ToString(out, errorsFound);
}

std::string CBuffer2::ToString() {
  std::string out;
  ToString(out);
  return out;
}

std::string CBuffer2::ToString(bool& errorsFound) {
  std::string out;
  ToString(out, errorsFound);
  return out;
}

}  // namespace zvmaf
