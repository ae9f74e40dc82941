// AVDeCoder: the lowest decoder layer, one FFmpeg codec context for one elementary stream.
// DeCoder3 makes one from its parameters, hands it requests and collects the decoded frames
// (or subtitles). It opens the codec with the engine's settings and workarounds, can run a
// parser in front of it, moves hardware frames into system memory, converts decoded audio
// (and, on request, pictures) on the spot, and adds the picture user data that the stock
// decoders do not export as the frame side data the media samples read.
//
// Private to the decoder unit; used under DeCoder3's lock only.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "zvmaf/common/zvmaf_quotient.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/common/zvmaf_timestamp.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_app.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_decoder.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_decoder_debug.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_decoder_pictures.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_libav.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_vpp.h"

namespace zvmaf {
namespace FFMPEG {

// "s" and "sw…" give the empty name (software); an unknown name stays as it is.
std::string ResolveDeCoderAlias(const std::string& name);

// The decoded frames of one submission: the frame being received into and those done.
class AVFrameStore {
 public:
  static constexpr uint32_t MAGIC = 'DCOD';
  ~AVFrameStore();
  // Frees the current frame and makes a new one current; null when none can be made.
  AVFrame* GetAVFrame();
  // The current frame to the end of the queue.
  void EnQueueAVFrame();
  void Reset();
  std::deque<SharedPointer<AVFrame>>& Queue() { return queue_; }

 private:
  SharedPointer<AVFrame> current_;
  std::deque<SharedPointer<AVFrame>> queue_;
  uint32_t magic_ = MAGIC;
};

// Picture user data read from the packets, waiting for the frame of the same time stamp.
class PictureUserData {
 public:
  // The T.35 user data of H.264 and HEVC SEI and the MPEG-2 user-data blocks of `data`,
  // kept under `pts` (the undefined time stamp is a key like any other).
  void Collect(enum AVCodecID codecID, const uint8_t* data, size_t size, int64_t pts);
  // Adds what waits under the frame's time stamp, and the decoder's own unregistered SEI
  // data, as the side data of the picture user-data types; older entries are dropped.
  void Attach(enum AVCodecID codecID, AVFrame* frame);
  void Clear() { pending_.clear(); }
  size_t PendingCount() const { return pending_.size(); }

  // What one packet carries: the side-data type and the bytes.
  using Entries = std::vector<std::pair<int, std::string>>;
  static Entries Parse(enum AVCodecID codecID, const uint8_t* data, size_t size);

 private:
  // A frame for each packet at most, a reordering depth beyond any codec's.
  static constexpr size_t kMaxPending = 64;
  std::map<int64_t, Entries> pending_;
};

class AVDeCoder : public DeCoderDebugSampleWriterHelper {
 public:
  static constexpr uint32_t MAGIC = 'DCOD';
  static constexpr const char* kTag = "ZVMAF:FFMPEG:DECODER:";

  AVDeCoder() = default;
  ~AVDeCoder() override;

  Status Init(const DeCoder3::InitParams& params);
  Status DeCode(const DeCoder3::Request* request, DeCoder3::Response* response);
  Status Flush();
  void UnInitActual();

  const Quotient& GetCodecTimeBase() const { return codecTimeBase_; }
  // The decoder's media type (AVMEDIA_TYPE_…), AVMEDIA_TYPE_UNKNOWN before Init.
  int GetCodecMediaType() const { return codec_ != nullptr ? codec_->type : AVMEDIA_TYPE_UNKNOWN; }
  bool UsesHardware() const { return hwDeviceCtx_ != nullptr; }
  const char* GetCodecName() const { return codec_ != nullptr ? codec_->name : ""; }

