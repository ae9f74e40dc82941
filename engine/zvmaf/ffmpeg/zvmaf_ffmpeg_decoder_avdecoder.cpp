// The codec wrapper: opening, submission and the receive loops.
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_decoder_avdecoder.h"

#include <algorithm>
#include <climits>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "common/zvmaf_common.pb.h"
#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_filter_frames.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_convert.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_helpers.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_media_desc.h"

namespace zvmaf {
namespace FFMPEG {

namespace mp = ::zvmaf::media::proto;

namespace {

// The unit of slack behind copied input. FFmpeg's bit readers fetch several bytes at a time and
// may read past the end of a packet, so the bytes there must exist and be zero.
constexpr int kPadding = AV_INPUT_BUFFER_PADDING_SIZE;
// Used when a codec reports no usable time base.
constexpr Quotient kDefaultTimeBase{1, 90000};

const char* YesNo(bool value) { return value ? "Yes" : "No"; }

}  // namespace

// ---- The frame store.

AVFrameStore::~AVFrameStore() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Reset();
  // Clearing the mark makes a later use of the destroyed object fail the integrity check.
  magic_ = 0;
}

// Gives the frame the receive loops fill next. It joins the queue only through EnQueueAVFrame, so
// a frame found unusable never reaches the output. Null means the allocation failed, and both
// loops then stop.
AVFrame* AVFrameStore::GetAVFrame() {
  if (!AllocSharedFrame(current_)) return nullptr;
  return current_.get();
}

// Must follow a GetAVFrame that succeeded. The queue shares the frame rather than copying it, so
// the current pointer has to be let go here; otherwise the next receive would write into a picture
// already queued.
void AVFrameStore::EnQueueAVFrame() {
  ZVMAF_ASSERT(current_.HasObject());
  queue_.push_back(current_);
  current_.reset();
}

// Drops the store's own references. Frames already put into a response live on through the shared
// pointers there.
void AVFrameStore::Reset() {
  current_.reset();
  queue_.clear();
}

// ---- The codec wrapper.

AVDeCoder::~AVDeCoder() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  UnInitActual();
  magic_ = 0;
}

// Works from any state: before the first Init, after one that stopped halfway, and twice in a row.
// Each pointer is tested before it is freed and is null afterwards, which lets Init call this both
// ahead of its work and after a failure.
void AVDeCoder::UnInitActual() {
  if (codecCtx_ != nullptr) ffmpeg.avcodec_free_context(&codecCtx_);
  if (codecParams_ != nullptr) ffmpeg.avcodec_parameters_free(&codecParams_);
  if (parser_ != nullptr) ffmpeg.av_parser_close(parser_);
  // av_parser_close takes the pointer by value, as av_free does below, so the member is cleared by
  // hand. The calls that take the member's address clear it themselves.
  parser_ = nullptr;
  avFrameStore_.Reset();
  avSubtitle_.reset();
  if (inputBuffer_ != nullptr) ffmpeg.av_free(inputBuffer_);
  inputBuffer_ = nullptr;
  // The capacity must fall with the buffer. Were it kept, PreparePacket would take the missing
  // buffer for one that is large enough and copy into null.
  inputBufferCapacity_ = 0;
  if (avPacket_ != nullptr) ffmpeg.av_packet_free(&avPacket_);
  if (hwAVFrame_ != nullptr) ffmpeg.av_frame_free(&hwAVFrame_);
  if (hwDeviceCtx_ != nullptr) ffmpeg.av_buffer_unref(&hwDeviceCtx_);
  hwConfig_ = nullptr;
  codec_ = nullptr;
  app_.reset();
  vpp_.reset();
  userData_.Clear();
  outputMediaType_ = 0;
  params_ = DeCoder3::InitParams();
}

// Tears down, copies the parameters, then builds. The teardown also wipes params_, so the copy has
// to come after it. InitActual may return halfway, with some objects made; the second teardown
// here releases them, which is why its early returns free nothing but their local option
// dictionary.
Status AVDeCoder::Init(const DeCoder3::InitParams& params) {
  UnInitActual();
  params_ = params;
  const Status status = InitActual();
  if (status != STATUS_SUCCESS) {
    UnInitActual();
    ZVMAF_ERROR_PRINTF("Initializing Decoder.\n");
  }
  return status;
}

