/*
 * Writes media samples into a container file, stream or callback through FFmpeg's libavformat.
 * Muxer takes a mutex and passes each call to PIMPL, which owns the FFmpeg contexts and moves
 * through state_: opened, streams added, started. Open picks the output format and gathers
 * options, AddStream describes the streams, and the output is opened and the header written at
 * Start, called by the user or by the first sample. A sample then passes the optional time stamp
 * fixer, becomes an AVPacket and goes to the format. The bytes come back through Write when a
 * write callback is set or the PMTs are rewritten. Closing writes the trailer before it frees the
 * contexts.
 */
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_muxer.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zvmaf/common/zvmaf_global_common.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_timer.h"
#include "zvmaf/common/zvmaf_uri.h"
#include "zvmaf/common/zvmaf_uri_mask.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_format_fields.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_muxer_options.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_convert.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_formats.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_helpers.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_media_desc.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_rtp.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_psi.h"
#include "zvmaf/media/zvmaf_media_tsfixer_stream.h"

namespace zvmaf {
namespace FFMPEG {

namespace mp = ::zvmaf::media::proto;

namespace {

constexpr const char* kMuxerTag = "ZVMAF:FFMPEG:MUXER";
using Private::IsEngineOnlyScheme;
using Private::kProtocolBlacklist;
// The size of our own I/O buffer in bytes, unless the output that FFmpeg opened reports a packet
// size, which then takes its place in OpenActual.
constexpr int kAVIOBufferSize = 4096;

// What a stream holds, as FillCodecContext sets it from the sample type. MuxStreamActual switches
// on it to choose the time stamps and packet flags, so a new kind needs a case there or its
// samples end in STATUS_UNSUPPORTED_MEDIA_TYPE.
constexpr int32_t KIND_VIDEO = 0;
constexpr int32_t KIND_AUDIO = 1;
constexpr int32_t KIND_DATA = 2;
constexpr int32_t KIND_SUBTITLE = 3;
constexpr int32_t KIND_TIMED_ID3 = 1001;

// The PES stream id of private stream 1, which asynchronous metadata uses.
constexpr uint8_t kStreamIDPrivate1 = 0xBD;

#if LIBAVCODEC_VERSION_MAJOR >= 61
// One pair of profiles under the two spellings FFmpeg has used. AddStream writes one of them into
// the codec parameters of a KLV stream, to tell synchronous from asynchronous units.
constexpr int kProfileKLVASync = AV_PROFILE_KLVA_SYNC;
constexpr int kProfileKLVAAsync = AV_PROFILE_KLVA_ASYNC;
#else
constexpr int kProfileKLVASync = FF_PROFILE_KLVA_SYNC;
constexpr int kProfileKLVAAsync = FF_PROFILE_KLVA_ASYNC;
#endif

// Gives the name of the FFmpeg output format for a stream type, with the sub format choosing among
// the variants of one container: an MPEG-2 program stream is "dvd" for 'DVD1', "vcd" for 'SVCD'
// and "vob" for a sub format not listed. Null for an unlisted type leaves the choice to the file
// name in GuessFormat.
const char* ShortName(int32_t format, uint32_t subFormat) {
  switch (format) {
    case mp::STREAM_TYPE_3GP: return "3gp";
    case mp::STREAM_TYPE_3G2: return "3g2";
    case mp::STREAM_TYPE_ASF: return "asf";
    case mp::STREAM_TYPE_ASFS: return "asfs";
    case mp::STREAM_TYPE_AVI: return "avi";
    case mp::STREAM_TYPE_FFM: return "ffm";
    case mp::STREAM_TYPE_FLV: return "flv";
    case mp::STREAM_TYPE_GXF: return "gxf";
    case mp::STREAM_TYPE_MPEG1SS: return "mpeg";
    case mp::STREAM_TYPE_MPEG2PS:
      if (subFormat == 'SVCD' || subFormat == 'VCD\0') return "vcd";
      if (subFormat == 'DVD\0' || subFormat == 'DVD1') return "dvd";
      return "vob";
    case mp::STREAM_TYPE_MPEG2TS: return "mpegts";
    case mp::STREAM_TYPE_MKV: return "matroska";
    case mp::STREAM_TYPE_MOV: return "mov";
    case mp::STREAM_TYPE_MP4:
      if (subFormat == 'IPOD') return "ipod";
      if (subFormat == 'PSP\0') return "psp";
      return "mp4";
    case mp::STREAM_TYPE_MXF: return "mxf";
    case mp::STREAM_TYPE_OGM: return "ogg";
    case mp::STREAM_TYPE_RTSP: return "rtsp";
    case mp::STREAM_TYPE_WEBM: return "webm";
    case mp::STREAM_TYPE_DASH: return "dash";
    default: return nullptr;
  }
}

// Compares whole names with their case. `name` must not be null, so callers turn a missing format
// name into "" first, which matches none of the lists.
bool NameIs(const char* name, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (std::strcmp(name, n) == 0) return true;
  }
  return false;
}

// Divides out the common factors 2, 3, 5, 7, 11 and 13, so 64:44 becomes 16:11. A larger common
// factor stays, as in 34:51, which leaves the ratio correct though not in lowest terms. A zero or
// negative side leaves both numbers as they are.
void ReduceRatio(int& num, int& den) {
  if (num <= 0 || den <= 0) return;
  while (num % 2 == 0 && den % 2 == 0) {
    num /= 2;
    den /= 2;
  }
  for (int f : {3, 5, 7, 11, 13}) {
    while (num % f == 0 && den % f == 0) {
      num /= f;
      den /= f;
    }
  }
}

}  // namespace

// The working half of Muxer. It takes no lock itself and counts on Muxer's mutex around each call.
// FFmpeg's callbacks get its address as their opaque pointer, so the object must not move and has
// to outlive the format and I/O contexts; copying is deleted for the same reason.
class Muxer::PIMPL {
 public:
  // Checked on entry to the callbacks and some methods, and set to 0 at destruction, so that a
  // stale or foreign opaque pointer is likely to stop at an assert before it is used.
  static constexpr uint32_t MAGIC = 'FDXR';

  // One added stream: the caller's description together with the FFmpeg objects made for it. The
  // caller gets a bare pointer as its handle, while streamList_ owns the object, so a handle ends
  // with CloseActual.
  class Stream : public media::Muxer::Stream {
   public:
    static constexpr uint32_t MAGIC = 'FDXR';
    Stream(PIMPL* muxer, const AddStreamParams& params) : muxer_(muxer), addStreamParams_(params) {}
    // Frees the filter and the codec context, which belong to this object. avStream_ is left alone
    // because the format context owns it and, in CloseActual, has already been freed by the time
    // the list is cleared.
    ~Stream() override {
      if (bsfCtxADTStoASC_ != nullptr) ffmpeg.av_bsf_free(&bsfCtxADTStoASC_);
      ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
      magic_ = 0;
      if (codecCtx_ != nullptr) ffmpeg.avcodec_free_context(&codecCtx_);
      ZVMAF_ASSERT(codecCtx_ == NULL);
    }
    const media::Sample::Desc& GetSampleDesc() const override { return addStreamParams_.mediaDesc; }
    const std::string& GetTSProgramDescriptor() const override { return addStreamParams_.tsProgramDescriptor; }
    const mp::TSStreamDescriptor& GetTSStreamDescriptor() const override {
      return addStreamParams_.tsStreamDescriptor;
    }

    // The muxer that made the handle. CheckStreamOrDie compares it with itself, so a handle from
    // another muxer stops at an assert and does not write under a wrong index.
    PIMPL* muxer_;
    // Set for a stream the format cannot hold. MuxStreamActual answers its samples with success
    // and writes nothing, so the other streams go on undisturbed.
    bool dropped_ = false;
    AddStreamParams addStreamParams_;
    int32_t kind_ = KIND_VIDEO;
    int32_t codecID_ = 0;
    AVBSFContext* bsfCtxADTStoASC_ = nullptr;
    // Borrowed from avFormatContext_. It stays null for a dropped stream, which is why loops over
    // streamList_ test it before use.
    AVStream* avStream_ = nullptr;
    AVCodecContext* codecCtx_ = nullptr;
    // The index within the format context, not the place in streamList_. With video, a dropped
    // stream and audio in the list, the values are 0, -1 and 1.
    int32_t streamIndex_ = -1;
    // Sequence number of the next metadata access unit cell.
    uint8_t cellSequence_ = 0;
    uint32_t magic_ = MAGIC;
  };

  PIMPL();
  ~PIMPL();
  PIMPL(const PIMPL&) = delete;
  PIMPL& operator=(const PIMPL&) = delete;

  Status Open(const OpenParams& params);
  Status AddStream(media::Muxer::Stream** handleOut, const AddStreamParams& params);
  bool GetNextStreamHandle(media::Muxer::Stream** handle);
  Status Start();
  Status MuxStream(media::Muxer::Stream* handle, const media::Sample& sample);
  Status Flush();
  Status CloseActual();

 private:
  Status OpenActual();
  // Whether the format that holds a stream of `desc` (a segmenter's segments, else the output
  // itself; named in `holder`) has a place for its codec.
  bool Carries(const media::Sample::Desc& desc, enum AVCodecID codecID, const char*& holder) const;
  Stream* CheckStreamOrDie(media::Muxer::Stream* handle);
  void AssignPIDs(Stream& stream);
  void FillCodecContext(Stream& stream, const AVCodec* codec);
  Status ConvertADTSToASC(Stream& stream);
  Status MuxStreamActual(media::Muxer::Stream* handle, const media::Sample& sample);
  // Synchronous KLV goes under PMT stream type 0x15, whose PES payload is metadata access
  // unit cells; FFmpeg 5's muxer writes the bare units, so the cells are ours to make, where
  // our rewriter gives the stream that type (elsewhere FFmpeg's own type stays).
  bool InMetadataCells(const Stream& stream) const {
    return transportStream_ && pmtRewriter_.HasChanges() && (openParams_.writeCB || !muxerOpensOutput_) &&
           stream.codecID_ == AV_CODEC_ID_SMPTE_KLV &&
           stream.addStreamParams_.mediaDesc.GetDataSubType() == mp::DATA_SUBTYPE_KLV_SYNC;
  }
  Status WrapInMetadataCells(Stream& stream, AVPacket* packet);
  void UpdatePMTRewriter(const Stream& stream);
  void FeedBitRateTracker(const media::Sample& sample, bool written);
  // Hands all of `data` to the write callback, as many calls as it takes.
  bool WriteAll(const uint8_t* data, int64_t size);

  static int WriteCallback(void* opaque, uint8_t* buffer, int size);
  static int64_t SeekCallback(void* opaque, int64_t offset, int whence);
  static int InterruptCallback(void* opaque);
  int Write(const uint8_t* buffer, int size);
  int64_t Seek(int64_t offset, int whence);

