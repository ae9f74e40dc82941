// Texts of a sample for people: the sample report (payload, NAL units and metadata), the
// object dump, the key text of its kind and description, and the one-line time text.
#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_crc.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/media/zvmaf_media_nal_finder.h"
#include "zvmaf/media/zvmaf_media_sample_impl.h"

namespace zvmaf {
namespace media {

Sample::ReportParams::~ReportParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

void Sample::ReportParams::ConstructorInit() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

namespace {

void AppendHexDump(std::string& out, const void* data, uint64_t size, uint64_t maxGroups, uint64_t groupSize,
                   uint64_t groupsPerLine) {
  String::PrintBinaryParams hex;
  hex.append_ = true;
  hex.format_ = String::PrintBinaryParams::FORMAT_HEXU;
  hex.maxGroups_ = maxGroups;
  hex.groupSize_ = groupSize;
  hex.groupsPerLine_ = groupsPerLine;
  hex.lineSeparator_ = "\n       ";
  String::PrintBinaryData(out, data, size, hex);
}

}  // namespace

void Sample::ToString(std::string& out, const ReportParams& params) const {
  ZVMAF_INTEGRITY_CHECK(params.magic_ == ReportParams::MAGIC);
  bool closeLine = false;
  out.clear();
  const uint32_t type = GetType();
  switch (type) {
    case TYPE_UNSET:
    case TYPE_SAMPLE_BUFFER:
      String::SetF(out, "MEDIA_SAMPLE: TYPE=%s\n", GetTypeName());
      break;
    case TYPE_PAT:
      if (const PAT* pat = GetPAT()) {
        out += pat->ToString();
        closeLine = true;
      } else {
        out += "ERROR: NO PAT?\n";
      }
      break;
    case TYPE_PMT:
      if (const PMT* pmt = GetPMT()) {
        out += pmt->ToString();
        closeLine = true;
      } else {
        out += "ERROR: NO PMT?\n";
      }
      break;
    case TYPE_MEDIA_SAMPLE:
      if (const Desc* desc = GetSampleDesc()) {
        out += desc->ToString(Desc::ReportParams(params.printDetails, "", "\n    ", ""));
        closeLine = true;
      } else {
        out += "ERROR: NO SAMPLE DESCRIPTION?\n";
      }
      break;
    default:
      String::SetF(out, "MEDIA_SAMPLE: TYPE=%s\n", GetTypeName());
      out += "ERROR: FIX ME!!!!\n";
      break;
  }
  if (!params.printDetails) {
    if (closeLine) out += "\n";
    return;
  }

  const uint64_t size = GetSampleBufferSize();
  const void* payload = GetSampleBuffer();
  if (size > 0) {
    String::CatF(out, "\n    BufferSize:%llu", static_cast<unsigned long long>(size));
    if (params.printBufferCRC) String::CatF(out, " CRC:%X", CRC::Compute(payload, size, CRC::TYPE_32_CRC));
    closeLine = true;
  }
  if (size > 0 && params.bufferHexMaxGroups != 0) {
    out += "\n       ";
    AppendHexDump(out, payload, size, params.bufferHexMaxGroups, params.bufferHexGroupSize,
                  params.bufferHexGroupsPerLine);
    closeLine = true;
  }

  const Desc* desc = GetSampleDesc();
  if (desc != nullptr && desc->IsVideo() && size > 0 &&
      (params.nalUnitHexMaxGroups != 0 || params.printNALUnitCRC)) {
    NALFinder::List units;
    NALFinder::Find(units, *this);
    const int32_t videoType = desc->GetVideoType();
    for (const NALDesc& unit : units) {
      if (unit.start == nullptr || unit.size == 0) continue;
      const char* name = NALUnitTypeToString(unit.type, videoType);
      String::CatF(out, "\n    NALUnit: Type:%d:%s Size:%llu", unit.type, name != nullptr ? name : "??",
                   static_cast<unsigned long long>(unit.size));
      if (params.printNALUnitCRC) String::CatF(out, " CRC:%X", CRC::Compute(unit.start, unit.size, CRC::TYPE_32_CRC));
      out += "\n       ";
      if (params.nalUnitHexMaxGroups != 0) {
        AppendHexDump(out, unit.start, unit.size, params.nalUnitHexMaxGroups, params.nalUnitHexGroupSize,
                      params.nalUnitHexGroupsPerLine);
      }
      closeLine = true;
    }
  }

  const MetaData* metaData = GetMetaData();
  if (metaData != nullptr && metaData->GetCount() > 0) {
    out += "\n";
    MetaData::ReportParams report;
    report.append = true;
    report.printCRC = true;
    report.indent = 4;
    report.entryIndent = 4;
    report.detailIndent = 8;
    report.hexMaxGroups = static_cast<int64_t>(params.metaDataHexMaxGroups);
    report.hexGroupSize = static_cast<int64_t>(params.metaDataHexGroupSize);
    report.hexGroupsPerLine = static_cast<int64_t>(params.metaDataHexGroupsPerLine);
    metaData->Report(out, report);
    out += "\n";
    return;
  }
  if (closeLine) out += "\n";
}

std::string Sample::ToString(const ReportParams& params) const {
  std::string out;
  ToString(out, params);
  return out;
}

void Sample::ToString(std::string& out) const { ToString(out, ReportParams()); }

std::string Sample::ToString() const {
  std::string out;
  ToString(out);
  return out;
}

void Sample::MediaSampleObjectToString(std::string& out) const {
  String::SetF(out, "MediaSampleObject:\nTYPE: %s\n", GetTypeName());
  if (const void* payload = GetSampleBuffer()) {
    String::CatF(out, "SAMPLE BUFFER: Addr:%p Size:%llu\n", payload,
                 static_cast<unsigned long long>(GetSampleBufferSize()));
  }
  switch (GetType()) {
    case TYPE_UNSET:
    case TYPE_SAMPLE_BUFFER:
      break;
    case TYPE_PAT:
      if (const PAT* pat = GetPAT()) {
        proto::PAT message;
        pat->ToProtobufMessage(message);
        out += message.DebugString();
      } else {
        out += "ERROR: NO PAT?\n";
      }
      break;
    case TYPE_PMT:
      if (const PMT* pmt = GetPMT()) {
        proto::PMT message;
        pmt->ToProtobufMessage(message);
        out += message.DebugString();
      } else {
        out += "ERROR: NO PMT?\n";
      }
      break;
    case TYPE_MEDIA_SAMPLE:
      if (const Desc* desc = GetSampleDesc()) {
        out += desc->GetDebugString();
      } else {
        out += "ERROR: NO SAMPLE DESCRIPTION?\n";
      }
      break;
    default:
      out += "ERROR: FIX ME!!!!\n";
      break;
  }
}

std::string Sample::MediaSampleObjectToString() const {
  std::string out;
  MediaSampleObjectToString(out);
  return out;
}

// ---- Key texts.

void Sample::TypeToSOTypeString(std::string& out, uint32_t type) {
  out += ":SOType=";
  out += TypeToString(type);
}

std::string Sample::TypeToSOTypeString(uint32_t type) {
  std::string out;
  TypeToSOTypeString(out, type);
  return out;
}

void Sample::DescToString(std::string& out, uint32_t type, const Desc* desc, int32_t mode) {
  out.clear();
  TypeToSOTypeString(out, type);
  if (desc == nullptr) return;
  const uint32_t descMode = mode == PRINT_MODE_PMST || mode == PRINT_MODE_PMSU ? static_cast<uint32_t>(mode)
                                                                               : Desc::KEY_MODE_DFLT;
  out += desc->ToKeyString(descMode);
}

std::string Sample::DescToString(uint32_t type, const Desc* desc, int32_t mode) {
  std::string out;
  DescToString(out, type, desc, mode);
  return out;
}

void Sample::DescToString(std::string& out, const Sample& sample, int32_t mode) {
  DescToString(out, sample.GetType(), sample.GetSampleDesc(), mode);
}

std::string Sample::DescToString(const Sample& sample, int32_t mode) {
  return DescToString(sample.GetType(), sample.GetSampleDesc(), mode);
}

void Sample::DescToString(std::string& out, const Desc& desc, int32_t mode) {
  DescToString(out, TYPE_MEDIA_SAMPLE, &desc, mode);
}

std::string Sample::DescToString(const Desc& desc, int32_t mode) {
  return DescToString(TYPE_MEDIA_SAMPLE, &desc, mode);
}

void Sample::DescToString(std::string& out, const Desc* desc, int32_t mode) {
  DescToString(out, desc != nullptr ? TYPE_MEDIA_SAMPLE : TYPE_UNSET, desc, mode);
}

std::string Sample::DescToString(const Desc* desc, int32_t mode) {
  std::string out;
  DescToString(out, desc, mode);
  return out;
}

void Sample::DescToString(std::string& out, int32_t mode) const { DescToString(out, *this, mode); }

std::string Sample::DescToString(int32_t mode) const { return DescToString(*this, mode); }

// ---- The time line.

void Sample::TimeStampsToString(std::string& out, int32_t format) const {
  out.clear();
  if (format != 1) return;
  TimeStamp decode;
  if (!GetDecodeTimeStamp(decode)) GetPresentationTimeStamp(decode);
  TimeStamp presentation;
  GetPresentationTimeStamp(presentation);
  TimeStamp delta;
  if (decode.IsValid() && presentation.IsValid()) {
    const int64_t decodeInPresentation = decode.GetValueIn(presentation.GetTimeBase());
    const int64_t difference = TimeStamp::SubtractValues(presentation.GetValue(), decodeInPresentation);
    if (TimeStamp::IsValidValue(difference)) delta.Set(difference, presentation.GetTimeBase());
  }
  out = "DTSMS:";
  out += TimeStamp::ValueToString(decode.GetMS(), "UNDEF");
  out += " DurMS:";
  out += TimeStamp::ValueToString(GetDurationMS(), "UNDEF");
  out += " DTS:";
  out += decode.ToString();
  out += " PTS:";
  out += presentation.ToString();
  out += " PTDTDelta:";
  out += delta.ToString();
  out += " S:";
  out += String::FromDouble(decode.GetSeconds(1000), 4);
}

std::string Sample::TimeStampsToString(int32_t format) const {
  std::string out;
  TimeStampsToString(out, format);
  return out;
}

}  // namespace media
}  // namespace zvmaf
