/*
 * Checks the low-level readers and writers against literal byte strings: BER lengths and OID
 * numbers, fixed-size integers, IMAPB mappings, location and velocity packs, and the calls that
 * record parse errors. Readers here fail in two ways, by throwing a ParseError or by adding one to
 * the errors of a Parser, so the helpers turn a thrown error into a comparable text or value while
 * the recorded ones are read from the parser. Most checks run over a table of cases with the input
 * bytes beside the expected result. Writers append to a KlvChunkList, which is flattened before
 * its bytes are compared.
 */
#include "klv/geoklv_primitives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "geoklv_test_support.h"
#include "klv/geoklv_chunk_list.h"

namespace {

using geoklv::BerMode;
using geoklv::ImapbStatus;
using geoklv::ParseError;
using geoklv::SizeRule;
using geoklv_test::Bytes;
using geoklv_test::Concat;
using geoklv_test::Element;

// The view points into `bytes` and does not copy it, which the pointer comparisons further down
// rely on. The vector must therefore outlive the view; a temporary passed here lasts only to the
// end of the full expression.
zvu::BufferView View(const Bytes& bytes) { return zvu::BufferView(bytes.data(), bytes.size()); }

Bytes Flatten(const geoklv::KlvChunkList& list) {
  Bytes out;
  geoklv::AppendChunksTo(list, out);
  return out;
}

// The text of the ParseError that `f` throws, or "" when it throws none.
template <typename F>
std::string Thrown(F f) {
  // Only ParseError is caught, so any other exception still fails the calling test.
  try {
    f();
  } catch (const ParseError& e) {
    return e.message;
  }
  return "";
}

TEST(GeoklvBer, ReadsLengthsAndOidNumbers) {
  struct Case {
    BerMode mode;
    Bytes bytes;
    bool allowZero;
    std::optional<uint64_t> value;
  };
  // An OID number takes seven bits from each byte and the top bit says that another byte follows:
  // 0x82 0x05 is 2 x 128 + 5 = 261. Six bytes thus hold at most 42 bits. In a long-form length the
  // low bits of the first byte count the length bytes, so 0x84 is followed by four.
  const Case cases[] = {
      {BerMode::Oid, {0x81, 0x00}, false, 128},
      {BerMode::Oid, {0x82, 0x05}, false, 261},
      {BerMode::Oid, {0x00}, false, 0},
      {BerMode::Oid, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, false, (uint64_t{1} << 42) - 1},
      {BerMode::Oid, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, false, std::nullopt},  // Six is the most.
      {BerMode::Oid, {0x81}, false, std::nullopt},
      {BerMode::Auto, {0x80}, false, std::nullopt},
      {BerMode::Auto, {0x85, 1, 2, 3, 4, 5}, false, std::nullopt},
      {BerMode::Auto, {0x84, 0x00, 0x00, 0x01, 0x00}, false, 256},
      {BerMode::Auto, {0x83, 0x00, 0x01}, false, std::nullopt},  // Cut short.
      {BerMode::Auto, {0x00}, false, std::nullopt},
      {BerMode::Auto, {0x00}, true, 0},
      {BerMode::Auto, {}, true, std::nullopt},
      {BerMode::Short, {0x81, 0x05}, false, std::nullopt},
      {BerMode::Long, {0x05}, false, std::nullopt},
      {BerMode::Long, {0x81, 0x05}, false, 5},
  };
  for (const Case& c : cases) {
    const auto field = geoklv::ReadBer(c.mode, c.bytes.data(), c.bytes.size(), c.allowZero);
    // This has to be an ASSERT: the value of `c.value` is read below whenever a field came back,
    // and both must agree on that first.
    ASSERT_EQ(field.has_value(), c.value.has_value()) << c.bytes.size();
    if (field) {
      EXPECT_EQ(field->value, *c.value);
    }
  }
}

TEST(GeoklvBer, WritesEveryMode) {
  struct Case {
    uint64_t value;
    BerMode mode;
    std::optional<Bytes> bytes;
  };
  // 128 needs the eighth bit, which the short form uses as its marker, so Short refuses it. Long
  // takes the fewest length bytes that hold the value: 65535 fits two, 65536 needs three.
  const Case cases[] = {
      {5, BerMode::Short, Bytes{0x05}},
      {128, BerMode::Short, std::nullopt},
      {127, BerMode::Auto, Bytes{0x7F}},
      {200, BerMode::Auto, Bytes{0x81, 0xC8}},
      {5, BerMode::Long, Bytes{0x81, 0x05}},
      {65535, BerMode::Long, Bytes{0x82, 0xFF, 0xFF}},
      {65536, BerMode::Long, Bytes{0x83, 0x01, 0x00, 0x00}},
      {16777216, BerMode::Long, Bytes{0x84, 0x01, 0x00, 0x00, 0x00}},
      {127, BerMode::Oid, Bytes{0x7F}},
      {128, BerMode::Oid, Bytes{0x81, 0x00}},
      {261, BerMode::Oid, Bytes{0x82, 0x05}},
      {(uint64_t{1} << 35) - 1, BerMode::Oid, Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const Case& c : cases) {
    geoklv::KlvChunkList list;
    EXPECT_EQ(geoklv::WriteBer(c.value, c.mode, list), c.bytes.has_value()) << c.value;
    // A refused value must leave the list empty, hence the comparison with no bytes at all when
    // `bytes` is unset.
    EXPECT_EQ(Flatten(list), c.bytes.value_or(Bytes{})) << c.value;
    if (c.bytes && c.mode != BerMode::Short) {
      // Auto reads both the short and the long form, but OID bytes need their own mode: 0x81 0x00
      // is 128 as an OID, whereas as a length it announces one byte holding 0.
      const auto back = geoklv::ReadBer(c.mode == BerMode::Oid ? BerMode::Oid : BerMode::Auto,
                                        c.bytes->data(), c.bytes->size(), true);
      ASSERT_TRUE(back);
      EXPECT_EQ(back->value, c.value);
    }
  }
}

TEST(GeoklvBer, ValuesAndSlices) {
  // The length says 5 and only two bytes follow.
  const Bytes tooLong = {0x05, 0x01, 0x02};
  EXPECT_EQ(Thrown([&] { geoklv::ReadBerValue("X", View(tooLong), false); }), "X: size decoding error");

  // A long-form length that passes the first test yet runs past the view: an empty value at
  // the view's end, so that a walker moves on.
  const Bytes runsPast = {0x82, 0x00, 0x04, 0x01, 0x02, 0x03};
  const geoklv::BerElement element = geoklv::ReadBerElement("X", View(runsPast), false);
  EXPECT_TRUE(element.overrun);
  EXPECT_TRUE(element.value.empty());
  EXPECT_EQ(element.value.data(), runsPast.data() + runsPast.size());

  // Two bytes make a complete slice only when the second, the length, is zero.
  const Bytes emptyTag = {0x07, 0x00};
  const geoklv::KlvSlice slice = geoklv::ReadKlvSlice("X", View(emptyTag), false);
  EXPECT_EQ(slice.tag, 7);
  EXPECT_TRUE(slice.value.empty());

  const Bytes stray = {0x07, 0x01};
  EXPECT_EQ(Thrown([&] { geoklv::ReadKlvSlice("X", View(stray), false); }),
            "X: KLV slice less than 3 byte with b[1]=1");
  // This overload reports through its return value and `slot` instead of throwing. The position is
  // a pointer into the input, so it is valid only as long as `stray` is.
  geoklv::KlvSlice filled;
  ParseError slot;
  EXPECT_FALSE(geoklv::ReadKlvSlice("X", View(stray), filled, slot));
  EXPECT_EQ(slot.message, "X: KLV slice less than 3 byte with b[1]=1");
  EXPECT_EQ(slot.position, stray.data());

  // The top bit announces another byte and none follows.
  const Bytes badOid = {0x81};
  EXPECT_EQ(Thrown([&] { geoklv::ReadBerOid("X", View(badOid)); }),
            "X: invalid BER[AUTO/OID] id (last byte & 0x80!)");
}

// Runs DecodeIntItem and hands back the error it threw, or one with code 0. `member` is a
// reference because an item can store a value and still throw, and callers check both.
template <SizeRule rule, uint64_t n, typename T>
ParseError DecodeInt(const Bytes& bytes, T& member) {
  ParseError error;
  error.code = 0;  // Marks "nothing thrown".
  try {
    geoklv::DecodeIntItem<rule, n>("I", View(bytes), member);
  } catch (const ParseError& e) {
    error = e;
  }
  return error;
}

TEST(GeoklvIntegerItems, StoreWhatFitsAndSayWhetherTheyDid) {
  int32_t s32 = 7;
  // One byte too many, but the value is 0x2A and fits: it is stored, and the error is thrown all
  // the same with `fallbackUsed` set.
  ParseError e = DecodeInt<SizeRule::AtMost, 4>(Bytes{0, 0, 0, 0, 0x2A}, s32);
  EXPECT_EQ(s32, 42);
  EXPECT_TRUE(e.fallbackUsed);
  EXPECT_EQ(e.message, "I CHECK FAILED: size=5 (expected size <= 4)");

  s32 = 7;
  // These bytes are 2^32, which 32 bits cannot hold, so the member keeps its old 7 and the
  // fallback is not claimed.
  e = DecodeInt<SizeRule::AtMost, 4>(Bytes{1, 0, 0, 0, 0}, s32);
  EXPECT_EQ(s32, 7);
  EXPECT_FALSE(e.fallbackUsed);
  EXPECT_EQ(e.code, -1);

  e = DecodeInt<SizeRule::Exact, 3>(Bytes{0xFF, 0xFF, 0xFF}, s32);
  EXPECT_EQ(s32, 16777215);  // Never sign-extended from three bytes.
  EXPECT_EQ(e.code, 0);

  // With as many bytes as the member is wide the top bit is the sign, unlike the three bytes in
  // four above.
  int16_t s16 = 0;
  DecodeInt<SizeRule::Exact, 2>(Bytes{0xFF, 0xFF}, s16);
  EXPECT_EQ(s16, -1);

  uint16_t u16 = 0;
  // 0x010203 goes into 16 bits by its low two bytes; the leading 1 is lost and the error reports
  // the fallback.
  e = DecodeInt<SizeRule::Exact, 2>(Bytes{1, 2, 3}, u16);
  EXPECT_EQ(u16, 0x0203);
  EXPECT_TRUE(e.fallbackUsed);
  EXPECT_EQ(e.message, "I CHECK FAILED: size=3 (expected size = 2)");

  uint32_t u32 = 0;
  e = DecodeInt<SizeRule::AtMost, 4>(Bytes{0, 0xFF, 0xFF, 0xFF, 0xFF}, u32);
  EXPECT_EQ(u32, 0xFFFFFFFFu);
  EXPECT_TRUE(e.fallbackUsed);

  uint64_t u64 = 9;
  // No bytes satisfy "at most 8" and mean 0 without an error. Under an exact size, as in the next
  // case, they also store 0 but do throw.
  e = DecodeInt<SizeRule::AtMost, 8>(Bytes{}, u64);
  EXPECT_EQ(u64, 0u);
  EXPECT_EQ(e.code, 0);

  uint8_t u8 = 9;
  e = DecodeInt<SizeRule::Exact, 1>(Bytes{}, u8);
  EXPECT_EQ(u8, 0);
  EXPECT_TRUE(e.fallbackUsed);

  EXPECT_EQ(Thrown([] {
              const Bytes five(5, 0);
              geoklv::CheckSizeAtMost("UAS.LeapSeconds", 4, View(five));
            }),
            "UAS.LeapSeconds CHECK FAILED: size=5 (expected size <= 4)");
}

TEST(GeoklvImapb, DecodesValuesAndMarkers) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    Bytes bytes;
    double value;  // NaN: expect NaN.
    ImapbStatus status;
  };
  // Over -90..90 in four bytes a step is 2^-23, so 0x40000000 is 2^30 / 2^23 = 128 steps of one
  // degree above -90, that is 38. With the top bit set, only 2^31 itself is taken as a number;
  // other patterns are either markers or invalid, which is why 0x80000001 is refused.
  const Case cases[] = {
      {{0x00, 0x00, 0x00, 0x00}, -90, ImapbStatus::Ok},
      {{0x40, 0x00, 0x00, 0x00}, -90 + 0x40000000 / 8388608.0, ImapbStatus::Ok},
      {{0x80, 0x00, 0x00, 0x00}, 166, ImapbStatus::AboveMax},  // 2^31 maps past the range.
      {{0xC8, 0x00, 0x00, 0x00}, inf, ImapbStatus::Ok},
      {{0xE8, 0x00, 0x00, 0x00}, -inf, ImapbStatus::Ok},
      {{0xD0, 0x00, 0x00, 0x00}, NAN, ImapbStatus::Ok},
      {{0xE0, 0x00, 0x00, 0x00}, -90, ImapbStatus::BelowMin},
      {{0xE1, 0x00, 0x00, 0x00}, 90, ImapbStatus::AboveMax},
      {{0x81, 0x00, 0x00, 0x00}, 0, ImapbStatus::Invalid},
      {{0x80, 0x00, 0x00, 0x01}, 0, ImapbStatus::Invalid},
      {{0xC0, 0x00, 0x00, 0x00}, 0, ImapbStatus::Invalid},
      {Bytes(9, 0), -90, ImapbStatus::LongInput},  // Only the first eight bytes count.
  };
  for (const Case& c : cases) {
    const geoklv::ImapbResult r = geoklv::kImapbLatitude.Decode(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(r.status, c.status) << int(c.bytes[0]);
    // NaN compares unequal to everything, itself included, so it needs its own check.
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(r.value));
    } else {
      EXPECT_DOUBLE_EQ(r.value, c.value) << int(c.bytes[0]);
    }
  }
  // The bits are compared because a signalling NaN cannot be told from a quiet one by value. In
  // the expected pattern the exponent is all ones and the top fraction bit, which marks a quiet
  // NaN, is clear.
  const uint8_t signalling[] = {0xF8, 0, 0, 0};
  const double sNaN = geoklv::kImapbLatitude.Decode(signalling, 4).value;
  uint64_t bits;
  std::memcpy(&bits, &sNaN, sizeof(bits));
  EXPECT_EQ(bits, 0x7FF4000000000000u);
  EXPECT_EQ(geoklv::Imapb(0, 100, 9).Decode(signalling, 4).status, ImapbStatus::Invalid);
}