// Builds in the order FFmpeg needs: find the codec, allocate its context, gather the stream's
// properties in codecParams_, copy them to the context, choose hardware or the picture allocator,
// and open last. What the codec reads while opening has to be in the context by then.
Status AVDeCoder::InitActual() {
  LibraryInitOrDie();
  // FFmpeg's functions are reached through a table filled at run time, so the send call that
  // decoding rests on is tested by itself as well.
  if (!SymbolsAreLoaded() || ffmpeg.avcodec_send_packet == nullptr) {
    ZVMAF_ERROR_PRINTF("Error FFMPEG Library Symbols are Not Loaded.\n");
    return STATUS_LIBRARY_ERROR;
  }
  avPacket_ = ffmpeg.av_packet_alloc();
  if (avPacket_ == nullptr) {
    ZVMAF_ERROR_PRINTF("ERROR Insufficient Memory.\n");
    return STATUS_INSUFFICIENT_MEMORY;
  }

  enum AVCodecID codecID = Private::ConvertSampleType(params_.mediaDesc);
  // FFmpeg's MPEG audio decoder reads every layer; its layer-3 form is the one we trust.
  if (codecID == AV_CODEC_ID_MP1 || codecID == AV_CODEC_ID_MP2) codecID = AV_CODEC_ID_MP3;
#if LIBAVCODEC_VERSION_MAJOR < 61
  // The H.266 decoder arrived with libavcodec 61.
  if (codecID == AV_CODEC_ID_VVC) {
    ZVMAF_ERROR_PRINTF("%s UnSupported Decoder 'vvc'.\n", kTag);
    return STATUS_UNSUPPORTED_MEDIA_TYPE;
  }
#endif
  // A sample type with no FFmpeg counterpart gives AV_CODEC_ID_NONE, and it ends in the same error
  // as a codec this FFmpeg was built without.
  codec_ = codecID != AV_CODEC_ID_NONE ? ffmpeg.avcodec_find_decoder(codecID) : nullptr;
  if (codec_ == nullptr) {
    ZVMAF_ERROR_PRINTF("%s ERROR Finding Decoder.\n", kTag);
    return STATUS_INVALID_PARAMETERS;
  }
  if (params_.withoutParser == 0) {
    parser_ = ffmpeg.av_parser_init(codecID);
    // A codec without a parser is no failure: parser_ stays null, and DeCode then takes the path
    // that hands each request to the codec whole.
    if (parser_ == nullptr) ZVMAF_WARN_PRINTF("Unable to Initialize Parser '%s'.\n", kTag);
  }
  codecCtx_ = ffmpeg.avcodec_alloc_context3(codec_);
  if (codecCtx_ == nullptr) {
    ZVMAF_ERROR_PRINTF("%s Error Allocating Codec Context.\n", kTag);
    return STATUS_INSUFFICIENT_MEMORY;
  }
  // The way back from FFmpeg's C callback to this object; AVDeCoderGetBuffer reads it. It must be
  // set before the codec is opened and stay valid until the context is freed.
  codecCtx_->opaque = this;
  codecParams_ = ffmpeg.avcodec_parameters_alloc();
  if (codecParams_ == nullptr) {
    ZVMAF_ERROR_PRINTF("%s ERROR Allocating Codec Parameters.\n", kTag);
    return STATUS_INVALID_PARAMETERS;
  }
  // Starts from the context's defaults, so a property the description lacks keeps the default when
  // everything is copied back below.
  if (ffmpeg.avcodec_parameters_from_context(codecParams_, codecCtx_) < 0) {
    ZVMAF_ERROR_PRINTF("%s ERROR Retrieving Codec Parameters.\n", kTag);
    return STATUS_INVALID_PARAMETERS;
  }

  const media::Sample::Desc& desc = params_.mediaDesc;
  // Only positive or valid values replace a default. A bit rate of 0 in the description means
  // unknown and is left out rather than written as 0.
  switch (codec_->type) {
    case AVMEDIA_TYPE_AUDIO:
      if (const media::AudioSampleDesc* audio = desc.GetAudioSampleDesc()) {
        if (audio->GetBitrate() > 0) codecParams_->bit_rate = audio->GetBitrate();
        if (audio->GetSampleRate() > 0) codecParams_->sample_rate = audio->GetSampleRate();
        if (audio->GetChannels() > 0) {
          // A channel layout can own memory, so the old one is released before
          // av_channel_layout_default overwrites it. That call knows only the count and picks the
          // usual layout for it: 2 channels become stereo.
          Private::UninitChannelLayout(codecParams_->ch_layout);
          ffmpeg.av_channel_layout_default(&codecParams_->ch_layout, audio->GetChannels());
        }
      }
      // Has the decoder verify the checksums inside AC-3 and E-AC-3 frames, so that damage is
      // noticed rather than decoded as if the frame were whole.
      if (codecID == AV_CODEC_ID_AC3 || codecID == AV_CODEC_ID_EAC3) codecCtx_->err_recognition |= AV_EF_CRCCHECK;
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      if (const media::SubtitleSampleDesc* subtitle = desc.GetSubtitleSampleDesc()) {
        if (subtitle->GetResolution().IsValid()) {
          codecParams_->width = subtitle->GetResolution().GetWidth();
          codecParams_->height = subtitle->GetResolution().GetHeight();
        }
      }
      break;
    case AVMEDIA_TYPE_VIDEO:
      if (const media::VideoSampleDesc* video = desc.GetVideoSampleDesc()) {
        if (video->GetBitrate() > 0) codecParams_->bit_rate = video->GetBitrate();
        if (video->GetResolution().IsValid()) {
          codecParams_->width = video->GetResolution().GetWidth();
          codecParams_->height = video->GetResolution().GetHeight();
        }
      }
      break;
    default:
      // Codecs for data or attachments exist in FFmpeg too, but the receive paths handle just the
      // three kinds above.
      return STATUS_UNSUPPORTED_MODE;
  }

  // The unit of the stamps in DeCoder3::Request, so they go into packets unscaled. One second is
  // 180000 ticks, and a picture at 25 per second lasts 7200.
  codecCtx_->time_base = AVRational{1, 180000};
  if (params_.threads != 0) {
    codecCtx_->thread_type = FF_THREAD_SLICE;
    // The default of -1 becomes 0, which FFmpeg takes as choosing the count itself; 4 stays 4. A
    // request of exactly 0 skips this block and leaves FFmpeg's own settings. Slice threading
    // alone is allowed, since frame threading holds pictures back by about one per thread.
    codecCtx_->thread_count = std::max(params_.threads, 0);
  }
  AVDictionary* options = nullptr;
  if (codec_->type == AVMEDIA_TYPE_VIDEO) {
    if (codecID == AV_CODEC_ID_H264) {
      // Frame threading delays output and slice threading buys nothing for typical streams;
      // one thread keeps the decoder's output immediate.
      ZVMAF_ERROR_PRINTF("Setting Decoder in non-Threading Mode to work around DROV-1378.\n");
      // Overrides the settings above whatever number of threads was asked for.
      codecCtx_->thread_count = 1;
      codecCtx_->thread_type = 0;
    }
#if LIBAVCODEC_VERSION_MAJOR >= 61
    // Compliance level -2 admits decoders FFmpeg marks as experimental; without it, opening one is
    // refused.
    if (codecID == AV_CODEC_ID_VVC) ffmpeg.av_dict_set(&options, "strict", "-2", 0);
#endif
  }
  // The context's time base and codecTimeBase_ must agree: packets are stamped in the first, and
  // BuildOutputs reads frame stamps in the second. Writing the checked value back keeps them equal
  // even when the default had to step in.
  Private::AVRationalToQuotient(codecTimeBase_, codecCtx_->time_base);
  if (!codecTimeBase_.IsValid()) codecTimeBase_ = kDefaultTimeBase;
  ZVMAF_ASSERT(codecTimeBase_.IsValid());
  Private::QuotientToAVRational(codecCtx_->time_base, codecTimeBase_);

  if (!params_.extraData.empty()) {
    if (codecParams_->extradata != nullptr && codecParams_->extradata_size > 0) {
      ZVMAF_WARN_PRINTF("Replacing CodecParams ExtraData.\n");
    }
    // Goes into codecParams_ so that the copy to the context below carries it along; set later, it
    // would not reach the codec. Failure is only logged, because many streams repeat these headers
    // in their packets.
    if (!Private::AVCodecParametersReplaceExtraData(codecParams_,
                                                    reinterpret_cast<const uint8_t*>(params_.extraData.data()),
                                                    static_cast<int>(params_.extraData.size()))) {
      ZVMAF_ERROR_PRINTF("Unable to Set CodecParams ExtraData.\n");
    }
  }
  if (ffmpeg.avcodec_parameters_to_context(codecCtx_, codecParams_) < 0) {
    ZVMAF_ERROR_PRINTF("%s ERROR Retrieving Codec Parameters.\n", kTag);
    ffmpeg.av_dict_free(&options);
    return STATUS_INVALID_PARAMETERS;
  }
  // Tells the codec the unit of the packets' stamps, which it needs when it has to adjust them
  // itself, as when it drops samples at the start of an audio stream.
  codecCtx_->pkt_timebase = codecCtx_->time_base;

  if (codec_->type == AVMEDIA_TYPE_VIDEO && !params_.deCoderName.empty()) {
    // Runs after the stream's properties are in the context and before the codec opens. A failure
    // ends the initialization; there is no quiet fall back to software.
    const Status status = SetUpHardware();
    if (status != STATUS_SUCCESS) {
      ffmpeg.av_dict_free(&options);
      return status;
    }
  }
  // Asks for the device and not for the name, because a name may be a software alias and leave no
  // device. With hardware, the codec's own allocator stays in place.
  if (codec_->type == AVMEDIA_TYPE_VIDEO && hwDeviceCtx_ == nullptr) {
    // Each picture in one block, so that it can leave the decoder without a copy.
    codecCtx_->get_buffer2 = &AVDeCoder::AVDeCoderGetBuffer;
  }
  // Despite its name, software video needs this frame too: ReceiveVideoFrames receives each
  // picture into it first.
  hwAVFrame_ = ffmpeg.av_frame_alloc();
  if (hwAVFrame_ == nullptr) {
    ZVMAF_ERROR_PRINTF("%s Error Allocating HWAVFrame Context.\n", kTag);
    ffmpeg.av_dict_free(&options);
    return STATUS_INSUFFICIENT_MEMORY;
  }
  const Status opened = Private::OpenCodec(codecCtx_, codec_, &options);
  // FFmpeg leaves the options it did not recognize in the dictionary, so it is freed before the
  // result is examined, for success and failure alike.
  ffmpeg.av_dict_free(&options);
  if (opened != STATUS_SUCCESS) {
    ZVMAF_ERROR_PRINTF("%s ERROR Opening the Decoder.\n", kTag);
    return STATUS_INVALID_PARAMETERS;
  }

  OpenParams debug;
  debug.name = "AVDeCoder0";
  debug.filePrefix = "./zvmaf-ffmpeg-debug-avdecoder0-";
  OpenDebugHelper(debug);
  return STATUS_SUCCESS;
}

