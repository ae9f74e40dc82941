/*
 * Answers questions about an audio sample format by looking its number up in one function,
 * Describe, which fills a FormatInfo row from number ranges. The public queries on a format fetch
 * such a row, report what has no answer with an error line, and return one field or a twin.
 * Questions about the host's order end in Compat, whose assertion needs the static constructors to
 * have finished, so queries that can do without that order settle BYTE_ORDER_HOST before calling
 * Describe. Nothing is cached between calls.
 */
#include "zvmaf/common/zvmaf_byte_order.h"

#include <bit>

#include "common/zvmaf_common.pb.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_global_common.h"

namespace zvmaf {
namespace {

using proto::ByteOrder;
using proto::EndianByteOrder;
using proto::NumericalFormat;

// Fixed when the program is built, so it is known before anything else has run.
constexpr EndianByteOrder kHostEndianByteOrder =
    std::endian::native == std::endian::big ? proto::ENDIAN_BYTE_ORDER_BIG : proto::ENDIAN_BYTE_ORDER_LITTLE;

// One row of the sample-format table. BYTE_ORDER_HOST and BYTE_ORDER_NETWORK name a byte
// order only: they have no width, alignment or twin.
struct FormatInfo {
  bool sampleFormat;  // width, alignment and twin are defined
  EndianByteOrder endian;
  NumericalFormat numerical;
  int significantBits;
  int storageBits;
  int alignment;
  int littleTwin;  // the LE member of the LE/BE pair; the format itself when it has none
  int bigTwin;
};

constexpr NumericalFormat SignedOrNot(int member) {
  return member % 2 == 0 ? proto::NUMERICAL_FORMAT_FIXED_SIGNED : proto::NUMERICAL_FORMAT_FIXED_UNSIGNED;
}

// Groups of four in the order signed LE, unsigned LE, signed BE, unsigned BE.
FormatInfo IntegerGroup(int value, int first, int significant, int storage, int alignment) {
  // Value 18 in the group starting at 16 is member 2: signed, big-endian, littleTwin 16, bigTwin
  // 18. The low bit of member gives the sign and its half of the group the byte order, so both
  // depend on the numbering of the formats.
  const int member = value - first;
  const int littleTwin = first + member % 2;
  return {true,
          member < 2 ? proto::ENDIAN_BYTE_ORDER_LITTLE : proto::ENDIAN_BYTE_ORDER_BIG,
          SignedOrNot(member),
          significant,
          storage,
          alignment,
          littleTwin,
          littleTwin + 2};
}

// False means *info was not written. Callers pass an uninitialised row, so they must test the
// result before reading a field.
bool Describe(int value, FormatInfo* info) {
  if (value == proto::BYTE_ORDER_UNSET) {
    *info = {true, proto::ENDIAN_BYTE_ORDER_UNSET, proto::NUMERICAL_FORMAT_UNSET, 0, 0, 0, value, value};
    return true;
  }
  if (value == proto::BYTE_ORDER_HOST || value == proto::BYTE_ORDER_NETWORK) {
    *info = {
        false,
        value == proto::BYTE_ORDER_HOST ? Compat::GetHostEndianByteOrder() : proto::ENDIAN_BYTE_ORDER_BIG,
        proto::NUMERICAL_FORMAT_UNSET,
        0,
        0,
        0,
        value,
        value};
    return true;
  }
  if (value == proto::BYTE_ORDER_S8 || value == proto::BYTE_ORDER_U8) {
    *info = {true, proto::ENDIAN_BYTE_ORDER_ANY, SignedOrNot(value - proto::BYTE_ORDER_S8), 8, 8, 1, value,
             value};
    return true;
  }
  // Six groups of four fill 12 to 35, which keeps group within the six entries of both arrays.
  // Value 18 gives group 1: 24 bits, alignment 4, first member 16.
  if (value >= 12 && value <= 35) {
    static constexpr int kWidths[] = {16, 24, 32, 64, 128, 256};
    static constexpr int kAlignments[] = {2, 4, 4, 8, 8, 8};
    const int group = (value - 12) / 4;
    *info = IntegerGroup(value, 12 + 4 * group, kWidths[group], kWidths[group], kAlignments[group]);
    return true;
  }
  // Floats come in LE/BE pairs with no signed and unsigned split: 63 gives pair 1, so 64 bits,
  // alignment 8, littleTwin 62 and bigTwin 63.
  if (value >= 60 && value <= 67) {
    static constexpr int kWidths[] = {32, 64, 96, 128};
    static constexpr int kAlignments[] = {4, 8, 16, 16};
    const int pair = (value - 60) / 2;
    const int littleTwin = 60 + 2 * pair;
    *info = {true,
             value == littleTwin ? proto::ENDIAN_BYTE_ORDER_LITTLE : proto::ENDIAN_BYTE_ORDER_BIG,
             proto::NUMERICAL_FORMAT_FLOAT,
             kWidths[pair],
             kWidths[pair],
             kAlignments[pair],
             littleTwin,
             littleTwin + 1};
    return true;
  }
  if (value >= 180 && value <= 183) {
    *info = IntegerGroup(value, 180, 18, 24, 4);
    return true;
  }
  if (value >= 200 && value <= 203) {
    *info = IntegerGroup(value, 200, 20, 24, 4);
    return true;
  }
  if (value >= 240 && value <= 243) {
    *info = IntegerGroup(value, 240, 24, 32, 4);
    return true;
  }
  return false;
}

}  // namespace

// BYTE_ORDER_UNSET and an unknown format both return ENDIAN_BYTE_ORDER_UNSET; only the unknown one
// prints an error.
EndianByteOrder GetEndianByteOrder(ByteOrder format) {
  FormatInfo info;
  if (!Describe(format, &info)) {
    ZVMAF_ERROR_PRINTF("FIXME: Invalid/UnSupported ByteOrder='%s'.\n", proto::ByteOrder_Name(format).c_str());
    return proto::ENDIAN_BYTE_ORDER_UNSET;
  }
  return info.endian;
}

NumericalFormat GetNumericalFormat(ByteOrder format) {
  // BYTE_ORDER_HOST would otherwise ask the host order it does not need.
  if (format == proto::BYTE_ORDER_HOST) return proto::NUMERICAL_FORMAT_UNSET;
  FormatInfo info;
  if (!Describe(format, &info)) {
    ZVMAF_ERROR_PRINTF("FIXME: Invalid/UnSupported ByteOrder='%s'.\n", proto::ByteOrder_Name(format).c_str());
    return proto::NUMERICAL_FORMAT_UNSET;
  }
  return info.numerical;
}

int GetBitCount(ByteOrder format, bool storage) {
  FormatInfo info;
  // The order of the tests matters: BYTE_ORDER_HOST is refused before Describe can query the host,
  // and sampleFormat is read only once the row is filled. BYTE_ORDER_NETWORK fails the last test,
  // while BYTE_ORDER_UNSET passes and yields 0 without an error line.
  if (format == proto::BYTE_ORDER_HOST || !Describe(format, &info) || !info.sampleFormat) {
    ZVMAF_ERROR_PRINTF("InValid/UnSupported Audio Sample Format.\n");
    return 0;
  }
  return storage ? info.storageBits : info.significantBits;
}

int GetSuggestedAlignment(ByteOrder format) {
  FormatInfo info;
  if (format == proto::BYTE_ORDER_HOST || !Describe(format, &info) || !info.sampleFormat) {
    ZVMAF_ERROR_PRINTF("InValid/UnSupported Audio Sample Format.\n");
    return 0;
  }
  return info.alignment;
}

ByteOrder ToHostByteOrder(ByteOrder format) {
  FormatInfo info;
  if (format == proto::BYTE_ORDER_HOST || !Describe(format, &info) || !info.sampleFormat) {
    ZVMAF_ERROR_PRINTF("InValid/UnSupported Audio Sample Format.\n");
    return proto::BYTE_ORDER_UNSET;
  }
  if (info.littleTwin == info.bigTwin) return format;
  const auto littleTwin = static_cast<ByteOrder>(info.littleTwin);
  // On a little-endian host 18 becomes 16; on a big-endian host 16 becomes 18.
  return Compat::IsHostByteOrder(littleTwin) ? littleTwin : static_cast<ByteOrder>(info.bigTwin);
}

EndianByteOrder GetHostEndianByteOrder() { return Compat::GetHostEndianByteOrder(); }

bool IsHostByteOrder(ByteOrder format) { return Compat::IsHostByteOrder(format); }

namespace Compat {

EndianByteOrder GetHostEndianByteOrder() {
  ZVMAF_ASSERT(::zvmaf::StaticConstructorsFinished());
  return kHostEndianByteOrder;
}

bool IsHostByteOrder(ByteOrder format) {
  const EndianByteOrder endian = GetEndianByteOrder(format);
  // One-byte samples are settled before the host query and its assertion. An unset or unknown
  // format matches neither host order, so the comparison below gives false.
  if (endian == proto::ENDIAN_BYTE_ORDER_ANY) return true;
  return endian == GetHostEndianByteOrder();
}

}  // namespace Compat
}  // namespace zvmaf
