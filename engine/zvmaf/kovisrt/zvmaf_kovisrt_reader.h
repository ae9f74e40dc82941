// zvmaf::kovisrt::Reader: the reader of srt:// inputs, which receives on its own SRT threads.
// So far the class the reader factory opens, with its open parameters: it cannot be opened
// yet (UNIMPLEMENTED) and answers every operation as a reader that is not open.
#pragma once

#include <cstdint>

#include "zvmaf/common/zvmaf_reader.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_io.h"

namespace zvmaf {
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

    uint32_t magic_ = MAGIC;
  };

  Reader();
  ~Reader() override;

  Status Open(const OpenParams& params);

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

}  // namespace kovisrt
}  // namespace zvmaf
