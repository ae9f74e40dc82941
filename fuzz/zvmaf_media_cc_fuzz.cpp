// Caption user data from a stream (A/53, SCTE 20, DVD forms) converts to cc triplets and runs
// through the 608 and 708 channel decoders without leaving its buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/media/zvmaf_media_cc_channel_decoder.h"

namespace proto = zvmaf::media::proto;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto* block = static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1));
  if (size > 0) std::memcpy(block, data, size);
  for (int32_t type : {proto::SUBTITLE_TYPE_EIA_608, proto::SUBTITLE_TYPE_EIA_708}) {
    zvmaf::media::CCChannelDecoder decoder;
    decoder.SetChannel(type, -1);
    uint64_t consumed = 0;
    decoder.DeCodeToRaw(block, size, &consumed, proto::FIELD_TYPE_TOP);
    if (consumed > size) std::abort();
    proto::CCChannelData channel;
    while (decoder.GetChannelData(channel) == 0) {
    }
    // The bytes as triplets of their own.
    decoder.DecodeRawTriplets(std::string(reinterpret_cast<const char*>(data), size));
    while (decoder.GetChannelData(channel) == 0) {
    }
    (void)decoder.Report();
  }
  std::free(block);
  return 0;
}
