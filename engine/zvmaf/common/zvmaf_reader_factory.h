// zvmaf::Reader::Factory: turns an input description into an open Reader. By URL it picks
// the reader by the scheme, without regard to case: "file" or none, "udp" and "tcp" here, and
// the schemes that the transports register ("rtp", "srt", "rist", "qvtp"); any other scheme is
// NOT-FOUND. Other forms wrap a reader the caller already holds, open a circular buffer
// reader, and open an SRT reader from explicit settings (that form, with its parameter
// record, lives with the SRT transport in zvmaf_kovisrt_reader_factory.h). The player's input
// thread, the demultiplexer factory and the router open their inputs here.
//
// The transports stand above this foundation, so they register their readers with it
// (`RegisterSchemeCreator`, called at load by each transport's `RegisterReaders`) instead of
// being included here. Apart from that table, which only grows, the factory keeps no state;
// two threads may create readers at once. Each Create first resets the result, so nothing of
// an earlier call survives; on failure `details` says what went wrong, with the URL's secrets
// masked.
#pragma once

#include <cstdint>
#include <string>

#include "zvmaf/common/zvmaf_cbuffer_reader.h"
#include "zvmaf/common/zvmaf_fileio.h"
#include "zvmaf/common/zvmaf_reader.h"

namespace zvmaf {

namespace proto {
class ParsedURI;
}  // namespace proto
namespace SocketIO {
class Reader;
}  // namespace SocketIO
namespace kovisrt {
class Reader;
}  // namespace kovisrt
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

  // An SRT reader described by settings rather than a URL; defined with the SRT transport.
  class OpenParamsWithSRTParams;

  // What a transport registers for its scheme: opens its reader for `params`, whose URL the
  // factory has parsed into `parsed`, and on success fills `result`; on failure it leaves the
  // result empty and says why in `details`, with the URL's secrets masked.
  using SchemeCreator = Status (*)(OpenResult& result, const Reader::OpenParams& params,
                                   const proto::ParsedURI& parsed, std::string& details);
  // Makes `creator` open the URLs of `scheme` (letter case aside), replacing an earlier one.
  static void RegisterSchemeCreator(const char* scheme, SchemeCreator creator);

  // Opens the reader that the scheme of `params.url` names.
  static Status Create(OpenResult& result, const Reader::OpenParams& params);
  // Wraps a reader the caller holds (also one given as `result.newReader`).
  static Status Create(OpenResult& result, const SharedPointer<Reader>& reader);
  static Status Create(OpenResult& result, const CBufferReader::OpenParams& params);
  // Needs the SRT transport linked (zvmaf_kovisrt), which defines it.
  static Status Create(OpenResult& result, const OpenParamsWithSRTParams& params);

  // A text ending in an opening quote, the URL as `parsed` recorded it (`url` when it recorded
  // none) with its secrets masked, and the closing "'.": the form of every failure text.
  static std::string QuotedURL(const char* text, const proto::ParsedURI& parsed, const std::string& url);

  // The step every opening by URL ends with: a new `ConcreteReader` opened with
  // `readerParams`, kept in `result` both in `slot` and as newReader. On failure the result is
  // left as it was, `details` is `failureText` with the URL quoted (QuotedURL of `parsed` and
  // `url`), and the reader's status is returned.
  template <class ConcreteReader, class ReaderParams>
  static Status OpenInto(OpenResult& result, SharedPointer<ConcreteReader> OpenResult::*slot,
                         const ReaderParams& readerParams, const char* failureText, const proto::ParsedURI& parsed,
                         const std::string& url, std::string& details) {
    SharedPointer<ConcreteReader> reader(new ConcreteReader());
    const Status status = reader->Open(readerParams);
    if (status != STATUS_SUCCESS) {
      details = QuotedURL(failureText, parsed, url);
      return status;
    }
    result.*slot = reader;
    result.newReader = reader;
    return STATUS_SUCCESS;
  }
};

}  // namespace zvmaf