  // 0 before Open has succeeded, 1 when opened without a stream, 2 when streams are there and a
  // header is due, 3 when the header is written. AddStream takes a restartable format from 3 back
  // to 2, and the next Start writes a new header.
  int32_t state_ = 0;
  OpenParams openParams_;
  ::zvmaf::proto::ParsedURI parsedURL_;
  std::string url_;
  OptionList avFormatContextMetadataOptionList_;
  OptionList writeHeaderOptionList_;
  int32_t outputClass_ = 0;
  AVPacket* avPacket_ = nullptr;
  AVFormatContext* avFormatContext_ = nullptr;
  // Kept whole for the life of the muxer. FFmpeg takes out of a dictionary the entries it uses, so
  // opening and each header get a copy.
  AVDictionary* writeHeaderOptions_ = nullptr;
  AVIOContext* avIOContext_ = nullptr;
  // Tells CloseActual which way to free the buffer: through the I/O context once that exists, else
  // directly by avIOBuffer_.
  bool avIOBufferIsOwnedByTheContext_ = false;
  uint8_t* avIOBuffer_ = nullptr;
  int32_t avIOBufferSize_ = 0;
  // True between a successful header and its trailer. av_write_trailer may be called only in that
  // span, so both places that write a trailer test this flag and clear it.
  bool headerWritten_ = false;
  bool outputOpenedByAVIO_ = false;
  bool openCompleted_ = false;
  // The output is opened once per muxer: one that could not be opened (an unreachable
  // server) is not connected to again, with its lines, for every sample that follows.
  bool openFailed_ = false;
  bool audioTimeBase90kHz_ = false;
  bool convertADTSToASC_ = false;
  bool globalHeader_ = false;
  bool tsDiscontinuityAllowed_ = false;
  // Set for the transport stream family, where a stream can be added after the start by ending the
  // current run with a trailer and writing a new header to the same output.
  bool restartable_ = false;
  bool rotatePSIVersion_ = false;
  int32_t psiSectionVersion_ = 0;
  bool m2tsMode_ = false;
  // -1 until a PID is chosen. BuildTSOptions may settle it from the program's PMT PID, and
  // AssignPIDs treats a value up to 14 as not chosen yet. esStartPID_ is the next elementary PID
  // to hand out and moves up as it is used.
  int32_t pmtPID_ = -1;
  int32_t esStartPID_ = -1;
  // Chooses between av_interleaved_write_frame, which holds packets back to order them over the
  // streams, and av_write_frame, which passes them on in the order of the calls.
  bool interleaved_ = true;
  // Set for formats that open their own files or connections (hls, dash, rtsp), so OpenActual does
  // not open the URL for them.
  bool muxerOpensOutput_ = false;
  int64_t bytesWrittenSeen_ = 0;
  // Bytes accepted by the callback or handed to outputIO_, counted after the PMTs are rewritten.
  // Seek answers questions about the current position from it.
  int64_t outputPosition_ = 0;
  // The last valid decode time of a video packet, with its audio counterpart below, in the units
  // of that packet's stream. With the fixer on, a stamped data packet takes its time from here,
  // the audio value first.
  int64_t lastVideoDTS_ = AV_NOPTS_VALUE;
  int64_t lastAudioDTS_ = AV_NOPTS_VALUE;
  bool useTSFixer_ = false;
  SharedPointer<media::TSFixer::Stream> tsFixerStream_;
  bool assignPIDs_ = true;
  // Set for rtsp, whose session description is made with the header and needs the audio setup
  // data. Samples are held off until that data arrives or the count in MuxStreamActual runs out.
  bool waitForAudioSetup_ = false;
  bool audioSetupComplete_ = false;
  int32_t audioStreamCount_ = 0;
  int32_t audioSetupWaitCount_ = 0;
  bool dataStreamsUnsupported_ = false;
  std::vector<std::unique_ptr<Stream>> streamList_;
  // Raised while CloseActual runs, which makes InterruptCallback answer 0, so a caller that
  // already asks to stop cannot cut the trailer short.
  std::atomic<bool> closing_{false};
  uint64_t writeErrorCount_ = 0;
  Timer writeErrorTimer_;
  // Transport streams whose bytes pass through us: the PMTs get the stream types and
  // descriptors the streams were added with.
  bool transportStream_ = false;
  PMTRewriter pmtRewriter_;
  // Settled in OpenActual, after the streams are added, because it decides which I/O context
  // FFmpeg writes to.
  bool rewritePMT_ = false;
  // The output avio_open2 opened, behind our own I/O context while the PMTs are rewritten.
  AVIOContext* outputIO_ = nullptr;
  // Holds the rewriter's output during one Write. As a member it keeps its memory from call to
  // call.
  std::string rewritten_;
  uint32_t magic_ = MAGIC;
};

// ---- Construction, open and close

Muxer::PIMPL::PIMPL() {
  const Status status = LibraryInit();
  ZVMAF_ASSERT_TEXT(status == STATUS_SUCCESS, "::zvmaf::FFMPEG::LibraryInit() == ::zvmaf::STATUS_SUCCESS");
  // The first version number for the tables of a transport stream. The field has five bits, hence
  // the range 0 to 31.
  psiSectionVersion_ = NextPSISectionVersion();
  ZVMAF_ASSERT(psiSectionVersion_ >= 0);
  ZVMAF_ASSERT(psiSectionVersion_ <= 31);
}

// Closing comes before the magic is cleared, because the trailer still runs through WriteCallback,
// which asserts that magic.
Muxer::PIMPL::~PIMPL() {
  CloseActual();
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

// Chooses the format, sets the behaviour flags for it and collects the options, but does not touch
// the output: that waits for Start, when the streams and their PMT changes are known. A failure
// after this point goes through `fail`, which frees whatever has been allocated so far.
Status Muxer::PIMPL::Open(const OpenParams& params) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  openParams_ = params;
  auto fail = [this](Status status) {
    CloseActual();
    return status;
  };
  avPacket_ = ffmpeg.av_packet_alloc();
  if (avPacket_ == nullptr) {
    ZVMAF_ERROR_PRINTF("%s: Allocating Memory.\n", kMuxerTag);
    return fail(STATUS_INSUFFICIENT_MEMORY);
  }
  url_ = openParams_.url;
  // A blank URL counts as none. It is accepted when a write callback takes the bytes, and the
  // format must then come from the stream type, since there is no file name to guess from.
  if (String::IsBlank(url_)) {
    url_.clear();
  } else if (!URI::Parse(&parsedURL_, url_)) {
    ZVMAF_ERROR_PRINTF("%s: Error '%s' Parsing Input URL '%s'.\n", kMuxerTag, URI::ParserStatusToCString(parsedURL_),
                       URI::MaskSecrets(url_).c_str());
    return fail(STATUS_INVALID_PARAMETERS);
  }
  if (url_.empty() && !openParams_.writeCB) {
    ZVMAF_ERROR_PRINTF("%s: Either URL or writeCB is required.\n", kMuxerTag);
    return fail(STATUS_INVALID_PARAMETERS);
  }
  // Refused early, before a format or a connection exists. The protocol blacklist set further down
  // covers the outputs that FFmpeg opens by itself.
  if (!url_.empty() && IsEngineOnlyScheme(parsedURL_.scheme())) {
    ZVMAF_ERROR_PRINTF("%s: Error Opening URL '%s': Scheme '%s' Is Written By The Engine's Own Writer Only.\n",
                       kMuxerTag, URI::MaskSecrets(url_).c_str(), parsedURL_.scheme().c_str());
    return fail(STATUS_NOT_FOUND);
  }
  const char* shortName = ShortName(openParams_.streamType, openParams_.formatSubType);
  if (!url_.empty()) {
    const std::string& scheme = parsedURL_.scheme();
    const bool rtp = String::CaseIsEqual(scheme, "rtp");
    const bool srtp = String::CaseIsEqual(scheme, "srtp");
    if ((rtp || srtp) && (openParams_.streamType == 0 || openParams_.streamType == mp::STREAM_TYPE_MPEG2TS ||
                          (shortName != nullptr && String::CaseIsEqual(shortName, "mpeg2ts")))) {
      shortName = "rtp_mpegts";
    }
    if (rtp) {
      ApplyRTPOutputURL(parsedURL_, url_, writeHeaderOptionList_, openParams_.logger);
    } else if (srtp) {
      // The SRTP address carries its key settings. The parser separates them: the suite and the
      // key become header options, and the parsed address takes the place of url_ for the format,
      // the output and the messages after it.
      Private::RTPURIDesc desc;
      if (!Private::ParseRTPURI(desc, url_)) {
        ZVMAF_ERROR_PRINTF("%s: Error '%s' Processing SRTP URI '%s'.\n", kMuxerTag, desc.errorString.c_str(),
                           URI::MaskSecrets(url_).c_str());
        return fail(STATUS_ERROR);
      }
      url_ = desc.url;
      parsedURL_ = desc.parsedURI;
      AppendOption(writeHeaderOptionList_, "srtp_out_suite", desc.encryptionMode);
      AppendOption(writeHeaderOptionList_, "srtp_out_params", desc.encryptionKey);
    }
  }
  const char* fileName = url_.empty() ? nullptr : url_.c_str();
  const AVOutputFormat* format = Private::GuessFormat(shortName, fileName, nullptr);
  if (format == nullptr) {
    ZVMAF_ERROR_PRINTF("%s: Detecting Output Format. shortname='%s' url='%s' .\n", kMuxerTag,
                       shortName != nullptr ? shortName : "", URI::MaskSecrets(url_).c_str());
    return fail(STATUS_UNSUPPORTED_MEDIA_TYPE);
  }
  ffmpeg.avformat_alloc_output_context2(&avFormatContext_, format, shortName, fileName);
  if (avFormatContext_ == nullptr) {
    ZVMAF_ERROR_PRINTF("%s: Allocating Memory.\n", kMuxerTag);
    return fail(STATUS_INSUFFICIENT_MEMORY);
  }
  // Our own fields beside the context. DetachFormatFields has to be called before the context is
  // freed, as CloseActual does.
  AttachFormatFields(avFormatContext_);
  // Outputs FFmpeg opens itself (segments, rtsp) must not reach SRT or RIST either.
  ffmpeg.av_opt_set(avFormatContext_, "protocol_blacklist", kProtocolBlacklist, 0);

  const char* name = format->name != nullptr ? format->name : "";
  // Defaults for a format that none of the lists below names: interleaved, and so with the time
  // stamp fixer on as well. Each branch changes just what its family needs.
  outputClass_ = 4;
  interleaved_ = true;
  // FFmpeg's own flags for the format. A global header means the codec setup data belongs in the
  // header, not in the packets; without the discontinuity flag the times must not jump, and the
  // fixer is switched on further down.
  if ((format->flags & AVFMT_GLOBALHEADER) != 0) globalHeader_ = true;
  if ((format->flags & AVFMT_TS_DISCONT) != 0) tsDiscontinuityAllowed_ = true;
  // Matched by the name of the format FFmpeg found, not by the requested stream type, so a format
  // guessed from the URL alone gets the same treatment as one asked for.
  if (NameIs(name, {"vob", "dvd", "dvb", "mpeg", "vcd", "svcd"})) {
    outputClass_ = 1;
    audioTimeBase90kHz_ = true;
    interleaved_ = false;
  } else if (NameIs(name, {"mpegts", "rtp_mpegts", "m2ts", "hls"})) {
    outputClass_ = 2;
    audioTimeBase90kHz_ = true;
    restartable_ = true;
    // Makes Start number the tables of each header one higher than the last, so receivers can tell
    // that the tables after a restart are new.
    rotatePSIVersion_ = true;
    interleaved_ = false;
    m2tsMode_ = openParams_.formatSubType == 'M2TS' || NameIs(name, {"m2ts"});
    if (NameIs(name, {"hls"}) || openParams_.formatSubType == 0x4D381948) psiSectionVersion_ = 0;
    if (NameIs(name, {"hls"})) muxerOpensOutput_ = true;
    if (NameIs(name, {"rtp_mpegts"})) {
      useTSFixer_ = true;
      // Its inner RTP muxer refuses a packet time below the one before, of any stream: a
      // transport stream's own order (audio ahead of video) is sorted by time first.
      interleaved_ = true;
    }
    transportStream_ = NameIs(name, {"mpegts", "m2ts"});
  } else if (NameIs(name, {"dash"})) {
    convertADTSToASC_ = true;
    useTSFixer_ = true;
    interleaved_ = false;
    muxerOpensOutput_ = true;
  } else if (NameIs(name, {"webm"})) {
    useTSFixer_ = true;
    audioTimeBase90kHz_ = true;
    interleaved_ = false;
  } else if (NameIs(name, {"mp4", "mov", "3g2", "3gp", "f4v", "psp", "ipod", "ismv"})) {
    // Class 3 gets its fragmenting flags from BuildMovFlags below. ADTS headers are taken off AAC
    // because this family keeps the codec setup once in the header, not in front of each frame.
    outputClass_ = 3;
    convertADTSToASC_ = true;
    useTSFixer_ = true;
    interleaved_ = false;
    dataStreamsUnsupported_ = true;
  } else if (NameIs(name, {"flv", "avi", "mkv", "matroska"})) {
    convertADTSToASC_ = true;
    useTSFixer_ = true;
  } else if (NameIs(name, {"rtsp"})) {
    convertADTSToASC_ = true;
    useTSFixer_ = true;
    muxerOpensOutput_ = true;
    waitForAudioSetup_ = true;
    assignPIDs_ = false;
  }
  // The caller's setting goes over the format's default: 1 turns interleaving on and 2 turns it
  // off. Interleaving sorts packets by decode time, so it brings the fixer with it, whether it was
  // asked for or is the default.
  if (openParams_.interleave == 1) {
    interleaved_ = true;
    useTSFixer_ = true;
  } else if (openParams_.interleave == 2) {
    interleaved_ = false;
  } else if (interleaved_) {
    useTSFixer_ = true;
  }
  // The order of these tests decides who wins, with the caller's tsFixer setting last. Interleave
  // 1 with tsFixer 2 gives sorted output without the fixer; interleave 2 on a format that allows
  // no discontinuity still gets the fixer unless tsFixer is 2.
  if (!tsDiscontinuityAllowed_) useTSFixer_ = true;
  if (openParams_.tsFixer == 1) useTSFixer_ = true;
  if (openParams_.tsFixer == 2) useTSFixer_ = false;

  if (useTSFixer_) {
    media::TSFixer::Stream::StartParams fixer;
    // The fixer's times are in microseconds. Conversion to a stream's own time base happens later,
    // in MuxStreamActual.
    fixer.compTimeBase = TimeBase(1, 1000000);
    fixer.outputTimeBase = TimeBase(1, 1000000);
    fixer.thresholdSeconds = 5;
    fixer.timeShiftMS = 0;
    if (!media::TSFixer::Stream::Create(tsFixerStream_, fixer)) {
      ZVMAF_ERROR_PRINTF("%s: Error Starting TSFixer.\n", kMuxerTag);
      return fail(STATUS_ERROR);
    }
  }

  if (outputClass_ == 2) {
    TSOptionsParams ts;
    ts.hls = NameIs(name, {"hls"});
    ts.rtpMPEGTS = NameIs(name, {"rtp_mpegts"});
    ts.m2tsMode = m2tsMode_;
    ts.pmtPID = openParams_.programID.GetPMTPID();
    ts.title = openParams_.title;
    ts.serviceName = openParams_.serviceName;
    ts.providerName = openParams_.providerName;
    std::string hlsTSOptions;
    // Also settles the PID members where the program names a PMT PID. For HLS the transport stream
    // options come back as one string, because they are meant for the segments inside and not for
    // the playlist format itself.
    BuildTSOptions(ts, avFormatContextMetadataOptionList_, writeHeaderOptionList_, hlsTSOptions, pmtPID_, esStartPID_);
    if (ts.hls) {
      const HLSEffects effects = BuildHLSOptions(openParams_.hlsConfig, hlsTSOptions, writeHeaderOptionList_);
      // These effects can only switch a flag on. What the format's branch has set before stays
      // set.
      convertADTSToASC_ |= effects.convertADTSToASC;
      dataStreamsUnsupported_ |= effects.dataStreamsUnsupported;
      if (effects.moovFragmentor != 0) openParams_.mp4Config.moovFragmentor = effects.moovFragmentor;
    }
  } else if (NameIs(name, {"dash"})) {
    BuildDASHOptions(openParams_.dashConfig, writeHeaderOptionList_);
  }
  // Comes after the HLS options, which may have chosen a fragmentor, so the default fills just a
  // value that is still 0.
  if (openParams_.mp4Config.moovFragmentor == 0) openParams_.mp4Config.moovFragmentor = 'NONE';
  if (outputClass_ == 3) BuildMovFlags(openParams_.mp4Config.moovFragmentor, writeHeaderOptionList_);

  // Two separate dictionaries: the first list becomes metadata of the output, the second becomes
  // options for the protocol and the format. Keys are matched with their case.
  for (const auto& pair : avFormatContextMetadataOptionList_) {
    const int result = ffmpeg.av_dict_set(&avFormatContext_->metadata, pair.key().c_str(), pair.value().c_str(),
                                          AV_DICT_MATCH_CASE);
    if (result < 0) {
      ZVMAF_ERROR_PRINTF("%s: Error '%s' Setting Muxer Configuration Options.\n", kMuxerTag,
                         Private::AVErrorToString(result).c_str());
      Logger::PrintF(openParams_.logger, Logger::LEVEL_ERROR, "%s: Error '%s' Setting Muxer Configuration Options.\n",
                     kMuxerTag, Private::AVErrorToString(result).c_str());
      return fail(STATUS_INSUFFICIENT_MEMORY);
    }
  }
  for (const auto& pair : writeHeaderOptionList_) {
    const int result =
        ffmpeg.av_dict_set(&writeHeaderOptions_, pair.key().c_str(), pair.value().c_str(), AV_DICT_MATCH_CASE);
    if (result < 0) {
      ZVMAF_ERROR_PRINTF("%s: Error '%s' Setting Muxer Configuration Options.\n", kMuxerTag,
                         Private::AVErrorToString(result).c_str());
      Logger::PrintF(openParams_.logger, Logger::LEVEL_ERROR, "%s: Error '%s' Setting Muxer Configuration Options.\n",
                     kMuxerTag, Private::AVErrorToString(result).c_str());
      return fail(STATUS_INSUFFICIENT_MEMORY);
    }
  }
  state_ = 1;
  return STATUS_SUCCESS;
}

// Makes the output that FFmpeg writes to. On an error it returns with whatever it has made so far,
// and CloseActual frees it; Start remembers the failure and does not try again.
Status Muxer::PIMPL::OpenActual() {
  ZVMAF_ASSERT(!openCompleted_);
  rewritePMT_ = transportStream_ && pmtRewriter_.HasChanges();
  // Our own I/O context is needed when the bytes have to pass through Write. A write callback
  // needs it in each case; a plain URL needs it just when the PMTs are rewritten, and otherwise
  // FFmpeg writes straight to the URL.
  const bool ownIO = openParams_.writeCB || (rewritePMT_ && !muxerOpensOutput_);
  if (!openParams_.writeCB && !muxerOpensOutput_) {
    // avio_open2 removes the entries it has used from the dictionary it gets. The copy keeps the
    // originals for the header.
    AVDictionary* copy = nullptr;
    if (ffmpeg.av_dict_copy(&copy, writeHeaderOptions_, 0) < 0) {
      ZVMAF_ERROR_PRINTF("%s: Dictionary Copy Error %d.\n", kMuxerTag, -1);
      ffmpeg.av_dict_free(&copy);
      return STATUS_ERROR;
    }
    // The blacklist set on the format context does not reach this call, which opens the URL
    // without that context, so it is given again here.
    ffmpeg.av_dict_set(&copy, "protocol_blacklist", kProtocolBlacklist, 0);
    AVIOInterruptCB interrupt{InterruptCallback, this};
    // With our context in between, the real output is kept aside in outputIO_ and Write forwards
    // to it. Without it, the opened output becomes the format's own.
    AVIOContext** target = ownIO ? &outputIO_ : &avFormatContext_->pb;
    const int opened = ffmpeg.avio_open2(target, url_.empty() ? nullptr : url_.c_str(), AVIO_FLAG_WRITE, &interrupt, &copy);
    ffmpeg.av_dict_free(&copy);
    if (opened < 0) {
      ZVMAF_ERROR_PRINTF("%s: Opening Output AVIO %d.\n", kMuxerTag, opened);
      return STATUS_ERROR;
    }
    outputOpenedByAVIO_ = true;
  }
  if (ownIO) {
    // Datagram outputs keep their packet size: our context hands them as much at a time.
    avIOBufferSize_ = kAVIOBufferSize;
    if (outputIO_ != nullptr && outputIO_->max_packet_size > 0) avIOBufferSize_ = outputIO_->max_packet_size;
    // Comes from av_malloc because libavformat may free or replace the buffer of an I/O context
    // with its own allocator.
    avIOBuffer_ = static_cast<uint8_t*>(ffmpeg.av_malloc(static_cast<size_t>(avIOBufferSize_)));
    if (avIOBuffer_ == nullptr) {
      ZVMAF_ERROR_PRINTF("%s: ERROR: Allocating AVIO Buffer.\n", kMuxerTag);
      std::perror("");
      return STATUS_INSUFFICIENT_MEMORY;
    }
    // The 1 makes it a context for writing, so there is no read callback.
    avIOContext_ = ffmpeg.avio_alloc_context(avIOBuffer_, avIOBufferSize_, 1, this, nullptr, WriteCallback, SeekCallback);
    if (avIOContext_ == nullptr) {
      ZVMAF_ERROR_PRINTF("%s: Error Allocating AVIO Context.\n", kMuxerTag);
      return STATUS_INSUFFICIENT_MEMORY;
    }
    // From here on the buffer is freed through the context's own pointer. avIOBuffer_ may no
    // longer be the current one if FFmpeg has exchanged it.
    avIOBufferIsOwnedByTheContext_ = true;
    // The format should see the traits of the real output and not those of our callbacks, above
    // all the packet size of a datagram output.
    if (outputIO_ != nullptr) {
      avIOContext_->seekable = outputIO_->seekable;
      avIOContext_->max_packet_size = outputIO_->max_packet_size;
    }
    avFormatContext_->pb = avIOContext_;
  }
  if (openParams_.interruptCB) avFormatContext_->interrupt_callback = AVIOInterruptCB{InterruptCallback, this};
  // A delay below 1 ms means the default of one second. Milliseconds become FFmpeg's microseconds,
  // so 1000 gives 1000000; the field is an int, and a delay from 2147484 ms up is held at
  // INT32_MAX.
  const int64_t maxDelayMS = openParams_.maxDelayMS < 1 ? 1000 : openParams_.maxDelayMS;
  const AVRational milliseconds{1, 1000};
  const AVRational microseconds{1, 1000000};
  const int64_t maxDelay = ffmpeg.av_rescale_q_rnd(maxDelayMS, milliseconds, microseconds, AV_ROUND_UP);
  if (maxDelay > INT32_MAX) {
    ZVMAF_ERROR_PRINTF("Positive Overflow Numerical Conversion Exception '%s'.\n", "max_delay");
    avFormatContext_->max_delay = INT32_MAX;
  } else {
    avFormatContext_->max_delay = static_cast<int>(maxDelay);
  }
  avFormatContext_->flags |= AVFMT_FLAG_NONBLOCK;
  openCompleted_ = true;
  return STATUS_SUCCESS;
}

// Undoes Open, AddStream and OpenActual in reverse and can be called at whatever point they
// stopped, or twice: each pointer is tested or may be null, and is null afterwards. The trailer
// comes first because it still needs the streams, the I/O context and the open output.
Status Muxer::PIMPL::CloseActual() {
  Status result = STATUS_SUCCESS;
  // Goes up before the trailer, so the interrupt callback no longer stops FFmpeg's writes.
  closing_.exchange(true);
  if (avFormatContext_ != nullptr) {
    if (headerWritten_) {
      const int written = ffmpeg.av_write_trailer(avFormatContext_);
      if (written < 0) {
        ZVMAF_ERROR_PRINTF("%s: Error '%s' Writing Trailer.\n", kMuxerTag, Private::AVErrorToString(written).c_str());
        result = STATUS_ERROR;
      }
      headerWritten_ = false;
    }
    // Pushes the last buffered bytes through Write and so through the rewriter. It has to precede
    // the rewriter's own flush and the closing of the output, or the end of the stream would be
    // lost or out of order.
    if (avIOContext_ != nullptr) ffmpeg.avio_flush(avIOContext_);
    if (rewritePMT_ && outputIO_ != nullptr) {
      std::string rest;
      pmtRewriter_.Flush(rest);
      if (!rest.empty()) ffmpeg.avio_write(outputIO_, reinterpret_cast<const uint8_t*>(rest.data()), static_cast<int>(rest.size()));
    }
    if (outputOpenedByAVIO_) {
      // Picks the same pointer that OpenActual gave to avio_open2.
      AVIOContext** opened = outputIO_ != nullptr ? &outputIO_ : &avFormatContext_->pb;
      const int closed = ffmpeg.avio_closep(opened);
      if (closed < 0) {
        ZVMAF_ERROR_PRINTF("%s: Error '%s' Closing Output.\n", kMuxerTag, Private::AVErrorToString(closed).c_str());
        result = STATUS_ERROR;
      }
      outputOpenedByAVIO_ = false;
    }
    // Freeing the format context does not free its I/O context. Ours is freed below, and one
    // opened by avio_open2 has been closed above, so the pointer is just taken away.
    avFormatContext_->pb = nullptr;
    DetachFormatFields(avFormatContext_);
    ffmpeg.avformat_free_context(avFormatContext_);
    avFormatContext_ = nullptr;
  }
  if (avIOContext_ != nullptr) {
    // avio_context_free frees the structure but not its buffer, so the buffer goes first, by the
    // context's pointer.
    ffmpeg.av_freep(&avIOContext_->buffer);
    ffmpeg.avio_context_free(&avIOContext_);
    ZVMAF_ASSERT(avIOContext_ == NULL);
  }
  // Reached with a buffer just when the buffer was allocated but the context for it was not.
  if (!avIOBufferIsOwnedByTheContext_ && avIOBuffer_ != nullptr) ffmpeg.av_free(avIOBuffer_);
  avIOBuffer_ = nullptr;
  avIOBufferSize_ = 0;
  avIOBufferIsOwnedByTheContext_ = false;
  ffmpeg.av_dict_free(&writeHeaderOptions_);
  if (avPacket_ != nullptr) ffmpeg.av_packet_free(&avPacket_);
  streamList_.clear();
  closing_.exchange(false);
  return result;
}

// ---- Output I/O

bool Muxer::PIMPL::WriteAll(const uint8_t* data, int64_t size) {
  // The callback may take part of the data: of 1000 bytes it takes 600, and the next round offers
  // the other 400. An answer of 0 or less ends the write as failed, and one above the offered size
  // is refused because the pointer would then run past the buffer. Bytes taken before a failure
  // stay counted in outputPosition_.
  while (size > 0) {
    const int64_t n = openParams_.writeCB(data, size);
    if (n > size) {
      ZVMAF_ERROR_PRINTF("%s: Buffer Overrun Detected.\n", kMuxerTag);
      Logger::PrintF(openParams_.logger, Logger::LEVEL_ERROR, "%s: Buffer Overrun Detected.\n", kMuxerTag);
      return false;
    }
    if (n <= 0) {
      std::fprintf(stdout, "%s: Write Requested=%d Resulted=%zd.\n", kMuxerTag, static_cast<int>(size),
                   static_cast<ssize_t>(n));
      std::fflush(stdout);
      return false;
    }
    outputPosition_ += n;
    data += n;
    size -= n;
  }
  return true;
}

int Muxer::PIMPL::WriteCallback(void* opaque, uint8_t* buffer, int size) {
  auto* self = static_cast<PIMPL*>(opaque);
  ZVMAF_ASSERT(self->magic_ == MAGIC);
  return self->Write(buffer, size);
}

// Receives the format's bytes, rewrites the PMTs in them if needed and passes them on. It answers
// with `size` and not with the length passed on: the rewriter may hold bytes back or change their
// number, while FFmpeg must see that its own bytes were all taken.
int Muxer::PIMPL::Write(const uint8_t* buffer, int size) {
  if (buffer == nullptr) {
    ZVMAF_ERROR_PRINTF("%s: Buffer is NULL.\n", kMuxerTag);
    return -1;
  }
  if (size < 1) {
    ZVMAF_ERROR_PRINTF("%s: Invalid Buffer Size '%d'.\n", kMuxerTag, size);
    return -1;
  }
  const uint8_t* data = buffer;
  int64_t length = size;
  if (rewritePMT_) {
    rewritten_.clear();
    pmtRewriter_.Process(buffer, static_cast<size_t>(size), rewritten_);
    data = reinterpret_cast<const uint8_t*>(rewritten_.data());
    length = static_cast<int64_t>(rewritten_.size());
  }
  if (openParams_.writeCB) {
    // The rewriter may have nothing ready yet. That is success without a call to the callback.
    if (length > 0 && !WriteAll(data, length)) return -1;
    return size;
  }
  if (outputIO_ == nullptr) {
    ZVMAF_ERROR_PRINTF("%s: Invalid Mode. FIXME.\n", kMuxerTag);
    return AVERROR(ENOSYS);
  }
  if (length > 0) ffmpeg.avio_write(outputIO_, data, static_cast<int>(length));
  outputPosition_ += length;
  // avio_write returns no status, so a failure is read from the context. As that context has a
  // buffer of its own, an error may show up some calls after the bytes that caused it.
  if (outputIO_->error < 0) return outputIO_->error;
  return size;
}

int64_t Muxer::PIMPL::SeekCallback(void* opaque, int64_t offset, int whence) {
  auto* self = static_cast<PIMPL*>(opaque);
  ZVMAF_ASSERT(self->magic_ == MAGIC);
  return self->Seek(offset, whence);
}

// Tries the caller's seek callback first, then the opened output. With PMTs rewritten, offsets
// counted by the format need not match those in the output, so the request is not passed on. What
// is left are questions about the position: at 376 bytes written, SEEK_SET to 376 answers 376,
// while SEEK_SET to 0 fails with ENOSYS.
int64_t Muxer::PIMPL::Seek(int64_t offset, int whence) {
  const bool force = (whence & AVSEEK_FORCE) != 0;
  const int w = whence & ~AVSEEK_FORCE;
  if (w == AVSEEK_SIZE) {
    ZVMAF_ERROR_PRINTF("%s: AVSEEK_SIZE Requested. Should we Implement?\n", kMuxerTag);
    return -1;
  }
  if (force) ZVMAF_ERROR_PRINTF("%s: AVSEEK_FORCE Requested. Not Yet Supported.\n", kMuxerTag);
  if (openParams_.seekCB) {
    if (w >= 0 && w <= 2) return openParams_.seekCB(offset, w);
    ZVMAF_ERROR_PRINTF("%s: UnExpected Seek Request. FIXME!\n", kMuxerTag);
    return AVERROR(ENOSYS);
  }
  if (outputIO_ != nullptr && !rewritePMT_) return ffmpeg.avio_seek(outputIO_, offset, w);
  if (w == SEEK_END || (w == SEEK_CUR && offset == 0) || (w == SEEK_SET && offset == outputPosition_)) {
    return outputPosition_;
  }
  ZVMAF_ERROR_PRINTF("%s: Muxer Attempting Seek. No Seek Callback Defined.\n", kMuxerTag);
  return AVERROR(ENOSYS);
}

// FFmpeg asks this during blocking I/O, and 1 makes it give up. Without a caller's callback, or
// while closing, the answer is 0 and the work goes on.
int Muxer::PIMPL::InterruptCallback(void* opaque) {
  auto* self = static_cast<PIMPL*>(opaque);
  ZVMAF_ASSERT(self->magic_ == MAGIC);
  if (self->closing_.load() || !self->openParams_.interruptCB) return 0;
  return self->openParams_.interruptCB() ? 1 : 0;
}

// ---- Streams

Muxer::PIMPL::Stream* Muxer::PIMPL::CheckStreamOrDie(media::Muxer::Stream* handle) {
  // The cast to our own Stream is unchecked, so the magic and the owner are asserted before a
  // caller uses the handle. A wrong handle is a programming error here and not a status.
  ZVMAF_ASSERT_TEXT(handle != nullptr, "stream != NULL");
  auto* stream = static_cast<Stream*>(handle);
  ZVMAF_ASSERT(stream->magic_ == Stream::MAGIC);
  ZVMAF_ASSERT_TEXT(stream->muxer_ == this, "stream->muxer_ == muxer");
  return stream;
}

bool Muxer::PIMPL::GetNextStreamHandle(media::Muxer::Stream** handle) {
  // Walks the list in the order the streams were added. A null handle asks for the first one, and
  // after the last one the handle becomes null and the answer false. A handle that is not in the
  // list stops at an assert, and one from before a close must not be passed.
  ZVMAF_ASSERT(handle != NULL);
  size_t next = 0;
  if (*handle != nullptr) {
    bool found = false;
    for (size_t i = 0; i < streamList_.size(); ++i) {
      if (streamList_[i].get() == *handle) {
        next = i + 1;
        found = true;
        break;
      }
    }
    ZVMAF_ASSERT_TEXT(found, "CheckListMembership(listItem)");
  }
  *handle = next < streamList_.size() ? streamList_[next].get() : nullptr;
  return *handle != nullptr;
}

// Gives the new stream its elementary PID. It runs before the stream joins streamList_, so the
// stream is not compared with itself, and before UpdatePMTRewriter, which files its changes under
// this PID.
void Muxer::PIMPL::AssignPIDs(Stream& stream) {
  const media::ProgramID* programID = &stream.addStreamParams_.mediaDesc.GetProgramID();
  ZVMAF_ASSERT(programID != NULL);
  // Not chosen in Open, so the first stream's program decides for the whole output. If
  // ChooseTSPIDs finds no fitting pair, the PMT goes to 4096 and the streams start at 256. Later
  // streams find pmtPID_ set and skip this.
  if (pmtPID_ <= 14) {
    if (!ChooseTSPIDs(programID->GetPMTPID(), pmtPID_, esStartPID_)) {
      pmtPID_ = 4096;
      esStartPID_ = 256;
    }
    const int a = ffmpeg.av_dict_set(&writeHeaderOptions_, "mpegts_pmt_start_pid", String::ToString(pmtPID_).c_str(),
                                      AV_DICT_MATCH_CASE);
    const int b = ffmpeg.av_dict_set(&writeHeaderOptions_, "mpegts_start_pid", String::ToString(esStartPID_).c_str(),
                                     AV_DICT_MATCH_CASE);
    if (a < 0 || b < 0) ZVMAF_ERROR_PRINTF("%s: Error Setting Stream Parameters.\n", kMuxerTag);
  }
  // FFmpeg 5.1's mpegts muxer takes no elementary PID below 32 (the SI tables live at 0x10
  // and 0x11): those go to the next free PID of ours.
  auto outOfRange = [this](int id) { return id < 32 || id > 8190 || id == pmtPID_; };
  // The caller's output PID comes first, then the PID the stream had in its source.
  int id = stream.addStreamParams_.outputPID >= 1 ? stream.addStreamParams_.outputPID : programID->GetPID();
  while (outOfRange(id)) id = esStartPID_++;
  // Starts over after each change, since the new PID may belong to a stream already passed. Two
  // streams that ask for 256, with esStartPID_ at 256: the second collides, takes 256 from the
  // counter, collides again and ends at 257.
  for (bool again = true; again;) {
    again = false;
    for (const auto& other : streamList_) {
      if (other->avStream_ != nullptr && other->avStream_->id == id) {
        id = esStartPID_++;
        while (outOfRange(id)) id = esStartPID_++;
        again = true;
        break;
      }
    }
  }
  stream.avStream_->id = id;
}

// Records what the program's PMT must say about this stream, under its PID. A stream type given by
// the caller, from 1 to 255, goes before the one chosen here for synchronous KLV. Descriptors
// replace FFmpeg's own just when the caller gave some.
void Muxer::PIMPL::UpdatePMTRewriter(const Stream& stream) {
  if (!transportStream_ || stream.avStream_ == nullptr) return;
  const mp::TSStreamDescriptor& ts = stream.addStreamParams_.tsStreamDescriptor;
  PMTStreamOverride change;
  if (ts.has_stream_type() && ts.stream_type() >= 1 && ts.stream_type() <= 255) {
    change.streamType = ts.stream_type();
  } else if (stream.codecID_ == AV_CODEC_ID_SMPTE_KLV &&
             stream.addStreamParams_.mediaDesc.GetDataSubType() == mp::DATA_SUBTYPE_KLV_SYNC) {
    change.streamType = Private::kStreamTypeMetadataPES;  // FFmpeg's muxer has no way to choose it
  }
  if (ts.has_stream_descriptor() && !ts.stream_descriptor().empty()) {
    change.replaceDescriptors = true;
    change.descriptors = ts.stream_descriptor();
  }
  if (change.streamType >= 0 || change.replaceDescriptors) pmtRewriter_.SetStream(stream.avStream_->id, change);
  if (!stream.addStreamParams_.tsProgramDescriptor.empty()) {
    // Our transport streams carry one program, FFmpeg's service 1.
    pmtRewriter_.SetProgramDescriptors(1, stream.addStreamParams_.tsProgramDescriptor);
  }
}

// Translates the engine's description into the codec context and the stream's timing. AddStream
// copies the context into the codec parameters afterwards, so a value set on the context later
// would not reach the format.
void Muxer::PIMPL::FillCodecContext(Stream& stream, const AVCodec*) {
  AVCodecContext* c = stream.codecCtx_;
  AVStream* st = stream.avStream_;
  const media::Sample::Desc& desc = stream.addStreamParams_.mediaDesc;
  // Sets the stream and the context alike, since avformat_write_header refuses two ratios that
  // clearly differ. If either side is not positive, both stay unset.
  auto aspect = [&](int num, int den) {
    if (num > 0 && den > 0) {
      ReduceRatio(num, den);
      st->sample_aspect_ratio = AVRational{num, den};
      c->sample_aspect_ratio = AVRational{num, den};
    }
  };
  switch (desc.GetSampleType()) {
    case mp::SAMPLE_TYPE_VIDEO_CES: {
      const media::VideoSampleDesc* v = desc.GetVideoSampleDesc();
      stream.kind_ = KIND_VIDEO;
      stream.codecID_ = Private::ConvertMediaDesc(static_cast<mp::VideoType>(v->GetVideoType()),
                                                  static_cast<mp::VideoSubType>(v->GetVideoSubType()));
      c->codec_type = AVMEDIA_TYPE_VIDEO;
      c->codec_id = static_cast<AVCodecID>(stream.codecID_);
      // At least 1 by 1, because many formats refuse a header for video without dimensions.
      c->width = std::max(1, v->GetResolution().GetWidth());
      c->height = std::max(1, v->GetResolution().GetHeight());
      c->bit_rate = std::max(0, v->GetBitrate());
      switch (c->codec_id) {
        case AV_CODEC_ID_MPEG1VIDEO: c->has_b_frames = 1; c->mb_decision = 2; break;
        case AV_CODEC_ID_MPEG2VIDEO: c->has_b_frames = 1; c->max_b_frames = 2; break;
        case AV_CODEC_ID_MPEG4:
        case AV_CODEC_ID_H264:
        case AV_CODEC_ID_HEVC:
        case AV_CODEC_ID_VC1:
#if LIBAVCODEC_VERSION_MAJOR >= 60
        case AV_CODEC_ID_VVC:
        case AV_CODEC_ID_EVC:
#endif
          c->has_b_frames = 1;
          break;
        default: break;
      }
      st->time_base = AVRational{1, 90000};
      const auto& rate = v->GetFrameRate();
      if (rate.GetNumerator() > 0 && rate.GetDenominator() > 0) {
        // The codec's time base is the inverse of the frame rate: 30000/1001 frames a second gives
        // 1001/30000. An unknown rate is marked as 0/1, with the 90 kHz clock as the codec's time
        // base.
        st->avg_frame_rate = AVRational{rate.GetNumerator(), rate.GetDenominator()};
        c->time_base = AVRational{rate.GetDenominator(), rate.GetNumerator()};
      } else {
        st->avg_frame_rate = AVRational{0, 1};
        c->time_base = AVRational{1, 90000};
      }
      st->r_frame_rate = AVRational{180000, 1};
      aspect(v->GetPixelAspectRatio().GetWidth(), v->GetPixelAspectRatio().GetHeight());
      break;
    }
    case mp::SAMPLE_TYPE_AUDIO_CES: {
      const media::AudioSampleDesc* a = desc.GetAudioSampleDesc();
      stream.kind_ = KIND_AUDIO;
      stream.codecID_ = Private::ConvertMediaDesc(static_cast<mp::AudioType>(a->GetAudioType()),
                                                  static_cast<mp::AudioSubType>(a->GetAudioSubType()),
                                                  static_cast<::zvmaf::proto::ByteOrder>(a->GetSampleFormat()));
      c->codec_type = AVMEDIA_TYPE_AUDIO;
      c->codec_id = static_cast<AVCodecID>(stream.codecID_);
      c->bit_rate = std::max(0, a->GetBitrate());
      // A header is refused for audio without a sample rate, so a missing one becomes 1.
      c->sample_rate = std::max(1, a->GetSampleRate());
      c->block_align = std::max(0, a->GetBlockAlign());
      ffmpeg.av_channel_layout_uninit(&c->ch_layout);
      ffmpeg.av_channel_layout_default(&c->ch_layout, std::max(1, a->GetChannels()));
      // A channel count that gives no usable layout falls back to mono, after the failed layout is
      // released.
      if (!Private::ChannelLayoutIsValid(c->ch_layout)) {
        ffmpeg.av_channel_layout_uninit(&c->ch_layout);
        ffmpeg.av_channel_layout_default(&c->ch_layout, 1);
      }
      const int bits = media::AudioSampleDesc::GetBitsPerSample(a->GetSampleFormat()) > 0 ? media::AudioSampleDesc::GetBitsPerSample(a->GetSampleFormat()) : 0;
      c->bits_per_coded_sample = bits;
      // frame_size is the number of samples in one coded frame, and the time base below is built
      // from it. A block_align of 0 lets avformat_write_header work it out for PCM; WMA keeps the
      // source's value, which its decoder needs.
      switch (stream.codecID_) {
        case AV_CODEC_ID_MP2:
        case AV_CODEC_ID_MP3: c->frame_size = 1152; c->block_align = 0; c->bits_per_coded_sample = 16; break;
        case AV_CODEC_ID_AAC:
        case AV_CODEC_ID_AAC_LATM: c->frame_size = 1024; c->block_align = 0; c->bits_per_coded_sample = 16; break;
        case AV_CODEC_ID_AC3:
        case AV_CODEC_ID_DTS: c->frame_size = 1536; c->block_align = 0; c->bits_per_coded_sample = 16; break;
        case AV_CODEC_ID_MP1: c->frame_size = 384; c->block_align = 0; c->bits_per_coded_sample = 16; break;
        case AV_CODEC_ID_WMAV1:
        case AV_CODEC_ID_WMAV2: c->frame_size = 0; c->bits_per_coded_sample = 16; break;
        case AV_CODEC_ID_EAC3: c->frame_size = 0; c->block_align = 0; c->bits_per_coded_sample = 16; break;
        default:
          if ((stream.codecID_ >= AV_CODEC_ID_PCM_S16LE && stream.codecID_ <= AV_CODEC_ID_PCM_U8) ||
              (stream.codecID_ >= AV_CODEC_ID_PCM_S32LE && stream.codecID_ <= AV_CODEC_ID_PCM_U24BE) ||
              (stream.codecID_ >= AV_CODEC_ID_PCM_F32BE && stream.codecID_ <= AV_CODEC_ID_PCM_F64LE)) {
            c->frame_size = 1;
            c->block_align = 0;
          } else {
            ZVMAF_ERROR_PRINTF("%s: FIXME: Unsupported Audio Muxer Settings.\n", kMuxerTag);
            c->frame_size = 0;
          }
          break;
      }
      // One tick is one coded frame: AAC at 48000 Hz gives 1024/48000, reduced to 8/375. An
      // unknown frame size counts as one sample. If av_reduce cannot express the value exactly
      // within the limit, the unreduced fraction is used.
      if (c->sample_rate > 0) {
        int num = c->frame_size > 0 ? c->frame_size : 1;
        int den = c->sample_rate;
        AVRational reduced{num, den};
        if (ffmpeg.av_reduce(&reduced.num, &reduced.den, num, den, num < den ? den : 1) == 0) {
          ZVMAF_ERROR_PRINTF("%s: Unable to Find an Exact Codec Timebase Reduction.\n", kMuxerTag);
          ZVMAF_ERROR_PRINTF("%s: CodecTimeBase: %d / %d\n", kMuxerTag, num, den);
          reduced = AVRational{num, den};
        }
        c->time_base = reduced;
      }
      if (audioTimeBase90kHz_) {
        st->time_base = AVRational{1, 90000};
        c->time_base = AVRational{1, 90000};
        st->r_frame_rate = AVRational{180000, 1};
      } else {
        st->time_base = c->time_base;
        // Twice the tick rate, as 180000 is for the 90 kHz clock. For a time base of 8/375 that is
        // 750/8.
        st->r_frame_rate = AVRational{2 * c->time_base.den, c->time_base.num};
      }
      // Sets how long MuxStreamActual waits for audio setup data, so each audio stream that is
      // really muxed counts once.
      ++audioStreamCount_;
      break;
    }
    case mp::SAMPLE_TYPE_SUBTITLE_CES: {
      const media::SubtitleSampleDesc* s = desc.GetSubtitleSampleDesc();
      stream.kind_ = KIND_SUBTITLE;
      stream.codecID_ = Private::ConvertMediaDesc(static_cast<mp::SubtitleType>(s->GetSubtitleType()),
                                                  static_cast<mp::SubtitleSubType>(s->GetSubtitleSubType()));
      c->codec_type = AVMEDIA_TYPE_SUBTITLE;
      c->codec_id = static_cast<AVCodecID>(stream.codecID_);
      c->width = std::max(1, s->GetResolution().GetWidth());
      c->height = std::max(1, s->GetResolution().GetHeight());
      st->time_base = AVRational{1, 90000};
      aspect(s->GetPixelAspectRatio().GetWidth(), s->GetPixelAspectRatio().GetHeight());
      break;
    }
    // Everything that is not video, audio or subtitle is muxed as data. A type other than KLV and
    // ID3 keeps AV_CODEC_ID_NONE.
    default: {
      const media::DataSampleDesc* d = desc.GetDataSampleDesc();
      stream.kind_ = KIND_DATA;
      stream.codecID_ = AV_CODEC_ID_NONE;
      if (d == nullptr) {
        ZVMAF_ERROR_PRINTF("%s: Unsupported Media Type. Assuming Data.\n", kMuxerTag);
      } else if (d->GetDataType() == mp::DATA_TYPE_KLV) {
        stream.codecID_ = AV_CODEC_ID_SMPTE_KLV;
      } else if (d->GetDataType() == mp::DATA_TYPE_ID3) {
        stream.codecID_ = AV_CODEC_ID_TIMED_ID3;
        stream.kind_ = KIND_TIMED_ID3;
      }
      // FFmpeg knows timed ID3 streams as data streams.
      c->codec_type = AVMEDIA_TYPE_DATA;
      c->codec_id = static_cast<AVCodecID>(stream.codecID_);
      if (d != nullptr) c->bit_rate = std::max(0, d->GetBitrate());
      c->time_base = AVRational{1, 90000};
      st->time_base = AVRational{1, 90000};
      st->r_frame_rate = AVRational{180000, 1};
      break;
    }
  }
}

bool Muxer::PIMPL::Carries(const media::Sample::Desc& desc, enum AVCodecID codecID, const char*& holder) const {
  const AVOutputFormat* format = avFormatContext_ != nullptr ? avFormatContext_->oformat : nullptr;
  const char* name = format != nullptr && format->name != nullptr ? format->name : "";
  holder = name;
  if (NameIs(name, {"hls"})) {
    // Its subtitle playlists are WebVTT.
    if (desc.IsSubtitle()) {
      holder = "webvtt";
      return codecID == AV_CODEC_ID_WEBVTT;
    }
    // HLS and DASH are playlists around segments, so the question of what can be carried goes to
    // the segment format and not to the playlist's own.
    holder = openParams_.hlsConfig.segmentFormat == 'FM@4' ? "mp4" : "mpegts";
  } else if (NameIs(name, {"dash"})) {
    holder = openParams_.dashConfig.segmentFormat == 'WEBM' ? "webm" : "mp4";
  }
  // Compares pointers, not text: `holder` differs from `name` just when a segment format was put
  // in above. If that format is not found, the stream is kept.
  if (holder != name) format = Private::GuessFormat(holder, nullptr, nullptr);
  // An answer of "unknown" (below 0) keeps the stream.
  return format == nullptr || ffmpeg.avformat_query_codec(format, codecID, FF_COMPLIANCE_NORMAL) != 0;
}

// Adds a stream before the start or, for a restartable format, in the middle of a run. The order
// inside matters: the FFmpeg stream first, then its PID, then the codec parameters, and last the
// PMT changes, which need both the PID and the codec id.
Status Muxer::PIMPL::AddStream(media::Muxer::Stream** handleOut, const AddStreamParams& params) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  if (handleOut != nullptr) *handleOut = nullptr;
  if (state_ == 3) {
    if (!restartable_) {
      ZVMAF_ERROR_PRINTF("%s: Additional Streams Cannot Be Added After Muxer Has Started.\n", kMuxerTag);
      return STATUS_UNINITIALIZED;
    }
    // Ends the current run. The output stays open, and with state_ back at 2 the next sample
    // writes a new header that includes the new stream.
    if (headerWritten_) {
      const int written = ffmpeg.av_write_trailer(avFormatContext_);
      if (written < 0) {
        ZVMAF_ERROR_PRINTF("%s: Error '%s' Writing Trailer.\n", kMuxerTag, Private::AVErrorToString(written).c_str());
      }
      headerWritten_ = false;
    }
    state_ = 2;
  }
  const enum AVCodecID codecID = Private::ConvertSampleType(params.mediaDesc);
  // Used just to set up the context. A codec that has neither a decoder nor an encoder in the
  // build is still muxed, since avcodec_alloc_context3 accepts null and nothing is decoded here.
  const AVCodec* codec = ffmpeg.avcodec_find_decoder(codecID);
  if (codec == nullptr) codec = ffmpeg.avcodec_find_encoder(codecID);
  auto stream = std::make_unique<Stream>(this, params);
  stream->codecCtx_ = ffmpeg.avcodec_alloc_context3(codec);
  ZVMAF_ASSERT_TEXT(stream->codecCtx_ != nullptr, "newStreamHandle->codecCtx_ != NULL");
  // A codec the format has no place for (teletext in MP4) would fail the header, and with it
  // every stream: such a stream is left out.
  const char* holder = nullptr;
  const bool notCarried = codecID != AV_CODEC_ID_NONE && !Carries(params.mediaDesc, codecID, holder);
  if (notCarried) {
    ZVMAF_WARN_PRINTF("%s: Codec '%s' Is Not Carried By Format '%s'. Will Drop.\n", kMuxerTag,
                      ffmpeg.avcodec_get_name(codecID), holder);
  }
  if (notCarried || (dataStreamsUnsupported_ && params.mediaDesc.IsData())) {
    if (!notCarried) ZVMAF_WARN_PRINTF("%s: Data Streams Are Not Supported For This Format. Will Drop.\n", kMuxerTag);
    stream->dropped_ = true;
    if (state_ == 2) {
      if (handleOut != nullptr) *handleOut = stream.get();
      streamList_.push_back(std::move(stream));
    }
    return STATUS_SUCCESS;
  }
  stream->avStream_ = ffmpeg.avformat_new_stream(avFormatContext_, nullptr);
  if (stream->avStream_ == nullptr) {
    ZVMAF_ERROR_PRINTF("%s: Creating New Stream.\n", kMuxerTag);
    return STATUS_INSUFFICIENT_MEMORY;
  }
  // FFmpeg appends the new stream, so its index is the count less one.
  stream->streamIndex_ = static_cast<int32_t>(avFormatContext_->nb_streams) - 1;
  ZVMAF_ASSERT_TEXT(stream->streamIndex_ >= 0, "newStreamHandle->streamIndex_ >= 0");
  if (assignPIDs_) AssignPIDs(*stream);

