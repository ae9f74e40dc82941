// The small media values: program identifiers, dimensions and frame rates, planes.
#include <gtest/gtest.h>

#include <string>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_protobuf.h"
#include "zvmaf/media/zvmaf_media_dimensions.h"
#include "zvmaf/media/zvmaf_media_plane.h"
#include "zvmaf/media/zvmaf_media_programid.h"
#include "zvmaf/media/zvmaf_media_proto.h"

namespace {

using zvmaf::media::Dimensions;
using zvmaf::media::FrameRate;
using zvmaf::media::Plane;
using zvmaf::media::ProgramID;
namespace proto = zvmaf::media::proto;

// Pins the exact text, message form and arithmetic of ProgramID, Dimensions, FrameRate and Plane.
// Most tests run a table of inputs against literal expected results, and the message tests write a
// value to its protobuf form and read it back. The sentinel -1 stands for an unset number in
// ProgramID and Dimensions, and several cases separate it from real values such as 0 and -2. Death
// tests check that null pointers stop the process on a named assertion.
std::string ValuesJson(const google::protobuf::Message& message) {
  std::string out;
  // EXPECT rather than ASSERT, because a fatal gtest assertion can only be used in a function
  // returning void.
  EXPECT_TRUE(zvmaf::Protobuf::SerializeToJSONString(out, message));
  return out;
}

TEST(ProgramID, PrintsDecimalAndAtLeastThreeHexDigitsWithTheStreamPIDLast) {
  // Hex is padded to three digits and grows when needed: 1 prints as 0x001, 4096 as 0x1000. Only
  // -1 prints as UNSET.
  struct Case {
    ProgramID id;
    const char* text;
  } cases[] = {
      {ProgramID(1, 256, 4096), "PNo:1[0x001] PMTPID:4096[0x1000] PID:256[0x100]"},
      {ProgramID(), "PNo:UNSET PMTPID:UNSET PID:UNSET"},
      // -2 is a value, printed as the 32-bit number it is.
      {ProgramID(-2, 65536, 0), "PNo:-2[0xFFFFFFFE] PMTPID:0[0x000] PID:65536[0x10000]"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.id.ToString(), c.text);
}

TEST(ProgramID, KeyTextLeavesOutThePMTPIDAndInPIDModeTheProgramNumber) {
  const ProgramID id(1, 256, 4096);
  EXPECT_EQ(id.ToKeyString(ProgramID::KEY_MODE_DEFAULT), ":PNo=1:PID=256");
  EXPECT_EQ(id.ToKeyString(ProgramID::KEY_MODE_PID), ":PID=256");
  // Key text has no UNSET word: an unset number appears as -1. The mode 'ANY?' still yields both
  // parts.
  EXPECT_EQ(ProgramID().ToKeyString('ANY?'), ":PNo=-1:PID=-1");
  EXPECT_EQ(ProgramID::ToKeyString(static_cast<const ProgramID*>(nullptr), 'DFLT'), "");
  // The string starts non-empty to show that a null message clears it instead of leaving the old
  // text.
  std::string out = "old";
  ProgramID::ToKeyString(out, static_cast<const proto::ProgramID*>(nullptr), 'DFLT');
  EXPECT_EQ(out, "");
}

TEST(ProgramID, OrdersByProgramNumberThenPIDIgnoringThePMTPID) {
  EXPECT_TRUE(ProgramID(1, 5, 0).Compare(ProgramID(2, 0, 0)));
  EXPECT_TRUE(ProgramID(1, 5, 0).Compare(ProgramID(1, 6, 0)));
  EXPECT_FALSE(ProgramID(2, 0, 0).Compare(ProgramID(1, 5, 0)));
  const ProgramID a(1, 5, 10);
  const ProgramID b(1, 5, 20);
  // The two differ only in PMTPID, so neither sorts before the other, yet IsEqual tells them
  // apart. A container ordered by Compare would treat them as the same key.
  EXPECT_FALSE(a.Compare(b));
  EXPECT_FALSE(b.Compare(a));
  EXPECT_FALSE(a.IsEqual(b));
}

TEST(ProgramID, MessageCarriesOnlyTheSetNumbersAndReadsBack) {
  // The rows mix unset numbers with 0 and -2, which count as set and must survive the round trip.
  for (const ProgramID& id : {ProgramID(), ProgramID(1, 256, 4096), ProgramID(-1, 17, -1),
                              ProgramID(0, -2, 65536)}) {
    proto::ProgramID message;
    ASSERT_TRUE(id.ToProtobufMessage(message));
    EXPECT_EQ(message.has_program_number(), id.GetProgramNumber() != -1);
    EXPECT_EQ(message.has_program_id(), id.GetPID() != -1);
    EXPECT_EQ(message.has_pmt_program_id(), id.GetPMTPID() != -1);
    EXPECT_TRUE(ProgramID(message).IsEqual(id));
  }
  EXPECT_EQ(ValuesJson([] {
              proto::ProgramID m;
              ProgramID().ToProtobufMessage(m);
              return m;
            }()),
            "{}");
  proto::ProgramID onlyPID;
  onlyPID.set_program_id(300);
  EXPECT_TRUE(ProgramID(onlyPID).IsEqual(-1, 300, -1));
  // The cast selects the pointer constructor. EXPECT_DEATH runs the statement in a child process
  // and matches the assertion text on its stderr, so rewording the assertion breaks this test.
  EXPECT_DEATH(ProgramID(static_cast<const ProgramID*>(nullptr)), "programID_ != NULL");
  EXPECT_DEATH(ProgramID().ToProtobufMessage(nullptr), "pbMessage != NULL");
}

TEST(Dimensions, ValidityEquivalenceAndText) {
  const Dimensions unset;
  EXPECT_FALSE(unset.IsValid());
  EXPECT_EQ(unset.ToString("none", nullptr), "none");
  EXPECT_EQ(unset.ToString(), "");
  EXPECT_EQ(Dimensions(1920, 1080).ToString(), "1920x1080");
  EXPECT_EQ(Dimensions(16, 9).ToString(nullptr, ":"), "16:9");
  // Two invalid sizes are equivalent whatever their fields hold, while IsEqual compares the fields
  // themselves.
  EXPECT_TRUE(Dimensions(0, 5).IsEquivalent(unset));
  EXPECT_FALSE(Dimensions(0, 5).IsEqual(unset));
  EXPECT_FALSE(Dimensions(1920, 1080).IsEquivalent(Dimensions(1920, -1)));
  EXPECT_FALSE(Dimensions(1920, 1080).IsEqual(Dimensions(1920, -1)));

  // On its own a size keeps both fields, also an unset one.
  proto::Dimensions message;
  ASSERT_TRUE(unset.ToProtobufMessage(message));
  // Unlike ProgramID, which leaves unset numbers out, a size writes -1 explicitly. An empty
  // message also reads back as -1 by -1.
  EXPECT_TRUE(message.has_width() && message.has_height());
  EXPECT_EQ(message.width(), -1);
  EXPECT_TRUE(Dimensions(proto::Dimensions()).IsEqual(-1, -1));
  EXPECT_DEATH(Dimensions(static_cast<const Dimensions*>(nullptr)), "dimensions != NULL");
}

// Exact small ratios come out exact: 1920:1080 divides by 120 to 16:9 and 352:288 by 32 to 11:9.
// Others are approximated: 1920:1081 is about 1.776 and becomes 30:17, about 1.765. A zero or
// negative term gives 1:1 when defaultToOne is set; without it, the zero row gives -1:-1.
TEST(Dimensions, SetRatioReducesToSmallTerms) {
  struct Case {
    int32_t a, b;
    bool defaultToOne;
    int32_t width, height;
  } cases[] = {
      {1920, 1080, false, 16, 9}, {352, 288, false, 11, 9}, {1920, 1081, false, 30, 17},
      {255, 1, false, 128, 1},    {255, 256, false, 1, 1},  {128, 1, false, 64, 1},
      {0, 5, true, 1, 1},         {0, 5, false, -1, -1},    {5, -3, true, 1, 1},
  };
  for (const Case& c : cases) {
    Dimensions ratio;
    ratio.SetRatio(c.a, c.b, c.defaultToOne);
    EXPECT_TRUE(ratio.IsEqual(c.width, c.height)) << c.a << ":" << c.b << " -> " << ratio.ToString();
  }
  // The floating-point overload is coarser than the integer one: 16.0 / 9.0 gives 37:21, about
  // 1.762, not 16:9.
  struct RealCase {
    double a, b;
    bool defaultToOne;
    int32_t width, height;
  } realCases[] = {
      {0.5, 1.0, false, 1, 2},     {1.3333333, 1.0, false, 83, 63}, {16.0 / 9.0, 1.0, false, 37, 21},
      {1.0, 1.0, false, 1, 1},     {0.0, 1.0, true, 1, 1},          {0.0, 1.0, false, -1, -1},
  };
  for (const RealCase& c : realCases) {
    Dimensions ratio;
    ratio.SetRatio(c.a, c.b, c.defaultToOne);
    EXPECT_TRUE(ratio.IsEqual(c.width, c.height)) << c.a << ":" << c.b << " -> " << ratio.ToString();
  }
}

// A rate close to a whole or NTSC rate is replaced by it: 2997/100 is 29.97 and becomes
// 30000/1001. Rates that are not close enough stay as they are, such as 299/10.
TEST(FrameRate, SnapsToTheIntegerOrNTSCRateNearby) {
  struct Case {
    FrameRate input;
    bool result;
    FrameRate expected;
  } cases[] = {
      {{60000, 1000}, true, {60, 1}},     {{60, 2}, true, {30, 1}},
      {{2997, 100}, true, {30000, 1001}}, {{23976, 1000}, true, {24000, 1001}},
      {{14985, 1000}, true, {15000, 1001}}, {{50, 2}, true, {25, 1}},
      {{30000, 1001}, true, {30000, 1001}}, {{29, 1}, true, {29, 1}},
      {{299, 10}, true, {299, 10}},       {{24210, 1001}, true, {24210, 1001}},
      {{1, 3}, true, {1, 3}},             {{0, 0}, false, {0, 0}},
      {{30, 0}, false, {0, 0}},
  };
  for (const Case& c : cases) {
    // Seeding with 7/7 shows that a failed Snap still overwrites its output, with 0/0.
    FrameRate out(7, 7);
    EXPECT_EQ(c.input.Snap(out), c.result) << c.input.ToString();
    EXPECT_TRUE(out.IsEqual(c.expected)) << c.input.ToString() << " -> " << out.ToString("?");
  }
  FrameRate invalid(30, 0);
  EXPECT_FALSE(invalid.Snap());
  EXPECT_TRUE(invalid.IsEqual(FrameRate(0, 0)));
  // Stdout is captured to check that the built-in tests print nothing when passed false.
  testing::internal::CaptureStdout();
  EXPECT_TRUE(FrameRate::RunUnitTests(false));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(FrameRate, DurationsTimeBaseAndText) {
  EXPECT_EQ(FrameRate(25, 1).FramesToMS(1), 40);
  EXPECT_EQ(FrameRate(30000, 1001).FramesToMS(1), 33);
  // 30000 frames at 30000/1001 last exactly 1001 seconds. The single frame above lasts 33.37 ms
  // and is cut to 33.
  EXPECT_EQ(FrameRate(30000, 1001).FramesToUS(30000), 1001000000);
  EXPECT_EQ(FrameRate(0, 0).FramesToMS(1), zvmaf::TimeStamp::kInValidValue);
  EXPECT_EQ(FrameRate(25, 1).FramesToMS(-1), zvmaf::TimeStamp::kInValidValue);
  EXPECT_TRUE(FrameRate(30000, 1001).ToTimeBase().IsEqual(1001, 30000));
  EXPECT_EQ(FrameRate(30000, 1001).ToString(), "30000/1001");
  EXPECT_EQ(FrameRate().ToString(nullptr), "");
  EXPECT_TRUE(FrameRate(0, 0).IsEquivalent(FrameRate(5, 0)));
  // Equivalence does not reduce fractions, so 50/2 and 25/1 differ here although Snap turns the
  // first into the second.
  EXPECT_FALSE(FrameRate(50, 2).IsEquivalent(FrameRate(25, 1)));
}

TEST(Plane, DefaultFieldsStayOffTheMessage) {
  proto::Plane message;
  ASSERT_TRUE(Plane().ToProtobufMessage(message));
  EXPECT_EQ(message.ByteSizeLong(), 0u);
  // The message can be reused because the default plane wrote nothing to it. Offset 0 is the
  // default and stays off the wire, yet reads back as 0.
  ASSERT_TRUE(Plane(0, 1920).ToProtobufMessage(message));
  EXPECT_FALSE(message.has_offset());
  EXPECT_EQ(message.stride(), 1920);
  EXPECT_TRUE(Plane(message).IsEqual(0, 1920));
  EXPECT_TRUE(Plane(0, 1920).IsValid());
  EXPECT_TRUE(Plane(100, 1).IsValid());
  EXPECT_FALSE(Plane(-1, 1920).IsValid());
  EXPECT_FALSE(Plane().IsValid());
  EXPECT_DEATH(Plane(static_cast<const Plane*>(nullptr)), "plane != NULL");
  EXPECT_DEATH(Plane().ToProtobufMessage(nullptr), "pbMessage != NULL");
}

}  // namespace
