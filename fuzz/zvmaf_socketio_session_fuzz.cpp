// The socket reader's ring over its session's receive path: a UDP or TCP listener on loopback
// takes what a peer of this target sends, in sizes and in an order of sends, reads and
// rewinds that the input chooses, while the reader's event loop writes every chunk into the
// ring and the target reads them out. The reader hands out exactly what was sent, in order:
// for UDP every datagram that fits the ring whole (one record each, a longer one dropped whole,
// an empty one never seen), for TCP the byte stream without a gap; a rewind to the start, while
// the reader allows one, gives everything again from the first byte.
//
// A reader and its peer serve input after input, one pair for UDP and one for TCP, since a
// reader takes some 0.1 s to start listening; an input meets the reader as the inputs before
// it left it, and a rewind may go back to what they sent. An input may ask for a new pair,
// which it has when its protocol's pair served 16 inputs at least.
//
// Input: a first byte (bit 0: TCP; 2 or 3: a new reader and peer), then operations of one byte
// and, for some, a two-byte size:
//   0 size: send a datagram, or that many stream bytes (four times as many with bit 2 set);
//   1: take the next record, or the rest of the current one (what the demultiplexer's
//      non-blocking read does);
//   2 size: read at most size bytes (at least 1) into a buffer;
//   3: rewind to the start (Seek(0, 0)).
// At the end of an input everything sent is read out.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/io/zvmaf_socketio_reader.h"
#include "zvmaf/iostats/zvmaf_iostats.h"
#include "zvmaf/iostats/zvmaf_iostats_records.h"
#include "zvmaf_await.h"
#include "zvmaf_free_port.h"

namespace {

using zvmaf::Status;

// The smallest ring the reader makes, so that sizes around and past it are cheap to reach; the
// TCP ring has room for the largest piece the event loop reads at once, so none is dropped.
constexpr int64_t kUdpRing = 9216;
constexpr int64_t kTcpRing = 65536;
constexpr size_t kLargestDatagram = 65507;
// What the peer may have sent that the target has not read, so that the kernel's socket
// buffers always hold it while the event loop waits for room in the ring.
constexpr size_t kUdpInFlightBytes = 120000;
constexpr size_t kUdpInFlightCount = 40;

// What a datagram of `size` bytes takes of the receiving socket's buffer, or somewhat more: the
// kernel counts the whole allocation that holds it, a power of two past a few kilobytes, with
// its headers and bookkeeping. (Counted as size + 1024, a dozen 8 KB datagrams could pass
// what the kernel holds, and it dropped one now and then.)
size_t KernelBytes(size_t size) { return std::bit_ceil(size + 1024) + 1024; }

constexpr auto kPatience = std::chrono::seconds(5);

uint8_t PatternByte(uint64_t record, uint64_t at) {
  return static_cast<uint8_t>(record * 131 + at * 7 + (at >> 9));
}

std::string Pattern(uint64_t record, uint64_t from, size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(PatternByte(record, from + i));
  return bytes;
}

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

zvmaf::socketio::proto::SessionState SessionState(const zvmaf::IOStats::Handle& stats) {
  zvmaf::iostats::proto::IOStats message;
  if (!stats->ToProtobufMessage(message, false) || message.input_stats().endpoints_size() == 0) {
    return zvmaf::socketio::proto::SESSION_STATE_UNSET;
  }
  return message.input_stats().endpoints(0).socketio_stats().state();
}

// What the consumer must see: the records (UDP) or the one stream (TCP, record 0) sent so far,
// from the start while the reader may still rewind, and where the consumer stands in them.
class Expected {
 public:
  explicit Expected(bool tcp) : tcp_(tcp) {}