TEST(GeoklvImapb, MappingConstantsFollowTheStandardsFormula) {
  // bPow = ceil(log2(max - min)), dPow = 8 x length - 1, sF = 2^(dPow - bPow), and zOffset
  // the fraction of sF x min when the range straddles zero.
  struct Case {
    const geoklv::Imapb* imapb;
    double bPow;
    double dPow;
    double zOffset;
  };
  // Latitude as an example: the range is 180, log2 gives 7.49 and so bPow is 8; four bytes give
  // dPow 31 and sF 2^23. The minimum times sF is then a whole number, so zOffset is 0.
  const Case cases[] = {
      {&geoklv::kImapbLatitude, 8, 31, 0},     {&geoklv::kImapbLongitude, 9, 31, 0},
      {&geoklv::kImapbHeight, 15, 15, 0},      {&geoklv::kImapbRho, 1, 15, 0},
      {&geoklv::kImapbFieldOfView, 8, 15, 0},  {&geoklv::kImapbWavelength, 30, 31, 0},
      {&geoklv::kImapbPointHeight, 14, 23, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.imapb->bPow, c.bPow);
    EXPECT_EQ(c.imapb->dPow, c.dPow);
    EXPECT_EQ(c.imapb->sF, std::ldexp(1.0, static_cast<int>(c.dPow - c.bPow)));
    // Exact equality holds because both factors are powers of two.
    EXPECT_EQ(c.imapb->sR * c.imapb->sF, 1.0);
    EXPECT_EQ(c.imapb->zOffset, c.zOffset);
  }
  // -19.2 is no whole number of steps. With three bytes and bPow 6, sF is 2^17 and the product is
  // -2516582.4; its floor is -2516583, which leaves an offset of about 0.6.
  const double offsetScaled = geoklv::kImapbOffset.sF * -19.2;
  EXPECT_EQ(geoklv::kImapbOffset.bPow, 6);
  EXPECT_DOUBLE_EQ(geoklv::kImapbOffset.zOffset, offsetScaled - std::floor(offsetScaled));
  // Lengths of 0 and 9 are refused by leaving the mapping with length 0; decoding with such a
  // mapping gives Invalid, as checked above.
  EXPECT_EQ(geoklv::Imapb(0, 100, 0).length, 0u);
  EXPECT_EQ(geoklv::Imapb(0, 100, 9).length, 0u);
  EXPECT_EQ(geoklv::Imapb(geoklv::kSpecZoom, 2).length, 2u);
}

