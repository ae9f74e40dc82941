/*
 * Checks how a pipeline tracker builds a graph of processing stages, lets them be looked up by IID
 * and hands out per-stage trackers. Each test describes its stages as generators, gives them to
 * Create or Init, and then reads the result back through the node list, the exported message or a
 * tracker's getters. Stages refer to each other by IID, so wiring, state changes and tracker
 * creation all depend on that lookup. The trackers share one input time stamp, held by the
 * pipeline tracker, against which a decoder's latency is measured. The last test repeats this from
 * several threads at once.
 */
#include "zvmaf/iostats/zvmaf_iostats_pipeline_tracker.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <thread>
#include <vector>

#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf_iostats_test_util.h"

namespace zvmaf {
namespace {

using PLTracker = IOStats::PipeLine::Tracker;
using Generator = PLTracker::PLNodeGenerator;
namespace pipeline = iostats::pipeline;
// The four characters are packed with the first one highest: 'READ' is 0x52454144, or 1380270404,
// the number the export test looks for in the JSON.
constexpr int64_t kRead = ZVMAF_MAGIC('READ');
constexpr int64_t kDemux = ZVMAF_MAGIC('DEMX');
constexpr int64_t kDecoder = ZVMAF_MAGIC('DECV');
// Given as a window this stands for no window at all; given as an input stamp it is refused.
constexpr int64_t kNoStamp = TimeStamp::kInValidValue;

Generator Stage(int64_t iid, const char* name, std::list<int64_t> inputs = {},
                uint32_t latencyPath = 0) {
  Generator generator;
  generator.SetIID(iid);
  generator.name = name;
  // The tests read latencies and byte counts straight after reporting, so updates must not be put
  // off to another thread.
  generator.asyncUpdates = false;
  generator.AddInputs(inputs, pipeline::MODE_APPEND);
  generator.latencyPath = latencyPath;
  return generator;
}

// Each name is followed by a semicolon, so one string comparison covers both the members and their
// order, and a node without inputs gives an empty string.
std::string NodeInputNames(const IOStats::PipeLineNode::Handle& node) {
  IOStats::PipeLineNode::List inputs;
  node->GetInputs(inputs);
  std::string out;
  for (const auto& input : inputs) out += input->GetName() + ";";
  return out;
}

TEST(PipeLineTracker, BuildsAndExportsThePlayersFirstStages) {
  PLTracker::Handle tracker;
  ASSERT_TRUE(PLTracker::Create(tracker, {Stage(kRead, "Reader"), Stage(kDemux, "DeMuxer", {kRead})}));
  const IOStats::PipeLine::Handle pipeline = tracker->GetPipeLine();
  ASSERT_EQ(pipeline->GetNodeCount(), 2u);
  iostats::proto::PipeLine message;
  ASSERT_TRUE(IOStats::PipeLine::ToProtobufMessage(&message, pipeline, true));
  const std::string json = zvmaf_test::Json(message);
  // The IID is 64 bits wide, and protobuf's JSON form puts such integers in quotes.
  EXPECT_NE(json.find("\"iid\":\"1380270404\""), std::string::npos) << json;
  ASSERT_EQ(message.nodes_size(), 2);
  const auto& demux = message.nodes(1).iostats();
  ASSERT_GT(demux.inputs_size(), 0);
  // Inputs are exported as the id of the source node, not as its IID. Just the last entry is
  // compared, which leaves room for others before it.
  EXPECT_EQ(demux.inputs(demux.inputs_size() - 1), message.nodes(0).iostats().id());

  tracker->SetPipeLineHidden(true);
  // The message still holds the first export here, so a size of zero shows that the refused export
  // also cleared it.
  EXPECT_FALSE(IOStats::PipeLine::ToProtobufMessage(&message, pipeline, true));
  EXPECT_EQ(message.ByteSizeLong(), 0u);
}

TEST(PipeLineTracker, InitKeepsTheFirstNodeOfAnIIDAndResolvesInputsLast) {
  PLTracker tracker;
  IOStats::PipeLine::Handle pipeline;
  ASSERT_TRUE(IOStats::PipeLine::Create(pipeline, true));
  // A null pipeline and an empty stage list are both refused, and neither attempt hinders the
  // valid Init that follows on the same tracker and pipeline.
  EXPECT_FALSE(tracker.Init(IOStats::PipeLine::Handle(), {Stage(kRead, "R")}));
  EXPECT_FALSE(tracker.Init(pipeline, {}));
  // The decoder names the demultiplexer before it exists; 'XXXX' names nothing.
  ASSERT_TRUE(tracker.Init(pipeline, {Stage(kDecoder, "Decoder", {kDemux, ZVMAF_MAGIC('XXXX')}),
                                      Stage(kRead, "R1"), Stage(kDemux, "D", {kRead}),
                                      Stage(kRead, "R2", {kDecoder})}));
  // A repeated IID still makes a node of its own, so both readers count, but a lookup by IID finds
  // the first, R1.
  EXPECT_EQ(pipeline->GetNodeCount(), 4u);
  const IOStats::PipeLineNode::Handle first = tracker.GetPipeLineNode(kRead);
  ASSERT_TRUE(first.HasObject());
  EXPECT_EQ(first->GetName(), "R1");
  // R1 was declared without inputs. The decoder listed for R2 lands here because the node to wire
  // is itself found by IID.
  EXPECT_EQ(NodeInputNames(first), "Decoder;");
  // The unknown 'XXXX' is dropped without making Init fail.
  EXPECT_EQ(NodeInputNames(tracker.GetPipeLineNode(kDecoder)), "D;");
  // Looking for inputs, unlike looking up a single node, takes every node with the IID, hence both
  // readers.
  EXPECT_EQ(NodeInputNames(tracker.GetPipeLineNode(kDemux)), "R1;R2;");
  EXPECT_FALSE(tracker.GetPipeLineNode(ZVMAF_MAGIC('NONE')).HasObject());

  // Here the node to be wired is unknown; in the next call it exists and the input is what cannot
  // be found. Both give -16.
  EXPECT_EQ(tracker.SetNodeInputs(std::list<int64_t>{ZVMAF_MAGIC('NONE')}, ZVMAF_MAGIC('XXXX'), 3),
            -16);
  EXPECT_EQ(tracker.SetNodeInputs(ZVMAF_MAGIC('NONE'), kDemux, 3), -16);
  // The failed call was not without effect: the old list "R1;R2;" was emptied before the new input
  // turned out to be missing.
  EXPECT_EQ(NodeInputNames(tracker.GetPipeLineNode(kDemux)), "");
  EXPECT_EQ(tracker.SetNodeInputs(kDecoder, kDemux, pipeline::MODE_APPEND), 0);
  EXPECT_EQ(NodeInputNames(tracker.GetPipeLineNode(kDemux)), "Decoder;");
  EXPECT_EQ(tracker.SetNodeState(kDemux, 102), 0);
  EXPECT_EQ(tracker.GetNodeState(kDemux), 102);
  EXPECT_EQ(tracker.SetNodeState(ZVMAF_MAGIC('NONE'), 102), -16);
  EXPECT_EQ(tracker.SetNodeElemState(kDemux, ZVMAF_MAGIC('NONE'), 102), -16);
}

TEST(PipeLineTracker, InputListModes) {
  Generator generator;
  EXPECT_EQ(generator.iid, -1);
  generator.AddInput(kRead, 1);
  // Mode 1 puts the new entry in front, and the return value is the length of the list afterwards.
  EXPECT_EQ(generator.AddInput(kDemux, 1), 2u);
  EXPECT_EQ(generator.inputIIDs, (std::list<int64_t>{kDemux, kRead}));
  generator.AddInputs(std::list<int64_t>{1, 2}, 1);
  // The entries of a list go to the front one by one, so {1, 2} ends up as 2, 1 ahead of what was
  // there.
  EXPECT_EQ(generator.inputIIDs, (std::list<int64_t>{2, 1, kDemux, kRead}));
  // Mode 3 replaces the whole list.
  generator.AddInput(kDecoder, 3);
  EXPECT_EQ(generator.inputIIDs, std::list<int64_t>{kDecoder});
  generator.AddInputs(nullptr, 0, 0);
  EXPECT_TRUE(generator.inputIIDs.empty());
}

// The reference keeps the newest stamp: a late one within the window is ignored.
TEST(PipeLineTracker, InputTimeStampFollowsTheWindowRule) {
  // Times are in milliseconds: kept is the reference set beforehand, input the stamp then offered,
  // result what the update returns and expected the reference afterwards.
  struct Case {
    int64_t window;
    int64_t kept;
    int64_t input;
    bool result;
    int64_t expected;
  };
  // With a window of 60000 and a reference of 100000, a stamp of 50000 is 50000 late and is
  // ignored, though the call still returns true. At 40000 the lag equals the window, which no
  // longer counts as within it, so the reference jumps back. Without a window, any valid stamp is
  // taken.
  const Case cases[] = {
      {60000, 100000, 50000, true, 100000}, {60000, 100000, 40000, true, 40000},
      {60000, 100000, 100001, true, 100001}, {kNoStamp, 100000, 50000, true, 50000},
      {0, 100000, 50000, true, 50000},       {60000, 100000, kNoStamp, false, 100000},
  };
  for (const Case& c : cases) {
    PLTracker::Handle tracker;
    ASSERT_TRUE(PLTracker::Create(tracker, {Stage(kRead, "R")}));
    tracker->SetInputTimeStampWindowMS(c.window);
    // A window of zero is stored as no window and reads back as the invalid value.
    EXPECT_EQ(tracker->GetInputTimeStampWindowMS(), c.window > 0 ? c.window : kNoStamp);
    // Milliseconds times 90 gives ticks of a 90 kHz clock, so 100000 ms becomes 9000000 ticks and
    // must convert back exactly.
    ASSERT_TRUE(tracker->UpdateInputTimeStamp(TimeStamp(c.kept * 90, 1, 90000)));
    EXPECT_EQ(tracker->UpdateInputTimeStamp(c.input), c.result);
    EXPECT_EQ(tracker->GetInputTimeStampMS(), c.expected) << c.window << " " << c.input;
  }
}

TEST(PipeLineTracker, HandsOutTrackersWiredToTheLatencyReference) {
  PLTracker::Handle tracker;
  Generator read = Stage(kRead, "R");
  IOStats::PipeLineNodeElem::GeneratorDesc elemDesc;
  elemDesc.iid = ZVMAF_MAGIC('ELEM');
  read.elemDescs = {elemDesc};
  ASSERT_TRUE(PLTracker::Create(
      tracker, {read, Stage(kDecoder, "Decoder", {kRead}, PLTracker::LATENCY_BOTH)}));
  tracker->UpdateInputTimeStamp(5000);

  PLTracker::NodeTrackerHandle decoder;
  // The last two arguments are the node states to set when the tracker is made and when it goes
  // away.
  ASSERT_EQ(tracker->CreateNodeTracker(decoder, kDecoder, 100, 110), 0);
  EXPECT_EQ(tracker->GetNodeState(kDecoder), 100);
  EXPECT_EQ(decoder->GetLatencyTracking(), PLTracker::LATENCY_BOTH);
  EXPECT_EQ(decoder->GetReferenceMode(), IOStats::Tracker::REFERENCE_EXTERNAL);
  media::Sample::Desc video(media::proto::SAMPLE_TYPE_VIDEO);
  video.SetTimeStamp(TimeStamp(4600, 1, 1000));
  decoder->UpdateInputSample(100, video, IOStats::IOOP_PROCESS, 1);
  // The reference is 5000 ms and the sample's stamp 4600 ms, so the sample is 400 ms behind.
  EXPECT_EQ(decoder->GetInputLatency(), 400);
  EXPECT_EQ(decoder->GetPipeLineNode().Get(), tracker->GetPipeLineNode(kDecoder).Get());
  // Dropping the last handle destroys the node tracker, and that moves the node to state 110.
  decoder.reset();
  EXPECT_EQ(tracker->GetNodeState(kDecoder), 110);

  const PLTracker::NodeTrackerHandle reader = tracker->CreateNodeTracker(kRead, 102, 110);
  ASSERT_TRUE(reader.HasObject());
  EXPECT_EQ(reader->GetLatencyTracking(), 0u);
  // A stage without a latency path does not use the shared reference; it falls back to its own
  // last input.
  EXPECT_EQ(reader->GetReferenceMode(), IOStats::Tracker::REFERENCE_LAST_INPUT);

  // Starts out filled, so the check below proves that a failed call empties the handle instead of
  // leaving the old tracker in it.
  PLTracker::NodeTrackerHandle missing = reader;
  EXPECT_EQ(tracker->CreateNodeTracker(missing, ZVMAF_MAGIC('NONE'), 0, 0), -16);
  EXPECT_FALSE(missing.HasObject());
  EXPECT_EQ(tracker->CreateNodeElemTracker(missing, kRead, ZVMAF_MAGIC('NONE'), 0, 0), -16);
  PLTracker::NodeESTrackerHandle elemES;
  ASSERT_EQ(tracker->CreateNodeElemESTracker(elemES, kRead, ZVMAF_MAGIC('ELEM'),
                                             PLTracker::PathDesc(), PLTracker::ConstructDestroyDesc(102, 0)),
            0);
  EXPECT_EQ(elemES->GetPipeLineNodeElem()->GetState(), 102);
  EXPECT_EQ(tracker->GetNodeElemState(kRead, ZVMAF_MAGIC('ELEM')), 102);
  // A null pipeline tracker has its own code, -1001, distinct from the -16 for an unknown IID.
  EXPECT_EQ(PLTracker::CreateNodeTracker(PLTracker::Handle(), missing, kRead, 0, 0), -1001);
  EXPECT_FALSE(IOStats::PipeLineNode::Tracker::Clone(
                   static_cast<const IOStats::PipeLineNode::Tracker*>(nullptr))
                   .HasObject());
}

// Stages report from their own threads while the host exports and the engine rewires an
// input: nothing is lost and no lock order is broken.
TEST(PipeLineTracker, StagesReportWhileThePipelineIsExportedAndRewired) {
  PLTracker::Handle tracker;
  ASSERT_TRUE(PLTracker::Create(
      tracker, {Stage(kRead, "R"), Stage(kDemux, "D", {kRead}, ZVMAF_MAGIC('IODO')),
                Stage(kDecoder, "V", {kDemux}, PLTracker::LATENCY_BOTH)}));
  tracker->SetInputTimeStampWindowMS(60000);
  constexpr int kSamples = 2000;
  std::vector<std::thread> stages;
  for (int64_t iid : {kRead, kDemux, kDecoder}) {
    PLTracker::NodeTrackerHandle node;
    ASSERT_EQ(tracker->CreateNodeTracker(node, iid, 102, 110), 0);
    // The handles are captured by value, so each thread keeps its node tracker alive after the
    // loop variable is gone.
    stages.emplace_back([node, tracker] {
      media::Sample::Desc video(media::proto::SAMPLE_TYPE_VIDEO);
      for (int i = 0; i < kSamples; ++i) {
        video.SetTimeStamp(TimeStamp(i * 40, 1, 1000));
        // The threads advance at their own pace, so the shared reference receives stamps out of
        // order. Latencies therefore vary from run to run, and the test compares byte totals
        // instead.
        tracker->UpdateInputTimeStamp(i * 40 + 200);
        node->UpdateInputSample(10, video, IOStats::IOOP_PROCESS, 1);
        node->UpdateOutputSample(10, video, IOStats::IOOP_PROCESS, 1);
      }
    });
  }
  const IOStats::PipeLine::Handle pipeline = tracker->GetPipeLine();
  for (int i = 0; i < 200; ++i) {
    iostats::proto::PipeLine message;
    EXPECT_TRUE(pipeline->ToProtobufMessage(&message, false));
    // Odd rounds make a loop, since the decoder already takes the demultiplexer as its input;
    // export has to cope with that too.
    tracker->SetNodeInputs(i % 2 == 0 ? kRead : kDecoder, kDemux, pipeline::MODE_REPLACE);
  }
  // The totals are final once every stage has ended, so the joins must come before the reads.
  for (std::thread& stage : stages) stage.join();
  for (int64_t iid : {kRead, kDemux, kDecoder}) {
    iostats::proto::IOStats message;
    ASSERT_TRUE(tracker->GetPipeLineNode(iid)->ToProtobufMessage(message, false));
    // 2000 samples of 10 bytes make 20000 on each side of each stage; a smaller number means a
    // lost update.
    EXPECT_EQ(message.input_stats().add_counter().bytes(), 10u * kSamples) << iid;
    EXPECT_EQ(message.output_stats().add_counter().bytes(), 10u * kSamples) << iid;
  }
}

}  // namespace
}  // namespace zvmaf