// Static because FFmpeg calls it through a plain function pointer. It finds its decoder through
// the context's opaque pointer, and the magic check stops it when that no longer points to a live
// one.
int AVDeCoder::AVDeCoderGetBuffer(AVCodecContext* context, AVFrame* frame, int flags) {
  ZVMAF_ASSERT(context != nullptr && context->opaque != nullptr);
  AVDeCoder* self = static_cast<AVDeCoder*>(context->opaque);
  ZVMAF_INTEGRITY_CHECK(self->magic_ == MAGIC);
  return self->pictureBlocks_.Get(context, frame, flags);
}

// ---- Decoding.

Status AVDeCoder::DeCode(const DeCoder3::Request* request, DeCoder3::Response* response) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  if (codecCtx_ == nullptr) return STATUS_UNINITIALIZED;
  // The choice was settled in Init: parser_ is set only if the caller asked for parsing and FFmpeg
  // had a parser for the codec.
  return parser_ != nullptr ? DeCodeWithParser(request, response) : DeCodeWithoutParser(request, response);
}

// Fills avPacket_ in one of three ways: sharing the caller's reference-counted buffer, pointing at
// the caller's memory, or copying into inputBuffer_. The packet must have been unreferenced just
// before, since fields without a value here are left as they are. In the first two cases it holds
// borrowed memory, which the caller of this method has to detach before unreferencing it.
Status AVDeCoder::PreparePacket(const DeCoder3::Request& request) {
  // FFmpeg's packets count their bytes in an int; a larger input is no access unit.
  if (request.size > static_cast<uint64_t>(INT32_MAX - 4 * kPadding)) {
    ZVMAF_ERROR_PRINTF("Error '%s' Allocating Decoder Buffer.\n", StatusToCString(STATUS_INVALID_PARAMETERS));
    return STATUS_INVALID_PARAMETERS;
  }
  if (request.storage != nullptr) {
    // Borrowed: the codec takes a reference of its own to keep, and the packet lets go of
    // this one without an unreference once the call is over.
    avPacket_->buf = const_cast<AVBufferRef*>(request.storage);
    avPacket_->data = const_cast<uint8_t*>(request.data);
    avPacket_->size = static_cast<int>(request.size);
  } else if (request.zeroCopy) {
    // With no buffer reference on the packet, FFmpeg makes its own copy of the bytes if it has to
    // keep them beyond the call.
    avPacket_->data = const_cast<uint8_t*>(request.data);
    avPacket_->size = static_cast<int>(request.size);
  } else {
    // With a padding of 64, an input of 1000 bytes needs 1256. The buffer only grows, so a stream
    // soon settles on the size of its largest access unit and stops allocating.
    const uint64_t needed = request.size + 4 * kPadding;
    if (inputBufferCapacity_ < needed) {
      uint8_t* grown = static_cast<uint8_t*>(ffmpeg.av_malloc(needed));
      if (grown == nullptr) {
        ZVMAF_ERROR_PRINTF("Error '%s' Allocating Decoder Buffer.\n", StatusToCString(STATUS_INSUFFICIENT_MEMORY));
        return STATUS_INSUFFICIENT_MEMORY;
      }
      // The new block is allocated before the old one goes, so a failed allocation leaves the
      // members consistent. The old contents need not move; the copy below writes the whole input
      // again.
      if (inputBuffer_ != nullptr) ffmpeg.av_free(inputBuffer_);
      inputBuffer_ = grown;
      inputBufferCapacity_ = needed;
    }
    std::memcpy(inputBuffer_, request.data, request.size);
    // The buffer is reused, so without this the codec would read the remains of an earlier, longer
    // input behind the end of this one.
    std::memset(inputBuffer_ + request.size, 0, 2 * kPadding);
    avPacket_->data = inputBuffer_;
    avPacket_->size = static_cast<int>(request.size);
  }
  // Stamps before zero are stamps all the same: the demuxer hands a stream that starts just
  // before the 33-bit wrap on with negative ones until it wraps.
  if (IsStamp(request.pts)) avPacket_->pts = request.pts;
  // A stamp that is absent keeps what av_packet_unref put there: AV_NOPTS_VALUE for pts and dts, 0
  // for the duration.
  if (IsStamp(request.dts)) avPacket_->dts = request.dts;
  if (TimeStamp::IsValidValue(request.duration) && request.duration >= 0) avPacket_->duration = request.duration;
  if (request.keyFrame) {
    // New codec headers travel only with a key frame, the point where a decoder can change to them
    // without breaking references to earlier pictures.
    avPacket_->flags |= AV_PKT_FLAG_KEY;
    AttachExtraData(avPacket_, request.extraData);
  }
  return STATUS_SUCCESS;
}

