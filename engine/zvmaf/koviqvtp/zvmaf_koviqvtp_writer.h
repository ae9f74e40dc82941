// zvmaf::koviqvtp::Writer: sends a byte stream to a qvtp:// URL, the session router's secure
// FEC output. Each Write cuts its bytes into chunks of at most 1376, encrypts each with the
// URL's key (when there is one), frames it as the next data packet of the packet-group
// encoder and sends it as one UDP datagram through a socket session in caller mode; after
// every group of 100 data packets come the group's 5 parity packets. What it sends is what
// the qvtp reader takes.
//
// A datagram the socket session refuses is lost to the stream (the receiver's parity may
// rebuild it) and the write goes on with the rest; the write then answers the session's
// status. A writer closes when it is opened again or destroyed.
#pragma once

#include <cstdint>
#include <string>

#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"

namespace zvmaf {

class Logger;

namespace koviqvtp {

class Writer {
 public:
  static constexpr uint32_t MAGIC = 0x6511ad21;

  class OpenParams {
   public:
    OpenParams() = default;
    OpenParams(const OpenParams&) = default;
    OpenParams& operator=(const OpenParams&) = default;
    virtual ~OpenParams();
    void ConstructorInit() const;

    std::string url;
    // The raw AES key (16, 24 or 32 bytes); a key pair in the URL replaces it.
    std::string key;
    SharedPointer<Logger> logger;
    uint32_t magic_ = MAGIC;
  };

  class PIMPL;

  // `clock` times the socket session; the steady clock when empty.
  static bool Create(SharedPointer<Writer>& out, const SharedPointer<Clock>& clock = SharedPointer<Clock>());
  // Create, then Open; on failure the pointer is left empty.
  static bool Create(SharedPointer<Writer>& out, const OpenParams& params,
                     const SharedPointer<Clock>& clock = SharedPointer<Clock>());

  explicit Writer(const SharedPointer<Clock>& clock = SharedPointer<Clock>());
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  void ConstructorInit();

  // Closes what is open first. Returns once the session can send (at most a second).
  Status Open(const OpenParams& params);
  Status Write(const uint8_t* data, uint64_t size);
  Status Write(const void* data, uint64_t size);

 private:
  void CloseActual();

  const SharedPointer<Clock> clock_;
  Mutex mutex_;
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

}  // namespace koviqvtp
}  // namespace zvmaf
