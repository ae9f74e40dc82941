// zvmaf::librist::Reader: the Reader of rist:// inputs. Open parses the URL into RIST
// receiver parameters and opens a receiver whose in-band blocks librist's thread writes, one
// run of records each and never waiting, into the reader's circular buffer (about 10 MB);
// the demultiplexer reads the stream back through the Reader slots. A full buffer drops the
// block and says so at most once every 10 s. A small worker ("LIBRISTReader") watches the
// caller's interrupt callback and marks the end of the stream when the reader closes. The
// reader factory opens it for the "rist" scheme.
//
// Every slot holds the reader's lock for its whole run; a waiting read returns when data
// arrives, when the interrupt callback answers true or when Close, which stops the open
// reader before it takes the lock, ends it.
// An empty non-blocking read answers TIMEDOUT. The URL the reader shows (statistics, log
// lines) is the canonical rist:// text with its passphrase written "OBSCURED".
#pragma once

#include <cstdint>
#include <string>

#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/io/zvmaf_reader.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"

namespace zvmaf {
namespace librist {

class Reader : public ::zvmaf::Reader {
 public:
  static constexpr uint32_t MAGIC = ::zvmaf::Reader::MAGIC;

  // A reader that is not open; its timers and waits run on `clock`.
  explicit Reader(const SharedPointer<Clock>& clock = SharedPointer<Clock>());
  ~Reader() override;
  void ConstructorInit();

  // A reader that is not open, into `out`.
  static bool Create(SharedPointer<Reader>& out);
  // A reader open on `params`, into `out`; false, `out` empty and a line saying why otherwise.
  static bool Create(SharedPointer<Reader>& out, const ::zvmaf::Reader::OpenParams& params);

  // Closes an open reader first; SUCCESS once the receiver runs.
  Status Open(const ::zvmaf::Reader::OpenParams& params);

  // TYPE_NETWORK while open.
  int GetType() override;
  // SUCCESS while open, UNOPENED otherwise.
  Status Start() override;
  // UNIMPLEMENTED while open.
  Status Pause() override;
  Status UnPause() override;
  using ::zvmaf::Reader::Read;
  using ::zvmaf::Reader::ReadNonBlocking;
  int64_t Read(void* buffer, size_t size) override;
  int64_t ReadWithin(void* buffer, size_t size, int64_t waitMS) override;
  const OutputHandle* Read() override;
  Status ReadNonBlocking(const OutputHandle** outputHandle) override;
  Status GetStatus() override;
  int64_t Seek(int64_t offset, int whence) override;
  int64_t GetPosition() override;
  Status Close() override;
  // A block from another peer, or of another flow, than the block before begins a break.
  uint32_t TakeReadBreak() override;

 private:
  class PIMPL;
  void CloseActual();

  SharedPointer<Clock> clock_;
  Mutex mutex_;
  // Guards pimpl_ alone, for Close to reach a reader whose read holds mutex_; pimpl_ changes
  // only under both.
  Mutex pimplMutex_;
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

}  // namespace librist
}  // namespace zvmaf