  FormatFields* fields = AttachFormatFields(avFormatContext_);
  StreamFields& streamFields = fields->Stream(stream->streamIndex_);
  streamFields.qv_pmt_stream_type = 0;
  streamFields.qv_pmt_stream_descriptor.clear();
  const mp::TSStreamDescriptor& ts = params.tsStreamDescriptor;
  if (ts.has_stream_type() && ts.stream_type() >= 1 && ts.stream_type() <= 255) {
    streamFields.qv_pmt_stream_type = ts.stream_type();
  }
  if (ts.has_stream_descriptor() && !ts.stream_descriptor().empty()) {
    streamFields.qv_pmt_stream_descriptor = ts.stream_descriptor();
  }
  if (!params.tsProgramDescriptor.empty()) fields->qv_pmt_program_descriptor = params.tsProgramDescriptor;

  FillCodecContext(*stream, codec);
  if (globalHeader_) stream->codecCtx_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  ZVMAF_ASSERT(stream->avStream_->codecpar != NULL);
  if (ffmpeg.avcodec_parameters_from_context(stream->avStream_->codecpar, stream->codecCtx_) < 0) {
    ZVMAF_ERROR_PRINTF("%s: Setting Codec Params.\n", kMuxerTag);
    return STATUS_INVALID_PARAMETERS;
  }
  // Comes after the copy from the context, which replaces the parameters as a whole and would wipe
  // the extradata. A failure here is logged, and the stream is added without it.
  if (!params.ffmpegExtraData.empty()) {
    AVCodecParameters* par = stream->avStream_->codecpar;
    if (par->extradata != nullptr && par->extradata_size > 0) {
      ZVMAF_WARN_PRINTF("%s: Replacing CodecParams ExtraData.\n", kMuxerTag);
    }
    if (!Private::AVCodecParametersReplaceExtraData(par, reinterpret_cast<const uint8_t*>(params.ffmpegExtraData.data()),
                                                    static_cast<int>(params.ffmpegExtraData.size()))) {
      ZVMAF_ERROR_PRINTF("%s: Unable to Set CodecParams ExtraData.\n", kMuxerTag);
    }
  }
  if (stream->codecID_ == AV_CODEC_ID_SMPTE_KLV) {
    stream->avStream_->codecpar->profile =
        params.mediaDesc.GetDataSubType() == mp::DATA_SUBTYPE_KLV_SYNC ? kProfileKLVASync : kProfileKLVAAsync;
  }
  UpdatePMTRewriter(*stream);
  state_ = 2;
  // The handle stays valid as the list grows, because the list holds pointers and the stream
  // itself does not move.
  if (handleOut != nullptr) *handleOut = stream.get();
  streamList_.push_back(std::move(stream));
  return STATUS_SUCCESS;
}

