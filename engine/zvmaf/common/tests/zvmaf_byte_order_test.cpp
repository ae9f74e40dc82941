/*
 * Checks what the byte-order helpers answer for sample formats: endianness, numerical kind, bit
 * counts, alignment and the counterpart in host order. A hand-written table pins exact values for
 * one row per group, while a walk over the protobuf enum descriptor checks that the answers agree
 * with the enumerator's name and with each other. Numbers outside the enum must give zero or unset
 * answers. Stderr is captured throughout, because valid questions have to stay silent and invalid
 * ones have to be reported. The expected values hold on a little-endian host.
 */
#include "common/zvmaf_common.pb.h"
#include "zvmaf/common/zvmaf_byte_order.h"

#include <gtest/gtest.h>

#include <bit>
#include <set>
#include <string>

namespace {

namespace proto = zvmaf::proto;

constexpr auto LITTLE = proto::ENDIAN_BYTE_ORDER_LITTLE;
constexpr auto BIG = proto::ENDIAN_BYTE_ORDER_BIG;
// Used for one-byte samples, where byte order makes no difference.
constexpr auto ANY = proto::ENDIAN_BYTE_ORDER_ANY;
constexpr auto SIGNED = proto::NUMERICAL_FORMAT_FIXED_SIGNED;
constexpr auto UNSIGNED = proto::NUMERICAL_FORMAT_FIXED_UNSIGNED;
constexpr auto FLOAT = proto::NUMERICAL_FORMAT_FLOAT;

TEST(ByteOrder, HostIsLittleEndianHere) {
  // Fails first with a clear reason on a big-endian machine, where the host counterparts in the
  // table would be wrong.
  ASSERT_EQ(std::endian::native, std::endian::little) << "the tables below assume it";
  EXPECT_EQ(zvmaf::Compat::GetHostEndianByteOrder(), LITTLE);
  EXPECT_EQ(zvmaf::GetHostEndianByteOrder(), LITTLE);
}

// One row per group of the format table, taking a member other than the first where the
// group has several, so an off-by-one inside a group shows.
struct OrderRow {
  proto::ByteOrder format;
  proto::EndianByteOrder endian;
  proto::NumericalFormat numerical;
  // Bits that carry the sample value, as opposed to the bits it occupies: an 18-bit sample stored
  // in three bytes has 18 here and 24 below.
  int significantBits;
  int storageBits;
  // In bytes, and not simply the storage size: 24-bit samples suggest 4, 256-bit integers 8 and
  // 96-bit floats 16.
  int alignment;
  // The same kind and width in host order; a format already in that order, or one without an
  // order, maps to itself.
  proto::ByteOrder hostTwin;
};

const OrderRow kOrderRows[] = {
    {proto::BYTE_ORDER_UNSET, proto::ENDIAN_BYTE_ORDER_UNSET, proto::NUMERICAL_FORMAT_UNSET, 0, 0, 0,
     proto::BYTE_ORDER_UNSET},
    {proto::BYTE_ORDER_S8, ANY, SIGNED, 8, 8, 1, proto::BYTE_ORDER_S8},
    {proto::BYTE_ORDER_U8, ANY, UNSIGNED, 8, 8, 1, proto::BYTE_ORDER_U8},
    {proto::BYTE_ORDER_S16LE, LITTLE, SIGNED, 16, 16, 2, proto::BYTE_ORDER_S16LE},
    {proto::BYTE_ORDER_S16BE, BIG, SIGNED, 16, 16, 2, proto::BYTE_ORDER_S16LE},
    {proto::BYTE_ORDER_U16BE, BIG, UNSIGNED, 16, 16, 2, proto::BYTE_ORDER_U16LE},
    {proto::BYTE_ORDER_U24LE, LITTLE, UNSIGNED, 24, 24, 4, proto::BYTE_ORDER_U24LE},
    {proto::BYTE_ORDER_S24BE, BIG, SIGNED, 24, 24, 4, proto::BYTE_ORDER_S24LE},
    {proto::BYTE_ORDER_U32BE, BIG, UNSIGNED, 32, 32, 4, proto::BYTE_ORDER_U32LE},
    {proto::BYTE_ORDER_S64BE, BIG, SIGNED, 64, 64, 8, proto::BYTE_ORDER_S64LE},
    {proto::BYTE_ORDER_U128LE, LITTLE, UNSIGNED, 128, 128, 8, proto::BYTE_ORDER_U128LE},
    {proto::BYTE_ORDER_U256BE, BIG, UNSIGNED, 256, 256, 8, proto::BYTE_ORDER_U256LE},
    {proto::BYTE_ORDER_F32BE, BIG, FLOAT, 32, 32, 4, proto::BYTE_ORDER_F32LE},
    {proto::BYTE_ORDER_F64BE, BIG, FLOAT, 64, 64, 8, proto::BYTE_ORDER_F64LE},
    {proto::BYTE_ORDER_F96LE, LITTLE, FLOAT, 96, 96, 16, proto::BYTE_ORDER_F96LE},
    {proto::BYTE_ORDER_F128BE, BIG, FLOAT, 128, 128, 16, proto::BYTE_ORDER_F128LE},
    {proto::BYTE_ORDER_U18BE24, BIG, UNSIGNED, 18, 24, 4, proto::BYTE_ORDER_U18LE24},
    {proto::BYTE_ORDER_S20LE24, LITTLE, SIGNED, 20, 24, 4, proto::BYTE_ORDER_S20LE24},
    {proto::BYTE_ORDER_S20BE24, BIG, SIGNED, 20, 24, 4, proto::BYTE_ORDER_S20LE24},
    {proto::BYTE_ORDER_U24BE32, BIG, UNSIGNED, 24, 32, 4, proto::BYTE_ORDER_U24LE32},
    {proto::BYTE_ORDER_S24LE32, LITTLE, SIGNED, 24, 32, 4, proto::BYTE_ORDER_S24LE32},
};

TEST(ByteOrder, AnswersOfTheFormatTable) {
  // One capture spans the whole loop, so a message printed for any row fails the comparison at the
  // end. The unset format belongs to the silent ones.
  testing::internal::CaptureStderr();
  for (const OrderRow& r : kOrderRows) {
    SCOPED_TRACE(proto::ByteOrder_Name(r.format));
    EXPECT_EQ(zvmaf::GetEndianByteOrder(r.format), r.endian);
    EXPECT_EQ(zvmaf::GetNumericalFormat(r.format), r.numerical);
    EXPECT_EQ(zvmaf::GetBitCount(r.format, false), r.significantBits);
    EXPECT_EQ(zvmaf::GetBitCount(r.format, true), r.storageBits);
    EXPECT_EQ(zvmaf::GetSuggestedAlignment(r.format), r.alignment);
    EXPECT_EQ(zvmaf::ToHostByteOrder(r.format), r.hostTwin);
    // One-byte formats count as host order too. The unset row does not, since its endianness is
    // neither of the two.
    EXPECT_EQ(zvmaf::Compat::IsHostByteOrder(r.format), r.endian == LITTLE || r.endian == ANY);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Every enumerator of the schema, aliases included: the answers hang together.
TEST(ByteOrder, EveryKnownFormatIsConsistent) {
  // Reading the enumerators from the descriptor means that a newly added format is tested without
  // editing this file. Aliases share a number but appear under their own names, so each name is
  // checked.
  const auto* descriptor = proto::ByteOrder_descriptor();
  testing::internal::CaptureStderr();
  for (int i = 0; i < descriptor->value_count(); ++i) {
    const auto format = static_cast<proto::ByteOrder>(descriptor->value(i)->number());
    // These three name no sample layout, so the width and alignment checks below cannot hold for
    // them.
    if (format == proto::BYTE_ORDER_UNSET || format == proto::BYTE_ORDER_HOST ||
        format == proto::BYTE_ORDER_NETWORK) {
      continue;
    }
    SCOPED_TRACE(descriptor->value(i)->name());
    const std::string name = descriptor->value(i)->name();
    const int storage = zvmaf::GetBitCount(format, true);
    EXPECT_GT(storage, 0);
    EXPECT_EQ(storage % 8, 0);
    EXPECT_LE(zvmaf::GetBitCount(format, false), storage);
    EXPECT_GT(zvmaf::GetSuggestedAlignment(format), 0);
    // The prefix "BYTE_ORDER_" is 11 characters long, so index 11 is the letter that gives the
    // kind: 'S' in BYTE_ORDER_S16LE. Anything other than S or U is expected to be a float.
    EXPECT_EQ(zvmaf::GetNumericalFormat(format), name[11] == 'S'   ? SIGNED
                                                 : name[11] == 'U' ? UNSIGNED
                                                                   : FLOAT);
    const bool little = name.find("LE") != std::string::npos;
    const bool big = name.find("BE") != std::string::npos;
    EXPECT_EQ(zvmaf::GetEndianByteOrder(format), little ? LITTLE : big ? BIG : ANY);

    // Conversion must settle after one step and change nothing but the byte order: the twin's twin
    // is itself, and kind and both widths are kept.
    const proto::ByteOrder twin = zvmaf::ToHostByteOrder(format);
    EXPECT_TRUE(zvmaf::IsHostByteOrder(twin));
    EXPECT_EQ(zvmaf::ToHostByteOrder(twin), twin);
    EXPECT_EQ(zvmaf::GetNumericalFormat(twin), zvmaf::GetNumericalFormat(format));
    EXPECT_EQ(zvmaf::GetBitCount(twin, false), zvmaf::GetBitCount(format, false));
    EXPECT_EQ(zvmaf::GetBitCount(twin, true), storage);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ByteOrder, ByteOrderOnlyValues) {
  testing::internal::CaptureStderr();
  // Both values have an endianness but no numerical kind, and asking for either is legitimate, so
  // nothing may be printed.
  EXPECT_EQ(zvmaf::GetEndianByteOrder(proto::BYTE_ORDER_NETWORK), BIG);
  EXPECT_EQ(zvmaf::GetEndianByteOrder(proto::BYTE_ORDER_HOST), LITTLE);
  EXPECT_EQ(zvmaf::GetNumericalFormat(proto::BYTE_ORDER_HOST), proto::NUMERICAL_FORMAT_UNSET);
  EXPECT_EQ(zvmaf::GetNumericalFormat(proto::BYTE_ORDER_NETWORK), proto::NUMERICAL_FORMAT_UNSET);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  for (proto::ByteOrder format : {proto::BYTE_ORDER_HOST, proto::BYTE_ORDER_NETWORK}) {
    SCOPED_TRACE(format);
    testing::internal::CaptureStderr();
    EXPECT_EQ(zvmaf::GetBitCount(format, true), 0);
    EXPECT_EQ(zvmaf::GetSuggestedAlignment(format), 0);
    EXPECT_EQ(zvmaf::ToHostByteOrder(format), proto::BYTE_ORDER_UNSET);
    // Read once after all three calls, so the one report has to contain a message from each
    // function.
    const std::string report = testing::internal::GetCapturedStderr();
    for (const char* function : {"GetBitCount", "GetSuggestedAlignment", "ToHostByteOrder"}) {
      EXPECT_NE(report.find(std::string(function) + "(): InValid/UnSupported Audio Sample Format.\n"),
                std::string::npos)
          << report;
    }
  }
}

TEST(ByteOrder, UnknownNumbersAreReportedAndAnswerZero) {
  // The enum's numbers need not be contiguous, so the known ones are collected and every other
  // number from -1 to 300 is tried, including gaps between valid values.
  std::set<int> known;
  const auto* descriptor = proto::ByteOrder_descriptor();
  for (int i = 0; i < descriptor->value_count(); ++i) known.insert(descriptor->value(i)->number());
  for (int number = -1; number <= 300; ++number) {
    if (known.count(number) != 0) continue;
    SCOPED_TRACE(number);
    const auto format = static_cast<proto::ByteOrder>(number);
    testing::internal::CaptureStderr();
    EXPECT_EQ(zvmaf::GetEndianByteOrder(format), proto::ENDIAN_BYTE_ORDER_UNSET);
    EXPECT_EQ(zvmaf::GetNumericalFormat(format), proto::NUMERICAL_FORMAT_UNSET);
    EXPECT_EQ(zvmaf::GetBitCount(format, false), 0);
    EXPECT_EQ(zvmaf::GetSuggestedAlignment(format), 0);
    EXPECT_EQ(zvmaf::ToHostByteOrder(format), proto::BYTE_ORDER_UNSET);
    EXPECT_FALSE(zvmaf::IsHostByteOrder(format));
    const std::string report = testing::internal::GetCapturedStderr();
    // The full wording is compared for this one number; the others only need to show that an error
    // was reported.
    if (number == 36) {
      EXPECT_NE(report.find("GetEndianByteOrder(): FIXME: Invalid/UnSupported ByteOrder=''.\n"),
                std::string::npos)
          << report;
      EXPECT_NE(report.find("GetNumericalFormat(): FIXME: Invalid/UnSupported ByteOrder=''.\n"),
                std::string::npos);
      EXPECT_NE(report.find("ToHostByteOrder(): InValid/UnSupported Audio Sample Format.\n"),
                std::string::npos);
    }
    EXPECT_NE(report.find("ERROR:"), std::string::npos);
  }
}

}  // namespace
