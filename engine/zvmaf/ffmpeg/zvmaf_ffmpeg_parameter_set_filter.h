// The demuxer's parameter-set filter ('H26456Filter'): a decoder can start at an IDR picture
// only with the sequence and picture parameter sets, and an encoder may send them only now
// and then. The filter keeps the parameter sets of a stream's extradata, marks packets that
// carry SPS and PPS as key frames, and puts the parameter sets in front of IDR access units
// that lack them, unless the stream has shown that it normally carries them itself.
//
// Works on bytes alone; the demuxer's sample output runs it for H.264 and H.265 packets.
#pragma once

#include <cstdint>
#include <string>

#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_packet_buffer.h"
#include "zvmaf/media/zvmaf_media_nal_finder.h"

namespace zvmaf {
namespace FFMPEG {

class ParameterSetFilter {
 public:
  enum class Result {
    kUnchanged,  // the packet leaves as it is (its key flag may have been raised)
    kInjected,   // `out` holds the access unit with the parameter sets in front
    kDropped,    // memory ran out: the packet is lost
  };

  // `videoType` is VIDEO_TYPE_H264 or VIDEO_TYPE_HEVC.
  Result Apply(const uint8_t* extraData, int extraDataSize, const uint8_t* data, int size, int32_t videoType,
               bool& keyFrame, AVReAllocHelper& out, const SharedPointer<Logger>& logger);

  // Our copy of the extradata the parameter sets were found in; their descriptors point
  // into it, so it changes only together with them.
  std::string parameterSetExtraData_;
  media::NALFinder::List parameterSets_;
  // IDRs without parameter sets let through before injection starts; -1 after new extradata.
  int32_t parameterSetCountDown_ = -1;
};

}  // namespace FFMPEG
}  // namespace zvmaf
