// Video user data between SEI NAL units (or MPEG-2 user-data blocks) and metadata entries,
// and the MISB ST 0604 precision time stamp of unregistered user data.
//
// Entries hold the SEI payload as the RBSP carries it, that is without the emulation-
// prevention bytes of the stream: a reader removes them, a writer puts them back over the
// whole SEI message, so payload sizes, time stamps and caption bytes are those of the
// payload itself.
#include <cstring>
#include <string>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_uuid.h"
#include "zvmaf/media/zvmaf_media_cc_channel_decoder.h"
#include "zvmaf/media/zvmaf_media_metadata.h"
#include "zvmaf/media/zvmaf_media_metadata_user_data.h"
#include "zvmaf/media/zvmaf_media_nal_parser.h"
#include "zvmaf/media/zvmaf_media_proto.h"

namespace zvmaf {
namespace media {

namespace {

constexpr int kSEIRegisteredUserData = 4;
constexpr int kSEIUnregisteredUserData = 5;
// 16 UUID bytes, one status byte, eight time bytes and three separators between the pairs of time
// bytes.
constexpr size_t kPrecisionTimeStampSize = 28;
// Country code (1), provider code (2), "GA94" (4), type code (1), count byte (1) and a filler byte
// (1).
constexpr size_t kCaptionHeaderSize = 10;

// The RBSP of a NAL unit's body: every 03 that follows two zero bytes is dropped.
std::string Unescape(const uint8_t* data, uint64_t size) {
  std::string rbsp;
  rbsp.reserve(size);
  int zeros = 0;
  for (uint64_t i = 0; i < size; ++i) {
    const uint8_t byte = data[i];
    if (zeros >= 2 && byte == 0x03) {
      // The count restarts after a dropped byte, so neighbouring escapes are each found: 00 00 03
      // 00 00 03 01 becomes 00 00 00 00 01.
      zeros = 0;
      continue;
    }
    zeros = byte == 0 ? zeros + 1 : 0;
    rbsp.push_back(static_cast<char>(byte));
  }
  return rbsp;
}

// Appends bytes with emulation prevention: 03 goes before any byte of 00 to 03 that follows
// two zeros. The zero count lives in the writer so one state runs over the whole message.
class Escaper {
 public:
  // Keeps a reference, so the string must outlive the writer. The zero count starts at 0 whatever
  // the string already holds; callers therefore hand over a prefix that ends in a non-zero byte.
  explicit Escaper(std::string& out) : out_(out) {}
  void Append(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) Append(bytes[i]);
  }
  void Append(uint8_t byte) {
    // 00 00 01 is written as 00 00 03 01, while 00 00 04 stays as it is because it cannot be taken
    // for a start code or an escape.
    if (zeros_ >= 2 && byte <= 0x03) {
      out_.push_back(0x03);
      zeros_ = 0;
    }
    // The byte itself is counted after an insertion, so four zeros become 00 00 03 00 00 and a
    // fifth would need another 03.
    zeros_ = byte == 0 ? zeros_ + 1 : 0;
    out_.push_back(static_cast<char>(byte));
  }

