// The SRT reader: the input's sink fills a fixed pool of pages, the reads take them in order.
#include "zvmaf/kovisrt/zvmaf_kovisrt_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/common/zvmaf_log.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/iostats/zvmaf_iostats_iotracker.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_reader_pages.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_stats.h"

namespace zvmaf {
namespace kovisrt {
namespace {

// Bytes travel from the input's worker through InputSinkCallback into the page pool, and from
// there to whichever thread reads, either copied into its buffer or lent in place. Calls that use
// the open state hold lock_ shared, while opening and closing hold it exclusively. Calls that move
// or depend on the read position also take readerMutex_, after lock_ and never before it. Shutting
// down goes the other way round from the data: the pages stop first, so that neither a store nor a
// read keeps the input's worker or the exclusive lock waiting.
constexpr const char* kReaderTag = "ZVMAF:KOVISRT:Reader";

namespace ios = ::zvmaf::iostats::proto;

}  // namespace

Reader::OpenParams::~OpenParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

void Reader::OpenParams::ConstructorInit() const {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  io::BaseOpenParams::ConstructorInit();
  ::zvmaf::Reader::OpenParams::ConstructorInit();
}

// The record has two logger fields. Open hands the input the SRT part alone, so a logger set only
// in the generic part would not reach it.
void Reader::OpenParams::SetLogger(const SharedPointer<Logger>& newLogger) {
  LogTarget = newLogger;
  logger = newLogger;
}

// The open reader, and the output handle its reads give out: the rest of the page read last.
class Reader::PIMPL : public ::zvmaf::Reader::OutputHandle {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('SHRt');

  PIMPL(const SharedPointer<Clock>& clock, const Reader::OpenParams& params)
      : params_(params), input_(new io::SrtInput(clock)) {
    tracker_.ConstructorInit();
    // The pages ask this query whether the input has failed. It holds a plain pointer, so the
    // pages must be destroyed before the input, as the destructor does.
    pages_.reset(new ReaderPages(
        clock, params_.logger, params_.interruptCB,
        [input = input_.get()] { return input->GetState() == io::FAILED_STATE; }));
  }
  ~PIMPL() override;

  Status Open();
  void Close();
  // The next bytes (at most `wanted`) made the current ones, waiting as the pages' ReadStep
  // does; 0, or the read status.
  Status ReadStep(int64_t waitMS, uint64_t wanted);
  int64_t CopyOut(void* buffer, size_t size) const;
  ReaderPages& Pages() { return *pages_; }
  const SharedPointer<io::SrtInput>& Input() const { return input_; }

  // Points into the page pool and describes the step last read: the next successful read changes
  // what this handle shows, and closing the reader frees it.
  const uint8_t* GetDataPointer() const override {
    ZVMAF_ASSERT(pages_->Data() != nullptr);
    return pages_->Data();
  }
  int64_t GetDataSize() const override {
    ZVMAF_ASSERT(pages_->Data() != nullptr || pages_->Length() == 0);
    return static_cast<int64_t>(pages_->Length());
  }
  int64_t GetOffset() const override { return pages_->Position(); }

 private:
  int64_t InputSinkCallback(const uint8_t* data, uint64_t size);
  void SetIOState(int32_t state);

