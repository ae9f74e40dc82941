// The file writer: creation with its mode and truncation, writes and prints, the closed
// state, and the failures of a missing folder and a full device.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "zvmaf/common/zvmaf_fileio.h"

namespace {

using zvmaf::FileIO;
using zvmaf::SharedPointer;

std::string Folder() {
  static const std::string folder = [] {
    char path[] = "/tmp/zvmaf_fileio_test_XXXXXX";
    return std::string(::mkdtemp(path));
  }();
  return folder;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FileIOWriter, CreatesTruncatesWritesAndPrints) {
  const std::string path = Folder() + "/out.bin";
  { std::ofstream(path) << "older content that must go"; }
  SharedPointer<FileIO> file;
  ASSERT_EQ(FileIO::CreateWriter(file, path), zvmaf::STATUS_SUCCESS);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 0);
  uint64_t written = 0;
  EXPECT_EQ(file->Write("abc", 3, &written), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(file->Printf("%d-%s", 42, "x"), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(file->WriteLocked("!", 1, nullptr), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(file->Printf(nullptr), zvmaf::STATUS_NULL_POINTER_DEREFERENCE);
  EXPECT_EQ(file->Flush(), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(Read(path), "abc42-x!");
  EXPECT_EQ(file->Close(), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(file->Close(), zvmaf::STATUS_UNOPENED);
  EXPECT_EQ(file->Write("a", 1, &written), zvmaf::STATUS_UNOPENED);
  EXPECT_EQ(file->Printf("x"), zvmaf::STATUS_UNOPENED);
  EXPECT_EQ(file->Flush(), zvmaf::STATUS_UNOPENED);

  const std::string fresh = Folder() + "/fresh.bin";
  const mode_t mask = ::umask(022);
  ASSERT_EQ(FileIO::CreateWriter(file, fresh), zvmaf::STATUS_SUCCESS);
  ::umask(mask);
  ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(FileIOWriter, FailuresAreStatuses) {
  SharedPointer<FileIO> file;
  testing::internal::CaptureStderr();
  EXPECT_EQ(FileIO::CreateWriter(file, static_cast<const char*>(nullptr)), zvmaf::STATUS_NULL_POINTER_DEREFERENCE);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("filename is NULL.\n"), std::string::npos);
  testing::internal::CaptureStderr();
  EXPECT_EQ(FileIO::CreateWriter(file, Folder() + "/missing/out.bin"), zvmaf::STATUS_IO_ERROR);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(file.HasObject());

  // A full device takes nothing: a write larger than the stream's buffer comes back short.
  ASSERT_EQ(FileIO::CreateWriter(file, "/dev/full"), zvmaf::STATUS_SUCCESS);
  const std::string big(1 << 20, 'x');
  uint64_t written = 0;
  EXPECT_EQ(file->Write(big.data(), big.size(), &written), zvmaf::STATUS_IO_ERROR);
  EXPECT_LT(written, big.size());
}

}  // namespace
