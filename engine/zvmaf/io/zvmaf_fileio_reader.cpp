// The file reader: states, the read gate, buffer and handle reads, seeks and the statistics.
#include "zvmaf/io/zvmaf_fileio_reader.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_file.h"
#include "zvmaf/common/zvmaf_log.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_uri_mask.h"
#include "zvmaf/iostats/zvmaf_iostats_iotracker.h"

namespace zvmaf {
namespace {

namespace state = iostats::proto;
constexpr int64_t kPausedWaitMS = 100;
// How long a read of a pipe or a device waits for its bytes before it asks again whether it
// is called off, where the opener does not wake it (what its stop then takes at most); and the
// first wait of an open, after which a pipe nobody writes into is told.
constexpr int64_t kStreamWaitMS = 50;

}  // namespace

// The handle of a read into the caller's buffer or into the reader's own: it knows the file,
// so it can tell where its data began.
class FileIO::Reader::OutputHandleBase : public ::zvmaf::Reader::OutputHandle::ExternalBuffer {
 public:
  static constexpr uint32_t MAGIC = FileIO::Reader::MAGIC;

  OutputHandleBase(PIMPL* owner, void* data, int64_t bufferSize)
      : ExternalBuffer(data, bufferSize), owner_(owner) {}
  ~OutputHandleBase() override {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
  }
  int64_t GetOffset() const override;

 private:
  PIMPL* owner_;
  uint32_t magic_ = MAGIC;
};

// The reader's own handle, with its data area between two guard values.
class FileIO::Reader::OutputHandle : public OutputHandleBase {
 public:
  explicit OutputHandle(PIMPL* owner) : OutputHandleBase(owner, nullptr, 0) {
    SetBuffer(&buffer_[0], OUTPUTHANDLE_BUFFER_SIZE);
    ZVMAF_ASSERT(GetBufferSize() == OUTPUTHANDLE_BUFFER_SIZE);
    ZVMAF_ASSERT(GetBufferPtr() == &buffer_[0]);
  }
  ~OutputHandle() override {
    ZVMAF_INTEGRITY_CHECK(magic1_ == MAGIC + 1);
    ZVMAF_INTEGRITY_CHECK(magic2_ == MAGIC + 2);
    magic1_ = 0;
    magic2_ = 0;
  }
  uint8_t* Buffer() { return &buffer_[0]; }

 private:
  uint32_t magic1_ = MAGIC + 1;
  uint8_t buffer_[OUTPUTHANDLE_BUFFER_SIZE];
  uint32_t magic2_ = MAGIC + 2;
};

class FileIO::Reader::PIMPL : private ::zvmaf::NonCopyable {
 public:
  static constexpr uint32_t MAGIC = FileIO::Reader::MAGIC;

  explicit PIMPL(const SharedPointer<ConditionalVariable>& cond) : cond_(cond), outputHandle_(this) {}
  ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
  }

  void EnterState(int32_t newState) {
    state_ = newState;
    switch (newState) {
      case STATE_OPENED:
        tracker.SetIOStatsState(state::STATE_INITIALIZED);
        tracker.SetEndPointState(state::STATE_RUNNING);
        tracker.SetFinalState(state::STATE_SHUTDOWN);
        break;
      case STATE_RUNNING: tracker.SetIOStatsState(state::STATE_RUNNING); break;
      case STATE_PAUSED: tracker.SetIOStatsState(state::STATE_PAUSED); break;
      default: break;
    }
  }

  SharedPointer<ConditionalVariable> cond_;
  IOStats::IOTracker tracker;
  ::zvmaf::Reader::OpenParams params_;
  FileIO::OpenParams fileParams_;
  SharedPointer<FileIO> fileIO_;
  OutputHandle outputHandle_;
  Status status_ = STATUS_UNOPENED;
  int32_t state_ = STATE_UNSET;
  // A pipe or a device: its reads wait for bytes (ReadFile).
  bool stream_ = false;
  // Whether anything came since the open, and whether the wait for it was told.
  bool gaveBytes_ = false;
  bool toldWait_ = false;
  // The writer of the input's pipe closed it before this open, and none wrote since.
  bool writerGone_ = false;
  uint32_t magic_ = MAGIC;
};

