// The names of the URI schema (common/zvmaf_uri.proto); see zvmaf_protobuf_fwd.h. Its
// values and members need "common/zvmaf_uri.pb.h".
#pragma once

#include "zvmaf/common/zvmaf_protobuf_fwd.h"

#define ZVMAF_URI_PROTO_MESSAGES_(X) X(ParsedURI)
#define ZVMAF_URI_PROTO_ENUMS_(X)

namespace zvmaf {
namespace proto {
ZVMAF_URI_PROTO_MESSAGES_(ZVMAF_PROTO_DECLARE_MESSAGE_)
ZVMAF_URI_PROTO_ENUMS_(ZVMAF_PROTO_DECLARE_ENUM_)
}  // namespace proto
}  // namespace zvmaf
