// The format converter: packed professional formats through FFmpeg's decoder for them, then a
// filter stage into the target; ordinary formats through a nested video processor.
#include <cstdio>
#include <map>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_decoder_samples.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_convert.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_helpers.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_vpp.h"
#include "zvmaf/media/zvmaf_media_audio_processor.h"
#include "zvmaf/media/zvmaf_media_proto.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"

namespace zvmaf {
namespace FFMPEG {

namespace mp = ::zvmaf::media::proto;

// Converts single picture samples into one target pixel format. Convert and ConvertNewRes meet in
// ConvertActual, which checks the input, passes on a picture already in the target format, and
// otherwise chooses by this table. A listed format is handed to its FFmpeg decoder as one raw
// packet, then filtered if the decoded format is not yet the target; other formats go through a
// nested VPP. Decoders and nested processors are kept between calls, one per input pixel format,
// so the converter's lock is held for the whole conversion.
VPP::FormatDeCoderTXMap::FormatDeCoderTXMap() {
  emplace(mp::PIXEL_FORMAT_V210, AV_CODEC_ID_V210);
  emplace(mp::PIXEL_FORMAT_V210X, AV_CODEC_ID_V210X);
  emplace(mp::PIXEL_FORMAT_V308, AV_CODEC_ID_V308);
  emplace(mp::PIXEL_FORMAT_V410, AV_CODEC_ID_V410);
  emplace(mp::PIXEL_FORMAT_V408, AV_CODEC_ID_V408);
  emplace(mp::PIXEL_FORMAT_R210, AV_CODEC_ID_R210);
  emplace(mp::PIXEL_FORMAT_AVRP, AV_CODEC_ID_AVRP);
}

VPP::FormatDeCoderTXMap::~FormatDeCoderTXMap() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

// Looks up without inserting. AV_CODEC_ID_NONE is what sends a picture down the processor path.
enum AVCodecID VPP::FormatDeCoderTXMap::Find(int32_t pixelFormat) const {
  const auto found = find(pixelFormat);
  return found != end() ? found->second : AV_CODEC_ID_NONE;
}

class VPP::FMTConv::PIMPL : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = 'FVPP';

  // Owns the FFmpeg objects for one packed format. The destructor copes with null members, so a
  // decoder abandoned halfway through MakeDeCoder is cleaned up too.
  class DeCoder {
   public:
    static constexpr uint32_t MAGIC = 'FVPP';
    ~DeCoder() {
      ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
      if (context != nullptr) ffmpeg.avcodec_free_context(&context);
      if (packet != nullptr) ffmpeg.av_packet_free(&packet);
      if (frame != nullptr) ffmpeg.av_frame_free(&frame);
      if (extraFrame != nullptr) ffmpeg.av_frame_free(&extraFrame);
      magic_ = 0;
    }
    // Set when a packet cannot be allocated or sent, or when receiving ends in anything but
    // EAGAIN. The next picture of this format then gets a new decoder.
    bool failed = false;
    enum AVCodecID codecID = AV_CODEC_ID_NONE;
    const AVCodec* codec = nullptr;
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    // Takes surplus pictures so that they cannot overwrite the one in frame. It is allocated when
    // the receive loop first looks for a second picture.
    AVFrame* extraFrame = nullptr;
    uint32_t magic_ = MAGIC;
  };

  // One nested processor with the records it was made from.
  class VPPP {
   public:
    static constexpr uint32_t MAGIC = 'FVPP';
    ~VPPP() {
      ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
      magic_ = 0;
    }
    // These records are compared with the next picture to decide whether vpp still fits it.
    InputParams inputParams;
    OutputParams outputParams;
    SharedPointer<VPP> vpp;
    uint32_t magic_ = MAGIC;
  };

  explicit PIMPL(int32_t target) : target_(target) { LibraryInitOrDie(); }
  ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    vpp_.reset();
    if (scratch_ != nullptr) ffmpeg.av_frame_free(&scratch_);
    magic_ = 0;
  }

