// The Pro-MPEG reader's parameters, its URL and its reader operations.
#include "zvmaf/prompeg/zvmaf_prompeg_reader.h"

#include "common/zvmaf_uri.pb.h"
#include "iostats/zvmaf_prompeg.pb.h"
#include "zvmaf/common/zvmaf_log.h"
#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_uri.h"
#include "zvmaf/common/zvmaf_uri_mask.h"
#include "zvmaf/prompeg/zvmaf_prompeg_reader_pimpl.h"

namespace zvmaf {
namespace prompeg {

namespace {

// A prefix match that ignores case: "delayms" and "DelayMS" both count as "delay", while
// "maxdelay" does not and needs a word of its own.
bool KeyIs(const std::string& key, const char* word) { return String::CaseStartsWith(key, word); }

}  // namespace

// ---- parameters ------------------------------------------------------------------------------

Reader::OpenParams::OpenParams(const ::zvmaf::Reader::OpenParams& params) : ::zvmaf::Reader::OpenParams(params) {
  ConstructorInit();
}

Reader::OpenParams::~OpenParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

void Reader::OpenParams::ConstructorInit() const {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ::zvmaf::Reader::OpenParams::ConstructorInit();
}

// Resets only the fields this class adds; those of the base class keep their values. Port -1 means
// that no URL has been parsed.
void Reader::OpenParams::Reset() {
  address.clear();
  port = -1;
  fec = false;
  delayMS = 500;
  rawPacketAccess = false;
}

// Every check that can fail comes before the first field is set, so after a false result the
// fields hold the defaults from Reset. Once the port is accepted the parse succeeds: a bad or
// unknown query key is only logged.
bool Reader::OpenParams::ParseURL(const std::string& text) {
  ConstructorInit();
  Reset();
  if (text.empty()) return false;
  ::zvmaf::proto::ParsedURI uri;
  if (!URI::Parse(&uri, text)) {
    // The parser's record without what may hold a secret.
    ::zvmaf::proto::ParsedURI shown = uri;
    shown.set_uri(URI::MaskSecrets(shown.uri()));
    shown.clear_uri_escaped();
    shown.clear_uri_normalized();
    shown.clear_user_info();
    shown.clear_query();
    shown.clear_query_pair();
    ZVMAF_LOG_ERROR(logger, "%s: Error Parsing URI:\n%s\n", kReaderTag, shown.DebugString().c_str());
    return false;
  }
  if (!String::CaseIsEqual(uri.scheme(), "rtp")) {
    ZVMAF_LOG_ERROR(logger, "%s: Invalid RTP URI scheme: %s\n", kReaderTag, uri.scheme().c_str());
    return false;
  }
  if (!uri.user_info().empty()) {
    ZVMAF_LOG_ERROR(logger, "%s: User Information Not Supported in RTP URI.\n", kReaderTag);
    return false;
  }
  if (!uri.path().empty()) {
    ZVMAF_LOG_ERROR(logger, "%s: Path '%s' Not Supported in RTP URI.\n", kReaderTag, uri.path().c_str());
    return false;
  }
  // There is no default port: a URL without a usable one is refused.
  if (uri.port_number() < 1 || uri.port_number() > 65535) {
    ZVMAF_LOG_ERROR(logger, "%s: Missing or Invalid RTP URI Port Number '%s'.\n", kReaderTag,
                    uri.port().c_str());
    return false;
  }
  port = uri.port_number();
  // An empty host becomes the IPv4 wildcard address, which stands for every local interface.
  address = uri.host().empty() ? "0.0.0.0" : uri.host();
  for (const auto& pair : uri.query_pair()) {
    const std::string& key = pair.key();
    const std::string& value = pair.value();
    if (KeyIs(key, "delay") || KeyIs(key, "mdelay") || KeyIs(key, "max-delay") || KeyIs(key, "maxdelay")) {
      int32_t parsed = 0;
      // A value that does not parse leaves delayMS as it was, 500 unless an earlier pair changed
      // it.
      if (String::ParseInt32(&parsed, value, "-1")) {
        delayMS = parsed;
      } else {
        ZVMAF_LOG_ERROR(logger, "%s: Error Parsing delayms=%s\n", kReaderTag, value.c_str());
      }
      // Kept for the caller; the receive path holds packets as long as the FEC needs and the
      // pacer evens them out, neither of which a fixed figure sets.
      ZVMAF_LOG_WARN(logger, "%s: Key '%s' Is Not Used: the Reader Sets Its Own Delay.\n", kReaderTag,
                     key.c_str());
    } else if (KeyIs(key, "fec")) {
      // A bare "fec" turns it on, as do values such as "prompeg" and "mpeg", by their first
      // letters. Any other value that is not a true word turns it off, even after an earlier pair
      // turned it on: the last one counts.
      fec = value.empty() || String::CaseStartsWith(value, "pro") || String::CaseStartsWith(value, "mp") ||
            String::IsTriStateTrueWord(value);
    } else if (!key.empty()) {
      // The key only: an unknown value may be anything.
      ZVMAF_LOG_WARN(logger, "%s: Unknown Key '%s' Ignored.\n", kReaderTag, key.c_str());
    }
  }
  return true;
}

Reader::OpenResult::~OpenResult() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

void Reader::OpenResult::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

void Reader::OpenResult::Clear() {
  mediaPackets.reset();
  rowFecPackets.reset();
  columnFecPackets.reset();
}

// ---- the reader ------------------------------------------------------------------------------

Reader::Reader(const SharedPointer<Clock>& clock) : clock_(Clock::OrSteady(clock)) { ConstructorInit(); }

// Sets the lock order for the class: mutex_ first, then fecStatsMutex_ or pimplMutex_, and those
// two are not held together.
void Reader::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  mutex_.ConstructorInit();
  pimplMutex_.ConstructorInit();
  fecStatsMutex_.ConstructorInit();
  Mutex::LockGuard guard(mutex_);
  ZVMAF_ASSERT(!pimpl_);
  Mutex::LockGuard statsGuard(fecStatsMutex_);
  ZVMAF_ASSERT(!fecStats_);
}

Reader::~Reader() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  {
    Mutex::LockGuard guard(mutex_);
    // CloseActual asserts that mutex_ is held, hence the lock even in the destructor.
    CloseActual();
    ZVMAF_ASSERT(!pimpl_);
  }
  magic_ = 0;
}

