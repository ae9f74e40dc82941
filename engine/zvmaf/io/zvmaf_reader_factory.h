// zvmaf::Reader::Factory: turns an input description into an open Reader. By URL it picks
// the reader by the scheme, without regard to case: "file" or none, "udp" and "tcp" here, and
// the schemes that the transports register; any other scheme is NOT-FOUND. Other forms wrap a
// reader the caller already holds, open a circular buffer reader, and open a reader from named
// settings in a form a transport registered. The player's input thread, the demultiplexer
// factory and the router open their inputs here.
//
// The transports stand above this component, so they register their readers with it
// (`RegisterSchemeCreator` and `RegisterSettingsCreator`, through each transport's
// `RegisterReaders`) instead of being included here, and the result holds every reader
// through the one interface (`As` gives the concrete class to a caller that knows it). A
// transport's scheme opens only once the library or program that links it has called that
// function: nothing registers at load, where a static link would drop it unseen. Apart from
// those tables, which only grow, the factory keeps no state; two threads may create readers
// at once, and register beside them. Each Create first resets the result, so nothing of an earlier call
// survives; on failure `details` says what went wrong, with the URL's secrets masked.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "zvmaf/io/zvmaf_cbuffer_reader.h"
#include "zvmaf/common/zvmaf_fileio.h"
#include "zvmaf/io/zvmaf_reader.h"

namespace zvmaf {

namespace proto {
class ParsedURI;
}  // namespace proto

class Reader::Factory {
 public:
  // The opened reader, through the abstract interface.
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
    uint32_t magic_ = MAGIC;

    // The reader as `ConcreteReader`, sharing its ownership; empty when there is none or it
    // is of another class.
    template <class ConcreteReader>
    SharedPointer<ConcreteReader> As() const {
      return SharedPointer<ConcreteReader>(newReader, dynamic_cast<ConcreteReader*>(newReader.Get()));
    }
  };

  // A reader described by named settings rather than a URL: `form` names what a transport
  // registered (RegisterSettingsCreator), `settings` are its values by name, and the reader
  // parameters of the base (callbacks, statistics, logger) apply as for a URL.
  class OpenParamsWithSettings : public Reader::OpenParams {
   public:
    std::string form;
    std::vector<std::pair<std::string, std::string>> settings;
  };

  // What a transport registers for its scheme: opens its reader for `params`, whose URL the
  // factory has parsed into `parsed`, and on success fills `result`; on failure it leaves the
  // result empty and says why in `details`, with the URL's secrets masked.
  using SchemeCreator = Status (*)(OpenResult& result, const Reader::OpenParams& params,
                                   const proto::ParsedURI& parsed, std::string& details);
  // Makes `creator` open the URLs of `scheme` (letter case aside), replacing an earlier one.
  static void RegisterSchemeCreator(const char* scheme, SchemeCreator creator);

  // What a transport registers for a settings form: opens its reader as Create by URL does.
  using SettingsCreator = Status (*)(OpenResult& result, const OpenParamsWithSettings& params, std::string& details);
  // Makes `creator` open the settings of `form` (letter case aside), replacing an earlier one.
  static void RegisterSettingsCreator(const char* form, SettingsCreator creator);

  // Opens the reader that the scheme of `params.url` names.
  static Status Create(OpenResult& result, const Reader::OpenParams& params);
  // Wraps a reader the caller holds (also one given as `result.newReader`).
  static Status Create(OpenResult& result, const SharedPointer<Reader>& reader);
  static Status Create(OpenResult& result, const CBufferReader::OpenParams& params);
  // Opens the reader of a registered settings form; NOT-FOUND for a form nobody registered.
  static Status Create(OpenResult& result, const OpenParamsWithSettings& params);

  // A text ending in an opening quote, the URL as `parsed` recorded it (`url` when it recorded
  // none) with its secrets masked, and the closing "'.": the form of every failure text.
  static std::string QuotedURL(const char* text, const proto::ParsedURI& parsed, const std::string& url);

  // The step every opening by URL ends with: a new `ConcreteReader` opened with
  // `readerParams`, kept in `result` as newReader. On failure the result is left as it was,
  // `details` is `failureText` with the URL quoted (QuotedURL of `parsed` and `url`), and the
  // reader's status is returned.
  template <class ConcreteReader, class ReaderParams>
  static Status OpenInto(OpenResult& result, const ReaderParams& readerParams, const char* failureText,
                         const proto::ParsedURI& parsed, const std::string& url, std::string& details) {
    SharedPointer<ConcreteReader> reader(new ConcreteReader());
    const Status status = reader->Open(readerParams);
    if (status != STATUS_SUCCESS) {
      details = QuotedURL(failureText, parsed, url);
      return status;
    }
    result.newReader = reader;
    return STATUS_SUCCESS;
  }
};

}  // namespace zvmaf
