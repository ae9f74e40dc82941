/*
 * Wraps descriptor, stream, string, number, formatting and environment calls so that errno and
 * results follow one convention. Descriptor and stream wrappers zero errno just before the
 * platform call, while number parsing and formatting save the caller's errno and put it back. The
 * variadic formatters hand over to their va_list forms, and VASPrintf measures and then writes
 * through VSNPrintf. The locking opens go through OpenSetCloseOnExecActual to RecordLock. GetEnv,
 * SetEnv and UnsetEnv each hold the one process-wide compatibility lock for the length of the
 * call.
 */
#include "zvmaf/common/zvmaf_compat.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "zvmaf/common/zvmaf_ascii.h"
#include "zvmaf/common/zvmaf_debug.h"

namespace zvmaf {
namespace Compat {

namespace {

constexpr int kDefaultMode = 0600;
// F_SETPIPE_SZ rounds the request up to at least one page, so a system with larger pages ends up
// with a bigger buffer than this.
constexpr int kPipeBufferSize = 4096;
// The range may reach past the end of the file, so even an empty file can be locked. The lock is
// advisory: it stops other lockers, not reads or writes.
constexpr off_t kRecordLockLength = 10;
constexpr size_t kScratchStep = 32768;
// A formatter that still fails with this much room fails for another reason (an invalid
// conversion, a wide character with no multibyte form) and more room will not help.
constexpr int kScratchAttempts = 4;

// Sets or clears the lock according to type. F_OFD_SETLK does not wait, so a lock held through
// another open of the file gives -1 at once, with the reason left in errno.
int RecordLock(int fd, short type) {
  if (fd < 0) {
    return -1;
  }
  struct flock fl;
  std::memset(&fl, 0, sizeof(fl));
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = kRecordLockLength;
  fl.l_pid = 0;  // Required to be 0 for open-file-description locks.
  return fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 0 : -1;
}

// The returned pointer may point into buf, so it must be used while buf is still alive; reading
// buf itself could miss the text.
const char* ErrnoText(int error, char* buf, size_t size) {
  // The GNU strerror_r may return a static text instead of filling buf.
  return strerror_r(error, buf, size);
}

// Runs a strtoul-family conversion and keeps the caller's errno unless the conversion
// itself reports a range error.
template <typename F>
auto ConvertKeepingErrno(F convert) {
  // Zeroing errno first lets the conversion tell its own ERANGE from one the caller already had.
  // Any other error the conversion sets is dropped in favour of the saved value.
  const int saved = errno;
  errno = 0;
  auto value = convert();
  const int error = errno;
  errno = (error == ERANGE) ? ERANGE : saved;
  return value;
}

// Parses up to the first NUL, since convert sees only c_str(). For " 42xyz" in base 10 the value
// is 42 and *index becomes 3, the leading space included. With no digits, *index is 0.
template <typename R, typename F>
R ConvertString(const std::string& text, size_t* index, F convert) {
  const char* start = text.c_str();
  char* end = nullptr;
  R value = convert(start, &end);
  // end is still null if the conversion never stored a position, and that case counts as nothing
  // consumed.
  if (index != nullptr) {
    *index = (end != nullptr) ? static_cast<size_t>(end - start) : 0;
  }
  return value;
}

}  // namespace

namespace {

::zvmaf::Mutex* NewProcessLock() {
  // Allocated on the heap and never deleted, which is what keeps the lock usable while static
  // destructors run.
  auto* lock = new ::zvmaf::Mutex;
  lock->ConstructorInit();
  return lock;
}

}  // namespace

::zvmaf::Mutex& CompatibilityLock() {
  // The initialiser of a function-local static runs once even when several threads arrive
  // together, so they all get the same lock.
  static ::zvmaf::Mutex* lock = NewProcessLock();
  return *lock;
}

::zvmaf::Mutex& EnvironmentLock() {
  static ::zvmaf::Mutex* lock = NewProcessLock();
  return *lock;
}

// Base classes are built in declaration order: the static-construction check comes first, then
// LockGuard with the compatibility lock, and only then magic_ and ConstructorInit.
Mutex::Mutex() : LockGuard(CompatibilityLock(), true, -1), magic_(MAGIC) { ConstructorInit(); }

void Mutex::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ZVMAF_ASSERT(::zvmaf::StaticConstructorsFinished());
}

// This body runs before the LockGuard base is destroyed, so magic_ is checked and cleared ahead of
// the guard's own destructor.
Mutex::~Mutex() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

// Code that needs both locks must create this holder first. Calling GetEnv or SetEnv while it is
// held keeps to that order, as they take the compatibility lock inside.
EnvMutex::EnvMutex() : LockGuard(EnvironmentLock(), true, -1), magic_(MAGIC) { ConstructorInit(); }

void EnvMutex::ConstructorInit() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

EnvMutex::~EnvMutex() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

// ---- Descriptors and files ----

int UMask(int mask) {
  errno = 0;
  return static_cast<int>(umask(static_cast<mode_t>(mask)));
}

int Open(const char* path, int flags) { return Open(path, flags, kDefaultMode); }

int Open(const char* path, int flags, int mode) {
  errno = 0;
  // The mode matters only when the call creates a file, and the process umask still removes bits
  // from it: 0666 under a umask of 022 gives 0644.
  return open(path, flags, static_cast<mode_t>(mode == 0 ? kDefaultMode : mode));
}

int Close(int fd) {
  errno = 0;
  return close(fd);
}

int CloseUnlock(int fd) {
  // Unlocking explicitly matters when the descriptor was duplicated, for instance by fork: the
  // lock belongs to the shared open file description, and closing one copy would leave it in
  // place.
  if (fd >= 0) {
    (void)UnlockFile(fd);
  }
  errno = 0;
  return close(fd);
}

// A negative count would reach the system as an enormous one and let it write past the
// caller's buffer; it is refused as an invalid argument instead.
int Read(int fd, void* buf, int count) {
  errno = 0;
  if (count < 0) {
    errno = EINVAL;
    return -1;
  }
  // The result never exceeds count, so it fits an int. It may be smaller than count, and 0 means
  // end of file for a non-zero count.
  return static_cast<int>(read(fd, buf, static_cast<size_t>(count)));
}

int Write(int fd, const void* data, int count) {
  errno = 0;
  if (count < 0) {
    errno = EINVAL;
    return -1;
  }
  // A short write is possible, so callers that need everything written must continue from the
  // returned count.
  return static_cast<int>(write(fd, data, static_cast<size_t>(count)));
}

int64_t LSeek(int fd, int64_t offset, int whence) {
  errno = 0;
  return lseek(fd, static_cast<off_t>(offset), whence);
}

int FTruncate(int fd, int64_t length) {
  errno = 0;
  return ftruncate(fd, static_cast<off_t>(length));
}

int Commit(int fd) {
  errno = 0;
  return fsync(fd);
}

int Unlink(const char* path) {
  errno = 0;
  return unlink(path);
}

int Pipe(int fds[2], int /*textMode*/) {
  errno = 0;
  const int result = pipe(fds);
  if (result == 0) {
    // A smaller buffer than the kernel's default keeps writers from running far ahead of
    // their readers; a refusal leaves the default, which is harmless.
    (void)fcntl(fds[1], F_SETPIPE_SZ, kPipeBufferSize);
    // A refused resize would leave its error in errno although the pipe itself was created.
    errno = 0;
  }
  return result;
}

int IsATTY(int fd) {
  errno = 0;
  // 0 covers both a descriptor that is no terminal (ENOTTY) and an invalid one (EBADF); errno
  // tells them apart.
  return isatty(fd);
}

int FileNo(FILE* stream) {
  errno = 0;
  return fileno(stream);
}

FILE* FDOpen(int fd, const char* mode) {
  errno = 0;
  return fdopen(fd, mode);
}

FILE* FOpen(const char* path, const char* mode) {
  errno = 0;
  return fopen(path, mode);
}

int FClose(FILE* stream) {
  errno = 0;
  return fclose(stream);
}

int FFlush(FILE* stream) {
  errno = 0;
  return fflush(stream);
}

int FSeek(FILE* stream, int64_t offset, int whence) {
  errno = 0;
  return fseeko(stream, static_cast<off_t>(offset), whence);
}

int64_t FTell(FILE* stream) {
  errno = 0;
  return ftello(stream);
}

// The seek clears the end-of-file mark but, unlike the C rewind, not the error mark; ClearErr does
// that.
int Rewind(FILE* stream) { return FSeek(stream, 0, SEEK_SET); }

void ClearErr(FILE* stream) {
  errno = 0;
  clearerr(stream);
}

int FEOF(FILE* stream) {
  errno = 0;
  return feof(stream);
}

size_t FRead(void* buf, size_t size, size_t count, FILE* stream) {
  errno = 0;
  // Counts whole items, not bytes. A result below count means end of file or an error, which FEOF
  // and FError distinguish.
  return fread(buf, size, count, stream);
}

size_t FWrite(const void* data, size_t size, size_t count, FILE* stream) {
  errno = 0;
  return fwrite(data, size, count, stream);
}

int FError(FILE* stream) {
  errno = 0;
  return ferror(stream);
}

FILE* POpen(const char* command, const char* mode) {
  errno = 0;
  return popen(command, mode);
}

int PClose(FILE* stream) {
  errno = 0;
  // On success this is the child's wait status, not its plain exit code, so it needs WIFEXITED and
  // WEXITSTATUS. The stream must come from POpen.
  return pclose(stream);
}

int Sync() {
  errno = 0;
  sync();
  return 0;
}

// A write lock needs a descriptor opened for writing; on a read-only one the request fails. The
// locking opens therefore need O_WRONLY or O_RDWR in their flags.
int LockFile(int fd) { return RecordLock(fd, F_WRLCK); }

int UnlockFile(int fd) { return RecordLock(fd, F_UNLCK); }

int OpenSetCloseOnExecActual(const char* path, int flags, const int* mode, bool lock) {
  if (path == nullptr || path[0] == '\0') {
    ZVMAF_ERROR_PRINTF("NULL Pointer Dereference.\n");
    return -1;
  }
  errno = 0;
  // The overloads without a mode pass a null pointer, which selects the same default as a mode of
  // 0.
  const int permission = (mode != nullptr && *mode != 0) ? *mode : kDefaultMode;
  // Setting O_CLOEXEC within open leaves no moment in which another thread could fork and exec
  // with the descriptor still inheritable.
  const int fd = open(path, flags | O_CLOEXEC, static_cast<mode_t>(permission));
  if (fd < 0) {
    return -1;
  }
  if (!lock) {
    return fd;
  }
  if (LockFile(fd) == 0) {
    return fd;
  }
  char text[256];
  ZVMAF_ERROR_PRINTF("Locking File '%s'. %s\n", path, ErrnoText(errno, text, sizeof(text)));
  (void)Close(fd);
  return -1;
}

int OpenSetCloseOnExec(const char* path, int flags) {
  return OpenSetCloseOnExecActual(path, flags, nullptr, false);
}

int OpenSetCloseOnExec(const char* path, int flags, int mode) {
  return OpenSetCloseOnExecActual(path, flags, &mode, false);
}

int OpenSetCloseOnExecLock(const char* path, int flags) {
  return OpenSetCloseOnExecActual(path, flags, nullptr, true);
}

int OpenSetCloseOnExecLock(const char* path, int flags, int mode) {
  return OpenSetCloseOnExecActual(path, flags, &mode, true);
}

// ---- Strings and memory ----

int StrCaseCmp(const char* a, const char* b) { return Ascii::CaseCompare(a, b); }

int StrNCaseCmp(const char* a, const char* b, size_t n) { return Ascii::CaseCompare(a, b, n); }

// The text needs no terminator within max bytes: "abc" gives 2 for a max of 2 and 3 for a max of
// 10.
size_t StrNLen(const char* text, size_t max) {
  const void* nul = std::memchr(text, '\0', max);
  return nul == nullptr ? max : static_cast<size_t>(static_cast<const char*>(nul) - text);
}

size_t StrNLenLoop(const char* text, size_t max) {
  size_t n = 0;
  while (n < max && text[n] != '\0') {
    ++n;
  }
  return n;
}

// Cuts tokens in place by writing a NUL over the delimiter, so text must be writable. Runs of
// delimiters yield no empty tokens: "a,,b" split on "," gives "a", then "b", then null. *save
// holds the resume point between calls.
char* StrTokR(char* text, const char* delimiters, char** save) {
  if (text == nullptr) {
    text = *save;
    if (text == nullptr) {
      return nullptr;
    }
  }
  text += std::strspn(text, delimiters);
  if (*text == '\0') {
    return nullptr;
  }
  char* token = text;
  text += std::strcspn(text, delimiters);
  if (*text != '\0') {
    *text = '\0';
    *save = text + 1;
  } else {
    *save = text;
  }
  return token;
}

void* MemCpy(void* dst, const void* src, size_t n) { return std::memcpy(dst, src, n); }

void* MemMove(void* dst, const void* src, size_t n) { return std::memmove(dst, src, n); }

// Does not terminate dst when src has n or more characters; a shorter src is padded with NULs up
// to n.
char* StrNCpy(char* dst, const char* src, size_t n) { return std::strncpy(dst, src, n); }

// ---- Numbers from text ----

int32_t StrToL(const char* text, char** end, int base) {
  return ConvertKeepingErrno([&]() -> int32_t {
    const long value = std::strtol(text, end, base);
    // long is wider than 32 bits on 64-bit Linux, so strtol accepts values that must be clamped
    // here: "3000000000" gives 2147483647 with ERANGE.
    if (value > INT32_MAX) {
      errno = ERANGE;
      return INT32_MAX;
    }
    if (value < INT32_MIN) {
      errno = ERANGE;
      return INT32_MIN;
    }
    return static_cast<int32_t>(value);
  });
}

uint32_t StrToUL(const char* text, char** end, int base) {
  return ConvertKeepingErrno([&]() -> uint32_t {
    const unsigned long value = std::strtoul(text, end, base);
    // Reliable only because ConvertKeepingErrno zeroed errno before this lambda ran.
    if (errno == ERANGE) {
      return UINT32_MAX;
    }
    // Like strtoul, a leading minus negates the magnitude in the unsigned type; only the
    // magnitude has to fit 32 bits.
    const char* p = text;
    // Skips the same white space strtoul skips, space and tab through carriage return, to reach
    // the sign.
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) {
      ++p;
    }
    const bool negative = (*p == '-');
    // "-1" comes back from strtoul as the largest unsigned long; negating it gives magnitude 1,
    // which fits, so the result is 4294967295 without an error. "4294967296" has too large a
    // magnitude and is clamped with ERANGE.
    const unsigned long magnitude = negative ? (0UL - value) : value;
    if (magnitude > UINT32_MAX) {
      errno = ERANGE;
      return UINT32_MAX;
    }
    return static_cast<uint32_t>(value);
  });
}