  // The codec context's callbacks only hand on to the decoder. They are left out of the thread
  // checker's instrumentation, so that in its stacks our code they call sits on ours and not
  // on a frame of libavcodec: the checker's suppression of libavcodec's own frames (its
  // decoder threads' hand-offs, which it cannot see) then leaves races in our part watched.
  // The codec context's format-negotiation callback.
  __attribute__((no_sanitize("thread"))) static enum AVPixelFormat AVDeCoderGetHWPixelFormat(
      AVCodecContext* context, const enum AVPixelFormat* formats);
  enum AVPixelFormat ChooseHWPixelFormat(const enum AVPixelFormat* formats);
  // The codec context's picture allocation (software video decoding).
  __attribute__((no_sanitize("thread"))) static int AVDeCoderGetBuffer(AVCodecContext* context, AVFrame* frame,
                                                                         int flags);

 private:
  Status InitActual();
  Status SetUpHardware();
  Status DeCodeWithoutParser(const DeCoder3::Request* request, DeCoder3::Response* response);
  Status DeCodeWithParser(const DeCoder3::Request* request, DeCoder3::Response* response);
  // The trace's line for each decoded output of the parser path.
  void TraceParserOutputs(const DeCoder3::Response& response);
  Status CallDeCoder(AVPacket* packet, uint64_t& bytesConsumed, int& gotFrame, int& gotSubtitle,
                     int64_t& subtitlePTS);
  Status CallVideoDeCoder(AVPacket* packet, uint64_t& bytesConsumed, int& gotFrame);
  Status CallAudioDeCoder(AVPacket* packet, uint64_t& bytesConsumed, int& gotFrame);
  Status CallSubtitleDeCoder(AVPacket* packet, uint64_t& bytesConsumed, int& gotSubtitle, int64_t& subtitlePTS);
  void ReceiveVideoFrames();
  void ReceiveAudioFrames();
  void RunAudioStage();
  void RunVideoStage();
  Status PreparePacket(const DeCoder3::Request& request);
  void AttachExtraData(AVPacket* packet, std::string_view extraData);
  void BuildOutputs(DeCoder3::Response* response, int gotSubtitle, int64_t subtitlePTS);
  // A packet of several audio frames carries one time stamp, for the first of them; the
  // others follow it without a gap, so a frame without a stamp takes the end of the one
  // before. Without this, sound that arrives so cannot move the player's clock.
  void CarryAudioTime(AVFrame* frame);
  static bool IsStamp(int64_t value) { return value != AV_NOPTS_VALUE && TimeStamp::IsValidValue(value); }

  DeCoder3::InitParams params_;
  const AVCodec* codec_ = nullptr;
  AVCodecContext* codecCtx_ = nullptr;
  AVCodecParameters* codecParams_ = nullptr;
  AVCodecParserContext* parser_ = nullptr;
  AVPacket* avPacket_ = nullptr;
  const AVCodecHWConfig* hwConfig_ = nullptr;
  enum AVPixelFormat (*defaultGetFormat_)(AVCodecContext*, const enum AVPixelFormat*) = nullptr;
  AVBufferRef* hwDeviceCtx_ = nullptr;
  AVFrame* hwAVFrame_ = nullptr;
  SharedPointer<AVSubtitle> avSubtitle_;
  uint8_t* inputBuffer_ = nullptr;
  uint64_t inputBufferCapacity_ = 0;
  AVFrameStore avFrameStore_;
  Quotient codecTimeBase_{1, 180000};
  int32_t outputMediaType_ = 0;
  uint64_t decodeCounter_ = 0;
  uint64_t outputCounter_ = 0;
  // Where the last decoded audio frame ended, in codecTimeBase_; AV_NOPTS_VALUE when unknown.
  int64_t nextAudioPTS_ = AV_NOPTS_VALUE;
  PictureUserData userData_;
  SharedPointer<APP::AVFRAME> app_;
  APP::AVFRAME::OutputParams appParams_;
  SharedPointer<VPP::AVFRAME> vpp_;
  VPP::InputParams vppInputParams_;
  VPP::OutputParams vppOutputParams_;
  // Kept across Init: the pool serves the codec of each Init in turn.
  PictureBlocks pictureBlocks_;
  uint32_t magic_ = MAGIC;
};

}  // namespace FFMPEG
}  // namespace zvmaf