  Status DecoderPath(media::MutableSample& output, const media::Sample& input, const media::PictureSampleDesc& picture,
                     enum AVCodecID codecID, bool announce);
  Status ProcessorPath(media::MutableSample& output, const media::Sample& input,
                       const media::PictureSampleDesc& picture, const media::Dimensions& size);

  // 0 means that no format is asked for: the decoder's own format is then kept, and a nested
  // processor gets no format list.
  int32_t target_;
  FormatDeCoderTXMap formats_;
  // Keyed by the input's pixel format alone, so a change of size finds the same entry again.
  std::map<int32_t, SharedPointer<DeCoder>> deCoders_;
  std::map<int32_t, SharedPointer<VPPP>> stages_;
  // One filter stage shared by all the decoders. vppInput_ records the format and size it was
  // built for.
  SharedPointer<AVFRAME> vpp_;
  InputParams vppInput_;
  OutputParams vppOutput_;
  // Receives the filter stage's output. It is reused, and its content is released once the sample
  // has been made.
  AVFrame* scratch_ = nullptr;
  uint32_t magic_ = MAGIC;

 private:
  Status MakeDeCoder(SharedPointer<DeCoder>& out, enum AVCodecID codecID, const media::Dimensions& size);
};

namespace {

// The picture fields a conversion keeps from its input.
void CopyPictureFields(media::PictureSampleDesc& to, const media::PictureSampleDesc& from) {
  to.SetPixelAspectRatio(from.GetPixelAspectRatio());
  to.SetFieldType(from.GetFieldType());
  to.SetRepeatField(from.GetRepeatField());
  to.SetFrameRate(from.GetFrameRate());
  // Times are copied only when the input has them; otherwise the target keeps what it already has.
  if (const TimeStamp* pts = from.GetPresentationTimeStamp()) to.SetPresentationTimeStamp(*pts);
  if (const TimeStamp* duration = from.GetDuration()) to.SetDuration(*duration);
}

// FFmpeg marks an unset format as -1, so format 0 is a valid one.
bool FrameIsUsable(const AVFrame* frame) { return frame->format >= 0 && frame->width > 0 && frame->height > 0; }

}  // namespace

// Writes out only on success. On an early return the local handle frees what was allocated so far.
Status VPP::FMTConv::PIMPL::MakeDeCoder(SharedPointer<DeCoder>& out, enum AVCodecID codecID,
                                       const media::Dimensions& size) {
  SharedPointer<DeCoder> decoder(new DeCoder());
  decoder->codecID = codecID;
  decoder->frame = ffmpeg.av_frame_alloc();
  if (decoder->frame == nullptr) {
    ZVMAF_ERROR_PRINTF("ERROR Insufficient Memory.\n");
    return STATUS_INSUFFICIENT_MEMORY;
  }
  if (!SymbolsAreLoaded()) {
    ZVMAF_ERROR_PRINTF("Error FFMPEG Library Symbols are Not Loaded.\n");
    return STATUS_LIBRARY_ERROR;
  }
  decoder->codec = ffmpeg.avcodec_find_decoder(codecID);
  if (decoder->codec == nullptr) {
    ZVMAF_ERROR_PRINTF("ERROR Finding Decoder.\n");
    return STATUS_INVALID_PARAMETERS;
  }
  decoder->context = ffmpeg.avcodec_alloc_context3(decoder->codec);
  if (decoder->context == nullptr) {
    ZVMAF_ERROR_PRINTF("Error Allocating Codec Context.\n");
    return STATUS_INSUFFICIENT_MEMORY;
  }
  decoder->context->time_base = AVRational{1, 90000};
  decoder->context->thread_count = 10;
  // Slice threads share the work within one picture. Frame threads would hold pictures back, while
  // DecoderPath expects each picture right after its packet.
  decoder->context->thread_type = FF_THREAD_SLICE;
  // The size has to be set before opening, because these raw formats carry no header from which
  // the decoder could read it.
  decoder->context->width = size.GetWidth();
  decoder->context->height = size.GetHeight();
  if (Private::OpenCodec(decoder->context, decoder->codec, nullptr) != STATUS_SUCCESS) {
    ZVMAF_ERROR_PRINTF("ERROR Opening the Decoder.\n");
    return STATUS_INVALID_PARAMETERS;
  }
  out = decoder;
  return STATUS_SUCCESS;
}

