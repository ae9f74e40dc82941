// zvmaf::koviqvtp::Reader: the reader of qvtp:// inputs, the secure FEC transport over UDP.
// The engine's UDP socket reader receives the datagrams; every read takes the next one,
// feeds it to the packet-group decoder (which restores the order and repairs one loss per
// column), decrypts the packet the decoder hands out when the URL carries a key, and returns
// that packet's payload. All of it runs on the calling thread under the reader's mutex; a
// blocking read holds it until a packet comes, the read fails, the interrupt callback stops
// it or Close, which stops the socket reader first, ends it. A group leaves the decoder only
// once later packets have come, so the last packets of a stream that stops stay inside.
//
// The transport has no peer check of its own: the socket layer's listener takes the first
// sender, as plain UDP does. Nor has its cipher an integrity check, but a sender's cipher pads
// every chunk with bytes that each hold their count: packets whose padding the key given does
// not read back are named, with their sender, as packets that cannot be read with that key.
#pragma once

#include <cstdint>
#include <string>

#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/io/zvmaf_reader.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_uri_proto_fwd.h"

namespace zvmaf {
namespace koviqvtp {

class Reader : public ::zvmaf::Reader {
 public:
  static constexpr uint32_t MAGIC = 0x6508d1bb;

  // The reader's parameters and the transport's key; the reader reads the URL itself.
  class OpenParams : public ::zvmaf::Reader::OpenParams {
   public:
    OpenParams() { ConstructorInit(); }
    explicit OpenParams(const ::zvmaf::Reader::OpenParams& params);
    OpenParams(const OpenParams&) = default;
    OpenParams& operator=(const OpenParams&) = default;
    ~OpenParams() override;
    void ConstructorInit() const;

    // Checks a qvtp URL (scheme, host, port; no user, no path), replaces `url` by the
    // parser's text and takes the key of the last "key..." pair. `parsed` (passed empty)
    // keeps the parsed URL. False, with a line on standard error and to the logger except
    // for an empty URL, when the URL cannot be used.
    bool NormalizeAndParseParams(::zvmaf::proto::ParsedURI& parsed);

    // The raw AES key: none, or 16, 24 or 32 bytes.
    std::string key;
    uint32_t magic_ = MAGIC;
  };

  // The decoder's counters; `mask` says which are set.
  struct FecGroupStats {
    static constexpr uint32_t kLostCount = 0x01;
    static constexpr uint32_t kCorrectionCount = 0x02;
    static constexpr uint32_t kDataPacketCount = 0x04;
    static constexpr uint32_t kOutOfOrderCount = 0x08;
    static constexpr uint32_t kRows = 0x10;
    static constexpr uint32_t kColumns = 0x20;

    uint32_t mask = 0;
    int32_t lostCount = 0;
    int32_t correctionCount = 0;
    int32_t dataPacketCount = 0;
    int32_t outOfOrderCount = 0;
    int32_t rows = 0;
    int32_t columns = 0;
  };

  class PIMPL;

  // `clock` times the socket layer beneath; the steady clock when empty.
  static bool Create(SharedPointer<Reader>& out, const SharedPointer<Clock>& clock = SharedPointer<Clock>());
  // Create, then Open; on failure the pointer is left empty.
  static bool Create(SharedPointer<Reader>& out, const OpenParams& params,
                     const SharedPointer<Clock>& clock = SharedPointer<Clock>());

  explicit Reader(const SharedPointer<Clock>& clock = SharedPointer<Clock>());
  ~Reader() override;
  void ConstructorInit();

  // Closes what is open first.
  Status Open(const OpenParams& params);
  Status GetFecStats(FecGroupStats& stats);

  // The socket reader's kind while open.
  int GetType() override;
  Status IsOpen();
  Status Start() override;
  Status Pause() override;
  Status UnPause() override;
  using ::zvmaf::Reader::Read;
  using ::zvmaf::Reader::ReadNonBlocking;
  // One packet's payload; -1 when none came or it does not fit `size` (it is then lost).
  int64_t Read(void* buffer, size_t size) override;
  // Read, waiting for datagrams at most `waitMS`; 0 when no packet came out in that time.
  int64_t ReadWithin(void* buffer, size_t size, int64_t waitMS) override;
  const OutputHandle* Read() override;
  Status ReadNonBlocking(const OutputHandle** outputHandle) override;
  Status GetStatus() override;
  int64_t Seek(int64_t offset, int whence) override;
  // Ends a read that waits on another thread first, so it does not wait behind it.
  Status Close() override;
  // The first packet of another sender's datagrams begins a break.
  uint32_t TakeReadBreak() override;

 private:
  void CloseActual();

  const SharedPointer<Clock> clock_;
  Mutex mutex_;
  // Guards pimpl_ alone, for Close to reach a reader whose read holds mutex_; pimpl_ changes
  // only under both.
  Mutex pimplMutex_;
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

}  // namespace koviqvtp
}  // namespace zvmaf
