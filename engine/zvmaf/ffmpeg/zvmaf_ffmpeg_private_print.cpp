// The printouts of codec descriptors, codec parameters, codecs and codec contexts: one
// labelled line per field, each behind the caller's line start.
#include <cinttypes>
#include <cstdarg>

#include "zvmaf/common/zvmaf_ascii.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_dump.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_names.h"

// Deprecated in later FFmpeg releases but still what a context or codec carries there.
#if LIBAVCODEC_VERSION_MAJOR >= 61
#define ZVMAF_FFMPEG_READ_DEPRECATED_(expression)                     \
  ([&] {                                                              \
    _Pragma("GCC diagnostic push")                                    \
    _Pragma("GCC diagnostic ignored \"-Wdeprecated-declarations\"")   \
    return (expression);                                              \
    _Pragma("GCC diagnostic pop")                                     \
  }())
#else
#define ZVMAF_FFMPEG_READ_DEPRECATED_(expression) (expression)
#endif

namespace zvmaf {
namespace FFMPEG {
namespace Private {

namespace {

constexpr int kMaxExtraDataBytes = 256;
constexpr int kMaxHWConfigs = 100;
constexpr int kProfileEnd = -99;

const char* OrNull(const char* text) { return text != nullptr ? text : "NULL"; }

// Writes one line after the line start; the header and the last line have no line end of
// their own.
class Printer {
 public:
  Printer(FILE* stream, const char* lineStart)
      : out_(stream != nullptr ? stream : stdout), lineStart_(lineStart != nullptr ? lineStart : "\n") {}

  FILE* Stream() const { return out_; }
  const char* LineStart() const { return lineStart_; }

  void Line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    std::fputs(lineStart_, out_);
    va_list args;
    va_start(args, format);
    std::vfprintf(out_, format, args);
    va_end(args);
  }
  void Raw(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    std::vfprintf(out_, format, args);
    va_end(args);
  }

  void MediaType(int type) { Line("Media Type:          %u (%s)", static_cast<unsigned>(type), AVMediaTypeToString(type)); }
  void CodecID(enum AVCodecID id) {
    Line("Codec ID:            0x%s '%s' (%u)", Hex8(id).c_str(), OrNull(ffmpeg.avcodec_get_name(id)),
         static_cast<unsigned>(id));
  }
  void CodecTag(uint32_t tag) {
    Line("Codec Tag:           0x%s '", Hex8(tag).c_str());
    for (int i = 0; i < 4; ++i) {
      const int c = static_cast<int>((tag >> (8 * i)) & 0xFF);
      Raw("%c", Ascii::IsAlnum(c) ? c : '.');
    }
    Raw("' (%u)", tag);
  }
  void ExtraData(const uint8_t* data, int size) {
    Line("Extra Data (Size):  %p (%d)", static_cast<const void*>(data), size);
    if (size <= 0 || data == nullptr) {
      return;
    }
    Line("Extra Data:");
    for (int i = 0; i < size && i < kMaxExtraDataBytes; ++i) {
      if (i % 16 == 0) {
        std::fputs(lineStart_, out_);
      }
      Raw("%02X", data[i]);
    }
    if (size >= kMaxExtraDataBytes) {
      Line("\t....");
    }
  }
  void AspectRatios(int width, int height, const AVRational& sar) {
    const double quotient = sar.den != 0 ? static_cast<double>(sar.num) / sar.den : 0.0;
    Line("SAR W x H:           %d X %d (%.4F)", sar.num, sar.den, quotient);
    if (sar.num == 0 || sar.den == 0) {
      Line("DAR W x H:           UNSPECIFIED");
      return;
    }
    int num = 0;
    int den = 0;
    ffmpeg.av_reduce(&num, &den, static_cast<int64_t>(width) * sar.num, static_cast<int64_t>(height) * sar.den,
                     1024 * 1024);
    Line("DAR W x H:           %d X %d (%.4F)", num, den, den != 0 ? static_cast<double>(num) / den : 0.0);
  }
  void FieldOrder(int order) { Line("Field Order:         %d (%s)", order, AVFieldOrderToString(order)); }
  void Profiles(const AVProfile* profiles) {
    if (profiles == nullptr) {
      return;
    }
    Line("Profiles:            %p", static_cast<const void*>(profiles));
    for (const AVProfile* profile = profiles; profile->profile != kProfileEnd; ++profile) {
      Line("    %d (%s)", profile->profile, OrNull(profile->name));
    }
  }
  int Finish(const char* suffix) {
    if (suffix != nullptr) {
      Raw("%s", suffix);
    }
    return std::fflush(out_);
  }

