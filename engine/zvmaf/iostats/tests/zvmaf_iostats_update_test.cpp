#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "zvmaf/iostats/zvmaf_iostats_pimpl.h"
#include "zvmaf_iostats_test_util.h"

namespace zvmaf {
namespace {

using iostats::internals::PIMPLAccess;
using zvmaf_test::Export;
using zvmaf_test::TestIOStats;

// Looks only at the path's own counters, not at those of its streams. The result is null for a
// counter that never moved, and otherwise points into the message, which has to outlive it.
const iostats::proto::OperationCounter* FindCounter(const iostats::proto::SStats& path,
                                                    const std::string& category,
                                                    const std::string& subCategory) {
  for (const iostats::proto::OperationCounter& counter : path.opcounters()) {
    if (counter.category() == category && counter.sub_category() == subCategory) return &counter;
  }
  return nullptr;
}

// The operation code decides the side the bytes count on and the counter that moves.
TEST(IOStatsUpdate, TheOperationCodePlacesTheBytesAndCountsItself) {
  struct Case {
    IOStats::Operation ioOp;
    bool addSide;
    bool dropSide;
    const char* category;
    const char* subCategory;
  };
  // The two flags name the side that takes the bytes. The unset code still adds its bytes but
  // moves no counter, and an unknown code does the reverse: no bytes on either side, one count as
  // UnKnown and a notice on the error output.
  const Case cases[] = {
      {IOStats::IOOP_PROCESS, true, false, "Process", "Success"},
      {IOStats::IOOP_FILTER_DROP, false, true, "Filter", "Drop"},
      {IOStats::IOOP_PROCESS_RESET, false, true, "Process", "Reset"},
      {IOStats::IOOP_FILTER_PASSTHRU, true, false, "Filter", "PassThru"},
      {IOStats::IOOP_UNSET, true, false, nullptr, nullptr},
      {'PROX', false, false, "Process", "UnKnown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(IOStats::GetOperationName(c.ioOp));
    const SharedPointer<TestIOStats> object = TestIOStats::MakeInline();
    // Capturing starts before the update, because an inline object writes its notice during the
    // call.
    testing::internal::CaptureStderr();
    object->IOOperation(188, IOStats::PATH_OUT, c.ioOp, 2);
    const std::string err = testing::internal::GetCapturedStderr();
    // The notice is expected exactly when neither side takes the bytes, so for a known code it
    // would be a failure too.
    EXPECT_EQ(err.find("FIXME: UnSupported Media Operation 'UNKNOWN:FIXME!!!'") != std::string::npos,
              !c.addSide && !c.dropSide);
    const iostats::proto::SStats output = Export(*object).output_stats();
    EXPECT_EQ(output.add_counter().bytes(), c.addSide ? 188u : 0u);
    EXPECT_EQ(output.add_counter().count(), c.addSide ? 2u : 0u);
    EXPECT_EQ(output.drop_counter().bytes(), c.dropSide ? 188u : 0u);
    if (c.category == nullptr) {
      EXPECT_EQ(output.opcounters_size(), 0);
      continue;
    }
    ASSERT_EQ(output.opcounters_size(), 1);
    EXPECT_EQ(output.opcounters(0).category(), c.category);
    EXPECT_EQ(output.opcounters(0).sub_category(), c.subCategory);
    // The item count of 2 goes to the byte counter only; the operation counts once for the call,
    // however many items it covers.
    EXPECT_EQ(output.opcounters(0).count(), 1u);
  }
}

TEST(IOStatsUpdate, AddAndDropStepsIgnoreTheCodesSide) {
  const SharedPointer<TestIOStats> object = TestIOStats::MakeInline();
  // The step decides the side and the code only names the counter. Ten bytes with a drop code are
  // still added, and seven with a process code are still dropped.
  object->UpdateIOOperationAddBytesAs("UpdateIOOperationAddBytes", 10, IOStats::PATH_IN,
                                      IOStats::IOOP_FILTER_DROP, 1);
  object->UpdateIOOperationDropBytesAs("UpdateIOOperationDropBytes", 7, IOStats::PATH_IN,
                                       IOStats::IOOP_PROCESS, 1);
  const iostats::proto::SStats input = Export(*object).input_stats();
  EXPECT_EQ(input.add_counter().bytes(), 10u);
  EXPECT_EQ(input.drop_counter().bytes(), 7u);
  EXPECT_NE(FindCounter(input, "Filter", "Drop"), nullptr);
  EXPECT_NE(FindCounter(input, "Process", "Success"), nullptr);
}

TEST(IOStatsUpdate, PerformanceFeedsTheAveragesAndTheSlowCount) {
  const SharedPointer<TestIOStats> object = TestIOStats::MakeInline();
  IOStats::IOOperationPerformanceDesc performance;
  // The qualified names pick the part of the descriptor whose Set is meant. The first value is the
  // time allowed and the second the time taken, so 11 against 10 is slow and 11 enters the
  // average.
  performance.IOStats::ProcessTime::Set(int64_t{10}, int64_t{11});
  performance.IOStats::Latency::Set(int64_t{25});
  // Zero bytes and zero items with no operation code, so that only the performance part can change
  // the figures.
  const IOStats::UpdateHelper1 update(IOStats::PATH_INT, IOStats::IOOP_UNSET, nullptr, 0, 0);
  object->UpdateIOOperationAs("UpdateLatency", update, &performance);
  const iostats::proto::SStats internal = Export(*object).internal_stats();
  EXPECT_EQ(internal.latency_ms().average(), 25);
  EXPECT_EQ(internal.latency_ms().sample_count(), 1u);
  EXPECT_EQ(internal.latency_ms().window_size(), 100);
  EXPECT_EQ(internal.process_ms().average(), 11);
  ASSERT_NE(FindCounter(internal, "Process", "Slow"), nullptr);
  EXPECT_EQ(FindCounter(internal, "Process", "Slow")->count(), 1u);
  EXPECT_EQ(internal.add_counter().count(), 0u) << "no items in a performance-only report";
}

TEST(IOStatsUpdate, AMediaUpdateFeedsThePathTheEndPointsAndItsStream) {
  const SharedPointer<TestIOStats> object = TestIOStats::MakeInline();
  const IOStats::EndPointHandle endPoint = object->AddInputEndPoint(false);
  media::Sample::Desc video(media::proto::SAMPLE_TYPE_VIDEO_CES);
  video.SetProgramID(1, 256, 4096);
  object->UpdateMediaOperationAs("UpdateMediaOperation",
                                 IOStats::UpdateHelper1(IOStats::PATH_IN, IOStats::IOOP_PROCESS,
                                                        &video, 188, 1),
                                 nullptr);
  iostats::proto::SStats input = Export(*object).input_stats();
  EXPECT_EQ(input.add_counter().bytes(), 188u);
  // The same 188 bytes are found on the path and again on the stream, so the path's total must not
  // be added to those of its streams.
  ASSERT_EQ(input.esstats_size(), 1);
  EXPECT_EQ(input.esstats(0).program_number(), 1);
  EXPECT_EQ(input.esstats(0).program_id(), 256);
  EXPECT_EQ(input.esstats(0).type(), "VIDEO_CES");
  EXPECT_EQ(input.esstats(0).add_counter().bytes(), 188u);
  EXPECT_EQ(input.esstats(0).add_framerate().count(), 1u) << "a frame without a time stamp counts";
  EXPECT_EQ(endPoint->GetAddBitrateTracker()->GetCount(), 0) << "only when asked";

  IOStats::MediaOperationDesc descriptor;
  descriptor.path = IOStats::PATH_IN;
  descriptor.sampleDesc = video;
  *descriptor.sampleDesc.GetMutableTimeStamp() = TimeStamp(5, Quotient(1, 1));  // other time
  descriptor.addBytes = 100;
  // End points are fed only with this flag. The end point therefore shows 100 bytes, while the
  // stream has both updates: 188 + 100 = 288.
  descriptor.updateEndPoints = true;
  object->UpdateMediaOperation(descriptor);
  input = Export(*object).input_stats();
  ASSERT_EQ(input.esstats_size(), 1) << "time stamps are not part of a stream's key";
  EXPECT_EQ(input.esstats(0).add_counter().bytes(), 288u);
  EXPECT_EQ(endPoint->GetAddBitrateTracker()->GetTotalBytes(), 100);
  // The PID is part of what identifies a stream, so the same descriptor now opens a second record.
  descriptor.sampleDesc.SetPID(257);
  object->UpdateMediaOperation(descriptor);
  EXPECT_EQ(Export(*object).input_stats().esstats_size(), 2);
}

TEST(IOStatsUpdate, TablesCountOnThePathUnderTheEmptyDescriptionsKey) {
  const SharedPointer<TestIOStats> object = TestIOStats::MakeInline();
  // This update has neither a description nor an operation code and carries no bytes; all it
  // brings is one PAT for the path.
  object->UpdateMediaOperationAs(
      "IncrementPAT", IOStats::UpdateHelper1(IOStats::PATH_IN, 0, nullptr, -1, 0, 1, 0), nullptr);
  media::MutableSample pmt;
  ASSERT_TRUE(media::Sample::CreatePMT(pmt));
  for (int i = 0; i < 3; ++i) {
    object->UpdateMediaOperationAs("UpdateMediaOperation", media::Sample(pmt), IOStats::PATH_IN,
                                   IOStats::IOOP_PROCESS, 1, nullptr);
  }
  const iostats::proto::SStats input = Export(*object).input_stats();
  EXPECT_EQ(input.pat_count(), 1u);
  EXPECT_EQ(input.pmt_count(), 3u);
  EXPECT_EQ(input.esstats_size(), 0) << "a stream of no kind, program or bytes is not shown";
  const IOStats::PIMPL& state = PIMPLAccess::Of(*object);
  // The record exists in the state although the export leaves it out, so the map has to be read
  // directly. The object is inline, and no worker changes the map meanwhile.
  ASSERT_EQ(state.inputSStats_.esStatsMap.size(), 1u);
  const auto& entry = *state.inputSStats_.esStatsMap.begin();
  EXPECT_EQ(entry.first, IOStats::PIMPL::StreamKey(media::Sample::Desc()));
  EXPECT_EQ(entry.second->lastOperation, IOStats::IOOP_PROCESS);
  // Three for the three PMT samples. The PAT update had no operation code and is not among them.
  EXPECT_EQ(entry.second->procCount, 3u);
}

// A stream's record is the one of its key text: descriptions that differ in a field the
// text is made of count apart, those whose texts are equal count together, however many
// streams come and go.
TEST(IOStatsUpdate, StreamsAreToldApartByTheirKeyTextAlone) {
  using media::Sample;
  // Varies the three fields that are expected to separate video streams and keeps the rest equal,
  // so two results differ only by what the caller passes.
  const auto video = [](int32_t program, int32_t pid, int32_t type) {
    Sample::Desc desc(media::proto::SAMPLE_TYPE_VIDEO_CES);
    desc.SetProgramID(program, pid, 4096);
    desc.GetVideoSampleDesc()->SetVideoType(type);
    return desc;
  };
  std::vector<Sample::Desc> descs = {
      video(1, 256, media::proto::VIDEO_TYPE_H264),
      video(1, 257, media::proto::VIDEO_TYPE_H264),
      video(2, 256, media::proto::VIDEO_TYPE_H264),
      video(1, 256, media::proto::VIDEO_TYPE_HEVC),
      video(1, 256, 9998),  // two numbers without a name share the text "UNKNOWN"
      video(1, 256, 9999),
      Sample::Desc(),
      Sample::Desc(media::proto::SAMPLE_TYPE_PICTURE),
  };
  // Has the program, PID and type of the first entry but a different third ID, resolution and time
  // stamp. None of these is in the key text, so it must land in the first entry's record.
  Sample::Desc restamped = video(1, 256, media::proto::VIDEO_TYPE_H264);
  restamped.SetProgramID(1, 256, 4097);
  restamped.GetVideoSampleDesc()->SetResolution(1920, 1080);
  *restamped.GetMutableTimeStamp() = TimeStamp(90000, Quotient(1, 90000));
  descs.push_back(restamped);
  // Twice kCapacity, so that there are more streams than StreamKeys has room for and correct
  // counts cannot depend on all of them being held at once.
  const int32_t moreStreams = 2 * static_cast<int32_t>(IOStats::PIMPL::StreamKeys::kCapacity);
  for (int32_t pid = 300; pid < 300 + moreStreams; ++pid) {
    Sample::Desc audio(media::proto::SAMPLE_TYPE_AUDIO_CES);
    audio.SetProgramID(1, pid, 4096);
    audio.GetAudioSampleDesc()->SetAudioType(media::proto::AUDIO_TYPE_AC3);
    descs.push_back(audio);
  }
  const SharedPointer<TestIOStats> object = TestIOStats::MakeInline();
  std::map<std::string, uint64_t> expected;
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < descs.size(); ++i) {
      // The middle round runs backwards, so the streams come back in a different order and the one
      // used last is the first to return.
      const Sample::Desc& desc = descs[round == 1 ? descs.size() - 1 - i : i];
      object->UpdateMediaOperationAs(
          "UpdateMediaOperation",
          IOStats::UpdateHelper1(IOStats::PATH_IN, IOStats::IOOP_PROCESS, &desc, 10, 1), nullptr);
      // Counts by key text and not by list position. The two unnamed types share one key and reach
      // 6 in three rounds, while a stream with a key of its own reaches 3.
      ++expected[IOStats::PIMPL::StreamKey(desc)];
    }
  }
  std::map<std::string, uint64_t> counted;
  for (const auto& [key, stream] : PIMPLAccess::Of(*object).inputSStats_.esStatsMap) {
    EXPECT_EQ(stream->esKey, key);
    counted[key] = stream->procCount;
  }
  EXPECT_EQ(counted, expected);
  // Two descriptions add no key of their own: the second unnamed video type and the restamped copy
  // of the first entry.
  EXPECT_EQ(expected.size(), descs.size() - 2);
}

TEST(IOStatsUpdate, UnknownPathsAreReportedOncePer64AndPathZeroQuietly) {
  const SharedPointer<TestIOStats> object = TestIOStats::MakeInline();
  testing::internal::CaptureStderr();
  // Path zero means that no path was given, and such updates are dropped without a notice.
  object->IOOperation(10, IOStats::PATH_UNSET, IOStats::IOOP_PROCESS);
  object->AddBytes(10, IOStats::PATH_UNSET, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  // Of these 64 calls only the first writes a notice. The AddBytes call after them is the 65th and
  // writes the second, which shows that both entry points use one count.
  for (int i = 0; i < 64; ++i) object->IOOperation(10, 'ABCD', IOStats::IOOP_PROCESS);
  object->AddBytes(10, 'ABCD', 1);  // the 65th shares the count
  const std::string err = testing::internal::GetCapturedStderr();
  size_t lines = 0;
  for (size_t at = err.find("FIXME: UnHnadled Path 'UNKNOWN:FIXME!!!'."); at != std::string::npos;
       at = err.find("FIXME: UnHnadled Path", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 2u) << err;
  // The notice names the entry point that was called, here the one that made the 65th call.
  EXPECT_NE(err.find("AddBytes(): FIXME"), std::string::npos);
  // Nothing may have been stored for an unknown path: the export is as large as that of an object
  // that was never updated.
  EXPECT_EQ(Export(*object).ByteSizeLong(), Export(*TestIOStats::MakeInline()).ByteSizeLong());
}

// Leaves asyncUpdates at its default, which queues updates. The pool size is the number of
// records, and so the number of updates that can wait at one time.
IOStats::ConstructorParams Async(uint64_t poolSize) {
  IOStats::ConstructorParams params;
  params.updatePoolSize = poolSize;
  return params;
}

TEST(IOStatsUpdate, ClearingOnePathDropsOnlyItsQueuedUpdates) {
  const SharedPointer<TestIOStats> object = TestIOStats::Make(Async(8));
  {
    // The worker has to be held before the first update, or it could apply the input bytes before
    // the clear and the test would no longer show what happens to queued records.
    zvmaf_test::UpdateThreadBlocker blocker;
    object->IOOperation(100, IOStats::PATH_IN, IOStats::IOOP_PROCESS);
    object->IOOperation(200, IOStats::PATH_OUT, IOStats::IOOP_PROCESS);
    object->ClearInputStats();
  }
  // The output update was queued after the input one. Once its 200 bytes show, the input update
  // has had its turn as well, and its absence means that it was dropped and is not merely late.
  ASSERT_TRUE(zvmaf_test::AwaitTrue(
      [&] { return Export(*object).output_stats().add_counter().bytes() == 200; }));
  EXPECT_FALSE(Export(*object).has_input_stats());
}

TEST(IOStatsUpdate, ClearingAllReturnsQueuedRecordsUnapplied) {
  const SharedPointer<TestIOStats> object = TestIOStats::Make(Async(2));
  {
    zvmaf_test::UpdateThreadBlocker blocker;
    // These two updates use up the pool of two, so the later pair can only be queued if the clear
    // gives both records back.
    object->IOOperation(100, IOStats::PATH_IN, IOStats::IOOP_PROCESS);
    object->IOOperation(100, IOStats::PATH_IN, IOStats::IOOP_PROCESS);
    object->ClearStats();
    // Both records are free again: two more fit without an overrun.
    object->IOOperation(7, IOStats::PATH_OUT, IOStats::IOOP_PROCESS);
    object->IOOperation(7, IOStats::PATH_OUT, IOStats::IOOP_PROCESS);
  }
  // 7 + 7 = 14 shows that both later updates found a record. Had one been refused, the sum would
  // stop at 7 and the overrun counter would move.
  ASSERT_TRUE(zvmaf_test::AwaitTrue(
      [&] { return Export(*object).output_stats().add_counter().bytes() == 14; }));
  const iostats::proto::IOStats message = Export(*object);
  EXPECT_FALSE(message.has_input_stats());
  EXPECT_EQ(message.output_stats().stats_update_overrun_counter(), 0u);
}

// The drain takes a record off the queue before it can lock the state; a clear that gets
// the lock first must keep that record off the cleared path too.
TEST(IOStatsUpdate, AClearThatRacesTheDrainAlsoCoversTheRecordInFlight) {
  const SharedPointer<TestIOStats> object = TestIOStats::Make(Async(4));
  IOStats::PIMPL& state = PIMPLAccess::Of(*object);
  {
    // With the state locked here, the worker can take the record off the queue but cannot apply
    // it, which holds it in flight for as long as the test needs.
    iostats::internals::UniqueLock held(state.mutex_);
    object->IOOperation(100, IOStats::PATH_IN, IOStats::IOOP_PROCESS);
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&state] {
      // The queues belong to updateCond_ and not to mutex_, so holding the state's lock is not
      // enough for reading them.
      ConditionalVariable::LockGuard guard(state.updateCond_);
      return state.ioOps_.toDo.empty() && !state.ioOps_.inFlight.empty();
    }));
    // What ClearInputStats does once it holds the lock.
    state.inputSStats_.ClearStats();
    // Clearing the figures does not reach a record that is already in flight. Without this mark
    // its 100 bytes would be added to the emptied path as soon as the lock is released.
    state.MarkQueuedCleared(IOStats::PATH_IN);
  }
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&state] {
    // Waits until all four records are back, because an empty inFlight alone does not show that
    // the record has returned to the pool.
    ConditionalVariable::LockGuard guard(state.updateCond_);
    return state.ioOps_.inFlight.empty() && state.ioOps_.pool.size() == 4;
  }));
  EXPECT_FALSE(Export(*object).has_input_stats());
  // A mark left on a returned record would make the next update that uses it disappear.
  EXPECT_FALSE(state.ioOps_.pool.back()->inputCleared) << "records go back blank";
}