// Whatever `out` held is let go before the new reader opens. On failure `out` ends up empty, so a
// true result means an open reader.
bool Reader::Create(SharedPointer<Reader>& out, const OpenParams& params, OpenResult* result,
                    const SharedPointer<Clock>& clock) {
  out.reset(new Reader(clock));
  const Status status = out->Open(params, result);
  if (status != STATUS_SUCCESS) {
    ZVMAF_ERROR_PRINTF("%s: Error '%s' Opening Reader().\n", kReaderTag, StatusToCString(status));
    out.reset();
  }
  return out.HasObject();
}

// Holds mutex_ from start to end, so the other operations wait until opening has succeeded or
// failed. `result` may be null; a temporary then takes its place.
Status Reader::Open(const OpenParams& params, OpenResult* result) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  params.ConstructorInit();
  OpenResult temporary;
  OpenResult& openResult = result != nullptr ? *result : temporary;
  Mutex::LockGuard guard(mutex_);
  // The earlier stream goes first, so a failed Open leaves the reader closed and not on its old
  // stream.
  CloseActual();
  ZVMAF_ASSERT(!pimpl_);
  SharedPointer<FecStatsActual> holder(new FecStatsActual());
  // Opened before Close can reach it.
  SharedPointer<PIMPL> opening(new PIMPL(holder, clock_));
  {
    Mutex::LockGuard statsGuard(fecStatsMutex_);
    ZVMAF_ASSERT(!fecStats_);
    // Set before the stream is opened. CopyFecStats takes only fecStatsMutex_, so a call made
    // during a slow open finds this holder and does not have to wait.
    fecStats_ = holder;
    ZVMAF_ASSERT(fecStats_);
  }
  const Status status = opening->Open(params, openResult);
  if (status != STATUS_SUCCESS) {
    ZVMAF_ERROR_PRINTF("%s: Error '%s' Opening Reader.\n", kReaderTag, StatusToCString(status));
    // pimpl_ was not set yet; what this takes back is the statistics holder stored above.
    CloseActual();
    ZVMAF_ASSERT(!pimpl_);
    return status;
  }
  // pimpl_ is changed only with both mutex_ and pimplMutex_ held, so either lock alone is enough
  // to read it: the operations use mutex_, Close uses pimplMutex_.
  Mutex::LockGuard pimplGuard(pimplMutex_);
  pimpl_ = opening;
  return status;
}