// Side data belongs to the packet and is freed when that is unreferenced, so the caller's bytes
// are needed only during this call. If the allocation fails, the packet is still decoded, just
// without the new headers.
void AVDeCoder::AttachExtraData(AVPacket* packet, std::string_view extraData) {
  if (extraData.empty()) return;
  uint8_t* side = ffmpeg.av_packet_new_side_data(packet, AV_PKT_DATA_NEW_EXTRADATA, extraData.size());
  if (side == nullptr) {
    ZVMAF_ERROR_PRINTF("Error Allocating Side Data.\n");
    return;
  }
  std::memcpy(side, extraData.data(), extraData.size());
}

// Treats the request as one complete packet. A null request, or one without bytes, leaves the
// packet empty, which the codec takes as the signal to give out its delayed frames; the Flush at
// the end then makes it ready for new input.
Status AVDeCoder::DeCodeWithoutParser(const DeCoder3::Request* request, DeCoder3::Response* response) {
  response->inputBytesConsumed = 0;
  response->outputs.clear();
  ZVMAF_ASSERT(avPacket_ != nullptr);
  // Clears the stamps, flags and side data of the call before, so that none of them can pass for
  // this request's.
  ffmpeg.av_packet_unref(avPacket_);
  ++decodeCounter_;
  const bool withData = request != nullptr && request->data != nullptr && request->size > 0;
  if (withData) {
    if (HasDebugWriter()) {
      DebugPrintf("\nAVDeCoder0[%llu]: Start\n%s", static_cast<unsigned long long>(decodeCounter_), "");
      DebugDump(request->data, request->size);
    }
    const Status prepared = PreparePacket(*request);
    if (prepared != STATUS_SUCCESS) return prepared;
  }
  uint64_t consumed = 0;
  int gotFrame = 0;
  int gotSubtitle = 0;
  int64_t subtitlePTS = AV_NOPTS_VALUE;
  const Status status = CallDeCoder(avPacket_, consumed, gotFrame, gotSubtitle, subtitlePTS);
  if (status != STATUS_SUCCESS) {
    ZVMAF_ERROR_PRINTF("Error '%s' Calling Decoder.\n", StatusToCString(status));
    Logger::PrintF(params_.logger, Logger::LEVEL_ERROR, "Error '%s' Calling Decoder.\n", StatusToCString(status));
  }
  response->inputBytesConsumed = consumed;
  // Runs after a failure as well. CallDeCoder empties the frame store before decoding, so no frame
  // of an earlier call can slip into this response.
  BuildOutputs(response, gotSubtitle, subtitlePTS);
  // The packet points into memory that is not ours once we return.
  avPacket_->buf = nullptr;
  avPacket_->data = nullptr;
  avPacket_->size = 0;
  // With the buffer detached, this frees the side data and resets the fields but leaves the
  // caller's reference alone.
  ffmpeg.av_packet_unref(avPacket_);
  // A drained codec refuses further packets with an end-of-file error until it is flushed.
  if (!withData) Flush();
  DebugPrintf("AVDeCoder0[%llu]: Finish\n    Status=%s\n    BytesConsumed=%llu\n",
              static_cast<unsigned long long>(decodeCounter_), StatusToCString(status),
              static_cast<unsigned long long>(consumed));
  return status;
}

// Feeds bytes to the parser and each packet it cuts to the codec, stopping at the first output. It
// may therefore leave input unused: if the parser takes 1880 of 5000 bytes and the packet yields a
// frame, the call returns with inputBytesConsumed at 1880, and the caller has to submit the other
// 3120 again.
Status AVDeCoder::DeCodeWithParser(const DeCoder3::Request* request, DeCoder3::Response* response) {
  response->inputBytesConsumed = 0;
  response->outputs.clear();
  ++decodeCounter_;
  // The parser counts in int, so the size must fit the cast below.
  if (request != nullptr && request->size > static_cast<uint64_t>(INT32_MAX)) return STATUS_INVALID_PARAMETERS;
  const uint8_t* data = request != nullptr ? request->data : nullptr;
  uint64_t left = request != nullptr ? request->size : 0;
  const int64_t pts = request != nullptr && TimeStamp::IsValidValue(request->pts) ? request->pts : AV_NOPTS_VALUE;
  const int64_t dts = request != nullptr && TimeStamp::IsValidValue(request->dts) ? request->dts : AV_NOPTS_VALUE;
  const int64_t duration =
      request != nullptr && TimeStamp::IsValidValue(request->duration) ? request->duration : AV_NOPTS_VALUE;
  if (HasDebugWriter()) {
    DebugPrintf("\nDeCodeWithParser[%llu]: Start\n    DTS=%s PTS=%s Duration=%s\n%s",
                static_cast<unsigned long long>(decodeCounter_), DebugTimeStampText(dts).c_str(),
                DebugTimeStampText(pts).c_str(), DebugTimeStampText(duration).c_str(), "");
    DebugDump(data, left);
  }
  Status status = STATUS_SUCCESS;
  int gotFrame = 0;
  int gotSubtitle = 0;
  int64_t subtitlePTS = AV_NOPTS_VALUE;
  bool firstPacket = true;
  long long parserCalls = 0;
  for (;;) {
    uint8_t* out = nullptr;
    int outSize = 0;
    const uint8_t* input = data;
    // A size of 0 tells the parser that the input has ended, and it gives up the frame it was
    // still gathering. A null request gets there at once.
    const int used = ffmpeg.av_parser_parse2(parser_, codecCtx_, &out, &outSize, data, static_cast<int>(left), pts,
                                             dts, 0);
    ++parserCalls;
    if (HasDebugWriter()) {
      DebugPrintf("ParserInput[%lld]: Result=%d\n    DTS=%s PTS=%s Duration=%s\n%s", parserCalls, used,
                  DebugTimeStampText(dts).c_str(), DebugTimeStampText(pts).c_str(),
                  DebugTimeStampText(duration).c_str(), "");
      DebugDump(input, used > 0 ? static_cast<uint64_t>(used) : 0);
    }
    if (used < 0) break;
    ZVMAF_ASSERT(static_cast<uint64_t>(used) <= left);
    // The pointer is null while draining and must stay so.
    if (data != nullptr) data += used;
    left -= static_cast<uint64_t>(used);
    response->inputBytesConsumed = std::min<uint64_t>(response->inputBytesConsumed + used,
                                                      request != nullptr ? request->size : 0);
    if (outSize > 0) {
      // The packet's bytes lie in the parser's buffer or in the caller's input. It gets no buffer
      // reference, and its pointer is cleared after decoding, so the unreference there frees
      // neither.
      ffmpeg.av_packet_unref(avPacket_);
      avPacket_->data = out;
      avPacket_->size = outSize;
      // The parser's stamps, not the request's: the frame it completes may have begun in an
      // earlier request and then keeps the time given there.
      if (IsStamp(parser_->pts)) avPacket_->pts = parser_->pts;
      if (IsStamp(parser_->dts)) avPacket_->dts = parser_->dts;
      if (parser_->duration > 0) avPacket_->duration = parser_->duration;
      if (HasDebugWriter()) {
        DebugPrintf("ParserOutput[%lld]:\n    DTS=%s PTS=%s Duration=%s\n%s", parserCalls,
                    DebugTimeStampText(avPacket_->dts).c_str(), DebugTimeStampText(avPacket_->pts).c_str(),
                    DebugTimeStampText(avPacket_->duration).c_str(), "");
        DebugDump(out, static_cast<uint64_t>(outSize));
      }
      if (request != nullptr && request->keyFrame) {
        // One request can hold several frames, and its key mark describes the first. With three
        // packets cut from it, the first gets the flag, while the extra data goes with each of the
        // three.
        if (firstPacket) avPacket_->flags |= AV_PKT_FLAG_KEY;
        AttachExtraData(avPacket_, request->extraData);
        if (HasDebugWriter() && !request->extraData.empty()) {
          DebugPrintf("ExtraData[%lld:]\n%s", static_cast<long long>(request->extraData.size()), "");
          DebugDump(request->extraData.data(), request->extraData.size());
        }
      }
      firstPacket = false;
      uint64_t consumed = 0;
      status = CallDeCoder(avPacket_, consumed, gotFrame, gotSubtitle, subtitlePTS);
      if (gotFrame != 0) DebugPrintf("DecoderOutput: GotFrame.\n");
      if (gotSubtitle != 0) DebugPrintf("DecoderOutput: GotSubtitle.\n");
      avPacket_->data = nullptr;
      avPacket_->size = 0;
      ffmpeg.av_packet_unref(avPacket_);
      if (status != STATUS_SUCCESS) ZVMAF_ERROR_PRINTF("Error '%s' Calling Decoder.\n", StatusToCString(status));
      // CallDeCoder empties the frame store and clears the subtitle flag when it starts, so
      // another round would lose what was just decoded.
      if (gotFrame != 0 || gotSubtitle != 0) break;
    }
    // If the last call both used bytes and produced a packet, the loop goes round once more with
    // nothing left, and the parser gives out what it still holds.
    if (left == 0 && (used == 0 || outSize == 0)) break;
  }
  // A drain whose last parsed packet gave output does not come here, and the codec keeps its
  // delayed frames. Another null request is needed to reach them.
  if (request == nullptr && gotFrame == 0 && gotSubtitle == 0) {
    // The parser holds nothing more: drain the codec itself, then make it ready again.
    ffmpeg.av_packet_unref(avPacket_);
    uint64_t consumed = 0;
    status = CallDeCoder(avPacket_, consumed, gotFrame, gotSubtitle, subtitlePTS);
    if (gotFrame != 0) DebugPrintf("DecoderOutput: GotFrame.\n");
    if (gotSubtitle != 0) DebugPrintf("DecoderOutput: GotSubtitle.\n");
    BuildOutputs(response, gotSubtitle, subtitlePTS);
    Flush();
  } else {
    BuildOutputs(response, gotSubtitle, subtitlePTS);
  }
  if (HasDebugWriter()) {
    TraceParserOutputs(*response);
    DebugPrintf("DeCodeWithParser[%llu]: Finish\n    Status=%s\n    BytesConsumed=%llu\n",
                static_cast<unsigned long long>(decodeCounter_), StatusToCString(status),
                static_cast<unsigned long long>(response->inputBytesConsumed));
  }
  return status;
}