// The drain takes every queued record at once and applies them under the state's lock.
// An update that comes while it waits for that lock is applied by a run of its own, and one
// that finds every record in flight counts as an overrun of the path of the newest of them.
TEST(IOStatsUpdate, UpdatesThatComeWhileADrainRunsAreAppliedOrCounted) {
  // Succeeds once the worker has taken everything queued and exactly count records are waiting to
  // be applied. The caller holds mutex_ meanwhile, or the records could be applied before the
  // check sees them.
  const auto awaitInFlight = [](IOStats::PIMPL& state, size_t count) {
    return zvmaf_test::AwaitTrue([&state, count] {
      ConditionalVariable::LockGuard guard(state.updateCond_);
      return state.ioOps_.toDo.empty() && state.ioOps_.inFlight.size() == count;
    });
  };
  {
    SCOPED_TRACE("a later update, with records to spare");
    const SharedPointer<TestIOStats> object = TestIOStats::Make(Async(8));
    IOStats::PIMPL& state = PIMPLAccess::Of(*object);
    {
      iostats::internals::UniqueLock held(state.mutex_);
      object->IOOperation(7, IOStats::PATH_IN, IOStats::IOOP_PROCESS);
      ASSERT_TRUE(awaitInFlight(state, 1));
      object->IOOperation(9, IOStats::PATH_IN, IOStats::IOOP_PROCESS);
    }
    ASSERT_TRUE(zvmaf_test::AwaitTrue(
        [&] { return Export(*object).input_stats().add_counter().bytes() == 16; }));
  }
  SCOPED_TRACE("no record free");
  const SharedPointer<TestIOStats> object = TestIOStats::Make(Async(2));
  IOStats::PIMPL& state = PIMPLAccess::Of(*object);
  {
    // The worker is held so that both updates are queued first and then taken in a single run.
    // Otherwise it might take the first alone and the count in flight would stay at one.
    zvmaf_test::UpdateThreadBlocker blocker;
    object->IOOperation(100, IOStats::PATH_IN, IOStats::IOOP_PROCESS);
    object->IOOperation(100, IOStats::PATH_OUT, IOStats::IOOP_PROCESS);
    iostats::internals::UniqueLock held(state.mutex_);
    // Released only after mutex_ is held, so that the worker comes as far as taking the records
    // and no further.
    blocker.Release();
    ASSERT_TRUE(awaitInFlight(state, 2));
    // Both records are in flight and the pool is empty, so these 5 bytes are lost and only an
    // overrun remains. It is noted on the output path, whose record is the newest in flight,
    // although the update was for the input.
    object->IOOperation(5, IOStats::PATH_IN, IOStats::IOOP_PROCESS);
  }
  ASSERT_TRUE(zvmaf_test::AwaitTrue(
      [&] { return Export(*object).output_stats().stats_update_overrun_counter() == 1; }));
  const iostats::proto::IOStats message = Export(*object);
  EXPECT_EQ(message.output_stats().add_counter().bytes(), 100u);
  // Still 100 and not 105: an update that finds no record leaves no bytes behind.
  EXPECT_EQ(message.input_stats().add_counter().bytes(), 100u);
  EXPECT_EQ(message.input_stats().stats_update_overrun_counter(), 0u);
  ConditionalVariable::LockGuard guard(state.updateCond_);
  EXPECT_EQ(state.ioOps_.pool.size(), 2u);
  // The overruns noted during the run have been moved to the path, and the count starts again from
  // zero for the next run.
  EXPECT_EQ(state.ioOps_.inFlightOverruns, 0u);
}

