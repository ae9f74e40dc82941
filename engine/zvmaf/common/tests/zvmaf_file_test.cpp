// File information against coreutils and protoc, the folders and unique names, the thin
// file-system operations and the program's own path.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

#include "common/zvmaf_file.pb.h"
#include "zvmaf/common/zvmaf_file.h"
#include "zvmaf_command.h"

namespace {

namespace File = zvmaf::File;
using zvmaf::proto::FileInfo;

// The folder is made on the first call and shared by all tests in this process, so names created
// in it must not clash. mkdtemp replaces the X characters in place and therefore needs a writable
// array.
std::string Folder() {
  static const std::string folder = [] {
    char path[] = "/tmp/zvmaf_file_test_XXXXXX";
    return std::string(::mkdtemp(path));
  }();
  return folder;
}

// Tools end their output with a newline; removing it lets the result be compared directly with a
// path or number.
std::string Line(const std::string& command) {
  std::string out = zvmaf_test::RunCommand(command).out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(FileInfo, AgreesWithStatRealpathAndProtoc) {
  const std::string path = Folder() + "/clip.part.ts";
  { std::ofstream(path) << std::string(1234, 'x'); }
  // A second hard link raises the count to 2, so a count that was merely left at 1 would not pass.
  const std::string link = Folder() + "/second-name.ts";
  ASSERT_TRUE(File::CreateHardLink(path.c_str(), link.c_str()));
  // A path with a dot segment and a relative form of the same file.
  const std::string dotted = Folder() + "/./clip.part.ts";

  FileInfo info;
  ASSERT_TRUE(File::GetFileInfo(info, dotted));
  EXPECT_EQ(info.status(), FileInfo::FILEINFO_STATUS_SUCCESS);
  EXPECT_EQ(info.input_filename(), dotted);
  EXPECT_EQ(std::to_string(info.size()), Line("stat -c %s " + path));
  EXPECT_EQ(std::to_string(info.hard_link_count()), Line("stat -c %h " + path));
  // Only the canonical path resolves the dot segment. The system-complete path stays as given,
  // because the input is already absolute.
  EXPECT_EQ(info.canonical_path(), Line("realpath " + dotted));
  EXPECT_EQ(info.system_complete_path(), dotted);
  EXPECT_TRUE(info.exists());
  EXPECT_EQ(info.type(), FileInfo::FILETYPE_REGULAR_FILE);
  EXPECT_EQ(info.root_directory(), "/");
  EXPECT_EQ(info.root_path(), "/");
  EXPECT_FALSE(info.has_root_name());
  // Dropping the one leading slash gives the relative path. The split works on the text of the
  // name, so the dot segment survives here and at the end of the parent path.
  EXPECT_EQ(info.relative_path(), dotted.substr(1));
  EXPECT_EQ(info.parent_path(), Folder() + "/.");
  EXPECT_EQ(info.filename(), "clip.part.ts");
  // Only the last dot separates the extension: "clip.part.ts" gives "clip.part" and ".ts".
  EXPECT_EQ(info.stem(), "clip.part");
  EXPECT_EQ(info.extension(), ".ts");

  // The serialised message is what protoc reads from the schema.
  const char* source = std::getenv("ZVMAF_TEST_SOURCE_DIR");
  // The test needs this variable to find the schema; stopping here keeps a null pointer out of the
  // string concatenation below.
  ASSERT_NE(source, nullptr);
  const std::string decoded =
      zvmaf_test::RunCommand(std::string("protoc --proto_path=") + source +
                                 "/engine/zvmaf --decode=zvmaf.proto.FileInfo common/zvmaf_file.proto",
                             info.SerializeAsString())
          .out;
  EXPECT_NE(decoded.find("size: 1234\n"), std::string::npos) << decoded;
  EXPECT_NE(decoded.find("canonical_path: \"" + path + "\"\n"), std::string::npos) << decoded;
  EXPECT_NE(decoded.find("type: FILETYPE_REGULAR_FILE\n"), std::string::npos) << decoded;

  const std::string text = File::ToString(info, "> ");
  EXPECT_NE(text.find("> Status=FILEINFO_STATUS_SUCCESS\n> InFileName=" + dotted + "\n"), std::string::npos);
  EXPECT_NE(text.find("> Exists=Yes\n> FileType=FILETYPE_REGULAR_FILE\n> Size=1234\n> HardLinkCount=2\n"),
            std::string::npos)
      << text;
  // The root path is set in the message but is not part of the printed text.
  EXPECT_EQ(text.find("RootPath"), std::string::npos);
  EXPECT_EQ(File::ToString(info).substr(0, 4), "    ");
}

// The same message is reused for each call, so the absent fields also show that GetFileInfo clears
// what the previous call set.
TEST(FileInfo, FoldersMissingPathsEmptyAndNull) {
  FileInfo info;
  ASSERT_TRUE(File::GetFileInfo(info, Folder()));
  EXPECT_EQ(info.type(), FileInfo::FILETYPE_DIRECTORY);
  EXPECT_TRUE(info.exists());
  EXPECT_FALSE(info.has_size());

  const std::string missing = Folder() + "/missing.bin";
  // A missing path is not a failure: the call succeeds, says that the path does not exist and
  // still fills in the parts that come from the name alone.
  ASSERT_TRUE(File::GetFileInfo(info, missing));
  EXPECT_FALSE(info.exists());
  EXPECT_FALSE(info.has_type());
  EXPECT_FALSE(info.has_canonical_path());
  EXPECT_FALSE(info.has_size());
  EXPECT_EQ(info.system_complete_path(), missing);
  EXPECT_EQ(info.extension(), ".bin");

  ASSERT_TRUE(File::GetFileInfo(info, ""));
  EXPECT_EQ(info.status(), FileInfo::FILEINFO_STATUS_SUCCESS);
  EXPECT_TRUE(info.has_input_filename());
  // Each field takes a one-byte tag; the status adds a one-byte value and the empty name a zero
  // length byte.
  EXPECT_EQ(info.ByteSizeLong(), 2u + 2u);  // Status and the empty name, nothing else.

  // Unlike the empty name, a null one makes the call fail and has its own status.
  EXPECT_FALSE(File::GetFileInfo(info, static_cast<const char*>(nullptr)));
  EXPECT_EQ(info.status(), FileInfo::FILEINFO_STATUS_NULL_PARAMS);
  EXPECT_FALSE(info.has_input_filename());
}

TEST(File, FoldersNamesAndOperations) {
  std::string text;
  ASSERT_TRUE(File::GetTemporaryPath(text));
  EXPECT_FALSE(text.empty());
  std::string a;
  std::string b;
  ASSERT_TRUE(File::GetUniquePath(a, "zvmaf-temp-", "%%%%-%%%%-%%%%-%%%%", true));
  ASSERT_TRUE(File::GetUniquePath(b, "zvmaf-temp-", "%%%%-%%%%-%%%%-%%%%", true));
  EXPECT_NE(a, b);
  // Searching backwards from position 0 can match only at the start, so this tests that the path
  // begins with the temporary folder.
  EXPECT_EQ(a.rfind(text, 0), 0u) << a;
  // The prefix has 11 characters and the pattern 4 * 4 + 3 = 19. A separator is added only if the
  // temporary path does not already end with one.
  EXPECT_EQ(a.size(), text.size() + (text.back() == '/' ? 0 : 1) + 11 + 19);
  // The failed call also clears the output, which still held the path from above.
  EXPECT_FALSE(File::GetUniquePath(a, nullptr, nullptr, false));
  EXPECT_TRUE(a.empty());
  ASSERT_TRUE(File::GetCurrentPath(text));
  // The shell inherits this process's working directory, and -P prints it with symbolic links
  // resolved.
  EXPECT_EQ(text, Line("pwd -P"));
  ASSERT_TRUE(File::GetPreferredSeparator(text));
  EXPECT_EQ(text, "/");

  const std::string folder = Folder() + "/made";
  EXPECT_TRUE(File::CreateDirectory(folder.c_str()));
  EXPECT_FALSE(File::CreateDirectory(folder.c_str()));  // Already there: nothing new made.
  const std::string file = folder + "/a.bin";
  { std::ofstream(file) << "0123456789"; }
  EXPECT_TRUE(File::ResizeFile(file.c_str(), 4));
  EXPECT_EQ(Line("stat -c %s " + file), "4");
  // Without a size the file is cut to zero bytes.
  EXPECT_TRUE(File::ResizeFile(file.c_str()));
  EXPECT_EQ(Line("stat -c %s " + file), "0");
  const std::string moved = folder + "/b.bin";
  EXPECT_TRUE(File::Rename(file.c_str(), moved.c_str()));
  std::error_code error;
  // The first rename already moved the file, so the source is gone and the system's error code
  // comes back.
  EXPECT_FALSE(File::Rename(file.c_str(), moved.c_str(), error));
  EXPECT_EQ(error.value(), ENOENT);
  EXPECT_EQ(error.message(), std::system_category().message(ENOENT));
  const std::string link = folder + "/link.bin";
  EXPECT_TRUE(File::CreateSymlink(moved.c_str(), link.c_str()));
  EXPECT_EQ(Line("readlink " + link), moved);
  const std::string folderLink = Folder() + "/made-link";
  EXPECT_TRUE(File::CreateDirectorySymlink(folder.c_str(), folderLink.c_str()));
  // Removes only the link. The folder behind it must survive, since the next steps depend on its
  // contents.
  EXPECT_TRUE(File::Remove(folderLink.c_str()));
  EXPECT_TRUE(File::Remove((folder + "/never-there").c_str()));  // No error for a missing path.
  EXPECT_FALSE(File::Remove(folder.c_str(), error));           // Not empty.
  EXPECT_TRUE(File::RemoveAll(folder.c_str()));
  struct stat st {};
  EXPECT_NE(::stat(folder.c_str(), &st), 0);

  const std::string here = Folder();
  // The working directory belongs to the whole process, so it is saved here and restored at the
  // end for the tests that follow.
  std::string before;
  ASSERT_TRUE(File::GetCurrentPath(before));
  EXPECT_TRUE(File::SetCurrentPath(here.c_str()));
  ASSERT_TRUE(File::GetCurrentPath(text));
  EXPECT_EQ(text, Line("realpath " + here));
  EXPECT_TRUE(File::SetCurrentPath(before.c_str()));
}

TEST(File, TheProgramsOwnPath) {
  // The process id is spelled out because /proc/self would name the realpath command itself.
  const std::string expected = Line("realpath /proc/" + std::to_string(::getpid()) + "/exe");
  // A null buffer of size 0 asks only for the length.
  const int length = File::GetExecutablePath(nullptr, 0);
  ASSERT_EQ(length, static_cast<int>(expected.size()));
  // The buffer is exactly as long as the path, so the later call that succeeds with it shows that
  // no room for a terminating zero is required.
  std::string buffer(length, '\0');
  // An arbitrary marker: finding it unchanged proves that the call that was too small wrote no
  // folder length.
  size_t folderLength = 12345;
  // One byte too small: the length needed, no text, no folder length.
  EXPECT_EQ(File::GetExecutablePath(buffer.data(), length - 1, &folderLength), length);
  EXPECT_EQ(folderLength, 12345u);
  EXPECT_EQ(File::GetExecutablePath(buffer.data(), length, &folderLength), length);
  EXPECT_EQ(buffer, expected);
  // The folder length stops before the last slash: for "/a/b" it would be 2.
  EXPECT_EQ(folderLength, expected.rfind('/'));
  EXPECT_EQ(File::GetExecName(), expected);
  // The caller's module is the test program itself: the foundation is linked in statically.
  std::string module(4096, '\0');
  const int moduleLength = File::GetModulePath(module.data(), module.size(), nullptr);
  ASSERT_GT(moduleLength, 0);
  // Only the returned length is valid text; the rest of the large buffer is ignored.
  EXPECT_EQ(module.substr(0, moduleLength), expected);
}

}  // namespace