  void Sent(uint64_t record, size_t size) {
    if (tcp_) {
      if (records_.empty()) records_.push_back(0);
      records_.back() += size;
    } else {
      records_.push_back(size);
      numbers_.push_back(record);
    }
  }
  bool Outstanding() const {
    if (tcp_) return !records_.empty() && offset_ < records_[0];
    return next_ < records_.size() || (held_ && offset_ < records_[next_ - 1]);
  }
  // The consumer was given `bytes`; `whole` for a record-level read.
  void Took(const uint8_t* bytes, size_t size, size_t limit) {
    if (size == 0 || size > limit) __builtin_trap();
    if (tcp_) {
      if (records_.empty() || offset_ + size > records_[0]) __builtin_trap();
      for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != PatternByte(0, offset_ + i)) __builtin_trap();
      }
      offset_ += size;
      return;
    }
    // The rest of the record in hand, or the start of the next one.
    if (!held_ || offset_ == records_[next_ - 1]) {
      if (next_ == records_.size()) __builtin_trap();
      ++next_;
      held_ = true;
      offset_ = 0;
    }
    const size_t left = records_[next_ - 1] - offset_;
    if (size != std::min(left, limit)) __builtin_trap();
    const uint64_t record = numbers_[next_ - 1];
    for (size_t i = 0; i < size; ++i) {
      if (bytes[i] != PatternByte(record, offset_ + i)) __builtin_trap();
    }
    offset_ += size;
  }
  // The highest record number the loop has surely taken from the socket.
  uint64_t Reached() const { return next_ == 0 ? 0 : numbers_[next_ - 1] + 1; }
  void Rewound() {
    if (!rewindable_) __builtin_trap();  // once given up, never again
    next_ = 0;
    held_ = false;
    offset_ = 0;
  }
  void RewindRefused() { rewindable_ = false; }
  // Everything was read: without a rewind, what was sent is of no more use.
  void Read() {
    if (rewindable_ || tcp_) return;
    records_.clear();
    numbers_.clear();
    next_ = 0;
    held_ = false;
    offset_ = 0;
  }

 private:
  const bool tcp_;
  std::vector<size_t> records_;
  std::vector<uint64_t> numbers_;
  size_t next_ = 0;
  bool held_ = false;
  size_t offset_ = 0;
  bool rewindable_ = true;
};

class Harness {
 public:
  explicit Harness(bool tcp) : tcp_(tcp), expected_(tcp) {}
  ~Harness() {
    if (peer_ >= 0) ::close(peer_);
    reader_.Close();
  }

  bool Open() {
    port_ = zvmaf_test::FreePort(tcp_ ? SOCK_STREAM : SOCK_DGRAM);
    if (port_ == 0) return false;
    zvmaf::IOStats::ConstructorParams statsParams;
    statsParams.asyncUpdates = false;
    zvmaf::IOStats::Handle stats;
    if (!zvmaf::IOStats::MakeNew(stats, statsParams)) return false;
    stats->AddInputEndPoint(false);
    zvmaf::Reader::OpenParams params;
    params.url =
        std::string(tcp_ ? "tcp" : "udp") + "://127.0.0.1:" + std::to_string(port_) + "?mode=listener";
    params.bufferEntrySize = 1;
    params.bufferEntryCount = tcp_ ? kTcpRing : kUdpRing;
    params.ioStats = stats;
    // Gives up a read that waits past its time: what it waited for was lost.
    params.interruptCB = [this] { return std::chrono::steady_clock::now() > deadline_.load(); };
    if (reader_.Open(params) != zvmaf::STATUS_SUCCESS) __builtin_trap();
    if (!zvmaf_test::AwaitTrue(
            [&] { return SessionState(stats) == zvmaf::socketio::proto::SESSION_STATE_ACCEPTING; },
            kPatience)) {
      __builtin_trap();
    }
    peer_ = ::socket(AF_INET, tcp_ ? SOCK_STREAM : SOCK_DGRAM, 0);
    if (peer_ < 0) return false;
    const sockaddr_in to = Loopback(port_);
    if (tcp_) {
      if (::connect(peer_, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) != 0) __builtin_trap();
      ::fcntl(peer_, F_SETFL, ::fcntl(peer_, F_GETFL) | O_NONBLOCK);
    } else {
      const sockaddr_in from = Loopback(0);
      if (::bind(peer_, reinterpret_cast<const sockaddr*>(&from), sizeof(from)) != 0) return false;
    }
    return true;
  }

  void Send(size_t size) {
    if (tcp_) {
      SendStream(size);
      return;
    }
    size = std::min(size, kLargestDatagram);
    // Room for it in the socket's buffer: read until the loop has taken enough.
    while (!inFlight_.empty() &&
           (inFlightBytes_ + KernelBytes(size) > kUdpInFlightBytes || inFlight_.size() >= kUdpInFlightCount)) {
      if (!expected_.Outstanding()) SendDatagram(1);  // a datagram behind those that are dropped
      TakeRecord();
      Forget();
    }
    SendDatagram(size);
  }