// An export applies what is still queued itself, so that it shows every update made before
// it, whenever the worker would have got to them.
TEST(IOStatsUpdate, AnExportShowsEveryUpdateMadeBeforeIt) {
  const SharedPointer<TestIOStats> object = TestIOStats::Make(Async(8));
  // Stays in place to the end of the test. The worker cannot apply anything, so the figures below
  // can only come from the export's own work.
  zvmaf_test::UpdateThreadBlocker blocker;
  object->IOOperation(100, IOStats::PATH_IN, IOStats::IOOP_PROCESS);
  media::Sample::Desc video(media::proto::SAMPLE_TYPE_VIDEO_CES);
  video.SetProgramID(1, 256, 4096);
  object->UpdateMediaOperationAs(
      "UpdateMediaOperation",
      IOStats::UpdateHelper1(IOStats::PATH_OUT, IOStats::IOOP_PROCESS, &video, 188, 1), nullptr);
  const iostats::proto::IOStats message = Export(*object);
  EXPECT_EQ(message.input_stats().add_counter().bytes(), 100u);
  ASSERT_EQ(message.output_stats().esstats_size(), 1);
  EXPECT_EQ(message.output_stats().esstats(0).add_counter().bytes(), 188u);
}

TEST(IOStatsUpdate, ClearKeepsTrackerHoldersCountingAndClearDropsEndPointsAndInputs) {
  const SharedPointer<TestIOStats> object = TestIOStats::MakeInline();
  // Taken before the clear on purpose, to show that the trackers handed out stay connected to the
  // object afterwards.
  IOStats::BitRateTrackers reader;
  object->GetInputBitrateTrackers(reader);
  const IOStats::EndPointHandle endPoint = object->AddInputEndPoint(true);
  object->AppendInputs("upstream");
  object->AddInputBytesAndUpdateEndPoints(50, 1);
  object->SetInputState(iostats::proto::STATE_RUNNING, "on");

  object->ClearStats();
  // Clearing the statistics empties the end point's figures and the state but keeps the end point
  // registered.
  EXPECT_EQ(endPoint->GetAddBitrateTracker()->GetCount(), 0);
  EXPECT_EQ(object->GetInputEndPointsCount(), 1u);
  EXPECT_EQ(object->GetInputState(), 0);
  reader.AddBytesToAdd(30);  // a reader's pair taken before the clear still counts
  // Exactly 30: the 50 bytes from before the clear are gone, and the bytes added through the older
  // reader arrive.
  EXPECT_EQ(Export(*object).input_stats().add_counter().bytes(), 30u);

  // Goes further than ClearStats and also removes the end points and the list of inputs.
  object->Clear();
  EXPECT_EQ(object->GetInputEndPointsCount(), 0u);
  std::list<std::string> inputs;
  EXPECT_EQ(object->GetInputs(inputs), 0u);
}

}  // namespace
}  // namespace zvmaf
