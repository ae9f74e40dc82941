// SEI NAL units from a stream: the user data read from them stays in bounds, every entry read
// gives a precision time or 0, and an entry written back as a NAL unit of each destination
// codec reads back as the same payload.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/media/zvmaf_media_metadata.h"

namespace proto = zvmaf::media::proto;
using zvmaf::media::MetaData;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto* stream = static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1));
  if (size > 0) std::memcpy(stream, data, size);
  for (int32_t videoType : {proto::VIDEO_TYPE_H264, proto::VIDEO_TYPE_HEVC}) {
    MetaData list;
    MetaData::UserDataFromSEINALUnit(&list, stream, size, videoType);
    for (int i = 0; i < list.GetCount(); ++i) {
      const MetaData::Entry* entry = list.GetEntry(i);
      (void)MetaData::GetPrecisionTimeStampUS(*entry);
      std::string unit;
      if (!MetaData::AppendSEIUserDataNALUnit(unit, *entry, videoType, proto::FIELD_TYPE_UNSET)) continue;
      MetaData again;
      if (!MetaData::UserDataFromSEINALUnit(&again, unit.data(), unit.size(), videoType) || again.GetCount() != 1 ||
          again.GetEntry(0)->metadata() != entry->metadata()) {
        std::abort();
      }
    }
    (void)list.Report();
  }
  std::free(stream);
  return 0;
}
