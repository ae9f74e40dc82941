// The protobuf runtime's names that headers mention without using them (a message passed by
// reference, a repeated field held through a pointer), and the two declarations every schema
// forward header below makes of its names. Protobuf 3.21 generates each enum as
// `enum E : int`, so an enum is declared opaquely with the same base.
//
// The schema forward headers (zvmaf_common_proto_fwd.h, media/zvmaf_media_proto_fwd.h, ...)
// list every top-level message and enum of their schema; a header that only names them
// includes the forward header, and a unit that builds, reads or copies a message includes the
// generated header itself. Each list is checked against its schema by a test.
#pragma once

namespace google {
namespace protobuf {
class Message;
template <typename Element>
class RepeatedField;
template <typename Element>
class RepeatedPtrField;
}  // namespace protobuf
}  // namespace google

#define ZVMAF_PROTO_DECLARE_MESSAGE_(M) class M;
#define ZVMAF_PROTO_DECLARE_ENUM_(E) enum E : int;
