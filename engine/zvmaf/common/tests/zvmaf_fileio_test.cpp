// The file object: creation with its mode and truncation, writes and prints, reads after
// writes, seeks and positions, the creation rules, the closed state, the failures of a
// missing folder and a full device, and what it opens for reading without waiting.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "zvmaf/common/zvmaf_fileio.h"
#include "zvmaf_command.h"
#include "zvmaf_files.h"

namespace {

using zvmaf::FileIO;
using zvmaf::SharedPointer;

// Made once on the first call and shared by the tests here, so each test uses its own file names.
std::string FileIOFolder() {
  static const std::string folder = [] {
    char path[] = "/tmp/zvmaf_fileio_test_XXXXXX";
    return std::string(::mkdtemp(path));
  }();
  return folder;
}

// Reads through a separate stream, so it sees only bytes that have really reached the file, not
// those still buffered in a FileIO. A file that cannot be opened reads as an empty string.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FileIOWriter, CreatesTruncatesWritesAndPrints) {
  const std::string path = FileIOFolder() + "/out.bin";
  { std::ofstream(path) << "older content that must go"; }
  SharedPointer<FileIO> file;
  ASSERT_EQ(FileIO::CreateWriter(file, path), zvmaf::STATUS_SUCCESS);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The old content is gone as soon as the file is opened, before anything is written.
  EXPECT_EQ(info.st_size, 0);
  uint64_t written = 0;
  EXPECT_EQ(file->Write("abc", 3, &written), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(file->Printf("%d-%s", 42, "x"), zvmaf::STATUS_SUCCESS);
  // The count of written bytes is optional; null is accepted.
  EXPECT_EQ(file->WriteLocked("!", 1, nullptr), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(file->Printf(nullptr), zvmaf::STATUS_NULL_POINTER_DEREFERENCE);
  // The flush is needed before the check: the separate stream in Read cannot see what is still
  // buffered.
  EXPECT_EQ(file->Flush(), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(Read(path), "abc42-x!");
  EXPECT_EQ(file->Close(), zvmaf::STATUS_SUCCESS);
  // Closing twice is reported, not fatal, and every later operation on the closed object gives the
  // same status.
  EXPECT_EQ(file->Close(), zvmaf::STATUS_UNOPENED);
  EXPECT_EQ(file->Write("a", 1, &written), zvmaf::STATUS_UNOPENED);
  EXPECT_EQ(file->Printf("x"), zvmaf::STATUS_UNOPENED);
  EXPECT_EQ(file->Flush(), zvmaf::STATUS_UNOPENED);

  const std::string fresh = FileIOFolder() + "/fresh.bin";
  // The mask decides the final permissions, so it is fixed for the one call and put back at once;
  // 022 removes write access for group and others, leaving 0644 whatever mask the user runs with.
  const mode_t mask = ::umask(022);
  ASSERT_EQ(FileIO::CreateWriter(file, fresh), zvmaf::STATUS_SUCCESS);
  ::umask(mask);
  ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(FileIOWriter, FailuresAreStatuses) {
  SharedPointer<FileIO> file;
  // Capturing the error output lets the test check the message.
  testing::internal::CaptureStderr();
  EXPECT_EQ(FileIO::CreateWriter(file, static_cast<const char*>(nullptr)), zvmaf::STATUS_NULL_POINTER_DEREFERENCE);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("filename is NULL.\n"), std::string::npos);
  testing::internal::CaptureStderr();
  // The missing parent folder is not created; the open fails instead.
  EXPECT_EQ(FileIO::CreateWriter(file, FileIOFolder() + "/missing/out.bin"), zvmaf::STATUS_IO_ERROR);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Opening File '"), std::string::npos);
  // The caller keeps an object that is not open.
  ASSERT_TRUE(file.HasObject());
  EXPECT_FALSE(file->IsOpen());
  EXPECT_EQ(file->Close(), zvmaf::STATUS_UNOPENED);

  // A full device takes nothing: a write larger than the stream's buffer comes back short.
  ASSERT_EQ(FileIO::CreateWriter(file, "/dev/full"), zvmaf::STATUS_SUCCESS);
  // One mebibyte is more than the stream buffers, so the device's refusal shows up in Write
  // itself. A few bytes would be accepted into the buffer and fail only at a later flush.
  const std::string big(1 << 20, 'x');
  uint64_t written = 0;
  EXPECT_EQ(file->Write(big.data(), big.size(), &written), zvmaf::STATUS_IO_ERROR);
  EXPECT_LT(written, big.size());
}

// One object is read and written in turn here, so each step depends on the position left by the
// one before it.
TEST(FileIO, ReadsSeeksAndPositionsAcrossWrites) {
  const std::string path = FileIOFolder() + "/rw.bin";
  SharedPointer<FileIO> file;
  ASSERT_EQ(FileIO::CreateWriter(file, path), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(file->GetPath(), path);
  ASSERT_EQ(file->Write("hello world", 11), zvmaf::STATUS_SUCCESS);
  // The stream still holds the bytes; the position counts them all the same.
  EXPECT_EQ(file->GetPosition(), 11);
  // A null pointer is allowed when the length is zero, for writes and reads alike.
  EXPECT_EQ(file->Write(static_cast<const void*>(nullptr), 0), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(file->SeekStart(), zvmaf::STATUS_SUCCESS);
  char buffer[32] = {};
  int64_t count = 0;
  // A read after a write finds the written bytes: the change of direction flushed them.
  EXPECT_EQ(file->Read(buffer, 5, &count), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(std::string(buffer, count), "hello");
  EXPECT_EQ(file->Read(static_cast<void*>(nullptr), 0, &count), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(count, 0);
  // The read stopped after "hello" at position 5, so this write replaces the blank there and must
  // leave the position at 6, even if the stream had read ahead.
  EXPECT_EQ(file->Write("!", 1), zvmaf::STATUS_SUCCESS);  // Over the blank, at position 5.
  EXPECT_EQ(file->GetPosition(), 6);
  // Only 0, 1 and 2 name a seek origin. The rejected call must not move the position.
  EXPECT_EQ(file->Seek(0, 3), zvmaf::STATUS_INVALID_PARAMETERS);
  EXPECT_EQ(file->GetPosition(), 6);
  // The buffer asks for 32 bytes but only 5 remain. A short read still succeeds; the end is
  // reported by the next read, which finds nothing.
  EXPECT_EQ(file->Read(buffer, sizeof(buffer), &count), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(std::string(buffer, count), "world");
  EXPECT_EQ(file->Read(buffer, sizeof(buffer), &count), zvmaf::STATUS_EOS);
  EXPECT_EQ(file->SeekEnd(), zvmaf::STATUS_SUCCESS);
  // Still 11, because the write in the middle replaced a byte and inserted none.
  EXPECT_EQ(file->GetPosition(), 11);
  EXPECT_EQ(Read(path), "hello!world");
  FileIO::OpenParams again;
  again.path = path;
  // An open object refuses a second open and keeps its current file, as the path check shows.
  EXPECT_EQ(file->Open(again), zvmaf::STATUS_INVALID_REOPEN);
  EXPECT_EQ(file->GetPath(), path);
  EXPECT_EQ(file->Close(), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(file->GetPath(), "");
  // After closing there is no position, which is told apart from the valid position 0 by -1.
  EXPECT_EQ(file->GetPosition(), -1);
  EXPECT_EQ(file->Read(buffer, 1, &count), zvmaf::STATUS_UNOPENED);
  EXPECT_EQ(file->Seek(0, 0), zvmaf::STATUS_UNOPENED);
}

// The cases share one file and run in order, so each result is the starting content of the next;
// reordering or removing a row changes what the later rows must expect.
TEST(FileIO, CreationRules) {
  const std::string path = FileIOFolder() + "/rules.txt";
  { std::ofstream(path) << "abc"; }
  struct Case {
    int32_t ioMode;
    int32_t createMode;
    const char* write;
    zvmaf::Status status;
    const char* after;
  };
  // Starting from "abc", an open without truncation overwrites in place and gives "Xbc". The
  // appends give "Xbcde" and "Xbcdef", exclusive creation fails because the file exists, and
  // truncation leaves only "g". The last two rows pass an unknown create mode and an unknown I/O
  // mode, and the content must stay untouched.
  const Case cases[] = {
      {FileIO::IOMODE_WRITE, FileIO::CREATEMODE_OPEN, "X", zvmaf::STATUS_SUCCESS, "Xbc"},
      {FileIO::IOMODE_WRITE, FileIO::CREATEMODE_APPEND, "de", zvmaf::STATUS_SUCCESS, "Xbcde"},
      {FileIO::IOMODE_READWRITE, FileIO::CREATEMODE_APPEND, "f", zvmaf::STATUS_SUCCESS, "Xbcdef"},
      {FileIO::IOMODE_READWRITE, FileIO::CREATEMODE_EXCLUSIVE, "", zvmaf::STATUS_IO_ERROR, "Xbcdef"},
      {FileIO::IOMODE_WRITE, FileIO::CREATEMODE_TRUNCATE, "g", zvmaf::STATUS_SUCCESS, "g"},
      {FileIO::IOMODE_WRITE, 4, "", zvmaf::STATUS_INVALID_PARAMETERS, "g"},
      {3, FileIO::CREATEMODE_OPEN, "", zvmaf::STATUS_INVALID_PARAMETERS, "g"},
  };
  for (const Case& c : cases) {
    FileIO::OpenParams params;
    params.path = path;
    params.ioMode = c.ioMode;
    params.createMode = c.createMode;
    params.binary = c.createMode != FileIO::CREATEMODE_APPEND;  // Text mode is taken too.
    SharedPointer<FileIO> file;
    // Rows that are meant to fail may log an error, which is kept out of the test output.
    testing::internal::CaptureStderr();
    EXPECT_EQ(FileIO::Create(file, params), c.status) << c.ioMode << "/" << c.createMode;
    testing::internal::GetCapturedStderr();
    // After a failed open there is nothing to write to, but the content is still compared below,
    // so a failure that changed the file would be noticed.
    if (c.status == zvmaf::STATUS_SUCCESS) {
      EXPECT_EQ(file->Write(c.write, static_cast<int64_t>(std::strlen(c.write))), zvmaf::STATUS_SUCCESS);
      EXPECT_EQ(file->Close(), zvmaf::STATUS_SUCCESS);
    }
    EXPECT_EQ(Read(path), c.after) << c.ioMode << "/" << c.createMode;
  }

  // A new file under the usual creation mask is rw-r--r--; exclusive creation of it again
  // fails.
  const std::string fresh = FileIOFolder() + "/exclusive.bin";
  FileIO::OpenParams params;
  params.path = fresh;
  params.ioMode = FileIO::IOMODE_READWRITE;
  params.createMode = FileIO::CREATEMODE_EXCLUSIVE;
  SharedPointer<FileIO> file;
  // Fixing the mask makes the expected 644 independent of the user's settings; it is restored
  // straight after the creation.
  const mode_t mask = ::umask(022);
  EXPECT_EQ(FileIO::Create(file, params), zvmaf::STATUS_SUCCESS);
  ::umask(mask);
  EXPECT_EQ(zvmaf_test::RunCommand("stat -c %a " + fresh).out, "644\n");
  SharedPointer<FileIO> second;
  testing::internal::CaptureStderr();
  EXPECT_EQ(FileIO::Create(second, params), zvmaf::STATUS_IO_ERROR);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Opening File '" + fresh + "'.\n"), std::string::npos);

  // A nameless open fails, quietly when asked to.
  FileIO::OpenParams nameless;
  nameless.logErrors = false;
  testing::internal::CaptureStderr();
  // An empty path is a wrong parameter rather than an I/O error, as no file was ever tried.
  EXPECT_EQ(FileIO::Create(file, nameless), zvmaf::STATUS_INVALID_PARAMETERS);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The object's own self-check, silent and verbose, passes on this system.
// Opened for reading, nothing waits in the open: a pipe opens with its writer or without, and
// gives nothing until one writes (TIMEDOUT), then the bytes written and, once the writer goes,
// its end. A folder and a socket are refused, and WhyNotReadable names every kind as the
// open takes it.
TEST(FileIO, OpensWhatItReadsWithoutWaitingAndNamesWhatItCannot) {
  const std::string folder = FileIOFolder() + "/folder";
  const std::string pipe = FileIOFolder() + "/pipe";
  const std::string socketPath = FileIOFolder() + "/socket";
  const std::string regular = FileIOFolder() + "/regular";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  // The pipe has no writer yet, so a plain blocking open for reading would hang in the loop below.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  { std::ofstream(regular) << "bytes"; }
  const int listener = zvmaf_test::BindSocketFile(socketPath);
  ASSERT_GE(listener, 0);
  struct Case {
    std::string path;
    // An empty reason means that the open must succeed; the loop derives the expected status, kind
    // and log message from it.
    const char* why;
    FileIO::Kind kind;
  };
  for (const Case& c : {Case{regular, "", FileIO::Kind::kFile}, Case{pipe, "", FileIO::Kind::kStream},
                        Case{"/dev/null", "", FileIO::Kind::kStream},
                        Case{folder, "Is a directory", FileIO::Kind::kOther},
                        Case{socketPath, "Is a socket, not a regular file", FileIO::Kind::kOther},
                        Case{FileIOFolder() + "/missing", "No such file or directory", FileIO::Kind::kMissing}}) {
    SCOPED_TRACE(c.path);
    // Starts as a valid kind, so the cases that expect another one prove that the call sets it.
    FileIO::Kind kind = FileIO::Kind::kFile;
    EXPECT_EQ(FileIO::WhyNotReadable(c.path, &kind), c.why);
    EXPECT_EQ(kind, c.kind);
    SharedPointer<FileIO> file;
    testing::internal::CaptureStderr();
    const zvmaf::Status opened = FileIO::CreateReader(file, c.path);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(opened, c.why[0] == '\0' ? zvmaf::STATUS_SUCCESS : zvmaf::STATUS_IO_ERROR);
    // An object whose open failed reports kMissing whatever the reason, even where WhyNotReadable
    // says kOther for the same path.
    EXPECT_EQ(file->GetKind(), c.why[0] == '\0' ? c.kind : FileIO::Kind::kMissing);
    if (c.why[0] != '\0') {
      EXPECT_NE(err.find("Opening File '" + c.path + "'"), std::string::npos) << err;
    }
  }
  ::close(listener);

  SharedPointer<FileIO> file;
  ASSERT_EQ(FileIO::CreateReader(file, pipe), zvmaf::STATUS_SUCCESS);
  // Without any writer a pipe would read as ended; the object reports that it is still waiting
  // instead.
  EXPECT_EQ(file->WaitReadable(50), zvmaf::STATUS_TIMEDOUT);
  // A non-blocking open for writing fails on a pipe that nobody has open for reading, so the
  // reader has to be opened first.
  const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  char buffer[16] = {};
  int64_t count = 0;
  // A writer that is connected but silent still counts as nothing to read, both for the wait and
  // for the read itself.
  EXPECT_EQ(file->WaitReadable(50), zvmaf::STATUS_TIMEDOUT);
  EXPECT_EQ(file->Read(buffer, sizeof(buffer), &count), zvmaf::STATUS_TIMEDOUT);
  ASSERT_EQ(::write(writer, "abc", 3), 3);
  EXPECT_EQ(file->WaitReadable(5000), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(file->Read(buffer, sizeof(buffer), &count), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(std::string(buffer, count), "abc");
  ::close(writer);
  // The end of the pipe counts as readable: the wait succeeds, and only the read reports the end.
  // A loop that waits before it reads therefore stops when the writer goes, instead of timing out
  // forever.
  EXPECT_EQ(file->WaitReadable(5000), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(file->Read(buffer, sizeof(buffer), &count), zvmaf::STATUS_EOS);
  // A file's bytes are all there.
  ASSERT_EQ(FileIO::CreateReader(file, regular), zvmaf::STATUS_SUCCESS);
  // A wait of zero is enough for a regular file, which never has to wait for a writer.
  EXPECT_EQ(file->WaitReadable(0), zvmaf::STATUS_SUCCESS);
}

TEST(FileIO, SelfCheck) {
  EXPECT_TRUE(FileIO::RunUnitTests(false));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // The verbose run is captured on both streams. The standard output is checked and shown on
  // failure, while the error output is only collected, since the self-check provokes failures on
  // purpose.
  const bool ok = FileIO::RunUnitTests(true);
  const std::string out = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ok) << out;
  EXPECT_NE(out.find("Failed as Expected.\n"), std::string::npos) << out;
  EXPECT_NE(out.find("ZVMAF::FILEIO Unit Tests. Success.\n"), std::string::npos) << out;
}

}  // namespace