  IOStats::IOTracker tracker_;
  // The last state passed to the tracker. SetIOState drops a repeat, so a first state of 0 would
  // not be passed on either.
  int ioState_ = 0;
  // A connection has carried data before: the next one's first message begins a break. The
  // input's worker's.
  bool connected_ = false;
  Reader::OpenParams params_;
  SharedPointer<io::SrtInput> input_;
  std::unique_ptr<ReaderPages> pages_;
  uint32_t magic_ = MAGIC;
};

Reader::PIMPL::~PIMPL() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  // Needed for an Open that failed, after which the object is dropped without a Close. After
  // Reader::Close it is a repeat, so stopping the pages and closing the input must both bear being
  // done again.
  Close();
  // The input's worker has stopped: nothing stores into the pages any more.
  pages_.reset();
  input_.reset();
}

void Reader::PIMPL::SetIOState(int32_t state) {
  if (state == ioState_) return;
  ioState_ = state;
  if (state == ios::STATE_INITIALIZED) {
    tracker_.SetIOStatsState(ios::STATE_INITIALIZED);
    tracker_.SetEndPointState(ios::STATE_RUNNING);
    tracker_.SetFinalState(ios::STATE_SHUTDOWN);
  } else {
    tracker_.SetIOStatsState(state);
  }
}

Status Reader::PIMPL::Open() {
  std::string uri;
  io::BaseOpenParams::ConstructURIParams options;
  // The URI becomes the source's name in the I/O statistics, where the passphrase must not be
  // readable.
  options.ObscurePassphrase = true;
  if (!params_.ToURI(uri, options)) ZVMAF_LOG_ERROR(params_.logger, "Error Constructing URI.\n");
  SharedPointer<Stats> stats;
  input_->GetStats(stats);
  // Set up before the input opens, because the sink counts bytes on the tracker as soon as a
  // message arrives.
  tracker_.InitWithStatsSource(params_, stats, "SRTReader", uri.c_str(), true, true);

  // The pool must exist before the input can deliver. Sizes below 1 are raised to 1 before the
  // cast: a bufferEntrySize of -5 would otherwise become an enormous unsigned number.
  pages_->Allocate(static_cast<uint64_t>(std::max<int64_t>(params_.bufferEntrySize, 1)),
                   static_cast<uint64_t>(std::max<int64_t>(params_.bufferEntryCount, 1)));

  io::SrtInput::OpenParams inputParams;
  // Copies the SRT part only; the callbacks are set afterwards, on the input's own record.
  static_cast<io::BaseOpenParams&>(inputParams) = static_cast<const io::BaseOpenParams&>(params_);
  // The callbacks hold a plain `this`. That holds because Close waits for the input's worker
  // before this object goes away.
  inputParams.sinkCB = [this](const uint8_t* data, uint64_t size) {
    return InputSinkCallback(data, size);
  };
  inputParams.interruptCB = params_.interruptCB;
  // With three connections in a row, the first only sets the flag, and the second and third each
  // mark a break before their data is stored.
  inputParams.connectedCB = [this] {
    if (connected_) pages_->MarkBreak(BREAK_NEW_SOURCE);
    connected_ = true;
  };
  // A read waiting for a page then sees the failure at once.
  inputParams.failedCB = [this] { pages_->Wake(); };
  const Status status = input_->Open(inputParams);
  if (status == STATUS_SUCCESS) {
    SetIOState(ios::STATE_INITIALIZED);
    SetIOState(ios::STATE_RUNNING);
  } else {
    SetIOState(ios::STATE_INIT_ERROR);
  }
  return status;
}

void Reader::PIMPL::Close() {
  // The pages first: a sink waiting for a page gives up within a step, so the input's worker,
  // which Close waits for, can stop.
  pages_->Stop();
  input_->Close();
}

// Runs on the input's worker, so a slow outputCB holds up receiving. outputCB sees the message
// before a page is found for it, and the bytes count as input even if Store then gives up.
int64_t Reader::PIMPL::InputSinkCallback(const uint8_t* data, uint64_t size) {
  if (size == 0) return 0;
  ::zvmaf::Reader::OutputHandle::ExternalBuffer handle(const_cast<uint8_t*>(data),
                                                       static_cast<int64_t>(size));
  handle.SetDataSize(static_cast<int64_t>(size));
  // Read before Store moves it on, so that the offset is that of this message's first byte.
  handle.SetOffset(static_cast<int64_t>(pages_->WritePosition()));
  tracker_.AddInputBytes(size);
  if (params_.outputCB) params_.outputCB(handle);
  return pages_->Store(data, size);
}

Status Reader::PIMPL::ReadStep(int64_t waitMS, uint64_t wanted) {
  const Status status = pages_->ReadStep(waitMS, wanted);
  // Counts what was handed out, which may be less than `wanted`.
  if (status == STATUS_SUCCESS) tracker_.AddOutputBytes(pages_->Length());
  return status;
}

// Relies on the ReadStep before it having been given the same size: for a 1000-byte buffer the
// step yields at most 1000 bytes, so the copy fits. An empty step returns before the data pointer
// is used.
int64_t Reader::PIMPL::CopyOut(void* buffer, size_t size) const {
  const uint64_t length = pages_->Length();
  if (length == 0) return 0;
  ZVMAF_ASSERT(length <= size);
  std::memcpy(buffer, pages_->Data(), length);
  return static_cast<int64_t>(length);
}

// ---- the reader ------------------------------------------------------------------------------

Reader::Reader(const SharedPointer<Clock>& clock) : clock_(Clock::OrSteady(clock)) {
  // Made before ConstructorInit, which asserts that it is there.
  readerMutex_.reset(new Mutex());
  readerMutex_->ConstructorInit();
  ConstructorInit();
}

void Reader::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  std::unique_lock<boost::shared_mutex> lock(lock_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ZVMAF_ASSERT(readerMutex_.HasObject());
}

Reader::~Reader() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  {
    std::unique_lock<boost::shared_mutex> lock(lock_);
    if (pimpl_.HasObject()) pimpl_->Close();
    pimpl_.reset();
    magic_ = 0;
  }
  readerMutex_.reset();
}

