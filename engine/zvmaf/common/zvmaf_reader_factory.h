// zvmaf::Reader::Factory: turns an input description into an open Reader. By URL it picks
// the reader by the scheme, without regard to case: "file" or none, "udp" and "tcp", "rtp",
// "srt", "rist", "qvtp"; any other scheme is NOT-FOUND. Other forms wrap a reader the caller
// already holds, open a circular buffer reader, and open an SRT reader from explicit
// settings. The player's input thread, the demultiplexer factory and the router open their
// inputs here.
//
// The factory keeps no state; two threads may create readers at once. Each Create first
// resets the result, so nothing of an earlier call survives; on failure `details` says what
// went wrong, with the URL's secrets masked.
#pragma once

#include <cstdint>
#include <string>

#include "zvmaf/common/zvmaf_cbuffer_reader.h"
#include "zvmaf/common/zvmaf_fileio.h"
#include "zvmaf/common/zvmaf_reader.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_reader.h"

namespace zvmaf {

namespace SocketIO {
class Reader;
}  // namespace SocketIO
namespace librist {
class Reader;
}  // namespace librist
namespace koviqvtp {
class Reader;
}  // namespace koviqvtp
namespace prompeg {
class Reader;
}  // namespace prompeg

class Reader::Factory {
 public:
  // The opened reader through the abstract interface and, after a Create by URL, by buffer
  // parameters or by SRT settings, through its concrete class as well.
  class OpenResult {
   public:
    static constexpr uint32_t MAGIC = Reader::MAGIC;

    OpenResult() { ConstructorInit(); }
    OpenResult(const OpenResult&) = default;
    OpenResult& operator=(const OpenResult&) = default;
    virtual ~OpenResult();
    void ConstructorInit() const;

    SharedPointer<Reader> newReader;
    // The error text of the last failure; empty after success.
    std::string details;
    SharedPointer<CBufferReader> cBufferReader;
    SharedPointer<FileIO::Reader> fioReader;
    SharedPointer<SocketIO::Reader> socketIOReader;
    SharedPointer<kovisrt::Reader> srtReader;
    SharedPointer<librist::Reader> ristReader;
    SharedPointer<koviqvtp::Reader> qvtpReader;
    SharedPointer<prompeg::Reader> prompegReader;
    uint32_t magic_ = MAGIC;
  };

  // An SRT reader described by settings rather than a URL: the base carries every SRT
  // setting; the fields here override it when given.
  class OpenParamsWithSRTParams : public kovisrt::Reader::OpenParams {
   public:
    static constexpr uint32_t MAGIC = Reader::MAGIC;

    OpenParamsWithSRTParams() { ConstructorInit(); }
    OpenParamsWithSRTParams(const OpenParamsWithSRTParams&) = default;
    OpenParamsWithSRTParams& operator=(const OpenParamsWithSRTParams&) = default;
    ~OpenParamsWithSRTParams() override;
    void ConstructorInit() const;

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

  // Opens the reader that the scheme of `params.url` names.
  static Status Create(OpenResult& result, const Reader::OpenParams& params);
  // Wraps a reader the caller holds (also one given as `result.newReader`).
  static Status Create(OpenResult& result, const SharedPointer<Reader>& reader);
  static Status Create(OpenResult& result, const CBufferReader::OpenParams& params);
  static Status Create(OpenResult& result, const OpenParamsWithSRTParams& params);

  // The SRT parameters that settings describe; INVALID-STATE, with `details` saying so, for
  // an unknown connection mode.
  static Status ApplySRTParams(kovisrt::Reader::OpenParams& out, const OpenParamsWithSRTParams& params,
                               std::string& details);
};

}  // namespace zvmaf
