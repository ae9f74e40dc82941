// zvmaf::File: the engine's small file-system functions. GetFileInfo fills the FileInfo
// message with a path's parts and facts; the rest gives the temporary and current folders,
// unique temporary names, thin file-system operations, and the program's and the engine
// module's own path. Everything stands on Boost.Filesystem's error-code forms: nothing here
// throws, a failed query only leaves its answer out. An operation's error comes back as the
// standard error code, with the value and text the file system gave.
//
// Paths are narrow texts in and out; the program and module path lookups answer UTF-8 (what
// the kernel gives on this system).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

namespace zvmaf {
namespace proto {
class FileInfo;
}  // namespace proto

namespace File {

// Clears `info` and fills it for `path`; true when its status ends as SUCCESS (any non-null
// path). A path that does not exist gets its lexical parts and its complete form only.
bool GetFileInfo(proto::FileInfo& info, const char* path);
bool GetFileInfo(proto::FileInfo& info, const std::string& path);

// One "prefix Label=value" line per field; a null prefix is four spaces.
void ToString(const proto::FileInfo& info, const char* prefix, std::string& out);
std::string ToString(const proto::FileInfo& info, const char* prefix = nullptr);

// Each clears `out` first and answers false, with `out` empty, when the query fails.
bool GetTemporaryPath(std::string& out);
bool GetCurrentPath(std::string& out);
// `prefix` and `model` joined, every '%' of them replaced by a random hexadecimal digit; in
// the temporary folder when `inTemporaryFolder` is set and that folder is known.
bool GetUniquePath(std::string& out, const char* prefix, const char* model, bool inTemporaryFolder);
bool GetPreferredSeparator(std::string& out);

// File-system operations: true when the operation reported no error. Paths must not be null.
bool SetCurrentPath(const char* path);
bool SetCurrentPath(const char* path, std::error_code& error);
// True only when a new folder was made.
bool CreateDirectory(const char* path);
bool CreateDirectory(const char* path, std::error_code& error);
// A missing path is no error.
bool Remove(const char* path);
bool Remove(const char* path, std::error_code& error);
bool RemoveAll(const char* path);
bool RemoveAll(const char* path, std::error_code& error);
// To `size`, or to 0 when none is given.
bool ResizeFile(const char* path, uint64_t size);
bool ResizeFile(const char* path, uint64_t size, std::error_code& error);
bool ResizeFile(const char* path);
bool ResizeFile(const char* path, std::error_code& error);
bool Rename(const char* from, const char* to);
bool Rename(const char* from, const char* to, std::error_code& error);
bool CreateSymlink(const char* target, const char* link);
bool CreateSymlink(const char* target, const char* link, std::error_code& error);
bool CreateDirectorySymlink(const char* target, const char* link);
bool CreateDirectorySymlink(const char* target, const char* link, std::error_code& error);
bool CreateHardLink(const char* target, const char* link);
bool CreateHardLink(const char* target, const char* link, std::error_code& error);

// The full path of a loaded module (a handle from dlopen; null for the program itself) in
// `out`, not terminated; answers its length, or -1. When `out` is null or too small the
// length needed is answered and `out` holds nothing usable. `folderLength` (may be null)
// receives the index of the last '/' when the text was written.
int GetModulePathFromHandle(void* module, char* out, size_t capacity, size_t* folderLength);
int GetExecutablePath(char* out, size_t capacity, size_t* folderLength);
// Fills `out` when it is given with a length above 0; otherwise only answers the length needed.
int GetExecutablePath(char* out, size_t length);
// The module that contains the caller.
int GetModulePath(char* out, size_t capacity, size_t* folderLength);
// The path of the program that loaded the engine.
bool GetExecName(std::string& out);
std::string GetExecName();

bool RunUnitTests(bool verbose);

}  // namespace File
}  // namespace zvmaf
