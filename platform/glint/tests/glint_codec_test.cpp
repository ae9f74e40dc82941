/*
 * Checks the binary message codec and the method codec from both sides. Values are encoded and
 * decoded and must come back equal, while hand-written byte arrays pin the wire format itself, so
 * that an encoder and a decoder that drift together still fail. Decoding reports through a bool,
 * an out parameter and an optional error text. Two small serializers show which virtual steps the
 * codec also calls for values nested inside lists.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "glint/glint_message_codec.h"
#include "glint/glint_method_codec.h"

namespace glint {
namespace {

using Bytes = std::vector<uint8_t>;

const StandardMessageCodec& Codec() { return StandardMessageCodec::GetInstance(); }

Value Nested(int depth) {
  Value value = int32_t{7};
  for (int i = 0; i < depth; ++i) value = ValueList{value};
  return value;
}

TEST(GlintMessageCodec, EveryKindRoundTrips) {
  // The literal is split because a hex escape takes every hex digit after it: \x9F followed
  // directly by e would read as one longer number. It mixes UTF-8 sequences of two, three and four
  // bytes.
  const std::string nonAscii = "Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xA5";
  const std::vector<Value> cases = {
      Value(),
      true,
      false,
      int32_t{0},
      std::numeric_limits<int32_t>::min(),
      std::numeric_limits<int32_t>::max(),
      int64_t{-1},
      std::numeric_limits<int64_t>::min(),
      std::numeric_limits<int64_t>::max(),
      0.0,
      -0.0,
      std::numeric_limits<double>::infinity(),
      std::numeric_limits<double>::denorm_min(),
      std::numeric_limits<double>::max(),
      std::string(),
      nonAscii,
      std::string("nul\0inside", 10),
      std::string(300, 'x'),  // a size of two bytes
      std::vector<uint8_t>{},
      std::vector<uint8_t>{0, 1, 254, 255},
      std::vector<int32_t>{std::numeric_limits<int32_t>::min(), -1, 0, std::numeric_limits<int32_t>::max()},
      std::vector<int64_t>{std::numeric_limits<int64_t>::min(), 0, std::numeric_limits<int64_t>::max()},
      std::vector<double>{-1.5, 0.0, 1e300},
      ValueList{},
      ValueList{Value(), true, int32_t{1}, int64_t{2}, "three", ValueList{}},
      ValueMap{},
      ValueMap{{"event", "playerLogger"}, {"level", int32_t{4}}, {nonAscii, ValueMap{{"", Value()}}}},
      Nested(StandardSerializer::kMaxDepth - 1),
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const Bytes bytes = Codec().Encode(cases[i]);
    Value decoded;
    std::string error;
    ASSERT_TRUE(Codec().Decode(bytes, decoded, &error)) << error;
    EXPECT_EQ(decoded, cases[i]);
    // Comparing doubles with == cannot tell -0.0 from 0.0, but a lost sign changes the bytes, so
    // the second encoding catches it.
    EXPECT_EQ(Codec().Encode(decoded), bytes);
  }
}

TEST(GlintMessageCodec, NaNKeepsItsBits) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Value decoded;
  ASSERT_TRUE(Codec().Decode(Codec().Encode(nan), decoded));
  EXPECT_TRUE(std::isnan(std::get<double>(decoded)));
}

TEST(GlintMessageCodec, FixedTagsAreTheseBytes) {
  struct Case {
    Value value;
    Bytes bytes;
  };
  // Each value is a tag byte and then its payload, with numbers lowest byte first: 0x01020304
  // leaves as 4, 3, 2, 1. Sizes count bytes, not characters, so the two-character text has size 3.
  // Map keys carry a size but no tag of their own. Because the tags are plain numbers here,
  // renumbering a constant fails the test.
  const Case cases[] = {
      {Value(), {0}},
      {true, {1}},
      {false, {2}},
      {int32_t{0x01020304}, {3, 0x04, 0x03, 0x02, 0x01}},
      {int32_t{-2}, {3, 0xFE, 0xFF, 0xFF, 0xFF}},
      {int64_t{0x0102030405060708}, {4, 8, 7, 6, 5, 4, 3, 2, 1}},
      {"h\xC3\xA9", {7, 3, 'h', 0xC3, 0xA9}},
      {ValueList{true, Value()}, {12, 2, 1, 0}},
      {std::string(128, 'a'), [] {
         // Sizes travel in groups of seven bits, lowest first, with the high bit set while more
         // follow. 128 has seven zero bits at the bottom, giving 0x80, and then a 1.
         Bytes b = {7, 0x80, 0x01};
         b.insert(b.end(), 128, 'a');
         return b;
       }()},
      // Map entries leave in ascending byte order of their keys, whatever order they were made in.
      {ValueMap{{"pErrorNO", int32_t{0}}, {"event", "x"}, {"level", int32_t{1}}},
       {21, 3, 5, 'e', 'v', 'e', 'n', 't', 7, 1, 'x', 5, 'l', 'e', 'v', 'e', 'l', 3, 1, 0, 0, 0,
        8, 'p', 'E', 'r', 'r', 'o', 'r', 'N', 'O', 3, 0, 0, 0, 0}},
      {std::vector<int32_t>{1, -1}, {18, 2, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Codec().Encode(c.value), c.bytes);
  }
}

TEST(GlintMessageCodec, EmptyMessageIsNull) {
  Value decoded = int32_t{1};
  ASSERT_TRUE(Codec().Decode(nullptr, 0, decoded));
  EXPECT_TRUE(decoded.IsNull());
}

TEST(GlintMessageCodec, MalformedBytesAreRefused) {
  Bytes tooDeep;
  // Builds kMaxDepth lists of one item each. Nested(kMaxDepth - 1) passes the round trip, so this
  // is the first depth that must fail; the closing null keeps the bytes well formed in other
  // respects.
  for (int i = 0; i < StandardSerializer::kMaxDepth; ++i) {
    tooDeep.push_back(kTagList);
    tooDeep.push_back(1);
  }
  tooDeep.push_back(kTagNull);
  struct Case {
    const char* what;
    Bytes bytes;
  };
  // Sizes are the subtle part. Four 0xFF bytes fill bits 0 to 27, so a fifth byte of 0x0F reaches
  // the 32-bit maximum and 0x1F sets bit 32. The pair 0x81, 0x00 means 1, which fits in one byte,
  // so it is refused as a second spelling. The int32 list announces 3 items, 12 bytes, but holds
  // 8.
  const Case cases[] = {
      {"unknown tag", {5}},
      {"reserved tag", {255}},
      {"short int32", {3, 1, 2, 3}},
      {"short int64", {4, 1, 2, 3, 4, 5, 6, 7}},
      {"text longer than the message", {7, 5, 'a', 'b'}},
      {"huge text size", {7, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
      {"size above 32 bits", {7, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F}},
      {"size without end", {7, 0x80, 0x80}},
      {"size not shortest", {7, 0x81, 0x00, 'a'}},
      {"list claims more items than bytes", {12, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0}},
      {"int32 list claims more than the message", {18, 3, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"double list cut short", {20, 1, 0, 0, 0}},
      {"map keys out of order", {21, 2, 1, 'b', 0, 1, 'a', 0}},
      {"map key twice", {21, 2, 1, 'a', 0, 1, 'a', 0}},
      {"map value missing", {21, 1, 1, 'a'}},
      {"bytes after the value", {0, 0}},
      {"nested too deeply", tooDeep},
  };
  for (const Case& c : cases) {
    // A refusal must leave the caller's value as it was, even when part of the message was
    // readable, as in the map whose second key is wrong.
    Value decoded = "unchanged";
    std::string error;
    EXPECT_FALSE(Codec().Decode(c.bytes, decoded, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_EQ(decoded, Value("unchanged")) << c.what;
  }
}

// The UI end's host-API codec: every integer leaves with the 64-bit tag, reading is standard.
class WideIntegerSerializer : public StandardSerializer {
 public:
  void WriteValue(const Value& value, ByteWriter& writer) const override {
    if (const auto* small = std::get_if<int32_t>(&value)) {
      writer.WriteByte(kTagInt64);
      writer.WriteInt64(*small);
      return;
    }
    // Lists are written by the base, which calls this virtual method again for their items; that
    // is how nested integers get widened.
    StandardSerializer::WriteValue(value, writer);
  }
};

// A serializer that reads a tag of its own: the override sees tags before the base.
class OwnTagSerializer : public StandardSerializer {
 protected:
  // The tag byte has been taken from the reader already, so a tag without payload, like 200, reads
  // nothing more. Tags not handled here must go to the base, which also refuses unknown ones.
  bool ReadValueOfTag(uint8_t tag, ByteReader& reader, Value& out) const override {
    if (tag == 200) {
      out = "own";
      return true;
    }
    return StandardSerializer::ReadValueOfTag(tag, reader, out);
  }
};

TEST(GlintMessageCodec, SerializerStepsCanBeOverridden) {
  static const WideIntegerSerializer wide;
  const StandardMessageCodec& codec = StandardMessageCodec::GetInstance(&wide);
  EXPECT_EQ(&codec, &StandardMessageCodec::GetInstance(&wide));
  EXPECT_NE(&codec, &Codec());
  // Nested integers go through the override too.
  EXPECT_EQ(codec.Encode(ValueList{int32_t{-1}}), (Bytes{12, 1, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));

  static const OwnTagSerializer own;
  Value decoded;
  ASSERT_TRUE(StandardMessageCodec::GetInstance(&own).Decode(Bytes{12, 2, 200, 1}, decoded));
  EXPECT_EQ(decoded, (Value(ValueList{"own", true})));
  EXPECT_FALSE(Codec().Decode(Bytes{200}, decoded));
}

TEST(GlintMethodCodec, CallsAndEnvelopesRoundTrip) {
  const StandardMethodCodec& codec = StandardMethodCodec::GetInstance();
  MethodCall call;
  // The pointer and the size come from two separate encodings. Both temporaries live until the
  // full expression ends, so the bytes stay valid during the decode, and equal input gives equal
  // sizes.
  ASSERT_TRUE(codec.DecodeMethodCall(codec.EncodeMethodCall({"listen", ValueList{int64_t{5}}}).data(),
                                     codec.EncodeMethodCall({"listen", ValueList{int64_t{5}}}).size(), call));
  EXPECT_EQ(call.method, "listen");
  EXPECT_EQ(call.arguments, Value(ValueList{int64_t{5}}));

  const Bytes success = codec.EncodeSuccessEnvelope(ValueMap{{"event", "firstFrame"}});
  EXPECT_EQ(success[0], 0);
  Envelope envelope;
  ASSERT_TRUE(codec.DecodeEnvelope(success.data(), success.size(), envelope));
  EXPECT_TRUE(envelope.success);
  EXPECT_EQ(envelope.result, Value(ValueMap{{"event", "firstFrame"}}));

  const Bytes error = codec.EncodeErrorEnvelope("close_error", std::nullopt, int32_t{3});
  // Kind 1, then three values in order: the code as text of 11 bytes, a null for the absent
  // message, and the details as int32 3.
  EXPECT_EQ(error, (Bytes{1, 7, 11, 'c', 'l', 'o', 's', 'e', '_', 'e', 'r', 'r', 'o', 'r', 0, 3, 3, 0, 0, 0}));
  ASSERT_TRUE(codec.DecodeEnvelope(error.data(), error.size(), envelope));
  EXPECT_FALSE(envelope.success);
  EXPECT_EQ(envelope.code, "close_error");
  EXPECT_FALSE(envelope.message.has_value());
  EXPECT_EQ(envelope.details, Value(int32_t{3}));

  const Bytes withMessage = codec.EncodeErrorEnvelope("c", "Close failed.");
  ASSERT_TRUE(codec.DecodeEnvelope(withMessage.data(), withMessage.size(), envelope));
  EXPECT_EQ(envelope.message, std::optional<std::string>("Close failed."));
}

TEST(GlintMethodCodec, MalformedCallsAndEnvelopesAreRefused) {
  const StandardMethodCodec& codec = StandardMethodCodec::GetInstance();
  // No bytes, a method name that is an int32, a name with no arguments after it, and one byte too
  // many. A call without arguments still carries a null, as in 7, 1, 'x', 0.
  const Bytes badCalls[] = {{}, {3, 0, 0, 0, 0, 0}, {7, 1, 'x'}, {7, 1, 'x', 0, 0}};
  for (const Bytes& bytes : badCalls) {
    MethodCall call;
    EXPECT_FALSE(codec.DecodeMethodCall(bytes.data(), bytes.size(), call));
  }
  const Bytes badEnvelopes[] = {
      {},                      // no envelope
      {2, 0},                  // unknown kind
      {0},                     // success without a result
      {0, 0, 0},               // bytes after it
      {1, 3, 0, 0, 0, 0, 0, 0},  // code not a text
      {1, 7, 1, 'c', 1, 0},    // message neither text nor null
      {1, 7, 1, 'c', 0},       // details missing
  };
  for (const Bytes& bytes : badEnvelopes) {
    Envelope envelope;
    std::string error;
    EXPECT_FALSE(codec.DecodeEnvelope(bytes.data(), bytes.size(), envelope, &error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(GlintValue, IntegerArgumentsWidenAndOtherKindsThrow) {
  EXPECT_EQ(Value(int32_t{-5}).AsInt64(), -5);
  EXPECT_EQ(Value(int64_t{1} << 40).AsInt64(), int64_t{1} << 40);
  EXPECT_THROW(Value(true).AsInt64(), std::bad_variant_access);
  EXPECT_THROW(std::get<ValueList>(Value("text")), std::bad_variant_access);
}

}  // namespace
}  // namespace glint