// ---- Writing

Status Muxer::PIMPL::Start() {
  // Opens the output if that has not happened yet and writes the header. It runs again after
  // AddStream has ended a run, and then the output is already open and just the header is new.
  if (state_ == 3) {
    ZVMAF_ERROR_PRINTF("%s: Muxer Already Started.\n", kMuxerTag);
    return STATUS_BUSY;
  }
  if (state_ != 2) {
    ZVMAF_ERROR_PRINTF("%s: Streams Must be Added to the Muxer Before Calling Start().\n", kMuxerTag);
    return STATUS_UNINITIALIZED;
  }
  if (!openCompleted_) {
    if (openFailed_) return STATUS_ERROR;
    if (OpenActual() != STATUS_SUCCESS || !openCompleted_) {
      openFailed_ = true;
      ZVMAF_ERROR_PRINTF("%s: Error Opening Stream.\n", kMuxerTag);
      return STATUS_ERROR;
    }
  }
  if (rotatePSIVersion_) {
    // FFmpeg's mpegts muxer names the version of its tables "tables_version" (0 to 31).
    const int set = ffmpeg.av_dict_set(&writeHeaderOptions_, "tables_version",
                                       String::ToString(psiSectionVersion_).c_str(), AV_DICT_MATCH_CASE);
    if (set < 0) {
      ZVMAF_ERROR_PRINTF("%s: Error Setting Muxer Parameters.\n", kMuxerTag);
      return STATUS_INSUFFICIENT_MEMORY;
    }
    // This header gets the current number and the next one a number higher, with 31 followed by 0.
    // Receivers take a changed version as the sign to read the tables again.
    psiSectionVersion_ = psiSectionVersion_ >= 31 ? 0 : psiSectionVersion_ + 1;
  }
  // avformat_write_header keeps just the options it did not use in the dictionary it gets. A
  // restart needs the full set, so it works on a copy.
  AVDictionary* copy = nullptr;
  ffmpeg.av_dict_copy(&copy, writeHeaderOptions_, 0);
  const int written = ffmpeg.avformat_write_header(avFormatContext_, &copy);
  ffmpeg.av_dict_free(&copy);
  if (written < 0) {
    ZVMAF_ERROR_PRINTF("%s: Error '%s' Writing Header.\n", kMuxerTag, Private::AVErrorToString(written).c_str());
    return STATUS_ERROR;
  }
  headerWritten_ = true;
  // The dump prints the address, so it gets the masked one.
  const std::string shown = URI::MaskSecrets(avFormatContext_->url != nullptr ? avFormatContext_->url : "");
  ffmpeg.av_dump_format(avFormatContext_, 0, shown.c_str(), 1);
  state_ = 3;
  return STATUS_SUCCESS;
}

