// Conversions between the engine's value types and FFmpeg's: pixel formats (one fixed table,
// a bijection between the two columns) in both directions and for whole lists, the best
// pixel format of a list, audio sample formats with the host's byte order and their planar
// or interleaved layout, rationals, a few channel-layout tests, and the field type of a
// decoded frame. A value without a counterpart prints "FIXME" and gives the neutral value;
// callers decide whether that is an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zvmaf/common/zvmaf_common_proto_fwd.h"
#include "zvmaf/common/zvmaf_quotient.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_libav.h"
#include "zvmaf/media/zvmaf_media_proto_fwd.h"

// The pixel formats that both sides name alike, in table order. Those FFmpeg added after
// 5.1 are rows only where the headers have them.
#if LIBAVUTIL_VERSION_MAJOR >= 59
#define ZVMAF_PIXEL_FORMAT_LAVU59_(X, name) X(name)
#else
#define ZVMAF_PIXEL_FORMAT_LAVU59_(X, name)
#endif
#define ZVMAF_FFMPEG_PIXEL_FORMATS(X) \
  X(YUV410P) \
  X(YUV411P) \
  X(YUV420P) \
  X(NV12) \
  X(NV21) \
  X(NV16) \
  X(NV24) \
  X(NV42) \
  X(YUV422P) \
  X(P016BE) \
  X(P016LE) \
  X(P010BE) \
  X(P010LE) \
  X(YUV440P) \
  X(YUV444P) \
  X(YUVA420P) \
  X(YUVA422P) \
  X(YUVA444P) \
  X(YUVJ411P) \
  X(YUVJ420P) \
  X(YUVJ422P) \
  X(YUVJ440P) \
  X(YUVJ444P) \
  X(YUV420P9BE) \
  X(YUV420P9LE) \
  X(YUV420P10BE) \
  X(YUV420P10LE) \
  X(YUV420P12BE) \
  X(YUV420P12LE) \
  X(YUV420P14BE) \
  X(YUV420P14LE) \
  X(YUV420P16BE) \
  X(YUV420P16LE) \
  X(YUV422P9BE) \
  X(YUV422P9LE) \
  X(YUV422P10BE) \
  X(YUV422P10LE) \
  X(YUV422P12BE) \
  X(YUV422P12LE) \
  X(YUV422P14BE) \
  X(YUV422P14LE) \
  X(YUV422P16BE) \
  X(YUV422P16LE) \
  X(YUV440P10BE) \
  X(YUV440P10LE) \
  X(YUV440P12BE) \
  X(YUV440P12LE) \
  X(YUV444P9BE) \
  X(YUV444P9LE) \
  X(YUV444P10BE) \
  X(YUV444P10LE) \
  X(YUV444P12BE) \
  X(YUV444P12LE) \
  X(YUV444P14BE) \
  X(YUV444P14LE) \
  X(YUV444P16BE) \
  X(YUV444P16LE) \
  X(YUVA420P9BE) \
  X(YUVA420P9LE) \
  X(YUVA422P9BE) \
  X(YUVA422P9LE) \
  X(YUVA444P9BE) \
  X(YUVA444P9LE) \
  X(YUVA420P10BE) \
  X(YUVA420P10LE) \
  X(YUVA422P10BE) \
  X(YUVA422P10LE) \
  X(YUVA444P10BE) \
  X(YUVA444P10LE) \
  X(YUVA422P12BE) \
  X(YUVA422P12LE) \
  X(YUVA444P12BE) \
  X(YUVA444P12LE) \
  X(YUVA420P16BE) \
  X(YUVA420P16LE) \
  X(YUVA422P16BE) \
  X(YUVA422P16LE) \
  X(YUVA444P16BE) \
  X(YUVA444P16LE) \
  X(GBRP) \
  X(GBRP9BE) \
  X(GBRP9LE) \
  X(GBRP10BE) \
  X(GBRP10LE) \
  X(GBRP12BE) \
  X(GBRP12LE) \
  X(GBRP14BE) \
  X(GBRP14LE) \
  X(GBRP16BE) \
  X(GBRP16LE) \
  X(GBRPF32BE) \
  X(GBRPF32LE) \
  X(GBRAP) \
  X(GBRAP10BE) \
  X(GBRAP10LE) \
  X(GBRAP12BE) \
  X(GBRAP12LE) \
  ZVMAF_PIXEL_FORMAT_LAVU59_(X, GBRAP14BE) \
  ZVMAF_PIXEL_FORMAT_LAVU59_(X, GBRAP14LE) \
  X(GBRAP16BE) \
  X(GBRAP16LE) \
  X(GBRAPF32BE) \
  X(GBRAPF32LE) \
  X(UYYVYY411) \
  X(Y210BE) \
  X(Y210LE) \
  X(YUYV422) \
  X(UYVY422) \
  ZVMAF_PIXEL_FORMAT_LAVU59_(X, Y212BE) \
  ZVMAF_PIXEL_FORMAT_LAVU59_(X, Y212LE) \
  X(NV20BE) \
  X(NV20LE) \
  ZVMAF_PIXEL_FORMAT_LAVU59_(X, VUYA) \
  ZVMAF_PIXEL_FORMAT_LAVU59_(X, VUYX) \
  ZVMAF_PIXEL_FORMAT_LAVU59_(X, XV30BE) \
  ZVMAF_PIXEL_FORMAT_LAVU59_(X, XV30LE) \
  ZVMAF_PIXEL_FORMAT_LAVU59_(X, XV36BE) \
  ZVMAF_PIXEL_FORMAT_LAVU59_(X, XV36LE) \
  X(AYUV64BE) \
  X(AYUV64LE) \
  X(XYZ12BE) \
  X(XYZ12LE) \
  ZVMAF_PIXEL_FORMAT_LAVU59_(X, P012BE) \
  ZVMAF_PIXEL_FORMAT_LAVU59_(X, P012LE) \
  X(P210BE) \
  X(P210LE) \
  ZVMAF_PIXEL_FORMAT_LAVU59_(X, P212BE) \
  ZVMAF_PIXEL_FORMAT_LAVU59_(X, P212LE) \
  X(P216BE) \
  X(P216LE) \
  X(P410BE) \
  X(P410LE) \
  ZVMAF_PIXEL_FORMAT_LAVU59_(X, P412BE) \
  ZVMAF_PIXEL_FORMAT_LAVU59_(X, P412LE) \
  X(P416BE) \
  X(P416LE) \
  X(BGR4) \
  X(RGB4) \
  X(BGR8) \
  X(RGB8) \
  X(BGR444BE) \
  X(BGR444LE) \
  X(RGB444BE) \
  X(RGB444LE) \
  X(BGR555BE) \
  X(BGR555LE) \
  X(BGR565BE) \
  X(BGR565LE) \
  X(RGB565BE) \
  X(RGB565LE) \
  X(RGB555BE) \
  X(RGB555LE) \
  X(BGR24) \
  X(RGB24) \
  X(0RGB) \
  X(RGB0) \
  X(0BGR) \
  X(BGR0) \
  X(ARGB) \
  X(RGBA) \
  X(ABGR) \
  X(BGRA) \
  X(X2RGB10BE) \
  X(X2RGB10LE) \
  X(X2BGR10BE) \
  X(X2BGR10LE) \
  X(BGR48BE) \
  X(BGR48LE) \
  X(RGB48BE) \
  X(RGB48LE) \
  X(BGRA64BE) \
  X(BGRA64LE) \
  X(RGBA64BE) \
  X(RGBA64LE) \
  X(PAL8) \
  X(BAYER_BGGR8) \
  X(BAYER_RGGB8) \
  X(BAYER_GBRG8) \
  X(BAYER_GRBG8) \
  X(BAYER_BGGR16LE) \
  X(BAYER_BGGR16BE) \
  X(BAYER_RGGB16LE) \
  X(BAYER_RGGB16BE) \
  X(BAYER_GBRG16LE) \
  X(BAYER_GBRG16BE) \
  X(BAYER_GRBG16LE) \
  X(BAYER_GRBG16BE) \
  ZVMAF_PIXEL_FORMAT_LAVU59_(X, RGBAF16BE) \
  ZVMAF_PIXEL_FORMAT_LAVU59_(X, RGBAF16LE) \
  ZVMAF_PIXEL_FORMAT_LAVU59_(X, RGBF32BE) \
  ZVMAF_PIXEL_FORMAT_LAVU59_(X, RGBF32LE) \
  ZVMAF_PIXEL_FORMAT_LAVU59_(X, RGBAF32BE) \
  ZVMAF_PIXEL_FORMAT_LAVU59_(X, RGBAF32LE) \
  X(MONOBLACK) \
  X(MONOWHITE) \
  X(GRAY8) \
  X(GRAY9BE) \
  X(GRAY9LE) \
  X(GRAY10BE) \
  X(GRAY10LE) \
  X(GRAY12BE) \
  X(GRAY12LE) \
  X(GRAY14BE) \
  X(GRAY14LE) \
  X(GRAY16BE) \
  X(GRAY16LE) \
  X(YA8) \
  X(YA16BE) \
  X(YA16LE) \
  X(VAAPI) \
  X(VDPAU) \
  X(QSV) \
  X(MMAL) \
  X(DXVA2_VLD) \
  X(D3D11VA_VLD) \
  X(VIDEOTOOLBOX) \
  X(CUDA) \
  X(D3D11) \
  ZVMAF_PIXEL_FORMAT_LAVU59_(X, D3D12) \
  X(MEDIACODEC) \
  X(DRM_PRIME) \
  X(OPENCL) \
  X(VULKAN)

