// The file reader against coreutils: handle reads of a random file in 4096-byte pieces with
// their offsets and a matching digest, buffer reads with the end of file, seeks, the paused
// start, the states it refuses, a missing file, closing, the bytes it counts, and a pipe: its
// waits, and what its end point says.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "zvmaf/io/zvmaf_fileio_reader.h"
#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/common/zvmaf_bitrate_tracker.h"
#include "zvmaf/iostats/zvmaf_iostats.h"
#include "zvmaf/iostats/zvmaf_iostats_records.h"
#include "zvmaf_command.h"
#include "zvmaf_input_stats.h"
#include "zvmaf_log_capture.h"

namespace {

using zvmaf::FileIO;
using zvmaf::SharedPointer;

std::string ReaderFolder() {
  static const std::string folder = [] {
    char path[] = "/tmp/zvmaf_fileio_reader_test_XXXXXX";
    return std::string(::mkdtemp(path));
  }();
  return folder;
}

// A file of `size` random bytes made by coreutils.
std::string RandomFile(const std::string& name, int size) {
  const std::string path = ReaderFolder() + "/" + name;
  const auto made = zvmaf_test::RunCommand("head -c " + std::to_string(size) + " /dev/urandom > " + path);
  EXPECT_EQ(made.exitCode, 0);
  return path;
}

std::string Sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 15];
  }
  return text;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

SharedPointer<FileIO::Reader> OpenReader(const std::string& path,
                                         zvmaf::Reader::OpenParams params = zvmaf::Reader::OpenParams()) {
  FileIO::OpenParams fileParams;
  fileParams.path = path;
  SharedPointer<FileIO::Reader> reader;
  EXPECT_EQ(FileIO::Reader::Create(reader, params, fileParams), zvmaf::STATUS_SUCCESS);
  return reader;
}

