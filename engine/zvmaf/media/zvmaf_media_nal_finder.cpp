// The one-pass unit finder and the unit-type names.
#include "zvmaf/media/zvmaf_media_nal_finder.h"

#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/media/zvmaf_media_sample.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"

namespace zvmaf {
namespace media {

NALDesc::NALDesc(const uint8_t* start_, uint64_t size_, uint8_t type_)
    : start(start_), size(size_), type(type_) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
}

// The copy points at the same bytes as the source, so the scanned buffer must outlive every copy.
// magic_ is not copied but takes its default initializer.
NALDesc::NALDesc(const NALDesc& other) : start(other.start), size(other.size), type(other.type) {
  ZVMAF_INTEGRITY_CHECK(other.magic_ == MAGIC);
}

NALDesc& NALDesc::operator=(const NALDesc& other) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  start = other.start;
  size = other.size;
  type = other.type;
  return *this;
}

NALDesc::~NALDesc() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

bool IsNALVideoType(int32_t videoType) {
  switch (videoType) {
    case proto::VIDEO_TYPE_H261:
    case proto::VIDEO_TYPE_H262:
    case proto::VIDEO_TYPE_H263:
    case proto::VIDEO_TYPE_H264:
    case proto::VIDEO_TYPE_HEVC:
    case proto::VIDEO_TYPE_MPEG1:
    case proto::VIDEO_TYPE_MPEG2:
    case proto::VIDEO_TYPE_MPEG4:
    case proto::VIDEO_TYPE_VVC:
      return true;
    default:
      return false;
  }
}

namespace {

// The type of the unit whose header starts at `header` (inside the buffer).
uint8_t UnitType(const uint8_t* data, uint64_t size, uint64_t header, int32_t videoType) {
  // Find only passes a header offset that lies inside the buffer, so this byte can be read without
  // a check here.
  const uint8_t first = data[header];
  switch (videoType) {
    // A header byte of 0x65 gives 5, which the name table lists as IDR.
    case proto::VIDEO_TYPE_H264: return first & 0x1F;
    // The type sits above the lowest bit: 0x40 shifted right by one is 32, the VPS entry of the
    // table.
    case proto::VIDEO_TYPE_HEVC: return (first >> 1) & 0x3F;
    // A second byte of 0x79 shifted right by three gives 15, the SPS entry.
    case proto::VIDEO_TYPE_VVC:
      // The type sits in the second byte of the two-byte header, which may lie past the end.
      return header + 1 < size ? (data[header + 1] >> 3) & 0x1F : NALDesc::kTruncatedHeaderType;
    default: return first;
  }
}

}  // namespace

Status NALFinder::Find(List& list, const void* buffer, uint64_t size, int32_t videoType) {
  list.clear();
  if (!IsNALVideoType(videoType)) return STATUS_UNSUPPORTED_MEDIA_TYPE;
  // Too short for a start code and a header byte, which counts as success with an empty list. The
  // check also keeps size - 3 below from wrapping around.
  if (buffer == nullptr || size <= 3) return STATUS_SUCCESS;
  const auto* data = static_cast<const uint8_t*>(buffer);
  bool open = false;
  uint64_t unitStart = 0;
  uint8_t unitType = 0;
  uint64_t i = 0;
  // The bound keeps data[i + 3] inside the buffer, so a three-byte start code found here always
  // has a header byte after it.
  while (i < size - 3) {
    uint64_t header = 0;
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      header = i + 3;
    } else if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 0 && data[i + 3] == 1) {
      // A four-byte start code in the last four bytes has no header byte. It opens no unit, and
      // its bytes stay in the unit before it.
      if (i >= size - 4) break;
      header = i + 4;
    } else {
      ++i;
      continue;
    }
    // A unit is listed only once the next start code shows where it ends. In 00 00 00 01 67 AA 00
    // 00 01 68 with H.264, the code at offset 6 closes a unit of 6 bytes and type 7, and the final
    // append adds one of 4 bytes and type 8.
    if (open) list.emplace_back(data + unitStart, i - unitStart, unitType);
    open = true;
    unitStart = i;
    unitType = UnitType(data, size, header, videoType);
    // Stepping by one would find the three-byte code inside a four-byte one and list the same unit
    // twice.
    i += 2;
  }
  // The last unit runs to the end of the buffer. Without any start code the list stays empty, and
  // bytes before the first one belong to no unit.
  if (open) list.emplace_back(data + unitStart, size - unitStart, unitType);
  return STATUS_SUCCESS;
}

