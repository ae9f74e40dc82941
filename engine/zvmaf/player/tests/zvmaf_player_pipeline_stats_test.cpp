// The player's statistics pipeline: its nodes, the visible input, the node trackers' states
// and their latency against the newest demultiplexed time stamp.
#include <gtest/gtest.h>

#include <string>

#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/media/zvmaf_media_sample.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"
#include "zvmaf/player/zvmaf_player_iostats.h"

namespace {

using zvmaf::IOStats;
using zvmaf::TimeStamp;
using namespace zvmaf::player;  // NOLINT: the node ids.

// A failed export is recorded but doesn't stop the caller, since an ASSERT can't be used in a
// function that returns a value; the message is then returned as far as it was filled.
zvmaf::iostats::proto::PipeLine Export(const MyIOStats& stats) {
  zvmaf::iostats::proto::PipeLine message;
  EXPECT_TRUE(IOStats::PipeLine::ToProtobufMessage(&message, stats.GetPipeLine(), true));
  return message;
}

// The pipeline holds 13 nodes throughout, while the export lists 11 or 12 of them depending on the
// input mode.
TEST(PlayerPipelineStats, HidesTheReaderUntilTheEngineReadsThroughOne) {
  MyIOStats stats;
  EXPECT_EQ(stats.GetPipeLine()->GetNodeCount(), 13u);
  // rfind with position 0 matches at the very start only, so this is a prefix check; what follows
  // the bracket is left open.
  EXPECT_EQ(stats.GetPipeLine()->GetName().rfind("ZVMAF:PlayerEngine:PipeLine[", 0), 0u);
  // An id without a node gives an empty result to be tested with HasObject, not an error.
  EXPECT_FALSE(stats.Find(kNodeLast).HasObject());
  EXPECT_FALSE(stats.Find(0x1234).HasObject());
  EXPECT_EQ(stats.Find(kNodeDIQV).GetNode()->GetState(), MyIOStats::STATE_INITIALIZING);
  EXPECT_EQ(stats.Find(kNodeRender).GetNode()->GetState(), MyIOStats::STATE_RUNNING);

  zvmaf::iostats::proto::PipeLine message = Export(stats);
  EXPECT_EQ(message.nodes_size(), 11);
  EXPECT_EQ(message.nodes(0).iostats().name(), "DeMuxer");

  // Mode 1 brings the reader into the export ahead of the demultiplexer, which moves from index 0
  // to 1 and names the reader as its one input.
  stats.SetInputMode(1);
  message = Export(stats);
  ASSERT_EQ(message.nodes_size(), 12);
  const auto& read = message.nodes(0).iostats();
  const auto& demux = message.nodes(1).iostats();
  EXPECT_EQ(read.iid(), kNodeRead);
  ASSERT_EQ(demux.inputs_size(), 1);
  // Inputs refer to a node by its id in the message, not by the iid, which carries the node
  // constant.
  EXPECT_EQ(demux.inputs(0), read.id());
  stats.SetInputMode(2);
  EXPECT_EQ(Export(stats).nodes_size(), 11);
  // Without the reader the demultiplexer is the input again; the pointers are compared, so it must
  // be the same node object.
  EXPECT_EQ(stats.GetInputNode().Get(), stats.Find(kNodeDemux).GetNode().Get());
}

TEST(PlayerPipelineStats, QueuesMeasureLatencyAgainstTheNewestDemultiplexedStamp) {
  MyIOStats stats;
  zvmaf::media::MutableSample audio;
  const std::string payload(64, 'a');
  ASSERT_TRUE(audio.NewMediaSample(zvmaf::media::proto::SAMPLE_TYPE_AUDIO_CES, payload.data(),
                                   payload.size(), 0, 0));
  audio.GetSampleDesc()->SetTimeStamp(TimeStamp(5000, 1, 1000));
  // The pipeline has to see the newest stamp before the queue's sample is counted, as that is what
  // the latency is measured from.
  ASSERT_TRUE(stats.GetPipeLineTracker()->UpdateInputTimeStamp(zvmaf::media::Sample(audio)));
  // The same sample is stamped anew, 300 units of 1/1000 behind: 5000 - 4700 = 300, the latency
  // expected below.
  audio.GetSampleDesc()->SetTimeStamp(TimeStamp(4700, 1, 1000));
  const NodeStats queue = stats.Find(kNodeDIQA);
  queue.UpdateInputSample(zvmaf::media::Sample(audio), IOStats::IOOP_PROCESS, 1);
  EXPECT_EQ(queue.GetTracker()->GetInputLatency(), 300);
  // The reader's node measures no latency.
  EXPECT_EQ(stats.Find(kNodeRead).GetTracker()->GetLatencyTracking(), 0u);
}

TEST(PlayerPipelineStats, ReleasingTheHolderShutsThePipelineAndItsNodesDown) {
  // These references outlive the block, so both states can still be read once the holder is gone.
  zvmaf::SharedPointer<IOStats::PipeLine> pipeline;
  zvmaf::SharedPointer<IOStats::PipeLineNode> decoder;
  {
    MyIOStats stats;
    pipeline = stats.GetPipeLine();
    decoder = stats.Find(kNodeDECV).GetNode();
    // Running is set last in the block, so the shutdown seen after it comes from the holder's
    // destruction.
    stats.SetState(MyIOStats::STATE_RUNNING, "Playing");
    EXPECT_EQ(stats.GetStateMsg(), "Playing");
  }
  EXPECT_EQ(pipeline->GetState(), MyIOStats::STATE_SHUTDOWN);
  EXPECT_EQ(decoder->GetState(), MyIOStats::STATE_SHUTDOWN);
}

}  // namespace