void AVDeCoder::TraceParserOutputs(const DeCoder3::Response& response) {
  long long index = 0;
  for (const DeCoder3::Output& output : response.outputs) {
    ++index;
    const AVFrame* frame = output.frame.get();
    if (frame != nullptr && output.mediaType == mp::SAMPLE_TYPE_PICTURE) {
      DebugPrintf("DeCodeOutput[%lld]: PICTURE\n    Resolution=%dx%d SAR=%dx%d\n    DTS=%s PTS=%s BETS=%s\n%s", index,
                  frame->width, frame->height, frame->sample_aspect_ratio.num, frame->sample_aspect_ratio.den,
                  DebugTimeStampText(frame->pkt_dts).c_str(), DebugTimeStampText(frame->pts).c_str(),
                  DebugTimeStampText(frame->best_effort_timestamp).c_str(), "");
    } else if (frame != nullptr && output.mediaType == mp::SAMPLE_TYPE_AUDIO_CES) {
      DebugPrintf("DeCodeOutput[%lld]: AUDIO\n    Channels=%d SampleRate=%d NBSamples=%d\n    DTS=%s PTS=%s BETS=%s\n%s",
                  index, frame->ch_layout.nb_channels, frame->sample_rate, frame->nb_samples,
                  DebugTimeStampText(frame->pkt_dts).c_str(), DebugTimeStampText(frame->pts).c_str(),
                  DebugTimeStampText(frame->best_effort_timestamp).c_str(), "");
    } else {
      const int64_t stamp = output.timeStamp.IsValid() ? output.timeStamp.GetValue() : AV_NOPTS_VALUE;
      DebugPrintf("DeCodeOutput[%lld]: UNKNOWN\n    DTS=%s PTS=%s BETS=%s\n%s", index,
                  DebugTimeStampText(AV_NOPTS_VALUE).c_str(), DebugTimeStampText(stamp).c_str(),
                  DebugTimeStampText(AV_NOPTS_VALUE).c_str(), "");
    }
  }
}

// Moves the results of one CallDeCoder into the response: either the single subtitle or the queued
// frames in their order. Both members are empty afterwards, and the response holds the references.
void AVDeCoder::BuildOutputs(DeCoder3::Response* response, int gotSubtitle, int64_t subtitlePTS) {
  if (gotSubtitle != 0 && avSubtitle_.HasObject()) {
    DeCoder3::Output output;
    output.subtitle = avSubtitle_;
    output.mediaType = mp::SAMPLE_TYPE_SUBTITLE_CES;
    output.timeBase = TimeBase(1, 1000000);
    if (subtitlePTS != AV_NOPTS_VALUE) output.timeStamp.Set(subtitlePTS, 1, 1000000);
    response->outputs.push_back(output);
    avSubtitle_.reset();
    return;
  }
  for (SharedPointer<AVFrame>& frame : avFrameStore_.Queue()) {
    DeCoder3::Output output;
    output.frame = frame;
    output.mediaType = outputMediaType_;
    output.timeBase = TimeBase(codecTimeBase_);
    // FFmpeg's estimate, made from pts and dts, so a frame without a pts of its own can still have
    // a time. With a base of 1/180000, a value of 360000 is 2 seconds. Without an estimate the
    // output's time stays undefined.
    const int64_t best = frame->best_effort_timestamp;
    if (IsStamp(best)) output.timeStamp.Set(best, codecTimeBase_);
    response->outputs.push_back(output);
    ++outputCounter_;
  }
  avFrameStore_.Reset();
}

