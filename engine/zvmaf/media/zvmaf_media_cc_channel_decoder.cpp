// Caption user data to raw cc_data triplets, and triplets to CEA-608 channels and CEA-708
// services.
#include "zvmaf/media/zvmaf_media_cc_channel_decoder.h"

#include <cstring>
#include <map>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/media/zvmaf_media_metadata.h"
#include "zvmaf/media/zvmaf_media_metadata_user_data.h"
#include "zvmaf/media/zvmaf_media_proto.h"
#include "zvmaf/media/zvmaf_media_sample.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"

namespace zvmaf {
namespace media {

namespace {

// Decodes closed captions in two stages. The RawFrom functions turn several user data layouts into
// one form, three-byte triplets of a marker and two data bytes, collected in raw_. GetChannelData
// then splits the triplets into CEA-608 channels and CEA-708 services and hands out one of them
// per call. Parser state persists between calls, so a 708 packet may span several inputs, and
// SetChannel must select something before user data is accepted. The outer class takes the mutex
// in its public calls; the inner one does no locking.
uint8_t ReverseBits(uint8_t value) {
  uint8_t reversed = 0;
  for (int i = 0; i < 8; ++i) {
    reversed = static_cast<uint8_t>((reversed << 1) | ((value >> i) & 1));
  }
  return reversed;
}

bool HasOddParity(uint8_t value) { return (__builtin_popcount(value) & 1) != 0; }

// A cc_data() structure at `offset`: flags (process flag 0x40, count in the low 5 bits), a
// reserved byte, the triplets and the 0xFF marker.
Status RawFromCCData(std::string& raw, const uint8_t* d, uint64_t n, uint64_t offset, uint64_t* consumed) {
  // The flags and reserved bytes must both be present before either is read or skipped.
  if (offset + 2 > n) return STATUS_DATA_INTEGRITY_FAILURE;
  const uint8_t flags = d[offset];
  const uint64_t count = flags & 0x1F;
  // With processing off or no triplets, just these two bytes are consumed and no marker is looked
  // for.
  if ((flags & 0x40) == 0 || count == 0) {
    *consumed = offset + 2;
    return STATUS_SUCCESS;
  }
  const uint64_t triplets = offset + 2;
  const uint64_t marker = triplets + 3 * count;
  // The marker is checked before anything is appended, so a bad structure leaves raw unchanged.
  // With offset 5 and count 2, triplets start at 7, the marker is at 13, and 14 bytes are
  // consumed.
  if (marker >= n || d[marker] != 0xFF) return STATUS_DATA_INTEGRITY_FAILURE;
  raw.append(reinterpret_cast<const char*>(d + triplets), 3 * count);
  *consumed = marker + 1;
  return STATUS_SUCCESS;
}

// SCTE 20: a bit field after the two leading bytes, data bytes least significant bit first.
Status RawFromSCTE20(std::string& raw, const uint8_t* d, uint64_t n, uint64_t* consumed, int32_t fieldType) {
  uint64_t bit = 16;
  // Reads most significant bit first and advances the shared position. It has no bounds check and
  // relies on the length tests around it.
  auto read = [&](int bits) {
    uint32_t value = 0;
    for (int i = 0; i < bits; ++i, ++bit) {
      value = (value << 1) | ((d[bit >> 3] >> (7 - (bit & 7))) & 1);
    }
    return value;
  };
  // The count sits in byte 2, which exists because the caller passes more than six bytes.
  const uint32_t count = read(5);
  if (count == 0) {
    *consumed = 3;
    return STATUS_SUCCESS;
  }
  // An entry takes 2+2+5+8+8+1 = 26 bits. This rounds the 5 count bits plus all entries up to
  // whole bytes: one entry is 31 bits, so 4 bytes; two are 57 bits, so 8.
  const uint64_t bytes = ((26 * static_cast<uint64_t>(count) + 4) >> 3) + 1;
  if (2 + bytes > n) return STATUS_DATA_INTEGRITY_FAILURE;
  for (uint32_t i = 0; i < count; ++i) {
    read(2);  // priority
    const uint32_t fieldNumber = read(2);
    read(5);  // line offset
    const uint8_t data1 = ReverseBits(static_cast<uint8_t>(read(8)));
    const uint8_t data2 = ReverseBits(static_cast<uint8_t>(read(8)));
    read(1);  // marker
    // The skip comes after all reads of the entry, so the bit position is already at the next one.
    if (fieldNumber == 0) continue;
    uint8_t field = fieldNumber == 2 ? 1 : 0;
    // Unless the picture is top field first, the two fields trade places: field number 1 then
    // gives marker 0xFD instead of 0xFC.
    if (fieldType != proto::FIELD_TYPE_TOP_FIELD_FIRST) field ^= 1;
    const char triplet[3] = {static_cast<char>(0xFC | field), static_cast<char>(data1),
                             static_cast<char>(data2)};
    raw.append(triplet, 3);
  }
  *consumed = 2 + bytes;
  return STATUS_SUCCESS;
}

// DVD: count, last-entry-half and odd-field-first flags in byte 4, then 6-byte entries of two
// halves (marker and two data bytes each).
Status RawFromDVD(std::string& raw, const uint8_t* d, uint64_t n, uint64_t* consumed) {
  const uint8_t flags = d[4];
  const uint64_t count = (flags >> 1) & 0x0F;
  const bool lastHalfOnly = (flags & 0x01) != 0;
  const bool oddFieldFirst = (flags & 0x80) != 0;
  // Flags 0x05 mean two entries with the last one halved: 12 - 3 = 9 bytes after the five header
  // bytes, so at least 14 are needed.
  uint64_t needed = 6 * count;
  if (lastHalfOnly && needed >= 3) needed -= 3;
  if (5 + needed > n) return STATUS_DATA_INTEGRITY_FAILURE;
  const uint8_t firstMarker = oddFieldFirst ? 0xFC : 0xFD;
  const uint8_t secondMarker = oddFieldFirst ? 0xFD : 0xFC;
  for (uint64_t offset = 5; offset + 3 <= 5 + needed; offset += 3) {
    const uint8_t marker = d[offset];
    if (marker != 0xFE && marker != 0xFF) continue;
    // The half is worked out from the offset rather than by toggling, so a skipped half does not
    // shift the field of those that follow.
    const bool first = ((offset - 5) / 3) % 2 == 0;
    const char triplet[3] = {static_cast<char>(first ? firstMarker : secondMarker),
                             static_cast<char>(d[offset + 1]), static_cast<char>(d[offset + 2])};
    raw.append(triplet, 3);
  }
  *consumed = 5 + needed;
  return STATUS_SUCCESS;
}

bool StartsWith(const uint8_t* d, uint64_t n, const uint8_t* prefix, uint64_t length) {
  return n >= length && std::memcmp(d, prefix, length) == 0;
}

}  // namespace

// Recognises the layout by its leading bytes and appends its triplets to raw. STATUS_RANGE_ERROR
// means no known layout, STATUS_DATA_INTEGRITY_FAILURE a known one that is cut short or lacks its
// marker. On success consumed is above zero, which the callers' loops depend on; on failure it is
// not written.
Status CCChannelDecoder::RawFromUserData(std::string& raw, const void* data, uint64_t size,
                                         uint64_t* consumed, int32_t fieldType) {
  ZVMAF_ASSERT(data != 0);
  ZVMAF_ASSERT(consumed != NULL);
  const auto* d = static_cast<const uint8_t*>(data);
  const uint64_t n = size;
  static const uint8_t kGA94[] = {'G', 'A', '9', '4'};
  static const uint8_t kDVD[] = {0x43, 0x43, 0x01, 0xF8};
  if (n < 6) return STATUS_RANGE_ERROR;
  // An input of exactly six bytes is tried as the DVD layout alone.
  if (n > 6) {
    if (n >= 8 && StartsWith(d, n, kGA94, 4)) {
      // After the four letters comes a type byte; 0x03 announces cc_data, which starts at byte 5.
      if (d[4] != 0x03) return STATUS_RANGE_ERROR;
      return RawFromCCData(raw, d, n, 5, consumed);
    }
    if (d[0] == 0x03 && (d[1] == 0x81 || d[1] == 0x01)) return RawFromSCTE20(raw, d, n, consumed, fieldType);
    if (d[0] == 0x03 && (d[1] == 0x21 || d[1] == 0x3F)) return RawFromCCData(raw, d, n, 2, consumed);
  }
  if (StartsWith(d, n, kDVD, 4)) return RawFromDVD(raw, d, n, consumed);
  return STATUS_RANGE_ERROR;
}

// Holds the filter, the pending triplets and the parser state of both caption standards. Callers
// must hold the outer mutex.
class CCChannelDecoder::PIMPL {
 public:
  static constexpr uint32_t MAGIC = CCChannelDecoder::MAGIC;

