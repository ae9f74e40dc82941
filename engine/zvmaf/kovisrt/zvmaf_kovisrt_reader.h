// zvmaf::kovisrt::Reader: the reader of srt:// inputs. Its SrtInput receives on a worker of
// its own and hands every message to the reader's sink, which copies it into a fixed pool of
// pages (waiting for a free one rather than dropping anything); reads hand the pages out in
// order, in place or copied. It never reports the end of the stream: a broken connection is
// reopened while reads wait; the first message of each connection after the first (a caller
// accepted, a connection made anew) begins a break (TakeReadBreak). The SRT connection figures
// reach the reader's I/O statistics.
//
// The reader factory opens it for the scheme "srt" (zvmaf_kovisrt_reader_factory.h).
#pragma once

#include <cstdint>

#include <boost/thread/shared_mutex.hpp>

#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/io/zvmaf_reader.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_io.h"

namespace zvmaf {
class Mutex;

namespace kovisrt {

class Reader : public ::zvmaf::Reader {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('SHRt');

  // The SRT end point and the reader's own parameters in one record.
  class OpenParams : public io::BaseOpenParams, public ::zvmaf::Reader::OpenParams {
   public:
    static constexpr uint32_t MAGIC = Reader::MAGIC;

    OpenParams() { ConstructorInit(); }
    OpenParams(const OpenParams&) = default;
    OpenParams& operator=(const OpenParams&) = default;
    ~OpenParams() override;
    void ConstructorInit() const;
    // One logger for both parts.
    void SetLogger(const SharedPointer<Logger>& logger);

    uint32_t magic_ = MAGIC;
  };

  // `clock` times the reader's waits and its pressure warning, and those of its input.
  explicit Reader(const SharedPointer<Clock>& clock = SharedPointer<Clock>());
  ~Reader() override;
  void ConstructorInit();

  // 0; INVALID-REOPEN when open; the input's status (INVALID-PARAMETERS for an unusable
  // end point) otherwise.
  Status Open(const OpenParams& params);
  // 0 when open, else UNOPENED.
  Status IsOpen();

  int GetType() override { return TYPE_NETWORK; }
  Status Start() override;
  Status Pause() override;
  Status UnPause() override;
  using ::zvmaf::Reader::Read;
  using ::zvmaf::Reader::ReadNonBlocking;
  int64_t Read(void* buffer, size_t size) override;
  int64_t ReadWithin(void* buffer, size_t size, int64_t waitMS) override;
  const OutputHandle* Read() override;
  // AGAIN when nothing is stored yet.
  Status ReadNonBlocking(const OutputHandle** outputHandle) override;
  Status GetStatus() override;
  // Only by 0: from the start (while the stream's first page has not been reused) or from
  // the current place (the position).
  int64_t Seek(int64_t offset, int whence) override;
  // Ends a read that waits on another thread first, so it does not wait behind it.
  Status Close() override;
  uint32_t TakeReadBreak() override;

  Status GetConnectionInfo(proto::ConnectionInfo* out);
  Status GetStats(SharedPointer<Stats>& stats);
  Status ClearStats();

  class PIMPL;

 private:
  SharedPointer<Clock> clock_;
  boost::shared_mutex lock_;
  SharedPointer<Mutex> readerMutex_;
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

}  // namespace kovisrt
}  // namespace zvmaf