int64_t StrToLL(const char* text, char** end, int base) { return std::strtoll(text, end, base); }

uint64_t StrToULL(const char* text, char** end, int base) {
  return std::strtoull(text, end, base);
}

int64_t StrToI64(const char* text, char** end, int base) { return std::strtoll(text, end, base); }

uint64_t StrToUI64(const char* text, char** end, int base) {
  return std::strtoull(text, end, base);
}

int32_t StrToL(const std::string& text, size_t* index, int base) {
  return ConvertString<int32_t>(text, index,
                                [&](const char* s, char** e) { return StrToL(s, e, base); });
}

uint32_t StrToUL(const std::string& text, size_t* index, int base) {
  return ConvertString<uint32_t>(text, index,
                                 [&](const char* s, char** e) { return StrToUL(s, e, base); });
}

int64_t StrToLL(const std::string& text, size_t* index, int base) {
  return ConvertString<int64_t>(text, index,
                                [&](const char* s, char** e) { return StrToLL(s, e, base); });
}

uint64_t StrToULL(const std::string& text, size_t* index, int base) {
  return ConvertString<uint64_t>(text, index,
                                 [&](const char* s, char** e) { return StrToULL(s, e, base); });
}

int64_t StrToI64(const std::string& text, size_t* index, int base) {
  return ConvertString<int64_t>(text, index,
                                [&](const char* s, char** e) { return StrToI64(s, e, base); });
}

