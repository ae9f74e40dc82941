/*
 * Checks how a filled IOStats object turns into its protobuf message, JSON text and wire bytes.
 * The tests bring objects into a known state through updates and setters, export them and compare
 * the message, looking mainly at what is left out: unset fields, zero counters, hidden objects and
 * end points, and streams with nothing to show. The last test lets protoc decode the raw bytes,
 * which ties the field numbers down without using the generated classes.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "zvmaf_command.h"
#include "zvmaf_iostats_test_util.h"

namespace zvmaf {
namespace {

using zvmaf_test::Export;
using zvmaf_test::Json;
using zvmaf_test::TestIOStats;

TEST(IOStatsExport, AFreshObjectShowsOnlyItsRunTime) {
  IOStats::Handle object;
  ASSERT_TRUE(IOStats::MakeNew(object, false));
  // The run time counts the clock's whole seconds, so a second may turn between the making and
  // the export.
  const std::string fresh = Json(Export(*object));
  // The run time is shown even when it is 0, unlike the unset fields, which do not appear at all.
  EXPECT_TRUE(fresh == R"({"runtime_seconds":"0"})" || fresh == R"({"runtime_seconds":"1"})") << fresh;
  object->SetInputStreamType("  MPEG-TS ");
  // The surrounding blanks are trimmed, and a path that has only a type shows no counters.
  EXPECT_EQ(Json(Export(*object).input_stats()), R"({"type":"MPEG-TS"})");
  object->SetHidden(true);
  iostats::proto::IOStats message;
  // With the second argument true a hidden object is refused: the call returns false and the
  // message stays empty. Export with false below still shows it, marked as hidden.
  EXPECT_FALSE(object->ToProtobufMessage(message, true));
  EXPECT_EQ(message.ByteSizeLong(), 0u);
  EXPECT_EQ(object->ToString(true), "");
  EXPECT_TRUE(Export(*object, false).hidden());
}

// Counters come in their fixed order, zeros left out; the first second-kind reset is not
// counted as a reset.
TEST(IOStatsExport, OperationCountersInOrderWithTheResetRule) {
  struct Case {
    int r1;
    int r2;
    int reset;  // 0: no entry
  };
  // The expected count is r1 + r2, less 1 if r2 is above 0. Three resets of the second kind give
  // 2, and two of the first with one of the second also give 2. A single one of the second kind
  // gives 0, which leaves the entry out.
  for (const Case c : {Case{0, 1, 0}, Case{0, 3, 2}, Case{2, 0, 2}, Case{2, 1, 2}}) {
    SCOPED_TRACE(testing::Message() << c.r1 << "," << c.r2);
    const SharedPointer<TestIOStats> object = TestIOStats::MakeInline();
    for (int i = 0; i < c.r1; ++i) object->IOOperation(0, IOStats::PATH_IN, IOStats::IOOP_PROCESS_RESET);
    for (int i = 0; i < c.r2; ++i) object->IOOperation(0, IOStats::PATH_IN, IOStats::IOOP_PROCESS_RESET2);
    // Collecting text catches a split entry too: two entries of 1 would read "11" and not "2".
    std::string resets;
    const iostats::proto::IOStats message = Export(*object);
    for (const auto& counter : message.input_stats().opcounters()) {
      if (counter.sub_category() == "Reset") resets += std::to_string(counter.count());
    }
    EXPECT_EQ(resets, c.reset == 0 ? "" : std::to_string(c.reset));
  }
  const SharedPointer<TestIOStats> object = TestIOStats::MakeInline();
  // The operations run in the reverse of the order expected below, so the listing cannot pass by
  // following the calls. 'PROX' is not a known operation and lands in Process/UnKnown.
  const IOStats::Operation order[] = {
      IOStats::IOOP_FILTER_PASSTHRU, IOStats::IOOP_FILTER_GENERATE, IOStats::IOOP_FILTER_DUPLICATE,
      IOStats::IOOP_FILTER_DROP,     'PROX',                        IOStats::IOOP_PROCESS_RESET,
      IOStats::IOOP_PROCESS_PROBE,   IOStats::IOOP_PROCESS_OVERRUN, IOStats::IOOP_PROCESS_ERROR,
      IOStats::IOOP_PROCESS,         IOStats::IOOP_PROCESS};
  // Whatever the loop writes to the error output is captured and dropped, which keeps it out of
  // the test log.
  testing::internal::CaptureStderr();
  for (const IOStats::Operation ioOp : order) object->IOOperation(0, IOStats::PATH_OUT, ioOp);
  testing::internal::GetCapturedStderr();
  IOStats::IOOperationPerformanceDesc slow;
  // The budget is 1 and the process time 5, so the update is slow.
  slow.SetWithBudget(1, 5);
  // Operation 0 counts no operation, so this call adds only the Process/Slow entry.
  object->UpdateIOOperationAs("UpdatePerformance",
                              IOStats::UpdateHelper1(IOStats::PATH_OUT, 0, nullptr, 0, 0), &slow);
  std::string listed;
  const iostats::proto::IOStats message = Export(*object);
  for (const auto& counter : message.output_stats().opcounters()) {
    listed += counter.category() + "/" + counter.sub_category() + "=" +
              std::to_string(counter.count()) + " ";
  }
  EXPECT_EQ(listed,
            "Process/Success=2 Process/Slow=1 Process/Error=1 Process/OverRun=1 "
            "Process/Probe/Init=1 Process/Reset=1 Process/UnKnown=1 Filter/Drop=1 "
            "Filter/Duplicate=1 Filter/Generate=1 Filter/PassThru=1 ");
}

media::Sample::Desc Described(media::proto::SampleType type, int32_t pid) {
  media::Sample::Desc desc(type);
  desc.SetPID(pid);
  return desc;
}

TEST(IOStatsExport, StreamsShowTheirProgramKindAndMediaFigures) {
  const SharedPointer<TestIOStats> object = TestIOStats::MakeInline();
  media::Sample::Desc video = Described(media::proto::SAMPLE_TYPE_VIDEO_CES, 256);
  video.SetProgramNumber(1);
  // The pointer leads into the description itself, so the settings below become part of video.
  media::VideoSampleDesc* kind = video.GetVideoSampleDesc();
  kind->SetResolution(1920, 1080);
  kind->SetFieldType(media::proto::FIELD_TYPE_TFF);
  kind->SetFrameRate(30000, 1001);
  media::Sample::Desc audio = Described(media::proto::SAMPLE_TYPE_AUDIO_CES, 257);
  audio.GetAudioSampleDesc()->SetSampleRate(48000);
  audio.GetAudioSampleDesc()->SetChannels(2);
  media::Sample::Desc picture = Described(media::proto::SAMPLE_TYPE_PICTURE, 258);
  media::Sample::Desc bare;  // no program, kind or bytes: not shown
  // The bare description passes -1 as its bytes while the others pass 100, so the path must end at
  // 3 * 100 = 300 with nothing taken off.
  for (const media::Sample::Desc* desc : {&video, &audio, &picture, &bare}) {
    object->UpdateMediaOperationAs(
        "UpdateMediaOperation",
        IOStats::UpdateHelper1(IOStats::PATH_INT, IOStats::IOOP_PROCESS, desc,
                               desc == &bare ? -1 : 100, 1),
        nullptr);
  }
  const iostats::proto::SStats internal = Export(*object).internal_stats();
  ASSERT_EQ(internal.esstats_size(), 3);
  // Keying by program id makes the checks independent of the order of the streams. A missing id
  // would yield an empty entry and fail on its values.
  std::map<int32_t, iostats::proto::ESStats> byPID;
  for (const auto& es : internal.esstats()) byPID[es.program_id()] = es;
  const iostats::proto::ESStats& v = byPID[256];
  EXPECT_EQ(v.program_number(), 1);
  EXPECT_EQ(v.video().resolution().width(), 1920);
  EXPECT_FALSE(v.video().has_pixel_aspect_ratio());
  // Follows from the field type set above; nothing sets the flag directly.
  EXPECT_TRUE(v.video().is_interlaced());
  // 30000 / 1001 is 29.97003, shown with two decimals.
  EXPECT_EQ(v.video().framerate().fps_str(), "29.97");
  EXPECT_EQ(v.last_seen_seconds(), 0);
  EXPECT_EQ(byPID[257].audio().samplerate(), 48000);
  EXPECT_EQ(byPID[257].audio().channels(), 2);
  EXPECT_EQ(byPID[258].type(), "PICTURE");
  EXPECT_FALSE(byPID[258].has_format()) << "a format equal to the type is left out";
  EXPECT_FALSE(byPID[258].has_video());
  EXPECT_EQ(internal.last_seen_seconds(), 0);
  EXPECT_EQ(internal.add_counter().bytes(), 300u);
}

TEST(IOStatsExport, InputsEndPointsAndTablesOfThePaths) {
  const SharedPointer<TestIOStats> object = TestIOStats::MakeInline();
  // The empty name is dropped, so "b" moves up to index 1.
  object->ReplaceInputs(std::list<std::string>{"a", "", "b"});
  const IOStats::EndPointHandle shown = object->AddOutputEndPoint(false);
  const IOStats::EndPointHandle hidden = object->AddOutputEndPoint(false);
  shown->SetName("shown");
  hidden->SetHidden(true);
  // The last two arguments are the table amounts, 1 for PAT and 3 for PMT. Bytes of -1 and a count
  // of 0 keep the other counters out of it.
  object->UpdateMediaOperationAs(
      "IncrementPMT", IOStats::UpdateHelper1(IOStats::PATH_OUT, 0, nullptr, -1, 0, 1, 3), nullptr);
  iostats::proto::IOStats message = Export(*object, true);
  ASSERT_EQ(message.inputs_size(), 2);
  EXPECT_EQ(message.inputs(1), "b");
  ASSERT_EQ(message.output_stats().endpoints_size(), 1);
  EXPECT_EQ(message.output_stats().endpoints(0).name(), "shown");
  EXPECT_EQ(message.output_stats().pat_count(), 1u);
  EXPECT_EQ(message.output_stats().pmt_count(), 3u);
  // Hiding through the kept handle affects the next export, so the object and the caller share the
  // end point.
  shown->SetHidden(true);
  message = Export(*object, true);
  EXPECT_EQ(message.output_stats().endpoints_size(), 0);
}

TEST(IOStatsExport, ListTextsJoinTheNonEmptyOnes) {
  IOStats::HandleList objects(3);
  for (IOStats::Handle& object : objects) ASSERT_TRUE(IOStats::MakeNew(object, false));
  // The iterator steps through the three objects in turn: the first and third get names, the
  // middle one is hidden.
  auto it = objects.begin();
  (*it)->SetName("first");
  (*++it)->SetHidden(true);
  (*++it)->SetName("third");
  const std::string first = ToString(objects.front(), true);
  const std::string third = ToString(objects.back(), true);
  // The hidden middle object leaves no doubled separator behind.
  EXPECT_EQ(ToString(objects, true), first + ",\n" + third);
  // An empty handle in the list is skipped without error.
  EXPECT_EQ(ToString(IOStats::HandleList{IOStats::Handle()}, true), "");
  google::protobuf::RepeatedPtrField<iostats::proto::IOStats> messages;
  EXPECT_TRUE(ToProtobufMessage(messages, objects, true));
  EXPECT_EQ(messages.size(), 2);
  iostats::proto::IOStats single;
  // An empty handle reports false, so a caller can tell that nothing was exported.
  EXPECT_FALSE(IOStats::ToProtobufMessageIfAlive(single, IOStats::Handle(), false));
}

// The wire form as an outside decoder reads it: state field 10, input path 20 with its add
// counter 20 holding count 1 and bytes 2.
TEST(IOStatsExport, ProtocDecodesTheWireForm) {
  const SharedPointer<TestIOStats> object = TestIOStats::MakeInline();
  object->SetState(iostats::proto::STATE_RUNNING);
  // Bytes come first and the count second, the reverse of their field numbers on the wire.
  object->AddInputBytes(1316, 7);
  const zvmaf_test::CommandResult decoded =
      zvmaf_test::RunCommand("protoc --decode_raw", Export(*object).SerializeAsString());
  ASSERT_EQ(decoded.exitCode, 0);
  // With --decode_raw protoc knows no names, so the running state shows as its number, 102. The
  // text is searched, not compared whole, because other fields such as the run time are in it too.
  EXPECT_NE(decoded.out.find("10: 102\n"), std::string::npos) << decoded.out;
  EXPECT_NE(decoded.out.find("20 {\n  20 {\n    1: 7\n    2: 1316\n"), std::string::npos)
      << decoded.out;
}

}  // namespace
}  // namespace zvmaf
