// zvmaf::Compat: the POSIX-style layer through which the engine reaches the operating
// system. Each wrapper clears errno, makes the platform call with its own arguments and
// hands the platform's result back unchanged, so a non-zero errno afterwards came from that
// call. What the layer adds is listed with each function: default permissions, bounded and
// always-terminated formatted text, a process-wide lock around the environment and opening
// with close-on-exec and a record lock.
//
// Time texts are declared in zvmaf_compat_time.h (included here); type, process and network
// interface figures in zvmaf_compat_platform.h.
#pragma once

#include <sys/types.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "zvmaf/common/zvmaf_compat_time.h"
#include "zvmaf/common/zvmaf_global_common.h"
#include "zvmaf/common/zvmaf_mutex.h"

namespace zvmaf {
namespace Compat {

// The compatibility lock serialises every touch of the environment block and the page-map
// state; the environment lock lets a caller see one state of the environment across a
// series of reads. Lock order: environment, then compatibility. Both are built on first
// use and never destroyed, so code running at exit still finds them.
::zvmaf::Mutex& CompatibilityLock();
::zvmaf::Mutex& EnvironmentLock();

// Scoped holder of the compatibility lock; used inside this layer only. Construction aborts
// when the library's static construction has not finished.
class Mutex : private ::zvmaf::StaticConstructorsFinishedOrDie, public ::zvmaf::Mutex::LockGuard {
 public:
  Mutex();
  virtual ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

 private:
  void ConstructorInit();

  static constexpr uint32_t MAGIC = 'COMP';
  uint32_t magic_;
};

// Scoped holder of the environment lock, for callers that read several variables and need
// them to agree with each other.
class EnvMutex : private ::zvmaf::StaticConstructorsFinishedOrDie, public ::zvmaf::Mutex::LockGuard {
 public:
  EnvMutex();
  virtual ~EnvMutex();
  EnvMutex(const EnvMutex&) = delete;
  EnvMutex& operator=(const EnvMutex&) = delete;

 private:
  void ConstructorInit();

  static constexpr uint32_t MAGIC = 'COMP';
  uint32_t magic_;
};

// Descriptors and files. New files get permission 0600 unless a non-zero mode is given.
int UMask(int mask);
int Open(const char* path, int flags);
int Open(const char* path, int flags, int mode);
int Close(int fd);
// Releases the record lock of UnlockFile (result ignored), then closes.
int CloseUnlock(int fd);
// A negative count fails with EINVAL.
int Read(int fd, void* buf, int count);
int Write(int fd, const void* data, int count);
int64_t LSeek(int fd, int64_t offset, int whence);
int FTruncate(int fd, int64_t length);
// Flushes the descriptor's data to the device.
int Commit(int fd);
int Unlink(const char* path);
// A pipe with a 4096-byte buffer; textMode has no meaning here and is ignored.
int Pipe(int fds[2], int textMode);
int IsATTY(int fd);
int FileNo(FILE* stream);
FILE* FDOpen(int fd, const char* mode);
FILE* FOpen(const char* path, const char* mode);
int FClose(FILE* stream);
int FFlush(FILE* stream);
int FSeek(FILE* stream, int64_t offset, int whence);
int64_t FTell(FILE* stream);
// Unlike the C rewind, reports the seek's status.
int Rewind(FILE* stream);
void ClearErr(FILE* stream);
int FEOF(FILE* stream);
size_t FRead(void* buf, size_t size, size_t count, FILE* stream);
size_t FWrite(const void* data, size_t size, size_t count, FILE* stream);
int FError(FILE* stream);
FILE* POpen(const char* command, const char* mode);
int PClose(FILE* stream);
// Flushes every file system buffer of the machine.
int Sync();

// Record lock over the first 10 bytes of the file. It is an open-file-description lock, so
// it conflicts with locks taken through any other open of the same file, in this process or
// another. 0 on success, -1 for a negative descriptor or when the lock is held elsewhere.
// errno is not cleared first.
int LockFile(int fd);
int UnlockFile(int fd);

// Open with close-on-exec, so child processes never inherit the descriptor; the Lock forms
// also take the record lock and fail (closing the descriptor) when it is held elsewhere.
// A mode of 0 means 0600. All return the descriptor or -1.
int OpenSetCloseOnExec(const char* path, int flags);
int OpenSetCloseOnExec(const char* path, int flags, int mode);
int OpenSetCloseOnExecLock(const char* path, int flags);
int OpenSetCloseOnExecLock(const char* path, int flags, int mode);
int OpenSetCloseOnExecActual(const char* path, int flags, const int* mode, bool lock);

// Strings and memory; errno untouched.
int StrCaseCmp(const char* a, const char* b);
int StrNCaseCmp(const char* a, const char* b, size_t n);
// Index of the first NUL among the first `max` bytes, or `max`. StrNLenLoop counts byte by
// byte and gives the same answers.
size_t StrNLen(const char* text, size_t max);
size_t StrNLenLoop(const char* text, size_t max);
// Re-entrant tokeniser: a null text continues from *save.
char* StrTokR(char* text, const char* delimiters, char** save);
void* MemCpy(void* dst, const void* src, size_t n);
void* MemMove(void* dst, const void* src, size_t n);
char* StrNCpy(char* dst, const char* src, size_t n);

// Numbers from text; errno is left alone unless the conversion is out of range. StrToL and
// StrToUL give 32-bit results: a value outside that range is clamped to its limit with
// errno ERANGE, as a 32-bit long would be.
int32_t StrToL(const char* text, char** end, int base);
uint32_t StrToUL(const char* text, char** end, int base);
int64_t StrToLL(const char* text, char** end, int base);
uint64_t StrToULL(const char* text, char** end, int base);
int64_t StrToI64(const char* text, char** end, int base);
uint64_t StrToUI64(const char* text, char** end, int base);
// The same on a standard string; *index (when given) receives the characters consumed.
int32_t StrToL(const std::string& text, size_t* index, int base);
uint32_t StrToUL(const std::string& text, size_t* index, int base);
int64_t StrToLL(const std::string& text, size_t* index, int base);
uint64_t StrToULL(const std::string& text, size_t* index, int base);
int64_t StrToI64(const std::string& text, size_t* index, int base);
uint64_t StrToUI64(const std::string& text, size_t* index, int base);

// Formatted text with C99 rules; errno untouched; a null format aborts.
// VSNPrintf writes at most size - 1 characters and always terminates a non-empty buffer;
// it returns the length of the complete text (size or more means it was cut), or -1 when
// the text cannot be formatted at all. A null buffer or size 0 only measures.
int VSNPrintf(char* buf, size_t size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
int SNPrintf(char* buf, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Unbounded: the caller guarantees the room.
int VSPrintf(char* buf, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
int SPrintf(char* buf, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats under the stream's lock, so one call's text is never interleaved with another's.
int VFPrintf(FILE* stream, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));
int FPrintf(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A new buffer from malloc (the caller frees it) in *out, or just the length when out is
// null; -1 on any failure, with *out untouched.
int VASPrintf(char** out, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
int ASPrintf(char** out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Environment. GetEnv's pointer stays valid only until the environment changes.
const char* GetEnv(const char* name);
// -1 with errno EINVAL for a null, empty or '='-holding name, and for a variable that is
// already set when overwrite is 0. A null or empty value removes the variable, so that
// "set to nothing" means the same here as on every other build of the engine.
int SetEnv(const char* name, const char* value, int overwrite);
int UnsetEnv(const char* name);

}  // namespace Compat
}  // namespace zvmaf
