// The statistics pipeline: zvmaf::IOStats::PipeLine is the ordered list of the statistics
// nodes of one media pipeline (a player's reader, demultiplexer, decoder queues, decoders and
// renderer; a router's stages), with an identity of its own. Each node
// (IOStats::PipeLineNode) is a statistics object that lists the nodes feeding it and its
// elements (IOStats::PipeLineNodeElem, statistics objects with inputs of their own). The
// engine API exports a whole pipeline as the iostats PipeLine message for the UI.
//
// Lists hold strong references and never an empty pointer or, for inputs and elements, the
// same object twice. Every object has its own lock: a pipeline's lock comes before its
// nodes' locks, an object's lock before the identity locks of the objects it lists, and
// exports copy a list under the shared lock and ask the listed objects outside it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

#include <boost/thread/shared_mutex.hpp>

#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/iostats/zvmaf_iostats.h"
// The nodes' and elements' descriptions derive from IOStats::GeneratorDesc.
#include "zvmaf/iostats/zvmaf_iostats_records.h"

namespace zvmaf {
namespace iostats {
namespace proto {
class PLNode;
}  // namespace proto

namespace pipeline {

// Input-list modes of SetInputs: any value but PREPEND and APPEND replaces.
inline constexpr int MODE_PREPEND = 1;
inline constexpr int MODE_APPEND = 2;
inline constexpr int MODE_REPLACE = 3;

namespace internals {
// Live pipelines, nodes and elements.
extern std::atomic<int64_t> pipeLineNodeElemCounter_;
}  // namespace internals

// What an element and a node share: the ordered list of the objects of their own kind that
// feed them, with the hooks through which the statistics base edits that list, and the
// export of the object's own statistics followed by the ids of its inputs.
template <typename T>
class Linked : public IOStats {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('IOSP');
  static constexpr int MODE_PREPEND = pipeline::MODE_PREPEND;
  static constexpr int MODE_APPEND = pipeline::MODE_APPEND;
  static constexpr int MODE_REPLACE = pipeline::MODE_REPLACE;

  using Ptr = SharedPointer<T>;
  using PtrList = std::list<Ptr>;

  ~Linked() override;

  // The base's forms by ids and statistics objects stay reachable beside the typed ones.
  using IOStats::AppendInputs;
  using IOStats::GetInputs;
  using IOStats::PrependInputs;
  using IOStats::RemoveInputs;
  using IOStats::SetInputs;

  size_t SetInputs(const PtrList& inputs, int mode);
  size_t SetInputs(const PtrList& inputs) { return SetInputs(inputs, MODE_REPLACE); }
  size_t SetInputs(const Ptr& input, int mode) { return SetInputs(PtrList{input}, mode); }
  size_t SetInputs(const Ptr& input) { return SetInputs(PtrList{input}, MODE_REPLACE); }
  size_t PrependInputs(const PtrList& inputs);
  size_t PrependInputs(const Ptr& input) { return PrependInputs(PtrList{input}); }
  size_t AppendInputs(const PtrList& inputs);
  size_t AppendInputs(const Ptr& input) { return AppendInputs(PtrList{input}); }
  size_t InsertInputs(const PtrList& inputs, size_t position);
  size_t InsertInputs(const Ptr& input, size_t position) {
    return InsertInputs(PtrList{input}, position);
  }
  size_t RemoveInputs(size_t position, size_t count);
  size_t RemoveInputs(const PtrList& inputs);
  size_t RemoveInputs(const Ptr& input) { return RemoveInputs(PtrList{input}); }
  size_t GetInputs(PtrList& out) const;
  size_t GetInputs(PtrList& out, size_t position, size_t count) const;
  size_t GetInputs(Ptr& out, size_t index) const;
  Ptr GetInputs(size_t index) const;
  size_t GetInputsCount() const;

  int64_t DerivedClassClearInputs() override;
  int64_t DerivedClassRemoveInputs(const std::list<std::string>& ids) override;
  int64_t DerivedClassRemoveInputs(const HandleList& inputs) override;

