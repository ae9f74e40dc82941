// The file object: open with mode and creation rule, descriptor reads, stream writes, seeks,
// positions, flushes and formatted prints, each under the object's mutex.
#include "zvmaf/common/zvmaf_fileio.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "common/zvmaf_file.pb.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_file.h"
#include "zvmaf/common/zvmaf_safe_numeric_cast_impl.h"
#include "zvmaf/common/zvmaf_string.h"

namespace zvmaf {
namespace {

// The way of the last transfer. None forces the next read or write through FlushActual before it
// starts.
constexpr int kDirectionNone = 0;
constexpr int kDirectionReading = 1;
constexpr int kDirectionWriting = 2;
// Try-again answers in a row before the loop says so (and goes on).
constexpr int kAgainReport = 128;

// Reports errno as it stands at the call. Open, FlushActual and Seek set errno to 0 before their
// system calls so that a leftover error is not printed.
void PrintSystemError() {
  std::fprintf(stderr, "%s\n", std::strerror(errno));
  std::fflush(stderr);
}

bool IsTryAgain(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// What a file of this type is to a reader of inputs, with the words that say why it is none.
FileIO::Kind KindOf(mode_t mode, const char** why) {
  *why = nullptr;
  // Disks are read like regular files; pipes and character devices may have no bytes yet and so
  // need WaitReadable. Folders and sockets are refused with the words in `why`, which stays null
  // for the two readable kinds.
  if (S_ISREG(mode) || S_ISBLK(mode)) return FileIO::Kind::kFile;
  if (S_ISFIFO(mode) || S_ISCHR(mode)) return FileIO::Kind::kStream;
  *why = S_ISDIR(mode) ? "Is a directory" : S_ISSOCK(mode) ? "Is a socket, not a regular file" : "Is not a regular file";
  return FileIO::Kind::kOther;
}

}  // namespace

// ---- OpenParams ------------------------------------------------------------------------------

FileIO::OpenParams::~OpenParams() {
  // Clearing the magic on the way out lets a later use of the dead object fail the same check.
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

void FileIO::OpenParams::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

// ---- PIMPL -----------------------------------------------------------------------------------

class FileIO::PIMPL : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = FileIO::MAGIC;

  ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
    // Closing is the last step, so dropping the object without a Close still releases the
    // descriptor and writes out what the stream had buffered.
    CloseActual();
  }

  Status Open(const OpenParams& params);
  void CloseActual();
  Status FlushActual();
  Status ReadActual(void* data, int64_t bytes, int64_t* bytesRead);
  Status WriteActual(const void* data, int64_t bytes, int64_t* bytesWritten);
  Status Seek(int64_t offset, int origin);
  int64_t GetPosition();
  Status VPrintf(const char* format, va_list args);

  Status WaitReadable(int64_t waitMS, int wakeFD);
  Status ReopenStream();

