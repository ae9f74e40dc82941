// The router's program tracker (which program it follows, when an outgoing PMT is new or has
// lost streams) and the layout of its statistics pipeline.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/iostats/zvmaf_iostats_pipeline.h"
#include "zvmaf/iostats/zvmaf_iostats_pipeline_tracker.h"
#include "zvmaf/media/zvmaf_media_psi.h"
#include "zvmaf/media/zvmaf_media_sample.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_iostats.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_psitracker.h"

namespace {

namespace media = zvmaf::media;
using zvmaf::zviorouter::PSITracker;

// PMT PIDs count up from 4096 in list order, so {3, 1} puts program 3 on 4096 and program 1 on
// 4097. The order of the list matters to the tests, because the tracker follows the program listed
// first. An empty list leaves the PAT without programs.
void FillPAT(media::PAT& pat, std::initializer_list<int32_t> programs) {
  int32_t pmtPid = 4096;
  for (int32_t program : programs) pat.AddProgram(program, pmtPid++);
}

media::Sample::Desc StreamDesc(int32_t program, int32_t pid, media::proto::SampleType type) {
  media::Sample::Desc desc(media::ProgramID(program, pid, 4096), type);
  return desc;
}

media::Sample MediaSample(int32_t program, int32_t pid) {
  media::MutableSample sample;
  // EXPECT is used here because gtest's fatal assertions need a function that returns void.
  EXPECT_TRUE(sample.NewMediaSample(StreamDesc(program, pid, media::proto::SAMPLE_TYPE_VIDEO_CES)));
  return media::Sample(sample);
}

// Program 1 with a video stream on 256 and, when asked, audio on 257.
void BuildPMT(media::PMT& pmt, bool withAudio) {
  pmt.SetProgramNumber(1);
  pmt.SetPMTProgramID(4096);
  ASSERT_TRUE(pmt.AddStream(StreamDesc(1, 256, media::proto::SAMPLE_TYPE_VIDEO_CES)));
  if (withAudio) {
    ASSERT_TRUE(pmt.AddStream(StreamDesc(1, 257, media::proto::SAMPLE_TYPE_AUDIO_CES)));
  }
}

TEST(RouterPSITracker, FollowsTheFirstProgramOfTheLatestPAT) {
  PSITracker tracker;
  // -1 stands for no selection; it comes back below after a PAT without programs.
  EXPECT_EQ(tracker.GetSelectedProgramNumber(), -1);
  // Before any PAT every media sample counts, tables never do.
  EXPECT_TRUE(tracker.IsSelectedProgram(MediaSample(9, 300)));
  media::MutableSample pat;
  media::PAT three;
  FillPAT(three, {3});
  ASSERT_TRUE(pat.NewPAT(three));
  // The sample is refused because of its kind and not its program: nothing is selected yet, and
  // the media sample above passed.
  EXPECT_FALSE(tracker.IsSelectedProgram(media::Sample(pat)));

  // This PAT is used again at the end of the test, once a program has been selected, to show that
  // the same input then has another effect.
  media::PAT empty;
  FillPAT(empty, {});
  tracker.NewInputPAT(&empty);
  // Having a PAT and having programs are separate answers: an empty table counts as received.
  EXPECT_TRUE(tracker.HasInputPAT());
  EXPECT_FALSE(tracker.InputPATHasPrograms());
  EXPECT_EQ(tracker.GetSelectedProgramNumber(), -1);
  // A PAT without programs selects none: every stream still goes on.
  EXPECT_TRUE(tracker.IsSelectedProgram(MediaSample(9, 300)));
  // A second program number passes as well, so the sample of program 9 just before did not become
  // the selection.
  EXPECT_TRUE(tracker.IsSelectedProgram(MediaSample(1, 256)));

  media::PAT first;
  FillPAT(first, {3, 1});
  tracker.NewInputPAT(&first);
  // Position decides, not the lowest number: 3 is listed before 1. Program 1 is in the table too,
  // yet its samples are refused.
  EXPECT_EQ(tracker.GetSelectedProgramNumber(), 3);
  EXPECT_TRUE(tracker.IsSelectedProgram(MediaSample(3, 300)));
  EXPECT_FALSE(tracker.IsSelectedProgram(MediaSample(1, 300)));

  // A separate object with equal content stands for the repeated PAT of a stream; the selection
  // must not move.
  media::PAT same;
  FillPAT(same, {3, 1});
  tracker.NewInputPAT(&same);
  EXPECT_EQ(tracker.GetSelectedProgramNumber(), 3);
  // Program 3 is gone from this table, so the selection moves to the first one left, which is 1.
  media::PAT onlyOne;
  FillPAT(onlyOne, {1});
  tracker.NewInputPAT(&onlyOne);
  EXPECT_EQ(tracker.GetSelectedProgramNumber(), 1);
  // A PAT without programs keeps the selection.
  tracker.NewInputPAT(&empty);
  EXPECT_EQ(tracker.GetSelectedProgramNumber(), 1);
  // A null PAT is accepted and leaves the selection as it was.
  tracker.NewInputPAT(nullptr);
  EXPECT_EQ(tracker.GetSelectedProgramNumber(), 1);
}

TEST(RouterPSITracker, TellsNewEnCoderPMTsAndLostStreams) {
  PSITracker tracker;
  // The two tables share program number and PMT PID and differ only in the audio stream on 257, so
  // the flags below depend on the stream list alone.
  media::PMT two;
  BuildPMT(two, true);
  media::PMT one;
  BuildPMT(one, false);

  // One result object serves all the calls, so each call has to write the flags afresh. A flag
  // left over from the call before would fail the checks, such as isNewPMT going from true to
  // false on the repeat.
  PSITracker::NewEnCoderPMTResult result;
  // There is no encoder PAT yet, so program 1 is accepted, and with no earlier PMT to compare
  // there is nothing that could have been removed.
  tracker.NewEnCoderPMT(&two, result);
  EXPECT_TRUE(result.isSelectedProgram);
  EXPECT_TRUE(result.isNewPMT);
  EXPECT_FALSE(result.streamsRemoved);

  tracker.NewEnCoderPMT(&two, result);
  EXPECT_TRUE(result.isSelectedProgram);
  EXPECT_FALSE(result.isNewPMT);

  // Stream 257 is missing compared with the PMT before, so the table is both new and reduced.
  tracker.NewEnCoderPMT(&one, result);
  EXPECT_TRUE(result.isNewPMT);
  EXPECT_TRUE(result.streamsRemoved);

  // The comparison is with the latest PMT, not with all those seen: this table was reported
  // before, but it follows the one without audio and so is new again. It only adds a stream, so
  // nothing counts as removed.
  tracker.NewEnCoderPMT(&two, result);
  EXPECT_TRUE(result.isNewPMT);
  EXPECT_FALSE(result.streamsRemoved);

  // Once an encoder PAT is held, a PMT of another program than the input's first is refused.
  media::PAT input;
  FillPAT(input, {7});
  tracker.NewInputPAT(&input);
  tracker.NewEnCoderPAT(&input);
  // Program 1 is not the input's program 7. The refusal also keeps isNewPMT false, although this
  // table differs from the last accepted one.
  tracker.NewEnCoderPMT(&one, result);
  EXPECT_FALSE(result.isSelectedProgram);
  EXPECT_FALSE(result.isNewPMT);
}

// The names keep the order of the pipeline's node list, which the test compares position by
// position.
std::vector<std::string> NodeNames(const zvmaf::SharedPointer<zvmaf::IOStats::PipeLine>& pipeline) {
  zvmaf::IOStats::PipeLine::NodeList nodes;
  pipeline->GetNodes(nodes);
  std::vector<std::string> names;
  for (const auto& node : nodes) names.push_back(node->GetName());
  return names;
}

// Gives the direct inputs only, as ids that can be compared with the kNode constants.
std::vector<int64_t> InputIDs(const zvmaf::SharedPointer<zvmaf::IOStats::PipeLineNode>& node) {
  zvmaf::IOStats::PipeLineNode::PtrList inputs;
  node->GetInputs(inputs);
  std::vector<int64_t> ids;
  for (const auto& input : inputs) ids.push_back(input->GetIID());
  return ids;
}

TEST(RouterStatistics, FixedNodesComeInOrderAndOutputNodesBeforeTheEnd) {
  namespace zr = zvmaf::zviorouter;
  zvmaf::SharedPointer<zvmaf::IOStats::PipeLine> pipeline;
  zvmaf::IOStats::PipeLine::ConstructorParams params;
  params.name = "RouterStatisticsTest";
  ASSERT_TRUE(zvmaf::IOStats::PipeLine::Create(pipeline, params));
  zvmaf::SharedPointer<zr::IOStatsPLTracker> tracker;
  // An empty pipeline pointer is refused, and the same tracker variable can then be used for the
  // real creation.
  EXPECT_FALSE(zr::IOStatsPLTracker::Create(tracker, zvmaf::SharedPointer<zvmaf::IOStats::PipeLine>()));
  ASSERT_TRUE(zr::IOStatsPLTracker::Create(tracker, pipeline));

  // Creating the tracker is enough to add these seven nodes; no node has been asked for yet.
  EXPECT_EQ(NodeNames(pipeline),
            (std::vector<std::string>{"ZVIORouter:InputReader", "ZVIORouter:InputPassThru", "ZVIORouter:DeMuxer",
                                      "ZVIORouter:ProgramFilter", "ZVIORouter:StreamPacer",
                                      "ZVIORouter:StreamFilter", "ZVIORouter:PipeLineEnd"}));
  // The links are not a plain chain in list order. The reader feeds both the pass-through and the
  // demuxer, and the program filter feeds both the pacer and the stream filter, so the stream
  // filter does not hang on the pacer listed just before it.
  EXPECT_EQ(InputIDs(tracker->GetPipeLineNode(zr::kNodePass)), (std::vector<int64_t>{zr::kNodeRead}));
  EXPECT_EQ(InputIDs(tracker->GetPipeLineNode(zr::kNodeDemux)), (std::vector<int64_t>{zr::kNodeRead}));
  EXPECT_EQ(InputIDs(tracker->GetPipeLineNode(zr::kNodeProgramFilter)), (std::vector<int64_t>{zr::kNodeDemux}));
  EXPECT_EQ(InputIDs(tracker->GetPipeLineNode(zr::kNodePacer)), (std::vector<int64_t>{zr::kNodeProgramFilter}));
  EXPECT_EQ(InputIDs(tracker->GetPipeLineNode(zr::kNodeStreamFilter)),
            (std::vector<int64_t>{zr::kNodeProgramFilter}));
  EXPECT_TRUE(tracker->GetPipeLineNode(zr::kNodeRead)->IsHidden());
  EXPECT_FALSE(tracker->GetPipeLineNode(zr::kNodeStreamFilter)->IsHidden());

  // Each request for an output's node makes another, placed before the end; a buffer node
  // takes the stream filter as its input.
  const auto first = tracker->GetPipeLineNode(zr::kNodeTSMuxer);
  const auto second = tracker->GetPipeLineNode(zr::kNodeTSMuxer);
  const auto buffer = tracker->GetPipeLineNode(zr::kNodeMuxerBuffer);
  ASSERT_TRUE(first.HasObject() && second.HasObject() && buffer.HasObject());
  // The same id gives two separate nodes, one for each request, unlike the fixed nodes looked up
  // above.
  EXPECT_NE(first.Get(), second.Get());
  EXPECT_EQ(InputIDs(buffer), (std::vector<int64_t>{zr::kNodeStreamFilter}));
  const std::vector<std::string> names = NodeNames(pipeline);
  // Seven fixed nodes and three requested ones make ten, so the lookups of fixed nodes above added
  // none.
  ASSERT_EQ(names.size(), 10u);
  // New nodes go in from index 6, where the end node stood, in the order of the requests; the end
  // moves from 6 to 9.
  EXPECT_EQ(names[6], "ZVIORouter:TSMuxer");
  EXPECT_EQ(names[7], "ZVIORouter:TSMuxer");
  EXPECT_EQ(names[8], "ZVIORouter:MuxerBuffer");
  EXPECT_EQ(names[9], "ZVIORouter:PipeLineEnd");

  zvmaf::SharedPointer<zvmaf::IOStats::PipeLineNode::Tracker> nodeTracker;
  // Success is 0 here, not true. The call provides the node as well as its tracker, since no
  // stream muxer node was requested before.
  EXPECT_EQ(tracker->CreateNodeTracker(nodeTracker, zr::kNodeStreamMuxer, 100, 110), 0);
  ASSERT_TRUE(nodeTracker.HasObject());
  EXPECT_EQ(nodeTracker->GetPipeLineNode()->GetName(), "ZVIORouter:StreamMuxer");
}

}  // namespace