  PIMPL() = default;
  ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
  }

  // User data is taken in only when both a type and a mask are set. The triplet decoders apply a
  // looser test, in which type 0 with a non-zero mask accepts both standards.
  bool DecodingOn() const { return filterType_ != 0 && mask_ != 0; }

  Status DeCodeToRaw(const void* data, uint64_t size, uint64_t* consumed, int32_t fieldType) {
    if (!DecodingOn()) {
      // Reporting the whole input as consumed lets a caller step past it while decoding is off.
      if (consumed != nullptr) *consumed = size;
      return STATUS_NOTHING_TO_DO;
    }
    return RawFromUserData(raw_, data, size, consumed, fieldType);
  }

  Status DeCode(const MetaData& metaData, int32_t fieldType) {
    if (metaData.GetCount() == 0 || !DecodingOn()) return STATUS_NOTHING_TO_DO;
    // When the caller gives no interlaced field order, the first field sense entry supplies it.
    // This must happen before the passes below, as SCTE 20 data depends on it.
    if (fieldType == proto::FIELD_TYPE_UNSET || fieldType == proto::FIELD_TYPE_PROGRESSIVE) {
      for (const MetaData::Entry& entry : metaData.GetList()) {
        if (entry.metadata_type() == proto::METADATA_TYPE_MPEG_USER_DATA &&
            entry.metadata_subtype() == proto::METADATA_SUBTYPE_USER_DATA_FIELD_SENSE) {
          fieldType = ToFieldType(entry.metadata());
          break;
        }
      }
    }
    // The first pass takes only A/53 entries. The others are tried only if none was found, so
    // captions carried in two layouts at once are not collected twice.
    bool found = false;
    int result = metaData.ForEachEntry(proto::METADATA_TYPE_MPEG_USER_DATA, [&](const MetaData::Entry& entry) {
      ZVMAF_ASSERT(entry.metadata_type() == ::zvmaf::media::METADATA_TYPE_MPEG_USER_DATA);
      if (entry.metadata_subtype() == proto::METADATA_SUBTYPE_MPEG2_USER_DATA && IsA53(entry.metadata())) {
        found = true;
        // The entry's status is dropped, so one unreadable entry does not stop or fail the others.
        DeCodeEntry(entry, fieldType);
      }
      return true;
    });
    if (result == 0 && !found) {
      result = metaData.ForEachEntry(proto::METADATA_TYPE_MPEG_USER_DATA, [&](const MetaData::Entry& entry) {
        ZVMAF_ASSERT(entry.metadata_type() == ::zvmaf::media::METADATA_TYPE_MPEG_USER_DATA);
        DeCodeEntry(entry, fieldType);
        return true;
      });
    }
    return result == 0 ? STATUS_SUCCESS : STATUS_ERROR;
  }

