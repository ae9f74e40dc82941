// The inputs list and the end-point lists of a statistics object.
#include <gtest/gtest.h>

#include "zvmaf_iostats_test_util.h"

namespace zvmaf {
namespace {

using zvmaf_test::Export;
using zvmaf_test::TestIOStats;

// The list starts with a stale entry, so a GetInputs that added to its output instead of replacing
// it would fail the comparisons made through this helper.
std::list<std::string> Inputs(const IOStats& object) {
  std::list<std::string> out{"stale"};
  object.GetInputs(out);
  return out;
}

// Counts the hook calls a derived statistics object sees.
class HookedIOStats : public TestIOStats {
 public:
  // Setup runs as a second step after construction, because virtual calls reach this class's
  // overrides only once its own constructor has been entered.
  static SharedPointer<HookedIOStats> Make() {
    SharedPointer<HookedIOStats> object(new HookedIOStats());
    object->ConstructorInit(ConstructorParams());
    return object;
  }
  // The hooks return 10 and 100, far from the small entry counts used below, so a sum shows which
  // hook ran and how many entries went.
  int64_t DerivedClassClearInputs() override {
    ++clears;
    return 10;
  }
  int64_t DerivedClassRemoveInputs(const std::list<std::string>&) override {
    ++removes;
    return 100;
  }
  int clears = 0;
  int removes = 0;
};

TEST(IOStatsInputs, AddModesSkipDuplicatesAndEmptyTextsReplaceKeepsThem) {
  const SharedPointer<TestIOStats> object = TestIOStats::MakeInline();
  // The second "a" is a duplicate and "" is dropped. " A " and "B" are dropped too, because
  // entries are compared trimmed and without regard to case.
  object->AppendInputs(std::list<std::string>{"a", "a", "b", "", " A ", "B"});
  EXPECT_EQ(Inputs(*object), (std::list<std::string>{"a", "b"}));
  object->ReplaceInputs(std::list<std::string>{"x"});
  // Entries are put in front one at a time, which reverses the given order: x, then a x, then b a
  // x, then c b a x.
  object->PrependInputs(std::list<std::string>{"a", "b", "c"});
  EXPECT_EQ(Inputs(*object), (std::list<std::string>{"c", "b", "a", "x"}));
  // A null text adds nothing, so the count read next is still 4.
  object->AddInputs(static_cast<const char*>(nullptr), proto::BUFFER_OPERATION_APPEND);
  std::list<std::string> read;
  EXPECT_EQ(object->GetInputs(read), 4u);

  // An empty handle is treated differently by the two calls: AddInputs with REPLACE leaves a
  // single empty text, while SetInputs leaves no entry at all.
  object->AddInputs(IOStats::Handle(), proto::BUFFER_OPERATION_REPLACE);
  EXPECT_EQ(Inputs(*object), (std::list<std::string>{""}));
  object->SetInputs(IOStats::Handle(), proto::BUFFER_OPERATION_REPLACE);
  EXPECT_TRUE(Inputs(*object).empty());
  // NONE replaces the list here, and replacing takes the texts as given, with duplicates and empty
  // ones kept.
  object->SetInputs(std::list<std::string>{"a", "a", ""}, proto::BUFFER_OPERATION_NONE);
  EXPECT_EQ(Inputs(*object), (std::list<std::string>{"a", "a", ""}));

  IOStats::Handle upstream;
  ASSERT_TRUE(IOStats::MakeNew(upstream, true));
  // A handle is entered as the ID of its object, which is why upstream is made with a generated
  // one.
  object->AppendInputs(upstream);
  EXPECT_EQ(Inputs(*object).back(), upstream->GetID());
  EXPECT_EQ(object->RemoveInputs(IOStats::HandleList{upstream}), 1);
  EXPECT_EQ(object->RemoveInputs(IOStats::Handle()), 0);
}

TEST(IOStatsInputs, RemovalsCountWhatGoesAndCallTheDerivedHooks) {
  const SharedPointer<HookedIOStats> object = HookedIOStats::Make();
  // Replacing goes through the clear hook once, and the repeated "a" stays for the removal below.
  object->ReplaceInputs(std::list<std::string>{"a", "b", "a"});
  EXPECT_EQ(object->clears, 1);
  // An empty list of names returns before the derived hook is called.
  EXPECT_EQ(object->RemoveInputs(std::list<std::string>{}), 0);
  EXPECT_EQ(object->removes, 0);
  // Both "a" entries match whatever the case: 2 removed plus 100 from the hook.
  EXPECT_EQ(object->RemoveInputs("A"), 102);
  EXPECT_EQ(Inputs(*object), (std::list<std::string>{"b"}));
  // One entry is left, so 1 + 10. The next call finds none and still runs the hook, giving 0 + 10
  // and a third clear.
  EXPECT_EQ(object->RemoveAllInputs(), 11);
  EXPECT_EQ(object->RemoveAllInputs(), 10);
  EXPECT_EQ(object->clears, 3);
}

TEST(IOStatsEndPoints, ListsKeepTheirOrderAndGetOrAddKeepsOne) {
  const SharedPointer<TestIOStats> object = TestIOStats::MakeInline();
  // Creates the first end point; the repeated call returns that same one, whereas AddInputEndPoint
  // below adds another.
  const IOStats::EndPointHandle first = object->GetOrAddInputEndPoint(true);
  EXPECT_EQ(object->GetOrAddInputEndPoint(true).Get(), first.Get());
  EXPECT_EQ(object->GetInputEndPointsCount(), 1u);
  const IOStats::EndPointHandle second = object->AddInputEndPoint(false);
  EXPECT_EQ(object->GetInputEndPoint(1).Get(), second.Get());
  EXPECT_FALSE(object->GetInputEndPoint(2).HasObject());
  EXPECT_EQ(object->GetEndPointsCount(IOStats::PATH_IN), 2u);
  // An empty description still makes an end point, with an empty ID. The list now holds 3, which
  // the single successful removal below brings to 2.
  EXPECT_EQ(object->AddInputEndPoint(SharedPointer<IOStats::EndPointDesc>())->GetID(), "");

  // The list is chosen by the path the end point belongs to, not by the method's name, so this
  // input end point is found once and is missing the second time.
  EXPECT_EQ(object->RemoveOutputEndPoint(second), 0) << "removed from its own path's list";
  EXPECT_EQ(object->RemoveOutputEndPoint(second), STATUS_NOT_FOUND);
  EXPECT_EQ(object->RemoveInputEndPoint(IOStats::EndPointHandle()), STATUS_NOT_FOUND);
  EXPECT_EQ(object->GetInputEndPointsCount(), 2u);

  IOStats::EndPointList out{first};
  // An invalid path reports on stderr, so the output is captured here and must be fetched again
  // before another capture can start.
  testing::internal::CaptureStderr();
  // An unset path succeeds and adds nothing, and an unknown one fails. Neither touches the list,
  // which keeps its one entry.
  EXPECT_EQ(object->GetEndPoints(IOStats::PATH_UNSET, out), 0);
  EXPECT_EQ(object->GetEndPoints('ABCD', out), STATUS_INVALID_PARAMETERS);
  EXPECT_EQ(object->GetEndPointsCount('ABCD'), 0u);
  EXPECT_FALSE(object->GetEndPoint('ABCD', 0).HasObject());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.size(), 1u);
  EXPECT_NE(err.find("InValid Path."), std::string::npos);
  EXPECT_FALSE(object->GetEndPoint(IOStats::PATH_OUT, 0).HasObject());
}

TEST(IOStatsEndPoints, BytesAndClearsReachEveryEndPointOfThePath) {
  const SharedPointer<TestIOStats> object = TestIOStats::MakeInline();
  const IOStats::EndPointHandle a = object->AddOutputEndPoint(false);
  const IOStats::EndPointHandle b = object->AddOutputEndPoint(false);
  object->AddOutputBytesOnEndPoints(100, 2);
  object->DropOutputBytesOnEndPoints(5, 1);
  for (const IOStats::EndPointHandle& e : {a, b}) {
    EXPECT_EQ(e->GetAddBitrateTracker()->GetTotalBytes(), 100);
    EXPECT_EQ(e->GetAddBitrateTracker()->GetCount(), 2);
    EXPECT_EQ(e->GetDropBitrateTracker()->GetTotalBytes(), 5);
  }
  EXPECT_FALSE(Export(*object).output_stats().has_add_counter()) << "the path itself is not fed";
  // Feeds both levels: the end points go from 100 to 110, while the path, skipped by the earlier
  // calls, counts just these 10.
  object->AddOutputBytesAndUpdateEndPoints(10, 1);
  EXPECT_EQ(a->GetAddBitrateTracker()->GetTotalBytes(), 110);
  EXPECT_EQ(object->GetOutputAddBitrateTracker()->GetTotalBytes(), 10);

  // Clearing one path's end-point statistics zeroes the counters and keeps the end points;
  // ClearEndPointStats below removes the end points themselves.
  object->ClearOutputEndPointStats();
  EXPECT_EQ(object->GetOutputEndPointsCount(), 2u);
  EXPECT_EQ(a->GetAddBitrateTracker()->GetTotalBytes(), 0);
  object->ClearEndPointStats();
  EXPECT_EQ(object->GetOutputEndPointsCount(), 0u);
  EXPECT_EQ(a->AddBytes(1, 1), 0) << "a caller's handle stays usable";
}

TEST(IOStatsEndPoints, AGeneratorDescriptionMakesItsInputsAndEndPointsInOrder) {
  IOStats::GeneratorDesc desc;
  // The single input goes in first and the list follows under the adding rules, so the repeated
  // "up" and the empty text disappear.
  desc.input = "up";
  desc.inputs = {"up", "", "other"};
  desc.AddInputEndPointDesc("one", "First", "srt://h:1?passphrase=secretsecret");
  // A null ID is replaced by a generated one of 36 characters, while an ID that is given, such as
  // "one", is kept.
  desc.AddInputEndPointDesc(nullptr, "Second", nullptr);
  desc.outputEndPoint = IOStats::EndPoint::Desc::MakeNew(false);
  IOStats::Handle object;
  // Built through the pipeline node's path: the protected form is what nodes run.
  struct Node : IOStats {
    explicit Node(const GeneratorDesc& d) { ConstructorInit(d); }
  };
  object.reset(new Node(desc));
  EXPECT_EQ(Inputs(*object), (std::list<std::string>{"up", "other"}));
  ASSERT_EQ(object->GetInputEndPointsCount(), 2u);
  EXPECT_EQ(object->GetInputEndPoint(0)->GetID(), "one");
  EXPECT_EQ(object->GetInputEndPoint(0)->GetURL(), "srt://h:1?passphrase=OBSCURED");
  EXPECT_EQ(object->GetInputEndPoint(1)->GetName(), "Second");
  EXPECT_EQ(object->GetInputEndPoint(1)->GetID().size(), 36u);
  EXPECT_EQ(object->GetOutputEndPointsCount(), 1u);
}

}  // namespace
}  // namespace zvmaf
