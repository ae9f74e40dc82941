// The names of the common schema (common/zvmaf_common.proto); see zvmaf_protobuf_fwd.h.
// Its values and members need "common/zvmaf_common.pb.h".
#pragma once

#include "zvmaf/common/zvmaf_protobuf_fwd.h"

// Applies the macro passed as X to each message name, so one list can drive any per-name
// declaration. A name added on a new line needs a backslash on the line before it, or the macro
// ends early.
#define ZVMAF_COMMON_PROTO_MESSAGES_(X)                                                     \
  X(Quotient) X(TimeStamp) X(BytesList) X(StringList) X(Int32List) X(UInt32List)            \
  X(Int64List) X(UInt64List) X(DoubleList) X(ListItem) X(ListOfItems) X(DataBuffer)         \
  X(DataBufferList) X(Version) X(MovingAverage) X(KeyValuePair) X(KeyValuePairs)            \
  X(DebugInfo) X(SequenceInfo) X(Parameter) X(ParameterRange) X(ParameterValidation)        \
  X(ParameterDescription)
// Enums are kept apart from messages because they go through a declaring macro of their own.
#define ZVMAF_COMMON_PROTO_ENUMS_(X)                                                        \
  X(Epoch) X(TriState) X(BufferOperation) X(Repitition) X(FlowControl) X(PacingMethod)      \
  X(Signedness) X(EndianByteOrder) X(NumericalFormat) X(ByteOrder) X(ParameterType)

namespace zvmaf {
namespace proto {
// Expands to ZVMAF_PROTO_DECLARE_MESSAGE_(Quotient), then TimeStamp and so on, inside
// zvmaf::proto.
ZVMAF_COMMON_PROTO_MESSAGES_(ZVMAF_PROTO_DECLARE_MESSAGE_)
ZVMAF_COMMON_PROTO_ENUMS_(ZVMAF_PROTO_DECLARE_ENUM_)
}  // namespace proto
}  // namespace zvmaf
