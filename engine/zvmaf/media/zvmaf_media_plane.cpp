/*
 * Moves a plane's offset and stride between the class and its protobuf message, comparing both
 * sides after each conversion. A mismatch raises an assertion when reading a message but is
 * returned as false when writing one. The pointer forms assert on null and then forward to the
 * reference forms.
 */
#include "zvmaf/media/zvmaf_media_plane.h"

#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/media/zvmaf_media_proto.h"

namespace zvmaf {
namespace media {

Plane::Plane(const Plane* plane) {
  if (plane == nullptr) ZVMAF_ASSERT_FAILED("plane != NULL");
  Set(*plane);
}

Plane::Plane(const proto::Plane& plane) { Set(plane); }

Plane::Plane(const proto::Plane* plane) {
  if (plane == nullptr) ZVMAF_ASSERT_FAILED("plane != NULL");
  Set(*plane);
}

bool Plane::Set(const proto::Plane& plane) {
  Set(plane.offset(), plane.stride());
  if (!::zvmaf::media::IsEqual(plane, *this)) {
    ZVMAF_ASSERT_FAILED("::zvmaf::media::IsEqual(plane, *this)");
  }
  return true;
}

bool Plane::ToProtobufMessage(proto::Plane& pbMessage) const {
  pbMessage.Clear();
  pbMessage.set_offset(offset_);
  pbMessage.set_stride(stride_);
  if (!::zvmaf::media::ClearDefaults(pbMessage)) {
    ZVMAF_ASSERT_FAILED("::zvmaf::media::ClearDefaults(pbMessage)");
  }
  // Compared after ClearDefaults, so the result covers the message as the caller receives it.
  return ::zvmaf::media::IsEqual(pbMessage, *this);
}

bool Plane::ToProtobufMessage(proto::Plane* pbMessage) const {
  if (pbMessage == nullptr) ZVMAF_ASSERT_FAILED("pbMessage != NULL");
  return ToProtobufMessage(*pbMessage);
}

}  // namespace media
}  // namespace zvmaf