  static bool IsA53(const std::string& bytes) {
    return bytes.size() >= 8 && bytes.compare(0, 5, std::string("GA94\x03", 5)) == 0;
  }

  Status DeCodeEntry(const MetaData::Entry& entry, int32_t fieldType) {
    const std::string& bytes = entry.metadata();
    if (bytes.empty() || entry.metadata_type() != proto::METADATA_TYPE_MPEG_USER_DATA) {
      return STATUS_NOTHING_TO_DO;
    }
    const auto* d = reinterpret_cast<const uint8_t*>(bytes.data());
    uint64_t remaining = bytes.size();
    switch (entry.metadata_subtype()) {
      case proto::METADATA_SUBTYPE_H264_T35_USER_DATA:
      case proto::METADATA_SUBTYPE_HEVC_T35_USER_DATA:
        while (remaining > 4) {
          if (!DecodingOn()) return STATUS_SUCCESS;
          // The T.35 header is a one-byte country code, or two bytes when the first is 0xFF,
          // followed by a two-byte provider code. The loop condition leaves at least one byte
          // after either form.
          const uint64_t header = d[0] == 0xFF ? 4 : 3;
          d += header;
          remaining -= header;
          uint64_t consumed = 0;
          const Status status = RawFromUserData(raw_, d, remaining, &consumed, fieldType);
          if (status != STATUS_SUCCESS) return status;
          // A zero here would make the loop run without progress.
          ZVMAF_ASSERT(consumed != 0);
          d += consumed;
          remaining -= consumed;
          if (remaining == 0) return STATUS_SUCCESS;
        }
        // Reached when one to four bytes are left over, too few for another header and payload.
        // Triplets already appended stay in raw_.
        return STATUS_DATA_INTEGRITY_FAILURE;
      case proto::METADATA_SUBTYPE_MPEG2_USER_DATA:
        while (remaining > 0) {
          if (!DecodingOn()) return STATUS_SUCCESS;
          uint64_t consumed = 0;
          const Status status = RawFromUserData(raw_, d, remaining, &consumed, fieldType);
          if (status != STATUS_SUCCESS) return status;
          ZVMAF_ASSERT(consumed != 0);
          d += consumed;
          remaining -= consumed;
        }
        return STATUS_SUCCESS;
      default:
        return STATUS_NOTHING_TO_DO;
    }
  }

