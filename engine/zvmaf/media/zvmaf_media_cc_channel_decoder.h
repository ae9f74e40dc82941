// zvmaf::media::CCChannelDecoder pulls closed captions out of the user data of video
// streams. It first turns the caption user data of a sample's metadata list (ATSC A/53,
// SCTE 20, DVD and the short cc_data forms) into raw A/53 cc_data triplets, then splits the
// triplets into CEA-608 channels (CC1 to CC4 and the extended data service) and CEA-708
// services, and hands the collected bytes of one channel at a time out as a CCChannelData
// message. It passes caption bytes through; it neither interprets nor renders them.
//
// Every public operation holds the decoder's mutex for its whole duration. The SEI builder
// uses the raw conversion on its own (RawFromUserData), without a decoder and its lock.
#pragma once

#include <cstdint>
#include <string>

#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/media/zvmaf_media_proto_fwd.h"

namespace zvmaf {
namespace media {

class MetaData;
class Sample;

class CCChannelDecoder : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = 0x5570B754;

  class PIMPL;

  CCChannelDecoder();
  virtual ~CCChannelDecoder();

  // The channel type filter (SUBTITLE_TYPE_UNSET, _EIA_608 or _EIA_708) and the channel mask
  // (bit n-1 selects channel or service n; negative selects all; 0 turns decoding off). 608
  // takes only masks below 32; STATUS_RANGE_ERROR for anything refused.
  Status SetChannel(int32_t type, int64_t mask);

  // Converts one caption user-data block and appends its triplets to the held raw cc_data;
  // `consumed` tells how many bytes of the block were used. STATUS_NOTHING_TO_DO (all bytes
  // counted as consumed) while decoding is off.
  Status DeCodeToRaw(const void* data, uint64_t size, uint64_t* consumed, int32_t fieldType);
  // The caption user data of a metadata list, or of a sample's list with the field type of
  // its picture description.
  Status DeCode(const MetaData& metaData, int32_t fieldType);
  Status DeCode(const Sample& sample);

  // Hands the held raw cc_data out and empties it; STATUS_NO_OUTPUT when there is none.
  Status GetRaw(std::string& out);
  // Runs the held triplets through the channel decoders, then hands out the first 708
  // service, else the first 608 channel; STATUS_NO_OUTPUT when both are empty.
  Status GetChannelData(proto::CCChannelData& out);
  // Runs the triplets of `raw` through the channel decoders; false for an empty string.
  bool DecodeRawTriplets(const std::string& raw);
  // Empties the channel outputs and the 608/708 decoding state; the raw cc_data, filter and
  // mask stay.
  void Reset();
  std::string Report();

  // The raw conversion of one block into `raw`, without filter or lock.
  static Status RawFromUserData(std::string& raw, const void* data, uint64_t size, uint64_t* consumed,
                                int32_t fieldType);

 private:
  SharedPointer<PIMPL> pimpl_;
  Mutex mutex_;
  uint32_t magic_ = MAGIC;
};

}  // namespace media
}  // namespace zvmaf