int64_t FileIO::Reader::OutputHandleBase::GetOffset() const {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // A pipe has no positions.
  if (owner_ == nullptr || !owner_->fileIO_.HasObject() || owner_->stream_) return -1;
  FileIO& file = owner_->fileIO_.GetRef();
  if (file.Seek(0, 1) != STATUS_SUCCESS) return -1;
  const int64_t position = file.GetPosition();
  if (position == 0) return 0;
  if (position < 0 || position < GetDataSize()) return -1;
  return position - GetDataSize();
}

// ---- creation --------------------------------------------------------------------------------

Status FileIO::Reader::Create(SharedPointer<::zvmaf::Reader>& reader,
                              const ::zvmaf::Reader::OpenParams& params,
                              const FileIO::OpenParams& fileParams) {
  SharedPointer<FileIO::Reader> newReader;
  const Status status = Create(newReader, params, fileParams);
  reader = newReader;
  return status;
}

Status FileIO::Reader::Create(SharedPointer<FileIO::Reader>& reader,
                              const ::zvmaf::Reader::OpenParams& params,
                              const FileIO::OpenParams& fileParams) {
  reader.reset(new FileIO::Reader());
  ZVMAF_ASSERT_TEXT(reader.Get() != NULL, "newReader.Get() != NULL");
  return reader->Open(params, fileParams);
}

Status FileIO::Reader::Create(SharedPointer<::zvmaf::Reader>& reader,
                              const ::zvmaf::Reader::OpenParams& params,
                              const SharedPointer<FileIO>& fileIO) {
  SharedPointer<FileIO::Reader> newReader(new FileIO::Reader());
  reader = newReader;
  ZVMAF_ASSERT_TEXT(newReader.Get() != NULL, "newReader.Get() != NULL");
  return newReader->Open(params, fileIO);
}

FileIO::Reader::Reader() { ConstructorInit(); }

void FileIO::Reader::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ConditionalVariable::Create(cond_);
  ZVMAF_ASSERT(cond_.HasObject());
  wakeFD_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

void FileIO::Reader::WakeForInterrupt() {
  if (wakeFD_ >= 0) ::eventfd_write(wakeFD_, 1);
}

FileIO::Reader::~Reader() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ZVMAF_ASSERT(cond_.HasObject());
  {
    ConditionalVariable::LockGuard lock(*cond_);
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    CloseActual();
    magic_ = 0;
  }
  pimpl_.reset();
  cond_.reset();
  if (wakeFD_ >= 0) ::close(wakeFD_);
}

void FileIO::Reader::CloseActual() {
  ZVMAF_ASSERT(cond_->IHoldLock());
  pimpl_.reset();
  // A read waiting on a paused reader looks again and finds it gone.
  cond_->Broadcast();
}

// ---- open and close --------------------------------------------------------------------------

Status FileIO::Reader::OpenPIMPL(const ::zvmaf::Reader::OpenParams& params, const char* trackerURL) {
  CloseActual();
  ZVMAF_ASSERT(pimpl_.Get() == NULL);
  pimpl_.reset(new PIMPL(cond_));
  ZVMAF_ASSERT(pimpl_.Get() != NULL);
  PIMPL& p = *pimpl_;
  ZVMAF_ASSERT(p.state_ == STATE_UNSET);
  p.params_ = params;
  // The statistics keep the path as a URL text; a file URL may still carry a secret.
  const std::string masked = trackerURL != nullptr ? URI::MaskSecrets(trackerURL) : std::string();
  p.tracker.Init(p.params_, "FileIOReader", trackerURL != nullptr ? masked.c_str() : nullptr, true, true);
  return STATUS_SUCCESS;
}

Status FileIO::Reader::Open(const ::zvmaf::Reader::OpenParams& params, const FileIO::OpenParams& fileParams) {
  ConditionalVariable::LockGuard lock(*cond_);
  const iostats::IDState::StateDesc before = InputEndPointState(params);
  OpenPIMPL(params, fileParams.path.c_str());
  PIMPL& p = *pimpl_;
  p.fileParams_ = fileParams;
  p.fileIO_.reset(new FileIO());
  if (!p.fileIO_.HasObject()) {
    ZVMAF_ERROR_PRINTF_IN("Open", "Creating FileIO.\n");
    std::fprintf(stderr, "%s\n", std::strerror(errno));
    return STATUS_INSUFFICIENT_MEMORY;
  }
  const Status status = p.fileIO_->Open(p.fileParams_);
  if (status != STATUS_SUCCESS) {
    ZVMAF_ERROR_PRINTF_IN("Open", "'%s' Error Opening FileIO.\n", StatusToCString(status));
    return STATUS_IO_ERROR;
  }
  EnterOpened(before);
  return STATUS_SUCCESS;
}

