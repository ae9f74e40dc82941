/*
 * Translates pixel formats, sample formats, rationals, channel layouts and field types between the
 * engine and FFmpeg. Both pixel-format directions and the list conversion scan one constant table,
 * so a format added there works everywhere at once. Sample formats go through switches that depend
 * on the host's byte order or on the wanted buffer layout. Choosing a best pixel format and
 * checking, comparing, copying or releasing a channel layout call through the `ffmpeg` table, so
 * the start-up must have filled it first.
 */
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_convert.h"

#include <climits>

#include "common/zvmaf_common.pb.h"
#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_byte_order.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"

namespace zvmaf {
namespace FFMPEG {
namespace Private {

namespace {

namespace mp = ::zvmaf::media::proto;
namespace cp = ::zvmaf::proto;

// Each name in the list is pasted into both enums: X(NV12) becomes {AV_PIX_FMT_NV12,
// mp::PIXEL_FORMAT_NV12}. A name that either side lacks therefore fails to compile.
constexpr PixelFormatRow kPixelFormatTable[] = {
    {AV_PIX_FMT_NONE, mp::PIXEL_FORMAT_UNSET},
#define ZVMAF_PIXEL_FORMAT_ROW_(name) {AV_PIX_FMT_##name, mp::PIXEL_FORMAT_##name},
    ZVMAF_FFMPEG_PIXEL_FORMATS(ZVMAF_PIXEL_FORMAT_ROW_)
#undef ZVMAF_PIXEL_FORMAT_ROW_
};

// Linear scan. AV_PIX_FMT_NONE finds the first row, so a null result means an unlisted format, not
// "no format".
const PixelFormatRow* FindByFFmpeg(int32_t format) {
  for (const PixelFormatRow& row : kPixelFormatTable) {
    if (row.ffmpeg == format) {
      return &row;
    }
  }
  return nullptr;
}

const PixelFormatRow* FindByEngine(int32_t format) {
  for (const PixelFormatRow& row : kPixelFormatTable) {
    if (static_cast<int32_t>(row.engine) == format) {
      return &row;
    }
  }
  return nullptr;
}

}  // namespace

// The count includes the leading NONE/UNSET row. The rows are static and stay valid for the life
// of the process.
const PixelFormatRow* GetPixelFormatTable(size_t& count) {
  count = sizeof(kPixelFormatTable) / sizeof(kPixelFormatTable[0]);
  return kPixelFormatTable;
}

// AV_PIX_FMT_NONE becomes UNSET silently through its own row; the message is printed just for
// values without a row.
mp::PixelFormat ConvertFFMPEGPixelFormatActual(int32_t format) {
  const PixelFormatRow* row = FindByFFmpeg(format);
  if (row == nullptr) {
    ZVMAF_ERROR_PRINTF("FIXME\n");
    return mp::PIXEL_FORMAT_UNSET;
  }
  return row->engine;
}

enum AVPixelFormat ConvertPixelFormatActual(int32_t format) {
  const PixelFormatRow* row = FindByEngine(format);
  if (row == nullptr) {
    ZVMAF_ERROR_PRINTF("FIXME\n");
    return AV_PIX_FMT_NONE;
  }
  return static_cast<enum AVPixelFormat>(row->ffmpeg);
}

// Both vectors are emptied before the null check, so results of an earlier call never survive.
// List order is kept within each vector.
void ConvertFFMPEGPixelFormatList(std::vector<int32_t>& converted, std::vector<int32_t>& unconverted,
                                  const enum AVPixelFormat* list) {
  converted.clear();
  unconverted.clear();
  if (list == nullptr) {
    return;
  }
  for (const enum AVPixelFormat* entry = list; *entry != AV_PIX_FMT_NONE; ++entry) {
    const PixelFormatRow* row = FindByFFmpeg(*entry);
    if (row != nullptr && row->engine != mp::PIXEL_FORMAT_UNSET) {
      converted.push_back(row->engine);
    } else {
      unconverted.push_back(*entry);
    }
  }
}

void ConvertFFMPEGPixelFormatList(std::vector<int32_t>& converted, const enum AVPixelFormat* list) {
  std::vector<int32_t> unconverted;
  ConvertFFMPEGPixelFormatList(converted, unconverted, list);
}

// The value -1 ends the list, so it is refused up front and never counts as contained.
bool PixelFormatListContains(int32_t value, const enum AVPixelFormat* list) {
  if (list == nullptr || value == -1) {
    return false;
  }
  for (const enum AVPixelFormat* entry = list; *entry != -1; ++entry) {
    if (*entry == value) {
      return true;
    }
  }
  return false;
}

// An exact match anywhere in the list wins over the pairwise choice, even after candidates have
// been compared. A null or empty list, or a NONE source, gives AV_PIX_FMT_NONE.
enum AVPixelFormat FindBestPixelFormat(enum AVPixelFormat source, const enum AVPixelFormat* list) {
  if (list == nullptr || source == AV_PIX_FMT_NONE || list[0] == AV_PIX_FMT_NONE) {
    return AV_PIX_FMT_NONE;
  }
  if (list[0] == source) {
    return source;
  }
  enum AVPixelFormat candidate = list[0];
  for (const enum AVPixelFormat* entry = list + 1; *entry != AV_PIX_FMT_NONE; ++entry) {
    if (*entry == source) {
      return source;
    }
    if (candidate == AV_PIX_FMT_NONE) {
      // The previous pairing found nothing better: start again from this entry.
      candidate = *entry;
      continue;
    }
    // FFmpeg reads this variable as a mask of losses to ignore and then writes the resulting
    // losses into it. It must restart at 0 for each pair, or the losses of one pairing would be
    // overlooked in the next. The 0 before it tells FFmpeg not to count lost alpha.
    int loss = 0;
    candidate = ffmpeg.av_find_best_pix_fmt_of_2(candidate, *entry, source, 0, &loss);
  }
  return candidate;
}

// FFmpeg's sample formats are in native byte order, so the host decides the suffix:
// AV_SAMPLE_FMT_S16P gives S16LE on a little-endian host and S16BE on a big-endian one. Formats
// without a case, such as AV_SAMPLE_FMT_S64, give BYTE_ORDER_UNSET.
cp::ByteOrder ConvertFFMPEGAudioSampleFormat(int32_t format) {
  const cp::EndianByteOrder hostByteOrder = Compat::GetHostEndianByteOrder();
  if (!(hostByteOrder == ::zvmaf::proto::ENDIAN_BYTE_ORDER_BIG ||
        hostByteOrder == ::zvmaf::proto::ENDIAN_BYTE_ORDER_LITTLE)) {
    ZVMAF_ASSERT_FAILED(
        "hostByteOrder == ::zvmaf::ENDIAN_BYTE_ORDER_BIG || hostByteOrder == ::zvmaf::ENDIAN_BYTE_ORDER_LITTLE");
  }
  const bool little = hostByteOrder == cp::ENDIAN_BYTE_ORDER_LITTLE;
  switch (format) {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_U8P:
      return cp::BYTE_ORDER_U8;
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P:
      return little ? cp::BYTE_ORDER_S16LE : cp::BYTE_ORDER_S16BE;
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S32P:
      return little ? cp::BYTE_ORDER_S32LE : cp::BYTE_ORDER_S32BE;
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_FLTP:
      return little ? cp::BYTE_ORDER_F32LE : cp::BYTE_ORDER_F32BE;
    case AV_SAMPLE_FMT_DBL:
    case AV_SAMPLE_FMT_DBLP:
      return little ? cp::BYTE_ORDER_F64LE : cp::BYTE_ORDER_F64BE;
    default:
      break;
  }
  ZVMAF_ERROR_PRINTF("FIXME\n");
  return cp::BYTE_ORDER_UNSET;
}

// The endianness is dropped, because FFmpeg has no sample format for foreign byte order: S16LE and
// S16BE both give S16. Whether samples need swapping is a separate question, answered by
// IsHostByteOrder.
enum AVSampleFormat ConvertAudioSampleFormat(int32_t byteOrder, int32_t bufferLayout) {
  const bool planar = bufferLayout == mp::BUFFER_LAYOUT_PLANAR;
  switch (byteOrder) {
    case cp::BYTE_ORDER_U8:
      return planar ? AV_SAMPLE_FMT_U8P : AV_SAMPLE_FMT_U8;
    case cp::BYTE_ORDER_S16LE:
    case cp::BYTE_ORDER_S16BE:
      return planar ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S16;
    case cp::BYTE_ORDER_S32LE:
    case cp::BYTE_ORDER_S32BE:
      return planar ? AV_SAMPLE_FMT_S32P : AV_SAMPLE_FMT_S32;
    case cp::BYTE_ORDER_F32LE:
    case cp::BYTE_ORDER_F32BE:
      return planar ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_FLT;
    case cp::BYTE_ORDER_F64LE:
    case cp::BYTE_ORDER_F64BE:
      return planar ? AV_SAMPLE_FMT_DBLP : AV_SAMPLE_FMT_DBL;
    default:
      break;
  }
  ZVMAF_ERROR_PRINTF("FIXME\n");
  return AV_SAMPLE_FMT_NONE;
}

// Relies on FFmpeg's enum order: U8 to DBL are 0 to 4, U8P to DBLP are 5 to 9. NONE (-1) and the
// 64-bit integer formats, which come after DBLP, fall outside both ranges and give UNSET.
mp::BufferLayout AVSampleFormatToBufferLayout(int32_t format) {
  if (format >= AV_SAMPLE_FMT_U8 && format <= AV_SAMPLE_FMT_DBL) {
    return mp::BUFFER_LAYOUT_INTERLEAVED;
  }
  if (format >= AV_SAMPLE_FMT_U8P && format <= AV_SAMPLE_FMT_DBLP) {
    return mp::BUFFER_LAYOUT_PLANAR;
  }
  return mp::BUFFER_LAYOUT_UNSET;
}

bool IsHostByteOrder(int32_t byteOrder) {
  return Compat::IsHostByteOrder(static_cast<cp::ByteOrder>(byteOrder));
}

void SetAVRational(AVRational& out, int32_t numerator, int32_t denominator) {
  out.num = numerator;
  out.den = denominator;
}

void QuotientToAVRational(AVRational& out, const Quotient& quotient) {
  SetAVRational(out, quotient.GetNumerator(), quotient.GetDenominator());
}

// Swaps the parts, as between a frame rate and its frame duration: 30/1 becomes 1/30. A zero
// numerator ends up as a zero denominator.
void QuotientToAVRationalInverse(AVRational& out, const Quotient& quotient) {
  SetAVRational(out, quotient.GetDenominator(), quotient.GetNumerator());
}

void AVRationalToQuotient(Quotient& out, const AVRational& rational) { out.Set(rational.num, rational.den); }

void AVRationalToQuotientInverse(Quotient& out, const AVRational& rational) {
  out.Set(rational.den, rational.num);
}

int CompareAVRational(const AVRational& a, const AVRational& b, bool exactFirst) {
  if (exactFirst && a.num == b.num && a.den == b.den) {
    return 0;
  }
  // Cross-multiplied in 64 bits, where neither the products nor their difference can overflow for
  // 32-bit parts.
  const int64_t difference = static_cast<int64_t>(a.num) * b.den - static_cast<int64_t>(b.num) * a.den;
  if (difference != 0) {
    // A negative denominator flips the order, so its sign is folded in by XOR. 1/2 against 1/3
    // gives 3 - 2 = 1 and the result 1; 1/-2 against 1/3 gives 3 + 2 = 5, one negative
    // denominator, and the result -1.
    return ((difference ^ a.den ^ b.den) >> 63) != 0 ? -1 : 1;
  }
  if (a.den != 0 && b.den != 0) {
    return 0;
  }
  // Two infinities are ordered by sign: 1/0 against -1/0 gives 0 - (-1) = 1. What remains involves
  // 0/0 and has no order.
  if (a.num != 0 && b.num != 0) {
    return (a.num >> 31) - (b.num >> 31);
  }
  return INT_MIN;
}

double AVRationalToDouble(const AVRational& rational) {
  return static_cast<double>(rational.num) / static_cast<double>(rational.den);
}

// Overwrites without freeing. A layout that owns a custom channel map must go through
// UninitChannelLayout instead, or the map leaks.
void ClearChannelLayout(AVChannelLayout& layout) { layout = AVChannelLayout{}; }

void ClearChannelLayout(AVChannelLayout* layout) {
  if (layout != nullptr) {
    ClearChannelLayout(*layout);
  }
}

void UninitChannelLayout(AVChannelLayout& layout) { ffmpeg.av_channel_layout_uninit(&layout); }

void UninitChannelLayout(AVChannelLayout* layout) {
  if (layout != nullptr) {
    UninitChannelLayout(*layout);
  }
}

int ChannelLayoutChannels(const AVChannelLayout& layout) { return layout.nb_channels; }

// -1 for a null layout keeps it apart from a layout with 0 channels.
int ChannelLayoutChannelsOrDefault(const AVChannelLayout* layout) {
  return layout != nullptr ? layout->nb_channels : -1;
}

bool ChannelLayoutIsValid(const AVChannelLayout& layout) { return ffmpeg.av_channel_layout_check(&layout) == 1; }

bool ChannelLayoutHasChannels(const AVChannelLayout& layout) {
  return ChannelLayoutIsValid(layout) && layout.nb_channels > 0;
}

// FFmpeg returns 0 for equal, 1 for different and a negative error code, so a failed comparison
// counts as unequal.
bool ChannelLayoutsEqual(const AVChannelLayout& a, const AVChannelLayout& b) {
  return ffmpeg.av_channel_layout_compare(&a, &b) == 0;
}

// The destination must already hold an initialised layout, since FFmpeg's copy releases its old
// contents first.
bool CopyChannelLayoutAndCompare(AVChannelLayout& destination, const AVChannelLayout& source) {
  (void)ffmpeg.av_channel_layout_copy(&destination, &source);
  return ChannelLayoutsEqual(destination, source);
}

bool AudioFormatsEqual(int x1, int y1, const AVChannelLayout& layout1, int x2, int y2,
                       const AVChannelLayout& layout2) {
  return x1 == x2 && y1 == y2 && ChannelLayoutsEqual(layout1, layout2);
}

mp::FieldType GetFrameFieldType(const AVFrame* frame) {
  if (frame == nullptr) {
    return mp::FIELD_TYPE_UNSET;
  }
  // Field order is read just for interlaced frames: interlaced 1 with top-first 0 is bottom field
  // first, while interlaced 0 is progressive whatever the other value says.
  if (FrameInterlacedValue(frame) <= 0) {
    return mp::FIELD_TYPE_PROGRESSIVE;
  }
  return FrameTopFieldFirstValue(frame) > 0 ? mp::FIELD_TYPE_TOP_FIELD_FIRST : mp::FIELD_TYPE_BOTTOM_FIELD_FIRST;
}

bool FrameIsInterlaced(const AVFrame* frame) { return frame != nullptr && FrameInterlacedValue(frame) > 0; }

// False for a progressive frame even when its top-field-first value is set.
bool FrameIsTopFieldFirst(const AVFrame* frame) {
  return FrameIsInterlaced(frame) && FrameTopFieldFirstValue(frame) > 0;
}

}  // namespace Private
}  // namespace FFMPEG
}  // namespace zvmaf