// Decodes one packet, or drains when it is empty. Results are left in avFrameStore_ or
// avSubtitle_, and BuildOutputs has to collect them before the next call, which starts by emptying
// the frame store.
Status AVDeCoder::CallDeCoder(AVPacket* packet, uint64_t& bytesConsumed, int& gotFrame, int& gotSubtitle,
                              int64_t& subtitlePTS) {
  bytesConsumed = 0;
  gotFrame = 0;
  gotSubtitle = 0;
  avFrameStore_.Reset();
  outputMediaType_ = 0;
  if (HasDebugWriter()) {
    DebugPrintf("CallDeCoder[%llu]:\n    DTS=%s PTS=%s Duration=%s KeyFrame=%s\n%s",
                static_cast<unsigned long long>(decodeCounter_), DebugTimeStampText(packet->dts).c_str(),
                DebugTimeStampText(packet->pts).c_str(), DebugTimeStampText(packet->duration).c_str(),
                YesNo((packet->flags & AV_PKT_FLAG_KEY) != 0), "");
    DebugDump(packet->data, packet->size > 0 ? static_cast<uint64_t>(packet->size) : 0);
  }
  switch (codec_->type) {
    case AVMEDIA_TYPE_VIDEO: return CallVideoDeCoder(packet, bytesConsumed, gotFrame);
    case AVMEDIA_TYPE_AUDIO: return CallAudioDeCoder(packet, bytesConsumed, gotFrame);
    case AVMEDIA_TYPE_SUBTITLE: return CallSubtitleDeCoder(packet, bytesConsumed, gotSubtitle, subtitlePTS);
    default: return STATUS_UNSUPPORTED_MODE;
  }
}

Status AVDeCoder::CallVideoDeCoder(AVPacket* packet, uint64_t& bytesConsumed, int& gotFrame) {
  const bool withData = packet->data != nullptr && packet->size > 0;
  // Collected before the packet is sent, because pictures come out in another order than they go
  // in. The one received next may belong to an earlier packet, so the data waits in userData_
  // until Attach finds its picture.
  if (withData) userData_.Collect(codec_->id, packet->data, static_cast<size_t>(packet->size), packet->pts);
  int result = ffmpeg.avcodec_send_packet(codecCtx_, withData ? packet : nullptr);
  if (HasDebugWriter()) DebugPrintf("VIDEO:AVCodecSendPacket: %s\n", Private::AVErrorToString(result).c_str());
  // Any refusal gets one flush and one more try, which also covers a codec still in its drained
  // state. The price is that the pictures it was holding are lost. A second refusal is reported to
  // the caller.
  if (result < 0) {
    Flush();
    result = ffmpeg.avcodec_send_packet(codecCtx_, withData ? packet : nullptr);
    if (result < 0) {
      ZVMAF_ERROR_PRINTF("DecoderError: %s\n", Private::AVErrorToString(result).c_str());
      return STATUS_ERROR;
    }
  }
  // The send call takes a packet whole or not at all, so there is no partial count to report.
  bytesConsumed = withData ? static_cast<uint64_t>(packet->size) : 0;
  ReceiveVideoFrames();
  if (!avFrameStore_.Queue().empty()) {
    if (params_.convertVideo) RunVideoStage();
    // Tested again because the conversion may have failed and left the queue empty; the call then
    // succeeds without a frame.
    if (!avFrameStore_.Queue().empty()) {
      gotFrame = 1;
      outputMediaType_ = mp::SAMPLE_TYPE_PICTURE;
    }
  }
  return STATUS_SUCCESS;
}

// Collects pictures until the codec asks for more input, since one packet can release none or
// several. Each arrives in hwAVFrame_ and gets into the store by a move, or by a copy out of
// device memory.
void AVDeCoder::ReceiveVideoFrames() {
  for (;;) {
    AVFrame* store = avFrameStore_.GetAVFrame();
    if (store == nullptr) return;
    const int result = ffmpeg.avcodec_receive_frame(codecCtx_, hwAVFrame_);
    if (result == 0) {
      if (hwAVFrame_->hw_frames_ctx != nullptr) {
        // This copies the pixels only. Time stamps and aspect ratio come with av_frame_copy_props,
        // and without them the picture would have no time.
        int transfer = ffmpeg.av_hwframe_transfer_data(store, hwAVFrame_, 0);
        if (transfer < 0) {
          ZVMAF_ERROR_PRINTF("HWFrame Transfer Data Failure: %s\n", Private::AVErrorToString(transfer).c_str());
        } else if ((transfer = ffmpeg.av_frame_copy_props(store, hwAVFrame_)) < 0) {
          ZVMAF_ERROR_PRINTF("HWFrame Transfer Props: %s\n", Private::AVErrorToString(transfer).c_str());
        }
        ffmpeg.av_frame_unref(hwAVFrame_);
        if (transfer < 0) {
          ZVMAF_ERROR_PRINTF("UnExpected Decoder Output.\n");
          continue;
        }
      } else {
        // Hands over the references without copying pixels and leaves hwAVFrame_ blank for the
        // next receive.
        ffmpeg.av_frame_move_ref(store, hwAVFrame_);
      }
      if (store->width > 0 && store->height > 0) {
        // Has to come before the frame is queued, because queuing it clears the store's current
        // frame.
        userData_.Attach(codec_->id, store);
        avFrameStore_.EnQueueAVFrame();
      } else {
        ZVMAF_ERROR_PRINTF("UnExpected Decoder Output.\n");
      }
      continue;
    }
    if (HasDebugWriter()) DebugPrintf("VIDEO:AVCodecRecvFrame: %s\n", Private::AVErrorToString(result).c_str());
    if (result == AVERROR_EOF || result == AVERROR(EINVAL)) {
      // End of file closes a drain, and the flush lets the codec take packets again. It does not
      // touch the frame store, so the pictures received in this loop are kept.
      Flush();
    } else if (result != AVERROR(EAGAIN)) {
      // Wanting more input is the normal end of the loop and is not logged. Other errors are
      // logged but not returned, so pictures received before them still go out.
      ZVMAF_ERROR_PRINTF("DecoderError: %s\n", Private::AVErrorToString(result).c_str());
    }
    return;
  }
}