Status FileIO::Reader::Open(const ::zvmaf::Reader::OpenParams& params, const SharedPointer<FileIO>& fileIO) {
  ConditionalVariable::LockGuard lock(*cond_);
  const iostats::IDState::StateDesc before = InputEndPointState(params);
  std::string path;
  if (fileIO.HasObject()) path = fileIO->GetPath();
  OpenPIMPL(params, fileIO.HasObject() ? path.c_str() : nullptr);
  PIMPL& p = *pimpl_;
  if (!fileIO.HasObject()) {
    ZVMAF_ERROR_PRINTF_IN("Open", "Invalid FileIO.\n");
    return STATUS_NULL_POINTER_DEREFERENCE;
  }
  p.fileIO_ = fileIO;
  EnterOpened(before);
  return STATUS_SUCCESS;
}

iostats::IDState::StateDesc FileIO::Reader::InputEndPointState(const ::zvmaf::Reader::OpenParams& params) {
  iostats::IDState::StateDesc state;
  if (!params.ioStats.HasObject()) return state;
  const IOStats::EndPointHandle endPoint = params.ioStats->GetEndPoint(IOStats::PATH_IN, 0);
  if (endPoint.HasObject()) endPoint->GetState(state);
  return state;
}

void FileIO::Reader::EnterOpened(const iostats::IDState::StateDesc& before) {
  PIMPL& p = *pimpl_;
  p.stream_ = p.fileIO_->GetKind() == FileIO::Kind::kStream;
  p.EnterState(STATE_OPENED);
  p.tracker.SetEndPointDescription(p.stream_ ? kStreamEndPoint : "");
  // The engine opens its input anew after its end: a pipe whose writer closed it still waits
  // for the next one, and says so until that one writes.
  p.writerGone_ = p.stream_ && before.state == state::STATE_FINISHED;
  if (p.writerGone_) {
    p.tracker.SetEndPointState(state::STATE_FINISHED, before.stateMsg);
    p.tracker.SetEndPointFinalState(state::STATE_FINISHED);
  }
}

Status FileIO::Reader::Open(const ::zvmaf::Reader::OpenParams& params) {
  return Open(params, FileIO::OpenParams());
}

Status FileIO::Reader::Close() {
  ConditionalVariable::LockGuard lock(*cond_);
  const bool wasOpen = pimpl_.HasObject();
  CloseActual();
  return wasOpen ? STATUS_SUCCESS : STATUS_UNOPENED;
}

// ---- states ----------------------------------------------------------------------------------

Status FileIO::Reader::StartActual() {
  PIMPL& p = *pimpl_;
  switch (p.state_) {
    case STATE_OPENED:
      p.EnterState(p.params_.startPaused ? STATE_PAUSED : STATE_RUNNING);
      cond_->Broadcast();
      return STATUS_SUCCESS;
    case STATE_RUNNING:
    case STATE_PAUSED: return STATUS_SUCCESS;
    default: return STATUS_INVALID_STATE;
  }
}

Status FileIO::Reader::Start() {
  ConditionalVariable::LockGuard lock(*cond_);
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  return StartActual();
}

Status FileIO::Reader::Pause() {
  ConditionalVariable::LockGuard lock(*cond_);
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  PIMPL& p = *pimpl_;
  if (p.state_ == STATE_RUNNING) {
    p.EnterState(STATE_PAUSED);
    return STATUS_SUCCESS;
  }
  return p.state_ == STATE_PAUSED ? STATUS_SUCCESS : STATUS_INVALID_STATE;
}

Status FileIO::Reader::UnPause() {
  ConditionalVariable::LockGuard lock(*cond_);
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  PIMPL& p = *pimpl_;
  if (p.state_ == STATE_PAUSED) {
    p.EnterState(STATE_RUNNING);
    cond_->Broadcast();
    return STATUS_SUCCESS;
  }
  return p.state_ == STATE_RUNNING ? STATUS_SUCCESS : STATUS_INVALID_STATE;
}

