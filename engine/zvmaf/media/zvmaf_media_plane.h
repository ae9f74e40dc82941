// zvmaf::media::Plane: where one plane of a decoded picture starts in its sample buffer and
// how many bytes one line of it takes. A picture description holds four of them; the media
// schema carries one as the Plane message. Both fields default to 0; a plane is valid with
// an offset of 0 or more and a stride above 0.
#pragma once

#include <cstdint>

namespace zvmaf {
namespace media {

namespace proto {
class Plane;
}  // namespace proto

class Plane {
 public:
  Plane() = default;
  Plane(int32_t offset, int32_t stride) : offset_(offset), stride_(stride) {}
  Plane(const Plane&) = default;
  explicit Plane(const Plane* plane);
  explicit Plane(const proto::Plane& plane);
  explicit Plane(const proto::Plane* plane);

  Plane& operator=(const Plane& other) {
    Set(other);
    return *this;
  }

  void Set(const Plane& other) {
    if (&other != this) Set(other.offset_, other.stride_);
  }
  void Set(int32_t offset, int32_t stride) {
    offset_ = offset;
    stride_ = stride;
  }
  // Absent fields read as 0.
  bool Set(const proto::Plane& plane);
  void SetOffset(int32_t offset) { offset_ = offset; }
  void SetStride(int32_t stride) { stride_ = stride; }
  void Clear() { Set(0, 0); }
  void ClearOffset() { offset_ = 0; }
  void ClearStride() { stride_ = 0; }

  int32_t GetOffset() const { return offset_; }
  int32_t GetStride() const { return stride_; }
  const Plane& GetPlane() const { return *this; }
  bool IsValid() const { return offset_ >= 0 && stride_ > 0; }
  bool IsEqual(const Plane& other) const { return IsEqual(other.offset_, other.stride_); }
  bool IsEqual(int32_t offset, int32_t stride) const {
    return offset_ == offset && stride_ == stride;
  }
  bool IsEqualOffset(int32_t offset) const { return offset_ == offset; }
  bool IsEqualStride(int32_t stride) const { return stride_ == stride; }
  bool operator==(const Plane& other) const { return IsEqual(other); }

  // Fields that hold 0 are left absent, so the default plane writes an empty message.
  bool ToProtobufMessage(proto::Plane& pbMessage) const;
  bool ToProtobufMessage(proto::Plane* pbMessage) const;

 private:
  int32_t offset_ = 0;
  int32_t stride_ = 0;
};

}  // namespace media
}  // namespace zvmaf
