// zvmaf::koviqvtp::Reader: the reader of qvtp:// inputs, the secure FEC transport over UDP.
// So far the class the reader factory opens, with its open parameters: it cannot be opened
// yet (UNIMPLEMENTED) and answers every operation as a reader that is not open.
#pragma once

#include <cstdint>
#include <string>

#include "zvmaf/common/zvmaf_reader.h"

namespace zvmaf {
namespace proto {
class ParsedURI;
}  // namespace proto

namespace koviqvtp {

class Reader : public ::zvmaf::Reader {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('QVTP');

  // The reader's parameters and the secure transport's; the reader reads the URL itself.
  class OpenParams : public ::zvmaf::Reader::OpenParams {
   public:
    static constexpr uint32_t MAGIC = Reader::MAGIC;

    OpenParams() { ConstructorInit(); }
    explicit OpenParams(const ::zvmaf::Reader::OpenParams& params);
    OpenParams(const OpenParams&) = default;
    OpenParams& operator=(const OpenParams&) = default;
    ~OpenParams() override;
    void ConstructorInit() const;

    std::string key;
    uint32_t magic_ = MAGIC;
  };
  Reader();
  ~Reader() override;

  Status Open(const OpenParams& params);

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

}  // namespace koviqvtp
}  // namespace zvmaf