Status Muxer::PIMPL::MuxStream(media::Muxer::Stream* handle, const media::Sample& sample) {
  // A sample without a valid stamp goes past the fixer, which would have nothing to correct.
  if (!useTSFixer_ || !tsFixerStream_.HasObject() || !Muxer::HasStampToFix(sample)) {
    return MuxStreamActual(handle, sample);
  }
  // Checked here as well, so that a wrong handle stops before the sample changes the fixer's
  // state.
  CheckStreamOrDie(handle);
  media::Sample fixed;
  const Status status = tsFixerStream_->FixTS(fixed, sample, 'REBA');
  if (status != STATUS_SUCCESS) {
    ZVMAF_ERROR_PRINTF("%s: Error '%s' Calling TSFixer.\n", kMuxerTag, StatusToCString(status));
  }
  // If the fixer fails without giving a sample, the original goes on with its own times and
  // nothing is dropped.
  return MuxStreamActual(handle, fixed.HasObject() ? fixed : sample);
}

// Takes the ADTS header off the frame in avPacket_ and leaves the bare AAC frame in the same
// packet. The filter is made with the first frame and kept in the stream, and it also attaches the
// setup data it read from the header as new extradata, which MuxStreamActual picks up.
Status Muxer::PIMPL::ConvertADTSToASC(Stream& stream) {
  if (stream.bsfCtxADTStoASC_ == nullptr) {
    std::fprintf(stdout, "%s: Creating ADTS To ASC filter.\n", kMuxerTag);
    std::fflush(stdout);
    const AVBitStreamFilter* filter = ffmpeg.av_bsf_get_by_name("aac_adtstoasc");
    if (filter == nullptr) {
      ZVMAF_ERROR_PRINTF("%s: Obtaining filter for 'aac_adtstoasc'.\n", kMuxerTag);
      return STATUS_ERROR;
    }
    int result = ffmpeg.av_bsf_alloc(filter, &stream.bsfCtxADTStoASC_);
    if (result < 0) {
      ZVMAF_ERROR_PRINTF("%s: Error '%s' allocating 'aac_adtstoasc' filter.\n", kMuxerTag, Private::AVErrorToString(result).c_str());
      return STATUS_ERROR;
    }
    ZVMAF_ASSERT_TEXT(stream.bsfCtxADTStoASC_->par_in != nullptr, "stream->bsfCtxADTStoASC_->par_in != NULL");
    ZVMAF_ASSERT_TEXT(stream.avStream_->codecpar != nullptr, "avStream->codecpar != NULL");
    // The filter needs the codec id and the other parameters before av_bsf_init. On a failure here
    // the filter is freed and set to null, so the next frame tries again from the start.
    result = ffmpeg.avcodec_parameters_copy(stream.bsfCtxADTStoASC_->par_in, stream.avStream_->codecpar);
    if (result < 0) {
      ZVMAF_ERROR_PRINTF("%s: Error '%s' configuring 'aac_adtstoasc' filter.\n", kMuxerTag, Private::AVErrorToString(result).c_str());
      ffmpeg.av_bsf_free(&stream.bsfCtxADTStoASC_);
      return STATUS_ERROR;
    }
    stream.bsfCtxADTStoASC_->time_base_in = stream.avStream_->time_base;
    result = ffmpeg.av_bsf_init(stream.bsfCtxADTStoASC_);
    if (result < 0) {
      ZVMAF_ERROR_PRINTF("%s: Error '%s' initializing 'aac_adtstoasc' filter.\n", kMuxerTag, Private::AVErrorToString(result).c_str());
      ffmpeg.av_bsf_free(&stream.bsfCtxADTStoASC_);
      return STATUS_ERROR;
    }
  }
  // On success the filter takes over the packet's contents and leaves it blank, which is why the
  // same packet can receive the result.
  int result = ffmpeg.av_bsf_send_packet(stream.bsfCtxADTStoASC_, avPacket_);
  if (result < 0) {
    ZVMAF_ERROR_PRINTF("%s: Error '%s' sending to 'aac_adtstoasc' filter.\n", kMuxerTag, Private::AVErrorToString(result).c_str());
    return STATUS_ERROR;
  }
  result = ffmpeg.av_bsf_receive_packet(stream.bsfCtxADTStoASC_, avPacket_);
  if (result < 0) {
    ZVMAF_ERROR_PRINTF("%s: Error '%s' receiving from 'aac_adtstoasc' filter.\n", kMuxerTag, Private::AVErrorToString(result).c_str());
    return STATUS_ERROR;
  }
  // One frame in should give one frame out. Anything more is read and thrown away, because the
  // filter does not accept the next packet while output is waiting.
  AVPacket* spare = ffmpeg.av_packet_alloc();
  while (spare != nullptr && ffmpeg.av_bsf_receive_packet(stream.bsfCtxADTStoASC_, spare) == 0) {
    ZVMAF_WARN_PRINTF("%s: Spurious data from 'aac_adtstoasc' filter. Expect corrupted audio stream.", kMuxerTag);
    ffmpeg.av_packet_unref(spare);
  }
  ffmpeg.av_packet_free(&spare);
  return STATUS_SUCCESS;
}