  using IOStats::ToProtobufMessage;
  bool ToProtobufMessage(iostats::proto::IOStats& msg, bool hideHidden) const override;
  bool ToProtobufMessage(iostats::proto::IOStats* msg, bool hideHidden) const override;

 protected:
  Linked() = default;
  // The statistics base from the description, then the (empty) list.
  void InitLinked(const IOStats::GeneratorDesc& desc);
  // The one-entry copy rule of GetInputs and GetElems.
  static size_t TakeOne(PtrList& copy, size_t copied, Ptr& out, const char* check);

  mutable boost::shared_mutex lock_;
  Mutex setMutex_;
  // Empty until InitLinked; `inputsReady_` stands for the implementation's presence.
  PtrList inputs_;
  bool inputsReady_ = false;

 private:
  void CheckReady(const char* function) const;
};

}  // namespace pipeline
}  // namespace iostats

// ---- Elements.

class IOStats::PipeLineNodeElem : public iostats::pipeline::Linked<IOStats::PipeLineNodeElem> {
 public:
  using Handle = SharedPointer<PipeLineNodeElem>;
  using List = std::list<Handle>;

  class GeneratorDesc : public IOStats::GeneratorDesc {
   public:
    GeneratorDesc() { ConstructorInit(); }
    GeneratorDesc(const GeneratorDesc&) = default;
    GeneratorDesc& operator=(const GeneratorDesc&) = default;
    ~GeneratorDesc() override;
    void ConstructorInit() const;

    // The element's inputs: the one given alone (may be empty), then the list.
    Handle inputElem;
    List inputElems;
    uint32_t magic_ = MAGIC;
  };

  static bool Create(Handle& out, const GeneratorDesc& desc);
  static bool Create(const GeneratorDesc& desc, Handle& out) { return Create(out, desc); }
  // One element per description; a failed one is reported and left out (false at the end).
  static bool Create(List& out, const std::list<GeneratorDesc>& descs);

  ~PipeLineNodeElem() override;

  bool IsPipeLineNodeElem() const override { return true; }
  std::string ToString(bool hideHidden) const override;
  void ToString(std::string& out, bool hideHidden) const override;

  static std::string ToString(const Handle& elem, bool hideHidden);
  static void ToString(std::string& out, const Handle& elem, bool hideHidden);
  static std::string ToString(const List& elems, bool hideHidden);
  static void ToString(std::string& out, const List& elems, bool hideHidden);
  static bool ToProtobufMessage(google::protobuf::RepeatedPtrField<iostats::proto::IOStats>* msgs,
                                const List& elems, bool hideHidden);
  static bool ToProtobufMessage(google::protobuf::RepeatedPtrField<iostats::proto::IOStats>* msgs,
                                const Handle& elem, bool hideHidden);
  using Linked::ToProtobufMessage;

 private:
  PipeLineNodeElem() = default;
  void ConstructorInit(const GeneratorDesc& desc);

  uint32_t magic_ = MAGIC;
};

// ---- Nodes.

class IOStats::PipeLineNode : public iostats::pipeline::Linked<IOStats::PipeLineNode> {
 public:
  using Handle = SharedPointer<PipeLineNode>;
  using List = std::list<Handle>;
  using Elem = PipeLineNodeElem;
  using ElemHandle = PipeLineNodeElem::Handle;
  using ElemList = PipeLineNodeElem::List;
  using ElemDesc = PipeLineNodeElem::GeneratorDesc;
  using ElemDescList = std::list<ElemDesc>;

  class GeneratorDesc : public IOStats::GeneratorDesc {
   public:
    GeneratorDesc() { ConstructorInit(); }
    GeneratorDesc(const GeneratorDesc&) = default;
    GeneratorDesc& operator=(const GeneratorDesc&) = default;
    ~GeneratorDesc() override;
    void ConstructorInit() const;