TEST(FileIOReader, HandleReadsComeInPiecesWithTheirOffsetsAndMatchTheDigest) {
  const std::string path = RandomFile("random.bin", 10000);
  SharedPointer<FileIO::Reader> reader = OpenReader(path);
  ASSERT_TRUE(reader.HasObject());
  EXPECT_EQ(reader->GetType(), zvmaf::Reader::TYPE_FILE);
  EXPECT_EQ(reader->GetStatus(), zvmaf::STATUS_UNOPENED);  // No read yet.

  std::string bytes;
  const int64_t sizes[] = {4096, 4096, 1808};
  for (int i = 0; i < 3; ++i) {
    const zvmaf::Reader::OutputHandle* handle = reader->Read();
    ASSERT_NE(handle, nullptr) << i;
    EXPECT_EQ(handle->GetDataSize(), sizes[i]);
    EXPECT_EQ(handle->GetOffset(), 4096 * i);
    EXPECT_FALSE(handle->IsFragment());
    bytes.append(reinterpret_cast<const char*>(handle->GetDataPointer()), handle->GetDataSize());
    EXPECT_EQ(reader->GetStatus(), zvmaf::STATUS_SUCCESS);
  }
  EXPECT_EQ(reader->Read(), nullptr);
  EXPECT_EQ(reader->GetStatus(), zvmaf::STATUS_EOS);
  const auto sum = zvmaf_test::RunCommand("sha256sum " + path);
  EXPECT_EQ(Sha256Hex(bytes), sum.out.substr(0, 64));

  const auto size = zvmaf_test::RunCommand("stat -c %s " + path);
  EXPECT_EQ(std::to_string(reader->Seek(0, 2)), Trimmed(size.out));
  EXPECT_EQ(reader->GetPosition(), 10000);
  EXPECT_EQ(reader->Seek(0, 0), 0);
  EXPECT_EQ(reader->Seek(5, 3), -1);  // A whence of 3 moves nothing.
  EXPECT_EQ(reader->GetPosition(), 0);
  EXPECT_EQ(reader->GetStatus(), zvmaf::STATUS_EOS);  // Seeks leave the status alone.

  // The string form reads one handle.
  std::string piece;
  EXPECT_EQ(reader->Read(piece, nullptr), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(piece, bytes.substr(0, 4096));
  // Past the end the next read ends the stream.
  EXPECT_EQ(reader->Seek(20000, 0), 20000);
  EXPECT_EQ(reader->Read(piece, nullptr), zvmaf::STATUS_EOS);
  EXPECT_TRUE(piece.empty());
}

TEST(FileIOReader, BufferReadsCallTheOutputCallbackAndCountTheBytes) {
  const std::string path = RandomFile("buffer.bin", 3000);
  zvmaf::Reader::OpenParams params;
  const SharedPointer<zvmaf::IOStats> stats = zvmaf_test::InlineStats();
  ASSERT_TRUE(stats.HasObject());
  params.ioStats = stats;
  std::vector<int64_t> seen;
  params.outputCB = [&](const zvmaf::Reader::OutputHandle& handle) { seen.push_back(handle.GetDataSize()); };
  SharedPointer<FileIO::Reader> reader = OpenReader(path, params);
  EXPECT_EQ(stats->GetState(), zvmaf::iostats::proto::STATE_INITIALIZED);

  std::vector<char> buffer(100000);
  EXPECT_EQ(reader->Read(buffer.data(), 0), 0);  // Nothing asked: no read, no fault.
  EXPECT_EQ(reader->Read(buffer.data(), buffer.size()), 3000);
  EXPECT_EQ(stats->GetState(), zvmaf::iostats::proto::STATE_RUNNING);
  EXPECT_EQ(reader->Read(buffer.data(), buffer.size()), -1);
  EXPECT_EQ(reader->GetStatus(), zvmaf::STATUS_EOS);
  EXPECT_EQ(reader->GetPosition(), 3000);
  EXPECT_EQ(seen, std::vector<int64_t>{3000});
  // The reader counts on its end point's trackers.
  EXPECT_EQ(stats->GetInputEndPoint(0)->GetAddBitrateTracker()->GetTotalBytes(), 3000);
  EXPECT_EQ(stats->GetInputEndPoint(0)->GetURL(), path);

  EXPECT_EQ(reader->Close(), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(stats->GetState(), zvmaf::iostats::proto::STATE_SHUTDOWN);
  EXPECT_EQ(reader->Close(), zvmaf::STATUS_UNOPENED);
  EXPECT_EQ(reader->GetType(), zvmaf::Reader::TYPE_FILE);
  EXPECT_EQ(reader->Read(buffer.data(), buffer.size()), -1);
  EXPECT_EQ(reader->Read(), nullptr);
  EXPECT_EQ(reader->Seek(0, 0), -1);
  EXPECT_EQ(reader->GetPosition(), -1);
  EXPECT_EQ(reader->Start(), zvmaf::STATUS_UNOPENED);
  EXPECT_EQ(reader->GetStatus(), zvmaf::STATUS_UNOPENED);
  const zvmaf::Reader::OutputHandle* handle = nullptr;
  EXPECT_EQ(reader->ReadNonBlocking(&handle), zvmaf::STATUS_UNOPENED);
}

TEST(FileIOReader, StatesPausesAndInterrupts) {
  const std::string path = RandomFile("states.bin", 5000);
  {
    SharedPointer<FileIO::Reader> reader = OpenReader(path);
    EXPECT_EQ(reader->Pause(), zvmaf::STATUS_INVALID_STATE);  // Not started yet.
    EXPECT_EQ(reader->UnPause(), zvmaf::STATUS_INVALID_STATE);
    std::vector<char> buffer(10);
    EXPECT_EQ(reader->Read(buffer.data(), buffer.size()), 10);  // Starts it.
    EXPECT_EQ(reader->Pause(), zvmaf::STATUS_SUCCESS);
    EXPECT_EQ(reader->Pause(), zvmaf::STATUS_SUCCESS);
    const zvmaf::Reader::OutputHandle* handle = nullptr;
    EXPECT_EQ(reader->ReadNonBlocking(&handle), zvmaf::STATUS_TIMEDOUT);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(reader->ReadNonBlocking(nullptr), zvmaf::STATUS_NULL_POINTER_DEREFERENCE);
    EXPECT_EQ(reader->UnPause(), zvmaf::STATUS_SUCCESS);
    EXPECT_EQ(reader->ReadNonBlocking(&handle), zvmaf::STATUS_SUCCESS);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->GetOffset(), 10);
  }
  {
    // A paused start: the first read says "not yet", the next one waits for UnPause.
    zvmaf::Reader::OpenParams params;
    params.startPaused = true;
    SharedPointer<FileIO::Reader> reader = OpenReader(path, params);
    EXPECT_EQ(reader->Read(), nullptr);
    EXPECT_EQ(reader->GetStatus(), zvmaf::STATUS_TIMEDOUT);
    std::atomic<bool> returned{false};
    std::thread consumer([&] {
      EXPECT_NE(reader->Read(), nullptr);
      returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(returned);
    EXPECT_EQ(reader->UnPause(), zvmaf::STATUS_SUCCESS);
    consumer.join();
    EXPECT_TRUE(returned);
  }
  {
    // Closed from another thread while a read waits on the paused reader.
    zvmaf::Reader::OpenParams params;
    params.startPaused = true;
    SharedPointer<FileIO::Reader> reader = OpenReader(path, params);
    EXPECT_EQ(reader->Start(), zvmaf::STATUS_SUCCESS);
    std::thread consumer([&] { EXPECT_EQ(reader->Read(), nullptr); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(reader->Close(), zvmaf::STATUS_SUCCESS);
    consumer.join();
  }
  {
    zvmaf::Reader::OpenParams params;
    params.interruptCB = [] { return true; };
    SharedPointer<FileIO::Reader> reader = OpenReader(path, params);
    EXPECT_EQ(reader->Read(), nullptr);
    EXPECT_EQ(reader->GetStatus(), zvmaf::STATUS_INTERRUPTED);
  }
}

TEST(FileIOReader, AMissingFileLeavesAReaderThatRefusesToRead) {
  FileIO::OpenParams fileParams;
  fileParams.path = ReaderFolder() + "/missing.bin";
  SharedPointer<FileIO::Reader> reader;
  testing::internal::CaptureStderr();
  EXPECT_EQ(FileIO::Reader::Create(reader, zvmaf::Reader::OpenParams(), fileParams), zvmaf::STATUS_IO_ERROR);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("'IO-ERROR' Error Opening FileIO.\n"), std::string::npos) << err;
  ASSERT_TRUE(reader.HasObject());
  testing::internal::CaptureStderr();
  EXPECT_EQ(reader->Read(), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Invalid State. FIXME!\n"), std::string::npos);
  EXPECT_EQ(reader->GetStatus(), zvmaf::STATUS_INVALID_STATE);
  EXPECT_EQ(reader->Start(), zvmaf::STATUS_INVALID_STATE);
  EXPECT_EQ(reader->Seek(0, 0), -1);

  // The reader opens again, on a file that is there.
  const std::string path = RandomFile("reopen.bin", 10);
  fileParams.path = path;
  EXPECT_EQ(reader->Open(zvmaf::Reader::OpenParams(), fileParams), zvmaf::STATUS_SUCCESS);
  std::vector<char> buffer(20);
  EXPECT_EQ(reader->Read(buffer.data(), buffer.size()), 10);

  // Over a file object the caller holds, and over none.
  SharedPointer<FileIO> file;
  ASSERT_EQ(FileIO::CreateReader(file, path), zvmaf::STATUS_SUCCESS);
  SharedPointer<zvmaf::Reader> shared;
  EXPECT_EQ(FileIO::Reader::Create(shared, zvmaf::Reader::OpenParams(), file), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(shared->Read(buffer.data(), buffer.size()), 10);
  testing::internal::CaptureStderr();
  EXPECT_EQ(FileIO::Reader::Create(shared, zvmaf::Reader::OpenParams(), SharedPointer<FileIO>()),
            zvmaf::STATUS_NULL_POINTER_DEREFERENCE);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Invalid FileIO.\n"), std::string::npos);
}

// A pipe read through the reader, as a player reads an encoder's pipe: the open does not wait
// for a writer; a read waits for one, says once why nothing comes, and ends as soon as its
// interrupt query says so; then it gives what the writer writes, and the end once it goes.
TEST(FileIOReader, APipesReadWaitsForItsWriterAndEndsWhenCalledOff) {
  const std::string pipe = ReaderFolder() + "/pipe.ts";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::atomic<bool> interrupted{false};
  zvmaf::Reader::OpenParams params;
  params.interruptCB = [&] { return interrupted.load(); };
  const auto logger = zvmaf_test::CapturingLogger::Create();
  params.logger = logger;
  FileIO::OpenParams fileParams;
  fileParams.path = pipe;
  SharedPointer<FileIO::Reader> reader;
  ASSERT_EQ(FileIO::Reader::Create(reader, params, fileParams), zvmaf::STATUS_SUCCESS);
  std::vector<char> buffer(4096);
  std::thread stop([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    interrupted = true;
  });
  const auto began = std::chrono::steady_clock::now();
  testing::internal::CaptureStderr();
  EXPECT_EQ(reader->Read(buffer.data(), buffer.size()), -1);
  testing::internal::GetCapturedStderr();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
  stop.join();
  std::printf("the read waited %lld ms for its writer\n", static_cast<long long>(took.count()));
  EXPECT_EQ(reader->GetStatus(), zvmaf::STATUS_INTERRUPTED);
  EXPECT_GE(took.count(), 300);
  const std::string waiting = "Nothing Written to '" + pipe + "' Yet: Waiting for Its Writer.\n";
  EXPECT_EQ(logger->Count(waiting), 1u) << logger->All();

  interrupted = false;
  const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  const std::string written(10000, 'w');
  std::thread write([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(::write(writer, written.data(), written.size()), static_cast<ssize_t>(written.size()));
    ::close(writer);
  });
  std::string read;
  for (int64_t n = 0; (n = reader->Read(buffer.data(), buffer.size())) > 0;) read.append(buffer.data(), n);
  write.join();
  EXPECT_EQ(read, written);
  EXPECT_EQ(reader->GetStatus(), zvmaf::STATUS_EOS);
  EXPECT_EQ(logger->Count(waiting), 1u) << "told once an open";
}

// A writer that opens the pipe and closes it again without writing (a script's "true > pipe",
// an encoder that fails at its start) ends nothing: the read waits on for the next writer, whose
// bytes it gives, and says no more than that it waits; so also once the engine opened the pipe
// again after a writer's end. The read used to end there, and the demuxer's open, having read
// nothing, gave the input up as a failure ("No Stream Found in the Input.").
TEST(FileIOReader, AWriterThatGoesWithoutWritingEndsNoReadOfAPipe) {
  const struct {
    const char* what;
    bool afterAnEnd;
  } cases[] = {{"the first open", false}, {"an open after a writer's end", true}};
  const std::string packet(188, 'p');
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string pipe = ReaderFolder() + "/mute-" + std::to_string(row++) + ".ts";
    ::unlink(pipe.c_str());
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const SharedPointer<zvmaf::IOStats> stats = zvmaf_test::InlineStats();
    ASSERT_TRUE(stats.HasObject());
    zvmaf::Reader::OpenParams params;
    params.ioStats = stats;
    params.interruptWakes = true;
    const auto logger = zvmaf_test::CapturingLogger::Create();
    params.logger = logger;
    std::vector<char> buffer(4096);
    SharedPointer<FileIO::Reader> reader = OpenReader(pipe, params);
    ASSERT_TRUE(reader.HasObject());
    if (c.afterAnEnd) {
      const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
      ASSERT_GE(writer, 0);
      ASSERT_EQ(::write(writer, packet.data(), packet.size()), 188);
      ASSERT_EQ(reader->Read(buffer.data(), buffer.size()), 188);
      ::close(writer);
      ASSERT_EQ(reader->Read(buffer.data(), buffer.size()), -1);
      ASSERT_EQ(reader->GetStatus(), zvmaf::STATUS_EOS);
      reader->Close();
      reader = OpenReader(pipe, params);
      ASSERT_TRUE(reader.HasObject());
    }
    logger->Clear();
    std::thread writers([&] {
      for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const int mute = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        EXPECT_GE(mute, 0);
        ::close(mute);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
      EXPECT_GE(writer, 0);
      EXPECT_EQ(::write(writer, packet.data(), packet.size()), 188);
      ::close(writer);
    });
    const int64_t read = reader->Read(buffer.data(), buffer.size());
    writers.join();
    EXPECT_EQ(read, 188) << "status " << reader->GetStatus();
    // Nothing but the wait for a writer, told once, as before a writer came.
    for (const auto& line : logger->Lines()) {
      EXPECT_NE(line.message.find("Waiting for Its"), std::string::npos) << line.message;
    }
    EXPECT_LE(logger->Lines().size(), 1u);
    zvmaf::iostats::IDState::StateDesc after;
    stats->GetInputEndPoint(0)->GetState(after);
    EXPECT_EQ(after.state, zvmaf::iostats::proto::STATE_RUNNING);
    EXPECT_EQ(after.stateMsg, "");
  }
}

// A read of a pipe whose opener wakes it for its interrupt, as the player does, sleeps until
// bytes come or the wake-up: before a writer comes and while a writer stalls it asks the
// interrupt query a few times in all, where a read that asks in steps asks it every few tens
// of milliseconds (a dozen times in the 600 ms here); the wake-up ends it, and bytes that come
// end it with them.
TEST(FileIOReader, AReadItsOpenerWakesSleepsUntilBytesOrTheWakeUp) {
  const struct {
    const char* what;
    bool writerFirst;
  } cases[] = {{"no writer yet", false}, {"a writer that stalls", true}};
  const std::string packet(188, 'p');
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string pipe = ReaderFolder() + "/woken-" + std::to_string(row++) + ".ts";
    ::unlink(pipe.c_str());
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::atomic<int> asks{0};
    std::atomic<bool> interrupted{false};
    zvmaf::Reader::OpenParams params;
    params.interruptCB = [&] {
      ++asks;
      return interrupted.load();
    };
    params.interruptWakes = true;
    params.logger = zvmaf_test::CapturingLogger::Create();
    SharedPointer<FileIO::Reader> reader = OpenReader(pipe, params);
    ASSERT_TRUE(reader.HasObject());
    std::vector<char> buffer(4096);
    int writer = -1;
    if (c.writerFirst) {
      writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
      ASSERT_GE(writer, 0);
      ASSERT_EQ(::write(writer, packet.data(), packet.size()), 188);
      ASSERT_EQ(reader->Read(buffer.data(), buffer.size()), 188);
    }
    asks = 0;
    // Timed from before the waker starts, so that its 600 ms lie wholly within what is timed.
    const auto began = std::chrono::steady_clock::now();
    std::thread wake([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      interrupted = true;
      reader->WakeForInterrupt();
    });
    EXPECT_EQ(reader->Read(buffer.data(), buffer.size()), -1);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    wake.join();
    std::printf("%s: the read slept %lld ms and asked %d times\n", c.what, static_cast<long long>(took.count()),
                asks.load());
    EXPECT_EQ(reader->GetStatus(), zvmaf::STATUS_INTERRUPTED);
    EXPECT_GE(took.count(), 600);
    EXPECT_LE(asks.load(), 3) << "the read asked in steps";

    interrupted = false;
    asks = 0;
    if (writer < 0) writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    std::thread write([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_EQ(::write(writer, packet.data(), packet.size()), 188);
    });
    EXPECT_EQ(reader->Read(buffer.data(), buffer.size()), 188);
    write.join();
    EXPECT_LE(asks.load(), 2) << "the read asked in steps";
    ::close(writer);
  }
}

// What a pipe's end point says, for the window to show: described as a stream, waiting for
// its first writer, running once bytes came, and finished by the writer's end, which the next
// open on the same end point (the engine opens its input again after an end) still says until
// a writer writes again. A file's end point says none of it.
TEST(FileIOReader, APipesEndPointSaysWhatItsWriterDoes) {
  const SharedPointer<zvmaf::IOStats> stats = zvmaf_test::InlineStats();
  ASSERT_TRUE(stats.HasObject());
  std::atomic<bool> interrupted{false};
  zvmaf::Reader::OpenParams params;
  params.ioStats = stats;
  params.interruptCB = [&] { return interrupted.load(); };
  const auto logger = zvmaf_test::CapturingLogger::Create();
  params.logger = logger;
  struct Said {
    std::string description;
    int32_t state;
    std::string words;
  };
  const auto said = [&] {
    zvmaf::iostats::IDState::StateDesc desc;
    const auto endPoint = stats->GetInputEndPoint(0);
    endPoint->GetState(desc);
    return Said{endPoint->GetDescription(), desc.state, desc.stateMsg};
  };
  const auto expect = [&](const Said& want) {
    const Said now = said();
    EXPECT_EQ(now.description, want.description);
    EXPECT_EQ(now.state, want.state);
    EXPECT_EQ(now.words, want.words);
  };
  // Reads until called off 100 ms from now.
  std::vector<char> buffer(4096);
  const auto readCalledOff = [&](FileIO::Reader& reader) {
    std::thread stop([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      interrupted = true;
    });
    EXPECT_EQ(reader.Read(buffer.data(), buffer.size()), -1);
    stop.join();
    EXPECT_EQ(reader.GetStatus(), zvmaf::STATUS_INTERRUPTED);
    interrupted = false;
  };
  namespace state = zvmaf::iostats::proto;

  const std::string file = RandomFile("said.bin", 1000);
  SharedPointer<FileIO::Reader> reader = OpenReader(file, params);
  EXPECT_EQ(reader->Read(buffer.data(), buffer.size()), 1000);
  expect({"", state::STATE_RUNNING, ""});
  reader->Close();

  const std::string pipe = ReaderFolder() + "/said.ts";
  ::unlink(pipe.c_str());
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string waiting = "Nothing Written to '" + pipe + "' Yet: Waiting for Its Writer.";
  const std::string gone = "The Writer Closed '" + pipe + "': Waiting for Its Next Writer.";
  const std::string packet(188, 'p');
  reader = OpenReader(pipe, params);
  readCalledOff(*reader);
  expect({FileIO::Reader::kStreamEndPoint, state::STATE_WAITING, waiting});
  for (int writes = 0; writes < 2; ++writes) {
    SCOPED_TRACE(writes == 0 ? "the first writer" : "the next writer");
    const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, packet.data(), packet.size()), 188);
    EXPECT_EQ(reader->Read(buffer.data(), buffer.size()), 188);
    expect({FileIO::Reader::kStreamEndPoint, state::STATE_RUNNING, ""});
    ::close(writer);
    EXPECT_EQ(reader->Read(buffer.data(), buffer.size()), -1);
    EXPECT_EQ(reader->GetStatus(), zvmaf::STATUS_EOS);
    expect({FileIO::Reader::kStreamEndPoint, state::STATE_FINISHED, gone});
    EXPECT_EQ(logger->Count(gone + "\n"), static_cast<size_t>(writes + 1)) << logger->All();
    reader->Close();
    expect({FileIO::Reader::kStreamEndPoint, state::STATE_FINISHED, gone});
    // The engine opens the pipe again: it still says the writer closed it, and that alone.
    reader = OpenReader(pipe, params);
    readCalledOff(*reader);
    expect({FileIO::Reader::kStreamEndPoint, state::STATE_FINISHED, gone});
  }
  EXPECT_EQ(logger->Count(waiting + "\n"), 1u) << logger->All();
}

TEST(FileIOReader, SelfCheck) {
  testing::internal::CaptureStdout();
  const bool ok = FileIO::Reader::RunUnitTests(true);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(ok) << out;
  EXPECT_NE(out.find("Attempting to Remove Temporary File '"), std::string::npos) << out;
}

}  // namespace
