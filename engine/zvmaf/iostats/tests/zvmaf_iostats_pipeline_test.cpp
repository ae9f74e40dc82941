/*
 * Tests the three levels of a pipeline: elements with input lists, nodes that hold elements and
 * input nodes, and the pipeline that holds nodes. The helpers give objects one-letter names, so
 * the order of a list can be compared as a short string. Element and input lists keep one entry
 * per object and move a repeated one, while the pipeline's node list accepts duplicates. Exports
 * take a flag that leaves hidden objects out, and they overwrite the message they are given.
 */
#include "zvmaf/iostats/zvmaf_iostats_pipeline.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf_iostats_test_util.h"

namespace zvmaf {
namespace {

using Elem = IOStats::PipeLineNodeElem;
using Node = IOStats::PipeLineNode;
using PipeLine = IOStats::PipeLine;

// Uses EXPECT_TRUE because googletest's ASSERT macros return without a value and do not compile in
// a function that returns one. After a failure the caller may therefore get an empty handle.
Elem::Handle MakeElem(const std::string& name) {
  Elem::GeneratorDesc desc;
  desc.name = name;
  Elem::Handle elem;
  EXPECT_TRUE(Elem::Create(elem, desc));
  return elem;
}

Node::Handle MakeNode(const std::string& name, int64_t iid = -1) {
  Node::GeneratorDesc desc;
  desc.name = name;
  desc.iid = iid;
  Node::Handle node;
  EXPECT_TRUE(Node::Create(node, desc));
  return node;
}

// Letters for the names of the objects in a list, in order.
template <typename List>
std::string Names(const List& list) {
  std::string out;
  // An empty handle shows as "?", so an entry that should have been dropped makes the comparison
  // fail.
  for (const auto& entry : list) out += entry.HasObject() ? entry->GetName() : "?";
  return out;
}

std::string InputNames(const Elem::Handle& elem) {
  Elem::List inputs;
  elem->GetInputs(inputs);
  return Names(inputs);
}

// Every adding rule of the input lists, on a fresh element whose inputs are `start`.
TEST(PipeLineInputs, AddingRulesMoveGivenObjectsAndDropEmptyAndRepeatedOnes) {
  // One object per letter for the whole test, so a repeated letter means the very same object, and
  // '0' below gives an empty handle.
  std::map<char, Elem::Handle> pool;
  for (char c : std::string("ABCD")) pool[c] = MakeElem(std::string(1, c));
  const auto list = [&pool](const std::string& letters) {
    Elem::List out;
    for (char c : letters) out.push_back(c == '0' ? Elem::Handle() : pool[c]);
    return out;
  };
  // The last three go through SetInputs, whose second argument selects replace (0), prepend (1) or
  // append (2).
  enum Op { kAppend, kPrepend, kInsert, kReplace, kPrependMode, kAppendMode };
  // The position is used by kInsert alone. The result is the number of different objects placed,
  // not the length of the list afterwards.
  struct Case {
    const char* start;
    Op op;
    const char* given;
    size_t position;
    const char* expected;
    size_t result;
  };
  // Appending "ABA" to nothing gives A, AB and then BA, since the repeated A moves to the end,
  // with a result of 2. Replacing with "ABA" keeps the first A instead and gives AB. An insert
  // position of 5 in a list of two means the end, and a present object moves: B inserted at 0
  // turns AB into BA. Empty handles are skipped, so "0D" leaves D and counts 1.
  const Case cases[] = {
      {"", kAppend, "ABA", 0, "BA", 2},  {"AB", kAppend, "A", 0, "BA", 1},
      {"AB", kPrepend, "C", 0, "CAB", 1}, {"AB", kAppend, "", 0, "AB", 0},
      {"AB", kAppend, "00", 0, "AB", 0},  {"AB", kInsert, "C", 1, "ACB", 1},
      {"AB", kInsert, "C", 0, "CAB", 1},  {"AB", kInsert, "C", 5, "ABC", 1},
      {"AB", kInsert, "B", 0, "BA", 1},   {"AB", kReplace, "ABA", 0, "AB", 2},
      {"AB", kReplace, "", 0, "", 0},     {"AB", kPrependMode, "C", 0, "CAB", 1},
      {"AB", kAppendMode, "A", 0, "BA", 1}, {"ABC", kReplace, "0D", 0, "D", 1},
  };
  for (const Case& c : cases) {
    // A new element for each case keeps the result of one operation out of the next.
    Elem::GeneratorDesc desc;
    desc.inputElems = list(c.start);
    Elem::Handle elem;
    ASSERT_TRUE(Elem::Create(elem, desc));
    size_t result = 0;
    switch (c.op) {
      case kAppend: result = elem->AppendInputs(list(c.given)); break;
      case kPrepend: result = elem->PrependInputs(list(c.given)); break;
      case kInsert: result = elem->InsertInputs(list(c.given), c.position); break;
      case kReplace: result = elem->SetInputs(list(c.given), 0); break;
      case kPrependMode: result = elem->SetInputs(list(c.given), 1); break;
      case kAppendMode: result = elem->SetInputs(list(c.given), 2); break;
    }
    EXPECT_EQ(InputNames(elem), c.expected) << c.start << " op " << c.op << " " << c.given;
    EXPECT_EQ(result, c.result) << c.start << " op " << c.op << " " << c.given;
  }
}

TEST(PipeLineInputs, DescriptionInputsComeSingleFirstAndRemovalsAndReadsCount) {
  const Elem::Handle a = MakeElem("A"), b = MakeElem("B"), c = MakeElem("C");
  Elem::GeneratorDesc desc;
  desc.inputElem = a;
  // The single input goes in first as A, then B is added, and the second A moves to the end, which
  // gives BA.
  desc.inputElems = {b, a};
  Elem::Handle elem;
  ASSERT_TRUE(Elem::Create(elem, desc));
  EXPECT_EQ(InputNames(elem), "BA");
  elem->AppendInputs(c);
  Elem::List out;
  // The list is BAC, so reading from index 1 with a limit of 5 is cut to the two entries that
  // exist.
  EXPECT_EQ(elem->GetInputs(out, 1, 5), 2u);
  EXPECT_EQ(Names(out), "AC");
  // A start at the end of the list returns 0 and also empties the output, which still held A and
  // C.
  EXPECT_EQ(elem->GetInputs(out, 3, 1), 0u);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(elem->GetInputs(2)->GetName(), "C");
  EXPECT_FALSE(elem->GetInputs(7).HasObject());
  EXPECT_EQ(elem->RemoveInputs(0, 0), 0u);
  EXPECT_EQ(elem->RemoveInputs(MakeElem("D")), 0u);
  // The count is clipped to the end as in the read: A and C go, and B stays.
  EXPECT_EQ(elem->RemoveInputs(1, 5), 2u);
  EXPECT_EQ(InputNames(elem), "B");
}

TEST(PipeLineInputs, TheBaseRemovesByIdFromBothListsAndClearsThemTogether) {
  const Elem::Handle a = MakeElem("A"), b = MakeElem("B");
  Elem::GeneratorDesc desc;
  desc.inputElems = {a, b};
  // The element keeps two lists, one of objects and one of plain IDs, and B is deliberately in
  // both.
  desc.inputs = {b->GetID(), "other"};
  Elem::Handle elem;
  ASSERT_TRUE(Elem::Create(elem, desc));
  // One entry of the object list and one of the base's own ids.
  EXPECT_EQ(elem->RemoveInputs(b->GetID()), 2);
  EXPECT_EQ(InputNames(elem), "A");
  std::list<std::string> ids;
  elem->GetInputs(ids);
  EXPECT_EQ(ids, std::list<std::string>{"other"});
  // Replacing the objects with an empty list also clears the plain IDs, so "other" is gone as
  // well.
  elem->SetInputs(Elem::List{}, 0);
  elem->GetInputs(ids);
  EXPECT_TRUE(ids.empty());
  EXPECT_EQ(elem->GetInputsCount(), 0u);
}

TEST(PipeLineInputs, ExportListsKnownIdsThenInputIdsLeavingHiddenOnesOutWhenAsked) {
  const Elem::Handle a = MakeElem("A"), b = MakeElem("B");
  b->SetHidden(true);
  Elem::GeneratorDesc desc;
  desc.inputs = {"known"};
  desc.inputElems = {a, b};
  Elem::Handle elem;
  ASSERT_TRUE(Elem::Create(elem, desc));
  iostats::proto::IOStats message;
  // B is hidden and left out: the plain ID comes first, then A. The export below includes hidden
  // ones and adds B as the third entry.
  ASSERT_TRUE(elem->ToProtobufMessage(message, true));
  ASSERT_EQ(message.inputs_size(), 2);
  EXPECT_EQ(message.inputs(0), "known");
  EXPECT_EQ(message.inputs(1), a->GetID());
  ASSERT_TRUE(elem->ToProtobufMessage(message, false));
  ASSERT_EQ(message.inputs_size(), 3);
  EXPECT_EQ(message.inputs(2), b->GetID());

  EXPECT_EQ(b->ToString(true), "");
  EXPECT_EQ(Elem::ToString(Elem::Handle(), false), "");
  const std::string joined = Elem::ToString(Elem::List{a, b}, false);
  EXPECT_EQ(joined, a->ToString(false) + ",\n" + b->ToString(false));
  // A hidden entry leaves no separator behind, so the text is exactly that of A.
  EXPECT_EQ(Elem::ToString(Elem::List{a, b}, true), a->ToString(false));
}

TEST(PipeLineNode, ElementsFollowThePlacementRules) {
  const Elem::Handle x = MakeElem("X"), y = MakeElem("Y"), z = MakeElem("Z");
  // Every rule starts from a new node holding X and Y. The element objects themselves are shared
  // between these nodes.
  const auto fresh = [&]() {
    Node::GeneratorDesc desc;
    desc.elems = {x, y};
    Node::Handle node;
    EXPECT_TRUE(Node::Create(node, desc));
    return node;
  };
  const auto elems = [](const Node::Handle& node) {
    Node::ElemList out;
    node->GetElems(out);
    return Names(out);
  };
  Node::Handle node = fresh();
  // Setting keeps the first of two equal elements, so the second X is dropped and the count is 2.
  EXPECT_EQ(node->SetElems(Node::ElemList{x, y, x}), 2u);
  EXPECT_EQ(elems(node), "XY");
  // X is already present, so appending moves it to the end and does not add a second one.
  EXPECT_EQ(node->AppendElems(Node::ElemList{x}), 1u);
  EXPECT_EQ(elems(node), "YX");
  node = fresh();
  node->InsertElems(Node::ElemList{z}, 1);
  EXPECT_EQ(elems(node), "XZY");
  node = fresh();
  // Without a position the element goes to the front.
  node->InsertElems(z);
  EXPECT_EQ(elems(node), "ZXY");
  node = fresh();
  node->InsertBeforeElems(z, y);
  EXPECT_EQ(elems(node), "XZY");
  node = fresh();
  node->InsertAfterElems(z, x);
  EXPECT_EQ(elems(node), "XZY");
  node = fresh();
  // The anchor is not in the node, so Z is placed at the end.
  node->InsertAfterElems(z, MakeElem("Q"));
  EXPECT_EQ(elems(node), "XYZ");
  node = fresh();
  // An element serving as its own anchor must not get lost when it is taken out to be moved: it
  // counts as placed and the order stays XY.
  EXPECT_EQ(node->InsertAfterElems(x, x), 1u);
  EXPECT_EQ(elems(node), "XY");
  // A null or empty ID matches no element and removes nothing.
  EXPECT_EQ(node->RemoveElems(static_cast<const char*>(nullptr)), 0u);
  EXPECT_EQ(node->RemoveElems(""), 0u);
  EXPECT_EQ(node->RemoveElems(std::list<std::string>{y->GetID()}), 1u);
  EXPECT_EQ(elems(node), "X");
  EXPECT_EQ(node->RemoveAllElems(), 1u);
  EXPECT_EQ(node->GetElemsCount(), 0u);
  // Setting an empty list on a node that is already empty is valid and places 0.
  EXPECT_EQ(node->SetElems(Node::ElemList{}), 0u);
}

TEST(PipeLineNode, IsBuiltFromItsDescriptionAndCreatesItsElements) {
  const Node::Handle a = MakeNode("A"), b = MakeNode("B");
  const Elem::Handle x = MakeElem("X");
  Node::GeneratorDesc desc;
  desc.inputNode = a;
  desc.inputNodes = {b};
  desc.elems = {x};
  Elem::GeneratorDesc made;
  made.name = "M";
  // Elements described here are created by the node and follow the ready-made ones, hence X and
  // then M.
  desc.elemDescs = {made};
  Node::Handle node;
  ASSERT_TRUE(Node::Create(node, desc));
  EXPECT_TRUE(node->IsPipeLineNode());
  Node::List inputs;
  node->GetInputs(inputs);
  EXPECT_EQ(Names(inputs), "AB");
  Node::ElemList elems;
  node->GetElems(elems);
  EXPECT_EQ(Names(elems), "XM");

  Elem::Handle outElem;
  Elem::GeneratorDesc next;
  next.name = "N";
  // The call creates the element, stores it in the node and returns it through the first argument.
  // The handle is compared with index 2, after X and M, to show that both are the same object.
  EXPECT_EQ(node->AppendElems(outElem, next), 1u);
  ASSERT_TRUE(outElem.HasObject());
  EXPECT_EQ(node->GetElems(2).Get(), outElem.Get());
}

TEST(PipeLineNode, ExportsItsStatisticsAndVisibleElements) {
  const Elem::Handle x = MakeElem("X"), y = MakeElem("Y");
  y->SetHidden(true);
  Node::GeneratorDesc desc;
  desc.name = "N";
  desc.elems = {x, y};
  Node::Handle node;
  ASSERT_TRUE(Node::Create(node, desc));
  iostats::proto::PLNode message;
  ASSERT_TRUE(node->ToProtobufMessage(message, true));
  EXPECT_EQ(message.iostats().name(), "N");
  ASSERT_EQ(message.elems_size(), 1);
  EXPECT_EQ(message.elems(0).name(), "X");
  // The same message is filled again without clearing. The export has to replace its content,
  // otherwise there would be 3 elements here and not 2.
  ASSERT_TRUE(node->ToProtobufMessage(message, false));
  EXPECT_EQ(message.elems_size(), 2);

  const Node::Handle bare = MakeNode("B");
  ASSERT_TRUE(bare->ToProtobufMessage(message, true));
  EXPECT_TRUE(message.has_iostats());
  EXPECT_EQ(message.elems_size(), 0);
  bare->SetHidden(true);
  // A hidden node returns false when hidden ones are to be left out, so callers cannot read this
  // result as an error alone.
  EXPECT_FALSE(bare->ToProtobufMessage(message, true));
  EXPECT_EQ(Node::ToString(Node::List{}, false), "");
  EXPECT_EQ(Node::ToString(Node::List{node, bare}, false),
            node->ToString(false) + ",\n" + bare->ToString(false));
}

TEST(PipeLineNode, LiveCountFollowsTheImplementations) {
  IOStats::GlobalCounters before;
  IOStats::GetGlobalCounters(before);
  {
    // The scope owns both nodes. B also holds A as its input, so A can go only after B has
    // released it, and the count after the scope shows that both did.
    const Node::Handle a = MakeNode("A");
    Node::GeneratorDesc desc;
    desc.inputNode = a;
    Node::Handle b;
    ASSERT_TRUE(Node::Create(b, desc));
    IOStats::GlobalCounters during;
    IOStats::GetGlobalCounters(during);
    EXPECT_EQ(during.pipeLineNodeCounter, before.pipeLineNodeCounter + 2);
  }
  IOStats::GlobalCounters after;
  IOStats::GetGlobalCounters(after);
  EXPECT_EQ(after.pipeLineNodeCounter, before.pipeLineNodeCounter);
}

// ---- The pipeline.

PipeLine::Handle MakePipeLine() {
  PipeLine::Handle pipeline;
  EXPECT_TRUE(PipeLine::Create(pipeline, true));
  return pipeline;
}

std::string NodeNames(const PipeLine::Handle& pipeline) {
  PipeLine::NodeList nodes;
  pipeline->GetNodes(nodes);
  return Names(nodes);
}

TEST(PipeLine, InsertionsPlaceNodesWithoutCheckingForDuplicates) {
  const Node::Handle a = MakeNode("A"), b = MakeNode("B"), c = MakeNode("C");
  const PipeLine::Handle pipeline = MakePipeLine();
  // Empty handles are skipped and not counted.
  EXPECT_EQ(pipeline->AppendNodes(PipeLine::NodeList{Node::Handle(), Node::Handle()}), 0u);
  EXPECT_EQ(pipeline->AppendNodes(PipeLine::NodeList{a, b}), 2u);
  pipeline->InsertNodes(c, 0);
  EXPECT_EQ(NodeNames(pipeline), "CAB");
  // A position past the end appends, and C may now be in the list twice: CAB becomes CABC.
  pipeline->InsertNodes(c, 9);
  EXPECT_EQ(NodeNames(pipeline), "CABC");
  // The node to insert comes first and the anchor second. The anchor Q is unknown, so B goes to
  // the end and gives CABCB.
  pipeline->InsertBeforeNodes(b, MakeNode("Q"));
  // Unlike an element in a node, a node placed after itself is not moved but added again: CABCB
  // becomes CAABCB.
  pipeline->InsertAfterNodes(a, a);
  EXPECT_EQ(NodeNames(pipeline), "CAABCB");
  pipeline->SetNodes(PipeLine::NodeList{a});
  // Source and target are the same pipeline, so its nodes have to be collected before they are
  // added; walking the list while it grows would not stop at AA.
  pipeline->AppendNodes(pipeline);
  EXPECT_EQ(NodeNames(pipeline), "AA");
  // The list is replaced even if no usable node is given, which leaves the pipeline empty.
  EXPECT_EQ(pipeline->SetNodes(PipeLine::NodeList{Node::Handle()}), 0u);
  EXPECT_EQ(pipeline->GetNodeCount(), 0u);

  Node::Handle outNode;
  Node::GeneratorDesc desc;
  desc.name = "D";
  EXPECT_EQ(pipeline->PrependNodes(outNode, desc), 1u);
  ASSERT_TRUE(outNode.HasObject());
  EXPECT_EQ(outNode->GetName(), "D");
}

TEST(PipeLine, RemovalsTakeEveryMatchAndCanPruneTheRemainingInputs) {
  const Node::Handle a = MakeNode("A"), b = MakeNode("B");
  Node::GeneratorDesc desc;
  desc.name = "C";
  // C takes A and B as inputs, which lets the test see whether removing a node from the pipeline
  // also removes it from the inputs of those that remain.
  desc.inputNodes = {a, b};
  Node::Handle c;
  ASSERT_TRUE(Node::Create(c, desc));
  const PipeLine::Handle pipeline = MakePipeLine();
  pipeline->AppendNodes(PipeLine::NodeList{a, b, a, c});
  PipeLine::NodeList out;
  // Both entries of A are removed and returned. The false flag leaves C's inputs alone, so it
  // still has 2.
  EXPECT_EQ(pipeline->RemoveNodes(out, a, false), 2u);
  EXPECT_EQ(Names(out), "AA");
  EXPECT_EQ(c->GetInputsCount(), 2u);
  // With the flag true B also disappears from C's inputs. A stays there, because it was removed
  // earlier without pruning.
  EXPECT_EQ(pipeline->RemoveNodes(out, b->GetID(), true), 1u);
  Node::List inputs;
  c->GetInputs(inputs);
  EXPECT_EQ(Names(inputs), "A");
  // A count of 0 removes nothing, yet the output list is still emptied of the B it held.
  EXPECT_EQ(pipeline->RemoveNodes(out, 0, 0, true), 0u);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(pipeline->RemoveNodes(static_cast<const char*>(nullptr), true), 0u);
  // A node can also be removed through a handle to its statistics. C was the last one left, so the
  // 2 nodes removed below are just the ones appended next.
  EXPECT_EQ(pipeline->RemoveNodes(IOStats::Handle(c), true), 1u);
  pipeline->AppendNodes(PipeLine::NodeList{a, b});
  EXPECT_EQ(pipeline->RemoveAllNodes(), 2u);
  EXPECT_EQ(pipeline->GetNodeCount(), 0u);
}

TEST(PipeLine, ContainsAnswersByIdObjectAndStatistics) {
  const Node::Handle a = MakeNode("A"), b = MakeNode("B"), c = MakeNode("C");
  const PipeLine::Handle pipeline = MakePipeLine();
  pipeline->AppendNodes(PipeLine::NodeList{a, b});
  EXPECT_FALSE(pipeline->Contains(static_cast<const char*>(nullptr)));
  EXPECT_TRUE(pipeline->Contains(a->GetID()));
  // For an empty request ContainsAll is true, as nothing is absent, and ContainsAny is false, as
  // nothing is present.
  EXPECT_TRUE(pipeline->ContainsAll(std::list<std::string>{}));
  EXPECT_FALSE(pipeline->ContainsAny(std::list<std::string>{}));
  EXPECT_TRUE(pipeline->ContainsAll(std::list<std::string>{a->GetID(), b->GetID()}));
  EXPECT_FALSE(pipeline->ContainsAll(std::list<std::string>{a->GetID(), c->GetID()}));
  EXPECT_TRUE(pipeline->ContainsAny(PipeLine::NodeList{c, b}));
  // An empty handle counts as not contained, so it makes ContainsAll fail although A is there.
  EXPECT_FALSE(pipeline->ContainsAll(PipeLine::NodeList{a, Node::Handle()}));
  EXPECT_TRUE(pipeline->ContainsAny(IOStats::Handle(a)));
  EXPECT_FALSE(pipeline->ContainsAll(IOStats::HandleList{IOStats::Handle(c)}));
  // An empty pipeline handle has no nodes to match, so the answer is false.
  EXPECT_FALSE(pipeline->ContainsAny(PipeLine::Handle()));
  PipeLine::NodeList found;
  pipeline->GetNodes(found, b->GetID());
  EXPECT_EQ(Names(found), "B");
}

TEST(PipeLine, ExportLeavesHiddenPartsOutWhenAsked) {
  PipeLine::ConstructorParams params;
  params.name = "Demo";
  PipeLine::Handle pipeline;
  ASSERT_TRUE(PipeLine::Create(pipeline, params));
  iostats::proto::PipeLine message;
  ASSERT_TRUE(pipeline->ToProtobufMessage(&message, true));
  EXPECT_EQ(message.name(), "Demo");
  // The pipeline has only just been created, so its runtime in whole seconds is still 0.
  EXPECT_EQ(message.runtime_seconds(), 0);
  EXPECT_EQ(message.nodes_size(), 0);

  const Node::Handle a = MakeNode("A"), b = MakeNode("B");
  b->SetHidden(true);
  pipeline->AppendNodes(PipeLine::NodeList{a, b});
  ASSERT_TRUE(pipeline->ToProtobufMessage(&message, true));
  ASSERT_EQ(message.nodes_size(), 1);
  EXPECT_EQ(message.nodes(0).iostats().name(), "A");
  ASSERT_TRUE(pipeline->ToProtobufMessage(&message, false));
  EXPECT_EQ(message.nodes_size(), 2);

  pipeline->SetHidden(true);
  // When a hidden pipeline is left out, the call returns false and also clears the message, which
  // still held two nodes from the export before.
  EXPECT_FALSE(pipeline->ToProtobufMessage(&message, true));
  EXPECT_EQ(message.ByteSizeLong(), 0u);
  ASSERT_TRUE(pipeline->ToProtobufMessage(&message, false));
  EXPECT_TRUE(message.hidden());

  google::protobuf::RepeatedPtrField<iostats::proto::PipeLine> messages;
  // For a list, leaving a hidden pipeline out is not a failure: the call returns true and adds no
  // message.
  EXPECT_TRUE(PipeLine::ToProtobufMessage(&messages, {pipeline}, true));
  EXPECT_EQ(messages.size(), 0);
  const PipeLine::Handle other = MakePipeLine();
  EXPECT_EQ(PipeLine::ToString(std::list<PipeLine::Handle>{pipeline, other}, false),
            pipeline->ToString(false) + ",\n" + other->ToString(false));
}

}  // namespace
}  // namespace zvmaf