Status AVDeCoder::CallAudioDeCoder(AVPacket* packet, uint64_t& bytesConsumed, int& gotFrame) {
  const bool withData = packet->data != nullptr && packet->size > 0;
  int result = ffmpeg.avcodec_send_packet(codecCtx_, withData ? packet : nullptr);
  if (HasDebugWriter()) DebugPrintf("AUDIO:AVCodecSendPacket: %s\n", Private::AVErrorToString(result).c_str());
  // Narrower than for video: just the errors that speak of the codec's state lead to a flush and
  // another try. Damaged data fails at once, and the codec keeps what it holds.
  if (result == AVERROR(EAGAIN) || result == AVERROR_EOF || result == AVERROR(EINVAL)) {
    Flush();
    result = ffmpeg.avcodec_send_packet(codecCtx_, withData ? packet : nullptr);
  }
  if (result < 0) {
    ZVMAF_ERROR_PRINTF("DecoderError: %s\n", Private::AVErrorToString(result).c_str());
    return STATUS_ERROR;
  }
  bytesConsumed = withData ? static_cast<uint64_t>(packet->size) : 0;
  ReceiveAudioFrames();
  if (!avFrameStore_.Queue().empty()) {
    if (params_.convertAudio || params_.interleaveAudio) RunAudioStage();
    if (!avFrameStore_.Queue().empty()) {
      gotFrame = 1;
      outputMediaType_ = mp::SAMPLE_TYPE_AUDIO_CES;
    }
  }
  return STATUS_SUCCESS;
}

void AVDeCoder::ReceiveAudioFrames() {
  for (;;) {
    AVFrame* store = avFrameStore_.GetAVFrame();
    if (store == nullptr) return;
    // Received straight into the store: a hardware device is set up for video alone, so there is
    // nothing to transfer.
    const int result = ffmpeg.avcodec_receive_frame(codecCtx_, store);
    if (result == 0) {
      if (store->nb_samples > 0 && store->ch_layout.nb_channels > 0) {
        avFrameStore_.EnQueueAVFrame();
      } else {
        ZVMAF_ERROR_PRINTF("UnExpected Decoder Output.\n");
      }
      continue;
    }
    if (HasDebugWriter()) DebugPrintf("AUDIO:AVCodecRecvFrame: %s\n", Private::AVErrorToString(result).c_str());
    if (result == AVERROR_EOF || result == AVERROR(EINVAL)) {
      Flush();
    } else if (result != AVERROR(EAGAIN)) {
      ZVMAF_ERROR_PRINTF("DecoderError: %s\n", Private::AVErrorToString(result).c_str());
    }
    return;
  }
}

// Subtitles go through FFmpeg's older call, which takes a packet and gives at most one subtitle in
// the same step, with no queue to empty. A failure leads to a flush and one more attempt; a packet
// that completes no subtitle counts as success.
Status AVDeCoder::CallSubtitleDeCoder(AVPacket* packet, uint64_t& bytesConsumed, int& gotSubtitle,
                                      int64_t& subtitlePTS) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    avSubtitle_.reset();
    AVSubtitle* subtitle = Private::AllocSubtitle();
    if (subtitle == nullptr) return STATUS_INSUFFICIENT_MEMORY;
    // A subtitle owns rectangles that a plain free would leak, hence the deleter. The output built
    // from it shares this pointer.
    avSubtitle_ = SharedPointer<AVSubtitle>(subtitle, [](AVSubtitle* owned) { Private::FreeSubtitle(&owned); });
    int got = 0;
    const int result = ffmpeg.avcodec_decode_subtitle2(codecCtx_, avSubtitle_.get(), &got, packet);
    DebugPrintf("AVCodecDeCodeSubtitle2: %s\n", Private::AVErrorToString(result).c_str());
    if (result >= 0) {
      if (got != 0) {
        bytesConsumed = static_cast<uint64_t>(result);
        if (IsStamp(packet->pts)) subtitlePTS = packet->pts;
        gotSubtitle = 1;
      } else {
        avSubtitle_.reset();
      }
      return STATUS_SUCCESS;
    }
    avSubtitle_.reset();
    if (attempt == 0) Flush();
  }
  return STATUS_ERROR;
}

// Takes the decoded frames out of the queue and puts the processed ones in their place, so
// BuildOutputs need not know whether the stage ran. If the stage cannot be created, the frames
// taken out are dropped.
void AVDeCoder::RunAudioStage() {
  const TimeBase contextTimeBase(codecCtx_->time_base.num, codecCtx_->time_base.den);
  std::deque<SharedPointer<AVFrame>> decoded;
  decoded.swap(avFrameStore_.Queue());
  // The stage is kept from call to call and rebuilt only when there is none or the context's time
  // base has changed.
  if (!app_.HasObject() || !appParams_.timeBase.IsEqual(contextTimeBase)) {
    app_.reset();
    APP::AVFRAME::OutputParams params;
    params.timeBase = contextTimeBase;
    params.interleave = true;
    if (params_.convertAudio) {
      params.sampleFormats = {::zvmaf::proto::BYTE_ORDER_S16LE};
      params.sampleRates = {96000, 48000, 44100, 32000, 24000, 22050, 16000, 11025, 8000};
      params.channels = 2;
      params.gainDB = 0;
      std::printf(
          "%s Creating Audio Processing Filter:\n    Output Configuration:\n        Interleave Samples: Yes\n"
          "        Sample Format: %s\n        Samplerates: 48000, 44100, 32000, 24000, 22050, 16000, 11025, 8000\n"
          "        Channels: %d\n        Gain: %ddB\n        TimeBase: %d/%d\n",
          kTag, "S16LE", params.channels, params.gainDB, params.timeBase.GetNumerator(),
          params.timeBase.GetDenominator());
    } else {
      // Interleaving alone: the packed form of what the codec decodes to, so the stage does
      // interleave rather than pass planar audio through unchanged.
      const ::zvmaf::proto::ByteOrder decodedFormat =
          Private::ConvertFFMPEGAudioSampleFormat(decoded.front()->format);
      // Zero means the engine has no name for the format; the list then stays empty and asks for
      // none in particular.
      if (decodedFormat != 0) params.sampleFormats = {decodedFormat};
      std::printf("%s Creating Audio Processing Filter:\n    Output Configuration:\n        Interleave Samples: Yes\n",
                  kTag);
    }
    std::fflush(stdout);
    const Status created = APP::AVFRAME::Create(app_, params);
    DebugPrintf("APPCreate: Result=%s\n", StatusToCString(created));
    if (created != STATUS_SUCCESS) {
      ZVMAF_ERROR_PRINTF("Creating Audio Filter.\n");
      return;
    }
    appParams_ = params;
  }
  for (SharedPointer<AVFrame>& frame : decoded) {
    // Before processing, so that the stage works from a frame that already has its time.
    CarryAudioTime(frame.get());
    const Status processed = app_->Process(frame.get());
    DebugPrintf("APPProcess: Result=%s\n", StatusToCString(processed));
    if (processed != STATUS_SUCCESS) ZVMAF_ERROR_PRINTF("Calling Audio Processor.\n");
    // Frames in and out need not match one to one, so the stage is emptied after each input.
    for (;;) {
      SharedPointer<AVFrame> converted;
      const Status got = app_->GetOutput(converted);
      DebugPrintf("APPOutput: Result=%s\n", StatusToCString(got));
      if (got != STATUS_SUCCESS) break;
      if (converted->nb_samples > 0 && converted->ch_layout.nb_channels > 0) {
        avFrameStore_.Queue().push_back(converted);
      } else {
        ZVMAF_ERROR_PRINTF("UnExpected Decoder Output.\n");
      }
    }
  }
}

