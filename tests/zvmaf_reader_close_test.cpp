// Close from another thread while a read waits for data: every network reader the factory
// opens ends that read and returns from Close, whether the caller gave no interrupt callback,
// one that never answers true, or one that answers true as it closes. The time Close took is
// printed (a few milliseconds, or a worker's step of 100 ms); the bound of a second is far
// past it, and what it catches is a Close that waits for the read's own time-out.
// Each reader has its peer on loopback: one that is connected and sends nothing, or none at
// all, the reader's socket bound and silent.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "zvmaf/io/zvmaf_reader_factory.h"
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_reader_factory.h"
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_writer.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_io.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_reader_factory.h"
#include "zvmaf/librist/zvmaf_librist_reader_factory.h"
#include "zvmaf/librist/zvmaf_librist_sender.h"
#include "zvmaf/prompeg/zvmaf_prompeg_reader_factory.h"
#include "zvmaf_await.h"
#include "zvmaf_free_port.h"
#include "zvmaf_sanitizer.h"

namespace {

using zvmaf::SharedPointer;
using Clock = std::chrono::steady_clock;

#ifdef ZVMAF_TEST_SANITIZED
// A sanitized debug build runs the teardown several times slower.
constexpr int kSlowdown = 5;
#else
constexpr int kSlowdown = 1;
#endif

// The bound on Close: it wakes the read itself, then closes what the read no longer uses.
constexpr auto kCloseLimit = std::chrono::milliseconds(1000 * kSlowdown);
// Past this, Close or the read is taken to hang; the reader is then left behind.
constexpr auto kHangLimit = std::chrono::seconds(10);

// Keeps the reader company while it waits; destroyed after the reader has closed.
class Peer {
 public:
  virtual ~Peer() = default;
};

class SrtCaller : public Peer {
 public:
  explicit SrtCaller(uint16_t port) {
    zvmaf::kovisrt::io::SrtOutput::OpenParams params;
    EXPECT_TRUE(params.SetUri("srt://127.0.0.1:" + std::to_string(port) + "?mode=caller"));
    EXPECT_EQ(output_.Open(params), zvmaf::STATUS_SUCCESS);
    EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return output_.GetState() == zvmaf::kovisrt::io::CONNECTED_STATE; }));
  }
  ~SrtCaller() override { output_.Close(); }

 private:
  zvmaf::kovisrt::io::SrtOutput output_;
};

class RistCaller : public Peer {
 public:
  explicit RistCaller(uint16_t port) {
    zvmaf::librist::Sender::OpenParams params;
    EXPECT_TRUE(params.SetURI("rist://127.0.0.1:" + std::to_string(port)));
    sender_ = zvmaf::librist::Sender::Create(params);
    EXPECT_TRUE(sender_);
    EXPECT_TRUE(zvmaf_test::AwaitTrue(
        [&] { return sender_ && sender_->GetState() == zvmaf::librist::CONTEXT_STATE_RUNNING; }));
  }

 private:
  SharedPointer<zvmaf::librist::Sender> sender_;
};

class QvtpCaller : public Peer {
 public:
  explicit QvtpCaller(uint16_t port) {
    zvmaf::koviqvtp::Writer::OpenParams params;
    params.url = "qvtp://127.0.0.1:" + std::to_string(port);
    EXPECT_TRUE(zvmaf::koviqvtp::Writer::Create(writer_, params));
  }

 private:
  SharedPointer<zvmaf::koviqvtp::Writer> writer_;
};

class TcpClient : public Peer {
 public:
  // The listener starts on the reader's event loop: the client calls until it is there.
  explicit TcpClient(uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_TRUE(zvmaf_test::AwaitTrue([&] {
      if (fd_ >= 0) ::close(fd_);
      fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
      return ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0;
    }));
  }
  ~TcpClient() override { ::close(fd_); }

 private:
  int fd_ = -1;
};

enum class Interrupt { kNone, kNeverTrue, kTrueAtClose };

struct CloseCase {
  const char* name;
  std::function<std::string(uint16_t port)> url;
  std::function<uint16_t()> port;
  // Null for a bound, silent socket.
  std::function<std::unique_ptr<Peer>(uint16_t port)> peer;
};

template <class P>
std::function<std::unique_ptr<Peer>(uint16_t)> PeerOf() {
  return [](uint16_t port) { return std::unique_ptr<Peer>(new P(port)); };
}

uint16_t FreeUdp() { return zvmaf_test::FreePort(SOCK_DGRAM); }
// The media port and the column and row FEC ports two and four above it.
uint16_t FreeUdpRange() { return zvmaf_test::FreeUdpPortRange(5); }
uint16_t FreeTcp() { return zvmaf_test::FreePort(SOCK_STREAM); }