uint64_t StrToUI64(const std::string& text, size_t* index, int base) {
  return ConvertString<uint64_t>(
      text, index, [&](const char* s, char** e) { return StrToUI64(s, e, base); });
}

// ---- Formatted text ----

int VSNPrintf(char* buf, size_t size, const char* format, va_list args) {
  if (format == nullptr) {
    ZVMAF_ASSERT_FAILED("format != NULL");
  }
  const int saved = errno;
  int result;
  va_list copy;
  // Each formatting pass consumes its va_list, so every pass works on a fresh copy and args stays
  // usable for the retries below.
  va_copy(copy, args);
  if (buf != nullptr && size > 0) {
    // Terminated before formatting too, so a failure that writes nothing leaves an empty string
    // rather than old contents. With size 4, "abcdef" leaves "abc" and returns 6.
    buf[0] = '\0';
    result = std::vsnprintf(buf, size, format, copy);
    buf[size - 1] = '\0';
  } else {
    result = std::vsnprintf(nullptr, 0, format, copy);
  }
  va_end(copy);

  if (result < 0) {
    // The formatter failed outright; measure in a scratch buffer in case the failure was a
    // matter of room. The caller's buffer keeps what it got, terminated.
    char* overflowBuffer = nullptr;
    size_t overflowBufferSize = 0;
    // Tries buffers of 32768, 65536, 98304 and 131072 bytes, stopping at the first success. Only
    // the length is kept; the scratch text is thrown away.
    for (int attempt = 0; attempt < kScratchAttempts && result < 0; ++attempt) {
      const size_t addBufferSize = kScratchStep;
      if (!(overflowBufferSize + addBufferSize > overflowBufferSize)) {
        ZVMAF_ASSERT_FAILED("overflowBufferSize + addBufferSize > overflowBufferSize");
      }
      overflowBufferSize += addBufferSize;
      char* grown = static_cast<char*>(std::realloc(overflowBuffer, overflowBufferSize));
      if (grown == nullptr) {
        // A failed realloc leaves the old block allocated, so it is released before the abort.
        std::free(overflowBuffer);
        ZVMAF_ASSERT_FAILED("overflowBuffer != NULL");
      }
      overflowBuffer = grown;
      va_copy(copy, args);
      result = std::vsnprintf(overflowBuffer, overflowBufferSize, format, copy);
      va_end(copy);
    }
    std::free(overflowBuffer);
    if (result < 0) {
      result = -1;
    }
  }
  errno = saved;
  return result;
}

