// The report and key texts of the descriptor kinds and of the sample description. Callers
// compare key texts and tools read the reports, so both are written byte for byte as fixed
// here; numbers never follow the locale.
#include <cstring>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_protobuf.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/media/zvmaf_media_proto.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"

namespace zvmaf {
namespace media {

namespace {

using String::CatF;

// The raw value is kept together with its time base, since ticks mean nothing without it: value
// 9000 in base 1/90000 gives "9000(1/90000)".
std::string TickText(const TimeStamp& stamp) {
  if (!stamp.IsValid()) return "UNDEF";
  std::string out;
  String::SetF(out, "%lld(%d/%d)", static_cast<long long>(stamp.GetValue()),
               stamp.GetTimeBaseNumerator(), stamp.GetTimeBaseDenominator());
  return out;
}

std::string MSText(const TimeStamp& stamp) {
  if (!stamp.IsValid()) return "UNDEF";
  const int64_t ms = stamp.GetMS();
  // A valid stamp can still have no valid value in milliseconds, so the converted number is tested
  // as well. Without this the marker for an invalid value would be printed as if it were a time.
  if (!TimeStamp::IsValidValue(ms)) return "UNDEF";
  return std::to_string(ms);
}

std::string SecondsText(const TimeStamp& stamp) {
  if (!stamp.IsValid()) return "UNDEF";
  // The number goes through String::FromDouble and not through a %f item, because printf
  // formatting takes the decimal point from the current locale.
  return String::FromDouble(stamp.GetSeconds(1000), 2);
}

// "<name>:<seconds> <name>MS:<ms> <name>:<ticks>".
void CatStamp(std::string& out, const char* name, const TimeStamp& stamp) {
  // The name appears twice without MS, first for the seconds and last for the ticks, so readers
  // must go by position. An invalid stamp keeps all three items: "PTS:UNDEF PTSMS:UNDEF
  // PTS:UNDEF". No blank is written at either end, which is why CatDuration brings its own.
  CatF(out, "%s:%s %sMS:%s %s:%s", name, SecondsText(stamp).c_str(), name, MSText(stamp).c_str(),
       name, TickText(stamp).c_str());
}

void CatDuration(std::string& out, const TimeStamp& duration) {
  CatF(out, " DurationMS:%s", MSText(duration).c_str());
}

// An item written only when the value's name is not UNSET.
void CatNamed(std::string& out, const char* format, const char* name) {
  // The text is compared, not the pointer, so name must not be null. The format is handed on with
  // name as its sole argument and must therefore hold exactly one %s.
  if (std::strcmp(name, "UNSET") != 0) CatF(out, format, name);
}

// " <Name>:<value>", or " <Name>:UNSET" for -1.
void CatCount(std::string& out, const char* name, int32_t value) {
  // Unlike CatNamed, this writes the item in both cases. Only -1 counts as unset: a bitrate of 0
  // gives " Bitrate:0" and -1 gives " Bitrate:UNSET".
  if (value == -1) {
    CatF(out, " %s:UNSET", name);
  } else {
    CatF(out, " %s:%d", name, value);
  }
}

void CatSizes(std::string& out, const Dimensions& resolution, const Dimensions& aspect) {
  // Both sizes are written without a validity test, so this item is present in every report that
  // uses it. CatKeySize leaves an invalid size out.
  CatF(out, " Resolution(%dx%d) PAR(%dx%d)", resolution.GetWidth(), resolution.GetHeight(),
       aspect.GetWidth(), aspect.GetHeight());
}

void CatFrameRate(std::string& out, const FrameRate& rate) {
  CatF(out, " Framerate:%s(%d/%d)", String::FromDouble(rate.ToDouble(), 2).c_str(),
       rate.GetNumerator(), rate.GetDenominator());
}

// The frame every report shares: prefix, head, then (with time stamps) the items before
// the separator, the separator and the time part, and the suffix.
template <typename Head, typename PreSeparator, typename TimePart>
void Report(std::string& out, const SampleDescReportParams& params, Head head,
            PreSeparator preSeparator, TimePart timePart) {
  // The separator depends on printTimeStamps_, but the suffix does not. With prefix "[", separator
  // "|" and suffix "]" the result is "[", head, pre-separator items, "|", time part, "]"; without
  // time stamps it is "[", head, "]". The callables run before this returns, so they may capture
  // this and params by reference.
  out.clear();
  if (!params.prefix_.empty()) out.append(params.prefix_);
  head(out);
  if (params.printTimeStamps_) {
    preSeparator(out);
    if (!params.separator_.empty()) out.append(params.separator_);
    timePart(out);
  }
  if (!params.suffix_.empty()) out.append(params.suffix_);
}

// Stands in as the pre-separator step for the kinds that have no item there.
void Nothing(std::string&) {}

void CatKeySize(std::string& out, const char* name, const Dimensions& size) {
  // An invalid size adds nothing, not even the name. The leading comma lets the item follow
  // whatever the key already holds.
  if (size.IsValid()) CatF(out, ",%s=%dx%d", name, size.GetWidth(), size.GetHeight());
}

}  // namespace

void StreamSampleDesc::ToString(std::string& out, const ReportParams& params) const {
  Report(
      out, params,
      [this](std::string& o) {
        o.append(GetMediaTypeName());
        CatNamed(o, ":%s", GetMediaSubTypeName());
        CatCount(o, "Bitrate", bitrate_);
      },
      [this](std::string& o) { CatF(o, " Offset:%lld", static_cast<long long>(offset_)); },
      [this](std::string& o) {
        CatF(o, "TSMS:%s TS:%s", MSText(timeStamp_).c_str(), TickText(timeStamp_).c_str());
      });
}

void AudioSampleDesc::ToString(std::string& out, const ReportParams& params) const {
  Report(
      out, params,
      [this](std::string& o) {
        o.append(GetMediaTypeName());
        CatNamed(o, ":%s", GetMediaSubTypeName());
        // A planar layout is shown by a "P" directly after the format name: a format named ABC
        // gives " SampleFmt:ABCP". The mark belongs to the head and appears with or without time
        // stamps, while the BufferLayout item needs them.
        if (std::strcmp(GetSampleFormatName(), "UNSET") != 0) {
          CatF(o, " SampleFmt:%s", GetSampleFormatName());
          if (sampleFormat_ != 0 && bufferLayout_ == proto::BUFFER_LAYOUT_PLANAR) o.append("P");
        }
        CatCount(o, "Channels", channels_);
        CatCount(o, "Samplerate", sampleRate_);
        CatCount(o, "Bitrate", bitrate_);
        CatCount(o, "BlockAlign", blockAlign_);
        CatNamed(o, " ChannelMode:%s", GetChannelModeName());
      },
      [this](std::string& o) { CatNamed(o, " BufferLayout:%s", GetBufferLayoutName()); },
      [this](std::string& o) {
        CatStamp(o, "PTS", presentationTimeStamp_);
        CatDuration(o, duration_);
      });
}

void VideoSampleDesc::ToString(std::string& out, const ReportParams& params) const {
  Report(
      out, params,
      [this](std::string& o) {
        o.append(GetMediaTypeName());
        CatNamed(o, ":%s", GetMediaSubTypeName());
        CatNamed(o, " PixelFmt:%s", GetPixelFormatName());
        CatSizes(o, resolution_, pixelAspectRatio_);
        CatNamed(o, " FieldType:%s", GetFieldTypeName());
        CatCount(o, "Bitrate", bitrate_);
        CatFrameRate(o, frameRate_);
      },
      Nothing,
      [this](std::string& o) {
        CatStamp(o, "DTS", decodeTimeStamp_);
        CatStamp(o, "PTS", presentationTimeStamp_);
        CatDuration(o, duration_);
        // The key frame mark is part of the time part, so a report without time stamps does not
        // show it.
        CatF(o, " Key:%s", String::BoolToYesNo(keyFrame_));
      });
}

void ImageSampleDesc::ToString(std::string& out, const ReportParams& params) const {
  Report(
      out, params,
      [this](std::string& o) {
        o.append(GetMediaTypeName());
        CatNamed(o, ":%s", GetMediaSubTypeName());
        CatSizes(o, resolution_, pixelAspectRatio_);
        CatNamed(o, " Rotation:%s", GetRotationName());
      },
      Nothing,
      [this](std::string& o) {
        CatStamp(o, "PTS", presentationTimeStamp_);
        CatDuration(o, duration_);
      });
}

void SubtitleSampleDesc::ToString(std::string& out, const ReportParams& params) const {
  Report(
      out, params,
      [this](std::string& o) {
        o.append(GetMediaTypeName());
        CatNamed(o, ":%s", GetMediaSubTypeName());
        CatSizes(o, resolution_, pixelAspectRatio_);
        CatNamed(o, " FieldType:%s", GetFieldTypeName());
        CatNamed(o, " Position:%s", GetPositionName());
        CatNamed(o, " Rotation:%s", GetRotationName());
      },
      Nothing,
      [this](std::string& o) {
        CatStamp(o, "PTS", presentationTimeStamp_);
        CatDuration(o, duration_);
      });
}

void DataSampleDesc::ToString(std::string& out, const ReportParams& params) const {
  Report(
      out, params,
      [this](std::string& o) {
        o.append(GetMediaTypeName());
        CatNamed(o, ":%s", GetMediaSubTypeName());
        CatNamed(o, " Fmt:%s", GetDataFormatName());
        CatCount(o, "Bitrate", bitrate_);
      },
      Nothing,
      [this](std::string& o) {
        // Stream and data reports use this shorter form, without seconds, instead of CatStamp.
        CatF(o, "TSMS:%s TS:%s", MSText(timeStamp_).c_str(), TickText(timeStamp_).c_str());
        CatDuration(o, duration_);
      });
}

void PictureSampleDesc::ToString(std::string& out, const ReportParams& params) const {
  Report(
      out, params,
      [this](std::string& o) {
        o.append("PICTURE");
        CatNamed(o, " PixelFmt:%s", GetPixelFormatName());
        CatSizes(o, resolution_, pixelAspectRatio_);
        CatFrameRate(o, frameRate_);
      },
      Nothing,
      [this, &params](std::string& o) {
        CatStamp(o, "PTS", presentationTimeStamp_);
        CatDuration(o, duration_);
        // These two are written with CatF and not CatNamed, so they appear even when their name is
        // UNSET. They sit in the time part and vanish with it.
        CatF(o, " FieldType:%s RF:%s", GetFieldTypeName(), GetRepeatFieldName());
        if (!params.separator_.empty()) o.append(params.separator_);
        o.append("[PlaneNo]:Offset:Stride");
        // All plane slots are listed, whether the pixel format uses them or not. Plane 1 at offset
        // 2073600 with stride 1920 gives " [1]:2073600:1920".
        for (int32_t i = 0; i < MaxNumPlanes(); ++i) {
          CatF(o, " [%d]:%d:%d", i, GetPlaneOffset(i), GetPlaneStride(i));
        }
      });
}

// ---- Key texts; the format code is not read.

void StreamSampleDesc::ToKeyString(std::string& out, uint32_t /*format*/) const {
  out = ":StreamType=";
  out.append(GetMediaTypeName());
  // Keys test the number against 0, where reports test the name against UNSET. Bitrate, offset and
  // time stamp are left out, so descriptions that differ only in those share a key.
  if (streamSubType_ != 0) CatF(out, ",StreamSubType=%s", GetMediaSubTypeName());
}

void AudioSampleDesc::ToKeyString(std::string& out, uint32_t /*format*/) const {
  out = ":AudioType=";
  out.append(GetMediaTypeName());
  if (audioSubType_ != 0) CatF(out, ",AudioSubType=%s", GetMediaSubTypeName());
  // Both 0 and -1 are left out and so give the same key. Two channels at 48000 add
  // ",Channels=2,Samplerate=48000".
  if (channels_ > 0) CatF(out, ",Channels=%d", channels_);
  if (sampleRate_ > 0) CatF(out, ",Samplerate=%d", sampleRate_);
  if (sampleFormat_ != 0) CatF(out, ",SampleFormat=%s", GetSampleFormatName());
}

void VideoSampleDesc::ToKeyString(std::string& out, uint32_t /*format*/) const {
  out = ":VideoType=";
  out.append(GetMediaTypeName());
  if (videoSubType_ != 0) CatF(out, ",VideoSubType=%s", GetMediaSubTypeName());
  if (pixelFormat_ != 0) CatF(out, ",PixelFormat=%s", GetPixelFormatName());
  CatKeySize(out, "Resolution", resolution_);
}

void ImageSampleDesc::ToKeyString(std::string& out, uint32_t /*format*/) const {
  out = ":ImageType=";
  out.append(GetMediaTypeName());
  if (imageSubType_ != 0) CatF(out, ",ImageSubType=%s", GetMediaSubTypeName());
  CatKeySize(out, "Resolution", resolution_);
}

void SubtitleSampleDesc::ToKeyString(std::string& out, uint32_t /*format*/) const {
  out = ":SubtitleType=";
  out.append(GetMediaTypeName());
  if (subtitleSubType_ != 0) CatF(out, ",SubtitleSubType=%s", GetMediaSubTypeName());
}

void DataSampleDesc::ToKeyString(std::string& out, uint32_t /*format*/) const {
  out = ":DataType=";
  out.append(GetMediaTypeName());
  if (dataSubType_ != 0) CatF(out, ",DataSubType=%s", GetMediaSubTypeName());
  if (dataFormat_ != 0) CatF(out, ",DataFormat=%s", GetDataFormatName());
}

void PictureSampleDesc::ToKeyString(std::string& out, uint32_t /*format*/) const {
  // The pixel format is written even when it is unset, because it opens the key. With both sizes
  // valid the rest reads like ",Resolution=1920x1080,PixelAspectRatio=1x1".
  out = ":PixelFormat=";
  out.append(GetPixelFormatName());
  CatKeySize(out, "Resolution", resolution_);
  CatKeySize(out, "PixelAspectRatio", pixelAspectRatio_);
}

// ---- The sample description.

void Sample::Desc::ToString(std::string& out, const ReportParams& params) const {
  const char* typeName = GetSampleTypeName();
  if (typeName != nullptr) {
    out = typeName;
    out.append(":");
  } else {
    out = "UNKNOWN_SAMPLETYPE";
  }
  out.append(" ");
  out.append(programID_.ToString());
  // The separator here does not depend on printTimeStamps_. The kind receives the same params, so
  // prefix and suffix enclose its part only and not the sample type and program ID before it.
  if (sampleDesc_ != nullptr) {
    if (!params.separator_.empty()) out.append(params.separator_);
    out.append(sampleDesc_->ToString(params));
  }
}

std::string Sample::Desc::ToString(const ReportParams& params) const {
  std::string out;
  ToString(out, params);
  return out;
}

std::string Sample::Desc::ToString() const { return ToString(GetDefaultReportParams()); }

// A null desc gives an empty key. KEY_MODE_PMST and KEY_MODE_PMSU use the PID form of the program
// ID and leave out MType; PMSU adds the kind's own key when there is a kind. Any other mode uses
// the default program ID form and ends with MType.
void Sample::Desc::ToKeyString(std::string& out, const Desc* desc, uint32_t mode) {
  out.clear();
  if (desc == nullptr) return;
  const bool pidOnly = mode == KEY_MODE_PMST || mode == KEY_MODE_PMSU;
  desc->programID_.ToKeyString(out, pidOnly ? ProgramID::KEY_MODE_PID : ProgramID::KEY_MODE_DEFAULT);
  out.append(":MSType=");
  out.append(desc->GetSampleTypeName());
  if (mode == KEY_MODE_PMSU && desc->sampleDesc_ != nullptr) {
    out.append(":MDesc=");
    // The kind's key begins with its own colon, so the joined text reads like
    // ":MDesc=:AudioType=". The kinds ignore the format code passed here.
    out.append(desc->sampleDesc_->ToKeyString(KEY_FORMAT_DSC1));
  }
  if (!pidOnly) {
    out.append(":MType=");
    // MType is written even without a kind, as ":MType=UNSET", whereas MDesc is dropped in that
    // case.
    out.append(desc->sampleDesc_ != nullptr ? desc->sampleDesc_->GetMediaTypeName() : "UNSET");
  }
}

void Sample::Desc::ToKeyString(const Desc* desc, std::string& out, uint32_t mode) {
  ToKeyString(out, desc, mode);
}

std::string Sample::Desc::ToKeyString(const Desc* desc, uint32_t mode) {
  std::string out;
  ToKeyString(out, desc, mode);
  return out;
}

}  // namespace media
}  // namespace zvmaf
