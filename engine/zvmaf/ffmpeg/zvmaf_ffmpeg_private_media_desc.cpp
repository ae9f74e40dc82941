/*
 * Translates between the engine's media types and FFmpeg's codec ids and media types, in both
 * directions. Towards FFmpeg, ConvertSampleType looks at the kind of sample and hands its type
 * fields to the ConvertMediaDesc overload for that kind, while SampleTypeToAVMediaType gives the
 * stream's media type. Back from FFmpeg, GetTypeInfo clears a MediaTypeInfo and lets one helper
 * per media type fill it from the codec id and, for video and audio, the codec tag. The two
 * directions are kept by hand in separate switches and tables, except for subtitles, whose way
 * back searches the forward conversion. FFmpeg often has one id for several engine types, so a
 * round trip may return a related type instead of the first one. Nothing is shared between calls
 * but constant tables.
 */
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_media_desc.h"

#include "common/zvmaf_common.pb.h"
#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_names.h"

namespace zvmaf {
namespace FFMPEG {
namespace Private {

namespace {

namespace mp = ::zvmaf::media::proto;
namespace cp = ::zvmaf::proto;

// A FourCC as FFmpeg keeps codec tags: the first character in the lowest byte.
constexpr uint32_t Tag(const char (&text)[5]) {
  // Each character goes through uint8_t first, because a plain char may be signed and a negative
  // one would smear ones over the higher bytes. Tag("VP60") is 0x56, 0x50, 0x36, 0x30 from the
  // lowest byte up, so 0x30365056. The parameter type takes exactly four characters and the
  // terminator, and constexpr lets the result serve as a case label.
  return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}

// A mapping with a caveat: the value is right in spirit but the subtype was not understood.
// Reported as the conversion's own line.
enum AVCodecID ReportedUncertainCodecID(enum AVCodecID value) {
  ZVMAF_ERROR_PRINTF_IN("ConvertMediaDesc", "FIXME\n");
  // The value comes back unchanged, so the caller cannot tell a fallback from an exact match; the
  // printed line is the only trace.
  return value;
}

}  // namespace

// Checks that the mark set at construction is still there, which shows up an object whose memory
// was overwritten during its life.
MediaTypeInfo::~MediaTypeInfo() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

// Resets by assigning a freshly built object, so a field added to the class later is reset to its
// default here without a change to this method.
void MediaTypeInfo::Clear() {
  // The mark is carried across the assignment. Otherwise the fresh object's good mark would
  // replace a damaged one, and the check in the destructor could no longer notice the damage.
  const uint32_t magic = magic_;
  *this = MediaTypeInfo();
  magic_ = magic;
}

// The type picks the codec, and the subtype counts only for the families that FFmpeg splits into
// several ids. A subtype that the family does not know still gives the family's fallback id, with
// an error line: H263 with H263P gives AV_CODEC_ID_H263P, H263 with a VP6 subtype gives
// AV_CODEC_ID_H263 and the line. Types whose case returns at once ignore the subtype silently.
enum AVCodecID ConvertMediaDesc(mp::VideoType videoType, mp::VideoSubType videoSubType) {
  switch (videoType) {
    case mp::VIDEO_TYPE_AVS:
    case mp::VIDEO_TYPE_AVS2:
    case mp::VIDEO_TYPE_AVS3: return AV_CODEC_ID_AVS;
    case mp::VIDEO_TYPE_BINK: return AV_CODEC_ID_BINKVIDEO;
    case mp::VIDEO_TYPE_CINEPAK: return AV_CODEC_ID_CINEPAK;
    case mp::VIDEO_TYPE_DIRAC: return AV_CODEC_ID_DIRAC;
    case mp::VIDEO_TYPE_DV: return AV_CODEC_ID_DVVIDEO;
    case mp::VIDEO_TYPE_FLV1: return AV_CODEC_ID_FLV1;
    case mp::VIDEO_TYPE_H261: return AV_CODEC_ID_H261;
    // H.262 and MPEG-2 video are the same standard, hence the shared id. GetVideoTypeInfo turns
    // that id into VIDEO_TYPE_MPEG2, so H262 does not survive a round trip.
    case mp::VIDEO_TYPE_H262: return AV_CODEC_ID_MPEG2VIDEO;
    case mp::VIDEO_TYPE_H263:
      // An unset subtype means the plain codec and is no reason for a report; only a subtype that
      // is set and not listed here reaches the last return.
      if (videoSubType == mp::VIDEO_SUBTYPE_UNSET) return AV_CODEC_ID_H263;
      if (videoSubType == mp::VIDEO_SUBTYPE_H263I) return AV_CODEC_ID_H263I;
      if (videoSubType == mp::VIDEO_SUBTYPE_H263P) return AV_CODEC_ID_H263P;
      return ReportedUncertainCodecID(AV_CODEC_ID_H263);
    case mp::VIDEO_TYPE_H264: return AV_CODEC_ID_H264;
    case mp::VIDEO_TYPE_HEVC: return AV_CODEC_ID_HEVC;
    case mp::VIDEO_TYPE_INDEO:
      // Indeo has no plain form here: an unset subtype matches none of the tests and ends at
      // INDEO2 with the error line, unlike H263 or VP6, where unset is accepted.
      if (videoSubType == mp::VIDEO_SUBTYPE_INDEO1 || videoSubType == mp::VIDEO_SUBTYPE_INDEO2) {
        return AV_CODEC_ID_INDEO2;
      }
      if (videoSubType == mp::VIDEO_SUBTYPE_INDEO3) return AV_CODEC_ID_INDEO3;
      if (videoSubType == mp::VIDEO_SUBTYPE_INDEO4) return AV_CODEC_ID_INDEO4;
      if (videoSubType == mp::VIDEO_SUBTYPE_INDEO5) return AV_CODEC_ID_INDEO5;
      return ReportedUncertainCodecID(AV_CODEC_ID_INDEO2);
    case mp::VIDEO_TYPE_JPEG2000: return AV_CODEC_ID_JPEG2000;
    case mp::VIDEO_TYPE_MJPEG:
      if (videoSubType == mp::VIDEO_SUBTYPE_UNSET) return AV_CODEC_ID_MJPEG;
      if (videoSubType == mp::VIDEO_SUBTYPE_MJPEGB) return AV_CODEC_ID_MJPEGB;
      return ReportedUncertainCodecID(AV_CODEC_ID_MJPEG);
    case mp::VIDEO_TYPE_MPEG1: return AV_CODEC_ID_MPEG1VIDEO;
    case mp::VIDEO_TYPE_MPEG2:
      if (videoSubType == mp::VIDEO_SUBTYPE_UNSET) return AV_CODEC_ID_MPEG2VIDEO;
      return ReportedUncertainCodecID(AV_CODEC_ID_MPEG2VIDEO);
    case mp::VIDEO_TYPE_MPEG4: return AV_CODEC_ID_MPEG4;
    case mp::VIDEO_TYPE_MSMPEG4:
      // Unset is taken as version 1 without a report; the same id for an unknown subtype comes
      // with one.
      if (videoSubType == mp::VIDEO_SUBTYPE_UNSET || videoSubType == mp::VIDEO_SUBTYPE_MSMPEG4V1) {
        return AV_CODEC_ID_MSMPEG4V1;
      }
      if (videoSubType == mp::VIDEO_SUBTYPE_MSMPEG4V2) return AV_CODEC_ID_MSMPEG4V2;
      if (videoSubType == mp::VIDEO_SUBTYPE_MSMPEG4V3) return AV_CODEC_ID_MSMPEG4V3;
      return ReportedUncertainCodecID(AV_CODEC_ID_MSMPEG4V1);
    case mp::VIDEO_TYPE_MXPEG: return AV_CODEC_ID_MXPEG;
    case mp::VIDEO_TYPE_PRORES: return AV_CODEC_ID_PRORES;
    case mp::VIDEO_TYPE_SMACKER: return AV_CODEC_ID_SMACKVIDEO;
    case mp::VIDEO_TYPE_SNOW: return AV_CODEC_ID_SNOW;
    case mp::VIDEO_TYPE_THEORA: return AV_CODEC_ID_THEORA;
    case mp::VIDEO_TYPE_VC1: return AV_CODEC_ID_VC1;
    case mp::VIDEO_TYPE_VP3: return AV_CODEC_ID_VP3;
    case mp::VIDEO_TYPE_VP5: return AV_CODEC_ID_VP5;
    case mp::VIDEO_TYPE_VP6:
      // FFmpeg has separate ids for the VP6 variants with alpha and for Flash, so the subtype must
      // be passed on for them. A subtype outside these falls back to the plain id with the error
      // line.
      if (videoSubType == mp::VIDEO_SUBTYPE_UNSET) return AV_CODEC_ID_VP6;
      if (videoSubType == mp::VIDEO_SUBTYPE_VP6A) return AV_CODEC_ID_VP6A;
      if (videoSubType == mp::VIDEO_SUBTYPE_VP6F) return AV_CODEC_ID_VP6F;
      return ReportedUncertainCodecID(AV_CODEC_ID_VP6);
    case mp::VIDEO_TYPE_VP8: return AV_CODEC_ID_VP8;
    case mp::VIDEO_TYPE_VP9: return AV_CODEC_ID_VP9;
    case mp::VIDEO_TYPE_WMV1: return AV_CODEC_ID_WMV1;
    case mp::VIDEO_TYPE_WMV2: return AV_CODEC_ID_WMV2;
    case mp::VIDEO_TYPE_WMV3: return AV_CODEC_ID_WMV3;
    case mp::VIDEO_TYPE_AV1: return AV_CODEC_ID_AV1;
    case mp::VIDEO_TYPE_DAALA: return AV_CODEC_ID_DAALA;
    case mp::VIDEO_TYPE_FFV1: return AV_CODEC_ID_FFV1;
#if LIBAVCODEC_VERSION_MAJOR >= 61
    // The choice is made by the preprocessor, since naming an id that the library's headers lack
    // would not compile. The older branch returns NONE directly and so prints no error line. The
    // EVC row in GetVideoTypeInfo sits behind the same condition; change both together.
    case mp::VIDEO_TYPE_EVC: return AV_CODEC_ID_EVC;
#else
    // FFmpeg 5.1 has no EVC codec.
    case mp::VIDEO_TYPE_EVC: return AV_CODEC_ID_NONE;
#endif
    case mp::VIDEO_TYPE_VVC: return AV_CODEC_ID_VVC;
    case mp::VIDEO_TYPE_IMM5: return AV_CODEC_ID_IMM5;
    case mp::VIDEO_TYPE_RAW: return AV_CODEC_ID_RAWVIDEO;
    // Also takes numbers that are no enumerator at all, which can arrive because ConvertSampleType
    // casts the descriptor's fields without checking them.
    default: break;
  }
  return ReportedUncertainCodecID(AV_CODEC_ID_NONE);
}

// The sample format is read for LPCM only; the other types are settled by type and subtype.
// Families differ in how they take an unset subtype: GSM and G722 accept it as the plain codec,
// while ADPCM, AMR, ATRAC and WMA have no plain form and answer with a fallback id and the error
// line.
enum AVCodecID ConvertMediaDesc(mp::AudioType audioType, mp::AudioSubType audioSubType, cp::ByteOrder sampleFormat) {
  switch (audioType) {
    case mp::AUDIO_TYPE_AC3: return AV_CODEC_ID_AC3;
    case mp::AUDIO_TYPE_ADPCM:
      // The subtype is required, because these ADPCM variants are different codecs to FFmpeg.
      // Unset or unknown ends at IMA WAV with a report.
      if (audioSubType == mp::AUDIO_SUBTYPE_ADPCM_IMA_SMJPEG) return AV_CODEC_ID_ADPCM_IMA_SMJPEG;
      if (audioSubType == mp::AUDIO_SUBTYPE_ADPCM_IMA_WAV) return AV_CODEC_ID_ADPCM_IMA_WAV;
      if (audioSubType == mp::AUDIO_SUBTYPE_ADPCM_MS) return AV_CODEC_ID_ADPCM_MS;
      return ReportedUncertainCodecID(AV_CODEC_ID_ADPCM_IMA_WAV);
    case mp::AUDIO_TYPE_ALAC: return AV_CODEC_ID_ALAC;
    case mp::AUDIO_TYPE_AMR:
      if (audioSubType == mp::AUDIO_SUBTYPE_AMR_NB) return AV_CODEC_ID_AMR_NB;
      if (audioSubType == mp::AUDIO_SUBTYPE_AMR_WB) return AV_CODEC_ID_AMR_WB;
      return ReportedUncertainCodecID(AV_CODEC_ID_AMR_NB);
    case mp::AUDIO_TYPE_APE: return AV_CODEC_ID_APE;
    case mp::AUDIO_TYPE_ATRAC:
      if (audioSubType == mp::AUDIO_SUBTYPE_ATRAC1) return AV_CODEC_ID_ATRAC1;
      if (audioSubType == mp::AUDIO_SUBTYPE_ATRAC3) return AV_CODEC_ID_ATRAC3;
      if (audioSubType == mp::AUDIO_SUBTYPE_ATRAC3P) return AV_CODEC_ID_ATRAC3P;
      return ReportedUncertainCodecID(AV_CODEC_ID_ATRAC1);
    case mp::AUDIO_TYPE_BINK:
      if (audioSubType == mp::AUDIO_SUBTYPE_BINK_DCT) return AV_CODEC_ID_BINKAUDIO_DCT;
      if (audioSubType == mp::AUDIO_SUBTYPE_BINK_RDFT) return AV_CODEC_ID_BINKAUDIO_RDFT;
      return ReportedUncertainCodecID(AV_CODEC_ID_BINKAUDIO_DCT);
    case mp::AUDIO_TYPE_CELT: return AV_CODEC_ID_CELT;
    case mp::AUDIO_TYPE_COOK: return AV_CODEC_ID_COOK;
    case mp::AUDIO_TYPE_DTS: return AV_CODEC_ID_DTS;
    case mp::AUDIO_TYPE_EAC3: return AV_CODEC_ID_EAC3;
    case mp::AUDIO_TYPE_FLAC: return AV_CODEC_ID_FLAC;
    case mp::AUDIO_TYPE_G711:
      // G711 and PPCM reach the same two FFmpeg ids. GetAudioTypeInfo answers with PPCM for both,
      // so code that compares types after a round trip must not expect G711 back.
      if (audioSubType == mp::AUDIO_SUBTYPE_G711_ALAW) return AV_CODEC_ID_PCM_ALAW;
      if (audioSubType == mp::AUDIO_SUBTYPE_G711_ULAW) return AV_CODEC_ID_PCM_MULAW;
      return ReportedUncertainCodecID(AV_CODEC_ID_PCM_ALAW);
    case mp::AUDIO_TYPE_G722:
      if (audioSubType == mp::AUDIO_SUBTYPE_UNSET) return AV_CODEC_ID_ADPCM_G722;
      return ReportedUncertainCodecID(AV_CODEC_ID_ADPCM_G722);
    case mp::AUDIO_TYPE_G723:
      // The id is the same either way; the test only decides whether the error line is printed. An
      // unset subtype counts as uncertain here, unlike for G722, G726 and G729.
      if (audioSubType == mp::AUDIO_SUBTYPE_G7231) return AV_CODEC_ID_G723_1;
      return ReportedUncertainCodecID(AV_CODEC_ID_G723_1);
    case mp::AUDIO_TYPE_G726:
      if (audioSubType == mp::AUDIO_SUBTYPE_UNSET) return AV_CODEC_ID_ADPCM_G726;
      return ReportedUncertainCodecID(AV_CODEC_ID_ADPCM_G726);
    case mp::AUDIO_TYPE_G729:
      if (audioSubType == mp::AUDIO_SUBTYPE_UNSET) return AV_CODEC_ID_G729;
      return ReportedUncertainCodecID(AV_CODEC_ID_G729);
    case mp::AUDIO_TYPE_GSM:
      if (audioSubType == mp::AUDIO_SUBTYPE_UNSET) return AV_CODEC_ID_GSM;
      if (audioSubType == mp::AUDIO_SUBTYPE_GSM_MS) return AV_CODEC_ID_GSM_MS;
      return ReportedUncertainCodecID(AV_CODEC_ID_GSM);
    case mp::AUDIO_TYPE_ILBC: return AV_CODEC_ID_ILBC;
    case mp::AUDIO_TYPE_LPCM:
      // FFmpeg keeps no separate sample format for raw PCM: width, signedness and byte order are
      // all part of the codec id. BYTE_ORDER_S24BE must therefore become AV_CODEC_ID_PCM_S24BE,
      // and a wrong choice would make the decoder misread every sample.
      switch (sampleFormat) {
        case cp::BYTE_ORDER_S8: return AV_CODEC_ID_PCM_S8;
        case cp::BYTE_ORDER_U8: return AV_CODEC_ID_PCM_U8;
        case cp::BYTE_ORDER_S16LE: return AV_CODEC_ID_PCM_S16LE;
        case cp::BYTE_ORDER_U16LE: return AV_CODEC_ID_PCM_U16LE;
        case cp::BYTE_ORDER_S16BE: return AV_CODEC_ID_PCM_S16BE;
        case cp::BYTE_ORDER_U16BE: return AV_CODEC_ID_PCM_U16BE;
        case cp::BYTE_ORDER_S24LE: return AV_CODEC_ID_PCM_S24LE;
        case cp::BYTE_ORDER_U24LE: return AV_CODEC_ID_PCM_U24LE;
        case cp::BYTE_ORDER_S24BE: return AV_CODEC_ID_PCM_S24BE;
        case cp::BYTE_ORDER_U24BE: return AV_CODEC_ID_PCM_U24BE;
        case cp::BYTE_ORDER_S32LE: return AV_CODEC_ID_PCM_S32LE;
        case cp::BYTE_ORDER_U32LE: return AV_CODEC_ID_PCM_U32LE;
        case cp::BYTE_ORDER_S32BE: return AV_CODEC_ID_PCM_S32BE;
        case cp::BYTE_ORDER_U32BE: return AV_CODEC_ID_PCM_U32BE;
        case cp::BYTE_ORDER_F32LE: return AV_CODEC_ID_PCM_F32LE;
        case cp::BYTE_ORDER_F32BE: return AV_CODEC_ID_PCM_F32BE;
        case cp::BYTE_ORDER_F64LE: return AV_CODEC_ID_PCM_F64LE;
        case cp::BYTE_ORDER_F64BE: return AV_CODEC_ID_PCM_F64BE;
        // This break leaves only the inner switch and lands on the report below, which assumes
        // signed 16-bit little endian for a format that is unset or unknown.
        default: break;
      }
      return ReportedUncertainCodecID(AV_CODEC_ID_PCM_S16LE);
    case mp::AUDIO_TYPE_MPEG1_LAYER1: return AV_CODEC_ID_MP1;
    case mp::AUDIO_TYPE_MPEG1_LAYER2: return AV_CODEC_ID_MP2;
    case mp::AUDIO_TYPE_MPEG1_LAYER3: return AV_CODEC_ID_MP3;
    // ADTS, ADIF and raw AAC share one FFmpeg id, and so do the MPEG-2 and MPEG-4 forms. The
    // framing is lost in the id: on the way back AV_CODEC_ID_AAC is always described as
    // MPEG4_AAC_ADTS, even if it began as raw AAC.
    case mp::AUDIO_TYPE_MPEG2_AAC_ADTS:
    case mp::AUDIO_TYPE_MPEG2_AAC_RAW:
    case mp::AUDIO_TYPE_MPEG2_AAC_ADIF:
    case mp::AUDIO_TYPE_MPEG4_AAC_ADTS:
    case mp::AUDIO_TYPE_MPEG4_AAC_RAW:
    case mp::AUDIO_TYPE_MPEG4_AAC_ADIF: return AV_CODEC_ID_AAC;
    // LATM and LOAS have their own id in FFmpeg, because the AAC configuration travels inside the
    // stream and another decoder unpacks it. The way back gives MPEG4_AAC_LATM for all four.
    case mp::AUDIO_TYPE_MPEG2_AAC_LATM:
    case mp::AUDIO_TYPE_MPEG2_AAC_LOAS:
    case mp::AUDIO_TYPE_MPEG4_AAC_LATM:
    case mp::AUDIO_TYPE_MPEG4_AAC_LOAS: return AV_CODEC_ID_AAC_LATM;
    case mp::AUDIO_TYPE_MPEG4_ALS: return AV_CODEC_ID_MP4ALS;
    case mp::AUDIO_TYPE_MUSEPACK:
      if (audioSubType == mp::AUDIO_SUBTYPE_MUSEPACK7) return AV_CODEC_ID_MUSEPACK7;
      if (audioSubType == mp::AUDIO_SUBTYPE_MUSEPACK8) return AV_CODEC_ID_MUSEPACK8;
      return ReportedUncertainCodecID(AV_CODEC_ID_MUSEPACK7);
    case mp::AUDIO_TYPE_NELLYMOSER: return AV_CODEC_ID_NELLYMOSER;
    case mp::AUDIO_TYPE_OPUS: return AV_CODEC_ID_OPUS;
    case mp::AUDIO_TYPE_PPCM:
      // Unset is not accepted: without a subtype the result is A-law with the error line.
      if (audioSubType == mp::AUDIO_SUBTYPE_PPCM_ALAW) return AV_CODEC_ID_PCM_ALAW;
      if (audioSubType == mp::AUDIO_SUBTYPE_PPCM_MULAW) return AV_CODEC_ID_PCM_MULAW;
      if (audioSubType == mp::AUDIO_SUBTYPE_PPCM_BLURAY) return AV_CODEC_ID_PCM_BLURAY;
      if (audioSubType == mp::AUDIO_SUBTYPE_PPCM_DVD) return AV_CODEC_ID_PCM_DVD;
      if (audioSubType == mp::AUDIO_SUBTYPE_PPCM_LXF) return AV_CODEC_ID_PCM_LXF;
      return ReportedUncertainCodecID(AV_CODEC_ID_PCM_ALAW);
    case mp::AUDIO_TYPE_QCELP: return AV_CODEC_ID_QCELP;
    case mp::AUDIO_TYPE_REALAUDIO:
      if (audioSubType == mp::AUDIO_SUBTYPE_REALAUDIO_144) return AV_CODEC_ID_RA_144;
      if (audioSubType == mp::AUDIO_SUBTYPE_REALAUDIO_288) return AV_CODEC_ID_RA_288;
      return ReportedUncertainCodecID(AV_CODEC_ID_RA_144);
    case mp::AUDIO_TYPE_SHORTEN: return AV_CODEC_ID_SHORTEN;
    case mp::AUDIO_TYPE_SMACKER: return AV_CODEC_ID_SMACKAUDIO;
    case mp::AUDIO_TYPE_SPEEX: return AV_CODEC_ID_SPEEX;
    case mp::AUDIO_TYPE_TRUEHD: return AV_CODEC_ID_TRUEHD;
    case mp::AUDIO_TYPE_TTA: return AV_CODEC_ID_TTA;
    case mp::AUDIO_TYPE_TWINVQ: return AV_CODEC_ID_TWINVQ;
    case mp::AUDIO_TYPE_VORBIS: return AV_CODEC_ID_VORBIS;
    case mp::AUDIO_TYPE_WAVPACK: return AV_CODEC_ID_WAVPACK;
    case mp::AUDIO_TYPE_WMA:
      // The WMA generations are separate codecs with separate ids, so the subtype has to be right;
      // unset gives WMAV1 and the error line.
      if (audioSubType == mp::AUDIO_SUBTYPE_WMAV1) return AV_CODEC_ID_WMAV1;
      if (audioSubType == mp::AUDIO_SUBTYPE_WMAV2) return AV_CODEC_ID_WMAV2;
      if (audioSubType == mp::AUDIO_SUBTYPE_WMAPRO) return AV_CODEC_ID_WMAPRO;
      if (audioSubType == mp::AUDIO_SUBTYPE_WMALOSSLESS) return AV_CODEC_ID_WMALOSSLESS;
      if (audioSubType == mp::AUDIO_SUBTYPE_WMAVOICE) return AV_CODEC_ID_WMAVOICE;
      return ReportedUncertainCodecID(AV_CODEC_ID_WMAV1);
    default: break;
  }
  // Audio without a counterpart is not reported (unlike the other kinds): the decoders
  // log it themselves.
  return AV_CODEC_ID_NONE;
}

// The subtype does not matter to FFmpeg, so the parameter has no name. GetSubtitleTypeInfo calls
// this function for one type after another to find the way back, so a case added here works in
// both directions. Two types with the same id would both come back as the one with the lower enum
// value. A type left without a case must go on the skip list there.
enum AVCodecID ConvertMediaDesc(mp::SubtitleType subtitleType, mp::SubtitleSubType /*subtitleSubType*/) {
  switch (subtitleType) {
    case mp::SUBTITLE_TYPE_DIVX: return AV_CODEC_ID_XSUB;
    case mp::SUBTITLE_TYPE_DVB: return AV_CODEC_ID_DVB_SUBTITLE;
    case mp::SUBTITLE_TYPE_DVBTT: return AV_CODEC_ID_DVB_TELETEXT;
    case mp::SUBTITLE_TYPE_DVD: return AV_CODEC_ID_DVD_SUBTITLE;
    case mp::SUBTITLE_TYPE_EIA_608: return AV_CODEC_ID_EIA_608;
    case mp::SUBTITLE_TYPE_HDMV_PGS: return AV_CODEC_ID_HDMV_PGS_SUBTITLE;
    case mp::SUBTITLE_TYPE_JACOSUB: return AV_CODEC_ID_JACOSUB;
    case mp::SUBTITLE_TYPE_MICRODVD: return AV_CODEC_ID_MICRODVD;
    case mp::SUBTITLE_TYPE_MOVT: return AV_CODEC_ID_MOV_TEXT;
    case mp::SUBTITLE_TYPE_REALTEXT: return AV_CODEC_ID_REALTEXT;
    case mp::SUBTITLE_TYPE_SAMI: return AV_CODEC_ID_SAMI;
    case mp::SUBTITLE_TYPE_SSA: return AV_CODEC_ID_SSA;
    case mp::SUBTITLE_TYPE_SRT: return AV_CODEC_ID_SRT;
    case mp::SUBTITLE_TYPE_SUBRIP: return AV_CODEC_ID_SUBRIP;
    case mp::SUBTITLE_TYPE_SUBVIEWER: return AV_CODEC_ID_SUBVIEWER;
    case mp::SUBTITLE_TYPE_TEXT: return AV_CODEC_ID_TEXT;
    case mp::SUBTITLE_TYPE_VPLAYER: return AV_CODEC_ID_VPLAYER;
    case mp::SUBTITLE_TYPE_WEBVTT: return AV_CODEC_ID_WEBVTT;
    case mp::SUBTITLE_TYPE_ASS: return AV_CODEC_ID_ASS;
    case mp::SUBTITLE_TYPE_PJS: return AV_CODEC_ID_PJS;
    default: break;
  }
  return ReportedUncertainCodecID(AV_CODEC_ID_NONE);
}

// The subtype is ignored. Still images use ordinary codec ids in FFmpeg, some of them shared with
// video: a JPEG goes to the MJPEG codec, and JPEG2000 has the same id as VIDEO_TYPE_JPEG2000. The
// id alone therefore does not say whether the source was an image or a video.
enum AVCodecID ConvertMediaDesc(mp::ImageType imageType, mp::ImageSubType /*imageSubType*/) {
  switch (imageType) {
    case mp::IMAGE_TYPE_BMP: return AV_CODEC_ID_BMP;
    case mp::IMAGE_TYPE_GIF: return AV_CODEC_ID_GIF;
    case mp::IMAGE_TYPE_JPEG: return AV_CODEC_ID_MJPEG;
    case mp::IMAGE_TYPE_JPEG2000: return AV_CODEC_ID_JPEG2000;
    case mp::IMAGE_TYPE_JPEGLS: return AV_CODEC_ID_JPEGLS;
    case mp::IMAGE_TYPE_LJPEG: return AV_CODEC_ID_LJPEG;
    case mp::IMAGE_TYPE_PAM: return AV_CODEC_ID_PAM;
    case mp::IMAGE_TYPE_PBM: return AV_CODEC_ID_PBM;
    case mp::IMAGE_TYPE_PCX: return AV_CODEC_ID_PCX;
    case mp::IMAGE_TYPE_PGM: return AV_CODEC_ID_PGM;
    case mp::IMAGE_TYPE_PNG: return AV_CODEC_ID_PNG;
    case mp::IMAGE_TYPE_PPM: return AV_CODEC_ID_PPM;
    case mp::IMAGE_TYPE_TIFF: return AV_CODEC_ID_TIFF;
    case mp::IMAGE_TYPE_WEBP: return AV_CODEC_ID_WEBP;
    default: break;
  }
  return ReportedUncertainCodecID(AV_CODEC_ID_NONE);
}

// KLV is the one data type with a codec of its own; synchronous and asynchronous KLV share the id,
// so the difference has to travel outside it.
enum AVCodecID ConvertMediaDesc(mp::DataType dataType, mp::DataSubType /*dataSubType*/) {
  switch (dataType) {
    case mp::DATA_TYPE_KLV: return AV_CODEC_ID_SMPTE_KLV;
    // These types are known to have no codec, so NONE is the expected answer and prints nothing.
    // They are listed to keep them apart from values this switch does not know, which end at the
    // report.
    case mp::DATA_TYPE_UNSET:
    case mp::DATA_TYPE_APP:
    case mp::DATA_TYPE_ATTACHMENT:
    case mp::DATA_TYPE_PRIVATE:
    case mp::DATA_TYPE_RESERVED: return AV_CODEC_ID_NONE;
    default: break;
  }
  return ReportedUncertainCodecID(AV_CODEC_ID_NONE);
}

// The overloads differ by enum type, so the cast on the first argument is what selects the table:
// a cast to the wrong enum would still compile and would look the number up in another kind's
// switch. NONE can mean a null descriptor, a missing audio part, or a type without a codec.
enum AVCodecID ConvertSampleType(const media::Sample::Desc* desc) {
  if (desc == nullptr) {
    return AV_CODEC_ID_NONE;
  }
  switch (desc->GetSampleType()) {
    case mp::SAMPLE_TYPE_AUDIO_CES: {
      const media::AudioSampleDesc* audio = desc->GetAudioSampleDesc();
      // An audio sample may come without its audio part. The test must come before the three reads
      // below; NONE is returned here without an error line.
      if (audio == nullptr) {
        return AV_CODEC_ID_NONE;
      }
      return ConvertMediaDesc(static_cast<mp::AudioType>(audio->GetAudioType()),
                              static_cast<mp::AudioSubType>(audio->GetAudioSubType()),
                              static_cast<cp::ByteOrder>(audio->GetSampleFormat()));
    }
    case mp::SAMPLE_TYPE_VIDEO_CES:
      return ConvertMediaDesc(static_cast<mp::VideoType>(desc->GetVideoType()),
                              static_cast<mp::VideoSubType>(desc->GetVideoSubType()));
    case mp::SAMPLE_TYPE_IMAGE_CES:
      return ConvertMediaDesc(static_cast<mp::ImageType>(desc->GetImageType()),
                              static_cast<mp::ImageSubType>(desc->GetImageSubType()));
    case mp::SAMPLE_TYPE_SUBTITLE_CES:
      return ConvertMediaDesc(static_cast<mp::SubtitleType>(desc->GetSubtitleType()),
                              static_cast<mp::SubtitleSubType>(desc->GetSubtitleSubType()));
    case mp::SAMPLE_TYPE_DATA_CES:
      return ConvertMediaDesc(static_cast<mp::DataType>(desc->GetDataType()),
                              static_cast<mp::DataSubType>(desc->GetDataSubType()));
    default:
      break;
  }
  // Reached only by sample kinds other than the five above. Failures inside a known kind are left
  // to the overloads, so one problem does not print two lines.
  ZVMAF_ERROR_PRINTF("FIX ME!\n");
  return AV_CODEC_ID_NONE;
}

// For callers that hold a reference; the null branch of the pointer form cannot apply here.
enum AVCodecID ConvertSampleType(const media::Sample::Desc& desc) { return ConvertSampleType(&desc); }

// Gives the media type a stream of these samples has in FFmpeg. Only data samples need a look at a
// second field; the other kinds follow from the sample type alone.
enum AVMediaType SampleTypeToAVMediaType(const media::Sample::Desc& desc) {
  switch (desc.GetSampleType()) {
    case mp::SAMPLE_TYPE_AUDIO_CES: return AVMEDIA_TYPE_AUDIO;
    // FFmpeg has no media type for images and carries them in video streams. GetTypeInfo describes
    // such a stream as video, so the image kind is not restored on the way back.
    case mp::SAMPLE_TYPE_VIDEO_CES:
    case mp::SAMPLE_TYPE_IMAGE_CES: return AVMEDIA_TYPE_VIDEO;
    case mp::SAMPLE_TYPE_SUBTITLE_CES: return AVMEDIA_TYPE_SUBTITLE;
    case mp::SAMPLE_TYPE_DATA_CES:
      if (desc.GetDataType() == mp::DATA_TYPE_ATTACHMENT) return AVMEDIA_TYPE_ATTACHMENT;
      // KLV is not one of FFmpeg's own media types; the cast carries an extra value through its
      // enum. A switch over FFmpeg's enumerators will not catch it, while GetTypeInfo has a case
      // for it and reads it as synchronous KLV.
      if (desc.GetDataType() == mp::DATA_TYPE_KLV) return static_cast<enum AVMediaType>(AVMEDIA_TYPE_KLV);
      return AVMEDIA_TYPE_DATA;
    default: break;
  }
  // Unlike the codec conversion, an unhandled sample type is not reported here.
  return AVMEDIA_TYPE_UNKNOWN;
}

// A null descriptor gives the same answer as an unhandled sample type, so a caller that must tell
// them apart has to test the pointer itself.
enum AVMediaType SampleTypeToAVMediaType(const media::Sample::Desc* desc) {
  return desc != nullptr ? SampleTypeToAVMediaType(*desc) : AVMEDIA_TYPE_UNKNOWN;
}

namespace {

// Start of each helper that fills a MediaTypeInfo, so that no field from an earlier stream is left
// beside the new ones. The kind is set after Clear, which would wipe it.
void ResetFor(MediaTypeInfo& info, mp::SampleType sampleType) {
  info.Clear();
  info.sampleType_ = sampleType;
}

// Works in two passes: the codec tag sets a first guess, then the codec id replaces the type and,
// if its row has one, the subtype. With tag VP61 and AV_CODEC_ID_VP6 the result is VP6 with
// subtype VP61, since that row leaves the subtype alone; with AV_CODEC_ID_VP6F the row's VP6F
// wins. False means that the id has no row; the sample type and the guess from the tag then stay
// in info.
bool GetVideoTypeInfo(MediaTypeInfo& info, enum AVCodecID codecID, uint32_t codecTag) {
  ResetFor(info, mp::SAMPLE_TYPE_VIDEO_CES);
  // The comparison is exact, upper and lower case included. A tag that is not listed is no error;
  // the codec id then decides alone.
  switch (codecTag) {
    case Tag("VP40"): info.videoType_ = mp::VIDEO_TYPE_VP4; break;
    case Tag("VP60"): info.videoType_ = mp::VIDEO_TYPE_VP6; break;
    case Tag("VP61"):
      info.videoType_ = mp::VIDEO_TYPE_VP6;
      info.videoSubType_ = mp::VIDEO_SUBTYPE_VP61;
      break;
    case Tag("VP70"): info.videoType_ = mp::VIDEO_TYPE_VP7; break;
    default: break;
  }
  struct Row {
    enum AVCodecID codecID;
    mp::VideoType type;
    mp::VideoSubType subType;
  };
  // Searched from the top until the id matches. An unset subtype in a row means "do not touch",
  // not "clear it". An id without a row makes GetTypeInfo fail for that stream, so a codec added
  // to the forward conversion needs a row here as well.
  static constexpr Row kRows[] = {
      {AV_CODEC_ID_MPEG1VIDEO, mp::VIDEO_TYPE_MPEG1, mp::VIDEO_SUBTYPE_UNSET},
      {AV_CODEC_ID_MPEG2VIDEO, mp::VIDEO_TYPE_MPEG2, mp::VIDEO_SUBTYPE_UNSET},
      {AV_CODEC_ID_H261, mp::VIDEO_TYPE_H261, mp::VIDEO_SUBTYPE_UNSET},
      {AV_CODEC_ID_H263, mp::VIDEO_TYPE_H263, mp::VIDEO_SUBTYPE_UNSET},
      {AV_CODEC_ID_H263I, mp::VIDEO_TYPE_H263, mp::VIDEO_SUBTYPE_H263I},
      {AV_CODEC_ID_H263P, mp::VIDEO_TYPE_H263, mp::VIDEO_SUBTYPE_H263P},
      {AV_CODEC_ID_MJPEG, mp::VIDEO_TYPE_MJPEG, mp::VIDEO_SUBTYPE_UNSET},
      {AV_CODEC_ID_MJPEGB, mp::VIDEO_TYPE_MJPEG, mp::VIDEO_SUBTYPE_MJPEGB},
      {AV_CODEC_ID_MPEG4, mp::VIDEO_TYPE_MPEG4, mp::VIDEO_SUBTYPE_UNSET},
      {AV_CODEC_ID_RAWVIDEO, mp::VIDEO_TYPE_RAW, mp::VIDEO_SUBTYPE_UNSET},
      {AV_CODEC_ID_MSMPEG4V1, mp::VIDEO_TYPE_MSMPEG4, mp::VIDEO_SUBTYPE_MSMPEG4V1},
      {AV_CODEC_ID_MSMPEG4V2, mp::VIDEO_TYPE_MSMPEG4, mp::VIDEO_SUBTYPE_MSMPEG4V2},
      {AV_CODEC_ID_MSMPEG4V3, mp::VIDEO_TYPE_MSMPEG4, mp::VIDEO_SUBTYPE_MSMPEG4V3},
      {AV_CODEC_ID_WMV1, mp::VIDEO_TYPE_WMV1, mp::VIDEO_SUBTYPE_UNSET},
      {AV_CODEC_ID_WMV2, mp::VIDEO_TYPE_WMV2, mp::VIDEO_SUBTYPE_UNSET},
      {AV_CODEC_ID_WMV3, mp::VIDEO_TYPE_WMV3, mp::VIDEO_SUBTYPE_UNSET},
      {AV_CODEC_ID_FLV1, mp::VIDEO_TYPE_FLV1, mp::VIDEO_SUBTYPE_UNSET},
      {AV_CODEC_ID_DVVIDEO, mp::VIDEO_TYPE_DV, mp::VIDEO_SUBTYPE_UNSET},
      {AV_CODEC_ID_H264, mp::VIDEO_TYPE_H264, mp::VIDEO_SUBTYPE_UNSET},
      {AV_CODEC_ID_HEVC, mp::VIDEO_TYPE_HEVC, mp::VIDEO_SUBTYPE_UNSET},
      {AV_CODEC_ID_VVC, mp::VIDEO_TYPE_VVC, mp::VIDEO_SUBTYPE_UNSET},
#if LIBAVCODEC_VERSION_MAJOR >= 61
      {AV_CODEC_ID_EVC, mp::VIDEO_TYPE_EVC, mp::VIDEO_SUBTYPE_UNSET},
#endif
      {AV_CODEC_ID_AV1, mp::VIDEO_TYPE_AV1, mp::VIDEO_SUBTYPE_UNSET},
      {AV_CODEC_ID_VP3, mp::VIDEO_TYPE_VP3, mp::VIDEO_SUBTYPE_UNSET},
      {AV_CODEC_ID_VP5, mp::VIDEO_TYPE_VP5, mp::VIDEO_SUBTYPE_UNSET},
      {AV_CODEC_ID_VP6, mp::VIDEO_TYPE_VP6, mp::VIDEO_SUBTYPE_UNSET},
      {AV_CODEC_ID_VP6A, mp::VIDEO_TYPE_VP6, mp::VIDEO_SUBTYPE_VP6A},
      {AV_CODEC_ID_VP6F, mp::VIDEO_TYPE_VP6, mp::VIDEO_SUBTYPE_VP6F},
      {AV_CODEC_ID_VP8, mp::VIDEO_TYPE_VP8, mp::VIDEO_SUBTYPE_UNSET},
      {AV_CODEC_ID_VP9, mp::VIDEO_TYPE_VP9, mp::VIDEO_SUBTYPE_UNSET},
      {AV_CODEC_ID_THEORA, mp::VIDEO_TYPE_THEORA, mp::VIDEO_SUBTYPE_UNSET},
      {AV_CODEC_ID_FFV1, mp::VIDEO_TYPE_FFV1, mp::VIDEO_SUBTYPE_UNSET},
      {AV_CODEC_ID_CINEPAK, mp::VIDEO_TYPE_CINEPAK, mp::VIDEO_SUBTYPE_UNSET},
      {AV_CODEC_ID_VC1, mp::VIDEO_TYPE_VC1, mp::VIDEO_SUBTYPE_UNSET},
      {AV_CODEC_ID_AVS, mp::VIDEO_TYPE_AVS, mp::VIDEO_SUBTYPE_UNSET},
      {AV_CODEC_ID_AVS2, mp::VIDEO_TYPE_AVS2, mp::VIDEO_SUBTYPE_UNSET},
      {AV_CODEC_ID_AVS3, mp::VIDEO_TYPE_AVS3, mp::VIDEO_SUBTYPE_UNSET},
      {AV_CODEC_ID_SMACKVIDEO, mp::VIDEO_TYPE_SMACKER, mp::VIDEO_SUBTYPE_UNSET},
      {AV_CODEC_ID_JPEG2000, mp::VIDEO_TYPE_JPEG2000, mp::VIDEO_SUBTYPE_UNSET},
      {AV_CODEC_ID_DIRAC, mp::VIDEO_TYPE_DIRAC, mp::VIDEO_SUBTYPE_UNSET},
      {AV_CODEC_ID_BINKVIDEO, mp::VIDEO_TYPE_BINK, mp::VIDEO_SUBTYPE_UNSET},
      {AV_CODEC_ID_SNOW, mp::VIDEO_TYPE_SNOW, mp::VIDEO_SUBTYPE_UNSET},
      {AV_CODEC_ID_DAALA, mp::VIDEO_TYPE_DAALA, mp::VIDEO_SUBTYPE_UNSET},
      {AV_CODEC_ID_IMM5, mp::VIDEO_TYPE_IMM5, mp::VIDEO_SUBTYPE_UNSET},
  };
  // No codec id is not a failure: the caller learns that it is video, and a known tag may still
  // have supplied the type. The test comes before the search, which would find no row and report
  // an error.
  if (codecID == AV_CODEC_ID_NONE) {
    return true;
  }
  for (const Row& row : kRows) {
    if (row.codecID != codecID) {
      continue;
    }
    // The id outranks the tag: with tag VP70 and AV_CODEC_ID_H264 the type ends as H264.
    info.videoType_ = row.type;
    // A subtype the tag set survives a codec id that has none of its own.
    if (row.subType != mp::VIDEO_SUBTYPE_UNSET) {
      info.videoSubType_ = row.subType;
    }
    // FFmpeg has one id for all MPEG-4 part 2 video, so only the tag can tell DivX versions and
    // Xvid apart. DX50 and DX51 both give MPEG4_DIVX5; an unlisted tag leaves the subtype unset.
    // The way to FFmpeg does not read these subtypes and gives AV_CODEC_ID_MPEG4 for all of them.
    if (codecID == AV_CODEC_ID_MPEG4) {
      switch (codecTag) {
        case Tag("DIVX"): info.videoSubType_ = mp::VIDEO_SUBTYPE_MPEG4_DIVX; break;
        case Tag("DX30"): info.videoSubType_ = mp::VIDEO_SUBTYPE_MPEG4_DIVX3; break;
        case Tag("DX40"): info.videoSubType_ = mp::VIDEO_SUBTYPE_MPEG4_DIVX4; break;
        case Tag("DX50"):
        case Tag("DX51"): info.videoSubType_ = mp::VIDEO_SUBTYPE_MPEG4_DIVX5; break;
        case Tag("DX60"):
        case Tag("DX61"): info.videoSubType_ = mp::VIDEO_SUBTYPE_MPEG4_DIVX6; break;
        case Tag("XVID"): info.videoSubType_ = mp::VIDEO_SUBTYPE_MPEG4_XVID; break;
        default: break;
      }
    }
    return true;
  }
  ZVMAF_ERROR_PRINTF("FIX ME!\n");
  return false;
}

// The tag comes first and settles the matter when it is known, the reverse of the video helper,
// where the id has the last word. Only without a known tag does the codec id count. False means
// that neither was found; info then holds just the sample type.
bool GetAudioTypeInfo(MediaTypeInfo& info, enum AVCodecID codecID, uint32_t codecTag) {
  ResetFor(info, mp::SAMPLE_TYPE_AUDIO_CES);
  struct TagRow {
    uint32_t tag;
    mp::AudioType type;
    mp::AudioSubType subType;
  };
  // Tags are compared as whole numbers, so four-character codes and plain numeric tags can stand
  // in one table. A row here hides the codec id for every stream with that tag.
  static constexpr TagRow kTags[] = {
      {Tag("ac-3"), mp::AUDIO_TYPE_AC3, mp::AUDIO_SUBTYPE_UNSET},
      {Tag("ec-3"), mp::AUDIO_TYPE_AC3, mp::AUDIO_SUBTYPE_UNSET},
      {0x160, mp::AUDIO_TYPE_WMA, mp::AUDIO_SUBTYPE_WMAV1},
      {0x161, mp::AUDIO_TYPE_WMA, mp::AUDIO_SUBTYPE_WMAV2},
      {0x162, mp::AUDIO_TYPE_WMA, mp::AUDIO_SUBTYPE_WMAPRO},
      {0x163, mp::AUDIO_TYPE_WMA, mp::AUDIO_SUBTYPE_WMALOSSLESS},
      {0x6751, mp::AUDIO_TYPE_VORBIS, mp::AUDIO_SUBTYPE_VORBIS3},
      {0x6771, mp::AUDIO_TYPE_VORBIS, mp::AUDIO_SUBTYPE_VORBIS3PLUS},
  };
  for (const TagRow& row : kTags) {
    // A match returns before the id is looked at: tag 0x161 gives WMA with subtype WMAV2 whatever
    // the id is, even one without a row below. The sample format keeps its cleared value.
    if (row.tag == codecTag) {
      info.audioType_ = row.type;
      info.audioSubType_ = row.subType;
      return true;
    }
  }
  struct Row {
    enum AVCodecID codecID;
    mp::AudioType type;
    mp::AudioSubType subType;
    // Carries a value in the LPCM rows only, where it takes apart what FFmpeg packs into the id;
    // it is unset for the rest.
    cp::ByteOrder sampleFormat;
  };
  // One row per codec id. Where several engine types convert to the same id, the row names the one
  // that stands for them all: PPCM for A-law and mu-law, MPEG4_AAC_ADTS for the AAC framings
  // without LATM.
  static constexpr Row kRows[] = {
      {AV_CODEC_ID_PCM_S8, mp::AUDIO_TYPE_LPCM, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_S8},
      {AV_CODEC_ID_PCM_U8, mp::AUDIO_TYPE_LPCM, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_U8},
      {AV_CODEC_ID_PCM_S16LE, mp::AUDIO_TYPE_LPCM, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_S16LE},
      {AV_CODEC_ID_PCM_S16BE, mp::AUDIO_TYPE_LPCM, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_S16BE},
      {AV_CODEC_ID_PCM_U16LE, mp::AUDIO_TYPE_LPCM, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_U16LE},
      {AV_CODEC_ID_PCM_U16BE, mp::AUDIO_TYPE_LPCM, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_U16BE},
      {AV_CODEC_ID_PCM_S24LE, mp::AUDIO_TYPE_LPCM, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_S24LE},
      {AV_CODEC_ID_PCM_S24BE, mp::AUDIO_TYPE_LPCM, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_S24BE},
      {AV_CODEC_ID_PCM_U24LE, mp::AUDIO_TYPE_LPCM, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_U24LE},
      {AV_CODEC_ID_PCM_U24BE, mp::AUDIO_TYPE_LPCM, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_U24BE},
      {AV_CODEC_ID_PCM_S32LE, mp::AUDIO_TYPE_LPCM, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_S32LE},
      {AV_CODEC_ID_PCM_S32BE, mp::AUDIO_TYPE_LPCM, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_S32BE},
      {AV_CODEC_ID_PCM_U32LE, mp::AUDIO_TYPE_LPCM, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_U32LE},
      {AV_CODEC_ID_PCM_U32BE, mp::AUDIO_TYPE_LPCM, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_U32BE},
      {AV_CODEC_ID_PCM_F32LE, mp::AUDIO_TYPE_LPCM, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_F32LE},
      {AV_CODEC_ID_PCM_F32BE, mp::AUDIO_TYPE_LPCM, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_F32BE},
      {AV_CODEC_ID_PCM_F64LE, mp::AUDIO_TYPE_LPCM, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_F64LE},
      {AV_CODEC_ID_PCM_F64BE, mp::AUDIO_TYPE_LPCM, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_F64BE},
      {AV_CODEC_ID_PCM_ALAW, mp::AUDIO_TYPE_PPCM, mp::AUDIO_SUBTYPE_PPCM_ALAW, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_PCM_MULAW, mp::AUDIO_TYPE_PPCM, mp::AUDIO_SUBTYPE_PPCM_MULAW, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_PCM_DVD, mp::AUDIO_TYPE_PPCM, mp::AUDIO_SUBTYPE_PPCM_DVD, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_PCM_BLURAY, mp::AUDIO_TYPE_PPCM, mp::AUDIO_SUBTYPE_PPCM_BLURAY, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_PCM_LXF, mp::AUDIO_TYPE_PPCM, mp::AUDIO_SUBTYPE_PPCM_LXF, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_ADPCM_IMA_WAV, mp::AUDIO_TYPE_ADPCM, mp::AUDIO_SUBTYPE_ADPCM_IMA_WAV, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_ADPCM_IMA_SMJPEG, mp::AUDIO_TYPE_ADPCM, mp::AUDIO_SUBTYPE_ADPCM_IMA_SMJPEG, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_ADPCM_MS, mp::AUDIO_TYPE_ADPCM, mp::AUDIO_SUBTYPE_ADPCM_MS, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_ADPCM_G722, mp::AUDIO_TYPE_G722, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_ADPCM_G726, mp::AUDIO_TYPE_G726, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_G723_1, mp::AUDIO_TYPE_G723, mp::AUDIO_SUBTYPE_G7231, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_G729, mp::AUDIO_TYPE_G729, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_AMR_NB, mp::AUDIO_TYPE_AMR, mp::AUDIO_SUBTYPE_AMR_NB, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_AMR_WB, mp::AUDIO_TYPE_AMR, mp::AUDIO_SUBTYPE_AMR_WB, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_RA_144, mp::AUDIO_TYPE_REALAUDIO, mp::AUDIO_SUBTYPE_REALAUDIO_144, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_RA_288, mp::AUDIO_TYPE_REALAUDIO, mp::AUDIO_SUBTYPE_REALAUDIO_288, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_MP1, mp::AUDIO_TYPE_MPEG1_LAYER1, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_MP2, mp::AUDIO_TYPE_MPEG1_LAYER2, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_MP3, mp::AUDIO_TYPE_MPEG1_LAYER3, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_AAC, mp::AUDIO_TYPE_MPEG4_AAC_ADTS, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_AAC_LATM, mp::AUDIO_TYPE_MPEG4_AAC_LATM, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_MP4ALS, mp::AUDIO_TYPE_MPEG4_ALS, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_AC3, mp::AUDIO_TYPE_AC3, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_EAC3, mp::AUDIO_TYPE_EAC3, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_DTS, mp::AUDIO_TYPE_DTS, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_TRUEHD, mp::AUDIO_TYPE_TRUEHD, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_VORBIS, mp::AUDIO_TYPE_VORBIS, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_OPUS, mp::AUDIO_TYPE_OPUS, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_FLAC, mp::AUDIO_TYPE_FLAC, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_ALAC, mp::AUDIO_TYPE_ALAC, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_APE, mp::AUDIO_TYPE_APE, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_SHORTEN, mp::AUDIO_TYPE_SHORTEN, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_TTA, mp::AUDIO_TYPE_TTA, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_WMAV1, mp::AUDIO_TYPE_WMA, mp::AUDIO_SUBTYPE_WMAV1, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_WMAV2, mp::AUDIO_TYPE_WMA, mp::AUDIO_SUBTYPE_WMAV2, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_WMAPRO, mp::AUDIO_TYPE_WMA, mp::AUDIO_SUBTYPE_WMAPRO, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_WMALOSSLESS, mp::AUDIO_TYPE_WMA, mp::AUDIO_SUBTYPE_WMALOSSLESS, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_WMAVOICE, mp::AUDIO_TYPE_WMA, mp::AUDIO_SUBTYPE_WMAVOICE, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_ATRAC1, mp::AUDIO_TYPE_ATRAC, mp::AUDIO_SUBTYPE_ATRAC1, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_ATRAC3, mp::AUDIO_TYPE_ATRAC, mp::AUDIO_SUBTYPE_ATRAC3, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_ATRAC3P, mp::AUDIO_TYPE_ATRAC, mp::AUDIO_SUBTYPE_ATRAC3P, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_BINKAUDIO_DCT, mp::AUDIO_TYPE_BINK, mp::AUDIO_SUBTYPE_BINK_DCT, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_BINKAUDIO_RDFT, mp::AUDIO_TYPE_BINK, mp::AUDIO_SUBTYPE_BINK_RDFT, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_MUSEPACK7, mp::AUDIO_TYPE_MUSEPACK, mp::AUDIO_SUBTYPE_MUSEPACK7, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_MUSEPACK8, mp::AUDIO_TYPE_MUSEPACK, mp::AUDIO_SUBTYPE_MUSEPACK8, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_GSM, mp::AUDIO_TYPE_GSM, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_GSM_MS, mp::AUDIO_TYPE_GSM, mp::AUDIO_SUBTYPE_GSM_MS, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_COOK, mp::AUDIO_TYPE_COOK, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_CELT, mp::AUDIO_TYPE_CELT, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_ILBC, mp::AUDIO_TYPE_ILBC, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_NELLYMOSER, mp::AUDIO_TYPE_NELLYMOSER, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_QCELP, mp::AUDIO_TYPE_QCELP, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_SPEEX, mp::AUDIO_TYPE_SPEEX, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_TWINVQ, mp::AUDIO_TYPE_TWINVQ, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_WAVPACK, mp::AUDIO_TYPE_WAVPACK, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_UNSET},
      {AV_CODEC_ID_SMACKAUDIO, mp::AUDIO_TYPE_SMACKER, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_UNSET},
  };
  // Comes after the tag search on purpose: a stream without a codec id can still be recognised by
  // its tag. With neither, the answer is audio of unset type, and that counts as success.
  if (codecID == AV_CODEC_ID_NONE) {
    return true;
  }
  for (const Row& row : kRows) {
    if (row.codecID == codecID) {
      info.audioType_ = row.type;
      info.audioSubType_ = row.subType;
      // Needed for the way back: ConvertMediaDesc tells LPCM codecs apart by this field alone.
      // AV_CODEC_ID_PCM_S16BE gives LPCM with S16BE, which converts to the same id again; without
      // the format it would become S16LE with an error line.
      info.audioSampleFormat_ = row.sampleFormat;
      return true;
    }
  }
  ZVMAF_ERROR_PRINTF("FIX ME!\n");
  return false;
}

// Has no table of its own: it converts each engine type to FFmpeg and takes the first whose id
// equals the one wanted. For AV_CODEC_ID_WEBVTT the loop runs until SUBTITLE_TYPE_WEBVTT converts
// to it. The codec tag plays no part, and the subtype stays unset. False, with only the sample
// type set, when no type converts to the id.
bool GetSubtitleTypeInfo(MediaTypeInfo& info, enum AVCodecID codecID) {
  ResetFor(info, mp::SAMPLE_TYPE_SUBTITLE_CES);
  if (codecID == AV_CODEC_ID_NONE) {
    return true;
  }
  // Every subtitle type that converts to FFmpeg comes back from its codec id.
  for (int type = mp::SubtitleType_MIN; type <= mp::SubtitleType_MAX; ++type) {
    // Protobuf enum numbers may have gaps, so a number between MIN and MAX need not be a value of
    // the enum.
    if (!mp::SubtitleType_IsValid(type)) {
      continue;
    }
    const mp::SubtitleType subtitleType = static_cast<mp::SubtitleType>(type);
    switch (subtitleType) {
      // This list has to match the types without a case in the subtitle conversion. If a new type
      // is missing from both, each lookup that passes its number prints an error line, even when
      // it goes on to find the right type. The continue belongs to the for loop, not to the
      // switch.
      case mp::SUBTITLE_TYPE_UNSET:
      case mp::SUBTITLE_TYPE_CC:
      case mp::SUBTITLE_TYPE_EIA_708:
      case mp::SUBTITLE_TYPE_SUBVIEWER1:
        continue;  // no counterpart: the conversion would print its FIXME line
      default:
        break;
    }
    if (ConvertMediaDesc(subtitleType, mp::SUBTITLE_SUBTYPE_UNSET) == codecID) {
      info.subtitleType_ = subtitleType;
      return true;
    }
  }
  ZVMAF_ERROR_PRINTF("FIX ME!\n");
  return false;
}

// Data streams cannot fail: an id other than KLV becomes the type the caller names in `otherwise`.
// The subtype is left unset, since the id does not say whether KLV is synchronous; GetTypeInfo
// adds that from the media type.
void SetDataTypeInfo(MediaTypeInfo& info, enum AVCodecID codecID, mp::DataType otherwise) {
  ResetFor(info, mp::SAMPLE_TYPE_DATA_CES);
  info.dataType_ = codecID == AV_CODEC_ID_SMPTE_KLV ? mp::DATA_TYPE_KLV : otherwise;
}

}  // namespace

// The media type is a plain integer because it may hold AVMEDIA_TYPE_KLV, which lies outside
// FFmpeg's enum. False comes only from video, audio and subtitle streams whose codec has no engine
// type; data, attachment and even unsupported media types give true. What info held before is lost
// in every case.
bool GetTypeInfo(MediaTypeInfo& info, int32_t mediaType, enum AVCodecID codecID, uint32_t codecTag) {
  info.Clear();
  switch (mediaType) {
    // Succeeds with everything cleared, the sample type included, so a true result does not
    // promise that a kind is set.
    case AVMEDIA_TYPE_UNKNOWN:
      return true;
    case AVMEDIA_TYPE_VIDEO:
      return GetVideoTypeInfo(info, codecID, codecTag);
    case AVMEDIA_TYPE_AUDIO:
      return GetAudioTypeInfo(info, codecID, codecTag);
    case AVMEDIA_TYPE_SUBTITLE:
      return GetSubtitleTypeInfo(info, codecID);
    case AVMEDIA_TYPE_DATA:
      // For data, the media type decides how KLV is timed: AV_CODEC_ID_SMPTE_KLV in an ordinary
      // data stream is asynchronous, and the same id under AVMEDIA_TYPE_KLV is synchronous. The
      // subtype must be set after SetDataTypeInfo, which clears info first.
      SetDataTypeInfo(info, codecID, mp::DATA_TYPE_PRIVATE);
      if (info.dataType_ == mp::DATA_TYPE_KLV) {
        info.dataSubType_ = mp::DATA_SUBTYPE_KLV_ASYNC;
      }
      return true;
    case AVMEDIA_TYPE_ATTACHMENT:
      // An attachment is described as such unless its id is KLV, which wins here too; no KLV
      // subtype is set in that case.
      SetDataTypeInfo(info, codecID, mp::DATA_TYPE_ATTACHMENT);
      return true;
    case AVMEDIA_TYPE_KLV:
      // The media type alone does not make the stream KLV. If the codec id does not agree, it is
      // described as private data without a subtype.
      SetDataTypeInfo(info, codecID, mp::DATA_TYPE_PRIVATE);
      if (info.dataType_ == mp::DATA_TYPE_KLV) {
        info.dataSubType_ = mp::DATA_SUBTYPE_KLV_SYNC;
      }
      return true;
    default:
      break;
  }
  ZVMAF_ERROR_PRINTF("FIXME: UnKnown/UnSupported Media Type '%s'.\n", AVMediaTypeToString(mediaType));
  // After the report the stream is still described, as private data or as KLV if the id says so,
  // and the result is true. A caller that stops on false therefore carries on with a stream of an
  // unsupported kind.
  SetDataTypeInfo(info, codecID, mp::DATA_TYPE_PRIVATE);
  return true;
}

}  // namespace Private
}  // namespace FFMPEG
}  // namespace zvmaf