Status Reader::Open(const OpenParams& params) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  params.ConstructorInit();
  std::unique_lock<boost::shared_mutex> lock(lock_);
  if (pimpl_.HasObject()) return STATUS_INVALID_REOPEN;
  pimpl_.reset(new PIMPL(clock_, params));
  if (!pimpl_->Input().HasObject()) {
    ZVMAF_LOG_ERROR(params.logger, "Error Constructing SRT Input.\n");
    pimpl_.reset();
    return STATUS_INSUFFICIENT_MEMORY;
  }
  const Status status = pimpl_->Open();
  // A failed open leaves the reader closed, so Open may be called again.
  if (status != STATUS_SUCCESS) pimpl_.reset();
  return status;
}

Status Reader::IsOpen() {
  std::shared_lock<boost::shared_mutex> lock(lock_);
  return pimpl_.HasObject() ? STATUS_SUCCESS : STATUS_UNOPENED;
}

// Receiving begins in Open, so there is nothing left to start.
Status Reader::Start() { return IsOpen(); }

Status Reader::Pause() {
  ZVMAF_ERROR_PRINTF("%s: Reader doesn't support generic Reader::Pause method!\n", kReaderTag);
  return STATUS_UNIMPLEMENTED;
}

Status Reader::UnPause() {
  ZVMAF_ERROR_PRINTF("%s: Reader doesn't support generic Reader::UnPause method!\n", kReaderTag);
  return STATUS_UNIMPLEMENTED;
}

// Waits with lock_ held shared: status and statistics calls go on meanwhile, but a second read
// waits for readerMutex_. A size of 0 returns 0 without waiting, and every failure is -1;
// GetStatus gives the pages' last status.
int64_t Reader::Read(void* buffer, size_t size) {
  std::shared_lock<boost::shared_mutex> lock(lock_);
  if (!pimpl_.HasObject()) return -1;
  Mutex::ScopedLock reading(*readerMutex_);
  if (size == 0) return 0;
  if (pimpl_->ReadStep(-1, size) != STATUS_SUCCESS) return -1;
  return pimpl_->CopyOut(buffer, size);
}

int64_t Reader::ReadWithin(void* buffer, size_t size, int64_t waitMS) {
  std::shared_lock<boost::shared_mutex> lock(lock_);
  if (!pimpl_.HasObject()) return -1;
  Mutex::ScopedLock reading(*readerMutex_);
  if (size == 0) return 0;
  switch (pimpl_->ReadStep(waitMS, size)) {
    case STATUS_SUCCESS:
      return pimpl_->CopyOut(buffer, size);
    // AGAIN is what a wait of 0 gives when nothing is stored. Here it counts as a time-out, and
    // the pages are told so.
    case STATUS_AGAIN:
      pimpl_->Pages().MarkTimedOut();
      return 0;
    case STATUS_TIMEDOUT:
      return 0;
    default:
      return -1;
  }
}