int SNPrintf(char* buf, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = VSNPrintf(buf, size, format, args);
  va_end(args);
  return result;
}

int VSPrintf(char* buf, const char* format, va_list args) {
  if (format == nullptr) {
    ZVMAF_ASSERT_FAILED("format != NULL");
  }
  const int saved = errno;
  const int result = std::vsprintf(buf, format, args);
  errno = saved;
  return result;
}

int SPrintf(char* buf, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = VSPrintf(buf, format, args);
  va_end(args);
  return result;
}

int VFPrintf(FILE* stream, const char* format, va_list args) {
  if (format == nullptr) {
    ZVMAF_ASSERT_FAILED("format != NULL");
  }
  const int saved = errno;
  // Stream locks are recursive, so vfprintf can take the same lock again inside without blocking
  // itself.
  flockfile(stream);
  const int result = std::vfprintf(stream, format, args);
  funlockfile(stream);
  errno = saved;
  return result;
}

int FPrintf(FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = VFPrintf(stream, format, args);
  va_end(args);
  return result;
}

int VASPrintf(char** out, const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  // First pass only measures; the second, below, writes into a buffer of exactly that length plus
  // the terminator.
  const int n = VSNPrintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) {
    return -1;
  }
  // n + 1 wraps to a non-positive size for the longest texts, which are refused.
  const int32_t allocation = static_cast<int32_t>(static_cast<uint32_t>(n) + 1U);
  // A length of 2147483647 turns into -2147483648 after the unsigned addition and is refused here.
  if (allocation <= 0) {
    return -1;
  }
  char* buffer = static_cast<char*>(std::malloc(static_cast<size_t>(allocation)));
  if (buffer == nullptr) {
    return -1;
  }
  va_copy(copy, args);
  const int written = VSNPrintf(buffer, static_cast<size_t>(allocation), format, copy);
  va_end(copy);
  // The lengths differ if an argument's text changed between the two passes; the buffer might then
  // hold cut text, so it is dropped.
  if (written != n) {
    std::free(buffer);
    return -1;
  }
  if (out != nullptr) {
    *out = buffer;
  } else {
    std::free(buffer);
  }
  return n;
}