  void DecodeTriplets(const std::string& raw) {
    const auto* d = reinterpret_cast<const uint8_t*>(raw.data());
    // An incomplete triplet at the end is ignored.
    for (size_t i = 0; i + 3 <= raw.size(); i += 3) {
      const uint8_t marker = d[i];
      // A usable marker has its five high bits and the valid bit 0x04 set, hence 0xFC to 0xFF. The
      // low two bits are the type: 0 and 1 are the 608 fields, 2 continues a 708 packet and 3
      // starts one. So 0xFD is 608 data of the second field.
      if (marker < 0xFC) continue;
      const int ccType = marker & 3;
      if (ccType <= 1) {
        DecodeEIA608Entry(ccType, d[i + 1], d[i + 2]);
      } else {
        DecodeEIA708Entry(ccType, d[i + 1], d[i + 2]);
      }
    }
  }

  // Decodes all pending triplets, then returns one channel and removes it: 708 before 608, lowest
  // number first. Call it until STATUS_NO_OUTPUT to drain everything. It empties raw_, so the same
  // input cannot also be fetched through GetRaw.
  Status GetChannelData(proto::CCChannelData& out) {
    out.Clear();
    DecodeTriplets(raw_);
    raw_.clear();
    std::map<int, std::string>* outputs[] = {&output708_, &output608_};
    const proto::SubtitleType types[] = {proto::SUBTITLE_TYPE_EIA_708, proto::SUBTITLE_TYPE_EIA_608};
    for (int k = 0; k < 2; ++k) {
      if (outputs[k]->empty()) continue;
      auto first = outputs[k]->begin();
      out.set_cc_type(types[k]);
      out.set_cc_channel(first->first);
      out.set_cc_channel_data(first->second);
      outputs[k]->erase(first);
      return STATUS_SUCCESS;
    }
    return STATUS_NO_OUTPUT;
  }