    // The node's inputs: the one given alone (may be empty), then the list; its existing
    // elements, then the elements made from the descriptions.
    Handle inputNode;
    List inputNodes;
    ElemList elems;
    ElemDescList elemDescs;
    uint32_t magic_ = MAGIC;
  };

  // Pipeline-bound trackers (zvmaf_iostats_pipeline_tracker.h).
  class Tracker;
  class ESTracker;

  static bool Create(Handle& out, const GeneratorDesc& desc);
  static bool Create(const GeneratorDesc& desc, Handle& out) { return Create(out, desc); }
  static bool Create(List& out, const std::list<GeneratorDesc>& descs);

  ~PipeLineNode() override;

  bool IsPipeLineNode() const override { return true; }
  std::string ToString(bool hideHidden) const override;
  void ToString(std::string& out, bool hideHidden) const override;

  // ---- Elements. Each adding operation takes the elements as a list, one pointer, or
  // descriptions to create them from (reported and skipped when they fail); the forms with
  // a leading out-list leave the created elements there. The result is the number placed.
#define ZVMAF_PLNODE_ELEM_ADDERS_(Name, EXTRA_DECL, EXTRA_ARG)                              \
  size_t Name(const ElemList& elems EXTRA_DECL);                                            \
  size_t Name(const ElemHandle& elem EXTRA_DECL) { return Name(ElemList{elem} EXTRA_ARG); } \
  size_t Name(ElemList& out, const ElemDescList& descs EXTRA_DECL) {                        \
    CreateElems(out, descs);                                                                \
    return Name(static_cast<const ElemList&>(out) EXTRA_ARG);                               \
  }                                                                                         \
  size_t Name(const ElemDescList& descs EXTRA_DECL) {                                       \
    ElemList out;                                                                           \
    return Name(out, descs EXTRA_ARG);                                                      \
  }                                                                                         \
  size_t Name(ElemList& out, const ElemDesc& desc EXTRA_DECL) {                             \
    return Name(out, ElemDescList{desc} EXTRA_ARG);                                         \
  }                                                                                         \
  size_t Name(ElemHandle& outElem, const ElemDesc& desc EXTRA_DECL) {                       \
    outElem.reset();                                                                        \
    ElemList out;                                                                           \
    const size_t placed = Name(out, ElemDescList{desc} EXTRA_ARG);                          \
    return TakeCreated(outElem, out, placed);                                               \
  }                                                                                         \
  size_t Name(const ElemDesc& desc EXTRA_DECL) {                                            \
    ElemList out;                                                                           \
    return Name(out, ElemDescList{desc} EXTRA_ARG);                                         \
  }
#define ZVMAF_PLNODE_COMMA_ ,
  ZVMAF_PLNODE_ELEM_ADDERS_(SetElems, , )
  ZVMAF_PLNODE_ELEM_ADDERS_(AppendElems, , )
  ZVMAF_PLNODE_ELEM_ADDERS_(InsertElems, ZVMAF_PLNODE_COMMA_ size_t position = 0,
                            ZVMAF_PLNODE_COMMA_ position)
  ZVMAF_PLNODE_ELEM_ADDERS_(InsertBeforeElems, ZVMAF_PLNODE_COMMA_ const ElemHandle& ref,
                            ZVMAF_PLNODE_COMMA_ ref)
  ZVMAF_PLNODE_ELEM_ADDERS_(InsertAfterElems, ZVMAF_PLNODE_COMMA_ const ElemHandle& ref,
                            ZVMAF_PLNODE_COMMA_ ref)
#undef ZVMAF_PLNODE_COMMA_
#undef ZVMAF_PLNODE_ELEM_ADDERS_