 private:
  std::string& out_;
  int zeros_ = 0;
};

// An SEI payload type or size: the sum of bytes up to and including the first one that is
// not 0xFF. False when the bytes run out first.
bool ReadSEIValue(const std::string& rbsp, size_t& offset, uint64_t& value) {
  // FF FF 05 reads as 255 + 255 + 5 = 515. offset moves past the bytes read, so a second call
  // picks up the size right after the type.
  value = 0;
  while (offset < rbsp.size()) {
    const uint8_t byte = static_cast<uint8_t>(rbsp[offset++]);
    value += byte;
    if (byte != 0xFF) return true;
  }
  return false;
}

// The inverse of ReadSEIValue. The loop includes 255 itself because a lone FF means that more
// follows: 255 is written as FF 00 and 300 as FF 2D.
void AppendSEIValue(Escaper& out, uint64_t value) {
  while (value >= 255) {
    out.Append(0xFF);
    value -= 255;
  }
  out.Append(static_cast<uint8_t>(value));
}

bool IsMPEGFamily(int32_t videoType) {
  switch (videoType) {
    case proto::VIDEO_TYPE_H261:
    case proto::VIDEO_TYPE_H262:
    case proto::VIDEO_TYPE_H263:
    case proto::VIDEO_TYPE_MPEG1:
    case proto::VIDEO_TYPE_MPEG2:
    case proto::VIDEO_TYPE_MPEG4:
      return true;
    default:
      return false;
  }
}

// The 16 bytes of a UUID text, converted once.
const std::string& UUIDBytes(int which) {
  // Function-local statics are initialised on first use, and the language makes that safe between
  // threads. Index 0 is the microsecond UUID; any other index gives the nanosecond one.
  static const std::string hevcMicro = [] {
    std::string bytes;
    UUID::StringToBinary(bytes, "a8687dd4-d759-3758-a5ce-f0338b6545f1", nullptr);
    return bytes;
  }();
  static const std::string hevcNano = [] {
    std::string bytes;
    UUID::StringToBinary(bytes, "cf848278-ee23-306c-9265-e8fef22fb8b8", nullptr);
    return bytes;
  }();
  return which == 0 ? hevcMicro : hevcNano;
}

}  // namespace

// Splits the buffer into NAL units, strips the escapes of each SEI unit and reads its first
// message. Units that do not fit are skipped, so true means only that the codec is supported, not
// that entries were added. Existing entries of dst stay.
bool MetaData::UserDataFromSEINALUnit(MetaData* dst, const void* data, uint64_t size,
                                      int32_t srcVideoType) {
  ZVMAF_ASSERT(dst != NULL);
  const bool h264 = srcVideoType == proto::VIDEO_TYPE_H264;
  if (!h264 && srcVideoType != proto::VIDEO_TYPE_HEVC) {
    ZVMAF_ERROR_PRINTF("FromSEINALUnit: UnSupported srcVideoType.\n");
    return false;
  }
  NALParser parser;
  parser.Feed(data, size);
  // A unit's end is marked by the next start code; this extra one closes the last unit of the
  // buffer.
  static const uint8_t kTerminator[] = {0x00, 0x00, 0x01};
  parser.Feed(kTerminator, sizeof(kTerminator));
  while (const NALParser::NALUnit* nalUnit = parser.GetNextNALUnit(false)) {
    ZVMAF_ASSERT(nalUnit->GetNalUnit() != NULL);
    ZVMAF_ASSERT(nalUnit->GetNALUnitSize() > 0);
    const uint8_t* unit = nalUnit->GetNalUnit();
    const uint64_t unitSize = nalUnit->GetNALUnitSize();
    // Steps over the start code to the NAL header. The SEI header bytes accepted below are never 0
    // or 1, so the skip cannot run past them.
    uint64_t header = 0;
    while (header < unitSize && (unit[header] == 0 || unit[header] == 1)) ++header;
    // The first test guards the unsigned subtraction in the second. At least four bytes must
    // follow the first header byte.
    if (header >= unitSize || unitSize - header - 1 < 4) continue;
    uint64_t messageStart = 0;
    if (h264) {
      // The whole byte is compared, so nal_ref_idc must be 0 as well as the type 6.
      if (unit[header] != 0x06) continue;
      messageStart = header + 1;
    } else {
      // The type sits in bits 1 to 6: 0x4E gives 39 (prefix SEI) and 0x50 gives 40 (suffix SEI).
      // The H.265 header has two bytes, hence the offset of 2.
      const int type = (unit[header] >> 1) & 0x3F;
      if (type != 39 && type != 40) continue;
      messageStart = header + 2;
    }
    // Must come before the sizes are read, because an SEI size counts payload bytes without the
    // escapes.
    const std::string rbsp = Unescape(unit + messageStart, unitSize - messageStart);
    size_t offset = 0;
    uint64_t payloadType = 0;
    uint64_t payloadSize = 0;
    if (!ReadSEIValue(rbsp, offset, payloadType) || !ReadSEIValue(rbsp, offset, payloadSize)) continue;
    // The payload ends before the unit's last byte (its trailing bits).
    if (rbsp.size() < 1 || payloadSize >= rbsp.size() || offset > rbsp.size() - 1 - payloadSize) continue;
    proto::MetaDataSubType subType;
    if (payloadType == kSEIRegisteredUserData) {
      subType = proto::METADATA_SUBTYPE_H264_T35_USER_DATA;
    } else if (payloadType == kSEIUnregisteredUserData) {
      // The codec has to survive in the subtype: GetPrecisionTimeStampUS chooses the UUID to
      // compare by it.
      subType = h264 ? proto::METADATA_SUBTYPE_H264_UNREG_USER_DATA : proto::METADATA_SUBTYPE_HEVC_UNREG_USER_DATA;
    } else {
      continue;
    }
    dst->AppendFromBuffer(rbsp.data() + offset, payloadSize, proto::METADATA_TYPE_MPEG_USER_DATA, subType);
  }
  return true;
}

// The unit is built in a local string and joined to out only at the end, so a false return leaves
// out unchanged. T.35 and unregistered payloads go into an SEI unit as they are, while MPEG user
// data is first rewritten as a T.35 caption message.
bool MetaData::AppendSEIUserDataNALUnit(std::string& out, const Entry& entry, int32_t dstVideoType,
                                        int32_t fieldType) {
  const std::string& bytes = entry.metadata();
  if (bytes.empty() || entry.metadata_type() != proto::METADATA_TYPE_MPEG_USER_DATA) return false;
  const bool h264 = dstVideoType == proto::VIDEO_TYPE_H264;
  const bool hevc = dstVideoType == proto::VIDEO_TYPE_HEVC;
  const bool mpeg = IsMPEGFamily(dstVideoType);
  if (!h264 && !hevc && !mpeg) {
    ZVMAF_ERROR_PRINTF("FIXME: UnSupported Destination Video Type.\n");
    return false;
  }
  const int32_t subType = entry.metadata_subtype();
  const bool t35 = subType == proto::METADATA_SUBTYPE_H264_T35_USER_DATA ||
                   subType == proto::METADATA_SUBTYPE_HEVC_T35_USER_DATA;
  const bool unregistered = subType == proto::METADATA_SUBTYPE_H264_UNREG_USER_DATA ||
                            subType == proto::METADATA_SUBTYPE_HEVC_UNREG_USER_DATA;
  const bool mpegUserData = subType == proto::METADATA_SUBTYPE_MPEG2_USER_DATA ||
                            subType == proto::METADATA_SUBTYPE_MPEG4_USER_DATA;
  if (!t35 && !unregistered && !mpegUserData) return false;

  if (mpeg) {
    // The explicit length is needed: without it the string would end at the first zero byte.
    std::string block("\x00\x00\x01\xB2", 4);
    Escaper escaper(block);
    if (t35) {
      // The first three bytes are the T.35 country and provider codes, which a user-data block
      // does not carry. An entry with nothing after them has no content to write.
      if (bytes.size() <= 3) return false;
      escaper.Append(bytes.data() + 3, bytes.size() - 3);
    } else if (subType == proto::METADATA_SUBTYPE_MPEG2_USER_DATA) {
      escaper.Append(bytes.data(), bytes.size());
    } else {
      // Unregistered SEI data has no MPEG form, nor is there a conversion of MPEG-4 user data.
      return false;
    }
    block.push_back(static_cast<char>(0x80));
    out += block;
    return true;
  }

  std::string payload;
  std::string captionHeader;
  int payloadType = unregistered ? kSEIUnregisteredUserData : kSEIRegisteredUserData;
  if (mpegUserData) {
    uint64_t consumed = 0;
    if (CCChannelDecoder::RawFromUserData(payload, bytes.data(), bytes.size(), &consumed, fieldType) !=
        STATUS_SUCCESS) {
      return false;
    }
    // Caption data comes in groups of three bytes, and the count byte has five bits for their
    // number. More than 31 groups cannot be expressed and are refused; an incomplete last group is
    // cut off by the resize.
    const size_t count = payload.size() / 3;
    if (count > 0x1F) return false;
    payload.resize(count * 3);
    payload.push_back(static_cast<char>(0xFF));
    // For 20 groups the count byte is C0 | 14 = D4. The payload is then 60 bytes plus the closing
    // FF, and with this header the message size is 71.
    const char header[kCaptionHeaderSize] = {
        static_cast<char>(0xB5), 0x00, 0x31, 'G', 'A', '9', '4', 0x03,
        static_cast<char>(0xC0 | count), static_cast<char>(0xFF)};
    captionHeader.assign(header, kCaptionHeaderSize);
    payloadType = kSEIRegisteredUserData;
  } else {
    payload = bytes;
  }
  // 06 is the H.264 SEI header; 4E 01 is the H.265 one for type 39, the same values the reader
  // accepts.
  std::string unit = h264 ? std::string("\x00\x00\x00\x01\x06", 5) : std::string("\x00\x00\x00\x01\x4E\x01", 6);
  // Attached after the prefix is in place, since the start code itself must not be escaped. One
  // writer covers type, size, header and payload, so zeros that straddle two parts are still seen.
  Escaper escaper(unit);
  escaper.Append(static_cast<uint8_t>(payloadType));
  // Counts the bytes before escaping, matching a reader that removes the escapes first.
  AppendSEIValue(escaper, payload.size() + captionHeader.size());
  escaper.Append(captionHeader.data(), captionHeader.size());
  escaper.Append(payload.data(), payload.size());
  // The stop bit with its alignment zeros. Being above 03 it needs no escape even after two zeros.
  unit.push_back(static_cast<char>(0x80));
  out += unit;
  return true;
}

bool MetaData::ToSEINALUnit(std::string& out, int32_t dstVideoType, int32_t fieldType) const {
  out.clear();
  SharedPointer<CIterator> it;
  if (!CreateIterator(it)) {
    ZVMAF_ERROR_PRINTF("Creating MetaData iterator.\n");
    return false;
  }
  // An interlaced field type given by the caller wins; only an unset or progressive one is
  // replaced by the list's field-sense entry, if there is one.
  if (fieldType == proto::FIELD_TYPE_UNSET || fieldType == proto::FIELD_TYPE_PROGRESSIVE) {
    std::string fieldSense;
    if (it->GetNextBytesOfType(fieldSense, proto::METADATA_TYPE_MPEG_USER_DATA,
                               proto::METADATA_SUBTYPE_USER_DATA_FIELD_SENSE)) {
      fieldType = ToFieldType(fieldSense);
    }
  }
  bool found = false;
  ForEachEntry(proto::METADATA_TYPE_MPEG_USER_DATA, [&](const Entry& entry) {
    ZVMAF_ASSERT(entry.metadata_type() == ::zvmaf::media::METADATA_TYPE_MPEG_USER_DATA);
    const std::string& bytes = entry.metadata();
    // First pass: MPEG-2 caption blocks only. One match is enough to keep all other user data out
    // of the output, and found is set even if that entry then cannot be written.
    if (entry.metadata_subtype() == proto::METADATA_SUBTYPE_MPEG2_USER_DATA && bytes.size() >= 8 &&
        bytes.compare(0, 5, std::string("GA94\x03", 5)) == 0) {
      found = true;
      AppendSEIUserDataNALUnit(out, entry, dstVideoType, fieldType);
    }
    return true;
  });
  // Second pass, for lists without such a block: every user-data entry with bytes is tried. One
  // that has no form for the destination adds nothing and does not stop the walk.
  if (!found) {
    ForEachEntry(proto::METADATA_TYPE_MPEG_USER_DATA, [&](const Entry& entry) {
      ZVMAF_ASSERT(entry.metadata_type() == ::zvmaf::media::METADATA_TYPE_MPEG_USER_DATA);
      AppendSEIUserDataNALUnit(out, entry, dstVideoType, fieldType);
      return true;
    });
  }
  // The results of the single entries are not collected; since out was cleared at the start, any
  // content means something was written.
  return !out.empty();
}

bool MetaData::ToSEINALUnit(std::string& out, const MetaData& list, int32_t dstVideoType,
                            int32_t fieldType) {
  return list.ToSEINALUnit(out, dstVideoType, fieldType);
}

uint64_t MetaData::GetPrecisionTimeStampUS(const Entry& entry) {
  const std::string& bytes = entry.metadata();
  if (entry.metadata_type() != proto::METADATA_TYPE_MPEG_USER_DATA || bytes.size() != kPrecisionTimeStampSize) {
    return 0;
  }
  const std::string uuid = bytes.substr(0, 16);
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  uint64_t time = 0;
  // Big-endian, high byte first. Offset 16 is the status byte, and 19, 22 and 25 are separators,
  // so they are stepped over. If only the last two bytes are set, to 01 and 02, the time is 258.
  for (const size_t offset : {17, 18, 20, 21, 23, 24, 26, 27}) time = (time << 8) | b[offset];
  switch (entry.metadata_subtype()) {
    case proto::METADATA_SUBTYPE_H264_UNREG_USER_DATA:
      return uuid == "MISPmicrosectime" ? time : 0;
    case proto::METADATA_SUBTYPE_HEVC_UNREG_USER_DATA:
      if (uuid == UUIDBytes(0)) return time;
      // This UUID marks nanoseconds; the division drops the rest, so 1999 becomes 1.
      if (uuid == UUIDBytes(1)) return time / 1000;
      return 0;
    default:
      return 0;
  }
}

}  // namespace media
}  // namespace zvmaf
