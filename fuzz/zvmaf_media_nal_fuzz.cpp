// An Annex B buffer from a stream splits into units that stay inside it for every codec the
// finder knows, the names of the unit types it reports are defined, and the parser fed the
// same bytes in uneven pieces hands out units that add up to no more than it was fed.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/media/zvmaf_media_nal_finder.h"
#include "zvmaf/media/zvmaf_media_nal_parser.h"

namespace proto = zvmaf::media::proto;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that a read past the end is caught.
  auto* stream = static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1));
  if (size > 0) std::memcpy(stream, data, size);
  for (int32_t videoType : {proto::VIDEO_TYPE_H264, proto::VIDEO_TYPE_HEVC, proto::VIDEO_TYPE_VVC,
                            proto::VIDEO_TYPE_MPEG2}) {
    zvmaf::media::NALFinder::List units;
    zvmaf::media::NALFinder::Find(units, stream, size, videoType);
    for (const zvmaf::media::NALDesc& unit : units) {
      if (unit.start < stream || unit.start + unit.size > stream + size) std::abort();
      if (zvmaf::media::NALUnitTypeToString(unit.type, videoType) == nullptr) std::abort();
    }
  }

  zvmaf::media::NALParser parser;
  uint64_t fed = 0;
  uint64_t handedOut = 0;
  size_t offset = 0;
  for (size_t piece = 1; offset < size; piece = piece * 3 % 97 + 1) {
    const size_t n = piece < size - offset ? piece : size - offset;
    parser.Feed(stream + offset, n);
    offset += n;
    fed += n;
    while (const zvmaf::media::NALParser::NALUnit* unit = parser.GetNextNALUnit(false)) {
      handedOut += unit->GetNALUnitSize();
    }
  }
  while (const zvmaf::media::NALParser::NALUnit* unit = parser.GetNextNALUnit(true)) {
    handedOut += unit->GetNALUnitSize();
    if (handedOut > fed) break;
  }
  if (handedOut > fed) std::abort();
  std::free(stream);
  return 0;
}