// The handle is the reader's own object, not the caller's to free. Both locks are released on
// return, so the caller must finish with it before the next read or Close. UINT64_MAX asks for all
// that is left of the page.
const Reader::OutputHandle* Reader::Read() {
  std::shared_lock<boost::shared_mutex> lock(lock_);
  if (!pimpl_.HasObject()) return nullptr;
  Mutex::ScopedLock reading(*readerMutex_);
  if (pimpl_->ReadStep(-1, UINT64_MAX) != STATUS_SUCCESS) return nullptr;
  return pimpl_.get();
}

Status Reader::ReadNonBlocking(const OutputHandle** outputHandle) {
  ZVMAF_ASSERT(outputHandle != NULL);
  *outputHandle = nullptr;
  std::shared_lock<boost::shared_mutex> lock(lock_);
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  Mutex::ScopedLock reading(*readerMutex_);
  const Status status = pimpl_->ReadStep(0, UINT64_MAX);
  if (status == STATUS_SUCCESS) *outputHandle = pimpl_.get();
  return status;
}

// Leaves readerMutex_ alone, so it answers while a read is waiting.
Status Reader::GetStatus() {
  std::shared_lock<boost::shared_mutex> lock(lock_);
  return pimpl_.HasObject() ? pimpl_->Pages().LastStatus() : STATUS_UNOPENED;
}

int64_t Reader::Seek(int64_t offset, int whence) {
  std::shared_lock<boost::shared_mutex> lock(lock_);
  if (!pimpl_.HasObject()) return -1;
  Mutex::ScopedLock reading(*readerMutex_);
  // Refused before `whence` is looked at. With an offset of 0, SEEK_END still falls through to -1.
  if (offset != 0) return -1;
  if (whence == SEEK_SET) return pimpl_->Pages().SeekToBeginning() ? 0 : -1;
  if (whence == SEEK_CUR) return pimpl_->Pages().Position();
  return -1;
}

Status Reader::Close() {
  {
    // A read blocked for data holds the shared lock: the pages stop under that lock, which
    // ends the read at once, before the exclusive lock is waited for.
    std::shared_lock<boost::shared_mutex> lock(lock_);
    if (pimpl_.HasObject()) pimpl_->Pages().Stop();
  }
  std::unique_lock<boost::shared_mutex> lock(lock_);
  // Tested again because another thread may have closed the reader between the two locks. Closing
  // a reader that is not open succeeds.
  if (pimpl_.HasObject()) pimpl_->Close();
  pimpl_.reset();
  return STATUS_SUCCESS;
}

uint32_t Reader::TakeReadBreak() {
  std::shared_lock<boost::shared_mutex> lock(lock_);
  if (!pimpl_.HasObject()) return BREAK_NONE;
  // Keeps the break from being taken in the middle of another thread's read; the call therefore
  // waits behind a blocked one.
  Mutex::ScopedLock reading(*readerMutex_);
  return pimpl_->Pages().TakeReadBreak();
}

Status Reader::GetConnectionInfo(proto::ConnectionInfo* out) {
  std::shared_lock<boost::shared_mutex> lock(lock_);
  return pimpl_.HasObject() ? pimpl_->Input()->GetConnectionInfo(out) : STATUS_UNOPENED;
}

Status Reader::GetStats(SharedPointer<Stats>& stats) {
  std::shared_lock<boost::shared_mutex> lock(lock_);
  if (!pimpl_.HasObject()) {
    // Keeps the caller from taking figures it held from before for this reader's.
    stats.reset();
    return STATUS_UNOPENED;
  }
  return pimpl_->Input()->GetStats(stats);
}

Status Reader::ClearStats() {
  std::shared_lock<boost::shared_mutex> lock(lock_);
  return pimpl_.HasObject() ? pimpl_->Input()->ClearStats() : STATUS_UNOPENED;
}

}  // namespace kovisrt
}  // namespace zvmaf
