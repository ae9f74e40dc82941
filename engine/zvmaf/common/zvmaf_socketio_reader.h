// zvmaf::SocketIO::Reader: the reader of udp:// and tcp:// inputs, which receives on the
// socket event loop into its ring buffer. So far the class the reader factory opens: it
// cannot be opened yet (UNIMPLEMENTED) and answers every operation as a reader that is not
// open.
#pragma once

#include <cstdint>

#include "zvmaf/common/zvmaf_reader.h"

namespace zvmaf {
namespace SocketIO {

class Reader : public ::zvmaf::Reader {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('SIOR');

  Reader();
  ~Reader() override;

  Status Open(const ::zvmaf::Reader::OpenParams& params);

  int GetType() override { return TYPE_NETWORK; }
  Status Start() override;
  Status Pause() override;
  Status UnPause() override;
  using ::zvmaf::Reader::Read;
  using ::zvmaf::Reader::ReadNonBlocking;
  int64_t Read(void* buffer, size_t size) override;
  const OutputHandle* Read() override;
  Status ReadNonBlocking(const OutputHandle** outputHandle) override;
  Status GetStatus() override;
  int64_t Seek(int64_t offset, int whence) override;
  Status Close() override;

 private:
  uint32_t magic_ = MAGIC;
};

}  // namespace SocketIO
}  // namespace zvmaf