  Status GetRaw(std::string& out) {
    if (raw_.empty()) return STATUS_NO_OUTPUT;
    // The swap moves the caller's old text into raw_, so the clear below is needed to keep it from
    // being decoded as captions.
    out.swap(raw_);
    raw_.clear();
    return STATUS_SUCCESS;
  }

  // Forgets decoded output and parser state, but keeps the type and mask, so the same selection
  // stays active.
  void Reset() {
    packetData_.clear();
    output708_.clear();
    output608_.clear();
    ResetPacket();
    for (auto& pair : lastControl_) pair[0] = pair[1] = 0;
    currentDataChannel_[0] = currentDataChannel_[1] = 0;
  }

  // Prints decoded bytes still waiting in the two output maps without removing them.
  std::string Report() const {
    std::string out;
    String::PrintBinaryParams hex;
    hex.append_ = true;
    hex.groupSize_ = 4;
    hex.groupsPerLine_ = 23;
    hex.lineSeparator_ = "\n       ";
    const std::pair<const char*, const std::map<int, std::string>*> blocks[] = {
        {"CC 608:", &output608_}, {"CC 708:", &output708_}};
    for (const auto& block : blocks) {
      if (block.second->empty()) continue;
      out += block.first;
      for (const auto& [channel, bytes] : *block.second) {
        String::CatF(out, "\n%d:     ", channel);
        String::PrintBinaryData(out, bytes, hex);
      }
    }
    return out;
  }

  int32_t filterType_ = 0;
  int64_t mask_ = 0;
  std::string raw_;

 private:
  enum ParseState : int32_t { kPacketHeader, kBlockHeader, kExtendedOrData, kBlockData };

  bool ChannelSelected(int channel) const {
    // Bit 0 stands for channel 1, so mask 4 selects channel 3 alone. A negative mask selects every
    // channel.
    if (filterType_ == proto::SUBTITLE_TYPE_EIA_608 && mask_ > 0) return ((mask_ >> (channel - 1)) & 1) != 0;
    return true;
  }

  bool ServiceSelected(int service) const {
    if (filterType_ == 0) return mask_ != 0;
    // Bit 0 stands for service 1. The limit of 63 keeps the shift inside the mask, and service 0
    // always passes.
    return service <= 0 || mask_ <= 0 || (service <= 63 && ((mask_ >> (service - 1)) & 1) != 0);
  }

  void DecodeEIA608Entry(int f, uint8_t c1, uint8_t c2) {
    ZVMAF_ASSERT(f <= 1);
    if (!(filterType_ == proto::SUBTITLE_TYPE_EIA_608 || (filterType_ == 0 && mask_ != 0))) return;
    // Drops padding, such as 0x80 0x80, and any pair in which a byte fails the odd parity check.
    // The parity bit is stripped only after that.
    if (((c1 & 0x7F) == 0 && (c2 & 0x7F) == 0) || !HasOddParity(c1) || !HasOddParity(c2)) return;
    c1 &= 0x7F;
    c2 &= 0x7F;
    int channel = 0;
    if (c1 < 0x10) {
      // First bytes below 0x10 count only in the second field, where they go to channel 5.
      if (f == 0) return;
      channel = 5;
    } else if (c1 < 0x20) {
      const int dataChannel = (c1 & 0x08) != 0 ? 2 : 1;
      // Text pairs carry no channel of their own, so the last control pair of the field decides
      // where they go. Clearing bit 0x08 then gives both data channels the same codes: 0x1C in
      // field 1 is stored as 0x14 for channel 4.
      currentDataChannel_[f] = dataChannel;
      c1 &= ~0x08;
      channel = dataChannel + 2 * f;
      if (c1 == 0x15 && c2 >= 0x20 && c2 <= 0x2F) c1 = 0x14;
    } else {
      // Text that arrives before any control pair in its field has no known channel and is
      // dropped.
      if (currentDataChannel_[f] == 0) return;
      channel = currentDataChannel_[f] + 2 * f;
    }
    // The selection is tested after the data channel was updated; testing earlier would send text
    // of an unselected channel to a selected one.
    if (!ChannelSelected(channel)) return;
    if (c1 < 0x20) {
      // CEA-608 sends control pairs twice for reliability, so a pair equal to the last one kept
      // for the channel is dropped. Channel 5 pairs pass through here too, which is why the array
      // has five rows.
      uint8_t* last = lastControl_[channel - 1];
      if (last[0] == c1 && last[1] == c2) return;
      last[0] = c1;
      last[1] = c2;
    }
    std::string& output = output608_[channel];
    output.push_back(static_cast<char>(c1));
    output.push_back(static_cast<char>(c2));
  }

