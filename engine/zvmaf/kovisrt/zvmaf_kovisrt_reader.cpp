// The SRT reader: the input's sink fills a fixed pool of pages, the reads take them in order.
#include "zvmaf/kovisrt/zvmaf_kovisrt_reader.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include <boost/intrusive/list.hpp>

#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/common/zvmaf_conditional_variable.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_timer.h"
#include "zvmaf/iostats/zvmaf_iostats_iotracker.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_io_report.h"

namespace zvmaf {
namespace kovisrt {
namespace {

constexpr const char* kReaderTag = "ZVMAF:KOVISRT:Reader";
constexpr int64_t kReaderWaitStepMS = 250;
constexpr int64_t kPressureReportEveryS = 10;

namespace ios = ::zvmaf::iostats::proto;

// One page of the pool: a message, or a part of one too long for a page.
struct Page : public boost::intrusive::list_base_hook<> {
  std::unique_ptr<uint8_t[]> buffer;
  uint64_t capacity = 0;
  uint64_t dataLength = 0;
  // Stream offset of the first byte; -1 for a page never written.
  int64_t position = -1;
};

using PageList = boost::intrusive::list<Page, boost::intrusive::constant_time_size<true>>;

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

void Reader::OpenParams::SetLogger(const SharedPointer<Logger>& newLogger) {
  LogTarget = newLogger;
  logger = newLogger;
}

// The open reader, and the output handle its reads give out: the rest of the page read last.
class Reader::PIMPL : public ::zvmaf::Reader::OutputHandle {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('SHRt');

  explicit PIMPL(const SharedPointer<Clock>& clock)
      : clock_(clock), input_(new io::SrtInput(clock)), pressureTimer_(clock) {
    tracker_.ConstructorInit();
    ConditionalVariable::Create(bufCond_);
  }
  ~PIMPL() override;

  Status Open(const Reader::OpenParams& params);
  void Close();
  // The steps every read operation shares: the next bytes (at most `wanted`) made the current
  // ones; 0, or the read status.
  Status ReadStep(bool blocking, uint64_t wanted);
  int64_t CopyOut(void* buffer, size_t size);
  int64_t Position() const;
  bool SeekToBeginning();
  Status GetStatus() const { return static_cast<Status>(status_.load()); }
  const SharedPointer<io::SrtInput>& Input() const { return input_; }

  const uint8_t* GetDataPointer() const override {
    ZVMAF_ASSERT(readPage_);
    return readPage_->buffer.get() + readPageOffset_;
  }
  int64_t GetDataSize() const override {
    ZVMAF_ASSERT(readPage_ || readPageLength_ == 0);
    return static_cast<int64_t>(readPageLength_);
  }
  int64_t GetOffset() const override { return Position(); }

 private:
  int64_t InputSinkCallback(const uint8_t* data, uint64_t size);
  // The reader runs while it is open and its interrupt callback says nothing else; the
  // caller holds bufCond_.
  bool Running() const { return running_ && !(params_.interruptCB && params_.interruptCB()); }
  void SetIOState(int32_t state);

