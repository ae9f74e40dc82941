// The reader factory's SRT forms, which live with the SRT transport so that the foundation
// includes no transport: the record of explicit SRT settings
// (`Reader::Factory::OpenParamsWithSRTParams`) and the srt:// scheme's reader.
#pragma once

#include <cstdint>
#include <string>

#include "zvmaf/common/zvmaf_reader_factory.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_reader.h"

namespace zvmaf {

// An SRT reader described by settings rather than a URL: the base carries every SRT setting;
// the fields here override it when given.
class Reader::Factory::OpenParamsWithSRTParams : public kovisrt::Reader::OpenParams {
 public:
  static constexpr uint32_t MAGIC = Reader::MAGIC;

  OpenParamsWithSRTParams() { ConstructorInit(); }
  OpenParamsWithSRTParams(const OpenParamsWithSRTParams&) = default;
  OpenParamsWithSRTParams& operator=(const OpenParamsWithSRTParams&) = default;
  ~OpenParamsWithSRTParams() override;
  void ConstructorInit() const;

  // The SRT parameters these settings describe; INVALID-STATE, with `details` saying so, for
  // an unknown connection mode.
  Status ApplyTo(kovisrt::Reader::OpenParams& out, std::string& details) const;

  // Required, matched by its beginning without regard to case: "listen", "call", "rend".
  std::string mode;
  // The local address of a listener, the remote host otherwise.
  std::string host;
  int32_t localPort = 0;
  int32_t remotePort = 0;
  // By its ending, without regard to case: "128" 16 bytes, "192" 24, anything else 32.
  std::string keyLength;
  std::string passphrase;
  int32_t latency = 0;
  std::string interface;
  uint32_t magic_ = MAGIC;
};

namespace kovisrt {
// Makes the reader factory open srt:// URLs with this transport's reader; runs at load.
void RegisterReaders();
}  // namespace kovisrt

}  // namespace zvmaf