Status FileIO::Reader::GetStatus() {
  ConditionalVariable::LockGuard lock(*cond_);
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  return pimpl_->status_;
}

// ---- reads -----------------------------------------------------------------------------------

Status FileIO::Reader::ReadState(ConditionalVariable::LockGuard& lock, bool blocking) {
  // The wait gives the lock up: hold on to the state so a Close meanwhile frees nothing this
  // read still uses, and end the read if it finds the reader closed or reopened.
  const SharedPointer<PIMPL> held = pimpl_;
  PIMPL& p = *held;
  if (p.params_.interruptCB && p.params_.interruptCB()) return STATUS_INTERRUPTED;
  while (p.state_ == STATE_PAUSED) {
    if (!blocking) return STATUS_TIMEDOUT;
    lock.TimedWait(kPausedWaitMS);
    if (pimpl_.Get() != held.Get()) return STATUS_UNOPENED;
  }
  switch (p.state_) {
    case STATE_OPENED:
      StartActual();
      return p.state_ == STATE_PAUSED ? STATUS_TIMEDOUT : STATUS_SUCCESS;
    case STATE_RUNNING: return STATUS_SUCCESS;
    default:
      ZVMAF_ERROR_PRINTF_IN("ReadState", "Invalid State. FIXME!\n");
      return STATUS_INVALID_STATE;
  }
}

int64_t FileIO::Reader::Read(void* buffer, size_t size) {
  ConditionalVariable::LockGuard lock(*cond_);
  if (!pimpl_.HasObject()) return -1;
  // Nothing asked, nothing to read: the file is not touched and the last status stays.
  if (size == 0) return 0;
  Status status = ReadState(lock, true);
  if (status != STATUS_SUCCESS) {
    if (pimpl_.HasObject()) pimpl_->status_ = status;
    return -1;
  }
  PIMPL& p = *pimpl_;
  int64_t bytesRead = 0;
  status = ReadFile(buffer, static_cast<int64_t>(size), &bytesRead);
  if (status != STATUS_SUCCESS) {
    p.status_ = status;
    return -1;
  }
  ZVMAF_ASSERT(bytesRead > 0);
  p.tracker.AddInputAndOutputBytes(static_cast<uint64_t>(bytesRead));
  if (p.params_.outputCB) {
    OutputHandleBase handle(&p, buffer, static_cast<int64_t>(size));
    handle.SetDataSize(bytesRead);
    p.params_.outputCB(handle);
  }
  p.status_ = STATUS_SUCCESS;
  return bytesRead;
}

Status FileIO::Reader::ReadActual(ConditionalVariable::LockGuard& lock,
                                  const ::zvmaf::Reader::OutputHandle** out, bool blocking) {
  PIMPL& p = *pimpl_;
  if (out == nullptr) {
    p.status_ = STATUS_NULL_POINTER_DEREFERENCE;
    return STATUS_NULL_POINTER_DEREFERENCE;
  }
  *out = nullptr;
  Status status = ReadState(lock, blocking);
  if (status != STATUS_SUCCESS) {
    if (pimpl_.HasObject()) pimpl_->status_ = status;
    return status;
  }
  int64_t bytesRead = 0;
  status = ReadFile(p.outputHandle_.Buffer(), OUTPUTHANDLE_BUFFER_SIZE, &bytesRead);
  if (status != STATUS_SUCCESS) {
    p.status_ = status;
    return status;
  }
  ZVMAF_ASSERT(bytesRead > 0);
  p.outputHandle_.SetDataSize(bytesRead);
  *out = &p.outputHandle_;
  p.tracker.AddInputAndOutputBytes(static_cast<uint64_t>(bytesRead));
  if (p.params_.outputCB) p.params_.outputCB(p.outputHandle_);
  p.status_ = STATUS_SUCCESS;
  return STATUS_SUCCESS;
}