Status NALFinder::Find(List& list, const Sample& sample) {
  const VideoSampleDesc* video = sample.GetVideoSampleDesc();
  if (video == nullptr) {
    // The other overload is not reached on this path, so the list has to be emptied here to drop
    // results of an earlier call.
    list.clear();
    return STATUS_UNSUPPORTED_MEDIA_TYPE;
  }
  return Find(list, sample.GetSampleBuffer(), sample.GetSampleBufferSize(), video->GetVideoType());
}

namespace {

// Indexed directly by unit type, so the order is fixed. The five-bit mask in UnitType yields 0 to
// 31, hence 32 entries.
const char* const kH264Names[32] = {
    "UNSPECIFIED", "SLICE", "DPA", "DPB", "DPC", "IDR", "SEI", "SPS", "PPS", "AUD", "EOSQ",
    "EOST", "FILLER", "SPSE", "PREFIX", "SSPS", "DPS", "R17", "R18", "AUXS", "EXTS", "DEXTS",
    "R22", "R23", "U24", "U25", "U26", "U27", "U28", "U29", "U30", "U31"};

const char* const kHEVCNames[64] = {
    "TRAILN", "TRAILR", "TSAN", "TSAR", "STSAN", "STSAR", "RADLN", "RADLR", "RASLN", "RASLR",
    "VCLN10", "VCLN11", "VCLN12", "VCLN13", "VCLN14", "VCLN15", "BLAWLP", "BLAWRADL", "BLANLP",
    "IDRWRADL", "IDRNLP", "CRANUT", "IRAPVCL22", "IRAPVCL23", "RSVVLC24", "RSVVLC25", "RSVVLC26",
    "RSVVLC27", "RSVVLC28", "RSVVLC29", "RSVVLC30", "RSVVLC31", "VPS", "SPS", "PPS", "AUD",
    "EOSNUT", "EOBNUT", "FDNUT", "SEIP", "SEIS", "RSVNVCL41", "RSVNVCL42", "RSVNVCL43",
    "RSVNVCL44", "RSVNVCL45", "RSVNVCL46", "RSVNVCL47", "U48", "U49", "U50", "U51", "U52", "U53",
    "U54", "U55", "U56", "U57", "U58", "U59", "U60", "U61", "U62", "U63"};

const char* const kVVCNames[32] = {
    "TRAIL", "STSA", "RADL", "RASL", "RSV_VCL_4", "RSV_VCL_5", "RSV_VCL_6", "IDR_RW_RADL",
    "IDR_N_LP", "CRA", "GDR", "RSV_IRAP_11", "OPI", "DCI", "VPS", "SPS", "PPS", "PREFIX_APS",
    "SUFIX_APS", "PH", "AUD", "EOS", "EOB", "PREFIX_SEI", "SUFFIX_SEI", "FD", "RSV_NVCL_26",
    "RSV_NVCL_27", "U28", "U29", "U30", "U31"};

}  // namespace

// The range checks matter because type can be any byte: kTruncatedHeaderType is 0xFF and comes out
// as "INVALID" instead of reading past a table.
const char* NALUnitTypeToString(uint8_t type, int32_t videoType) {
  switch (videoType) {
    case proto::VIDEO_TYPE_H264: return type < 32 ? kH264Names[type] : "INVALID";
    case proto::VIDEO_TYPE_HEVC: return type < 64 ? kHEVCNames[type] : "INVALID";
    case proto::VIDEO_TYPE_VVC: return type < 32 ? kVVCNames[type] : "INVALID";
    case proto::VIDEO_TYPE_H261:
    case proto::VIDEO_TYPE_H262:
    case proto::VIDEO_TYPE_H263:
    case proto::VIDEO_TYPE_MPEG1:
    case proto::VIDEO_TYPE_MPEG2:
    case proto::VIDEO_TYPE_MPEG4:
      return "IMPLEMENT ME!!!";
    default:
      return "UNRECOGNIZED";
  }
}

}  // namespace media
}  // namespace zvmaf