  OpenParams params_;
  // Before fdopen succeeds this descriptor is closed directly; afterwards `file_` owns it and
  // fclose closes both. Reads use the descriptor and writes the stream, so the two must be kept in
  // step by flushing.
  int fd_ = -1;
  std::string mode_;
  FILE* file_ = nullptr;
  // Tells FlushActual whether a failure matters, and tells reads and writes whether they must
  // flush first.
  int direction_ = kDirectionNone;
  // Determined by an open for reading only; an object opened for writing keeps kFile whatever its
  // path names.
  Kind kind_ = Kind::kFile;
  uint32_t magic_ = MAGIC;
};

// Checks the parameters, opens the descriptor, looks at what it got, then wraps it in a stream.
// Each failure path prints first and calls CloseActual after, because closing wipes the path that
// the message needs.
Status FileIO::PIMPL::Open(const OpenParams& params) {
  CloseActual();
  params_ = params;
  // The second test refuses a name that begins with a zero character: it is not empty as a string,
  // but the system call would see an empty path.
  if (params_.path.empty() || params_.path[0] == '\0') {
    if (params_.logErrors) ZVMAF_ERROR_PRINTF_IN("Open", "Invalid FileName.\n");
    CloseActual();
    return STATUS_INVALID_PARAMETERS;
  }
  std::string mode = "r";
  int flags = 0;
  switch (params_.ioMode) {
    case IOMODE_READ: flags = O_RDONLY; break;
    case IOMODE_WRITE: flags = O_WRONLY; mode = "w"; break;
    case IOMODE_READWRITE: flags = O_RDWR; mode = "r+"; break;
    default:
      ZVMAF_ERROR_PRINTF_IN("Open", "Invalid IOMode.\n");
      CloseActual();
      return STATUS_INVALID_PARAMETERS;
  }
  const bool writing = params_.ioMode != IOMODE_READ;
  // The creation rule counts only for writing modes; an open for reading never creates a missing
  // file.
  if (writing) {
    switch (params_.createMode) {
      case CREATEMODE_OPEN: flags |= O_CREAT; break;
      case CREATEMODE_APPEND:
        mode = params_.ioMode == IOMODE_WRITE ? "a" : "a+";
        // With O_APPEND the kernel puts each write at the current end of the file, wherever an
        // earlier Seek left the position.
        flags |= O_CREAT | O_APPEND;
        break;
      case CREATEMODE_TRUNCATE: flags |= O_CREAT | O_TRUNC; break;
      // O_EXCL together with O_CREAT makes the open fail when the name exists, so a success means
      // that this call created the file.
      case CREATEMODE_EXCLUSIVE: flags |= O_CREAT | O_EXCL; break;
      default:
        ZVMAF_ERROR_PRINTF_IN("Open", "Invalid CreateMode.\n");
        CloseActual();
        return STATUS_INVALID_PARAMETERS;
    }
  }
  mode += params_.binary ? "b" : "t";
  // Commit to disk on flush: what the mode text says, and what FlushActual does with fsync.
  mode += "c";
  if (params_.noInherit) flags |= O_CLOEXEC;

  // Used only when the open creates a file, and reduced by the process's umask: 0666 under a umask
  // of 022 gives 0644. Zero means not given and becomes 0600, which is access for the owner only.
  const mode_t permissions = params_.permissions != 0 ? static_cast<mode_t>(params_.permissions) : 0600;
  // A pipe's open for reading would wait for its writer, and no stop could end that wait; so
  // it is opened without waiting, and what it names is looked at before anything is read.
  if (!writing) flags |= O_NONBLOCK;
  errno = 0;
  fd_ = ::open(params_.path.c_str(), flags, permissions);
  if (fd_ == -1) {
    ZVMAF_ERROR_PRINTF_IN("Open", "Opening File '%s'.\n", params_.path.c_str());
    PrintSystemError();
    CloseActual();
    return STATUS_IO_ERROR;
  }
  if (!writing) {
    struct stat info {};
    const char* why = nullptr;
    // The descriptor is examined, not the path, so the answer is about the file really opened even
    // if the name has changed since. When fstat fails the input is treated as a plain file.
    kind_ = ::fstat(fd_, &info) == 0 ? KindOf(info.st_mode, &why) : Kind::kFile;
    if (kind_ == Kind::kOther) {
      ZVMAF_ERROR_PRINTF_IN("Open", "Opening File '%s': %s.\n", params_.path.c_str(), why);
      CloseActual();
      return STATUS_IO_ERROR;
    }
    // A file or a disk reads as it always did; a pipe or a device keeps its reads from
    // waiting, and WaitReadable waits for their bytes, or for the wake-up of a stop.
    if (kind_ == Kind::kFile) ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  }
  // The mode text is kept as written; the C library takes neither 't' nor our 'c' (glibc
  // reads 'c' as "no cancellation points"), so both stay out of what it is handed.
  std::string streamMode;
  // For example "rbc" becomes "rb", and "a+tc" becomes "a+".
  for (char c : mode) {
    if (c != 't' && c != 'c') streamMode += c;
  }
  mode_ = mode;
  errno = 0;
  // fdopen does not truncate, even for "w"; only O_TRUNC in the flags above empties the file.
  file_ = ::fdopen(fd_, streamMode.c_str());
  if (file_ == nullptr) {
    ZVMAF_ERROR_PRINTF_IN("Open", "FDOpening File='%s' Mode=%s.\n", params_.path.c_str(), mode_.c_str());
    PrintSystemError();
    CloseActual();
    return STATUS_IO_ERROR;
  }
  // Existing content is kept and overwritten from the start: writing 3 bytes to a file of 10
  // leaves its length at 10. Since this is a real seek, a target that cannot seek fails the open.
  if (writing && params_.createMode == CREATEMODE_OPEN) {
    const Status status = Seek(0, 0);
    if (status != STATUS_SUCCESS) {
      ZVMAF_ERROR_PRINTF_IN("Open", "Error '%s' Seeking Stream.\n", StatusToCString(status));
      CloseActual();
      return status;
    }
  }
  direction_ = kDirectionNone;
  return STATUS_SUCCESS;
}

// May be called in any state, also twice, since it does nothing to a descriptor of -1. It puts the
// fields back to their unopened values, but only after the messages that use them.
void FileIO::PIMPL::CloseActual() {
  if (file_ != nullptr) {
    ZVMAF_ASSERT(fd_ != -1);
    // fclose writes out the remaining buffer and closes the descriptor as well. Calling close on
    // the same number afterwards could hit a descriptor opened elsewhere in the meantime, hence
    // the else branch.
    if (std::fclose(file_) != 0 && params_.logErrors) {
      ZVMAF_ERROR_PRINTF_IN("CloseActual", "Closing FD=%d '%s'.\n", fd_, params_.path.c_str());
      PrintSystemError();
    }
  } else if (fd_ != -1) {
    if (::close(fd_) != 0 && params_.logErrors) {
      ZVMAF_ERROR_PRINTF_IN("CloseActual", "Closing FD=%d '%s'.\n", fd_, params_.path.c_str());
      PrintSystemError();
    }
  }
  fd_ = -1;
  file_ = nullptr;
  params_ = OpenParams();
  mode_.clear();
  direction_ = kDirectionNone;
  kind_ = Kind::kFile;
}

// Two steps in a fixed order: fflush hands the stream's buffer to the kernel, then fsync asks the
// kernel to put it on disk. The other way round the buffered bytes would miss the disk. Failures
// count only while the last transfer was a write, because a pipe, for one, refuses fsync.
Status FileIO::PIMPL::FlushActual() {
  ZVMAF_ASSERT(file_ != NULL);
  ZVMAF_ASSERT(fd_ != -1);
  const bool writing = direction_ == kDirectionWriting;
  Status status = STATUS_SUCCESS;
  errno = 0;
  // A failed fflush does not end the method: fsync still runs for what has already reached the
  // kernel, and the first failure is kept in `status`.
  if (std::fflush(file_) != 0 && writing) {
    ZVMAF_ERROR_PRINTF_IN("FlushActual", "Flushing FD=%d '%s'.\n", fd_, params_.path.c_str());
    PrintSystemError();
    status = STATUS_IO_ERROR;
  }
  errno = 0;
  if (::fsync(fd_) != 0 && writing) {
    ZVMAF_ERROR_PRINTF_IN("FlushActual", "Flushing FD=%d '%s'.\n", fd_, params_.path.c_str());
    PrintSystemError();
    return STATUS_IO_ERROR;
  }
  return status;
}

// Makes one successful read at most and may deliver fewer bytes than asked, so a caller that needs
// them all must loop on `bytesRead`. It goes past the stream's buffer straight to the descriptor.
Status FileIO::PIMPL::ReadActual(void* data, int64_t bytes, int64_t* bytesRead) {
  ZVMAF_ASSERT(data != NULL || bytes == 0);
  ZVMAF_ASSERT(fd_ != -1);
  ZVMAF_ASSERT(bytes >= 0 && static_cast<uint64_t>(bytes) <= SSIZE_MAX);  // "bytes <= SSIZE_MAX"
  if (bytesRead != nullptr) *bytesRead = 0;
  uint8_t scratch = 0;
  // A null pointer is allowed for a length of 0; the scratch byte gives read a valid address and
  // is never filled.
  if (data == nullptr) data = &scratch;
  // Bytes written earlier may still sit in the stream's buffer. They have to reach the file before
  // the descriptor reads, or the read would start at the wrong position and miss them.
  if (direction_ != kDirectionReading) {
    direction_ = kDirectionNone;
    const Status status = FlushActual();
    if (status != STATUS_SUCCESS) {
      ZVMAF_ERROR_PRINTF_IN("ReadActual", "Initializing/Transitioning to Read.\n");
      return status;
    }
    direction_ = kDirectionReading;
  }
  int againCount = 0;
  for (;;) {
    errno = 0;
    const ssize_t readResult = ::read(fd_, data, static_cast<size_t>(bytes));
    if (readResult > 0) {
      ZVMAF_ASSERT_TEXT(readResult <= static_cast<ssize_t>(bytes),
                        "readResult <= ::zvmaf::SafeNumericCast<ssize_t>(bytes)");
      if (bytesRead != nullptr) *bytesRead = readResult;
      return STATUS_SUCCESS;
    }
    // read answers 0 both at the end and for a request of 0 bytes; only a request for at least one
    // byte can tell the end.
    if (readResult == 0) return bytes > 0 ? STATUS_EOS : STATUS_SUCCESS;
    if (readResult < -1) {
      ZVMAF_ERROR_PRINTF_IN("ReadActual", "InvalidState.\n");
      ZVMAF_ASSERT_FAILED("readResult >= -1");
    }
    // A signal is handed to the caller instead of being retried here, so the caller can look at
    // its stop condition and then call again.
    if (errno == EINTR) return STATUS_INTERRUPTED;
    if (!IsTryAgain(errno)) return STATUS_IO_ERROR;
    // Nothing written into the pipe yet: the caller waits for it (WaitReadable).
    if (kind_ == Kind::kStream) return STATUS_TIMEDOUT;
    // The counter starts again after each message, so a read that keeps being refused reports once
    // in 128 tries.
    if (++againCount >= kAgainReport) {
      ZVMAF_ERROR_PRINTF_IN("ReadActual", "Excessive EAGAIN. Is Something Wrong?\n");
      againCount = 0;
    }
  }
}

// Success means that a read will not have to wait, not that bytes are there: the read may find the
// end. STATUS_INTERRUPTED means that `wakeFD` alone fired, STATUS_TIMEDOUT that the time ran out
// or a signal came. A negative `waitMS` waits without limit.
Status FileIO::PIMPL::WaitReadable(int64_t waitMS, int wakeFD) {
  ZVMAF_ASSERT(fd_ != -1);
  // Files and disks are not polled; their reads simply take as long as they take.
  if (kind_ != Kind::kStream) return STATUS_SUCCESS;
  pollfd entries[2] = {};
  entries[0].fd = fd_;
  entries[0].events = POLLIN;
  entries[1].fd = wakeFD;
  entries[1].events = POLLIN;
  // A pipe that never had a writer reports nothing, not its end: the wait goes on until one
  // writes, or writes nothing and goes (the end, which the read then gives).
  const int ready = ::poll(entries, wakeFD >= 0 ? 2 : 1, waitMS < 0 ? -1 : static_cast<int>(waitMS));
  // revents can also hold a hang-up or an error that was not asked for, and these count as ready
  // so that the read reports them. When input and wake-up arrive together the input wins.
  if (ready > 0) return entries[0].revents != 0 ? STATUS_SUCCESS : STATUS_INTERRUPTED;
  if (ready == 0 || errno == EINTR) return STATUS_TIMEDOUT;
  return STATUS_IO_ERROR;
}

// For a named pipe whose writers have gone: a fresh descriptor can wait for the next writer, while
// the held one keeps reporting its end. Other inputs answer STATUS_INVALID_STATE and stay as they
// are.
Status FileIO::PIMPL::ReopenStream() {
  ZVMAF_ASSERT(fd_ != -1);
  struct stat held {};
  if (kind_ != Kind::kStream || params_.ioMode != IOMODE_READ || ::fstat(fd_, &held) != 0 || !S_ISFIFO(held.st_mode)) {
    return STATUS_INVALID_STATE;
  }
  // Without O_NONBLOCK this open would wait for a writer while the object's mutex is held.
  // O_CLOEXEC is repeated because descriptor flags do not carry over from the old descriptor.
  const int flags = O_RDONLY | O_NONBLOCK | (params_.noInherit ? O_CLOEXEC : 0);
  const int fd = ::open(params_.path.c_str(), flags);
  struct stat info {};
  if (fd == -1 || ::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) {
    // What the path names now is no longer the pipe: the descriptor held stays, at its end.
    if (fd != -1) ::close(fd);
    return STATUS_IO_ERROR;
  }
  std::string streamMode;
  // Drops the same letters as Open, so the new stream gets the same mode as the first.
  for (char c : mode_) {
    if (c != 't' && c != 'c') streamMode += c;
  }
  FILE* file = ::fdopen(fd, streamMode.c_str());
  if (file == nullptr) {
    ::close(fd);
    return STATUS_IO_ERROR;
  }
  // The old stream is closed only now that the new one is complete, so every failure above leaves
  // the object as it was. This fclose also closes the old descriptor, after which `fd_` can be
  // replaced.
  std::fclose(file_);
  file_ = file;
  fd_ = fd;
  direction_ = kDirectionNone;
  return STATUS_SUCCESS;
}

// Success means that the bytes were accepted by the stream; they may still be in its buffer.
// Flush, or a call that flushes such as GetPosition, carries them on to the disk.
Status FileIO::PIMPL::WriteActual(const void* data, int64_t bytes, int64_t* bytesWritten) {
  ZVMAF_ASSERT(data != NULL || bytes == 0);
  ZVMAF_ASSERT(file_ != NULL);
  ZVMAF_ASSERT(bytes >= 0 && static_cast<uint64_t>(bytes) <= SSIZE_MAX);  // "bytes <= SSIZE_MAX"
  if (bytesWritten != nullptr) *bytesWritten = 0;
  if (direction_ != kDirectionWriting) {
    direction_ = kDirectionNone;
    const Status status = FlushActual();
    if (status != STATUS_SUCCESS) {
      ZVMAF_ERROR_PRINTF_IN("WriteActual", "Initializing/Transitioning to Write.\n");
      return status;
    }
    direction_ = kDirectionWriting;
  }
  // Writing one item of no bytes reports no item written; there is simply nothing to do.
  if (bytes == 0) return STATUS_SUCCESS;
  int againCount = 0;
  for (;;) {
    errno = 0;
    // The stream remembers an earlier error; it is cleared so that this attempt starts without it.
    std::clearerr(file_);
    // The whole block is passed as one item, so the answer is either 1 or 0. `bytesWritten` is
    // therefore the full length or 0, and does not tell how much of a failed block went out.
    if (std::fwrite(data, static_cast<size_t>(bytes), 1, file_) == 1) {
      if (bytesWritten != nullptr) *bytesWritten = bytes;
      return STATUS_SUCCESS;
    }
    const int error = errno;
    if (error == EINTR) return STATUS_INTERRUPTED;
    if (!IsTryAgain(error)) return STATUS_IO_ERROR;
    if (++againCount >= kAgainReport) {
      ZVMAF_ERROR_PRINTF_IN("WriteActual", "Excessive EAGAIN. Is Something Wrong?\n");
      againCount = 0;
    }
  }
}

// Flushes first, because the descriptor's position lags behind by whatever the stream still
// buffers. That includes an fsync, so asking after each small write is costly.
int64_t FileIO::PIMPL::GetPosition() {
  ZVMAF_ASSERT(fd_ != -1);
  if (FlushActual() != STATUS_SUCCESS) {
    ZVMAF_ERROR_PRINTF_IN("GetPosition", "Flushing Stream.\n");
  }
  off_t result = ::lseek(fd_, 0, SEEK_CUR);
  // Something without a position, such as a pipe, answers -1, and ftello gives -1 for it as well,
  // so the comparison below still holds.
  if (result < 0) result = -1;
  ZVMAF_ASSERT(file_ != NULL);
  const off_t streamPosition = ::ftello(file_);
  ZVMAF_ASSERT_TEXT(result == streamPosition, "result == ZVMAF_COMPAT_FUNC_ftell(file_)");
  return result;
}

// Moves the descriptor itself with the stream's buffer empty, so that the next read or write
// starts at the new place. On a failure it tries to put the position back to the one noted on
// entry.
Status FileIO::PIMPL::Seek(int64_t offset, int origin) {
  const int64_t position = GetPosition();
  ZVMAF_ASSERT(fd_ != -1);
  Status status = STATUS_SUCCESS;
  if (origin < 0 || origin > 2) {
    status = STATUS_INVALID_PARAMETERS;
  } else {
    status = FlushActual();
    if (status != STATUS_SUCCESS) {
      ZVMAF_ERROR_PRINTF_IN("Seek", "Flushing Stream.\n");
    } else {
      // The origins 0, 1 and 2 index this table as start, current position and end; the range test
      // above keeps other values out. An offset of -4 with origin 2 goes to 4 bytes before the
      // end.
      static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
      errno = 0;
      if (::lseek(fd_, offset, kWhence[origin]) >= 0) {
        FlushActual();
        return STATUS_SUCCESS;
      }
      ZVMAF_ERROR_PRINTF_IN("Seek", "Flushing FD=%d '%s'.\n", fd_, params_.path.c_str());
      PrintSystemError();
      status = STATUS_IO_ERROR;
    }
  }
  // Leave the file where it was.
  if (GetPosition() != position) {
    if (FlushActual() != STATUS_SUCCESS) ZVMAF_ERROR_PRINTF_IN("Seek", "Error Flushing File.\n");
    // The second GetPosition confirms the move, since a restore that did not land would leave
    // later transfers at an unknown place.
    if (::lseek(fd_, position, SEEK_SET) < 0 || GetPosition() != position) {
      ZVMAF_ERROR_PRINTF_IN("Seek", "Error Resetting File Posistion.\n");
      PrintSystemError();
    }
  }
  if (FlushActual() != STATUS_SUCCESS) ZVMAF_ERROR_PRINTF_IN("Seek", "Error Flushing File.\n");
  return status;
}

Status FileIO::PIMPL::VPrintf(const char* format, va_list args) {
  ZVMAF_ASSERT(file_ != NULL);
  // Checked here because vfprintf must not be given a null format.
  if (format == nullptr) return STATUS_NULL_POINTER_DEREFERENCE;
  std::clearerr(file_);
  errno = 0;
  if (std::vfprintf(file_, format, args) < 0) {
    const int error = errno;
    // Both a signal and a try-again answer come back as interrupted; how much of the text was
    // already taken is not told.
    return error == EINTR || IsTryAgain(error) ? STATUS_INTERRUPTED : STATUS_IO_ERROR;
  }
  return STATUS_SUCCESS;
}

// ---- FileIO ----------------------------------------------------------------------------------

FileIO::FileIO() { mutex_.ConstructorInit(); }

// The magic is checked again once the mutex is held, since another thread may have ended the
// object during the wait. The guard is released at the end of this body, before the mutex member
// itself is destroyed.
FileIO::~FileIO() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard lock(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  pimpl_.reset();
}

// `fileIO` receives the object before the open is tried, so after a failure it is not null but
// holds an unopened object. Callers must go by the status, not by the pointer; Open may be called
// on that object again.
Status FileIO::Create(SharedPointer<FileIO>& fileIO, const OpenParams& params) {
  fileIO.reset();
  SharedPointer<FileIO> newFileIO(new FileIO());
  fileIO = newFileIO;
  ZVMAF_ASSERT(newFileIO.Get() != NULL);
  return newFileIO->Open(params);
}

Status FileIO::CreateReader(SharedPointer<FileIO>& fileIO, const char* filename) {
  if (filename == nullptr) {
    fileIO.reset();
    ZVMAF_ERROR_PRINTF("filename is NULL.\n");
    return STATUS_NULL_POINTER_DEREFERENCE;
  }
  OpenParams params;
  params.path = filename;
  params.ioMode = IOMODE_READ;
  return Create(fileIO, params);
}

Status FileIO::CreateReader(SharedPointer<FileIO>& fileIO, const std::string& filename) {
  // Passing the C string means that a name with an embedded zero character is cut there.
  return CreateReader(fileIO, filename.c_str());
}

// Existing content is lost at once through CREATEMODE_TRUNCATE. The file is opened for reading as
// well, so what was written can be read back after a seek.
Status FileIO::CreateWriter(SharedPointer<FileIO>& fileIO, const char* filename) {
  if (filename == nullptr) {
    fileIO.reset();
    ZVMAF_ERROR_PRINTF("filename is NULL.\n");
    return STATUS_NULL_POINTER_DEREFERENCE;
  }
  OpenParams params;
  params.path = filename;
  params.ioMode = IOMODE_READWRITE;
  params.createMode = CREATEMODE_TRUNCATE;
  return Create(fileIO, params);
}

Status FileIO::CreateWriter(SharedPointer<FileIO>& fileIO, const std::string& filename) {
  return CreateWriter(fileIO, filename.c_str());
}

// The numbers pass through unchanged because SEEK_SET, SEEK_CUR and SEEK_END are 0, 1 and 2 on
// this system; -1 marks an unknown origin.
int FileIO::ToWhence(int origin) { return origin >= 0 && origin <= 2 ? origin : -1; }

// An empty answer means that the path can be read. The test really opens it, so permissions are
// covered too, and O_NONBLOCK keeps a pipe without a writer from holding the call. `kind` stays
// kMissing for most failed opens, also when the file exists but may not be read.
std::string FileIO::WhyNotReadable(const std::string& path, Kind* kind) {
  if (kind != nullptr) *kind = Kind::kMissing;
  errno = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat info {};
  if (fd < 0) {
    const int error = errno;
    // A socket has no open; what the path names is the better reason.
    if (error == ENXIO && ::stat(path.c_str(), &info) == 0) {
      const char* why = nullptr;
      const Kind found = KindOf(info.st_mode, &why);
      if (kind != nullptr) *kind = found;
      // ENXIO can also come from a device with nothing behind it. Its kind is a readable one and
      // `why` is null, so the system's own error text is used while `kind` still tells what was
      // found.
      if (why != nullptr) return why;
    }
    return std::strerror(error);
  }
  const char* why = nullptr;
  const Kind found = ::fstat(fd, &info) == 0 ? KindOf(info.st_mode, &why) : Kind::kFile;
  ::close(fd);
  if (kind != nullptr) *kind = found;
  return why != nullptr ? why : std::string();
}

Status FileIO::Open(const OpenParams& params) {
  Mutex::LockGuard lock(mutex_);
  // The inner object exists only while a file is open, which is what IsOpen and the other methods
  // test. So a failed open drops it again below, and an open object must be closed before it can
  // be reused.
  if (pimpl_.HasObject()) return STATUS_INVALID_REOPEN;
  pimpl_.reset(new PIMPL());
  ZVMAF_ASSERT(pimpl_.Get() != NULL);
  const Status status = pimpl_->Open(params);
  if (status != STATUS_SUCCESS) pimpl_.reset();
  return status;
}

bool FileIO::IsOpen() const {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard lock(mutex_);
  return pimpl_.HasObject();
}

Status FileIO::Close() {
  Mutex::LockGuard lock(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  // A failure while closing is at most printed and the answer is still success. A writer that must
  // know its data arrived calls Flush first and checks that status.
  pimpl_->CloseActual();
  pimpl_.reset();
  return STATUS_SUCCESS;
}

Status FileIO::Flush() {
  Mutex::LockGuard lock(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  return pimpl_->FlushActual();
}

Status FileIO::Read(void* data, int64_t bytes, int64_t* bytesRead) {
  Mutex::LockGuard lock(mutex_);
  // Set before the open test, so the count is defined even when the answer is STATUS_UNOPENED.
  if (bytesRead != nullptr) *bytesRead = 0;
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  return pimpl_->ReadActual(data, bytes, bytesRead);
}

Status FileIO::Read(void* data, uint64_t bytes, uint64_t* bytesRead) {
  int64_t count = 0;
  // A length above INT64_MAX turns negative in the cast and is caught by the range assertion in
  // ReadActual. The mutex is taken by the signed overload.
  const Status status = Read(data, static_cast<int64_t>(bytes), &count);
  if (bytesRead != nullptr) *bytesRead = static_cast<uint64_t>(count);
  return status;
}

Status FileIO::Read(char* data, int64_t bytes, int64_t* bytesRead) {
  return Read(static_cast<void*>(data), bytes, bytesRead);
}

Status FileIO::Write(const void* data, int64_t bytes, int64_t* bytesWritten) {
  Mutex::LockGuard lock(mutex_);
  if (bytesWritten != nullptr) *bytesWritten = 0;
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  return pimpl_->WriteActual(data, bytes, bytesWritten);
}

Status FileIO::Write(const void* data, uint64_t bytes, uint64_t* bytesWritten) {
  int64_t count = 0;
  const Status status = Write(data, static_cast<int64_t>(bytes), &count);
  if (bytesWritten != nullptr) *bytesWritten = static_cast<uint64_t>(count);
  return status;
}

Status FileIO::Write(const char* data, int64_t bytes, int64_t* bytesWritten) {
  return Write(static_cast<const void*>(data), bytes, bytesWritten);
}

Status FileIO::WriteLocked(const void* data, uint64_t bytes, uint64_t* bytesWritten) {
  // Write takes the mutex itself, so the caller is not expected to hold it.
  return Write(data, bytes, bytesWritten);
}

Status FileIO::Seek(int64_t offset, int origin) {
  Mutex::LockGuard lock(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  return pimpl_->Seek(offset, origin);
}

int64_t FileIO::GetPosition() {
  Mutex::LockGuard lock(mutex_);
  // The same -1 also stands for an open input without a position, so it does not prove that the
  // file is closed.
  if (!pimpl_.HasObject()) return -1;
  return pimpl_->GetPosition();
}

FileIO::Kind FileIO::GetKind() {
  Mutex::LockGuard lock(mutex_);
  return pimpl_.HasObject() ? pimpl_->kind_ : Kind::kMissing;
}

Status FileIO::WaitReadable(int64_t waitMS, int wakeFD) {
  Mutex::LockGuard lock(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  // The mutex stays held for the whole wait, so a Close or Read from another thread blocks until
  // it ends. Writing to `wakeFD` is the way to end it early.
  return pimpl_->WaitReadable(waitMS, wakeFD);
}

Status FileIO::ReopenStream() {
  Mutex::LockGuard lock(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  return pimpl_->ReopenStream();
}

std::string FileIO::GetPath() {
  Mutex::LockGuard lock(mutex_);
  if (!pimpl_.HasObject()) return std::string();
  // Returns a copy made under the mutex, which stays valid after a Close.
  return pimpl_->params_.path;
}

Status FileIO::Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // A null format is passed on and refused by the inner VPrintf. The argument list is used once
  // and must not be read again after this call.
  const Status status = VPrintf(format, args);
  va_end(args);
  return status;
}

Status FileIO::VPrintf(const char* format, va_list args) {
  Mutex::LockGuard lock(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  return pimpl_->VPrintf(format, args);
}

}  // namespace zvmaf

// ---- self-check ------------------------------------------------------------------------------

namespace zvmaf {
namespace {

// The record header of the self-check's test file.
struct TestFileIOPacketHeader {
  // The same mark stands at both ends of the header, so a read that starts at the wrong place is
  // likely to be noticed.
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('PACK');
  uint32_t magic = MAGIC;
  uint32_t index = 0;
  uint32_t size = 0;
  uint32_t magic2 = MAGIC;

  bool operator==(const TestFileIOPacketHeader& other) const {
    return magic == other.magic && index == other.index && size == other.size && magic2 == other.magic2;
  }
};

constexpr size_t kTestRecords = 4;

void Say(bool verbose, const char* format, const char* text = "") {
  if (!verbose) return;
  // Formats without a place for `text` are allowed, since printf ignores surplus arguments.
  std::printf(format, text);
  std::fflush(stdout);
}

std::string TestPayload(size_t index) {
  proto::FileInfo info;
  std::string name;
  String::SetF(name, "Packet%lu", static_cast<unsigned long>(index));
  // The name grows with the index, "Packet0" then "Packet1!" up to "Packet3!!!", so the records
  // differ in length and a wrong size would shift everything after it.
  name.append(index, '!');
  info.set_relative_path(name);
  return info.SerializeAsString();
}

// Reads the records back from the current position; the payload of each must decode to its
// name. Then one more byte must be the end of the file.
bool ReadTestRecords(FileIO& file, bool verbose) {
  for (size_t i = 0; i < kTestRecords; ++i) {
    TestFileIOPacketHeader header;
    int64_t count = 0;
    // Read may deliver less than asked, so the count is checked as well as the status.
    if (file.Read(&header, static_cast<int64_t>(sizeof(header)), &count) != STATUS_SUCCESS ||
        count != static_cast<int64_t>(sizeof(header))) {
      Say(verbose, "UnExpected Failure Reading Record.\n");
      return false;
    }
    const std::string expected = TestPayload(i);
    TestFileIOPacketHeader written;
    written.index = static_cast<uint32_t>(i);
    written.size = SafeNumericCast<uint32_t>(expected.size());
    // The header is compared with one built from the index, which proves the order of the records
    // as well as the size used for the next read.
    if (!(header == written)) {
      Say(verbose, "UnExpected Read Data Packet Header.\n");
      return false;
    }
    char payload[1024];
    const size_t readBufferSize = sizeof(payload);
    ZVMAF_ASSERT(readBufferSize >= header.size);
    if (file.Read(payload, static_cast<int64_t>(header.size), &count) != STATUS_SUCCESS ||
        count != static_cast<int64_t>(header.size)) {
      Say(verbose, "UnExpected Failure Reading Record.\n");
      return false;
    }
    if (std::string(payload, header.size) != expected) {
      if (verbose) {
        std::printf("UnExpected Read Data i=%zu Index=%u Size=%u.\n", i, header.index, header.size);
      }
      return false;
    }
    proto::FileInfo tFileInfo;
    proto::FileInfo fileInfo;
    tFileInfo.ParseFromArray(payload, static_cast<int>(header.size));
    fileInfo.ParseFromString(expected);
    ZVMAF_ASSERT(tFileInfo.relative_path() == fileInfo.relative_path());
  }
  char byte = 0;
  int64_t count = 0;
  // A plain success here would mean that the file holds more than the records written.
  if (file.Read(&byte, 1, &count) != STATUS_EOS) {
    Say(verbose, "UnExpected Read Data.\n");
    return false;
  }
  return true;
}

}  // namespace

bool FileIO::RunUnitTests(bool verbose) {
  std::string path;
  if (!File::GetUniquePath(path, "zvmaf-temp-", "%%%%-%%%%-%%%%-%%%%", true)) {
    Say(verbose, "Error Obtaining Unique Path.\n");
    return false;
  }
  bool ok = true;
  if (verbose) {
    Say(verbose, "Attempting to Open File without Name ... ");
    SharedPointer<FileIO> nameless;
    OpenParams params;
    params.logErrors = false;
    if (Create(nameless, params) != STATUS_SUCCESS) {
      Say(verbose, "Failed as Expected.\n");
    } else {
      Say(verbose, "Unexpectedly Succeeded.\n");
      ok = false;
    }
  }
  OpenParams params;
  params.path = path;
  params.ioMode = IOMODE_READWRITE;
  params.createMode = CREATEMODE_EXCLUSIVE;
  Say(verbose, "Attempting to Exclusively Open Temporary File '%s' ... ", path.c_str());
  SharedPointer<FileIO> file;
  const Status opened = Create(file, params);
  if (opened != STATUS_SUCCESS) {
    Say(verbose, "Failed '%s'.\n", StatusToCString(opened));
    return false;
  }
  Say(verbose, "Success.\n");
  SharedPointer<FileIO> reader;
  // A loop that runs once, so that each failed step can break out to the closing and removal below
  // instead of leaving the temporary file behind.
  do {
    Say(verbose, "Attempting to ReOpen Exclusive File ... ");
    SharedPointer<FileIO> second;
    OpenParams quiet = params;
    quiet.logErrors = false;
    // The name exists since the first open, so the exclusive rule has to refuse it.
    if (Create(second, quiet) == STATUS_SUCCESS) {
      Say(verbose, "Unexpectedly Succeeded.\n");
      ok = false;
      break;
    }
    Say(verbose, "Failed as Expected.\n");

    Say(verbose, "Attempting to get fileInfo for '%s'.\n", path.c_str());
    proto::FileInfo info;
    if (!File::GetFileInfo(info, path)) {
      Say(verbose, "Failed.\n");
      ok = false;
      break;
    }
    Say(verbose, "Success.\n%s", File::ToString(info).c_str());
    if (file->GetPosition() != 0) {
      Say(verbose, "UnExpected File Position.\n");
      ok = false;
      break;
    }

    int64_t position = 0;
    for (size_t i = 0; i < kTestRecords && ok; ++i) {
      const std::string payload = TestPayload(i);
      // SerializeAsString gives an empty string on failure, and a valid record is not empty
      // because its name is set.
      if (payload.empty()) {
        Say(verbose, "Failed Serializing Protobuf Message. '%s'\n", "FileInfo");
        ok = false;
        break;
      }
      TestFileIOPacketHeader header;
      header.index = static_cast<uint32_t>(i);
      header.size = SafeNumericCast<uint32_t>(payload.size());
      if (file->Write(&header, static_cast<int64_t>(sizeof(header))) != STATUS_SUCCESS ||
          file->Write(payload.data(), static_cast<int64_t>(payload.size())) != STATUS_SUCCESS) {
        Say(verbose, "UnExpected Failure Writing Record.\n");
        ok = false;
        break;
      }
      // Each record adds the 16 bytes of its header, four 32-bit numbers, and its payload.
      const int64_t expected = position + static_cast<int64_t>(sizeof(header) + payload.size());
      // GetPosition also flushes, so the records are in the file before the later reads and before
      // the second object opens it.
      position = file->GetPosition();
      if (position != expected) {
        Say(verbose, "UnExpected File Position.\n");
        ok = false;
      }
    }
    if (!ok) break;

    if (file->SeekStart() != STATUS_SUCCESS || file->GetPosition() != 0) {
      Say(verbose, "UnExpected Seek Result.\n");
      ok = false;
      break;
    }
    if (!ReadTestRecords(*file, verbose)) {
      ok = false;
      break;
    }

    // Only the path is set; everything else is left to the defaults of OpenParams.
    OpenParams readParams;
    readParams.path = path;
    const Status reopened = Create(reader, readParams);
    if (reopened != STATUS_SUCCESS) {
      Say(verbose, "UnExpected Open Failure. '%s'.\n", StatusToCString(reopened));
      ok = false;
      break;
    }
    if (!ReadTestRecords(*reader, verbose)) {
      ok = false;
      break;
    }
    if (!File::GetFileInfo(info, path)) {
      Say(verbose, "UnExpected GetFileInfo Failure.\n");
      ok = false;
      break;
    }
    // `position` still holds the place after the last record, which must be the size of the file.
    if (info.size() != position) {
      if (verbose) {
        std::printf("UnExpected Size Size=%lld Expected=%lld.\n", static_cast<long long>(info.size()),
                    static_cast<long long>(position));
      }
      ok = false;
    }
  } while (false);

  file->Close();
  // `reader` is still null when a step before its creation failed.
  if (reader.HasObject()) reader->Close();
  Say(verbose, "Attempting to Remove Temporary File '%s' ... ", path.c_str());
  if (File::Remove(path.c_str())) {
    Say(verbose, "Success.\n");
  } else {
    Say(verbose, "Failed.\n");
    ok = false;
  }
  Say(verbose, ok ? "ZVMAF::FILEIO Unit Tests. Success.\n" : "ZVMAF::FILEIO Unit Tests. Failure.\n");
  return ok;
}

}  // namespace zvmaf