// Decodes the buffer, filters the picture if needed, and wraps it as a sample. output is assigned
// at the very end, so each error return leaves it empty, as ConvertActual made it.
Status VPP::FMTConv::PIMPL::DecoderPath(media::MutableSample& output, const media::Sample& input,
                                        const media::PictureSampleDesc& picture, enum AVCodecID codecID,
                                        bool announce) {
  const int32_t format = picture.GetPixelFormat();
  // The lookup creates an empty slot for a new format, and MakeDeCoder fills it through this
  // reference.
  SharedPointer<DeCoder>& decoder = deCoders_[format];
  if (decoder.HasObject() && decoder->failed) decoder.reset();
  if (!decoder.HasObject()) {
    const Status status = MakeDeCoder(decoder, codecID, picture.GetResolution());
    if (status != STATUS_SUCCESS) {
      decoder.reset();
      return status;
    }
  }
  ffmpeg.av_frame_unref(decoder->frame);
  // The decoder is kept across pictures of different sizes, so the size is written again for each
  // one.
  decoder->context->width = picture.GetResolution().GetWidth();
  decoder->context->height = picture.GetResolution().GetHeight();
  if (decoder->packet == nullptr) {
    decoder->packet = ffmpeg.av_packet_alloc();
    if (decoder->packet == nullptr) {
      decoder->failed = true;
      ZVMAF_ERROR_PRINTF("ERROR Insufficient Memory.\n");
      return STATUS_INSUFFICIENT_MEMORY;
    }
  }
  ffmpeg.av_packet_unref(decoder->packet);
  // The packet only borrows the sample's memory. FFmpeg copies data that has no reference count
  // when the packet is sent, so the pointer can be cleared right after, and the packet never
  // outlives the buffer it points to.
  decoder->packet->data = const_cast<uint8_t*>(static_cast<const uint8_t*>(input.GetSampleBuffer()));
  decoder->packet->size = static_cast<int>(input.GetSampleBufferSize());
  int result = ffmpeg.avcodec_send_packet(decoder->context, decoder->packet);
  decoder->packet->data = nullptr;
  decoder->packet->size = 0;
  if (result < 0) {
    ZVMAF_ERROR_PRINTF("Decoder Error '%s' .\n", Private::AVErrorToString(result).c_str());
    decoder->failed = true;
  }
  bool received = false;
  // Reads until the decoder has no more to give. The first picture with a size stays in
  // decoder->frame, and later ones go to extraFrame and are dropped. The usual course is one
  // success, then EAGAIN. If extraFrame cannot be allocated, result still holds the last success,
  // and the check below marks the decoder as failed.
  for (;;) {
    AVFrame* into = received ? decoder->extraFrame : decoder->frame;
    if (into == nullptr) into = decoder->extraFrame = ffmpeg.av_frame_alloc();
    if (into == nullptr) break;
    result = ffmpeg.avcodec_receive_frame(decoder->context, into);
    if (result < 0) break;
    if (into->width <= 0 || into->height <= 0) {
      ffmpeg.av_frame_unref(into);
      continue;
    }
    if (received) {
      ZVMAF_ERROR_PRINTF("FIXME: FrameLeak.\n");
      ffmpeg.av_frame_unref(into);
      continue;
    }
    received = true;
  }
  // EAGAIN says that the decoder is empty and ready for the next packet. Any other ending gets it
  // replaced on the next call, but a picture already received is still used now.
  if (result != AVERROR(EAGAIN)) {
    ZVMAF_ERROR_PRINTF("Decoder Error '%s' .\n", Private::AVErrorToString(result).c_str());
    decoder->failed = true;
  }
  if (!received) {
    ZVMAF_ERROR_PRINTF("UnExpected Results.\n");
    return STATUS_NO_OUTPUT;
  }
  AVFrame* frame = decoder->frame;
  // Matches the 1:1 pixels the filter stage is built with. The input's real ratio is put back by
  // CopyPictureFields.
  frame->sample_aspect_ratio = AVRational{1, 1};
  if (!FrameIsUsable(frame)) {
    ZVMAF_ERROR_PRINTF("UnExpected/Invalid Output: Format=%ld Resolution=%ldx%ld.\n", static_cast<long>(frame->format),
                       static_cast<long>(frame->width), static_cast<long>(frame->height));
    return STATUS_NO_OUTPUT;
  }
  const auto announceFrame = [&](const AVFrame* shown) {
    if (!announce) return;
    ZVMAF_ERROR_PRINTF("Output: Format=%ld Resolution=%ldx%ld. outputPixelFormat %s\n", static_cast<long>(shown->format),
                       static_cast<long>(shown->width), static_cast<long>(shown->height),
                       media::ToString(static_cast<mp::PixelFormat>(target_)));
  };
  // Filtering is skipped when the decoder already gives the target. V210, for example, decodes to
  // planar 10-bit 4:2:2, so a converter with that target needs no filter stage.
  if (target_ != 0 && target_ != Private::ConvertFFMPEGPixelFormatActual(frame->format)) {
    announceFrame(frame);
    const int32_t decodedFormat = Private::ConvertFFMPEGPixelFormatActual(frame->format);
    // A graph is fixed to one input format and size, so a change in either needs a new stage:
    // 1920x1080 followed by 1280x720 rebuilds it, a second 1280x720 does not.
    if (!vpp_.HasObject() || vppInput_.pixelFormat != decodedFormat ||
        vppInput_.resolution.GetWidth() != frame->width || vppInput_.resolution.GetHeight() != frame->height) {
      vpp_.reset();
      InputParams stageInput;
      stageInput.pixelFormat = decodedFormat;
      stageInput.resolution = media::Dimensions(frame->width, frame->height);
      stageInput.pixelAspectRatio = media::Dimensions(1, 1);
      OutputParams stageOutput;
      stageOutput.pixelFormats = {target_};
      stageOutput.timeBase = TimeBase(decoder->context->time_base.num, decoder->context->time_base.den);
      const Status status = AVFRAME::Create(vpp_, stageInput, stageOutput);
      if (status != STATUS_SUCCESS) {
        ZVMAF_ERROR_PRINTF("Creating Video Filter.\n");
        return status;
      }
      vppInput_ = stageInput;
      vppOutput_ = stageOutput;
    }
    // The sink is emptied before the new picture goes in, so that what GetOutput returns
    // afterwards belongs to this picture and not to an earlier one.
    if (scratch_ == nullptr && (scratch_ = ffmpeg.av_frame_alloc()) == nullptr) return STATUS_INSUFFICIENT_MEMORY;
    while (vpp_->GetOutput(scratch_) == STATUS_SUCCESS) ZVMAF_ERROR_PRINTF("FIXME! Spurious Video in the Sink.\n");
    if (vpp_->Process(frame) != STATUS_SUCCESS) ZVMAF_ERROR_PRINTF("Calling Video Processor.\n");
    // A failed Process is only logged above; if it produced no picture, the call ends here.
    if (vpp_->GetOutput(scratch_) != STATUS_SUCCESS) {
      ZVMAF_ERROR_PRINTF("UnExpected Output.\n");
      return STATUS_NO_OUTPUT;
    }
    // From here on frame points at scratch_, which the release below uses to tell the two cases
    // apart.
    frame = scratch_;
    announceFrame(frame);
  }
  if (!FrameIsUsable(frame)) {
    ZVMAF_ERROR_PRINTF("UnExpected/Invalid Output: Format=%ld Resolution=%ldx%ld.\n", static_cast<long>(frame->format),
                       static_cast<long>(frame->width), static_cast<long>(frame->height));
    return STATUS_NO_OUTPUT;
  }
  if (target_ != 0 && Private::ConvertFFMPEGPixelFormatActual(frame->format) != target_) {
    ZVMAF_ERROR_PRINTF("UnExpected Output Pixel Format '%s'.\n",
                       media::ToString(static_cast<mp::PixelFormat>(Private::ConvertFFMPEGPixelFormatActual(frame->format))));
  }
  media::MutableSample sample;
  const Status made = FrameToSample(sample, frame, mp::SAMPLE_TYPE_PICTURE, TimeBase(1, 90000), TimeBase(),
                                    input.GetSampleDesc()->GetProgramID());
  // Released before made is tested, so it happens on errors too. A frame that came straight from
  // the decoder is released at the start of the next call instead.
  if (frame == scratch_) ffmpeg.av_frame_unref(scratch_);
  if (made != STATUS_SUCCESS) {
    ZVMAF_ERROR_PRINTF("Error '%s' Creating Media Sample From AVFrame.\n", StatusToCString(made));
    return made;
  }
  media::PictureSampleDesc* converted = sample.GetPictureSampleDesc();
  if (converted == nullptr) {
    ZVMAF_ERROR_PRINTF("UnExpected Output.\n");
    return STATUS_NO_OUTPUT;
  }
  // This must follow FrameToSample, so that the input's times, field data and pixel ratio replace
  // the values taken from the frame.
  CopyPictureFields(*converted, picture);
  sample.CopyMetaDataFrom(input);
  output = sample;
  return STATUS_SUCCESS;
}