TEST(GeoklvImapb, EncodesWhatItDecodes) {
  const geoklv::Imapb* mappings[] = {&geoklv::kImapbFieldOfView, &geoklv::kImapbOffset,
                                     &geoklv::kImapbLatitude,    &geoklv::kImapbLongitude,
                                     &geoklv::kImapbHeight,      &geoklv::kImapbVelocity,
                                     &geoklv::kImapbSigma,       &geoklv::kImapbRho,
                                     &geoklv::kImapbWavelength,  &geoklv::kImapbPointHeight};
  for (const geoklv::Imapb* m : mappings) {
    for (double fraction : {0.0, 0.1, 0.25, 0.333, 0.5, 0.77, 1.0}) {
      // With a zero offset the integer 0 reads back a fraction of a step below the minimum.
      if (fraction == 0.0 && m->zOffset != 0) continue;
      // The fraction 1.0 reaches the maximum itself. Where the range is an exact power of two and
      // the offset is zero, that maximum encodes with only the top bit set: a range of 2 in two
      // bytes gives 2 x 2^14 = 0x8000.
      const double x = m->min + fraction * (m->max - m->min);
      uint8_t bytes[8] = {};
      ASSERT_EQ(m->Encode(x, bytes, m->length, true), m->length);
      const geoklv::ImapbResult decoded = m->Decode(bytes, m->length);
      EXPECT_EQ(decoded.status, ImapbStatus::Ok);
      // One step of tolerance, as `x` seldom falls on a step.
      EXPECT_NEAR(decoded.value, x, m->sR) << m->min << ".." << m->max;
      // A decoded value writes back as the same bytes: re-writing a record never drifts.
      uint8_t again[8] = {};
      m->Encode(decoded.value, again, m->length, true);
      EXPECT_EQ(std::memcmp(bytes, again, m->length), 0) << m->min << ".." << m->max << " " << x;
    }
  }

  struct Marker {
    double x;
    uint8_t first;
  };
  const Marker markers[] = {{std::numeric_limits<double>::quiet_NaN(), 0xD0},
                            {std::numeric_limits<double>::infinity(), 0xC8},
                            {-std::numeric_limits<double>::infinity(), 0xE8},
                            {-91, 0xE0},
                            {91, 0xE1}};
  for (const Marker& m : markers) {
    // The bytes start as 1 so that the zeros checked below must come from Encode: a marker counts
    // as one byte, yet the rest of the destination is cleared.
    uint8_t bytes[4] = {1, 1, 1, 1};
    EXPECT_EQ(geoklv::kImapbLatitude.Encode(m.x, bytes, 4, true), 1u);
    EXPECT_EQ(bytes[0], m.first);
    EXPECT_EQ(bytes[1] | bytes[2] | bytes[3], 0);
  }
  uint8_t small[2] = {};
  EXPECT_EQ(geoklv::kImapbLatitude.Encode(0, small, 2, true), 1u);  // Too small a destination.
  // 0xC0 is a pattern that Decode reports as Invalid, so a value that did not fit cannot be
  // mistaken for a number.
  EXPECT_EQ(small[0], 0xC0);
}

