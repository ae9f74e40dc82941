// zvmaf::FFMPEG::DeMuxer::Factory: opens an FFmpeg demuxer together with the reader that
// feeds it, in one call: by URL (the reader factory picks the reader by the scheme; FFmpeg
// opens the URL itself when no engine reader serves it), with a reader the caller opened, or
// with SRT settings. The session router opens its FFmpeg inputs this way. The factory keeps
// no state; the caller starts the demuxer it gets.
#pragma once

#include <cstdint>
#include <string>

#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/io/zvmaf_reader.h"
#include "zvmaf/io/zvmaf_reader_factory.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_demuxer.h"

namespace zvmaf {
namespace FFMPEG {

class DeMuxer::Factory {
 public:
  static constexpr uint32_t MAGIC = 'FDXR';

  // What all forms share.
  class OpenParamsCommon {
   public:
    OpenParamsCommon() { ConstructorInit(); }
    OpenParamsCommon(const OpenParamsCommon&) = default;
    OpenParamsCommon& operator=(const OpenParamsCommon&) = default;
    virtual ~OpenParamsCommon();
    void ConstructorInit() const;

    // 0: MPEG-TS for udp, tcp, srt, rtp and qv… URLs, else guessed by the demuxer.
    int32_t streamType = 0;
    // The reader's wait and the demuxer's blocking calls end when it answers true.
    media::DeMuxer::InterruptCB interruptCB;
    media::DeMuxer::OutputCB outputCB;
    Reader::OutputCallback readerCB;
    bool noStreamInfo = false;
    int32_t probeSize = 2500000;
    // Seconds; the demuxer takes whole seconds (truncated).
    float analyzeDuration = 20.0f;
    // The demuxer's endProbeOnceStreamsAreKnown: for a live input.
    bool endProbeOnceStreamsAreKnown = false;
    int32_t scanAllPMTs = 1;
    int32_t loopCount = 0;
    SharedPointer<IOStats> ioStats;
    SharedPointer<IOStats> readerIOStats;
    // The demuxer's logger (by URL only).
    SharedPointer<Logger> logger;
    uint32_t magic_ = MAGIC;
  };

  class OpenParamsByURL : public OpenParamsCommon {
   public:
    ~OpenParamsByURL() override;
    std::string url;
    uint32_t magicByURL_ = MAGIC;
  };

  class OpenParamsWithReader : public OpenParamsByURL {
   public:
    ~OpenParamsWithReader() override;
    // An opened reader; `url` names the input for the demuxer.
    SharedPointer<Reader> reader;
    uint32_t magicWithReader_ = MAGIC;
  };

  // An SRT input described by settings; the demuxer gets no URL and no loop count.
  class OpenParamsWithSRTParams : public OpenParamsCommon {
   public:
    ~OpenParamsWithSRTParams() override;
    // Begins, in any case, with "listen", "call" or "rend".
    std::string connectionMode;
    // The local address of a listener, the remote host otherwise.
    std::string address;
    // Used when above 0.
    int32_t localPort = -1;
    int32_t remotePort = -1;
    // Used when not empty.
    std::string keyLength;
    std::string passphrase;
    // Used when above 0.
    int32_t latency = 0;
    std::string networkInterface;
    uint32_t magicWithSRTParams_ = MAGIC;
  };

  class OpenResult {
   public:
    OpenResult() = default;
    OpenResult(const OpenResult&) = default;
    OpenResult& operator=(const OpenResult&) = default;
    virtual ~OpenResult();
    void Reset();

    SharedPointer<DeMuxer> deMuxer;
    // The reader the demuxer reads from (`newReader`); empty when FFmpeg opens the URL.
    Reader::Factory::OpenResult readerResult;
    // What went wrong; empty on success.
    std::string errorText;
    uint32_t magic_ = MAGIC;
  };

  // 0, -1004 for an empty URL, or the demuxer's status; on failure only `errorText` is set.
  static Status Create(OpenResult& result, const OpenParamsByURL& params);
  // 0, -1004 without a live reader, or the demuxer's status.
  static Status Create(OpenResult& result, const OpenParamsWithReader& params);
  // 0, the reader factory's status (its text in `errorText`), or the demuxer's status.
  static Status Create(OpenResult& result, const OpenParamsWithSRTParams& params);

  // The stream type the factory gives a URL when the caller named none.
  static int32_t DefaultStreamType(const std::string& url);
};

}  // namespace FFMPEG
}  // namespace zvmaf