// The caller must hold mutex_. Calling it on a closed reader does nothing harmful, which is why
// Open can begin with it.
Status Reader::CloseActual() {
  ZVMAF_ASSERT(mutex_.IHoldLock());
  {
    Mutex::LockGuard statsGuard(fecStatsMutex_);
    // Drops only the reader's own reference: whoever took the holder through GetFecStatsHolder
    // keeps it.
    fecStats_.reset();
  }
  SharedPointer<PIMPL> closing;
  {
    Mutex::LockGuard pimplGuard(pimplMutex_);
    // The swap empties pimpl_ under the lock and leaves the destruction until after it, so a Close
    // that wants pimplMutex_ does not wait for the teardown.
    closing.swap(pimpl_);
  }
  // Destroyed here, unless a Close still holds it for a moment.
  closing.reset();
  return STATUS_SUCCESS;
}

int Reader::GetType() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  return pimpl_ ? pimpl_->GetType() : -1;
}

Status Reader::IsOpen() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  return pimpl_ ? STATUS_SUCCESS : STATUS_UNOPENED;
}

Status Reader::Start() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  return pimpl_ ? pimpl_->Start() : STATUS_UNOPENED;
}

Status Reader::Pause() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  // Pausing is not offered; the two results still tell an open reader from a closed one.
  return pimpl_ ? STATUS_UNIMPLEMENTED : STATUS_UNOPENED;
}

Status Reader::UnPause() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  return pimpl_ ? STATUS_UNIMPLEMENTED : STATUS_UNOPENED;
}

// mutex_ stays held while the read waits for data, so every other operation that needs it waits
// too. Close gets round this by stopping the stream first.
int64_t Reader::Read(void* buffer, size_t size) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  return pimpl_ ? pimpl_->Read(buffer, size) : -1;
}

int64_t Reader::ReadWithin(void* buffer, size_t size, int64_t waitMS) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  return pimpl_ ? pimpl_->ReadWithinQuiet(buffer, size, waitMS) : -1;
}

const Reader::OutputHandle* Reader::Read() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  return pimpl_ ? pimpl_->Read() : nullptr;
}

Status Reader::ReadNonBlocking(const OutputHandle** outputHandle) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  if (!pimpl_) {
    // The caller's handle is set to null, so no stale one is left when the reader is closed.
    if (outputHandle != nullptr) *outputHandle = nullptr;
    return STATUS_UNOPENED;
  }
  return pimpl_->ReadNonBlocking(outputHandle);
}

Status Reader::GetStatus() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  return pimpl_ ? pimpl_->GetStatus() : STATUS_UNOPENED;
}

int64_t Reader::Seek(int64_t offset, int whence) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  return pimpl_ ? pimpl_->Seek(offset, whence) : -1;
}

int64_t Reader::GetPosition() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  return pimpl_ ? pimpl_->GetPosition() : -1;
}

uint32_t Reader::TakeReadBreak() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  return pimpl_ ? pimpl_->TakeReadBreak() : BREAK_NONE;
}

Status Reader::Close() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  {
    // A read waiting in the buffer holds mutex_: stopping the open reader first ends it.
    SharedPointer<PIMPL> open;
    {
      Mutex::LockGuard pimplGuard(pimplMutex_);
      // The copy keeps the stream object alive through Stop, which runs without pimplMutex_, even
      // if another thread closes the reader at that moment. It is released before mutex_ is taken,
      // so CloseActual can drop the last reference.
      open = pimpl_;
    }
    if (open) open->Stop();
  }
  Mutex::LockGuard guard(mutex_);
  CloseActual();
  return STATUS_SUCCESS;
}

// Does not take mutex_, so statistics can be read while a read is waiting. STATUS_UNOPENED means
// there is no holder; STATUS_ERROR means that nothing has been published yet or `out` is null.
Status Reader::CopyFecStats(proto::FecStats* out) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  SharedPointer<FecStats> holder;
  {
    Mutex::LockGuard statsGuard(fecStatsMutex_);
    holder = fecStats_;
  }
  if (!holder) {
    if (out != nullptr) out->Clear();
    return STATUS_UNOPENED;
  }
  return holder->CopyFecStats(out) ? STATUS_SUCCESS : STATUS_ERROR;
}

// The holder can outlive Close. Each Open makes a new one, so after reopening the caller must ask
// again to see the new stream's figures. When closed, `out` becomes empty.
Status Reader::GetFecStatsHolder(SharedPointer<FecStats>& out) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard statsGuard(fecStatsMutex_);
  out = fecStats_;
  return out ? STATUS_SUCCESS : STATUS_UNOPENED;
}

Status Reader::GetOpenResult(OpenResult& out) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  // `out` is left as it was when the reader is closed.
  if (!pimpl_) return STATUS_UNOPENED;
  out = pimpl_->GetOpenResult();
  return STATUS_SUCCESS;
}

}  // namespace prompeg
}  // namespace zvmaf