// Runs the picture through a nested VPP and returns its first output. The processor is kept for
// the next picture of the same format.
Status VPP::FMTConv::PIMPL::ProcessorPath(media::MutableSample& output, const media::Sample& input,
                                          const media::PictureSampleDesc& picture, const media::Dimensions& size) {
  const int32_t format = picture.GetPixelFormat();
  SharedPointer<VPPP>& stage = stages_[format];
  // A processor is built for one input size and one output size, so a change of either replaces
  // it. Pictures of two formats may alternate without rebuilding, because each format has its own
  // slot.
  if (!stage.HasObject() || stage->inputParams.pixelFormat != format ||
      !stage->inputParams.resolution.IsEqual(picture.GetResolution()) || !stage->outputParams.resolution.IsEqual(size)) {
    stage.reset(new VPPP());
    stage->inputParams.pixelFormat = format;
    stage->inputParams.resolution = picture.GetResolution();
    if (target_ != 0) stage->outputParams.pixelFormats = {target_};
    stage->outputParams.resolution = size;
    const Status status =
        VPP::Create(stage->vpp, stage->inputParams, stage->outputParams, media::VideoProcessor::InitParams());
    if (status != STATUS_SUCCESS) {
      ZVMAF_ERROR_PRINTF("ERROR Opening VPP.\n");
      // Empties the slot, so the next picture of this format tries again.
      stage.reset();
      return status;
    }
  }
  Status status = stage->vpp->Process(input);
  if (status != STATUS_SUCCESS) {
    ZVMAF_ERROR_PRINTF("Processing Video.\n");
    return status;
  }
  media::MutableSample converted;
  status = stage->vpp->GetOutput(converted);
  if (status != STATUS_SUCCESS) return status;
  media::PictureSampleDesc* convertedPicture = converted.GetPictureSampleDesc();
  if (convertedPicture == nullptr) {
    ZVMAF_ERROR_PRINTF("UnExpected Output.\n");
    return STATUS_NO_OUTPUT;
  }
  // A wrong format is only logged, and the picture is still returned.
  if (convertedPicture->GetPixelFormat() != target_) {
    ZVMAF_ERROR_PRINTF("UnExpected Output Pixel Format '%s'.\n",
                       media::ToString(static_cast<mp::PixelFormat>(convertedPicture->GetPixelFormat())));
  }
  CopyPictureFields(*convertedPicture, picture);
  converted.SetProgramID(input);
  output = converted;
  media::MutableSample extra;
  // Takes out and drops further pictures, so that the next call's first output comes from its own
  // input.
  while (stage->vpp->GetOutput(extra) == STATUS_SUCCESS) {
  }
  return STATUS_SUCCESS;
}

