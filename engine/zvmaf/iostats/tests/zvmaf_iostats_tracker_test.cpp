/*
 * Feeds trackers with samples, stamps and operation codes and checks what comes out, either
 * through a tracker's getters or in an exported statistics message. The statistics objects apply
 * updates on the calling thread, so an export made right after a call can be compared without
 * waiting. Figures pile up in an object, which is why the tests use a fresh object, compare two
 * exports, or expect running totals. Trackers built on an empty statistics handle show which parts
 * work on their own. The later tests cover the scope objects that report when they end and the
 * elementary-stream tracker, which hands its calls to one tracker for each kind of stream.
 */
#include "zvmaf/iostats/zvmaf_iostats_tracker.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/iostats/zvmaf_iostats_estracker.h"
#include "zvmaf_iostats_test_util.h"
#include "zvmaf_manual_clock.h"

namespace zvmaf {
namespace {

using Tracker = IOStats::Tracker;
using ESTracker = IOStats::ESTracker;
namespace mproto = media::proto;
// Stands for no time wherever a stamp, duration, offset or window is expected. The value next to
// it, kInvalid + 1, is thus the lowest stamp that counts as valid.
constexpr int64_t kInvalid = TimeStamp::kInValidValue;
constexpr uint32_t kProcMagic = ZVMAF_MAGIC('PROC');

SharedPointer<IOStats> InlineStats() { return zvmaf_test::TestIOStats::MakeInline(); }

// Both values are milliseconds, given as multiples of 1/1000 second. An invalid stamp is passed on
// as it is, which the latency table uses for an input without a time, while an invalid duration is
// left unset.
media::Sample::Desc Audio(int64_t stampMS, int64_t durationMS = kInvalid) {
  media::Sample::Desc desc(mproto::SAMPLE_TYPE_AUDIO);
  desc.SetTimeStamp(TimeStamp(stampMS, 1, 1000));
  if (durationMS != kInvalid) desc.SetDuration(TimeStamp(durationMS, 1, 1000));
  return desc;
}

// Adds up the counters of the path itself and of its streams, since an operation may be recorded
// in either place. It is expected in only one of them: the exact totals below would fail if a
// sample counted in both. A counter that never moved gives 0.
uint64_t OpCount(const iostats::proto::SStats& path, const std::string& category,
                 const std::string& subCategory) {
  uint64_t count = 0;
  for (const auto& counter : path.opcounters()) {
    if (counter.category() == category && counter.sub_category() == subCategory) {
      count += counter.count();
    }
  }
  for (const auto& es : path.esstats()) {
    for (const auto& counter : es.opcounters()) {
      if (counter.category() == category && counter.sub_category() == subCategory) {
        count += counter.count();
      }
    }
  }
  return count;
}

// The latencies a path measured, on the path or on its one stream.
const ::zvmaf::proto::MovingAverage& Latencies(const iostats::proto::SStats& path) {
  // The reference points into the message passed in, so callers keep the export in a local
  // variable while they read it. Only the first stream is looked at, which is enough as long as
  // the test feeds samples of a single kind.
  return path.esstats_size() > 0 ? path.esstats(0).latency_ms() : path.latency_ms();
}

// The latency of one input against each kind of reference, and the highest input stamp
// against the time-stamp window, each on a fresh tracker.
TEST(Tracker, LatencyAndWindowRules) {
  enum Reference { kLastInput, kManual, kWallet, kEmptyWallet };
  struct LatencyCase {
    uint32_t tracking;
    Reference reference;
    int64_t referenceMS;
    int64_t offsetMS;
    int64_t t;
    int64_t posted;  // -1: nothing measured
  };
  // The expected latency is the reference minus the stamp plus the offset, so 1000 - 900 + 50 =
  // 150. When the stamp lies past the reference, or the wallet is empty, there is no difference to
  // use and the offset alone is measured: 1000 against 1100 with offset 50 gives 50, not -50.
  // Without an offset such an input measures nothing.
  const LatencyCase latencyCases[] = {
      {0, kManual, 1000, kInvalid, 900, -1},            // tracking off
      {ZVMAF_MAGIC('IODO'), kManual, 1000, kInvalid, 900, -1},  // output side only
      {ZVMAF_MAGIC('IODI'), kManual, 1000, kInvalid, 900, 100},
      {ZVMAF_MAGIC('BOTH'), kManual, 1000, 50, 900, 150},
      {ZVMAF_MAGIC('BOTH'), kManual, 1000, kInvalid, 1000, 0},
      {ZVMAF_MAGIC('BOTH'), kManual, 1000, kInvalid, 1100, -1},  // later than the reference
      {ZVMAF_MAGIC('BOTH'), kManual, 1000, 50, 1100, 50},
      {ZVMAF_MAGIC('BOTH'), kManual, 1000, kInvalid, kInvalid, -1},
      {ZVMAF_MAGIC('BOTH'), kLastInput, 2000, kInvalid, 1500, 500},
      {ZVMAF_MAGIC('BOTH'), kWallet, 5000, kInvalid, 4200, 800},
      {ZVMAF_MAGIC('BOTH'), kEmptyWallet, 5000, 30, 4200, 30},
      {ZVMAF_MAGIC('BOTH'), kEmptyWallet, 5000, kInvalid, 4200, -1},
      {ZVMAF_MAGIC('XXXX'), kManual, 1000, kInvalid, 900, -1},  // unknown selector: unchanged
  };
  for (const LatencyCase& c : latencyCases) {
    SCOPED_TRACE(testing::Message() << "reference " << c.reference << " t " << c.t);
    const SharedPointer<IOStats> stats = InlineStats();
    const Tracker::Handle tracker = Tracker::Create(stats, 0, 0);
    tracker->SetLatencyTracking(c.tracking);
    EXPECT_EQ(tracker->GetLatencyTracking(), c.tracking);
    tracker->SetLatencyOffset(c.offsetMS);
    switch (c.reference) {
      case kLastInput:
        // An earlier input supplies the reference here: its stamp of 2000 is the highest seen, so
        // the later input at 1500 is 500 ms behind it.
        tracker->UpdateInputSample(0, c.referenceMS, mproto::SAMPLE_TYPE_UNSET, kProcMagic, 0);
        break;
      case kManual:
        tracker->SetManualReference(c.referenceMS);
        break;
      case kWallet:
        tracker->SetExternalReference(TimeStamp::Wallet::Create(TimeStamp(c.referenceMS, 1, 1000)));
        break;
      case kEmptyWallet:
        // Selects an external reference but gives no clock to read, so referenceMS plays no part
        // in these rows.
        tracker->SetExternalReference(SharedPointer<TimeStamp::Wallet>());
        break;
    }
    // Exported before the input under test, so that the difference in sample counts belongs to
    // that input and not to the setting of the reference.
    const iostats::proto::IOStats before = zvmaf_test::Export(*stats);
    tracker->UpdateInputSample(100, Audio(c.t), kProcMagic, 1);
    const iostats::proto::IOStats after = zvmaf_test::Export(*stats);
    const auto& latency = Latencies(after.input_stats());
    const uint64_t measured =
        latency.sample_count() - Latencies(before.input_stats()).sample_count();
    if (c.posted < 0) {
      EXPECT_EQ(measured, 0u);
    } else {
      EXPECT_EQ(measured, 1u);
      EXPECT_EQ(latency.average(), c.posted);
    }
    // A latency of 0 is a measurement and raises the sample count, yet the getter still answers
    // invalid for it. Only a positive latency can be read back.
    EXPECT_EQ(tracker->GetInputLatency(), c.posted > 0 ? c.posted : kInvalid);
    // Nothing was sent out, so the output side stays invalid even when both sides are tracked.
    EXPECT_EQ(tracker->GetOutputLatency(), kInvalid);
  }

  struct WindowCase {
    int64_t highest;
    int64_t window;
    int64_t input;
    int64_t expected;
  };
  // A stamp that is behind the highest by less than the window counts as reordering and keeps the
  // highest: 1000 - 800 = 200 is within 500, so 1000 stays. At 400 the gap is 600, so the
  // reference jumps back to 400. With no window the newest valid stamp wins, even a lower one, and
  // an invalid input changes nothing.
  const WindowCase windowCases[] = {
      {1000, 500, 800, 1000},      {1000, 500, 400, 400},  {1000, kInvalid, 800, 800},
      {1000, 500, 1200, 1200},     {1000, 0, 800, 800},    {1000, 500, kInvalid, 1000},
      {kInvalid, 500, 300, 300},
  };
  for (const WindowCase& c : windowCases) {
    SCOPED_TRACE(testing::Message() << "highest " << c.highest << " input " << c.input);
    const Tracker::Handle tracker = Tracker::Create(SharedPointer<IOStats>(), 0, 0);
    tracker->SetInputTimeStampWindowMS(c.window);
    // A window of 0 reads back as invalid, the same as no window at all.
    EXPECT_EQ(tracker->GetInputTimeStampWindowMS(), c.window > 0 ? c.window : kInvalid);
    tracker->UpdateProcessedSampleAt(c.highest, kProcMagic, 0, 1);
    tracker->UpdateProcessedSampleAt(c.input, kProcMagic, 0, 1);
    EXPECT_EQ(tracker->GetReferenceTime(), c.expected);
    // A manual reference follows the same rule, and an invalid one keeps the current.
    tracker->SetManualReference(kInvalid);
    // The mode changes to manual although the stamp given was invalid; only the time itself is
    // kept.
    EXPECT_EQ(tracker->GetReferenceMode(), Tracker::REFERENCE_MANUAL);
    EXPECT_EQ(tracker->GetReferenceTime(), c.expected);
  }
}

// With the process timer at 50 ms, a step is slow exactly when its duration is shorter.
TEST(Tracker, ProcessingFallsBackToTheLastPositiveDuration) {
  const auto clock = zvmaf_test::ManualClock::Create();
  const SharedPointer<IOStats> stats = InlineStats();
  Tracker::CreateParams params(stats, IOStats::PATH_IN, IOStats::PATH_OUT, 0, 0);
  // The clock goes in through the creation parameters, so the tracker's process timer follows the
  // test's steps and not real time.
  params.clock = clock;
  const Tracker::Handle tracker = Tracker::Create(params);
  const auto slow = [&stats] {
    return OpCount(zvmaf_test::Export(*stats).input_stats(), "Process", "Slow");
  };
  // The next four updates all see these 50 ms, because processing a sample does not restart the
  // timer. Against 40 the step is slow, against 60 it is not.
  clock->AdvanceMS(50);
  tracker->UpdateProcessedSample(kInvalid, kProcMagic, 10, 1);  // no duration known yet
  EXPECT_EQ(slow(), 0u);
  tracker->UpdateProcessedSample(40, kProcMagic, 10, 1);
  EXPECT_EQ(slow(), 1u);
  tracker->UpdateProcessedSample(0, kProcMagic, 10, 1);  // 40 again
  EXPECT_EQ(slow(), 2u);
  tracker->UpdateProcessedSample(TimeStamp(60, 1, 1000), kProcMagic, 10, 1);
  EXPECT_EQ(slow(), 2u);
  // Starts the timer from zero again, so the next step takes 30 ms and not 80. It is slow against
  // the duration of 20 that the sample carries.
  tracker->RestartProcessTimer();
  clock->AdvanceMS(30);
  tracker->UpdateProcessedSample(Audio(0, 20), kProcMagic, 10, 1);
  EXPECT_EQ(slow(), 3u);
  // An end before the start gives no span; the step from the last input (0 to 400) is
  // judged instead, against which 30 ms is not slow.
  tracker->UpdateProcessedSampleSpan(500, Audio(400), kProcMagic, 10, 1);
  EXPECT_EQ(slow(), 3u);
  // A slow step is counted in addition to its success, not in place of it: six updates, six
  // successes, three of them also slow.
  EXPECT_EQ(OpCount(zvmaf_test::Export(*stats).input_stats(), "Process", "Success"), 6u);
}

// Without codes, true counts as a success and false as an error. The expected counts add up to
// five, one for each call, so a form that chose the wrong code would shift two of them.
TEST(Tracker, OperationFormsChooseTheirCode) {
  const SharedPointer<IOStats> stats = InlineStats();
  const Tracker::Handle tracker = Tracker::Create(stats, 0, 0);
  tracker->UpdateInputIOOperation(true);
  tracker->UpdateInputIOOperation(false);
  tracker->UpdateInputIOOperation(false, IOStats::IOOP_FILTER_PASSTHRU, IOStats::IOOP_FILTER_DROP);
  tracker->UpdateInputIOOperation(true, false, IOStats::IOOP_FILTER_PASSTHRU, IOStats::IOOP_FILTER_DROP);
  tracker->UpdateInputIOOperation(true, true, IOStats::IOOP_FILTER_PASSTHRU, IOStats::IOOP_FILTER_DROP);
  const iostats::proto::SStats path = zvmaf_test::Export(*stats).input_stats();
  EXPECT_EQ(OpCount(path, "Process", "Success"), 2u);
  EXPECT_EQ(OpCount(path, "Process", "Error"), 1u);
  EXPECT_EQ(OpCount(path, "Filter", "Drop"), 1u);
  EXPECT_EQ(OpCount(path, "Filter", "PassThru"), 1u);
}

TEST(Tracker, WithoutStatisticsOnlyTheBookkeepingRuns) {
  const Tracker::Handle tracker = Tracker::Create(SharedPointer<IOStats>(), 102, 110);
  // The tracker itself must exist without statistics, because callers go on using it for latency
  // and reference times.
  ASSERT_TRUE(tracker.HasObject());
  tracker->SetLatencyTracking(Tracker::LATENCY_BOTH);
  tracker->SetManualReference(1000);
  tracker->UpdateInputSample(0, Audio(700), kProcMagic, 1);
  tracker->UpdateMediaOperation(media::Sample(), IOStats::PATH_IN, kProcMagic, 1);
  tracker->UpdateProcessTime(Audio(800), kProcMagic, 0, 1);
  tracker->SetState(102);
  EXPECT_FALSE(tracker->IsHidden());
  // There are no statistics to take a bitrate tracker from, so the handle comes back empty.
  EXPECT_FALSE(tracker->GetInputAddBitrateTracker().HasObject());
  // The process time update measures latency as well: 1000 - 800 = 200 replaces the 300 that came
  // from the input at 700.
  EXPECT_EQ(tracker->GetInputLatency(), 200);
  // Stamps at the ends of the valid range give the largest latency, not a wrapped one.
  tracker->SetManualReference(std::numeric_limits<int64_t>::max());
  // The plain difference between these two stamps does not fit into a signed 64-bit number, so the
  // result has to stop at the maximum.
  tracker->UpdateInputSample(0, kInvalid + 1, mproto::SAMPLE_TYPE_UNSET, kProcMagic, 1);
  EXPECT_EQ(tracker->GetInputLatency(), std::numeric_limits<int64_t>::max());
}

TEST(Tracker, StatesAreWrittenAtCreationAndWhenTheLastSharerGoes) {
  const SharedPointer<IOStats> stats = InlineStats();
  Tracker::Handle tracker = Tracker::Create(stats, 0, 0);
  EXPECT_EQ(stats->GetState(), 0);
  // The return value tells whether a destroy state was already set. Creation with 0 set none, so
  // the answer is false.
  EXPECT_FALSE(tracker->SetDestroyState(iostats::proto::STATE_SHUTDOWN));
  Tracker::Handle clone = Tracker::Clone(tracker);
  ASSERT_TRUE(clone.HasObject());
  tracker->SetLatencyTracking(ZVMAF_MAGIC('IODI'));
  tracker->SetManualReference(100);
  // The clone shares the settings and results of the first handle: tracking and reference were set
  // through one, the input goes through the other, and 100 - 40 = 60 is read from the first.
  clone->UpdateInputSample(0, Audio(40), kProcMagic, 1);
  EXPECT_EQ(tracker->GetInputLatency(), 60);
  // Dropping one of two handles must not write the destroy state, since the clone still uses the
  // tracker.
  tracker.reset();
  EXPECT_EQ(stats->GetState(), 0);
  clone.reset();
  EXPECT_EQ(stats->GetState(), iostats::proto::STATE_SHUTDOWN);

  const Tracker::Handle running = Tracker::Create(stats, 102, 110);
  EXPECT_EQ(stats->GetState(), 102);
  // True because creation had set 110 as the destroy state, so there was something to clear.
  EXPECT_TRUE(running->ClearDestroyState());
  // The cast selects the overload that takes a plain pointer. A null pointer and an empty handle
  // both give an empty clone.
  EXPECT_FALSE(Tracker::Clone(static_cast<const Tracker*>(nullptr)).HasObject());
  EXPECT_FALSE(Tracker::Clone(Tracker::Handle()).HasObject());
}

TEST(Tracker, SamplesWithoutMediaCountAsPlainOperationsWithoutBytes) {
  const SharedPointer<IOStats> stats = InlineStats();
  const Tracker::Handle tracker = Tracker::Create(stats, 0, 0);
  tracker->UpdateMediaOperation(media::Sample(), IOStats::PATH_OUT, kProcMagic, 1);
  tracker->UpdateOutputMediaOperation(250, mproto::SAMPLE_TYPE_UNSET, kProcMagic, 1);
  iostats::proto::IOStats message = zvmaf_test::Export(*stats);
  EXPECT_EQ(OpCount(message.output_stats(), "Process", "Success"), 2u);
  // The 250 come from the second call alone; the empty sample counted as an operation but brought
  // no bytes.
  EXPECT_EQ(message.output_stats().add_counter().bytes(), 250u);
  EXPECT_EQ(message.output_stats().esstats_size(), 0);
  media::MutableSample video;
  const std::string payload(188, 'v');
  ASSERT_TRUE(video.NewMediaSample(mproto::SAMPLE_TYPE_VIDEO_CES, payload.data(), payload.size(), 0, 0));
  tracker->UpdateOutputMediaOperation(media::Sample(video), kProcMagic, 1);
  message = zvmaf_test::Export(*stats);
  // The 188 bytes of the payload come on top: 250 + 188 = 438. Only this sample names a kind of
  // media, so only now does a stream appear.
  EXPECT_EQ(message.output_stats().add_counter().bytes(), 438u);
  EXPECT_EQ(message.output_stats().esstats_size(), 1);
}

TEST(TrackerScope, FiltersReportTheirInputAndTheirVerdictOnce) {
  const SharedPointer<IOStats> stats = InlineStats();
  const Tracker::Handle tracker = Tracker::Create(stats, 0, 0);
  // Reads the input's successes together with the output's count for one verdict, so a single
  // comparison shows that a scope reported on both sides.
  const auto counts = [&stats](const char* subCategory) {
    const iostats::proto::IOStats message = zvmaf_test::Export(*stats);
    return std::make_pair(OpCount(message.input_stats(), "Process", "Success"),
                          OpCount(message.output_stats(), "Filter", subCategory));
  };
  { Tracker::FilterSampleRAII scope(tracker, media::Sample(), kProcMagic, ZVMAF_MAGIC('FDRP')); }
  EXPECT_EQ(counts("Drop"), std::make_pair(uint64_t{1}, uint64_t{1}));
  {
    // With a process code of 0 and the verdict set to 0, the scope reports on neither side, and
    // the counts stay at one and one.
    Tracker::FilterSampleRAII scope(tracker, media::Sample(), 0, ZVMAF_MAGIC('FDRP'));
    scope.SetOperation(0);
  }
  EXPECT_EQ(counts("Drop"), std::make_pair(uint64_t{1}, uint64_t{1}));
  {
    Tracker::NTTFilterSampleRAII scope(tracker, media::Sample(), kProcMagic, ZVMAF_MAGIC('FPAS'));
    // The verdict can still change while the scope is open. The one in force at the end is
    // counted, here a drop in place of the pass given at the start.
    scope.SetOperation(ZVMAF_MAGIC('FDRP'));
  }
  EXPECT_EQ(counts("Drop"), std::make_pair(uint64_t{2}, uint64_t{2}));

  // Plain counts leave the time stamps alone, and an empty tracker accepts everything.
  const Tracker::Handle bare = Tracker::Create(SharedPointer<IOStats>(), 0, 0);
  { Tracker::NTTFilterSampleRAII scope(bare, media::Sample(), kProcMagic, kProcMagic); }
  EXPECT_EQ(bare->GetReferenceTime(), kInvalid);
  // Braces are needed here: with parentheses the line would declare a function and create no
  // object.
  Tracker::ProcessingRAII empty{Tracker::Handle()};
  empty.UpdateProcessTime(kProcMagic, 10, 1);
  empty.UpdateOutputSample(media::Sample(), true, 1);
}

// ---- The elementary-stream tracker.

TEST(ESTracker, RoutesByKindAndKeepsTheKindsApart) {
  const SharedPointer<IOStats> stats = InlineStats();
  const ESTracker::Handle es = ESTracker::Create(stats, 0, 0);
  ASSERT_TRUE(es.HasObject());
  // Plain pointers are enough for telling the trackers apart, since the es handle keeps them alive
  // to the end of the test.
  const Tracker* video = es->GetTracker(ESTracker::Kind(ESTracker::KIND_VIDEO)).Get();
  const Tracker* audio = es->GetTracker(ESTracker::Kind(ESTracker::KIND_AUDIO)).Get();
  const Tracker* data = es->GetTracker(ESTracker::Kind(ESTracker::KIND_DATA)).Get();
  // A kind that is not known leads to a fourth tracker, which also takes sample types outside
  // video, audio and data, such as the undefined value 99.
  const Tracker* other = es->GetTracker(ESTracker::Kind(ZVMAF_MAGIC('XXXX'))).Get();
  struct Case {
    mproto::SampleType type;
    const Tracker* expected;
  };
  const Case cases[] = {
      {mproto::SAMPLE_TYPE_VIDEO, video},    {mproto::SAMPLE_TYPE_IMAGE, video},
      {mproto::SAMPLE_TYPE_PICTURE, video},  {mproto::SAMPLE_TYPE_AUDIO, audio},
      {mproto::SAMPLE_TYPE_SUBTITLE, data},  {mproto::SAMPLE_TYPE_DATA, data},
      {mproto::SAMPLE_TYPE_UNSET, other},    {mproto::SAMPLE_TYPE_MUXED_STREAM, other},
      {static_cast<mproto::SampleType>(99), other},
  };
  for (const Case& c : cases) EXPECT_EQ(es->GetTracker(c.type).Get(), c.expected) << c.type;
  EXPECT_EQ(es->GetTracker(media::Sample()).Get(), other);
  EXPECT_EQ(ESTracker::KindToSampleType(ZVMAF_MAGIC('DATA')), mproto::SAMPLE_TYPE_DATA);

  // Without a kind the offset goes to the trackers of all kinds. The call for audio must come
  // second, or this one would overwrite its 70 with 30.
  es->SetLatencyOffset(30);
  es->SetLatencyOffset(70, ESTracker::Kind(ESTracker::KIND_AUDIO));
  EXPECT_EQ(es->GetLatencyOffset(ESTracker::Kind(ESTracker::KIND_AUDIO)), 70);
  EXPECT_EQ(es->GetLatencyOffset(ESTracker::Kind(ESTracker::KIND_VIDEO)), 30);

  // Audio input stamps move only the audio tracker's reference.
  es->UpdateInputSample(10, Audio(1234), kProcMagic, 1);
  EXPECT_EQ(audio->GetReferenceTime(), 1234);
  EXPECT_EQ(video->GetReferenceTime(), kInvalid);
  es->UpdateInputSample(10, 555, ESTracker::Kind(ZVMAF_MAGIC('VIDE')), kProcMagic, 1);
  EXPECT_EQ(video->GetReferenceTime(), 555);
  // Unlike the tracker's, the hand-over sends a sample type of 0 on as a media operation.
  es->UpdateInputMediaOperation(5, mproto::SAMPLE_TYPE_UNSET, kProcMagic, 1);
  // Three successes on one path, although the updates went through different trackers: they all
  // write to the same statistics object.
  EXPECT_EQ(OpCount(zvmaf_test::Export(*stats).input_stats(), "Process", "Success"), 3u);
}

TEST(ESTracker, WritesEachStateOnceForTheSharedStatistics) {
  const SharedPointer<IOStats> stats = InlineStats();
  ESTracker::Handle es = ESTracker::Create(stats, 102, 110);
  EXPECT_EQ(stats->GetState(), 102);
  ESTracker::Handle clone = ESTracker::Clone(es);
  ASSERT_TRUE(clone.HasObject());
  // A clone refers to the same inner trackers and does not get new ones, so a state set through
  // either handle concerns both.
  EXPECT_EQ(clone->GetTracker(mproto::SAMPLE_TYPE_AUDIO).Get(),
            es->GetTracker(mproto::SAMPLE_TYPE_AUDIO).Get());
  es.reset();
  EXPECT_EQ(stats->GetState(), 102);
  clone.reset();
  EXPECT_EQ(stats->GetState(), 110);

  const SharedPointer<IOStats> quiet = InlineStats();
  ESTracker::Handle none = ESTracker::Create(quiet, 0, 0);
  // The first call finds no destroy state and answers false, the second finds the 52 just set.
  // After the clearing, the last handle goes without writing anything and the state stays 0.
  EXPECT_FALSE(none->SetDestroyState(52));
  EXPECT_TRUE(none->SetDestroyState(52));
  EXPECT_TRUE(none->ClearDestroyState());
  none.reset();
  EXPECT_EQ(quiet->GetState(), 0);

  // Default parameters name no statistics, and the elementary-stream tracker then has an object of
  // its own with an ID.
  const ESTracker::Handle own = ESTracker::Create(Tracker::CreateParams());
  ASSERT_TRUE(own->GetIOStats().HasObject());
  EXPECT_EQ(own->GetIOStats()->GetID().size(), 36u);
  EXPECT_FALSE(ESTracker::Clone(ESTracker::Handle()).HasObject());
}

}  // namespace
}  // namespace zvmaf