TEST(GeoklvImapbItems, ItemsAndPairs) {
  geoklv::Parser parser;
  double member = 5;
  const Bytes five(5, 0);
  EXPECT_EQ(Thrown([&] {
              geoklv::DecodeImapbItem(parser, "UAS.OnBoardMIStoragePercentFull", geoklv::kSpecPercent3,
                                      View(Bytes(4, 0)), member);
            }),
            "UAS.OnBoardMIStoragePercentFull CHECK FAILED: size=4 (expected size <= 3)");
  EXPECT_EQ(Thrown([&] { geoklv::DecodeImapbItem(parser, "Z", geoklv::kSpecZoom, View(Bytes{}), member); }),
            "Z: IMAPB problem");
  // Decode gives a clamped value for this marker, but an item accepts only a plain one and leaves
  // the member alone.
  EXPECT_EQ(
      Thrown([&] { geoklv::DecodeImapbItem(parser, "Z", geoklv::kSpecZoom, View(Bytes{0xE1}), member); }),
      "Z: IMAPB problem");
  EXPECT_EQ(member, 5);  // Unchanged by the refused values.
  geoklv::DecodeImapbItem(parser, "Z", geoklv::kSpecZoom, View(Bytes{0x40, 0x00}), member);
  EXPECT_EQ(member, 64);  // Two bytes under 0..100: 0x4000 x 2^-8.
  EXPECT_EQ(Thrown([&] { geoklv::DecodeImapbItem(parser, "F", geoklv::kSpecFrequency, View(five), member); }),
            "F CHECK FAILED: size=5 (expected size <= 4)");

  geoklv::ImapbPair pair;
  // Two bytes each: the start under -180..180, the range under 0..360, both in steps of 2^-6.
  geoklv::DecodeImapbPair(parser, "P", geoklv::kSpecAngle180, View(Bytes{0x2D, 0x00, 0x16, 0x80}), pair);
  EXPECT_EQ(pair.start, 0);
  EXPECT_EQ(pair.range, 90);
  EXPECT_EQ(
      Thrown([&] { geoklv::DecodeImapbPair(parser, "P", geoklv::kSpecAngle360, View(Bytes(3, 0)), pair); }),
      "P: size must be even as per a pair of two IMAPB");
  // Zero bytes are an even size, so an empty pair is accepted and means that neither value is
  // known.
  geoklv::DecodeImapbPair(parser, "P", geoklv::kSpecAngle360, View(Bytes{}), pair);
  EXPECT_TRUE(std::isnan(pair.start));
  EXPECT_TRUE(std::isnan(pair.range));
  EXPECT_TRUE(parser.errors.empty());
}