  void DecodeEIA708Entry(int f, uint8_t b1, uint8_t b2) {
    ZVMAF_ASSERT((f == 2) || (f == 3));
    if (!(filterType_ == proto::SUBTITLE_TYPE_EIA_708 || (filterType_ == 0 && mask_ != 0))) return;
    if (f == 3) {
      // A start triplet discards whatever an unfinished packet had gathered.
      ResetPacket();
      packetData_.clear();
    } else if (packetByteCounter_ == 0) {
      return;
    }
    // If the first byte completed the packet, the second is padding; parsing it would open a false
    // packet.
    if (PacketByte(b1)) return;
    PacketByte(b2);
  }

  // Answers true when the byte ended the packet.
  bool PacketByte(uint8_t byte) {
    ++packetByteCounter_;
    switch (state_) {
      case kPacketHeader: {
        sequenceNumber_ = byte >> 6;
        const int code = byte & 0x3F;
        // The size includes this header byte. For example, 0xC2 means sequence 3 and 4 bytes in
        // all, while code 0 stands for 128.
        packetSize_ = static_cast<uint8_t>(code == 0 ? 128 : 2 * code);
        state_ = kBlockHeader;
        break;
      }
      case kBlockHeader:
        // Three bits of service and five of length: 0x25 is service 1 with 5 data bytes.
        serviceNumber_ = byte >> 5;
        blockSize_ = byte & 0x1F;
        blockBytes_ = 0;
        // An empty block ends the packet early, so the rest of its declared size is not awaited.
        if (blockSize_ == 0) {
          EndPacket();
          return true;
        }
        // Service 7 is an escape: the real number follows in the next byte, which does not count
        // towards the block's length.
        state_ = serviceNumber_ == 7 ? kExtendedOrData : kBlockData;
        break;
      case kExtendedOrData:
        serviceNumber_ = byte & 0x3F;
        state_ = kBlockData;
        break;
      case kBlockData:
        ++blockBytes_;
        // Bytes of unselected services are still counted, or the next block header would be looked
        // for in the wrong place.
        if (ServiceSelected(serviceNumber_)) packetData_[serviceNumber_].push_back(static_cast<char>(byte));
        if (blockBytes_ >= blockSize_) {
          ++completedBlocks_;
          state_ = kBlockHeader;
        }
        break;
    }
    // The declared packet size wins even in the middle of a block; the bytes stored so far are
    // kept.
    if (packetByteCounter_ >= packetSize_) {
      EndPacket();
      return true;
    }
    return false;
  }

  // Service bytes reach the output only here, so data of an abandoned packet never gets out.
  void EndPacket() {
    for (const auto& [service, bytes] : packetData_) output708_[service] += bytes;
    packetData_.clear();
    ResetPacket();
  }

  // Leaves packetData_ alone; each caller clears it separately.
  void ResetPacket() {
    state_ = kPacketHeader;
    sequenceNumber_ = 0;
    packetSize_ = 0;
    packetByteCounter_ = 0;
    completedBlocks_ = 0;
    blockBytes_ = 0;
    serviceNumber_ = 0;
    blockSize_ = 0;
  }