Status FileIO::Reader::ReadFile(void* data, int64_t size, int64_t* bytesRead) {
  PIMPL& p = *pimpl_;
  FileIO& file = *p.fileIO_;
  if (!p.stream_) return file.Read(data, size, bytesRead);
  for (;;) {
    // An opener that wakes the reader for its interrupt lets it sleep until bytes come, once
    // the first short wait has told whether any are on their way.
    const bool sleeps = p.params_.interruptWakes && (p.toldWait_ || p.gaveBytes_ || p.writerGone_);
    Status status = file.WaitReadable(sleeps ? -1 : kStreamWaitMS, wakeFD_);
    if (status == STATUS_INTERRUPTED) {
      eventfd_t wakes = 0;
      ::eventfd_read(wakeFD_, &wakes);
      status = STATUS_TIMEDOUT;
    }
    // What came may have gone to another reader of the same pipe.
    if (status == STATUS_SUCCESS) status = file.Read(data, size, bytesRead);
    // A writer that came and went without a byte ends nothing it began: the read waits on for
    // the next writer, on the pipe opened anew (the old descriptor would tell the end for ever).
    // Told as an end, it made the demuxer give up an input that never started.
    if (status == STATUS_EOS && !p.gaveBytes_ && file.ReopenStream() == STATUS_SUCCESS) status = STATUS_TIMEDOUT;
    if (status == STATUS_SUCCESS && !p.gaveBytes_) {
      p.gaveBytes_ = true;
      p.tracker.SetEndPointState(state::STATE_RUNNING, std::string());
      p.tracker.SetEndPointFinalState(state::STATE_SHUTDOWN);
    }
    if (status == STATUS_EOS && (p.gaveBytes_ || p.writerGone_)) {
      // The writer went: why the pictures stop, also once the engine opens the pipe again.
      std::string gone;
      String::SetF(gone, "The Writer Closed '%s': Waiting for Its Next Writer.",
                   URI::MaskSecrets(p.fileParams_.path).c_str());
      if (p.gaveBytes_) ZVMAF_LOG_ERROR(p.params_.logger, "%s\n", gone.c_str());
      p.tracker.SetEndPointState(state::STATE_FINISHED, gone);
      p.tracker.SetEndPointFinalState(state::STATE_FINISHED);
    }
    if (status != STATUS_TIMEDOUT) return status;
    if (!p.gaveBytes_ && !p.toldWait_ && !p.writerGone_) {
      // Why nothing plays, for as long as nobody writes: the operator starts the writer.
      p.toldWait_ = true;
      std::string waiting;
      String::SetF(waiting, "Nothing Written to '%s' Yet: Waiting for Its Writer.",
                   URI::MaskSecrets(p.fileParams_.path).c_str());
      ZVMAF_LOG_ERROR(p.params_.logger, "%s\n", waiting.c_str());
      p.tracker.SetEndPointState(state::STATE_WAITING, waiting);
    }
    if (p.params_.interruptCB && p.params_.interruptCB()) return STATUS_INTERRUPTED;
  }
}

const ::zvmaf::Reader::OutputHandle* FileIO::Reader::Read() {
  ConditionalVariable::LockGuard lock(*cond_);
  if (!pimpl_.HasObject()) return nullptr;
  const ::zvmaf::Reader::OutputHandle* handle = nullptr;
  ReadActual(lock, &handle, true);
  return handle;
}

Status FileIO::Reader::ReadNonBlocking(const ::zvmaf::Reader::OutputHandle** outputHandle) {
  ConditionalVariable::LockGuard lock(*cond_);
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  return ReadActual(lock, outputHandle, false);
}

int64_t FileIO::Reader::Seek(int64_t offset, int whence) {
  ConditionalVariable::LockGuard lock(*cond_);
  // A pipe has no positions: its seeks fail at once, without the file object's lines.
  if (!pimpl_.HasObject() || !pimpl_->fileIO_.HasObject() || pimpl_->stream_) return -1;
  FileIO& file = *pimpl_->fileIO_;
  if (file.Seek(offset, FileIO::ToWhence(whence)) != STATUS_SUCCESS) return -1;
  return file.GetPosition();
}

}  // namespace zvmaf

// ---- self-check ------------------------------------------------------------------------------