  SharedPointer<Clock> clock_;
  IOStats::IOTracker tracker_;
  int ioState_ = 0;
  Reader::OpenParams params_;
  SharedPointer<io::SrtInput> input_;
  std::vector<Page> pages_;
  SharedPointer<ConditionalVariable> bufCond_;
  PageList readyList_;
  PageList freeList_;
  uint64_t writePosition_ = 0;
  bool running_ = true;
  Timer pressureTimer_;
  uint64_t pressureCounter_ = 0;
  Page* readPage_ = nullptr;
  uint64_t readPageOffset_ = 0;
  uint64_t readPageLength_ = 0;
  std::atomic<int> status_{STATUS_SUCCESS};
  uint32_t magic_ = MAGIC;
};

Reader::PIMPL::~PIMPL() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  Close();
  {
    ConditionalVariable::ScopedLock lock(*bufCond_);
    readyList_.clear();
    freeList_.clear();
    readPage_ = nullptr;
  }
  bufCond_.reset();
  pages_.clear();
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

Status Reader::PIMPL::Open(const Reader::OpenParams& params) {
  params_ = params;
  std::string uri;
  io::BaseOpenParams::ConstructURIParams options;
  options.ObscurePassphrase = true;
  if (!params_.ToURI(uri, options)) KOVISRT_ERROR(params_.logger, "Error Constructing URI.\n");
  SharedPointer<Stats> stats;
  input_->GetStats(stats);
  tracker_.InitWithSRTStats(params_, stats, "SRTReader", uri.c_str(), true, true);

  const uint64_t pageSize = static_cast<uint64_t>(std::max<int64_t>(params_.bufferEntrySize, 1));
  pages_.resize(static_cast<size_t>(std::max<int64_t>(params_.bufferEntryCount, 1)));
  for (Page& page : pages_) {
    ZVMAF_ASSERT(!page.buffer);
    page.buffer.reset(new uint8_t[pageSize]);
    page.capacity = pageSize;
    freeList_.push_back(page);
  }

  io::SrtInput::OpenParams inputParams;
  static_cast<io::BaseOpenParams&>(inputParams) = static_cast<const io::BaseOpenParams&>(params_);
  inputParams.sinkCB = [this](const uint8_t* data, uint64_t size) {
    return InputSinkCallback(data, size);
  };
  inputParams.interruptCB = params_.interruptCB;
  if (!input_.HasObject()) {
    KOVISRT_ERROR(params_.logger, "Error Constructing SRT Input.\n");
    return STATUS_INSUFFICIENT_MEMORY;
  }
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
  {
    ConditionalVariable::ScopedLock lock(*bufCond_);
    running_ = false;
    bufCond_->Broadcast();
  }
  // After running_: a sink waiting for a page gives up within a step, so the input's worker,
  // which Close waits for, can stop.
  if (input_.HasObject()) input_->Close();
}

int64_t Reader::PIMPL::InputSinkCallback(const uint8_t* data, uint64_t size) {
  if (size == 0) return 0;
  ::zvmaf::Reader::OutputHandle::ExternalBuffer handle(const_cast<uint8_t*>(data),
                                                       static_cast<int64_t>(size));
  handle.SetDataSize(static_cast<int64_t>(size));
  handle.SetOffset(static_cast<int64_t>(writePosition_));
  tracker_.AddInputBytes(size);
  if (params_.outputCB) params_.outputCB(handle);

  uint64_t written = 0;
  ConditionalVariable& cond = *bufCond_;
  cond.Lock();
  while (written < size && Running()) {
    if (freeList_.empty()) {
      cond.UnLock();
      if (pressureCounter_ == 0 || pressureTimer_.GetElapsedTimeS() >= kPressureReportEveryS) {
        ++pressureCounter_;
        KOVISRT_WARN(params_.logger, "Reader InputSink is under pressure! Counter=%llu.\n",
                     static_cast<unsigned long long>(pressureCounter_));
        pressureTimer_.Reset();
      }
      cond.Lock();
      if (freeList_.empty()) clock_->TimedWait(cond, kReaderWaitStepMS);
      continue;
    }
    Page& page = freeList_.front();
    freeList_.pop_front();
    const uint64_t count = std::min(size - written, page.capacity);
    std::memcpy(page.buffer.get(), data + written, count);
    page.dataLength = count;
    page.position = static_cast<int64_t>(writePosition_);
    writePosition_ += count;
    written += count;
    readyList_.push_back(page);
    cond.Broadcast();
  }
  cond.UnLock();
  return written == size ? static_cast<int64_t>(size) : -1;
}

Status Reader::PIMPL::ReadStep(bool blocking, uint64_t wanted) {
  const int previous = status_.exchange(STATUS_SUCCESS);
  uint64_t offset = readPageOffset_ + readPageLength_;
  if (readPage_ == nullptr || offset == readPage_->dataLength) {
    ConditionalVariable::ScopedLock lock(*bufCond_);
    if (readyList_.empty()) {
      const auto failed = [this] { return input_->GetState() == io::FAILED_STATE; };
      if (blocking) {
        while (Running() && !failed() && readyList_.empty()) {
          clock_->TimedWait(*bufCond_, kReaderWaitStepMS);
        }
      }
      if (!Running()) {
        status_ = STATUS_INTERRUPTED;
        if (previous != STATUS_INTERRUPTED) {
          KOVISRT_NOTICE(params_.logger, "KOVISRTReader: %s Interrupted.\n", "Read");
        }
      } else if (failed()) {
        status_ = STATUS_IO_ERROR;
        if (previous != STATUS_IO_ERROR) {
          KOVISRT_NOTICE(params_.logger, "KOVISRTReader: %s IO Error.\n", "Read");
        }
      } else if (!blocking) {
        status_ = STATUS_AGAIN;
      }
    }
    if (status_ == STATUS_SUCCESS && !readyList_.empty()) {
      if (readPage_ != nullptr) {
        freeList_.push_back(*readPage_);
        bufCond_->Broadcast();
      }
      readPage_ = &readyList_.front();
      readyList_.pop_front();
      offset = 0;
    }
    if (status_ != STATUS_SUCCESS) return static_cast<Status>(status_.load());
  }
  if (readPage_ == nullptr) return STATUS_SUCCESS;
  readPageOffset_ = offset;
  readPageLength_ = std::min(readPage_->dataLength - offset, wanted);
  tracker_.AddOutputBytes(readPageLength_);
  return STATUS_SUCCESS;
}

int64_t Reader::PIMPL::CopyOut(void* buffer, size_t size) {
  if (readPage_ == nullptr) return 0;
  ZVMAF_ASSERT(readPageLength_ <= size);
  std::memcpy(buffer, readPage_->buffer.get() + readPageOffset_, readPageLength_);
  return static_cast<int64_t>(readPageLength_);
}

int64_t Reader::PIMPL::Position() const {
  if (readPage_ == nullptr) return -1;
  return readPage_->position + static_cast<int64_t>(readPageOffset_ + readPageLength_);
}

bool Reader::PIMPL::SeekToBeginning() {
  ConditionalVariable::ScopedLock lock(*bufCond_);
  auto first = std::find_if(freeList_.begin(), freeList_.end(),
                            [](const Page& page) { return page.position == 0; });
  if (first == freeList_.end()) return false;
  // The pages read since the first one go back in front of what is still to be read, in
  // their order, the current page after them.
  PageList again;
  again.splice(again.end(), freeList_, first, freeList_.end());
  if (readPage_ != nullptr) again.push_back(*readPage_);
  readyList_.splice(readyList_.begin(), again);
  readPage_ = &readyList_.front();
  readyList_.pop_front();
  readPageOffset_ = 0;
  readPageLength_ = 0;
  bufCond_->Broadcast();
  return true;
}

// ---- the reader ------------------------------------------------------------------------------

Reader::Reader(const SharedPointer<Clock>& clock) : clock_(Clock::OrSteady(clock)) {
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
  pimpl_.reset(new PIMPL(clock_));
  if (!pimpl_->Input().HasObject()) {
    pimpl_.reset();
    return STATUS_INSUFFICIENT_MEMORY;
  }
  const Status status = pimpl_->Open(params);
  if (status != STATUS_SUCCESS) pimpl_.reset();
  return status;
}

Status Reader::IsOpen() {
  std::shared_lock<boost::shared_mutex> lock(lock_);
  return pimpl_.HasObject() ? STATUS_SUCCESS : STATUS_UNOPENED;
}

Status Reader::Start() { return IsOpen(); }

Status Reader::Pause() {
  ZVMAF_ERROR_PRINTF("%s: Reader doesn't support generic Reader::Pause method!\n", kReaderTag);
  return STATUS_UNIMPLEMENTED;
}

Status Reader::UnPause() {
  ZVMAF_ERROR_PRINTF("%s: Reader doesn't support generic Reader::UnPause method!\n", kReaderTag);
  return STATUS_UNIMPLEMENTED;
}

int64_t Reader::Read(void* buffer, size_t size) {
  std::shared_lock<boost::shared_mutex> lock(lock_);
  if (!pimpl_.HasObject()) return -1;
  Mutex::ScopedLock reading(*readerMutex_);
  if (size == 0) return 0;
  if (pimpl_->ReadStep(true, size) != STATUS_SUCCESS) return -1;
  return pimpl_->CopyOut(buffer, size);
}

const Reader::OutputHandle* Reader::Read() {
  std::shared_lock<boost::shared_mutex> lock(lock_);
  if (!pimpl_.HasObject()) return nullptr;
  Mutex::ScopedLock reading(*readerMutex_);
  if (pimpl_->ReadStep(true, UINT64_MAX) != STATUS_SUCCESS) return nullptr;
  return pimpl_.get();
}

Status Reader::ReadNonBlocking(const OutputHandle** outputHandle) {
  ZVMAF_ASSERT(outputHandle != NULL);
  *outputHandle = nullptr;
  std::shared_lock<boost::shared_mutex> lock(lock_);
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  Mutex::ScopedLock reading(*readerMutex_);
  const Status status = pimpl_->ReadStep(false, UINT64_MAX);
  if (status == STATUS_SUCCESS) *outputHandle = pimpl_.get();
  return status;
}

Status Reader::GetStatus() {
  std::shared_lock<boost::shared_mutex> lock(lock_);
  return pimpl_.HasObject() ? pimpl_->GetStatus() : STATUS_UNOPENED;
}

int64_t Reader::Seek(int64_t offset, int whence) {
  std::shared_lock<boost::shared_mutex> lock(lock_);
  if (!pimpl_.HasObject()) return -1;
  Mutex::ScopedLock reading(*readerMutex_);
  if (offset != 0) return -1;
  if (whence == SEEK_SET) return pimpl_->SeekToBeginning() ? 0 : -1;
  if (whence == SEEK_CUR) return pimpl_->Position();
  return -1;
}

Status Reader::Close() {
  std::unique_lock<boost::shared_mutex> lock(lock_);
  if (pimpl_.HasObject()) pimpl_->Close();
  pimpl_.reset();
  return STATUS_SUCCESS;
}

Status Reader::GetConnectionInfo(proto::ConnectionInfo* out) {
  std::shared_lock<boost::shared_mutex> lock(lock_);
  return pimpl_.HasObject() ? pimpl_->Input()->GetConnectionInfo(out) : STATUS_UNOPENED;
}

Status Reader::GetStats(SharedPointer<Stats>& stats) {
  std::shared_lock<boost::shared_mutex> lock(lock_);
  if (!pimpl_.HasObject()) {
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
