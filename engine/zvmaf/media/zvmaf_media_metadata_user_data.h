// The user-data entry type of a metadata list under the name the assertions of the
// user-data code (SEI user data, caption channels) use; for units that read the media schema.
#pragma once

#include "media/zvmaf_media.pb.h"

namespace zvmaf {
namespace media {

inline constexpr proto::MetaDataType METADATA_TYPE_MPEG_USER_DATA = proto::METADATA_TYPE_MPEG_USER_DATA;

}  // namespace media
}  // namespace zvmaf