TEST(GeoklvPacks, LocationAndVelocitySizes) {
  geoklv::Parser parser;
  struct Case {
    size_t size;
    bool velocity;
    const char* error;  // "" when accepted.
  };
  // A location is 4 + 4 bytes, then 2 for the height, 6 for the sigmas and 6 for the rhos: 8, 10,
  // 16 or 22. A velocity is 6 bytes with the same two optional groups: 6, 12 or 18. A size that
  // ends inside a group is refused.
  const Case cases[] = {
      {8, false, ""},
      {10, false, ""},
      {16, false, ""},
      {22, false, ""},
      {12, false, "L: not enough data"},
      {23, false, "L: value bigger than maximum allowed"},
      {0, false, "L: not enough data"},
      {6, true, ""},
      {12, true, ""},
      {18, true, ""},
      {14, true, "L: not enough data"},
      {20, true, "L: value bigger than maximum allowed"},
  };
  for (const Case& c : cases) {
    // 0x10 keeps the top bit of every component clear, so none of them reads as a marker.
    const Bytes bytes(c.size, 0x10);
    geoklv::Vec3Pack pack;
    EXPECT_EQ(Thrown([&] {
                if (c.velocity) {
                  geoklv::DecodeVelocityPack(parser, "L", View(bytes), pack);
                } else {
                  geoklv::DecodeLocationPack(parser, "L", View(bytes), pack);
                }
              }),
              c.error)
        << c.size;
  }

  geoklv::Vec3Pack pack;
  // A stale height, which the eight-byte form must reset to 0 when a pack is reused.
  pack.value[2] = 7;
  geoklv::DecodeLocationPack(parser, "L", View(Bytes(8, 0)), pack);
  EXPECT_EQ(pack.value[0], -90);
  EXPECT_EQ(pack.value[2], 0);
  EXPECT_FALSE(pack.hasSigma);
  EXPECT_FALSE(pack.hasRho);

  // A component that is not a plain value is recorded and the rest still decodes.
  Bytes withMarker(22, 0);
  // Byte 4 is the first of the longitude. 0xE1 means above the maximum, so the value becomes 180
  // and the error points at that byte.
  withMarker[4] = 0xE1;
  parser.errors.clear();
  geoklv::DecodeLocationPack(parser, "L", View(withMarker), pack);
  ASSERT_EQ(parser.errors.size(), 1u);
  EXPECT_EQ(parser.errors[0].message, "L: invalid IMAPB");
  EXPECT_EQ(parser.errors[0].position, withMarker.data() + 4);
  EXPECT_EQ(pack.value[1], 180);
  EXPECT_TRUE(pack.hasSigma);
  EXPECT_TRUE(pack.hasRho);
  EXPECT_EQ(pack.rho[0], -1);
}