const std::vector<CloseCase>& Cases() {
  static const std::vector<CloseCase> cases = {
      {"Srt", [](uint16_t p) { return "srt://:" + std::to_string(p); }, FreeUdp, PeerOf<SrtCaller>()},
      {"Rist", [](uint16_t p) { return "rist://@127.0.0.1:" + std::to_string(p); }, FreeUdp, PeerOf<RistCaller>()},
      {"RtpWithFec", [](uint16_t p) { return "rtp://127.0.0.1:" + std::to_string(p) + "?fec=pro"; }, FreeUdpRange,
       nullptr},
      {"Qvtp", [](uint16_t p) { return "qvtp://127.0.0.1:" + std::to_string(p); }, FreeUdp, PeerOf<QvtpCaller>()},
      {"Udp", [](uint16_t p) { return "udp://:" + std::to_string(p); }, FreeUdp, nullptr},
      {"Tcp", [](uint16_t p) { return "tcp://:" + std::to_string(p); }, FreeTcp, PeerOf<TcpClient>()},
  };
  return cases;
}

// What the read's thread and the closing thread share; held by both, so that a reader left
// behind after a hang stays whole.
struct Session {
  SharedPointer<zvmaf::Reader> reader;
  std::atomic<bool> interrupt{false};
  std::atomic<bool> reading{false};
  std::atomic<bool> readReturned{false};
  std::atomic<int64_t> readResult{0};
  std::atomic<bool> closed{false};
};

class ReaderClose : public ::testing::TestWithParam<std::tuple<size_t, Interrupt>> {
 protected:
  static void SetUpTestSuite() {
    zvmaf::kovisrt::RegisterReaders();
    zvmaf::librist::RegisterReaders();
    zvmaf::koviqvtp::RegisterReaders();
    zvmaf::prompeg::RegisterReaders();
  }
};

TEST_P(ReaderClose, EndsABlockedReadAndReturnsWithinASecond) {
  const CloseCase& c = Cases()[std::get<0>(GetParam())];
  const Interrupt interrupt = std::get<1>(GetParam());
  const uint16_t port = c.port();
  ASSERT_NE(port, 0);
  auto session = std::make_shared<Session>();
  zvmaf::Reader::OpenParams params;
  params.url = c.url(port);
  if (interrupt == Interrupt::kNeverTrue) params.interruptCB = [] { return false; };
  if (interrupt == Interrupt::kTrueAtClose) {
    Session* s = session.get();
    params.interruptCB = [s] { return s->interrupt.load(); };
  }
  zvmaf::Reader::Factory::OpenResult result;
  ASSERT_EQ(zvmaf::Reader::Factory::Create(result, params), zvmaf::STATUS_SUCCESS) << result.details;
  session->reader = result.newReader;
  result = zvmaf::Reader::Factory::OpenResult();
  const std::unique_ptr<Peer> peer = c.peer ? c.peer(port) : nullptr;

  std::thread reading([session] {
    session->reading = true;
    uint8_t buffer[2048];
    session->readResult = session->reader->Read(buffer, sizeof(buffer));
    session->readReturned = true;
  });
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return session->reading.load(); }));
  // No sign tells that the read has begun to wait; it has long before this.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  ASSERT_FALSE(session->readReturned.load()) << "the read returned " << session->readResult.load() << " early";

  if (interrupt == Interrupt::kTrueAtClose) session->interrupt = true;
  const auto start = Clock::now();
  std::thread closing([session] {
    session->reader->Close();
    session->closed = true;
  });
  const bool closed = zvmaf_test::AwaitTrue([&] { return session->closed.load(); }, kHangLimit);
  const auto closeTime = Clock::now() - start;
  const bool returned = zvmaf_test::AwaitTrue([&] { return session->readReturned.load(); }, kHangLimit);
  if (!closed || !returned) {
    // Hung: the threads and the reader are left behind so that the other cases can run.
    closing.detach();
    reading.detach();
    FAIL() << (closed ? "the read" : "Close") << " did not return within 10 s";
  }
  closing.join();
  reading.join();
  const auto closeMS = std::chrono::duration_cast<std::chrono::milliseconds>(closeTime).count();
  std::printf("Close returned in %lld ms.\n", static_cast<long long>(closeMS));
  EXPECT_LE(closeTime, kCloseLimit) << closeMS << " ms";
  EXPECT_LE(session->readResult.load(), 0);
  EXPECT_EQ(session->reader->Close(), zvmaf::STATUS_SUCCESS);
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<size_t, Interrupt>>& info) {
  static const char* const kInterrupt[] = {"WithoutInterruptCallback", "WithACallbackNeverTrue",
                                           "WithACallbackTrueAtClose"};
  return std::string(Cases()[std::get<0>(info.param)].name) + "_" +
         kInterrupt[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Readers, ReaderClose,
                         ::testing::Combine(::testing::Range<size_t>(0, Cases().size()),
                                            ::testing::Values(Interrupt::kNone, Interrupt::kNeverTrue,
                                                              Interrupt::kTrueAtClose)),
                         CaseName);

}  // namespace
