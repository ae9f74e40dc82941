/*
 * Pairs an FFmpeg demuxer with the reader that feeds it and leaves both in one result object. Each
 * Create clears the result, obtains a reader from the reader factory or from the caller, turns the
 * shared settings into the demuxer's own with DeMuxerParams and hands the reader over as zvReader.
 * When a step fails for good, the result is cleared again before the error text is stored, so the
 * caller finds no half-built pair. Nothing is kept between calls.
 */
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_demuxer_factory.h"

#include "common/zvmaf_uri.pb.h"
#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_uri.h"
#include "zvmaf/common/zvmaf_uri_mask.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_helpers.h"

namespace zvmaf {
namespace FFMPEG {

namespace {

using Factory = DeMuxer::Factory;

// Copies what the three forms share. The URL, reader, loop count and logger are set by each
// Create, since the forms differ in them; readAheadSamples is not touched and keeps its default of
// 1.
DeMuxer::OpenParams DeMuxerParams(const Factory::OpenParamsCommon& params, int32_t streamType) {
  DeMuxer::OpenParams out;
  out.streamType = streamType;
  out.interruptCB = params.interruptCB;
  out.outputCB = params.outputCB;
  out.skipStreamInfo = params.noStreamInfo;
  out.probeSize = params.probeSize;
  // The cast cuts the fraction off: 2.9 becomes 2, and 0.5 becomes 0.
  out.analyzeDuration = static_cast<int32_t>(params.analyzeDuration);
  out.endProbeOnceStreamsAreKnown = params.endProbeOnceStreamsAreKnown;
  out.scanAllPMTs = params.scanAllPMTs;
  out.ioStats = params.ioStats;
  return out;
}

}  // namespace

// The marker is checked and then zeroed, so destroying the same object a second time fails the
// check. The derived classes do the same with a marker of their own.
Factory::OpenParamsCommon::~OpenParamsCommon() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

void Factory::OpenParamsCommon::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

Factory::OpenParamsByURL::~OpenParamsByURL() {
  ZVMAF_INTEGRITY_CHECK(magicByURL_ == MAGIC);
  magicByURL_ = 0;
}

Factory::OpenParamsWithReader::~OpenParamsWithReader() {
  ZVMAF_INTEGRITY_CHECK(magicWithReader_ == MAGIC);
  magicWithReader_ = 0;
}

Factory::OpenParamsWithSRTParams::~OpenParamsWithSRTParams() {
  ZVMAF_INTEGRITY_CHECK(magicWithSRTParams_ == MAGIC);
  magicWithSRTParams_ = 0;
}

Factory::OpenResult::~OpenResult() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

// Drops this result's references to the demuxer and the reader. It clears errorText too, so a
// caller that wants to report something must store the text after the call.
void Factory::OpenResult::Reset() {
  deMuxer.reset();
  readerResult = Reader::Factory::OpenResult();
  errorText.clear();
}

// An address that cannot be parsed gives 0, the same answer as a scheme not listed here, such as
// http or file.
int32_t Factory::DefaultStreamType(const std::string& url) {
  URI::ParsedURI parsed;
  if (!URI::Parse(&parsed, url)) return 0;
  const std::string& scheme = parsed.scheme();
  // The first four schemes must match in full, in any letter case; "qv" is a prefix, so any scheme
  // that begins with it counts as a transport stream.
  if (String::CaseIsEqual(scheme, "udp") || String::CaseIsEqual(scheme, "tcp") || String::CaseIsEqual(scheme, "srt") ||
      String::CaseIsEqual(scheme, "rtp") || String::CaseStartsWith(scheme, "qv")) {
    return media::proto::STREAM_TYPE_MPEG2TS;
  }
  return 0;
}

Status Factory::Create(OpenResult& result, const OpenParamsByURL& params) {
  result.Reset();
  if (params.url.empty()) {
    URI::ParsedURI empty;
    result.errorText = "Error Parsing Empty URL '" + std::string("'.") + " " + empty.ShortDebugString();
    return STATUS_INVALID_PARAMETERS;
  }
  // A type named by the caller wins; the guess from the scheme is made just for 0.
  const int32_t streamType = params.streamType != 0 ? params.streamType : DefaultStreamType(params.url);
  Reader::OpenParams readerParams;
  readerParams.url = params.url;
  readerParams.interruptCB = params.interruptCB;
  readerParams.outputCB = params.readerCB;
  readerParams.ioStats = params.readerIOStats;
  const Status opened = Reader::Factory::Create(result.readerResult, readerParams);
  if (opened != STATUS_SUCCESS) {
    // Only our own reader serves these addresses: its reason is the answer, FFmpeg is not
    // asked. When no reader is registered for the scheme at all, the text says what FFmpeg
    // would have lost.
    std::string address = params.url;
    // The copy is trimmed for this check alone; the demuxer further down still gets params.url as
    // the caller wrote it.
    String::Trim(address);
    URI::ParsedURI parsed;
    const std::string engineOnly = URI::Parse(&parsed, address) ? Private::EngineOnlyInputReason(parsed) : std::string();
    if (!engineOnly.empty()) {
      // The reader's text is copied out first, because Reset empties readerResult. The sentence on
      // the engine's own reader is added just for STATUS_NOT_FOUND; with another status the
      // reader's own reason stands alone.
      std::string details = result.readerResult.details;
      if (opened == STATUS_NOT_FOUND) details += " " + engineOnly + " Is Read By The Engine's Own Reader Only.";
      result.Reset();
      result.errorText = details;
      return opened;
    }
    // No engine reader serves the URL: FFmpeg opens it with its own protocols (never SRT or
    // RIST, which the demuxer keeps from it).
    result.readerResult = Reader::Factory::OpenResult();
  }
  DeMuxer::OpenParams deMuxerParams = DeMuxerParams(params, streamType);
  deMuxerParams.url = params.url;
  // Empty when no engine reader opened the address; the demuxer then has just the URL to go by.
  deMuxerParams.zvReader = result.readerResult.newReader;
  deMuxerParams.loopCount = params.loopCount;
  deMuxerParams.logger = params.logger;
  std::string errorText;
  const Status status = DeMuxer::Create(result.deMuxer, deMuxerParams);
  if (status != STATUS_SUCCESS) {
    // The URL goes into the text through MaskSecrets, as it may carry a passphrase or a login. The
    // text waits in a local string because Reset on the next line would erase it.
    errorText = "Error Opening DeMuxer for URL '" + URI::MaskSecrets(params.url) + "'.";
    result.Reset();
  }
  result.errorText = errorText;
  return status;
}

Status Factory::Create(OpenResult& result, const OpenParamsWithReader& params) {
  result.Reset();
  if (!params.reader.HasObject()) {
    result.errorText = "Error Reader Not Provided.";
    return STATUS_INVALID_PARAMETERS;
  }
  const int32_t streamType = params.streamType != 0 ? params.streamType : DefaultStreamType(params.url);
  // The result names the caller's reader as well, so readerResult.newReader is filled in the same
  // way as when the factory opened the reader.
  result.readerResult.newReader = params.reader;
  DeMuxer::OpenParams deMuxerParams = DeMuxerParams(params, streamType);
  deMuxerParams.url = params.url;
  deMuxerParams.zvReader = params.reader;
  deMuxerParams.loopCount = params.loopCount;
  std::string errorText;
  const Status status = DeMuxer::Create(result.deMuxer, deMuxerParams);
  if (status != STATUS_SUCCESS) {
    errorText = "Error Opening DeMuxer.";
    result.Reset();
  }
  result.errorText = errorText;
  return status;
}

Status Factory::Create(OpenResult& result, const OpenParamsWithSRTParams& params) {
  result.Reset();
  // There is no URL to guess from here, so MPEG-TS stands in for an unnamed type.
  const int32_t streamType = params.streamType != 0 ? params.streamType : media::proto::STREAM_TYPE_MPEG2TS;
  // The SRT transport's settings form, by the names it registered.
  Reader::Factory::OpenParamsWithSettings srt;
  srt.interruptCB = params.interruptCB;
  srt.outputCB = params.readerCB;
  srt.ioStats = params.readerIOStats;
  srt.form = "srt";
  // Mode and host are passed even when empty. Each setting below is added just when it was given:
  // the port default of -1, a latency of 0 or an empty text leaves its name out of the list
  // altogether.
  srt.settings = {{"mode", params.connectionMode}, {"host", params.address}};
  if (params.localPort > 0) srt.settings.emplace_back("localPort", std::to_string(params.localPort));
  if (params.remotePort > 0) srt.settings.emplace_back("remotePort", std::to_string(params.remotePort));
  if (!params.keyLength.empty()) srt.settings.emplace_back("keyLength", params.keyLength);
  if (!params.passphrase.empty()) srt.settings.emplace_back("passphrase", params.passphrase);
  if (params.latency > 0) srt.settings.emplace_back("latency", std::to_string(params.latency));
  if (!params.networkInterface.empty()) srt.settings.emplace_back("interface", params.networkInterface);
  const Status opened = Reader::Factory::Create(result.readerResult, srt);
  if (opened != STATUS_SUCCESS) {
    // Saved before Reset, which would clear it together with the rest of readerResult.
    const std::string details = result.readerResult.details;
    result.Reset();
    result.errorText = details;
    return opened;
  }
  ZVMAF_ASSERT_TEXT(result.readerResult.newReader.HasObject(), "dOpenParams.zvReader.HasObject()");
  DeMuxer::OpenParams deMuxerParams = DeMuxerParams(params, streamType);
  // Neither url nor loopCount is set for this form: the reader is the demuxer's one source.
  deMuxerParams.zvReader = result.readerResult.newReader;
  std::string errorText;
  const Status status = DeMuxer::Create(result.deMuxer, deMuxerParams);
  if (status != STATUS_SUCCESS) {
    errorText = "Error Opening DeMuxer for SRT.";
    result.Reset();
  }
  result.errorText = errorText;
  return status;
}

}  // namespace FFMPEG
}  // namespace zvmaf