// Prefers the format's own byte count, which includes the container's overhead. It adds the
// difference: totals of 1880 and then 3760 add 1880 each time. Without a count it adds the size of
// the sample, and then just for one that was written.
void Muxer::PIMPL::FeedBitRateTracker(const media::Sample& sample, bool written) {
  if (!openParams_.bitRateTracker.HasObject()) return;
  const int64_t total = QVAVFormat_GetBytesWritten(avFormatContext_);
  if (total > 0) {
    if (total > bytesWrittenSeen_) openParams_.bitRateTracker->AddBytes(total - bytesWrittenSeen_);
    bytesWrittenSeen_ = total;
  } else if (written && sample.GetSampleBufferSize() > 0) {
    openParams_.bitRateTracker->AddBytes(static_cast<int64_t>(sample.GetSampleBufferSize()));
  }
}

// Every metadata access unit in a PES of stream type 0x15 travels in cells of at most 65535
// bytes, each behind a five-byte header: service id, sequence number, the fragment mark (11
// whole unit, 10 first, 00 middle, 01 last piece) with the random access flag set, and the
// length. Readers drop the header; without it they would drop the unit's first five bytes.
Status Muxer::PIMPL::WrapInMetadataCells(Stream& stream, AVPacket* packet) {
  constexpr size_t kMaxCell = 0xFFFF;
  const size_t size = packet->size > 0 ? static_cast<size_t>(packet->size) : 0;
  // Rounded up, and at least one, so that an empty unit still gets a header. 70000 bytes need two
  // cells and come to 70010 bytes.
  const size_t cells = std::max<size_t>(1, (size + kMaxCell - 1) / kMaxCell);
  const size_t total = size + 5 * cells;
  if (total > static_cast<size_t>(INT_MAX)) return STATUS_INVALID_PARAMETERS;
  std::string wrapped;
  wrapped.reserve(total);
  for (size_t cell = 0, at = 0; cell < cells; ++cell) {
    const size_t length = std::min(kMaxCell, size - at);
    // For 70000 bytes the first cell has fragment 2, flag byte 0x9F and length 65535; the second
    // has fragment 1, flag byte 0x5F and length 4465, sent as 0x11 0x71. A unit in a single cell
    // has fragment 3 and 0xDF. The sequence number goes on over the units and wraps from 255 to 0.
    const uint8_t fragment = cells == 1 ? 3 : cell == 0 ? 2 : cell + 1 == cells ? 1 : 0;
    wrapped.push_back(0);  // metadata service 0, the only one a stream of ours carries
    wrapped.push_back(static_cast<char>(stream.cellSequence_++));
    wrapped.push_back(static_cast<char>((fragment << 6) | 0x10 | 0x0F));
    wrapped.push_back(static_cast<char>(length >> 8));
    wrapped.push_back(static_cast<char>(length & 0xFF));
    wrapped.append(reinterpret_cast<const char*>(packet->data) + at, length);
    at += length;
  }
  // The packet gets a copy, since `wrapped` ends with this call.
  return Private::AVPacketCopyData(packet, wrapped.data(), static_cast<int>(wrapped.size()), false);
}