namespace zvmaf {
namespace FFMPEG {
namespace Private {

struct PixelFormatRow {
  int32_t ffmpeg;
  ::zvmaf::media::proto::PixelFormat engine;
};

// The table: AV_PIX_FMT_NONE with PIXEL_FORMAT_UNSET first, then one row per common name.
const PixelFormatRow* GetPixelFormatTable(size_t& count);

::zvmaf::media::proto::PixelFormat ConvertFFMPEGPixelFormatActual(int32_t format);
enum AVPixelFormat ConvertPixelFormatActual(int32_t format);
// Each entry of an FFmpeg list (ended by AV_PIX_FMT_NONE) goes to `converted` as its engine
// value or, without one, to `unconverted` as it is. A null list leaves both empty.
void ConvertFFMPEGPixelFormatList(std::vector<int32_t>& converted, std::vector<int32_t>& unconverted,
                                  const enum AVPixelFormat* list);
void ConvertFFMPEGPixelFormatList(std::vector<int32_t>& converted, const enum AVPixelFormat* list);
bool PixelFormatListContains(int32_t value, const enum AVPixelFormat* list);
// The source when the list holds it, otherwise the format FFmpeg judges least lossy.
enum AVPixelFormat FindBestPixelFormat(enum AVPixelFormat source, const enum AVPixelFormat* list);

// Planar and packed FFmpeg formats give the same engine format in host byte order.
::zvmaf::proto::ByteOrder ConvertFFMPEGAudioSampleFormat(int32_t format);
// The planar FFmpeg format for BUFFER_LAYOUT_PLANAR, the packed one for any other layout.
enum AVSampleFormat ConvertAudioSampleFormat(int32_t byteOrder, int32_t bufferLayout);
::zvmaf::media::proto::BufferLayout AVSampleFormatToBufferLayout(int32_t format);
bool IsHostByteOrder(int32_t byteOrder);

void SetAVRational(AVRational& out, int32_t numerator, int32_t denominator);
void QuotientToAVRational(AVRational& out, const Quotient& quotient);
void QuotientToAVRationalInverse(AVRational& out, const Quotient& quotient);
void AVRationalToQuotient(Quotient& out, const AVRational& rational);
void AVRationalToQuotientInverse(Quotient& out, const AVRational& rational);
// -1, 0 or 1 as FFmpeg's av_cmp_q orders them, INT_MIN for an undefined comparison; with
// `exactFirst` identical parts compare 0 first (0/0 among them).
int CompareAVRational(const AVRational& a, const AVRational& b, bool exactFirst);
double AVRationalToDouble(const AVRational& rational);

void ClearChannelLayout(AVChannelLayout& layout);
void ClearChannelLayout(AVChannelLayout* layout);
void UninitChannelLayout(AVChannelLayout& layout);
void UninitChannelLayout(AVChannelLayout* layout);
int ChannelLayoutChannels(const AVChannelLayout& layout);
int ChannelLayoutChannelsOrDefault(const AVChannelLayout* layout);
bool ChannelLayoutIsValid(const AVChannelLayout& layout);
bool ChannelLayoutHasChannels(const AVChannelLayout& layout);
bool ChannelLayoutsEqual(const AVChannelLayout& a, const AVChannelLayout& b);
bool CopyChannelLayoutAndCompare(AVChannelLayout& destination, const AVChannelLayout& source);
// Two integer pairs (sample rate and format, say) and two layouts; the layouts are compared
// only when the pairs agree.
bool AudioFormatsEqual(int x1, int y1, const AVChannelLayout& layout1, int x2, int y2,
                       const AVChannelLayout& layout2);

::zvmaf::media::proto::FieldType GetFrameFieldType(const AVFrame* frame);
bool FrameIsInterlaced(const AVFrame* frame);
bool FrameIsTopFieldFirst(const AVFrame* frame);

}  // namespace Private
}  // namespace FFMPEG
}  // namespace zvmaf