  size_t RemoveElems(size_t position, size_t count);
  size_t RemoveElems(const ElemList& elems);
  size_t RemoveElems(const ElemHandle& elem) { return RemoveElems(ElemList{elem}); }
  size_t RemoveElems(const std::list<std::string>& ids);
  size_t RemoveElems(const std::string& id) { return RemoveElems(std::list<std::string>{id}); }
  size_t RemoveElems(const char* id);
  size_t RemoveAllElems();
  size_t GetElems(ElemList& out) const;
  size_t GetElems(ElemList& out, size_t position, size_t count) const;
  size_t GetElems(ElemHandle& out, size_t index) const;
  ElemHandle GetElems(size_t index) const;
  size_t GetElemsCount() const;

  // ---- Export: the node's own statistics (with its inputs' ids) and one message per element.
  using Linked::ToProtobufMessage;
  bool ToProtobufMessage(iostats::proto::PLNode& msg, bool hideHidden) const;
  bool ToProtobufMessage(iostats::proto::PLNode* msg, bool hideHidden) const;
  static bool ToProtobufMessage(iostats::proto::PLNode* msg, const Handle& node, bool hideHidden);
  static bool ToProtobufMessage(google::protobuf::RepeatedPtrField<iostats::proto::IOStats>* msgs,
                                const List& nodes, bool hideHidden);
  static bool ToProtobufMessage(google::protobuf::RepeatedPtrField<iostats::proto::IOStats>* msgs,
                                const Handle& node, bool hideHidden);
  static bool ToProtobufMessage(google::protobuf::RepeatedPtrField<iostats::proto::PLNode>* msgs,
                                const List& nodes, bool hideHidden);
  static bool ToProtobufMessage(google::protobuf::RepeatedPtrField<iostats::proto::PLNode>* msgs,
                                const Handle& node, bool hideHidden);
  static std::string ToString(const Handle& node, bool hideHidden);
  static void ToString(std::string& out, const Handle& node, bool hideHidden);
  static std::string ToString(const List& nodes, bool hideHidden);
  static void ToString(std::string& out, const List& nodes, bool hideHidden);

 private:
  PipeLineNode() = default;
  void ConstructorInit(const GeneratorDesc& desc);
  static void CreateElems(ElemList& out, const ElemDescList& descs);
  static size_t TakeCreated(ElemHandle& outElem, const ElemList& created, size_t placed);
  size_t PlaceElems(const ElemList& elems, int where, size_t position, const ElemHandle* ref);

  // Guarded by lock_.
  ElemList elems_;
  uint32_t magic_ = MAGIC;
};

// ---- The pipeline.

class IOStats::PipeLine : public iostats::IDState {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('IOSP');

  using Handle = SharedPointer<PipeLine>;
  using NodeHandle = PipeLineNode::Handle;
  using NodeList = PipeLineNode::List;
  using NodeDesc = PipeLineNode::GeneratorDesc;
  using NodeDescList = std::list<NodeDesc>;

  class ConstructorParams : public iostats::IDState::ConstructorParams {
   public:
    ConstructorParams() { ConstructorInit(); }
    ConstructorParams(const ConstructorParams&) = default;
    ConstructorParams& operator=(const ConstructorParams&) = default;
    ~ConstructorParams() override;
    void ConstructorInit() const;

    uint32_t magic_ = MAGIC;
  };

  // The directory over one pipeline (zvmaf_iostats_pipeline_tracker.h).
  class Tracker;
  class PIMPL;

  static bool Create(Handle& out, const ConstructorParams& params);
  static bool Create(Handle& out, bool generateID);

  ~PipeLine() override;

  bool IsPipeLine() const override { return true; }
  std::string ToString(bool hideHidden) const override;
  void ToString(std::string& out, bool hideHidden) const override;