  void TakeRecord() {
    const auto until = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
      const zvmaf::Reader::OutputHandle* handle = nullptr;
      const Status status = reader_.ReadNonBlocking(&handle);
      if (status == zvmaf::STATUS_SUCCESS) {
        expected_.Took(static_cast<const uint8_t*>(handle->GetDataPointer()),
                       static_cast<size_t>(handle->GetDataSize()), std::numeric_limits<size_t>::max());
        return;
      }
      if (status != zvmaf::STATUS_AGAIN) __builtin_trap();
      if (!expected_.Outstanding()) return;
      if (std::chrono::steady_clock::now() > until) __builtin_trap();  // sent, never handed out
      std::this_thread::yield();
    }
  }

  void ReadUpTo(size_t limit) {
    // A read waits for data: only when some is due.
    if (!expected_.Outstanding()) return;
    buffer_.resize(limit);
    deadline_ = std::chrono::steady_clock::now() + kPatience;
    const int64_t got = reader_.Read(buffer_.data(), limit);
    deadline_ = std::chrono::steady_clock::time_point::max();
    if (got <= 0) __builtin_trap();
    expected_.Took(buffer_.data(), static_cast<size_t>(got), limit);
  }

  void Rewind() {
    if (reader_.Seek(0, 0) == 0) {
      expected_.Rewound();
    } else {
      expected_.RewindRefused();
    }
  }

  // Everything sent comes out.
  void Drain() {
    while (expected_.Outstanding()) TakeRecord();
    const zvmaf::Reader::OutputHandle* handle = nullptr;
    if (reader_.ReadNonBlocking(&handle) != zvmaf::STATUS_AGAIN) __builtin_trap();
    expected_.Read();
  }

 private:
  void SendDatagram(size_t size) {
    const uint64_t record = sentRecords_++;
    const std::string bytes = Pattern(record, 0, size);
    const sockaddr_in to = Loopback(port_);
    if (::sendto(peer_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) !=
        static_cast<ssize_t>(bytes.size())) {
      __builtin_trap();
    }
    inFlight_.push_back({record, KernelBytes(size)});
    inFlightBytes_ += KernelBytes(size);
    if (size > 0 && size <= static_cast<size_t>(kUdpRing)) expected_.Sent(record, size);
  }

  // Datagrams the consumer has been handed one after are out of the socket's buffer.
  void Forget() {
    while (!inFlight_.empty() && inFlight_.front().record < expected_.Reached()) {
      inFlightBytes_ -= inFlight_.front().bytes;
      inFlight_.pop_front();
    }
  }

  void SendStream(size_t size) {
    const std::string bytes = Pattern(0, streamBytes_, size);
    size_t done = 0;
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (done < size) {
      const ssize_t n = ::send(peer_, bytes.data() + done, size - done, MSG_NOSIGNAL);
      if (n > 0) {
        expected_.Sent(0, static_cast<size_t>(n));
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) __builtin_trap();
      // The socket's buffers are full: the reader has to take some first.
      if (std::chrono::steady_clock::now() > until) __builtin_trap();
      TakeRecord();
    }
    streamBytes_ += size;
  }

  struct InFlight {
    uint64_t record;
    size_t bytes;
  };

  const bool tcp_;
  zvmaf::SocketIO::Reader reader_;
  uint16_t port_ = 0;
  int peer_ = -1;
  std::atomic<std::chrono::steady_clock::time_point> deadline_{std::chrono::steady_clock::time_point::max()};
  Expected expected_;
  uint64_t sentRecords_ = 0;
  uint64_t streamBytes_ = 0;
  std::deque<InFlight> inFlight_;
  size_t inFlightBytes_ = 0;
  std::vector<uint8_t> buffer_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // One reader for each protocol, kept from input to input.
  static Harness* harnesses[2] = {nullptr, nullptr};
  static int served[2] = {0, 0};
  const bool tcp = (data[0] & 1) != 0;
  Harness*& slot = harnesses[tcp ? 1 : 0];
  if (slot == nullptr || ((data[0] | 1) == 3 && served[tcp ? 1 : 0] >= 16)) {
    served[tcp ? 1 : 0] = 0;
    delete slot;
    slot = new Harness(tcp);
    if (!slot->Open()) {
      delete slot;
      slot = nullptr;
      return 0;
    }
  }
  ++served[tcp ? 1 : 0];
  Harness& harness = *slot;
  size_t at = 1;
  const auto sizeAt = [&] {
    size_t value = 0;
    if (at + 2 <= size) value = static_cast<size_t>(data[at]) << 8 | data[at + 1];
    at += 2;
    return value;
  };
  while (at < size) {
    const uint8_t op = data[at++];
    switch (op & 3) {
      case 0: {
        const size_t n = sizeAt();
        harness.Send((op & 4) != 0 ? n * 4 : n);
        break;
      }
      case 1:
        harness.TakeRecord();
        break;
      case 2:
        harness.ReadUpTo(std::max<size_t>(sizeAt(), 1));
        break;
      case 3:
        harness.Rewind();
        break;
    }
  }
  harness.Drain();
  return 0;
}