// Turns one sample into a packet and writes it. The time stamps are set by the stream's kind, then
// setup data is collected for the header, then the muxer is started if that is still due, and last
// the times are brought to the time base the header settled on.
Status Muxer::PIMPL::MuxStreamActual(media::Muxer::Stream* handle, const media::Sample& sample) {
  Stream* stream = CheckStreamOrDie(handle);
  if (stream->dropped_) return STATUS_SUCCESS;
  ZVMAF_ASSERT(avPacket_ != NULL);
  ffmpeg.av_packet_unref(avPacket_);
  // Empties the shared packet on each way out, so no pointer into the sample's memory is left
  // behind when the sample is gone.
  struct Unref {
    AVPacket* packet;
    ~Unref() { ffmpeg.av_packet_unref(packet); }
  } unref{avPacket_};

  const media::Sample::Desc* desc = sample.GetSampleDesc();
  if (desc == nullptr) {
    ZVMAF_ERROR_PRINTF("%s: UnKnown/UnSupported Sample Type.\n", kMuxerTag);
    return STATUS_INVALID_PARAMETERS;
  }
  if (desc->GetSampleType() != stream->addStreamParams_.mediaDesc.GetSampleType()) {
    ZVMAF_ERROR_PRINTF("%s: Media Sample Type Does not Match.\n", kMuxerTag);
    return STATUS_INVALID_PARAMETERS;
  }
  AVPacket* packet = avPacket_;
  packet->stream_index = stream->streamIndex_;
  packet->pts = AV_NOPTS_VALUE;
  packet->dts = AV_NOPTS_VALUE;
  // Borrowed from the sample without a copy. The packet has no buffer reference, so unref frees
  // nothing of it, and av_interleaved_write_frame makes its own copy before it queues the packet.
  packet->data = const_cast<uint8_t*>(static_cast<const uint8_t*>(sample.GetSampleBuffer()));
  packet->size = static_cast<int>(sample.GetSampleBufferSize());
  const AVRational tb = stream->avStream_ != nullptr ? stream->avStream_->time_base : AVRational{1, 90000};
  switch (stream->kind_) {
    case KIND_VIDEO: {
      const media::VideoSampleDesc* v = desc->GetVideoSampleDesc();
      if (v != nullptr && v->GetKeyFrame()) packet->flags |= AV_PKT_FLAG_KEY;
      const int64_t pts = v != nullptr ? Private::TimeStampToAVTime(*v->GetPresentationTimeStamp(), tb) : AV_NOPTS_VALUE;
      // One stamp stands in for the other when it is missing. With both valid, as for reordered
      // frames, pts and dts stay apart.
      packet->pts = packet->dts = pts;
      const int64_t dts = v != nullptr ? Private::TimeStampToAVTime(*v->GetDecodeTimeStamp(), tb) : AV_NOPTS_VALUE;
      if (dts != AV_NOPTS_VALUE) {
        packet->dts = dts;
        if (packet->pts == AV_NOPTS_VALUE) packet->pts = dts;
      }
      if (packet->dts != AV_NOPTS_VALUE) lastVideoDTS_ = packet->dts;
      break;
    }
    case KIND_AUDIO: {
      packet->flags |= AV_PKT_FLAG_KEY;
      const TimeStamp* stamp = desc->GetSampleDescBase()->GetTimeStamp();
      const int64_t t = stamp != nullptr ? Private::TimeStampToAVTime(*stamp, tb) : AV_NOPTS_VALUE;
      packet->pts = packet->dts = t;
      if (t != AV_NOPTS_VALUE) lastAudioDTS_ = t;
      const int32_t audioType = desc->GetAudioType();
      if (convertADTSToASC_ && (audioType == mp::AUDIO_TYPE_MPEG2_AAC_ADTS || audioType == mp::AUDIO_TYPE_MPEG4_AAC_ADTS)) {
        // The filter takes the packet over: our borrowed bytes become a reference of its own.
        const Status copied = Private::AVPacketCopyData(packet, packet->data, packet->size, false);
        if (copied != STATUS_SUCCESS) return STATUS_ERROR;
        const Status converted = ConvertADTSToASC(*stream);
        if (converted != STATUS_SUCCESS) return converted;
      }
      break;
    }
    case KIND_DATA:
    case 1000:
    case KIND_TIMED_ID3: {
      packet->flags |= AV_PKT_FLAG_KEY;
      const TimeStamp* stamp = desc->GetSampleDescBase()->GetTimeStamp();
      uint8_t streamID = kStreamIDPrivate1;
      // A valid stamp marks synchronous metadata, which gets a time and the metadata stream id.
      // Without one the packet keeps no time, carries the asynchronous flag and goes out as
      // private stream 1.
      if (stamp != nullptr && stamp->IsValid()) {
        int64_t t = Private::TimeStampToAVTime(*stamp, tb);
        if (useTSFixer_) t = lastAudioDTS_ != AV_NOPTS_VALUE ? lastAudioDTS_ : lastVideoDTS_;
        packet->pts = packet->dts = t;
        streamID = Private::kStreamIDMetadata;
      } else {
        packet->flags |= AV_PKT_FLAG_ASYNC;
      }
      // Tells FFmpeg's transport stream muxer which PES stream id to write for this packet.
      uint8_t* side = ffmpeg.av_packet_new_side_data(packet, AV_PKT_DATA_MPEGTS_STREAM_ID, 1);
      if (side != nullptr) side[0] = streamID;
      if (InMetadataCells(*stream)) {
        const Status wrapped = WrapInMetadataCells(*stream, packet);
        if (wrapped != STATUS_SUCCESS) return wrapped;
      }
      break;
    }
    case KIND_SUBTITLE: {
      packet->flags |= AV_PKT_FLAG_KEY;
      const TimeStamp* stamp = desc->GetSampleDescBase()->GetPresentationTimeStamp();
      packet->pts = packet->dts = stamp != nullptr ? Private::TimeStampToAVTime(*stamp, tb) : AV_NOPTS_VALUE;
      break;
    }
    default:
      ZVMAF_ERROR_PRINTF("%s: FIXME: Unsupported Codec Type.\n", kMuxerTag);
      return STATUS_UNSUPPORTED_MEDIA_TYPE;
  }
  for (int i = 0; i < sample.GetMetaDataCount(); ++i) {
    const media::MetaData::Entry* entry = sample.GetMetaDataEntry(i);
    if (entry == nullptr || entry->metadata_type() != mp::METADATA_TYPE_FFMPEG_HINTS ||
        entry->metadata_subtype() != mp::METADATA_SUBTYPE_FFMPEG_EXTRADATA || entry->metadata().empty()) {
      continue;
    }
    uint8_t* side = ffmpeg.av_packet_new_side_data(packet, AV_PKT_DATA_NEW_EXTRADATA, entry->metadata().size());
    if (side == nullptr) {
      ZVMAF_ERROR_PRINTF("%s: Error Allocating Side Data.\n", kMuxerTag);
    } else {
      std::memcpy(side, entry->metadata().data(), entry->metadata().size());
    }
    // Just the first matching entry counts, as a packet holds one piece of new extradata.
    break;
  }
  if (stream->kind_ == KIND_AUDIO) {
    AVCodecParameters* par = stream->avStream_->codecpar;
    // Formats with a global header write the setup data there, so it must reach the codec
    // parameters before Start runs below. Data that is already there is not replaced.
    if (globalHeader_ && (par->extradata == nullptr || par->extradata_size <= 0)) {
      size_t size = 0;
      const uint8_t* extra = ffmpeg.av_packet_get_side_data(packet, AV_PKT_DATA_NEW_EXTRADATA, &size);
      if (extra != nullptr && size > 0) Private::AVCodecParametersReplaceExtraData(par, extra, static_cast<int>(size));
    }
    if (waitForAudioSetup_) {
      // Looked at again with each audio packet: the setup is complete when no muxed audio stream
      // lacks its extradata.
      audioSetupComplete_ = true;
      for (const auto& other : streamList_) {
        if (other->kind_ == KIND_AUDIO && other->avStream_ != nullptr && other->avStream_->codecpar != nullptr &&
            (other->avStream_->codecpar->extradata == nullptr || other->avStream_->codecpar->extradata_size <= 0)) {
          audioSetupComplete_ = false;
        }
      }
    }
  }
  // Counts the samples of all muxed kinds, not just audio. With two audio streams the limit is 60:
  // samples 1 to 59 are discarded and answered with success, and sample 60 starts the output
  // without the data.
  if (audioStreamCount_ > 0 && waitForAudioSetup_ && !audioSetupComplete_) {
    ++audioSetupWaitCount_;
    const int limit = 30 * audioStreamCount_;
    if (audioSetupWaitCount_ < limit) {
      ZVMAF_ERROR_PRINTF("%s: Waiting for audio audio setup data (%d/%d).\n", kMuxerTag, audioSetupWaitCount_, limit);
      return STATUS_SUCCESS;
    }
    ZVMAF_WARN_PRINTF("%s: Proceeding with no audio setup data.\n", kMuxerTag);
    if (globalHeader_) {
      static const uint8_t kAACLC48kStereo[] = {0x11, 0x90};
      // Gives the audio streams still without setup data a default, so that the header can be
      // written. Streams whose data did arrive keep it.
      for (const auto& other : streamList_) {
        AVCodecParameters* par = other->avStream_ != nullptr ? other->avStream_->codecpar : nullptr;
        if (other->kind_ == KIND_AUDIO && par != nullptr && (par->extradata == nullptr || par->extradata_size <= 0)) {
          Private::AVCodecParametersReplaceExtraData(par, kAACLC48kStereo, 2);
        }
      }
    }
    waitForAudioSetup_ = false;
  }
  // Also reached after AddStream has ended a run, so the first sample that follows writes the new
  // header.
  if (state_ == 2) {
    // Its failure was told once; the caller counts the samples that follow.
    if (openFailed_) return STATUS_ERROR;
    std::fprintf(stdout, "%s: Starting Muxer Output.\n", kMuxerTag);
    std::fflush(stdout);
    const Status started = Start();
    if (started != STATUS_SUCCESS) {
      ZVMAF_ERROR_PRINTF("%s: Error Starting Muxer Output.\n", kMuxerTag);
      return started;
    }
  }
  if (state_ != 3) {
    ZVMAF_ERROR_PRINTF("%s: Must AddStream() and Start() Before Calling MuxStream.\n", kMuxerTag);
    return STATUS_UNINITIALIZED;
  }
  // The header may have changed the stream's time base: the times follow it.
  const AVRational written = stream->avStream_->time_base;
  // `tb` was read before the header. Where FLV changes 1/90000 to 1/1000, a pts of 90000 becomes
  // 1000. Later samples are converted with the new time base from the start, and this step does
  // nothing.
  if (written.num != tb.num || written.den != tb.den) {
    if (packet->pts != AV_NOPTS_VALUE) packet->pts = ffmpeg.av_rescale_q(packet->pts, tb, written);
    if (packet->dts != AV_NOPTS_VALUE) packet->dts = ffmpeg.av_rescale_q(packet->dts, tb, written);
  }
  const int result = interleaved_ ? ffmpeg.av_interleaved_write_frame(avFormatContext_, packet)
                                  : ffmpeg.av_write_frame(avFormatContext_, packet);
  if (result != 0) {
    ++writeErrorCount_;
    // Logs the first failure, and later ones just when more than nine seconds have passed since
    // the last message, with the count of failures so far.
    if (writeErrorCount_ == 1 || writeErrorTimer_.GetElapsedTimeS() > 9) {
      ZVMAF_ERROR_PRINTF("%s: Writing to Muxer Output (%s). Counter=%llu\n", kMuxerTag,
                         Private::AVErrorToString(result).c_str(), static_cast<unsigned long long>(writeErrorCount_));
      writeErrorTimer_.Reset();
    }
    FeedBitRateTracker(sample, false);
    // A lost connection or a closed pipe is reported as the end of the stream, so the caller can
    // tell it from an error that may pass.
    if (result == AVERROR(ECONNRESET) || result == AVERROR(EPIPE) || result == AVERROR_EOF) return STATUS_EOS;
    return STATUS_ERROR;
  }
  FeedBitRateTracker(sample, true);
  return STATUS_SUCCESS;
}

