// What the media layer asks about an audio sample format (zvmaf::proto::ByteOrder): its byte
// order, signedness or floating point, width in bits, the alignment for buffers of such
// samples, and the same samples in the host's byte order. Bytes per sample are
// GetBitCount(format, true) / 8.
//
// Pure functions; any thread may call them. A format the tables do not know gives an error
// line and 0. The host queries stop the process before the library has finished loading.
#pragma once

#include "zvmaf/common/zvmaf_common_proto_fwd.h"

namespace zvmaf {

proto::EndianByteOrder GetEndianByteOrder(proto::ByteOrder format);
proto::NumericalFormat GetNumericalFormat(proto::ByteOrder format);
// The significant bits, or with `storage` the bits a sample occupies; the two differ only
// for the 18-, 20- and 24-bit formats held in wider containers.
int GetBitCount(proto::ByteOrder format, bool storage);
int GetSuggestedAlignment(proto::ByteOrder format);
// The format of the same signedness and width in host byte order; one-byte formats and
// BYTE_ORDER_UNSET answer themselves.
proto::ByteOrder ToHostByteOrder(proto::ByteOrder format);

// The same answers as the Compat queries below.
proto::EndianByteOrder GetHostEndianByteOrder();
bool IsHostByteOrder(proto::ByteOrder format);

namespace Compat {

proto::EndianByteOrder GetHostEndianByteOrder();
// True when samples of `format` need no swapping here; always for one-byte formats.
bool IsHostByteOrder(proto::ByteOrder format);

}  // namespace Compat
}  // namespace zvmaf