 private:
  FILE* out_;
  const char* lineStart_;
};

void Begin(Printer& printer, const char* prefix, const char* header, const void* address) {
  if (prefix != nullptr) {
    printer.Raw("%s", prefix);
  }
  printer.Raw(header, address);
}

void PixelFormatLine(Printer& printer, const char* label, int format) {
  printer.Line("%s0x%s (%s)", label, Hex8(static_cast<uint32_t>(format)).c_str(),
               OrNull(ffmpeg.av_get_pix_fmt_name(static_cast<enum AVPixelFormat>(format))));
}

void SampleFormatLine(Printer& printer, const char* label, int format) {
  printer.Line("%s%d (%s)", label, format, OrNull(ffmpeg.av_get_sample_fmt_name(static_cast<enum AVSampleFormat>(format))));
}

const char* StrictName(int value) {
  switch (value) {
    case 0: return "NORMAL";
    case 1: return "STRICT";
    case 2: return "VERY_STRICT";
    case -1: return "UNOFFICIAL";
    case -2: return "EXPERIMENTAL";
    default: return "INVALID";
  }
}

void PrintCodecLines(Printer& printer, const AVCodec* codec) {
  printer.Line("Name:                %s", OrNull(codec->name));
  printer.Line("Long Name:           %s", OrNull(codec->long_name));
  printer.MediaType(codec->type);
  printer.CodecID(codec->id);
  printer.Line("Codec Capabilities:  0x%s %s", Hex8(static_cast<uint32_t>(codec->capabilities)).c_str(),
               CodecCapabilitiesToString(static_cast<uint32_t>(codec->capabilities)).c_str());
  const AVRational* frameRates = ZVMAF_FFMPEG_READ_DEPRECATED_(codec->supported_framerates);
  if (frameRates != nullptr) {
    printer.Line("Framerates:          %p", static_cast<const void*>(frameRates));
    for (const AVRational* rate = frameRates; rate->num > 0; ++rate) printer.Line("    %d / %d", rate->num, rate->den);
  }
  const enum AVPixelFormat* pixelFormats = ZVMAF_FFMPEG_READ_DEPRECATED_(codec->pix_fmts);
  if (pixelFormats != nullptr) {
    printer.Line("Pixel Formats:       %p", static_cast<const void*>(pixelFormats));
    for (const enum AVPixelFormat* format = pixelFormats; *format != -1; ++format) {
      PixelFormatLine(printer, "    ", *format);
    }
  }
  const int* sampleRates = ZVMAF_FFMPEG_READ_DEPRECATED_(codec->supported_samplerates);
  if (sampleRates != nullptr) {
    printer.Line("Samplerates:         %p", static_cast<const void*>(sampleRates));
    for (const int* rate = sampleRates; *rate > 0; ++rate) printer.Line("    %d", *rate);
  }
  const enum AVSampleFormat* sampleFormats = ZVMAF_FFMPEG_READ_DEPRECATED_(codec->sample_fmts);
  if (sampleFormats != nullptr) {
    printer.Line("Sample Formats:      %p", static_cast<const void*>(sampleFormats));
    for (const enum AVSampleFormat* format = sampleFormats; *format >= 0; ++format) {
      printer.Line("    0x%s (%s)", Hex8(static_cast<uint32_t>(*format)).c_str(), OrNull(ffmpeg.av_get_sample_fmt_name(*format)));
    }
  }
  const AVChannelLayout* layouts = ZVMAF_FFMPEG_READ_DEPRECATED_(codec->ch_layouts);
  if (layouts != nullptr) {
    printer.Line("Channel Layouts:     %p", static_cast<const void*>(layouts));
    for (const AVChannelLayout* layout = layouts; layout->nb_channels > 0; ++layout) {
      printer.Line("    %s", AVChannelLayoutDescription(layout).c_str());
    }
  }
  printer.Line("Max LoRes:           %u", static_cast<unsigned>(codec->max_lowres));
  printer.Line("AVClass:             %p", static_cast<const void*>(codec->priv_class));
  printer.Profiles(codec->profiles);
  if (!String::IsEmpty(codec->wrapper_name)) {
    printer.Line("Wrapper Name:        %s", codec->wrapper_name);
  }
  for (int i = 0; i < kMaxHWConfigs; ++i) {
    const AVCodecHWConfig* config = ffmpeg.avcodec_get_hw_config(codec, i);
    if (config == nullptr) {
      break;
    }
    printer.Line("HWConfig:            [%p] PixFmt:0x%s (%s)", static_cast<const void*>(config),
                 Hex8(static_cast<uint32_t>(config->pix_fmt)).c_str(), OrNull(ffmpeg.av_get_pix_fmt_name(config->pix_fmt)));
  }
}

void PrintVideoContextLines(Printer& p, const AVCodecContext* c) {
  p.Line("Profile:             %d", c->profile);
  p.Line("Level:               %d", c->level);
  p.Line("Picture W x H:       %d X %d", c->width, c->height);
  p.Line("Coded W x H:         %d X %d", c->coded_width, c->coded_height);
  p.AspectRatios(c->width, c->height, c->sample_aspect_ratio);
  p.FieldOrder(c->field_order);
  PixelFormatLine(p, "Pixel Format:        ", c->pix_fmt);
  PixelFormatLine(p, "SWPixel Format:      ", c->sw_pix_fmt);
  p.Line("GOP Size:            %d", c->gop_size);
  p.Line("KeyInt Min:          %d", c->keyint_min);
  p.Line("Num Ref Frames:      %d", c->refs);
  p.Line("Has B-Frames:        %d (%s)", c->has_b_frames, c->has_b_frames != 0 ? "Yes" : "No");
  p.Line("Max B-Frames:        %d", c->max_b_frames);
  p.Line("b_quant_factor:      %.4F", c->b_quant_factor);
  p.Line("b_quant_offset:      %.4F", c->b_quant_offset);
  p.Line("i_quant_factor:      %.4F", c->i_quant_factor);
  p.Line("i_quant_offset:      %.4F", c->i_quant_offset);
  p.Line("lumi_masking:        %.4F", c->lumi_masking);
  p.Line("temporal_cplx_maskin:%.4F", c->temporal_cplx_masking);
  p.Line("spatial_cplx_masking:%.4F", c->spatial_cplx_masking);
  p.Line("p_masking:           %.4F", c->p_masking);
  p.Line("dark_masking:        %.4F", c->dark_masking);
  p.Line("Slices:              %d", c->slice_count);
  p.Line("me_cmp:              %d", c->me_cmp);
  p.Line("me_sub_cmp:          %d", c->me_sub_cmp);
  p.Line("mb_cmp:              %d", c->mb_cmp);
  p.Line("ildct_cmp:           %d", c->ildct_cmp);
  p.Line("dia_size:            %d", c->dia_size);
  p.Line("last_predictor_count:%d", c->last_predictor_count);
  p.Line("me_pre_cmp:          %d", c->me_pre_cmp);
  p.Line("pre_dia_size:        %d", c->pre_dia_size);
  p.Line("me_subpel_quality:   %d", c->me_subpel_quality);
  p.Line("me_range:            %d", c->me_range);
  p.Line("Slice Flags:         0x%s", Hex8(static_cast<uint32_t>(c->slice_flags)).c_str());
  p.Line("mb_decision:         %d", c->mb_decision);
  p.Line("intra_matrix:        %p", static_cast<const void*>(c->intra_matrix));
  p.Line("chroma_intra_matrix: %p", static_cast<const void*>(c->chroma_intra_matrix));
  p.Line("intra_dc_precision:  %d", c->intra_dc_precision);
  p.Line("skip_top:            %d", c->skip_top);
  p.Line("skip_bottom:         %d", c->skip_bottom);
  p.Line("mb_lmin:             %d", c->mb_lmin);
  p.Line("mb_lmax:             %d", c->mb_lmax);
  p.Line("bidir_refine:        %d", c->bidir_refine);
  p.Line("mv0_threshold:       %d", c->mv0_threshold);
  p.Line("AVColor:             P=%s T=%s S=%s R=%s SL=%s", OrNull(ffmpeg.av_color_primaries_name(c->color_primaries)),
         OrNull(ffmpeg.av_color_transfer_name(c->color_trc)), OrNull(ffmpeg.av_color_space_name(c->colorspace)),
         OrNull(ffmpeg.av_color_range_name(c->color_range)),
         OrNull(ffmpeg.av_chroma_location_name(c->chroma_sample_location)));
  p.Line("qcompress:           %.4F", c->qcompress);
  p.Line("qblur:               %.4F", c->qblur);
  p.Line("qmin:                %d", c->qmin);
  p.Line("qmax:                %d", c->qmax);
  p.Line("max_qdiff:           %d", c->max_qdiff);
  p.Line("rc_buffer_size:      %d", c->rc_buffer_size);
  p.Line("rc_override_count:   %d", c->rc_override_count);
  p.Line("rc_override:         %p", static_cast<const void*>(c->rc_override));
  p.Line("RC Min/Max Rate:     %lld / %lld bps", static_cast<long long>(c->rc_min_rate),
         static_cast<long long>(c->rc_max_rate));
  p.Line("rc_max_available_vbv:%.4F", c->rc_max_available_vbv_use);
  p.Line("rc_min_vbv_overflow: %.4F", c->rc_min_vbv_overflow_use);
  p.Line("rc_initial_buffer_oc:%d", c->rc_initial_buffer_occupancy);
  p.Line("trellis:             %d", c->trellis);
  p.Line("dct_algo:            %d", c->dct_algo);
  p.Line("idct_algo:           %d", c->idct_algo);
  p.Line("skip_loop_filter:    %s", AVDiscardToString(c->skip_loop_filter));
  p.Line("skip_idct:           %s", AVDiscardToString(c->skip_idct));
  p.Line("skip_frame:          %s", AVDiscardToString(c->skip_frame));
  p.Line("SubTitle Header:     %p Size(%d)", static_cast<const void*>(c->subtitle_header), c->subtitle_header_size);
  PixelFormatLine(p, "SW Pixel Format:     ", c->sw_pix_fmt);
  p.Line("sub_charenc:         %s", c->sub_charenc != nullptr ? c->sub_charenc : "nil");
  p.Line("sub_charenc_mode:    %d", c->sub_charenc_mode);
  p.Line("skip_alpha:          %d", c->skip_alpha);
  p.Line("seek_preroll:        %d", c->seek_preroll);
  p.Line("chroma_intra_matrix: %p", static_cast<const void*>(c->chroma_intra_matrix));
  p.Line("max_pixels:          %lld", static_cast<long long>(c->max_pixels));
  p.Line("apply_cropping:      %d", c->apply_cropping);
}

void PrintAudioContextLines(Printer& p, const AVCodecContext* c) {
  p.Line("Profile:             %d", c->profile);
  p.Line("Level:               %d", c->level);
  p.Line("Channels:            %d", c->ch_layout.nb_channels);
  p.Line("Channel Layout Desc: %s", AVChannelLayoutDescription(c->ch_layout).c_str());
  p.Line("Sample Rate:         %d Hz", c->sample_rate);
  SampleFormatLine(p, "Sample Format:       ", c->sample_fmt);
  p.Line("Frame Size:          %d", c->frame_size);
  p.Line("Block Align:         %d", c->block_align);
  p.Line("CutOff Bandwidth:    %d", c->cutoff);
  p.Line("AVAudioServiceType:  %u '%s'", static_cast<unsigned>(c->audio_service_type),
         AVAudioServiceTypeToString(c->audio_service_type));
  SampleFormatLine(p, "Req Sample Format:   ", c->request_sample_fmt);
  p.Line("initial_padding:     %d", c->initial_padding);
  p.Line("trailing_padding:    %d", c->trailing_padding);
  p.Line("seek_preroll:        %d", c->seek_preroll);
  p.Line("max_samples:         %lld", static_cast<long long>(c->max_samples));
}

void PrintCommonContextLines(Printer& p, const AVCodecContext* c) {
  p.Line("Private Data:        %p", c->priv_data);
  p.Line("Internal Data:       %p", static_cast<const void*>(c->internal));
  p.Line("Opaque Data:         %p", c->opaque);
  p.Line("Bitrate:             %lld bps", static_cast<long long>(c->bit_rate));
  p.Line("Bitrate Tolerance:   %ld bps", static_cast<long>(c->bit_rate_tolerance));
  p.Line("Global Quality:      %d", c->global_quality);
  p.Line("Compression Level:   %d", c->compression_level);
  p.Line("FLAGS:               0x%s %s", Hex8(static_cast<uint32_t>(c->flags)).c_str(),
         CodecFlagsToString(static_cast<uint32_t>(c->flags)).c_str());
  p.Line("FLAGS2:              0x%s %s", Hex8(static_cast<uint32_t>(c->flags2)).c_str(),
         CodecFlags2ToString(static_cast<uint32_t>(c->flags2)).c_str());
  p.ExtraData(c->extradata, c->extradata_size);
  p.Line("TimeBase:            %d / %d", c->time_base.num, c->time_base.den);
  p.Line("PKTTimeBase:         %d / %d", c->pkt_timebase.num, c->pkt_timebase.den);
  p.Line("Framerate  :         %d / %d", c->framerate.num, c->framerate.den);
  p.Line("TicksPerFrame:       %d", ZVMAF_FFMPEG_READ_DEPRECATED_(c->ticks_per_frame));
  p.Line("Delay:               %d", c->delay);
  p.Line("Bits/Coded Sample:   %d", c->bits_per_coded_sample);
  p.Line("Bits Per Raw Sample: %d", c->bits_per_raw_sample);
  p.Line("stats_out:           %p", static_cast<const void*>(c->stats_out));
  p.Line("stats_in:            %p", static_cast<const void*>(c->stats_in));
  p.Line("workaround_bugs:     %s '%s'", Hex8(static_cast<uint32_t>(c->workaround_bugs)).c_str(),
         WorkaroundBugsFlagsToString(static_cast<uint32_t>(c->workaround_bugs)).c_str());
  p.Line("strict_std_complianc:%s '%s'", Hex8(static_cast<uint32_t>(c->strict_std_compliance)).c_str(),
         StrictName(c->strict_std_compliance));
  p.Line("error_concealment:   %s '%s'", Hex8(static_cast<uint32_t>(c->error_concealment)).c_str(),
         ErrorConcealmentFlagsToString(static_cast<uint32_t>(c->error_concealment)).c_str());
  p.Line("debug:               %s '%s'", Hex8(static_cast<uint32_t>(c->debug)).c_str(),
         CodecDebugFlagsToString(static_cast<uint32_t>(c->debug)).c_str());
  p.Line("err_recognition:     %s", Hex8(static_cast<uint32_t>(c->err_recognition)).c_str());
  p.Line("hwaccel:             %p", static_cast<const void*>(c->hwaccel));
  p.Line("hwaccel_context:     %p", ZVMAF_FFMPEG_READ_DEPRECATED_(c->hwaccel_context));
  p.Line("nsse_weight:         %d", c->nsse_weight);
  p.Line("lowres:              %d", c->lowres);
  p.Line("dump_separator:      %p", static_cast<const void*>(c->dump_separator));
  p.Line("codec_whitelist:     %s", c->codec_whitelist != nullptr ? c->codec_whitelist : "nil");
  p.Line("properties:          %s '%s'", Hex8(c->properties).c_str(), CodecPropertiesFlagsToString(c->properties).c_str());
  p.Line("Coded Side Data:     %p Size=%d", static_cast<const void*>(c->coded_side_data), c->nb_coded_side_data);
  p.Line("Export Side Data:    %d", c->export_side_data);
  p.Line("hw_frames_ctx:       %p", static_cast<const void*>(c->hw_frames_ctx));
  p.Line("hw_device_ctx:       %p", static_cast<const void*>(c->hw_device_ctx));
  p.Line("hwaccel_flags:       %s '%s'", Hex8(static_cast<uint32_t>(c->hwaccel_flags)).c_str(),
         HWAccelFlagsToString(static_cast<uint32_t>(c->hwaccel_flags)).c_str());
  p.Line("extra_hw_frames:     %d", c->extra_hw_frames);
  p.Line("draw_horiz_band():   %p", reinterpret_cast<const void*>(c->draw_horiz_band));
  p.Line("get_format():        %p", reinterpret_cast<const void*>(c->get_format));
  p.Line("get_buffer2():       %p", reinterpret_cast<const void*>(c->get_buffer2));
  p.Line("execute():           %p", reinterpret_cast<const void*>(c->execute));
  p.Line("execute2():          %p", reinterpret_cast<const void*>(c->execute2));
  p.Line("Thread Count:        %d", c->thread_count);
  p.Line("Thread Type:         %d", c->thread_type);
  p.Line("Active Thread Type:  %d", c->active_thread_type);
  p.Line("Discard Damaged Pct: %d", c->discard_damaged_percentage);
#if ZVMAF_FFMPEG_CONTEXT_FRAME_NUM
  p.Line("FrameNum:            %lld", static_cast<long long>(c->frame_num));
  p.Line("Side Data Prefer Pkt:%p Size=%d", static_cast<const void*>(c->side_data_prefer_packet),
         c->nb_side_data_prefer_packet);
  p.Line("Decoded Side Data:   %p Size=%d", static_cast<const void*>(c->decoded_side_data), c->nb_decoded_side_data);
#else
  // FFmpeg 5.1 keeps neither preference nor decoded side data in the context.
  p.Line("FrameNum:            %lld", static_cast<long long>(c->frame_number));
  p.Line("Side Data Prefer Pkt:%p Size=%d", static_cast<const void*>(nullptr), 0);
  p.Line("Decoded Side Data:   %p Size=%d", static_cast<const void*>(nullptr), 0);
#endif
}

}  // namespace

int PrintAVCodecDescriptor(FILE* stream, const AVCodecDescriptor* descriptor, const char* prefix,
                           const char* lineStart, const char* suffix) {
  Printer printer(stream, lineStart);
  Begin(printer, prefix, "AVCodecDesc [%p]", descriptor);
  if (descriptor != nullptr) {
    printer.CodecID(descriptor->id);
    printer.MediaType(descriptor->type);
    printer.Line("Name:                %s", OrNull(descriptor->name));
    printer.Line("Long Name:           %s", OrNull(descriptor->long_name));
    printer.Line("Properties:          0x%s %s", Hex8(static_cast<uint32_t>(descriptor->props)).c_str(),
                 CodecDescriptorPropsToString(static_cast<uint32_t>(descriptor->props)).c_str());
    if (descriptor->mime_types != nullptr) {
      for (const char* const* type = descriptor->mime_types; *type != nullptr; ++type) printer.Line("    %s", *type);
    }
    printer.Profiles(descriptor->profiles);
  }
  return printer.Finish(suffix);
}

int PrintAVCodecParameters(FILE* stream, const AVCodecParameters* parameters, const char* prefix,
                           const char* lineStart, const char* suffix) {
  Printer p(stream, lineStart);
  Begin(p, prefix, "AVCodecParameters [%p]", parameters);
  if (parameters != nullptr) {
    const AVCodecParameters* c = parameters;
    p.MediaType(c->codec_type);
    p.CodecID(c->codec_id);
    p.CodecTag(c->codec_tag);
    p.ExtraData(c->extradata, c->extradata_size);
#if ZVMAF_FFMPEG_CODECPAR_SIDE_DATA
    p.Line("Coded Side Data:     %p Size=%d", static_cast<const void*>(c->coded_side_data), c->nb_coded_side_data);
#else
    // FFmpeg 5.1 codec parameters carry no side data.
    p.Line("Coded Side Data:     %p Size=%d", static_cast<const void*>(nullptr), 0);
#endif
    if (c->codec_type == AVMEDIA_TYPE_VIDEO || c->codec_type == AVMEDIA_TYPE_SUBTITLE) {
      PixelFormatLine(p, "Pixel Format:        ", c->format);
      p.Line("Profile:             %d", c->profile);
      p.Line("Level:               %d", c->level);
      p.Line("Picture W x H:       %d X %d", c->width, c->height);
      p.AspectRatios(c->width, c->height, c->sample_aspect_ratio);
      p.FieldOrder(c->field_order);
      p.Line("AVColor:             P=%s T=%s S=%s R=%s L=%s", OrNull(ffmpeg.av_color_primaries_name(c->color_primaries)),
             OrNull(ffmpeg.av_color_transfer_name(c->color_trc)), OrNull(ffmpeg.av_color_space_name(c->color_space)),
             OrNull(ffmpeg.av_color_range_name(c->color_range)), OrNull(ffmpeg.av_chroma_location_name(c->chroma_location)));
      p.Line("Video Delay:         %d", c->video_delay);
    } else if (c->codec_type == AVMEDIA_TYPE_AUDIO) {
      SampleFormatLine(p, "Sample Format:       ", c->format);
      p.Line("Profile:             %d", c->profile);
      p.Line("Level:               %d", c->level);
      p.Line("Channels:            %d", c->ch_layout.nb_channels);
      p.Line("Sample Rate:         %d Hz", c->sample_rate);
      p.Line("Channel Layout Desc: %s", AVChannelLayoutDescription(c->ch_layout).c_str());
      p.Line("Frame Size:          %d", c->frame_size);
      p.Line("Block Align:         %d", c->block_align);
      p.Line("initial_padding:     %d", c->initial_padding);
      p.Line("trailing_padding:    %d", c->trailing_padding);
      p.Line("seek_preroll:        %d", c->seek_preroll);
    }
    p.Line("Bitrate:             %lld bps", static_cast<long long>(c->bit_rate));
    p.Line("Bits/Coded Sample:   %d", c->bits_per_coded_sample);
    p.Line("Bits Per Raw Sample: %d", c->bits_per_raw_sample);
  }
  return p.Finish(suffix);
}

void PrintAVCodec(FILE* stream, const AVCodec* codec, const char* prefix, const char* lineStart, const char* suffix) {
  Printer printer(stream, lineStart);
  Begin(printer, prefix, "AVCodec [%p]", codec);
  if (codec != nullptr) {
    PrintCodecLines(printer, codec);
  }
  (void)printer.Finish(suffix);
}

int PrintAVCodecContext(FILE* stream, const AVCodecContext* context, const char* prefix, const char* lineStart,
                        const char* suffix) {
  Printer p(stream, lineStart);
  Begin(p, prefix, "AVCodecContext [%p]", context);
  if (context != nullptr) {
    const AVCodecContext* c = context;
    p.MediaType(c->codec_type);
    if (c->av_class != nullptr && !String::IsEmpty(c->av_class->class_name)) {
      p.Line("Log Class Name:      %s", c->av_class->class_name);
    }
    p.CodecID(c->codec_id);
    p.CodecTag(c->codec_tag);
    p.Line("Codec:               %p", static_cast<const void*>(c->codec));
    if (c->codec != nullptr) {
      std::fputs(p.LineStart(), p.Stream());
      PrintAVCodec(p.Stream(), c->codec, nullptr, p.LineStart(), nullptr);
    }
    if (c->codec_type == AVMEDIA_TYPE_VIDEO || c->codec_type == AVMEDIA_TYPE_SUBTITLE) {
      PrintVideoContextLines(p, c);
    } else if (c->codec_type == AVMEDIA_TYPE_AUDIO) {
      PrintAudioContextLines(p, c);
    }
    PrintCommonContextLines(p, c);
  }
  return p.Finish(suffix);
}

}  // namespace Private
}  // namespace FFMPEG
}  // namespace zvmaf