TEST(GeoklvPacks, LocationSeries) {
  geoklv::Parser parser;
  const Bytes three = Concat({Element(Bytes(8, 0)), Element(Bytes(10, 0)), Element(Bytes(22, 0))});
  std::vector<geoklv::Vec3Pack> list;
  geoklv::DecodeVecItems(parser, "S", View(three), list);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_TRUE(list[2].hasRho);

  // The second element declares more than remains: the first stays, the error is thrown.
  const Bytes cut = Concat({Element(Bytes(8, 0)), {0x0A, 0x00, 0x00}});
  list.clear();
  // The length 0x0A asks for ten bytes and two remain.
  EXPECT_EQ(Thrown([&] { geoklv::DecodeVecItems(parser, "S", View(cut), list); }), "S: size decoding error");
  EXPECT_EQ(list.size(), 1u);
  // An element that runs past the series ends it quietly.
  const Bytes past = Concat({Element(Bytes(8, 0)), {0x82, 0x00, 0x03, 0x00}});
  list.clear();
  // Here the long form declares 3 bytes with one left. ReadBerElement treats that shape as an
  // overrun, not an error, so nothing is thrown or recorded.
  geoklv::DecodeVecItems(parser, "S", View(past), list);
  EXPECT_EQ(list.size(), 1u);
  EXPECT_TRUE(parser.errors.empty());
}

TEST(GeoklvRecorders, UnknownTagsAndExtractionFailures) {
  geoklv::Parser parser;
  const Bytes bytes = {0xC8, 0x03, 1, 2, 3};
  // The tag is read from the first byte, 0xC8 = 200, and the name gets ".*" appended even when it
  // already ends that way.
  geoklv::ReportUnknownTag(parser, "VTargetPack.*", bytes.data(), 3);
  // The result is false, and the error is recorded instead of thrown.
  EXPECT_FALSE(geoklv::ReportCantExtract(parser, "W", View(bytes), 9));
  ASSERT_EQ(parser.errors.size(), 2u);
  EXPECT_EQ(parser.errors[0].message, "VTargetPack.*.*: unknown tag value: 200 size=3");
  EXPECT_EQ(parser.errors[0].position, bytes.data());
  EXPECT_FALSE(parser.errors[0].fallbackUsed);
  EXPECT_EQ(parser.errors[1].message, "W: can't extract data of size=9 from buffer size=5");
}

}  // namespace
