/*
 * Covers how statistics objects get their identity, how they are counted while alive, and how
 * queued updates are applied or discarded. Objects made with MakeNew or Create are read back
 * through their getters or an exported message. The global counters are shared by the whole
 * process, so tests compare differences from a first reading and not absolute values. The last two
 * tests hold the update thread with a blocker to build up a queue, and must release it before they
 * can see results or finish a destruction.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "zvmaf/iostats/zvmaf_iostats_pimpl.h"

#include "zvmaf_iostats_test_util.h"

namespace zvmaf {
namespace {

using zvmaf_test::Export;
using zvmaf_test::Json;
using zvmaf_test::TestIOStats;

TEST(IOStatsObject, MakeNewGivesAGeneratedIdOrNone) {
  IOStats::Handle object;
  ASSERT_TRUE(IOStats::MakeNew(object, true));
  const iostats::proto::IOStats message = Export(*object);
  EXPECT_EQ(message.id().size(), 36u);
  // Index 14 is the first character of the UUID's third group, which holds the version digit.
  EXPECT_EQ(message.id()[14], '4') << "a version-4 UUID";
  EXPECT_EQ(message.id().find_first_of("ABCDEF"), std::string::npos);
  // The handle is reused: the new object replaces the old one, and the false flag leaves its ID
  // empty.
  ASSERT_TRUE(IOStats::Create(object, false));
  EXPECT_EQ(object->GetID(), "");
  EXPECT_FALSE(object->IsPipeLineNode());
}

TEST(IOStatsObject, ParametersGiveTheIdentityWithTheirOwnIdRules) {
  IOStats::ConstructorParams params;
  params.id = "  abc  ";
  IOStats::Handle object;
  ASSERT_TRUE(IOStats::MakeNew(object, params));
  EXPECT_EQ(object->GetID(), "abc");
  // An empty ID in the parameters leads to a generated one, unlike the false flag of MakeNew,
  // which gives none.
  params.id.clear();
  params.Set('READ', "Reader", 600, true, 100);
  ASSERT_TRUE(IOStats::MakeNew(object, params));
  EXPECT_EQ(object->GetID().size(), 36u);
  EXPECT_EQ(object->GetName(), "Reader");
  EXPECT_EQ(object->GetIID(), 'READ');
  // The types come in pairs with a timeout: " TS " with 5 for the input and "RTP" with 7 for the
  // output. The surrounding blanks are gone in the exported type.
  params.Set("Out", "desc", " TS ", 5, "RTP", 7, false, 10);
  EXPECT_EQ(params.iid, 'READ') << "this shape keeps the key";
  EXPECT_EQ(params.outputESTimeOut, 7);
  EXPECT_EQ(params.internalESTimeOut, 5);
  ASSERT_TRUE(IOStats::MakeNew(object, params));
  const iostats::proto::IOStats message = Export(*object);
  EXPECT_EQ(message.input_stats().type(), "TS");
  EXPECT_EQ(message.output_stats().type(), "RTP");
  EXPECT_EQ(message.description(), "desc");
}

TEST(IOStatsObject, CreateMakesOneObjectPerRecordInOrder) {
  // The list starts with one empty handle to show that Create empties its output even when there
  // is nothing to make.
  IOStats::HandleList objects{IOStats::Handle()};
  EXPECT_TRUE(IOStats::Create(objects, {}));
  EXPECT_TRUE(objects.empty());
  std::list<IOStats::ConstructorParams> params(3);
  int n = 0;
  for (IOStats::ConstructorParams& p : params) p.name = "obj" + std::to_string(n++);
  ASSERT_TRUE(IOStats::Create(objects, params));
  ASSERT_EQ(objects.size(), 3u);
  // A set drops repeated values, so a size of 3 proves that the generated IDs differ.
  std::set<std::string> ids;
  n = 0;
  for (const IOStats::Handle& object : objects) {
    EXPECT_EQ(object->GetName(), "obj" + std::to_string(n++));
    ids.insert(object->GetID());
  }
  EXPECT_EQ(ids.size(), 3u);
}

TEST(IOStatsObject, GlobalCountersFollowLiveRecords) {
  IOStats::GlobalCounters before;
  IOStats::GetGlobalCounters(before);
  IOStats::HandleList objects(3);
  for (IOStats::Handle& object : objects) ASSERT_TRUE(IOStats::MakeNew(object, true));
  // Dropping one of three handles destroys its object. Two stay alive and account for 6 of each
  // inner record, three per object.
  objects.pop_front();
  IOStats::GlobalCounters after;
  IOStats::GetGlobalCounters(after);
  EXPECT_EQ(after.statsCounter - before.statsCounter, 2);
  EXPECT_EQ(after.sStatsCounter - before.sStatsCounter, 6);
  EXPECT_EQ(after.eSStatsCounter - before.eSStatsCounter, 6) << "one spare record per path";
  const IOStats::EndPointHandle endPoint = objects.front()->AddInputEndPoint(false);
  IOStats::GetGlobalCounters(after);
  EXPECT_EQ(after.endPointCounter - before.endPointCounter, 1);
  objects.clear();
  IOStats::GetGlobalCounters(after);
  EXPECT_EQ(after.statsCounter, before.statsCounter);
  EXPECT_EQ(after.endPointCounter - before.endPointCounter, 1) << "the caller still holds it";
}

TEST(IOStatsObject, KeepMinimumValidFoldsNonNegativeValues) {
  int64_t kept = -1;
  // Traced from -1: 5 is taken as the first valid value, 3 is lower and replaces it, and -7 is
  // ignored. The call still returns true for -7, because the kept value is valid; with -1 kept and
  // -2 offered it returns false.
  for (const int64_t value : {5, 3, -7}) {
    EXPECT_TRUE(IOStats::KeepMinimumValid(kept, value));
    EXPECT_EQ(kept, value == 5 ? 5 : 3);
  }
  kept = -1;
  EXPECT_FALSE(IOStats::KeepMinimumValid(kept, -2));
  EXPECT_EQ(kept, -1);
}

TEST(IOStatsObject, AnEmptyTrackerPairCountsNothing) {
  const IOStats::BitRateTrackers pair;
  EXPECT_FALSE(pair.AddBytesToAdd(100));
  EXPECT_FALSE(pair.AddBytesToDrop(100));
  IOStats::Handle object;
  ASSERT_TRUE(IOStats::MakeNew(object, false));
  IOStats::BitRateTrackers input, output;
  object->GetInputOutputBitrateTrackers(input, output);
  // The pair shares the object's own trackers, so bytes added through it show up in the object's
  // total.
  EXPECT_TRUE(input.AddBytesToAdd(100));
  EXPECT_EQ(object->GetInputAddBitrateTracker()->GetTotalBytes(), 100);
  EXPECT_EQ(object->GetInputAddBitrateTracker().Get(), input.addBitRateTracker_.Get());
  EXPECT_EQ(object->GetOutputDropBitrateTracker().Get(), output.dropBitRateTracker_.Get());
}

// An async object keeps a fixed number of records; an update that finds none free is counted
// as an overrun on the path of the newest queued one.
TEST(IOStatsObject, APoolOfRecordsBoundsTheQueueAndCountsOverruns) {
  struct Case {
    uint64_t requested;
    int kept;
  };
  // A request for 1 record is raised to 2; larger requests are kept as they are.
  for (const Case c : {Case{1, 2}, Case{2, 2}, Case{5, 5}}) {
    SCOPED_TRACE(c.requested);
    IOStats::ConstructorParams params;
    params.updatePoolSize = c.requested;
    const SharedPointer<TestIOStats> object = TestIOStats::Make(params);
    {
      zvmaf_test::UpdateThreadBlocker blocker;
      // Posts one update more than there are records while the worker is held. With 5 records the
      // sixth update finds none free, so 5 updates and 500 bytes are counted along with one
      // overrun.
      for (int i = 0; i <= c.kept; ++i) object->IOOperation(100, IOStats::PATH_IN, IOStats::IOOP_PROCESS);
    }
    // The updates are applied on another thread once the blocker's scope has ended, so the test
    // polls for the overrun before it reads the counts.
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] {
      return Export(*object).input_stats().stats_update_overrun_counter() == 1;
    }));
    const iostats::proto::SStats input = Export(*object).input_stats();
    EXPECT_EQ(input.add_counter().count(), static_cast<uint64_t>(c.kept));
    EXPECT_EQ(input.add_counter().bytes(), 100u * c.kept);
  }
}

TEST(IOStatsObject, DestroyingWithQueuedUpdatesFreesThemUnapplied) {
  IOStats::ConstructorParams params;
  params.updatePoolSize = 4;
  SharedPointer<TestIOStats> object = TestIOStats::Make(params);
  // This handle outlives the object, so the count can still be read after the destruction.
  const SharedPointer<BitRateTracker> tracker = object->GetInputAddBitrateTracker();
  {
    zvmaf_test::UpdateThreadBlocker blocker;
    object->IOOperation(100, IOStats::PATH_IN, IOStats::IOOP_PROCESS);
    object->IOOperation(100, IOStats::PATH_IN, IOStats::IOOP_PROCESS);
    // Let the worker go on only once the object has begun its destruction.
    const IOStats::PIMPL& state = iostats::internals::PIMPLAccess::Of(*object);
    // A second thread has to release the worker, because reset() below blocks this one until the
    // worker lets go. Releasing before the destruction starts would let the two queued updates be
    // applied, and the final count would not be 0.
    std::thread release([&blocker, &state] {
      EXPECT_TRUE(zvmaf_test::AwaitTrue([&state] { return state.shuttingDown_.load(); }));
      blocker.Release();
    });
    object.reset();  // waits for the worker to let go of its registration
    // The thread uses blocker and state by reference, so it must end before this scope does.
    release.join();
  }
  EXPECT_EQ(tracker->GetCount(), 0);
}

}  // namespace
}  // namespace zvmaf
