// File information, folders, unique names, file-system operations and the module paths.
#include "zvmaf/common/zvmaf_file.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <boost/filesystem.hpp>

#include "common/zvmaf_file.pb.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_string.h"

namespace zvmaf {
namespace File {
namespace {

namespace fs = boost::filesystem;
using boost::system::error_code;
using proto::FileInfo;

// The setter comes in as a member pointer, whose parameter type picks the std::string overload. An
// empty part sets nothing, so the field keeps the cleared state that GetFileInfo gave it.
void SetIfNotEmpty(const fs::path& part, void (FileInfo::*setter)(const std::string&), FileInfo& info) {
  const std::string text = part.string();
  if (!text.empty()) (info.*setter)(text);
}

// The kind of file from a status query; false for a kind that has no counterpart.
bool ToFileType(fs::file_type kind, FileInfo::FileType& type) {
  // For a kind outside this list `type` is left untouched, and GetFileInfo then prints the raw
  // number instead of storing a type.
  switch (kind) {
    case fs::status_error: type = FileInfo::FILETYPE_ERROR; return true;
    case fs::file_not_found: type = FileInfo::FILETYPE_FILE_NOT_FOUND; return true;
    case fs::regular_file: type = FileInfo::FILETYPE_REGULAR_FILE; return true;
    case fs::directory_file: type = FileInfo::FILETYPE_DIRECTORY; return true;
    case fs::symlink_file: type = FileInfo::FILETYPE_SYMBOLIC_LINK; return true;
    case fs::block_file: type = FileInfo::FILETYPE_BLOCK_DEVICE; return true;
    case fs::character_file: type = FileInfo::FILETYPE_CHARACTER_DEVICE; return true;
    case fs::fifo_file: type = FileInfo::FILETYPE_FIFO; return true;
    case fs::socket_file: type = FileInfo::FILETYPE_SOCKET; return true;
    case fs::type_unknown: type = FileInfo::FILETYPE_UNKNOWN; return true;
    default: return false;
  }
}

bool NoError(const error_code& error) { return !error; }

// A module's file name as the loader knows it; empty when there is none.
std::string ModuleFileName(void* module) {
  // readlink cuts a long name silently and adds no terminator, so only a length below the buffer's
  // size proves the name whole. With PATH_MAX at 4096 the first buffer holds 4097 bytes; an answer
  // of 4097 doubles it to 8194 and asks again.
  if (module == nullptr) {
    std::vector<char> name(PATH_MAX + 1);
    for (;;) {
      const ssize_t length = ::readlink("/proc/self/exe", name.data(), name.size());
      if (length <= 0) return std::string();
      if (static_cast<size_t>(length) < name.size()) return std::string(name.data(), length);
      // The name may have been cut: ask again with room to spare.
      name.resize(name.size() * 2);
    }
  }
  // The map belongs to the loader and is only read here, so there is nothing to free.
  struct link_map* map = nullptr;
  if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) {
    return std::string();
  }
  if (map->l_name[0] == '\0') return ModuleFileName(nullptr);  // The main program.
  return map->l_name;
}

// Resolves `name` through realpath, so links and dots are gone from the answer and the file must
// still exist; a relative name is taken from the current folder. The full length is answered even
// when the text did not fit, so a caller compares it with its capacity before using `out`.
int WriteFullPath(const std::string& name, char* out, size_t capacity, size_t* folderLength) {
  if (name.empty()) return -1;
  char* full = ::realpath(name.c_str(), nullptr);
  if (full == nullptr) return -1;
  const std::string path(full);
  std::free(full);
  // No terminator is written, so a capacity equal to the length is enough. For "/opt/a/b" the
  // answer is 8 and the folder length is 6, which covers "/opt/a"; a file directly under the root
  // gives 0. When nothing is copied, `folderLength` is not touched either.
  if (out != nullptr && capacity >= path.size()) {
    std::memcpy(out, path.data(), path.size());
    if (folderLength != nullptr) {
      const size_t slash = path.rfind('/');
      if (slash != std::string::npos) *folderLength = slash;
    }
  }
  return static_cast<int>(path.size());
}

}  // namespace

// Works in two stages: parts taken from the path's text, then independent questions to the file
// system. A question that fails leaves its own field unset and does not stop the next one or
// change the status.
bool GetFileInfo(FileInfo& info, const char* path) {
  info.Clear();
  if (path == nullptr) {
    info.set_status(FileInfo::FILEINFO_STATUS_NULL_PARAMS);
    return false;
  }
  // Success only says that a path was given, so it is set before any query runs; whether the file
  // is there is told by the exists field. An empty path stops here with just its input name
  // filled.
  info.set_status(FileInfo::FILEINFO_STATUS_SUCCESS);
  info.set_input_filename(path);
  if (path[0] == '\0') return true;

  const fs::path p(path);
  // These parts need no disk access. "/etc/rc.d/rc.local" gives root directory "/", relative path
  // "etc/rc.d/rc.local", parent "/etc/rc.d", filename "rc.local", stem "rc" and extension
  // ".local".
  SetIfNotEmpty(p.root_name(), &FileInfo::set_root_name, info);
  SetIfNotEmpty(p.root_directory(), &FileInfo::set_root_directory, info);
  SetIfNotEmpty(p.root_path(), &FileInfo::set_root_path, info);
  SetIfNotEmpty(p.relative_path(), &FileInfo::set_relative_path, info);
  SetIfNotEmpty(p.parent_path(), &FileInfo::set_parent_path, info);
  SetIfNotEmpty(p.filename(), &FileInfo::set_filename, info);
  SetIfNotEmpty(p.stem(), &FileInfo::set_stem, info);
  SetIfNotEmpty(p.extension(), &FileInfo::set_extension, info);

  // Each query starts from a clear error: some forms leave it as they found it.
  error_code error;
  // The current folder is the base for a relative path, and the query can fail when that folder
  // has been removed; the canonical form is then left out. It is also left out for a missing path,
  // since every part must exist to be resolved.
  const fs::path current = fs::current_path(error);
  if (NoError(error)) {
    error.clear();
    const fs::path canonical = fs::canonical(p, current, error);
    if (NoError(error)) SetIfNotEmpty(canonical, &FileInfo::set_canonical_path, info);
  }
  error.clear();
  // Completing a path does not need the file to exist, so a missing path still gets this form.
  const fs::path complete = fs::system_complete(p, error);
  if (NoError(error)) SetIfNotEmpty(complete, &FileInfo::set_system_complete_path, info);

  error.clear();
  // status follows symbolic links, so existence and type describe what the link leads to, and a
  // link to nothing does not count as existing.
  fs::file_status status = fs::status(p, error);
  if (NoError(error)) {
    info.set_exists(status.type() != fs::status_error && status.type() != fs::file_not_found);
  }
  error.clear();
  // A folder has no file size and the query reports an error for it, so the size field stays unset
  // there.
  const uintmax_t size = fs::file_size(p, error);
  if (NoError(error)) info.set_size(static_cast<int64_t>(size));
  error.clear();
  const uintmax_t links = fs::hard_link_count(p, error);
  if (NoError(error)) info.set_hard_link_count(links);

  error.clear();
  status = fs::status(p, error);
  if (NoError(error)) {
    FileInfo::FileType type = FileInfo::FILETYPE_UNSET;
    if (ToFileType(status.type(), type)) {
      info.set_type(type);
    } else {
      ZVMAF_ERROR_PRINTF("UnHandled File Type '%d'.\n", static_cast<int>(status.type()));
    }
  }
  return true;
}

bool GetFileInfo(FileInfo& info, const std::string& path) { return GetFileInfo(info, path.c_str()); }

// Fields are read through their getters, so one that was never set prints its default value
// instead of being skipped.
void ToString(const FileInfo& info, const char* prefix, std::string& out) {
  // The prefix is copied before `out` is cleared, so it may point into the old text of `out`.
  const std::string p = prefix != nullptr ? prefix : "    ";
  out.clear();
  auto line = [&](const char* label, const std::string& value) {
    out += p;
    out += label;
    out += value;
    out += "\n";
  };
  line("Status=", FileInfo::Status_Name(info.status()));
  line("InFileName=", info.input_filename());
  line("Comment=", info.comment());
  line("CanonicalPath=", info.canonical_path());
  line("SystemCompletePath=", info.system_complete_path());
  line("RootName=", info.root_name());
  line("RootDirectory=", info.root_directory());
  line("RelativePath=", info.relative_path());
  line("ParentPath=", info.parent_path());
  line("FileName=", info.filename());
  line("Stem=", info.stem());
  line("Extension=", info.extension());
  line("Exists=", info.exists() ? "Yes" : "No");
  line("FileType=", FileInfo::FileType_Name(info.type()));
  line("Size=", std::to_string(info.size()));
  line("HardLinkCount=", std::to_string(info.hard_link_count()));
}

std::string ToString(const FileInfo& info, const char* prefix) {
  std::string out;
  ToString(info, prefix, out);
  return out;
}

// On POSIX the folder comes from environment variables such as TMPDIR, with a fixed fallback, and
// it must be an existing directory for the query to succeed.
bool GetTemporaryPath(std::string& out) {
  out.clear();
  error_code error;
  const fs::path path = fs::temp_directory_path(error);
  if (error || path.string().empty()) return false;
  out = path.string();
  return true;
}

bool GetCurrentPath(std::string& out) {
  out.clear();
  error_code error;
  const fs::path path = fs::current_path(error);
  if (error || path.string().empty()) return false;
  out = path.string();
  return true;
}

// Makes up a name and creates nothing, so another process could still take it; open it with
// CREATEMODE_EXCLUSIVE to be sure of owning it. "zvmaf-temp-" with "%%%%-%%%%-%%%%-%%%%" gives 30
// characters, 16 of them random. With both texts null or empty the pattern is empty and the answer
// is false.
bool GetUniquePath(std::string& out, const char* prefix, const char* model, bool inTemporaryFolder) {
  out.clear();
  std::string pattern;
  if (prefix != nullptr) pattern += prefix;
  if (model != nullptr) pattern += model;
  error_code error;
  const fs::path unique = fs::unique_path(pattern, error);
  if (error || unique.string().empty()) return false;
  std::string folder;
  // If the temporary folder is unknown, the bare name is still answered with true, and it then
  // counts from the current folder.
  if (inTemporaryFolder && GetTemporaryPath(folder) && !folder.empty()) {
    out = folder;
    if (out.back() != '/') out += '/';
  }
  out += unique.string();
  return true;
}

bool GetPreferredSeparator(std::string& out) {
  out = "/";
  return true;
}

namespace {

// Runs one Boost.Filesystem operation and hands its error back as the standard error code.
template <typename Operation>
bool Run(std::error_code& error, Operation operation) {
  // `error` is assigned on success too, so an old value in the caller's variable is cleared. The
  // result speaks of the error alone; an operation's own return value must be captured inside the
  // lambda, as CreateDirectory does.
  error_code failure;
  operation(failure);
  error = failure;
  return !failure;
}

}  // namespace

// The current folder belongs to the whole process, so a change here moves the meaning of relative
// paths for every thread.
bool SetCurrentPath(const char* path, std::error_code& error) {
  ZVMAF_ASSERT(path != NULL);
  return Run(error, [&](error_code& failure) { fs::current_path(path, failure); });
}
// The short forms, here and below, run the same operation and drop the reason of a failure.
bool SetCurrentPath(const char* path) {
  std::error_code error;
  return SetCurrentPath(path, error);
}

bool CreateDirectory(const char* path, std::error_code& error) {
  ZVMAF_ASSERT(path != NULL);
  bool created = false;
  // An existing folder is no error to Boost but creates nothing, so the answer is false with
  // `error` clear. That is how a caller tells "already there" from a real failure. `created` is
  // read only after Run has set it.
  return Run(error, [&](error_code& failure) { created = fs::create_directory(path, failure); }) && created;
}
bool CreateDirectory(const char* path) {
  std::error_code error;
  return CreateDirectory(path, error);
}

bool Remove(const char* path, std::error_code& error) {
  ZVMAF_ASSERT(path != NULL);
  // Boost's answer, whether something was removed, is dropped on purpose so that a missing path
  // counts as success. A folder that still has entries is an error here; RemoveAll takes those.
  return Run(error, [&](error_code& failure) { fs::remove(path, failure); });
}
bool Remove(const char* path) {
  std::error_code error;
  return Remove(path, error);
}

bool RemoveAll(const char* path, std::error_code& error) {
  ZVMAF_ASSERT(path != NULL);
  // Removes a folder with everything below it; symbolic links are removed themselves and not
  // followed. The count of removed entries is dropped.
  return Run(error, [&](error_code& failure) { fs::remove_all(path, failure); });
}
bool RemoveAll(const char* path) {
  std::error_code error;
  return RemoveAll(path, error);
}

// The file must exist already. A smaller size cuts the end off, a larger one fills the new part
// with zero bytes.
bool ResizeFile(const char* path, uint64_t size, std::error_code& error) {
  ZVMAF_ASSERT(path != NULL);
  return Run(error, [&](error_code& failure) { fs::resize_file(path, size, failure); });
}
bool ResizeFile(const char* path, uint64_t size) {
  std::error_code error;
  return ResizeFile(path, size, error);
}
bool ResizeFile(const char* path, std::error_code& error) { return ResizeFile(path, 0, error); }
bool ResizeFile(const char* path) { return ResizeFile(path, static_cast<uint64_t>(0)); }

bool Rename(const char* from, const char* to, std::error_code& error) {
  ZVMAF_ASSERT(from != NULL);
  ZVMAF_ASSERT(to != NULL);
  // On POSIX an existing file at `to` is replaced without a question, and a rename to another file
  // system fails.
  return Run(error, [&](error_code& failure) { fs::rename(from, to, failure); });
}
bool Rename(const char* from, const char* to) {
  std::error_code error;
  return Rename(from, to, error);
}

bool CreateSymlink(const char* target, const char* link, std::error_code& error) {
  ZVMAF_ASSERT(target != NULL);
  ZVMAF_ASSERT(link != NULL);
  // The target text is stored as given and need not exist; a relative target is resolved from the
  // link's folder, not from the current one.
  return Run(error, [&](error_code& failure) { fs::create_symlink(target, link, failure); });
}
bool CreateSymlink(const char* target, const char* link) {
  std::error_code error;
  return CreateSymlink(target, link, error);
}

bool CreateDirectorySymlink(const char* target, const char* link, std::error_code& error) {
  ZVMAF_ASSERT(target != NULL);
  ZVMAF_ASSERT(link != NULL);
  return Run(error, [&](error_code& failure) { fs::create_directory_symlink(target, link, failure); });
}
bool CreateDirectorySymlink(const char* target, const char* link) {
  std::error_code error;
  return CreateDirectorySymlink(target, link, error);
}

bool CreateHardLink(const char* target, const char* link, std::error_code& error) {
  ZVMAF_ASSERT(target != NULL);
  ZVMAF_ASSERT(link != NULL);
  // A hard link needs an existing target on the same file system; both names then share one file,
  // which shows in its hard link count.
  return Run(error, [&](error_code& failure) { fs::create_hard_link(target, link, failure); });
}
bool CreateHardLink(const char* target, const char* link) {
  std::error_code error;
  return CreateHardLink(target, link, error);
}

int GetModulePathFromHandle(void* module, char* out, size_t capacity, size_t* folderLength) {
  return WriteFullPath(ModuleFileName(module), out, capacity, folderLength);
}

int GetExecutablePath(char* out, size_t capacity, size_t* folderLength) {
  return GetModulePathFromHandle(nullptr, out, capacity, folderLength);
}

int GetExecutablePath(char* out, size_t length) {
  // Null or a zero length both become a pure length query, so callers can size their buffer first.
  if (out != nullptr && length > 0) return GetExecutablePath(out, length, nullptr);
  return GetExecutablePath(nullptr, 0, nullptr);
}

int GetModulePath(char* out, size_t capacity, size_t* folderLength) {
  Dl_info info{};
  // The return address lies in the calling code, so dladdr names the module that made this call. A
  // wrapper function placed in another module would get that module's path instead.
  if (::dladdr(__builtin_return_address(0), &info) == 0 || info.dli_fname == nullptr) return -1;
  return WriteFullPath(info.dli_fname, out, capacity, folderLength);
}

// Asks twice: first for the length alone, then for the text in a buffer of that size. A second
// length that differs from the first means the text may not be whole, so it is refused.
bool GetExecName(std::string& out) {
  out.clear();
  const int length = GetExecutablePath(nullptr, 0);
  if (length < 1) {
    ZVMAF_ERROR_PRINTF("Obtaining Executable Path.\n");
    return false;
  }
  std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
  const int filled = GetExecutablePath(buffer.data(), static_cast<size_t>(length));
  if (filled != length) {
    ZVMAF_ERROR_PRINTF("Obtaining Executable Path.\n");
    return false;
  }
  out.assign(buffer.data(), static_cast<size_t>(length));
  return true;
}

std::string GetExecName() {
  std::string out;
  // The result is ignored because `out` is left empty on failure, which is what the caller gets.
  GetExecName(out);
  return out;
}

bool RunUnitTests(bool verbose) {
  std::printf("::zvmaf::File::RunUnitTests():\n");
  struct Case {
    const char* path;
    FileInfo::Status status;
    const char* canonical;
    const char* rootName;
    const char* rootDirectory;
    const char* rootPath;
    const char* relative;
    const char* filename;
    const char* stem;
    const char* extension;
    FileInfo::FileType type;
  };
  // Each row holds the path and the parts expected from it. The last row shows that a final "." is
  // its own filename and stem with no extension, while the canonical form drops it.
  const Case cases[] = {
      {nullptr, FileInfo::FILEINFO_STATUS_NULL_PARAMS, "", "", "", "", "", "", "", "", FileInfo::FILETYPE_UNSET},
      {"", FileInfo::FILEINFO_STATUS_SUCCESS, "", "", "", "", "", "", "", "", FileInfo::FILETYPE_UNSET},
      {"/etc/fstab", FileInfo::FILEINFO_STATUS_SUCCESS, "/etc/fstab", "", "/", "/", "etc/fstab", "fstab",
       "fstab", "", FileInfo::FILETYPE_REGULAR_FILE},
      {"/etc/rc.d/rc.local", FileInfo::FILEINFO_STATUS_SUCCESS, "/etc/rc.d/rc.local", "", "/", "/",
       "etc/rc.d/rc.local", "rc.local", "rc", ".local", FileInfo::FILETYPE_REGULAR_FILE},
      {"/etc/rc.d", FileInfo::FILEINFO_STATUS_SUCCESS, "/etc/rc.d", "", "/", "/", "etc/rc.d", "rc.d", "rc",
       ".d", FileInfo::FILETYPE_DIRECTORY},
      {"/etc/rc.d/.", FileInfo::FILEINFO_STATUS_SUCCESS, "/etc/rc.d", "", "/", "/", "etc/rc.d/.", ".", ".",
       "", FileInfo::FILETYPE_DIRECTORY},
  };
  bool ok = true;
  for (const Case& c : cases) {
    if (verbose) std::printf("Testing '%s' ... ", c.path != nullptr ? c.path : "(nil)");
    FileInfo info;
    GetFileInfo(info, c.path);
    const bool exists = info.exists();
    bool matched = true;
    auto check = [&](bool same, const char* name) {
      if (same) return;
      matched = false;
      if (verbose) std::printf("Unexptected Results '%s'.\n", name);
    };
    check(info.status() == c.status, "Status");
    check(info.input_filename() == (c.path != nullptr ? c.path : ""), "InputFilename");
    // The canonical path and the type need the real file, so they are compared only where it
    // exists; the parts taken from the text are checked on every system.
    if (exists) check(info.canonical_path() == c.canonical, "CanonicalPath");
    check(info.root_name() == c.rootName, "RootName");
    check(info.root_directory() == c.rootDirectory, "RootDirectory");
    check(info.root_path() == c.rootPath, "RootPath");
    check(info.relative_path() == c.relative, "RelativePath");
    check(info.filename() == c.filename, "Filename");
    check(info.stem() == c.stem, "Stem");
    check(info.extension() == c.extension, "Extension");
    if (exists) check(info.type() == c.type, "Type");
    if (verbose) {
      std::printf("%s", matched ? "Results as Expected.\n" : "UnExpected Results!!!!!\n");
      std::printf("Results: %s\n", info.ShortDebugString().c_str());
    }
    ok = ok && matched;
  }
  // These relative paths are only shown for reading; their outcome does not change the test's
  // result.
  for (const char* path : {"./test/test123", "./test/test1"}) {
    FileInfo info;
    if (GetFileInfo(info, path)) {
      if (verbose) std::printf("Results: %s\n", info.ShortDebugString().c_str());
    } else if (verbose) {
      std::printf("Failed to Process '%s'.\n", path);
    }
  }
  std::string text;
  // `text` is reused by the three queries because each clears it first.
  const bool haveTemporary = GetTemporaryPath(text);
  if (verbose) {
    if (haveTemporary) {
      std::printf("Temporary Path = '%s'.\n", text.c_str());
    } else {
      std::printf("Error Obtaining Temporary Path.\n");
    }
  }
  const bool haveUnique = GetUniquePath(text, "zvmaf-temp-", "%%%%-%%%%-%%%%-%%%%", true);
  if (verbose) {
    if (haveUnique) {
      std::printf("Unique Path = '%s'.\n", text.c_str());
    } else {
      std::printf("Error Obtaining Unique Path.\n");
    }
  }
  const bool haveCurrent = GetCurrentPath(text);
  if (verbose) {
    if (haveCurrent) {
      std::printf("Current Path = '%s'.\n", text.c_str());
    } else {
      std::printf("Error Obtaining Current Path.\n");
    }
  }
  std::fflush(stdout);
  return ok && haveTemporary && haveUnique && haveCurrent;
}

}  // namespace File
}  // namespace zvmaf