  // ---- Queries.
  size_t GetNodeCount() const;
  void GetNodes(NodeList& out) const;
  // An index past the end gives an empty pointer.
  void GetNode(NodeHandle& out, size_t index) const;
  void GetNodes(NodeList& out, const char* id) const;
  void GetNodes(NodeList& out, const std::string& id) const;
  void GetNodes(NodeList& out, const std::list<std::string>& ids) const;
  bool Contains(const char* id) const;
  bool Contains(const std::string& id) const;
  bool ContainsAny(const std::list<std::string>& ids) const;
  bool ContainsAll(const std::list<std::string>& ids) const;
  bool ContainsAny(const NodeList& nodes) const;
  bool ContainsAny(const NodeHandle& node) const { return ContainsAny(NodeList{node}); }
  bool ContainsAny(const Handle& other) const;
  bool ContainsAll(const NodeList& nodes) const;
  bool ContainsAll(const Handle& other) const;
  bool ContainsAny(const IOStats::HandleList& stats) const;
  bool ContainsAny(const IOStats::Handle& stats) const {
    return ContainsAny(IOStats::HandleList{stats});
  }
  bool ContainsAll(const IOStats::HandleList& stats) const;

  // ---- Insertions. Each takes nodes as a list, one pointer, another pipeline's nodes, or
  // descriptions to create them from, with or without a leading out-list that receives the
  // nodes inserted; the result is their number. Nothing checks for duplicates.
#define ZVMAF_PIPELINE_INSERTERS_(Name, EXTRA_DECL, EXTRA_ARG)                                  \
  size_t Name(NodeList& out, const NodeList& nodes EXTRA_DECL);                                 \
  size_t Name(const NodeList& nodes EXTRA_DECL) {                                               \
    NodeList out;                                                                               \
    return Name(out, nodes EXTRA_ARG);                                                          \
  }                                                                                             \
  size_t Name(NodeList& out, const NodeHandle& node EXTRA_DECL) {                               \
    return Name(out, NodeList{node} EXTRA_ARG);                                                 \
  }                                                                                             \
  size_t Name(const NodeHandle& node EXTRA_DECL) {                                              \
    NodeList out;                                                                               \
    return Name(out, NodeList{node} EXTRA_ARG);                                                 \
  }                                                                                             \
  size_t Name(NodeList& out, const Handle& other EXTRA_DECL) {                                  \
    if (!other.HasObject()) return 0;                                                           \
    NodeList nodes;                                                                             \
    other->GetNodes(nodes);                                                                     \
    return Name(out, nodes EXTRA_ARG);                                                          \
  }                                                                                             \
  size_t Name(const Handle& other EXTRA_DECL) {                                                 \
    NodeList out;                                                                               \
    return Name(out, other EXTRA_ARG);                                                          \
  }                                                                                             \
  size_t Name(NodeList& out, const NodeDescList& descs EXTRA_DECL) {                            \
    return Name(out, CreateNodes(descs) EXTRA_ARG);                                             \
  }                                                                                             \
  size_t Name(const NodeDescList& descs EXTRA_DECL) {                                           \
    NodeList out;                                                                               \
    return Name(out, CreateNodes(descs) EXTRA_ARG);                                             \
  }                                                                                             \
  size_t Name(NodeList& out, const NodeDesc& desc EXTRA_DECL) {                                 \
    return Name(out, CreateNodes(NodeDescList{desc}) EXTRA_ARG);                                \
  }                                                                                             \
  size_t Name(const NodeDesc& desc EXTRA_DECL) {                                                \
    NodeList out;                                                                               \
    return Name(out, CreateNodes(NodeDescList{desc}) EXTRA_ARG);                                \
  }                                                                                             \
  size_t Name(NodeHandle& outNode, const NodeDesc& desc EXTRA_DECL) {                           \
    outNode.reset();                                                                            \
    NodeList out;                                                                               \
    const size_t inserted = Name(out, CreateNodes(NodeDescList{desc}) EXTRA_ARG);               \
    return TakeInserted(outNode, out, inserted);                                                \
  }
#define ZVMAF_PIPELINE_COMMA_ ,
  ZVMAF_PIPELINE_INSERTERS_(SetNodes, , )
  ZVMAF_PIPELINE_INSERTERS_(AppendNodes, , )
  ZVMAF_PIPELINE_INSERTERS_(PrependNodes, , )
  ZVMAF_PIPELINE_INSERTERS_(InsertNodes, ZVMAF_PIPELINE_COMMA_ size_t position,
                            ZVMAF_PIPELINE_COMMA_ position)
  ZVMAF_PIPELINE_INSERTERS_(InsertBeforeNodes, ZVMAF_PIPELINE_COMMA_ const NodeHandle& ref,
                            ZVMAF_PIPELINE_COMMA_ ref)
  ZVMAF_PIPELINE_INSERTERS_(InsertAfterNodes, ZVMAF_PIPELINE_COMMA_ const NodeHandle& ref,
                            ZVMAF_PIPELINE_COMMA_ ref)
#undef ZVMAF_PIPELINE_INSERTERS_

