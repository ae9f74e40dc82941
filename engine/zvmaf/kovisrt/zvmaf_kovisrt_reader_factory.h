// The SRT transport's ways in through the reader factory: the srt:// scheme's reader, and an
// SRT reader from explicit settings, either as the record of those settings
// (`kovisrt::OpenParamsWithSRTParams` with `kovisrt::CreateReader`) or as the factory's
// settings form "srt", whose names are the record's fields ("mode", "host", "localPort",
// "remotePort", "keyLength", "passphrase", "latency", "interface"; numbers as decimal text).
#pragma once

#include <cstdint>
#include <string>

#include "zvmaf/io/zvmaf_reader_factory.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_reader.h"

namespace zvmaf {
namespace kovisrt {

// An SRT reader described by settings rather than a URL: the base carries every SRT setting;
// the fields here override it when given.
class OpenParamsWithSRTParams : public Reader::OpenParams {
 public:
  static constexpr uint32_t MAGIC = ::zvmaf::Reader::MAGIC;

  OpenParamsWithSRTParams() { ConstructorInit(); }
  OpenParamsWithSRTParams(const OpenParamsWithSRTParams&) = default;
  OpenParamsWithSRTParams& operator=(const OpenParamsWithSRTParams&) = default;
  ~OpenParamsWithSRTParams() override;
  void ConstructorInit() const;

  // The SRT parameters these settings describe; INVALID-STATE, with `details` saying so, for
  // an unknown connection mode.
  Status ApplyTo(Reader::OpenParams& out, std::string& details) const;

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

// Opens an SRT reader from `params` into `result`, which it resets first; on failure the
// result holds only the reason in `details`.
Status CreateReader(::zvmaf::Reader::Factory::OpenResult& result, const OpenParamsWithSRTParams& params);

// Makes the reader factory open srt:// URLs and the "srt" settings form with this
// transport's reader. The libraries and programs that link the transport call it before they
// open inputs (nothing registers it at load); any thread may call it, and calling it again
// changes nothing.
void RegisterReaders();

}  // namespace kovisrt

}  // namespace zvmaf