int ASPrintf(char** out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = VASPrintf(out, format, args);
  va_end(args);
  return result;
}

// ---- Environment ----

const char* GetEnv(const char* name) {
  // Taken before the lookup so that no SetEnv or UnsetEnv can alter the environment block during
  // it.
  Mutex lock;
  if (name == nullptr) {
    return nullptr;
  }
  return std::getenv(name);
}

namespace {

bool IsValidEnvName(const char* name) {
  return name != nullptr && name[0] != '\0' && std::strchr(name, '=') == nullptr;
}

// setenv and unsetenv copy what they are given, so nothing of the caller's stays in the
// environment block. The caller holds the compatibility lock.
int SetEnvLocked(const char* name, const char* value, int overwrite) {
  if (!IsValidEnvName(name)) {
    errno = EINVAL;
    return -1;
  }
  // Unlike setenv, which reports success when it leaves an existing variable alone, this fails.
  // The lock is held across the test and the change, so no other call of this layer can set the
  // name in between.
  if (overwrite == 0 && std::getenv(name) != nullptr) {
    errno = EINVAL;
    return -1;
  }
  errno = 0;
  if (value == nullptr || value[0] == '\0') {
    // Removing a variable that is not set also succeeds with 0.
    return unsetenv(name);
  }
  // Overwriting is always allowed at this point, because the refusal was already decided above.
  return setenv(name, value, 1);
}

}  // namespace

int SetEnv(const char* name, const char* value, int overwrite) {
  Mutex lock;
  return SetEnvLocked(name, value, overwrite);
}

int UnsetEnv(const char* name) {
  Mutex lock;
  // An overwrite of 0 would refuse exactly the variables that are set, so 1 is required for
  // removal.
  return SetEnvLocked(name, "", 1);
}

}  // namespace Compat
}  // namespace zvmaf