  // ---- Removals, with or without a leading out-list that receives the removed nodes; with
  // `removeFromInputs` the remaining nodes drop the removed ones from their inputs.
#define ZVMAF_PIPELINE_REMOVER_(...)                                         \
  size_t RemoveNodes(NodeList& out, __VA_ARGS__, bool removeFromInputs);     \
  size_t RemoveNodes(__VA_ARGS__, bool removeFromInputs);
  ZVMAF_PIPELINE_REMOVER_(size_t position, size_t count)
  ZVMAF_PIPELINE_REMOVER_(const NodeList& nodes)
  ZVMAF_PIPELINE_REMOVER_(const NodeHandle& node)
  ZVMAF_PIPELINE_REMOVER_(const Handle& other)
  ZVMAF_PIPELINE_REMOVER_(const IOStats::HandleList& stats)
  ZVMAF_PIPELINE_REMOVER_(const IOStats::Handle& stats)
  ZVMAF_PIPELINE_REMOVER_(const char* id)
  ZVMAF_PIPELINE_REMOVER_(const std::string& id)
  ZVMAF_PIPELINE_REMOVER_(const std::list<std::string>& ids)
#undef ZVMAF_PIPELINE_REMOVER_
#undef ZVMAF_PIPELINE_COMMA_
  size_t RemoveAllNodes(NodeList& out);
  size_t RemoveAllNodes();

  // ---- Export.
  bool ToProtobufMessage(iostats::proto::PipeLine* msg, bool hideHidden) const;
  static bool ToProtobufMessage(iostats::proto::PipeLine* msg, const Handle& pipeline,
                                bool hideHidden);
  // Always true but for a null field; a pipeline whose export fails is left out.
  static bool ToProtobufMessage(google::protobuf::RepeatedPtrField<iostats::proto::PipeLine>* msgs,
                                const std::list<Handle>& pipelines, bool hideHidden);
  static std::string ToString(const Handle& pipeline, bool hideHidden);
  static void ToString(std::string& out, const Handle& pipeline, bool hideHidden);
  static std::string ToString(const std::list<Handle>& pipelines, bool hideHidden);
  static void ToString(std::string& out, const std::list<Handle>& pipelines, bool hideHidden);

  // The library's own check of the node-list operations on a demonstration pipeline, with
  // ten seconds of synthetic traffic on request.
  static bool RunUnitTests(bool verbose, bool simulateTraffic);

 private:
  explicit PipeLine(const ConstructorParams& params);
  void ConstructorInit(const ConstructorParams& params);
  static NodeList CreateNodes(const NodeDescList& descs);
  static size_t TakeInserted(NodeHandle& outNode, const NodeList& inserted, size_t count);
  // The insertion core: `where` names the place (see the .cpp).
  size_t Place(NodeList& out, const NodeList& nodes, int where, size_t position,
               const NodeHandle* ref);
  size_t RemoveActual(NodeList& out, bool removeFromInputs, int how, size_t position,
                      size_t count, const NodeList* nodes, const IOStats::HandleList* stats,
                      const std::list<std::string>* ids);
  template <typename Match>
  bool AnyNode(Match&& match) const;

  mutable boost::shared_mutex lock_;
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

}  // namespace zvmaf