Status Muxer::PIMPL::Flush() {
  if (state_ != 3) {
    ZVMAF_ERROR_PRINTF("%s: Cannot flush a muxer that isn't started.\n", kMuxerTag);
    Logger::PrintF(openParams_.logger, Logger::LEVEL_ERROR, "%s: Cannot flush a muxer that isn't started.\n", kMuxerTag);
    return STATUS_UNINITIALIZED;
  }
  // A null packet asks FFmpeg to write out what it holds: the packets queued for interleaving, or
  // the data the format itself has buffered. The muxer stays started and takes more samples
  // afterwards.
  const int result = interleaved_ ? ffmpeg.av_interleaved_write_frame(avFormatContext_, nullptr)
                                  : ffmpeg.av_write_frame(avFormatContext_, nullptr);
  if (result < 0) {
    ZVMAF_ERROR_PRINTF("%s: Error '%s' Writing to Muxer Output.\n", kMuxerTag, Private::AVErrorToString(result).c_str());
    Logger::PrintF(openParams_.logger, Logger::LEVEL_ERROR, "%s: Error '%s' Writing to Muxer Output.\n", kMuxerTag,
                   Private::AVErrorToString(result).c_str());
    return STATUS_ERROR;
  }
  return STATUS_SUCCESS;
}

// ---- The public object

bool Muxer::HasStampToFix(const media::Sample& sample) {
  // A sample that is not a media sample goes to the fixer as it is. For the others one valid
  // stamp, decode or presentation, is enough.
  if (!sample.IsMediaSample()) return true;
  const TimeStamp* dts = sample.GetDecodeTimeStamp();
  const TimeStamp* pts = sample.GetPresentationTimeStamp();
  return (dts != nullptr && dts->IsValid()) || (pts != nullptr && pts->IsValid());
}

Muxer::Muxer() { ConstructorInit(); }

void Muxer::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  mutex_.ConstructorInit();
  Mutex::LockGuard lock(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
}

Muxer::~Muxer() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard lock(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // Closes an output that is still open, trailer included, while the lock is held.
  pimpl_.reset();
  magic_ = 0;
}

Status Muxer::Create(SharedPointer<media::Muxer>& muxer, const OpenParams& params) {
  SharedPointer<Muxer> newMuxer(new Muxer());
  ZVMAF_ASSERT(newMuxer.Get() != NULL);
  // Set before Open, so the caller holds the object even when opening fails. The status tells
  // whether it can be used.
  muxer = newMuxer;
  return newMuxer->Open(params);
}

// Makes a muxer without opening it. Until Open succeeds, the calls that need an output answer
// STATUS_UNOPENED.
Status Muxer::Create(SharedPointer<media::Muxer>& muxer) {
  SharedPointer<Muxer> newMuxer(new Muxer());
  ZVMAF_ASSERT(newMuxer.Get() != NULL);
  muxer = newMuxer;
  return STATUS_SUCCESS;
}

// Must not be called on an open muxer. After a failure pimpl_ is empty again, so the object can be
// opened anew, as it can after CloseActual.
Status Muxer::Open(const OpenParams& params) {
  Mutex::LockGuard lock(mutex_);
  ZVMAF_ASSERT(!pimpl_.HasObject());
  pimpl_.reset(new PIMPL());
  ZVMAF_ASSERT(pimpl_.HasObject());
  const Status status = pimpl_->Open(params);
  if (status != STATUS_SUCCESS) {
    ZVMAF_ERROR_PRINTF("%s: Error '%s' Opening Muxer.\n", kMuxerTag, StatusToCString(status));
    Logger::PrintF(params.logger, Logger::LEVEL_ERROR, "%s: Error '%s' Opening Muxer.\n", kMuxerTag, StatusToCString(status));
    pimpl_.reset();
  }
  return status;
}

Status Muxer::AddStream(Stream** streamHandle, const AddStreamParams& params) {
  Mutex::LockGuard lock(mutex_);
  // The lock is held for the whole call, FFmpeg's writing included, so the write, seek and
  // interrupt callbacks run under it on the caller's thread.
  return pimpl_.HasObject() ? pimpl_->AddStream(streamHandle, params) : STATUS_UNOPENED;
}

bool Muxer::GetNextStreamHandle(Stream** streamHandle) {
  Mutex::LockGuard lock(mutex_);
  if (!pimpl_.HasObject()) return false;
  return pimpl_->GetNextStreamHandle(streamHandle);
}

Status Muxer::Start() {
  Mutex::LockGuard lock(mutex_);
  return pimpl_.HasObject() ? pimpl_->Start() : STATUS_UNOPENED;
}

Status Muxer::MuxStream(Stream* streamHandle, const media::Sample& sample) {
  Mutex::LockGuard lock(mutex_);
  return pimpl_.HasObject() ? pimpl_->MuxStream(streamHandle, sample) : STATUS_UNOPENED;
}

Status Muxer::Flush() {
  Mutex::LockGuard lock(mutex_);
  return pimpl_.HasObject() ? pimpl_->Flush() : STATUS_UNOPENED;
}

Status Muxer::CloseActual() {
  Mutex::LockGuard lock(mutex_);
  ZVMAF_ASSERT(mutex_.IHoldLock());
  // The destructor of PIMPL does the closing. Its status does not come back this way: a failed
  // trailer is logged, and the answer here is success, also when nothing was open.
  pimpl_.reset();
  return STATUS_SUCCESS;
}

}  // namespace FFMPEG
}  // namespace zvmaf