  // CEA-708 packet state.
  int32_t state_ = kPacketHeader;
  uint8_t sequenceNumber_ = 0;
  uint8_t packetSize_ = 0;
  // Zero also means that no packet is open, in which case continuation triplets are ignored.
  int32_t packetByteCounter_ = 0;
  int32_t completedBlocks_ = 0;
  int32_t blockBytes_ = 0;
  int32_t serviceNumber_ = 0;
  int32_t blockSize_ = 0;
  std::map<int, std::string> packetData_;
  std::map<int, std::string> output708_;
  // CEA-608 memory: the last control pair of channels 1 to 5, the data channel of each field.
  uint8_t lastControl_[5][2] = {};
  // Zero means no control pair has been seen in that field yet.
  int currentDataChannel_[2] = {0, 0};
  std::map<int, std::string> output608_;
  uint32_t magic_ = MAGIC;
};

CCChannelDecoder::CCChannelDecoder() : pimpl_(new PIMPL()) {
  mutex_.ConstructorInit();
  ZVMAF_ASSERT(pimpl_.Get() != NULL);
}

CCChannelDecoder::~CCChannelDecoder() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

Status CCChannelDecoder::SetChannel(int32_t type, int64_t mask) {
  Mutex::LockGuard lock(mutex_);
  // A 608 mask has five usable bits, one for each channel, hence the limit of 32. A refused call
  // leaves the earlier selection in place.
  const bool accepted = type == proto::SUBTITLE_TYPE_UNSET || type == proto::SUBTITLE_TYPE_EIA_708 ||
                        (type == proto::SUBTITLE_TYPE_EIA_608 && mask < 32);
  if (!accepted) return STATUS_RANGE_ERROR;
  pimpl_->filterType_ = type;
  pimpl_->mask_ = mask;
  return STATUS_SUCCESS;
}

Status CCChannelDecoder::DeCodeToRaw(const void* data, uint64_t size, uint64_t* consumed, int32_t fieldType) {
  Mutex::LockGuard lock(mutex_);
  return pimpl_->DeCodeToRaw(data, size, consumed, fieldType);
}

Status CCChannelDecoder::DeCode(const MetaData& metaData, int32_t fieldType) {
  Mutex::LockGuard lock(mutex_);
  return pimpl_->DeCode(metaData, fieldType);
}

Status CCChannelDecoder::DeCode(const Sample& sample) {
  const MetaData* metaData = sample.GetMetaData();
  const PictureSampleDesc* picture = sample.GetPictureSampleDesc();
  // Without a picture description the field order stays 0. The sample is read before locking, as
  // the mutex guards only the decoder's own state.
  const int32_t fieldType = picture != nullptr ? picture->GetFieldType() : 0;
  Mutex::LockGuard lock(mutex_);
  if (metaData == nullptr) return STATUS_NOTHING_TO_DO;
  return pimpl_->DeCode(*metaData, fieldType);
}

Status CCChannelDecoder::GetRaw(std::string& out) {
  Mutex::LockGuard lock(mutex_);
  return pimpl_->GetRaw(out);
}

Status CCChannelDecoder::GetChannelData(proto::CCChannelData& out) {
  Mutex::LockGuard lock(mutex_);
  return pimpl_->GetChannelData(out);
}

// Feeds triplets straight to the channel decoders without passing through raw_. The result is
// fetched with GetChannelData, and true means only that the input was not empty.
bool CCChannelDecoder::DecodeRawTriplets(const std::string& raw) {
  Mutex::LockGuard lock(mutex_);
  if (raw.empty()) return false;
  pimpl_->DecodeTriplets(raw);
  return true;
}

void CCChannelDecoder::Reset() {
  Mutex::LockGuard lock(mutex_);
  pimpl_->Reset();
}

std::string CCChannelDecoder::Report() {
  Mutex::LockGuard lock(mutex_);
  return pimpl_->Report();
}

}  // namespace media
}  // namespace zvmaf
