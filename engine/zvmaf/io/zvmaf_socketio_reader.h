// zvmaf::SocketIO::Reader: the reader of udp:// and tcp:// inputs. A socket session receives
// on its event-loop thread and hands every chunk to this reader, which keeps it whole, as one
// record, in its ring buffer; the consumer takes records out, copied or in place through an
// output handle. The reader follows one source at a time (one TCP client; one UDP sender,
// handed over once it has been silent for half a second, the new one's datagrams of that half
// second kept for it), holds the event loop back while the ring is full, and feeds the I/O
// statistics of its node, to which it attaches the session's statistics. The first record of
// a source that follows another (a UDP sender handed over to, a TCP client after the one
// before) is a break of the stream (TakeReadBreak).
// Its timing rules, and its session's, run on the clock it is made with (steady by default).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/thread/shared_mutex.hpp>

#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/io/zvmaf_reader.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"

namespace zvmaf {
namespace SocketIO {

class Reader : public ::zvmaf::Reader {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('SIOR');
  class PIMPL;

  explicit Reader(const SharedPointer<Clock>& clock = SharedPointer<Clock>());
  ~Reader() override;
  void ConstructorInit();

  Status Open(const ::zvmaf::Reader::OpenParams& params);

  int GetType() override;
  virtual Status IsOpen();
  Status Start() override;
  Status Pause() override;
  Status UnPause() override;
  using ::zvmaf::Reader::Read;
  using ::zvmaf::Reader::ReadNonBlocking;
  // At most `size` bytes of the current record; their count, or -1.
  int64_t Read(void* buffer, size_t size) override;
  // The next whole record, or null.
  const OutputHandle* Read() override;
  // At most `size` bytes of the current record, waiting at most `waitMS` for one; 0 when none
  // came in that time.
  int64_t ReadWithin(void* buffer, size_t size, int64_t waitMS) override;
  // The next whole record, waiting at most `waitMS` for one; null, with GetStatus TIMEDOUT
  // when none came in that time.
  const OutputHandle* ReadWithin(int64_t waitMS);
  Status ReadNonBlocking(const OutputHandle** outputHandle) override;
  Status GetStatus() override;
  int64_t Seek(int64_t offset, int whence) override;
  int64_t GetPosition() override;
  // Wakes a read that waits on another thread before it waits for that read to return.
  Status Close() override;
  // Ends a read that waits, and every later one, with INTERRUPTED, and stops taking in data;
  // the reader stays open until Close. A reader built over this one that must not wait behind
  // its own blocked read calls it before taking its lock.
  Status Interrupt();
  // Where the records stored last came from ("host:port"); empty before the first.
  std::string GetSource();
  uint32_t TakeReadBreak() override;

 private:
  void CloseActual();

  const SharedPointer<Clock> clock_;
  boost::shared_mutex mutex_;
  SharedPointer<Mutex> readerMutex_;
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

}  // namespace SocketIO
}  // namespace zvmaf