Status VPP::FMTConv::Create(SharedPointer<FMTConv>& out, int32_t targetPixelFormat) {
  out.reset(new FMTConv(targetPixelFormat));
  return out.HasObject() ? STATUS_SUCCESS : STATUS_ERROR;
}

// FFmpeg is not touched here. The PIMPL, whose constructor loads the library, is made on the first
// conversion.
VPP::FMTConv::FMTConv(int32_t targetPixelFormat) : targetPixelFormat_(targetPixelFormat) { mutex_.ConstructorInit(); }

VPP::FMTConv::~FMTConv() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  pimpl_.reset();
  magic_ = 0;
}

Status VPP::FMTConv::Convert(media::MutableSample& output, const media::Sample& input) {
  return ConvertActual(output, input, nullptr);
}

Status VPP::FMTConv::ConvertNewRes(media::MutableSample& output, const media::Sample& input,
                                   const media::Dimensions& size) {
  return ConvertActual(output, input, &size);
}

Status VPP::FMTConv::ConvertActual(media::MutableSample& output, const media::Sample& input,
                                   const media::Dimensions* size) {
  Mutex::LockGuard lock(mutex_);
  if (!pimpl_.HasObject()) {
    pimpl_.reset(new PIMPL(targetPixelFormat_));
    if (!pimpl_.HasObject()) return STATUS_ERROR;
  }
  // Cleared before any check, so a failed call cannot leave an earlier picture behind.
  output.reset();
  const media::PictureSampleDesc* picture = input.GetPictureSampleDesc();
  if (picture == nullptr) return STATUS_INVALID_PARAMETERS;
  // This comes before the size and buffer checks, so a picture already in the target format is
  // passed on without them.
  if (picture->GetPixelFormat() == targetPixelFormat_) {
    return output.NewFrom(input) ? STATUS_SUCCESS : STATUS_ERROR;
  }
  const media::Dimensions& resolution = picture->GetResolution();
  if (resolution.GetWidth() < 1 || resolution.GetHeight() < 1) {
    ZVMAF_ERROR_PRINTF("Width and Height must be greater than 0.\n");
    return STATUS_INVALID_PARAMETERS;
  }
  // An odd width, like a misaligned buffer further down, is only reported, and the conversion goes
  // on. An empty size or a missing buffer ends the call.
  if (resolution.GetWidth() % 2 != 0) ZVMAF_ERROR_PRINTF("Width is not Even.\n");
  if (input.GetSampleBuffer() == nullptr || input.GetSampleBufferSize() == 0) {
    ZVMAF_ERROR_PRINTF("No Sample Buffer.\n");
    return STATUS_INVALID_PARAMETERS;
  }
  if (!media::IsPointerAligned(input.GetSampleBuffer(), 16)) ZVMAF_ERROR_PRINTF("Sample Buffer is not 16 byte aligned.\n");
  const enum AVCodecID codecID = pimpl_->formats_.Find(picture->GetPixelFormat());
  if (codecID != AV_CODEC_ID_NONE) return pimpl_->DecoderPath(output, input, *picture, codecID, size != nullptr);
  // Without a requested size the input's own is used, so the nested processor changes only the
  // format.
  return pimpl_->ProcessorPath(output, input, *picture, size != nullptr ? *size : resolution);
}

}  // namespace FFMPEG
}  // namespace zvmaf
