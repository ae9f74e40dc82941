// zvmaf::media::NALFinder splits one complete Annex B buffer (a sample payload, codec
// extradata) into the list of its units in one pass, without copying: each NALDesc points
// into the caller's buffer. The FFmpeg demultiplexer finds parameter sets and key pictures
// with it and the sample report lists a video sample's units. NALUnitTypeToString names a
// unit type for those reports.
//
// Video types are the media schema's VideoType values: H.261, H.262, H.263, H.264, H.265,
// MPEG-1, MPEG-2, MPEG-4 and H.266 are understood; the MPEG family's "type" is the
// start-code value.
#pragma once

#include <cstdint>
#include <list>

#include "zvmaf/common/zvmaf_status.h"

namespace zvmaf {
namespace media {

class Sample;

class NALDesc {
 public:
  static constexpr uint32_t MAGIC = 'NALP';
  // The type given to an H.266 unit whose header lies partly past the buffer's end.
  static constexpr uint8_t kTruncatedHeaderType = 0xFF;

  NALDesc() = default;
  NALDesc(const uint8_t* start, uint64_t size, uint8_t type);
  NALDesc(const NALDesc& other);
  NALDesc& operator=(const NALDesc& other);
  ~NALDesc();

  // The unit's first byte (the first zero of its start code) and its size up to the next
  // start code or the buffer's end, start code included.
  const uint8_t* start = nullptr;
  uint64_t size = 0;
  uint8_t type = 0;
  uint32_t magic_ = MAGIC;
};

class NALFinder {
 public:
  using List = std::list<NALDesc>;

  // Empties `list`, then fills it. STATUS_UNSUPPORTED_MEDIA_TYPE for another video type.
  static Status Find(List& list, const void* data, uint64_t size, int32_t videoType);
  // The payload of a sample with a video description, by its video type.
  static Status Find(List& list, const Sample& sample);
};

// "INVALID" for a type the codec does not define, "IMPLEMENT ME!!!" for the MPEG family,
// "UNRECOGNIZED" for another video type.
const char* NALUnitTypeToString(uint8_t type, int32_t videoType);

// True for the nine video types the finder understands.
bool IsNALVideoType(int32_t videoType);

}  // namespace media
}  // namespace zvmaf