namespace zvmaf {

bool FileIO::Reader::RunUnitTests(bool verbose) {
  constexpr int kRecords = 111;
  constexpr int64_t kBlock = 256;
  std::string path;
  if (!File::GetUniquePath(path, "zvmaf-temp-", "%%%%-%%%%-%%%%-%%%%", true)) {
    if (verbose) std::printf("Error Obtaining Unique Path.\n");
    return false;
  }
  FileIO::OpenParams params;
  params.path = path;
  params.ioMode = IOMODE_READWRITE;
  params.createMode = CREATEMODE_EXCLUSIVE;
  if (verbose) std::printf("Attempting to Exclusively Open Temporary File '%s' ... ", path.c_str());
  SharedPointer<FileIO> file;
  const Status opened = FileIO::Create(file, params);
  if (opened != STATUS_SUCCESS) {
    if (verbose) std::printf("Failed '%s'.\n", StatusToCString(opened));
    return false;
  }
  if (verbose) std::printf("Success.\n");

  bool ok = true;
  const std::vector<uint8_t> block(kBlock, 0);
  for (int32_t i = 0; i < kRecords && ok; ++i) {
    int64_t written = 0;
    Status status = file->Write(&i, static_cast<int64_t>(sizeof(i)), &written);
    if (status == STATUS_SUCCESS && written == static_cast<int64_t>(sizeof(i))) {
      status = file->Write(block.data(), kBlock, &written);
    }
    if (status != STATUS_SUCCESS || (written != kBlock && written != static_cast<int64_t>(sizeof(i)))) {
      if (verbose) ZVMAF_ERROR_PRINTF("'%s' Error Writing Output File.\n", StatusToCString(status));
      ok = false;
    }
  }
  const int64_t size = file->GetPosition();
  file->Close();

  do {
    if (!ok) break;
    SharedPointer<::zvmaf::Reader> reader;
    FileIO::OpenParams readParams;
    readParams.path = path;
    const Status created = Create(reader, ::zvmaf::Reader::OpenParams(), readParams);
    if (created != STATUS_SUCCESS) {
      if (verbose) ZVMAF_ERROR_PRINTF("'%s' Opening FileIO Reader.\n", StatusToCString(created));
      ok = false;
      break;
    }
    const SharedPointer<::zvmaf::Reader> reader2 = reader;
    ZVMAF_ASSERT(reader.Get() == reader2.Get());
    int64_t position = reader->GetPosition();
    if (position != 0) {
      if (verbose) std::printf("Unexpected File Posisiton=%lld.\n", static_cast<long long>(position));
      ok = false;
      break;
    }
    position = reader->Seek(0, 2);
    if (position != size) {
      if (verbose) {
        std::printf("Unexpected Temporary File Size Expected=%lld Found=%lld.\n", static_cast<long long>(size),
                    static_cast<long long>(position));
      }
      ok = false;
      break;
    }
    if (reader->Seek(0, 0) != 0) {
      if (verbose) std::printf("Unable to Seek back to Beginning of the File.\n");
      ok = false;
      break;
    }
    std::vector<uint8_t> readBlock(kBlock);
    for (int32_t i = 0; i < kRecords && ok; ++i) {
      int32_t number = -1;
      if (reader->Read(&number, sizeof(number)) != static_cast<int64_t>(sizeof(number))) {
        if (verbose) std::printf("Unexpected Read Size i=%d.\n", i);
        ok = false;
      } else if (number != i) {
        if (verbose) std::printf("Unexpected Read Results i=%d.\n", i);
        ok = false;
      } else if (reader->Read(readBlock.data(), readBlock.size()) != kBlock) {
        if (verbose) std::printf("Unexpected Read Size i=%d.\n", i);
        ok = false;
      } else if (readBlock != block) {
        if (verbose) std::printf("Unexpected Read Results i=%d.\n", i);
        ok = false;
      }
    }
    if (!ok) break;
    if (reader->Read(readBlock.data(), readBlock.size()) != -1 || reader->GetStatus() != STATUS_EOS) {
      if (verbose) std::printf("Unexpected Read Results.\n");
      ok = false;
      break;
    }
    if (reader->GetPosition() != size) {
      if (verbose) std::printf("Unexpected File Posisiton.\n");
      ok = false;
    }
  } while (false);

  if (verbose) std::printf("Attempting to Remove Temporary File '%s' ... ", path.c_str());
  if (File::Remove(path.c_str())) {
    if (verbose) std::printf("Success.\n");
  } else {
    if (verbose) std::printf("Failed.\n");
    ok = false;
  }
  std::fflush(stdout);
  return ok;
}

}  // namespace zvmaf
