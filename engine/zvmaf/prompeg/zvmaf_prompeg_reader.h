// zvmaf::prompeg::Reader: the reader of rtp:// inputs with Pro-MPEG FEC, an RTP and FEC
// receiver feeding a circular buffer. So far the class the reader factory opens, with its
// open parameters: it cannot be opened yet (UNIMPLEMENTED) and answers every operation as a
// reader that is not open.
#pragma once

#include <cstdint>
#include <string>

#include "zvmaf/common/zvmaf_reader.h"

namespace zvmaf {
namespace proto {
class ParsedURI;
}  // namespace proto

namespace prompeg {

class Reader : public ::zvmaf::Reader {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('PMPG');

  // The reader's parameters and the Pro-MPEG receiver's.
  class OpenParams : public ::zvmaf::Reader::OpenParams {
   public:
    static constexpr uint32_t MAGIC = Reader::MAGIC;

    OpenParams() { ConstructorInit(); }
    explicit OpenParams(const ::zvmaf::Reader::OpenParams& params);
    OpenParams(const OpenParams&) = default;
    OpenParams& operator=(const OpenParams&) = default;
    ~OpenParams() override;
    void ConstructorInit() const;

    // Takes the address of an rtp URL; false, with a line saying why, when it cannot be used.
    bool ParseURL(const ::zvmaf::proto::ParsedURI& uri);

    std::string bindHost;
    int32_t port = -1;
    int32_t fec = 0;
    int32_t delayMS = 500;
    int32_t rawPacketAccess = 0;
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

}  // namespace prompeg
}  // namespace zvmaf
