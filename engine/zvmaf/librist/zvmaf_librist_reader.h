// zvmaf::librist::Reader: the reader of rist:// inputs, a RIST receiver feeding a circular
// buffer. So far the class the reader factory opens: it cannot be opened yet
// (UNIMPLEMENTED) and answers every operation as a reader that is not open.
#pragma once

#include <cstdint>
#include <string>

#include "zvmaf/common/zvmaf_reader.h"

namespace zvmaf {
namespace proto {
class ParsedURI;
}  // namespace proto

namespace librist {

class Reader : public ::zvmaf::Reader {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('RIST');

  Reader();
  ~Reader() override;

  Status Open(const ::zvmaf::Reader::OpenParams& params);

  // The kind of the open input; unset while not open.
  int GetType() override { return TYPE_UNSET; }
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

}  // namespace librist
}  // namespace zvmaf