// Pictures already in YUV 4:2:0 planar pass through untouched and the others are converted, one at
// a time, with the stage emptied before the next picture is taken so that their order holds.
void AVDeCoder::RunVideoStage() {
  const TimeBase contextTimeBase(codecCtx_->time_base.num, codecCtx_->time_base.den);
  std::deque<SharedPointer<AVFrame>> decoded;
  decoded.swap(avFrameStore_.Queue());
  for (size_t index = 0; index < decoded.size(); ++index) {
    SharedPointer<AVFrame>& frame = decoded[index];
    if (frame->format == AV_PIX_FMT_YUV420P) {
      avFrameStore_.Queue().push_back(frame);
      continue;
    }
    const int32_t engineFormat = Private::ConvertFFMPEGPixelFormatActual(frame->format);
    const media::Dimensions size(frame->width, frame->height);
    const media::Dimensions aspect(frame->sample_aspect_ratio.num, frame->sample_aspect_ratio.den);
    // The filter is built for one pixel format, size and aspect ratio. A stream that goes from
    // 1920x1080 to 1280x720 gets a new one at the first smaller picture.
    if (!vpp_.HasObject() || vppInputParams_.pixelFormat != engineFormat || !vppInputParams_.resolution.IsEqual(size) ||
        !vppInputParams_.pixelAspectRatio.IsEqual(aspect) || !vppOutputParams_.timeBase.IsEqual(contextTimeBase)) {
      vpp_.reset();
      VPP::InputParams input;
      input.pixelFormat = engineFormat;
      input.resolution = size;
      input.pixelAspectRatio = aspect;
      VPP::OutputParams output;
      output.pixelFormats = {mp::PIXEL_FORMAT_YUV420P};
      output.timeBase = TimeBase(1, 90000);
      const char* name = ffmpeg.av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame->format));
      std::printf(
          "%s Creating Video Processing Filter:\n    Input:\n        Pixel Format: %s -> %s\n"
          "        Resolution: %dx%d\n        Pixel Aspect Ratio: %dx%d\n        TimeBase: %d/%d\n",
          kTag, name != nullptr ? name : "?", "yuv420p", frame->width, frame->height, aspect.GetWidth(),
          aspect.GetHeight(), output.timeBase.GetNumerator(), output.timeBase.GetDenominator());
      std::fflush(stdout);
      const Status created = VPP::AVFRAME::Create(vpp_, input, output);
      DebugPrintf("VPPCreate: Result=%s\n", StatusToCString(created));
      if (created != STATUS_SUCCESS) {
        ZVMAF_ERROR_PRINTF("Creating Video Filter.\n");
        // Pictures handled earlier in this loop stay queued; this one and those behind it are
        // dropped.
        return;
      }
      vppInputParams_ = input;
      vppOutputParams_ = output;
      // The stage's frames are in its own time base; the context's is what we compare with.
      vppOutputParams_.timeBase = contextTimeBase;
    }
    const Status processed = vpp_->Process(frame.get());
    DebugPrintf("VPPProcess: Result=%s\n", StatusToCString(processed));
    if (processed != STATUS_SUCCESS) ZVMAF_ERROR_PRINTF("Calling Video Processor.\n");
    for (;;) {
      SharedPointer<AVFrame> converted;
      const Status got = vpp_->GetOutput(converted);
      DebugPrintf("VPPOutput: Result=%s\n", StatusToCString(got));
      if (got != STATUS_SUCCESS) break;
      if (converted->width > 0 && converted->height > 0) {
        avFrameStore_.Queue().push_back(converted);
      } else {
        ZVMAF_ERROR_PRINTF("UnExpected VPP Output.\n");
      }
    }
  }
}

// Gives frames without a time the one that follows from the frame before, as when one packet holds
// several and only the first is stamped. With 1536 samples at 48000 Hz and a base of 1/180000, a
// frame lasts 5760 ticks, so after one at 900000 the next gets 905760.
void AVDeCoder::CarryAudioTime(AVFrame* frame) {
  if (!IsStamp(frame->best_effort_timestamp) && !IsStamp(frame->pts) && IsStamp(nextAudioPTS_)) {
    frame->pts = nextAudioPTS_;
    frame->best_effort_timestamp = nextAudioPTS_;
  }
  const int64_t start = IsStamp(frame->best_effort_timestamp) ? frame->best_effort_timestamp : frame->pts;
  // Cleared first, so that a frame without a time, a rate or samples ends the chain instead of
  // leaving an old value for a later frame.
  nextAudioPTS_ = AV_NOPTS_VALUE;
  if (IsStamp(start) && frame->sample_rate > 0 && frame->nb_samples > 0) {
    const AVRational base{codecTimeBase_.GetNumerator(), codecTimeBase_.GetDenominator()};
    nextAudioPTS_ = start + ffmpeg.av_rescale_q(frame->nb_samples, AVRational{1, frame->sample_rate}, base);
  }
}

// Throws away whatever the codec still holds and makes it ready for new input; a caller that wants
// those frames must receive them first. Frames already in avFrameStore_ are not touched, which the
// receive loops rely on. The codec must be set up.
Status AVDeCoder::Flush() {
  ZVMAF_ASSERT(codec_ != nullptr && codecCtx_ != nullptr);
  // A decoder already drained refuses the empty packet; its frames are gone either way.
  (void)ffmpeg.avcodec_send_packet(codecCtx_, nullptr);
  // Without memory for this frame the loop is skipped, and avcodec_flush_buffers discards what is
  // left.
  AVFrame* scratch = ffmpeg.av_frame_alloc();
  if (scratch != nullptr) {
    while (ffmpeg.avcodec_receive_frame(codecCtx_, scratch) >= 0) ffmpeg.av_frame_unref(scratch);
    ffmpeg.av_frame_free(&scratch);
  }
  // Ends the drained state that the empty packet above brought about. The references to earlier
  // pictures are gone too, so video decodes properly again from the next key frame.
  ffmpeg.avcodec_flush_buffers(codecCtx_);
  // The pictures this data was waiting for will not come out any more.
  userData_.Clear();
  // The next input may start at quite another time, so counting on from the last frame would be
  // wrong.
  nextAudioPTS_ = AV_NOPTS_VALUE;
  DebugPrintf("AVDecoder0: Flushed.\n");
  return STATUS_SUCCESS;
}

}  // namespace FFMPEG
}  // namespace zvmaf
